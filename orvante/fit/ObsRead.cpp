// The observation-file reader: opening files and streams, the reader class of
// an extension, line classification, every directive, includes, and how
// errors are counted and reported.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

#include "lutils/Units.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeColour.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/PropHelp.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace Obs {

// Loads observation files into the shared list. LoadObservations empties the list and calls
// AddToObservations, which picks a reader class, builds a reader and runs it over the stream line
// by line. A line is either a directive, which mostly changes the reader's settings in S, or an
// observation to store. An include goes through AddToObservations again with a child reader that
// starts from a copy of S, appends to the same list and hands its error count back. The work is
// done under ObservationsLock, and errors counted anywhere make LoadObservations take the load
// back.
thread_local int32_t IncludeFileDepth = 0;
// The includes read so far by the load in progress on this thread.
thread_local int32_t IncludedFiles = 0;
// Functions set from elsewhere; the directives that need one throw NotYet while it is empty.
TSimpleQnoHooks SimpleQnoHooks;

// Recursive because the same thread takes it again: LoadObservations holds it while calling
// ClearObservations and AddToObservations, and each include enters AddToObservations once more.
std::recursive_mutex& ObservationsLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

Profile::TSectionName LoadingTime("Loading Observations");

// A static inside the function exists from the first call, so a registration made during program
// start finds it ready. Entries of a map do not move when others are added, which keeps the
// pointers from FindReaderClass valid.
std::map<std::string, TObsReaderClass>& ReaderClasses() {
  static std::map<std::string, TObsReaderClass> classes;
  return classes;
}

// A reader class whose format another module reads; until it registers,
// an include of it fails like any include that cannot be read.
TObsReaderClass StandIn(const std::string& name) {
  TObsReaderClass c;
  c.Name = name;
  // The throw comes when a reader is created, not when the class is looked up, so the name is
  // still known.
  c.ForMixture = [](TMixture*) -> std::unique_ptr<TObservationsReader> { throw Mixture::NotYet(); };
  c.ForParent = [](TObservationsReader*) -> std::unique_ptr<TObservationsReader> {
    throw Mixture::NotYet();
  };
  return c;
}

// FileNamePart and DirectoryPart look for '/' alone, so a path has to pass through here first.
std::string Normalised(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string FileNamePart(const std::string& path) {
  const size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string DirectoryPart(const std::string& path) {
  const size_t p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p);
}

} // namespace

void RegisterReaderClass(const TObsReaderClass& cls) {
  ReaderClasses()[cls.Name] = cls;
}

PObsReaderClass FindReaderClass(const std::string& name) {
  auto& m = ReaderClasses();
  if (m.empty()) InitReaders();
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

namespace {
std::map<std::string, std::string>& ReaderExtensions() {
  static std::map<std::string, std::string> extensions;
  return extensions;
}
} // namespace

// The first class registered for an extension stays, unlike in RegisterReaderClass. The extension
// includes its dot, as ReaderClassForFile looks it up that way.
void RegisterReaderExtension(const std::string& extension, const std::string& className) {
  ReaderExtensions().try_emplace(LowerCase(extension), className);
}

// "Dir\Lines.OBS" is looked up as ".obs". A name without a dot, or with an extension nobody
// registered, is read by the "orvante" class.
PObsReaderClass ReaderClassForFile(const std::string& fileName) {
  const std::string name = FileNamePart(Normalised(fileName));
  const size_t dot = name.find_last_of('.');
  const std::string ext = dot == std::string::npos ? std::string() : LowerCase(name.substr(dot));
  const auto& extensions = ReaderExtensions();
  auto it = extensions.find(ext);
  return FindReaderClass(it == extensions.end() ? "orvante" : it->second);
}

void InitReaders() {
  auto& m = ReaderClasses();
  // The presence of "orvante" marks the table as filled, so calling this again does nothing.
  if (m.count("orvante")) return;
  TObsReaderClass own;
  own.Name = "orvante";
  own.ForMixture = [](TMixture* x) { return std::make_unique<TOrvanteReader>(x); };
  own.ForParent = [](TObservationsReader* p) { return std::make_unique<TOrvanteReader>(p); };
  m[own.Name] = own;
  TObsReaderClass old;
  old.Name = "oldorvante";
  old.ForMixture = [](TMixture* x) { return std::make_unique<TOldOrvanteReader>(x); };
  old.ForParent = [](TObservationsReader* p) { return std::make_unique<TOldOrvanteReader>(p); };
  m[old.Name] = old;
  for (const char* n : {"jpl", "hitran", "kevr9", "exomol", "exomoltrans", "ovt", "jb95", "spfit"})
    if (!m.count(n)) m[n] = StandIn(n);
}

namespace {
// Gives the first global variables node of the mixture, or null when there is none or no mixture.
TVariables* GlobalVariables(TMixture* m) {
  for (int32_t i = 0; m && i < m->Count(); ++i)
    if (auto* v = dynamic_cast<TVariables*>(m->GetItem(i)); v && v->Global()) return v;
  return nullptr;
}
} // namespace

// Notes which global parameters exist before the load, so that Undo can tell the ones the load
// added. It acts only when Undo is called; simply leaving scope changes nothing.
TLoadGuard::TLoadGuard(TMixture* mixture) : m_mixture(mixture) {
  if (TVariables* v = GlobalVariables(mixture)) {
    m_hadVariables = true;
    for (int32_t i = 1; i <= v->GetNParameters(); ++i)
      m_names.push_back(v->GetParameterNames(i));
  }
}

// Empties the observations and constraints first, then removes the parameters the load brought in.
// If there was no global variables node before, the whole node goes.
void TLoadGuard::Undo() {
  ClearObservations();
  TVariables* v = GlobalVariables(m_mixture);
  if (!v) return;
  if (!m_hadVariables) {
    v->DeleteNode(false, false);
    return;
  }
  // The names are collected before the first deletion, because deleting while counting through the
  // parameters would shift the numbers still to come.
  std::vector<std::string> added;
  for (int32_t i = 1; i <= v->GetNParameters(); ++i)
    if (std::find(m_names.begin(), m_names.end(), v->GetParameterNames(i)) == m_names.end())
      added.push_back(v->GetParameterNames(i));
  for (const std::string& name : added)
    v->DeleteDynamicParameter(name);
}

// Listeners are told before the list is replaced, so they can still see the old observations; an
// empty list causes no notification.
void ClearObservations() {
  std::lock_guard<std::recursive_mutex> guard(ObservationsLock());
  if (!ObservationList().empty())
    MNode::PerformMNodeNotification(nullptr, TMNodeChange::mnObsCleared, 0);
  // A fit's workers may still hold the old list: they keep it, the readers
  // start a new one.
  Observations = std::make_shared<std::vector<TObservation>>();
  Constrain::ClearConstraintsAndExpressions();
  NObsFiles = 0;
  LongestObsLabel = 0;
}

// Reads one file or stream and returns its number of errors, adding its warnings to the caller's
// count. Called with a parent for an include and without one for the outermost file. The class is
// chosen from the file name if none is given.
int32_t AddToObservations(TMixture* mixture, const std::string& fileName, int32_t& warnings,
                          TStream* stream, double relativeStdDev, TObsType obsType,
                          TTakeWeight takeWeight, TValuesPresent valuesPresent,
                          PObsReaderClass readerClass, TObservationsReader* parent,
                          const std::string& displayName) {
  std::lock_guard<std::recursive_mutex> guard(ObservationsLock());
  const std::string file = Normalised(fileName);
  const std::string display = displayName.empty() ? file : Normalised(displayName);
  if (!readerClass) readerClass = ReaderClassForFile(file);
  if (!readerClass) throw Mixture::NotYet();

  // Counting in a constructor and destructor keeps the depth right when reading ends with an
  // exception. The outermost level also runs the timer and resets the count of includes.
  struct TDepth {
    TDepth() {
      if (IncludeFileDepth == 0) {
        Profile::TStart(LoadingTime);
        IncludedFiles = 0;
      }
      ++IncludeFileDepth;
    }
    ~TDepth() {
      if (--IncludeFileDepth == 0) Profile::TEnd(LoadingTime);
    }
  } depth;
  ++NObsFiles;
  // The outermost file counts as depth 1.
  if (IncludeFileDepth > MaxIncludeDepth)
    throw EReportException("Include files nested more than 20 deep");
  // Said once: the load has failed then, and the includes still waiting in
  // the files above read nothing (a message for each would be thousands).
  if (IncludeFileDepth > 1 && ++IncludedFiles == MaxIncludedFiles + 1)
    throw EReportException(Format("More than %d include files read in one load", MaxIncludedFiles));
  if (IncludedFiles > MaxIncludedFiles + 1) return 0;

  std::unique_ptr<TObservationsReader> reader;
  if (parent) {
    reader = readerClass->ForParent(parent);
    // The parent's last observation will no longer be the last of the list, so a correlation must
    // not refer to it by position.
    parent->LastStored = -1;
  } else {
    reader = readerClass->ForMixture(mixture);
    reader->RequestedType = obsType;
    // Common differences are grouped from this position on; a list that already holds 40
    // observations starts the group at index 40.
    reader->CDStart = int32_t(ObservationList().size());
    if (obsType == TObsType::obCDLower || obsType == TObsType::obCDUpper) {
      // The lines of a common difference load are first read as ordinary lines; the wanted type
      // stays in RequestedType, with CDPending set.
      reader->CDPending = true;
      obsType = TObsType::obLine;
    }
  }
  // Set after the reader is built, so these arguments override what it copied from its parent or
  // took from the mixture.
  reader->S.RelativeStdDev = relativeStdDev;
  reader->S.ObsType = obsType;
  reader->S.TakeWeight = takeWeight;
  reader->S.ValuesPresent = valuesPresent;
  // SourcePath is the real path, against which includes are resolved; the display name serves
  // messages.
  reader->SourcePath = file;

  if (SameText(display, Mixture::LineListFileName)) {
    // The line window's list is read by its own reader, which registers as "ovt".
    throw Mixture::NotYet();
  } else if (stream) {
    reader->ReadStream(stream, display);
  } else {
    TFileStream f(file, fmOpenRead | UCompat::DefaultShareMode);
    reader->ReadStream(&f, display);
  }
  warnings += reader->Warnings;
  return reader->Errors;
}

// Replaces the current observations with those of one file. It either completes without errors or
// throws with the list empty again; warnings alone do not stop it.
void LoadObservations(TMixture* mixture, TStream* stream, const std::string& fileName,
                      double relativeStdDev, TObsType obsType, TTakeWeight takeWeight,
                      TValuesPresent valuesPresent) {
  std::lock_guard<std::recursive_mutex> guard(ObservationsLock());
  ClearObservations();
  // A load with errors is taken back whole (the log shows what was read);
  // a later fit or save must not use what it added.
  TLoadGuard undo(mixture);
  int32_t warnings = 0;
  int32_t errors = 0;
  try {
    errors = AddToObservations(mixture, fileName, warnings, stream, relativeStdDev, obsType,
                               takeWeight, valuesPresent, nullptr, nullptr, "");
  } catch (...) {
    undo.Undo();
    throw;
  }
  // Errors counted by the readers do not throw by themselves, so reading goes on and one load can
  // log many of them; here they finally fail it.
  if (errors > 0) {
    undo.Undo();
    throw EReportException("See log window for " + std::to_string(errors) +
                           " errors detected in loading " + fileName);
  }
  if (warnings > 0)
    Global::ShowInfo(std::to_string(warnings) +
                     " warnings detected in loading - see log window for details");
}

} // namespace Obs

