// The stack-machine evaluator, its static check and trace, and the run-time
// side of implicit loops, iterating functions and arrays.
#include <climits>
#include <cmath>

#include "utils/Expr.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

// Indexed by the numeric value of toType, so the names must stand in the enum's order. A kind
// inserted into the enum without its name here shifts the text printed for the kinds after it.
constexpr const char* KindNames[] = {
    "toNumber",          "toVariable",       "toOperator",   "toSpecial",        "toUnknown",
    "toMonadicFunction", "toDiadicFunction", "toPVariable",  "toThreadVariable", "toStore",
    "toThreadStore",     "toDrop",           "toDup",        "toIterationStart", "toIterationNext",
    "toArrayLow",        "toArrayLow2",      "toArrayLow3",  "toArrayLow4",      "toArrayLow5",
    "toArrayLowMax",     "toArrayHigh",      "toArrayHigh2", "toArrayHigh3",     "toArrayHigh4",
    "toArrayHigh5",      "toArrayHighMax",   "toArrayStore", "toStartLoop",      "toEndLoop",
    "toLoopVar",         "toFunction",       "toFunction1",  "toFunction2",      "toFunction3"};

// The pool state a program's variable access was chosen for.
uint64_t PoolKey() {
  // The worker count sits in the high 32 bits and the slot need in the low 32, so a change in
  // either gives a different key. The casts through uint32_t keep sign bits of one half out of the
  // other.
  return (uint64_t(uint32_t(Worker::NWorkers())) << 32) | uint32_t(Expr::SlotsNeeded());
}

// Relies on the lower-bound kinds and upper-bound kinds being adjacent in the enum. Run uses the
// same layout to turn a kind into a dimension number.
bool IsArrayBound(toType k) {
  return k >= toType::toArrayLow && k <= toType::toArrayHighMax;
}

} // namespace

std::string TokenKindName(toType t) {
  // Function kinds are open-ended: toFunction + n stands for a call with n arguments. The table
  // stops at three, so a call with five arguments takes the fallback and prints as toFunction5.
  const int32_t k = int32_t(t);
  if (k >= 0 && k < int32_t(std::size(KindNames))) return KindNames[k];
  return "toFunction" + IntToStr(k - int32_t(toType::toFunction));
}

// ---------------------------------------------------------------------------
// TEvaluator

TEvaluator::~TEvaluator() = default;

// TokenCount, not Tokens.size(), is the program length, because the vector grows ten entries at a
// time and may have spare ones at the end. Adding a token withdraws the earlier check, so Value
// refuses to run until CheckStack has passed again. The result is the index of the new token.
int32_t TEvaluator::AddToken(const TToken& t) {
  if (TokenCount >= int32_t(Tokens.size())) Tokens.resize(Tokens.size() + 10);
  Tokens[size_t(TokenCount)] = t;
  m_checked = false;
  return TokenCount++;
}

void TEvaluator::ClearTokList() {
  Tokens.clear();
  TokenCount = 0;
  m_checked = false;
  std::lock_guard<std::mutex> l(m_savedLock);
  // A suspended state holds an index into the token list, so it means nothing once the tokens are
  // gone. The count is reset under the same lock to stay equal to the number of non-null entries.
  m_saved.clear();
  m_savedCount.store(0);
}

