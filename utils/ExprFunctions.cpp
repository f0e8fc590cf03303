// Variables, functions, operators, the built-in tables and add-on libraries.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "utils/AirVac.h"
#include "utils/CODATA.h"
#include "utils/Expr.h"
#include "utils/SPEcopy.h"
#include "utils/UCompat.h"
#include "utils/Wofz.h"
#include "utils/Worker.h"

namespace Expr {

// Init fills these lists and DeleteFunctions frees them with the objects they hold, then nulls the
// pointers. A non-null GlobalFunctions also marks that Init has already run.
TCaseStringList* GlobalFunctions = nullptr;
TCaseStringList* GlobalVariables = nullptr;
TCaseStringList* FundamentalConstants = nullptr;
TCaseStringList* LoadedFunctions = nullptr;
TCaseStringList* ImplicitLoopVariables = nullptr;

// Typed shortcuts to objects owned by GlobalFunctions. They let code refer to one particular
// operator without a name lookup, and they are valid only between Init and DeleteFunctions.
TOperator *OperatorPlus, *OperatorMinus, *OperatorTimes, *OperatorDivide, *OperatorPower,
    *OperatorModulus, *OperatorShiftRight, *OperatorShiftLeft, *OperatorGreaterThan,
    *OperatorLessThan, *OperatorEquals, *OperatorLessThanOrEqual, *OperatorGreaterThanOrEqual,
    *OperatorNotEqual, *OperatorNotEqualAlt, *OperatorAnd, *OperatorOr, *OperatorXor;
// Held outside the lists, so DeleteFunctions has to free it by name.
TMonadicFunction* MonadicMinus = nullptr;
TConstant* ConstantPi = nullptr;
TFunction* SqrtMinusOne = nullptr;
TFunction *PolyFunction, *MinFunction, *MaxFunction, *VoigtFunction;
TMonadicFunction *SqrtFunction, *AbsFunction, *SinFunction, *CosFunction, *TanFunction,
    *AcosFunction, *AcosFunctionAlt, *AsinFunction, *AsinFunctionAlt, *AtanFunction,
    *AtanFunctionAlt, *ExpFunction, *LnFunction, *Log10Function, *SqrFunction, *AirFunction,
    *NquartzFunction, *VacFunction, *CeilFunction, *FloorFunction, *RoundFunction, *IntFunction,
    *FracFunction, *FactorialFunction, *SinhFunction, *CoshFunction, *TanhFunction, *ErfFunction;
TDiadicFunction *Atan2Function, *ModFunction, *LorFunction, *GauFunction;

// Worker thread indexes start at 1 for the main thread, so the main thread gets slot 0 in every
// variable's value array.
int32_t ThreadSlot() {
  return Worker::ThreadIndex() - 1;
}

// Covers both the configured workers and any higher thread index already handed out, and is at
// least 1 so the main thread has a slot even without workers. With 4 workers and an index limit of
// 4, the result is max(5, 3, 1) = 5.
int32_t SlotsNeeded() {
  return std::max({Worker::NWorkers() + 1, Worker::ThreadIndexLimit() - 1, 1});
}

} // namespace Expr

// ---------------------------------------------------------------------------
// Variables

TVariable::TVariable(std::string name) : Name(std::move(name)) {
  m_slots.resize(size_t(Expr::SlotsNeeded()));
}

// Only ever grows the array. New slots start with the main thread's value (slot 0), so a thread
// added later sees the current value and not 0. Growing can move the storage, which invalidates
// pointers into it.
void TVariable::EnsureSlots(int32_t n) {
  if (n <= SlotCount()) return;
  const double v0 = m_slots.empty() ? 0.0 : m_slots[0].Value;
  m_slots.resize(size_t(n), Slot{v0});
}

// Reads the calling thread's own slot, so threads can hold different values of the same variable
// at once. A thread whose slot does not exist gets a range error, not a neighbour's value.
double TVariable::GetValue() const {
  const int32_t s = Expr::ThreadSlot();
  if (s < 0 || s >= SlotCount()) RaiseRangeError();
  return m_slots[size_t(s)].Value;
}

// Changes the value for the calling thread only; SetAllValues is what spreads a value to the other
// threads.
void TVariable::SetValue(double v) {
  const int32_t s = Expr::ThreadSlot();
  if (s < 0 || s >= SlotCount()) RaiseRangeError();
  m_slots[size_t(s)].Value = v;
}

