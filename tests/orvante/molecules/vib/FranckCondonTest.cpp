// Franck-Condon band intensities against closed forms (the displaced
// oscillator's Poisson progression, a frequency change alone, a pure
// rotation of two modes, the two-dimensional oscillator) and against a
// second algorithm (Gauss-Hermite quadrature over the two states'
// dimensionless coordinates); the class-matrix fill against the direct
// recursion, the compute-once cache on threads, the node and the listings.
#include <gtest/gtest.h>

#include <barrier>
#include <climits>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Progress.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "tests/orvante/molecules/vib/FCModel.h"
#include "tests/orvante/molecules/vib/VibStructureFixture.h"
#include "utils/Worker.h"

namespace {

using FCTest::TFC;
using FCTest::ThreeModes;
using FCTest::TPool;
using Vib::TPointGroup;
constexpr double Pi = std::numbers::pi;

double Factorial(int n) {
  return n <= 1 ? 1 : n * Factorial(n - 1);
}

// The scaled displacement of a mode of wavenumber w (cm-1).
double Delta(double d, double w) {
  return d * std::sqrt(w * Units::ReduceFrequency);
}

} // namespace

// One mode displaced between two states of equal frequency: the coherent
// state's Poisson progression, in sign and size, from the class matrix and
// as the ratios of the line strengths of the simulated band.
TEST(FranckCondon, PoissonProgression) {
  TFC m(TPointGroup::C1, 1);
  m.Mode(0, 20, 1000, 1000);
  m.Displace(0, 0.3);
  m.Fixup();
  const double delta = Delta(0.3, 1000);
  const double S = delta * delta / 2;
  EXPECT_NEAR(delta, 1.633834, 1e-6);
  EXPECT_NEAR(S, 1.334707, 1e-6);
  EXPECT_NEAR(m.F->I00, std::exp(-S / 2), 1e-14);
  const double want[] = {0.263235, 0.351342, 0.234469, 0.104316};
  double sum = 0;
  for (int v = 0; v <= 20; ++v) {
    const double o = m.FC({0}, {v});
    const double poisson = std::exp(-S) * std::pow(S, v) / Factorial(v);
    EXPECT_NEAR(o * o, poisson, 1e-13) << v;
    if (v < 4) {
      EXPECT_NEAR(o * o, want[v], 1e-6) << v;
    }
    EXPECT_NEAR(o, std::pow(-delta / std::sqrt(2), v) / std::sqrt(Factorial(v)) * m.F->I00, 1e-13);
    EXPECT_NEAR(m.FC({v}, {0}),
                std::pow(delta / std::sqrt(2), v) / std::sqrt(Factorial(v)) * m.F->I00, 1e-13);
    sum += o * o;
  }
  EXPECT_GT(sum, 1 - 1e-9);

  // The same band through the engine: lines from v" = 0, strengths in the
  // ratio of the squared overlaps.
  TFC b(TPointGroup::C1, 1);
  b.Mode(0, 3, 1000, 1000);
  b.Displace(0, 0.3);
  b.Fixup();
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  ASSERT_TRUE(b.Mol->AddToSpectrum(&list, TPrintLevel::plNone, DRintensity::RandomExcitation, e,
                                   b.Mix->GetSimulation(0), INT_MIN, -1, INT_MIN, -1, nullptr,
                                   nullptr, -10000, nullptr, nullptr, nullptr, nullptr, true, false,
                                   0, nullptr));
  ASSERT_EQ(e, nullptr) << e->what();
  std::map<int, double> strength;
  for (int32_t i = 0; i < list.NLines; ++i) {
    const TLine& l = *list.GetPLine(i);
    const double lower = l.Lower->GetEnergy(l.LowerIndex);
    const double upper = l.Upper->GetEnergy(l.UpperIndex);
    if (std::fabs(lower - 500) > 1e-6) continue;
    strength[int(std::lround((upper - 20500) / 1000))] = l.Strength;
  }
  ASSERT_EQ(strength.size(), 4u);
  for (int v = 1; v <= 3; ++v)
    EXPECT_NEAR(strength[v] / strength[0], std::pow(S, v) / Factorial(v), 1e-10) << v;
}

