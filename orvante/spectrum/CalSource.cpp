/*
 * Calibration overlays hold no measured points: each time limits or a drawing are needed,
 * MakeSpectrum builds a temporary spectrum on the simulation's grid, has the virtual AddToSpectrum
 * fill it with lines, then convolutes it and finds its limits. Derived sources supply the lines,
 * either from a shared atomic table or by calculation. Peak searches bypass that spectrum and look
 * in the line list itself. A table source has no lines until SetName has bound it to its table,
 * which MakeCalibrationSource does straight after creating it.
 */
#include "orvante/spectrum/CalSource.h"

#include <algorithm>
#include <cmath>

#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/ModelTypes.h"
#include "orvante/spectrum/Atomic.h"
#include "orvante/spectrum/I2.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"

ORV_CLASS_INFO(TCalibrationSource, ",Convolute=True",
               Props::Flag("Convolute", TCalibrationSource::sConvolute))
ORV_CLASS_INFO(TLineListSource, "",
               Props::Flag("IgnoreIntensity", TLineListSource::sIgnoreIntensity))
ORV_CLASS_INFO(TCalculatedSource, "")

namespace {

Profile::TSectionName g_calibrationTime(Atomic::CalibrationPlotTime);

// SetName accepts a table name with or without this suffix but always stores it with the suffix.
const std::string CalibrationSuffix = " Calibration";

} // namespace

// ---------------------------------------------------------------------------
// TCalibrationSource

TCalibrationSource::TCalibrationSource(TMNode* owner) : TPlot(owner) {}

// A derived source must override this, since MakeSpectrum calls it for every limits request and
// drawing.
void TCalibrationSource::AddToSpectrum(TSpectrum&, double, double) {
  throw Exception("Abstract Error");
}

// A units change is dropped silently rather than reported, so generic code that copies or loads
// settings cannot alter them.
void TCalibrationSource::SetSetting(int32_t i, int32_t value) {
  if (i == sUnits) return;
  TPlot::SetSetting(i, value);
}

// Goes through ModifySetting because the SetSetting override would discard the change.
void TCalibrationSource::SetUnitsDirectly(TResonanceUnits u) {
  ModifySetting(sUnits, int32_t(u), true, true);
}

std::string TCalibrationSource::HelpOnSetting(int32_t i) const {
  if (i == sConvolute) return "Convolute lines with widths as used for main simulation";
  return TPlot::HelpOnSetting(i);
}

std::unique_ptr<TSpectrumPlot> TCalibrationSource::MakeSpectrum(TSimulation* sim,
                                                                TIntensityUnits iu) {
  auto plot = std::make_unique<TSpectrumPlot>(sim->GetUnits(TSimulation::sPlotUnits), false);
  // The flag is passed inverted: the second argument is true when lines are not to be convoluted.
  plot->InitializeFromSimulation(sim, !GetFlag(sConvolute), true);
  plot->IntensityUnits = iu;
  plot->Colour = GetColour(sColour);
  plot->SetNDF(plot->nDF);
  double lo = std::min(plot->Fmin, plot->Fmax);
  double hi = std::max(plot->Fmin, plot->Fmax);
  // Wavelength units must never see zero or a negative value.
  if (lo <= 0) lo = hi == 0 ? 0.01 : 0.01 * std::abs(hi);
  const TResonanceUnits own = GetUnits(sUnits);
  double a = double(Units::Convert(lo, plot->Units, own));
  double b = double(Units::Convert(hi, plot->Units, own));
  // Converting between a frequency and a wavelength reverses the order of the ends, so they are
  // sorted again for AddToSpectrum.
  if (a > b) std::swap(a, b);
  {
    // Only the generation of lines is timed; the convolution below falls outside this block.
    Profile::TTimedSection timed(g_calibrationTime);
    AddToSpectrum(*plot, a, b);
  }
  if (plot->NLines <= 0) return nullptr;
  plot->Convolute();
  plot->FindLimits(sim->GetFlag(TSimulation::sLogScale), sim);
  return plot;
}

// When the strip is shifted or no line was added, this returns false with ymin and ymax untouched.
bool TCalibrationSource::LimitsInRange(TSimulation* sim, double& ymin, double& ymax,
                                       TIntensityUnits iu, double shift) {
  if (shift != 0) return false;
  std::unique_ptr<TSpectrumPlot> plot = MakeSpectrum(sim, iu);
  if (!plot) return false;
  ymin = plot->Ymin;
  ymax = plot->Ymax;
  plot.reset();
  return TPlot::LimitsInRange(sim, ymin, ymax, iu, shift);
}

bool TCalibrationSource::Show(TGraphM& graph, TSimulation* sim, TIntensityUnits iu,
                              const TPlotRange& range, TPlotRanges& ranges, bool showAxis,
                              bool showName, bool unused, double shift) {
  if (shift != 0) return false;
  bool drew = false;
  std::unique_ptr<TSpectrumPlot> plot = MakeSpectrum(sim, iu);
  if (plot) {
    // The copy takes the spectrum's own maximum as its upper value, leaving the caller's range as
    // it was for the base class call below.
    TPlotRange r = range;
    r.Value2 = plot->Ymax;
    plot->Show(graph, r, false, false, sim->GetFlag(TSimulation::sLogScale), ranges);
    drew = true;
  }
  // Called before the results are combined, so it runs even when the spectrum has already been
  // drawn.
  const bool peaks = TPlot::Show(graph, sim, iu, range, ranges, showAxis, showName, false, 0);
  return drew || peaks;
}

