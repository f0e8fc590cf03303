// SPFIT/SPCAT parameter files written here in the documented layout, for the
// cases the other import tests leave open: long identifiers and weight
// digits through the reader, "all states" with two digits per state, the
// reduction switch across molecules and its correlation signs, the axis
// option of a later molecule, alpha of a doublet, zeta of several states,
// the 3Sigma levels against the case (a) matrix, a damaged option line
// through the document, the command-line program's questions and closing
// message, refused and noted input (spin digit 0, empty file, control
// characters, NITR) and a constant given twice in a variance file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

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
  TMemoryStream ms;
  TTextStream ts;
};

struct TImport {
  explicit TImport(const std::string& text, bool open = false,
                   std::vector<std::string> answers = {})
      : t(text) {
    prompts.Texts.assign(answers.begin(), answers.end());
    Prompts::TScopedPrompts scope(prompts);
    mix = ImportCALPGM::ImportCALPGMFile(t.ts, open, false);
  }
  template <class T> std::vector<T*> All() const {
    std::vector<T*> r;
    for (TMNode* n : mix->AllNodesWithClass(&T::StaticClassInfo()))
      r.push_back(static_cast<T*>(n));
    return r;
  }
  // One closing message, which may go on to say what was lost.
  bool InformedProblems() const {
    return std::count_if(prompts.Asked.begin(), prompts.Asked.end(), [](const std::string& a) {
             return a.starts_with("Inform: Problems with import - see log window");
           }) == 1;
  }
  TText t;
  TScriptedPrompts prompts;
  std::unique_ptr<TMixture> mix;
};

// ---------------------------------------------------------------------------
// The reader: identifiers and weight digits past 32 bits

