// A measured spectrum held as an overlay: points (positions, intensities and
// optional weights of each), a stored calibration set-up, marked peaks, one
// level of undo and the intensities calculated channels replaced; the
// multipliers of the overlay-sum fit; its project-file element with the
// points as text that reads back exactly. Drawing, edits, convolution,
// calculated channels and file loading come with further .cpp files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvante/spectrum/Overlay.h"

class TextChannel;

// The calibration fit of an overlay as its edits see it; the calibration data
// source (TPlotDataSource) implements it. Owned by the overlay.
class TCalibrationCurve {
public:
  virtual ~TCalibrationCurve() = default;
  // A fitted expression is present.
  virtual bool HasFit() const = 0;
  // The fitted position for the measured position x.
  virtual double Value(double x) = 0;
  // Adds to the constant term "c" of the fit.
  virtual void AddToConstant(double shift) = 0;
};

class TSpectrumPlot;
class TPlotDataSource;
class TResidualPlotter;

// The overlay on a simulation's grid, broadened; released whenever the
// overlay or a simulation changes. Width -1: no valid cache.
struct TConvolutionWorkspace {
  TConvolutionWorkspace();
  ~TConvolutionWorkspace();
  std::unique_ptr<TSpectrumPlot> Plot;
  TSimulation* Simulation = nullptr;
  double Width = -1;
};

class TExperimentalPlot : public TPlot {
  ORV_CLASS(TExperimentalPlot, TPlot)
public:
  explicit TExperimentalPlot(TMNode* owner);
  ~TExperimentalPlot() override;
  enum : int32_t { pBaseline = 5, pScale, pGaussian };
  enum : int32_t { sFirstPoint = 10, sLastPoint, sIsLineList, sConvolute, sComponentType };
  static constexpr int32_t MaxComponents = 50;

  int32_t NPoints() const { return int32_t(Y.size()); }
  int32_t StartPoint() const;
  int32_t EndPoint() const;
  double AdjustIntensity(double v) const {
    return (v - GetParameter(pBaseline)) * GetParameter(pScale);
  }
  double LocalFrequency(int32_t i) const;
  bool GetPoint(int32_t i, TResonanceUnits toUnits, TIntensityUnits toIntensityUnits, double& px,
                double& py, double& dx, double& dy) const;
  bool IsSorted() const {
    return SortOrder == MathSup::TSortOrder::soDescending ||
           SortOrder == MathSup::TSortOrder::soAscending;
  }
  bool IsLineList() const { return GetFlag(sIsLineList); }
  void SetLineList(int32_t i, bool v) { SetFlag(i, v); }
  TComponentType GetComponentType(int32_t i) const { return TComponentType(GetSetting(i)); }
  void SetComponentType(int32_t i, TComponentType v) { SetSetting(i, int32_t(v)); }
  TComponentType ComponentType() const { return GetComponentType(sComponentType); }
  bool HasDataSource() const { return m_curve != nullptr; }
  TCalibrationCurve* Calibration() const { return m_curve.get(); }
  void SetCalibration(std::unique_ptr<TCalibrationCurve> curve) { m_curve = std::move(curve); }
  // The calibration fit, made on first call with the identity curve (the
  // displayed positions stay); replaces a curve of another kind.
  TPlotDataSource& GetDataSource();
  // The calibration fit when there is one, else nullptr.
  TPlotDataSource* DataSource() const;

