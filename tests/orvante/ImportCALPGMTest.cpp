// SPFIT/SPCAT parameter and variance files, written here in the documented
// fixed layout, imported as a model: the layout reader's fields, the model
// built from them, the levels of imported rotors against closed forms, the
// accumulation of values and deviations, the correlations of a variance
// file, problem reporting and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

// The matrix-element selection that Levels passes to Eigenvalues, with StaticField::ZeroField
// beside it.
const TMatElemTypes Hrot{TMatElemType::meHrot};

// A stream over text set up as the importer's entry point sets it up.
struct TText {
  explicit TText(const std::string& text) : ms(text), ts(&ms) {
    ts.Separators = TItemSeparators{TItemSeparator::isTab, TItemSeparator::isComma};
    ts.UseTerminators = true;
    ts.ItemsSpanLines = true;
    ts.AllowMissing = true;
    ts.LineIsRecord = false;
  }
  // Must stay declared before ts, which is built from its address: members are initialised in
  // declaration order and destroyed in reverse, so the bytes outlive their reader.
  TMemoryStream ms;
  TTextStream ts;
};

struct TImport {
  // The import runs in the constructor, with the scripted prompts installed just for that time;
  // afterwards Asked still holds what was asked. The answer lists are empty at this point, so a
  // test that has to answer a question calls ImportCALPGMFile itself.
  explicit TImport(const std::string& text, bool allowOpenShell = false) : t(text) {
    Prompts::TScopedPrompts scope(prompts);
    mix = ImportCALPGM::ImportCALPGMFile(t.ts, allowOpenShell, false);
  }
  TText t;
  TScriptedPrompts prompts;
  std::unique_ptr<TMixture> mix;
  TSpecies* Species() const { return mix->GetSpecies(0); }
  // Counts the children that are molecules, in item order, skipping other kinds of node. An index
  // past the last gives null, which a test uses to show that no further molecule was made.
  TMolecule* Molecule(int32_t i) const {
    int32_t k = 0;
    for (int32_t j = 0; j < Species()->Count(); ++j)
      if (auto* m = dynamic_cast<TMolecule*>(Species()->GetItem(j)))
        if (k++ == i) return m;
    return nullptr;
  }
  // The same count over the manifolds among the molecule's children; null past the last one, as
  // ThreeStatesThreeManifolds expects for index 3.
  TManifold* Manifold(TMolecule* m, int32_t i) const {
    int32_t k = 0;
    for (int32_t j = 0; j < m->Count(); ++j)
      if (auto* x = dynamic_cast<TManifold*>(m->GetItem(j)))
        if (k++ == i) return x;
    return nullptr;
  }
  TState* State(TManifold* man, int32_t i) const {
    int32_t k = 0;
    for (int32_t j = 0; j < man->Count(); ++j)
      if (auto* x = dynamic_cast<TState*>(man->GetItem(j)))
        if (k++ == i) return x;
    return nullptr;
  }
  // The first state of the first manifold of the first molecule. The steps pass their results on
  // unchecked, so the import must have given a mixture with at least one molecule and one
  // manifold.
  TState* First() const { return State(Manifold(Molecule(0), 0), 0); }
  // One closing message, which may go on to say what was lost.
  bool InformedProblems() const {
    return std::count_if(prompts.Asked.begin(), prompts.Asked.end(), [](const std::string& a) {
             return a.starts_with("Inform: Problems with import - see log window");
           }) == 1;
  }
};

// Every level of doubled J of a manifold, sorted.
std::vector<double> Levels(TManifold* man, int32_t J2) {
  // J2 is twice J, so 2 asks for J = 1. The manifold must hold at least one item, from which its
  // molecule is found. Equal energies are all kept; a caller that wants distinct levels removes
  // them itself.
  std::vector<double> r;
  auto* mol = TMoleculeReader::MoleculeOf(man->GetItem(0));
  (void)man->Root()->FixupProperties();
  // Drops cached results after the fixup, so that the levels come from the parameters as they now
  // stand.
  man->ClearCache(true);
  // The levels of one J are spread over the symmetry blocks, numbered 0 to LastSym inclusive, so
  // all of them are gathered before sorting.
  for (int32_t s = 0; s <= mol->LastSym(); ++s) {
    TEigenvalues* e = man->Eigenvalues(J2, s, Hrot, StaticField::ZeroField, true,
                                       TPrintLevel::plNone, nullptr, true, 0, true);
    // Energies are numbered from 1 to NBasis, not from 0.
    for (int32_t i = 1; i <= e->NBasis; ++i)
      r.push_back(e->GetEnergy(i));
  }
  std::sort(r.begin(), r.end());
  return r;
}

// ---------------------------------------------------------------------------
// The layout reader

