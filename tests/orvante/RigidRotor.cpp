/*
 * Models a rigid rotor with numeric matrix elements and symbolic expressions for the same
 * parameters. Register comes first, since it makes the J variable that the symbolic methods share.
 * AddOneJ then builds the basis functions, the matrix element methods work on pairs of them, and
 * ReadBranchFormat turns a branch label back into J and symmetry. Numeric code holds J, spins and
 * ranks doubled, while expressions and signatures use real values. A change to a numeric element
 * has to be made in its symbolic counterpart as well.
 */
#include "tests/orvante/RigidRotor.h"
#include "tests/orvante/RigidRotorMoments.h"

#include <cmath>
#include <memory>

#include "orvante/engine/RowQuanta.h"
#include "utils/ExprTree.h"
#include "utils/UCompat.h"
#include "utils/nj.h"

ORV_CLASS_INFO(TRotorMolecule, ",EvenWeight=1,OddWeight=1",
               Props::Flag("Homonuclear", sHomonuclear), Props::Setting("EvenWeight", sEvenWeight),
               Props::Setting("OddWeight", sOddWeight))
ORV_CLASS_INFO(TRotorState, ",B=1", Props::Parameter("B", pB), Props::Parameter("D", pD))
ORV_CLASS_INFO(TRotorPerturbation, "")
ORV_CLASS_INFO(TRotorSymState, "")
ORV_CLASS_INFO(TRotorWidthFunction, "")
ORV_CLASS_INFO(TFixedPartitionFunction, "")
ORV_CLASS_INFO(TRotorDipoleMoment, "")
ORV_CLASS_INFO(TRotorMoments, "")
ORV_CLASS_INFO(TRotorNucleus, "", Props::Parameter("a", pa), Props::Parameter("eQq", peQq),
               Props::Parameter("eQq2", peQq2))

namespace {
// Null until Register has run; MakeSortedVariables fills it in, and jList keeps the list alive for
// the rest of the program.
TSortedVariableNode* jVar = nullptr;
std::unique_ptr<TVariableList> jList;
} // namespace

// BasisBuilds counts calls of AddOneJ, including those that add nothing, and ComponentQueries
// counts calls of AllowedSphericalComponent.
std::atomic<int32_t> RigidRotor::BasisBuilds{0};
std::atomic<int32_t> RigidRotor::ComponentQueries{0};

TSortedVariableNode* RigidRotor::JVariable() {
  return jVar;
}

void RigidRotor::Register() {
  // A repeated call returns at once, so jVar goes on pointing at the same variable and no class is
  // registered twice.
  static bool done = false;
  if (done) return;
  done = true;
  jList.reset(MatrixElements::MakeSortedVariables({"J"}, {&jVar}));
  MNode::RegisterClass<TRotorMolecule, TSpecies>();
  MNode::RegisterClass<TRotorState, TManifold>();
  MNode::RegisterClass<TRotorNucleus, TRotorState>();
  MNode::RegisterClass<TRotorPerturbation, TManifold>();
  MNode::RegisterClass<TRotorSymState, TManifold>();
  MNode::RegisterClass<TRotorWidthFunction, TRotorState>();
  MNode::RegisterClass<TRotorMoments, TMolecule>();
  MNode::RegisterClass<TRotorDipoleMoment, TTransitionMoments>();
}

bool TRotorMolecule::Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) {
  if (!Moment) return Sym1 != Sym2;
  // Rank is doubled, so rank 2 is a dipole. An electric dipole must change the parity; a magnetic
  // dipole or an electric quadrupole (rank 4) must keep it. Without a moment the electric dipole
  // rule applies.
  const bool oddRank = (Moment->Rank / 2) % 2 != 0;
  const bool changes = oddRank != Moment->Magnetic;
  return changes ? Sym1 != Sym2 : Sym1 == Sym2;
}

std::string TRotorBasisState::TxName(TBasisState* Upper, TBasisState* Lower) {
  static const char letters[] = "OPQRS";
  // Doubled J values differ by 2 for each branch step: upper 6 and lower 4 give d = 1 and the
  // label R(2). Beyond O to S the number itself takes the place of the letter.
  const int32_t d = (Upper->J - Lower->J) / 2;
  const std::string branch = d >= -2 && d <= 2 ? std::string(1, letters[d + 2]) : IntToStr(d);
  const TMixture* mix = Lower->State ? Lower->State->MixtureNode : nullptr;
  return branch + "(" + TMixtureMNode::QuantumNumberToStr(mix, Lower->J) + ")";
}

