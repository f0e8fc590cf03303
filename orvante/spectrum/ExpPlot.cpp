/*
 * Holds measured spectra as overlays: parallel arrays X, Y, W and WY carry the points, and
 * parameters and settings give range, units, offset and scale. Text from a file, the clipboard or
 * an XML element fills the arrays; FixupProperties then runs the correction channels and derives
 * the limits of the chosen range. Corrections sit in Y and WY themselves while the measured values
 * wait in UncorrectedY and UncorrectedWY, until ClearCorrectedValues puts them back. A calibration
 * source in m_curve is optional; with it, UncalibratedX keeps the measured positions, and those
 * are what the element stores.
 */
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlotChannels.h"
#include "orvante/spectrum/PlotDataSource.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>

#include "lutils/TabbedLine.h"
#include "utils/Profile.h"
#include "utils/UCompat.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Clipboard.h"

// LastPoint=-1 stands for the final point (see EndPoint), which is why WriteProperties can drop
// the attribute when the range reaches the end of the data.
ORV_CLASS_INFO(TExperimentalPlot, ",LastPoint=-1,Scale=1", Props::Parameter("Baseline", pBaseline),
               Props::Parameter("Scale", pScale), Props::Parameter("Gaussian", pGaussian),
               Props::Setting("FirstPoint", sFirstPoint), Props::Setting("LastPoint", sLastPoint),
               Props::Flag("IsLineList", sIsLineList), Props::Flag("Convolute", sConvolute),
               Props::EnumSetting("ComponentType", sComponentType, Overlay::ComponentTypeInfo))

namespace ExpPlot {

// to_chars without a format gives the shortest digits that read back as the same double, whatever
// the locale, and 32 characters hold the longest of them. NaN and the infinities are handled first
// to give them fixed spellings.
void AppendNumber(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "Nan";
    return;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "Inf" : "-Inf";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}

} // namespace ExpPlot

namespace {

// Indexed by setting number less sFirstPoint, so the texts must stay in the order of the settings
// up to sConvolute.
constexpr const char* ExpSettingNames[] = {
    "First point to use in fitting and plotting.", "Last point to use in fitting and plotting.",
    "Set to treat data as a list of line positions, optionally with intensity.",
    "Set to convolute with simulation linewidth(s)"};

// Parameter 4 is the inherited Ymax and keeps its own text.
constexpr const char* ExpParameterNames[] = {
    "Baseline position.", "Vertical scale factor to convert to intensity units of plot.",
    "Gaussian width to add to plot"};

Profile::TSectionName g_limitsTime(ExpPlot::LimitsTime);

// Null both for a null node and for text or CDATA, so a caller needs just one test.
TDOMElement* AsElement(TDOMNode* n) {
  return n && n->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(n) : nullptr;
}

// "c" and a number 1..MaxComponents: the multiplier of that number, else 0.
int32_t MultiplierNumber(const std::string& name) {
  if (name.size() < 2 || (name[0] != 'c' && name[0] != 'C')) return 0;
  int32_t k = 0;
  // The whole rest of the name has to be the number: "c3" gives 3, while "c3x" stops early and a
  // number too large for int32_t sets an error, and both give 0. "c0" and "c-1" parse but fail the
  // range test below.
  const auto r = std::from_chars(name.data() + 1, name.data() + name.size(), k);
  if (r.ec != std::errc() || r.ptr != name.data() + name.size()) return 0;
  return k >= 1 && k <= TExperimentalPlot::MaxComponents ? k : 0;
}

} // namespace

TExperimentalPlot::TExperimentalPlot(TMNode* owner) : TPlot(owner) {
  UnscaledParameters += ",Baseline,Scale";
}

// The handler registered here must be the one the destructor removes.
void TExperimentalPlot::Constructed() {
  TPlot::Constructed();
  // Only changes of values concern the convolution workspace.
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TExperimentalPlot::NodeChanged>(this),
                              {TMNodeChange::mnParameterChange, TMNodeChange::mnSettingChange,
                               TMNodeChange::mnCacheCleared});
  AdjustParameterNames();
}

