/*
 * The selection functions and the Value and Store methods throw Mixture::NotYet, while the
 * constructors, CurrentObs, Init and Done complete normally.
 */
#include "orvante/ObsSelect.h"

namespace ObsSelect {
TLex* Parser = nullptr;
// Null on each call, so callers must test the result before using it.
TObservation* CurrentObs() { return nullptr; }
std::string AddSelection(TSelectionList&, const std::string&) { throw Mixture::NotYet(); }
bool CheckSelection(TObservation&, TExpr&) { throw Mixture::NotYet(); }
bool CheckSelections(const TObservation&, const TSelectionList*) { throw Mixture::NotYet(); }
// Startup::InitOrvante and DoneOrvante call this pair, so both must stay callable.
void Init() {}
void Done() {}
} // namespace ObsSelect

TComputedVariable::TComputedVariable(const std::string& Name, TObsType Kind)
    : TArray(Name, 0, ""), Kind(Kind) {}
double TComputedVariable::Value(std::span<const double>) { throw Mixture::NotYet(); }
void TComputedVariable::Store(std::span<const double>) { throw Mixture::NotYet(); }
TComputedQno::TComputedQno(const std::string& Name, TQnoType QnoType, bool Upper)
    : TArray(Name, 0, ""), QnoType(QnoType), Upper(Upper) {}
double TComputedQno::Value(std::span<const double>) { throw Mixture::NotYet(); }
void TComputedQno::Store(std::span<const double>) { throw Mixture::NotYet(); }
