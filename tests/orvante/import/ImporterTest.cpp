// The table import: the help text's two examples, the column and name rules
// case by case, the errors that turn the rest of a run into parsing only,
// the dialog's Test and Apply, the clipboard and the entry points by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lutils/ItemStrm.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/Importer.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ChannelCapture.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/ProjectText.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"

namespace {

// The lines of the help text from the one that starts with `first` to the
// next empty line: the examples as the dialog shows them.
std::string HelpExample(const std::string& first) {
  // Reading the examples out of the help text, not from a copy kept here, makes the tests fail if
  // the text shown to users stops working as a table.
  std::istringstream in(Importer::HelpText);
  std::string line, table;
  bool on = false;
  while (std::getline(in, line)) {
    // The match is on the whole line, and `on` stays false until then, so empty lines earlier in
    // the help text do not end the search.
    if (line == first) on = true;
    if (on && line.empty()) break;
    // getline drops the line end, so it is put back for the table reader.
    if (on) table += line + "\n";
  }
  // A non-fatal check, since ASSERT needs a function that returns void; a heading that is no
  // longer in the help text gives an empty table and is named here.
  EXPECT_FALSE(table.empty()) << first;
  return table;
}

// A linear molecule with a manifold "Ground" holding "v=0", and a moment
// group on Ground-Ground.
struct TTableModel {
  // Only Mix is held by a smart pointer. The other members are plain pointers to nodes made
  // beneath it, so they are of use only while the model lives.
  TTableModel() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("Species");
    Mol = TMNode::New<TLinearMolecule>(species);
    Mol->SetName("Mol");
    Man = TMNode::New<TLinearManifold>(Mol);
    Man->SetName("Ground");
    V0 = State("v=0");
    V0->SetParameter(TLinear::pB, 2.5);
    V0->SetParameter(TLinear::pH, 1e-12); // not in any table: travels with copies
  }
  // With no `in` the state goes under the manifold "Ground"; a test that needs the same name twice
  // passes another manifold.
  TLinear* State(const std::string& name, TMNode* in = nullptr) {
    auto* s = TMNode::New<TLinear>(in ? in : Man);
    s->SetName(name);
    return s;
  }
  // The group is made on the first call and shared by later ones, so models that need no moments
  // have none. Bra and ket both come from "Ground", so the states named must be there.
  TSphericalTransitionMoment* Moment(const std::string& bra, const std::string& ket) {
    if (!Group) Group = TMNodePair::New<TTransitionMoments>(Mol, Man, Man);
    auto* mu = TMNode::New<TSphericalTransitionMoment>(Group);
    mu->SetBraKetName(bra, ket);
    return mu;
  }
  TMNode* Find(const std::string& name, TMNode* in = nullptr) const {
    return (in ? in : Man)->ComponentWithName(name, &TMNode::StaticClassInfo(), nullptr, false);
  }
  // A missing state fails the check and gives NaN. NaN equals nothing, so the caller's own
  // comparison fails as well, without a null pointer being followed.
  double Get(const std::string& state, int32_t i) const {
    TMNode* n = Find(state);
    EXPECT_NE(n, nullptr) << state;
    return n ? n->GetParameter(i) : std::nan("");
  }

  std::unique_ptr<TMixture> Mix;
  TLinearMolecule* Mol;
  TLinearManifold* Man;
  TLinear* V0;
  // Null until Moment is first called, so a check on the group is valid only in a test that made a
  // moment.
  TTransitionMoments* Group = nullptr;
};

// The braced lists in the tests fill these by position: {true, true, false, false} overwrites and
// creates, is not verbose and does not clear.
struct TRunOptions {
  bool Overwrite = true, Create = true, Verbose = true, Clear = false;
};