TExperimentalPlot::~TExperimentalPlot() {
  // The calibration goes while the overlay is whole: its source and the
  // residual plotter of its window both refer to it.
  m_curve.reset();
  // The plotter is given up through a hook of the window layer instead of being deleted here; with
  // no hook set, nothing is called.
  if (ResidualPlotter) {
    if (const auto& discard = CalFrm::WindowHooks().DiscardResidualPlotter)
      discard(ResidualPlotter);
  }
  ReleaseConvolution();
  // A handler left registered would be called on a destroyed overlay.
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TExperimentalPlot::NodeChanged>(this));
}

// The convolution uses the line widths of a simulation, so a change in a simulation makes the
// workspace stale; other senders are ignored.
void TExperimentalPlot::NodeChanged(TMNode* sender, TMNodeChange, int32_t) {
  if (sender && sender->InheritsFrom(&TSimulation::StaticClassInfo())) ReleaseConvolution();
}

// Null when the overlay has no owner or its owner is not a TOverlays; callers test for this.
TOverlays* TExperimentalPlot::Collection() const {
  return dynamic_cast<TOverlays*>(Owner());
}

TPlotDataSource* TExperimentalPlot::DataSource() const {
  return dynamic_cast<TPlotDataSource*>(m_curve.get());
}

// Creates the source on first use, replacing a curve of another type. It is already installed in
// m_curve when SetPlot runs, and is taken out again if SetPlot throws, so no half-connected
// calibration stays behind.
TPlotDataSource& TExperimentalPlot::GetDataSource() {
  if (TPlotDataSource* s = DataSource()) return *s;
  auto made = std::make_unique<TPlotDataSource>();
  TPlotDataSource* s = made.get();
  m_curve = std::move(made);
  try {
    s->SetPlot(this);
  } catch (...) {
    m_curve.reset();
    throw;
  }
  return *s;
}

// A negative FirstPoint counts as 0. There is no upper bound here, so callers compare the result
// with EndPoint before they use the range.
int32_t TExperimentalPlot::StartPoint() const {
  return std::max(GetSetting(sFirstPoint), 0);
}

// The index is inclusive. With 100 points, 40 stays 40, while -1 and 250 both give 99. Without
// points the result is -1, which lies below StartPoint and makes the range empty.
int32_t TExperimentalPlot::EndPoint() const {
  const int32_t last = NPoints() - 1, v = GetSetting(sLastPoint);
  return v >= 0 && v <= last ? v : last;
}

// While calibrating, the position is the measured one, without the frequency adjustment; X itself
// serves as long as no separate measured positions are kept.
double TExperimentalPlot::LocalFrequency(int32_t i) const {
  if (Calibrating()) return UncalibratedX.empty() ? X.at(size_t(i)) : UncalibratedX.at(size_t(i));
  return AdjustFrequency(X.at(size_t(i)));
}

// Gives point i in the caller's units. dx and dy are written only where W and WY have an entry, so
// the caller must set them beforehand.
bool TExperimentalPlot::GetPoint(int32_t i, TResonanceUnits toUnits,
                                 TIntensityUnits toIntensityUnits, double& px, double& py,
                                 double& dx, double& dy) const {
  const TResonanceUnits u = GetUnits(sUnits);
  const TIntensityUnits iu = GetIntensityUnits(sIntensityUnits);
  px = AdjustFrequency(X.at(size_t(i)));
  // Going between wavelength and frequency takes a reciprocal, which has no meaning at zero or
  // below; such a point is refused.
  if (px <= 0 && Units::IsWavelengthUnit(u) != Units::IsWavelengthUnit(toUnits)) return false;
  const bool lineList = IsLineList();
  py = Units::ConvertIntensity(AdjustIntensity(Y[size_t(i)]), px, u, toUnits, iu, toIntensityUnits,
                               lineList);
  if (size_t(i) < WY.size())
    dy = std::fabs(Units::ConvertIntensity(AdjustIntensity(Y[size_t(i)] + WY[size_t(i)]), px, u,
                                           toUnits, iu, toIntensityUnits, lineList) -
                   py);
  // The intensity conversions above need the position in the plot's own units, so px is converted
  // only now. The width is the distance between two converted positions because a reciprocal scale
  // is not linear: 500 nm with a width of 1 nm runs from 20000 to about 19960 cm-1, so dx is about
  // 40.
  const double adjusted = px;
  px = double(Units::Convert(adjusted, u, toUnits));
  if (size_t(i) < W.size())
    dx = std::fabs(double(Units::Convert(adjusted + W[size_t(i)], u, toUnits)) - px);
  return true;
}

