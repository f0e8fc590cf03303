// The command-line fits: the count checks and fit types in this process,
// and a whole fit of the CO sample's B and D through the program, checked
// against the least-squares solution computed here, with the "--check"
// comparison of its summary and report and the exit code a script sees.
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
// g++ 12 warns inside the standard library's regex engine (a known false
// positive); nothing of ours is concerned.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/CommandLine.h"
#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "tests/orvante/BatchGuard.h"
#include "tests/orvante/InProcessCli.h"
#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/Prompts.h"

namespace {

std::string Sample() {
  return TTempFolder::Read(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt");
}

class CliFitRunTest : public TInProcessCli {
protected:
  void SetUp() override {
    m_iteration = FitCycle::LineFitIteration;
    m_reader = FileTypes::Format("Observations").ReadObservations;
    FitCycle::LineFitIteration = [this](TParameters& p, int32_t, double step, TMixture*,
                                        std::string& report) {
      Steps.push_back(step);
      report = "Average Error: 0.5";
    };
    FileTypes::Format("Observations").ReadObservations =
        [this](TMixture*, TStream&, const std::string& name, double, TObsType t, TTakeWeight) {
          Types.push_back(t);
          Files.push_back(name);
        };
    dir.Write("p.ovt", Sample());
    dir.Write("p.lin", "1 e 1 0 e 1 3.845\n");
  }
  void TearDown() override {
    FitCycle::LineFitIteration = m_iteration;
    FileTypes::Format("Observations").ReadObservations = m_reader;
    LogUnit::Dispatcher().FitType = TFitEntry::feLine;
  }

  FitCycle::TLineFitIteration m_iteration;
  FileTypes::TObservationReadFunc m_reader;
  std::vector<double> Steps;
  std::vector<TObsType> Types;
  std::vector<std::string> Files;
};

TEST_F(CliFitRunTest, CountChecksComeBeforeTheFit) {
  std::string log = Run({"--fit", dir.File("p.ovt"), dir.File("p.lin"), "b"});
  EXPECT_NE(log.find("1 unused or unrecognized parameter(s), starting from b "), std::string::npos)
      << log;
  EXPECT_TRUE(Files.empty());
  EXPECT_EQ(CommandLine::ExitCode(), 1);
  CommandLine::SetExitCode(0);
  log = Run({"--fit", dir.File("p.ovt")});
  EXPECT_NE(log.find("Expecting at least 2 filenames"), std::string::npos) << log;
  EXPECT_TRUE(Files.empty());
}

TEST_F(CliFitRunTest, EachRowChoosesItsFitType) {
  const struct {
    const char* word;
    TFitEntry entry;
    TObsType type;
  } rows[] = {
      {"--fit", TFitEntry::feLine, TObsType::obLine},
      {"--intensityfit", TFitEntry::feIntensity, TObsType::obIntensity},
      {"--fitlower", TFitEntry::feELower, TObsType::obELower},
      {"--fitupper", TFitEntry::feEUpper, TObsType::obEUpper},
      {"--fitcdlower", TFitEntry::feCDLower, TObsType::obCDLower},
      {"--fitcdupper", TFitEntry::feCDUpper, TObsType::obCDUpper},
  };
  for (const auto& r : rows) {
    Types.clear();
    Files.clear();
    Steps.clear();
    const std::string log = Run({r.word, dir.File("p.ovt"), dir.File("p.lin")});
    EXPECT_EQ(LogUnit::Dispatcher().FitType, r.entry) << r.word;
    EXPECT_EQ(Types, std::vector<TObsType>{r.type}) << r.word << "\n" << log;
    EXPECT_EQ(Files, std::vector<std::string>{dir.File("p.lin")});
    EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  }
  // A derivative check runs exactly one cycle with its step.
  Steps.clear();
  Run({"--fit", dir.File("p.ovt"), dir.File("p.lin"), "--checkderivatives", "0.01"});
  EXPECT_EQ(Steps, std::vector<double>{0.01});
}

// ---- through the program

// The R lines J+1 <- J of a 1Sigma+ rotor, 2B(J+1) - 4D(J+1)^3, with fixed
// offsets, and the ordinary least-squares B and D of those positions.
struct TRotorLines {
  static constexpr double B = 1.922528, D = 6.121e-6;
  TRotorLines() {
    long double s11 = 0, s12 = 0, s22 = 0, t1 = 0, t2 = 0;
    for (int J = 0; J < 20; ++J) {
      const double x = J + 1.0, offset = 1e-4 * ((J * 7) % 5 - 2);
      const double nu = 2 * B * x - 4 * D * x * x * x + offset;
      Text += std::to_string(J + 1) + " e 1 " + std::to_string(J) + " e 1 " + FloatToStr(nu) +
              " 0.001\n";
      const long double a = 2 * x, b = -4 * x * x * x;
      s11 += a * a;
      s12 += a * b;
      s22 += b * b;
      t1 += a * (long double)StrToFloat(FloatToStr(nu));
      t2 += b * (long double)StrToFloat(FloatToStr(nu));
    }
    const long double det = s11 * s22 - s12 * s12;
    FitB = double((t1 * s22 - t2 * s12) / det);
    FitD = double((s11 * t2 - s12 * t1) / det);
  }
  std::string Text;
  double FitB, FitD;
};

// The project: the CO sample with B and D floated and started 1 % off.
std::string FloatedProject() {
  std::string p = Sample();
  const std::string b = "<Parameter Name=\"B\" Value=\"1.922528\"/>";
  const std::string d = "<Parameter Name=\"D\" Value=\"6.121E-6\"/>";
  p.replace(p.find(b), b.size(),
            "<Parameter Name=\"B\" Value=\"" + FloatToStr(1.01 * TRotorLines::B) +
                "\" Float=\"True\"/>");
  p.replace(p.find(d), d.size(),
            "<Parameter Name=\"D\" Value=\"" + FloatToStr(0.99 * TRotorLines::D) +
                "\" Float=\"True\"/>");
  return p;
}

// The New value of a row of the last parameter table ("  # Old New ...").
double LastNew(const std::string& log, int row) {
  const size_t table = log.rfind("\nParameters:");
  if (table == std::string::npos) return NAN;
  const std::string rest = log.substr(table);
  std::smatch m;
  if (!std::regex_search(rest, m, std::regex("\\n +" + std::to_string(row) + " +[^ ]+ +([^ ]+) ")))
    return NAN;
  return StrToFloat(m[1].str());
}

TEST(CliFitTest, FitOfBAndDWithTheCheckOfItsSummaryAndReport) {
  TTempFolder dir;
  const TRotorLines lines;
  dir.Write("p.ovt", FloatedProject());
  dir.Write("p.lin", lines.Text);
  const TRun fit = RunCli(dir, {"--fit", "p.ovt", "p.lin", "-o", "f.log", "--np", "0"}, true);
  const std::string log = TTempFolder::Read(dir.File("f.log"));
  ASSERT_EQ(fit.Code, 0) << fit.Out << log;
  ASSERT_NE(log.find("Parameters:"), std::string::npos) << log;
  EXPECT_NEAR(LastNew(log, 1), lines.FitB, 1e-9 * lines.FitB) << log;
  EXPECT_NEAR(LastNew(log, 2), lines.FitD, 1e-9 * lines.FitD) << log;
  // The report states its conventions and what ended the cycles.
  EXPECT_NE(log.find("rms over N - P = "), std::string::npos) << log;
  EXPECT_NE(log.find("; standard deviations scaled by the predicted rms"), std::string::npos)
      << log;
  EXPECT_TRUE(log.find("Fit converged in ") != std::string::npos ||
              log.find("Fit stopped after ") != std::string::npos)
      << log;
  // The report of this run, whose values were checked, is the reference.
  dir.Write("p.out", log);

  // The calculated summary, as a mismatch reports it.
  const TRun probe = RunCli(
      dir, {"--fit", "p.ovt", "p.lin", "--check", "x", "-o", "probe.log", "--np", "0"}, true);
  const std::string probeLog = TTempFolder::Read(dir.File("probe.log"));
  EXPECT_EQ(probe.Code, 1) << probeLog;
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(probeLog, m, std::regex("\\*\\*\\*\\* failure: Fit mismatch :(.*)<>")))
      << probeLog;
  const std::string summary = m[1].str();
  ASSERT_NE(summary.find("Average Error"), std::string::npos) << summary;

  for (bool toFile : {true, false}) {
    std::vector<std::string> words = {"--fit", "p.ovt", "p.lin", "--check", summary, "--np", "0"};
    if (toFile) words.insert(words.end(), {"-o", "c.log"});
    const TRun check = RunCli(dir, words, true);
    const std::string out = toFile ? TTempFolder::Read(dir.File("c.log")) : check.Out;
    EXPECT_EQ(check.Code, 0) << out;
    const size_t version = out.find("ORVANTE "), params = out.find(" --check ", version),
                 ok = out.find("OK (", params);
    EXPECT_NE(version, std::string::npos) << out;
    EXPECT_NE(params, std::string::npos) << out;
    EXPECT_NE(ok, std::string::npos) << out;
    EXPECT_EQ(out.find("**** failure"), std::string::npos) << out;
  }

  // One number of the expected summary changed beyond its tolerance.
  std::string wrong = summary;
  const std::regex number("[0-9]\\.[0-9]+");
  ASSERT_TRUE(std::regex_search(wrong, m, number));
  wrong.replace(size_t(m.position(0)), 1, m[0].str()[0] == '9' ? "1" : "9");
  for (bool toFile : {true, false}) {
    std::vector<std::string> words = {"--fit", "p.ovt", "p.lin", "--check", wrong, "--np", "0"};
    if (toFile) words.insert(words.end(), {"-o", "w.log"});
    const TRun check = RunCli(dir, words, true);
    const std::string out = toFile ? TTempFolder::Read(dir.File("w.log")) : check.Out;
    EXPECT_EQ(check.Code, 1) << out;
    EXPECT_NE(out.find("**** failure: Fit mismatch :" + summary + "<>"), std::string::npos) << out;
  }
}

} // namespace

