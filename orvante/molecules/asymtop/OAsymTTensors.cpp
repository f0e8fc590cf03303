// Cartesian constants named after the principal axes turned into spherical
// components in the frame of the basis; the asymmetric-top nucleus and
// nuclear spin-spin nodes and the electronic-rotational factor of each
// hyperfine operator (the engine recouples the nuclear spins around it).
#include <cmath>
#include <cstdlib>

#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"

using namespace OAsymT;
using PG = TAbelianPointGroup;

ORV_CLASS_INFO(TAsymmetricTopNucleus, "", Props::Parameter("aF", paF),
               Props::Parameter("Tzz", pTzz), Props::Parameter("Txxmyy", pTxxmyy),
               Props::Parameter("Tab", pTab), Props::Parameter("Tac", pTac),
               Props::Parameter("Tbc", pTbc), Props::Parameter("CHIzz", pCHIzz),
               Props::Parameter("CHIxxmyy", pCHIxxmyy), Props::Parameter("CHIab", pCHIab),
               Props::Parameter("CHIac", pCHIac), Props::Parameter("CHIbc", pCHIbc),
               Props::Parameter("Caa", pCaa), Props::Parameter("Cbb", pCbb),
               Props::Parameter("Ccc", pCcc))
ORV_CLASS_INFO(TAsymmetricTopSpinSpin, "", Props::Parameter("J", pJ), Props::Parameter("Dzz", pDzz),
               Props::Parameter("Dxxmyy", pDxxmyy), Props::Parameter("Dab", pDab),
               Props::Parameter("Dac", pDac), Props::Parameter("Dbc", pDbc))

namespace {

// Callers pass the exponent doubled, as a sum of doubled quantum numbers, so half-integral J and S
// stay integers.
inline double Phase(int32_t doubled) {
  return QuantumNumber::Minus(doubled);
}

// The parameter index of Prefix + name, 0 when the node has none.
int32_t Find(const TMNode* node, const std::string& name) {
  // Folding a failed lookup into 0 lets MakeSpherical add and subtract lookups of alternative
  // names.
  const int32_t i = node->IndexOfParameter(name);
  return i > 0 ? i : 0;
}

std::string Letter(TabcAxis a) {
  return std::string(AxisNames[int32_t(a)]);
}

// The two axis letters in alphabetical order.
std::string Pair(TabcAxis p, TabcAxis q) {
  // The parameters exist under one spelling per pair, Tab but no Tba, so the frame's order of x,
  // y, z must not reach the name: Pair(b, a) gives "ab".
  return int32_t(p) < int32_t(q) ? Letter(p) + Letter(q) : Letter(q) + Letter(p);
}

// The search starts at the owner, not at n itself, and returns the nearest asymmetric-top
// molecule; it gives null for a null node or when no such owner exists.
TAsymmetricMolecule* AsymMolecule(const TMNode* n) {
  for (TMNode* p = n ? n->Owner() : nullptr; p; p = p->Owner())
    if (auto* m = dynamic_cast<TAsymmetricMolecule*>(p)) return m;
  return nullptr;
}

} // namespace

// Adds v times component q of rank k to R. A row T[k] has five slots: 2 holds q = 0, 2 + |q| the
// real and 2 - |q| the imaginary part of the positive component. The caller must keep |q| at most
// k and k at most 2.
void OAsymT::AddSpherical(Complex& R, int32_t k, int32_t q, double v, const TSphericalTensor& T) {
  if (q == 0) {
    // Conjugation with the sign (-1)^k makes the q = 0 component of the rank 1 tensor purely
    // imaginary, so its one stored number goes to Im.
    if (k == 1)
      R.Im += v * T[1][2];
    else
      R.Re += v * T[size_t(k)][2];
    return;
  }
  const int32_t aq = std::abs(q);
  // Negative components are not stored but follow from the positive ones as (-1)^(k+|q|) times the
  // complex conjugate. For k = 2, q = -1 the real part changes sign here and the second flip below
  // restores the imaginary one; for q = -2 just the imaginary part changes sign.
  if (q < 0 && ((k - q) & 1)) v = -v;
  R.Re += v * T[size_t(k)][size_t(2 + aq)];
  if (q < 0) v = -v;
  R.Im += v * T[size_t(k)][size_t(2 - aq)];
}

