// A fit of mode constants to observed vibronic levels assigned by compact
// labels: the levels are linear in Omega and xOmega, so the derivatives are
// the closed-form differences of (v + 1/2) and (v + 1/2)², both as the
// fitter takes them and as the symbolic elements give them, and one step
// reaches the exact constants.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvante/fit/LineFitter.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "orvante/node/Global.h"
#include "tests/orvante/molecules/vib/VibModel.h"
#include "utils/MatrixVec.h"

namespace {

using Vib::TPointGroup;
using VibTest::TModel;

struct TAssigned {
  const char* Label;
  double Value;
  double dOmega, dxOmega; // d(value)/d(constant), from x = v + 1/2
};
// 990 = ω + 2x and 1970 = 2ω + 6x at ω = 1000, x = −5.
const std::vector<TAssigned> Assigned = {{"(1)-(0)", 990, 1, 2.25 - 0.25},
                                         {"(2)-(0)", 1970, 2, 6.25 - 0.25}};

struct VibFit : ::testing::Test {
  void TearDown() override { Global::EndCalculation(); }
};

} // namespace

TEST_F(VibFit, ModeConstantsFromAssignedLevelsInOneStep) {
  TModel m(TPointGroup::C2v, 1);
  TElectronicState* s = m.AddState("X");
  TModel::SetMode(s, 0, 3, {1010, 0});
  TVibrationalMode* mode = s->Mode(0);
  mode->SetFloating(TVibrationalMode::pOmega, true);
  mode->SetFloating(TVibrationalMode::pxOmega, true);
  m.Fixup();

  auto obs = std::make_shared<std::vector<TObservation>>();
  VibTest::TLabelReader reader;
  for (const TAssigned& a : Assigned) {
    TObservation o;
    o.Clear();
    o.UpperManifold = o.LowerManifold = m.Man;
    ASSERT_TRUE(s->ReadBranchFormat(a.Label, o, s, &reader)) << a.Label;
    o.Value = a.Value;
    o.Weight = 1;
    o.Source = "<test>";
    o.LineNumber = int32_t(obs->size()) + 1;
    obs->push_back(o);
  }
  m.Mix->FillParameters();
  TParameters p = m.Mix->Parameters;
  ASSERT_EQ(p.size(), 2u);

  // The exact derivatives (the fitter holds minus each).
  {
    TLineFitter f(p, obs, m.Mix.get(), 0);
    f.UseExactDerivatives = true;
    f.Weighted = f.PrepareCalculated();
    f.CalculateDerivatives(p);
    for (size_t i = 0; i < Assigned.size(); ++i) {
      SCOPED_TRACE(Assigned[i].Label);
      EXPECT_NEAR(-f.Derivatives.GetValue(int32_t(i) + 1, 1), Assigned[i].dOmega, 1e-9);
      EXPECT_NEAR(-f.Derivatives.GetValue(int32_t(i) + 1, 2), Assigned[i].dxOmega, 1e-9);
    }
  }

  // The same derivatives from the symbolic elements of Omega1 and
  // xOmega1: their diagonal trees at the upper and lower v.
  const int32_t own = s->GetNParameters();
  for (int32_t k : {0, 1}) {
    TMatrixElements list = s->SymbolicRotationalMatrixElement(own + 1 + k, 0);
    ASSERT_EQ(list.size(), 1u);
    auto at = [&](int32_t v) {
      Vib::VVariable(0)->SetValue(v);
      return list[0].Expr->RealValue();
    };
    for (size_t i = 0; i < Assigned.size(); ++i)
      EXPECT_NEAR(at(int32_t(i) + 1) - at(0), k == 0 ? Assigned[i].dOmega : Assigned[i].dxOmega,
                  1e-12);
  }

  double before = 0, after = 0;
  (void)Fitter::FitLines(p, obs, 6, m.Mix.get(), 0, before, after, true);
  EXPECT_NEAR(mode->GetParameter(TVibrationalMode::pOmega), 1000, 1e-9);
  EXPECT_NEAR(mode->GetParameter(TVibrationalMode::pxOmega), -5, 1e-9);
  EXPECT_NEAR(after, 0, 1e-9);
}
