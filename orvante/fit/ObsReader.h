// Observation files: the reader framework every observation format shares
// (line classification, directives, includes, error reporting), the path a
// parsed observation takes into the global list (offsets, weights, take
// modes, index offsets, blends, selection, combination differences), and the
// system's own line forms. Readers of other programs' formats derive from
// TObservationsReader and register themselves in the extension table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvante/engine/Constrain.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Observation.h"
#include "orvante/engine/StaticField.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsSelect.h"
#include "utils/EnumInfo.h"
#include "utils/QuantumNumber.h"
#include "utils/ShellSort.h"

class TTextStream;
class TStream;
class TLex;
class TExpr;
class TVariable;

enum class TTakeWeight : uint8_t { tkAll, tkObs, tkCalc, tkFlagged };
enum class TIgnoreManifold : uint8_t { imLower, imUpper };
using TIgnoreManifolds = EnumSet<TIgnoreManifold>;
enum class TValueTypes : uint8_t { vPosition, vIntensity, vWidth };
using TValuesPresent = EnumSet<TValueTypes>;

// What an include inherits from the file that includes it; nothing an
// include changes flows back.
struct TObsReaderSettings {
  TMixture* Mixture = nullptr;
  TMolecule* DefaultMolecule = nullptr;
  TManifold* DefaultUpperManifold = nullptr;
  TManifold* DefaultLowerManifold = nullptr;
  TState* DefaultUpperState = nullptr;
  TState* DefaultLowerState = nullptr;
  TTakeWeight TakeWeight = TTakeWeight::tkObs;
  TValuesPresent ValuesPresent{TValueTypes::vPosition};
  TQuantumNumberFormat QuantumNumberFormat = TQuantumNumberFormat::qftJ;
  TIgnoreManifolds IgnoreManifolds;
  bool IgnoreMolecule = false;
  double OverrideWeight = -1;
  double WeightScale = 1;
  double RelativeStdDev = 0;
  std::vector<int32_t> UpperIndexOffsets, LowerIndexOffsets;
  TResonanceUnits Units = TResonanceUnits::cm1;
  TIntensityUnits IntensityUnits = TIntensityUnits::Arbitrary;
  TStaticFields Fields;
  double FrequencyOffset = 0;
  int32_t OffsetVariable = -1;
  double FrequencyScale = 1;
  int32_t ScaleVariable = -1;
  int32_t Colour = Mixture::ColourNone;
  TObsType ObsType = TObsType::obLine;
  TObsFlags DefaultFlags;
  std::string NameOverride;
  int32_t FileVersion = INT32_MAX;
  int32_t NQN = 0;
  int32_t QFmt = 0;
  std::vector<int32_t> UpperMap, LowerMap;
  std::vector<TState*> StateMap;
  bool SingleLevel = false;
  bool DiscardBlends = false;
  bool MergeBlends = false;
};

class TObservationsReader;

// One class of reader: made for a mixture (outermost) or for a parent (include).
struct TObsReaderClass {
  std::string Name;
  std::function<std::unique_ptr<TObservationsReader>(TMixture* mixture)> ForMixture;
  std::function<std::unique_ptr<TObservationsReader>(TObservationsReader* parent)> ForParent;
};
using PObsReaderClass = const TObsReaderClass*;

class TObservationsReader : public TObservationsReaderBase, public TConstrainReader {
public:
  // The outermost reader of a mixture: every setting from the mixture.
  explicit TObservationsReader(TMixture* mixture);
  // An include reader: a copy of the parent's settings.
  explicit TObservationsReader(TObservationsReader* parent);
  ~TObservationsReader() override;
  TObservationsReader(const TObservationsReader&) = delete;
  TObservationsReader& operator=(const TObservationsReader&) = delete;

  // TObservationsReaderBase
  bool ReadQuantumNumber(int32_t& value, const std::string& text) override;
  void ReportError(const std::string& msg) override;
  std::string NextItem() override;

  // TConstrainReader
  TMixture* ReaderMixture() override { return S.Mixture; }
  TMNode* CurrentMolecule() override;
  TMNode* CurrentUpperManifold() override;
  TMNode* CurrentLowerManifold() override;
  TMNode* DefaultStateU() override { return GetDefaultStateU(); }
  TMNode* DefaultStateL() override { return GetDefaultStateL(); }
  TTextStream& Stream() override { return *m_stream; }

  // Reads a stream (a TTextStream directly, any other through one that does
  // not own it); returns the error count.
  virtual int32_t ReadStream(TStream* stream, const std::string& name);
  int32_t ReadTextStream(TTextStream& stream, const std::string& name);
  // Handles the current line; true when reading must stop.
  virtual bool ReadOneLine();
  // Parses one data line into Obs; true when it is to be added.
  virtual bool DoReadOneLine() = 0;
  // On entry Handled is true and Item the line's first item; Handled false
  // when the item is no directive. True when reading must stop.
  virtual bool HandleDirective(bool& Handled);

