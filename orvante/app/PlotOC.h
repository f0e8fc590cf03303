// Observed-minus-calculated plots: one scatter plot of some residual-style
// quantity per point of a source (fit observations, lines, levels, peaks) in
// every y and x style, with error bars, log axes, a statistics title, the
// nearest-lines display and its common-difference filter, and the removal
// of points back into the line window. The base knows nothing of the
// source: subclasses give the values of the current point. It draws on the
// graph it is handed and changes observations only through the line
// window's operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/ModelTypes.h"
#include "orvante/engine/Observation.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/EnumInfo.h"
#include "wutils/GStyles.h"

class TGraphM;
class TExperimentalPlot;
class TMNode;
class TResidualPlotter;
class TBasisState;
class TEigenvalues;
class TManifold;

enum class TOCStyle : uint8_t {
  ocWeighted,
  ocUnweighted,
  ocWeightedRelative,
  ocUnweightedRelative,
  ocObserved,
  ocCalculated,
  ocObsCalc,
  ocWeight,
  ocRatio,
  ocInvRatio,
  ocInvRatioPop,
  ocInvRatioPopPop,
  ocPopulation,
  ocIcentre,
  ocIcentreIcalc,
  ocIcentreIcalcPop,
  ocNearest
};

// The first nine are general quantities, the rest quantum-number axes.
enum class TOCXStyle : uint8_t {
  ocxNumber,
  ocxFrequency,
  ocxEnergy,
  ocxCalculated,
  ocxObserved,
  ocxWeight,
  ocxPopulation,
  ocxIobs,
  ocxIcalc,
  ocxAJ,
  ocxJA,
  ocxBJ,
  ocxJB,
  ocxQNO,
  ocx1,
  ocx2,
  ocx3,
  ocx4,
  ocx5,
  ocx6,
  ocx7,
  ocx8,
  ocx9,
  ocx10,
  ocx11,
  ocx12,
  ocx13,
  oxc14,
  ocx15,
  ocx16
};

enum class TOCSymbolStyle : uint8_t { ocsSymmetry, ocsDeltaJ, ocsErrorBars, ocsDot };

enum class TOCAvailable : uint8_t { avCalc, avCalcI, avPop, avNearest, avLower, avUpper };

namespace PlotOC {
// The y-axis choice of the residual windows, in TOCStyle order.
extern const char* const YStyleCaptions[17];
// Mark colour of a point that is not drawn; dimming ORs the colour with
// LightGrey.
inline constexpr TGraphicsColor NoMark = 0x1FFFFFFE;
inline constexpr TGraphicsColor LightGrey = 0xC0C0C0;
inline constexpr TGraphicsColor Red = 0xFF;
inline constexpr TGraphicsColor Blue = 0xFF0000;
// More counted failures than this end a plot.
inline constexpr int32_t MaxErrors = 20;
// The x style of an entry of a residual window's x list: the nine general
// quantities, then the quantum-number axes in the order the lists show them.
// A negative index is the first entry; beyond the last raises the range error.
TOCXStyle XStyleForIndex(int32_t index);

// Which items of a residual window's popup are offered: the point items
// with a plotter and points under the mouse, the assign items only for a
// plotter that assigns and shows "Nearest Observations", the region items
// with a selected region.
struct TPopupState {
  bool PointItems = false;   // Edit Point, Show Transition, Show and Edit, Clear, Delete
  bool AssignPoints = false; // visible
  bool RegionItems = false;  // Clear/Delete Points Inside/Outside
  bool AssignRegion = false; // Assign Points Inside, Assign On Diagonal: visible
};
TPopupState PopupStateFor(bool plotter, bool hits, bool assigningNearest, bool region);
} // namespace PlotOC

// The residual window a plotter belongs to, as the plotter sees it; the
// window implements it. The window owns the plotter installed in it; every
// other holder keeps a plain pointer.
class TResidualWindow {
public:
  virtual ~TResidualWindow() = default;
  // The state of its "Load &All" box.
  virtual bool LoadAll() const = 0;
  // Called by whoever ends the plotter's subject: the window frees the
  // plotter when it is the one installed and clears its graph; any other
  // plotter is left alone.
  virtual void DiscardResidualPlotter(TResidualPlotter* plotter) = 0;
  // The plotter's destructor: a window still pointing at it forgets it
  // without freeing it again.
  virtual void ResidualPlotterDestroyed(TResidualPlotter* plotter) {}
};

