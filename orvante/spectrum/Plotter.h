// The composition of the plot window's two plots; for now the horizontal
// axis title that every plot kind shares.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class TSimulation;
class TLineList;

namespace Plotter {
// "<quantity>/<unit>" of the simulation's plot units, or
// "(<quantity>-<offset>)/<unit>" when the simulation draws with an offset.
std::string XLabel(const TSimulation& sim);
// A short label of a group of lines of the list (negative indexes are
// skipped): each line's branch, preceded by its states (and molecule)
// whenever they differ from the line before, and only where the model has
// more than one to tell apart. Every item is followed by a blank.
std::string MinimizeStateAndBranchLabel(std::span<const int32_t> indices, const TLineList& list);
} // namespace Plotter
