// The rotational, fine-structure and Lambda-doubling Hamiltonian of a linear
// state in the case (a) basis, and the per-thread cache of the powers of N
// within one Lambda that every element of a block shares.
#include <cmath>
#include <cstdlib>

#include "orvante/engine/QuantumMath.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/QuantumNumber.h"

// When true, HRot takes each power of N from the recursion in Nrn instead of the cached matrices.
// Both give the same elements, so the switch serves to compare them.
bool HundA::BypassRMatCache = false;

namespace {

// Released by CleanRN; the vectors keep their size between keys so that a
// block's elements never allocate.
thread_local HundA::TRMatCache rmat;

// R_J(a -> b) of doubled arguments.
inline double R(int32_t J, int32_t a, int32_t b) {
  return QuantumMath::RL(J, a, b);
}

// Physical value of a doubled quantum number.
inline double H(int32_t x) {
  return 0.5 * double(x);
}

} // namespace

namespace HundA {

// The reference is to the calling thread's own cache, and its contents change with the next
// SetupRMat on that thread for another key.
const TRMatCache& RMat() {
  return rmat;
}

// Works along rows only, which is right because B is symmetric. Mirroring the result needs A and B
// to commute, as powers of one matrix do. C must not overlap A or B, since their rows are still
// read after C is first written.
void MatSymMul(double* C, const double* A, const double* B, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      double s = 0;
      for (int32_t k = 0; k < n; ++k)
        s += B[size_t(j) * size_t(n) + size_t(k)] * A[size_t(i) * size_t(n) + size_t(k)];
      C[size_t(j) * size_t(n) + size_t(i)] = s;
      C[size_t(i) * size_t(n) + size_t(j)] = s;
    }
}

// Builds N^2, N^4 up to N^12 over the allowed Omega of one Lambda, or powers of R^2 when RSquaredH
// is set. All arguments are doubled. A repeated key returns at once, so a block pays for the
// products only once.
void SetupRMat(int32_t J, int32_t Lambda, int32_t S, bool RSquaredH) {
  TRMatCache& c = rmat;
  if (c.Initialised && c.JCurrent == J && c.LambdaCurrent == Lambda && c.SCurrent == S &&
      c.RSquaredHCurrent == RSquaredH)
    return;
  // Keys first cleared: a build that fails half-way must not leave a key
  // that matches matrices it never finished.
  c.Initialised = false;
  // Omega must satisfy both |Omega - Lambda| <= S and |Omega| <= J. For Lambda = 2, S = 1 a J of 3
  // leaves Omega 1 and 3, while J = 1 leaves only 1. With no allowed value n is 0 and the loops
  // below do nothing.
  c.OmegaMin = std::max(Lambda - S, -J);
  const int32_t top = std::min(Lambda + S, J);
  const int32_t n = top >= c.OmegaMin ? (top - c.OmegaMin) / 2 + 1 : 0;
  c.NOmegas = n;
  // Storage only grows. A smaller block reuses it packed with row length n, not Capacity, so old
  // numbers remain in it and the first matrix must be zeroed: only its three central diagonals are
  // written below.
  if (n > c.Capacity) {
    for (auto& m : c.Rn)
      m.assign(size_t(n) * size_t(n), 0.0);
    c.Capacity = n;
  }
  double* r0 = c.Rn[0].data();
  for (int32_t k = 0; k < n * n; ++k)
    r0[k] = 0;
  const double jj = H(J) * (H(J) + 1), ss = H(S) * (H(S) + 1), l2 = H(Lambda) * H(Lambda);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t O = c.OmegaMin + 2 * i, Sg = O - Lambda;
    // Example with J = 3, Lambda = 2, S = 1: the diagonal is 4 + 1 = 5 for Omega 1 and 2 + 1 = 3
    // for Omega 3, and the coupling is -sqrt(3 * 1). The eigenvalues 6 and 2 are N(N+1) for N = 2
    // and 1.
    double d = jj + ss - H(O) * H(O) - H(Sg) * H(Sg);
    if (!RSquaredH) d += l2;
    r0[size_t(i) * size_t(n) + size_t(i)] = d;
    if (i > 0) {
      // Between Omega and Omega - 1.
      const double o = H(O), s = H(Sg);
      const double v = -std::sqrt((jj - o * (o - 1)) * (ss - s * (s - 1)));
      r0[size_t(i) * size_t(n) + size_t(i - 1)] = v;
      r0[size_t(i - 1) * size_t(n) + size_t(i)] = v;
    }
  }
  // Each power is the one before times the first matrix, so the order is fixed. Entry k holds the
  // power 2(k+1).
  for (int32_t k = 1; k < 6; ++k)
    MatSymMul(c.Rn[k].data(), c.Rn[k - 1].data(), r0, n);
  c.JCurrent = J;
  c.LambdaCurrent = Lambda;
  c.SCurrent = S;
  c.RSquaredHCurrent = RSquaredH;
  c.Initialised = true;
}

} // namespace HundA