// ---------------------------------------------------------------------------
// Construction

TObservationsReader::TObservationsReader(TMixture* mixture) {
  S.Mixture = mixture;
  if (mixture) {
    S.QuantumNumberFormat = mixture->GetQuantumNumberFormat();
    // The first simulation supplies units and fields. Without one the mixture's energy units are
    // used and the other settings keep their defaults.
    if (TSimulation* sim = mixture->GetSimulation(0)) {
      S.Units = sim->GetUnits(TSimulation::sPlotUnits);
      S.IntensityUnits = sim->GetIntensityUnits(TSimulation::sIntensityUnits);
      S.Fields = sim->GetExField();
    } else {
      S.Units = mixture->GetEUnits();
    }
  }
  // The order matters: the manifolds are chosen from the molecule, and CommonCreate copies the
  // manifolds into Obs.
  ChooseDefaultMolecule();
  ChooseDefaultManifolds();
  CommonCreate();
}

// S is copied, so a directive inside an include ends with it and does not change the including
// file's settings. The selection is not copied; CheckSelected asks the parents instead.
TObservationsReader::TObservationsReader(TObservationsReader* parent) {
  S = parent->S;
  BranchRank = parent->BranchRank;
  RemoveSpins = parent->RemoveSpins;
  DefaultSymmetry = parent->DefaultSymmetry;
  Parent = parent;
  SourcePath = parent->SourcePath;
  CommonCreate();
}

TObservationsReader::~TObservationsReader() = default;

// Counts start at 0 for a nested reader too: DoInclude adds them to the parent, and inherited
// counts would be added twice.
void TObservationsReader::CommonCreate() {
  Errors = 0;
  Warnings = 0;
  Obs.UpperManifold = S.DefaultUpperManifold;
  Obs.LowerManifold = S.DefaultLowerManifold;
}

// A default exists just when the mixture has one species with one isotopomer; otherwise the choice
// would be arbitrary and the file has to name the molecule.
void TObservationsReader::ChooseDefaultMolecule() {
  S.DefaultMolecule = nullptr;
  if (!S.Mixture) return;
  TSpecies* only = S.Mixture->GetSpecies(0);
  if (!only || S.Mixture->GetSpecies(1)) return;
  TMNode* m = only->GetIsotopomer(0);
  if (m && !only->GetIsotopomer(1)) S.DefaultMolecule = dynamic_cast<TMolecule*>(m);
}

// With one manifold both levels lie in it; with three or more both defaults stay null. With two,
// the initial flag of the first is looked at before the origins: if the first is flagged with
// origin 0 and the second has origin 20000, the upper default is the second and the lower the
// first.
void TObservationsReader::ChooseDefaultManifolds() {
  S.DefaultUpperManifold = nullptr;
  S.DefaultLowerManifold = nullptr;
  TMolecule* mol = S.DefaultMolecule;
  if (!mol) return;
  const int32_t n = mol->NManifolds();
  if (n == 1) {
    S.DefaultUpperManifold = S.DefaultLowerManifold = mol->GetManifold(0);
  } else if (n == 2) {
    TManifold* a = mol->GetManifold(0);
    TManifold* b = mol->GetManifold(1);
    if (!a->GetFlag(TManifold::sInitial))
      S.DefaultUpperManifold = a;
    else
      S.DefaultUpperManifold = a->LowestOrigin > b->LowestOrigin ? a : b;
    if (a->GetFlag(TManifold::sInitial))
      S.DefaultLowerManifold = a;
    else
      S.DefaultLowerManifold = b->LowestOrigin > a->LowestOrigin ? a : b;
  }
}

TMNode* TObservationsReader::CurrentMolecule() {
  return S.DefaultMolecule;
}
TMNode* TObservationsReader::CurrentUpperManifold() {
  return S.DefaultUpperManifold;
}
TMNode* TObservationsReader::CurrentLowerManifold() {
  return S.DefaultLowerManifold;
}

// A state set by directive wins; failing that, a manifold with a single state leaves no doubt.
// Otherwise the result is null.
TState* TObservationsReader::GetDefaultStateU() const {
  if (S.DefaultUpperState) return S.DefaultUpperState;
  if (S.DefaultUpperManifold && S.DefaultUpperManifold->NStates() == 1)
    return S.DefaultUpperManifold->GetState(0);
  return nullptr;
}

