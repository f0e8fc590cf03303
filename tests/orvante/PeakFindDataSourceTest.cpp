// The peak fitter's data source and its staged fit on spectra made in the
// test from closed-form Gaussian and Lorentzian profiles with seeded noise:
// the model texts and the results grid, the anchored positions, the seeds
// of the derivative steps, fits checked against the truth that made the
// trace (within the reported standard deviations), the failures and their
// status codes, freezing a peak that wanders, single stepping and the log
// block.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lutils/DataSource.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PeakFindDataSource.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/OverlayFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"

namespace {

using PeakFinders::TPeakInfo;

// Enters the Gaussian profile because its width is given as a full width at half maximum rather
// than as a standard deviation.
constexpr double Ln2 = 0.69314718055994530942;

// Splits at each newline and keeps empty lines in between, but a newline at the very end adds no
// empty last entry: "a\n\nb\n" gives "a", "", "b". The line counts in TheLogBlockOfAFit depend on
// that.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Both profiles are normalised to Area, so the height follows from the width: for area 1 and Fwhm
// 0.05 the Gaussian peaks at about 18.8 and the Lorentzian at about 12.7. The initialiser order is
// centre, area, width, whereas Guess takes centre, width, area.
struct TLineShape {
  double Centre, Area, Fwhm;
  bool Lorentzian = false;
  double At(double x) const {
    const double d = x - Centre;
    // h is the half width at half maximum: at d = h the denominator is twice its value at the
    // centre, so the profile has dropped to half.
    if (Lorentzian) {
      const double h = 0.5 * Fwhm;
      return Area * h / M_PI / (d * d + h * h);
    }
    // At d = Fwhm / 2 the exponent is -Ln2, which gives exactly half the height.
    return Area * 2 / Fwhm * std::sqrt(Ln2 / M_PI) * std::exp(-4 * Ln2 * d * d / (Fwhm * Fwhm));
  }
};

TPeakInfo Guess(double centre, double width, double area, double background = 0) {
  TPeakInfo p;
  p.Centre = centre;
  p.Width = width;
  p.Area = area;
  p.Background = background;
  return p;
}

// Member order matters: F is built on W and scoped on prompts, so W and prompts must be declared
// first and are destroyed last.
struct PeakFitTest : TOverlayFixture {
  TSpectrumWorkspace W;
  TPeakFitter F{W};
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TTestShell shell;
  PeakFitTest() {
    shell.OnConsiderReplot = [](bool, bool) {};
  }

  TPeakFindDataSource& DS() { return F.GetDataSource(); }

  // Points step apart over lo .. hi of the lines on a flat baseline.
  TExperimentalPlot* Trace(double lo, double hi, double step, const std::vector<TLineShape>& lines,
                           double baseline, double sigma, unsigned seed = 7) {
    // The generator is local and seeded, so the same arguments repeat the same noise with a given
    // standard library. Another library may turn the same seed into other normal deviates, which
    // is why the fits are checked against tolerances and not against recorded numbers.
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0, sigma);
    TDoubleArray x, y;
    // Rounded, because the quotient may fall just short of a whole number and truncation would
    // then lose the last point. Both ends are included: 999.8 to 1000.2 in steps of 0.005 gives 80
    // steps and 81 points.
    const int n = int(std::lround((hi - lo) / step)) + 1;
    for (int i = 0; i < n; ++i) {
      // Computed from the index and not by repeated addition, so rounding errors do not build up
      // along the trace.
      const double xi = lo + i * step;
      // With sigma 0 nothing is drawn and the trace is exactly the baseline plus the lines.
      double yi = baseline + (sigma > 0 ? noise(gen) : 0);
      for (const TLineShape& l : lines)
        yi += l.At(xi);
      x.push_back(xi);
      y.push_back(yi);
    }
    return Plot(x, y);
  }

  // A found peak over the whole trace, as the peak measurement hands it on.
  TFoundPeak Found(TExperimentalPlot* p) {
    // FirstLine and LastLine are inclusive point indices, hence NPoints() - 1. The 0.5 in Second
    // is what the tests expect back as "CofM Threshold = 50%" in the status.
    TFoundPeak peak;
    peak.Node = p;
    peak.FirstLine = 0;
    peak.LastLine = p->NPoints() - 1;
    peak.Second = 0.5;
    return peak;
  }