  void BeginModification() { ClearCorrectedValues(); }
  void ClearCorrectedValues();
  void AdjustParameterNames();
  // Parses the point text into temporaries; the arrays change only when the
  // whole text parsed.
  void ReadData(const std::string& text);
  // The point text: a line feed, then one line per point.
  std::string WriteBasicData() const;
  // Reads a stream through the registered loaders into this overlay and new
  // ones for further traces; "Failed to load <name>" when none accepts it.
  virtual void WeightedLoadFromStream(TStream& stream, TResonanceUnits units, bool prompt,
                                      bool weighted, const std::string& name,
                                      TIntensityUnits intensityUnits);
  void ReleaseConvolution() { m_convolution.reset(); }
  // The overlay's Gaussian or the simulation's widths broaden it.
  bool ConvolutionNeeded() const;
  // Builds, reuses or releases the workspace for the simulation; true when
  // one exists afterwards. Force (fits): build even with nothing to
  // broaden, always rebuild, and refuse a grid too coarse for a line list.
  bool PrepareConvolution(TSimulation* sim, TIntensityUnits iu, double shift, bool force);
  // The workspace's plot, or nullptr.
  const TSpectrumPlot* ConvolutionPlot() const;
  // Rebuilds of the workspace so far.
  int32_t ConvolutionBuilds = 0;

  // ---- edits; every one that changes the number or the order of points
  // drops the corrected values first (they return at the next fix-up)
  void Crop(int32_t a, int32_t b);
  void Rebin(double step);
  void Compress(int32_t n);
  // Splits at the displayed position f; the new part joins the same collection.
  TExperimentalPlot* Split(double f);
  // Joins other on at the displayed position f; scaled: other's intensities
  // keep their displayed values; order: the order flag of the overlays window.
  void JoinTo(double f, TExperimentalPlot& other, bool scaled, bool order);
  // One overlay per channel against the point index; this one becomes the
  // frequency channel.
  void Separate();
  void Deglitch(double f);
  void DeletePoints(double x1, double x2, TResonanceUnits units);
  MathSup::TSortOrder RemoveNullPoints(bool checkY);
  void Sort(bool ascending);
  void SwapXandY();
  void SwapWeights();
  void VerticalScale(double factor);
  void Smooth(int32_t width, int32_t derivative, int32_t order);
  void ConvoluteData(const TDoubleArray& coefficients);
  void DiscardCalibration();
  void DiscardFrequency();
  void DiscardIntensity();
  // Makes this overlay's calibration permanent in target's positions; with
  // useMeasured the input is this overlay's measured positions.
  void ApplyCalibration(TExperimentalPlot& target, bool useMeasured);

  // ---- analyses; none keeps an undo copy
  // The baseline level: the mean of the most populated class of the finite
  // intensities of First .. Last (negative: the used points); NBins < 0 one
  // class per 20 points, 0 the lowest value (the highest when Scale < 0).
  double AutoZero(int32_t nBins, int32_t first, int32_t last) const;
  // A new overlay "<name>_AutoCorrelation" of the same collection, symmetric
  // about lag 0; it is dropped again when the loop is aborted.
  TExperimentalPlot* AutoCorrelate();
  // Removes this line list's lines within tol of a line of other's; both get
  // sorted. Returns the number removed.
  int32_t RemoveCommonPeaks(TExperimentalPlot& other, double tol);
  // Continues the marked peaks along a fringe series from the last two;
  // returns the number added.
  int32_t Etalon(double spacing);
  // Histogram of the position differences within r of d, and the closest
  // pairs; the positions must ascend.
  void ShowDifferenceHistogram(TextChannel& t, double d, double r, int32_t nBins) const;

  // ---- plot operations
  double GetIMin() const override { return IMin; }
  double GetIMax() const override { return IMax; }
  bool Empty() const override;
  void LoadFromFile(const std::string& fileName, TResonanceUnits units, bool prompt,
                    TIntensityUnits intensityUnits) override;
  using TPlot::LoadFromFile;
  void SaveForUndo() override;
  // Nothing without a saved state.
  void Undo() override;
  bool CanUndo() const override { return !YUndo.empty() || !XUndo.empty(); }
  // Drawing and picking wait for the experimental-spectrum operations.
  void ClearSelection() override;
  bool FindPeak(double x1, double x2, TFoundPeak& peak, TResonanceUnits units) override;
  bool LimitsInRange(TSimulation* sim, double& ymin, double& ymax, TIntensityUnits iu,
                     double shift) override;
  void Invert() override;
  void SelectFrequencyRange(double x1, double x2) override;
  bool Show(TGraphM& graph, TSimulation* sim, TIntensityUnits iu, const TPlotRange& range,
            TPlotRanges& ranges, bool showAxis, bool showName, bool unused, double shift) override;
  bool Show2D(TGraphM& graph, TSimulation* sim, const TPlotRange& range, TPlotRanges& ranges,
              bool showAxis, bool showName, bool firstAxis) override;
  bool TwoDLimits(TSimulation* sim, double& lo, double& hi) override;
  double Resolution() const override;

