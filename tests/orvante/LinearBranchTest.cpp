// Observed-line labels of linear molecules read through a small reader:
// the letters, component digits and e/f letters, the parities they give,
// the choice between two parities when no e/f is written, and the labels
// that must be refused.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Observation.h"
#include "tests/orvante/LinearModel.h"
#include "utils/QuantumNumber.h"

namespace {

class TLinearBranchReader : public TObservationsReaderBase {
public:
  bool ReadQuantumNumber(int32_t& value, const std::string& text) override {
    return !QuantumNumber::TryStrToQuantumNumber(text, value, TQuantumNumberFormat::qftJ);
  }
  void ReportError(const std::string&) override {}
  std::string NextItem() override { return {}; }
};

// A lower state X in "Ground" and an upper state A in "Upper".
struct TBranchModel : TLinearModel {
  TBranchModel(int32_t S2l, int32_t Ll, int32_t S2u, int32_t Lu) {
    X = AddState("X", S2l, Ll);
    X->SetParameter(TLinear::pB, 1.0);
    Upper = AddManifold("Upper");
    A = AddState(Upper, "A", S2u, Lu);
    A->SetParameter(TState::pOrigin, 1000);
    A->SetParameter(TLinear::pB, 0.9);
    SetJmax(41);
  }
  bool Read(const std::string& text, TObservation& o) {
    o = TObservation();
    return X->ReadBranchFormat(text, o, A, &Reader);
  }
  TLinear *X, *A;
  TLinearManifold* Upper;
  TLinearBranchReader Reader;
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Both states 2Sigma+: one level of each parity per J, so a label without
// component numbers still names one level.
TEST(LinearBranchTest, LettersDigitsAndParities) {
  Startup::InitOrvante();
  TBranchModel m(1, 0, 1, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  TObservation o;

  ASSERT_TRUE(m.Read("Re(1.5)", o)) << o.Name;
  EXPECT_EQ(o.LowerJ, 3);
  EXPECT_EQ(o.UpperJ, 5);
  EXPECT_EQ(o.LowerSym, 1); // e at J = 3/2 is parity -
  EXPECT_EQ(o.UpperSym, 0); // a dipole changes it
  EXPECT_EQ(o.Name.substr(0, 8), " Re(1.5)");
  EXPECT_NE(o.Name.find(" : "), std::string::npos);
  EXPECT_NE(o.Name.find(" - "), std::string::npos);

  // Branch rank 4 (a quadrupole) keeps the parity.
  m.Reader.BranchRank = 4;
  ASSERT_TRUE(m.Read("Se(1.5)", o)) << o.Name;
  EXPECT_EQ(o.UpperJ, 7);
  EXPECT_EQ(o.UpperSym, 1);
  m.Reader.BranchRank = 2;

  ASSERT_TRUE(m.Read("Q12(2.5)", o)) << o.Name;
  EXPECT_EQ(o.UpperJ, 5);
  // In 2Sigma+ component 2 is the N = J + 1/2 level, component 1 N = J - 1/2.
  EXPECT_EQ(o.LowerSym, 1); // N = 3
  EXPECT_EQ(o.UpperSym, 0); // N = 2

  // One digit is both levels' component; a letter after it is the lower e/f.
  ASSERT_TRUE(m.Read("R1e(0.5)", o)) << o.Name;
  EXPECT_EQ(o.LowerJ, 1);
  EXPECT_EQ(o.LowerSym, 0); // e at J = 1/2 is +: N = 0
  EXPECT_EQ(o.UpperJ, 3);
  EXPECT_EQ(o.UpperSym, 1); // not given: from the lower level
  ASSERT_TRUE(m.Read("P1e(1.5)", o)) << o.Name;
  EXPECT_EQ(o.LowerSym, 1);
  EXPECT_EQ(o.UpperJ, 1);
  EXPECT_EQ(o.UpperSym, 0);
  EXPECT_FALSE(m.Read("P1f(1.5)", o)); // component 1 at J = 3/2 is e
}

// 2Pi - 2Pi: two components of each parity at every J above 1/2.
TEST(LinearBranchTest, WhereTheLettersGo) {
  Startup::InitOrvante();
  TBranchModel m(1, 2, 1, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  TObservation o;
  ASSERT_TRUE(m.Read("R1e(1.5)", o)) << o.Name;
  EXPECT_EQ(o.LowerJ, 3);
  EXPECT_EQ(o.UpperJ, 5);
  EXPECT_EQ(o.LowerSym, 1);
  EXPECT_EQ(o.UpperSym, 0);
  // A later letter replaces the one moved to the lower level.
  ASSERT_TRUE(m.Read("R1ef(1.5)", o)) << o.Name;
  EXPECT_EQ(o.LowerSym, 0);
  EXPECT_EQ(o.UpperSym, 1);
  // A letter between two digits is the upper level's and is kept.
  ASSERT_TRUE(m.Read("R2f1e(1.5)", o)) << o.Name;
  EXPECT_EQ(o.LowerSym, 1);
  EXPECT_EQ(o.UpperSym, 1); // f at J = 5/2 is -
  // The second letter is Delta J; the first (Delta N) is only checked.
  ASSERT_TRUE(m.Read("QR12e(2.5)", o)) << o.Name;
  EXPECT_EQ(o.LowerJ, 5);
  EXPECT_EQ(o.UpperJ, 7);
  EXPECT_EQ(o.LowerSym, 0);
  // Without a digit both components of the parity match: no level.
  EXPECT_FALSE(m.Read("Re(1.5)", o));
}

// 2Pi with Omega = 1/2 only: at each J one e and one f level.
TEST(LinearBranchTest, TwoParitiesAndTheDefaultSymmetry) {
  Startup::InitOrvante();
  TBranchModel m(1, 2, 1, 0);
  m.X->SetSetting(TLinear::sOmegaSelect, 1);
  ASSERT_EQ(m.Fixup(), nullptr);
  TObservation o;

  ASSERT_FALSE(m.Read("R(1.5)", o));
  EXPECT_TRUE(EndsWith(o.Name, " - Try specifying e/f")) << o.Name;

  // The default is a parity (+ = 0, - = 1) that the molecule converts for
  // the lower J: the level of that parity is taken, whichever trial found it.
  for (int32_t def : {0, 1}) {
    m.Reader.DefaultSymmetry = def;
    ASSERT_TRUE(m.Read("R(1.5)", o)) << o.Name;
    EXPECT_EQ(o.LowerSym, m.Mol->ConvertDefaultSymmetry(3, def)) << def;
    EXPECT_EQ(o.UpperSym, 1 - o.LowerSym);
    EXPECT_EQ(o.LowerNumber, 0);
    EXPECT_EQ(o.UpperNumber, 0);
  }
  // An explicit e/f wins over the default.
  m.Reader.DefaultSymmetry = 0;
  ASSERT_TRUE(m.Read("Rf(1.5)", o)) << o.Name;
  EXPECT_EQ(o.LowerSym, 0); // f at J = 3/2 is +
}

TEST(LinearBranchTest, RefusedLabels) {
  Startup::InitOrvante();
  TBranchModel m(1, 0, 1, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  TObservation o;
  for (const char* text : {"", "   ", "1R(1.5)", "R(1.5) 3", "R(1.5)x", "R1.5", "R()", "R(x)",
                           "R1e", "Ae(1.5)", "R(1.5"}) {
    EXPECT_FALSE(m.Read(text, o)) << text;
    EXPECT_EQ(o.Name, std::string(" ") + text);
  }
  // Blanks around the label are no part of it.
  EXPECT_TRUE(m.Read("  Re(1.5)  ", o)) << o.Name;
}
