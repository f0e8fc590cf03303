/*
 * Fits small in-memory tables and checks what one call of FitOnce does to parameters, deviations,
 * hooks and errors. A test fills the X and Y of a table source, Fit() sets an expression on the
 * fitter that the source hands out, and the results are read back from that fitter. The source
 * also acts as a probe: it records the variable values and the expression it was given, can refuse
 * rows and can abort partway. The global fitter, the progress hooks and the abort flag outlive a
 * single test, so the tests that touch them put them back before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "../ExceptionText.h"
#include "FitTestSource.h"
#include "lutils/DataFitter.h"
#include "utils/Expr.h"
#include "utils/Worker.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Normal deviates by Box-Muller over a fixed linear congruential stream, so
// the noise is the same with every standard library.
class TNoise {
public:
  explicit TNoise(uint64_t seed) : m_state(seed) {}
  // The top 53 bits of the state plus one half, divided by 2^53. The smallest result is 0.5 / 2^53
  // and not zero, which keeps the logarithm in Normal() finite. The state wraps modulo 2^64 by the
  // rules of unsigned arithmetic.
  double Uniform() {
    m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double(m_state >> 11) + 0.5) / 9007199254740992.0;
  }
  double Normal() {
    // Two declarators in one declaration are evaluated left to right, so u is drawn before v with
    // every compiler. As two arguments of one call their order would be open, and the noise could
    // differ.
    const double u = Uniform(), v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * 3.14159265358979323846 * v);
  }

private:
  uint64_t m_state;
};

// The returned reference points at the fitter obtained from s, so it must not be used after s is
// gone.
TDataSourceFitter& Fit(TTableSource& s, const std::string& text) {
  TDataSourceFitter& f = *s.GetDataSourceFitter();
  f.SetExpression(text);
  return f;
}

} // namespace

TEST(DataFitter, ExponentialConvergesWithinItsErrors) {
  TTableSource s;
  TNoise noise(20261227);
  // Rows run from x = 0 in steps of 0.1 up to 4.9. The lambda draws one deviate per call, so the
  // data depend on the seed and on the order of the calls.
  FillTable(s.X, s.Y, 50, 0.0, 0.1,
            [&](double x) { return 2.5 * std::exp(-0.7 * x) + 0.3 + 0.01 * noise.Normal(); });
  TDataSourceFitter& f = Fit(s, "a*exp(-b*x)+c");
  f.SetVariable("a", 1);
  f.SetVariable("b", 1);
  f.SetVariable("c", 0);
  int cycles = 0;
  bool converged = false;
  // FitOnce makes one cycle, so the test iterates itself. It stops when no parameter moved by more
  // than 1e-8 of its new value, and gives up after 20 cycles.
  while (!converged && cycles < 20) {
    double before[3];
    for (int i = 0; i < 3; ++i)
      before[i] = f.Variables[size_t(i)]->GetValue();
    f.FitOnce();
    ++cycles;
    converged = true;
    for (int i = 0; i < 3; ++i) {
      const double now = f.Variables[size_t(i)]->GetValue();
      if (std::fabs(now - before[i]) > 1e-8 * std::fabs(now)) converged = false;
    }
  }
  ASSERT_TRUE(converged) << cycles;
  ASSERT_EQ(f.NVar, 3);
  ASSERT_EQ(f.NObs, 50);
  const char* names[3] = {"a", "b", "c"};
  const double truth[3] = {2.5, 0.7, 0.3};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(f.Variables[size_t(i)]->Name, names[i]);
    // StdDevs counts from 1, while Variables counts from 0.
    const double sd = f.StdDevs->GetValue(i + 1);
    ASSERT_TRUE(std::isfinite(sd) && sd > 0);
    // Four deviations leave room for the noise. Since the seed is fixed, the outcome does not vary
    // from run to run.
    EXPECT_LT(std::fabs(f.GetVariable(names[i]) - truth[i]), 4 * sd) << names[i];
  }
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(f.Correlation->GetValue(i, i), 1.0, 1e-12);
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(f.Correlation->GetValue(i, j), f.Correlation->GetValue(j, i), 1e-12);
  }
  // The residual should be the noise amplitude put in. With 50 rows and 3 parameters its relative
  // scatter is about 1 / sqrt(2 * 47), or 10%, so 25% is a wide enough margin.
  EXPECT_NEAR(f.WeightedRmsAfter, 0.01, 0.0025);
}

TEST(DataFitter, LinearModelsAreExactInOneCycle) {
  // The model is linear in m and c, so its derivatives do not depend on the starting values and a
  // single cycle must land on the answer by either route.
  for (bool linear : {false, true}) {
    TTableSource s;
    FillTable(s.X, s.Y, 10, -2.0, 0.5, [](double x) { return 1.7 * x - 0.4; });
    TDataSourceFitter& f = Fit(s, "m*x+c");
    f.LinearFit = linear;
    f.FitOnce();
    EXPECT_NEAR(f.GetVariable("m"), 1.7, 1e-10) << linear;
    EXPECT_NEAR(f.GetVariable("c"), -0.4, 1e-10) << linear;
  }
  // A term free of parameters must not leak into the design: c is the mean
  // offset, not c * sum(x + 1) / sum((x + 1)^2).
  TTableSource s;
  // With x from 1 to 10 the sums are 65 and 505, so a leaking x term would give about 0.25 * 65 /
  // 505 = 0.032 instead of 0.25.
  FillTable(s.X, s.Y, 10, 1.0, 1.0, [](double x) { return x + 0.25; });
  TDataSourceFitter& f = Fit(s, "x+c");
  f.LinearFit = true;
  f.FitOnce();
  EXPECT_NEAR(f.GetVariable("c"), 0.25, 1e-12);
}

TEST(DataFitter, CountsObservationsAndParameters) {
  struct Case {
    int rows;
    // A nonzero entry refuses the row of that index; rows beyond the end of the list are accepted.
    std::vector<char> off;
    const char* message;
  };
  // Two rows for two parameters are just enough. With no usable row the message is about
  // observations, even though there are also more parameters than rows.
  const Case cases[] = {
      {1, {}, "More parameters(2) than observations(1)"},
      {2, {}, "(no exception)"},
      {3, {1, 0, 1}, "More parameters(2) than observations(1)"}, // refused rows do not count
      {2, {1, 1}, "No Observations"},
      {0, {}, "No Observations"},
  };
  for (const Case& c : cases) {
    TTableSource s;
    FillTable(s.X, s.Y, c.rows, 1.0, 1.0, [](double x) { return 2 * x + 1; });
    s.Off = c.off;
    TDataSourceFitter& f = Fit(s, "m*x+c");
    EXPECT_EQ(Message([&] { f.FitOnce(); }), c.message) << c.rows;
  }
}

// The step is the known deviation if UseStdDev is set and the deviation is not NaN: 2 + 0.3 = 2.3.
// Otherwise it is value * increment: 2 + 2 * 1e-5. A value of 0 would give no step at all that
// way, so there the increment itself is the step.
TEST(DataFitter, DerivativeStepsFollowValueDeviationAndIncrement) {
  struct Case {
    double value, sigma;
    bool useStdDev;
    double increment, stepped;
  };
  const Case cases[] = {
      {0, NaN, true, 1e-5, 1e-5},      {2, NaN, true, 1e-5, 2 + 2e-5}, {2, 0.3, true, 1e-5, 2.3},
      {2, 0.3, false, 1e-5, 2 + 2e-5}, {2, NaN, true, 1e-3, 2.002},
  };
  for (const Case& c : cases) {
    TTableSource s;
    FillTable(s.X, s.Y, 4, 1.0, 1.0, [](double x) { return x * x; });
    TDataSourceFitter& f = Fit(s, "a*x+q");
    f.SetVariable("a", c.value);
    f.SetVariable("q", 5);
    f.StdDev[0] = c.sigma;
    // Fixing q leaves one derivative pass. If it floated there would be a third pass and 12 probed
    // rows instead of 8.
    f.Float[1] = 0;
    f.UseStdDev = c.useStdDev;
    f.Increment = c.increment;
    s.ProbeOn = true;
    f.FitOnce();
    // Passes: residual (4 rows) then a's derivative (4 rows).
    ASSERT_EQ(s.Seen.size(), 8u);
    for (size_t r = 0; r < 4; ++r) {
      EXPECT_EQ(s.Seen[r][0], c.value);
      // The tolerance grows with the value, since the sum of value and step is rounded to the
      // precision of a double.
      EXPECT_NEAR(s.Seen[4 + r][0], c.stepped, 1e-15 * (1 + c.stepped)) << c.value;
      EXPECT_EQ(s.Seen[r][1], 5.0); // q is fixed: never stepped
      EXPECT_EQ(s.Seen[4 + r][1], 5.0);
    }
  }
}

TEST(DataFitter, ReparseKeepsSurvivingVariables) {
  TTableSource s;
  FillTable(s.X, s.Y, 5, 1.0, 1.0, [](double x) { return 3 * x + 1; });
  TDataSourceFitter& f = Fit(s, "m*x+c");
  f.SetVariable("m", 3);
  f.Float[0] = 0;
  f.FitOnce();
  // Planted after the fit, so that the number looked for below is a known one and not something
  // the cycle worked out.
  f.StdDev[0] = 0.125;
  // M takes over the value, deviation and float flag of m, so names are matched without regard to
  // case. The new d starts floating with an unknown deviation, and c is dropped, so asking for it
  // gives NaN.
  f.SetExpression("M*x*x+d");
  ASSERT_EQ(f.VariableCount(), 2);
  EXPECT_EQ(f.Variables[0]->Name, "M");
  EXPECT_EQ(f.GetVariable("m"), 3.0);
  EXPECT_EQ(f.StdDev[0], 0.125);
  EXPECT_FALSE(f.Float[0]);
  EXPECT_EQ(f.Variables[1]->Name, "d");
  EXPECT_TRUE(f.Float[1]);
  EXPECT_TRUE(std::isnan(f.StdDev[1]));
  EXPECT_TRUE(std::isnan(f.GetVariable("c")));

  // A text that does not parse does not leave the former function in place: function and variables
  // are both gone afterwards.
  const std::string err = Message([&] { f.SetExpression("m*x+"); });
  EXPECT_NE(err, "(no exception)");
  EXPECT_FALSE(f.HasFunction());
  EXPECT_EQ(f.VariableCount(), 0);
  EXPECT_EQ(s.LastN, -1); // the source was told the function is gone
}

TEST(DataFitter, FailedEvaluationRestoresEveryVariable) {
  for (bool linear : {false, true}) {
    TTableSource s;
    FillTable(s.X, s.Y, 6, 1.0, 1.0, [](double x) { return x; });
    // t rounds to 2 at its value and to 3 once stepped: only the derivative
    // pass fails (in a linear fit the zeroed t fails at once).
    TDataSourceFitter& f = Fit(s, "eigval(t,1,0,1)*x+c");
    // The value lies 1e-5 below the rounding limit of 2.5, so a relative step above about 4e-6
    // carries it over. Selector 3 then asks for a third eigenvalue of a 2 by 2 matrix.
    f.SetVariable("t", 2.49999);
    f.SetVariable("c", 0.5);
    f.LinearFit = linear;
    EXPECT_EQ(Message([&] { f.FitOnce(); }), "Invalid starting parameters: Bad matrix size");
    // Compared exactly: the old value has to be put back as it was, since subtracting the step
    // again could leave a rounding error.
    EXPECT_EQ(f.GetVariable("t"), 2.49999) << linear;
    EXPECT_EQ(f.GetVariable("c"), 0.5) << linear;
  }
  TTableSource s;
  FillTable(s.X, s.Y, 6, 1.0, 1.0, [](double x) { return x; });
  // Here the selector is the constant 3, so evaluation fails in the first pass, before any
  // variable is stepped.
  TDataSourceFitter& f = Fit(s, "eigval(3,a,b,c)*x");
  EXPECT_EQ(Message([&] { f.FitOnce(); }), "Invalid starting parameters: Bad matrix size");
}

TEST(DataFitter, SingularValuesOnlyWithSVD) {
  TTableSource s;
  FillTable(s.X, s.Y, 8, 0.0, 0.5, [](double x) { return 1 + x - 0.5 * x * x; });
  TDataSourceFitter& f = Fit(s, "a+b*x+q*x*x");
  // The QR cycle comes first, while this fitter has not yet run an SVD, so the two singular
  // results must still be empty.
  f.UseSVD = false;
  f.FitOnce();
  EXPECT_FALSE(f.SingularValues);
  EXPECT_FALSE(f.SingularVectors);
  EXPECT_NEAR(f.GetVariable("q"), -0.5, 1e-10); // QR solves it too
  f.UseSVD = true;
  f.FitOnce();
  ASSERT_TRUE(f.SingularValues && f.SingularVectors);
  ASSERT_EQ(f.SingularValues->Size(), 3);
  ASSERT_EQ(f.SingularVectors->RowCount(), 3);
  ASSERT_EQ(f.SingularVectors->ColCount(), 3);
  // Row k is summed over its columns and must have unit length.
  for (int k = 1; k <= 3; ++k) {
    double norm = 0;
    for (int j = 1; j <= 3; ++j)
      norm += f.SingularVectors->GetValue(k, j) * f.SingularVectors->GetValue(k, j);
    EXPECT_NEAR(norm, 1.0, 1e-12);
  }
}

TEST(DataFitter, GlobalFitSharesOneFitter) {
  auto a = std::make_unique<TTableSource>();
  auto b = std::make_unique<TTableSource>();
  FillTable(a->X, a->Y, 3, 1.0, 1.0, [](double x) { return 2 * x; });
  FillTable(b->X, b->Y, 4, 10.0, 1.0, [](double x) { return 2 * x; });
  b->Off = {0, 1}; // row 2 refused: 3 usable rows of 4
  TDataSourceFitter* own = b->GetDataSourceFitter();
  ASSERT_TRUE(own);
  TDataSourceFitter* global = a->GetDataSourceFitter();
  // Turning the global fit on frees the fitters of the other sources, so the pointer own dangles
  // from here on and must not be used again.
  global->SetGlobalFit(true);
  EXPECT_EQ(DataFitter::GlobalFitter, global);
  EXPECT_FALSE(b->Fitter()); // b's own fitter was freed
  EXPECT_EQ(b->GetDataSourceFitter(), global);
  EXPECT_TRUE(global->GetGlobalFit());

  global->SetExpression("m*x");
  a->ProbeOn = b->ProbeOn = true;
  global->FitOnce();
  // Three rows of a plus three usable rows of b.
  EXPECT_EQ(global->NObs, 6);
  EXPECT_NEAR(global->GetVariable("m"), 2.0, 1e-10);
  // Residual pass in registry order: a's rows, then b's.
  ASSERT_GE(a->SeenX.size(), 3u);
  EXPECT_EQ(a->SeenX[0], 1.0);
  ASSERT_GE(b->SeenX.size(), 1u);
  // The x values of b are 10, 11, 12 and 13. Index 1 is refused, so 12 follows 10 in the record.
  EXPECT_EQ(b->SeenX[0], 10.0);
  EXPECT_EQ(b->SeenX[1], 12.0);
  EXPECT_EQ(a->LastExpr, global->Expr());
  EXPECT_EQ(b->LastExpr, global->Expr());

  // Mixed weighting is refused.
  b->IsWeighted = true;
  EXPECT_EQ(Message([&] { global->FitOnce(); }), "Mix of weighted and non-weighted data");
  b->IsWeighted = false;

  // Ending the global fit must also take the shared function away from b, which would otherwise
  // keep a pointer to an expression it has no claim on.
  global->SetGlobalFit(false);
  EXPECT_FALSE(DataFitter::GlobalFitter);
  EXPECT_EQ(b->LastExpr, nullptr);
  EXPECT_EQ(b->LastN, -1);
  EXPECT_NE(b->GetDataSourceFitter(), global); // b makes its own again

  global->SetGlobalFit(true);
  ASSERT_EQ(DataFitter::GlobalFitter, global);
  // Run once more so that b holds the shared expression before its owner is destroyed.
  global->FitOnce();
  ASSERT_EQ(b->LastExpr, global->Expr());
  a.reset(); // frees the global fitter with its source; b must not keep its function
  EXPECT_FALSE(DataFitter::GlobalFitter);
  EXPECT_EQ(b->LastExpr, nullptr);
  EXPECT_EQ(b->LastN, -1);
}

TEST(DataFitter, EndingAGlobalFitThatIsNotSetUpLeavesTheOtherFits) {
  // Two sources fitted on their own; one reads "GlobalFit=False" from a file.
  auto a = std::make_unique<TTableSource>();
  auto b = std::make_unique<TTableSource>();
  FillTable(a->X, a->Y, 3, 1.0, 1.0, [](double x) { return 2 * x; });
  FillTable(b->X, b->Y, 3, 1.0, 1.0, [](double x) { return 3 * x; });
  Fit(*b, "m*x").FitOnce();
  ASSERT_NE(b->LastExpr, nullptr);
  // The fitter of a was not global, so switching the flag off must not clear the function that b
  // got from its own fitter.
  Fit(*a, "m*x").SetGlobalFit(false);
  EXPECT_EQ(b->LastExpr, b->Fitter()->Expr());
  EXPECT_FALSE(DataFitter::GlobalFitter);
}

TEST(DataFitter, AbortEndsTheCycleSilentlyAndKeepsValues) {
  TTableSource s;
  FillTable(s.X, s.Y, 5, 1.0, 1.0, [](double x) { return 3 * x + 1; });
  TDataSourceFitter& f = Fit(s, "m*x+c");
  f.SetVariable("m", 1);
  f.SetVariable("c", 2);
  // Five rows belong to the residual pass, so the seventh falls on the second row of the next
  // pass, when m holds its stepped value and has to be restored.
  s.AbortAfter = 7; // inside m's derivative pass
  bool aborted = false;
  try {
    f.FitOnce();
  } catch (const EAbort&) {
    aborted = true;
  }
  // The flag is shared by the whole process; left set, it could abort the fits of later tests.
  Worker::Aborted = false;
  EXPECT_TRUE(aborted);
  EXPECT_EQ(f.GetVariable("m"), 1.0);
  EXPECT_EQ(f.GetVariable("c"), 2.0);
}

TEST(DataFitter, PublishedOptionsByName) {
  TTableSource s;
  TDataSourceFitter& f = *s.GetDataSourceFitter();
  const TClassInfo* ci = f.ClassInfo();
  for (const char* name :
       {"Increment", "ScaleChanges", "SVDThresh", "UseStdDev", "GlobalFit", "LinearFit", "UseSVD"})
    EXPECT_TRUE(ci->FindProperty(name)) << name;
  EXPECT_TRUE(f.IsSVDThreshDefault());
  // The offset is 0.2% of 1e-6 and must already count as a changed setting.
  f.SVDThresh = 1e-6 + 2e-9;
  EXPECT_FALSE(f.IsSVDThreshDefault());
}

namespace {
// The hooks are free functions without a context argument, so they log into this shared list. The
// test clears it before each cycle it checks.
std::vector<std::string> g_stages;
void PushStage(const std::string& name, int32_t total) {
  g_stages.push_back("push " + name + " " + std::to_string(total));
}
void SetStage(int32_t position, int32_t, bool) {
  g_stages.push_back("at " + std::to_string(position));
}
void PopStage() {
  g_stages.push_back("pop");
}
} // namespace

TEST(DataFitter, OneProgressStageOverThePasses) {
  DataFitter::SetProgressHooks({&PushStage, &SetStage, &PopStage});
  TTableSource s;
  FillTable(s.X, s.Y, 5, 1.0, 1.0, [](double x) { return 3 * x + 1; });
  TDataSourceFitter& f = Fit(s, "m*x+c");
  g_stages.clear();
  f.FitOnce();
  // The total of 3 is one residual pass plus one derivative pass for each of m and c.
  EXPECT_EQ(g_stages, (std::vector<std::string>{"push Fit 3", "at 1", "at 2", "at 3", "pop"}));
  g_stages.clear();
  f.SetExpression("eigval(3,m,1,1)*x");
  EXPECT_NE(Message([&] { f.FitOnce(); }), "(no exception)");
  ASSERT_FALSE(g_stages.empty());
  EXPECT_EQ(g_stages.back(), "pop"); // closed on the failing path too
  // Removes the hooks, so that later fits do not go on writing to g_stages.
  DataFitter::SetProgressHooks({});
}

TEST(DataFitter, RowsThatChangeDuringTheCycleAreRefused) {
  // A source whose rows vanish after the counting pass.
  struct TShrinking : TTableSource {
    // The first call answers 5 and later ones 4, so a pass finds fewer rows than were counted.
    int32_t NRows() override { return calls++ == 0 ? int32_t(X.size()) : int32_t(X.size()) - 1; }
    int calls = 0;
  } s;
  FillTable(s.X, s.Y, 5, 1.0, 1.0, [](double x) { return 3 * x + 1; });
  TDataSourceFitter& f = Fit(s, "m*x+c");
  f.SetVariable("m", 1);
  EXPECT_EQ(Message([&] { f.FitOnce(); }),
            "Invalid starting parameters: The data changed during the fit");
  // The refusal comes in the middle of a cycle, yet the starting value must survive it.
  EXPECT_EQ(f.GetVariable("m"), 1.0);
}
