// HITRAN records read as observations for fitting. Every record names its
// levels through fixed-column global quanta (which manifold or state) and
// local quanta (which level of it); the layout of the local quanta depends on
// the molecule type of the model the observations are read for.
#include <algorithm>
#include <climits>
#include <cmath>

#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/RowQuanta.h"
#include "orvante/engine/StaticField.h"
#include "orvante/import/Hitran.h"
#include "orvante/import/SimpleQnos.h"
#include "utils/CharType.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

// Stands for a blank optional field. It cannot be mistaken for a value read, because Qno keeps
// doubled quantum numbers below 100000 in size, and as a negative number it fails every "F >= 0"
// test.
constexpr int32_t Unset = INT32_MIN;

// Up to N fields of W characters taken from the end of Text, joined by "_"
// in their left-to-right order; a blank field at the right end is dropped.
void ReadNCh(std::string& Text, std::string& Name, int32_t W, int32_t N) {
  // With W = 2 and N = 3 the text "1 0 2" gives "2", then "0_2", then "1_0_2". Counting from the
  // right matters because the caller's text is trimmed, so its first field may have lost its
  // leading blank. Name may hold text already; new fields go in front of it, which lets two calls
  // with different widths build one name.
  do {
    const size_t w = size_t(W);
    std::string field;
    if (Text.size() <= w) {
      field = Trim(Text);
      Text.clear();
    } else {
      field = Trim(Text.substr(Text.size() - w));
      Text.erase(Text.size() - w);
    }
    Name = Name.empty() ? field : field + "_" + Name;
    --N;
  } while (N > 0 && !Text.empty());
}

} // namespace

THITRANReader::THITRANReader(TMixture* mixture) : TObservationsReader(mixture) {
  // Positions and energies in HITRAN records are wavenumbers in cm-1, so the reader starts with
  // that unit.
  S.Units = TResonanceUnits::cm1;
  GlobalClass = 0;
}

THITRANReader::THITRANReader(TObservationsReader* parent) : TObservationsReader(parent) {
  S.Units = TResonanceUnits::cm1;
  GlobalClass = 0;
}

// The base class sees the directive first, and only a key it leaves unhandled is compared here.
// Handled is set even when the value turns out bad, so the key does not count as unknown as well;
// GlobalClass then keeps its old value.
bool THITRANReader::HandleDirective(bool& Handled) {
  const bool stop = TObservationsReader::HandleDirective(Handled);
  if (Handled) return stop;
  const std::string key = LowerCase(Item);
  if (key == "globalclass") {
    Handled = true;
    if (TakeItem()) {
      int32_t v;
      if (!TryStrToInt(m_stream->Token, v)) {
        ReportError("Bad integer: " + m_stream->Token);
        return stop;
      }
      GlobalClass = v;
    } else {
      // The bare directive without a value selects class 1.
      GlobalClass = 1;
    }
  } else if (key == "discardl") {
    Handled = true;
    DiscardL = HandleOnOrOff(true);
  }
  return stop;
}

// Takes the next Width columns and moves m_column on by the full width, even past the end of the
// record, where the result is empty. Every reader of the record depends on this count, so a field
// that is not needed must still be skipped by its width.
std::string THITRANReader::GetField(int32_t Width) {
  const size_t from = size_t(m_column - 1);
  std::string f = from < m_record.size() ? m_record.substr(from, size_t(Width)) : std::string();
  m_column += Width;
  return Trim(f);
}

// Reports a bad number and returns NaN rather than stopping, so the caller can go on through the
// record. The record is dropped later, when DoReadOneLine finds that the error count has grown.
double THITRANReader::StrToFloatEx1(const std::string& Text, int32_t Column) {
  double v;
  if (MathSup::TryStrToFloatEx(Text, v)) return v;
  SetErrorColumn(Column);
  ReportError(" Bad number: " + Text);
  return std::numeric_limits<double>::quiet_NaN();
}

int32_t THITRANReader::GetQno(int32_t Width) {
  // The column is saved first because GetField moves m_column, and the order in which two
  // arguments of one call are evaluated is not fixed.
  const int32_t at = m_column;
  return Qno(GetField(Width), at);
}

int32_t THITRANReader::GetOptionalQno(int32_t Width) {
  const int32_t at = m_column;
  const std::string f = GetField(Width);
  if (f.empty()) return Unset;
  return Qno(f, at);
}

