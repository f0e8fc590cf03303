// The hyperfine part of branch labels on the state side: stepping J, F and
// the intermediate F values, the kinds that cannot be stepped, and reading
// the upper and lower lists into a level's steps.
#include <gtest/gtest.h>

#include "orvante/app/OrvanteStartup.h"
#include "tests/orvante/RotorModel.h"
#include "utils/QuantumNumber.h"

namespace {

class TTestBranchReader : public TObservationsReaderBase {
public:
  bool ReadQuantumNumber(int32_t& value, const std::string& text) override {
    return !QuantumNumber::TryStrToQuantumNumber(text, value, TQuantumNumberFormat::qftJ);
  }
  void ReportError(const std::string& msg) override { Errors.push_back(msg); }
  std::string NextItem() override { return {}; }
  std::vector<std::string> Errors;
};

class BranchLabelTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    r.SetNuclei({2, 2}); // two spins 1: integral F values
    ASSERT_EQ(r.Fixup(), nullptr);
  }
  TRotorModel r;
};

} // namespace

TEST_F(BranchLabelTest, BumpingStepsTheHyperfineValues) {
  TState* s = r.State;
  const std::string label = "R(3) 5,4,4,3";
  // Steps are doubled, as quantum numbers are inside the program.
  EXPECT_EQ(s->BumpBranchQno(label, 2, TQnoType::qtJ), "R(4) 6,5,5,4");
  EXPECT_EQ(s->BumpBranchQno(label, -2, TQnoType::qtF), "R(3) 5,3,4,2");
  EXPECT_EQ(s->BumpBranchQno(label, 2, TQnoType::qtF1), "R(3) 6,5,5,4");
  EXPECT_EQ(s->BumpBranchQno(label, 2, TQnoType::qtF2), "R(3) 5,5,4,4"); // F2 is F here
  EXPECT_EQ(s->BumpBranchQno(label, 2, TQnoType::qtF3), label);          // past the last level
  EXPECT_EQ(s->BumpBranchQno(label, 1, TQnoType::qtF), "R(3) 5,4.5,4,3.5");
  EXPECT_EQ(s->BumpBranchQno("R3 5,4,4,3", 1, TQnoType::qtF), "R3 5,4,4,3"); // no ")"
  EXPECT_EQ(s->BumpBranchQno("R(3)", 1, TQnoType::qtF), "R(3)");
  EXPECT_EQ(s->BumpBranchQno("R(3) 5, 4", 2, TQnoType::qtF), "R(3) 5, 5");

  // The pair spin of an AsNext pair is no coupling level to step.
  r.SetNuclei({2, 2}, {true, false});
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(s->BumpBranchQno("R(3) 2,4,2,3", 2, TQnoType::qtJ), "R(4) 2,5,2,4");

  for (TQnoType k : {TQnoType::qtN, TQnoType::qtM, TQnoType::qtA, TQnoType::qtB}) {
    try {
      s->BumpBranchQno(label, 1, k);
      FAIL();
    } catch (const EReportException& e) {
      EXPECT_EQ(e.Message, Format("BumpBranchQno not implemented for %s in %s", s->QnoInfo(k).Name,
                                  s->GetName()));
    }
  }
}

TEST_F(BranchLabelTest, ReadingTheListsIntoSteps) {
  TState* s = r.State;
  TTestBranchReader reader;
  struct TCase {
    std::string text;
    int32_t removeSpins;
    bool extra;
    bool fails;
    THyperfineBasis upper, lower;
    int32_t upperF, lowerF; // doubled
  } cases[] = {
      {"5,4,4,3", 0, false, false, {2, -2}, {2, -2}, 8, 6},
      {"5, 4, 4, 3", 0, false, false, {2, -2}, {2, -2}, 8, 6},
      {"5,4,9,4,3,7", 0, true, false, {2, -2}, {2, -2}, 18, 14},
      {"5,4", 1, false, false, {2}, {2}, 10, 8},
      {"5,4,4,3,1", 0, false, true, {}, {}, 0, 0}, // text left over
      {"5,x,4,3", 0, false, true, {}, {}, 0, 0},   // a bad quantum number
      {"5,4,4", 0, false, true, {}, {}, 0, 0},     // too few values
  };
  for (const TCase& c : cases) {
    reader.RemoveSpins = c.removeSpins;
    TObservation obs;
    obs.UpperJ = 8; // J' = 4
    obs.LowerJ = 6; // J" = 3
    THyperfineBasis up, low;
    const bool failed = s->ReadHyperfineBranch(c.text, obs, up, low, &reader, c.extra);
    EXPECT_EQ(failed, c.fails) << c.text;
    if (c.fails) continue;
    EXPECT_EQ(up, c.upper) << c.text;
    EXPECT_EQ(low, c.lower) << c.text;
    EXPECT_EQ(obs.UpperJ, c.upperF) << c.text;
    EXPECT_EQ(obs.LowerJ, c.lowerF) << c.text;
  }

  // The first of an AsNext pair gives the pair spin, not a step.
  r.SetNuclei({2, 2}, {true, false});
  ASSERT_EQ(r.Fixup(), nullptr);
  reader.RemoveSpins = 0;
  TObservation obs;
  obs.UpperJ = 8;
  obs.LowerJ = 6;
  THyperfineBasis up, low;
  EXPECT_FALSE(s->ReadHyperfineBranch("2,5,2,4", obs, up, low, &reader, false));
  EXPECT_EQ(up, (THyperfineBasis{4, 2}));
  EXPECT_EQ(low, (THyperfineBasis{4, 2}));
  EXPECT_EQ(obs.UpperJ, 10);
  EXPECT_EQ(obs.LowerJ, 8);
}
