/*
 * Works on a TLoomisWood diagram's peaks and branch expression from the outside, keeping no state
 * here; the results show through Global::ConsiderReplot or PlotForm::CentrePlotHook. A peak picked
 * on a plot is moved into the diagram's peak list, where its m anchors the centring and goes into
 * the copied text. The expression side sets the text, has CheckVariables bring the parameters up
 * to date, and only then looks them up by name to float them or take values from the data source's
 * fitter. Peak indices start at 0, while grid rows and parameters start at 1.
 */
#include "orvante/app/LoomisWoodRules.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "lutils/InteractiveFit.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "wutils/Clipboard.h"

namespace LoomisWoodRules {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The constants the expression made: every parameter after mLowest.
int32_t FirstConstant(const TLoomisWood& diagram) {
  // Keeps mLowest and the parameters before it out of reach, even if FirstDynamicParameter answers
  // a lower index.
  return std::max(diagram.FirstDynamicParameter(), int32_t(TLoomisWood::pmLowest) + 1);
}

std::string WithoutFolder(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

TResonanceUnits MainPlotUnits() {
  if (auto* m = dynamic_cast<TMixture*>(Global::GlobalMixture()))
    if (TSimulation* s = m->GetSimulation(0)) return s->GetUnits(TSimulation::sPlotUnits);
  return TResonanceUnits::cm1;
}

} // namespace

bool BelongsTo(const TLoomisWood& diagram, const TMNode* plot) {
  const TMNode* owner = diagram.Owner();
  if (!owner || !plot) return false;
  if (dynamic_cast<const TOverlays*>(owner)) return plot->Owner() == owner;
  return owner == plot;
}

int32_t SubStripOf(const TMNode* plot, int32_t code) {
  if (plot)
    if (auto* o = dynamic_cast<const TOverlays*>(plot->Owner()); o && o->LastPeakCode == code)
      return o->LastPeakSubStrip;
  // Whole-number division: code 3017 gives sub-strip 3.
  return code / 1000;
}

int32_t TakeOverPeak(TLoomisWood& diagram, TMNode* plot, int32_t subStrip) {
  auto* p = dynamic_cast<TPlot*>(plot);
  if (!p || !BelongsTo(diagram, plot) || p->NPeaks() == 0) return -1;
  TPeak peak = p->Peaks().GetPeak(p->NPeaks() - 1);
  p->Peaks().DeletePeak(p->NPeaks() - 1);
  const double m = double(diagram.GetSetting(TLoomisWood::smOffset) + subStrip);
  peak.Actual = m;
  TPeaks& peaks = diagram.Peaks();
  // The stored m is compared after rounding: with mOffset 10 and subStrip 2 a peak at 11.8 is
  // replaced, and the new one gets exactly 12. A NaN m matches nothing.
  for (int32_t i = 0; i < peaks.GetNPeaks(); ++i)
    if (std::nearbyint(peaks.GetActual(i)) == m) {
      peaks.SetPeak(i, peak);
      return i;
    }
  peaks.AddPeak(peak);
  return peaks.GetNPeaks() - 1;
}

bool CentrePosition(TLoomisWood& diagram, double& position) {
  const TPeaks& peaks = diagram.Peaks();
  const double offset = diagram.GetSetting(TLoomisWood::smOffset);
  int32_t best = -1;
  double distance = 0;
  for (int32_t i = 0; i < peaks.GetNPeaks(); ++i) {
    if (!peaks.Valid(i)) continue;
    const double d = std::fabs(peaks.GetActual(i) - offset);
    if (best < 0 || d < distance) {
      best = i;
      distance = d;
    }
  }
  if (best < 0) return false;
  const TPeak p = peaks.GetPeak(best);
  // Takes off the shift at the peak's own m and adds the shift at mOffset. With mOffset 10, a peak
  // at m 12 measured at 105.0, and shifts of 4.2 at 2 and 0.1 at 0, the position is 100.9.
  position = p.Measured - diagram.XShiftAt(p.Actual - offset) + diagram.XShiftAt(0);
  return true;
}

void CentrePlot(TLoomisWood& diagram, bool lockedOut) {
  if (lockedOut) return;
  double position = 0;
  if (CentrePosition(diagram, position) && PlotForm::CentrePlotHook)
    PlotForm::CentrePlotHook(position, MainPlotUnits());
  else
    Global::ConsiderReplot(false, false);
}

void MoveM(TLoomisWood& diagram, int32_t step) {
  diagram.CheckProperties();
  TPeaks& peaks = diagram.Peaks();
  for (int32_t i = 0; i < peaks.GetNPeaks(); ++i)
    peaks.SetActual(i, peaks.GetActual(i) + step);
  Global::ConsiderReplot(false, false);
}

void SetCell(TPeaks& peaks, int32_t col, int32_t row, double value, bool valid) {
  if (row < 1) return;
  if (!valid) value = NaN;
  // A row past the end needs a finite value, so clearing cells there does not lengthen the list.
  // Inside the list NaN is stored, which unsets the field.
  if (row > peaks.GetNPeaks()) {
    if (!std::isfinite(value)) return;
    peaks.SetNPeaks(row);
  }
  TPeak p = peaks.GetPeak(row - 1);
  switch (col) {
  case 1:
    p.Actual = value;
    break;
  case 2:
    p.Measured = value;
    break;
  case 4:
    p.StdDev = value;
    break;
  default:
    return;
  }
  peaks.SetPeak(row - 1, p);
}

// A collection "data/run.dat" with plot "2" gives "run.dat - 2", with plot "1" just "run.dat"; a
// diagram directly under the collection gets the collection's name alone.
std::string BranchExprLabel(const TLoomisWood& diagram) {
  const TMNode* owner = diagram.Owner();
  if (!owner) return std::string();
  if (!dynamic_cast<const TPlot*>(owner)) return WithoutFolder(owner->GetName());
  std::string label = owner->Owner() ? WithoutFolder(owner->Owner()->GetName()) : std::string();
  const std::string plot = WithoutFolder(owner->GetName());
  if (plot != "1") label += " - " + plot;
  return label;
}

std::string BranchExprText(const TLoomisWood& diagram, int32_t firstRow, int32_t lastRow) {
  const std::string label = BranchExprLabel(diagram);
  auto& peaks = const_cast<TLoomisWood&>(diagram).Peaks();
  std::string text;
  for (int32_t row = std::max(firstRow, 1); row <= lastRow && row <= peaks.GetNPeaks(); ++row) {
    if (!peaks.Valid(row - 1)) continue;
    const TPeak p = peaks.GetPeak(row - 1);
    text += PadLeft(FloatToStr(p.Actual), 3) + "  " + PadLeft(FloatToStr(p.Measured), 15) + " " +
            PadLeft(FloatToStr(p.StdDev), 3) + " : " + label + UCompat::LineEnd;
  }
  return text;
}

void CopyForBranchExpr(const TLoomisWood& diagram, int32_t firstRow, int32_t lastRow) {
  // The text is complete before the clipboard is opened, so an error in making it leaves the
  // clipboard as it was.
  const std::string text = BranchExprText(diagram, firstRow, lastRow);
  Clipboard::TOpen open;
  Clipboard::Current().SetText(text);
}

bool SetPolyOrder(TLoomisWood& diagram, int32_t order) {
  if (order <= 0) return false;
  const std::string text = TLoomisWood::DefaultFunctionText(order);
  diagram.SetText(text);
  (void)diagram.CheckVariables(); // a text that does not parse floats nothing new
  const int32_t first = FirstConstant(diagram);
  // Picks out each name in the text: a letter or underscore, then letters, digits or underscores.
  // Names that are no parameter or come before the first constant are passed over, so just the
  // expression's own constants float.
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalpha(c) && c != '_') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
      ++j;
    const int32_t k = diagram.IndexOfParameter(std::string_view(text).substr(i, j - i));
    if (k >= first) diagram.SetFloating(k, true);
    i = j;
  }
  return true;
}

