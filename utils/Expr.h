// The expression language of user formulas: the lexer and symbol tables, the
// one-pass compiler to a stack-machine program, the evaluator that runs one
// program on many threads at once, and the built-in and add-on functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/EnumInfo.h"
#include "utils/RunTime.h"

class TextChannel;

ORV_DECLARE_EXCEPTION(EExprError, Exception);
// Syntax errors of formulas: an expected class, shown as a plain message.
ORV_DECLARE_EXCEPTION(EExprFormatError, EExprError);

class TTokenNode;
class TVariable;
class TFunction;
class TOperator;
class TMonadicFunction;
class TDiadicFunction;
class TIteratingFunction;
class TArray;
class TEvaluator;
class TExpr;
class TLex;
class TExprNode;

// Token kinds of the lexer and, at the same time, the evaluator's opcodes.
// A call of a function with n arguments has the kind toFunction + n.
enum class toType : int32_t {
  toNumber,
  toVariable,
  toOperator,
  toSpecial,
  toUnknown,
  toMonadicFunction,
  toDiadicFunction,
  toPVariable,
  toThreadVariable,
  toStore,
  toThreadStore,
  toDrop,
  toDup,
  toIterationStart,
  toIterationNext,
  toArrayLow,
  toArrayLow2,
  toArrayLow3,
  toArrayLow4,
  toArrayLow5,
  toArrayLowMax,
  toArrayHigh,
  toArrayHigh2,
  toArrayHigh3,
  toArrayHigh4,
  toArrayHigh5,
  toArrayHighMax,
  toArrayStore,
  toStartLoop,
  toEndLoop,
  toLoopVar,
  toFunction,
  toFunction1,
  toFunction2,
  toFunction3,
};
constexpr toType CallKind(int32_t nArgs) {
  return toType(int32_t(toType::toFunction) + nArgs);
}
constexpr toType operator+(toType t, int32_t d) {
  return toType(int32_t(t) + d);
}
// The opcode's name as the trace writes it.
std::string TokenKindName(toType t);

using TFunction1 = double (*)(double);
using TFunction2 = double (*)(double, double);
// Arguments in reverse order: element 0 is the last argument of the call.
using TFunctionV = double (*)(std::span<const double> args);

// The token record of the lexer and the program. For toPVariable and
// toStore the variable itself is held, and its main-thread slot is addressed
// through it, so a later growth of the slot array cannot leave the program
// pointing at freed storage.
struct TToken {
  toType Kind = toType::toSpecial;
  // For one- and two-argument routines the evaluator computes inline (the
  // basic arithmetic, negation, square root): which one; 0 = call Fn.
  uint8_t Inline = 0;
  union {
    double Number;
    TVariable* Variable; // toVariable, toPVariable, toThreadVariable, toStore, toThreadStore
    TOperator* Operator;
    char Special = 'e';
    struct {
      TFunction1 Fn;
      TMonadicFunction* Obj;
    } Monadic;
    struct {
      TFunction2 Fn;
      TDiadicFunction* Obj;
    } Diadic;
    int32_t N;                // toDrop, toDup, toStartLoop, toEndLoop, toLoopVar
    TIteratingFunction* Iter; // toIterationStart, toIterationNext
    TArray* Array;            // toArrayLow.., toArrayHigh.., toArrayStore
    TFunction* Function;      // calls; the lexer's toFunction
  };
};
using PToken = TToken*;
using TTokenArray = std::vector<TToken>;

enum class TLexOption : uint32_t {
  xGlobalVariables,
  xGlobalFunctions,
  xFundamentalConstants,
  xImplicitLoopVariables,
  xBinary,
  xOctal,
  xCHex,
  xPascalHex,
  xLoadedFunctions,
  xNonLocalAssign,
  xChemicalFormulae,
  xImplicitArrays,
};
using TLexOptions = EnumSet<TLexOption>;

