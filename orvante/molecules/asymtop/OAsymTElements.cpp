// Asymmetric-top rotational, electron-spin and width elements between signed
// symmetric-top components |N K> of one block (the engine forms the Wang
// combinations). Parameters are read once per call into locals; nothing is
// allocated.
#include <cmath>
#include <cstdlib>

#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"

using namespace OAsymT;

namespace {

inline double Phase(int32_t doubled) {
  return QuantumNumber::Minus(doubled);
}

// <k1| J+^2 or J-^2 |k2> within one N (doubled arguments, |K1 - K2| = 4).
inline double F2(double X, int32_t K1, int32_t K2) {
  // In plain numbers s / 4 is the midpoint m of the two K values, so the root holds (X - m k1)(X -
  // m k2). For N = 4, K1 = 4, K2 = 0: X = 6, s = 4, and the result is sqrt(6 * 4).
  const double s = double(K1 + K2);
  return std::sqrt((X - s * K2 / 8.0) * (X - s * K1 / 8.0));
}

} // namespace

Complex TAsymmetricTop::RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                int32_t SignB, TMNode*, int32_t Flag) {
  // A pair with different J is a caller error here, not a zero element.
  if (A->J != B->J) throw Exception("TAsymmetricTop.RotationalMatrixElement");
  auto* a = static_cast<TAsymmetricTopBasisState*>(A);
  auto* b = static_cast<TAsymmetricTopBasisState*>(B);
  const int32_t k1 = SignA * a->K, k2 = SignB * b->K;
  const TMatElemType kind = TMatElemType(Flag);
  Complex result;
  // Most pairs of a block are further apart in K than any term reaches.
  const int32_t reach = m_molecule->SReduction() ? 16 : a->S != 0 ? 8 : 4;
  // Doubled units: 16 is the plain K change of 8 that pllK brings in HRotS, while HRotA stops at
  // 4. A new term with a longer reach must raise this limit, or its elements silently become zero.
  if (std::abs(k1 - k2) > reach) return result;
  if (kind == TMatElemType::meHrot && a->S != 0 && std::abs(a->N - b->N) <= 4)
    result = HSR(a->J, a->N, k1, b->N, k2);
  // Rotation and widths are diagonal in N and add to result, whereas HSR above assigns it and so
  // has to run first.
  if (a->N == b->N) {
    if (kind == TMatElemType::meHrot)
      result.Re += m_molecule->SReduction() ? HRotS(a->N, k1, k2) : HRotA(a->N, k1, k2);
    else if (kind == TMatElemType::meWidth)
      result.Re += HWidth(a->N, k1, k2);
    else
      throw Mixture::NotYet();
  }
  return result;
}

double TAsymmetricTop::HRotA(int32_t N, int32_t K1, int32_t K2) const {
  const double X = N * (N + 2) / 4.0;
  const int32_t d = std::abs(K1 - K2);
  if (d == 0) {
    const double k2 = K1 * double(K1) / 4.0, k4 = k2 * k2;
    const double X2 = X * X;
    // Quartic terms are subtracted, sextic and octic ones added. With N = 4 and K1 = 2, X = 6 and
    // k2 = 1, so the leading part is Az + 2.5 BSum.
    return GetParameter(pOrigin) + Az * k2 + BSum / 2 * (X - k2) - GetParameter(pDJ) * X2 -
           GetParameter(pDJK) * X * k2 - GetParameter(pDK) * k4 + GetParameter(pHJ) * X2 * X +
           GetParameter(pHJK) * X2 * k2 + GetParameter(pHKJ) * X * k4 +
           GetParameter(pHK) * k4 * k2 + GetParameter(pLJ) * X2 * X2 +
           GetParameter(pLJJK) * X2 * X * k2 + GetParameter(pLJK) * X2 * k4 +
           GetParameter(pLKKJ) * X * k4 * k2 + GetParameter(pLK) * k4 * k4;
  }
  if (d != 4) return 0;
  const double a2 = K1 * double(K1) / 4.0, b2 = K2 * double(K2) / 4.0;
  // Averaging the powers over bra and ket keeps the element symmetric when K1 and K2 are
  // exchanged. K1 = 4, K2 = 0 gives a2 = 4, b2 = 0 and P1 = 2, P2 = 8, P3 = 32.
  const double P1 = (a2 + b2) / 2, P2 = (a2 * a2 + b2 * b2) / 2,
               P3 = (a2 * a2 * a2 + b2 * b2 * b2) / 2;
  const double X2 = X * X;
  return F2(X, K1, K2) *
         (BDiff / 4 - GetParameter(pdeltaJ) * X - GetParameter(pdeltaK) * P1 +
          GetParameter(pphiJ) * X2 + GetParameter(pphiJK) * X * P1 + GetParameter(pphiK) * P2 +
          GetParameter(pllJ) * X2 * X + GetParameter(pllJK) * X2 * P1 +
          GetParameter(pllKJ) * X * P2 + GetParameter(pllK) * P3);
}