// The engine over a table given as text; the log comes back in `log`.
bool RunTable(TMNode* start, const std::string& table, std::string& log,
              TRunOptions o = TRunOptions(), const std::string& file = "t.csv") {
  // Both the stream and the item reader over it must last until the import returns. No file is
  // opened: `file` is only the name that error messages quote.
  TMemoryStream ms(table);
  TTextItemStream items(ms, file);
  ChannelCapture out;
  const bool ok = Importer::ImportMNodes(out.channel, start, items, file, o.Overwrite, o.Create,
                                         o.Verbose, o.Clear);
  // Replaces what `log` held, so one string can serve several runs.
  log = out.Text();
  return ok;
}

// The size test comes first because the subtraction is unsigned and would wrap for a log shorter
// than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ImporterTest, TheHelpTextsFirstExampleUpdatesAndCreates) {
  TTableModel m;
  std::string log;
  EXPECT_TRUE(RunTable(m.V0, HelpExample("v=*,Origin,B,D"), log, {true, true, false, false}));
  // An exact comparison: the number parsed from the table must be the same double as the compiler
  // makes of the literal.
  EXPECT_EQ(m.V0->GetParameter(TState::pOrigin), 15724.5949);
  EXPECT_EQ(m.V0->GetParameter(TLinear::pB), 2.892498E-0002);
  EXPECT_EQ(m.V0->GetParameter(TLinear::pD), 6.2323E-0009);
  auto* v1 = dynamic_cast<TLinear*>(m.Find("v=1"));
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->Owner(), m.Man);
  EXPECT_EQ(v1->GetParameter(TState::pOrigin), 15848.7499);
  EXPECT_EQ(v1->GetParameter(TLinear::pB), 2.877430E-0002);
  EXPECT_EQ(v1->GetParameter(TLinear::pD), 6.3444E-0009);
  EXPECT_EQ(v1->GetParameter(TLinear::pH), 1e-12); // copied from v=0
  EXPECT_TRUE(EndsWith(log, "1 objects updated\n1 objects created\n0 errors\n")) << log;
}

TEST(ImporterTest, TheHelpTextsSecondExampleSetsMomentStrengths) {
  TTableModel m;
  // The ket of the second row must exist beforehand, since a pair table skips a row whose states
  // it cannot find and does not create them.
  m.State("v=1");
  TSphericalTransitionMoment* mu = m.Moment("v=0", "v=0");
  // Set so that the copy can be checked for it below; the table has no such column.
  mu->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  std::string log;
  EXPECT_TRUE(RunTable(mu, HelpExample("v=*,v=*,Strength^2"), log)) << log;
  // The heading Strength^2 makes the import store the root: 4.09e-5 in the table becomes about
  // 0.0063953.
  EXPECT_EQ(mu->GetParameter(TSingleTransitionMoment::pStrength), std::sqrt(4.09e-5));
  EXPECT_DOUBLE_EQ(mu->GetParameter(TSingleTransitionMoment::pStrength), 0.006395310782127793);
  // Fatal, because the next line takes item 1 of the group.
  ASSERT_EQ(m.Group->Count(), 2);
  auto* made = dynamic_cast<TSphericalTransitionMoment*>(m.Group->GetItem(1));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Bra(), m.V0);
  EXPECT_EQ(made->Ket(), m.Find("v=1"));
  EXPECT_EQ(made->GetParameter(TSingleTransitionMoment::pStrength), std::sqrt(0.0001555));
  EXPECT_DOUBLE_EQ(made->GetParameter(TSingleTransitionMoment::pStrength), 0.012469963913339927);
  // A copy of the starting moment in everything the table does not give.
  EXPECT_EQ(made->GetSetting(TSphericalTransitionMoment::sComponent), 0);
  EXPECT_NE(log.find("Creating <v=0|"), std::string::npos) << log;
  EXPECT_TRUE(EndsWith(log, "1 objects updated\n1 objects created\n0 errors\n")) << log;
}

