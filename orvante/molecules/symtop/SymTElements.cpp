// The Hamiltonian elements of a symmetric-top state between signed (K, l)
// components: rotation, distortion, Coriolis and l-doubling; spin-spin,
// spin-rotation and its distortion, effective spin-orbit; the J-dependent
// width; the quadrupole and nuclear spin-rotation terms of a nucleus.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/SymmetricTop.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/nj.h"

// Computes the matrix elements of a symmetric-top state, with angular momenta and projections held
// as doubled integers, so that 3 stands for 3/2 and a step of 4 in K2 is a change of two in K.
// RotationalMatrixElement and HyperfineMatrixElement turn a pair of basis states and their signs
// into signed K and l, then apply the selection rules and the formulae; HRot, HWidth and HSR do
// this for the state's own terms, while a perturbation node computes its own element. The four
// nuclear constants registered here reach the hyperfine formulae through the scaled components
// that FixupProperties prepares.
ORV_CLASS_INFO(TsymmetricTopNucleus, "", Props::Parameter("eQq", peQq),
               Props::Parameter("eQq2", peQq2), Props::Parameter("Czz", pCzz),
               Props::Parameter("Cperp", pCperp))

namespace {

using QuantumNumber::Minus;

// 2j + 1 of a doubled j.
inline double Dim(int32_t j2) {
  return double(j2 + 1);
}
// <j||j||j> = sqrt(j(j+1)(2j+1)) of a doubled j.
inline double RJ(int32_t j2) {
  // For j2 = 2, that is j = 1, this is sqrt(2 * 4 * 3 / 4) = sqrt(6).
  return std::sqrt(j2 * (j2 + 2) * double(j2 + 1) / 4.0);
}

} // namespace

// ---------------------------------------------------------------------------
// Rotation

long double TSymmetricTop::HRot(int32_t N2, int32_t K2, int32_t l2, int32_t K2k,
                                int32_t l2k) const {
  // X is N(N+1) and, below, Y is K squared: N2 = 4 with K2 = 2 gives X = 6 and Y = 1.
  const long double X = (long double)N2 * (N2 + 2) / 4;
  if (K2 == K2k && l2 == l2k) {
    const long double Y = (long double)K2 * K2 / 4;
    const long double X2 = X * X, Y2 = Y * Y;
    auto p = [this](int32_t i) { return (long double)GetParameter(i); };
    const long double B = p(pB);
    long double e = p(pOrigin) + B * X + (p(pC) - B) * Y - p(pDJ) * X2 - p(pDJK) * X * Y -
                    p(pDK) * Y2 + p(pHJ) * X2 * X + p(pHJK) * X2 * Y + p(pHKJ) * X * Y2 +
                    p(pHK) * Y2 * Y + p(pLJ) * X2 * X2 + p(pLJJK) * X2 * X * Y + p(pLJK) * X2 * Y2 +
                    p(pLKKJ) * X * Y2 * Y + p(pLK) * Y2 * Y2;
    // The division by 4 undoes both doublings, leaving K times l: K2 = 2 gives +1 with l2 = 2 and
    // -1 with l2 = -2, which is what splits the two components.
    if (l2 != 0)
      e += (-2 * p(pC) * p(pzeta) + p(petaJ) * X + p(petaK) * Y) * ((long double)K2 * l2 / 4);
    return e;
  }
  const int32_t dK = K2k - K2, dl = l2k - l2;
  const long double K = K2 / 2.0L, Kk = K2k / 2.0L;
  if (std::abs(dK) == 4) {
    // M is the K value halfway between the two, so the root is the product of two successive
    // ladder steps: K = 0 to 2 has M = 1 and gives sqrt((X - 2) * X). The clamp at zero keeps a
    // slightly negative product from turning into NaN. The qplus terms need l to move with K by
    // the same amount, qminus by the opposite amount.
    const long double M = (K + Kk) / 2;
    const long double root = std::sqrt(std::max((X - M * Kk) * (X - M * K), 0.0L));
    if (dl == dK)
      return 0.5L *
             (GetParameter(pqplus) + GetParameter(pDqJ) * X +
              GetParameter(pDqK) * (K * K + Kk * Kk)) *
             root;
    if (dl == -dK) return 0.5L * GetParameter(pqminus) * root;
    return 0;
  }
  // One unit of K against two of l in the opposite direction, for example K2 from 2 to 4 while l2
  // goes from 2 to -2. The factor K + Kk makes the element vanish between K = 1/2 and -1/2.
  if (std::abs(dK) == 2 && dl == -2 * dK)
    return (K + Kk) *
           (GetParameter(pr) + GetParameter(pDrJ) * X + GetParameter(pDrK) * (K * K + Kk * Kk)) *
           std::sqrt(std::max(X - K * Kk, 0.0L));
  return 0;
}

