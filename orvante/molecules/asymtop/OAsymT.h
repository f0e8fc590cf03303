// The asymmetric-top molecule type: molecule, manifold, state, basis function,
// nucleus and nuclear spin-spin nodes. Levels come from Watson's A- or
// S-reduced Hamiltonian in a Wang basis of one Ka/Kc parity class per
// sub-basis, with electron spin-rotation, spin-spin, widths and hyperfine terms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/molecules/asymtop/Abelian.h"

namespace OAsymT {

// How the principal axes a, b, c lie along the frame axes x, y, z.
enum class TRepresentation : uint8_t { Ir, IIr, IIIr, Il, IIl, IIIl };
// The frame axes, z first.
enum class TxyzAxis : uint8_t { zAxis, yAxis, xAxis };

inline constexpr std::string_view RepresentationNames[] = {"Ir", "IIr", "IIIr",
                                                           "Il", "IIl", "IIIl"};
inline constexpr EnumInfo RepresentationInfo{"TRepresentation", 0, 5, RepresentationNames};
inline constexpr std::string_view PointGroupNames[] = {"C1", "Ci",  "C2",  "Cs",
                                                       "D2", "C2v", "C2h", "D2h"};
inline constexpr EnumInfo PointGroupInfo{"TAbelianPointGroup", 0, 7, PointGroupNames};
inline constexpr std::string_view AxisNames[] = {"a", "b", "c"};
inline constexpr EnumInfo AxisInfo{"TabcAxis", 0, 2, AxisNames};

using A = TabcAxis;
using X = TxyzAxis;
// Indexed by representation.
inline constexpr TabcAxis ZAxisFor[6] = {A::a, A::b, A::c, A::a, A::b, A::c};
inline constexpr TabcAxis XAxisFor[6] = {A::b, A::c, A::a, A::c, A::a, A::b};
inline constexpr TabcAxis YAxisFor[6] = {A::c, A::a, A::b, A::b, A::c, A::a};
inline constexpr TxyzAxis AAxisFor[6] = {X::zAxis, X::yAxis, X::xAxis,
                                         X::zAxis, X::xAxis, X::yAxis};
inline constexpr TxyzAxis BAxisFor[6] = {X::xAxis, X::zAxis, X::yAxis,
                                         X::yAxis, X::zAxis, X::xAxis};
inline constexpr TxyzAxis CAxisFor[6] = {X::yAxis, X::xAxis, X::zAxis,
                                         X::xAxis, X::yAxis, X::zAxis};
// Indexed by principal axis. A parity class is bit 1 = Ka odd, bit 0 = Kc odd.
inline constexpr int32_t AntiSymWrt[3] = {2, 3, 1}; // classes that flip under C2 about it
inline constexpr int32_t SymWrt[3] = {1, 3, 2};     // the class besides ee that does not
inline constexpr int32_t CsSwitch[3] = {2, 1, 1};

// Rows in the order of Abelian::IRepNames; columns E, C2(z), then the
// operations equivalent to rotations about y and x.
inline constexpr int32_t C2vCharacterTable[4][4] = {
    {1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}};
inline constexpr int32_t CsCharacterTable[2][2] = {{1, 1}, {1, -1}};
inline constexpr int32_t C2hCharacterTable[4][3] = {{1, 1, 1}, {1, -1, 1}, {1, 1, -1}, {1, -1, -1}};
inline constexpr int32_t D2hCharacterTable[8][5] = {
    {1, 1, 1, 1, 1},  {1, 1, -1, -1, 1},  {1, -1, 1, -1, 1},  {1, -1, -1, 1, 1},
    {1, 1, 1, 1, -1}, {1, 1, -1, -1, -1}, {1, -1, 1, -1, -1}, {1, -1, -1, 1, -1}};

// Parity class e changes sign under a C2 rotation about the axis.
constexpr bool AntisymmetricWrtAxis(int32_t e, TabcAxis axis) {
  switch (axis) {
  case TabcAxis::a:
    return (e & 2) != 0;
  case TabcAxis::b:
    return ((e ^ (e >> 1)) & 1) != 0;
  default:
    return (e & 1) != 0;
  }
}

// A general second-rank Cartesian tensor in spherical parts: [rank][component + 2].
using TSphericalTensor = std::array<std::array<double, 5>, 3>;
// Signed parameter indexes of the tensor's components, found once per
// representation: [0] representation + 1 they belong to (0 none), [1..3] xx
// yy zz, [4..6] xy yz xz, [7..9] x-y x-z y-z antisymmetric parts.
using TSphericalIndices = std::array<int32_t, 10>;
// Rank-2 components -2..2 of a symmetric traceless tensor: [component + 2].
using TSecondRankTensor = std::array<Complex, 5>;

// R += v times the spherical component (k, q) of T (plain k and q).
void AddSpherical(Complex& R, int32_t k, int32_t q, double v, const TSphericalTensor& T);

// The module's symbolic quantum-number variables, half the basis values.
TSortedVariableNode* NVariable();
TSortedVariableNode* KVariable();
TSortedVariableNode* JVariable();
TSortedVariableNode* SVariable();
TVariableList* Variables();

// The spherical components of one- and two-photon operators in the named
// Cartesian components.
void ShowSpherical(TextChannel& F, const std::string& xName, const std::string& yName,
                   const std::string& zName);

// The symbolic list of an electric moment's elements, signature [dK, dN].
TMatrixElements HDipMatrixElements(TTransitionMoment* Moment, bool Symmetrised);

// Registers the classes and makes the symbolic variables; Done frees them.
void Init();
void Done();

} // namespace OAsymT