TEST(CALPGMReader, CountOptionsAndParameterLines) {
  LogCapture log;
  // One text with the count the reader should hold in NPAR and the number of parameter lines it
  // should give before it stops; the two differ when the list ends early.
  struct TCase {
    std::string text;
    int32_t npar;
    int32_t lines; // parameter lines read
  };
  // Each text has a title, the count line, one option line, then parameters. A count line starting
  // with a slash gives no count and leaves NPAR at 999, so something else has to end the list. The
  // cut-off last line "20000 2", without deviation or line end, still counts as read.
  const TCase cases[] = {
      // no count: 999, reading stops at the empty line
      {"t\n/ no count\n1 1 0 9\n10000 1.0 0\n20000 2.0 0\n\n30000 3 0\n", 999, 2},
      // a comment line ends the list
      {"t\n/\n1 1 0 9\n10000 1.0 0\n/ end\n30000 3 0\n", 999, 1},
      // the end marker
      {"t\n/\n1 1 0 9\n10000 1.0 0\n2147483647 0 0\n30000 3 0\n", 999, 1},
      // end of file
      {"t\n/\n1 1 0 9\n10000 1.0 0\n20000 2", 999, 2},
      // NPAR counts the lines
      {"t\n2 100\n1 1 0 9\n10000 1.0 0\n20000 2.0 0\n30000 3 0\n", 2, 2},
      {"t\n0\n1 1 0 9\n10000 1.0 0\n", 0, 0},
  };
  for (const TCase& c : cases) {
    TText t(c.text);
    TCALPGMReader r(t.ts, false);
    EXPECT_EQ(r.NPAR, c.npar) << c.text;
    int32_t n = 0;
    bool ok;
    // The return value alone ends the loop; ok speaks of the fields of the line just read and does
    // not matter for the count.
    while (r.ReadParameterLine(ok))
      ++n;
    EXPECT_EQ(n, c.lines) << c.text;
  }
}

TEST(CALPGMReader, OptionLines) {
  {
    TText t("t\n1\na 111 2 0 9\n");
    TCALPGMReader r(t.ts, false);
    // A leading letter is split off and the number after it is still SPIND; in the next block,
    // without a letter, OptionLetter is 0.
    EXPECT_EQ(r.Options.OptionLetter, 'a');
    EXPECT_EQ(r.Options.SPIND, 111);
    EXPECT_EQ(r.Options.NVIB, 2);
  }
  {
    TText t("t\n1\n111 2 0 9\n");
    TCALPGMReader r(t.ts, false);
    EXPECT_EQ(r.Options.OptionLetter, 0);
    EXPECT_EQ(r.Options.SPIND, 111);
  }
  {
    LogCapture log;
    TText t("t\n1\n1 0 0 9\n");
    TCALPGMReader r(t.ts, false);
    EXPECT_EQ(r.Options.NVIB, 1);
    EXPECT_EQ(log.Count("NVIB read as 0 - assuming 1"), 1);
  }
  {
    LogCapture log;
    TText t("t\n1\n1 0 0 9\n");
    // The same text as in the block above with the second constructor argument true: NVIB still
    // becomes 1, but nothing about it is logged.
    TCALPGMReader r(t.ts, true);
    EXPECT_EQ(r.Options.NVIB, 1);
    EXPECT_EQ(log.Count("NVIB"), 0);
  }
  {
    // weights exchanged by the digits of VibSymmetry, the last for state 0
    TText t("t\n1\n1 3 0 9 0 1 1 3 101\n");
    TCALPGMReader r(t.ts, false);
    ASSERT_EQ(r.OptionList.size(), 3u);
    // All three states start from weights 1 and 3. The digits 1, 0, 1 exchange them for states 0
    // and 2, which then have 3 first, and leave state 1 with 1.
    EXPECT_EQ(r.OptionList[0].FirstWeight, 3);
    EXPECT_EQ(r.OptionList[1].FirstWeight, 1);
    EXPECT_EQ(r.OptionList[2].FirstWeight, 3);
  }
  {
    // a negative VibSymmetry reads one more option line and exchanges nothing
    TText t("t\n1\n1 2 0 9 0 1 1 3 -1 / first\n1 1 0 9 0 1 5 7 0 / second\n10000 1 0\n");
    TCALPGMReader r(t.ts, false);
    ASSERT_EQ(r.OptionList.size(), 2u);
    EXPECT_EQ(r.OptionList[0].FirstWeight, 1);
    EXPECT_EQ(r.OptionList[1].FirstWeight, 5);
    EXPECT_EQ(r.OptionList[1].Remainder, "second");
    bool ok;
    // The 0 in the second option line ended the options, so the parameters begin right after it;
    // reading 10000 here shows that no line was skipped or taken twice.
    EXPECT_TRUE(r.ReadParameterLine(ok));
    EXPECT_EQ(r.Id.ID, 10000);
  }
}