// One import and what it must leave behind. Start may add nodes to the fresh model before it
// returns the one to import on; Check then looks at the same model after the run.
struct TTableCase {
  const char* What;
  std::string Table;
  TRunOptions Options;
  bool Result;
  // Each fragment is looked for by itself, so their order here is not tested.
  std::vector<std::string> Log; // fragments the log holds
  std::function<void(TTableModel&)> Check;
  std::function<TMNode*(TTableModel&)> Start = nullptr; // empty: v=0
};

TEST(ImporterTest, NamesAndColumnsCaseByCase) {
  const TRunOptions off{false, true, true, false}, clear{true, true, true, true};
  const std::string err = "Error on line 2 of t.csv: ";
  const TTableCase cases[] = {
      {"template v after the starting node's name",
       "v,Origin\n3,30\n4,40\n",
       {},
       true,
       {"Creating Excited v=3 and copying values from Excited v=12"},
       [](TTableModel& m) {
         // Only the number after "v=" is replaced. "Excited v=12" with item 3 gives "Excited v=3",
         // and no plain "v=3" may appear.
         EXPECT_EQ(m.Get("Excited v=3", TState::pOrigin), 30);
         EXPECT_EQ(m.Get("Excited v=4", TState::pOrigin), 40);
         EXPECT_EQ(m.Find("v=3"), nullptr);
       },
       [](TTableModel& m) { return m.State("Excited v=12"); }},
      {"a text name item is the whole name",
       "w=*,Origin\nupper,5\n",
       {},
       true,
       {},
       [](TTableModel& m) { EXPECT_EQ(m.Get("upper", TState::pOrigin), 5); }},
      {"whole numbers whatever their text, other numbers as text; the later row wins",
       "v=*,Origin\n03,1\n3.0,2\n2.5,7\n",
       {},
       false,
       {"Error on line 3 of t.csv: v=3 imported twice\n", "1 objects updated\n2 objects created"},
       [](TTableModel& m) {
         // 03 and 3.0 both become v=3: the first row creates it with 1, the second updates it to
         // 2. The repeat makes the run return false, yet the row after it still creates 2.5, so
         // this error does not stop later changes.
         EXPECT_EQ(m.Get("v=3", TState::pOrigin), 2);
         EXPECT_EQ(m.Get("2.5", TState::pOrigin), 7);
       }},
      {"negated and square-rooted columns",
       "v=*,-B,D^2\n0,1.5,4e-12\n",
       {},
       true,
       {"                   B := -1.5\n", "                   D := 2E-6\n"},
       [](TTableModel& m) {
         // The heading's sign and power are undone on the way in: 1.5 under -B is stored as -1.5,
         // and 4e-12 under D^2 as 2e-6.
         EXPECT_EQ(m.Get("v=0", TLinear::pB), -1.5);
         EXPECT_EQ(m.Get("v=0", TLinear::pD), 2e-6);
       }},
      {"a square root of a negative value is skipped",
       "v=*,B^2\n0,-4\n",
       {},
       false,
       {err + "Bad value for B^2 in v=0:-4\n"},
       [](TTableModel& m) { EXPECT_EQ(m.Get("v=0", TLinear::pB), 2.5); }},
      {"deviations after their parameter, both headings",
       "v=*,B,StdDev,D,D StdDev\n0,3,0.01,1e-6,2e-8\n",
       {},
       true,
       {"                   B.StdDev := 0.01\n"},
       [](TTableModel& m) {
         // A bare StdDev belongs to the column on its left, here B, while "D StdDev" names its
         // parameter and stands right after it.
         EXPECT_EQ(m.V0->GetStdDev(TLinear::pB), 0.01);
         EXPECT_EQ(m.V0->GetStdDev(TLinear::pD), 2e-8);
         EXPECT_EQ(m.V0->GetParameter(TLinear::pD), 1e-6);
       }},
      {"a deviation not after its parameter is unrecognised",
       "v=*,Origin,B StdDev\n0,1,0.1\n",
       {},
       false,
       {"Error on line 1 of t.csv: B StdDev not found in v=0\n", "\tSkipping B StdDev = 0.1\n"},
       [](TTableModel& m) { EXPECT_EQ(m.V0->GetStdDev(TLinear::pB), 0); }},
      {"a deviation after a deviation addresses nothing",
       "v=*,B,StdDev,StdDev\n0,3,0.1,0.2\n",
       {},
       false,
       {"Error on line 1 of t.csv: StdDev not found in v=0\n"},
       [](TTableModel& m) { EXPECT_EQ(m.V0->GetStdDev(TLinear::pB), 0.1); }},
      {"a deviation of a squared value is stored as read",
       "v=*,B^2,StdDev\n0,4,0.5\n",
       {},
       false,
       {"Error on line 1 of t.csv: StdDev squared not implemented for v=0\n"},
       [](TTableModel& m) {
         EXPECT_EQ(m.V0->GetParameter(TLinear::pB), 2);
         EXPECT_EQ(m.V0->GetStdDev(TLinear::pB), 0.5);
       }},
      {"a setting takes the item's text, a bad text warns",
       "v=*,OmegaOrder,Lambda\n0,Nonsense,2\n",
       {},
       false,
       {err + "Bad value for OmegaOrder in v=0 ("},
       [](TTableModel& m) { EXPECT_EQ(m.V0->GetSetting(TLinear::sLambda), 2); }},
      {"without Overwrite an object is parsed but kept",
       "v=*,B,D\n0,7,x\n",
       off,
       false,
       {"(Skip) Overwriting parameters in v=0\n", err + "Bad value for D in v=0:x\n"},
       [](TTableModel& m) { EXPECT_EQ(m.V0->GetParameter(TLinear::pB), 2.5); }},
      {"Clear resets every parameter first",
       "v=*,Origin\n0,3\n",
       clear,
       true,
       {},
       [](TTableModel& m) {
         // B is not in the table, so it must fall back from the model's 2.5 to its default, and H
         // from 1e-12 to 0. Origin is written after the reset and keeps the 3.
         EXPECT_EQ(m.V0->GetParameter(TState::pOrigin), 3);
         EXPECT_EQ(m.V0->GetParameter(TLinear::pB), m.V0->GetDefaultParameters(TLinear::pB));
         EXPECT_EQ(m.V0->GetParameter(TLinear::pH), 0);
       }},
      {"a pair whose ket is missing is skipped",
       "v=*,v=*,Strength\n0,9,1\n",
       {},
       true,
       {"Can't find Ket(v=9) in Ground - skipping\n", "1 objects skipped\n0 errors\n"},
       [](TTableModel& m) { EXPECT_EQ(m.Group->Count(), 1); },
       [](TTableModel& m) -> TMNode* { return m.Moment("v=0", "v=0"); }},
      {"a pair whose bra is missing is skipped",
       "v=*,v=*,Strength\n7,0,1\n",
       {},
       true,
       {"Can't find Bra(v=7) in Ground - skipping\n", "1 objects skipped\n"},
       [](TTableModel& m) { EXPECT_EQ(m.Group->Count(), 1); },
       [](TTableModel& m) -> TMNode* { return m.Moment("v=0", "v=0"); }},
      {"a pair table needs two templates",
       "v=*\n",
       {},
       false,
       {"Second vibrational quantum number not found\n"},
       [](TTableModel&) {},
       [](TTableModel& m) -> TMNode* { return m.Moment("v=0", "v=0"); }},
      {"a header needs headings",
       "v=*\n0\n",
       {},
       false,
       {"Error on line 1 of t.csv: No value names found\n"},
       [](TTableModel& m) { EXPECT_EQ(m.Find("v=0"), m.V0); }},
      {"leading empty items are skipped on every line, empty lines and columns ignored",
       ",,v=*,,Origin\n\n,,1,99,4\n",
       {},
       true,
       {},
       [](TTableModel& m) { EXPECT_EQ(m.Get("v=1", TState::pOrigin), 4); }},
  };
  for (const TTableCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh model for each case, since both Start and the import change it.
    TTableModel m;
    TMNode* start = c.Start ? c.Start(m) : m.V0;
    std::string log;
    // Non-fatal, so a wrong result still lets the log fragments and the model be checked.
    EXPECT_EQ(RunTable(start, c.Table, log, c.Options), c.Result) << log;
    for (const std::string& s : c.Log)
      EXPECT_NE(log.find(s), std::string::npos) << "missing: " << s << "\nlog:\n" << log;
    c.Check(m);
  }
}

