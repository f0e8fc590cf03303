// Symmetric-top molecules: the 34 point groups with their species tables and
// statistical-weight sets, the molecule and manifold nodes, the state node
// with its basis |N K l S J (F M)> and Hamiltonian elements, and the nucleus
// node with quadrupole and nuclear spin-rotation constants.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"

namespace SymT {

enum class TPointGroup : uint8_t {
  C3v,
  C4v,
  C5v,
  C6v,
  C7v,
  C8v,
  D3h,
  D4h,
  D5h,
  D6h,
  D7h,
  D8h,
  D2d,
  D3d,
  D4d,
  D5d,
  D6d,
  D7d,
  D8d,
  C3h,
  C4h,
  C5h,
  C6h,
  S4,
  S6,
  S8,
  S10,
  S12,
  D3,
  D4,
  D5,
  D6,
  D7,
  D8
};
inline constexpr int32_t NPointGroups = 34;
inline constexpr std::string_view CharacterTableNames[NPointGroups] = {
    "C3v", "C4v", "C5v", "C6v", "C7v", "C8v", "D3h", "D4h", "D5h", "D6h", "D7h", "D8h",
    "D2d", "D3d", "D4d", "D5d", "D6d", "D7d", "D8d", "C3h", "C4h", "C5h", "C6h", "S4",
    "S6",  "S8",  "S10", "S12", "D3",  "D4",  "D5",  "D6",  "D7",  "D8"};
inline constexpr EnumInfo PointGroupInfo{"TPointGroup", 0, NPointGroups - 1, CharacterTableNames};

enum class TSymmetryLabels : uint8_t { Always, Required, Never };
inline constexpr std::string_view SymmetryLabelsNames[] = {"Always", "Required", "Never"};
inline constexpr EnumInfo SymmetryLabelsInfo{"TSymmetryLabels", 0, 2, SymmetryLabelsNames};

// One symmetry species: its label m under the cyclic subgroup (0 for A, m
// for E_m, Order/2 for B), its vertical parity (1 for the "2" species) and
// its horizontal parity (1 for double-primed and u species).
struct TCharacterTableEntry {
  const char* Name;
  int32_t CyclicLabel;
  int32_t VerticalParity;
  int32_t HorizontalParity;
};

inline constexpr int32_t MaxIrreps = 14;

// A point group as the molecule copies it. The name texts point into the
// module's constant tables, so a copy is a plain value.
struct TCharacterTable {
  const char* Name = "";
  int32_t NIrreps = 0;
  int32_t Order = 1;
  int32_t KMultiplier = -1;
  int32_t VerticalNFactor = 0;
  int32_t VerticalKFactor = 0;
  int32_t HorizontalKFactor = 0;
  int32_t DipoleIrrep = 0;
  bool SeparablyDegenerate = false;
  int32_t LabelWidth = 1;
  std::array<const char*, MaxIrreps + 1> IrrepNames{}; // null after the last
  std::array<TCharacterTableEntry, MaxIrreps> Entries{};
  std::array<int32_t, MaxIrreps> DegeneracyIndex{};
  std::array<int32_t, MaxIrreps> StatWtGroup{}; // 1-based set numbers
  int32_t NStatWtSets = 0;
  std::array<const char*, MaxIrreps> StatWtSetNames{}; // "wt(A1,A2)", ...
};

// Builds the 34 tables (once) and runs the start-up self-checks.
void AddTables();
const TCharacterTable& CharacterTable(TPointGroup group);
// The species with these labels; raises "FindIrep" when there is none.
int32_t FindIrep(const TCharacterTable& table, int32_t m, int32_t a, int32_t p);
// v folded into -n/2 < result <= n/2 modulo n.
int32_t AddG(int32_t v, int32_t n);
// The checks of the derived sets and dipole species against hand-written
// ones: "Not Yet Implemented", "SymT:2" or "SymT:3" on a mismatch.
void CheckTables();

// A state parameter as one operator of a symmetric-top perturbation: the
// operator's powers (the perturbation's settings of the same names) and four
// times the factor that multiplies it. The name of a table row is a literal;
// a record made from a perturbation views that node's text.
struct TPertEquiv {
  std::string_view Name;
  int32_t JPower = 0, zPower = 0, pPower = 0, lPower = 0, lChange = 0, SPower = 0, SzPower = 0,
          SpPower = 0, NSPower = 0, Scale4 = 4;
  // The nine operator fields agree (name and scale ignored).
  bool SameOperator(const TPertEquiv& o) const {
    return JPower == o.JPower && zPower == o.zPower && pPower == o.pPower && lPower == o.lPower &&
           lChange == o.lChange && SPower == o.SPower && SzPower == o.SzPower &&
           SpPower == o.SpPower && NSPower == o.NSPower;
  }
};
inline constexpr TPertEquiv EmptyPertEquiv{};
// The coded K of a catalogue quantum number: K with two sign codes (0 none,
// 1 "+", 2 "-") and a species (-1 none) in one integer, (K + 100000)·1600 +
// 400·first + 100·second + species + 1; codes above 100000 are coded forms.
inline constexpr int32_t EncodedK(int32_t K, int32_t First, int32_t Second, int32_t Species) {
  return (K + 100000) * 1600 + First * 400 + Second * 100 + Species + 1;
}
// The first row named Name (letter case ignored); Second gets the next row
// when it has the same name, else a record with an empty name. No match: a
// result with an empty name.
TPertEquiv FindPertEquiv(std::string_view Name, TPertEquiv& Second);
// The importers' reverse lookup: the name of the first row with the same
// operator, Scale := Equiv.Scale4 / row.Scale4 and TwoRows whether the
// parameter has a second row; "" (Scale untouched) when none matches.
std::string FindParamEquiv(const TPertEquiv& Equiv, bool& TwoRows, double& Scale);
// The rows of the table, in search order.
std::span<const TPertEquiv> PertEquivs();
// The operator of a record as symbolic elements over the module's variables.
TMatrixElements SymbolicRotationalMatrixElement(const TPertEquiv& Equiv);

// The signs and operator of the calling thread's last element, noted only
// while expression checking is on: the engine asks for that element's
// signature and variables next, and both depend on the signs, which the
// basis function's side of the contract does not receive.
struct TElementCall {
  int32_t SignA = 1, SignB = 1;
  TMNode* Node = nullptr;
};
TElementCall& LastElementCall();
inline void NoteElementCall(int32_t SignA, int32_t SignB, TMNode* Node) {
  if (MatrixElements::ExprChecking.load(std::memory_order_relaxed))
    LastElementCall() = TElementCall{SignA, SignB, Node};
}

// The module's symbolic quantum-number variables J, N, S, K and l.
extern TSortedVariableNode *EJ, *EN, *ES, *EK, *EL;
TVariableList* VList();

// Module start-up (tables, classes, variables) and shut-down.
void Init();
void Done();

} // namespace SymT

