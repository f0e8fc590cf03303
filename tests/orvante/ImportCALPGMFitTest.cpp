// SPFIT/SPCAT projects fitted from the command line: constants shared by
// states ("99") and tied by negative identifiers fit as one parameter, and
// an SPFIT line file given to "--fit" as it is, blends and all, against the
// least-squares solutions computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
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

// A ".lin" that is neither an SPFIT line file nor an observation file is one
// message naming it and its first line, not an error per line.
TEST(CALPGMFit, LineFileOfNeitherFormIsOneMessage) {
  TTempFolder dir;
  dir.Write("t.par", "t\n1\n1 1 0 0\n100 50000 1e-3\n");
  dir.Write("t.lin", "\nnot a line of either kind\nnor this one\nnor this\n");
  const TRun run = RunCli(dir, {"--fit", "t.par", "t.lin", "-o", "f.log", "--np", "0"}, true);
  const std::string log = TTempFolder::Read(dir.File("f.log")) + run.Out;
  EXPECT_NE(run.Code, 0) << log;
  EXPECT_NE(log.find("t.lin is neither an SPFIT line file nor an observation file: line 2: not a "
                     "line of either kind"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Error on line"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Open-shell linear molecules: SPFIT rows of N, J (and F) per state, as
// SPCAT labels the levels (half-integer quanta rounded up, N the level's
// case (b) N), written from closed-form levels.

// One row of quanta, upper then lower, in the fixed layout.
std::string Quanta(const std::vector<int32_t>& upper, const std::vector<int32_t>& lower) {
  std::string r;
  for (int32_t q : upper)
    r += Format("%3d", q);
  for (int32_t q : lower)
    r += Format("%3d", q);
  return r + std::string(36 - r.size(), ' ');
}

// A level: its file quanta and energy.
struct TLevel {
  std::vector<int32_t> Q;
  double E;
};

// The parameter table of the last cycle: name -> New.
std::map<std::string, double> NewByName(const std::string& log) {
  std::map<std::string, double> r;
  const size_t table = log.rfind("\nParameters:");
  if (table == std::string::npos) return r;
  size_t at = log.find('\n', log.find('\n', table + 1) + 1) + 1; // past the heading
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
      const size_t j = line.find(' ', i);
      const std::string w = line.substr(i, j == std::string::npos ? std::string::npos : j - i);
      if (!w.empty()) words.push_back(w);
      if (j == std::string::npos) break;
      i = j + 1;
    }
    if (words.size() < 4 || !std::isdigit(static_cast<unsigned char>(words[0][0]))) break;
    r[words.back()] = StrToFloat(words[2]);
    at = end + 1;
  }
  return r;
}

double AverageError(const std::string& log) {
  std::smatch m;
  if (!std::regex_search(log, m, std::regex("Average Error: +([^ \\n]+)"))) return NAN;
  return StrToFloat(m[1].str());
}

// Levels of one molecule from its constants, the file's option line and
// its parameter lines.
struct TOpenShell {
  const char* Name;
  std::string Option;
  // identifier, name in the fit report, true value, start value
  struct TConstant {
    const char* Id;
    const char* Name;
    double True, Start;
  };
  std::vector<TConstant> Constants;
  std::function<std::vector<TLevel>(const std::vector<double>&)> Levels;
  // transitions between levels i and j of Levels (upper first)
  std::function<bool(const TLevel&, const TLevel&)> Joined;
};

// 2Sigma+ with one nucleus of spin 1/2 (electron, then proton): B N(N+1)
// + gamma N.S + bF I.S. The stretched F = N +- 1 have I.S = 1/4; the two
// F = N levels (J = N +- 1/2) have diagonal I.S of -(J+1)/(4J) and
// -J/(4(J+1)) and the coupling sqrt(N(N+1))/(2N+1), which the 2 x 2
// solves.
std::vector<TLevel> DoubletSigma(const std::vector<double>& c) {
  const double B = c[0], g = c[1], b = c[2];
  std::vector<TLevel> r;
  for (int32_t N = 0; N <= 6; ++N) {
    const double R = B * N * (N + 1), up = R + g * N / 2, down = R - g * (N + 1) / 2.0;
    // quanta N, J rounded up (J + 1/2), F
    r.push_back({{N, N + 1, N + 1}, up + b / 4});
    if (N == 0) {
      r.push_back({{0, 1, 0}, up - 3 * b / 4});
      continue;
    }
    r.push_back({{N, N, N - 1}, down + b / 4});
    const double J1 = N + 0.5, J2 = N - 0.5;
    const double a = up - b * (J1 + 1) / (4 * J1), d = down - b * J2 / (4 * (J2 + 1));
    const double o = b * std::sqrt(N * (N + 1.0)) / (2 * N + 1);
    const double m = (a + d) / 2, h = std::sqrt((a - d) * (a - d) / 4 + o * o);
    // gamma > 0: the upper of the pair is J = N + 1/2
    r.push_back({{N, N + 1, N}, m + h});
    r.push_back({{N, N, N}, m - h});
  }
  return r;
}

// 3Sigma-: B N^2 + (2/3) lambda (3 Sz^2 - S^2) + gamma N.S. J = N is
// B N(N+1) + 2 lambda/3 - gamma; N = J - 1 and N = J + 1 share J, with
// diagonal spin-spin terms -2 lambda (J - 1)/(3(2J + 1)) and
// -2 lambda (J + 2)/(3(2J + 1)), N.S of J - 1 and -(J + 2), and the
// coupling 2 lambda sqrt(J(J + 1))/(2J + 1).
std::vector<TLevel> TripletSigma(const std::vector<double>& c) {
  const double B = c[0], l = c[1] / 4, g = c[2];
  std::vector<TLevel> r;
  for (int32_t J = 0; J <= 7; ++J) {
    if (J >= 1) r.push_back({{J, J}, B * J * (J + 1) + 2 * l / 3 - g});
    const double j = J;
    const double d = B * (j + 1) * (j + 2) - 2 * l * (j + 2) / (3 * (2 * j + 1)) - g * (j + 2);
    if (J == 0) {
      r.push_back({{1, 0}, d});
      continue;
    }
    const double a = B * (j - 1) * j - 2 * l * (j - 1) / (3 * (2 * j + 1)) + g * (j - 1);
    const double o = 2 * l * std::sqrt(j * (j + 1)) / (2 * j + 1);
    const double m = (a + d) / 2, h = std::sqrt((a - d) * (a - d) / 4 + o * o);
    r.push_back({{J - 1, J}, m - h});
    r.push_back({{J + 1, J}, m + h});
  }
  return r;
}

// 2Pi (regular, A > 0, near case (a) and near case (b)): Hill and Van Vleck, B x^2 -+ sqrt(A(A -
// 4B) + 4 B^2 x^2)/2 with x = J + 1/2; the lower is F1 (N = J - 1/2), the upper F2 (N = J + 1/2); J
// = 1/2 is a level alone, with N = 1. Quanta N, the parity as the sign of K (one parity here:
// without Lambda doubling the other has the same energies), J rounded up.
std::vector<TLevel> DoubletPi(const std::vector<double>& c) {
  const double B = c[0], A = c[1];
  std::vector<TLevel> r;
  for (int32_t J2 = 1; J2 <= 13; J2 += 2) {
    const double x = (J2 + 1) / 2.0;
    const double root = 0.5 * std::sqrt(A * (A - 4 * B) + 4 * B * B * x * x);
    const int32_t Jq = (J2 + 1) / 2;
    // J = 1/2 is Omega = 1/2 alone, B - (A - 2B)/2: the lower root when
    // A > 2B, the upper below it
    r.push_back({{J2 == 1 ? 1 : Jq - 1, 1, Jq}, J2 == 1 ? B - (A - 2 * B) / 2 : B * x * x - root});
    if (J2 > 1) r.push_back({{Jq, 1, Jq}, B * x * x + root});
  }
  return r;
}

TEST(CALPGMFit, OpenShellLinearLineFilesMapAndFit) {
  const std::vector<TOpenShell> molecules = {
      {"2Sigma+ with a proton",
       "22 1 0 0",
       {{"100", "B", 10000, 10000.5},
        {"10000000", "gamma", 500, 500.3},
        {"210000000", "b", 50, 49.7}},
       DoubletSigma,
       // N + 1 <- N, F changing with N or not
       [](const TLevel& u, const TLevel& l) {
         return u.Q[0] == l.Q[0] + 1 && u.Q[1] - u.Q[0] == l.Q[1] - l.Q[0] &&
                std::abs(u.Q[2] - l.Q[2] - 1) <= 1;
       }},
      {"3Sigma-",
       "3 1 0 0",
       {{"100", "B", 40000, 40000.5},
        {"110010000", "LambdaSS", 4 * 5000.0, 4 * 5000.0 + 8},
        {"10000000", "gamma", -250, -249.6}},
       TripletSigma,
       [](const TLevel& u, const TLevel& l) {
         return u.Q[0] == l.Q[0] + 1 && u.Q[1] == l.Q[1] + 1;
       }},
      {"2Pi",
       "2 1 1 1",
       {{"100", "B", 2000, 2000.4}, {"10010000", "A", 150000, 150003}},
       DoubletPi,
       // J + 1 <- J within each spin component and across
       [](const TLevel& u, const TLevel& l) { return u.Q[2] == l.Q[2] + 1; }},
      {"2Pi near case (b)",
       "2 1 1 1",
       {{"100", "B", 20000, 20000.4}, {"10010000", "A", 10000, 10003}},
       DoubletPi,
       [](const TLevel& u, const TLevel& l) { return u.Q[2] == l.Q[2] + 1; }},
  };
  for (const TOpenShell& m : molecules) {
    SCOPED_TRACE(m.Name);
    std::vector<double> truth;
    for (const auto& c : m.Constants)
      truth.push_back(c.True);
    const std::vector<TLevel> levels = m.Levels(truth);
    std::string lin;
    int32_t lines = 0;
    for (const TLevel& u : levels)
      for (const TLevel& l : levels)
        if (m.Joined(u, l) && u.E > l.E) {
          lin += Quanta(u.Q, l.Q) + Format(" %14.4f %10.4f\n", u.E - l.E, 0.01);
          ++lines;
        }
    ASSERT_GT(lines, 15);
    auto par = [&](bool start, int32_t cycles) {
      std::string p =
          Format("%s\n%d 0 %d\n%s\n", m.Name, int32_t(m.Constants.size()), cycles, m.Option);
      for (const auto& c : m.Constants)
        p += Format("%s %.10g 1e-3\n", c.Id, start ? c.Start : c.True);
      return p;
    };
    TTempFolder dir;
    dir.Write("t.lin", lin);
    // every line on its level: with the true constants nothing is left over
    dir.Write("t.par", par(false, 0));
    const TRun check = RunCli(dir, {"--fit", "t.par", "t.lin", "-o", "c.log", "--np", "0"}, true);
    const std::string checkLog = TTempFolder::Read(dir.File("c.log"));
    ASSERT_EQ(check.Code, 0) << check.Out << checkLog;
    EXPECT_LT(AverageError(checkLog), 0.05) << checkLog;
    // from constants moved by several of their errors, the fit comes back
    dir.Write("t.par", par(true, 8));
    const TRun fit = RunCli(dir, {"--fit", "t.par", "t.lin", "-o", "f.log", "--np", "0"}, true);
    const std::string log = TTempFolder::Read(dir.File("f.log"));
    ASSERT_EQ(fit.Code, 0) << fit.Out << log;
    const std::map<std::string, double> fitted = NewByName(log);
    for (const auto& c : m.Constants) {
      ASSERT_EQ(fitted.count(c.Name), 1u) << c.Name << "\n" << log;
      EXPECT_NEAR(fitted.at(c.Name), c.True * (std::string(c.Name) == "LambdaSS" ? 0.25 : 1), 2e-3)
          << c.Name << "\n"
          << log;
    }
  }
}

} // namespace