// Copies the main thread's value into every slot, growing the array first if workers were added. A
// worker that finds the array too short gets an exception, because resizing could move the storage
// under threads that are reading it; a worker that finds it long enough returns without changing
// anything.
void TVariable::SetAllValues() {
  const int32_t need = Expr::SlotsNeeded();
  if (SlotCount() < need) {
    if (Expr::ThreadSlot() != 0) throw Exception("Value array extended in worker");
    EnsureSlots(need);
  }
  // Only the main thread hands its values to every thread: a worker (a share
  // of the automatic search checking its model copy) would overwrite the
  // values other workers are calculating with.
  if (Expr::ThreadSlot() != 0) return;
  const double v = GetValue();
  for (auto& s : m_slots)
    s.Value = v;
}

// Sizes the array before the token exists, so evaluation finds a slot for each thread. The token
// kind is fixed here from the number of workers at compile time: with workers it is the per-thread
// kind, otherwise the plain one.
int32_t TVariable::Compile(TEvaluator& e, int32_t) {
  EnsureSlots(Expr::SlotsNeeded());
  TToken t;
  t.Kind = Worker::NWorkers() > 0 ? toType::toThreadVariable : toType::toPVariable;
  t.Variable = this;
  return e.AddToken(t);
}

// ---------------------------------------------------------------------------
// Functions

TFunction::TFunction(std::string name, int32_t nArgs, std::string help, TOperatorProperties props)
    : TTokenNode(std::move(help)), Name(std::move(name)), NArgs(nArgs), Props(props) {}

// A negative nArgs means the caller gives no count, and the declared NArgs is used. That fallback
// only suits functions with a fixed count, since variadic ones store a negative NArgs.
int32_t TFunction::Compile(TEvaluator& e, int32_t nArgs) {
  TToken t;
  t.Kind = CallKind(nArgs < 0 ? NArgs : nArgs);
  t.Function = this;
  return e.AddToken(t);
}

TConstant::TConstant(double value, std::string name, std::string help)
    : TFunction(std::move(name), 0, std::move(help)), ConstValue(value) {}

// Puts the value itself into the token as a plain number, so the compiled expression holds no
// reference to this object.
int32_t TConstant::Compile(TEvaluator& e, int32_t) {
  TToken t;
  t.Kind = toType::toNumber;
  t.Number = ConstValue;
  return e.AddToken(t);
}

TMonadicFunction::TMonadicFunction(TFunction1 fn, std::string name, std::string help)
    : TFunction(std::move(name), 1, std::move(help)), Fn(fn) {}

namespace {
// Declared ahead because the definitions compare against the addresses of the built-in routines
// further down.
uint8_t InlineCode(TFunction1 fn);
uint8_t InlineCode(TFunction2 fn);
} // namespace

// The token carries both the raw function pointer and this object, plus a code that is nonzero
// when the evaluator has an inline case for the routine.
int32_t TMonadicFunction::Compile(TEvaluator& e, int32_t) {
  TToken t;
  t.Kind = toType::toMonadicFunction;
  t.Inline = InlineCode(Fn);
  t.Monadic = {Fn, this};
  return e.AddToken(t);
}

TDiadicFunction::TDiadicFunction(TFunction2 fn, std::string name, std::string help,
                                 TOperatorProperties props)
    : TFunction(std::move(name), 2, std::move(help), props), Fn(fn) {}

int32_t TDiadicFunction::Compile(TEvaluator& e, int32_t) {
  TToken t;
  t.Kind = toType::toDiadicFunction;
  t.Inline = InlineCode(Fn);
  t.Diadic = {Fn, this};
  return e.AddToken(t);
}

TOperator::TOperator(TFunction2 fn, std::string name, int32_t precedence, std::string help,
                     TOperatorProperties props)
    : TDiadicFunction(fn, std::move(name), std::move(help), props), Precedence(precedence) {}

// Arguments arrive in reverse, with the first operand last, and are folded from the left. For
// 10-3-2 the span is {2, 3, 10}: 10-3 gives 7, then 7-2 gives 5. Walking the other way would break
// minus and divide. One argument comes back unchanged, and none gives 0.
double TOperator::Value(std::span<const double> args) {
  if (args.empty()) return 0;
  double r = args[args.size() - 1];
  // The test decrements i before the body runs, so the first operand combined is the one just
  // below the last element, and the unsigned index stops after 0.
  for (size_t i = args.size() - 1; i-- > 0;)
    r = Fn(r, args[i]);
  return r;
}

TNadicFunction::TNadicFunction(TFunctionV fn, int32_t nArgs, std::string name, std::string help,
                               TOperatorProperties props)
    : TFunction(std::move(name), nArgs, std::move(help), props), Fn(fn) {}

// The minimum count is stored negated, which marks the function as variadic: a minimum of 2 gives
// NArgs = -2.
TVaradicFunction::TVaradicFunction(TFunctionV fn, int32_t minArgs, std::string name,
                                   std::string help, TOperatorProperties props)
    : TFunction(std::move(name), -minArgs, std::move(help), props), Fn(fn) {}

