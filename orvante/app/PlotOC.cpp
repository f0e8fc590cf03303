// The residual plotter's pipeline: two passes over the points (range and
// statistics, then drawing), the y styles, the nearest-lines display with
// its common-difference filter, and the removals.
#include "orvante/app/PlotOC.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/PeakFinders.h"
#include "orvante/spectrum/SymUtils.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/ShellSort.h"
#include "utils/Worker.h"
#include "wutils/GraphM.h"

namespace PlotOC {
const char* const YStyleCaptions[17] = {"Weighted Obs-Calc",
                                        "Unweighted Obs-Calc",
                                        "Weighted (Obs-Calc)/Obs",
                                        "Unweighted (Obs-Calc)/Obs",
                                        "Observed",
                                        "Calculated",
                                        "Observed and Calculated",
                                        "Weight",
                                        "Calc/Obs",
                                        "Obs/Calc",
                                        "Obs/Calc*Population",
                                        "Obs/Calc*Population and Population",
                                        "Population",
                                        "Icentre",
                                        "Icentre/Icalc",
                                        "Icentre/Icalc*Population",
                                        "Nearest Observations"};

// Entries 0 to 8 and 19 to 29 map to the style of the same number; those between go through the
// table. Entry 9 gives 13 (ocxQNO) and entry 14 gives 9 (ocxAJ), so reordering TOCXStyle means
// changing the table too.
TOCXStyle XStyleForIndex(int32_t index) {
  // The lists show the J-like axes first and the pair axes after them.
  static constexpr uint8_t QuantumAxes[] = {13, 14, 15, 16, 17, 9, 10, 18, 11, 12};
  if (index < 0) index = 0;
  RangeCheck(index, 0, 29);
  if (index < 9) return TOCXStyle(index);
  if (index < 19) return TOCXStyle(QuantumAxes[index - 9]);
  return TOCXStyle(index);
}

TPopupState PopupStateFor(bool plotter, bool hits, bool assigningNearest, bool region) {
  TPopupState s;
  s.PointItems = plotter && hits;
  s.AssignPoints = s.PointItems && assigningNearest;
  s.RegionItems = region;
  // Depends on a selected region but not on points under the mouse, unlike AssignPoints.
  s.AssignRegion = plotter && assigningNearest && region;
  return s;
}
} // namespace PlotOC

namespace LineForm {
// An empty std::function throws when called, so a caller has to test a hook first, as BeginScan
// does with PrepareFilterHook.
std::function<void(int32_t, bool)> UnassignLineHook;
std::function<void()> FinishDiscardHook;
std::function<void()> ApplyPendingUpdatesHook;
std::function<void(int32_t)> HighlightRowHook;
std::function<void()> TestFitButtonHook;
} // namespace LineForm
namespace TransitionForm {
std::function<TOnAddLine()> PrepareFilterHook;
}
namespace PlotForm {
std::function<void(double, TResonanceUnits)> CentrePlotHook;
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Orders the point indexes by group key, then order key, so that the points
// sharing a level form one contiguous group.
class TCDsorter : public TShellSorter {
public:
  explicit TCDsorter(TResidualPlotter& p) : m_p(p) {}
  // Exchanges the two entries itself when they are out of order. Equal keys count as in order, so
  // ties are not swapped. It moves entries of SortOrder and leaves the key arrays indexed by
  // point.
  bool InOrder(int32_t i, int32_t j) override {
    std::vector<int32_t>& order = m_p.SortOrder;
    const int32_t a = order[size_t(i)], b = order[size_t(j)];
    const uint32_t ga = m_p.GroupKeyArray[size_t(a)], gb = m_p.GroupKeyArray[size_t(b)];
    const bool in =
        gb != ga ? gb >= ga : m_p.OrderKeyArray[size_t(b)] >= m_p.OrderKeyArray[size_t(a)];
    if (!in) std::swap(order[size_t(i)], order[size_t(j)]);
    return in;
  }

private:
  TResidualPlotter& m_p;
};

} // namespace

TResidualPlotter::TResidualPlotter(const std::string&) {
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TResidualPlotter::NodeChanged>(this),
                              {TMNodeChange::mnDestroy});
}

