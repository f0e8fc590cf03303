// The project root TMixture with its species, simulation conditions, fit
// history and correlation matrix.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvante/engine/NodeBases.h"
#include "orvante/engine/StaticField.h"

// ---------------------------------------------------------------------------
// Species.

class TSpecies : public TQnoInfoMNode {
  ORV_CLASS(TSpecies, TQnoInfoMNode)
public:
  explicit TSpecies(TMNode* owner);
  enum : int32_t { pConcentration = 1, sJmin = 1, sJmax = 2, sColour = 3 };
  virtual bool AddToSpectrum(TSpectrum* spectrum, std::unique_ptr<Exception>& e, TSimulation* sim);
  TMNode* GetIsotopomer(int32_t i) const;
  TMNode* FindMolecule(const std::string& name) const;
  TQnoInfo QnoInfo(TQnoType q) override;
  void SetModified(bool value, TMNode* source) override;
  bool IsSettingColour(int32_t i) const override { return i == sColour; }
  bool IsSettingQuantum(int32_t i) const override { return i == sJmin || i == sJmax; }
  std::string SettingToPrettyStr(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
};

// ---------------------------------------------------------------------------
// Simulation conditions.

// What the temperature table needs of a spectrum plot; the plot subsystem
// installs the maker.
class TTablePlot {
public:
  virtual ~TTablePlot() = default;
  // Fills the plot from the simulation; a failure comes back in `e`.
  virtual void MakeFromSimulation(TSimulation* sim, std::unique_ptr<Exception>& e) = 0;
  virtual void Convolute() = 0;
  virtual double GetPlot(int32_t point) = 0;
  virtual bool IntegratedUnits() const = 0;
};
namespace SpectrumPlot {
extern std::function<std::unique_ptr<TTablePlot>(TSimulation* sim, TResonanceUnits units,
                                                 bool popDist)>
    MakeTablePlotHook;
}

class TSimulation : public TStretchableMNode {
  ORV_CLASS(TSimulation, TStretchableMNode)
public:
  explicit TSimulation(TMNode* owner);

protected:
  void Constructed() override;

public:
  enum : int32_t {
    sIntensityUnits = 1,
    sLifeModel,
    sPlotUnits,
    sFluorescence,
    snDF,
    sWidthMult,
    sAutoMin,
    sAutoMax,
    sShowSum,
    sShowParts,
    sShowFortrat,
    sUseUpper,
    sShowSymmetry,
    sShowDeltaJ,
    sScaleMarkSize,
    sUseSymmetry,
    sUseStateNumber,
    sFortratQno,
    sPreserveArea,
    sSeparateScales,
    sLogScale,
    sShow2DPlot,
    sAuto2DY
  };
  enum : int32_t {
    pFmin = 1,
    pFmax,
    pYmin,
    pYmax,
    pTemperature,
    pGaussian,
    pLorentzian,
    pFoffset,
    pSMargin,
    pOThreshold,
    pRefWidth,
    pTvib,
    pMinI,
    pSaturation,
    pTspin,
    pIScale,
    pEField,
    pBField,
    pDoppler,
    pPlotSplit,
    pYmin2D,
    pYmax2D
  };

  TMixture* Mixture() const;
  TStaticFields GetExField() const;
  void SetExField(const TStaticFields& f);
  bool HasFields() const;
  bool HasWidths() const;
  bool TwoPlots() const { return GetFlag(sShowFortrat); }
  TLifeModel GetLifeModel() const { return TLifeModel(GetSetting(sLifeModel)); }
  void SetLifeModel(TLifeModel v) { SetSetting(sLifeModel, int32_t(v)); }
  TQnoType GetFortratQno() const { return TQnoType(GetSetting(sFortratQno)); }
  void SetFortratQno(TQnoType v) { SetSetting(sFortratQno, int32_t(v)); }
  void ChangePlotUnits(TResonanceUnits newUnits);

  bool ParameterOverridden(int32_t i) const { return m_overrideParameters.at(size_t(i)) != 0; }
  bool SettingOverridden(int32_t i) const { return m_overrideSettings.at(size_t(i)) != 0; }
  void ResetOverride();
  void UpdateBaseNode(TSimulation* base);
  TSimulation* BaseNode() const { return m_baseNode; }

  void TemperatureTable(TMNode* sender);

  // Built with the line lists and molecules.
  TLineList* MakeLineList(std::unique_ptr<Exception>& e);
  double LineIntensity(const TLine& line, TResonanceUnits units, std::unique_ptr<Exception>& e,
                       uint8_t spinSpecies);
  void CalculatePartitionFunctions(std::unique_ptr<Exception>& e);

