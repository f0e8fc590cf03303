// Linear molecules in a Hund's case (a) basis: the molecule, manifold and
// state nodes, the basis function (|L S O J> + e|-L -S -O J>)/sqrt 2 and the
// rotational, fine-structure and Lambda-doubling Hamiltonian with its
// per-thread cache of N-power matrices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"

class TLinear;
class TLinearMolecule;
class TLinearSpinSpin;

namespace HundA {

// The operator kinds of linear-molecule perturbations; the last seven act
// on a nuclear spin.
enum class TLinearOperator : uint8_t {
  LS,
  Luncouple,
  Suncouple,
  Homog,
  NS,
  RS,
  LNuncouple,
  aL,
  bF,
  cd,
  e,
  eQq1,
  eQq,
  IJ
};
inline constexpr std::string_view LinearOperatorNames[] = {
    "LS", "Luncouple", "Suncouple", "Homog", "NS",   "RS",  "LNuncouple",
    "aL", "bF",        "cd",        "e",     "eQq1", "eQq", "IJ"};
inline constexpr EnumInfo LinearOperatorInfo{"TLinearOperator", 0, 13, LinearOperatorNames};

// Which spin-orbit component is taken as the lowest in assigning labels.
enum class TOmegaOrder : uint8_t { Auto, Regular, Inverted };
inline constexpr std::string_view OmegaOrderNames[] = {"Auto", "Regular", "Inverted"};
inline constexpr EnumInfo OmegaOrderInfo{"TOmegaOrder", 0, 2, OmegaOrderNames};

// A parameter as a perturbation operator of the state (or nucleus) times
// a scale: sign(ScaleNum) sqrt(|ScaleNum| / ScaleDen), or, for ScaleNum 0,
// the spin-orbit scale Lambda sqrt(S(S+1)(2S+1)) of the state.
struct TPertEquiv {
  std::string_view Name;
  TLinearOperator Op = TLinearOperator::Luncouple;
  int32_t n = 0;
  int32_t Npower = 0;
  int32_t Srank = 0; // doubled; <= 0 for none
  int32_t Scomp = 0; // doubled
  int32_t ScaleNum = 1;
  int32_t ScaleDen = 1;
  int32_t SymSelect = -1;
  int32_t OmegaSelect = -9999; // doubled; -9999 all
};
// The first row of that name (case ignored); the next row, when it has the
// same name, goes into Second. An empty Name means not found.
TPertEquiv FindParameter(std::span<const TPertEquiv> Table, std::string_view Name,
                         TPertEquiv* Second = nullptr);
// The record of a state parameter (the Delta table for Lambda doubling on
// Delta states, none above).
TPertEquiv FindPertEquiv(std::string_view Name, const TLinear* State, TPertEquiv* Second = nullptr);
TPertEquiv FindNucleusEquiv(std::string_view Name, TPertEquiv* Second = nullptr);
// The scale of a record on a state, a new tree owned by the caller.
TExprNode* PEScaleFactor(const TPertEquiv& pe, const TLinear* State);
// Replaces the spin-orbit scale by its integer form.
void SetPEScaleFactor(TPertEquiv& pe, const TLinear* State);
// The state parameter whose operator the record describes, and in Factor
// the record's scale over the parameter's; empty text for none.
std::string FindParamEquiv(const TPertEquiv& pe, double& Factor, const TLinear* State);

// The symbolic elements of a record's operator between the signed
// components of two states; Rank > 0 asks only for operators of that
// nuclear rank. Signature: Lambda', Omega', Lambda", Omega" (signed,
// doubled), then the hyperfine cycle from entry 4 on.
TMatrixElements SymbolicRotationalMatrixElement(const TPertEquiv& pe, TLinearMolecule* Molecule,
                                                TLinear* Bra, int32_t Rank, TNucleus* Nucleus,
                                                TLinear* Ket);
// The shared memo of symbolic N^n elements: made on the main thread by the
// first fix-up, freed by Done.
void MakeNrnEvaluator();
void FreeNrnEvaluator();
// <O1|N^n|O2> in the symbolic J (+ Joffset) within one component manifold,
// all doubled, n even; a new tree owned by the caller.
TExprNode* SymbolicNrn(int32_t n, int32_t L, int32_t S, int32_t O1, int32_t O2, int32_t Joffset,
                       bool R);
// Keys stored, and trees built since the memo was made.
size_t NrnMemoSize();
int64_t NrnTreesBuilt();

// Rank of the nuclear part of an operator kind (0 for none; 1 or 2, not
// doubled).
int32_t NuclearOperatorRank(TLinearOperator Op);

// The signed (Lambda, Sigma) pairs of a state, doubled: -|L| with Sigma =
// -S..S, then +|L| with Sigma = -S..S (one pass for Sigma states).
void StartQnoCycle(const TLinear* State, int32_t& Omega, int32_t& Lambda, int32_t& Sigma);
// Steps to the next pair; true when the cycle is finished.
bool QnoCycle(const TLinear* State, int32_t& Omega, int32_t& Lambda, int32_t& Sigma);

// The calling thread's cache of the powers N^2 ... N^12 within one Lambda.
// Rebuilt only when the key (J, Lambda, S, form) changes; storage grows to
// the largest 2S + 1 met and is not given back per element.
struct TRMatCache {
  bool Initialised = false;
  int32_t JCurrent = 0, LambdaCurrent = 0, SCurrent = 0; // doubled
  bool RSquaredHCurrent = false;
  int32_t OmegaMin = 0; // doubled
  int32_t NOmegas = 0;
  int32_t Capacity = 0;      // the side the storage is sized for
  std::vector<double> Rn[6]; // Rn[k - 1]: N^(2k), row-major NOmegas x NOmegas
  double At(int32_t k, int32_t i, int32_t j) const {
    return Rn[size_t(k)][size_t(i) * size_t(NOmegas) + size_t(j)];
  }
};
// Makes the calling thread's cache hold the matrices of this key.
void SetupRMat(int32_t J, int32_t Lambda, int32_t S, bool RSquaredH);
// The calling thread's cache (valid after SetupRMat).
const TRMatCache& RMat();
// C := A B for square n x n matrices (row-major) whose product is symmetric.
void MatSymMul(double* C, const double* A, const double* B, int32_t n);
// Frees the calling thread's cache and its scratch basis function.
void CleanRN();
// Benchmark switch: every N-power element through TLinear::Nrn.
extern bool BypassRMatCache;

// The module's symbolic J.
TSortedVariableNode* EJ();
TVariableList* VList();

// The phase (+1 or -1) and orientation of a pair of components (all
// doubled, Lambda signed); First is the ket's state, Second the bra's.
int32_t DeterminePhase(bool& flip, bool& which, int32_t O1, int32_t L1, int32_t O2, int32_t L2,
                       const TLinear* First, const TLinear* Second);

// The spin-dipolar factor of the d-type terms (all arguments doubled).
double DHyp(int32_t J1, int32_t O1, int32_t S1, int32_t J2, int32_t O2, int32_t S2, int32_t S);

// Registration of the classes and the thread-end hook (start-up, main
// thread); Done frees the main thread's cache and the variable list.
void Init();
void Done();

} // namespace HundA