TState* TObservationsReader::GetDefaultStateL() const {
  if (S.DefaultLowerState) return S.DefaultLowerState;
  if (S.DefaultLowerManifold && S.DefaultLowerManifold->NStates() == 1)
    return S.DefaultLowerManifold->GetState(0);
  return nullptr;
}

// The reader of the outermost file. State that spans includes, such as CDStart and CDPending, is
// kept there.
TObservationsReader* TObservationsReader::BaseReader() {
  TObservationsReader* r = this;
  while (r->Parent)
    r = r->Parent;
  return r;
}

// The loop does not stop at the first match, so the result is the outermost reader that fits; this
// reader itself is also asked.
TObservationsReader*
TObservationsReader::AncestorWithClass(const std::function<bool(TObservationsReader*)>& isClass) {
  TObservationsReader* found = nullptr;
  for (TObservationsReader* r = this; r; r = r->Parent)
    if (isClass(r)) found = r;
  return found;
}

// An observation must pass the selection of this reader and those of its parents. An empty
// selection lets it through.
bool TObservationsReader::CheckSelected(const TObservation& obs) {
  if (!m_selection.empty() && !ObsSelect::CheckSelections(obs, &m_selection)) return false;
  return !Parent || Parent->CheckSelected(obs);
}

// ---------------------------------------------------------------------------
// Errors and items

void TObservationsReader::ReportError(const std::string& msg) {
  // Counting is what makes the load fail in the end; the log line just says where.
  ++Errors;
  const int32_t line = m_stream ? m_stream->Line : 0;
  Worker::Log().WriteLn("Error on line " + std::to_string(line) + " of " + FileName + ": " +
                        Quoted(msg, 400) + " (column " + std::to_string(std::max(1, m_itemColumn)) +
                        ")");
}

// Takes the next item into the stream's Token and notes its column for ReportError. False means
// that no item was taken, which callers treat as the line having no more.
bool TObservationsReader::TakeItem() {
  TTextStream& t = *m_stream;
  const bool got = t.GetFreeItem();
  // Column counts what the stream has used up: through the item, and one
  // more when the item ended at a line end or a comment mark it consumed.
  int32_t end = t.Column;
  if (t.Pending == TPendingChar::pNewline || t.Pending == TPendingChar::pRecord) --end;
  // The stream's count starts at 0 before the line's first character.
  if (got) {
    m_itemColumn = end - int32_t(t.Token.size()) + 2;
  } else {
    // Nothing left: the error points past the line's last character.
    m_itemColumn = end + 2;
  }
  return got;
}

std::string TObservationsReader::NextItem() {
  std::string s;
  NextItem(s);
  return s;
}

// A missing item is reported here; the caller still gets the stream's Token and goes on.
void TObservationsReader::NextItem(std::string& s) {
  if (!TakeItem()) {
    ReportError("Not enough items on line");
    s = m_stream->Token;
    return;
  }
  s = m_stream->Token;
}

// Unlike NextItem, it tells the caller about a missing item and then leaves Item unchanged.
bool TObservationsReader::NextItemPresent() {
  if (!TakeItem()) {
    ReportError("Not enough items on line");
    return false;
  }
  Item = m_stream->Token;
  return true;
}

// For directives whose argument may contain blanks, such as state names. The column is set to the
// first visible character, so an error points there and not at the gap.
std::string TObservationsReader::RestOfLineTrimmed() {
  TTextStream& t = *m_stream;
  const int32_t before = t.Column;
  const std::string raw = t.RestOfLine();
  size_t lead = 0;
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
  // as a blank.
  while (lead < raw.size() && (unsigned char)raw[lead] <= ' ')
    ++lead;
  m_itemColumn = before + int32_t(lead) + 1;
  return Trim(raw);
}

// True means failure, as in the other Read functions that return a bool. The error has then been
// reported and i is unchanged.
bool TObservationsReader::ReadInt(int32_t& i, const std::string& s) {
  int32_t v;
  if (!TryStrToInt(s, v)) {
    ReportError("Bad integer: " + s);
    return true;
  }
  i = v;
  return false;
}

bool TObservationsReader::ReadInteger(int32_t& i, bool allowMissing) {
  std::string s;
  NextItem(s);
  // A "-" holds the place of a missing number, so the items after it keep their positions; the
  // value becomes 0.
  if (allowMissing && (s.empty() || s == "-")) {
    i = 0;
    return false;
  }
  return ReadInt(i, s);
}

// Read at full width and then checked, so 40000 is refused and not wrapped to -25536. The target
// is unchanged on failure.
bool TObservationsReader::ReadInteger(int16_t& i, bool allowMissing) {
  int32_t v = 0;
  if (ReadInteger(v, allowMissing)) return true;
  if (v < INT16_MIN || v > INT16_MAX) {
    ReportError("Bad small integer:" + std::to_string(v));
    return true;
  }
  i = int16_t(v);
  return false;
}

// Same path as the 16 bit form: 200 is refused, where a plain cast would give -56.
bool TObservationsReader::ReadInteger(int8_t& i, bool allowMissing) {
  int32_t v = 0;
  if (ReadInteger(v, allowMissing)) return true;
  if (v < INT8_MIN || v > INT8_MAX) {
    ReportError("Bad short integer:" + std::to_string(v));
    return true;
  }
  i = int8_t(v);
  return false;
}

// The text is read in the format now set in S, so a QuantumNumberFormat directive affects the
// items after it.
bool TObservationsReader::ReadQuantumNumber(int32_t& value, const std::string& text) {
  int32_t q;
  if (!QuantumNumber::TryStrToQuantumNumber(text, q, S.QuantumNumberFormat)) {
    ReportError("Bad quantum number:" + text);
    return true;
  }
  value = q;
  return false;
}

// Accepts a number from -1 to the molecule's last symmetry, or a symmetry name. sym is unchanged
// when true is returned.
bool TObservationsReader::ReadSymmetry(int8_t& sym, int32_t J, TMolecule* molecule, bool fix) {
  if (!molecule) {
    ReportError("Molecule not set");
    return true;
  }
  std::string s;
  NextItem(s);
  const int32_t last = molecule->LastSym();
  int32_t v;
  if (TryStrToInt(s, v)) {
    if (v > last || v < -1 || v > INT8_MAX) {
      ReportError("Symmetry number not in range 0.." + std::to_string(last));
      return true;
    }
    // Numbers from files of other versions may need translating; -1 is no real symmetry and is
    // left alone. The result is checked once more before it is narrowed.
    if (fix && v >= 0) v = molecule->FixSym(J, v, S.FileVersion);
    if (v < -1 || v > last) {
      ReportError("Symmetry number not in range 0.." + std::to_string(last));
      return true;
    }
    sym = int8_t(v);
    return false;
  }
  if (molecule->TryStrToAnySymName(J, s, v) && v >= -1 && v <= INT8_MAX) {
    sym = int8_t(v);
    return false;
  }
  ReportError("Bad symmetry: " + s);
  return true;
}

// A missing word gives Default, and so does an unknown one, which is also reported. Besides on and
// off, the usual boolean spellings are tried.
bool TObservationsReader::HandleOnOrOff(bool Default) {
  if (!TakeItem()) return Default;
  const std::string s = m_stream->Token;
  if (SameText(s, "off")) return false;
  if (SameText(s, "on")) return true;
  bool b;
  if (PropHelp::TryStrToBoolean(s, b)) return b;
  ReportError(s + " is unknown");
  return Default;
}

