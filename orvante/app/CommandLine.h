// What the program does with the words of its command line, once at
// start-up: the scan of every word into one RunOptions value, the log
// binding, the value assignments, and either the opening of the named files
// (interactive start) or one batch command or regression check. The outcome
// is one stored exit code: 0, or 1 after any failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/import/FileTypes.h"
#include "utils/Streams.h"

class TMixture;
class TTextStream;

namespace CommandLine {

struct TTemplate {
  std::string ObjectName;
  std::string Path; // absolute
};

// Everything the words ask for, with the defaults of a run without them.
// The scan writes nothing else: the importer, the checks and the fit cycle
// take what they need from here.
struct RunOptions {
  std::string LogFileName;      // "-o", "--o"; empty: the log window (headless: standard output)
  int32_t NWorkers = -1;        // "--np"; -1: the pool's automatic size
  std::string Check;            // "--check": the expected summary of a fit command
  double CheckDerivatives = 0;  // "--checkderivatives"
  double Offset = 0;            // "--offset"
  int32_t QNOMask = 0;          // "--QNOmask"
  bool Sort = false;            // "--sort"
  bool Interpolate = false;     // "--interpolate"
  bool CvtToPert = false;       // "--cvttopert"
  bool SkipELowerCheck = false; // "--skipelowercheck"
  bool DoubleABLevels = false;  // "--doubleablevels"
  bool ExprCheck = false;       // "--exprcheck"
  bool TrackMemory = false;     // "--trackmemory"
  double Tolerance = 1e-4;      // "--tolerance", of the regression checks
  int32_t ExpectedFailures = 0; // "--fail": the check passes with exactly so many
  int32_t LineListMode = 0;     // "--linelistmode": what the line and level checks compare
  std::string CheckFile;        // "--checkfile": the fit check's reference report
  FileTypes::TImportOptions Import;            // "--AllCALPGMpert", "--closed"
  int32_t ConstantsYear = 0;                   // "--CO06" 2006, "--CO10" 2010, 0: as at start-up
  int32_t OrvanteVersion = 0;                  // "--orvanteversion"; the program's own by default
  std::unique_ptr<TStringList> Script;         // "--script", "--exec"; nil until the first
  std::vector<std::string> ScriptFiles;        // the files of "--script"
  std::vector<std::string> MixtureAssignments; // "Mixture." words, the prefix removed
  std::vector<std::string> OverlayAssignments; // "Overlays." words, the prefix removed
  std::vector<TTemplate> Templates;            // "--template"
  std::vector<std::string> Params;             // the positional words in order
  std::vector<bool> OverlayFlags;              // one per positional word, plus one
  std::string StartFolder;
};

inline const std::string LoadFileTime = "Load Comparision File";

// The exit code of the run: 0, or 1 after any failure that the top-level
// handler, the interactive start or a regression check's summary met.
int32_t ExitCode();
void SetExitCode(int32_t code);

// Reads the words (without the program's own path) into the options.
// Matching is exact and case-sensitive; a missing argument at the end reads
// as "". Number conversion errors propagate.
void ScanWords(const std::vector<std::string>& words, RunOptions& options);
// Batch mode: two or more positional words, the first beginning with "--".
bool IsBatchMode(const RunOptions& options);

// Runs everything for one program start; `args` holds the program's own
// path first. Failures end here (top-level handler) and set the exit code.
// The current document (Main::Document) must exist.
bool HandleCommandLine(const std::vector<std::string>& args);

// Binds the thread log: standard output for an empty name, else the file
// (created or truncated). The desktop's log window, when the hook is set,
// takes the place of standard output.
void ConnectLog(const std::string& fileName);
// Makes the log window at its first call (with or without a log file) and
// gives the lines of its log; set by the desktop program, empty in the
// command line.
extern std::function<TStrings*()> LogWindowLines;
// Undoes the binding: the pool shrinks to no workers, the log goes back to
// standard output and the log file is closed.
void DisconnectLogs();
// "Mixture." and "Overlays." assignments and templates (applied at most once).
void ApplyChanges(RunOptions& options);
// The command line on the current log line, words with blanks or quotes quoted.
void WriteParams();
// Raises unless exactly n + 1 positional words were given.
void LastUsedParam(const RunOptions& options, int32_t n);

// The program's version text: "ORVANTE " + version + "." + build + " " +
// build date + "  32 bit (" + compiler + ")".
std::string ComposeVersionInfo();

// ---- batch command rows (in the table's order; a row whose routine has not
// landed falls through to the regression checks, and so to "Bad test:").
struct TBatchContext {
  RunOptions& Options;
  std::vector<std::string> Words; // the full command line, program path first
};
using TBatchRoutine = std::function<void(TBatchContext&)>;
// Fills the row of a command word in place; false when the table has no such row.
bool SetCommand(const std::string& word, TBatchRoutine routine);

// ---- regression checks: each returns the largest deviation and counts the
// values it compared in Tried and the disagreements in Failures (which
// starts at minus the failures "--fail" expects).
struct TCheckContext {
  RunOptions& Options;
  TTextStream& Reference;
  TMixture* Mixture;
  int32_t Tried = 0;
  int32_t Failures = 0;
};
using TCheckRoutine = std::function<double(TCheckContext&)>;
bool SetCheck(const std::string& word, TCheckRoutine routine);

// The seam of the headless interactive start: the first simulation's line
// list, written to the log at the line-list print level.
void MakeFirstLineList(TMixture* mixture);

} // namespace CommandLine
