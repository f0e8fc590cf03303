/*
 * Turns the words of the command line into one run of the program. HandleCommandLine scans them
 * into a RunOptions value, binds the log, sets the physical constants and then goes one of two
 * ways: InteractiveStart opens each named file and lists the first simulation, while RunBatch
 * loads a project and looks the command up in a table. A command without a matching routine there
 * goes on to RunCheck, which compares the project with a reference file and writes a summary line.
 * Both tables have empty rows that SetCommand and SetCheck can fill, which has to happen before
 * the command runs. The words, the log stream and the exit code are file-level state shared by
 * these steps, and failures end as an exit code of 1.
 */
#include "orvante/app/CommandLine.h"

#include <cstdio>
#include <filesystem>

#include "lutils/DataSource.h"
#include "lutils/Units.h"
#include "orvante/app/CheckFit.h"
#include "orvante/app/CheckImport.h"
#include "orvante/app/Main.h"
#include "orvante/engine/Exporter.h"
#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Progress.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/node/Global.h"
#include "utils/Clock.h"
#include "utils/Expr.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/TextAssign.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Prompts.h"

namespace CommandLine {

namespace {

int32_t g_exitCode = 0;
// Tells TopLevelFailure whether ConnectLog has succeeded yet. A failure before that, such as a bad
// number in the scan, must bind a log itself or its message would have nowhere to go.
bool g_logConnected = false;
std::vector<std::string> g_words;         // the whole command line, program path first
// Owned here while the log channel writes into it, so the channel has to be closed or rebound
// before this pointer is reset.
std::unique_ptr<TFileStream> g_logStream; // the "-o" file

// ---- the version record of the program
// Saved projects carry the decoded version, and the reader applies the
// rules of older files below it: it must stay in step with the run-time
// library's version text.
struct TVersionRecord {
  std::string Version = "11.0";
  int32_t Build = 0;
  std::string BuildDate;
};

std::string BuildDate() {
  // __DATE__ is "Mmm dd yyyy", __TIME__ "hh:mm:ss": shown as "d mmm yyyy h:nn".
  const std::string d = __DATE__, t = __TIME__;
  // __DATE__ pads a one-digit day with a blank, so the two characters are trimmed before
  // conversion: " 7" gives 7.
  const int day = StrToIntDef(Trim(d.substr(4, 2)), 1);
  // Going through an integer drops the leading zero of the hour: "09:05:30" ends up as "9:05",
  // while the minutes are copied as text and keep theirs.
  const int hour = StrToIntDef(t.substr(0, 2), 0);
  return IntToStr(day) + " " + d.substr(0, 3) + " " + d.substr(7, 4) + " " + IntToStr(hour) + ":" +
         t.substr(3, 2);
}

// Built at the first call and shared afterwards, so the build date is composed once.
const TVersionRecord& Project() {
  static const TVersionRecord record{"11.0", 0, BuildDate()};
  return record;
}

std::string CompilerIdentification() {
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as g++.
  std::string id = "clang " + std::string(__clang_version__);
#elif defined(__GNUC__)
  std::string id = "g++ " + std::string(__VERSION__);
#else
  std::string id = "c++";
#endif
#if defined(__x86_64__)
  id += " x86_64";
#elif defined(__aarch64__)
  id += " aarch64";
#endif
#if defined(__linux__)
  id += "-Linux";
#elif defined(__APPLE__)
  id += "-Darwin";
#endif
  // An architecture or system that none of the tests above knows adds nothing, and the text then
  // ends with what was recognised.
  return id;
}

// ---- the word scan: one row per switch
using TSwitchAction = void (*)(RunOptions& o, const std::vector<std::string>& args);

// ScanWords hands Action exactly NArgs words, padding with empty ones at the end of the line. An
// action may therefore index a[0] up to a[NArgs - 1] without a test, and raising an index means
// raising NArgs too.
struct TSwitch {
  const char* Word;
  int32_t NArgs;
  TSwitchAction Action;
};

// A switch's number: the reader's message, as the format error it is.
double ReadNumber(const std::string& s) {
  // Parsed in extended precision and narrowed to double only on return.
  Extended x;
  if (!MathSup::TryStrToFloatEx(s, x))
    throw EConvertError(s + " is not a valid floating point number");
  return double(x);
}

void AppendScript(RunOptions& o, const std::string& line) {
  // The list stays null until the first line arrives, so a run without "--script" or "--exec"
  // passes a null script on.
  if (!o.Script) o.Script = std::make_unique<TStringList>();
  o.Script->Add(line);
}

// The error_code overload keeps a bad path from throwing: it just counts as not there. A directory
// is not a regular file and gives false as well.
bool FileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// Rows with an empty action still matter. Without its row "--ovt" would become a positional word,
// and so would the file name after it, which could shift the command and files or even switch the
// run to batch mode. The actions capture nothing, as they must to convert to the plain function
// pointer of TSwitch.
const TSwitch kSwitches[] = {
    {"--tolerance", 1, [](RunOptions& o, const auto& a) { o.Tolerance = ReadNumber(a[0]); }},
    {"--fail", 1, [](RunOptions& o, const auto& a) { o.ExpectedFailures = StrToInt(a[0]); }},
    {"--linelistmode", 1, [](RunOptions& o, const auto& a) { o.LineListMode = StrToInt(a[0]); }},
    {"--sort", 0, [](RunOptions& o, const auto&) { o.Sort = true; }},
    {"--offset", 1, [](RunOptions& o, const auto& a) { o.Offset = ReadNumber(a[0]); }},
    {"--checkderivatives", 1,
     [](RunOptions& o, const auto& a) { o.CheckDerivatives = ReadNumber(a[0]); }},
    {"-o", 1, [](RunOptions& o, const auto& a) { o.LogFileName = a[0]; }},
    {"--o", 1, [](RunOptions& o, const auto& a) { o.LogFileName = a[0]; }},
    {"--ovt", 1, [](RunOptions&, const auto&) {}},
    {"--interpolate", 0, [](RunOptions& o, const auto&) { o.Interpolate = true; }},
    {"--np", 1, [](RunOptions& o, const auto& a) { o.NWorkers = StrToInt(a[0]); }},
    {"--check", 1, [](RunOptions& o, const auto& a) { o.Check = a[0]; }},
    {"--checkfile", 1, [](RunOptions& o, const auto& a) { o.CheckFile = a[0]; }},
    {"--orvanteversion", 1,
     [](RunOptions& o, const auto& a) { o.OrvanteVersion = Global::DecodeOrvanteVersion(a[0]); }},
    {"--cvttopert", 0, [](RunOptions& o, const auto&) { o.CvtToPert = true; }},
    {"--skipelowercheck", 0, [](RunOptions& o, const auto&) { o.SkipELowerCheck = true; }},
    {"--doubleablevels", 0, [](RunOptions& o, const auto&) { o.DoubleABLevels = true; }},
    {"--QNOmask", 1, [](RunOptions& o, const auto& a) { o.QNOMask = StrToInt(a[0]); }},
    {"--exprcheck", 0, [](RunOptions& o, const auto&) { o.ExprCheck = true; }},
    {"--overwrite", 0, [](RunOptions&, const auto&) {}},
    {"--newovt", 0, [](RunOptions&, const auto&) {}},
    {"--AllCALPGMpert", 0, [](RunOptions& o, const auto&) { o.Import.AllPerturbations = true; }},
    {"--closed", 0, [](RunOptions& o, const auto&) { o.Import.Closed = true; }},
    {"--CO06", 0, [](RunOptions& o, const auto&) { o.ConstantsYear = 2006; }},
    {"--CO10", 0, [](RunOptions& o, const auto&) { o.ConstantsYear = 2010; }},
    {"--overlay", 1,
     [](RunOptions& o, const auto& a) {
       // The name and its flag are pushed together because Params and OverlayFlags are read with
       // the same index.
       o.Params.push_back(a[0]);
       o.OverlayFlags.push_back(true);
     }},
    {"--trackmemory", 0, [](RunOptions& o, const auto&) { o.TrackMemory = true; }},
    {"--times", 0, [](RunOptions&, const auto&) {}},
    {"--script", 1,
     [](RunOptions& o, const auto& a) {
       // The file is read during the scan, relative to the folder the program started in. Its
       // lines join those of "--exec" in command-line order: a two-line file followed by one
       // "--exec" gives a script of three lines.
       TStringList lines;
       lines.LoadFromFile(a[0]);
       o.ScriptFiles.push_back(a[0]);
       for (const std::string& l : lines.Items())
         AppendScript(o, l);
     }},
    {"--exec", 1, [](RunOptions& o, const auto& a) { AppendScript(o, a[0]); }},
    {"--template", 2,
     [](RunOptions& o, const auto& a) {
       // A missing table file is reported and left out of the list, and the scan goes on.
       if (FileExists(a[1])) {
         std::error_code ec;
         // Made absolute now, because the current folder can change between the scan and the use
         // of the path, for instance through ChangeFolder.
         const auto full = std::filesystem::absolute(a[1], ec).lexically_normal();
         o.Templates.push_back({a[0], ec ? a[1] : full.string()});
       } else {
         // The log is bound only after the scan, so this message goes to standard error.
         std::fprintf(stderr, "Template file %s not found\n", a[1].c_str());
       }
     }},
    {"--nocalc", 0, [](RunOptions&, const auto&) {}},
};

// ---- the usage text of "--help": every switch, batch command and check
// with what it takes, one line each.
const char* const kUsage =
    "Usage: orvante-cli [switches] [Mixture.path=value ...] [files ...]\n"
    "       orvante-cli [switches] --<command> project [files ...]\n"
    "\n"
    "Without a command the files are opened (projects, observation files, overlays)\n"
    "and the line list of the first simulation is written to the log.\n"
    "\n"
    "Switches:\n"
    "  -o file, --o file        write the log to file (default: standard output)\n"
    "  --np n                   number of worker threads (0: none)\n"
    "  --script file            apply each line of file to the project\n"
    "  --exec text              apply one line to the project\n"
    "  --template object file   fill the named object from a table file\n"
    "  --overlay file           open file as an overlay\n"
    "  --tolerance x            tolerance of the regression checks (1e-4)\n"
    "  --fail n                 a check passes with exactly n failures\n"
    "  --linelistmode n         what the line and level checks compare\n"
    "  --check summary          the expected summary of a fit command\n"
    "  --checkfile file         the reference report of a fit check\n"
    "  --checkderivatives x     compare derivatives with steps of x\n"
    "  --offset x               frequency offset of the catalogue check\n"
    "  --QNOmask n              quanta the catalogue check leaves out\n"
    "  --skipelowercheck        the catalogue check leaves lower energies out\n"
    "  --doubleablevels         the catalogue check doubles A/B levels\n"
    "  --sort, --interpolate    how the overlay check compares\n"
    "  --orvanteversion v       the version whose file rules apply\n"
    "  --cvttopert              turn state parameters into perturbations first\n"
    "  --exprcheck              check numeric against symbolic matrix elements\n"
    "  --AllCALPGMpert          SPFIT/SPCAT import: asymmetric-top terms as perturbations\n"
    "  --closed                 SPFIT/SPCAT import: never an electron spin\n"
    "  --CO06, --CO10           the 2006 or 2010 CODATA constants\n"
    "  --trackmemory            track memory in use\n"
    "  --ovt f, --overwrite, --newovt, --times, --nocalc   accepted and ignored\n"
    "  -h, --help               this text\n"
    "\n"
    "Commands (the project file comes next):\n"
    "  --listnodes              list the model tree\n"
    "  --energies, --energiesbysymmetry   list the levels\n"
    "  --qtable                 the partition-function table\n"
    "  --fit obs, --intensityfit obs, --fitlower obs, --fitupper obs,\n"
    "  --fitcdlower obs, --fitcdupper obs   fit the project to an observation file\n"
    "  --H(selection), --T(selection)   export Hamiltonian or transition matrices\n"
    "  --import kind file [more]  make the imported model the project\n"
    "                           (kind: hitran, exomol [transitions files], lmatrix)\n"
    "\n"
    "Regression checks (project, then reference file):\n"
    "  --testovt, --testpseudo, --testeig, --testexpr, --testalg, --testjplcat,\n"
    "  --testparimport, --testparimportclosed, --testhitranimport, --testovtimport,\n"
    "  --checkcalcpar, --testspecview, --testspecviewghz, --testjb95,\n"
    "  --testovr [--sort|--interpolate]   each ends with \"OK (n)\" or \"k failure(s) out of n\"\n"
    "\n"
    "The README describes each command and what the program does not do yet.\n";

// ---- the batch command table, in its fixed order: later commands fill
// their rows in place, so the first row that matches stays the same.
struct TCommandRow {
  std::string Word;
  // True: the command only has to begin with Word, so that "--H(" also takes the selection written
  // behind it. False: the whole word must be equal.
  bool Prefix;
  // Empty until a routine is set; RunBatch passes over an empty row and RunCheck then reports it
  // by name.
  TBatchRoutine Run;
};

// Declared ahead because RunBatch searches the table, while its rows name routines that are
// defined further down.
std::vector<TCommandRow>& Commands();

struct TCheckRow {
  std::string Word;
  // The n of LastUsedParam, counted from the command as word 0: 2 means command, project and
  // reference file, 3 allows and requires one more word.
  int32_t LastWord; // -1: the last word of the command line
  TCheckRoutine Run;
};

std::vector<TCheckRow>& Checks() {
  // A local static is built at first use, so SetCheck can fill rows from other code whatever the
  // order in which static objects are initialised.
  static std::vector<TCheckRow> rows = {
      {"--testvexa", 2, {}},        {"--testold", 2, {}},
      {"--testoldnoom", 2, {}},     {"--testoldnof1", 2, {}},
      {"--testoldnoomega", 2, {}},  {"--testovt", 2, {}},
      {"--testplot", -1, {}},       {"--testeplot", -1, {}},
      {"--testpseudo", 2, {}},      {"--testgen", 2, {}},
      {"--testeig", 2, {}},         {"--testovr", 2, {}},
      {"--testexpr", 2, {}},        {"--testalg", 2, {}},
      {"--testjplcat", 2, {}},      {"--testspecview", 2, {}},
      {"--testspecviewghz", 2, {}}, {"--testjb95", 2, {}},
      {"--testlimport", 2, {}},     {"--testhitranimport", 2, {}},
      {"--testparimport", 2, {}},   {"--testparimportclosed", 2, {}},
      {"--testovtimport", 2, {}},   {"--checkcalcpar", 2, {}},
      {"--testautofit", 3, {}},     {"--testreassign", 3, {}},
  };
  return rows;
}

TMainDocument& Document() {
  TMainDocument* d = Main::Document();
  if (!d) throw Exception("No document");
  return *d;
}

// Null when there is no global mixture or when it is not a TMixture, so callers have to test the
// result.
TMixture* CurrentMixture() {
  return dynamic_cast<TMixture*>(Global::GlobalMixture());
}

std::string Normalised(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

void ChangeFolder(const std::string& folder) {
  std::error_code ec;
  // An empty folder means stay: the parent path of a plain "ref.txt" is empty. A folder that
  // cannot be entered is ignored, and the current one stays in force.
  if (!folder.empty()) std::filesystem::current_path(folder, ec);
}

std::string WholeCommandLine() {
  std::string s;
  for (const std::string& w : g_words)
    s += (s.empty() ? "" : " ") + w;
  return s;
}

// A log file that is one of the input files would be truncated by binding it.
void RefuseInputAsLog(const RunOptions& o) {
  if (o.LogFileName.empty()) return;
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist yet, which is the usual case for
  // a new log file.
  const auto log = std::filesystem::weakly_canonical(o.LogFileName, ec);
  std::vector<std::string> inputs = o.Params;
  inputs.insert(inputs.end(), o.ScriptFiles.begin(), o.ScriptFiles.end());
  for (const std::string& p : inputs) {
    std::error_code ec2;
    // Two existing files are compared by identity, so a link or another spelling of the same file
    // is caught. If the input does not exist, only the resolved paths can be compared. An error in
    // either comparison counts as different.
    const bool same = std::filesystem::exists(p, ec2)
                          ? std::filesystem::equivalent(o.LogFileName, p, ec2) && !ec2
                          : !ec && std::filesystem::weakly_canonical(p, ec2) == log;
    if (same) throw EReportException("Log file " + o.LogFileName + " is one of the input files");
  }
}

// Any other year, including the default 0, changes nothing and leaves the constants as they were
// at start-up.
void SetupConstants(int32_t year) {
  if (year == 2006) {
    Units::SetupUnitFactors(6.62606896e-34, 1.602176487e-19, 6.02214179e23, 1.3806504e-23,
                            9.27400915e-24, 5.2917720859e-11, "CODATA 2006");
    // Set after SetupUnitFactors, so this is the value that stays in the cm1 entry for 2006.
    Units::BoltzmannConstants[size_t(TResonanceUnits::cm1)] = 0.6950356302826;
  } else if (year == 2010) {
    Units::SetupUnitFactors(6.62606957e-34, 1.602176565e-19, 6.02214129e23, 1.3806488e-23,
                            9.27400968e-24, 5.2917721092e-11, "CODATA 2010");
  }
}

void TopLevelFailure(const std::exception& e) {
  // Falls back to the default log when the failure came before the binding, for example because
  // the log file itself could not be created.
  if (!g_logConnected) ConnectLog("");
  TextChannel& log = Worker::Log();
  Worker::ConsiderException(log, e);
  // The complete command line is added so that a log collected from many runs shows which one
  // failed.
  log.WriteLn(std::string("**** failure Exception:") + e.what() + ":" + WholeCommandLine());
  log.Flush();
  Prompts::Current().ErrorBox("Error",
                              std::string("Error while processing parameters: ") + e.what());
  g_exitCode = 1;
}

void StartPool(const RunOptions& o) {
  Worker::StartWorkers(o.NWorkers, &TOrvanteWorker::Create);
}

// ---- the interactive start
void InteractiveStart(RunOptions& o) {
  StartPool(o);
  TMainDocument& doc = Document();
  // Guarantees a project before the loop, so that overlays can be opened without naming a project
  // first.
  if (!doc.Mixture()) doc.EmptyMixtureItemClick();
  bool loaded = false;
  for (size_t i = 0; i < o.Params.size(); ++i) {
    const std::string& word = o.Params[i];
    // Each file has its own handler: one that fails sets the exit code and shows its error, and
    // the remaining files are still tried.
    try {
      // A missing data file is the overlay loader's to report, with the
      // file error in the log; anything else is said to be missing here.
      TMixtureReader reader = nullptr;
      const std::string ext = FileTypes::Extension(word);
      const bool dataFile =
          ext != ".ovt" && ext != ".xml" &&
          Global::FileType(word, o.OverlayFlags[i], reader) == Global::TFileType::fiOverlay;
      if (!dataFile && !FileExists(word)) throw EReportException(word + " does not exist");
      // Asked for again in each round instead of being kept, so the units come from the project
      // that is current when this file is opened.
      TMixture* m = doc.Mixture();
      const TResonanceUnits units =
          m ? m->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1;
      Global::LoadGeneralFile(word, i > 0, o.OverlayFlags[i], units);
      loaded = true;
      ChangeFolder(o.StartFolder);
    } catch (const std::exception& e) {
      Prompts::Current().ErrorBox("Error", "Error on loading " + word + ":" + "\n" + e.what());
      g_exitCode = 1;
    }
  }
  // Applied after the files are open, so that the assignments act on the loaded project and not on
  // the empty one made above.
  ApplyChanges(o);
  // Headless there is no window to replot when first shown: the line list
  // goes to the log instead.
  if (o.Params.empty()) {
    Worker::Log().WriteLn(Global::VersionInfo());
    Worker::Log().WriteLn("orvante-cli --help lists the switches and commands.");
    return;
  }
  // One opened file is enough to go on; the flag stays false only if every file failed.
  if (!loaded) return; // nothing to list for files that did not open
  try {
    MakeFirstLineList(doc.Mixture());
  } catch (const std::exception& e) {
    doc.HandleException(e);
    g_exitCode = 1;
  }
}

// ---- batch mode
void RunCheck(TBatchContext& ctx);

void RunBatch(RunOptions& o) {
  StartPool(o);
  TMainDocument& doc = Document();
  std::vector<std::string>& params = o.Params;
  // Copied, not referenced, because params is modified below. IsBatchMode has made sure that there
  // are at least two words.
  const std::string cmd = params[0];
  const bool importing = cmd == "--import";
  if (!importing) {
    doc.ShowLogPending = true;
    doc.EmptyMixtureItemClick();
    // Checked before loading so that a wrong project name gives this plain message.
    if (!FileExists(params[1])) throw EReportException(params[1] + " does not exist");
    Global::LoadGeneralFile(params[1], o.OverlayFlags[1], true, TResonanceUnits::cm1);
    if (params.size() > 2) {
      // The last word is taken as the observation file. In "--fit p.ovt data\obs.txt" it becomes
      // "data/obs.txt", and both params and the document hold that form.
      params.back() = Normalised(params.back());
      doc.ObsFileName = params.back();
    }
    // Back to the start folder, so that relative names among the later words still mean what they
    // meant on the command line.
    ChangeFolder(o.StartFolder);
    // An import replaces the project: its assignments wait for the new one.
    ApplyChanges(o);
  }
  if (TMixture* m = CurrentMixture()) {
    if (o.CvtToPert) m->ConvertToPerturbations();
    // The problem is returned and not thrown: it is logged, and the command still runs.
    if (std::unique_ptr<Exception> e = m->FixupProperties())
      Worker::Log().WriteLn("Load Exception: " + std::string(e->what()));
    // Import applies the script itself once the new model is in place; applying it here as well
    // would change the project that is about to be replaced.
    if (!importing && cmd != "--testovtimport" && cmd != "--testlimport")
      CheckImport::ApplyScript(m, o.Script.get());
  }

  TBatchContext ctx{o, g_words};
  // The first matching row that has a routine wins and ends the search. A matching row without one
  // does not stop the loop, so the command reaches RunCheck.
  for (TCommandRow& row : Commands()) {
    const bool match = row.Prefix ? cmd.rfind(row.Word, 0) == 0 : cmd == row.Word;
    if (match && row.Run) {
      row.Run(ctx);
      return;
    }
  }
  RunCheck(ctx);
}

void ListNodes(TBatchContext& ctx) {
  // Exactly the command and the project: a further word raises before anything is listed.
  LastUsedParam(ctx.Options, 1);
  if (TMixture* m = CurrentMixture()) m->ListNodes(Worker::Log());
}

void Import(TBatchContext& ctx) {
  const RunOptions& o = ctx.Options;
  const std::vector<std::string>& params = o.Params;
  const FileTypes::TFileFormat* format = FileTypes::ImportKind(params[1]);
  // Only a kind that loads further files takes more than the one file.
  if (!format || !format->ImportFurther || params.size() < 4) LastUsedParam(o, 2);
  // The file is opened before the kind is known, as the reference file of a check.
  TFreeFormatStream stream(params[2], false);
  stream.FileName = params[2];
  if (!format) throw EReportException("Unknown import:" + params[1]);
  std::unique_ptr<TMixture> m = format->Run(stream, o.Import);
  if (!m) throw EReportException("Nothing imported from " + params[2]);
  // At least three words are certain here. LastUsedParam(o, 2) raises for fewer, and the only way
  // past it needs four.
  const std::vector<std::string> more(params.begin() + 3, params.end());
  // Extra files imply four or more words, and the test above let those through only for a kind
  // that has an ImportFurther routine.
  if (!more.empty()) format->ImportFurther(m.get(), more);
  // Taken before the move: the document owns the mixture afterwards and m is null, while the
  // script still needs the object.
  TMixture* raw = m.get();
  Document().SetMixture(std::move(m));
  // Applied once the imported project is current: before, the empty
  // project that the import replaced received them and they were lost.
  ApplyChanges(ctx.Options);
  CheckImport::ApplyScript(raw, ctx.Options.Script.get());
}

// The export reads the selection from the word's "(" on.
void ExportH(TBatchContext& ctx) {
  LastUsedParam(ctx.Options, 1);
  // Skips the three characters "--H": the word "--H(abc)" hands "(abc)" to the exporter.
  Exporter::ExportHamiltonian(ctx.Options.Params[0].substr(3));
}

void ExportT(TBatchContext& ctx) {
  LastUsedParam(ctx.Options, 1);
  Exporter::ExportTransitionMatrix(ctx.Options.Params[0].substr(3));
}

TBatchRoutine Fit(TFitEntry entry) {
  // The entry is captured by value, since the returned routine lives in the command table long
  // after this call has ended.
  return [entry](TBatchContext& ctx) { FitHelper(entry, ctx.Options); };
}

// The fits against overlays open word 2 as an overlay before their count
// check, in the plot units of the first simulation.
TBatchRoutine OverlayFit(TFitEntry entry) {
  return [entry](TBatchContext& ctx) {
    const RunOptions& o = ctx.Options;
    // With fewer than three words this call is certain to raise, so Params[2] exists below. Too
    // many words are not rejected at this point.
    if (o.Params.size() < 3) LastUsedParam(o, 2);
    TMixture* m = CurrentMixture();
    TSimulation* sim = m ? m->GetSimulation(0) : nullptr;
    Global::AddOverlay(o.Params[2], true,
                       sim ? sim->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1);
    FitHelper(entry, o);
  };
}

std::vector<TCommandRow>& Commands() {
  static std::vector<TCommandRow> rows = {
      {"--H(", true, ExportH},
      {"--T(", true, ExportT},
      {"--fit", false, Fit(TFitEntry::feLine)},
      {"--intensityfit", false, Fit(TFitEntry::feIntensity)},
      {"--fitlower", false, Fit(TFitEntry::feELower)},
      {"--fitupper", false, Fit(TFitEntry::feEUpper)},
      {"--contourfit", false, OverlayFit(TFitEntry::feContour)},
      {"--fitcdlower", false, Fit(TFitEntry::feCDLower)},
      {"--fitcdupper", false, Fit(TFitEntry::feCDUpper)},
      {"--overlaysumfit", false, OverlayFit(TFitEntry::feOverlaySum)},
      {"--autofit", false, {}},
      {"--reassign", false, {}},
      {"--regenerate", false, {}},
      {"--deleteunused", false, {}},
      {"--plot", false, {}},
      {"--eplot", false, {}},
      {"--listnodes", false, ListNodes},
      {"--energies", false, {}},
      {"--energiesbysymmetry", false, {}},
      {"--qtable", false, {}},
      {"--import", false, Import},
  };
  return rows;
}

void RunCheck(TBatchContext& ctx) {
  std::vector<std::string>& params = ctx.Options.Params;
  const std::string cmd = params[0];
  // The command is known before any file is opened: the word after a
  // command that writes a file is its output, never a reference to read.
  for (const TCommandRow& r : Commands())
    if (!r.Run && (r.Prefix ? cmd.rfind(r.Word, 0) == 0 : cmd == r.Word))
      throw EReportException(cmd + ": Not Yet Implemented");
  const TCheckRow* row = nullptr;
  // There is no break, so the last row with the word would win; the words in the table are all
  // different.
  for (const TCheckRow& r : Checks())
    if (r.Word == cmd) row = &r;
  if (!row) throw EReportException("Bad test:" + cmd);
  if (!row->Run) throw EReportException(cmd + ": Not Yet Implemented");
  if (params.size() > 2) params[2] = Normalised(params[2]);
  // Empty when no reference was given; opening the stream then decides what happens.
  const std::string ref = params.size() > 2 ? params[2] : std::string();
  static Profile::TSectionName loadTime("Load Comparision File");
  std::unique_ptr<TTextStream> reader;
  Profile::TStart(loadTime);
  // The timing section has to be closed on failure too, so the exception is caught, the section
  // ended and the same exception passed on.
  try {
    reader = std::make_unique<TTextStream>(ref, false);
  } catch (...) {
    Profile::TEnd(loadTime);
    throw;
  }
  Profile::TEnd(loadTime);
  reader->FileName = ref;
  reader->AllowMissing = true;
  // Started after the reference file is opened, so the seconds in the summary leave out the
  // project load and the opening of that file.
  const int64_t start = Clock::Read();
  // Only after opening: a relative "data/ref.txt" would otherwise be looked for as
  // "data/data/ref.txt".
  ChangeFolder(std::filesystem::path(ref).parent_path().string());
  // The size is 64 bits wide and the stage takes 32, so larger files are capped at INT32_MAX
  // instead of wrapping to a negative length.
  Progress::TStage stage("Checking", int32_t(std::min<int64_t>(reader->Size(), INT32_MAX)));

  TCheckContext check{ctx.Options, *reader, CurrentMixture()};
  // Starting below zero makes the expected count come out as 0: with "--fail 3", three
  // disagreements give OK. Fewer fail too, since two leave -1, which is not 0.
  check.Failures = -ctx.Options.ExpectedFailures;
  const double largest = row->Run(check);
  // Counted after the check has run, so a surplus word raises here and replaces the summary line.
  // With -1 the limit is the last word but at least 2: four words give 3 and pass.
  LastUsedParam(ctx.Options,
                row->LastWord < 0 ? std::max(2, int32_t(params.size()) - 1) : row->LastWord);

  int32_t& failures = check.Failures;
  // Adds the expression failures counted since HandleCommandLine zeroed the counter, which
  // includes those met while the project was loaded.
  failures += Global::NExprFailures.load();
  std::string line;
  if (failures != 0) {
    line = IntToStr(failures) + " failure(s) out of " + IntToStr(check.Tried);
    if (Global::NExprFailures.load() > 0)
      line += " of which " + IntToStr(Global::NExprFailures.load()) + " expression failures ";
    g_exitCode = 1;
  } else {
    line = "OK (" + Format("%5d", check.Tried) + ")";
  }
  const double seconds = double(Clock::Read() - start) / Clock::ClockFrequency();
  line += " Largest Error = " + Format("%20e", largest) + Format("%10.3f", seconds) + " s  :";
  // Starts at 1 to leave out the program path, so that summaries from different installations can
  // be compared.
  for (size_t i = 1; i < ctx.Words.size(); ++i)
    line += " " + ctx.Words[i];
  Worker::Log().WriteLn(line);
}

} // namespace

int32_t ExitCode() {
  return g_exitCode;
}
void SetExitCode(int32_t code) {
  g_exitCode = code;
}

// HandleCommandLine feeds this text to DecodeOrvanteVersion to get the default version, so the
// leading name and number are data as well as display. The bit count comes from the pointer size:
// 8 bytes give 64.
std::string ComposeVersionInfo() {
  const TVersionRecord& p = Project();
  return "ORVANTE " + p.Version + "." + IntToStr(p.Build) + " " + p.BuildDate + "  " +
         IntToStr(int32_t(sizeof(void*) * 8)) + " bit (" + CompilerIdentification() + ")";
}

void ScanWords(const std::vector<std::string>& words, RunOptions& o) {
  for (size_t i = 0; i < words.size();) {
    const std::string& w = words[i++];
    // Tested before the switch table; the 8 characters of "Mixture." are cut off, so "Mixture.a=1"
    // is stored as "a=1".
    if (w.rfind("Mixture.", 0) == 0) {
      o.MixtureAssignments.push_back(w.substr(8));
      continue;
    }
    if (w.rfind("Overlays.", 0) == 0) {
      o.OverlayAssignments.push_back(w.substr(9));
      continue;
    }
    const TSwitch* sw = nullptr;
    for (const TSwitch& s : kSwitches)
      if (w == s.Word) {
        sw = &s;
        break;
      }
    if (!sw) {
      // A word that is no switch is positional, even if it begins with "--": this is how batch
      // commands and "--help" reach Params.
      o.Params.push_back(w);
      o.OverlayFlags.push_back(false);
      continue;
    }
    std::vector<std::string> args;
    // The following words are taken whatever they look like, so "-o --help" names a log file. At
    // the end of the line an empty string stands in: a final "-o" leaves the log at its default.
    for (int32_t k = 0; k < sw->NArgs; ++k)
      args.push_back(i < words.size() ? words[i++] : std::string());
    sw->Action(o, args);
  }
  // Leaves one false entry beyond the last word, so the flag at index Params.size() can also be
  // read.
  o.OverlayFlags.resize(o.Params.size() + 1, false);
}

bool IsBatchMode(const RunOptions& o) {
  return o.Params.size() > 1 && o.Params[0].rfind("--", 0) == 0;
}

std::function<TStrings*()> LogWindowLines;

void ConnectLog(const std::string& fileName) {
  // The file first: when it cannot be made, the log stays where it was.
  std::unique_ptr<TFileStream> file;
  if (!fileName.empty()) file = std::make_unique<TFileStream>(fileName, fmCreate);
  TextChannel& log = Worker::Log();
  // Closed while the previous file stream still exists, because the next line destroys that
  // stream.
  log.Close();
  g_logStream = std::move(file);
  // The window is made in both cases; only without a file does it take the log.
  TStrings* window = LogWindowLines ? LogWindowLines() : nullptr;
  if (window && !g_logStream) {
    TextAssign::AssignStrings(log, *window);
    log.Rewrite();
  } else if (!g_logStream) {
    TextFile::AssignStdOut(log);
  } else {
    TextAssign::AssignStream(log, *g_logStream);
    log.Rewrite();
  }
  g_logConnected = true;
}

void DisconnectLogs() {
  // The pool is shrunk to no workers before the log is taken apart.
  Worker::StartWorkers(0, nullptr);
  TextChannel& log = Worker::Log();
  log.Flush();
  log.Close();
  log.ResetChannel();
  TextFile::AssignStdOut(log);
  // Last of all: the channel points to standard output by now and no longer refers to the stream.
  g_logStream.reset();
}

void ApplyChanges(RunOptions& o) {
  if (!o.MixtureAssignments.empty() || !o.Templates.empty()) {
    TMixture* m = CurrentMixture();
    // Without a current project the assignments get a new empty one, which the document then owns.
    if (!m) {
      Document().SetMixture(std::unique_ptr<TMixture>(TMNode::New<TMixture>(nullptr)));
      m = CurrentMixture();
    }
    // Taken out of the options before they are applied, so a second call finds nothing and an
    // assignment that throws is not tried again.
    std::vector<std::string> assignments = std::move(o.MixtureAssignments);
    o.MixtureAssignments.clear();
    for (const std::string& a : assignments)
      m->HandleAssignment(a);
    // The table engine that applies templates comes later; a requested
    // template must not be skipped silently.
    if (!o.Templates.empty()) {
      o.Templates.clear();
      throw Mixture::NotYet();
    }
  }
  // While there is no overlay root the assignments stay in the options, and a later call can still
  // apply them.
  if (TMNode* overlays = Global::GlobalOverlays()) {
    std::vector<std::string> assignments = std::move(o.OverlayAssignments);
    o.OverlayAssignments.clear();
    for (const std::string& a : assignments)
      overlays->HandleAssignment(a);
  }
}

void WriteParams() {
  TextChannel& log = Worker::Log();
  for (size_t i = 1; i < g_words.size(); ++i) {
    std::string w = g_words[i];
    if (w.find(' ') != std::string::npos || w.find('"') != std::string::npos)
      w = "\"" + StringReplaceAll(w, "\"", "\"\"") + "\"";
    log.Write(" " + w);
  }
}

// Here n is the index of the last word used, which equals the number of words after the command.
// With n = 1 and the words "--listnodes p.ovt x" the count is 3, so one unused word is reported,
// starting from x.
void LastUsedParam(const RunOptions& o, int32_t n) {
  const int32_t count = int32_t(o.Params.size());
  if (n + 1 < count)
    throw EReportException(Format("%d unused or unrecognized parameter(s), starting from %s ",
                                  count - n - 1, o.Params[size_t(n + 1)]));
  if (n + 1 > count) throw EReportException(Format("Expecting at least %d filenames", n));
}

bool SetCommand(const std::string& word, TBatchRoutine routine) {
  for (TCommandRow& r : Commands())
    if (r.Word == word) {
      // Replaces whatever the row held, so the last routine set for a word is the one that runs.
      // The row keeps its place in the search order.
      r.Run = std::move(routine);
      return true;
    }
  return false;
}

bool SetCheck(const std::string& word, TCheckRoutine routine) {
  for (TCheckRow& r : Checks())
    if (r.Word == word) {
      r.Run = std::move(routine);
      return true;
    }
  return false;
}

void MakeFirstLineList(TMixture* m) {
  if (!m) return;
  TSimulation* sim = m->GetSimulation(0);
  if (!sim) return;
  // Levels from plCSV upwards, apart from plDetail, are left as they are; the others are switched
  // to plLineList for this one list.
  const TPrintLevel saved = m->GetPrintLevel();
  if (saved < TPrintLevel::plCSV || saved == TPrintLevel::plDetail)
    m->ModifySetting(TMixture::sPrintLevel, int32_t(TPrintLevel::plLineList), false, false);
  // The destructor puts the old level back on every way out, including the exception raised by the
  // last line of this function.
  struct TRestore {
    TMixture* m;
    TPrintLevel level;
    ~TRestore() { m->ModifySetting(TMixture::sPrintLevel, int32_t(level), false, false); }
  } restore{m, saved};
  m->ClearCache(true);
  std::unique_ptr<Exception> e;
  // A failure can come back in e instead of being thrown; it is raised below so that the caller's
  // handler sees it.
  sim->MakeLineList(e);
  if (e) MNode::RaiseFixupError(std::move(e));
}

bool HandleCommandLine(const std::vector<std::string>& args) {
  // Stored before the work begins, because the failure message, WriteParams and the summary of a
  // check all take the words from here.
  g_words = args;
  MNode::FixupClassLinks();
  Global::SetVersionInfo(ComposeVersionInfo());
  // The system's own failures show their message alone; a back-trace is for
  // the unexpected ones.
  UCompat::AddExpectedException<EReportException>();
  UCompat::AddExpectedException<EWarningException>();
  UCompat::AddExpectedException<EFitError>();
  UCompat::AddExpectedException<EStreamError>();
  UCompat::AddExpectedException<EFOpenError>();
  UCompat::AddExpectedException<EFCreateError>();
  UCompat::AddExpectedException<EReadError>();
  UCompat::AddExpectedException<EWriteError>();
  UCompat::AddExpectedException<EInOutError>();
  UCompat::AddExpectedException<EConvertError>();
  UCompat::AddExpectedException<EXMLReadError>();
  UCompat::AddExpectedException<EExprError>();
  UCompat::AddExpectedException<EExprFormatError>();
  Global::NExprFailures = 0;
  RunOptions o;
  // The version text must already be set, since it is decoded here. The scan comes later, so
  // "--orvanteversion" overrides this default.
  o.OrvanteVersion = Global::DecodeOrvanteVersion(Global::VersionInfo());
  try {
    // Leaves out the program path, and copes with an empty list, where begin() + 1 would run past
    // the end.
    ScanWords(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()), o);
    if (o.ExprCheck) MatrixElements::ExprChecking = true;
    if (o.TrackMemory) Profile::SetTrackMemory(true);
    if (TMainDocument* doc = Main::Document()) doc->ImportOptions = o.Import;
    // Must come before ConnectLog, which truncates an existing file. A refusal is reported on the
    // default log, because none is bound yet.
    RefuseInputAsLog(o);
    ConnectLog(o.LogFileName);
    // Found anywhere among the positional words, so "--fit --help" prints the text and runs
    // nothing. The log is bound already, so with "-o" the text goes into that file.
    for (const std::string& w : o.Params)
      if (w == "--help" || w == "-h") {
        Worker::Log().Write(kUsage);
        Worker::Log().Flush();
        return false;
      }
    // Recorded before any file is opened; RunBatch and InteractiveStart return to it after
    // loading.
    o.StartFolder = std::filesystem::current_path().string();
    // Set before any project is loaded, so that loading and calculation use the same constants.
    SetupConstants(o.ConstantsYear);
    if (IsBatchMode(o))
      RunBatch(o);
    else
      InteractiveStart(o);
  } catch (const std::exception& e) {
    TopLevelFailure(e);
  } catch (...) {
    // Something thrown that is not a std::exception is wrapped, so that it gets the same log entry
    // and exit code as other failures.
    TopLevelFailure(Exception("Strange Exception"));
  }
  Worker::Log().Flush();
  // The result is false on each path, after help, success and failure alike; the outcome of the
  // run is in ExitCode().
  return false;
}

} // namespace CommandLine
