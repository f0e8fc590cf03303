// The transition-moment kinds of asymmetric tops: operators that change K
// by at most 2, the electron-spin and rotational g tensors.
#pragma once

#include <cstdint>
#include <string>

#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/asymtop/OAsymT.h"

// A moment whose operator changes K by at most 2.
class TDeltaK2TransitionMoment : public TTransitionMoment {
  ORV_CLASS(TDeltaK2TransitionMoment, TTransitionMoment)
public:
  using TTransitionMoment::TTransitionMoment;
  bool CheckProjections(int32_t K1, int32_t K2) override;
  // The spherical form of the tensor, from the parameters named after
  // PairName() in the molecule's current representation.
  std::unique_ptr<Exception> FixupProperties() override;

  OAsymT::TSphericalTensor Tensor{};
  OAsymT::TSphericalIndices Indices{};
};

// The electron-spin g tensor, Cartesian components on the principal axes.
class TAsymmetricTopOrbitalTransitionMoment : public TDeltaK2TransitionMoment {
  ORV_CLASS(TAsymmetricTopOrbitalTransitionMoment, TDeltaK2TransitionMoment)
public:
  enum TIndex : int32_t {
    pgsaa = 1,
    pgsbb,
    pgscc,
    pgsabbar,
    pgsacbar,
    pgsbcbar,
    pgsamb,
    pgsamc,
    pgsbmc
  };
  using TDeltaK2TransitionMoment::TDeltaK2TransitionMoment;
  std::string PairName() const override { return "gs"; }
  std::string HelpOnParameter(int32_t i) const override;

protected:
  void Constructed() override;
};

// The rotational g tensor, Cartesian components on the principal axes.
class TAsymmetricTopRotationalTransitionMoment : public TDeltaK2TransitionMoment {
  ORV_CLASS(TAsymmetricTopRotationalTransitionMoment, TDeltaK2TransitionMoment)
public:
  enum TIndex : int32_t {
    pgraa = 1,
    pgrbb,
    pgrcc,
    pgrabbar,
    pgracbar,
    pgrbcbar,
    pgramb,
    pgramc,
    pgrbmc
  };
  using TDeltaK2TransitionMoment::TDeltaK2TransitionMoment;
  std::string PairName() const override { return "gr"; }
  std::string HelpOnParameter(int32_t i) const override;

protected:
  void Constructed() override;
};
