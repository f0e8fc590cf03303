/*
 * Holds an editable table of spectral lines, sorts it, converts it to and from cell text, and
 * turns its rows into observations for a fit. Lines is storage whose first m_count elements are in
 * use, with spare places behind them. A row's StdDev is both its uncertainty and the flag for how
 * the row takes part, and the counts of each kind are cached under m_countsValid, which every
 * change of weights or row count here clears. LoadObservations empties the observation list and
 * fills it through AddToObservations, taking the load back on errors. MakeObs works on one row and
 * stores the levels it finds there.
 */
#include "orvante/fit/LineList.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lutils/Units.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/QuantumNumber.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"

namespace {

// NaN stands for a missing number throughout. It equals nothing, itself included, so test for it
// with isnan, isfinite or a comparison that NaN fails, such as v > 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kGrowBy = 50;

TSimulation* FirstSimulation(TMixture* m) {
  return m ? m->GetSimulation(0) : nullptr;
}

// Without a mixture or a simulation there is no plot unit to ask for, and cm1 is used.
TResonanceUnits PlotUnits(TMixture* m) {
  TSimulation* s = FirstSimulation(m);
  return s ? s->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1;
}

// A cell shows the digit before the point that the compact number text
// leaves out ("-0.5", not "-.5"): it is what the user typed and reads back.
std::string NumberCell(double v) {
  // A missing number shows as a blank cell, not as a text for NaN.
  if (std::isnan(v)) return std::string();
  std::string s = MathSup::DToSM(v);
  if (!s.empty() && s[0] == '.')
    s.insert(0, 1, '0');
  else if (s.size() > 1 && s[0] == '-' && s[1] == '.')
    s.insert(1, 1, '0');
  return s;
}

// Integer cell text; text that is no integer, or one outside the field,
// gives the field's value for a missing number.
int32_t IntegerCell(const std::string& s, int32_t missing, int32_t lo, int32_t hi) {
  int32_t v = 0;
  if (!TryStrToInt(s, v) || v < lo || v > hi) return missing;
  return v;
}

int Sign(int64_t d) {
  return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Records

namespace LineList {

// The order of the tests matters: infinities are taken out before the sign test, or plus infinity
// would pass as an ordinary weight. For example 0.02 gives ltIncluded, plus infinity ltAutoFit,
// minus infinity ltCheck, and 0, -0.02 or NaN ltExcluded. A negative value can therefore carry an
// estimate without putting the line into the fit.
TLineType LineType(double StdDev) {
  if (std::isnan(StdDev)) return TLineType::ltExcluded;
  if (std::isinf(StdDev)) return StdDev > 0 ? TLineType::ltAutoFit : TLineType::ltCheck;
  return StdDev > 0 ? TLineType::ltIncluded : TLineType::ltExcluded;
}

bool IsIntensityFit(TFitStyle FitStyle) {
  return FitStyle == TFitStyle::fsI || FitStyle == TFitStyle::fsScaledI ||
         FitStyle == TFitStyle::fsUnWtI;
}

// Gives null both when no mixture is set and when the global object is of another class, so
// callers have to test the result.
TMixture* CurrentMixture() {
  return dynamic_cast<TMixture*>(Global::GlobalMixture());
}

// Cuts at the first colon only and takes one blank off each side: "R(3) : X - Y : s" gives the
// branch "R(3)" and the name "X - Y : s". Later colons stay in the name, where UpdateAssignment
// looks for the source. Without a colon the whole text is the name.
void SplitCachedName(const TLine& Line, std::string& Branch, std::string& Name) {
  const std::string text = Mixture::MakeTxName(Line);
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    Branch.clear();
    Name = text;
    return;
  }
  Branch = text.substr(0, colon);
  if (!Branch.empty() && Branch.back() == ' ') Branch.pop_back();
  Name = text.substr(colon + 1);
  if (Name.size() > 1 && Name[0] == ' ') Name.erase(0, 1);
}

// NaN and both infinities rank below every finite number and equal to each other. This keeps the
// order consistent for sorting, which plain comparisons with NaN would not.
int SignComp(double A, double B) {
  if (!std::isfinite(A)) return std::isfinite(B) ? -1 : 0;
  if (!std::isfinite(B)) return 1;
  return A > B ? 1 : (A < B ? -1 : 0);
}

// In the line comparisons a positive result means that A goes before B. The minus sign here
// therefore sorts positions upwards, while strength, width and weight, without it, go from the
// largest down.
int ByFrequency(const TLineW& A, const TLineW& B) {
  return -SignComp(A.Line.Position, B.Line.Position);
}
int ByIntensity(const TLineW& A, const TLineW& B) {
  return SignComp(A.Line.Strength, B.Line.Strength);
}
int ByWidth(const TLineW& A, const TLineW& B) {
  return SignComp(A.Line.Width, B.Line.Width);
}
int ByWeight(const TLineW& A, const TLineW& B) {
  return SignComp(A.StdDev, B.StdDev);
}

// J is subtracted in 64 bits because the difference of two 32-bit values can overflow. The result
// is negative when A is the lower level, and the state comparisons negate it to fit the sort's
// convention.
int ByEigenvalues(const TStateDef& A, const TStateDef& B) {
  if (int c = CompareText(A.Manifold, B.Manifold)) return c;
  if (A.J != B.J) return Sign(int64_t(A.J) - B.J);
  return A.Symmetry - B.Symmetry;
}

// The line's own level number breaks ties between lines of the same molecule, manifold, J and
// symmetry.
int ByUpperState(const TLineW& A, const TLineW& B) {
  int c = CompareText(A.Molecule, B.Molecule);
  if (!c) c = ByEigenvalues(A.Upper, B.Upper);
  if (!c) c = A.Line.UpperIndex - B.Line.UpperIndex;
  return -c;
}

int ByLowerState(const TLineW& A, const TLineW& B) {
  int c = CompareText(A.Molecule, B.Molecule);
  if (!c) c = ByEigenvalues(A.Lower, B.Lower);
  if (!c) c = A.Line.LowerIndex - B.Line.LowerIndex;
  return -c;
}

int ByName(const TLineW& A, const TLineW& B) {
  std::string ba, na, bb, nb;
  SplitCachedName(A.Line, ba, na);
  SplitCachedName(B.Line, bb, nb);
  return -CompareText(na, nb);
}

namespace {

// The branch order on the branch texts themselves, so that a sort can take
// each line's branch once.
int BranchOrder(const std::string& a, const std::string& b) {
  // Positive means that a goes first, so an empty branch comes before any other.
  if (a.empty()) return b.empty() ? 0 : 1;
  if (b.empty()) return -1;
  auto digit = [](const std::string& s, size_t i) {
    return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));
  };
  // Digit runs longer than any label are capped, not overflowed.
  auto number = [&](const std::string& s, size_t& i) {
    // v never exceeds INT64_MAX / 20, so v * 10 + 9 stays near half the range and cannot overflow.
    // Two runs that both reach the cap compare as equal.
    int64_t v = 0;
    for (; digit(s, i); ++i)
      v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT64_MAX / 20);
    return v;
  };
  // Both labels are read as runs of digits and single characters; a shorter
  // label goes before a longer one it starts, a number before any character.
  // Without those two rules "R9" and "Ra" (or "R0" and "R") each went first
  // against the other, and a sort could put such lines in any order.
  size_t i = 0, j = 0;
  // "R9" against "R10": the letters match, then 9 and 10 are read as whole numbers and Sign(10 -
  // 9) = 1 puts "R9" first. Comparing character by character would put "R10" first.
  while (i < a.size()) {
    if (digit(a, i)) {
      if (j >= b.size()) return -1;
      if (!digit(b, j)) return 1;
      const int64_t na = number(a, i), nb = number(b, j);
      if (nb != na) return Sign(nb - na);
    } else if (digit(b, j)) {
      return -1;
    } else {
      // When b has ended, 0 stands in for its next character, which makes d negative and puts the
      // shorter b first.
      const int cb = j < b.size() ? static_cast<unsigned char>(b[j]) : 0;
      if (int d = cb - static_cast<unsigned char>(a[i])) return d;
      ++i;
      ++j;
    }
  }
  return j >= b.size() ? 0 : 1;
}

} // namespace