void TAsymmetricMolecule::MakeSpherical(const TMNode* Node, TSphericalTensor& T,
                                        const std::string& Prefix, TSphericalIndices& Idx) const {
  const int32_t r = Rep();
  // Idx is the caller's cache of parameter indexes. Idx[0] holds the representation plus one, so 0
  // means not yet looked up and another representation forces a new lookup. The prefix and the
  // node are not part of the key, so one Idx must serve a single node and prefix.
  if (Idx[0] != r + 1) {
    const std::string x = Letter(XAxisFor[r]), y = Letter(YAxisFor[r]), z = Letter(ZAxisFor[r]);
    auto E = [&](const std::string& s) { return Find(Node, Prefix + s); };
    Idx[1] = E(x + x);
    Idx[2] = E(y + y);
    Idx[3] = E(z + z);
    // The axis letters of x and y may come in either order, while a node declares one spelling;
    // the missing one contributes 0 and the sum is the index that exists.
    Idx[4] = E(y + x + "bar") + E(x + y + "bar");
    Idx[6] = E(z + x + "bar") + E(x + z + "bar");
    Idx[5] = E(z + y + "bar") + E(y + z + "bar");
    // A difference has a direction, so the index carries it as its sign. With x = b and y = a a
    // node that declares "amb" gives a negative index, and V returns the negated value.
    Idx[7] = E(x + "m" + y) - E(y + "m" + x);
    Idx[8] = E(x + "m" + z) - E(z + "m" + x);
    Idx[9] = E(y + "m" + z) - E(z + "m" + y);
    Idx[0] = r + 1;
  }
  auto V = [&](int32_t i) {
    // Zero marks a constant the node does not have, which counts as 0.
    const int32_t p = Idx[size_t(i)];
    return p > 0 ? Node->GetParameter(p) : p < 0 ? -Node->GetParameter(-p) : 0.0;
  };
  const double xx = V(1), yy = V(2), zz = V(3), xy = V(4), yz = V(5), xz = V(6), xmy = V(7),
               xmz = V(8), ymz = V(9);
  // The "bar" values enter as means of the two off-diagonal elements and the "m" values as
  // differences, hence the halves on the latter. An isotropic tensor with xx = yy = zz = 2 gives
  // -2 sqrt 3 here and zero in all other slots.
  T[0][2] = -(xx + yy + zz) / std::sqrt(3.0);
  T[1][2] = -xmy / std::sqrt(2.0);
  T[1][3] = xmz / 2;
  T[1][1] = ymz / 2;
  T[2][2] = (2 * zz - xx - yy) / std::sqrt(6.0);
  T[2][3] = -xz;
  T[2][1] = -yz;
  T[2][4] = (xx - yy) / 2;
  T[2][0] = xy;
}

void TAsymmetricMolecule::MakeSecondRank(const TMNode* Node, TSecondRankTensor& T,
                                         const std::string& Prefix) const {
  const int32_t r = Rep();
  const TabcAxis x = XAxisFor[r], y = YAxisFor[r], z = ZAxisFor[r];
  const double Txy = Node->GetParameterByName(Prefix + Pair(x, y));
  const double Txz = Node->GetParameterByName(Prefix + Pair(x, z));
  const double Tyz = Node->GetParameterByName(Prefix + Pair(y, z));
  const double Tzz = Node->GetParameterByName(Prefix + "zz");
  const double Txxmyy = Node->GetParameterByName(Prefix + "xxmyy");
  const double s6 = std::sqrt(6.0), s24 = std::sqrt(24.0);
  // The slot is q + 2, and each entry is the usual spherical component divided by sqrt 6;
  // HyperfineMatrixElement puts that root back in its prefactors. Since the tensor is traceless,
  // Tzz alone fixes q = 0: Tzz = 2 is stored as 1. The q = -1 entry is minus the conjugate of q =
  // 1, and q = -2 is the conjugate of q = 2.
  T[2] = Complex(Tzz / 2, 0);
  T[3] = Complex(-Txz / s6, -Tyz / s6);
  T[1] = Complex(Txz / s6, -Tyz / s6);
  T[4] = Complex(Txxmyy / s24, Txy / s6);
  T[0] = Complex(Txxmyy / s24, -Txy / s6);
}

// ---------------------------------------------------------------------------
// Nucleus and nuclear spin-spin pair

bool TAsymmetricTopNucleus::HasIdentical() {
  const TAsymmetricMolecule* m = AsymMolecule(this);
  if (!m) return false;
  // All five groups contain a proper twofold rotation, which can exchange equivalent nuclei; C1
  // and Ci have none and give false.
  const PG g = m->GetPointGroup();
  return g == PG::C2 || g == PG::D2 || g == PG::C2v || g == PG::C2h || g == PG::D2h;
}

