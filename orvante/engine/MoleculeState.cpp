// States: the contract between the engine and the molecule types. The base
// class builds the hyperfine groups of a block's basis, keeps one nucleus
// child per nucleus of the molecule, finds the user width and line-shape
// functions and prints symbolic matrix elements.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/TransitionMoments.h"
#include "utils/MathSup.h"
#include "utils/nj.h"
#include "utils/xml/ovDOM.h"

ORV_CLASS_INFO(TState, ",Colour=None,RveSelect=all", Props::Parameter("Origin", pOrigin),
               Props::Parameter("Width", pWidth), Props::Setting("Colour", sColour),
               Props::Setting("RveSelect", sRveSelect), Props::Setting("S", sS))

namespace {

// The search starts at the owner of n, so a molecule passed in is not its own answer. The nearest
// molecule above wins, and a null n gives null.
TMolecule* MoleculeAbove(const TMNode* n) {
  for (TMNode* p = n ? n->Owner() : nullptr; p; p = p->Owner())
    if (auto* m = ClassCast<TMolecule>(p)) return m;
  return nullptr;
}

// The symmetry choices of the calling thread, replaced by the next call.
thread_local std::vector<std::string> symNames;
// These point into the strings of symNames, so both vectors must be rebuilt together. A change to
// symNames alone would leave dangling pointers here.
thread_local std::vector<const char*> symPointers;

} // namespace

// Either link may be null for a state that has no molecule or mixture above it. FixupProperties
// looks both up again, because they depend on where the node hangs.
TState::TState(TMNode* owner) : TQnoInfoMNode(owner) {
  MoleculeNode = MoleculeAbove(this);
  MixtureNode = ClassCast<TMixture>(Root());
}

// A new state takes S from the first other state under the same owner, so it starts out consistent
// with its siblings. Its nuclei are made afterwards.
void TState::Constructed() {
  TInherited::Constructed();
  if (TMNode* m = Owner())
    for (int32_t i = 0; i < m->Count(); ++i)
      if (auto* s = ClassCast<TState>(m->GetItem(i)); s && s != this) {
        ModifySetting(sS, s->S(), false, false);
        break;
      }
  StrictSymmetryCheck = true;
  AdjustNuclei(true);
}

TState::~TState() {
  RotationalElements.clear();
  SymmetrizedElements.clear();
}

TManifold* TState::Manifold() const {
  return ClassCast<TManifold>(Owner());
}

TNucleus* TState::Nucleus(int32_t i) const {
  RangeCheck(i, 0, int64_t(Nuclei.size()) - 1);
  return Nuclei[size_t(i)];
}

// Raises for an index out of range, but returns null for a nucleus whose class has no spin, so
// callers must test the result.
TNucleusWithSpin* TState::NucleusWithSpin(int32_t i) const {
  return ClassCast<TNucleusWithSpin>(Nucleus(i));
}

TMNodeClass TState::NucleusType() {
  return &TNucleusWithSpin::StaticClassInfo();
}

// Brings the nucleus children into line with the molecule and copies their settings into its
// table. With Resize false no child is created or deleted, but indices and table are still
// refreshed.
void TState::AdjustNuclei(bool Resize) {
  // The flag is shared by all states on the thread. A call made while another is running returns
  // at once, so creating or deleting a child cannot re-enter the loops below.
  static thread_local bool busy = false;
  if (busy) return;
  busy = true;
  try {
    if (!MoleculeNode) MoleculeNode = MoleculeAbove(this);
    // Nuclei holds plain pointers to children, so it is rebuilt after each creation or deletion.
    // Otherwise the size tests below would use an old count and a deleted nucleus would stay
    // listed.
    auto collect = [this] {
      Nuclei.clear();
      for (int32_t i = 0; i < Count(); ++i)
        if (auto* n = ClassCast<TNucleus>(GetItem(i)); n && !n->Destroying()) Nuclei.push_back(n);
    };
    collect();
    // Without a molecule the wanted number is the present number, so neither loop runs.
    const int32_t want = MoleculeNode ? MoleculeNode->NNuclei() : int32_t(Nuclei.size());
    if (Resize) {
      while (int32_t(Nuclei.size()) < want) {
        NucleusType()->Create(this);
        collect();
      }
      while (int32_t(Nuclei.size()) > want) {
        delete Nuclei.back();
        collect();
      }
    }
    for (size_t k = 0; k < Nuclei.size(); ++k)
      Nuclei[k]->SetNodeIndex(int32_t(k));
    // The table follows the settings the nuclei hold.
    if (MoleculeNode)
      for (size_t k = 0; k < Nuclei.size() && k < MoleculeNode->NuclearInfo.size(); ++k)
        if (auto* w = ClassCast<TNucleusWithSpin>(Nuclei[k])) {
          // AddBasis, HalfSpin and TransitionMatrixElement read spins and couplings from this
          // table, not from the nuclei. The table belongs to the molecule, so the state adjusted
          // last determines the entries.
          TNuclearInfo& info = MoleculeNode->NuclearInfo[k];
          info.Spin = w->Spin();
          info.AsNext = w->AsNext();
          info.Extra = w->MaxDJ();
        }
  } catch (...) {
    // Left set, the flag would turn later calls on this thread into silent no-ops.
    busy = false;
    throw;
  }
  busy = false;
}