// After an error the rest of the table is parsed and reported but changes
// nothing: the model is what the rows before it made.
TEST(ImporterTest, AnErrorTurnsTheRestIntoParsingOnly) {
  // Without a final line end, so that the table below can lengthen the last row to 1,200,2,99, one
  // item more than the header has columns.
  const std::string head = "v=*,Origin,B\n0,100,1\n1,200,2";
  const std::string table = head + ",99\n2,300,3\n0,x,5\n";
  TTableModel m;
  std::string log;
  EXPECT_FALSE(RunTable(m.V0, table, log));
  EXPECT_NE(log.find("Error on line 3 of t.csv: Excess value for v=1:99\n"), std::string::npos)
      << log;
  // The row after the excess item is still read and reported, but marked as skipped.
  EXPECT_NE(log.find("(Skip) Creating v=2"), std::string::npos) << log;
  EXPECT_NE(log.find("Error on line 5 of t.csv: Bad value for Origin in v=0:x\n"),
            std::string::npos)
      << log;
  // Three errors: the excess 99, the bad x, and v=0 named again in the last row after the first
  // row had already imported it.
  EXPECT_NE(log.find("3 errors\n"), std::string::npos) << log;

  // The reference run gets the same rows without the 99. Equal project texts show that v=1 kept
  // its 200 and 2 from the row with the error, and that neither of the later rows left a trace.
  TTableModel reference;
  ASSERT_TRUE(RunTable(reference.V0, head + "\n", log)) << log;
  EXPECT_EQ(ProjectText(m.Mix.get()), ProjectText(reference.Mix.get()));
  EXPECT_EQ(m.Find("v=2"), nullptr);
}