  std::unique_ptr<Exception> FixupProperties() override;
  void ClearCache(bool all) override;
  std::string GetDefaultSettings(int32_t i) const override;
  double GetDefaultParameters(int32_t i) const override;
  void SetParameter(int32_t i, double value) override;
  void SetSetting(int32_t i, int32_t value) override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TMNode::SetSettingFromStr;
  std::string SettingToStr(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  void WriteFloatableValue(int32_t i, const std::string& defaultText, TDOMElement* element,
                           bool compare) override;
  void PrettyPrintHeader(TextChannel& out, TPrintLevel level,
                         const std::string& indent) const override;
  void AddHandlers() override;
  // The reading rules of old files, after the values are read.
  void ApplyFileVersionRules();

  std::vector<double> PartitionFunctionCache;
  int32_t PartitionFunctionCount = -1;
  bool WrittenInMixture = false;
  bool Shown = false;
  // The plot window's style, 0..4 (its "Cycle through plot styles" button);
  // not part of the project file.
  int32_t PlotStyle = 2;

  static std::string LastTemperatureAnswer; // "100" until the user answers

private:
  std::vector<uint8_t> m_overrideSettings;
  std::vector<uint8_t> m_overrideParameters;
  TSimulation* m_baseNode = nullptr;
  bool m_constructed = false;
};

// TSimulation::LineIntensity for a run of lines on one thread: the
// simulation's settings are read once, and with `remember` each level's
// population and each molecule's partition function once, where
// LineIntensity asks the manifold for both populations of every line. The
// values are LineIntensity's to the bit while the model and the simulation
// stay as they are (the caller's run must not change them).
class TLineIntensities {
public:
  TLineIntensities(TSimulation* sim, TResonanceUnits units, uint8_t spinSpecies = 0,
                   bool remember = true);
  double operator()(const TLine& line, std::unique_ptr<Exception>& e);

private:
  // The populations of one block's levels met so far; NaN: not asked yet.
  struct TBlock {
    TEigenvalues* block = nullptr;
    std::vector<double> levels;
  };
  double Population(TEigenvalues* b, int32_t level, std::unique_ptr<Exception>& e);
  double PartitionFunction(TEigenvalues* lower, std::unique_ptr<Exception>& e);

  TSimulation* m_sim;
  TResonanceUnits m_units;
  uint8_t m_spin;
  bool m_remember;
  TIntensityUnits m_u;
  bool m_population, m_popDist, m_normalized, m_fluorescence;
  double m_saturation, m_scale;
  // The blocks met, and the last one looked up (lines come in runs of one
  // block pair).
  std::unordered_map<TEigenvalues*, TBlock> m_blocks;
  TBlock* m_last = nullptr;
  size_t m_remembered = 0;
  const void* m_molecule = nullptr;
  double m_q = 0;
};

// ---------------------------------------------------------------------------
// Correlations of the last fit.

struct TUnpackedCorrelation {
  std::string Row;
  std::string Col;
  double Value = 0;
};
using TUnpackedCorrelations = std::vector<TUnpackedCorrelation>;
using TCorrelationMatrix = std::vector<std::vector<double>>;

class TCorrelations : public TMNode {
  ORV_CLASS(TCorrelations, TMNode)
public:
  // "Duplicate correlations object" when the mixture already has one.
  explicit TCorrelations(TMNode* owner);
  ~TCorrelations() override;
  void Clear() { Parameters.clear(); }
  // Takes entry i out of the parameters, and its row and column out of the matrix.
  void DeleteEntry(int32_t i);
  void AdjustSize();
  int32_t NEntries() const { return int32_t(std::min(Parameters.size(), Matrix.size())); }
  std::string EntryName(int32_t i, bool full) const;
  void UnpackCorrelations(TUnpackedCorrelations& unpacked) const;
  // Returns the number of names that matched no parameter (and of records
  // that correlate a parameter with itself).
  int32_t ReadData(const TUnpackedCorrelations& unpacked, int32_t mode, bool verbose, TMNode* root);
  void Resync(TMNode* sender);
  void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const override;
  int32_t ReadProperties(TDOMElement* element, bool strict) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  void AddHandlers() override;

  TParameters Parameters;
  TCorrelationMatrix Matrix; // strictly lower triangle: row i holds i values

  // The entries in the order of their parameters in the model's trees, the
  // order in which project files keep them.
  std::vector<int32_t> TreeOrder() const;

private:
  int32_t FindParameter(const std::string& name, int32_t pass, TMNode* root, std::string& message);
  TMixture* m_mixture = nullptr;
  friend class TMixture; // the mixture lets go of it as it goes
};

// ---------------------------------------------------------------------------
// The project root.

struct TFitStep {
  TFitType FitType = TFitType::ftLine;
  TParameters Parameters;
  TCorrelationMatrix Correlations;
};
using TMixtureArray = std::vector<std::unique_ptr<TMixture>>;

class TMixture : public TRootMNode {
  ORV_CLASS(TMixture, TRootMNode)
public:
  explicit TMixture(TMNode* owner);
  ~TMixture() override;

protected:
  void Constructed() override;

public:
  enum : int32_t {
    sUnits = 1,
    sPrintLevel,
    sPrecision,
    sBasisOrder,
    sQuantumNumberFormat,
    sFitCycles,
    sFitDetails,
    sAutoReplot,
    sAllowComplex,
    sNoLineList,
    sShowEstUnc,
    sShowDerivatives,
    sSVDlimit,
    sShowSubBasis,
    sAllowZeroI,
    sScaledParameters,
    sFixTransitionPhase,
    sOldHyperfineOrder,
    sOldColourOrder
  };
  enum : int32_t { pSVDThresh = 1, pScaleChanges, pSmallE, pRobust };

