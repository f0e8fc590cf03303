// Assembly of a block's Hamiltonian: the element between two functions of a
// state (hyperfine terms recoupled outward, symmetrised combinations), the
// perturbations between states, and the factoring of the matrix into its
// connected blocks.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/TransitionMoments.h"
#include "utils/ComplexMatrix.h"
#include "utils/EigBlock.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/nj.h"

namespace {

inline Complex operator+(const Complex& a, const Complex& b) {
  return a.Add(b);
}
inline Complex operator*(const Complex& a, double x) {
  return a.Times(x);
}
inline bool NonZero(const Complex& z) {
  return z.Re != 0 || z.Im != 0;
}
// (-1)^(x/2) of an even doubled sum.
inline double Phase(int32_t x) {
  // The remainder is compared with 0 and not with 1 because it is negative for negative sums: x =
  // -2 gives -1, which still has to count as odd.
  return ((x / 2) % 2 == 0) ? 1.0 : -1.0;
}
// Zero counts as negative here, so callers use it only for a symmetry sign they have found to be
// nonzero.
inline double Sign(int32_t x) {
  return x <= 0 ? -1.0 : 1.0;
}

// i^k for any integer k.
Complex IPower(int32_t k) {
  // Adding 4 before the second remainder brings negative exponents into 0 to 3: k = -1 becomes 3
  // and gives -i.
  switch (((k % 4) + 4) % 4) {
  case 0:
    return {1, 0};
  case 1:
    return {0, 1};
  case 2:
    return {-1, 0};
  default:
    return {0, -1};
  }
}

const char* CheckName(TSymCheck c) {
  switch (c) {
  case TSymCheck::MustEqual:
    return "MustEqual";
  case TSymCheck::MayCancel:
    return "MayCancel";
  case TSymCheck::NoCheck:
    return "NoCheck";
  default:
    return "FullSum";
  }
}

double SmallEOf(const TState* S) {
  return S->MixtureNode ? S->MixtureNode->GetParameter(TMixture::pSmallE) : 0.0;
}

// Within |x - y| <= max(min(|x|, |y|) * 1e-12, 1e-12).
bool Close(double x, double y) {
  // The tolerance is absolute up to magnitude 1 and relative to the smaller value above it: at
  // 1000 a difference of 5e-10 passes, at 1 it does not.
  return std::fabs(x - y) <= std::max(std::min(std::fabs(x), std::fabs(y)) * 1e-12, 1e-12);
}

// The Stark and Zeeman terms of a field block: the dipole moments of every
// group joining the manifold with itself, electric ones times E, magnetic
// ones times B, in the block's energy units. Only the Hamiltonian takes them; a
// width or derivative request of another kind has no field term.
void AddStaticFieldTerms(TEigenvalues* E, TComplexMatrix& M, std::vector<TBigSet>* Sets,
                         double SmallE) {
  TManifold* man = E->Manifold;
  TMolecule* mol = man ? man->Molecule() : nullptr;
  if (!mol) return;
  const TMixture* x = man->Mixture();
  const TEnergyUnits units = x ? x->GetEUnits() : TResonanceUnits::cm1;
  const double mhz = double(Units::ConversionFactor(TResonanceUnits::MHz, units));
  // Entry 0 scales the electric moments and entry 1 the magnetic ones, in the order of `kind`
  // below. A field that is off gives a zero factor, and its moment matrix is then never built.
  const double factors[2] = {mhz * E->Fields.E * 1e-27 / Units::SpeedOfLightTimesPlanck,
                             mhz * E->Fields.B * Units::BohrMagnetonOverPlanck * 1e-6};
  const int32_t n = E->NBasis;
  const bool complex = x && x->GetFlag(TMixture::sAllowComplex);
  // The groups of the pair (manifold, manifold), in child order.
  for (int32_t c = 0; c < mol->Count(); ++c) {
    auto* g = dynamic_cast<TTransitionMoments*>(mol->GetItem(c));
    if (!g || g->Bra() != man || g->Ket() != man) continue;
    for (int32_t kind = 0; kind < 2; ++kind) {
      const double f = factors[kind];
      if (f == 0) continue;
      const bool electric = kind == 0;
      {
        // A uniform field couples through the dipole (rank 1, doubled 2).
        std::unique_ptr<TComplexMatrix> T = g->OriginalTransitionMatrix(
            E, E, 2, nullptr, false, electric, !electric, nullptr, true);
        if (!T) continue;
        for (int32_t i = 1; i <= n; ++i)
          for (int32_t j = 1; j <= i; ++j) {
            const Complex t = T->GetValue(i, j);
            const Complex v = t.Times(f);
            // The size test is on the scaled term, and it comes before the union of sets below, so
            // a negligible coupling neither changes the matrix nor joins two blocks.
            if (MathSup::IsZero(v, SmallE)) continue;
            const Complex r = T->GetValue(j, i);
            // The moment matrix should be Hermitian, so the element is held against the conjugate
            // of its mirror. Apart from the case that throws, a mismatch is only logged and the
            // lower triangle's value is used for both halves.
            if (!Close(t.Re, r.Re) || !Close(t.Im, -r.Im)) {
              // Without complex arithmetic an imaginary moment element is
              // kept as its imaginary part (right for intensities, which
              // square it); the field term would then be the real symmetric
              // matrix the lower triangle makes, and every level in the field
              // wrong. Such an element shows as a real antisymmetric pair.
              if (!complex && t.Im == 0 && r.Im == 0 && Close(t.Re, -r.Re))
                throw EReportException(
                    "An imaginary transition moment element in a field needs complex arithmetic: "
                    "set AllowComplex in the mixture");
              Worker::Log().WriteLn("Transition Matrix not symmetric:" + FloatToStr(t.Re) + "," +
                                    FloatToStr(t.Im) + " " + FloatToStr(r.Re) + "," +
                                    FloatToStr(r.Im));
            }
            // Records that functions i and j are coupled. Without this the factoring could put
            // them into different blocks and the field term between them would be lost.
            if (Sets && i != j) (*Sets)[size_t(i)].OrIn((*Sets)[size_t(j)]);
            // The term is added to what the zero-field and perturbation passes left in the matrix,
            // so those have to run first. The mirror is written from the sum and not added to
            // separately, which keeps the matrix Hermitian.
            const Complex sum = M.GetValue(i, j) + v;
            M.AutoSetValue(i, j, sum);
            if (i != j) M.AutoSetValue(j, i, sum.Conjg());
          }
      }
    }
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Elements of one state

Complex TState::CheckedRotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                               int32_t SignB, TMNode* MNode, int32_t Flag) {
  // The three Checked functions share one signature so that the symmetrising sum can call them
  // through a member pointer. They return the numeric element unchanged; the comparison is a side
  // effect, made only while expression checking is on.
  const Complex r = RotationalMatrixElement(A, B, SignA, SignB, MNode, Flag);
  if (MatrixElements::ExprChecking.load(std::memory_order_relaxed) &&
      TMatElemType(Flag) == TMatElemType::meHrot) {
    CheckMatrixElementsAvailable(true);
    CheckedMatrixElement(A, B, SignA, SignB, RotationalElements, r, nullptr, false);
  }
  return r;
}

Complex TState::CheckedRotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B,
                                                           int32_t SignA, int32_t SignB,
                                                           TMNode* MNode, int32_t Flag) {
  const Complex r = RotationalPerturbationMatrixElement(A, B, SignA, SignB, MNode, Flag);
  if (MatrixElements::ExprChecking.load(std::memory_order_relaxed)) {
    if (auto* p = dynamic_cast<TPerturbation*>(MNode);
        p && p->CheckMatrixElementsAvailable() && !p->ElementsAbsent)
      CheckedMatrixElement(A, B, SignA, SignB, p->SecondaryElements(), r, p, false);
  }
  return r;
}

Complex TState::CheckedHyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                              int32_t SignB, TMNode* MNode, int32_t Flag) {
  const Complex r = HyperfineMatrixElement(A, B, SignA, SignB, MNode, Flag);
  if (MatrixElements::ExprChecking.load(std::memory_order_relaxed)) {
    // Spin-spin terms come this way too and have no symbolic set: only a
    // nucleus is checked.
    if (auto* n = dynamic_cast<TNucleus*>(MNode)) {
      n->CheckMatrixElementsAvailable();
      // Flag is the doubled tensor rank here: 2 selects the rank 1 list and 4 the rank 2 list.
      CheckedMatrixElement(A, B, SignA, SignB, Flag / 2 == 1 ? n->Elements1 : n->Elements2, r, n,
                           false);
    }
  }
  return r;
}

