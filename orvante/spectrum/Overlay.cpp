/*
 * Holds a collection of plots, loads spectra and pictures into it, draws them in strips and finds
 * the peak under a mouse window. Overlay::AddToOverlay fills a collection from a file, and
 * FixupProperties then sorts its plots into LowerPlots and UpperPlots, the raw pointer lists that
 * drawing and picking walk. Show draws the lower plots and tags the entries in the caller's ranges
 * with plot and strip numbers; FindPeak reads those tags back, so it needs the ranges of the
 * latest drawing. A peak it settles on goes to the single-peak window or to AddPeak, which stores
 * a mark in the plot's own unadjusted scale. Separate, stored by Show and Show2D, also steers how
 * FindPeak and ShowPeaks behave later.
 */
#include "orvante/spectrum/Overlay.h"

#include "orvante/engine/GlobalModel.h"
#include "orvante/spectrum/CalSource.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <ctime>

#include "orvante/PDFReader/PDFReader.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/ExpPlotChannels.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/PeakFinders.h"
#include "utils/Profile.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/GStyles.h"
#include "wutils/GraphM.h"

ORV_CLASS_INFO(TLoomisWoodBase, "")

ORV_CLASS_INFO(TPlot, ",Colour=None,AutoMin=true,AutoMax=true,Ymax=1,FrequencyScale=1",
               Props::Parameter("FrequencyOffset", pFrequencyOffset),
               Props::Parameter("FrequencyScale", pFrequencyScale),
               Props::EnumSetting("Units", sUnits, Mixture::ResonanceUnitsInfo),
               Props::EnumSetting("IntensityUnits", sIntensityUnits, Mixture::IntensityUnitsInfo),
               Props::Setting("Colour", sColour), Props::Flag("Hide", sHide),
               Props::Flag("ZeroValid", sZeroValid), Props::Flag("FixCentre", sFixCentre),
               Props::Flag("TwoD", sTwoD))

ORV_CLASS_INFO(TOverlays, ",PeakThreshold=0.5",
               Props::EnumSetting("Units", sUnits, Mixture::ResonanceUnitsInfo),
               Props::EnumSetting("IntensityUnits", sIntensityUnits, Mixture::IntensityUnitsInfo),
               Props::Flag("ContourFile", sContourFile),
               Props::Integer<&TMNode::GetSetting, &TOverlays::SetNComponents>("nComponents",
                                                                               snComponents),
               Props::Parameter("PeakThreshold", pPeakThreshold))

// ---------------------------------------------------------------------------
// What the windows answer

namespace CalFrm {
// This and the three forwards below ask the shell anew on each call and keep nothing, so an answer
// may change between two calls, for instance between drawing a plot and picking a peak on it.
TMNode* CalibratingPlot() {
  return Global::Shell().CalibratingPlot();
}
} // namespace CalFrm

namespace MainForm {
bool UsePeakFitter() {
  return Global::Shell().UsePeakFitter();
}
} // namespace MainForm

namespace PeakFindForm {
void ShowSinglePeak(const TFoundPeak& peak) {
  Global::Shell().ShowSinglePeak(peak);
}
} // namespace PeakFindForm

namespace LoomisWoodFrm {
TLoomisWoodBase* ActiveLoomisWood() {
  return Global::Shell().ActiveLoomisWood();
}
} // namespace LoomisWoodFrm