enum class TOperatorProperty : uint32_t {
  opAssociative,
  opCommutative,
  opDiscardSingleArg,
  opNoEvaluate
};
using TOperatorProperties = EnumSet<TOperatorProperty>;

enum class TEvaluatorOption : uint32_t { evoZeroOverZero, evoPureImag };
using TEvaluatorOptions = EnumSet<TEvaluatorOption>;

// ---------------------------------------------------------------------------
// String lists used as symbol tables: sorted names with an attached object.

class TCaseStringList {
public:
  explicit TCaseStringList(bool caseSensitive = false) : m_caseSensitive(caseSensitive) {}
  virtual ~TCaseStringList();
  TCaseStringList(const TCaseStringList&) = delete;
  TCaseStringList& operator=(const TCaseStringList&) = delete;

  int Count() const { return int(m_items.size()); }
  const std::string& Strings(int i) const { return m_items.at(size_t(i)).Name; }
  TTokenNode* Objects(int i) const { return m_items.at(size_t(i)).Obj; }
  bool CaseSensitive() const { return m_caseSensitive; }
  void SetCaseSensitive(bool b); // re-sorts
  bool Duplicates() const { return m_dupAccept; }
  void SetDuplicatesAccepted(bool b) { m_dupAccept = b; }

  // Binary search when caseSensitive is the list's own mode, else a scan.
  bool Find(std::string_view s, int& index, bool caseSensitive) const;
  bool Find(std::string_view s, int& index) const { return Find(s, index, m_caseSensitive); }
  int IndexOf(std::string_view s, bool caseSensitive) const;
  int IndexOf(std::string_view s) const { return IndexOf(s, m_caseSensitive); }
  // Refused duplicates raise "String list does not allow duplicates".
  int AddObject(const std::string& s, TTokenNode* obj);
  virtual void Delete(int i);
  // Items from the last to the first.
  void Clear();
  TTokenNode* Extract(int i); // removes without freeing

protected:
  struct Item {
    std::string Name;
    TTokenNode* Obj;
  };
  int Compare(std::string_view a, std::string_view b) const;
  std::vector<Item> m_items;
  bool m_caseSensitive;
  bool m_dupAccept = false;
  bool m_owns = false;
};

// Frees its objects while OwnsObjects is set.
class TOwnedCaseStringList : public TCaseStringList {
public:
  explicit TOwnedCaseStringList(bool caseSensitive = false) : TCaseStringList(caseSensitive) {
    m_owns = true;
  }
  ~TOwnedCaseStringList() override;
  bool OwnsObjects() const { return m_owns; }
  void SetOwnsObjects(bool b) { m_owns = b; }
  void Delete(int i) override;
  void SetCapacity(int n);
};

class TTokenNodeList : public TOwnedCaseStringList {
public:
  TTokenNodeList() : TOwnedCaseStringList(true) {}
};

class TVariableList : public TTokenNodeList {
public:
  TVariableList() = default;
  explicit TVariableList(bool owns, bool caseSensitive = true) {
    m_owns = owns;
    SetCaseSensitive(caseSensitive);
  }
  int Add(TVariable* v);
  TVariable* GetObjects(int i) const;
  void SetObjects(int i, TVariable* v);
  void CheckThreadVars();
  std::string VariableValues() const;
};

// ---------------------------------------------------------------------------
// Names an expression can use.

class TTokenNode {
public:
  explicit TTokenNode(std::string help = {}) : Help(std::move(help)) {}
  virtual ~TTokenNode() = default;
  TTokenNode(const TTokenNode&) = delete;
  TTokenNode& operator=(const TTokenNode&) = delete;
  virtual const char* ClassName() const { return "TTokenNode"; }
  // Emits this token's code; nArgs < 0 means the node's own count. Returns
  // the index of the last token emitted.
  virtual int32_t Compile(TEvaluator& e, int32_t nArgs) = 0;
  // A new tree node standing for this token, without children.
  virtual TExprNode* CreateExprNode();
  TExprNode* CreateExprNode(TExprNode* A);
  TExprNode* CreateExprNode(TExprNode* A, TExprNode* B);
  std::string Help;
};

