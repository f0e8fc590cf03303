// Asymmetric-top transition elements between signed symmetric-top components
// |N K> (the engine forms the Wang combinations and the nuclear-spin
// recoupling): electric moments along a principal axis or as spherical
// components, optionally through an axis-switching rotation, the two g-tensor
// moments of this molecule type and nuclear magnetic moments.
#include <cmath>
#include <cstdlib>

#include "orvante/engine/SymmetricTop.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/asymtop/OAsymTMoments.h"
#include "utils/CODATA.h"
#include "utils/ExprTree.h"
#include "utils/QuantumNumber.h"
#include "utils/WignerD.h"
#include "utils/nj.h"

using namespace OAsymT;

// The free-electron g factor on the diagonal; the text is the float-to-text
// form of CODATA::Ge.
ORV_CLASS_INFO(TDeltaK2TransitionMoment, "")
ORV_CLASS_INFO(TAsymmetricTopOrbitalTransitionMoment,
               ",gsaa=2.00231930436182,gsbb=2.00231930436182,gscc=2.00231930436182",
               Props::Parameter("gsaa", pgsaa), Props::Parameter("gsbb", pgsbb),
               Props::Parameter("gscc", pgscc), Props::Parameter("gsabbar", pgsabbar),
               Props::Parameter("gsacbar", pgsacbar), Props::Parameter("gsbcbar", pgsbcbar),
               Props::Parameter("gsamb", pgsamb), Props::Parameter("gsamc", pgsamc),
               Props::Parameter("gsbmc", pgsbmc))
ORV_CLASS_INFO(TAsymmetricTopRotationalTransitionMoment, "", Props::Parameter("graa", pgraa),
               Props::Parameter("grbb", pgrbb), Props::Parameter("grcc", pgrcc),
               Props::Parameter("grabbar", pgrabbar), Props::Parameter("gracbar", pgracbar),
               Props::Parameter("grbcbar", pgrbcbar), Props::Parameter("gramb", pgramb),
               Props::Parameter("gramc", pgramc), Props::Parameter("grbmc", pgrbmc))

namespace {

inline double Phase(int32_t doubled) {
  return QuantumNumber::Minus(doubled);
}

TAsymmetricMolecule* MomentMolecule(const TMNode* n) {
  for (TMNode* p = n ? n->Owner() : nullptr; p; p = p->Owner())
    if (auto* m = dynamic_cast<TAsymmetricMolecule*>(p)) return m;
  return nullptr;
}

// The help of a g-tensor parameter: the Cartesian pair it names.
std::string TensorHelp(const std::string& kind, const std::string& name) {
  // Drops the two-letter prefix "gs" or "gr". What is left is a pair such as "aa", a pair with
  // "bar", or a difference: "gsamb" leaves "amb", read as a minus b.
  const std::string pair = name.substr(2);
  if (pair.size() == 2) return kind + " g tensor component " + pair;
  if (pair.ends_with("bar"))
    return kind + " g tensor: symmetric part of the " + pair.substr(0, 2) + " components";
  return kind + " g tensor: antisymmetric part " + pair.substr(0, 1) + " minus " +
         pair.substr(2, 1);
}

// sqrt((2a+1) b(b+1)) (2b+1) {a b 1; 1 k b}, doubled a, b and k.
double GrHelp(int32_t a, int32_t b, int32_t k) {
  // For b = 0 the root makes the result zero, and the triad (a, k, b) of the six-j symbol lets k =
  // 0 contribute for a = b alone.
  const double bb = b / 2.0;
  return NJ::SixJ(a, b, 2, 2, k, b) * std::sqrt((a + 1.0) * bb * (bb + 1)) * (b + 1.0);
}

} // namespace

// ---------------------------------------------------------------------------
// The g-tensor moments

bool TDeltaK2TransitionMoment::CheckProjections(int32_t K1, int32_t K2) {
  // K values are doubled, so 4 means a change of two. The sum is tested too because a state's K
  // enters the elements with either sign.
  return std::abs(K1 - K2) <= 4 || std::abs(K1 + K2) <= 4;
}