// Returns twice the quantum number, so half-integers stay exact in an integer: "2.5" gives 5 and
// "3" gives 6. All J, N, K and F values in this reader are in these doubled units. The 0 returned
// on failure is only a filler.
int32_t THITRANReader::Qno(const std::string& Text, int32_t Column) {
  const double v = StrToFloatEx1(Text, Column);
  if (!std::isfinite(v)) return 0;
  // A doubled quantum number must fit the symmetric-top K encoding (K +
  // 100000, times 1600): beyond that no level of any model has it, and the
  // arithmetic would overflow.
  if (std::fabs(2 * v) >= 100000) {
    SetErrorColumn(Column);
    ReportError(" Bad number: " + Text);
    return 0;
  }
  return int32_t(std::lround(2 * v));
}

// Picks the layout of the global quanta. A positive GlobalClass setting wins; otherwise the length
// of the trimmed text decides, read in the light of the first manifold's kind. The caller uses the
// class found from the upper state for the lower state too.
int32_t THITRANReader::DetermineGlobalClass(const std::string& Q) {
  if (GlobalClass > 0) return GlobalClass;
  const int32_t L = int32_t(Q.size());
  TManifold* first = m_molecule->NManifolds() > 0 ? m_molecule->GetManifold(0) : nullptr;
  const THitranQuanta h = TRowQuanta::Of(first).HitranQuanta(first);
  int32_t c = 0;
  if (h.Local == THitranQuanta::TLocal::SymmetricTop) {
    c = L < 9 ? 11 : L <= 10 ? 8 : L <= 12 ? 10 : 11;
  } else if (h.Local == THitranQuanta::TLocal::AsymmetricTop) {
    c = L < 5 ? 11 : L <= 6 ? 5 : L <= 10 ? 11 : L <= 12 ? 9 : 11;
  } else {
    switch (L) {
    case 1:
    case 2:
      c = h.Linear ? 1 : 10;
      break;
    case 3:
      c = 2;
      break;
    case 5:
    case 6:
      c = 6;
      break;
    case 7:
      c = h.LinearState ? 4 : 8;
      break;
    case 8:
      if (h.LinearState && h.StateS > 0) {
        c = h.StateS > 1 ? 2 : 3;
      } else {
        // p counts from 1, as the position of the first blank.
        const size_t blank = Q.find(' ');
        const int32_t p = blank == std::string::npos ? 0 : int32_t(blank) + 1;
        // Separates two layouts of equal length by whether an even number of characters follows
        // the first blank. "1 0 0 01" has its blank at 2, leaving 6, so class 5; "10 0 0 0" has it
        // at 3, leaving 5, so class 4. Without a blank the class is 4.
        c = p > 0 && (L - p) % 2 == 0 ? 5 : 4;
      }
      break;
    case 9:
      c = 5;
      break;
    case 10:
      c = 8;
      break;
    case 11:
    case 12:
      c = h.Linear ? 7 : 9;
      break;
    case 13:
      c = 11;
      break;
    case 14:
    case 15:
      c = 7;
      break;
    default:
      c = 0;
      break;
    }
  }
  if (c == 0) {
    ReportError("Bad global quantum numbers format:" + Q);
    // GlobalClass is 0 or less here, which ManifoldName does not know as a class either. The
    // reported error is what keeps the record from becoming an observation.
    return GlobalClass;
  }
  return c;
}

// Turns the global quanta into the name under which a manifold or state is looked up, so the names
// in the model must follow the same pattern of fields joined by "_". Extra is filled by class 3
// alone and is cleared for all others, so nothing carries over from an earlier record.
std::string THITRANReader::ManifoldName(const std::string& Q, int32_t Class, std::string& Extra) {
  Extra.clear();
  std::string text = Q, name;
  switch (Class) {
  case 1:
    ReadNCh(text, name, 2, 1);
    break;
  case 2:
    ReadNCh(text, name, 2, 1);
    // Removes the blanks between the two fields, so that the one-character read meets the letter:
    // "X 1" becomes "X_1".
    text = Trim(text);
    ReadNCh(text, name, 1, 1);
    break;
  case 3:
    // For "X3/2   1" the last two characters give "1", the next two are dropped, "3/2" goes to
    // Extra and "X" is put in front, giving "X_1". The std::min calls keep the unsigned positions
    // from wrapping round when the text is shorter than the layout.
    ReadNCh(text, name, 2, 1);
    text.erase(text.size() - std::min<size_t>(2, text.size()));
    Extra = text.substr(text.size() - std::min<size_t>(3, text.size()));
    text.erase(text.size() - Extra.size());
    ReadNCh(text, name, 1, 1);
    break;
  case 4:
    ReadNCh(text, name, 2, 4);
    break;
  case 5:
    ReadNCh(text, name, 2, 5);
    break;
  case 6:
    ReadNCh(text, name, 2, 3);
    break;
  case 7:
    ReadNCh(text, name, 1, 3);
    // ReadNCh runs its body once even on empty text, which would put a bare "_" in front of the
    // name; the test prevents that.
    if (!text.empty()) ReadNCh(text, name, 2, 6);
    break;
  case 8:
    ReadNCh(text, name, 2, 5);
    break;
  case 9:
    ReadNCh(text, name, 2, 6);
    break;
  case 10:
    name = Trim(Q);
    break;
  case 11:
    name = Trim(Q);
    // Each blank is replaced by itself, so two blanks inside the quanta become two underscores.
    std::replace(name.begin(), name.end(), ' ', '_');
    break;
  default:
    ReportError("Bad global class:" + std::to_string(Class));
    break;
  }
  return name;
}

