// The vibronic basis of an electronic state: products of oscillator
// functions (with l for the degenerate modes and, with electronic angular
// momentum, the signed Λ and Ω), the species of each product, the energy
// cut and the numbering of sub-bases by polyads.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Progress.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "utils/QuantumNumber.h"

// Assigns a symmetry species to a list of quantum numbers and, with it, fills one symmetry block
// with the product functions of an electronic state. AddOneJ steps through the vibrational
// combinations like an odometer, offers the l, Λ and Ω values of each and keeps a function when
// SymmetryOf gives the block's species and its diagonal VibronicElement stays within Emax. One
// list, held by a template function, is changed in place, so the species, energy and grouping
// steps read the same numbers. The modes must be fixed up beforehand, and sub-basis numbers are
// settled last, when the range of each grouping number is known.
int32_t TElectronicState::SymmetryOf(const int32_t* Q, int32_t& Alternative) const {
  Alternative = -1;
  const TVibratingMolecule* m = Molecule();
  const int32_t sym = Symmetry();
  const Vib::TPointGroup g = m->GetPointGroup();
  const int32_t nModes = int32_t(m->ModeInfo.size());
  const Vib::TModeInfo* info = m->ModeInfo.data();
  const bool dinf = g == Vib::TPointGroup::DInfinityh;
  if (!dinf && g != Vib::TPointGroup::CInfinityv) {
    // Species combine here by exclusive or, so an even v changes nothing. From species 0, modes of
    // species 1 and 2 with v = 1 and 1 give 3, with v = 1 and 2 they give 1.
    int32_t species = sym;
    for (int32_t i = 0; i < nModes; ++i)
      if (Q[i] & 1) species ^= info[i].Symmetry;
    return species;
  }
  const int32_t n = m->NQnos;
  int32_t u = dinf ? (sym & 1) : 0;
  // K is the doubled total angular momentum along the axis. Ω is stored doubled, l is not and
  // enters below as 2 * l: Ω = ½ with l = 1 gives K = 1 + 2 = 3, and an odd K means a half-integer
  // total.
  int32_t K = m->HasLambdaOmega ? Q[n - 1] : 0;
  const int32_t lambdaE = m->AngularMomentum(sym, 0);
  bool simple = lambdaE == 0 && lambdaE - K == 0;
  bool positive = false;
  for (int32_t i = 0; i < nModes; ++i) {
    if (dinf && (info[i].Symmetry & 1) && (Q[i] & 1)) u ^= 1;
    if (info[i].LIndex >= 0) {
      const int32_t l = Q[info[i].LIndex];
      K += 2 * l;
      simple = simple && l == 0;
      if (l != 0) positive = l > 0;
    }
  }
  // Reversing all the signs turns this function into one with K > 0, which stands for both. As -2
  // matches no species, the pair is not counted twice.
  if (K < 0) return -2;
  int32_t index;
  if (K & 1) {
    index = (K - 1) / 2;
  } else if (K > 0) {
    // Indices 0 and 1 belong to the two Σ species, so K = 2 gives 2 and K = 4 gives 3. In D∞h the
    // g/u bit joins at the return: index 2 with u = 1 becomes 5.
    index = K / 2 + 1;
  } else if (simple) {
    index = dinf ? sym / 2 : sym;
  } else {
    if (m->HasLambdaOmega) {
      if (Q[n - 2] != 0)
        positive = Q[n - 2] > 0;
      else if (Q[n - 1] != 0)
        positive = Q[n - 1] > 0;
    }
    // With K = 0 the mirror image has K = 0 too, so K cannot choose between them. The sign of Λ
    // decides, then that of Ω, then that of the last nonzero l: l = (-1, 1) is kept and l = (1,
    // -1) is turned away.
    if (!positive) return -1;
    const int32_t sigma = lambdaE == 0 ? (dinf ? sym / 2 : sym) : 0;
    // The kept function stands for a sum and a difference with its mirror image, one in each Σ
    // species. Both are reported, the second through Alternative; the species of the electronic
    // state and the spin decide which comes first.
    if (QuantumNumber::Minus(2 * sigma - S()) < 0) {
      index = 1;
      Alternative = dinf ? u : 0;
    } else {
      index = 0;
      Alternative = dinf ? u + 2 : 1;
    }
  }
  return dinf ? 2 * index + u : index;
}

