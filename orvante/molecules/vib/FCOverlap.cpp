// The multidimensional overlap recursion: one step reduces the overlap of
// two quantum-number lists to overlaps with fewer quanta, down to the
// overlap of the two ground states; doubly degenerate modes step by two
// quanta and keep their l. The direct evaluation recurses on the lists in
// place; the class-matrix fill uses the same step with table lookups.
#include <array>
#include <cmath>
#include <cstdlib>

#include "orvante/molecules/vib/FranckCondon.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace {

// Both integers are converted before the division, so 3 over 4 gives 0.866 and not the root of an
// integer zero.
double RootRatio(int64_t num, int64_t den) {
  return std::sqrt(double(num) / double(den));
}

// Square roots of the small integers the steps take them of.
constexpr int32_t NRoots = 256;
// Built once on first use; the language makes that initialisation safe across threads. Values of
// NRoots or more are handled by RootOf.
const double* Roots() {
  static const auto table = [] {
    std::array<double, NRoots> t{};
    for (int32_t i = 0; i < NRoots; ++i)
      t[size_t(i)] = std::sqrt(double(i));
    return t;
  }();
  return table.data();
}
inline double RootOf(const double* roots, int32_t i) {
  return i < NRoots ? roots[i] : std::sqrt(double(i));
}

} // namespace

