// Hyperfine elements of one nucleus between signed Hund's case (a)
// components: the magnetic (a, b, c, d, cI, cIp and their J-dependent
// outline forms) and the electric quadrupole terms; and the nucleus node.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "orvante/molecules/linear/HundA.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"

// Computes hyperfine elements between two signed components from their J, Omega, Lambda and Sigma.
// HyperfineMatrixElement is the entry: it sorts by the class of the node and then by rank, and
// hands a spin-spin node to SpinSpinElement. Angular momenta, projections and ranks are doubled
// integers, so Rank 2 is a first-rank tensor and Rank 4 a second-rank one. A combination ruled out
// by selection gives zero, while a node class or rank with no formula throws NotYet.
ORV_CLASS_INFO(TLinearNucleus, "", Props::Parameter("a", pa), Props::Parameter("b", pb),
               Props::Parameter("c", pc), Props::Parameter("d", pd),
               Props::Parameter("eQq0", peQq0), Props::Parameter("eQq2", peQq2),
               Props::Parameter("cI", pcI), Props::Parameter("cIp", pcIp),
               Props::Parameter("aJ", paJ), Props::Parameter("bJ", pbJ),
               Props::Parameter("cJ", pcJ), Props::Parameter("dJ", pdJ),
               Props::Parameter("eQq0J", peQq0J), Props::Parameter("eQq2J", peQq2J))
ORV_CLASS_INFO(TLinearSpinSpin, "", Props::Parameter("J", pJ), Props::Parameter("S", pS))

namespace {

using QuantumNumber::Minus;

// Entries run parallel to the parameter indices from pa to peQq2J, because HelpOnParameter
// subtracts pa to find its string. Adjacent literals join into one entry, so a lost or added comma
// shifts the texts after it.
const char* const NucleusHelp[] = {
    "Nuclear spin - orbit interaction (I.L).",
    "Nuclear spin - electron spin (I.S). Note that b = bF - c/3.",
    "Nuclear spin - electron spin dipole dipole interaction diagonal in Lambda.",
    "Nuclear spin - electron spin dipole dipole interaction off diagonal in Lambda by 2.",
    "Nuclear quadrupole coupling constant diagonal in Lambda.",
    "Nuclear quadrupole coupling constant off diagonal in Lambda by 2.",
    "Nuclear spin rotation (I.J).",
    "Nuclear spin rotation (I.J) off diagonal in Lambda by 2.",
    "Centrifugal distortion of nuclear spin - orbit interaction (I.L). (Outline implementation)",
    "Centrifugal distortion of nuclear spin - electron spin (I.S). (Outline implementation)",
    "Centrifugal distortion of nuclear spin - electron spin dipole dipole interaction diagonal in "
    "Lambda. (Outline implementation)",
    "Centrifugal distortion of nuclear spin - electron spin dipole dipole interaction off diagonal "
    "in Lambda by 2.",
    "Centrifugal distortion of nuclear quadrupole coupling constant diagonal in Lambda. (Outline "
    "implementation)",
    "Centrifugal distortion of nuclear quadrupole coupling constant off diagonal in Lambda by 2. "
    "(Outline implementation)"};

// sqrt(j(j+1)(2j+1)) of a doubled j: the reduced element of j itself.
double Reduced(int32_t j2) {
  const double j = j2 / 2.0;
  return std::sqrt(j * (j + 1) * (2 * j + 1));
}

// The J-dependence of the outline constants. It is J(J + 1/2) at the mean
// J, not J(J + 1): files fitted with these constants rely on the form.
double OutlineW(int32_t J1, int32_t J2) {
  // The sum of two doubled values is four times the mean J. For J1 = J2 = 3 this gives 6 * 8 / 16
  // = 3, which is 1.5 * 2.
  return double(J1 + J2) * double(J1 + J2 + 2) / 16.0;
}

} // namespace

double HundA::DHyp(int32_t J1, int32_t O1, int32_t S1, int32_t J2, int32_t O2, int32_t S2,
                   int32_t S) {
  // Omega and Sigma must change by equal and opposite amounts, so Lambda changes by twice the
  // Omega step. From Lambda 1, Sigma -1/2 to Lambda -1, Sigma 1/2, O1 - O2 = 1 + 1 and S2 - S1 = 1
  // + 1 agree.
  if (O1 - O2 != S2 - S1) return 0;
  const int32_t q = O1 - O2;
  const double w = NJ::ThreeJ(J1, -O1, 2, q, J2, O2);
  if (w == 0) return 0;
  return Minus(J1 - O1 + S - S1) * w * NJ::ThreeJ(S, -S1, 2, -q, S, S2) * Reduced(S);
}

std::string TLinearNucleus::HelpOnParameter(int32_t i) const {
  if (i >= pa && i <= peQq2J) return NucleusHelp[i - pa];
  return TNucleusWithSpin::HelpOnParameter(i);
}