// ---------------------------------------------------------------------------

std::string TRotorMolecule::SymName(int32_t Sym) {
  if (Sym < 0) return "-";
  return Sym == 0 ? "+" : Sym == 1 ? "-" : IntToStr(Sym);
}

std::string TRotorMolecule::JAdjustedSymNameBase(int32_t J, int32_t Sym) {
  if (Sym < 0) return "-";
  return JAdjustedSym(J, Sym) == 0 ? "e" : "f";
}

namespace {

class TRotorRowQuanta final : public TRowQuanta {
public:
  int32_t LeadingQuanta(TMolecule*, bool) const override { return 1; }
};

// It has no data, so one object serves all molecules, and constinit has it ready before any
// dynamic initialisation could ask for it.
constinit const TRotorRowQuanta rotorRowQuanta;

} // namespace

const TRowQuanta& TRotorMolecule::RowQuanta() const {
  return rotorRowQuanta;
}

std::unique_ptr<Exception> TRotorMolecule::FixupProperties() {
  // Set before the base class call, so that the base works with the current count. The species
  // numbers from SpeciesOf must stay within it.
  NSpinSpecies = GetFlag(sHomonuclear) ? 2 : 1;
  std::unique_ptr<Exception> e = TMolecule::FixupProperties();
  // A warning is returned only when the base reported no error, so it cannot hide one.
  if (!e && !FixupWarning.empty()) e = std::make_unique<EWarningException>(FixupWarning);
  return e;
}

int32_t TRotorMolecule::WeightOf(int32_t J) const {
  if (!GetFlag(sHomonuclear)) return 1;
  // J / 2 is the real J, and its parity picks the weight: J = 4 is level 2 and takes EvenWeight. A
  // weight of 0 makes AddOneJ leave the level out.
  return (J / 2) % 2 == 0 ? GetSetting(sEvenWeight) : GetSetting(sOddWeight);
}

int16_t TRotorMolecule::SpeciesOf(int32_t J) const {
  if (!GetFlag(sHomonuclear)) return 1;
  return (J / 2) % 2 == 0 ? 1 : 2;
}

// ---------------------------------------------------------------------------

std::string TRotorBasisState::StateLabel(TQuantumNumberFormat Format) {
  std::string s = TBasisState::StateLabel(Format);
  s += " " + QuantumNumber::QuantumNumberToStr(J, Format);
  s += " " + State->MoleculeNode->JAdjustedSymName(J, SymmetryNumber);
  if (NHyperfine() > 0) s += " " + HyperfineStateLabel(false);
  return s;
}

std::string TRotorBasisState::StateLabelKey() {
  // The headings follow the order in which StateLabel writes its values: base label, J, e/f, then
  // hyperfine.
  std::string s = TBasisState::StateLabelKey() + " J e/f";
  if (NHyperfine() > 0) s += " " + HyperfineStateLabelKey(false, ' ');
  return s;
}

TIntegerArray TRotorBasisState::MakeSignature(TBasisState* Ket) {
  // Slot 0 is kept for the change of J, ket minus bra in real units. The symbolic elements use the
  // same sign, so a signature of 1 means that the ket has J + 1.
  TIntegerArray r = MakeHyperfineSignature(Ket, 1);
  r[0] = (Ket->J - J) / 2;
  return r;
}

void TRotorBasisState::SetSymbolicVariables(TBasisState*) {
  // Expressions are written in the J of this function; the J of the ket follows from the
  // signature.
  RigidRotor::JVariable()->SetValue(J / 2.0);
  SetHyperfineVariables();
}

// ---------------------------------------------------------------------------

TMNodeClass TRotorState::NucleusType() {
  return &TRotorNucleus::StaticClassInfo();
}

int32_t TRotorState::AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                             const THyperfineSteps& Steps, int32_t S) {
  ++RigidRotor::BasisBuilds;
  // A rotor level of J has parity (-1)^J: one function, in one symmetry.
  if (S != 0 || J % 2 != 0 || Sym != (J / 2) % 2) return 0;
  auto* m = static_cast<TRotorMolecule*>(MoleculeNode);
  const int32_t w = m->WeightOf(J);
  if (w == 0) return 0;
  auto b = std::make_unique<TRotorBasisState>(E, F, M, Sym);
  b->State = this;
  b->J = J;
  b->N = J;
  b->Hyperfine = Steps;
  b->StatisticalWeight = int16_t(w);
  b->SpinSpecies = m->SpeciesOf(J);
  // The eigenvalue object takes ownership here, so b must be complete before this call and must
  // not be used after it.
  E->AddBasisState(std::move(b));
  return w;
}

