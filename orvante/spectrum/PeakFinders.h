// Numeric routines on sampled spectra held as plain arrays: the point nearest
// to a value, the centre of mass of a peak, a floating baseline that leaves
// peaks out, a noise estimate and an odd convolution, with the records peak
// results travel in. No state: every routine is reentrant. A range is a first
// and a last point index; a negative last means the last element.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utils/MathSup.h"

namespace PeakFinders {

struct TPeakInfo {
  int32_t Peak = 0;   // point nearest to the centre
  int32_t NAbove = 0; // points that weighed in the centroid
  int32_t First = 0;
  int32_t Last = 0;
  double Centre = 0;
  double Width = 0; // full width at half maximum
  double Area = 0;  // corrected for the part below the threshold
  double Background = 0;
};
using TPeakInfoArray = std::vector<TPeakInfo>;

struct TPeakFitInfo {
  TPeakInfo Info;
  double CentreError = 0;
  double WidthError = 0;
  double AreaError = 0;
  double BackgroundError = 0;
  double FitError = 0;
  int32_t IntTag = 0;   // kept for the peak-fitting windows, never read here
  int16_t ShortTag = 0; // likewise
  bool HasErrors = false;
  void ClearErrors();
};
using TPeakFitInfoArray = std::vector<TPeakFitInfo>;

// Called after each smoothing pass with the baseline so far.
using TBaselineProgress =
    std::function<void(const TDoubleArray& Baseline, double NoiseEst, const std::string& Status)>;

// The timing section of the baseline's smoothing step.
extern const char* const SmoothTime;

double Sum(const TDoubleArray& values, int32_t first, int32_t last);

// Index of the element of values[first..last] nearest to x (ties to the lower
// index, NaN and infinities skipped unless nothing else is there); -1 for an
// empty array. Sorted arrays (either direction) are bisected first.
int32_t ClosestPoint(double x, const TDoubleArray& values, bool sorted, int32_t first = 0,
                     int32_t last = -1);

// Centre, width, area and background of the peak between first and last,
// from the heights above fraction of the way from the lowest to the highest
// point. x and baseline may be empty (point indexes as abscissae, no
// baseline). False for a flat or empty range, and when the peak is not
// positive without a local baseline.
bool FindCentreOfMass(TPeakInfo& info, const TDoubleArray& y, const TDoubleArray& x,
                      const TDoubleArray& baseline, double fraction, int32_t first, int32_t last,
                      bool localBaseline);

// A baseline by iterated windowed averages over the points judged baseline
// (within the noise of the previous pass, no spike), smoothed each pass.
// Each pass costs time in proportion to the points, whatever the window.
void MakeFloatingBaseline(const TBaselineProgress& progress, double& noise, const TDoubleArray& y,
                          int32_t window, double noiseMultiplier, int32_t noiseSeparation,
                          bool dense, bool inverted, bool verbose, int32_t first, int32_t last,
                          TDoubleArray& baseline);

// The mean absolute difference of points separation apart, re-estimated over
// the points near the average for up to maximumPasses passes.
double EstimateNoise(bool verbose, const TDoubleArray& y, double& average, bool dense,
                     int32_t separation, int32_t maximumPasses, double tolerance,
                     double noiseMultiplier, int32_t first, int32_t last);

// The quadratic Savitzky-Golay smoothing over half points on each side, with
// the pads of Convolute, in time proportional to the points whatever half;
// half 0 copies.
void SmoothQuadratic(const TDoubleArray& data, int32_t half, double leftPad, double rightPad,
                     int32_t first, int32_t last, TDoubleArray& result);

// result[i] := sum over k of coefficients[half + k] * v(i + k) on first..last,
// v padded with leftPad before first and rightPad after last. The result is
// sized to data; elements outside the range keep what they held.
void Convolute(const TDoubleArray& data, const TDoubleArray& coefficients, double leftPad,
               double rightPad, int32_t first, int32_t last, TDoubleArray& result);

} // namespace PeakFinders