// Diagonal in K and l. The pwJ coefficient multiplies N(N+1) less K squared, not N(N+1) alone: N2
// = 4 and K2 = 2 give pWidth + 5 pwJ + pwK.
double TSymmetricTop::HWidth(int32_t N2, int32_t K2, int32_t l2, int32_t K2k, int32_t l2k) const {
  if (K2 != K2k || l2 != l2k) return 0;
  const double X = N2 * (N2 + 2) / 4.0, Y = K2 * double(K2) / 4;
  return GetParameter(pWidth) + GetParameter(pwJ) * (X - Y) + GetParameter(pwK) * Y;
}

// ---------------------------------------------------------------------------
// Electron spin

double TSymmetricTop::HSR(int32_t J2, int32_t S2, int32_t N2, int32_t K2, int32_t l2, int32_t N2k,
                          int32_t K2k, int32_t l2k) const {
  // No term below changes l or links N values more than two apart.
  if (std::abs(N2 - N2k) > 4 || l2 != l2k) return 0;
  double r = 0;
  // The spin-spin part is a second-rank tensor in the spin and so needs S of at least 1. It is
  // either diagonal in K (palpha) or changes K by two (pbeta); V stays zero for other changes and
  // the coupling coefficients are not evaluated.
  if (S2 > 1) {
    double V = 0;
    if (K2 == K2k)
      V = std::sqrt(6.0) * GetParameter(palpha);
    else if (std::abs(K2 - K2k) == 4)
      V = GetParameter(pbeta);
    if (V != 0)
      r = Minus(J2 + N2 + N2k + S2 - K2) * V * NJ::SixJ(J2, S2, N2, 4, N2k, S2) *
          std::sqrt(Dim(N2) * Dim(N2k)) * NJ::ThreeJ(N2, -K2, 4, K2 - K2k, N2k, K2k) *
          QuantumMath::ReducedMatrixElement(4, S2);
  }
  // Everything from here on is first rank in N, so with N two apart only the spin-spin part
  // remains.
  if (std::abs(N2 - N2k) > 2) return r;
  const double A = Minus(S2 + J2 + N2) *
                   std::sqrt(S2 * (S2 + 2) * double(S2 + 1) / 4.0 * Dim(N2) * Dim(N2k)) *
                   NJ::SixJ(N2k, S2, J2, S2, N2, 2);
  // This return also skips the spin-orbit and distortion terms further down. They carry the same
  // dependence on J, N and S, so they vanish together: with N = S = 2 and J = 3 the 6-j symbol is
  // zero, and so is G = 12 - 6 - 6.
  if (A == 0) return r;
  if (K2 == K2k) {
    const double eps[2] = {EpsT0, EpsT2};
    for (int32_t k = 0; k <= 2; k += 2) {
      const double e = eps[k / 2];
      if (e == 0) continue;
      // Averages the two operator orders, one weighted by RJ(N2k) and the other by RJ(N2), so the
      // element treats both N values alike when they differ.
      const double w = 0.5 * std::sqrt(2.0 * k + 1) *
                       (NJ::SixJ(2, 2, 2 * k, N2, N2k, N2k) * RJ(N2k) +
                        NJ::SixJ(2, 2, 2 * k, N2k, N2, N2) * RJ(N2));
      r += w * Minus(N2 - K2) * A * NJ::ThreeJ(N2, -K2, 2 * k, 0, N2k, K2k) * e;
    }
  }
  if (const double a = GetParameter(paeff); a != 0) {
    r += a * l2k * SymmetricTop::T1S(0, J2, S2, N2, K2, N2k, K2k);
  }
  if (HasSpinRotationDistortion && K2 == K2k) {
    const double K = K2 / 2.0, J = J2 / 2.0, S = S2 / 2.0;
    if (N2 == N2k) {
      // G / X would divide by zero at N = 0, where the term is absent.
      if (N2 != 0) {
        const double X = N2 * (N2 + 2) / 4.0;
        const double G = J * (J + 1) - X - S * (S + 1);
        r += 0.5 * G / X *
             (GetParameter(pDsN) * X * X + (GetParameter(pDsNK) + GetParameter(pDsKN)) * X * K * K +
              GetParameter(pDsK) * K * K * K * K);
      }
    } else {
      // Nm is the larger of two N values one apart, so it is at least 1 and the denominators stay
      // positive. For N = 1 with 2, Nm = 2 and the divisor under the root is 3 * 5.
      const double Nm = std::max(N2, N2k) / 2.0;
      const double phi = std::sqrt((Nm - J + S) * (Nm + J + S + 1) * (J + S - Nm + 1) *
                                   (J + Nm - S) / ((2 * Nm - 1) * (2 * Nm + 1)));
      r -= (GetParameter(pDsNK) * Nm * Nm + GetParameter(pDsK) * K * K) * (K / (2 * Nm)) * phi *
           std::sqrt(Nm * Nm - K * K);
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// The engine's entry points

Complex TSymmetricTop::RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                               int32_t SignB, TMNode*, int32_t Flag) {
  const TMatElemType kind = TMatElemType(Flag);
  if (kind != TMatElemType::meHrot && kind != TMatElemType::meWidth) throw Mixture::NotYet();
  assert(dynamic_cast<TSymmetricTopBasisState*>(A) && dynamic_cast<TSymmetricTopBasisState*>(B));
  auto* a = static_cast<TSymmetricTopBasisState*>(A);
  auto* b = static_cast<TSymmetricTopBasisState*>(B);
  if (a->J != b->J) throw Exception("TSymmetricTop.RotationalMatrixElement");
  // One sign flips K and l together, so a basis state with K2 = 2, L2 = -2 and SignA = -1 enters
  // as K2 = -2, l2 = 2.
  const int32_t Kb = SignA * a->K2, lb = SignA * a->L2, Kk = SignB * b->K2, lk = SignB * b->L2;
  SymT::NoteElementCall(SignA, SignB, nullptr);
  double r = 0;
  // Spin terms belong to the Hamiltonian only; the width has none. They may connect different N,
  // whereas the rotation and width below need equal N.
  if (kind == TMatElemType::meHrot && a->S2 != 0 && std::abs(a->N - b->N) <= 4)
    r = HSR(a->J, a->S2, a->N, Kb, lb, b->N, Kk, lk);
  if (a->N == b->N)
    r += kind == TMatElemType::meHrot ? double(HRot(a->N, Kb, lb, Kk, lk))
                                      : HWidth(a->N, Kb, lb, Kk, lk);
  return r;
}

Complex TSymmetricTop::HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                              int32_t SignB, TMNode* MNode, int32_t Rank) {
  assert(dynamic_cast<TSymmetricTopBasisState*>(A) && dynamic_cast<TSymmetricTopBasisState*>(B));
  auto* a = static_cast<TSymmetricTopBasisState*>(A);
  auto* b = static_cast<TSymmetricTopBasisState*>(B);
  auto* n = dynamic_cast<TsymmetricTopNucleus*>(MNode);
  if (!n) return 0;
  SymT::NoteElementCall(SignA, SignB, MNode);
  const int32_t Kb = SignA * a->K2, lb = SignA * a->L2, Kk = SignB * b->K2, lk = SignB * b->L2;
  // Neither tensor rank handled below changes K by more than two.
  if (std::abs(Kk - Kb) > 4) return 0;
  const int32_t N2 = a->N, N2k = b->N, J2 = a->J, J2k = b->J, S2 = a->S2, S2k = b->S2;
  double r = 0;
  // Rank is doubled too: 2 selects nuclear spin-rotation, 4 the quadrupole term, and other ranks
  // give zero. J may differ between the two states here, unlike in the rotational elements.
  if (Rank == 2) {
    if (lb != lk || Kb != Kk) return 0;
    const double c[2] = {n->C0(), n->C2()};
    double s = 0;
    for (int32_t k = 0; k <= 2; k += 2) {
      if (c[k / 2] == 0) continue;
      s += Minus(N2 - Kb) * std::sqrt(2.0 * k + 1) * c[k / 2] *
           NJ::ThreeJ(N2, -Kb, 2 * k, Kb - Kk, N2k, Kk) *
           (NJ::SixJ(2 * k, 2, 2, N2k, N2, N2k) * RJ(N2k) +
            NJ::SixJ(2 * k, 2, 2, N2, N2k, N2) * RJ(N2));
    }
    if (s != 0)
      r = -0.5 * s * NJ::SixJ(N2k, J2k, S2, J2, N2, 2) *
          std::sqrt(Dim(N2k) * Dim(J2k) * Dim(J2) * Dim(N2)) * Minus(S2 + N2k + J2k) *
          RJ(n->Spin());
  } else if (Rank == 4) {
    // K and l must change by the same amount, so a K change of two also needs l to go from -1 to
    // +1 or back.
    if (lk - lb != Kk - Kb) return 0;
    const int32_t q = (Kb - Kk) / 2;
    const double Q = n->Q(q);
    if (Q != 0 && n->Z() != 0)
      r = NJ::SixJ(N2, J2, S2, J2k, N2k, 4) * NJ::ThreeJ(N2, -Kb, 4, Kb - Kk, N2k, Kk) *
          Minus(S2k + 2 * N2 + J2k - Kb) * std::sqrt(Dim(N2) * Dim(N2k)) * 0.5 * Q *
          std::sqrt(Dim(J2) * Dim(J2k)) * n->Z();
  }
  if (std::isnan(r)) throw Exception("Help");
  return r;
}

Complex TSymmetricTop::RotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B,
                                                           int32_t SignA, int32_t SignB,
                                                           TMNode* MNode, int32_t Flag) {
  if (TMatElemType(Flag) != TMatElemType::meHrot) throw Mixture::NotYet();
  // A class comparison, not a cast: this runs for every pair of a block.
  if (MNode->ClassInfo() != &TSymmetricTopPerturbation::StaticClassInfo()) throw Mixture::NotYet();
  // The static cast relies on the exact class match just made; a class derived from
  // TSymmetricTopPerturbation is refused as well.
  auto* p = static_cast<TSymmetricTopPerturbation*>(MNode);
  auto* a = static_cast<TSymmetricTopBasisState*>(A);
  auto* b = static_cast<TSymmetricTopBasisState*>(B);
  if (a->J != b->J) throw Exception("TSymmetricTop.PerturbationMatrixElement");
  SymT::NoteElementCall(SignA, SignB, nullptr);
  return p->MatrixElement(a->J, a->S2, a->N, SignA * a->K2, SignA * a->L2, b->N, SignB * b->K2,
                          SignB * b->L2);
}

