// The line list as observation-file text, and the conversion of its lines
// into observations through the observation reader.
#include <cmath>
#include <functional>

#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/ShellServices.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/QuantumNumber.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "utils/xml/ovXMLRead.h"

namespace {

// The blank after the padded text keeps neighbouring columns apart even when the text fills the
// whole width.
std::string TextField(const std::string& s, int32_t w) {
  return PadLeft(s, w) + " ";
}

// NaN marks a value that is not given and is written as "-", so the column still holds a word. The
// number is set to the left between blanks: "12.5" with w = 20 gives one blank, the four
// characters and 16 blanks, 21 in total. A number of w characters or more still gets one blank
// after it, so it can't run into the next column.
std::string ValueField(double v, int32_t w) {
  const std::string s = std::isnan(v) ? std::string("-") : FloatToStr(v);
  const int32_t blanks = std::max<int32_t>(1, w - int32_t(s.size()));
  return " " + s + std::string(size_t(blanks), ' ');
}

// The rows written here and the observation names built in DoReadOneLine share this width text; a
// change to the format reaches both.
std::string WidthText(float width) {
  return MathSup::DToSM(double(width), 6, -1, true);
}

// A width that is NaN or infinite becomes seven blanks, the six columns of the padded text plus
// its separator, so the columns after it stay aligned.
std::string WidthField(float width) {
  if (!std::isfinite(width)) return std::string(7, ' ');
  return PadLeft(WidthText(width), 6) + " ";
}

// The writer of one call: what the rows remember of each other.
struct TRowWriter {
  const TLines& L;
  TextChannel& T;
  std::string LastExpression;
  // Word count announced by the last "NQN" line; 0 is a count no level text with a word can have,
  // so the first such level writes the line.
  int32_t LastNQN = 0;

  std::string Cell(int32_t row, int32_t col) const {
    std::string s;
    L.StringRep(row, col, s);
    return s;
  }

  // Walks the grid columns from 1 to LabelCol(), so the row has the order of the window's grid.
  // Values not given are replaced by fixed texts as wide as the field would be, for instance "  -
  // " for a J of TextField width 3 plus its blank.
  std::string StandardRow(int32_t i) const {
    const TLineW& l = L[i];
    std::string r;
    for (int32_t c = 1; c <= L.LabelCol(); ++c) {
      switch (c) {
      case TLines::colMolecule:
      case TLines::colUpperManifold:
      case TLines::colLowerManifold:
        r += TextField(Cell(i, c), 3);
        break;
      case TLines::colUpperJ:
      case TLines::colLowerJ: {
        const int32_t j = c == TLines::colUpperJ ? l.Upper.J : l.Lower.J;
        r += j == LineList::NoJ ? std::string("  - ") : TextField(Cell(i, c), 3);
        break;
      }
      case TLines::colUpperSym:
      case TLines::colLowerSym: {
        const int32_t s = c == TLines::colUpperSym ? l.Upper.Symmetry : l.Lower.Symmetry;
        r += s < 0 ? std::string("-1 ") : TextField(Cell(i, c), 2);
        break;
      }
      case TLines::colUpperNumber:
      case TLines::colLowerNumber: {
        // The test reads the index of the line record, not Number of the level; an index below 1
        // counts as not given.
        const int32_t n = c == TLines::colUpperNumber ? l.Line.UpperIndex : l.Line.LowerIndex;
        r += n < 1 ? std::string(" - ") : TextField(Cell(i, c), 2);
        break;
      }
      case TLines::colPosition:
        r += ValueField(l.Line.Position, 20);
        break;
      case TLines::colStdDev:
        r += ValueField(l.StdDev, 15);
        break;
      case TLines::colIntensity:
        r += ValueField(l.Line.Strength, 20);
        break;
      default:
        // The column numbers from 13 on depend on IntensityColumns, so these can't be case labels.
        // Without the intensity columns LabelCol() is 15 and WidthCol() 13, the same number as
        // colIStdDev; the width must therefore be tested before colIStdDev. With them the width is
        // column 14, and 13 reaches the deviation branch below.
        if (c == L.WidthCol())
          r += WidthField(l.Line.Width);
        else if (c == L.BranchCol())
          r += ": " + Cell(i, c);
        else if (c == L.LabelCol())
          r += " : " + Cell(i, c);
        else if (c == TLines::colIStdDev)
          r += ValueField(l.IStdDev, 15);
        else
          throw Mixture::NotYet();
      }
    }
    return r;
  }