// Item holds the candidate on entry. If it names a molecule, Item moves on to the next item, or
// becomes empty at the end of the line. If not, null is returned and Item is unchanged, so the
// caller can read it as something else.
TMolecule* TObservationsReader::ReadOptionalMolecule() {
  if (!S.Mixture) return nullptr;
  auto find = [&](const std::string& name) -> TMolecule* {
    try {
      return dynamic_cast<TMolecule*>(S.Mixture->FindMolecule(name));
    } catch (const EReportException&) {
      return nullptr; // a duplicated name names no one molecule
    }
  };
  std::string text = Item;
  TMolecule* m = find(text);
  // An item that starts like a number or contains a bracket is not taken as the start of a name
  // with blanks.
  if (!m && !text.empty() && !std::strchr("+-.0123456789", text[0]) &&
      text.find('(') == std::string::npos) {
    bool assembled = false;
    auto prefixOfSome = [&](const std::string& t) {
      for (int32_t i = 0; TSpecies* sp = S.Mixture->GetSpecies(i); ++i)
        for (int32_t k = 0; TMNode* mol = sp->GetIsotopomer(k); ++k)
          if (mol->GetName().compare(0, t.size() + 1, t + " ") == 0) return true;
      return false;
    };
    // Names with blanks are put together word by word: for "A B C" the item "A" is a prefix, so
    // "B" and "C" are taken in turn until the name is found. A word is fetched only while the text
    // so far begins some name.
    while (!m && prefixOfSome(text) && TakeItem()) {
      text += " " + m_stream->Token;
      assembled = true;
      m = find(text);
    }
    // The extra words are used up and cannot be given back, so a name left incomplete has to be an
    // error; a single word that fits nothing is not.
    if (!m && assembled) ReportError("Manifold not found: " + text);
  }
  if (m) {
    Item = TakeItem() ? m_stream->Token : std::string();
  }
  return m;
}

// Works like ReadOptionalMolecule, within one molecule: Item advances past a name that was found
// and stays put otherwise.
TManifold* TObservationsReader::ReadOptionalManifold(TMolecule* molecule) {
  if (!molecule) return nullptr;
  std::string text = Item;
  TManifold* m = molecule->ManifoldWithName(text);
  if (!m && !text.empty() && !std::strchr("+-.0123456789", text[0])) {
    bool assembled = false;
    auto prefixOfSome = [&](const std::string& t) {
      const std::string p = t + " ";
      for (int32_t i = 0; i < molecule->NManifolds(); ++i)
        if (molecule->GetManifold(i)->GetName().compare(0, p.size(), p) == 0) return true;
      return false;
    };
    while (!m && prefixOfSome(text) && TakeItem()) {
      text += " " + m_stream->Token;
      assembled = true;
      m = molecule->ManifoldWithName(text);
    }
    if (!m && assembled) ReportError("Manifold not found: " + text);
  }
  if (m) Item = TakeItem() ? m_stream->Token : std::string();
  return m;
}

// ---------------------------------------------------------------------------
// Reading

int32_t TObservationsReader::ReadStream(TStream* stream, const std::string& name) {
  // A text stream is read as it stands, which keeps its position and line count; a nameless
  // include depends on this. Other streams are wrapped.
  if (auto* t = dynamic_cast<TTextStream*>(stream)) return ReadTextStream(*t, name);
  TTextStream t(stream, false);
  t.FileName = name;
  t.Separators = TItemSeparators{};
  return ReadTextStream(t, name);
}

// Runs the reader over a stream and returns its error count. Stored observations are the first
// NValid of the shared list; entries beyond that are spare and are cut off on leaving.
int32_t TObservationsReader::ReadTextStream(TTextStream& t, const std::string& name) {
  std::vector<TObservation>& list = Obs::ObservationList();
  // A nameless include goes on with the including reader's stream, from
  // the line after the include. Asking that stream for its size would move
  // it: the include reports progress against the part left.
  const bool continuing = Parent && Parent->m_stream == &t;
  const int64_t size = continuing ? 0 : t.Size();
  Progress::TStage stage(Obs::FileNamePart(name), int32_t(std::min<int64_t>(size, INT32_MAX)));
  Progress::SetProgress(0, 0, false);
  m_stream = &t;
  FileName = name;
  NValid = int32_t(list.size());
  LastStored = -1;
  const bool oldUseTerminators = t.UseTerminators;
  const std::bitset<256> oldTerminators = t.Terminators;
  // Runs on exceptions too. It trims the list to NValid and restores the stream's terminators,
  // since the stream may belong to an including reader. Shrinking can move the list, so pointers
  // to observations do not survive it.
  struct TFinish {
    TObservationsReader* r;
    TTextStream& t;
    bool use;
    std::bitset<256> terms;
    ~TFinish() {
      std::vector<TObservation>& l = Obs::ObservationList();
      if (int32_t(l.size()) > r->NValid) l.resize(size_t(r->NValid));
      l.shrink_to_fit();
      t.UseTerminators = use;
      t.Terminators = terms;
    }
  } finish{this, t, oldUseTerminators, oldTerminators};
  t.UseTerminators = true;
  t.Terminators.reset('/');
  // A small file reports progress after each line, a larger one after every 100th.
  const int32_t interval = size < 5000 ? 1 : 100;
  // The stream of a nameless include still stands on the include's own line, so that line is left
  // first.
  bool atEnd = continuing ? t.NextLine() : false;
  int32_t lines = 0;
  while (!atEnd) {
    if (ReadOneLine()) break;
    atEnd = t.NextLine();
    if (++lines % interval == 0 && !atEnd && !continuing)
      Progress::SetProgress(int32_t(std::min<int64_t>(t.Position(), INT32_MAX)), 0, true);
  }
  try {
    // Observations end in the state the surroundings expect: an include returns to its parent's
    // type, the outermost file to plain lines.
    if (Parent)
      SwitchObsType(Parent->S.ObsType, false);
    else
      SwitchObsType(TObsType::obLine, true);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    ReportError(std::string("Exception:") + e.what());
  }
  // Moves the kept observations together in place and in order: with a blend at index 1 of four, 2
  // and 3 move to 1 and 2 and NValid becomes 3. It goes over the whole list, including what
  // earlier files stored.
  if (S.DiscardBlends) {
    int32_t kept = 0;
    for (int32_t i = 0; i < NValid; ++i)
      if (!list[size_t(i)].Flags.Contains(TObsFlag::ofBlend)) {
        if (kept != i) list[size_t(kept)] = std::move(list[size_t(i)]);
        ++kept;
      }
    NValid = kept;
    // The positions have changed, so the remembered one is void.
    LastStored = -1;
    if (TObservationsReader* b = BaseReader(); b->CDStart > NValid) b->CDStart = NValid;
  }
  return Errors;
}

// Handles one line and returns true when reading of this file should stop. An ordinary failure is
// reported and ends just this line, so later lines are still read; a user's stop passes through.
bool TObservationsReader::ReadOneLine() {
  bool stop = false;
  try {
    bool found = false;
    // A failed take need not mean the end of the line, so it is tried again until the stream says
    // so.
    while (!(found = TakeItem()))
      if (m_stream->AtEndOfLine()) break;
    if (!found) return false;
    Item = m_stream->Token;
    const char c = Item[0];
    if (c == '#' || c == '/' || c == ';') return false;
    bool handled = true;
    stop = HandleDirective(handled);
    // The derived class fills Obs, which is reset first so that nothing carries over from the
    // previous line. It returns false when there is nothing to store.
    if (!handled) {
      ResetObs();
      if (DoReadOneLine()) AddObservation(Obs);
    }
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // An exact EReportException is an expected fault of the input; other types, derived ones
    // included, are also passed on as unusual exceptions.
    if (typeid(e) != typeid(EReportException)) Worker::ConsiderException(Worker::Log(), e);
    ReportError(std::string("Exception:") + e.what());
  }
  return stop;
}

// ---------------------------------------------------------------------------
// Directives