class TAsymmetricMolecule : public TMolecule {
  ORV_CLASS(TAsymmetricMolecule, TMolecule)
public:
  enum TIndex : int32_t {
    sPointGroup = sAbsoluteE + 1,
    sRepresentation,
    sSReduction,
    seeWt,
    seoWt,
    soeWt,
    sooWt,
    sC2zAxis,
    sC2xAxis,
    sPseudoC2v,
    sFakeSym,
    sPhaseAdjust,
    sSingleSubBasis
  };
  using TMolecule::TMolecule;

  TAbelianPointGroup GetPointGroup(int32_t Index = sPointGroup) const {
    return TAbelianPointGroup(GetSetting(Index));
  }
  OAsymT::TRepresentation GetRepresentation(int32_t Index = sRepresentation) const {
    return OAsymT::TRepresentation(GetSetting(Index));
  }
  TabcAxis GetAxis(int32_t Index) const { return TabcAxis(GetSetting(Index)); }
  void SetPointGroup(int32_t Index, TAbelianPointGroup Value) { SetSetting(Index, int32_t(Value)); }
  void SetRepresentation(int32_t Index, OAsymT::TRepresentation Value) {
    SetSetting(Index, int32_t(Value));
  }
  void SetAxis(int32_t Index, TabcAxis Value) { SetSetting(Index, int32_t(Value)); }
  int32_t Rep() const { return GetSetting(sRepresentation); }
  bool SReduction() const { return GetFlag(sSReduction); }
  // The factoring into one Wang class per block that the flag asks for; off
  // in C1 while a term of the model couples the classes (see FixupProperties).
  bool PseudoC2v() const { return GetFlag(sPseudoC2v) && m_classBreaker.empty(); }
  // The first term of the Hamiltonian below the molecule that couples the
  // Wang parity classes (by its full name), counting a parameter that floats
  // even at zero and every perturbation whose operator mixes the classes or
  // is of a kind not known here; empty when none.
  std::string ClassBreakingTerm() const;
  // Whether parameter i of n is a component that couples the Wang classes
  // at any non-zero value.
  static bool BreaksWangClasses(const TMNode* n, int32_t i);
  // Whether the operator of p keeps every Wang class to itself.
  static bool KeepsWangClasses(const TPerturbation* p);

  OAsymT::TxyzAxis XYZAxis(TabcAxis abc) const;
  TabcAxis ABCAxis(OAsymT::TxyzAxis xyz) const;