namespace {

// Accepts both slash and backslash, so a path written on either kind of system splits the same
// way.
std::string BaseNameOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// The dot is looked for in the base name only, so "run.d/scan" has no extension. The result keeps
// its dot and is in lower case: "a/Scan.OVR" gives ".ovr", which is the form the comparisons in
// SaveToFile and AddToOverlay expect.
std::string ExtensionOf(const std::string& fileName) {
  const std::string name = BaseNameOf(fileName);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : LowerCase(name.substr(dot));
}

// Cuts at the last dot only: "a.b.ovr" gives "a.b".
std::string StemOf(const std::string& fileName) {
  std::string name = BaseNameOf(fileName);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Body of the TPlot operations that a concrete plot has to override. Because it is declared
// noreturn, the members with a result can call it and end without a return statement.
[[noreturn]] void AbstractError() {
  throw Exception("Abstract Error");
}

} // namespace

// ---------------------------------------------------------------------------
// TLoomisWoodBase

TLoomisWoodBase::TLoomisWoodBase(TMNode* owner)
    : TMNodeExprVarsNoConstants(owner), m_peaks(std::make_unique<TPeaks>(this)) {}

TLoomisWoodBase::~TLoomisWoodBase() = default;

// Gives nullptr for a null node. The static_cast is unchecked, so it relies on the lookup
// returning only nodes of the class whose info is passed in.
TLoomisWoodBase* TLoomisWoodBase::AttachedTo(TMNode* node) {
  if (!node) return nullptr;
  return static_cast<TLoomisWoodBase*>(
      MNodeExpr::ActiveMNodeExpr(node, &TLoomisWoodBase::StaticClassInfo()));
}

// ---------------------------------------------------------------------------
// TPlot

namespace {

// Looked up as i - 1 by HelpOnSetting, so the texts must stay in the order of the setting numbers
// 1 to 9. A new setting needs its text here and a wider range check there.
constexpr const char* PlotSettingsNames[] = {
    "Horizontal Axis units.",
    "Verical units of the data; select arbitrary to autoscale the plot",
    "Colour for plot.",
    "Set to hide this plot.",
    "Set if zero in data is correct.",
    "Apply FrequencyScale so that centre does not move if set",
    "Set Ymin automatically to minimum point in plot range",
    "Set Ymax automatically to maximum point in plot range",
    "2D or double resonance plot, with two frequency axes"};

constexpr const char* PlotParameterNames[] = {
    "Frequency offset used when displaying plot.",
    "Scaling factor for frequency; see also FixCentre",
    "Lower end of current plot vertical range; overwritten if automin set",
    "Upper end of current plot vertical range; overwritten if automax set"};

} // namespace

// Appends to the inherited comma-separated list, so the entries of the base class stay in force.
TPlot::TPlot(TMNode* owner) : TStretchableMNode(owner), m_peaks(std::make_unique<TPeaks>(this)) {
  UnscaledParameters += ",FrequencyScale";
}

// The peak set was built with a pointer to this plot, so it goes first, while the plot's other
// members still exist.
TPlot::~TPlot() {
  m_peaks.reset();
}

void TPlot::Constructed() {
  TStretchableMNode::Constructed();
  AutoName = true;
}

// Maps a raw data position to the displayed one, still in the plot's own units. With sFixCentre
// the scale acts about the middle of the raw range: for raw limits 10 and 20, scale 2 and offset
// 0, the centre 15 stays at 15 while 20 moves to 15 + 2 * 5 = 25. Without the flag, 20 would move
// to 40.
double TPlot::AdjustFrequency(double x) const {
  const double o = GetParameter(pFrequencyOffset), s = GetParameter(pFrequencyScale);
  if (GetFlag(sFixCentre)) {
    const double c = (RawHMin + RawHMax) * 0.5;
    return o + c + s * (x - c);
  }
  return o + s * x;
}

// Exact inverse of AdjustFrequency, so the two must change together: with the same numbers, 25
// goes back to 15 + 10 / 2 = 20. The scale must not be 0.
double TPlot::DeAdjustFrequency(double y) const {
  const double o = GetParameter(pFrequencyOffset), s = GetParameter(pFrequencyScale);
  if (GetFlag(sFixCentre)) {
    const double c = (RawHMin + RawHMax) * 0.5;
    return c + (y - o - c) / s;
  }
  return (y - o) / s;
}

// A negative scale turns the range round, so the raw minimum then gives the upper end. Raw limits
// 10 and 20 with scale -1 and offset 0 become -20 to -10. GetHMin does the same the other way,
// which keeps GetHMin <= GetHMax.
double TPlot::GetHMax() const {
  return GetParameter(pFrequencyScale) >= 0 ? AdjustFrequency(RawHMax) : AdjustFrequency(RawHMin);
}

double TPlot::GetHMin() const {
  return GetParameter(pFrequencyScale) >= 0 ? AdjustFrequency(RawHMin) : AdjustFrequency(RawHMax);
}

double TPlot::GetIMin() const {
  AbstractError();
}
double TPlot::GetIMax() const {
  AbstractError();
}
void TPlot::ClearSelection() {
  AbstractError();
}
bool TPlot::Empty() const {
  AbstractError();
}
bool TPlot::FindPeak(double, double, TFoundPeak&, TResonanceUnits) {
  AbstractError();
}
void TPlot::LoadFromFile(const std::string&, TResonanceUnits, bool, TIntensityUnits) {
  AbstractError();
}
void TPlot::Invert() {
  AbstractError();
}
void TPlot::SaveForUndo() {
  AbstractError();
}
void TPlot::Undo() {
  AbstractError();
}
void TPlot::SelectFrequencyRange(double, double) {
  AbstractError();
}
double TPlot::Resolution() const {
  AbstractError();
}

// Adjusts first and converts second, because offset and scale are expressed in the plot's own
// units.
double TPlot::ConvertPeakPosition(double x, TResonanceUnits u) const {
  return double(Units::Convert(AdjustFrequency(x), GetUnits(sUnits), u));
}

// An automatic limit takes the value passed in and stores it as the parameter; a fixed limit
// overwrites the argument with the stored parameter. An override therefore has to work out the
// data limits before it calls this.
bool TPlot::LimitsInRange(TSimulation*, double& ymin, double& ymax, TIntensityUnits, double) {
  if (GetFlag(sAutoMin))
    ModifyParameter(pYmin, ymin, false, false);
  else
    ymin = GetParameter(pYmin);
  if (GetFlag(sAutoMax))
    ModifyParameter(pYmax, ymax, false, false);
  else
    ymax = GetParameter(pYmax);
  return true;
}

void TPlot::OffsetBy(double shift) {
  SetParameter(pFrequencyOffset, GetParameter(pFrequencyOffset) + shift);
}

// A plot without a second dimension draws nothing here. The false result keeps TOverlays::Show2D
// from tagging a range that belongs to another plot.
bool TPlot::Show2D(TGraphM&, TSimulation*, const TPlotRange&, TPlotRanges&, bool, bool, bool) {
  return false;
}

bool TPlot::TwoDLimits(TSimulation*, double&, double&) {
  return false;
}

TResonanceUnits TPlot::PlotUnitsOf(const TSimulation* sim) const {
  return sim ? sim->GetUnits(TSimulation::sPlotUnits) : GetUnits(sUnits);
}

bool TPlot::Calibrating() const {
  TMNode* p = CalFrm::CalibratingPlot();
  return p && p == this;
}

// A name given explicitly ends automatic naming and an empty one brings it back. SaveToFile
// renames through this method too, so a plot takes its name from a file only once.
void TPlot::SetName(const std::string& name) {
  TStretchableMNode::SetName(name);
  AutoName = name.empty();
}

void TPlot::WriteFloatableValue(int32_t i, const std::string& defaultText, TDOMElement* element,
                                bool compare) {
  // Limits recomputed on every display are not worth keeping.
  if (i == pYmin && GetFlag(sAutoMin)) return;
  if (i == pYmax && GetFlag(sAutoMax)) return;
  TStretchableMNode::WriteFloatableValue(i, defaultText, element, compare);
}

std::string TPlot::HelpOnParameter(int32_t i) const {
  if (i >= 1 && i <= 4) return PlotParameterNames[i - 1];
  return TStretchableMNode::HelpOnParameter(i);
}

std::string TPlot::HelpOnSetting(int32_t i) const {
  if (i >= 1 && i <= 9) return PlotSettingsNames[i - 1];
  return TStretchableMNode::HelpOnSetting(i);
}

// Converts the marked peaks only; the frequency offset and the limits are left as they are. It
// works on a copy of each peak, which SetPeak writes back.
void TPlot::ScaleParameters(TResonanceUnits from, TResonanceUnits to) {
  for (int32_t i = 0; i < m_peaks->GetNPeaks(); ++i) {
    TPeak p = m_peaks->GetPeak(i);
    // The width is converted while Measured is still in the old units, since the conversion
    // depends on the position. Swapping the two steps would give wrong widths. A NaN width means
    // there is none to convert.
    if (!std::isnan(p.StdDev))
      p.StdDev = double(Units::ConvertWidth(p.StdDev, p.Measured, from, to));
    p.Measured = double(Units::Convert(p.Measured, from, to));
    m_peaks->SetPeak(i, p);
  }
}

void TPlot::CycleUnits() {
  const TResonanceUnits old = GetUnits(sUnits);
  // Steps through the enumerators by number and wraps from angAir to cm1, so angAir has to remain
  // the last one in the cycle and the values must be consecutive.
  const TResonanceUnits next =
      old == TResonanceUnits::angAir ? TResonanceUnits::cm1 : TResonanceUnits(int(old) + 1);
  ScaleParameters(old, next);
  SetUnits(sUnits, next);
}

// Takes the peak by value, because it is converted and rounded here before being published; the
// caller's copy stays as it was.
void TPlot::AddPeak(TFoundPeak peak, int32_t index) {
  TPeak mark = Peak::EmptyPeak;
  peak.ConvertUnits(GetUnits(sUnits));
  // Marks are kept without offset and scale, so they follow the plot when those change; ShowPeaks
  // applies the adjustment again when drawing. During calibration of this plot the position is
  // stored as it was found, and ShowPeaks passes the matching flag.
  mark.Measured = Calibrating() ? peak.Position : DeAdjustFrequency(peak.Position);
  m_peaks->AddPeak(mark);
  // Only the published copy is rounded, as the mark was stored above at full precision. The
  // increments come from the width: a width of 0.5 gives 0.05 for the position and 0.005 for the
  // width. Without a positive width there is no increment to round to.
  if (peak.Width > 0) {
    const double w = peak.Width;
    peak.Position = double(MathSup::RoundToIncrement(peak.Position, 0.1 * w));
    peak.Width = double(MathSup::RoundToIncrement(w, 0.01 * w));
  }
  Global::PeakMeasured(peak, index);
}

// Draws the marks of this plot and those of the active Loomis-Wood diagram if it belongs here. The
// shift is the strip's horizontal displacement, added to the visible limits so that they select
// marks in the coordinates of the spectrum. Returns whether any mark was drawn.
bool TPlot::ShowPeaks(TGraphM& graph, double ylo, double yhi, TSimulation* sim, double shift) {
  double x1, x2, y1, y2;
  graph.MapArg(x1, x2, y1, y2);
  MathSup::InOrder(x1, x2);
  x1 += shift;
  x2 += shift;
  const auto* collection = dynamic_cast<const TOverlays*>(Owner());
  if ((collection && collection->Separate) || (Owner() && Owner()->Count() == 1)) graph.Style(4);
  const double dx = graph.PixelSize(true);
  TLoomisWoodBase* lw = LoomisWoodFrm::ActiveLoomisWood();
  // The active diagram may belong to an unrelated plot. It counts only if its owner is this plot
  // or the collection holding this plot.
  if (lw && !(lw->Owner() == this || (Owner() && lw->Owner() == Owner()))) lw = nullptr;
  const TResonanceUnits units = PlotUnitsOf(sim);
  const TPeaks::TPositionConverter convert = [this](double x, TResonanceUnits u) {
    return ConvertPeakPosition(x, u);
  };
  int32_t n =
      m_peaks->Plot(graph, units, x1, x2, ylo, yhi, dx, shift, !Calibrating(), convert, false);
  if (lw) n += lw->Peaks().Plot(graph, units, x1, x2, ylo, yhi, dx, shift, true, convert, true);
  return n > 0;
}

// Draws the name and the marks, not the data, which is left to the concrete plot. The graph's
// mapping is changed to the strip's and put back before returning, so callers can go on using
// their own coordinates.
bool TPlot::Show(TGraphM& graph, TSimulation* sim, TIntensityUnits, const TPlotRange& range,
                 TPlotRanges&, bool, bool showName, bool, double shift) {
  double sx1, sx2, sy1, sy2;
  graph.MapArg(sx1, sx2, sy1, sy2);
  GraphRange::MapFromPlotRange(graph, range);
  if (showName) {
    const TResonanceUnits to = PlotUnitsOf(sim), from = GetUnits(sUnits);
    double x1 = double(Units::Convert(GetHMin(), from, to));
    double x2 = double(Units::Convert(GetHMax(), from, to));
    MathSup::InOrder(x1, x2);
    double lo, hi, y1, y2;
    graph.MapArg(lo, hi, y1, y2);
    const bool reversed = lo > hi;
    MathSup::InOrder(lo, hi);
    // The name goes on the side with more free room. On an axis from 0 to 100, a plot from 10 to
    // 40 has 60 free above and 10 below, so the text starts at 40; one from 50 to 95 has its text
    // end at 50.
    const bool right = hi - x2 >= x1 - lo;
    int justify = right ? GStyles::jLeft : GStyles::jRight;
    // On a reversed axis larger values lie to the left, so the justification is swapped to keep
    // the text running away from the data.
    if (reversed) justify = justify == GStyles::jLeft ? GStyles::jRight : GStyles::jLeft;
    graph.TextJ(right ? x2 : x1, (range.Value1 + range.Value2) * 0.5, justify, GetName());
  }
  const bool drawn = ShowPeaks(graph, range.Value1, range.Value2, sim, shift);
  graph.Map(sx1, sx2, sy1, sy2);
  return drawn;
}

// ---------------------------------------------------------------------------
// TOverlays

namespace {

constexpr const char* OverlaySettingNames[] = {
    "Frequency/Wavelength Units for plot.", "Intensity units for plot",
    "Set to read an extrenal observation file when contour fitting, typically to set "
    "constraints."};

} // namespace

namespace Overlay {
// Numbers the sources of merged streams that have no file name, giving "Plt1", "Plt2" and so on.
// It is shared by all collections and is not reset here.
int32_t LoadCount = 1;
// Fixed seed, so the fallback colours come in the same sequence in each run of a program.
std::minstd_rand& ColourRandom() {
  static std::minstd_rand r(12345);
  return r;
}
} // namespace Overlay

TOverlays::TOverlays(TMNode* owner) : TRootMNode(owner) {}

TOverlays::~TOverlays() = default;

// Children need not be plots, since variables and tables can sit in the collection as well. A plot
// index is therefore not an index for GetItem.
int32_t TOverlays::NPlots() const {
  int32_t n = 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (dynamic_cast<TPlot*>(GetItem(i))) ++n;
  return n;
}

// Counts through the children on each call, so loops over GetPlot take quadratic time. With no
// plots the upper bound is -1 and no index passes the check.
TPlot* TOverlays::GetPlot(int32_t i) const {
  RangeCheck(i, 0, int64_t(NPlots()) - 1);
  int32_t n = 0;
  for (int32_t k = 0; k < Count(); ++k)
    if (auto* p = dynamic_cast<TPlot*>(GetItem(k))) {
      if (n == i) return p;
      ++n;
    }
  throw ERangeError("Range check error");
}

TPlot* TOverlays::GetLowerPlot(int32_t i) const {
  RangeCheck(i, 0, int64_t(LowerPlots.size()) - 1);
  return LowerPlots[size_t(i)];
}

TPlot* TOverlays::GetUpperPlot(int32_t i) const {
  RangeCheck(i, 0, int64_t(UpperPlots.size()) - 1);
  return UpperPlots[size_t(i)];
}

// Counts the live children, while drawing walks LowerPlots and UpperPlots. The strip heights fit
// only if FixupProperties has run since plots were last added, removed or switched between one and
// two dimensions.
int32_t TOverlays::NVisible(bool twoD) const {
  int32_t n = 0;
  for (int32_t k = 0; k < Count(); ++k)
    if (auto* p = dynamic_cast<TPlot*>(GetItem(k)); p && p->TwoD() == twoD && !p->Hidden()) ++n;
  return n;
}

// Rebuilds the two plot lists and the overall ranges. The lists hold unowned pointers, so it must
// run after a plot has been added or removed and before the next drawing. They are refilled before
// the early return, so they are current even when the base class reports an error, which is passed
// on to the caller.
std::unique_ptr<Exception> TOverlays::FixupProperties() {
  assert(MNode::IsMainThread());
  HaveRange = false;
  std::unique_ptr<Exception> e = TRootMNode::FixupProperties();
  LowerPlots.clear();
  UpperPlots.clear();
  std::vector<TPlot*> plots;
  for (int32_t k = 0; k < Count(); ++k)
    if (auto* p = dynamic_cast<TPlot*>(GetItem(k))) {
      plots.push_back(p);
      (p->TwoD() ? UpperPlots : LowerPlots).push_back(p);
    }
  if (e || plots.empty()) return e;
  const TResonanceUnits units = GetUnits(sUnits);
  const TIntensityUnits iu = GetIntensityUnits(sIntensityUnits);
  bool found = false;
  for (TPlot* p : plots) {
    // Calibration sources, empty plots and hidden plots do not widen the range. If no other plot
    // is left, HaveRange stays false and HMin and HMax mean nothing.
    if (p->IsCalibrationSource() || p->Empty() || p->Hidden()) continue;
    const TResonanceUnits pu = p->GetUnits(TPlot::sUnits);
    const double hmin = p->GetHMin(), hmax = p->GetHMax();
    double lo = double(Units::Convert(hmin, pu, units));
    double hi = double(Units::Convert(hmax, pu, units));
    MathSup::InOrder(lo, hi);
    if (!HaveRange || HMin > lo) HMin = lo;
    if (!HaveRange || HMax < hi) HMax = hi;
    HaveRange = true;
    const TIntensityUnits piu = p->GetIntensityUnits(TPlot::sIntensityUnits);
    // Arbitrary units share no scale with the others, so such plots are left out of the intensity
    // range; if no other plot contributes, it becomes 0 to 1. The conversion can depend on
    // frequency, and the middle of the plot stands for all of it.
    if (!Units::IsArbitraryStyle(piu)) {
      const double mid = (hmin + hmax) * 0.5;
      const auto* ep = dynamic_cast<const TExperimentalPlot*>(p);
      const bool lineList = ep && ep->IsLineList();
      const double imin = Units::ConvertIntensity(p->GetIMin(), mid, pu, units, piu, iu, lineList);
      const double imax = Units::ConvertIntensity(p->GetIMax(), mid, pu, units, piu, iu, lineList);
      if (!found || IMin > imin) IMin = imin;
      if (!found || IMax < imax) IMax = imax;
      found = true;
    }
  }
  if (!found) {
    IMin = 0;
    IMax = 1;
  }
  // A single point would give an axis of zero width. Position 100 becomes 99 to 101. Position 0.5
  // becomes 0.05 to 1.5, as the 0.1 * HMin term keeps a small positive lower end above zero.
  if (HaveRange && HMin == HMax) {
    HMin = std::max(HMin - 1, 0.1 * HMin);
    HMax = HMax + 1;
  }
  return e;
}

int32_t TOverlays::ReadProperties(TDOMElement* element, bool reportUnread) {
  assert(MNode::IsMainThread());
  // Read before the base class handles the rest of the element, so FileVersion already describes
  // the file while the children are being read.
  const std::string version = MNode::ReadValue(element, "Version", "", {}, true);
  FileVersion = Global::DecodeOrvanteVersion(version);
  return TRootMNode::ReadProperties(element, reportUnread);
}

TDOMElement* TOverlays::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  TDOMElement* e = TRootMNode::WriteProperties(parent, allDynamic, withChildren);
  MNode::WriteValue(e, "Version", Global::VersionInfo(), "");
  return e;
}