// Picks the first mode that can still be lowered, ket before bra, and returns the sum of
// coefficient times Term over the reduced pairs. Each reduced pair has fewer quanta in the chosen
// mode, so the recursion ends. With Fill, an l larger than its v is passed over instead of raising
// an exception.
double TMultidimensionalFCF::RecursionStep(const int32_t* m, const int32_t* n, bool Fill,
                                           TTerm Term, void* Ctx) const {
  const int32_t nm = int32_t(Facts.size());
  const double* roots = Roots();
  // Column-major n x n: entry (k, j), 0-based, at k + j n.
  const double* Rm = m_flatR.data();
  const double* Q2 = m_flatQ2.data();
  const double* P2 = m_flatP2.data();
  double sum = 0;
  TLowering L;
  auto add = [&](double c) { sum += c * Term(Ctx, L); };
  // Rule 1: lower the ket.
  for (int32_t k = 0; k < nm; ++k) {
    const int32_t N = n[k];
    if (N <= 0) continue;
    const TModeFacts& f = Facts[size_t(k)];
    if (f.Degenerate) {
      const int32_t Ll = std::abs(n[f.LIndex]);
      if (Ll > N && !Fill) throw Exception("Overlap1");
      // At N = |l| the mode has nothing left to lower and den would be zero, so the search moves
      // on to the next mode.
      if (Ll >= N) continue;
      const int32_t M = m[k];
      const double s = f.OmegaBra + f.OmegaKet;
      const int64_t den = int64_t(N - Ll) * (N + Ll);
      // The limit loses nothing: for N = 3 and |l| = 1 the factor N - 2 - |l| is already zero, as
      // it is for N = 2 and l = 0.
      if (N > 3) {
        const double c1 =
            RootRatio(int64_t(N - 2 - Ll) * (N - 2 + Ll), den) * (f.OmegaKet - f.OmegaBra) / s;
        if (c1 != 0) {
          L = TLowering{};
          L.Mode[2] = k;
          L.By[2] = 4;
          add(c1);
        }
      }
      if (M > 1) {
        const double c2 = RootRatio(int64_t(M - Ll) * (M + Ll), den) * 2 * f.OmegaKet / s;
        if (c2 != 0) {
          L = TLowering{};
          L.Mode[0] = k;
          L.By[0] = 2;
          L.Mode[2] = k;
          L.By[2] = 2;
          add(c2);
        }
      }
      // For N = 2, l = 0 and M = 0, den is 4 and c3 = (ωbra - ωket) / (ωbra + ωket), which
      // vanishes for equal frequencies.
      const double c3 =
          2 * ((N - 1) * f.OmegaBra - (M + 1) * f.OmegaKet) / s / std::sqrt(double(den));
      L = TLowering{};
      L.Mode[2] = k;
      L.By[2] = 2;
      add(c3);
      return sum;
    }
    const double inv = 1 / RootOf(roots, N);
    for (int32_t j : f.Partners) {
      if (m[j] <= 0) continue;
      const double c = 2 * Rm[k + j * nm] * RootOf(roots, m[j]) * inv;
      if (c == 0) continue;
      L = TLowering{};
      L.Mode[0] = j;
      L.By[0] = 1;
      L.Mode[2] = k;
      L.By[2] = 1;
      add(c);
    }
    for (int32_t j : f.Partners) {
      // For j = k one quantum has already gone, so N = 2 gives the factor sqrt(1)/sqrt(2). Slots 2
      // and 3 then name the same mode, and Term must apply both.
      const int32_t nj = n[j] - (j == k ? 1 : 0);
      if (nj <= 0) continue;
      const double c = Q2[k + j * nm] * RootOf(roots, nj) * inv;
      if (c == 0) continue;
      L = TLowering{};
      L.Mode[2] = k;
      L.By[2] = 1;
      L.Mode[3] = j;
      L.By[3] = 1;
      add(c);
    }
    // Only totally symmetric modes take the displacement term. For one mode with J = 1, R is 0.5
    // and <0|1> = -δ/sqrt(2) * I00.
    if (f.TotallySymmetric) {
      const double c = -roots[2] * inv * m_flatRDelta[size_t(k)];
      if (c != 0) {
        L = TLowering{};
        L.Mode[2] = k;
        L.By[2] = 1;
        add(c);
      }
    }
    return sum;
  }
  // Rule 2: lower the bra (every ket mode that could pair is empty).
  for (int32_t k = 0; k < nm; ++k) {
    const int32_t M = m[k];
    if (M <= 0) continue;
    const TModeFacts& f = Facts[size_t(k)];
    // The same step as for the ket, with the two frequencies and the two quantum numbers
    // exchanged.
    if (f.Degenerate) {
      const int32_t Ll = std::abs(m[f.LIndex]);
      if (Ll > M && !Fill) throw Exception("Overlap2");
      if (Ll >= M) continue;
      const int32_t N = n[k];
      const double s = f.OmegaBra + f.OmegaKet;
      const int64_t den = int64_t(M - Ll) * (M + Ll);
      if (M > 3) {
        const double c1 =
            RootRatio(int64_t(M - 2 - Ll) * (M - 2 + Ll), den) * (f.OmegaBra - f.OmegaKet) / s;
        if (c1 != 0) {
          L = TLowering{};
          L.Mode[0] = k;
          L.By[0] = 4;
          add(c1);
        }
      }
      if (N > 1) {
        const double c2 = RootRatio(int64_t(N - Ll) * (N + Ll), den) * 2 * f.OmegaBra / s;
        if (c2 != 0) {
          L = TLowering{};
          L.Mode[0] = k;
          L.By[0] = 2;
          L.Mode[2] = k;
          L.By[2] = 2;
          add(c2);
        }
      }
      const double c3 =
          2 * ((M - 1) * f.OmegaKet - (N + 1) * f.OmegaBra) / s / std::sqrt(double(den));
      L = TLowering{};
      L.Mode[0] = k;
      L.By[0] = 2;
      add(c3);
      return sum;
    }
    const double inv = 1 / RootOf(roots, M);
    for (int32_t j : f.Partners) {
      const int32_t mj = m[j] - (j == k ? 1 : 0);
      if (mj <= 0) continue;
      const double c = P2[k + j * nm] * RootOf(roots, mj) * inv;
      if (c == 0) continue;
      L = TLowering{};
      L.Mode[0] = k;
      L.By[0] = 1;
      L.Mode[1] = j;
      L.By[1] = 1;
      add(c);
    }
    // With J = 1, (1-P)δ is δ/2 and <1|0> = +δ/sqrt(2) * I00, the opposite sign to <0|1>.
    if (f.TotallySymmetric) {
      const double c = roots[2] * inv * m_flatOneMinusPDelta[size_t(k)];
      if (c != 0) {
        L = TLowering{};
        L.Mode[0] = k;
        L.By[0] = 1;
        add(c);
      }
    }
    return sum;
  }
  // Rule 3: the ground pair.
  double v = I00;
  // Every overlap is a multiple of this ground value, so a zero here would wipe out the whole
  // table being filled.
  if (Fill && v == 0) v = 1e-99;
  for (int32_t k = 0; k < nm; ++k) {
    const TModeFacts& f = Facts[size_t(k)];
    if (!f.Degenerate) continue;
    const int32_t lb = std::abs(m[f.LIndex]), lk = std::abs(n[f.LIndex]);
    if (!Fill && lb != lk) return 0;
    const double s = f.OmegaBra + f.OmegaKet;
    // I00 counts a degenerate mode as one dimension and so holds sqrt(x) for it; this factor
    // brings the total to x^(|l|+1). Frequencies of 400 and 100 give x = 0.8, and for |l| = 1 the
    // factor 0.716 times 0.894 from I00 makes 0.64.
    const double x = 2 * std::sqrt(f.OmegaBra * f.OmegaKet) / s;
    v *= std::sqrt(std::pow(x, 2 * lb + 1));
  }
  return v;
}

