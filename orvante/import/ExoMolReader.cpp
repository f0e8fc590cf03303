// ExoMol files read as observations: a ".states" file gives lower-level
// energies, a ".trans" file Einstein-A intensities of the transitions
// between the states of the ".states" file beside it. The quanta of a state
// are words at character columns of its states line that the directives
// point out; they go through the catalogue quantum-number conversion.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "lutils/Units.h"
#include "orvante/engine/RowQuanta.h"
#include "orvante/import/ExoMol.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

// The quanta array of one state has M slots and slot 0 takes J, so the columns can supply at most
// M - 1 words. An observation needs 2 * M slots, the upper state's quanta from 0 and the lower
// state's from M.
constexpr int32_t M = SimpleQnos::MaxQnosPerState;
// A doubled quantum number beyond this is no quantum number of any model,
// and the coded forms built from one would not fit 32 bits.
constexpr int32_t MaxQuantum = 2000000;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The text of the character positions First to Last (from 1, inclusive) of
// Line; a negative Last reaches to the end.
std::string_view Columns(const std::string& Line, int32_t First, int32_t Last) {
  // Positions count from 1 and a First below 1 is taken as 1. First 3 and Last 5 of "abcdefg" give
  // from = 2 and to = 5, which is "cde". The result is a view into Line, so Line must outlive it.
  const int64_t from = std::max<int64_t>(First, 1) - 1;
  const int64_t to =
      Last < 0 ? int64_t(Line.size()) : std::min<int64_t>(Last, int64_t(Line.size()));
  // A range that begins past the end of a short line, a reversed pair and a Last of 0 all end here
  // as empty text. Without the test, substr would throw for a start beyond the end, or the length
  // would wrap.
  if (from >= to) return {};
  return std::string_view(Line).substr(size_t(from), size_t(to - from));
}

std::vector<std::string_view> Words(std::string_view Text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && IsBlank(Text[i]))
      ++i;
    const size_t start = i;
    while (i < Text.size() && !IsBlank(Text[i]))
      ++i;
    // Trailing blanks leave i equal to start at the end of the text, and that would otherwise add
    // an empty word.
    if (i > start) words.push_back(Text.substr(start, i - start));
  }
  return words;
}

// The column pairs of an array: a last missing at the end is unlimited.
template <class F> void ForEachPair(const std::vector<int32_t>& Cols, F&& f) {
  // An odd count is allowed: 1 4 9 calls f(0, 1, 4) and then f(1, 9, -1), where -1 makes Columns
  // read to the end of the line.
  for (size_t p = 0; p < Cols.size(); p += 2)
    f(p / 2, Cols[p], p + 1 < Cols.size() ? Cols[p + 1] : -1);
}

// True when the number inside a quanta word ("12", "F3e", "+2A1", "5f") is
// small enough to be coded; words without one are left to the parser.
bool InRange(std::string_view Word) {
  size_t a = 0;
  while (a < Word.size() && (Word[a] == 'F' || Word[a] == '+' || Word[a] == '-'))
    ++a;
  // From a to b lies the number alone: in "F3e" a = 1 and b = 2, which leaves "3", and in "+2A1"
  // it leaves "2".
  size_t b = a;
  while (b < Word.size() &&
         ((Word[b] >= '0' && Word[b] <= '9') || Word[b] == '.' || Word[b] == '/'))
    ++b;
  int32_t v;
  // A word with no digits has b - a = 0 and passes. A number that does not convert passes only
  // while it is shorter than 12 characters, so a long run of digits is refused rather than handed
  // to the parser.
  if (b == a ||
      !QuantumNumber::TryStrToQuantumNumber(Word.substr(a, b - a), v, TQuantumNumberFormat::qftJ))
    return b - a < 12;
  // The value is widened first because the absolute value of the smallest 32-bit integer does not
  // fit 32 bits.
  return std::abs(int64_t(v)) <= MaxQuantum;
}

