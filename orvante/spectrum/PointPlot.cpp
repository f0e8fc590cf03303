/*
 * Collects calculated lines into Fortrat and two-dimensional plots, draws them as marks and turns
 * the marks under the mouse back into lines. AddLine screens each line and stores a compact entry,
 * FindLimits settles the vertical range, and Show splits the given range into strips and draws a
 * mark per line or per pair of lines sharing a level. The entries refer to the simulation's line
 * list by index, so the plot watches for that list being freed and then drops its pointer.
 * Initialise first, add lines next and show last; Clear unbinds the simulation so that another one
 * can be used.
 */
#include "orvante/spectrum/PointPlot.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "lutils/Units.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Plotter.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "wutils/Gmarks.h"
#include "wutils/GraphM.h"

namespace LineForm {
// These hooks may stay empty: calling an empty std::function throws, so LookForLineHits tests each
// one before using it.
std::function<void(const TLine& line, TResonanceUnits units)> AddLineHook;
std::function<void(TSimulation* sim, bool scroll, bool discardDuplicates, bool append)>
    ShowNewLinesHook;
std::function<bool()> DiscardDuplicatesHook;
} // namespace LineForm

namespace {

// Lines of this colour are dropped by both AddLine methods. As none reaches Entries, T2DPlot::Show
// can also pass the value to ShowTx to mean that no colour filter applies.
constexpr int32_t HideColour = Mixture::AnyColourMarker;
Profile::TSectionName g_twoDSortTime(PointPlot::TwoDSortTime);

// Dividing by the signed width makes reversed ends work: 7 between 10 and 5 gives 0.6 and is
// inside. With equal ends the quotient is infinite or not a number, so nothing is inside.
bool InRange(double p, double lo, double hi) {
  const double f = (p - lo) / (hi - lo);
  return f >= 0 && f <= 1;
}

// A level can mix several basis states, so it takes its quantum number from the dominant one. The
// plots treat the result as twice the real value and multiply by 0.5 when placing marks.
int32_t QnoOf(TEigenvalues* block, int32_t index, TQnoType kind) {
  return block->GetDominantBasisState(index)->Qno(kind);
}

} // namespace

// ---------------------------------------------------------------------------
// TPointPlot

TPointPlot::TPointPlot(TResonanceUnits units) : TAbstractPlot(units, false) {}

// The listener captures this object, so it must be taken off the list before the plot goes away.
TPointPlot::~TPointPlot() {
  ForgetLineList();
}

// The listener is removed only while the list still exists: when the list is freed first, the
// callback has already nulled the pointer and no call is made on it. Calling this twice is
// harmless.
void TPointPlot::ForgetLineList() {
  if (m_lineList) m_lineList->RemoveFreeListener(m_listenerKey);
  m_lineList = nullptr;
  m_listenerKey = 0;
}

void TPointPlot::Clear() {
  TAbstractPlot::Clear();
  MaxIntensity = 0;
  Colours.clear();
  ForgetLineList();
  Simulation = nullptr;
}

void TPointPlot::InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) {
  TAbstractPlot::InitializeFromSimulation(sim, zeroWidths, setPoints);
  MinI = sim->GetParameter(TSimulation::pMinI);
  ScaleMarkSize = sim->GetFlag(TSimulation::sScaleMarkSize);
}

// Binds the plot to the simulation of the first line accepted and returns true for that call,
// which T2DPlot::AddLine uses to size its intensities. The stored indexes refer to one line list
// only, so a second simulation raises NotYet.
bool TPointPlot::CheckSimulation(TSimulation* sim) {
  if (Simulation) {
    if (sim != Simulation) throw Mixture::NotYet();
    return false;
  }
  Simulation = sim;
  TMixture* mixture = sim ? sim->Mixture() : nullptr;
  ForgetLineList();
  m_lineList = mixture ? mixture->LineList() : nullptr;
  // The list can be freed before the plot. Clearing the pointer here makes hints and drawing treat
  // the plot as having no list, and clearing the key marks the listener as gone.
  if (m_lineList)
    m_listenerKey = m_lineList->AddFreeListener([this] {
      m_lineList = nullptr;
      m_listenerKey = 0;
    });
  return true;
}

