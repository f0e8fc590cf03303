// The contour fitter and its iteration.
#include "orvante/app/FitterContour.h"

#include <algorithm>
#include <cmath>

#include "lutils/Units.h"
#include "orvante/engine/Constrain.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace Fitter {

// The order of this list fixes the numbering of the observations. The survey, the calculation, the
// standard deviations and the display all walk it, so a change to its filter or order reaches them
// all. Without overlays the list is empty.
std::vector<TExperimentalPlot*> ContourSpectra(TOverlays* Overlays) {
  std::vector<TExperimentalPlot*> spectra;
  if (!Overlays) return spectra;
  for (int32_t i = 0; i < Overlays->NLower(); ++i) {
    auto* p = dynamic_cast<TExperimentalPlot*>(Overlays->GetLowerPlot(i));
    if (p && !p->Hidden()) spectra.push_back(p);
  }
  return spectra;
}

} // namespace Fitter

namespace {

// Calls f(i) for every used point of the spectrum with a finite raw intensity.
template <class F> void ForUsedPoints(const TExperimentalPlot& p, F&& f) {
  // The range is cut to indices present in both X and Y, so a StartPoint below 0 or an EndPoint
  // past the data is harmless. Counting, positions, values and errors share this walk and so agree
  // on which points are observations.
  const int32_t last = std::min(p.EndPoint(), int32_t(std::min(p.Y.size(), p.X.size())) - 1);
  for (int32_t i = std::max(p.StartPoint(), 0); i <= last; ++i)
    if (std::isfinite(p.Y[size_t(i)])) f(i);
}

int32_t UsedPointCount(const TExperimentalPlot& p) {
  int32_t n = 0;
  ForUsedPoints(p, [&](int32_t) { ++n; });
  return n;
}

} // namespace

TContourFitter::TContourFitter(int32_t NPar, int32_t NObs, TMixture* Mixture, double AlternateStep)
    : TFitter(NPar, NObs, Mixture, AlternateStep) {
  // CalculateAllObs itself returns the differences from the references.
  SubtractBase = false;
}

TContourFitter::~TContourFitter() = default;