TResidualPlotter::~TResidualPlotter() {
  // The registration holds a pointer to this object, so it must go before the object does.
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TResidualPlotter::NodeChanged>(this));
  if (ResidualWindow) ResidualWindow->ResidualPlotterDestroyed(this);
}

void TResidualPlotter::NodeChanged(TMNode* node, TMNodeChange change, int32_t) {
  // The pointer outlives a plot, so it is dropped when its node is destroyed; FindNearest and
  // PlotNearest both accept null.
  if (change == TMNodeChange::mnDestroy && node && node == NearestLineList)
    NearestLineList = nullptr;
}

bool TResidualPlotter::IncludeYZero() {
  // Relies on the enumerators' order: the four Obs-Calc styles come first, and for them the y
  // range starts from 0.
  return YStyle <= TOCStyle::ocUnweightedRelative;
}

void TResidualPlotter::SetYType(TOCStyle Style) {
  YStyle = Style;
  // The title is rebuilt from the caption each time, so repeated calls do not nest the log10
  // wrapper. The captions are indexed by the style's value and must stay in TOCStyle order.
  YTitle = Style == TOCStyle::ocNearest ? "Obs-Calc" : PlotOC::YStyleCaptions[int(Style)];
  if (LogY) YTitle = "log10(" + YTitle + ")";
}

void TResidualPlotter::SetLogX(bool Value) {
  LogX = Value;
  // Setting the same style again goes through the virtual SetXType, so a subclass can react to the
  // new axis.
  SetXType(XStyle);
}

void TResidualPlotter::SetLogY(bool Value) {
  LogY = Value;
  SetYType(YStyle);
}

std::string TResidualPlotter::XLabel() {
  std::string label;
  switch (XStyle) {
  case TOCXStyle::ocxNumber:
    label = "Observation Number";
    break;
  case TOCXStyle::ocxFrequency:
    label = "Frequency";
    break;
  case TOCXStyle::ocxCalculated:
    label = "Calculated";
    break;
  case TOCXStyle::ocxObserved:
    label = "Observed";
    break;
  case TOCXStyle::ocxWeight:
    label = "Weight";
    break;
  case TOCXStyle::ocxIobs:
    label = "Iobs";
    break;
  case TOCXStyle::ocxIcalc:
    label = "Icalc";
    break;
  default:
    break;
  }
  return LogX ? "log10(" + label + ")" : label;
}

bool TResidualPlotter::IsAvailable(TOCAvailable Which, double& Cache, double& Value) {
  // An invalid point also gets the cached value, which may belong to an earlier point, so callers
  // must look at Invalid before using a result.
  if (Invalid || Available.Contains(Which)) {
    Value = Cache;
    return true;
  }
  // Marked before the caller has computed anything: a second request for the same point takes the
  // cache even if the first calculation failed.
  Available.Include(Which);
  Value = NaN;
  return false;
}

bool TResidualPlotter::SetWeightFlags(double W) {
  // False is returned both for a usable weight and for a rejected point; Invalid tells them apart.
  // True means a bad weight on a point that is still shown, dimmed, because LoadAll is on.
  if (MathSup::IsValidPositive(W)) return false;
  if (LoadAll) {
    Dim = true;
    return true;
  }
  Invalid = true;
  return false;
}

bool TResidualPlotter::BeginPoint(int32_t i) {
  Available = {};
  Invalid = false;
  Current = i;
  Dim = false;
  GroupKey = 0;
  OrderKey = -1;
  // The value is discarded; the call matters for what it does to the point's state, such as
  // setting Invalid, which decides whether the point is skipped.
  if (Filter) (void)Calc();
  return Invalid;
}

