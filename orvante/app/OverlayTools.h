// What the overlays window decides without a display: the plot pane's title
// of a spectrum, the order and the all-or-nothing commit of Join All, the
// text of the marked peaks that goes to the clipboard, the compress dialog's
// remembered choice, the Save As refusal of project files and the text of a
// measured plate angle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TMNode;
class TExperimentalPlot;
class TOverlays;
enum class TResonanceUnits : uint8_t;

namespace OverlayTools {

// The plot pane's first title line for an experimental spectrum: a line
// list or two-dimensional plot counts lines (a line list of more than two
// positions adds the mean separation of successive positions), a trace
// counts points and gives its resolution and its weight channels.
std::string OverlayTitle(const TExperimentalPlot& plot);

// The horizontal extent of a spectrum as Join All orders it.
struct TRange {
  double Lo = 0, Hi = 0;
};
// Indexes into `ranges` of the spectra Join All joins, by ascending lowest
// frequency; one that starts no earlier and ends earlier than a spectrum
// already taken is left out.
std::vector<int32_t> JoinAllOrder(const std::vector<TRange>& ranges);
// The same over the experimental spectra of the collection's display order;
// "Overlays must have same units" when two of them differ, "Not enough
// suitable spectra" when fewer than two are left.
std::vector<TExperimentalPlot*> JoinAllCandidates(const TOverlays& overlays);

// Whether a join keeps the left side as this spectrum's: the units that
// grow with frequency.
bool LeftIsThis(TResonanceUnits units);
// Where Join To joins p with q: half way between p's highest and q's lowest.
double JoinToPosition(const TExperimentalPlot& p, const TExperimentalPlot& q);

// Joins list[1..] onto list[0] at the middle of each overlap. The others are
// freed only once every join succeeded; an error or an abort (checked between
// joins) puts list[0] back as it was and leaves the others in place, then
// passes on. afterJoin (may be empty) is called after each join with its
// number from 1.
void JoinAll(const std::vector<TExperimentalPlot*>& list, bool scaled,
             const std::function<void(int32_t)>& afterJoin = {});

// The marked peak positions as text, one FloatToStr a line (LF): every plot
// of a collection in collection order, or the one plot. Empty for other nodes.
std::string CopyPeaksText(TMNode* node);
// The peaks Clear Peaks would delete: of the plot, or of every plot of a
// collection (nodes being destroyed count none); plots counts those with any.
int32_t PeaksToClear(TMNode* node, int32_t& plots);
// The question Clear Peaks asks before it deletes them.
std::string ClearPeaksQuestion(TMNode* node);

// The compress dialog's remembered choice for the program's run: Points > 0
// averages that many points; otherwise re-binning to Interval, -Points being
// the point count offered next time.
struct TCompressChoice {
  int32_t Points = 2;
  double Interval = 1.0;
  int32_t DialogPoints() const;
  bool DialogEquallySpaced() const { return Points > 0; }
  // What an OK of the dialog leaves.
  void Accept(bool equallySpaced, int32_t points, double interval);
  // Compresses or re-bins the spectrum by the choice.
  void Apply(TExperimentalPlot& plot) const;
};

// Save As takes no project file: ".ovt" in any case.
bool SaveAsRefused(const std::string& fileName);
inline constexpr const char* SaveAsRefusedText =
    ".ovt files are used to save simulation parameters; please use the Save menu item on the "
    "main window for these";

// The tilt of measured lines in degrees 0 .. 180 and the box text "%g degrees".
double PlateAngleDegrees(double radians);
std::string PlateAngleText(double degrees);

} // namespace OverlayTools
