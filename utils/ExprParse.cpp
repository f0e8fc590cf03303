// The one-pass compiler of formulas: statements, assignments, implicit loops,
// arrays and expressions by precedence climbing.
#include <climits>
#include <cmath>
#include <map>

#include "utils/Expr.h"
#include "utils/Worker.h"

// Compiles formula text in one pass straight into the evaluator's token list, building no syntax
// tree. Statement separates assignments, array statements and declarations from plain expressions,
// and operands are emitted before their operators. The routines share the lexer's single put-back
// token and its LoopDepth, which PushLoop and PopLoop must change in pairs. SetText drives the
// compilation and clears everything if it throws. MakeVariables scans a text beforehand to create
// the variables it names, so EvaluateExpression calls it first, then SetText, then Value.
struct TExpr::TStatementTarget {
  TVariable* Variable = nullptr;
  // When set, the value goes to an array element and Variable is not used.
  TArray* Array = nullptr;
  bool NewLet = false; // a "let" variable not yet owned by Variables
  // Loops opened for the target's dimensions; AssignmentBody closes exactly this many after the
  // store.
  int32_t LoopsOpened = 0;
};

TExpr::TExpr(TLex* lex, bool ownsLex) : Lex(lex), OwnsLex(ownsLex) {}

TExpr::~TExpr() {
  if (OwnsLex) {
    // An owned lexer goes first and the pointer is nulled, so ClearTokList skips the lexer. A
    // lexer owned elsewhere stays and has this expression's variables taken out of it.
    delete Lex;
    Lex = nullptr;
  }
  ClearTokList();
}

void TExpr::ClearTokList() {
  TEvaluator::ClearTokList();
  // Removal from the lexer reads each variable's name, so it must come before the lists let go of
  // the objects. The same holds for the pending lets below.
  if (Lex) Lex->RemoveVariables(Variables);
  Variables.Clear();
  for (auto& v : m_pendingLets)
    if (Lex) Lex->RemoveVariable(v.get());
  m_pendingLets.clear();
  if (Lex) Lex->ClearImplitArrays();
}

void TExpr::Emit(toType kind, int32_t n) {
  TToken t;
  t.Kind = kind;
  t.N = n;
  AddToken(t);
}

// Empty text compiles to no tokens and is no error. The text is kept in m_source so that CheckPool
// can compile it again.
void TExpr::SetText(const std::string& s) {
  Lex->SetText(s);
  ClearTokList();
  Lex->LoopDepth = 0;
  m_source = s;
  try {
    if (Lex->Options.Contains(TLexOption::xImplicitArrays)) CreateImplicitArrays();
    if (!s.empty()) {
      try {
        do
          Statement(true);
        while (!Lex->NextIs('e', false));
        // An unclosed loop leaves a jump that was never patched; say so
        // before the stack check finds the broken loop.
        if (Lex->LoopDepth != 0) throw EExprError("Loop mismatch");
        TToken end;
        end.Kind = toType::toSpecial;
        end.Special = 'e';
        AddToken(end);
        CheckStack();
      } catch (...) {
        // The expression's own variables are visible to the lexer only while compiling, on success
        // as well as on failure.
        Lex->RemoveVariables(Variables);
        throw;
      }
      Lex->RemoveVariables(Variables);
    }
    if (Lex->LoopDepth != 0) throw EExprError("Loop mismatch");
  } catch (...) {
    ClearTokList();
    throw;
  }
}

// Recompiles only in thread slot 0 and only when there is something compiled; true means the
// tokens were rebuilt.
bool TExpr::CheckPool() {
  if (!Stale() || TokenCount == 0 || Expr::ThreadSlot() != 0) return false;
  // SetText overwrites m_source, so it is given a copy.
  const std::string s = m_source;
  SetText(s);
  return true;
}

void TExpr::LetError() {
  throw EExprFormatError("Expected variable name after let, found " + Lex->TokenText);
}

