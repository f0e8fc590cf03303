// The constants window's model tools without a window: extrapolated states,
// CSV export, the matrix-element listing and the merge of manifolds.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "orvante/engine/ModelTools.h"
#include "orvante/engine/Nuclei.h"
#include "tests/orvante/LinearModel.h"
#include "utils/TextAssign.h"
#include "wutils/Clipboard.h"

namespace {

// Runs a writer against an in-memory channel and returns what it wrote, one element per line. The
// list is declared before the channel, so it outlives the channel bound to it, and it is read only
// after Close, when writing has ended.
std::vector<std::string> ChannelLines(const std::function<void(TextChannel&)>& write) {
  TStringList lines;
  TextChannel t;
  TextAssign::AssignStrings(t, lines);
  t.Rewrite();
  write(t);
  t.Close();
  std::vector<std::string> v;
  for (int32_t i = 0; i < lines.Count(); ++i)
    v.push_back(lines.Get(i));
  return v;
}

// Fields of one CSV record as a reader takes them (quotes removed, doubled
// quotes single); the comma after the last field leaves one empty field.
std::vector<std::string> CSVFields(const std::string& line) {
  // Starting with one field means that n separating commas give n + 1 fields, and an empty line
  // gives a single empty field. For example, a,"b,""c""", splits into three fields: a, then b,"c",
  // then an empty one.
  std::vector<std::string> f(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // This look-ahead has to come before the test for a closing quote, or the first half of a
      // doubled quote would end the field. The extra increment skips the second half.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        f.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        f.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      f.emplace_back();
    } else {
      f.back() += c;
    }
  }
  return f;
}

class ModelToolsTest : public ::testing::Test {
protected:
  // The clipboard is reached through a static call and is not part of the fixture, so its contents
  // could outlast a test. Clearing it gives each test the same start.
  void SetUp() override { Clipboard::MemoryClipboard().Clear(); }
  // Adds a state with just the two values the extrapolation tests vary. Callers run Fixup
  // themselves once all their nodes are in place.
  TLinear* State(const std::string& name, double origin, double b) {
    TLinear* s = model.AddState(name, 0, 0);
    s->SetParameter(TState::pOrigin, origin);
    s->SetParameter(TLinear::pB, b);
    return s;
  }
  TLinearModel model;
};

TEST_F(ModelToolsTest, MakeLowerAndHigherExtrapolateThroughEverySelectedState) {
  // The origins rise linearly and the B values quadratically. A line through only the two nearest
  // states would give B = 14 above and -2 below instead of 16 and 0, so the B checks show that all
  // three points enter the result.
  TLinear* s1 = State("v1", 1000, 1);
  TLinear* s2 = State("v2", 2000, 4);
  TLinear* s3 = State("v3", 3000, 9);
  ASSERT_FALSE(model.Fixup());
  // MakeLowerHigher leaves the placing of the new node to this callback, which gets the document
  // and the target index and returns the node it made. That lets the test run without a window.
  const ModelTools::TPasteAt paste = [s3](TXMLDocument* doc, int32_t index) {
    return ModelTools::PasteAt(s3, doc, index);
  };
  // Any order of selection: the points are ordered by parameter 1. Higher
  // goes after the last selected state (s2 here).
  TMNode* high = ModelTools::MakeLowerHigher({s3, s1, s2}, s3, true, paste);
  ASSERT_TRUE(high);
  EXPECT_NEAR(high->GetParameter(TState::pOrigin), 4000, 1e-9);
  // 1, 4, 9 at k = 0, 1, 2 is (k + 1)^2: 16 above, 0 below.
  EXPECT_NEAR(high->GetParameter(TLinear::pB), 16, 1e-9);
  // s2 ends the selection and sits at index 1, so the new state takes index 2 and s3 moves up to
  // 3.
  EXPECT_EQ(high->GetComponentIndex(), 2);
  EXPECT_EQ(s1->GetComponentIndex(), 0);

  TMNode* low = ModelTools::MakeLowerHigher({s2, s3, s1}, s3, false, paste);
  ASSERT_TRUE(low);
  EXPECT_NEAR(low->GetParameter(TState::pOrigin), 0, 1e-9);
  EXPECT_NEAR(low->GetParameter(TLinear::pB), 0, 1e-9);
  // At the first selected state's position, before it.
  EXPECT_EQ(low->Owner()->GetItem(low->GetComponentIndex() + 1), s2);
  // The values of the selected states are untouched.
  EXPECT_EQ(s1->GetParameter(TState::pOrigin), 1000);
  EXPECT_EQ(s3->GetParameter(TLinear::pB), 9);
}

