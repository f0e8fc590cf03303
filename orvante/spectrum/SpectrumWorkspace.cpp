/*
 * Copies a stretch of the spectrum in Plot into X and Y, drops points that are not finite and
 * sorts the rest by ascending x. Noise, baselines, the view and the peak scan then work on that
 * copy by local index. The range commands set LoadFirst and LoadLast and end in Load, which
 * discards peaks and baseline before it reads anything. View commands may push the indices out of
 * range, and StartPlot puts them right before drawing. A scan begins with StartPeakScan and
 * repeats MoveToNextPeak until it returns false, filling parallel arrays of which the first NPeaks
 * entries count.
 */
#include "orvante/spectrum/SpectrumWorkspace.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "lutils/Units.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

// Keeps the other windows from refreshing in the middle of a change.
struct TGlobalUpdate {
  TGlobalUpdate() { Global::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { Global::EndGlobalUpdate(false); }
  TGlobalUpdate(const TGlobalUpdate&) = delete;
  TGlobalUpdate& operator=(const TGlobalUpdate&) = delete;
};

// Aligns to the right; text already as long as width comes back uncut.
std::string Padded(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

} // namespace

TextChannel& TSpectrumWorkspace::Log() {
  return Worker::Log();
}

// The 0.5 applies without a plot or when its owner is not a TOverlays.
double TSpectrumWorkspace::CollectionPeakThreshold() const {
  TMNode* owner = Plot ? Plot->Owner() : nullptr;
  if (auto* overlays = dynamic_cast<TOverlays*>(owner))
    return overlays->GetParameter(TOverlays::pPeakThreshold);
  return 0.5;
}

// ---- loading

void TSpectrumWorkspace::ShowItem(TMNode* node) {
  Plot = dynamic_cast<TExperimentalPlot*>(node);
  Noise = 0;
  if (!Plot) {
    ClearPeaks();
    EmptyLoaded();
    return;
  }
  LoadFirst = Plot->GetSetting(TExperimentalPlot::sFirstPoint);
  LoadLast = Plot->GetSetting(TExperimentalPlot::sLastPoint);
  Load();
}

int32_t TSpectrumWorkspace::HighestIndex() const {
  return Plot ? int32_t(Plot->X.size()) - 1 : -1;
}

// Leaves LoadFirst and LoadLast alone, so the requested range outlives a failed load.
void TSpectrumWorkspace::EmptyLoaded() {
  X.clear();
  Y.clear();
  Baseline.clear();
  NPoints = 0;
  Noise = 0;
  NoiseValid = false;
  ViewFirst = ViewLast = 0;
  Reversed = false;
  XMin = XMax = YMin = YMax = 0;
}

bool TSpectrumWorkspace::Load(const TDoubleArray& extra) {
  ClearPeaks();
  YMagnification = 0;
  Baseline.clear();
  BaselineChanged = true;
  if (!Plot) {
    EmptyLoaded();
    return false;
  }
  {
    TGlobalUpdate update;
    const int32_t h = HighestIndex();
    // LastPoint -1 stands for the end of the data.
    if (LoadLast < 0) LoadLast = h;
    // A failed load must not leave the previous spectrum's points behind
    // under this spectrum's name: a write-back would copy them into it.
    if (LoadFirst >= h) {
      EmptyLoaded();
      return false;
    }
    LoadFirst = std::max(LoadFirst, 0);
    LoadLast = std::min(LoadLast, h);
    const int32_t n = LoadLast - LoadFirst + 1;
    if (n < 3) {
      EmptyLoaded();
      return false;
    }
    ViewFirst = 0;
    // Counts points before the non-finite ones are dropped; StartPlot clamps it to NPoints - 1.
    ViewLast = n - 1;
    X.resize(size_t(n));
    Y.resize(size_t(n));
    const TDoubleArray& py = Plot->Y;
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t p = LoadFirst + i;
      const double x = Plot->LocalFrequency(p);
      double y = size_t(p) < py.size() ? Plot->AdjustIntensity(py[size_t(p)]) : NAN;
      // Indexed by i, not k, so dropped points do not shift extra against the spectrum.
      if (size_t(i) < extra.size()) y -= extra[size_t(i)];
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      X[size_t(k)] = x;
      Y[size_t(k)] = y;
      ++k;
    }
    X.resize(size_t(k));
    Y.resize(size_t(k));
    NPoints = k;
    if (k == 0) {
      EmptyLoaded();
      return false;
    }
    // Has to be read off before SortLoaded, after which X is ascending in either case.
    Reversed = k > 1 && X[size_t(k - 1)] < X[0];
    MathSup::Limits(X, XMin, XMax);
    MathSup::Limits(Y, YMin, YMax);
    SortLoaded();
  }
  UpdateNoise();
  return true;
}