// What the plotters ask of the line and transition windows; installed by
// those windows (headless: nothing happens, no filter).
namespace LineForm {
extern std::function<void(int32_t lineNo, bool flag)> UnassignLineHook;
extern std::function<void()> FinishDiscardHook;
extern std::function<void()> ApplyPendingUpdatesHook;
extern std::function<void(int32_t lineNo)> HighlightRowHook;
// The "&Test" button ("Plot assignments and display residuals").
extern std::function<void()> TestFitButtonHook;
} // namespace LineForm
namespace TransitionForm {
// The transition window's current line filter, or an empty one.
extern std::function<TOnAddLine()> PrepareFilterHook;
} // namespace TransitionForm
namespace PlotForm {
// Re-centres the main window on a position in the given units.
extern std::function<void(double position, TResonanceUnits units)> CentrePlotHook;
} // namespace PlotForm

class TResidualPlotter {
public:
  explicit TResidualPlotter(const std::string& Name = "");
  virtual ~TResidualPlotter();
  TResidualPlotter(const TResidualPlotter&) = delete;
  TResidualPlotter& operator=(const TResidualPlotter&) = delete;

  // ---- the protocol of the current point
  virtual bool IncludeYZero();
  virtual double Calc() = 0;
  virtual double Weight(bool Flags) = 0;
  virtual double Observed() = 0;
  virtual double CalcI() = 0;
  virtual void PreparePoint() {}
  virtual void AfterPoint() {}
  virtual int32_t NObs() = 0;
  virtual void SetYType(TOCStyle Style);
  virtual void SetXType(TOCXStyle Style) { XStyle = Style; }
  virtual double CalcPopulation() = 0;
  virtual double LinePosition() = 0;
  virtual double X() = 0;
  virtual std::string XLabel();
  virtual std::string OnGetPointInfo(int32_t i, int32_t j) = 0;
  // Draws everything; the graph's drawing is ended on every path.
  virtual void Plot(TGraphM& Graph);
  virtual bool BeginScan();
  virtual void SetValid(bool) {}
  virtual void EditLastPoint() = 0;
  virtual void ShowLastPoint() = 0;
  virtual void Remove(int32_t Index, bool Delete) = 0;
  virtual void RemoveLastPoints(bool Delete);
  // Bounds of the rectangle: x1, x2, y1, y2 in data units, any order.
  virtual void RemovePoints(double X1, double X2, double Y1, double Y2, bool Outside, bool Delete);
  virtual bool BeginRemove(bool Delete);
  virtual void ShowRemove(bool Delete);
  // True: skip the point.
  virtual bool BeginPoint(int32_t i);
  // Assigning points from the current line list: only the line window's
  // plotter can. Region bounds as for RemovePoints; Diagonal keeps the points
  // near the region's diagonal.
  virtual bool AssignsPoints() const { return false; }
  virtual void AssignLastPoints() {}
  virtual void AssignPoints(double X1, double X2, double Y1, double Y2, bool Diagonal) {}

  // ---- helpers
  double Y();
  // True when the point is invalid or Which was computed already (Value :=
  // Cache); otherwise marks it computed, Value := NaN and returns false.
  bool IsAvailable(TOCAvailable Which, double& Cache, double& Value);
  bool SetWeightFlags(double W);
  void SetFilter(bool Value) { FilterOn = Value; }
  void SetSymbolStyle(TOCSymbolStyle Value) { SymbolStyle = Value; }
  void SetLogX(bool Value);
  void SetLogY(bool Value);
  void ShowVerticalLabel(const std::string& Text);
  double FindNearest();
  void PrepareCDSort();
  void PlotNearest(bool ShowObserved);
  double IntensityAt();
  TGraphicsColor MarkColour() const { return Mark.Colour(); }
  void SetMarkColour(TGraphicsColor c) { Mark.SetColour(c); }

