// The simulation model's root and the node bases under it: the chain from
// nodes with symbolic parameter variables through quantum-number services,
// project-wide values read from the root, file loading and saving and unit
// settings to the root node; the project root TMixture with its species,
// simulation conditions, fit history and correlation matrix.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/DRintensity.h"
#include "orvante/engine/Interlock.h"
#include "orvante/node/MNode.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/node/MNodePair.h"
#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/StaticField.h"
#include "utils/BigSet.h"
#include "utils/QuantumNumber.h"
#include "utils/ShellSort.h"

class TDOMDocument;
class TXMLDocument;
class TTransitionMoments;
class TMixture;
class TSpecies;
class TMolecule;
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
// The transition-moment rows of the registration: the groups and operator
// kinds, and the axis switch under the kinds that take one.
void RegisterTransitionMomentClasses();
void RegisterAxisSwitch();
// The letter of a molecule-fixed axis (0 a, 1 b, 2 c); "" for no axis.
std::string AxisName(int32_t Axis);

// The remembered answers of the node commands.
extern std::string EMaxShow; // highest energy to list, initially "0"
extern std::string TStep;    // temperature step of the partition-function table, "100"

} // namespace Mixture

// ---------------------------------------------------------------------------
// Calculated lines and the receivers of lines.

class TEigenvalues; // an eigenvalue block of one set of good quantum numbers
class TShower;
class TextChannel;

enum class TIntensityType : uint8_t { itI, itS, itA };
enum class TLineListSortOrder : uint8_t { lsoNone, lsoPosition };

namespace Mixture {
// Colour words of lines: the default colour, "none" (a spectrum's own at
// creation) and the marker that filters take as any colour.
inline constexpr int32_t LineDefaultColour = 0x20000000;
inline constexpr int32_t ColourNone = 0x1FFFFFFF;
inline constexpr int32_t AnyColourMarker = 0x1FFFFFFE;
} // namespace Mixture

// One calculated line. Lines are values in one array; the name stays empty
// (no allocation) until a listing asks for it.
struct TLine {
  static constexpr int32_t TransitionTypeMask = 0x40000000;

  double Position = 0;
  double Strength = 0;
  TEigenvalues* Upper = nullptr;
  TEigenvalues* Lower = nullptr;
  std::string Name;
  float Width = 0;
  int32_t ColourAndType = Mixture::LineDefaultColour;
  int16_t UpperIndex = 0;
  int16_t LowerIndex = 0;

  void Clear();
  TTransitionType TransitionType() const {
    return (ColourAndType & TransitionTypeMask) ? TTransitionType::ttQuadrupole
                                                : TTransitionType::ttDipole;
  }
  int32_t Colour() const { return ColourAndType & ~TransitionTypeMask; }
  void SetColourAndType(int32_t colour, TTransitionType type);
  // Level indexes are stored in 16 bits: a value outside them is a range error.
  void SetUpperIndex(int32_t i);
  void SetLowerIndex(int32_t i);
  // The branch part of the cached name (before its first ":"), trimmed.
  std::string Branch() const;
};

// A picked peak, handed to the peak display.
struct TFoundPeak {
  double Position = 0;
  double Second = 0; // left 0 by the calculated-line peak finder
  double Width = 0;
  double Intensity = 0;
  double Fifth = 0;
  int32_t FirstLine = -1;
  int32_t LastLine = -1;
  int32_t Count = 0;
  TResonanceUnits Units = TResonanceUnits::cm1;
  TMNode* Node = nullptr;
  std::string Source;

  void Clear();
  void ConvertUnits(TResonanceUnits newUnits);
};

// The receiver of calculated lines: plots convolve them at once, the line
// list stores them.
class TSpectrum {
public:
  TSpectrum(TResonanceUnits units, bool popDist);
  virtual ~TSpectrum();
  TSpectrum(const TSpectrum&) = delete;
  TSpectrum& operator=(const TSpectrum&) = delete;

  virtual void Clear();
  // A line without levels; a non-null `extra` is not supported.
  virtual void AddLine(int32_t colour, TTransitionType type, double position, double strength,
                       double width, TResonanceUnits units, const void* extra);
  // One line given in `units`; `index` is its index in a source list or -1.
  virtual void AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
                       std::unique_ptr<Exception>& e, bool hasLineshape, int32_t index) = 0;
  // Lines first, first + step, ... of the list, weighted by the simulation:
  // one thread takes (0, 1), worker k of n takes (k, n).
  virtual void AddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e,
                     int32_t first, int32_t step);
  // Every line of the list through the simple AddLine.
  void AddIn(TLineList* list);
  // Null `t`: the calling thread's log at `level`.
  void SetShower(TextChannel* t, TPrintLevel level);
  // Prints one line through the printer (header first after each binding);
  // a line below the threshold is not printed but its intensity still
  // counts in TotalIntensity. An intensity failure comes back in `e`.
  void ShowLine(const TLine& line, TResonanceUnits lineUnits, double threshold,
                TResonanceUnits showUnits, bool weightColumn, std::unique_ptr<Exception>& e,
                TIntensityType kind);
  // The count of printed lines and their total intensity; unbinds the printer.
  void ShowFooter();

  int32_t Colour = Mixture::ColourNone;
  TResonanceUnits Units;
  double TotalIntensity = 0;
  std::unique_ptr<TShower> Shower;
  int32_t NLines = 0;
  double MinPosition = 1e99;
  double MaxPosition = -1e99;
  double Temperature = 0;
  int32_t LinesPrinted = 0;
  bool HeaderPrinted = false;
  bool PopDist;
  bool HasWidths = false;
  bool HasZeroWidths = false;
  bool HasLineshapeFunctions = false;
};

// The stored line list of a simulation. The array keeps its own length (the
// growth steps of AddLine), of which the first NLines entries are lines.
class TLineList : public TSpectrum {
public:
  TLineList(TResonanceUnits units, bool popDist);
  void Clear() override;
  using TSpectrum::AddLine;
  void AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
               std::unique_ptr<Exception>& e, bool hasLineshape, int32_t index) override;
  TLine GetLine(int32_t i) const;
  TLine* GetPLine(int32_t i);
  const TLine* GetPLine(int32_t i) const;
  void Swap(int32_t i, int32_t j);
  void SetNLines(int32_t n);
  void SetSortOrder(TLineListSortOrder order);
  TLineListSortOrder SortOrder() const { return m_sortOrder; }
  void Delete(int32_t i);
  // Ascending position, in place; NaN positions sort last.
  void QuickSort(int32_t l, int32_t r);
  // Every line of matching colour within the window (given in `units`)
  // that `onCheckLine` (when set) accepts goes to the line window.
  void FindLines(double centre, double halfWidth, TResonanceUnits units, int32_t colour,
                 const std::function<bool(const TLine& line, int32_t index)>& onCheckLine);
  using TSpectrum::ShowLine;
  void ShowLine(int32_t i, TResonanceUnits lineUnits, double threshold, TResonanceUnits showUnits,
                bool weightColumn, std::unique_ptr<Exception>& e, TIntensityType kind);
  // The intensity-weighted centroid of the lines of matching colour between
  // f1 and f2 (given in `units`), published as the measured peak; false
  // (nothing published) when they carry no intensity.
  bool FindPeak(TFoundPeak& peak, TResonanceUnits units, int32_t colour, double f1, double f2);
  // The largest intensity, strength or Einstein A of the lines; 0 when empty.
  double LargestIntensity(TIntensityType kind);
  // The array's length: its highest index is Capacity() - 1.
  int32_t Capacity() const { return m_capacity; }
  // Sets the array's length (not below NLines).
  void SetCapacity(int32_t n);
  // Lines held in the array, NLines and any beyond it that SetNLines hid.
  int32_t StoredLines() const { return int32_t(m_lines.size()); }

private:
  void Grow();
  std::vector<TLine> m_lines; // reserved to m_capacity entries
  int32_t m_capacity = 0;
  TLineListSortOrder m_sortOrder = TLineListSortOrder::lsoNone;
};

// Orders lines by upper level (manifold name, J, symmetry, index) and, for
// the state-to-state rates, by the state of the lower level.
class TLifetimteLineListSorter : public TShellSorter {
public:
  TLifetimteLineListSorter(TLineList* lines, bool rates) : Lines(lines), Rates(rates) {}
  bool InOrder(int32_t i, int32_t j) override;
  TLineList* Lines;
  bool Rates;
};

// Shell-sort view of a line list: out-of-order pairs are swapped.
class TLineListSorter : public TShellSorter {
public:
  explicit TLineListSorter(TLineList* list) : List(list) {}
  bool InOrder(int32_t i, int32_t j) override;
  TLineList* List;
};

namespace Mixture {
// Width first, at the old position, then the position.
void ConvertLine(TLine& line, TResonanceUnits from, TResonanceUnits to);
// The print levels at which lines are listed as they are calculated.
bool LineListWanted(TPrintLevel level);
} // namespace Mixture

// The line window's receiver of found lines; the window subsystem installs it.
namespace LineForm {
extern std::function<void(const TLine& line, TResonanceUnits units, int32_t index)> AddLineHook;
}

// ---------------------------------------------------------------------------
// The observation record, the reader interface and the module's start-up.

class TManifold;

enum class TObsType : uint8_t {
  obLine,
  obContour,
  obIntensity,
  obELower,
  obEUpper,
  obParameter,
  obExpression,
  obCDLower,
  obCDUpper
};
enum class TObsFlag : uint8_t {
  ofICalcSet,
  ofCalculatedSet,
  ofRegenerateLabel,
  ofCD,
  ofOMC,
  ofTrial,
  ofOffset,
  ofBlend
};
using TObsFlags = EnumSet<TObsFlag>;