TEST_F(ModelToolsTest, MakeLowerNeedsTwoStatesAndChangesNothingOtherwise) {
  TLinear* s1 = State("v1", 1000, 1);
  ASSERT_FALSE(model.Fixup());
  const int32_t count = model.Man->Count();
  int32_t pastes = 0;
  // Stands in for a paste that places nothing, and counts its calls so the test can tell whether
  // the work got that far.
  const ModelTools::TPasteAt paste = [&](TXMLDocument*, int32_t) -> TMNode* {
    ++pastes;
    return nullptr;
  };
  // The second selection holds two nodes but only one state, so counting the selected nodes would
  // not be enough to reject it.
  for (const std::vector<TMNode*>& selection :
       {std::vector<TMNode*>{s1}, std::vector<TMNode*>{s1, model.Man}}) {
    try {
      ModelTools::MakeLowerHigher(selection, s1, false, paste);
      FAIL() << "no exception";
    } catch (const EReportException& e) {
      EXPECT_EQ(std::string(e.what()), "Must select at least two states");
    }
  }
  EXPECT_EQ(pastes, 0);
  EXPECT_EQ(model.Man->Count(), count);
  // A paste that places nothing leaves every state as it was.
  TLinear* s2 = State("v2", 2000, 4);
  EXPECT_EQ(ModelTools::MakeLowerHigher({s1, s2}, s2, true, paste), nullptr);
  EXPECT_EQ(pastes, 1);
  EXPECT_EQ(s2->GetParameter(TState::pOrigin), 2000);
}

TEST_F(ModelToolsTest, CSVOfPerturbations) {
  // A comma and quotes in the name force the writer to quote the field and to double the inner
  // quotes.
  TLinear* x = State("X, \"odd\"", 0, 1);
  TLinear* y = State("Y", 100, 1);
  TLinear* z = State("Z", 200, 1);
  auto* p1 = TMNodePair::New<TLinearPerturbation>(model.Man, x, y);
  auto* p2 = TMNodePair::New<TLinearPerturbation>(model.Man, y, z);
  ASSERT_FALSE(model.Fixup());
  ASSERT_EQ(x->GetName(), "X, \"odd\"");
  p1->SetParameter(1, 0.25);
  // Zero and infinity are the two edge cases for a deviation: zero is written as 0, infinity as an
  // empty field.
  p1->SetStdDev(1, 0);
  p2->SetParameter(1, -1.5e-7);
  p2->SetStdDev(1, std::numeric_limits<double>::infinity());

  // Numbers never follow the locale's decimal comma.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  // The old locale's name was copied into a string first, because a further setlocale call may
  // overwrite the text behind the returned pointer.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const auto lines = ChannelLines([&](TextChannel& t) { ModelTools::WriteCSV(t, {p1, p2}, p1); });
  // The locale belongs to the whole process, so it is restored before the first ASSERT that could
  // leave the test early, and before std::stod, which reads by the locale too.
  std::setlocale(LC_NUMERIC, old.c_str());

  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& l : lines)
    EXPECT_EQ(l.back(), ',') << l;
  EXPECT_EQ(lines[0].rfind("Type,Bra,TLinearPerturbation,Ket,Owner,", 0), 0u) << lines[0];
  const auto header = CSVFields(lines[0]);
  const int32_t ns = p1->NSettings();
  // Five leading fields, one per setting, a value and a StdDev per parameter, and the empty field
  // after the closing comma. Two settings and one parameter would make 5 + 2 + 2 + 1 = 10.
  ASSERT_EQ(int32_t(header.size()), 5 + ns + 2 * p1->GetNParameters() + 1);
  EXPECT_EQ(header[size_t(5 + ns)], p1->GetParameterNames(1));
  EXPECT_EQ(header[size_t(6 + ns)], p1->GetParameterNames(1) + " StdDev");
  EXPECT_EQ(header[5], p1->GetSettingNames(1));

  const auto a = CSVFields(lines[1]);
  EXPECT_EQ(a[0], "TLinearPerturbation");
  EXPECT_EQ(a[1], "X, \"odd\"");
  EXPECT_EQ(a[2], p1->PairName());
  EXPECT_EQ(a[3], "Y");
  EXPECT_EQ(a[4], model.Man->FullHeirarchicName(false, true));
  EXPECT_EQ(a[5], p1->SettingToStr(1));
  EXPECT_EQ(a[size_t(5 + ns)], "0.25");
  EXPECT_EQ(a[size_t(6 + ns)], "0");
  // The quoted name as written: inner quotes doubled.
  EXPECT_EQ(lines[1].find("TLinearPerturbation,\"X, \"\"odd\"\"\","), 0u) << lines[1];

  const auto b = CSVFields(lines[2]);
  EXPECT_EQ(b[1], "Y");
  EXPECT_EQ(b[3], "Z");
  // Compared as a number, so the test does not fix how the exponent is spelled.
  EXPECT_DOUBLE_EQ(std::stod(b[size_t(5 + ns)]), -1.5e-7);
  EXPECT_EQ(b[size_t(6 + ns)], "");
}