void ResetConstants(TLoomisWood& diagram) {
  for (int32_t i = FirstConstant(diagram); i <= diagram.GetNParameters(); ++i)
    diagram.SetParameter(i, 0);
}

void LoadExpressionAndVariables(TLoomisWood& diagram) {
  TLWDataSource& source = diagram.GetDataSource();
  TDataSourceFitter* f = source.GetDataSourceFitter();
  // The expression goes in first, since the constants are then matched to the fitter's variables
  // by name; a constant without a variable is skipped. A standard deviation that is not above 0
  // goes over as NaN, meaning no value.
  f->SetExpression(diagram.GetText());
  diagram.SetFloating(TLoomisWood::pmLowest, false);
  for (int32_t i = FirstConstant(diagram); i <= diagram.GetNParameters(); ++i) {
    const std::string name = diagram.GetParameterNames(i);
    const int32_t v = f->IndexOfVariable(name);
    if (v < 0) continue;
    const double sd = diagram.GetStdDev(i);
    f->Float[size_t(v)] = diagram.GetFloating(i);
    f->StdDev[size_t(v)] = sd > 0 ? sd : NaN;
    f->SetVariable(name, diagram.GetParameter(i));
  }
  source.GetNLFitDlg()->LoadFromFitter();
}

void UnloadExpressionAndVariables(TLoomisWood& diagram) {
  TLWDataSource& source = diagram.GetDataSource();
  TDataSourceFitter* f = source.GetDataSourceFitter();
  // The text goes first, so that CheckVariables has dealt with it before the parameters are looked
  // up by name; a variable with no parameter of that name is skipped.
  diagram.SetText(f->FunctionText());
  (void)diagram.CheckVariables();
  for (size_t v = 0; v < f->Variables.size(); ++v) {
    const std::string& name = f->Variables[v]->Name;
    const int32_t i = diagram.IndexOfParameter(name);
    if (i < 1) continue;
    diagram.SetParameter(i, f->GetVariable(name));
    diagram.SetFloating(i, f->Float[v] != 0);
    diagram.SetStdDev(i, f->StdDev[v]);
  }
}

} // namespace LoomisWoodRules