  // The group of the test loaded with its first guesses and check point.
  void LoadGroup(TExperimentalPlot* p, const std::vector<TPeakInfo>& guesses) {
    // The order counts: the range and the number of peaks come before the guesses that fill them,
    // and the check point is taken once all guesses are in. Options.SameWidths has to be set
    // before the call, as the loop reads it.
    F.LoadRange(0, p->NPoints() - 1, p, {}, 0.5);
    DS().SetNPeaks(int32_t(guesses.size()));
    // Peaks are numbered from 1, the vector from 0. The first flag takes over the guess's widths,
    // for every peak or, with shared widths, just for peak 1; the second takes over the
    // background, which exists once for the group and so comes from the first guess alone.
    for (size_t k = 0; k < guesses.size(); ++k)
      F.SetPeak(int32_t(k + 1), guesses[k], k == 0 || !F.Ctx.Options.SameWidths, k == 0);
    F.SetCheckPoint({});
    F.FormulaChanged();
  }

  // The deviation may be up to k standard deviations. The sd is tested first because a NaN or zero
  // one would say nothing about the fit; that ASSERT leaves this helper only, and the calling test
  // carries on.
  void ExpectWithin(double value, double truth, double sd, double k, const char* what) {
    ASSERT_TRUE(std::isfinite(sd) && sd > 0) << what << " sd " << sd;
    EXPECT_LE(std::fabs(value - truth), k * sd) << what << " " << value << " +- " << sd;
  }
};

// Peak 1 uses the bare names and later peaks add their number. Shared widths make every term refer
// to the same l and g, so for a single peak the flag changes nothing. Each centre is an offset
// from the common c0.
TEST(PeakFitModel, TheModelTextsAndSuffixes) {
  EXPECT_EQ(TPeakFindDataSource::ModelText(1, false), "b+a*voigt(x-c-c0,l,g)");
  EXPECT_EQ(TPeakFindDataSource::ModelText(1, true), "b+a*voigt(x-c-c0,l,g)");
  EXPECT_EQ(TPeakFindDataSource::ModelText(3, false),
            "b+a*voigt(x-c-c0,l,g)+a2*voigt(x-c2-c0,l2,g2)+a3*voigt(x-c3-c0,l3,g3)");
  EXPECT_EQ(TPeakFindDataSource::ModelText(3, true),
            "b+a*voigt(x-c-c0,l,g)+a2*voigt(x-c2-c0,l,g)+a3*voigt(x-c3-c0,l,g)");
  EXPECT_EQ(TPeakFindDataSource::PI(0), "");
  EXPECT_EQ(TPeakFindDataSource::PI(1), "");
  EXPECT_EQ(TPeakFindDataSource::PI(12), "12");
}

TEST_F(PeakFitTest, TheResultsGridRows) {
  TExperimentalPlot* p = Trace(0, 10, 0.1, {}, 0, 0);
  F.Ctx.Options.SameWidths = true;
  LoadGroup(p, {Guess(2, 1, 1), Guess(5, 1, 1), Guess(8, 1, 1)});
  std::vector<std::string> labels;
  for (const TPeakFitResult& r : F.Ctx.Results)
    labels.push_back(r.Label);
  // Rows are grouped by quantity, not by peak: three positions, three areas, one row for each
  // shared width, then three rows for the whole fit, 11 in all.
  EXPECT_EQ(labels, (std::vector<std::string>{"Position", "Position2", "Position3", "Area", "Area2",
                                              "Area3", "Gaussian", "Lorentzian", "BaseLine",
                                              "Cycles", "Avg Err"}));
  // Plotted, nothing fitted: no standard deviations shown.
  EXPECT_FALSE(F.Ctx.ResultsStdDev);
  for (const TPeakFitResult& r : F.Ctx.Results)
    EXPECT_TRUE(std::isnan(r.StdDev)) << r.Label;
  // The grid shows the absolute position, c0 + c2 = 2 + 3, and not the offset held in c2.
  EXPECT_EQ(F.Ctx.Results[1].Value, 5);
  // Separate widths need three Gaussian and three Lorentzian rows in place of one each, so 11 rows
  // become 15: the Gaussian ones at 6 to 8, the Lorentzian ones at 9 to 11, and BaseLine moves to
  // 12.
  F.SameWidthsChanged(false);
  EXPECT_EQ(F.Ctx.Results.size(), 15u);
  EXPECT_EQ(F.Ctx.Results[6].Label, "Gaussian");
  EXPECT_EQ(F.Ctx.Results[9].Label, "Lorentzian");
  EXPECT_EQ(F.Ctx.Results[11].Label, "Lorentzian3");
  EXPECT_EQ(F.Ctx.Results[12].Label, "BaseLine");
  // Unchecking "Same Widths" hands the shared widths to every peak.
  EXPECT_EQ(DS().GetVariable("g3"), DS().GetVariable("g"));
}

