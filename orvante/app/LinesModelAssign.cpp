// The lines window's assignments: measured peaks and clipboard numbers onto
// the selected lines, the nearest peaks of the overlay line list, trials of
// the automatic search, unused states and the suppression of assigned peaks.
#include <cmath>
#include <cstring>
#include <limits>

#include "lutils/Units.h"
#include "orvante/app/AutoFit.h"
#include "orvante/app/LinesModel.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/PeakFinders.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/Clipboard.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A format number of 0 counts as absent, which is the state of the measurement formats before they
// are registered. On a false result bytes keeps whatever it held before, so callers may use it
// only after true.
bool ClipboardBytes(uint32_t format, std::string& bytes) {
  if (format == 0) return false;
  TClipboard& clip = Clipboard::Current();
  if (!clip.HasFormat(format)) return false;
  TMemoryStream s;
  if (!clip.GetData(format, s)) return false;
  bytes = s.DataString();
  return true;
}

// Starts with byte at + 7 as the top byte, so the result does not depend on the byte order of the
// machine: 00 00 00 00 00 00 F0 3F gives 0x3FF0000000000000, which is 1.0. The caller must have
// checked that eight bytes are there.
double LittleEndianDouble(const std::string& bytes, size_t at) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = (bits << 8) | uint8_t(bytes[at + size_t(i)]);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Walks the owner chain upwards from of. A node counts as its own ancestor, and a null of gives
// false.
bool IsAncestor(TMNode* node, TMNode* of) {
  for (TMNode* n = of; n; n = n->Owner())
    if (n == node) return true;
  return false;
}

} // namespace

// Builds a peak from the clipboard, taking the richest form available, and hands it to AssignLines
// as a button action, so the Auto switch is not consulted. Without text on the clipboard nothing
// happens, even if one of the measurement formats is present.
void TLinesModel::AssignButtonClick() {
  std::string text;
  if (!ClipboardBytes(Clipboard::Current().TextFormat(), text)) return;
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  if (Global::CF_Measurement == 0) {
    Global::CF_Measurement = Global::Shell().RegisterClipboardFormat("Measurement");
    Global::CF_MeasurementEx = Global::Shell().RegisterClipboardFormat("MeasurementEx");
    if (Global::CF_Measurement == 0) {
      // Headless: the numbers the global module registers without a shell.
      Global::CF_Measurement = 0xC001;
      Global::CF_MeasurementEx = 0xC002;
    }
  }
  TFoundPeak peak;
  peak.Clear();
  std::string bytes;
  // The extended format carries just a time stamp. If it equals the stamp of the last found peak,
  // the clipboard refers to that peak, and the full record is used instead of a bare number.
  if (ClipboardBytes(Global::CF_MeasurementEx, bytes) && bytes.size() >= 8 &&
      LittleEndianDouble(bytes, 0) == Global::PeakTimeStamp) {
    peak = Global::LastFoundPeak();
  } else {
    if (!MathSup::TryStrToFloatEx(Trim(text), peak.Position))
      throw EReportException(text + " is not a valid number");
    // Layout: an 8-byte double, the tag MEAS in bytes 8 to 11, then the source path up to a NUL or
    // the end. The binary position replaces the one parsed from the text, which may have been
    // rounded.
    if (ClipboardBytes(Global::CF_Measurement, bytes) && bytes.size() >= 12 &&
        bytes.compare(8, 4, "MEAS") == 0) {
      peak.Position = LittleEndianDouble(bytes, 0);
      const size_t end = bytes.find('\0', 12);
      peak.Source = FileNamePart(bytes.substr(12, end == std::string::npos ? end : end - 12));
    }
    TMixture* m = Mixture();
    TSimulation* s = m ? m->GetSimulation(0) : nullptr;
    // Neither the text nor this format names a unit, so the number is taken to be in the plot
    // units. AssignLines converts from there.
    if (s) peak.Units = s->GetUnits(TSimulation::sPlotUnits);
  }
  AssignLines(peak, true);
}

