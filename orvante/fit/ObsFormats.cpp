// The data lines of the system's own observation files: branch tables and
// branch expressions, simple quantum numbers, expression and parameter
// observations, explicit levels with their value part, and the older fixed
// form.
#include <cctype>
#include <cmath>
#include <cstring>

#include "orvante/engine/MNodeExpr.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/node/Global.h"
#include "utils/Expr.h"
#include "utils/MathSup.h"
#include "utils/TextStrm.h"

// ---------------------------------------------------------------------------
// Branch expressions

TBranchExpr::TBranchExpr() = default;
// The parts own their compiled expressions, and deleting those needs the complete TExpr type.
// Defining these members here, after the expression header, provides it.
TBranchExpr::~TBranchExpr() = default;
TBranchExpr::TBranchExpr(TBranchExpr&&) noexcept = default;
TBranchExpr& TBranchExpr::operator=(TBranchExpr&&) noexcept = default;

void TBranchExpr::Clear() {
  Parts.clear();
  Source.clear();
  NExpressions = 0;
}

TOrvanteReader::TOrvanteReader(TMixture* mixture) : TObservationsReader(mixture) {}
TOrvanteReader::TOrvanteReader(TObservationsReader* parent) : TObservationsReader(parent) {}

// The body runs before the data members are destroyed, so this order holds however the members are
// declared.
TOrvanteReader::~TOrvanteReader() {
  // The compiled expressions refer to the lexer: they go first.
  ClearBranchLabels();
  BranchExpression.Clear();
}

void TOrvanteReader::ClearBranchLabels() {
  for (TBranchExpr& b : BranchTable)
    b.Clear();
  BranchTable.clear();
}

// Cuts a branch text into literal and computed parts. Runs of letters other than J, brackets and
// commas are literal; the runs between them are compiled when they contain J. "R(J+1)" gives the
// literal "R(", the expression J+1 and the literal ")".
TBranchExpr TOrvanteReader::MakeBranchExpr(const std::string& text) {
  // The lexer is made at the first need and shared by all compiled parts, with J as its variable.
  // MakeBranchToken sets that one variable before evaluating.
  if (!m_lex) {
    m_lex = std::make_unique<TLex>();
    m_J = std::make_unique<TVariable>("J");
    m_lex->AddVariable(m_J.get());
  }
  auto expressionChar = [](char c) {
    return c == 'J' || !(std::isalpha((unsigned char)c) || c == '(' || c == ')' || c == ',');
  };
  TBranchExpr b;
  b.Source = text;
  size_t i = 0;
  while (i < text.size()) {
    const bool cls = expressionChar(text[i]);
    size_t j = i + 1;
    while (j < text.size() && expressionChar(text[j]) == cls)
      ++j;
    const std::string run = text.substr(i, j - i);
    if (cls && run.find('J') != std::string::npos) {
      TBranchExpr::TPart p;
      p.Text = run;
      p.Expr = std::make_unique<TExpr>(m_lex.get(), false);
      p.Expr->SetText(run);
      b.Parts.push_back(std::move(p));
      ++b.NExpressions;
    } else if (!b.Parts.empty() && !b.Parts.back().Expr) {
      // A run without J, such as a digit, joins the literal before it, so "v1(J)" starts with the
      // single literal "v1(" instead of three pieces.
      b.Parts.back().Text += run;
    } else {
      TBranchExpr::TPart p;
      p.Text = run;
      b.Parts.push_back(std::move(p));
    }
    i = j;
  }
  return b;
}

// Builds the branch text for one quantum number. Q is doubled, so that halves stay whole numbers:
// Q = 7 sets J to 3.5, J+1 gives 4.5, and 9 is passed on to be written as text. Rounding after
// doubling brings a result to the nearest half.
std::string TOrvanteReader::MakeBranchToken(int32_t Q, const TBranchExpr& expr) {
  if (m_J) m_J->SetValue(Q / 2.0);
  std::string s;
  for (const TBranchExpr::TPart& p : expr.Parts) {
    if (!p.Expr) {
      s += p.Text;
      continue;
    }
    const double v = p.Expr->Value(false, nullptr);
    // A doubled quantum number must fit its 32 bits.
    if (!std::isfinite(v) || std::fabs(v) > 5e8)
      throw EReportException("Bad branch expression value for " + expr.Source);
    s += QuantumNumber::QuantumNumberToStr(int32_t(std::lround(2 * v)), S.QuantumNumberFormat);
  }
  return s;
}