  // Item readers: each returns true when it failed, after reporting.
  void NextItem(std::string& s);
  bool NextItemPresent();
  bool ReadInt(int32_t& i, const std::string& s);
  bool ReadInteger(int32_t& i, bool allowMissing);
  bool ReadInteger(int16_t& i, bool allowMissing);
  bool ReadInteger(int8_t& i, bool allowMissing);
  bool ReadSymmetry(int8_t& sym, int32_t J, TMolecule* molecule, bool fix);
  bool HandleOnOrOff(bool Default);
  TMolecule* ReadOptionalMolecule();
  TManifold* ReadOptionalManifold(TMolecule* molecule);
  TState* GetDefaultStateU() const;
  TState* GetDefaultStateL() const;
  TObservationsReader* BaseReader();
  TObservationsReader* AncestorWithClass(const std::function<bool(TObservationsReader*)>& isClass);
  bool CheckSelected(const TObservation& obs);

  // The adding path.
  void ResetObs();
  void SwitchObsType(TObsType kind, bool finish);
  void AutoCommonDifference(bool upper);
  void AddObservation(const TObservation& obs);

  // The column (from 1) of the item an error refers to.
  void SetErrorColumn(int32_t column) { m_itemColumn = column; }
  int32_t ErrorColumn() const { return m_itemColumn; }

  TObsReaderSettings S;
  TObservationsReader* Parent = nullptr;
  TObservation Obs;
  std::string Item;
  std::string FileName;
  int32_t Errors = 0;
  int32_t Warnings = 0;
  // Valid entries of the global array.
  int32_t NValid = 0;
  // Index of the entry this reader stored last, -1 for none: a blend never
  // continues across a file or after an observation that was not stored.
  int32_t LastStored = -1;
  // Combination-difference bookkeeping; used on the outermost reader only.
  int32_t CDStart = 0;
  TObsType RequestedType = TObsType::obLine;
  TObsType LastStoredType = TObsType::obLine;
  bool CDPending = false;

protected:
  // Takes the next item of the line into Token, noting where it starts.
  bool TakeItem();
  // Chooses the default manifolds again, from the default molecule.
  void ChooseDefaultManifolds();
  void ChooseDefaultMolecule();
  // The text of the rest of the line (trimmed), noting where it starts.
  std::string RestOfLineTrimmed();
  bool DoInclude(const std::string& keyword);
  std::string FixOffset(int32_t J, int8_t& sym, int16_t& index, TManifold* manifold, TState* state,
                        const std::vector<int32_t>& offsets);
  void ReadIndexOffsets(std::vector<int32_t>& offsets);
  void DoCorrelation();
  void Directive_Manifold(bool upper);
  void Directive_State(bool upper);
  void Directive_Symmetry();
  void Directive_IgnoreManifold();
  void Directive_Values();
  void Directive_Select();
  int32_t m_itemColumn = 0;
  TTextStream* m_stream = nullptr;
  ObsSelect::TSelectionList m_selection;

public:
  // The file read (its directory resolves relative includes).
  std::string SourcePath;

protected:
  // Text kept from an ignored manifold field of the line being read.
  std::string m_ignoredUpper, m_ignoredLower;

private:
  void CommonCreate();
};

// One branch label of a table or a "branchexpr": literal runs and
// expressions in J.
struct TBranchExpr {
  struct TPart {
    std::string Text;
    std::unique_ptr<TExpr> Expr; // null for literal text
  };
  std::string Source;
  std::vector<TPart> Parts;
  int32_t NExpressions = 0;
  TBranchExpr();
  ~TBranchExpr();
  TBranchExpr(TBranchExpr&&) noexcept;
  TBranchExpr& operator=(TBranchExpr&&) noexcept;
  bool Empty() const { return Parts.empty(); }
  void Clear();
};

// The system's own line forms.
class TOrvanteReader : public TObservationsReader {
public:
  explicit TOrvanteReader(TMixture* mixture);
  explicit TOrvanteReader(TObservationsReader* parent);
  ~TOrvanteReader() override;
  bool DoReadOneLine() override;
  bool HandleDirective(bool& Handled) override;
  TBranchExpr MakeBranchExpr(const std::string& text);
  std::string MakeBranchToken(int32_t Q, const TBranchExpr& expr);
  void ClearBranchLabels();
  // Value and standard deviation of a line; true when read.
  bool ReadValueAndError(double& value, double& stdDev, bool& missing);

  std::vector<TBranchExpr> BranchTable;
  TBranchExpr BranchExpression;

protected:
  bool ReadBranchTableLine();
  bool ReadSimpleQnoLine(TMolecule* molecule);
  bool ReadValuePart();
  // Declared before the lexer, so that it outlives it.
  std::unique_ptr<TVariable> m_J;
  std::unique_ptr<TLex> m_lex;
};