TEST_F(PeakFitTest, PositionsAreAnchoredOnThefirstPeak) {
  TExperimentalPlot* p = Trace(0, 20, 0.1, {}, 0, 0);
  LoadGroup(p, {Guess(10, 1, 1), Guess(12, 1, 1), Guess(15, 1, 1)});
  TPeakFindDataSource& ds = DS();
  EXPECT_EQ(ds.GetVariable("c0"), 10);
  EXPECT_EQ(ds.GetVariable("c"), 0);
  EXPECT_EQ(ds.GetVariable("c3"), 5);
  // Moving the first peak moves the anchor, so the other offsets have to be adjusted to leave
  // their peaks in place: 12 and 15 are now 3 and 6 away from 9.
  ds.SetPosition(1, 9);
  EXPECT_EQ(ds.GetVariable("c0"), 9);
  EXPECT_EQ(ds.GetVariable("c"), 0);
  EXPECT_EQ(ds.GetPosition(2), 12);
  EXPECT_EQ(ds.GetPosition(3), 15);
  // A distinctive area and a frozen flag tag peak 3, so the checks below can tell that its values
  // move down together when peak 1 goes.
  ds.SetVariable("a3", 3);
  ds.Frozen = {0, 0, 1};
  // The old second peak becomes the anchor at 12 and the old third becomes peak 2 with offset 3.
  // Its values must now be found under the suffix 2, and in the workspace at index 1.
  ds.DeletePeak(1);
  ASSERT_EQ(ds.NPeaks, 2);
  EXPECT_EQ(ds.GetVariable("c0"), 12);
  EXPECT_EQ(ds.GetVariable("c"), 0);
  EXPECT_EQ(ds.GetPosition(1), 12);
  EXPECT_EQ(ds.GetPosition(2), 15);
  EXPECT_EQ(ds.GetVariable("a2"), 3);
  EXPECT_EQ(W.Peaks[1].Centre, 15);
  // The frozen flag moved with its peak.
  ASSERT_EQ(ds.Frozen.size(), 2u);
  EXPECT_TRUE(ds.Frozen[1]);
  EXPECT_FALSE(ds.Frozen[0]);
  EXPECT_EQ(W.NPeaks, 2);
}

TEST_F(PeakFitTest, TheSeedsOfTheDerivativeSteps) {
  TExperimentalPlot* p = Trace(0, 20, 0.1, {TLineShape{10, 2, 1}}, 1, 0);
  LoadGroup(p, {Guess(10, 0.8, 2, 1), Guess(13, 0.6, 0.5)});
  TPeakFindDataSource& ds = DS();
  TNLFitCore& core = ds.Core();
  // Clears all the standard deviations so that StandardFloating has to supply seeds; it fills just
  // the unknown ones.
  for (TNLFitCore::TVarRow& r : core.Rows)
    r.StdDev = NAN;
  ds.SetStdDev("a2", 0.3); // already known: kept
  ds.StandardFloating(true, true, true);
  const double range = W.YMax - W.YMin;
  // The model contains c and c0 only as the sum c + c0, so floating both would leave the fit
  // without a unique answer. The anchor therefore stays fixed even while the centres float.
  EXPECT_FALSE(ds.GetFloat("c0"));
  EXPECT_TRUE(ds.GetFloat("c2"));
  // The seeds scale with the guesses: a quarter of the width for a centre (0.15 here), a tenth of
  // the area, of the width and of the trace's height range for the others. Seeding a2 afresh would
  // have given 0.05, so the 0.3 shows that a known value survives.
  EXPECT_DOUBLE_EQ(ds.GetStdDev("c2"), 0.25 * 0.6);
  EXPECT_DOUBLE_EQ(ds.GetStdDev("a"), 0.1 * 2);
  EXPECT_DOUBLE_EQ(ds.GetStdDev("a2"), 0.3);
  EXPECT_DOUBLE_EQ(ds.GetStdDev("b"), 0.1 * range);
  EXPECT_DOUBLE_EQ(ds.GetStdDev("g"), 0.1 * 0.8);
  EXPECT_DOUBLE_EQ(ds.GetStdDev("g2"), 0.1 * 0.6);
  // Only the Gaussian widths float without "Lorentzian".
  EXPECT_TRUE(ds.GetFloat("g") && ds.GetFloat("g2"));
  EXPECT_FALSE(ds.GetFloat("l") || ds.GetFloat("l2"));
  F.Ctx.Options.Lorentzian = true;
  // With the first and last flags off, the centres and the baseline are held while the areas still
  // float. The Lorentzian option makes l and l2 float in place of g and g2.
  ds.StandardFloating(false, true, false);
  EXPECT_TRUE(ds.GetFloat("l") && ds.GetFloat("l2"));
  EXPECT_FALSE(ds.GetFloat("g") || ds.GetFloat("g2"));
  EXPECT_FALSE(ds.GetFloat("c") || ds.GetFloat("c2") || ds.GetFloat("b"));
  EXPECT_TRUE(ds.GetFloat("a") && ds.GetFloat("a2"));
}