// Walks the tokens once in storage order, tracking how many values the stack would hold instead of
// computing them. Run has no bounds checks of its own and depends on this pass for stack room,
// loop nesting and the end marker. m_checked is cleared first and set last, so a throw on the way
// leaves the program unrunnable.
void TEvaluator::CheckStack() {
  m_checked = false;
  int32_t count = 0, depth = 0;
  int32_t bodyStart[ExprMaxLoops] = {}; // count at the start of each open loop body
  int32_t loopAt[ExprMaxLoops] = {};
  bool mainOnly = false;
  int32_t slotLimit = INT_MAX;
  auto loopError = [] { throw EExprError("TExpr: Bad loop structure"); };
  int32_t i = 0;
  for (; i < TokenCount; ++i) {
    const TToken& t = Tokens[size_t(i)];
    const toType k = t.Kind;
    if (k == toType::toSpecial) break;
    bool zeroAllowed = false;
    switch (k) {
    case toType::toNumber:
    case toType::toLoopVar:
      // Loop variables are numbered from 1 at the outermost loop, so a reference is valid only
      // inside at least N open loops. In a single loop, N = 2 is rejected.
      if (k == toType::toLoopVar && (t.N < 1 || t.N > depth)) loopError();
      ++count;
      break;
    case toType::toPVariable:
      // This kind reads slot 0 directly whatever the thread, so one such token ties the whole
      // program to the thread that has slot 0.
      mainOnly = true;
      ++count;
      break;
    case toType::toThreadVariable:
      // The program can serve no more slots than its smallest variable has. With variables of 4
      // and 8 slots the limit is 4, and Value turns away slots 4 and up.
      slotLimit = std::min(slotLimit, t.Variable->SlotCount());
      ++count;
      break;
    case toType::toDup:
      if (t.N < 0 || t.N >= count) throw EExprError("TExpr: Stack Problem in Dup");
      ++count;
      break;
    case toType::toMonadicFunction:
      break;
    case toType::toStore:
      mainOnly = true;
      break;
    case toType::toThreadStore:
      slotLimit = std::min(slotLimit, t.Variable->SlotCount());
      break;
    case toType::toIterationStart:
      // The iteration start comes before its loop is opened and writes the accumulator at the
      // current depth, so that index must still be inside the per-loop arrays.
      if (depth >= ExprMaxLoops) loopError();
      break;
    case toType::toIterationNext:
      if (depth < 1) loopError();
      break;
    case toType::toDiadicFunction:
      --count;
      break;
    case toType::toDrop:
      if (t.N < 0 || t.N >= count) throw EExprError("TExpr: Stack Problem in drop");
      --count;
      // Dropping the last value is legal between statements, so an empty stack is accepted here.
      // For most other tokens a count of zero means an operand was missing.
      zeroAllowed = true;
      break;
    case toType::toStartLoop:
      // The jump must land on the matching end, which jumps back to the body.
      if (depth >= ExprMaxLoops || t.N < 1 || i + t.N >= TokenCount ||
          Tokens[size_t(i + t.N)].Kind != toType::toEndLoop || Tokens[size_t(i + t.N)].N != t.N - 1)
        loopError();
      // Both bounds are consumed before the body runs. At run time a placeholder takes one of
      // their places until the first pass, so it needs no extra stack room.
      count -= 2;
      loopAt[depth] = i;
      bodyStart[depth++] = count;
      zeroAllowed = true;
      break;
    case toType::toEndLoop:
      // Each pass must leave exactly one value, or the stack would drift.
      if (depth < 1 || loopAt[depth - 1] + t.N + 1 != i || count != bodyStart[depth - 1] + 1)
        loopError();
      --depth;
      break;
    case toType::toArrayStore:
      count -= t.Array->NArgs;
      break;
    case toType::toVariable:
    case toType::toOperator:
    case toType::toUnknown:
      throw EExprError("TExpr: Bad Token Type");
    default:
      if (IsArrayBound(k)) {
        ++count;
      } else if (k >= toType::toFunction) {
        // A call takes n values and leaves one: three arguments lower the count by 2, none raises
        // it by 1. Too few arguments show up as a count below 1 in the test after the switch.
        count -= int32_t(k) - int32_t(toType::toFunction) - 1;
      } else {
        throw EExprError("TExpr: Bad Token Type");
      }
    }
    if (count > ExprStackSize || count < 1) {
      if (!(count == 0 && zeroAllowed)) throw EExprError("TExpr: Stack Problem");
    }
  }
  if (i >= TokenCount) throw EExprError("TExpr: Stack Problem"); // no end marker
  // The walk stops at the first end marker, so a loop whose end lies behind the marker is still
  // open here and is rejected.
  if (depth != 0) loopError();
  if (count != 1) throw EExprError("TExpr: Stack Imbalance ");
  m_mainOnly = mainOnly;
  m_slotLimit = slotLimit;
  m_poolKey = PoolKey();
  m_checked = true;
}

// Compares the pool now with the pool at the last successful CheckStack. A true result means the
// choice between direct and per-thread variable access may no longer fit.
bool TEvaluator::Stale() const {
  return m_poolKey != PoolKey();
}