int ByBranch(const TLineW& A, const TLineW& B) {
  return BranchOrder(A.Line.Branch(), B.Line.Branch());
}

} // namespace LineList

void TStateDef::Clear() {
  Manifold.clear();
  J = -1;
  Symmetry = -1;
  Number = -32768;
  SymCopy = -128;
}

void TLineW::Clear() {
  Molecule.clear();
  Line.Clear();
  Upper.Clear();
  Lower.Clear();
  StdDev = kNaN;
  IStdDev = kNaN;
}

// The reverse of LineType. Any uncertainty the line had is overwritten, so including a line again
// gives it 1.0 and not its former value. Only the line is changed here; the list's cached counts
// are not marked as stale.
void TLineW::SetLineType(TLineType Type) {
  switch (Type) {
  case TLineType::ltIncluded:
    StdDev = 1.0;
    break;
  case TLineType::ltExcluded:
    StdDev = kNaN;
    break;
  case TLineType::ltAutoFit:
    StdDev = LineList::AutoFitWeight;
    break;
  case TLineType::ltCheck:
    StdDev = LineList::CheckWeight;
    break;
  }
}

// ---------------------------------------------------------------------------
// Cells

bool TLines::StringRep(int32_t Row, int32_t Col, std::string& S) const {
  // False means "no text from here": either the row is not in use or the column holds a
  // floating-point number, which FullStringRep then formats.
  if (Row < 0 || Row >= m_count) return false;
  const TLineW& l = Lines[size_t(Row)];
  auto jText = [](int32_t j) {
    if (j == LineList::NoJ) return std::string();
    return TMixtureMNode::QuantumNumberToStr(LineList::CurrentMixture(), j);
  };
  auto symText = [](int32_t s) { return s < 0 ? std::string() : IntToStr(s); };
  auto numText = [](int32_t n) { return n < 1 ? std::string() : IntToStr(n); };
  switch (Col) {
  case colMolecule:
    S = l.Molecule;
    return true;
  case colUpperManifold:
    S = l.Upper.Manifold;
    return true;
  case colUpperJ:
    S = jText(l.Upper.J);
    return true;
  case colUpperSym:
    S = symText(l.Upper.Symmetry);
    return true;
  case colUpperNumber:
    S = numText(l.Line.UpperIndex);
    return true;
  case colLowerManifold:
    S = l.Lower.Manifold;
    return true;
  case colLowerJ:
    S = jText(l.Lower.J);
    return true;
  case colLowerSym:
    S = symText(l.Lower.Symmetry);
    return true;
  case colLowerNumber:
    S = numText(l.Line.LowerIndex);
    return true;
  default:
    break;
  }
  if (Col == BranchCol() || Col == LabelCol()) {
    std::string branch, name;
    LineList::SplitCachedName(l.Line, branch, name);
    S = Col == BranchCol() ? Trim(branch) : name;
    return true;
  }
  return false;
}

