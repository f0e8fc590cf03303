// The calculated spectrum: a line list sampled on an even frequency grid,
// convolved with the simulation's line shape and drawn into a strip of a
// graph as a curve or as sticks; its coloured parts; and the fit plot, which
// evaluates the exact profile sum at given positions for the contour fit.
//
// The plots are not model nodes: their callers make them per redraw, fill
// them from a simulation and free them. Lines arrive through the TSpectrum
// operations, one by one or in shares on the worker pool; every worker fills
// a private plot of its own (made by Another) and only the calling thread
// merges them, in plot order, after all workers have finished. Each private
// plot costs NPoints x 8 bytes: 10^7 points on 32 workers take 2.5 GB beside
// the line list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/GraphRange.h"
#include "utils/MathSup.h"

class TGraphM;
class TLineIntensities;
class TLineshape;

// The line-shape conditions of a simulation; copied by value, owns nothing.
struct TConvolutionParameters {
  double Gaussian = 0;   // full width at half maximum, plot units
  double Lorentzian = 0; // full width at half maximum, plot units
  int32_t WidthMult = 6; // multiple of the summed width a line is spread over
  double SMargin = -1;   // extra points beyond each end; negative: automatic, |SMargin| times
  double Doppler = 0;    // Doppler splitting as a fraction of the position; 0 none
  TLineshape* Lineshape = nullptr; // the user line shape in force (the simulation's node)

  void SetFromSimulation(TSimulation* sim);
  double SumWidths() const;
  void Zero();
  bool IsStickSpectrum(double step) const;
  // The profile density at offset x for a line of its own Lorentzian width w.
  double LineshapeValue(double x, double w, bool stick) const;
  // "Negative Lorentzian linewidth" before "Negative Gaussian linewidth".
  void CheckSensible() const;
};

// A user line profile, evaluated in place of the built-in Voigt profile. Its
// value is used as it stands: it is not renormalised.
class TLineshape : public TMNodeExprVars {
  ORV_CLASS(TLineshape, TMNodeExprVars)
public:
  using TMNodeExprVars::TMNodeExprVars;
  enum : int32_t { pWidth = 1 };
  double Width() const { return GetParameter(pWidth); }
  void SetupVariables() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  // Sets the inputs for the calling thread and evaluates.
  double Value(double x, double wLor, double wGau, bool stick);

  TVariable* X = nullptr;
  TVariable* WLor = nullptr;
  TVariable* WGau = nullptr;
  TVariable* Stick = nullptr;
  TVariable* WidthVar = nullptr;
};

namespace SpectrumPlot {
// Files before this version named the widths gau and lor.
inline constexpr int32_t WidthNamesVersion = 10001145;
// Puts "w" before every whole word gau and lor (ASCII letters, any case).
std::string ConvertOldLineshapeText(const std::string& text);
// Registers TLineshape under the simulation (engine start-up).
void RegisterClasses();

// The custom line-shape functions of a line's two levels, prepared for the
// line (the active line-shape function of the state dominating each level);
// null where a level has none.
extern std::function<void(const TLine& line, const void*& upper, const void*& lower)>
    LevelLineshapes;
// The value of a prepared level line shape at offset v from its line, for
// the spectrum.
extern std::function<double(const void* shape, double v)> LevelLineshapeValue;
// Sets the Strength and Frequency inputs of a level line shape.
extern std::function<void(const void* shape, double strength, double frequency)>
    SetLevelLineshapeLine;
} // namespace SpectrumPlot

// The common base of every calculated plot.
class TAbstractPlot : public TSpectrum {
public:
  using TSpectrum::TSpectrum;