// A descending range is reversed, not sorted: a stable sort would keep equal x values in stored
// order and break the rule that local index i is plot index LoadLast - i. Mixed order is sorted
// through an index array, so X and Y move together.
void TSpectrumWorkspace::SortLoaded() {
  const size_t n = X.size();
  if (std::is_sorted(X.begin(), X.end())) return;
  if (std::is_sorted(X.begin(), X.end(), std::greater<double>())) {
    std::reverse(X.begin(), X.end());
    std::reverse(Y.begin(), Y.end());
    return;
  }
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return X[a] < X[b]; });
  TDoubleArray x(n), y(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = X[order[i]];
    y[i] = Y[order[i]];
  }
  X.swap(x);
  Y.swap(y);
}

bool TSpectrumWorkspace::LoadAll() {
  if (!Plot) return false;
  LoadFirst = Plot->GetSetting(TExperimentalPlot::sFirstPoint);
  LoadLast = Plot->GetSetting(TExperimentalPlot::sLastPoint);
  return Load();
}

// Intersects the visible range with the point settings: visible points 100 to 500, settings 200
// and -1 and a highest index of 400 give 200 to 400. An empty intersection still returns true and
// is left for Load to refuse.
bool TSpectrumWorkspace::VisibleInMainRange(double x1, double x2, TResonanceUnits units) {
  if (!Plot) return false;
  const TResonanceUnits own = Plot->GetUnits(TPlot::sUnits);
  int32_t first = -1, last = -1;
  Plot->IntensityAt(double(Units::Convert(x1, units, own)), first);
  Plot->IntensityAt(double(Units::Convert(x2, units, own)), last);
  if (first < 0 || last < 0) return false;
  if (first > last) std::swap(first, last);
  if (last - first <= 1) return false;
  int32_t settingLast = Plot->GetSetting(TExperimentalPlot::sLastPoint);
  if (settingLast < 0) settingLast = HighestIndex();
  LoadFirst = std::max(first, Plot->GetSetting(TExperimentalPlot::sFirstPoint));
  LoadLast = std::min(last, settingLast);
  return true;
}

bool TSpectrumWorkspace::LoadVisibleInMain(double x1, double x2, TResonanceUnits units) {
  return VisibleInMainRange(x1, x2, units) && Load();
}

bool TSpectrumWorkspace::VisibleHereRange() {
  if (!Plot || !StartPlot()) return false;
  // StartPlot has ordered and clamped the view. With a load range of 100 to 199 and a view of 10
  // to 29, the new range is 110 to 129, or 170 to 189 when Reversed.
  const int32_t first = Reversed ? LoadLast - ViewLast : LoadFirst + ViewFirst;
  LoadLast = first + ViewLast - ViewFirst;
  LoadFirst = first;
  return true;
}

bool TSpectrumWorkspace::LoadVisibleHere() {
  return VisibleHereRange() && Load();
}

bool TSpectrumWorkspace::SetLoadFirst(int32_t value) {
  // A refused value leaves the range and the loaded points as they were.
  if (value >= LoadLast) return false;
  LoadFirst = value;
  return Load();
}