void TExpr::Statement(bool topLevel) {
  const bool isLet = Lex->NextIs('l', false);
  TToken t = Lex->NextToken(true);
  switch (t.Kind) {
  case toType::toVariable: {
    TVariable* v = t.Variable;
    const bool isLocal = Variables.IndexOf(v->Name) >= 0;
    // The ':' is only peeked at, so the test below can still consume it. Reading a non-local
    // variable is allowed; writing one needs xNonLocalAssign.
    if (!Lex->Options.Contains(TLexOption::xNonLocalAssign) && !isLocal &&
        (isLet || Lex->NextIs(':', true)))
      throw EExprFormatError("Can't write to non local variable " + v->Name);
    if (Lex->NextIs(':', false)) {
      TStatementTarget target;
      target.Variable = v;
      AssignmentBody(0, target, topLevel);
    } else {
      // The first operand is already consumed, so only the operators after it remain to be
      // compiled.
      v->Compile(*this, -1);
      ExpressionTail(0);
    }
    return;
  }
  case toType::toUnknown: {
    if (!isLet) throw EExprFormatError(Format("Unknown variable or function: %s", Lex->TokenText));
    auto v = std::make_unique<TVariable>(Lex->TokenText);
    // The name is registered before the right side is compiled, so that side can refer to it.
    // m_pendingLets owns the variable meanwhile, and ClearTokList frees it if compilation throws.
    Lex->AddVariable(v.get());
    TStatementTarget target;
    target.Variable = v.get();
    target.NewLet = true;
    m_pendingLets.push_back(std::move(v));
    // The colon is optional after a new let name: "let x = 1" and "let x := 1" both work.
    Lex->NextIs(':', false);
    AssignmentBody(0, target, topLevel);
    return;
  }
  case toType::toFunction:
    if (auto* a = dynamic_cast<TArray*>(t.Function)) {
      ArrayStatement(a, isLet, topLevel);
      return;
    }
    break;
  default:
    break;
  }
  if (isLet) LetError();
  if (t.Kind == toType::toSpecial && t.Special == 'a') {
    ArrayDeclaration(nullptr);
    return;
  }
  Lex->PutBackToken(t);
  Expression();
}

// Expects the ':' to be consumed already. The right side is itself a statement, so "a := b := 1"
// stores to b first and then to a. Only the outermost call passes topLevel and handles the ';'.
void TExpr::AssignmentBody(int32_t nDrop, TStatementTarget& target, bool topLevel) {
  Lex->CheckFor('=');
  Statement(false);
  if (target.Array) {
    TToken t;
    t.Kind = toType::toArrayStore;
    t.Array = target.Array;
    AddToken(t);
  } else {
    if (target.NewLet) {
      for (auto it = m_pendingLets.begin(); it != m_pendingLets.end(); ++it)
        if (it->get() == target.Variable) {
          // Ownership moves to Variables once the right side has compiled; release() leaves an
          // empty pointer for erase to discard.
          Variables.Add(it->release());
          m_pendingLets.erase(it);
          break;
        }
      target.NewLet = false;
    }
    target.Variable->EnsureSlots(Expr::SlotsNeeded());
    TToken t;
    // The kind of store is fixed at compile time from the present number of workers.
    t.Kind = Worker::NWorkers() > 0 ? toType::toThreadStore : toType::toStore;
    t.Variable = target.Variable;
    AddToken(t);
  }
  // Loops close after the store is emitted, so the store lies inside each loop body.
  for (int32_t k = 0; k < target.LoopsOpened; ++k)
    PopLoop();
  for (int32_t k = 0; k < nDrop; ++k)
    Emit(toType::toDrop, 1);
  if (topLevel && Lex->NextIs(';', false)) {
    // The value is dropped only if another statement follows, so the last one remains as the
    // result. Consuming 'e' here is harmless, as the lexer returns it again to SetText.
    if (!Lex->NextIs('e', false)) Emit(toType::toDrop, 0);
  }
}

