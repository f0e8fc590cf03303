// SPFIT/SPCAT projects fitted from the command line: constants shared by
// states ("99") and tied by negative identifiers fit as one parameter, and
// an SPFIT line file given to "--fit" as it is, blends and all, against the
// least-squares solutions computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
// g++ 12 warns inside the standard library's regex engine (a known false
// positive); nothing of ours is concerned.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/RunTime.h"

namespace {

// One rotational line N+1 <- N of a 1Sigma state v of an SPFIT line file:
// the quanta N', v', N", v" in the fixed layout, frequency, error and, when
// given, the blend weight.
std::string Line(int32_t N, int32_t v, double f, const std::string& weight = "") {
  return Format("%3d%3d%3d%3d%24s %14.4f %10.4f", N + 1, v, N, v, "", f, 0.05) +
         (weight.empty() ? "" : "  " + weight) + "\n";
}

// The "New" column of the last parameter table, by row; NAN when absent.
double New(const std::string& log, int row) {
  const size_t table = log.rfind("\nParameters:");
  if (table == std::string::npos) return NAN;
  const std::string rest = log.substr(table);
  std::smatch m;
  if (!std::regex_search(rest, m, std::regex("\\n +" + std::to_string(row) + " +[^ ]+ +([^ ]+) ")))
    return NAN;
  return StrToFloat(m[1].str());
}

// Solves the 2 x 2 normal equations of rows (a, b; y).
struct TNormal {
  long double aa = 0, ab = 0, bb = 0, ay = 0, by = 0;
  void Add(double a, double b, double y) {
    aa += (long double)a * a;
    ab += (long double)a * b;
    bb += (long double)b * b;
    ay += (long double)a * y;
    by += (long double)b * y;
  }
  double X() const { return double((ay * bb - by * ab) / (aa * bb - ab * ab)); }
  double Y() const { return double((aa * by - ab * ay) / (aa * bb - ab * ab)); }
  double One() const { return double(ay / aa); } // the fit of a alone
};

// Lines of two states, B0 = 50000 and B1 = 49500 MHz, with offsets of a few
// tenths of a MHz so that no fit is exact.
struct TTwoStates {
  static constexpr double B[2] = {50000, 49500};
  TTwoStates() {
    for (int32_t v = 0; v < 2; ++v)
      for (int32_t N = 0; N < 6; ++N) {
        const double f = 2 * B[v] * (N + 1) + 0.1 * ((N * 3 + v) % 5 - 2);
        Text += Line(N, v, f);
        Rows.push_back({v, N, StrToFloat(Format("%.4f", f))});
      }
  }
  struct TRow {
    int32_t v, N;
    double f;
  };
  std::string Text;
  std::vector<TRow> Rows;
};

TEST(CALPGMFit, SharedAndTiedConstantsFitAsOneParameter) {
  const TTwoStates lines;
  // B of every state (99), and B1 tied to B0 by a negative identifier in
  // the ratio of their starting values 49500 / 50000.
  const double r = 49500.0 / 50000;
  struct TCase {
    const char* name;
    std::string par;
    double ratio; // B1 / B0
    std::string tie;
  } cases[] = {
      {"99", "t\n2 0 3\n1 2 0 0\n199 50000 1e-3\n11 1000000 0\n", 1,
       "t.1.X1.1.B := 0 + 1 * t.1.X0.0.B"},
      {"negative", "t\n2 0 3\n1 2 0 0\n100 50000 1e-3\n-111 49500 1e-3\n", r,
       "t.1.X1.1.B := 0 + 0.99 * t.1.X0.0.B"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTempFolder dir;
    dir.Write("t.par", c.par);
    dir.Write("t.lin", lines.Text);
    const TRun run = RunCli(dir, {"--fit", "t.par", "t.lin", "-o", "f.log", "--np", "0"}, true);
    const std::string log = TTempFolder::Read(dir.File("f.log"));
    ASSERT_EQ(run.Code, 0) << run.Out << log;
    // one parameter, B0, fitted to the lines of both states
    TNormal n;
    for (const auto& row : lines.Rows)
      n.Add(2.0 * (row.N + 1) * (row.v == 0 ? 1 : c.ratio), 0, row.f);
    EXPECT_NEAR(New(log, 1), n.One(), 1e-7 * n.One()) << log;
    EXPECT_TRUE(std::isnan(New(log, 2))) << log;
    EXPECT_NE(log.find("Constraints:\n" + c.tie + "\n"), std::string::npos) << log;
  }
}

// The same lines with two blends: one of blank weights (equal, as SPFIT
// takes them) and one of weights 1 and 3. "--fit" takes the SPFIT file as
// it is; an observation file of the MapState lines the import printed and
// "includespfit" gives the same fit; both are the least-squares solution of
// B0 and B1 with each blend fitted as the weighted mean of its lines.
TEST(CALPGMFit, SPFITLineFileWithBlendsAsItIs) {
  TTwoStates lines;
  const double fa = 2 * 50000 * 7 + 0.3, fb = 2 * 50000 * 8 - 0.2;
  std::string text = lines.Text;
  text += Line(6, 0, fa) + Line(6, 1, fa);
  text += Line(7, 0, fb, "1") + Line(7, 1, fb, "3");
  TNormal n;
  for (const auto& row : lines.Rows)
    n.Add(row.v == 0 ? 2.0 * (row.N + 1) : 0, row.v == 1 ? 2.0 * (row.N + 1) : 0, row.f);
  n.Add(0.5 * 14, 0.5 * 14, fa);
  n.Add(0.25 * 16, 0.75 * 16, fb);

  TTempFolder dir;
  dir.Write("t.par", "t\n2 0 3\n1 2 0 0\n100 50000 1e-3\n111 49500 1e-3\n");
  dir.Write("t.lin", text);
  const TRun run = RunCli(dir, {"--fit", "t.par", "t.lin", "-o", "f.log", "--np", "0"}, true);
  const std::string log = TTempFolder::Read(dir.File("f.log"));
  ASSERT_EQ(run.Code, 0) << run.Out << log;
  EXPECT_NEAR(New(log, 1), n.X(), 1e-7 * n.X()) << log;
  EXPECT_NEAR(New(log, 2), n.Y(), 1e-7 * n.Y()) << log;

  // the MapState lines of the import, pasted as they are
  std::string obs;
  for (size_t at = log.find("MapState"); at != std::string::npos; at = log.find("MapState", at + 1))
    obs += log.substr(at, log.find('\n', at) - at + 1);
  ASSERT_NE(obs.find("MapState    1 t.1.X1.1\n"), std::string::npos) << log;
  dir.Write("own.lin", obs + "includespfit t.lin\n");
  const TRun own = RunCli(dir, {"--fit", "t.par", "own.lin", "-o", "o.log", "--np", "0"}, true);
  const std::string ownLog = TTempFolder::Read(dir.File("o.log"));
  ASSERT_EQ(own.Code, 0) << own.Out << ownLog;
  EXPECT_EQ(New(ownLog, 1), New(log, 1)) << ownLog;
  EXPECT_EQ(New(ownLog, 2), New(log, 2)) << ownLog;
}

} // namespace