  virtual void GetColoursUsed(std::vector<int32_t>& colours) const { colours.clear(); }
  virtual void InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints);
  virtual bool FindLimits(bool logarithmic, TSimulation* sim);
  virtual void Show(TGraphM& graph, const TPlotRange& range, bool separate, bool showAxis,
                    bool logarithmic, TPlotRanges& ranges) = 0;

  // Fills the plot from the simulation's line list (made first when MakeList
  // and there is none) or from its mixture; problems come back in E.
  void MakeFromSimulation(TSimulation* sim, bool makeList, std::unique_ptr<Exception>& e);
  // The lifetime model on one line.
  void AdjustStrengthAndWidth(double& width, double& strength) const;
  void ReadOrWriteLimits(TSimulation* sim);

  double Fmin = 0, Fmax = 0;
  double Foffset = 0;
  double RefWidth = 0;
  TLifeModel LifeModel = TLifeModel::lmNone;
  TIntensityUnits IntensityUnits = TIntensityUnits::Arbitrary;
  double Ymin = 0, Ymax = 0;
  bool PreserveArea = false;
};

// The sampled spectrum.
class TSpectrumPlot : public TAbstractPlot {
public:
  TSpectrumPlot(TResonanceUnits units, bool popDist) : TAbstractPlot(units, popDist) {}

  void Clear() override;
  using TSpectrum::AddIn;
  void AddLine(int32_t colour, TTransitionType type, double position, double strength, double width,
               TResonanceUnits units, const void* levelShape) override;
  void AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
               std::unique_ptr<Exception>& e, bool customShapes, int32_t index) override;
  void AddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e, int32_t first,
             int32_t step) override;
  void InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) override;
  bool FindLimits(bool logarithmic, TSimulation* sim) override;
  void Show(TGraphM& graph, const TPlotRange& range, bool separate, bool showAxis, bool logarithmic,
            TPlotRanges& ranges) override;
  // Sizes the grid from Fmin..Fmax in n samples and builds the shape table.
  virtual void SetNDF(int32_t n);
  // A new empty plot for the share of a worker or a colour: the settings of
  // the simulation with this plot's grid, line conditions and shape table,
  // which is copied rather than evaluated again.
  virtual std::unique_ptr<TSpectrumPlot> Another(TSimulation* sim);
  virtual void AddInPlot(TSpectrumPlot& other);

  void AddLineUnfiltered(const TLine& line, TSimulation* sim, TResonanceUnits units,
                         std::unique_ptr<Exception>& e, bool customShapes, int32_t index);
  void MakeLineshape(const TConvolutionParameters& p);
  // The last wide Voigt table and the last wide table's transform are kept
  // for the next plot with the same widths and grid; this lets them go.
  static void ForgetKeptTables();
  // Takes the other plot's grid, line conditions and shape table; clears.
  // Without `samples` the plot is left with none, and its table holds no
  // more than its first entry: it is a share that is merged, not convolved.
  void MatchGrid(const TSpectrumPlot& other, bool samples = true);
  // Convolves the samples with the shape table once; Clear re-arms it.
  void Convolute();
  double Step() const { return (Fmax - Fmin) / double(nDF - 1); }
  double Plot(int32_t i) const { return Samples[size_t(i + Margin)]; }
  double RawPlot(int32_t i) const { return Samples[size_t(i)]; }
  void SetRawPlot(int32_t i, double v) {
    Samples[size_t(i)] = v;
    ++NLines;
  }
  bool ConsistentUnits() const { return !(UnitShape && HasWidths && HasZeroWidths); }
  bool IntegratedUints() const { return UnitShape && HasZeroWidths; }

  int32_t nDF = 0;
  int32_t Margin = 0;
  int32_t NPoints = 0;
  TDoubleArray Shape;
  TDoubleArray Samples;
  double OThreshold = 0;
  TConvolutionParameters Convolution;
  bool Convoluted = false;
  bool UnitShape = false;
  bool IsStick = false;
  bool SticksOnly = false;

protected:
  using TPlots = std::vector<std::unique_ptr<TSpectrumPlot>>;
  // The shares of a list on the pool: plot 0 is this one, plots[i - 1] takes
  // share i of W through its AddIn(list, sim, e, i, W); `merge` adds them
  // here in that order once every share has ended.
  void ParallelAddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e,
                     const std::function<std::unique_ptr<TSpectrumPlot>()>& make,
                     const std::function<void(TPlots&)>& merge);
  // Every line of the list (step <= 1), or share `first` of `step`: the
  // consecutive lines [N first / step, N (first + 1) / step). A share of
  // the parallel sum thus adds its lines in list order; merging the shares
  // regroups the sum of each sample, which stays within a few units in the
  // last place of the serial one.
  void SerialAddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e, int32_t first,
                   int32_t step);
  // One component of a line on the grid.
  void AddComponent(double p, double intensity, double width, double position,
                    TResonanceUnits lineUnits, const void* levelShape);