// Combines the elements between the signed components of A and B into the element between their
// symmetrised functions. A symmetry sign of 0 means the function is a single component; otherwise
// it is a normalised pair whose second member carries that sign. Func supplies the signed
// elements, and Flag is passed on to it as a kind or a rank.
Complex TState::SymmetrizedRotationalMatrixElement(TBasisState* A, TBasisState* B, TMNode* MNode,
                                                   int32_t Flag, TMatrixElementFunction Func,
                                                   TSymCheck Check) {
  auto f = [&](int32_t a, int32_t b) { return (this->*Func)(A, B, a, b, MNode, Flag); };
  Complex R = f(1, 1);
  const int32_t sa = A->SymmetrySign, sb = B->SymmetrySign;
  if (sa == 0 && sb != 0) {
    // Only one side is a pair, so a single factor 1/sqrt(2) remains. With both elements 1 and sign
    // +1 the result is sqrt(2).
    R = (R + f(1, -1) * Sign(sb)) * M_SQRT1_2;
  } else if (sa != 0 && sb == 0) {
    R = (R + f(-1, 1) * Sign(sa)) * M_SQRT1_2;
  } else if (sa != 0 && sb != 0) {
    // Without the strict setting, halves that differ only in sign are accepted and allowed to
    // cancel.
    if (!StrictSymmetryCheck && Check == TSymCheck::MustEqual) Check = TSymCheck::MayCancel;
    Complex T;
    // The tests run from exact equality to agreement within tolerance, and a failure logs all four
    // signed elements before it throws. The number tells whether the first terms (1) or the full
    // halves (2) disagreed.
    auto stage = [&](int32_t n) {
      if (Check == TSymCheck::FullSum) return;
      if (MathSup::IsEqual(T, R)) return;
      if (Check == TSymCheck::MayCancel && T.Re == -R.Re && T.Im == -R.Im) return;
      if (MathSup::SameValue(T, R)) return;
      if (Check == TSymCheck::MayCancel && MathSup::SameValue(std::fabs(T.Re), std::fabs(R.Re)) &&
          MathSup::SameValue(std::fabs(T.Im), std::fabs(R.Im)))
        return;
      TextChannel& log = Worker::Log();
      log.WriteLn("Symmetry mismatch " + IntToStr(n) + " " + CheckName(Check) + ":" +
                  FloatToStr(R.Re) + "," + FloatToStr(R.Im) + " " + FloatToStr(T.Re) + "," +
                  FloatToStr(T.Im) + " " + A->BasisLabel() + " " + B->BasisLabel() + " " +
                  GetName());
      log.WriteLn(f(1, 1).Str('i'));
      log.WriteLn(f(1, -1).Str('i'));
      log.WriteLn(f(-1, 1).Str('i'));
      log.WriteLn(f(-1, -1).Str('i'));
      throw Exception("Symmetry mismatch " + IntToStr(n));
    };
    const bool check = Check != TSymCheck::NoCheck;
    if (check) {
      // Two pairs give four terms with a factor 1/2. R gathers the two with A's sign +1, T the two
      // with -1. When the halves agree, (R + T) / 2 is R itself, so T serves as a check and R
      // needs no further factor.
      T = f(-1, -1) * Sign(sa * sb);
      stage(1);
    }
    R = R + f(1, -1) * Sign(sb);
    if (check) {
      T = T + f(-1, 1) * Sign(sa);
      stage(2);
    }
    // Here T may be -R, in which case the mean is zero and R alone would be wrong.
    if (Check == TSymCheck::MayCancel) R = (R + T) * 0.5;
  }
  // Functions may carry a phase i^PhaseExponent, and the element takes the difference: 1 turns a
  // real element into an imaginary one, 2 flips its sign. This must precede the real-only step
  // below, which judges the final value.
  if (A->PhaseExponent != B->PhaseExponent)
    R = R.Times(IPower(B->PhaseExponent - A->PhaseExponent));
  // In real arithmetic a purely imaginary element is stored as its imaginary part and a negligible
  // imaginary part is dropped. A true mixture of both cannot be represented, so it throws.
  if (!ComplexAllowed) {
    if (std::fabs(R.Im) > SmallEOf(this)) {
      if (R.Re == 0)
        R = Complex(R.Im, 0);
      else
        throw EReportException("Complex matrix element");
    } else {
      R.Im = 0;
    }
  }
  return R;
}

