// The transition moments of the test-only rigid rotor.
#pragma once

#include <string>

#include "orvante/engine/TransitionMoments.h"
#include "tests/orvante/RigidRotor.h"
#include "tests/orvante/RigidRotorMoments.h"

// The rotor's own dipole moment (strength mu): between two manifolds a band,
// on one manifold joined with itself the permanent dipole of the Stark
// effect.
class TRotorDipoleMoment : public TSingleTransitionMoment {
  ORV_CLASS(TRotorDipoleMoment, TSingleTransitionMoment)
public:
  using TSingleTransitionMoment::TSingleTransitionMoment;
  std::string PairName() const override { return "mu"; }
};

// A group of moments between two manifolds of the rotor (by name within the
// molecule) for the tests of operators alone.
class TRotorMoments : public TTransitionMoments {
  ORV_CLASS(TRotorMoments, TTransitionMoments)
public:
  using TTransitionMoments::TTransitionMoments;
  TMNodeClass BraKetClass() const override { return &TManifold::StaticClassInfo(); }
  std::string PairName() const override { return "mu"; }
};
