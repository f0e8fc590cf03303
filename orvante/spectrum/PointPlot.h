// The upper plot's diagrams of single transitions: the Fortrat diagram (a
// quantum number of one level against the position) and the
// two-dimensional plot (a mark for every pair of lines that share a level,
// at the positions of both). They are filled like every calculated plot,
// line by line through AddLine, drawn once per redraw, and kept by the plot
// window afterwards for the mouse: the text for a mark under the pointer and
// the transfer of the lines under it into the line window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/ShellSort.h"

class TGraphM;
class TMolecule;

// The line window's side of the transfer of lines under the mouse. Empty
// headless: the lines then go nowhere and duplicates are kept.
namespace LineForm {
// Adds one line (positions in `units`) to the window's list.
extern std::function<void(const TLine& line, TResonanceUnits units)> AddLineHook;
// Shows the lines just added for the simulation.
extern std::function<void(TSimulation* sim, bool scroll, bool discardDuplicates, bool append)>
    ShowNewLinesHook;
// The window's "Discard Duplicates" option.
extern std::function<bool()> DiscardDuplicatesHook;
} // namespace LineForm

class TPointPlot : public TAbstractPlot {
public:
  explicit TPointPlot(TResonanceUnits units);
  ~TPointPlot() override;

  void Clear() override;
  void InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) override;
  // The text for a mark the graph recorded with (i, j): marks of this plot
  // have i >= 0 and j >= -1; j = -2 - k marks point i of two-dimensional
  // overlay k of the global collection.
  virtual std::string GetPointInfo(int32_t i, int32_t j);
  // The graph's text for the marks under the pointer.
  virtual std::string Hint(TGraphM& graph);
  virtual int32_t NumberOfPlots(bool separate) const = 0;

  // Hands the lines of the marks under the pointer to the line window; false
  // (and nothing done) without a line list or without hits.
  bool LookForLineHits(TSimulation* sim, TGraphM& graph, bool shiftHeld);
  // "y" for a mark of this plot's lines while the list lives.
  std::string GetCalculatedPoints(int32_t i, int32_t j) const;

  double MaxIntensity = 0;
  double MinI = 0.01;
  std::vector<int32_t> Colours; // in order of first appearance
  TSimulation* Simulation = nullptr;
  TLineList* LineList() const { return m_lineList; }
  bool ScaleMarkSize = true;

protected:
  // Records the simulation and its line list with the first line; false
  // afterwards, and "Not Yet Implemented" for lines of another simulation.
  bool CheckSimulation(TSimulation* sim);
  void AddColour(int32_t colour);
  // Intensity of a line after area scaling and the lifetime model, with the
  // width flags set; false when the screen drops it.
  bool ScreenedIntensity(const TLine& line, TSimulation* sim, TResonanceUnits lineUnits, double p,
                         std::unique_ptr<Exception>& e, double& intensity);
  // The mark style of the graph's mark 0 with a dot at its centre.
  static TMarkStyle BaseMark(TGraphM& graph);
  double MarkSize(double base, double intensity) const;

private:
  void ForgetLineList();
  TLineList* m_lineList = nullptr;
  int64_t m_listenerKey = 0;
};

struct TFortratRecord {
  double X = 0;
  double Intensity = 0;
  int32_t Colour = 0;
  int32_t Index = -1;
  int16_t Qno = 0;
  int16_t StateNumber = 0;
  int8_t DeltaJ = 0;
  int8_t Symmetry = 0;
};

class TFortratPlot : public TPointPlot {
public:
  explicit TFortratPlot(TResonanceUnits units) : TPointPlot(units) { TFortratPlot::Clear(); }

  void Clear() override;
  void InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) override;
  using TSpectrum::AddLine;
  void AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
               std::unique_ptr<Exception>& e, bool customShapes, int32_t index) override;
  void GetColoursUsed(std::vector<int32_t>& colours) const override { colours = Colours; }
  bool FindLimits(bool logarithmic, TSimulation* sim) override;
  // The records stay until Clear, so a kept plot can be drawn again.
  void Show(TGraphM& graph, const TPlotRange& range, bool separate, bool showAxis, bool logarithmic,
            TPlotRanges& ranges) override;
  std::string Hint(TGraphM& graph) override;
  int32_t NumberOfPlots(bool separate) const override;

  std::vector<TFortratRecord> Records;
  int32_t MinQno = 0, MaxQno = -1;
  int32_t MaxSymmetry = -1;
  int32_t MaxDeltaJ = 0;
  const void* MoleculeClass = nullptr;
  TMolecule* Molecule = nullptr;
  TQnoType FortratQno = TQnoType::qtJ;
  int32_t MaxStateNumber = 0;
  bool ShowSymmetry = false, ShowDeltaJ = false, UseUpper = false, UseSymmetry = false,
       UseStateNumber = false;

private:
  std::string SymLabel(int32_t s) const;
};

class T2DPlot : public TPointPlot {
public:
  explicit T2DPlot(TResonanceUnits units) : TPointPlot(units) { T2DPlot::Clear(); }

  void Clear() override;
  void InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) override;
  using TSpectrum::AddLine;
  void AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
               std::unique_ptr<Exception>& e, bool customShapes, int32_t index) override;
  bool FindLimits(bool logarithmic, TSimulation* sim) override;
  void Show(TGraphM& graph, const TPlotRange& range, bool separate, bool showAxis, bool logarithmic,
            TPlotRanges& ranges) override;
  std::string GetPointInfo(int32_t i, int32_t j) override;
  int32_t NumberOfPlots(bool separate) const override;

  // The level entry k refers to: its first level, or its second with swap.
  void Load(int32_t k, bool swap, TEigenvalues*& block, int32_t& index) const;
  void Sort();

  std::vector<int32_t> Entries; // +(i + 1): line i's lower level first; -(i + 1): its upper
  std::vector<double> Intensities;
  bool NeedsSort = true;
  bool Auto2DY = true;

private:
  void ShowTx(TGraphM& graph, int32_t colour, const TPlotRange& strip);
};

// Orders the two-dimensional plot's entries by their first level, then their
// second: entries of one level stand together.
class TLineListIndexSorter : public TShellSorter {
public:
  explicit TLineListIndexSorter(T2DPlot& plot) : m_plot(plot) {}
  bool InOrder(int32_t i, int32_t j) override;
  // -1, 0 or 1.
  int Ordered(int32_t a, int32_t b, bool swap) const;

private:
  T2DPlot& m_plot;
};

namespace PointPlot {
inline constexpr const char* TwoDSortTime = "Sort 2D line list";
} // namespace PointPlot