// Counts the clears of its cache.
class TCacheProbe : public TMNode {
  ORV_CLASS(TCacheProbe, TMNode)
public:
  using TMNode::TMNode;
  // Counts and then passes the call on, so the probe is cleared as an ordinary node would be.
  void ClearCache(bool recursive) override {
    ++Clears;
    TMNode::ClearCache(recursive);
  }
  int32_t Clears = 0;
};
ORV_CLASS_INFO(TCacheProbe, "")

// The levels calculated before an import are not those after it: the
// caches the import's changes would clear value by value are cleared once,
// at its end.
TEST(ImporterTest, CachedLevelsFollowTheImportedConstants) {
  TTableModel m;
  // The formula below has terms in B and D only, so H must be zero. The states that the import
  // creates copy this zero from v=0.
  m.V0->SetParameter(TLinear::pH, 0);
  // Fixes up the model anew on each call, then gathers the levels of both symmetries, one block
  // after the other; the result is therefore not in order of energy.
  auto levelsAtJ1 = [&] {
    EXPECT_EQ(m.Mix->FixupProperties(), nullptr);
    std::vector<double> all;
    for (int32_t sym = 0; sym <= 1; ++sym)
      for (double e : Levels(LinearBlock(m.Man, 2, sym)))
        all.push_back(e);
    return all;
  };
  // E(J) = B J(J+1) - D [J(J+1)]^2 at J = 1.
  EXPECT_EQ(levelsAtJ1(), (std::vector<double>{2 * 2.5}));
  // A node that counts the clears of the whole species it is in.
  auto* probe = TMNode::New<TCacheProbe>(m.Mol->Owner());
  // One ordinary change of a parameter measures how many clears reach the probe, so the test need
  // not assume that it is one.
  m.V0->SetParameter(TLinear::pB, 2.75);
  const int32_t one = probe->Clears;
  // Guards the comparison below: if the probe were never reached, zero would equal zero and prove
  // nothing.
  ASSERT_GT(one, 0);
  probe->Clears = 0;
  std::string log;
  // Three rows of two values each. Clearing for every value would give the probe several times the
  // count of a single change.
  ASSERT_TRUE(RunTable(m.V0, "v=*,B,D\n0,3,1e-3\n1,4,0\n2,5,0\n", log)) << log;
  EXPECT_EQ(probe->Clears, one); // once, at the end
  std::vector<double> after = levelsAtJ1();
  // Puts the levels in the ascending order of the expected list, whichever symmetry block each
  // came from.
  std::sort(after.begin(), after.end());
  // With J(J+1) = 2 the three states give 2*3 - 4*0.001 = 5.996, then 8 and 10. Stale caches would
  // still show the old level of 5.
  const std::vector<double> expected = {2 * 3 - 4 * 1e-3, 2 * 4, 2 * 5};
  // Fatal, as the loop below indexes both lists by the same k.
  ASSERT_EQ(after.size(), expected.size());
  for (size_t k = 0; k < after.size(); ++k)
    EXPECT_NEAR(after[k], expected[k], 1e-12);
}

