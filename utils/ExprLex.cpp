// Symbol-table lists and the lexer of the expression language.
#include <algorithm>

#include "utils/CharType.h"
#include "utils/Expr.h"
#include "utils/NuclearInfo.h"

// ---------------------------------------------------------------------------
// TCaseStringList

TCaseStringList::~TCaseStringList() = default;

// Sorting and binary search both go through this, so the stored order and the lookup follow the
// same case rule.
int TCaseStringList::Compare(std::string_view a, std::string_view b) const {
  return m_caseSensitive ? CompareStr(a, b) : CompareText(a, b);
}

// Find searches by halves under the current case rule, so a changed rule needs the items sorted
// again. The stable sort keeps names that become equal, such as "a" and "A", in their former
// relative order.
void TCaseStringList::SetCaseSensitive(bool b) {
  if (b == m_caseSensitive) return;
  m_caseSensitive = b;
  std::stable_sort(m_items.begin(), m_items.end(),
                   [this](const Item& x, const Item& y) { return Compare(x.Name, y.Name) < 0; });
}

// Under the list's own case rule, index is the match or, on failure, the place where s would keep
// the list sorted. Under the other rule the sort order is no help, so IndexOf scans and a failure
// leaves index at -1, which is no insertion point.
bool TCaseStringList::Find(std::string_view s, int& index, bool caseSensitive) const {
  if (caseSensitive != m_caseSensitive) {
    index = IndexOf(s, caseSensitive);
    return index >= 0;
  }
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = Compare(m_items[size_t(mid)].Name, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      // With duplicates accepted, a match does not stop the search, and lo ends at the first equal
      // name. Otherwise lo = mid puts lo above hi, which ends the loop with index at the match.
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (!m_dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

// Find and IndexOf hand over to each other under opposite conditions, so they cannot recurse
// endlessly.
int TCaseStringList::IndexOf(std::string_view s, bool caseSensitive) const {
  if (caseSensitive == m_caseSensitive) {
    int i;
    return Find(s, i, caseSensitive) ? i : -1;
  }
  for (size_t i = 0; i < m_items.size(); ++i)
    if ((caseSensitive ? CompareStr(m_items[i].Name, s) : CompareText(m_items[i].Name, s)) == 0)
      return int(i);
  return -1;
}

// Find leaves i at the sorted position whether or not s is present, so inserting there keeps the
// order. An accepted duplicate goes in front of its equals.
int TCaseStringList::AddObject(const std::string& s, TTokenNode* obj) {
  int i;
  if (Find(s, i) && !m_dupAccept) throw Exception("String list does not allow duplicates");
  m_items.insert(m_items.begin() + i, Item{s, obj});
  return i;
}

void TCaseStringList::Delete(int i) {
  RangeCheck(i, 0, Count() - 1);
  m_items.erase(m_items.begin() + i);
}

// Unlinks the entry and leaves its object alive for the caller.
TTokenNode* TCaseStringList::Extract(int i) {
  RangeCheck(i, 0, Count() - 1);
  TTokenNode* o = m_items[size_t(i)].Obj;
  m_items.erase(m_items.begin() + i);
  return o;
}

void TCaseStringList::Clear() {
  for (int i = Count() - 1; i >= 0; --i)
    Delete(i);
}

// Must run at this level: once the base destructor is reached, no call can dispatch to this
// class's Delete any more.
TOwnedCaseStringList::~TOwnedCaseStringList() {
  Clear();
}

// The entry is erased before its object is deleted, so a destructor that searches the list cannot
// meet its own entry.
void TOwnedCaseStringList::Delete(int i) {
  RangeCheck(i, 0, Count() - 1);
  TTokenNode* o = m_owns ? m_items[size_t(i)].Obj : nullptr;
  m_items.erase(m_items.begin() + i);
  delete o;
}

// Only shrinks. With 5 entries and n = 3, indexes 4 and 3 are deleted; a negative n changes
// nothing.
void TOwnedCaseStringList::SetCapacity(int n) {
  while (Count() > n && n >= 0)
    Delete(Count() - 1);
}

int TVariableList::Add(TVariable* v) {
  return AddObject(v->Name, v);
}

TVariable* TVariableList::GetObjects(int i) const {
  return static_cast<TVariable*>(Objects(i));
}

// Swaps the pointer only: the entry keeps its name and place, and the previous object is not
// deleted.
void TVariableList::SetObjects(int i, TVariable* v) {
  RangeCheck(i, 0, Count() - 1);
  m_items[size_t(i)].Obj = v;
}

void TVariableList::CheckThreadVars() {
  for (int i = 0; i < Count(); ++i)
    GetObjects(i)->SetAllValues();
}

std::string TVariableList::VariableValues() const {
  std::string s;
  for (int i = 0; i < Count(); ++i) {
    if (i) s += ", ";
    s += GetObjects(i)->Name + "=" + FloatToStr(GetObjects(i)->GetValue());
  }
  return s;
}

// ---------------------------------------------------------------------------
// TLex

namespace {

constexpr uint32_t DefaultLexOptions = 247;

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

TLex::TLex() : Options(TLexOptions::FromBits(DefaultLexOptions)) {}

// The destructor body runs before any member is destroyed, so Variables still exists while the
// owned functions are deleted.
TLex::~TLex() {
  // Implicit arrays take their own elements out of Variables as they go.
  OwnedFunctions.reset();
}

// Quotes and points count inside an identifier, so a.b' is one name. NextToken lets a name start
// only with a letter or underscore, apart from quoted ones.
bool TLex::IsIdentifierChar(char c) {
  return c == '"' || c == '\'' || c == '.' || c == '_' || CharType::IsCharDigit(c) || IsLetter(c);
}

// Position counts from 1, so the current character is Text[Position - 1].
void TLex::SetText(const std::string& s) {
  Text = s;
  Position = 1;
  LoopDepth = 0;
  HasSavedToken = false; // a token left over from an earlier, failed parse is stale
}

void TLex::SetCaseSensitive(bool b) {
  if (b == CaseSensitive) return;
  CaseSensitive = b;
  Functions.SetCaseSensitive(b);
  Variables.SetCaseSensitive(b);
}

// There is room for one token only. TokenText is not saved with it, but it still holds the right
// text as long as the token put back is the last one scanned.
void TLex::PutBackToken(const TToken& t) {
  if (HasSavedToken) throw EExprError(Format("TLex: Token put back twice (%s)", TokenText));
  SavedToken = t;
  HasSavedToken = true;
}

// On a mismatch the token is put back, so a failed test consumes nothing. The peek does not allow
// unknowns, so an undefined name here throws instead of giving false, unless UnknownsAllowed is
// set.
bool TLex::NextIs(char c, bool putBack) {
  TToken t = NextToken(false);
  const bool r = t.Kind == toType::toSpecial && t.Special == c;
  if (!r || putBack) PutBackToken(t);
  return r;
}

void TLex::CheckFor(char c) {
  TToken t = NextToken(false);
  if (t.Kind == toType::toSpecial && t.Special == c) return;
  // Accepts characters that NextToken does not return as specials, such as the '=' of an
  // assignment.
  if (TokenText.size() == 1 && TokenText[0] == c) return;
  const std::string rest =
      size_t(Position) <= Text.size() ? Text.substr(size_t(Position) - 1) : std::string();
  throw EExprFormatError(
      Format("TExpr: Expected %s Found %s at %s", std::string(1, c), TokenText, Trim(rest)));
}

TFunction* TLex::AddFunction(const std::string& name, TFunction* f, bool owned) {
  int i;
  // Adding the same object again must not go through RemoveFunction, which would delete it if it
  // is owned. Only the entry in Functions is dropped, and the owned entry stays.
  const bool same = Functions.Find(name, i) && Functions.Objects(i) == f;
  if (same)
    Functions.Delete(i); // keep the object: it is being added again
  else
    RemoveFunction(name);
  Functions.AddObject(name, f);
  if (owned) {
    if (!OwnedFunctions) OwnedFunctions = std::make_unique<TOwnedCaseStringList>(true);
    if (!OwnedFunctions->Find(name, i)) OwnedFunctions->AddObject(name, f);
  }
  return f;
}

// Functions lets go of the pointer first, because the second step deletes an owned object.
void TLex::RemoveFunction(const std::string& name) {
  int i;
  if (Functions.Find(name, i)) Functions.Delete(i);
  if (OwnedFunctions && OwnedFunctions->Find(name, i)) OwnedFunctions->Delete(i);
}

void TLex::AddVariable(TVariable* v) {
  RemoveVariable(v);
  Variables.Add(v);
}

void TLex::AddVariables(const TVariableList& l) {
  for (int i = 0; i < l.Count(); ++i)
    AddVariable(l.GetObjects(i));
}

// Matches by name, not by pointer, so AddVariable replaces whatever variable holds that name.
void TLex::RemoveVariable(TVariable* v) {
  int i;
  if (Variables.Find(v->Name, i)) Variables.Delete(i);
}

void TLex::RemoveVariables(const TVariableList& l) {
  for (int i = 0; i < l.Count(); ++i)
    RemoveVariable(l.GetObjects(i));
}

TVariable* TLex::MakeVariable(const std::string& name) {
  int i;
  if (Variables.Find(name, i)) return Variables.GetObjects(i);
  auto* v = new TVariable(name);
  AddVariable(v);
  return v;
}

// Only the first slot's address is compared; a pointer into another slot gives nullptr.
TVariable* TLex::FindVariableFromAddress(const double* p) const {
  for (int i = 0; i < Variables.Count(); ++i) {
    TVariable* v = Variables.GetObjects(i);
    if (v->SlotCount() > 0 && &v->Slots()[0].Value == p) return v;
  }
  return nullptr;
}

void TLex::ClearImplitArrays() {
  if (!OwnedFunctions) return;
  // Names are collected first because RemoveFunction takes entries out of OwnedFunctions and would
  // shift the indexes of the running loop.
  std::vector<std::string> names;
  for (int i = 0; i < OwnedFunctions->Count(); ++i)
    if (dynamic_cast<TImplicitArray*>(OwnedFunctions->Objects(i)))
      names.push_back(OwnedFunctions->Strings(i));
  for (const auto& n : names)
    RemoveFunction(n);
}

// The first list with a match wins, so the lexer's own functions hide loop variables, global
// functions and constants of the same name.
TFunction* TLex::FindFunction(const std::string& name) {
  int i;
  if (Functions.Find(name, i, CaseSensitive)) return static_cast<TFunction*>(Functions.Objects(i));
  if (Options.Contains(TLexOption::xImplicitLoopVariables) &&
      Expr::ImplicitLoopVariables->Find(name, i, CaseSensitive)) {
    auto* f = static_cast<TFunction*>(Expr::ImplicitLoopVariables->Objects(i));
    auto* lv = dynamic_cast<TImplicitLoopVariable*>(f);
    // A loop variable deeper than the open loops is passed over, so its name can still match in
    // the later lists. With LoopDepth 1, a variable of Level 2 is not returned.
    if (!lv || lv->Level <= LoopDepth) return f;
  }
  if (Options.Contains(TLexOption::xGlobalFunctions) &&
      Expr::GlobalFunctions->Find(name, i, CaseSensitive))
    return static_cast<TFunction*>(Expr::GlobalFunctions->Objects(i));
  if (Options.Contains(TLexOption::xFundamentalConstants) &&
      Expr::FundamentalConstants->Find(name, i, CaseSensitive))
    return static_cast<TFunction*>(Expr::FundamentalConstants->Objects(i));
  if (Options.Contains(TLexOption::xLoadedFunctions) && name.size() >= 2 &&
      (name[0] == '"' || name[0] == '\'')) {
    const std::string path = name.substr(1, name.size() - 2);
    // A formula comes from project and observation files; letting it name a
    // library by path would make opening a file run arbitrary native code.
    if (path.find('/') != std::string::npos || path.find('\\') != std::string::npos)
      throw EExprFormatError(
          Format("Add-on functions are named by base name only, not by path: %s", path));
    const std::string base = Expr::AddOnBaseName(path);
    if (Expr::LoadedFunctions->Find(base, i, CaseSensitive))
      return static_cast<TFunction*>(Expr::LoadedFunctions->Objects(i));
    // The unique_ptr keeps the object until the list has accepted it, so a throw in AddObject
    // leaks nothing. Later uses of the same base name find this entry.
    auto f = std::make_unique<TLoadedFunction>(base);
    Expr::LoadedFunctions->AddObject(base, f.get());
    return f.release();
  }
  if (name == "**") return Expr::OperatorPower;
  return nullptr;
}

TToken TLex::NextToken(bool allowUnknown) {
  // allowUnknown has no effect here: an unknown token that was put back is returned even to a
  // caller that does not allow one.
  if (HasSavedToken) {
    HasSavedToken = false;
    return SavedToken;
  }
  const int32_t len = int32_t(Text.size());
  // Reading outside the text gives '\0', so looking one character ahead needs no bounds test.
  auto at = [&](int32_t p) -> char { return p >= 1 && p <= len ? Text[size_t(p) - 1] : '\0'; };

  for (;;) {
    // The cast matters where char is signed: bytes above 127 would be negative and get skipped as
    // blanks.
    while (Position <= len && uint8_t(at(Position)) < 33)
      ++Position;
    if (Position > len || !IsCommentStart(at(Position))) break;
    const char c = at(Position);
    const char n = at(Position + 1);
    if (c == '/' && n != '*' && n != '/') break; // the division operator
    if (c == '/' && n == '*') {
      const size_t e = Text.find("*/", size_t(Position) + 1);
      Position = e == std::string::npos ? len + 1 : int32_t(e) + 3;
    } else if (c == '{') {
      const size_t e = Text.find('}', size_t(Position));
      Position = e == std::string::npos ? len + 1 : int32_t(e) + 2;
    } else {
      while (Position <= len && at(Position) != '\n' && at(Position) != '\r')
        ++Position;
    }
  }

  TToken t;
  // Position stays past the end, so repeated calls keep returning 'e'.
  if (Position > len) {
    TokenText.clear();
    t.Kind = toType::toSpecial;
    t.Special = 'e';
    return t;
  }
  const int32_t s = Position;
  const char c = at(Position);
  ++Position;
  auto textFrom = [&](int32_t from) {
    return Text.substr(size_t(from) - 1, size_t(Position - from));
  };

  if (c == '(' || c == ')' || c == ',' || c == ':' || c == ';') {
    TokenText = std::string(1, c);
    t.Kind = toType::toSpecial;
    t.Special = c;
    return t;
  }
  if (c == '[' && Options.Contains(TLexOption::xChemicalFormulae)) {
    const size_t e = Text.find(']', size_t(Position) - 1);
    Position = e == std::string::npos ? len + 1 : int32_t(e) + 2;
    TokenText = textFrom(s);
    double m = 0;
    // s counts from 1 and e from 0, so s is already the index behind the bracket. For "[H2O]" at
    // the start, s = 1 and e = 4 select "H2O".
    if (e != std::string::npos && NuclearInfo::TryFormulaToFloat(
                                      std::string_view(Text).substr(size_t(s), e - size_t(s)), m)) {
      t.Kind = toType::toNumber;
      t.Number = m;
      return t;
    }
    throw EExprFormatError("Bad chemical formula:" + TokenText);
  }
  if (CharType::IsCharDigit(c) || c == '.' || c == '$') {
    int base = 10;
    bool hexDigits = false, pointAllowed = true;
    if (c == '$' && Options.Contains(TLexOption::xPascalHex)) {
      base = 16;
      hexDigits = true;
      pointAllowed = false;
    } else if (c == '0' && Position <= len) {
      const char n = at(Position);
      if (n == 'b' && Options.Contains(TLexOption::xBinary))
        base = 2;
      else if (n == 'o' && Options.Contains(TLexOption::xOctal))
        base = 8;
      else if (n == 'x' && Options.Contains(TLexOption::xCHex))
        base = 16, hexDigits = true;
      if (base != 10) {
        ++Position;
        pointAllowed = false;
      }
    } else if (c == '.') {
      pointAllowed = false;
    }
    // One point at most is taken, so "1.2.3" gives 1.2 and then .3. Hex digits are recognised in
    // lower case only.
    auto isDigit = [&](char ch) {
      if (ch == '.') return pointAllowed;
      if (hexDigits) return CharType::IsCharDigit(ch) || (ch >= 'a' && ch <= 'f');
      return ch >= '0' && ch < char('0' + std::min(base, 10));
    };
    double value = 0;
    while (Position <= len && isDigit(at(Position))) {
      const char ch = at(Position);
      if (ch == '.')
        pointAllowed = false;
      else
        value = value * base + (ch < 'a' ? ch - 48 : ch - 87);
      ++Position;
    }
    if (base == 10) {
      int32_t expAt = 0;
      const char e = at(Position);
      if (Position <= len && (e == 'D' || e == 'E' || e == 'd' || e == 'e')) {
        expAt = Position;
        ++Position;
        if (at(Position) == '+' || at(Position) == '-') ++Position;
        while (Position <= len && CharType::IsCharDigit(at(Position)))
          ++Position;
      }
      TokenText = textFrom(s);
      // All four exponent letters become 'e' before conversion: "1.5D3" turns into "1.5e3", which
      // is 1500.
      if (expAt) TokenText[size_t(expAt - s)] = 'e';
      double v;
      if (!TryStrToFloat(TokenText, v)) throw EExprFormatError(Format("Bad number: %s", TokenText));
      value = v;
    } else {
      TokenText = textFrom(s);
    }
    t.Kind = toType::toNumber;
    t.Number = value;
    return t;
  }

  bool isOperator = false, quoted = false;
  if (IsLetter(c) || c == '_') {
    while (Position <= len && (IsIdentifierChar(at(Position)) ||
                               ExtraIdentifierChars.find(at(Position)) != std::string::npos))
      ++Position;
  } else if (c == '"' || c == '\'') {
    // Only the same kind of quote closes the string, so the other kind may appear inside.
    const size_t e = Text.find(c, size_t(Position) - 1);
    if (e == std::string::npos) throw EExprFormatError("Unterminated string");
    if (int32_t(e) + 1 == Position) throw EExprFormatError("Empty string");
    Position = int32_t(e) + 2;
    quoted = true;
  } else {
    if ((c == '!' || c == '*' || c == '<' || c == '>') && Position <= len) {
      const std::string two{c, at(Position)};
      // The second character is taken only if the pair is a known function: "**" becomes one
      // token, while "*-" leaves the minus for the next call.
      if (FindFunction(two)) ++Position;
    }
    isOperator = true;
  }

  TokenText = textFrom(s);
  // Without add-on functions, quotes just delimit a name and are removed. With them the quotes
  // stay, because FindFunction recognises an add-on by its quote.
  if (quoted && !Options.Contains(TLexOption::xLoadedFunctions))
    TokenText = TokenText.substr(1, TokenText.size() - 2);
  // These keywords are matched in exact case whatever CaseSensitive says, and before any lookup,
  // so a variable called let cannot be reached.
  if (TokenText == "let") {
    t.Kind = toType::toSpecial;
    t.Special = 'l';
    return t;
  }
  if (TokenText == "array" && Options.Contains(TLexOption::xImplicitArrays)) {
    t.Kind = toType::toSpecial;
    t.Special = 'a';
    return t;
  }
  int i;
  // The lexer's variables hide functions of the same name, while global variables are tried last.
  if (Variables.Find(TokenText, i, CaseSensitive)) {
    t.Kind = toType::toVariable;
    t.Variable = Variables.GetObjects(i);
    return t;
  }
  if (TFunction* f = FindFunction(TokenText)) {
    if (auto* op = dynamic_cast<TOperator*>(f)) {
      t.Kind = toType::toOperator;
      t.Operator = op;
    } else {
      t.Kind = toType::toFunction;
      t.Function = f;
    }
    return t;
  }
  if (Options.Contains(TLexOption::xGlobalVariables) &&
      Expr::GlobalVariables->Find(TokenText, i, CaseSensitive)) {
    t.Kind = toType::toVariable;
    t.Variable = static_cast<TVariable*>(Expr::GlobalVariables->Objects(i));
    return t;
  }
  if (isOperator) throw EExprFormatError("Unexpected character:" + TokenText);
  t.Kind = toType::toUnknown;
  // A quoted name that keeps its quotes is an error even where unknowns are allowed.
  if ((allowUnknown || UnknownsAllowed) && TokenText[0] != '"' && TokenText[0] != '\'') return t;
  throw EExprFormatError(Format("Unknown variable or function: %s", TokenText));
}