// A frequency change alone: only even changes, with the closed form of the
// squeezed ground state.
TEST(FranckCondon, FrequencyChangeOnly) {
  TFC m(TPointGroup::C1, 1);
  const double w1 = 1000, w2 = 2000;
  m.Mode(0, 8, w1, w2);
  m.Fixup();
  const double i00 = std::sqrt(2 * std::sqrt(w1 * w2) / (w1 + w2));
  EXPECT_NEAR(m.F->I00, i00, 1e-14);
  EXPECT_NEAR(i00, 0.970984, 1e-6);
  EXPECT_NEAR(m.FC({0}, {1}), 0, 1e-15);
  const double r = (w2 - w1) / (w1 + w2);
  EXPECT_NEAR(std::pow(m.FC({0}, {2}), 2), 0.052378, 1e-6);
  for (int n = 0; n <= 4; ++n) {
    const double want = i00 * i00 * Factorial(2 * n) /
                        (std::pow(4, n) * std::pow(Factorial(n), 2)) * std::pow(r, 2 * n);
    EXPECT_NEAR(std::pow(m.FC({0}, {2 * n}), 2), want, 1e-14) << n;
  }
}

// Two modes of equal frequency rotated by 30 degrees: the overlaps are the
// rotation's Fock-space matrix elements, whether the modes are totally
// symmetric or both of one other species.
TEST(FranckCondon, DushinskyRotation) {
  for (int32_t species : {0, 3}) { // A1, B2 of C2v
    TFC m(TPointGroup::C2v, 2);
    m.Mode(0, 2, 1000, 1000);
    m.Mode(1, 2, 1000, 1000);
    m.Species(0, species);
    m.Species(1, species);
    m.Angle(1, 0, 30);
    m.Fixup();
    const double c = std::cos(Pi / 6), s = std::sin(Pi / 6);
    EXPECT_NEAR(m.F->I00, 1, 1e-14);
    EXPECT_NEAR(std::pow(m.FC({1, 0}, {1, 0}), 2), c * c, 1e-14) << species;
    EXPECT_NEAR(std::pow(m.FC({1, 0}, {0, 1}), 2), s * s, 1e-14) << species;
    EXPECT_NEAR(std::pow(m.FC({2, 0}, {2, 0}), 2), 0.5625, 1e-14) << species;
    EXPECT_NEAR(std::pow(m.FC({2, 0}, {1, 1}), 2), 0.375, 1e-14) << species;
    EXPECT_NEAR(std::pow(m.FC({2, 0}, {0, 2}), 2), 0.0625, 1e-14) << species;
  }
}

namespace {

// Normalised Hermite functions h_0..h_n at x.
std::vector<double> HermiteFunctions(int n, double x) {
  std::vector<double> h(size_t(n) + 1);
  h[0] = std::pow(Pi, -0.25) * std::exp(-x * x / 2);
  if (n > 0) h[1] = std::sqrt(2.0) * x * h[0];
  for (int k = 2; k <= n; ++k)
    h[size_t(k)] =
        std::sqrt(2.0 / k) * x * h[size_t(k - 1)] - std::sqrt((k - 1.0) / k) * h[size_t(k - 2)];
  return h;
}

// Gauss-Hermite nodes and weights (weight e^{-y²}) by Newton iteration on
// the recurrence of the normalised polynomials.
void GaussHermite(int n, std::vector<double>& x, std::vector<double>& w) {
  x.assign(size_t(n), 0);
  w.assign(size_t(n), 0);
  for (int i = 0; i < (n + 1) / 2; ++i) {
    double z = i == 0   ? std::sqrt(2.0 * n + 1) - 1.85575 * std::pow(2.0 * n + 1, -1.0 / 6)
               : i == 1 ? x[0] - 1.14 * std::pow(n, 0.426) / x[0]
               : i == 2 ? 1.86 * x[1] - 0.86 * x[0]
               : i == 3 ? 1.91 * x[2] - 0.91 * x[1]
                        : 2 * x[size_t(i - 1)] - x[size_t(i - 2)];
    double pp = 0;
    for (int it = 0; it < 100; ++it) {
      double p1 = std::pow(Pi, -0.25), p2 = 0;
      for (int j = 1; j <= n; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = z * std::sqrt(2.0 / j) * p2 - std::sqrt((j - 1.0) / j) * p3;
      }
      pp = std::sqrt(2.0 * n) * p2;
      const double dz = p1 / pp;
      z -= dz;
      if (std::fabs(dz) < 1e-15) break;
    }
    x[size_t(i)] = z;
    x[size_t(n - 1 - i)] = -z;
    w[size_t(i)] = w[size_t(n - 1 - i)] = 2 / (pp * pp);
  }
}

} // namespace