// Assigns one peak to the selected lines that are strong enough. Calls that do not come from the
// button need Auto and are ignored for calculated peaks. The rows are marked as pending by
// AssignLine and refreshed together at the end.
void TLinesModel::AssignLines(const TFoundPeak& Peak, bool FromButton) {
  if (!GridShowsLines || !Visible) return;
  if (!FromButton && (!Auto || Peak.Source == "Calculated")) return;
  int32_t first, last;
  SelectedRange(first, last, false);
  if (first > last) return;
  double m = Lines[first].Line.Strength;
  for (int32_t i = first; i <= last; ++i) {
    const TLine& l = Lines[i].Line;
    // If Peak.Node owns, directly or higher up, the upper or lower manifold of any selected line,
    // the whole call is dropped. The check runs over the full range before the first assignment,
    // so no selection is left half assigned.
    if (Peak.Node)
      for (TEigenvalues* e : {l.Upper, l.Lower})
        if (e && e->Manifold && IsAncestor(Peak.Node, e->Manifold)) return;
    m = std::max(m, l.Strength);
  }
  TFoundPeak peak = Peak;
  TMixture* mix = Mixture();
  TSimulation* s = mix ? mix->GetSimulation(0) : nullptr;
  peak.ConvertUnits(s ? s->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1);
  // The threshold is relative to the strongest selected line. With strengths 10, 4 and 0.5 and a
  // MinAssignedIntensity of 0.1 the limit is 1, so the first two lines are assigned and the third
  // is passed over.
  for (int32_t i = first; i <= last; ++i)
    if (Lines[i].Line.Strength > MinAssignedIntensity * m) AssignLine(i, peak);
  ApplyPendingUpdates();
}

// Takes the peak by value, so the defaults filled in below do not reach the caller's copy. The row
// is only marked here; the caller has to run ApplyPendingUpdates.
void TLinesModel::AssignLine(int32_t i, TFoundPeak Peak) {
  PendingUpdate(i);
  if (Peak.Second <= 0) Peak.Second = 1;
  if (Peak.Fifth <= 0 && Peak.Intensity > 0) Peak.Fifth = 1;
  TValuesPresent values;
  values.Include(TValueTypes::vPosition);
  if (SetI) values.Include(TValueTypes::vIntensity);
  Lines.UpdateAssignment(i, Peak, values);
  SetModified(true);
}

// Row counts from 1, while Lines and the update calls count from 0. Zeroing the deviations is what
// removes the assignment, so the cached counts must be invalidated too. A deferred call leaves the
// redraw to ApplyPendingUpdates.
void TLinesModel::UnassignLine(int32_t Row, bool Deferred) {
  if (Row < 1 || Row > NLines()) return;
  SetModified(true);
  TLineW& l = Lines[Row - 1];
  l.StdDev = 0;
  l.IStdDev = 0;
  Lines.InvalidateCounts();
  if (Deferred)
    PendingUpdate(Row - 1);
  else
    UpdateGridLines(Row - 1, Row - 1);
}

// The fitter is created once and kept, because ResetNearestItemClick later works on the same
// object. A null Sender changes both the search flag and the flag passed on when trial 0 is
// loaded.
void TLinesModel::NearestButtonClick(const void* Sender) {
  int32_t first, last;
  SelectedRange(first, last, true);
  // The acceptance window is read before anything changes.
  const double accept = std::fabs(double(MathSup::StrToFloatEx(AcceptText)));
  if (!NearestFitter) NearestFitter.reset(TMNode::New<TAutoFitter>(nullptr));
  NearestFitter->SetMixture(Mixture());
  NearestFitter->SetAcceptanceWindow(accept);
  NearestFitter->Nearest(Sender == nullptr, Lines, first, last);
  LoadAutofitAssignment(*NearestFitter, 0, Sender != nullptr);
}

void TLinesModel::ResetNearestItemClick() {
  if (NearestFitter) LoadAutofitAssignment(*NearestFitter, -1, true);
}