  TSpecies* GetSpecies(int32_t i) const;
  TSimulation* GetSimulation(int32_t i) const;
  TCorrelations* Correlations();
  TCorrelations* CorrelationsNode = nullptr;

  TEnergyUnits GetEUnits() const { return GetUnits(sUnits); }
  void SetEUnits(TEnergyUnits v);
  TPrintLevel GetPrintLevel() const { return TPrintLevel(GetSetting(sPrintLevel)); }
  void SetPrintLevel(TPrintLevel v) { SetSetting(sPrintLevel, int32_t(v)); }
  TBasisOrder GetBasisOrder() const { return TBasisOrder(GetSetting(sBasisOrder)); }
  void SetBasisOrder(TBasisOrder v) { SetSetting(sBasisOrder, int32_t(v)); }
  TQuantumNumberFormat GetQuantumNumberFormat() const {
    return TQuantumNumberFormat(GetSetting(sQuantumNumberFormat));
  }
  void SetQuantumNumberFormat(TQuantumNumberFormat v) {
    SetSetting(sQuantumNumberFormat, int32_t(v));
  }
  void SetEstUnc(bool v);
  void CycleUnits() override;

  // Fit history.
  void FillParameters();
  void PrepareForFit(TFitType fitType, TRootMNode* other) override;
  void PushParameters(TFitType fitType, bool keep);
  void LoadParameters(int32_t n);
  void RestartFitAt(int32_t n);
  void LoadCurrentSavedParameters();
  void UndoFit();
  void RedoFit();
  bool CanUndoFit() const { return FitPosition > 0; }
  bool CanRedoFit() const { return int32_t(FitHistory.size()) > FitPosition + 1; }
  void DiscardFits(int32_t n);
  void ClearUndo();

  // Copies for worker threads, named "Clone0" ...; the caller owns them.
  TMixtureArray Clone(int32_t n) const;
  using TMNode::Clone;

  void CheckMatrixElementsAvailable();
  void ClearFormSettings();
  // Built with the molecules and line lists.
  TMNode* FindMolecule(const std::string& name) const;
  // Every species of non-zero concentration adds its lines; a failure comes
  // back in `e`, never raised.
  bool AddToSpectrum(TSpectrum* spectrum, std::unique_ptr<Exception>& e, TSimulation* sim);
  void ConvertToPerturbations();
  // Frees the current list and keeps `list` (owned).
  void SetLineList(TLineList* list);
  TLineList* LineList() const { return m_lineList.get(); }

  int32_t ReadProperties(TDOMElement* element, bool countLeftOver) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  std::unique_ptr<Exception> FixupProperties() override;
  void ClearCache(bool all) override;
  void ClearStdDev(bool recursive) override;
  void SetModified(bool value, TMNode* source) override;
  void SetSetting(int32_t i, int32_t value) override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  bool IsValidChildClass(TMNodeClass cls) const override;
  TValueInfo SubPropInfo(const std::string& path, std::string& message, bool deeper) override;
  void SetSubPropValue(const std::string& path, const std::string& value) override;
  TQnoInfo QnoInfo(TQnoType q) override;
  void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const override;

  int32_t NMolecules = 0, NSpecies = 0, NSimulations = 1;
  std::vector<TFitStep> FitHistory;
  int32_t FitPosition = 0;
  int32_t LongestMoleculeName = 0, LongestManifoldName = 0, MaxSymmetryWidth = 1;
  std::atomic<int32_t> MaxBlockSize{1};
  int32_t MaxJ = -1;
  std::unique_ptr<TXMLDocument> FormSettings;
  TParameters Parameters;
  std::vector<std::string> ShownStateElements, ShownTransitionElements;
  bool MatrixElementsChecked = false;
  bool ModifiedSinceFixup = false;

  // A node deleted from the tree leaves the fit's lists: its entries would
  // point at freed memory when the history is reloaded or the project saved.
  void NodeDestroyed(TMNode* sender, TMNodeChange change, int32_t index);

private:
  std::unique_ptr<TLineList> m_lineList;
};

// Seams of the displays a reloaded fit step refreshes and of the stored
// line-window settings; the fit and window subsystems install them.
namespace Fitter {
extern std::function<void(TMixture* mixture, TMNode* overlays, int32_t step)> FitContourHook;
}
namespace OverlaySumFitter {
extern std::function<void(TMixture* mixture, TMNode* overlays, int32_t step)> FitOverlaySumHook;
}
namespace LineNoForm {
// The stored line-window element of a settings document, or nullptr.
extern std::function<TDOMElement*(TXMLDocument* settings)> FindLineWindowNodeHook;
} // namespace LineNoForm