TEST(CALPGMReader, ParameterLineFields) {
  TText t("t\n9\n1 12 0 9\n200. 1.5 0.1 / DJ\n-10000 2 0\n100203 1 0\nabc 1.0 0.1\n");
  LogCapture log;
  TCALPGMReader r(t.ts, false);
  bool ok;
  ASSERT_TRUE(r.ReadParameterLine(ok));
  EXPECT_TRUE(ok);
  // The identifier is written "200." in the file; the trailing point does no harm.
  EXPECT_EQ(r.Id.ID, 200);
  EXPECT_DOUBLE_EQ(r.Value, 1.5);
  EXPECT_DOUBLE_EQ(r.Error, 0.1);
  EXPECT_EQ(r.Comment, "DJ");
  ASSERT_TRUE(r.ReadParameterLine(ok));
  EXPECT_EQ(r.Id.ID, -10000);
  EXPECT_EQ(r.Id.IDI, 1); // two digits per state with |NVIB| 12
  ASSERT_TRUE(r.ReadParameterLine(ok));
  // 100203 with two digits per state: the last pair 03 is the first state, the pair 02 before it
  // the second, and the remaining 10 is IDI, whose last digit is 0 and next digit 1.
  EXPECT_EQ(r.Id.VibFirst, 3);
  EXPECT_EQ(r.Id.VibSecond, 2);
  EXPECT_EQ(r.Id.IDI, 10);
  EXPECT_EQ(r.Id.Digit0, 0);
  EXPECT_EQ(r.Id.Digit1, 1);
  ASSERT_TRUE(r.ReadParameterLine(ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Count("Format problem on line 7:"), 1);
}

TEST(CALPGMReader, IdentifierDigits) {
  struct TCase {
    int64_t id;
    int32_t nVib;
    int32_t v1, v2;
    int64_t idi;
    int32_t d0, d1, typ, d4, s1, s2, d7;
  };
  // The sign is dropped, then the state digits come off the right end, one per state here except
  // for NVIB 12. What remains is IDI, read from the right: 1102100 leaves 11021, with Digit0 1,
  // Digit1 2, the pair 10 as TYP and Digit4 1. In the 15-digit case 9876543210123 gives 3, 2, TYP
  // 01, then 1, 2, 3 and 4.
  const TCase cases[] = {
      {1100, 1, 0, 0, 11, 1, 1, 0, 0, 0, 0, 0},
      {-10000, 1, 0, 0, 100, 0, 0, 1, 0, 0, 0, 0},
      {10000, 1, 0, 0, 100, 0, 0, 1, 0, 0, 0, 0},
      {100203, 12, 3, 2, 10, 0, 1, 0, 0, 0, 0, 0},
      {1102100, 1, 0, 0, 11021, 1, 2, 10, 1, 0, 0, 0},
      // 15 digits: nothing beyond 32 bits is lost
      {987654321012345, 1, 5, 4, 9876543210123, 3, 2, 1, 1, 2, 3, 4},
  };
  for (const TCase& c : cases) {
    const TCalIdentifier i = TCalIdentifier::Cut(c.id, c.nVib);
    EXPECT_EQ(i.VibFirst, c.v1) << c.id;
    EXPECT_EQ(i.VibSecond, c.v2) << c.id;
    EXPECT_EQ(i.IDI, c.idi) << c.id;
    EXPECT_EQ(i.Digit0, c.d0) << c.id;
    EXPECT_EQ(i.Digit1, c.d1) << c.id;
    EXPECT_EQ(i.TYP, c.typ) << c.id;
    EXPECT_EQ(i.Digit4, c.d4) << c.id;
    EXPECT_EQ(i.Spin1, c.s1) << c.id;
    EXPECT_EQ(i.Spin2, c.s2) << c.id;
    EXPECT_EQ(i.Digit7, c.d7) << c.id;
  }
}

// ---------------------------------------------------------------------------
// Model building

TEST(CALPGMImport, SpeciesNames) {
  // A comma ends the name, as does the run of spaces after ABCD. An exclamation mark ends it after
  // AB but stays part of the name in A!B, where one character stands before it. An empty title
  // gives S.
  const std::pair<std::string, std::string> cases[] = {
      {"ABC,x", "ABC"}, {"AB!x", "AB"}, {"A!B", "A!B"}, {"ABCD     more", "ABCD"}, {"", "S"}};
  for (const auto& [title, name] : cases)
    EXPECT_EQ(ImportCALPGM::SpeciesName(title), name) << title;
}

TEST(CALPGMImport, AsymmetricRotorLevels) {
  LogCapture log;
  const double A = 9000, B = 4000, C = 3000;
  TImport im("Rotor, test\n3\n1 1 0 9 0 1 1 1 0\n10000 9000 0\n20000 4000 0\n30000 3000 0\n");
  ASSERT_TRUE(im.mix);
  EXPECT_EQ(im.Species()->GetName(), "Rotor");
  auto* mol = dynamic_cast<TAsymmetricMolecule*>(im.Molecule(0));
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(mol->GetName(), "1");
  EXPECT_EQ(mol->GetPointGroup(), TAbelianPointGroup::C1);
  TManifold* man = im.Manifold(mol, 0);
  EXPECT_EQ(man->GetName(), "X");
  EXPECT_TRUE(man->GetFlag(TManifold::sInitial));
  // Doubled J 2 is J = 1, which has 2J + 1 = 3 levels. With A > B > C the sorted order is B + C =
  // 7000, A + C = 12000, A + B = 13000.
  const std::vector<double> e = Levels(man, 2);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_NEAR(e[0], B + C, 1e-6);
  EXPECT_NEAR(e[1], A + C, 1e-6);
  EXPECT_NEAR(e[2], A + B, 1e-6);
  EXPECT_EQ(log.Count("MapState    0 "), 1);
  // Nothing in this file is doubtful, so the closing message about problems must not appear.
  EXPECT_FALSE(im.InformedProblems());
}

TEST(CALPGMImport, SymmetricTopLevels) {
  LogCapture log;
  // 100 adds to B and C, 1000 to C only: E = v100 J(J+1) + v1000 K^2
  const double v100 = 2500, v1000 = 1200;
  TImport im("Top\n2\n-1 1 0 9 0 1 1 1 0\n100 2500 0\n1000 1200 0\n");
  ASSERT_TRUE(im.mix);
  auto* mol = dynamic_cast<TSymmetricMolecule*>(im.Molecule(0));
  ASSERT_NE(mol, nullptr);
  TState* st = im.First();
  EXPECT_DOUBLE_EQ(st->GetParameter(TSymmetricTop::pB), v100);
  // The parameter holds the whole constant, not the difference in the file: 2500 + 1200 = 3700.
  EXPECT_DOUBLE_EQ(st->GetParameter(TSymmetricTop::pC), v100 + v1000);
  // For J = 1 the distinct energies are 5000 (K = 0) and 6200 (K = 1 and -1); for J = 2 they are
  // 15000, 16200 and 19800.
  for (int32_t J = 1; J <= 2; ++J) {
    std::vector<double> expect;
    for (int32_t K = -J; K <= J; ++K)
      expect.push_back(v100 * J * (J + 1) + v1000 * K * K);
    std::sort(expect.begin(), expect.end());
    std::vector<double> e = Levels(im.Manifold(mol, 0), 2 * J);
    // the engine may join +K and -K into one level of a degenerate species
    std::vector<double> distinct = expect;
    // Exact comparison is enough here, because +K and -K give the same K * K and so the same
    // number; the computed levels below need a tolerance. Both lists are sorted already, which
    // std::unique relies on to find equal neighbours.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    e.erase(
        std::unique(e.begin(), e.end(), [](double a, double b) { return std::fabs(a - b) < 1e-6; }),
        e.end());
    // Stops the test when the sizes differ, so the loop below cannot index past the end of
    // distinct.
    ASSERT_EQ(e.size(), distinct.size()) << J;
    for (size_t i = 0; i < e.size(); ++i)
      EXPECT_NEAR(e[i], distinct[i], 1e-6) << J;
  }
  // every symmetric-top import asks for the symmetries to be checked
  EXPECT_TRUE(im.InformedProblems());
}

