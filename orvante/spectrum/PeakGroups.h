// The bookkeeping between a spectrum tool's found peaks and their fits: the
// twenty quantities shown for a peak, the cutting of the peak list into
// groups of overlapping peaks, the group of a peak, and the write-back of a
// refitted group, which may hold more or fewer peaks than it was given.
// Everything works over the workspace's record arrays (PeakFits, Peaks,
// NPeaks); the group number of a record is its IntTag, its status the
// ShortTag and its fit flag HasErrors.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvante/spectrum/PeakFinders.h"
#include "utils/ShellSort.h"

class TSpectrumWorkspace;

namespace PeakGroups {

// The quantity shown for a peak; the values are the item indices of the
// axis lists.
enum class TPeakAxis : int32_t {
  paPosition,
  paPositionErr,
  paArea,
  paAreaErr,
  paGaussian,
  paGaussianErr,
  paLorentzian,
  paLorentzianErr,
  paBaseLine,
  paBaseLineErr,
  paErr,
  paNumber,
  paGroup,
  paGroupSize,
  paStatus,
  paCofMPos,
  paCofMArea,
  paCofMWidth,
  paCofMBaseline,
  paPosCofMPos,
};
inline constexpr int32_t PeakAxisCount = 20;

// The item texts of the axis lists, in the order of TPeakAxis.
inline constexpr std::array<const char*, PeakAxisCount> PeakAxisNames = {
    "Position",      "Position Err", "Area",           "Area Err",      "Gaussian",
    "Gaussian Err",  "Lorentzian",   "Lorentzian Err", "Baseline",      "Baseline Err",
    "Overall Err",   "Number",       "Group ID",       "Group Size",    "Status",
    "CofM Position", "CofM Area",    "CofM Width",     "CofM Baseline", "Position-CofM"};

// An axis from a list index; out-of-range indices give paPosition.
TPeakAxis AxisFromIndex(int32_t index);
const char* AxisName(TPeakAxis axis);

// Statuses set by the grouping; a fitted peak holds the fitter's code.
inline constexpr int16_t StatusAccepted = 0, StatusAreaTooSmall = 1, StatusWidthTooSmall = 2;

// Peaks without a valid value are drawn at the low edge of the range on
// these axes (area, widths, baseline, centre-of-mass area and width) and at
// the high edge on all others.
bool BadPeakAxisAtMin(TPeakAxis axis);
// The error axes: a value of 0 or less there is no value.
bool IsErrorAxis(TPeakAxis axis);
// Without fits the fit axes show the centre-of-mass quantity instead.
TPeakAxis CofMAxis(TPeakAxis axis);

// The value and error of peak i on an axis. False for an error axis with a
// value <= 0, a value that is not finite, or with log a value <= 0; a
// non-finite error of a valid value becomes 0. With log the value becomes
// log10(Y) and the error log10(Y + Err) - log10(Y).
bool GetVal(const TSpectrumWorkspace& w, int32_t i, double& y, double& err, TPeakAxis axis,
            bool log);

// The group number G of peak i; first: the lowest index reached going down
// while the numbers equal G; last: one past the highest reached going up.
int32_t FindGroup(const TSpectrumWorkspace& w, int32_t i, int32_t& first, int32_t& last);

// The mouse readout of peak index: " #G.k/n (i+1)" when fits are loaded,
// else " #index"; empty for a negative index.
std::string PeakReadout(const TSpectrumWorkspace& w, int32_t index);

// The grouping step of "Peak Fit" from scanGroupEnd: the peak there and the
// run of overlapping peaks after it (|x(j) - x(j-1)| < w(j-1) + w(j)) take
// groupNumber; a peak whose area is below minArea (status 1) or width
// below minWidth (status 2) is never loaded: it ends a run and, at the
// start, forms a group of its own. Fit flags are cleared, statuses set,
// GroupLoaded set. True when first .. scanGroupEnd - 1 is a group to fit;
// false at the end or for a too-small peak.
bool MoveToNextGroup(TSpectrumWorkspace& w, double minWidth, double minArea, int32_t& scanGroupEnd,
                     int32_t& groupNumber, int32_t& first);

// The overlap group of peak i as the grouping would cut it, records
// untouched: [first, end). False when peak i is too small to be fitted
// (then first = i, end = i + 1).
bool OverlapGroup(const TSpectrumWorkspace& w, int32_t i, double minWidth, double minArea,
                  int32_t& first, int32_t& end);

// Sorts PeakFits[first .. first+n-1] by position, whole records.
class TPeakInfoSorter : public TShellSorter {
public:
  TPeakInfoSorter(PeakFinders::TPeakFitInfoArray& fits, int32_t first)
      : m_fits(fits), m_first(first) {}
  bool InOrder(int32_t i, int32_t j) override;

private:
  PeakFinders::TPeakFitInfoArray& m_fits;
  int32_t m_first;
};

// Fills record k (0-based within the group) from the fitter.
using TGetFit = std::function<void(int32_t k, PeakFinders::TPeakFitInfo& fit)>;

// Puts m fitted peaks in place of the group GroupFirst .. GroupEnd - 1: the
// later records move by the difference, the m records are filled, sorted by
// position and given windows: the outer ends from the fitter's loaded plot
// indices (fitterFirst, fitterLast), the inner boundaries the integer mean
// of neighbouring centre indices. PeakPositions and PeakIntensities stay.
// Nothing happens with GroupEnd <= 0. GroupEnd becomes GroupFirst + m, so
// that a second write replaces the same records.
void UnloadGroup(TSpectrumWorkspace& w, int32_t m, const TGetFit& getFit, int32_t fitterFirst,
                 int32_t fitterLast);

// One peak of the fitted-peak display.
struct TFitInfoPoint {
  int32_t Index = 0;
  double X = 0, Y = 0, Err = 0;
  int32_t Mark = 1; // 1 good, 2 bad or without a value
};

struct TFitInfoPlot {
  TPeakAxis Axis = TPeakAxis::paPosition; // after the centre-of-mass replacement
  double Min = 0, Max = 0;                // the value range, before margins
  std::vector<TFitInfoPoint> Points;
  bool Any = false; // some peak in view has a value
};

// The baseline tool's upper graph: the peaks whose position lies in
// xMin .. xMax, their values on the axis (centre-of-mass ones without
// loaded fits), the range of the valid ones (down to 0 on the area axes),
// the points to draw; a peak without a value sits on the edge given by
// BadPeakAxisAtMin, and a bad one is left out with hideBad.
TFitInfoPlot FitInfoPoints(const TSpectrumWorkspace& w, TPeakAxis axis, bool log, bool hideBad,
                           double xMin, double xMax);

// "Mark ... Inside/Outside" of the upper graph over the rectangle
// left .. right, bottom .. top (position, value); only with loaded fits.
// fitMin/fitMax place the peaks without a value as drawn. Returns the
// number of flags set.
int32_t MarkAreaOK(TSpectrumWorkspace& w, TPeakAxis axis, bool log, bool hideBad, double xMin,
                   double xMax, double fitMin, double fitMax, double left, double top, double right,
                   double bottom, bool ok, bool outside);

// Two quantities against each other (the peak fits window): the rules of
// validity and of the edges for a peak with only one valid value.
struct TPeakPlane {
  TPeakAxis XAxis = TPeakAxis::paPosition, YAxis = TPeakAxis::paPositionErr;
  bool LogX = false, LogY = false, HideBad = false;
  // The world window of the last plot: the edges for missing values.
  double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
};

// Peak i in the plane: false when it has neither value, or is hidden by
// HideBad (both values valid and a set fit flag needed). A missing value
// is put on its edge.
bool PlanePoint(const TSpectrumWorkspace& w, const TPeakPlane& plane, int32_t i, double& x,
                double& y);

// Region marking in the plane over left .. right, bottom .. top: the fit
// flag := ok where inside differs from outside. Returns the flags set.
int32_t MarkRegionOK(TSpectrumWorkspace& w, const TPeakPlane& plane, double left, double top,
                     double right, double bottom, bool ok, bool outside);

} // namespace PeakGroups
