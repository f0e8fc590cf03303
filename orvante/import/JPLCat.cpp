// SPFIT line files, JPL/CDMS catalogues as observations and as stick spectra.
#include "orvante/import/JPLCat.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "orvante/engine/Nuclei.h"
#include "orvante/engine/RowQuanta.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportCALPGM.h"
#include "utils/CharType.h"
#include "utils/LineStrm.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

// One cm-1 in MHz (the speed of light in cm/s over 10^6).
constexpr double MHzPerWavenumber = 29979.2458;

// Wavenumbers are scaled only when the reader works in MHz, so 2 cm-1 becomes 59958.4916; for
// other units the number passes through as it is.
double ToReaderUnits(double wavenumber, TResonanceUnits units) {
  return units == TResonanceUnits::MHz ? wavenumber * MHzPerWavenumber : wavenumber;
}

// The fixed-column field reader of a catalogue line. Fields are views into
// the line: a catalogue has a million lines of twenty fields each.
struct TColumns {
  const std::string& Line;
  size_t Pos = 0;
  // Counts the fields that were not blank. LoadLine sets it back to 0 before the quanta, so that
  // there it counts quanta alone.
  int32_t Present = 0;
  // Pos moves by the full width even for a blank field or past the end of the line, which keeps
  // later fields in their columns. A blank field reads as "0" without raising Present; that count
  // is the one way to tell it from a written 0.
  std::string_view Take(size_t width) {
    std::string_view s =
        Pos < Line.size() ? std::string_view(Line).substr(Pos, width) : std::string_view();
    Pos += width;
    s = TrimView(s);
    if (s.empty()) return "0";
    ++Present;
    return s;
  }
  // Columns past the end of the line count as blank.
  bool NextPairBlank() const {
    for (size_t i = Pos; i < Pos + 2; ++i)
      if (i < Line.size() && Line[i] != ' ') return false;
    return true;
  }
};

// Throws on a bad number; LoadLine turns the exception into its ErrorText.
double FloatField(std::string_view s) {
  double v;
  if (!MathSup::TryStrToFloatEx(s, v)) throw EConvertError("Bad number:" + std::string(s));
  return v;
}

// Expects a non-empty field, which Take guarantees by giving "0" for a blank one. Two columns hold
// more than two digits through a leading letter: "A5" is 105 and "Z9" 359, while "a5" is -15 and
// "i9" -99.
int32_t QuantumField(std::string_view s) {
  const char c = s[0];
  if (s.size() == 2 && c >= 'A' && c <= 'Z' && CharType::IsCharDigit(s[1]))
    return (c - 'A' + 10) * 10 + (s[1] - '0');
  if (s.size() == 2 && c >= 'a' && c <= 'i' && CharType::IsCharDigit(s[1]))
    return -((c - 'a' + 1) * 10 + (s[1] - '0'));
  if (s == "+") return 1;
  if (s == "-") return -1;
  int32_t v;
  // Hexadecimal spellings are refused even where TryStrToInt would accept them.
  if (TryStrToInt(s, v) && s[0] != '$' && s.find_first_of("xX") == std::string::npos) return v;
  throw EReportException("Number not recognized:" + std::string(s));
}

// The catalogues write a degeneracy above 999 in its three columns with a
// letter for the hundreds from 10 on: "A95" is 1095, "Z99" 3599.
int32_t DegeneracyField(std::string_view s) {
  if (s.size() == 3 && s[0] >= 'A' && s[0] <= 'Z' && CharType::IsCharDigit(s[1]) &&
      CharType::IsCharDigit(s[2]))
    return (s[0] - 'A' + 10) * 100 + (s[1] - '0') * 10 + (s[2] - '0');
  return StrToInt(s);
}

} // namespace