// One observed line or value, as read and as a fit evaluates it.
struct TObservation {
  double Value = 0;
  double Weight = 1;
  double Calculated = 0;
  double Intensity = 0;
  double ICalc = 0;
  double IntensityWeight = 1;
  TStaticFields Fields;
  std::vector<double> Values;
  double BlendWeight = 0;
  TManifold* UpperManifold = nullptr;
  TManifold* LowerManifold = nullptr;
  TMNode* Target = nullptr;
  int32_t UpperJ = 0;
  int32_t LowerJ = 0;
  int8_t UpperSym = -1;
  int8_t LowerSym = -1;
  int16_t UpperNumber = 0;
  int16_t LowerNumber = 0;
  int16_t UpperIndex = 0;
  int16_t LowerIndex = 0;
  std::string Name;
  std::string Source;
  int32_t LineNumber = 0;
  int32_t Colour = Mixture::ColourNone;
  uint8_t OmitNuclei = 0;
  TObsType ObsType = TObsType::obLine;
  TObsFlags Flags;
  TQuantumNumberFormat QuantumNumberFormat = TQuantumNumberFormat::qftJ;
  TIntensityUnits IntensityUnits = TIntensityUnits::Arbitrary;
  int16_t Adjustment = -1;

  // Resets what the reader does not set for every observation; the value,
  // weights, quantum numbers, level indexes and source stay.
  void Clear();
};
using PObservation = TObservation*;
// Jobs on workers hold the array while they run.
using TObservationArray = std::shared_ptr<std::vector<TObservation>>;

// What the model's branch-label readers call back into.
class TObservationsReaderBase {
public:
  virtual ~TObservationsReaderBase() = default;
  // A doubled quantum number in the reader's format; true when the text is bad.
  virtual bool ReadQuantumNumber(int32_t& value, const std::string& text) = 0;
  virtual void ReportError(const std::string& msg) = 0;
  virtual std::string NextItem() = 0;

  int32_t BranchRank = 2;     // doubled rank of the transition the labels belong to
  int32_t RemoveSpins = 0;    // nuclear spins left out of the coupling
  int32_t DefaultSymmetry = -1;
};

namespace Mixture {

// The largest exponent a Boltzmann factor accepts: ln(1.7e308) - 2.
inline double BoltzMax = 707.7268368932282;
inline const std::string LineListFileName = "<Linelist>";
extern std::string EnergyOffset; // "1"
extern std::string JSelectShow;  // empty
// The "Rate List" question, then the molecule's lifetime listing.
void LifetimeListHelper(TMolecule* Molecule, bool Rates);

// Serialises the first compilation of a symbolic element's imaginary evaluator.
std::mutex& EvaluatorLock();
// The calling thread's scratch signature of symbolic elements.
TMatrixElement& PSignature();
// Empties the calling thread's signature record.
void CleanSig();
// The calling thread's list of symmetry names offered for selection.
std::vector<std::string>& SymSelNames();
// The group through which a population spectrum gives one entry per level
// (a TDistribution), made at start-up and freed at shut-down.
extern TTransitionMoments* PopulationConnection;
// Makes that group (the partition-function module supplies it).
TTransitionMoments* NewPopulationConnection();
// Start-up and shut-down of the module (main thread).
void InitModule();
void DoneModule();

// The timing-section texts of the module.
inline constexpr const char* IndividualSymbolicMatrixElementTime =
    "Work out individual symbolic matrix elements";
inline constexpr const char* SymbolicMatrixElementTime = "Work out overall symbolic matrix elements";
inline constexpr const char* AddMatrixToSpectrumTime = "AddMatrixToSpectrum";
inline constexpr const char* EigenvaluesTime = "Make and Diagonalize Hamiltonian";
inline constexpr const char* MakeHamiltonianTime = "Make Hamiltonian Matrix";
inline constexpr const char* PerturbationMatrixElementTime = "Perturbation Matrix Elements";
inline constexpr const char* CountBlocksTime = "Counting Blocks";
inline constexpr const char* BlockMatrixTime = "Blocking Matrix";
inline constexpr const char* BlockMoveTime = "Blocking Matrix - Values";
inline constexpr const char* EigenSearchTime = "Identifying eigenvalues";
inline constexpr const char* EigenvaluesSearchTime = "Eigenvalues Search";
inline constexpr const char* MakeLineListTime = "Make Line List";
inline constexpr const char* AddInLinesTime = "Add In Lines";
inline constexpr const char* TransitionMatrixTime = "Make and Transform Transition Matrix";
inline constexpr const char* MakeTransitionMatrixTime = "Make Transition Matrix";
inline constexpr const char* MatrixMultiplyTime = "Matrix Multiply";
inline constexpr const char* PostMultiplyTime = "Post Multiply";
inline constexpr const char* TxNameTime = "Transition Name";
inline constexpr const char* FixupPropertiesTime = "Fixup Properties";
inline constexpr const char* MakeBasisTime = "Make Basis";
inline constexpr const char* LineListSortTime = "Line List Sorting";
inline constexpr const char* EnergyDerivativesTime = "Derivatives of energies";
inline constexpr const char* ReadingMNodeTime = "Reading object from file";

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
  // Derives every non-zero parameter's elements (on the workers when the
  // pool has threads), merges each with its variable and compiles the sum
  // into Plain; for k <= 0 also the symmetrised set. Main thread only.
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

// ---------------------------------------------------------------------------
// Molecules, manifolds, states, nuclei and the basis functions of eigenvalue
// blocks. Molecule types plug in by deriving from TMolecule, TManifold,
// TState and TBasisState and registering their classes; the engine knows
// them only through the virtual operations below.

class TMolecule;
class TManifold;
class TState;
class TBasisState;
class TEigenvalues;
class TNucleus;
class TNucleusWithSpin;
class TPerturbation;
class TSpinSpin;
class TTransitionMoments;
class TTransitionMoment;
class TSphericalTransitionMoment;
class TForbiddenTransitionMoment;
class TTransitionFunction;
class TPartitionFunction;
class TPartitionTable;
class TPopulationFunction;
class TWidthFunction;
class TLineShapeFunction;
class TMRWLock;
class TColumnVector;
class TIntColumnVector;
class TComplexMatrix;

enum class TMatElemType : uint8_t {
  meHrot,
  meWidth,
  meFloatedDerivatives,
  meAllDerivatives,
  meNegativeWidths
};
using TMatElemTypes = EnumSet<TMatElemType>;
enum class TSymCheck : uint8_t { MustEqual, MayCancel, NoCheck, FullSum };
// The hyperfine steps of a basis function: per nucleus the doubled change of
// the intermediate angular momentum, or the pair spin of an equivalent pair.
using THyperfineBasis = std::vector<int32_t>;
// One group's step array, shared by every function the group adds, so that
// "the same steps" is a pointer comparison.
using THyperfineSteps = std::shared_ptr<const THyperfineBasis>;
// Bra, ket, component signs, operator node, flag: one matrix element.
using TMatrixElementFunction = Complex (TState::*)(TBasisState* A, TBasisState* B, int32_t SignA,
                                                   int32_t SignB, TMNode* MNode, int32_t Flag);

namespace Mixture {
// A population key ((L + 3)·J + sym)·32768 + level needs more than 32 bits
// at high J with many symmetries: keys are kept in 64 bits (never stored).
using TPopulationKey = int64_t;
// Writes the symbolic elements of parameters From..To of MNode; false when
// the node has none.
bool ShowMatrixElements(TextChannel& F, TMNode* MNode, TState* State, int32_t From, int32_t To,
                        bool Flag, const std::string& Prefix);
// Registers the classes of molecules, manifolds, states and nuclei.
void RegisterMoleculeClasses();
// The uncertainty of level i2 of E2 (less that of level i1 of E1 when E1 is
// given) from the derivatives of the blocks and the fit's correlations.
double EstErr(TEigenvalues* E1, TEigenvalues* E2, int32_t i1, int32_t i2);
// The choices of a symmetry setting: "all" (value -1, so Default := -1),
// then the names of the node's molecule; a per-thread list.
MNodeColour::TValueNameList SymSettingsNames(const TMNode* Node, int32_t& Default);
// The label of a calculated line: its stored name, or branch " : "
// [molecule " "] upper label " - " lower label.
std::string MakeTxName(const TLine& Line);
} // namespace Mixture

// ---- Expressions bound to the model, as far as the molecule needs them.
// The settings keep their numbers (Active 1, nDebug 2).
class TMoleculeFunction : public TMNodeExprVars {
  ORV_CLASS(TMoleculeFunction, TMNodeExprVars)
public:
  using TMNodeExprVars::TMNodeExprVars;
  TMolecule* Molecule() const;
  // An input for a quantum number beyond J, N, F and M, and what divides the
  // stored value (2 for values kept doubled).
  struct TQnoVariable {
    TVariable* Variable;
    int32_t Divisor;
  };
  using TQnoVariables = std::vector<TQnoVariable>;
  // Fits `Vars` to the molecule's names of A, B and the intermediate F's,
  // each followed by `Suffix`: renames, creates and removes inputs.
  void UpdateQnoVariables(const std::string& Suffix, TQnoVariables& Vars);
  // Sets the inputs from the basis function; NaN where its kind has no such
  // number (a formula reading it then shows it plainly).
  static void SetQnoVariables(const TQnoVariables& Vars, TBasisState* Function);
};

// An expression evaluated per energy level; its inputs describe the level.
class TStateFunction : public TMoleculeFunction {
  ORV_CLASS(TStateFunction, TMoleculeFunction)
public:
  using TMoleculeFunction::TMoleculeFunction;
  void SetupVariables() override;
  // The calling thread's inputs for level `Index` (from 1) of the block;
  // Value is the number the function replaces.
  void SetVariables(double Value, TEigenvalues* Block, int32_t Index);
  void UpdateVariables() override;
  TQnoVariables QnoVariables;
  TVariable *VResult = nullptr, *VE = nullptr, *VkB = nullptr, *VJ = nullptr,
            *VSymmetry = nullptr, *VIndex = nullptr, *VMJ = nullptr, *VEB = nullptr,
            *VOrigin = nullptr, *VWidth = nullptr;
  std::vector<TVariable*> MoleculeVariables;
};

class TPopulationFunction : public TStateFunction {
  ORV_CLASS(TPopulationFunction, TStateFunction)
public:
  using TStateFunction::TStateFunction;
  // F holds the population factor computed so far; the function may change it.
  virtual void Population(double& F, TEigenvalues* Block, int32_t Level, TSimulation* Simulation,
                          std::unique_ptr<Exception>& Problem, int32_t SpinMode) = 0;
};

class TWidthFunction : public TStateFunction {
  ORV_CLASS(TWidthFunction, TStateFunction)
public:
  using TStateFunction::TStateFunction;
  virtual void Width(double& W, TEigenvalues* Block, int32_t Level) = 0;
};

class TLineShapeFunction : public TStateFunction {
  ORV_CLASS(TLineShapeFunction, TStateFunction)
public:
  using TStateFunction::TStateFunction;
  virtual void PrepareLineshape(TEigenvalues* Block, int32_t Level) = 0;
  virtual double LineshapeValue(double X) = 0;
};

// ---- Partition functions.
class TPartitionFunction : public TMNode {
  ORV_CLASS(TPartitionFunction, TMNode)
public:
  enum TIndex : int32_t { sActive = 1 };
  explicit TPartitionFunction(TMNode* owner);

protected:
  void Constructed() override;

public:
  bool Active() const { return GetFlag(sActive); }
  // Setting it deactivates every other partition function of the molecule.
  void SetActive(int32_t Index, bool Value);
  void SetSetting(int32_t i, int32_t value) override;
  virtual double CalculatePartitionFunction(TMolecule* Molecule, TSimulation* Simulation,
                                            std::unique_ptr<Exception>& Error, double& Emin,
                                            std::vector<double>& SpinWeights, double Emax,
                                            bool Show, bool MoleculeColumn, bool Header,
                                            uint8_t SpinIndex) = 0;
  virtual double EnergyZero(double E) { return E; }
  std::string HelpOnSetting(int32_t i) const override;
};

// The built-in summing kind; its sum comes with the spectra of molecules.
class TDefaultPartitionFunction : public TPartitionFunction {
  ORV_CLASS(TDefaultPartitionFunction, TPartitionFunction)
public:
  using TPartitionFunction::TPartitionFunction;
  double CalculatePartitionFunction(TMolecule* Molecule, TSimulation* Simulation,
                                    std::unique_ptr<Exception>& Error, double& Emin,
                                    std::vector<double>& SpinWeights, double Emax, bool Show,
                                    bool MoleculeColumn, bool Header, uint8_t SpinIndex) override;
};

// ---- Nuclei of a state: one child per nucleus of the molecule.
class TNucleus : public TMNodeWithVariables {
  ORV_CLASS(TNucleus, TMNodeWithVariables)
public:
  using TMNodeWithVariables::TMNodeWithVariables;

protected:
  void Constructed() override;

public:
  ~TNucleus() override;
  TMolecule* Molecule() const;
  TState* State() const;
  virtual void ConvertToPerturbations();
  virtual TPerturbation* ConvertParameter(int32_t Index, bool Flag);
  virtual void GlobalShift(int32_t Delta);
  void AddHandlers() override;
  void SetComponentIndex(int32_t i) override;
  // Takes the name of table record i, or "Nucleus<i+1>" when it has none.
  void SetNodeIndex(int32_t i) override;
  // Also names the table record of the node's position.
  void SetName(const std::string& s) override;
  void ClearCache(bool recursive) override;
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
  void CheckMatrixElementsAvailable();
  TMatrixElements MainElements, WorkElements, Elements1, Elements2;
  bool ElementsAbsent = false;
};

class TNucleusWithSpin : public TNucleus {
  ORV_CLASS(TNucleusWithSpin, TNucleus)
public:
  enum TIndex : int32_t { sSpin = 1, sAsNext, sMaxDJ };
  using TNucleus::TNucleus;
  int32_t Spin() const { return GetSetting(sSpin); }
  bool AsNext() const { return GetFlag(sAsNext); }
  int32_t MaxDJ() const { return GetSetting(sMaxDJ); }
  virtual bool HasIdentical() { return false; }
  // The nucleus whose parameters this one shares: the next of a run of
  // equivalent nuclei, the last one the first.
  TNucleusWithSpin* MatchingNucleus();
  void SetSetting(int32_t i, int32_t value) override;
  void SetParameter(int32_t i, double value) override;
  void SetFloating(int32_t i, bool flag) override;
  void SetIncrement(int32_t i, double value) override;
  void AddNodeParameters(TParameters& list) override;
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  void GlobalShift(int32_t Delta) override;
  bool IsSettingQuantum(int32_t i) const override { return i == sSpin || i == sMaxDJ; }
  std::string HelpOnSetting(int32_t i) const override;
  // The term with this nucleus as bra and Other as ket, else the one the
  // other way round, else nil (through the chains the state's fixup made).
  TSpinSpin* FindSpinSpin(const TNucleusWithSpin* Other) const;
  TSpinSpin* BraSpinSpin = nullptr; // chains of the spin-spin terms
  TSpinSpin* KetSpinSpin = nullptr;
};

// ---- Perturbations between states (the element code comes later).
class TPerturbation : public TRootedMNodePair {
  ORV_CLASS(TPerturbation, TRootedMNodePair)
public:
  enum TIndex : int32_t { pValue = 1, sNucleus = 1, sSymSelect, sScalePrev };
  using TRootedMNodePair::TRootedMNodePair;
  bool Connects(const TState* A, const TState* B) const {
    return (BraState == A && KetState == B) || (BraState == B && KetState == A);
  }
  Complex MatrixElement(TBasisState* A, TBasisState* B, TMatElemType Kind);
  int32_t SymSelect() const { return GetSetting(sSymSelect); }
  int32_t NucleusSetting() const { return GetSetting(sNucleus); }
  int32_t ScalePrev() const { return GetSetting(sScalePrev); }
  // Whether the operator changes sign when bra and ket are exchanged (as an
  // intensity perturbation); answered by the kinds.
  virtual bool IsAntiSym() { throw Mixture::NotYet(); }
  TMNodeClass BraKetClass() const override;
  std::string PairName() const override { return "H"; }
  std::unique_ptr<Exception> FixupProperties() override;
  // A change of Value runs down the chain of following perturbations
  // that scale from their predecessor.
  void SetParameter(int32_t i, double value) override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  // The doubled rank of the nuclear operator; set by the kinds whose
  // operator acts on a nuclear spin.
  int32_t NuclearRank = 0;
  TState* BraState = nullptr;
  TState* KetState = nullptr;
  TPerturbation* NextBra = nullptr; // the per-state lists of the manifold
  TPerturbation* NextKet = nullptr;