// Turns a pair of basis states with signs into signed Lambda, Sigma and Omega for HRot, which
// accepts only a bra with Lambda >= 0.
Complex TLinear::RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                         int32_t SignB, TMNode*, int32_t Flag) {
  auto* bra = static_cast<TLinearBasisState*>(A);
  auto* ket = static_cast<TLinearBasisState*>(B);
  if (A->SymmetryNumber != B->SymmetryNumber || A->J != B->J)
    throw Exception("Bad TLinear.RotationalMatrixElement call");
  // H is real symmetric and unchanged when every signed quantum number is
  // reflected: the bra can always be put on the +Lambda side.
  if (SignA < 0) {
    // <-A|H|+B> equals <+B|H|-A> by symmetry: exchanging the states and negating both signs gives
    // exactly that. With both signs negative, negating alone is the reflection and no exchange is
    // needed.
    if (SignB > 0) std::swap(bra, ket);
    SignA = -SignA;
    SignB = -SignB;
  }
  // The width is purely diagonal, so it needs the same basis state and the same sign on both
  // sides.
  if (Flag == int32_t(TMatElemType::meWidth))
    return (bra == ket && SignA == SignB) ? GetParameter(pWidth) : 0.0;
  if (Flag != int32_t(TMatElemType::meHrot)) throw Mixture::NotYet();
  const int32_t L = Lambda();
  const int32_t L1 = L * SignA, L2 = L * SignB;
  const int32_t O1 = SignA * bra->Omega, O2 = SignB * ket->Omega;
  return HRot(bra->J, S(), L1, O1 - L1, O1, L2, O2 - L2, O2);
}

