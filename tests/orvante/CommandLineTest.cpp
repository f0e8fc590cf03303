// The command line run in this process: the word scan, the start modes,
// value assignments, scripts, "--import" kinds and the regression-check
// summary.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "lutils/Units.h"
#include "orvante/app/CheckImport.h"
#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MatrixElements.h"
#include "orvante/import/ExoMol.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/orvante/BatchGuard.h"
#include "tests/orvante/InProcessCli.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

using CommandLine::RunOptions;

// Each row ends its switch's own arguments with the plain word "a". A switch that took one word
// too many would swallow "a", and one that took too few would leave an argument among the
// positional words: "--offset 1.5 a" must leave {"a"}, not {"1.5", "a"}.
TEST(CommandLineScanTest, EachSwitchTakesExactlyItsArguments) {
  struct {
    std::vector<std::string> words;
    // The positional words that must remain after the scan, in their order on the command line.
    std::vector<std::string> params;
  } cases[] = {
      {{"--tolerance", "0.5", "a"}, {"a"}},
      {{"--fail", "2", "a"}, {"a"}},
      {{"--linelistmode", "3", "a"}, {"a"}},
      {{"--sort", "a"}, {"a"}},
      {{"--offset", "1.5", "a"}, {"a"}},
      {{"--checkderivatives", "1e-3", "a"}, {"a"}},
      {{"-o", "x.log", "a"}, {"a"}},
      {{"--o", "x.log", "a"}, {"a"}},
      {{"--ovt", "x", "a"}, {"a"}},
      {{"--interpolate", "a"}, {"a"}},
      {{"--np", "0", "a"}, {"a"}},
      {{"--check", "x y", "a"}, {"a"}},
      {{"--checkfile", "x", "a"}, {"a"}},
      {{"--orvanteversion", "9.1", "a"}, {"a"}},
      {{"--cvttopert", "a"}, {"a"}},
      {{"--skipelowercheck", "a"}, {"a"}},
      {{"--doubleablevels", "a"}, {"a"}},
      {{"--QNOmask", "7", "a"}, {"a"}},
      {{"--exprcheck", "a"}, {"a"}},
      {{"--overwrite", "a"}, {"a"}},
      {{"--newovt", "a"}, {"a"}},
      {{"--AllCALPGMpert", "a"}, {"a"}},
      {{"--closed", "a"}, {"a"}},
      {{"--CO06", "a"}, {"a"}},
      {{"--CO10", "a"}, {"a"}},
      {{"--overlay", "f", "a"}, {"f", "a"}},
      {{"--trackmemory", "a"}, {"a"}},
      {{"--times", "a"}, {"a"}},
      {{"--exec", "x=1", "a"}, {"a"}},
      {{"--template", "Obj", "", "a"}, {"a"}},
      {{"--nocalc", "a"}, {"a"}},
      // Matching is exact and case-sensitive; assignments are no positional words.
      {{"--Sort", "-O", "Mixture.a=1", "Overlays.b=2", "mixture.c=3"},
       {"--Sort", "-O", "mixture.c=3"}},
      // A missing argument at the end reads as empty.
      {{"a", "--check"}, {"a"}},
  };
  for (const auto& c : cases) {
    RunOptions o;
    // Whatever a scan reports on standard error is caught and dropped here, to keep it out of the
    // test output. The wording for templates has a test of its own below.
    testing::internal::CaptureStderr();
    CommandLine::ScanWords(c.words, o);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.Params, c.params) << c.words[0];
    // The flags run one entry ahead of the words: the extra last entry belongs to the word that
    // would come next, so "--overlay" can mark a file that has not been scanned yet.
    EXPECT_EQ(o.OverlayFlags.size(), o.Params.size() + 1) << c.words[0];
  }

  RunOptions o;
  // One scan with many switches mixed, to show that their results do not disturb each other and
  // that repeated switches either replace or collect.
  CommandLine::ScanWords({"-o", "a.log", "--o", "b.log", "--overlay", "f", "g", "--np", "3",
                          "Mixture.Temperature=5", "Overlays.X=1", "--exec", "A=1", "--exec", "B=2",
                          "--check"},
                         o);
  EXPECT_EQ(o.LogFileName, "b.log"); // one switch under two names: the later wins
  EXPECT_EQ(o.Params, (std::vector<std::string>{"f", "g"}));
  // "--overlay" stands before "f", so flag 0 is true. "g" has no switch of its own and gets false,
  // which shows that the mark covers one word. The third entry is the spare one.
  EXPECT_EQ(o.OverlayFlags, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(o.NWorkers, 3);
  // The prefix only chooses the list: "Mixture.Temperature=5" is stored as "Temperature=5", and
  // the overlay assignment likewise loses "Overlays.".
  EXPECT_EQ(o.MixtureAssignments, std::vector<std::string>{"Temperature=5"});
  EXPECT_EQ(o.OverlayAssignments, std::vector<std::string>{"X=1"});
  ASSERT_NE(o.Script, nullptr);
  // Repeated "--exec" words add up in one script, in command-line order. Here the later one does
  // not replace the earlier, unlike the log file name.
  EXPECT_EQ(o.Script->Items(), (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(o.Check, "");

  // "--tolerance" as the last word: the empty text is no number.
  RunOptions bad;
  EXPECT_THROW(CommandLine::ScanWords({"--tolerance"}, bad), Exception);
}

// Every switch lands in the options of its own scan: a second scan in the
// same process, without the switches, gets a run's defaults.
TEST(CommandLineScanTest, NoSwitchOutlivesItsScan) {
  RunOptions first;
  testing::internal::CaptureStderr();
  CommandLine::ScanWords({"--tolerance",
                          "0.5",
                          "--fail",
                          "3",
                          "--linelistmode",
                          "2",
                          "--checkfile",
                          "c.out",
                          "--AllCALPGMpert",
                          "--closed",
                          "--exprcheck",
                          "--trackmemory",
                          "--sort",
                          "--offset",
                          "2.5",
                          "--QNOmask",
                          "7",
                          "--CO06",
                          "--np",
                          "4",
                          "a",
                          "b"},
                         first);
  testing::internal::GetCapturedStderr();
  // The first scan must really have taken the switches, otherwise the default values found in the
  // second scan would prove nothing.
  EXPECT_EQ(first.Tolerance, 0.5);
  EXPECT_EQ(first.ExpectedFailures, 3);
  EXPECT_EQ(first.LineListMode, 2);
  EXPECT_EQ(first.CheckFile, "c.out");
  EXPECT_TRUE(first.Import.AllPerturbations);
  EXPECT_TRUE(first.Import.Closed);

  RunOptions second;
  CommandLine::ScanWords({"a", "b"}, second);
  // Tolerance is compared with freshly constructed options, so this test does not have to know the
  // default number.
  const RunOptions defaults;
  EXPECT_EQ(second.Tolerance, defaults.Tolerance);
  EXPECT_EQ(second.ExpectedFailures, 0);
  EXPECT_EQ(second.LineListMode, 0);
  EXPECT_EQ(second.CheckFile, "");
  EXPECT_FALSE(second.Import.AllPerturbations);
  EXPECT_FALSE(second.Import.Closed);
  EXPECT_FALSE(second.ExprCheck);
  EXPECT_FALSE(second.TrackMemory);
  EXPECT_FALSE(second.Sort);
  EXPECT_EQ(second.Offset, 0);
  EXPECT_EQ(second.QNOMask, 0);
  EXPECT_EQ(second.ConstantsYear, 0);
  // Without "--np" the worker count stays at -1, which keeps "not given" apart from an explicit
  // "--np 0".
  EXPECT_EQ(second.NWorkers, -1);
  // This flag lives outside the options and is shared by the whole process. The first scan did
  // contain "--exprcheck", so a scan that set the flag directly would be caught here.
  EXPECT_FALSE(MatrixElements::ExprChecking); // only a run applies "--exprcheck"
}

// The double dash makes a word a command here, whether or not the name is known: "--x" counts,
// "-fit" does not. A command in second place, as in "p.ovt --fit", does not start batch mode
// either.
TEST(CommandLineScanTest, BatchModeNeedsTwoWordsOfWhichTheFirstIsACommand) {
  struct {
    std::vector<std::string> words;
    bool batch;
  } cases[] = {
      {{}, false},
      {{"--fit"}, false},
      {{"--fit", "p.ovt"}, true},
      {{"p.ovt", "--fit"}, false},
      {{"-fit", "p.ovt"}, false},
      {{"--overlay", "--x", "p.ovt"}, true},
  };
  for (const auto& c : cases) {
    RunOptions o;
    CommandLine::ScanWords(c.words, o);
    // The decision is taken from the scanned options, not from the raw words. In the last row
    // "--overlay" is used up by the scan, which leaves "--x" and "p.ovt" as the two words.
    EXPECT_EQ(CommandLine::IsBatchMode(o), c.batch) << testing::PrintToString(c.words);
  }
}

TEST(CommandLineScanTest, AMissingTemplateIsReportedOnStandardErrorAndNotRecorded) {
  TTempFolder dir;
  RunOptions o;
  testing::internal::CaptureStderr();
  CommandLine::ScanWords({"--template", "Obj", "missing.xml", "--template", "Obj", ""}, o);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Template file missing.xml not found\nTemplate file  not found\n");
  EXPECT_TRUE(o.Templates.empty());

  const std::string t = dir.Write("t.xml", "<x/>");
  // The same options are used again: the failed templates above left no entry, so the one that
  // exists becomes entry 0.
  CommandLine::ScanWords({"--template", "Obj", t}, o);
  ASSERT_EQ(o.Templates.size(), 1u);
  EXPECT_EQ(o.Templates[0].ObjectName, "Obj");
  EXPECT_EQ(o.Templates[0].Path, t);
  // The template engine has not landed: a template is never skipped silently.
  TMainDocument doc;
  EXPECT_THROW(CommandLine::ApplyChanges(o), Exception);
  // The list is emptied although the call threw, so a further ApplyChanges with these options does
  // not meet the same template again.
  EXPECT_TRUE(o.Templates.empty());
}

// ---------------------------------------------------------------------------
// Whole runs in this process.

class CommandLineRunTest : public TInProcessCli {
protected:
  // The constants are shared by the whole process, and a run with "--CO06" or "--CO10" changes
  // them. Without this line the tests that run afterwards would calculate with whichever set was
  // chosen last.
  void TearDown() override { Units::UseCODATASet(2014); }
};

TEST_F(CommandLineRunTest, ConstantsOfTheLaterSwitchAreUsed) {
  Run({"--CO06", "--CO10"});
  EXPECT_EQ(Units::FundamentalConstantsSource, "CODATA 2010");
  // k/(hc) in cm-1 per kelvin from the 2010 constants.
  const double c = 299792458.0;
  // The factor 100 turns metres into centimetres. The quotient is about 0.695035 cm-1 per kelvin,
  // and it differs from the 2006 value below only from the seventh decimal on, hence the tight
  // tolerance.
  EXPECT_NEAR(Units::BoltzmannConstants[size_t(TResonanceUnits::cm1)],
              1.3806488e-23 / (6.62606957e-34 * c * 100), 1e-12);
  // The same two switches in reverse order now select 2006, so it is the position that decides and
  // not the newer year.
  Run({"--CO10", "--CO06"});
  EXPECT_EQ(Units::FundamentalConstantsSource, "CODATA 2006");
  EXPECT_EQ(Units::BoltzmannConstants[size_t(TResonanceUnits::cm1)], 0.6950356302826);
  EXPECT_EQ(CommandLine::ExitCode(), 0);
}

TEST_F(CommandLineRunTest, AnAssignmentWithoutAProjectFileGoesToAnEmptyMixture) {
  const std::string log = Run({"Mixture.Temperature=77"});
  ASSERT_NE(doc.Mixture(), nullptr);
  // The assignment names no simulation, yet the value arrives at the first simulation of the
  // mixture that the run created.
  EXPECT_EQ(doc.Mixture()->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 77);
  EXPECT_EQ(log.rfind("ORVANTE ", 0), 0u) << log; // no file: the version line
  EXPECT_EQ(CommandLine::ExitCode(), 0);
}

TEST_F(CommandLineRunTest, OverlayAssignmentsWaitForTheOverlays) {
  RunOptions o;
  CommandLine::ScanWords({"Overlays.PeakThreshold=0.25"}, o);
  CommandLine::ApplyChanges(o); // no overlay collection: kept for later
  EXPECT_EQ(o.OverlayAssignments, std::vector<std::string>{"PeakThreshold=0.25"});
  std::unique_ptr<TOverlays> fresh(TMNode::New<TOverlays>(nullptr));
  // The raw pointer is taken before ownership moves to the document, because the unique_ptr is
  // empty after the move and the parameter is read below.
  TOverlays* overlays = fresh.get();
  doc.SetOverlays(std::move(fresh));
  CommandLine::ApplyChanges(o);
  // An assignment leaves the list once it has been applied, so a later call does not set the value
  // a second time over a newer one.
  EXPECT_TRUE(o.OverlayAssignments.empty());
  EXPECT_EQ(overlays->GetParameter(TOverlays::pPeakThreshold), 0.25);
}

// A data file after the project opens as an overlay trace; it joins the
// recent files by its full path.
TEST_F(CommandLineRunTest, DataFilesOpenAsOverlays) {
  const std::string scan = dir.Write("scan.txt", "1\t2\n3\t4\n2\t5\n");
  const std::string log = Run({std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", scan});
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  ASSERT_NE(doc.Overlays(), nullptr);
  ASSERT_EQ(doc.Overlays()->NPlots(), 1);
  auto* p = dynamic_cast<TExperimentalPlot*>(doc.Overlays()->GetPlot(0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetName(), "scan.txt");
  // The file gives x as 1, 3, 2. The trace is held in ascending x and each y moves with its x, so
  // y 2, 4, 5 becomes 2, 5, 4.
  EXPECT_EQ(p->X, (TDoubleArray{1, 2, 3}));
  EXPECT_EQ(p->Y, (TDoubleArray{2, 5, 4}));
  EXPECT_TRUE(doc.OverlayAdded);
  ASSERT_FALSE(doc.RecentFiles.Items().empty());
  EXPECT_EQ(doc.RecentFiles.Items()[0],
            std::filesystem::absolute(scan).lexically_normal().string());
}

// Replacing the overlays asks first when they changed; No keeps them.
TEST_F(CommandLineRunTest, ReplacingOverlaysAsksFirst) {
  const std::string a = dir.Write("a.txt", "1\t2\n2\t3\n");
  const std::string b = dir.Write("b.txt", "5\t6\n6\t7\n");
  // The second argument chooses between replacing the open overlays (false) and adding to them
  // (true).
  Global::AddOverlay(a, false, TResonanceUnits::cm1);
  TOverlays* first = doc.Overlays();
  ASSERT_NE(first, nullptr);
  // The question depends on this mark. It is set by hand, since a freshly loaded overlay need not
  // count as changed.
  first->SetThisModified(true);
  prompts.Answers = {false};
  // "No" leaves by way of EAbort. The same collection with its old plot must still be in the
  // document, so the question has to come before anything is replaced.
  EXPECT_THROW(Global::AddOverlay(b, false, TResonanceUnits::cm1), EAbort);
  EXPECT_EQ(doc.Overlays(), first);
  EXPECT_EQ(first->GetPlot(0)->GetName(), "a.txt");
  prompts.Answers = {true};
  Global::AddOverlay(b, false, TResonanceUnits::cm1);
  // From here on the plots are read through the document again, because the pointer taken earlier
  // belongs to the replaced collection.
  ASSERT_EQ(doc.Overlays()->NPlots(), 1);
  EXPECT_EQ(doc.Overlays()->GetPlot(0)->GetName(), "b.txt");
  // Adding does not ask.
  doc.Overlays()->SetThisModified(true);
  // The number of questions so far is kept, so that an unchanged count proves the next call asked
  // nothing, although the overlays are marked as changed.
  const size_t asked = prompts.Asked.size();
  Global::AddOverlay(a, true, TResonanceUnits::cm1);
  EXPECT_EQ(doc.Overlays()->NPlots(), 2);
  EXPECT_EQ(prompts.Asked.size(), asked);
}

TEST_F(CommandLineRunTest, ScriptsAndExecLinesAreAppliedToTheProject) {
  const std::string p = dir.Write("p.ovt", kSmallProject);
  // Only the last line of this script does anything. The blank line and those starting with "#",
  // "/" or ";" are skipped, and the spaces around the name and the value must not matter.
  const std::string s =
      dir.Write("s.txt", "# comment\n\n/ another\n; and another\n  Temperature = 150  \n");
  const std::string log =
      Run({"--listnodes", p, "--exec", "Gaussian=0.125", "--script", s, "Mixture.Lorentzian=0.25"});
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  TMixture* m = doc.Mixture();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetSimulation(0)->GetParameter(TSimulation::pGaussian), 0.125);
  EXPECT_EQ(m->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 150);
  EXPECT_EQ(m->GetSimulation(0)->GetParameter(TSimulation::pLorentzian), 0.25);
  EXPECT_EQ(doc.FileName, p);

  // A failing line ends the run through the top-level handler.
  const std::string bad = dir.Write("bad.txt", "Temperature=1\n#\nNoSuchThing=3\nTemperature=2\n");
  const std::string failed = Run({"--listnodes", p, "--script", bad});
  EXPECT_EQ(CommandLine::ExitCode(), 1);
  EXPECT_NE(failed.find("**** failure Exception:Error on line 3 of script:"), std::string::npos)
      << failed;
  EXPECT_EQ(doc.Mixture()->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 1);
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back().rfind("ErrorBox: Error: Error while processing parameters: "
                                       "Error on line 3 of script:",
                                       0),
            0u)
      << prompts.Asked.back();
}

// A node whose fix-up reports a problem.
class TTroubled : public TMNode {
  ORV_CLASS(TTroubled, TMNode)
public:
  using TMNode::TMNode;
  // The problem is handed back as a return value and not thrown, which lets the load carry on and
  // report it afterwards.
  std::unique_ptr<Exception> FixupProperties() override {
    return std::make_unique<EReportException>("troubled node");
  }
};
ORV_CLASS_INFO(TTroubled, "")

TEST_F(CommandLineRunTest, AProblemOfTheFixUpIsLoggedAndTheCommandStillRuns) {
  MNode::TRegistrySnapshot keep;
  // Registering the class as a child of TMixture lets the reader accept the element "Troubled",
  // the class name without its leading T, inside a Mixture.
  MNode::RegisterClass<TTroubled, TMixture>();
  const std::string p = dir.Write(
      "p.ovt",
      "<?xml version=\"1.0\"?>\n<Mixture Name=\"p\">\n<Troubled Name=\"t\"/>\n</Mixture>\n");
  const std::string log = Run({"--listnodes", p});
  // A reported fix-up problem does not count as a failure of the run: the exit code stays 0 and
  // the node is listed like its neighbours.
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  EXPECT_NE(log.find("Load Exception: troubled node\n"), std::string::npos) << log;
  EXPECT_NE(log.find("t\tTTroubled\n"), std::string::npos) << log;
}

TEST_F(CommandLineRunTest, AnImportedProjectReceivesTheAssignmentsAndTheScript) {
  const std::string f = dir.Write("f.dat", "7\n");
  std::vector<std::string> seen;
  // This importer puts the first item of the file into the mixture's comment. The text "imported
  // 7" later proves that it was called, and with the stream of the named file.
  auto standIn = [&](TTextStream& s, const FileTypes::TImportOptions&) {
    std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
    s.GetFreeItem();
    m->SetComment("imported " + s.Token);
    return m;
  };
  // A format of its own for the test, known by its "--import" keyword only.
  struct TStandInFormat {
    TStandInFormat() {
      FileTypes::TFileFormat f;
      f.Name = "Stand-in";
      f.ImportKeyword = "standin";
      FileTypes::AddFormat(std::move(f));
    }
    // Taking the format out in a destructor also covers the early return of a failing ASSERT,
    // which would otherwise leave it registered for later tests.
    ~TStandInFormat() { FileTypes::RemoveFormat("Stand-in"); }
  } format;
  FileTypes::Format("Stand-in").Import = standIn;
  // The keyword was registered as "standin" and is given as "StandIn", so import kinds are matched
  // without regard to case, unlike the switches.
  const std::string log =
      Run({"--import", "StandIn", f, "Mixture.Temperature=55", "--exec", "Lorentzian=0.5"});
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  TMixture* m = doc.Mixture();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetComment(), "imported 7");
  EXPECT_EQ(m->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 55);
  EXPECT_EQ(m->GetSimulation(0)->GetParameter(TSimulation::pLorentzian), 0.5);
  EXPECT_TRUE(seen.empty());

  // One word too many for a kind other than "exomol".
  const std::string surplus = Run({"--import", "standin", f, "extra"});
  EXPECT_NE(surplus.find("1 unused or unrecognized parameter(s), starting from extra "),
            std::string::npos)
      << surplus;

  // "exomol" hands the further words over in order.
  const TMixture* before = doc.Mixture();
  // This is a reference into the shared list of formats, so the run sees the replaced routines.
  // The saved copy must be put back afterwards. Only EXPECT checks stand in between, since a
  // failing ASSERT would return before the restore.
  FileTypes::TFileFormat& exomol = FileTypes::Format("ExoMol");
  const FileTypes::TFileFormat saved = exomol;
  exomol.Import = standIn;
  exomol.ImportFurther = [&](TMixture*, const std::vector<std::string>& more) { seen = more; };
  // The refused run before this one may have left a failure code, which must not be mistaken for
  // the result of the next run.
  CommandLine::SetExitCode(0);
  Run({"--import", "exomol", f, "t1.trans", "t2.trans"});
  EXPECT_EQ(CommandLine::ExitCode(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"t1.trans", "t2.trans"}));
  // The earlier pointer is only compared, never followed, as the import has put another mixture in
  // its place.
  EXPECT_NE(doc.Mixture(), before);
  exomol = saved;

  // A known kind whose slot is empty.
  FileTypes::TFileFormat& lmatrix = FileTypes::Format("l matrix");
  const FileTypes::TFileFormat filled = lmatrix;
  lmatrix.Import = nullptr;
  const std::string missing = Run({"--import", "lmatrix", f});
  lmatrix = filled;
  EXPECT_NE(missing.find("Not Yet Implemented"), std::string::npos) << missing;
}

TEST_F(CommandLineRunTest, ImportExoMolReadsTheStatesThenEachTransitionsFileInOrder) {
  const std::string states = dir.Write("a.states", "1 0 1 0\n2 3.8 3 1\n3 11.5 5 2\n");
  const std::string t1 = dir.Write("a1.trans", "2 1 0.5\n");
  const std::string t2 = dir.Write("a2.trans", "3 2 0.25\n3 1 0.125\n");
  const std::string log = Run({"--import", "exomol", states, t1, t2});
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  TMixture* imported = doc.Mixture();
  ASSERT_NE(imported, nullptr);
  auto transitionsOf = [](TMixture* m) {
    // The text is returned only when there is exactly one transitions node. A missing node or one
    // node per file gives an empty string and fails the comparison.
    const auto t = m->AllNodesWithClass(&TExoMolTransitions::StaticClassInfo());
    return t.size() == 1 ? static_cast<TExoMolTransitions*>(t[0])->TransText() : std::string();
  };
  // Both files end up in one node, joined in command-line order. With the files swapped, "3 2
  // 0.25" would come first.
  EXPECT_EQ(transitionsOf(imported), "\n2 1 0.5\n3 2 0.25\n3 1 0.125\n");

  // A states or transitions file that fails half-way imports nothing: the
  // open project stays.
  const std::string badStates = dir.Write("b.states", "1 0 1 0\n2 x 3 1\n");
  // Both broken files have a good first row and an "x" in place of a number in the second, so
  // reading fails after some data was already accepted.
  const std::string badTrans = dir.Write("b.trans", "2 1 0.5\n3 x 1\n");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--import", "exomol", badStates, t1},
        std::vector<std::string>{"--import", "exomol", states, t1, badTrans}}) {
    CommandLine::SetExitCode(0);
    const std::string failed = Run(words);
    EXPECT_NE(failed.find("Error reading"), std::string::npos) << failed;
    EXPECT_NE(CommandLine::ExitCode(), 0);
    // The second case fails only in its last file, after the states and one transitions file were
    // read. The same pointer and the unchanged text together show that nothing was replaced and
    // nothing appended to the open project.
    EXPECT_EQ(doc.Mixture(), imported);
    EXPECT_EQ(transitionsOf(imported), "\n2 1 0.5\n3 2 0.25\n3 1 0.125\n");
  }
}