namespace {

enum class TDirective {
  dStop,
  dInclude,
  dIncludeOld,
  dIncludeJB95,
  dIncludeSpfit,
  dLineNumber,
  dVersion,
  dMolecule,
  dUpperManifold,
  dLowerManifold,
  dUpperState,
  dLowerState,
  dSymmetry,
  dBranchRank,
  dRemoveSpins,
  dIgnoreMolecule,
  dIgnoreManifold,
  dMapUpper,
  dMapLower,
  dMapState,
  dNameIsStateNumber,
  dNQN,
  dQFmt,
  dSingle,
  dTakeAll,
  dTakeObs,
  dTakeCalc,
  dOverrideWeight,
  dScaleWeights,
  dWeightPercent,
  dFrequencyOffset,
  dOffsetFrequencyOffset,
  dFrequencyScale,
  dUpperIndexOffsets,
  dLowerIndexOffsets,
  dIndexOffsets,
  dValues,
  dUnits,
  dIntensityUnits,
  dEField,
  dBField,
  dAngle,
  dColour,
  dQuantumNumberFormat,
  dRegenerateLabels,
  dNameOverride,
  dDiscardBlends,
  dMergeBlends,
  dCorrelation,
  dLine,
  dIntensity,
  dELower,
  dEUpper,
  dCDLower,
  dCDUpper,
  dCDStart,
  dAutoCDUpper,
  dAutoCDLower,
  dConstrain,
  dSelect
};

// Ends a directive whose fault has been reported.
struct EAbortLine {};

// Limits one entry's list to 65536 doubles, which is 512 KiB.
constexpr int32_t MaxCorrelationDistance = 65536;

// Keys are in lower case because the item is lowered before the lookup. Several spellings may
// share one action. The constrain and select families are recognised by prefix and so are not
// listed.
const std::map<std::string, TDirective>& Directives() {
  using D = TDirective;
  static const std::map<std::string, TDirective> table = {
      {"stop", D::dStop},
      {"end", D::dStop},
      {"exit", D::dStop},
      {"include", D::dInclude},
      {"includeoldorvante", D::dIncludeOld},
      {"includejb95", D::dIncludeJB95},
      {"includespfit", D::dIncludeSpfit},
      {"linenumber", D::dLineNumber},
      {"orvanteversion", D::dVersion},
      {"molecule", D::dMolecule},
      {"uppermanifold", D::dUpperManifold},
      {"lowermanifold", D::dLowerManifold},
      {"upperstate", D::dUpperState},
      {"lowerstate", D::dLowerState},
      {"symmetry", D::dSymmetry},
      {"branchrank", D::dBranchRank},
      {"removespins", D::dRemoveSpins},
      {"ignoremolecule", D::dIgnoreMolecule},
      {"ignoremanifold", D::dIgnoreManifold},
      {"mapupper", D::dMapUpper},
      {"maplower", D::dMapLower},
      {"mapstate", D::dMapState},
      {"nameisstatenumber", D::dNameIsStateNumber},
      {"nqn", D::dNQN},
      {"nquantumnumbers", D::dNQN},
      {"qfmt", D::dQFmt},
      {"single", D::dSingle},
      {"takeall", D::dTakeAll},
      {"takeobs", D::dTakeObs},
      {"takecalc", D::dTakeCalc},
      {"overrideweight", D::dOverrideWeight},
      {"overridestddev", D::dOverrideWeight},
      {"scaleweights", D::dScaleWeights},
      {"scalestddev", D::dScaleWeights},
      {"weight%", D::dWeightPercent},
      {"stddev%", D::dWeightPercent},
      {"frequencyoffset", D::dFrequencyOffset},
      {"offsetfrequencyoffset", D::dOffsetFrequencyOffset},
      {"frequencyscale", D::dFrequencyScale},
      {"upperindexoffsets", D::dUpperIndexOffsets},
      {"lowerindexoffsets", D::dLowerIndexOffsets},
      {"indexoffsets", D::dIndexOffsets},
      {"values", D::dValues},
      {"valuespresent", D::dValues},
      {"units", D::dUnits},
      {"intensityunits", D::dIntensityUnits},
      {"efield", D::dEField},
      {"bfield", D::dBField},
      {"angle", D::dAngle},
      {"colour", D::dColour},
      {"color", D::dColour},
      {"quantumnumberformat", D::dQuantumNumberFormat},
      {"regeneratelabels", D::dRegenerateLabels},
      {"nameoverride", D::dNameOverride},
      {"discardblends", D::dDiscardBlends},
      {"mergeblends", D::dMergeBlends},
      {"correlation", D::dCorrelation},
      {"line", D::dLine},
      {"intensity", D::dIntensity},
      {"elower", D::dELower},
      {"eupper", D::dEUpper},
      {"cdlower", D::dCDLower},
      {"cdupper", D::dCDUpper},
      {"cdstart", D::dCDStart},
      {"autocdupper", D::dAutoCDUpper},
      {"autocdlower", D::dAutoCDLower},
  };
  return table;
}

} // namespace

