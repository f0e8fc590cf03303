// Selection expressions of observation files ("select J'>2"): one lexer
// holds the names of an observation's quantities; selection texts compile
// against it and are evaluated for one observation at a time. The current
// observation is per thread, as are the variables' values, so readers on
// several threads may evaluate selections at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Observation.h"
#include "orvante/engine/QuantumMath.h"
#include "utils/Expr.h"

namespace ObsSelect {

using TSelectionList = std::vector<std::unique_ptr<TExpr>>;

// Made by Init, freed by Done (main thread).
extern TLex* Parser;
// The observation the calling thread is testing (null outside a test).
TObservation* CurrentObs();

// Compiles Text and appends it; returns "" or the compilation's message
// (List then stays as it was).
std::string AddSelection(TSelectionList& List, const std::string& Text);
// True when Expr, evaluated for Obs, is not 0 (NaN counts as not 0).
bool CheckSelection(TObservation& Obs, TExpr& Expr);
// True when every expression holds for a copy of Obs, testing the last
// added first; true for a null or empty list.
bool CheckSelections(const TObservation& Obs, const TSelectionList* List);

void Init();
void Done();

} // namespace ObsSelect

// A quantity the model calculates for the current observation taken as
// Kind (E', E", Intensity); failure abandons the evaluation silently.
class TComputedVariable : public TArray {
public:
  TComputedVariable(const std::string& Name, TObsType Kind);
  const char* ClassName() const override { return "TComputedVariable"; }
  double Value(std::span<const double> args) override;
  double LowerBound(int32_t) override { return 0; }
  double UpperBound(int32_t) override { return 0; }
  void Store(std::span<const double>) override;
  TObsType Kind;
};

// A quantum number of the upper or lower level of the current observation,
// from the dominant basis state; Name + " could not be evaluated" when the
// level is missing.
class TComputedQno : public TArray {
public:
  TComputedQno(const std::string& Name, TQnoType QnoType, bool Upper);
  const char* ClassName() const override { return "TComputedQno"; }
  double Value(std::span<const double> args) override;
  double LowerBound(int32_t) override { return 0; }
  double UpperBound(int32_t) override { return 0; }
  void Store(std::span<const double>) override;
  TQnoType QnoType;
  bool Upper;
};