// One value per thread; each slot sits on its own cache line, so threads
// writing their own values never share a line.
class TVariable : public TTokenNode {
public:
  explicit TVariable(std::string name);
  const char* ClassName() const override { return "TVariable"; }
  int32_t Compile(TEvaluator& e, int32_t nArgs) override;
  using TTokenNode::CreateExprNode;
  TExprNode* CreateExprNode() override;

  double GetValue() const; // the calling thread's slot
  void SetValue(double v); // the calling thread's slot only
  void SetAllValues();     // the calling thread's value into every slot
  double SlotValue(int32_t slot) const { return m_slots.at(size_t(slot)).Value; }
  int32_t SlotCount() const { return int32_t(m_slots.size()); }
  // Grows (never shrinks) to `n` slots, new ones taking slot 0's value; main thread.
  void EnsureSlots(int32_t n);

  std::string Name;

  struct alignas(64) Slot {
    double Value = 0;
  };
  // The hot path reads slots directly; the program guarantees the index.
  Slot* Slots() { return m_slots.data(); }

private:
  std::vector<Slot> m_slots;
};

class TFunction : public TTokenNode {
public:
  TFunction(std::string name, int32_t nArgs, std::string help, TOperatorProperties props = {});
  const char* ClassName() const override { return "TFunction"; }
  int32_t Compile(TEvaluator& e, int32_t nArgs) override;
  using TTokenNode::CreateExprNode;
  TExprNode* CreateExprNode() override;
  virtual double Value(std::span<const double> args) = 0;
  std::string Name;
  int32_t NArgs;
  TOperatorProperties Props;
};

class TConstant : public TFunction {
public:
  TConstant(double value, std::string name, std::string help);
  const char* ClassName() const override { return "TConstant"; }
  int32_t Compile(TEvaluator& e, int32_t nArgs) override;
  double Value(std::span<const double>) override { return ConstValue; }
  double ConstValue;
};

class TMonadicFunction : public TFunction {
public:
  TMonadicFunction(TFunction1 fn, std::string name, std::string help);
  const char* ClassName() const override { return "TMonadicFunction"; }
  int32_t Compile(TEvaluator& e, int32_t nArgs) override;
  double Value(std::span<const double> args) override { return Fn(args[0]); }
  TFunction1 Fn;
};

class TDiadicFunction : public TFunction {
public:
  TDiadicFunction(TFunction2 fn, std::string name, std::string help,
                  TOperatorProperties props = {});
  const char* ClassName() const override { return "TDiadicFunction"; }
  int32_t Compile(TEvaluator& e, int32_t nArgs) override;
  double Value(std::span<const double> args) override { return Fn(args[1], args[0]); }
  TFunction2 Fn;
};

class TOperator : public TDiadicFunction {
public:
  TOperator(TFunction2 fn, std::string name, int32_t precedence, std::string help,
            TOperatorProperties props = {});
  const char* ClassName() const override { return "TOperator"; }
  using TTokenNode::CreateExprNode;
  TExprNode* CreateExprNode() override;
  // Folds from the left over any number of operands.
  double Value(std::span<const double> args) override;
  int32_t Precedence;
};