// Tries a manifold of that name, then a state of the default manifold, then the states of all
// manifolds in order. The default comes before the general search so that a state name found in
// several manifolds resolves to the default one. Manifold can still be null on a false return,
// when there is no default.
bool THITRANReader::FindManifold(const std::string& Name, TManifold* Default, TManifold*& Manifold,
                                 TState*& State) {
  State = nullptr;
  Manifold = m_molecule->ManifoldWithName(Name);
  if (!Manifold && Default) {
    State = Default->StateWithName(Name);
    if (State) Manifold = Default;
  }
  for (int32_t i = 0; !Manifold && i < m_molecule->NManifolds(); ++i) {
    TManifold* m = m_molecule->GetManifold(i);
    if (TState* s = m->StateWithName(Name)) {
      Manifold = m;
      State = s;
    }
  }
  if (Manifold) return true;
  Manifold = Default;
  return false;
}

int32_t THITRANReader::ReadStream(TStream* stream, const std::string& name) {
  // Both are totals for one file, so a reader used again must not carry over the previous file's.
  m_unmatched = 0;
  m_defaultsUsed.clear();
  const int32_t errors = TObservationsReader::ReadStream(stream, name);
  if (m_unmatched > 0) {
    // Said once per file: such records are fitted as lines of manifolds the
    // file did not name.
    std::string names;
    for (const std::string& n : m_defaultsUsed)
      names += (names.empty() ? "" : ", ") + n;
    ++Warnings;
    Worker::Log().WriteLn(Format("Warning: %d records of %s matched no manifold by their global "
                                 "quanta; they were read as lines of the default manifolds (%s)",
                                 m_unmatched, name, names));
  }
  return errors;
}

bool THITRANReader::FindState(const std::string& Prefix, TManifold* Manifold, int32_t N, int32_t J,
                              int32_t Hint, int32_t F, TState* State, int16_t& Number, int8_t& Sym,
                              int8_t* SecondSym, std::string& Text) {
  TManifold::TLevelMatch m;
  auto lookup = [&](int32_t hint) {
    Manifold->FindIndex(F, hint, J, N, State, {}, THyperfineBasis(), Obs.Fields, Obs.OmitNuclei,
                        true, false, S.QuantumNumberFormat, m);
  };
  lookup(Hint);
  if (SecondSym) *SecondSym = -1;
  if (Hint < 0 && m.Level == -3 && SecondSym) {
    // Two symmetries fit: the first stays with this observation, the other
    // goes to the second component.
    const int8_t second = int8_t(m.Sym2);
    // The first symmetry goes back as a negative hint: 0 becomes -1 and 1 becomes -2.
    lookup(-m.Sym1 - 1);
    if (m.Level > 0) *SecondSym = second;
  }
  Text = m.Text;
  Sym = int8_t(m.Sym1);
  if (m.Level < 0 || m.Level > INT16_MAX) {
    ReportError(Prefix + m.Text);
    return false;
  }
  // Levels found by lookup are stored negated, so level 12 becomes -12. The range test above keeps
  // the value within 16 bits.
  Number = int16_t(-m.Level);
  return true;
}

// Works out N, J and the outermost momentum of one state. In doubled units a field of 5 arrives as
// 10: "+" gives N = 10 and J = 11, "-" gives J = 9, and anything else leaves N at -1, meaning not
// given. F is passed by reference and ends up holding J when no usable F was read.
void THITRANReader::HandleSym(int32_t& N, int32_t& J, int32_t& F) {
  const std::string sym = GetField(1);
  if (sym == "+") {
    N = J;
    J = J + 1;
  } else if (sym == "-") {
    N = J;
    J = J - 1;
  } else {
    N = -1;
  }
  const int32_t nuclei = m_molecule->NNuclei();
  // When more is omitted than there are nuclei, J is replaced by N.
  if (Obs.OmitNuclei > nuclei && N >= 0) J = N;
  if (F >= 0 && nuclei - Obs.OmitNuclei > 0) {
    // An F in the file leaves one nucleus in play: with two nuclei, one is omitted. Without an F
    // at least all nuclei are omitted. Obs.OmitNuclei is shared by both states, so once the upper
    // state has set it to all nuclei, an F of the lower state is ignored.
    Obs.OmitNuclei = uint8_t(std::max(nuclei - 1, 0));
  } else {
    F = J;
    Obs.OmitNuclei =
        uint8_t(std::clamp<int32_t>(std::max<int32_t>(nuclei, Obs.OmitNuclei), 0, 255));
  }
}