void TExpr::Expression() {
  Primary();
  ExpressionTail(0);
}

// Takes operators that bind tighter than minPrecedence and puts back the first token that does not
// fit. Equal precedence stops the inner call, so operators group to the left: 8-3-2 is (8-3)-2 =
// 3, and 2**3**2 is (2**3)**2 = 64.
void TExpr::ExpressionTail(int32_t minPrecedence) {
  TToken t = Lex->NextToken(false);
  while (t.Kind == toType::toOperator && t.Operator->Precedence > minPrecedence) {
    TOperator* op = t.Operator;
    Primary();
    ExpressionTail(op->Precedence);
    op->Compile(*this, -1);
    t = Lex->NextToken(false);
  }
  Lex->PutBackToken(t);
}

void TExpr::Primary() {
  TToken t = Lex->NextToken(false);
  switch (t.Kind) {
  case toType::toNumber:
    AddToken(t);
    return;
  case toType::toVariable:
    t.Variable->Compile(*this, -1);
    return;
  case toType::toOperator:
    if (t.Operator == Expr::OperatorPlus) {
      Primary();
    } else if (t.Operator == Expr::OperatorMinus) {
      // The sign applies to the next primary alone, before any binary operator: -2**2 is (-2)**2 =
      // 4.
      Primary();
      Expr::MonadicMinus->Compile(*this, -1);
    } else {
      throw EExprFormatError(Format("TExpr: Unexpected Operator (%s)", Lex->TokenText));
    }
    return;
  case toType::toSpecial:
    if (t.Special == '(') {
      Expression();
      Lex->CheckFor(')');
      return;
    }
    if (t.Special == 'e') throw EExprFormatError("TExpr: Unexpected end of expression");
    throw EExprFormatError(Format("TExpr: Unexpected Token (%s)", std::string(1, t.Special)));
  case toType::toFunction: {
    TFunction* f = t.Function;
    if (auto* it = dynamic_cast<TIteratingFunction*>(f)) {
      // A negative NArgs means a variable number of arguments with a minimum: -2 asks for at least
      // two. The actual count is passed to Compile.
      IteratingFunctionCall(it);
    } else if (f->NArgs < 0) {
      Lex->CheckFor('(');
      int32_t count = 0;
      do {
        Expression();
        ++count;
      } while (Lex->NextIs(',', false));
      Lex->CheckFor(')');
      if (count < -f->NArgs)
        throw EExprFormatError(Format("TExpr: Not enough arguments to %s", f->Name));
      f->Compile(*this, count);
    } else if (f->NArgs > 0) {
      const int32_t n = f->NArgs;
      if (Lex->NextIs('(', false)) {
        for (int32_t k = 1; k <= n; ++k) {
          Expression();
          Lex->CheckFor(k < n ? ',' : ')');
        }
      } else if (dynamic_cast<TArray*>(f)) {
        // An array without parentheses is indexed by the innermost loops: with LoopDepth 3 and n =
        // 2, by loop variables 2 and 3.
        AddImplicitLoopVariables(Lex->LoopDepth - n + 1, Lex->LoopDepth);
      } else {
        // The parenthesis is known to be absent, so this call serves to raise the usual error.
        Lex->CheckFor('(');
      }
      f->Compile(*this, -1);
    } else {
      if (auto* lv = dynamic_cast<TImplicitLoopVariable*>(f); lv && lv->Level > Lex->LoopDepth)
        throw EExprError("Inactive loop variable used:" + f->Name);
      f->Compile(*this, -1);
    }
    return;
  }
  default:
    return;
  }
}

void TExpr::AddImplicitLoopVariables(int32_t from, int32_t to) {
  for (int32_t l = from; l <= to; ++l) {
    // Catches an array with more dimensions than open loops: depth 1 and two dimensions give from
    // = 0.
    if (l < 1 || l > Lex->LoopDepth) throw EExprError("Implicit loop variable problem");
    Emit(toType::toLoopVar, l);
  }
}