  // Symbolic sets for the numeric-against-symbolic check, derived on first
  // need (main thread) and dropped at each fixup. The kinds build the
  // elements in the quantum-number variables and ValueVariable(); the base
  // raises "Not Yet Implemented". Flag: true for the primary set, false for
  // the one used with nuclei.
  virtual TMatrixElements SymbolicMatrixElements(bool Flag);
  // Always true; ElementsAbsent then tells whether symbolic elements exist.
  virtual bool CheckMatrixElementsAvailable();
  // The set the rotational perturbation elements are checked against.
  TMatrixElements& SecondaryElements() {
    return SecondaryShared ? PrimaryElements : SecondaryOwn;
  }
  TSortedVariableNode* ValueVariable();
  // Lists a freshly built primary set and its symmetrised form; when they
  // cannot be built, says so in one line.
  void ShowSymbolicMatrixElements(TextChannel& T, const std::string& Indent);
  void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const override;
  bool ElementsAbsent = false;

private:
  void DiscardSymbolicSets();
  // Declared before the sets: their trees refer to its node.
  std::unique_ptr<TSortedVariable> m_valueVariable;

public:
  TMatrixElements PrimaryElements, SymmetrizedPertElements;

private:
  TMatrixElements SecondaryOwn;
  bool SecondaryShared = true;
};

// ---- Declared for the Hamiltonian and transition-moment code that fills them.

// A nuclear spin-spin term between two nuclei of a state: a scalar part
// I1.I2 and the rank-2 tensor [I1 x I2]^2 coupled to the rotation. The
// kinds derive from it with their constants; the node keeps the nuclear
// reduced elements of the tensor between the pair's coupled spins.
class TSpinSpin : public TRootedMNodePair {
  ORV_CLASS(TSpinSpin, TRootedMNodePair)
public:
  using TRootedMNodePair::TRootedMNodePair;
  TMNodeClass BraKetClass() const override;
  std::string PairName() const override { return "II"; }
  // The pair fixup, then the table from the spins of the two nuclei.
  std::unique_ptr<Exception> FixupProperties() override;
  // <(I1 I2) I || [I1 x I2]^2 || (I1 I2) I'> for doubled pair spins from
  // MinPairSpin to I1 + I2, whichever of the two nuclei is the bra; 0
  // outside the table.
  double PairElement(int32_t I, int32_t IPrime) const;
  int32_t MinPairSpin = 0; // |I1 - I2|, doubled
  // Indexed by (I - MinPairSpin, I' - MinPairSpin); odd offsets are unused.
  std::vector<std::vector<double>> PairTable;
  TSpinSpin* NextBra = nullptr; // the chains of the two nuclei
  TSpinSpin* NextKet = nullptr;
};

// The squared transition matrices of one pair of blocks: slot 0 every
// operator that is not a quadrupole moment (all ranks added), slot 1 the
// quadrupole moments. Rows are levels of the initial block, columns levels of
// the final block. Shared: a cached entry and its readers hold the same
// matrices.
struct TTransitionMatrices {
  std::shared_ptr<TComplexMatrix> Matrices[2];
  int32_t Count = 0;
  void Clear(bool FreeThem);
};

// A per-line veto of line generation: (candidate line, levels swapped).
using TOnAddLine = std::function<bool(TLine& Line, bool Swapped)>;

// A group of transition-moment operators between two manifolds.
class TTransitionMoments : public TRootedMNodePair {
  ORV_CLASS(TTransitionMoments, TRootedMNodePair)
public:
  enum TIndex : int32_t { sColour = 1 };
  using TRootedMNodePair::TRootedMNodePair;