std::string TLines::FullStringRep(int32_t Row, int32_t Col) const {
  std::string s;
  if (StringRep(Row, Col, s)) return s;
  // StringRep also returns false for a bad row, so the row has to be checked here before it is
  // used as an index.
  if (Row < 0 || Row >= m_count) RaiseRangeError();
  const TLineW& l = Lines[size_t(Row)];
  if (Col == colPosition) return NumberCell(l.Line.Position);
  if (Col == colStdDev) return NumberCell(l.StdDev);
  if (Col == colIntensity) return NumberCell(l.Line.Strength);
  if (Col == WidthCol()) return NumberCell(l.Line.Width);
  if (Col == colIStdDev) {
    // A finite negative intensity uncertainty shows as blank, unlike a negative StdDev, which is
    // shown.
    if (std::isfinite(l.IStdDev) && l.IStdDev < 0) return std::string();
    return NumberCell(l.IStdDev);
  }
  throw Mixture::NotYet();
}

void TLines::SetLineByIndex(TLineW& Line, const std::string& S, int32_t Col) {
  // Cleared for every column, even when Line is a work record outside the list, because this
  // method cannot tell whether a listed weight is about to change.
  m_countsValid = false;
  auto number = [&] {
    double d = kNaN;
    if (!MathSup::TryStrToFloatEx(S, d)) d = kNaN;
    return d;
  };
  if (Col == BranchCol() || Col == LabelCol()) {
    std::string branch, name;
    LineList::SplitCachedName(Line.Line, branch, name);
    (Col == BranchCol() ? branch : name) = S;
    // The separator is written even when the branch is empty. Otherwise a label such as "X - Y :
    // s" would be split at its own colon the next time and "X - Y" taken for the branch.
    Line.Line.Name = branch + " : " + name;
    return;
  }
  switch (Col) {
  case colMolecule:
    Line.Molecule = S;
    return;
  case colUpperManifold:
    Line.Upper.Manifold = S;
    return;
  case colLowerManifold:
    Line.Lower.Manifold = S;
    return;
  case colUpperJ:
    Line.Upper.J = IntegerCell(S, LineList::NoJ, INT32_MIN, INT32_MAX);
    return;
  case colLowerJ:
    Line.Lower.J = IntegerCell(S, LineList::NoJ, INT32_MIN, INT32_MAX);
    return;
  case colUpperSym:
    // IntegerCell has already limited the value to the range of the type, so the cast cannot wrap:
    // "200" becomes -128, the missing value, and not -56.
    Line.Upper.Symmetry = int8_t(IntegerCell(S, -128, -128, 127));
    return;
  case colLowerSym:
    Line.Lower.Symmetry = int8_t(IntegerCell(S, -128, -128, 127));
    return;
  case colUpperNumber:
    Line.Line.UpperIndex = int16_t(IntegerCell(S, -32768, -32768, 32767));
    return;
  case colLowerNumber:
    Line.Line.LowerIndex = int16_t(IntegerCell(S, -32768, -32768, 32767));
    return;
  // A single C or F in either case sets a flag weight. Any other text is read as a number, and
  // unreadable text gives NaN, which excludes the line.
  case colStdDev:
    if (S.size() == 1 && (S[0] == 'C' || S[0] == 'c'))
      Line.StdDev = LineList::CheckWeight;
    else if (S.size() == 1 && (S[0] == 'F' || S[0] == 'f'))
      Line.StdDev = LineList::AutoFitWeight;
    else
      Line.StdDev = number();
    return;
  case colPosition:
    Line.Line.Position = number();
    return;
  case colIntensity:
    Line.Line.Strength = number();
    return;
  default:
    break;
  }
  // The intensity uncertainty is accepted only while IntensityColumns is on; a column matching
  // neither test is ignored without an error.
  if (Col == WidthCol())
    Line.Line.Width = float(number());
  else if (Col == colIStdDev && IntensityColumns)
    Line.IStdDev = number();
}

// ---------------------------------------------------------------------------
// Adding lines

void TLines::Grow() {
  // The resize can move all elements, so references and pointers into Lines must be taken after
  // this call.
  if (m_count >= int32_t(Lines.size())) Lines.resize(size_t(m_count) + kGrowBy);
}

void TLines::SetCount(int32_t n) {
  // The count can only grow into places that already exist. Rows uncovered this way are not
  // cleared and show whatever those places hold.
  RangeCheck(n, 0, int32_t(Lines.size()));
  m_count = n;
  m_countsValid = false;
}

void TLines::AddLine(const TLineW& Line) {
  Grow();
  Lines[size_t(m_count)] = Line;
  ++m_count;
  m_countsValid = false;
}

void TLines::AddLine(const TLine& Line, TResonanceUnits Units) {
  m_countsValid = false;
  Grow();
  // This place may hold an old line from an earlier use, hence the Clear before anything is filled
  // in.
  TLineW& w = Lines[size_t(m_count)];
  w.Clear();
  w.Line = Line;
  TMixture* m = LineList::CurrentMixture();
  const TResonanceUnits plot = PlotUnits(m);
  Mixture::ConvertLine(w.Line, Units, plot);
  if (Line.Lower && Line.Lower->Manifold && Line.Lower->Manifold->Molecule())
    w.Molecule = Line.Lower->Manifold->Molecule()->GetName();
  auto define = [](TStateDef& d, TEigenvalues* block, int16_t number) {
    d.Clear();
    if (!block) return;
    if (block->Manifold) d.Manifold = block->Manifold->GetName();
    d.J = block->J;
    d.Symmetry = int8_t(block->Symmetry);
    // Number keeps the level number the definition was built with, while the line's own UpperIndex
    // or LowerIndex can be edited later. Observation passes both on.
    d.Number = number;
    d.SymCopy = d.Symmetry;
  };
  define(w.Upper, Line.Upper, Line.UpperIndex);
  define(w.Lower, Line.Lower, Line.LowerIndex);
  w.StdDev = kNaN;
  w.IStdDev = kNaN;
  if (m && m->GetFlag(TMixture::sShowEstUnc) && Line.Lower) {
    const double e = Mixture::EstErr(Line.Upper, Line.Lower, Line.UpperIndex, Line.LowerIndex);
    // The estimate is stored as a negative weight: 0.01 becomes -0.01, which shows in the cell but
    // still reads as ltExcluded. Line.Position is used and not w.Line.Position, since the latter
    // has already been converted to plot units and Units describes the original.
    if (e > 0) w.StdDev = -double(Units::ConvertWidth(e, Line.Position, Units, plot));
  }
  // Counted last, so that an exception from the conversions above leaves the number of rows as it
  // was.
  ++m_count;
}