// Asymmetric-top layout: J, Ka and Kc of three columns each, F of five and a sign of one, 15
// columns for a state, upper state first. Both levels are looked up before returning, so a record
// with two bad states reports both.
bool THITRANReader::Local1() {
  int32_t Ju = GetQno(3), Kau = GetQno(3), Kcu = GetQno(3), Nu = -1;
  Obs.UpperJ = GetOptionalQno(5);
  HandleSym(Nu, Ju, Obs.UpperJ);
  int32_t Jl = GetQno(3), Kal = GetQno(3), Kcl = GetQno(3), Nl = -1;
  Obs.LowerJ = GetOptionalQno(5);
  HandleSym(Nl, Jl, Obs.LowerJ);
  if ((Nu >= 0) != (Nl >= 0)) {
    ReportError("N only specified for one state");
    return false;
  }
  // J is the outermost momentum here, F if there is one, and inner is J itself. A level not found
  // gets number -1; the caller decides by the returned match, not by this number.
  auto lookup = [&](TManifold* man, TState* state, int32_t J, int32_t inner, int32_t N, int32_t Ka,
                    int32_t Kc, int16_t& number, int8_t& sym) {
    TManifold::TLevelMatch m;
    man->FindIndex(J, -1, inner, N, state, {Ka, Kc}, THyperfineBasis(), S.Fields, Obs.OmitNuclei,
                   true, false, S.QuantumNumberFormat, m);
    sym = int8_t(m.Sym1);
    number = m.Level > 0 && m.Level <= INT16_MAX ? int16_t(-m.Level) : int16_t(-1);
    return m;
  };
  bool ok = true;
  const TManifold::TLevelMatch lower = lookup(Obs.LowerManifold, m_lowerState, Obs.LowerJ, Jl, Nl,
                                              Kal, Kcl, Obs.LowerNumber, Obs.LowerSym);
  if (lower.Level <= 0) {
    ReportError("Lower:" + lower.Text);
    ok = false;
  } else {
    // The name grows from the inside out: first "lower:record", then the upper state goes in
    // front, giving "upper - lower:record".
    Obs.Name = lower.Text + ":" + Obs.Name;
  }
  const TManifold::TLevelMatch upper = lookup(Obs.UpperManifold, m_upperState, Obs.UpperJ, Ju, Nu,
                                              Kau, Kcu, Obs.UpperNumber, Obs.UpperSym);
  if (upper.Level <= 0) {
    ReportError("Upper:" + upper.Text);
    ok = false;
  } else {
    Obs.Name = upper.Text + " - " + Obs.Name;
  }
  return ok;
}

bool THITRANReader::DoState(const std::string& Prefix, int32_t* Q, int32_t& NQN) {
  const TRowQuanta& kind = m_molecule->RowQuanta();
  if (kind.HitranQuanta(nullptr).Local != THitranQuanta::TLocal::SymmetricTop)
    throw EInvalidCast("Invalid type conversion");
  // A field that did not convert fails the state as well: converting the
  // row with a stand-in value would only add a second, misleading error.
  const int32_t errors = Errors;
  // A state without an F column starts its J three columns later.
  Q[0] = GetOptionalQno(3);
  const bool withF = Q[0] != Unset;
  if (!withF) Q[0] = GetQno(3);
  const int32_t K = GetQno(3);
  Q[1] = K;
  const std::string lText = GetField(2);
  int32_t code = 0;
  bool lIsNumber = true;
  if (!lText.empty()) {
    double x;
    if (MathSup::TryStrToFloatEx(lText, x) && std::isfinite(x)) {
      const double l2 = std::round(2 * x);
      // The sign of l is all that is kept: 1 for positive, 2 for negative, 0 for zero, so "-1"
      // gives 2. At K = 0 the code is cleared.
      code = l2 < 0 ? 2 : l2 > 0 ? 1 : 0;
      if (K == 0 || DiscardL) code = 0;
    } else {
      // Not an l: the symmetry stands further right, in a wider field.
      lIsNumber = false;
    }
  }
  int32_t symColumn = m_column;
  std::string sym = GetField(3);
  if (!lIsNumber) {
    symColumn = m_column;
    sym = GetField(4);
  }
  bool ok = true;
  // The form the conversion decodes: K, the l code and the symmetry in one.
  if (!kind.CodeKLabel(m_molecule, Q[0], K, code, sym, Q[1])) {
    SetErrorColumn(symColumn);
    ReportError(Prefix + "Unknown Symmetry:" + sym);
    ok = false;
  }
  Q[2] = Unset;
  // In the wider layout the symmetry has used up the columns where F would stand, so Q[2] stays
  // Unset.
  if (lIsNumber) {
    if (withF)
      Q[2] = GetOptionalQno(4);
    else
      m_column += 1;
  }
  const int32_t nuclei = m_molecule->NNuclei();
  if (Q[2] >= 0 && nuclei - int32_t(Obs.OmitNuclei) > 0) {
    Obs.OmitNuclei = uint8_t(std::max(nuclei - 1, 0));
    // Shared by both states and never lowered, so one state with an F makes the row three numbers
    // wide. Local4 then checks that the other state has its F too.
    NQN = 3;
  } else {
    Obs.OmitNuclei =
        uint8_t(std::clamp<int32_t>(std::max<int32_t>(nuclei, Obs.OmitNuclei), 0, 255));
  }
  return ok && Errors == errors;
}

