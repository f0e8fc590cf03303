// Catalogue and line files of other programs label each state with a short
// row of integer quanta (N, K or Ka Kc, a state number, J, hyperfine F1 ...
// F). These routines turn such a row into the model's assignment of an
// observation: manifold, state, doubled J, symmetry and level index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "utils/MathSup.h"

namespace SimpleQnos {

using TQuantumNumberArray = std::vector<int32_t>;
// One vector of intermediate momenta (relative to F) per combination number.
using TNNTable = std::vector<TQuantumNumberArray>;

// Quanta per state a conversion receives (upper first, then lower).
constexpr int32_t MaxQnosPerState = 10;
constexpr int32_t Unset = INT32_MIN;

// What one reader or check carries between conversions: the combination
// table with what it was built for. Owned by its user rather than shared,
// so a molecule freed and re-made at the same address never meets a table
// built for its predecessor.
struct TConversionContext {
  TMolecule* LastMolecule = nullptr;
  int32_t LastElectronSpin = -1;
  int32_t LastRemoveSpins = -1;
  TNNTable NNTable;
  // Forgets the table, so the next use builds it afresh.
  void ClearNNTableCache() {
    LastMolecule = nullptr;
    NNTable.clear();
  }
};

// Map[Index] := Text ("s" or "m.s", the latter giving (m + 1) * 2000 + s);
// a longer map fills the new entries with their own index. Text that is
// no number raises the integer-conversion error.
void AddToMap(TIntegerArray& Map, int32_t Index, const std::string& Text);
// A map from state names that are numbers; true (and both maps set) when
// every state's name qualifies, else neither map changes.
bool NameIsStateNumber(TMolecule* Molecule, TIntegerArray& MapA, TIntegerArray& MapB);
// The format code the model needs; NV receives the number of leading quanta
// (rotational quanta and state number), or -1 when there is no state number.
int32_t ComputeQ(TState* UpperState, TState* LowerState, TMolecule* Molecule, TMixture* Mixture,
                 int32_t MaxQuanta, int32_t RemoveSpins, int32_t Extra, bool LinearParity,
                 int32_t& NV);
// The number of leading quanta of a format code, -1 when it has none.
int32_t NVFromQ(int32_t Q);

// Converts the quanta of one transition (Qnos: 10 upper then 10 lower, all
// doubled; NQN used per state). Manifolds and states already known are
// passed in and kept. Returns true when the conversion FAILED; the reason is
// written to the calling thread's log.
bool ConvertQuantumNumbers(TConversionContext& Context, TManifold*& UpperManifold,
                           TState*& UpperState, int32_t& UpperJ, int8_t& UpperSym,
                           int16_t& UpperIndex, TManifold*& LowerManifold, TState*& LowerState,
                           int32_t& LowerJ, int8_t& LowerSym, int16_t& LowerIndex,
                           std::string& Name, TMolecule* Molecule, int32_t Q, int32_t NQN,
                           const int32_t* Qnos, const TStaticFields& Fields,
                           const std::vector<TState*>& StateTable, const TIntegerArray& UpperMap,
                           const TIntegerArray& LowerMap, TQuantumNumberFormat Format,
                           uint8_t RemoveSpins, int32_t BranchRank, int32_t DefaultSymmetry,
                           bool NegativeKEncoded);

// The combination table of the coupling N -> J (electron spin) -> F1 -> ... -> F.
TNNTable MakennTable(int32_t ElectronSpin, TMolecule* Molecule, int32_t RemoveSpins);

// Registers the observation-file hooks (start-up, main thread).
void Init();

} // namespace SimpleQnos
