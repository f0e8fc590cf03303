// Compact vibronic labels of observation files: bands, upper and lower
// levels alone, degenerate modes without l, electronic Λ, and the labels
// that must fail.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "orvante/engine/Observation.h"
#include "tests/orvante/molecules/vib/VibModel.h"
#include "utils/RunTime.h"

namespace {

using Vib::TPointGroup;
using VibTest::TModel;

// Obs is kept even when Ok is false, because a failed read is also judged by what it left in the
// observation.
struct TResult {
  bool Ok;
  TObservation Obs;
};

// Each label gets its own reader and observation, so nothing set by one label can leak into the
// next.
TResult Read(TElectronicState* s, const std::string& text) {
  VibTest::TLabelReader r;
  TResult res;
  res.Ok = s->ReadBranchFormat(text, res.Obs, s, &r);
  return res;
}

// The size test must come first: the subtraction is unsigned and would wrap for a string shorter
// than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(VibBranch, LabelsOfTwoModes) {
  TModel m(TPointGroup::C2v, 2);
  TElectronicState* s = m.AddState("X");
  // One quantum of mode 0 carries species 2, so (1,0) must report symmetry 2 while (0,0) stays at
  // 0.
  s->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  TModel::SetMode(s, 0, 2, {1000});
  TModel::SetMode(s, 1, 2, {700});
  m.Fixup();

  TResult band = Read(s, "(1,0)-(0,0)");
  EXPECT_TRUE(band.Ok);
  EXPECT_EQ(band.Obs.UpperSym, 2);
  EXPECT_EQ(band.Obs.LowerSym, 0);
  EXPECT_EQ(band.Obs.ObsType, TObsType::obLine);
  // rfind with position 0 can match only at the start, which makes this a test of the prefix.
  EXPECT_EQ(band.Obs.Name.rfind(" : ", 0), 0u) << band.Obs.Name;

  TResult up = Read(s, "(1,0)");
  EXPECT_TRUE(up.Ok);
  EXPECT_EQ(up.Obs.ObsType, TObsType::obEUpper);
  EXPECT_EQ(up.Obs.LowerSym, 0);
  EXPECT_EQ(up.Obs.Name.rfind(" : ", 0), 0u) << up.Obs.Name;
  EXPECT_TRUE(EndsWith(up.Obs.Name, " - .")) << up.Obs.Name;

  // The leading minus marks a lower level alone, and the blanks around the label must be
  // tolerated.
  TResult low = Read(s, " -(0,1) ");
  EXPECT_TRUE(low.Ok);
  EXPECT_EQ(low.Obs.ObsType, TObsType::obELower);
  EXPECT_EQ(low.Obs.UpperSym, 0);
  EXPECT_EQ(low.Obs.Name.rfind(" : . - ", 0), 0u) << low.Obs.Name;

  for (const char* bad : {"-(", "(1,0)-(0,0", "(1,0)x(0,0)", "(1,0)-(0,0)x", "(a,0)"})
    EXPECT_FALSE(Read(s, bad).Ok) << bad;

  // A level outside the basis: not found.
  TResult none = Read(s, "(5,0)");
  // The label is well formed but v = 5 exceeds vMax 2, so the failure shows as a negative
  // symmetry.
  EXPECT_FALSE(none.Ok);
  EXPECT_LT(none.Obs.UpperSym, 0);
}

TEST(VibBranch, DegenerateModesAndElectronicLambda) {
  TModel m(TPointGroup::CInfinityv, 1);
  TElectronicState* s = m.AddState("X");
  s->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  TModel::SetMode(s, 0, 2, {700});
  m.Fixup();
  // (1) is l = 1 (Π), (2) is l = 0 (Σ⁺), (2(2)) is Δ.
  EXPECT_EQ(Read(s, "(1)").Obs.UpperSym, 2);
  EXPECT_EQ(Read(s, "(2)").Obs.UpperSym, 0);
  EXPECT_EQ(Read(s, "(2(2))").Obs.UpperSym, 3);
  EXPECT_TRUE(Read(s, "(2(2))-(0)").Ok);

  TModel p(TPointGroup::CInfinityv, 1);
  // The electronic state itself is Π (symmetry 2) and the mode is not degenerate, so at v = 0 the
  // vibronic symmetry is the electronic one.
  TElectronicState* pi = p.AddState("A", 2);
  TModel::SetMode(pi, 0, 1, {1000});
  p.Fixup();
  TResult plus = Read(pi, "(0[+])");
  EXPECT_TRUE(plus.Ok);
  EXPECT_EQ(plus.Obs.UpperSym, 2);
  EXPECT_FALSE(Read(pi, "(0[x])").Ok);
}