// Runs before a plot and before a removal, and finds again whatever the y style depends on. False
// means the style has no source to work from, and the caller gives up.
bool TResidualPlotter::BeginScan() {
  bool result = true;
  IcentrePlot = nullptr;
  NearestLineList = nullptr;
  Filter = nullptr;
  if (auto* m = dynamic_cast<TMixture*>(Global::GlobalMixture()); m && m->ModifiedSinceFixup)
    m->CheckProperties();
  switch (YStyle) {
  case TOCStyle::ocIcentre:
  case TOCStyle::ocIcentreIcalc:
  case TOCStyle::ocIcentreIcalcPop:
    if (auto* o = dynamic_cast<TOverlays*>(Global::GlobalOverlays()))
      for (int32_t i = 0; i < o->NPlots() && !IcentrePlot; ++i) {
        auto* p = dynamic_cast<TExperimentalPlot*>(o->GetPlot(i));
        if (p && !p->Hidden() && !p->IsLineList()) IcentrePlot = p;
      }
    result = IcentrePlot != nullptr;
    break;
  case TOCStyle::ocNearest:
    NearestLineList = Global::ActiveLineList(true);
    if (CDTolerance > 0) {
      const size_t n = size_t(std::max(NObs(), 0));
      // Last -1 with first 0 is an empty interval. A point the scan skips keeps these values and
      // group key 0, which PlotNearest takes as having no group.
      NearestLastArray.assign(n, -1);
      NearestFirstArray.assign(n, 0);
      OrderKeyArray.assign(n, -1);
      SortOrder.assign(n, 0);
      InverseSortOrder.assign(n, 0);
      GroupKeyArray.assign(n, 0);
      CalcArray.assign(n, 0.0);
    }
    result = NearestLineList != nullptr;
    if (result) YTitle = "Obs-Calc/" + Units::NameOfUnit(NearestLineList->GetUnits(TPlot::sUnits));
    break;
  default:
    break;
  }
  if (!(YStyle == TOCStyle::ocNearest && CDTolerance > 0)) {
    // The filter's arrays exist only while it is on.
    NearestLastArray = {};
    NearestFirstArray = {};
    OrderKeyArray = {};
    SortOrder = {};
    InverseSortOrder = {};
    GroupKeyArray = {};
    CalcArray = {};
  }
  if (FilterOn && TransitionForm::PrepareFilterHook) Filter = TransitionForm::PrepareFilterHook();
  return result;
}

double TResidualPlotter::Y() {
  if (Invalid) return 0;
  // The default error; the styles below rescale it, replace it or set it to 0. Draw shows an error
  // bar only for a valid positive Error, so 0 means none.
  Error = Weight(false);
  double y = 0;
  auto O = [&] { return Observed(); };
  auto C = [&] { return Calc(); };
  switch (YStyle) {
  case TOCStyle::ocWeighted:
    // The weight acts as the uncertainty: observed 10.2, calculated 10.0 and weight 0.1 give y = 2
    // with an error of 1.
    y = (O() - C()) / std::fabs(Weight(true));
    Error = 1;
    break;
  case TOCStyle::ocUnweighted:
    y = O() - C();
    break;
  case TOCStyle::ocWeightedRelative: {
    const double o = O();
    if (o == 0) {
      Invalid = true;
      break;
    }
    y = ((o - C()) / std::fabs(Weight(true))) / o;
    Error = 1 / o;
    break;
  }
  case TOCStyle::ocUnweightedRelative: {
    const double o = O();
    if (o == 0) {
      Invalid = true;
      break;
    }
    y = (o - C()) / o;
    Error = Weight(true) / o;
    break;
  }
  case TOCStyle::ocObserved:
  case TOCStyle::ocObsCalc:
    y = O();
    break;
  case TOCStyle::ocCalculated:
    y = C();
    break;
  case TOCStyle::ocWeight:
    y = Weight(true);
    break;
  case TOCStyle::ocRatio: {
    const double o = O();
    if (o == 0) {
      Invalid = true;
      break;
    }
    y = C() / o;
    Error /= o;
    break;
  }
  case TOCStyle::ocInvRatio:
  case TOCStyle::ocInvRatioPop:
  case TOCStyle::ocInvRatioPopPop: {
    const double c = C();
    if (c == 0) {
      Invalid = true;
      break;
    }
    // One factor scales both value and error. Observed 6, calculated 3 and population 0.5 give f =
    // 1/6 and y = 1.
    const double f = (YStyle == TOCStyle::ocInvRatio ? 1.0 : CalcPopulation()) / c;
    y = O() * f;
    Error *= f;
    break;
  }
  case TOCStyle::ocPopulation:
    y = CalcPopulation();
    Error = 0;
    break;
  case TOCStyle::ocIcentre:
    y = IntensityAt();
    Error = 0;
    break;
  case TOCStyle::ocIcentreIcalc:
    y = IntensityAt() / CalcI();
    Error = 0;
    break;
  case TOCStyle::ocIcentreIcalcPop:
    y = IntensityAt() / CalcI() * CalcPopulation();
    Error = 0;
    break;
  case TOCStyle::ocNearest:
    y = FindNearest();
    break;
  }
  if (LogY && !Invalid) {
    if (y == 0) {
      Invalid = true;
    } else {
      // Must come before y is replaced, as it needs the linear value. For y = 10 and Error = 90
      // the result is log10(100) - log10(10) = 1, and Draw uses that length both above and below
      // the point.
      if (Error != 0) Error = std::log10(std::fabs(y) + Error) - std::log10(std::fabs(y));
      y = std::log10(std::fabs(y));
    }
  }
  // Also catches the divisions without their own zero test, such as an Icentre ratio with CalcI at
  // 0.
  if (!std::isfinite(y)) Invalid = true;
  return y;
}