// AddStates hands this class directly to the nested read, and InitReaders does not register it.
// The object is built on first use and lives until the program ends, so the pointer passed on
// stays valid.
const TObsReaderClass& StateReaderClass() {
  static const TObsReaderClass cls = [] {
    TObsReaderClass c;
    c.Name = "exomolstates";
    c.ForMixture = [](TMixture* x) { return std::make_unique<TExoMolTransStateReader>(x); };
    c.ForParent = [](TObservationsReader* p) {
      return std::make_unique<TExoMolTransStateReader>(p);
    };
    return c;
  }();
  return cls;
}

} // namespace

// ---------------------------------------------------------------------------
// Base reader

TExoMolBaseReader::TExoMolBaseReader(TMixture* mixture) : TObservationsReader(mixture) {
  S.Units = TResonanceUnits::cm1;
}

TExoMolBaseReader::TExoMolBaseReader(TObservationsReader* parent) : TObservationsReader(parent) {
  S.Units = TResonanceUnits::cm1;
  // The nearest enclosing ExoMol reader holds the columns as its file set
  // them last.
  TExoMolBaseReader* from = nullptr;
  // The walk goes up the chain of parents, since readers of other kinds may stand between this one
  // and the ExoMol reader whose columns it takes over.
  for (TObservationsReader* r = parent; r && !from; r = r->Parent)
    from = dynamic_cast<TExoMolBaseReader*>(r);
  if (!from) return;
  StateCols = from->StateCols;
  StateNames = from->StateNames;
  QnoCols = from->QnoCols;
  SymCols = from->SymCols;
  // Only a reader made directly under one that is inside AddStates takes the table itself; any
  // other gets a copy, because the enclosing reader still needs its own.
  if (from == parent && from->AddingStates) {
    // The table is read for that reader: it moves here and back, so that
    // a big one is never copied.
    StateLines = std::move(from->StateLines);
    // A moved-from object is only sure to be valid, not empty, so it is emptied explicitly until
    // the destructor returns the table.
    from->StateLines.Clear();
    m_statesOwner = from;
  } else {
    StateLines = from->StateLines;
  }
}

TExoMolBaseReader::~TExoMolBaseReader() {
  // The table goes back with the lines this reader added. Being in the destructor, this also
  // happens when an exception ends the read. The owner must outlive this reader.
  if (m_statesOwner) m_statesOwner->StateLines = std::move(StateLines);
}

// Takes the remaining items of the line as numbers and replaces Array, so a directive without
// numbers empties it. With names, a word that is no integer may stand before the third, fifth and
// later odd-placed number as the separator of that pair: "1 4 - 6 8" gives the columns 1 4 6 8 and
// the separators "" and "-".
void TExoMolBaseReader::LoadArray(std::vector<int32_t>& Array, bool WithNames) {
  std::vector<int32_t> a;
  std::vector<std::string> names;
  TTextStream& t = Stream();
  while (TakeItem()) {
    const size_t n = a.size();
    if (WithNames && n > 0 && n % 2 == 0) {
      int32_t v;
      std::string separator = "_";
      if (!TryStrToInt(t.Token, v)) {
        separator = t.Token;
        // A separator with no number after it is dropped: it belongs to a pair that never came.
        if (!TakeItem()) break;
      }
      // After n numbers the next pair has index n / 2, so the separator list is brought to that
      // length and the push lands on the right index.
      names.resize(n / 2);
      names.push_back(separator);
    }
    a.push_back(t.IntegerToken());
  }
  Array = std::move(a);
  if (WithNames) {
    // One separator per pair, a last pair without its end included.
    names.resize((Array.size() + 1) / 2, "_");
    if (!names.empty()) names[0].clear();
    StateNames = std::move(names);
  }
}