// Writes the whole collection, except for ".dat", where only the experimental plots are written as
// plain data with a line break between them; pictures and other children are then left out.
// Automatic names are settled first so that they reach the file.
void TOverlays::SaveToFile(const std::string& fileName) {
  assert(MNode::IsMainThread());
  const std::string base = StemOf(fileName);
  const int32_t n = NPlots();
  for (int32_t i = 0; i < n; ++i) {
    TPlot* p = GetPlot(i);
    // Saving as "scan.ovr" names a single plot "scan"; with several, a plot called "P1" becomes
    // "scan-P1". SetName clears AutoName, so a later save under another name leaves these names
    // alone.
    if (p->AutoName) p->SetName(n == 1 ? base : base + "-" + p->GetName());
  }
  if (ExtensionOf(fileName) != ".dat") {
    TRootMNode::SaveToFile(fileName);
    return;
  }
  TFileStream stream(fileName, fmCreate);
  bool first = true;
  for (int32_t k = 0; k < Count(); ++k)
    if (auto* p = dynamic_cast<TExperimentalPlot*>(GetItem(k))) {
      if (!first) UCompat::WriteNewLine(stream);
      first = false;
      p->SimpleSaveToStream(stream, false);
    }
}

// When plots were already present, names shorter than four characters get a prefix telling where
// the plot came from. Those before the old count take the collection's earlier name, the rest the
// file name: "P1" from "data/run2.ovr" becomes "run2.ovr P1". This relies on merged plots being
// placed after the existing ones. The old name is read first because the merge may replace it.
int32_t TOverlays::MergeFromStream(TStream& stream, const std::string& fileName,
                                   bool showWarnings) {
  assert(MNode::IsMainThread());
  const int32_t before = NPlots();
  const std::string oldName = GetName();
  const int32_t result = TRootMNode::MergeFromStream(stream, fileName, showWarnings);
  if (before > 0) {
    std::string source;
    if (fileName.empty() || fileName == "<stream>")
      source = "Plt" + IntToStr(Overlay::LoadCount++);
    else
      source = BaseNameOf(fileName);
    const int32_t n = NPlots();
    for (int32_t i = 0; i < n; ++i) {
      TPlot* p = GetPlot(i);
      const std::string name = p->GetName();
      if (name.size() < 4) p->SetName((i < before ? oldName : source) + " " + name);
    }
  }
  return result;
}