// "<" + bra side + phases + ket side + ">", the bra side showing the change of
// J, N, K and l of the signature.
std::string TSymmetricTop::MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                             bool Symmetrized) {
  // The signature runs l, K, N, J and may stop early; it is printed in the reverse order. A zero
  // change shows as two blanks, the width of a signed digit, so that columns line up.
  const TIntegerArray& s = Element.Signature;
  std::string bra, ket;
  auto add = [&](const char* letter, int32_t v) {
    if (!bra.empty()) bra += ",";
    if (!ket.empty()) ket += ",";
    ket += letter;
    bra += letter;
    bra += v > 0 ? "+" + IntToStr(v) : v < 0 ? IntToStr(v) : std::string("  ");
  };
  if (s.size() > 3) add("J", s[3]);
  if (s.size() > 2) add("N", s[2]);
  if (s.size() > 1) add("K", s[1]);
  if (!s.empty()) {
    // Above 100 the entry packs both l values, each raised by one, in its last two digits: 120
    // gives l=1 for the bra and l=-1 for the ket. A zero l is not printed.
    if (s[0] > 100) {
      const int32_t b = (s[0] / 10) % 10 - 1, k = s[0] % 10 - 1;
      if (b != 0) bra += ",l=" + IntToStr(b);
      if (k != 0) ket += ",l=" + IntToStr(k);
    } else {
      add("l", s[0]);
    }
  }
  return "<" + bra + MatrixElements::ShowElementPhases(Element, Name, Symmetrized) + ket + ">";
}