// Two totally symmetric modes with frequency changes, a displacement and
// mixing: every overlap up to four quanta per mode against a Gauss-Hermite
// quadrature in the ket's coordinates, q_bra = J q_ket + delta with
// J(i,j) = D(i,j) sqrt(w_bra(i) / w_ket(j)), delta(i) = d(i) sqrt(w_bra(i) RF),
// the Gaussian of the integrand absorbed into the weight exactly.
TEST(FranckCondon, AgreesWithQuadrature) {
  const double wb[2] = {1000, 1500}, wk[2] = {900, 1700};
  const double d0 = 0.2, theta = 20 * Pi / 180;
  TFC m(TPointGroup::C1, 2);
  m.Mode(0, 4, wb[0], wk[0]);
  m.Mode(1, 4, wb[1], wk[1]);
  m.Displace(0, d0);
  m.Angle(1, 0, 20);
  m.Fixup();
  const double D[2][2] = {{std::cos(theta), -std::sin(theta)}, {std::sin(theta), std::cos(theta)}};
  double J[2][2], delta[2] = {Delta(d0, wb[0]), 0};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      J[i][j] = D[i][j] * std::sqrt(wb[i] / wk[j]);
  // Exponent -q^T A q - b.q - c of the product of the two ground Gaussians.
  double A[2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      A[i][j] = 0.5 * ((i == j) + J[0][i] * J[0][j] + J[1][i] * J[1][j]);
  const double b[2] = {J[0][0] * delta[0] + J[1][0] * delta[1],
                       J[0][1] * delta[0] + J[1][1] * delta[1]};
  const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
  const double q0[2] = {-(A[1][1] * b[0] - A[0][1] * b[1]) / (2 * det),
                        -(-A[1][0] * b[0] + A[0][0] * b[1]) / (2 * det)};
  // A = L L^T; q = q0 + L^-T y.
  const double L11 = std::sqrt(A[0][0]), L21 = A[1][0] / L11, L22 = std::sqrt(A[1][1] - L21 * L21);
  std::vector<double> gx, gw;
  GaussHermite(30, gx, gw);
  const double jac = 1 / (L11 * L22);
  const double norm = std::pow(wb[0] * wb[1] / (wk[0] * wk[1]), 0.25);
  double ref[5][5][5][5] = {};
  for (size_t a = 0; a < gx.size(); ++a)
    for (size_t c = 0; c < gx.size(); ++c) {
      const double y1 = gx[a], y2 = gx[c];
      // L^-T y: solve [L11 L21; 0 L22] z = y.
      const double z2 = y2 / L22, z1 = (y1 - L21 * z2) / L11;
      const double q[2] = {q0[0] + z1, q0[1] + z2};
      const double p[2] = {J[0][0] * q[0] + J[0][1] * q[1] + delta[0],
                           J[1][0] * q[0] + J[1][1] * q[1] + delta[1]};
      const double weight = gw[a] * gw[c] * jac * norm * std::exp(y1 * y1 + y2 * y2);
      const auto hb0 = HermiteFunctions(4, p[0]), hb1 = HermiteFunctions(4, p[1]);
      const auto hk0 = HermiteFunctions(4, q[0]), hk1 = HermiteFunctions(4, q[1]);
      for (int m0 = 0; m0 <= 4; ++m0)
        for (int m1 = 0; m1 <= 4; ++m1)
          for (int n0 = 0; n0 <= 4; ++n0)
            for (int n1 = 0; n1 <= 4; ++n1)
              ref[m0][m1][n0][n1] +=
                  weight * hb0[size_t(m0)] * hb1[size_t(m1)] * hk0[size_t(n0)] * hk1[size_t(n1)];
    }
  for (int m0 = 0; m0 <= 4; ++m0)
    for (int m1 = 0; m1 <= 4; ++m1)
      for (int n0 = 0; n0 <= 4; ++n0)
        for (int n1 = 0; n1 <= 4; ++n1) {
          const double o = m.FC({m0, m1}, {n0, n1});
          EXPECT_NEAR(o * o, std::pow(ref[m0][m1][n0][n1], 2), 1e-10)
              << m0 << m1 << " " << n0 << n1;
          EXPECT_NEAR(o, ref[m0][m1][n0][n1], 1e-10) << m0 << m1 << " " << n0 << n1;
        }
}

// A Pi mode of a linear molecule, 1000 -> 2000 cm-1: the two-dimensional
// oscillator's overlaps are Cartesian products of the one-dimensional ones.
TEST(FranckCondon, DegenerateModes) {
  struct TCase {
    double w2;
    std::vector<int32_t> Bra, Ket;
    double Squared; // < 0: exactly I00 (not squared)
  };
  const double w1 = 1000, w2 = 2000;
  const double x = 2 * std::sqrt(w1 * w2) / (w1 + w2);
  const double r = (w2 - w1) / (w1 + w2);
  const double one02 = 0.5 * r * r * x; // squared 1-d <0|2'>
  for (const TCase& c : {TCase{w2, {0, 0}, {0, 0}, x * x}, TCase{w2, {0, 0}, {2, 0}, 2 * one02 * x},
                         TCase{w2, {1, 1}, {1, 1}, x * x * x * x},
                         TCase{w2, {1, -1}, {1, -1}, x * x * x * x}, TCase{w1, {1, 1}, {1, 1}, -1},
                         TCase{w2, {2, 2}, {2, 0}, 0}, TCase{w2, {2, 2}, {0, 0}, 0}}) {
    TFC m(TPointGroup::CInfinityv, 1);
    m.Species(0, 2);
    m.Mode(0, 4, w1, c.w2);
    m.Fixup();
    std::vector<int32_t> bra = c.Bra, ket = c.Ket;
    const double o = m.F->Overlap(bra, ket);
    if (c.Squared < 0)
      EXPECT_NEAR(o, m.F->I00, 1e-15);
    else
      EXPECT_NEAR(o * o, c.Squared, 1e-14) << c.Bra[0] << c.Ket[0];
    EXPECT_EQ(bra, c.Bra);
    EXPECT_EQ(ket, c.Ket);
  }
  EXPECT_NEAR(x * x, 0.888889, 1e-6);
  EXPECT_NEAR(2 * one02 * x, 0.098765, 1e-6);
  TFC m(TPointGroup::CInfinityv, 1);
  m.Species(0, 2);
  m.Mode(0, 4, w1, w2);
  m.Fixup();
  std::vector<int32_t> bad = {1, 3}, ground = {0, 0};
  for (auto [bra, ket, msg] :
       {std::tuple{&ground, &bad, "Overlap1"}, {&bad, &ground, "Overlap2"}}) {
    try {
      (void)m.F->Overlap(*bra, *ket);
      ADD_FAILURE() << msg;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), msg);
    }
  }
}

