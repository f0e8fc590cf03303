// The line list of a C3v perpendicular band, E vibronic doublet (zeta, q+, r,
// spin-rotation) <- A1 doublet, J" <= 60 1/2: through the engine on one and on
// eight workers, and through a plain single-threaded reference written here
// (one dense block per J and state in the signed basis, eigenvectors by
// dsyevr, the transition matrix between two blocks formed densely and brought
// into the eigenvector bases with two dgemm calls, every squared element
// above the threshold a line). Reported as lines per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BandBench.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/Lapack.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"

namespace {

constexpr int32_t J2max = 123; // J" <= 60 1/2 with J' one more
// The cut applies to the squared element, so an amplitude must exceed 1e-4 in magnitude to count
// as a line.
constexpr double Threshold = 1e-8;

// Both benchmarks build their own instance of this model. Mix is the only owning pointer; Mol, X,
// A and Mu are plain pointers to nodes created beneath it and are not deleted here.
struct TBand {
  TBand() {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TSymmetricMolecule>(sp);
    Mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
    Mol->SetFlag(TMolecule::sJAdjustSym, false);
    Mol->SetSetting(TMolecule::sJmax, J2max);
    auto* lower = TMNode::New<TSymmetricManifold>(Mol);
    lower->SetName("Ground");
    lower->SetFlag(TManifold::sInitial, true);
    auto* upper = TMNode::New<TSymmetricManifold>(Mol);
    upper->SetName("Upper");
    X = State(lower, "X", 0, 1.0, 1.5);
    A = State(upper, "A", 2, 0.95, 1.45);
    A->SetParameter(TState::pOrigin, 1000);
    A->SetParameter(TSymmetricTop::pzeta, 0.3);
    A->SetParameter(TSymmetricTop::pqplus, 0.01);
    A->SetParameter(TSymmetricTop::pr, 0.005);
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, upper, lower);
    Mu = TMNode::New<TSphericalTransitionMoment>(g);
    Mu->SetBraKetName("A", "X");
    (void)Mix->FixupProperties();
  }
  // The two states differ only in symmetry, B and C here; the constructor then adds the origin and
  // the parameters of the degenerate state to A alone. Symmetry 0 is the A1 state and 2 the E
  // state.
  TSymmetricTop* State(TSymmetricManifold* m, const char* name, int32_t sym, double B, double C) {
    auto* s = TMNode::New<TSymmetricTop>(m);
    s->SetName(name);
    s->SetSetting(TSymmetricTop::sSymmetry, sym);
    s->SetSetting(TState::sS, 1);
    s->SetParameter(TSymmetricTop::pB, B);
    s->SetParameter(TSymmetricTop::pC, C);
    s->SetParameter(TSymmetricTop::pebb, 0.02);
    s->SetParameter(TSymmetricTop::pecc, 0.05);
    return s;
  }
  std::unique_ptr<TMixture> Mix;
  TSymmetricMolecule* Mol;
  TSymmetricTop *X, *A;
  TSphericalTransitionMoment* Mu;
};

void BM_SymTopBandLineList(benchmark::State& state) {
  TBand m;
  TimeBandLineList(state, m);
}
BENCHMARK(BM_SymTopBandLineList)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The reference

struct TFn {
  // Doubled quantum numbers: N = 1, K = -1 is stored as N2 = 2, K2 = -2. l2 is +2 or -2 in the
  // degenerate state and 0 otherwise.
  int32_t N2, K2, l2;
};

// One dense block: its signed basis, eigenvalues and eigenvectors (columns).
struct TBlock {
  // Entry i labels row i of U, so this order must match the one in which the matrices are filled.
  std::vector<TFn> Basis;
  std::vector<double> E, U;
  LapackInt N = 0;
};