bool TSpectrumWorkspace::SetLoadLast(int32_t value) {
  if (value <= LoadFirst) return false;
  LoadLast = value;
  return Load();
}

// ---- indices

int32_t TSpectrumWorkspace::ClosestLocal(double x) const {
  return NPoints > 0 ? PeakFinders::ClosestPoint(x, X, true, 0, NPoints - 1) : -1;
}

std::string TSpectrumWorkspace::PointReadout(double x, bool selecting, double selX1,
                                             double selX2) const {
  const int32_t local = ClosestLocal(x);
  if (local < 0) return {};
  const int32_t plot = PlotIndex(local);
  std::string s = Format(" Point: %d", plot);
  if (LoadFirst != 0) s += Format(" (%d)", plot - LoadFirst);
  if (selecting) s += Format(" [%d]", ClosestLocal(selX2) - ClosestLocal(selX1));
  return s;
}

// ---- noise and baselines

void TSpectrumWorkspace::UpdateNoise() {
  if (Options.NoiseWindow < NPoints) {
    Noise =
        PeakFinders::EstimateNoise(Options.Verbose, Y, BaselineLevel, Options.Dense,
                                   Options.NoiseWindow, 3, 0.1, Options.NoiseMult, 0, NPoints - 1);
    NoiseValid = true;
  } else {
    Noise = 0;
    NoiseValid = false;
  }
}

std::string TSpectrumWorkspace::NoiseText() const {
  return NoiseValid ? MathSup::DToSM(Noise, 10) : std::string();
}

void TSpectrumWorkspace::ClearPeaks() {
  PeakPositions.clear();
  PeakIntensities.clear();
  PeakFits.clear();
  Peaks.clear();
  NPeaks = 0;
  GroupLoaded = false;
  GroupEnd = -1;
}

void TSpectrumWorkspace::ClearBaseline(bool emptyBaseline) {
  ClearPeaks();
  BaselineChanged = true;
  UpdateNoise();
  if (emptyBaseline) Baseline.clear();
}

void TSpectrumWorkspace::FlatBaseline() {
  ClearBaseline(false);
  Baseline.assign(size_t(NPoints), BaselineLevel);
}

// Zeros are not the same as no baseline: Yo gives equal values, but the non-empty array makes
// MoveToNextPeak use the fixed threshold even when LocalBaseline is set.
void TSpectrumWorkspace::ZeroBaseline() {
  FlatBaseline();
  std::fill(Baseline.begin(), Baseline.end(), 0.0);
}

void TSpectrumWorkspace::SmoothBaseline(const PeakFinders::TBaselineProgress& progress) {
  BaselineChanged = true;
  BaselineLevel = 0;
  // A window of 0 means a tenth of the points, at most 100: 400 points give 40, 3000 give 100, and
  // 49 give 4, which is refused below.
  const int32_t w =
      Options.BaselineWindow != 0 ? Options.BaselineWindow : std::min(NPoints / 10, 100);
  // A window of its own does not make points out of nothing.
  if (w < 5 || NPoints < 5) throw EReportException("Too few points to smooth");
  // Built aside, so an exception during the work leaves the old Baseline in place.
  TDoubleArray baseline;
  PeakFinders::MakeFloatingBaseline(progress, Noise, Y, w, Options.NoiseMult, Options.NoiseWindow,
                                    Options.Dense, Options.Inverted, Options.Verbose, 0,
                                    NPoints - 1, baseline);
  Baseline = std::move(baseline);
  NoiseValid = true;
}

// ---- view

void TSpectrumWorkspace::ViewLeft() {
  // Moves by half a width, 100 to 200 becoming 50 to 150; the result may be negative until
  // StartPlot clamps it.
  const int32_t w = ViewLast - ViewFirst;
  ViewFirst -= w / 2;
  ViewLast = ViewFirst + w;
}

void TSpectrumWorkspace::ViewRight() {
  const int32_t w = ViewLast - ViewFirst;
  ViewLast += w / 2;
  ViewFirst = ViewLast - w;
}