// Fills Values, from index 1, with observed minus calculated. While KeepReference is set, these
// are the full residuals and both parts are stored; afterwards they are the changes against the
// stored parts. Failures are thrown, so the result is true whenever it returns.
bool TContourFitter::CalculateAllObs(TColumnVector& Values) {
  TSimulation* sim = Mixture->GetSimulation(0);
  if (!sim) throw EReportException("No Simulation");
  const std::vector<TExperimentalPlot*> spectra = Fitter::ContourSpectra(Overlays);
  const TResonanceUnits plotUnits = sim->GetUnits(TSimulation::sPlotUnits);
  const TIntensityUnits simIntensity = sim->GetIntensityUnits(TSimulation::sIntensityUnits);
  TFitPlot& fit = *FitPlot;
  double* positions = fit.Positions.data();
  const size_t capacity = fit.Positions.size();

  // 1. The positions, in observation order.
  size_t n = 0;
  auto put = [&](double x) {
    // Positions was sized from the survey's count and is written through a plain pointer, so this
    // test keeps an extra point from being written past its end.
    if (n >= capacity) throw EReportException("Number of observations changed during fit");
    positions[n++] = x;
  };
  for (TExperimentalPlot* p : spectra) {
    // The corrected intensities follow the current parameters.
    if (p->Count() > 0) p->CheckProperties();
    if (p->ConvolutionNeeded()) {
      // Asked for on each calculation, where the display only fills in a missing one, because the
      // values must go with the current parameters.
      p->PrepareConvolution(sim, simIntensity, 0, true);
      const TSpectrumPlot* c = p->ConvolutionPlot();
      if (!c) throw EReportException("No convolution of " + p->GetName());
      const int32_t m = c->nDF;
      // The points are evenly spaced with both ends included: 5 points from 0 to 10 lie at 0, 2.5,
      // 5, 7.5 and 10.
      for (int32_t j = 0; j < m; ++j)
        put(c->Fmin + j * (c->Fmax - c->Fmin) / double(m - 1));
    } else {
      const TResonanceUnits own = p->GetUnits(TPlot::sUnits);
      ForUsedPoints(*p, [&](int32_t i) {
        put(double(Units::Convert(p->AdjustFrequency(p->X[size_t(i)]), own, plotUnits)));
      });
    }
  }
  // Too few points are refused as well, since the positions left at the end would not belong to
  // any observation.
  if (n != capacity) throw EReportException("Number of observations changed during fit");

  // 2. The spectrum at every position; warnings are of no concern here.
  std::unique_ptr<Exception> e;
  fit.MakeFromSimulation(sim, !Mixture->GetFlag(TMixture::sNoLineList), e);
  // The exception comes back through e instead of being thrown, so anything more than a warning
  // has to be raised here.
  if (e && !dynamic_cast<EWarningException*>(e.get())) MNode::RaiseFixupError(std::move(e));

  // 3. The references are sized once, by the first calculation.
  if (KeepReference) {
    CalculatedReference.resize(n);
    ObservedReference.resize(n);
  }

  // 4. and 5. The values.
  const bool preserveArea = sim->GetFlag(TSimulation::sPreserveArea);
  // k runs on across the spectra and must meet them in the order of step 1, since it picks the
  // position, the calculated value and the reference together.
  size_t k = 0;
  auto place = [&](double c, double o) {
    if (!std::isfinite(c))
      throw EReportException(Format("Calculated value of observation %d is %g", int32_t(k + 1), c));
    if (KeepReference) {
      CalculatedReference[k] = c;
      ObservedReference[k] = o;
    } else {
      // With references c = 10 and o = 12, a recalculation giving 10.5 and 12 leaves 0.5 and 0, so
      // the value stored is -0.5. The observed part is subtracted too, because adjusted
      // intensities can change with the parameters.
      c -= CalculatedReference[k];
      o -= ObservedReference[k];
    }
    Values.SetValue(int32_t(k) + 1, o - c);
    ++k;
  };
  for (TExperimentalPlot* p : spectra) {
    if (p->ConvolutionNeeded()) {
      const TSpectrumPlot* conv = p->ConvolutionPlot();
      for (int32_t j = 0; j < conv->nDF; ++j)
        place(fit.Plot(int32_t(k)), conv->Plot(j));
    } else {
      const TResonanceUnits own = p->GetUnits(TPlot::sUnits);
      const TIntensityUnits ownIntensity = p->GetIntensityUnits(TPlot::sIntensityUnits);
      ForUsedPoints(*p, [&](int32_t i) {
        // k is still the index of this point here; place raises it only after storing the value.
        double c = fit.Plot(int32_t(k));
        // The calculated intensity is taken from the plot's units to the spectrum's own before the
        // comparison. The conversion needs the position, which is why it is made point by point.
        if (preserveArea)
          c = Units::ConvertIntensity(c, positions[k], plotUnits, own, simIntensity, ownIntensity,
                                      false);
        place(c, p->AdjustIntensity(p->Y[size_t(i)]));
      });
    }
  }
  return true;
}

