/*
 * Reads ExoMol line lists into a molecule and turns them into spectrum lines. A states file fills
 * a manifold that maps each state ID to a J block and a level in it; a transitions file fills a
 * list that names its states by ID alone. The states must therefore be in place before the
 * transitions are read, because lines with unknown IDs are discarded. The IDs are looked up again
 * at simulation time, when positions and strengths are worked out. Projects keep both lists as
 * text in the files' own layout, so saved data goes back through the same two readers.
 */
#include "orvante/import/ExoMol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "lutils/Units.h"
#include "orvante/engine/Progress.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/MNodeRegistry.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

ORV_CLASS_INFO(TExoMolManifold, "")
ORV_CLASS_INFO(TExoMolTransitions, "")
ORV_CLASS_INFO(TExoMolMolecule, "")

namespace {

// A line carries at most 32767 levels of one block (16-bit level numbers).
constexpr int32_t MaxLineLevel = 32767;
// Lines between two looks at the progress and the abort flag.
constexpr int32_t ProgressEvery = 8192;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string Trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a]))
    ++a;
  while (b > a && IsBlank(s[b - 1]))
    --b;
  return std::string(s.substr(a, b - a));
}

// The shortest text that reads back as the same double.
std::string ExactFloat(double x) {
  // The shortest form of a double needs at most 24 characters, so the buffer is always large
  // enough and the error code need not be looked at.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// The words of one line, with errors positioned by the stream's line and
// the word's column, in the stream's own error form.
class TLineScanner {
public:
  TLineScanner(TTextStream& Stream, const std::string& Line) : m_stream(Stream), m_line(Line) {}

  // The next blank-separated word; false at the end of the line.
  bool Next(std::string_view& Word) {
    // At the end of the line Word, m_word and m_start keep their old values. A word is a view into
    // m_line, so it must not outlive the caller's string.
    while (m_pos < m_line.size() && IsBlank(m_line[m_pos]))
      ++m_pos;
    if (m_pos >= m_line.size()) return false;
    m_start = m_pos;
    while (m_pos < m_line.size() && !IsBlank(m_line[m_pos]))
      ++m_pos;
    Word = std::string_view(m_line).substr(m_start, m_pos - m_start);
    m_word = Word;
    return true;
  }
  std::string_view Need(const char* Missing) {
    std::string_view w;
    if (!Next(w)) {
      // A missing word is reported one column past the last character of the line.
      m_start = m_line.size();
      Fail(Missing, {});
    }
    return w;
  }
  int32_t Integer() {
    const std::string_view w = Need("No integer");
    int32_t n = 0;
    // The whole word must be used up: "12.0" stops at the point and is refused, as is a number
    // beyond 32 bits. from_chars takes a leading '-' but no leading '+'.
    const auto r = std::from_chars(w.data(), w.data() + w.size(), n);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size()) Fail("Bad Integer", w);
    return n;
  }
  double Real() {
    const std::string_view w = Need("No double");
    double x = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), x);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size()) {
      // Spellings that from_chars does not take, such as a leading '+', get a second try here
      // before the word is refused.
      if (!MathSup::TryStrToFloatEx(std::string(w), x)) Fail("Bad Floating Point Number", w);
    }
    // from_chars reads "inf" and "nan" as numbers, so they have to be turned away separately;
    // energies and coefficients are finite from here on.
    if (!std::isfinite(x)) Fail("Bad Floating Point Number", w);
    return x;
  }
  // Blanks between the remaining words are kept as they stand; just the two ends are trimmed.
  std::string Rest() const { return Trimmed(std::string_view(m_line).substr(m_pos)); }
  // Reporting goes through the stream's own Token and Column, which must be set before BadToken is
  // called. Columns count from 1, m_start from 0.
  [[noreturn]] void Fail(const std::string& Message, std::string_view Word) {
    m_stream.Token = std::string(Word);
    m_stream.Column = int32_t(m_start + 1);
    m_stream.BadToken(Message);
  }
  // An error at a character position of the line (from 0).
  [[noreturn]] void FailAt(size_t Position, const std::string& Message) {
    m_start = std::min(Position, m_line.size());
    Fail(Message, {});
  }
  // The number of words of the whole line.
  int32_t WordCount() const {
    // Walks the line with its own index, so it can be called between two reads without moving the
    // scanner.
    int32_t n = 0;
    for (size_t i = 0; i < m_line.size();) {
      while (i < m_line.size() && IsBlank(m_line[i]))
        ++i;
      if (i >= m_line.size()) break;
      ++n;
      while (i < m_line.size() && !IsBlank(m_line[i]))
        ++i;
    }
    return n;
  }
  // The word as it was written, which DigitStep needs after Real has returned just the value.
  std::string_view LastWord() const { return m_word; }