Complex TRotorState::RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t, int32_t,
                                             TMNode*, int32_t Flag) {
  if (A->J != B->J) return 0;
  if (TMatElemType(Flag) == TMatElemType::meWidth) return GetParameter(pWidth);
  if (TMatElemType(Flag) != TMatElemType::meHrot) return 0;
  // This is the real J(J+1): doubled J = 4 gives x = 6 and an energy of origin + 6B - 36D.
  const double x = (A->J / 2.0) * (A->J / 2.0 + 1);
  return GetParameter(pOrigin) + GetParameter(pB) * x - GetParameter(pD) * x * x;
}

Complex TRotorState::RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t,
                                                       int32_t, TMNode* MNode, int32_t,
                                                       int32_t& Component) {
  Component = 0;
  // A perturbation used as a moment has no rank of its own here and counts as a dipole, which is
  // rank 2 when doubled.
  int32_t rank = 2;
  double strength;
  // By the class records, as the molecule kinds ask it: a dynamic cast
  // compares type names, for every element of every pair.
  if (auto* p = ClassCast<TPerturbation>(MNode)) {
    strength = p->GetParameter(TPerturbation::pValue);
  } else if (static_cast<TTransitionMoment*>(MNode)->MagneticNucleus >= 0) {
    // A nuclear moment leaves the rotation alone; the engine's recoupling
    // already holds the whole nuclear element, so the factor is 1.
    return A->J == B->J ? 1.0 : 0.0;
  } else {
    auto* m = static_cast<TTransitionMoment*>(MNode);
    rank = m->Rank;
    strength = m->GetParameter(1);
  }
  // With zero projections the 3j symbol vanishes unless the real J, rank and J' add up to an even
  // number, so a dipole connects only levels one J apart.
  const double w = NJ::ThreeJ(A->J, 0, rank, 0, B->J, 0);
  if (w == 0) return 0;
  // A->J + 1 is 2J + 1 for the real J. From J = 0 to 1 with a dipole this is sqrt(1 x 3) times
  // -1/sqrt(3), so -1 times the strength.
  return strength * std::sqrt(double(A->J + 1) * double(B->J + 1)) * w;
}

Complex TRotorState::IntensityPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t,
                                                        int32_t, TMNode* MNode, int32_t, int32_t) {
  auto* p = static_cast<TPerturbation*>(MNode);
  if (A->J != B->J || !p->Connects(A->State, B->State)) return 0;
  return p->GetParameter(TPerturbation::pValue);
}

bool TRotorBasisState::NextBasis(TBasisState*& Other, TTransitionMoment* Moment, int32_t) {
  // The thread's scratch function; its Reserved counts the partners given.
  thread_local std::unique_ptr<TRotorBasisState> scratch;
  // A null Other starts a new enumeration; later calls pass back the pointer they were given. The
  // scratch object belongs to the thread, so the caller must not free it, and the next call that
  // finds a partner overwrites it.
  if (!Other) {
    if (!scratch) scratch = std::make_unique<TRotorBasisState>(nullptr, F, M, SymmetryNumber);
    scratch->Reserved = 0;
    Other = scratch.get();
  }
  int32_t seen = 0;
  for (int32_t i = 0; i < Moment->Count(); ++i) {
    auto* p = ClassCast<TPerturbation>(Moment->GetItem(i));
    if (!p) continue;
    TState* partner = p->BraState == State ? p->KetState : p->BraState;
    if (!p->Connects(State, partner) || !partner || partner == State) continue;
    // Each call scans from the beginning and skips the partners already given: with Reserved = 1
    // the first match is passed over and the second returned, which sets Reserved to 2.
    if (seen++ < Other->Reserved) continue;
    Other->CopyFrom(this, 0);
    // State and Reserved are set after the copy, so that the values of this function cannot
    // replace them.
    Other->State = partner;
    Other->Reserved = seen;
    return true;
  }
  return false;
}