#define ORV_EXPR_MARKER(Name, Base)                                                                \
  class Name : public Base {                                                                       \
  public:                                                                                          \
    using Base::Base;                                                                              \
    const char* ClassName() const override { return #Name; }                                       \
  }
// Operators and functions whose tree nodes have rules of their own.
#define ORV_EXPR_NODE_MARKER(Name, Base)                                                           \
  class Name : public Base {                                                                       \
  public:                                                                                          \
    using Base::Base;                                                                              \
    const char* ClassName() const override { return #Name; }                                       \
    using TTokenNode::CreateExprNode;                                                              \
    TExprNode* CreateExprNode() override;                                                          \
  }
ORV_EXPR_NODE_MARKER(TOperatorMinus, TOperator);
ORV_EXPR_NODE_MARKER(TOperatorPlus, TOperator);
ORV_EXPR_NODE_MARKER(TOperatorDivide, TOperator);
ORV_EXPR_NODE_MARKER(TOperatorTimes, TOperator);
ORV_EXPR_NODE_MARKER(TOperatorPower, TOperator);
ORV_EXPR_NODE_MARKER(TSqrtFunction, TMonadicFunction);
ORV_EXPR_NODE_MARKER(TMonadicMinusFunction, TMonadicFunction);

class TNadicFunction : public TFunction {
public:
  TNadicFunction(TFunctionV fn, int32_t nArgs, std::string name, std::string help,
                 TOperatorProperties props = {});
  const char* ClassName() const override { return "TNadicFunction"; }
  double Value(std::span<const double> args) override { return Fn(args); }
  TFunctionV Fn;
};

class TVaradicFunction : public TFunction {
public:
  TVaradicFunction(TFunctionV fn, int32_t minArgs, std::string name, std::string help,
                   TOperatorProperties props = {});
  const char* ClassName() const override { return "TVaradicFunction"; }
  int32_t Compile(TEvaluator& e, int32_t nArgs) override;
  double Value(std::span<const double> args) override { return Fn(args); }
  TFunctionV Fn;
};

// The add-on entry points (C calling convention). Arguments in reverse order
// with the index of the last element; short strings are a length byte and
// up to 255 characters, always in buffers of 256 bytes.
extern "C" {
typedef double (*TCustomFunction)(const double* args, int32_t lastIndex);
typedef void (*TStatusProc)(uint8_t* aLastErr, uint8_t* Info, int32_t* Calls, int32_t* Errs,
                            double* Extra);
}

class TLoadedFunction : public TVaradicFunction {
public:
  // A name without a path separator is looked for in the add-on folder; a
  // path is loaded as given (an explicit action of the user).
  explicit TLoadedFunction(const std::string& name);
  ~TLoadedFunction() override;
  const char* ClassName() const override { return "TLoadedFunction"; }
  double Value(std::span<const double> args) override;

  struct TStatus {
    std::string LastErr, Info;
    int32_t Calls = -1, Errs = -1;
    double Extra = -1.0;
  };
  bool HasStatus() const { return StatusProc != nullptr; }
  // Calls "CustomFunctionStatus" with fresh 256-byte buffers.
  TStatus Status() const;

  void* Handle = nullptr;
  TStatusProc StatusProc = nullptr;
  std::string FileName;

private:
  TCustomFunction m_custom = nullptr;
};

// ---------------------------------------------------------------------------
// Evaluator state and the run-time side of loops, iterating functions, arrays.

constexpr int32_t ExprStackSize = 51;
constexpr int32_t ExprMaxLoops = 3;

struct TEvaluatorState {
  int32_t Token = 0;          // index of the next token to execute
  int32_t SP = ExprStackSize; // index of the top entry; ExprStackSize when empty
  double Stack[ExprStackSize];
  double LoopEnd[ExprMaxLoops];
  int32_t LoopDepth = 0;
  double Accum[ExprMaxLoops];
  int32_t IterCount[ExprMaxLoops];
  double LoopVar[ExprMaxLoops];
};
using PEvaluatorState = TEvaluatorState*;

class TArray : public TFunction {
public:
  using TFunction::TFunction;
  const char* ClassName() const override { return "TArray"; }
  virtual double LowerBound(int32_t dim) = 0;
  virtual double UpperBound(int32_t dim) = 0;
  // args[0] is the value, the indices follow in reverse order.
  virtual void Store(std::span<const double> args) = 0;
};

class TVectorVariable : public TArray {
public:
  TVectorVariable(std::string name, int32_t length, bool strict);
  const char* ClassName() const override { return "TVectorVariable"; }
  double Value(std::span<const double> args) override;
  void Store(std::span<const double> args) override;
  double LowerBound(int32_t) override { return 0; }
  double UpperBound(int32_t) override { return double(Data.size()) - 1; }
  std::vector<double> Data;
  bool Strict;
};

class TImplicitArray : public TArray {
public:
  TImplicitArray(std::string name, TLex* lex, int32_t low, int32_t high);
  ~TImplicitArray() override;
  const char* ClassName() const override { return "TImplicitArray"; }
  double Value(std::span<const double> args) override;
  void Store(std::span<const double> args) override;
  double LowerBound(int32_t) override { return Low; }
  double UpperBound(int32_t) override { return High; }
  TVariable* FindIndex(int32_t i, bool create);
  // Creates every missing element; varList (when given) takes ownership.
  void MakeAllVariables(TVariableList* varList);
  void Widen(int32_t low, int32_t high);

  TLex* Lex;
  int32_t Low, High;
  std::vector<TVariable*> Elements;

private:
  TVariable* Create(int32_t i, TVariableList* owner);
  std::vector<std::unique_ptr<TVariable>> m_owned; // elements no list took
};

class TImplicitLoopVariable : public TFunction {
public:
  TImplicitLoopVariable(std::string name, int32_t level);
  const char* ClassName() const override { return "TImplicitLoopVariable"; }
  int32_t Compile(TEvaluator& e, int32_t nArgs) override;
  double Value(std::span<const double>) override { return 0; }
  int32_t Level;
};

// The running state is handed in directly: each thread's run keeps its own
// accumulators on its own frame.
class TIteratingFunction : public TFunction {
public:
  using TFunction::TFunction;
  const char* ClassName() const override { return "TIteratingFunction"; }
  int32_t Compile(TEvaluator& e, int32_t nArgs) override;
  virtual void StartIteration(TEvaluatorState& s);
  virtual double NextIteration(TEvaluatorState& s, double x) = 0;
};

class TSimpleIteratingFunction : public TIteratingFunction {
public:
  TSimpleIteratingFunction(std::string name, int32_t nArgs, std::string help,
                           TOperatorProperties props = {})
      : TIteratingFunction(std::move(name), nArgs, std::move(help), props) {}
  const char* ClassName() const override { return "TSimpleIteratingFunction"; }
};

class TSumFunction : public TSimpleIteratingFunction {
public:
  using TSimpleIteratingFunction::TSimpleIteratingFunction;
  const char* ClassName() const override { return "TSumFunction"; }
  double NextIteration(TEvaluatorState& s, double x) override;
  double Value(std::span<const double> args) override;
};
class TMeanFunction : public TSimpleIteratingFunction {
public:
  using TSimpleIteratingFunction::TSimpleIteratingFunction;
  const char* ClassName() const override { return "TMeanFunction"; }
  double NextIteration(TEvaluatorState& s, double x) override;
  double Value(std::span<const double> args) override;
};
class TMaxFunction : public TSimpleIteratingFunction {
public:
  using TSimpleIteratingFunction::TSimpleIteratingFunction;
  const char* ClassName() const override { return "TMaxFunction"; }
  double NextIteration(TEvaluatorState& s, double x) override;
  double Value(std::span<const double> args) override;
};
class TMinFunction : public TSimpleIteratingFunction {
public:
  using TSimpleIteratingFunction::TSimpleIteratingFunction;
  const char* ClassName() const override { return "TMinFunction"; }
  double NextIteration(TEvaluatorState& s, double x) override;
  double Value(std::span<const double> args) override;
};

// ---------------------------------------------------------------------------
// The evaluator.

class TEvaluator {
public:
  TEvaluator() = default;
  virtual ~TEvaluator();
  TEvaluator(const TEvaluator&) = delete;
  TEvaluator& operator=(const TEvaluator&) = delete;

  int32_t AddToken(const TToken& t);
  virtual void ClearTokList();
  // Verifies the program (stack depth, loop nesting) and records which
  // threads it can serve; every compiler calls it after the end marker.
  void CheckStack();
  // Runs the program on the calling thread. Raises when the program cannot
  // serve this thread's slot (compiled for another worker pool).
  double Value(bool resume = false, TextChannel* trace = nullptr);
  void Dump(TextChannel& trace) const;
  void DumpToken(TextChannel& trace, int32_t p) const;

  // True when the calling thread holds a suspended evaluation.
  bool Suspended() const;
  // The pool state the program was compiled for differs from the current one.
  bool Stale() const;

  TEvaluatorOptions Options;
  TTokenArray Tokens;
  int32_t TokenCount = 0;
  int32_t ImagCount = 0;

private:
  template <bool Traced> double Run(TEvaluatorState& s, TextChannel* trace, int32_t slot);
  bool m_checked = false;
  bool m_mainOnly = false; // direct main-thread slot access
  int32_t m_slotLimit = 0; // slots every per-thread variable has
  uint64_t m_poolKey = 0;
  mutable std::mutex m_savedLock; // suspension is rare; its records are per thread
  std::vector<std::unique_ptr<TEvaluatorState>> m_saved;
  std::atomic<int32_t> m_savedCount{0};
};

// ---------------------------------------------------------------------------
// The lexer and symbol table.

class TLex {
public:
  TLex();
  virtual ~TLex();
  TLex(const TLex&) = delete;
  TLex& operator=(const TLex&) = delete;

  virtual void SetText(const std::string& s);
  void SetCaseSensitive(bool b);
  virtual TToken NextToken(bool allowUnknown);
  void PutBackToken(const TToken& t);
  bool NextIs(char c, bool putBack);
  void CheckFor(char c);

  TFunction* AddFunction(const std::string& name, TFunction* f, bool owned);
  TFunction* AddFunction(TFunction* f, bool owned) { return AddFunction(f->Name, f, owned); }
  void RemoveFunction(const std::string& name);
  void AddVariable(TVariable* v);
  void AddVariables(const TVariableList& l);
  void RemoveVariable(TVariable* v);
  void RemoveVariables(const TVariableList& l);
  TVariable* MakeVariable(const std::string& name);
  TVariable* FindVariableFromAddress(const double* p) const;
  void ClearImplitArrays();
  TFunction* FindFunction(const std::string& name);

  std::string Text;
  int32_t Position = 1;
  TCaseStringList Functions{false};
  TVariableList Variables{false, false};
  std::unique_ptr<TOwnedCaseStringList> OwnedFunctions;
  TToken SavedToken;
  TLexOptions Options;
  std::string TokenText;
  int32_t LoopDepth = 0;
  bool CaseSensitive = false;
  bool HasSavedToken = false;
  bool UnknownsAllowed = false;
  // Characters a lexer's owner lets continue a name beyond the usual ones.
  std::string ExtraIdentifierChars;

  static bool IsIdentifierChar(char c);
  static bool IsCommentStart(char c) { return c == '#' || c == '/' || c == '{'; }
};

// ---------------------------------------------------------------------------
// The compiler.

class TExpr : public TEvaluator {
public:
  TExpr(TLex* lex, bool ownsLex);
  ~TExpr() override;
  void ClearTokList() override;
  void SetText(const std::string& s);
  // The identifiers of s that no table knows, as new variables (the list
  // owns them; they stay in the lexer's table).
  std::unique_ptr<TVariableList> MakeVariables(const std::string& s);
  void CreateImplicitArrays();
  void ArrayDeclaration(TVariableList* varList);
  // Main thread: recompiles the last text when the worker pool changed
  // since it was compiled. Returns true when it recompiled.
  bool CheckPool();
  const std::string& Source() const { return m_source; }
  // The compiled program as a symbolic tree, owned by the caller.
  TExprNode* ExprTree();

  TLex* Lex;
  TVariableList Variables{true, true};
  bool OwnsLex;

private:
  struct TStatementTarget;
  void Statement(bool topLevel);
  void AssignmentBody(int32_t nDrop, TStatementTarget& target, bool topLevel);
  void ArrayStatement(TArray* a, bool isLet, bool topLevel);
  void Expression();
  void ExpressionTail(int32_t minPrecedence);
  void Primary();
  void IteratingFunctionCall(TIteratingFunction* f);
  void AddImplicitLoopVariables(int32_t from, int32_t to);
  void PushLoop();
  int32_t PopLoop();
  void Emit(toType kind, int32_t n);
  [[noreturn]] void LetError();
  int32_t ArrayBound();

  int32_t m_loopStart[ExprMaxLoops + 1] = {};
  std::vector<std::unique_ptr<TVariable>> m_pendingLets; // "let" variables before their store
  std::string m_source;
};

// ---------------------------------------------------------------------------
// Module routines and globals.

namespace Expr {

extern TCaseStringList* GlobalFunctions;
extern TCaseStringList* GlobalVariables;
extern TCaseStringList* FundamentalConstants;
extern TCaseStringList* LoadedFunctions;
extern TCaseStringList* ImplicitLoopVariables;

extern TOperator *OperatorPlus, *OperatorMinus, *OperatorTimes, *OperatorDivide, *OperatorPower,
    *OperatorModulus, *OperatorShiftRight, *OperatorShiftLeft, *OperatorGreaterThan,
    *OperatorLessThan, *OperatorEquals, *OperatorLessThanOrEqual, *OperatorGreaterThanOrEqual,
    *OperatorNotEqual, *OperatorNotEqualAlt, *OperatorAnd, *OperatorOr, *OperatorXor;
extern TMonadicFunction* MonadicMinus;
extern TConstant* ConstantPi;
extern TFunction* SqrtMinusOne;
extern TFunction *PolyFunction, *MinFunction, *MaxFunction, *VoigtFunction;
extern TMonadicFunction *SqrtFunction, *AbsFunction, *SinFunction, *CosFunction, *TanFunction,
    *AcosFunction, *AcosFunctionAlt, *AsinFunction, *AsinFunctionAlt, *AtanFunction,
    *AtanFunctionAlt, *ExpFunction, *LnFunction, *Log10Function, *SqrFunction, *AirFunction,
    *NquartzFunction, *VacFunction, *CeilFunction, *FloorFunction, *RoundFunction, *IntFunction,
    *FracFunction, *FactorialFunction, *SinhFunction, *CoshFunction, *TanhFunction, *ErfFunction;
extern TDiadicFunction *Atan2Function, *ModFunction, *LorFunction, *GauFunction;

void Op(TOperator*& target, TFunction2 fn, const std::string& name, int32_t precedence,
        const std::string& help, TOperatorProperties props = {});
void RegisterMonadicFunction(TMonadicFunction*& target, TFunction1 fn, const std::string& name,
                             const std::string& help);
void RegisterDiadicFunction(TDiadicFunction*& target, TFunction2 fn, const std::string& name,
                            const std::string& help);
void F0(const std::string& name, double value, const std::string& help);

void MakeImplicitLoopVariablesAndFunctions();
void DeleteFunctions();
void Init();
void Done();

double EvaluateExpression(const std::string& text, TVariableList* vars = nullptr,
                          TLexOptions options = {});

// The slot of the calling thread in per-thread arrays (main thread 0).
int32_t ThreadSlot();
// The slot count per-thread arrays need for the current pool.
int32_t SlotsNeeded();

// The folder where formulas find add-ons by base name; empty: none.
void SetAddOnFolder(const std::string& folder);
std::string AddOnFolder();
// The explicit loading of an add-on by path (the user's action); raises
// "%s already loaded" when its base name is taken.
TLoadedFunction* LoadAddOn(const std::string& path);
// The file name without directory and extension.
std::string AddOnBaseName(const std::string& path);

} // namespace Expr
