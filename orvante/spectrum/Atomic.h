// The atomic calibration line lists (neon, optogalvanic neon, iron): tables
// kept as text in the source tree, turned into calculated line lists once at
// start-up for the calibration sources.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lutils/Units.h"

class TLineList;

struct TAtomicLine {
  double Position; // wavelength, nm
  int32_t Intensity;
  int32_t Carried; // kept with the row, not used
};

struct TAtomicLineList {
  std::string Name;
  std::unique_ptr<TLineList> LineList;
  bool IgnoreIntensity = false;
};

namespace Atomic {

inline constexpr const char* CalibrationPlotTime = "Calibration Plot";

// Filled by Init, emptied (with the line lists) by Done.
std::vector<TAtomicLineList>& AtomicLineLists();

// Rows of a table text: '#' starts a comment line; each other non-blank line
// is position, intensity and the carried integer. "Bad atomic line table
// <name> line <n>" on anything else.
std::vector<TAtomicLine> ParseTable(std::string_view name, std::string_view text);

// A new entry whose line list, in vacuum nanometres, holds every row (the
// positions given in `units`) with width 0 and no colour.
TAtomicLineList& MakeLineList(const std::string& name, std::span<const TAtomicLine> lines,
                              TResonanceUnits units);

void Init();
void Done();

} // namespace Atomic
