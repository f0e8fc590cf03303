// The multi-coloured plot (one part per line colour) and the fit plot (the
// exact profile sum at given positions).
#include <algorithm>
#include <cmath>
#include <thread>

#include "lutils/Units.h"
#include "orvante/engine/OVWork.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/GraphM.h"

namespace {
constexpr int32_t HideColour = Mixture::AnyColourMarker;

bool SplitByFraction(TResonanceUnits u) {
  return u == TResonanceUnits::cm1 || u == TResonanceUnits::MHz || u == TResonanceUnits::Kelvin ||
         u == TResonanceUnits::eV;
}
} // namespace

// ---------------------------------------------------------------------------
// TMultiColouredSpectrumPlot

TMultiColouredSpectrumPlot::TMultiColouredSpectrumPlot(TSimulation* sim)
    : TSpectrumPlot(sim->GetUnits(TSimulation::sPlotUnits),
                    Units::IsPopDist(sim->GetIntensityUnits(TSimulation::sIntensityUnits))),
      Simulation(sim) {}

TMultiColouredSpectrumPlot::~TMultiColouredSpectrumPlot() {
  TMultiColouredSpectrumPlot::Clear();
}

void TMultiColouredSpectrumPlot::Clear() {
  TSpectrumPlot::Clear();
  Parts.clear();
}

// A line is added twice: to the inherited sum curve and to the part of its colour. The empty
// pointer makes PlotForColour build a part when the colour is new.
void TMultiColouredSpectrumPlot::AddLine(int32_t colour, TTransitionType type, double position,
                                         double strength, double width, TResonanceUnits units,
                                         const void* levelShape) {
  if (colour == HideColour) return;
  TSpectrumPlot::AddLine(colour, type, position, strength, width, units, levelShape);
  std::unique_ptr<TSpectrumPlot> none;
  PlotForColour(colour, none)->AddLine(colour, type, position, strength, width, units, levelShape);
}

// Keeps Parts ascending by Colour with one part per colour, which the search relies on. With
// colours 1 and 4 present, a request for 3 stops at i = 1 and the insertion gives 1, 3, 4. If the
// colour is found, existing stays with the caller; otherwise it is moved in as it is, so its
// Colour must equal the one asked for.
TSpectrumPlot* TMultiColouredSpectrumPlot::PlotForColour(int32_t colour,
                                                         std::unique_ptr<TSpectrumPlot>& existing) {
  size_t i = 0;
  while (i < Parts.size() && Parts[i]->Colour < colour)
    ++i;
  if (i < Parts.size() && Parts[i]->Colour == colour) return Parts[i].get();
  std::unique_ptr<TSpectrumPlot> p;
  if (existing) {
    p = std::move(existing);
  } else {
    p = std::make_unique<TSpectrumPlot>(Simulation->GetUnits(TSimulation::sPlotUnits), PopDist);
    p->InitializeFromSimulation(Simulation, false, false);
    p->MatchGrid(*this);
    p->Colour = colour;
  }
  TSpectrumPlot* result = p.get();
  Parts.insert(Parts.begin() + std::ptrdiff_t(i), std::move(p));
  return result;
}

void TMultiColouredSpectrumPlot::GetColoursUsed(std::vector<int32_t>& colours) const {
  colours.clear();
  for (const auto& p : Parts)
    colours.push_back(p->Colour);
}

std::unique_ptr<TSpectrumPlot> TMultiColouredSpectrumPlot::Another(TSimulation* sim) {
  auto p = std::make_unique<TMultiColouredSpectrumPlot>(sim);
  p->InitializeFromSimulation(sim, false, false);
  p->MatchGrid(*this);
  return p;
}

// Takes parts out of other: with colours 1 and 3 here and 2 and 3 there, part 2 moves over and
// part 3 is added to the one here, so other keeps part 3 alone.
void TMultiColouredSpectrumPlot::AddInPlot(TSpectrumPlot& other) {
  TSpectrumPlot::AddInPlot(other);
  auto* o = dynamic_cast<TMultiColouredSpectrumPlot*>(&other);
  if (!o) throw EInvalidCast("Invalid class typecast");
  for (auto& part : o->Parts) {
    if (!part) continue;
    TSpectrumPlot* raw = part.get();
    // The part moves over when this plot has none of its colour; the
    // other plot then holds an empty slot and frees nothing twice.
    TSpectrumPlot* found = PlotForColour(raw->Colour, part);
    // When the part itself was moved in, found is raw, and adding it would double its own curve.
    if (found != raw) found->AddInPlot(*raw);
  }
  // Moved parts leave null slots, which GetColoursUsed and FindLimits would dereference.
  o->Parts.erase(std::remove(o->Parts.begin(), o->Parts.end(), nullptr), o->Parts.end());
}