// Setter behind the nComponents property. The value is stored before the plots are told, so that
// the new count is in place when they adjust their parameter names.
void TOverlays::SetNComponents(int32_t index, int32_t value) {
  SetSetting(index, value);
  for (int32_t k = 0; k < Count(); ++k)
    if (auto* p = dynamic_cast<TExperimentalPlot*>(GetItem(k))) p->AdjustParameterNames();
}

void TOverlays::Invert() {
  for (TPlot* p : LowerPlots)
    p->Invert();
}

// Changes the collection's display units only. The plots keep their own units and are converted
// when ranges are built.
void TOverlays::CycleUnits() {
  const TResonanceUnits old = GetUnits(sUnits);
  SetUnits(sUnits,
           old == TResonanceUnits::angAir ? TResonanceUnits::cm1 : TResonanceUnits(int(old) + 1));
}

std::string TOverlays::HelpOnSetting(int32_t i) const {
  if (i >= 1 && i <= 3) return OverlaySettingNames[i - 1];
  return TRootMNode::HelpOnSetting(i);
}

std::string TOverlays::HelpOnParameter(int32_t i) const {
  if (i == pPeakThreshold) return "Threshold for peak finder.";
  return TRootMNode::HelpOnParameter(i);
}

// Finds one vertical range for all visible lower plots. It returns false and leaves ymin and ymax
// as they were if no plot gives limits. noUnitLabel stays true when only plots in arbitrary units
// contributed, and the shared axis then has no title.
bool TOverlays::LimitsInRange(TSimulation* sim, double& ymin, double& ymax, TIntensityUnits iu,
                              bool& noUnitLabel) {
  bool found = false;
  noUnitLabel = true;
  // Plots with real units go first, because those in arbitrary units are fitted into the range
  // that the first pass found. In a single pass the result would depend on the order of the plots.
  for (int pass = 0; pass < 2; ++pass)
    for (TPlot* p : LowerPlots) {
      if (p->Hidden()) continue;
      const bool arbitrary = Units::IsArbitraryStyle(p->GetIntensityUnits(TPlot::sIntensityUnits));
      if (arbitrary != (pass == 1)) continue;
      double lo = 0, hi = 0;
      if (!p->LimitsInRange(sim, lo, hi, iu, 0)) continue;
      if (!arbitrary) {
        noUnitLabel = false;
      } else {
        if (!found) {
          ymin = 0;
          ymax = 1;
        }
        // Scaled into the range found so far; a plot whose top is 0 has no
        // scale to offer and keeps the lower limit.
        const double top = hi;
        hi = ymax;
        // With a valid zero the data keep their proportions. For a range of 0 to 10 and a plot
        // from -2 to 4, the top moves to 10 and the bottom to 10 * -2 / 4 = -5, which lowers ymin
        // to -5.
        if (p->GetFlag(TPlot::sZeroValid) && top != 0)
          lo = std::min(0.0, ymax * lo / top);
        else
          lo = ymin;
      }
      if (found) {
        ymin = std::min(ymin, lo);
        ymax = std::max(ymax, hi);
      } else {
        ymin = lo;
        ymax = hi;
        found = true;
      }
    }
  return found;
}

