// Labels of observations and the lookups from them to states, eigenvalue
// blocks and levels.
#include <climits>

#include "orvante/engine/StaticField.h"
#include "orvante/fit/Obs.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace Obs {

// Turns the text of an observation's label into the state, eigenvalue block and level it means.
// ExtractStateLabel cuts the upper or lower part out of a label; FindStateEx then resolves its
// words through FindState and writes the full name back, while FindEigenvaluesAndIndex fetches a
// block and has FindIndex match the text against the block's level labels. FindIndex uses a map
// kept with the block once the block is ready and a plain scan before that, so CompareStateLabels
// and NormalisedStateLabel must agree on which labels are equal.
TObservationArray Observations;
int32_t NObsFiles = 0;
int32_t LongestObsLabel = 0;

// An existing list is left as it is, so a second call loses no observations.
void Init() {
  if (!Observations) Observations = std::make_shared<std::vector<TObservation>>();
}

// A parameter observation keeps its kind in UpperNumber and its index in LowerNumber;
// SetParameterValueInfo writes the same layout and the two must change together.
TValueInfo ParameterValueInfo(const TObservation& Obs) {
  TValueInfo info;
  info.Node = Obs.Target;
  info.Kind = TValueInfoType(Obs.UpperNumber);
  info.Index = Obs.LowerNumber;
  return info;
}

void SetParameterValueInfo(TObservation& Obs, const TValueInfo& Info) {
  Obs.Target = Info.Node;
  Obs.UpperNumber = int16_t(Info.Kind);
  // Checked before the cast, which would wrap: an index of 40000 would be stored as -25536.
  RangeCheck(Info.Index, INT16_MIN, INT16_MAX);
  Obs.LowerNumber = int16_t(Info.Index);
}

namespace {

// Both separators are three characters long; FindSeparator gives a length of 3 for either.
constexpr std::string_view BlankDash = " - ";
constexpr std::string_view TabDash = "\t-\t";
constexpr size_t npos = std::string::npos;

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

// The first level separator of s at or after `from`: " - ", else
// TAB-dash-TAB; its length in `len`.
size_t FindSeparator(const std::string& s, size_t& len) {
  len = 3;
  // The blank form wins even when the tab form stands earlier in s. The length is set to 3 also
  // when neither is found, so callers test the position first.
  size_t p = s.find(BlankDash);
  if (p == npos) p = s.find(TabDash);
  return p;
}

} // namespace

// Cuts a label into its parts: "A : X - Y : R" gives Prefix "A", Upper "X", Lower "Y" and Rest
// "R". Without a separator there is no Prefix and Upper and Lower are the same text. Label must
// not be one of the four output strings, as they are cleared before it is copied.
void SplitObsName(const std::string& Label, std::string& Prefix, std::string& Upper,
                  std::string& Lower, std::string& Rest) {
  Prefix.clear();
  Upper.clear();
  Lower.clear();
  Rest.clear();
  std::string s = Label;
  size_t len = 0;
  size_t sep = FindSeparator(s, len);
  if (sep == npos) {
    // The dash counts as a separator here just when it ends the label: in "X -" it is found at 1,
    // and 1 + 2 is the size, so Lower comes out empty.
    const size_t p = s.find(" -");
    if (p != npos && p + 2 == s.size()) {
      sep = p;
      len = 2; // upper level only
    } else if (s.rfind("- ", 0) == 0) {
      sep = 0;
      len = 2; // lower level only
    }
  }
  // Prefix pieces before the separator.
  for (size_t c; sep != npos && (c = s.find(':')) != npos && c < sep;) {
    const std::string piece = Trim(std::string_view(s).substr(0, c));
    Prefix += Prefix.empty() ? piece : " : " + piece;
    s.erase(0, c + 1);
    // The separator moves left with the text cut off in front of it, or the cuts below would fall
    // in the wrong place.
    sep -= c + 1;
  }
  // The search starts behind the separator, so erasing from this colon cannot damage the separator
  // or the upper part.
  const size_t c = s.find(':', sep == npos ? 0 : sep + len);
  if (c != npos) {
    Rest = Trim(std::string_view(s).substr(c + 1));
    s.erase(c);
  }
  if (sep == npos) {
    Upper = Trim(s);
    Lower = Upper;
    return;
  }
  Upper = Trim(std::string_view(s).substr(0, sep));
  Lower = sep + len <= s.size() ? Trim(std::string_view(s).substr(sep + len)) : std::string();
}