TEST(CALPGMEdges, LongIdentifiersAndWeightDigits) {
  LogCapture log;
  // 15 digits on a parameter line: every digit kept, and cut as the
  // documented fields (two vibrational digits with NVIB below 10).
  {
    TText t("t\n1\n1 1 0 9\n987654321012345 1 0\n");
    TCALPGMReader r(t.ts, false);
    bool ok;
    ASSERT_TRUE(r.ReadParameterLine(ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.Id.ID, 987654321012345LL);
    EXPECT_EQ(r.Id.IDI, 9876543210123LL);
    EXPECT_EQ(r.Id.VibFirst, 5);
    EXPECT_EQ(r.Id.VibSecond, 4);
    EXPECT_EQ(log.Count("Format problem"), 0);
  }
  // A weight-digit field of 11 digits (state 10's digit is the eleventh):
  // only states 0 and 10 have their weights exchanged.
  {
    TText t("t\n1\n1 11 0 9 0 1 1 3 10000000001\n");
    TCALPGMReader r(t.ts, false);
    EXPECT_EQ(r.Options.VibSymmetry, 10000000001LL);
    ASSERT_EQ(r.OptionList.size(), 11u);
    for (size_t i = 0; i < r.OptionList.size(); ++i)
      EXPECT_EQ(r.OptionList[i].FirstWeight, i == 0 || i == 10 ? 3 : 1) << i;
  }
  // Any digit but 0 exchanges, an even one as well.
  {
    TText t("t\n1\n1 3 0 9 0 1 1 3 20\n");
    TCALPGMReader r(t.ts, false);
    ASSERT_EQ(r.OptionList.size(), 3u);
    EXPECT_EQ(r.OptionList[0].FirstWeight, 1);
    EXPECT_EQ(r.OptionList[1].FirstWeight, 3);
    EXPECT_EQ(r.OptionList[2].FirstWeight, 1);
  }
}

// ---------------------------------------------------------------------------
// Model building

// With |NVIB| 12 the state digits are two wide, so 99 99 is "all states";
// the line counts once for the correlations, its entry the first state's.
TEST(CALPGMEdges, AllStatesWithTwoDigitsPerState) {
  LogCapture log;
  std::string text = "t\n2\n1 12 0 9\n2009999 1500 1\n3000000 1000 1\n 0.5\n 0.25 2\n";
  TImport im(text);
  ASSERT_TRUE(im.mix);
  auto states = im.All<TAsymmetricTop>();
  ASSERT_EQ(states.size(), 12u);
  for (TAsymmetricTop* st : states) {
    EXPECT_DOUBLE_EQ(st->GetParameter(TAsymmetricTop::pB), 1500) << st->GetName();
    EXPECT_DOUBLE_EQ(st->GetParameter(TAsymmetricTop::pC), st->GetName() == "0" ? 1000 : 0)
        << st->GetName();
  }
  // twelve states without interactions: twelve manifolds, each mapped
  for (int32_t i = 0; i < 12; ++i)
    EXPECT_EQ(log.Count(Format("MapState%5d ", i)), 1) << i;
  const TCorrelations* c = im.mix->Correlations();
  ASSERT_EQ(c->Parameters.size(), 2u);
  EXPECT_EQ(c->Parameters[0].Node->GetName(), "0");
  EXPECT_EQ(c->Parameters[0].Index, TAsymmetricTop::pB);
  // M = (0.5 0; 0.25 2): (M^T M)10 = 0 * 0.5 + 2 * 0.25
  EXPECT_NEAR(c->Matrix[1][0], 2 * 0.25, 1e-15);
  EXPECT_FALSE(im.InformedProblems()) << log.Text();
}

// The first S-reduction identifier switches every molecule: the deltaJ of
// each state changes sign, and so does the recorded sign of each deltaJ row,
// once. Two molecules (the weights differ), deltaJ rows for both, then the
// deltaK of the S reduction: with M the file's lower triangle, the
// correlations are M^T M with signs +1 for every row.
TEST(CALPGMEdges, ReductionSwitchAcrossMolecules) {
  LogCapture log;
  const double M[3][3] = {{0.5, 0, 0}, {0.25, 0.75, 0}, {-0.125, 0.5, 1.5}};
  TImport im("t\n3\n1 2 0 9 0 1 1 1 -1 / a\n1 1 0 9 0 1 1 3 0 / b\n"
             "40100 2 0.1\n40111 0.5 0.1\n50000 1 0.1\n"
             " 0.5\n 0.25 0.75\n-0.125 0.5 1.5\n");
  ASSERT_TRUE(im.mix);
  auto states = im.All<TAsymmetricTop>();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_NE(TMoleculeReader::MoleculeOf(states[0]), TMoleculeReader::MoleculeOf(states[1]));
  for (TAsymmetricTop* st : states)
    EXPECT_TRUE(st->Molecule()->SReduction()) << st->GetName();
  // A reduction: 401 is -deltaJ; the switch to S negates what is stored
  EXPECT_DOUBLE_EQ(states[0]->GetParameter(TAsymmetricTop::pdeltaJ), 2);
  EXPECT_DOUBLE_EQ(states[1]->GetParameter(TAsymmetricTop::pdeltaJ), 0.5);
  EXPECT_DOUBLE_EQ(states[0]->GetParameter(TAsymmetricTop::pdeltaK), 1);
  const TCorrelations* c = im.mix->Correlations();
  ASSERT_EQ(c->Matrix.size(), 3u);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) {
      double mtm = 0;
      for (int k = 0; k < 3; ++k)
        mtm += M[k][i] * M[k][j];
      EXPECT_NEAR(c->Matrix[size_t(i)][size_t(j)], mtm, 1e-12) << i << j;
    }
  EXPECT_FALSE(im.InformedProblems()) << log.Text();
}

// The axis option of a second molecule is checked, and shown, as its own.
TEST(CALPGMEdges, UnexpectedAxisOfALaterMolecule) {
  LogCapture log;
  TImport im("t\n1\n1 2 0 9 0 1 1 1 -1\n1 1 0 9 0 7 1 3 0\n10099 1 0\n");
  ASSERT_TRUE(im.mix);
  EXPECT_EQ(log.Count("Unexpected value for IAX:7"), 1) << log.Text();
  EXPECT_EQ(log.Count("Unexpected value for IAX:1"), 0);
  EXPECT_TRUE(im.InformedProblems());
}