void TSpectrumWorkspace::ViewCompress() {
  // Doubles the width: 100 to 200 becomes 50 to 250. The least step of 1 lets a one-point view
  // grow.
  const int32_t d = std::max((ViewLast - ViewFirst) / 2, 1);
  ViewFirst -= d;
  ViewLast += d;
}

void TSpectrumWorkspace::ViewExpand() {
  // Halves the width: 100 to 200 becomes 125 to 175. A one-point view at 5 crosses over to 6 and
  // 4, which StartPlot swaps.
  const int32_t d = std::max((ViewLast - ViewFirst) / 4, 1);
  ViewFirst += d;
  ViewLast -= d;
}

void TSpectrumWorkspace::ViewXZoom(bool significant, double x1, double x2) {
  if (!significant || NPoints == 0) {
    ViewExpand();
    return;
  }
  if (x1 > x2) std::swap(x1, x2);
  ViewFirst = ClosestLocal(x1);
  ViewLast = ClosestLocal(x2);
}

void TSpectrumWorkspace::ViewAll() {
  ViewFirst = 0;
  ViewLast = NPoints - 1;
  YMagnification = 0;
}

bool TSpectrumWorkspace::StartPlot() {
  if (NPoints == 0) return false;
  if (ViewFirst > ViewLast) std::swap(ViewFirst, ViewLast);
  ViewFirst = std::clamp(ViewFirst, 0, NPoints - 1);
  ViewLast = std::clamp(ViewLast, 0, NPoints - 1);
  ViewXMin = X[size_t(ViewFirst)];
  ViewXMax = X[size_t(ViewLast)];
  if (YMagnification == 0) MathSup::Limits(Y, ViewYMin, ViewYMax, ViewFirst, ViewLast);
  return true;
}

// Halves the range once per step: 0 to 8 becomes 0 to 2 for a magnification of 2, and 4 to 8 for
// -1.
void TSpectrumWorkspace::PlotVScale(double& min, double& max, int32_t magnification) {
  for (int32_t k = magnification; k < 0; ++k)
    min = max - (max - min) * 0.5;
  for (int32_t k = 0; k < magnification; ++k)
    max = min + (max - min) * 0.5;
}

// ---- peak scan

void TSpectrumWorkspace::StartPeakScan() {
  ScanPosition = 0;
  LastPeakIndex = -100;
  NPeaks = 0;
  ScanThreshold = Options.NoiseMult * Noise;
  Verbose = Options.Verbose;
  CofMThreshold = CollectionPeakThreshold();
  GroupLoaded = false;
  GroupEnd = -1;
  // Higher than real data, so the first point becomes the running minimum.
  ScanMinimum = 1.7e308;
  HeaderWritten = false;
  // A caller that wants heights has to set this after the call. MinWidth, MinArea and MaxWidth are
  // not reset, and a MaxWidth of 0 turns away peaks of positive width.
  UseHeight = false;
}

