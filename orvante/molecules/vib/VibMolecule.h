// Molecules described by vibrational modes: the molecule, manifold and
// electronic-state nodes, the mode nodes that every state carries, the
// vibrational basis function and its labels, and the shared tables (the
// per-mode facts and the layout of the quantum-number list) the molecule
// owns and every mode node is a view of.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/Molecule.h"
#include "orvante/molecules/vib/VibPointGroup.h"
#include "utils/EnumInfo.h"
#include "utils/Expr.h"
#include "utils/MatrixVec.h"

class TVibratingMolecule;
class TElectronicState;
class TVibrationalMode;
class TVibrationalPerturbation;
class TVibrationalBasisState;
class TzMatrix;
class TMultidimensionalFCF;

namespace Vib {

// The operator kinds of vibrational perturbations.
enum class TVibrationalOperator : uint8_t { x, q, qSigned, Gaussian, qp };
inline constexpr std::string_view VibrationalOperatorNames[] = {"x", "q", "qSigned", "Gaussian",
                                                                "qp"};
inline constexpr EnumInfo VibrationalOperatorInfo{"TVibrationalOperator", 0, 4,
                                                  VibrationalOperatorNames};

// The operator a mode parameter stands for: its kind and one power per
// mode. Empty Powers: the parameter has no equivalent operator.
struct TVibPertEquiv {
  TVibrationalOperator Op = TVibrationalOperator::x;
  std::vector<int32_t> Powers;
};

// Raises "Invalid character in vibrational mode name:<c>" for the first
// character that is not a letter, digit, space, '_', '"', '\'' or a round
// bracket: names become quantum-number and variable names.
void CheckModeName(std::string_view Name);

// One mode's facts, owned by the molecule; the mode nodes of every state
// are views kept in step with it.
struct TModeInfo {
  int32_t Symmetry = 0;
  std::string Name;
  // Position of the mode's l in the quantum-number list; −1 when the mode
  // is not degenerate.
  int32_t LIndex = -1;
  int32_t Degeneracy = 1;
  bool Show = true;
};

// The quantum-number list of a basis function: v of each mode in mode
// order, l of each degenerate mode, then (with electronic angular
// momentum) 2Λ and 2Ω, both signed.
class TQnoLayout {
public:
  TQnoLayout() = default;
  TQnoLayout(const std::vector<TModeInfo>& Modes, bool HasLambdaOmega);
  int32_t NModes() const { return m_nModes; }
  int32_t Length() const { return m_length; }
  bool HasLambdaOmega() const { return m_hasLambdaOmega; }
  int32_t V(int32_t Mode) const { return Mode; }
  // −1 for a mode that is not degenerate.
  int32_t L(int32_t Mode) const { return m_lIndex.at(size_t(Mode)); }
  // −1 without electronic angular momentum.
  int32_t Lambda2() const { return m_hasLambdaOmega ? m_length - 2 : -1; }
  int32_t Omega2() const { return m_hasLambdaOmega ? m_length - 1 : -1; }

private:
  int32_t m_nModes = 0;
  int32_t m_length = 0;
  bool m_hasLambdaOmega = false;
  std::vector<int32_t> m_lIndex;
};

// The quantum-number types of a level are one byte wide: after J, N, F, M
// the list and then the symmetrisation sign must reach at most ordinal 255.
inline constexpr int32_t MaxQnos = 251;

// Twice the projection quantum number a species carries: 2 max(Sym − 1, 0)
// in C∞v, 2 Sym + 1 with half spin (Ω = Sym + ½); D∞h the same of Sym div
// 2; 0 in the abelian groups.
int32_t AngularMomentum(TPointGroup Group, int32_t Sym, int32_t HalfSpin);
inline bool IsDegenerate(TPointGroup Group, int32_t Sym, int32_t HalfSpin) {
  return AngularMomentum(Group, Sym, HalfSpin) > 0;
}

// Resizes the table to n modes (new ones named v<i+1>, old ones keeping
// name and species) and places the l of each degenerate mode after the v
// entries; Show is reset to ShowAll (the states then show the modes they
// use). Returns the list length before 2Λ, 2Ω; raises EReportException
// when the list would pass MaxQnos, with the table unchanged.
int32_t LayoutModes(std::vector<TModeInfo>& Modes, int32_t n, TPointGroup Group, bool ShowAll);

// The electronic variables of symbolic elements (made by Init).
TSortedVariableNode* ELambda();
TSortedVariableNode* EOmega();
TVariableList* ElVariables();

// The class names of the force-field chain's slots, in search order, and
// the registered class of slot k (nullptr while none of that name is
// registered: the structure and force-field nodes register theirs).
inline constexpr const char* ForceFieldClassName[4] = {
    "TzMatrix", "TInternalCoords", "TCartesianDisplacements", "TSymmetryCoords"};
const TClassInfo* ForceFieldClass(int32_t k);

// Registration of the node classes, the ten point-group objects and the
// electronic variables (start-up, main thread); Done frees the variables.
void Init();
void Done();
// The Franck-Condon moment and its mode changes (FCNode.cpp).
void RegisterFranckCondon();

} // namespace Vib