// alpha, the electron spin-spin term of an asymmetric top, has the scale
// 2 / (3 s (2s - 2)) with s = 2S: 1/6 for a triplet, none for a doublet,
// which is a problem and stores nothing. (A term of this size is an
// electron's: a nuclear quadrupole with the same digits is far smaller.)
TEST(CALPGMEdges, AlphaNeedsATriplet) {
  LogCapture log;
  {
    TImport im("t\n1\n3 1 0 9\n110010000 60000 0\n", true, {"1"});
    ASSERT_TRUE(im.mix);
    auto states = im.All<TAsymmetricTop>();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_DOUBLE_EQ(states[0]->GetParameter(TAsymmetricTop::palpha), 10000);
    EXPECT_FALSE(im.InformedProblems()) << log.Text();
  }
  {
    TImport im("t\n1\n2 1 0 9\n110010000 60000 0\n", true, {"1"});
    ASSERT_TRUE(im.mix);
    auto states = im.All<TAsymmetricTop>();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_DOUBLE_EQ(states[0]->GetParameter(TAsymmetricTop::palpha), 0);
    EXPECT_EQ(log.Count("Problem with parameter on line 4: 110010000"), 1) << log.Text();
    EXPECT_TRUE(im.InformedProblems());
  }
}

// A zeta line for two states, C given after it: each state's zeta is
// -value / (2C), and the warning is logged once for the file.
TEST(CALPGMEdges, ZetaOfSeveralStates) {
  LogCapture log;
  TImport im("t\n9\n-1 2 0 9 0 1 1 1 0\n200099 3 0\n1000 5000 0\n1011 2500 0\n");
  ASSERT_TRUE(im.mix);
  auto states = im.All<TSymmetricTop>();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_DOUBLE_EQ(states[0]->GetParameter(TSymmetricTop::pzeta), -3.0 / 10000);
  EXPECT_DOUBLE_EQ(states[1]->GetParameter(TSymmetricTop::pzeta), -3.0 / 5000);
  EXPECT_EQ(log.Count("Zeta and eta values may need checking"), 1);
}

// ---------------------------------------------------------------------------
// 3Sigma: lambda = v/4 agrees with the textbook Hamiltonian
// B N^2 + (2/3) lambda (3 Sz^2 - S^2) + gamma N.S. In the case (a) basis
// |Omega = Sigma> (Lambda = 0), with x = J(J+1), N = J - S gives
//   <+-1|H|+-1> = B x + 2 lambda/3 - gamma,
//   <0|H|0>     = B (x + 2) - 4 lambda/3 - 2 gamma,
//   <0|H|+-1>   = (gamma/2 - B) sqrt(2x);
// the +/- combination leaves F2 = B x + 2 lambda/3 - gamma alone and a 2x2
// block for F1 and F3.
TEST(CALPGMEdges, TripletSigmaAgainstTheCaseAMatrix) {
  LogCapture log;
  const double B = 40000, v = 238000, gamma = -250, lambda = v / 4;
  TImport im("O2\n3\n3 1 0 0\n100 40000 0\n110010000 238000 0\n10000000 -250 0\n", true, {"1"});
  ASSERT_TRUE(im.mix);
  auto states = im.All<TLinear>();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_DOUBLE_EQ(states[0]->GetParameter(TLinear::pLambdaSS), lambda);
  EXPECT_DOUBLE_EQ(states[0]->GetParameter(TLinear::pgamma), gamma);
  auto* man = static_cast<TManifold*>(states[0]->Owner());
  (void)man->Root()->FixupProperties();
  man->ClearCache(true);
  for (int32_t J = 1; J <= 6; ++J) {
    const double x = J * (J + 1.0);
    const double a = B * x + 2 * lambda / 3 - gamma;
    const double d = B * (x + 2) - 4 * lambda / 3 - 2 * gamma;
    const double o = (gamma - 2 * B) * std::sqrt(x);
    const double mean = (a + d) / 2, half = std::sqrt((a - d) * (a - d) / 4 + o * o);
    std::vector<double> want{a, mean - half, mean + half};
    std::sort(want.begin(), want.end());
    std::vector<double> got;
    for (int32_t s = 0; s <= 1; ++s) {
      TEigenvalues* e = man->Eigenvalues(2 * J, s, Hrot, StaticField::ZeroField, true,
                                         TPrintLevel::plNone, nullptr, true, 0, true);
      for (int32_t i = 1; i <= e->NBasis; ++i)
        got.push_back(e->GetEnergy(i));
    }
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), 3u) << J;
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], want[k], 1e-6) << "J " << J << " level " << k;
  }
}

