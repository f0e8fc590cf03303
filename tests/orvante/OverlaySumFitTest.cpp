// The overlay-sum fit: a target made as a known combination of components
// is linear in the multipliers (one step lands exactly) and in 1/Scale; the
// observation count and order, unit conversions and the roles that take part.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "orvante/app/OverlaySumFitter.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/ExpPlotChannels.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/RotorModel.h"
#include "wutils/GStyles.h"

namespace {

// A Gaussian with its peak of 1 at x = 4, which is sample 40 of the traces below. Many checks use
// that point, since the expected value there is simply the multiplier.
double ShapeA(double x) {
  return std::exp(-(x - 4) * (x - 4));
}
// A Lorentzian with its peak of 1 at x = 6. At x = 4 it is 1 / (1 + 4) = 0.2, so it overlaps the
// other shape without being proportional to it, and the two multipliers can be told apart.
double ShapeB(double x) {
  return 1 / (1 + (x - 6) * (x - 6));
}

struct OverlaySumFitTest : testing::Test {
  // Makes a trace of 101 points over 0 .. 10 cm-1. The shape is evaluated at the wavenumber even
  // when the position is stored in another unit, so traces in different units describe the same
  // curve. A null f gives a trace of zeros. The plot belongs to Overlays; the pointer returned is
  // for use only.
  TExperimentalPlot* Add(const std::string& name, TComponentType role, double (*f)(double),
                         TResonanceUnits units = TResonanceUnits::cm1) {
    auto* p = TMNode::New<TExperimentalPlot>(Overlays.get());
    p->SetName(name);
    for (int i = 0; i < 101; ++i) {
      const double x = 0.1 * i; // cm-1
      p->X.push_back(double(Units::Convert(x, TResonanceUnits::cm1, units)));
      p->Y.push_back(f ? f(x) : 0.0);
    }
    p->SetSetting(TPlot::sUnits, int32_t(units));
    p->SetComponentType(TExperimentalPlot::sComponentType, role);
    return p;
  }
  // Call this after the plots are added and before c1 or c2 is looked up, as the component count
  // is set here. The selection is cleared between two fixups, so the second one works on the
  // cleared state. A failed assertion here leaves this helper only; the calling test goes on.
  void Fixup() {
    Overlays->SetSetting(TOverlays::snComponents, 2);
    ASSERT_EQ(Overlays->FixupProperties(), nullptr);
    for (int32_t i = 0; i < Overlays->NPlots(); ++i) {
      auto* p = dynamic_cast<TExperimentalPlot*>(Overlays->GetPlot(i));
      if (p) p->ClearSelection();
    }
    ASSERT_EQ(Overlays->FixupProperties(), nullptr);
  }
  // Collects the parameters marked as floating at the moment of the call. It has to come after
  // SetFloating, and the tests call it again before another fit, when values have changed since.
  TParameters Floated() {
    Model.Mix->PrepareForFit(TFitType::ftOverlaySum, Overlays.get());
    return Model.Mix->Parameters;
  }
  std::string Fit(TParameters& p, bool showOnly = false, const TOnShowContour& show = {}) {
    return OverlaySumFitter::FitOverlaySum(Model.Mix.get(), Overlays.get(), show, p, showOnly, 0);
  }
  static double Sum(double x) { return 2 * ShapeA(x) + 3 * ShapeB(x); }