// ---- The molecule: the single owner of the per-mode facts.
class TVibratingMolecule : public TMolecule {
  ORV_CLASS(TVibratingMolecule, TMolecule)
public:
  enum TIndex : int32_t {
    pSmallCoefficient = pAssumedOrigin + 1,
    sPointGroup = sAbsoluteE + 1,
    snModes,
    sShowAllQnos
  };
  // The threshold is a pure number: no change of the energy unit scales it.
  explicit TVibratingMolecule(TMNode* owner) : TMolecule(owner) {
    UnscaledParameters += ",SmallCoefficient";
  }

  // The mode-count protocol: the table, the list layout, every state's
  // mode nodes. Refused while a fit runs when it would drop modes.
  void SetNModes(int32_t Index, int32_t Value);
  void SetNNuclei(int32_t Index, int32_t Value) override;
  void SetSetting(int32_t i, int32_t value) override;
  void FixMass();

  int32_t NModes() const { return GetSetting(snModes); }
  Vib::TPointGroup GetPointGroup() const { return Vib::TPointGroup(GetSetting(sPointGroup)); }
  void SetPointGroup(Vib::TPointGroup g) { SetSetting(sPointGroup, int32_t(g)); }
  const Vib::TPointGroupInfo& GroupInfo() const { return Vib::PointGroupInfo(GetPointGroup()); }
  bool ShowAllQnos() const { return GetFlag(sShowAllQnos); }
  double SmallCoefficient() const { return GetParameter(pSmallCoefficient); }
  // 1 for an odd number of electrons, as the first manifold has it.
  int32_t HalfSpinFlag();
  int32_t AngularMomentum(int32_t Sym, int32_t HalfSpin) const {
    return Vib::AngularMomentum(GetPointGroup(), Sym, HalfSpin);
  }
  bool IsDegenerate(int32_t Sym, int32_t HalfSpin) const {
    return AngularMomentum(Sym, HalfSpin) > 0;
  }

  bool Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) override;
  int32_t JAdjustedSym(int32_t J, int32_t Sym) override { return Sym; }
  int32_t LastSym() override;
  std::string SymName(int32_t Sym) override;
  // Every ordinal of the quantum-number list, then the symmetrisation sign.
  TQnoInfo QnoInfo(TQnoType q) override;
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsValidChildClass(TMNodeClass cls) const override;

  // The list from its third entry on; the first two are the generic A and
  // B variables of the function layer.
  void SetupStateFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars) override;
  void SetStateFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars,
                                 TBasisState* B) override;
  void SetupTransitionFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars) override;
  void SetTransitionFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars,
                                      TBasisState* A, TBasisState* B, int32_t SignA,
                                      int32_t SignB) override;

  // The list entry the molecule's own state-function inputs start at.
  int32_t FirstOwnStateVariable() const;

  std::vector<double> Masses; // amu, one per nucleus
  int32_t NQnos = 0;
  double TotalMass = 0;
  std::vector<Vib::TModeInfo> ModeInfo;
  bool HasLambdaOmega = false;
  Vib::TQnoLayout Layout;
  // Every state of every manifold, from the tree (valid before a fix-up
  // has made the lists); another class of state raises "Invalid class
  // typecast".
  std::vector<TElectronicState*> ElectronicStates();
  // Every perturbation of every manifold; another class raises "Invalid
  // class typecast".
  std::vector<TVibrationalPerturbation*> VibrationalPerturbations();
  // Every Franck-Condon moment of every transition-moment group; another
  // class of moment raises "Invalid class typecast".
  std::vector<TMultidimensionalFCF*> FranckCondonMoments();
  // The variables v<i+1> and l<i+1> of every mode, made on the main thread
  // with the table, so that setting them takes no lock.
  std::vector<TSortedVariableNode*> VVars, LVars;
};