TEST_F(CommandLineRunTest, TheCheckSummaryCountsFailuresAgainstTheExpectedNumber) {
  const std::string p = dir.Write("p.ovt", kSmallProject);
  const std::string ref = dir.Write("ref/r.txt", "1 2 3\n");
  int32_t found = 0;
  std::string firstItem;
  // The routine placed in the row adds to the counters of the context, so the test sets the number
  // of failures through "found" without needing a real comparison.
  ASSERT_TRUE(CommandLine::SetCheck("--testexpr", [&](CommandLine::TCheckContext& c) {
    c.Reference.GetFreeItem();
    firstItem = c.Reference.Token;
    c.Tried += 3;
    c.Failures += found;
    return 0.125;
  }));
  // The routine refers to local variables of this test, so it must be gone before they are. This
  // object is declared after them and is therefore destroyed first, on an early return too.
  struct TReset {
    ~TReset() { CommandLine::SetCheck("--testexpr", {}); }
  } reset;

  // Two failures against the two announced by "--fail 2" leave 0, which is reported as OK with
  // exit code 0.
  found = 2;
  std::string log = Run({"--testexpr", p, ref, "--fail", "2"});
  EXPECT_EQ(firstItem, "1");
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  EXPECT_EQ(log.rfind("OK (    3) Largest Error = ", 0), 0u) << log;
  // The summary repeats the command line. The "--np 0 -o" at its end comes from Run, not from the
  // words given here.
  EXPECT_NE(log.find(" s  : --testexpr " + p + " " + ref + " --fail 2 --np 0 -o"),
            std::string::npos)
      << log;

  // One failure where two were expected gives 1 - 2 = -1. Fewer failures than announced also ends
  // with exit code 1, so an outdated "--fail" number is noticed.
  found = 1;
  log = Run({"--testexpr", p, ref, "--fail", "2"});
  EXPECT_EQ(CommandLine::ExitCode(), 1);
  EXPECT_EQ(log.rfind("-1 failure(s) out of 3 Largest Error = ", 0), 0u) << log;

  // A surplus word: the comparison runs, then the count check stops the run.
  CommandLine::SetExitCode(0);
  found = 0;
  log = Run({"--testexpr", p, ref, "more"});
  // The comparison found no failures, but the summary is written only after the count check, so no
  // OK line may appear.
  EXPECT_EQ(log.find("OK ("), std::string::npos) << log;
  EXPECT_NE(log.find("1 unused or unrecognized parameter(s), starting from more "),
            std::string::npos);
  EXPECT_EQ(CommandLine::ExitCode(), 1);
}