TEST(ImporterTest, EntryPointsByFileAndByName) {
  TTempFolder dir;
  TTableModel m;
  // A binary file that no loader reads as a table.
  const std::string bin = dir.Write("t.bin", std::string("\x7f"
                                                         "ELF\0\0\x01\x02",
                                                         8));
  // The explicit length 8 keeps the zero bytes in the string, and the literal is split after \x7f
  // because the E would otherwise be read as another hex digit.
  EXPECT_EQ(Message([&] { Importer::ImportMNodes(m.V0, bin, false); }), "No data found in " + bin);

  const std::string csv = dir.Write("t.csv", "v=*,Origin\n0,11\n5,55\n");
  {
    // These entry points take no channel; their report goes to the program's log, which is
    // captured for this block only.
    LogCapture log;
    EXPECT_TRUE(Importer::ImportMNodes(m.Mix.get(), "v=0", csv, false));
    EXPECT_NE(log.Text().find("1 objects created"), std::string::npos) << log.Text();
  }
  EXPECT_EQ(m.Get("v=0", TState::pOrigin), 11);
  EXPECT_EQ(m.Get("v=5", TState::pOrigin), 55);

  // Two nodes named v=0: the path to one of them names it.
  TLinearManifold* other = TMNode::New<TLinearManifold>(m.Mol);
  other->SetName("Other");
  // A second v=0, under "Other", makes the bare name ambiguous from the mixture down.
  TLinear* w = m.State("v=0", other);
  const std::string csv2 = dir.Write("u.csv", "v=*,Origin\n0,-3\n");
  {
    LogCapture log;
    EXPECT_TRUE(Importer::ImportMNodes(m.Mix.get(), "Other.v=0", csv2, false)) << log.Text();
  }
  // Both nodes are checked: the one on the path takes -3, and its namesake keeps the 11 from the
  // earlier import.
  EXPECT_EQ(w->GetParameter(TState::pOrigin), -3);
  EXPECT_EQ(m.V0->GetParameter(TState::pOrigin), 11);
  EXPECT_EQ(Message([&] { Importer::ImportMNodes(m.Mix.get(), "nosuch", csv2, false); }),
            "Can't find nosuch");
}