// The base class sees the directive first, and the keys below are tried only when it has not
// handled it. Keys are compared in lower case. The result is the base's own; errors here are
// reported and do not change it.
bool TExoMolBaseReader::HandleDirective(bool& Handled) {
  const bool stop = TObservationsReader::HandleDirective(Handled);
  if (Handled) return stop;
  const std::string key = LowerCase(Item);
  if (key == "addstates") {
    Handled = true;
    if (!TakeItem()) {
      ReportError("Not enough items on line");
      return stop;
    }
    std::string name = Stream().Token;
    // A relative name is beside the file that names it.
    const std::filesystem::path p(name);
    if (p.is_relative()) {
      // A file /data/a.obs that names x.states is given /data/x.states. When SourcePath has no
      // directory part the name stays as written.
      const std::filesystem::path dir = std::filesystem::path(SourcePath).parent_path();
      if (!dir.empty()) name = (dir / p).string();
    }
    AddStates(name);
  } else if (key == "statecols") {
    Handled = true;
    LoadArray(StateCols, true);
  } else if (key == "qnocols") {
    Handled = true;
    LoadArray(QnoCols, false);
  } else if (key == "symcols") {
    Handled = true;
    LoadArray(SymCols, false);
    // Three or more numbers are refused like a single one. The array is emptied as well as
    // reported, so ReadQnos, which looks at the symmetry columns only when there are exactly two
    // numbers, goes on without them.
    if (!SymCols.empty() && SymCols.size() != 2) {
      // A half-given pair would leave the columns undefined.
      SymCols.clear();
      ReportError("SymCols must be followed by 0 or 2 numbers");
    }
  }
  return stop;
}

// Reads another file through a TExoMolTransStateReader nested under this reader, adding its errors
// and warnings to the counts here.
void TExoMolBaseReader::AddStates(const std::string& FileName) {
  std::vector<TObservation>& list = Obs::ObservationList();
  // Entries beyond NValid are cut off before the nested read, and NValid is set from the list
  // again afterwards, so that the count and the list agree on both sides of the call.
  if (int32_t(list.size()) > NValid) list.resize(size_t(NValid));
  // The nested reader's constructor tests this flag to decide whether it may take the state table,
  // so it has to be set before the call.
  AddingStates = true;
  // The flag falls on whichever way out is taken, including the rethrown EAbort; left standing, it
  // would let a later child reader take the table.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{AddingStates};
  try {
    int32_t warnings = 0;
    Errors += Obs::AddToObservations(S.Mixture, FileName, warnings, nullptr, S.RelativeStdDev,
                                     S.ObsType, S.TakeWeight, S.ValuesPresent, &StateReaderClass(),
                                     this, std::string());
    Warnings += warnings;
  } catch (const EAbort&) {
    // An abort must reach the caller and stop the whole import. Other exceptions become one
    // reported error, and reading goes on.
    throw;
  } catch (const std::exception& e) {
    ReportError(e.what());
  }
  NValid = int32_t(list.size());
  LastStored = -1;
}

int32_t TExoMolBaseReader::ReadStream(TStream* stream, const std::string& name) {
  // The count and the names belong to one stream. They are cleared before the base reads it, so
  // that a reader used for a second file does not warn about the first one's lines.
  UnnamedLines = 0;
  m_defaultsUsed.clear();
  const int32_t errors = TObservationsReader::ReadStream(stream, name);
  // The lines are counted while they are read and give a single warning at the end, so a file of
  // thousands of such lines does not flood the log.
  if (UnnamedLines > 0) {
    std::string names;
    for (const std::string& n : m_defaultsUsed)
      names += (names.empty() ? "" : ", ") + n;
    ++Warnings;
    Worker::Log().WriteLn(Format("Warning: %d lines of %s named no state (no statecols words and "
                                 "no default state); they were read as levels of the default "
                                 "manifolds (%s)",
                                 UnnamedLines, name, names));
  }
  return errors;
}