  int32_t LastSym() override;
  bool Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) override;
  bool AllowedByRank(int32_t TwoRank, int32_t Sym1, int32_t Sym2);
  std::string SymName(int32_t Sym) override;
  // Two letters: E/O for K even or odd, +/- for the Wang sign at doubled N.
  std::string WangName(int32_t N, int32_t e) const;
  int32_t JAdjustedSym(int32_t J, int32_t Sym) override;
  std::string JAdjustedSymNameBase(int32_t J, int32_t Sym) override;
  int32_t FixSym(int32_t Tag, int32_t Sym, int32_t Version) override;
  void PrecomputeSymNames() override;
  const TRowQuanta& RowQuanta() const override;
  // The parity class of the C2v species Sym and 3.
  int32_t EOSym(int32_t Sym) const;
  // Classes[Sym], Classes[Sym + Step], ... are the parity classes of Sym (-1 ends).
  void MakeEOSyms(std::array<int32_t, 8>& Classes, int32_t Sym, int32_t& Step) const;
  TQnoInfo QnoInfo(TQnoType q) override;
  bool IsValidChildClass(TMNodeClass cls) const override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnSetting(int32_t i) const override;

  // Spherical parts of the Cartesian parameters Prefix + "aa" ... of Node.
  void MakeSpherical(const TMNode* Node, OAsymT::TSphericalTensor& T, const std::string& Prefix,
                     OAsymT::TSphericalIndices& Idx) const;
  // Rank-2 parts from Prefix + "zz", Prefix + "xxmyy" and the off-diagonal ones.
  void MakeSecondRank(const TMNode* Node, OAsymT::TSecondRankTensor& T,
                      const std::string& Prefix) const;
  bool HasIdenticalNuclei() const;

  std::vector<std::string> SymNames;
  std::vector<std::string> JAdjustedNames;
  std::vector<int32_t> C2vAdjust;
  bool ZIsC2Axis = false;
  int32_t ParityMask = 0;
  std::vector<int32_t> SymWeight;
  std::vector<int32_t> SpinSpeciesOf; // 1-based species per symmetry

private:
  void ComputeC2vAdjust();
  // The term that turned the factoring off, as last logged.
  std::string m_classBreaker;
};

class TAsymmetricManifold : public TManifold {
  ORV_CLASS(TAsymmetricManifold, TManifold)
public:
  using TManifold::TManifold;
  const TRowQuanta& RowQuanta() const override;
};

class TAsymmetricTopBasisState : public TBasisState {
public:
  using TBasisState::TBasisState;
  void CopyFrom(const TBasisState* Source, int32_t Sign) override;
  bool NextBasis(TBasisState*& Iterator, TTransitionMoment* Moment, int32_t Sign) override;
  int32_t TrackIndex() override { return std::abs(K); }
  std::string BasisLabel() override;
  std::string BasisLabelKey() override;
  std::string StateLabel(TQuantumNumberFormat Format) override;
  std::string StateLabelKey() override;
  int32_t Qno(TQnoType QnoType) override;
  TIntegerArray MakeSignature(TBasisState* Ket) override;
  // K of each side as the signed component (sign < 0: -K) sees it.
  TIntegerArray MakeSignedSignature(int32_t SignA, TBasisState* Ket, int32_t SignB) override;
  void SetSignedSymbolicVariables(TBasisState* Ket, int32_t SignB) override;
  void SetSymbolicVariables(TBasisState* Ket) override;
  std::string SymbolicVariableValues() override;
  std::string TxName(TBasisState* Upper, TBasisState* Lower) override;
  std::string TxNameKey(TBasisState* Upper, TBasisState* Lower) override;

  int32_t K = 0;  // doubled, >= 0 in a block
  int32_t Ka = 0; // doubled labels
  int32_t Kc = 0;
  int32_t S = 0; // doubled electron spin the function was built with
};

class TAsymmetricTop : public TState {
  ORV_CLASS(TAsymmetricTop, TState)
public:
  enum TIndex : int32_t {
    pA = pWidth + 1,
    pB,
    pC,
    pBBar,
    pBDelta,
    pDK,
    pDJK,
    pDJ,
    pdeltaK,
    pdeltaJ,
    pHK,
    pHKJ,
    pHJK,
    pHJ,
    pphiK,
    pphiJK,
    pphiJ,
    pLK,
    pLKKJ,
    pLJK,
    pLJJK,
    pLJ,
    pllK,
    pllKJ,
    pllJK,
    pllJ,
    peaa,
    pebb,
    pecc,
    peabbar,
    peacbar,
    pebcbar,
    pDsN,
    pDsNK,
    pDsKN,
    pDsK,
    pds1,
    pds2,
    palpha,
    pbeta,
    pwKa,
    pwKb,
    pwKc,
    pwBar,
    pwDelta,
    sSymmetry = sS + 1,
    sKmin,
    sKmax
  };
  static constexpr int32_t AllK = -9999;
  explicit TAsymmetricTop(TMNode* owner);