Complex TState::SymmetrizedHyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t Rank,
                                                  TMatrixElementFunction Func, TMNode* MNode) {
  // Angular momenta and ranks are doubled integers throughout, so this is the triangle rule: a
  // rank 1 operator, passed as 2, changes J by at most one unit.
  if (std::abs(A->J - B->J) > Rank) return 0;
  return SymmetrizedRotationalMatrixElement(A, B, MNode, Rank, Func, TSymCheck::MustEqual);
}

// The contribution of one spin operator of the given rank, coupled at a single level: the
// symmetrised element times the phase and 6-j symbol of that coupling. LowA and LowB are the
// totals below the level and FB the total above it. A negative MaxDJ sets no limit beyond the rank
// itself.
Complex TState::SingleHyperfineElement(TBasisState* A, TBasisState* B, int32_t Rank, TMNode* X,
                                       int32_t MaxDJ, int32_t FB, int32_t IA, int32_t IB,
                                       int32_t LowA, int32_t LowB) {
  const int32_t dj = std::abs(A->J - B->J);
  if (dj > Rank) return 0;
  if (MaxDJ >= 0 && dj > MaxDJ) return 0;
  // The 6-j symbol is worked out first because it is cheap and often zero, which saves the up to
  // four signed elements of the symmetrised sum.
  const double w = NJ::SixJ(FB, IA, LowA, Rank, LowB, IB);
  if (w == 0) return 0;
  return SymmetrizedHyperfineMatrixElement(A, B, Rank, &TState::CheckedHyperfineMatrixElement, X) *
         (Phase(IA + LowB + FB) * w);
}