// Keeps the order of first appearance. With separate plots, a colour's place in this list is the
// number of its strip, so the list must not be reordered between counting strips and drawing.
void TPointPlot::AddColour(int32_t colour) {
  if (std::find(Colours.begin(), Colours.end(), colour) == Colours.end()) Colours.push_back(colour);
}

// Computes the plotted intensity and returns false if it is below MinI times the largest seen so
// far. That maximum still grows as lines arrive: with MinI 0.01, an intensity of 0.5 passes while
// the maximum is 20 (limit 0.2) but fails once it is 100 (limit 1). Lines accepted early may
// therefore end up too weak, which is why the drawing code screens again.
bool TPointPlot::ScreenedIntensity(const TLine& line, TSimulation* sim, TResonanceUnits lineUnits,
                                   double p, std::unique_ptr<Exception>& e, double& intensity) {
  intensity = sim->LineIntensity(line, lineUnits, e, 0);
  double width = line.Width;
  if (width > 0)
    HasWidths = true;
  else
    HasZeroWidths = true;
  if (!PreserveArea) intensity *= Units::AreaScaleFactor(p, Units, IntensityUnits);
  AdjustStrengthAndWidth(width, intensity);
  if (intensity > MaxIntensity)
    MaxIntensity = intensity;
  else if (intensity < MaxIntensity * MinI)
    return false;
  return true;
}

// Builds a separate style from the graph's style 0, because the drawing loops change type, colour
// and size for each mark.
TMarkStyle TPointPlot::BaseMark(TGraphM& graph) {
  const TMarkStyle& m0 = graph.GetMarkStyle(0);
  return TMarkStyle(m0.Colour(), m0.MarkType(), m0.Size(), true);
}

// The square root makes the mark's area, not its width, follow the intensity: the strongest line
// gets twice the base size and one a quarter as strong gets exactly the base size.
double TPointPlot::MarkSize(double base, double intensity) const {
  if (ScaleMarkSize && MaxIntensity > 0) return std::sqrt(intensity / MaxIntensity) * 2 * base;
  return base;
}

// The second number of a plotted point tells its kind. From -1 upwards the point is a calculated
// line, with j the partner line or -1 for none; below -1 it is an overlay point, and -2 means
// overlay 0, -5 overlay 3. Calculated lines give empty text here, as the derived plots label them.
std::string TPointPlot::GetPointInfo(int32_t i, int32_t j) {
  if (m_lineList && i >= 0 && j >= -1) return std::string();
  if (i >= 0 && j < -1) {
    auto* overlays = dynamic_cast<TOverlays*>(Global::GlobalOverlays());
    const int32_t k = -j - 2;
    if (overlays && k < overlays->NPlots()) {
      if (auto* plot = dynamic_cast<TExperimentalPlot*>(overlays->GetPlot(k));
          plot && size_t(i) < plot->X.size() && size_t(i) < plot->Y.size()) {
        std::string s =
            Format("%s #%d %g %g", plot->GetName(), i + 1, plot->X[size_t(i)], plot->Y[size_t(i)]);
        if (size_t(i) < plot->W.size())
          s += " " + IntToStr(int64_t(std::floor(plot->W[size_t(i)])));
        return s;
      }
    }
  }
  return Format("%d %d ", i, j);
}

// The text is only a yes or no: non-empty marks a point that stands for calculated lines, as
// opposed to an overlay point.
std::string TPointPlot::GetCalculatedPoints(int32_t i, int32_t j) const {
  return m_lineList && i >= 0 && j >= -1 ? "y" : "";
}

std::string TPointPlot::Hint(TGraphM& graph) {
  return graph.ShowPointInfo([this](int32_t i, int32_t j) { return GetPointInfo(i, j); });
}