// The actual count must be given, because the base class would otherwise fall back to the negative
// NArgs.
int32_t TVaradicFunction::Compile(TEvaluator& e, int32_t nArgs) {
  if (nArgs < 0) throw EExprError("TVaradicFunction.Compile");
  return TFunction::Compile(e, nArgs);
}

// ---------------------------------------------------------------------------
// Add-on libraries

namespace {

// Guards g_addOnFolder, which is read and written only through the two accessors below.
std::mutex g_addOnLock;
std::string g_addOnFolder;

// Fills the function pointer the base class constructor requires; TLoadedFunction::Value calls the
// library's routine instead.
double NoCustom(std::span<const double>) {
  return 0;
}

} // namespace

namespace Expr {

// Strips the directory, with either kind of slash, and the last extension: "/opt/x/gain.v2.so"
// gives "gain.v2". A dot in first position is kept, so ".so" does not become an empty name.
std::string AddOnBaseName(const std::string& path) {
  size_t p = path.find_last_of("/\\");
  std::string f = p == std::string::npos ? path : path.substr(p + 1);
  const size_t dot = f.find_last_of('.');
  if (dot != std::string::npos && dot > 0) f.resize(dot);
  return f;
}

void SetAddOnFolder(const std::string& folder) {
  std::lock_guard<std::mutex> l(g_addOnLock);
  g_addOnFolder = folder;
}

// Returns a copy made under the lock, so the caller can use it while another thread sets a new
// folder.
std::string AddOnFolder() {
  std::lock_guard<std::mutex> l(g_addOnLock);
  return g_addOnFolder;
}

// Add-ons are keyed by base name, so two files with the same name in different folders cannot both
// be loaded. The duplicate check comes first, so a refused library is never opened.
TLoadedFunction* LoadAddOn(const std::string& path) {
  const std::string base = AddOnBaseName(path);
  int i;
  if (LoadedFunctions->Find(base, i, true))
    throw EExprFormatError(Format("%s already loaded", base));
  // The unique_ptr frees the object, and so closes the library, if AddObject throws. After that
  // the list owns it, and the pointer returned to the caller is only borrowed.
  auto f = std::make_unique<TLoadedFunction>(path);
  LoadedFunctions->AddObject(base, f.get());
  return f.release();
}

} // namespace Expr

// Resolves the name to candidate paths, opens the first one that exports CustomFunction, and
// throws if none does. The base class is given a minimum of one argument and an empty name; the
// real name is set once the path has been unquoted.
TLoadedFunction::TLoadedFunction(const std::string& name) : TVaradicFunction(&NoCustom, 1, "", "") {
  FileName = name;
  if (FileName.size() >= 2 && FileName[0] == '"')
    FileName = FileName.substr(1, FileName.size() - 2);
  Name = Expr::AddOnBaseName(FileName);
  std::vector<std::string> candidates;
  // A name containing a slash is taken as a path and tried exactly as written, without the folder
  // or any added prefix or extension.
  if (FileName.find('/') != std::string::npos) {
    candidates.push_back(FileName);
  } else {
    // Never hand a bare name to the loader: it would search the system's
    // library paths. Only the configured add-on folder is looked in.
    const std::string folder = Expr::AddOnFolder();
    if (!folder.empty()) {
      const std::string dir = folder.back() == '/' ? folder : folder + "/";
      // A relative folder gets a leading "./". With folder "addons" and name "gain", the
      // candidates are "./addons/gain", "./addons/gain.so" and "./addons/libgain.so", in that
      // order.
      const std::string stem = dir.find('/') == 0 || dir.rfind("./", 0) == 0 ? dir : "./" + dir;
      candidates.push_back(stem + FileName);
      candidates.push_back(stem + FileName + ".so");
      candidates.push_back(stem + "lib" + FileName + ".so");
    }
  }
  for (const auto& c : candidates) {
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a calculation;
    // RTLD_LOCAL keeps the library's symbols from satisfying those of libraries loaded later.
    Handle = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) continue;
    m_custom = reinterpret_cast<TCustomFunction>(dlsym(Handle, "CustomFunction"));
    if (m_custom) break;
    // The file loaded but lacks the entry point, so it is closed and the handle cleared. Otherwise
    // the check after the loop would take it for a success.
    dlclose(Handle);
    Handle = nullptr;
  }
  if (!Handle) throw EExprFormatError(Format("TLoadedFunction: Can't load %s", FileName));
  // This export is optional; without it Status returns a default-constructed result.
  StatusProc = reinterpret_cast<TStatusProc>(dlsym(Handle, "CustomFunctionStatus"));
}

