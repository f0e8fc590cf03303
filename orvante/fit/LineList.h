// The line window's list of assigned lines: its records, the cell scheme the
// window reads and edits it through, the tab-separated row text of copy,
// paste and project files, sorting, the line-type bookkeeping, the
// conversion of lines into fit observations and the text forms in which the
// list leaves as an observation file.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Observation.h"
#include "orvante/fit/ObsReader.h"
#include "utils/EnumInfo.h"

class TStream;
class TMolecule;
class TManifold;

// Role of a line in fits; coded in the line's standard deviation.
enum class TLineType : uint8_t { ltIncluded, ltExcluded, ltAutoFit, ltCheck };
// Text form of a list written as an observation file.
enum class TLineListType : uint8_t { llStandard, llBranch, llSimple, llBranchExpr };
// What a fit of the window's lines fits.
enum class TFitStyle : uint8_t {
  fsPosition,
  fsUnwtPosition,
  fsI,
  fsScaledI,
  fsUnWtI,
  fsCDUpper,
  fsCDLower
};

namespace LineList {

inline constexpr std::string_view FitStyleNames[] = {
    "fsPosition", "fsUnwtPosition", "fsI", "fsScaledI", "fsUnWtI", "fsCDUpper", "fsCDLower"};
inline constexpr EnumInfo FitStyleInfo{"TFitStyle", 0, 6, FitStyleNames};

// A line for the automatic assignment, and a check line of that search.
inline const double AutoFitWeight = std::numeric_limits<double>::infinity();
inline const double CheckWeight = -std::numeric_limits<double>::infinity();
inline constexpr const char* AddingObservationsTime = "Adding observations to line window";
inline constexpr const char* ReadLinesTime = "Reading observations from line window";

// J of a level that is not given.
inline constexpr int32_t NoJ = INT32_MIN;

TLineType LineType(double StdDev);
bool IsIntensityFit(TFitStyle FitStyle);

} // namespace LineList

// One level of a line.
struct TStateDef {
  std::string Manifold;
  int32_t J = -1;          // doubled; LineList::NoJ when not given
  int8_t Symmetry = -1;    // negative: not given
  int16_t Number = -32768; // eigenvalue number within its block
  int8_t SymCopy = -128;   // the symmetry as calculated
  void Clear();
};

// One line of the list.
struct TLineW {
  std::string Molecule;
  TStateDef Upper;
  TStateDef Lower;
  double StdDev = std::numeric_limits<double>::quiet_NaN();
  TLine Line;
  double IStdDev = std::numeric_limits<double>::quiet_NaN();

  void Clear();
  TLineType LineType() const { return LineList::LineType(StdDev); }
  void SetLineType(TLineType Type);
};

// Positive: A belongs before B.
using TLineSortFunction = int (*)(const TLineW& A, const TLineW& B);

class TLines {
public:
  // Columns of the window's grid, counted from 1.
  enum : int32_t {
    colMolecule = 1,
    colUpperManifold,
    colUpperJ,
    colUpperSym,
    colUpperNumber,
    colLowerManifold,
    colLowerJ,
    colLowerSym,
    colLowerNumber,
    colPosition,
    colStdDev,
    colIntensity,
    colIStdDev
  };
  int32_t LabelCol() const { return IntensityColumns ? 16 : 15; }
  int32_t BranchCol() const { return LabelCol() - 1; }
  int32_t WidthCol() const { return LabelCol() - 2; }

  // Cells.
  bool StringRep(int32_t Row, int32_t Col, std::string& S) const;
  std::string FullStringRep(int32_t Row, int32_t Col) const;
  void SetLineByIndex(TLineW& Line, const std::string& S, int32_t Col);

  // Adding lines.
  void AddLine(const TLineW& Line);
  void AddLine(const TLine& Line, TResonanceUnits Units);
  void AddFromFile(const std::string& FileName);
  void AddFromString(const std::string& Text, TQuantumNumberFormat Format);
  std::string ToString() const;