  TMNodeClass BraKetClass() const override;
  // "mu", numbered from 1 when the group is one of a chain.
  std::string PairName() const override;
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsSettingColour(int32_t i) const override { return i == sColour; }

  // Slots, in order.
  // Makes (and, with AddLines, emits) the lines of one pair of blocks; Ei is
  // the initial block. Problem is handed unchanged to the spectrum.
  virtual void AddToSpectrum(TSpectrum* Spectrum, TEigenvalues* Ei, TEigenvalues* Ef,
                             TTransitionMoment* TransitionMoment, TSimulation* Simulation,
                             bool AddLines, TPrintLevel PrintLevel,
                             const TExcitation& Excitation,
                             std::unique_ptr<Exception>& Problem, bool KeepZeroLines,
                             const TOnAddLine* OnAddLine);
  // Fills Line for level i of Ei and level j of Ef; true when the levels
  // were swapped (the final level lies below the initial one).
  virtual bool MakeLine(TLine& Line, const TTransitionMatrices& Matrices, TEigenvalues* Ei,
                        TEigenvalues* Ef, int32_t i, int32_t j,
                        const TExcitation& Excitation, bool KeepZeroLines);
  virtual bool Allowed(int32_t J1, int32_t Sym1, int32_t J2, int32_t Sym2);

  // The cached or uncached squared matrices of a pair of blocks.
  TTransitionMatrices TransitionMatrix(TEigenvalues* Ei, TEigenvalues* Ef, bool WantResult,
                                       bool UseCache, TTransitionMoment* TransitionMoment,
                                       TSimulation* Simulation, TPrintLevel PrintLevel);
  // The basis-representation matrix of one doubled rank (null when NilIfZero
  // and nothing joins the two blocks).
  std::unique_ptr<TComplexMatrix> OriginalTransitionMatrix(
      TEigenvalues* Ei, TEigenvalues* Ef, int32_t Rank, TTransitionMoment* TransitionMoment,
      bool ScaleMagnetic, bool Electric, bool Magnetic, TSimulation* Simulation, bool NilIfZero);
  // Uses the cached matrices of the pair and the default excitation.
  bool MakeLine(TLine& Line, TEigenvalues* Ei, TEigenvalues* Ef, int32_t i, int32_t j,
                TSimulation* Simulation, bool KeepZeroLines);
  // Every level pair of the two blocks that the rules keep goes to the
  // spectrum, in row-major order of (initial level, final level).
  void AddMatrixToSpectrum(const TTransitionMatrices& Matrices, TSpectrum* Spectrum,
                           TEigenvalues* Ei, TEigenvalues* Ef, TPrintLevel PrintLevel,
                           const TExcitation& Excitation, std::unique_ptr<Exception>& Problem,
                           bool KeepZeroLines, const TOnAddLine* OnAddLine);
  // For importers: a spherical moment of a registered class, and a
  // spin-forbidden one.
  TSphericalTransitionMoment* AddTM(const std::string& ClassName, const std::string& BraName,
                                    const std::string& KetName, int32_t Component);
  TForbiddenTransitionMoment* AddForbidden(const std::string& BraName, const std::string& KetName,
                                           int32_t Component, bool Magnetic);

  TTransitionMoment* GetTransitionMoment(int32_t i) const;
  TMolecule* Molecule() const;
  TMixture* Mixture() const;

  int32_t NRanks = 0;
  int32_t NQuadrupole = 0;
  TTransitionMoments* NextGroup = nullptr; // the molecule's chain of this pair of manifolds
  int32_t GroupIndex = 0;
  int32_t MaxRank = -2; // doubled; -2 without operators
  // Per side (0 bra manifold, 1 ket manifold) and state index within the
  // manifold: the head of the list of children that involve that state.
  std::array<std::vector<TTransitionMoment*>, 2> FirstMoment;
  bool NoTriangleTest = false;

private:
  // The owners found at the last fix-up, so that the line loop does not
  // search for them per line; used while the owner is still the one seen.
  void CacheOwners();
  TMNode* m_ownerSeen = nullptr;
  TMolecule* m_molecule = nullptr;
  TSpecies* m_species = nullptr;
  TMixture* m_mixture = nullptr;

public:
  TSpecies* Species() const;
};

// The squared matrices of one (final block, group, simulation), kept in the
// initial block's list and computed once while other threads wait. The list
// and its entries are guarded by the molecule's transition-matrix lock.
class TCachedTransitionMatrix : public TInterlockedComponent {
public:
  TCachedTransitionMatrix() = default;
  ~TCachedTransitionMatrix() override;

  TEigenvalues* Initial = nullptr; // rows; the owner of the list
  TEigenvalues* Final = nullptr;   // columns
  TTransitionMatrices Matrices;
  TPrintLevel PrintLevel = TPrintLevel::plDefault;
  TTransitionMoments* TransitionMoments = nullptr;
  TSimulation* Simulation = nullptr;
  bool Empty = false; // the computation gave no matrix
  // Bytes of the matrices, as counted in the cache's byte count.
  int64_t MemoryUsed() const;

protected:
  void DoMake(uintptr_t attributes) override;
  bool HasCorrectAttributes(uintptr_t attributes) override;

private:
  int64_t m_accounted = 0;
};

// One transition-moment operator of a group. Bra and ket are states of the
// group's bra and ket manifolds.
class TTransitionMoment : public TRootedMNodePair {
  ORV_CLASS(TTransitionMoment, TRootedMNodePair)
public:
  using TRootedMNodePair::TRootedMNodePair;
  // The symbolic lists go first: their trees refer to the strength variable.
  ~TTransitionMoment() override;

  // Slots, in order.
  // True when some component of the operator can join the doubled
  // projections P1 and P2.
  virtual bool CheckProjections(int32_t P1, int32_t P2);
  virtual bool CheckMatrixElementsAvailable();

  // The element between two basis functions (bra state's molecule type),
  // with the unit factors of the kind.
  Complex MatrixElement(TBasisState* Bra, TBasisState* Ket, bool ScaleMagnetic);
  // The molecule's symmetry selection rule for this operator.
  bool Allowed(int32_t Sym1, int32_t Sym2);
  TState* BraState() const;
  TState* KetState() const;
  TTransitionMoments* Group() const;
  TMolecule* Molecule() const;
  TMixture* Mixture() const;

  // A moment of class Cls made as importers do: the node, then the names of
  // its bra and ket states.
  static TTransitionMoment* Create(TMNodeClass Cls, TMNode* Owner, const std::string& BraName,
                                   const std::string& KetName);
  // Forwards to the bra state (its meaning of MainList and Listing).
  TMatrixElements SymbolicMatrixElements(bool A, bool MainList, bool Listing);
  // The reduced elements and line strengths; true when something was shown.
  bool ShowSymbolicMatrixElements(TextChannel& Text, const std::string& Prefix);
  // The list the rotational factor is checked against: Elements itself
  // when the molecule has no nuclei.
  TMatrixElements& RotationalList() {
    return RotationalShared ? Elements : RotationalElements;
  }
  TSortedVariableNode* StrengthNode();

  TMNodeClass BraKetClass() const override;
  TMNode* BraOwner() const override;
  TMNode* KetOwner() const override;
  std::unique_ptr<Exception> FixupProperties() override;
  void SetParameter(int32_t i, double value) override;
  void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const override;
  void AddHandlers() override;
  bool IsValidChildClass(TMNodeClass cls) const override;