TEST(CALPGMImport, AccumulationAndDeviations) {
  LogCapture log;
  TImport im("t\n9\n1 1 0 9\n"
             "20000 0 0.3\n20000 1000 0.4\n"   // deviations add in quadrature
             "30000 700 0.1\n30000 50 0.2\n"); // a second contribution keeps its value only
  ASSERT_TRUE(im.mix);
  TState* st = im.First();
  EXPECT_DOUBLE_EQ(st->GetParameter(TAsymmetricTop::pB), 1000);
  // sqrt(0.3^2 + 0.4^2) = 0.5. The first line for B has the value 0, whereas C already holds 700
  // when its second line comes: there the value grows to 750, the deviation stays 0.1 and one
  // message is logged, which counts as a problem.
  EXPECT_NEAR(st->GetStdDev(TAsymmetricTop::pB), 0.5, 1e-12);
  EXPECT_TRUE(st->GetFloating(TAsymmetricTop::pB));
  EXPECT_DOUBLE_EQ(st->GetParameter(TAsymmetricTop::pC), 750);
  EXPECT_NEAR(st->GetStdDev(TAsymmetricTop::pC), 0.1, 1e-12);
  EXPECT_EQ(log.Count("Standard Deviation ignored as it provides multiple contribution to "), 1);
  EXPECT_TRUE(im.InformedProblems());
}

TEST(CALPGMImport, MoleculesBySpinAndWeights) {
  LogCapture log;
  // The two states have the same pair of weights in opposite order, 1 3 and 3 1. They still share
  // one molecule: its weights follow the first line, and the exchange shows up as the symmetry of
  // the second state.
  TImport im("t\n1\n1 2 0 9 0 2 1 3 -1 / ground\n1 1 0 9 0 2 3 1 0 / excited\n"
             "20099 1 0\n");
  ASSERT_TRUE(im.mix);
  auto* mol = dynamic_cast<TAsymmetricMolecule*>(im.Molecule(0));
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(im.Molecule(1), nullptr);
  EXPECT_EQ(mol->GetPointGroup(), TAbelianPointGroup::C2v);
  EXPECT_EQ(mol->GetAxis(TAsymmetricMolecule::sC2zAxis), TabcAxis::b);
  EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::seeWt), 1);
  EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::seoWt), 3);
  EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::soeWt), 3);
  EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::sooWt), 1);
  // without interactions every state has a manifold of its own
  TManifold* m0 = im.Manifold(mol, 0);
  TManifold* m1 = im.Manifold(mol, 1);
  ASSERT_TRUE(m0 && m1);
  EXPECT_EQ(m0->GetName(), "X0");
  EXPECT_EQ(m1->GetName(), "X1");
  TState* s0 = im.State(m0, 0);
  TState* s1 = im.State(m1, 0);
  EXPECT_EQ(s0->GetName(), "ground");
  EXPECT_EQ(s1->GetName(), "excited");
  EXPECT_EQ(s0->GetSetting(TAsymmetricTop::sSymmetry), 0);
  EXPECT_EQ(s1->GetSetting(TAsymmetricTop::sSymmetry), 3); // swapped weights: B2 about b
  // "all states": 99 applies the line to both
  EXPECT_DOUBLE_EQ(s0->GetParameter(TAsymmetricTop::pB), 1);
  EXPECT_DOUBLE_EQ(s1->GetParameter(TAsymmetricTop::pB), 1);
  EXPECT_EQ(log.Count("MapState    1 "), 1);
}