private:
  TTextStream& m_stream;
  const std::string& m_line;
  size_t m_pos = 0, m_start = 0;
  std::string_view m_word;
};

// Calls Line(text) for every line of the stream, with a progress stage over
// the byte position (abortable).
template <class F> void ForEachLine(TTextStream& Stream, const std::string& Stage, F&& Line) {
  int64_t size = 0;
  // The size does no more than scale the progress display, so a stream that cannot tell its size
  // is still read.
  try {
    size = Stream.Size();
  } catch (...) {
    size = 0;
  }
  Progress::TStage stage(Stage, int32_t(std::clamp<int64_t>(size, 1, INT32_MAX)));
  int32_t n = 0;
  // Counted here: asking the text stream for its position would cost it
  // its look-ahead.
  int64_t done = 0;
  bool started = false;
  // The stream already stands on its first line, so NextLine is not called before the first pass.
  // Line is therefore called at least once, with an empty text for an empty stream, and must cope
  // with blank lines.
  while (!(started && Stream.NextLine())) {
    started = true;
    const std::string text = Stream.RestOfLine();
    // The added 1 stands for the line end that RestOfLine does not return.
    done += int64_t(text.size()) + 1;
    Line(text);
    if (++n % ProgressEvery == 0)
      Progress::SetProgress(int32_t(std::clamp<int64_t>(done, 0, INT32_MAX)), 0, true);
  }
}

std::string StreamName(const TTextStream& Stream) {
  return Stream.FileName.empty() ? std::string("data file") : Stream.FileName;
}

// A line is text: a control character (tab aside) is a damaged file, and in
// the quanta it would reach the project's labels.
void RefuseControlCharacters(TLineScanner& s, const std::string& text) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
  // be negative and count as control characters.
  for (size_t i = 0; i < text.size(); ++i)
    if (const auto c = static_cast<unsigned char>(text[i]); c < 0x20 && c != '\t')
      s.FailAt(i, Format("Control character (code %d) in the line", int32_t(c)));
}

// The value of the last digit a number was written with: 1e-6 for
// "1234.567890", 1e-2 for "1.5e-1".
double DigitStep(std::string_view w) {
  // The step is 10^(exponent - decimals). "12e3" has no decimals and exponent 3, which gives 1000;
  // "1.5e+2" has one decimal and exponent 2, which gives 10.
  int32_t decimals = 0, exponent = 0;
  size_t i = 0;
  while (i < w.size() && w[i] != '.' && w[i] != 'e' && w[i] != 'E' && w[i] != 'd' && w[i] != 'D')
    ++i;
  if (i < w.size() && w[i] == '.')
    for (++i; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i)
      ++decimals;
  if (i + 1 < w.size() && (w[i] == 'e' || w[i] == 'E' || w[i] == 'd' || w[i] == 'D')) {
    const char* b = w.data() + i + 1;
    // from_chars does not accept a '+', and without this skip the exponent would stay 0.
    if (*b == '+') ++b;
    std::from_chars(b, w.data() + w.size(), exponent);
  }
  // The clamp keeps the power finite and above zero.
  return std::pow(10.0, std::clamp(exponent - decimals, -300, 300));
}

} // namespace

// ---------------------------------------------------------------------------
// Manifold

TExoMolStateEntry TExoMolManifold::StateEntry(int32_t ID) const {
  // An absent ID is no error: it gives the default entry, whose Level 0 is what callers must test
  // before using its J.
  if (ID < 0) return {};
  return m_map.Get(ID);
}

bool TExoMolManifold::MapEV(int32_t ID, int32_t& Level, TExternalEigenvalues*& Block) {
  const TExoMolStateEntry e = StateEntry(ID);
  Level = e.Level;
  // The entry of an absent ID has J 0, which is also the J of a real block, so the level decides
  // whether a block is looked up at all.
  Block = e.Level > 0 ? Eigenvalues(e.J) : nullptr;
  return e.Level > 0;
}

void TExoMolManifold::SetEntry(int32_t ID, const TExoMolStateEntry& E) {
  m_map.Set(ID, E);
  // ReadStatesFile refuses IDs above MaxStateID (0x7FFFFFFE), so ID + 1 is at most 0x7FFFFFFF and
  // cannot overflow.
  m_mapLength = std::max(m_mapLength, ID + 1);
}