TMatrixElements TRotorState::SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                                        bool, bool Listing) {
  TMatrixElements r;
  // As the molecule kinds do, no symbolic transition elements with nuclei.
  if (Moment->Rank != 2 || (MoleculeNode && MoleculeNode->NNuclei() > 0)) throw Mixture::NotYet();
  TSortedVariableNode* J = RigidRotor::JVariable();
  // Takes over the expression for a ket whose real J is dJ above that of the bra.
  auto add = [&](int32_t dJ, TExprNode* e) {
    TMatrixElement m;
    m.Signature = {dJ};
    // The calculation's lists are compiled times the strength; a listing
    // shows it.
    m.Expr = Listing ? Expr::EN({Expr::EB({Moment->StrengthNode()}), "*", e}) : e;
    r.push_back(std::move(m));
  };
  // EB copies the shared variable nodes; EN takes the fresh nodes over.
  add(1,
      Expr::EN({Expr::EN({-1, "^", Expr::EB({J, "+", 1})}), "*", Expr::EB({J, "+", 1, "sqrt"})}));
  // Both elements are the numeric form worked out for rank 1: (-1)^(J+1) sqrt(J+1) upwards and
  // (-1)^J sqrt(J) downwards. J = 1 gives sqrt(2) and -1.
  add(-1, Expr::EN({Expr::EB({-1, "^", J}), "*", Expr::EB({J, "sqrt"})}));
  return r;
}

std::unique_ptr<Exception> TRotorState::AllowedSphericalComponent(TTransitionMoment*, TState*,
                                                                  int32_t& Component) {
  ++RigidRotor::ComponentQueries;
  // The rotor has one component, numbered 0, and the null result reports no error for any pair of
  // states.
  Component = 0;
  return nullptr;
}

Complex TRotorState::RotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t,
                                                         int32_t, TMNode* MNode, int32_t) {
  if (A->J != B->J) return 0;
  return static_cast<TPerturbation*>(MNode)->GetParameter(TPerturbation::pValue);
}

Complex TRotorState::HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t, int32_t,
                                            TMNode* MNode, int32_t Rank) {
  auto* n = static_cast<TRotorNucleus*>(MNode);
  const int32_t I = n->Spin(), J = A->J;
  const double i = I / 2.0;
  // Rank is doubled: 2 is the magnetic term, a times the reduced elements of J and I, and 4 the
  // quadrupole term.
  if (Rank == 2) {
    if (A->J != B->J) return 0;
    const double j = J / 2.0;
    return n->GetParameter(TRotorNucleus::pa) * std::sqrt(j * (j + 1) * (2 * j + 1)) *
           std::sqrt(i * (i + 1) * (2 * i + 1));
  }
  if (Rank != 4) return 0;
  const double nuclear = NJ::ThreeJ(I, -I, 4, 0, I, I);
  // The symbol is zero for a nuclear spin below 1, which has no quadrupole term; returning here
  // also avoids dividing by it. The test on rot does the same for J = 0.
  if (nuclear == 0) return 0;
  if (A->J == B->J) {
    const double rot = NJ::ThreeJ(J, -J, 4, 0, J, J);
    if (rot == 0) return 0;
    // For J = 1 and I = 1 both symbols are 1/sqrt(30), so the result is 30/4 = 7.5 times eQq.
    return n->GetParameter(TRotorNucleus::peQq) / 4 / (rot * nuclear);
  }
  // Levels two real J apart differ by 4 here. They have their own parameter, and only the nuclear
  // symbol is divided out.
  if (std::abs(A->J - B->J) == 4) return n->GetParameter(TRotorNucleus::peQq2) / 4 / nuclear;
  return 0;
}

std::string TRotorState::MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                           bool) {
  const int32_t d = Element.Signature.empty() ? 0 : Element.Signature[0];
  // A positive change needs its plus sign added, while a negative number brings its own: 1 reads
  // J+1, -1 reads J-1 and 0 just J.
  return "<J|" + Name + "|J" + (d > 0 ? "+" + IntToStr(d) : d < 0 ? IntToStr(d) : "") + ">";
}

TMatrixElements TRotorState::SymbolicRotationalMatrixElement(int32_t i, int32_t) {
  TSortedVariableNode* J = RigidRotor::JVariable();
  TMatrixElements r;
  TMatrixElement e;
  e.Signature = {0};
  if (i == pOrigin)
    e.Expr = Expr::EN({1});
  else if (i == pWidth)
    return r; // no Hamiltonian element
  else if (i == pB)
    e.Expr = Expr::EB({J, "*", J, "+", J});
  else if (i == pD)
    e.Expr = Expr::EB({J, "*", J, "+", J, "^", 2, "*", -1});
  else
    return TState::SymbolicRotationalMatrixElement(i, -1);
  r.push_back(std::move(e));
  return r;
}

bool TRotorNucleus::HasIdentical() {
  TMolecule* m = Molecule();
  return m && m->GetFlag(TRotorMolecule::sHomonuclear);
}