// Symmetric-top layout. The two states fill consecutive blocks of MaxQnosPerState numbers, upper
// first, which one conversion turns into levels. The upper state must be read first, both for the
// column position and because it settles Obs.OmitNuclei for the lower one.
bool THITRANReader::Local4() {
  int32_t q[2 * SimpleQnos::MaxQnosPerState];
  std::fill(std::begin(q), std::end(q), -1);
  int32_t nQN = 2;
  const int32_t column = m_column;
  if (!DoState("Upper:", q, nQN)) return false;
  if (!DoState("Lower:", q + SimpleQnos::MaxQnosPerState, nQN)) return false;
  if (nQN > 2 && (q[2] < 0 || q[SimpleQnos::MaxQnosPerState + 2] < 0)) {
    // The row would take the missing F of one state for its J.
    SetErrorColumn(column);
    ReportError("F only specified for one state");
    return false;
  }
  const bool failed = SimpleQnos::ConvertQuantumNumbers(
      m_conversion, Obs.UpperManifold, m_upperState, Obs.UpperJ, Obs.UpperSym, Obs.UpperNumber,
      Obs.LowerManifold, m_lowerState, Obs.LowerJ, Obs.LowerSym, Obs.LowerNumber, Obs.Name,
      m_molecule, 2, nQN, q, StaticField::ZeroField, S.StateMap, {}, {}, TQuantumNumberFormat::qftJ,
      Obs.OmitNuclei, 2, DefaultSymmetry, true);
  if (failed) {
    // The name then leads with the two state descriptions.
    SetErrorColumn(column);
    ReportError(Obs.Name);
    return false;
  }
  return true;
}

// Returns 0 for + and 1 for -, or -1 when the symmetry is left open. J is doubled, so J / 2 drops
// the half: J = 3 arrives as 6 and gives e parity 1, J = 2.5 arrives as 5 and gives 0. A blank
// counts as e.
int32_t THITRANReader::DetermineParity(const std::string& Sym, int32_t J) {
  const char c = Sym.empty() ? ' ' : Sym[0];
  const int32_t e = (J / 2) & 1;
  switch (c) {
  case ' ':
    return e;
  case '+':
    return 0;
  case '-':
    return 1;
  case 'e':
  case 'E':
    return e;
  case 'f':
  case 'F':
    return 1 - e;
  case 'd':
  case 'g':
  case 'q':
    // The upper symmetry is later made by XOR with this value, so 0 gives both states the same
    // symmetry.
    m_parityFlip = 0;
    return -1;
  default:
    break;
  }
  ReportError("Bad symmetry:" + Sym);
  return -1;
}

// An Extra starting with "1", as in "1/2", adds the offset to J; any other, an empty one included,
// subtracts it. N is never allowed below the state's Lambda.
int32_t THITRANReader::DetermineN(TManifold* Manifold, int32_t J, const std::string& Extra) {
  const THitranQuanta h = TRowQuanta::Of(Manifold).HitranQuanta(Manifold);
  if (!h.LinearState) throw EInvalidCast("Invalid type conversion");
  const int32_t N = !Extra.empty() && Extra[0] == '1' ? J + h.F1Offset : J - h.F1Offset;
  return std::max(N, h.StateLambda);
}

