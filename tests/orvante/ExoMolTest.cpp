/*
 * Runs the ExoMol import from text to spectrum: states and transitions text is built in memory,
 * read into a mixture, and the result is checked against closed forms, error texts or the text the
 * nodes write back. Most tests start with Import, find the manifold and molecule in the mixture,
 * and call AddTransitions to hang a transitions node on that molecule and read lines into it.
 * States have to be there first, because a transition names its levels by state ID and is dropped
 * when an ID is unknown. Pointers taken from a mixture may be used only while its unique_ptr holds
 * it. Prompts and log are shared by the whole program, so a test that looks at them puts a scoped
 * object in place before the call that uses them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/CommandLine.h"
#include "orvante/engine/DRintensity.h"
#include "orvante/engine/LevelLister.h"
#include "orvante/engine/Progress.h"
#include "orvante/import/ExoMol.h"
#include "orvante/import/FileTypes.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// k/(hc) in cm-1 per K from the CODATA 2014 k and h the program uses.
const double kB = 1.38064852e-23 / (6.626070040e-34 * 2.99792458e10);

// A states line in the published column order: ID, energy, total
// degeneracy, J, then uncertainty, lifetime, g-factor and the quanta.
std::string StateLine(int id, double E, int g, const std::string& J, const std::string& tail = "") {
  // The widths and blanks make 40 characters, and the tail is joined outside the buffer, so it may
  // be of any length and may hold a zero byte. Energies are cut to six decimals: 1e-9 is written
  // as 0.000000.
  char buf[128];
  std::snprintf(buf, sizeof buf, "%12d %12.6f %6d %7s", id, E, g, J.c_str());
  return std::string(buf) + tail + "\n";
}

// The upper ID comes first. A line has three fields and no wavenumber, and A keeps five
// significant digits: 1.234567e-5 is written as 1.2346e-05. With its line end a line is 37
// characters long.
std::string TransLine(int upper, int lower, double A) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%12d %12d %10.4e\n", upper, lower, A);
  return buf;
}

// A rigid rotor: ID J + 1, E = B J(J+1), g = 2J + 1, with the optional
// columns and the quanta behind J; lines J + 1 -> J with A chosen here.
constexpr double B = 1.9225;
// Levels J = 0 to 11, which the rotor's ladder joins by 11 lines.
constexpr int NJ = 12;
// Grows with the cube of J + 1, so every line has its own A and a mix-up of lines shows in the
// intensities: 1.1e-6 for J = 0, 8.1e-6 for J = 1.
double RotorA(int J) {
  return 1e-6 * (J + 1) * (J + 1) * (J + 1) + 1e-7;
}
// For J = 2 this gives ID 3, energy 1.9225 * 6 = 11.535 and degeneracy 5. IDs start at 1, so ID 0
// stays without a state.
std::string RotorStates() {
  std::string s;
  for (int J = 0; J < NJ; ++J)
    s += StateLine(J + 1, B * J * (J + 1), 2 * J + 1, std::to_string(J),
                   "  0.000010  1.0000e+10  0.000000   X  0  " + std::to_string(J));
  return s;
}
// The loop stops one short of NJ because the highest state has no partner above it. J = 0 gives
// the line from ID 2 to ID 1.
std::string RotorTrans() {
  std::string s;
  for (int J = 0; J + 1 < NJ; ++J)
    s += TransLine(J + 2, J + 1, RotorA(J));
  return s;
}

// The name has to be on the stream before the read: it turns up as the mixture's name, in the
// manifold's comment and in error messages. Exceptions of the reader pass through to the caller,
// which ErrorOf relies on.
std::unique_ptr<TMixture> Import(const std::string& text, const std::string& name = "t.states") {
  TMemoryStream ms(text);
  TTextStream ts(&ms);
  ts.FileName = name;
  return ExoMol::ImportExoMolFile(ts);
}

// Gives null when the first item of the first species is of another type. ManifoldOf calls through
// the result directly, so both need a mixture that came from the ExoMol import.
TExoMolMolecule* MoleculeOf(TMixture* m) {
  return dynamic_cast<TExoMolMolecule*>(m->GetSpecies(0)->GetItem(0));
}
// Also used after AddTransitions, so the manifold has to stay the molecule's first child when
// other nodes are added.
TExoMolManifold* ManifoldOf(TMixture* m) {
  return dynamic_cast<TExoMolManifold*>(MoleculeOf(m)->GetItem(0));
}

// Lines are added to those the node already holds: reading two more into a node with 7 leaves 9.
// The name t.trans is what the expected error texts contain.
void ReadTrans(TExoMolTransitions* t, const std::string& text) {
  TMemoryStream ms(text);
  TTextStream ts(&ms);
  ts.FileName = "t.trans";
  t->ReadTransStream(ts);
}

// A transitions node joining the import's manifold with itself.
TExoMolTransitions* AddTransitions(TMixture* m, const std::string& text) {
  // The names given to SetBraKetName must match the name the importer gives its manifold,
  // ExoManifold. The node is tied to the manifold and fixed up before the read, because the read
  // looks up each ID among the manifold's states.
  TExoMolMolecule* mol = MoleculeOf(m);
  auto* t = TMNode::New<TExoMolTransitions>(mol);
  t->SetBraKetName("ExoManifold", "ExoManifold");
  mol->TransitionMomentsStale = true;
  (void)mol->FixupProperties();
  ReadTrans(t, text);
  return t;
}

// The process ID keeps test programs running side by side apart, and the random number keeps
// directories of one process apart. The destructor removes the whole tree, so paths from Write are
// good only while the object lives, and it should not be copied.
struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    Path = std::filesystem::temp_directory_path() /
           ("exomol-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(Path);
  }
  ~TTempDir() { std::filesystem::remove_all(Path); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string p = (Path / name).string();
    // Binary mode keeps each line end a single byte on every platform. The unnamed stream is
    // closed at the end of the statement, so the file is complete when its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

// An empty result means that nothing was thrown, so tests also compare with "" to show that a call
// passed. Exceptions not derived from std::exception are not caught and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

} // namespace

TEST(ExoMolTest, StatesFillTheMapByIDAndTheBlocksByJInFileOrder) {
  const std::string text = StateLine(0, 0, 1, "0") + "\n" + StateLine(1, 10, 3, "1", " a") +
                           StateLine(5, 20, 3, "1", "   b  c  ");
  std::unique_ptr<TMixture> mix = Import(text);
  TExoMolManifold* m = ManifoldOf(mix.get());
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->GetFlag(TManifold::sInitial));
  EXPECT_EQ(m->GetComment(), "Imported from t.states");
  EXPECT_EQ(mix->GetName(), "t.states");
  // The length is the largest ID plus one, here 5 + 1, whatever the number of states.
  EXPECT_EQ(m->StateMapLength(), 6);
  for (int id : {2, 3, 4})
    EXPECT_EQ(m->StateEntry(id).Level, 0) << id;
  // Levels count from 1 within the block of their J, which leaves 0 free to mean that an ID has no
  // state. IDs 1 and 5 share J = 1 and so become levels 1 and 2.
  EXPECT_EQ(m->StateEntry(1).Level, 1);
  EXPECT_EQ(m->StateEntry(5).Level, 2);
  // J is kept doubled, so that half-integer values are whole numbers: 1 becomes 2, and 2.5 below
  // becomes 5.
  EXPECT_EQ(m->StateEntry(5).J, 2);
  int32_t level;
  TExternalEigenvalues* block;
  ASSERT_TRUE(m->MapEV(5, level, block));
  EXPECT_EQ(block->GetEnergy(level), 20);
  // Blanks around the quanta are trimmed, but the two between b and c are kept.
  EXPECT_EQ(block->Quanta(level), "b  c");
  EXPECT_FALSE(m->MapEV(3, level, block));
  // Largest doubled J 2 becomes the species' Jmax.
  EXPECT_EQ(mix->GetSpecies(0)->GetSetting(TSpecies::sJmax), 2);

  // Fields are split at blanks and not by column position. The degeneracy is taken from the file:
  // 10 here, although 2J + 1 would be 6.
  std::unique_ptr<TMixture> half = Import("3 12.5 10 2.5 a b\n");
  TExoMolManifold* h = ManifoldOf(half.get());
  EXPECT_EQ(h->StateEntry(3).J, 5);
  ASSERT_TRUE(h->MapEV(3, level, block));
  EXPECT_EQ(block->Quanta(level), "a b");
  EXPECT_EQ(block->Degeneracy(level), 10);
}

TEST(ExoMolTest, BadStatesLinesRaisePositionedErrors) {
  // Want is looked for anywhere in the message, so some cases give only the part that matters.
  struct TCase {
    std::string Text, Want;
  } cases[] = {
      {"1 0 1 0\n2 5 3 x\n", "Bad J value:x"},
      // A missing item: the stream's error at the end of its line.
      {"1 0 1 0\n2 5 3\n", "Error reading t.states on line 2 column 6: No string ()"},
      {"1 0 1 0\n2 5\n", "Error reading t.states on line 2 column 4: No integer ()"},
      {"1 0 1 0\n\n2\n", "Error reading t.states on line 3 column 2: No double ()"},
      {"1 0 1 0\n2 5.0 3.5 1\n", "line 2 column 7: Bad Integer (3.5)"},
      {"1 0 1 0\n2 abc 3 1\n", "line 2 column 3: Bad Floating Point Number"},
      {"1 0 1 0\n2147483647 5 3 1\n", "line 2 column 1: State ID too large"},
      {"99999999999 5 3 1\n", "State ID too large"},
      {"-4 5 3 1\n", "Bad Integer"},
      {"1 5 3 70000\n", "Bad J value:70000"},
  };
  // Columns count from 1: in "2 5.0 3.5 1" the word 3.5 starts at column 7. A missing field is
  // reported one past the last character, column 6 for "2 5 3". The reader refuses the ID
  // 2147483647 although TExoMolIDMap itself takes it, as the map test below shows.
  for (const TCase& c : cases) {
    const std::string e = ErrorOf([&] { Import(c.Text); });
    EXPECT_NE(e.find(c.Want), std::string::npos) << c.Text << " -> " << e;
  }
}

TEST(ExoMolTest, ManyStatesOfOneJAndSparseIDsNeedNoMapOfTheirSize) {
  // More than 32767 levels in one block: the map keeps 32-bit numbers.
  std::string text;
  // All states have J = 0 and come in the order of their IDs, so the level number equals the ID.
  // ID 40000 has energy 39999.5.
  for (int i = 0; i < 40000; ++i)
    text += IntToStr(i + 1) + " " + IntToStr(i) + ".5 1 0\n";
  // An ID far beyond the others is kept without a map of its size.
  text += "2000000000 7 1 0\n";
  std::unique_ptr<TMixture> mix = Import(text);
  TExoMolManifold* m = ManifoldOf(mix.get());
  EXPECT_EQ(m->StateEntry(40000).Level, 40000);
  // The next level after the 40000 before it: the number follows the order in the file and not the
  // size of the ID.
  EXPECT_EQ(m->StateEntry(2000000000).Level, 40001);
  EXPECT_EQ(m->StateMapLength(), 2000000001);
  int32_t level;
  TExternalEigenvalues* block;
  ASSERT_TRUE(m->MapEV(40000, level, block));
  EXPECT_EQ(block->GetEnergy(level), 39999.5);
  // A line carries 16-bit level numbers: one to level 40000 is refused by
  // name, not wrapped onto another level.
  text += "40001 100000.5 3 1\n";
  // This ends the first mixture, so m and block must not be used from here on. The added state has
  // J = 1 and is level 1 of its own block; only the lower end of the line, level 40000, is past
  // the 16-bit limit.
  mix = Import(text);
  AddTransitions(mix.get(), TransLine(40001, 40000, 1e-3));
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> problem;
  EXPECT_EQ(
      ErrorOf([&] { MoleculeOf(mix.get())->AddToSpectrum(&list, problem, mix->GetSimulation(0)); }),
      "ExoMolecule: level 40000 of ExoManifold at J=0: a line can number at most 32767 "
      "levels of one block");
  // The refusal arrives as an exception and not through problem, and no line has gone into the
  // list by then.
  EXPECT_EQ(list.NLines, 0);
}

TEST(ExoMolTest, TheIDMapIsSizedByTheValuesSetNotByTheirIDs) {
  // Dense IDs fill the array; one huge ID among them, or alone, stays out
  // of it; every ID reads back, an unset one as empty.
  struct TCase {
    std::vector<int32_t> IDs;
    // Twice the number of IDs plus Slack: 2 * 3, 2 * 1 and 2 * 5. The size of the largest ID must
    // not enter into it.
    size_t MaxDense;
  } cases[] = {
      {{0, 1, 5}, 6 + TExoMolIDMap<int32_t>::Slack},
      {{0x7FFFFFFE}, 2 + TExoMolIDMap<int32_t>::Slack},
      {{3, 2000000000, 1, 0x7FFFFFFF, 2}, 10 + TExoMolIDMap<int32_t>::Slack},
  };
  for (const TCase& c : cases) {
    TExoMolIDMap<int32_t> map;
    // The value id % 1000 + 1 is never 0, which Get returns for an unset ID: 2000000000 gives 1,
    // and 5 gives 6.
    for (int32_t id : c.IDs)
      map.Set(id, id % 1000 + 1);
    EXPECT_LE(map.DenseSize(), c.MaxDense);
    std::vector<int32_t> order;
    // The walk may pass unset entries of the array, which carry 0 and are left out here. What
    // remains has to come in ascending order, with the IDs kept outside the array in their place.
    map.ForEach([&](int32_t id, int32_t v) {
      if (v) order.push_back(id);
    });
    std::vector<int32_t> sorted = c.IDs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(order, sorted);
    for (int32_t id : c.IDs)
      EXPECT_EQ(map.Get(id), id % 1000 + 1) << id;
    // ID 4 is in none of the lists. In the first it is a gap below the largest ID, in the second
    // it lies far below the only one.
    EXPECT_EQ(map.Get(4), 0);
    // Made ready for the count read, the map still holds no more.
    map.Reserve(0x7FFFFFFE, int64_t(c.IDs.size()));
    // Reserve was given a huge largest ID together with the true count; the bound depends on the
    // count alone, so 3 IDs allow 6 entries plus Slack.
    EXPECT_LE(map.DenseSize(), 2 * c.IDs.size() + TExoMolIDMap<int32_t>::Slack);
  }
}

TEST(ExoMolTest, ARepeatedStateIDReplacesTheEarlierLevel) {
  // Has to exist before the import, because the warning is logged while the states are read.
  LogCapture log;
  std::unique_ptr<TMixture> mix =
      Import(StateLine(7, 1, 1, "0") + StateLine(2, 3, 1, "0") + StateLine(7, 9, 3, "1"));
  TExoMolManifold* m = ManifoldOf(mix.get());
  EXPECT_NE(log.Text().find("duplicate state ID 7 on line 3"), std::string::npos) << log.Text();
  // One level left at J = 0, so the first line counts in no population.
  EXPECT_EQ(m->Eigenvalues(0)->NLevels(), 1);
  // The later line wins as a whole: ID 7 now means J = 1 (doubled, 2) with energy 9, and its first
  // level at J = 0 with energy 1 is gone. Two IDs are left, 2 and 7.
  int32_t level;
  TExternalEigenvalues* block;
  ASSERT_TRUE(m->MapEV(7, level, block));
  EXPECT_EQ(block->J, 2);
  EXPECT_EQ(block->GetEnergy(level), 9);
  EXPECT_EQ(m->StateCount(), 2);
}

TEST(ExoMolTest, TransitionsWithUnknownIDsAreDroppedAndToldThroughThePrompts) {
  // The object that receives the questions is declared before the scope that installs it, so it is
  // still there when the scope ends.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  std::unique_ptr<TMixture> mix =
      Import(StateLine(0, 0, 1, "0") + StateLine(1, 10, 3, "1") + StateLine(5, 20, 3, "1"));
  // ID 3 lies inside the map but has no state, so the middle line is dropped while those around it
  // are kept in order. The blank line at the end counts neither as a transition nor as an error.
  TExoMolTransitions* t = AddTransitions(mix.get(), TransLine(1, 0, 1.5) + TransLine(3, 0, 2) +
                                                        TransLine(5, 1, 0.25) + "\n");
  ASSERT_EQ(t->Transitions.size(), 2u);
  EXPECT_EQ(t->Transitions[1].UpperID, 5);
  EXPECT_EQ(t->Transitions[1].ACoefficient, 0.25);
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "Inform: 1 transitions discarded as state ID's not found");
}

TEST(ExoMolTest, ATransitionsFileThatFailsHalfWayAddsNothing) {
  std::unique_ptr<TMixture> mix = Import(RotorStates());
  TExoMolTransitions* t = AddTransitions(mix.get(), RotorTrans());
  const size_t before = t->Transitions.size();
  // Two good lines stand before the bad one, so a reader that added lines as it went would leave
  // two extra transitions behind.
  const std::string e =
      ErrorOf([&] { ReadTrans(t, TransLine(3, 2, 1) + TransLine(4, 3, 1) + "5 x 1\n"); });
  EXPECT_NE(e.find("line 3 column 3: Bad Integer (x)"), std::string::npos) << e;
  EXPECT_EQ(t->Transitions.size(), before);
}

TEST(ExoMolTest, AnAbortedReadChangesNothing) {
  std::unique_ptr<TMixture> mix = Import(RotorStates());
  TExoMolTransitions* t = AddTransitions(mix.get(), RotorTrans());
  TExoMolManifold* m = ManifoldOf(mix.get());
  const std::string states = m->StatesText(), trans = t->TransText();
  // Long enough for the reader to look at the abort flag.
  std::string moreStates, moreTrans;
  // The new state IDs start at 100, past the rotor's 12, and the transition joins states that
  // exist, so anything taken over from a partial read would show in the texts compared at the end.
  for (int i = 0; i < 20000; ++i) {
    moreStates += StateLine(100 + i, i, 1, "0");
    moreTrans += TransLine(2, 1, 1);
  }
  for (const std::string* text : {&moreStates, &moreTrans}) {
    // Set before the read starts, so the reader has to stop at its first look at the flag, with
    // EAbort and not with a message about the text.
    Worker::Aborted = true;
    TMemoryStream ms(*text);
    TTextStream ts(&ms);
    if (text == &moreStates)
      EXPECT_THROW(m->ReadStatesFile(ts), EAbort);
    else
      EXPECT_THROW(t->ReadTransStream(ts), EAbort);
    Progress::ResetProgress();
  }
  EXPECT_EQ(m->StatesText(), states);
  EXPECT_EQ(t->TransText(), trans);
}

TEST(ExoMolTest, SimulationFollowsTheRigidRotorClosedForms) {
  std::unique_ptr<TMixture> mix = Import(RotorStates());
  TExoMolMolecule* mol = MoleculeOf(mix.get());
  AddTransitions(mix.get(), RotorTrans());
  // Neither abundance nor concentration is 1, so leaving one out or using it twice shows: together
  // they scale the intensity by 0.5 * 3 = 1.5.
  mol->SetParameter(TMolecule::pAbundance, 0.5);
  mix->GetSpecies(0)->SetParameter(TSpecies::pConcentration, 3);
  TSimulation* sim = mix->GetSimulation(0);
  const double T = 150;
  sim->SetParameter(TSimulation::pTemperature, T);
  sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::cm2WavenumberperMolecule);
  // Summed over the same twelve levels as the import and not over an unlimited rotor. At 150 K kT
  // is about 104 cm-1 and the highest level lies at 253.8 cm-1, so the levels beyond it would
  // change Q noticeably.
  double Q = 0;
  for (int J = 0; J < NJ; ++J)
    Q += (2 * J + 1) * std::exp(-B * J * (J + 1) / (kB * T));
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> problem;
  EXPECT_TRUE(mol->AddToSpectrum(&list, problem, sim));
  ASSERT_EQ(problem, nullptr);
  ASSERT_EQ(list.NLines, NJ - 1);
  for (int32_t i = 0; i < list.NLines; ++i) {
    const TLine line = list.GetLine(i);
    // The line's states carry doubled J, hence the halving here and the factor 2 in the check of
    // the upper one.
    const int J = line.Lower->J / 2;
    ASSERT_EQ(line.Upper->J, 2 * (J + 1));
    const double El = B * J * (J + 1), Eu = B * (J + 1) * (J + 2), nu = Eu - El;
    EXPECT_NEAR(line.Position, nu, 1e-6);
    // The upper degeneracy 2J + 3 multiplies A here, which is why pop below uses bare
    // exponentials. The HzperMolecule factor turns A into the line strength, and want then applies
    // the factor of the units set on the simulation.
    const double S =
        (2 * J + 3) * RotorA(J) * 0.5 * 3 /
        Units::IntensityFactor(nu, TResonanceUnits::cm1, TIntensityUnits::HzperMolecule,
                               TTransitionType::ttDipole);
    // Absorption less stimulated emission, each level's Boltzmann factor
    // over the partition sum.
    const double pop = (std::exp(-El / (kB * T)) - std::exp(-Eu / (kB * T))) / Q;
    const double want =
        S * pop *
        Units::IntensityFactor(nu, TResonanceUnits::cm1, TIntensityUnits::cm2WavenumberperMolecule,
                               TTransitionType::ttDipole);
    const double got = sim->LineIntensity(line, TResonanceUnits::cm1, problem, 0);
    EXPECT_NEAR(got, want, 1e-6 * want) << J;
  }
}

TEST(ExoMolTest, AReversedListingGivesTheSameLineAndTellsTheFilter) {
  std::unique_ptr<TMixture> mix = Import(RotorStates());
  TExoMolMolecule* mol = MoleculeOf(mix.get());
  // IDs 4 and 3 are J = 3 at 23.07 and J = 2 at 11.535 cm-1. The second line names the lower of
  // them as its upper state.
  TExoMolTransitions* t = AddTransitions(mix.get(), TransLine(4, 3, 0.01) + TransLine(3, 4, 0.01));
  ASSERT_EQ(t->Transitions.size(), 2u);
  std::vector<bool> swapped;
  std::vector<TLine> seen;
  // Keeps a copy of each line as it is offered, with the flag telling whether its ends were
  // exchanged. Returning true lets the line into the list.
  TOnAddLine filter = [&](TLine& line, bool s) {
    swapped.push_back(s);
    seen.push_back(line);
    return true;
  };
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> problem;
  mol->AddToSpectrum(&list, TPrintLevel::plDefault, DRintensity::RandomExcitation, problem,
                     mix->GetSimulation(0), INT_MIN, -1, INT_MIN, -1, nullptr, nullptr, -10000,
                     nullptr, nullptr, nullptr, nullptr, true, false, 0, &filter);
  // Exchanging the ends does not merge the two entries: they stay two lines with the same levels
  // and position.
  ASSERT_EQ(list.NLines, 2);
  EXPECT_EQ(swapped, (std::vector<bool>{false, true}));
  const TLine a = list.GetLine(0), b = list.GetLine(1);
  EXPECT_EQ(a.Position, b.Position);
  EXPECT_GT(a.Position, 0);
  EXPECT_EQ(a.Upper, b.Upper);
  EXPECT_EQ(a.UpperIndex, b.UpperIndex);
  EXPECT_EQ(a.Lower, b.Lower);
  EXPECT_EQ(seen[0].Strength, seen[1].Strength);
  EXPECT_GT(seen[1].Strength, 0);
  // A J restriction that no upper level meets leaves nothing.
  TLineList none(TResonanceUnits::cm1, false);
  // The highest doubled J among the states is 22, so the bound of 40 shuts out every line.
  mol->AddToSpectrum(&none, TPrintLevel::plDefault, DRintensity::RandomExcitation, problem,
                     mix->GetSimulation(0), INT_MIN, -1, 40, -1, nullptr, nullptr, -10000, nullptr,
                     nullptr, nullptr, nullptr, true, false, 0, nullptr);
  EXPECT_EQ(none.NLines, 0);
}

TEST(ExoMolTest, MoleculeLevelRefusals) {
  std::unique_ptr<TMixture> mix = Import(RotorStates());
  TExoMolMolecule* mol = MoleculeOf(mix.get());
  AddTransitions(mix.get(), RotorTrans());
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> problem;
  mol->SetParameter(TMolecule::pAbundance, 0);
  // Zero abundance is no error: the call returns false, throws nothing and adds no line. The
  // abundance is set back to 1 afterwards so that it cannot be the reason for the next refusal.
  EXPECT_FALSE(mol->AddToSpectrum(&list, problem, mix->GetSimulation(0)));
  EXPECT_EQ(list.NLines, 0);
  mol->SetParameter(TMolecule::pAbundance, 1);

  // Two manifolds, neither initial.
  auto* second = TMNode::New<TExoMolManifold>(mol);
  second->SetName("Other");
  ManifoldOf(mix.get())->SetFlag(TManifold::sInitial, false);
  EXPECT_EQ(ErrorOf([&] { mol->AddToSpectrum(&list, problem, mix->GetSimulation(0)); }),
            "No Initial States set for ExoMolecule");

  // A second transitions node: no unique target for a file.
  auto* t2 = TMNode::New<TExoMolTransitions>(mol);
  t2->SetBraKetName("Other", "Other");
  // The complaint is about the target, so x.trans need not exist. The empty name below passes
  // although there are still two transitions nodes, so it has to be dealt with before the targets
  // are counted.
  EXPECT_EQ(ErrorOf([&] { mol->LoadTransFile("x.trans"); }),
            "Must be single manifold or transitions object");
  // An empty name (a cancelled dialog) loads nothing.
  EXPECT_EQ(ErrorOf([&] { mol->LoadTransFile(""); }), "");
}

TEST(ExoMolTest, TheProjectFileKeepsStatesAndTransitions) {
  // IDs are out of order and leave gaps, and whole and half-integer J are mixed. StateLine rounds
  // the energies, so 3.845123456789 enters as 3.845123; the comparison below is therefore between
  // the two mixtures and not with these numbers.
  const std::string states =
      StateLine(1, 0, 1, "0", " X v=0") + StateLine(4, 3.845123456789, 3, "1", " X v=0") +
      StateLine(9, 11.535, 5, "2.5", "") + StateLine(2, 1e-9, 2, "0.5", " q");
  std::unique_ptr<TMixture> mix = Import(states);
  TExoMolTransitions* t = AddTransitions(
      mix.get(), TransLine(4, 1, 1.234567e-5) + TransLine(9, 4, 3e-3) + TransLine(4, 2, 7e-4));
  const std::string text = ProjectText(mix.get());
  EXPECT_NE(text.find("<ExoMolManifold"), std::string::npos);
  EXPECT_NE(text.find("<ExoMolTransitions"), std::string::npos);
  std::unique_ptr<TMixture> back = ProjectFromText(text);
  TExoMolManifold* a = ManifoldOf(mix.get());
  TExoMolManifold* b = ManifoldOf(back.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->StateMapLength(), 10);
  EXPECT_EQ(b->StateCount(), 4);
  // Runs over the gaps (0, 3 and 5 to 8) as well: both manifolds have to agree on which IDs are
  // empty before any level is compared.
  for (int id = 0; id < 10; ++id) {
    int32_t la, lb;
    TExternalEigenvalues *ba, *bb;
    const bool ha = a->MapEV(id, la, ba);
    ASSERT_EQ(ha, b->MapEV(id, lb, bb)) << id;
    if (!ha) continue;
    EXPECT_EQ(ba->J, bb->J);
    // Exact equality of doubles: the project text has to carry enough digits to give back the same
    // value.
    EXPECT_EQ(ba->GetEnergy(la), bb->GetEnergy(lb)) << id;
    EXPECT_EQ(ba->Degeneracy(la), bb->Degeneracy(lb));
    EXPECT_EQ(ba->Quanta(la), bb->Quanta(lb));
  }
  auto* tb = dynamic_cast<TExoMolTransitions*>(
      MoleculeOf(back.get())->ChildWithClass(&TExoMolTransitions::StaticClassInfo(), -1));
  ASSERT_NE(tb, nullptr);
  ASSERT_EQ(tb->Transitions.size(), t->Transitions.size());
  for (size_t i = 0; i < t->Transitions.size(); ++i) {
    EXPECT_EQ(tb->Transitions[i].UpperID, t->Transitions[i].UpperID);
    EXPECT_EQ(tb->Transitions[i].LowerID, t->Transitions[i].LowerID);
    EXPECT_EQ(tb->Transitions[i].ACoefficient, t->Transitions[i].ACoefficient);
  }
  // IDs without a state are not written.
  const std::string cdata = b->StatesText();
  // Four state lines and one further line end. A line for each empty ID as well would give more.
  EXPECT_EQ(std::count(cdata.begin(), cdata.end(), '\n'), 5);
}

TEST(ExoMolTest, TheCommandLineKindLoadsEveryTransitionsFileInOrder) {
  TTempDir dir;
  const std::string t1 = dir.Write("a1.trans", TransLine(2, 1, 0.5) + TransLine(3, 2, 0.25));
  const std::string t2 = dir.Write("a2.trans", TransLine(4, 3, 0.125));
  const FileTypes::TFileFormat* exomol = FileTypes::ImportKind("ExoMol");
  ASSERT_NE(exomol, nullptr);
  ASSERT_TRUE(exomol->ImportFurther);
  TMemoryStream ms(RotorStates());
  TTextStream ts(&ms);
  ts.FileName = "a.states";
  std::unique_ptr<TMixture> mix = exomol->Run(ts);
  exomol->ImportFurther(mix.get(), {t1, t2});
  // No test code has made a transitions node here; ImportFurther did. Both files went into this
  // one node, two lines from the first and then one from the second.
  auto* t = dynamic_cast<TExoMolTransitions*>(
      MoleculeOf(mix.get())->ChildWithClass(&TExoMolTransitions::StaticClassInfo(), -1));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Transitions.size(), 3u);
  EXPECT_EQ(t->Transitions[0].UpperID, 2);
  EXPECT_EQ(t->Transitions[2].UpperID, 4);

  // The same file again: a warning naming it (its lines are then doubled).
  LogCapture log;
  MoleculeOf(mix.get())->LoadTransFile(t2);
  EXPECT_NE(log.Text().find("Warning: " + t2 + " was already loaded"), std::string::npos);
  EXPECT_EQ(t->Transitions.size(), 4u);

  // The node command asks through the prompts seam; a cancel loads nothing.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  // An empty file name is the scripted answer for a cancelled dialog.
  prompts.Files = {""};
  t->LoadFromTransFileClick();
  EXPECT_EQ(t->Transitions.size(), 4u);
  prompts.Files = {t1};
  // The manifold's command loads into the transitions node that is already there: the two lines of
  // t1 bring it from 4 to 6.
  ManifoldOf(mix.get())->LoadFromTransFileClick();
  EXPECT_EQ(t->Transitions.size(), 6u);
}

TEST(ExoMolTest, TheNodeCommandIsOfferedWhereAFileHasOneTarget) {
  TTempDir dir;
  const std::string t1 = dir.Write("a1.trans", TransLine(2, 1, 0.5));
  std::unique_ptr<TMixture> mix = Import(RotorStates());
  TExoMolMolecule* mol = MoleculeOf(mix.get());
  // Returns an empty function when the node does not offer the command, so testing the result for
  // truth tells whether it is offered. EXPECT is used inside because an ASSERT of gtest needs a
  // function that returns void.
  auto command = [](TMNode* n) -> std::function<void()> {
    TNodeCommandList menu;
    n->AddHandlersToMenu(menu);
    for (const TNodeCommand& c : menu)
      if (c.Caption == "Add .trans file...") {
        EXPECT_EQ(c.Hint, "Load transitions from .trans file");
        // Handed out by value, because menu is gone once the lambda returns.
        return c.Call;
      }
    return nullptr;
  };
  ASSERT_TRUE(command(ManifoldOf(mix.get())));
  // One manifold: the molecule's command asks for the file and loads it.
  std::function<void()> add = command(mol);
  ASSERT_TRUE(add);
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  prompts.Files = {t1};
  // The molecule has no transitions node yet. Loading creates it, so t can be looked up only after
  // this call.
  add();
  EXPECT_EQ(prompts.Asked, (std::vector<std::string>{"ChooseOpenFile: Load .trans file"}));
  auto* t = dynamic_cast<TExoMolTransitions*>(
      mol->ChildWithClass(&TExoMolTransitions::StaticClassInfo(), -1));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Transitions.size(), 1u);
  ASSERT_TRUE(command(t));
  // Two manifolds and one group: still one target; two groups: none.
  TMNode::New<TExoMolManifold>(mol)->SetName("Other");
  EXPECT_TRUE(command(mol));
  TMNode::New<TExoMolTransitions>(mol)->SetBraKetName("Other", "Other");
  EXPECT_FALSE(command(mol));
}

TEST(ExoMolTest, TheFileTypeHandsStatesFilesToTheImporter) {
  const TMixtureReader r = &FileTypes::Format("ExoMol");
  ASSERT_NE(r, nullptr);
  TMemoryStream ms(RotorStates());
  TTextStream ts(&ms);
  // The stream has no file name here, and the import does not need one.
  std::unique_ptr<TMixture> mix = r->Run(ts);
  EXPECT_EQ(ManifoldOf(mix.get())->StateCount(), NJ);
}

TEST(ExoMolTest, CutAndMutatedFilesNeverBreakTheReaders) {
  const std::string states = RotorStates();
  const std::string trans = RotorTrans();
  // A fixed seed makes a failing round come again on the next run.
  std::mt19937 rng(4501);
  // Mostly characters that occur in such files, so that many changed texts get past the first
  // checks. The zero byte ending this literal is left out by sizeof bytes - 1.
  const char bytes[] = "0123456789 .-+eE\n\r\tx/#";
  auto mutate = [&](std::string s) {
    std::uniform_int_distribution<size_t> cut(0, s.size());
    // One text in three is cut at a random place, possibly to nothing; the loop below then must
    // not run, as s.size() - 1 would wrap around.
    if (rng() % 3 == 0) s.resize(cut(rng));
    const int n = int(rng() % 6);
    for (int k = 0; k < n && !s.empty(); ++k) {
      const size_t p = std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng);
      // One change in four may put in any byte value, control characters included.
      s[p] = (rng() % 4 == 0) ? char(rng() % 256) : bytes[rng() % (sizeof bytes - 1)];
    }
    return s;
  };
  // Changed IDs lead to dropped transitions, and the message about them has to go to a scripted
  // object and not to a real dialog.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  LogCapture log;
  std::unique_ptr<TMixture> base = Import(states);
  TExoMolTransitions* t = AddTransitions(base.get(), trans);
  TExoMolManifold* held = ManifoldOf(base.get());
  for (int i = 0; i < 2500; ++i) {
    // Read into the open project's manifold: a failed read leaves it as it was.
    const std::string statesBefore = held->StatesText();
    try {
      // A text that still reads changes the held manifold for the rounds that follow, so the state
      // to compare with is taken anew each time.
      TMemoryStream ms(mutate(states));
      TTextStream ts(&ms);
      held->ReadStatesFile(ts);
    } catch (const Exception&) {
      ASSERT_EQ(held->StatesText(), statesBefore);
    }
    try {
      // A mixture of its own, so states that do get read are carried through to a spectrum. A
      // refusal is a fair outcome; an exception of another type is not caught and fails the test.
      std::unique_ptr<TMixture> m = Import(mutate(states));
      TLineList list(TResonanceUnits::cm1, false);
      std::unique_ptr<Exception> problem;
      MoleculeOf(m.get())->AddToSpectrum(&list, problem, m->GetSimulation(0));
    } catch (const Exception&) {
    }
    const std::string before = t->TransText();
    bool failed = false;
    try {
      ReadTrans(t, mutate(trans));
    } catch (const Exception&) {
      failed = true;
    }
    if (failed) {
      ASSERT_EQ(t->TransText(), before);
    }
    // Successful reads add up over the rounds. The rotor text is 11 lines of 37 characters, so 407
    // / 40 cuts the list back to 10.
    if (t->Transitions.size() > 2000) t->Transitions.resize(trans.size() / 40);
  }
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> problem;
  // Outside any try block: with whatever states and transitions are left after all rounds, this
  // must not throw.
  MoleculeOf(base.get())->AddToSpectrum(&list, problem, base->GetSimulation(0));
}

// At the line-list print level an ExoMol project's lines are listed as they
// are made, as those of every other molecule are.
TEST(ExoMolTest, TheLinesOfTheListGoToTheListing) {
  std::unique_ptr<TMixture> mix = Import(RotorStates());
  TExoMolTransitions* t = AddTransitions(mix.get(), RotorTrans());
  ASSERT_GT(t->Transitions.size(), 0u);
  mix->ModifySetting(TMixture::sPrintLevel, int32_t(TPrintLevel::plLineList), false, false);
  // With a threshold of 0 no line is left out for being weak, which the count below needs, as it
  // expects one line per transition.
  mix->GetSimulation(0)->SetParameter(TSimulation::pOThreshold, 0);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  // Starts only after the fixup, so the captured text comes from making the list.
  LogCapture log;
  std::unique_ptr<Exception> e;
  TLineList* list = mix->GetSimulation(0)->MakeLineList(e);
  ASSERT_EQ(e, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->NLines, int32_t(t->Transitions.size()));
  EXPECT_NE(log.Text().find(std::to_string(list->NLines) + " Lines above OThreshold"),
            std::string::npos)
      << log.Text();
}

// A transitions line with fewer fields than the file's first, or whose
// wavenumber is not the states' energy difference to the digits it is
// written with, is an error naming the line; the file adds nothing.
TEST(ExoMolTest, ACutOrInconsistentTransitionsLineIsAnErrorNamingTheLine) {
  // Energies with many digits, written to six decimals as the states format
  // has them; the wavenumbers from the exact values, rounded to six.
  std::string states;
  std::vector<double> E;
  for (int J = 0; J < 8; ++J) {
    // The second term gives energies more than six decimals: for J = 1 the value 3.862636684 is
    // written to the states as 3.862637.
    E.push_back(B * J * (J + 1) + 0.123456789 * J / 7);
    states += StateLine(J + 1, E.back(), 2 * J + 1, std::to_string(J));
  }
  // The difference is taken from the unrounded energies, so its last digit may differ from that of
  // the rounded ones in the states. The reader has to allow for this, or the good lines would be
  // refused; shift adds an error on purpose.
  auto trans = [&](int J, double shift) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%12d %12d %10.4e %15.6f\n", J + 2, J + 1, RotorA(J),
                  E[size_t(J + 1)] - E[size_t(J)] + shift);
    return std::string(buf);
  };
  std::string good;
  for (int J = 0; J + 1 < 8; ++J)
    good += trans(J, 0);
  std::unique_ptr<TMixture> mix = Import(states);
  TExoMolTransitions* t = AddTransitions(mix.get(), good);
  EXPECT_EQ(t->Transitions.size(), 7u);
  // Columns: where the wavenumber word starts, and one past the last
  // character of a cut line (its length with the line end).
  const std::string second = trans(1, 0.00001);
  // The three fields of TransLine's format take 36 characters, so the search from 38 starts in the
  // blanks before the wavenumber. For 7.707647 the word begins at column 45. The shift of 0.00001
  // is ten units of the last decimal, more than rounding explains.
  const size_t nuColumn = second.find_first_not_of(' ', 38) + 1;
  struct Case {
    std::string text, want;
  } cases[] = {
      {trans(0, 0) + trans(1, 0) + TransLine(4, 3, 1e-3),
       "Error reading t.trans on line 3 column " + std::to_string(TransLine(4, 3, 1e-3).size()) +
           ": 3 fields where the file's first line has 4"},
      {trans(0, 0) + second,
       "on line 2 column " + std::to_string(nuColumn) + ": Wavenumber differs from the states'"},
      // Another line list's states: the wavenumbers are a rotor's of B/2.
      {trans(0, -B) + trans(1, -2 * B), "on line 1 column"},
  };
  for (const Case& c : cases) {
    const std::string e = ErrorOf([&] { ReadTrans(t, c.text); });
    EXPECT_NE(e.find(c.want), std::string::npos) << e;
    // The good lines standing before the bad one in a case are not kept either.
    EXPECT_EQ(t->Transitions.size(), 7u);
  }
  // Without wavenumbers there is nothing to compare.
  ReadTrans(t, TransLine(3, 2, 1e-3) + TransLine(4, 3, 1e-3));
  // Three fields are accepted here because the number is set by the first line of this text and
  // not by the four-field one read earlier.
  EXPECT_EQ(t->Transitions.size(), 9u);
}

// A control character is no part of a line of either file: the read stops
// there, naming line and column, and the manifold is as it was.
TEST(ExoMolTest, AControlCharacterInALineIsAnErrorNamingItsPlace) {
  std::unique_ptr<TMixture> mix = Import(RotorStates());
  TExoMolManifold* m = ManifoldOf(mix.get());
  const std::string before = m->StatesText();
  // The explicit length of 4 keeps the zero byte and the Y behind it; built from the literal alone
  // the string would end after X.
  const std::string nul = StateLine(30, 5, 1, "0", std::string(" X\0Y", 4));
  // A good state comes first, so that a partial read would show up in StatesText.
  TMemoryStream ms(StateLine(20, 5, 1, "0", " ok") + nul);
  TTextStream ts(&ms);
  ts.FileName = "n.states";
  const std::string e = ErrorOf([&] { m->ReadStatesFile(ts); });
  // The 40 characters of the fixed fields, a blank and the X come before the zero byte, which
  // makes it column 43.
  const std::string at = std::to_string(nul.find('\0') + 1);
  EXPECT_NE(
      e.find("Error reading n.states on line 2 column " + at + ": Control character (code 0)"),
      std::string::npos)
      << e;
  EXPECT_EQ(m->StatesText(), before);
  TExoMolTransitions* t = AddTransitions(mix.get(), RotorTrans());
  const std::string te = ErrorOf([&] { ReadTrans(t, "2 1 1.5\x01\n"); });
  EXPECT_NE(te.find("line 1 column 8: Control character (code 1)"), std::string::npos) << te;
  // The saved project reads back.
  std::unique_ptr<TMixture> back = ProjectFromText(ProjectText(mix.get()));
  EXPECT_EQ(ManifoldOf(back.get())->StatesText(), before);
}

TEST(ExoMolTest, AStatesFileWithoutStatesImportsNothing) {
  // Blank lines are skipped, so a text made only of them ends up like an empty one: no state, and
  // an error in place of an empty mixture.
  for (const std::string& text : {std::string(), std::string("\n   \n\n")}) {
    const std::string e = ErrorOf([&] { Import(text); });
    EXPECT_EQ(e, "No states in t.states");
  }
}

// States in no order of energy (the higher of two levels of one J listed
// first): the origin is the lowest energy, and the partition-function table
// sums as the direct sum over the levels does.
TEST(ExoMolTest, UnsortedStatesHaveTheLowestEnergyAsTheirOrigin) {
  const double Tv = 2000;
  std::string text;
  std::vector<std::pair<double, int>> levels; // energy, degeneracy
  // Both loops run from high to low, so the first state listed lies at 2023.07 cm-1 and the
  // lowest, at 0, comes last. Taking the origin from the first line would be wrong by the whole
  // span.
  for (int v : {1, 0})
    for (int J = 3; J >= 0; --J) {
      levels.emplace_back(Tv * v + B * J * (J + 1), 2 * J + 1);
      text += StateLine(100 * v + J + 1, levels.back().first, 2 * J + 1, std::to_string(J));
    }
  std::unique_ptr<TMixture> mix = Import(text);
  TExoMolMolecule* mol = MoleculeOf(mix.get());
  mol->SetParameter(TMolecule::pAssumedOrigin, 0);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  TSimulation* sim = mix->GetSimulation(0);
  sim->SetParameter(TSimulation::pTemperature, 300);
  std::unique_ptr<Exception> problem;
  // Starts at a value that no level has, so the 0 expected below must have been written by the
  // call.
  double emin = -1;
  const double q = mol->PartitionFunction(sim, problem, emin, 0);
  EXPECT_EQ(problem, nullptr);
  EXPECT_EQ(emin, 0);
  // Adds up only levels under the given energy. The limit 1e300 takes in all eight, while 100
  // leaves just the four near the origin, of which the highest is at 23.07.
  auto direct = [&](double T, double below) {
    double sum = 0;
    for (const auto& [E, g] : levels)
      if (E < below) sum += g * std::exp(-E / (kB * T));
    return sum;
  };
  // At 300 K the four levels near 2000 cm-1 add about 7e-5 of the sum, far more than the
  // tolerance, so leaving them out would be noticed.
  EXPECT_NEAR(q / direct(300, 1e300), 1, 1e-9);
  LogCapture log;
  LevelLister::ShowLevelList(mol, '?', TLevelListType::lltQTable, 100, -3);
  const std::string t = log.Text();
  EXPECT_NE(t.find("8 levels, actual origin = 0.0000"), std::string::npos) << t;
  int rows = 0;
  std::istringstream lines(t);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    double T, qsum, ratio, threshRatio, thresh;
    // A row of the table is a line that starts with five numbers; headings and other text fail the
    // extraction and are passed over.
    if (!(in >> T >> qsum >> ratio >> threshRatio >> thresh)) continue;
    ++rows;
    EXPECT_NEAR(qsum / direct(T, 1e300), 1, 1e-6) << line;
    EXPECT_NEAR(thresh / direct(T, 100), 1, 1e-6) << line;
  }
  // Without this count the checks in the loop would pass unseen if no line were recognised as a
  // row.
  EXPECT_EQ(rows, 3) << t;
}