// Spins are stored doubled, so an odd sum means a half-integer total. Level is the number of
// nuclei left out, counted from the last. With S() = 1 and nuclear spins 1 and 2, Level 0 sums to
// 4 and gives 0, while Level 2 leaves 1 and gives 1. A Level beyond the number of nuclei gives 0.
int32_t TState::HalfSpin(uint8_t Level) {
  TMolecule* m = MoleculeNode;
  const int32_t n = m ? m->NNuclei() : 0;
  if (Level > n) return 0;
  int32_t sum = S();
  for (int32_t k = 0; k < n - int32_t(Level) && k < int32_t(m->NuclearInfo.size()); ++k)
    sum += m->NuclearInfo[size_t(k)].Spin;
  return std::abs(sum) % 2;
}

// For each hyperfine group, steps down from F through the nuclei to the innermost value and lets
// AddOneJ append the components for it. Returns what AddOneJ gave for the first group that added
// something, or -1 if none did. MoleculeNode must be set.
int32_t TState::AddBasis(TEigenvalues* E, int32_t F, int32_t M, int32_t Sym) {
  TMolecule* m = MoleculeNode;
  const int32_t rve = GetSetting(sRveSelect);
  // A negative RveSelect is the "all" choice, which lets every symmetry through.
  if (rve >= 0 && m->JAdjustedSym(F, Sym) != rve) return -1;
  const int32_t L = E->SpinsOmitted;
  const int32_t nNuclei = m->NNuclei();
  const int32_t lastTable = int32_t(m->HyperfineBasis.size()) - 1;
  // lv is the number of nuclear levels kept. With 2 nuclei and SpinsOmitted 1 it is 1. With
  // SpinsOmitted 3 it is 0, and s becomes 0 as well, so S() is dropped only after all the nuclei.
  const int32_t lv = std::min(lastTable, std::max(0, nNuclei - L));
  const int32_t s = L > nNuclei ? 0 : S();
  int32_t result = -1;
  int32_t group = -1;
  bool haveGroup = false;
  if (lv < 0) return -1;
  for (const THyperfineSteps& g : m->HyperfineBasis[size_t(lv)]) {
    const THyperfineBasis& steps = *g;
    int32_t jv = F;
    bool ok = true;
    // Works from the outermost level inwards. For one nucleus of doubled spin 1 and F = 4, a step
    // of 1 gives low = 3 and a step of -1 gives low = 5. Both satisfy the triangle rule, so each
    // group yields its own components.
    for (int32_t k = lv - 1; k >= 0;) {
      // Must be computed before k moves, because for a coupled pair the step sits at the upper
      // index and the pair's spin at the lower.
      const int32_t low = jv - steps[size_t(k)];
      int32_t spin;
      // Nuclei k-1 and k are coupled to each other first, so the pair takes two entries: steps[k]
      // is the step and steps[k-1] the combined spin. With entries {2, 0} and F = 4, low stays 4
      // and is tested against spin 2. The second decrement below then passes the whole pair.
      if (k > 0 && m->NuclearInfo[size_t(k - 1)].AsNext) {
        TNucleusWithSpin* w = k < int32_t(Nuclei.size()) ? NucleusWithSpin(k) : nullptr;
        E->IdenticalNuclei = E->IdenticalNuclei || (w && w->HasIdentical());
        --k;
        spin = steps[size_t(k)];
      } else {
        spin = m->NuclearInfo[size_t(k)].Spin;
      }
      if (low < 0 || !QuantumNumber::IsTriangle(low, spin, jv)) {
        ok = false;
        break;
      }
      --k;
      jv = low;
    }
    if (!ok) continue;
    // Comparing the component count before and after shows which components this group appended. A
    // group that adds nothing has no say in the weight check.
    const int32_t n0 = E->NComponents();
    const int32_t w = AddOneJ(E, jv, F, M, Sym, g, s);
    const int32_t n1 = E->NComponents();
    if (n1 == n0) continue;
    if (m_widthFunction) E->HasWidthFunctions = true;
    for (int32_t k = n0; k < n1; ++k) {
      E->Component(k)->F = F;
      E->Component(k)->M = M;
    }
    // The first component stands for its group. All groups must share one spin species, since a
    // single weight is returned for the whole block. Identical nuclei are exempt, as their groups
    // may differ in species.
    const int32_t species = E->Component(n0)->SpinSpecies;
    if (!haveGroup) {
      haveGroup = true;
      group = species;
      result = w;
    } else if (species != group && !E->IdenticalNuclei) {
      throw EReportException(
          Format("AddBasis: Inconsistent Statistical Weight groups (%d <> %d) in ", group,
                 species) +
          GetName());
    }
  }
  return result;
}

