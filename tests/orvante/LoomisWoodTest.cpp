// The Loomis-Wood diagram: its defaults and expression texts, the reference
// line, the strip shifts, its place in the collection and in files, and the
// rows it gives the general fitter.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "lutils/Units.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/orvante/OverlayFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/Expr.h"
#include "utils/FuncFit.h"

namespace {

// Hangs Loomis-Wood diagrams under small plots and checks the numbers they give. Peaks are written
// as measured position, m, residual and uncertainty, and they feed most of the checks. From them
// FindZeroShift sets ZeroPosition and mLowest, XShift can take strip positions, and the data
// source makes its rows. The fit test runs in a fixed order: rows are read first, the constants
// are fitted and put back into the diagram, and then SetFitExpr fills in the residuals and the RMS
// error.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Each call of Diagram adds a fresh two-point plot to the fixture's collection and puts the new
// diagram under it. The name helpers need a constant of the current expression, since
// IndexOfParameter gives -1 for any other name, such as m.
struct LoomisWoodTest : TOverlayFixture {
  TLoomisWood* Diagram() {
    TExperimentalPlot* p = Plot({0, 1}, {1, 1});
    return TMNode::New<TLoomisWood>(p);
  }
  static double Param(TLoomisWood* lw, const char* name) {
    return lw->GetParameter(lw->IndexOfParameter(name));
  }
  static void SetParam(TLoomisWood* lw, const char* name, double v) {
    lw->SetParameter(lw->IndexOfParameter(name), v);
  }
};

TEST_F(LoomisWoodTest, ANewDiagram) {
  TLoomisWood* lw = Diagram();
  EXPECT_EQ(lw->NPlots(), 5);
  EXPECT_EQ(lw->YOffset(), 1);
  EXPECT_EQ(lw->LastYOffset, -99);
  EXPECT_FALSE(lw->ShowProduct());
  EXPECT_FALSE(lw->ShrinkSimulation());
  EXPECT_EQ(lw->GetText(), "b*(m-mLowest)+d*(m-mLowest)^2");
  for (const char* name : {"b", "d"}) {
    const int32_t i = lw->IndexOfParameter(name);
    // Stops here if the name is missing, so that -1 is never used as a parameter index below.
    ASSERT_GT(i, 0) << name;
    EXPECT_TRUE(lw->GetFloating(i)) << name;
  }
  // m and mLowest are the expression's inputs, not constants to fit.
  EXPECT_EQ(lw->IndexOfParameter("m"), -1);
  EXPECT_FALSE(lw->GetFloating(TLoomisWood::pmLowest));
  EXPECT_EQ(TLoomisWoodBase::AttachedTo(lw->Owner()), lw);
}

TEST_F(LoomisWoodTest, DefaultFunctionTexts) {
  // Orders 1 to 4 are written out as powers. Above that the text switches to poly, with
  // coefficients after l named a5, a6 and so on; orders of 0 or less give poly with just b, d, h
  // and l.
  const std::pair<int, const char*> cases[] = {
      {1, "b*(m-mLowest)"},
      {2, "b*(m-mLowest)+d*(m-mLowest)^2"},
      {3, "b*(m-mLowest)+d*(m-mLowest)^2+h*(m-mLowest)^3"},
      {4, "b*(m-mLowest)+d*(m-mLowest)^2+h*(m-mLowest)^3+l*(m-mLowest)^4"},
      {6, "poly(m-mLowest,0,b,d,h,l,a5,a6)"},
      {5, "poly(m-mLowest,0,b,d,h,l,a5)"},
      {0, "poly(m-mLowest,0,b,d,h,l)"},
      {-3, "poly(m-mLowest,0,b,d,h,l)"},
  };
  for (auto [order, text] : cases)
    EXPECT_EQ(TLoomisWood::DefaultFunctionText(order), text) << order;
}

TEST_F(LoomisWoodTest, ZeroShiftTakesTheSmallestMRoundedToEven) {
  TLoomisWood* lw = Diagram();
  lw->ZeroPosition = 7;
  lw->FindZeroShift();
  EXPECT_EQ(lw->GetParameter(TLoomisWood::pmLowest), 0);
  EXPECT_EQ(lw->ZeroPosition, 7); // no valid peak: kept

  // This peak has the smallest |m|, so if it were counted mLowest would become 1.
  lw->Peaks().AddPeak({500, 1, NaN, 0});    // invalid: no uncertainty
  lw->Peaks().AddPeak({410, -2.5, NaN, 1}); // |m| 2.5
  lw->Peaks().AddPeak({430, 3, NaN, 1});
  lw->FindZeroShift();
  // Of the valid peaks, |-2.5| is less than 3, so the peak at 410 is chosen. Its m is a tie
  // between -3 and -2 and goes to the even -2.
  EXPECT_EQ(lw->GetParameter(TLoomisWood::pmLowest), -2);
  EXPECT_EQ(lw->ZeroPosition, 410);
}

TEST_F(LoomisWoodTest, StripShifts) {
  TLoomisWood* lw = Diagram();
  SetParam(lw, "b", 2);
  SetParam(lw, "d", 0.5);
  lw->SetParameter(TLoomisWood::pmLowest, 1);
  lw->SetSetting(TLoomisWood::smOffset, 1);
  // m = mOffset + k; b·(m − mLowest) + d·(m − mLowest)².
  auto expected = [](int k) {
    // With mOffset and mLowest both 1, u is simply k: strip 2 is shifted by 4 + 2 = 6 and strip 3
    // by 6 + 4.5 = 10.5.
    const double u = 1 + k - 1;
    return 2 * u + 0.5 * u * u;
  };
  for (int k : {0, 2, 3})
    EXPECT_DOUBLE_EQ(lw->XShift(k), expected(k)) << k;

  lw->SetFlag(TLoomisWood::sShowProduct, true);
  // These peaks have no m: with ShowProduct on, strip k takes the measured position of peak k in
  // list order.
  for (double x : {100.0, 120.0, 145.0})
    lw->Peaks().AddPeak({x, NaN, NaN, 1});
  EXPECT_EQ(lw->XShift(0), 100);
  EXPECT_EQ(lw->XShift(2), 145);
  EXPECT_DOUBLE_EQ(lw->XShift(3), expected(3)); // beyond the peaks: the expression
  EXPECT_EQ(lw->XShiftAt(1.6), 145);            // the nearest peak
  // Only the choice of peak uses the rounded number; the expression is evaluated at 2.7 itself,
  // giving 5.4 + 3.645 = 9.045.
  EXPECT_DOUBLE_EQ(lw->XShiftAt(2.7), 2 * 2.7 + 0.5 * 2.7 * 2.7); // rounds to 3: no peak 3
}

TEST_F(LoomisWoodTest, PeaksAndSettingsSurviveAnOverlayFile) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "h74_lw";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "lw.ovr").string();
  {
    TLoomisWood* lw = Diagram();
    lw->SetName("R");
    // The text and the plot count of 7 differ from a new diagram's, so a reader that dropped them
    // and kept the defaults would fail.
    lw->SetText("b*(m-mLowest)");
    lw->SetSetting(TLoomisWood::snPlots, 7);
    lw->Peaks().AddPeak({1234.5, 3, NaN, 0.25});
    lw->Peaks().AddPeak({1240.125, 4, NaN, 1});
    o->SaveToFile(file);
  }
  std::unique_ptr<TOverlays> read;
  Overlay::AddToOverlay(read, file, false, TResonanceUnits::cm1, false, TIntensityUnits::Arbitrary);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->NPlots(), 1);
  auto* lw = dynamic_cast<TLoomisWood*>(TLoomisWoodBase::AttachedTo(read->GetPlot(0)));
  ASSERT_NE(lw, nullptr);
  EXPECT_EQ(lw->GetName(), "R");
  EXPECT_EQ(lw->GetText(), "b*(m-mLowest)");
  EXPECT_EQ(lw->NPlots(), 7);
  ASSERT_EQ(lw->Peaks().GetNPeaks(), 2);
  const TPeak a = lw->Peaks().GetPeak(0), b = lw->Peaks().GetPeak(1);
  EXPECT_EQ(a.Measured, 1234.5);
  EXPECT_EQ(a.Actual, 3);
  EXPECT_EQ(a.StdDev, 0.25);
  EXPECT_EQ(b.Measured, 1240.125);
  EXPECT_EQ(b.Actual, 4);
}