// Joins the limits of the visible two-dimensional plots. If none answers, the result is false and
// lo and hi keep the caller's values.
bool TOverlays::TwoDLimits(TSimulation* sim, double& lo, double& hi) {
  bool any = false;
  for (TPlot* p : UpperPlots) {
    if (p->Hidden()) continue;
    double a = lo, b = hi;
    if (!p->TwoDLimits(sim, a, b)) continue;
    if (!any) {
      lo = a;
      hi = b;
    } else {
      lo = std::min(lo, a);
      hi = std::max(hi, b);
    }
    any = true;
  }
  return any;
}

// The count starts at 1 for the simulation itself, and each visible plot adds one strip or the
// number its diagram asks for. One plain plot and one diagram of five strips give 1 + 1 + 5 = 7,
// so the simulation gets a seventh. The sign of fraction is kept, and nothing changes unless a
// diagram wants shrinking.
void TOverlays::AdjustPlotFraction(double& fraction) {
  int32_t count = 1;
  TLoomisWoodBase* own = TLoomisWoodBase::AttachedTo(this);
  bool shrink = own && own->ShrinkSimulation();
  for (TPlot* p : LowerPlots) {
    if (p->Hidden()) continue;
    if (TLoomisWoodBase* d = TLoomisWoodBase::AttachedTo(p)) {
      count += d->NPlots();
      shrink = shrink || d->ShrinkSimulation();
    } else {
      count += 1;
    }
  }
  if (shrink) fraction = fraction > 0 ? 1.0 / count : -1.0 / count;
}

