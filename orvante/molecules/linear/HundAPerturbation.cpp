// Elements of the fourteen perturbation operator kinds between signed
// Hund's case (a) components, optionally symmetrised with a power of N or
// multiplied by a power of J(J+1); the phase rule of component pairs; and
// the J-dependent factors of intensity perturbations.
#include <cmath>
#include <cstdlib>

#include "orvante/engine/QuantumMath.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/linear/HundAOperators.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"

namespace {

using HundA::TLinearOperator;
using HundA::TPertCall;
using HundA::TTerm;
using QuantumNumber::Minus;

// Shorthand for the ladder product, used for J with Omega and for S with Sigma alike; arguments
// are doubled.
inline double R(int32_t J, int32_t a, int32_t b) {
  return QuantumMath::RL(J, a, b);
}

// sqrt(j(j+1)(2j+1)) of a doubled j.
inline double Reduced(int32_t j2) {
  const double j = j2 / 2.0;
  return std::sqrt(j * (j + 1) * (2 * j + 1));
}

// The class tests of the engine's arguments: a pointer comparison on the
// usual path, the full test only for a subclass.
template <class T> const T* Checked(const TMNode* node) {
  // A null node fails this test and ends in the same exception as a node of the wrong class, so
  // callers never get a null pointer back.
  if (node && (node->ClassInfo() == &T::StaticClassInfo() ||
               node->ClassInfo()->InheritsFrom(&T::StaticClassInfo())))
    return static_cast<const T*>(node);
  throw EInvalidCast("Invalid class typecast");
}

} // namespace