TEST_F(ModelToolsTest, CSVOfPlainNodesHasTheClassAsAField) {
  TLinear* x = State("X", 0, 1.5);
  ASSERT_FALSE(model.Fixup());
  const auto lines = ChannelLines([&](TextChannel& t) { ModelTools::WriteCSV(t, {x}, x); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Type,TLinear,Owner,", 0), 0u) << lines[0];
  const auto f = CSVFields(lines[1]);
  EXPECT_EQ(f[0], "TLinear");
  EXPECT_EQ(f[1], "X");
  // A plain node has three leading fields instead of five. Parameters count from 1 and take two
  // columns each, so parameter 1 is at offset 0 after the settings and parameter 2 at offset 2.
  EXPECT_EQ(f[size_t(3 + x->NSettings() + 2 * (TLinear::pB - 1))], "1.5");
}

TEST_F(ModelToolsTest, MatrixElementListingOfAState) {
  TLinear* x = State("X", 0, 1.5);
  x->SetParameter(TLinear::pD, 1e-6);
  ASSERT_FALSE(model.Fixup());
  const auto lines =
      ChannelLines([&](TextChannel& t) { ModelTools::ShowNodeMatrixElements(t, x); });
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Matrix Elements in " + x->UniqueName(false));
  EXPECT_EQ(lines.back(), "");
  // Every element: its label line, then its terms ("+  ") or the whole
  // expression ("   ").
  size_t labels = 0, expected = x->RotationalElements.size() + x->SymmetrizedElements.size();
  bool symTitle = false;
  // Leaves out the title at index 0 and the empty last line, which are checked above.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("Symmetrized Matrix Elements in ", 0) == 0) {
      symTitle = true;
      continue;
    }
    // The length test keeps the unsigned subtraction from wrapping on a short line, which would
    // make compare throw.
    if (l.size() >= 3 && l.compare(l.size() - 3, 3, " = ") == 0) {
      ++labels;
      continue;
    }
    EXPECT_TRUE(l.rfind("+  ", 0) == 0 || l.rfind("   ", 0) == 0) << l;
  }
  EXPECT_GT(x->RotationalElements.size(), 0u);
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(symTitle, !x->SymmetrizedElements.empty());
  // B and D both stand in the diagonal element of a 1Sigma state.
  std::string all;
  for (const std::string& l : lines)
    all += l + "\n";
  EXPECT_NE(all.find("B"), std::string::npos);
  EXPECT_NE(all.find("D"), std::string::npos);
}

TEST_F(ModelToolsTest, MatrixElementListingOfAPerturbation) {
  TLinear* x = State("X", 0, 1.5);
  TLinear* y = State("Y", 10, 1.5);
  auto* p = TMNodePair::New<TLinearPerturbation>(model.Man, x, y);
  p->SetParameter(1, 0.5);
  ASSERT_FALSE(model.Fixup());
  const auto lines =
      ChannelLines([&](TextChannel& t) { ModelTools::ShowNodeMatrixElements(t, p); });
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Matrix Elements of " + p->GetName());
}

TEST_F(ModelToolsTest, MergeTakesChildrenAndKeepsTheFirstManifoldsOwnValues) {
  TManifold* m1 = model.Man;
  State("a", 0, 1);
  TManifold* m2 = model.AddManifold("M2");
  TLinear* b = model.AddState(m2, "b", 0, 0);
  TLinear* c = model.AddState(m2, "c", 0, 0);
  // The perturbation belongs to m2 and joins two states of m2, so the merge has to carry over both
  // the node and its links.
  auto* pert = TMNodePair::New<TLinearPerturbation>(m2, b, c);
  pert->SetParameter(1, 0.75);
  TManifold* m3 = model.AddManifold("M3");
  model.AddState(m3, "d", 0, 0);
  // Different values in the two manifolds show whose setting survives the merge.
  m1->SetSetting(TManifold::sJmax, 10);
  m2->SetSetting(TManifold::sJmax, 20);
  ASSERT_FALSE(model.Fixup());

  // One manifold among other nodes: nothing happens.
  EXPECT_EQ(ModelTools::MergeManifolds({m1, b, c}), 0);
  EXPECT_EQ(model.Mol->Count(), 3);

  // The result counts the manifolds merged into the first one, so three selected manifolds give 2.
  EXPECT_EQ(ModelTools::MergeManifolds({m1, m2, m3}), 2);
  EXPECT_EQ(model.Mol->Count(), 1);
  EXPECT_EQ(model.Mol->GetItem(0), m1);
  EXPECT_EQ(m1->GetSetting(TManifold::sJmax), 10);
  std::vector<std::string> names;
  TLinearPerturbation* moved = nullptr;
  for (int32_t i = 0; i < m1->Count(); ++i) {
    names.push_back(m1->GetItem(i)->GetName());
    if (auto* p = dynamic_cast<TLinearPerturbation*>(m1->GetItem(i))) moved = p;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "d"), names.end());
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->GetParameter(1), 0.75);
  // The ends are checked by name and owner, not against the earlier pointers b and c, so the test
  // holds whether the merge moves the nodes or recreates them.
  ASSERT_TRUE(moved->Bra());
  EXPECT_EQ(moved->Bra()->GetName(), "b");
  EXPECT_EQ(moved->Bra()->Owner(), m1);
  EXPECT_EQ(moved->Ket()->GetName(), "c");
}

} // namespace