// N runs over J - 1/2 and J + 1/2. For J2 = 1 that is N2 = 0 and 2 with 1 + 3 values of K, hence 4
// functions, or 8 with both signs of l.
TBlock MakeBlock(const TSymmetricTop* s, int32_t J2, bool degenerate) {
  TBlock b;
  for (int32_t N2 = std::abs(J2 - 1); N2 <= J2 + 1; N2 += 2)
    for (int32_t K2 = -N2; K2 <= N2; K2 += 2) {
      if (degenerate) {
        b.Basis.push_back({N2, K2, 2});
        b.Basis.push_back({N2, K2, -2});
      } else {
        b.Basis.push_back({N2, K2, 0});
      }
    }
  const LapackInt n = LapackInt(b.Basis.size());
  b.N = n;
  // Column-major, as LAPACK expects. Only the lower triangle is filled, which is the part dsyevr
  // reads when given "L".
  std::vector<double> H(size_t(n) * size_t(n), 0.0);
  for (LapackInt j = 0; j < n; ++j)
    for (LapackInt i = j; i < n; ++i) {
      const TFn& a = b.Basis[size_t(i)];
      const TFn& c = b.Basis[size_t(j)];
      double v = s->HSR(J2, 1, a.N2, a.K2, a.l2, c.N2, c.K2, c.l2);
      // The rotational term is added only within one N; coupling between the two N values comes
      // from HSR alone.
      if (a.N2 == c.N2) v += double(s->HRot(a.N2, a.K2, a.l2, c.K2, c.l2));
      H[size_t(j) * size_t(n) + size_t(i)] = v;
    }
  b.E.resize(size_t(n));
  b.U.resize(size_t(n) * size_t(n));
  std::vector<LapackInt> isuppz(2 * size_t(n));
  // With range "A" the bounds vl, vu, il and iu are not referenced, and a zero tolerance selects
  // LAPACK's default.
  const double vl = 0, vu = 0, tol = 0;
  const LapackInt il = 0, iu = 0;
  // Lengths of -1 make the first dsyevr call a workspace query: it returns the sizes in wq and iq
  // and leaves H for the second call, which overwrites it.
  LapackInt m = 0, info = 0, lwork = -1, liwork = -1, iq = 0;
  double wq = 0;
  dsyevr_("V", "A", "L", &n, H.data(), &n, &vl, &vu, &il, &iu, &tol, &m, b.E.data(), b.U.data(), &n,
          isuppz.data(), &wq, &lwork, &iq, &liwork, &info, 1, 1, 1);
  lwork = LapackInt(wq);
  liwork = iq;
  std::vector<double> work(static_cast<size_t>(lwork));
  std::vector<LapackInt> iwork(static_cast<size_t>(liwork));
  dsyevr_("V", "A", "L", &n, H.data(), &n, &vl, &vu, &il, &iu, &tol, &m, b.E.data(), b.U.data(), &n,
          isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
  return b;
}

// The perpendicular rank-1 element between signed functions with the spin
// recoupling of a doublet.
double Element(int32_t J2u, const TFn& u, int32_t J2l, const TFn& l) {
  // K must change by exactly one, which is 2 in doubled units.
  if (std::abs(u.K2 - l.K2) != 2) return 0;
  const double w = NJ::ThreeJ(u.N2, -u.K2, 2, u.K2 - l.K2, l.N2, l.K2);
  if (w == 0) return 0;
  // N2 and K2 are even and J2l is odd, so both phase arguments are even. The factors N2 + 1 and J2
  // + 1 are the degeneracies 2N + 1 and 2J + 1.
  return QuantumNumber::Minus(u.N2 - u.K2) * std::sqrt((u.N2 + 1.0) * (l.N2 + 1.0)) * w *
         QuantumNumber::Minus(u.N2 + 1 + J2l + 2) * std::sqrt((J2l + 1.0) * (J2u + 1.0)) *
         NJ::SixJ(u.N2, J2u, 1, J2l, l.N2, 2);
}

void BM_SymTopBandReference(benchmark::State& state) {
  TBand m;
  int64_t lines = 0;
  double wall = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Indexed directly by J2, so the even slots stay empty.
    std::vector<TBlock> lower(size_t(J2max) + 1), upper(size_t(J2max) + 1);
    for (int32_t J2 = 1; J2 <= J2max; J2 += 2) {
      upper[size_t(J2)] = MakeBlock(m.A, J2, true);
      // The lower state stops at J2 = 121, while the upper one needs 123 for the transitions with
      // J' one higher.
      if (J2 <= J2max - 2) lower[size_t(J2)] = MakeBlock(m.X, J2, false);
    }
    std::vector<double> M, T, R;
    int64_t found = 0;
    for (int32_t J2 = 1; J2 <= J2max - 2; J2 += 2) {
      const TBlock& lo = lower[size_t(J2)];
      // J' is J" - 1, J" or J" + 1. For J2 = 1 the lower bound is raised from -1 to 1, leaving J2u
      // = 1 and 3.
      for (int32_t J2u = std::max(1, J2 - 2); J2u <= J2 + 2; J2u += 2) {
        const TBlock& up = upper[size_t(J2u)];
        const LapackInt nu = up.N, nl = lo.N;
        M.assign(size_t(nu) * size_t(nl), 0.0);
        for (LapackInt j = 0; j < nl; ++j)
          for (LapackInt i = 0; i < nu; ++i)
            M[size_t(j) * size_t(nu) + size_t(i)] =
                Element(J2u, up.Basis[size_t(i)], J2, lo.Basis[size_t(j)]);
        // Uu^T M Ul
        T.resize(size_t(nu) * size_t(nl));
        // Resizing may keep values from the previous pair of blocks; they do no harm, because
        // dgemm does not read its output when beta is zero.
        R.resize(size_t(nu) * size_t(nl));
        const double one = 1, zero = 0;
        dgemm_("N", "N", &nu, &nl, &nl, &one, M.data(), &nu, lo.U.data(), &nl, &zero, T.data(), &nu,
               1, 1);
        // Element (i, j) of R now joins upper level i to lower level j.
        dgemm_("T", "N", &nu, &nl, &nu, &one, up.U.data(), &nu, T.data(), &nu, &zero, R.data(), &nu,
               1, 1);
        for (double x : R)
          found += x * x > Threshold;
      }
    }
    // The time covers building and diagonalising the blocks as well as the transitions, but not
    // freeing the blocks at the end of the round.
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    lines += found;
  }
  state.counters["lines"] = double(lines) / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["lines/s"] = wall > 0 ? double(lines) / wall : 0.0;
}
BENCHMARK(BM_SymTopBandReference)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