  TMatrixElements Elements;
  TMatrixElements RotationalElements;
  TMatrixElements SymmetrizedElements;
  TMNode* AxisSwitch = nullptr; // a TAxisSwitch child
  int32_t NPerturbations = 0;
  TTransitionFunction* TransitionFunction = nullptr;
  int32_t Rank = 2; // doubled
  int32_t ConjugationSign = 1;
  std::array<TTransitionMoment*, 2> Next{nullptr, nullptr}; // the group's per-state lists
  bool NoSymbolicElements = false;
  bool SymbolicAvailable = false;
  bool Magnetic = false;
  bool NuclearMagnetons = false;
  int32_t Component = 0; // doubled; spherical kinds resolve "auto" into it
  // The molecule's cached symmetry verdict: 0 not decided, 1 possible,
  // 2 forbidden. Threads that decide at once write the same value.
  std::atomic<uint8_t> AllowedVerdict{0};
  bool RotationalShared = true;
  std::unique_ptr<TSortedVariable> StrengthVariable;
  // The perturbation children, in child order (made by the fix-up).
  std::vector<TPerturbation*> IntensityPerturbations;
  // The 0-based nucleus a nuclear magnetic moment acts on; -1 for the
  // other kinds (read in element assembly in place of a class test).
  int32_t MagneticNucleus = -1;

private:
  void DiscardSymbolicLists();
};

// The kinds of operator. Their constructors set the kind flags; their
// bodies live with the operators.
class TSingleTransitionMoment : public TTransitionMoment {
  ORV_CLASS(TSingleTransitionMoment, TTransitionMoment)
public:
  enum TIndex : int32_t { pStrength = 1 };
  using TTransitionMoment::TTransitionMoment;
  std::string HelpOnParameter(int32_t i) const override;

protected:
  void Constructed() override;
};

class TNuclearMagneticMoment : public TTransitionMoment {
  ORV_CLASS(TNuclearMagneticMoment, TTransitionMoment)
public:
  enum TIndex : int32_t { pgN = 1, sNucleus = 1 };
  using TTransitionMoment::TTransitionMoment;
  std::string PairName() const override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  std::unique_ptr<Exception> FixupProperties() override;

protected:
  void Constructed() override;
};

class TBaseRotationalTransitionMoment : public TSingleTransitionMoment {
  ORV_CLASS(TBaseRotationalTransitionMoment, TSingleTransitionMoment)
public:
  using TSingleTransitionMoment::TSingleTransitionMoment;
  // Obsolete "C" and "D" values become a custom transition function.
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
};

class TRotationalTransitionMoment : public TSingleTransitionMoment {
  ORV_CLASS(TRotationalTransitionMoment, TSingleTransitionMoment)
public:
  using TSingleTransitionMoment::TSingleTransitionMoment;
  std::string PairName() const override { return "gr"; }
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;

protected:
  void Constructed() override;
};

enum class TabcAxis : uint8_t { a, b, c };

class TCartesianTransitionMoment : public TBaseRotationalTransitionMoment {
  ORV_CLASS(TCartesianTransitionMoment, TBaseRotationalTransitionMoment)
public:
  enum TIndex : int32_t { sAxis = 1 };
  using TBaseRotationalTransitionMoment::TBaseRotationalTransitionMoment;
  TabcAxis GetAxis() const { return TabcAxis(GetSetting(sAxis)); }
  void SetAxis(TabcAxis a) { SetSetting(sAxis, int32_t(a)); }
  std::string PairName() const override;
  std::string HelpOnSetting(int32_t i) const override;
  std::unique_ptr<Exception> FixupProperties() override;
};

class TSphericalTransitionMoment : public TBaseRotationalTransitionMoment {
  ORV_CLASS(TSphericalTransitionMoment, TBaseRotationalTransitionMoment)
public:
  enum TIndex : int32_t { sRank = 1, sComponent };
  static constexpr int32_t AutoComponent = -9999; // any value <= it means auto
  using TBaseRotationalTransitionMoment::TBaseRotationalTransitionMoment;
  bool AutoSet() const { return GetSetting(sComponent) <= AutoComponent; }
  // "T(rank)" or "T(rank,component)".
  std::string SphericalName() const;
  // "", "(component)" or "(rank,component)" for a rank-1 operator of rank
  // OneRank (doubled).
  std::string MagneticName(int32_t OneRank) const;
  std::string PairName() const override { return SphericalName(); }
  std::string HelpOnSetting(int32_t i) const override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void SetSetting(int32_t i, int32_t value) override;
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  std::string SettingToPrettyStr(int32_t i) const override;
  bool IsSettingQuantum(int32_t i) const override { return i == sRank || i == sComponent; }
  std::unique_ptr<Exception> FixupProperties() override;

protected:
  // The help on the rank setting: what a rank-1 operator of this kind is.
  virtual std::string RankHelp() const;
};

class TMagneticTransitionMoment : public TSphericalTransitionMoment {
  ORV_CLASS(TMagneticTransitionMoment, TSphericalTransitionMoment)
public:
  using TSphericalTransitionMoment::TSphericalTransitionMoment;
  std::string PairName() const override { return MagneticName(2); }

protected:
  void Constructed() override;
  std::string RankHelp() const override;
};

class TSpinTransitionMoment : public TMagneticTransitionMoment {
  ORV_CLASS(TSpinTransitionMoment, TMagneticTransitionMoment)
public:
  using TMagneticTransitionMoment::TMagneticTransitionMoment;
  std::string PairName() const override { return "gS" + MagneticName(2); }
};

class TOrbitalTransitionMoment : public TMagneticTransitionMoment {
  ORV_CLASS(TOrbitalTransitionMoment, TMagneticTransitionMoment)
public:
  using TMagneticTransitionMoment::TMagneticTransitionMoment;
  std::string PairName() const override { return "gL" + MagneticName(2); }
};

class TQuadrupoleTransitionMoment : public TSphericalTransitionMoment {
  ORV_CLASS(TQuadrupoleTransitionMoment, TSphericalTransitionMoment)
public:
  using TSphericalTransitionMoment::TSphericalTransitionMoment;
  std::string PairName() const override { return "Q" + MagneticName(4); }

protected:
  std::string RankHelp() const override;
};

class TForbiddenTransitionMoment : public TSphericalTransitionMoment {
  ORV_CLASS(TForbiddenTransitionMoment, TSphericalTransitionMoment)
public:
  enum TIndex : int32_t { sMagnetic = 3 };
  using TSphericalTransitionMoment::TSphericalTransitionMoment;
  std::string PairName() const override { return "f" + SphericalName(); }
  std::string HelpOnSetting(int32_t i) const override;
  std::unique_ptr<Exception> FixupProperties() override;
};

// Axis-switching angles of a moment of an asymmetric-top molecule.
class TAxisSwitch : public TMNode {
  ORV_CLASS(TAxisSwitch, TMNode)
public:
  enum TIndex : int32_t { pChi = 1, pTheta, pPhi };
  using TMNode::TMNode;
  std::string HelpOnParameter(int32_t i) const override;
  // Under a spherical or Cartesian moment of an asymmetric-top molecule that
  // has no axis switch yet.
  static bool ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* parent);
};

// A user function replacing the rotational factor of a transition element.
class TTransitionFunction : public TMoleculeFunction {
  ORV_CLASS(TTransitionFunction, TMoleculeFunction)
public:
  enum TIndex : int32_t { sSigned = snDebug + 1 };
  using TMoleculeFunction::TMoleculeFunction;
  virtual void MatrixElement(Complex& Value, TBasisState* A, TBasisState* B, int32_t SignA,
                             int32_t SignB, bool Flag) = 0;
};

// A table of Q against temperature, optionally times the summed value.
class TInterpolatedPartitionFunction : public TDefaultPartitionFunction {
  ORV_CLASS(TInterpolatedPartitionFunction, TDefaultPartitionFunction)
public:
  enum TIndex : int32_t { pZero = 1, pScale, sOrder = sActive + 1, sAutoZero, sMultiply };
  explicit TInterpolatedPartitionFunction(TMNode* owner);
  ~TInterpolatedPartitionFunction() override;
  double EnergyZero(double) override { return GetParameter(pZero); }
  // The body and the table live in PartFunc.
  double CalculatePartitionFunction(TMolecule* Molecule, TSimulation* Simulation,
                                    std::unique_ptr<Exception>& Error, double& Emin,
                                    std::vector<double>& SpinWeights, double Emax, bool Show,
                                    bool MoleculeColumn, bool Header, uint8_t SpinIndex) override;
  TPartitionTable* Plot(); // made on first use
  void LoadFromFileClick();
  void AddHandlers() override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;

private:
  std::unique_ptr<TPartitionTable> m_plot;
};

// ---- Basis functions: light objects owned by their block.
class TBasisState {
public:
  // Appends the function to the block's basis (owner may be null).
  TBasisState(TEigenvalues* Owner, int32_t F, int32_t M, int32_t SymmetryNumber);
  virtual ~TBasisState() = default;
  TBasisState(const TBasisState&) = delete;
  TBasisState& operator=(const TBasisState&) = delete;

  virtual void CopyFrom(const TBasisState* Source, int32_t Index);
  // Enumerates the functions an intensity perturbation of Moment joins with
  // this one. The caller starts with Other null: the first call points it
  // at the calling thread's scratch function of the kind (a copy of this
  // one, set to the first candidate); later calls step that function on.
  // False when there is none left. Kinds without intensity perturbations
  // raise "Not Yet Implemented".
  virtual bool NextBasis(TBasisState*& Other, TTransitionMoment* Moment, int32_t k);
  virtual int32_t TrackIndex() { return 0; }
  virtual std::string BasisLabel();
  virtual std::string BasisLabelKey();
  virtual std::string StateLabel(TQuantumNumberFormat Format);
  virtual std::string StateLabelKey();
  virtual int32_t Qno(TQnoType QnoType);
  virtual TIntegerArray MakeSignature(TBasisState* Ket) = 0;
  // The signature of the element between the signed components SignA of
  // this function and SignB of Ket; kinds whose signatures carry the
  // component signs override it.
  virtual TIntegerArray MakeSignedSignature(int32_t SignA, TBasisState* Ket, int32_t SignB) {
    (void)SignA;
    (void)SignB;
    return MakeSignature(Ket);
  }
  virtual void SetSymbolicVariables(TBasisState* Ket) = 0;
  // The variables for the element towards the signed component SignB of
  // Ket; kinds whose variables carry the component sign override it.
  virtual void SetSignedSymbolicVariables(TBasisState* Ket, int32_t SignB) {
    (void)SignB;
    SetSymbolicVariables(Ket);
  }
  virtual std::string SymbolicVariableValues() { return {}; }
  virtual std::string TxName(TBasisState* Upper, TBasisState* Lower) { return {}; }
  virtual std::string TxNameKey(TBasisState* Upper, TBasisState* Lower) { return {}; }

  // The qftJ label is made once, by one thread, and then read by all.
  std::string CachedStateLabel(TQuantumNumberFormat Format);
  std::string HyperfineStateLabel(bool Fixed);
  std::string HyperfineStateLabelKey(bool Fixed, char Mark);
  std::string HyperfineTxNameKey(bool Fixed);
  void SetHyperfineVariables();
  std::string HyperfineVariableValues();
  TIntegerArray MakeHyperfineSignature(TBasisState* Ket, int32_t Start);
  int32_t NHyperfine() const { return Hyperfine ? int32_t(Hyperfine->size()) : 0; }
  int32_t HyperfineAt(int32_t k) const { return (*Hyperfine)[size_t(k)]; }