  TAsymmetricMolecule* Molecule() const { return m_molecule; }
  int32_t ZIndex() const;

  int32_t AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                  const THyperfineSteps& Steps, int32_t S) override;
  int32_t AddOneN(TEigenvalues* E, int32_t N, int32_t& Weight, int32_t S,
                  const THyperfineSteps& Steps, int32_t Sym, int32_t F, int32_t M, int32_t J);
  TMNodeClass SpinSpinType() override;
  TMNodeClass NucleusType() override;
  bool HasWidth() override;
  bool MayHaveNegativeWidths() override;
  Complex RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                  TMNode* MNode, int32_t Flag) override;
  Complex TransitionMatrixElement(TTransitionMoment* Moment, TBasisState* A,
                                  TBasisState* B) override;
  Complex RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                            int32_t SignB, TMNode* MNode, int32_t Flag,
                                            int32_t& Component) override;
  // An electric moment between |Na Ka> (bra) and |Nb Kb> (ket), doubled and signed K.
  Complex HDip(TSingleTransitionMoment* Moment, int32_t Na, int32_t Ka, int32_t Nb,
               int32_t Kb) const;
  Complex RotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                              int32_t SignB, TMNode* MNode, int32_t Flag) override;
  TPerturbation* ConvertParameter(int32_t Index, bool Clear) override;
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
  Complex HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                 TMNode* MNode, int32_t Rank) override;
  std::string MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                bool Symmetrized) override;
  // Labels written as TxName writes them: "rQ1,1(2)" (Delta K, Delta J,
  // lower Ka, Kc and J, or N with spin), then any hyperfine lists.
  bool ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* UpperState,
                        TObservationsReaderBase* Reader) override;
  std::string BumpBranchQno(const std::string& Text, int32_t Delta, TQnoType Kind) override;
  void SymmetryTable(TextChannel& F) override;
  TMatrixElements SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                             bool MainList, bool Listing) override;

  // Real elements within one doubled N between signed doubled K1 (bra), K2 (ket).
  double HRotA(int32_t N, int32_t K1, int32_t K2) const;
  double HRotS(int32_t N, int32_t K1, int32_t K2) const;
  double HWidth(int32_t N, int32_t K1, int32_t K2) const;
  Complex HSR(int32_t J, int32_t N1, int32_t K1, int32_t N2, int32_t K2) const;

  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void AdjustDefaults() override;
  bool IsSettingQuantum(int32_t i) const override;
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TMNode::SetSettingFromStr;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;

  int32_t KSign = 4;
  double Az = 0, Bx = 0, By = 0, BSum = 0, BDiff = 0;
  OAsymT::TSphericalTensor SRTensor{};
  OAsymT::TSphericalIndices SRIndices{};
  bool HasQuarticSR = false;
  std::array<int32_t, 8> EOClasses{};
  int32_t EOStep = 8;

private:
  TAsymmetricMolecule* m_molecule = nullptr;
};

class TAsymmetricTopNucleus : public TNucleusWithSpin {
  ORV_CLASS(TAsymmetricTopNucleus, TNucleusWithSpin)
public:
  enum TIndex : int32_t {
    paF = 1,
    pTzz,
    pTxxmyy,
    pTab,
    pTac,
    pTbc,
    pCHIzz,
    pCHIxxmyy,
    pCHIab,
    pCHIac,
    pCHIbc,
    pCaa,
    pCbb,
    pCcc
  };
  using TNucleusWithSpin::TNucleusWithSpin;
  bool HasIdentical() override;
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnParameter(int32_t i) const override;

  OAsymT::TSecondRankTensor DipolarT{};
  OAsymT::TSecondRankTensor QuadrupoleChi{};
  double QuadrupoleNorm = 0;
  double NSRScalar = 0, NSRTensor0 = 0, NSRTensor2 = 0;
};

class TAsymmetricTopSpinSpin : public TSpinSpin {
  ORV_CLASS(TAsymmetricTopSpinSpin, TSpinSpin)
public:
  enum TIndex : int32_t { pJ = 1, pDzz, pDxxmyy, pDab, pDac, pDbc };
  using TSpinSpin::TSpinSpin;
  std::unique_ptr<Exception> FixupProperties() override;
  OAsymT::TSecondRankTensor SpinSpinD{};
};

