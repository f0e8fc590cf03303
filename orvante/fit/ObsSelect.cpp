// Selection expressions over the quantities of one observation.
#include "orvante/fit/ObsSelect.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "orvante/fit/Fitter.h"
#include "orvante/fit/Obs.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace ObsSelect {

// Tests observations against user-written boolean expressions. One shared lexer knows the names an
// expression may use: plain quantities, copied into variable slots before each test, and computed
// ones, worked out only when the expression asks for them. Computed functions take no observation
// argument, so CheckSelection publishes the current one through a thread-local pointer that they
// read back. AddSelection compiles text into a list, creating the lexer on first use, and
// CheckSelections applies that list.
TLex* Parser = nullptr;

namespace {

// Per thread: readers and fits on workers test their own observations.
thread_local TObservation* t_current = nullptr;

// The order here is a contract: PlainNames and the values array in CheckSelection are indexed by
// the same positions, so a new quantity must go into all three at the same place, before vCount.
enum TPlain {
  vJUpper,
  vJLower,
  vFrequency,
  vWeight,
  vStdDev,
  vSymUpper,
  vSymLower,
  vIndexUpper,
  vIndexLower,
  vCount
};
constexpr std::array<const char*, vCount> PlainNames = {
    "J'", "J\"", "Frequency", "Weight", "StdDev", "Sym'", "Sym\"", "Index'", "Index\""};
std::array<TVariable*, vCount> g_plain{};

// Every plain variable gets a value slot for each thread of the pool
// (main thread): a program uses only some of them.
void EnsureSlots() {
  // Entries are null before Init and again after Done, hence the test.
  for (TVariable* v : g_plain)
    if (v) v->EnsureSlots(Expr::SlotsNeeded());
}

} // namespace

TObservation* CurrentObs() {
  return t_current;
}

void Init() {
  if (Parser) return;
  Parser = new TLex();
  for (int32_t i = 0; i < vCount; ++i)
    g_plain[size_t(i)] = Parser->MakeVariable(PlainNames[size_t(i)]);
  Parser->AddFunction(new TComputedVariable("E'", TObsType::obEUpper), true);
  Parser->AddFunction(new TComputedVariable("E\"", TObsType::obELower), true);
  Parser->AddFunction(new TComputedVariable("Intensity", TObsType::obIntensity), true);
  struct TQnoName {
    const char* Name;
    TQnoType Type;
  };
  // Names sharing a type are synonyms: Ka' and Omega' both read qtA of the upper level, whatever
  // the molecule.
  static constexpr TQnoName qnos[] = {{"K", TQnoType::qtA},     {"Kl", TQnoType::qtB},
                                      {"Ka", TQnoType::qtA},    {"Kc", TQnoType::qtB},
                                      {"Omega", TQnoType::qtA}, {"Fn", TQnoType::qtB}};
  for (const TQnoName& q : qnos) {
    Parser->AddFunction(new TComputedQno(std::string(q.Name) + "'", q.Type, true), true);
    Parser->AddFunction(new TComputedQno(std::string(q.Name) + "\"", q.Type, false), true);
  }
}

// Both the lexer and the variable pointers end up null, so a second call does nothing and a later
// Init builds everything again.
void Done() {
  delete Parser; // its owned functions go with it
  Parser = nullptr;
  // The lexer does not own the variables it made.
  for (TVariable*& v : g_plain)
    delete std::exchange(v, nullptr);
}

// Returns an empty string on success, otherwise the parser's message; a text that fails to compile
// leaves the list as it was.
std::string AddSelection(TSelectionList& List, const std::string& Text) {
  if (!Parser) Init();
  EnsureSlots();
  auto e = std::make_unique<TExpr>(Parser, false);
  try {
    e->SetText(Text);
  } catch (const Exception& x) {
    return x.Message;
  }
  List.push_back(std::move(e));
  return {};
}