TLoadedFunction::~TLoadedFunction() {
  if (Handle) dlclose(Handle);
}

// The second argument passed is the highest index, not the count: three arguments pass 2. The
// array keeps the evaluator's order, in which the built-in routines here read the first written
// argument from the end.
double TLoadedFunction::Value(std::span<const double> args) {
  return m_custom(args.data(), int32_t(args.size()) - 1);
}

TLoadedFunction::TStatus TLoadedFunction::Status() const {
  TStatus r;
  if (!StatusProc) return r;
  // Whatever the add-on declares, it gets full-size short strings, so it can
  // never write past them.
  uint8_t lastErr[256] = {}, info[256] = {};
  // The -1 values stay in the result when the add-on leaves a field unset.
  int32_t calls = -1, errs = -1;
  double extra = -1.0;
  StatusProc(lastErr, info, &calls, &errs, &extra);
  // Byte 0 holds the length and the text follows it, without relying on a terminating zero. The
  // 256-byte buffers fit the longest case of 1 + 255 bytes.
  auto text = [](const uint8_t* b) {
    const size_t n = std::min<size_t>(b[0], 255);
    return std::string(reinterpret_cast<const char*>(b + 1), n);
  };
  r.LastErr = text(lastErr);
  r.Info = text(info);
  r.Calls = calls;
  r.Errs = errs;
  r.Extra = extra;
  return r;
}

// ---------------------------------------------------------------------------
// Built-in routines. They compute in extended precision where it matters.