  // The part shared by the branch, branch-expression and simple forms: values, deviations and
  // name. It starts with the blank of ValueField, so a caller may put its own text directly in
  // front.
  std::string Tail(int32_t i) const {
    const TLineW& l = L[i];
    std::string r = ValueField(l.Line.Position, 20) + ValueField(l.StdDev, 15) +
                    ValueField(l.Line.Strength, 20);
    if (L.IntensityColumns) r += ValueField(l.IStdDev, 15);
    std::string name = Cell(i, L.LabelCol());
    // Drops what stands before the first colon of the label, and the colon itself; a label without
    // a colon is kept whole. An empty rest leaves out the " : " as well.
    const size_t colon = name.find(':');
    if (colon != std::string::npos) name.erase(0, colon + 1);
    name = Trim(name);
    if (!name.empty()) r += " : " + name;
    return r;
  }

  // A line without a branch still gives an empty row, so this form writes one row for each list
  // line it is given.
  void BranchRow(int32_t i) {
    const std::string b = Trim(L[i].Line.Branch());
    if (b.empty()) {
      T.WriteLn();
      return;
    }
    T.WriteLn(PadLeft(b, 15) + " " + Tail(i));
  }

  // Splits the branch into an expression and its argument: "rR(3)" gives the header "BranchExpr
  // rR(J)" and a row that starts with "  3". The header is written when the expression differs
  // from the last one written, so consecutive lines of one branch share it, and unsorted lines
  // repeat it.
  void BranchExprRow(int32_t i) {
    const std::string b = Trim(L[i].Line.Branch());
    const size_t open = b.find('(');
    if (open == std::string::npos) {
      T.WriteLn();
      return;
    }
    const std::string expression = b.substr(0, open) + "(J)";
    // The length leaves out the last character, taken to be the closing bracket: for "rR(3)" the
    // size is 5 and open is 2, which leaves one character, "3".
    const std::string argument = b.substr(open + 1, b.size() - open - 2);
    if (expression != LastExpression) {
      T.WriteLn("BranchExpr " + expression);
      LastExpression = expression;
    }
    T.WriteLn(PadLeft(argument, 3) + Tail(i));
  }

  // One level text of a simple row for the manifold; false when it does not
  // convert.
  bool ConvertLevel(std::string text, TMolecule* molecule, TManifold* manifold, std::string& row) {
    // The level text is reduced step by step: molecule name, manifold name, then state name, each
    // with its following blank. The order matters, since each test looks at the start of what is
    // left. On success the remainder is appended to row; on failure row may hold the other level
    // already, and the caller discards it.
    if (!manifold) return false;
    if (text.starts_with(molecule->GetName() + " ")) text.erase(0, molecule->GetName().size() + 1);
    if (text.starts_with(manifold->GetName() + " ")) text.erase(0, manifold->GetName().size() + 1);
    size_t blank = text.find(' ');
    // A blank at the very end of the text has nothing after it, so it doesn't separate a state
    // name from quantum numbers.
    while (blank != std::string::npos && blank + 1 >= text.size())
      blank = std::string::npos;
    bool named = false;
    if (blank != std::string::npos && manifold->StateWithName(text.substr(0, blank))) {
      text.erase(0, blank + 1);
      named = true;
    }
    // With no state name in the text the level is clear only if the manifold has a single state;
    // otherwise the line can't be written in this form.
    if (!named && manifold->NStates() != 1) return false;
    molecule->FixSimpleFormat(text);
    row += text + " ";
    // Counts runs of non-blanks after FixSimpleFormat has changed the text, so "5 0  5" counts as
    // three. The "NQN" line goes out at once, ahead of the row, which SimpleRow writes after both
    // levels.
    int32_t words = 0;
    bool inWord = false;
    for (char ch : text) {
      const bool b = ch == ' ';
      if (!b && !inWord) ++words;
      inWord = !b;
    }
    if (words != LastNQN) {
      T.WriteLn("NQN " + IntToStr(words));
      LastNQN = words;
    }
    return true;
  }