// Adds the hyperfine terms to the rotational element. The loop walks from the outermost coupling
// level to J: each level contributes its own terms c0 to c2, while T0 to T2 carry the scalar, rank
// 1 and rank 2 terms of the outer levels inward, multiplied by a recoupling factor at each step.
// Functions of different states give zero here; their coupling comes from the perturbations.
Complex TState::MatrixElement(TBasisState* A, TBasisState* B, TMatElemType Kind) {
  if (A->State != B->State) return 0;
  Complex result;
  bool same;
  // Spin-spin terms have no symbolic set, so a sum with them is not checked.
  bool spinSpin = false;
  TMolecule* m = MoleculeNode;
  const int32_t steps = A->NHyperfine();
  if (Kind == TMatElemType::meHrot && m && m->NNuclei() > 0 && steps > 0 &&
      B->NHyperfine() == steps && std::abs(A->J - B->J) <= 4) {
    const std::vector<TNuclearInfo>& info = m->NuclearInfo;
    Complex T0, T1, T2;
    int32_t FA = A->F, FB = B->F;
    same = true;
    for (int32_t k = steps - 1; k >= 0; --k) {
      // A nucleus contributes at its level only if every total outside it agrees in both
      // functions. Once this is false it stays false, and only terms already carried in T can
      // still survive.
      same = same && FA == FB;
      // Taking a level's step off its total gives the total below it. With doubled J = 4 and steps
      // 1 and -3, F is 2; level 1 leads down to 5 and level 0 to 4, which is J again.
      const int32_t lowA = FA - A->HyperfineAt(k), lowB = FB - B->HyperfineAt(k);
      Complex c0, c1, c2;
      int32_t IA, IB;
      if (k > 0 && info[size_t(k - 1)].AsNext) {
        // A coupled pair takes two levels: the outer one holds the step of the total, already used
        // for lowA and lowB, and the inner one holds the pair spin instead of a step. Moving k
        // here keeps the loop from treating the second nucleus as a single one.
        --k;
        IA = A->HyperfineAt(k);
        IB = B->HyperfineAt(k);
        TNucleus* n2 = Nuclei[size_t(k) + 1];
        TNucleus* n1 = Nuclei[size_t(k)];
        auto* w2 = dynamic_cast<TNucleusWithSpin*>(n2);
        auto* w1 = dynamic_cast<TNucleusWithSpin*>(n1);
        // Identical nuclei share the second one's constants.
        if (w2 && w2->HasIdentical()) n1 = n2;
        const int32_t s1 = info[size_t(k)].Spin, s2 = info[size_t(k) + 1].Spin;
        const int32_t d1 = info[size_t(k)].Extra, d2 = info[size_t(k) + 1].Extra;
        if (same) {
          // The spin of one nucleus is recoupled into the pair spins IA and IB, which needs this
          // root and a second 6-j symbol for each nucleus. Such a term can connect different pair
          // spins.
          const double root = std::sqrt(double(IA + 1) * double(IB + 1));
          auto pair = [&](int32_t r) {
            Complex v;
            const double w1 = NJ::SixJ(s1, IA, s2, IB, s1, r);
            if (w1 != 0)
              v = v + SingleHyperfineElement(A, B, r, n1, d1, FB, IA, IB, lowA, lowB) *
                          (Phase(s1 + s2 + IB + r) * root * w1);
            const double w2 = NJ::SixJ(s2, IA, s1, IB, s2, r);
            if (w2 != 0)
              v = v + SingleHyperfineElement(A, B, r, n2, d2, FB, IA, IB, lowA, lowB) *
                          (Phase(s1 + s2 + IA + r) * root * w2);
            return v;
          };
          c1 = pair(2);
          // A rank 2 term needs a spin above 1/2, that is a doubled spin above 1.
          if (s1 > 1 || s2 > 1) c2 = pair(4);
          if (TSpinSpin* ss = w1 && w2 ? w1->FindSpinSpin(w2) : nullptr) {
            spinSpin = true;
            // I1.I2 is diagonal in the pair spin and in what the pair
            // couples to; its value at this level is the whole element.
            if (IA == IB && lowA == lowB)
              c0 = SymmetrizedHyperfineMatrixElement(A, B, 0,
                                                     &TState::CheckedHyperfineMatrixElement, ss);
            // The tensor part acts between the pair spins directly, so it takes no recoupling from
            // a single nucleus, and no limit on the change of J other than its rank.
            c2 = c2 + SingleHyperfineElement(A, B, 4, ss, -1, FB, IA, IB, lowA, lowB);
          }
        }
        // Operators of outer nuclei do not touch this pair, so their carried terms vanish when its
        // spin differs. The inner levels can add nothing either. The pair's own c terms are kept,
        // since they are added only further down.
        if (IA != IB) {
          same = false;
          T0 = T1 = T2 = Complex();
        }
      } else {
        // An uncoupled nucleus has the same spin on both sides, so the test on differing spins has
        // no counterpart here.
        IA = IB = info[size_t(k)].Spin;
        if (same) {
          TNucleus* n = Nuclei[size_t(k)];
          c1 = SingleHyperfineElement(A, B, 2, n, info[size_t(k)].Extra, FB, IA, IB, lowA, lowB);
          if (IA > 1)
            c2 = SingleHyperfineElement(A, B, 4, n, info[size_t(k)].Extra, FB, IA, IB, lowA, lowB);
        }
      }
      // A scalar from an outer pair survives only where the inner
      // functions agree.
      if (lowA != lowB) T0 = Complex();
      // Carries the outer terms through this level. The factor belongs to T alone: the c terms
      // already hold the coupling of this level, so adding them before the multiplication would
      // apply it twice.
      const double root = std::sqrt(double(FA + 1) * double(FB + 1));
      if (NonZero(T1))
        T1 = T1 * (Phase(lowA + IB + FB + 2) * root * NJ::SixJ(lowA, FA, IB, FB, lowB, 2));
      if (NonZero(T2))
        T2 = T2 * (Phase(lowA + IB + FB + 4) * root * NJ::SixJ(lowA, FA, IB, FB, lowB, 4));
      T0 = T0 + c0;
      T1 = T1 + c1;
      T2 = T2 + c2;
      FA = lowA;
      FB = lowB;
    }
    // After the last level FA and FB are what remains below all couplings. The rotational part is
    // diagonal in every spin and total, so it is added only if nothing differed on the way.
    same = same && FA == FB;
    result = T2 + T1 + T0;
  } else {
    // Without hyperfine terms to add, functions with different hyperfine steps are orthogonal and
    // give zero.
    same = A->Hyperfine == B->Hyperfine;
  }
  if (same)
    result = result + SymmetrizedRotationalMatrixElement(A, B, nullptr, int32_t(Kind),
                                                         &TState::CheckedRotationalMatrixElement,
                                                         TSymCheck::MustEqual);
  // The whole element, hyperfine recoupling included, against the state's
  // symmetrised symbolic set.
  if (MatrixElements::ExprChecking.load(std::memory_order_relaxed) &&
      Kind == TMatElemType::meHrot && !spinSpin) {
    CheckMatrixElementsAvailable(true);
    // Both signs are passed as 0 because a symmetrised comparison replaces them and matches on the
    // symmetry signs of A and B.
    CheckedMatrixElement(A, B, 0, 0, SymmetrizedElements, result, nullptr, true);
  }
  return result;
}