  TEigenvalues* Owner;
  std::atomic<int32_t> LabelClaims{0};
  TState* State = nullptr;
  int32_t SubBasis = 0;
  THyperfineSteps Hyperfine;
  int32_t F;
  int32_t J = 0;
  int32_t N = 0;
  int32_t Reserved = 0;
  int32_t M;
  int32_t SymmetryNumber;
  int32_t SymmetrySign = 0;
  int32_t PhaseExponent = 0;
  int16_t StatisticalWeight = 1;
  int16_t SpinSpecies = 0;

protected:
  // "{n} " with sub-basis labels on, then the manifold's name when the
  // molecule has several.
  std::string LabelPrefix() const;

private:
  std::once_flag m_labelOnce;
  std::string m_cachedLabel; // written once, under m_labelOnce
  std::atomic<bool> m_labelReady{false};
};

// Orders basis functions From+1.. of a block by their values (and sub-basis).
class TBasisShellSorter : public TShellSorter {
public:
  TBasisShellSorter(TEigenvalues* E, int32_t From, std::vector<double>& Values, bool ByState)
      : E(E), From(From), Values(Values), ByState(ByState) {}
  bool InOrder(int32_t i, int32_t j) override;
  TEigenvalues* E;
  int32_t From;
  std::vector<double>& Values;
  bool ByState;
};

// ---- One Hamiltonian block of a manifold.
// What the observation lookups keep with a block: per quantum-number
// format, the first level of each normalised state label. Made once on
// first use (under Lock, then published), freed with the block.
struct TLevelLabelIndex {
  using TMap = std::unordered_map<std::string, int32_t>;
  std::mutex Lock;
  std::array<std::unique_ptr<TMap>, 4> Owned;
  std::array<std::atomic<const TMap*>, 4> Ready{};
};

class TEigenvalues : public TInterlockedComponent {
public:
  TEigenvalues(TManifold* Manifold, int32_t J, int32_t Symmetry, const TStaticFields& Fields,
               bool IncludePerturbations, TState* State, uint8_t SpinsOmitted);
  ~TEigenvalues() override;

  bool Make(bool Wait, TMatElemTypes Types);
  virtual double GetEnergy(int32_t i);
  virtual int32_t Degeneracy(int32_t i);
  virtual int32_t StatisticalWeight(int32_t i);
  virtual int32_t SpinSpecies(int32_t i);
  virtual int32_t Qno(int32_t i, TQnoType QnoType);
  virtual int32_t TrackIndex(int32_t i);
  virtual std::string DominantLabel(int32_t i, TQuantumNumberFormat Format);
  virtual std::string StateLabelKey(int32_t i);
  virtual int32_t JDeadjustedSym(int32_t i);
  virtual std::string TxName(int32_t i, TEigenvalues* Lower, int32_t j);

  TBasisState* GetDominantBasisState(int32_t i);
  // One Hamiltonian, or one matrix per connected block when factored.
  using TComplexMatrices = std::vector<std::unique_ptr<TComplexMatrix>>;
  // The derivative of every eigenvalue with respect to one parameter.
  struct TDerivative {
    TMNode* Node = nullptr;
    int32_t Index = 0;
    std::unique_ptr<TColumnVector> Values;
  };
  void MakeHamiltonian(TComplexMatrices& H, bool Block);
  void MatrixElements(TComplexMatrices& H, bool Block, TMatElemType Type,
                      bool IncludePerturbations);
  // Sets: the connectivity of each function (1-based), or null.
  int32_t AddPerturbation(TComplexMatrix& M, TPerturbation* P, TMatElemType Type,
                          std::vector<TBigSet>* Sets, double SmallE);
  void Diagonalize(TComplexMatrices& H, bool KeepVectors, bool EigenSearch, bool LimitSearch);
  void DoEigenSearch(TComplexMatrix& V, int32_t Offset);
  void DoLimitedEigenSearch(TComplexMatrix& V, int32_t Offset);
  // M := V^H M.
  void Multiply(TComplexMatrix& M);
  // The expectation value of the operator M in every eigenvector.
  std::unique_ptr<TColumnVector> Transform(TComplexMatrix& M);
  void MakeWidths(TPrintLevel Level);
  void CalculateDerivatives(TMatElemTypes Types);
  int32_t FindDerivatives(const TMNode* Node, int32_t Index) const;
  std::string FieldLabel() const;
  void ShowEigenvalues();
  void ShowBasisMatrix(TComplexMatrix* M, const std::string& Title, int32_t Offset, int32_t Limit);
  void ShowTransitionMatrix(TEigenvalues* Lower, TComplexMatrix* M, const std::string& Title,
                            int32_t Offset, bool Basis, int32_t Limit);
  // Bytes of the results the block keeps.
  int64_t MemoryUsed() const;
  void MakeBasis(TBasisOrder Order);
  // Checks the memory the basis needs and rebuilds Basis[1..n].
  void Fixup();
  double DiagonalMatrixElement(TMatElemType Type, TBasisState* B, bool IncludePerturbations);
  std::vector<double> DiagonalMatrixElements(TMatElemType Type, int32_t From,
                                             bool IncludePerturbations);
  void SortBasisOn(std::vector<double>& Values, bool ByState, int32_t From);
  void SortFrom(int32_t From, double EMax);
  void DoAddBasis(TState* S, int32_t J, int32_t M, int32_t Symmetry);
  // Takes the function into the block's basis; the block frees it.
  TBasisState* AddBasisState(std::unique_ptr<TBasisState> B);
  int32_t NComponents() const { return int32_t(m_components.size()); }
  TBasisState* Component(int32_t k) const { return m_components[size_t(k)].get(); }
  void SwapComponents(int32_t a, int32_t b) {
    std::swap(m_components[size_t(a)], m_components[size_t(b)]);
  }
  void TruncateComponents(int32_t n) { m_components.resize(size_t(n)); }
  TMolecule* Molecule() const;

  std::unique_ptr<TColumnVector> Energies;
  std::unique_ptr<TColumnVector> Widths;
  std::unique_ptr<TComplexMatrix> Vectors;
  std::unique_ptr<TIntColumnVector> Assignment;
  // Transition matrices with this block as the initial block (owned).
  std::vector<std::unique_ptr<TCachedTransitionMatrix>> TransitionMatrices;
  int32_t NBasis = -1;
  TManifold* Manifold;
  int32_t J;
  int32_t Symmetry;
  int32_t NSubBases = 0;
  TState* State;
  std::vector<TBasisState*> Basis; // [0] null; a view of the owned functions
  // Set by every caller that asks for the block, also on workers at once.
  std::atomic<TPrintLevel> PrintLevel{TPrintLevel::plDefault};
  TStaticFields Fields;
  bool HasFields;
  bool DerivativesDone = false;
  bool HasWidthFunctions = false;
  bool NoPerturbations;
  uint8_t SpinsOmitted;
  bool IdenticalNuclei = false;
  std::vector<TDerivative> Derivatives;
  TLevelLabelIndex LabelIndex; // the observation lookups' (Obs module)

protected:
  void DoMake(uintptr_t attributes) override;
  bool HasCorrectAttributes(uintptr_t attributes) override;

private:
  void FactorMatrix(TComplexMatrices& H, std::vector<TBigSet>& Sets,
                    const std::vector<int32_t>& Seeds);
  // Brings the cache's byte count in step with MemoryUsed.
  void AccountMemory();
  // MakeBasis unless done; the caller handing the block out and the thread
  // that makes it may both come here.
  void MakeBasisOnce();
  std::mutex m_basisMutex;
  std::vector<std::unique_ptr<TBasisState>> m_components;
  int32_t m_spinGroup = -1;
  int64_t m_accounted = 0;
};

// The manifold's blocks, hashed by (J, symmetry), under one lock.
class TEigenValueCache {
public:
  static constexpr int32_t NBuckets = 32;
  static int32_t Hash(int32_t J, int32_t Sym) {
    return int32_t(uint32_t(std::abs(int64_t(J) + Sym) % NBuckets));
  }
  bool Empty() const { return Count == 0; }
  // Stores the block at Index of its bucket, lengthening the bucket by 10
  // nil entries when it is full.
  void Add(std::unique_ptr<TEigenvalues> Block, int32_t Index);
  void Clear();
  // Bytes held by every cached block of every cache.
  static std::atomic<int64_t>& Bytes();
  int32_t Count = 0;
  TMRWLock& Lock() { return *m_lock; }
  TEigenValueCache();
  ~TEigenValueCache();
  std::array<std::vector<std::unique_ptr<TEigenvalues>>, NBuckets> Buckets;

private:
  std::unique_ptr<TMRWLock> m_lock;
};

// ---- A group of states of a molecule.
class TManifold : public TMixtureMNode {
  ORV_CLASS(TManifold, TMixtureMNode)
public:
  enum TIndex : int32_t {
    sJmin = 1,
    sJmax,
    sInitial,
    sColour,
    sEigenSearch,
    sLimitSearch,
    sAutoQConverge,
    sUsePopParams
  };
  explicit TManifold(TMNode* owner);
  ~TManifold() override;