// Start is the position of the returned text in Label, counted from 1, which lets FindStateEx
// replace that text in place. For "X - Y : R" and the lower level the tail is cut first, then "X -
// " is dropped, giving "Y" and a Start of 5. A label without a separator gives the same text for
// both levels.
std::string ExtractStateLabel(const std::string& Label, bool Lower, int32_t& Start) {
  std::string s = Label;
  size_t pos = 1; // position in Label of s[0]
  auto dropFront = [&](size_t n) {
    s.erase(0, n);
    pos += n;
  };
  auto dropLeadingBlanks = [&] {
    size_t n = 0;
    while (n < s.size() && IsBlankOrTab(s[n]))
      ++n;
    dropFront(n);
  };
  // Each colon removed shifts or shortens the text, so the separator is looked up again on the
  // next pass.
  for (bool first = true;; first = false) {
    size_t len = 0;
    size_t sep = FindSeparator(s, len);
    if (sep == npos && !Lower && s.size() > 3 && s.compare(s.size() - 2, 2, " -") == 0) {
      sep = s.size() - 2;
      len = 2;
    }
    // After a prefix is dropped the leading blank goes too and " - " is no longer found: "A : - Y"
    // becomes "- Y" on the second pass, and this branch then takes "Y".
    if (Lower && (sep == npos || !first) && s.rfind("- ", 0) == 0) {
      // A label of the lower level only: what follows the dash is its text.
      dropFront(2);
      dropLeadingBlanks();
      while (!s.empty() && s.back() == ' ')
        s.pop_back();
      sep = npos;
    }
    const size_t colon = s.find(':');
    if (colon != npos) {
      // A colon behind the separator, or in a label without one, starts the trailing part; a colon
      // before the separator ends a prefix.
      if (sep == npos || colon > sep)
        s.erase(colon);
      else
        dropFront(colon + 1);
      dropLeadingBlanks();
      s = TrimRight(s);
      continue;
    }
    if (sep == npos) break;
    if (Lower) {
      dropFront(sep + len);
      // Tabs bound the label's column: the lower level ends at the first tab after the separator
      // and the upper one starts after the last tab before it. From "c1 TAB X - Y TAB c2" come "X"
      // and "Y".
      if (const size_t t = s.find('\t'); t != npos) s.erase(t);
      const size_t before = s.size();
      s = TrimLeft(s);
      // TrimLeft bypasses dropFront, so the blanks it removed are added here to keep Start right.
      // The cut at the tab comes before the size is noted because it moves nothing at the front.
      pos += before - s.size();
      s = TrimRight(s);
    } else {
      s.erase(sep);
      if (const size_t t = s.rfind('\t'); t != npos) dropFront(t + 1);
    }
    break;
  }
  Start = int32_t(pos);
  return s;
}

// Keeps the colon-separated piece that holds the first bracket: "v : P(3) : R" loses "v :" and
// then ": R", leaving "P(3)". Without a bracket the first piece is kept.
std::string ExtractBranch(const std::string& Label) {
  std::string s = Label;
  for (size_t c; (c = s.find(':')) != npos;) {
    const size_t b = s.find('(');
    if (b == npos || b < c)
      s.erase(c);
    else
      s.erase(0, c + 1);
  }
  const size_t open = s.find('(');
  if (open != npos) {
    const size_t close = s.find(')');
    // With an unclosed or reversed bracket the whole label is returned, prefixes included.
    if (close == npos || close < open) return Label;
  }
  return Trim(s);
}

// Equality up to the number of blanks: "a  b " equals "a b", but "ab" does not. Case counts, and a
// tab is an ordinary character.
bool CompareStateLabels(const std::string& A, const std::string& B) {
  size_t i = 0, j = 0;
  const size_t n = A.size(), m = B.size();
  while (i < n && A[i] == ' ')
    ++i;
  while (j < m && B[j] == ' ')
    ++j;
  for (;;) {
    const bool blankA = i < n && A[i] == ' ', blankB = j < m && B[j] == ' ';
    if (blankA || blankB) {
      while (i < n && A[i] == ' ')
        ++i;
      while (j < m && B[j] == ' ')
        ++j;
      // Blanks at the end of either are ignored; inside, both need a run.
      if (i == n && j == m) return true;
      if (!(blankA && blankB)) return false;
      continue;
    }
    if (i == n || j == m) return i == n && j == m;
    if (A[i] != B[j]) return false;
    ++i;
    ++j;
  }
}

std::string NormalisedStateLabel(std::string_view Label) {
  std::string r;
  r.reserve(Label.size());
  bool blank = false;
  for (char c : Label) {
    if (c == ' ') {
      // A blank is just remembered and written before the next character, so leading and trailing
      // blanks vanish and a run becomes one.
      blank = !r.empty();
      continue;
    }
    if (blank) r += ' ';
    blank = false;
    r += c;
  }
  return r;
}