// The older fixed form: J' p' n' J" p" n" value sigma label.
class TOldOrvanteReader : public TOrvanteReader {
public:
  using TOrvanteReader::TOrvanteReader;
  bool DoReadOneLine() override;
};

// Orders a slice of the global list for combination differences.
class TObsShellSorter : public TShellSorter {
public:
  TObsShellSorter(std::vector<TObservation>& obs, int32_t first, bool upperFirst)
      : Observations(obs), First(first), UpperFirst(upperFirst) {}
  int Compare(const TObservation& a, const TObservation& b) const;
  bool InOrder(int32_t i, int32_t j) override;
  std::vector<TObservation>& Observations;
  int32_t First;
  bool UpperFirst;
};

namespace Obs {

extern thread_local int32_t IncludeFileDepth;
constexpr int32_t MaxIncludeDepth = 20;
// Files one load may read through includes: a file may be included again
// (under other settings), but includes that each include the next twice
// would read the last 2^depth times.
constexpr int32_t MaxIncludedFiles = 2000;
// The markers of "search" and "searchall" in an index-offset list.
constexpr int32_t SearchMarker = 2147483647;
constexpr int32_t SearchAllMarker = -2147483647;

// The global list is shared by every reader; the outermost reads and the
// clear hold this lock for their whole run (includes re-enter it).
std::recursive_mutex& ObservationsLock();
// The records of Obs::Observations.
inline std::vector<TObservation>& ObservationList() {
  return *Observations;
}

// Clears the list, then reads the file (or the stream) as an outermost read.
// A load with errors leaves nothing behind and raises the count.
void LoadObservations(TMixture* mixture, TStream* stream, const std::string& fileName,
                      double relativeStdDev, TObsType obsType, TTakeWeight takeWeight,
                      TValuesPresent valuesPresent);
// Reads one file or stream; returns its error count and adds its warnings.
int32_t AddToObservations(TMixture* mixture, const std::string& fileName, int32_t& warnings,
                          TStream* stream, double relativeStdDev, TObsType obsType,
                          TTakeWeight takeWeight, TValuesPresent valuesPresent,
                          PObsReaderClass readerClass, TObservationsReader* parent,
                          const std::string& displayName);
void ClearObservations();
// A load of observations that fails leaves no trace: made before the load,
// Undo takes away the observations, the constraints and named expressions
// and the offset and scale variables the load added to the model (the
// named values it created in the project's global variables node).
class TLoadGuard {
public:
  explicit TLoadGuard(TMixture* mixture);
  void Undo();

private:
  TMixture* m_mixture;
  bool m_hadVariables = false;
  std::vector<std::string> m_names; // the global named values before the load
};

// The reader classes by name ("orvante", "oldorvante", "jpl", "hitran",
// "kevr9", "exomol", "exomoltrans", "ovt", "jb95", "spfit"); importers
// replace the stand-ins at start-up.
void RegisterReaderClass(const TObsReaderClass& cls);
PObsReaderClass FindReaderClass(const std::string& name);
// The class of a file name's extension: the class registered for it (the
// format registry hands them over at start-up; the first for an extension
// stays), else the system's own "orvante".
void RegisterReaderExtension(const std::string& extension, const std::string& className);
PObsReaderClass ReaderClassForFile(const std::string& fileName);
// Registers the own readers and the stand-ins (start-up, main thread).
void InitReaders();

// The simple-quantum-number helpers of the catalogue importers; until they
// register, the calls raise "Not Yet Implemented".
struct TSimpleQnoHooks {
  std::function<void(std::vector<int32_t>& map, int32_t n, const std::string& name)> AddToMap;
  std::function<bool(TMolecule* molecule, std::vector<int32_t>& upper, std::vector<int32_t>& lower)>
      NameIsStateNumber;
  // Fills the levels of reader.Obs from the two sets of numbers; false when
  // they do not convert.
  std::function<bool(TObservationsReader& reader, const std::vector<int32_t>& upper,
                     const std::vector<int32_t>& lower, TMolecule* molecule)>
      ConvertQuantumNumbers;
};
extern TSimpleQnoHooks SimpleQnoHooks;

int32_t AutoCommonDifferenceRange(bool upper, bool sort, int32_t first, int32_t& last,
                                  int32_t action);
TObservation MakeCombinationDifference(const TObservation& a, const TObservation& b, bool& swapped,
                                       bool upper);
TObservation MergeObservations(const TObservation& a, const TObservation& b);
int CompareManifolds(const TManifold* a, const TManifold* b);
int CompareUpper(const TObservation& a, const TObservation& b);
int CompareLower(const TObservation& a, const TObservation& b);
int CompareControl(const TObservation& a, const TObservation& b);
int CompareTextQnos(const TObservation& a, const TObservation& b, bool upper);
int CompareObservations(const TObservation& a, const TObservation& b, bool upperFirst);

} // namespace Obs