  virtual int32_t HalfSpin(uint8_t OmitNuclei);
  virtual double Population(TEigenvalues* B, int32_t Level, TSimulation* Sim,
                            std::unique_ptr<Exception>& Problem, int32_t SpinMode);
  virtual void AddAllLevels(TState* State);
  virtual TEigenvalues* Eigenvalues(int32_t J, int32_t Sym, TMatElemTypes Types,
                                    const TStaticFields& Fields, bool Wait, TPrintLevel PrintLevel,
                                    TState* State, bool WithPerturbations, uint8_t OmitNuclei,
                                    bool Create);
  // The one level of J (and symmetry; negative: -Sym - 1 upwards) whose
  // dominant function matches the given inner J, N, state, further quantum
  // numbers (from qtA on) and hyperfine values (INT_MIN, or -1 for J and
  // N, matches anything). True on exactly one match; otherwise Level is the
  // complemented count, Sym1 the complemented symmetry and Text the failure.
  struct TLevelMatch {
    TEigenvalues* Block = nullptr;
    int32_t Level = 0;
    std::string Text;
    int32_t Sym1 = -1, Sym2 = -1;
  };
  bool FindIndex(int32_t J, int32_t Sym, int32_t InnerJ, int32_t N, TState* State,
                 const std::vector<int32_t>& Qnos, const THyperfineBasis& Hyperfine,
                 const TStaticFields& Fields, uint8_t OmitNuclei, bool Create, bool List,
                 TQuantumNumberFormat Format, TLevelMatch& Match);
  // FindIndex for the fields of an observed level's label (the qtA and qtB
  // values, INT_MIN for none), in the project's quantum-number format and
  // without inner J, N or state. SymFound gets the symmetry of the match
  // (complemented when there is none or several), Status the level number
  // or the complemented count (-1 none, -3 two); SecondSym, when given, the
  // other symmetry met among several matches. Returns the level's label, or
  // the failure text.
  std::string FindStateLabel(int32_t J, int32_t Sym, int32_t QnoA, int32_t QnoB,
                             const THyperfineBasis& Hyperfine, const TStaticFields& Fields,
                             uint8_t OmitNuclei, int8_t& SymFound, int16_t& Status,
                             bool List = false, int8_t* SecondSym = nullptr);
  virtual int32_t FindJMin(int32_t Default, uint8_t OmitNuclei);
  virtual int32_t FindJMax(int32_t Default, uint8_t OmitNuclei);
  virtual int32_t NSym();

  TState* GetState(int32_t i) const;
  TPerturbation* GetPerturbation(int32_t i) const;
  TState* StateWithName(const std::string& name) const;
  TMolecule* Molecule() const;
  TMixture* Mixture() const;
  int32_t FirstSym() const { return 0; }
  int32_t NextSym(int32_t s) { return s + 1 < NSym() ? s + 1 : -1; }
  int32_t JLimit(int32_t J, TQnoType QnoType, bool Upper, uint8_t OmitNuclei);
  int32_t FindColour() const;
  double BF(double Temperature, double Energy) const;
  int32_t PopulationIndex(int32_t J, int32_t Sym, int32_t Level, bool Create);
  int32_t NPopulations() const { return GetNParameters(); }
  std::string EncodeParameterName(int32_t J, int32_t Sym, int32_t Level) const;
  void DecodeParameterName(const std::string& Name, int32_t& J, int32_t& Sym, int32_t& Level,
                           TQuantumNumberFormat Format) const;
  void OffsetBy(double Delta);
  void AskForOffset(TMNode* Sender);
  void ConvertToPerturbations();
  void UpdateCounts();
  TPopulationFunction* PopulationFunction() const { return m_populationFunction; }

  void AddHandlers() override;
  void ClearCache(bool recursive) override;
  void SetModified(bool value, TMNode* source) override;
  void SetComponentIndex(int32_t i) override;
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  void DeleteParameter(int32_t i) override;
  void AddNodeParameters(TParameters& list) override;
  // Population parameters are no energies: only the children convert.
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  bool IsSettingColour(int32_t i) const override { return i == sColour; }
  bool IsSettingQuantum(int32_t i) const override { return i == sJmin || i == sJmax; }
  std::string SettingToPrettyStr(int32_t i) const override;
  bool IsValidChildClass(TMNodeClass cls) const override;

  TEigenValueCache Cache;
  std::vector<TState*> States;
  std::vector<TPerturbation*> Perturbations;
  int32_t NStates() const { return int32_t(States.size()); }
  int32_t NPerturbations() const { return int32_t(Perturbations.size()); }
  std::vector<Mixture::TPopulationKey> PopulationKeys; // [0] unused, ascending
  double LowestOrigin = 0;
  int32_t LargestSpin = 0;
  bool HasWidth = false;
  bool MayHaveNegativeWidths = false;
  int32_t Index = 0; // position among the molecule's manifolds

private:
  TEigenvalues* FindEigenvalues(int32_t Start, int32_t& Last, int32_t J, int32_t Sym,
                                const TStaticFields& Fields, TState* State, bool WithPerturbations,
                                uint8_t OmitNuclei);
  Mixture::TPopulationKey PopulationKey(int32_t J, int32_t Sym, int32_t Level);
  TPopulationFunction* m_populationFunction = nullptr;
};

// ---- One isotopologue: manifolds, nuclei, partition functions.
class TMolecule : public TMixtureMNode {
  ORV_CLASS(TMolecule, TMixtureMNode)
public:
  enum TIndex : int32_t {
    pAbundance = 1,
    pAssumedOrigin,
    snNuclei = 1,
    sJmin,
    sJmax,
    sColour,
    sJAdjustSym,
    sBlockMatrix,
    sAbsoluteE
  };
  explicit TMolecule(TMNode* owner);
  ~TMolecule() override;

  virtual void SetNNuclei(int32_t Index, int32_t Value);
  virtual void PrecomputeSymNames() {}
  virtual void SetupTransitionFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars) {}
  virtual void SetTransitionFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars,
                                              TBasisState* A, TBasisState* B, int32_t SignA,
                                              int32_t SignB) {}
  virtual void SetupStateFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars) {}
  virtual void SetStateFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars,
                                         TBasisState* B) {}
  // Adds the lines of every admissible pair of blocks of the molecule's
  // manifolds. J values are doubled; INT_MIN means every J, -1 every
  // symmetry, a |DeltaJ| of 100 or more no restriction. True when at least
  // one transition-moment group was processed.
  virtual bool AddToSpectrum(TSpectrum* Spectrum, TPrintLevel PrintLevel,
                             const TExcitation& Excitation, std::unique_ptr<Exception>& Problem,
                             TSimulation* Simulation, int32_t InitialJ, int32_t InitialSym,
                             int32_t FinalJ, int32_t FinalSym, TManifold* InitialManifold,
                             TManifold* FinalManifold, int32_t DeltaJ,
                             TTransitionMoments* TransitionMoments,
                             TTransitionMoment* TransitionMoment, TState* InitialState,
                             TState* FinalState, bool WithPerturbations, bool KeepZeroLines,
                             uint8_t OmitNuclei, const TOnAddLine* OnAddLine);
  // The species' call: every filter open, the mixture's print level.
  bool AddToSpectrum(TSpectrum* Spectrum, std::unique_ptr<Exception>& E, TSimulation* Sim);
  virtual bool Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) = 0;
  virtual int32_t JAdjustedSym(int32_t J, int32_t Sym) { return Sym; }
  virtual int32_t JDeadjustedSym(int32_t J, int32_t Sym);
  virtual int32_t LastSym() = 0;
  virtual std::string SymName(int32_t Sym);
  virtual std::string JAdjustedSymNameBase(int32_t J, int32_t Sym);
  virtual bool TryStrToSimpleQuantumNumber(std::string_view Text, int32_t& Value,
                                           TQuantumNumberFormat Format);
  virtual void FixSimpleFormat(std::string& Text) {}
  virtual int32_t FixSym(int32_t J, int32_t Sym, int32_t X) { return Sym; }

  TManifold* GetManifold(int32_t i) const;
  TManifold* ManifoldWithName(const std::string& name) const;
  TSpecies* Species() const;
  TMixture* GetMixture() const;
  int32_t NNuclei() const { return GetSetting(snNuclei); }
  bool JAdjustSym() const { return GetFlag(sJAdjustSym); }
  std::string JAdjustedSymName(int32_t J, int32_t Sym);
  std::string BothSymNames(int32_t J, int32_t Sym);
  int32_t ConvertDefaultSymmetry(int32_t J, int32_t Code);
  bool TryStrToAnySymName(int32_t J, std::string_view Text, int32_t& Sym);
  bool TryStrToJAdjustedSymName(int32_t J, std::string_view Text, int32_t& Sym);
  TQnoInfo QnoInfo(TQnoType q) override;

  // The log listings of each upper level's total decay rate, or of its
  // rates into each lower state; J < 0 lists every upper J.
  void LifetimeList(int32_t J, bool Rates);
  void ShowLifetimes(TMNode* Sender);
  void ShowStateToStateRates(TMNode* Sender);
  void AddHandlers() override;

  // Recomputes the line's strength from the groups joining its blocks;
  // returns the number of groups that contributed.
  int32_t MakeLineStrength(TLine& Line, TSimulation* Simulation);
  // The Einstein A coefficient of the line's upper level, per state, in s-1.
  double EinsteinA(const TLine& Line, TResonanceUnits Units);

  // The transition-moment index: for each unordered pair of manifolds the
  // chain of the groups joining them, in child order.
  void AddTransitionMoments(TTransitionMoments* G);
  void RebuildTransitionMoments();
  TTransitionMoments* FirstTransitionMoments(TManifold* M1, TManifold* M2);
  // The chain head; "Duplicate transition moments <a|b> in " + name when
  // the chain holds more than one group.
  TTransitionMoments* OnlyTransitionMoments(TManifold* M1, TManifold* M2);
  // Row r holds r + 1 cells: [larger manifold index][smaller].
  std::vector<std::vector<TTransitionMoments*>> TransitionMomentIndex;
  bool TransitionMomentsStale = true;

  // Hyperfine coupling cycles and their symbolic elements.
  void StartHyperfineCycle(TNucleus* Nucleus, int32_t Offset, int32_t Rank,
                           std::vector<int32_t>& Cycle);
  bool NextHyperfineCycle(TNucleus* Nucleus, int32_t Offset, int32_t Rank,
                          std::vector<int32_t>& Cycle);
  void StartHyperfineTransitionCycle(int32_t Rank, int32_t Offset, std::vector<int32_t>& Cycle);
  bool NextHyperfineTransitionCycle(int32_t Rank, int32_t Offset, std::vector<int32_t>& Cycle);
  std::string HyperfineMatrixElementType(const std::vector<int32_t>& Cycle, int32_t Offset,
                                         bool Transition);
  // The coupling element of nucleus m (rank K doubled) and the transition
  // element of a moment of doubled rank K acting on nucleus m (m < 0: none).
  TExprNode* HyperfineCouplingMatrixElement(int32_t m, int32_t Spin, int32_t Offset, TExprNode* J,
                                            const std::vector<int32_t>& Cycle, int32_t K);
  TExprNode* HyperfineTransitionMatrixElement(int32_t m, int32_t K, int32_t Offset, TExprNode* J,
                                              const std::vector<int32_t>& Cycle);

  // Partition functions.
  double PartitionFunction(TSimulation* Sim, std::unique_ptr<Exception>& Problem, double& Emin,
                           uint8_t OmitNuclei);
  double SpinSpeciesAbundance(TSimulation* Sim, int32_t SpinSpecies,
                              std::unique_ptr<Exception>& Problem, uint8_t OmitNuclei);
  TPartitionFunction* GetActivePartitionFunction();

  std::unique_ptr<Exception> CheckManifolds();
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void ClearCache(bool recursive) override;
  void SetModified(bool value, TMNode* source) override;
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  void SetSetting(int32_t i, int32_t value) override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  bool IsSettingColour(int32_t i) const override { return i == sColour; }
  bool IsSettingQuantum(int32_t i) const override { return i == sJmin || i == sJmax; }
  std::string SettingToPrettyStr(int32_t i) const override;
  void UpdateManifolds();

  std::vector<TManifold*> Manifolds;
  int32_t NManifolds() const { return int32_t(Manifolds.size()); }
  int32_t NStates = 0;
  int32_t BaseJ = 0;
  int32_t FullSpinParity = 0;
  bool NoElectronSpin = true;
  bool HasLineShape = false;
  double E0 = 0;
  int32_t LongestManifoldName = 0;
  int32_t MaxJ = -1;
  int32_t LongestSymName = 1;
  int32_t MoleculeIndex = 0; // dense over the mixture, species then molecule order
  std::vector<TNuclearInfo> NuclearInfo;
  // Entry k: the allowed value rows of the first k nuclei.
  std::vector<std::vector<THyperfineSteps>> HyperfineBasis;
  int32_t NSpinSpecies = 1;
  std::unique_ptr<TMRWLock> TransitionMatrixLock;
  std::unique_ptr<TMRWLock> PartitionFunctionLock;
  TPartitionFunction* ActivePartitionFunction = nullptr;

  // The partition-function cache, one entry per number of nuclei left out.
  std::vector<double> QCache, EminCache;
  std::vector<std::vector<double>> SpinWeights;
  double QTemperature = 0, QTvib = 0, QTspin = 0;
  TStaticFields QFields;
  std::string QFailure;