// Sends the calculated lines under the mouse to the line window through the hooks. Returns false
// without calling any hook when there is no list or no hit.
bool TPointPlot::LookForLineHits(TSimulation* sim, TGraphM& graph, bool shiftHeld) {
  if (!m_lineList) return false;
  graph.ShowPointInfo([this](int32_t i, int32_t j) { return GetCalculatedPoints(i, j); });
  // Taken as a copy, so the loop does not depend on what the hooks do to the graph's own points.
  const std::vector<TPlottedPoint> hits = graph.SavedPoints;
  if (hits.empty()) return false;
  for (const TPlottedPoint& h : hits) {
    if (h.Extra < -1) continue;
    // A two-dimensional mark names two lines and both are added; a Fortrat mark has -1 as its
    // second number, which the range test skips.
    for (int32_t index : {h.Index, h.Extra}) {
      if (index < 0 || index >= m_lineList->NLines) continue;
      if (LineForm::AddLineHook)
        LineForm::AddLineHook(m_lineList->GetLine(index), m_lineList->Units);
    }
  }
  // Holding shift keeps duplicates even when the discard setting is on. A missing hook counts as
  // off.
  const bool discard = LineForm::DiscardDuplicatesHook && LineForm::DiscardDuplicatesHook();
  if (LineForm::ShowNewLinesHook)
    LineForm::ShowNewLinesHook(sim, true, discard && !shiftHeld, false);
  return true;
}

// ---------------------------------------------------------------------------
// TFortratPlot

void TFortratPlot::Clear() {
  TPointPlot::Clear();
  Ymin = Ymax = 0;
  MinQno = 0;
  // A maximum below the minimum stands for an empty range, and MaxSymmetry of -1 likewise means no
  // symmetry seen, which switches off the symmetry strips and legend.
  MaxQno = -1;
  MaxDeltaJ = 0;
  MaxSymmetry = -1;
  MaxStateNumber = 0;
  Records.clear();
  MoleculeClass = nullptr;
  Molecule = nullptr;
}

void TFortratPlot::InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) {
  TPointPlot::InitializeFromSimulation(sim, zeroWidths, setPoints);
  ShowSymmetry = sim->GetFlag(TSimulation::sShowSymmetry);
  ShowDeltaJ = sim->GetFlag(TSimulation::sShowDeltaJ);
  UseUpper = sim->GetFlag(TSimulation::sUseUpper);
  UseSymmetry = sim->GetFlag(TSimulation::sUseSymmetry);
  UseStateNumber = sim->GetFlag(TSimulation::sUseStateNumber);
  FortratQno = sim->GetFortratQno();
}