// ---- The manifold: blocks are J = 0 (or 1/2) unless the group is linear.
class TVibrationalManifold : public TManifold {
  ORV_CLASS(TVibrationalManifold, TManifold)
public:
  using TManifold::TManifold;
  int32_t FindJMax(int32_t Default, uint8_t OmitNuclei) override;
  // "Show Rotational Constants" after the inherited commands.
  void AddHandlers() override;
  // The effective rotational constants of every level, to the log.
  void ShowRotationalConstants();
};

// ---- The facts of a mode shared by every node of that mode.
class TBaseVibrationalMode : public TMNode {
  ORV_CLASS(TBaseVibrationalMode, TMNode)
public:
  enum TIndex : int32_t { sSymmetry = 1 };
  using TMNode::TMNode;

  // The owner's owner's owner; nullptr outside a vibrating molecule.
  TVibratingMolecule* Molecule() const;
  int32_t Symmetry() const { return GetSetting(sSymmetry); }

  void SetName(const std::string& newName) override;
  void SetNodeIndex(int32_t i) override;
  void SetSetting(int32_t i, int32_t value) override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::unique_ptr<Exception> FixupProperties() override;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TMNode::SetSettingFromStr;

protected:
  void Constructed() override;
};

// ---- One mode of one electronic state.
class TVibrationalMode : public TBaseVibrationalMode {
  ORV_CLASS(TVibrationalMode, TBaseVibrationalMode)
public:
  enum TIndex : int32_t {
    pOmega = 1,
    pxOmega,
    pyOmega,
    pzOmega,
    pgll,
    pepsOmega,
    svMin = sSymmetry + 1,
    svMax
  };
  // The first of the 3 nNuclei l-matrix parameters lx0, ly0, lz0, lx1, ...
  static constexpr int32_t FirstLParameter = pepsOmega + 1;
  using TBaseVibrationalMode::TBaseVibrationalMode;

  TElectronicState* State() const;
  int32_t vMin() const { return GetSetting(svMin); }
  int32_t vMax() const { return GetSetting(svMax); }
  // One l-matrix parameter per Cartesian coordinate of every nucleus.
  void AdjustParameterNames();
  Vib::TVibPertEquiv PertEquiv(int32_t i) const;
  // Moves this mode one place (Delta -1 or +1) in every state.
  void GlobalShift(int32_t Delta);
  // Species ascending, then frequency descending, in the whole molecule.
  void Sort();

  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  void AddHandlers() override;
  // Only the energies (the constants), never the l-matrix parameters.
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  // The state's predicted alphas and inertial derivatives of this mode.
  int32_t NCalculatedParameters() const override;
  double CalculatedParameter(int32_t i) const override;
  std::string CalculatedParameterName(int32_t i) const override;

protected:
  void Constructed() override;
};

// ---- An electronic state: its modes, symmetry and electronic constants.
class TElectronicState : public TState {
  ORV_CLASS(TElectronicState, TState)
public:
  enum TIndex : int32_t { pA = pWidth + 1, pLambdaSS, po, pEmax, sSymmetry = sS + 1 };
  using TState::TState;
  ~TElectronicState() override;

  TVibratingMolecule* Molecule() const;
  int32_t Symmetry() const { return GetSetting(sSymmetry); }
  TVibrationalMode* AddMode();
  // Renumbers the mode children; with Force their count follows nModes.
  void AdjustModes(bool Force);
  // Mode i (0-based), the list made to follow nModes first when short.
  TVibrationalMode* Mode(int32_t i);
  // Column i (1-based) of the normal-coordinate matrices: the modes, then
  // Rx, Ry, Rz, then Tx, Ty, Tz.
  std::string NameMode(int32_t i);
  // Row i (1-based): the nucleus's name and the axis letter.
  std::string NameNucleusXYZ(int32_t i);

  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TMNode::SetSettingFromStr;

