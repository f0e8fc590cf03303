// The displays of contour and overlay-sum fits on two graph panes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "lutils/Units.h"
#include "orvante/app/FitCycle.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "wutils/GStyles.h"
#include "wutils/GraphM.h"

namespace {

// The smallest range holding the values added so far. It starts reversed, from plus to minus
// infinity, so the first finite value sets both ends.
struct TRange {
  double Lo = std::numeric_limits<double>::infinity();
  double Hi = -std::numeric_limits<double>::infinity();
  // A value that is NaN or infinite leaves the range alone. The callers rely on this: rows without
  // a residual arrive here as NaN and must not spoil the scale.
  void Add(double v) {
    if (!std::isfinite(v)) return;
    Lo = std::min(Lo, v);
    Hi = std::max(Hi, v);
  }
  // False until a finite value has been added. After adding 3 alone, Lo and Hi are both 3 and the
  // range counts as valid.
  bool Valid() const { return Lo <= Hi; }
};

// One fitted point of a contour fit: its position in the plot units and its
// observed (adjusted) intensity.
struct TContourPoint {
  double X, Observed;
};

// The fitted points of one spectrum, in observation order.
std::vector<TContourPoint> ContourPoints(TExperimentalPlot& p, TSimulation* sim) {
  std::vector<TContourPoint> points;
  const TResonanceUnits plotUnits = sim->GetUnits(TSimulation::sPlotUnits);
  if (p.ConvolutionNeeded()) {
    // A convolution that is already there is drawn as it stands; one is prepared only when none
    // exists.
    if (!p.ConvolutionPlot())
      p.PrepareConvolution(sim, sim->GetIntensityUnits(TSimulation::sIntensityUnits), 0, true);
    const TSpectrumPlot* c = p.ConvolutionPlot();
    if (!c) return points;
    for (int32_t j = 0; j < c->nDF; ++j)
      points.push_back({c->Fmin + j * (c->Fmax - c->Fmin) / double(c->nDF - 1), c->Plot(j)});
    return points;
  }
  const TResonanceUnits own = p.GetUnits(TPlot::sUnits);
  // The last index is held to the shorter of the two arrays: with EndPoint 9, ten X and eight Y it
  // becomes 7.
  const int32_t last = std::min(p.EndPoint(), int32_t(std::min(p.Y.size(), p.X.size())) - 1);
  for (int32_t i = std::max(p.StartPoint(), 0); i <= last; ++i) {
    const double y = p.Y[size_t(i)];
    // Points without a finite intensity take no place in the list, just as the fitter gives them
    // no observation number. Keeping them would shift the residuals of the points that follow.
    if (!std::isfinite(y)) continue;
    points.push_back({double(Units::Convert(p.AdjustFrequency(p.X[size_t(i)]), own, plotUnits)),
                      p.AdjustIntensity(y)});
  }
  return points;
}

// A clipped line through the points; the first starts a new line.
template <class F> void Curve(TGraphM& g, const std::vector<TContourPoint>& points, F&& y) {
  for (size_t i = 0; i < points.size(); ++i) {
    if (i == 0)
      g.ClipPoint(points[i].X, y(i));
    else
      g.ClipJoin(points[i].X, y(i));
  }
}

std::string AxisTitle(TResonanceUnits u) {
  return Units::TypeOfUnit(u) + "/" + Units::NameOfUnit(u);
}

} // namespace