// Answers for the calling thread alone, since each slot keeps its own saved state. A thread
// without a slot gets false.
bool TEvaluator::Suspended() const {
  const int32_t slot = Expr::ThreadSlot();
  std::lock_guard<std::mutex> l(m_savedLock);
  return slot >= 0 && size_t(slot) < m_saved.size() && m_saved[size_t(slot)] != nullptr;
}

// Runs the checked program from its start, or from the calling thread's saved state when resume is
// set. The working state is local, so threads with different slots can evaluate the same token
// list with separate stacks and loop counters.
double TEvaluator::Value(bool resume, TextChannel* trace) {
  if (TokenCount == 0) throw EExprError("TExpr: No Expression");
  if (!m_checked) throw EExprError("TExpr: Stack Problem");
  const int32_t slot = Expr::ThreadSlot();
  // A program compiled for direct main-thread access, or before the pool
  // grew, would make workers share slots: refuse rather than mix values.
  if (slot < 0) throw EExprError("TExpr: Evaluation on a thread without a value slot");
  if (slot != 0 && (m_mainOnly || slot >= m_slotLimit))
    throw EExprError("TExpr: Expression compiled for another worker pool; recompile it");
  TEvaluatorState s;
  if (resume) {
    std::unique_ptr<TEvaluatorState> saved;
    {
      std::lock_guard<std::mutex> l(m_savedLock);
      if (size_t(slot) < m_saved.size() && m_saved[size_t(slot)]) {
        // Moving the state out means one suspension can be resumed once. If the resumed run is
        // interrupted again, Run stores a new state.
        saved = std::move(m_saved[size_t(slot)]);
        m_savedCount.fetch_sub(1);
      }
    }
    if (!saved) throw EExprError("TExpr: Not suspended");
    // A fresh start abandons whatever this thread had suspended, so a later resume cannot pick up
    // an outdated run. Testing the atomic count first spares the usual case the mutex.
    s = *saved;
  } else if (m_savedCount.load(std::memory_order_relaxed) > 0) {
    std::lock_guard<std::mutex> l(m_savedLock);
    if (size_t(slot) < m_saved.size() && m_saved[size_t(slot)]) {
      m_saved[size_t(slot)].reset();
      m_savedCount.fetch_sub(1);
    }
  }
  return trace ? Run<true>(s, trace, slot) : Run<false>(s, nullptr, slot);
}