// ---------------------------------------------------------------------------
// Errors through the document and the command line

// A damaged option line stops the import with the conversion error naming
// the file, line and column; the open project is kept as it was.
TEST(CALPGMEdges, DamagedOptionLineLeavesTheProject) {
  LogCapture log;
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
  const std::string good = dir.Write("good.par", "Good\n1\n1 1 0 9\n10000 1 0\n");
  const std::string bad = dir.Write("bad.par", "Bad\n1\n12x 1 0 9\n10000 1 0\n");
  const TMixtureReader calpgm = &FileTypes::Format("SPCAT/SPFIT");
  doc.ImportFile(calpgm, good, false);
  TMixture* before = doc.Mixture();
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(before->GetSpecies(0)->GetName(), "Good");
  try {
    doc.ImportFile(calpgm, bad, false);
    FAIL() << "no error";
  } catch (const Exception& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(bad), std::string::npos) << what;
    EXPECT_NE(what.find("line 3"), std::string::npos) << what;
    EXPECT_NE(what.find("column"), std::string::npos) << what;
  }
  EXPECT_EQ(doc.Mixture(), before);
  EXPECT_EQ(doc.Mixture()->GetSpecies(0)->GetName(), "Good");
  EXPECT_EQ(doc.Mixture()->GetSpecies(0)->Count(), before->GetSpecies(0)->Count());
}

// The two import switches of the command line set the importer's choices.
TEST(CALPGMEdges, CommandLineSwitches) {
  CommandLine::RunOptions o;
  CommandLine::ScanWords({"--AllCALPGMpert", "--closed", "a"}, o);
  EXPECT_TRUE(o.Import.AllPerturbations);
  EXPECT_TRUE(o.Import.Closed);
  EXPECT_EQ(o.Params, std::vector<std::string>{"a"});
}

