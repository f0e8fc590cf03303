// The effective rotational constants of every vibrational level of a
// manifold, from the harmonic force field: the equilibrium constants, the
// first- and second-order terms in the normal coordinates and the
// second-order Coriolis terms, as extra columns of the level listing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/LevelLister.h"

class TVibratingMolecule;
class TVibrationalManifold;
class TVibrationalPerturbation;
class TComplexMatrix;
class TColumnVector;

class TRotationalConstantsLister : public TLevelLister {
public:
  TRotationalConstantsLister(TVibrationalManifold* Manifold);
  ~TRotationalConstantsLister() override;

  void PrepareExtraInfo(TEigenvalues* E) override;
  void ShowExtraHeader() override;
  void ShowExtraInfo(TEigenvalues* E, int32_t n) override;

  TVibratingMolecule* Molecule = nullptr;
  // One operator per electronic state, outside the tree: rewriting their
  // powers and values tells nobody.
  std::vector<std::unique_ptr<TVibrationalPerturbation>> Operators;
  // Per component xx, yx, yy, zx, zy, zz: the value of every eigenvector.
  std::array<std::unique_ptr<TColumnVector>, 6> Constants;
  // Per component with Coriolis terms: 1 complete, 0 when the level's
  // dominant function lies at the top of some mode's basis.
  std::array<std::vector<uint8_t>, 6> Valid;
  std::vector<std::string> Notes;
  int32_t MatrixWidth = 10;

private:
  // W += the operator's matrix over the block; true when it added any.
  bool HandlePerturbation(TEigenvalues* E, TVibrationalPerturbation* s, TComplexMatrix& W,
                          const std::string& Title);
  // Into component (a, b) the second-order sums over the levels of E2 (E
  // itself when E2 is null): Ma, Mb in the eigenvector bases, rows E's
  // levels, columns E2's.
  void SecondOrder(TEigenvalues* E, int a, int b, const TComplexMatrix* Ma,
                   const TComplexMatrix* Mb, TEigenvalues* E2);
  // The Coriolis value of the operator q_i p_j of state s about axis a; 0
  // when it is below the threshold.
  double CoriolisValue(size_t s, int a, int32_t i, int32_t j) const;
  // The Coriolis terms that reach the levels of the manifold's other
  // symmetry blocks of the same J.
  void CrossBlocks(TEigenvalues* E);
  std::vector<std::vector<double>> m_w, m_omega;
  int32_t Precision() const;
  bool m_zeroFrequencyReported = false;
};