  TRotorModel Model;
  std::unique_ptr<TOverlays> Overlays{TMNode::New<TOverlays>(nullptr)};
};

// The target is exactly 2A + 3B and the sum is linear in c1 and c2, so a single least-squares step
// reaches 2 and 3 to rounding, with no second cycle.
TEST_F(OverlaySumFitTest, MultipliersInOneStep) {
  Add("A", TComponentType::ctComponent, ShapeA);
  Add("B", TComponentType::ctComponent, ShapeB);
  TExperimentalPlot* t = Add("T", TComponentType::ctTarget, Sum);
  Fixup();
  const int32_t c1 = t->IndexOfParameter("c1"), c2 = t->IndexOfParameter("c2");
  ASSERT_GT(c1, 0);
  t->SetFloating(c1, true);
  t->SetFloating(c2, true);
  TParameters p = Floated();
  ASSERT_EQ(p.size(), 2u);
  LogCapture log;
  Fit(p);
  EXPECT_NEAR(t->GetParameter(c1), 2, 1e-9);
  EXPECT_NEAR(t->GetParameter(c2), 3, 1e-9);

  // ShowOnly hands the current sum over and changes nothing.
  t->SetParameter(c1, 1);
  std::vector<double> shown;
  p = Floated();
  // In this mode the callback receives the sum for the present multipliers, and a null matrix
  // pointer. The vector counts from 1, so shown[40] is element 41, at x = 4: with c1 = 1 and c2 =
  // 3 that is 1 + 3 * 0.2 = 1.6.
  EXPECT_EQ(Fit(p, true,
                [&](TOverlays*, const TColumnVector& v, const TMatrix* d) {
                  EXPECT_EQ(d, nullptr);
                  for (int32_t i = 1; i <= v.Size(); ++i)
                    shown.push_back(v.GetValue(i));
                }),
            "");
  EXPECT_EQ(t->GetParameter(c1), 1);
  ASSERT_EQ(shown.size(), 101u);
  EXPECT_NEAR(shown[40], ShapeA(4) + 3 * ShapeB(4), 1e-12);
}

TEST_F(OverlaySumFitTest, ScaleIsFittedThroughItsReciprocal) {
  Add("A", TComponentType::ctComponent, ShapeA);
  Add("B", TComponentType::ctComponent, ShapeB);
  // Target = (2A + 3B) / 2 + 0.25: Scale 2, Baseline 0.25.
  TExperimentalPlot* t =
      Add("T", TComponentType::ctTarget, [](double x) { return Sum(x) / 2 + 0.25; });
  Fixup();
  t->SetParameter(t->IndexOfParameter("c1"), 2);
  t->SetParameter(t->IndexOfParameter("c2"), 3);
  t->SetParameter(TExperimentalPlot::pBaseline, 0.25);
  // The start has to be off the answer. From 1.5 a step linear in Scale itself would stop near
  // 1.875; in the reciprocal the change from 1 / 1.5 to 1 / 2 is linear, so the first fit comes
  // within 2e-4 and the second within 2e-8.
  t->SetParameter(TExperimentalPlot::pScale, 1.5);
  t->SetFloating(TExperimentalPlot::pScale, true);
  TParameters p = Floated();
  ASSERT_EQ(p.size(), 1u);
  LogCapture log;
  Fit(p);
  EXPECT_TRUE(p[0].Flag);
  EXPECT_NE(log.Text().find("Linear New Value for "), std::string::npos);
  EXPECT_NEAR(t->GetParameter(TExperimentalPlot::pScale), 2, 2e-4);
  p = Floated();
  Fit(p);
  EXPECT_NEAR(t->GetParameter(TExperimentalPlot::pScale), 2, 2e-8);
}

TEST_F(OverlaySumFitTest, ObservationsInTargetOrder) {
  Add("A", TComponentType::ctComponent, ShapeA);
  TExperimentalPlot* t1 = Add("T1", TComponentType::ctTarget, ShapeA);
  TExperimentalPlot* t2 = Add("T2", TComponentType::ctTarget, ShapeA);
  Fixup();
  for (TExperimentalPlot* t : {t1, t2}) {
    // Both limits are inclusive, so 10 .. 19 gives ten observations for each target and twenty in
    // all. The targets follow one another in collection order: shown[0] is T1 at x = 1.0 and
    // shown[10] is T2 at the same position, told apart by its multiplier of 5.
    t->SetSetting(TExperimentalPlot::sFirstPoint, 10);
    t->SetSetting(TExperimentalPlot::sLastPoint, 19);
    t->SetParameter(t->IndexOfParameter("c1"), 1);
  }
  t2->SetParameter(t2->IndexOfParameter("c1"), 5);
  ASSERT_EQ(Overlays->FixupProperties(), nullptr);
  ASSERT_EQ(t1->StartPoint(), 10);
  ASSERT_EQ(t1->EndPoint(), 19);
  std::vector<double> shown;
  TParameters none;
  Fit(none, true, [&](TOverlays*, const TColumnVector& v, const TMatrix*) {
    for (int32_t i = 1; i <= v.Size(); ++i)
      shown.push_back(v.GetValue(i));
  });
  ASSERT_EQ(shown.size(), 20u);
  EXPECT_NEAR(shown[0], ShapeA(1.0), 1e-12);
  EXPECT_NEAR(shown[10], 5 * ShapeA(1.0), 1e-12);
}

TEST_F(OverlaySumFitTest, ComponentsAreConvertedToTheTargetsUnits) {
  // A component in MHz: sampled at the target's position converted; in
  // other intensity units: its values converted.
  Add("A", TComponentType::ctComponent, ShapeA, TResonanceUnits::MHz);
  TExperimentalPlot* t = Add("T", TComponentType::ctTarget, ShapeA);
  Fixup();
  t->SetParameter(t->IndexOfParameter("c1"), 1);
  std::vector<double> shown;
  auto show = [&](TOverlays*, const TColumnVector& v, const TMatrix*) {
    // The callback is used for two fits, so the values of the first must go before those of the
    // second are stored.
    shown.clear();
    for (int32_t i = 1; i <= v.Size(); ++i)
      shown.push_back(v.GetValue(i));
  };
  TParameters none;
  Fit(none, true, show);
  ASSERT_EQ(shown.size(), 101u);
  for (int i : {30, 40, 55})
    EXPECT_NEAR(shown[size_t(i)], ShapeA(0.1 * i), 1e-9) << i;

  // Plot 0 is the component, as it was added first. Its positions go back to cm-1 together with
  // the unit, so that the second fit tests the intensity conversion alone.
  auto* a = dynamic_cast<TExperimentalPlot*>(Overlays->GetPlot(0));
  a->SetSetting(TPlot::sUnits, int32_t(TResonanceUnits::cm1));
  for (int i = 0; i < 101; ++i)
    a->X[size_t(i)] = 0.1 * i;
  // Squared intensities: the target sees their square roots.
  for (int i = 0; i < 101; ++i)
    a->Y[size_t(i)] = ShapeA(0.1 * i) * ShapeA(0.1 * i);
  a->SetSetting(TPlot::sIntensityUnits, int32_t(TIntensityUnits::Squared));
  Fit(none, true, show);
  for (int i : {30, 40, 55})
    EXPECT_NEAR(shown[size_t(i)], ShapeA(0.1 * i), 1e-12) << i;
}

TEST_F(OverlaySumFitTest, RolesAndRefusals) {
  // A hidden component still takes part.
  TExperimentalPlot* a = Add("A", TComponentType::ctComponent, ShapeA);
  a->SetFlag(TPlot::sHide, true);
  TExperimentalPlot* t = Add("T", TComponentType::ctTarget, ShapeA);
  Fixup();
  t->SetParameter(t->IndexOfParameter("c1"), 1);
  std::vector<double> shown;
  TParameters none;
  // Just one element is kept per call, number 41 at x = 4, so the size of 1 below also shows that
  // the callback ran once. The value is 1 there, and would be 0 if the hidden component were left
  // out.
  Fit(none, true,
      [&](TOverlays*, const TColumnVector& v, const TMatrix*) { shown.push_back(v.GetValue(41)); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NEAR(shown[0], ShapeA(4), 1e-12);

  // A calculated channel on any experimental plot, even one of no role.
  TExperimentalPlot* none2 = Add("N", TComponentType::ctNone, ShapeA);
  TMNode::New<TIntensityCorrection>(none2);
  Fixup();
  // The refusal is an exception, not the returned text, and it comes even when the sum would only
  // be shown. The plot with the correction is neither component nor target, so the check must look
  // at plots that add nothing to the sum.
  EXPECT_EQ(Message([&] { Fit(none, true); }),
            "Intensity Correction not implemented for overlay sum fitting");
}

} // namespace

namespace {

TEST_F(OverlaySumFitTest, ShowOverlaySumDrawsDifferenceSumAndIntensities) {
  Add("A", TComponentType::ctComponent, ShapeA);
  TExperimentalPlot* t = Add("T", TComponentType::ctTarget, ShapeA);
  Fixup();
  // Half the component leaves a difference of 0.5 at the peak, so the top graph has a real curve
  // to draw.
  t->SetParameter(t->IndexOfParameter("c1"), 0.5);
  // The plain pointer is taken before the mixture moves into the document, which owns it from then
  // on. Model.Mix is empty after the move, so the Fit helper cannot be used here and the fitter is
  // called directly.
  TMixture* mixture = Model.Mix.get();
  mixture->GetSimulation(0)->SetParameter(TSimulation::pFmax, 10);
  TMainDocument doc;
  doc.SetMixture(std::move(Model.Mix));
  TRecordedGraph top, main;
  TParameters none;
  OverlaySumFitter::FitOverlaySum(
      mixture, Overlays.get(),
      [&](TOverlays* o, const TColumnVector& v, const TMatrix* d) {
        FitCycle::ShowOverlaySum(top.g, main.g, o, v, d);
      },
      none, true, 0);
  // Keeps the line patterns of the polylines with more than 50 points, in drawing order. The
  // traces have 101 points and pass, while shorter lines drawn around them are left out. Pattern 0
  // is the solid line.
  auto curves = [](TRecordedGraph& g) {
    g.Polylines();
    std::vector<int> patterns;
    for (const auto& c : g.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Polyline && c.Points.size() > 50)
        patterns.push_back(c.Pattern);
    return patterns;
  };
  // Top: intensity minus sum; below: the sum dotted, then the intensities solid.
  EXPECT_EQ(curves(top), std::vector<int>{0});
  EXPECT_EQ(curves(main), (std::vector<int>{int(TLinePattern::lpDot), 0}));
}

} // namespace