  // ---- positions and picking
  // The point indexes to draw for the window x1 .. x2 (in units) shifted by
  // shift: the points closest to the ends, one more on each side.
  void VisiblePointRange(TResonanceUnits units, int32_t& first, double x1, double x2, double shift,
                         int32_t& last) const;
  TFoundPeak FoundPeak(int32_t i) const;
  // While calibrating, positions go through the calibration fit first, and a
  // shift moves the fit's constant instead of the offset.
  double ConvertPeakPosition(double x, TResonanceUnits u) const override;
  void OffsetBy(double shift) override;
  // Linear in raw x between the closest point and its closer neighbour,
  // extrapolated beyond the ends; index -1 and 0 with fewer than two points.
  double IntensityAt(double f, int32_t& index) const;
  // Multiplies the product of overlays on productX by this overlay, shifted;
  // the first contributor's visible points start it. False with fewer than
  // seven visible points or when no product point was multiplied.
  bool AccumulateProduct(TSimulation* sim, TIntensityUnits iu, double shift, TDoubleArray& productY,
                         TDoubleArray& productX);

  // ---- node overrides
  void SetModified(bool value, TMNode* source) override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  bool SimpleSaveToStream(TStream& stream, bool asList) override;
  void ClearCache(bool recursive) override;
  std::unique_ptr<Exception> FixupProperties() override;
  void SetParameter(int32_t i, double value) override;
  std::string HelpOnParameter(int32_t i) const override;
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  std::string HelpOnSetting(int32_t i) const override;
  void AddNodeParameters(TParameters& list) override;

  TDoubleArray Y, X, W, WY, UncalibratedX;
  double IMin = 0, IMax = 0;
  TDoubleArray XUndo, YUndo, WUndo, WYUndo, UncalibratedXUndo;
  TDoubleArray UncorrectedY, UncorrectedWY;
  MathSup::TSortOrder SortOrder = MathSup::TSortOrder::soNotMonotonic;
  bool UncorrectedWYSaved = false;
  bool CalibrationUpdating = false;
  // The calibration residual plotter showing this overlay, not owned: the
  // window that shows it owns it, and its destructor clears this.
  TResidualPlotter* ResidualPlotter = nullptr;

protected:
  void Constructed() override;

private:
  void NodeChanged(TMNode* sender, TMNodeChange change, int32_t index);
  TOverlays* Collection() const;
  // The visible points for the simulation's window (all used points
  // without a simulation).
  void VisibleInWindow(const TSimulation* sim, double shift, int32_t& first, int32_t& last) const;
  void Resample(TSpectrumPlot& plot, TIntensityUnits iu) const;
  // Applies the first fully active channel of each class; a second active
  // one comes back as "Multiple active ... objects in ...".
  std::unique_ptr<Exception> ApplyChannels(bool& applied);
  std::unique_ptr<TConvolutionWorkspace> m_convolution;
  std::unique_ptr<TCalibrationCurve> m_curve;
};

namespace ExpPlot {
inline constexpr const char* LimitsTime = "Experimental data Limits";
// The closest differences ShowDifferenceHistogram lists.
inline constexpr int32_t NSMALLEST = 10;
// Shortest text that reads back as the same double; "Nan", "Inf", "-Inf".
void AppendNumber(std::string& out, double x);
} // namespace ExpPlot

namespace Global {
// The overlay that serves as the observed line list: the first visible
// line-list overlay in display order, else the first hidden one; none:
// nullptr with allowNil, else "No overlay linelist".
TExperimentalPlot* ActiveLineList(bool allowNil);
} // namespace Global