bool TState::HasWidth() {
  return GetParameter(pWidth) != 0 || m_widthFunction;
}

// The values of a width function are not known here, so having one is enough to answer true.
bool TState::MayHaveNegativeWidths() {
  return GetParameter(pWidth) < 0 || m_widthFunction;
}

namespace {
// (-1)^(x/2) of an even doubled sum.
inline double TxPhase(int32_t x) {
  // Meant for even x only: 4 gives 1, while 2 and -2 both give -1. An odd x would be truncated by
  // the division.
  return ((x / 2) % 2 == 0) ? 1.0 : -1.0;
}
} // namespace

int32_t TState::NucleusPosition(const TMNode* Node) const {
  for (size_t k = 0; k < Nuclei.size(); ++k)
    if (Nuclei[k] == Node) return int32_t(k);
  return -1;
}

// Reduces the element one hyperfine level at a time, collecting a 6-j factor for each, and
// multiplies the product by the symmetrised rotational element. All angular momenta, the rank
// included, are doubled.
Complex TState::TransitionMatrixElement(TTransitionMoment* Moment, TBasisState* A, TBasisState* B) {
  int32_t r = Moment->Rank;
  if (std::abs(A->J - B->J) > r) return 0;
  double factor = 1;
  TMolecule* m = MoleculeNode;
  const int32_t steps = A->NHyperfine();
  // The walk needs the same number of levels on both sides. Without it, functions that carry
  // hyperfine levels must have the same Hyperfine value or the element is zero.
  if (m && m->NNuclei() > 0 && steps > 0 && B->NHyperfine() == steps) {
    const int32_t target = Moment->MagneticNucleus;
    const bool nuclear = target >= 0;
    // The nucleus the moment acts on is not among the levels kept in this basis, so nothing can
    // couple.
    if (nuclear && target > steps - 1) return 0;
    const std::vector<TNuclearInfo>& info = m->NuclearInfo;
    bool acted = false; // the nuclear moment has acted: inner levels must agree
    int32_t FA = A->F, FB = B->F;
    // Starts at the total F of each function and replaces it by the next lower value, so that each
    // level sees the result of the one outside it.
    for (int32_t k = steps - 1; k >= 0; --k) {
      const int32_t lowA = FA - A->HyperfineAt(k), lowB = FB - B->HyperfineAt(k);
      int32_t I;
      if (k > 0 && info[size_t(k - 1)].AsNext) {
        if (nuclear) throw Mixture::NotYet();
        --k;
        // The moment does not act on the combined spin of a coupled pair, so that spin must be
        // equal on both sides. It then plays the part of a single nuclear spin.
        if (A->HyperfineAt(k) != B->HyperfineAt(k)) return 0;
        I = A->HyperfineAt(k);
      } else {
        I = info[size_t(k)].Spin;
      }
      const double root = std::sqrt(double(FA + 1) * double(FB + 1));
      if (acted) {
        if (lowA != lowB) return 0;
      } else if (nuclear && k == target) {
        // The moment acts on this nuclear spin alone, so everything coupled inside it must be
        // unchanged. Setting r to 0 and acted below carries that condition to the remaining
        // levels, which add no further factor.
        if (lowA != lowB) return 0;
        factor *= -Moment->GetParameter(TNuclearMagneticMoment::pgN) * TxPhase(I + lowB + FB + r) *
                  root * NJ::SixJ(I, FA, lowB, FB, I, r) * QuantumMath::ReducedMatrixElement(2, I);
        r = 0;
        acted = true;
      } else {
        factor *= TxPhase(I + lowA + FB + r) * root * NJ::SixJ(lowA, FA, I, FB, lowB, r);
      }
      if (factor == 0) return 0;
      FA = lowA;
      FB = lowB;
    }
  } else if (A->Hyperfine != B->Hyperfine && (A->NHyperfine() > 0 || B->NHyperfine() > 0)) {
    return 0;
  }
  Complex v = SymmetrizedRotationalMatrixElement(A, B, Moment, -1,
                                                 &TState::CheckedRotationalTransitionMatrixElement,
                                                 TSymCheck::MayCancel)
                  .Times(factor);
  // The relaxed load suffices because the flag only switches the check on and orders no other
  // data. This check compares the complete symmetrised element, hyperfine factor included.
  if (MatrixElements::ExprChecking.load(std::memory_order_relaxed) &&
      Moment->CheckMatrixElementsAvailable() && !Moment->NoSymbolicElements)
    CheckedMatrixElement(A, B, 0, 0, Moment->SymmetrizedElements, v, Moment, true);
  return v;
}