namespace JPLCat {

bool LoadLine(const std::string& Line, TJPLCatLine& C, std::string& ErrorText) {
  ErrorText.clear();
  // The callers may pass the same record for line after line, so quanta left over from a longer
  // line must go.
  C = TJPLCatLine();
  try {
    TColumns col{Line};
    const std::string_view f = col.Take(13);
    // A blank frequency would parse as 0, hence the test of Present. Text that does not start with
    // a number gives false with no ErrorText, which lets a caller pass over headings silently.
    if (col.Present == 0 || !MathSup::TryStrToFloatEx(f, C.Frequency)) return false;
    C.Uncertainty = FloatField(col.Take(8));
    C.LogIntensity = FloatField(col.Take(8));
    C.Freedom = StrToInt(col.Take(2));
    C.LowerEnergy = FloatField(col.Take(10));
    C.UpperDegeneracy = DegeneracyField(col.Take(3));
    C.Tag = StrToInt(col.Take(7));
    C.Q = StrToInt(col.Take(2));
    C.H = StrToInt(col.Take(1));
    C.NQN = StrToInt(col.Take(1));
    // The count also bounds the writes into the quanta arrays below.
    if (C.NQN < 1 || C.NQN > SimpleQnos::MaxQnosPerState) return false;
    col.Present = 0;
    for (int32_t i = 0; i < C.NQN; ++i)
      C.UpperQuanta[i] = QuantumField(col.Take(2));
    const int32_t upper = col.Present;
    // The lower quanta follow the padding of the upper block, whose width is not assumed: blank
    // pairs are skipped until one has content. With NQN = 3 and three blank pairs, Pos moves on by
    // 6 columns.
    for (int32_t i = 0; i < SimpleQnos::MaxQnosPerState - C.NQN && col.NextPairBlank(); ++i)
      col.Pos += 2;
    for (int32_t i = 0; i < C.NQN; ++i)
      C.LowerQuanta[i] = QuantumField(col.Take(2));
    const int32_t lower = col.Present - upper;
    // A blank field would read as 0, a level the line does not name (a
    // record cut short loses its lower quanta first).
    if (upper < C.NQN || lower < C.NQN) {
      ErrorText = Format("%s quantum numbers blank (%d of %d given)",
                         upper < C.NQN ? "Upper" : "Lower", upper < C.NQN ? upper : lower, C.NQN);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    // Number errors from the field readers end here as text, so one bad line does not stop the
    // caller's loop.
    ErrorText = e.what();
    return false;
  }
}

// The lowest bit of H belongs to the last quantum number, the next bit to the one before it, and
// so on for three bits; earlier quanta are just doubled. A flagged number stands for itself minus
// one half: with H = 1, the quanta 2 1 3 become 4 2 5, the last meaning 5/2. Call it once per
// record, since a second call would double again.
void AdjustQuantumNumbers(TJPLCatLine& C) {
  int32_t h = C.H & 7;
  for (int32_t i = std::min(C.NQN, SimpleQnos::MaxQnosPerState) - 1; i >= 0; --i) {
    C.UpperQuanta[i] = 2 * C.UpperQuanta[i] - (h & 1);
    C.LowerQuanta[i] = 2 * C.LowerQuanta[i] - (h & 1);
    h >>= 1;
  }
}

// Frequency and intensity lie before the compared columns and may differ. A line of 44 characters
// or fewer matches nothing, not even itself.
bool SameQuantumNumbers(const std::string& A, const std::string& B) {
  // Views, not copies: the loader asks this for every line of the file.
  auto part = [](const std::string& s) {
    std::string_view t(s);
    // Trailing blanks and control characters go first, so a padded line or one with a carriage
    // return equals its bare twin.
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ')
      t.remove_suffix(1);
    return t.size() > 44 ? t.substr(44, 35) : std::string_view();
  };
  const std::string_view a = part(A);
  return !a.empty() && a == part(B);
}

void PackQuanta(const TJPLCatLine& C, int32_t (&Q)[2 * SimpleQnos::MaxQnosPerState]) {
  // The SPFIT reader passes the array it parsed into, so old entries have to be wiped before the
  // new ones are set.
  std::fill(std::begin(Q), std::end(Q), -1);
  for (int32_t i = 0; i < C.NQN && i < SimpleQnos::MaxQnosPerState; ++i) {
    Q[i] = C.UpperQuanta[i];
    Q[SimpleQnos::MaxQnosPerState + i] = C.LowerQuanta[i];
  }
}

// The layout is tested strictly: each number must end in the last column of its field, so " 12"
// and " -1" pass, but "1  " and a lone sign do not. This keeps most free-form text from being
// taken for fixed columns.
bool IsSPFITLine(std::string_view Line) {
  if (Line.size() <= 36) return false;
  int32_t given = 0;
  for (size_t f = 0; f < 12; ++f) {
    const std::string_view field = Line.substr(3 * f, 3);
    size_t i = 0;
    while (i < 3 && field[i] == ' ')
      ++i;
    if (i == 3) continue;
    if (field[i] == '-' || field[i] == '+') ++i;
    if (i == 3) return false;
    for (; i < 3; ++i)
      if (field[i] < '0' || field[i] > '9') return false;
    ++given;
  }
  if (given == 0) return false;
  // Only the first word after the twelve fields has to be a number; what follows it is not looked
  // at.
  const std::string rest = Trim(std::string(Line.substr(36)));
  const size_t end = rest.find_first_of(" \t");
  double f;
  return !rest.empty() && MathSup::TryStrToFloatEx(rest.substr(0, end), f);
}

std::string SPFITInclude(const TMixture* Mixture, const std::string& FileName) {
  std::string text;
  for (const std::string& line : ImportCALPGM::StateMapOf(Mixture))
    text += line + "\n";
  // The directory is dropped from the name, and the quotes keep a name with blanks in one piece.
  const std::string name = std::filesystem::path(FileName).filename().string();
  return text + "includespfit \"" + name + "\"\n";
}

void ReadLineFile(const TMixture* Mixture, const std::string& Name, TStream& Stream,
                  const std::function<void(TStream&, const std::string&)>& Read) {
  // The first line that is not blank decides the format. It is read through a file handle of its
  // own, so the position of Stream does not move. If the file is empty or cannot be opened, first
  // stays empty and firstNo 0, and the own format is tried.
  std::string first;
  int32_t firstNo = 0;
  {
    std::ifstream f(Name);
    std::string line;
    for (int32_t n = 1; std::getline(f, line); ++n) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      first = line;
      firstNo = n;
      break;
    }
  }
  if (IsSPFITLine(first)) {
    // Its own name would include itself.
    TMemoryStream include(SPFITInclude(Mixture, Name));
    // On this path Stream itself is not read; Read gets the generated include text instead.
    Read(include, Name + " (SPFIT lines)");
    return;
  }
  // The own format: its messages are held until it is known whether the
  // file is one at all.
  TextChannel& log = Worker::Log();
  // Text already buffered goes out through the real handlers, or it would end up among the held
  // messages.
  log.Flush();
  std::string held;
  const TextChannel::THandler inOut = log.InOutFunc, flush = log.FlushFunc;
  // Stands in for both handlers: it moves the buffer into held and empties it. It refers to a
  // local string, so each way out of this function must put the old handlers back.
  auto hold = [&held](TextChannel& c) {
    held.append(c.BufPtr, size_t(std::max(c.BufPos, 0)));
    c.BufPos = 0;
    return 0;
  };
  log.InOutFunc = hold;
  log.FlushFunc = hold;
  auto release = [&] {
    // Flushed while hold is still in place, so the last buffered text reaches held before the
    // handlers change back.
    log.Flush();
    log.InOutFunc = inOut;
    log.FlushFunc = flush;
  };
  try {
    Read(Stream, Name);
  } catch (const EReportException&) {
    release();
    const std::string prefix = Format("Error on line %d of %s:", firstNo, Name);
    const size_t at = held.find("Error on line ");
    if (firstNo > 0 && at != std::string::npos && held.compare(at, prefix.size(), prefix) == 0)
      throw EReportException(Format("%s is neither an SPFIT line file nor an observation file: "
                                    "line %d: %s",
                                    Name, firstNo, first));
    log.Write(held);
    throw;
  } catch (...) {
    release();
    log.Write(held);
    throw;
  }
  release();
  log.Write(held);
}

} // namespace JPLCat

