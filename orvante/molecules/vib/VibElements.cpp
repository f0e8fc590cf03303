// The electronic state's answers to the engine's element calls: the
// vibronic energy (term values, spin-orbit, spin-spin, o-type doubling,
// Renner-Teller coupling), the elements of vibrational perturbations, and
// the estimated origin. Every function of a vibrating molecule's block is
// a TVibrationalBasisState (the basis builder makes only those).
#include <climits>
#include <cstdlib>
#include <memory>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "orvante/molecules/vib/VibPerturbation.h"

// Computes energies and couplings between product functions from their lists of quantum numbers.
// VibronicElement does the work within one electronic state: the engine reaches it through
// RotationalMatrixElement, and EstimatedStateOrigin uses its diagonal part to find the lowest spin
// component. Vibrational perturbations and Franck-Condon transitions pass to their own nodes once
// the selection rules here are met. Throughout, SignA and SignB multiply the signed numbers l, Λ
// and Ω, so one stored function serves for itself and its mirror image.
double TElectronicState::VibronicElement(const TVibrationalBasisState& A,
                                         const TVibrationalBasisState& B, int32_t SignA,
                                         int32_t SignB) const {
  const TVibratingMolecule* m =
      MoleculeNode ? static_cast<const TVibratingMolecule*>(MoleculeNode) : Molecule();
  const int32_t nModes = int32_t(Modes.size());
  const Vib::TModeInfo* info = m->ModeInfo.data();
  const int32_t* a = A.Qnos.data();
  const int32_t* b = B.Qnos.data();
  const int32_t n = m->NQnos;
  const int32_t lambdaE = m->AngularMomentum(Symmetry(), 0);
  const int32_t spin = S();
  const bool electronic = lambdaE > 0 || spin > 0;
  // The diagonal is recognised by address and sign, not by equal numbers. The same function with
  // opposite signs is a coupling to its mirror image and goes on to the off-diagonal part.
  if (&A == &B && SignA == SignB) {
    Extended e = GetParameter(pOrigin);
    for (int32_t i = 0; i < nModes; ++i) {
      const TVibrationalMode* mode = Modes[size_t(i)];
      // x is v plus half the degeneracy, and the polynomial in x is evaluated from the inside out.
      // With pOmega = 1000, pxOmega = -5, degeneracy 1 and v = 1, x is 1.5 and the term is 1.5 *
      // (1000 - 7.5) = 1488.75.
      const Extended x = a[i] + 0.5L * info[i].Degeneracy;
      e += x * (mode->GetParameter(TVibrationalMode::pOmega) +
                x * (mode->GetParameter(TVibrationalMode::pxOmega) +
                     x * (mode->GetParameter(TVibrationalMode::pyOmega) +
                          x * mode->GetParameter(TVibrationalMode::pzOmega))));
      if (info[i].LIndex >= 0) {
        const int32_t l = a[info[i].LIndex];
        e += mode->GetParameter(TVibrationalMode::pgll) * l * l;
      }
    }
    if (electronic && m->HasLambdaOmega) {
      const int32_t L = SignA * a[n - 2];
      // Λ and Ω are doubled, so their difference is 2Σ and each product of two is divided by 4.
      // For Λ = 1 and Σ = ½ the spin-orbit part is pA * 1 * 2 / 4, half of pA, and the spin-spin
      // part vanishes, as 3 * 1 - 1 * 3 = 0.
      const int32_t sigma2 = SignA * a[n - 1] - L;
      e += GetParameter(pA) * sigma2 * L / 4.0L + (2.0L / 3.0L) * GetParameter(pLambdaSS) *
                                                      (3 * sigma2 * sigma2 - spin * (spin + 2)) /
                                                      4.0L;
    }
    return double(e);
  }
  if (lambdaE == 0 || !m->HasLambdaOmega) return 0;
  const int32_t La = SignA * a[n - 2], Lb = SignB * b[n - 2];
  // What remains couples Λ with -Λ; any other pair gives 0.
  if (La != -Lb) return 0;
  const int32_t Wa = SignA * a[n - 1], Wb = SignB * b[n - 1];
  const int32_t sa = Wa - La, sb = Wb - Lb;
  if (sa != sb) {
    // o-type doubling: the vibrational part is unchanged.
    if (Wa != Wb) return 0;
    for (int32_t i = 0; i < nModes; ++i) {
      if (a[i] != b[i]) return 0;
      const int32_t li = info[i].LIndex;
      if (li >= 0 && SignA * a[li] != SignB * b[li]) return 0;
    }
    return GetParameter(po) / 2 * QuantumMath::RL(spin, sa, sb);
  }
  // Renner-Teller: exactly one degenerate mode changes its signed l.
  int32_t k = -1;
  for (int32_t i = 0; i < nModes; ++i) {
    const int32_t li = info[i].LIndex;
    const bool lSame = li < 0 || SignA * a[li] == SignB * b[li];
    // A mode that keeps its signed l must keep its v as well. The first mode that changes l is
    // remembered in k, and a second one makes the element 0.
    if (lSame) {
      if (a[i] != b[i]) return 0;
      continue;
    }
    if (k >= 0) return 0;
    k = i;
  }
  if (k < 0) return 0;
  const int32_t lk = info[k].LIndex;
  return Modes[size_t(k)]->GetParameter(TVibrationalMode::pepsOmega) *
         Vib::VNVPLL(a[k], SignA * a[lk], lambdaE, b[k], SignB * b[lk]);
}