// Works in three passes: gather the held states and the file's lines in one list, mark the entries
// that a later one replaces, then empty the manifold and fill it again from the list. Reading a
// second file therefore adds to the first.
int32_t TExoMolManifold::ReadStatesFile(TTextStream& Stream) {
  // One state waiting to be added. Line is its line in the file, or 0 for a state taken from the
  // manifold.
  struct TRead {
    int32_t ID, Degeneracy, J, Line;
    double Energy;
    std::string Quanta;
  };
  std::vector<TRead> read;
  // The states already held come first, so a new line of one of their IDs
  // replaces them like a repeated line of the file does.
  if (m_stateCount > 0) {
    auto add = [&](int32_t id, const TExoMolStateEntry& e) {
      if (e.Level <= 0) return;
      TExternalEigenvalues* b = Eigenvalues(e.J);
      read.push_back(
          {id, b->Degeneracy(e.Level), e.J, 0, b->GetEnergy(e.Level), b->Quanta(e.Level)});
    };
    m_map.ForEach(add);
  }
  // Entries below this index came from the manifold, the others from the file.
  const size_t held = read.size();
  double energyStep = 0;
  ForEachLine(Stream, "Reading " + StreamName(Stream), [&](const std::string& text) {
    TLineScanner s(Stream, text);
    RefuseControlCharacters(s, text);
    std::string_view w;
    // Blank lines are skipped, among them the one StatesText puts first.
    if (!s.Next(w)) return;
    int32_t id = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), id);
    // An out-of-range number still ends at the end of its word, so it passes this test and gets
    // its own message below.
    if (r.ptr != w.data() + w.size() ||
        (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
      s.Fail("Bad Integer", w);
    // "3000000000" is too large for 32 bits and 2147483647 is above MaxStateID: both are "State ID
    // too large". "-3000000000" is out of range too but is reported as a bad integer.
    if (r.ec == std::errc::result_out_of_range || id > MaxStateID)
      s.Fail(w.front() == '-' ? "Bad Integer" : "State ID too large", w);
    if (id < 0) s.Fail("Bad Integer", w);
    TRead e;
    e.ID = id;
    e.Line = Stream.Line;
    e.Energy = s.Real();
    // The largest step is kept, so a single coarsely written energy sets the tolerance that
    // ReadTransStream applies to the whole list.
    energyStep = std::max(energyStep, DigitStep(s.LastWord()));
    e.Degeneracy = s.Integer();
    const std::string_view jText = s.Need("No string");
    int32_t J = -1;
    // J is held doubled so that half-integral values stay integers: 1.5 becomes 3.
    if (!QuantumNumber::TryStrToQuantumNumber(jText, J, TQuantumNumberFormat::qftJ) || J < 0 ||
        J > MaxDoubledJ)
      throw EReportException("Bad J value:" + std::string(jText));
    e.J = J;
    e.Quanta = s.Rest();
    read.push_back(std::move(e));
  });
  // A repeated ID: the later line wins; the earlier one is dropped so it
  // counts in no partition function.
  std::vector<uint32_t> order(read.size());
  // Indices are sorted rather than the states, so the list keeps its reading order for the refill
  // below.
  std::iota(order.begin(), order.end(), 0u);
  // The sort must be stable: equal IDs then stay in reading order and the last of a run is the
  // latest. IDs 7, 3, 7 give the order 1, 0, 2; entries 0 and 2 are neighbours with the same ID,
  // so 0 is dropped and 2 stays.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return read[a].ID < read[b].ID; });
  std::vector<bool> dropped(read.size(), false);
  int32_t maxID = -1;
  for (size_t k = 0; k < order.size(); ++k) {
    const TRead& e = read[order[k]];
    maxID = std::max(maxID, e.ID);
    if (k + 1 < order.size() && read[order[k + 1]].ID == e.ID) {
      dropped[order[k]] = true;
      const TRead& later = read[order[k + 1]];
      Worker::Log().WriteLn(
          Format("Warning: duplicate state ID %d on line %d of %s replaces the "
                 "state of %s",
                 e.ID, later.Line, StreamName(Stream),
                 order[k] < held ? std::string("the manifold") : "line " + IntToStr(e.Line)));
    }
  }
  size_t kept = 0;
  for (bool d : dropped)
    kept += d ? 0 : 1;
  // The whole file was read: the manifold changes now.
  ClearEigenvalues();
  // Nothing is lost by clearing, as the states held before are in the list too.
  m_map.Clear();
  m_mapLength = 0;
  m_stateCount = 0;
  // Dense up to a bound set by the number of states, never by an ID alone.
  if (maxID >= 0) m_map.Reserve(maxID, int64_t(kept));
  int32_t maxJ = -1;
  for (size_t i = 0; i < read.size(); ++i) {
    if (dropped[i]) continue;
    const TRead& e = read[i];
    // The level number exists only once AddLevel has put the state into the block of its J, so the
    // ID is entered after that.
    const int32_t level = AddLevel(e.Energy, e.Degeneracy, e.J, e.Quanta);
    SetEntry(e.ID, {e.J, level});
    ++m_stateCount;
    // Only states from the file count towards the result; those already held do not, even though
    // they were added again.
    if (i >= held) maxJ = std::max(maxJ, e.J);
  }
  m_map.ShrinkToFit();
  // With several files the coarsest step of all of them is kept.
  m_energyStep = std::max(m_energyStep, energyStep);
  return maxJ;
}