int32_t TElectronicState::AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                                  const THyperfineSteps& Steps, int32_t) {
  // J is doubled, so only J = 0 and J = ½ blocks receive functions.
  if (J > 1) return 0;
  TVibratingMolecule* m = Molecule();
  if (!m) throw Exception("TElectronicState.AddOneJ: no vibrating molecule");
  const int32_t nModes = m->NModes();
  // Blocks are built on workers: the mode list is the fix-up's, never
  // adjusted here.
  if (int32_t(Modes.size()) != nModes)
    throw Exception("TElectronicState.AddOneJ: modes not fixed up in " + GetName());
  const int16_t degeneracy = m->IsDegenerate(Sym, m->HalfSpinFlag()) ? 2 : 1;
  const int32_t start = std::max(0, E->NComponents());
  const int32_t subBasis = E->NSubBases;
  const double emax = GetParameter(pEmax);

  // The working list lives in the template, so the energy test sees the
  // candidate without a copy; without a test it is a plain list.
  auto tmpl = std::make_unique<TVibrationalBasisState>(E, F, M, Sym);
  tmpl->State = this;
  tmpl->J = J;
  tmpl->Hyperfine = Steps;
  tmpl->StatisticalWeight = degeneracy;
  tmpl->SpinSpecies = 1;
  tmpl->Qnos.assign(size_t(m->NQnos), 0);
  // q is the template's own list, not a copy: whatever the loops below write to it is what
  // VibronicElement sees in addState.
  std::vector<int32_t>& q = tmpl->Qnos;
  const bool test = emax <= 1e99;

  const size_t nm = size_t(nModes);
  std::vector<int32_t> vMin(nm), vMax(nm), lIndex(nm);
  int64_t nCombos = 1;
  for (int32_t i = 0; i < nModes; ++i) {
    vMin[size_t(i)] = Modes[size_t(i)]->vMin();
    vMax[size_t(i)] = std::max(0, Modes[size_t(i)]->vMax());
    lIndex[size_t(i)] = m->ModeInfo[size_t(i)].LIndex;
    const int64_t range = int64_t(vMax[size_t(i)]) - vMin[size_t(i)] + 1;
    if (range > 0 && __builtin_mul_overflow(nCombos, range, &nCombos))
      throw EReportException("Too many vibrational basis combinations in " + UniqueName(false));
  }
  const bool progress = nCombos > 1000;
  std::unique_ptr<Progress::TStage> stage;
  if (progress)
    stage = std::make_unique<Progress::TStage>(UniqueName(false) + " Basis",
                                               int32_t(std::min<int64_t>(nCombos, INT32_MAX)));

  const size_t nGroups = GroupingPerturbations.size();
  std::vector<int32_t> gMin(nGroups, INT32_MAX), gMax(nGroups, 0);
  const bool lambdaOmega = m->HasLambdaOmega;
  const int32_t lambdaE = m->AngularMomentum(Symmetry(), 0);
  const int32_t spin = S();
  const int32_t nq = m->NQnos;
  int64_t level = 1;

  auto addState = [&]() {
    int32_t alternative;
    const int32_t species = SymmetryOf(q.data(), alternative);
    // The sign is 0 for a function that stands alone, 1 for the first combination of a mirror pair
    // and -1 for the one in the alternative species. The same list can thus enter two different
    // blocks.
    int32_t sign = alternative >= 0 ? 1 : 0;
    if (species != Sym) {
      if (alternative != Sym) return;
      sign = -1;
    }
    tmpl->SymmetrySign = sign;
    if (test && VibronicElement(*tmpl, *tmpl, 1, 1) > emax) return;
    auto b = std::make_unique<TVibrationalBasisState>(E, F, M, Sym);
    b->State = this;
    b->J = J;
    b->Hyperfine = Steps;
    b->SubBasis = subBasis;
    b->Qnos = q;
    b->VibLevel = level;
    b->SymmetrySign = sign;
    b->StatisticalWeight = degeneracy;
    b->SpinSpecies = 1;
    E->AddBasisState(std::move(b));
    // The limits come from accepted functions only, so the sub-basis numbers computed at the end
    // start from the lowest grouping number really present.
    for (size_t g = 0; g < nGroups; ++g) {
      const int32_t e = GroupingPerturbations[g]->EffectiveQuantumNumber(q);
      gMin[g] = std::min(gMin[g], e);
      gMax[g] = std::max(gMax[g], e);
    }
  };
  auto offer = [&]() {
    if (!lambdaOmega) {
      addState();
      return;
    }
    // Both signs of Λ are offered, but just once when Λ is 0, or each function would appear twice.
    // The values are doubled: lam = 2 with spin = 1 gives 1 and 3, that is Ω = ½ and 3/2.
    for (int32_t lam : {lambdaE, -lambdaE}) {
      if (lam == -lambdaE && lambdaE == 0) break;
      q[size_t(nq - 2)] = lam;
      for (int32_t i = 0; i <= spin; ++i) {
        q[size_t(nq - 1)] = 2 * i + lam - spin;
        addState();
      }
    }
  };

  if (nModes == 0) {
    offer();
  } else {
    // A lower bound of the diagonal energy of every function whose first
    // modes have the v they have now: their terms, the least term of each
    // mode after them, the least l and electronic terms. Where it passes
    // Emax every combination of the later modes is skipped unseen, which
    // keeps a large basis cut hard by energy cheap to build.
    const size_t n1 = nm + 1;
    std::vector<std::vector<double>> term(nm);
    std::vector<double> restMin(n1, 0.0), pre(n1, 0.0);
    std::vector<int64_t> rest(n1, 1); // combinations of the modes from k on
    double base = GetParameter(pOrigin);
    if (test) {
      for (size_t i = 0; i < nm; ++i) {
        const TVibrationalMode* mode = Modes[i];
        const double w = mode->GetParameter(TVibrationalMode::pOmega);
        const double xw = mode->GetParameter(TVibrationalMode::pxOmega);
        const double yw = mode->GetParameter(TVibrationalMode::pyOmega);
        const double zw = mode->GetParameter(TVibrationalMode::pzOmega);
        const double gll = lIndex[i] >= 0 ? mode->GetParameter(TVibrationalMode::pgll) : 0.0;
        term[i].resize(size_t(vMax[i]) + 1);
        for (int32_t v = 0; v <= vMax[i]; ++v) {
          const double x = v + 0.5 * m->ModeInfo[i].Degeneracy;
          // As l * l never exceeds v * v, a negative gll contributes at least gll * v * v, and a
          // positive one at least 0. For v = 2 and gll = -3 the bound takes -12, the value at l =
          // ±2.
          term[i][size_t(v)] = x * (w + x * (xw + x * (yw + x * zw))) + std::min(0.0, gll) * v * v;
        }
      }
      // Filled from the last mode backwards: restMin[i] is the least sum of the terms of modes i
      // onwards, and entry nm stays 0 because nothing follows the last mode.
      for (size_t i = nm; i-- > 0;) {
        double least = std::numeric_limits<double>::infinity();
        for (int32_t v = std::max(0, vMin[i]); v <= vMax[i]; ++v)
          least = std::min(least, term[i][size_t(v)]);
        restMin[i] = restMin[i + 1] + least;
        rest[i] = rest[i + 1] * (int64_t(vMax[i]) + 1);
      }
      if (lambdaOmega && (lambdaE > 0 || spin > 0)) {
        double least = std::numeric_limits<double>::infinity();
        for (int32_t L : {lambdaE, -lambdaE})
          for (int32_t sigma2 = -spin; sigma2 <= spin; sigma2 += 2)
            least = std::min(least, GetParameter(pA) * sigma2 * L / 4.0 +
                                        (2.0 / 3.0) * GetParameter(pLambdaSS) *
                                            (3 * sigma2 * sigma2 - spin * (spin + 2)) / 4.0);
        base += least;
      }
    }
    // Rounding of the bound must never cut a function that passes.
    const double cut = emax + 1e-7 * (std::fabs(emax) + std::fabs(base) + 1);
    auto refresh = [&](size_t from) {
      if (!test) return;
      for (size_t k = from; k < nm; ++k)
        pre[k + 1] = pre[k] + term[k][size_t(q[k])];
    };
    // Moves the odometer on from mode `at` (later modes at 0); the mode
    // that moved, or −1 when every combination is done.
    auto step = [&](int32_t at) {
      int32_t i = at;
      // Works like a carry. With vMax = (2, 1), the list (0, 1) overflows in its second mode,
      // which returns to 0, and becomes (1, 0); the result is then 0, the mode that moved.
      for (; i >= 0; --i) {
        const int32_t li = lIndex[size_t(i)];
        if (++q[size_t(i)] <= vMax[size_t(i)]) {
          if (li >= 0) q[size_t(li)] = -q[size_t(i)];
          break;
        }
        q[size_t(i)] = 0;
        if (li >= 0) q[size_t(li)] = 0;
      }
      if (i >= 0) refresh(size_t(i));
      return i;
    };
    for (int32_t i = 0; i < nModes; ++i)
      if (lIndex[size_t(i)] >= 0) q[size_t(lIndex[size_t(i)])] = 0;
    refresh(0);
    int64_t stepped = 0, reported = 0;
    int32_t moved = 0;
    for (;;) {
      // Skip the prefixes whose bound passes Emax (the later modes are 0).
      while (test && moved >= 0 &&
             base + pre[size_t(moved) + 1] + restMin[size_t(moved) + 1] > cut) {
        // Skipped combinations still use up their numbers, so VibLevel of a given set of v does
        // not depend on Emax.
        level += rest[size_t(moved) + 1];
        stepped += rest[size_t(moved) + 1];
        moved = step(moved);
      }
      if (moved < 0) break;
      // Values below vMin are stepped over here and not left out of the odometer, so they count in
      // the level numbers as well.
      bool inRange = true;
      for (int32_t i = 0; i < nModes && inRange; ++i)
        inRange = q[size_t(i)] >= vMin[size_t(i)];
      if (inRange) {
        for (int32_t i = 0; i < nModes; ++i)
          if (lIndex[size_t(i)] >= 0) q[size_t(lIndex[size_t(i)])] = -q[size_t(i)];
        for (;;) {
          offer();
          int32_t i = nModes - 1;
          for (; i >= 0; --i) {
            const int32_t li = lIndex[size_t(i)];
            if (li < 0) continue;
            // l runs from -v to v in steps of 2, so v = 2 gives -2, 0 and 2. The last degenerate
            // mode moves fastest, and one that passes its v starts again while the mode before it
            // moves on.
            q[size_t(li)] += 2;
            if (q[size_t(li)] <= q[size_t(i)]) break;
            q[size_t(li)] = -q[size_t(i)];
          }
          if (i < 0) break;
        }
      }
      ++level;
      ++stepped;
      if (progress && (stepped >> 8) != (reported >> 8)) {
        reported = stepped;
        Progress::SetProgress(int32_t(std::min<int64_t>(stepped, INT32_MAX)), -1, true);
      }
      moved = step(nModes - 1);
      if (moved < 0) break;
    }
  }
  stage.reset();
  E->Fixup();

  int32_t product = 1;
  const int32_t added = E->NComponents() - start;
  if (added > 0) {
    for (size_t g = 0; g < nGroups; ++g) {
      for (int32_t k = start; k < E->NComponents(); ++k) {
        auto* b = static_cast<TVibrationalBasisState*>(E->Component(k));
        // Grouping numbers combine like digits, with product as the weight of the current one.
        // With ranges of 3 and 4 values, offsets 1 and 2 give 1 + 2 * 3 = 7 out of 12 sub-bases.
        b->SubBasis +=
            (GroupingPerturbations[g]->EffectiveQuantumNumber(b->Qnos) - gMin[g]) * product;
      }
      product *= gMax[g] - gMin[g] + 1;
    }
  }
  E->SortFrom(start, emax);
  // The numbers used here are reserved so that the next state's start after them; with no function
  // added, product is still 1 and one number is taken.
  E->NSubBases += product;
  return degeneracy;
}
