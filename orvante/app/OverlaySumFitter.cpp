// The overlay-sum fitter and its iteration.
#include "orvante/app/OverlaySumFitter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lutils/Units.h"
#include "orvante/engine/Constrain.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"

namespace {

// The order of this list defines the row order of the fit. The calculated values, the exact
// derivatives and the subtraction of the observed points each walk it afresh, so the targets and
// their point ranges must not change between those steps.
std::vector<TExperimentalPlot*> Targets(TOverlays* Overlays) {
  std::vector<TExperimentalPlot*> targets;
  if (!Overlays) return targets;
  for (int32_t i = 0; i < Overlays->NLower(); ++i) {
    auto* p = dynamic_cast<TExperimentalPlot*>(Overlays->GetLowerPlot(i));
    if (p && p->ComponentType() == TComponentType::ctTarget) targets.push_back(p);
  }
  return targets;
}

} // namespace

// Each target point is calculated as baseline + sum(c_k * I_k) / scale, with rows numbered from 1
// through all targets in turn. The unscaled I_k are kept in m_terms, one block of NObs values per
// component, for ExactColumns to reuse. With NObs 100, component index 1 at row 3 is element 102.
bool TOverlaySumFitter::CalculateAllObs(TColumnVector& Calc) {
  int32_t row = 1;
  std::vector<double> multipliers(Components.size());
  m_terms.resize(Components.size() * size_t(std::max(NObs, 0)));
  m_rows.clear();
  for (TExperimentalPlot* t : Targets(Overlays)) {
    // Records the first row and the row count of a target: targets of 50 and 30 points give {1,
    // 50} and {51, 30}. An empty range counts 0.
    m_rows.push_back({row, std::max(t->EndPoint() - t->StartPoint() + 1, 0)});
    for (size_t k = 0; k < Components.size(); ++k) {
      // Parameter names count from 1, so "c1" belongs to Components[0]. A target without the
      // parameter takes nothing from that component.
      const int32_t index = t->IndexOfParameter("c" + IntToStr(int32_t(k) + 1));
      multipliers[k] = index < 0 ? 0.0 : t->GetParameter(index);
    }
    const double baseline = t->GetParameter(TExperimentalPlot::pBaseline);
    const double scale = t->GetParameter(TExperimentalPlot::pScale);
    const TResonanceUnits units = t->GetUnits(TPlot::sUnits);
    const TIntensityUnits intensityUnits = t->GetIntensityUnits(TPlot::sIntensityUnits);
    for (int32_t j = t->StartPoint(); j <= t->EndPoint(); ++j) {
      // The target's own frequency adjustment comes first, then the conversion to each component's
      // units, so that both are read at the same physical position.
      const double x = t->AdjustFrequency(t->X[size_t(j)]);
      double sum = 0;
      for (size_t k = 0; k < Components.size(); ++k) {
        const TExperimentalPlot& c = *Components[k];
        const TResonanceUnits cu = c.GetUnits(TPlot::sUnits);
        const double xc = double(Units::Convert(x, units, cu));
        int32_t at = 0;
        const double i = Units::ConvertIntensity(c.IntensityAt(xc, at), xc, cu, units,
                                                 c.GetIntensityUnits(TPlot::sIntensityUnits),
                                                 intensityUnits, false);
        sum += multipliers[k] * i;
        // Keeps the write inside the component's block of m_terms.
        if (row <= NObs) m_terms[k * size_t(NObs) + size_t(row - 1)] = i;
      }
      Calc.SetValue(row++, baseline + sum / scale);
    }
  }
  return true;
}