std::string TExoMolManifold::StatesText() {
  // The empty first line puts the states on lines of their own within the section; ReadStatesFile
  // skips it.
  std::string s = "\n";
  auto line = [&](int32_t id, const TExoMolStateEntry& e) {
    // ForEach also visits places of the dense part that no state ever filled.
    if (e.Level <= 0) return;
    TExternalEigenvalues* b = Eigenvalues(e.J);
    // Energies are written exactly: a rounded copy would move every line.
    s += IntToStr(id);
    s += ' ';
    s += ExactFloat(b->GetEnergy(e.Level));
    s += ' ';
    s += IntToStr(b->Degeneracy(e.Level));
    s += ' ';
    s += QuantumNumber::QuantumNumberToStr(e.J, TQuantumNumberFormat::qftJ);
    s += ' ';
    s += b->Quanta(e.Level);
    s += '\n';
  };
  m_map.ForEach(line);
  return s;
}

TDOMElement* TExoMolManifold::WriteProperties(TDOMNode* parent, bool allDynamic,
                                              bool withChildren) {
  TDOMElement* e = TExternalManifold::WriteProperties(parent, allDynamic, withChildren);
  e->AppendChild(e->OwnerDocument()->CreateCDATASection(StatesText()));
  return e;
}

int32_t TExoMolManifold::ReadProperties(TDOMElement* element, bool reportUnread) {
  // The base is told not to report unread properties, because the text section is still in the
  // element. The count is made at the end, after the section has been read and deleted.
  int32_t count = TExternalManifold::ReadProperties(element, false);
  TDOMNode* c = element->GetFirstChild();
  if (c && c->NodeType() == CDATA_SECTION_NODE) {
    TMemoryStream ms(c->NodeValueRef());
    TTextStream ts(&ms);
    ts.FileName = GetName();
    const double step = m_energyStep;
    ReadStatesFile(ts);
    // Written exactly: the project's energies say nothing of the file's digits.
    m_energyStep = step;
    delete c;
  }
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

void TExoMolManifold::LoadTransFile(const std::string& FileName) {
  if (FileName.empty()) return;
  auto* mol = dynamic_cast<TExoMolMolecule*>(Molecule());
  if (!mol) throw EReportException(GetName() + ": not in an ExoMol molecule");
  // The transitions wanted are those from this manifold to itself.
  TTransitionMoments* t = mol->FirstTransitionMoments(this, this);
  auto* et = dynamic_cast<TExoMolTransitions*>(t);
  if (t && !et) throw Mixture::NotYet();
  if (!et) {
    et = TMNode::New<TExoMolTransitions>(mol);
    // Bra and ket are given by name; the fixup below has to follow, since ReadTransStream needs
    // both manifolds bound.
    et->SetBraKetName(GetName(), GetName());
    mol->TransitionMomentsStale = true;
    (void)mol->FixupProperties();
  }
  et->LoadTransFile(FileName);
}

void TExoMolManifold::LoadFromTransFileClick() {
  LoadTransFile(ExoMol::PromptForTransFile());
}

void TExoMolManifold::AddHandlers() {
  TExternalManifold::AddHandlers();
  AddHandler("Add .trans file...", "Load transitions from .trans file",
             [this] { LoadFromTransFileClick(); });
}

// ---------------------------------------------------------------------------
// Transitions

void TExoMolTransitions::BraKet(TExoMolManifold*& Upper, TExoMolManifold*& Lower) {
  // The bra holds the upper states and the ket the lower ones. Both must be ExoMol manifolds,
  // because the IDs have no meaning elsewhere.
  Upper = dynamic_cast<TExoMolManifold*>(Bra());
  Lower = dynamic_cast<TExoMolManifold*>(Ket());
  if (!Upper || !Lower) throw Mixture::NotYet();
}

int32_t TExoMolTransitions::ReadTransStream(TTextStream& Stream) {
  (void)FixupProperties();
  TExoMolManifold *upper, *lower;
  BraKet(upper, lower);
  std::vector<TExoMolTransition> read;
  int32_t discarded = 0;
  // The fields of the file's first line: a line with fewer is cut.
  int32_t fields = -1;
  // To be called only for IDs known to have a level above 0.
  auto energy = [](TExoMolManifold* m, int32_t id) {
    const TExoMolStateEntry e = m->StateEntry(id);
    return m->Eigenvalues(e.J)->GetEnergy(e.Level);
  };
  ForEachLine(Stream, "Reading " + StreamName(Stream), [&](const std::string& text) {
    TLineScanner s(Stream, text);
    RefuseControlCharacters(s, text);
    std::string_view w;
    if (!s.Next(w)) return;
    const int32_t n = s.WordCount();
    // The first line that is not blank sets the count for the whole file. Later lines may have
    // more fields but not fewer.
    if (fields < 0) fields = n;
    if (n < fields)
      s.FailAt(text.size(), Format("%d fields where the file's first line has %d", n, fields));
    TExoMolTransition t;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), t.UpperID);
    // Next has already taken the first word, so it is parsed here rather than with Integer.
    if (r.ptr != w.data() + w.size() || r.ec != std::errc()) s.Fail("Bad Integer", w);
    t.LowerID = s.Integer();
    t.ACoefficient = s.Real();
    // The numbers are read before this test, so a malformed line is an error even when its states
    // are unknown.
    if (upper->StateEntry(t.UpperID).Level <= 0 || lower->StateEntry(t.LowerID).Level <= 0) {
      ++discarded;
      return;
    }
    // The first line's count decides, not this line's: in a file that begins with three fields no
    // wavenumber is checked.
    if (fields >= 4) {
      // The listed wavenumber must be the states' difference to the digits
      // given (rounding of the three numbers allowed): this catches a
      // transitions file paired with another line list's states.
      const double nu = s.Real();
      // The absolute value allows for a listed upper state that lies below the lower one.
      const double dE = std::fabs(energy(upper, t.UpperID) - energy(lower, t.LowerID));
      const double nuStep = DigitStep(s.LastWord());
      // Half a step covers the rounding of the wavenumber, and two half steps that of the two
      // energies. A wavenumber given as 1234.56 with energies to 1e-6 has steps 0.01 and 1e-6, so
      // the tolerance is 0.005 + 0.01, about 0.015. The last term covers floating-point rounding.
      // Where the energy step is 0, the wavenumber's own step stands in for it.
      const double tol = 0.5 * nuStep +
                         std::max({upper->EnergyStep(), lower->EnergyStep(), nuStep}) +
                         1e-12 * std::max(std::fabs(nu), 1.0);
      // Written as a negation so that a comparison with NaN counts as a mismatch.
      if (!(std::fabs(nu - dE) <= tol))
        s.Fail(Format("Wavenumber differs from the states' energy difference %s by %s, more than "
                      "the %s its digits allow",
                      FloatToStr(dE), FloatToStr(std::fabs(nu - dE)), FloatToStr(tol)),
               s.LastWord());
    }
    read.push_back(t);
  });
  // Only a file read to its end reaches the model.
  Transitions.insert(Transitions.end(), read.begin(), read.end());
  // Spare room is given back only above a quarter of the size, as each shrink may copy the list:
  // with 1000 transitions a capacity of 1300 is cut and one of 1200 is kept.
  if (Transitions.capacity() > Transitions.size() + Transitions.size() / 4)
    Transitions.shrink_to_fit();
  if (discarded > 0)
    Prompts::Current().Inform(IntToStr(discarded) +
                              " transitions discarded as state ID's not found");
  if (!read.empty()) SetThisModified(true);
  return int32_t(read.size());
}