// Reads the linear-molecule layouts. The upper half holds only a label and F; the lower half holds
// the branch, the lower J, parity and F. The upper J, N and symmetry are derived from the lower
// ones, so the lower level has to be found first.
bool THITRANReader::Local2_5_6(int32_t Kind) {
  const std::string label = GetField(10);
  int32_t Fu = GetOptionalQno(5);
  m_parityFlip = label == "m" ? 0 : 1;
  int32_t Nu = -1, Nl = -1;
  std::string branch;
  int32_t dJ = 0;
  if (Kind == 1) {
    m_column += 5;
    branch = GetField(1);
    Obs.LowerJ = GetQno(3);
  } else if (Kind == 2) {
    const int32_t start = m_column;
    // At most three blanks are skipped, so a two-letter branch starting further left is read
    // whole. The second letter is accepted only within the first four columns, which keeps the J
    // field after it in its place.
    for (int32_t i = 0;
         i < 3 && size_t(m_column - 1) < m_record.size() && m_record[size_t(m_column - 1)] == ' ';
         ++i)
      ++m_column;
    branch = GetField(1);
    const char next = size_t(m_column - 1) < m_record.size() ? m_record[size_t(m_column - 1)] : ' ';
    if (((next >= 'M' && next <= 'U') || (next >= 'm' && next <= 'u')) && m_column - start < 4)
      branch += GetField(1);
    Obs.LowerJ = GetQno(5);
    Nl = DetermineN(Obs.LowerManifold, Obs.LowerJ, m_lowerExtra);
    if (branch.empty() || !QuantumMath::IsDeltaJName(branch.back(), dJ)) {
      ReportError("Bad branch:" + branch);
      return false;
    }
    Nu = DetermineN(Obs.UpperManifold, Obs.LowerJ + dJ, m_upperExtra);
  } else {
    m_column += 1;
    const std::string dn = GetField(1);
    int32_t dN = 0;
    if (dn.empty() || !QuantumMath::IsDeltaJName(dn[0], dN)) {
      ReportError("Bad delta J name:" + dn);
      return false;
    }
    Nl = GetQno(3);
    Nu = Nl + dN;
    branch = GetField(1);
    Obs.LowerJ = GetQno(3);
  }
  if (branch.empty() || !QuantumMath::IsDeltaJName(branch.back(), dJ)) {
    ReportError("Bad branch:" + branch);
    return false;
  }
  Obs.UpperJ = Obs.LowerJ + dJ;

  std::string symU, symL;
  int32_t Fl;
  if (Kind == 3) {
    Fl = GetOptionalQno(5);
    symL = GetField(1);
  } else {
    symL = GetField(1);
    const char next = size_t(m_column - 1) < m_record.size() ? m_record[size_t(m_column - 1)] : ' ';
    // Two letters give upper then lower: "ef" means upper e, lower f. A single letter belongs to
    // the lower state, and the upper symmetry is derived later.
    if (next == 'e' || next == 'f') {
      symU = symL;
      symL = GetField(1);
    }
    Fl = GetOptionalQno(5);
  }
  const int32_t before = Errors;
  Obs.LowerSym = int8_t(DetermineParity(symL, Obs.LowerJ));
  Obs.UpperSym = symU.empty() ? int8_t(-1) : int8_t(DetermineParity(symU, Obs.UpperJ));
  // DetermineParity returns -1 both for an open symmetry and for a bad one; only the error count
  // tells them apart.
  if (Errors != before) return false;

  const int32_t nuclei = m_molecule->NNuclei();
  if (Fu != Unset) {
    if (nuclei == 0) {
      ReportError("Hyperfine quantum numbers in file but not in molecule");
      return false;
    }
    // An omission count already set is respected; only 0 is replaced.
    if (Obs.OmitNuclei == 0) Obs.OmitNuclei = uint8_t(std::max(nuclei - 1, 0));
  } else {
    if (Obs.OmitNuclei == 0) Obs.OmitNuclei = uint8_t(std::clamp(nuclei, 0, 255));
    Fu = Obs.UpperJ;
    Fl = Obs.LowerJ;
  }
  if (Fl == Unset) Fl = Obs.LowerJ;

  std::string lowerText, upperText;
  int8_t second = -1;
  if (!FindState("Lower:", Obs.LowerManifold, Nl, Obs.LowerJ, Obs.LowerSym, Fl, m_lowerState,
                 Obs.LowerNumber, Obs.LowerSym, &second, lowerText))
    return false;
  m_haveSecond = second >= 0;
  if (m_haveSecond) {
    // The copy is taken while LowerJ still holds J and before the upper level is known; both are
    // filled in separately below.
    m_second = Obs;
    std::string text;
    if (!FindState("Other Lower:", Obs.LowerManifold, Nl, Obs.LowerJ, second, Fl, m_lowerState,
                   m_second.LowerNumber, m_second.LowerSym, nullptr, text))
      return false;
    m_second.Name = text + ":" + m_record;
    m_second.LowerJ = Fl;
  }
  // Only now may F replace J, because the lookups above need J and F apart. UpperJ is replaced
  // after its own lookups for the same reason.
  Obs.LowerJ = Fl;
  // With a flip of 1 a lower symmetry of 0 gives an upper one of 1. With a flip of 0 both are
  // equal.
  if (Obs.UpperSym < 0) Obs.UpperSym = int8_t(Obs.LowerSym ^ m_parityFlip);
  if (!FindState("Upper:", Obs.UpperManifold, Nu, Obs.UpperJ, Obs.UpperSym, Fu, m_upperState,
                 Obs.UpperNumber, Obs.UpperSym, nullptr, upperText))
    return false;
  if (m_haveSecond) {
    std::string text;
    // The second line ends on the partner symmetry: for lower levels 0 and 1 with a flip of 1, the
    // main line goes to upper 1 and this one to upper 0.
    if (!FindState("Other Upper:", Obs.UpperManifold, Nu, Obs.UpperJ,
                   int8_t(Obs.UpperSym ^ m_parityFlip), Fu, m_upperState, m_second.UpperNumber,
                   m_second.UpperSym, nullptr, text))
      return false;
    m_second.Name = text + " - " + m_second.Name;
    m_second.UpperJ = Fu;
  }
  Obs.UpperJ = Fu;
  Obs.Name = upperText + " - " + lowerText + ":" + m_record;
  return true;
}