void TFortratPlot::AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
                           std::unique_ptr<Exception>& e, bool customShapes, int32_t index) {
  if (line.Colour() == HideColour) return;
  HasLineshapeFunctions = HasLineshapeFunctions || customShapes;
  const double p = Units::Convert(line.Position, units, Units);
  // A line without a lower state has no level to fall back on for its height, so it is left out.
  if (!InRange(p, Fmin, Fmax) || !line.Lower) return;
  CheckSimulation(sim);
  TFortratRecord r;
  r.X = p - Foffset;
  r.Index = index;
  // Falls back to the lower level when the upper one is asked for but the line has none.
  const bool upper = UseUpper && line.Upper;
  TEigenvalues* block = upper ? line.Upper : line.Lower;
  const int32_t level = upper ? line.UpperIndex : line.LowerIndex;
  TMolecule* molecule = block->Manifold->Molecule();
  // A kind may give a negative index to a level without symmetry: it counts
  // as the first symmetry, for strips and marks alike.
  const int32_t sym = std::max(0, molecule->JAdjustedSym(block->J, block->Symmetry));
  r.Symmetry = int8_t(std::min(sym, 127));
  r.StateNumber = int16_t(level);
  r.Qno = int16_t(QnoOf(block, level, FortratQno));
  // Molecule stays set only while all lines come from molecules of one class with the same last
  // symmetry. After the first mismatch it stays null, and SymLabel shows bare numbers because a
  // name from one molecule might not fit another.
  if (Records.empty()) {
    MoleculeClass = &typeid(*molecule);
    Molecule = molecule;
  } else if (Molecule &&
             (&typeid(*molecule) != MoleculeClass || molecule->LastSym() != Molecule->LastSym())) {
    Molecule = nullptr;
  }
  if (line.Upper) {
    // Upper minus lower in doubled units, so a change of one is stored as 2. It is clamped to fit
    // the eight-bit field.
    const int32_t d = QnoOf(line.Upper, line.UpperIndex, FortratQno) -
                      QnoOf(line.Lower, line.LowerIndex, FortratQno);
    r.DeltaJ = int8_t(std::clamp(d, -128, 127));
  }
  MaxDeltaJ = std::max(MaxDeltaJ, std::abs(int32_t(r.DeltaJ)));
  MaxStateNumber = std::max(MaxStateNumber, int32_t(r.StateNumber));
  MaxSymmetry = std::max(MaxSymmetry, int32_t(r.Symmetry));
  r.Colour = line.Colour() == Mixture::ColourNone ? 0 : line.Colour();
  double intensity;
  if (!ScreenedIntensity(line, sim, units, p, e, intensity)) return;
  r.Intensity = intensity;
  Records.push_back(r);
  // The record is already stored here, so a size of one means the first line, which sets both
  // limits whatever their starting values.
  if (Records.size() == 1 || r.Qno < MinQno) {
    MinQno = r.Qno;
    Ymin = r.Qno * 0.5;
  }
  if (Records.size() == 1 || r.Qno > MaxQno) {
    MaxQno = r.Qno;
    Ymax = MaxQno * 0.5;
  }
  ++NLines;
  AddColour(r.Colour);
}

// Strips multiply: two colours drawn separately, MaxSymmetry 1 and MaxStateNumber 3 give 2 * 2 * 3
// = 12. Show derives a record's strip from the same factors, so the two must change together.
int32_t TFortratPlot::NumberOfPlots(bool separate) const {
  if (Records.empty()) return 0;
  int32_t n = separate ? int32_t(Colours.size()) : 1;
  if (UseSymmetry && MaxSymmetry >= 0) n *= MaxSymmetry + 1;
  if (UseStateNumber) n *= MaxStateNumber;
  return n;
}

// Recomputes the vertical range against the final maximum, since AddLine also counted lines that
// passed only while the maximum was lower.
bool TFortratPlot::FindLimits(bool, TSimulation*) {
  if (!(MaxIntensity > 0) || Records.empty()) return false;
  const double screen = MaxIntensity * MinI;
  bool any = false;
  int32_t lo = 0, hi = 0;
  for (const TFortratRecord& r : Records) {
    if (r.Intensity < screen) continue;
    if (!any || r.Qno < lo) lo = r.Qno;
    if (!any || r.Qno > hi) hi = r.Qno;
    any = true;
  }
  if (any) {
    Ymin = lo * 0.5;
    Ymax = hi * 0.5;
  }
  // Lines of one quantum number only: a strip of no height would place
  // every mark at an undefined height and draw none.
  if (Ymin == Ymax) {
    Ymin -= 0.5;
    Ymax += 0.5;
  }
  return true;
}

// Gives the number alone when the molecule's name for the symmetry is the same text or no common
// molecule is known, otherwise the number, a slash and the name.
std::string TFortratPlot::SymLabel(int32_t s) const {
  const std::string number = IntToStr(s);
  if (!Molecule) return number;
  const std::string name = Molecule->JAdjustedSymName(0, s);
  return name == number ? number : number + "/" + name;
}