bool TLinearNucleus::HasIdentical() {
  auto* m = dynamic_cast<TLinearMolecule*>(Molecule());
  return m && m->Symmetric();
}

TMNodeClass TLinear::SpinSpinType() {
  return &TLinearSpinSpin::StaticClassInfo();
}

TMNodeClass TLinear::NucleusType() {
  return &TLinearNucleus::StaticClassInfo();
}

Complex TLinear::HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                        int32_t SignB, TMNode* MNode, int32_t Rank) {
  auto* n = dynamic_cast<TLinearNucleus*>(MNode);
  if (!n) {
    if (auto* ss = dynamic_cast<TLinearSpinSpin*>(MNode))
      return SpinSpinElement(A, B, SignA, SignB, ss, Rank);
    throw Mixture::NotYet();
  }
  auto* bra = static_cast<TLinearBasisState*>(A);
  auto* ket = static_cast<TLinearBasisState*>(B);
  auto* st1 = static_cast<TLinear*>(A->State);
  auto* st2 = static_cast<TLinear*>(B->State);
  // The ket's S serves both sides, so the formulas assume equal electron spin in bra and ket.
  const int32_t J1 = A->J, J2 = B->J, S = st2->S();
  const int32_t O1 = SignA * bra->Omega, O2 = SignB * ket->Omega;
  const int32_t L1 = st1->Lambda() * SignA, L2 = st2->Lambda() * SignB;
  const int32_t Sg1 = O1 - L1, Sg2 = O2 - L2, q = O1 - O2;
  const int32_t I = n->Spin();
  const double W = OutlineW(J1, J2);
  auto P = [n](int32_t i) { return n->GetParameter(i); };

  if (Rank == 2) {
    double R = 0;
    if (L1 == L2) {
      if (Sg1 == Sg2) R = (P(TLinearNucleus::pa) + P(TLinearNucleus::paJ) * W) * (L2 / 2.0);
      const double t = NJ::ThreeJ(S, -Sg1, 2, q, S, Sg2);
      if (t != 0) {
        const double s = Reduced(S);
        // For q = 0 the phase, t and s multiply to Sigma, so this is the contact part, (b + c/3)
        // Sigma.
        R += Minus(S - Sg1) *
             ((P(TLinearNucleus::pb) + P(TLinearNucleus::pc) / 3) +
              (P(TLinearNucleus::pbJ) + P(TLinearNucleus::pcJ) / 3) * W) *
             t * s;
        // For q = 0 the symbol is sqrt(2/15), so the factor is 2c/3 and makes b + c with the line
        // above. For q = 2 or -2 it is 1/sqrt(30) with the opposite phase, which gives -c/3 and
        // leaves b alone.
        R += Minus(S + q - Sg1) * (P(TLinearNucleus::pc) + P(TLinearNucleus::pcJ) * W) * t *
             NJ::ThreeJ(2, -q, 4, 0, 2, q) * std::sqrt(30.0) * s / 3;
      }
      // This scales the a, b and c terms only, so it must stay before cI is added, which has no
      // such symbol.
      R = Minus(J1 - O1) * R * NJ::ThreeJ(J1, -O1, 2, q, J2, O2);
      if (Sg1 == Sg2 && J1 == J2) {
        const double j = J1 / 2.0;
        // The common root at the end supplies 2j + 1 for equal J and turns this into cI times the
        // reduced element of J.
        R += P(TLinearNucleus::pcI) * std::sqrt(j * (j + 1) / (2 * j + 1));
      }
    } else if (std::abs(L1 - L2) == 4) {
      const double d = P(TLinearNucleus::pd), dJ = P(TLinearNucleus::pdJ);
      auto N2 = [&](int32_t J, int32_t L, int32_t a, int32_t b) { return Nrn(2, J, L, S, a, b); };
      if (2 * (O1 - O2) == L1 - L2) {
        // N^2 is diagonal on this path, so the symmetrised product is the mean of the two sides'
        // values. A zero dJ skips both Nrn calls.
        const double f = dJ == 0 ? d : d + dJ * (N2(J1, L1, O1, O1) + N2(J2, L2, O2, O2)) / 2;
        R = HundA::DHyp(J1, O1, Sg1, J2, O2, Sg2, S) * f;
      } else if (dJ != 0) {
        // The d operator alone does not connect these components, but N^2 can shift Omega by one
        // unit before or after it. DHyp returns zero for the neighbour whose Sigma change does not
        // fit.
        double sum = 0;
        for (const int32_t Om : {O1 - 2, O1 + 2}) {
          if (std::abs(Om - L2) <= S)
            sum += HundA::DHyp(J1, O1, Sg1, J2, Om, Om - L2, S) * N2(J2, L2, Om, O2);
          if (std::abs(Om - L1) <= S)
            sum += HundA::DHyp(J1, Om, Om - L1, J2, O2, Sg2, S) * N2(J1, L1, O1, Om);
        }
        R += dJ / 2 * sum;
      }
      const double cIp = P(TLinearNucleus::pcIp);
      if (Sg1 == Sg2 && cIp != 0) {
        // Omega changes by two units, taken in two equal steps through the mean: O1 = 3, O2 = -1
        // gives Ob = 1, m = 2. X1 has the middle function at J2, X2 at J1, and the half averages
        // them.
        const int32_t Ob = (O1 + O2) / 2, m = O1 - Ob;
        const double X1 = Minus(J2 - Ob) * NJ::ThreeJ(J1, -O1, 2, m, J2, Ob) *
                          NJ::ThreeJ(J2, -Ob, 2, m, J2, O2) * Reduced(J2);
        const double X2 = Minus(J1 - Ob) * NJ::ThreeJ(J1, -O1, 2, m, J1, Ob) *
                          NJ::ThreeJ(J1, -Ob, 2, m, J2, O2) * Reduced(J1);
        R -= cIp / 2 * Minus(J1 - O1) * (X1 + X2);
      }
    } else {
      return 0.0;
    }
    return R * Reduced(I) * std::sqrt(double(J1 + 1) * double(J2 + 1));
  }
  if (Rank == 4) {
    // A spin below 1 has no quadrupole moment: the reduced element below
    // would divide by a zero 3j symbol.
    if (Sg1 != Sg2 || I < 2) return 0.0;
    double R = 0;
    // Sigma is equal here, so q is the change of Lambda; values other than 0 and 4 in size leave R
    // zero.
    if (q == 0)
      R = P(TLinearNucleus::peQq0) / 2 + P(TLinearNucleus::peQq0J) * W;
    else if (std::abs(q) == 4)
      R = P(TLinearNucleus::peQq2) * std::sqrt(6.0) / 12 + P(TLinearNucleus::peQq2J) * W;
    if (R == 0) return 0.0;
    return Minus(O2 + J2 + q) * R * std::sqrt(double(J1 + 1) * double(J2 + 1)) *
           NJ::ThreeJ(4, -q, J2, -O2, J1, O1) / (2 * NJ::ThreeJ(I, -I, 4, 0, I, I));
  }
  throw Mixture::NotYet();
}