TMatrixElements TRotorNucleus::SymbolicRotationalMatrixElement(int32_t i, int32_t k) {
  TMatrixElements r;
  if (i < pa || i > peQq2) return TNucleusWithSpin::SymbolicRotationalMatrixElement(i, k);
  // The sum over recoupled levels is the state's; only the factors are here.
  if (k != (i == pa ? 1 : 2)) return r;
  TSortedVariableNode* J = RigidRotor::JVariable();
  const int64_t I = Spin(); // doubled
  auto add = [&r](int32_t dJ, TExprNode* e) {
    TMatrixElement m;
    m.Signature = {dJ};
    m.Expr = e;
    r.push_back(std::move(m));
  };
  if (i == pa) {
    // sqrt(j(j+1)(2j+1)) sqrt(i(i+1)(2i+1)), i(i+1)(2i+1) = I(I+2)(I+1)/4
    // EB copies the shared variable node; EN takes the fresh nodes over.
    TExprNode* j =
        Expr::EN({Expr::EB({J, "+", 1, "*", J}), "*", Expr::EB({2, "*", J, "+", 1}), "sqrt"});
    add(0, Expr::EN({j, "*", Expr::EN({I * (I + 2) * (I + 1), "/", 4, "sqrt"})}));
    return r;
  }
  // This also keeps I(I-1) below from being a zero divisor.
  if (I < 2) return r; // no quadrupole moment
  // 1/(i 2 i; -i 0 i) = sqrt((2i+3)(2i+2)(2i+1)/(2i(2i-1))) with 2i = I
  TExprNode* nuclear = Expr::EN({(I + 3) * (I + 2) * (I + 1), "/", I * (I - 1), "sqrt"});
  if (i == peQq) {
    TExprNode* num = Expr::EN({Expr::EB({2, "*", J, "+", 3}), "*", Expr::EB({2, "*", J, "+", 2}),
                               "*", Expr::EB({2, "*", J, "+", 1})});
    TExprNode* den = Expr::EN({Expr::EB({2, "*", J}), "*", Expr::EB({2, "*", J, "-", 1})});
    // The inverse of the rotational 3j symbol, in the same form as the nuclear factor: J = 1 gives
    // sqrt(5 x 4 x 3 / (2 x 1)) = sqrt(30).
    TExprNode* rot = Expr::EN({num, "/", den, "sqrt"});
    add(0, Expr::EN({rot, "*", nuclear, "/", 4}));
  } else {
    // Each expression owns its nodes, so the first takes a copy and the second the original;
    // sharing one node would give it two owners.
    add(2, Expr::EN({nuclear->Duplicate(), "/", 4}));
    add(-2, Expr::EN({nuclear, "/", 4}));
  }
  return r;
}

TMatrixElements TRotorPerturbation::SymbolicMatrixElements(bool) {
  TMatrixElements r;
  TMatrixElement e;
  e.Signature = {0};
  // The expression needs a copy of its own, because the variable node still belongs to the
  // perturbation.
  e.Expr = ValueVariable()->Duplicate();
  r.push_back(std::move(e));
  return r;
}

bool TRotorState::ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* UpperState,
                                   TObservationsReaderBase* Reader) {
  const std::string t = Trim(Text);
  // The name is stored even if the text is then refused; the other fields are written only after
  // every check has passed.
  Obs.Name = t;
  const size_t open = t.find('(');
  if (t.size() < 4 || open != 1 || t.back() != ')') return false;
  static const std::string letters = "OPQRS";
  const size_t d = letters.find(t[0]);
  if (d == std::string::npos) return false;
  int32_t J = 0;
  // A true result from the reader means that the number could not be read. The substring is the
  // text between the brackets.
  if (Reader->ReadQuantumNumber(J, t.substr(2, t.size() - 3)) || J < 0) return false;
  // J is doubled, and the index of Q is 2: R(2) gives J = 4, d = 3 and an upper J of 6. P(0) would
  // give -2 and is refused below.
  const int32_t upperJ = J + 2 * (int32_t(d) - 2);
  if (upperJ < 0 || !UpperState) return false;
  Obs.LowerJ = J;
  Obs.UpperJ = upperJ;
  // The same parity rule as in AddOneJ, so the observation names the symmetry in which that level
  // was built.
  Obs.LowerSym = int8_t((J / 2) % 2);
  Obs.UpperSym = int8_t((upperJ / 2) % 2);
  Obs.LowerNumber = 1;
  Obs.UpperNumber = 1;
  Obs.LowerManifold = Manifold();
  Obs.UpperManifold = UpperState->Manifold();
  return true;
}