TEST(ImporterTest, TestChangesNothingApplyChanges) {
  TTempFolder dir;
  const std::string tables[] = {
      HelpExample("v=*,Origin,B,D"),
      "v=*,B,StdDev,-D,OmegaOrder\n0,3,0.1,1e-6,Nonsense\n7,1,0.2,2e-6,\n",
      "v=*,Origin\n0,1,2\n1,5\n",
  };
  // Besides the help example, the tables hold a bad setting text and an excess item, so that Test
  // and Apply are also tried on runs with errors.
  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    TTableModel m;
    const std::string file = dir.Write("t.csv", table);
    const std::string before = ProjectText(m.Mix.get());
    ChannelCapture pane;
    // Whatever the switches say, a test changes nothing.
    Importer::RunImport(m.V0, file, false, true, true, true, pane.channel);
    EXPECT_EQ(ProjectText(m.Mix.get()), before);
    // Back at zero, so the run has closed each global update it opened.
    EXPECT_EQ(Global::GlobalUpdateCount(), 0);
    const std::string text = pane.Text();
    EXPECT_NE(text.find("(Skip) "), std::string::npos) << text;
    EXPECT_NE(text.find(" := "), std::string::npos) << text;

    LogCapture log;
    // Applying reports to the log, not to the pane, although the pane's channel is passed here
    // too.
    Importer::RunImport(m.V0, file, true, true, true, false, pane.channel);
    // This holds for the table with the excess item as well: its first row sets Origin to 1 before
    // the 99th-style surplus value is met.
    EXPECT_NE(ProjectText(m.Mix.get()), before);
    EXPECT_EQ(Global::GlobalUpdateCount(), 0);
    EXPECT_NE(log.Text().find(" := "), std::string::npos);
  }
  // The help text's example: every value the test would set is shown.
  TTableModel m;
  ChannelCapture pane;
  EXPECT_TRUE(Importer::RunImport(m.V0, dir.Write("h.csv", HelpExample("v=*,Origin,B,D")), false,
                                  false, false, false, pane.channel));
  // Names are set right-aligned in 20 columns and values in shortest form, so 2.892498E-0002 in
  // the table is shown as 0.02892498.
  for (const char* line :
       {"              Origin := 15724.5949\n", "                   B := 0.02892498\n",
        "                   D := 6.2323E-9\n", "              Origin := 15848.7499\n",
        "                   B := 0.0287743\n", "                   D := 6.3444E-9\n",
        "(Skip) Creating v=1 and copying values from v=0\n"})
    EXPECT_NE(pane.Text().find(line), std::string::npos) << line << pane.Text();
  // Apply follows the switches: without Overwrite only new objects change.
  {
    LogCapture log;
    EXPECT_TRUE(
        Importer::RunImport(m.V0, dir.File("h.csv"), true, false, true, false, pane.channel));
  }
  // Still the untouched 0, since v=0 existed already; v=1 is new and takes its values from the
  // table.
  EXPECT_EQ(m.V0->GetParameter(TState::pOrigin), 0);
  EXPECT_EQ(m.Get("v=1", TState::pOrigin), 15848.7499);
  // The global update is closed when the run raises too.
  EXPECT_EQ(Message([&] {
              // The length 3 keeps the zero bytes in the string. The message ends with the file's
              // path, so only its start is compared: rfind from position 0 returns 0 just when the
              // text begins with the phrase.
              Importer::RunImport(m.V0, dir.Write("b.bin", std::string("\0\0\0", 3)), true, true,
                                  true, false, pane.channel);
            }).rfind("No data found in ", 0),
            0u);
  EXPECT_EQ(Global::GlobalUpdateCount(), 0);
}

TEST(ImporterTest, AnEmptyFileNameReadsTheClipboard) {
  TTableModel m;
  {
    // The block closes the clipboard again before the import, which has to read it for itself.
    Clipboard::TOpen open;
    // Tabs separate the columns here, where the file tables use commas.
    Clipboard::Current().SetText("v=*\tOrigin\n0\tbad\n1\t8\n");
  }
  LogCapture log;
  EXPECT_FALSE(Importer::ImportMNodes(m.V0, "", false));
  EXPECT_NE(log.Text().find("Error on line 2 of <clipboard>: Bad value for Origin in v=0:bad"),
            std::string::npos)
      << log.Text();
  // The bad value in the first row makes the import return false, but unlike an excess item it
  // does not stop the next row from creating v=1.
  EXPECT_EQ(m.Get("v=1", TState::pOrigin), 8);
}

} // namespace