// The three cases follow the change of doubled Lambda: 0 within one component, 4 between the
// components of a Pi state, 8 between those of a Delta state. Any other change gives 0.
double TLinear::HRot(int32_t J, int32_t S, int32_t L1, int32_t S1, int32_t O1, int32_t L2,
                     int32_t S2, int32_t O2) {
  if (L1 < 0) throw Exception("HRot: states out of order");
  const TLinearMolecule* mol = Molecule();
  const bool r2 = mol && mol->RSquaredH();
  const double s = H(S), ss = s * (s + 1);
  double r = 0;
  auto P = [this](int32_t i) { return GetParameter(i); };

  if (L1 == L2) {
    // Needed even when the cache is bypassed, because OmegaMin and NOmegas come from it.
    HundA::SetupRMat(J, L1, S, r2);
    const HundA::TRMatCache& c = rmat;
    const int32_t n = c.NOmegas, i1 = (O1 - c.OmegaMin) / 2, i2 = (O2 - c.OmegaMin) / 2;
    const bool bypass = HundA::BypassRMatCache;
    // Element (a, b) of N^(2(k+1)), indexes known to be inside the matrix.
    auto N = [&](int32_t k, int32_t a, int32_t b) {
      if (bypass) return Nrn(2 * (k + 1), J, L1, S, c.OmegaMin + 2 * a, c.OmegaMin + 2 * b);
      return c.At(k, a, b);
    };
    const double l = H(L1), sg = H(S1), o = H(O1);
    // Terms diagonal in Sigma. For S = 1 the LambdaSS term is 2/3 at Sigma = 1 and -4/3 at Sigma =
    // 0, a splitting of twice the parameter.
    if (S1 == S2) {
      const double ls = l * sg, s2 = sg * sg;
      r += P(pOrigin) + P(pA) * ls + (2.0 / 3.0) * P(pLambdaSS) * (3 * s2 - ss) +
           P(peta) * ls * (s2 - (3 * ss - 1) / 5) +
           (P(ptheta) / 12) * (35 * s2 * s2 - 30 * ss * s2 + 25 * s2 - 6 * ss + 3 * ss * ss);
    }
    const double n2 = N(0, i1, i2), n4 = N(1, i1, i2), n6 = N(2, i1, i2), n8 = N(3, i1, i2);
    r += P(pB) * n2 - P(pD) * n4 + P(pH) * n6 + P(pL) * n8 + P(pM) * N(4, i1, i2) +
         P(pPP) * N(5, i1, i2);
    // Lambda Sigma does not commute with N^2, so the mean of its bra and ket values is used. This
    // keeps the matrix symmetric.
    const double ls12 = (H(L1) * H(S1) + H(L2) * H(S2)) / 2;
    r += (P(pAD) * n2 + P(pAH) * n4 + P(pAL) * n6 + P(pAM) * n8) * ls12;
    const double g = P(pgamma);
    // N.S = J.S - S^2: Sigma Omega - S(S+1) on the diagonal and half the product of the two ladder
    // factors between neighbours. The gammaS term needs a spin of at least 3/2.
    if (S1 == S2) {
      r += g * (sg * o - ss);
    } else if (std::abs(S2 - S1) == 2) {
      const double rr = R(J, O1, O2) * R(S, S1, S2);
      r += (g / 2) * rr;
      if (S >= 3) r -= (P(pgammaS) / 2) * (ss - 5 * H(S1) * H(S2) - 2) * rr;
    }
    const double gD = P(pgammaD), gH = P(pgammaH), gL = P(pgammaL);
    if (gD != 0 || gH != 0 || gL != 0) {
      auto G = [&](int32_t a, int32_t b) {
        return gD * N(0, a, b) + gH * N(1, a, b) + gL * N(2, a, b);
      };
      // Half of (N.S G + G N.S). The first two neighbour terms apply N.S on the bra side, the last
      // two on the ket side; 0.25 is the 1/2 of the mean times the 1/2 of the ladder term. The
      // bounds keep the neighbours inside the matrix.
      r += G(i1, i2) * ((H(S1) * H(O1) + H(S2) * H(O2)) / 2 - ss);
      if (i1 - 1 >= 0) r += 0.25 * G(i1 - 1, i2) * R(J, O1, O1 - 2) * R(S, S1, S1 - 2);
      if (i1 + 1 < n) r += 0.25 * G(i1 + 1, i2) * R(J, O1, O1 + 2) * R(S, S1, S1 + 2);
      if (i2 - 1 >= 0) r += 0.25 * G(i1, i2 - 1) * R(J, O2 - 2, O2) * R(S, S2 - 2, S2);
      if (i2 + 1 < n) r += 0.25 * G(i1, i2 + 1) * R(J, O2 + 2, O2) * R(S, S2 + 2, S2);
    }
    const double lD = P(pLambdaD), lH = P(pLambdaH);
    if (lD != 0 || lH != 0)
      r += (lD * n2 + lH * n4) * (H(S1) * H(S1) + H(S2) * H(S2) - (2.0 / 3.0) * ss);
    return r;
  }

  const int32_t dL = std::abs(L1 - L2);
  if (dL == 4) {
    // Pi: the +1 and -1 components, through the +Lambda matrices.
    HundA::SetupRMat(J, L1, S, r2);
    const HundA::TRMatCache& c = rmat;
    const bool bypass = HundA::BypassRMatCache;
    const int32_t n = c.NOmegas;
    auto idx = [&](int32_t O) { return (O - c.OmegaMin) / 2; };
    auto in = [n](int32_t a, int32_t b) { return a >= 0 && a < n && b >= 0 && b < n; };
    auto N = [&](int32_t k, int32_t a, int32_t b) {
      if (bypass) return Nrn(2 * (k + 1), J, L1, S, c.OmegaMin + 2 * a, c.OmegaMin + 2 * b);
      return c.At(k, a, b);
    };
    // The ket has Lambda = -L1, so its distortion factors are read from the +Lambda matrix: k2
    // keeps the ket's Sigma, while m1 and m2 belong to the reflected states. These can fall
    // outside the allowed Omega, hence the test with in before each use.
    const int32_t i1 = idx(O1), k2 = idx(L1 + S2), m1 = idx(L1 - S1), m2 = idx(-O2);
    const double oD = P(poD), oH = P(poH), oL = P(poL), pD = P(ppD), pH = P(ppH), pL = P(ppL),
                 qD = P(pqD), qH = P(pqH), qL = P(pqL);
    auto OPQ = [&](int32_t a, int32_t b) {
      return (oD + pD + qD) * N(0, a, b) + (oH + pH + qH) * N(1, a, b) +
             (oL + pL + qL) * N(2, a, b);
    };
    auto PQ = [&](int32_t a, int32_t b) {
      return (pD + 2 * qD) * N(0, a, b) + (pH + 2 * qH) * N(1, a, b) + (pL + 2 * qL) * N(2, a, b);
    };
    auto Q = [&](int32_t a, int32_t b) {
      return qD * N(0, a, b) + qH * N(1, a, b) + qL * N(2, a, b);
    };
    const double o = P(po), p = P(pp), q = P(pq);
    // Without distortion o + p + q keeps Omega and changes Sigma by two units, p + 2q changes both
    // by one, and q keeps Sigma. Each distortion term is the mean of the matrix applied on the bra
    // and on the ket side, which turns 0.5 into 0.25.
    if (O1 == O2) r += 0.5 * (o + p + q) * R(S, S1, S2);
    if (in(i1, k2 - 2)) r += 0.25 * OPQ(i1, k2 - 2) * R(S, S2 - 4, S2);
    if (in(m1 - 2, m2)) r += 0.25 * OPQ(m1 - 2, m2) * R(S, S1, S1 + 4);
    if (S2 == S1 + 2) r -= 0.5 * (p + 2 * q) * R(S, S1, S2) * R(J, O1, O2);
    if (in(i1, k2 - 1)) r -= 0.25 * PQ(i1, k2 - 1) * R(J, O2 + 2, O2) * R(S, S2 - 2, S2);
    if (in(m1 - 1, m2)) r -= 0.25 * PQ(m1 - 1, m2) * R(J, O1, O1 - 2) * R(S, S1, S1 + 2);
    if (S1 == S2) r += 0.5 * q * R(J, O1, O2);
    if (in(i1, k2)) r += 0.25 * Q(i1, k2) * R(J, O2 + 4, O2);
    if (in(m1, m2)) r += 0.25 * Q(m1, m2) * R(J, O1, O1 - 4);
    return r;
  }
  if (dL == 8) {
    // Delta: one coupling per change of Sigma, no distortion matrices.
    const int32_t d = S2 - S1;
    // d is the doubled change of Sigma, and Omega changes by d - 8: not at all for 8, by four
    // units for 0. The signs and the factor 0.5 match the scales of the rows in DeltaTable, so
    // both must be changed together.
    switch (d) {
    case 8:
      return 0.5 * P(po) * R(S, S2, S1);
    case 6:
      return -0.5 * P(poD) * R(S, S2, S1) * R(J, O2 + 2, O2);
    case 4:
      return 0.5 * P(poH) * R(S, S2, S1) * R(J, O2 + 4, O2);
    case 2:
      return -0.5 * P(pp) * R(S, S2, S1) * R(J, O2 + 6, O2);
    case 0:
      return 0.5 * P(pq) * R(J, O1, O2);
    default:
      return 0;
    }
  }
  return 0;
}