// Looks in the given manifold first, then the molecule, then the mixture, and last reads the name
// as a path. Outside the manifold a name must fit exactly one state. Manifold follows the state
// found and is left alone on failure.
TState* FindState(const std::string& Name, TManifold*& Manifold, TMolecule* Molecule,
                  TMixture* Mixture) {
  if (Name.empty()) return nullptr;
  if (Manifold)
    if (TState* s = Manifold->StateWithName(Name)) return s;
  TMNodeClass stateClass = &TState::StaticClassInfo();
  TState* found = nullptr;
  TMNode* first = nullptr;
  if (Molecule && Molecule->NComponentsWithName(Name, first, stateClass) == 1)
    found = static_cast<TState*>(first);
  if (!found && Mixture && Mixture->NComponentsWithName(Name, first, stateClass) == 1)
    found = static_cast<TState*>(first);
  if (!found && Mixture) {
    std::string message; // a path that does not resolve is simply no state
    try {
      // The added property lets the path be resolved as a value; the node that owns the value is
      // then checked to be a state.
      const TValueInfo info = Mixture->SubPropInfo(Name + ".Origin", message, true);
      if (info.Node && info.Node->InheritsFrom(stateClass)) found = static_cast<TState*>(info.Node);
    } catch (const EReportException&) {
    }
  }
  if (found) Manifold = found->Manifold();
  return found;
}

// Label is rewritten either way: with the full state name on success, with an error message on
// failure. A caller that still needs the original text must keep a copy.
TState* FindStateEx(TMixture* Mixture, std::string& Label, bool Lower, TMolecule* Molecule,
                    TManifold*& Manifold, const std::string& PassOver) {
  static Profile::TSectionName section(LookUpStateTime);
  Profile::TTimedSection timed(section);
  int32_t start = 0;
  const std::string text = ExtractStateLabel(Label, Lower, start);
  std::string rest = text;
  std::string word = NextTok::NextToken(rest);
  TMolecule* molecule = Molecule;
  if (!Lower && Mixture)
    if (auto* m = dynamic_cast<TMolecule*>(Mixture->FindMolecule(word))) {
      molecule = m;
      word = NextTok::NextToken(rest);
    }
  // The passed-over word is skipped without being tried as a manifold name, so Manifold stays as
  // the caller gave it.
  if (word == PassOver) {
    word = NextTok::NextToken(rest);
  } else if (molecule) {
    if (TManifold* m = molecule->ManifoldWithName(word)) {
      Manifold = m;
      word = NextTok::NextToken(rest);
    }
  }
  TState* state = nullptr;
  // Words that name no state are skipped, and they are missing from the rewritten label.
  while (!word.empty()) {
    state = FindState(word, Manifold, molecule, Mixture);
    if (state) break;
    word = NextTok::NextToken(rest);
  }
  if (!state) {
    Label = "State not found in " + text;
    return nullptr;
  }
  Manifold = state->Manifold();
  TMolecule* owner = Manifold ? Manifold->Molecule() : molecule;
  std::string normal;
  if (!Lower && Mixture && Mixture->NMolecules > 1 && owner) normal += owner->GetName() + " ";
  if (owner && owner->NManifolds() > 1 && Manifold) normal += Manifold->GetName() + " ";
  normal += state->GetName() + " " + rest;
  Label.replace(size_t(start) - 1, text.size(), normal);
  return state;
}

namespace {

// The block's map from normalised label to first level, built once; none
// while the block is still being made (its levels may yet change).
const TLevelLabelIndex::TMap* LabelMap(TEigenvalues* Block, TQuantumNumberFormat Format) {
  // The two low bits of the format choose the slot, one map for each.
  const size_t f = size_t(Format) & 3;
  TLevelLabelIndex& index = Block->LabelIndex;
  if (const auto* ready = index.Ready[f].load(std::memory_order_acquire)) return ready;
  if (Block->NBasis < 0 || !Block->GetReady()) return nullptr;
  std::lock_guard<std::mutex> hold(index.Lock);
  // Another thread may have built the map while this one waited; the lock already orders the two,
  // so a relaxed load is enough.
  if (const auto* ready = index.Ready[f].load(std::memory_order_relaxed)) return ready;
  auto map = std::make_unique<TLevelLabelIndex::TMap>();
  map->reserve(size_t(std::max(Block->NBasis, 0)));
  for (int32_t i = 1; i <= Block->NBasis; ++i)
    if (TBasisState* b = Block->GetDominantBasisState(i))
      map->emplace(NormalisedStateLabel(b->CachedStateLabel(Format)), i); // the first stays
  const TLevelLabelIndex::TMap* made = map.get();
  index.Owned[f] = std::move(map);
  // Published last, paired with the acquire load above. Readers use the map without the lock, so
  // it must not change from here on.
  index.Ready[f].store(made, std::memory_order_release);
  return made;
}

void ReportOnLine(const std::string& Message, int32_t LineNumber, const std::string& FileName) {
  Worker::Log().WriteLn(Message + " on line number " + std::to_string(LineNumber) + " of " +
                        FileName);
}

} // namespace