void TFortratPlot::Show(TGraphM& graph, const TPlotRange& range, bool separate, bool, bool,
                        TPlotRanges& ranges) {
  if (Records.empty()) return;
  if (GraphRange::IsNullPlotRange(range)) throw Mixture::NotYet();
  auto entry = [](int32_t mark, const std::string& text) {
    return Gmarks::MarkEscape(Gmarks::CycledMark(mark)) + ":" + text + " ";
  };
  std::string legend;
  // DeltaJ is doubled, so steps of one unit are two apart: MaxDeltaJ 2 gives halfD 1 and three
  // entries, for -1, 0 and +1.
  const int32_t halfD = MaxDeltaJ / 2;
  int32_t k = 0;
  if (ShowSymmetry && MaxSymmetry >= 0) {
    legend = "Symmetry: ";
    for (int32_t s = 0; s <= MaxSymmetry; ++s) {
      if (!ShowDeltaJ) {
        legend += entry(s, SymLabel(s));
        continue;
      }
      // The mark number runs on across symmetries instead of restarting, matching the number
      // worked out for each record below.
      for (int32_t d = -halfD; d <= halfD; ++d, ++k)
        legend += entry(k, SymLabel(s) + QuantumMath::DeltaJName(2 * d));
    }
  } else if (ShowDeltaJ) {
    legend = "DeltaJ: ";
    for (int32_t d = -halfD; d <= halfD; ++d, ++k)
      legend += entry(k, std::string(1, QuantumMath::DeltaJName(2 * d)));
  }
  graph.Title2(legend);

  TMarkStyle mark = BaseMark(graph);
  const double baseSize = mark.Size();
  double x1, x2, y1, y2;
  graph.MapArg(x1, x2, y1, y2);
  const int32_t n = NumberOfPlots(separate);
  const double h = (range.Fraction2 - range.Fraction1) / n;
  const std::string title(Mixture::QnoTypeNames[size_t(FortratQno)]);
  std::vector<TPlotRange> strips;
  for (int32_t s = 0; s < n; ++s) {
    const double lo = range.Fraction1 + s * h;
    graph.ScaledAxis(Ymin, Ymax, lo, lo + h, x1, false, title);
    // A single strip uses the plot's own range index; several get -10, -11, -12 and so on, which
    // keeps them distinct in the list of ranges.
    strips.push_back(GraphRange::PlotRange(graph, lo, lo + h, Ymin, Ymax,
                                           n == 1 ? GraphRange::OwnRangeIndex : -10 - s, 0));
    GraphRange::AddPlotRange(ranges, strips.back());
  }
  const double screen = MaxIntensity * MinI;
  for (const TFortratRecord& r : Records) {
    if (r.Intensity < screen) continue;
    int32_t t = 0;
    if (ShowDeltaJ) {
      // Must agree with the legend's numbering. With MaxDeltaJ 2, a record of DeltaJ 0 and
      // symmetry 1 gets (0 + 2) / 2 + 3 * 1 = 4, the middle of the second symmetry's entries 3 to
      // 5.
      t = (r.DeltaJ + MaxDeltaJ) / 2;
      if (ShowSymmetry) t += (MaxDeltaJ + 1) * r.Symmetry;
    } else if (ShowSymmetry) {
      t = std::max<int32_t>(0, r.Symmetry);
    }
    mark.SetMarkType(Gmarks::CycledMark(t));
    mark.SetColour(TGraphicsColor(r.Colour));
    mark.SetSize(float(MarkSize(baseSize, r.Intensity)));
    int32_t strip = 0;
    if (n > 1) {
      if (separate) {
        // The strip number is built digit by digit from colour, symmetry and state, the last
        // counted from one. Colour 1, symmetry 0 and state 2, with MaxSymmetry 1 and
        // MaxStateNumber 3, give 1 * 2 + 0 = 2, then 2 * 3 + 2 - 1 = 7.
        auto it = std::find(Colours.begin(), Colours.end(), r.Colour);
        strip = it == Colours.end() ? 0 : int32_t(it - Colours.begin());
      }
      if (UseSymmetry && MaxSymmetry >= 0) strip = strip * (MaxSymmetry + 1) + r.Symmetry;
      if (UseStateNumber) strip = strip * MaxStateNumber + r.StateNumber - 1;
      strip = std::clamp(strip, 0, n - 1);
    }
    // The line's index travels with the mark so that a hit can be traced back to the line; -1 says
    // there is no second line.
    graph.SymbolT(r.X, GraphRange::ValueToY(r.Qno * 0.5, strips[size_t(strip)], graph), mark,
                  r.Index, -1, true);
  }
}