TEST(CALPGMImport, ThreeStatesThreeManifolds) {
  LogCapture log;
  // The last two digits name the state on both sides: 10000 is for state 0, 10011 for state 1 and
  // 10022 for state 2. The values 1, 2, 3 let the loop check that constant A of state i is i + 1.
  TImport im("t\n3\n1 3 0 9\n10000 1 0\n10011 2 0\n10022 3 0\n");
  ASSERT_TRUE(im.mix);
  TMolecule* mol = im.Molecule(0);
  for (int32_t i = 0; i < 3; ++i) {
    TManifold* m = im.Manifold(mol, i);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetName(), "X" + std::to_string(i));
    EXPECT_DOUBLE_EQ(im.State(m, 0)->GetParameter(TAsymmetricTop::pA), i + 1);
  }
  EXPECT_EQ(im.Manifold(mol, 3), nullptr);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(log.Count(Format("MapState%5d ", i)), 1) << i << log.Text();
}

TEST(CALPGMImport, NucleiFromSpind) {
  LogCapture log;
  {
    TImport im("t\n1\n2 1 0 9\n10000 1 0\n");
    TMolecule* mol = im.Molecule(0);
    ASSERT_EQ(mol->NNuclei(), 1);
    auto* n = dynamic_cast<TNucleusWithSpin*>(im.First()->Nucleus(0));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetName(), "Nucleus1");
    // SPIND gives the degeneracy 2I + 1 and Spin() twice the spin, one less: 2 gives 1, a spin of
    // one half.
    EXPECT_EQ(n->Spin(), 1);
  }
  {
    TImport im("t\n1\n1120 1 0 9\n10000 1 0\n");
    TMolecule* mol = im.Molecule(0);
    ASSERT_EQ(mol->NNuclei(), 2);
    // The final 0 of 1120 marks degeneracies of two digits each. The 112 before it gives 12 for
    // the first nucleus and 1 for the second, hence doubled spins of 11 and 0.
    EXPECT_EQ(dynamic_cast<TNucleusWithSpin*>(im.First()->Nucleus(0))->Spin(), 11);
    EXPECT_EQ(dynamic_cast<TNucleusWithSpin*>(im.First()->Nucleus(1))->Spin(), 0);
  }
}

TEST(CALPGMImport, ElectronSpinQuestion) {
  LogCapture log;
  // SPIND 23 lists two spins from the right: degeneracy 3 first, then 2. The answer "1" makes the
  // first the electron, which leaves one nucleus.
  TText t("t\n1\n23 1 0 9\n10000 1 0\n");
  TScriptedPrompts prompts;
  prompts.Texts = {"x", "7", "1"}; // text and a number past the spins are asked again
  Prompts::TScopedPrompts scope(prompts);
  auto mix = ImportCALPGM::ImportCALPGMFile(t.ts, true, false);
  ASSERT_TRUE(mix);
  TState* st = nullptr;
  for (TMNode* n : mix->AllNodesWithClass(&TAsymmetricTop::StaticClassInfo()))
    st = static_cast<TState*>(n);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->S(), 2); // digit 3: the electron has spin 1
  EXPECT_EQ(TMoleculeReader::MoleculeOf(st)->NNuclei(), 1);
  // All three answers are used up: the two unusable ones were each followed by a new question, and
  // the third was accepted.
  EXPECT_EQ(prompts.Texts.size(), 0u);
  EXPECT_EQ(log.Count("#  Assuming electron is spin number 1"), 1);
}

// ---------------------------------------------------------------------------
// Identifier readers