// Passes over weak runs until one is strong enough, then measures it. True means the scan can go
// on, not that a peak was stored: candidates turned down by the limits also give true, so NPeaks
// has to be compared.
bool TSpectrumWorkspace::MoveToNextPeak() {
  const int32_t n = NPoints;
  const double t = ScanThreshold;
  const bool ruleA = Baseline.empty() && Options.LocalBaseline;
  double m = ScanMinimum;
  for (;;) {
    int32_t p = ScanPosition;
    // The rise: the first point far enough above the running minimum (A)
    // or above the threshold (B).
    if (ruleA) {
      // With t = 2 the heights 5, 4, 5, 7 bring m to 4, and the rise is found at 7.
      for (; p < n; ++p) {
        const double y = Yo(p);
        if (y < m)
          m = y;
        else if (y - m >= t)
          break;
      }
    } else {
      while (p < n && Yo(p) < t)
        ++p;
    }
    if (p >= n) {
      ScanPosition = p;
      ScanMinimum = m;
      return false;
    }
    const int32_t s = p;
    double ymax = Yo(s);
    double d = ruleA ? ymax - m : ymax - t;
    int32_t c = 1;
    // From here m is the height at which the run starts, lowered by points more than t below the
    // top.
    if (ruleA) m = ymax;
    bool falling = false;
    double previous = ymax;
    int32_t e = n;
    // Once a point lies more than t below the top, the next rise belongs to another peak: with t =
    // 2 the heights 10, 6, 7 end the run at 7. Without rule A, a point below t ends it too.
    for (int32_t j = s + 1; j < n; ++j) {
      const double y = Yo(j);
      bool ended = false;
      if (y >= ymax) {
        if (falling && y > previous) {
          ended = true;
        } else {
          ymax = y;
          falling = false;
          if (ruleA) ++c;
        }
      } else if (!ruleA && y < t) {
        ended = true;
      } else if (y < ymax - t) {
        if (ruleA) m = std::min(m, y);
        if (falling && y > previous)
          ended = true;
        else
          falling = true;
      } else if (ruleA) {
        ++c;
      }
      if (ended) {
        e = j;
        break;
      }
      d += std::max(0.0, y - (ruleA ? m : t));
      previous = y;
    }
    // The point that ended the run is looked at again, as it may begin the next peak.
    ScanPosition = e;
    // Also keeps the divisor e - s - 1 from being 0.
    if (e - s <= 1) continue;
    // Mean excess over the run: without rule A, t = 2 and heights 3, 5, 4 sum to 1 + 3 + 2 = 6,
    // halved to 3, and 3 / 2 passes the next test.
    d = ruleA ? d / c : d / (e - s - 1);
    if (d / t <= 0.5) continue;

    // The window: out from the run while the points keep falling.
    const int32_t span = 2 * (e - s);
    const double tol = std::min(0.1 * ymax, t);
    int32_t a = s;
    const int32_t lo = std::max(s - span, 0);
    double level = Yo(s) + tol;
    // The level follows the lowest point so far plus tol, so small bumps are crossed and a climb
    // of tol or more stops the walk.
    while (a > lo && Yo(a - 1) < level) {
      level = std::min(level, Yo(a - 1) + tol);
      --a;
    }
    const int32_t r = std::min(e - 1, n - 1);
    int32_t b = r;
    const int32_t hi = std::min(b + span, n - 1);
    level = Yo(b) + tol;
    while (b < hi && Yo(b + 1) < level) {
      level = std::min(level, Yo(b + 1) + tol);
      ++b;
    }
    // Stored before the returns below, so the next call continues from it whichever is taken.
    ScanMinimum = m;
    PeakFinders::TPeakInfo info;
    if (!PeakFinders::FindCentreOfMass(info, Y, X, Baseline, CofMThreshold, a, b,
                                       Options.LocalBaseline))
      return true;
    info.First = a;
    info.Last = b;
    // Logged before the limits are applied, so rejected candidates appear too and a number can
    // repeat.
    if (Verbose) {
      TextChannel& log = Log();
      if (!HeaderWritten) {
        log.WriteLn("       #  Position     Start      Left     Right         p     Centre     "
                    "Area       SumI     Height");
        HeaderWritten = true;
      }
      std::string line = Padded(std::to_string(NPeaks + 1), 8);
      for (int32_t v : {info.Peak, a, s, r, b})
        line += Padded(std::to_string(v), 10);
      line += Padded(FloatToStrFixed(info.Centre, 6), 15);
      for (double v : {info.Area, d, ymax})
        line += Padded(MathSup::DToSMA(v, 11), 11);
      log.WriteLn(line);
    }
    if (UseHeight) info.Area = ymax;
    // A peak on the last loaded point is not stored and ends the scan.
    if (info.Peak == n - 1) return false;
    if (info.Peak == 0 || info.Area < MinArea || info.Width < MinWidth || info.Width > MaxWidth)
      return true;
    // The four arrays grow together, first to 100 and then by doubling; entries from NPeaks on are
    // spare.
    if (size_t(NPeaks) >= Peaks.size()) {
      const size_t grown = std::max<size_t>(2 * size_t(NPeaks), 100);
      PeakPositions.resize(grown);
      PeakIntensities.resize(grown);
      PeakFits.resize(grown);
      Peaks.resize(grown);
    }
    const auto k = size_t(NPeaks);
    PeakPositions[k] = info.Centre;
    PeakIntensities[k] = info.Area;
    Peaks[k] = info;
    // A fresh record: nothing of an earlier fit stays with a new peak.
    PeakFits[k] = PeakFinders::TPeakFitInfo{};
    PeakFits[k].Info = info;
    ++NPeaks;
    LastPeakIndex = info.Peak;
    return true;
  }
}

