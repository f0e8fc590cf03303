/*
 * Prepares and carries out operations on experimental spectra and their marked peaks, keeping no
 * state between calls except what a TCompressChoice holds. Joining takes two steps:
 * JoinAllCandidates picks and orders the spectra, throwing when they cannot be joined, and JoinAll
 * then merges them into the first one and frees the rest. The ordering by index and the ordering
 * by spectrum share InsertForJoin, so both follow one rule. The peak functions take either a
 * collection or a single plot, found by dynamic cast.
 */
#include "orvante/app/OverlayTools.h"

#include <cmath>
#include <filesystem>
#include <memory>

#include "lutils/Plate.h"
#include "orvante/engine/Progress.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "utils/xml/ovDOM.h"

namespace OverlayTools {

std::string OverlayTitle(const TExperimentalPlot& p) {
  const int32_t n = p.EndPoint() - p.StartPoint() + 1;
  std::string title = IntToStr(n);
  if (p.IsLineList() || p.TwoD()) {
    title += " lines";
    if (p.IsLineList() && p.X.size() > 2) {
      double sum = 0;
      // Positions 1, 3 and 7 give (2 + 4) / 2 = 3; the absolute value lets descending positions
      // count the same way.
      for (size_t i = 1; i < p.X.size(); ++i)
        sum += std::fabs(p.X[i] - p.X[i - 1]);
      title += ", average separation " + MathSup::DToSM(sum / double(p.X.size() - 1), 10);
    }
    return title;
  }
  title += " points, average interval " + MathSup::DToSM(p.Resolution(), 10);
  if (!p.W.empty()) title += " with Position Std Dev";
  if (!p.WY.empty()) title += " with Intensity Std Dev";
  return title;
}

namespace {

// The ordering rule over anything with a lowest and a highest frequency: the
// candidate carried along the list swaps places with each later-starting
// entry and is dropped once it ends before the entry it meets.
template <class T, class Lo, class Hi>
void InsertForJoin(std::vector<T>& list, T carried, Lo lo, Hi hi) {
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    // With 0..10 and 5..15 listed, a new 3..12 passes the first entry, swaps with the second, and
    // 5..15 is appended last. A new -1..20 instead takes the place of 0..10, which is then dropped
    // because 10 < 20. The comparison of the ends is strict, so a spectrum ending level with the
    // entry it meets is carried on.
    if (lo(carried) < lo(list[i])) std::swap(carried, list[i]);
    if (hi(carried) < hi(list[i])) return;
  }
  list.push_back(carried);
}

} // namespace

std::vector<int32_t> JoinAllOrder(const std::vector<TRange>& ranges) {
  std::vector<int32_t> list;
  for (int32_t k = 0; k < int32_t(ranges.size()); ++k)
    InsertForJoin(
        list, k, [&](int32_t i) { return ranges[size_t(i)].Lo; },
        [&](int32_t i) { return ranges[size_t(i)].Hi; });
  return list;
}

std::vector<TExperimentalPlot*> JoinAllCandidates(const TOverlays& overlays) {
  std::vector<TExperimentalPlot*> list;
  for (int32_t i = 0; i < overlays.NLower(); ++i) {
    auto* p = dynamic_cast<TExperimentalPlot*>(overlays.GetLowerPlot(i));
    if (!p) continue;
    // Everything already listed has passed this check, so comparing with the first entry is
    // enough. It runs before the range test, so a spectrum that would be left out still raises the
    // error.
    if (!list.empty() && p->GetUnits(TPlot::sUnits) != list[0]->GetUnits(TPlot::sUnits))
      throw EReportException("Overlays must have same units");
    InsertForJoin(
        list, p, [](TExperimentalPlot* q) { return q->GetHMin(); },
        [](TExperimentalPlot* q) { return q->GetHMax(); });
  }
  if (list.size() < 2) throw EReportException("Not enough suitable spectra");
  return list;
}

bool LeftIsThis(TResonanceUnits u) {
  return u == TResonanceUnits::cm1 || u == TResonanceUnits::MHz || u == TResonanceUnits::Kelvin ||
         u == TResonanceUnits::eV;
}

double JoinToPosition(const TExperimentalPlot& p, const TExperimentalPlot& q) {
  return (p.GetHMax() + q.GetHMin()) * 0.5;
}