// Carries out the directive in Item. Handled comes back false if the item is no directive, and the
// line is then read as an observation. The result is true when this file needs no more reading:
// after a stop word, "-1" or a nameless include.
bool TObservationsReader::HandleDirective(bool& Handled) {
  using D = TDirective;
  Handled = true;
  if (Item == "-1") return true;
  const std::string key = LowerCase(Item);
  D d;
  // The table is tried before the prefixes, and "constraint" or "selection" work through the
  // prefixes.
  if (auto it = Directives().find(key); it != Directives().end())
    d = it->second;
  else if (key.compare(0, 9, "constrain") == 0)
    d = D::dConstrain;
  else if (key.compare(0, 6, "select") == 0)
    d = D::dSelect;
  else {
    Handled = false;
    return false;
  }
  TTextStream& t = *m_stream;
  // The optional number of a directive; true when one was read.
  auto optionalNumber = [&](double& x) {
    // x is untouched without a number, so the value a case puts in it beforehand is the default of
    // the bare directive.
    if (!TakeItem()) return false;
    double v;
    if (!MathSup::TryStrToFloatEx(t.Token, v)) {
      ReportError("Bad floating point number:" + t.Token);
      // Leaves the directive before it stores anything; the catch at the end lets reading go on
      // without a second report.
      throw EAbortLine();
    }
    x = v;
    return true;
  };
  try {
    switch (d) {
    case D::dStop:
      return true;
    case D::dInclude:
    case D::dIncludeOld:
    case D::dIncludeJB95:
    case D::dIncludeSpfit:
      return DoInclude(key);
    case D::dLineNumber:
      if (TakeItem()) {
        int32_t n;
        if (ReadInt(n, t.Token)) break;
        // The counter goes on from there; keep it clear of overflow.
        if (n < 1 || n > 1000000000) {
          ReportError("Bad integer: " + t.Token);
          break;
        }
        // One less than asked, as the number is meant for the line after the directive.
        t.Line = n - 1;
        // Changes the name shown in messages; includes are still resolved against SourcePath.
        if (TakeItem()) FileName = t.Token;
      }
      break;
    case D::dVersion:
      // Without a version the file counts as newer than any real one.
      S.FileVersion = TakeItem() ? Global::DecodeOrvanteVersion(t.Token) : INT32_MAX;
      break;
    case D::dMolecule: {
      const std::string name = TakeItem() ? t.Token : std::string();
      if (SameText(name, "none")) {
        S.DefaultMolecule = nullptr;
      } else {
        TMolecule* m = nullptr;
        if (!name.empty() && S.Mixture) {
          try {
            m = dynamic_cast<TMolecule*>(S.Mixture->FindMolecule(name));
          } catch (const EReportException&) {
            m = nullptr;
          }
        }
        if (m) {
          S.DefaultMolecule = m;
        } else {
          ReportError("Unknown Molecule:" + name);
          ChooseDefaultMolecule();
        }
      }
      // Done in every case, "none" and unknown names included, so manifold directives must come
      // after Molecule or their choice is lost.
      ChooseDefaultManifolds();
      break;
    }
    case D::dUpperManifold:
    case D::dLowerManifold:
      Directive_Manifold(d == D::dUpperManifold);
      break;
    case D::dUpperState:
    case D::dLowerState:
      Directive_State(d == D::dUpperState);
      break;
    case D::dSymmetry:
      Directive_Symmetry();
      break;
    case D::dBranchRank: {
      int32_t q = 2;
      // A bad number is reported and the default of 2 is used, not the previous rank.
      if (TakeItem() && ReadQuantumNumber(q, t.Token)) q = 2;
      BranchRank = q;
      break;
    }
    case D::dRemoveSpins:
      if (TakeItem()) {
        int32_t n;
        if (ReadInt(n, t.Token)) break;
        // The numbers add up: 1 followed by 2 gives 3, and the bare directive goes back to 0. The
        // sum is made in 64 bits so that it cannot overflow before it is limited to one byte.
        RemoveSpins = std::clamp<int64_t>(int64_t(RemoveSpins) + n, 0, 255);
      } else {
        RemoveSpins = 0;
      }
      break;
    case D::dIgnoreMolecule:
      S.IgnoreMolecule = HandleOnOrOff(true);
      break;
    case D::dIgnoreManifold:
      Directive_IgnoreManifold();
      break;
    case D::dMapUpper:
    case D::dMapLower: {
      std::vector<int32_t>& map = d == D::dMapUpper ? S.UpperMap : S.LowerMap;
      // The bare directive clears the map for this level.
      if (!TakeItem()) {
        map.clear();
        break;
      }
      int32_t n;
      if (ReadInt(n, t.Token)) break;
      // As the state map: the map grows to the number, which a state number
      // of a file keeps small.
      if (n < 0 || n > INT16_MAX) {
        ReportError("Invalid State numbers:" + t.Token);
        break;
      }
      // A number without a name stands for the state whose name is that number.
      const std::string name = TakeItem() ? t.Token : std::to_string(n);
      if (!Obs::SimpleQnoHooks.AddToMap) throw Mixture::NotYet();
      Obs::SimpleQnoHooks.AddToMap(map, n, name);
      break;
    }
    case D::dMapState: {
      int32_t n = -1;
      const bool got = TakeItem();
      // A state map is indexed by the number: keep it to what a state
      // number of a file can be, not what memory can hold.
      if (!got || !TryStrToInt(t.Token, n) || n < 0 || n > INT16_MAX) {
        ReportError("Invalid State numbers:" + t.Token);
        break;
      }
      // The rest of the line is taken whole, since a state name or path may contain blanks.
      const std::string name = RestOfLineTrimmed();
      TManifold* man = nullptr;
      TState* st = Obs::FindState(name, man, S.DefaultMolecule, S.Mixture);
      // A state that is not found would make every later line of the
      // number fail with a message that does not say why.
      if (!st) {
        ReportError(name.empty() ? std::string("MapState without a state")
                                 : "MapState names no state:" + name);
        break;
      }
      // Grows to hold index n, with null in the gaps: state 5 needs six entries. Naming a number
      // again replaces its state.
      if (int32_t(S.StateMap.size()) <= n) S.StateMap.resize(size_t(n) + 1, nullptr);
      S.StateMap[size_t(n)] = st;
      break;
    }
    case D::dNameIsStateNumber:
      if (!Obs::SimpleQnoHooks.NameIsStateNumber) throw Mixture::NotYet();
      if (!Obs::SimpleQnoHooks.NameIsStateNumber(S.DefaultMolecule, S.UpperMap, S.LowerMap))
        ReportError("State names not consecutive integers staring at 0");
      break;
    case D::dNQN: {
      int32_t n = 0;
      if (TakeItem() && ReadInt(n, t.Token)) break;
      S.NQN = n;
      break;
    }
    case D::dQFmt: {
      int32_t n = 0;
      if (TakeItem() && ReadInt(n, t.Token)) break;
      S.QFmt = n;
      break;
    }
    case D::dSingle:
      // The bare directive toggles the setting, where the other switches turn theirs on.
      S.SingleLevel = HandleOnOrOff(!S.SingleLevel);
      break;
    case D::dTakeAll:
      S.TakeWeight = TTakeWeight::tkAll;
      break;
    case D::dTakeObs:
      S.TakeWeight = TTakeWeight::tkObs;
      break;
    case D::dTakeCalc:
      S.TakeWeight = TTakeWeight::tkCalc;
      break;
    case D::dOverrideWeight: {
      double x = -1;
      optionalNumber(x);
      S.OverrideWeight = x;
      break;
    }
    case D::dScaleWeights: {
      double x = 1;
      optionalNumber(x);
      S.WeightScale = x;
      break;
    }
    case D::dWeightPercent: {
      double x = 0;
      optionalNumber(x);
      // Given in percent and kept as a fraction: 5 becomes 0.05. The bare directive gives 0.
      S.RelativeStdDev = x * 0.01;
      break;
    }
    case D::dFrequencyOffset:
      Constrain::FindOffsetScaleVariable(this, "Offset", S.OffsetVariable, S.FrequencyOffset);
      break;
    case D::dOffsetFrequencyOffset: {
      double x;
      // A number is added to the offset in force, so repeated directives accumulate. The bare
      // directive drops the offset and its variable together.
      if (optionalNumber(x)) {
        S.FrequencyOffset += x;
      } else {
        S.FrequencyOffset = 0;
        S.OffsetVariable = -1;
      }
      break;
    }
    case D::dFrequencyScale:
      Constrain::FindOffsetScaleVariable(this, "Scale", S.ScaleVariable, S.FrequencyScale);
      break;
    case D::dUpperIndexOffsets:
      ReadIndexOffsets(S.UpperIndexOffsets);
      break;
    case D::dLowerIndexOffsets:
      ReadIndexOffsets(S.LowerIndexOffsets);
      break;
    case D::dIndexOffsets:
      ReadIndexOffsets(S.UpperIndexOffsets);
      // The lower offsets become a copy of the new upper ones; offsets set before for the lower
      // level alone are replaced, not added to.
      S.LowerIndexOffsets = S.UpperIndexOffsets;
      break;
    case D::dValues:
      Directive_Values();
      break;
    case D::dUnits:
      if (TakeItem()) {
        try {
          // An unknown unit throws before the assignment, so the previous units stay in force
          // along with the reported error.
          S.Units = Units::StrToUnits(t.Token);
        } catch (const EReportException& e) {
          ReportError(e.what());
        }
      } else if (S.Mixture && S.Mixture->GetSimulation(0)) {
        S.Units = S.Mixture->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits);
      }
      break;
    case D::dIntensityUnits:
      if (TakeItem()) {
        try {
          S.IntensityUnits = Units::StrToIntensityUnits(t.Token);
        } catch (const EReportException& e) {
          ReportError(e.what());
        }
      } else if (S.Mixture && S.Mixture->GetSimulation(0)) {
        S.IntensityUnits =
            S.Mixture->GetSimulation(0)->GetIntensityUnits(TSimulation::sIntensityUnits);
      }
      break;
    case D::dEField:
    case D::dBField:
    case D::dAngle: {
      TStaticFields first;
      if (S.Mixture && S.Mixture->GetSimulation(0))
        first = S.Mixture->GetSimulation(0)->GetExField();
      double& field = d == D::dEField ? S.Fields.E : d == D::dBField ? S.Fields.B : S.Fields.Angle;
      // The bare directive returns to the field of the first simulation, or to the default without
      // one.
      double x = d == D::dEField ? first.E : d == D::dBField ? first.B : first.Angle;
      optionalNumber(x);
      // Infinity and NaN can be written as numbers but are no usable field; they are refused
      // before S is touched.
      if (!std::isfinite(x)) {
        ReportError("Bad floating point number:" + t.Token);
        break;
      }
      field = x;
      break;
    }
    case D::dColour:
      if (TakeItem()) {
        try {
          S.Colour = MNodeColour::StrToColour(t.Token, false);
        } catch (const Exception& e) {
          ReportError(e.what());
        }
      } else {
        S.Colour = Mixture::ColourNone;
      }
      break;
    case D::dQuantumNumberFormat: {
      if (!TakeItem()) {
        ReportError("QuantumNumberFormat not specified");
        break;
      }
      static const std::pair<const char*, TQuantumNumberFormat> formats[] = {
          {"2J", TQuantumNumberFormat::qft2J},
          {"J", TQuantumNumberFormat::qftJ},
          {"J+1/2", TQuantumNumberFormat::qftJph},
          {"J-1/2", TQuantumNumberFormat::qftJmh}};
      bool ok = false;
      for (const auto& [n, f] : formats)
        if (t.Token == n) {
          S.QuantumNumberFormat = f;
          ok = true;
        }
      if (!ok) ReportError("Bad QuantumNumberFormat:" + t.Token);
      break;
    }
    case D::dRegenerateLabels:
      if (HandleOnOrOff(true))
        S.DefaultFlags.Include(TObsFlag::ofRegenerateLabel);
      else
        S.DefaultFlags.Exclude(TObsFlag::ofRegenerateLabel);
      break;
    case D::dNameOverride:
      S.NameOverride = RestOfLineTrimmed();
      break;
    case D::dDiscardBlends:
      S.DiscardBlends = HandleOnOrOff(true);
      break;
    case D::dMergeBlends:
      S.MergeBlends = HandleOnOrOff(true);
      break;
    case D::dCorrelation:
      DoCorrelation();
      break;
    case D::dLine:
      SwitchObsType(TObsType::obLine, false);
      break;
    case D::dIntensity:
      SwitchObsType(TObsType::obIntensity, false);
      break;
    case D::dELower:
      SwitchObsType(TObsType::obELower, false);
      break;
    case D::dEUpper:
      SwitchObsType(TObsType::obEUpper, false);
      break;
    case D::dCDLower:
      SwitchObsType(TObsType::obCDLower, true);
      break;
    case D::dCDUpper:
      SwitchObsType(TObsType::obCDUpper, true);
      break;
    case D::dCDStart: {
      SwitchObsType(TObsType::obLine, true);
      TObservationsReader* b = BaseReader();
      // Kept in the outermost reader, so a group can run across includes. NValid is the index the
      // next stored observation will get.
      b->CDStart = NValid;
      b->CDPending = true;
      break;
    }
    case D::dAutoCDUpper:
      AutoCommonDifference(true);
      break;
    case D::dAutoCDLower:
      AutoCommonDifference(false);
      break;
    case D::dConstrain:
      // The constraint's text may contain blanks, so it is passed on as the whole rest of the
      // line.
      Constrain::AddConstraint(RestOfLineTrimmed(), this, S.Mixture, Global::GlobalOverlays());
      break;
    case D::dSelect:
      Directive_Select();
      break;
    }
  } catch (const EAbortLine&) {
    // reported where it was found
  }
  return false;
}