// Rebuilds the record, finds the molecule, reads the numbers, matches the two global quanta to
// manifolds, and hands the local quanta to the method for the molecule's layout. Each step goes on
// from m_column, so their order is the order of the file. A true result leaves the finished line
// in Obs; a second component is added here directly.
bool THITRANReader::DoReadOneLine() {
  // The base reader has taken the first item: the record is put back
  // together with every character in its file column.
  // The stream has used up the line through the item (a blank after it is
  // kept back), so what came before the item is its count less the item.
  int32_t used = m_stream->Column;
  if (m_stream->Pending == TPendingChar::pNewline || m_stream->Pending == TPendingChar::pRecord)
    --used;
  const int32_t before = std::max(0, used - int32_t(Item.size()));
  m_record = std::string(size_t(before), ' ') + Item;
  if (!m_stream->AtEndOfLine()) m_record += m_stream->RestOfLine();
  m_haveSecond = false;
  m_upperState = m_lowerState = nullptr;
  const int32_t len = int32_t(m_record.size());
  if (len != 100 && len != 160) {
    SetErrorColumn(1);
    ReportError("Bad line length");
    return false;
  }
  const size_t first = m_record.find_first_not_of(' ');
  // A line of the right length whose first character is not a digit is passed over without an
  // error.
  if (first == std::string::npos || !CharType::IsCharDigit(m_record[first])) return false;
  for (size_t i = 0; i < m_record.size(); ++i)
    if (const auto c = static_cast<unsigned char>(m_record[i]); c < 0x20 || c > 0x7E) {
      // A damaged record: its text would become the observation's name.
      SetErrorColumn(int32_t(i + 1));
      ReportError(Format("Character code %d: a record holds printable characters only", c));
      return false;
    }

  // Any error reported from here on leaves the record without an
  // observation: a value that did not convert or a level on a manifold the
  // record did not name would be fitted as if it were measured.
  const int32_t errorsAtStart = Errors;
  m_column = 1;
  const std::string molField = GetField(3);
  m_molecule = nullptr;
  if (S.Mixture) {
    TSpecies* only = S.Mixture->GetSpecies(0);
    const bool single =
        only && !S.Mixture->GetSpecies(1) && only->GetIsotopomer(0) && !only->GetIsotopomer(1);
    // With a single molecule in the model the record's molecule field is not compared at all.
    // Otherwise the three columns must name a molecule.
    if (single) {
      m_molecule =
          S.DefaultMolecule ? S.DefaultMolecule : dynamic_cast<TMolecule*>(only->GetIsotopomer(0));
    } else {
      try {
        m_molecule = dynamic_cast<TMolecule*>(S.Mixture->FindMolecule(molField));
      } catch (const EReportException&) {
        m_molecule = nullptr; // a duplicated name names no one molecule
      }
    }
  }
  if (!m_molecule) {
    SetErrorColumn(1);
    ReportError("Molecule not found:" + molField);
    return false;
  }
  Obs.Name = m_record;

  auto number = [&](int32_t width) {
    const int32_t at = m_column;
    return StrToFloatEx1(GetField(width), at);
  };
  const double position = number(12);
  const double intensity = number(10);
  double einsteinA = 0;
  if (len == 160)
    einsteinA = number(10);
  else
    m_column += 10;
  m_column += 10;
  const double lowerEnergy = number(10);
  m_column += 12;
  switch (S.ObsType) {
  case TObsType::obIntensity: {
    TSimulation* sim = S.Mixture ? S.Mixture->GetSimulation(0) : nullptr;
    const bool asA =
        sim && sim->GetIntensityUnits(TSimulation::sIntensityUnits) == TIntensityUnits::EinsteinA;
    Obs.Value = asA ? einsteinA : intensity;
    break;
  }
  case TObsType::obELower:
    Obs.Value = lowerEnergy;
    break;
  case TObsType::obEUpper:
    // The upper energy is the lower one plus the line position: 100 and 2300 give 2400.
    Obs.Value = lowerEnergy + position;
    break;
  default:
    Obs.Value = position;
    break;
  }
  if (len == 100) throw Mixture::NotYet();

  const int32_t upperColumn = m_column;
  const std::string upperGlobal = GetField(15);
  const int32_t cls = DetermineGlobalClass(upperGlobal);
  SetErrorColumn(upperColumn);
  std::string name = ManifoldName(upperGlobal, cls, m_upperExtra);
  bool unmatched = false;
  // A missing default is not noted here, since it ends in an error below. The flag is set once for
  // the record even if both states fall back, so the warning counts records, not states.
  auto noteDefault = [&](bool found, TManifold* m) {
    if (found || !m) return;
    unmatched = true;
    const std::string n = m->UniqueName(false);
    if (std::find(m_defaultsUsed.begin(), m_defaultsUsed.end(), n) == m_defaultsUsed.end())
      m_defaultsUsed.push_back(n);
  };
  noteDefault(FindManifold(name, S.DefaultUpperManifold, Obs.UpperManifold, m_upperState),
              Obs.UpperManifold);
  // A default state counts only on the manifold it belongs to.
  if (!m_upperState && GetDefaultStateU() && GetDefaultStateU()->Manifold() == Obs.UpperManifold)
    m_upperState = GetDefaultStateU();
  if (!Obs.UpperManifold) {
    ReportError("Upper Manifold/State not found:" + name);
    return false;
  }
  const int32_t lowerColumn = m_column;
  const std::string lowerGlobal = GetField(15);
  SetErrorColumn(lowerColumn);
  name = ManifoldName(lowerGlobal, cls, m_lowerExtra);
  noteDefault(FindManifold(name, S.DefaultLowerManifold, Obs.LowerManifold, m_lowerState),
              Obs.LowerManifold);
  if (unmatched) ++m_unmatched;
  if (!m_lowerState && GetDefaultStateL() && GetDefaultStateL()->Manifold() == Obs.LowerManifold)
    m_lowerState = GetDefaultStateL();
  if (!Obs.LowerManifold) {
    ReportError("Lower Manifold/State not found:" + name);
    return false;
  }
  // Stops before the local quanta, as matching levels from doubtful numbers would only add further
  // errors.
  if (Errors != errorsAtStart) return false;

  SetErrorColumn(m_column);
  TManifold* firstManifold = m_molecule->NManifolds() > 0 ? m_molecule->GetManifold(0) : nullptr;
  const THitranQuanta::TLocal layout =
      TRowQuanta::Of(firstManifold).HitranQuanta(firstManifold).Local;
  bool ok;
  if (layout == THitranQuanta::TLocal::SymmetricTop) {
    ok = Local4();
  } else if (layout == THitranQuanta::TLocal::AsymmetricTop) {
    ok = Local1();
  } else {
    switch (cls) {
    case 1:
    case 4:
    case 5:
    case 7:
      ok = Local2_5_6(1);
      break;
    case 3:
      ok = Local2_5_6(2);
      break;
    case 2:
      ok = Local2_5_6(3);
      break;
    default:
      ReportError("Unexpected Global Class " + std::to_string(cls));
      ok = false;
      break;
    }
  }
  if (!ok || Errors != errorsAtStart) return false;

  // Read from wherever the layout method left m_column, so those methods must use up exactly the
  // 30 columns of the two states.
  const std::string code = GetField(1);
  if (S.ObsType == TObsType::obLine) {
    // Each code's range has this upper bound (cm-1); 0 and blank mean at
    // least 1 or not given.
    static const double sigma[] = {1.0, 0.1, 0.01, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
    const char c = code.empty() ? ' ' : code[0];
    // Code "4" takes the fourth entry, 1e-3. Anything that is not 1 to 9 gets 10.
    Obs.Weight = c >= '1' && c <= '9' ? sigma[c - '1'] : 10.0;
  } else {
    Obs.Weight = 1.0;
  }
  if (m_haveSecond) {
    // The second component is measured as well as the main one.
    m_second.Weight = Obs.Weight;
    AddObservation(m_second);
  }
  return true;
}