// The stack grows downwards: sp[0] is the top and sp[1] the value pushed before it. Tracing is a
// template parameter, so the untraced loop carries no test for it. tok and sp live outside the try
// block because the handler needs them to record where the run stopped.
template <bool Traced>
double TEvaluator::Run(TEvaluatorState& s, TextChannel* trace, int32_t slot) {
  const TToken* const base = Tokens.data();
  const TToken* tok = base + s.Token;
  double* sp = s.Stack + s.SP;
  try {
    for (;;) {
      if constexpr (Traced) {
        std::string line;
        // Printed from the bottom of the stack to the top, so the newest value is the last on the
        // line.
        for (double* p = s.Stack + ExprStackSize - 1; p >= sp; --p)
          line += FloatToStr(*p) + " ";
        trace->WriteLn(line);
        DumpToken(*trace, int32_t(tok - base));
      }
      switch (tok->Kind) {
      case toType::toSpecial:
        goto done;
      case toType::toNumber:
        *--sp = tok->Number;
        break;
      case toType::toMonadicFunction:
        if (tok->Inline == 5)
          sp[0] = -sp[0];
        else if (tok->Inline == 6)
          sp[0] = std::sqrt(sp[0]);
        else
          sp[0] = tok->Monadic.Fn(sp[0]);
        break;
      case toType::toDiadicFunction:
        // The left operand was pushed first and lies in sp[1]. For 7 - 2 the stack has sp[1] = 7
        // and sp[0] = 2; the result 5 replaces the 7, and the pop below makes it the top.
        switch (tok->Inline) {
        case 1:
          sp[1] += sp[0];
          break;
        case 2:
          sp[1] -= sp[0];
          break;
        case 3:
          sp[1] *= sp[0];
          break;
        case 4:
          sp[1] /= sp[0];
          break;
        default:
          sp[1] = tok->Diadic.Fn(sp[1], sp[0]);
        }
        ++sp;
        break;
      case toType::toPVariable:
        *--sp = tok->Variable->Slots()[0].Value;
        break;
      case toType::toThreadVariable:
        *--sp = tok->Variable->Slots()[slot].Value;
        break;
      case toType::toStore:
        tok->Variable->Slots()[0].Value = sp[0];
        break;
      case toType::toThreadStore:
        tok->Variable->Slots()[slot].Value = sp[0];
        break;
      case toType::toDrop:
        // Removes the value N places below the top by moving those above it over the gap. With N =
        // 1 the top replaces its neighbour; with N = 0 nothing moves and the top is simply popped.
        for (int32_t k = tok->N; k > 0; --k)
          sp[k] = sp[k - 1];
        ++sp;
        break;
      case toType::toDup: {
        // Read before the push, so N counts from the old top and N = 0 duplicates it.
        const double v = sp[tok->N];
        *--sp = v;
        break;
      }
      case toType::toIterationStart:
        tok->Iter->StartIteration(s);
        break;
      case toType::toIterationNext:
        // Counted before the call, so NextIteration sees 1 on the first pass. Mean divides by this
        // count, and max and min use it to recognise the first value.
        s.IterCount[s.LoopDepth - 1] += 1;
        sp[0] = tok->Iter->NextIteration(s, sp[0]);
        break;
      case toType::toArrayStore: {
        const int32_t d = tok->Array->NArgs;
        // The span starts at the top of the stack, so args[0] is the value and the indices follow,
        // the last pushed first. The value is then moved over the deepest index and stays as the
        // result of the assignment.
        tok->Array->Store(std::span<const double>(sp, size_t(d) + 1));
        sp[d] = sp[0];
        sp += d;
        break;
      }
      case toType::toStartLoop: {
        const int32_t l = s.LoopDepth++;
        // The upper bound is on top and the lower one below it. The half added lets a bound that
        // came out as 2.9999999 still include pass 3.
        s.LoopEnd[l] = sp[0] + 0.5;
        ++sp;
        // Control jumps to the loop end, which increments before it tests, so the variable starts
        // one too low. For 1 to 3 it starts at 0 and the passes see 1, 2 and 3; at 4 the test
        // against 3.5 fails. For 1 to 0 no pass runs and the placeholder 0 becomes the loop's
        // value.
        s.LoopVar[l] = sp[0] - 1;
        sp[0] = 0;
        tok += tok->N;
        continue;
      }
      case toType::toEndLoop: {
        const int32_t l = s.LoopDepth - 1;
        s.LoopVar[l] += 1;
        if (s.LoopVar[l] < s.LoopEnd[l]) {
          // Discards the value of the previous pass, or the placeholder, before the next one. The
          // last pass's value is kept, which for an iterating function is its final running
          // result.
          ++sp;
          tok -= tok->N;
          continue;
        }
        s.LoopDepth = l;
        break;
      }
      case toType::toLoopVar:
        *--sp = s.LoopVar[tok->N - 1];
        break;
      default:
        if (IsArrayBound(tok->Kind)) {
          // The first six kinds are lower bounds and the next six upper bounds. An offset of 7
          // therefore asks for UpperBound(1).
          const int32_t k = int32_t(tok->Kind) - int32_t(toType::toArrayLow);
          *--sp = k < 6 ? tok->Array->LowerBound(k) : tok->Array->UpperBound(k - 6);
        } else {
          const int32_t n = int32_t(tok->Kind) - int32_t(toType::toFunction);
          // The result is held aside until the call has returned, so an EAbort leaves sp and the
          // arguments untouched for the repeat. As with array stores, args[0] is the argument
          // pushed last.
          const double r = tok->Function->Value(std::span<const double>(sp, size_t(n)));
          sp += n - 1;
          sp[0] = r;
        }
      }
      ++tok;
    }
  done:
    if constexpr (Traced) trace->WriteLn("Result: " + FloatToStr(sp[0]));
    return sp[0];
  } catch (const EAbort&) {
    // The stack still holds what it held before the interrupted token, so
    // a resumed run re-executes that token.
    const toType k = tok->Kind;
    // Only tokens that can be repeated from an unchanged stack may be suspended. toIterationNext
    // is not among them: its pass count has already been raised, and a repeat would count the pass
    // twice.
    if (!(k == toType::toMonadicFunction || k == toType::toDiadicFunction ||
          k == toType::toArrayStore || k >= toType::toFunction))
      throw EExprError("TExpr: Can't suspend");
    auto saved = std::make_unique<TEvaluatorState>(s);
    saved->Token = int32_t(tok - base);
    saved->SP = int32_t(sp - s.Stack);
    {
      std::lock_guard<std::mutex> l(m_savedLock);
      if (m_saved.size() <= size_t(slot)) m_saved.resize(size_t(slot) + 1);
      // The count rises only when the entry was empty, so that replacing a state does not count it
      // twice.
      if (!m_saved[size_t(slot)]) m_savedCount.fetch_add(1);
      m_saved[size_t(slot)] = std::move(saved);
    }
    throw;
  }
}