// One point makes no curve, but a line list with a single line is still something to show.
bool TExperimentalPlot::Empty() const {
  return Y.empty() || (Y.size() == 1 && !IsLineList());
}

void TExperimentalPlot::ClearCorrectedValues() {
  // The channels' values are gone with the corrected arrays: the next
  // fix-up applies them again.
  for (int32_t k = 0;; ++k) {
    auto* c =
        static_cast<TCalculatedChannel*>(ChildWithClass(&TCalculatedChannel::StaticClassInfo(), k));
    if (!c) break;
    c->Applied = false;
  }
  // An empty UncorrectedY means that no measured intensities are set aside, so a repeated call
  // leaves Y alone.
  if (!UncorrectedY.empty()) Y = UncorrectedY;
  UncorrectedY.clear();
  // The weights need a flag of their own: an empty UncorrectedWY may be a saved state, that of
  // data measured without weights, and must then empty WY again.
  if (UncorrectedWYSaved) WY = UncorrectedWY;
  UncorrectedWY.clear();
  UncorrectedWYSaved = false;
}

// One state is kept; another call overwrites the arrays of the previous one.
void TExperimentalPlot::SaveForUndo() {
  BeginModification();
  YUndo = Y;
  XUndo = X;
  WUndo = W;
  WYUndo = WY;
  UncalibratedXUndo = UncalibratedX;
}

void TExperimentalPlot::Undo() {
  // Without a saved state there is nothing to go back to: the data stay.
  if (!CanUndo()) return;
  Y = std::move(YUndo);
  X = std::move(XUndo);
  W = std::move(WUndo);
  WY = std::move(WYUndo);
  // The measured positions go back with the points they belong to.
  UncalibratedX = std::move(UncalibratedXUndo);
  UncalibratedXUndo.clear();
  YUndo.clear();
  XUndo.clear();
  WUndo.clear();
  WYUndo.clear();
  // The restored arrays may have another length, so the range is extended to their last point.
  SetSetting(sLastPoint, NPoints() - 1);
}

// An empty file name means the clipboard's text.
void TExperimentalPlot::LoadFromFile(const std::string& fileName, TResonanceUnits units,
                                     bool prompt, TIntensityUnits intensityUnits) {
  assert(MNode::IsMainThread());
  TMemoryStream stream;
  if (fileName.empty()) {
    TClipboard& clip = Clipboard::Current();
    if (!clip.GetData(clip.TextFormat(), stream)) throw EReportException("No Text on clipboard");
  } else {
    UCompat::UnlockedLoadFromFile(stream, fileName);
  }
  stream.SetPosition(0);
  WeightedLoadFromStream(stream, units, prompt, true, fileName, intensityUnits);
  // Comes last, so that changes made during the load do not leave fresh data marked as modified.
  SetThisModified(false);
}

void TExperimentalPlot::SetParameter(int32_t i, double value) {
  if (i >= 0) {
    TPlot::SetParameter(i, value);
    return;
  }
  // The per-point fit parameters of a floating component.
  const int64_t k = -int64_t(i) - 1;
  // Undoes the numbering of AddNodeParameters: index -1 is Y[0], -3 is Y[2]. The 64-bit k lets
  // even the smallest int32_t be negated without overflow.
  RangeCheck(k, 0, int64_t(Y.size()) - 1);
  Y[size_t(k)] = value;
}