std::unique_ptr<Exception> TAsymmetricTopNucleus::FixupProperties() {
  if (const TAsymmetricMolecule* m = AsymMolecule(this)) {
    m->MakeSecondRank(this, DipolarT, "T");
    m->MakeSecondRank(this, QuadrupoleChi, "CHI");
    const int32_t I = Spin();
    QuadrupoleNorm = I > 1 ? 1 / NJ::ThreeJ(I, -I, 4, 0, I, I) : 0;
    const int32_t r = m->Rep();
    // Relies on pCaa, pCbb and pCcc being consecutive and in the order of TabcAxis.
    auto C = [&](TabcAxis a) { return GetParameter(pCaa + int32_t(a)); };
    const double cx = C(XAxisFor[r]), cy = C(YAxisFor[r]), cz = C(ZAxisFor[r]);
    // The same combinations as in MakeSpherical for a diagonal tensor, which has no q = +-1 part.
    // Equal constants leave just the scalar.
    NSRScalar = -(cx + cy + cz) / std::sqrt(3.0);
    NSRTensor0 = (2 * cz - cx - cy) / std::sqrt(6.0);
    NSRTensor2 = (cx - cy) / 2;
  }
  return TNucleusWithSpin::FixupProperties();
}

std::string TAsymmetricTopNucleus::HelpOnParameter(int32_t i) const {
  // The texts are picked by i - paF, so their order must follow the parameter constants from paF
  // to pCcc.
  static constexpr const char* help[] = {
      "Nuclear spin - electron spin Fermi Contact interaction (I.S).",
      "Tzz = -(Txx+Tyy) component of Nuclear spin - electron spin dipole dipole interaction.",
      "Txx-Tyy component of Nuclear spin - electron spin dipole dipole interaction.",
      "ab component of Nuclear spin - electron spin dipole dipole interaction.",
      "ac component of Nuclear spin - electron spin dipole dipole interaction.",
      "bc component of Nuclear spin - electron spin dipole dipole interaction.",
      "zz component of Nuclear Quadrupole interaction.",
      "xx-yy component of Nuclear Quadrupole interaction.",
      "ab component of Nuclear Quadrupole interaction.",
      "ac component of Nuclear Quadrupole interaction.",
      "bc component of Nuclear Quadrupole interaction.",
      "aa component of Nuclear Spin - Rotation interaction.",
      "bb component of Nuclear Spin - Rotation interaction.",
      "cc component of Nuclear Spin - Rotation interaction."};
  if (i >= paF && i <= pCcc) return help[i - paF];
  return TNucleusWithSpin::HelpOnParameter(i);
}

std::unique_ptr<Exception> TAsymmetricTopSpinSpin::FixupProperties() {
  if (const TAsymmetricMolecule* m = AsymMolecule(this)) {
    try {
      m->MakeSecondRank(this, SpinSpinD, "D");
    } catch (const Exception& e) {
      // A failure while reading the constants is handed back as the result, and the base class
      // step is then left out.
      return std::make_unique<Exception>(e);
    }
  }
  return TSpinSpin::FixupProperties();
}

// ---------------------------------------------------------------------------
// Hyperfine factors

