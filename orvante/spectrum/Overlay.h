// Spectra laid over the calculated spectrum: the plot base TPlot (offset and
// scale for display, units, visibility, marked peaks, the name label and the
// peak marks, and the operations every kind of plot answers), the overlay
// collection TOverlays (display lists, ranges, strips, picking, overlay
// files) and AddToOverlay, which turns a file or the clipboard into overlays.
// Positions are stored raw: offset and scale apply only when a plot is shown
// or a peak is published.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/GraphRange.h"
#include "orvante/spectrum/Peaks.h"
#include "utils/MathSup.h"

class TGraphM;
class TPlot;
class TOverlays;
class TExperimentalPlot;
class TPDFDictionary;
class TStream;

// The role of an experimental spectrum in an overlay-sum fit. Files write the
// names without the prefix ("None", "Component", "Floating", "Target").
enum class TComponentType : uint8_t { ctNone, ctComponent, ctFloating, ctTarget };

namespace Overlay {
inline constexpr std::string_view ComponentTypeNames[] = {"None", "Component", "Floating",
                                                          "Target"};
inline constexpr EnumInfo ComponentTypeInfo{"TComponentType", 0, 3, ComponentTypeNames};
} // namespace Overlay

// What the collection reads of a Loomis-Wood diagram attached to it or to one
// of its plots (the single active child of this class); TLoomisWood
// (LoomisWood.h) is the diagram. Its marked peaks live here.
class TLoomisWoodBase : public TMNodeExprVarsNoConstants {
  ORV_CLASS(TLoomisWoodBase, TMNodeExprVarsNoConstants)
public:
  explicit TLoomisWoodBase(TMNode* owner);
  ~TLoomisWoodBase() override;
  virtual int32_t NPlots() const = 0;
  virtual double YOffset() const = 0;
  virtual bool ShowProduct() const = 0;
  virtual bool ShrinkSimulation() const = 0;
  virtual double XShift(int32_t k) = 0;
  TPeaks& Peaks() { return *m_peaks; }
  // The active diagram directly under `node`, or nullptr.
  static TLoomisWoodBase* AttachedTo(TMNode* node);

private:
  std::unique_ptr<TPeaks> m_peaks;
};

// Window state the plots consult, through the shell (headless: no
// calibration, "Use Peak Fitter" off, no diagram in front).
namespace CalFrm {
TMNode* CalibratingPlot();
} // namespace CalFrm
namespace MainForm {
bool UsePeakFitter();
} // namespace MainForm
namespace PeakFindForm {
// Only called while "Use Peak Fitter" is on.
void ShowSinglePeak(const TFoundPeak& peak);
} // namespace PeakFindForm
namespace LoomisWoodFrm {
TLoomisWoodBase* ActiveLoomisWood();
} // namespace LoomisWoodFrm

class TPlot : public TStretchableMNode {
  ORV_CLASS(TPlot, TStretchableMNode)
public:
  explicit TPlot(TMNode* owner);
  ~TPlot() override;
  enum : int32_t { pFrequencyOffset = 1, pFrequencyScale = 2 };
  enum : int32_t { sUnits = 1, sIntensityUnits, sColour, sHide, sZeroValid, sFixCentre, sTwoD = 9 };

  // ---- plot operations; the abstract ones raise "Abstract Error" here
  virtual double GetHMax() const;
  virtual double GetHMin() const;
  virtual double GetIMin() const;
  virtual double GetIMax() const;
  virtual double AdjustFrequency(double x) const;
  virtual double DeAdjustFrequency(double y) const;
  virtual void ClearSelection();
  virtual double ConvertPeakPosition(double x, TResonanceUnits u) const;
  virtual bool Empty() const;
  virtual bool FindPeak(double x1, double x2, TFoundPeak& peak, TResonanceUnits units);
  virtual bool LimitsInRange(TSimulation* sim, double& ymin, double& ymax, TIntensityUnits iu,
                             double shift);
  using TStretchableMNode::LoadFromFile;
  // An empty name stands for the clipboard.
  virtual void LoadFromFile(const std::string& fileName, TResonanceUnits units, bool prompt,
                            TIntensityUnits intensityUnits);
  virtual void Invert();
  virtual void SaveForUndo();
  virtual void Undo();
  virtual bool CanUndo() const { return false; }
  virtual void SelectFrequencyRange(double x1, double x2);
  virtual void OffsetBy(double shift);
  // Writes the name label and the marks; true when the caller must tag the
  // last strip of `ranges`.
  virtual bool Show(TGraphM& graph, TSimulation* sim, TIntensityUnits iu, const TPlotRange& range,
                    TPlotRanges& ranges, bool showAxis, bool showName, bool unused, double shift);
  virtual bool Show2D(TGraphM& graph, TSimulation* sim, const TPlotRange& range,
                      TPlotRanges& ranges, bool showAxis, bool showName, bool firstAxis);
  virtual bool TwoDLimits(TSimulation* sim, double& lo, double& hi);
  virtual double Resolution() const;
  // Calibration sources answer true: a peak found on one is always taken.
  virtual bool IsCalibrationSource() const { return false; }

  // ---- node overrides
  void SetName(const std::string& name) override;
  void WriteFloatableValue(int32_t i, const std::string& defaultText, TDOMElement* element,
                           bool compare) override;
  std::string HelpOnParameter(int32_t i) const override;
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsSettingColour(int32_t i) const override { return i == sColour; }
  void CycleUnits() override;