double TResidualPlotter::IntensityAt() {
  const double p = LinePosition();
  if (Invalid || !IcentrePlot) {
    Invalid = true;
    return 0;
  }
  auto* m = dynamic_cast<TMixture*>(Global::GlobalMixture());
  const TResonanceUnits from = m ? m->GetEUnits() : TResonanceUnits::cm1;
  // The line position is in the mixture's energy units, or cm1 without a mixture, while the plot
  // has units of its own.
  const double x = double(Units::Convert(p, from, IcentrePlot->GetUnits(TPlot::sUnits)));
  int32_t k = 0;
  const double v = IcentrePlot->IntensityAt(x, k);
  // An index at either end of the plot does not count: with 100 points only k from 1 to 98 is
  // accepted.
  if (!(k > 0 && k < IcentrePlot->NPoints() - 1)) Invalid = true;
  return v;
}

// Finds the run of lines around the calculated position and leaves it in NearestFirst and
// NearestLast; PlotNearest draws from these. The returned number only has to keep the point valid,
// also on a log axis, and Plot replaces the y range made from it.
double TResidualPlotter::FindNearest() {
  double unused = 0, v = 0;
  if (IsAvailable(TOCAvailable::avNearest, unused, v)) return 1;
  NearestLast = -1;
  if (Invalid || !NearestLineList) return 1;
  // With the filter on, the search happens in the scanning pass and the drawing pass reads the
  // stored arrays.
  if (CDTolerance > 0 && !Scanning) return 1;
  const double c = Calc() + Offset;
  const TDoubleArray& xs = NearestLineList->X;
  const int32_t n = int32_t(xs.size());
  auto store = [&] {
    if (CDTolerance > 0 && Current < int32_t(NearestLastArray.size())) {
      const size_t i = size_t(Current);
      NearestFirstArray[i] = NearestFirst;
      NearestLastArray[i] = NearestLast;
      GroupKeyArray[i] = GroupKey;
      OrderKeyArray[i] = OrderKey;
      // Stored without Offset, so the differences compared in PlotNearest are plain observed minus
      // calculated.
      CalcArray[i] = Calc();
    }
  };
  if (n == 0) {
    NearestFirst = 0;
    NearestLast = -1;
    store();
    return c;
  }
  int32_t first = PeakFinders::ClosestPoint(c, xs, NearestLineList->IsSorted(), 0, -1);
  int32_t last = first;
  // Without the filter a closest line beyond Range gives an empty interval. With it the closest
  // line stays in the interval, and the y limits in PlotNearest decide whether it is drawn.
  if (std::fabs(c - xs[size_t(first)]) > Range && CDTolerance <= 0) {
    NearestFirst = first;
    NearestLast = first - 1;
    return c;
  }
  while (first > 0 && std::fabs(c - xs[size_t(first) - 1]) <= Range)
    --first;
  while (last < n - 1 && std::fabs(c - xs[size_t(last) + 1]) <= Range)
    ++last;
  NearestFirst = first;
  NearestLast = last;
  store();
  return c;
}