// ---------------------------------------------------------------------------

class TSymmetricMolecule : public TMolecule {
  ORV_CLASS(TSymmetricMolecule, TMolecule)
public:
  enum TIndex : int32_t {
    sPointGroup = sAbsoluteE + 1,
    sAlternateBasis,
    sSymmetryLabels,
    sCompactKLabels,
    sWt0,
    sWt13 = sWt0 + 13
  };
  explicit TSymmetricMolecule(TMNode* owner);

protected:
  void Constructed() override;

public:
  const SymT::TCharacterTable& Table() const { return m_table; }
  SymT::TPointGroup GetPointGroup(int32_t Index = sPointGroup) const {
    return SymT::TPointGroup(GetSetting(Index));
  }
  void SetPointGroup(int32_t Index, SymT::TPointGroup Group);
  SymT::TSymmetryLabels GetSymmetryLabels(int32_t Index = sSymmetryLabels) const {
    return SymT::TSymmetryLabels(GetSetting(Index));
  }
  void SetSymmetryLabels(int32_t Index, SymT::TSymmetryLabels Value) {
    SetSetting(Index, int32_t(Value));
  }
  bool AlternateBasis() const { return GetFlag(sAlternateBasis); }
  bool CompactKLabels() const { return GetFlag(sCompactKLabels); }
  // The weight of statistical-weight set g (1-based).
  int32_t Weight(int32_t g) const;