void TLines::AddFromFile(const std::string& FileName) {
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, FileName);
  std::unique_ptr<TLineNoForm> form(LineNoForm::LoadLineNoForm(doc.get()));
  const TLines& loaded = form->Lines;
  // Sized to the exact total, which also drops spare places; the next AddLine makes new ones
  // through Grow.
  Lines.resize(size_t(m_count) + size_t(loaded.Count()));
  for (int32_t i = 0; i < loaded.Count(); ++i)
    Lines[size_t(m_count++)] = loaded[i];
  m_countsValid = false;
}

void TLines::AddFromString(const std::string& Text, TQuantumNumberFormat Format) {
  static Profile::TSectionName timing(LineList::AddingObservationsTime);
  Profile::TTimedSection section(timing);
  // One record serves all rows and is not cleared between them. A row with too few fields keeps
  // the values of the row before in the remaining columns, whereas an empty field between tabs
  // does overwrite.
  TLineW work;
  work.Clear();
  const int32_t labelCol = LabelCol();
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    std::string_view row(Text.data() + start, end - start);
    start = end + 1;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.empty()) continue;
    size_t p = 0;
    // p one past the end marks a used-up row, while p equal to the end still yields one empty
    // field. "A\t" thus gives "A" and then an empty field, but "A" gives one field only. The last
    // column takes the rest of the row, tabs included.
    for (int32_t k = 1; k <= labelCol && p <= row.size(); ++k) {
      std::string field;
      if (k == labelCol) {
        field = std::string(row.substr(p));
        p = row.size() + 1;
      } else {
        const size_t tab = row.find('\t', p);
        if (tab == std::string_view::npos) {
          field = std::string(row.substr(p));
          p = row.size() + 1;
        } else {
          field = std::string(row.substr(p, tab - p));
          p = tab + 1;
        }
      }
      // SetLineByIndex reads J as a plain integer, so text in the user's quantum number format is
      // first turned into the stored integer. Text that does not convert is passed on unchanged.
      if (k == colUpperJ || k == colLowerJ) {
        int32_t q = 0;
        if (QuantumNumber::TryStrToQuantumNumber(field, q, Format)) field = IntToStr(q);
      }
      int32_t col = k;
      // In text the intensity uncertainty is the last field, although its column number is not the
      // last. The fields between the intensity and the last one move up by one column to make
      // room. ToString writes the same order, and the two must stay in step.
      if (IntensityColumns && k > colIntensity) col = k == labelCol ? int32_t(colIStdDev) : k + 1;
      SetLineByIndex(work, field, col);
    }
    AddLine(work);
  }
}