  void SimpleRow(int32_t i);
};

// Needs the open project to interpret the level names. A line that can't be converted is written
// as a standard row behind "#Unconverted: ", so its data stays in the output.
void TRowWriter::SimpleRow(int32_t i) {
  const TLineW& l = L[i];
  TMixture* x = LineList::CurrentMixture();
  TMolecule* molecule = x ? dynamic_cast<TMolecule*>(x->FindMolecule(l.Molecule)) : nullptr;
  // A molecule name that isn't found is replaced by the sole molecule of the sole species, where
  // no other choice exists. Two molecules in that species leave it unresolved.
  if (!molecule && x && x->NSpecies == 1)
    if (TSpecies* sp = x->GetSpecies(0); sp && sp->Count() > 0) {
      TMolecule* only = nullptr;
      int32_t n = 0;
      for (int32_t k = 0; k < sp->Count(); ++k)
        if (auto* m = dynamic_cast<TMolecule*>(sp->GetItem(k))) {
          only = m;
          ++n;
        }
      if (n == 1) molecule = only;
    }
  std::string row;
  bool converted = false;
  if (molecule) {
    std::string prefix, upper, lower, rest;
    Obs::SplitObsName(Cell(i, L.LabelCol()), prefix, upper, lower, rest);
    // The && skips the lower level once the upper one has failed.
    converted = ConvertLevel(upper, molecule, molecule->ManifoldWithName(l.Upper.Manifold), row) &&
                ConvertLevel(lower, molecule, molecule->ManifoldWithName(l.Lower.Manifold), row);
  }
  if (!converted)
    T.WriteLn("#Unconverted: " + StandardRow(i));
  else
    T.WriteLn(row + Tail(i));
}

} // namespace

namespace LineList {

// Walks the tree depth first. Rank is stored doubled, so modulo 4 tells even from odd: ranks 1 and
// 2 are stored as 2 and 4 and give 2 and 0. That difference sets -2, and the true returned ends
// the walk at every depth. A null node gives -1, as does a tree without moments.
int32_t DetermineBranchRank(TMNode* Node) {
  int32_t result = -1;
  std::function<bool(TMNode*)> walk = [&](TMNode* n) {
    if (dynamic_cast<TTransitionMoments*>(n)) {
      for (int32_t k = 0; k < n->Count(); ++k) {
        auto* m = dynamic_cast<TTransitionMoment*>(n->GetItem(k));
        if (!m) continue;
        // The addition brings the remainder of a negative Rank into 0 .. 3: -2 % 4 is -2 in C++
        // and becomes 2.
        const int32_t r = ((m->Rank % 4) + 4) % 4;
        if (result == -1) {
          if (r & 1) QuantumNumber::BadMinus(m->Rank);
          result = r;
        } else {
          const int32_t d = r - result;
          if (d & 1) QuantumNumber::BadMinus(d);
          if (d != 0) {
            result = -2;
            return true;
          }
        }
      }
    }
    for (int32_t k = 0; k < n->Count(); ++k)
      if (walk(n->GetItem(k))) return true;
    return false;
  };
  if (Node) walk(Node);
  return result;
}

} // namespace LineList

// Writes the lines First .. Last, both included; First above Last leaves just the header lines of
// the branch forms. One row writer serves the whole call, since the "BranchExpr" and "NQN" lines
// depend on the rows before.
void TLines::CopyToStream(TStream& Stream, int32_t First, int32_t Last, TLineListType ListType) {
  TextChannel t;
  TextAssign::AssignStream(t, Stream);
  t.Append();
  struct TCloser {
    TextChannel& t;
    // Closes the channel when an exception leaves the function. Errors are swallowed here because
    // an exception escaping a destructor ends the program; the Close at the end of the function
    // lies outside this and can still report its own.
    ~TCloser() {
      try {
        if (t.IsOpen()) t.Close();
      } catch (...) {
      }
    }
  } closer{t};
  TRowWriter w{*this, t, std::string(), 0};
  if (ListType == TLineListType::llBranch || ListType == TLineListType::llBranchExpr) {
    if (LineList::DetermineBranchRank(LineList::CurrentMixture()) == 0) t.WriteLn("BranchRank 2");
    if (IntensityColumns) t.WriteLn("ValuesPresent Position Intensity");
  }
  for (int32_t i = First; i <= Last; ++i) {
    // The check is against the count. The index operator checks against the capacity and would
    // accept an unused record behind the last line.
    RangeCheck(i, 0, m_count - 1);
    switch (ListType) {
    case TLineListType::llStandard:
      t.WriteLn(w.StandardRow(i));
      break;
    case TLineListType::llBranch:
      w.BranchRow(i);
      break;
    case TLineListType::llBranchExpr:
      w.BranchExprRow(i);
      break;
    case TLineListType::llSimple:
      w.SimpleRow(i);
      break;
    }
  }
  t.Close();
}