void TExoMolTransitions::LoadTransFile(const std::string& FileName) {
  if (FileName.empty()) return;
  // Loading a file twice is allowed but doubles its lines, hence a warning and no error.
  if (std::find(LoadedFiles.begin(), LoadedFiles.end(), FileName) != LoadedFiles.end())
    Worker::Log().WriteLn("Warning: " + FileName + " was already loaded into " + GetName() +
                          ": its transitions are now listed twice");
  TFileStream f(FileName, fmOpenRead | UCompat::DefaultShareMode);
  TTextStream ts(&f);
  ts.FileName = FileName;
  ReadTransStream(ts);
  // Noted only after the read succeeded, so a file that failed can be tried again without the
  // warning.
  LoadedFiles.push_back(FileName);
}

void TExoMolTransitions::LoadFromTransFileClick() {
  LoadTransFile(ExoMol::PromptForTransFile());
}

void TExoMolTransitions::AddHandlers() {
  TTransitionMoments::AddHandlers();
  AddHandler("Add .trans file...", "Load transitions from .trans file",
             [this] { LoadFromTransFileClick(); });
}

// Three fields are written and no wavenumber, so ReadTransStream makes no energy check when the
// text is read back.
std::string TExoMolTransitions::TransText() const {
  std::string s = "\n";
  for (const TExoMolTransition& t : Transitions) {
    s += IntToStr(t.UpperID);
    s += ' ';
    s += IntToStr(t.LowerID);
    s += ' ';
    s += ExactFloat(t.ACoefficient);
    s += '\n';
  }
  return s;
}