// ---- the fits against overlays

namespace {

// The CO sample on a window of 0 .. 40 cm-1 with Gaussian widths of 0.3 cm-1,
// and a trace of 200 points to fit it to.
class CliContourFitTest : public TInProcessCli {
protected:
  void SetUp() override {
    std::string p = Sample();
    const std::string at = "  <Species Name=\"CO\">";
    p.insert(p.find(at), "  <Simulation>\n    <Parameter Name=\"Fmax\" Value=\"40\"/>\n"
                         "    <Parameter Name=\"Gaussian\" Value=\"0.3\"/>\n  </Simulation>\n");
    dir.Write("p.ovt", p);
    std::string scan;
    for (int i = 0; i < 200; ++i)
      scan += FloatToStr(2 + 0.1 * i) + " " + FloatToStr(std::exp(-0.01 * i)) + "\n";
    dir.Write("scan.txt", scan);
  }
  void TearDown() override { LogUnit::Dispatcher().FitType = TFitEntry::feLine; }
};

TEST_F(CliContourFitTest, RowsAndTheirCountRule) {
  std::string log = Run({"--contourfit", dir.File("p.ovt"), dir.File("scan.txt")});
  EXPECT_EQ(LogUnit::Dispatcher().FitType, TFitEntry::feContour);
  EXPECT_NE(log.find("Contour fit to 2 - 21.9 cm-1 (Points       0 -     199) of "),
            std::string::npos)
      << log;
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;

  // Without the overlay word the command stops before any fit.
  log = Run({"--contourfit", dir.File("p.ovt")});
  EXPECT_EQ(log.find("Contour fit to"), std::string::npos) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 1);
  CommandLine::SetExitCode(0);

