/*
 * Measures the centre, area and width of one peak in a stretch of data, convolves and smooths
 * data, and estimates noise and a slowly varying baseline. Ranges are inclusive index pairs, and a
 * negative last stands for the end of the array, which LastOf resolves before the range is used.
 * The peak measurement uses ClosestPoint to turn its centre into an index. The floating baseline
 * alternates between picking baseline points and averaging them, and ends each of its three passes
 * with SmoothQuadratic. EstimateNoise works alone and assumes one constant level for the whole
 * range.
 */
#include "orvante/spectrum/PeakFinders.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "orvante/engine/Progress.h"
#include "utils/Lapack.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/SPEcopy.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace PeakFinders {

const char* const SmoothTime = "Baseline Smoothing";

namespace {

Profile::TSectionName SmoothSection(SmoothTime);

// An empty array gives -1, so loops from 0 to last do not run and callers can test for it.
int32_t LastOf(const TDoubleArray& a, int32_t last) {
  return last < 0 ? int32_t(a.size()) - 1 : last;
}

bool Finite(double v) {
  return std::isfinite(v);
}

// 2 sqrt(ln 2): the FWHM of exp(-(k x)^2) is this over k.
constexpr double kFwhmFactor = 1.6651092223153956;

} // namespace

void TPeakFitInfo::ClearErrors() {
  CentreError = WidthError = AreaError = BackgroundError = FitError = 0;
  HasErrors = false;
}

// Both ends are included; an empty range sums to 0.
double Sum(const TDoubleArray& values, int32_t first, int32_t last) {
  last = LastOf(values, last);
  double s = 0;
  for (int32_t i = first; i <= last; ++i)
    s += values[size_t(i)];
  return s;
}

