/*
 * Draws the observed lines as short strokes above the lower plot, each running from the observed
 * position to the calculated one, and adds symbols for flagged lines of the line window. Init
 * hands Draw to the plot composition through a function pointer, so it must run before a plot can
 * show these marks. Calculated values are stored on the shared observations and reused by later
 * drawings.
 */
#include "orvante/app/PlotObserved.h"

#include <algorithm>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Observation.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/Obs.h"
#include "utils/Worker.h"
#include "wutils/GraphM.h"

namespace PlotObserved {

bool Draw(TGraphM& graph, TMixture* mixture, double x1, double x2, TLines* lines) {
  if (!mixture) return false;
  TSimulation* first = mixture->GetSimulation(0);
  const TResonanceUnits plotUnits = first->GetUnits(TSimulation::sPlotUnits);
  const TResonanceUnits energyUnits = TResonanceUnits(int32_t(mixture->GetEUnits()));
  const double offset = first->GetParameter(TSimulation::pFoffset);
  // A population plot shows lower-level observations, any other plot shows lines.
  const TObsType kind = Units::IsPopDist(first->GetIntensityUnits(TSimulation::sIntensityUnits))
                            ? TObsType::obELower
                            : TObsType::obLine;
  const double lo = std::min(x1, x2), hi = std::max(x1, x2);
  auto inside = [&](double x) { return x >= lo && x <= hi; };
  bool drawn = false;
  int32_t failures = 0;
  if (Obs::Observations) {
    for (TObservation& obs : *Obs::Observations) {
      if (obs.ObsType == TObsType::obParameter || obs.ObsType == TObsType::obExpression) continue;
      if (obs.ObsType != kind) continue;
      // Stands in when no calculation succeeds.
      double calculated = obs.Value;
      if (obs.Flags.Contains(TObsFlag::ofCalculatedSet)) {
        calculated = obs.Calculated;
      } else if (failures < Plotter::MaxObsFailures) {
        bool ok = false;
        double value = 0;
        try {
          std::string label;
          ok = Fitter::CalculateObs &&
               Fitter::CalculateObs(obs, value, label, false, obs.ObsType, false);
        } catch (const std::exception&) {
          ok = false;
        }
        if (ok) {
          obs.Calculated = calculated = value;
          obs.Flags.Include(TObsFlag::ofCalculatedSet);
        } else if (++failures == Plotter::MaxObsFailures) {
          Worker::Log().WriteLn(Plotter::SuppressedCalculationsText);
        }
      }
      const double observed = double(Units::Convert(obs.Value, energyUnits, plotUnits));
      const double at = double(Units::Convert(calculated, energyUnits, plotUnits)) - offset;
      // One end in the window is enough, so a stroke crossing the edge is kept.
      if (!inside(observed) && !inside(at)) continue;
      const TLineStyle& pen = graph.GetLineStyle();
      graph.StyleP(Fitter::FindObservationColour(obs, true), pen.Width(), pen.Pattern());
      graph.Point(observed, 1.05);
      graph.Join(at, 1.02);
      drawn = true;
    }
  }
  if (lines && lines->AutoFitFlagsPresent()) {
    for (int32_t i = 0; i < lines->Count(); ++i) {
      const TLineW& w = (*lines)[i];
      const TLineType type = w.LineType();
      if (type != TLineType::ltAutoFit && type != TLineType::ltCheck) continue;
      if (!inside(w.Line.Position)) continue;
      // Height 1.035 lies midway between the stroke ends at 1.05 and 1.02.
      graph.Symbol(w.Line.Position, 1.035, type == TLineType::ltAutoFit ? 4 : 5, -1, 0, false);
      drawn = true;
    }
  }
  return drawn;
}

void Init() {
  Plotter::DrawObservedLines = Draw;
}

} // namespace PlotObserved