// ---- The molecule.
class TLinearMolecule : public TMolecule {
  ORV_CLASS(TLinearMolecule, TMolecule)
public:
  enum TIndex : int32_t {
    sSymmetric = sAbsoluteE + 1,
    sSymWt,
    sAsymWt,
    sRSquaredH,
    sShowJ,
    sShowOmega,
    sShowN,
    sShowFNumber,
    sShowef
  };
  using TMolecule::TMolecule;

  bool Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) override;
  int32_t JAdjustedSym(int32_t J, int32_t Sym) override;
  int32_t LastSym() override { return 1; }
  std::string SymName(int32_t Sym) override;
  std::string JAdjustedSymNameBase(int32_t J, int32_t Sym) override;
  using TMolecule::TryStrToSimpleQuantumNumber;
  // The catalogue form: plain quantum numbers, "F<n>[e|f]", "<J>e|f", "e",
  // "f" coded as negative integers.
  bool TryStrToSimpleQuantumNumber(std::string_view Text, int32_t& Value,
                                   TQuantumNumberFormat Format, int32_t& MaxIndex, int32_t Index);
  void FixSimpleFormat(std::string& Text) override;
  const TRowQuanta& RowQuanta() const override;
  TQnoInfo QnoInfo(TQnoType q) override;
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsValidChildClass(TMNodeClass cls) const override;

  void SetupTransitionFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars) override;
  void SetTransitionFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars,
                                      TBasisState* A, TBasisState* B, int32_t SignA,
                                      int32_t SignB) override;

  bool IsShowingN() const { return GetFlag(sShowN) && !NoElectronSpin; }
  bool Symmetric() const { return GetFlag(sSymmetric); }
  bool RSquaredH() const { return GetFlag(sRSquaredH); }
  // Doubled; min > max when the molecule has no states.
  void OmegaRange(int32_t& Min, int32_t& Max);

  bool AllSigma = false;

