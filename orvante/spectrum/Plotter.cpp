/*
 * Composes the simulation's plots on a graph and exports them to canvases and files. MakeLowerPlot
 * draws the spectrum with its overlays and MakeUpperPlot the Fortrat or 2D plot; both take their
 * settings from the simulation, show a failed calculation as the graph's title and fill the list
 * of plot ranges. For an export, MakePlotFile opens a partial file, MakePlotStream makes the
 * canvas on it, and MakePlot puts the compositions on one page, unless a level plot is asked for
 * and the LevelPlot hook draws instead.
 */
#include "orvante/spectrum/Plotter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "lutils/Units.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/PointPlot.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/ExCanvas.h"
#include "wutils/ExportG.h"
#include "wutils/GraphM.h"

namespace Plotter {

// Optional: while it is empty no observed lines are drawn. A true result makes MakeLowerPlot
// register a marker strip from 1 to 1.07.
std::function<bool(TGraphM& graph, TMixture* mixture, double x1, double x2, TLines* lines)>
    DrawObservedLines;
// Must be set before a level plot is exported; MakePlotStream raises Mixture::NotYet while it is
// empty.
std::function<void(TGraphM& graph, TMixture* mixture)> LevelPlot;

// Holds the size of the split between 0.01 and 0.99 and keeps its sign, so 1.5 gives 0.99 and
// -0.005 gives -0.01; 0 counts as negative. MakeLowerPlot divides by |S| and by 1 - |S|, and
// neither may reach zero.
double ClampedSplit(double split) {
  if (split > 0) return std::clamp(split, 0.01, 0.99);
  return std::clamp(split, -0.99, -0.01);
}

// A non-zero offset is named in the label because the axis has it subtracted from both ends.
std::string XLabel(const TSimulation& sim) {
  const TResonanceUnits u = sim.GetUnits(TSimulation::sPlotUnits);
  const double offset = sim.GetParameter(TSimulation::pFoffset);
  if (offset == 0) return Units::TypeOfUnit(u) + "/" + Units::NameOfUnit(u);
  return Format("(%s-%g)/%s", Units::TypeOfUnit(u), offset, Units::NameOfUnit(u));
}

namespace {

TState* LevelState(TEigenvalues* block, int32_t index) {
  return block->GetDominantBasisState(index)->State;
}

// Names only what needs telling apart: a state when its manifold has more than one, a molecule
// when the mixture has more than one species. With several states on both sides the label looks
// like "A-X", with a single upper state "-X" and with a single lower one "A-".
std::string StateLabel(const TLine& line) {
  if (!line.Lower) return std::string();
  std::string label;
  if (line.Upper && line.Upper->Manifold->NStates() > 1)
    label = LevelState(line.Upper, line.UpperIndex)->GetName() + "-";
  if (line.Lower->Manifold->NStates() > 1) {
    if (label.empty()) label = "-";
    label += LevelState(line.Lower, line.LowerIndex)->GetName();
  }
  const auto* mixture = dynamic_cast<const TMixture*>(line.Lower->Manifold->Root());
  if (mixture && mixture->NSpecies > 1) {
    const std::string molecule = line.Lower->Manifold->Molecule()->GetName();
    label = label.empty() ? molecule : molecule + " " + label;
  }
  return label;
}

} // namespace

// Writes a state label only where it differs from the one before. Lines labelled A-X, A-X and B-X
// with branches P, Q and R give "A-X P Q B-X R ", with a space at the end. Negative indices are
// passed over, and a state that comes back after another is written again.
std::string MinimizeStateAndBranchLabel(std::span<const int32_t> indices, const TLineList& list) {
  std::string result, last;
  for (int32_t i : indices) {
    if (i < 0) continue;
    const TLine& line = *list.GetPLine(i);
    const std::string state = StateLabel(line);
    if (state != last) {
      result += state + " ";
      last = state;
    }
    result += line.Branch() + " ";
  }
  return result;
}

namespace {

Profile::TSectionName g_lowerPlotTime(LowerPlotTime);
Profile::TSectionName g_overlayFixupTime(OverlayFixupTime);

// Ends the graph's drawing on every path out of a composition.
struct TDrawing {
  explicit TDrawing(TGraphM& g) : graph(g) {
    graph.Start();
    graph.PlottedPoints.clear();
  }
  ~TDrawing() { graph.Finish(); }
  TGraphM& graph;
};

// The calculation of a plot from the simulation; what it raises is kept as
// its error, so a redraw never throws for a bad model.
void Calculate(TAbstractPlot& plot, TSimulation* sim, std::unique_ptr<Exception>& e) {
  TMixture* mixture = sim->Mixture();
  // Without a mixture the line list is kept, as only the mixture's flag can turn it off.
  const bool keepList = !(mixture && mixture->GetFlag(TMixture::sNoLineList));
  try {
    plot.MakeFromSimulation(sim, keepList, e);
  } catch (const std::exception& x) {
    // An error the calculation has already stored wins over one thrown after it.
    if (!e) e = std::make_unique<Exception>(x.what());
  }
}

// The canvas of an export seen by the two compositions: each starts and
// ends a drawing of its own, but the file gets both on one page, which the
// export begins and ends.
class TOnePageCanvas : public TExportableCanvas {
public:
  explicit TOnePageCanvas(TExportableCanvas& c) : m_c(c) {}
  void SetPen(TGraphicsColor colour, double width, int pattern) override {
    m_c.SetPen(colour, width, pattern);
  }
  void SetBrush(TGraphicsColor colour) override { m_c.SetBrush(colour); }
  void Polyline(std::span<const TDevPoint> points) override { m_c.Polyline(points); }
  void Polygon(std::span<const TDevPoint> points, bool filled) override {
    m_c.Polygon(points, filled);
  }
  void Ellipse(double x1, double y1, double x2, double y2, bool filled) override {
    m_c.Ellipse(x1, y1, x2, y2, filled);
  }
  // The base gets the font as well, so whatever it keeps of the current font matches the wrapped
  // canvas.
  void SetFont(const TGraphFont& font) override {
    TExportableCanvas::SetFont(font);
    m_c.SetFont(font);
  }
  void Text(double x, double y, const std::string& s, double angle, int justify) override {
    m_c.Text(x, y, s, angle, justify);
  }
  void Mark(double x, double y, const TMarkStyle& style, double halfSize) override {
    m_c.Mark(x, y, style, halfSize);
  }
  void DrawRaster(double x1, double y1, double x2, double y2, const TRaster& raster) override {
    m_c.DrawRaster(x1, y1, x2, y2, raster);
  }
  TDevPoint TextExtent(const std::string& s) override { return m_c.TextExtent(s); }
  double CellHeight() override { return m_c.CellHeight(); }
  double AvCharWidth() override { return m_c.AvCharWidth(); }
  TCanvasKind Kind() const override { return m_c.Kind(); }
  double DeviceWidth() const override { return m_c.DeviceWidth(); }
  double DeviceHeight() const override { return m_c.DeviceHeight(); }
  double UnitsPerMM() const override { return m_c.UnitsPerMM(); }

private:
  TExportableCanvas& m_c;
};

// In the two compositions this is all that tells style 1 from 2 and style 3 from 4; their other
// tests on the style single out 0 or divide 1 and 2 from 3 and 4.
bool Separate(int32_t style) {
  return style == 2 || style == 4;
}

// Reads the current map, so the window must be set before the call. The axis goes at the map's
// first y value, which also holds for a window that runs downwards, such as 1.05 to 0.
void BottomAxis(TGraphM& graph, const TSimulation& sim, double x1, double x2) {
  double wx1, wx2, wy1, wy2;
  graph.MapArg(wx1, wx2, wy1, wy2);
  graph.Axis(x1, x2, wy1, true, XLabel(sim));
}

} // namespace

void MakeLowerPlot(TGraphM& graph, TMixture* mixture, TSimulation* sim, TOverlays* overlays,
                   TPlotRanges& ranges, std::vector<int32_t>& colours, TLines* lines,
                   std::string& message) {
  message.clear();
  Profile::TTimedSection timed(g_lowerPlotTime);
  ranges.clear();
  const int32_t style = std::clamp(sim->PlotStyle, 0, 4);
  // A positive split puts the spectrum below the overlays and a negative one above them; its size
  // is the spectrum's share of the height.
  double S = ClampedSplit(sim->GetParameter(TSimulation::pPlotSplit));
  const TResonanceUnits plotUnits = sim->GetUnits(TSimulation::sPlotUnits);
  const TIntensityUnits intensityUnits = sim->GetIntensityUnits(TSimulation::sIntensityUnits);
  const bool logScale = sim->GetFlag(TSimulation::sLogScale);
  const bool shown = sim->GetFlag(TSimulation::sShowSum) || sim->GetFlag(TSimulation::sShowParts);
  std::unique_ptr<TSpectrumPlot> plot;
  if (sim->GetFlag(TSimulation::sShowParts))
    plot = std::make_unique<TMultiColouredSpectrumPlot>(sim);
  else
    plot = std::make_unique<TSpectrumPlot>(plotUnits, Units::IsPopDist(intensityUnits));
  const bool withOverlays = overlays && overlays->NVisible(false) > 0;

  std::unique_ptr<Exception> e;
  // The calculation is skipped only when overlays are visible and neither the sum nor the parts
  // are to be shown.
  const bool calculated = shown || !withOverlays;
  if (calculated) Calculate(*plot, sim, e);
  if (withOverlays) {
    Profile::TTimedSection fixup(g_overlayFixupTime);
    std::unique_ptr<Exception> fe;
    try {
      fe = overlays->FixupProperties();
    } catch (const std::exception& x) {
      fe = std::make_unique<Exception>(x.what());
    }
    // There is one title for errors, and the calculation's own comes before that of the overlays.
    if (!e) e = std::move(fe);
  }
  plot->GetColoursUsed(colours);
  TDrawing drawing(graph);

  bool present;
  if (e) {
    graph.Title1(e->what());
    e.reset();
    present = true;
  } else {
    present = plot->NLines > 0;
  }
  const double x1 =
      sim->GetParameter(TSimulation::pFmin) - sim->GetParameter(TSimulation::pFoffset);
  const double x2 =
      sim->GetParameter(TSimulation::pFmax) - sim->GetParameter(TSimulation::pFoffset);
  graph.Map(x1, x2, -0.05, 1.02);

  bool split = true;
  TPlotRange range;
  if (withOverlays) {
    graph.Style(1);
    // Style 0 draws spectrum and overlays in one window on one scale. With no spectrum in range
    // there is no scale to share, so the overlays fall back to a range of their own.
    split = style != 0;
    if (style == 0 && present && calculated && !plot->FindLimits(logScale, sim)) present = false;
    if (style == 0 && !present) split = true;
    if (style != 0 && present) {
      overlays->AdjustPlotFraction(S);
      // With S = 0.6, f is 2.5 and the window runs from -1.625 to 1, so the overlays' values from
      // 0 to 1 fill the top 38% of the height. With S = -0.6 it runs from -0.125 to 2.5 and they
      // sit at the bottom.
      const double f = 1 / (1 - std::fabs(S));
      if (S >= 0)
        graph.Map(x1, x2, 1 - 1.05 * f, 1);
      else
        graph.Map(x1, x2, -0.05 * f, f);
    }
    TIntensityUnits unit = intensityUnits;
    if (split) {
      unit = overlays->GetIntensityUnits(TOverlays::sIntensityUnits);
      range = GraphRange::PlotRange(graph, 0, 1, 0, 1, GraphRange::SplitRangeIndex, 0);
    } else {
      double lo = 0, hi = 0;
      bool noUnitLabel = true;
      // A joint scale is worked out only when neither unit is arbitrary and the overlays report
      // limits with a unit label: overlays from 0 to 8 and a spectrum from 0 to 5 give 0 to 8.
      // Otherwise the overlays are drawn to the spectrum's limits.
      if (!Units::IsArbitraryStyle(intensityUnits) &&
          !Units::IsArbitraryStyle(overlays->GetIntensityUnits(TOverlays::sIntensityUnits)) &&
          overlays->LimitsInRange(sim, lo, hi, intensityUnits, noUnitLabel) && !noUnitLabel)
        range = GraphRange::PlotRange(graph, 0, 1, std::min(lo, plot->Ymin),
                                      std::max(hi, plot->Ymax), GraphRange::SharedRangeIndex, 0);
      else
        range = GraphRange::PlotRange(graph, 0, 1, plot->Ymin, plot->Ymax,
                                      GraphRange::SharedRangeIndex, 0);
    }
    overlays->Show(graph, sim, unit, range, ranges, split, Separate(style));
  }
  if (split) {
    // The shared scale has its limits already; the other arrangements, including a plot without
    // overlays, get them here.
    if (calculated) plot->FindLimits(logScale, sim);
    range =
        GraphRange::PlotRange(graph, 0, 1, plot->Ymin, plot->Ymax, GraphRange::SharedRangeIndex, 0);
  }

  if (DrawObservedLines && DrawObservedLines(graph, mixture, x1, x2, lines))
    GraphRange::AddPlotRange(
        ranges, GraphRange::PlotRange(graph, 1, 1.07, 1, 1.07, GraphRange::MarkerRangeIndex, 0));

  // The spectrum's window. With overlays in a strip of their own the two
  // share the height by the split: the spectrum takes |S| of it (F = 1/|S|)
  // and the overlays the rest (F = 1/(1 - |S|) above), so they meet at
  // (|S| + 0.05)/1.05 whatever S is.
  if (withOverlays && style != 0) {
    // With S = 0.6, f is 1.667 and the window of styles 1 and 2 runs from -0.083 to 1.667, so the
    // spectrum's 1 and the overlays' 0 both fall at 62% of the height.
    const double f = 1 / std::fabs(S);
    if (style <= 2) {
      if (S >= 0)
        graph.Map(x1, x2, -0.05 * f, f);
      else
        graph.Map(x1, x2, 1 - 1.05 * f, 1);
    } else if (S >= 0) {
      // Styles 3 and 4 turn the spectrum upside down by giving the map a larger first y value.
      // With S = 0.6 the window runs from 1.083 down to -0.667: the zero line touches the overlays
      // and the peaks hang towards the axis.
      graph.Map(x1, x2, 1 + 0.05 * f, 1 - f);
    } else {
      graph.Map(x1, x2, 1.05 * f, 0);
    }
  } else if (!withOverlays && style >= 3) {
    graph.Map(x1, x2, 1.05, 0);
  }

  graph.Style(0);
  BottomAxis(graph, *sim, x1, x2);

  if (present) {
    if (style != 0) {
      range =
          GraphRange::PlotRange(graph, 0, 1, plot->Ymin, plot->Ymax, GraphRange::OwnRangeIndex, 0);
      plot->Show(graph, range, Separate(style), true, logScale, ranges);
    } else {
      // The limits in range are kept, which on a shared scale are those the overlays were drawn
      // with; only the index changes.
      range.Index = GraphRange::OwnRangeIndex;
      plot->Show(graph, range, false, true, logScale, ranges);
    }
    message = Format("%d lines in range with total intensity %s", plot->NLines,
                     MathSup::DToSM(plot->TotalIntensity, 12, -1, false));
    if (Units::HasUnits(intensityUnits))
      message +=
          " " + Units::NameOfIntensityUnit(intensityUnits, true,
                                           sim->GetFlag(TSimulation::sPreserveArea), plotUnits);
  }
}

// Overlays join in only for the 2D plot. The result is false when the calculation raised an error,
// which becomes the title while the axis is still drawn. The new plot object is handed over
// through pointPlot and replaces the one it held.
bool MakeUpperPlot(TGraphM& graph, TSimulation* sim, std::unique_ptr<TPointPlot>& pointPlot,
                   TPlotRanges& ranges, TOverlays* overlays) {
  TDrawing drawing(graph);
  ranges.clear();
  const int32_t style = std::clamp(sim->PlotStyle, 0, 4);
  const double split = ClampedSplit(sim->GetParameter(TSimulation::pPlotSplit));
  const TResonanceUnits plotUnits = sim->GetUnits(TSimulation::sPlotUnits);
  const bool twoD = sim->GetFlag(TSimulation::sShow2DPlot);
  const bool logScale = sim->GetFlag(TSimulation::sLogScale);
  if (twoD)
    pointPlot = std::make_unique<T2DPlot>(plotUnits);
  else
    pointPlot = std::make_unique<TFortratPlot>(plotUnits);
  std::unique_ptr<Exception> e;
  Calculate(*pointPlot, sim, e);
  int32_t n = pointPlot->NumberOfPlots(Separate(style));
  // Without limits the spectrum cannot be scaled, so it counts as having no plots and the overlays
  // may take the whole height.
  if (!pointPlot->FindLimits(logScale, sim)) n = 0;
  const bool ok = !e;
  if (e) graph.Title1(e->what());

  const double x1 =
      sim->GetParameter(TSimulation::pFmin) - sim->GetParameter(TSimulation::pFoffset);
  const double x2 =
      sim->GetParameter(TSimulation::pFmax) - sim->GetParameter(TSimulation::pFoffset);
  graph.Map(x1, x2, 0, 1);

  int32_t m = 0;
  bool shared = false;
  TPlotRange strip;
  if (twoD && overlays && (m = overlays->NVisible(true)) > 0) {
    if (m > 1 && !Separate(style)) m = 1;
    // The height is divided only when the spectrum has something to draw and the style is not 0. A
    // split of 0.7 gives the spectrum 0 to 0.7 and the overlays 0.7 to 1; -0.7 gives the overlays
    // 0 to 0.3 and the spectrum the rest.
    shared = style != 0 && n > 0;
    if (!shared)
      strip = GraphRange::PlotRange(graph, 0, 1, 0, 1, GraphRange::SharedRangeIndex, 0);
    else if (split >= 0)
      strip = GraphRange::PlotRange(graph, split, 1, 0, 1, GraphRange::SplitRangeIndex, 0);
    else
      strip = GraphRange::PlotRange(graph, 0, 1 + split, 0, 1, GraphRange::SplitRangeIndex, 0);
    strip.Value1 = pointPlot->Ymin;
    strip.Value2 = pointPlot->Ymax;
    // In a strip of their own the overlays may set their own limits. Drawn over the spectrum they
    // can only widen its limits, so that both stay in view: 0 to 10 and 5 to 20 give 0 to 20.
    if (sim->GetFlag(TSimulation::sAuto2DY)) {
      if (shared) {
        overlays->TwoDLimits(sim, strip.Value1, strip.Value2);
      } else {
        double lo = strip.Value1, hi = strip.Value2;
        if (overlays->TwoDLimits(sim, lo, hi)) {
          strip.Value1 = std::min(strip.Value1, lo);
          strip.Value2 = std::max(strip.Value2, hi);
        }
      }
    }
    overlays->Show2D(graph, sim, sim->GetIntensityUnits(TSimulation::sIntensityUnits), strip,
                     ranges, shared, m > 1);
  }
  // Where the height is not divided, the spectrum takes over the overlays' strip, so both lie on
  // the same widened scale.
  TPlotRange own;
  if (shared && split >= 0)
    own = GraphRange::PlotRange(graph, 0, split, pointPlot->Ymin, pointPlot->Ymax,
                                GraphRange::SplitRangeIndex, 0);
  else if (shared)
    own = GraphRange::PlotRange(graph, 1 + split, 1, pointPlot->Ymin, pointPlot->Ymax,
                                GraphRange::SplitRangeIndex, 0);
  else if (m == 0)
    own = GraphRange::PlotRange(graph, 0, 1, pointPlot->Ymin, pointPlot->Ymax,
                                GraphRange::OwnRangeIndex, 0);
  else
    own = strip;
  if (n > 0) pointPlot->Show(graph, own, Separate(style), false, logScale, ranges);
  graph.Style(0);
  BottomAxis(graph, *sim, x1, x2);
  return ok;
}

// Draws the global mixture's first simulation on one page. Without a mixture, or with nothing
// switched on to show, it returns before BeginPage and draws nothing.
void MakePlot(TExportableCanvas& canvas) {
  auto* mixture = dynamic_cast<TMixture*>(Global::GlobalMixture());
  if (!mixture) return;
  TSimulation* sim = mixture->GetSimulation(0);
  const bool lower = sim->GetFlag(TSimulation::sShowSum) || sim->GetFlag(TSimulation::sShowParts);
  if (!lower && !sim->TwoPlots()) return;
  if (mixture->GetPrintLevel() >= TPrintLevel::plDetail)
    mixture->PrettyPrint(Worker::Log(), mixture->GetPrintLevel(), "");
  auto* overlays = dynamic_cast<TOverlays*>(Global::GlobalOverlays());
  TGraphM graph;
  auto* null = dynamic_cast<TNullCanvas*>(&canvas);
  // The marks are plotted points too: without them a Fortrat diagram would
  // export nothing.
  if (null) graph.SetTextStream(null->Stream(), true);
  // Declared after the graph and so destroyed before it, which is why the graph must let go of its
  // canvas on both ways out.
  TOnePageCanvas page(canvas);
  graph.SetCurrentCanvas(&page);
  double px1, px2, py1, py2;
  graph.PSpaceArg(px1, px2, py1, py2);
  TPlotRanges ranges;
  canvas.BeginPage();
  try {
    if (lower) {
      if (sim->GetFlag(TSimulation::sShowFortrat)) graph.PSpace(px1, px2, py1, py2 - 0.5);
      std::vector<int32_t> colours;
      std::string message;
      MakeLowerPlot(graph, mixture, sim, overlays, ranges, colours, nullptr, message);
    }
    if (sim->TwoPlots()) {
      // With the Fortrat flag set, py1 at 0 and py2 at 1, the lower plot gets 0 to 0.5 and the
      // upper one 0.5 to 1.
      if (lower) graph.PSpace(px1, px2, py1 + 0.5, py2);
      std::unique_ptr<TPointPlot> pointPlot;
      MakeUpperPlot(graph, sim, pointPlot, ranges, overlays);
    }
  } catch (...) {
    graph.SetTextStream(nullptr, false);
    graph.SetCurrentCanvas(nullptr);
    throw;
  }
  graph.SetTextStream(nullptr, false);
  graph.SetCurrentCanvas(nullptr);
  canvas.EndPage();
}

void MakePlotStream(bool levelPlot, TStream& stream, const TStreamCanvasClass& canvasClass) {
  std::unique_ptr<TCustomStreamCanvas> canvas = canvasClass.Create(&stream, 250, 179);
  if (!levelPlot) {
    MakePlot(*canvas);
    return;
  }
  auto* mixture = dynamic_cast<TMixture*>(Global::GlobalMixture());
  if (!LevelPlot || !mixture) throw Mixture::NotYet();
  TGraphM graph;
  if (dynamic_cast<TNullCanvas*>(canvas.get())) graph.SetTextStream(&stream, true);
  graph.SetCurrentCanvas(canvas.get());
  try {
    LevelPlot(graph, mixture);
  } catch (...) {
    graph.SetTextStream(nullptr, false);
    graph.SetCurrentCanvas(nullptr);
    throw;
  }
  graph.SetTextStream(nullptr, false);
  graph.SetCurrentCanvas(nullptr);
}

// Writes to a partial file beside the target and renames it once complete, so an export that fails
// while drawing leaves an existing target as it was.
void MakePlotFile(const std::string& fileName, bool levelPlot) {
  const TStreamCanvasClass* canvasClass = &ExportG::GetStreamCanvasClassFromFileName(fileName);
  // A text export is the graph's own text form: the canvas draws nothing.
  if (canvasClass == &TTextCanvas::Class) canvasClass = &TNullCanvas::Class;
  // One partial file per process: two exports of one target do not share it.
  const std::string partial = fileName + "." + std::to_string(getpid()) + ".part";
  try {
    std::unique_ptr<TFileStream> file;
    try {
      file = std::make_unique<TFileStream>(partial, fmCreate);
    } catch (const std::exception& e) {
      // Reported under the name the caller gave.
      std::string message = e.what();
      // The stream's message may quote the partial name, such as "plot.svg.4321.part", and the
      // caller then reads "plot.svg" in its place. A message without the quoted name goes out
      // unchanged.
      const std::string quoted = "\"" + partial + "\"";
      if (const size_t at = message.find(quoted); at != std::string::npos)
        message.replace(at, quoted.size(), "\"" + fileName + "\"");
      throw EReportException(message);
    }
    MakePlotStream(levelPlot, *file, *canvasClass);
    // Closed before the rename, so that the target name does not point to a file still being
    // written.
    file.reset();
    std::error_code ec;
    std::filesystem::rename(partial, fileName, ec);
    if (ec) throw EReportException("Cannot create file \"" + fileName + "\". " + ec.message());
  } catch (...) {
    std::error_code ec;
    // A failure to remove the partial file is ignored, so the caller sees the error that stopped
    // the export.
    std::filesystem::remove(partial, ec);
    throw;
  }
}

} // namespace Plotter
