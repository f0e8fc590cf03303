/*
 * Turns a mouse position over a plot pane into status text and hints, and a right click into the
 * thing it hit. A mouse height is first resolved to a strip, and the strip's kind decides what
 * follows: the marker strip leads to observations, other strips to values, calculated lines or
 * overlays. The mouse's x is on the plot axis, so Foffset is added and the window converted to the
 * line list's units before line positions are compared. Hints and right clicks share the same
 * strip lookup, colour filter and closeness test, which keeps them in agreement. No results are
 * kept between calls, and null model pointers switch off the parts that need them.
 */
#include "orvante/app/PlotReadout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "lutils/Units.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Observation.h"
#include "orvante/fit/LineList.h"
#include "orvante/spectrum/Plotter.h"
#include "utils/MathSup.h"
#include "wutils/GraphM.h"

namespace PlotReadout {
namespace {

constexpr int32_t AllLo = std::numeric_limits<int32_t>::min();
constexpr int32_t AllHi = std::numeric_limits<int32_t>::max();

// The strip under world height y among kinds lo..hi (y becomes its value
// there), or -1.
int32_t StripUnder(double& y, const TGraphM& graph, const TPlotRanges& ranges, int32_t lo,
                   int32_t hi) {
  // A negative result can still name a strip, so the sign alone does not mean a miss. With three
  // strips, none is -3: a result of -2 gives strip 2, and -3 gives -1. The floor of one keeps none
  // negative for an empty set of ranges.
  const int32_t none = -std::max(int32_t(ranges.size()), int32_t(1));
  const int32_t r = GraphRange::FindYRange(y, graph, ranges, lo, hi);
  return r > none ? std::abs(r) : -1;
}

// The limit itself counts as close. A NaN position compares false, so an observation not yet
// calculated cannot match through its Second position.
bool CloseToX(const TGraphM& graph, double a, double b) {
  return std::fabs(a - b) <= SmallX * graph.PixelSize();
}

std::string FileNameOnly(const std::string& path) {
  // Both separators are accepted whatever the platform, and a path without either is returned
  // whole.
  const size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

void AddItem(std::string& hint, int32_t number, const std::string& text) {
  hint += std::to_string(number);
  hint += ':';
  hint += text;
  hint += ' ';
}

// The observation's positions on the axis: where it was observed and where
// the model puts it (once calculated), as the markers draw them.
struct TObsPositions {
  double Observed = std::numeric_limits<double>::quiet_NaN();
  double Second = std::numeric_limits<double>::quiet_NaN();
};
bool PositionsOf(const TObservation& obs, const TModel& model, TObsPositions& out) {
  // Other observation types have no place on the axis; out then keeps its NaN values.
  if (obs.ObsType != TObsType::obLine && obs.ObsType != TObsType::obELower) return false;
  TResonanceUnits energy = TResonanceUnits::cm1, plot = TResonanceUnits::cm1;
  double offset = 0;
  if (model.Mixture) energy = model.Mixture->GetEUnits();
  if (model.Sim) {
    plot = model.Sim->GetUnits(TSimulation::sPlotUnits);
    offset = model.Sim->GetParameter(TSimulation::pFoffset);
  }
  // Foffset is taken from the calculated position alone; the observed one is already where the
  // axis shows it.
  out.Observed = double(Units::Convert(obs.Value, energy, plot));
  if (obs.Flags.Contains(TObsFlag::ofCalculatedSet))
    out.Second = double(Units::Convert(obs.Calculated, energy, plot)) - offset;
  return true;
}

bool Near(const TGraphM& graph, double x, const TObsPositions& p) {
  return CloseToX(graph, p.Observed, x) || CloseToX(graph, p.Second, x);
}

// The lines of the list that the filter of a hint or a pick accepts.
bool Accepted(const TLine& line, int32_t colour) {
  const int32_t lc = line.Colour();
  // A hidden line is refused before the filter is looked at, so even a filter that takes any
  // colour does not bring it back.
  if (lc == Mixture::AnyColourMarker) return false;
  return colour == Mixture::AnyColourMarker || lc == colour;
}

// The first line at or above lo of a list sorted by position.
int32_t FirstAtOrAbove(const TLineList& lines, double lo) {
  // The answer stays within a..b. For positions 1, 3, 5 and lo = 3, m = 1 moves b to 1, then m = 0
  // moves a to 1, and 1 is returned. NaN compares false and moves b down, which suits a list with
  // NaN at its end. If all positions lie below lo the result is NLines.
  int32_t a = 0, b = lines.NLines;
  while (a < b) {
    const int32_t m = a + (b - a) / 2;
    if (lines.GetPLine(m)->Position < lo)
      a = m + 1;
    else
      b = m;
  }
  return a;
}

// Keeps the n strongest seen so far, strongest first, earlier before later
// among equals. False: stop scanning.
class TStrongest {
public:
  TStrongest(TLineList& lines, TSimulation& sim, size_t n) : m_lines(lines), m_sim(sim), m_n(n) {}
  bool Consider(int32_t i, double lo, double hi, int32_t colour) {
    const TLine& line = *m_lines.GetPLine(i);
    // Written as a negation so that a NaN position is passed over as well.
    if (!(line.Position >= lo && line.Position <= hi)) return true;
    if (!Accepted(line, colour) || !line.Lower) return true;
    std::unique_ptr<Exception> e;
    const double intensity = m_sim.LineIntensity(line, m_lines.Units, e, 0);
    // Lines kept before the problem stay in the result; only the scan ends.
    if (e) return false;
    // Once the list is full, an intensity equal to the weakest kept is turned away, so the earlier
    // line wins the tie.
    if (m_kept.size() == m_n && intensity <= m_kept.back().first) return true;
    // The list is in descending order, hence the reversed comparison; upper_bound places a new
    // entry behind its equals. With n = 3 and 9, 5, 5 kept, a 7 gives 9, 7, 5, 5 and the last 5 is
    // then dropped.
    auto at =
        std::upper_bound(m_kept.begin(), m_kept.end(), intensity,
                         [](double v, const std::pair<double, int32_t>& k) { return v > k.first; });
    m_kept.insert(at, {intensity, i});
    if (m_kept.size() > m_n) m_kept.pop_back();
    return true;
  }
  std::vector<int32_t> Indices() const {
    std::vector<int32_t> out;
    out.reserve(m_kept.size());
    for (const auto& k : m_kept)
      out.push_back(k.second);
    return out;
  }

private:
  TLineList& m_lines;
  TSimulation& m_sim;
  size_t m_n;
  // Intensity and line index, strongest first, at most m_n entries between calls of Consider.
  std::vector<std::pair<double, int32_t>> m_kept;
};

} // namespace

int32_t TagColour(int32_t index, const TPlotRanges& ranges, const std::vector<int32_t>& colours) {
  if (index < 0 || size_t(index) >= ranges.size()) return Mixture::AnyColourMarker;
  // Kind -10 gives entry 0 and kind -12 entry 2, while kind 10 gives -20 and so no particular
  // colour. The 64-bit type lets the smallest 32-bit kind be negated without overflow.
  const int64_t k = -int64_t(ranges[size_t(index)].Index) - 10;
  if (k < 0 || k >= int64_t(colours.size())) return Mixture::AnyColourMarker;
  return colours[size_t(k)];
}

std::string PositionText(const TGraphM& graph, double x, double widthPixels) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  graph.MapArg(x1, x2, y1, y2);
  // A world window 1000 wide over 500 pixels gives a step of 2. A width that is not positive gives
  // step 0 instead of a division by zero.
  const double step = widthPixels > 0 ? std::fabs(x2 - x1) / widthPixels : 0;
  return MathSup::RoundedStr(x, step);
}

std::vector<int32_t> StrongestLinesScan(TLineList& lines, double lo, double hi, int32_t colour,
                                        TSimulation& sim, size_t n) {
  if (lo > hi) std::swap(lo, hi);
  TStrongest kept(lines, sim, n);
  for (int32_t i = 0; i < lines.NLines; ++i)
    if (!kept.Consider(i, lo, hi, colour)) break;
  return kept.Indices();
}

std::vector<int32_t> StrongestLines(TLineList& lines, double lo, double hi, int32_t colour,
                                    TSimulation& sim, size_t n) {
  // Bisection is valid only for a list in position order; any other order needs the full scan.
  if (lines.SortOrder() != TLineListSortOrder::lsoPosition)
    return StrongestLinesScan(lines, lo, hi, colour, sim, n);
  if (lo > hi) std::swap(lo, hi);
  TStrongest kept(lines, sim, n);
  // Sorted ascending with NaN last: the window's lines are one run.
  for (int32_t i = FirstAtOrAbove(lines, lo); i < lines.NLines; ++i) {
    // A NaN position also ends the loop, as only more NaN can follow it in this order.
    if (!(lines.GetPLine(i)->Position <= hi)) break;
    if (!kept.Consider(i, lo, hi, colour)) break;
  }
  return kept.Indices();
}

std::string LinesHint(const TGraphM& graph, double x, int32_t stripIndex, const TPlotRanges& ranges,
                      const TModel& model) {
  if (!model.LineList || !model.Sim) return {};
  static const std::vector<int32_t> none;
  const int32_t colour = TagColour(stripIndex, ranges, model.Colours ? *model.Colours : none);
  const TResonanceUnits plot = model.Sim->GetUnits(TSimulation::sPlotUnits);
  // The mouse is on the axis; the lines sit at their positions less Foffset.
  const double centre = x + model.Sim->GetParameter(TSimulation::pFoffset);
  const double half = SmallX * graph.PixelSize();
  // Both edges are converted separately because a change between wavenumber and wavelength is not
  // linear. It also reverses their order, which is why the smaller is picked out below.
  const double lo = double(Units::Convert(centre - half, plot, model.LineList->Units));
  const double hi = double(Units::Convert(centre + half, plot, model.LineList->Units));
  const std::vector<int32_t> kept =
      StrongestLines(*model.LineList, std::min(lo, hi), std::max(lo, hi), colour, *model.Sim);
  if (kept.empty()) return {};
  return Plotter::MinimizeStateAndBranchLabel(kept, *model.LineList);
}

std::string ObservationHint(const TGraphM& graph, double x, const TModel& model) {
  std::string hint;
  TLines* lines = model.WindowLines;
  if (lines && lines->AutoFitFlagsPresent()) {
    for (int32_t i = 0; i < lines->Count(); ++i) {
      const TLineW& w = (*lines)[i];
      const TLineType type = w.LineType();
      if (type != TLineType::ltAutoFit && type != TLineType::ltCheck) continue;
      // The number shown is one-based, matching the LineNumber used for observations below.
      if (CloseToX(graph, w.Line.Position, x)) AddItem(hint, i + 1, w.Line.Branch());
    }
  }
  if (!model.Observations) return hint;
  for (const TObservation& obs : *model.Observations) {
    TObsPositions p;
    if (!PositionsOf(obs, model, p) || !Near(graph, x, p)) continue;
    // Tested before an item is added, so the hint may pass the limit by one item, and the dots
    // appear only if a further observation matches.
    if (hint.size() > ObservationHintLimit) {
      hint += "...";
      break;
    }
    // LineNumber is a one-based index into the window's lines only when the source is the line
    // list. It is range-checked before use, since the window may hold fewer lines; otherwise the
    // file name is shown.
    if (obs.Source == Mixture::LineListFileName && lines && obs.LineNumber >= 1 &&
        obs.LineNumber <= lines->Count())
      AddItem(hint, obs.LineNumber, (*lines)[obs.LineNumber - 1].Line.Branch());
    else
      AddItem(hint, obs.LineNumber, FileNameOnly(obs.Source));
  }
  return hint;
}

int32_t ObservationAt(const TGraphM& graph, double x, const TModel& model) {
  if (!model.Observations) return -1;
  for (size_t i = 0; i < model.Observations->size(); ++i) {
    TObsPositions p;
    if (PositionsOf((*model.Observations)[i], model, p) && Near(graph, x, p)) return int32_t(i);
  }
  return -1;
}

bool ShowYValue(const TGraphM& graph, double x, double y, const TPlotRanges& ranges,
                double heightPixels, bool lowerPane, const TModel& model, std::string& text,
                double& selY, double& scale, std::string& hint) {
  scale = 0;
  // From here y is no longer a world height but the value in the strip's own units.
  const int32_t strip = StripUnder(y, graph, ranges, AllLo, AllHi);
  if (strip < 0) return false;
  const TPlotRange& r = ranges[size_t(strip)];
  if (r.Index == GraphRange::MarkerRangeIndex) {
    hint += ObservationHint(graph, x, model);
    text.clear();
    return true;
  }
  if (!lowerPane) {
    text.clear();
    return true;
  }
  // The strip's height in pixels. A pane of 400 pixels with fractions 0.25 to 0.75 gives 200, so
  // values from 0 to 10 yield a scale of 0.05 per pixel.
  const double span = heightPixels * (r.Fraction2 - r.Fraction1);
  scale = span != 0 ? std::fabs((r.Value2 - r.Value1) / span) : 0;
  text = MathSup::RoundedStr(y, scale);
  // The first corner is still a world height, so it is carried through the pane fraction into this
  // strip's units before the subtraction. The result is signed: negative when the mouse value is
  // below the corner's.
  selY = y - GraphRange::FractionToValue(GraphRange::YFraction(selY, graph), r);
  if (model.LineList && model.Mixture && model.Mixture->GetFlag(TMixture::sAutoReplot))
    hint += LinesHint(graph, x, strip, ranges, model);
  return true;
}

double DragShift(double x1, double x2, double pixelSize) {
  return double(MathSup::RoundToIncrement(x2 - x1, pixelSize * 0.5));
}

double DragShift(double x1, double x2, TResonanceUnits from, TResonanceUnits to) {
  // Converting the difference itself would be wrong for reciprocal units, where equal widths give
  // different shifts at different places on the axis.
  return double(Units::Convert(x2, from, to)) - double(Units::Convert(x1, from, to));
}

double LineHitHalfWidth(const TGraphM& graph, const TSimulation& sim) {
  // For a pixel size of 0.01 and widths 0.02 and 0.05 this is max(0.03, 0.07) = 0.07, so broad
  // lines can be hit further from their centre.
  return std::max(SmallX * graph.PixelSize(), sim.GetParameter(TSimulation::pGaussian) +
                                                  sim.GetParameter(TSimulation::pLorentzian));
}

THitResult HitOrder(const TGraphM& graph, double x, double y, const TPlotRanges& ranges,
                    const TModel& model) {
  THitResult out;
  if (model.LineList && model.Sim) {
    // StripUnder overwrites its height, so each attempt starts from a fresh copy of y.
    double v = y;
    const int32_t strip = StripUnder(v, graph, ranges, AllLo, GraphRange::OwnRangeIndex);
    if (strip >= 0) {
      static const std::vector<int32_t> none;
      const int32_t colour = TagColour(strip, ranges, model.Colours ? *model.Colours : none);
      const TResonanceUnits plot = model.Sim->GetUnits(TSimulation::sPlotUnits);
      const double centre = x + model.Sim->GetParameter(TSimulation::pFoffset);
      const double half = LineHitHalfWidth(graph, *model.Sim);
      // The window the line list's own search takes (TLineList::FindLines).
      const TLineList& list = *model.LineList;
      const double lo = double(Units::Convert(centre - half, plot, list.Units));
      const double hi = double(Units::Convert(centre + half, plot, list.Units));
      // The centre is taken after conversion, and fabs allows for reversed edges: lo = 8 and hi =
      // 4 give c = 6 and h = 2, covering 4 to 8.
      const double c = (lo + hi) / 2, h = std::fabs(hi - c);
      for (int32_t i = 0; i < list.NLines; ++i) {
        const TLine& line = *list.GetPLine(i);
        // One matching line is enough, and no sort order is assumed. Without a match the overlay
        // and observation attempts still follow.
        if (Accepted(line, colour) && std::fabs(line.Position - c) <= h) {
          out.Hit = THit::hLine;
          out.Strip = strip;
          return out;
        }
      }
    }
  }
  {
    double v = y;
    const int32_t strip = StripUnder(v, graph, ranges, 10, AllHi);
    if (strip >= 0) {
      out.Hit = THit::hOverlay;
      out.Strip = strip;
      // The remainder drops the thousands, so kinds 12 and 1012 both mean overlay 2.
      out.OverlayIndex = ranges[size_t(strip)].Index % 1000 - 10;
      return out;
    }
  }
  {
    double v = y;
    const int32_t strip =
        StripUnder(v, graph, ranges, GraphRange::MarkerRangeIndex, GraphRange::MarkerRangeIndex);
    if (strip >= 0) {
      // The marker strip alone is not a hit; with no observation near x the result stays hEmpty
      // with Strip -1.
      const int32_t obs = ObservationAt(graph, x, model);
      if (obs >= 0) {
        out.Hit = THit::hObservation;
        out.Strip = strip;
        out.Observation = obs;
        return out;
      }
    }
  }
  return out;
}

} // namespace PlotReadout