TEST_F(PeakFitTest, OneGaussianAndOneLorentzianPeak) {
  for (bool lorentzian : {false, true}) {
    SCOPED_TRACE(lorentzian);
    const TLineShape line{1000.0, 1, 0.05, lorentzian};
    TExperimentalPlot* p = Trace(999.8, 1000.2, 0.005, {line}, 0.1, 0.002, 3);
    F.Ctx.Options.Lorentzian = lorentzian;
    EXPECT_FALSE(F.ShowSinglePeak(Found(p), false));
    EXPECT_EQ(F.Ctx.Status, "OK; CofM Threshold = 50%");
    EXPECT_TRUE(F.SinglePeakMode);
    TPeakFindDataSource& ds = DS();
    ASSERT_TRUE(ds.AutoFit(false)) << F.Ctx.Status;
    // rfind with position 0 is a prefix test: it accepts any status that starts with "OK".
    EXPECT_EQ(F.Ctx.Status.rfind("OK", 0), 0u) << F.Ctx.Status;
    EXPECT_EQ(ds.iStatus, 0);
    // The error of c serves for the absolute position too, since c0 is fixed and adds none of its
    // own.
    ExpectWithin(ds.GetPosition(1), 1000.0, ds.GetStdDev("c"), 2, "centre");
    // The centre's standard deviation against the noise over the profile's
    // slope, sigma / sqrt(sum (df/dc)^2): the centre is uncorrelated with
    // the other parameters of a symmetric line.
    double slopes = 0;
    for (double x : p->X) {
      // The step is tiny against the width of 0.05 yet large against the spacing of doubles near
      // 1000, about 1e-13, so the central difference suffers neither from curvature nor from
      // rounding.
      const double h = 1e-7;
      const double d = (line.At(x - h) - line.At(x + h)) / (2 * h);
      slopes += d * d;
    }
    EXPECT_NEAR(ds.GetStdDev("c"), 0.002 / std::sqrt(slopes), 0.2 * 0.002 / std::sqrt(slopes));
    const double width = ds.GetVariable(lorentzian ? "l" : "g");
    EXPECT_NEAR(width, 0.05, 0.05 * 0.05);
    // The width that does not float must stay at exactly zero, so that the fitted voigt is a pure
    // Gaussian or a pure Lorentzian.
    EXPECT_EQ(ds.GetVariable(lorentzian ? "g" : "l"), 0);
    ExpectWithin(ds.GetVariable("a"), 1, ds.GetStdDev("a"), 3, "area");
    ExpectWithin(ds.GetVariable("b"), 0.1, ds.GetStdDev("b"), 3, "baseline");
    // The average error is the noise that went in.
    EXPECT_NEAR(ds.AverageError, 0.002, 0.0005);
  }
}

TEST_F(PeakFitTest, TwoOverlappingGaussiansWithSharedWidths) {
  TExperimentalPlot* p =
      Trace(999.8, 1000.3, 0.005, {TLineShape{1000.0, 1, 0.05}, TLineShape{1000.06, 0.5, 0.05}},
            0.1, 0.002, 11);
  F.Ctx.Options.SameWidths = true;
  // The lines lie 0.06 apart, little more than their width of 0.05. The guesses start off the
  // truth in position, width and area, so the fit has real work to do.
  LoadGroup(p, {Guess(1000.004, 0.045, 0.8, 0.09), Guess(1000.055, 0.045, 0.6)});
  TPeakFindDataSource& ds = DS();
  ASSERT_TRUE(ds.AutoFit(false)) << F.Ctx.Status;
  EXPECT_EQ(ds.iStatus, 0);
  ExpectWithin(ds.GetPosition(1), 1000.0, ds.GetStdDev("c"), 3, "centre 1");
  ExpectWithin(ds.GetPosition(2), 1000.06, ds.GetStdDev("c2"), 3, "centre 2");
  ExpectWithin(ds.GetVariable("a"), 1, ds.GetStdDev("a"), 3, "area 1");
  ExpectWithin(ds.GetVariable("a2"), 0.5, ds.GetStdDev("a2"), 3, "area 2");
  // The fit handed out carries the absolute centre and the error of the peak's own area, compared
  // exactly because they are the same numbers and not recalculated ones.
  PeakFinders::TPeakFitInfo fit;
  F.GetPeakFit(2, fit);
  EXPECT_EQ(fit.Info.Centre, ds.GetPosition(2));
  EXPECT_EQ(fit.AreaError, ds.GetStdDev("a2"));
  EXPECT_TRUE(fit.HasErrors);
}