Complex TState::PerturbationMatrixElement(TPerturbation* Pert, TBasisState* A, TBasisState* B,
                                          TMatElemType Kind) {
  // Either path's result, not its early zeros, against the perturbation's
  // symmetrised symbolic list.
  auto checked = [&](const Complex& v) {
    if (MatrixElements::ExprChecking.load(std::memory_order_relaxed) &&
        Pert->CheckMatrixElementsAvailable() && !Pert->ElementsAbsent)
      CheckedMatrixElement(A, B, 0, 0, Pert->SymmetrizedPertElements, v, Pert, true);
    return v;
  };
  if (Kind != TMatElemType::meHrot) return 0;
  TMolecule* m = MoleculeNode;
  const int32_t sel = Pert->SymSelect();
  // A perturbation limited to one symmetry is tested on A's side only.
  if (sel >= 0 && m && m->JAdjustedSym(A->J, A->SymmetryNumber) != sel) return 0;
  const int32_t r = Pert->NuclearRank;
  // The nucleus setting counts from 1, so a setting of 0 gives -1 and selects the path without a
  // nuclear spin below.
  const int32_t n = Pert->NucleusSetting() - 1;
  const int32_t steps = A->NHyperfine();
  if (m && m->NNuclei() > 0 && n >= 0 && steps > 0 && std::abs(A->J - B->J) <= r) {
    int32_t FA = A->F, FB = B->F;
    Complex v(1, 0);
    // From the outermost level inward there are three phases: outside nucleus n the totals must
    // agree, at n the reduced element replaces the starting value 1, and inside n each level
    // multiplies it by a recoupling factor. The order matters, since a factor applied before level
    // n would be overwritten.
    for (int32_t k = steps - 1; k >= 0; --k) {
      const int32_t lowA = FA - A->HyperfineAt(k), lowB = FB - B->HyperfineAt(k);
      const int32_t I = m->NuclearInfo[size_t(k)].Spin;
      if (k > n) {
        if (FA != FB) return 0;
      } else if (k == n) {
        if (FA != FB) return 0;
        const double w = NJ::SixJ(FB, I, lowA, r, lowB, I);
        if (w == 0) return 0;
        v = SymmetrizedHyperfineMatrixElement(
                A, B, r, &TState::CheckedRotationalPerturbationMatrixElement, Pert) *
            (Phase(lowB + I + FB) * w);
      } else {
        v = v * (Phase(lowA + I + FB + r) * std::sqrt(double(FA + 1) * double(FB + 1)) *
                 NJ::SixJ(lowA, FA, I, FB, lowB, r));
      }
      FA = lowA;
      FB = lowB;
    }
    return checked(v);
  }
  // An operator without a nucleus leaves the spins alone, so the hyperfine steps and J must both
  // agree.
  if (A->Hyperfine != B->Hyperfine || A->J != B->J) return 0;
  return checked(SymmetrizedRotationalMatrixElement(
      A, B, Pert, int32_t(Kind), &TState::CheckedRotationalPerturbationMatrixElement,
      TSymCheck::MustEqual));
}