// Needs the keys that FindNearest stored, so it runs after the scanning pass and before drawing.
void TResidualPlotter::PrepareCDSort() {
  if (CDTolerance <= 0) return;
  const int32_t n = int32_t(SortOrder.size());
  for (int32_t i = 0; i < n; ++i)
    SortOrder[size_t(i)] = i;
  TCDsorter sorter(*this);
  sorter.Sort(n);
  // Gives each point its place in the sorted order: SortOrder {2, 0, 1} yields {1, 2, 0}.
  for (int32_t k = 0; k < n; ++k)
    InverseSortOrder[size_t(SortOrder[size_t(k)])] = k;
}

void TResidualPlotter::PlotNearest(bool ShowObserved) {
  const double o = ShowObserved ? Observed() : 0;
  if (Dim) ShowObserved = false;
  const TGraphicsColor colour = MarkColour();
  static const TDoubleArray none;
  // A reference to the list's own positions: a conditional with a temporary
  // would copy the whole list for every point.
  const TDoubleArray& xs = NearestLineList ? NearestLineList->X : none;
  const double c = Calc();
  bool shown = false;
  auto show = [&](int32_t k) {
    const double y = xs[size_t(k)] - c;
    if (!(y >= YMin && y <= YMax)) return;
    shown = true;
    // The line that equals the observed position is dimmed. Clearing ShowObserved limits this to
    // one line per point.
    if (ShowObserved && MathSup::SameValue(xs[size_t(k)], o)) {
      SetMarkColour(colour | PlotOC::LightGrey);
      ShowObserved = false;
    }
    // Both the point and the line index go with the symbol, so a hit identifies the pair.
    Graph->SymbolT(CurrentX, y, Mark, Current, k, true);
    SetMarkColour(colour);
  };
  const int32_t n = int32_t(xs.size());
  if (CDTolerance <= 0) {
    for (int32_t k = std::max(NearestFirst, 0); k <= NearestLast && k < n; ++k)
      show(k);
  } else {
    const size_t i = size_t(Current);
    // A point without a group has nothing to be compared with, so it gets neither lines nor the
    // missing-line mark.
    if (i >= GroupKeyArray.size() || GroupKeyArray[i] == 0) return;
    const int32_t p = InverseSortOrder[i];
    const int32_t nObs = int32_t(SortOrder.size());
    for (int32_t k = std::max(NearestFirstArray[i], 0); k <= NearestLastArray[i] && k < n; ++k) {
      // A line is kept only if another point with the same group and order keys has a line with
      // nearly the same difference. With tolerance 0.02, a difference of 0.30 here is confirmed by
      // 0.31 there.
      const double d = xs[size_t(k)] - CalcArray[i];
      bool found = false;
      for (int32_t step : {-1, 1}) {
        for (int32_t j = p + step; !found && j >= 0 && j < nObs; j += step) {
          const size_t m = size_t(SortOrder[size_t(j)]);
          // Sorting put equal keys side by side, so the first change of key ends the search in
          // that direction.
          if (GroupKeyArray[m] != GroupKeyArray[i] || OrderKeyArray[m] != OrderKeyArray[i]) break;
          for (int32_t q = std::max(NearestFirstArray[m], 0); q <= NearestLastArray[m] && q < n;
               ++q)
            if (std::fabs(d - (xs[size_t(q)] - CalcArray[m])) <= CDTolerance) {
              found = true;
              break;
            }
        }
        if (found) break;
      }
      if (found) show(k);
    }
  }
  // Marks the calculated position itself when no line was drawn, in red, or in blue if the point
  // is already red.
  if (!shown && MissingLineHighlight && YMin <= 0 && 0 <= YMax) {
    SetMarkColour(colour == PlotOC::Red ? PlotOC::Blue : PlotOC::Red);
    Graph->SymbolT(CurrentX, 0, Mark, Current, 0, true);
    SetMarkColour(colour);
  }
}