  TPeaks& Peaks() { return *m_peaks; }
  const TPeaks& Peaks() const { return *m_peaks; }
  int32_t NPeaks() const { return m_peaks->GetNPeaks(); }
  // Marks a found peak (stored raw unless calibrating) and publishes it,
  // rounded to its width, through Global::PeakMeasured.
  void AddPeak(TFoundPeak peak, int32_t index);
  bool ShowPeaks(TGraphM& graph, double ylo, double yhi, TSimulation* sim, double shift);
  bool Calibrating() const;
  bool Hidden() const { return GetFlag(sHide); }
  bool TwoD() const { return GetFlag(sTwoD); }

  double RawHMin = 0;
  double RawHMax = 0;
  std::string XName = "Frequency";
  std::string YName = "Intensity";
  bool AutoName = true;

protected:
  void Constructed() override;
  // The units of the graph the simulation is drawn in (the plot's own
  // without a simulation).
  TResonanceUnits PlotUnitsOf(const TSimulation* sim) const;

private:
  std::unique_ptr<TPeaks> m_peaks;
};
using TPlotClass = const TClassInfo*;

class TOverlays : public TRootMNode {
  ORV_CLASS(TOverlays, TRootMNode)
public:
  explicit TOverlays(TMNode* owner);
  ~TOverlays() override;
  enum : int32_t { pPeakThreshold = 1 };
  enum : int32_t { sUnits = 1, sIntensityUnits, sContourFile, snComponents };

  // The child plots in child order, always current.
  int32_t NPlots() const;
  TPlot* GetPlot(int32_t i) const;
  // The display lists, as of the last fix-up.
  int32_t NLower() const { return int32_t(LowerPlots.size()); }
  int32_t NUpper() const { return int32_t(UpperPlots.size()); }
  TPlot* GetLowerPlot(int32_t i) const;
  TPlot* GetUpperPlot(int32_t i) const;
  int32_t NVisible(bool twoD) const;

  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  void SaveToFile(const std::string& fileName) override;
  int32_t MergeFromStream(TStream& stream, const std::string& fileName, bool showWarnings) override;
  int32_t GetNComponents() const { return GetSetting(snComponents); }
  void SetNComponents(int32_t index, int32_t value);
  void Invert();
  void CycleUnits() override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;

  bool LimitsInRange(TSimulation* sim, double& ymin, double& ymax, TIntensityUnits iu,
                     bool& noUnitLabel);
  bool TwoDLimits(TSimulation* sim, double& lo, double& hi);
  void AdjustPlotFraction(double& fraction);
  void Show(TGraphM& graph, TSimulation* sim, TIntensityUnits iu, const TPlotRange& range,
            TPlotRanges& ranges, bool showAxis, bool separate);
  void Show2D(TGraphM& graph, TSimulation* sim, TIntensityUnits iu, const TPlotRange& range,
              TPlotRanges& ranges, bool showAxis, bool separate);
  // rect: Left = x1 <= Right = x2, Top = y1, Bottom = y2 (world heights).
  // Negative count when a peak was marked, else the strips searched.
  int32_t FindPeak(const TDRect& rect, double& position, TPlot*& plot, TResonanceUnits units,
                   const TPlotRanges& ranges, int32_t windowTag);
  void ChooseUniqueColourFor(TPlot* plot);

  // One image of a PDF document as a new picture plot, while the collection
  // holds fewer than MaxImagePlots plots; the images left out are counted.
  static constexpr int32_t MaxImagePlots = 50;
  void AddImageFromStream(TPDFDictionary& image, TStream& data, const std::string& extension);
  int32_t ImagesUnreadable = 0, ImagesDropped = 0;

  // The product of a Loomis-Wood diagram's sub-strips in its last one.
  void ShowProduct(TGraphM& graph, const TPlotRange& sub, const TDoubleArray& px,
                   const TDoubleArray& py, TPlotRanges& ranges);

  std::vector<TPlot*> LowerPlots;
  std::vector<TPlot*> UpperPlots;
  double HMin = 0, HMax = 0;
  double IMin = 0, IMax = 1;
  TExperimentalPlot* AccumulatorPlot = nullptr;
  bool HaveRange = false;
  bool Separate = false;
  // The code of the peak FindPeak last marked and the sub-strip it lies in:
  // a code of sub-strip 0 carries the window's tag in its thousands, so the
  // code alone cannot tell the sub-strip.
  int32_t LastPeakCode = 0;
  int32_t LastPeakSubStrip = 0;
};

namespace Overlay {

inline constexpr const char* LoadOverlayTime = "Load Overlay";
// Merges from streams without a file name are named "Plt" + this, counting up.
extern int32_t LoadCount;
// The random pick of ChooseUniqueColourFor when every colour is taken.
std::minstd_rand& ColourRandom();

// Reads a file (".ovr", ".xml", ".ovt"; anything else goes to the plot
// classes, the empty name being the clipboard) into the collection: a new
// collection replaces `overlays` unless `add` (a null collection counts as
// none), which is swapped in only once everything has succeeded. True when
// a new collection replaced the old one. "Overlay Load from " + name +
// " failed" when no plot class read the file; each attempt's own message
// goes to the log.
bool AddToOverlay(std::unique_ptr<TOverlays>& overlays, const std::string& fileName, bool add,
                  TResonanceUnits units, bool prompt, TIntensityUnits intensityUnits);

// The named values and tables that live under the overlay collection.
void RegisterModelValueClasses();
// Registers the collection (a root) and its plot classes.
void RegisterClasses();

} // namespace Overlay