Complex TElectronicState::RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                  int32_t SignB, TMNode*, int32_t Flag) {
  const auto& a = static_cast<const TVibrationalBasisState&>(*A);
  const auto& b = static_cast<const TVibrationalBasisState&>(*B);
  switch (TMatElemType(Flag)) {
  case TMatElemType::meHrot:
    if (A->SymmetryNumber != B->SymmetryNumber || A->J != B->J)
      throw Exception("Bad TElectronicState.RotationalMatrixElement call");
    return VibronicElement(a, b, SignA, SignB);
  case TMatElemType::meWidth:
    // The width belongs to the diagonal alone, so a function and its mirror image are not joined
    // by it.
    return A == B && SignA == SignB ? GetParameter(pWidth) : 0.0;
  default:
    throw Mixture::NotYet();
  }
}

Complex TElectronicState::RotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B,
                                                              int32_t SignA, int32_t SignB,
                                                              TMNode* MNode, int32_t Flag) {
  if (TMatElemType(Flag) != TMatElemType::meHrot) throw Mixture::NotYet();
  // Only J has to agree here; unlike in the meHrot case above, the symmetry numbers are not
  // compared.
  if (A->J != B->J) throw Exception("TElectronicState.PerturbationMatrixElement");
  const auto& a = static_cast<const TVibrationalBasisState&>(*A);
  const auto& b = static_cast<const TVibrationalBasisState&>(*B);
  return static_cast<const TVibrationalPerturbation*>(MNode)->MatrixElement(a.Qnos, b.Qnos, SignA,
                                                                            SignB);
}

double TElectronicState::EstimatedStateOrigin() {
  const TVibratingMolecule* m = Molecule();
  if (!m) return GetParameter(pOrigin);
  if (int32_t(Modes.size()) != m->NModes()) AdjustModes(true);
  // This function belongs to no block. It has v = 0 and l = 0 throughout, and passing the same
  // object twice below is what selects the diagonal energy.
  TVibrationalBasisState f(nullptr, 0, 0, 0);
  f.State = this;
  f.Qnos.assign(size_t(m->NQnos), 0);
  const int32_t n = m->NQnos;
  const int32_t lambda = m->AngularMomentum(Symmetry(), 0);
  if (m->HasLambdaOmega) f.Qnos[size_t(n - 2)] = lambda;
  double best = 0;
  // Σ is doubled, so the step is 2: S() = 1 gives -1 and 1. The positive Λ is enough, because the
  // energy does not change when Λ and Σ both change sign.
  for (int32_t sigma = -S(); sigma <= S(); sigma += 2) {
    if (m->HasLambdaOmega) f.Qnos[size_t(n - 1)] = lambda + sigma;
    const double e = VibronicElement(f, f, 1, 1);
    if (sigma == -S() || e < best) best = e;
  }
  return best;
}

Complex TElectronicState::RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B,
                                                            int32_t SignA, int32_t SignB,
                                                            TMNode* MNode, int32_t,
                                                            int32_t& Component) {
  // The returns of 0 below leave this value in place; Component becomes 0 only when an overlap is
  // evaluated.
  Component = INT32_MIN;
  if (!MNode || MNode->ClassInfo() != &TMultidimensionalFCF::StaticClassInfo())
    throw Mixture::NotYet();
  auto* fcf = static_cast<TMultidimensionalFCF*>(MNode);
  auto* a = static_cast<TVibrationalBasisState*>(A);
  auto* b = static_cast<TVibrationalBasisState*>(B);
  if (fcf->AllowedVerdict.load(std::memory_order_relaxed) != 1) return 0;
  auto* m = static_cast<TVibratingMolecule*>(MoleculeNode ? MoleculeNode : Molecule());
  if (!m->GroupInfo().Allowed(a->SymmetryNumber, fcf->ResolvedSymmetry, b->SymmetryNumber,
                              m->HalfSpinFlag()))
    return 0;
  int32_t sa = SignA, sb = SignB;
  if (m->HasLambdaOmega) {
    const int32_t n = m->NQnos;
    int32_t La = a->Qnos[size_t(n - 2)] * sa, Lb = b->Qnos[size_t(n - 2)] * sb;
    const int32_t Sa = a->Qnos[size_t(n - 1)] * sa - La, Sb = b->Qnos[size_t(n - 1)] * sb - Lb;
    // Two functions whose Σ differ only in sign can still combine if one is replaced by its mirror
    // image: b if its Λ is not 0, otherwise a. Λ = 0, Σ = ½ with Λ = 1, Σ = -½ becomes Λ = 0 with
    // Λ = -1, both with Σ = ½. The changed sign also applies to the l values compared below.
    if (Sa != Sb && a->SymmetrySign == 0 && b->SymmetrySign == 0 && fcf->ResolvedSymmetry != 0 &&
        std::abs(La - Lb) == fcf->ResolvedSymmetry) {
      if (Sa != -Sb) return 0;
      if (Lb != 0) {
        sb = -sb;
        Lb = -Lb;
      } else {
        sa = -sa;
        La = -La;
      }
    }
    if (La * Lb < 0) return 0;
  }
  // The signed l of each degenerate mode must be the same on both sides.
  for (const Vib::TModeInfo& info : m->ModeInfo)
    if (info.LIndex >= 0 && a->Qnos[size_t(info.LIndex)] * sa != b->Qnos[size_t(info.LIndex)] * sb)
      return 0;
  // The overlap is real: a pair asked for from the ket's side reads the
  // same entry.
  const bool swapped =
      a->State == fcf->KetState && b->State == fcf->BraState && fcf->BraState != fcf->KetState;
  const double fc = swapped ? fcf->CachedOverlap(b, a) : fcf->CachedOverlap(a, b);
  Component = 0;
  return fcf->GetParameter(TSingleTransitionMoment::pStrength) * fc;
}

Complex TElectronicState::HyperfineMatrixElement(TBasisState*, TBasisState*, int32_t, int32_t,
                                                 TMNode*, int32_t) {
  throw Mixture::NotYet();
}