void TResidualPlotter::ShowVerticalLabel(const std::string& Text) {
  double x1, x2, y1, y2;
  Graph->MapArg(x1, x2, y1, y2);
  Graph->StyleP(PlotOC::LightGrey, 0, 0);
  Graph->Point(CurrentX, y1);
  Graph->Join(CurrentX, y2);
  Graph->TextAngle(90);
  Graph->Text(CurrentX - 0.5 * Graph->CX(), y1, Text);
  // Turned back so that later text is not drawn vertically.
  Graph->TextAngle(0);
}

bool TResidualPlotter::Draw(int32_t i) {
  if (BeginPoint(i)) return false;
  CurrentX = X();
  if (Invalid) return false;
  CurrentY = Y();
  if (Invalid) return false;
  // Called once x and y are known. It may still reject the point or change its mark, so both are
  // tested again afterwards.
  PreparePoint();
  if (Invalid || MarkColour() == PlotOC::NoMark) return false;
  if (Dim && YStyle != TOCStyle::ocNearest) SetMarkColour(MarkColour() | PlotOC::LightGrey);
  if (SymbolStyle == TOCSymbolStyle::ocsErrorBars && MathSup::IsValidPositive(Error))
    Graph->ErrorBarY(CurrentX, CurrentY - Error, CurrentY + Error, MarkColour(), i, 0);
  else if (YStyle == TOCStyle::ocNearest)
    PlotNearest(LoadAll);
  else
    Graph->SymbolT(CurrentX, CurrentY, Mark, i, 0, true);
  AfterPoint();
  return true;
}

void TResidualPlotter::Plot(TGraphM& G) {
  Graph = &G;
  if (!ResidualWindow) throw EReportException("No residual window for the plot");
  LoadAll = ResidualWindow->LoadAll();
  // Nothing to plot from: the graph is told of the change and no drawing is started.
  if (!BeginScan()) {
    G.PlotChanged();
    return;
  }
  static Profile::TSectionName section("Residual Plot");
  Profile::TTimedSection timed(section);
  CalculationFailed = false;
  G.PlottedPoints.clear();
  double sw = 0, su = 0;
  int32_t n = 0;
  std::string title = TitleOverride;
  const bool statistics = title.empty();
  Scanning = true;
  bool first = true;
  const int32_t nObs = NObs();
  for (int32_t i = 0; i < nObs; ++i) {
    if (BeginPoint(i)) continue;
    const double x = X();
    if (Invalid) continue;
    const double y = Y();
    // Tested before Invalid, because failing points are skipped there and would never reach the
    // limit.
    if (ErrorCount > PlotOC::MaxErrors) {
      Worker::Log().WriteLn("Too many errors - skipping plot");
      // The last picture must not stand as if it were current.
      Scanning = false;
      CalculationFailed = true;
      G.PlotChanged();
      return;
    }
    if (Invalid) continue;
    if (statistics) {
      // The statistics use Obs-Calc whatever the y style shows. A point lacking either value is
      // left out of them but still counts for the axis ranges.
      const double d = Observed() - Calc();
      if (Invalid) {
        Invalid = false;
      } else {
        su += d * d;
        const double w = Weight(true);
        // A difference of 0.2 with weight 0.1 adds 4 here and 0.04 to su.
        sw += (d / w) * (d / w);
        ++n;
      }
    }
    if (first) {
      first = false;
      // The number axis spans all observations, even if the first or last is skipped.
      if (XStyle == TOCXStyle::ocxNumber) {
        XMin = 1;
        XMax = nObs;
      } else {
        XMin = XMax = x;
      }
      YMin = IncludeYZero() ? 0 : y;
      YMax = YMin;
    }
    XMin = std::min(XMin, x);
    XMax = std::max(XMax, x);
    YMin = std::min(YMin, y);
    YMax = std::max(YMax, y);
  }
  Scanning = false;
  if (first) {
    G.PlotChanged();
    return;
  }
  if (YStyle == TOCStyle::ocNearest) {
    // The scan collected positions, not differences, so its y range is replaced by the search
    // window.
    YMax = Offset + Range;
    YMin = Offset - Range;
    PrepareCDSort();
  }
  if (XStyle >= TOCXStyle::ocxAJ && XStyle <= TOCXStyle::ocxJB) XMax += 1;
  if (n > 0) {
    title = "Average Error: " + FloatToStr(std::sqrt(sw / n)) + "  ";
    // With every weight at 1 both sums agree and the second figure is left out.
    if (sw != su) title += "(Unweighted: " + FloatToStr(std::sqrt(su / n)) + ")  ";
    title += IntToStr(n) + " points";
  }
  if (XMin == XMax) {
    XMin -= 0.5;
    XMax += 0.5;
  } else {
    // The margin goes on the left only: 0 .. 100 becomes -2.5 .. 100.
    XMin -= 0.025 * (XMax - XMin);
  }
  // A flat plot at 3 becomes 2 .. 3, then 1.95 .. 3.05 with the margin.
  if (YMin == YMax) YMin -= 1;
  const double m = 0.05 * (YMax - YMin);
  YMax += m;
  YMin -= m;

  // The drawing ends on every path, so the next one does not nest in it.
  struct TFinish {
    TResidualPlotter& p;
    TGraphM& g;
    ~TFinish() {
      g.Finish();
      p.IcentrePlot = nullptr;
    }
  };
  G.Start();
  // Created after Start, so Finish is called only for a drawing that was begun, even if a later
  // step throws.
  TFinish finish{*this, G};
  G.Map(XMin, XMax, YMin, YMax);
  G.Title1(title);
  if (SymbolStyle == TOCSymbolStyle::ocsSymmetry)
    G.Title2(SymmetryKeyText);
  else if (SymbolStyle == TOCSymbolStyle::ocsDeltaJ)
    G.Title2(SymUtils::DeltaJKey());
  G.Scales(XLabel(), YTitle);
  G.PlottedPoints.clear();
  G.PlottedPoints.reserve(size_t(std::max(nObs, 0)));
  const TGraphicsColor colour = MarkColour();
  for (int32_t i = 0; i < nObs; ++i) {
    Draw(i);
    // A dimmed colour is the point's own.
    SetMarkColour(colour);
  }
}

