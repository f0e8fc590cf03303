// The checks of the command-line fits: the one-line summary against the
// expected one, and a fit report against a reference report written in the
// line fitter's layout (tolerances from the written digits).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
// g++ 12 warns inside the standard library's regex engine (a known false
// positive); nothing of ours is concerned.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

#include "orvante/app/CheckFit.h"
#include "orvante/app/CommandLine.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"

namespace {

// The counts a check run keeps (the command line keeps them per run).
int32_t NTried = 0, NFailures = 0;

struct TCounters {
  TCounters() : saved{NTried, NFailures, CommandLine::ExitCode()} {
    NTried = 0;
    NFailures = 0;
    CommandLine::SetExitCode(0);
  }
  ~TCounters() {
    NTried = saved[0];
    NFailures = saved[1];
    CommandLine::SetExitCode(saved[2]);
  }
  int32_t saved[3];
};

TEST(CheckResultTest, TokensAndTheReportLine) {
  const struct {
    const char* expected;
    const char* calculated;
    bool ok;
  } cases[] = {
      {"Average Error: 0.0123", "Average Error: 0.0123", true},
      {"Average Error: 0.0123", "Average Error: 0.0124", true},  // 1e-4 < 1.6 units
      {"Average Error: 0.0123", "Average Error: 0.0126", false}, // 3 units
      {"x 0.5)", "x 0.5)", true},
      {"x 0.5)", "x 0.6)", true},
      {"x 0.5)", "x 0.7)", false},
      {"Initial Average", "Initial average", false}, // other words as text
      {"a 1", "a 1 b", false},
      {"a 1.5", "a Nan", false},
      {"a 1.5", "a nan)", false},
      {"a -x", "a -y", false}, // a word that only begins like a number
      {"a 5", "a 6", false},   // one character: text
      {"", "", true},
  };
  for (const auto& c : cases) {
    TCounters counters;
    NTried = 7;
    LogCapture log;
    CommandLine::StartTime = 0;
    EXPECT_EQ(CommandLine::CheckResult(c.expected, c.calculated, 1.5e-3, NTried, NFailures), c.ok)
        << c.expected << " | " << c.calculated;
    const std::string text = log.Text();
    if (c.ok) {
      EXPECT_TRUE(std::regex_match(
          text,
          std::regex("OK \\(    7\\) Largest Error = +1\\.5[0-9]*E-0*3 +[0-9]+\\.[0-9]{3} s  : "
                     "\\(" +
                     std::regex_replace(std::string(c.calculated), std::regex("[().]"), "\\$&") +
                     "\\)( .*)?\n"))) // then the command line of a run, when there was one
          << text;
      EXPECT_EQ(CommandLine::ExitCode(), 0);
    } else {
      const std::string head = std::string("**** failure: Fit mismatch :") + c.calculated + "<>";
      EXPECT_EQ(text.rfind(head, 0), 0u) << text;
      EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
      EXPECT_EQ(CommandLine::ExitCode(), 1);
    }
  }
  // Failures of the report check: the count stands in front, the exit code is 1.
  TCounters counters;
  NFailures = 2;
  LogCapture log;
  EXPECT_TRUE(CommandLine::CheckResult("a", "a", 0, NTried, NFailures));
  EXPECT_EQ(log.Text().rfind(" Largest Error = ", 0), 0u) << log.Text();
  EXPECT_EQ(CommandLine::ExitCode(), 1);
}

// ---- fit reports

struct TRow {
  std::string Old, New, Sigma, Change, Sens, Summary, Name;
};

std::string Row(int i, const TRow& r, bool change = true) {
  std::string s = Format("%3d", i) + " " + r.Old + " " + r.New + " " + r.Sigma + " ";
  if (change) s += r.Change + " ";
  return s + r.Sens + "   " + r.Summary + " " + r.Name + "\n";
}

// A report in the line fitter's layout; correlation rows as given.
std::string Report(const std::vector<TRow>& rows, const std::vector<std::string>& correlations,
                   bool change = true) {
  std::string s = "SVD fit: 12 Observations,  " + std::to_string(rows.size()) + " Parameters\n";
  s += "Initial Average Error: 0.5  (Unweighted: 0.7)\nPredicted New Error:   0.01\n";
  s += "Parameters:\n";
  s += std::string("  # Old                 New                 Std Dev   ") +
       (change ? "Change/Std " : "") + "Sens    Summary              Name\n";
  for (size_t i = 0; i < rows.size(); ++i)
    s += Row(int(i) + 1, rows[i], change);
  if (rows.size() > 1) {
    s += "\nCorrelation Matrix\n";
    if (rows.size() > 2) s += "Largest off-diagonal element = 0.9 at 2,1 = a, b\n";
    s += "      1      2\n";
    for (const std::string& c : correlations)
      s += c + "\n";
  }
  return s;
}

const std::vector<TRow> kRows = {
    {"1.92000000", "1.92252800", "1.2e-7", "21066.6667", "1e-8", "1.92252800(12)", "X.B"},
    {"6.0e-6", "6.121e-6", "1.5e-11", "8066.6", "2e-12", "6.1210(15)e-6", "X.D"},
};
const std::vector<std::string> kCorrelations = {"  1  1.000000", "  2  -0.912345  1.000000"};

class CheckFitStreamTest : public ::testing::Test {
protected:
  // Writes the reference as p.out and compares the calculated report with it.
  double Check(const std::string& calc, const std::string& reference, int32_t nParams = 2,
               int32_t lineListMode = 0) {
    dir.Write("p.out", reference);
    TMemoryStream stream(calc);
    log.reset(); // the old capture gives the log back first
    log = std::make_unique<LogCapture>();
    return CheckOrvante::CheckFitStream(stream, dir.File("p.lin"), nParams, NTried, 0, NFailures,
                                        lineListMode);
  }
  std::string Log() { return log->Text(); }
  TTempFolder dir;
  TCounters counters;
  std::unique_ptr<LogCapture> log;
};

TEST_F(CheckFitStreamTest, IdenticalReportsAgree) {
  const std::string r = Report(kRows, kCorrelations);
  EXPECT_EQ(Check(r, r), 0);
  EXPECT_EQ(NFailures, 0);
  // Per row Old, New, Sigma, Change, Sens; then the three correlations.
  EXPECT_EQ(NTried, 2 * 5 + 3);
  EXPECT_EQ(Log(), "");
}

TEST_F(CheckFitStreamTest, Tolerances) {
  const struct {
    int row;
    std::string TRow::*field;
    const char* value;
    bool fails;
  } cases[] = {
      // New: 1.6e-8 per row, times 4000000, both rows: 0.128.
      {0, &TRow::New, "1.94252800", false},
      {0, &TRow::New, "2.10000000", true},
      // Sigma: 1.6e-8 x 100 x 2 = 3.2e-6.
      {0, &TRow::Sigma, "3.0e-7", false},
      {0, &TRow::Sigma, "5.00e-6", true},
      // Old keeps its plain tolerance: 2 x 1.6e-8.
      {0, &TRow::Old, "1.92000003", false},
      {0, &TRow::Old, "1.92000004", true},
      // A Change above 10000 doubles: 2 x 2 x 1.6e-4 = 6.4e-4.
      {0, &TRow::Change, "21066.6672", false},
      {0, &TRow::Change, "21066.6674", true},
      // Below 10000 it does not: 2 x 0.16.
      {1, &TRow::Change, "8066.9", false},
      {1, &TRow::Change, "8067.0", true},
      {1, &TRow::Sens, "Nan", true},
  };
  const std::string reference = Report(kRows, kCorrelations);
  for (const auto& c : cases) {
    std::vector<TRow> rows = kRows;
    rows[size_t(c.row)].*c.field = c.value;
    NFailures = 0;
    Check(Report(rows, kCorrelations), reference);
    EXPECT_EQ(NFailures, c.fails ? 1 : 0) << c.value << "\n" << Log();
  }
}

TEST_F(CheckFitStreamTest, FailureMessages) {
  const std::string reference = Report(kRows, kCorrelations);
  auto withRows = [](std::vector<TRow> rows) { return Report(rows, kCorrelations); };
  {
    NFailures = 0; // a failure before "Initial" ends the check
    std::vector<TRow> rows = kRows;
    rows[0].New = "2.50000000";
    Check(withRows(rows), reference);
    const std::string l = Log();
    EXPECT_NE(l.find("Line 6 of New:New out of tolerance("), std::string::npos) << l;
    EXPECT_NE(l.find("Read=1.922528 Calc=2.5 0.577472\n"), std::string::npos) << l;
    // The two rows follow, each led by its report's name.
    EXPECT_NE(l.find("\nNew" + std::string(dir.File("p.out").size() - 3, ' ') + " "),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("\n" + dir.File("p.out") + " "), std::string::npos) << l;
  }
  {
    NFailures = 0; // a failure before "Initial" ends the check
    std::vector<TRow> rows = kRows;
    rows[1].Name = "X.H";
    Check(withRows(rows), reference);
    EXPECT_NE(Log().find(":Different Names\n"), std::string::npos) << Log();
  }
  {
    NFailures = 0; // a failure before "Initial" ends the check
    std::vector<TRow> rows = kRows;
    std::string calc = withRows(rows);
    calc.replace(calc.find("  2 6.0e-6"), 3, "  3");
    Check(calc, reference);
    EXPECT_NE(Log().find(":Parameters out of order\n"), std::string::npos) << Log();
  }
  {
    NFailures = 0;
    // One parameter more on either side.
    std::vector<TRow> three = kRows;
    three.push_back({"1", "1", "1", "0", "1", "1(1)", "X.H"});
    Check(Report(three, kCorrelations), reference);
    EXPECT_NE(Log().find("of New:Extra parameter X.H\n"), std::string::npos) << Log();
    NFailures = 0;
    Check(reference, Report(three, kCorrelations));
    EXPECT_NE(Log().find(":Extra parameter X.H\n"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("of New:"), std::string::npos) << Log();
  }
  {
    NFailures = 0; // a failure before "Initial" ends the check
    std::vector<TRow> rows = kRows;
    rows[0].Summary = "1.92252800";
    Check(withRows(rows), reference);
    EXPECT_NE(Log().find("of New:Bad ()\n"), std::string::npos) << Log();
    rows[0].Summary = "1.92252800(x)";
    NFailures = 0;
    Check(withRows(rows), reference);
    EXPECT_NE(Log().find("of New:Bad err:x\n"), std::string::npos) << Log();
  }
  {
    NFailures = 0;
    Check(Report(kRows, {"  1  1.000000", "  3  -0.912345  1.000000"}), reference);
    EXPECT_NE(Log().find("of New:Expected 2\n"), std::string::npos) << Log();
    NFailures = 0;
    Check(Report(kRows, {"  1  1.000000", "  2  -0.915000  1.000000"}), reference);
    EXPECT_NE(Log().find(":2,1 out of tolerance("), std::string::npos) << Log();
    // The failures of the report stand in front of the summary line.
    EXPECT_EQ(Log().substr(Log().rfind('\n') + 1),
              IntToStr(NFailures) + " failure(s) out of " + IntToStr(NTried));
  }
}

TEST_F(CheckFitStreamTest, SummaryTexts) {
  double v = 0, tol = 0, err = 0;
  EXPECT_EQ(CheckOrvante::SplitSummary("1.2345(12)", v, tol, err), "");
  EXPECT_DOUBLE_EQ(v, 1.2345);
  EXPECT_NEAR(tol, 1.6e-4, 1e-15);
  EXPECT_NEAR(err, 0.0012, 1e-15);
  EXPECT_EQ(CheckOrvante::SplitSummary("6.1210(15)e-6", v, tol, err), "");
  EXPECT_DOUBLE_EQ(v, 6.121e-6);
  EXPECT_NEAR(err, 1.5e-9, 1e-20);
  EXPECT_EQ(CheckOrvante::SplitSummary("Nan(3)", v, tol, err), "");
  EXPECT_TRUE(std::isnan(err));
  EXPECT_EQ(CheckOrvante::SplitSummary("1.5", v, tol, err), "Bad ()");
  EXPECT_EQ(CheckOrvante::SplitSummary("1.5(e)", v, tol, err), "Bad err:e");
  // Different texts of the same value and error agree within the digits.
  const std::string reference = Report(kRows, kCorrelations);
  std::vector<TRow> rows = kRows;
  rows[0].Summary = "1.92252801(12)";
  Check(Report(rows, kCorrelations), reference);
  EXPECT_EQ(NFailures, 0) << Log();
  rows[0].Summary = "1.92252900(12)";
  Check(Report(rows, kCorrelations), reference);
  EXPECT_NE(Log().find(":Summary value out of tolerance("), std::string::npos) << Log();
}

TEST_F(CheckFitStreamTest, ReferenceWithoutChangeColumn) {
  const std::string reference = Report(kRows, kCorrelations, false);
  std::vector<TRow> rows = kRows;
  rows[0].Change = "1"; // not compared
  EXPECT_EQ(Check(Report(rows, kCorrelations), reference), 0);
  EXPECT_EQ(NFailures, 0) << Log();
  EXPECT_EQ(NTried, 2 * 4 + 3);
  // Bit 0x01 of the line-list mode compares Old and New only.
  NTried = 0;
  rows[0].Sigma = "1";
  Check(Report(rows, kCorrelations), reference, 2, 1);
  EXPECT_EQ(NFailures, 0) << Log();
  EXPECT_EQ(NTried, 2 * 2 + 3);
}

TEST_F(CheckFitStreamTest, ExpectedFailuresAreCountedNotPrinted) {
  const std::string reference = Report(kRows, kCorrelations);
  std::vector<TRow> rows = kRows;
  rows[0].New = "2.50000000";
  NFailures = -1; // "--fail 1"
  Check(Report(rows, kCorrelations), reference);
  EXPECT_EQ(NFailures, 0);
  EXPECT_EQ(Log(), "");
}

TEST_F(CheckFitStreamTest, MissingSectionsAndTheReferenceName) {
  Check("nothing here\n", Report(kRows, kCorrelations));
  EXPECT_EQ(Log(), "Line 2 of New:Initial not found\n");
  // One parameter: no correlation block needed.
  const std::vector<TRow> one = {kRows[0]};
  EXPECT_EQ(Check(Report(one, {}), Report(one, {})), 0);
  EXPECT_EQ(NFailures, 1);
  // The reference: the extension changed to ".out", else ".out" appended.
  NFailures = 0;
  dir.Write("q.lin.out", Report(one, {}));
  TMemoryStream stream(Report(one, {}));
  CheckOrvante::CheckFitStream(stream, dir.File("q.lin"), 1, NTried, 0, NFailures, 0);
  EXPECT_EQ(NFailures, 0);
  EXPECT_NE(Message([&] {
              TMemoryStream s(Report(one, {}));
              CheckOrvante::CheckFitStream(s, dir.File("none.lin"), 1, NTried, 0, NFailures, 0);
            }),
            "(no exception)");
}

// Without floated parameters the residual statistics are compared.
TEST_F(CheckFitStreamTest, ResidualsOnly) {
  const std::string reference = "   1  R(0)  3.8450  -0.0012\nAverage Error: 0.00123  (Unweighted: "
                                "0.00456)\n  12 points\n\nnot compared\n";
  EXPECT_EQ(Check(reference, reference, 0), 0);
  EXPECT_EQ(NFailures, 0) << Log();
  EXPECT_EQ(NTried, 0);
  std::string calc = reference;
  calc.replace(calc.find("0.00123"), 7, "0.00124"); // within 1.6 + 1.6 units
  Check(calc, reference, 0);
  EXPECT_EQ(NFailures, 0) << Log();
  calc.replace(calc.find("0.00124"), 7, "0.00127");
  Check(calc, reference, 0);
  EXPECT_EQ(NFailures, 1) << Log();
  EXPECT_NE(Log().find("Line 2 of New:Average out of tolerance("), std::string::npos) << Log();
  NFailures = 0;
  calc = reference;
  calc.replace(calc.find("12 points"), 9, "20 points"); // counts carry 1.6 too
  Check(calc, reference, 0);
  EXPECT_EQ(NFailures, 1) << Log();
  NFailures = 0;
  calc = reference;
  calc.replace(calc.find("not compared"), 12, "anything");
  Check(calc, reference, 0);
  EXPECT_EQ(NFailures, 0) << Log();
  Check("no statistics\n", reference, 0);
  EXPECT_EQ(Log(), "Line 2 of New:Average not found\n");
}

} // namespace