// A negative Trial applies an empty assignment, which is how the reset item uses it. Nothing
// happens while the fitter has no trials, and a Trial beyond the list throws from at() before any
// line changes.
void TLinesModel::LoadAutofitAssignment(TAutoFitter& Fitter, int32_t Trial, bool Flag) {
  const TTrials trials = Fitter.SelectedTrials();
  if (trials.Trials.empty()) return;
  static const TIntegerArray none;
  if (Trial < 0)
    Fitter.ApplyFitToLines(Lines, none, SetI, Flag);
  else
    Fitter.ApplyFitToLines(Lines, trials.Trials.at(size_t(Trial)).Assignment, SetI, Flag);
  Lines.InvalidateCounts();
  SetModified(true);
  RedrawAll();
  if (OnTestFit) OnTestFit();
}

void TLinesModel::DeleteUnusedItemClick() {
  TMixture* mix = Mixture();
  if (!mix) throw EReportException("No Mixcture");
  // The destructor clears the global observations on every way out, including an exception from
  // the calls below.
  struct TClear {
    ~TClear() { Obs::ClearObservations(); }
  } clear;
  Lines.ClearEigenvalueNumbers();
  Lines.LoadObservations(0, NLines() - 1, TTakeWeight::tkAll, TLineListType::llStandard,
                         TFitStyle::fsPosition);
  // The fit history names the states that go.
  mix->ClearUndo();
  const TObservationArray obs = Obs::Observations;
  Fitter::DeleteUnusedStates(mix, *obs);
  RedrawAll();
}

// Blanks the overlay peaks that lie within the accept window of assigned lines. The search runs in
// the overlay's units and scale, but the distance is compared in the mixture's energy units.
void TLinesModel::SuppressAssignedItemClick() {
  TExperimentalPlot* L = Global::ActiveLineList(false);
  if (!L) throw EReportException("No overlay linelist");
  const double a = double(MathSup::StrToFloatEx(AcceptText));
  L->SetSetting(TExperimentalPlot::sLastPoint, -1);
  L->Sort(true);
  TMixture* mix = Mixture();
  const TResonanceUnits e = mix ? mix->GetEUnits() : TResonanceUnits::cm1;
  const TResonanceUnits u = L->GetUnits(TPlot::sUnits);
  int32_t first, last;
  SelectedRange(first, last, false);
  for (int32_t i = first; i <= last; ++i) {
    const TLineW& w = Lines[i];
    if (!(w.StdDev > 0) || L->X.empty()) continue;
    const double x = L->DeAdjustFrequency(double(Units::Convert(w.Line.Position, e, u)));
    // ClosestPoint returns an index into X as it stands now. That is why the list is sorted again
    // after each blanked peak and the empty test sits inside the loop.
    const int32_t k = PeakFinders::ClosestPoint(x, L->X, true);
    if (k < 0) continue;
    const double f = double(Units::Convert(L->LocalFrequency(k), u, e));
    if (std::fabs(f - w.Line.Position) <= a) {
      L->X[size_t(k)] = kNaN;
      L->Sort(true);
    }
  }
  Global::ConsiderReplot(false, true);
}

// Row counts from 1. The window is brought up even for a row out of range, which returns NaN and
// leaves the selection alone.
double TLinesModel::HighlightRow(int32_t Row) {
  View().BringUp();
  if (Row < 1 || Row > NLines()) return kNaN;
  CurrentRow = Row;
  Selection = {1, Row, ColCount() - 1, Row};
  View().SelectionChanged(-1);
  return Lines[Row - 1].Line.Position;
}

bool TLinesModel::HasObservations() {
  return GridShowsLines && Lines.HasObservations();
}

// The list type and fit style come from the members, so FitListType must be set before a fit calls
// this, as FitButtonClick does.
void TLinesModel::LoadObservations(TTakeWeight TakeWeight, bool SelectedOnly) {
  int32_t first = 0, last = NLines() - 1;
  if (SelectedOnly) SelectedRange(first, last, false);
  Lines.LoadObservations(first, last, TakeWeight, FitListType, FitStyle);
}
