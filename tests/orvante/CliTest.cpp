// The command-line program itself: each run gets a fresh home and temporary
// folder and works in a fresh folder; standard output, standard error and
// the exit code are what a shell script sees.
#include <gtest/gtest.h>

#include <cmath>

#include <tuple>

#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"

namespace {

std::string CommandLine(const std::vector<std::string>& words) {
  std::string s = ORVANTE_CLI_PATH;
  for (const auto& w : words)
    s += " " + w;
  return s;
}

TEST(CliTest, ListNodesWritesTheTreeToTheLogFileAndRemembersTheProject) {
  TTempFolder dir;
  dir.Write("p.ovt", kSmallProject);
  const TRun r = RunCli(dir, {"--listnodes", "p.ovt", "-o", "out.log", "--np", "0"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  const std::string log = TTempFolder::Read(dir.File("out.log"));
  EXPECT_EQ(log, "\"p.ovt\"\tTMixture\nSimulation\tTSimulation\n");
  const std::string settings = TTempFolder::Read(dir.File(".Orvante"));
  EXPECT_NE(settings.find("[MRU Items]"), std::string::npos) << settings;
  EXPECT_NE(settings.find("F0=" + dir.File("p.ovt") + "\n"), std::string::npos) << settings;
}

TEST(CliTest, FailuresGoToTheLogAndStandardErrorAndEndWithExitCodeOne) {
  TTempFolder dir;
  dir.Write("p.ovt", kSmallProject);
  dir.Write("x.lin", "1\n");
  dir.Write("f.dat", "1\n");
  dir.Write("r", "1\n");
  // Imports that make nothing: an empty file, another format, only bad records.
  dir.Write("empty.par", "");
  dir.Write("words.par", "hello world\nnot a line list\n");
  dir.Write("bad.par", " 51 garbage" + std::string(149, ' ') + "\n");
  dir.Write("empty.states", "\n");
  {
    const std::vector<std::string> w = {"--listnodes", "p.ovt", "x.lin", "-o", "out.log"};
    const TRun r = RunCli(dir, w);
    EXPECT_EQ(r.Code, 1);
    const std::string message = "1 unused or unrecognized parameter(s), starting from x.lin ";
    EXPECT_EQ(TTempFolder::Read(dir.File("out.log")),
              "**** failure Exception:" + message + ":" + CommandLine(w) + "\n");
    EXPECT_EQ(r.Err, "Error while processing parameters: " + message + "\n");
  }
  struct {
    std::vector<std::string> words;
    std::string message;
    bool backTrace;
  } cases[] = {
      {{"--listnodes", "nosuch.ovt"}, "nosuch.ovt does not exist", false},
      {{"--import", "foo", "f.dat"}, "Unknown import:foo", false},
      {{"--import", "hitran"}, "Expecting at least 2 filenames", false},
      {{"--import", "hitran", "empty.par"},
       "No HITRAN records in empty.par (lines of 100 or 160 characters that begin with the "
       "molecule number)",
       false},
      {{"--import", "hitran", "words.par"},
       "No HITRAN records in words.par (lines of 100 or 160 characters that begin with the "
       "molecule number)",
       false},
      {{"--import", "hitran", "bad.par"},
       "None of the 1 records of bad.par could be imported (see the messages before)",
       false},
      {{"--import", "exomol", "empty.states"}, "No states in empty.states", false},
      {{"--zzz", "p.ovt", "r"}, "Bad test:--zzz", false},
      // A command whose routine has not landed: said so, its output word never read.
      // A plot written over an input file would destroy it.
      {{"--plot", "p.ovt", "p.ovt"}, "Plot file p.ovt is one of the input files", false},
      // A search needs its node in the project.
      {{"--autofit", "p.ovt", "r"}, "Must be exactly one AutoFitter object", false},
      {{"--testlimport", "p.ovt", "r"}, "--testlimport: Not Yet Implemented", false},
      // A fit of a file that is no observation file: the reader's report.
      {{"--fit", "p.ovt", "r"}, "See log window for 1 errors detected in loading r", false},
      // The number reader's conversion error: a format error, its message alone.
      {{"--tolerance"}, " is not a valid floating point number", false},
  };
  for (const auto& c : cases) {
    const TRun r = RunCli(dir, c.words);
    EXPECT_EQ(r.Code, 1) << c.words[0];
    EXPECT_EQ(r.Err, "Error while processing parameters: " + c.message + "\n");
    EXPECT_NE(r.Out.find("**** failure Exception:" + c.message + ":" + CommandLine(c.words)),
              std::string::npos)
        << r.Out;
    // Only an unexpected kind of failure is logged with where it was raised.
    EXPECT_EQ(r.Out.find("**** Exception: ") != std::string::npos, c.backTrace) << r.Out;
  }
}

TEST(CliTest, ALogFileThatIsAnInputIsRefusedAndTheInputKept) {
  TTempFolder dir;
  dir.Write("p.ovt", kSmallProject);
  const TRun r = RunCli(dir, {"--listnodes", "p.ovt", "-o", "./p.ovt"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("Log file ./p.ovt is one of the input files"), std::string::npos) << r.Err;
  EXPECT_EQ(TTempFolder::Read(dir.File("p.ovt")), kSmallProject);
  // A script is an input too.
  dir.Write("s.txt", "Temperature=5\n");
  const TRun s = RunCli(dir, {"--listnodes", "p.ovt", "--script", "s.txt", "-o", "s.txt"});
  EXPECT_EQ(s.Code, 1);
  EXPECT_EQ(TTempFolder::Read(dir.File("s.txt")), "Temperature=5\n");
}

TEST(CliTest, NoWordsPrintTheVersionLine) {
  TTempFolder dir;
  const TRun r = RunCli(dir, {});
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out.rfind("ORVANTE ", 0), 0u) << r.Out;
  // The build's own word size.
  EXPECT_NE(r.Out.find("  " + std::to_string(sizeof(void*) * 8) + " bit ("), std::string::npos);
  EXPECT_EQ(r.Out.substr(r.Out.find('\n') + 1),
            "orvante-cli --help lists the switches and commands.\n");
  EXPECT_EQ(r.Err, "");
}

TEST(CliTest, AnInteractiveStartCalculatesTheLineListOfItsProject) {
  TTempFolder dir;
  dir.Write("a.ovt", kSmallProject);
  const TRun r = RunCli(dir, {"a.ovt"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
}

TEST(CliTest, AnInteractiveStartReportsAFileThatFailsAndGoesOn) {
  TTempFolder dir;
  dir.Write("a.ovt", kSmallProject);
  dir.Write("bad.ovt", "<?xml version=\"1.0\"?>\n<Mixture Name=\"b\"\n");
  dir.Write("c.lin", "1\n");
  const TRun r = RunCli(dir, {"a.ovt", "bad.ovt", "c.lin", "--np", "0"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err.rfind("Error on loading bad.ovt:\n", 0), 0u) << r.Err;
  // The third file was still taken (it names the observations), so no
  // error mentions it.
  EXPECT_EQ(r.Err.find("c.lin"), std::string::npos) << r.Err;
}

// What a first run meets: a missing file is said to be missing and nothing
// else is printed for it; a project file that is not well-formed XML gives
// the reader's position; "--help" lists the switches and commands.
TEST(CliTest, MissingFilesBrokenProjectsAndHelpSayWhatTheyAre) {
  TTempFolder dir;
  dir.Write("garbage.ovt", "garbage <xml");
  for (const char* missing : {"nosuch.ovt", "nosuch.lin"}) {
    const TRun r = RunCli(dir, {missing, "--np", "0"});
    EXPECT_EQ(r.Code, 1) << missing;
    EXPECT_EQ(r.Err,
              "Error on loading " + std::string(missing) + ":\n" + missing + " does not exist\n");
    EXPECT_EQ(r.Out, "") << missing; // no line list of a project nothing was loaded into
  }
  {
    const TRun r = RunCli(dir, {"--listnodes", "garbage.ovt", "--np", "0"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("garbage.ovt (line 1 pos 1)"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Not Yet Implemented"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("**** Exception: "), std::string::npos) << r.Out; // no back-trace
  }
  {
    // A missing data file goes to the overlays, which name it in the log.
    const TRun r = RunCli(dir, {"nosuch.dat", "--np", "0", "-o", "out.log"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Err, "Error on loading nosuch.dat:\nOverlay Load from nosuch.dat failed\n");
    const std::string log = TTempFolder::Read(dir.File("out.log"));
    EXPECT_NE(log.find("Overlay Load from nosuch.dat as ExperimentalPlot: Cannot open file "
                       "\"nosuch.dat\""),
              std::string::npos)
        << log;
  }
  for (const char* word : {"--help", "-h"}) {
    const TRun r = RunCli(dir, {word});
    EXPECT_EQ(r.Code, 0) << word;
    EXPECT_EQ(r.Out.rfind("Usage: orvante-cli", 0), 0u) << r.Out;
    // Every switch and command the program takes is in the text.
    for (const char* w : {"-o",
                          "--np",
                          "--script",
                          "--exec",
                          "--template",
                          "--overlay",
                          "--tolerance",
                          "--fail",
                          "--linelistmode",
                          "--check",
                          "--checkfile",
                          "--checkderivatives",
                          "--offset",
                          "--QNOmask",
                          "--skipelowercheck",
                          "--doubleablevels",
                          "--sort",
                          "--interpolate",
                          "--orvanteversion",
                          "--cvttopert",
                          "--exprcheck",
                          "--AllCALPGMpert",
                          "--closed",
                          "--CO06",
                          "--CO10",
                          "--trackmemory",
                          "--listnodes",
                          "--energies",
                          "--energiesbysymmetry",
                          "--qtable",
                          "--fit",
                          "--intensityfit",
                          "--fitlower",
                          "--fitupper",
                          "--fitcdlower",
                          "--fitcdupper",
                          "--H(",
                          "--T(",
                          "--import",
                          "--testovt",
                          "--testeig",
                          "--testexpr",
                          "--testalg",
                          "--testjplcat",
                          "--testparimport",
                          "--testhitranimport",
                          "--testovtimport",
                          "--checkcalcpar",
                          "README"})
      EXPECT_NE(r.Out.find(std::string(w) + (w[0] == '-' && w[1] != '-' ? " " : "")),
                std::string::npos)
          << w;
    EXPECT_EQ(r.Err, "");
  }
}

// "--cvttopert" turns the constants of every state into perturbation terms
// before the command: the levels and lines of the samples do not move.
TEST(CliTest, ConvertingToPerturbationsKeepsTheSamplesLevelsAndLines) {
  TTempFolder dir;
  const std::string samples = ORVANTE_SAMPLES_DIR;
  for (const auto& [command, project, reference] :
       {std::tuple<const char*, const char*, const char*>{"--testovt", "co.ovt", "co.lines"},
        {"--testeig", "co.ovt", "co.levels"},
        {"--testeig", "ch3f.ovt", "ch3f.levels"}}) {
    const TRun r = RunCli(dir, {"--cvttopert", command, samples + "/" + project,
                                samples + "/" + reference, "--np", "0"});
    EXPECT_EQ(r.Code, 0) << project << r.Out << r.Err;
    EXPECT_EQ(r.Out.rfind("OK (", 0), 0u) << r.Out;
  }
  const TRun listed = RunCli(dir, {"--cvttopert", "--listnodes", samples + "/co.ovt"});
  EXPECT_EQ(listed.Code, 0) << listed.Err;
  EXPECT_NE(listed.Out.find("TLinearPerturbation"), std::string::npos) << listed.Out;
}

// The partition function of the sample at its automatic origin: the
// listing's Q against the rigid-rotor limit kT/hcB + 1/3, and the table's
// running sum against the direct sum over the listed levels (J <= 20).
TEST(CliTest, TheSamplesPartitionFunctionIsTheDirectSum) {
  TTempFolder dir;
  const std::string co = std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt";
  const double B = 1.922528, D = 6.121e-6, kT = 0.69503457 * 300;
  double direct = 0;
  for (int J = 0; J <= 20; ++J) {
    const double x = J * (J + 1.0);
    direct += (2 * J + 1) * std::exp(-(B * x - D * x * x) / kT);
  }
  const TRun table = RunCli(dir, {"--qtable", co, "--np", "0"});
  ASSERT_EQ(table.Code, 0) << table.Err;
  const size_t row = table.Out.find("\n300 ");
  ASSERT_NE(row, std::string::npos) << table.Out;
  EXPECT_NEAR(std::stod(table.Out.substr(row + 5)), direct, 1e-6 * direct) << table.Out;

  const TRun levels = RunCli(dir, {"--energies", co, "--np", "0"});
  ASSERT_EQ(levels.Code, 0) << levels.Err;
  const std::string key = "Q from Default Partition Function = ";
  const size_t q = levels.Out.find(key);
  ASSERT_NE(q, std::string::npos) << levels.Out;
  EXPECT_NEAR(std::stod(levels.Out.substr(q + key.size())), kT / B + 1.0 / 3, 1e-3 * kT / B);
  const size_t qsum = levels.Out.find("Qsum = ");
  ASSERT_NE(qsum, std::string::npos);
  EXPECT_NEAR(std::stod(levels.Out.substr(qsum + 7)), direct, 1e-6 * direct);
}

// At T = 0 only the ground level is populated: the partition function is its
// degeneracy (1 for CO's J = 0) and the one line left is R(0), with the
// whole of its strength mu^2/3.
TEST(CliTest, AtZeroTemperatureOnlyTheGroundLevelAbsorbs) {
  TTempFolder dir;
  const std::string co = std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt";
  const TRun lines = RunCli(dir, {co, "Mixture.Simulation.Temperature=0", "--np", "0"});
  ASSERT_EQ(lines.Code, 0) << lines.Err;
  EXPECT_NE(lines.Out.find("1 Lines above OThreshold"), std::string::npos) << lines.Out;
  const size_t r0 = lines.Out.find(": R(0)");
  ASSERT_NE(r0, std::string::npos) << lines.Out;
  const double mu = 0.1098;
  const std::string row = lines.Out.substr(lines.Out.rfind('\n', r0) + 1);
  std::istringstream fields(row);
  std::string w;
  std::vector<std::string> words;
  while (fields >> w && w != ":")
    words.push_back(w);
  ASSERT_GE(words.size(), 11u) << row;
  EXPECT_NEAR(std::stod(words[10]), mu * mu / 3, 1e-6) << row; // the intensity column
  const TRun levels = RunCli(dir, {"--energies", co, "Mixture.Simulation.Temperature=0"});
  ASSERT_EQ(levels.Code, 0) << levels.Err;
  EXPECT_NE(levels.Out.find("Q from Default Partition Function = 1\n"), std::string::npos)
      << levels.Out;
}

} // namespace

// The main job: the shipped sample's pure rotational lines, printed on
// standard output, lie at 2B(J+1) - 4D(J+1)^3 of the sample's constants.
TEST(CliTest, TheSampleProjectPrintsItsRotationalLines) {
  const double B = 1.922528, D = 6.121e-6; // as in samples/co.ovt
  TTempFolder dir;
  const TRun r = RunCli(dir, {ORVANTE_SAMPLES_DIR "/co.ovt"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  std::istringstream lines(r.Out);
  std::string line;
  std::vector<int> seen;
  while (std::getline(lines, line)) {
    const size_t at = line.find(": R(");
    if (at == std::string::npos) {
      EXPECT_EQ(line.find(": P("), std::string::npos) << line;
      continue;
    }
    const int J = std::stoi(line.substr(at + 4));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;)
      w.push_back(s);
    ASSERT_GT(w.size(), 9u) << line;
    const double x = J + 1.0;
    EXPECT_NEAR(std::stod(w[9]), 2 * B * x - 4 * D * x * x * x, 6e-5) << line;
    seen.push_back(J);
  }
  // Every R line from J" = 1 to 19 (J <= 20); R(0) is below the printing
  // threshold and only counted in the total.
  std::vector<int> want;
  for (int J = 1; J <= 19; ++J)
    want.push_back(J);
  EXPECT_EQ(seen, want) << r.Out;
  EXPECT_NE(r.Out.find("19 Lines above OThreshold, Total intensity = "), std::string::npos)
      << r.Out;
}

TEST(CliTest, ImportsAHitranListAsTheProject) {
  TTempFolder dir;
  // Six records of the 160-character layout (written field by field).
  std::string text;
  for (int J = 0; J < 6; ++J) {
    char rec[200];
    std::snprintf(rec, sizeof rec,
                  " 51%12.6f%10.3E%10.3E%5.3f%5.3f%10.4f%4.2f%8.5f%15s%15s%-15s     R%3d      "
                  "344444             %7.1f%7.1f",
                  2147.0 + 3.8 * J, 1e-19, 30.0, 0.05, 0.06, 3.86 * J * (J + 1) / 2, 0.75, -0.001,
                  "1", "0", "", J, 2.0 * J + 3, 2.0 * J + 1);
    ASSERT_EQ(std::string(rec).size(), 160u) << rec;
    text += std::string(rec) + "\n";
  }
  dir.Write("lines.par", text);
  const TRun r = RunCli(dir, {"--import", "hitran", "lines.par", "-o", "out.log", "--np", "0"});
  EXPECT_EQ(r.Code, 0) << r.Err << TTempFolder::Read(dir.File("out.log"));
  const TRun more =
      RunCli(dir, {"--import", "hitran", "lines.par", "extra", "-o", "out.log", "--np", "0"});
  EXPECT_EQ(more.Code, 1);
  EXPECT_NE((more.Err + TTempFolder::Read(dir.File("out.log")))
                .find("1 unused or unrecognized parameter(s), starting from extra"),
            std::string::npos)
      << more.Err;
}