  // The overlay-sum row selects its entry (no trace is a target here: no
  // observations, nothing floated, nothing changes).
  log = Run({"--overlaysumfit", dir.File("p.ovt"), dir.File("scan.txt")});
  EXPECT_EQ(LogUnit::Dispatcher().FitType, TFitEntry::feOverlaySum) << log;
  CommandLine::SetExitCode(0);

  // With ContourFile, three words are refused and a fourth is the contour
  // file. (The collection outlives the runs of this process.)
  log = Run({"--contourfit", dir.File("p.ovt"), dir.File("scan.txt"), "Overlays.ContourFile=1"});
  EXPECT_NE(log.find("ContourFile flag set but no external file provided"), std::string::npos)
      << log;
  EXPECT_EQ(CommandLine::ExitCode(), 1);
  CommandLine::SetExitCode(0);
  dir.Write("contour.lin", "garbage that is no observation\n");
  log = Run({"--contourfit", dir.File("p.ovt"), dir.File("scan.txt"), dir.File("contour.lin"),
             "Overlays.ContourFile=1"});
  EXPECT_EQ(log.find("ContourFile flag set but no external file provided"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("unused or unrecognized parameter"), std::string::npos) << log;
  CommandLine::SetExitCode(0);
}

} // namespace

namespace {

// The whole contour fit through the program: the trace is the CO sample's
// own spectrum (computed here from the project at the generating B), the
// project starts with B 0.1 % off and floated; the fit must return to the
// generating B, and the check of its summary must pass.
TEST_F(CliContourFitTest, FitReturnsToTheGeneratingBAndPassesItsCheck) {
  Run({"--listnodes", dir.File("p.ovt")});
  TMixture* m = doc.Mixture();
  ASSERT_NE(m, nullptr);
  TFitPlot f(TResonanceUnits::cm1, false);
  std::vector<double> x;
  for (int i = 0; i < 400; ++i)
    x.push_back(2 + 0.05 * i);
  f.SetNDF(int32_t(x.size()));
  f.Positions = x;
  std::unique_ptr<Exception> e;
  f.MakeFromSimulation(m->GetSimulation(0), true, e);
  ASSERT_EQ(e, nullptr);
  std::string scan;
  for (size_t i = 0; i < x.size(); ++i)
    scan += FloatToStr(x[i]) + " " + FloatToStr(f.Samples[i]) + "\n";
  dir.Write("co.txt", scan);
  std::string p = TTempFolder::Read(dir.File("p.ovt"));
  const std::string b = "<Parameter Name=\"B\" Value=\"1.922528\"/>";
  p.replace(p.find(b), b.size(),
            "<Parameter Name=\"B\" Value=\"" + FloatToStr(1.001 * 1.922528) +
                "\" Float=\"True\"/>");
  p.replace(p.find("Name=\"CO\">"), 10, "Name=\"CO\" FitCycles=\"5\">");
  dir.Write("f.ovt", p);

  const TRun fit =
      RunCli(dir, {"--contourfit", "f.ovt", "co.txt", "-o", "f.log", "--np", "0"}, true);
  const std::string log = TTempFolder::Read(dir.File("f.log"));
  ASSERT_EQ(fit.Code, 0) << fit.Out << log;
  EXPECT_NEAR(LastNew(log, 1), 1.922528, 1e-8 * 1.922528) << log;
  // The report of this run, whose B was checked, is the reference.
  dir.Write("f.out", log);

  const TRun probe = RunCli(dir,
                            {"--contourfit", "f.ovt", "co.txt", "--check", "x", "--checkfile",
                             "f.out", "-o", "probe.log", "--np", "0"},
                            true);
  const std::string probeLog = TTempFolder::Read(dir.File("probe.log"));
  EXPECT_EQ(probe.Code, 1) << probeLog;
  std::smatch s;
  ASSERT_TRUE(
      std::regex_search(probeLog, s, std::regex("\\*\\*\\*\\* failure: Fit mismatch :(.*)<>")))
      << probeLog << probe.Out;
  const TRun check = RunCli(dir,
                            {"--contourfit", "f.ovt", "co.txt", "--check", s[1].str(),
                             "--checkfile", "f.out", "-o", "c.log", "--np", "0"},
                            true);
  const std::string out = TTempFolder::Read(dir.File("c.log"));
  EXPECT_EQ(check.Code, 0) << out;
  EXPECT_NE(out.find("OK ("), std::string::npos) << out;
}

} // namespace