  // Counts.
  void UpdateCounts();
  bool HasObservations();
  bool AutoFitFlagsPresent();
  int32_t TypeCount(TLineType t) const { return m_counts[size_t(t)]; }

  // Links to calculated data.
  void ClearEV();
  void ClearEigenvalueNumbers();

  void SortLines(TLineSortFunction Compare, int32_t First, int32_t Last);

  // Observations.
  TObservation Observation(int32_t i) const;
  bool MakeObs(TObservation& Obs, int32_t i, bool Force);
  int32_t AddToObservations(const std::string& FileName, int32_t First, int32_t Last,
                            TFitStyle FitStyle, TLineListType ListType, TTakeWeight TakeWeight,
                            int32_t& Warnings);
  void LoadObservations(int32_t First, int32_t Last, TTakeWeight TakeWeight, TLineListType ListType,
                        TFitStyle FitStyle);

  // Assignment from peaks and renames.
  void UpdateAssignment(int32_t i, const TFoundPeak& Peak, TValuesPresent Values);
  bool ConsiderRename(TMNode* Node, const std::string& OldName, bool Apply);

  // The text forms of an observation file, appended to the stream.
  void CopyToStream(TStream& Stream, int32_t First, int32_t Last, TLineListType ListType);

  int32_t Count() const { return m_count; }
  int32_t Capacity() const { return int32_t(Lines.size()); }
  // The window removes and reorders lines itself; the count must stay
  // within the array.
  void SetCount(int32_t n);
  void InvalidateCounts() { m_countsValid = false; }
  bool CountsValid() const { return m_countsValid; }
  TLineW& operator[](int32_t i) { return Lines.at(size_t(i)); }
  const TLineW& operator[](int32_t i) const { return Lines.at(size_t(i)); }

  std::vector<TLineW> Lines; // its length is the capacity
  bool IntensityColumns = false;

private:
  void Grow();
  int32_t m_count = 0;
  bool m_countsValid = false;
  std::array<int32_t, 4> m_counts{};
};
using PLines = TLines*;

namespace LineList {

void SplitCachedName(const TLine& Line, std::string& Branch, std::string& Name);
// -1 no moments, 0 all ranks even, 2 all odd, -2 mixed.
int32_t DetermineBranchRank(TMNode* Node);

int SignComp(double A, double B);
int ByIntensity(const TLineW& A, const TLineW& B);
int ByFrequency(const TLineW& A, const TLineW& B);
int ByWidth(const TLineW& A, const TLineW& B);
int ByWeight(const TLineW& A, const TLineW& B);
int ByUpperState(const TLineW& A, const TLineW& B);
int ByLowerState(const TLineW& A, const TLineW& B);
int ByName(const TLineW& A, const TLineW& B);
int ByBranch(const TLineW& A, const TLineW& B);
int ByEigenvalues(const TStateDef& A, const TStateDef& B);

// The open project, nullptr when there is none.
TMixture* CurrentMixture();

// Registers the reader of project files as observation files.
void Init();

} // namespace LineList

// Converts lines of the list into observations, as the observation reader
// converts the rows of a file; a project file read as an observation file
// goes through its stored line window.
class TOVTLineFormReader : public TOrvanteReader {
public:
  using TOrvanteReader::DoReadOneLine;
  using TOrvanteReader::TOrvanteReader;
  // Lines First .. Last appended to the global observations; the error count.
  int32_t ReadLines(const TLines& Lines, const std::string& FileName, int32_t First, int32_t Last);
  // Fills Obs from one line; true when it is to be added.
  bool DoReadOneLine(const TLineW& Line);
  void ReportError(const std::string& Msg) override;
  int32_t ReadStream(TStream* Stream, const std::string& FileName) override;

  TLineListType ListType = TLineListType::llStandard;

private:
  // The cached manifold of one side; false (after reporting) when the name
  // names no manifold of the current molecule.
  bool FindManifold(const std::string& Name, TManifold*& Cache, TManifold*& Target);
  TMolecule* m_molecule = nullptr;
  TManifold* m_upperManifold = nullptr;
  TManifold* m_lowerManifold = nullptr;
  int32_t m_row = 0;
};