namespace HundA {
// Builds the term of an uncoupling operator: a spin factor as the constant and, when Omega
// changes, a ladder in J left open for Value. With a spin tensor, the Clebsch-Gordan coefficient
// moves Sigma from Sg2 to Sg2 + Q and the spin ladder carries it on to Sg1. S2 is used as the spin
// of both sides.
TTerm TPertCall::SJHelper(int32_t s, int32_t O1, int32_t O2, double phi) const {
  const int32_t Sg1 = O1 - L1, Sg2 = O2 - L2, S = S2;
  TTerm t;
  t.Kind = O1 == O2 ? TTerm::TKind::None : TTerm::TKind::Ladder;
  t.A = O1;
  t.B = O2;
  if (Srank <= 0) {
    t.C = V * phi * R(S, Sg1, Sg2);
    return t;
  }
  const int32_t Q = s != 0 ? Scomp : Sg1 - Sg2;
  // Srank is doubled like S, so this is the triangle rule, rank at most 2S: for S = 1/2 the limit
  // is 2, a first-rank tensor.
  if (Srank > 2 * S) return TTerm{};
  const double cg = NJ::CG(Srank, Q, S, Sg2, S, Sg2 + Q);
  if (cg == 0) return TTerm{};
  t.C = V * phi * Minus(Srank) * cg * QuantumMath::ReducedMatrixElement(Srank, S) /
        std::sqrt(double(S + 1)) * R(S, Sg1, Sg2 + Q);
  return t;
}

// Applies the selection rules of one operator and returns its constant with at most one open J
// factor. Electronic kinds leave J to Value, while nuclear kinds put J1 and J2 into the constant,
// so the caller must set both, and the signed Lambdas, beforehand. An empty TTerm has C = 0 and
// stands for a forbidden element.
TTerm TPertCall::Base(int32_t O1, int32_t O2) const {
  const int32_t Sg1 = O1 - L1, Sg2 = O2 - L2;
  const int32_t dL = L1 - L2, dS = Sg1 - Sg2, q = O1 - O2;
  const int32_t S = S2;
  bool flip = false, which = false;
  const double phi = HundA::DeterminePhase(flip, which, O1, L1, O2, L2, St2, St1);
  const int32_t sg = flip ? -1 : 1;
  const double PI = Reduced(I) * std::sqrt(double(J1 + 1) * double(J2 + 1));
  // The sign rule of the quadrupole elements between opposite Lambda.
  auto quadrupoleSign = [&](double v) {
    // Lambda 1 with -1 changes sign in either order, Lambda 1 in the bra with 0 in the ket does
    // not, and equal Lambdas never do.
    return ((L1 > L2 && L2 < 0) || (L2 > L1 && L2 > 0)) ? -v : v;
  };
  auto c = [](double v) {
    TTerm t;
    t.C = v;
    return t;
  };
  switch (Op) {
  case TLinearOperator::LS:
    if (O1 != O2 || std::abs(dS) > 2) return TTerm{};
    // The state whose spin leads the symbol is chosen by `which`, and sg mirrors every Sigma when
    // the phase rule flipped the pair.
    if (which)
      return c(V * phi * Minus(S2 - sg * Sg1) *
               NJ::ThreeJ(S2, -sg * Sg2, 2, sg * (Sg2 - Sg1), S1, sg * Sg1));
    return c(V * phi * Minus(S1 - sg * Sg2) *
             NJ::ThreeJ(S1, -sg * Sg1, 2, sg * (Sg1 - Sg2), S2, sg * Sg2));
  case TLinearOperator::Luncouple:
    // n counts units of Lambda and Scomp is doubled. Both changes must have the stated signs or
    // both the opposite ones, the second case being the mirror image.
    if ((dL == 2 * n && dS == Scomp) || (dL == -2 * n && dS == -Scomp))
      return SJHelper(n, O1, O2, phi);
    return TTerm{};
  case TLinearOperator::Suncouple:
    if (dL != 0 || std::abs(dS) != std::abs(2 * n + Scomp)) return TTerm{};
    return SJHelper(dS * (2 * n + Scomp), O1, O2, phi);
  case TLinearOperator::Homog:
    if (Sign1 != Sign2 || O1 != O2) return TTerm{};
    // The division is whole, so n = 2 and n = 3 both give the first power of J(J+1), and n below 2
    // gives a plain constant.
    if (n >= 2) {
      TTerm t = c(V * phi);
      t.Kind = TTerm::TKind::JJ;
      t.Power = n / 2;
      return t;
    }
    return c(V * phi);
  case TLinearOperator::NS:
  case TLinearOperator::RS:
    if (dL != 0) return TTerm{};
    if (dS == 0) {
      const double ss = S / 2.0 * (S / 2.0 + 1);
      // NS takes Omega and RS takes Omega - Lambda. For S = 1/2, Lambda = 1, Omega = 3/2 the
      // results are 0.75 - 0.75 = 0 and 0.25 - 0.75 = -0.5.
      const int32_t o = Op == TLinearOperator::NS ? O2 : O2 - L2;
      return c(V * phi * (Sg2 / 2.0 * (o / 2.0) - ss));
    }
    if (std::abs(dS) == 2) {
      TTerm t = c(V * phi * 0.5 * R(S, Sg1, Sg2));
      t.Kind = TTerm::TKind::Ladder;
      t.A = O1;
      t.B = O2;
      return t;
    }
    return TTerm{};
  case TLinearOperator::LNuncouple:
    if ((dL == 2 * n && -2 * n <= dS && dS <= Scomp) ||
        (dL == -2 * n && -Scomp <= dS && dS <= 2 * n)) {
      TTerm t = SJHelper(n, O1, O2, phi);
      if (t.C == 0) return TTerm{};
      // Signs and weights follow the expansion of a power of a difference between the J and S
      // ladders. With n = 1, Scomp = 2 and dL = 2, q = 0, 2, 4 gives 1, -2, 1.
      t.C *= Minus(2 * n + Scomp - q) *
             QuantumNumber::BinomialCoefficient(std::abs(n + Scomp / 2), std::abs(q) / 2);
      return t;
    }
    return TTerm{};
  case TLinearOperator::aL: {
    if (dS != 0 || std::abs(dL) != 2 * n) return TTerm{};
    const double w = NJ::ThreeJ(J1, -O1, 2, q, J2, O2);
    if (w == 0) return TTerm{};
    // For n = 0 the factor is Lambda itself. For n = 1, q is 2 or -2 and the factor is -0.707 or
    // 0.707, the usual scaling of a spherical component against a ladder operator.
    const double F = n == 0 ? L2 / 2.0 : -(q / 2.0) * M_SQRT1_2;
    return c(V * phi * Minus(J1 - O1) * w * PI * F);
  }
  case TLinearOperator::bF:
  case TLinearOperator::cd: {
    if (std::abs(dL) != 2 * n) return TTerm{};
    double r = V * phi * NJ::ThreeJ(S, -Sg1, 2, dS, S, Sg2);
    if (r == 0) return TTerm{};
    r *= Minus(J1 - O1) * PI;
    // For n = 0 Lambda is unchanged and q equals dS. For n = 2 the symbol survives only when Omega
    // moves against Sigma, as with dL = 4, dS = -2, q = 2.
    r *= n == 0 ? NJ::ThreeJ(J1, -O1, 2, q, J2, O2) : NJ::ThreeJ(J1, -O1, 2, -dS, J2, O2);
    if (r == 0) return TTerm{};
    if (Op == TLinearOperator::bF) return c(r * Minus(S - Sg1) * Reduced(S));
    return c(r * Minus(q + S - Sg1) * NJ::ThreeJ(2, -q, 4, 0, 2, q) * std::sqrt(30.0) * Reduced(S) /
             3);
  }
  case TLinearOperator::e: {
    if (std::abs(dL) != 2) return TTerm{};
    const double w = NJ::ThreeJ(J1, -O1, 2, -q, J2, O2);
    if (w == 0) return TTerm{};
    return c(-V * phi * Minus(J1 - O1 + SThis - Sg1 + q) * w * NJ::ThreeJ(S, -Sg1, 2, dS, S, Sg2) *
             NJ::ThreeJ(2, dS, 4, dL, 2, -q) * std::sqrt(20.0) * Reduced(S) * PI);
  }
  case TLinearOperator::eQq1:
  case TLinearOperator::eQq: {
    const bool rank1 = Op == TLinearOperator::eQq1;
    if (dS != 0 || std::abs(dL) != (rank1 ? 2 : 2 * n)) return TTerm{};
    // A spin below 1 has no quadrupole moment; the reduced element would
    // divide by a zero 3j symbol.
    if (I < 2) return TTerm{};
    const double w = NJ::ThreeJ(4, -q, J2, -O2, J1, O1);
    if (w == 0) return TTerm{};
    const double d = NJ::ThreeJ(I, -I, 4, 0, I, I);
    double v = V * phi * Minus(O1 + J2) * w;
    // The 4 in the second form already holds the half that HyperfineMatrixElement puts on eQq0, so
    // with n = 0 both give the same element for the same constant.
    v = rank1 ? -v * std::sqrt(double(J1 + 1) * double(J2 + 1) / 6) / (2 * d)
              : v * std::sqrt(double(J1 + 1) * double(J2 + 1)) / (4 * d);
    return c(quadrupoleSign(v));
  }
  case TLinearOperator::IJ: {
    if (dS != 0 || std::abs(dL) != 2 * n) return TTerm{};
    if (n == 0) return c(J1 == J2 ? V * phi * Reduced(J1) * Reduced(I) : 0.0);
    if (n != 2) throw Mixture::NotYet();
    // Same two-step product through the mean Omega as the cIp term of HyperfineMatrixElement, with
    // PI supplying the spin and dimension factors.
    const int32_t Ob = (O1 + O2) / 2, m = O1 - Ob;
    const double X1 = Minus(J2 - Ob) * NJ::ThreeJ(J1, -O1, 2, m, J2, Ob) *
                      NJ::ThreeJ(J2, -Ob, 2, m, J2, O2) * Reduced(J2);
    const double X2 = Minus(J1 - Ob) * NJ::ThreeJ(J1, -O1, 2, m, J1, Ob) *
                      NJ::ThreeJ(J1, -Ob, 2, m, J2, O2) * Reduced(J1);
    return c(-0.5 * V * phi * Minus(J1 - O1) * PI * (X1 + X2));
  }
  }
  throw Mixture::NotYet();
}

} // namespace HundA

