// The regression checks of the command line: reference numbers and their
// tolerances, the matching of line lists, the line, level, expression,
// algebra and plot checks, and the comparison of model trees. Reference
// listings are written here from the closed forms of a rigid rotor with
// centrifugal distortion (CO, the sample project), never from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>

#include "orvante/app/CheckImport.h"
#include "orvante/app/CheckOrvante.h"
#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "tests/orvante/BatchGuard.h"
#include "tests/orvante/InProcessCli.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

namespace {

// ---- the closed forms of the CO sample (samples/co.ovt)
constexpr double B = 1.922528, D = 6.121e-6, Mu = 0.1098, T = 300;
// In these units kT is about 208.5 cm-1 at 300 K, so energies in cm-1 divide by KCm * T directly
// in the Boltzmann factors below.
constexpr double KCm = 1.380649e-23 / (6.62607015e-34 * 2.99792458e10); // k/hc, cm-1/K
// Planck's constant in erg s. It goes with the dipole in esu cm and wavenumbers in 1/cm inside
// EinsteinA; mixing it with the SI values above would shift A by powers of ten.
constexpr double HCgs = 6.62607015e-27;
constexpr int JMaxQ = 40; // the molecule's Jmax: the partition function's sum

// Level energy B J(J+1) - D J^2 (J+1)^2, with E(0) = 0 as the zero of the scale. J = 1 gives
// 3.845056 - 0.000024 = 3.8450 as listed, and J = 2 gives 11.5349.
double E(int j) {
  return B * j * (j + 1) - D * double(j) * j * (j + 1) * (j + 1);
}
// Sums (2J+1) exp(-(E - origin)/kT) up to the Jmax of the sample project, so the sum is cut where
// the program cuts it. At 300 K the last term, J = 40, is only about 2e-5. The temperature
// argument serves the test that runs at 10 K.
double Q(double t = T, int origin = 0) {
  double q = 0;
  for (int j = 0; j <= JMaxQ; ++j)
    q += (2 * j + 1) * std::exp(-(E(j) - origin) / (KCm * t));
  return q;
}
// This is E(j+1) - E(j) multiplied out, so J is the lower level. R(1) is 7.690112 - 0.000196 =
// 7.6899, and R(2) is 11.5345.
double Nu(int j) { // R(j)
  return 2 * B * (j + 1) - 4 * D * std::pow(j + 1, 3);
}
double Spol(int j) {
  return Mu * Mu * (j + 1) / 3;
}
// Mu is in debye, hence the factor 1e-18 to esu cm. The divisor 2j + 3 is the degeneracy of the
// upper level j + 1, because A is a rate per upper state.
double EinsteinA(int j) {
  const double mu = Mu * 1e-18;
  return 64 * std::pow(std::numbers::pi, 4) * std::pow(Nu(j), 3) * mu * mu * (j + 1) /
         (3 * HCgs * (2 * j + 3));
}
// The difference of the two Boltzmann factors takes off stimulated emission. No 2J+1 appears here
// because the factor J + 1 in Spol already carries the weight of the line.
double Intensity(int j) {
  return Spol(j) * (std::exp(-E(j) / (KCm * T)) - std::exp(-E(j + 1) / (KCm * T))) / Q();
}

std::string Sample(const std::string& name) {
  return std::string(ORVANTE_SAMPLES_DIR) + "/" + name;
}

// One listed line, before it is written; the writer lets a test change it.
struct TListedLine {
  int J; // lower J of R(J)
  double Position, I, Eu, El, S, A;
  std::string Label;
};

// The CO listing (lines R(1) .. R(19) above the intensity threshold) in the
// program's table form.
std::string CoListing(const std::function<void(TListedLine&)>& edit = {}, bool summary = true) {
  std::string s = "Molecule M' J' S' #' M\" J\" S\" #\" Position I Eupper Elower Spol A Width\n";
  // The total runs over R(0) to R(19) although the rows start at R(1): the line under the
  // threshold is not listed but still belongs to the summed intensity. Starting this loop at 1
  // would make the summary line wrong.
  double total = 0;
  for (int j = 0; j < 20; ++j)
    total += Intensity(j);
  for (int j = 1; j < 20; ++j) {
    TListedLine l{
        j,    Nu(j),   Intensity(j), E(j + 1),
        E(j), Spol(j), EinsteinA(j), Format("R(%d) : X1Sigma+ %d e - X1Sigma+ %d e", j, j + 1, j)};
    // The edit changes one row only. The total was summed before, so the summary line keeps the
    // true value and a test sees just the failure it planted. An empty function leaves the row as
    // computed.
    if (edit) edit(l);
    // The digits written here set the tolerances of the check, 1.6 units of the last one. Four
    // decimals in the position mean 0.00016, so changing a format also changes what a test can
    // detect.
    s += Format("12C16O X %d e 1 X %d e 1 ", j + 1, j) + FloatToStrFixed(l.Position, 4) + " " +
         FloatToStrExp(l.I, 4) + " " + FloatToStrFixed(l.Eu, 4) + " " + FloatToStrFixed(l.El, 4) +
         " " + FloatToStrFixed(l.S, 7) + " " + FloatToStrExp(l.A, 4) + " 0.000000 : " + l.Label +
         "\n";
  }
  // A wrong summary line has twice the total.
  s += "19 Lines above OThreshold, Total intensity = " +
       FloatToStrFixed(summary ? total : 2 * total, 10) + "\n";
  return s;
}

// The CO level listing of J <= 20 with energies, degeneracies and populations.
std::string CoLevels(const std::function<void(int j, std::string& row)>& edit = {}) {
  std::string s = "J Sym # Energy g Population Name\n";
  for (int j = 0; j <= 20; ++j) {
    const int g = 2 * j + 1;
    std::string row = Format("%d e 1 ", j) + FloatToStrFixed(E(j), 4) + " " + IntToStr(g) + " " +
                      FloatToStrFixed(g * std::exp(-E(j) / (KCm * T)) / Q(), 6) +
                      Format(" X1Sigma+ %d e", j);
    // The edit receives the finished row and may replace it, shorten it or put a control line such
    // as "Pass" in front. The line end is added afterwards, so an edit must not end in one.
    if (edit) edit(j, row);
    s += row + "\n";
  }
  return s;
}

// Returns the last line that is not empty, which is where a run puts its verdict. Trailing line
// ends are stripped first, else the result would be the empty text behind them. A log without line
// breaks comes back whole, and an empty one stays empty.
std::string LastLine(const std::string& log) {
  std::string t = log;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
    t.pop_back();
  const size_t p = t.rfind('\n');
  return p == std::string::npos ? t : t.substr(p + 1);
}

class CheckRunTest : public TInProcessCli {
protected:
  void SetUp() override {
    // Another test may have emptied a row: the real ones are put back.
    CheckOrvante::RegisterCommands();
    // The project is copied into the test's own folder, so tests can derive changed versions from
    // it without touching the samples.
    Project = dir.Write("co.ovt", TTempFolder::Read(Sample("co.ovt")));
  }
  // Calls that keep the default name write to the same path. A test that still needs an earlier
  // reference must finish with it first or pass another name.
  std::string Ref(const std::string& text, const std::string& name = "ref.txt") {
    return dir.Write(name, text);
  }

  std::string Project;
};

} // namespace