// The base reader sees a directive first, and only what it leaves unhandled is compared with the
// two branch directives. A branch expression has to come after the other directives, since once it
// is set they are read as data.
bool TOrvanteReader::HandleDirective(bool& Handled) {
  if (!BranchExpression.Empty()) {
    // Every line is data from here on; only "-1" still ends the file.
    if (Item == "-1") return true;
    Handled = false;
    return false;
  }
  const bool stop = TObservationsReader::HandleDirective(Handled);
  if (Handled) return stop;
  const std::string key = LowerCase(Item);
  if (key == "branchtable") {
    Handled = true;
    // A new table replaces the earlier one; its entries do not add up over several directives.
    // Every remaining item of the line becomes one column.
    ClearBranchLabels();
    while (TakeItem())
      BranchTable.push_back(MakeBranchExpr(m_stream->Token));
  } else if (key == "branchexpr") {
    Handled = true;
    BranchExpression.Clear();
    if (TakeItem()) BranchExpression = MakeBranchExpr(m_stream->Token);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Data lines

bool TOrvanteReader::ReadValueAndError(double& value, double& stdDev, bool& missing) {
  // Separates three outcomes: a value read, a value marked as absent, which returns true with
  // missing set, and a failure, which returns false. Both numbers start as NaN so that nothing
  // from another line can be taken for a result.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  value = nan;
  stdDev = nan;
  missing = false;
  if (!NextItemPresent()) return false;
  if (Item.empty() || Item == "-") {
    // Steps over the deviation column as well, so that an absent value uses up the same two
    // columns as a present one.
    TakeItem();
    missing = true;
    return true;
  }
  double v;
  if (!MathSup::TryStrToFloatEx(Item, v)) {
    ReportError("Bad observed value:" + Item);
    return false;
  }
  value = v;
  // A value that ends the line gets deviation 1, which makes it an included line.
  if (!TakeItem()) {
    stdDev = 1;
    return true;
  }
  std::string s = m_stream->Token;
  // An observed-minus-calculated column, or its opposite, follows the value. In the calculated
  // mode it gives back the calculated value: 100 with omc 2 becomes 98, and with cmo 2 it becomes
  // 102. In the other modes the number is checked but not used, and the deviation is taken from
  // the item after it, or is 1.
  if (s == "omc" || s == "cmo") {
    if (!NextItemPresent()) return false;
    double d;
    if (!MathSup::TryStrToFloatEx(Item, d)) {
      ReportError("Bad obs-calc value:" + Item);
      return false;
    }
    if (S.TakeWeight == TTakeWeight::tkCalc) {
      value = s == "omc" ? v - d : v + d;
      Obs.Flags.Include(TObsFlag::ofOMC);
      stdDev = MathSup::Precision(Item);
      TakeItem();
      return true;
    }
    s = TakeItem() ? m_stream->Token : std::string("1");
  }
  // An empty or dashed deviation becomes 0, which AddObservation classes as an excluded line, in
  // contrast to the 1 given when the column is absent altogether.
  if (s.empty() || s == "-") {
    stdDev = 0;
    return true;
  }
  double x;
  if (!MathSup::TryStrToFloatEx(s, x)) {
    ReportError("Bad (relative) standard deviation:" + s);
    stdDev = nan;
    return false;
  }
  stdDev = x;
  return true;
}

// Reads what follows the level columns, in fixed order: position, intensity, blend weight, then
// the label. Which of them exist depends on the settings, so the order of these steps is the
// column order of the file. An absent or unreadable position gives up the line.
bool TOrvanteReader::ReadValuePart() {
  TMolecule* mol = S.DefaultMolecule;
  if (S.ValuesPresent.Contains(TValueTypes::vPosition)) {
    bool missing;
    if (!ReadValueAndError(Obs.Value, Obs.Weight, missing) || missing) return false;
  }
  if (S.ValuesPresent.Contains(TValueTypes::vIntensity)) {
    bool missing = false;
    // For an intensity observation the fitted quantity is the intensity. The position read first
    // moves to the Intensity field, and the intensity with its deviation takes over Value and
    // Weight.
    if (Obs.ObsType == TObsType::obIntensity) {
      Obs.Intensity = Obs.Value;
      const bool ok = ReadValueAndError(Obs.Value, Obs.Weight, missing);
      if (missing) return false;
      if (!ok) ReportError("Intensity not read");
    } else {
      // The result is ignored on purpose of keeping the line: an absent intensity leaves NaN and
      // the position still counts.
      ReadValueAndError(Obs.Intensity, Obs.IntensityWeight, missing);
    }
  }
  if (S.MergeBlends && TakeItem()) {
    double w;
    // A weight that is no finite number becomes 0, which AddObservation reports if the line then
    // joins a blend that is not to be discarded.
    Obs.BlendWeight = MathSup::TryStrToFloatEx(m_stream->Token, w) && std::isfinite(w) ? w : 0.0;
  }
  std::string rest = RestOfLineTrimmed();
  // A comment mark ends the data anywhere on a line, the label too.
  if (const size_t c = rest.find_first_of("#;"); c != std::string::npos)
    rest = Trim(rest.substr(0, c));
  if (!Obs.Name.empty() && !rest.empty())
    Obs.Name += ": " + rest;
  else
    Obs.Name += rest;
  // The manifold column was passed over earlier, so the states are now found from the label, whose
  // tabs are first made into separators. FindStateEx rewrites the label in place; on failure it
  // leaves its message there, which is why the name itself is reported.
  if (!m_ignoredUpper.empty() || !m_ignoredLower.empty()) {
    Obs.Name = StringReplaceAll(Obs.Name, "\t", " : ");
    if (!m_ignoredUpper.empty()) {
      TManifold* m = Obs.UpperManifold;
      if (Obs::FindStateEx(S.Mixture, Obs.Name, false, mol, m, m_ignoredUpper))
        Obs.UpperManifold = m;
      else
        ReportError(Obs.Name);
    }
    if (!m_ignoredLower.empty()) {
      TManifold* m = Obs.LowerManifold;
      if (Obs::FindStateEx(S.Mixture, Obs.Name, true, mol, m, m_ignoredLower))
        Obs.LowerManifold = m;
      else
        ReportError(Obs.Name);
    }
  }
  return true;
}

// Reads a quantum number followed by one frequency per table column. Each frequency is stored here
// as its own observation, so one line of text can give many.
bool TOrvanteReader::ReadBranchTableLine() {
  int32_t Q;
  // True from ReadQuantumNumber means the text could not be read, as with the other Read functions
  // used as a condition for giving up.
  if (ReadQuantumNumber(Q, Item)) return false;
  const std::string first = Item;
  for (const TBranchExpr& entry : BranchTable) {
    if (!TakeItem()) break;
    const std::string item = m_stream->Token;
    // The item has already been taken, so a skipped column still uses up its place and the
    // following frequencies stay with their own branches.
    if (item == "-" || item.find('(') != std::string::npos) continue;
    ResetObs();
    TState* lower = GetDefaultStateL();
    TState* upper = GetDefaultStateU();
    if (!lower) {
      ReportError("Lower state not set");
      continue;
    }
    if (!upper) {
      ReportError("Upper state not set");
      continue;
    }
    Obs.UpperManifold = upper->Manifold();
    Obs.LowerManifold = lower->Manifold();
    // A table entry with an expression is evaluated for Q; one without gets the number as it was
    // written, so an entry "R" and the item 5 give "R(5)".
    const std::string label =
        entry.NExpressions > 0 ? MakeBranchToken(Q, entry) : entry.Source + "(" + first + ")";
    if (!lower->ReadBranchFormat(label, Obs, upper, this)) {
      ReportError("Bad manifold or branch:" + label);
      continue;
    }
    double v;
    if (!MathSup::TryStrToFloatEx(item, v)) {
      ReportError("Bad frequency:" + item);
      continue;
    }
    Obs.Value = v;
    // The columns hold no deviations, so every line gets 1.
    Obs.Weight = 1;
    AddObservation(Obs);
  }
  // The columns are already stored. Emptying the observation and returning false leave nothing of
  // the last column to be stored again.
  ResetObs();
  return false;
}

// Reads levels given as plain lists of quantum numbers, at most 10 per level, and leaves it to the
// installed hook to turn them into J, symmetry and number.
bool TOrvanteReader::ReadSimpleQnoLine(TMolecule* molecule) {
  const int32_t n = std::min(std::abs(S.NQN), 10);
  std::vector<int32_t> upper, lower;
  auto readLevel = [&](std::vector<int32_t>& level, const std::string& firstItem) {
    for (int32_t k = 0; k < n; ++k) {
      const std::string s = k == 0 ? firstItem : NextItem();
      int32_t v;
      if (!molecule->TryStrToSimpleQuantumNumber(s, v, S.QuantumNumberFormat)) {
        ReportError("Bad quantum number:" + s);
        return false;
      }
      level.push_back(v);
    }
    return true;
  };
  // A dash stands in the first column of an absent level; the other n - 1 columns are stepped
  // over, two of them when n is 3.
  auto skip = [&] {
    for (int32_t k = 1; k < n; ++k)
      TakeItem();
  };
  if (Item == "-") {
    Obs.ObsType = TObsType::obELower;
    skip();
  } else if (!readLevel(upper, Item)) {
    return false;
  }
  if (S.SingleLevel) {
    Obs.ObsType = S.ObsType;
    // A single level of a lower-level energy is the lower level.
    if (S.ObsType == TObsType::obELower) std::swap(upper, lower);
  } else {
    if (!NextItemPresent()) return false;
    if (Item == "-") {
      Obs.ObsType = TObsType::obEUpper;
      skip();
    } else if (!readLevel(lower, Item)) {
      return false;
    }
  }
  if (!Obs::SimpleQnoHooks.ConvertQuantumNumbers) throw Mixture::NotYet();
  if (!Obs::SimpleQnoHooks.ConvertQuantumNumbers(*this, upper, lower, molecule)) {
    ReportError("Bad Quantum numbers");
    return false;
  }
  // Numbers at or below zero are not eigenvalue indexes: FixOffset leaves them alone and
  // CompareLevel goes on to the label text. Negating the absolute value turns 4 into -4 and leaves
  // -4 as it is.
  Obs.UpperNumber = int16_t(-std::abs(int32_t(Obs.UpperNumber)));
  Obs.LowerNumber = int16_t(-std::abs(int32_t(Obs.LowerNumber)));
  return ReadValuePart();
}

// Tries the line formats from the most specific to the most general, ending with explicit levels.
// A format that recognizes its first item settles the line; otherwise Item is still untouched for
// the next test.
bool TOrvanteReader::DoReadOneLine() {
  if (!BranchTable.empty()) return ReadBranchTableLine();
  const TQuantumNumberFormat fmt = S.QuantumNumberFormat;
  if (!BranchExpression.Empty()) {
    int32_t q;
    // Replaces a leading quantum number by the branch text it stands for, so that the line goes on
    // like one written with a branch label. Other items stay as they are.
    if (QuantumNumber::TryStrToQuantumNumber(Item, q, fmt))
      Item = MakeBranchToken(q, BranchExpression);
  }
  if (S.NQN != 0) {
    TMolecule* mol = nullptr;
    if (TState* u = GetDefaultStateU(); u && u->Manifold())
      mol = u->Manifold()->Molecule();
    else if (TState* l = GetDefaultStateL(); l && l->Manifold())
      mol = l->Manifold()->Molecule();
    else
      mol = S.DefaultMolecule;
    int32_t v;
    // An item that is no simple quantum number falls through, so files with this setting can still
    // hold expression, parameter and branch lines.
    if (mol && (Item == "-" || mol->TryStrToSimpleQuantumNumber(Item, v, fmt)))
      return ReadSimpleQnoLine(mol);
  }

  // C: a named expression.
  if (SameText(Item, "expression")) {
    std::string text;
    bool equals = false;
    // The text before the equals sign may contain blanks; the items are joined again with single
    // blanks.
    while (TakeItem()) {
      if (m_stream->Token == "=") {
        equals = true;
        break;
      }
      if (!text.empty()) text += " ";
      text += m_stream->Token;
    }
    if (!equals) ReportError("Expected = for expression");
    Obs.Target = Constrain::AddExpression(text, this, S.Mixture, Global::GlobalOverlays());
    Obs.ObsType = TObsType::obExpression;
    return ReadValuePart();
  }

  // D: parameter keyword, molecule, upper manifold, state or parameter.
  const bool parameter = SameText(Item, "parameter");
  if (parameter && !NextItemPresent()) return false;
  TMolecule* mol;
  if (S.IgnoreMolecule) {
    mol = S.DefaultMolecule;
    if (!NextItemPresent()) return false;
  } else {
    mol = ReadOptionalMolecule();
    if (!mol) mol = S.DefaultMolecule;
  }
  if (!mol) {
    ReportError("Molecule " + Item + " not found");
    if (!parameter) return false;
  }
  TManifold* upperManifold = nullptr;
  if (!parameter && S.IgnoreManifolds.Contains(TIgnoreManifold::imUpper)) {
    // An empty column is stored as a dash because the later code tests this text for being empty
    // to learn whether the manifold was ignored.
    m_ignoredUpper = Item.empty() ? std::string("-") : Item;
    upperManifold = S.DefaultUpperManifold;
    if (!NextItemPresent()) return false;
  } else {
    if (mol) upperManifold = ReadOptionalManifold(mol);
    if (!upperManifold) {
      upperManifold = S.DefaultUpperManifold;
      // With no manifold named and no default, a molecule with a single manifold leaves no doubt
      // which is meant.
      if (!upperManifold && mol && mol->NManifolds() == 1) upperManifold = mol->GetManifold(0);
    }
    // A parameter of the mixture needs no manifold.
    if (!upperManifold && Item != "-" && !(parameter && !mol)) {
      ReportError("Manifold " + Item + " not found");
      return false;
    }
  }
  Obs.UpperManifold = upperManifold;

  TState* state = nullptr;
  bool haveParameter = false;
  auto storeValue = [&](const TValueInfo& info) { Obs::SetParameterValueInfo(Obs, info); };
  int32_t q;
  const bool isQno = !parameter && QuantumNumber::TryStrToQuantumNumber(Item, q, fmt);
  // A number or dash here begins the explicit levels. It must not be looked up as a state or
  // parameter name.
  const bool noStateName = Item == "-" || isQno || !m_ignoredUpper.empty();
  if (!noStateName && !Item.empty()) {
    if (mol && upperManifold) state = upperManifold->StateWithName(Item);
    if (!state && parameter) {
      // The search goes from the narrowest node outwards: the manifold if there is one, the
      // molecule, then the mixture.
      std::vector<TMNode*> roots;
      if (mol)
        roots = {upperManifold ? static_cast<TMNode*>(upperManifold) : mol, mol, S.Mixture};
      else
        roots = {S.Mixture};
      const TValueInfo info = MNodeExpr::FindSubProp(Item, roots, true);
      if (!info.IsSingleValue()) {
        ReportError(Item + " not found or ambiguous for parameter");
        return false;
      }
      storeValue(info);
      Obs.UpperManifold = nullptr;
      haveParameter = true;
      if (!NextItemPresent()) return false;
    } else if (state) {
      if (!NextItemPresent()) return false;
    }
  }
  // A second manifold name directly after the upper one names the lower manifold. The flag stops
  // the explicit form from looking for it again after the upper level.
  bool lowerFromD = false;
  if (!state && !haveParameter && m_ignoredUpper.empty() && !isQno && Item != "-" &&
      Item.find('(') == std::string::npos && mol) {
    if (TManifold* m = ReadOptionalManifold(mol)) {
      Obs.LowerManifold = m;
      lowerFromD = true;
    }
  }
  if (state) {
    std::string name = Item;
    TValueInfo info;
    std::vector<TMNode*> roots{state};
    // A parameter path may be written as separate words. Each further item is joined with a dot
    // until the path gives one single value, so "A B" is tried as "A" and then as "A.B". Reaching
    // the equals sign or the end of the line first is an error.
    for (;;) {
      info = MNodeExpr::FindSubProp(name, roots, true);
      if (info.IsSingleValue()) break;
      if (!TakeItem() || m_stream->Token == "=") {
        ReportError("Paramter " + name + " not found in " + state->GetName());
        return false;
      }
      Item = m_stream->Token;
      name += "." + Item;
    }
    storeValue(info);
    haveParameter = true;
    if (!NextItemPresent()) return false;
  }
  if (haveParameter) {
    if (Item != "=") {
      ReportError("= expected, found " + Item);
      return false;
    }
    Obs.ObsType = TObsType::obParameter;
    Obs.LowerManifold = upperManifold;
    Obs.Flags.Exclude(TObsFlag::ofRegenerateLabel);
    return ReadValuePart();
  }

  // E: a branch label.
  if (Item.find('(') != std::string::npos) {
    // Fills in the default only when no lower manifold is set yet, so one named on the line is
    // kept.
    if (!Obs.LowerManifold) Obs.LowerManifold = S.DefaultLowerManifold;
    TState* lower = GetDefaultStateL();
    TState* upper = GetDefaultStateU();
    if (!lower) {
      ReportError("Default lower state not set");
      return false;
    }
    if (!upper) {
      ReportError("Default upper state not set");
      return false;
    }
    const std::string label = Item;
    if (!lower->ReadBranchFormat(label, Obs, upper, this)) {
      ReportError("Bad manifold or branch:" + label + " " + Obs.Name);
      return false;
    }
    return ReadValuePart();
  }

  // F: explicit levels.
  if (!mol) return false;
  // Reads J, symmetry and index of one level and returns true on success, the reverse of the Read
  // functions inside it. Index 0 is allowed and leaves the level to be found by label; a negative
  // one is reported.
  auto readLevel = [&](int32_t& J, int8_t& sym, int16_t& index, const char* side) {
    if (ReadQuantumNumber(J, Item)) return false;
    if (ReadSymmetry(sym, J, mol, true)) return false;
    if (ReadInteger(index, true)) return false;
    if (index < 0) ReportError(std::string("(") + side + ") Eigenvalue number must be >=0");
    return true;
  };
  if (Item == "-") {
    Obs.ObsType = TObsType::obELower;
    // The dash stood for J; these two calls step over the symmetry and index columns.
    TakeItem();
    TakeItem();
    Obs.UpperManifold = nullptr;
  } else if (!readLevel(Obs.UpperJ, Obs.UpperSym, Obs.UpperNumber, "Upper")) {
    return false;
  }
  if (S.SingleLevel && (S.ObsType == TObsType::obELower || S.ObsType == TObsType::obEUpper)) {
    if (S.ObsType == TObsType::obELower) {
      if (Obs.UpperManifold == S.DefaultUpperManifold && !lowerFromD)
        Obs.LowerManifold = S.DefaultLowerManifold;
      // The level columns were read into the upper fields whatever the kind. For a lower-level
      // energy they are moved across and the upper side is emptied, so that it does not look like
      // a transition.
      Obs.LowerJ = Obs.UpperJ;
      Obs.LowerSym = Obs.UpperSym;
      Obs.LowerNumber = Obs.UpperNumber;
      Obs.UpperJ = 0;
      Obs.UpperSym = 0;
      Obs.UpperNumber = 0;
      Obs.UpperManifold = nullptr;
    }
    Obs.ObsType = S.ObsType;
    return ReadValuePart();
  }
  if (!NextItemPresent()) return false;
  if (S.IgnoreManifolds.Contains(TIgnoreManifold::imLower)) {
    m_ignoredLower = Item.empty() ? std::string("-") : Item;
    Obs.LowerManifold = S.DefaultLowerManifold;
    if (!NextItemPresent()) return false;
  } else if (!lowerFromD) {
    TManifold* m = ReadOptionalManifold(mol);
    Obs.LowerManifold = m ? m : S.DefaultLowerManifold;
  }
  if (Item == "-") {
    Obs.ObsType = TObsType::obEUpper;
    TakeItem();
    TakeItem();
    Obs.LowerManifold = nullptr;
    return ReadValuePart();
  }
  // When the lower manifold column is ignored, a null manifold is acceptable here, because
  // ReadValuePart finds it from the label afterwards.
  if (!Obs.LowerManifold && m_ignoredLower.empty()) {
    ReportError("Manifold " + Item + " not found");
    return false;
  }
  if (!readLevel(Obs.LowerJ, Obs.LowerSym, Obs.LowerNumber, "Lower")) return false;
  return ReadValuePart();
}

// ---------------------------------------------------------------------------
// The older fixed form

bool TOldOrvanteReader::DoReadOneLine() {
  // The molecule is needed first, since its last symmetry number limits the symmetries accepted
  // below. The columns are J, parity and index for the upper and then the lower level, followed by
  // frequency, deviation and label.
  TMolecule* mol = S.DefaultMolecule;
  if (!mol) {
    ReportError("Molecule not set");
    return false;
  }
  const int32_t last = mol->LastSym();
  auto readLevel = [&](int32_t& J, int8_t& sym, int16_t& index, bool first, const char* side) {
    // The first number of the line is already in Item, while the others still have to be taken
    // from the stream.
    if (first) {
      if (ReadInt(J, Item)) return false;
    } else if (ReadInteger(J, false)) {
      return false;
    }
    int8_t p;
    if (ReadInteger(p, false)) return false;
    // Turns a sign into a symmetry number: 1 gives 0 and -1 gives 1. A value of 3 gives -1 and is
    // refused by the range test.
    const int32_t s = (1 - int32_t(p)) / 2;
    if (s < 0 || s > last) {
      ReportError(std::string(side) + " Symmetry number not in range 0.." + std::to_string(last));
      return false;
    }
    sym = int8_t(s);
    if (ReadInteger(index, false)) return false;
    // Unlike the newer form, 0 is refused here, so a level cannot be left to a search by label.
    if (index <= 0) {
      ReportError(std::string("(") + side + ") Eigenvalue number must be > 0");
      return false;
    }
    return true;
  };
  if (!readLevel(Obs.UpperJ, Obs.UpperSym, Obs.UpperNumber, true, "Upper")) return false;
  if (!readLevel(Obs.LowerJ, Obs.LowerSym, Obs.LowerNumber, false, "Lower")) return false;
  if (!NextItemPresent()) return false;
  double v;
  if (!MathSup::TryStrToFloatEx(Item, v)) {
    ReportError("Bad frequency:" + Item);
    return false;
  }
  Obs.Value = v;
  if (!NextItemPresent()) return false;
  // A dash for the deviation passes over the line without reporting an error.
  if (Item == "-") return false;
  double sd;
  if (!MathSup::TryStrToFloatEx(Item, sd)) {
    ReportError("Bad (relative) standard deviation:" + Item);
    return false;
  }
  Obs.Weight = sd;
  std::string rest = TrimRight(m_stream->RestOfLine());
  // Takes off just the one separator after the deviation; further leading blanks belong to the
  // label.
  if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.erase(0, 1);
  Obs.Name = rest;
  // This form has no manifold columns, so both sides take the defaults.
  Obs.UpperManifold = S.DefaultUpperManifold;
  Obs.LowerManifold = S.DefaultLowerManifold;
  return true;
}