// Sets the default manifold of one level. "none" clears it; the bare directive or an unknown name
// goes back to the automatic choice.
void TObservationsReader::Directive_Manifold(bool upper) {
  TManifold*& target = upper ? S.DefaultUpperManifold : S.DefaultLowerManifold;
  auto chooseAgain = [&] {
    // ChooseDefaultManifolds sets both levels, so the other one is put by and restored; otherwise
    // UpperManifold would undo an earlier LowerManifold.
    TManifold* keep = upper ? S.DefaultLowerManifold : S.DefaultUpperManifold;
    ChooseDefaultManifolds();
    (upper ? S.DefaultLowerManifold : S.DefaultUpperManifold) = keep;
  };
  if (!TakeItem()) {
    chooseAgain();
    return;
  }
  // ReadOptionalManifold looks at Item and not at the stream's Token.
  Item = m_stream->Token;
  if (SameText(Item, "none")) {
    target = nullptr;
    return;
  }
  if (!S.DefaultMolecule) {
    ReportError("Default molecule must be assigned");
    chooseAgain();
    return;
  }
  const std::string first = Item;
  if (TManifold* m = ReadOptionalManifold(S.DefaultMolecule)) {
    target = m;
  } else {
    ReportError("Unknown Manifold:" + first);
    chooseAgain();
  }
}

// Sets the default state of one level; an empty name or an unknown one clears it.
void TObservationsReader::Directive_State(bool upper) {
  TState*& target = upper ? S.DefaultUpperState : S.DefaultLowerState;
  TManifold*& manifold = upper ? S.DefaultUpperManifold : S.DefaultLowerManifold;
  const std::string name = RestOfLineTrimmed();
  if (name.empty()) {
    target = nullptr;
    return;
  }
  // A copy, so that a failed search cannot change the default manifold. FindState tries this
  // manifold first.
  TManifold* m = manifold;
  TState* st = Obs::FindState(name, m, S.DefaultMolecule, S.Mixture);
  if (!st) {
    ReportError("State " + name + " not found");
    target = nullptr;
    return;
  }
  target = st;
  // Keeps the default manifold in step with the state, which may have been found in another
  // manifold.
  if (st->Manifold()) manifold = st->Manifold();
}

// Stores one of two codes. A name valid as a J-adjusted symmetry is kept as its number; another
// symmetry name is kept as (number + 1) * 1000, so 2 becomes 3000. The bare directive stores -1.
void TObservationsReader::Directive_Symmetry() {
  if (!TakeItem()) {
    DefaultSymmetry = -1;
    return;
  }
  const std::string s = m_stream->Token;
  TMolecule* mol = S.DefaultMolecule;
  if (!mol) {
    ReportError("DefaultMolecule required for DefaultSymmetry");
    return;
  }
  int32_t sym;
  if (mol->TryStrToJAdjustedSymName(0, s, sym)) {
    DefaultSymmetry = sym;
  } else if (mol->TryStrToAnySymName(0, s, sym) && sym >= 0 && sym < 1000000) {
    // Adding 1 keeps symmetry 0 apart from a plain 0, and the bound of 1000000 keeps the product
    // within 32 bits.
    DefaultSymmetry = (sym + 1) * 1000;
  } else {
    ReportError("Symmetry not recognized:" + s);
  }
}

void TObservationsReader::Directive_IgnoreManifold() {
  if (!TakeItem()) {
    // The bare directive clears both levels; otherwise a level not named keeps its setting.
    S.IgnoreManifolds = TIgnoreManifolds();
    return;
  }
  const std::string w = m_stream->Token;
  TIgnoreManifolds which;
  if (SameText(w, "upper"))
    which = {TIgnoreManifold::imUpper};
  else if (SameText(w, "lower"))
    which = {TIgnoreManifold::imLower};
  else if (SameText(w, "both"))
    which = {TIgnoreManifold::imUpper, TIgnoreManifold::imLower};
  else {
    ReportError(w + " is unknown");
    return;
  }
  const bool on = HandleOnOrOff(true);
  for (TIgnoreManifold m : {TIgnoreManifold::imUpper, TIgnoreManifold::imLower})
    if (which.Contains(m)) {
      if (on)
        S.IgnoreManifolds.Include(m);
      else
        S.IgnoreManifolds.Exclude(m);
    }
}

// The words given replace the previous set and do not add to it. The bare directive means position
// alone.
void TObservationsReader::Directive_Values() {
  TValuesPresent v;
  bool any = false;
  while (TakeItem()) {
    any = true;
    const std::string w = m_stream->Token;
    if (SameText(w, "position"))
      v.Include(TValueTypes::vPosition);
    else if (SameText(w, "intensity") || SameText(w, "strength"))
      v.Include(TValueTypes::vIntensity);
    else if (SameText(w, "width"))
      v.Include(TValueTypes::vWidth);
    else
      ReportError("Bad value type:" + w);
  }
  S.ValuesPresent = any ? v : TValuesPresent{TValueTypes::vPosition};
}

