// Transition-moment elements between signed Hund's case (a) components:
// spherical, spin, spin-parity, rotational and nuclear magnetic moments
// and intensity perturbations standing in for their moment.
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "orvante/engine/QuantumMath.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/linear/HundAMoments.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"

namespace {

// One signed component of a basis function: doubled J, Omega, Lambda, Sigma
// and S, and whether its state is Sigma-.
struct TSide {
  TSide(TBasisState* B, int32_t Sign) {
    auto* b = static_cast<TLinearBasisState*>(B);
    auto* st = static_cast<TLinear*>(B->State);
    J = b->J;
    Omega = Sign * b->Omega;
    Lambda = st->Lambda() * Sign;
    Sigma = Omega - Lambda;
    S = st->S();
    SigmaMinus = st->SigmaMinus();
  }
  int32_t J, Omega, Lambda, Sigma, S;
  bool SigmaMinus;
};

// The rotational part shared by every spherical moment of doubled rank k.
double RotationalFactor(const TSide& a, const TSide& b, int32_t k) {
  const double w = NJ::ThreeJ(a.J, -a.Omega, k, a.Omega - b.Omega, b.J, b.Omega);
  if (w == 0) return 0;
  return QuantumNumber::Minus(a.J - a.Omega) * std::sqrt(double(a.J + 1) * double(b.J + 1)) * w;
}

// What a node is among the moments and intensity perturbations: a property
// of its class alone, so it is worked out once per class and then found by
// the class's type_info. Asked for every element of every transition
// matrix, the chain of casts (a name compare for each class it missed) was
// about a sixth of all the time of a band's line list.
struct TMomentKind {
  const std::type_info* Type = nullptr;
  bool Perturbation = false, Moment = false, Single = false, Forbidden = false;
  bool Rotational = false, Spherical = false, Spin = false, SpinParity = false;
  bool NuclearMagnetic = false;
};

const TMomentKind& KindOf(TMNode* node) {
  constexpr size_t Slots = 8;
  thread_local std::array<TMomentKind, Slots> known;
  thread_local size_t nextSlot = 0;
  const std::type_info* type = &typeid(*node);
  for (const TMomentKind& k : known)
    if (k.Type == type) return k;
  TMomentKind k;
  k.Type = type;
  k.Perturbation = dynamic_cast<TPerturbation*>(node) != nullptr;
  k.Moment = dynamic_cast<TTransitionMoment*>(node) != nullptr;
  k.Single = dynamic_cast<TSingleTransitionMoment*>(node) != nullptr;
  k.Forbidden = dynamic_cast<TForbiddenTransitionMoment*>(node) != nullptr;
  k.Rotational = dynamic_cast<TRotationalTransitionMoment*>(node) != nullptr;
  k.Spherical = dynamic_cast<TSphericalTransitionMoment*>(node) != nullptr;
  k.Spin = dynamic_cast<TSpinTransitionMoment*>(node) != nullptr;
  k.SpinParity = dynamic_cast<TSpinParityTransitionMoment*>(node) != nullptr;
  k.NuclearMagnetic = dynamic_cast<TNuclearMagneticMoment*>(node) != nullptr;
  TMomentKind& slot = known[nextSlot];
  nextSlot = (nextSlot + 1) % Slots;
  slot = k;
  return slot;
}

} // namespace

Complex TLinear::RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                   int32_t SignB, TMNode* MNode, int32_t,
                                                   int32_t& Component) {
  Component = INT_MIN;
  const TSide a(A, SignA), b(B, SignB);
  TTransitionMoment* moment;
  double value;
  bool forbidden;
  const TMomentKind& given = KindOf(MNode);
  if (given.Perturbation) {
    // An intensity perturbation: its value, its owner's rank and component.
    auto* p = static_cast<TPerturbation*>(MNode);
    value = p->GetParameter(TPerturbation::pValue);
    forbidden = true;
    TMNode* owner = p->Owner();
    if (!owner || !KindOf(owner).Moment) throw Mixture::NotYet();
    moment = static_cast<TTransitionMoment*>(owner);
  } else {
    moment = static_cast<TTransitionMoment*>(MNode);
    value = given.Single ? moment->GetParameter(TSingleTransitionMoment::pStrength) : 0;
    forbidden = given.Forbidden;
  }
  const TMomentKind& kind = KindOf(moment);

  if (kind.Rotational) {
    if (a.J != b.J || a.Omega != b.Omega || (!forbidden && a.Sigma != b.Sigma)) return 0.0;
    const double j = a.J / 2.0;
    return value * std::sqrt(j * (j + 1) * (2 * j + 1));
  }
  if (kind.Spherical) {
    const int32_t c = moment->Component;
    const int32_t dO = a.Omega - b.Omega;
    bool flip;
    double factor;
    if (kind.Spin) {
      if (std::abs(a.Sigma - b.Sigma) != std::abs(c)) return 0.0;
      if (kind.SpinParity) {
        auto* sp = static_cast<TSpinParityTransitionMoment*>(moment);
        const int32_t dL = sp->LambdaChange(), l = a.Lambda - b.Lambda;
        if (std::abs(l) != std::abs(dL) || (a.Sigma - b.Sigma) * l * dL < 0) return 0.0;
      } else if (a.Lambda != b.Lambda) {
        return 0.0;
      }
      // Flip marks one member of each pair of mirror images. With a change
      // of Lambda, Omega may change by other than +-c (Delta Lambda = 1
      // against the spin step); both members then fail the Omega test, so
      // the spin step tells them apart, else a magnetic moment would lose its
      // parity rule (+ <-> + only).
      const int32_t step = std::abs(dO) == std::abs(c) ? dO : a.Sigma - b.Sigma;
      flip = step != c || (c == 0 && b.Sigma < 0);
      if (c == 0) {
        factor = std::abs(b.Sigma) / 2.0;
      } else if (std::abs(c) == 2) {
        if (a.S != b.S)
          throw moment->ReportException(
              "Spin forbidden transitions not implemented - use gL instead in ");
        factor = -QuantumMath::RL(a.S, a.Sigma, b.Sigma) * M_SQRT1_2;
      } else {
        throw Mixture::NotYet();
      }
    } else {
      if (std::abs(b.Omega - a.Omega) != c) return 0.0;
      // Between equal spins only the spin-conserving part carries intensity,
      // unless the user's function says otherwise.
      if (!forbidden && a.S == b.S && a.Sigma != b.Sigma && !moment->TransitionFunction) return 0.0;
      flip = dO != c;
      if (c == 0) {
        flip = b.Lambda < 0;
        if (b.Lambda == 0) flip = a.Lambda < 0;
        if (b.Lambda == 0 && a.Lambda == 0) flip = b.Sigma < 0;
      }
      factor = 1;
    }
    if (factor == 0) return 0.0;
    if (flip) {
      factor *= QuantumNumber::Minus(a.S - b.S);
      if (a.SigmaMinus != b.SigmaMinus) factor = -factor;
      if (moment->Magnetic) factor *= QuantumNumber::Minus(moment->Rank);
    }
    const double r = RotationalFactor(a, b, moment->Rank);
    Component = dO;
    return value * factor * r;
  }
  if (kind.NuclearMagnetic)
    return (a.J == b.J && a.Omega == b.Omega && (forbidden || a.Sigma == b.Sigma)) ? 1.0 : 0.0;
  throw Mixture::NotYet();
}