// Labels all lines under the mouse in one call, so that states repeated from one line to the next
// can be left out. The base hint supplies the text for overlay points, which are filtered out of
// the label.
std::string TFortratPlot::Hint(TGraphM& graph) {
  const std::vector<TPlottedPoint> hits = graph.Hits();
  std::string text = TPointPlot::Hint(graph);
  if (!LineList()) return text;
  std::vector<int32_t> indices;
  for (const TPlottedPoint& h : hits)
    if (!GetCalculatedPoints(h.Index, h.Extra).empty()) indices.push_back(h.Index);
  if (!indices.empty()) text += Plotter::MinimizeStateAndBranchLabel(indices, *LineList());
  return text;
}

// ---------------------------------------------------------------------------
// T2DPlot

void T2DPlot::Clear() {
  TPointPlot::Clear();
  Entries.clear();
  NeedsSort = true;
}

void T2DPlot::InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) {
  TPointPlot::InitializeFromSimulation(sim, zeroWidths, setPoints);
  Auto2DY = sim->GetFlag(TSimulation::sAuto2DY);
  // Automatic limits start inside out, so the first accepted line sets both and later ones widen
  // them. Otherwise the limits are the simulation's fixed ones.
  if (Auto2DY) {
    Ymin = 1.7e308;
    Ymax = -1.7e308;
  } else {
    Ymin = sim->GetParameter(TSimulation::pYmin2D);
    Ymax = sim->GetParameter(TSimulation::pYmax2D);
  }
}

void T2DPlot::AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
                      std::unique_ptr<Exception>& e, bool customShapes, int32_t index) {
  if (line.Colour() == HideColour) return;
  // Entries hold nothing but line indexes, so a line outside the list cannot be represented.
  if (index < 0) throw Mixture::NotYet();
  HasLineshapeFunctions = HasLineshapeFunctions || customShapes;
  double p = Units::Convert(line.Position, units, Units);
  // A line can serve as either coordinate of a mark, so with fixed limits it is kept if it lies in
  // the horizontal or the vertical range. With automatic limits only the horizontal range counts.
  if (!InRange(p, Fmin, Fmax) && (Auto2DY || !InRange(p, Ymin, Ymax))) return;
  if (CheckSimulation(sim)) Intensities.assign(LineList() ? size_t(LineList()->NLines) : 0, 0.0);
  double intensity;
  if (!ScreenedIntensity(line, sim, units, p, e, intensity)) return;
  // The offset comes off only now because the range test and the intensity scaling need the true
  // position.
  p -= Foffset;
  if (Auto2DY) {
    Ymin = std::min(Ymin, p);
    Ymax = std::max(Ymax, p);
  }
  if (size_t(index) >= Intensities.size()) Intensities.resize(size_t(index) + 1, 0.0);
  Intensities[size_t(index)] = intensity;
  if (Entries.size() + 2 > Entries.capacity()) Entries.reserve(Entries.capacity() + 10000);
  Entries.push_back(index + 1);
  Entries.push_back(-(index + 1));
  NLines += 2;
  AddColour(line.Colour());
}

int32_t T2DPlot::NumberOfPlots(bool separate) const {
  if (Entries.empty()) return 0;
  return separate ? int32_t(Colours.size()) : 1;
}

// Nothing to compute: the vertical limits were set at initialisation or widened by AddLine.
bool T2DPlot::FindLimits(bool, TSimulation*) {
  return !Entries.empty();
}