  // The species of the unsymmetrised function with these quantum numbers;
  // Alternative gets the species of the other symmetrised combination when
  // the function pairs with its mirror image (else −1). −1 or −2: the
  // function has no species of its own (its mirror image carries it).
  int32_t SymmetryOf(const int32_t* Q, int32_t& Alternative) const;
  int32_t SymmetryOf(const std::vector<int32_t>& Q, int32_t& Alternative) const {
    return SymmetryOf(Q.data(), Alternative);
  }
  // The vibronic energy between two signed components (meHrot).
  double VibronicElement(const TVibrationalBasisState& A, const TVibrationalBasisState& B,
                         int32_t SignA, int32_t SignB) const;
  double EstimatedStateOrigin() override;
  // The own parameters, then every parameter of every mode (Omega1,
  // xOmega1, ..., lx01, ..., Omega2, ...).
  int32_t NParameterVariables() override;
  TSortedVariableNode* ParameterVariable(int32_t i, const std::string& prefix) override;
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
  // A band or level written as (v1,v2(l2)[+,2Ω]±)-(...), -(...) or (...).
  bool ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* UpperState,
                        TObservationsReaderBase* Reader) override;
  // A mode parameter as an explicit perturbation of the manifold.
  TPerturbation* ConvertParameter(int32_t Index, bool ZeroOld) override;
  // Mode and parameter (1-based) of parameter variable i past the own ones.
  bool ModeParameterOf(int32_t i, int32_t& Mode, int32_t& Parameter) const;

  int32_t AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                  const THyperfineSteps& Steps, int32_t S) override;
  TMNodeClass SpinSpinType() override { return nullptr; }
  Complex RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                  TMNode* MNode, int32_t Flag) override;
  Complex RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                            int32_t SignB, TMNode* MNode, int32_t Flag,
                                            int32_t& Component) override;
  Complex RotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                              int32_t SignB, TMNode* MNode, int32_t Flag) override;
  Complex HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                 TMNode* MNode, int32_t Flag) override;
  std::string MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                bool Symmetrized) override;
  // The elements between symmetrised functions, in the stored functions'
  // variables, as the engine forms them from the signed ones.
  TMatrixElements ConvertToSymmetrized(TMatrixElements& Elements) override;

  // ---- The force-field chain: per slot of Vib::ForceFieldClassName (the
  // geometry, internal, Cartesian-displacement and symmetry coordinates)
  // the one active child of that class, or a default node.
  static constexpr int32_t NForceFieldSlots = 4;
  // Empties the chain.
  void ClearObjectChain();
  // Rebuilds the chain from the active children; the error text, empty on
  // success ("More than one active " + class name).
  std::string UpdateObjectChain();
  // The node of the slot whose class is exactly Class, a default node made
  // when no child fills it; nullptr for a class outside the table.
  TActiveMNodeWithArray* ForceFieldNode(const TClassInfo* Class);
  // The geometry node of the chain (nullptr before the chain is built).
  TActiveMNodeWithArray* GetZMatrix() const { return Chain[0]; }
  // The error text of the last coordinate node of the chain.
  std::string LastError() const;
  // Applies the chain's last node; the failure as an exception object,
  // never raised here.
  std::unique_ptr<Exception> FixupForceFieldCalc(bool Flag);
  std::array<TActiveMNodeWithArray*, NForceFieldSlots> Chain{};
  std::array<std::unique_ptr<TActiveMNodeWithArray>, NForceFieldSlots> Dummies;

  std::vector<TVibrationalMode*> Modes;
  // The manifold's perturbations of this state with itself that group the
  // basis into polyads, in child order (made at fix-up).
  std::vector<TVibrationalPerturbation*> GroupingPerturbations;
  int32_t Precision = 0;

  // ---- Structure: nuclei, normal-coordinate matrices, predicted constants
  // (VibStructure.cpp, VibPredicted.cpp).
  TMNodeClass NucleusType() override;
  void AddHandlers() override;
  int32_t NCalculatedParameters() const override;
  double CalculatedParameter(int32_t i) const override;
  std::string CalculatedParameterName(int32_t i) const override;
  // The active geometry child, else a default one that takes the nuclei.
  TzMatrix* GeometryNode();
  void PrepareMomentsOfInteria();
  // False when the l matrix came in principal axes from a force field.
  bool PrepareMatrices(bool Print, bool FullSize);
  void ClearArrays();
  double CheckOrthogonal(double Threshold, bool Print);
  void DoCheckOrthogonal(double Tolerance);
  void SetLMatrix();
  void Normalize();
  void Orthogonalize();
  void FixCentreOfMass();
  void PrintMolecularInfo();
  // Eigenvalues (descending) and mass-weighted l matrix (3N rows, a column
  // per eigenvalue) of a force-field calculation into the modes.
  void ApplyLMatrix(const std::vector<double>& Lambda, const TMatrix& L, bool InPrincipalAxis,
                    bool Show, TzMatrix* Geometry = nullptr);
  void PrepareCoriolis(bool Print);
  void PrepareCentrifugal(bool Print);
  void PrepareAlphas(bool Print, bool Approximate);
  void ACP(double Value, const std::string& Name);
  // Mode i's Omega in cm-1.
  double OmegaCm1(int32_t i);

  static constexpr int32_t NFixedCalculatedParameters = 112;
  std::unique_ptr<TMatrix> adm, Madm, lMatrix;
  std::array<double, 3> I{}, B{};
  std::array<std::unique_ptr<TMatrix>, 3> Zeta;
  std::vector<std::array<std::array<double, 3>, 3>> InertialDerivatives;
  double Tau[3][3][3][3] = {};
  std::vector<std::array<double, 3>> Alphas;
  double Delta0 = 0;
  bool ConstantsPredicted = false;
  int32_t CalcCount = 0;
  std::array<double, NFixedCalculatedParameters> CalcValues{};
  std::array<std::string, NFixedCalculatedParameters> CalcNames;

