// Oscillator elements against second algorithms built here: dense ladder
// matrices in one dimension, a two-dimensional oscillator assembled from
// two Cartesian ones, quadrature of Hermite functions; the symbolic forms
// against their numeric twins; the variable lists under concurrent use.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvante/engine/MatrixElements.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "tests/ExceptionText.h"
#include "utils/ExprTree.h"

namespace {

// Xⁿ with X = (a + a†)/√2 on a truncated basis of 40 levels.
std::vector<std::vector<std::vector<double>>> PowersOfX(int size, int maxPower) {
  // X couples neighbouring levels only, so it is a symmetric matrix with zeros everywhere but
  // beside the diagonal, for example x[0][1] = √(1/2) and x[1][2] = 1. The cut at size levels does
  // no harm as long as no path of maxPower steps from a level under test reaches the last one:
  // from v ≤ 10 eight steps get to 18 at most, far below 39.
  std::vector<std::vector<double>> x(size, std::vector<double>(size, 0.0));
  for (int i = 0; i + 1 < size; ++i)
    x[i][i + 1] = x[i + 1][i] = std::sqrt((i + 1) / 2.0);
  std::vector<std::vector<std::vector<double>>> p(maxPower + 1);
  p[0].assign(size, std::vector<double>(size, 0.0));
  for (int i = 0; i < size; ++i)
    p[0][i][i] = 1;
  // p[n] = p[n - 1]·X, starting from the unit matrix. Traced for n = 2: ⟨1|X²|1⟩ = x[1][0]·x[0][1]
  // + x[1][2]·x[2][1] = 0.5 + 1 = 1.5, the value the table below also states.
  for (int n = 1; n <= maxPower; ++n) {
    p[n].assign(size, std::vector<double>(size, 0.0));
    for (int i = 0; i < size; ++i)
      for (int k = 0; k < size; ++k)
        if (p[n - 1][i][k] != 0)
          for (int j = 0; j < size; ++j)
            p[n][i][j] += p[n - 1][i][k] * x[k][j];
  }
  return p;
}

// The tolerance is absolute up to a magnitude of 1 and relative above it, so an expected 300
// allows 3e-10. High powers give large elements, for which a fixed 1e-12 would be tighter than
// double rounding permits.
void ExpectClose(double expected, double actual, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

TEST(VibOscillator, OneDimensionalPowersMatchLadderMatrices) {
  const auto p = PowersOfX(40, 8);
  for (int n = 0; n <= 8; ++n)
    for (int v = 0; v <= 10; ++v)
      for (int vp = 0; vp <= 10; ++vp)
        ExpectClose(p[n][v][vp], Vib::VNVP(v, n, vp),
                    "n=" + std::to_string(n) + " v=" + std::to_string(v) +
                        " v'=" + std::to_string(vp));
  const double r = std::sqrt(0.5);
  // Values worked by hand, independent of PowersOfX. For {0, 4, 2}: the direct climb gives x01·x12
  // = r, and the extra up-and-down pair contributes 0.5 + 1 + 1.5 = 3, hence 3r.
  struct {
    int v, n, vp;
    double value;
  } const cases[] = {{0, 1, 1, r},     {1, 2, 1, 1.5},      {0, 4, 0, 0.75},
                     {0, 4, 2, 3 * r}, {0, 5, 1, 3.75 * r}, {2, 3, 1, 3}};
  for (auto& c : cases)
    ExpectClose(c.value, Vib::VNVP(c.v, c.n, c.vp), "table");
  // Selection rules give exactly zero.
  EXPECT_EQ(Vib::VNVP(0, 2, 3), 0.0);
  // Within reach, since the levels differ by 1 and n is 2, but of the wrong parity: two steps
  // cannot change v by an odd number.
  EXPECT_EQ(Vib::VNVP(1, 2, 2), 0.0);
  // A negative power is answered with zero, not an exception, even where parity would allow the
  // element.
  EXPECT_EQ(Vib::VNVP(1, -1, 0), 0.0);
  EXPECT_EQ(Vib::VNVP(1, -2, 1), 0.0);
}

// A two-dimensional isotropic oscillator in the product basis |nx, ny⟩.
class TTwoD {
public:
  // Levels per Cartesian direction. The states start with at most 8 quanta and at most six factors
  // of q are applied, so 14 is the highest level reached and the cut at 30 is never felt.
  static constexpr int N = 31;
  using TState = std::vector<std::complex<double>>;
  static int Index(int nx, int ny) { return nx * N + ny; }
  // a†x, a†y, ax, ay applied to a state.
  static TState Raise(const TState& s, bool x) {
    TState r(N * N);
    for (int nx = 0; nx < N; ++nx)
      for (int ny = 0; ny < N; ++ny) {
        const int tx = nx + (x ? 1 : 0), ty = ny + (x ? 0 : 1);
        // a†|n⟩ = √(n+1)|n+1⟩, and tx or ty already is n + 1. Amplitude that would leave the basis
        // is dropped, which also keeps Index in range.
        if (tx < N && ty < N) r[Index(tx, ty)] += s[Index(nx, ny)] * std::sqrt(double(x ? tx : ty));
      }
    return r;
  }
  static TState Lower(const TState& s, bool x) {
    TState r(N * N);
    for (int nx = 0; nx < N; ++nx)
      for (int ny = 0; ny < N; ++ny) {
        const int tx = nx - (x ? 1 : 0), ty = ny - (x ? 0 : 1);
        // a|n⟩ = √n|n−1⟩. The level below 0 is skipped, as its index would point outside the state
        // or into another row.
        if (tx >= 0 && ty >= 0)
          r[Index(tx, ty)] += s[Index(nx, ny)] * std::sqrt(double(x ? nx : ny));
      }
    return r;
  }
  // Returns a + f·b and leaves both arguments as they are; b must be at least as long as a.
  static TState Add(const TState& a, const TState& b, std::complex<double> f) {
    TState r(a);
    for (size_t i = 0; i < r.size(); ++i)
      r[i] += f * b[i];
    return r;
  }
  // q_x and q_y.
  static TState Q(const TState& s, bool x) {
    TState r = Add(Raise(s, x), Lower(s, x), 1.0);
    for (auto& c : r)
      c *= std::sqrt(0.5);
    return r;
  }
  // q± = q_x ± i q_y.
  static TState QPM(const TState& s, int sign) {
    return Add(Q(s, true), Q(s, false), std::complex<double>(0, sign));
  }
  // |v, l⟩ = (a₊†)^n₊ (a₋†)^n₋ |0⟩ / √(n₊! n₋!), a±† = (a†x ± i a†y)/√2.
  static TState Circular(int v, int l) {
    TState s(N * N);
    s[0] = 1;
    // The circular quanta: v = 3, l = 1 gives np = 2 and nm = 1. This needs |l| ≤ v and v − l
    // even, which the callers keep by stepping l by 2 from −v; otherwise the integer division
    // would silently build another state.
    const int np = (v + l) / 2, nm = (v - l) / 2;
    auto raisePM = [](const TState& t, int sign) {
      TState r = Add(Raise(t, true), Raise(t, false), std::complex<double>(0, sign));
      for (auto& c : r)
        c *= std::sqrt(0.5);
      return r;
    };
    // Dividing by √k at step k builds up 1/√(np!), for example 1/√6 after three steps, so the
    // state stays normalised all the way.
    for (int k = 1; k <= np; ++k) {
      s = raisePM(s, +1);
      for (auto& c : s)
        c /= std::sqrt(double(k));
    }
    for (int k = 1; k <= nm; ++k) {
      s = raisePM(s, -1);
      for (auto& c : s)
        c /= std::sqrt(double(k));
    }
    return s;
  }
  // The bra is conjugated, which matters here because circular states have complex Cartesian
  // coefficients.
  static std::complex<double> Dot(const TState& a, const TState& b) {
    std::complex<double> r;
    for (size_t i = 0; i < a.size(); ++i)
      r += std::conj(a[i]) * b[i];
    return r;
  }
};

TEST(VibOscillator, TwoDimensionalElementsMatchCartesianOscillator) {
  for (int v = 0; v <= 8; ++v)
    for (int l = -v; l <= v; l += 2) {
      const auto ket = TTwoD::Circular(v, l);
      // (q²)^(n/2) for n = 0, 2, 4, 6.
      std::vector<TTwoD::TState> q2{ket};
      for (int k = 1; k <= 3; ++k) {
        const auto& s = q2.back();
        // Each entry is (q_x² + q_y²) applied to the one before, so q2[k] holds q^(2k)|ket⟩. The
        // new state is complete before push_back may move the vector's storage, after which s must
        // not be used.
        q2.push_back(TTwoD::Add(TTwoD::Q(TTwoD::Q(s, true), true),
                                TTwoD::Q(TTwoD::Q(s, false), false), 1.0));
      }
      // q₊^a q₋^b |ket⟩ for a + b ≤ 4.
      TTwoD::TState ladder[5][5];
      // The order of the loops matters: an entry with b > 0 is made from its left neighbour, and
      // one with b = 0 from the row above, so both must exist already. The operators q₊ and q₋
      // commute, so the path taken does not affect the result.
      for (int a = 0; a <= 4; ++a)
        for (int b = 0; a + b <= 4; ++b)
          ladder[a][b] = a == 0 && b == 0 ? ket
                         : b > 0          ? TTwoD::QPM(ladder[a][b - 1], -1)
                                          : TTwoD::QPM(ladder[a - 1][b], +1);
      for (int vb = 0; vb <= 8; ++vb)
        for (int lb = -vb; lb <= vb; lb += 2) {
          const auto bra = TTwoD::Circular(vb, lb);
          const std::string what = "(" + std::to_string(vb) + "," + std::to_string(lb) + ")-(" +
                                   std::to_string(v) + "," + std::to_string(l) + ")";
          // q² leaves l unchanged, so VNVPL takes a single l and is compared only where bra and
          // ket share it.
          if (lb == l)
            for (int k = 0; k <= 3; ++k) {
              const auto e = TTwoD::Dot(bra, q2[k]);
              ExpectClose(e.real(), Vib::VNVPL(vb, 2 * k, v, l), what + " q2^" + std::to_string(k));
              EXPECT_NEAR(e.imag(), 0, 1e-12);
            }
          for (int n = 0; n <= 4; ++n) {
            if (((n + lb - l) & 1) != 0 || std::abs(lb - l) > n) continue;
            // q₊ raises l by one and q₋ lowers it by one, so a + b = n and a − b = lb − l. With n
            // = 4 and lb − l = 2 this is a = 3, b = 1. The test above excludes the cases where a
            // or b would be fractional or negative.
            const int a = (n + lb - l) / 2, b = n - a;
            const auto e = TTwoD::Dot(bra, ladder[a][b]);
            ExpectClose(e.real(), Vib::VNVPLL(vb, lb, n, v, l), what + " n=" + std::to_string(n));
            EXPECT_NEAR(e.imag(), 0, 1e-12);
          }
        }
    }
  ExpectClose(2, Vib::VNVPL(1, 2, 1, 1), "VNVPL(1,2,1,1)");
  ExpectClose(1, Vib::VNVPL(0, 2, 2, 0), "VNVPL(0,2,2,0)");
  // An odd power of the radial coordinate is refused with an exception, unlike the elements that
  // vanish by a selection rule.
  EXPECT_EQ(Message([] { Vib::VNVPL(0, 1, 1, 0); }), "Not Yet Implemented");
  ExpectClose(1, Vib::VNVPLL(0, 0, 2, 0, 0), "VNVPLL(0,0,2,0,0)");
  ExpectClose(1, Vib::VNVPLL(1, 1, 1, 0, 0), "VNVPLL(1,1,1,0,0)");
  EXPECT_EQ(Vib::VNVPLL(1, 1, 1, 0, 1), 0.0);
}

// Normalised Hermite functions on a grid, by their three-term recursion.
TEST(VibOscillator, GaussianBarrierMatchesQuadrature) {
  // The grid runs to ±14, well past the classical turning point √21 ≈ 4.6 of v = 10. There the
  // factor exp(−98) leaves nothing for the cut ends to contribute.
  const double h = 0.005, L = 14;
  const int points = int(2 * L / h) + 1;
  std::vector<std::vector<double>> psi(11, std::vector<double>(points));
  for (int k = 0; k < points; ++k) {
    const double x = -L + k * h;
    psi[0][k] = std::pow(M_PI, -0.25) * std::exp(-x * x / 2);
    psi[1][k] = std::sqrt(2.0) * x * psi[0][k];
    for (int n = 1; n < 10; ++n)
      psi[n + 1][k] =
          std::sqrt(2.0 / (n + 1)) * x * psi[n][k] - std::sqrt(double(n) / (n + 1)) * psi[n - 1][k];
  }
  for (double a : {0.0, 0.3, 2.0}) {
    for (int v = 0; v <= 10; ++v)
      for (int vp = 0; vp <= 10; ++vp) {
        double sum = 0; // the trapezoid rule converges spectrally for these integrands
        for (int k = 0; k < points; ++k) {
          const double x = -L + k * h;
          sum += psi[v][k] * psi[vp][k] * std::exp(-a * x * x);
        }
        ExpectClose(sum * h, Vib::VGaussian(v, vp, a),
                    "a=" + std::to_string(a) + " v=" + std::to_string(v) +
                        " v'=" + std::to_string(vp));
        // At a = 0 the element is a plain overlap, and orthonormality must come out exactly, not
        // just within the tolerance.
        if (a == 0) {
          EXPECT_EQ(Vib::VGaussian(v, vp, a), v == vp ? 1.0 : 0.0) << v << " " << vp;
        }
        if ((v + vp) & 1) {
          EXPECT_EQ(Vib::VGaussian(v, vp, a), 0.0);
        }
      }
    // The ground state squared is exp(−x²)/√π, so the barrier merely changes the exponent to 1 +
    // a; a = 2 gives 1/√3 ≈ 0.577.
    ExpectClose(1 / std::sqrt(1 + a), Vib::VGaussian(0, 0, a), "closed form");
  }
}

// Takes ownership of the tree and deletes it, also when the evaluation throws. The caller must not
// touch e afterwards.
double Evaluate(TExprNode* e) {
  std::unique_ptr<TExprNode> owned(e);
  return e->RealValue();
}

TEST(VibOscillator, SymbolicFormsEqualNumericTwins) {
  TSortedVariableNode* V = Vib::VVariable(0);
  TSortedVariableNode* L = Vib::LVariable(0);
  for (int v = 0; v <= 8; ++v) {
    V->SetValue(v);
    for (int n = 0; n <= 6; ++n)
      for (int dv = -n - 1; dv <= n + 1; ++dv) {
        // The ket is V + dv; the element is the same as bra v, ket v + dv.
        TExprNode* e = Vib::VNVPE(n, V, dv);
        const bool zero = std::abs(dv) > n || ((n + dv) & 1);
        // Where the ket would lie below v = 0 there is no numeric twin to compare with, so the
        // tree is just released. A null pointer is demanded for broken selection rules alone,
        // since the builder knows dv but not the value of V.
        if (zero || v + dv < 0) {
          if (zero) {
            EXPECT_EQ(e, nullptr) << n << " " << dv;
          }
          delete e;
          continue;
        }
        ASSERT_NE(e, nullptr);
        ExpectClose(Vib::VNVP(v, n, v + dv), Evaluate(e), "VNVPE n=" + std::to_string(n));
      }
    for (int l = -v; l <= v; l += 2) {
      L->SetValue(l);
      // Even powers only, because the numeric VNVPL throws for odd ones.
      for (int n : {0, 2, 4})
        for (int dv = -n - 1; dv <= n + 1; ++dv) {
          TExprNode* e = Vib::VNVPLE(n, V, L, dv);
          const bool zero = std::abs(dv) > n || ((n + dv) & 1);
          if (zero || v + dv < std::abs(l)) {
            if (zero) {
              EXPECT_EQ(e, nullptr);
            }
            delete e;
            continue;
          }
          ASSERT_NE(e, nullptr);
          ExpectClose(Vib::VNVPL(v, n, v + dv, l), Evaluate(e), "VNVPLE n=" + std::to_string(n));
        }
      for (int n = 0; n <= 4; ++n)
        for (int dv = -n - 1; dv <= n + 1; ++dv)
          for (int dl = -n; dl <= n; ++dl) {
            TExprNode* e = Vib::VNVPLLE(n, V, L, dv, dl);
            const bool zero = std::abs(dv) > n || ((n + dv) & 1) || (n == 0 && dl != 0) ||
                              (n == 1 && std::abs(dl) != 1);
            const int vk = v + dv, lk = l + dl;
            // Kets that are no level of the oscillator are skipped: v = 1, l = 1 with dv = 1, dl =
            // 2 would ask for v = 2, l = 3.
            if (zero || vk < 0 || std::abs(lk) > vk || ((vk - lk) & 1)) {
              if (zero) {
                EXPECT_EQ(e, nullptr);
              }
              delete e;
              continue;
            }
            // Null is also accepted outside the listed rules, provided the numeric element is
            // exactly zero.
            if (!e) {
              EXPECT_EQ(Vib::VNVPLL(v, l, n, vk, lk), 0.0);
              continue;
            }
            ExpectClose(Vib::VNVPLL(v, l, n, vk, lk), Evaluate(e),
                        "VNVPLLE n=" + std::to_string(n));
          }
    }
  }
}

TEST(VibOscillator, VariablesAreMadeOnceEvenFromManyThreads) {
  // Models of other tests make the variables of their modes: these use
  // modes no model here has.
  EXPECT_EQ(Vib::VVariable(0), Vib::VVariable(0));
  EXPECT_EQ(static_cast<TVariable*>(Vib::LVariable(52)->NodeToken)->Name, "l53");
  // Asking for mode index 52 must make that variable alone, not fill the list up to it.
  EXPECT_LT(Vib::LVariables()->IndexOf("l52"), 0);
  EXPECT_LT(Vib::LVariables()->IndexOf("l51"), 0);
  const int before = Vib::VVariables()->Count();
  std::vector<std::thread> threads;
  // Sized before the threads start, so that each one appends to a vector of its own and the outer
  // vector never moves.
  std::vector<std::vector<TSortedVariableNode*>> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &seen] {
      for (int k = 0; k < 20; ++k)
        seen[t].push_back(Vib::VVariable(60 + (k + t) % 20));
    });
  for (auto& t : threads)
    t.join();
  // 160 requests for 20 distinct modes add 20 variables. Each thread goes through all 20 from a
  // shifted start, so the same mode is requested by several threads.
  EXPECT_EQ(Vib::VVariables()->Count(), before + 20);
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 20; ++k)
      EXPECT_EQ(seen[t][k], Vib::VVariable(60 + (k + t) % 20));
  // The sort order follows the mode index, whichever thread happened to make the variable first.
  for (int k = 60; k < 80; ++k)
    EXPECT_EQ(static_cast<TSortedVariable*>(Vib::VVariable(k)->NodeToken)->SortOrder, k);
}

} // namespace