std::string T2DPlot::GetPointInfo(int32_t i, int32_t j) {
  if (LineList() && i >= 0 && j >= -1) {
    const int32_t pair[] = {i, j};
    return "[" + Plotter::MinimizeStateAndBranchLabel(pair, *LineList()) + "]";
  }
  return TPointPlot::GetPointInfo(i, j);
}

void T2DPlot::Load(int32_t k, bool swap, TEigenvalues*& block, int32_t& index) const {
  const int32_t e = Entries[size_t(k)];
  const TLine* line = LineList() ? LineList()->GetPLine(std::abs(e) - 1) : nullptr;
  if (!line) {
    block = nullptr;
    index = 0;
    return;
  }
  const bool lower = (e > 0) != swap;
  block = lower ? line->Lower : line->Upper;
  index = lower ? line->LowerIndex : line->UpperIndex;
}

// Brings entries of the same level next to each other, which ShowTx relies on to find lines that
// share one. The sorter rearranges Entries in place.
void T2DPlot::Sort() {
  Profile::TTimedSection timed(g_twoDSortTime);
  TLineListIndexSorter sorter(*this);
  sorter.Sort(int32_t(Entries.size()));
  NeedsSort = false;
}

void T2DPlot::Show(TGraphM& graph, const TPlotRange& range, bool separate, bool, bool,
                   TPlotRanges& ranges) {
  if (Entries.empty()) return;
  if (NeedsSort) Sort();
  double x1, x2, y1, y2;
  graph.MapArg(x1, x2, y1, y2);
  const int32_t n = separate ? std::max<int32_t>(1, int32_t(Colours.size())) : 1;
  const double h = (range.Fraction2 - range.Fraction1) / n;
  const std::string title = Simulation ? Plotter::XLabel(*Simulation) : std::string();
  for (int32_t k = 0; k < n; ++k) {
    const double lo = range.Fraction1 + k * h;
    graph.ScaledAxis(range.Value1, range.Value2, lo, lo + h, x1, false, title);
    TPlotRange strip;
    if (n == 1) {
      strip = range;
      strip.Index = GraphRange::OwnRangeIndex;
    } else {
      strip = GraphRange::PlotRange(graph, lo, lo + h, range.Value1, range.Value2, -10 - k, 0);
    }
    GraphRange::AddPlotRange(ranges, strip);
    ShowTx(graph, n == 1 ? HideColour : Colours[size_t(k)], strip);
  }
}