namespace FitCycle {

// Residuals carry no link to their spectrum, only a row number. The points are therefore collected
// in the fitter's order and a running row is counted through them, restarted for each curve.
// Without overlays, a mixture or its first simulation nothing is drawn.
void ShowContour(TGraphM& OC, TGraphM& G, TOverlays* Overlays, const TColumnVector& Residuals,
                 const TMatrix* Deriv) {
  auto* mixture = dynamic_cast<TMixture*>(Overlays ? Global::GlobalMixture() : nullptr);
  TSimulation* sim = mixture ? mixture->GetSimulation(0) : nullptr;
  if (!sim) return;
  const std::vector<TExperimentalPlot*> spectra = Fitter::ContourSpectra(Overlays);
  std::vector<std::vector<TContourPoint>> points;
  const int32_t nCurves = 1 + (Deriv ? Deriv->ColCount() : 0);
  // Index 0 holds the range of the residuals, index c that of derivative column c, so the curve
  // number serves directly as the matrix column.
  std::vector<TRange> curves(static_cast<size_t>(nCurves));
  TRange observed;
  int32_t row = 0;
  auto value = [&](int32_t curve, int32_t r) {
    // Rows count from 1. A row beyond the residuals gives NaN instead of a read outside the
    // vector, which matters when the overlays now have more points than the fit had.
    if (r < 1 || r > Residuals.Size()) return std::numeric_limits<double>::quiet_NaN();
    return curve == 0 ? Residuals.GetValue(r) : Deriv->GetValue(r, curve);
  };
  for (TExperimentalPlot* p : spectra) {
    points.push_back(ContourPoints(*p, sim));
    for (const TContourPoint& q : points.back()) {
      ++row;
      observed.Add(q.Observed);
      for (int32_t c = 0; c < nCurves; ++c)
        curves[size_t(c)].Add(value(c, row));
    }
  }
  // The horizontal limits are taken relative to the offset: Fmin 1000 with an offset of 900 puts
  // the left edge at 100.
  const double foffset = sim->GetParameter(TSimulation::pFoffset);
  const double x1 = sim->GetParameter(TSimulation::pFmin) - foffset;
  const double x2 = sim->GetParameter(TSimulation::pFmax) - foffset;
  const TRange& residuals = curves[0];

  // Top pane: the residuals, then each derivative on its own scale.
  OC.Map(x1, x2, residuals.Valid() ? residuals.Lo : -1, residuals.Valid() ? residuals.Hi : 1);
  OC.Scales("", "Obs-Calc");
  OC.Style(0);
  row = 0;
  for (const auto& pts : points) {
    // The rows used by earlier spectra. If the first spectrum has 3 points, the second starts with
    // first = 3 and its point 0 reads row 4.
    const int32_t first = row;
    Curve(OC, pts, [&](size_t i) { return value(0, first + int32_t(i) + 1); });
    row += int32_t(pts.size());
  }
  for (int32_t c = 1; c < nCurves; ++c) {
    const TRange& r = curves[size_t(c)];
    // Mapping again before each column gives it the full height of the pane, whatever its size
    // beside the residuals or the other columns.
    OC.Map(x1, x2, r.Valid() ? r.Lo : -1, r.Valid() ? r.Hi : 1);
    // The axis is drawn once, with the range of the first column. Later columns are mapped to
    // their own ranges, so its numbers do not apply to them.
    if (c == 1) OC.ScaledAxis(r.Lo, r.Hi, r.Lo, r.Hi, x2, true, "Derivatives");
    OC.Style(c);
    row = 0;
    for (const auto& pts : points) {
      const int32_t first = row;
      Curve(OC, pts, [&](size_t i) { return value(c, first + int32_t(i) + 1); });
      row += int32_t(pts.size());
    }
  }

  // Main pane: the calculated contour, then the observed values.
  G.Map(x1, x2, observed.Valid() ? observed.Lo : 0, observed.Valid() ? observed.Hi : 1);
  G.Scales(AxisTitle(sim->GetUnits(TSimulation::sPlotUnits)), "");
  for (int pass = 0; pass < 2; ++pass) {
    G.Style(pass);
    row = 0;
    for (const auto& pts : points) {
      const int32_t first = row;
      Curve(G, pts, [&](size_t i) {
        const double o = pts[i].Observed;
        // The calculated value is not passed in but recovered from the residual: observed 5 with
        // residual 2 gives 3. A row without a residual gives NaN here, while the observed curve
        // still has its value.
        return pass == 0 ? o - value(0, first + int32_t(i) + 1) : o;
      });
      row += int32_t(pts.size());
    }
  }
}

// Values holds one sum per target point, in the order of the lower plots and numbered from 1
// across all targets. The first loop finds the ranges and the number of rows; the drawing loops
// then repeat the same numbering.
void ShowOverlaySum(TGraphM& OC, TGraphM& G, TOverlays* Overlays, const TColumnVector& Values,
                    const TMatrix*) {
  auto* mixture = dynamic_cast<TMixture*>(Overlays ? Global::GlobalMixture() : nullptr);
  TSimulation* sim = mixture ? mixture->GetSimulation(0) : nullptr;
  if (!sim) return;
  const TResonanceUnits plotUnits = sim->GetUnits(TSimulation::sPlotUnits);
  std::vector<TExperimentalPlot*> targets;
  for (int32_t i = 0; i < Overlays->NLower(); ++i) {
    auto* p = dynamic_cast<TExperimentalPlot*>(Overlays->GetLowerPlot(i));
    if (p && p->ComponentType() == TComponentType::ctTarget) targets.push_back(p);
  }
  auto value = [&](int32_t r) {
    return r >= 1 && r <= Values.Size() ? Values.GetValue(r)
                                        : std::numeric_limits<double>::quiet_NaN();
  };
  TRange intensity, difference;
  int32_t row = 0;
  for (TExperimentalPlot* t : targets)
    for (int32_t j = t->StartPoint(); j <= t->EndPoint(); ++j) {
      const double y = t->Y[size_t(j)];
      intensity.Add(y);
      // The row advances for every point between start and end, also for one whose intensity is
      // not finite. The numbering thus differs from that of contour points, and the drawing below
      // must not skip points either.
      difference.Add(y - value(++row));
    }
  // With no rows both ranges would still be infinite and could not be mapped.
  if (row == 0) return;
  const double x1 = sim->GetParameter(TSimulation::pFmin);
  const double x2 = sim->GetParameter(TSimulation::pFmax);
  // The overlay's own colour, line style 1 for the default one.
  auto pen = [](TGraphM& g, const TExperimentalPlot& t, int pattern) {
    const int32_t colour = t.GetSetting(TPlot::sColour);
    // Without a colour of its own the target takes style 1, and that style's colour and width are
    // kept when a pattern is asked for. Pattern 0 leaves the style unchanged.
    if (colour == MNodeColour::clNoColour) {
      g.Style(1);
      if (pattern != 0) g.StyleP(g.GetLineStyle().Colour(), g.GetLineStyle().Width(), pattern);
    } else {
      g.StyleP(TGraphicsColor(colour), g.GetLineStyle().Width(), pattern);
    }
  };
  auto curve = [&](TGraphM& g, const TExperimentalPlot& t, int32_t first, auto&& y) {
    const TResonanceUnits own = t.GetUnits(TPlot::sUnits);
    int32_t r = first;
    bool start = true;
    // `first` is the number of rows before this target, so r is raised before use. If the first
    // target covers points 10 to 14 it uses rows 1 to 5, and the next begins with first = 5 at row
    // 6.
    for (int32_t j = t.StartPoint(); j <= t.EndPoint(); ++j) {
      const double x = double(Units::Convert(t.AdjustFrequency(t.X[size_t(j)]), own, plotUnits));
      const double v = y(j, ++r);
      // A flag marks the start of the line because j begins at StartPoint, which need not be 0.
      if (start)
        g.ClipPoint(x, v);
      else
        g.ClipJoin(x, v);
      start = false;
    }
  };

  OC.Map(x1, x2, difference.Lo, difference.Hi);
  OC.Scales("", "Obs-Calc");
  row = 0;
  for (TExperimentalPlot* t : targets) {
    pen(OC, *t, 0);
    curve(OC, *t, row, [&](int32_t j, int32_t r) { return t->Y[size_t(j)] - value(r); });
    row += t->EndPoint() - t->StartPoint() + 1;
  }

  G.Map(x1, x2, intensity.Lo, intensity.Hi);
  G.Scales(Units::TypeOfUnit(mixture->GetUnits(TMixture::sUnits)) + "/" +
               Units::NameOfUnit(plotUnits),
           "");
  for (int pass = 0; pass < 2; ++pass) {
    row = 0;
    for (TExperimentalPlot* t : targets) {
      pen(G, *t, pass == 0 ? int(TLinePattern::lpDot) : 0);
      curve(G, *t, row,
            [&](int32_t j, int32_t r) { return pass == 0 ? value(r) : t->Y[size_t(j)]; });
      row += t->EndPoint() - t->StartPoint() + 1;
    }
  }
}

} // namespace FitCycle