std::unique_ptr<Exception> TDeltaK2TransitionMoment::FixupProperties() {
  // The base result is held back until the end, so the tensor is refilled even when the base class
  // reports an exception.
  auto e = TTransitionMoment::FixupProperties();
  Indices[0] = 0; // the parameter indexes are found again for the current representation
  if (const TAsymmetricMolecule* m = MomentMolecule(this))
    m->MakeSpherical(this, Tensor, PairName(), Indices);
  return e;
}

void TAsymmetricTopOrbitalTransitionMoment::Constructed() {
  TDeltaK2TransitionMoment::Constructed();
  // Set after the base class step so that these values stand. Magnetic leads
  // RotationalTransitionMatrixElement into its g-tensor branches instead of HDip.
  Magnetic = true;
  NuclearMagnetons = false;
}

std::string TAsymmetricTopOrbitalTransitionMoment::HelpOnParameter(int32_t i) const {
  if (i >= pgsaa && i <= pgsbmc) return TensorHelp("Electron spin", GetParameterNames(i));
  return TDeltaK2TransitionMoment::HelpOnParameter(i);
}

void TAsymmetricTopRotationalTransitionMoment::Constructed() {
  TDeltaK2TransitionMoment::Constructed();
  Magnetic = true;
  NuclearMagnetons = true;
}

std::string TAsymmetricTopRotationalTransitionMoment::HelpOnParameter(int32_t i) const {
  if (i >= pgraa && i <= pgrbmc) return TensorHelp("Rotational", GetParameterNames(i));
  return TDeltaK2TransitionMoment::HelpOnParameter(i);
}

// ---------------------------------------------------------------------------
// Elements

Complex TAsymmetricTop::TransitionMatrixElement(TTransitionMoment* Moment, TBasisState* A,
                                                TBasisState* B) {
  const auto* a = static_cast<TAsymmetricTopBasisState*>(A);
  const auto* b = static_cast<TAsymmetricTopBasisState*>(B);
  // A cheap screen on the stored K values, which spares the engine the whole evaluation when no
  // choice of signs can connect the states.
  if (!Moment->CheckProjections(a->K, b->K)) return {};
  return TState::TransitionMatrixElement(Moment, A, B);
}

Complex TAsymmetricTop::HDip(TSingleTransitionMoment* Moment, int32_t Na, int32_t Ka, int32_t Nb,
                             int32_t Kb) const {
  // Returns the element between signed components without electron spin; the caller adds the
  // coupling to J. P is added to a doubled exponent, so P = 2 reverses the sign.
  double v = Moment->GetParameter(TSingleTransitionMoment::pStrength);
  int32_t P = 0, q2 = 0;
  bool imaginary = false;
  const TClassInfo* cls = Moment->ClassInfo();
  if (cls->InheritsFrom(&TSphericalTransitionMoment::StaticClassInfo())) {
    q2 = Moment->Component;
    // Both directions of a K change of size |q2| are accepted below. For a negative component the
    // step with Kb > Ka enters with a minus sign; HDipMatrixElements makes the same choice with
    // its negate flag.
    if (Kb > Ka && q2 < 0) P = 2;
  } else if (cls->InheritsFrom(&TCartesianTransitionMoment::StaticClassInfo())) {
    // mu_x = (T_-1 - T_+1)/sqrt 2 and mu_y ~ (T_-1 + T_+1)/sqrt 2, times i.
    switch (m_molecule->XYZAxis(static_cast<TCartesianTransitionMoment*>(Moment)->GetAxis())) {
    case TxyzAxis::zAxis:
      break;
    // Both directions share one sign and the element is imaginary, whereas for x the elements are
    // real and the step with Ka > Kb is reversed.
    case TxyzAxis::yAxis:
      q2 = 2;
      P = 2;
      imaginary = true;
      break;
    default:
      q2 = 2;
      if (Ka > Kb) P = 2;
      break;
    }
    // The z moment has a single spherical component and needs no normalisation.
    if (q2 != 0) v /= M_SQRT2;
  } else {
    throw Mixture::NotYet();
  }
  if (std::abs(Kb - Ka) != std::abs(q2)) return {};
  // All arguments are doubled. For a dipole (Rank 2) along z between Na = 0 and Nb = 2 with K = 0
  // the root is sqrt 3 and the three-j symbol -1/sqrt 3, so the result is -v.
  const double r = Phase(P + Na - Ka) * std::sqrt((Na + 1.0) * (Nb + 1.0)) * v *
                   NJ::ThreeJ(Na, -Ka, Moment->Rank, Ka - Kb, Nb, Kb);
  return imaginary ? Complex(0, r) : Complex(r, 0);
}