// ---------------------------------------------------------------------------
// The block's matrices

void TEigenvalues::MakeHamiltonian(TComplexMatrices& H, bool Block) {
  MatrixElements(H, Block, TMatElemType::meHrot, !NoPerturbations);
}

// Fills H with the full matrix, or with its independent blocks if Block is set. Only the lower
// triangle is computed and the upper one is its conjugate. Rows and columns count from 1. If
// anything throws, H is emptied, so a caller never sees a partly filled result.
void TEigenvalues::MatrixElements(TComplexMatrices& H, bool Block, TMatElemType Type,
                                  bool IncludePerturbations) {
  H.clear();
  try {
    const TMixture* x = Manifold ? Manifold->Mixture() : nullptr;
    const double smallE = x ? x->GetParameter(TMixture::pSmallE) : 0.0;
    const bool factor = Block && NBasis > 1;
    const int32_t n = std::max(NBasis, 0);
    H.push_back(std::make_unique<TComplexMatrix>(n, n, cmReal));
    // An empty basis still yields one matrix of size zero, not an empty list.
    if (n == 0) return;
    TComplexMatrix& M = *H[0];
    std::vector<TBigSet> sets;
    if (factor) {
      // Each function starts in a set holding only itself. The sets are indexed from 1 like the
      // rows, but their bits count from 0, hence i - 1.
      sets.resize(size_t(n) + 1);
      for (int32_t i = 1; i <= n; ++i) {
        sets[size_t(i)].SetSize(n);
        sets[size_t(i)].SetBitN(uint32_t(i - 1));
      }
    }
    TBasisState* const* basis = Basis.data();
    for (int32_t i = 1; i <= n; ++i) {
      TBasisState* bi = basis[i];
      TState* s = bi->State;
      for (int32_t j = 1; j <= i; ++j) {
        TBasisState* bj = basis[j];
        if (bj->State != s) continue;
        // In a field one block holds functions of several F and symmetries. The zero-field element
        // does not mix them, so these pairs are skipped; only the field terms join them.
        if (HasFields && (bj->F != bi->F || bj->SymmetryNumber != bi->SymmetryNumber)) continue;
        const Complex v = s->MatrixElement(bi, bj, Type);
        if (factor) {
          // Negligible elements are dropped only when factoring, where they would link blocks for
          // nothing. Otherwise they are stored as computed.
          if (MathSup::IsZero(v, smallE)) continue;
          if (i != j) sets[size_t(i)].OrIn(sets[size_t(j)]);
        }
        M.AutoSetValue(i, j, v);
        if (i != j) M.AutoSetValue(j, i, v.Conjg());
      }
    }
    // Perturbations and field terms also couple functions, so both have to be in the matrix and in
    // the sets before the blocks are counted.
    if (IncludePerturbations && Manifold && !Manifold->Perturbations.empty())
      AddPerturbation(M, nullptr, Type, factor ? &sets : nullptr, smallE);
    if (HasFields && Type == TMatElemType::meHrot)
      AddStaticFieldTerms(this, M, factor ? &sets : nullptr, smallE);
    if (factor) {
      static Profile::TSectionName counting("Counting Blocks");
      std::vector<int32_t> seeds;
      Profile::TStart(counting);
      const int32_t nBlocks = EigBlock::CountBlocks(sets, n, seeds);
      Profile::TEnd(counting);
      if (nBlocks > 1) {
        static Profile::TSectionName blocking(Mixture::BlockMatrixTime);
        Profile::TStart(blocking);
        try {
          FactorMatrix(H, sets, seeds);
        } catch (...) {
          Profile::TEnd(blocking);
          throw;
        }
        Profile::TEnd(blocking);
      }
    }
  } catch (...) {
    H.clear();
    throw;
  }
}