// Stacks the visible lower plots in equal strips when separate, else draws them over each other.
// Each drawn strip is identified in ranges by Index = plot index + 10 + 1000 * strip number, with
// Shift as its horizontal displacement. The tag goes on the last entry, which is taken to be the
// one that the plot has just added. The scheme leaves room for fewer than 990 lower plots.
void TOverlays::Show(TGraphM& graph, TSimulation* sim, TIntensityUnits iu, const TPlotRange& range,
                     TPlotRanges& ranges, bool showAxis, bool separate) {
  assert(MNode::IsMainThread());
  Separate = separate;
  const int32_t n = NVisible(false);
  if (n == 0) return;
  double offset = 0;
  const double frac = separate ? 1.0 / n : 1.0;
  TPlotRange shared = range;
  // Several plots in one strip share a single axis. It is drawn here once, and clearing showAxis
  // makes the plots use the shared range instead of drawing axes of their own.
  if (showAxis && n > 1 && !separate) {
    showAxis = false;
    bool noUnitLabel = true;
    LimitsInRange(sim, shared.Value1, shared.Value2, iu, noUnitLabel);
    if (!Units::IsArbitraryStyle(iu)) {
      double x1, x2, y1, y2;
      graph.MapArg(x1, x2, y1, y2);
      const bool preserveArea = sim && sim->GetFlag(TSimulation::sPreserveArea);
      const TResonanceUnits plotUnits =
          sim ? sim->GetUnits(TSimulation::sPlotUnits) : GetUnits(sUnits);
      const std::string title =
          noUnitLabel ? std::string()
                      : Units::NameOfIntensityUnit(iu, false, preserveArea, plotUnits);
      GraphRange::AxisFromPlotRange(shared, graph, x1, title);
    }
  }
  for (int32_t i = 0; i < int32_t(LowerPlots.size()); ++i) {
    TPlot* p = LowerPlots[size_t(i)];
    if (p->Hidden()) continue;
    const TPlotRange strip =
        showAxis ? GraphRange::PlotRange(graph, offset, offset + frac, 0, 1, 0, 0) : shared;
    const TLineStyle& pen = graph.GetLineStyle();
    // The previous plot may have left its own colour in the pen. Colour goes back to black, while
    // width and pattern are kept.
    graph.StyleP(0x000000, pen.Width(), pen.Pattern());
    TLoomisWoodBase* d = TLoomisWoodBase::AttachedTo(p);
    const int32_t m = d ? d->NPlots() : 0;
    if (m <= 1) {
      if (p->Show(graph, sim, iu, strip, ranges, showAxis, separate && n > 1, false, 0) &&
          !ranges.empty())
        ranges.back().Index = i + 10;
    } else {
      auto* e = dynamic_cast<TExperimentalPlot*>(p);
      // The product takes the place of the last strip, so at least two other strips are needed to
      // multiply. A count of -1 switches it off; a count of 0 or more also implies that e is not
      // null, which the AccumulateProduct call relies on.
      const bool product = d->ShowProduct() && e && m > 2;
      int32_t contributed = product ? 0 : -1;
      TDoubleArray px, py;
      const double c = std::clamp(d->YOffset(), -1.2, 1.2);
      // Chosen so that m strips, each c * h above the one before, exactly fill frac. With frac 1,
      // m 5 and c 0.25, h is 1 / (1 + 4 * 0.25) = 0.5; the strips start at 0, 0.125, 0.25, 0.375
      // and 0.5, and the last ends at 1. With c = 0 they all coincide.
      const double h = frac / (1 + (m - 1) * std::fabs(c));
      // A negative offset stacks downwards, so the first strip starts high. With c = -0.25 in the
      // same example it starts at 0.5 and the last one at 0.
      double start = c < 0 ? offset - (m - 1) * c * h : offset;
      // Shifts are taken relative to strip 0, which is therefore drawn unshifted and agrees with
      // the horizontal axis.
      const double x0 = d->XShift(0);
      for (int32_t k = 0; k < m; ++k) {
        const double dx = d->XShift(k) - x0;
        const TPlotRange sub = GraphRange::PlotRange(graph, start, start + h, 0, 1, 0, 0);
        if (!(product && k == m - 1)) {
          if (p->Show(graph, sim, iu, sub, ranges, showAxis, separate && n > 1, false, dx) &&
              !ranges.empty()) {
            ranges.back().Index = i + 10 + 1000 * k;
            ranges.back().Shift = dx;
          }
          // Each contributing strip multiplies into py at its own shift, whether or not it was
          // drawn. Note the argument order, y before x, the opposite of ShowProduct.
          if (contributed >= 0 && e->AccumulateProduct(sim, iu, dx, py, px)) ++contributed;
        }
        if (k == m - 1 && contributed > 1) ShowProduct(graph, sub, px, py, ranges);
        start += c * h;
      }
    }
    if (separate) offset += frac;
  }
  // The accumulator serves one drawing only, so it has to be set again before the next one that
  // should count peaks.
  AccumulatorPlot = nullptr;
}

void TOverlays::ShowProduct(TGraphM& graph, const TPlotRange& sub, const TDoubleArray& px,
                            const TDoubleArray& py, TPlotRanges& ranges) {
  // The two points at each end are where the contributors' ends meet.
  const int32_t last = int32_t(px.size()) - 3;
  // last is an index, not a count, and the usable points run from 2 to last. Fewer than five
  // points leave none, and the strip stays empty.
  if (last < 2) return;
  double lo, hi;
  MathSup::Limits(py, lo, hi, 2, last);
  if (lo == hi) hi = lo + 1;
  double x1, x2, y1, y2;
  graph.MapArg(x1, x2, y1, y2);
  TPlotRange r = sub;
  r.Value1 = lo;
  r.Value2 = hi;
  // Plot codes start at 10, so 0 keeps FindPeak from treating the product as a strip of a plot.
  r.Index = 0;
  GraphRange::MapFromPlotRange(graph, r);
  graph.ClipPoint(px[2], py[2]);
  for (int32_t j = 3; j <= last; ++j)
    graph.ClipJoin(px[size_t(j)], py[size_t(j)]);
  if (AccumulatorPlot) {
    TExperimentalPlot& acc = *AccumulatorPlot;
    const int32_t na = acc.NPoints();
    for (int32_t j = 2; j <= last; ++j) {
      // Adds one count to the nearest accumulator point for each product point above a tenth of
      // the maximum: with a maximum of 20, only values above 2 count. The negated test also skips
      // NaN. Hits on the accumulator's first or last point are not counted.
      if (!(py[size_t(j)] > 0.1 * hi)) continue;
      const int32_t k = PeakFinders::ClosestPoint(px[size_t(j)], acc.X, true, 0, na - 1);
      if (k > 0 && k < na - 1) acc.Y[size_t(k)] += 1;
    }
  }
  graph.Map(x1, x2, y1, y2);
  GraphRange::AxisFromPlotRange(r, graph, x1, "Product");
  GraphRange::AddPlotRange(ranges, r);
}

// Works inside the vertical band given by range. With two separate plots, a band from 0.5 to 1 is
// divided at 0.75. When several plots share the band, showAxis is turned off and only the first
// visible plot is asked to draw the axis, through firstAxis.
void TOverlays::Show2D(TGraphM& graph, TSimulation* sim, TIntensityUnits, const TPlotRange& range,
                       TPlotRanges& ranges, bool showAxis, bool separate) {
  assert(MNode::IsMainThread());
  Separate = separate;
  const int32_t n = NVisible(true);
  if (n == 0) return;
  double offset = range.Fraction1;
  double frac = range.Fraction2 - range.Fraction1;
  if (separate) frac /= n;
  bool firstAxis = false;
  if (showAxis) {
    showAxis = n == 1 || separate;
    firstAxis = !showAxis;
  }
  for (int32_t i = 0; i < int32_t(UpperPlots.size()); ++i) {
    TPlot* p = UpperPlots[size_t(i)];
    if (p->Hidden()) continue;
    const TPlotRange strip =
        GraphRange::PlotRange(graph, offset, offset + frac, range.Value1, range.Value2, 0, 0);
    if (p->Show2D(graph, sim, strip, ranges, showAxis, separate && n > 1, firstAxis) &&
        !ranges.empty())
      ranges.back().Index = i + 10;
    firstAxis = false;
    if (separate) offset += frac;
  }
}