// ---------------------------------------------------------------------------
// Reference numbers

TEST(CheckOrvanteTest, AReferenceNumberIsAsGoodAsItsLastWrittenDigit) {
  using CheckOrvante::VarAndTol;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* text;
    double value, tol;
  } cases[] = {
      {"1.234", 1.234, 0.0016}, {"-12.5", -12.5, 0.16}, {"7", 7, 1.6},   {"Nan", nan, 0},
      {"NAN", nan, 0},          {"inf", nan, 0},        {"Inf", nan, 0},
  };
  for (const Case& c : cases) {
    // The tolerance starts at -1 so that the expected 0 for Nan and inf has to be written by the
    // call. The column maximum starts at 0 for each case, since a large value left from an earlier
    // one would raise the tolerance floor.
    double v = 0, t = -1, max = 0;
    VarAndTol(c.text, v, t, max);
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v)) << c.text;
    } else {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    EXPECT_NEAR(t, c.tol, 1e-12) << c.text;
  }
  // 0.0015 off passes, 0.0017 fails.
  double v, t, max = 0;
  VarAndTol("1.234", v, t, max);
  EXPECT_LE(std::fabs(1.2355 - v), t);
  EXPECT_GT(std::fabs(1.2357 - v), t);

  try {
    VarAndTol("x", v, t, max);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bad number:x");
  }

  // The column's largest magnitude sets a floor.
  max = 0;
  // The maximum is passed in and out and links the two calls. The second text alone would give
  // 1.6e-11, but the first value has raised the floor to 1e-14 * 1.2e11, about 0.0012, and the
  // larger of the two wins.
  VarAndTol("123456789012.5", v, t, max);
  VarAndTol("0.00000000001", v, t, max);
  EXPECT_DOUBLE_EQ(t, 1e-14 * 123456789012.5);

  // The trailing zero counts: "2.50" has two decimals and gets 0.016, where "2.5" would get 0.16.
  // After that number only the line end is left, so the next read must throw instead of returning
  // a stale value.
  TMemoryStream m(std::string_view("2.50\n"));
  TTextStream r(&m);
  max = 0;
  CheckOrvante::NextVarAndTol(r, v, t, max);
  EXPECT_DOUBLE_EQ(v, 2.5);
  EXPECT_NEAR(t, 0.016, 1e-15);
  try {
    CheckOrvante::NextVarAndTol(r, v, t, max);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "No Number");
  }
}

// ---------------------------------------------------------------------------
// Line-list matching

namespace {
// Builds a line for the matching tests. The quantum numbers are the same for all lines, so
// position alone decides what pairs up. A negative strength means "same as the intensity", and one
// tolerance serves both quantities.
TSLine L(double f, double i, double s = -1, double tol = 0) {
  TSLine l;
  l.Ju = 2;
  l.Jl = 0;
  l.Freq = f;
  l.Intensity = i;
  l.Strength = s < 0 ? i : s;
  l.ITol = l.STol = tol;
  return l;
}
} // namespace