// Adds the perturbations to M and returns how many lower triangle elements received a term.
// Without P, a single perturbation of the manifold is used directly; with several, the lists of
// each row's state are walked.
int32_t TEigenvalues::AddPerturbation(TComplexMatrix& M, TPerturbation* P, TMatElemType Type,
                                      std::vector<TBigSet>* Sets, double SmallE) {
  if (!P) {
    if (!Manifold || Manifold->Perturbations.empty()) return 0;
    if (Manifold->Perturbations.size() == 1) P = Manifold->Perturbations[0];
  }
  static Profile::TSectionName timing("Perturbation Matrix Elements");
  Profile::TStart(timing);
  int32_t count = 0;
  try {
    for (int32_t i = 1; i <= NBasis; ++i) {
      TBasisState* bi = Basis[size_t(i)];
      TState* si = bi->State;
      if (P) {
        if (si != P->BraState && si != P->KetState) continue;
      } else if (!si->BraPerturbations && !si->KetPerturbations) {
        continue;
      }
      for (int32_t j = 1; j <= i; ++j) {
        TBasisState* bj = Basis[size_t(j)];
        if (HasFields && (bj->F != bi->F || bj->SymmetryNumber != bi->SymmetryNumber)) continue;
        TState* sj = bj->State;
        Complex sum;
        bool any = false;
        if (P) {
          if (P->Connects(si, sj)) {
            sum = P->MatrixElement(bi, bj, Type);
            any = true;
          }
        } else {
          for (TPerturbation* p = si->BraPerturbations; p; p = p->NextBra)
            if (p->Connects(si, sj)) {
              sum = sum + p->MatrixElement(bi, bj, Type);
              any = true;
            }
          // A perturbation of a state with itself was already taken from the bra list, so it is
          // left out here to avoid counting it twice.
          for (TPerturbation* p = si->KetPerturbations; p; p = p->NextKet)
            if (p->BraState != p->KetState && p->Connects(si, sj)) {
              sum = sum + p->MatrixElement(bi, bj, Type);
              any = true;
            }
        }
        // The limit applies to the sum over all perturbations joining the pair, so terms that
        // cancel leave no coupling and do not merge blocks.
        if (!any || MathSup::IsZero(sum, SmallE)) continue;
        ++count;
        if (Sets && i != j) (*Sets)[size_t(i)].OrIn((*Sets)[size_t(j)]);
        const Complex v = M.GetValue(i, j) + sum;
        M.AutoSetValue(i, j, v);
        if (i != j) M.AutoSetValue(j, i, v.Conjg());
      }
    }
  } catch (...) {
    Profile::TEnd(timing);
    throw;
  }
  Profile::TEnd(timing);
  return count;
}