// ---------------------------------------------------------------------------
// The line reader

void TOVTLineFormReader::ReportError(const std::string& Msg) {
  ++Errors;
  Worker::Log().WriteLn("Error on line " + IntToStr(m_row + 1) + " of " + FileName + ": " + Msg);
}

bool TOVTLineFormReader::FindManifold(const std::string& Name, TManifold*& Cache,
                                      TManifold*& Target) {
  // The cached manifold counts only for the same name in the same molecule, as two molecules may
  // have manifolds of equal name. An empty name is no error: Target then keeps what the caller put
  // there.
  if (!(Cache && Cache->GetName() == Name && Cache->Molecule() == m_molecule))
    Cache = m_molecule && !Name.empty() ? m_molecule->ManifoldWithName(Name) : nullptr;
  if (!Cache && !Name.empty()) {
    ReportError("Manifold " + Name + " not found");
    return false;
  }
  if (Cache) Target = Cache;
  return true;
}

bool TOVTLineFormReader::DoReadOneLine(const TLineW& Line) {
  // The molecule is kept from line to line and looked up again when the name changes. A failed
  // lookup leaves it null, so the next line searches anew.
  if (S.IgnoreMolecule) {
    m_molecule = S.DefaultMolecule;
  } else if (!m_molecule || m_molecule->GetName() != Line.Molecule) {
    m_molecule =
        S.Mixture ? dynamic_cast<TMolecule*>(S.Mixture->FindMolecule(Line.Molecule)) : nullptr;
    if (!m_molecule) {
      ReportError("Molecule " + Line.Molecule + " not found");
      return false;
    }
  }
  // Texts by which the states are looked up below. Where a manifold column is ignored, its text
  // stands for a state within the default manifold; an empty text means no lookup.
  std::string upperText, lowerText;
  if (S.IgnoreManifolds.Contains(TIgnoreManifold::imUpper)) {
    upperText = Line.Upper.Manifold;
    Obs.UpperManifold = S.DefaultUpperManifold;
  } else if (!FindManifold(Line.Upper.Manifold, m_upperManifold, Obs.UpperManifold)) {
    return false;
  }
  if (S.IgnoreManifolds.Contains(TIgnoreManifold::imLower)) {
    lowerText = Line.Lower.Manifold;
    Obs.LowerManifold = S.DefaultLowerManifold;
  } else if (!FindManifold(Line.Lower.Manifold, m_lowerManifold, Obs.LowerManifold)) {
    return false;
  }
  if (S.ValuesPresent.Contains(TValueTypes::vIntensity) && S.ObsType == TObsType::obIntensity) {
    // The value and weight set so far must be moved to the intensity fields before the next two
    // assignments overwrite them.
    Obs.Intensity = Obs.Value;
    Obs.IntensityWeight = Obs.Weight;
    Obs.Value = Line.Line.Strength;
    Obs.Weight = Line.IStdDev;
  }
  // The name is the width, " : " and the line's name. A missing width leaves six blanks, as many
  // characters as "0.0000", so the separator keeps its place.
  if (!std::isfinite(Line.Line.Width))
    Obs.Name = "       : ";
  else if (Line.Line.Width == 0)
    Obs.Name = "0.0000 : ";
  else
    Obs.Name = WidthText(Line.Line.Width) + " : ";
  Obs.Name += Line.Line.Name;
  // The simple and branch-expression forms carry the same assignment as the
  // standard and branch forms.
  const bool branch =
      ListType == TLineListType::llBranch || ListType == TLineListType::llBranchExpr;
  TState* upperState = nullptr;
  TState* lowerState = nullptr;
  if (branch) {
    if (TState* s = GetDefaultStateU())
      upperState = s;
    else
      upperText = Line.Upper.Manifold;
    if (TState* s = GetDefaultStateL())
      lowerState = s;
    else
      lowerText = Line.Lower.Manifold;
  }
  auto find = [&](const std::string& text, bool lower, TState*& state) {
    if (text.empty()) return true;
    TManifold*& man = lower ? Obs.LowerManifold : Obs.UpperManifold;
    // Before "::" C++ looks up only namespaces and types, so Obs is the namespace here, although
    // the member Obs is in scope and used in the same call.
    state = Obs::FindStateEx(S.Mixture, Obs.Name, lower, m_molecule, man, text);
    if (!state) {
      ReportError(Obs.Name);
      return false;
    }
    return true;
  };
  if (!find(upperText, false, upperState) || !find(lowerText, true, lowerState)) return false;
  if (!branch) return true;
  // The branch forms can't do without a lower state, since it is the one that reads the branch. An
  // empty lower manifold with no default state passes find() and is reported here.
  if (!lowerState || !lowerState->ReadBranchFormat(Line.Line.Branch(), Obs, upperState, this)) {
    ReportError("Bad manifold or branch:" + Item + " " + Obs.Name);
    return false;
  }
  return true;
}