TDOMElement* TExoMolTransitions::WriteProperties(TDOMNode* parent, bool allDynamic,
                                                 bool withChildren) {
  TDOMElement* e = TTransitionMoments::WriteProperties(parent, allDynamic, withChildren);
  e->AppendChild(e->OwnerDocument()->CreateCDATASection(TransText()));
  return e;
}

int32_t TExoMolTransitions::ReadProperties(TDOMElement* element, bool reportUnread) {
  int32_t count = TTransitionMoments::ReadProperties(element, false);
  TDOMNode* c = element->GetFirstChild();
  if (c && c->NodeType() == CDATA_SECTION_NODE) {
    // A node without transitions needs no manifolds bound to read them.
    const std::string& text = c->NodeValueRef();
    if (!Trimmed(text).empty()) {
      TMemoryStream ms(text);
      TTextStream ts(&ms);
      ts.FileName = GetName();
      // The manifolds must hold their states by now, or the transitions are discarded as unknown.
      ReadTransStream(ts);
    }
    delete c;
  }
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

// Resolves both IDs of each transition, puts the higher state on top, works out position and
// strength, and hands the line to the spectrum unless a filter or the callback turns it down.
void TExoMolTransitions::AddToSpectrum(TSpectrum* Spectrum, TSimulation* Simulation,
                                       std::unique_ptr<Exception>& Problem, int32_t UpperJ,
                                       int32_t LowerJ, int32_t DeltaJ, const TOnAddLine* OnAddLine,
                                       TPrintLevel PrintLevel) {
  TMolecule* mol = Molecule();
  TSpecies* species = mol ? mol->Species() : nullptr;
  const int32_t colour = GetColour(sColour);
  // Without a molecule or species the missing factor counts as 1.
  const double scale = (mol ? mol->GetParameter(TMolecule::pAbundance) : 1.0) *
                       (species ? species->GetParameter(TSpecies::pConcentration) : 1.0);
  TExoMolManifold *upper, *lower;
  BraKet(upper, lower);
  if (DeltaJ != -10000) throw Mixture::NotYet();
  TMixture* x = Mixture();
  const TResonanceUnits units = x ? TResonanceUnits(x->GetEUnits()) : TResonanceUnits::cm1;
  const bool hasLineShape = mol && mol->HasLineShape;
  const bool listing = Simulation && Mixture::LineListWanted(PrintLevel);
  const double threshold = Simulation ? Simulation->GetParameter(TSimulation::pOThreshold) : 0;
  const TResonanceUnits showUnits =
      Simulation ? Simulation->GetUnits(TSimulation::sPlotUnits) : units;
  TLine line;
  for (const TExoMolTransition& t : Transitions) {
    int32_t ul, ll;
    TExternalEigenvalues *ub, *lb;
    // A state dropped since (a states file read again) gives no line.
    if (!upper->MapEV(t.UpperID, ul, ub)) continue;
    // A negative J means no filter. Both filters run before the swap below, so they apply to upper
    // and lower as the file lists them, not by energy.
    if (UpperJ >= 0 && ub->J != UpperJ) continue;
    if (!lower->MapEV(t.LowerID, ll, lb)) continue;
    if (LowerJ >= 0 && lb->J != LowerJ) continue;
    double position = ub->GetEnergy(ul) - lb->GetEnergy(ll);
    const bool swapped = position < 0;
    // With the listed upper state at 100 and the lower at 150 the position is -50: the states
    // change places and the line lies at 50.
    if (swapped) {
      std::swap(ub, lb);
      std::swap(ul, ll);
      position = -position;
    }
    // Two levels of one energy: no frequency, no line.
    if (position == 0) continue;
    // Checked after the swap and before the indices are stored, since a line could not hold a
    // larger level number.
    for (auto [level, block] : {std::pair{ul, ub}, {ll, lb}})
      if (level > MaxLineLevel)
        throw EReportException(Format(
            "%s: level %d of %s at J=%s: a line can number at most %d "
            "levels of one block",
            mol ? mol->GetName() : GetName(), level, block->Manifold->GetName(),
            QuantumNumber::QuantumNumberToStr(block->J, TQuantumNumberFormat::qftJ), MaxLineLevel));
    line.Clear();
    line.Position = position;
    // The degeneracy is that of the state higher in energy, so the swap must come first. The
    // factor depends on the position, which is above 0 here.
    line.Strength =
        ub->Degeneracy(ul) * t.ACoefficient * scale /
        Units::IntensityFactor(position, TResonanceUnits::cm1, TIntensityUnits::HzperMolecule,
                               TTransitionType::ttDipole);
    line.Upper = ub;
    line.Lower = lb;
    line.SetUpperIndex(ul);
    line.SetLowerIndex(ll);
    line.Width = 0;
    line.SetColourAndType(colour, TTransitionType::ttDipole);
    // The callback can turn a line down by returning false; it is then neither listed nor added.
    // The second argument says whether the states changed places.
    if (OnAddLine && *OnAddLine) {
      if (swapped) {
        TLine copy = line;
        if (!(*OnAddLine)(copy, true)) continue;
      } else if (!(*OnAddLine)(line, false)) {
        continue;
      }
    }
    if (listing)
      Spectrum->ShowLine(line, units, threshold, showUnits, false, Problem, TIntensityType::itI);
    Spectrum->AddLine(line, Simulation, units, Problem, hasLineShape, -1);
  }
}

// ---------------------------------------------------------------------------
// Molecule

void TExoMolMolecule::LoadTransFile(const std::string& FileName) {
  if (FileName.empty()) return;
  // Existing transitions take the file directly. Otherwise the manifold does, and makes the
  // transitions node when it is missing.
  if (auto* t = dynamic_cast<TExoMolTransitions*>(
          ChildWithClass(&TExoMolTransitions::StaticClassInfo(), -1))) {
    t->LoadTransFile(FileName);
    return;
  }
  if (auto* m =
          dynamic_cast<TExoMolManifold*>(ChildWithClass(&TExoMolManifold::StaticClassInfo(), -1))) {
    m->LoadTransFile(FileName);
    return;
  }
  throw EReportException("Must be single manifold or transitions object");
}

void TExoMolMolecule::LoadFromTransFileClick() {
  LoadTransFile(ExoMol::PromptForTransFile());
}

void TExoMolMolecule::AddHandlers() {
  TExternalMolecule::AddHandlers();
  // The entry is offered only when there is a child that a file could be loaded for.
  if (ChildWithClass(&TExoMolManifold::StaticClassInfo(), -1) ||
      ChildWithClass(&TTransitionMoments::StaticClassInfo(), -1))
    AddHandler("Add .trans file...", "Load transitions from .trans file",
               [this] { LoadFromTransFileClick(); });
}

bool TExoMolMolecule::AddToSpectrum(TSpectrum* Spectrum, TPrintLevel PrintLevel,
                                    const TExcitation& Excitation,
                                    std::unique_ptr<Exception>& Problem, TSimulation* Simulation,
                                    int32_t InitialJ, int32_t, int32_t FinalJ, int32_t,
                                    TManifold* InitialManifold, TManifold* FinalManifold,
                                    int32_t DeltaJ, TTransitionMoments* TransitionMoments,
                                    TTransitionMoment*, TState*, TState*, bool, bool, uint8_t,
                                    const TOnAddLine* OnAddLine) {
  // Comes before the other checks, so a molecule of zero abundance raises no error about its
  // manifolds.
  if (GetParameter(pAbundance) == 0) return false;
  std::vector<TManifold*> manifolds;
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* m = dynamic_cast<TManifold*>(GetItem(i))) manifolds.push_back(m);
  int32_t lowerCount = 0, usedCount = 0;
  for (size_t i = 0; i < manifolds.size(); ++i) {
    TManifold* mi = manifolds[i];
    // A manifold named by the caller is used whatever its flag; without one, each manifold flagged
    // as initial serves as a lower one.
    if (InitialManifold ? mi != InitialManifold : !mi->GetFlag(TManifold::sInitial)) continue;
    ++lowerCount;
    for (size_t j = 0; j < manifolds.size(); ++j) {
      TManifold* mj = manifolds[j];
      // Keeps a pair of initial manifolds from being used twice. If 0 and 1 are both initial,
      // (0,0), (0,1) and (1,1) are taken and (1,0) is skipped; if 0 is not initial, (1,0) is
      // taken. A final manifold named by the caller replaces this rule.
      if (FinalManifold ? mj != FinalManifold : !(i <= j || !mj->GetFlag(TManifold::sInitial)))
        continue;
      if (!Excitation.Random) throw Mixture::NotYet();
      TTransitionMoments* t = OnlyTransitionMoments(mi, mj);
      if (!t || (TransitionMoments && TransitionMoments != t)) continue;
      ++usedCount;
      auto* et = dynamic_cast<TExoMolTransitions*>(t);
      if (!et) throw Mixture::NotYet();
      // The final J goes in as the upper and the initial J as the lower one.
      et->AddToSpectrum(Spectrum, Simulation, Problem, FinalJ, InitialJ, DeltaJ, OnAddLine,
                        PrintLevel);
    }
  }
  // Also reached when the caller's initial manifold is not one of this molecule's.
  if (!manifolds.empty() && lowerCount == 0)
    throw EReportException("No Initial States set for " + GetName());
  return usedCount > 0;
}