private:
  bool m_warnedShowef = false;
};

// ---- The manifold.
class TLinearManifold : public TManifold {
  ORV_CLASS(TLinearManifold, TManifold)
public:
  using TManifold::TManifold;
  void AdjustDefaults() override;
  int32_t NSym() override { return 2; }
  const TRowQuanta& RowQuanta() const override;
};

// ---- The state.
class TLinear : public TState {
  ORV_CLASS(TLinear, TState)
public:
  enum TIndex : int32_t {
    pB = pWidth + 1,
    pA,
    pLambdaSS,
    po,
    ptheta,
    pgamma,
    pp,
    pq,
    pD,
    pH,
    pL,
    pM,
    pPP,
    pLambdaD,
    pLambdaH,
    poD,
    poH,
    poL,
    ppD,
    ppH,
    ppL,
    pqD,
    pqH,
    pqL,
    pgammaD,
    pgammaH,
    pgammaL,
    pAD,
    pAH,
    pAL,
    pAM,
    peta,
    pgammaS,
    sLambda = sS + 1,
    sgerade,
    sOmegaSelect,
    sOmegaOrder
  };
  static constexpr int32_t AllOmegas = -9999;
  explicit TLinear(TMNode* owner);

  // Basis and Hamiltonian.
  int32_t AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                  const THyperfineSteps& Steps, int32_t S) override;
  TMNodeClass SpinSpinType() override;
  Complex RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                  TMNode* MNode, int32_t Flag) override;
  // Between signed components; Component gets Omega1 - Omega2 (doubled)
  // when a spherical moment was evaluated, INT_MIN otherwise.
  Complex RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                            int32_t SignB, TMNode* MNode, int32_t Extra,
                                            int32_t& Component) override;
  // The symbolic twins of those elements, without the strength; with
  // IncludeHyperfine the molecule's hyperfine factor is in each tree.
  TMatrixElements SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                             bool IncludeHyperfine,
                                                             bool AllowTransitionFunction) override;
  // Signed elements into elements between the parity-adapted functions:
  // flags SymA/SymB the parity signs (0 for a Lambda = 0, Omega = 0 side).
  TMatrixElements ConvertToSymmetrized(TMatrixElements& Elements) override;
  // One perturbation operator between signed components; the bra and ket
  // may belong to two linear states of the manifold.
  Complex RotationalPerturbationMatrixElement(TBasisState* Bra, TBasisState* Ket, int32_t SignBra,
                                              int32_t SignKet, TMNode* MNode,
                                              int32_t Kind) override;
  // The factor of an intensity perturbation towards an intermediate
  // function; Component is the doubled Omega change of the moment's element.
  Complex IntensityPerturbationMatrixElement(TBasisState* Bra, TBasisState* Ket, int32_t SignBra,
                                             int32_t SignKet, TMNode* MNode, int32_t Extra,
                                             int32_t Component) override;
  // The electronic-rotational factor of one nucleus (doubled Rank 2 or 4);
  // the engine adds the nuclear-spin recoupling.
  Complex HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                 TMNode* MNode, int32_t Rank) override;
  TMNodeClass NucleusType() override;
  // The scalar (Rank 0) and tensor (Rank 4) coupling of an equivalent pair.
  Complex SpinSpinElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                          TLinearSpinSpin* ss, int32_t Rank);
  std::string MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                bool Symmetrized) override;
  // All arguments doubled and signed; the bra must be on the +Lambda side.
  double HRot(int32_t J, int32_t S, int32_t L1, int32_t S1, int32_t O1, int32_t L2, int32_t S2,
              int32_t O2);
  // <O1|N^NPower|O2> within one Lambda, without the cache (NPower even).
  double Nrn(int32_t NPower, int32_t J, int32_t Lambda, int32_t S, int32_t O1, int32_t O2) const;
  std::unique_ptr<Exception> AllowedSphericalComponent(TTransitionMoment* Moment, TState* Other,
                                                       int32_t& Component) override;
  double EstimatedStateOrigin() override { return EstimatedOrigin; }
  // Parameter i through its equivalence record(s).
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
  // A perturbation of the state with itself standing for parameter Index.
  TPerturbation* ConvertParameter(int32_t Index, bool Zero) override;
  // Called on the lower state of an observed line with the upper state.
  bool ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* UpperState,
                        TObservationsReaderBase* Reader) override;

  // Node.
  void AdjustDefaults() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  bool IsSettingQuantum(int32_t i) const override {
    return i == sLambda || i == sOmegaSelect || TState::IsSettingQuantum(i);
  }
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TMNode::SetSettingFromStr;
  std::string SettingToPrettyStr(int32_t i) const override;
  HundA::TOmegaOrder GetOmegaOrder() const { return HundA::TOmegaOrder(GetSetting(sOmegaOrder)); }
  void SetOmegaOrder(HundA::TOmegaOrder v) { SetSetting(sOmegaOrder, int32_t(v)); }

  TLinearMolecule* Molecule() const;
  // Doubled |Lambda| (0 for Sigma states); true for a Sigma- state.
  int32_t Lambda() const { return std::max(GetSetting(sLambda), 0); }
  bool SigmaMinus() const { return GetSetting(sLambda) < 0; }
  bool Gerade() const { return GetFlag(sgerade); }
  int32_t OmegaSelect() const { return GetSetting(sOmegaSelect); }

  double EstimatedOrigin = 0;
  bool Inverted = false;