Complex TAsymmetricTop::RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B,
                                                          int32_t SignA, int32_t SignB,
                                                          TMNode* MNode, int32_t,
                                                          int32_t& Component) {
  const auto* a = static_cast<TAsymmetricTopBasisState*>(A);
  const auto* b = static_cast<TAsymmetricTopBasisState*>(B);
  const int32_t K = SignA * a->K, Kp = SignB * b->K;
  // The doubled change of K goes back to the caller, and is set before the early returns and
  // exceptions.
  Component = K - Kp;
  const TClassInfo* cls = MNode->ClassInfo();
  // Intensity perturbations are not handled by this molecule type.
  if (cls->InheritsFrom(&TPerturbation::StaticClassInfo())) throw Mixture::NotYet();
  auto* moment = static_cast<TTransitionMoment*>(MNode);
  const int32_t N = a->N, Np = b->N, J = a->J, Jp = b->J;
  Complex result;
  if (moment->Magnetic) {
    const int32_t q = (K - Kp) / 2;
    // The electronic-rotational part of a nuclear moment is the unit operator, so it is 1 between
    // equal N, K and J and 0 elsewhere.
    if (moment->MagneticNucleus >= 0 ||
        cls->InheritsFrom(&TNuclearMagneticMoment::StaticClassInfo()))
      return q == 0 && N == Np && J == Jp ? Complex(1, 0) : Complex();
    // The class is compared exactly, so a class derived from this one would not enter the branch.
    if (cls == &TAsymmetricTopOrbitalTransitionMoment::StaticClassInfo()) {
      const auto* g = static_cast<TDeltaK2TransitionMoment*>(moment);
      const int32_t S = a->S, Sp = b->S;
      const double reduced = QuantumMath::ReducedMatrixElement(2, S);
      // A state without electron spin has no spin moment, and the nine-j symbols are spared.
      if (reduced == 0) return result;
      const double common = std::sqrt((J + 1.0) * (Jp + 1.0)) * std::sqrt((N + 1.0) * (Np + 1.0)) *
                            Phase(N - K) * reduced;
      // A component q needs a rank of at least |q|. For |q| > 2 the loop does not run at all,
      // which keeps AddSpherical within its slots.
      for (int32_t k = std::abs(q); k <= 2; ++k) {
        const double v = -Phase(2 * k) * std::sqrt(2.0 * k + 1) * common *
                         NJ::NineJ(N, Np, 2 * k, S, Sp, 2, J, Jp, 2) *
                         NJ::ThreeJ(N, -K, 2 * k, 2 * q, Np, Kp);
        if (v != 0) AddSpherical(result, k, q, v, g->Tensor);
      }
      // Returns past the spin recoupling at the end because the nine-j symbol has already coupled
      // N and S to J; falling through would apply that step twice. The rotational g tensor acts on
      // N alone and does go on to it.
      return result;
    }
    if (cls == &TAsymmetricTopRotationalTransitionMoment::StaticClassInfo()) {
      const auto* g = static_cast<TDeltaK2TransitionMoment*>(moment);
      for (int32_t k = std::abs(q); k <= 2; ++k) {
        const double t = NJ::ThreeJ(N, -K, 2 * k, 2 * q, Np, Kp);
        if (t == 0) continue;
        // Averages the two orders of the tensor and the angular momentum. For N = Np both GrHelp
        // values are equal, so the k = 1 part cancels, while for k = 0 and 2 they add up and 0.5
        // undoes the doubling.
        const double v = -0.5 * Phase(2 * k) * std::sqrt(2.0 * k + 1) * Phase(K + Np) * t *
                         (Phase(2 * k) * GrHelp(Np, N, 2 * k) + GrHelp(N, Np, 2 * k));
        if (v != 0) AddSpherical(result, k, q, v, g->Tensor);
      }
    } else {
      throw Mixture::NotYet();
    }
  } else {
    auto* single = static_cast<TSingleTransitionMoment*>(moment);
    if (const TMNode* sw = moment->AxisSwitch) {
      // The switching angles are given in degrees.
      const double f = M_PI / 180;
      const double chi = sw->GetParameter(TAxisSwitch::pChi) * f,
                   theta = sw->GetParameter(TAxisSwitch::pTheta) * f,
                   phi = sw->GetParameter(TAxisSwitch::pPhi) * f;
      const int32_t k2 = moment->Rank;
      // The moment acts in the ket's axes and leads to the components m2, which the rotation
      // matrix then projects on the bra's K. With Rank 2 and Kp = 2 the candidates are m2 = 0, 2
      // and 4; for N = 2 the last exceeds N and is skipped.
      for (int32_t m2 = Kp - k2; m2 <= Kp + k2; m2 += 2) {
        if (std::abs(m2) > N) continue;
        const Complex h = HDip(single, N, m2, Np, Kp);
        if (h.Re == 0 && h.Im == 0) continue;
        result = result.Add(WignerD::DJMN(N, m2, K, chi, theta, phi).Times(h));
      }
    } else {
      result = HDip(single, N, K, Np, Kp);
    }
  }
  // Couples N and S to J on both sides. For S = 0, where J = N, the factor would be 1, so skipping
  // it changes nothing.
  const int32_t Sp = b->S;
  if (Sp > 0 && (result.Re != 0 || result.Im != 0))
    result = result.Times(Phase(N + Sp + Jp + moment->Rank) * std::sqrt((Jp + 1.0) * (J + 1.0)) *
                          NJ::SixJ(N, J, Sp, Jp, Np, moment->Rank));
  return result;
}