// The limits span the sum and the parts. A sum without limits starts as an empty range at Ymin,
// which the parts can widen. False means the range stayed empty and was opened to Ymin + 1.
bool TMultiColouredSpectrumPlot::FindLimits(bool logarithmic, TSimulation* sim) {
  if (!TSpectrumPlot::FindLimits(logarithmic, nullptr)) Ymax = Ymin;
  for (auto& p : Parts) {
    if (p->FindLimits(logarithmic, nullptr)) Ymax = std::max(Ymax, p->Ymax);
    Ymin = std::min(Ymin, p->Ymin);
  }
  bool result = true;
  if (Ymin == Ymax) {
    Ymax = Ymin + 1;
    result = false;
  }
  // Limits are exchanged with sim once, after the merge; the calls above pass nullptr.
  if (sim) ReadOrWriteLimits(sim);
  return result;
}

void TMultiColouredSpectrumPlot::Show(TGraphM& graph, const TPlotRange& range, bool separate,
                                      bool showAxis, bool logarithmic, TPlotRanges& ranges) {
  const bool null = GraphRange::IsNullPlotRange(range);
  if (null) FindLimits(logarithmic, nullptr);
  const bool showSum = Simulation->GetFlag(TSimulation::sShowSum);
  const bool separateScales = Simulation->GetFlag(TSimulation::sSeparateScales);
  // The parts take the strips from 0 up and the sum takes the last, n - 1.
  const int32_t n = int32_t(Parts.size()) + (showSum ? 1 : 0);
  if (n == 0) return;
  // The strip of curve i; with SeparateScales a curve shows its own limits.
  auto strip = [&](int32_t i, int32_t index, double ymin, double ymax) {
    // A strip fills 95% of its share, leaving a gap to the next: with n = 4, curve 1 runs from
    // 0.25 to 0.4875.
    if (separate && n > 1) {
      const double v1 = null || separateScales ? ymin : range.Value1;
      const double v2 = null || separateScales ? ymax : range.Value2;
      return GraphRange::PlotRange(graph, double(i) / n, (i + 0.95) / n, v1, v2, index, 0);
    }
    if (null || separateScales) return GraphRange::PlotRange(graph, 0, 1, ymin, ymax, index, 0);
    return range;
  };
  // Curves of their own scales in one band: only the first (the sum, when
  // shown) keeps an axis.
  const bool noSharedAxis = separateScales && !separate && n > 1;
  if (showSum) {
    graph.Style(0);
    double sumMin = Ymin, sumMax = Ymax;
    if (separateScales) {
      // The sum's own limits, not those widened by the parts.
      const double keptMin = Ymin, keptMax = Ymax;
      TSpectrumPlot::FindLimits(logarithmic, nullptr);
      sumMin = Ymin;
      sumMax = Ymax;
      Ymin = keptMin;
      Ymax = keptMax;
    }
    const TPlotRange r = strip(n - 1, GraphRange::OwnRangeIndex, sumMin, sumMax);
    TSpectrumPlot::Show(graph, r, separate, showAxis, logarithmic, ranges);
  }
  for (int32_t i = 0; i < int32_t(Parts.size()); ++i) {
    TSpectrumPlot& p = *Parts[size_t(i)];
    // On a common scale in one band without the sum, part 0 alone draws the axis.
    const bool a = showAxis && !noSharedAxis && (separate || n == 1 || (!showSum && i == 0));
    // With a range given, FindLimits was not run above, so the part's own limits may be out of
    // date.
    if (separateScales) p.FindLimits(logarithmic, nullptr);
    const TPlotRange r =
        strip(i, -10 - i, separateScales ? p.Ymin : Ymin, separateScales ? p.Ymax : Ymax);
    p.Show(graph, r, false, a, logarithmic, ranges);
  }
}

// ---------------------------------------------------------------------------
// TFitPlot

void TFitPlot::InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) {
  // SetNDF returns at once while this is set, so calls reaching it from the base initialisation
  // leave Positions alone. The flag has to drop on an exception too, or later SetNDF calls would
  // do nothing.
  Initialising = true;
  try {
    TSpectrumPlot::InitializeFromSimulation(sim, zeroWidths, setPoints);
  } catch (...) {
    Initialising = false;
    throw;
  }
  Initialising = false;
}