// The program without a display: the electron question takes its default
// "1", question and answer in the log; "--closed" asks nothing; a counted
// problem ends with one closing message on standard error, and the run ends.
TEST(CALPGMEdges, CommandLineProgramQuestionsAndClosingMessage) {
  TTempFolder dir;
  dir.Write("t.par", "t\n9\n2 1 0 9\n10000 1 0\n990000 1 0\n");
  {
    const TRun r = RunCli(dir, {"--listnodes", "t.par", "-o", "out.log", "--np", "0"});
    const std::string out = TTempFolder::Read(dir.File("out.log"));
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(out.find("Enter spin number for electron (Enter 0 for singlet states) (SPIND=2) (1)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Answer: 1"), std::string::npos) << out;
    EXPECT_NE(out.find("#  Assuming electron is spin number 1"), std::string::npos) << out;
    EXPECT_NE(out.find("Problem with parameter on line 5: 990000"), std::string::npos) << out;
    EXPECT_NE(r.Err.find("Problems with import - see log window (1 constant dropped; 2 of 9 "
                         "parameter lines read)\n"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find("Problems with import - see log window"),
              r.Err.rfind("Problems with import - see log window"))
        << r.Err;
  }
  {
    const TRun r = RunCli(dir, {"--closed", "--listnodes", "t.par", "-o", "out.log", "--np", "0"});
    const std::string out = TTempFolder::Read(dir.File("out.log"));
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(out.find("Enter spin number"), std::string::npos) << out;
    EXPECT_NE(out.find("Assuming spin number 1 is a nuclear spin of 1/2"), std::string::npos)
        << out;
    EXPECT_NE(r.Err.find("Problems with import - see log window"), std::string::npos) << r.Err;
  }
}

// Files the import must refuse, or take with a note, rather than crash or
// store what no project can hold: a spin digit 0 (a spin of -1/2 would
// index the spin tables out of range), an empty file, a NUL in the title
// (dropped, so the project's XML stays well formed), and the iteration
// count NITR of the count line, which becomes the project's FitCycles.
TEST(CALPGMEdges, RefusedAndNotedInput) {
  struct TCase {
    std::string text;
    const char* raises; // nullptr: imports
    const char* logged;
  } cases[] = {
      {"t\n1\n10000 1 0 0\n100 10000 0\n", "SPIND 10000 on line 3 has a spin digit 0", nullptr},
      {"t\n1\n102 1 0 9\n10000 9000 0\n", "SPIND 102 on line 3 has a spin digit 0", nullptr},
      {"", "The file ends before its option line", nullptr},
      {std::string("ti\0tle\n1\n1 1 0 9\n10000 9000 0\n", 30), nullptr,
       "1 control character(s) dropped from the title"},
      {"t\n1 0 7\n1 1 0 9\n10000 9000 0\n", nullptr, "FitCycles = 7, the NITR of the file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    std::unique_ptr<TImport> im;
    try {
      im = std::make_unique<TImport>(c.text, true, std::vector<std::string>{"1"});
    } catch (const EReportException& e) {
      ASSERT_NE(c.raises, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.raises), std::string::npos) << e.what();
      EXPECT_EQ(log.Text().find("-1/2"), std::string::npos) << log.Text();
      continue;
    }
    ASSERT_EQ(c.raises, nullptr);
    ASSERT_TRUE(im->mix);
    EXPECT_EQ(log.Count(c.logged), 1) << log.Text();
    TMemoryStream out;
    im->mix->SaveToStream(out, false, nullptr);
    EXPECT_EQ(out.DataString().find('\0'), std::string::npos);
  }
  LogCapture log;
  TImport nitr("t\n1 0 7\n1 1 0 9\n10000 9000 0\n");
  EXPECT_EQ(nitr.mix->GetSetting(TMixture::sFitCycles), 7);
  TImport title(std::string("ti\0tle\n1\n1 1 0 9\n10000 9000 0\n", 30));
  EXPECT_EQ(title.mix->GetSpecies(0)->GetName(), "title");
}

// A constant given on two lines of a variance file is one parameter with
// one row of the correlation matrix, and a save and a load keep the
// correlations as they are.
TEST(CALPGMEdges, ConstantGivenTwiceHasOneRow) {
  LogCapture log;
  TImport im(
      "t\n3\n1 1 0 9\n20000 4000 0.1\n20000 1 0.1\n30000 3000 0.1\n 1\n 0.5 1\n 0.2 0.3 1\n");
  ASSERT_TRUE(im.mix);
  ASSERT_NE(im.mix->Correlations(), nullptr);
  EXPECT_EQ(im.mix->Correlations()->Matrix.size(), 2u);
  TMemoryStream once;
  im.mix->SaveToStream(once, false, nullptr);
  std::unique_ptr<TMixture> back = ProjectFromText(once.DataString());
  (void)back->FixupProperties();
  TMemoryStream twice;
  back->SaveToStream(twice, false, nullptr);
  EXPECT_EQ(twice.DataString(), once.DataString());
  // floated when one of its lines has an a-priori error, whatever the order
  for (const char* lines : {"20000 4000 0.1\n20000 1 0\n", "20000 1 0\n20000 4000 0.1\n"}) {
    TImport two(std::string("t\n2\n1 1 0 9\n") + lines);
    auto states = two.All<TAsymmetricTop>();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0]->GetFloating(TAsymmetricTop::pB)) << lines;
    EXPECT_DOUBLE_EQ(states[0]->GetParameter(TAsymmetricTop::pB), 4001);
  }
}

} // namespace