// Matches the multipliers c1, c2 and so on to the number of components in the collection; an
// overlay outside a collection keeps what it has.
void TExperimentalPlot::AdjustParameterNames() {
  TOverlays* o = Collection();
  if (!o) return;
  const int32_t p = FirstDynamicParameter() - 1;
  const int32_t c = std::clamp(o->GetNComponents(), 0, MaxComponents);
  for (int32_t k = 1; k <= c; ++k) {
    const std::string name = "c" + IntToStr(k);
    if (IndexOfParameter(name) < 0) AddParameter(name, 0, -1);
  }
  // Surplus multipliers go from the end, so the remaining ones keep their indices: with two
  // components, c4 is deleted, then c3.
  while (GetNParameters() > p + c)
    DeleteParameter(GetNParameters());
}

std::string TExperimentalPlot::HelpOnParameter(int32_t i) const {
  if (i >= FirstDynamicParameter()) {
    TOverlays* o = Collection();
    if (!o) return std::string();
    // Multipliers are numbered by the component and floating overlays in collection order, other
    // kinds being skipped: for a target, a component A and a floating B, c1 belongs to A and c2 to
    // B.
    int32_t k = i - FirstDynamicParameter();
    for (int32_t j = 0; j < o->NPlots(); ++j) {
      auto* e = dynamic_cast<TExperimentalPlot*>(o->GetPlot(j));
      if (!e || (e->ComponentType() != TComponentType::ctComponent &&
                 e->ComponentType() != TComponentType::ctFloating))
        continue;
      if (k-- == 0) return "Multiplier of " + e->GetName();
    }
    return std::string();
  }
  if (i >= pBaseline && i <= pGaussian) return ExpParameterNames[i - pBaseline];
  return TPlot::HelpOnParameter(i);
}

std::string TExperimentalPlot::HelpOnSetting(int32_t i) const {
  if (i >= sFirstPoint && i <= sConvolute) return ExpSettingNames[i - sFirstPoint];
  return TPlot::HelpOnSetting(i);
}

// A floating component offers each intensity in its range to the fit as a parameter. The negative
// index -(i + 1) keeps these apart from ordinary parameters, and SetParameter turns it back into a
// point.
void TExperimentalPlot::AddNodeParameters(TParameters& list) {
  TPlot::AddNodeParameters(list);
  const int32_t first = StartPoint(), last = EndPoint();
  if (first > last || ComponentType() != TComponentType::ctFloating) return;
  std::string prefix = UniqueName(false);
  if (!prefix.empty()) prefix += ' ';
  for (int32_t i = first; i <= last; ++i) {
    TParameter p;
    p.Node = this;
    p.Index = -(i + 1);
    p.Value = Y[size_t(i)];
    // The step is the size of the value but at least 1, so that a point at zero can still move: 0
    // gives 1, -250 gives 250.
    p.Increment = std::max(std::fabs(Y[size_t(i)]), 1.0);
    p.StdDev = 0;
    p.Flag = false;
    p.Name = prefix + FloatToStr(X[size_t(i)]);
    list.push_back(std::move(p));
  }
}

// A change makes derived data stale; clearing the flag does not, so the cache then survives.
void TExperimentalPlot::SetModified(bool value, TMNode* source) {
  TPlot::SetModified(value, source);
  if (value) ClearCache(false);
}

void TExperimentalPlot::ClearCache(bool recursive) {
  TPlot::ClearCache(recursive);
  ReleaseConvolution();
}

void TExperimentalPlot::ScaleParameters(TResonanceUnits from, TResonanceUnits to) {
  TPlot::ScaleParameters(from, to);
  double sum = 0;
  for (double& x : X) {
    // Summed before the conversion, so that m is the mean position in the old units. A width has
    // no fixed conversion between wavelength and frequency, so offset and Gaussian are converted
    // as widths at that mean: 200 for points at 100, 200 and 300.
    sum += x;
    x = double(Units::Convert(x, from, to));
  }
  const double m = X.empty() ? 0 : sum / double(X.size());
  for (int32_t i : {int32_t(pFrequencyOffset), int32_t(pGaussian)}) {
    ModifyParameter(i, double(Units::ConvertWidth(GetParameter(i), m, from, to)), true, true);
    SetIncrement(i, double(Units::ConvertWidth(GetIncrement(i), m, from, to)));
    SetStdDev(i, double(Units::ConvertWidth(GetStdDev(i), m, from, to)));
  }
  CheckProperties();
}