// Every entry of a class matrix is the direct recursion's overlap of its
// pair; a basis that lacks the functions the lookups need (vMin 1) gives
// the same entries through the fallback.
TEST(FranckCondon, FillAgreesWithRecursion) {
  TFC full(TPointGroup::C2v, 3);
  ThreeModes(full);
  full.Fixup();
  TFC cut(TPointGroup::C2v, 3);
  ThreeModes(cut, 1);
  cut.Fixup();
  int32_t compared = 0;
  for (int32_t sym = 0; sym <= 3; ++sym) {
    TEigenvalues* eb = full.NewBlock(full.X, sym);
    TEigenvalues* ek = full.NewBlock(full.A, sym);
    TEigenvalues* cb = cut.NewBlock(cut.X, sym);
    TEigenvalues* ck = cut.NewBlock(cut.A, sym);
    for (int32_t i = 1; i <= eb->NBasis; ++i)
      for (int32_t j = 1; j <= ek->NBasis; ++j) {
        auto* b = VibTest::Fn(eb, i);
        auto* k = VibTest::Fn(ek, j);
        if (full.F->CacheIndex(b->Qnos) != full.F->CacheIndex(k->Qnos)) continue;
        TMatrix* M = full.F->TransitionMatrix(b, k);
        std::vector<int32_t> qb = b->Qnos, qk = k->Qnos;
        const double direct = full.F->Overlap(qb, qk);
        EXPECT_NEAR((*M)(b->FCFRow, k->FCFRow), direct, 1e-13);
        EXPECT_EQ(qb, b->Qnos);
        EXPECT_EQ(qk, k->Qnos);
        ++compared;
        if (b->Qnos[0] < 1 || k->Qnos[0] < 1) continue;
        // The same pair in the basis without v1 = 0.
        for (int32_t ci = 1; ci <= cb->NBasis; ++ci)
          for (int32_t cj = 1; cj <= ck->NBasis; ++cj) {
            auto* b2 = VibTest::Fn(cb, ci);
            auto* k2 = VibTest::Fn(ck, cj);
            if (b2->Qnos != b->Qnos || k2->Qnos != k->Qnos) continue;
            TMatrix* M2 = cut.F->TransitionMatrix(b2, k2);
            EXPECT_NEAR((*M2)(b2->FCFRow, k2->FCFRow), direct, 1e-13);
          }
      }
  }
  EXPECT_GT(compared, 100);
  // Without mixing, an odd change of the b1 mode gives nothing.
  TFC diag(TPointGroup::C2v, 3);
  ThreeModes(diag);
  diag.Angle(1, 0, 0);
  diag.Fixup();
  for (int v = 0; v <= 3; ++v)
    for (int w = 0; w <= 3; ++w) {
      std::vector<int32_t> qb = {1, 0, v}, qk = {0, 1, w};
      const double o = diag.F->Overlap(qb, qk);
      if ((v - w) % 2 != 0)
        EXPECT_EQ(o, 0) << v << w;
      else
        EXPECT_NE(o, 0) << v << w;
    }
}