private:
  TLinearMolecule* m_molecule = nullptr; // found once: elements read it
};

// ---- A nucleus with the hyperfine constants of a linear state.
class TLinearNucleus : public TNucleusWithSpin {
  ORV_CLASS(TLinearNucleus, TNucleusWithSpin)
public:
  enum TIndex : int32_t {
    pa = 1,
    pb,
    pc,
    pd,
    peQq0,
    peQq2,
    pcI,
    pcIp,
    paJ,
    pbJ,
    pcJ,
    pdJ,
    peQq0J,
    peQq2J
  };
  using TNucleusWithSpin::TNucleusWithSpin;
  std::string HelpOnParameter(int32_t i) const override;
  // Older files kept J-dependent quadrupole constants here: they become
  // perturbations of the state before the node is read.
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  // A symmetric linear molecule can have identical nuclei.
  bool HasIdentical() override;
  // Parameter i through its record(s) in the nucleus table; Rank > 0 gives
  // the bare operator of that nuclear rank, otherwise the whole element
  // with the recoupling of the nuclear spins.
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t Rank) override;
  // One or two perturbations of the nucleus's state for parameter Index.
  TPerturbation* ConvertParameter(int32_t Index, bool Zero) override;
};

// ---- Nuclear spin-spin coupling of a pair of equivalent nuclei.
class TLinearSpinSpin : public TSpinSpin {
  ORV_CLASS(TLinearSpinSpin, TSpinSpin)
public:
  enum TIndex : int32_t { pJ = 1, pS };
  using TSpinSpin::TSpinSpin;
};