  // The cyclic label of a level of K2 (doubled, signed) and l sign of a
  // state of vibronic species Irrep.
  int32_t G(int32_t K2, int32_t Sign, int32_t Irrep) const;
  bool DipoleAllowed(int32_t S1, int32_t S2) const;
  // 0 undecided (the spins differ), 1 allowed, 2 forbidden.
  int32_t VibronicallyAllowed(TTransitionMoment* Moment) const;
  // The same rule for doubled component q2 and rank k2 of Moment between
  // states of vibronic species SymBra and SymKet (the spins taken as equal).
  int32_t VibronicallyAllowed(TTransitionMoment* Moment, int32_t q2, int32_t k2, int32_t SymBra,
                              int32_t SymKet) const;
  bool IsDegenerate(int32_t S) const;
  bool IsPartialSymmetry(std::string_view Text) const;
  bool AdjustableSym(int32_t S) const;

  bool Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) override;
  int32_t JAdjustedSym(int32_t J, int32_t Sym) override;
  int32_t LastSym() override { return m_table.NIrreps - 1; }
  std::string SymName(int32_t Sym) override;
  std::string JAdjustedSymNameBase(int32_t J, int32_t Sym) override;
  using TMolecule::TryStrToSimpleQuantumNumber;
  // The catalogue form: up to two signs, the number, an optional species.
  bool TryStrToSimpleQuantumNumber(std::string_view Text, int32_t& Value,
                                   TQuantumNumberFormat Format, int32_t& MaxIndex, int32_t Index);
  void FixSimpleFormat(std::string& Text) override;
  const TRowQuanta& RowQuanta() const override;
  TQnoInfo QnoInfo(TQnoType q) override;
  bool IsValidChildClass(TMNodeClass cls) const override;

  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::unique_ptr<Exception> FixupProperties() override;
  void SetSetting(int32_t i, int32_t value) override;
  std::string GetSettingNames(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;

private:
  SymT::TCharacterTable m_table;
};

class TSymmetricManifold : public TManifold {
  ORV_CLASS(TSymmetricManifold, TManifold)
public:
  using TManifold::TManifold;
  int32_t NSym() override;
  const TRowQuanta& RowQuanta() const override;
};

// The parameters of a symmetric-top state, in index order after Origin and
// Width: name and help text.
#define SYMT_STATE_PARAMETERS(X)                                                                   \
  X(B, "Rotational constant perpendicular to symmetry axis.")                                      \
  X(C, "Rotational constant about symmetry axis (A or C).")                                        \
  X(DJ, "J^2(J+1)^2 Quartic Centrifugal Distortion")                                               \
  X(DJK, "J(J+1)K^2 Quartic Centrifugal Distortion")                                               \
  X(DK, "K^4 Quartic Centrifugal Distortion")                                                      \
  X(zeta, "Coriolis coupling constant.")                                                           \
  X(etaJ, "J(J+1) dependence of Coriolis coupling constant.")                                      \
  X(etaK, "K^2 dependence of Coriolis coupling constant.")                                         \
  X(qplus, "l doubling constant.")                                                                 \
  X(qminus, "l doubling constant.")                                                                \
  X(r, "l doubling constant.")                                                                     \
  X(DqJ, "J(J+1) dependence of qplus l doubling constant.")                                        \
  X(DqK, "K^2 dependence of qplus l doubling constant.")                                           \
  X(DrJ, "J(J+1) dependence of r l doubling constant.")                                            \
  X(DrK, "K^2 dependence of r l doubling constant.")                                               \
  X(HJ, "J^3(J+1)^3 Sextic Centrifugal Distortion")                                                \
  X(HJK, "J^2(J+1)^2K^2 Sextic Centrifugal Distortion")                                            \
  X(HKJ, "J(J+1)K^4 Sextic Centrifugal Distortion")                                                \
  X(HK, "K^6 Sextic Centrifugal Distortion")                                                       \
  X(LJ, "J^4(J+1)^4 Octic Centrifugal Distortion")                                                 \
  X(LJJK, "J^3(J+1)^3K^2 Octic Centrifugal Distortion")                                            \
  X(LJK, "J^2(J+1)^2K^4 Octic Centrifugal Distortion")                                             \
  X(LKKJ, "J(J+1)K^6 Octic Centrifugal Distortion")                                                \
  X(LK, "K^8 Octic Centrifugal Distortion")                                                        \
  X(ebb, "xx/yy Spin-Rotation")                                                                    \
  X(ecc, "zz Spin-Rotation")                                                                       \
  X(DsN, "Quartic centrifugal distortion of the spin-rotation")                                    \
  X(DsNK, "Quartic centrifugal distortion of the spin-rotation")                                   \
  X(DsKN, "Quartic centrifugal distortion of the spin-rotation")                                   \
  X(DsK, "Quartic centrifugal distortion of the spin-rotation")                                    \
  X(alpha, "Diagonal spin-spin coupling constant (=D/3)")                                          \
  X(beta, "Off-Diagonal spin-spin coupling constant (=E)")                                         \
  X(aeff, "Effective spin-orbit parameter")                                                        \
  X(wK, "multiplier of <K^2> for linewidth")                                                       \
  X(wJ, "multiplier of <J(J+1)-K^2> for linewidth")