// Decides whether a pair is evaluated as its mirror image, and returns the phase this costs.
// Lambda is compared first and Omega only when the Lambdas are equal. For unequal Lambdas `which`
// is true if the ket has the larger Lambda after mirroring: L1 = 0, L2 = -2 flips to 0 and 2 and
// sets it. Base passes the ket's state as First, which matters for the spin comparisons.
int32_t HundA::DeterminePhase(bool& flip, bool& which, int32_t O1, int32_t L1, int32_t O2,
                              int32_t L2, const TLinear* First, const TLinear* Second) {
  if (L2 < L1) {
    flip = L1 <= 0;
    which = flip;
  } else if (L2 > L1) {
    flip = L2 <= 0;
    which = !flip;
  } else if (L1 != 0) {
    flip = L1 < 0;
    which = flip ? O2 > O1 : O2 < O1;
    if (O1 == O2) which = First->S() < Second->S();
  } else if (O2 < O1) {
    flip = O1 <= 0;
    which = flip;
  } else if (O2 > O1) {
    flip = O2 <= 0;
    which = !flip;
  } else {
    flip = O1 < 0;
    which = First->S() < Second->S();
  }
  if (!flip) return 1;
  // Spins 0 and 1 give -1, and a differing SigmaMinus on the two states turns that back to 1.
  int32_t r = Minus(Second->S() - First->S());
  if (First->SigmaMinus() != Second->SigmaMinus()) r = -r;
  return r;
}