TEST_F(CommandLineRunTest, ALaterCommandFillsItsRowInPlace) {
  const std::string p = dir.Write("p.ovt", kSmallProject);
  std::string args;
  ASSERT_TRUE(CommandLine::SetCommand("--H(", [&](CommandLine::TBatchContext& b) {
    // Word 0 is the command and word 1 the project file. Naming 1 as the last used word keeps the
    // file from being reported as unused.
    CommandLine::LastUsedParam(b.Options, 1);
    // Dropping the three characters "--H" leaves the opening bracket in place, so "--H(1,2)" gives
    // "(1,2)".
    args = b.Options.Params[0].substr(3);
    CommandLine::WriteParams();
    Worker::Log().WriteLn();
  }));
  // Only names that already have a row can be filled. An unknown name is answered with false.
  EXPECT_FALSE(CommandLine::SetCommand("--nosuchcommand", {}));
  const std::string log = Run({"--H(1,2)", p, "--exec", "Temperature = 5", "--check", "a\"b"});
  // The routine writes to a local variable, so it is taken out as soon as the run is over. The
  // last run below depends on the empty row as well.
  CommandLine::SetCommand("--H(", {});
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  EXPECT_EQ(args, "(1,2)"); // a prefix row: the rest of the word is its argument
  // The repeated command line is quoted where needed: a word with spaces is put in double quotes,
  // and a quote inside a word is doubled, so a"b is written as "a""b".
  EXPECT_NE(log.find(" --H(1,2) " + p + " --exec \"Temperature = 5\" --check \"a\"\"b\" --np 0"),
            std::string::npos)
      << log;
  // Without its routine the row falls through to the checks.
  Run({"--H(1,2)", p});
  EXPECT_EQ(CommandLine::ExitCode(), 1);
}