TEST_F(PeakFitTest, TooFewPointsAndAFailingCycle) {
  TExperimentalPlot* p = Trace(999.99, 1000.005, 0.005, {TLineShape{1000.0, 1, 0.05}}, 0.1, 0.002);
  // A single Gaussian on a baseline has four unknowns, c, a, b and g, so four points leave nothing
  // over to judge the fit by.
  ASSERT_EQ(p->NPoints(), 4);
  F.ShowSinglePeak(Found(p), false);
  EXPECT_FALSE(DS().AutoFit(false));
  EXPECT_EQ(F.Ctx.Status, "Fail:Only 4 points");
  EXPECT_EQ(DS().iStatus, 4);

  // Every request for a data point throws, so the fit breaks down in the same way each time,
  // whatever the trace holds.
  struct TFailing : TPeakFindDataSource {
    bool GetData(int32_t, double&, double&, double&, bool, int32_t) override {
      throw EFitError("test failure");
    }
  } failing;
  TPeakFitContext ctx;
  TExperimentalPlot* q = Trace(999.8, 1000.2, 0.005, {TLineShape{1000.0, 1, 0.05}}, 0.1, 0.002);
  TSpectrumWorkspace w;
  w.ShowItem(q);
  ctx.Workspace = &w;
  ctx.Options.Verbose = true;
  failing.SetPeakFindForm(&ctx);
  failing.SetNPeaks(2);
  LogCapture log;
  // The exception must not escape from AutoFit: it comes back as false, with its text in the
  // status, status code 100 and every peak frozen.
  EXPECT_FALSE(failing.AutoFit(false));
  EXPECT_EQ(failing.iStatus, 100);
  EXPECT_EQ(ctx.Status, "Fail:test failure");
  EXPECT_EQ(failing.Frozen, (std::vector<char>{1, 1}));
  EXPECT_NE(log.Text().find("Peak,test failure,"), std::string::npos) << log.Text();
  // Detaches the context by hand: ctx and w are declared after failing and so are destroyed before
  // it, which would leave it with a dangling pointer.
  failing.SetPeakFindForm(nullptr);
}

TEST_F(PeakFitTest, AStageThatDoesNotConverge) {
  TExperimentalPlot* p = Trace(999.8, 1000.2, 0.005, {TLineShape{1000.0, 1, 0.05}}, 0.1, 0.002);
  // Far from the truth: three cycles cannot settle the width.
  LoadGroup(p, {Guess(1000.0, 0.07, 1, 0.1)});
  TPeakFindDataSource& ds = DS();
  // The centre is held, which leaves the area, the width and the baseline: the 3 parameters named
  // in the message below.
  ds.StandardFloating(false, true, true);
  ds.iStatus = 0;
  ds.TotalCycles = 0;
  // Saved so that the second run starts from the same values as the first and not from where that
  // one stopped.
  const TNLFitCore::TFitState start = ds.Core().GetFitState();
  EXPECT_FALSE(ds.CycleFits(3, false, false)) << "the start converges in three cycles";
  ds.Core().SetFitState(start);
  ds.TotalCycles = 0;
  EXPECT_FALSE(ds.CycleFits(2, false, false));
  // The limit is noticed only when a further cycle has run, so a limit of 2 ends with a count of
  // 3.
  EXPECT_EQ(ds.TotalCycles, 3);
  EXPECT_EQ(ds.LastMessage, "More than 2 fit cycles to 3 parameters");
  // The first cycle never converges, even from the fitted values.
  ds.TotalCycles = 0;
  ds.CycleFits(20, false, false);
  EXPECT_GE(ds.TotalCycles, 2);
}