void TExpr::PushLoop() {
  if (Lex->LoopDepth + 1 > ExprMaxLoops) throw EExprFormatError("Maximum loop depth exceeded");
  ++Lex->LoopDepth;
  TToken t;
  t.Kind = toType::toStartLoop;
  // A placeholder; PopLoop fills in the distance once the length of the body is known.
  t.N = 0;
  m_loopStart[Lex->LoopDepth] = AddToken(t);
}

// With the start token at 4 and the body at 5 to 7, the end token lands at 8. It gets N = 3, the
// length of the body, and the start gets N = 4, the distance to the end.
int32_t TExpr::PopLoop() {
  const int32_t e = TokenCount - 1;
  const int32_t s = m_loopStart[Lex->LoopDepth];
  TToken t;
  t.Kind = toType::toEndLoop;
  t.N = e - s;
  const int32_t r = AddToken(t);
  Tokens[size_t(s)].N = e - s + 1;
  --Lex->LoopDepth;
  return r;
}

// The ranged form compiles both bounds, opens a loop and compiles the body and the function inside
// it. The list form, allowed only when NArgs is 1, needs at least two values and opens no loop.
void TExpr::IteratingFunctionCall(TIteratingFunction* f) {
  Lex->CheckFor('(');
  Expression();
  if (Lex->NextIs(':', false)) {
    Expression();
    TToken t;
    t.Kind = toType::toIterationStart;
    t.Iter = f;
    AddToken(t);
    PushLoop();
    for (int32_t k = 0; k < f->NArgs; ++k) {
      Lex->CheckFor(',');
      Expression();
    }
    f->Compile(*this, -1);
    PopLoop();
  } else if (f->NArgs == 1) {
    int32_t count = 1;
    while (Lex->NextIs(',', false)) {
      Expression();
      ++count;
    }
    if (Lex->NextIs(':', true)) throw EExprFormatError("Specify range first for " + f->Name);
    if (count == 1) throw EExprFormatError("Must specify range for " + f->Name);
    f->Compile(*this, count);
  } else {
    throw EExprFormatError("Expected : for " + f->Name);
  }
  Lex->CheckFor(')');
}