// Tells whether a line was left without a state although there was a choice, and notes the
// manifold for the warning. It must be given the manifold the line was read in, not the one
// Convert may leave in Obs.
bool TExoMolBaseReader::Unnamed(const TState* State, TManifold* Manifold) {
  if (State || !Manifold) return false;
  const TMolecule* molecule = LineMolecule ? LineMolecule : Manifold->Molecule();
  int32_t states = 0;
  if (molecule)
    for (const TManifold* m : molecule->Manifolds)
      states += m->NStates();
  // With one state in the molecule nothing is ambiguous. Two manifolds of one state each make
  // states = 2, and the line counts as unnamed.
  if (states <= 1) return false;
  const std::string n = Manifold->UniqueName(false);
  if (std::find(m_defaultsUsed.begin(), m_defaultsUsed.end(), n) == m_defaultsUsed.end())
    m_defaultsUsed.push_back(n);
  return true;
}

void TExoMolBaseReader::ShowFieldsErr(const std::string& Message, const std::string& Line) {
  ReportError(Message);
  std::string ruler(Line.size(), ' ');
  // The digits are the last digits of the column numbers, counted from 1: a line of 12 characters
  // gets 123456789012 above it, so the positions for the directives can be read off.
  for (size_t i = 0; i < ruler.size(); ++i)
    ruler[i] = char('0' + (i + 1) % 10);
  Worker::Log().WriteLn(ruler);
  Worker::Log().WriteLn(Line);
}

// Fills Q with J and then the words of the QnoCols columns, and returns the number of slots used.
// That is 1 when there are no columns or words, and 0 after a reported symmetry error, on which
// the callers drop the line.
int32_t TExoMolBaseReader::ReadQnos(int32_t J, int32_t (&Q)[SimpleQnos::MaxQnosPerState],
                                    const std::string& Line) {
  // Unused slots hold -1, the same value as a word that could not be read.
  std::fill(std::begin(Q), std::end(Q), -1);
  Q[0] = J;
  int32_t n = 1;
  const TRowQuanta& kind = TRowQuanta::Of(LineMolecule);
  auto parse = [&](std::string_view word, int32_t& v) {
    if (!InRange(word)) return false;
    return kind.TryStrToQuantum(LineMolecule, word, v, TQuantumNumberFormat::qftJ, ExtraCode, n);
  };
  ForEachPair(QnoCols, [&](size_t, int32_t first, int32_t last) {
    for (std::string_view word : Words(Columns(Line, first, last))) {
      // The test comes before the store, since one more word would be written past the end of Q.
      if (n >= M)
        throw EReportException("More than " + IntToStr(M - 1) + " quantum numbers in the columns");
      int32_t v = -1;
      // A word that does not convert still uses its slot, so the words after it keep their
      // positions.
      Q[n] = parse(word, v) ? v : -1;
      ++n;
    }
  });
  if (SymCols.size() == 2) {
    const std::string text = Trim(std::string(Columns(Line, SymCols[0], SymCols[1])));
    // No observation after a symmetry error: the conversion would go on
    // with a symmetry nobody gave.
    switch (kind.CodeSymmetryLabel(LineMolecule, text, Q, n, MaxQuantum, ExtraCode)) {
    case TSymmetryLabel::Coded:
      break;
    case TSymmetryLabel::NotCoded:
      ShowFieldsErr("SymCols only implemented for Linear Molecules", Line);
      return 0;
    case TSymmetryLabel::BadSymmetry:
      ShowFieldsErr("Bad Symmetry:" + text, Line);
      return 0;
    case TSymmetryLabel::BadQuanta:
      ShowFieldsErr("Bad Quantum numbers", Line);
      return 0;
    case TSymmetryLabel::WrongCount:
      ShowFieldsErr("Wrong number of quantum numbers for SymCols", Line);
      return 0;
    }
  }
  return n;
}