// ---------------------------------------------------------------------------
// TLineListSource

TLineListSource::TLineListSource(TMNode* owner) : TCalibrationSource(owner) {}

void TLineListSource::SetName(const std::string& name) {
  for (TAtomicLineList& entry : Atomic::AtomicLineLists()) {
    if (SameText(entry.Name, name) || SameText(entry.Name + CalibrationSuffix, name)) {
      SetUnitsDirectly(TResonanceUnits::nmVac);
      SetFlag(sIgnoreIntensity, entry.IgnoreIntensity);
      // A borrowed pointer: the table entry keeps ownership, so the source must not delete it.
      LineList = entry.LineList.get();
      TCalibrationSource::SetName(entry.Name + CalibrationSuffix);
      return;
    }
  }
  // These names are accepted without binding a table; LineList keeps its value, and the other
  // methods check it for null.
  if (name.empty() || name == "LineListSource") {
    TCalibrationSource::SetName(name);
    return;
  }
  throw EReportException("Unknown line list type:" + name);
}

std::unique_ptr<Exception> TLineListSource::FixupProperties() {
  std::unique_ptr<Exception> e = TCalibrationSource::FixupProperties();
  if (LineList && LineList->NLines > 0) {
    RawHMin = LineList->MinPosition;
    RawHMax = LineList->MaxPosition;
  }
  return e;
}

// The range is ignored and the whole table is added. With intensities ignored, every line gets
// strength 1.
void TLineListSource::AddToSpectrum(TSpectrum& spectrum, double, double) {
  if (!LineList) return;
  const bool ignore = GetFlag(sIgnoreIntensity);
  for (int32_t i = 0; i < LineList->NLines; ++i) {
    const TLine& l = *LineList->GetPLine(i);
    spectrum.AddLine(l.Colour(), l.TransitionType(), AdjustFrequency(l.Position),
                     ignore ? 1.0 : l.Strength, l.Width, LineList->Units, nullptr);
  }
}

bool TLineListSource::FindPeak(double x1, double x2, TFoundPeak& peak, TResonanceUnits units) {
  if (!LineList) return false;
  const TResonanceUnits own = GetUnits(sUnits);
  // The table holds unadjusted positions, so the limits are converted to the source's units and
  // then stripped of its frequency adjustment. The peak found takes the reverse path: adjusted
  // first, converted to the caller's units after.
  const double a = DeAdjustFrequency(double(Units::Convert(x1, units, own)));
  const double b = DeAdjustFrequency(double(Units::Convert(x2, units, own)));
  if (!LineList->FindPeak(peak, LineList->Units, Mixture::AnyColourMarker, a, b)) return false;
  peak.Position = AdjustFrequency(peak.Position);
  peak.Source = GetName();
  peak.ConvertUnits(units);
  peak.Node = this;
  // Published last, once position, units, source name and node are all filled in.
  Global::PeakMeasured(peak, 0);
  return true;
}

// ---------------------------------------------------------------------------
// TCalculatedSource

bool TCalculatedSource::FindPeak(double x1, double x2, TFoundPeak& peak, TResonanceUnits units) {
  // The lines are calculated into a local list for this one search, so the source keeps nothing
  // between calls.
  TLineList list(GetUnits(sUnits), false);
  AddToSpectrum(list, x1, x2);
  const bool found = list.FindPeak(peak, units, Mixture::AnyColourMarker, x1, x2);
  // Set even when nothing was found; only the return value tells whether the peak is valid.
  peak.Node = this;
  return found;
}

// ---------------------------------------------------------------------------

namespace CalSource {

// The match here is exact, unlike SetName's: a name in another case, or one already carrying the
// suffix, gives nullptr.
TCalibrationSource* MakeCalibrationSource(const std::string& name, TMNode* owner) {
  if (name == "I2") return TMNode::New<TI2>(owner);
  for (const TAtomicLineList& entry : Atomic::AtomicLineLists()) {
    if (entry.Name != name) continue;
    auto* source = TMNode::New<TLineListSource>(owner);
    source->SetName(name + CalibrationSuffix);
    return source;
  }
  return nullptr;
}

void StuffCalibrationMenu(std::vector<TCalibrationMenuEntry>& menu) {
  if (menu.empty()) menu.push_back({"&I2", 0, "Overlay molecular iodine spectrum"});
  const auto& lists = Atomic::AtomicLineLists();
  for (size_t i = 0; i < lists.size(); ++i) {
    // Tables go in after the first entry in their own order, ahead of whatever followed it: I2, X
    // with tables A and B becomes I2, A, B, X. Each call inserts them again.
    const size_t at = std::min(i + 1, menu.size());
    menu.insert(
        menu.begin() + ptrdiff_t(at),
        {lists[i].Name, int32_t(i) + 1, "Add overlay for transitions of atomic " + lists[i].Name});
  }
}

void RegisterClasses() {
  MNode::RegisterClass<TLineListSource, TOverlays>();
}

} // namespace CalSource
