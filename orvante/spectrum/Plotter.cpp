#include "orvante/spectrum/Plotter.h"

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "utils/RunTime.h"

namespace Plotter {

std::string XLabel(const TSimulation& sim) {
  const TResonanceUnits u = sim.GetUnits(TSimulation::sPlotUnits);
  const double offset = sim.GetParameter(TSimulation::pFoffset);
  if (offset == 0) return Units::TypeOfUnit(u) + "/" + Units::NameOfUnit(u);
  return Format("(%s-%g)/%s", Units::TypeOfUnit(u), offset, Units::NameOfUnit(u));
}

} // namespace Plotter
