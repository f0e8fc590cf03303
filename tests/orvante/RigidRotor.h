// A test-only molecule kind: a linear rigid rotor with B and D, parity
// (-1)^J ("+" and "-", J-adjusted "e" and "f"), an optional homonuclear
// nuclear-spin weighting and nuclei with magnetic and quadrupole constants.
// It plugs into the engine only through the node-class registry and the
// virtual contract, so every engine check has a closed form to meet.
#pragma once

#include <atomic>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/Observation.h"
#include "orvante/engine/StateFunctions.h"

class TRotorMolecule : public TMolecule {
  ORV_CLASS(TRotorMolecule, TMolecule)
public:
  // Homonuclear: even J takes EvenWeight (spin species 1), odd J OddWeight
  // (species 2); a weight of 0 leaves those levels out.
  enum TIndex : int32_t { sHomonuclear = sAbsoluteE + 1, sEvenWeight, sOddWeight };
  using TMolecule::TMolecule;
  // Parity: an electric operator of odd rank and a magnetic one of even
  // rank change it; the others keep it.
  bool Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) override;
  int32_t LastSym() override { return 1; }
  // Parity index to e/f index and back (its own inverse).
  int32_t JAdjustedSym(int32_t J, int32_t Sym) override {
    return Sym < 0 ? Sym : (Sym + J / 2) % 2;
  }
  std::string SymName(int32_t Sym) override;
  std::string JAdjustedSymNameBase(int32_t J, int32_t Sym) override;
  // A row of other programs' quanta leads with J (N is J), and one level
  // of each J needs no more; everything else is what any kind gets.
  const TRowQuanta& RowQuanta() const override;
  std::unique_ptr<Exception> FixupProperties() override;
  // When set, the fix-up reports it as a warning (after a clean fix-up).
  std::string FixupWarning;
  // Weight and spin species of the levels of J.
  int32_t WeightOf(int32_t J) const;
  int16_t SpeciesOf(int32_t J) const;
};

class TRotorBasisState : public TBasisState {
public:
  using TBasisState::TBasisState;
  std::string StateLabel(TQuantumNumberFormat Format) override;
  std::string StateLabelKey() override;
  // The branch letter from J' - J" and J" ("R(3)").
  std::string TxName(TBasisState* Upper, TBasisState* Lower) override;
  std::string TxNameKey(TBasisState*, TBasisState*) override { return "Branch(J\")"; }
  TIntegerArray MakeSignature(TBasisState* Ket) override;
  void SetSymbolicVariables(TBasisState* Ket) override;
  // Intensity perturbations: Other steps through this function's partners
  // (the same J and hyperfine steps in the other state) of the moment's
  // perturbation children, in child order.
  bool NextBasis(TBasisState*& Other, TTransitionMoment* Moment, int32_t k) override;
};

class TRotorState : public TState {
  ORV_CLASS(TRotorState, TState)
public:
  enum TIndex : int32_t { pB = pWidth + 1, pD };
  using TState::TState;
  int32_t AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                  const THyperfineSteps& Steps, int32_t S) override;
  TMNodeClass SpinSpinType() override { return nullptr; }
  TMNodeClass NucleusType() override;
  Complex RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                  TMNode* MNode, int32_t Flag) override;
  // A moment of rank k (strength mu, its first parameter):
  // mu sqrt((2J'+1)(2J"+1)) (J' k J"; 0 0 0), the Hoenl-London factor of a
  // linear molecule; component 0. An intensity perturbation (MNode a
  // perturbation) acts as a rank-1 moment of strength Value.
  Complex RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                            int32_t SignB, TMNode* MNode, int32_t Flag,
                                            int32_t& Component) override;
  // The rank-1 elements in J of the bra: (-1)^(J+1) sqrt(J+1) to J+1 and
  // (-1)^J sqrt(J) to J-1; times the strength in a listing (the
  // calculation's lists are compiled times it).
  TMatrixElements SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                             bool MainList, bool Listing) override;
  // A linear molecule's moments lie along the axis: component 0.
  std::unique_ptr<Exception> AllowedSphericalComponent(TTransitionMoment* Moment, TState* Other,
                                                       int32_t& Component) override;
  // Value between functions of equal J of the two states it joins.
  Complex IntensityPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                             int32_t SignB, TMNode* MNode, int32_t Flag,
                                             int32_t Component) override;
  // The J-diagonal Value of a rotor perturbation.
  Complex RotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                              int32_t SignB, TMNode* MNode, int32_t Flag) override;
  // Rank 1 (doubled 2): a<J||J||J><I||I||I>; rank 2 (doubled 4): the
  // quadrupole, scaled so that its first-order shift is the Casimir formula,
  // with eQq2 between J and J +- 2. Both include the nuclear reduced element.
  Complex HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                 TMNode* MNode, int32_t Rank) override;
  std::string MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                bool Symmetrized) override;
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
  // "R(3)": a branch letter (O P Q R S) and J" in the reader's format; the
  // one level of each J, found by number.
  bool ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* UpperState,
                        TObservationsReaderBase* Reader) override;
};

