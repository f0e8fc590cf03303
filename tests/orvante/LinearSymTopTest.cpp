// The triplet Sigma- levels of the case (a) basis against the K = 0 levels
// of a triplet symmetric top in its case (b) basis: two bases, two
// Hamiltonians, one set of levels (alpha = 2 lambda / 3, ebb = gamma).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "orvante/molecules/symtop/SymT.h"
#include "tests/orvante/LinearModel.h"

TEST(LinearSymTopTest, TripletSigmaEqualsTheKZeroLevelsOfATop) {
  const double B = 1.37, lambda = 1.9, gamma = -0.041;
  TLinearModel lin;
  TLinear* x = lin.AddState("X", 2, -1);
  x->SetParameter(TLinear::pB, B);
  x->SetParameter(TLinear::pLambdaSS, lambda);
  x->SetParameter(TLinear::pgamma, gamma);
  lin.SetJmax(24);
  ASSERT_EQ(lin.Fixup(), nullptr);

  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* sp = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TSymmetricMolecule>(sp);
  mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
  mol->SetSetting(TMolecule::sJmax, 24);
  // Plain symmetry labels: the blocks are walked by their own index.
  mol->SetFlag(TMolecule::sJAdjustSym, false);
  auto* man = TMNode::New<TSymmetricManifold>(mol);
  auto* top = TMNode::New<TSymmetricTop>(man);
  top->SetSetting(TState::sS, 2);
  top->SetSetting(TSymmetricTop::sKmax, 0);
  top->SetParameter(TSymmetricTop::pB, B);
  top->SetParameter(TSymmetricTop::pC, 4.2); // no part in K = 0 levels
  top->SetParameter(TSymmetricTop::pecc, 0.3);
  top->SetParameter(TSymmetricTop::palpha, 2 * lambda / 3);
  top->SetParameter(TSymmetricTop::pebb, gamma);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  ASSERT_EQ(mol->SymName(top->Symmetry()), "A1");

  for (int32_t J = 0; J <= 10; ++J) {
    std::vector<double> want;
    for (int32_t s = 0; s <= 1; ++s)
      for (double e : Levels(LinearBlock(lin.Man, 2 * J, s)))
        want.push_back(e);
    std::vector<double> got;
    for (int32_t s = 0; s < man->NSym(); ++s)
      for (double e : Levels(LinearBlock(man, 2 * J, s)))
        got.push_back(e);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), want.size()) << J;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 1e-10 * (1 + std::fabs(want[i]))) << J << " " << i;
  }
}