// Adds the intensity perturbations to the plain rotational element, then applies a signed
// transition function and checks the outcome. MNode must be a TTransitionMoment, as the cast is
// unchecked.
Complex TState::CheckedRotationalTransitionMatrixElement(TBasisState* A, TBasisState* B,
                                                         int32_t SignA, int32_t SignB,
                                                         TMNode* MNode, int32_t Flag) {
  auto* moment = static_cast<TTransitionMoment*>(MNode);
  int32_t q = 0;
  Complex R = RotationalTransitionMatrixElement(A, B, SignA, SignB, moment, Flag, q);
  if (!moment->IntensityPerturbations.empty()) {
    const std::vector<TPerturbation*>& perturbations = moment->IntensityPerturbations;
    // The intermediate functions are the kinds' per-thread scratch
    // functions; a kind that cannot enumerate them raises rather than leave
    // the perturbations out unseen.
    TBasisState* X = nullptr;
    // X starts null to begin the enumeration. Each term is the transition element from A to X
    // times the perturbation element from X to B, with the perturbation itself standing in as the
    // moment.
    while (B->NextBasis(X, moment, SignB))
      for (TPerturbation* p : perturbations) {
        int32_t q1 = 0;
        const Complex t = RotationalTransitionMatrixElement(A, X, SignA, 1, p, Flag, q1);
        // A vanishing first factor saves the evaluation of the second.
        if (t.Re == 0 && t.Im == 0) continue;
        R = R.Add(t.Times(IntensityPerturbationMatrixElement(X, B, 1, SignB, p, 0, q1)));
      }
    TBasisState* Y = nullptr;
    // The mirror sum, with the perturbation acting on the side of A. An antisymmetric perturbation
    // enters with opposite sign: t = 2 and an element of 0.5 then contribute -1 here, against +1
    // for the same values in the first sum.
    while (A->NextBasis(Y, moment, SignA))
      for (TPerturbation* p : perturbations) {
        int32_t q1 = 0;
        const Complex t = RotationalTransitionMatrixElement(Y, B, 1, SignB, p, Flag, q1);
        if (t.Re == 0 && t.Im == 0) continue;
        const double s = p->IsAntiSym() ? -1.0 : 1.0;
        R = R.Add(t.Times(IntensityPerturbationMatrixElement(A, Y, SignA, 1, p, 0, q1)).Times(s));
      }
  }
  // Functions flagged sSigned need SignA and SignB, which are at hand here but not in
  // TransitionMatrixElement.
  if (TTransitionFunction* f = moment->TransitionFunction;
      f && f->GetFlag(TTransitionFunction::sSigned))
    f->MatrixElement(R, A, B, SignA, SignB, true);
  // Uses the unsymmetrised list, since the element still belongs to one pair of signs.
  // TransitionMatrixElement does the matching check on the symmetrised list.
  if (MatrixElements::ExprChecking.load(std::memory_order_relaxed) &&
      moment->CheckMatrixElementsAvailable() && !moment->NoSymbolicElements)
    CheckedMatrixElement(A, B, SignA, SignB, moment->RotationalList(), R, moment, false);
  return R;
}