class TRotorNucleus : public TNucleusWithSpin {
  ORV_CLASS(TRotorNucleus, TNucleusWithSpin)
public:
  enum TIndex : int32_t { pa = 1, peQq, peQq2 };
  using TNucleusWithSpin::TNucleusWithSpin;
  // Equivalent nuclei of a homonuclear rotor are identical.
  bool HasIdentical() override;
  // The reduced factors HyperfineMatrixElement returns, per rank set: a with
  // the rank-1 set (k = 1), eQq and eQq2 with the rank-2 set (k = 2).
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
};

// A state whose four signed components of an element are set by the test,
// for the combination rules of symmetrised functions.
class TRotorSymState : public TRotorState {
  ORV_CLASS(TRotorSymState, TRotorState)
public:
  using TRotorState::TRotorState;
  Complex RotationalMatrixElement(TBasisState*, TBasisState*, int32_t SignA, int32_t SignB, TMNode*,
                                  int32_t) override {
    return Values[SignA < 0 ? 1 : 0][SignB < 0 ? 1 : 0];
  }
  // Perturbations from this state (as bra) give Coupling.
  Complex RotationalPerturbationMatrixElement(TBasisState*, TBasisState*, int32_t, int32_t, TMNode*,
                                              int32_t) override {
    return Coupling;
  }
  // Like a kind that has no rule for the automatic component.
  std::unique_ptr<Exception> AllowedSphericalComponent(TTransitionMoment* Moment, TState* Other,
                                                       int32_t& Component) override {
    return TState::AllowedSphericalComponent(Moment, Other, Component);
  }
  Complex Values[2][2];
  Complex Coupling;
};

// A user width function for the tests: the levels of J = 1 get width 7.
class TRotorWidthFunction : public TWidthFunction {
  ORV_CLASS(TRotorWidthFunction, TWidthFunction)
public:
  using TWidthFunction::TWidthFunction;
  void Width(double& W, TEigenvalues* Block, int32_t Level) override {
    if (Block->GetDominantBasisState(Level)->J == 2) W = 7;
  }
};

// A J-diagonal term Value between two rotor states (or on one).
class TRotorPerturbation : public TPerturbation {
  ORV_CLASS(TRotorPerturbation, TPerturbation)
public:
  using TPerturbation::TPerturbation;
  // Value between functions of equal J and hyperfine steps, both sets.
  TMatrixElements SymbolicMatrixElements(bool Flag) override;
  bool IsAntiSym() override { return AntiSym; }
  bool AntiSym = false;
};

// A partition function of a fixed value (7 unless set), never summed over
// levels: the checks of intensities and of the molecule's cache read it.
class TFixedPartitionFunction : public TPartitionFunction {
  ORV_CLASS(TFixedPartitionFunction, TPartitionFunction)
public:
  using TPartitionFunction::TPartitionFunction;
  double CalculatePartitionFunction(TMolecule*, TSimulation*, std::unique_ptr<Exception>&,
                                    double& Emin, std::vector<double>&, double, bool, bool, bool,
                                    uint8_t) override {
    Emin = 0;
    return Value;
  }
  double Value = 7;
};

namespace RigidRotor {
// Registers the rotor's classes; called once by the test environment after
// the engine's start-up (later calls do nothing).
void Register();
// Calls of AddOneJ, for the tests that count basis builds.
extern std::atomic<int32_t> BasisBuilds;
// Calls of the rotor state's AllowedSphericalComponent.
extern std::atomic<int32_t> ComponentQueries;
// The symbolic J of the rotor's elements.
TSortedVariableNode* JVariable();
} // namespace RigidRotor