private:
  void MakeCD(int x, int y, int z, const std::string& Name, std::array<double, 16>& Values);
  void FillUncomputed();
  std::unique_ptr<TMNode> m_defaultGeometry;
  // Forgets chain members and default nodes as they are destroyed.
  void ChainNodeGone(TMNode* Sender, TMNodeChange Change, int32_t Index);
  void ListenToChain();
  bool m_listening = false;
  std::unique_ptr<TVariableList> m_modeVariables;
  std::vector<TSortedVariableNode*> m_modeVariableNodes;
};

// ---- A product of oscillator functions, one per mode, with the l of the
// degenerate modes and the signed 2Λ, 2Ω of the electronic part.
class TVibrationalBasisState : public TBasisState {
public:
  using TBasisState::TBasisState;

  TElectronicState* EState() const;
  std::string VibLabel();
  std::string VibLabelKey();

  void CopyFrom(const TBasisState* Source, int32_t Index) override;
  std::string BasisLabel() override;
  std::string BasisLabelKey() override;
  std::string StateLabel(TQuantumNumberFormat Format) override;
  std::string StateLabelKey() override;
  int32_t Qno(TQnoType QnoType) override;
  TIntegerArray MakeSignature(TBasisState* Ket) override;
  // v changes, the signed l changes, then the Λ and Ω changes in plain
  // units.
  TIntegerArray MakeSignedSignature(int32_t SignA, TBasisState* Ket, int32_t SignB) override;
  void SetSymbolicVariables(TBasisState* Ket) override;
  void SetSignedSymbolicVariables(TBasisState* Ket, int32_t SignB) override;
  std::string SymbolicVariableValues() override;
  std::string TxName(TBasisState* Upper, TBasisState* Lower) override;
  std::string TxNameKey(TBasisState* Upper, TBasisState* Lower) override;

  // A mixed-radix level number: twelve modes of vMax 5 pass 2^31.
  int64_t VibLevel = 0;
  // 1-based row (bra) or column (ket) in its Franck-Condon matrix; several
  // threads write it.
  std::atomic<int32_t> FCFRow{0};
  std::vector<int32_t> Qnos;
};