void TResidualPlotter::RemoveLastPoints(bool Delete) {
  if (!Graph || !BeginRemove(Delete)) return;
  // Works on a copy, so the loop does not depend on the graph's own list while points are being
  // removed.
  const std::vector<TPlottedPoint> hits = Graph->SavedPoints;
  for (size_t k = hits.size(); k-- > 0;)
    Remove(hits[k].Index, Delete);
  ShowRemove(Delete);
}

void TResidualPlotter::RemovePoints(double X1, double X2, double Y1, double Y2, bool Outside,
                                    bool Delete) {
  if (!Graph || !BeginRemove(Delete)) return;
  MathSup::InOrder(X1, X2);
  MathSup::InOrder(Y1, Y2);
  const std::vector<TPlottedPoint> points = Graph->PlottedPoints;
  // Plot draws in ascending index, so going backwards takes the higher indexes first and a
  // deletion does not shift those still to come.
  for (size_t k = points.size(); k-- > 0;) {
    const TPlottedPoint& p = points[k];
    if (p.Index < 0) continue;
    const bool inside = p.X >= X1 && p.X <= X2 && p.Y >= Y1 && p.Y <= Y2;
    // Points on the border count as inside. With Outside false the inner points go; with it true
    // the others do.
    if (inside != Outside) Remove(p.Index, Delete);
  }
  ShowRemove(Delete);
}

bool TResidualPlotter::BeginRemove(bool) {
  NotRemoved = 0;
  LastRemovedLine = -1;
  // The scan state is set up afresh because Remove may ask for the current point's values; false
  // stops the removal before any point is touched.
  return BeginScan();
}

void TResidualPlotter::ShowRemove(bool) {
  if (NotRemoved > 0) Global::ShowInfo(IntToStr(NotRemoved) + " points not removed");
}