TEST_F(PeakFitTest, APeakThatMovesTooFarIsFrozen) {
  TExperimentalPlot* p =
      Trace(999.9, 1000.5, 0.005,
            {TLineShape{1000.0, 1, 0.05}, TLineShape{1000.2, 1, 0.05}, TLineShape{1000.4, 1, 0.05}},
            0.1, 0.002, 5);
  F.Ctx.Options.SameWidths = true;
  // The second guess is 0.015 off the true centre and claims a width of 0.0005, so moving to the
  // truth means a shift of thirty times its guessed width. The narrow width does not reach the
  // model, because with shared widths LoadGroup takes them from the first guess.
  const double guess2 = 1000.2 + 0.3 * 0.05;
  LoadGroup(p,
            {Guess(1000.0, 0.05, 1, 0.1), Guess(guess2, 0.01 * 0.05, 1), Guess(1000.4, 0.05, 1)});
  TPeakFindDataSource& ds = DS();
  ASSERT_TRUE(ds.AutoFit(false)) << F.Ctx.Status;
  // The fit as a whole still succeeds: peak 2 is taken out with area zero and put back at its
  // guess, while peaks 1 and 3 are fitted. It keeps its number, so peak 3 is still asked for as 3,
  // but it reports no errors.
  EXPECT_EQ(F.Ctx.Status.rfind("1 failed peaks: Peak 2 moved too far; ", 0), 0u) << F.Ctx.Status;
  EXPECT_EQ(ds.NFrozen, 1);
  EXPECT_EQ(ds.GetVariable("a2"), 0);
  EXPECT_DOUBLE_EQ(ds.GetPosition(2), guess2);
  PeakFinders::TPeakFitInfo fit;
  F.GetPeakFit(2, fit);
  EXPECT_FALSE(fit.HasErrors);
  F.GetPeakFit(3, fit);
  EXPECT_TRUE(fit.HasErrors);
}

TEST_F(PeakFitTest, TheMendedChecks) {
  TExperimentalPlot* p = Trace(0, 20, 0.1, {}, 0, 0);
  LoadGroup(p, {Guess(10, 1, 1), Guess(12, 1, 1), Guess(15, 1, 1)});
  TPeakFindDataSource& ds = DS();
  // A centre moving to lower positions counts as much as one moving up.
  TNLFitCore& core = ds.Core();
  TNLFitCore::TVarRow& c2 = core.Rows[size_t(core.RowOf("c2"))];
  // The change counts by its size in standard deviations, |-0.1| / 0.01 = 10. Taken with its sign
  // it would lose to any positive change.
  c2.Change = -0.1;
  c2.StdDev = 0.01;
  ds.SetFitExpr(core.Fitter->Expr(), 3);
  EXPECT_DOUBLE_EQ(ds.MaxFractionalChange, 10);
  // A NaN area fails the area test.
  ds.SetVariable("a", NAN);
  EXPECT_TRUE(std::isnan(ds.GetVariable("a")));
  EXPECT_TRUE(ds.BadValues());
  EXPECT_EQ(ds.LastMessage, "Area too small for peak 1");
  EXPECT_EQ(ds.BadPeak, 1);
  // Each value is put right before the next is spoiled, so that each message can come from one
  // cause only.
  ds.SetVariable("a", 1);
  ds.SetVariable("c3", NAN);
  EXPECT_TRUE(ds.BadValues());
  EXPECT_EQ(ds.LastMessage, "Peak 3 moved too far");
  ds.SetVariable("c3", 5);
  ds.SetVariable("g2", NAN);
  EXPECT_TRUE(ds.BadValues());
  EXPECT_EQ(ds.LastMessage, "Gaussian width out of range for peak 2");
  ds.SetVariable("g2", 1);
  EXPECT_FALSE(ds.BadValues());
  // A clean pass also resets BadPeak, so no earlier culprit lingers.
  EXPECT_EQ(ds.BadPeak, 0);
}

TEST_F(PeakFitTest, SingleStepShowsEveryCycle) {
  TExperimentalPlot* p = Trace(999.8, 1000.2, 0.005, {TLineShape{1000.0, 1, 0.05}}, 0.1, 0.002);
  F.ShowSinglePeak(Found(p), false);
  F.Ctx.Options.SingleStep = true;
  int shown = 0;
  F.Ctx.ShowNow = [&] { ++shown; };
  LogCapture log;
  ASSERT_TRUE(DS().AutoFit(false)) << F.Ctx.Status;
  // One prompt and one redraw are due per cycle. The scripted prompts record the texts, and the
  // second entry read below exists because a stage takes at least two cycles.
  ASSERT_EQ(int32_t(prompts.Asked.size()), DS().TotalCycles);
  EXPECT_EQ(shown, DS().TotalCycles);
  EXPECT_EQ(prompts.Asked[0], "Inform: iStatus = 4, Cycle = 1, Total Cycles = 1");
  EXPECT_EQ(prompts.Asked[1], "Inform: iStatus = 4, Cycle = 2, Total Cycles = 2");
  // Single stepping writes the cycles' summaries.
  EXPECT_NE(log.Text().find("Intial Values"), std::string::npos);
}