Complex TLinear::RotationalPerturbationMatrixElement(TBasisState* Bra, TBasisState* Ket,
                                                     int32_t SignBra, int32_t SignKet,
                                                     TMNode* MNode, int32_t) {
  const auto* p = Checked<TLinearPerturbation>(MNode);
  TPertCall c;
  c.St1 = Checked<TLinear>(Bra->State);
  c.St2 = Checked<TLinear>(Ket->State);
  auto* bra = static_cast<TLinearBasisState*>(Bra);
  auto* ket = static_cast<TLinearBasisState*>(Ket);

  const int32_t select = p->GetSetting(TLinearPerturbation::sOmegaSelect);
  // The selection compares unsigned Omegas, so it keeps both signs of a component, and both sides
  // must match.
  if (select > TLinearPerturbation::AllOmegas && (bra->Omega != select || ket->Omega != select))
    return 0.0;
  c.Op = p->GetOperator();
  const bool nuclear = HundA::NuclearOperatorRank(c.Op) > 0;
  // Electronic operators are diagonal in J; only the nuclear ones may connect different J.
  if (Bra->J != Ket->J && !nuclear) return 0.0;
  c.I = 0;
  // The setting counts nuclei from 1, and 0 or less means none. A number beyond the molecule's
  // nuclei gives zero instead of an error.
  if (const int32_t nucleus = p->NucleusSetting(); nucleus > 0) {
    const TLinearMolecule* mol = Molecule();
    if (!mol || nucleus > mol->NNuclei()) return 0.0;
    const TNucleusWithSpin* nw = NucleusWithSpin(nucleus - 1);
    if (!nw) return 0.0;
    c.I = nw->Spin();
  }
  c.V = p->GetParameter(TPerturbation::pValue);
  c.n = p->GetSetting(TLinearPerturbation::sn);
  c.Srank = p->GetSetting(TLinearPerturbation::sSrank);
  c.Scomp = p->GetSetting(TLinearPerturbation::sScomp);
  c.J1 = Bra->J;
  c.J2 = Ket->J;
  c.S1 = c.St1->S();
  c.S2 = c.St2->S();
  c.SThis = S();
  c.Sign1 = SignBra;
  c.Sign2 = SignKet;
  c.L1 = c.St1->Lambda() * SignBra;
  c.L2 = c.St2->Lambda() * SignKet;
  const int32_t O1 = SignBra * bra->Omega, O2 = SignKet * ket->Omega;

  const int32_t npower = p->GetSetting(TLinearPerturbation::sNpower);
  if (npower <= 0) {
    double r = c.Base(O1, O2).Value(c.J2);
    if (npower < 0 && r != 0) {
      const double x = c.J2 / 2.0 * (c.J2 / 2.0 + 1);
      // A negative Npower asks for J(J+1) and not N: -2 multiplies by its first power, -4 by its
      // square.
      r *= std::pow(x, (-npower) / 2);
    }
    return r;
  }
  // (Op N^p + N^p Op)/2 through the components each side reaches.
  double sum = 0;
  // N^2 shifts Omega by at most one unit, 2 doubled, so N^p reaches p. For Lambda = 1, S = 1,
  // Omega = 1 and p = 2, k runs 0, 2, 4. The step of 2 lands on existing components only while
  // npower is even.
  const int32_t lo2 = std::max(c.L2 - c.S2, O2 - npower), hi2 = std::min(c.L2 + c.S2, O2 + npower);
  for (int32_t k = lo2; k <= hi2; k += 2) {
    // A component with Omega above J does not exist at this J, so it cannot be an intermediate.
    if (std::abs(k) > c.J2) continue;
    const double nk = c.St2->Nrn(npower, c.J2, c.L2, c.S2, k, O2);
    if (nk != 0) sum += c.Base(O1, k).Value(c.J2) * nk;
  }
  const int32_t lo1 = std::max(c.L1 - c.S1, O1 - npower), hi1 = std::min(c.L1 + c.S1, O1 + npower);
  for (int32_t k = lo1; k <= hi1; k += 2) {
    if (std::abs(k) > c.J1) continue;
    // N^p acts on the bra's side here and is taken at J1, which for nuclear operators can differ
    // from J2.
    const double nk = c.St1->Nrn(npower, c.J1, c.L1, c.S1, O1, k);
    if (nk != 0) sum += nk * c.Base(k, O2).Value(c.J2);
  }
  return 0.5 * sum;
}