// Looks for a peak in the window rect among the strips of the last drawing. The size of the result
// is the number of strips the window touches; it is negative if a peak was accepted and positive
// if none was found or the choice stayed open. plot and position are also set in the open case,
// and left alone if nothing was found.
int32_t TOverlays::FindPeak(const TDRect& rect, double& position, TPlot*& plot,
                            TResonanceUnits units, const TPlotRanges& ranges, int32_t windowTag) {
  assert(MNode::IsMainThread());
  const double x1 = rect.Left, x2 = rect.Right, y1 = rect.Top, y2 = rect.Bottom;
  int32_t count = 0, candidates = 0, bestId = 0, bestStrip = 0;
  double best = 0;
  bool decisive = false; // a calibration source was hit
  TFoundPeak bestPeak;
  TPlot* chosen = nullptr;
  const int32_t nr = int32_t(ranges.size());
  for (int32_t i = 0; i < int32_t(LowerPlots.size()); ++i) {
    TPlot* p = LowerPlots[size_t(i)];
    int32_t j = 0;
    while (j < nr && ranges[size_t(j)].Index != i + 10)
      ++j;
    // A plot's strips follow each other in ranges, for plot 0 as 10, 1010, 2010 and so on. The
    // remainder by 1000 ties them to the plot, and the first entry with a different remainder ends
    // the run.
    for (; j < nr && ranges[size_t(j)].Index % 1000 == i + 10; ++j) {
      const TPlotRange& r = ranges[size_t(j)];
      if (!GraphRange::RangeOverlaps(y1, y2, r)) continue;
      ++count;
      // The strip shows the spectrum displaced by its shift, so the window is moved by the same
      // amount before the data are searched.
      const double s = r.Shift;
      TFoundPeak peak;
      if (!p->FindPeak(x1 + s, x2 + s, peak, units)) continue;
      int32_t id = r.Index;
      // Strip 0 and plain plots have codes below 1000 and get the window's tag added, which tells
      // the same plot in different windows apart. Higher strips keep the code they have.
      if (id < 1000) id += 1000 * windowTag;
      if (p->IsCalibrationSource()) {
        // Taken outright: no overlap share can outweigh it.
        decisive = true;
        candidates = 1;
        chosen = p;
        position = peak.Position;
        bestPeak = peak;
        bestId = id;
        bestStrip = r.Index / 1000;
        Global::PeakTimeStamp = Global::NowAsDateTime();
        continue;
      }
      if (decisive) continue;
      const TResonanceUnits pu = p->GetUnits(TPlot::sUnits);
      double lo = double(Units::Convert(p->GetHMin(), pu, units));
      double hi = double(Units::Convert(p->GetHMax(), pu, units));
      MathSup::InOrder(lo, hi);
      const double f = (std::min(x2, hi) - std::max(x1, lo)) / (x2 - x1);
      if (f > best) {
        chosen = p;
        position = peak.Position;
        bestPeak = peak;
        bestId = id;
        bestStrip = r.Index / 1000;
        Global::PeakTimeStamp = Global::NowAsDateTime();
        // f is the share of the window that the plot's range covers. A plot wins clearly only if
        // its share is more than 1.5 times the best so far. Shares of 0.5 and then 0.6 leave two
        // candidates, since 0.6 is not above 0.75; a third of 0.3 is ignored, since 0.45 is below
        // 0.6.
        candidates = f > 1.5 * best ? 1 : candidates + 1;
        best = f;
      } else if (1.5 * f > best) {
        // A close second leaves the choice open whichever plot came first.
        ++candidates;
      }
    }
  }
  if (chosen) plot = chosen;
  // Separate strips do not overlap, so the best one is accepted even with a close second; in a
  // common strip a doubtful choice is left to the caller. A candidate is counted only once a plot
  // has been chosen, so chosen is not null here.
  if (candidates == 1 || (candidates > 1 && Separate)) {
    auto* ep = dynamic_cast<TExperimentalPlot*>(chosen);
    if (MainForm::UsePeakFitter() && ep && !ep->IsLineList())
      PeakFindForm::ShowSinglePeak(bestPeak);
    else {
      // Kept before the peak is published: the listeners read it.
      LastPeakCode = bestId;
      LastPeakSubStrip = bestStrip;
      chosen->AddPeak(bestPeak, bestId);
    }
    return -count;
  }
  return count;
}

// Takes the first of the colour values 1 to 15 that no other plot uses; value 0 is not offered.
// The plot's own colour does not count as taken, so calling this again may change it. When all
// fifteen are in use, one is picked at random and will be a repeat.
void TOverlays::ChooseUniqueColourFor(TPlot* plot) {
  const int32_t n = NPlots();
  for (int32_t k = 1; k <= 15; ++k) {
    const int32_t colour = MNodeColour::MNodeColourValues[k];
    bool taken = false;
    for (int32_t i = 0; i < n && !taken; ++i) {
      TPlot* other = GetPlot(i);
      taken = other != plot && other->GetColour(TPlot::sColour) == colour;
    }
    if (!taken) {
      plot->SetColour(TPlot::sColour, colour);
      return;
    }
  }
  std::uniform_int_distribution<int32_t> pick(1, 15);
  plot->SetColour(TPlot::sColour, MNodeColour::MNodeColourValues[pick(Overlay::ColourRandom())]);
}

// ---------------------------------------------------------------------------
// Loading

namespace Overlay {

namespace {

Profile::TSectionName g_loadOverlayTime(LoadOverlayTime);

// Ends the timing in its destructor, so the section is closed even when loading throws.
struct TTimed {
  TTimed() { Profile::TStart(g_loadOverlayTime); }
  ~TTimed() { Profile::TEnd(g_loadOverlayTime); }
};

const std::string CalibrationSuffix = " Calibration>";

} // namespace

} // namespace Overlay

// Adds one picture from a PDF as a plot. The limit counts all plots in the collection, not only
// those from this file. A picture that can't be read is removed and counted, and the next one goes
// on; only an error not derived from Exception ends the whole load.
void TOverlays::AddImageFromStream(TPDFDictionary& image, TStream& data,
                                   const std::string& extension) {
  if (NPlots() >= MaxImagePlots) {
    ++ImagesDropped;
    return;
  }
  const int64_t size = data.Size() - data.Position();
  // Reads from the stream's current position to its end. A position beyond the end gives an empty
  // buffer, not a huge size.
  std::string bytes(size_t(std::max<int64_t>(size, 0)), '\0');
  if (size > 0) data.ReadBuffer(bytes.data(), size);
  auto* plot = TMNode::New<TBitmapPlot>(this);
  try {
    plot->LoadImageFromStream(image.Owner().FileName(), image.FindStr("Name"), bytes, extension);
  } catch (const Exception&) {
    delete plot;
    ++ImagesUnreadable;
  }
}