bool CheckSelection(TObservation& Obs, TExpr& Expr) {
  // Restores the previous observation on every exit, including an exception thrown by a computed
  // quantity, and so also allows nested tests.
  struct TCurrent {
    TObservation* saved = t_current;
    ~TCurrent() { t_current = saved; }
  } current;
  t_current = &Obs;
  if (Expr.Stale() && Expr::ThreadSlot() == 0) Expr.CheckPool();
  // J is held doubled, so a stored 7 is compared as 3.5. Index numbers lose their sign: -3 is seen
  // as 3.
  const double values[vCount] = {Obs.UpperJ * 0.5,
                                 Obs.LowerJ * 0.5,
                                 Obs.Value,
                                 Obs.Weight,
                                 Obs.Weight,
                                 double(Obs.UpperSym),
                                 double(Obs.LowerSym),
                                 double(std::abs(int32_t(Obs.UpperNumber))),
                                 double(std::abs(int32_t(Obs.LowerNumber)))};
  const int32_t slot = Expr::ThreadSlot();
  // Only slot 0 may grow the slots; other threads use what exists already.
  if (slot == 0) EnsureSlots();
  // A variable the program does not use may lack this thread's slot.
  for (int32_t i = 0; i < vCount; ++i)
    if (TVariable* v = g_plain[size_t(i)]; slot < v->SlotCount()) v->SetValue(values[i]);
  return Expr.Value() != 0; // NaN is not 0
}

// An accepted observation passes every expression; a null or empty list accepts all. Testing runs
// from the newest expression back and stops at the first failure.
bool CheckSelections(const TObservation& Obs, const TSelectionList* List) {
  if (!List) return true;
  TObservation copy = Obs; // a symmetry found while testing stays out of the stored one
  for (auto it = List->rbegin(); it != List->rend(); ++it)
    if (!CheckSelection(copy, **it)) return false;
  return true;
}

} // namespace ObsSelect

TComputedVariable::TComputedVariable(const std::string& Name, TObsType Kind)
    : TArray(Name, 0, ""), Kind(Kind) {}

// Calculates the quantity from the model for the current observation; with none set, or when the
// calculation fails, evaluation is given up through Abort.
double TComputedVariable::Value(std::span<const double>) {
  TObservation* obs = ObsSelect::CurrentObs();
  double v = 0;
  std::string label;
  if (!obs || !Fitter::DoCalculateObs(*obs, v, label, false, Kind, true)) Abort();
  return v;
}

void TComputedVariable::Store(std::span<const double>) {
  throw EReportException(Name + " cannot be assigned");
}

TComputedQno::TComputedQno(const std::string& Name, TQnoType QnoType, bool Upper)
    : TArray(Name, 0, ""), QnoType(QnoType), Upper(Upper) {}

double TComputedQno::Value(std::span<const double>) {
  TObservation* obs = ObsSelect::CurrentObs();
  if (obs) {
    const TObsType k = obs->ObsType;
    const bool both = k == TObsType::obLine || k == TObsType::obIntensity ||
                      k == TObsType::obCDLower || k == TObsType::obCDUpper;
    // Lines, intensities and combination differences have both levels, whereas a term value has
    // only its own: K" on an obEUpper observation ends in the exception below.
    const bool has = both || (Upper ? k == TObsType::obEUpper : k == TObsType::obELower);
    TManifold* m = Upper ? obs->UpperManifold : obs->LowerManifold;
    if (has && m) {
      TEigenvalues* block = nullptr;
      int32_t sym = Upper ? obs->UpperSym : obs->LowerSym;
      const int32_t i = Obs::FindEigenvaluesAndIndex(
          block, m, Upper ? obs->UpperJ : obs->LowerJ, sym,
          Upper ? obs->UpperNumber : obs->LowerNumber, obs->Name, !Upper, obs->LineNumber,
          obs->Source, obs->OmitNuclei, obs->QuantumNumberFormat, obs->Fields, true, true);
      (Upper ? obs->UpperSym : obs->LowerSym) = int8_t(sym);
      // Indices count from 1, so zero or less means no level was found.
      if (i > 0 && block)
        if (TBasisState* b = block->GetDominantBasisState(i)) {
          double q = b->Qno(QnoType);
          TMolecule* mol = m->Molecule();
          // A step of 2 marks a quantum number stored doubled: 3 is returned as 1.5.
          if (mol && mol->QnoInfo(QnoType).Step == 2) q *= 0.5;
          return q;
        }
    }
  }
  throw EReportException(Name + " could not be evaluated");
}

void TComputedQno::Store(std::span<const double>) {
  throw EReportException(Name + " cannot be assigned");
}