void TFitPlot::SetNDF(int32_t n) {
  if (Initialising) return;
  Convolution.SMargin = 0;
  TSpectrumPlot::SetNDF(n);
  // Sized by the nDF the base call leaves, not by n; added positions are 0 until the caller fills
  // them.
  Positions.resize(size_t(nDF), 0.0);
}

// Has to run again after Positions change: AddLine judges lines by Fmin and Fmax and bisects
// Positions when m_ascending is set, and these are worked out here.
void TFitPlot::Clear() {
  TSpectrumPlot::Clear();
  if (!Positions.empty()) MathSup::Limits(Positions, Fmin, Fmax);
  Threshold = 0;
  m_ascending = std::is_sorted(Positions.begin(), Positions.end());
}

void TFitPlot::AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
                       std::unique_ptr<Exception>& e, bool customShapes, int32_t index) {
  AddLineUnfiltered(line, sim, units, e, customShapes, index);
}

int32_t TFitPlot::Components(double p, double position, TResonanceUnits lineUnits,
                             double pc[2]) const {
  const double doppler = Convolution.Doppler;
  if (doppler == 0) {
    pc[0] = p;
    return 1;
  }
  double split;
  // In units proportional to energy a relative shift is the same fraction of p; other units need
  // the way through cm1.
  if (SplitByFraction(Units)) {
    split = p * doppler;
  } else {
    // From the line's own position: P is already offset-corrected.
    const double f = double(Units::Convert(position, lineUnits, TResonanceUnits::cm1));
    split = double(Units::ConvertWidth(f * doppler, f, TResonanceUnits::cm1, Units));
  }
  pc[0] = p - split;
  pc[1] = p + split;
  return 2;
}

// Converts the line to the plot's units and adds its profile to Samples at the positions.
// LargestValue repeats the steps up to v, so a change here has to be made there too.
void TFitPlot::AddLine(int32_t colour, TTransitionType, double position, double intensity,
                       double width, TResonanceUnits lineUnits, const void* levelShape) {
  if (colour == HideColour) return;
  const double p = double(Units::Convert(position - Foffset, lineUnits, Units));
  if (!PreserveArea) intensity *= Units::AreaScaleFactor(p, Units, IntensityUnits);
  if (levelShape) throw Mixture::NotYet();
  AdjustStrengthAndWidth(width, intensity);
  // After Clear the threshold is 0, so this also drops zero and negative intensities. A NaN gets
  // past it and is caught by the finite check below.
  if (Threshold >= intensity) return;
  width = double(Units::ConvertWidth(width, position, lineUnits, Units));
  double pc[2];
  const int32_t nc = Components(p, position, lineUnits, pc);
  if (nc == 2) intensity *= 0.5;
  const int32_t n = int32_t(Samples.size());
  for (int32_t k = 0; k < nc; ++k) {
    const double c = pc[k];
    // Distance from the centre to the nearest end of the range, 0 inside: for 10 to 20, a centre
    // at 25 gives 5 and one at 15 gives 0. For a shape that falls off from its centre, v is then
    // the most it can add anywhere.
    const double d = c <= Fmin ? Fmin - c : (c >= Fmax ? c - Fmax : 0);
    const double v = Convolution.LineshapeValue(d, width, false) * intensity;
    // Tested before the threshold, which an infinite v could raise so far that later lines are
    // shut out.
    if (!std::isfinite(v))
      throw EReportException("Invalid linewidth or intensity for line at " + FloatToStr(c) +
                             " - widths must not be zero for contour fitting");
    if (Threshold >= v) continue;
    // With OThreshold = 0.001 a component reaching 50 raises the threshold to 0.05. A fixed
    // threshold stays put, so the order of the lines does not affect it.
    if (!m_fixedThreshold && v * OThreshold > Threshold) Threshold = v * OThreshold;
    double* s = Samples.data();
    const double* x = Positions.data();
    int32_t lo = 0, hi = std::min(n, int32_t(Positions.size()));
    // A pure Gaussian may be cut at a finite reach; Lorentzian and custom shapes are summed over
    // the whole range. With c = 10 and a reach of 2, positions from 8 to 12 inclusive are taken.
    if (m_ascending && !Convolution.Lineshape && Convolution.Lorentzian + width == 0 &&
        Convolution.Gaussian > 0) {
      const double reach = GaussianReach * Convolution.Gaussian;
      lo = int32_t(std::lower_bound(x, x + hi, c - reach) - x);
      hi = int32_t(std::upper_bound(x + lo, x + hi, c + reach) - x);
    }
    for (int32_t i = lo; i < hi; ++i)
      s[i] += Convolution.LineshapeValue(x[i] - c, width, false) * intensity;
  }
}