namespace {

// Points at the caller's own lists, which DirectTerm changes and restores in place, so they must
// be writable and not shared with another thread during the call.
struct TDirect {
  const TMultidimensionalFCF* FCF;
  int32_t* m;
  int32_t* n;
};

} // namespace

double TMultidimensionalFCF::DirectTerm(void* Ctx, const TLowering& L) {
  auto* c = static_cast<TDirect*>(Ctx);
  int32_t* lists[4] = {c->m, c->m, c->n, c->n};
  // Slots 0 and 1 lower the bra, 2 and 3 the ket, and a negative mode marks an unused slot. The
  // quanta are put back on both exits because RecursionStep goes on reading the same lists for its
  // next term.
  for (int s = 0; s < 4; ++s)
    if (L.Mode[s] >= 0) lists[s][L.Mode[s]] -= L.By[s];
  double r;
  try {
    r = c->FCF->Overlap(c->m, c->n);
  } catch (...) {
    for (int s = 0; s < 4; ++s)
      if (L.Mode[s] >= 0) lists[s][L.Mode[s]] += L.By[s];
    throw;
  }
  for (int s = 0; s < 4; ++s)
    if (L.Mode[s] >= 0) lists[s][L.Mode[s]] += L.By[s];
  return r;
}

// Called again for each reduced pair, so an abort is noticed inside a long recursion. List lengths
// are not checked here; the vector overload does that.
double TMultidimensionalFCF::Overlap(int32_t* Bra, int32_t* Ket) const {
  if (Worker::Aborted.load(std::memory_order_relaxed)) throw EAbort("Operation aborted");
  if (!R || !TwoQMinusOne || !TwoPMinusOne || !RDelta || !OneMinusPDelta)
    throw Exception("FCFOverlap");
  TDirect ctx{this, Bra, Ket};
  return RecursionStep(Bra, Ket, false, &DirectTerm, &ctx);
}

double TMultidimensionalFCF::Overlap(std::vector<int32_t>& Bra, std::vector<int32_t>& Ket) const {
  const size_t need = Facts.size();
  // The lists hold the v of each mode and, at LIndex, its l. Three modes with one LIndex of 3 need
  // at least four entries.
  size_t lmax = need;
  for (const TModeFacts& f : Facts)
    if (f.LIndex >= 0) lmax = std::max(lmax, size_t(f.LIndex) + 1);
  if (Bra.size() < lmax || Ket.size() < lmax) throw ERangeError("Range check error");
  // An l beyond its v never reaches the ground pair: the ket's first.
  for (const TModeFacts& f : Facts)
    if (f.Degenerate) {
      const size_t k = size_t(&f - Facts.data());
      if (Ket[k] > 0 && std::abs(Ket[size_t(f.LIndex)]) > Ket[k]) throw Exception("Overlap1");
    }
  for (const TModeFacts& f : Facts)
    if (f.Degenerate) {
      const size_t k = size_t(&f - Facts.data());
      if (Bra[k] > 0 && std::abs(Bra[size_t(f.LIndex)]) > Bra[k]) throw Exception("Overlap2");
    }
  // l is conserved: lists whose |l| differ in a degenerate mode do not
  // overlap (and their lowered pairs would leave the range of l).
  for (const TModeFacts& f : Facts)
    if (f.Degenerate && std::abs(Bra[size_t(f.LIndex)]) != std::abs(Ket[size_t(f.LIndex)]))
      return 0;
  return Overlap(Bra.data(), Ket.data());
}