// Computes one element of an even power of N without the cache, by splitting off one factor N^2 at
// a time. NPower falls by 2 in each call, so the recursion ends at the elements of N^2 itself.
double TLinear::Nrn(int32_t NPower, int32_t J, int32_t Lambda, int32_t S, int32_t O1,
                    int32_t O2) const {
  if (NPower % 2 != 0) throw Exception("Linear.Nrn:NPower must be even:" + IntToStr(NPower));
  const int32_t d = std::abs(O2 - O1);
  if (d == NPower)
    return QuantumNumber::Minus(NPower) * R(J, O1, O2) * R(S, Lambda - O1, Lambda - O2);
  if (O1 == O2 && NPower == 2) {
    const TLinearMolecule* mol = Molecule();
    const double o = H(O1), sg = H(Lambda - O1), l = H(Lambda);
    double v = H(J) * (H(J) + 1) + H(S) * (H(S) + 1) - o * o - sg * sg;
    if (!(mol && mol->RSquaredH())) v += l * l;
    return v;
  }
  // One factor N^2 moves doubled Omega by at most 2, so N^4 cannot connect states that are 6
  // apart.
  if (d > NPower) return 0;
  double sum = 0;
  // Only the neighbours of O1 can be the intermediate state after one N^2. The limits on Sigma and
  // the test against J admit the same Omega as SetupRMat, without which the two ways would differ.
  const int32_t lo = std::max(Lambda - S, O1 - 2), hi = std::min(Lambda + S, O1 + 2);
  for (int32_t O = lo; O <= hi; O += 2) {
    if (std::abs(O) > J) continue;
    sum += Nrn(2, J, Lambda, S, O1, O) * Nrn(NPower - 2, J, Lambda, S, O, O2);
  }
  return sum;
}