Complex TLinear::SpinSpinElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                 TLinearSpinSpin* ss, int32_t Rank) {
  int32_t p1 = NucleusPosition(ss->Bra()), p2 = NucleusPosition(ss->Ket());
  // With the smaller position first, one test for a negative value covers both nuclei.
  if (p1 > p2) std::swap(p1, p2);
  if (p1 < 0) throw Mixture::NotYet();
  TNucleusWithSpin* first = NucleusWithSpin(p1);
  TNucleusWithSpin* second = NucleusWithSpin(p2);
  // Only a pair of equivalent nuclei couples its spins here.
  if (!first || !second || !first->AsNext()) throw Mixture::NotYet();
  if (Rank != 0 && Rank != 4) throw Mixture::NotYet();
  if (p1 >= A->NHyperfine() || p1 >= B->NHyperfine()) return 0.0;
  auto* bra = static_cast<TLinearBasisState*>(A);
  auto* ket = static_cast<TLinearBasisState*>(B);
  const int32_t O1 = SignA * bra->Omega, O2 = SignB * ket->Omega;
  const int32_t L1 = static_cast<TLinear*>(A->State)->Lambda() * SignA;
  const int32_t L2 = static_cast<TLinear*>(B->State)->Lambda() * SignB;
  if (L1 != L2 || O1 != O2) return 0.0;
  const int32_t F1 = A->HyperfineAt(p1), F2 = B->HyperfineAt(p1);
  if (Rank == 0) {
    if (F1 != F2) return 0.0;
    const int32_t I1 = first->Spin(), I2 = second->Spin();
    // All spins are doubled, hence 8 and not 2. Two spins 1/2 give (8 - 3 - 3) / 8 = 1/4 for F1 =
    // 2 and (0 - 6) / 8 = -3/4 for F1 = 0.
    return ss->GetParameter(TLinearSpinSpin::pJ) *
           (F1 * double(F1 + 2) - I1 * double(I1 + 2) - I2 * double(I2 + 2)) / 8;
  }
  const double R = ss->GetParameter(TLinearSpinSpin::pS) * std::sqrt(6.0) * ss->PairElement(F1, F2);
  if (R == 0) return 0.0;
  const int32_t J1 = A->J, J2 = B->J;
  return Minus(J1 - O1) * R * std::sqrt(double(J1 + 1) * double(J2 + 1)) *
         NJ::ThreeJ(J1, -O1, 4, 0, J2, O2);
}