// The class matrices: one per class, rows shared by the functions of every
// block, no row for a function of another class, one build for many
// threads, and the bytes they hold counted with the engine's cache.
TEST(FranckCondonCache, RowsAcrossBlocksAndClasses) {
  TFC none(TPointGroup::C1, 0);
  none.Fixup();
  EXPECT_EQ(none.F->TransitionMatrix(none.Fn(none.X, {}), none.Fn(none.A, {})), nullptr);

  TFC m(TPointGroup::C2v, 3);
  ThreeModes(m);
  m.Fixup();
  // Two blocks of each state with the same functions.
  TEigenvalues* b1 = m.NewBlock(m.X, 0);
  TEigenvalues* b2 = m.NewBlock(m.X, 0);
  TEigenvalues* k1 = m.NewBlock(m.A, 0);
  TEigenvalues* k2 = m.NewBlock(m.A, 0);
  TEigenvalues* kOdd = m.NewBlock(m.A, 2); // b1: one quantum of mode 3
  auto find = [](TEigenvalues* e, const std::vector<int32_t>& q) {
    for (int32_t i = 1; i <= e->NBasis; ++i)
      if (VibTest::Fn(e, i)->Qnos == q) return VibTest::Fn(e, i);
    ADD_FAILURE() << "no function";
    return VibTest::Fn(e, 1);
  };
  auto *bra1 = find(b1, {1, 0, 0}), *bra2 = find(b2, {1, 0, 0});
  auto *ket1 = find(k1, {0, 1, 0}), *ket2 = find(k2, {0, 1, 0});
  auto* other = find(kOdd, {0, 0, 1});
  const int32_t builds = Vib::FCFMatrixBuilds.load();
  TMatrix* M = m.F->TransitionMatrix(bra1, ket1);
  ASSERT_NE(M, nullptr);
  EXPECT_GT(bra1->FCFRow, 0);
  EXPECT_EQ(m.F->TransitionMatrix(bra2, ket1), M);
  EXPECT_EQ(bra2->FCFRow.load(), bra1->FCFRow.load());
  // The ket of the later block gets its row although its bra has one.
  EXPECT_EQ(m.F->TransitionMatrix(bra1, ket2), M);
  EXPECT_EQ(ket2->FCFRow.load(), ket1->FCFRow.load());
  EXPECT_EQ(m.F->CachedOverlap(bra2, ket2), (*M)(bra1->FCFRow, ket1->FCFRow));
  // A ket of another class: no row from this matrix, no overlap.
  (void)m.F->TransitionMatrix(bra1, other);
  EXPECT_EQ(other->FCFRow.load(), 0);
  EXPECT_EQ(m.F->CachedOverlap(bra1, other), 0);
  EXPECT_EQ(Vib::FCFMatrixBuilds.load(), builds + 1);
  // Cleared: the next request builds again, and gives rows again.
  m.F->ClearCache(false);
  TEigenvalues* b3 = m.NewBlock(m.X, 0);
  auto* bra3 = find(b3, {1, 0, 0});
  EXPECT_NE(m.F->TransitionMatrix(bra3, ket1), nullptr);
  EXPECT_GT(bra3->FCFRow, 0);
  EXPECT_EQ(Vib::FCFMatrixBuilds.load(), builds + 2);
}