void TEvaluator::Dump(TextChannel& trace) const {
  for (int32_t p = 0; p < TokenCount; ++p)
    DumpToken(trace, p);
}

// Also covers kinds that CheckStack rejects, such as toVariable and toOperator, so a program can
// be dumped before it is runnable.
void TEvaluator::DumpToken(TextChannel& trace, int32_t p) const {
  const TToken& t = Tokens.at(size_t(p));
  std::string s = Format("%3d:%20s", p, TokenKindName(t.Kind));
  // Appended piece by piece: operator+ chains on temporaries draw spurious
  // -Wrestrict warnings from GCC 12 in optimised builds.
  auto add = [&s](std::initializer_list<std::string_view> parts) {
    for (std::string_view q : parts)
      s.append(q);
  };
  switch (t.Kind) {
  case toType::toNumber:
    add({FloatToStr(t.Number)});
    break;
  case toType::toVariable:
  case toType::toThreadVariable:
    add({t.Variable->Name, " ", FloatToStr(t.Variable->GetValue())});
    break;
  case toType::toPVariable:
  case toType::toStore:
    add({FloatToStr(t.Variable->Slots()[0].Value)});
    break;
  case toType::toMonadicFunction:
    add({t.Monadic.Obj->Name});
    break;
  case toType::toDiadicFunction:
    add({t.Diadic.Obj->Name});
    break;
  case toType::toOperator:
    add({t.Operator->Name, " ", IntToStr(t.Operator->NArgs)});
    break;
  case toType::toSpecial:
    add({IntToStr(uint8_t(t.Special))});
    break;
  case toType::toDup:
  case toType::toStartLoop:
  case toType::toEndLoop:
  case toType::toLoopVar:
    add({IntToStr(t.N)});
    break;
  case toType::toIterationStart:
  case toType::toIterationNext:
    add({t.Iter->Name, " ", IntToStr(t.Iter->NArgs)});
    break;
  case toType::toArrayLow:
  case toType::toArrayHigh:
  case toType::toArrayStore:
    add({t.Array->Name, " ", IntToStr(t.Array->NArgs)});
    break;
  default:
    if (t.Kind >= toType::toFunction) {
      TFunction* f = t.Function;
      add({f->Name, " ", IntToStr(f->NArgs), " ", f->ClassName()});
      // Showing the value of a function without arguments means calling it, so a dump or trace
      // runs that function's code as well.
      if (t.Kind == toType::toFunction && std::string_view(f->ClassName()) != "TMNodeVariable")
        add({" ", FloatToStr(f->Value({}))});
    }
  }
  trace.WriteLn(s);
}

// ---------------------------------------------------------------------------
// Arrays

TVectorVariable::TVectorVariable(std::string name, int32_t length, bool strict)
    : TArray(std::move(name), 1, ""), Data(size_t(std::max(length, 0)), 0.0), Strict(strict) {}

double TVectorVariable::Value(std::span<const double> args) {
  const double i = args[0];
  const double n = double(Data.size());
  // Indices count from 0 and go to the nearest element. With three elements 2.4 reads element 2,
  // while 2.5 is out of range. A NaN fails both comparisons and is treated as out of range.
  if (i > -0.5 && i < n - 0.5) return Data[size_t(std::nearbyint(i))];
  if (Strict)
    throw EExprError(Format("Read from %s[%g] bound = %d", Name, i, int32_t(Data.size())));
  return 0;
}