private:
  void MakeHyperfineBasis(std::unique_ptr<Exception>& problem);
  std::unique_ptr<TDefaultPartitionFunction> m_defaultPartitionFunction;
};

// ---- One electronic or vibronic state: the contract of the molecule types.
class TState : public TQnoInfoMNode {
  ORV_CLASS(TState, TQnoInfoMNode)
public:
  enum TIndex : int32_t { pOrigin = 1, pWidth, sColour = 1, sRveSelect, sS };
  explicit TState(TMNode* owner);
  ~TState() override;

protected:
  void Constructed() override;

public:
  virtual int32_t HalfSpin(uint8_t Level);
  virtual int32_t AddBasis(TEigenvalues* E, int32_t F, int32_t M, int32_t Sym);
  virtual int32_t AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                          const THyperfineSteps& Steps, int32_t S) = 0;
  virtual TMNodeClass SpinSpinType() = 0;
  virtual TMNodeClass NucleusType();
  virtual bool HasWidth();
  virtual bool MayHaveNegativeWidths();
  virtual Complex TransitionMatrixElement(TTransitionMoment* Moment, TBasisState* A,
                                          TBasisState* B);
  virtual Complex RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                          int32_t SignB, TMNode* MNode, int32_t Flag) = 0;
  virtual Complex RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                    int32_t SignB, TMNode* MNode, int32_t Flag,
                                                    int32_t& Component) = 0;
  virtual Complex RotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                      int32_t SignB, TMNode* MNode,
                                                      int32_t Flag) = 0;
  virtual Complex IntensityPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                     int32_t SignB, TMNode* MNode, int32_t Flag,
                                                     int32_t Component);
  virtual Complex HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                         int32_t SignB, TMNode* MNode, int32_t Flag) = 0;
  virtual TMatrixElements SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                                     bool MainList, bool Listing);
  virtual TMatrixElements ConvertToSymmetrized(TMatrixElements& Elements);
  virtual std::unique_ptr<Exception> AllowedSphericalComponent(TTransitionMoment* Moment,
                                                               TState* Other, int32_t& Component);
  virtual bool ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* State,
                                TObservationsReaderBase* Reader);
  virtual std::string BumpBranchQno(const std::string& Text, int32_t Delta, TQnoType Kind);
  // Reads the upper then the lower hyperfine list of a label; true on failure.
  bool ReadHyperfineBranch(std::string Text, TObservation& Obs, THyperfineBasis& UpperSteps,
                           THyperfineBasis& LowerSteps, TObservationsReaderBase* Reader,
                           bool ExtraLevel);
  virtual TPerturbation* ConvertParameter(int32_t Index, bool Remove) { return nullptr; }
  virtual std::string MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                        bool Symmetrized) = 0;
  virtual void ConvertToPerturbations(bool WithNuclei);
  virtual void SymmetryTable(TextChannel& F);
  virtual double EstimatedStateOrigin() { return GetParameter(pOrigin); }

  // The Hamiltonian element between two functions of one block.
  Complex MatrixElement(TBasisState* A, TBasisState* B, TMatElemType Kind);
  Complex PerturbationMatrixElement(TPerturbation* Pert, TBasisState* A, TBasisState* B,
                                    TMatElemType Kind);
  Complex SymmetrizedRotationalMatrixElement(TBasisState* A, TBasisState* B, TMNode* MNode,
                                             int32_t Flag, TMatrixElementFunction Func,
                                             TSymCheck Check);
  Complex SymmetrizedHyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t Rank,
                                            TMatrixElementFunction Func, TMNode* MNode);
  Complex CheckedRotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                         int32_t SignB, TMNode* MNode, int32_t Flag);
  Complex CheckedRotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B,
                                                     int32_t SignA, int32_t SignB, TMNode* MNode,
                                                     int32_t Flag);
  Complex CheckedHyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                        int32_t SignB, TMNode* MNode, int32_t Flag);
  // The rotational factor of a moment's element with its intensity
  // perturbations and a signed transition function; MNode is the moment.
  Complex CheckedRotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                   int32_t SignB, TMNode* MNode, int32_t Flag);
  // Compares a numeric element with the first symbolic element whose
  // signature matches (0 when none does); a mismatch is logged and counted in
  // Global::NExprFailures, never raised. Runs only with ExprChecking on.
  void CheckedMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                            TMatrixElements& Elements, const Complex& Value, TMNode* MNode,
                            bool Symmetrized);
  // Derives the symbolic lists on first use (with the nuclei's merged in).
  void CheckMatrixElementsAvailable(bool WithNuclei);
  TNucleus* Nucleus(int32_t i) const;
  TNucleusWithSpin* NucleusWithSpin(int32_t i) const;
  // The child joining nuclei i and j (0-based, by the names of the
  // nuclei) in either order; when there is none, a new
  // one of SpinSpinType with nucleus i as bra, nil when the kind has none.
  TSpinSpin* FindSpinSpin(int32_t i, int32_t j);
  // Links a spin-spin child into its nuclei's chains; the first problem
  // found goes into problem.
  void LinkSpinSpin(TSpinSpin* ss, std::unique_ptr<Exception>& problem);
  TManifold* Manifold() const;
  void AdjustNuclei(bool Resize);
  int32_t FindColour() const;
  double DefaultRotationalConstant() const;
  bool SameMatrixElementsAs(const TState* Other) const;
  int32_t S() const { return GetSetting(sS); }
  TWidthFunction* WidthFunction() const { return m_widthFunction; }
  TLineShapeFunction* LineShapeFunction() const { return m_lineShapeFunction; }

  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void ClearCache(bool recursive) override;
  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsSettingQuantum(int32_t i) const override { return i == sS; }
  bool IsSettingColour(int32_t i) const override { return i == sColour; }
  std::string SettingToPrettyStr(int32_t i) const override;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const override;
  bool IsValidChildClass(TMNodeClass cls) const override;

  TMolecule* MoleculeNode = nullptr;
  TMixture* MixtureNode = nullptr;
  std::vector<TNucleus*> Nuclei;
  // The position of a nucleus node among Nuclei, -1 when it is none of them.
  int32_t NucleusPosition(const TMNode* Node) const;
  TMatrixElements RotationalElements, SymmetrizedElements;
  bool ElementsAbsent = false;
  bool NucleiMerged = false;
  bool StrictSymmetryCheck = true;
  bool ComplexAllowed = false;
  TPerturbation* BraPerturbations = nullptr; // heads of the manifold's lists
  TPerturbation* KetPerturbations = nullptr;

private:
  // The element of rank Rank (doubled) of nucleus or spin-spin node X at the
  // coupling level whose inner momenta are LowA, LowB.
  Complex SingleHyperfineElement(TBasisState* A, TBasisState* B, int32_t Rank, TMNode* X,
                                 int32_t MaxDJ, int32_t FB, int32_t IA, int32_t IB, int32_t LowA,
                                 int32_t LowB);
  TWidthFunction* m_widthFunction = nullptr;
  TLineShapeFunction* m_lineShapeFunction = nullptr;
};