TEST_F(LoomisWoodTest, FindLoomisWood) {
  TTestShell shell;
  TOverlays* overlays = o.get();
  // The lambda holds the variable by reference, so clearing it later in the test makes the
  // collection disappear.
  shell.OnGlobalOverlays = [&]() -> TMNode* { return overlays; };
  TExperimentalPlot* hidden = Plot({0, 1}, {1, 1});
  hidden->SetFlag(TPlot::sHide, true);
  EXPECT_EQ(LoomisWood::FindLoomisWood(), nullptr); // no visible plot
  TExperimentalPlot* shown = Plot({0, 1}, {1, 1});
  // The hidden plot comes first but is passed over; a diagram named CD is made on the visible one.
  // The next call must return that same diagram.
  TLoomisWood* cd = LoomisWood::FindLoomisWood();
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->Owner(), shown);
  EXPECT_EQ(cd->GetName(), "CD");
  EXPECT_EQ(LoomisWood::FindLoomisWood(), cd);
  // One on the collection comes first.
  auto* top = TMNode::New<TLoomisWood>(o.get());
  EXPECT_EQ(LoomisWood::FindLoomisWood(), top);
  overlays = nullptr;
  EXPECT_EQ(LoomisWood::FindLoomisWood(), nullptr);
}

TEST_F(LoomisWoodTest, DataSourceRowsFitAndResiduals) {
  TLoomisWood* lw = Diagram();
  const double b = 1.75, d = -0.03125, zero = 2000;
  // Small offsets from the branch, none at the reference line m = 0.
  const double ms[] = {-1, 0, 1, 2, 4, 6}, noise[] = {0.01, 0, -0.01, 0.01, -0.01, 0.01};
  for (size_t i = 0; i < 6; ++i)
    lw->Peaks().AddPeak({zero + b * ms[i] + d * ms[i] * ms[i] + noise[i], ms[i], NaN, 0.5});
  lw->Peaks().AddPeak({zero + 50, 9, NaN, 0}); // unusable

  TLWDataSource& ds = lw->GetDataSource();
  EXPECT_TRUE(lw->HasDataSource());
  EXPECT_TRUE(ds.Weighted());
  ASSERT_EQ(ds.NRows(), 7);
  std::vector<double> xs, ys;
  for (int32_t row = 1; row <= ds.NRows(); ++row) {
    double x, y, w;
    // Rows count from 1 and peaks from 0. An unusable row still delivers its values; only the
    // result tells the caller to leave it out.
    const bool usable = ds.GetData(row, x, y, w, true, 0);
    const TPeak p = lw->Peaks().GetPeak(row - 1);
    EXPECT_EQ(x, p.Actual);
    EXPECT_EQ(w, p.StdDev);
    EXPECT_EQ(usable, row != 7) << row;
    if (row == 1) {
      EXPECT_EQ(lw->ZeroPosition, zero); // found before the first row
      EXPECT_EQ(lw->GetParameter(TLoomisWood::pmLowest), 0);
    }
    EXPECT_EQ(y, p.Measured - zero);
    if (usable) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }

  // The diagram's own expression, fitted by the general least-squares step;
  // derivatives by central differences of the same expression.
  const int32_t ib = lw->IndexOfParameter("b"), id = lw->IndexOfParameter("d");
  // Evaluating overwrites the diagram's b, d and m, which keep the values of the latest call.
  auto value = [&](const TDoubleArray& p, double x) {
    lw->SetParameter(ib, p[0]);
    lw->SetParameter(id, p[1]);
    lw->mVariable->SetValue(x);
    return lw->Evaluate();
  };
  // Index 0 asks for the function value, index i for the derivative by p[i - 1]. The expression is
  // linear in b and d, so the finite step adds no error beyond rounding.
  FuncFit::TFitFunction f = [&](int32_t index, const TDoubleArray& p, double x) {
    if (index == 0) return value(p, x);
    TDoubleArray lo = p, hi = p;
    lo[size_t(index - 1)] -= 1e-3;
    hi[size_t(index - 1)] += 1e-3;
    return (value(hi, x) - value(lo, x)) / 2e-3;
  };
  TDoubleArray p = {1, 0};
  // For a linear model one step already reaches the minimum from any start; the repeats only
  // reduce rounding error.
  for (int it = 0; it < 3; ++it)
    FuncFit::FitOnce(f, p, xs, ys);
  // The unweighted normal equations of y = b·m + d·m², solved here.
  double s11 = 0, s12 = 0, s22 = 0, t1 = 0, t2 = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    const double m = xs[i], m2 = m * m;
    s11 += m * m;
    s12 += m * m2;
    s22 += m2 * m2;
    t1 += m * ys[i];
    t2 += m2 * ys[i];
  }
  // Cramer's rule for the two equations; the determinant is nonzero because m and m² are not
  // proportional over these rows.
  const double det = s11 * s22 - s12 * s12;
  const double bFit = (t1 * s22 - t2 * s12) / det, dFit = (s11 * t2 - s12 * t1) / det;
  EXPECT_NEAR(p[0], bFit, 1e-9);
  EXPECT_NEAR(p[1], dFit, 1e-9);
  EXPECT_NEAR(p[0], b, 0.01);
  EXPECT_NEAR(p[1], d, 0.005);

  // Puts the fitted constants back, since the fit's last evaluation may have left shifted ones in
  // the diagram.
  value(p, 0);
  ds.SetFitExpr(lw->Compiled.get(), 2);
  double sum = 0;
  // The index in xs is also the peak index only because the unusable peak was added last.
  for (size_t i = 0; i < xs.size(); ++i) {
    const double r = ys[i] - (bFit * xs[i] + dFit * xs[i] * xs[i]);
    EXPECT_NEAR(lw->Peaks().GetPeak(int32_t(i)).Residual, r, 1e-9) << i;
    sum += r * r;
  }
  EXPECT_TRUE(std::isnan(lw->Peaks().GetPeak(6).Residual)); // the unusable row
  // Six usable rows less two constants leave a divisor of 4.
  EXPECT_NEAR(ds.RmsError, std::sqrt(sum / (double(xs.size()) - 2)), 1e-9);
  // As many constants as usable rows leaves a divisor of 0, which is reported as NaN.
  ds.SetFitExpr(lw->Compiled.get(), int32_t(xs.size()));
  EXPECT_TRUE(std::isnan(ds.RmsError));
}

TEST_F(LoomisWoodTest, ViewGoesToTheWindowWhenOneIsInstalled) {
  TLoomisWood* lw = Diagram();
  lw->ShowLoomisWood(); // headless: nothing
  TLoomisWood* shown = nullptr;
  LoomisWoodFrm::SetSeams({[&](TLoomisWood* d) { shown = d; }, {}, {}});
  lw->ShowLoomisWood();
  // The installed lambda refers to a local variable, so it must be removed before the test
  // returns.
  LoomisWoodFrm::SetSeams({});
  EXPECT_EQ(shown, lw);
}

} // namespace