double TAsymmetricTop::HRotS(int32_t N, int32_t K1, int32_t K2) const {
  const int32_t d = std::abs(K1 - K2);
  const double X = N * (N + 2) / 4.0;
  switch (d) {
  case 0:
    return HRotA(N, K1, K2);
  case 4:
    // pdeltaJ enters with a plus here but a minus in HRotA, so its value cannot be carried from
    // one reduction to the other unchanged.
    return F2(X, K1, K2) * (BDiff / 4 + GetParameter(pdeltaJ) * X + GetParameter(pphiJ) * X * X +
                            GetParameter(pllJ) * X * X * X);
  case 8:
    // The parameters that HRotA multiplies by powers of K at a doubled step of 4 sit on longer
    // steps here instead: pdeltaK at 8, pphiK at 12, pllK at 16.
    return QuantumMath::RL(N, K2, K1) *
           (GetParameter(pdeltaK) + GetParameter(pphiJK) * X + GetParameter(pllJK) * X * X);
  case 12:
    return QuantumMath::RL(N, K2, K1) * (GetParameter(pphiK) + GetParameter(pllKJ) * X);
  case 16:
    return QuantumMath::RL(N, K2, K1) * GetParameter(pllK);
  default:
    return 0;
  }
}

double TAsymmetricTop::HWidth(int32_t N, int32_t K1, int32_t K2) const {
  const int32_t r = m_molecule ? m_molecule->Rep() : 0;
  // The sum relies on pwKa, pwKb and pwKc staying consecutive in axis order. For IIIr, z takes
  // pwKc, x pwKa and y pwKb.
  const double wz = GetParameter(pwKa + int32_t(ZAxisFor[r]));
  const double wx = GetParameter(pwKa + int32_t(XAxisFor[r]));
  const double wy = GetParameter(pwKa + int32_t(YAxisFor[r]));
  const double X = N * (N + 2) / 4.0;
  const int32_t d = std::abs(K1 - K2);
  if (d == 0) {
    const double k2 = K1 * double(K1) / 4.0;
    // pwBar adds to the mean of wx and wy, as pwDelta below adds to their difference.
    return GetParameter(pWidth) + wz * k2 + (X - k2) * (wx + wy + 2 * GetParameter(pwBar)) / 2;
  }
  if (d == 4) return F2(X, K1, K2) * (wx - wy + GetParameter(pwDelta)) / 4;
  return 0;
}

