// Transition-moment elements between signed Hund's case (a) components:
// spherical, spin, spin-parity, rotational and nuclear magnetic moments
// and intensity perturbations standing in for their moment.
#include <climits>
#include <cmath>
#include <cstdlib>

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

} // namespace

Complex TLinear::RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                   int32_t SignB, TMNode* MNode, int32_t,
                                                   int32_t& Component) {
  Component = INT_MIN;
  const TSide a(A, SignA), b(B, SignB);
  TTransitionMoment* moment;
  double value;
  bool forbidden;
  if (auto* p = dynamic_cast<TPerturbation*>(MNode)) {
    // An intensity perturbation: its value, its owner's rank and component.
    value = p->GetParameter(TPerturbation::pValue);
    forbidden = true;
    moment = dynamic_cast<TTransitionMoment*>(p->Owner());
    if (!moment) throw Mixture::NotYet();
  } else {
    moment = static_cast<TTransitionMoment*>(MNode);
    value = dynamic_cast<TSingleTransitionMoment*>(moment)
                ? moment->GetParameter(TSingleTransitionMoment::pStrength)
                : 0;
    forbidden = dynamic_cast<TForbiddenTransitionMoment*>(moment) != nullptr;
  }

  if (dynamic_cast<TRotationalTransitionMoment*>(moment)) {
    if (a.J != b.J || a.Omega != b.Omega || (!forbidden && a.Sigma != b.Sigma)) return 0.0;
    const double j = a.J / 2.0;
    return value * std::sqrt(j * (j + 1) * (2 * j + 1));
  }
  if (auto* sph = dynamic_cast<TSphericalTransitionMoment*>(moment)) {
    const int32_t c = moment->Component;
    const int32_t dO = a.Omega - b.Omega;
    bool flip;
    double factor;
    if (dynamic_cast<TSpinTransitionMoment*>(sph)) {
      if (std::abs(a.Sigma - b.Sigma) != std::abs(c)) return 0.0;
      if (auto* sp = dynamic_cast<TSpinParityTransitionMoment*>(sph)) {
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
  if (dynamic_cast<TNuclearMagneticMoment*>(moment))
    return (a.J == b.J && a.Omega == b.Omega && (forbidden || a.Sigma == b.Sigma)) ? 1.0 : 0.0;
  throw Mixture::NotYet();
}