std::string TLines::ToString() const {
  std::string out;
  std::vector<int32_t> cols;
  for (int32_t c = 1; c <= colIntensity; ++c)
    cols.push_back(c);
  if (IntensityColumns) {
    // The uncertainty goes last here to match the order in which AddFromString reads the fields.
    cols.insert(cols.end(), {WidthCol(), BranchCol(), LabelCol(), int32_t(colIStdDev)});
  } else {
    for (int32_t c = colIntensity + 1; c <= LabelCol(); ++c)
      cols.push_back(c);
  }
  for (int32_t i = 0; i < m_count; ++i) {
    for (size_t k = 0; k < cols.size(); ++k) {
      if (k) out += '\t';
      out += FullStringRep(i, cols[k]);
    }
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Counts and links

void TLines::UpdateCounts() {
  // The type's numeric value is the index into m_counts, so the array needs a place for each
  // TLineType.
  m_counts.fill(0);
  for (int32_t i = 0; i < m_count; ++i)
    ++m_counts[size_t(Lines[size_t(i)].LineType())];
  m_countsValid = true;
}

bool TLines::HasObservations() {
  // The count is made on demand, so a series of edits costs one pass at the next question and not
  // one pass per edit.
  if (!m_countsValid) UpdateCounts();
  return m_counts[size_t(TLineType::ltIncluded)] > 0;
}

bool TLines::AutoFitFlagsPresent() {
  if (!m_countsValid) UpdateCounts();
  return m_counts[size_t(TLineType::ltAutoFit)] > 0 || m_counts[size_t(TLineType::ltCheck)] > 0;
}

void TLines::ClearEV() {
  // Runs over the spare places too, so that no pointer to a level block stays behind in a place
  // beyond m_count.
  for (TLineW& l : Lines) {
    l.Line.Upper = nullptr;
    l.Line.Lower = nullptr;
  }
}

void TLines::ClearEigenvalueNumbers() {
  // A level number below 1 shows as a blank cell and makes MakeObs calculate the line again.
  for (int32_t i = 0; i < m_count; ++i) {
    Lines[size_t(i)].Line.UpperIndex = -32768;
    Lines[size_t(i)].Line.LowerIndex = -32768;
  }
}

// A gapped exchange sort: equal lines are never exchanged, so every
// comparison above ends.
void TLines::SortLines(TLineSortFunction Compare, int32_t First, int32_t Last) {
  // First = 0 is allowed for an empty list; with Last = -1 the length comes out as 0 and nothing
  // happens. The sort itself works on an array of indices, and the lines, which are costly to
  // move, are moved only once at the end.
  RangeCheck(First, 0, std::max(0, m_count - 1));
  if (Last >= m_count) RaiseRangeError();
  const int32_t n = Last - First + 1;
  if (n <= 1) return;
  // Equal keys keep their order, so that sorting on a second key after a
  // first gives the order users expect. The name and branch orders work on
  // texts made from each line: those are made once per line, not once per
  // comparison.
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    order[size_t(i)] = i;
  // Valid for the whole sort because Lines is not touched until the order is final. The keys and
  // string views below also rely on this.
  const TLineW* base = Lines.data() + First;
  // The comparison function is recognised by its address and replaced by a faster equivalent. Each
  // of these branches must give the order its function gives, so a change to ByName, BranchOrder,
  // ByEigenvalues or the like has to be made here too.
  if (Compare == LineList::ByName || Compare == LineList::ByBranch) {
    std::vector<std::string> keys(static_cast<size_t>(n));
    std::string branch;
    for (int32_t i = 0; i < n; ++i) {
      if (Compare == LineList::ByName)
        LineList::SplitCachedName(base[i].Line, branch, keys[size_t(i)]);
      else
        keys[size_t(i)] = base[i].Line.Branch();
    }
    if (Compare == LineList::ByName) {
      // The text comparison ignores case letter by letter: the upper-cased
      // keys compare the same way byte by byte.
      for (std::string& k : keys)
        for (char& c : k)
          c = UpCase(c);
      std::stable_sort(order.begin(), order.end(),
                       [&](int32_t a, int32_t b) { return keys[size_t(a)] < keys[size_t(b)]; });
    } else {
      // The branch order read once per label: a digit run becomes its value,
      // any other character a token above every value, so that the order is
      // the lexicographic one of the tokens (a number before a character, a
      // label before a longer one it starts).
      constexpr int64_t cap = INT64_MAX / 20, charBase = cap + 1;
      // All labels share one token array, and label i owns the part from start[i] up to start[i +
      // 1]. "R12" becomes charBase + 82 and 12. An empty label owns no tokens and so sorts first.
      // The cap must equal the one in BranchOrder.
      std::vector<int64_t> tokens;
      std::vector<size_t> start(size_t(n) + 1, 0);
      for (int32_t i = 0; i < n; ++i) {
        const std::string& k = keys[size_t(i)];
        for (size_t p = 0; p < k.size();) {
          if (std::isdigit(static_cast<unsigned char>(k[p]))) {
            int64_t v = 0;
            for (; p < k.size() && std::isdigit(static_cast<unsigned char>(k[p])); ++p)
              v = std::min<int64_t>(v * 10 + (k[p] - '0'), cap);
            tokens.push_back(v);
          } else {
            tokens.push_back(charBase + static_cast<unsigned char>(k[p++]));
          }
        }
        start[size_t(i) + 1] = tokens.size();
      }
      std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const int64_t* t = tokens.data();
        return std::lexicographical_compare(t + start[size_t(a)], t + start[size_t(a) + 1],
                                            t + start[size_t(b)], t + start[size_t(b) + 1]);
      });
    }
  } else if (Compare == LineList::ByFrequency || Compare == LineList::ByIntensity ||
             Compare == LineList::ByWidth || Compare == LineList::ByWeight) {
    // The numbers side by side: the comparisons stay in the cache.
    std::vector<double> keys(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const TLineW& w = base[i];
      keys[size_t(i)] = Compare == LineList::ByFrequency   ? w.Line.Position
                        : Compare == LineList::ByIntensity ? w.Line.Strength
                        : Compare == LineList::ByWidth     ? double(w.Line.Width)
                                                           : w.StdDev;
    }
    // Non-finite values rank lowest in SignComp, so they come first when sorting by position and
    // last in the three descending orders.
    const bool ascending = Compare == LineList::ByFrequency;
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      const int c = LineList::SignComp(keys[size_t(a)], keys[size_t(b)]);
      return ascending ? c < 0 : c > 0;
    });
  } else if (Compare == LineList::ByUpperState || Compare == LineList::ByLowerState) {
    // Molecule and manifold names ranked once in the text order the
    // comparison uses; the levels then compare as numbers.
    const bool upper = Compare == LineList::ByUpperState;
    // Returns one rank per line for the name that text picks. The views kept here point into the
    // lines' own strings, so text must return a reference; a returned copy would be gone before
    // the ranks are used.
    auto rank = [&](auto text) {
      // Lists hold few distinct names: rank those, then look each line up.
      std::unordered_map<std::string_view, int32_t> index;
      std::vector<std::string_view> distinct;
      std::vector<int32_t> r(static_cast<size_t>(n));
      // Neighbouring lines mostly share their names: the last one is tried
      // before the table.
      std::string_view last;
      int32_t lastRank = -1;
      for (int32_t i = 0; i < n; ++i) {
        const std::string& t = text(base[i]);
        // The test on lastRank is needed for the first line: an empty name equals the empty view
        // in last and would otherwise be given rank -1.
        if (lastRank < 0 || t != last) {
          auto [it, added] = index.try_emplace(t, int32_t(distinct.size()));
          if (added) distinct.push_back(t);
          last = t;
          lastRank = it->second;
        }
        r[size_t(i)] = lastRank;
      }
      std::vector<int32_t> byName(distinct.size());
      for (size_t k = 0; k < byName.size(); ++k)
        byName[k] = int32_t(k);
      std::stable_sort(byName.begin(), byName.end(), [&](int32_t x, int32_t y) {
        return CompareText(distinct[size_t(x)], distinct[size_t(y)]) < 0;
      });
      // Names equal but for case share a rank.
      std::vector<int32_t> rankOf(distinct.size());
      // For the distinct names "CO", "NO", "co" the sorted order is CO, co, NO. k stays 0 for the
      // first two and becomes 1 for NO, so rankOf is 0, 1, 0.
      int32_t k = 0;
      for (size_t j = 0; j < byName.size(); ++j) {
        if (j > 0 && CompareText(distinct[size_t(byName[j - 1])], distinct[size_t(byName[j])]) != 0)
          ++k;
        rankOf[size_t(byName[j])] = k;
      }
      for (int32_t& v : r)
        v = rankOf[size_t(v)];
      return r;
    };
    const std::vector<int32_t> molecule =
        rank([](const TLineW& w) -> const std::string& { return w.Molecule; });
    const std::vector<int32_t> manifold = rank([upper](const TLineW& w) -> const std::string& {
      return upper ? w.Upper.Manifold : w.Lower.Manifold;
    });
    // The whole level as two numbers side by side, so that the comparisons
    // stay in the cache: molecule and manifold ranks, then J, symmetry and
    // the line's own level number (each biased to compare unsigned).
    struct TKey {
      // A holds the molecule rank in its high 32 bits and the manifold rank in the low ones. B
      // holds J in bits 24 to 55, symmetry in bits 16 to 23 and the level number in bits 0 to 15,
      // so comparing A and then B compares all five in order.
      uint64_t A, B;
      int32_t Index;
    };
    std::vector<TKey> keys(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const TStateDef& d = upper ? base[i].Upper : base[i].Lower;
      const int32_t number = upper ? base[i].Line.UpperIndex : base[i].Line.LowerIndex;
      // Flipping the top bit makes signed order equal unsigned order: J = -1 becomes 0x7FFFFFFF
      // and J = 0 becomes 0x80000000. The offsets 128 and 32768 do the same for symmetry and
      // number, and keep both from going negative and spilling into the neighbouring bits.
      const uint64_t j = uint64_t(uint32_t(d.J) ^ 0x80000000u);
      const uint64_t sym = uint64_t(int32_t(d.Symmetry) + 128);
      const uint64_t num = uint64_t(int32_t(int16_t(number)) + 32768);
      keys[size_t(i)] = {uint64_t(molecule[size_t(i)]) << 32 | uint64_t(manifold[size_t(i)]),
                         j << 24 | sym << 16 | num, i};
    }
    std::stable_sort(keys.begin(), keys.end(), [](const TKey& x, const TKey& y) {
      return x.A != y.A ? x.A < y.A : x.B < y.B;
    });
    for (int32_t i = 0; i < n; ++i)
      order[size_t(i)] = keys[size_t(i)].Index;
  } else {
    // Any other function is called directly. The strict > 0 is needed: with >= equal lines would
    // each claim to go first, which std::stable_sort does not allow.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return Compare(base[a], base[b]) > 0; });
  }
  std::vector<TLineW> sorted;
  // Space for the whole storage is reserved when First is 0, because the remaining elements are
  // appended below and should not cause a reallocation.
  sorted.reserve(First == 0 ? Lines.size() : size_t(n));
  for (int32_t i : order)
    sorted.push_back(std::move(Lines[size_t(First + i)]));
  if (First == 0) {
    // The whole list: the sorted lines, and the spare places behind them,
    // become the list without a second pass.
    for (size_t k = size_t(n); k < Lines.size(); ++k)
      sorted.push_back(std::move(Lines[k]));
    Lines.swap(sorted);
  } else {
    // For a range that starts later only that range is written back, and the lines around it keep
    // their places. The cached counts stay valid, since reordering changes no weight.
    std::move(sorted.begin(), sorted.end(), Lines.begin() + First);
  }
}