TEST(CommandLineLineListTest, TheFirstLineListGivesThePrintLevelBackWhenItFails) {
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  // A species whose molecules cannot add lines (yet): the calculation fails.
  TMNode::New<TSpecies>(m.get());
  m->SetPrintLevel(TPrintLevel::plDefault);
  // The mark is cleared after the setup, which itself changes the mixture. Otherwise the last
  // check could not tell those changes from ones made by the calculation.
  m->SetThisModified(false);
  EXPECT_THROW(CommandLine::MakeFirstLineList(m.get()), Exception);
  EXPECT_EQ(m->GetPrintLevel(), TPrintLevel::plDefault);
  // Changing the print level for the calculation and putting it back must not make the project
  // look edited.
  EXPECT_FALSE(m->Modified());
}

TEST(CheckImportTest, ScriptLinesAreAppliedAndAFailingLineIsNamed) {
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  TStringList script{"",
                     "  # skipped",
                     "/ skipped",
                     "; skipped",
                     "Temperature = 12",
                     "Nothing.Here = 1",
                     "Temperature = 13"};
  // The exception is caught by hand because its text is checked too. FAIL covers the case that
  // nothing is thrown.
  try {
    CheckImport::ApplyScript(m.get(), &script);
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error on line 6 of script:", 0), 0u) << e.what();
  }
  EXPECT_EQ(m->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 12);
  CheckImport::ApplyScript(m.get(), nullptr); // no script: nothing
}

} // namespace