Complex TState::IntensityPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                   int32_t SignB, TMNode* MNode, int32_t Flag,
                                                   int32_t) {
  return RotationalPerturbationMatrixElement(A, B, SignA, SignB, MNode, Flag);
}

TMatrixElements TState::SymbolicRotationalTransitionMatrixElements(TTransitionMoment*, bool, bool) {
  throw Mixture::NotYet();
}

// The empty list makes ShowMatrixElements print its "Symmetrized:" heading with no lines after it.
TMatrixElements TState::ConvertToSymmetrized(TMatrixElements&) {
  return {};
}

// The exception is returned, not thrown, so the caller decides whether to raise it. The component
// argument is left untouched.
std::unique_ptr<Exception> TState::AllowedSphericalComponent(TTransitionMoment* Moment, TState*,
                                                             int32_t&) {
  // Reported for the moment: the message ends with its full name.
  const std::string text = "auto not implemented for this molecule type in ";
  return std::make_unique<EReportException>(Moment ? Moment->ReportException(text)
                                                   : ReportException(text));
}

bool TState::ReadBranchFormat(const std::string&, TObservation&, TState*,
                              TObservationsReaderBase*) {
  throw EReportException("ReadBranchFormat not implemented for " + GetName());
}

// Parameters equal to zero are left alone. Up to GetNParameters() the value is the state's own;
// beyond that it is read through the parameter's variable.
void TState::ConvertToPerturbations(bool WithNuclei) {
  // Every parameter with a variable: kinds whose symbolic parameters reach
  // past their own (the modes of an electronic state) convert those too.
  const int32_t own = GetNParameters();
  for (int32_t i = 2; i <= NParameterVariables(); ++i) {
    const double value =
        i <= own ? GetParameter(i) : ParameterVariable(i, std::string())->Variable()->GetValue();
    if (value != 0) ConvertParameter(i, true);
  }
  if (WithNuclei)
    for (TNucleus* n : Nuclei)
      n->ConvertToPerturbations();
}

void TState::SymmetryTable(TextChannel&) {
  throw Mixture::NotYet();
}

// The state's own colour comes first, then that of its manifold. The result can still be "no
// colour" if neither has one.
int32_t TState::FindColour() const {
  const int32_t c = GetColour(sColour);
  if (c != MNodeColour::clNoColour) return c;
  TManifold* m = Manifold();
  return m ? m->FindColour() : c;
}

// Takes 1 cm-1 in the mixture's energy units, rounded with an increment of a tenth of itself, so
// the default has about the same physical size in whatever unit is in use.
double TState::DefaultRotationalConstant() const {
  const TEnergyUnits u = MixtureNode ? MixtureNode->GetEUnits() : TResonanceUnits::cm1;
  const double v = double(Units::Convert(1, TResonanceUnits::cm1, u));
  return double(MathSup::RoundToIncrement(v, 0.1 * v));
}

// Parameter values are not compared; PrettyPrint tests them separately.
bool TState::SameMatrixElementsAs(const TState* Other) const {
  return Other && Other->ClassInfo() == ClassInfo() && SameSettingsAs(Other);
}

// Builds the symbolic lists on first need. ElementsAbsent remembers that a build produced nothing,
// so that it is not repeated on each call.
void TState::CheckMatrixElementsAvailable(bool WithNuclei) {
  if (RotationalElements.empty() && !ElementsAbsent) {
    SetCachedInformationPresent();
    DoCheckMatrixElementsAvailable(RotationalElements, SymmetrizedElements, -1);
    ElementsAbsent = RotationalElements.empty();
  }
  // Tracked by its own flag, so a first call without nuclei can be followed by one that adds them,
  // while repeated calls do not merge them twice.
  if (WithNuclei && !NucleiMerged) {
    // The whole-element check looks up symmetrised elements: a nucleus
    // adds its symmetrised set. Merging empties the set merged; the
    // nucleus's own main set stays, which tells it its sets are made.
    for (TNucleus* n : Nuclei) {
      n->CheckMatrixElementsAvailable();
      MatrixElements::MergeElements(SymmetrizedElements, n->WorkElements, 1, true, false);
    }
    NucleiMerged = true;
  }
}

// ShowMatrixElements catches this and prints that the elements are not available.
TMatrixElements TState::SymbolicRotationalMatrixElement(int32_t, int32_t) {
  throw EReportException("Symbolic matrix elements not implemented for " + GetName() + ".");
}

// ---------------------------------------------------------------------------
// Checking, reading, printing

