// The composition of the plot window's two plots; for now the horizontal
// axis title that every plot kind shares.
#pragma once

#include <string>

class TSimulation;

namespace Plotter {
// "<quantity>/<unit>" of the simulation's plot units, or
// "(<quantity>-<offset>)/<unit>" when the simulation draws with an offset.
std::string XLabel(const TSimulation& sim);
} // namespace Plotter