TEST(FranckCondonCache, BytesReturnAfterClearing) {
  TFC m(TPointGroup::C1, 2);
  m.Mode(0, 5, 1000, 900);
  m.Mode(1, 5, 1500, 1400);
  m.Displace(0, 0.1);
  m.Fixup();
  auto* b = m.Fn(m.X, {0, 0});
  auto* k = m.Fn(m.A, {0, 0});
  const int64_t before = TEigenValueCache::Bytes().load();
  ASSERT_NE(m.F->TransitionMatrix(b, k), nullptr);
  const int64_t held = m.F->CacheBytes();
  EXPECT_GE(held, int64_t(36 * 36 * sizeof(double)));
  EXPECT_EQ(TEigenValueCache::Bytes().load(), before + held);
  m.F->ClearCache(false);
  EXPECT_EQ(m.F->CacheBytes(), 0);
  EXPECT_EQ(TEigenValueCache::Bytes().load(), before);
}

TEST(FranckCondonCache, EightThreadsBuildOneMatrix) {
  TPool pool(8);
  TFC m(TPointGroup::C1, 3);
  ThreeModes(m, 0, 4);
  m.Species(2, 0);
  m.Fixup();
  auto* b = m.Fn(m.X, {0, 0, 0});
  auto* k = m.Fn(m.A, {0, 0, 0});
  const int32_t builds = Vib::FCFMatrixBuilds.load();
  std::vector<TMatrix*> got(8, nullptr);
  std::barrier start(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      got[size_t(t)] = m.F->TransitionMatrix(b, k);
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(Vib::FCFMatrixBuilds.load(), builds + 1);
  for (TMatrix* g : got)
    EXPECT_EQ(g, got[0]);
  ASSERT_NE(got[0], nullptr);
  EXPECT_EQ(got[0]->RowCount(), 125);
}

namespace {

struct TLineKey {
  double Position, Strength, Lower, Upper;
  bool operator==(const TLineKey&) const = default;
};

std::vector<TLineKey> Simulate(TFC& m) {
  m.Mix->ClearCache(true);
  m.Fixup();
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  EXPECT_TRUE(m.Mol->AddToSpectrum(&list, TPrintLevel::plNone, DRintensity::RandomExcitation, e,
                                   m.Mix->GetSimulation(0), INT_MIN, -1, INT_MIN, -1, nullptr,
                                   nullptr, -10000, nullptr, nullptr, nullptr, nullptr, true, false,
                                   0, nullptr));
  EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
  std::vector<TLineKey> r;
  for (int32_t i = 0; i < list.NLines; ++i) {
    const TLine& l = *list.GetPLine(i);
    r.push_back({l.Position, l.Strength, l.Lower->GetEnergy(l.LowerIndex),
                 l.Upper->GetEnergy(l.UpperIndex)});
  }
  return r;
}

} // namespace

TEST(FranckCondonCache, WorkersGiveTheSerialLines) {
  TFC m(TPointGroup::C2v, 3);
  ThreeModes(m, 0, 3);
  const std::vector<TLineKey> serial = Simulate(m);
  ASSERT_GT(serial.size(), 100u);
  TPool pool(8);
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(Simulate(m), serial) << run;
}

// Twelve modes of vMax 5 number 6^12 levels; an energy cut keeps the few
// below two quanta, and the matrices and their row maps stay that size.
TEST(FranckCondonCache, TwelveModesStaySparse) {
  TFC m(TPointGroup::C1, 12);
  double zpe = 0;
  for (int32_t k = 0; k < 12; ++k) {
    m.Mode(k, 5, 1000 + 100 * k, 950 + 100 * k);
    zpe += (1000 + 100 * k) / 2.0;
  }
  m.Displace(0, 0.1);
  m.Angle(3, 1, 10);
  m.X->SetParameter(TElectronicState::pEmax, zpe + 2300);
  m.A->SetParameter(TElectronicState::pEmax, 20000 + zpe + 2300);
  m.Fixup();
  TEigenvalues* eb = m.NewBlock(m.X, 0);
  TEigenvalues* ek = m.NewBlock(m.A, 0);
  ASSERT_LT(eb->NBasis, 200);
  auto* b = VibTest::Fn(eb, 1);
  auto* k = VibTest::Fn(ek, 1);
  TMatrix* M = m.F->TransitionMatrix(b, k);
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->RowCount(), eb->NBasis);
  EXPECT_LT(m.F->CacheBytes(), int64_t(1) << 20);
  for (int32_t i = 1; i <= eb->NBasis; i += 7)
    for (int32_t j = 1; j <= ek->NBasis; j += 5) {
      auto* bi = VibTest::Fn(eb, i);
      auto* kj = VibTest::Fn(ek, j);
      std::vector<int32_t> qb = bi->Qnos, qk = kj->Qnos;
      EXPECT_NEAR(m.F->CachedOverlap(bi, kj), m.F->Overlap(qb, qk), 1e-13);
    }
}