TEST(CALPGMImport, AsymmetricIdentifiers) {
  LogCapture log;
  {
    // a first S-reduction identifier flips the stored deltaJ
    TImport im("t\n9\n1 1 0 9\n40100 2.5 0\n50000 1 0\n40100 0.5 0\n");
    TState* st = im.First();
    EXPECT_TRUE(static_cast<TAsymmetricTop*>(st)->Molecule()->SReduction());
    // The 2.5 was stored before 50000 settled the reduction and the 0.5 came after it. They add up
    // to 3.0 only if the stored value changes its sign convention along with the reduction.
    EXPECT_DOUBLE_EQ(st->GetParameter(TAsymmetricTop::pdeltaJ), 2.5 + 0.5);
  }
  {
    TImport im("t\n9\ns 1 1 0 9\n41000 1 0\n");
    // Here the option letter s has fixed the reduction before any parameter, so 41000, which
    // belongs to the other one, is reported rather than switching it.
    EXPECT_GE(log.Count("Mixed reductions - Problem with parameter on line"), 1);
    EXPECT_TRUE(im.InformedProblems());
  }
  {
    // BBar in Ir adds to BBar and A
    TImport im("t\n9\n1 1 0 9\n100 7 0\n");
    TState* st = im.First();
    EXPECT_DOUBLE_EQ(st->GetParameter(TAsymmetricTop::pBBar), 7);
    EXPECT_DOUBLE_EQ(st->GetParameter(TAsymmetricTop::pA), 7);
  }
  {
    // chi_bb with b along x: CHIxxmyy and -1/3 of it in CHIzz (IAX 2 puts z on b, so use IAX 1)
    TImport im("t\n1\n3 1 0 9 0 1\n110020000 3 0\n", false);
    auto* n = dynamic_cast<TAsymmetricTopNucleus*>(im.First()->Nucleus(0));
    ASSERT_NE(n, nullptr);
    auto* mol = static_cast<TAsymmetricTop*>(im.First())->Molecule();
    // NVIB > 0: representation Ir, where b is x
    ASSERT_EQ(mol->XYZAxis(TabcAxis::b), OAsymT::TxyzAxis::xAxis);
    // The line carries 1.5 times chi along its axis, so 3 means chi_bb = 2. The tensor has no
    // trace, which leaves -1 for each of the other two: xx - yy = 2 + 1 = 3 and zz = -1.
    EXPECT_DOUBLE_EQ(n->GetParameter(TAsymmetricTopNucleus::pCHIxxmyy), 3);
    EXPECT_DOUBLE_EQ(n->GetParameter(TAsymmetricTopNucleus::pCHIzz), -1);
    EXPECT_FALSE(im.InformedProblems());
  }
  {
    // with an error: the deviation stays with CHIxxmyy, the line's row, and
    // is left out of the share in CHIzz
    TImport im("t\n9\n3 1 0 9 0 1\n110020000 3 0.1\n", false);
    auto* n = dynamic_cast<TAsymmetricTopNucleus*>(im.First()->Nucleus(0));
    ASSERT_NE(n, nullptr);
    EXPECT_DOUBLE_EQ(n->GetParameter(TAsymmetricTopNucleus::pCHIxxmyy), 3);
    EXPECT_DOUBLE_EQ(n->GetParameter(TAsymmetricTopNucleus::pCHIzz), -1);
    EXPECT_NEAR(n->GetStdDev(TAsymmetricTopNucleus::pCHIxxmyy), 0.1, 1e-15);
    EXPECT_EQ(n->GetStdDev(TAsymmetricTopNucleus::pCHIzz), 0);
    EXPECT_EQ(log.Count("Standard Deviation ignored as it contributes to "), 1) << log.Text();
    EXPECT_TRUE(im.InformedProblems());
  }
  {
    // an unknown identifier is a problem and stops the correlation matrix
    TImport im("t\n9\n1 1 0 9\n10000 1 0\n990000 1 0.1\n");
    EXPECT_EQ(log.Count("Problem with parameter on line 5: 990000"), 1);
    EXPECT_TRUE(im.InformedProblems());
  }
}

TEST(CALPGMImport, SpinRotationPair) {
  LogCapture log;
  // electron as spin 1 of SPIND 2 (doublet): 102100 is a pair of terms
  TText t("t\n9\n2 1 0 9\n10000 1 0\n100210000 4 0\n");
  TScriptedPrompts prompts;
  prompts.Texts = {"1"};
  Prompts::TScopedPrompts scope(prompts);
  auto mix = ImportCALPGM::ImportCALPGMFile(t.ts, true, false);
  std::vector<TAsymmetricTopPerturbation*> p;
  for (TMNode* n : mix->AllNodesWithClass(&TAsymmetricTopPerturbation::StaticClassInfo()))
    p.push_back(static_cast<TAsymmetricTopPerturbation*>(n));
  ASSERT_EQ(p.size(), 2u);
  // The value 4 is shared between two terms of 2. The first has b on the rotation and c on the
  // spin, the second the reverse; the second carries sScalePrev, which refers to the term before
  // it, so their order matters.
  EXPECT_DOUBLE_EQ(p[0]->GetParameter(TPerturbation::pValue), 2);
  EXPECT_EQ(p[0]->GetSetting(TAsymmetricTopPerturbation::sbPower), 1);
  EXPECT_EQ(p[0]->GetSetting(TAsymmetricTopPerturbation::sScPower), 1);
  EXPECT_EQ(p[1]->GetSetting(TAsymmetricTopPerturbation::scPower), 1);
  EXPECT_EQ(p[1]->GetSetting(TAsymmetricTopPerturbation::sSbPower), 1);
  EXPECT_EQ(p[1]->GetSetting(TPerturbation::sScalePrev), -1);
}

