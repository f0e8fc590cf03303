// Observation labels and the lookups from a label or an index to a state,
// an eigenvalue block and a level, on the linear molecule (levels of 1Sigma+
// at E = B J(J+1); J even in parity block 0, odd in block 1).
#include <gtest/gtest.h>

#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/Obs.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"

namespace {

// SetUp runs before each test body, and gtest builds a new fixture object per test, so InitOrvante
// is called once per TEST_F in the same process and has to tolerate repeated calls. A test written
// with plain TEST would miss this initialisation.
class ObsMatchTest : public testing::Test {
protected:
  void SetUp() override { Startup::InitOrvante(); }
};

// One 1Sigma+ state "X" with B = 2 in the manifold "Ground".
struct TSigma : TLinearModel {
  // A constructor cannot hold gtest's fatal assertions, since they return from the function, so a
  // Fixup error is recorded with EXPECT and the test body still runs. B = 2 makes the level
  // energies easy to check: J = 1 lies at 2*1*2 = 4.
  TSigma() {
    X = AddState("X", 0, 0);
    X->SetParameter(TLinear::pB, 2.0);
    EXPECT_EQ(Fixup(), nullptr);
  }
  TLinear* X;
};

} // namespace

// The label is cut at ":" into pieces and the level piece at "-" into upper and lower. With no "-"
// at all, the level piece stands for both sides ("A: B" gives A and A), whereas "A -" names an
// upper level and leaves the lower one empty. Prefix pieces are joined again with " : ", so "X:
// Y:" comes back as "X : Y".
TEST_F(ObsMatchTest, SplitObsNameTable) {
  struct Case {
    const char *label, *prefix, *upper, *lower, *rest;
  };
  const Case cases[] = {
      {"A - B", "", "A", "B", ""},
      {"A\t-\tB", "", "A", "B", ""},
      {"A -", "", "A", "", ""},
      {"- B", "", "", "B", ""},
      {"X: Y: A - B: note", "X : Y", "A", "B", "note"},
      {"A: B", "", "A", "A", "B"},
  };
  for (const Case& c : cases) {
    // The outputs start as "?" so that a part the function leaves untouched shows up, even where
    // the expected result is an empty string.
    std::string prefix = "?", upper = "?", lower = "?", rest = "?";
    Obs::SplitObsName(c.label, prefix, upper, lower, rest);
    EXPECT_EQ(prefix, c.prefix) << c.label;
    EXPECT_EQ(upper, c.upper) << c.label;
    EXPECT_EQ(lower, c.lower) << c.label;
    EXPECT_EQ(rest, c.rest) << c.label;
  }
}

// The position returned in start counts from 1, hence the "start - 1" before substr. In this label
// c1, a tab, c2 and a tab fill columns 1 to 6, so A stands at 7 and, after " - ", B at 11.
TEST_F(ObsMatchTest, ExtractStateLabelGivesTheColumnsAroundTheSeparatorAndTheirPositions) {
  const std::string label = "c1\tc2\tA - B\tc3";
  int32_t start = 0;
  EXPECT_EQ(Obs::ExtractStateLabel(label, false, start), "A");
  EXPECT_EQ(start, 7);
  EXPECT_EQ(label.substr(size_t(start) - 1, 1), "A");
  EXPECT_EQ(Obs::ExtractStateLabel(label, true, start), "B");
  EXPECT_EQ(start, 11);
  EXPECT_EQ(label.substr(size_t(start) - 1, 1), "B");
  // Prefix pieces and a rest are passed over, and positions count them.
  const std::string prefixed = "R(1) : X  1 e - X  0 e : note";
  // The text comes back as written, with both blanks inside "X  1 e", so that its length still
  // fits the position in the label.
  EXPECT_EQ(Obs::ExtractStateLabel(prefixed, false, start), "X  1 e");
  EXPECT_EQ(prefixed.substr(size_t(start) - 1, 6), "X  1 e");
  EXPECT_EQ(Obs::ExtractStateLabel(prefixed, true, start), "X  0 e");
  EXPECT_EQ(prefixed.substr(size_t(start) - 1, 6), "X  0 e");
  // A label of the lower level only.
  EXPECT_EQ(Obs::ExtractStateLabel("- B", true, start), "B");
  EXPECT_EQ(start, 3);
}