// Each directive adds to this reader's selection and the bare one clears it. Selections of
// including files are not affected and still apply.
void TObservationsReader::Directive_Select() {
  const std::string text = RestOfLineTrimmed();
  if (text.empty()) {
    m_selection.clear();
    return;
  }
  const std::string error = ObsSelect::AddSelection(m_selection, text);
  if (!error.empty()) ReportError(error);
}

// Numbers are added to the offsets in force by position, and the list takes the length of the new
// line: {1, 2} followed by "3 4" gives {4, 6}, followed by "5" gives {6}, and the bare directive
// leaves it empty.
void TObservationsReader::ReadIndexOffsets(std::vector<int32_t>& offsets) {
  size_t k = 0;
  while (TakeItem()) {
    const std::string w = m_stream->Token;
    int32_t n;
    if (TryStrToInt(w, n)) {
      // The markers are special values and not offsets, so a number replaces a marker and is not
      // added to it.
      if (k < offsets.size() && offsets[k] != Obs::SearchMarker &&
          offsets[k] != Obs::SearchAllMarker) {
        int32_t sum;
        if (__builtin_add_overflow(offsets[k], n, &sum)) {
          ReportError("Bad integer: " + w);
          return;
        }
        offsets[k] = sum;
      } else if (k < offsets.size()) {
        offsets[k] = n;
      } else {
        offsets.push_back(n);
      }
      ++k;
    } else if (SameText(w, "search")) {
      // The marker becomes the list's single entry, replacing offsets read earlier, also from the
      // same line.
      offsets.assign(1, Obs::SearchMarker);
      return;
    } else if (SameText(w, "searchall")) {
      offsets.assign(1, Obs::SearchAllMarker);
      return;
    }
  }
  offsets.resize(k);
}

// Notes a correlation r, 0.5 by default, between two observations. Values[d - 1] of an entry
// belongs to the entry d places later. With the last stored index 7, a distance of -1 writes
// Values[0] of entry 6, and a distance of 2 writes Values[1] of entry 7, for an observation still
// to come.
void TObservationsReader::DoCorrelation() {
  SwitchObsType(S.ObsType, true);
  TTextStream& t = *m_stream;
  double r = 0.5;
  int32_t k = -1;
  if (TakeItem()) {
    if (!MathSup::TryStrToFloatEx(t.Token, r) || !std::isfinite(r)) {
      ReportError("Bad floating point number:" + t.Token);
      return;
    }
    if (TakeItem() && ReadInt(k, t.Token)) return;
  }
  // Zero marks an unused place in Values, so there is nothing to store.
  if (r == 0) return;
  if (k == 0) throw EReportException("No correlation entry 0");
  // Widened before the sign is changed, because the lowest 32 bit number has no positive
  // counterpart.
  const int64_t back = k < 0 ? -int64_t(k) : 0;
  const int64_t target = int64_t(LastStored) - back;
  // LastStored is -1 at the start of a file and after an include, so a correlation cannot reach
  // back across either.
  if (LastStored < 0 || target < 0 || target >= NValid)
    throw EReportException("Not enough observations for correlation");
  const size_t n = size_t(k < 0 ? -int64_t(k) : int64_t(k));
  // The entry's list grows to the distance: a distance no file can mean
  // must not take the memory of the machine.
  if (n > size_t(MaxCorrelationDistance)) throw EReportException("Correlation distance too large");
  std::vector<TObservation>& list = Obs::ObservationList();
  std::vector<double>& c = list[size_t(target)].Values;
  if (c.size() < n) c.resize(n, 0.0);
  // A place already filled is reported as a duplicate, except at distance 1 when the last stored
  // observation was a common difference; there the new value quietly replaces the old.
  if (c[n - 1] != 0) {
    const TObservationsReader* b = BaseReader();
    const bool cd =
        b->LastStoredType == TObsType::obCDLower || b->LastStoredType == TObsType::obCDUpper;
    if (!(n == 1 && cd)) ReportError("Duplicate correlation");
  }
  c[n - 1] = r;
}

// Reads another file, or with no name the rest of this one in another format. Returns true in the
// second case, when nothing is left for this reader. A fault inside is counted as an error of this
// file.
bool TObservationsReader::DoInclude(const std::string& keyword) {
  TTextStream& t = *m_stream;
  std::string name = TakeItem() ? t.Token : std::string();
  PObsReaderClass cls = nullptr;
  // A plain include leaves the class null, and AddToObservations then chooses it from the file's
  // extension.
  if (keyword == "includeoldorvante")
    cls = Obs::FindReaderClass("oldorvante");
  else if (keyword == "includejb95")
    cls = Obs::FindReaderClass("jb95");
  else if (keyword == "includespfit")
    cls = Obs::FindReaderClass("spfit");
  const int32_t savedNQN = S.NQN;
  if (keyword == "includespfit") {
    int32_t n = 0;
    if (TakeItem() && ReadInt(n, t.Token)) return false;
    if (n > 10 || n < -10) {
      ReportError("Bad value for NQN for spfit reader:" + std::to_string(n));
      return false;
    }
    // Put in S because the nested reader copies S when it is built; the guard below restores the
    // old value however the function is left.
    S.NQN = n;
  }
  struct TRestore {
    TObservationsReader* r;
    int32_t nqn;
    ~TRestore() { r->S.NQN = nqn; }
  } restore{this, savedNQN};

  std::vector<TObservation>& list = Obs::ObservationList();
  // The nested reader takes the size of the list as its count of stored observations, so spare
  // entries must go first.
  if (int32_t(list.size()) > NValid) list.resize(size_t(NValid));
  // A "*" stands for no name, which allows a number to follow it: "includespfit * 3" reads the
  // rest of this file.
  if (name == "*") name.clear();
  const bool lineList = SameText(name, Mixture::LineListFileName);
  if (lineList) cls = Obs::FindReaderClass("ovt");
  bool rest = false;
  std::string path = name;
  // A relative name is resolved against the including file's directory, not the current one:
  // "c.obs" named in "a/b.obs" is "a/c.obs".
  if (!name.empty() && !lineList && name[0] != '/' && name[0] != '\\') {
    const std::string dir = Obs::DirectoryPart(Obs::Normalised(SourcePath));
    if (!dir.empty()) path = dir + "/" + name;
  }
  try {
    int32_t warnings = 0;
    int32_t errors;
    if (name.empty()) {
      rest = true;
      if (!cls) cls = Obs::FindReaderClass("orvante");
      // The stream itself is passed on, with this file's path and display name, so messages and
      // further includes behave as before.
      errors =
          Obs::AddToObservations(S.Mixture, SourcePath, warnings, &t, S.RelativeStdDev, S.ObsType,
                                 S.TakeWeight, S.ValuesPresent, cls, this, FileName);
    } else {
      // A file that includes itself, directly or through others, could only
      // end at the nesting limit, and two such includes would read it 2^20
      // times: it fails at once.
      const auto same = [](const std::string& a, const std::string& b) {
        return std::filesystem::path(Obs::Normalised(a)).lexically_normal() ==
               std::filesystem::path(Obs::Normalised(b)).lexically_normal();
      };
      // Checks this file and those that include it. The comparison is of the written paths after
      // tidying: "a/../a/x" equals "a/x", but links are not followed.
      for (TObservationsReader* r = this; r; r = r->Parent)
        if (!lineList && same(r->SourcePath, path))
          throw EReportException("Include file includes itself: " + name);
      errors = Obs::AddToObservations(S.Mixture, path, warnings, nullptr, S.RelativeStdDev,
                                      S.ObsType, S.TakeWeight, S.ValuesPresent, cls, this,
                                      lineList ? Mixture::LineListFileName : std::string());
    }
    // Nested errors count here as well, and so travel up to LoadObservations, which fails the
    // load.
    Errors += errors;
    Warnings += warnings;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    ReportError(e.what());
  }
  // The nested reader has trimmed the list to its stored observations, so the size is the new
  // count. This also takes in what was stored before a nested failure.
  NValid = int32_t(list.size());
  LastStored = -1;
  // The nested reader read the rest of this file itself.
  return rest;
}
