// The regression checks behind the batch commands: each recomputes from the
// loaded project what a reference file lists (lines, levels, expression
// values, simplified formulas, plot columns), counts what it tried and what
// failed, writes one log line per difference and returns the largest one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvante/engine/MixtureRoot.h"

class TMixture;
class TSimulation;
class TTextStream;
class TStream;
class TextChannel;

// One line of a line list reduced for comparison.
struct TSLine {
  int32_t Ju = 0; // doubled
  int32_t Jl = 0; // doubled
  int32_t SymU = 0;
  int32_t SymL = 0;
  double Freq = 0;
  double Intensity = 0;
  double Strength = 0;
  double ITol = 0; // 0 for calculated lines
  double STol = 0;
};
using TSLineList = std::vector<TSLine>;

namespace CheckOrvante {

// The counters every check shares with the command line. Failures start at
// minus the expected count, so a failure is counted first and printed only
// when the counter is then above zero.
struct TCounters {
  int32_t& NTried;
  int32_t& NFailures;
  double Tolerance = 0;
  double Largest = 0;
  // Counts the failure; true when it is to be printed.
  bool Fail() { return ++NFailures > 0; }
};

// One column of reference numbers: the value last read, its tolerance and
// the column's largest magnitude so far.
struct TColumn {
  double Value = 0, Tol = 0, Max = 0;
};

// The position tolerance used when two lines are matched: the largest
// position tolerance the line-list check has read so far.
extern double FreqDiffThreshold;

// A reference number and its tolerance: 1.6 units of its last written digit,
// at least 1e-14 of MaxAbs (the caller's running maximum of the column).
// "Nan"/"Inf" in any case read as NaN with tolerance 0; other text raises
// "Bad number:" + text.
void VarAndTol(const std::string& text, double& value, double& tol, double& maxAbs);
// The same for the reader's next item; "No Number" at the end of the line.
void NextVarAndTol(TTextStream& reader, double& value, double& tol, double& maxAbs);

int32_t CompareQnos(const TSLine& a, const TSLine& b);
int32_t Compare(const TSLine& a, const TSLine& b, bool& same, bool half);
// Ascending by (SymU, SymL, Ju, Jl, Freq).
void SortLines(TSLineList& list);
// The simulation's calculated lines at or above its intensity threshold;
// EReportException "No lines" without a calculated list.
TSLineList MakeTSLineList(TSimulation* simulation);
void ShowSLine(const TSLine& line, bool full);
// Matches the two lists, blended lines summed by position; the number of
// disagreements found. Lines left at the end of either list count as
// discarded ones.
int32_t CompareLists(TSLineList calc, TSLineList read, double maxStrength, bool quiet);

// The line-listing check ("--testovt", "--testpseudo", "--testgen").
double CheckOrvanteFile(bool generic, TMixture* mixture, TTextStream& reader, int32_t& nTried,
                        double tolerance, int32_t& nFailures, int32_t version, bool pseudo,
                        int32_t lineListMode);
// The level-listing check ("--testeig").
double CheckEigenvalueFile(TMixture* mixture, TTextStream& reader, int32_t& nTried,
                           double tolerance, int32_t& nFailures, int32_t version,
                           int32_t lineListMode);
// Plot columns: the reference against the calculated text in `stream`.
double CheckPlotStream(TMixture* mixture, TTextStream& reader, TStream& stream, int32_t& nTried,
                       double tolerance, int32_t& nFailures);
// ">" expression lines, each followed by its expected value ("--testexpr").
double CheckExprs(TTextStream& reader, int32_t& nTried, double tolerance, int32_t& nFailures);
// ">" expression lines, each followed by its expected simplified text
// ("--testalg"); "Expand" expands every later entry.
double CheckAlg(TTextStream& reader, int32_t& nTried, double tolerance, int32_t& nFailures);

// What the line check asks of a level block: what the line walk asks, so that the
// blocks it left in the cache serve, widths and derivatives included.
TMatElemTypes LevelTypes();

// The blank- or tab-separated items of a line.
std::vector<std::string> SplitItems(const std::string& line);

// The rows of the regression checks and level listings in the command
// line's tables; called once at start-up.
void RegisterCommands();

} // namespace CheckOrvante