// ---------------------------------------------------------------------------
// Assignment from peaks and renames

void TLines::UpdateAssignment(int32_t i, const TFoundPeak& Peak, TValuesPresent Values) {
  TLineW& l = Lines.at(size_t(i));
  m_countsValid = false;
  bool changed = false;
  // A position is taken over if either the line or the peak has a valid positive uncertainty. A
  // peak without one can therefore take an assigned line out of the fit, but leaves an unassigned
  // line as it is.
  if (Values.Contains(TValueTypes::vPosition)) {
    changed = MathSup::IsValidPositive(l.StdDev) || MathSup::IsValidPositive(Peak.Second);
    if (changed) {
      l.Line.Position = Peak.Position;
      l.StdDev = Peak.Second;
    }
  }
  if (Values.Contains(TValueTypes::vIntensity)) {
    changed =
        changed || MathSup::IsValidPositive(l.IStdDev) || MathSup::IsValidPositive(Peak.Fifth);
    // changed carries over from the position above, so a peak that replaced the position also
    // replaces the intensity, even if neither intensity uncertainty is valid.
    if (!changed) return;
    l.Line.Strength = Peak.Intensity > 0 ? Peak.Intensity : kNaN;
    l.IStdDev = Peak.Fifth > 0 ? Peak.Fifth : kNaN;
  }
  if (!changed) return;
  std::string branch, name;
  LineList::SplitCachedName(l.Line, branch, name);
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    // Removes the old source before the new one is added, or sources would pile up. With the name
    // part "A - B : old" and the source "s2", the text is cut to "A - B" and then becomes "A - B :
    // s2".
    size_t cut = colon;
    if (cut > 0 && name[cut - 1] == ' ') --cut;
    name.erase(cut);
  }
  if (!Peak.Source.empty()) name += " : " + Peak.Source;
  branch = Trim(branch);
  if (!branch.empty()) name = branch + " : " + name;
  l.Line.Name = name;
}

