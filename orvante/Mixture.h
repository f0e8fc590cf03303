// The simulation model's root and the node bases under it: the chain from
// nodes with symbolic parameter variables through quantum-number services,
// project-wide values read from the root, file loading and saving and unit
// settings to the root node; the project root TMixture with its species,
// simulation conditions, fit history and correlation matrix.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lutils/Units.h"
#include "orvante/MNode.h"
#include "orvante/MNodePair.h"
#include "orvante/MatrixElements.h"
#include "orvante/QuantumMath.h"
#include "orvante/StaticField.h"
#include "utils/QuantumNumber.h"

class TDOMDocument;
class TXMLDocument;
class TMixture;
class TSpecies;
class TSimulation;
class TCorrelations;
class TSpectrum;
class TLineList;
struct TLine;

enum class TFitType : uint8_t { ftLine, ftContour, ftOverlaySum };
enum class TBasisOrder : uint8_t { boDefault, boDiagonal, boStateDiagonal };
enum class TLifeModel : uint8_t {
  lmNone,
  lmWidth,
  lmProduct,
  lmProductWidth,
  lmParent,
  lmParentWidth,
  lmGate,
  lmGateWidth
};

namespace Mixture {

inline constexpr std::string_view EnergyUnitsNames[] = {"cm1", "MHz", "Kelvin", "eV"};
inline constexpr EnumInfo EnergyUnitsInfo{"TEnergyUnits", 0, 3, EnergyUnitsNames};
inline constexpr std::string_view ResonanceUnitsNames[] = {
    "cm1", "MHz", "Kelvin", "eV", "sqrtcm1", "nmVac", "nmAir", "angVac", "angAir"};
inline constexpr EnumInfo ResonanceUnitsInfo{"TResonanceUnits", 0, 8, ResonanceUnitsNames};
inline constexpr std::string_view IntensityUnitsNames[] = {
    "Arbitrary",     "Normalized",         "Squared",
    "HonlLondon",    "OscillatorStrength", "EinsteinASum",
    "EinsteinA",     "nm2MHzperMolecule",  "cm2WavenumberperMolecule",
    "HzperMolecule", "WperMolecule",       "PopDist",
    "NormPopDist"};
inline constexpr EnumInfo IntensityUnitsInfo{"TIntensityUnits", 0, 12, IntensityUnitsNames};
inline constexpr std::string_view BasisOrderNames[] = {"boDefault", "boDiagonal",
                                                       "boStateDiagonal"};
inline constexpr EnumInfo BasisOrderInfo{"TBasisOrder", 0, 2, BasisOrderNames};
// Quantum-number formats are written and offered under their display texts.
inline constexpr std::string_view QuantumNumberFormatNames[] = {"J", "2J", "J+1/2", "J-1/2"};
inline constexpr EnumInfo QuantumNumberFormatInfo{"TQuantumNumberFormat", 0, 3,
                                                  QuantumNumberFormatNames};
inline constexpr std::string_view LifeModelNames[] = {
    "lmNone",   "lmWidth",       "lmProduct", "lmProductWidth",
    "lmParent", "lmParentWidth", "lmGate",    "lmGateWidth"};
inline constexpr EnumInfo LifeModelInfo{"TLifeModel", 0, 7, LifeModelNames};
inline constexpr std::string_view QnoTypeNames[] = {"J",  "N",  "F",  "M",  "A",  "B",  "F1", "F2",
                                                    "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
inline constexpr EnumInfo QnoTypeInfo{"TQnoType", 0, 14, QnoTypeNames};

// The plain exception "Not Yet Implemented", made for the caller to raise.
Exception NotYet();
// FileVersion of the node's root when that is a TRootMNode, else INT_MAX: a
// rule that depends on the file version then takes its current form.
int32_t ReadVersion(const TMNode* node);
// Registers this module's node classes once (later calls do nothing).
void RegisterBaseClasses();

// The remembered answers of the node commands.
extern std::string EMaxShow; // highest energy to list, initially "0"
extern std::string TStep;    // temperature step of the partition-function table, "100"

} // namespace Mixture

// ---------------------------------------------------------------------------
// Nodes whose parameters stand as symbols in symbolic matrix elements.

class TMNodeWithVariables : public TMNodeWithParameters {
  ORV_CLASS(TMNodeWithVariables, TMNodeWithParameters)
public:
  using TMNodeWithParameters::TMNodeWithParameters;
  ~TMNodeWithVariables() override;

  // Item i's element timed as one section; what a worker job runs.
  virtual TMatrixElements DoSymbolicRotationalMatrixElement(int32_t i, int32_t k);
  // The base has none: "Not Yet Implemented".
  virtual TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k);
  // The variable of parameter i, named prefix + parameter name, holding the
  // parameter's value. The list is made on the main thread only.
  virtual TSortedVariableNode* ParameterVariable(int32_t i, const std::string& prefix);
  virtual int32_t NParameterVariables();
  // Derives every non-zero parameter's elements (serially), merges each with
  // its variable and compiles the sum into Plain; for k <= 0 also the
  // symmetrised set.
  void DoCheckMatrixElementsAvailable(TMatrixElements& plain, TMatrixElements& symmetrized,
                                      int32_t k);
  void SetCachedInformationPresent();
  int32_t ReadVersion() const { return Mixture::ReadVersion(this); }