class TSymmetricTopBasisState;

class TSymmetricTop : public TState {
  ORV_CLASS(TSymmetricTop, TState)
public:
#define SYMT_ENUM(name, help) p##name,
  enum TParam : int32_t { pFirstOwn = pWidth, SYMT_STATE_PARAMETERS(SYMT_ENUM) pLast };
#undef SYMT_ENUM
  enum TSetting : int32_t { sSymmetry = sS + 1, sKmin, sKmax };
  static constexpr int32_t AllK = -9999;

  explicit TSymmetricTop(TMNode* owner);

protected:
  // A new state starts with the default rotational constants.
  void Constructed() override;

public:
  TSymmetricMolecule* Molecule() const {
    return m_molecule;
  }
  int32_t Symmetry() const {
    return GetSetting(sSymmetry);
  }
  // The flag is C > B: the order of K in a block and of the tracking index.
  bool Oblate = false;
  bool HasSpinRotationDistortion = false;
  double EpsT0 = 0, EpsT1 = 0, EpsT2 = 0;

  int32_t AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                  const THyperfineSteps& Steps, int32_t S) override;
  TMNodeClass SpinSpinType() override {
    return nullptr;
  }
  TMNodeClass NucleusType() override;
  bool HasWidth() override;
  bool MayHaveNegativeWidths() override;
  Complex RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                  TMNode* MNode, int32_t Flag) override;
  Complex RotationalTransitionMatrixElement(TBasisState*, TBasisState*, int32_t, int32_t, TMNode*,
                                            int32_t, int32_t&) override;
  Complex RotationalPerturbationMatrixElement(TBasisState*, TBasisState*, int32_t, int32_t, TMNode*,
                                              int32_t) override;
  Complex HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                 TMNode* MNode, int32_t Rank) override;
  std::string MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                bool Symmetrized) override;
  std::unique_ptr<Exception> AllowedSphericalComponent(TTransitionMoment* Moment, TState* Other,
                                                       int32_t& Component) override;
  TMatrixElements SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                             bool MainList, bool Listing) override;
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
  bool ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* State,
                        TObservationsReaderBase* Reader) override;
  std::string BumpBranchQno(const std::string& Text, int32_t Delta, TQnoType Kind) override;
  TPerturbation* ConvertParameter(int32_t Index, bool Remove) override;
  void ConvertToPerturbations(bool WithNuclei) override;

  // The symbolic form of HDip over the module's variables.
  TMatrixElements HDipMatrixElements(TTransitionMoment* Moment, bool Symmetrised);
  // <N K l||T^k||N' K' l'> of a moment (doubled arguments, signed K and l).
  double HDip(TTransitionMoment* Moment, int32_t N2, int32_t K2, int32_t l2, int32_t N2k,
              int32_t K2k, int32_t l2k, int32_t ParityIndex) const;

  void AdjustDefaults() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  std::string SettingToStr(int32_t i) const override;
  using TState::SetSettingFromStr;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  bool IsSettingQuantum(int32_t i) const override {
    return i == sKmin || i == sKmax || TState::IsSettingQuantum(i);
  }

  // The element routines on doubled quantum numbers (common N for HRot and
  // HWidth). Each reads only the parameters of the term it finds.
  long double HRot(int32_t N2, int32_t K2, int32_t l2, int32_t K2k, int32_t l2k) const;
  double HWidth(int32_t N2, int32_t K2, int32_t l2, int32_t K2k, int32_t l2k) const;
  double HSR(int32_t J2, int32_t S2, int32_t N2, int32_t K2, int32_t l2, int32_t N2k, int32_t K2k,
             int32_t l2k) const;