std::unique_ptr<Exception> TState::FixupProperties() {
  // Children may have been added, removed or switched off since the last pass, so the links to
  // them are found again from nothing.
  m_widthFunction = nullptr;
  m_lineShapeFunction = nullptr;
  MixtureNode = ClassCast<TMixture>(Root());
  MoleculeNode = MoleculeAbove(this);
  ComplexAllowed = MixtureNode && MixtureNode->GetFlag(TMixture::sAllowComplex);
  ClearCache(false);
  // Has to come before the loops over Nuclei below, which rely on the list matching the present
  // children.
  AdjustNuclei(true);
  if (TVariableList* v = MatrixElements::HyperfineVariableList()) v->CheckThreadVars();
  std::unique_ptr<Exception> problem = TQnoInfoMNode::FixupProperties();
  // LinkSpinSpin pushes terms onto the front of these chains. With an old head left in place,
  // linking the same term again would make it point to itself and a walk along the chain would not
  // end.
  for (TNucleus* n : Nuclei)
    if (auto* w = ClassCast<TNucleusWithSpin>(n)) w->BraSpinSpin = w->KetSpinSpin = nullptr;
  for (int32_t i = 0; i < Count(); ++i) {
    TMNode* c = GetItem(i);
    if (auto* w = ClassCast<TWidthFunction>(c); w && w->Active()) {
      // The first active function is kept. A second one is reported, but only if no earlier
      // problem has been found, so the caller sees the first.
      if (m_widthFunction) {
        if (!problem)
          problem = std::make_unique<EReportException>(
              "Only one active Width Function object allowed in " +
              FullHeirarchicName(false, false));
      } else {
        m_widthFunction = w;
      }
    }
    if (auto* l = ClassCast<TLineShapeFunction>(c); l && l->Active()) {
      if (m_lineShapeFunction) {
        if (!problem)
          problem = std::make_unique<EReportException>(
              "Only one active Line Shape Function object allowed in " +
              FullHeirarchicName(false, false));
      } else {
        m_lineShapeFunction = l;
      }
    }
    if (auto* ss = ClassCast<TSpinSpin>(c)) LinkSpinSpin(ss, problem);
  }
  return problem;
}

// Looks for the term joining the two nuclei in either order and creates it as a child of this
// state if there is none. Returns null for an index without a nucleus or a kind that has no
// spin-spin class.
TSpinSpin* TState::FindSpinSpin(int32_t i, int32_t j) {
  // The nucleus nodes carry the table's names, and "Nucleus<i+1>" where
  // the table has none.
  if (i < 0 || j < 0 || size_t(i) >= Nuclei.size() || size_t(j) >= Nuclei.size() ||
      !Nuclei[size_t(i)] || !Nuclei[size_t(j)])
    return nullptr;
  const std::string a = Nuclei[size_t(i)]->GetName();
  const std::string b = Nuclei[size_t(j)]->GetName();
  for (int32_t k = 0; k < Count(); ++k)
    if (auto* ss = ClassCast<TSpinSpin>(GetItem(k)))
      if ((SameText(ss->BraName(), a) && SameText(ss->KetName(), b)) ||
          (SameText(ss->BraName(), b) && SameText(ss->KetName(), a)))
        return ss;
  TMNodeClass cls = SpinSpinType();
  if (!cls) return nullptr;
  auto* ss = ClassCast<TSpinSpin>(static_cast<TMNode*>(cls->Create(this)));
  if (ss) ss->SetBraKetName(a, b);
  return ss;
}