// ---------------------------------------------------------------------------
// Nuclei

std::unique_ptr<Exception> TsymmetricTopNucleus::FixupProperties() {
  const int32_t I2 = Spin();
  m_q[2] = GetParameter(peQq) / 2;
  m_q[1] = m_q[3] = 0;
  m_q[0] = m_q[4] = GetParameter(peQq2) * std::sqrt(6.0) / 12;
  // Below I = 1 the 3-j symbol is zero, and dividing by it would give infinity; such nuclei get 0
  // instead. For I = 1 the symbol is 1/sqrt(30), so m_z is sqrt(30).
  m_z = I2 > 1 ? 1 / NJ::ThreeJ(I2, -I2, 4, 0, I2, I2) : 0;
  // Equal constants, Czz = Cperp = c, give m_c0 = -sqrt(3) c and m_c2 = 0, leaving only the
  // isotropic part.
  m_c0 = -(GetParameter(pCzz) + 2 * GetParameter(pCperp)) / std::sqrt(3.0);
  m_c2 = (2 * GetParameter(pCzz) - 2 * GetParameter(pCperp)) / std::sqrt(6.0);
  return TNucleusWithSpin::FixupProperties();
}

std::string TsymmetricTopNucleus::HelpOnParameter(int32_t i) const {
  switch (i) {
  case peQq:
    return "Qudrupole Coupling Constant";
  case peQq2:
    return "Extra Qudrupole Coupling Constant for degenerate states";
  case pCzz:
    return "Component along symmetry axis of Nuclear Spin - Rotation interaction.";
  case pCperp:
    return "Average of components perpendicular to symmetry axis of Nuclear Spin - Rotation "
           "interaction.";
  default:
    return TNucleusWithSpin::HelpOnParameter(i);
  }
}
