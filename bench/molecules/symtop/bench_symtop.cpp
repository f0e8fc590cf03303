// Symmetric-top levels: every block of a C3v E vibronic doublet (zeta,
// q+, q-, r, spin-rotation, distortion to sextic), J = 1/2 ... 201/2, through
// the engine on the calling thread and on eight workers, and through a plain
// reference: per J one dense matrix over every N, K, l function filled by
// direct formula code, eigenvalues only by dsyevr. Reported as levels per
// second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/Lapack.h"
#include "utils/Worker.h"
#include "utils/nj.h"

namespace {

// The loops over J start at 1 and step by 2, so this must be odd to be reached itself. They give
// 101 values, 1/2 to 100 1/2.
constexpr int32_t kJmax = 201; // doubled

// The engine model and the reference both take their constants from here, which keeps the two
// problems the same. A constant added here also needs an entry in the table of TModel and a term
// in Element.
struct TConstants {
  double B = 0.9, C = 1.3, zeta = -0.2, qplus = 0.01, qminus = 3e-3, r = 2e-3, ebb = 0.02,
         ecc = 0.05, DJ = 1e-6, DJK = -2e-6, DK = 3e-6, HJ = 1e-11, HJK = 2e-11, HKJ = -1e-11,
         HK = 3e-12;
};

struct TModel {
  TModel() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TSymmetricMolecule>(sp);
    Mol->SetFlag(TMolecule::sJAdjustSym, false);
    Man = TMNode::New<TSymmetricManifold>(Mol);
    State = TMNode::New<TSymmetricTop>(Man);
    // Doubled, so S = 1/2, the value Element has fixed in its formulas.
    State->SetSetting(TState::sS, 1);
    State->SetSetting(TSymmetricTop::sSymmetry, 2);
    const TConstants c;
    const std::pair<int32_t, double> v[] = {
        {TSymmetricTop::pB, c.B},           {TSymmetricTop::pC, c.C},
        {TSymmetricTop::pzeta, c.zeta},     {TSymmetricTop::pqplus, c.qplus},
        {TSymmetricTop::pqminus, c.qminus}, {TSymmetricTop::pr, c.r},
        {TSymmetricTop::pebb, c.ebb},       {TSymmetricTop::pecc, c.ecc},
        {TSymmetricTop::pDJ, c.DJ},         {TSymmetricTop::pDJK, c.DJK},
        {TSymmetricTop::pDK, c.DK},         {TSymmetricTop::pHJ, c.HJ},
        {TSymmetricTop::pHJK, c.HJK},       {TSymmetricTop::pHKJ, c.HKJ},
        {TSymmetricTop::pHK, c.HK}};
    for (const auto& [i, x] : v)
      State->SetParameter(i, x);
    Mol->SetSetting(TMolecule::sJmax, kJmax);
  }
  std::unique_ptr<TMixture> Mix;
  TSymmetricMolecule* Mol;
  TSymmetricManifold* Man;
  TSymmetricTop* State;
};