Complex TLinear::IntensityPerturbationMatrixElement(TBasisState* Bra, TBasisState* Ket,
                                                    int32_t SignBra, int32_t SignKet, TMNode* MNode,
                                                    int32_t, int32_t Component) {
  const auto* p = Checked<TLinearIntensityPerturbation>(MNode);
  if (Bra->J != Ket->J) return 0.0;
  const int32_t O1 = SignBra * static_cast<TLinearBasisState*>(Bra)->Omega;
  const int32_t O2 = SignKet * static_cast<TLinearBasisState*>(Ket)->Omega;
  const int32_t J = Ket->J;
  double v = 1;
  const int32_t pp = p->GetSetting(TLinearIntensityPerturbation::spPower);
  // The axial factor goes first: when szPower is nonzero, spPower is ignored and Omega must be
  // unchanged.
  if (p->GetSetting(TLinearIntensityPerturbation::szPower) != 0) {
    if (O1 != O2) return 0.0;
    v = O2 / 2.0;
  } else if (pp != 0) {
    // The power is the change of Omega in units, the engine's component doubled.
    const int32_t d = 2 * pp;
    // The sign of Component fixes the direction of the Omega change, and zero accepts both
    // directions.
    const bool ok = Component > 0   ? O1 - O2 == d
                    : Component < 0 ? O2 - O1 == d
                                    : std::abs(O1 - O2) == std::abs(d);
    if (!ok) return 0.0;
    v = R(J, O1, O2);
  }
  // The setting is halved to a whole power of J(J+1), so 2 gives 1, -2 gives -1, and 1 or -1 gives
  // no factor.
  if (const int32_t m = p->GetSetting(TLinearIntensityPerturbation::sJPower) / 2; m != 0) {
    // An inverse power has no value at J = 0: the term adds nothing there
    // instead of an infinite strength.
    const double x = J / 2.0 * (J / 2.0 + 1);
    if (m < 0 && x == 0) return 0.0;
    v *= std::pow(x, m);
  }
  return 0.5 * v;
}