void TExpr::ArrayStatement(TArray* a, bool isLet, bool topLevel) {
  const int32_t d = a->NArgs;
  TStatementTarget target;
  target.Array = a;
  bool isAssignment;
  int32_t K = 0;
  auto emitBounds = [&](int32_t k) {
    if (k > 6) throw EExprFormatError("Maximum loop depth exceeded");
    TToken t;
    t.Array = a;
    // The kind is chosen by offset, so the low kinds must follow one another in dimension order,
    // and the high kinds likewise; k = 2 gives toArrayLow + 1.
    t.Kind = toType::toArrayLow + (k - 1);
    AddToken(t);
    t.Kind = toType::toArrayHigh + (k - 1);
    AddToken(t);
  };
  if (Lex->NextIs('(', false)) {
    isAssignment = isLet;
    int32_t next = Lex->LoopDepth + 1, E = 0;
    std::vector<bool> explicitDim(size_t(d) + 1, false);
    for (int32_t k = 1; k <= d; ++k) {
      const char sep = k == d ? ')' : ',';
      bool isExplicit = false;
      // An empty dimension stands for its whole range and reuses an enclosing loop if one is open
      // at that level.
      if (Lex->NextIs(sep, true)) {
        if (Lex->LoopDepth < k) {
          emitBounds(k);
          PushLoop();
          ++target.LoopsOpened;
        } else {
          // One loop fewer is new, so numbering starts further out. With one loop open and both of
          // two dimensions empty, next falls from 2 to 1 and the indexes are loop variables 1 and
          // 2.
          --next;
        }
      } else {
        Expression();
        if (Lex->NextIs(':', false)) {
          isAssignment = true;
          Expression();
          if (Lex->LoopDepth < k) {
            PushLoop();
            ++target.LoopsOpened;
          } else {
            --next;
          }
        } else {
          isExplicit = true;
        }
      }
      Lex->CheckFor(sep);
      explicitDim[size_t(k)] = isExplicit;
      if (isExplicit)
        ++E;
      else
        K += E;
    }
    int32_t m = E - 1, c = 0;
    for (int32_t k = 1; k <= d; ++k) {
      if (explicitDim[size_t(k)]) {
        Emit(toType::toDup, m);
        if (K <= c) Emit(toType::toDrop, m + 1);
        ++c;
      } else {
        // Each loop variable pushed buries the remaining explicit indexes one deeper, so m grows
        // with it.
        ++m;
        Emit(toType::toLoopVar, next);
        ++next;
      }
    }
    // A let or a range makes this an assignment, so ':' is required; otherwise its absence means
    // the element is being read.
    if (isAssignment)
      Lex->CheckFor(':');
    else
      isAssignment = Lex->NextIs(':', false);
  } else if (d > 0 && Lex->NextIs(':', false)) {
    // Only dimensions beyond the loops already open get new loops.
    for (int32_t k = Lex->LoopDepth + 1; k <= d; ++k) {
      emitBounds(k);
      PushLoop();
      ++target.LoopsOpened;
    }
    AddImplicitLoopVariables(Lex->LoopDepth - d + 1, Lex->LoopDepth);
    isAssignment = true;
  } else {
    isAssignment = isLet || Lex->NextIs(':', false);
    if (!isAssignment) AddImplicitLoopVariables(Lex->LoopDepth - d + 1, Lex->LoopDepth);
  }
  if (isAssignment) {
    AssignmentBody(K, target, topLevel);
    return;
  }
  if (isLet) LetError();
  a->Compile(*this, d);
  ExpressionTail(0);
}

// Accepts a whole number below 100 in size, so 2.5 and 100 are rejected and the cast cannot
// overflow.
int32_t TExpr::ArrayBound() {
  TToken t = Lex->NextToken(true);
  if (t.Kind == toType::toNumber && t.Number == std::trunc(t.Number) && std::fabs(t.Number) < 100)
    return int32_t(t.Number);
  throw EExprFormatError("Bad array bound:" + Lex->TokenText);
}

// Reads declarations until a ';', with an optional comma before each name. A single bound counts
// from 1, so a(5) covers 1 to 5, and reversed bounds are swapped.
void TExpr::ArrayDeclaration(TVariableList* varList) {
  do {
    TToken t = Lex->NextToken(true);
    if (t.Kind == toType::toSpecial && t.Special == ',') t = Lex->NextToken(true);
    TImplicitArray* existing = nullptr;
    const std::string name = Lex->TokenText;
    if (t.Kind == toType::toFunction) existing = dynamic_cast<TImplicitArray*>(t.Function);
    if (t.Kind != toType::toUnknown && !existing)
      throw EExprFormatError("Redeclared array:" + Lex->TokenText);
    Lex->CheckFor('(');
    int32_t lo = ArrayBound(), hi;
    if (Lex->NextIs(':', false)) {
      hi = ArrayBound();
    } else {
      hi = lo;
      lo = 1;
    }
    Lex->CheckFor(')');
    TImplicitArray* a = existing;
    if (!a) {
      a = new TImplicitArray(name, Lex, std::min(lo, hi), std::max(lo, hi));
      Lex->AddFunction(a, true);
    } else {
      // An array that is already known is widened in place, so pointers to it stay valid.
      a->Widen(std::min(lo, hi), std::max(lo, hi));
    }
    if (varList) a->MakeAllVariables(varList);
  } while (!Lex->NextIs(';', false));
}