  TOCSymbolStyle SymbolStyle = TOCSymbolStyle::ocsSymmetry;
  TOCStyle YStyle = TOCStyle::ocWeighted;
  TOCXStyle XStyle = TOCXStyle::ocxNumber;
  std::string YTitle = "Weighted Obs-Calc";
  TMarkStyle Mark;
  std::string SymmetryKeyText;
  double CurrentX = 0, CurrentY = 0, Error = 0;
  double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  TExperimentalPlot* IcentrePlot = nullptr;
  TExperimentalPlot* NearestLineList = nullptr;
  EnumSet<TOCAvailable> Available;
  double CachedCalc = 0, CachedCalcI = 0, CachedPopulation = 0;
  int32_t Current = 0;
  int32_t NotRemoved = 0;
  int32_t LastRemovedLine = -1;
  int32_t NearestFirst = 0, NearestLast = -1;
  uint32_t GroupKey = 0;
  int32_t OrderKey = -1;
  // Only while the common-difference filter is on.
  std::vector<int32_t> NearestLastArray, NearestFirstArray, OrderKeyArray, SortOrder,
      InverseSortOrder;
  std::vector<uint32_t> GroupKeyArray;
  std::vector<double> CalcArray;
  TOnAddLine Filter;
  std::string TitleOverride;
  TResidualWindow* ResidualWindow = nullptr;
  TGraphM* Graph = nullptr;
  double Range = 0, Offset = 0, CDTolerance = 0;
  int32_t ErrorCount = 0;
  bool LogX = false, LogY = false, FilterOn = false, Invalid = false, CalculationFailed = false,
       Dim = false, Scanning = false, ShowLabels = false, LoadAll = false,
       MissingLineHighlight = false;

private:
  void NodeChanged(TMNode* node, TMNodeChange change, int32_t extra);
  bool Draw(int32_t i);
};

// Quantum-number x axes from the upper or the lower level of a transition,
// the connecting line of the two-valued y styles and the line window's
// bookkeeping after removals.
class TBaseNumberPlotter : public TResidualPlotter {
public:
  using TResidualPlotter::TResidualPlotter;
  void AfterPoint() override;
  std::string XLabel() override;
  bool BeginScan() override;
  void ShowRemove(bool Delete) override;
  double AdjustQNo(TBasisState& State);
  // A level's x on the energy axis (Energy) or a quantum-number axis: its
  // energy, or its dominant basis state's quantum number (0 without one).
  double LevelX(TEigenvalues& Block, int32_t Index, bool Energy);
  // The last steps of every X: 0 for an invalid point, the logarithm on a
  // log axis (where 0 is invalid), and a value that is not finite invalid.
  double FinishX(double x);
  void SetUpper(bool Value);
  // Presses the line window's "&Test" button.
  virtual void UpdatePlot();

  int32_t QNoIndex = 0;
  int32_t Largest = 0; // doubled
  bool Upper = false;
};

// The fit observations (Obs::Observations), one point each in array order.
class TObsNumberPlotter : public TBaseNumberPlotter {
public:
  explicit TObsNumberPlotter(const std::string& Name = "");
  ~TObsNumberPlotter() override;

  double Calc() override;
  double Weight(bool Flags) override;
  double Observed() override;
  double CalcI() override;
  void PreparePoint() override;
  void AfterPoint() override;
  int32_t NObs() override;
  void SetXType(TOCXStyle Style) override;
  double CalcPopulation() override;
  double LinePosition() override;
  double X() override;
  std::string OnGetPointInfo(int32_t i, int32_t j) override;
  void SetValid(bool V) override { Valid = V; }
  void EditLastPoint() override;
  void ShowLastPoint() override;
  void Remove(int32_t Index, bool Delete) override;
  void ShowRemove(bool Delete) override;
  bool BeginPoint(int32_t i) override;
  // The level of the current observation, looked up at most once per point.
  int32_t FindEV(int32_t i, TManifold* Manifold, int32_t J, int32_t Sym, int32_t Index,
                 bool UpperLevel, TEigenvalues*& Block);

  std::string RememberedFile;
  TLine CurrentLine;
  bool Valid = true;

protected:
  TObservation& Obs();
  // The chosen level is the upper one.
  bool ChosenUpper();

private:
  void NodeChanged(TMNode* node, TMNodeChange change, int32_t extra);
};

// The same observations as intensities: intensity observations with their
// own values, line observations with their observed and calculated
// intensities.
class TIntensityResidualPlotter : public TObsNumberPlotter {
public:
  using TObsNumberPlotter::TObsNumberPlotter;
  double Calc() override;
  double Weight(bool Flags) override;
  double Observed() override;
  bool BeginPoint(int32_t i) override;
};