private:
  int32_t AddOneN(TEigenvalues* E, int32_t J, int32_t N, int32_t Sym, const THyperfineSteps& Steps,
                  int32_t S, int16_t& Set);
  void Consider(TEigenvalues* E, int32_t J, int32_t N, int32_t K2, int32_t l2, bool First,
                int32_t Sym, const THyperfineSteps& Steps, int32_t S, int32_t g, int32_t w);
  TSymmetricMolecule* m_molecule = nullptr;
};

class TSymmetricTopBasisState : public TBasisState {
public:
  using TBasisState::TBasisState;
  int32_t K2 = 0; // doubled signed projection of N on the axis
  int32_t L2 = 0; // doubled l: 0, +2 or -2
  int32_t S2 = 0; // doubled electron spin

  void CopyFrom(const TBasisState* Source, int32_t Index) override;
  int32_t TrackIndex() override { return K2 < 0 ? -K2 : K2; }
  std::string BasisLabel() override;
  std::string BasisLabelKey() override;
  std::string StateLabel(TQuantumNumberFormat Format) override;
  std::string StateLabelKey() override;
  int32_t Qno(TQnoType QnoType) override;
  TIntegerArray MakeSignature(TBasisState* Ket) override;
  void SetSymbolicVariables(TBasisState* Ket) override;
  std::string SymbolicVariableValues() override;
  // Branch names such as qR1(5) or rR12,+3A1(5).
  std::string TxName(TBasisState* Upper, TBasisState* Lower) override;
  std::string TxNameKey(TBasisState* Upper, TBasisState* Lower) override;
  // The l text ("", "  ", "+1", "-1") and the sign text of the labels.
  void KLLabel(std::string& LText, std::string& SignText) const;

private:
  TSymmetricTop* Top() const { return static_cast<TSymmetricTop*>(State); }
};

class TsymmetricTopNucleus : public TNucleusWithSpin {
  ORV_CLASS(TsymmetricTopNucleus, TNucleusWithSpin)
public:
  enum TIndex : int32_t { peQq = 1, peQq2, pCzz, pCperp };
  using TNucleusWithSpin::TNucleusWithSpin;
  bool HasIdentical() override { return true; }
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnParameter(int32_t i) const override;
  // Q(q) for q = -2..2 at [q + 2].
  double Q(int32_t q) const { return m_q[size_t(q + 2)]; }
  double Z() const { return m_z; }
  double C0() const { return m_c0; }
  double C2() const { return m_c2; }

private:
  std::array<double, 5> m_q{};
  double m_z = 0, m_c0 = 0, m_c2 = 0;
};

// A general operator term between two symmetric-top states of a manifold
// (or on one): Value times a product of powers of rotational, l and
// electron-spin operators, anticommuted where the parts do not commute.
class TSymmetricTopPerturbation : public TPerturbation {
  ORV_CLASS(TSymmetricTopPerturbation, TPerturbation)
public:
  enum TIndex : int32_t {
    sJPower = sScalePrev + 1,
    szPower,
    spPower,
    slPower,
    slChange,
    sKSelect,
    sSPower,
    sSzPower,
    sSpPower,
    sNSPower
  };
  static constexpr int32_t AllK = -9999;
  using TPerturbation::TPerturbation;
  std::string HelpOnSetting(int32_t i) const override;
  std::string SettingToStr(int32_t i) const override;
  using TPerturbation::SetSettingFromStr;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  bool IsSettingQuantum(int32_t i) const override {
    return i == sKSelect || TPerturbation::IsSettingQuantum(i);
  }
  std::string PairName() const override;
  TMatrixElements SymbolicMatrixElements(bool Flag) override;

  // The element between (N2b, K2b, L2b) and (N2k, K2k, L2k) of common J2 and
  // S2 (doubled; K and l already signed).
  using TPerturbation::MatrixElement;
  double MatrixElement(int32_t J2, int32_t S2, int32_t N2b, int32_t K2b, int32_t L2b, int32_t N2k,
                       int32_t K2k, int32_t L2k) const;
  void SetFromPertEquiv(const SymT::TPertEquiv& Equiv);
  // The settings as a record named Name, scale 4.
  SymT::TPertEquiv PertEquiv(std::string_view Name) const;
};