// Appends to the global list behind the observations already there. A line that fails is reported
// and skipped, and the loop goes on. Errors isn't reset here, so the result includes errors
// counted earlier on the same reader.
int32_t TOVTLineFormReader::ReadLines(const TLines& Lines, const std::string& FileName,
                                      int32_t First, int32_t Last) {
  static Profile::TSectionName timing(LineList::ReadLinesTime);
  Profile::TTimedSection section(timing);
  this->FileName = FileName;
  // The cached pointers may stem from an earlier call with another project, so they are dropped
  // before the first line.
  m_molecule = nullptr;
  m_upperManifold = nullptr;
  m_lowerManifold = nullptr;
  std::vector<TObservation>& list = Obs::ObservationList();
  NValid = int32_t(list.size());
  struct TCut {
    TOVTLineFormReader& r;
    // Runs on every way out, exceptions included, and cuts the list back to NValid entries.
    ~TCut() {
      std::vector<TObservation>& l = Obs::ObservationList();
      if (int32_t(l.size()) > r.NValid) l.resize(size_t(r.NValid));
    }
  } cut{*this};
  S.ValuesPresent = Lines.IntensityColumns
                        ? TValuesPresent{TValueTypes::vPosition, TValueTypes::vIntensity}
                        : TValuesPresent{TValueTypes::vPosition};
  for (int32_t i = First; i <= Last; ++i) {
    m_row = i;
    Obs = Lines.Observation(i);
    Obs.Source = FileName;
    Obs.OmitNuclei = uint8_t(RemoveSpins);
    Obs.Colour = S.Colour;
    Obs.ObsType = S.ObsType;
    Obs.Flags = S.DefaultFlags;
    Obs.Fields = S.Fields;
    Obs.IntensityUnits = S.IntensityUnits;
    // Set before DoReadOneLine, because FindManifold leaves the manifold alone when the line names
    // none; the default state's manifold then stands.
    if (TState* s = GetDefaultStateU()) Obs.UpperManifold = s->Manifold();
    if (TState* s = GetDefaultStateL()) Obs.LowerManifold = s->Manifold();
    if (DoReadOneLine(Lines[i])) AddObservation(Obs);
  }
  SwitchObsType(Parent ? Parent->S.ObsType : TObsType::obLine, true);
  return Errors;
}

// Without a stream, just the name Mixture::LineListFileName is accepted, and the lines come from
// the open window; another name throws. With a stream, the project file is parsed and its stored
// line window used.
int32_t TOVTLineFormReader::ReadStream(TStream* Stream, const std::string& FileName) {
  this->FileName = FileName;
  std::vector<TObservation>& list = Obs::ObservationList();
  // Needed even though ReadLines sets it too: with no lines ReadLines isn't called, and the cut at
  // the end would use an old value.
  NValid = int32_t(list.size());
  m_row = 0;
  // Declared outside the block below because lines points into the form, which must live until
  // ReadLines is done.
  std::unique_ptr<TLineNoForm> form;
  const TLines* lines = nullptr;
  if (!Stream && SameText(FileName, Mixture::LineListFileName)) {
    lines = Global::Shell().WindowLines();
  } else {
    ovXMLRead::TDocumentPtr doc;
    if (!Stream) throw Mixture::NotYet();
    ovXMLRead::ReadXMLFile(doc, *Stream, FileName);
    form.reset(LineNoForm::LoadLineNoForm(doc.get()));
    lines = &form->Lines;
  }
  if (!lines || lines->Count() == 0)
    ReportError("No observations in " + FileName);
  else
    ReadLines(*lines, FileName, 0, lines->Count() - 1);
  if (int32_t(list.size()) > NValid) list.resize(size_t(NValid));
  return Errors;
}