TEST(CheckOrvanteTest, CompareListsSumsBlendsAndCountsEveryUnmatchedLine) {
  // This threshold is shared state and not an argument of CompareLists, so it is set before the
  // first call. The positions used below are either equal or several units apart, far beyond it.
  CheckOrvante::FreqDiffThreshold = 0.0016;
  {
    // Two read lines at one position with the same quantum numbers are
    // compared summed with the calculated line there.
    LogCapture log;
    // The read intensities 1 and 2 add up to the calculated 3, so nothing fails, though neither
    // line matches alone. With 2.5 in place of 2 the sum is 0.5 too high, while the two lines
    // carry a tolerance of only 0.1 each.
    EXPECT_EQ(
        CheckOrvante::CompareLists({L(10, 3)}, {L(10, 1, 1, 0.1), L(10, 2, 2, 0.1)}, 3, false), 0)
        << log.Text();
    EXPECT_EQ(
        CheckOrvante::CompareLists({L(10, 3)}, {L(10, 1, 1, 0.1), L(10, 2.5, 2.5, 0.1)}, 3, false),
        1);
    EXPECT_NE(log.Text().find("Line intensity mismatch "), std::string::npos) << log.Text();
  }
  {
    // A weak calculated line without partner: silent only when quiet.
    LogCapture log;
    // The line at 5 has no read partner. The quiet flag decides whether this is reported and
    // counted: the same lists give 0 failures and an empty log with it, and 1 failure without it.
    // The pair in brackets is 0 0 for so weak a line, against 1 1 for the strong lines below.
    const TSLineList calc = {L(5, 1e-20), L(10, 1)}, read = {L(10, 1, 1, 0.1)};
    EXPECT_EQ(CheckOrvante::CompareLists(calc, read, 1, true), 0);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(CheckOrvante::CompareLists(calc, read, 1, false), 1);
    EXPECT_NE(log.Text().find("Discarding 1 calculated lines (0 0) :"), std::string::npos);
  }
  {
    // Lines beyond the end of the other list count as discarded.
    LogCapture log;
    // The calculated line at 20 lies behind the last read line, so it is met only if the leftover
    // tail is handled after the main matching. The second call tests the same for a tail of the
    // read list. A whole tail counts as one failure here.
    EXPECT_EQ(CheckOrvante::CompareLists({L(10, 1), L(20, 2)}, {L(10, 1, 1, 0.1)}, 2, false), 1);
    EXPECT_NE(log.Text().find("Discarding 1 calculated lines (1 1) :"), std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("Strongest discarded calculated line: S=2, I=2"), std::string::npos)
        << log.Text();
    EXPECT_EQ(
        CheckOrvante::CompareLists({L(10, 1)}, {L(10, 1, 1, 0.1), L(30, 4, 4, 0.1)}, 2, false), 1);
    EXPECT_NE(log.Text().find("Discarding 1 read lines (1 1) :"), std::string::npos);
    EXPECT_NE(log.Text().find("Strongest discarded read line: S=4, I=4"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// The committed references agree with the closed forms.

TEST(CheckOrvanteTest, TheSampleReferencesFollowTheClosedForms) {
  TTextStream lines(Sample("co.lines"), true);
  int n = 0;
  double total = 0;
  std::istringstream in(TTempFolder::Read(Sample("co.lines")));
  std::string row;
  std::getline(in, row); // heading
  while (std::getline(in, row)) {
    std::istringstream r(row);
    std::string mol, m1, s1, m2, s2;
    int ju, n1, jl, n2;
    double pos, i, eu, el, s, a;
    // The summary line is recognised by failing this parse: "19" and "Lines" fit the two names,
    // then "above" is no integer for ju. It is read again from a fresh stream, because the first
    // one is in its failed state and has used up the count.
    if (!(r >> mol >> m1 >> ju >> s1 >> n1 >> m2 >> jl >> s2 >> n2 >> pos >> i >> eu >> el >> s >>
          a)) {
      std::istringstream t(row);
      t >> n;
      const size_t eq = row.find('=');
      ASSERT_NE(eq, std::string::npos) << row;
      total = std::stod(row.substr(eq + 1));
      continue;
    }
    // The closed forms are for R lines only, with jl as their argument. Any other pair of J would
    // make all comparisons below meaningless, so the test stops here.
    ASSERT_EQ(ju, jl + 1) << row;
    EXPECT_NEAR(pos, Nu(jl), 1.6e-4) << row;
    EXPECT_NEAR(pos, E(ju) - E(jl), 1.6e-4) << row;
    EXPECT_NEAR(eu, E(ju), 1.6e-4) << row;
    EXPECT_NEAR(el, E(jl), 1.6e-4) << row;
    EXPECT_NEAR(s, Spol(jl), 1.6e-7) << row;
    // A and the intensity are compared as ratios because they span decades: A grows roughly a
    // thousandfold from R(1) to R(19), so one absolute tolerance could not fit all rows.
    EXPECT_NEAR(a / EinsteinA(jl), 1, 2e-3) << row;
    EXPECT_NEAR(i / Intensity(jl), 1, 2e-3) << row;
  }
  EXPECT_EQ(n, 19);
  // Twenty lines are summed against 19 listed ones, as the total also covers R(0) below the
  // threshold.
  double sum = 0;
  for (int j = 0; j < 20; ++j)
    sum += Intensity(j);
  EXPECT_NEAR(total, sum, 1e-9);

  std::istringstream lv(TTempFolder::Read(Sample("co.levels")));
  std::getline(lv, row);
  int levels = 0;
  while (std::getline(lv, row)) {
    std::istringstream r(row);
    int j, k, g;
    std::string sym;
    double e, p;
    ASSERT_TRUE(r >> j >> sym >> k >> e >> g >> p) << row;
    EXPECT_NEAR(e, E(j), 1.6e-4);
    EXPECT_EQ(g, 2 * j + 1);
    EXPECT_NEAR(p, g * std::exp(-E(j) / (KCm * T)) / Q(), 1.6e-6);
    ++levels;
  }
  EXPECT_EQ(levels, 21);

  // CH3F, a prolate top: per J the energies B J(J+1) + (A-B) K^2 - DJ J^2(J+1)^2
  // - DJK J(J+1) K^2 of K = 0..J, those of K = 3n > 0 twice (A+ and A-).
  const double b = 0.851794, a = 5.182, dj = 2.008e-6, djk = 1.4667e-5;
  // Energy of a prolate top level. For K > 0 the term (a - b) K^2 dominates, so within one J the
  // energies rise with K.
  auto top = [&](int j, int k) {
    const double x = j * (j + 1.0);
    return b * x + (a - b) * k * k - dj * x * x - djk * x * k * k;
  };
  std::map<int, std::vector<double>> listed;
  std::istringstream ch(TTempFolder::Read(Sample("ch3f.levels")));
  std::getline(ch, row);
  while (std::getline(ch, row)) {
    std::istringstream r(row);
    int j, k;
    std::string sym;
    double e;
    ASSERT_TRUE(r >> j >> sym >> k >> e) << row;
    listed[j].push_back(e);
  }
  ASSERT_EQ(listed.size(), 11u);
  for (auto& [j, energies] : listed) {
    std::vector<double> want;
    // Builds the expected levels of one J. J = 6 has K = 0 to 6 plus second copies of K = 3 and 6,
    // nine in all. Both lists are sorted before the comparison, so the order of K in the file does
    // not matter, but a missing or extra level changes the size and stops the test.
    for (int k = 0; k <= j; ++k) {
      want.push_back(top(j, k));
      if (k > 0 && k % 3 == 0) want.push_back(top(j, k));
    }
    std::sort(want.begin(), want.end());
    std::sort(energies.begin(), energies.end());
    ASSERT_EQ(energies.size(), want.size()) << j;
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(energies[i], want[i], 1.6e-4) << j;
  }
}

// ---------------------------------------------------------------------------
// The line-list check

TEST_F(CheckRunTest, TheSampleListingPassesAndAMovedPositionFailsOnce) {
  std::string log = Run({"--testovt", Project, Sample("co.lines")});
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  const std::string last = LastLine(log);
  EXPECT_EQ(last.rfind("OK (   19) Largest Error = ", 0), 0u) << log;
  EXPECT_NE(last.find(" s  : --testovt " + Project + " " + Sample("co.lines")), std::string::npos);

  // R(2) moved by 2 units of its last written digit.
  const std::string moved = Ref(CoListing([](TListedLine& l) {
    // Rounding first makes the written value exactly two units off the correct text, 11.5347
    // instead of 11.5345. The tolerance is 1.6 units, so this is the smallest whole-unit shift
    // that fails.
    if (l.J == 2) l.Position = std::round(l.Position * 1e4) / 1e4 + 2e-4;
  }));
  log = Run({"--testovt", Project, moved});
  EXPECT_EQ(CommandLine::ExitCode(), 1);
  EXPECT_NE(log.find("Line 3:Frequency out of tolerance(0.00016): "), std::string::npos) << log;
  // The failing row is printed with doubled J: the upper 3 and lower 2 of R(2) appear as 6 and 4.
  // The position shown is the one read from the reference.
  EXPECT_NE(log.find("\n12C16O X   6 1 1 X   4 0 1     11.5347"), std::string::npos) << log;
  EXPECT_EQ(LastLine(log).rfind("1 failure(s) out of 19 Largest Error = ", 0), 0u) << log;

  // A failed run leaves the exit code at 1, so it is cleared before a run that is expected to
  // succeed. The option "--fail 1" announces one failure, which is then neither printed nor held
  // against the run.
  CommandLine::SetExitCode(0);
  log = Run({"--testovt", Project, moved, "--fail", "1"});
  EXPECT_EQ(CommandLine::ExitCode(), 0);
  EXPECT_EQ(log.find("Line 3:"), std::string::npos) << log;
  EXPECT_EQ(LastLine(log).rfind("OK (   19)", 0), 0u) << log;

  // Announcing more failures than occur is an error as well. Counting starts at -2, the one real
  // failure brings it to -1, and anything but 0 at the end fails the run.
  log = Run({"--testovt", Project, moved, "--fail", "2"});
  EXPECT_EQ(CommandLine::ExitCode(), 1);
  EXPECT_EQ(LastLine(log).rfind("-1 failure(s) out of 19 ", 0), 0u) << log;

  // One word too many: the comparison runs, the count check stops the run.
  CommandLine::SetExitCode(0);
  log = Run({"--testovt", Project, moved, "surplus"});
  EXPECT_NE(log.find("Line 3:Frequency out of tolerance"), std::string::npos);
  EXPECT_NE(log.find("1 unused or unrecognized parameter(s), starting from surplus"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("failure(s) out of"), std::string::npos);
  EXPECT_EQ(CommandLine::ExitCode(), 1);
}

TEST_F(CheckRunTest, StopEndsTheCheckAndAListingNeedsItsHeading) {
  std::string listing = CoListing([](TListedLine& l) {
    if (l.J == 5) l.Position += 1; // after the stop: never read
  });
  // The first match is the row of R(3), whose upper J is 4. Only R(1) and R(2) stand before the
  // stop, hence the count of 2, and the 17 lines that are not listed must not be reported as
  // missing.
  const size_t third = listing.find("12C16O X 4 e");
  listing.insert(third, "Stop\n");
  std::string log = Run({"--testovt", Project, Ref(listing)});
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  EXPECT_EQ(LastLine(log).rfind("OK (    2)", 0), 0u) << log;

  // A single data row without heading gives one failure out of 0 tried, as no row can be compared
  // before the columns are known.
  log = Run({"--testovt", Project, Ref("12C16O X 2 e 1 X 1 e 1 7.6899\n")});
  EXPECT_NE(log.find("Line list heading not found"), std::string::npos) << log;
  EXPECT_EQ(LastLine(log).rfind("1 failure(s) out of 0", 0), 0u) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 1);
}

TEST_F(CheckRunTest, TheCheckLeavesThePrintLevelAsItFoundIt) {
  Run({"--listnodes", Project});
  ASSERT_NE(doc.Mixture(), nullptr);
  const TPrintLevel before = doc.Mixture()->GetPrintLevel();
  // Guards the test itself: if the level already stood where the check puts it, finding it
  // unchanged afterwards would prove nothing.
  ASSERT_LT(before, TPrintLevel::plEigenVectors); // the level the check silences
  Run({"--testovt", Project, Sample("co.lines")});
  ASSERT_NE(doc.Mixture(), nullptr);
  EXPECT_EQ(doc.Mixture()->GetPrintLevel(), before);
}

TEST_F(CheckRunTest, LineListModeBitsChangeWhatIsCompared) {
  struct Case {
    const char* what;
    int mode;
    std::function<void(TListedLine&)> edit;
    bool summary;
  } cases[] = {
      {"labels", 0x01, [](TListedLine& l) { l.Label = "P(1) : X1Sigma+ 9 f - X1Sigma+ 8 f"; },
       true},
      {"Einstein A", 0x08, [](TListedLine& l) { l.A *= 2; }, true},
      {"the summary line", 0x20, {}, false},
      {"old conventions", 0x40,
       [](TListedLine& l) {
         // The bit must make the check accept a reference in which S and A are 3/2 of the present
         // values and the intensity differs by this fixed ratio. All three are changed together,
         // since a miss in any one of them would still fail the run.
         l.I /= 0.3890142379211079;
         l.S *= 1.5;
         l.A *= 1.5;
       },
       true},
      {"wider tolerances", 0x80,
       [](TListedLine& l) {
         l.I *= 1.0008; // beyond the 4-digit tolerances, within 6 of them
         l.A *= 1.004;  // within 54 of them
       },
       true},
      {"intensities below doubled J 40", 0x100,
       [](TListedLine& l) {
         // R(19) is the one row that reaches J = 20, doubled 40. Intensity and strength are both
         // changed because both are compared, and the other rows stay correct.
         if (l.J == 19) {
           l.I *= 2;
           l.S *= 2;
         }
       },
       true},
  };
  // Each reference is run twice. It must fail without the bit, which proves that the edit is
  // visible at all, and pass with it. The count of 19 in the passing run shows that the rows were
  // still checked and not skipped.
  for (const Case& c : cases) {
    const std::string ref = Ref(CoListing(c.edit, c.summary));
    CommandLine::SetExitCode(0);
    std::string log = Run({"--testovt", Project, ref});
    EXPECT_EQ(CommandLine::ExitCode(), 1) << c.what << "\n" << log;
    CommandLine::SetExitCode(0);
    log = Run({"--testovt", Project, ref, "--linelistmode", IntToStr(c.mode)});
    EXPECT_EQ(CommandLine::ExitCode(), 0) << c.what << "\n" << log;
    EXPECT_EQ(LastLine(log).rfind("OK (   19)", 0), 0u) << c.what << "\n" << log;
  }
}

// ---------------------------------------------------------------------------
// The level-list check

TEST_F(CheckRunTest, TheLevelCheckComparesEnergiesPopulationsAndLabels) {
  std::string log = Run({"--testeig", Project, Ref(CoLevels())});
  EXPECT_EQ(LastLine(log).rfind("OK (   21)", 0), 0u) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 0);

  log = Run({"--testeig", Project, Ref(CoLevels([](int j, std::string& row) {
               if (j == 3) row = "3 e 1 23.0697 7";
             }))});
  EXPECT_NE(log.find("Line 5:E out of tolerance: Read=23.0697 Calc=23.069"), std::string::npos)
      << log;
  EXPECT_EQ(LastLine(log).rfind("1 failure(s) out of 21", 0), 0u) << log;

  // "Pass" ends the check; an index beyond its block fails.
  CommandLine::SetExitCode(0);
  // The block of J = 1 with symmetry e holds one level, so index 2 has nothing to compare with.
  // The failed row still counts as tried: rows 0 to 4 come before "Pass" and give 1 failure out of
  // 5.
  std::string levels = CoLevels([](int j, std::string& row) {
    if (j == 1) row = "1 e 2 3.8450";
    if (j == 5) row = "Pass\n" + row;
  });
  log = Run({"--testeig", Project, Ref(levels)});
  EXPECT_NE(log.find("Line 3:Eigenvalue (2) > 1"), std::string::npos) << log;
  EXPECT_EQ(LastLine(log).rfind("1 failure(s) out of 5", 0), 0u) << log;

  // Masked label tokens: bit 0 the last one, bit 1 the second last.
  for (int mode : {1, 2}) {
    // The label ends in "4 e". Mode 1 gets a wrong last token, f, and mode 2 a wrong second last,
    // 9. Each reference must pass with its own bit and fail with the other one, 3 - mode, so a bit
    // that masked too much would be noticed.
    const std::string ref = Ref(CoLevels([mode](int j, std::string& row) {
      if (j == 4)
        row =
            row.substr(0, row.rfind(" X1Sigma+")) + (mode == 1 ? " X1Sigma+ 4 f" : " X1Sigma+ 9 e");
    }));
    CommandLine::SetExitCode(0);
    log = Run({"--testeig", Project, ref});
    EXPECT_NE(log.find("State Label mismatch:X1Sigma+ "), std::string::npos) << log;
    log = Run({"--testeig", Project, ref, "--linelistmode", IntToStr(mode)});
    EXPECT_EQ(LastLine(log).rfind("OK (   21)", 0), 0u) << mode << "\n" << log;
    log = Run({"--testeig", Project, ref, "--linelistmode", IntToStr(3 - mode)});
    EXPECT_EQ(LastLine(log).rfind("1 failure(s)", 0), 0u) << mode << "\n" << log;
  }
}

TEST_F(CheckRunTest, WidthsAndTheRunningPartitionSumAreChecked) {
  // With the assumed origin at the lowest level the running sum is Q itself.
  std::string text = TTempFolder::Read(Project);
  // The parameter has to become a child of the molecule, so it is inserted right behind this
  // opening tag. The text must match the sample project letter for letter.
  const std::string molecule = "<LinearMolecule Name=\"12C16O\" Jmax=\"40\">";
  text.insert(text.find(molecule) + molecule.size(),
              "<Parameter Name=\"AssumedOrigin\" Value=\"0\"/>");
  const std::string p = dir.Write("co0.ovt", text);
  std::string ref = "J Sym # Energy Width g Population Q Name\n";
  double running = 0;
  for (int j = 0; j <= 20; ++j) {
    const double pop = (2 * j + 1) * std::exp(-E(j) / (KCm * T));
    // The Q column holds the unnormalised sum up to and including this level, while the population
    // column holds the same term divided by the full Q over J = 0 to 40.
    running += pop;
    ref += Format("%d e 1 ", j) + FloatToStrFixed(E(j), 4) + " 0.0000 " + IntToStr(2 * j + 1) +
           " " + FloatToStrFixed(pop / Q(), 6) + " " + FloatToStrFixed(running, 4) +
           Format(" X1Sigma+ %d e\n", j);
  }
  std::string log = Run({"--testeig", p, Ref(ref)});
  EXPECT_EQ(LastLine(log).rfind("OK (   21)", 0), 0u) << log;
  // A wrong running sum is found.
  const size_t q5 = ref.find(FloatToStrFixed(running, 4));
  ref.replace(q5, FloatToStrFixed(running, 4).size(), FloatToStrFixed(running + 1, 4));
  log = Run({"--testeig", p, Ref(ref)});
  EXPECT_NE(log.find("Q out of tolerance: Read="), std::string::npos) << log;
}

TEST_F(CheckRunTest, LevelListingsAreWrittenAndPassTheLevelCheck) {
  std::string log = Run({"--energies", Project, "Mixture.Temperature=10"});
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  EXPECT_NE(log.find("Energy Level List for co.ovt at T = 10"), std::string::npos) << log;
  // J = 1 at 10 K: 3 exp(-E1/kT) / Q(10 K).
  const double p1 = 3 * std::exp(-E(1) / (KCm * 10)) / Q(10);
  const size_t row = log.find("\n   1    e   1         3.8450    3 ");
  ASSERT_NE(row, std::string::npos) << log;
  std::istringstream r(log.substr(row + 1));
  int j, k, g;
  std::string sym;
  double e, p;
  r >> j >> sym >> k >> e >> g >> p;
  EXPECT_NEAR(p / p1, 1, 1e-6); // Boltzmann constants of the CODATA sets differ in 1e-7

  // The complete log serves as the reference, so the level check must find the heading among the
  // other lines. The temperature has to be given again, else the populations of 10 K would be
  // compared with those of 300 K.
  const std::string listing = dir.Write("levels.txt", log);
  log = Run({"--testeig", Project, listing, "Mixture.Temperature=10"});
  EXPECT_EQ(LastLine(log).rfind("OK (   21)", 0), 0u) << log;

  log = Run({"--energiesbysymmetry", Project});
  EXPECT_NE(log.find("X1Sigma+ 20 e"), std::string::npos) << log;
  log = Run({"--qtable", Project});
  EXPECT_NE(log.find("Partition function for co.ovt"), std::string::npos) << log;
  log = Run({"--qtable", Project, "extra"});
  EXPECT_NE(log.find("1 unused or unrecognized parameter(s), starting from extra"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Expressions and algebra

TEST_F(CheckRunTest, ExpressionValuesAreCheckedAgainstTheCommandLineTolerance) {
  // An entry is a line starting with ">" and the expected value on the next line. In the second
  // entry "!" stands for the result before it: 6 + 1 = 7.
  std::string log = Run({"--testexpr", Project, Ref(">2*3\n6\n>!+1\n7\n")});
  EXPECT_EQ(LastLine(log).rfind("OK (    2)", 0), 0u) << log;

  const std::string bad = Ref(">2*3\n6\n\n>!+1\n8\nnot an entry\n");
  log = Run({"--testexpr", Project, bad});
  EXPECT_NE(log.find("Line 5 of " + bad + ":!+1:Out of tolerance("), std::string::npos) << log;
  EXPECT_NE(log.find(":Bad line"), std::string::npos) << log;
  EXPECT_EQ(LastLine(log).rfind("2 failure(s) out of 2", 0), 0u) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 1);
}

TEST_F(CheckRunTest, SimplifiedTextsAreCheckedAndNoNodesLeak) {
  // Worked out by hand; after "Expand" products are multiplied out.
  const std::string ok =
      Ref(">j+j\n2*j\n>3*(j+1)-3\n3*j\n>(a-a)*b\n0\nExpand\n>(x+1)*(x-1)\nx^2-1\n"
          ">(j+1)*(j+1)-j*j\n2*j+1\n");
  // "Expand" is a switch for the entries after it and is not counted itself, so five are tried.
  // The entry 3*(j+1)-3 stands before the switch and still has to become 3*j.
  std::string log = Run({"--testalg", Project, ok});
  EXPECT_EQ(LastLine(log).rfind("OK (    5)", 0), 0u) << log;
  EXPECT_EQ(log.find("nodes leaked"), std::string::npos);

  // Without "Expand" the product stays a product.
  log = Run({"--testalg", Project, Ref(">(x+1)*(x-1)\nx^2-1\n")});
  EXPECT_NE(log.find(" but expected x^2-1"), std::string::npos) << log;
  EXPECT_EQ(LastLine(log).rfind("1 failure(s) out of 1", 0), 0u) << log;
}

// ---------------------------------------------------------------------------
// Plot columns

namespace {
struct TPlotRun {
  double Result = 0;
  int32_t Tried = 0, Failures = 0;
  std::string Log;
};
// Runs the plot comparison on two texts held in memory. The log capture must exist before the call
// to catch its messages, and its text is copied into the result before the capture ends.
TPlotRun PlotCheck(const std::string& reference, const std::string& calculated, double tol) {
  TPlotRun r;
  TMemoryStream ref(reference), calc(calculated);
  TTextStream reader(&ref);
  LogCapture log;
  r.Result = CheckOrvante::CheckPlotStream(nullptr, reader, calc, r.Tried, tol, r.Failures);
  r.Log = log.Text();
  return r;
}
} // namespace

TEST(CheckOrvanteTest, PlotColumnsAreComparedBlockByBlock) {
  // A blank line separates blocks. Each value counts as tried, the first column too: three rows of
  // two columns make 6.
  TPlotRun r = PlotCheck("1 10\n2 20\n\n5 50\n", "1 10\n2 20\n\n5 50\n", 1e-3);
  EXPECT_EQ(r.Failures, 0) << r.Log;
  EXPECT_EQ(r.Tried, 6);

  // A surplus column is a failure in each row, not once per block, so two rows give 2.
  r = PlotCheck("1 10\n2 20\n", "1 10 7\n2 20 8\n", 1e-3);
  EXPECT_EQ(r.Failures, 2) << r.Log;
  EXPECT_NE(r.Log.find("Extra Calculated Columns:7 Line 1"), std::string::npos) << r.Log;
  EXPECT_NE(r.Log.find("Extra Calculated Columns:8 Line 2"), std::string::npos) << r.Log;

  // A blank reference value agrees with NaN only.
  r = PlotCheck("1 10\n2\n", "1 10\n2 nan\n", 1e-3);
  EXPECT_EQ(r.Failures, 0) << r.Log;
  // Row and column are counted from 0 in the message, so "1 1" is the second value of the second
  // row.
  r = PlotCheck("1 10\n2 20\n", "1 10\n2 nan\n", 1e-3);
  EXPECT_EQ(r.Failures, 1);
  EXPECT_NE(r.Log.find("Non Blank Value 1 1 "), std::string::npos) << r.Log;

  // Half the tolerance of the column maximum passes and is the result.
  r = PlotCheck("1 100\n2 50\n", "1 100\n2 50.05\n", 1e-3);
  EXPECT_EQ(r.Failures, 0) << r.Log;
  // The difference 0.05 is divided by the column maximum 100, not by the value 50 beside it, which
  // would give 1e-3. Below, 0.2 / 100 = 2e-3 is over the tolerance.
  EXPECT_NEAR(r.Result, 0.5e-3, 1e-12);
  r = PlotCheck("1 100\n2 50\n", "1 100\n2 50.2\n", 1e-3);
  EXPECT_EQ(r.Failures, 1) << r.Log;

  // The three ways the lengths can disagree: fewer calculated rows than in the reference (2
  // against 3), a calculated block behind the last reference block, and an empty reference. Line
  // numbers in the messages include the blank separators.
  r = PlotCheck("1 10\n2 20\n3 30\n", "1 10\n2 20\n", 1e-3);
  EXPECT_NE(r.Log.find("Different number of values: 2 3"), std::string::npos) << r.Log;
  r = PlotCheck("1 10\n", "1 10\n\n4 40\n", 1e-3);
  EXPECT_NE(r.Log.find("Extra Items:4 Line 3"), std::string::npos) << r.Log;
  r = PlotCheck("", "4 40\n", 1e-3);
  EXPECT_NE(r.Log.find("Extra calculated Block staring with 4"), std::string::npos) << r.Log;
}

// ---------------------------------------------------------------------------
// Model trees

TEST(CheckImportTest, NumbersAgreeAbsolutelyUpToOneAndRelativelyAbove) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The recorded number is the deviation handed back through the maximum. In the first case 3e-4 /
  // 2.0003 is 1.5e-4, over the tolerance. Two NaN agree, while one NaN differs from any number;
  // the maximum becomes infinite only when the NaN is the second value.
  struct Case {
    double a, b, tol;
    bool differ;
    double recorded;
  } cases[] = {
      {2.0, 2.0003, 1e-4, true, 3e-4 / 2.0003},
      {100, 100.005, 0.01, false, 0.005}, // a parameter of 100: t = max(Tol, Tol |A|)
      {0.5, 0.50005, 1e-4, false, 5e-5},
      {nan, nan, 1e-4, false, 0},
      {nan, 1, 1e-4, true, 0},
      {1, nan, 1e-4, true, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    double max = 0;
    EXPECT_EQ(CheckImport::DiffNos(max, c.a, c.b, c.tol), c.differ) << c.a << " " << c.b;
    // Infinity needs its own branch, as the difference of two infinities is NaN and EXPECT_NEAR
    // would fail on it.
    if (std::isinf(c.recorded)) {
      EXPECT_TRUE(std::isinf(max) && max > 0);
    } else {
      EXPECT_NEAR(max, c.recorded, 1e-9 * std::max(1.0, c.recorded)) << c.a << " " << c.b;
    }
  }
}

namespace {
// A small project: one linear molecule with one state.
std::string Tree(const std::string& b, const std::string& extra = "",
                 const std::string& settings = "") {
  // The settings go in front of the species, the extra text behind the state inside the manifold.
  // Empty arguments give a tree whose only stated parameter is B.
  return "<?xml version=\"1.0\"?>\n<Mixture Name=\"T\">\n" + settings +
         "<Species Name=\"S\"><LinearMolecule Name=\"M\"><LinearManifold Name=\"X\">"
         "<Linear Name=\"X1Sigma+\"><Parameter Name=\"B\" Value=\"" +
         b + "\"/></Linear>" + extra + "</LinearManifold></LinearMolecule></Species></Mixture>\n";
}
// Every call writes the same file name, which works because the tree is loaded before the next
// call. The mixture has no parent node, so the returned pointer is its owner.
std::unique_ptr<TMixture> Load(const TTempFolder& dir, const std::string& text) {
  const std::string f = dir.Write("tree.ovt", text);
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  m->LoadFromFile(f);
  return m;
}
} // namespace

TEST(CheckImportTest, TreesAreComparedNodeByNode) {
  TTempFolder dir;
  auto a = Load(dir, Tree("2.0"));
  // Above 1 the deviation is relative: 1.5e-4 / 2.00015 is 7.5e-5 and passes at 1e-4, while 3e-4 /
  // 2.0003 is 1.5e-4 and fails.
  struct Case {
    const char* what;
    std::string b;
    int failures;
    const char* text;
  } cases[] = {
      {"same", Tree("2.0"), 0, nullptr},
      {"parameter within 1e-4 relative of 2", Tree("2.00015"), 0, nullptr},
      {"parameter 1.5e-4 relative from 2", Tree("2.0003"), 1, "B out of tolerance: 2 2.0003 "},
      {"parameter", Tree("2.1"), 1, "B out of tolerance: 2 2.1 "},
  };
  for (const Case& c : cases) {
    auto b = Load(dir, c.b);
    int32_t fails = 0;
    double max = 0;
    LogCapture log;
    CheckImport::CompareNode(a.get(), b.get(), fails, max, 1e-4);
    EXPECT_EQ(fails, c.failures) << c.what << "\n" << log.Text();
    if (c.text) {
      EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.what << log.Text();
    }
  }
  {
    // Above 1 the tolerance is relative once: a rotational constant in MHz
    // 14 MHz off (2.4e-4) fails at 1e-4, 4 MHz off (7e-5) passes.
    auto big = Load(dir, Tree("57636.0"));
    for (const auto& [value, failures] : {std::pair{"57640.0", 0}, std::pair{"57650.0", 1}}) {
      auto b = Load(dir, Tree(value));
      int32_t fails = 0;
      double max = 0;
      LogCapture log;
      CheckImport::CompareNode(big.get(), b.get(), fails, max, 1e-4);
      EXPECT_EQ(fails, failures) << value << "\n" << log.Text();
    }
  }
  {
    // Nodes of different classes: one failure, nothing below them.
    auto b = Load(dir, Tree("3.0"));
    int32_t fails = 0;
    double max = 0;
    LogCapture log;
    // A species is set against the molecule inside the other species. The difference of class must
    // end the comparison there, so the whole subtree counts once.
    CheckImport::CompareNode(a->GetSpecies(0), b->GetSpecies(0)->GetItem(0), fails, max, 1e-4);
    EXPECT_EQ(fails, 1) << log.Text();
    EXPECT_NE(log.Text().find("Class difference: \"TSpecies\" \""), std::string::npos)
        << log.Text();
  }
  // Started at -2 the first two failures stay silent.
  auto b = Load(dir, Tree("3.0"));
  // The count carries over between calls and starts below zero for announced failures. Each call
  // adds one: -1, then 0, both without a message. The third reaches 1 and is the first to be
  // printed.
  int32_t fails = -2;
  double max = 0;
  LogCapture log;
  CheckImport::CompareNode(a.get(), b.get(), fails, max, 1e-4);
  CheckImport::CompareNode(a.get(), b.get(), fails, max, 1e-4);
  EXPECT_EQ(fails, 0);
  EXPECT_EQ(log.Text(), "");
  CheckImport::CompareNode(a.get(), b.get(), fails, max, 1e-4);
  EXPECT_EQ(fails, 1);
  EXPECT_NE(log.Text().find("B out of tolerance"), std::string::npos);
}

TEST(CheckImportTest, StoredWindowSettingsAreMatchedByTagAndNameAndLeftAsTheyWere) {
  TTempFolder dir;
  // Builds a mixture whose stored window settings hold just the given elements. The tree itself is
  // the same in all of them, so any difference found comes from the settings.
  auto make = [&](const std::string& children) {
    auto m = Load(dir, Tree("2.0"));
    std::unique_ptr<TMixture> holder = std::move(m);
    auto* doc = holder->FormSettings.get();
    if (!doc) {
      holder->FormSettings = std::make_unique<TXMLDocument>();
      doc = holder->FormSettings.get();
    }
    // RemoveChild only detaches the node and hands it back, so it is deleted here. The document
    // may already hold content, and CreateElement below needs a root of its own.
    while (doc->GetFirstChild())
      delete doc->RemoveChild(doc->GetFirstChild());
    TDOMElement* root = doc->CreateElement("Forms");
    doc->AppendChild(root);
    std::istringstream in(children);
    std::string item;
    // Items are split at blanks, so a blank inside a value is written as "_" and put back below.
    // "Form:One:1.000_2.50" becomes tag Form, name One and value "1.000 2.50".
    while (in >> item) {
      // tag:name:value pairs of attribute text
      const size_t c1 = item.find(':'), c2 = item.find(':', c1 + 1);
      TDOMElement* e = doc->CreateElement(item.substr(0, c1));
      e->SetAttribute("Name", item.substr(c1 + 1, c2 - c1 - 1));
      std::string v = item.substr(c2 + 1);
      for (char& ch : v)
        if (ch == '_') ch = ' ';
      e->SetAttribute("Value", v);
      root->AppendChild(e);
    }
    return holder;
  };
  auto a = make("Form:One:1.000_2.50 Form:Two:inf Grid:Three:1");
  // Elements are paired by tag and name, so order does not matter. Values are compared token by
  // token: 1.0004 agrees with 1.000 although it is further off than the 1e-4 handed in, and Inf
  // agrees with inf, but the whole numbers 1 and 2 differ.
  struct Case {
    const char* what;
    const char* b;
    int failures;
    const char* text;
  } cases[] = {
      {"same values written otherwise, other order",
       "Grid:Three:1 Form:Two:Inf Form:One:1.0004_2.5", 0, nullptr},
      {"integers differ", "Form:One:1.000_2.50 Form:Two:inf Grid:Three:2", 1,
       "Token difference in Value:1<>2"},
      {"extra child", "Form:One:1.000_2.50 Form:Two:inf Grid:Three:1 Grid:Four:1", 1,
       "Extra Child:Grid"},
  };
  // The same reference serves all cases, so a comparison that consumed or reordered its settings
  // would spoil the next one. Its text is kept here and compared after each call.
  const std::string before = CheckImport::ToString(a->FormSettings->GetFirstChild());
  for (const Case& c : cases) {
    auto b = make(c.b);
    int32_t fails = 0, tried = 7;
    LogCapture log;
    // Ownership of the imported mixture passes to the call, so it must not be used afterwards. The
    // reference is only lent. The count of tried values stays at 7, as this check does not add to
    // it.
    const double r = CheckImport::CheckImported(std::move(b), a.get(), tried, 1e-4, fails, nullptr);
    EXPECT_EQ(fails, c.failures) << c.what << "\n" << log.Text();
    EXPECT_EQ(tried, 7);
    EXPECT_GE(r, 0);
    if (c.text) {
      EXPECT_NE(log.Text().find(c.text), std::string::npos) << c.what << log.Text();
    }
    // The reference is untouched by the comparison.
    EXPECT_EQ(CheckImport::ToString(a->FormSettings->GetFirstChild()), before) << c.what;
  }
}

TEST_F(CheckRunTest, ImportedAndListedParametersAreChecked) {
  std::string log = Run({"--testovtimport", Project, Sample("co.ovt")});
  EXPECT_EQ(LastLine(log).rfind("OK (    0)", 0), 0u) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 0);

  std::string text = TTempFolder::Read(Project);
  // The new text has the same eight characters, and the value is 1 percent higher, a hundred times
  // the relative tolerance that separates pass from fail in the tree tests above.
  text.replace(text.find("1.922528"), 8, "1.941753");
  log = Run({"--testovtimport", Project, dir.Write("other.ovt", text)});
  EXPECT_NE(log.find("B out of tolerance: 1.922528 1.941753"), std::string::npos) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 1);

  // The SPFIT/SPCAT import runs; an asymmetric rotor read from a file of one
  // option line is not the linear molecule of the project.
  CommandLine::SetExitCode(0);
  log = Run({"--testparimport", Project, Ref("t\n0\n1 1 0 9\n", "co.par")});
  EXPECT_EQ(log.find("Not Yet Implemented"), std::string::npos) << log;
  EXPECT_NE(log.find("Class difference"), std::string::npos) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 1);

  CommandLine::SetExitCode(0);
  // The word before the state may be the manifold X or the molecule 12C16O; both lead to the same
  // state. Each line is one tried value.
  log = Run({"--checkcalcpar", Project,
             Ref("Parameter X X1Sigma+ B = 1.922528\nParameter 12C16O X1Sigma+ D = 6.121e-6\n")});
  EXPECT_EQ(LastLine(log).rfind("OK (    2)", 0), 0u) << log;

  log = Run({"--checkcalcpar", Project, Ref("Parameter X1Sigma+ B : 1.922528\n")});
  EXPECT_NE(log.find("Expecting =, found :"), std::string::npos) << log;

  const std::string negative = Ref("Parameter X1Sigma+ B = -1.922528\n");
  CommandLine::SetExitCode(0);
  log = Run({"--checkcalcpar", Project, negative});
  EXPECT_NE(log.find("out of tolerance -1.922528 1.922528"), std::string::npos) << log;
  // With this bit a reference that differs only in sign is accepted. The same file failed in the
  // run before, which shows that the sign counts otherwise.
  log = Run({"--checkcalcpar", Project, negative, "--linelistmode", "1"});
  EXPECT_EQ(LastLine(log).rfind("OK (    1)", 0), 0u) << log;
}

// ---------------------------------------------------------------------------
// Degenerate levels

TEST(CheckOrvanteTest, DegenerateUpperLevelsMayBeListedInEitherOrder) {
  // Two upper states of equal origin and B: each J block of the upper
  // manifold holds two levels of one energy, reached with strengths in the
  // ratio of the squared moments. R(2): 1000 + 0.9*3*4 - 1*2*3; Spol =
  // mu^2 (J+1)/3, Hoenl-London units three times that.
  TRotorModel m;
  m.Mol->SetSetting(TMolecule::sJmax, 10);
  m.Man->SetFlag(TManifold::sInitial, true);
  m.State->SetParameter(TRotorState::pB, 1.0);
  TManifold* upper = m.AddManifold("Upper");
  // The squares 1.69 and 0.49 are far apart, so strengths assigned to the wrong one of the two
  // degenerate levels would be noticed.
  const double mu[2] = {1.3, 0.7};
  const char* names[2] = {"A", "B"};
  auto* group = TMNodePair::New<TTransitionMoments>(m.Mol, m.Man, upper);
  for (int k = 0; k < 2; ++k) {
    TRotorState* s = m.AddState(upper, names[k]);
    s->SetParameter(TState::pOrigin, 1000);
    s->SetParameter(TRotorState::pB, 0.9);
    auto* moment = TMNode::New<TRotorDipoleMoment>(group);
    moment->SetBraKetName("X", names[k]);
    moment->SetParameter(TSingleTransitionMoment::pStrength, mu[k]);
  }
  m.Sim()->SetSetting(TSimulation::sIntensityUnits, int32_t(TIntensityUnits::HonlLondon));
  // Called once all nodes, names and parameters are in place. A null result means that no node was
  // reported, and the check below needs a model in that state.
  ASSERT_EQ(m.Fixup(), nullptr);

  // The numbers are 1004.8 for the position, 1010.8 for the upper and 6 for the lower level. They
  // are the same for both lines, so strength is all that tells the lines apart.
  const double pos = 1000 + 0.9 * 12 - 1.0 * 6, eu = 1000 + 0.9 * 12, el = 6;
  // Writes the two lines with state A at the given index, 1 or 2, and state B at the other, 3 -
  // index. Only the strength of A can be set wrong; B keeps 0.49.
  auto listing = [&](int indexOfA, double sA) {
    std::string s = "Molecule M' J' S' #' M\" J\" S\" #\" Position I Eupper Elower Spol Width\n";
    for (int k = 0; k < 2; ++k) {
      const double S = k == 0 ? sA : mu[1] * mu[1] * 3 / 3;
      const int index = k == 0 ? indexOfA : 3 - indexOfA;
      s += "Rotor Upper 3 e " + IntToStr(index) + " Ground 2 e 1 " + FloatToStrFixed(pos, 4) + " " +
           FloatToStrFixed(3 * S, 4) + " " + FloatToStrFixed(eu, 4) + " " + FloatToStrFixed(el, 4) +
           " " + FloatToStrFixed(S, 4) + " 0.0000\n";
    }
    return s;
  };
  // Checks a listing against the one model and returns the failures. Counts start at 0 each time,
  // and the number of tried lines is tested here, so a skipped line cannot pass as agreement.
  auto run = [&](const std::string& text, std::string& log, int32_t lines = 2) {
    TMemoryStream s(text);
    TTextStream reader(&s);
    int32_t tried = 0, failures = 0;
    LogCapture capture;
    // 0x04: only these two lines are listed, so no list comparison.
    CheckOrvante::CheckOrvanteFile(false, m.Mix.get(), reader, tried, 0, failures, 0, false, 0x04);
    log = capture.Text();
    EXPECT_EQ(tried, lines);
    return failures;
  };
  std::string log;
  const double sA = mu[0] * mu[0] * 3 / 3;
  EXPECT_EQ(run(listing(1, sA), log), 0) << log;
  EXPECT_EQ(run(listing(2, sA), log), 0) << log;
  // A strength of 1.0 matches neither 1.69 nor 0.49, so accepting either order must not hide it.
  // The line of B still finds its level, which leaves one failure.
  EXPECT_EQ(run(listing(1, 1.0), log), 1) << log;
  EXPECT_NE(log.find("Line Strength out of tolerance("), std::string::npos) << log;

  // A long listing: the progress shown every 100 lines loses no line.
  std::string many = listing(1, sA);
  // The heading is cut off so that it occurs once. With 129 more copies of the two rows the
  // listing has 260 lines and passes the hundred mark twice.
  const std::string rows = many.substr(many.find('\n') + 1);
  for (int i = 1; i < 130; ++i)
    many += rows;
  EXPECT_EQ(run(many, log, 260), 0) << log;
}

TEST(CheckImportTest, AnEmptyCorrelationsNodeIsNoDifferenceAndStaysWithTheReference) {
  TTempFolder dir;
  auto reference = Load(dir, Tree("2.0"));
  // The accessor yields a node although the text of the tree names none, so the reference has one
  // that the imported tree was never asked for. Pointer and child count are compared afterwards to
  // show that the node was neither replaced nor moved.
  TCorrelations* kept = reference->Correlations();
  ASSERT_NE(kept, nullptr);
  const int32_t children = reference->Count();
  int32_t fails = 0, tried = 0;
  LogCapture log;
  CheckImport::CheckImported(Load(dir, Tree("2.0")), reference.get(), tried, 1e-4, fails, nullptr);
  EXPECT_EQ(fails, 0) << log.Text();
  EXPECT_EQ(reference->CorrelationsNode, kept);
  EXPECT_EQ(reference->Count(), children);
}

TEST_F(CheckRunTest, APopulationListingIsCheckedLevelByLevel) {
  // Population units: each level J at its energy, of intensity
  // (2J+1) exp(-E/kT) and statistical weight 1 (no nuclear spins).
  std::string ref = "Molecule M J S # Position I E S Width\n";
  double total = 0;
  for (int j = 0; j <= 20; ++j) {
    // The intensity is not divided by Q, unlike the population column of the level listings. Here
    // all 21 levels are listed, so the total below is the sum of the rows themselves.
    const double i = (2 * j + 1) * std::exp(-E(j) / (KCm * T));
    total += i;
    ref += Format("12C16O X %d e 1 ", j) + FloatToStrFixed(E(j), 4) + " " + FloatToStrFixed(i, 5) +
           " " + FloatToStrFixed(E(j), 4) +
           " 1 0 : " + Format("X1Sigma+ %2d e\n", j); // the label as written, J in 2
  }
  ref += "21 Lines above OThreshold, Total intensity = " + FloatToStrFixed(total, 5) + "\n";
  std::string log = Run({"--testovt", Project, Ref(ref), "Mixture.IntensityUnits=PopDist"});
  EXPECT_EQ(LastLine(log).rfind("OK (   21)", 0), 0u) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 0);
}

TEST_F(CheckRunTest, GenericAndPseudoListingsAreRead) {
  // The generic form: position, a T item and the intensity; a T of 0 skips
  // the line without counting it.
  const std::string generic =
      "Molecule Position T I\n12C16O X 2 e 1 X 1 e 1 " + FloatToStrFixed(Nu(1), 4) + " - " +
      FloatToStrExp(Intensity(1), 4) + "\n12C16O X 3 e 1 X 2 e 1 " + FloatToStrFixed(Nu(2), 4) +
      " 1 " + FloatToStrExp(Intensity(2), 4) + "\n12C16O X 4 e 1 X 3 e 1 99.0 0 1e-6\n";
  // The third line has a position of 99.0 where R(3) lies at 15.3787, so it would fail if it were
  // compared. Its T of 0 keeps it out, and the "-" of the first line is accepted as an item: 2 are
  // counted.
  std::string log = Run({"--testgen", Project, Ref(generic)});
  EXPECT_EQ(LastLine(log).rfind("OK (    2)", 0), 0u) << log;

  // A symmetry the molecule does not name: the level is found by its label.
  std::string text = CoListing();
  // The first match is the row of R(4), because the molecule's name stands only at the start of a
  // row and this one has upper J = 5. The replacement has the same 14 characters and leaves the
  // label intact, which "--testpseudo" needs to find the level.
  const size_t at = text.find("12C16O X 5 e 1");
  text.replace(at, 14, "12C16O X 5 ? 1");
  const std::string ref = Ref(text);
  log = Run({"--testpseudo", Project, ref});
  EXPECT_EQ(LastLine(log).rfind("OK (   19)", 0), 0u) << log;
  log = Run({"--testovt", Project, ref});
  EXPECT_NE(log.find("Bad symmetry name:?"), std::string::npos) << log;
}