// ---------------------------------------------------------------------------
// SPFIT lines

TSPFITReader::TSPFITReader(TMixture* mixture) : TObservationsReader(mixture) {
  // Set only for a reader made directly for a mixture; the constructor from a parent leaves the
  // units as the base class set them up.
  S.Units = TResonanceUnits::MHz;
  S.MergeBlends = true;
}

TSPFITReader::TSPFITReader(TObservationsReader* parent) : TObservationsReader(parent) {
  // The switch passes on only from a parent of this class or one derived from it; under another
  // reader it starts off.
  if (auto* p = dynamic_cast<TSPFITReader*>(parent)) DoubleAbleVels = p->DoubleAbleVels;
  // Consecutive lines of one frequency are a blend in an SPFIT file,
  // included or not.
  S.MergeBlends = true;
}

// The base class sees the directive first, and its result is returned unchanged. A bare
// "doubleablevels" switches on, as do "on", "true", "1" and "yes"; any other word switches off.
bool TSPFITReader::HandleDirective(bool& Handled) {
  const bool stop = TObservationsReader::HandleDirective(Handled);
  if (!Handled && LowerCase(Item) == "doubleablevels") {
    DoubleAbleVels = OptionalItem() ? SameText(Item, "on") || SameText(Item, "true") ||
                                          Item == "1" || SameText(Item, "yes")
                                    : true;
    Handled = true;
  }
  return stop;
}