void JoinAll(const std::vector<TExperimentalPlot*>& list, bool scaled,
             const std::function<void(int32_t)>& afterJoin) {
  if (list.size() < 2) return;
  TExperimentalPlot& first = *list[0];
  // The first spectrum as the project file holds it: what a failed or
  // aborted join puts back.
  TXMLDocument saved;
  // Must come before the first JoinTo, which changes this spectrum in place.
  first.WriteProperties(&saved, false, false);
  const bool left = LeftIsThis(first.GetUnits(TPlot::sUnits));
  const int32_t n = int32_t(list.size());
  try {
    Progress::TStage stage("Join All", n - 1);
    double prev = first.GetHMax();
    for (int32_t i = 1; i < n; ++i) {
      Progress::SetProgress(i - 1, n - 1, true);
      TExperimentalPlot& q = *list[size_t(i)];
      // With highest 10 before and lowest 6 next, the join falls at 8. The next round measures
      // from the spectrum just joined, not from the merged result.
      first.JoinTo((q.GetHMin() + prev) * 0.5, q, scaled, left);
      prev = q.GetHMax();
      // Still inside the try block, so an exception from the callback also undoes the joins.
      if (afterJoin) afterJoin(i);
    }
    // The last point at which an abort can be honoured: once the deletions below begin, the other
    // spectra cannot be put back.
    Progress::CheckForAbort();
  } catch (...) {
    if (TDOMElement* e = saved.GetDocumentElement()) {
      first.ReadProperties(e, false);
      first.CheckProperties();
    }
    throw;
  }
  // The caller's list still holds these pointers afterwards; only its first entry may be used.
  for (int32_t i = 1; i < n; ++i)
    delete list[size_t(i)];
  first.CheckProperties();
}

namespace {

void AppendPeaks(std::string& out, const TPlot& p) {
  for (const TPeak& peak : p.Peaks().Peaks)
    out += FloatToStr(peak.Measured) + '\n';
}

} // namespace

std::string CopyPeaksText(TMNode* node) {
  std::string out;
  if (auto* o = dynamic_cast<TOverlays*>(node)) {
    for (int32_t i = 0; i < o->NPlots(); ++i)
      AppendPeaks(out, *o->GetPlot(i));
  } else if (auto* p = dynamic_cast<TPlot*>(node))
    AppendPeaks(out, *p);
  return out;
}

int32_t PeaksToClear(TMNode* node, int32_t& plots) {
  plots = 0;
  int32_t peaks = 0;
  auto count = [&](const TPlot* p) {
    // A plot without peaks is not counted, so the number of overlays in the question covers just
    // those that lose something.
    if (p->Destroying() || p->NPeaks() == 0) return;
    ++plots;
    peaks += p->NPeaks();
  };
  if (auto* o = dynamic_cast<TOverlays*>(node)) {
    if (o->Destroying()) return 0;
    for (int32_t i = 0; i < o->NPlots(); ++i)
      count(o->GetPlot(i));
  } else if (auto* p = dynamic_cast<TPlot*>(node))
    count(p);
  return peaks;
}

std::string ClearPeaksQuestion(TMNode* node) {
  int32_t plots = 0;
  const int32_t peaks = PeaksToClear(node, plots);
  const std::string what = IntToStr(peaks) + (peaks == 1 ? " peak" : " peaks");
  if (dynamic_cast<TOverlays*>(node))
    return "Delete " + what + " of " + IntToStr(plots) + (plots == 1 ? " overlay?" : " overlays?");
  return "Delete " + what + " of " + (node ? node->GetName() : std::string()) + "?";
}

int32_t TCompressChoice::DialogPoints() const {
  return std::max(Points < 0 ? -Points : Points, 2);
}

void TCompressChoice::Accept(bool equallySpaced, int32_t points, double interval) {
  if (equallySpaced) {
    Points = points;
  } else {
    // The sign carries the mode: 5 points with re-binning is stored as -5 and offered again as 5.
    // The minimum of 2 keeps the value negative even when points is 0, which Apply needs to choose
    // Rebin.
    Points = -std::max(points, 2);
    Interval = interval;
  }
}

void TCompressChoice::Apply(TExperimentalPlot& plot) const {
  if (Points > 0)
    plot.Compress(Points);
  else
    plot.Rebin(Interval);
}

bool SaveAsRefused(const std::string& fileName) {
  return SameText(std::filesystem::path(fileName).extension().string(), ".ovt");
}

double PlateAngleDegrees(double radians) {
  return Plate::PlateAngleDegrees(radians);
}

std::string PlateAngleText(double degrees) {
  return Format("%g degrees", degrees);
}

} // namespace OverlayTools
