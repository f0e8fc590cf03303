/*
 * Finds samples that stand above a threshold in the loaded spectrum and either cuts them down to
 * it or removes whole spans around them. FindGlitches sets the threshold, the mode and the list of
 * peak indexes; RemoveGlitches relies on all three, so it must run second. It works on a copy,
 * DeglitchedY, and leaves the workspace's Y as loaded. Test stops there with interpolated values,
 * while Overwrite and MakeNew repeat the search and pass the result to CopyToPlot.
 */
#include "orvante/spectrum/Deglitch.h"

#include <algorithm>
#include <cmath>

#include "orvante/engine/Progress.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

// The view limits may come in either order and may lie outside the data. With no points both
// results are 0, which is not a valid index, so callers must still check the point count.
void TDeglitcher::ClampedView(int32_t& first, int32_t& last) const {
  first = std::min(W.ViewFirst, W.ViewLast);
  last = std::max(W.ViewFirst, W.ViewLast);
  first = std::clamp(first, 0, std::max(W.NPoints - 1, 0));
  last = std::clamp(last, 0, std::max(W.NPoints - 1, 0));
}

// With a baseline the range is taken from the Yo values, otherwise from YMin and YMax. A negative
// minimum counts as 0 in the first case: at 25 %, a range of -2 to 10 gives 2.5, and 4 to 10 gives
// 5.5.
void TDeglitcher::DetermineThreshold() {
  const double p = 0.01 * ThresholdPercent;
  if (!W.Baseline.empty() && W.NPoints > 0) {
    double lo = W.Yo(0), hi = lo;
    for (int32_t i = 1; i < W.NPoints; ++i) {
      lo = std::min(lo, W.Yo(i));
      hi = std::max(hi, W.Yo(i));
    }
    const double base = std::max(lo, 0.0);
    W.ScanThreshold = base + (hi - base) * p;
  } else {
    W.ScanThreshold = W.YMin + (W.YMax - W.YMin) * p;
  }
}

void TDeglitcher::FindGlitches() {
  W.MaxWidth = 1.7e308;
  // The mode is latched here so that RemoveGlitches follows the search that was made, even if
  // Truncate changes in between.
  Truncating = Truncate;
  W.StartPeakScan();
  DetermineThreshold();
  GlitchIndex.clear();
  if (Truncating) return;
  while (W.MoveToNextPeak()) {
    // Kept parallel to PeakPositions: the entry of peak number NPeaks is the sample index of its
    // top.
    GlitchIndex.resize(W.PeakPositions.size());
    if (W.NPeaks > 0) GlitchIndex[size_t(W.NPeaks - 1)] = W.LastPeakIndex;
  }
}

int32_t TDeglitcher::RemoveGlitches(bool interpolate) {
  int32_t count = 0;
  DeglitchedY = W.Y;
  W.Verbose = W.Options.Verbose;
  const double t = W.ScanThreshold;
  const int32_t n = W.NPoints;
  int32_t viewFirst, viewLast;
  ClampedView(viewFirst, viewLast);
  if (Truncating) {
    // Only the visible points when the search is limited to the view.
    const int32_t first = VisibleOnly ? viewFirst : 0, last = VisibleOnly ? viewLast : n - 1;
    for (int32_t i = first; i <= last && i < n; ++i) {
      const double yo = W.Yo(i);
      if (yo >= t) {
        ++count;
        // Only the excess over the threshold is taken off, so any difference between Y and Yo
        // stays in: Y = 12, Yo = 10 and a threshold of 7 give 9. The count here is of points, not
        // of glitches.
        DeglitchedY[size_t(i)] -= yo - t;
      }
    }
    return count;
  }
  const int32_t e0 = Extra;
  const int32_t nGlitches = std::min(W.NPeaks, int32_t(GlitchIndex.size()));
  Progress::TStage stage("Removing glitches", nGlitches);
  int32_t g = 0;
  while (g < nGlitches) {
    Progress::SetProgress(g + 1, -1, true);
    int32_t s = GlitchIndex[size_t(g)] - 1;
    ++g;
    if (VisibleOnly) {
      // Stopping here relies on the indexes being in ascending order.
      if (s > viewLast) break;
      if (s < viewFirst) continue;
    }
    ++count;
    int32_t e = s + 1;
    while (s >= 0 && W.Yo(s) >= t)
      --s;
    // s and e end as the samples kept on either side of the span. With samples 9 to 11 above the
    // threshold and Extra = 2, s goes to 8 and then 6, e to 12 and then 14, and samples 7 to 13
    // are replaced.
    s = std::max(s - e0, 0);
    for (;;) {
      while (e < n && W.Yo(e) >= t)
        ++e;
      e = std::min(e + e0, n - 1);
      // Continuing the example, a next glitch at 16 is within 14 + 2, so e moves to 16 and the
      // walk to the right resumes from there. This may pass the last sample; the bounds test and
      // the clamps bring e back.
      if (g < nGlitches && e + e0 >= GlitchIndex[size_t(g)]) {
        // The next glitch lies within reach: one span for both.
        e = std::max(GlitchIndex[size_t(g)], e + e0);
        ++count;
        ++g;
        continue;
      }
      break;
    }
    e = std::min(e, n - 1);
    if (W.Verbose)
      Worker::Log().WriteLn("Glitch " + std::to_string(g) + " " + std::to_string(s) + " " +
                            std::to_string(e) + " = " + FloatToStr(W.X[size_t(s)]) + " " +
                            FloatToStr(W.X[size_t(e)]));
    // The end values come from the untouched Y, so a NAN written for an earlier span cannot get
    // into this one.
    const double ys = W.Y[size_t(s)], ye = W.Y[size_t(e)];
    // Neighbouring ends leave the loop empty, so e - s is never 0 in the division. From 2 at s = 6
    // to 10 at e = 14, sample 8 becomes 4.
    for (int32_t j = s + 1; j < e; ++j)
      DeglitchedY[size_t(j)] = interpolate ? ys + (ye - ys) / (e - s) * (j - s) : NAN;
  }
  return count;
}