  TMatrixElements MergedElements; // the node's merged matrix elements

private:
  std::unique_ptr<TVariableList> m_variables;
  std::vector<TSortedVariableNode*> m_variableNodes; // [0] unused
  std::string m_variablePrefix;
};

// Quantum-number descriptions and the level-list commands of a molecule tree.
class TQnoInfoMNode : public TMNodeWithVariables {
  ORV_CLASS(TQnoInfoMNode, TMNodeWithVariables)
public:
  using TMNodeWithVariables::TMNodeWithVariables;
  // The owner's description; the owner must be a TQnoInfoMNode.
  virtual TQnoInfo QnoInfo(TQnoType q);
  void AddHandlers() override;
  void LevelListBySymmetry(TMNode* sender);
  void LevelListByEnergy(TMNode* sender);
  void PartitionFunctionTable(TMNode* sender);
};

// Project-wide values every node reads from its root.
class TMixtureMNode : public TQnoInfoMNode {
  ORV_CLASS(TMixtureMNode, TQnoInfoMNode)
public:
  using TQnoInfoMNode::TQnoInfoMNode;
  double BoltzmannConstant() const;
  int32_t Precision() const;
  TQuantumNumberFormat QuantumNumberFormat() const;
  std::string QuantumNumberToStr(int32_t q) const;
  // "Bad quantum number format:" + text when the text does not parse.
  int32_t StrToQuantumNumber(std::string_view text) const;
  static std::string QuantumNumberToStr(const TMixtureMNode* node, int32_t q);
};

// Loading a node from and saving it to a project file.
class TStreamableMNode : public TMixtureMNode {
  ORV_CLASS(TStreamableMNode, TMixtureMNode)
public:
  using TMixtureMNode::TMixtureMNode;
  virtual void LoadFromFile(const std::string& fileName);
  int32_t LoadFromStream(TStream& stream, const std::string& fileName, bool showWarnings);
  virtual int32_t MergeFromStream(TStream& stream, const std::string& fileName, bool showWarnings);
  virtual void SaveToFile(const std::string& fileName);
  std::string FileDirectory; // with a trailing separator; empty until loaded or saved
};

// Typed access to the unit settings of a node.
class TUnitsMNode : public TStreamableMNode {
  ORV_CLASS(TUnitsMNode, TStreamableMNode)
public:
  using TStreamableMNode::TStreamableMNode;
  TIntensityUnits GetIntensityUnits(int32_t i) const { return TIntensityUnits(GetSetting(i)); }
  TResonanceUnits GetUnits(int32_t i) const { return TResonanceUnits(GetSetting(i)); }
  // Always notifies; marks the node modified only across the boundary of
  // the population-distribution units.
  void SetIntensityUnits(int32_t i, TIntensityUnits value);
  void SetUnits(int32_t i, TResonanceUnits value) { SetSetting(i, int32_t(value)); }
  std::string UnitsName() const { return Units::NameOfUnit(GetUnits(1)); }
  std::string UnitsTypeName() const { return Units::TypeOfUnit(GetUnits(1)); }
};

// The vertical range shared by simulations and plots: parameters Ymin (3)
// and Ymax (4), settings AutoMin (7) and AutoMax (8).
class TStretchableMNode : public TUnitsMNode {
  ORV_CLASS(TStretchableMNode, TUnitsMNode)
public:
  using TUnitsMNode::TUnitsMNode;
  enum : int32_t { pYmin = 3, pYmax = 4, sAutoMin = 7, sAutoMax = 8 };
};

// The root of a tree: its name table, the version of the file being read and
// the flag that some node holds calculated results.
class TRootMNode : public TUnitsMNode {
  ORV_CLASS(TRootMNode, TUnitsMNode)
public:
  explicit TRootMNode(TMNode* owner) : TUnitsMNode(owner, MNode::NHashBuckets) {}
  ~TRootMNode() override;
  void ClearCache(bool all) override;
  void BeginPaste() override;
  // Implemented by the project root; other roots raise the abstract error.
  virtual void PrepareForFit(TFitType fitType, TRootMNode* other);
  // Renames without the rename notification and without marking.
  static void SetNameQuietly(TMNode* node, const std::string& name);

  int32_t FileVersion = 0;
  std::atomic<bool> CachedInformationPresent{false};
};

// A bra/ket pair that needs the root services of the model.
class TRootedMNodePair : public TMNodePair {
  ORV_CLASS(TRootedMNodePair, TMNodePair)
public:
  using TMNodePair::TMNodePair;
  void SetCachedInformationPresent();
  int32_t ReadVersion() const { return Mixture::ReadVersion(this); }
};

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

  static std::string LastTemperatureAnswer; // "100" until the user answers

private:
  std::vector<uint8_t> m_overrideSettings;
  std::vector<uint8_t> m_overrideParameters;
  TSimulation* m_baseNode = nullptr;
  bool m_constructed = false;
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
  bool AddToSpectrum(TSpectrum* spectrum, std::unique_ptr<Exception>& e, TSimulation* sim);
  void ConvertToPerturbations();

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