void TVectorVariable::Store(std::span<const double> args) {
  // args[0] is the value to write and args[1] the index, the order in which the evaluator's stack
  // presents them. Without Strict an out-of-range write is dropped silently, matching the 0 that
  // such a read gives.
  const double i = args[1];
  const double n = double(Data.size());
  if (i > -0.5 && i < n - 0.5)
    Data[size_t(std::nearbyint(i))] = args[0];
  else if (Strict)
    throw EExprError(Format("Write to %s[%g] bound = %d", Name, i, int32_t(Data.size())));
}

namespace {

// An implicit array grows to take any index it is given; a stray huge index
// must not make it allocate without bound.
constexpr int64_t MaxImplicitArrayLength = 1000000;

int32_t RoundIndex(double x) {
  const double r = std::nearbyint(x);
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // too. Converting such a value to int32_t would be undefined.
  if (!(r >= INT32_MIN && r <= INT32_MAX)) RaiseRangeError();
  return int32_t(r);
}

} // namespace

TImplicitArray::TImplicitArray(std::string name, TLex* lex, int32_t low, int32_t high)
    : TArray(std::move(name), 1, ""), Lex(lex), Low(low), High(high) {
  if (High < Low) High = Low;
  Elements.assign(size_t(High - Low + 1), nullptr);
}

TImplicitArray::~TImplicitArray() {
  // Each variable must leave the lexer's table while it still exists; m_owned itself is destroyed
  // after this body. Variables found in the lexer or handed to an owner list are not in m_owned
  // and stay.
  for (auto& v : m_owned)
    if (Lex) Lex->RemoveVariable(v.get());
}

// Extends the range to cover low to high and never shrinks it. From 1..5, a request for 0 gives
// 0..5 and the old elements move up one place. The checks come before any change, so a refusal
// leaves the array as it was.
void TImplicitArray::Widen(int32_t low, int32_t high) {
  const int32_t nl = std::min(low, Low), nh = std::max(high, High);
  if (nl == Low && nh == High) return;
  if (int64_t(nh) - nl + 1 > MaxImplicitArrayLength) RaiseRangeError();
  // Widening changes shared tables: only the thread that parses may do it.
  if (Expr::ThreadSlot() != 0) throw EExprError("Implicit array " + Name + " widened in worker");
  std::vector<TVariable*> e(size_t(nh - nl + 1), nullptr);
  for (size_t k = 0; k < Elements.size(); ++k)
    e[size_t(Low - nl) + k] = Elements[k];
  Elements.swap(e);
  Low = nl;
  High = nh;
}

TVariable* TImplicitArray::Create(int32_t i, TVariableList* owner) {
  if (Expr::ThreadSlot() != 0) throw EExprError("Implicit array " + Name + " widened in worker");
  const std::string n = Name + "(" + IntToStr(i) + ")";
  TVariable* v = Lex->MakeVariable(n);
  if (owner) {
    owner->Add(v);
  } else {
    m_owned.emplace_back(v);
  }
  return v;
}

TVariable* TImplicitArray::FindIndex(int32_t i, bool create) {
  // Must come before the reference below is taken, because widening swaps the vector that the
  // reference points into. The range grows even when create is false and the result is null.
  Widen(i, i);
  TVariable*& ref = Elements[size_t(i - Low)];
  if (!ref) {
    int k;
    const std::string n = Name + "(" + IntToStr(i) + ")";
    // An element may already exist in the lexer as an ordinary variable named like a(3). It is
    // then shared rather than duplicated, so both spellings reach the same value.
    if (Lex->Variables.Find(n, k, Lex->CaseSensitive))
      ref = Lex->Variables.GetObjects(k);
    else if (create)
      ref = Create(i, nullptr);
  }
  return ref;
}

double TImplicitArray::Value(std::span<const double> args) {
  // Reading an element that does not exist yet creates its variable. On a worker that creation
  // throws, so elements used there have to exist beforehand.
  return FindIndex(RoundIndex(args[0]), true)->GetValue();
}

void TImplicitArray::Store(std::span<const double> args) {
  FindIndex(RoundIndex(args[1]), true)->SetValue(args[0]);
}