void TDeglitcher::CopyToPlot(TExperimentalPlot& target, int32_t count) {
  // The note is added to the comment the target already has, so repeated runs build up a record.
  std::string comment =
      target.GetComment() + "\n" + (Truncate ? "Truncate" : "Deglitch") +
      Format(": %d removed, threshold=%s (%f %%), %d extra points; ", count,
             MathSup::DToSM(W.ScanThreshold, 10, -1, false), ThresholdPercent, Extra);
  if (VisibleOnly && W.NPoints > 0) {
    int32_t first, last;
    ClampedView(first, last);
    comment += Format("Search Range: %g-%g ", W.X[size_t(first)], W.X[size_t(last)]);
  }
  comment += W.MethodStatus();
  target.SetComment(comment);
  target.DiscardCalibration();
  if (W.Plot) {
    target.SetUnits(TPlot::sUnits, W.Plot->GetUnits(TPlot::sUnits));
    target.SetIntensityUnits(TPlot::sIntensityUnits,
                             W.Plot->GetIntensityUnits(TPlot::sIntensityUnits));
  }
  target.X = W.X;
  target.Y = DeglitchedY;
  // Both arrays go because they belong to the target's former points and would not match the new
  // ones.
  target.W.clear();
  target.WY.clear();
  // The values written already carry the worked-on spectrum's frequency and
  // intensity adjustments; kept parameters would apply them a second time.
  target.SetParameter(TPlot::pFrequencyOffset, 0);
  target.SetParameter(TPlot::pFrequencyScale, 1);
  target.SetParameter(TExperimentalPlot::pBaseline, 0);
  target.SetParameter(TExperimentalPlot::pScale, 1);
  // The target holds exactly the points written; an old point range would
  // cut them.
  target.SetSetting(TExperimentalPlot::sFirstPoint, 0);
  target.SetSetting(TExperimentalPlot::sLastPoint, -1);
  target.ClearCache(true);
  target.ClearSelection();
  // Must follow the copying of Y, where RemoveGlitches has left NAN for the points to be dropped.
  target.RemoveNullPoints(true);
  target.Sort(true);
  target.SetModified(true, &target);
  Global::ConsiderReplot(false, true);
}

void TDeglitcher::Test() {
  FindGlitches();
  RemoveGlitches(true);
}

bool TDeglitcher::Overwrite() {
  TExperimentalPlot* plot = W.Plot;
  // The search is repeated: the last Test may have been on another
  // spectrum, another load or another threshold.
  FindGlitches();
  // Without a plot the count is 0 and the function returns below, before the pointer is used.
  // Passing false marks the points for removal instead of filling them in; it has no effect when
  // truncating.
  const int32_t count = plot ? RemoveGlitches(false) : 0;
  if (count == 0) {
    Global::ShowInfo("No glitches found");
    return false;
  }
  // The question is asked only if the plot has points that were not loaded, or has W or WY values,
  // all of which the copy would discard.
  if (W.NPoints < plot->NPoints() || !plot->W.empty() || !plot->WY.empty()) {
    const std::string question = Format(
        "Overwrite %s with the %d loaded points? Its other points and standard deviations are "
        "lost.",
        plot->GetName(), W.NPoints);
    if (!Prompts::Current().ConfirmYesNo(question, false)) return false;
  }
  CopyToPlot(*plot, count);
  W.ShowItem(plot);
  return true;
}

TExperimentalPlot* TDeglitcher::MakeNew() {
  TExperimentalPlot* plot = W.Plot;
  FindGlitches();
  const int32_t count = plot ? RemoveGlitches(false) : 0;
  if (count == 0) {
    Global::ShowInfo("No glitches found");
    return nullptr;
  }
  TExperimentalPlot* made =
      W.MakeNewPlot(plot->GetName() + (Truncate ? "-truncated" : "-deglitched"), false);
  if (!made) return nullptr;
  // Has to come before CopyToPlot, which appends its note to whatever comment the target holds.
  made->SetComment(plot->GetComment());
  CopyToPlot(*made, count);
  return made;
}

// Makes steps finer for small thresholds, judged by the old value: with an increment of 1, a step
// up from 0.2 gives 0.21 and from 1 gives 1.1. Above 2 the proposed value is taken as it is.
double TDeglitcher::ThresholdStep(double old, double proposed, int32_t direction,
                                  double increment) {
  if (old <= 0.3) return old + direction * increment * 0.01;
  if (old <= 2) return old + direction * increment * 0.1;
  return proposed;
}