// Draws a mark for each ordered pair of lines sharing a level, at the position of one across and
// the other up. Both orders are drawn, so a pair appears on either side of the diagonal.
void T2DPlot::ShowTx(TGraphM& graph, int32_t colour, const TPlotRange& strip) {
  TLineList* list = LineList();
  if (!list) return;
  double x1, x2, y1, y2;
  graph.MapArg(x1, x2, y1, y2);
  auto gy = [&](double v) { return GraphRange::ValueToY(v, strip, graph); };
  const TLineStyle saved = graph.GetLineStyle();
  graph.StyleP(0xC0C0C0, 0, 0);
  // Limits the diagonal, where both positions are equal, to the part of the horizontal window that
  // also lies within the strip's values. The graph's line style is put back afterwards.
  const double a = std::max(std::min(x1, x2), strip.Value1);
  const double b = std::min(std::max(x1, x2), strip.Value2);
  graph.ClipPoint(a, gy(a));
  graph.ClipJoin(b, gy(b));
  graph.StyleT(saved);

  TMarkStyle mark = BaseMark(graph);
  const double baseSize = mark.Size();
  const double screen = MaxIntensity * MinI;
  auto position = [&](int32_t line) {
    return double(Units::Convert(list->GetPLine(line)->Position, list->Units, Units)) - Foffset;
  };
  const int32_t count = int32_t(Entries.size());
  // Walks the sorted entries in runs of one level. A run of one has no partner to pair with, and a
  // run with a null block has no level, so both are skipped.
  for (int32_t start = 0; start < count;) {
    TEigenvalues* block;
    int32_t level;
    Load(start, false, block, level);
    int32_t end = start + 1;
    for (; end < count; ++end) {
      TEigenvalues* b2;
      int32_t l2;
      Load(end, false, b2, l2);
      if (b2 != block || l2 != level) break;
    }
    if (block && end - start > 1) {
      for (int32_t ia = start; ia < end; ++ia) {
        const int32_t la = std::abs(Entries[size_t(ia)]) - 1;
        const TLine& A = *list->GetPLine(la);
        // Only the horizontal line is filtered by colour; the partner may have another, and the
        // mark is drawn in the partner's colour.
        if (colour != HideColour && A.Colour() != colour) continue;
        if (Intensities[size_t(la)] < screen) continue;
        for (int32_t ib = start; ib < end; ++ib) {
          if (ib == ia) continue;
          const int32_t lb = std::abs(Entries[size_t(ib)]) - 1;
          const TLine& B = *list->GetPLine(lb);
          if (Intensities[size_t(lb)] < screen) continue;
          TMarkType type;
          // The mark's shape tells how the lines are linked: a shared upper level, a shared lower
          // level, A ending where B starts, or, as the remaining case, B ending where A starts.
          // The null test keeps two lines without an upper level from counting as sharing one.
          if (A.Upper && A.Upper == B.Upper && A.UpperIndex == B.UpperIndex)
            type = TMarkType::mtITriangle;
          else if (A.Lower == B.Lower && A.LowerIndex == B.LowerIndex)
            type = TMarkType::mtTriangle;
          else if (A.Upper == B.Lower && A.UpperIndex == B.LowerIndex)
            type = TMarkType::mtFITriangle;
          else
            type = TMarkType::mtFTriangle;
          mark.SetMarkType(type);
          mark.SetColour(TGraphicsColor(B.Colour()));
          mark.SetSize(float(MarkSize(baseSize, Intensities[size_t(lb)])));
          // Both indexes go with the mark, so a hint or a click can name the two lines.
          graph.SymbolT(position(la), gy(position(lb)), mark, la, lb, true);
        }
      }
    }
    start = end;
  }
}

// ---------------------------------------------------------------------------
// TLineListIndexSorter

int TLineListIndexSorter::Ordered(int32_t a, int32_t b, bool swap) const {
  // Three-way comparison of the levels of two entries, with null blocks first. J, symmetry,
  // manifold and molecule give a meaningful order; the address comes last so that different blocks
  // never compare equal, which would mix their entries within a run.
  TEigenvalues *ba, *bb;
  int32_t ia, ib;
  m_plot.Load(a, swap, ba, ia);
  m_plot.Load(b, swap, bb, ib);
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (ba == bb) return cmp(ia, ib);
  if (!ba || !bb) return ba ? 1 : -1;
  if (int c = cmp(ba->J, bb->J)) return c;
  if (int c = cmp(ba->Symmetry, bb->Symmetry)) return c;
  if (int c = cmp(ba->Manifold->GetComponentIndex(), bb->Manifold->GetComponentIndex())) return c;
  if (int c = cmp(ba->Manifold->Molecule()->GetComponentIndex(),
                  bb->Manifold->Molecule()->GetComponentIndex()))
    return c;
  return std::less<TEigenvalues*>()(ba, bb) ? -1 : 1;
}

// Tests two entries and exchanges them if they are out of order, returning false after an
// exchange. Entries of the same level are ordered by the level at the other end of their lines.
bool TLineListIndexSorter::InOrder(int32_t i, int32_t j) {
  int c = Ordered(i, j, false);
  if (c == 0) c = Ordered(i, j, true);
  if (c <= 0) return true;
  std::swap(m_plot.Entries[size_t(i)], m_plot.Entries[size_t(j)]);
  return false;
}