// ---------------------------------------------------------------------------
// Module

namespace ExoMol {

std::unique_ptr<TMixture> ImportExoMolFile(TTextStream& Stream) {
  // The mixture is the root and is held from the start, while the nodes below are reached through
  // plain pointers and attached by their parent argument.
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  mix->SetName(Stream.FileName);
  auto* species = TMNode::New<TSpecies>(mix.get());
  species->SetName("Species");
  auto* mol = TMNode::New<TExoMolMolecule>(species);
  mol->SetName("ExoMolecule");
  auto* m = TMNode::New<TExoMolManifold>(mol);
  m->SetName("ExoManifold");
  // Without an initial manifold TExoMolMolecule::AddToSpectrum would refuse to simulate.
  m->SetFlag(TManifold::sInitial, true);
  m->SetComment("Imported from " + Stream.FileName);
  const int32_t maxJ = m->ReadStatesFile(Stream);
  // An empty project is no answer to a file without states.
  if (m->StateCount() == 0) throw EReportException("No states in " + StreamName(Stream));
  // maxJ is the doubled value. If J = 0 is the highest read, the setting keeps its default.
  if (maxJ > 0) species->SetSetting(TSpecies::sJmax, maxJ);
  return mix;
}

std::string PromptForTransFile() {
  std::string name;
  if (!Prompts::Current().ChooseOpenFile("Load .trans file",
                                         "Transitions File (*.trans)|*.trans|All Files|*", name))
    return {};
  return name;
}

void Init() {
  MNode::RegisterClass<TExoMolManifold, TExternalMolecule>();
  MNode::RegisterClass<TExoMolTransitions, TExternalMolecule>();
  MNode::RegisterClass<TExoMolMolecule, TSpecies>();
  FileTypes::TFileFormat& row = FileTypes::Format("ExoMol");
  row.Import = [](TTextStream& s, const FileTypes::TImportOptions&) { return ImportExoMolFile(s); };
  // The transitions files, in order, into the one molecule of the new project.
  row.ImportFurther = [](TMixture* mixture, const std::vector<std::string>& transFiles) {
    // The first file makes the transitions node through the manifold, and the later ones find it
    // and append to it. If one fails, those before it stay loaded.
    for (const std::string& transFile : transFiles) {
      TExoMolMolecule* mol = nullptr;
      // The search runs to the end to make sure there is just one molecule, so that the choice is
      // never a guess.
      for (TMNode* n : mixture->AllNodesWithClass(&TExoMolMolecule::StaticClassInfo())) {
        if (mol) throw EReportException("Must be single manifold or transitions object");
        mol = static_cast<TExoMolMolecule*>(n);
      }
      if (!mol) throw EReportException("Must be single manifold or transitions object");
      mol->LoadTransFile(transFile);
    }
  };
  InitReaders();
}

} // namespace ExoMol