private:
  // A worker's plot whose share makes its samples, this many (none till
  // then).
  size_t m_deferredSamples = 0;
  // While SerialAddIn sends each line through AddLine: the run's line
  // intensities, for lines of its simulation in its units.
  TLineIntensities* m_runIntensities = nullptr;
  const TSimulation* m_runSimulation = nullptr;
  TResonanceUnits m_runUnits = TResonanceUnits::cm1;
};

// The summed spectrum and one part per line colour.
class TMultiColouredSpectrumPlot : public TSpectrumPlot {
public:
  explicit TMultiColouredSpectrumPlot(TSimulation* sim);
  ~TMultiColouredSpectrumPlot() override;

  void Clear() override;
  using TSpectrumPlot::AddLine;
  void AddLine(int32_t colour, TTransitionType type, double position, double strength, double width,
               TResonanceUnits units, const void* levelShape) override;
  void GetColoursUsed(std::vector<int32_t>& colours) const override;
  bool FindLimits(bool logarithmic, TSimulation* sim) override;
  void Show(TGraphM& graph, const TPlotRange& range, bool separate, bool showAxis, bool logarithmic,
            TPlotRanges& ranges) override;
  std::unique_ptr<TSpectrumPlot> Another(TSimulation* sim) override;
  void AddInPlot(TSpectrumPlot& other) override;
  // The part for a colour; when there is none, `existing` (taken over) or a
  // new plot is put in its place.
  TSpectrumPlot* PlotForColour(int32_t colour, std::unique_ptr<TSpectrumPlot>& existing);

  TSimulation* Simulation;
  std::vector<std::unique_ptr<TSpectrumPlot>> Parts; // ascending colour (signed)
};

// The spectrum evaluated at explicit positions with the exact profile; no
// grid convolution. Margin is always 0: Samples, Positions and Plot share
// one index.
class TFitPlot : public TSpectrumPlot {
public:
  using TSpectrumPlot::TSpectrumPlot;

  void Clear() override;
  using TSpectrumPlot::AddIn;
  void AddLine(int32_t colour, TTransitionType type, double position, double strength, double width,
               TResonanceUnits units, const void* levelShape) override;
  void AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
               std::unique_ptr<Exception>& e, bool customShapes, int32_t index) override;
  void AddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e, int32_t first,
             int32_t step) override;
  void InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) override;
  void SetNDF(int32_t n) override;
  std::unique_ptr<TSpectrumPlot> Another(TSimulation* sim) override;
  // One "position value" line per sample.
  void SaveToFile(const std::string& fileName) const;

  // Screening: a line component is skipped when its largest value anywhere
  // in the range is not above Threshold. AddIn sets Threshold once from the
  // whole list, so the result does not depend on the order of the lines or
  // on the number of workers.
  double Threshold = 0;
  TDoubleArray Positions;
  // Beyond this many full widths at half maximum a Gaussian is below the
  // rounding of any sum it joins (exp(-4 ln2 64) ~ 1e-77); a profile with
  // Lorentzian wings is never cut.
  static constexpr double GaussianReach = 8;
  bool Initialising = false;

private:
  // Split of a line into its Doppler components: position(s) and count.
  int32_t Components(double p, double position, TResonanceUnits lineUnits, double pc[2]) const;
  // The largest contribution of one line anywhere in the range (0 for a
  // line that is not drawn).
  double LargestValue(const TLine& line, TSimulation* sim, TResonanceUnits units,
                      std::unique_ptr<Exception>& e);
  bool m_fixedThreshold = false;
  // Positions ascend: a Gaussian line then touches only the positions
  // within GaussianReach widths of it.
  bool m_ascending = false;
};