// ---------------------------------------------------------------------------
// Symbolic elements

namespace {

using Node = std::unique_ptr<TExprNode>;

// Recognises just a tree that reduces to the constant 0, so it is called after CheckSimplify. An
// element that vanishes for particular N or K stays in the list.
bool IsZeroExpr(TExprNode* x) {
  double v;
  return x->IsConstant(v) && v == 0;
}

} // namespace

// The symbolic counterpart of HDip: one tree per change of K and N, with undoubled quantum numbers
// and without the strength of the moment.
TMatrixElements OAsymT::HDipMatrixElements(TTransitionMoment* Moment, bool Symmetrised) {
  int32_t q = 0;
  bool negate = false;
  Node factor;
  const TClassInfo* cls = Moment->ClassInfo();
  if (cls->InheritsFrom(&TSphericalTransitionMoment::StaticClassInfo())) {
    // Component is doubled. Only |q| steers the loop below; the sign of the moment's component
    // acts through negate.
    q = Moment->Component / 2;
    negate = q < 0;
    factor.reset(new TIntegerNode(1));
  } else if (cls->InheritsFrom(&TCartesianTransitionMoment::StaticClassInfo())) {
    const auto* m = static_cast<TAsymmetricMolecule*>(
        Moment->AncestorWithClass(&TAsymmetricMolecule::StaticClassInfo()));
    if (!m) throw Mixture::NotYet();
    switch (m->XYZAxis(static_cast<TCartesianTransitionMoment*>(Moment)->GetAxis())) {
    case TxyzAxis::zAxis:
      factor.reset(new TIntegerNode(1));
      break;
    case TxyzAxis::yAxis:
      // The factor is -i/sqrt 2, with i written as sqrt(-1); HDip reaches the same value through P
      // = 2 and its imaginary flag.
      q = -1;
      factor.reset(
          Expr::EN({Expr::EN({Expr::EB({-1, "sqrt"}), "*", -1}), "/", Expr::EB({2, "sqrt"})}));
      break;
    default:
      q = -1;
      negate = true;
      factor.reset(Expr::EN({-1, "/", Expr::EB({2, "sqrt"})}));
      break;
    }
  } else {
    throw Mixture::NotYet();
  }
  if (!Symmetrised && Moment->TransitionFunction) throw Mixture::NotYet();
  const int32_t k2 = Moment->Rank, k = k2 / 2;
  TMatrixElements r;
  // Room for the 2k + 1 changes of N times one or two changes of K: six elements for a
  // perpendicular dipole, three for a parallel one.
  r.reserve(size_t(k2 + 1) * (q != 0 ? 2 : 1));
  TSortedVariableNode* N = NVariable();
  TSortedVariableNode* K = KVariable();
  const int32_t aq = std::abs(q);
  // B takes the values -|q| and |q| in one stride of 2|q|. For q = 0 that stride would be zero and
  // the loop endless, so it becomes 1 and gives a single pass.
  for (int32_t j = -k; j <= k; ++j)
    for (int32_t B = -aq; B <= aq; B += (aq == 0 ? 1 : 2 * aq)) {
      Node Nj(Expr::EB({N, "+", j})), KB(Expr::EB({K, "+", B}));
      // The projections -(K + B), B and K add up to zero, as the three-j symbol requires.
      TExprNode* three = Expr::EN({Nj->Duplicate(), "threej", Expr::EB({-1, "*", KB.get()}), k, B,
                                   Expr::EB({N}), Expr::EB({K})});
      TExprNode* phase = Expr::EN({-1, "^", Expr::EB({Nj.get(), "-", KB.get()})});
      TExprNode* root = Expr::EN(
          {Expr::EN({Expr::EB({2, "*", Nj.get(), "+", 1}), "*", Expr::EB({2, "*", N, "+", 1})}),
           "sqrt"});
      TExprNode* e = Expr::EN({three, "*", phase, "*", root, "*", factor->Duplicate()});
      // With the factor -1/sqrt 2 of the x moment this gives +1/sqrt 2 for B = -1 and -1/sqrt 2
      // for B = 1, the signs HDip finds for Ka < Kb and Ka > Kb.
      if (negate && B < 0) e = Expr::EN({-1, "*", e});
      Node ex(Expr::CheckSimplify(e, {}));
      if (IsZeroExpr(ex.get())) continue;
      TMatrixElement m;
      m.Expr = ex.release();
      // The changes are those of the bra against the ket, K first and then N.
      m.Signature = {B, j};
      r.push_back(std::move(m));
    }
  r.shrink_to_fit();
  return r;
}

TMatrixElements
TAsymmetricTop::SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment, bool,
                                                           bool Listing) {
  // The numeric element has parts the list below does not describe.
  if (Moment->Magnetic || (MoleculeNode && MoleculeNode->NNuclei() > 0) || Moment->AxisSwitch ||
      Moment->NPerturbations > 0 || Moment->TransitionFunction)
    throw Mixture::NotYet();
  TMatrixElements elements = HDipMatrixElements(Moment, true);
  // With electron spin the elements in N need the coupling to J as well, as at the end of
  // RotationalTransitionMatrixElement.
  if (GetSetting(sS) > 0)
    SymmetricTop::AddOpenShellIntensity(NVariable(), JVariable(), SVariable(), Moment, 1, elements);
  // The trees lack the strength, so it is multiplied in for a listing; otherwise the caller gets
  // the elements for unit strength.
  if (Listing)
    for (TMatrixElement& e : elements)
      e.Expr = Expr::EN({Expr::EB({Moment->StrengthNode()}), "*", e.Expr});
  return elements;
}