void BM_SymTopEngine(benchmark::State& state) {
  // Zero means no pool: the calls of the first loop then get true for the flag that is false with
  // workers.
  const int32_t workers = int32_t(state.range(0));
  TModel m;
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  (void)m.Mix->FixupProperties();
  const TMatElemTypes types{TMatElemType::meHrot};
  int64_t levels = 0;
  for (auto _ : state) {
    m.Man->ClearCache(false);
    {
      // The batch ends with this block, before the loop below starts to read the results.
      Interlock::TBatch batch(4);
      for (int32_t J = 1; J <= kJmax; J += 2)
        for (int32_t s = 0; s <= 2; ++s)
          m.Man->Eigenvalues(J, s, types, StaticField::ZeroField, workers == 0, TPrintLevel::plNone,
                             nullptr, true, 0, true);
    }
    // A level of symmetry 2 counts twice because it is doubly degenerate. The reference
    // diagonalises the full matrix and finds both members, so the two rates count alike.
    for (int32_t J = 1; J <= kJmax; J += 2)
      for (int32_t s = 0; s <= 2; ++s)
        levels += m.Man
                      ->Eigenvalues(J, s, types, StaticField::ZeroField, true, TPrintLevel::plNone,
                                    nullptr, true, 0, true)
                      ->NBasis *
                  (s == 2 ? 2 : 1);
  }
  Worker::StartWorkers(0);
  state.counters["levels/s"] = benchmark::Counter(double(levels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SymTopEngine)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------
// The reference: signed K and l functions |N K l S J>, every element from
// its formula.

double Minus(int32_t n2) {
  // The argument is twice the exponent and must be even: 4 gives +1 and 6 gives -1. The callers
  // keep to this, since J2 is odd and N2 and K2 are even.
  return (n2 / 2) % 2 == 0 ? 1.0 : -1.0;
}

// The quantum numbers are all doubled; those ending in k belong to the ket, the others to the bra.
// The rotational terms need equal N, while spin-rotation also links N with N + 1.
double Element(const TConstants& c, int32_t J2, int32_t N2, int32_t K2, int32_t l2, int32_t N2k,
               int32_t K2k, int32_t l2k) {
  const double S = 0.5;
  double e = 0;
  if (N2 == N2k) {
    // X is N(N + 1) from the doubled number: N2 = 4 gives 4 * 6 / 4 = 6.
    const double X = N2 * (N2 + 2) / 4.0, K = K2 / 2.0, Kk = K2k / 2.0;
    if (K2 == K2k && l2 == l2k) {
      const double Y = K * K;
      e += c.B * X + (c.C - c.B) * Y - c.DJ * X * X - c.DJK * X * Y - c.DK * Y * Y +
           c.HJ * X * X * X + c.HJK * X * X * Y + c.HKJ * X * Y * Y + c.HK * Y * Y * Y -
           2 * c.C * c.zeta * K * (l2 / 2.0);
    } else if (std::abs(K2k - K2) == 4) {
      // M is the K halfway between the two, so the root is the product of two ladder steps. For N
      // = 2, K = 0 and Kk = 2, M is 1 and the root is sqrt(4 * 6).
      const double M = (K + Kk) / 2, root = std::sqrt((X - M * Kk) * (X - M * K));
      // The q+ term needs K and l to change in the same direction, the q- term in opposite ones.
      // If l stays the same, neither applies.
      if (l2k - l2 == K2k - K2) e += 0.5 * c.qplus * root;
      if (l2k - l2 == K2 - K2k) e += 0.5 * c.qminus * root;
    } else if (std::abs(K2k - K2) == 2 && l2k - l2 == -2 * (K2k - K2)) {
      e += (K + Kk) * c.r * std::sqrt(X - K * Kk);
    }
  }
  // Spin-rotation as the rank-0 and rank-2 parts of the tensor.
  if (K2 == K2k && l2 == l2k && std::abs(N2 - N2k) <= 2) {
    // The rank-0 and rank-2 components of the tensor, from ebb for both perpendicular axes and ecc
    // for the top axis. With the constants above they are about -0.052 and 0.0245.
    const double e0 = -(2 * c.ebb + c.ecc) / std::sqrt(3.0),
                 e2 = (2 * c.ecc - 2 * c.ebb) / std::sqrt(6.0);
    // The reduced element of N, sqrt(N(N + 1)(2N + 1)): j2 = 2 gives sqrt(2 * 4 * 3 / 4) =
    // sqrt(6).
    auto rj = [](int32_t j2) { return std::sqrt(j2 * (j2 + 2) * (j2 + 1) / 4.0); };
    // This factor depends on J and both N but not on the rank, so it stays outside the sum.
    const double A = Minus(1 + J2 + N2) *
                     std::sqrt(S * (S + 1) * (2 * S + 1) * (N2 + 1) * (N2k + 1)) *
                     NJ::SixJ(N2k, 1, J2, 1, N2, 2);
    // Here k is the true rank, not doubled, hence the 2 * k in the symbols. The two 6j terms are
    // each other with N2 and N2k exchanged, which keeps the matrix symmetric.
    for (int32_t k = 0; k <= 2; k += 2)
      e += 0.5 * std::sqrt(2.0 * k + 1) *
           (NJ::SixJ(2, 2, 2 * k, N2, N2k, N2k) * rj(N2k) +
            NJ::SixJ(2, 2, 2 * k, N2k, N2, N2) * rj(N2)) *
           Minus(N2 - K2) * A * NJ::ThreeJ(N2, -K2, 2 * k, 0, N2k, K2k) * (k == 0 ? e0 : e2);
  }
  return e;
}

void BM_SymTopReference(benchmark::State& state) {
  const TConstants c;
  struct TFn {
    int32_t N2, K2, l2;
  };
  // Declared outside the loops so that the storage is reused from one J to the next. One element
  // is enough for z because no eigenvectors are asked for.
  std::vector<TFn> basis;
  std::vector<double> H, w, z(1), work;
  std::vector<LapackInt> iwork, isuppz;
  int64_t levels = 0;
  for (auto _ : state) {
    for (int32_t J2 = 1; J2 <= kJmax; J2 += 2) {
      basis.clear();
      // N is J - 1/2 or J + 1/2. With both values of l this makes 4(J2 + 1) functions: 8 for J2 =
      // 1 and 808 for J2 = 201.
      for (int32_t N2 = J2 - 1; N2 <= J2 + 1; N2 += 2)
        for (int32_t K2 = -N2; K2 <= N2; K2 += 2)
          for (int32_t l2 : {-2, 2})
            basis.push_back({N2, K2, l2});
      const LapackInt n = LapackInt(basis.size());
      // The matrix is filled afresh for each J, since dsyevr destroys its input.
      H.assign(size_t(n) * size_t(n), 0);
      // Only i >= j is filled, the lower triangle by columns, which is the part that "L" tells
      // dsyevr to read.
      for (LapackInt j = 0; j < n; ++j)
        for (LapackInt i = j; i < n; ++i) {
          const TFn& a = basis[size_t(i)];
          const TFn& b = basis[size_t(j)];
          H[size_t(j) * size_t(n) + size_t(i)] = Element(c, J2, a.N2, a.K2, a.l2, b.N2, b.K2, b.l2);
        }
      w.resize(size_t(n));
      isuppz.resize(2 * size_t(n));
      const double vl = 0, vu = 0, tol = 0;
      const LapackInt il = 0, iu = 0, one = 1;
      LapackInt m = 0, info = 0, lwork = -1, liwork = -1, iq = 0;
      double wq = 0;
      // With lwork and liwork at -1 this call only returns the workspace sizes, in wq and iq. The
      // second call does the work.
      dsyevr_("N", "A", "L", &n, H.data(), &n, &vl, &vu, &il, &iu, &tol, &m, w.data(), z.data(),
              &one, isuppz.data(), &wq, &lwork, &iq, &liwork, &info, 1, 1, 1);
      lwork = LapackInt(wq);
      liwork = iq;
      work.resize(size_t(lwork));
      iwork.resize(size_t(liwork));
      dsyevr_("N", "A", "L", &n, H.data(), &n, &vl, &vu, &il, &iu, &tol, &m, w.data(), z.data(),
              &one, isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
      if (info != 0) state.SkipWithError("dsyevr failed");
      // m is the number of eigenvalues found, with degenerate ones counted separately.
      levels += m;
      benchmark::DoNotOptimize(w.data());
    }
  }
  state.counters["levels/s"] = benchmark::Counter(double(levels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SymTopReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