bool TSPFITReader::OptionalItem() {
  if (!TakeItem()) return false;
  Item = Stream().Token;
  return true;
}

// The first item has already been taken from the stream when a line is read, so the fixed columns
// have to be restored: blanks up to the item, the item, blanks up to the stream's position, then
// the rest. A noted column of 4 gives two leading blanks. The rest of the line is used up by this.
std::string TSPFITReader::RebuildLine() {
  TTextStream& t = Stream();
  // The item column the base notes is one past the item's first character.
  std::string line(size_t(std::max(ErrorColumn() - 2, 0)), ' ');
  line += Item;
  // The position is noted before RestOfLine reads on.
  const size_t restAt = size_t(std::max(t.Column, 0));
  const std::string rest = t.AtEndOfLine() ? std::string() : t.RestOfLine();
  if (line.size() < restAt) line.append(restAt - line.size(), ' ');
  return line + rest;
}

// Reads the quanta in one of two layouts, then frequency, uncertainty and blend weight, works out
// the quantum number format and the half-integer flags from the model, and hands the doubled
// quanta to the conversion. False means no observation, with or without a message.
bool TSPFITReader::DoReadOneLine() {
  m_upperDefault = GetDefaultStateU();
  m_lowerDefault = GetDefaultStateL();
  Obs.ObsType = TObsType::obLine;
  if (!Obs.UpperManifold) Obs.UpperManifold = S.DefaultUpperManifold;
  if (!Obs.LowerManifold) Obs.LowerManifold = S.DefaultLowerManifold;
  constexpr int32_t M = SimpleQnos::MaxQnosPerState;
  int32_t q[2 * M];
  std::fill(std::begin(q), std::end(q), 0);
  int32_t nq;
  bool haveFrequency = false;
  // A blank blend weight is 1: the lines of a blend weigh equally.
  double frequency = 0, uncertainty = 1, blend = 1;
  std::string nameText;
  // A positive NQN means free format: 2 * NQN integers separated by blanks. Zero or a negative
  // value means twelve fixed columns.
  if (S.NQN > 0) {
    nq = std::min(S.NQN, M);
    for (int32_t i = 0; i < 2 * nq; ++i) {
      std::string s = i == 0 ? Item : std::string();
      if (i > 0 && !NextItemPresent()) return false;
      if (i > 0) s = Item;
      int32_t v;
      if (!TryStrToInt(s, v)) {
        ReportError("Bad integer:" + s);
        return false;
      }
      // The upper quanta go to the front and the lower ones from M on; with nq = 3, the fifth
      // integer (i = 4) lands in q[M + 1].
      q[i < nq ? i : M + i - nq] = v;
    }
    if (OptionalItem()) {
      // A slash ends the data of a line, here before any frequency was given.
      if (Item[0] == '/') return false;
      if (!MathSup::TryStrToFloatEx(Item, frequency)) {
        ReportError("Bad frequency:" + Item);
        return false;
      }
      haveFrequency = true;
      if (OptionalItem() && !MathSup::TryStrToFloatEx(Item, uncertainty)) uncertainty = 1;
      if (OptionalItem() && !MathSup::TryStrToFloatEx(Item, blend)) blend = 1;
    }
  } else {
    const std::string line = RebuildLine();
    if (line.size() <= 36) return false;
    int32_t fields[12], nonBlank = 0;
    for (int32_t i = 0; i < 12; ++i) {
      const std::string f = Trim(line.substr(size_t(3 * i), 3));
      fields[i] = 0;
      if (f.empty()) continue;
      if (!TryStrToInt(f, fields[i])) {
        ReportError("Bad integer:" + f);
        return false;
      }
      ++nonBlank;
    }
    // A negative NQN gives the count per state, at most 6, so nq + i stays within the twelve
    // fields. With 0 the given fields are split in half: 8 of them make 4 upper and 4 lower
    // quanta. The lower ones follow the upper ones directly, without a gap.
    nq = S.NQN < 0 ? std::min(-S.NQN, 6) : nonBlank / 2;
    for (int32_t i = 0; i < nq; ++i) {
      q[i] = fields[i];
      q[M + i] = fields[nq + i];
    }
    std::vector<std::string> words;
    {
      std::string w;
      const std::string tail = line.substr(36);
      // Runs one step past the end so that the last word is stored too.
      for (size_t i = 0; i <= tail.size(); ++i) {
        if (i == tail.size() || tail[i] == ' ' || tail[i] == '\t') {
          if (!w.empty()) words.push_back(w);
          w.clear();
        } else {
          w += tail[i];
        }
      }
    }
    size_t w = 0;
    if (w < words.size() && words[w][0] != '/') {
      if (!MathSup::TryStrToFloatEx(words[w], frequency)) {
        ReportError("Bad frequency:" + words[w]);
        return false;
      }
      haveFrequency = true;
      ++w;
      if (w < words.size() && words[w][0] != '/') {
        if (!MathSup::TryStrToFloatEx(words[w], uncertainty)) uncertainty = 1;
        ++w;
        if (w < words.size() && words[w][0] != '/' && !MathSup::TryStrToFloatEx(words[w], blend))
          blend = 1;
      }
    }
    nameText = line;
  }
  // A negative uncertainty marks a line given in cm-1. For a reader in MHz, 10.5 with -0.001
  // becomes 314782.0809 with 29.9792458.
  if (uncertainty < 0) {
    frequency = ToReaderUnits(frequency, S.Units);
    uncertainty = ToReaderUnits(-uncertainty, S.Units);
  }
  TMolecule* molecule =
      m_upperDefault && m_lowerDefault ? m_lowerDefault->MoleculeNode : S.DefaultMolecule;
  int32_t NV = 0, Q;
  // A format set by the user wins; otherwise it is computed from the model, which also yields NV,
  // the 1-based place of the state number among the quanta.
  if (S.QFmt > 0) {
    Q = S.QFmt;
    NV = SimpleQnos::NVFromQ(Q);
  } else {
    Q = SimpleQnos::ComputeQ(m_upperDefault, m_lowerDefault, molecule, S.Mixture, nq, RemoveSpins,
                             -1, true, NV);
  }
  if (!m_upperDefault || !m_lowerDefault) {
    // Without both default states, the state number of the upper level picks the state, and
    // through it the molecule. The index is tested in full before StateMap is used.
    const int32_t s = NV > 0 && NV - 1 < nq ? q[NV - 1] : -1;
    if (NV <= 0 || s < 0 || s >= int32_t(S.StateMap.size()) || !S.StateMap[size_t(s)]) {
      ReportError("MapState needed for state ");
      return false;
    } else {
      molecule = S.StateMap[size_t(s)]->MoleculeNode;
    }
  }
  if (!molecule) {
    ReportError("MapState needed for state ");
    return false;
  }
  // A negative last quantum number, in the upper state or in a lower state that is given, means
  // that the last nucleus is left out, and its quantum number goes with it.
  if (nq > 0 && (q[nq - 1] < 0 || (q[M] >= 0 && q[M + nq - 1] < 0))) {
    ++Obs.OmitNuclei;
    --nq;
    // Index of the nucleus before the omitted one: with two nuclei and one omitted, k is 0. If its
    // AsNext() is set, it is left out as well.
    const int32_t k = molecule->NNuclei() - Obs.OmitNuclei - 1;
    if (k >= 0 && m_lowerDefault && m_lowerDefault->NucleusWithSpin(k) &&
        m_lowerDefault->NucleusWithSpin(k)->AsNext()) {
      ++Obs.OmitNuclei;
      --nq;
    }
  }
  if (nq <= 0) {
    ReportError("Bad Quantum numbers");
    return false;
  }
  // The file has no half-integer flags: they follow from the model.
  int32_t h;
  // The state whose spins decide the flags: the default lower state, or else the first state found
  // in the molecule.
  TState* spins = m_lowerDefault;
  if (!m_upperDefault || !m_lowerDefault) {
    bool anyS = false;
    for (TManifold* m : molecule->Manifolds)
      for (TState* s : m->States) {
        if (s && s->S() > 0) anyS = true;
        if (!spins) spins = s;
      }
    const int32_t k = NV + (anyS ? 1 : 0);
    // Quanta beyond what the model can use are cut off. One nucleus, NV = 2 and a state with spin
    // allow 4, so a count of 5 becomes 4.
    if (molecule->NNuclei() + k - Obs.OmitNuclei < nq)
      nq = molecule->NNuclei() + k - Obs.OmitNuclei;
    h = spins && (spins->HalfSpin(0) & 1) ? 1 : 0;
  } else {
    h = (m_lowerDefault->S() & 1) ? 1 : 0;
  }
  // p is 1 while the running total is half-integer; each nucleus of odd Spin() flips it and
  // appends it to h as the new lowest bit, the order AdjustQuantumNumbers expects. From h = 1, two
  // such nuclei give binary 10 and then 101. A nucleus with AsNext() set gets a 0 bit, but still
  // flips p.
  int32_t p = h;
  for (int32_t i = 0; i < molecule->NNuclei(); ++i) {
    TNucleusWithSpin* n = spins ? spins->NucleusWithSpin(i) : nullptr;
    h *= 2;
    if (n && (n->Spin() & 1)) p = 1 - p;
    if (!(n && n->AsNext())) h += p;
  }
  // The flags of omitted nuclei are the lowest bits, so the shift removes them: 101 with one
  // omitted becomes 10.
  h >>= Obs.OmitNuclei;
  TJPLCatLine cat;
  cat.H = h;
  // The cut to the model above can bring nq down to 0, but the record keeps at least one number.
  cat.NQN = std::max(nq, 1);
  for (int32_t i = 0; i < M; ++i) {
    cat.UpperQuanta[i] = i < nq ? q[i] : 0;
    cat.LowerQuanta[i] = i < nq ? q[M + i] : 0;
  }
  JPLCat::AdjustQuantumNumbers(cat);
  if (!haveFrequency) return false;
  JPLCat::PackQuanta(cat, q);
  // A negative first lower quantum means that no lower level is given, and it is still negative
  // after the doubling. The whole lower half is then marked unused and the value is taken as an
  // upper state energy.
  if (q[M] < 0) {
    for (int32_t i = 0; i < M; ++i)
      q[M + i] = -1;
    Obs.ObsType = TObsType::obEUpper;
  }
  Obs.Value = frequency;
  Obs.Weight = uncertainty;
  Obs.BlendWeight = blend;
  Obs.Name = nameText;
  TState* us = m_upperDefault;
  TState* ls = m_lowerDefault;
  // The conversion returns true when it fails.
  if (SimpleQnos::ConvertQuantumNumbers(
          Conversion, Obs.UpperManifold, us, Obs.UpperJ, Obs.UpperSym, Obs.UpperNumber,
          Obs.LowerManifold, ls, Obs.LowerJ, Obs.LowerSym, Obs.LowerNumber, Obs.Name, nullptr, Q,
          nq, q, S.Fields, S.StateMap, S.UpperMap, S.LowerMap, S.QuantumNumberFormat,
          Obs.OmitNuclei, BranchRank, DefaultSymmetry, false)) {
    ReportError("Bad Quantum numbers");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Catalogue lines

bool TJPLCatReader::DoReadOneLine() {
  // The line is rebuilt before anything else, while the stream still stands just after the first
  // item.
  const std::string line = RebuildLine();
  m_upperDefault = GetDefaultStateU();
  m_lowerDefault = GetDefaultStateL();
  if (!Obs.UpperManifold) Obs.UpperManifold = S.DefaultUpperManifold;
  if (!Obs.LowerManifold) Obs.LowerManifold = S.DefaultLowerManifold;
  TJPLCatLine cat;
  std::string error;
  if (!JPLCat::LoadLine(line, cat, error)) {
    if (!Trim(line).empty()) ReportError("Line not recognized:" + error + ":" + line);
    // Cleared on a bad line as well, so only neighbouring lines can form a pair.
    PreviousLine.clear();
    return false;
  }
  std::vector<TObservation>& list = Obs::ObservationList();
  if (!PreviousLine.empty() && JPLCat::SameQuantumNumbers(line, PreviousLine) && LastStored >= 0 &&
      LastStored < int32_t(list.size())) {
    // The second of a pair of equal lines: one transition written twice.
    if (Obs.ObsType == TObsType::obIntensity) list[size_t(LastStored)].Value *= 2;
    // Forgetting the line limits the match to pairs: of three equal lines, the third starts a new
    // observation.
    PreviousLine.clear();
    return false;
  }
  JPLCat::AdjustQuantumNumbers(cat);
  switch (Obs.ObsType) {
  case TObsType::obLine:
  case TObsType::obCDLower:
  case TObsType::obCDUpper:
    Obs.Value = cat.Frequency;
    break;
  case TObsType::obIntensity:
    // The catalogue holds the base-10 logarithm, so -3 gives 0.001.
    Obs.Value = std::pow(10.0, cat.LogIntensity);
    break;
  case TObsType::obELower:
    Obs.Value = cat.LowerEnergy * MHzPerWavenumber;
    break;
  case TObsType::obEUpper:
    // The lower energy is in cm-1 and the frequency in MHz, hence the conversion before the sum.
    Obs.Value = cat.LowerEnergy * MHzPerWavenumber + cat.Frequency;
    break;
  default:
    break;
  }
  Obs.Weight = std::abs(cat.Uncertainty);
  Obs.Name = line;
  int32_t q[2 * SimpleQnos::MaxQnosPerState];
  JPLCat::PackQuanta(cat, q);
  TState* us = m_upperDefault;
  TState* ls = m_lowerDefault;
  if (SimpleQnos::ConvertQuantumNumbers(
          Conversion, Obs.UpperManifold, us, Obs.UpperJ, Obs.UpperSym, Obs.UpperNumber,
          Obs.LowerManifold, ls, Obs.LowerJ, Obs.LowerSym, Obs.LowerNumber, Obs.Name,
          S.DefaultMolecule, cat.Q, cat.NQN, q, S.Fields, S.StateMap, S.UpperMap, S.LowerMap,
          S.QuantumNumberFormat, uint8_t(std::clamp(RemoveSpins, 0, 255)), BranchRank,
          DefaultSymmetry, false)) {
    ReportError("Bad Quantum numbers");
    PreviousLine.clear();
    return false;
  }
  // In the catalogue format a negative tag marks a measured frequency. Such a line keeps its
  // positive weight and the others get a negative one: uncertainty 0.05 with tag 28001 gives
  // -0.05.
  if (cat.Tag >= 0) Obs.Weight = -Obs.Weight;
  // This has to follow the conversion, which fills in the manifold, state and symmetry used here.
  // If an equal line comes next, it doubles the stored value again: 1e-4 is stored as 5e-5 and
  // returns to 1e-4.
  if (cat.NQN >= 2 && cat.UpperQuanta[1] != 0 && cat.LowerQuanta[1] != 0 &&
      Obs.ObsType == TObsType::obIntensity && DoubleAbleVels && ls &&
      TRowQuanta::Of(Obs.UpperManifold).MergedLevelPair(ls, Obs.LowerSym))
    Obs.Value /= 2;
  PreviousLine = line;
  return true;
}

// ---------------------------------------------------------------------------
// Stick spectrum

std::unique_ptr<TExperimentalPlotLoader>
TJPLCatLoader::Create(TExperimentalPlotLoaderConnector& C, TStream& S, const std::string& FileName,
                      TResonanceUnits U, TIntensityUnits I) {
  return std::make_unique<TJPLCatLoader>(C, S, FileName, U, I);
}

// Collects all points first and passes them to the connector only when there is at least one, so a
// file without catalogue lines returns false and leaves the connector untouched.
bool TJPLCatLoader::Load() {
  // ".mrg" files (merged measured and predicted lines) share the format.
  if (Extension != ".cat" && Extension != ".mrg") return false;
  TLineStream lines(&Stream);
  std::string line, previous, error;
  TDoubleArray x, y;
  TJPLCatLine cat;
  while (lines.NextLine(line)) {
    LineNo = lines.LineNumber;
    // Lines that are no catalogue lines are skipped silently; only those with an error text are
    // reported.
    if (!JPLCat::LoadLine(line, cat, error)) {
      if (!error.empty()) FileErr(error);
      continue;
    }
    // A line repeating the one before adds no second stick but doubles the intensity of the first.
    // A non-empty previous means that a point was stored, so y.back() exists.
    if (!previous.empty() && JPLCat::SameQuantumNumbers(line, previous)) {
      y.back() *= 2;
      previous.clear();
      continue;
    }
    // x and y grow in step, so the capacity of x decides for both.
    if (x.size() == x.capacity()) {
      x.reserve(x.size() + 10000);
      y.reserve(y.size() + 10000);
    }
    x.push_back(cat.Frequency);
    y.push_back(std::pow(10.0, cat.LogIntensity));
    previous = line;
  }
  if (x.empty()) return false;
  const int n = int(x.size());
  Connector.SetLineList(0, true);
  Connector.SetLength(0, n, false, true, true, false);
  for (int i = 0; i < n; ++i) {
    Connector.SetValue(0, 0, i, x[size_t(i)]);
    Connector.SetValue(0, 1, i, y[size_t(i)]);
  }
  // The units come from the file format, not from those passed to Create.
  Connector.SetUnits(TResonanceUnits::MHz);
  Connector.SetIntensityUnits(TIntensityUnits::nm2MHzperMolecule);
  Connector.SetScale(1.0);
  return true;
}

namespace JPLCat {

// Each reader class is registered with two makers, one for a mixture and one for a parent reader,
// matching the two constructors.
void Init() {
  SimpleQnos::Init();
  TObsReaderClass jpl;
  jpl.Name = "jpl";
  jpl.ForMixture = [](TMixture* x) { return std::make_unique<TJPLCatReader>(x); };
  jpl.ForParent = [](TObservationsReader* p) { return std::make_unique<TJPLCatReader>(p); };
  Obs::RegisterReaderClass(jpl);
  TObsReaderClass spfit;
  spfit.Name = "spfit";
  spfit.ForMixture = [](TMixture* x) { return std::make_unique<TSPFITReader>(x); };
  spfit.ForParent = [](TObservationsReader* p) { return std::make_unique<TSPFITReader>(p); };
  Obs::RegisterReaderClass(spfit);
  FileTypes::RegisterOverlayLoader("JPL catalogue overlay", &TJPLCatLoader::Create,
                                   "JPL Line lists");
}

} // namespace JPLCat