TEST_F(PeakFitTest, TheLogBlockOfAFit) {
  TExperimentalPlot* p = Trace(999.99, 1000.01, 0.005, {TLineShape{1000.0, 1, 0.05}}, 0.1, 0.002);
  ASSERT_EQ(p->NPoints(), 5);
  F.Ctx.Options.Verbose = true;
  F.ShowSinglePeak(Found(p), false);
  LogCapture log;
  DS().AutoFit(false);
  const std::vector<std::string> lines = Lines(log.Text());
  // Starts at "not found", and the loop keeps the last match, so the block examined is that of the
  // final status.
  size_t at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Peak," + F.Ctx.Status + ",", 0) == 0) at = i;
  ASSERT_LT(at, lines.size()) << log.Text();
  const size_t rows = F.Ctx.Results.size();
  // The status, range and "Data" lines make 3, then come 5 points, the rows of the results grid
  // and 2 closing lines. The points thus fill at + 3 to at + 7 and the results start at at + 8.
  ASSERT_EQ(lines.size(), at + 3 + 5 + rows + 2) << log.Text();
  EXPECT_EQ(lines[at + 1], "0,4,scan");
  EXPECT_EQ(lines[at + 2], "Data,5");
  EXPECT_EQ(lines[at + 3], FloatToStr(p->X[0]) + "," + FloatToStr(p->Y[0]));
  EXPECT_EQ(lines[at + 8].rfind("Position,", 0), 0u);
  EXPECT_EQ(lines[at + 8 + rows - 1].rfind("Avg Err,", 0), 0u);
  EXPECT_EQ(lines[at + 8 + rows], "Threshold0.5");
  EXPECT_EQ(lines[at + 9 + rows], "****");
}

TEST_F(PeakFitTest, AssignMarksThePeakInTheSpectrumsUnits) {
  // The main simulation in MHz, the spectrum in wavenumbers.
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  // Different units on the two sides would expose a wrong conversion at once: 1000 wavenumbers are
  // about 3e7 MHz, far outside the tolerance on Measured.
  mix->GetSimulation(0)->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::MHz);
  shell.OnGlobalMixture = [&] { return mix.get(); };
  TExperimentalPlot* p = Trace(999.8, 1000.2, 0.005, {TLineShape{1000.0, 1, 0.05}}, 0.1, 0.002);
  ASSERT_EQ(p->GetUnits(TPlot::sUnits), TResonanceUnits::cm1);
  F.ShowSinglePeak(Found(p), false);
  ASSERT_TRUE(DS().AutoFit(false));
  const double fitted = DS().GetPosition(1);
  ASSERT_TRUE(F.Assign());
  ASSERT_EQ(p->NPeaks(), 1);
  EXPECT_NEAR(p->Peaks().GetPeak(0).Measured, fitted, 0.1 * DS().GetStdDev("c") + 1e-12);
  // The handler refers to the local mix, which is destroyed at the end of this test, before the
  // fixture's shell.
  shell.OnGlobalMixture = nullptr;
}

TEST_F(PeakFitTest, CentreOfMassFailures) {
  struct Case {
    TDoubleArray y;
    std::string status;
  };
  // Nothing stands out of a flat trace, so its area is zero. In the other cases only the 9 exceeds
  // half height; at either end it lacks a neighbour on one side and fails, in the middle it is
  // accepted.
  for (const Case& c : {Case{{1, 1, 1, 1, 1}, "CofM fail: zero area"},
                        Case{{9, 1, 1, 1, 1}, "CofM fail: single point at start"},
                        Case{{1, 1, 1, 1, 9}, "CofM fail: single point at end"},
                        Case{{1, 3, 9, 3, 1}, "OK; CofM Threshold = 50%"}}) {
    TExperimentalPlot* p = Plot({0, 1, 2, 3, 4}, c.y);
    F.ShowSinglePeak(Found(p), false);
    EXPECT_EQ(F.Ctx.Status, c.status);
    // Even after a failed centre of mass one peak is left in place to work with.
    EXPECT_EQ(DS().NPeaks, 1);
  }
  // Its Node was never set to an experimental plot, so the cast to one has to throw.
  TFoundPeak calculated;
  EXPECT_EQ(Message([&] { F.ShowSinglePeak(calculated, false); }), "Invalid class typecast");
}