bool TLines::ConsiderRename(TMNode* Node, const std::string& OldName, bool Apply) {
  if (!Node) return false;
  // The node must already carry its new name, because only the old one is passed in. With Apply
  // false nothing is changed, and the result tells whether any line mentions the old name.
  std::string oldText = OldName, newText = Node->GetName();
  // Line names give a state together with its owner, so both texts get the owner's name in front:
  // the state "v1" of "X" is searched for as "X v1".
  if (dynamic_cast<TState*>(Node) && Node->Owner()) {
    const std::string prefix = Node->Owner()->GetName() + " ";
    oldText = prefix + oldText;
    newText = prefix + newText;
  }
  const bool molecule = dynamic_cast<TMolecule*>(Node) != nullptr;
  const bool manifold = dynamic_cast<TManifold*>(Node) != nullptr;
  bool result = false;
  for (int32_t i = 0; i < m_count; ++i) {
    TLineW& l = Lines[size_t(i)];
    if (molecule) {
      // A molecule's name is looked for only in the Molecule field, so the label search below is
      // skipped.
      if (l.Molecule == oldText) {
        result = true;
        if (Apply) l.Molecule = newText;
      }
      continue;
    }
    if (manifold) {
      for (TStateDef* d : {&l.Upper, &l.Lower})
        if (d->Manifold == oldText) {
          result = true;
          if (Apply) d->Manifold = newText;
        }
    }
    std::string branch, name;
    LineList::SplitCachedName(l.Line, branch, name);
    bool changed = false;
    if (name.starts_with(oldText + " ")) {
      result = true;
      if (Apply) {
        name = newText + name.substr(oldText.size());
        changed = true;
      }
    }
    // The search for the second state stops at the colon, so that a source name after it is never
    // altered. The limit is taken after the first replacement, which may have changed the length
    // of the name. Without a colon, find gives npos and min turns it into the length.
    const size_t limit = std::min(name.find(':'), name.size());
    size_t p = name.find("- " + oldText);
    if (p == std::string::npos || p >= limit) p = name.find("-\t" + oldText);
    if (p != std::string::npos && p < limit) {
      result = true;
      if (Apply) {
        name.replace(p + 2, oldText.size(), newText);
        changed = true;
      }
    }
    // Writing the label through SetLineByIndex keeps the branch part and marks the counts as
    // stale.
    if (changed) SetLineByIndex(l, name, LabelCol());
  }
  return result;
}

// ---------------------------------------------------------------------------
// Observations

TObservation TLines::Observation(int32_t i) const {
  const TLineW& l = Lines.at(size_t(i));
  TObservation o;
  o.Clear();
  // Line numbers in observations start at 1, rows at 0.
  o.LineNumber = i + 1;
  o.Value = l.Line.Position;
  o.Weight = l.StdDev;
  o.Intensity = l.Line.Strength;
  o.IntensityWeight = l.IStdDev;
  TMixture* m = LineList::CurrentMixture();
  TSimulation* sim = FirstSimulation(m);
  if (sim) o.Fields = sim->GetExField();
  // The index taken as given is the line's own level number; the found
  // index is the one the definition was built with.
  auto level = [](const TStateDef& d, int16_t lineNumber, TEigenvalues* block, TManifold*& man,
                  int32_t& J, int8_t& sym, int16_t& index, int16_t& found) {
    J = d.J;
    sym = d.Symmetry;
    // Missing level numbers, such as -32768, are passed on as 0.
    index = lineNumber < 1 ? int16_t(0) : lineNumber;
    found = d.Number;
    if (block) {
      man = block->Manifold;
      J = block->J;
      // The level block decides the manifold and J, but a symmetry given in the line's definition
      // wins over the block's. Without a block, man keeps the value that Clear gave it.
      if (d.Symmetry < 0) sym = int8_t(block->Symmetry);
    }
  };
  // Mind the crossed names: the line's own number goes to LowerNumber and the definition's to
  // LowerIndex. A line edited from level 3 to level 5 gives LowerNumber 5 and LowerIndex 3.
  level(l.Lower, l.Line.LowerIndex, l.Line.Lower, o.LowerManifold, o.LowerJ, o.LowerSym,
        o.LowerNumber, o.LowerIndex);
  level(l.Upper, l.Line.UpperIndex, l.Line.Upper, o.UpperManifold, o.UpperJ, o.UpperSym,
        o.UpperNumber, o.UpperIndex);
  o.Source = Mixture::LineListFileName;
  o.Colour = l.Line.Colour();
  if (sim) o.IntensityUnits = sim->GetIntensityUnits(TSimulation::sIntensityUnits);
  if (m) o.QuantumNumberFormat = m->GetQuantumNumberFormat();
  return o;
}

bool TLines::MakeObs(TObservation& Obs, int32_t i, bool Force) {
  TLineW& l = Lines.at(size_t(i));
  Obs = Observation(i);
  Obs.Name = l.Line.Name;
  // A line without both level blocks and both level numbers has to be calculated, whatever the
  // caller asked for.
  if (!l.Line.Upper || !l.Line.Lower || l.Line.UpperIndex < 1 || l.Line.LowerIndex < 1)
    Force = true;
  if (!Force) return true;
  TMixture* m = LineList::CurrentMixture();
  auto manifold = [&](bool lower) {
    TManifold*& man = lower ? Obs.LowerManifold : Obs.UpperManifold;
    // A manifold already known from the level block is kept. Otherwise it is looked up by the name
    // in the line, or from the text of the line's name if that is empty; a molecule or manifold
    // that cannot be found ends in an exception.
    if (man) return;
    TMolecule* mol = m ? dynamic_cast<TMolecule*>(m->FindMolecule(l.Molecule)) : nullptr;
    if (!mol) throw EReportException(l.Molecule + " not found");
    const std::string& name = lower ? l.Lower.Manifold : l.Upper.Manifold;
    if (!name.empty())
      man = mol->ManifoldWithName(name);
    else
      Obs::FindStateEx(m, Obs.Name, lower, mol, man, std::string());
    if (!man) throw Exception("Manifold " + name + " not found");
  };
  manifold(false);
  manifold(true);
  double value = 0;
  std::string label;
  TLine calc;
  // Worked on as local copies, so the line's own pointers change only after the calculation has
  // succeeded.
  TEigenvalues* upper = l.Line.Upper;
  TEigenvalues* lower = l.Line.Lower;
  if (!Fitter::CalculateObsEx(Obs, value, label, true, Obs.ObsType, upper, lower, calc, false))
    return false;
  l.Line.Upper = upper;
  l.Line.Lower = lower;
  // The calculated line of the levels found.
  calc.Upper = upper;
  calc.Lower = lower;
  calc.UpperIndex = Obs.UpperIndex;
  calc.LowerIndex = Obs.LowerIndex;
  calc.Position = value;
  if (calc.Name.empty() && !label.empty()) calc.Name = label;
  Obs.Name = Mixture::MakeTxName(calc);
  // A line with a valid uncertainty holds a measured position, which the calculation must not
  // overwrite; others take the calculated position and name. The intensity is treated the same way
  // by its own uncertainty, while the width is always replaced.
  if (!MathSup::IsValidPositive(l.StdDev)) {
    l.Line.Position =
        double(Units::Convert(value, m ? m->GetEUnits() : TResonanceUnits::cm1, PlotUnits(m)));
    l.Line.Name = Obs.Name;
  }
  if (!MathSup::IsValidPositive(l.IStdDev)) l.Line.Strength = calc.Strength;
  l.Line.Width = calc.Width;
  m_countsValid = false;
  return true;
}