// Fills the columns of the multipliers analytically, since the model is linear in them: the
// derivative by c_k is I_k / scale. It relies on m_terms and m_rows from an earlier
// CalculateAllObs. Columns it does not fill are left unmarked in Done.
void TOverlaySumFitter::ExactColumns(TParameters& Parameters, const TColumnVector&,
                                     std::vector<char>& Done) {
  const std::vector<TExperimentalPlot*> targets = Targets(Overlays);
  // The row ranges are matched to targets by position, so a different number of targets means they
  // cannot be used.
  if (m_rows.size() != targets.size()) return;
  for (size_t j = 0; j < Parameters.size() && j < Done.size(); ++j) {
    const TParameter& par = Parameters[j];
    for (size_t t = 0; t < targets.size(); ++t) {
      TExperimentalPlot* target = targets[t];
      if (par.Node != target || par.Index < target->FirstDynamicParameter()) continue;
      const std::string name = target->GetParameterNames(par.Index);
      if (name.size() < 2 || name[0] != 'c') continue;
      // "c2" gives index 1. A name such as "cx" falls back to 0 and gives -1, which the next test
      // rejects.
      const int32_t k = StrToIntDef(name.substr(1), 0) - 1;
      if (k < 0 || size_t(k) >= Components.size()) continue;
      const double scale = target->GetParameter(TExperimentalPlot::pScale);
      const auto [first, count] = m_rows[t];
      const int32_t col = int32_t(j) + 1;
      for (int32_t r = 1; r <= NObs; ++r) {
        // A multiplier belongs to one target, so the rows of the other targets get zero. With an
        // intensity of 6 and a scale of 2, d is 3 and -3 is stored.
        const bool mine = r >= first && r < first + count;
        const double d = mine ? m_terms[size_t(k) * size_t(NObs) + size_t(r - 1)] / scale : 0.0;
        // Minus the derivative, as the forward differences hold it.
        Derivatives.SetValue(r, col, -d);
        // An analytic value carries only rounding error, so the noise is set to a few units of
        // machine precision relative to d.
        DerivativeNoise.SetValue(r, col, 4 * std::numeric_limits<double>::epsilon() * std::fabs(d));
      }
      Done[j] = 1;
    }
  }
}

namespace OverlaySumFitter {

// Sorts the lower plots into components and targets, calculates the sum, and then either only
// shows it or runs one least-squares step. Hidden state plays no part in the choice; the component
// type decides.
std::string FitOverlaySum(TMixture* Mixture, TOverlays* Overlays, const TOnShowContour& Show,
                          TParameters& Parameters, bool ShowOnly, double AlternateStep) {
  TExperimentalPlotArray components;
  int32_t nObs = 0;
  if (Overlays)
    for (int32_t i = 0; i < Overlays->NLower(); ++i) {
      auto* p = dynamic_cast<TExperimentalPlot*>(Overlays->GetLowerPlot(i));
      if (!p) continue;
      // Tested before the component type, so even a plot that takes no part in the sum stops the
      // fit.
      if (p->Count() > 0)
        throw EReportException("Intensity Correction not implemented for overlay sum fitting");
      switch (p->ComponentType()) {
      case TComponentType::ctComponent:
      case TComponentType::ctFloating:
        components.push_back(p);
        break;
      case TComponentType::ctTarget:
        nObs += std::max(p->EndPoint() - p->StartPoint() + 1, 0);
        break;
      case TComponentType::ctNone:
        break;
      }
    }

  // Constraints are applied before anything is calculated, so the sum uses the constrained
  // parameter values.
  Constrain::ApplyConstraints();
  Constrain::CheckConstraints(Parameters);

  TOverlaySumFitter f(int32_t(Parameters.size()), nObs, Mixture, AlternateStep);
  f.Overlays = Overlays;
  f.Components = std::move(components);
  // The sum is linear in 1/Scale, so the step is taken in the reciprocal.
  for (TParameter& par : Parameters)
    if (dynamic_cast<TExperimentalPlot*>(par.Node) && par.Index > 0 &&
        par.Node->GetParameterNames(par.Index) == "Scale")
      par.Flag = true;

  // Residuals holds plain calculated values from here until the observed ones are subtracted
  // below; Show and the derivative step both run while it does.
  f.CalculateAllObs(f.Residuals);
  if (Show) Show(Overlays, f.Residuals, nullptr);
  if (ShowOnly) return "";
  f.CalculateDerivatives(Parameters);
  f.Weighted = false;
  f.ObsStdDev.SetSize(0);
  int32_t row = 1;
  // Turns the values into calculated minus observed, for example 5 - 7 = -2, which goes with the
  // negated derivatives. It must visit the points in the same order as CalculateAllObs, or rows
  // would be paired with the wrong observations.
  for (TExperimentalPlot* t : Targets(Overlays))
    for (int32_t j = t->StartPoint(); j <= t->EndPoint(); ++j, ++row)
      f.Residuals.SetValue(row, f.Residuals.GetValue(row) - t->Y[size_t(j)]);
  return f.DoLeastSq(Parameters, Mixture->GetSetting(TMixture::sPrecision), true, false);
}

} // namespace OverlaySumFitter