TEST_F(PeakFitTest, RightDragsAddAndReplacePeaks) {
  TExperimentalPlot* p =
      Trace(999.8, 1000.3, 0.005, {TLineShape{1000.0, 1, 0.05}, TLineShape{1000.15, 0.2, 0.03}},
            0.1, 0.001);
  F.Ctx.Options.SameWidths = true;
  F.ShowSinglePeak(Found(p), false);
  const double g = DS().GetVariable("g");
  // An interval of one step can hold two points at most.
  EXPECT_FALSE(F.MarkPeak(1000.15, 1000.155)) << "fewer than three points";
  // No peak lies in the dragged range yet, so one is added, and the shared width changes from that
  // of the first line to about 0.03.
  ASSERT_TRUE(F.MarkPeak(1000.1, 1000.2));
  ASSERT_EQ(DS().NPeaks, 2);
  EXPECT_NEAR(DS().GetPosition(2), 1000.15, 0.005);
  // A new second peak brings its widths even with shared widths.
  EXPECT_NEAR(DS().GetVariable("g"), 0.03, 0.01);
  EXPECT_NE(DS().GetVariable("g"), g);
  const double g2 = DS().GetVariable("g");
  // Over the first peak: its first guess is replaced, the widths too (peak 1).
  ASSERT_TRUE(F.MarkPeak(999.95, 1000.05));
  EXPECT_EQ(DS().NPeaks, 2);
  EXPECT_NE(DS().GetVariable("g"), g2);
  const double g1 = DS().GetVariable("g");
  // Over the second again: replaced, the shared widths kept.
  ASSERT_TRUE(F.MarkPeak(1000.12, 1000.18));
  EXPECT_EQ(DS().NPeaks, 2);
  EXPECT_EQ(DS().GetVariable("g"), g1);
}

TEST_F(PeakFitTest, ResetAndClear) {
  TExperimentalPlot* p = Trace(999.8, 1000.2, 0.005, {TLineShape{1000.0, 1, 0.05}}, 0.1, 0.002);
  // The baseline covers the whole plot and is indexed like it, although only points 10 to 70 are
  // loaded.
  TDoubleArray baseline(size_t(p->NPoints()), 0.1);
  F.LoadRange(10, 70, p, baseline, 0.5);
  DS().SetNPeaks(2);
  // The last flag is false, so the background of 0.3 is not taken over; that is why b is expected
  // to be 0 after the reset.
  F.SetPeak(1, Guess(1000.0, 0.05, 1, 0.3), true, false);
  F.SetPeak(2, Guess(1000.1, 0.04, 0.2), true, false);
  // Records the guesses and the baseline that Reset returns to, so it has to come before the fit
  // changes the values.
  F.SetCheckPoint(baseline);
  ASSERT_TRUE(DS().AutoFit(false)) << F.Ctx.Status;
  // Spoils the range and drops the baseline, so that Reset has to bring back both and not just the
  // peak values.
  W.LoadFirst = 0;
  W.LoadLast = 5;
  F.LoadData({});
  F.Reset();
  EXPECT_EQ(W.LoadFirst, 10);
  EXPECT_EQ(W.LoadLast, 70);
  EXPECT_TRUE(F.Ctx.HasBaseline);
  EXPECT_NEAR(W.Y[0], p->Y[10] - 0.1, 1e-15);
  EXPECT_EQ(DS().NPeaks, 2);
  // Exact equality is justified: 1000.1 - 1000.0 is computed without rounding, so adding the
  // offset to c0 again gives the same double.
  EXPECT_EQ(DS().GetPosition(2), 1000.1);
  EXPECT_EQ(DS().GetVariable("a2"), 0.2);
  EXPECT_EQ(DS().GetVariable("b"), 0);
  F.Clear();
  EXPECT_EQ(DS().NPeaks, 1);
  EXPECT_TRUE(F.CheckPeaks.empty());
  EXPECT_FALSE(F.Ctx.HasBaseline);
}

TEST_F(PeakFitTest, TheStatusLabels) {
  TExperimentalPlot* p = Trace(999.8, 1000.2, 0.005, {TLineShape{1000.0, 1, 0.05}}, 0.1, 0.002);
  F.Ctx.Options.SameWidths = true;
  F.ShowSinglePeak(Found(p), false);
  // Without a standard deviation the label has to take its rounding from the spacing of the
  // points: 0.4 / 81 is about 0.0049, and a tenth of it is the increment used below.
  DS().SetStdDev("c", NAN);
  DS().SetVariable("c0", 1000.0123456);
  const double resolution = (W.XMax - W.XMin) / W.NPoints;
  const std::string label = F.PeakLabel(1);
  EXPECT_EQ(label.rfind(
                "  1: " + FloatToStr(MathSup::RoundToIncrement(1000.0123456, 0.1 * resolution)), 0),
            0u)
      << label;
  EXPECT_NE(label.find(" g="), std::string::npos) << label;
  EXPECT_EQ(label.find(" l="), std::string::npos) << label;
  // A width is shown only when it is not zero, so setting l is enough to make it appear.
  DS().SetVariable("l", 0.01);
  EXPECT_NE(F.PeakLabel(1).find(" l="), std::string::npos);
}

} // namespace