namespace {

using LD = long double;

// The nearest 64-bit integer, ties to even; values outside the range (and
// NaN) give the integer indefinite, as the hardware conversion does.
int64_t RoundInt64(double x) {
  const double r = std::nearbyint(x);
  // The negated form also catches NaN, for which both comparisons are false. The upper bound is
  // exclusive because 2^63 itself does not fit in int64_t.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

// Keeps the sign of x: Frac(-1.25) is -0.25.
double Frac(double x) {
  return x - std::trunc(x);
}

// The tolerance is 1e-12 times the smaller magnitude, but never below 1e-12. Near 1e6 it is about
// 1e-6, while between 0 and 5e-13 the floor applies and the two count as equal. NaN matches
// nothing.
bool SameWithin(double a, double b) {
  const double e = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  return std::fabs(a - b) <= e;
}

// Rounds the count and raises a range error for NaN or anything outside 32 bits, since converting
// such a value would be undefined.
int32_t ShiftCount(double b) {
  const double r = std::nearbyint(b);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) RaiseRangeError();
  return int32_t(r);
}

double FMinus(double a, double b) {
  return a - b;
}
double FPlus(double a, double b) {
  return a + b;
}
double FDivide(double a, double b) {
  return a / b;
}
double FTimes(double a, double b) {
  return a * b;
}
double FPower(double a, double b) {
  // Squares are the common case in formulas; a*a is what pow gives for them.
  if (b == 2) return a * a;
  return std::pow(a, b);
}
// Computes b times the fraction of a/b, so the result takes the sign of a: 7 % 3 is 1 and -7 % 3
// is -1. Extended precision limits the rounding error of the division. A zero b gives NaN.
double FModulus(double a, double b) {
  return double(LD(b) * (LD(a) / LD(b) - std::trunc(LD(a) / LD(b))));
}
// Shifting as unsigned fills the top bits with zeros, even for a negative a. The mask keeps the
// count in 0 to 63, because a shift by 64 or more is undefined: 65 shifts by 1.
double FShr(double a, double b) {
  const uint64_t v = uint64_t(RoundInt64(a));
  return double(int64_t(v >> (uint32_t(ShiftCount(b)) & 63u)));
}
double FShl(double a, double b) {
  const uint64_t v = uint64_t(RoundInt64(a));
  return double(int64_t(v << (uint32_t(ShiftCount(b)) & 63u)));
}
// The ordering operators compare exactly; only = and <> use the tolerance of SameWithin.
double FGreater(double a, double b) {
  return a > b ? 1 : 0;
}
double FLess(double a, double b) {
  return a < b ? 1 : 0;
}
double FEquals(double a, double b) {
  return SameWithin(a, b) ? 1 : 0;
}
double FLessEq(double a, double b) {
  return a <= b ? 1 : 0;
}
double FGreaterEq(double a, double b) {
  return a >= b ? 1 : 0;
}
double FNotEqual(double a, double b) {
  return SameWithin(a, b) ? 0 : 1;
}
// Both operands are rounded to integers first, so 5.4 & 3 is 5 & 3 = 1.
double FAnd(double a, double b) {
  return double(RoundInt64(a) & RoundInt64(b));
}
double FOr(double a, double b) {
  return double(RoundInt64(a) | RoundInt64(b));
}
double FXor(double a, double b) {
  return double(RoundInt64(a) ^ RoundInt64(b));
}
double FNeg(double x) {
  return -x;
}

double FPoly(std::span<const double> a) {
  // a[n-1] is x, a[n-2] is a0, ..., a[0] is the highest coefficient.
  const size_t n = a.size();
  const LD x = a[n - 1];
  // Horner's scheme from the highest coefficient down. For poly(2,1,3,5) the span is {5, 3, 1, 2}:
  // 5*2+3 = 13, then 13*2+1 = 27. The loop bound leaves out the last element, which is x.
  LD r = a[0];
  for (size_t k = 1; k + 1 < n; ++k)
    r = r * x + a[k];
  return double(r);
}
// Reads a[0] unconditionally and so relies on the minimum argument count given at registration.
double FMin(std::span<const double> a) {
  double r = a[0];
  for (size_t k = 1; k < a.size(); ++k)
    if (a[k] < r) r = a[k];
  return r;
}
double FMax(std::span<const double> a) {
  double r = a[0];
  for (size_t k = 1; k < a.size(); ++k)
    if (a[k] > r) r = a[k];
  return r;
}
// The span is reversed, so a[2] is x, a[1] is l and a[0] is g as written in voigt(x,l,g).
double FVoigt(std::span<const double> a) {
  return Wofz::Voigt(a[2], a[1], a[0]);
}

double FSqrt(double x) {
  return std::sqrt(x);
}
double FAbs(double x) {
  return std::fabs(x);
}
double FSin(double x) {
  return std::sin(x);
}
double FCos(double x) {
  return std::cos(x);
}
double FTan(double x) {
  return std::tan(x);
}
double FAcos(double x) {
  return x == 0 ? std::numbers::pi / 2 : std::acos(x);
}
double FAsin(double x) {
  return std::asin(x);
}
double FAtan(double x) {
  return std::atan2(x, 1.0);
}
double FExp(double x) {
  return x < -11355.137111933024 ? 0.0 : std::exp(x);
}
double FLn(double x) {
  return std::log(x);
}
double FLog10(double x) {
  return std::log10(x);
}
double FSqr(double x) {
  return x * x;
}
double FAir(double x) {
  return AirVac::Air(x);
}
double FNQuartz(double x) {
  return AirVac::NQuartz(x);
}
double FVac(double x) {
  return AirVac::Vac(x);
}
double FCeil(double x) {
  return std::ceil(x);
}
double FFloor(double x) {
  return std::floor(x);
}
// The result stays a double, but its range is that of a 64-bit integer: NaN and anything beyond it
// give -2^63, matching RoundInt64.
double FRound(double x) {
  const double r = std::nearbyint(x);
  return std::fabs(r) < 9223372036854775808.0 ? r : double(std::numeric_limits<int64_t>::min());
}
double FInt(double x) {
  return std::trunc(x);
}
double FFrac(double x) {
  return Frac(x);
}
// Multiplies x by x-1, x-2 and so on while the factor is above 1: 5 gives 120. A fraction is not
// rejected: 3.5 gives 3.5*2.5*1.5 = 13.125. Zero and negative values give 1.
double FFactorial(double x) {
  if (x <= 0) return 1;
  LD r = x;
  // Stops once the product has overflowed, so huge arguments end at once.
  for (LD y = LD(x) - 1; y > 1 && std::isfinite(r); y -= 1)
    r *= y;
  return double(r);
}
double FSinh(double x) {
  return std::sinh(x);
}
double FCosh(double x) {
  return std::cosh(x);
}
double FTanh(double x) {
  return std::tanh(x);
}
double FErf(double x) {
  return SPEcopy::SpeErf(x);
}

// The first argument is the numerator. With y equal to 0 the answer is chosen here: pi/2 for
// positive x, and -pi/2 for every other x, including 0.
double FAtan2(double x, double y) {
  if (y == 0) return x > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
  return std::atan2(x, y);
}
// For negative a the remainder of |a| is taken from b: mod(-7,3) has r = 1 and gives 2, where -7 %
// 3 gives -1. A negative exact multiple gives b itself, so mod(-6,3) is 3.
double FMod(double a, double b) {
  const LD q = std::fabs(LD(a)) / LD(b);
  const LD r = LD(b) * (q - std::trunc(q));
  return double(a < 0 ? LD(b) - r : r);
}
// Normalised to unit area, with l the full width at half maximum. For l = 2 the value is 1/pi at x
// = 0 and half that at x = 1. Casting x before multiplying keeps the square in extended precision.
double FLor(double x, double l) {
  const LD h = LD(l) / 2;
  return double((LD(l) / (2 * std::numbers::pi_v<LD>)) / (LD(x) * x + h * h));
}
// Also of unit area. At x = l/2, xw is about 0.83255 and the exponent about -0.6931, so the value
// is half the peak, which makes l the full width at half maximum.
double FGau(double x, double l) {
  const LD w = 1.6651092223153955127L / LD(l);
  const LD xw = LD(x) * w;
  return double(std::exp(-xw * xw) * w / std::sqrt(std::numbers::pi_v<LD>));
}

// Must agree with the inline cases of the evaluator.
uint8_t InlineCode(TFunction2 fn) {
  if (fn == &FPlus) return 1;
  if (fn == &FMinus) return 2;
  if (fn == &FTimes) return 3;
  if (fn == &FDivide) return 4;
  return 0;
}
uint8_t InlineCode(TFunction1 fn) {
  if (fn == &FNeg) return 5;
  if (fn == &FSqrt) return 6;
  return 0;
}

// The symbolic layer's imaginary unit; it is never evaluated.
struct TImaginaryUnit : TFunction {
  TImaginaryUnit() : TFunction("i", 0, "sqrt(-1)", {TOperatorProperty::opNoEvaluate}) {}
  double Value(std::span<const double>) override {
    return std::numeric_limits<double>::quiet_NaN();
  }
};

// Registers f under its own name and passes ownership to GlobalFunctions, while returning the
// concrete type so the caller can keep a typed pointer.
template <class T> T* AddGlobal(T* f) {
  Expr::GlobalFunctions->AddObject(f->Name, f);
  return f;
}

} // namespace