// Fills every gap between Low and High, after which an access within that range needs no creation
// and can be made from a worker. New variables go to varList, or to m_owned when it is null.
void TImplicitArray::MakeAllVariables(TVariableList* varList) {
  for (int32_t i = Low; i <= High; ++i) {
    TVariable*& ref = Elements[size_t(i - Low)];
    if (ref) continue;
    int k;
    const std::string n = Name + "(" + IntToStr(i) + ")";
    if (Lex->Variables.Find(n, k, Lex->CaseSensitive))
      ref = Lex->Variables.GetObjects(k);
    else
      ref = Create(i, varList);
  }
}

// ---------------------------------------------------------------------------
// Implicit loop variables and iterating functions

TImplicitLoopVariable::TImplicitLoopVariable(std::string name, int32_t level)
    : TFunction(std::move(name), 0, ""), Level(level) {}

int32_t TImplicitLoopVariable::Compile(TEvaluator& e, int32_t) {
  TToken t;
  t.Kind = toType::toLoopVar;
  t.N = Level;
  return e.AddToken(t);
}

// A negative nArgs asks for the per-pass step of an implicit loop; otherwise the function compiles
// as an ordinary call over its arguments.
int32_t TIteratingFunction::Compile(TEvaluator& e, int32_t nArgs) {
  if (nArgs >= 0) return TFunction::Compile(e, nArgs);
  TToken t;
  t.Kind = toType::toIterationNext;
  t.Iter = this;
  return e.AddToken(t);
}

// Runs before the loop is opened, so LoopDepth is the index the coming loop will get.
// NextIteration runs inside the loop and finds the same entry at LoopDepth - 1.
void TIteratingFunction::StartIteration(TEvaluatorState& s) {
  s.Accum[s.LoopDepth] = 0;
  s.IterCount[s.LoopDepth] = 0;
}

double TSumFunction::NextIteration(TEvaluatorState& s, double x) {
  return s.Accum[s.LoopDepth - 1] += x;
}
double TMeanFunction::NextIteration(TEvaluatorState& s, double x) {
  const int32_t l = s.LoopDepth - 1;
  s.Accum[l] += x;
  return s.Accum[l] / s.IterCount[l];
}
double TMaxFunction::NextIteration(TEvaluatorState& s, double x) {
  const int32_t l = s.LoopDepth - 1;
  // The first value is taken unconditionally, since the starting 0 would otherwise win over a
  // series of negative numbers.
  if (s.IterCount[l] == 1 || x > s.Accum[l]) s.Accum[l] = x;
  return s.Accum[l];
}
double TMinFunction::NextIteration(TEvaluatorState& s, double x) {
  const int32_t l = s.LoopDepth - 1;
  if (s.IterCount[l] == 1 || x < s.Accum[l]) s.Accum[l] = x;
  return s.Accum[l];
}

double TSumFunction::Value(std::span<const double> args) {
  double r = 0;
  for (double x : args)
    r += x;
  return r;
}
double TMeanFunction::Value(std::span<const double> args) {
  double r = 0;
  for (double x : args)
    r += x;
  return args.empty() ? 0 : r / double(args.size());
}
double TMaxFunction::Value(std::span<const double> args) {
  // Needs at least one argument, unlike sum and mean, which return 0 for none.
  double r = args[0];
  for (size_t k = 1; k < args.size(); ++k)
    if (args[k] > r) r = args[k];
  return r;
}
double TMinFunction::Value(std::span<const double> args) {
  double r = args[0];
  for (size_t k = 1; k < args.size(); ++k)
    if (args[k] < r) r = args[k];
  return r;
}

namespace Expr {

void MakeImplicitLoopVariablesAndFunctions() {
  ImplicitLoopVariables = new TCaseStringList(false);
  const char* names[] = {"i", "j", "k"};
  // The name fixes the nesting level: i belongs to the outermost loop, j to the second and k to
  // the third. CheckStack therefore rejects j in a program with a single loop.
  for (int32_t l = 1; l <= 3; ++l)
    ImplicitLoopVariables->AddObject(names[l - 1], new TImplicitLoopVariable(names[l - 1], l));
  ImplicitLoopVariables->AddObject("sum", new TSumFunction("sum", 1, ""));
  ImplicitLoopVariables->AddObject("mean", new TMeanFunction("mean", 1, ""));
  ImplicitLoopVariables->AddObject("max", new TMaxFunction("max", 1, ""));
  ImplicitLoopVariables->AddObject("min", new TMinFunction("min", 1, ""));
}

} // namespace Expr