// Returns the first complaint about surplus channels, owned by the caller, or null. applied tells
// whether a channel ran, and can be true along with a complaint.
std::unique_ptr<Exception> TExperimentalPlot::ApplyChannels(bool& applied) {
  // The first fully active channel of each class is applied; a second one
  // is reported, not raised, and left out.
  std::unique_ptr<Exception> e;
  applied = false;
  for (TMNodeClass cls :
       {&TIntensityCorrection::StaticClassInfo(), &TCalculatedIWeight::StaticClassInfo()}) {
    bool first = true;
    for (int32_t k = 0;; ++k) {
      auto* c = static_cast<TCalculatedChannel*>(ChildWithClass(cls, k));
      if (!c) break;
      if (!c->FullyActive()) continue;
      if (!first) {
        if (!e)
          e = std::make_unique<EReportException>("Multiple active " + cls->Name() + " objects in " +
                                                 GetName());
        continue;
      }
      first = false;
      c->DoCorrection();
      applied = true;
    }
  }
  return e;
}

std::unique_ptr<Exception> TExperimentalPlot::FixupProperties() {
  AdjustParameterNames();
  std::unique_ptr<Exception> e = TPlot::FixupProperties();
  if (e) return e;
  bool applied = false;
  e = ApplyChannels(applied);
  // With no channel active any more, values corrected by an earlier pass must give way to the
  // measured ones, even when an error is about to be returned.
  if (!applied) ClearCorrectedValues();
  if (e) return e;
  // Turns -1 or a value past the end into the actual index of the last point.
  ModifySetting(sLastPoint, EndPoint(), false, false);
  if (!Y.empty()) {
    Profile::TStart(g_limitsTime);
    const int32_t first = StartPoint(), last = EndPoint();
    if (first <= last) {
      SortOrder = MathSup::LimitsAndOrder(X, RawHMin, RawHMax, first, last);
      MathSup::Limits(Y, IMin, IMax, first, last);
    }
    // Keeps zero inside the limits of a line list, even if its weakest line lies well above it.
    if (IsLineList()) IMin = std::min(IMin, 0.0);
    IMin = AdjustIntensity(IMin);
    IMax = AdjustIntensity(IMax);
    // A negative scale reverses the pair: 2 and 5 times -1 become -2 and -5, and the smaller has
    // to be in IMin again.
    MathSup::InOrder(IMin, IMax);
    Profile::TEnd(g_limitsTime);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The element

std::string TExperimentalPlot::WriteBasicData() const {
  // With a calibration the measured positions are written, since ReadProperties applies the
  // calibration again after reading; calibrated ones would be calibrated twice.
  const bool calibrated = HasDataSource() && UncalibratedX.size() >= 2;
  const TDoubleArray& xs = calibrated ? UncalibratedX : X;
  const size_t n = Y.size();
  std::string text;
  text.reserve(1 + n * (W.empty() && WY.empty() ? 40 : 72));
  text += '\n';
  for (size_t i = 0; i < n; ++i) {
    ExpPlot::AppendNumber(text, i < xs.size() ? xs[i] : X[i]);
    text += ' ';
    ExpPlot::AppendNumber(text, Y[i]);
    if (i < W.size()) {
      text += ' ';
      ExpPlot::AppendNumber(text, W[i]);
    }
    if (i < WY.size()) {
      // Without W a 1 fills the third column to keep WY in the fourth, as in "100 5 1 0.5".
      // ReadData does not count a 1 as a weight, so W comes back empty.
      if (i >= W.size()) text += " 1";
      text += ' ';
      ExpPlot::AppendNumber(text, WY[i]);
    }
    text += '\n';
  }
  return text;
}

// Parses into local arrays and moves them over at the end, so a bad character raises an exception
// and leaves the present data as they were.
void TExperimentalPlot::ReadData(const std::string& text) {
  assert(MNode::IsMainThread());
  TDoubleArray x, y, w, wy;
  size_t n = 0;
  int32_t weights = 0, yWeights = 0;
  const char* cursor = text.c_str();
  if (*cursor == '\0') cursor = nullptr;
  while (cursor) {
    if (n == x.size()) {
      // Starts from a guess of 40 characters a line, so 4000 characters make room for 110 points,
      // and grows by 10000 when that is too few.
      const size_t grown = x.empty() ? text.size() / 40 + 10 : x.size() + 10000;
      x.resize(grown);
      y.resize(grown);
      w.resize(grown);
      wy.resize(grown);
    }
    double values[4] = {x[n], y[n], 1, 1};
    int32_t count = 4;
    const char* start = cursor;
    if (!TabbedLine::TryReadTabbedLine(TTabSeparator::tlAny, cursor, count, values)) {
      (void)start;
      throw Exception(std::string("Unexpected character in overlay data:") + *cursor);
    }
    if (count > 0) {
      x[n] = values[0];
      // A line with a single number is a position alone, as in a plain line list, and gets
      // intensity 1.
      y[n] = count == 1 ? 1 : values[1];
      w[n] = values[2];
      wy[n] = values[3];
      // Counts weights that differ from 1. A column with nothing but ones carries no information,
      // and its array is left empty below.
      if (count >= 3 && w[n] != 1) ++weights;
      if (count == 4 && wy[n] != 1) ++yWeights;
      ++n;
    }
    if (cursor && !TabbedLine::SkipLineEnding(cursor))
      throw Exception(std::string("Unexpected character in overlay data:") + *cursor);
  }
  x.resize(n);
  y.resize(n);
  if (weights > 0)
    w.resize(n);
  else
    w.clear();
  if (yWeights > 0)
    wy.resize(n);
  else
    wy.clear();
  X = std::move(x);
  Y = std::move(y);
  W = std::move(w);
  WY = std::move(wy);
}

TDOMElement* TExperimentalPlot::WriteProperties(TDOMNode* parent, bool allDynamic,
                                                bool withChildren) {
  // The stored values are the measured ones; those shown come back at once.
  const bool corrected = !UncorrectedY.empty() || UncorrectedWYSaved;
  BeginModification();
  TDOMElement* e = TPlot::WriteProperties(parent, allDynamic, withChildren);
  // A range that reaches the end is stored as no attribute, so it is not tied to the present
  // number of points.
  if (GetSetting(sLastPoint) >= NPoints() - 1) e->RemoveAttribute("LastPoint");
  TDOMDocument* doc = e->OwnerDocument();
  if (TPlotDataSource* s = DataSource()) s->WriteXML(e);
  e->AppendChild(doc->CreateCDATASection(WriteBasicData()));
  // Has to follow the data section, because ReadProperties looks for the peaks from the node after
  // it.
  Peaks().WritePeaks(e);
  if (corrected) {
    try {
      bool applied;
      ApplyChannels(applied);
    } catch (const std::exception&) {
      // What failed is the fix-up's to report; the file is written.
    }
  }
  return e;
}

// Unread properties are reported only at the end, after the multipliers, data and calibration have
// been taken out of the element; the inherited reader is therefore told not to report.
int32_t TExperimentalPlot::ReadProperties(TDOMElement* element, bool reportUnread) {
  assert(MNode::IsMainThread());
  int32_t count = TPlot::ReadProperties(element, false);
  TDOMNode* next;
  for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
    // Fetched first, because the element may be deleted below.
    next = c->NextSibling();
    TDOMElement* e = AsElement(c);
    if (!e || !SameText(e->NodeName(), "Parameter")) continue;
    const int32_t k = MultiplierNumber(e->GetAttribute("Name"));
    if (k == 0) continue;
    // A multiplier can be read before its component is known to the collection: c5 with two
    // components raises the number to 5, so that the parameter can exist.
    if (TOverlays* o = Collection(); o && o->GetNComponents() < k)
      o->SetNComponents(TOverlays::snComponents, k);
    const int32_t index = IndexOfParameter("c" + IntToStr(k));
    if (index < 0) continue; // no collection to give the multipliers
    count += ReadFloatableDOMNode(index, "0", e);
    delete e;
  }
  // Another way to state the component type; any other value, fsNone included, leaves the type
  // already read.
  const std::string state = MNode::ReadValue(element, "FitState", "fsNone", {}, true);
  if (state == "fsTarget")
    SetComponentType(sComponentType, TComponentType::ctTarget);
  else if (state == "fsComponent")
    SetComponentType(sComponentType, TComponentType::ctComponent);
  else if (state == "fsFloat")
    SetComponentType(sComponentType, TComponentType::ctFloating);

  for (TDOMNode* c = element->GetFirstChild(); c; c = c->NextSibling())
    if (c->NodeType() == CDATA_SECTION_NODE) {
      // The data must be in place before the calibration below, which works on these points. Peaks
      // are read before the section is deleted, while its next sibling can still be reached.
      ReadData(c->NodeValueRef());
      if (TDOMNode* after = c->NextSibling()) Peaks().ReadPeaks(after);
      delete c;
      break;
    }
  for (TDOMNode* c = element->GetFirstChild(); c; c = c->NextSibling())
    if (TDOMElement* e = AsElement(c); e && e->NodeName() == "Calibration") {
      // The points are read: the set-up recalibrates them at once, without
      // asking the main window to replot in the middle of a load.
      const bool keep = CalibrationUpdating;
      CalibrationUpdating = true;
      try {
        count += GetDataSource().ReadXML(e, reportUnread);
        if (reportUnread) count += MNode::NUnreadProperties("Calibration", e);
      } catch (...) {
        CalibrationUpdating = keep;
        throw;
      }
      CalibrationUpdating = keep;
      delete e;
      break;
    }
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

// Unlike WriteBasicData, this writes positions and intensities as adjusted by offset, baseline and
// scale; W and WY go out as stored.
bool TExperimentalPlot::SimpleSaveToStream(TStream& stream, bool) {
  std::string text;
  text.reserve(Y.size() * 40);
  for (size_t i = 0; i < Y.size(); ++i) {
    ExpPlot::AppendNumber(text, AdjustFrequency(X[i]));
    text += '\t';
    ExpPlot::AppendNumber(text, AdjustIntensity(Y[i]));
    if (i < W.size()) {
      text += '\t';
      ExpPlot::AppendNumber(text, W[i]);
    }
    if (i < WY.size()) {
      text += '\t';
      // An empty column stands in for the absent W, so WY stays fourth.
      if (i >= W.size()) text += '\t';
      ExpPlot::AppendNumber(text, WY[i]);
    }
    text += '\n';
  }
  stream.Write(text.data(), int64_t(text.size()));
  return true;
}

namespace Global {

TExperimentalPlot* ActiveLineList(bool allowNil) {
  TExperimentalPlot* result = nullptr;
  if (auto* overlays = dynamic_cast<TOverlays*>(GlobalOverlays()))
    for (int32_t i = 0, n = overlays->NPlots(); i < n; ++i) {
      auto* p = dynamic_cast<TExperimentalPlot*>(overlays->GetPlot(i));
      if (!p || !p->IsLineList()) continue;
      // The first visible line list wins and ends the search; a hidden one is kept only as a
      // fallback, the first found. For hidden A, hidden B and visible C the result is C, and
      // without C it is A.
      if (!result || !p->Hidden()) result = p;
      if (!result->Hidden()) break;
    }
  if (!result && !allowNil) throw EReportException("No overlay linelist");
  return result;
}

} // namespace Global
