// The batch commands on a project's stored line window: the CO sample with
// its R lines R(J) = 2B(J+1) - 4D(J+1)^3 stored as lines, a three-column
// peak file at the true positions, the search and its check through the
// program, and the reassignment and regeneration in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "orvante/app/AutoFit.h"
#include "orvante/app/CommandLine.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/node/Global.h"
#include "tests/orvante/BatchGuard.h"
#include "tests/orvante/InProcessCli.h"
#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"

namespace {

constexpr double B = 1.922528, D = 6.121e-6;

double RLine(int32_t J, double b, double d) {
  const double k = J + 1;
  return 2 * b * k - 4 * d * k * k * k;
}

struct TRow {
  int32_t J;
  std::string StdDev; // "Inf": a trial line, "-Inf": a check line
  double Position;
  bool Manifolds = true;
};

// The CO sample with B and D floated at the given values, its stored line
// window holding the rows, and an automatic fitter.
std::string Project(double b, double d, const std::vector<TRow>& rows) {
  std::string p = TTempFolder::Read(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt");
  const std::string pb = "<Parameter Name=\"B\" Value=\"1.922528\"/>";
  const std::string pd = "<Parameter Name=\"D\" Value=\"6.121E-6\"/>";
  p.replace(p.find(pb), pb.size(),
            "<Parameter Name=\"B\" Value=\"" + FloatToStr(b) + "\" Float=\"True\"/>");
  p.replace(p.find(pd), pd.size(),
            "<Parameter Name=\"D\" Value=\"" + FloatToStr(d) + "\" Float=\"True\"/>");
  std::string lines = "&#10;";
  for (const TRow& r : rows) {
    const std::string man = r.Manifolds ? "X" : "";
    const std::string up = IntToStr(r.J + 1), lo = IntToStr(r.J);
    lines += "12C16O&#9;" + man + "&#9;" + up + "&#9;e&#9;1&#9;" + man + "&#9;" + lo +
             "&#9;e&#9;1&#9;" + FloatToStr(r.Position) + "&#9;" + r.StdDev +
             "&#9;0&#9;0&#9;&#9;R(" + lo + ") : X1Sigma+ " + up + " e - X1Sigma+ " + lo + " e&#10;";
  }
  const std::string extra = "  <FormSettings Name=\"LineWindow\" AcceptEdit=\"0.001\" Lines=\"" +
                            lines +
                            "\"/>\n"
                            "  <AutoFitter Name=\"AutoFitter\">\n"
                            "    <Parameter Name=\"SearchWindow\" Value=\"0.05\"/>\n"
                            "  </AutoFitter>\n";
  p.insert(p.find("</Mixture>"), extra);
  return p;
}

// Trial lines R(2), R(5), R(9) and six check lines at the positions of the
// starting constants; peaks at the true positions and three decoys around
// each trial line.
struct TSearchFiles {
  static constexpr double B0 = B * (1 + 2e-4), D0 = D * 1.1;
  explicit TSearchFiles(const TTempFolder& dir) {
    std::vector<TRow> rows;
    for (int32_t J : {2, 5, 9})
      rows.push_back({J, "Inf", RLine(J, B0, D0)});
    for (int32_t J : {0, 1, 3, 4, 6, 7})
      rows.push_back({J, "-Inf", RLine(J, B0, D0)});
    dir.Write("proj.ovt", Project(B0, D0, rows));
    std::vector<double> x;
    for (int32_t J = 0; J <= 10; ++J)
      x.push_back(RLine(J, B, D));
    for (int32_t J : {2, 5, 9})
      for (double d : {-0.03, 0.02, 0.04})
        x.push_back(RLine(J, B, D) + d);
    std::sort(x.begin(), x.end());
    std::string peaks;
    for (double v : x)
      peaks += FloatToStr(v) + " 1 0.0005\n";
    dir.Write("peaks.txt", peaks);
  }
};

// The program's batch handling in this process, with its document.
class AutoFitCommands : public TInProcessCli {
protected:
  std::unique_ptr<TLineNoForm> Stored() {
    return std::unique_ptr<TLineNoForm>(LineNoForm::LoadLineNoForm(doc.Mixture()));
  }
};

TEST(AutoFitCli, SearchAndItsCheckThroughTheProgram) {
  TTempFolder dir;
  TSearchFiles files(dir);
  const TRun run = RunCli(dir, {"--autofit", "proj.ovt", "peaks.txt", "-o", "a.log", "--np", "4"});
  const std::string log = TTempFolder::Read(dir.File("a.log"));
  ASSERT_EQ(run.Code, 0) << run.Err << log;
  EXPECT_NE(log.find("Search on 3 transitions, 0 already assigned, 6 check transitions, minimum 5"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Breakdown of 64 trials:"), std::string::npos) << log;
  // The best trial matches all six check lines.
  EXPECT_NE(log.find("\n  1    6 "), std::string::npos) << log;
}

TEST_F(AutoFitCommands, TestAutoFitAgainstTheSearchsResult) {
  TSearchFiles files(dir);
  // The expected project: the search run here on the same files.
  doc.LoadFile(dir.File("proj.ovt"), false);
  Global::AddOverlay(dir.File("peaks.txt"), true, TResonanceUnits::cm1);
  TAutoFitter* f = LineNoForm::AutofitItemClick(doc.Mixture());
  ASSERT_TRUE(LineNoForm::RunAutoFit(doc.Mixture(), f));
  ASSERT_GT(f->NSavedTrials(), 0);
  doc.SaveMixtureTo(dir.File("expected.ovt"));
  std::string out =
      Run({"--testautofit", dir.File("proj.ovt"), dir.File("peaks.txt"), dir.File("expected.ovt")});
  EXPECT_NE(out.find("OK ("), std::string::npos) << out;
  EXPECT_EQ(CommandLine::ExitCode(), 0) << out;

  // One stored trial with another trial number.
  std::string expected = TTempFolder::Read(dir.File("expected.ovt"));
  const std::string key = "TrialNo=\"\n";
  const size_t at = expected.find(key);
  ASSERT_NE(at, std::string::npos) << expected;
  expected.insert(at + key.size(), "1");
  dir.Write("wrong.ovt", expected);
  out = Run({"--testautofit", dir.File("proj.ovt"), dir.File("peaks.txt"), dir.File("wrong.ovt")});
  EXPECT_EQ(out.find("OK ("), std::string::npos) << out;
  EXPECT_NE(out.find("TrialNo"), std::string::npos) << out;
  EXPECT_EQ(CommandLine::ExitCode(), 1) << out;
}

// Lines measured before, 0.0003 from today's peaks.
std::vector<TRow> MeasuredRows() {
  std::vector<TRow> rows;
  for (int32_t J = 0; J < 6; ++J)
    rows.push_back({J, "0.01", RLine(J, B, D) + 0.0003});
  return rows;
}

void WritePeaks(const TTempFolder& dir) {
  std::string peaks;
  for (int32_t J = 0; J < 6; ++J)
    peaks += FloatToStr(RLine(J, B, D)) + " 1 0.0005\n";
  dir.Write("peaks.txt", peaks);
}

TEST_F(AutoFitCommands, ReassignAndItsCheck) {
  dir.Write("proj.ovt", Project(B, D, MeasuredRows()));
  WritePeaks(dir);
  const std::string out = Run({"--reassign", dir.File("proj.ovt"), dir.File("peaks.txt")});
  EXPECT_NE(out.find("6 of 6 lines assigned"), std::string::npos) << out;
  std::unique_ptr<TLineNoForm> f = Stored();
  ASSERT_EQ(f->Lines.Count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    const int32_t J = f->Lines[i].Lower.J / 2;
    EXPECT_NEAR(f->Lines[i].Line.Position, RLine(J, B, D), 1e-9) << i;
    EXPECT_DOUBLE_EQ(f->Lines[i].StdDev, 0.0005) << i;
  }
  // The check runs the lines window's reassignment, whose nearest-line
  // fitter is the window's own (the project's automatic fitter stays as it
  // was): the expected project is what that command leaves.
  doc.LoadFile(dir.File("proj.ovt"), false);
  Global::AddOverlay(dir.File("peaks.txt"), true, TResonanceUnits::cm1);
  std::unique_ptr<TLinesModel> owned;
  TLinesModel* model = LineWindow::CurrentModel(doc.Mixture(), owned);
  model->ReassignNearestItemClick();
  LineWindow::WriteBack(doc.Mixture(), *model);
  doc.SaveMixtureTo(dir.File("expected.ovt"));
  // The same with one line 0.01 off.
  model->Lines[2].Line.Position += 0.01;
  LineWindow::WriteBack(doc.Mixture(), *model);
  doc.SaveMixtureTo(dir.File("off.ovt"));
  // Each check through the program, in a process of its own.
  auto check = [&](const std::string& expected) {
    const TRun run = RunCli(
        dir, {"--testreassign", "proj.ovt", "peaks.txt", expected, "-o", "c.log", "--np", "0"});
    return std::make_pair(run.Code, TTempFolder::Read(dir.File("c.log")));
  };
  auto [code, log] = check("expected.ovt");
  EXPECT_NE(log.find("OK ("), std::string::npos) << log;
  EXPECT_EQ(code, 0) << log;
  std::tie(code, log) = check("off.ovt");
  EXPECT_EQ(log.find("OK ("), std::string::npos) << log;
  EXPECT_NE(log.find("1 failure(s) out of"), std::string::npos) << log;
  EXPECT_EQ(code, 1);
  // Against the project before it, the lines differ.
  std::tie(code, log) = check("proj.ovt");
  EXPECT_EQ(log.find("OK ("), std::string::npos) << log;
  EXPECT_NE(log.find("Lines"), std::string::npos) << log;
  EXPECT_EQ(code, 1);
}

TEST_F(AutoFitCommands, RegenerateFillsTheLevelsIn) {
  std::vector<TRow> rows = MeasuredRows();
  for (TRow& r : rows)
    r.Manifolds = false;
  dir.Write("proj.ovt", Project(B, D, rows));
  Run({"--regenerate", dir.File("proj.ovt")});
  EXPECT_EQ(CommandLine::ExitCode(), 0);
  std::unique_ptr<TLineNoForm> f = Stored();
  ASSERT_EQ(f->Lines.Count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(f->Lines[i].Upper.Manifold, "X") << i;
    EXPECT_EQ(f->Lines[i].Lower.Manifold, "X") << i;
  }
}

TEST_F(AutoFitCommands, DeleteUnusedFreesTheStatesNoStoredLineUses) {
  // The sample with a second state, far above, that no stored line reaches.
  std::string p = Project(B, D, MeasuredRows());
  const std::string end = "</Linear>\n      </LinearManifold>";
  p.insert(p.find(end) + 9,
           "        <Linear Name=\"A\"><Parameter Name=\"Origin\" Value=\"50000\"/>"
           "<Parameter Name=\"B\" Value=\"1.6\"/></Linear>\n");
  dir.Write("proj.ovt", p);
  auto states = [&] {
    auto* m = dynamic_cast<TMolecule*>(doc.Mixture()->FindMolecule("12C16O"));
    TManifold* x = m ? m->ManifoldWithName("X") : nullptr;
    return x ? int32_t(x->States.size()) : -1;
  };
  // The count is checked before anything is deleted.
  std::string out = Run({"--deleteunused", dir.File("proj.ovt"), "x"});
  EXPECT_NE(out.find("1 unused or unrecognized parameter(s), starting from x "), std::string::npos)
      << out;
  EXPECT_EQ(states(), 2);
  out = Run({"--deleteunused", dir.File("proj.ovt")});
  ASSERT_EQ(states(), 1) << out;
  auto* m = dynamic_cast<TMolecule*>(doc.Mixture()->FindMolecule("12C16O"));
  EXPECT_EQ(m->ManifoldWithName("X")->States[0]->GetName(), "X1Sigma+");
  // The stored lines are written back as they were.
  EXPECT_EQ(Stored()->Lines.Count(), 6);
  const TRun run = RunCli(dir, {"--deleteunused", "proj.ovt", "-o", "d.log", "--np", "0"});
  EXPECT_EQ(run.Code, 0) << TTempFolder::Read(dir.File("d.log"));
}

TEST(AutoFitCli, RegenerateTakesOnlyTheProject) {
  TTempFolder dir;
  dir.Write("proj.ovt", Project(B, D, MeasuredRows()));
  const TRun run = RunCli(dir, {"--regenerate", "proj.ovt", "x", "-o", "r.log", "--np", "0"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(TTempFolder::Read(dir.File("r.log")).find("unused or unrecognized parameter"),
            std::string::npos);
}

} // namespace
