// What every part of the simulation model shares: the enumerations with
// their names in project files, the colour words of lines, the kinds of
// matrix element, hyperfine step arrays, the module's routines and its
// start-up, and the names of its timing sections.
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

#include "lutils/Units.h"
#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/node/MNode.h"
#include "utils/QuantumNumber.h"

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

class TEigenvalues; // an eigenvalue block of one set of good quantum numbers
class TShower;
class TextChannel;

// The principal axes of an asymmetric top, in the order a, b, c.
enum class TabcAxis : uint8_t { a, b, c };

enum class TIntensityType : uint8_t { itI, itS, itA };
enum class TLineListSortOrder : uint8_t { lsoNone, lsoPosition };

namespace Mixture {
// Colour words of lines: the default colour, "none" (a spectrum's own at
// creation) and the marker that filters take as any colour.
inline constexpr int32_t LineDefaultColour = 0x20000000;
inline constexpr int32_t ColourNone = 0x1FFFFFFF;
inline constexpr int32_t AnyColourMarker = 0x1FFFFFFE;
} // namespace Mixture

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
class TCachedTransitionMatrix;
class TSingleTransitionMoment;
class TDefaultPartitionFunction;
struct TObservation;
class TObservationsReaderBase;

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

// A per-line veto of line generation: (candidate line, levels swapped).
using TOnAddLine = std::function<bool(TLine& Line, bool Swapped)>;

namespace Mixture {

// The largest exponent a Boltzmann factor accepts: ln(1.7e308) - 2.
inline double BoltzMax = 707.7268368932282;
// How far above the lowest level a level still counts as a ground level
// (the only ones populated at T = 0).
inline double GroundTolerance(double lowest) {
  return 1e-9 * (lowest < 0 ? (lowest < -1 ? -lowest : 1) : (lowest > 1 ? lowest : 1));
}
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
inline constexpr const char* SymbolicMatrixElementTime =
    "Work out overall symbolic matrix elements";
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