double TFitPlot::LargestValue(const TLine& line, TSimulation* sim, TResonanceUnits units,
                              std::unique_ptr<Exception>& e) {
  if (line.Colour() == HideColour || line.Width < 0) return 0;
  double intensity = sim ? sim->LineIntensity(line, units, e, 0) : line.Strength;
  const double p = double(Units::Convert(line.Position - Foffset, units, Units));
  if (!PreserveArea) intensity *= Units::AreaScaleFactor(p, Units, IntensityUnits);
  double width = line.Width;
  AdjustStrengthAndWidth(width, intensity);
  if (!(intensity > 0)) return 0;
  width = double(Units::ConvertWidth(width, line.Position, units, Units));
  double pc[2];
  const int32_t nc = Components(p, line.Position, units, pc);
  if (nc == 2) intensity *= 0.5;
  double largest = 0;
  for (int32_t k = 0; k < nc; ++k) {
    const double c = pc[k];
    const double d = c <= Fmin ? Fmin - c : (c >= Fmax ? c - Fmax : 0);
    const double v = Convolution.LineshapeValue(d, width, false) * intensity;
    // A value that is not finite is reported by AddLine, in line order.
    if (std::isfinite(v)) largest = std::max(largest, v);
  }
  return largest;
}

void TFitPlot::AddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e,
                     int32_t first, int32_t step) {
  const unsigned hw = std::thread::hardware_concurrency();
  const int32_t w = std::min(hw == 0 ? 1 : int32_t(hw), Worker::NWorkers());
  const bool serial = w <= 1 || step > 1 || !OVWork::PoolTakesJobs();
  // A call with step > 1 covers part of a list and keeps the threshold it was given.
  if (step <= 1 && OThreshold > 0 && !list->HasLineshapeFunctions) {
    // One threshold for the whole list, found before any line is added.
    if (sim && Units::IsNormalized(sim->GetIntensityUnits(TSimulation::sIntensityUnits)))
      sim->CalculatePartitionFunctions(e);
    std::unique_ptr<Exception> ignored;
    double largest = 0;
    for (int32_t i = 0; i < list->NLines; ++i)
      largest = std::max(largest, LargestValue(*list->GetPLine(i), sim, list->Units, ignored));
    // With a largest value of 200 and OThreshold = 0.001, components reaching no more than 0.2 are
    // left out, however the list is divided among threads.
    Threshold = largest * OThreshold;
    m_fixedThreshold = true;
  }
  // Releases the threshold on every way out, exceptions included, so that later lines can raise it
  // again.
  struct TUnfix {
    TFitPlot* p;
    bool top;
    ~TUnfix() {
      if (top) p->m_fixedThreshold = false;
    }
  } unfix{this, step <= 1};
  if (serial) {
    TAbstractPlot::AddIn(list, sim, e, first, step);
    return;
  }
  const double threshold = Threshold;
  const bool fixed = m_fixedThreshold;
  ParallelAddIn(
      list, sim, e,
      [&]() -> std::unique_ptr<TSpectrumPlot> {
        auto p = std::make_unique<TFitPlot>(Units, PopDist);
        // Positions come before SetNDF, which sizes them, and Clear, which takes limits and order
        // from them. The threshold is set after Clear, which resets it to 0.
        p->Positions = Positions;
        p->InitializeFromSimulation(sim, false, true);
        p->SetNDF(nDF);
        p->Clear();
        p->Threshold = threshold;
        p->m_fixedThreshold = fixed;
        return p;
      },
      [this](TPlots& plots) {
        // The worker plots share these Positions, so their samples can be summed point by point.
        for (auto& other : plots) {
          const size_t n = std::min(Samples.size(), other->Samples.size());
          for (size_t i = 0; i < n; ++i)
            Samples[i] += other->Samples[i];
        }
      });
}

std::unique_ptr<TSpectrumPlot> TFitPlot::Another(TSimulation* sim) {
  auto p = std::make_unique<TFitPlot>(Units, PopDist);
  p->InitializeFromSimulation(sim, false, true);
  // Copied before SetNDF and Clear, since both work on Positions.
  p->Positions = Positions;
  p->SetNDF(nDF);
  p->Clear();
  return p;
}

// Writes one position and its value per line, up to the end of the shorter array.
void TFitPlot::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  std::string text;
  for (size_t i = 0; i < Samples.size() && i < Positions.size(); ++i)
    text += FloatToStr(Positions[i]) + " " + FloatToStr(Samples[i]) + "\n";
  f.WriteString(text);
}