// On sorted values a bisection narrows the range to two neighbours, and the linear scan below then
// chooses between them. With 1, 2, 4, 8 and x = 5 the bisection ends at indices 2 and 3, and the
// scan returns 2. Unsorted values are scanned from first to last. An empty array returns -1.
int32_t ClosestPoint(double x, const TDoubleArray& values, bool sorted, int32_t first,
                     int32_t last) {
  last = LastOf(values, last);
  if (last < 0) return -1;
  int32_t lo = first, hi = last;
  if (sorted) {
    // The two end values tell the direction, so a descending axis needs no flag from the caller.
    const bool descending = values[size_t(last)] < values[size_t(first)];
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      const double v = values[size_t(mid)];
      if (v == x) return mid;
      if ((v > x) == descending)
        lo = mid;
      else
        hi = mid;
    }
  }
  int32_t best = lo;
  // The scan must start from a finite value: a NaN distance would compare false with every later
  // one and never be replaced.
  while (best < hi && !Finite(values[size_t(best)]))
    ++best;
  double bestDist = std::fabs(values[size_t(best)] - x);
  for (int32_t i = best + 1; i <= hi; ++i) {
    const double v = values[size_t(i)];
    if (!Finite(v)) continue;
    const double d = std::fabs(v - x);
    // The strict comparison keeps the lower index when two points are equally near.
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

// Works on the heights above a threshold level: their weighted mean gives the centre, their sum
// the area, and the run around the centre a first width, which is then refined against a Gaussian.
// Without x the point index serves as the axis. Returns false for fewer than two points, for flat
// data, or, without a local baseline, when no height is positive.
bool FindCentreOfMass(TPeakInfo& info, const TDoubleArray& y, const TDoubleArray& x,
                      const TDoubleArray& baseline, double fraction, int32_t first, int32_t last,
                      bool localBaseline) {
  info = TPeakInfo{};
  info.Peak = first;
  last = LastOf(y, last);
  info.First = first;
  info.Last = last;
  if (last <= first) return false;
  const bool hasX = !x.empty();
  const bool hasBase = !baseline.empty();
  auto h = [&](int32_t i) { return hasBase ? y[size_t(i)] - baseline[size_t(i)] : y[size_t(i)]; };
  auto xa = [&](int32_t i) { return hasX ? x[size_t(i)] : double(i); };

  double hmin = 0, hmax = 0;
  if (hasBase) {
    hmin = hmax = h(first);
    for (int32_t i = first + 1; i <= last; ++i) {
      hmin = std::min(hmin, h(i));
      hmax = std::max(hmax, h(i));
    }
  } else {
    MathSup::Limits(y, hmin, hmax, first, last);
  }
  if (localBaseline) info.Background = hmin;
  // Flat data has no peak to weigh, so the centre becomes the mean position and the width the
  // whole extent.
  if (hmin == hmax) {
    if (hasX) {
      double s = 0;
      for (int32_t i = first; i <= last; ++i)
        s += x[size_t(i)];
      info.Centre = s / double(last - first + 1);
    } else {
      info.Centre = (first + last) * 0.5;
    }
    info.Width = std::fabs(xa(last) - xa(first));
    return false;
  }

  // With heights from 2 to 10 and a fraction of 0.5 the level is 6.
  double level = hmin + fraction * (hmax - hmin);
  bool result = true;
  if (!localBaseline) {
    result = hmax > 0;
    if (level < 0) level = 0;
    // Here the peak stands on zero, not on the minimum, so the fraction is restated as a share of
    // the full height, as the area correction needs it. Level 6 under a maximum of 10 makes it
    // 0.6.
    fraction = level / hmax;
  }

  double weights = 0, moment = 0;
  for (int32_t i = first; i <= last; ++i) {
    // Weighting by the height above the level, not the full height, lets a point fade in from zero
    // as it crosses the level. Heights 0, 8, 6, 0 at level 4 weigh 4 and 2 at indices 1 and 2, so
    // the centre is 8 / 6 = 1.33.
    const double w = h(i) - level;
    if (w > 0) {
      weights += w;
      moment += xa(i) * w;
      ++info.NAbove;
    }
  }
  if (!(weights > 0)) return result;
  info.Centre = moment / weights;

  if (hasX) {
    info.Peak = ClosestPoint(info.Centre, x, false, first, last);
  } else {
    const double r = std::nearbyint(info.Centre);
    info.Peak = std::clamp(int32_t(r), first, last);
  }
  const int32_t p = info.Peak;

  auto spacing = [&](int32_t i) {
    if (!hasX) return 1.0;
    if (i == first) return std::fabs(x[1] - x[0]);
    // An inner point stands for half the distance to both neighbours, so unevenly spaced data
    // still integrate correctly; the last point has only the gap before it.
    double d = std::fabs(x[size_t(i)] - x[size_t(i) - 1]);
    if (i < last) d = 0.5 * (d + std::fabs(x[size_t(i) + 1] - x[size_t(i)]));
    return d;
  };

  // The centre can fall in a dip between two humps, where the height is under the level; it then
  // adds nothing instead of a negative area. The two loops below walk outwards and stop at the
  // first point not above the level, so separate humps stay out.
  double area = double(float(std::max(0.0, (h(p) - level) * spacing(p))));
  info.Last = p;
  for (int32_t i = p + 1; i <= last && h(i) - level > 0; ++i) {
    area += (h(i) - level) * spacing(i);
    info.Last = i;
  }
  info.First = p;
  for (int32_t i = p - 1; i >= first && h(i) - level > 0; --i) {
    area += (h(i) - level) * spacing(i);
    info.First = i;
  }
  // The centre and both neighbours lie at or below the level, as with heights 9, 0, 0, 0, 9. Every
  // point above the level is then taken, and First and Last span them all, here 0 to 4.
  if (area == 0) {
    info.First = info.Last = p;
    for (int32_t i = first; i <= last; ++i) {
      if (i == p || !(h(i) - level > 0)) continue;
      area += (h(i) - level) * spacing(i);
      info.First = std::min(info.First, i);
      info.Last = std::max(info.Last, i);
    }
  }

  // The part of a Gaussian above the fraction of its height; a threshold at
  // or below zero takes in the whole peak.
  double correction = 1;
  if (fraction > 0) {
    const double s = std::sqrt(-std::log(fraction));
    correction = SPEcopy::SpeErf(s) - (2 / std::sqrt(std::numbers::pi)) * s * fraction;
  }
  // The sum covered only the part above the level. At a fraction of 0.5 that is about 0.291 of a
  // Gaussian's area, so a sum of 6 becomes about 20.6.
  info.Area = area / correction;

  // A run of one point has no extent; the spacing keeps the width from being zero, since it is
  // divided by below.
  if (info.Last == info.First)
    info.Width = spacing(p);
  else
    info.Width = std::fabs(xa(info.Last) - xa(info.First));

  // Compares the data at up to three points around the peak with a Gaussian of the present area
  // and width. At a fixed area a taller peak must be narrower, so a mean ratio of 2 halves the
  // width. A ratio outside about 1/3 to 3, or NaN, ends the refinement with the width unchanged.
  for (int32_t round = 0; round < 2; ++round) {
    const double k = kFwhmFactor / info.Width;
    const double height = k * info.Area / std::sqrt(std::numbers::pi);
    double r = 0;
    int32_t n = 0;
    for (int32_t i = std::max(info.First, p - 1); i <= std::min(info.Last, p + 1); ++i) {
      const double u = (xa(i) - info.Centre) * k;
      r += h(i) / (height * std::exp(-u * u));
      ++n;
    }
    if (n == 0) break;
    r /= n;
    if (!(std::fabs(r) <= 3.0 && std::fabs(r) >= 0.33333)) break;
    info.Width /= r;
  }

  // The background is the mean of the points outside the peak, less a margin of half the peak's
  // extent on each side that has room for it. A peak at 40 to 49 in 0 to 99 has a margin of 5,
  // which leaves 0 to 34 and 55 to 99. If no point is left, the earlier value stands.
  if (!hasBase) {
    int32_t a = info.First, b = info.Last;
    int32_t half = std::max((b - a + 1) / 2, 2);
    if (first + 2 * half < a) a -= half;
    if (last - 2 * half > b) b += half;
    const int32_t n = (a - first) + (last - b);
    if (n > 0) {
      double s = 0;
      for (int32_t i = first; i < a; ++i)
        s += y[size_t(i)];
      for (int32_t i = b + 1; i <= last; ++i)
        s += y[size_t(i)];
      info.Background = s / n;
    }
  }
  return result;
}

// The middle coefficient falls on point i and the order is not reversed, which matters for an
// asymmetric set. Points beyond the range count as leftPad or rightPad. The result must not be the
// data array, because later sums still read points already passed.
void Convolute(const TDoubleArray& data, const TDoubleArray& coefficients, double leftPad,
               double rightPad, int32_t first, int32_t last, TDoubleArray& result) {
  last = LastOf(data, last);
  const int32_t n = int32_t(coefficients.size());
  // An even count has no middle point. This also catches an empty set before the division by n
  // below.
  if (n % 2 == 0) throw Exception("Convolute: number of points must be odd");
  const int32_t half = n / 2;
  // Progress is reported about every ten million products: 101 coefficients give a step of 99009
  // points. Short runs report nothing.
  const int32_t step = std::max(10000000 / n, 1);
  const bool report = (last - first) / step > 3;
  if (report) Progress::PushProgress("Convoluting", last - first);
  result.resize(data.size());
  const LapackInt one = 1;
  auto v = [&](int32_t j) { return j < first ? leftPad : j > last ? rightPad : data[size_t(j)]; };
  try {
    for (int32_t i = first; i <= last; ++i) {
      if (report && (i - first) % step == 0 && i > first) Progress::SetProgress(i - first, 0, true);
      double s;
      if (i - half >= first && i + half <= last) {
        s = ddot_(&n, coefficients.data(), &one, data.data() + (i - half), &one);
      } else {
        // Near an end: the padded terms one by one around the part inside.
        const int32_t lo = std::max(i - half, first), hi = std::min(i + half, last);
        s = 0;
        for (int32_t j = i - half; j < lo; ++j)
          s += coefficients[size_t(half + j - i)] * v(j);
        if (hi >= lo) {
          const LapackInt m = hi - lo + 1;
          s += ddot_(&m, coefficients.data() + (half + lo - i), &one, data.data() + lo, &one);
        }
        for (int32_t j = hi + 1; j <= i + half; ++j)
          s += coefficients[size_t(half + j - i)] * v(j);
      }
      result[size_t(i)] = s;
    }
  } catch (...) {
    if (report) Progress::PopProgress();
    throw;
  }
  if (report) Progress::PopProgress();
}

// Fits a quadratic by least squares to the 2 half + 1 points around each point and takes its
// middle value. The result must be a separate array, since the moving sums still read data behind
// i.
void SmoothQuadratic(const TDoubleArray& data, int32_t half, double leftPad, double rightPad,
                     int32_t first, int32_t last, TDoubleArray& result) {
  last = LastOf(data, last);
  result.resize(data.size());
  if (last < first) return;
  if (half <= 0) {
    // One point cannot hold a quadratic: the data stay as they are.
    std::copy(data.begin() + first, data.begin() + last + 1, result.begin() + first);
    return;
  }
  // The symmetric quadratic weights are a + b k^2, so the smoothed value is
  // a S0 + b S2 with S0 the window's sum and S2 its sum weighted by k^2.
  const double m = half;
  // For half = 2, den is 105, a is 17/35 and b is -5/35, so the weights are -3, 12, 17, 12, -3
  // over 35, which add up to 1.
  const double den = (4 * m * m - 1) * (2 * m + 3);
  const double a = 3 * (3 * m * m + 3 * m - 1) / den, b = -15 / den;
  auto v = [&](int32_t j) { return j < first ? leftPad : j > last ? rightPad : data[size_t(j)]; };
  // The window's sums of u, t u and t^2 u, t counted from the start of a
  // block of 2 half + 1 points, are moved along by adding and removing one
  // point each; S2 at offset d into the block is then Q2 - 2 d Q1 + d^2 Q0.
  // Starting afresh for every block keeps the terms within a few times
  // the result, and the fresh sums cost no more than the moves.
  const int32_t block = 2 * half + 1;
  double q0 = 0, q1 = 0, q2 = 0;
  int32_t origin = first;
  for (int32_t i = first; i <= last; ++i) {
    if ((i - first) % block == 0) {
      origin = i;
      q0 = q1 = q2 = 0;
      for (int32_t k = -half; k <= half; ++k) {
        const double u = v(i + k);
        q0 += u;
        q1 += k * u;
        q2 += double(k) * k * u;
      }
    } else {
      // Both offsets count from the block's origin, not from i. With half = 2, origin 10 and i =
      // 11, point 8 leaves at -2 and point 13 enters at 3.
      const double tOut = i - 1 - half - origin, tIn = i + half - origin;
      const double out = v(i - 1 - half), in = v(i + half);
      q0 += in - out;
      q1 += tIn * in - tOut * out;
      q2 += tIn * tIn * in - tOut * tOut * out;
    }
    const double d = i - origin;
    result[size_t(i)] = a * q0 + b * (q2 - 2 * d * q1 + d * d * q0);
  }
}

// The noise is the mean absolute difference between points separation apart, not a standard
// deviation. The first pass uses all points; later ones keep only points near the last average, so
// peaks gradually drop out of both figures. Throws when the range holds no pair that far apart.
double EstimateNoise(bool verbose, const TDoubleArray& y, double& average, bool dense,
                     int32_t separation, int32_t maximumPasses, double tolerance,
                     double noiseMultiplier, int32_t first, int32_t last) {
  last = LastOf(y, last);
  if (last - first < separation)
    throw Exception("Too few points(" + std::to_string(last - first + 1) +
                    ") in EstimateNoise: Separation=" + std::to_string(separation));
  auto padded = [](int32_t v, int32_t width) {
    std::string s = std::to_string(v);
    return s.size() < size_t(width) ? std::string(size_t(width) - s.size(), ' ') + s : s;
  };
  TextChannel& log = Worker::Log();
  const int32_t count = last - first + 1;
  average = Sum(y, first, last) / count;
  double noise = 0;
  for (int32_t i = first + separation; i <= last; ++i)
    noise += std::fabs(y[size_t(i)] - y[size_t(i - separation)]);
  noise /= double(count - separation);
  if (verbose)
    log.WriteLn("Estimate Noise Pass  1:" + padded(count, 8) + " points (all), Average " +
                MathSup::DToSM(average, 10) + " Noise " + MathSup::DToSM(noise, 10));
  for (int32_t pass = 2; pass <= maximumPasses; ++pass) {
    const double threshold = noiseMultiplier * noise;
    auto isBase = [&](int32_t i) {
      if (i < first) return false;
      const double d = y[size_t(i)] - average;
      // Dense data reject only points too far above the average, which crowded peaks have pulled
      // up; points well below it remain baseline.
      return (dense ? d : std::fabs(d)) < threshold;
    };
    double sum = 0, diffs = 0;
    int32_t nBase = 0, nDiffs = 0;
    for (int32_t i = first; i <= last; ++i) {
      if (!isBase(i)) continue;
      sum += y[size_t(i)];
      ++nBase;
      if (isBase(i - separation)) {
        diffs += std::fabs(y[size_t(i)] - y[size_t(i - separation)]);
        ++nDiffs;
      }
    }
    // The average and noise of the previous pass stand.
    if (nBase <= 1 || nDiffs <= 1) {
      if (verbose) log.WriteLn("Too few points in pass " + std::to_string(pass));
      break;
    }
    const double previous = average;
    average = sum / nBase;
    if (verbose)
      log.Write("Estimate Noise Pass" + padded(pass, 3) + ": Baseline " +
                MathSup::DToSM(average, 10) + " from" + padded(nBase, 8) + " points");
    noise = diffs / nDiffs;
    if (verbose)
      log.WriteLn("  Noise " + MathSup::DToSM(noise, 10) + " from" + padded(nDiffs, 8) + " points");
    if (std::fabs(average - previous) < tolerance * noise) break;
  }
  return noise;
}

// Three passes with a shrinking window: each picks baseline points, averages them on both sides of
// every point and smooths the outcome. While the passes run, noise holds the acceptance threshold,
// multiplier included; the last loop replaces it with the plain mean difference of the baseline
// points.
void MakeFloatingBaseline(const TBaselineProgress& progress, double& noise, const TDoubleArray& y,
                          int32_t window, double noiseMultiplier, int32_t noiseSeparation,
                          bool dense, bool inverted, bool verbose, int32_t first, int32_t last,
                          TDoubleArray& baseline) {
  last = LastOf(y, last);
  Progress::TStage stage("Baseline", 4);
  noise = 0;
  baseline.resize(y.size());
  if (last < first) return;
  TDoubleArray previous;
  const size_t n = y.size();
  std::vector<char> base(n, 0);
  // Prefix sums over the baseline points: each side's sum and count is then
  // a difference, so a pass costs the same whatever the window.
  std::vector<double> prefixSum(n + 1, 0);
  std::vector<int32_t> prefixCount(n + 1, 0);
  TDoubleArray raw(y.begin(), y.end());
  // With a window of 100 and ample points the passes use 1600, 400 and 100.
  int32_t w = std::min(16 * window, last - first + 1);
  const int32_t sep = std::max(noiseSeparation, 1);

  // The first pass accepts every point, having no baseline to compare with. Later a point must lie
  // within the threshold of the previous baseline and must not rise above either neighbour by the
  // threshold or more.
  auto classify = [&](int32_t pass, double threshold) {
    for (int32_t j = first; j <= last; ++j) {
      bool ok = true;
      if (pass > 1) {
        const double d = y[size_t(j)] - previous[size_t(j)];
        ok = dense ? (inverted ? -d : d) < threshold : std::fabs(d) < threshold;
        if (ok && j > first) ok = y[size_t(j)] - y[size_t(j) - 1] < threshold;
        if (ok && j < last) ok = y[size_t(j)] - y[size_t(j) + 1] < threshold;
      }
      base[size_t(j)] = ok;
    }
    for (int32_t j = first; j <= last; ++j) {
      // Entry j + 1 holds the sum through j and the entry at first stays 0, so points a to b sum
      // to entry b + 1 less entry a.
      prefixSum[size_t(j) + 1] = prefixSum[size_t(j)] + (base[size_t(j)] ? y[size_t(j)] : 0.0);
      prefixCount[size_t(j) + 1] = prefixCount[size_t(j)] + (base[size_t(j)] ? 1 : 0);
    }
  };

  for (int32_t pass = 1; pass <= 3; ++pass) {
    const int32_t half = w / 4;
    const double oldNoise = noise;
    double diffMean = 0;
    int32_t diffCount = 0;
    for (int32_t iteration = 1;; ++iteration) {
      classify(pass, noise);
      double diffSum = 0;
      diffCount = 0;
      int32_t skipped = 0;
      for (int32_t i = first + 1; i <= last - 1; ++i) {
        // Both sides get the same length, cut short near an end, and point i itself belongs to
        // neither. With range 0 to 99, w = 40 and i = 10 they are 0 to 9 and 11 to 20.
        const int32_t off = std::min({i - first, last - i, w});
        const double ls = prefixSum[size_t(i)] - prefixSum[size_t(i - off)];
        const int32_t lc = prefixCount[size_t(i)] - prefixCount[size_t(i - off)];
        const double rs = prefixSum[size_t(i + off) + 1] - prefixSum[size_t(i) + 1];
        const int32_t rc = prefixCount[size_t(i + off) + 1] - prefixCount[size_t(i) + 1];
        if (i - sep >= first && base[size_t(i)] && base[size_t(i - sep)]) {
          diffSum += std::fabs(y[size_t(i)] - y[size_t(i - sep)]);
          ++diffCount;
        }
        // Each side counts equally however many baseline points it holds, so a slope is not skewed
        // towards the fuller side: means of 10 from 40 points and 20 from 5 give 15, not 11.1.
        if (lc > 0 && rc > 0)
          raw[size_t(i)] = 0.5 * (ls / lc + rs / rc);
        else if (lc > 0)
          raw[size_t(i)] = ls / lc;
        else if (rc > 0)
          raw[size_t(i)] = rs / rc;
        else {
          raw[size_t(i)] = previous.empty() ? y[size_t(i)] : previous[size_t(i)];
          // The end zones are left out of the count because flatten overwrites them anyway.
          if (first + half <= i && i <= last - half) ++skipped;
        }
      }
      // Flat end zones, where the window is too short to average.
      auto flatten = [&](int32_t a, int32_t b, int32_t inner) {
        const int32_t c = prefixCount[size_t(b) + 1] - prefixCount[size_t(a)];
        const double v =
            c > 2 ? (prefixSum[size_t(b) + 1] - prefixSum[size_t(a)]) / c : raw[size_t(inner)];
        for (int32_t j = a; j <= b; ++j)
          raw[size_t(j)] = v;
      };
      flatten(first, std::min(first + half, last), std::min(first + half, last));
      flatten(std::max(last - half, first), last, std::max(last - half, first));
      diffMean = diffCount > 0 ? diffSum / diffCount : 0;
      if (verbose || progress) {
        const std::string line = "Pass " + std::to_string(pass) + "." + std::to_string(iteration) +
                                 ", " + MathSup::DToSM(skipped, 10) +
                                 " points skipped, OldNoise = " + MathSup::DToSM(noise, 10) +
                                 ", NewNoise = " + MathSup::DToSM(diffMean * noiseMultiplier, 10) +
                                 ", Window = " + MathSup::DToSM(w, 10);
        if (verbose) Worker::Log().WriteLn(line);
        if (verbose && progress) progress(raw, diffMean * noiseMultiplier, line);
      }
      // Points without baseline on either side mean the threshold was too strict, so it is doubled
      // and the pass repeated, at most five times.
      if (pass > 1 && skipped > 0 && iteration <= 5)
        noise *= 2;
      else
        break;
    }
    // The doubled value is dropped here. Dense data take a new threshold from each pass that found
    // pairs; otherwise the one from the first pass is kept.
    if (diffCount > 0 && (dense || pass == 1))
      noise = diffMean * noiseMultiplier;
    else
      noise = oldNoise;
    Progress::SetProgress(pass, 0, true);
    // The next pass compares with the unsmoothed averages, not with the smoothed baseline.
    previous = raw;
    {
      Profile::TTimedSection timed(SmoothSection);
      // Padding with the end values continues the flat end zones beyond the range, so the
      // smoothing does not bend the baseline there.
      SmoothQuadratic(raw, w / 2, raw[size_t(first)], raw[size_t(last)], first, last, baseline);
    }
    w = std::max(window, w / 4);
  }

  // Any pass number above 1 turns the tests on; the points are judged once more against the last
  // averages.
  classify(2, noise);
  double diffSum = 0;
  int32_t diffCount = 0;
  for (int32_t i = first + sep; i <= last; ++i)
    if (base[size_t(i)] && base[size_t(i - sep)]) {
      diffSum += std::fabs(y[size_t(i)] - y[size_t(i - sep)]);
      ++diffCount;
    }
  if (diffCount > 0) noise = diffSum / diffCount;
}

} // namespace PeakFinders