Complex TAsymmetricTop::HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                               int32_t SignB, TMNode* MNode, int32_t Rank) {
  auto* a = static_cast<TAsymmetricTopBasisState*>(A);
  auto* b = static_cast<TAsymmetricTopBasisState*>(B);
  const int32_t K = SignA * a->K, Kp = SignB * b->K;
  const int32_t N = a->N, Np = b->N, J = a->J, Jp = b->J, S = a->S, Sp = b->S;
  const int32_t dK = K - Kp; // doubled q
  Complex result;
  // All quantum numbers are doubled, so this is |q| > 2, beyond a second-rank tensor. It also
  // keeps 2 + dK / 2 within the five slots of the tensors read below.
  if (std::abs(dK) > 4) return result;
  const double rootN = std::sqrt(double(N + 1) * (Np + 1));
  if (auto* n = dynamic_cast<TAsymmetricTopNucleus*>(MNode)) {
    const int32_t I = n->Spin();
    if (Rank == 2) {
      const double reducedI = QuantumMath::ReducedMatrixElement(2, I);
      // The contact term is a scalar in the rotational space, so it needs equal N and K but may
      // connect different J.
      if (N == Np && K == Kp) {
        const double aF = n->GetParameter(TAsymmetricTopNucleus::paF);
        if (aF != 0) result.Re += aF * Phase(S + Np + J + 2) * NJ::SixJ(S, J, Np, Jp, S, 2);
      }
      const Complex& t = n->DipolarT[size_t(2 + dK / 2)];
      if (t.Re != 0 || t.Im != 0) {
        const double D = -Phase(N - K) * NJ::NineJ(N, Np, 4, S, S, 2, J, Jp, 2) *
                         NJ::ThreeJ(N, -K, 4, dK, Np, Kp) * std::sqrt(30.0 * (N + 1) * (Np + 1));
        result.Re += D * t.Re;
        result.Im += D * t.Im;
      }
      // These factors belong to the two electron-spin terms summed so far. The spin-rotation term
      // must be added afterwards, as it has its own roots and would vanish for S = 0 if scaled
      // here.
      const double f =
          QuantumMath::ReducedMatrixElement(2, S) * std::sqrt(double(J + 1) * (Jp + 1)) * reducedI;
      result.Re *= f;
      result.Im *= f;
      double s = 0;
      // The constants are diagonal, so there is no k = 1 part, and c stays 0 for dK = +-2. With dK
      // = +-4 the pass k = 0 picks up NSRTensor2 as well, but the three-j symbol is zero there and
      // drops it.
      for (int32_t k = 0; k <= 2; k += 2) {
        double c = 0;
        if (dK == 0)
          c = k == 0 ? n->NSRScalar : n->NSRTensor0;
        else if (std::abs(dK) == 4)
          c = n->NSRTensor2;
        if (c == 0) continue;
        const double w = NJ::ThreeJ(N, -K, 2 * k, dK, Np, Kp);
        if (w == 0) continue;
        // The two products are the two orders of the tensor and the angular momentum N. For N = Np
        // they are equal, and the factor 0.5 below turns their sum into one of them.
        s += c * Phase(N - K) * std::sqrt(2.0 * k + 1) * w *
             (QuantumMath::ReducedMatrixElement(2, Np) * NJ::SixJ(2, 2, 2 * k, Np, N, Np) +
              QuantumMath::ReducedMatrixElement(2, N) * NJ::SixJ(2, 2, 2 * k, N, Np, N));
      }
      if (s != 0)
        result.Re -= 0.5 * s * NJ::SixJ(Np, Jp, S, J, N, 2) *
                     std::sqrt(double(Np + 1) * (Jp + 1) * (J + 1) * (N + 1)) * Phase(S + Np + Jp) *
                     reducedI;
      return result;
    }
    if (Rank == 4) {
      const Complex& chi = n->QuadrupoleChi[size_t(2 + dK / 2)];
      if (n->QuadrupoleNorm == 0 || (chi.Re == 0 && chi.Im == 0)) return result;
      const double v = NJ::SixJ(N, J, S, Jp, Np, 4) * NJ::ThreeJ(N, -K, 4, dK, Np, Kp) *
                       Phase(Sp + 2 * N + Jp - K) * rootN * 0.5 *
                       std::sqrt(double(J + 1) * (Jp + 1)) * n->QuadrupoleNorm;
      result.Re += v * chi.Re;
      result.Im += v * chi.Im;
      return result;
    }
    throw Mixture::NotYet();
  }
  if (auto* ss = dynamic_cast<TAsymmetricTopSpinSpin*>(MNode)) {
    if (S != 0 || Sp != 0) throw Mixture::NotYet();
    int32_t p1 = NucleusPosition(ss->Bra()), p2 = NucleusPosition(ss->Ket());
    // Sorting makes p1 the nucleus coupled first; it also lets the single test p1 < 0 catch a
    // missing position of either nucleus.
    if (p1 > p2) std::swap(p1, p2);
    if (p1 < 0) throw Mixture::NotYet();
    auto* first = NucleusWithSpin(p1);
    auto* second = NucleusWithSpin(p2);
    if (!first || !second || !first->AsNext()) throw Mixture::NotYet();
    if (p1 >= a->NHyperfine() || p1 >= b->NHyperfine()) return result;
    const int32_t I12 = a->HyperfineAt(p1), I12p = b->HyperfineAt(p1);
    const int32_t I1 = first->Spin(), I2 = second->Spin();
    // The value is J I1.I2 from I12(I12+1) - I1(I1+1) - I2(I2+1), halved; doubled spins add a
    // further 4 to the divisor, hence 8. Two spins 1/2 give 1/4 of the parameter for I12 = 2 and
    // -3/4 for I12 = 0.
    if (Rank == 0) {
      // The scalar term is diagonal in every other quantum number.
      if (I12 == I12p && K == Kp && N == Np && J == Jp &&
          (a->Hyperfine == b->Hyperfine || *a->Hyperfine == *b->Hyperfine))
        result.Re = ss->GetParameter(TAsymmetricTopSpinSpin::pJ) *
                    (I12 * double(I12 + 2) - I1 * double(I1 + 2) - I2 * double(I2 + 2)) / 8;
      return result;
    }
    if (Rank == 4) {
      const Complex& d = ss->SpinSpinD[size_t(2 + dK / 2)];
      if (d.Re == 0 && d.Im == 0) return result;
      const double c = ss->PairElement(I12, I12p);
      if (c == 0) return result;
      // The sqrt(6) cancels the one divided out in MakeSecondRank.
      const double v = std::sqrt(6.0) * c * Phase(N - K) * rootN * NJ::ThreeJ(N, -K, 4, dK, Np, Kp);
      result.Re += v * d.Re;
      result.Im += v * d.Im;
      return result;
    }
    throw Mixture::NotYet();
  }
  throw Mixture::NotYet();
}