// Chains the term into its two nuclei. The hyperfine assembly adds a term
// only within a coupled pair, so it must join two adjacent nuclei whose
// lower one is coupled with the next and the upper one not.
void TState::LinkSpinSpin(TSpinSpin* ss, std::unique_ptr<Exception>& problem) {
  auto* a = ClassCast<TNucleusWithSpin>(ss->Bra());
  auto* b = ClassCast<TNucleusWithSpin>(ss->Ket());
  ss->NextBra = ss->NextKet = nullptr;
  if (a && b) {
    // Each nucleus heads two chains, one through NextBra and one through NextKet, and a new term
    // goes to the front. The links are made even if the adjacency test below then reports a
    // problem.
    ss->NextBra = a->BraSpinSpin;
    a->BraSpinSpin = ss;
    ss->NextKet = b->KetSpinSpin;
    b->KetSpinSpin = ss;
  }
  const auto at = [&](TNucleusWithSpin* n) {
    const auto p = std::find(Nuclei.begin(), Nuclei.end(), n);
    return p == Nuclei.end() ? -1 : int32_t(p - Nuclei.begin());
  };
  // The order of bra and ket does not matter: positions 2 and 1 give lo = 1 and hi = 2. A nucleus
  // missing from the list has position -1, which makes lo negative and fails the test.
  const int32_t lo = a && b ? std::min(at(a), at(b)) : -1;
  const int32_t hi = a && b ? std::max(at(a), at(b)) : -1;
  const bool adjacent = lo >= 0 && hi == lo + 1 && NucleusWithSpin(lo) && NucleusWithSpin(hi) &&
                        NucleusWithSpin(lo)->AsNext() && !NucleusWithSpin(hi)->AsNext();
  if (!adjacent && !problem)
    problem = std::make_unique<EReportException>(
        "Nuclear Spin Spin operators must currently connect adjacent nuclei with AsNext set on "
        "first in " +
        FullHeirarchicName(false, false));
}

// Checks the nucleus elements against the molecule before the base class reads anything, so a file
// with its nuclei out of order is refused before the present ones are deleted.
int32_t TState::ReadProperties(TDOMElement* element, bool reportUnread) {
  if (!MoleculeNode) MoleculeNode = MoleculeAbove(this);
  const int32_t n = MoleculeNode ? MoleculeNode->NNuclei() : 0;
  int32_t k = 0;
  TDOMNode* next;
  for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
    // Fetched first because c may be deleted in this pass.
    next = c->NextSibling();
    auto* e = dynamic_cast<TDOMElement*>(c);
    if (!e || !EndsText("Nucleus", e->NodeName())) continue;
    if (k >= n) {
      delete e; // beyond the molecule's nuclei: not read
      continue;
    }
    const std::string expected = MoleculeNode && k < int32_t(MoleculeNode->NuclearInfo.size())
                                     ? MoleculeNode->NuclearInfo[size_t(k)].Name
                                     : std::string();
    TDOMAttr* a = e->GetAttributeNode("Name");
    const std::string found = a ? a->GetNodeValue() : std::string();
    // An element without a Name counts as a mismatch when the table has a name. Where the table
    // has none, whatever the file says is accepted.
    if (!expected.empty() && found != expected) {
      TManifold* m = Manifold();
      throw EReportException("Nucleus " + IntToStr(k) + " out of order for " +
                             (m ? m->GetName() : std::string()) + " - " + element->NodeName() +
                             "; Expected " + expected + " found " + found);
    }
    ++k;
  }
  // The nuclei made with the state are read again from the file.
  while (!Nuclei.empty()) {
    delete Nuclei.back();
    Nuclei.pop_back();
  }
  const int32_t count = TQnoInfoMNode::ReadProperties(element, reportUnread);
  // Collects the nuclei the base class has read, creates those the file lacked and refreshes the
  // molecule's table.
  AdjustNuclei(true);
  return count;
}

void TState::ClearCache(bool recursive) {
  TQnoInfoMNode::ClearCache(recursive);
  RotationalElements.clear();
  SymmetrizedElements.clear();
  // Both flags must fall together with the lists. Otherwise CheckMatrixElementsAvailable would
  // take the emptied lists as finished and skip the build or the merge.
  ElementsAbsent = false;
  NucleiMerged = false;
}

std::string TState::HelpOnParameter(int32_t i) const {
  if (i == pOrigin)
    return "State Origin. Estimated lowest level = " +
           FloatToStr(const_cast<TState*>(this)->EstimatedStateOrigin());
  if (i == pWidth) return "Linewidth (rotation independent) for state.";
  return TQnoInfoMNode::HelpOnParameter(i);
}

std::string TState::HelpOnSetting(int32_t i) const {
  switch (i) {
  case sColour:
    return "Colour - set to \"None\" to take value from elsewhere.";
  case sRveSelect:
    return "Only include given rovibronic symmetry - for normal use set to 'all'";
  case sS:
    return "Electron Spin";
  default:
    return TQnoInfoMNode::HelpOnSetting(i);
  }
}

std::string TState::SettingToPrettyStr(int32_t i) const {
  if (i == sRveSelect && GetSetting(i) < 0) return {};
  if (i == sS && GetSetting(i) <= 0) return {};
  return TQnoInfoMNode::SettingToPrettyStr(i);
}