namespace Fitter {

namespace {

// Reads the references left by the first calculation, so it can only follow that one; with errors,
// ObsStdDev must be filled too. The printed number starts at 0, while ObsStdDev is read from 1.
void ListObservations(TextChannel& log, const TContourFitter& f, bool withErrors) {
  log.WriteLn("Observations");
  log.WriteLn(Format("%6s", "#") + " Frequency           Observed       Calculated" +
              (withErrors ? "    Est Err" : ""));
  for (int32_t k = 0; k < f.NObs; ++k) {
    std::string row = Format("%6d", k) + MathSup::DToSMA(f.FitPlot->Positions[size_t(k)], 20) +
                      MathSup::DToSMA(f.ObservedReference[size_t(k)], 15) +
                      MathSup::DToSMA(f.CalculatedReference[size_t(k)], 15);
    if (withErrors) row += MathSup::DToSMA(f.ObsStdDev.GetValue(k + 1), 8);
    log.WriteLn(row);
  }
}

} // namespace

// Surveys the spectra, applies the constraints, calculates the residuals that serve as reference,
// then takes derivatives and solves by least squares. With ResidualsOnly it ends after the
// residuals with an empty report and leaves Parameters to the constraints alone.
std::string FitContour(TMixture* Mixture, TOverlays* Overlays, const TOnShowContour& Show,
                       TParameters& Parameters, bool ResidualsOnly, double AlternateStep) {
  static Profile::TSectionName section(ContourFitTime);
  Profile::TTimedSection timed(section);
  if (!Mixture) throw EReportException("No Mixture");
  TSimulation* sim = Mixture->GetSimulation(0);
  if (!sim) throw EReportException("No Simulation");
  TextChannel& log = Worker::Log();
  log.WriteLn();

  // The survey: nothing is calculated before every spectrum passed.
  const std::vector<TExperimentalPlot*> spectra = ContourSpectra(Overlays);
  int32_t nObs = 0;
  bool weighted = false;
  for (size_t s = 0; s < spectra.size(); ++s) {
    const TExperimentalPlot& p = *spectra[s];
    // The first spectrum decides whether the fit is weighted and the others must match it, as one
    // fit uses a single set of standard deviations.
    if (s == 0)
      weighted = !p.WY.empty();
    else if (weighted != !p.WY.empty())
      throw EReportException("Mix of weighted and unweighted intensities");
    if (!p.W.empty()) throw EReportException("Frequency weights not supported");
    double lo = 0, hi = 0;
    // For an empty point range the search is skipped and both limits stay 0 in the log line.
    if (p.StartPoint() <= p.EndPoint()) MathSup::Limits(p.X, lo, hi, p.StartPoint(), p.EndPoint());
    const std::string range = "Contour fit to " + FloatToStr(p.AdjustFrequency(lo)) + " - " +
                              FloatToStr(p.AdjustFrequency(hi)) + " " +
                              Units::NameOfUnit(p.GetUnits(TPlot::sUnits));
    if (p.ConvolutionNeeded()) {
      if (weighted) throw EReportException("Weighted contour fit not supported when convoluted");
      // The convolution is not made yet, so the simulation's point setting stands in for its size.
      // Two convoluted spectra at 1000 points and a plain one with 300 finite points give 2300
      // observations; the calculation throws if the real number differs.
      const int32_t m = sim->GetSetting(TSimulation::snDF);
      nObs += m;
      log.WriteLn(range + " convoluted to " + Format("%7d", m) + " points from " + p.GetName());
    } else {
      nObs += UsedPointCount(p);
      log.WriteLn(range + " (Points " + Format("%7d", p.StartPoint()) + " - " +
                  Format("%7d", p.EndPoint()) + ") of " + p.GetName());
    }
  }

  Constrain::ApplyConstraints();
  Constrain::CheckConstraints(Parameters);

  TContourFitter f(int32_t(Parameters.size()), nObs, Mixture, AlternateStep);
  f.Overlays = Overlays;
  f.FitPlot = std::make_unique<TFitPlot>(
      sim->GetUnits(TSimulation::sPlotUnits),
      Units::IsPopDist(sim->GetIntensityUnits(TSimulation::sIntensityUnits)));
  // Must come before the first calculation, which takes the number of positions as the number of
  // observations it expects.
  f.FitPlot->SetNDF(nObs);
  if (f.Residuals.Size() != nObs) f.Residuals.SetSizeAndClear(nObs, true);

  f.KeepReference = true;
  f.Weighted = weighted;
  f.CalculateAllObs(f.Residuals);
  const bool details = Mixture->GetFlag(TMixture::sFitDetails);
  // A weighted fit waits with its list until the standard deviations are known, so that they can
  // be printed with it.
  if (details && !weighted) ListObservations(log, f, false);
  // When details are wanted the display is left to the later call, which has the derivatives. A
  // residuals-only run never gets that far and so shows here in any case.
  if (Show && (ResidualsOnly || !details)) Show(Overlays, f.Residuals, nullptr);
  if (ResidualsOnly) return "";

  // Has to be cleared before the derivatives: left set, each recalculation would replace the
  // references and return full residuals instead of changes.
  f.KeepReference = false;
  f.CalculateDerivatives(Parameters);
  if (Show && details) Show(Overlays, f.Residuals, &f.Derivatives);

  if (weighted) {
    f.ObsStdDev.SetSizeAndClear(nObs, true);
    int32_t k = 0;
    for (TExperimentalPlot* p : spectra)
      ForUsedPoints(*p, [&](int32_t i) {
        // The uncertainty as displayed; its size only, since a negative
        // standard deviation would make the point another kind of line.
        const double y = p->Y[size_t(i)];
        // A point without an entry in WY counts as having no uncertainty, which gives a standard
        // deviation of 0.
        const double wy = i < int32_t(p->WY.size()) ? p->WY[size_t(i)] : 0.0;
        // Taken as the difference of two adjusted values, so scaling is included and a constant
        // shift drops out. With y = 5, wy = 0.2 and an adjustment that multiplies by -2, the
        // values -10.4 and -10 give 0.4.
        f.ObsStdDev.SetValue(++k, std::fabs(p->AdjustIntensity(y + wy) - p->AdjustIntensity(y)));
      });
    if (details) ListObservations(log, f, true);
  } else {
    f.ObsStdDev.SetSize(0);
  }

  if (Overlays) Overlays->ClearStdDev(true);
  return f.DoLeastSq(Parameters, Mixture->GetSetting(TMixture::sPrecision), true, false);
}

} // namespace Fitter