void TSpectrumWorkspace::CentreOnPeak(int32_t k) {
  if (k < 0 || k >= NPeaks) return;
  // The view may still be crossed, hence abs. A view of 0 to 40 and a peak at 50 give 30 to 70.
  const int32_t w = std::abs(ViewLast - ViewFirst) / 2;
  const int32_t centre = Peaks[size_t(k)].Peak;
  ViewFirst = centre - w;
  ViewLast = centre + w;
}

// ---- results

TExperimentalPlot* TSpectrumWorkspace::MakeNewPlot(const std::string& name, bool lineList) {
  if (!Plot || !Plot->Owner()) return nullptr;
  TGlobalUpdate update;
  auto* p = TMNode::New<TExperimentalPlot>(Plot->Owner());
  p->SetName(name);
  p->SetLineList(TExperimentalPlot::sIsLineList, lineList);
  return p;
}

std::string TSpectrumWorkspace::MethodStatus() const {
  return "\nBaseline Window = " + std::to_string(Options.BaselineWindow) +
         " Noise Multiplier = " + MathSup::DToSM(Options.NoiseMult, 10) +
         " Noise = " + MathSup::DToSM(Noise, 10) +
         "; Noise Window = " + std::to_string(Options.NoiseWindow);
}

bool TSpectrumWorkspace::AddLineFromSelection(double x1, double x2) {
  if (NPoints == 0) return false;
  int32_t i1 = ClosestLocal(std::min(x1, x2)), i2 = ClosestLocal(std::max(x1, x2));
  if (i1 > i2) std::swap(i1, i2);
  // At least one point has to lie between the ends: 10 and 12 pass, 10 and 11 do not.
  if (i1 + 1 >= i2) return false;
  PeakFinders::TPeakInfo info;
  if (!PeakFinders::FindCentreOfMass(info, Y, X, Baseline, CollectionPeakThreshold(), i1, i2, true))
    return false;
  if (Options.Verbose)
    Log().WriteLn(Padded(std::to_string(info.Peak), 10) +
                  Padded(FloatToStrFixed(info.Centre, 6), 15) +
                  Padded(MathSup::DToSMA(info.Area, 11), 11));
  TExperimentalPlot* list = Global::ActiveLineList(false);
  // The measured position is in this spectrum's displayed units; the list
  // stores its own raw positions.
  const double position = list->DeAdjustFrequency(double(
      Units::Convert(info.Centre, Plot->GetUnits(TPlot::sUnits), list->GetUnits(TPlot::sUnits))));
  const size_t before = list->X.size();
  list->X.push_back(position);
  // A list that holds positions alone stays that way.
  if (!list->Y.empty()) list->Y.push_back(info.Area);
  // Standard deviations stay with their lines through the sort.
  if (before > 0 && list->W.size() == before) list->W.push_back(NAN);
  if (before > 0 && list->WY.size() == before) list->WY.push_back(NAN);
  // Takes the range to the end of the data, so the appended line lies within it.
  list->SetSetting(TExperimentalPlot::sLastPoint, -1);
  list->Sort(true);
  list->ClearCache(true);
  Global::ConsiderReplot(false, true);
  return true;
}