namespace Overlay {

// Loads a file into the collection, or into a new one if add is false or there is none yet, and
// returns whether a new one was made. A new collection is built aside, so a failed load leaves
// overlays as it was. The kind of load follows from the name: calibration entry, collection file,
// PDF, else a trace and, if that fails, a picture.
bool AddToOverlay(std::unique_ptr<TOverlays>& overlays, const std::string& fileName, bool add,
                  TResonanceUnits units, bool prompt, TIntensityUnits intensityUnits) {
  assert(MNode::IsMainThread());
  const bool isNew = !add || !overlays;
  std::unique_ptr<TOverlays> fresh;
  TOverlays* target = overlays.get();
  if (isNew) {
    fresh.reset(TMNode::New<TOverlays>(nullptr));
    fresh->SetName("Overlays");
    target = fresh.get();
  }
  TPlot* newPlot = nullptr; // owned by the target; freed here when adding fails
  try {
    {
      // The inner block limits the timing to loading and fixing up; the swap below is not
      // measured.
      TTimed timed;
      const std::string ext = ExtensionOf(fileName);
      // A calibration entry looks like "<Neon Calibration>". The suffix has 13 characters, so of
      // these 18 the substr keeps 18 - 13 - 1 = 4, giving "Neon". The length test comes first so
      // that neither the comparison nor the subtraction can go below zero.
      if (fileName.size() > CalibrationSuffix.size() && fileName[0] == '<' &&
          fileName.compare(fileName.size() - CalibrationSuffix.size(), CalibrationSuffix.size(),
                           CalibrationSuffix) == 0) {
        CalSource::MakeCalibrationSource(
            fileName.substr(1, fileName.size() - CalibrationSuffix.size() - 1), target);
      } else if (ext == ".ovr" || ext == ".xml" || ext == ".ovt") {
        TFileStream stream(fileName, fmOpenRead | UCompat::DefaultShareMode);
        if (isNew)
          target->LoadFromStream(stream, fileName, true);
        else
          target->MergeFromStream(stream, fileName, true);
      } else if (ext == ".pdf") {
        // An existing collection keeps the units it already displays; only a new one takes those
        // of the caller.
        if (isNew) {
          target->SetUnits(TOverlays::sUnits, units);
          target->SetIntensityUnits(TOverlays::sIntensityUnits, intensityUnits);
        }
        TPDFReader reader(fileName);
        target->ImagesUnreadable = target->ImagesDropped = 0;
        reader.ForAllImages(
            [target](TPDFDictionary& image, TStream& data, const std::string& extension) {
              target->AddImageFromStream(image, data, extension);
            });
        // Images left out are not silently lost: one line says how many.
        if (target->ImagesUnreadable > 0 || target->ImagesDropped > 0)
          Worker::Log().WriteLn(
              Format("%s: %d image(s) could not be read, %d left out beyond %d pictures",
                     BaseNameOf(fileName), int64_t(target->ImagesUnreadable),
                     int64_t(target->ImagesDropped), int64_t(TOverlays::MaxImagePlots)));
      } else {
        const std::string shown = fileName.empty() ? std::string("clipboard") : fileName;
        auto* trace = TMNode::New<TExperimentalPlot>(target);
        // Recorded before loading so that the outer handler can free the plot, whatever kind of
        // exception leaves the load.
        newPlot = trace;
        try {
          trace->LoadFromFile(fileName, units, prompt, intensityUnits);
        } catch (const std::exception& e) {
          // The reason stays in the log; the caller gets one message.
          Worker::Log().WriteLn("Overlay Load from " + shown + " as ExperimentalPlot: " + e.what());
          // Cleared before the delete, so the outer handler can't free the plot a second time. The
          // null also starts the attempt to read the file as a picture.
          newPlot = nullptr;
          delete trace;
        }
        if (!newPlot) {
          auto* picture = TMNode::New<TBitmapPlot>(target);
          newPlot = picture;
          try {
            picture->LoadFromFile(fileName, units, prompt, intensityUnits);
          } catch (const std::exception& e) {
            Worker::Log().WriteLn("Overlay Load from " + shown + " as BitmapPlot: " + e.what());
            newPlot = nullptr;
            delete picture;
            throw EReportException("Overlay Load from " + shown + " failed");
          }
        }
        TPlot* plot = newPlot;
        const int32_t n = target->NPlots();
        // Finds the new plot's place and colours from there to the end, so any plots behind it get
        // colours too, while those in front keep theirs.
        int32_t first = 0;
        while (first < n && target->GetPlot(first) != plot)
          ++first;
        for (int32_t i = first; i < n; ++i)
          target->ChooseUniqueColourFor(target->GetPlot(i));
        // Comes after the colouring, so that giving a freshly loaded plot its colour does not
        // leave it marked as changed.
        plot->SetThisModified(false);
      }
      target->FixupProperties(); // its findings are dropped here, as the callers expect
    }
    if (isNew) {
      target->SetThisModified(false);
      // Swapped in only now that nothing can fail; the old collection goes last.
      std::unique_ptr<TOverlays> old = std::move(overlays);
      overlays = std::move(fresh);
      old.reset();
    }
  } catch (...) {
    // Only for an existing collection, which outlives the failure. In a new one the plot belongs
    // to fresh, whose destructor frees it; deleting it here as well would free it twice.
    if (!isNew) delete newPlot;
    throw;
  }
  // Sent after the swap, so listeners find the new collection in place. It lies outside the try
  // block, so an exception from a listener does not undo the load.
  if (isNew) MNode::PerformMNodeNotification(overlays.get(), TMNodeChange::mnNewBaseNode, 0);
  return isNew;
}

void RegisterModelValueClasses() {
  // Before the project's own, as the named values and tables of a project.
  MNode::RegisterClass<TVariables, TOverlays>();
  MNode::RegisterClass<TTable, TOverlays>();
}

// The collection comes first, as the plot class registered next names it as its parent.
void RegisterClasses() {
  MNode::RegisterClass<TOverlays>();
  MNode::RegisterClass<TExperimentalPlot, TOverlays>();
  ExpPlotChannels::RegisterClasses();
  ExpBitmap::RegisterClasses();
  LoomisWood::RegisterClasses();
}

} // namespace Overlay