// ---- An interaction operator between two linear states of a manifold.
class TLinearPerturbation : public TPerturbation {
  ORV_CLASS(TLinearPerturbation, TPerturbation)
public:
  enum TIndex : int32_t { sOp = 4, sn, sNpower, sOmegaSelect, sSrank, sScomp };
  static constexpr int32_t AllOmegas = -9999;
  using TPerturbation::TPerturbation;
  HundA::TLinearOperator GetOperator() const {
    return HundA::TLinearOperator(uint8_t(GetSetting(sOp) & 0xFF));
  }
  // Keeps NuclearRank with the operator kind.
  void SetOperator(HundA::TLinearOperator Op);
  // Takes the operator of a record and returns its scale on the ket state;
  // the comment says what the value stands for.
  double SetFromPertEquiv(const HundA::TPertEquiv& pe);
  void SetSetting(int32_t i, int32_t value) override;
  using TPerturbation::SetSetting;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsSettingQuantum(int32_t i) const override {
    return i == sOmegaSelect || i == sSrank || i == sScomp;
  }
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TPerturbation::SetSettingFromStr;
  std::string PairName() const override;
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  // With the value variable in every tree.
  TMatrixElements SymbolicMatrixElements(bool AllRanks) override;
};

// ---- A J-dependent correction term of a transition moment.
class TLinearIntensityPerturbation : public TPerturbation {
  ORV_CLASS(TLinearIntensityPerturbation, TPerturbation)
public:
  enum TIndex : int32_t { sJPower = 4, szPower, spPower, sAntiSym };
  using TPerturbation::TPerturbation;
  TMNode* BraOwner() const override;
  TMNode* KetOwner() const override;
  bool IsAntiSym() override { return GetFlag(sAntiSym); }
  std::string HelpOnSetting(int32_t i) const override;
  std::string PairName() const override;

protected:
  // Under a moment: the moment's bra and ket names.
  void Constructed() override;
};

// ---- One basis function of a linear state.
class TLinearBasisState : public TBasisState {
public:
  using TBasisState::TBasisState;
  void CopyFrom(const TBasisState* Source, int32_t Sign) override;
  // Other null: points it at the calling thread's scratch function
  // (Scratch()); otherwise steps Other to the next Omega the moment can reach.
  bool NextBasis(TBasisState*& Other, TTransitionMoment* Moment, int32_t Sign) override;
  int32_t TrackIndex() override { return ComponentNumber - 1; }
  std::string BasisLabel() override;
  std::string BasisLabelKey() override;
  std::string StateLabel(TQuantumNumberFormat Format) override;
  std::string StateLabelKey() override;
  int32_t Qno(TQnoType QnoType) override;
  TIntegerArray MakeSignature(TBasisState* Ket) override;
  TIntegerArray MakeSignedSignature(int32_t SignA, TBasisState* Ket, int32_t SignB) override;
  void SetSymbolicVariables(TBasisState* Ket) override;
  std::string SymbolicVariableValues() override;
  std::string TxName(TBasisState* Upper, TBasisState* Lower) override;
  std::string TxNameKey(TBasisState* Upper, TBasisState* Lower) override;

  int32_t Parity() const { return 1 - 2 * SymmetryNumber; }
  TLinear* St() const;
  std::string EFLabel() const;
  // The N label of a case (a) function (doubled).
  int32_t EstimateN() const;
  // The calling thread's scratch function of NextBasis (null before the
  // first call on the thread).
  static TLinearBasisState* Scratch();

  int32_t Omega = 0; // doubled, of the +Lambda component
  int32_t ComponentNumber = 0;
  int32_t S = 0; // doubled electron spin
};