MNodeColour::TValueNameList TState::GetSettingsNames(int32_t i, int32_t& first) const {
  if (i != sRveSelect) return TQnoInfoMNode::GetSettingsNames(i, first);
  return Mixture::SymSettingsNames(this, first);
}

bool TState::IsValidChildClass(TMNodeClass cls) const {
  return cls != nullptr;
}

// Writes the matrix elements in full for the first state of a kind and only a reference for later
// ones that would print the same.
void TState::PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const {
  PrettyPrintHeader(out, level, indent);
  const std::string inner = indent + "  ";
  PrettyPrintSettings(out, level, inner);
  PrettyPrintParameters(out, level, inner);
  if (level > TPrintLevel::plBinary && MixtureNode) {
    const TState* same = nullptr;
    // The list is kept in the mixture and so spans all its states. Only a state already printed
    // can be referred to, otherwise the reader would be sent to elements that are not there.
    const auto& shown = MixtureNode->ShownStateElements;
    if (MoleculeNode)
      for (TManifold* m : MoleculeNode->Manifolds)
        for (TState* s : m->States)
          if (!same && s != this && SameMatrixElementsAs(s) && SimilarParametersSet(s) &&
              std::find(shown.begin(), shown.end(), s->UniqueName(false)) != shown.end())
            same = s;
    if (same) {
      out.WriteLn(inner + "Matrix elements as for " + same->GetName());
    } else {
      auto* self = const_cast<TState*>(this);
      Mixture::ShowMatrixElements(out, self, self, 2, GetNParameters(), false, inner);
      MixtureNode->ShownStateElements.push_back(UniqueName(false));
    }
  }
  PrettyPrintComponents(out, level, inner);
}

// Value -1 is "all" and symmetry s has value s, so the name at position 0 belongs to -1 and the
// one at position 1 to symmetry 0. AddBasis relies on this when it tests for a negative setting.
// The array returned lasts until the next call on the same thread.
MNodeColour::TValueNameList Mixture::SymSettingsNames(const TMNode* Node, int32_t& Default) {
  // Made for each call: the names depend on the node's molecule.
  Default = -1;
  symNames.assign(1, "all");
  TMolecule* m = nullptr;
  // Unlike MoleculeAbove, this begins with the node itself, so a molecule can be passed directly.
  for (const TMNode* n = Node; n && !m; n = n->Owner())
    m = ClassCast<TMolecule>(const_cast<TMNode*>(n));
  if (m) {
    m->PrecomputeSymNames();
    for (int32_t s = 0; s <= m->LastSym(); ++s)
      symNames.push_back(m->JAdjustSym() ? m->JAdjustedSymName(0, s) : m->SymName(s));
  }
  // The pointers are taken only when symNames is complete, as a later push_back could move the
  // strings. The null added at the end marks the end of the list for the caller.
  symPointers.clear();
  for (const std::string& t : symNames)
    symPointers.push_back(t.c_str());
  symPointers.push_back(nullptr);
  return symPointers.data();
}

// Returns false if any element cannot be had; lines written before the failure stay in the output.
// Parameters equal to zero are skipped unless Flag is set.
bool Mixture::ShowMatrixElements(TextChannel& F, TMNode* MNode, TState* State, int32_t From,
                                 int32_t To, bool Flag, const std::string& Prefix) {
  auto* node = ClassCast<TMNodeWithVariables>(MNode);
  try {
    if (!node) throw Exception("no symbolic elements");
    for (int32_t i = From; i <= To; ++i) {
      if (!Flag && node->GetParameter(i) == 0) continue;
      TMatrixElements elements = node->SymbolicRotationalMatrixElement(i, -1);
      const std::string name = node->GetParameterNames(i);
      for (const TMatrixElement& e : elements)
        F.WriteLn(Prefix + State->MatrixElementType(e, name, false) + " = " +
                  (e.Expr ? e.Expr->Text(true) : std::string("0")));
      // ConvertToSymmetrized receives the list by non-const reference and may change it, so the
      // plain elements are printed first.
      TMatrixElements sym = State->ConvertToSymmetrized(elements);
      F.WriteLn(Prefix + "  Symmetrized: ");
      for (const TMatrixElement& e : sym)
        F.WriteLn(Prefix + "  " + State->MatrixElementType(e, name, true) + " = " +
                  (e.Expr ? e.Expr->Text(true) : std::string("0")));
    }
  } catch (const Exception&) {
    F.WriteLn(Prefix + "Matrix elements for " + MNode->GetName() + " not available");
    return false;
  }
  return true;
}