// Builds a state name from the words in the StateCols columns and looks it up, changing Manifold
// and State in place. With the separators "" and "-", the words X and 1 of two pairs give "X-1".
// False means that an error was reported.
bool TExoMolBaseReader::ReadState(TManifold*& Manifold, TState*& State, const std::string& Line) {
  std::string name;
  ForEachPair(StateCols, [&](size_t pair, int32_t first, int32_t last) {
    const std::string separator = pair < StateNames.size() ? StateNames[pair]
                                  : pair == 0              ? std::string()
                                                           : std::string("_");
    for (std::string_view word : Words(Columns(Line, first, last))) {
      // The separator stands before any word but the first of the name, so several words within
      // one pair are joined by that pair's separator too.
      if (!name.empty()) name += separator;
      name += word;
    }
  });
  // No words is no error: State keeps the default the caller put in, which may be null, and
  // Unnamed looks at that later.
  if (name.empty()) return true;
  if (!Manifold) {
    ShowFieldsErr("Manifold not set", Line);
    return false;
  }
  State = Manifold->StateWithName(name);
  if (!State) {
    TMolecule* molecule = LineMolecule ? LineMolecule : Manifold->Molecule();
    TMNode* only = nullptr;
    // The name is looked for in the line's manifold first and then in the whole molecule, where it
    // counts only if exactly one component has it. An ambiguous name therefore ends as "State not
    // found" instead of picking one.
    if (molecule && molecule->NComponentsWithName(name, only, nullptr) == 1) {
      if (auto* st = dynamic_cast<TState*>(only); st && st->Manifold()) {
        State = st;
        Manifold = st->Manifold();
      } else if (auto* m = dynamic_cast<TManifold*>(only); m && m->NStates() == 1) {
        // A manifold's name serves as a state name when the manifold has a single state. The line
        // then moves to that manifold, as it does for a state found elsewhere.
        Manifold = m;
        State = m->GetState(0);
      }
    }
  }
  if (!State) {
    ShowFieldsErr("State not found:" + name, Line);
    return false;
  }
  return true;
}