TEST(CALPGMImport, SymmetricIdentifiers) {
  LogCapture log;
  {
    // zeta needs C, even when C comes after it
    TImport im("t\n9\n-1 1 0 9\n200000 3 0\n1000 5000 0\n");
    TState* st = im.First();
    EXPECT_DOUBLE_EQ(st->GetParameter(TSymmetricTop::pzeta), -3.0 / 10000);
    EXPECT_EQ(log.Count("Zeta and eta values may need checking"), 1);
  }
  {
    TImport im("t\n9\n-1 1 0 9\n200000 3 0\n");
    // Without C there is nothing to divide by: zeta keeps 0 and the lost value is reported as a
    // problem.
    EXPECT_DOUBLE_EQ(im.First()->GetParameter(TSymmetricTop::pzeta), 0);
    EXPECT_TRUE(im.InformedProblems());
  }
  {
    // two components of a degenerate state share one node, in either order
    for (const auto& [w0, w1, merged] : {std::tuple{201, 401, 1}, std::tuple{401, 201, 0}}) {
      TImport im(
          Format("t\n1\n-1 2 0 9 0 6 1 1 -1 %d / a\n-1 1 0 9 0 6 1 1 0 %d / b\n199 1 0\n", w0, w1));
      ASSERT_TRUE(im.mix);
      int32_t states = 0;
      for (TMNode* n : im.mix->AllNodesWithClass(&TSymmetricTop::StaticClassInfo())) {
        ++states;
        EXPECT_EQ(n->GetSetting(TSymmetricTop::sSymmetry), 2);
        // The shared node is named after the option line that ends in 201, whichever comes first:
        // a in the first round, b in the second.
        EXPECT_EQ(n->GetName(), merged ? "a" : "b");
      }
      // Also makes sure that the loop above ran, as its checks would pass unnoticed with no node
      // at all.
      EXPECT_EQ(states, 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Correlations of a variance file

TEST(CALPGMImport, VarianceCorrelations) {
  LogCapture log;
  // three counted lines, one of them applied to both states
  const double M[3][3] = {{0.5, 0, 0}, {-0.25, 0.75, 0}, {0.125, -0.5, 1.5}};
  TImport im("t\n3\n1 2 0 9 0 1 1 1 0\n10099 9000 1\n20000 4000 1\n211 3e-3 1\n"
             " 0.5\n-0.25 0.75\n 0.125 -0.5 1.5\n");
  ASSERT_TRUE(im.mix);
  TCorrelations* c = im.mix->Correlations();
  ASSERT_EQ(c->Parameters.size(), 3u);
  ASSERT_EQ(c->Matrix.size(), 3u);
  // the line applied to both states is one row, held by the first state
  EXPECT_EQ(c->Parameters[0].Node, im.First());
  EXPECT_EQ(c->Parameters[0].Index, TAsymmetricTop::pA);
  // The third line, 211, is stored with its sign reversed, so its correlations with the other two
  // change sign while the one between the first two does not.
  const double sign[3] = {1, 1, -1};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) {
      // The expected element is that of the transposed matrix times the matrix. For i = 1, j = 0
      // it is 0.75 * -0.25 + -0.5 * 0.125 = -0.25. For i = 2, j = 0 it is 1.5 * 0.125 = 0.1875,
      // which the sign turns into -0.1875.
      double mtm = 0;
      for (int k = 0; k < 3; ++k)
        mtm += M[k][i] * M[k][j];
      EXPECT_NEAR(c->Matrix[size_t(i)][size_t(j)], mtm * sign[i] * sign[j], 1e-12) << i << j;
    }
}

TEST(CALPGMImport, InteractionLinesAreRows) {
  LogCapture log;
  const double M[2][2] = {{0.5, 0}, {0.25, 2}};
  TImport im("t\n2\n1 2 0 9 0 1 1 1 0\n10 5 1\n10099 9000 1\n 0.5\n 0.25 2\n");
  ASSERT_TRUE(im.mix);
  TCorrelations* c = im.mix->Correlations();
  ASSERT_EQ(c->Parameters.size(), 2u);
  // Identifier 10 has different state digits, 0 and 1, so it joins two states. Its value sits in a
  // perturbation node, which takes row 0 just as a state's constant would.
  EXPECT_NE(dynamic_cast<TPerturbation*>(c->Parameters[0].Node), nullptr);
  // 0 * 0.5 + 2 * 0.25 = 0.5.
  EXPECT_NEAR(c->Matrix[1][0], M[0][1] * M[0][0] + M[1][1] * M[1][0], 1e-12);
}

TEST(CALPGMImport, LongParameterListKeepsItsMatrix) {
  // past the hundredth line, where the progress is reported: n uncorrelated
  // constants of deviation 0.1 summed into B give a deviation of 0.1 sqrt(n)
  LogCapture log;
  const int n = 150;
  std::string text = "t\n" + std::to_string(n) + "\n1 1 0 9\n";
  for (int i = 0; i < n; ++i)
    text += "20000 1 0.1\n";
  // Writes the lower triangle of a unit matrix, row r having r numbers, which makes the 150
  // constants uncorrelated. The variances then simply add: 150 * 0.01 = 1.5, a deviation of about
  // 1.22.
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= r; ++c)
      text += c == r ? " 1" : " 0";
    text += "\n";
  }
  TImport im(text);
  ASSERT_TRUE(im.mix);
  EXPECT_DOUBLE_EQ(im.First()->GetParameter(TAsymmetricTop::pB), n);
  EXPECT_NEAR(im.First()->GetStdDev(TAsymmetricTop::pB), 0.1 * std::sqrt(double(n)), 1e-12);
  // one parameter, one row
  EXPECT_EQ(im.mix->Correlations()->Matrix.size(), 1u);
}

TEST(CALPGMImport, UnknownIdentifierReadsNoMatrix) {
  LogCapture log;
  TImport im("t\n2\n1 1 0 9\n10000 9000 1\n990000 1 1\n 0.5\n 0.25 2\n");
  ASSERT_TRUE(im.mix);
  // The text ends with a complete triangle for two lines, but 990000 has no parameter to take a
  // row, so the matrix is left empty instead of being attached to the wrong rows.
  EXPECT_TRUE(im.mix->Correlations()->Matrix.empty());
}

// ---------------------------------------------------------------------------
// Errors and damaged input

TEST(CALPGMImport, BadOptionLineRaises) {
  LogCapture log;
  TText t("t\n1\n12x 1 0 9\n10000 1 0\n");
  // A bad option line ends the import with an exception that tells the place, unlike a bad
  // parameter line, which is logged and passed over. FAIL returns from the test and does not
  // throw, so the catch below cannot swallow it.
  try {
    ImportCALPGM::ImportCALPGMFile(t.ts, false, false);
    FAIL() << "no error";
  } catch (const EReportException& e) {
    EXPECT_NE(std::string(e.what()).find("line 3 column"), std::string::npos) << e.what();
  }
}

TEST(CALPGMImport, FormatProblemGoesOn) {
  LogCapture log;
  TImport im("t\n9\n1 1 0 9\nabc 1.0 0.1\n20000 4 0\n");
  ASSERT_TRUE(im.mix);
  EXPECT_EQ(log.Count("Format problem on line 4:"), 1);
  // The line after the unreadable one is still read and reaches B.
  EXPECT_DOUBLE_EQ(im.First()->GetParameter(TAsymmetricTop::pB), 4);
  EXPECT_TRUE(im.InformedProblems());
}

TEST(CALPGMImport, RegisteredImporter) {
  LogCapture log;
  TText t("t\n1\n1 1 0 9\n10000 1 0\n");
  FileTypes::TImportOptions closed;
  closed.Closed = true;
  // Finds the importer by its registered name, the way a caller that knows just the format would;
  // this Format is not the text function used elsewhere in these tests.
  auto mix = FileTypes::Format("SPCAT/SPFIT").Run(t.ts, closed);
  ASSERT_TRUE(mix);
  EXPECT_EQ(mix->GetName(), "Mixture");
}

// Every damaged variant gives a mixture or one of the system's exceptions.
void Survives(const std::string& text) {
  TText t(text);
  // The outcome of the import is not looked at. An exception of a type other than Exception leaves
  // this function and fails the test.
  try {
    TScriptedPrompts prompts; // every question cancelled
    Prompts::TScopedPrompts scope(prompts);
    // The last argument is true here, while the other direct calls pass false.
    auto mix = ImportCALPGM::ImportCALPGMFile(t.ts, false, true);
  } catch (const Exception&) {
  }
}

TEST(CALPGMImport, DamagedFiles) {
  LogCapture log;
  // Three kinds of input, so that the damage reaches different code: an asymmetric rotor, a
  // variance file with its matrix, and a symmetric top with two components sharing a node.
  const std::string fixtures[] = {
      "Rotor\n3\n1 1 0 9 0 1 1 1 0\n10000 9000 0\n20000 4000 0.1\n30000 3000 0\n",
      "t\n3\n1 2 0 9 0 1 1 1 0\n10099 9000 1\n20000 4000 1\n211 3e-3 1\n"
      " 0.5\n-0.25 0.75\n 0.125 -0.5 1.5\n",
      "t\n9\n-1 2 0 9 0 6 1 1 -1 201 / a\n-1 1 0 9 0 6 1 1 0 401 / b\n199 1 0\n200000 3 0\n",
  };
  // A fixed seed, and a generator whose sequence the C++ standard defines, give the same damaged
  // texts in each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (const std::string& f : fixtures) {
    // First the text cut after each line end, so that whole sections are absent but no line is
    // broken.
    for (size_t i = 0; i < f.size(); ++i)
      if (f[i] == '\n') Survives(f.substr(0, i + 1));
    // Then cuts at random places. The length runs from 0 to one less than the full size, so the
    // empty text can occur and the undamaged one cannot.
    for (int k = 0; k < 200; ++k)
      Survives(f.substr(0, rng() % f.size()));
    // Characters that mean something in the layout: digits, sign, point, separators, slash and
    // line end. Changes can therefore join or split lines and alter counts, not just spoil
    // numbers.
    const char alphabet[] = "0123456789-. /,\n9a!";
    for (int k = 0; k < 2000; ++k) {
      std::string g = f;
      const int changes = 1 + int(rng() % 3);
      // One to three characters are overwritten, the length staying the same; the same place may
      // be hit twice. Taking 1 from sizeof leaves out the terminating null of the alphabet.
      for (int c = 0; c < changes; ++c)
        g[rng() % g.size()] = alphabet[rng() % (sizeof alphabet - 1)];
      Survives(g);
    }
  }
}

} // namespace