// A linear molecule with a stretch and a bend: the fill's two-quantum
// steps of the degenerate mode give the direct recursion's overlaps in
// every block, and functions that differ in l share a class only when
// their |l| agree.
TEST(FranckCondonCache, DegenerateModesInTheFill) {
  TFC m(TPointGroup::CInfinityv, 2);
  m.Species(1, 2); // Pi
  m.Mode(0, 3, 2100, 1900);
  m.Mode(1, 4, 700, 540);
  m.Displace(0, 0.12);
  m.Fixup();
  int32_t compared = 0;
  for (int32_t J2 = 0; J2 <= 8; J2 += 2)
    for (int32_t sym = 0; sym <= 4; ++sym) {
      m.blocks.push_back(
          std::make_unique<TEigenvalues>(m.Man, J2, sym, StaticField::ZeroField, true, nullptr, 0));
      TEigenvalues* eb = m.blocks.back().get();
      eb->MakeBasis(TBasisOrder::boDefault);
      m.blocks.push_back(std::make_unique<TEigenvalues>(m.Upper, J2, sym, StaticField::ZeroField,
                                                        true, nullptr, 0));
      TEigenvalues* ek = m.blocks.back().get();
      ek->MakeBasis(TBasisOrder::boDefault);
      for (int32_t i = 1; i <= eb->NBasis; ++i)
        for (int32_t j = 1; j <= ek->NBasis; ++j) {
          auto* b = VibTest::Fn(eb, i);
          auto* k = VibTest::Fn(ek, j);
          std::vector<int32_t> qb = b->Qnos, qk = k->Qnos;
          const double direct = m.F->Overlap(qb, qk);
          const bool same = std::abs(qb[2]) == std::abs(qk[2]);
          EXPECT_EQ(m.F->CacheIndex(qb) == m.F->CacheIndex(qk), same);
          EXPECT_NEAR(m.F->CachedOverlap(b, k), same ? direct : 0.0, 1e-13)
              << qb[0] << qb[1] << qb[2] << " " << qk[0] << qk[1] << qk[2];
          if (same && direct != 0) ++compared;
        }
    }
  EXPECT_GT(compared, 20);
}