Complex TAsymmetricTop::HSR(int32_t J, int32_t N1, int32_t K1, int32_t N2, int32_t K2) const {
  Complex result;
  if (std::abs(N1 - N2) > 4) return result;
  const int32_t S = GetSetting(sS);
  const int32_t dK = K1 - K2;
  // Spin-spin: the rank-2 tensor of the spin coupled to the rotation.
  if (S >= 2) {
    // S is doubled, so spin 1/2 never gets here: a rank-2 spin operator needs a spin of at least
    // 1.
    double v = 0;
    if (dK == 0)
      v = std::sqrt(6.0) * GetParameter(palpha);
    else if (std::abs(dK) == 4)
      v = GetParameter(pbeta);
    // The 3j and 6j arguments are doubled, so 4 means rank 2 and dK serves directly as the
    // component.
    if (v != 0)
      result.Re += v * Phase(N1 + J + S + N2 - K1) * NJ::SixJ(J, S, N1, 4, N2, S) *
                   std::sqrt(double(N1 + 1) * (N2 + 1)) * NJ::ThreeJ(N1, -K1, 4, dK, N2, K2) *
                   QuantumMath::ReducedMatrixElement(4, S);
  }
  // Spin-rotation, ranks 0 and 2 of the symmetrised tensor.
  if (std::abs(N1 - N2) <= 2 && std::abs(dK) <= 4) {
    const double s = S / 2.0, n1 = N1 / 2.0, n2 = N2 / 2.0;
    // A gathers the factors that do not depend on rank or K, so a zero here skips both ranks.
    const double A = Phase(S + J + N1) *
                     std::sqrt(s * (s + 1) * (2 * s + 1) * (2 * n1 + 1) * (2 * n2 + 1)) *
                     NJ::SixJ(N2, S, J, S, N1, 2);
    if (A != 0)
      for (int32_t k = 0; k <= 2; k += 2) {
        // k and q are plain, hence 2 * k and 2 * q in the 3j symbol. A doubled dK of 4 gives q =
        // 2, which only rank 2 can carry.
        const int32_t q = dK / 2;
        if (std::abs(q) > k) continue;
        // One term has N acting on the ket side, the other on the bra side; their sum, halved in
        // E, is the symmetrised operator. Both vanish for N1 = N2 = 0.
        const double B =
            std::sqrt((2 * n2 + 1) * n2 * (n2 + 1)) * NJ::SixJ(2, 2, 2 * k, N1, N2, N2) +
            std::sqrt((2 * n1 + 1) * n1 * (n1 + 1)) * NJ::SixJ(2, 2, 2 * k, N2, N1, N1);
        if (B == 0) continue;
        const double E = A * std::sqrt(2.0 * k + 1) / 2 * B * Phase(N1 - K1) *
                         NJ::ThreeJ(N1, -K1, 2 * k, 2 * q, N2, K2);
        if (E != 0) AddSpherical(result, k, q, E, SRTensor);
      }
  }
  // Quartic spin-rotation.
  if (HasQuarticSR) {
    const bool sRed = m_molecule->SReduction();
    // gamma is twice N.S, hence the gamma / 2 below. For J = 3, N2 = 2, S = 1 it is (15 - 8 - 3) /
    // 4 = 1.
    const double gamma = (J * double(J + 2) - N2 * double(N2 + 2) - S * double(S + 2)) / 4;
    const double X2 = N2 * (N2 + 2) / 4.0;
    const double DsN = GetParameter(pDsN), DsNK = GetParameter(pDsNK), DsKN = GetParameter(pDsKN),
                 DsK = GetParameter(pDsK), ds1 = GetParameter(pds1), ds2 = GetParameter(pds2);
    // N = 0 is left out because X2 would be a zero divisor.
    if (N1 == N2 && N2 != 0) {
      const int32_t d = std::abs(dK);
      if (d == 0) {
        const double k2 = K1 * double(K1) / 4.0;
        // Within one N only the sum of DsNK and DsKN counts; the elements between neighbouring N
        // use DsNK alone.
        result.Re += gamma / 2 / X2 * (DsN * X2 * X2 + (DsNK + DsKN) * X2 * k2 + DsK * k2 * k2);
      } else if (d == 4) {
        const double rl = QuantumMath::RL(N2, K2, K1);
        // ds1 contributes equally in both reductions, since X2 cancels. ds2 goes with the mean of
        // the squared K in the A reduction, but with the doubled step of 8 in the S reduction.
        if (sRed)
          result.Re += rl * gamma / 2 * ds1;
        else
          result.Re +=
              rl * gamma / 2 / X2 * (ds1 * X2 + ds2 * (K1 * double(K1) + K2 * double(K2)) / 8);
      } else if (d == 8 && sRed) {
        result.Re += QuantumMath::RL(N2, K2, K1) * gamma / 2 * ds2 / X2;
      }
    } else if (N1 != N2 && std::abs(N1 - N2) == 2) {
      const int32_t Nm = std::max(N1, N2);
      const double nm = Nm / 2.0;
      // A factor reaches zero when J can be formed from only one of the two N values, so such
      // pairs get no coupling. Nm is at least 2, which keeps the divisor positive.
      const double phi2 = double(S + Nm - J) * (S + J + Nm + 2) * (J + S - Nm + 2) * (J + Nm - S) /
                          (double(Nm - 1) * (Nm + 1)) / 16;
      const double Phi = phi2 > 0 ? std::sqrt(phi2) : 0;
      const bool braLarger = N1 > N2;
      // The formulas are written once, from the side with the larger N. K belongs to that side,
      // and d is turned below so that the other side has K + 4d, or K + 8d for the longer step.
      const int32_t K = braLarger ? K1 : K2;
      if (Phi != 0) {
        if (dK == 0) {
          const double k = K / 2.0;
          // Zero when |K| equals the larger N, a value the smaller N does not have.
          const double root = nm * nm - k * k;
          if (root > 0)
            result.Re -= std::sqrt(root) * (DsNK * nm * nm + DsK * k * k) * k / (2 * nm) * Phi;
        } else if (std::abs(dK) == 4 && !sRed) {
          int32_t d = dK / 4;
          if (braLarger) d = -d;
          const double u = double(K) * d;
          // For N1 = 6, K1 = 4, N2 = 4, K2 = 0, d becomes -1 and u = -4, so prod = 10 * 8 * 6 * 4
          // = 1920.
          const double prod = (Nm - u) * (Nm - u - 2) * (Nm - u - 4) * (Nm + u + 2);
          if (prod > 0)
            result.Re -= (K * (Nm + u) + (K + 4.0 * d) * (Nm + u + 4)) / 16 * std::sqrt(prod) *
                         ds2 / (2 * Nm) * Phi;
        } else if (std::abs(dK) == 8 && sRed) {
          int32_t d = dK / 8;
          if (braLarger) d = -d;
          const double u = double(K) * d;
          const double prod = (Nm - u - 8) * (Nm - u) *
                              (double(Nm) * Nm - (K + 2.0 * d) * (K + 2.0 * d)) *
                              (double(Nm) * Nm - (K + 4.0 * d) * (K + 4.0 * d)) *
                              (double(Nm) * Nm - (K + 6.0 * d) * (K + 6.0 * d)) / 256;
          // The factor d gives the two directions of the K step opposite signs.
          if (prod > 0) result.Re -= std::sqrt(prod) * ds2 * d / Nm * Phi;
        }
      }
    }
  }
  return result;
}

std::string TAsymmetricTop::MatrixElementType(const TMatrixElement& Element,
                                              const std::string& Name, bool Symmetrized) {
  std::string text, vars;
  auto add = [&](const char* v, size_t i) {
    // Signature holds the changes as [dK, dN, dJ]; a list with two entries therefore prints N and
    // K without J.
    if (i >= Element.Signature.size()) return;
    if (!text.empty()) {
      text += ",";
      vars += ",";
    }
    text += v;
    vars += v;
    const int32_t d = Element.Signature[i];
    if (d > 0)
      text += "+" + IntToStr(d);
    else if (d == 0)
      text += "  ";
    else
      text += IntToStr(d);
  };
  add("J", 2);
  add("N", 1);
  add("K", 0);
  return "<" + text + MatrixElements::ShowElementPhases(Element, Name, Symmetrized) + vars + ">";
}