namespace Expr {

void Op(TOperator*& target, TFunction2 fn, const std::string& name, int32_t precedence,
        const std::string& help, TOperatorProperties props) {
  target = AddGlobal(new TOperator(fn, name, precedence, help, props));
}

void RegisterMonadicFunction(TMonadicFunction*& target, TFunction1 fn, const std::string& name,
                             const std::string& help) {
  target = AddGlobal(new TMonadicFunction(fn, name, help));
}

void RegisterDiadicFunction(TDiadicFunction*& target, TFunction2 fn, const std::string& name,
                            const std::string& help) {
  target = AddGlobal(new TDiadicFunction(fn, name, help));
}

// Physical constants go into their own list, apart from GlobalFunctions, where pi is registered.
void F0(const std::string& name, double value, const std::string& help) {
  auto* c = new TConstant(value, name, help);
  FundamentalConstants->AddObject(name, c);
}

// Takes the address of each list pointer so it can null the global itself, which lets Init build
// everything again. Lists that were never created are skipped.
void DeleteFunctions() {
  for (TCaseStringList** l : {&GlobalFunctions, &GlobalVariables, &FundamentalConstants,
                              &ImplicitLoopVariables, &LoadedFunctions}) {
    if (!*l) continue;
    // Extract removes the entry before it is deleted, and going from the end keeps the remaining
    // indexes valid.
    for (int i = (*l)->Count() - 1; i >= 0; --i)
      delete (*l)->Extract(i);
    delete *l;
    *l = nullptr;
  }
  delete MonadicMinus;
  MonadicMinus = nullptr;
}

void Init() {
  // A repeated call does nothing until DeleteFunctions has cleared the lists.
  if (GlobalFunctions) return;
  using P = TOperatorProperty;
  const TOperatorProperties acd{P::opAssociative, P::opCommutative, P::opDiscardSingleArg};
  MakeImplicitLoopVariablesAndFunctions();
  GlobalFunctions = new TCaseStringList(true);
  GlobalVariables = new TCaseStringList(true);
  FundamentalConstants = new TCaseStringList(true);
  LoadedFunctions = new TCaseStringList(true);

  // The number after the name is the precedence: 25 for ^, 20 for *, / and %, 10 for + and -, 8
  // for shifts, 5 for comparisons and 3 for the bitwise operators. A new operator has to be ranked
  // against these. The five arithmetic operators have classes of their own, so they bypass Op.
  OperatorMinus = AddGlobal(new TOperatorMinus(&FMinus, "-", 10, ""));
  OperatorPlus = AddGlobal(new TOperatorPlus(&FPlus, "+", 10, "", acd));
  OperatorDivide = AddGlobal(new TOperatorDivide(&FDivide, "/", 20, ""));
  OperatorTimes = AddGlobal(new TOperatorTimes(&FTimes, "*", 20, "", acd));
  OperatorPower = AddGlobal(new TOperatorPower(&FPower, "^", 25, ""));
  Op(OperatorModulus, &FModulus, "%", 20, "a % b\tfrac(a/b)*b : modulus (or remainder) function");
  Op(OperatorShiftRight, &FShr, ">>", 8, "a >> b\tbitwise shifts a right b places");
  Op(OperatorShiftLeft, &FShl, "<<", 8, "a << b\tbitwise shifts a left b places");
  Op(OperatorGreaterThan, &FGreater, ">", 5, "");
  Op(OperatorLessThan, &FLess, "<", 5, "");
  Op(OperatorEquals, &FEquals, "=", 5, "");
  Op(OperatorLessThanOrEqual, &FLessEq, "<=", 5, "");
  Op(OperatorGreaterThanOrEqual, &FGreaterEq, ">=", 5, "");
  Op(OperatorNotEqual, &FNotEqual, "<>", 5, "");
  Op(OperatorNotEqualAlt, &FNotEqual, "!=", 5, "");
  Op(OperatorAnd, &FAnd, "&", 3, "a & b\tbitwise and of a and b", acd);
  Op(OperatorOr, &FOr, "|", 3, "a & b\tbitwise or of a and b", acd);
  Op(OperatorXor, &FXor, "xor", 3, "a xor b\tbitwise exclusive or of a and b",
     {P::opAssociative, P::opCommutative});

  // Shares the name "-" with OperatorMinus, which is already in GlobalFunctions, so it is kept out
  // of that list.
  MonadicMinus = new TMonadicMinusFunction(&FNeg, "-", "");
  ConstantPi = AddGlobal(new TConstant(std::numbers::pi, "pi", "pi\t3.14159..."));

  PolyFunction = AddGlobal(new TVaradicFunction(
      &FPoly, 2, "poly",
      "poly(x,a0,a1,a2)\ta0 + x*a1 + x^2*a2 + ...; arbitrary number of arguments"));
  MinFunction = AddGlobal(new TVaradicFunction(
      &FMin, 2, "min",
      "min(a,b,...)\tminimum of all the values given; arbitrary number of arguments",
      {P::opAssociative, P::opCommutative}));
  MaxFunction = AddGlobal(new TVaradicFunction(
      &FMax, 2, "max",
      "max(a,b,...)\tmaximum of all the values given; arbitrary number of arguments",
      {P::opAssociative, P::opCommutative}));
  VoigtFunction = AddGlobal(new TNadicFunction(
      &FVoigt, 3, "voigt",
      "voigt(x,l,g)\tVoigt profile at offset x from the line centre. l is the FWHM of the "
      "Lorenztian component, g of the Gaussian."));
  SqrtFunction = AddGlobal(new TSqrtFunction(&FSqrt, "sqrt", "sqrt(x)\tsquare root of x"));
  RegisterMonadicFunction(AbsFunction, &FAbs, "abs", "abs(x)\tabsolute value of x");
  RegisterMonadicFunction(SinFunction, &FSin, "sin",
                          "sin(x)\tstandard trig function with argument in radians");
  RegisterMonadicFunction(CosFunction, &FCos, "cos",
                          "cos(x)\tstandard trig function with argument in radians");
  RegisterMonadicFunction(TanFunction, &FTan, "tan",
                          "tan(x)\tstandard trig function with argument in radians");
  RegisterMonadicFunction(AcosFunction, &FAcos, "acos", "acos(x)\tinverse sine of x in radians");
  // The alternative spelling is a separate object sharing the same routine, so code that compares
  // function pointers has to check both AcosFunction and AcosFunctionAlt. The same holds for asin
  // and atan.
  RegisterMonadicFunction(AcosFunctionAlt, &FAcos, "arccos",
                          "arccos(x)\tinverse cosine of x in radians");
  RegisterMonadicFunction(AsinFunction, &FAsin, "asin", "asin(x)\tinverse sine of x in radians");
  RegisterMonadicFunction(AsinFunctionAlt, &FAsin, "arcsin",
                          "arcsin(x)\tinverse sine of x in radians");
  RegisterMonadicFunction(AtanFunction, &FAtan, "atan", "atan(x)\tinverse tangent of x in radians");
  RegisterMonadicFunction(AtanFunctionAlt, &FAtan, "arctan",
                          "arctan(x)\tinverse tangent if x in radians");
  RegisterMonadicFunction(ExpFunction, &FExp, "exp", "exp(x)\te^x");
  RegisterMonadicFunction(LnFunction, &FLn, "ln", "ln(x)\tlog to base e");
  RegisterMonadicFunction(Log10Function, &FLog10, "log10", "log10(x)\tlog to base 10 of x");
  RegisterMonadicFunction(SqrFunction, &FSqr, "sqr", "sqr(x)\tx*x");
  RegisterMonadicFunction(AirFunction, &FAir, "air",
                          "air(x)\tair wavelength in nm given vacuum wavenumber in cm-1, x");
  RegisterMonadicFunction(NquartzFunction, &FNQuartz, "nquartz",
                          "nquartz(x)\trefractive index of quartz at given wavelength in nm, x");
  RegisterMonadicFunction(VacFunction, &FVac, "vac",
                          "vac(x)\tvacuum wavenumber in cm-1 given x as air wavelength in nm, x");
  RegisterMonadicFunction(CeilFunction, &FCeil, "ceil", "ceil(x)\tsmallest integer >= x");
  RegisterMonadicFunction(FloorFunction, &FFloor, "floor", "floor(x)\tlargest integer <= x");
  RegisterMonadicFunction(RoundFunction, &FRound, "round", "round(x)\tnearest integer to x");
  RegisterMonadicFunction(
      IntFunction, &FInt, "int",
      "int(x)\tinteger part of x; result is closer to 0 than x (or equal to x)");
  RegisterMonadicFunction(FracFunction, &FFrac, "frac", "frac(x)\tx - int(x)");
  RegisterMonadicFunction(FactorialFunction, &FFactorial, "factorial", "factorial(x)\tx!");
  RegisterMonadicFunction(SinhFunction, &FSinh, "sinh", "sinh(x)\thyperbolic sine");
  RegisterMonadicFunction(CoshFunction, &FCosh, "cosh", "cosh(x)\thyperbolic cosine");
  RegisterMonadicFunction(TanhFunction, &FTanh, "tanh", "tanh(x)\thyperbolic tangent");
  RegisterMonadicFunction(ErfFunction, &FErf, "erf", "erf(x)\terror function");

  using namespace CODATA;
  const double pi = std::numbers::pi;
  // Dividing the electron mass by the electron-to-proton mass ratio gives the proton mass, from
  // which the neutron mass is scaled below.
  const double mp = ElectronMass / MeOverMp;
  F0("a0", BohrRadius, "Bohr radius/m");
  F0("c", SpeedOfLight, "Speed of light");
  F0("ee", ElectronCharge, "Charge on the electron");
  // Derived from the same 4e-7*pi used for mu0, so ep*mu0*c^2 equals 1 to rounding.
  F0("ep", 1 / (4e-7 * pi * SpeedOfLight * SpeedOfLight), "Permittivity of a vacuum");
  F0("ge", std::fabs(Ge), "g value for electron");
  F0("gg", GravitationalConstant, "Gravitational constant");
  F0("f", ElectronCharge * Avogadro, "Farady Constant");
  F0("k", BoltzmannConstant, "Boltzmann Constant");
  F0("l", Avogadro, "Avagadro's Number");
  F0("r", BoltzmannConstant * Avogadro, "Gas Constant");
  F0("h", Planck, "Planck constant");
  // The escapes are the UTF-8 bytes of the letter pi. A hex escape takes in every hex digit after
  // it, so text starting with 0-9 or a-f must not follow directly in the same literal.
  F0("hc", Planck / 2 / pi, "h/2\xCF\x80");
  F0("me", ElectronMass, "mass of electron");
  F0("mn", mp * MnOverMp, "mass of neutron");
  F0("mp", mp, "mass of proton");
  F0("mu0", 4e-7 * pi, "permeability of a vacuum");
  F0("mub", BohrMagneton, "Bohr magneton");
  F0("mun", MeOverMp * BohrMagneton, "nuclear magneton");
  F0("rydberg", Rydberg, "Rydberg constant/m-1");
  F0("u", 0.001 / Avogadro, "atomic mass unit");

  RegisterDiadicFunction(Atan2Function, &FAtan2, "atan2",
                         "atan2(x,y)\tatan(x/y), but with a -\xCF\x80...\xCF\x80 result range.");
  RegisterDiadicFunction(ModFunction, &FMod, "mod",
                         "mod(a,b)\ta % b except if a < 0 in which case b-frac(|a|/b)*b is used.");
  RegisterDiadicFunction(LorFunction, &FLor, "lor",
                         "lor(x,l)\tLorenztian function with FWHM l evaluated at x");
  RegisterDiadicFunction(GauFunction, &FGau, "gau",
                         "gau(x,l)\tGaussian function with FWHM l evaluated at x");

  // Kept out of GlobalFunctions, so it is reachable only through this pointer and is freed by
  // Done, not by DeleteFunctions.
  SqrtMinusOne = new TImaginaryUnit;

  UCompat::AddExpectedException<EExprFormatError>();
}

// Counterpart of Init. A second call finds only null pointers and has nothing left to free.
void Done() {
  DeleteFunctions();
  delete SqrtMinusOne;
  SqrtMinusOne = nullptr;
}

} // namespace Expr