// The piece with a bracket is preferred wherever it stands: "v=1" is passed over for "R(3)".
// Without a bracket the first piece is taken, and an unclosed bracket as in "x(1" is returned as
// it is.
TEST_F(ObsMatchTest, ExtractBranch) {
  EXPECT_EQ(Obs::ExtractBranch("v=1: R(3): x"), "R(3)");
  EXPECT_EQ(Obs::ExtractBranch("abc: def"), "abc");
  EXPECT_EQ(Obs::ExtractBranch("x(1"), "x(1");
}

TEST_F(ObsMatchTest, CompareStateLabelsIgnoresBlankRunsAndEndsButNotCaseOrAMissingBlank) {
  struct Case {
    const char *a, *b;
    bool same;
  };
  // Only blanks are folded: a tab in "J=1\te" does not equal a blank, and a blank that is absent
  // on one side makes the labels differ. A label of blanks equals the empty one.
  const Case cases[] = {
      {"J=1 e", "  J=1   e ", true}, {"J=1 e", "J=1 e", true}, {"X  1 e", "X 1 e", true},
      {"J=1 e", "J=1 E", false},     {"J=1 e", "J=1e", false}, {"J=1e", "J=1 e", false},
      {"J=1\te", "J=1 e", false},    {"", "   ", true},        {"a", "a b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Obs::CompareStateLabels(c.a, c.b), c.same) << "[" << c.a << "] [" << c.b << "]";
    // The comparison has to be symmetric, and it has to agree with equality of the normalised
    // labels. If the two rules drifted apart, a lookup keyed by normalised text would give other
    // matches than a direct comparison.
    EXPECT_EQ(Obs::CompareStateLabels(c.b, c.a), c.same) << "[" << c.b << "] [" << c.a << "]";
    EXPECT_EQ(Obs::NormalisedStateLabel(c.a) == Obs::NormalisedStateLabel(c.b), c.same) << c.a;
  }
}

// FindStateEx changes its arguments: manifold receives the manifold of the state found, and label
// is rewritten to the shortest text that still identifies the level, or to an error message. A
// caller that needs the original label must keep a copy.
TEST_F(ObsMatchTest, FindStateExKeepsMoleculeAndManifoldWordsOnlyWhereTheyAreNeeded) {
  {
    // Two molecules; the second has two manifolds.
    TLinearModel m;
    m.AddState("X", 0, 0);
    auto* mol2 = TMNode::New<TLinearMolecule>(m.Species);
    mol2->SetName("Mol2");
    auto* ground2 = TMNode::New<TLinearManifold>(mol2);
    ground2->SetName("Ground2");
    m.AddState(ground2, "G", 0, 0);
    auto* excited = TMNode::New<TLinearManifold>(mol2);
    excited->SetName("Excited");
    TLinear* s1 = m.AddState(excited, "S1", 0, 0);
    ASSERT_EQ(m.Fixup(), nullptr);
    ASSERT_EQ(m.Mix->NMolecules, 2);
    std::string label = "Mol2 Excited S1 J=3 - X J=2";
    TManifold* manifold = nullptr;
    // m.Mol is passed as the molecule, but the word "Mol2" in the upper text overrides it. Both
    // leading words stay in the label, since with two molecules and two manifolds "S1" alone would
    // not say where the state belongs.
    EXPECT_EQ(Obs::FindStateEx(m.Mix.get(), label, false, m.Mol, manifold, ""), s1);
    EXPECT_EQ(manifold, excited);
    EXPECT_EQ(label, "Mol2 Excited S1 J=3 - X J=2");
    // The lower side takes no molecule word.
    manifold = nullptr;
    EXPECT_EQ(Obs::FindStateEx(m.Mix.get(), label, true, m.Mol, manifold, ""),
              m.Mol->Manifolds[0]->GetState(0));
    EXPECT_EQ(label, "Mol2 Excited S1 J=3 - X J=2");
  }
  {
    TLinearModel m;
    // The single molecule and manifold take the same names as before, so the same leading words
    // are now redundant and are cut: "Mol2 Excited S1 J=3" becomes "S1 J=3".
    m.Mol->SetName("Mol2");
    m.Man->SetName("Excited");
    TLinear* s1 = m.AddState("S1", 0, 0);
    ASSERT_EQ(m.Fixup(), nullptr);
    std::string label = "Mol2 Excited S1 J=3";
    TManifold* manifold = nullptr;
    EXPECT_EQ(Obs::FindStateEx(m.Mix.get(), label, false, nullptr, manifold, ""), s1);
    EXPECT_EQ(manifold, m.Man);
    EXPECT_EQ(label, "S1 J=3");
    // A word the reader was told to pass over, and a state that is not there.
    label = "skip S1 J=3";
    // The last argument names a leading word to drop before the search; it is removed from the
    // label as well.
    EXPECT_EQ(Obs::FindStateEx(m.Mix.get(), label, false, m.Mol, manifold, "skip"), s1);
    EXPECT_EQ(label, "S1 J=3");
    label = "Nobody J=3";
    EXPECT_EQ(Obs::FindStateEx(m.Mix.get(), label, false, m.Mol, manifold, ""), nullptr);
    // On failure the result is null and the label itself now holds the message, ready for the
    // caller to report.
    EXPECT_EQ(label, "State not found in Nobody J=3");
  }
}

// A bare name is searched in the molecule passed in. A dotted path carries molecule, manifold and
// state itself, so it works with a null molecule. An empty or unknown name gives null.
TEST_F(ObsMatchTest, FindStateByNameAndByPath) {
  TSigma m;
  TManifold* manifold = nullptr;
  EXPECT_EQ(Obs::FindState("", manifold, m.Mol, m.Mix.get()), nullptr);
  EXPECT_EQ(Obs::FindState("X", manifold, m.Mol, m.Mix.get()), m.X);
  EXPECT_EQ(manifold, m.Man);
  // Cleared so that the next check proves the path lookup sets the manifold, not the call before
  // it.
  manifold = nullptr;
  EXPECT_EQ(Obs::FindState("Lin.Ground.X", manifold, nullptr, m.Mix.get()), m.X);
  EXPECT_EQ(manifold, m.Man);
  EXPECT_EQ(Obs::FindState("Nothing", manifold, m.Mol, m.Mix.get()), nullptr);
}

// The result counts from 1, and 0 means no match. LinearBlock takes J doubled, so 4 with block 0
// is J = 2, which holds a single basis state; its cached label is therefore the one text that can
// match index 1.
TEST_F(ObsMatchTest, FindIndexMatchesCachedLabelsAndListsThePossibleMatches) {
  TSigma m;
  TEigenvalues* block = LinearBlock(m.Man, 4, 0); // J = 2
  ASSERT_EQ(block->NBasis, 1);
  const std::string label =
      block->GetDominantBasisState(1)->CachedStateLabel(TQuantumNumberFormat::qftJ);
  {
    LogCapture log;
    // Extra blanks around the label and the text after the separator must not disturb the match.
    // The flag after the label picks the side: false reads the text before " - ", true the text
    // after it.
    EXPECT_EQ(Obs::FindIndex(block, "  " + label + "  - anything", false, 7, "f.obs",
                             TQuantumNumberFormat::qftJ, true),
              1);
    // Warm: the same answer from the block's index.
    EXPECT_EQ(
        Obs::FindIndex(block, "x - " + label, true, 7, "f.obs", TQuantumNumberFormat::qftJ, true),
        1);
    EXPECT_EQ(log.Text(), "");
  }
  {
    LogCapture log;
    EXPECT_EQ(
        Obs::FindIndex(block, "X  9 e - Y", false, 7, "f.obs", TQuantumNumberFormat::qftJ, true),
        0);
    // The message quotes the searched side as it was written, with both its blanks, and then lists
    // the labels of the block, here the single one.
    EXPECT_EQ(log.Text(),
              "\nNo match for X  9 e on line number 7 of f.obs Possible matches:\n" +
                  block->GetDominantBasisState(1)->StateLabel(TQuantumNumberFormat::qftJ) + "\n");
  }
  {
    // A lower text that itself holds the separator points at blanks in names.
    LogCapture log;
    EXPECT_EQ(
        Obs::FindIndex(block, "x: - A - B", true, 7, "f.obs", TQuantumNumberFormat::qftJ, true), 0);
    EXPECT_NE(log.Text().find("Error may be due to space in manifold or state name\n"),
              std::string::npos);
  }
  {
    LogCapture log;
    // With the last argument false a failed match says nothing, which lets a caller try several
    // blocks and report once at the end.
    EXPECT_EQ(
        Obs::FindIndex(block, "nothing", false, 7, "f.obs", TQuantumNumberFormat::qftJ, false), 0);
    EXPECT_EQ(log.Text(), "");
  }
}

// The word "lin" matches the molecule's name without regard to case, but it is accepted only while
// the mixture has more than one molecule, and only on the upper side. The same form of label
// therefore gives 0 first, then 1, and 0 again when it stands after the separator.
TEST_F(ObsMatchTest, AnUpperTextMayBeginWithTheMoleculeNameOnlyInAMixtureOfSeveral) {
  TSigma m;
  TEigenvalues* block = LinearBlock(m.Man, 2, 1);
  const std::string label =
      block->GetDominantBasisState(1)->CachedStateLabel(TQuantumNumberFormat::qftJ);
  LogCapture log;
  EXPECT_EQ(Obs::FindIndex(block, "lin " + label + " - x", false, 7, "f",
                           TQuantumNumberFormat::qftJ, false),
            0);
  auto* mol2 = TMNode::New<TLinearMolecule>(m.Species);
  mol2->SetName("Other");
  m.AddState(m.AddManifold("G2"), "Y", 0, 0);
  auto* g2 = TMNode::New<TLinearManifold>(mol2);
  g2->SetName("G3");
  m.AddState(g2, "Z", 0, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  ASSERT_GT(m.Mix->NMolecules, 1);
  // Fetched again because the model has changed and been through Fixup since the first block was
  // taken; the label is taken anew from it for the same reason.
  block = LinearBlock(m.Man, 2, 1);
  // With a second manifold the label names the manifold too.
  const std::string label2 =
      block->GetDominantBasisState(1)->CachedStateLabel(TQuantumNumberFormat::qftJ);
  EXPECT_EQ(Obs::FindIndex(block, "lin " + label2 + " - x", false, 7, "f",
                           TQuantumNumberFormat::qftJ, false),
            1);
  EXPECT_EQ(
      Obs::FindIndex(block, "x - lin " + label2, true, 7, "f", TQuantumNumberFormat::qftJ, false),
      0);
}

// This lookup joins the steps above: choose the blocks for J and symmetry, then find the level by
// label or by number. block and sym are in-out arguments, and sym = -1 asks for any symmetry.
TEST_F(ObsMatchTest, FindEigenvaluesAndIndexSearchesSymmetriesAndReportsOnTheLine) {
  TSigma m;
  const std::string j1 = LinearBlock(m.Man, 2, 1)
                             ->GetDominantBasisState(1)
                             ->CachedStateLabel(TQuantumNumberFormat::qftJ);
  TEigenvalues* block = nullptr;
  {
    // Any symmetry: the given index is dropped, the level found by label in
    // the first block that has it, and that block's symmetry returned.
    LogCapture log;
    int32_t sym = -1;
    // J = 1 is passed as 2. Block 0 holds even J only, so the label matches in block 1 and sym
    // becomes 1. The given number 5 would be out of range there, which shows that the label
    // decides.
    EXPECT_EQ(Obs::FindEigenvaluesAndIndex(block, m.Man, 2, sym, 5, j1 + " - x", false, 7, "f.obs",
                                           0, TQuantumNumberFormat::qftJ, StaticField::ZeroField,
                                           true, false),
              1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(sym, 1);
    EXPECT_EQ(block->Symmetry, 1);
    EXPECT_DOUBLE_EQ(block->GetEnergy(1), 2.0 * 1 * 2);
    EXPECT_EQ(log.Text(), ""); // block 0 had no match, and said nothing
  }
  {
    // Several blocks and no match: one line only.
    LogCapture log;
    int32_t sym = -1;
    EXPECT_EQ(Obs::FindEigenvaluesAndIndex(block, m.Man, 2, sym, 0, "nothing - x", false, 7,
                                           "f.obs", 0, TQuantumNumberFormat::qftJ,
                                           StaticField::ZeroField, true, false),
              0);
    EXPECT_EQ(log.Text(), "State not found on line number 7 of f.obs\n");
    EXPECT_EQ(sym, -1);
  }
  {
    LogCapture log;
    int32_t sym = 1;
    // With an empty label the number is used, and it is checked against the block: 4 exceeds the
    // one level present, so the result is 0. The lower flag chooses the word "Upper" in the
    // message; the call after it, with number 1, succeeds.
    EXPECT_EQ(Obs::FindEigenvaluesAndIndex(block, m.Man, 2, sym, 4, "", false, 7, "f.obs", 0,
                                           TQuantumNumberFormat::qftJ, StaticField::ZeroField, true,
                                           false),
              0);
    EXPECT_EQ(log.Text(),
              "Upper eigenvalue not found (only 1 present) on line number 7 of f.obs\n");
    EXPECT_EQ(Obs::FindEigenvaluesAndIndex(block, m.Man, 2, sym, 1, "", true, 7, "f.obs", 0,
                                           TQuantumNumberFormat::qftJ, StaticField::ZeroField, true,
                                           false),
              1);
  }
  {
    // Static fields: block 0 only, whatever symmetry is asked for.
    TStaticFields fields;
    fields.E = 100;
    LogCapture log;
    int32_t sym = 1;
    const int32_t i =
        Obs::FindEigenvaluesAndIndex(block, m.Man, 2, sym, 0, j1 + " - x", false, 7, "f.obs", 0,
                                     TQuantumNumberFormat::qftJ, fields, true, false);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(StaticField::IsNonZero(block->Fields));
    EXPECT_EQ(sym, 1); // a given symmetry stays
    (void)i;
  }
  {
    // A failure inside the lookup is logged, not raised: a half-integral J
    // in a molecule of integral spin.
    LogCapture log;
    int32_t sym = 0;
    int32_t i = -1;
    // i starts at -1, so the 0 tested below must come from a normal return of the call. J is
    // passed doubled, so 1 means J = 1/2.
    EXPECT_NO_THROW(i = Obs::FindEigenvaluesAndIndex(block, m.Man, 1, sym, 1, "", false, 7, "f.obs",
                                                     0, TQuantumNumberFormat::qftJ,
                                                     StaticField::ZeroField, true, false));
    EXPECT_EQ(i, 0);
    EXPECT_NE(
        log.Text().find(
            "Mix of integral and half integral quantum numbers: 1 0 on line number 7 of f.obs\n"),
        std::string::npos)
        << log.Text();
  }
}

TEST_F(ObsMatchTest, ParameterObservationsKeepTheirValueInTheIndexFields) {
  TSigma m;
  TObservation o;
  TValueInfo info;
  info.Node = m.X;
  info.Kind = TValueInfoType::viParameter;
  info.Index = TLinear::pB;
  // The observation carries node, kind and index of the parameter. Reading them back has to lead
  // to the same parameter, so GetValue returns the B = 2.0 that TSigma set.
  Obs::SetParameterValueInfo(o, info);
  EXPECT_DOUBLE_EQ(Obs::ParameterValueInfo(o).GetValue(), 2.0);
}
