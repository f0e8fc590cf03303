// The terms of a state beyond its own constants: its nuclei (one child per
// nucleus of the molecule), perturbations between states, and nuclear
// spin-spin terms between two nuclei.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvante/engine/NodeBases.h"

// ---- Nuclei of a state: one child per nucleus of the molecule.
class TNucleus : public TMNodeWithVariables {
  ORV_CLASS(TNucleus, TMNodeWithVariables)
public:
  using TMNodeWithVariables::TMNodeWithVariables;

protected:
  void Constructed() override;

public:
  ~TNucleus() override;
  TMolecule* Molecule() const;
  TState* State() const;
  virtual void ConvertToPerturbations();
  virtual TPerturbation* ConvertParameter(int32_t Index, bool Flag);
  virtual void GlobalShift(int32_t Delta);
  void AddHandlers() override;
  void SetComponentIndex(int32_t i) override;
  // Takes the name of table record i, or "Nucleus<i+1>" when it has none.
  void SetNodeIndex(int32_t i) override;
  // Also names the table record of the node's position.
  void SetName(const std::string& s) override;
  void ClearCache(bool recursive) override;
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
  void CheckMatrixElementsAvailable();
  TMatrixElements MainElements, WorkElements, Elements1, Elements2;
  bool ElementsAbsent = false;
};

class TNucleusWithSpin : public TNucleus {
  ORV_CLASS(TNucleusWithSpin, TNucleus)
public:
  enum TIndex : int32_t { sSpin = 1, sAsNext, sMaxDJ };
  using TNucleus::TNucleus;
  int32_t Spin() const { return GetSetting(sSpin); }
  bool AsNext() const { return GetFlag(sAsNext); }
  int32_t MaxDJ() const { return GetSetting(sMaxDJ); }
  virtual bool HasIdentical() { return false; }
  // The nucleus whose parameters this one shares: the next of a run of
  // equivalent nuclei, the last one the first.
  TNucleusWithSpin* MatchingNucleus();
  void SetSetting(int32_t i, int32_t value) override;
  void SetParameter(int32_t i, double value) override;
  void SetFloating(int32_t i, bool flag) override;
  void SetIncrement(int32_t i, double value) override;
  void AddNodeParameters(TParameters& list) override;
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  void GlobalShift(int32_t Delta) override;
  bool IsSettingQuantum(int32_t i) const override { return i == sSpin || i == sMaxDJ; }
  std::string HelpOnSetting(int32_t i) const override;
  // The term with this nucleus as bra and Other as ket, else the one the
  // other way round, else nil (through the chains the state's fixup made).
  TSpinSpin* FindSpinSpin(const TNucleusWithSpin* Other) const;
  TSpinSpin* BraSpinSpin = nullptr; // chains of the spin-spin terms
  TSpinSpin* KetSpinSpin = nullptr;
};

// ---- Perturbations between states (the element code comes later).
class TPerturbation : public TRootedMNodePair {
  ORV_CLASS(TPerturbation, TRootedMNodePair)
public:
  enum TIndex : int32_t { pValue = 1, sNucleus = 1, sSymSelect, sScalePrev };
  using TRootedMNodePair::TRootedMNodePair;
  bool Connects(const TState* A, const TState* B) const {
    return (BraState == A && KetState == B) || (BraState == B && KetState == A);
  }
  Complex MatrixElement(TBasisState* A, TBasisState* B, TMatElemType Kind);
  int32_t SymSelect() const { return GetSetting(sSymSelect); }
  int32_t NucleusSetting() const { return GetSetting(sNucleus); }
  int32_t ScalePrev() const { return GetSetting(sScalePrev); }
  // Whether the operator changes sign when bra and ket are exchanged (as an
  // intensity perturbation); answered by the kinds.
  virtual bool IsAntiSym() { throw Mixture::NotYet(); }
  TMNodeClass BraKetClass() const override;
  std::string PairName() const override { return "H"; }
  std::unique_ptr<Exception> FixupProperties() override;
  // A change of Value runs down the chain of following perturbations
  // that scale from their predecessor.
  void SetParameter(int32_t i, double value) override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  // The doubled rank of the nuclear operator; set by the kinds whose
  // operator acts on a nuclear spin.
  int32_t NuclearRank = 0;
  TState* BraState = nullptr;
  TState* KetState = nullptr;
  TPerturbation* NextBra = nullptr; // the per-state lists of the manifold
  TPerturbation* NextKet = nullptr;

  // Symbolic sets for the numeric-against-symbolic check, derived on first
  // need (main thread) and dropped at each fixup. The kinds build the
  // elements in the quantum-number variables and ValueVariable(); the base
  // raises "Not Yet Implemented". Flag: true for the primary set, false for
  // the one used with nuclei.
  virtual TMatrixElements SymbolicMatrixElements(bool Flag);
  // Always true; ElementsAbsent then tells whether symbolic elements exist.
  virtual bool CheckMatrixElementsAvailable();
  // The set the rotational perturbation elements are checked against.
  TMatrixElements& SecondaryElements() { return SecondaryShared ? PrimaryElements : SecondaryOwn; }
  TSortedVariableNode* ValueVariable();
  // Lists a freshly built primary set and its symmetrised form; when they
  // cannot be built, says so in one line.
  void ShowSymbolicMatrixElements(TextChannel& T, const std::string& Indent);
  void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const override;
  void PrettyPrintSettings(TextChannel& out, TPrintLevel level,
                           const std::string& indent) const override;
  bool ElementsAbsent = false;

private:
  void DiscardSymbolicSets();
  // Declared before the sets: their trees refer to its node.
  std::unique_ptr<TSortedVariable> m_valueVariable;

public:
  TMatrixElements PrimaryElements, SymmetrizedPertElements;

private:
  TMatrixElements SecondaryOwn;
  bool SecondaryShared = true;
};

// ---- Declared for the Hamiltonian and transition-moment code that fills them.

// A nuclear spin-spin term between two nuclei of a state: a scalar part
// I1.I2 and the rank-2 tensor [I1 x I2]^2 coupled to the rotation. The
// kinds derive from it with their constants; the node keeps the nuclear
// reduced elements of the tensor between the pair's coupled spins.
class TSpinSpin : public TRootedMNodePair {
  ORV_CLASS(TSpinSpin, TRootedMNodePair)
public:
  using TRootedMNodePair::TRootedMNodePair;
  TMNodeClass BraKetClass() const override;
  std::string PairName() const override { return "II"; }
  // The pair fixup, then the table from the spins of the two nuclei.
  std::unique_ptr<Exception> FixupProperties() override;
  // <(I1 I2) I || [I1 x I2]^2 || (I1 I2) I'> for doubled pair spins from
  // MinPairSpin to I1 + I2, whichever of the two nuclei is the bra; 0
  // outside the table.
  double PairElement(int32_t I, int32_t IPrime) const;
  int32_t MinPairSpin = 0; // |I1 - I2|, doubled
  // Indexed by (I - MinPairSpin, I' - MinPairSpin); odd offsets are unused.
  std::vector<std::vector<double>> PairTable;
  TSpinSpin* NextBra = nullptr; // the chains of the two nuclei
  TSpinSpin* NextKet = nullptr;
};