namespace OAsymT {

// A state parameter as a product of operator powers (see the perturbation
// node's settings); KPower and SzPower add to the z-axis powers of the
// representation, SpPower -2 stands for Sx^2 + Sy^2.
struct TPertEquiv {
  std::string_view Name;
  int32_t JPower = 0;
  int32_t aPower = 0, bPower = 0, cPower = 0;
  int32_t pPower = 0;
  int32_t KPower = 0;
  int32_t Scale4 = 4; // four times the factor of the term
  int32_t SaPower = 0, SbPower = 0, ScPower = 0;
  int32_t SpPower = 0;
  int32_t SzPower = 0;
  int32_t SPower = 0;
  int32_t NSPower = 0;
};
inline constexpr TPertEquiv EmptyPertEquiv{};

// Rows of one name follow each other; a name of two rows needs two terms.
extern const std::span<const TPertEquiv> AReductionEquivs;
extern const std::span<const TPertEquiv> SReductionEquivs;

// The rows of a state parameter (case-insensitive), the S table first when
// SReduction; PE2 and PE3 are empty when unused. A row of SpPower -2 is
// written out on the two axes the representation puts on x and y. False
// when the name has no row.
bool FindPertEquiv(std::string_view Name, bool SReduction, TRepresentation Rep, TPertEquiv& PE1,
                   TPertEquiv& PE2, TPertEquiv& PE3);
// The parameter an operator stands for (every power equal), the table of
// SReduction first; SReduction follows the table of the match, Scale is
// PE.Scale4 over the row's, Ambiguous tells that the name has two rows.
// Empty when none matches.
std::string FindParamEquiv(const TPertEquiv& PE, bool& SReduction, bool& Ambiguous, double& Scale);
// The symbolic list of the operator PE in the molecule's representation,
// times Scale4 / 4; signature [dK, dN] of bra against ket.
TMatrixElements SymbolicRotationalMatrixElement(const TPertEquiv& PE,
                                                const TAsymmetricMolecule* Molecule);

} // namespace OAsymT

// A product of operator powers times Value, between two asymmetric-top
// states or inside one.
class TAsymmetricTopPerturbation : public TPerturbation {
  ORV_CLASS(TAsymmetricTopPerturbation, TPerturbation)
public:
  enum TIndex : int32_t {
    sJPower = sScalePrev + 1,
    saPower,
    sbPower,
    scPower,
    spPower,
    sKSelect,
    sSaPower,
    sSbPower,
    sScPower,
    sSpPower,
    sSPower,
    sNSPower
  };
  static constexpr int32_t AllK = -9999;
  using TPerturbation::TPerturbation;

  TAsymmetricMolecule* Molecule() const;
  void SetFromPertEquiv(const OAsymT::TPertEquiv& PE);
  // The settings as a record (KPower = SzPower = 0, Scale4 4).
  OAsymT::TPertEquiv PertEquiv() const;
  int32_t KSelect() const { return GetSetting(sKSelect); }
  // Bra (N1, K1), ket (N2, K2), all doubled, K signed.
  using TPerturbation::MatrixElement;
  Complex MatrixElement(int32_t J, int32_t S, int32_t N1, int32_t K1, int32_t N2, int32_t K2) const;
  std::string PairName() const override;
  TMatrixElements SymbolicMatrixElements(bool Flag) override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  bool IsSettingQuantum(int32_t i) const override;
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TMNode::SetSettingFromStr;
  std::string HelpOnSetting(int32_t i) const override;
};

// A perturbation of a transition moment's operator.
class TAsymmetricTopIntensityPerturbation : public TAsymmetricTopPerturbation {
  ORV_CLASS(TAsymmetricTopIntensityPerturbation, TAsymmetricTopPerturbation)
public:
  enum TIndex : int32_t { sAntiSym = sNSPower + 1 };
  using TAsymmetricTopPerturbation::TAsymmetricTopPerturbation;
  bool IsAntiSym() override { return GetFlag(sAntiSym); }
  TMNode* BraOwner() const override;
  TMNode* KetOwner() const override;
  std::string HelpOnSetting(int32_t i) const override;
};