// Builds an array from variables named like elements: a(1) and a(4) give a with range 1 to 4.
// Arrays are created after the scan, in order of first appearance, so changes to Variables cannot
// disturb the loop.
void TExpr::CreateImplicitArrays() {
  std::vector<std::string> order;
  std::map<std::string, std::pair<int32_t, int32_t>> ranges;
  for (int i = 0; i < Lex->Variables.Count(); ++i) {
    const std::string& n = Lex->Variables.Strings(i);
    const size_t p = n.find('(');
    if (p == std::string::npos) continue;
    const std::string base = n.substr(0, p);
    const int32_t idx = StrToInt(n.substr(p + 1, n.size() - p - 2));
    auto it = ranges.find(base);
    if (it == ranges.end()) {
      order.push_back(base);
      ranges[base] = {idx, idx};
    } else {
      it->second.first = std::min(it->second.first, idx);
      it->second.second = std::max(it->second.second, idx);
    }
  }
  for (const auto& b : order)
    Lex->AddFunction(new TImplicitArray(b, Lex, ranges[b].first, ranges[b].second), true);
}

std::unique_ptr<TVariableList> TExpr::MakeVariables(const std::string& s) {
  Lex->SetText(s);
  // Makes loop variables of every level visible to FindFunction, so their names are not taken for
  // unknown variables. It must follow Lex->SetText, which resets the depth.
  Lex->LoopDepth = INT_MAX;
  ClearTokList();
  auto result = std::make_unique<TVariableList>(true, Lex->CaseSensitive);
  try {
    if (Lex->Options.Contains(TLexOption::xImplicitArrays)) CreateImplicitArrays();
    for (;;) {
      TToken t = Lex->NextToken(true);
      if (t.Kind == toType::toSpecial && t.Special == 'e') break;
      if (t.Kind == toType::toSpecial && t.Special == 'l') {
        t = Lex->NextToken(true);
        if (t.Kind == toType::toUnknown) {
          // Variables introduced by let belong to the expression, so they go to Variables and not
          // into the returned list.
          Variables.Add(Lex->MakeVariable(Lex->TokenText));
          continue;
        }
        Lex->PutBackToken(t);
        continue;
      }
      if (t.Kind == toType::toSpecial && t.Special == 'a') {
        ArrayDeclaration(result.get());
        continue;
      }
      // MakeVariable also registers the name, so a second occurrence is no longer unknown and is
      // added only once.
      if (t.Kind == toType::toUnknown) result->Add(Lex->MakeVariable(Lex->TokenText));
    }
    Lex->RemoveVariables(Variables);
  } catch (...) {
    // The names must leave the lexer before result frees the variables.
    Lex->RemoveVariables(*result);
    result.reset();
    ClearTokList();
    throw;
  }
  Lex->LoopDepth = 0;
  return result;
}

namespace Expr {

double EvaluateExpression(const std::string& text, TVariableList* vars, TLexOptions options) {
  auto* lex = new TLex;
  TLexOptions o = TLexOptions::FromBits(lex->Options.ToBits() | options.ToBits());
  o.Include(TLexOption::xImplicitLoopVariables)
      .Include(TLexOption::xNonLocalAssign)
      .Include(TLexOption::xChemicalFormulae);
  lex->Options = o;
  TExpr e(lex, true);
  if (vars) lex->AddVariables(*vars);
  std::unique_ptr<TVariableList> fresh = e.MakeVariables(text);
  if (vars) {
    // With a caller's list, the new variables pass to it and fresh stops owning them; without one,
    // fresh deletes them on return.
    fresh->SetOwnsObjects(false);
    for (int i = 0; i < fresh->Count(); ++i)
      vars->Add(fresh->GetObjects(i));
  }
  // Declared last and so destroyed first, while the lexer and the variables both still exist.
  struct Cleanup {
    TExpr& e;
    TVariableList& l;
    ~Cleanup() {
      // The variables outlive the lexer only in the caller's list.
      e.Lex->RemoveVariables(l);
    }
  } cleanup{e, *fresh};
  e.SetText(text);
  return e.Value(false, nullptr);
}

} // namespace Expr
