// The convolution workspace: an experimental spectrum resampled (or, for a
// line list, added as lines) onto a simulation's grid and broadened by the
// overlay's Gaussian and, when asked, by the simulation's own widths.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "lutils/Units.h"
#include "orvante/node/MNodeColour.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/MathSup.h"

TConvolutionWorkspace::TConvolutionWorkspace() = default;
TConvolutionWorkspace::~TConvolutionWorkspace() = default;

bool TExperimentalPlot::ConvolutionNeeded() const {
  return GetFlag(sConvolute) || GetParameter(pGaussian) > 0;
}

const TSpectrumPlot* TExperimentalPlot::ConvolutionPlot() const {
  return m_convolution ? m_convolution->Plot.get() : nullptr;
}

void TExperimentalPlot::Resample(TSpectrumPlot& plot, TIntensityUnits iu) const {
  // The usable source points in index order.
  std::vector<double> xs, ys;
  xs.reserve(size_t(NPoints()));
  ys.reserve(size_t(NPoints()));
  for (int32_t i = 0; i < NPoints(); ++i) {
    double px, py, dx = 0, dy = 0;
    if (!GetPoint(i, plot.Units, iu, px, py, dx, dy)) continue;
    if (!xs.empty() && px == xs.back()) continue;
    xs.push_back(px);
    ys.push_back(py);
  }
  const size_t n = xs.size();
  if (n < 2) return;
  // A descending source is the same curve read backwards.
  if (xs[0] > xs[1]) {
    std::reverse(xs.begin(), xs.end());
    std::reverse(ys.begin(), ys.end());
  }
  const double s = plot.Step(), as = std::fabs(s);
  const int32_t e = plot.Margin, total = plot.NPoints;
  // Walk the grid upwards in frequency.
  const bool fromEnd = s < 0;
  size_t j = 0;
  for (int32_t m = 0; m < total; ++m) {
    const int32_t k = fromEnd ? total - 1 - m : m;
    const double f = plot.Fmin + double(k - e) * s;
    while (j + 1 < n && f > xs[j + 1])
      ++j;
    double y;
    // Outside the data the end values are held: the line through the two
    // end points would run away, and past the last point it has no second
    // point at all.
    if (f <= xs[0])
      y = ys[0];
    else if (f >= xs[n - 1])
      y = ys[n - 1];
    else
      y = ys[j] + (f - xs[j]) / (xs[j + 1] - xs[j]) * (ys[j + 1] - ys[j]);
    plot.SetRawPlot(k, y * as);
  }
}

bool TExperimentalPlot::PrepareConvolution(TSimulation* sim, TIntensityUnits iu, double shift,
                                           bool force) {
  const bool wanted =
      sim && (GetParameter(pGaussian) > 0 || (GetFlag(sConvolute) && sim->HasWidths()));
  if (!wanted && !(force && sim)) {
    ReleaseConvolution();
    return false;
  }
  if (auto* root = dynamic_cast<TRootMNode*>(Root())) root->CachedInformationPresent.store(true);
  const int32_t colour = GetSetting(sColour);
  const double width = std::fabs(GetParameter(pGaussian));
  if (!m_convolution) m_convolution = std::make_unique<TConvolutionWorkspace>();
  TConvolutionWorkspace& ws = *m_convolution;
  if (!force && ws.Plot && ws.Simulation == sim && ws.Width == width && shift == 0) {
    ws.Plot->Colour = colour;
    return true;
  }

  // A rebuild that fails must not leave a cache that matches.
  ws.Width = -1;
  ++ConvolutionBuilds;
  const TResonanceUnits plotUnits = sim->GetUnits(TSimulation::sPlotUnits);
  ws.Plot = std::make_unique<TSpectrumPlot>(plotUnits, false);
  TSpectrumPlot& plot = *ws.Plot;
  plot.InitializeFromSimulation(sim, !GetFlag(sConvolute), false);
  plot.Colour = colour;
  const double foffset = sim->GetParameter(TSimulation::pFoffset);
  if (!force) {
    plot.Fmin += shift - foffset;
    plot.Fmax += shift - foffset;
  }
  const int32_t start = StartPoint(), end = EndPoint();
  const TResonanceUnits own = GetUnits(sUnits);
  double lo = 0, hi = 0;
  if (start <= end) MathSup::Limits(X, lo, hi, start, end);
  lo = AdjustFrequency(lo);
  hi = AdjustFrequency(hi);
  plot.Convolution.Gaussian +=
      std::fabs(double(Units::ConvertWidth(width, (lo + hi) * 0.5, own, plotUnits)));
  lo = double(Units::Convert(lo, own, plotUnits));
  hi = double(Units::Convert(hi, own, plotUnits));
  MathSup::InOrder(lo, hi);
  if (plot.Fmin < plot.Fmax) {
    plot.Fmin = std::max(plot.Fmin, lo);
    plot.Fmax = std::min(plot.Fmax, hi);
  } else {
    plot.Fmin = std::min(plot.Fmin, lo);
    plot.Fmax = std::max(plot.Fmax, hi);
  }
  plot.SetNDF(sim->GetSetting(TSimulation::snDF));

  if (IsLineList()) {
    if (force && plot.IsStick)
      throw EReportException("nDF set too small for fit to convoluted line list");
    const TIntensityUnits ownIntensity = GetIntensityUnits(sIntensityUnits);
    for (int32_t i = start; i <= end; ++i) {
      // At the adjusted position, where the line's stick is drawn.
      const double x = AdjustFrequency(X[size_t(i)]);
      const double y = Units::ConvertIntensity(AdjustIntensity(Y[size_t(i)]), x, own, plotUnits,
                                               ownIntensity, iu, true);
      // A hidden overlay still has lines to fit.
      plot.AddLine(colour == MNodeColour::clHidden ? MNodeColour::clNoColour : colour,
                   TTransitionType::ttDipole, x, y, 0, own, nullptr);
    }
  } else {
    if (plot.IsStick) throw EReportException("Overlay convolution width too small");
    if (!IsSorted()) throw Mixture::NotYet();
    Resample(plot, iu);
  }
  if (plot.NLines > 0) {
    plot.Convolute();
    plot.FindLimits(false, nullptr);
  }
  if (!force) {
    plot.Fmin += foffset;
    plot.Fmax += foffset;
  }
  if (shift != 0) {
    // Drawn shifted back onto the simulation's window; the range narrowed
    // to the overlay keeps its own ends.
    plot.Fmin -= shift;
    plot.Fmax -= shift;
  } else {
    ws.Simulation = sim;
    ws.Width = width;
  }
  return true;
}