// Returns the level counted from 1, or 0 for no match. Once the map exists, a miss in it is final
// and no scan follows.
int32_t FindIndex(TEigenvalues* Block, const std::string& Label, bool Lower, int32_t LineNumber,
                  const std::string& FileName, TQuantumNumberFormat Format, bool Report) {
  if (!Block) return 0;
  int32_t start = 0;
  std::string text = ExtractStateLabel(Label, Lower, start);
  if (!text.empty()) {
    if (!Lower && Block->Manifold) {
      TMixture* x = Block->Manifold->Mixture();
      TMolecule* m = Block->Manifold->Molecule();
      if (x && m && x->NMolecules > 1) {
        const std::string name = m->GetName() + " ";
        if (text.size() >= name.size() &&
            SameText(std::string_view(text).substr(0, name.size()), name))
          text.erase(0, name.size());
      }
    }
    if (const TLevelLabelIndex::TMap* map = LabelMap(Block, Format)) {
      if (auto it = map->find(NormalisedStateLabel(text)); it != map->end()) return it->second;
    } else {
      for (int32_t i = 1; i <= Block->NBasis; ++i)
        if (TBasisState* b = Block->GetDominantBasisState(i);
            b && CompareStateLabels(b->CachedStateLabel(Format), text))
          return i;
    }
  }
  if (Report) {
    TextChannel& log = Worker::Log();
    log.WriteLn();
    log.WriteLn("No match for " + text + " on line number " + std::to_string(LineNumber) + " of " +
                FileName + " Possible matches:");
    for (int32_t i = 1; i <= Block->NBasis; ++i)
      if (TBasisState* b = Block->GetDominantBasisState(i)) log.WriteLn(b->StateLabel(Format));
    // A separator left in the text means the label held more than one, as in "X - a - b", whose
    // lower part is "a - b".
    if (text.find(" - ") != npos)
      log.WriteLn("Error may be due to space in manifold or state name");
  }
  return 0;
}

// Returns the level from 1, or 0 after a failure. Block can be set even when 0 is returned, so
// test the result and not the block. A negative Symmetry asks for a search through the symmetries
// and is replaced by the one found.
int32_t FindEigenvaluesAndIndex(TEigenvalues*& Block, TManifold* Manifold, int32_t J,
                                int32_t& Symmetry, int32_t Index, const std::string& Label,
                                bool Lower, int32_t LineNumber, const std::string& FileName,
                                uint8_t RemoveSpins, TQuantumNumberFormat Format,
                                const TStaticFields& Fields, bool Create, bool AsReturned) {
  Block = nullptr;
  if (!Manifold) return 0;
  int32_t first = Symmetry, last = Symmetry;
  // In a field just the block of symmetry 0 is asked for, whatever symmetry was given.
  if (StaticField::IsNonZero(Fields)) {
    first = last = 0;
  } else if (Symmetry < 0) {
    first = 0;
    last = Manifold->NSym() - 1;
    Index = -1; // any symmetry: always by label
  }
  const bool single = first == last;
  try {
    int32_t index = 0;
    for (int32_t s = first; s <= last; ++s) {
      Block = Manifold->Eigenvalues(J, s, TMatElemTypes{}, Fields, true, TPrintLevel::plDefault,
                                    nullptr, true, RemoveSpins, Create);
      if (!Block) return 0;
      if (!AsReturned && !Block->Make(true, TMatElemTypes{})) {
        Block = nullptr;
        return 0;
      }
      // FindIndex lists the possible matches just for a single block; in a search a miss in one
      // symmetry is normal, and one message follows at the end.
      index =
          Index > 0 ? Index : FindIndex(Block, Label, Lower, LineNumber, FileName, Format, single);
      if (index > 0) break;
    }
    if (!Block) return 0;
    // Catches an index given by the caller, which has not been compared with the block's size
    // until now.
    if (index > Block->NBasis) {
      ReportOnLine(::Format("%s eigenvalue not found (only %d present)", Lower ? "Lower" : "Upper",
                            Block->NBasis),
                   LineNumber, FileName);
      return 0;
    }
    if (index <= 0) {
      if (!single) ReportOnLine("State not found", LineNumber, FileName);
      return 0;
    }
    if (Symmetry < 0) Symmetry = Block->Symmetry;
    return index;
  } catch (const EAbort&) {
    throw; // the user's stop is no failed lookup
  } catch (const Exception& e) {
    Worker::ConsiderException(Worker::Log(), e);
    ReportOnLine(e.Message, LineNumber, FileName);
    return 0;
  }
}

} // namespace Obs
