// The line fitter: all observations calculated serially and on workers,
// residuals with and without robust weights, blends, the residual listing,
// and fits of a linear molecule's constants to lines made from the closed
// form of its levels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/OVWork.h"
#include "orvante/fit/LineFitter.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/Worker.h"

namespace {

// Checks the fitter from two sides. In the first tests a fake replaces Fitter::CalculateObs, so
// calculated values depend on line numbers alone and the expected residuals can be worked out by
// hand; the later ones fit a real linear model to lines from RLine and compare with known
// constants or with TClosedForm. The fake and the worker pool are process-wide state, so small
// guard objects install them and put them back. Where a test takes a fit apart, the order is
// PrepareCalculated, CalculateDerivatives if there are parameters, PrepareResiduals, then
// DoLeastSq.
constexpr double Inf = std::numeric_limits<double>::infinity();

// Holds the pool for one scope. The destructor returns to zero workers even when an ASSERT leaves
// the test early, so later tests start serial.
struct TPool {
  explicit TPool(int32_t n) { OVWork::StartWorkers(n); }
  ~TPool() { OVWork::StartWorkers(0); }
};

// A stand-in for the model's value of an observation: a function of its
// line number, so that every path must give the same numbers.
struct TFakeCalculation {
  using TCalc = decltype(Fitter::CalculateObs);
  // The initializer saves the current function before the body replaces it. Guards may overlap if
  // they end in reverse order: with two TResiduals alive, the second restores the first one's
  // fake, and the first then restores the real function.
  explicit TFakeCalculation(std::function<bool(TObservation&, double&)> f)
      : saved(Fitter::CalculateObs) {
    Fitter::CalculateObs = [f](TObservation& obs, double& value, std::string&, bool, TObsType,
                               bool) { return f(obs, value); };
  }
  ~TFakeCalculation() { Fitter::CalculateObs = saved; }
  TCalc saved;
};

bool Smooth(TObservation& obs, double& value) {
  value = std::sqrt(double(obs.LineNumber)) * 1.1 + std::sin(obs.LineNumber * 0.37) / 3;
  return true;
}

// Line numbers count from 1, so line n sits at index n - 1.
TObservationArray MakeObservations(int32_t n) {
  auto a = std::make_shared<std::vector<TObservation>>(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    TObservation& o = (*a)[size_t(i)];
    o.Clear();
    o.LineNumber = i + 1;
    o.Value = 0;
    o.Weight = 1;
    // Integer division steps the upper level at i = 7, 14, ... and the lower one at i = 5, 10,
    // ..., so the pair changes at 5, 7, 10, 14, 15 and the runs are of uneven length.
    o.UpperJ = 2 * (i / 7); // runs of equal levels make the blocks
    o.LowerJ = 2 * (i / 5);
    o.Source = "<test>";
  }
  return a;
}

// The test framework builds a fresh fixture for each test, so parameters set on the mixture in one
// test do not reach the next. The empty parameter list serves fitters that calculate but fit
// nothing.
struct LineFitter : ::testing::Test {
  TLinearModel model;
  TParameters none;
};

TEST_F(LineFitter, WorkersGiveTheSerialValuesBitForBit) {
  TFakeCalculation fake(&Smooth);
  TObservationArray obs = MakeObservations(500);
  TLineFitter serial(none, obs, model.Mix.get(), 0);
  // CalculateAllObs leaves the calculated values themselves in Residuals; the observed values are
  // not subtracted until PrepareResiduals.
  ASSERT_TRUE(serial.CalculateAllObs(serial.Residuals));
  std::vector<double> expected;
  for (int32_t i = 1; i <= 500; ++i)
    expected.push_back(serial.Residuals.GetValue(i));
  // Started after the serial values are collected, so the first calculation really runs without
  // workers.
  TPool pool(4);
  TLineFitter parallel(none, obs, model.Mix.get(), 0);
  ASSERT_TRUE(parallel.CalculateAllObs(parallel.Residuals));
  // Compared for exact equality, since the split over workers must not change how a value is
  // computed or where it lands. Residuals count from 1, the vector from 0.
  for (int32_t i = 1; i <= 500; ++i)
    ASSERT_EQ(parallel.Residuals.GetValue(i), expected[size_t(i - 1)]) << i;
  double v = 0;
  TObservation o = (*obs)[41];
  Smooth(o, v);
  EXPECT_EQ(expected[41], v);
}

// A level not found is reported by a false return, which PrepareCalculated turns into an
// exception. Both the serial and the parallel path must do so.
TEST_F(LineFitter, AFailedObservationEndsTheCalculation) {
  TFakeCalculation fake([](TObservation& obs, double& value) {
    if (obs.LineNumber != 250) return Smooth(obs, value);
    Worker::Log().WriteLn("level of observation 250 not found");
    return false;
  });
  TObservationArray obs = MakeObservations(500);
  for (int32_t workers : {0, 4}) {
    // Scoped to the loop body, so the pool of one pass is gone before the next begins.
    TPool pool(workers);
    TLineFitter f(none, obs, model.Mix.get(), 0);
    LogCapture log;
    EXPECT_FALSE(f.CalculateAllObs(f.Residuals)) << workers;
    // The message must reach the log exactly once, also from a worker. This is counted before
    // PrepareCalculated below, which calculates again and could log it a second time.
    EXPECT_EQ(log.Count("not found"), 1) << workers << log.Text();
    EXPECT_EQ(Message([&] { f.PrepareCalculated(); }),
              "Transitions not found - see log for details")
        << workers;
  }
}

TEST_F(LineFitter, AnInfiniteValueIsNamedByItsObservation) {
  TFakeCalculation fake([](TObservation& obs, double& value) {
    value = obs.LineNumber == 3 ? Inf : 1.0;
    return true;
  });
  TObservationArray obs = MakeObservations(40);
  for (int32_t workers : {0, 4}) {
    TPool pool(workers);
    TLineFitter f(none, obs, model.Mix.get(), 0);
    EXPECT_EQ(Message([&] { f.CalculateAllObs(f.Residuals); }),
              "Calculated value of observation 3 is " + Format("%g", Inf))
        << workers;
  }
}

// Residuals of fixed calculated values c_i = i against observed 0.
struct TResiduals {
  TResiduals(TLinearModel& model, std::vector<double> sigmas, double robust)
      : fake([](TObservation& obs, double& value) {
          value = obs.LineNumber;
          return true;
        }) {
    obs = MakeObservations(int32_t(sigmas.size()));
    // Weight holds a standard deviation, not 1/sigma^2: the value set here comes back unchanged
    // from ObsStdDev in a plain fit.
    for (size_t i = 0; i < sigmas.size(); ++i)
      (*obs)[i].Weight = sigmas[i];
    // The mixture belongs to the fixture and keeps this setting, so each TResiduals writes it,
    // zero included.
    model.Mix->SetParameter(TMixture::pRobust, robust);
    f = std::make_unique<TLineFitter>(params, obs, model.Mix.get(), 0);
    // PrepareCalculated returns false when all weights are 1, as the unit weight test shows.
    // Robust weighting needs a weighted fit in any case.
    f->Weighted = f->PrepareCalculated() || robust > 0;
    TextChannel sink;
    f->PrepareResiduals(sink, false, false, robust);
  }
  // Declared first so that the fake is installed before the constructor body calculates, and
  // destroyed last, after the fitter.
  TFakeCalculation fake;
  TParameters params;
  TObservationArray obs;
  std::unique_ptr<TLineFitter> f;
};

TEST_F(LineFitter, UnitWeightsMakeAnUnweightedFit) {
  TResiduals r(model, {1, 1, 1, 1}, 0);
  EXPECT_FALSE(r.f->Weighted);
  // The residuals are 1, 2, 3 and 4, calculated minus observed. Their squares sum to 30, and the
  // mean is over the 4 observations, giving sqrt(7.5), about 2.739.
  EXPECT_DOUBLE_EQ(r.f->InitialUnweightedError, std::sqrt((1 + 4 + 9 + 16) / 4.0));
  EXPECT_EQ(r.f->InitialError, r.f->InitialUnweightedError);
  EXPECT_EQ(r.f->Residuals.GetValue(4), 4);
}

TEST_F(LineFitter, RobustWeightsWidenLargeResiduals) {
  const std::vector<double> s = {0.5, 1, 2, 0.25};
  TResiduals plain(model, s, 0);
  EXPECT_TRUE(plain.f->Weighted);
  // The weighted residuals are 2, 2, 1.5 and 16, so the sum is 266.25 and the rms sqrt(66.5625),
  // about 8.159.
  double sum = 0;
  for (size_t i = 0; i < s.size(); ++i)
    sum += std::pow((i + 1) / s[i], 2);
  EXPECT_DOUBLE_EQ(plain.f->InitialError, std::sqrt(sum / 4));
  EXPECT_EQ(plain.f->ObsStdDev.GetValue(4), 0.25);

  TResiduals robust(model, s, 2);
  const double rms = std::sqrt(sum / 4); // pass 1 with the given weights
  for (int32_t i = 1; i <= 4; ++i) {
    const double r = i;
    EXPECT_DOUBLE_EQ(robust.f->ObsStdDev.GetValue(i),
                     std::sqrt(s[size_t(i - 1)] * s[size_t(i - 1)] + 2 * (r / rms) * (r / rms)))
        << i;
  }
}

// Three observations, the last two one blend (the last member carries a
// negative blend weight).
struct TBlend {
  // The calculated values 10, 20 and 30 stand against 9, 24 and 24, which makes the residuals 1,
  // -4 and 6 before merging.
  TBlend(TLinearModel& model, double s2, double s3, bool correlated = false)
      : fake([](TObservation& obs, double& value) {
          value = 10.0 * obs.LineNumber;
          return true;
        }) {
    obs = MakeObservations(3);
    (*obs)[0].Value = 9;
    for (int32_t i : {1, 2}) {
      (*obs)[size_t(i)].Flags.Include(TObsFlag::ofBlend);
      (*obs)[size_t(i)].Value = 24;
    }
    (*obs)[1].BlendWeight = 1;
    (*obs)[2].BlendWeight = -3;
    (*obs)[0].Weight = s2;
    (*obs)[1].Weight = s2;
    (*obs)[2].Weight = s3;
    // A non-empty Values marks the observation as correlated with others.
    if (correlated) (*obs)[2].Values = {0.5};
    f = std::make_unique<TLineFitter>(params, obs, model.Mix.get(), 0);
    f->Weighted = f->PrepareCalculated();
    TextChannel sink;
    f->PrepareResiduals(sink, false, false, 0);
  }
  // Blends are checked and merged inside DoLeastSq. The parameter list is empty, so the merging is
  // what this step leaves to see.
  std::string Step() { return f->DoLeastSq(params, 6, false, true); }
  TFakeCalculation fake;
  TParameters params;
  TObservationArray obs;
  std::unique_ptr<TLineFitter> f;
};

TEST_F(LineFitter, BlendsMergeIntoTheirWeightedMean) {
  TBlend b(model, 0.01, 0.01);
  LogCapture log;
  b.Step();
  EXPECT_NE(log.Text().find("3 observations in total reduced after combining blends to 2"),
            std::string::npos)
      << log.Text();
  // The merged blend takes position 2, so the reduced set has to be read with the new count.
  EXPECT_EQ(b.f->NObs, 2);
  EXPECT_DOUBLE_EQ(b.f->Residuals.GetValue(1), 1);
  // (1 * (20 - 24) + 3 * (30 - 24)) / 4
  EXPECT_DOUBLE_EQ(b.f->Residuals.GetValue(2), 3.5);
  // (1 * 20 + 3 * 30) / 4 = 27.5, which is the observed 24 plus the residual 3.5. The sign of the
  // last weight ends the group and does not enter the mean.
  EXPECT_DOUBLE_EQ(b.f->ComputeBlend(2), 27.5);
}

TEST_F(LineFitter, BadBlendsAreRefused) {
  EXPECT_EQ(Message([&] { TBlend(model, 0.01, 0.02).Step(); }),
            "Blended lines must all have the same weight 2=0.01 3=0.02");
  EXPECT_EQ(Message([&] { TBlend(model, 0.01, 0.01, true).Step(); }),
            "Blended lines must not be correlated");
  {
    // The fitter shares the observation array, so a change made after construction is still seen
    // by Step.
    TBlend b(model, 0.01, 0.01);
    (*b.obs)[1].BlendWeight = -1; // a group of one
    EXPECT_EQ(Message([&] { b.Step(); }), "Blend with only one line");
  }
  {
    // The first member opens a group with a positive weight, but the line that should close it no
    // longer belongs to a blend.
    TBlend b(model, 0.01, 0.01);
    (*b.obs)[2].Flags.Exclude(TObsFlag::ofBlend);
    EXPECT_EQ(Message([&] { b.Step(); }), "Unterminated blend");
  }
}

// ---------------------------------------------------------------------------
// Fits of a 1Sigma+ molecule's B and D to its R lines

constexpr double TrueB = 1.5, TrueD = 1e-5, Sigma = 0.001;

// R(J): (J + 1) <- J within the manifold, E = B J(J+1) - D [J(J+1)]^2.
double RLine(int32_t J, double B, double D) {
  // With k = J + 1 the B term is k(k + 1) - k(k - 1) = 2k and the D term k^2 [(k + 1)^2 - (k -
  // 1)^2] = 4k^3. R(0) is therefore 3 - 0.00004 = 2.99996.
  const double k = J + 1.0;
  return 2 * B * k - 4 * D * k * k * k;
}

// Gaussian deviates, mean 0 and variance 1 (fixed, so the fit is the same
// on every run).
constexpr double Noise[20] = {0.4967,  -0.1383, 0.6477,  1.5230,  -0.2342, -0.2341, 1.5792,
                              0.7674,  -0.4695, 0.5426,  -0.4634, -0.4657, 0.2420,  -1.9133,
                              -1.7249, -0.5623, -1.0128, 0.3142,  -0.9080, -1.4123};

struct TRotorFit : TLinearModel {
  TRotorFit() {
    X = AddState("X", 0, 0);
    X->SetParameter(TLinear::pB, TrueB);
    X->SetParameter(TLinear::pD, TrueD);
    SetJmax(60);
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(Fixup(), nullptr);
  }
  // Builds R(0) to R(19), with R(J) at index J; TClosedForm and the blend test rely on that order.
  // Values come from the true constants, whatever the model holds at the time.
  TObservationArray Lines(bool noisy) {
    auto a = std::make_shared<std::vector<TObservation>>();
    for (int32_t J = 0; J < 20; ++J) {
      TObservation o;
      o.Clear();
      o.ObsType = TObsType::obLine;
      o.UpperManifold = o.LowerManifold = Man;
      // J is stored doubled: R(2) has UpperJ 6 and LowerJ 4. The symmetry index is 0 for even J
      // and 1 for odd J, so it always differs between the two levels.
      o.UpperJ = 2 * (J + 1);
      o.UpperSym = int8_t((J + 1) % 2);
      o.UpperNumber = 1;
      o.LowerJ = 2 * J;
      o.LowerSym = int8_t(J % 2);
      o.LowerNumber = 1;
      o.Value = RLine(J, TrueB, TrueD) + (noisy ? Sigma * Noise[J] : 0);
      o.Weight = Sigma;
      o.Name = "R(" + IntToStr(J) + ")";
      o.Source = "<test>";
      o.LineNumber = J + 1;
      a->push_back(o);
    }
    return a;
  }
  // Moves both constants off the truth by the same factor. FillParameters must come last, as it
  // collects the parameters that float at that moment; the list holds B first, then D.
  TParameters Start(double factor) {
    X->SetParameter(TLinear::pB, TrueB * factor);
    X->SetParameter(TLinear::pD, TrueD * factor);
    X->SetFloating(TLinear::pB, true);
    X->SetFloating(TLinear::pD, true);
    Mix->FillParameters();
    return Mix->Parameters;
  }
  TLinear* X;
};

// The weighted least-squares solution of the model linear in (B, D) by its
// normal equations, with the errors scaled by the rms weighted residual.
struct TClosedForm {
  // Expects the twenty lines of TRotorFit::Lines in order, and weights them by Sigma itself
  // instead of reading their Weight.
  explicit TClosedForm(const std::vector<TObservation>& obs) {
    double n11 = 0, n12 = 0, n22 = 0, r1 = 0, r2 = 0;
    // The derivatives of RLine by B and by D: 2 and -4 for R(0), 6 and -108 for R(2).
    auto design = [](int32_t J, double& a, double& b) {
      const double k = J + 1.0;
      a = 2 * k;
      b = -4 * k * k * k;
    };
    for (int32_t J = 0; J < 20; ++J) {
      double a, b;
      design(J, a, b);
      const double w = 1 / (Sigma * Sigma), y = obs[size_t(J)].Value;
      n11 += w * a * a;
      n12 += w * a * b;
      n22 += w * b * b;
      r1 += w * a * y;
      r2 += w * b * y;
    }
    // The 2 x 2 equations are solved by determinants; the inverse matrix has n22/det and n11/det
    // on its diagonal, which give the variances below, and -n12/det off it.
    const double det = n11 * n22 - n12 * n12;
    B = (n22 * r1 - n12 * r2) / det;
    D = (n11 * r2 - n12 * r1) / det;
    double chi2 = 0;
    for (int32_t J = 0; J < 20; ++J) {
      double a, b;
      design(J, a, b);
      const double r = (obs[size_t(J)].Value - a * B - b * D) / Sigma;
      chi2 += r * r;
    }
    // 18 is the 20 lines less the 2 fitted constants.
    const double scale = std::sqrt(chi2 / 18);
    SigmaB = std::sqrt(n22 / det) * scale;
    SigmaD = std::sqrt(n11 / det) * scale;
    Rho = -n12 / std::sqrt(n11 * n22);
  }
  double B, D, SigmaB, SigmaD, Rho;
};

TEST_F(LineFitter, TheClosedFormIsTheModel) {
  TRotorFit m;
  TEigenvalues* e = LinearBlock(m.Man, 6, 1);
  ASSERT_NE(e, nullptr);
  // J is 3 (doubled, 6), so J(J + 1) = 12 and the energy is 18 - 0.00144. If RLine and the model
  // disagreed, the fits below could not recover the constants.
  EXPECT_NEAR(e->GetEnergy(1), TrueB * 12 - TrueD * 144, 1e-12);
}

TEST_F(LineFitter, OneIterationRecoversConstantsOfExactLines) {
  TRotorFit m;
  TObservationArray obs = m.Lines(false);
  TParameters p = m.Start(1.01);
  double oldError = 0, newError = 0;
  LogCapture log;
  // FitLines writes the fitted values back into the model and the errors into p. The lines are
  // linear in B and D, so a single step lands on the answer even from 1 % away.
  const std::string summary =
      Fitter::FitLines(p, obs, 6, m.Mix.get(), 0, oldError, newError, false);
  EXPECT_NEAR(m.X->GetParameter(TLinear::pB) / TrueB, 1, 1e-9);
  EXPECT_NEAR(m.X->GetParameter(TLinear::pD) / TrueD, 1, 1e-9);
  // The shift is about 0.03 (J + 1), or 30 to 600 times Sigma over the twenty lines, an rms near
  // 359.
  EXPECT_GT(oldError, 100); // 1 % of B is far outside the line widths
  const std::string& text = log.Text();
  EXPECT_NE(text.find("Residuals before fit for Lin"), std::string::npos) << text;
  EXPECT_NE(summary.find("Initial Average Error: "), std::string::npos) << summary;
  EXPECT_NE(summary.find(" - Predicted New Error: "), std::string::npos) << summary;
  EXPECT_NE(text.find("Parameters:"), std::string::npos);
  EXPECT_NE(text.find("Correlation Matrix"), std::string::npos);
  EXPECT_NE(text.find(MathSup::DToSErr(m.X->GetParameter(TLinear::pB), p[0].StdDev, 2, -1)),
            std::string::npos)
      << text;
  // The next iteration starts at the answer.
  p = m.Start(1);
  Fitter::FitLines(p, obs, 6, m.Mix.get(), 0, oldError, newError, true);
  EXPECT_LT(oldError, 1e-6);
  EXPECT_LT(newError, 1e-6);
}

TEST_F(LineFitter, NoisyLinesGiveHonestStandardErrors) {
  TRotorFit m;
  TObservationArray obs = m.Lines(true);
  TParameters p = m.Start(1.01);
  TLineFitter f(p, obs, m.Mix.get(), 0);
  // Weighted is set before the steps that follow, so residuals and least squares use the given
  // sigmas.
  f.Weighted = f.PrepareCalculated();
  EXPECT_TRUE(f.Weighted);
  f.CalculateDerivatives(p);
  TextChannel sink;
  f.PrepareResiduals(sink, false, true, 0);
  f.DoLeastSq(p, 6, false, true);
  const TClosedForm c(*obs);
  const double B = f.NewValues.GetValue(1), D = f.NewValues.GetValue(2);
  EXPECT_NEAR(B / c.B, 1, 1e-9);
  EXPECT_NEAR(D / c.D, 1, 1e-8);
  EXPECT_NEAR(f.ParameterStdDev.GetValue(1) / c.SigmaB, 1, 1e-6);
  EXPECT_NEAR(f.ParameterStdDev.GetValue(2) / c.SigmaD, 1, 1e-6);
  EXPECT_NEAR(f.Correlation.GetValue(1, 2) / c.Rho, 1, 1e-6);
  // The noise is fixed, so this bound either holds on every run or on none.
  EXPECT_LT(std::fabs(B - TrueB), 3 * c.SigmaB);
  EXPECT_LT(std::fabs(D - TrueD), 3 * c.SigmaD);
}

TEST_F(LineFitter, AFixedParameterStaysWhileTheOtherIsFitted) {
  TRotorFit m;
  TObservationArray obs = m.Lines(false);
  // The returned list is dropped because it still holds both constants. D goes back to its true
  // value, since an error held fixed there would be absorbed by B; the list is then filled again
  // with B alone.
  m.Start(1.01);
  m.X->SetParameter(TLinear::pD, TrueD);
  m.X->SetFloating(TLinear::pD, false);
  m.Mix->FillParameters();
  TParameters p = m.Mix->Parameters;
  ASSERT_EQ(p.size(), 1u);
  double oldError = 0, newError = 0;
  Fitter::FitLines(p, obs, 6, m.Mix.get(), 0, oldError, newError, true);
  EXPECT_NEAR(m.X->GetParameter(TLinear::pB) / TrueB, 1, 1e-9);
  // Exact equality: a parameter outside the list must not be touched at all.
  EXPECT_EQ(m.X->GetParameter(TLinear::pD), TrueD);
}

TEST_F(LineFitter, ABlendFitsTheMeanOfItsMembers) {
  // R(3) and R(4) observed as one line at their weighted mean.
  TRotorFit m;
  TObservationArray obs = m.Lines(false);
  (*obs)[3].Flags.Include(TObsFlag::ofBlend);
  (*obs)[4].Flags.Include(TObsFlag::ofBlend);
  (*obs)[3].BlendWeight = 1;
  (*obs)[4].BlendWeight = -3;
  // Uses the same 1 : 3 weights as the blend, so the merged residual vanishes at the true
  // constants. The derivatives have to be merged with these weights too, or B and D would come out
  // shifted.
  const double mean = (RLine(3, TrueB, TrueD) + 3 * RLine(4, TrueB, TrueD)) / 4;
  (*obs)[3].Value = (*obs)[4].Value = mean;
  TParameters p = m.Start(1.01);
  double oldError = 0, newError = 0;
  LogCapture log;
  Fitter::FitLines(p, obs, 6, m.Mix.get(), 0, oldError, newError, true);
  EXPECT_NE(log.Text().find("20 observations in total reduced after combining blends to 19"),
            std::string::npos)
      << log.Text();
  EXPECT_NEAR(m.X->GetParameter(TLinear::pB) / TrueB, 1, 1e-9);
  EXPECT_NEAR(m.X->GetParameter(TLinear::pD) / TrueD, 1, 1e-8);
}

TEST_F(LineFitter, TheAutoFitVariantRestoresItsStart) {
  TRotorFit m;
  TObservationArray obs = m.Lines(false);
  TParameters p = m.Start(1.01);
  m.Mix->SetParameter(TMixture::pSVDThresh, 0);
  TAutoFitFitter f(p, obs, m.Mix.get(), 0);
  // Read straight after construction: the constructor has already calculated residuals and
  // derivatives.
  const double r1 = f.Residuals.GetValue(1), d11 = f.Derivatives.GetValue(1, 1);
  f.Residuals.SetValue(1, 99);
  f.Derivatives.SetValue(1, 1, 98);
  f.Parameters[0].Value = 97;
  f.Parameters[0].Increment = 0.5;
  f.Reset();
  EXPECT_EQ(f.Residuals.GetValue(1), r1);
  EXPECT_EQ(f.Derivatives.GetValue(1, 1), d11);
  // Can be compared exactly, because Start formed the value from the same product.
  EXPECT_EQ(f.Parameters[0].Value, TrueB * 1.01);
  EXPECT_EQ(f.Parameters[0].Increment, 0);
  // The smallest over the largest singular value of the design matrix.
  const double ratio = f.MakeSVD();
  ASSERT_EQ(f.SingularValues->Size(), 2);
  const double s1 = f.SingularValues->GetValue(1), s2 = f.SingularValues->GetValue(2);
  // Taken by min and max, so the test does not depend on the order of the singular values. A ratio
  // above zero means the lines tell B and D apart.
  EXPECT_DOUBLE_EQ(ratio, std::min(s1, s2) / std::max(s1, s2));
  EXPECT_GT(ratio, 0);
}

// The listing of residuals, into a list of lines.
struct TListing {
  // The channel must be assigned to the list before Rewrite opens it, and Close comes before the
  // lines are read so that nothing is still pending.
  TListing() {
    TextAssign::AssignStrings(T, Lines);
    T.Rewrite();
  }
  std::vector<std::string> Close() {
    T.Close();
    return Lines.Items();
  }
  TStringList Lines;
  TextChannel T;
};

TEST_F(LineFitter, TheResidualListingShowsHeaderAndRows) {
  TRotorFit m;
  TObservationArray obs = m.Lines(false);
  obs->resize(2);
  (*obs)[0].Values = {0.25};
  (*obs)[1].Values = {-0.5}; // the last row shows its correlations too
  TParameters p;
  TLineFitter f(p, obs, m.Mix.get(), 0);
  f.Digits = 4;
  f.PrepareCalculated(); // the levels found
  TListing out;
  f.ShowResidualHeader(out.T, "Residuals before fit", true);
  f.ShowResidual(out.T, 0, 3.25, 0.001, true);
  f.ShowResidual(out.T, 1, 6.5, 0.002, true);
  const std::vector<std::string> lines = out.Close();
  // A blank line, the title, the column heads and two rows.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Residuals before fit for Lin for the Ground manifold");
  const std::string sym(size_t(f.SymmetryWidth) + 1, ' ');
  const std::string prefix = "    J'S'" + sym + "#'    J\"S\"" + sym + "#\"";
  EXPECT_EQ(lines[2], prefix + "     Observed    Calculated      Obs-Calc StdDev  Correl");
  auto symName = [&](int32_t J2, int32_t s) {
    return PadRight(m.Mol->JAdjustedSymName(J2, s), f.SymmetryWidth) + " ";
  };
  // Worked row for R(0): the observed 2.99996 prints as 3.0000 with 4 digits, and observed minus
  // calculated is -0.25004, printed as -0.2500. That column has the opposite sign to Residuals.
  const std::string row0 = "    1 " + symName(2, 1) + "  1     0 " + symName(0, 0) + "  1" +
                           "        3.0000        3.2500       -0.2500" +
                           MathSup::DToSMA(0.001, 8, -1) + MathSup::DToSMA(0.25, 7, 4) + " R(0)";
  EXPECT_EQ(lines[3].substr(0, row0.size()), row0) << lines[3];
  EXPECT_NE(lines[3].find("   1:<test>"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find(MathSup::DToSMA(-0.5, 7, 4) + " R(1)"), std::string::npos) << lines[4];
}

TEST_F(LineFitter, TheDerivativeListingNamesItsParameters) {
  TRotorFit m;
  TObservationArray obs = m.Lines(false);
  TParameters p = m.Start(1);
  TLineFitter f(p, obs, m.Mix.get(), 0);
  f.Weighted = f.PrepareCalculated();
  f.CalculateDerivatives(p);
  TListing out;
  f.ShowDerivativeHeader(out.T, "Derivatives");
  // The listing takes an index from 0, so 2 is R(2), found in row 3 of Derivatives.
  f.ShowDerivative(out.T, 2);
  const std::vector<std::string> lines = out.Close();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Derivatives");
  EXPECT_EQ(lines[1], " " + PadLeft(p[0].Name, 13) + " " + PadLeft(p[1].Name, 13));
  // R(2): minus d(nu)/dB = -2(J+1), minus d(nu)/dD = 4(J+1)^3.
  EXPECT_EQ(lines[2], MathSup::DToSMA(f.Derivatives.GetValue(3, 1), 14, -1) +
                          MathSup::DToSMA(f.Derivatives.GetValue(3, 2), 14, -1));
  // The values are not divided by Sigma although the fit is weighted. With residuals as calculated
  // minus observed, the negative sign makes the least-squares solution the increment to add to
  // each parameter.
  EXPECT_NEAR(f.Derivatives.GetValue(3, 1), -6, 1e-6);
  EXPECT_NEAR(f.Derivatives.GetValue(3, 2), 108, 1e-3);
}

TEST_F(LineFitter, TheModelGivesTheSameValuesOnWorkers) {
  TRotorFit m;
  TObservationArray obs = m.Lines(false);
  TParameters none;
  TLineFitter serial(none, obs, m.Mix.get(), 0);
  ASSERT_TRUE(serial.CalculateAllObs(serial.Residuals));
  // Drops what the serial run cached, so the workers have to make the blocks themselves instead of
  // reading finished ones.
  m.Mix->ClearCache(true);
  TPool pool(4);
  TLineFitter parallel(none, obs, m.Mix.get(), 0);
  ASSERT_TRUE(parallel.CalculateAllObs(parallel.Residuals));
  for (int32_t i = 1; i <= 20; ++i) {
    EXPECT_EQ(parallel.Residuals.GetValue(i), serial.Residuals.GetValue(i)) << i;
    EXPECT_NEAR(serial.Residuals.GetValue(i), RLine(i - 1, TrueB, TrueD), 1e-9) << i;
  }
}

} // namespace