bool TExoMolBaseReader::Convert(TState* UpperState, TState* LowerState, int32_t NQN,
                                const int32_t (&Qnos)[2 * SimpleQnos::MaxQnosPerState],
                                const std::string& Line, bool WithRuler) {
  int32_t NV = 0;
  // Q is worked out before the conversion, which takes it together with NQN and the quanta. Qnos
  // must have the upper state's quanta from slot 0 and the lower state's from slot M.
  const int32_t Q = SimpleQnos::ComputeQ(UpperState, LowerState, LineMolecule, S.Mixture, NQN,
                                         RemoveSpins, ExtraCode, false, NV);
  TState* us = UpperState;
  TState* ls = LowerState;
  if (SimpleQnos::ConvertQuantumNumbers(
          Conversion, Obs.UpperManifold, us, Obs.UpperJ, Obs.UpperSym, Obs.UpperNumber,
          Obs.LowerManifold, ls, Obs.LowerJ, Obs.LowerSym, Obs.LowerNumber, Obs.Name, LineMolecule,
          Q, NQN, Qnos, S.Fields, S.StateMap, S.UpperMap, S.LowerMap, S.QuantumNumberFormat,
          uint8_t(std::clamp(RemoveSpins, 0, 255)), BranchRank, DefaultSymmetry, true)) {
    // The caller with transitions has no states line at hand and passes an empty text, for which a
    // ruler would say nothing.
    if (WithRuler)
      ShowFieldsErr("Bad Quantum numbers", Line);
    else
      ReportError("Bad Quantum numbers");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The three line readers

namespace {

// The energy item of a states line; false after reporting.
bool ReadReal(TObservationsReader& r, double& x) {
  if (!r.NextItemPresent()) return false;
  if (!MathSup::TryStrToFloatEx(r.Item, x)) {
    r.ReportError("Bad floating point number:" + r.Item);
    return false;
  }
  return true;
}

} // namespace

// Turns one states line into a lower-level energy observation. The order is identifier, energy,
// degeneracy and J, then the text for the columns; false means no observation.
bool TExoMolReader::DoReadOneLine() {
  // ExtraCode is passed to the parsing of the quanta and to the conversion, so it starts afresh
  // and nothing carries over from the line before.
  ExtraCode = -1;
  TState* lowerDefault = GetDefaultStateL();
  LineMolecule = lowerDefault ? lowerDefault->MoleculeNode : S.DefaultMolecule;
  int32_t id, degeneracy, J;
  double energy;
  // ReadInt, ReadInteger and ReadQuantumNumber return true on failure, while ReadReal and
  // NextItemPresent return false on failure; hence the mixed tests.
  if (ReadInt(id, Item)) return false;
  if (!ReadReal(*this, energy)) return false;
  if (ReadInteger(degeneracy, false)) return false;
  if (!NextItemPresent() || ReadQuantumNumber(J, Item)) return false;
  Obs.ObsType = TObsType::obELower;
  Obs.Value = energy;
  Obs.Weight = 1.0;
  if (!Obs.LowerManifold) Obs.LowerManifold = S.DefaultLowerManifold;
  if (!Obs.UpperManifold)
    Obs.UpperManifold = S.DefaultUpperManifold ? S.DefaultUpperManifold : Obs.LowerManifold;
  // The column directives count within this text, what is left once J has been taken, and not from
  // the start of the file's line.
  const std::string rest = Stream().RestOfLine();
  Obs.Name = rest;
  int32_t lower[M];
  const int32_t n = ReadQnos(J, lower, rest);
  if (n <= 0) return false;
  int32_t q[2 * M];
  std::fill(std::begin(q), std::end(q), -1);
  // The observation has a lower state only: its quanta go to the second half and the upper half
  // stays at -1.
  std::copy(std::begin(lower), std::end(lower), q + M);
  TState* state = lowerDefault;
  if (!ReadState(Obs.LowerManifold, state, rest)) return false;
  // Kept because Convert passes Obs.LowerManifold to the conversion, while Unnamed needs the
  // manifold of the line as read.
  TManifold* const manifold = Obs.LowerManifold;
  if (!Convert(GetDefaultStateU(), state, n, q, rest, true)) return false;
  if (Unnamed(state, manifold)) ++UnnamedLines;
  return true;
}

// Stores J and the text after it under the identifier for TExoMolTransReader to look up. It
// returns false throughout, because a line of this file is no observation by itself.
bool TExoMolTransStateReader::DoReadOneLine() {
  // Noted before the items after the identifier are read, so that a duplicate is reported at the
  // identifier's column.
  const int32_t idColumn = ErrorColumn();
  int32_t id, J;
  if (ReadInt(id, Item)) return false;
  // The energy and the degeneracy are the molecule's business.
  if (!NextItemPresent() || !NextItemPresent()) return false;
  if (!NextItemPresent() || ReadQuantumNumber(J, Item)) return false;
  std::string rest = Stream().RestOfLine();
  // An empty text marks an absent state, both in the duplicate test below and in
  // TExoMolTransReader. A state without further text therefore gets a blank.
  if (rest.empty()) rest = " ";
  if (const TExoMolStateLine* e = StateLines.Find(id); e && !e->Rest.empty()) {
    SetErrorColumn(idColumn);
    ReportError("Duplicate StateID:" + IntToStr(id));
  }
  StateLines.Set(id, {J, std::move(rest)});
  return false;
}

// Turns one transition line, with upper identifier, lower identifier and A, into an intensity
// observation, taking J and the quanta of both states from the state table.
bool TExoMolTransReader::DoReadOneLine() {
  ExtraCode = -1;
  TState* upperDefault = GetDefaultStateU();
  TState* lowerDefault = GetDefaultStateL();
  LineMolecule = upperDefault   ? upperDefault->MoleculeNode
                 : lowerDefault ? lowerDefault->MoleculeNode
                                : S.DefaultMolecule;
  int32_t upperID, lowerID;
  double A;
  if (ReadInt(upperID, Item)) return false;
  if (ReadInteger(lowerID, false)) return false;
  if (!ReadReal(*this, A)) return false;
  // The states file is read at the first transition and only if no directive has filled the table
  // before: a.trans then looks for a.states in the same directory.
  if (StateLines.Empty() && !m_statesLoaded) {
    // Once: a missing states file is one error, not one per line.
    m_statesLoaded = true;
    AddStates(std::filesystem::path(SourcePath).replace_extension(".states").string());
  }
  // Checked once per reader. A wrong setting is reported, but the line is still read.
  if (!UnitsChecked) {
    UnitsChecked = true;
    TSimulation* sim = S.Mixture ? S.Mixture->GetSimulation(0) : nullptr;
    if (!sim || sim->GetIntensityUnits(TSimulation::sIntensityUnits) != TIntensityUnits::EinsteinA)
      ReportError("Simulation IntensityUnits must be EinsteinA");
  }
  int32_t q[2 * M];
  std::fill(std::begin(q), std::end(q), -1);
  // Reads one side of the transition into q from offset on, 0 for the upper and M for the lower
  // state. The table keeps the text, so the quanta are parsed anew with the columns and molecule
  // in force for this line.
  auto side = [&](int32_t id, int32_t offset, TManifold*& manifold, TManifold* defaultManifold,
                  TState*& state, int32_t& n) {
    const TExoMolStateLine* e = StateLines.Find(id);
    if (!e || e->Rest.empty()) return false; // not in the states file: passed over
    int32_t quanta[M];
    n = ReadQnos(e->J, quanta, e->Rest);
    if (n <= 0) return false;
    std::copy(std::begin(quanta), std::end(quanta), q + offset);
    if (!manifold) manifold = defaultManifold;
    return ReadState(manifold, state, e->Rest);
  };
  TState* upperState = upperDefault;
  TState* lowerState = lowerDefault;
  int32_t nUpper = 0, n = 0;
  if (!side(upperID, 0, Obs.UpperManifold, S.DefaultUpperManifold, upperState, nUpper))
    return false;
  if (!side(lowerID, M, Obs.LowerManifold, S.DefaultLowerManifold, lowerState, n)) return false;
  Obs.ObsType = TObsType::obIntensity;
  Obs.Value = A;
  Obs.Weight = 1.0;
  // The values are Einstein A coefficients whatever the simulation shows.
  Obs.IntensityUnits = TIntensityUnits::EinsteinA;
  // The manifolds before the conversion: those the line was read in.
  TManifold* const upperManifold = Obs.UpperManifold;
  TManifold* const lowerManifold = Obs.LowerManifold;
  if (!Convert(upperState, lowerState, n, q, std::string(), false)) return false;
  // Evaluated on its own so that both sides are looked at and both manifolds can get into the
  // warning; the line still counts once.
  const bool upper = Unnamed(upperState, upperManifold);
  if (Unnamed(lowerState, lowerManifold) || upper) ++UnnamedLines;
  return true;
}

namespace ExoMol {

// Makes the two formats available by name, each with one factory for a mixture and one for a
// parent reader.
void InitReaders() {
  TObsReaderClass states;
  states.Name = "exomol";
  states.ForMixture = [](TMixture* x) { return std::make_unique<TExoMolReader>(x); };
  states.ForParent = [](TObservationsReader* p) { return std::make_unique<TExoMolReader>(p); };
  Obs::RegisterReaderClass(states);
  TObsReaderClass trans;
  trans.Name = "exomoltrans";
  trans.ForMixture = [](TMixture* x) { return std::make_unique<TExoMolTransReader>(x); };
  trans.ForParent = [](TObservationsReader* p) { return std::make_unique<TExoMolTransReader>(p); };
  Obs::RegisterReaderClass(trans);
}

} // namespace ExoMol