int32_t TLines::AddToObservations(const std::string& FileName, int32_t First, int32_t Last,
                                  TFitStyle FitStyle, TLineListType ListType,
                                  TTakeWeight TakeWeight, int32_t& Warnings) {
  (void)FileName; // the window's lines always come from "<Linelist>"
  TMixture* m = LineList::CurrentMixture();
  TOVTLineFormReader r(m);
  TObsType kind = TObsType::obLine;
  switch (FitStyle) {
  // The fit style settles two things: the kind of observation and, for the unweighted and scaled
  // styles, how the reader treats uncertainties. A style with no case here is read as plain lines.
  case TFitStyle::fsPosition:
    break;
  case TFitStyle::fsUnwtPosition:
    r.S.OverrideWeight = 1;
    break;
  case TFitStyle::fsI:
    kind = TObsType::obIntensity;
    break;
  case TFitStyle::fsScaledI:
    kind = TObsType::obIntensity;
    r.S.RelativeStdDev = 1;
    break;
  case TFitStyle::fsUnWtI:
    kind = TObsType::obIntensity;
    r.S.OverrideWeight = 1;
    break;
  case TFitStyle::fsCDUpper:
    kind = TObsType::obCDUpper;
    break;
  case TFitStyle::fsCDLower:
    kind = TObsType::obCDLower;
    break;
  }
  // Combination differences are formed over the whole array afterwards
  // (LoadObservations): the lines are read as lines.
  const bool cd = kind == TObsType::obCDUpper || kind == TObsType::obCDLower;
  r.S.ObsType = cd ? TObsType::obLine : kind;
  // Keeps the kind the caller wanted, which for combination differences is not the one the lines
  // are read as.
  r.RequestedType = kind;
  r.S.TakeWeight = TakeWeight;
  r.ListType = ListType;
  // Applies to the two branch list types only: a rank of 0 for the mixture is replaced by 2.
  if ((ListType == TLineListType::llBranch || ListType == TLineListType::llBranchExpr) &&
      LineList::DetermineBranchRank(m) == 0)
    r.BranchRank = 2;
  const int32_t errors = r.ReadLines(*this, Mixture::LineListFileName, First, Last);
  Warnings = r.Warnings;
  return errors;
}

void TLines::LoadObservations(int32_t First, int32_t Last, TTakeWeight TakeWeight,
                              TLineListType ListType, TFitStyle FitStyle) {
  // Held until the method returns, so that other users of this lock do not meet a half-loaded
  // list. The mutex is recursive, so functions called below may lock it again on this thread.
  std::lock_guard<std::recursive_mutex> guard(Obs::ObservationsLock());
  Obs::ClearObservations();
  Obs::TLoadGuard undo(LineList::CurrentMixture());
  int32_t warnings = 0;
  int32_t errors = 0;
  try {
    errors = AddToObservations(Mixture::LineListFileName, First, Last, FitStyle, ListType,
                               TakeWeight, warnings);
    if (FitStyle == TFitStyle::fsCDUpper || FitStyle == TFitStyle::fsCDLower) {
      std::vector<TObservation>& list = Obs::ObservationList();
      // Whatever lies beyond n after the differences are formed is cut off, so single lines do not
      // remain behind the differences.
      int32_t n = int32_t(list.size());
      errors += Obs::AutoCommonDifferenceRange(FitStyle == TFitStyle::fsCDUpper, true, 0, n, 0);
      if (int32_t(list.size()) > n) list.resize(size_t(n));
    }
  } catch (...) {
    // Covers exceptions from the reading and from the differences. Errors that were only counted
    // are handled below, outside the try block, so Undo is called once on either path.
    undo.Undo();
    throw;
  }
  // A single error rejects the whole load, whereas warnings keep it and are only reported.
  if (errors > 0) {
    undo.Undo();
    throw EReportException("See log window for " + IntToStr(errors) +
                           " errors detected in loading lines");
  }
  if (warnings > 0)
    Global::ShowInfo(IntToStr(warnings) +
                     " warnings detected in loading - see log window for details");
}

namespace LineList {

// Registers the line list reader under the name "ovt" with two ways to build it, from a mixture or
// from a parent reader. It has to run before a reader is looked up by that name.
void Init() {
  TObsReaderClass cls;
  cls.Name = "ovt";
  cls.ForMixture = [](TMixture* x) { return std::make_unique<TOVTLineFormReader>(x); };
  cls.ForParent = [](TObservationsReader* p) { return std::make_unique<TOVTLineFormReader>(p); };
  Obs::RegisterReaderClass(cls);
}

} // namespace LineList