// A failed build (an overlap that is not a number, from a zero ket
// frequency) raises "FCFOverlap", and again for the next thread that asks;
// an abort stops a build with the silent exception and closes its progress
// stage.
TEST(FranckCondonCache, FailuresAndAborts) {
  TFC m(TPointGroup::C1, 1);
  m.Mode(0, 3, 1000, 0);
  m.Fixup();
  auto* b = m.Fn(m.X, {1});
  auto* k = m.Fn(m.A, {1});
  for (int round = 0; round < 2; ++round) {
    try {
      (void)m.F->TransitionMatrix(b, k);
      ADD_FAILURE() << round;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("FCFOverlap"), std::string::npos) << e.what();
    }
  }
  TFC a(TPointGroup::C1, 2);
  a.Mode(0, 6, 1000, 900);
  a.Mode(1, 6, 1000, 900);
  a.Fixup();
  auto* ab = a.Fn(a.X, {0, 0});
  auto* ak = a.Fn(a.A, {0, 0});
  const int32_t level = Progress::Level();
  Worker::Aborted = true;
  EXPECT_THROW((void)a.F->BuildMatrix(ab, ak, nullptr, nullptr), EAbort);
  Worker::Aborted = false;
  EXPECT_EQ(Progress::Level(), level);
  EXPECT_NE(a.F->BuildMatrix(ab, ak, nullptr, nullptr), nullptr);
}

// The two states number their levels with their own ranges: a bra of
// vMax 4 against a ket of vMax 2 in one mode and 3 against 5 in another.
TEST(FranckCondonCache, StatesOfDifferentRanges) {
  TFC m(TPointGroup::C1, 2);
  TFC::SetMode(m.X, 0, 4, {1000});
  TFC::SetMode(m.A, 0, 2, {880});
  TFC::SetMode(m.X, 1, 3, {1400});
  TFC::SetMode(m.A, 1, 5, {1550});
  m.Displace(0, 0.2);
  m.Angle(1, 0, 17);
  m.Fixup();
  TEigenvalues* eb = m.NewBlock(m.X, 0);
  TEigenvalues* ek = m.NewBlock(m.A, 0);
  ASSERT_EQ(eb->NBasis, 20);
  ASSERT_EQ(ek->NBasis, 18);
  for (int32_t i = 1; i <= eb->NBasis; ++i)
    for (int32_t j = 1; j <= ek->NBasis; ++j) {
      auto* b = VibTest::Fn(eb, i);
      auto* k = VibTest::Fn(ek, j);
      std::vector<int32_t> qb = b->Qnos, qk = k->Qnos;
      EXPECT_NEAR(m.F->CachedOverlap(b, k), m.F->Overlap(qb, qk), 1e-13);
    }
}