// Splits H[0] into one matrix per block and reorders the basis functions to match. The set at each
// seed is read as the complete member list of its block, so the blocks must have been counted on
// these sets beforehand.
void TEigenvalues::FactorMatrix(TComplexMatrices& H, std::vector<TBigSet>& Sets,
                                const std::vector<int32_t>& Seeds) {
  static Profile::TSectionName values("Blocking Matrix - Values");
  std::unique_ptr<TComplexMatrix> full = std::move(H[0]);
  const int32_t n = NBasis;
  const int32_t nBlocks = int32_t(Seeds.size());
  H.clear();
  H.resize(size_t(nBlocks));
  std::vector<std::unique_ptr<TBasisState>> order(static_cast<size_t>(n));
  // Blocks and functions are both filled from the back, so H[0], H[1] and so on run in step with
  // the new basis order. With 5 functions and seeds of sizes 2 and 3, the first takes positions 3
  // and 4 and H[1], the second positions 0 to 2 and H[0].
  int32_t end = n; // component positions are taken from the end backwards
  int32_t remaining = nBlocks;
  int32_t total = 0;
  std::vector<int32_t> members;
  for (int32_t b = 0; b < nBlocks; ++b) {
    Profile::TStart(values);
    const TBigSet& set = Sets[size_t(Seeds[size_t(b)])];
    members.clear();
    // Members are gathered in ascending order, so functions keep their relative order inside a
    // block and the copy below reads only the lower triangle of the full matrix.
    for (int32_t k = 1; k <= n; ++k)
      if (set.GetBitN(uint32_t(k - 1))) members.push_back(k);
    const int32_t size = int32_t(members.size());
    total += size;
    end -= size;
    if (end < 0) {
      Profile::TEnd(values);
      throw Exception("MatrixElements.FactorMatrix:RC");
    }
    for (int32_t r = 0; r < size; ++r)
      order[size_t(end + r)] = std::move(m_components[size_t(members[size_t(r)] - 1)]);
    // The mode is taken from the full matrix after it was filled, so all blocks share it.
    auto m = std::make_unique<TComplexMatrix>(size, size, full->Mode());
    for (int32_t r = 1; r <= size; ++r) {
      const int32_t gr = members[size_t(r - 1)];
      for (int32_t c = 1; c < r; ++c) {
        const Complex v = full->GetValue(gr, members[size_t(c - 1)]);
        m->SetValue(r, c, v);
        m->SetValue(c, r, v.Conjg());
      }
      m->SetValue(r, r, full->GetValue(gr, gr));
    }
    H[size_t(nBlocks - 1 - b)] = std::move(m);
    --remaining;
    Profile::TEnd(values);
  }
  if (remaining != 0) throw Exception("MatrixElements.FactorMatrix:" + IntToStr(remaining));
  // Every function must belong to exactly one block; a smaller total would leave empty places in
  // the new order.
  if (total != n) throw Exception("MatrixElements.FactorMatrix:RC");
  // The same functions in another order: the size stays, and the walk
  // reads it while a worker factors the block.
  m_components = std::move(order);
  // This has to follow the assignment so that it works on the new order. MatrixElements reads no
  // basis function after this point.
  Fixup();
}
