#include "utils/nj.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <math.h>
#include <vector>

#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"

namespace NJ {

namespace {

constexpr size_t kMinScratch = 20;
// Values above this are rescaled during a run so that long runs through a
// classically forbidden region cannot overflow.
constexpr double kBig = 1e100;

// Per-thread scratch: the three 6j runs of a 9j symbol, the 6j run of a
// single 6j symbol and the run of a 3j symbol. Grown on demand, kept until
// the thread ends (their destructors free them then) or CleanSJs.
thread_local std::vector<double> SJ1, SJ2, SJ3, Work, Work3;

double* Scratch(std::vector<double>& v, size_t n, bool twice) {
  if (v.size() < n) v.resize(std::max(twice ? 2 * n : n, kMinScratch));
  return v.data();
}

int64_t Abs64(int64_t v) {
  return v < 0 ? -v : v;
}

// The last two square-root factors of a recursion, by point index: each step
// needs the factor of two neighbouring points, and the next step one of them
// again.
struct FactorCache {
  int i0 = -1, i1 = -1;
  double v0 = 0, v1 = 0;
  template <class Fn> double Get(int i, const Fn& fn) {
    if (i == i0) return v0;
    if (i == i1) return v1;
    i1 = i0, v1 = v0;
    i0 = i, v0 = fn(i);
    return v0;
  }
};

// Solves the three-term relation X(i) f(i+1) + Y(i) f(i) + Z(i) f(i-1) = 0 on
// the points 0..n-1 whose solution is minimal at both ends (Z(0) = 0 and
// X(n-1) = 0), as in the Schulten-Gordon method. Coef(i, X, Y, Z) gives the
// coefficients; Ratio01 is f(1)/f(0) for the case X(0) = 0 (range starting at
// zero, where the relation degenerates). The forward run from the low end is
// carried on only while it keeps growing (two-step comparison, so runs whose
// every other value vanishes are handled): there it is the stable direction;
// as soon as it stops growing it has reached the classically allowed region,
// and the backward run from the high end, stable through the upper forbidden
// region and neutral in the allowed one, takes over. The two are matched by a
// least-squares factor over three overlapping points. The result has the
// sign SignHi at the high end and is not yet normalised.
// Returns False when the runs cannot be matched (the caller falls back).
template <class Coef>
bool SolveRecursion(int n, double* f, const Coef& coef, double ratio01, double signHi) {
  f[0] = 1;
  if (n == 1) {
    f[0] = signHi;
    return true;
  }
  double X, Y, Z;
  coef(0, X, Y, Z);
  f[1] = X != 0 ? -Y / X : ratio01;
  int k = n - 1; // last point of the forward run
  bool backward = false;
  for (int i = 1; i < n - 1; ++i) {
    coef(i, X, Y, Z);
    f[i + 1] = -(Y * f[i] + Z * f[i - 1]) / X;
    if (std::fabs(f[i + 1]) > kBig) {
      for (int t = 0; t <= i + 1; ++t)
        f[t] /= kBig;
    }
    if (std::fabs(f[i + 1]) < std::fabs(f[i - 1])) {
      k = i + 1;
      backward = true;
      break;
    }
  }
  if (!backward) {
    // The forward run grew over the whole range: it alone is the solution.
    if (!(f[n - 1] != 0) || !std::isfinite(f[n - 1])) return false;
    const double s = std::signbit(f[n - 1]) == std::signbit(signHi) ? 1.0 : -1.0;
    if (s < 0)
      for (int t = 0; t < n; ++t)
        f[t] = -f[t];
    return true;
  }
  // Backward run from n-1 down to k-2; points above k are stored in f, the
  // three overlap points in d (d[t] belongs to point k - t).
  const int low = std::max(k - 2, 0);
  double d[3] = {0, 0, 0};
  auto store = [&](int idx, double v) {
    if (idx > k)
      f[idx] = v;
    else
      d[k - idx] = v;
  };
  double gNext = 0, gCur = signHi;
  store(n - 1, gCur);
  for (int i = n - 1; i > low; --i) {
    coef(i, X, Y, Z);
    const double gPrev = -((i == n - 1 ? 0.0 : X * gNext) + Y * gCur) / Z;
    gNext = gCur;
    gCur = gPrev;
    store(i - 1, gCur);
    if (std::fabs(gCur) > kBig) {
      for (int t = std::max(i - 1, k + 1); t < n; ++t)
        f[t] /= kBig;
      for (int t = 0; t < 3 && k - t >= i - 1; ++t)
        d[t] /= kBig;
      gNext /= kBig;
      gCur /= kBig;
    }
  }
  double su = 0, sud = 0;
  for (int t = 0; t < 3 && k - t >= low; ++t) {
    su += f[k - t] * f[k - t];
    sud += f[k - t] * d[t];
  }
  if (!(su > 0) || !std::isfinite(su) || !std::isfinite(sud)) return false;
  const double scale = sud / su;
  for (int t = 0; t < low; ++t)
    f[t] *= scale;
  for (int t = 0; t < 3 && k - t >= low; ++t)
    f[k - t] = d[t];
  return true;
}

// Normalises f so that sum w(i) f(i)^2 = 1; False when that is impossible.
template <class Weight> bool Normalise(int n, double* f, const Weight& w) {
  long double sum = 0;
  for (int i = 0; i < n; ++i)
    sum += w(i) * (long double)f[i] * f[i];
  if (!(sum > 0) || !std::isfinite((double)sum)) return false;
  const double s = double(1.0L / std::sqrt(sum));
  for (int i = 0; i < n; ++i)
    f[i] *= s;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(f[i])) return false;
  return true;
}

long double LogFactorial(int64_t n) {
  int sign;
  return lgammal_r((long double)n + 1, &sign);
}

} // namespace

double ThreeJ(int j1, int m1, int j2, int m2, int j3, int m3) {
  if (int64_t(m1) + m2 + m3 != 0) return 0;
  if (Abs64(m1) > j1 || Abs64(m2) > j2 || Abs64(m3) > j3) return 0;
  if (((int64_t(j1) + m1) | (int64_t(j2) + m2) | (int64_t(j3) + m3)) & 1) return 0;
  if (j1 < Abs64(int64_t(j2) - j3) || j1 > int64_t(j2) + j3) return 0;

  // Cyclic rotation leaves the symbol unchanged: put the smallest j last.
  int a, b, c, al, be, ga;
  if (j3 <= j1 && j3 <= j2) {
    a = j1, b = j2, c = j3, al = m1, be = m2, ga = m3;
  } else if (j1 <= j2 && j1 <= j3) {
    a = j2, b = j3, c = j1, al = m2, be = m3, ga = m1;
  } else {
    a = j3, b = j1, c = j2, al = m3, be = m1, ga = m2;
  }

  if (c <= 2) {
    double phase = 1;
    const int odd = QuantumNumber::Minus(a + b + c);
    if (b > a) {
      std::swap(a, b);
      std::swap(al, be);
      phase *= odd;
    }
    if (ga < 0) {
      al = -al, be = -be, ga = -ga;
      phase *= odd;
    }
    const double j = 0.5 * b, m = 0.5 * al;
    if (c == 0) return phase * QuantumNumber::Minus(a - al) / std::sqrt(a + 1.0);
    if (c == 1) // (j+1/2 j 1/2; m -m-1/2 1/2)
      return phase * QuantumNumber::Minus(b - al - 1) *
             std::sqrt((j - m + 0.5) / ((2 * j + 2) * (2 * j + 1)));
    if (a == b + 2) {
      const double den = (2 * j + 1) * (2 * j + 2) * (2 * j + 3);
      const double s = phase * QuantumNumber::Minus(b - al - 2);
      if (ga == 2) // (j+1 j 1; m -m-1 1)
        return s * std::sqrt((j - m) * (j - m + 1) / den);
      return s * std::sqrt(2 * (j + m + 1) * (j - m + 1) / den); // (j+1 j 1; m -m 0)
    }
    const double den = 2 * j * (2 * j + 1) * (2 * j + 2);
    const double s = phase * QuantumNumber::Minus(b - al);
    if (ga == 2) // (j j 1; m -m-1 1)
      return s * std::sqrt(2 * (j - m) * (j + m + 1) / den);
    return s * 2 * m / std::sqrt(den); // (j j 1; m -m 0)
  }

  // Recursion in the first j with b, c and the projections fixed.
  const int jlo2 = std::max(std::abs(b - c), std::abs(al));
  const int jhi2 = b + c;
  const int n = (jhi2 - jlo2) / 2 + 1;
  double* f = Scratch(Work3, size_t(n), false);
  const double bb = 0.5 * b, cc = 0.5 * c, alpha = 0.5 * al, gmb = 0.5 * (ga - be);
  const double bc = bb * (bb + 1) - cc * (cc + 1);
  const double bmc = bb - cc, bpc1 = bb + cc + 1;
  auto A = [&](double j) {
    return std::sqrt((j - bmc) * (j + bmc) * (bpc1 - j) * (bpc1 + j) * (j - alpha) * (j + alpha));
  };
  const double jlo = 0.5 * jlo2;
  FactorCache cache;
  auto Ai = [&](int i) { return A(jlo + i); };
  auto coef = [&](int i, double& X, double& Y, double& Z) {
    const double j = jlo + i;
    X = j * cache.Get(i + 1, Ai);
    Y = -(2 * j + 1) * (bc * alpha - j * (j + 1) * gmb);
    Z = (j + 1) * cache.Get(i, Ai);
  };
  // Range starting at j = 0 (b = c, alpha = 0): f(1)/f(0) from the limit of the relation.
  const double ratio01 = jlo2 == 0 ? -gmb / A(1.0) : 0.0;
  const double signHi = QuantumNumber::Minus(b - c - al);
  if (SolveRecursion(n, f, coef, ratio01, signHi) &&
      Normalise(n, f, [&](int i) { return 2 * (jlo + i) + 1; }))
    return f[(a - jlo2) / 2];
  return RacahThreeJ(j1, m1, j2, m2, j3, m3);
}

double RacahThreeJ(int j1, int m1, int j2, int m2, int j3, int m3) {
  if (int64_t(m1) + m2 + m3 != 0) return 0;
  if (Abs64(m1) > j1 || Abs64(m2) > j2 || Abs64(m3) > j3) return 0;
  if (((int64_t(j1) + m1) | (int64_t(j2) + m2) | (int64_t(j3) + m3)) & 1) return 0;
  if (j1 < Abs64(int64_t(j2) - j3) || j1 > int64_t(j2) + j3) return 0;
  // Ordinary integers: k1 = j1 + j2 - j3 etc.
  const int64_t k1 = (int64_t(j1) + j2 - j3) / 2, k2 = (int64_t(j1) - m1) / 2,
                k3 = (int64_t(j2) + m2) / 2, k4 = (int64_t(j3) - j2 + m1) / 2,
                k5 = (int64_t(j3) - j1 - m2) / 2;
  const int64_t zmin = std::max<int64_t>({0, -k4, -k5}), zmax = std::min({k1, k2, k3});
  if (zmin > zmax) return 0;
  auto lf = LogFactorial;
  const long double pre =
      0.5L *
          (lf(k1) + lf((int64_t(j1) - j2 + j3) / 2) + lf((int64_t(-j1) + j2 + j3) / 2) -
           lf((int64_t(j1) + j2 + j3) / 2 + 1) + lf((int64_t(j1) + m1) / 2) + lf(k2) + lf(k3) +
           lf((int64_t(j2) - m2) / 2) + lf((int64_t(j3) + m3) / 2) + lf((int64_t(j3) - m3) / 2)) -
      (lf(zmin) + lf(k1 - zmin) + lf(k2 - zmin) + lf(k3 - zmin) + lf(k4 + zmin) + lf(k5 + zmin));
  long double r = 1, sum = 1;
  for (int64_t z = zmin; z < zmax; ++z) {
    r *= -(long double)(k1 - z) * (k2 - z) * (k3 - z) /
         ((long double)(z + 1) * (k4 + z + 1) * (k5 + z + 1));
    sum += r;
  }
  // Phase (-1)^(j1 - j2 - m3) of the symbol and (-1)^zmin of the first term.
  const int64_t ph = (int64_t(j1) - j2 - m3) / 2 + zmin;
  return double((ph & 1 ? -1 : 1) * std::exp(pre) * sum);
}

double CG(int j1, int m1, int j2, int m2, int J, int M) {
  const double t = ThreeJ(j1, m1, j2, m2, J, -M);
  if (t == 0) return 0;
  return QuantumNumber::Minus(j1 - j2 + M) * std::sqrt(J + 1.0) * t;
}

bool J6JRange(int l2, int l3, int l4, int l5, int l6, int& Lo, int& Hi) {
  if (((int64_t(l2) + l4 + l6) | (int64_t(l3) + l4 + l5)) & 1)
    throw Exception("Bad Integer/Half integer mix in j6jrange");
  const int64_t lo = std::max(Abs64(int64_t(l2) - l3), Abs64(int64_t(l5) - l6));
  const int64_t hi = std::min(int64_t(l2) + l3, int64_t(l5) + l6);
  Lo = int(lo);
  Hi = int(hi);
  if (std::min({l2, l3, l4, l5, l6}) < 0) return false;
  return lo <= hi && Abs64(int64_t(l2) - l6) <= l4 && l4 <= int64_t(l2) + l6 &&
         Abs64(int64_t(l5) - l3) <= l4 && l4 <= int64_t(l5) + l3;
}

namespace {

// Fills f[0..n-1] with {l1 l2 l3; l4 l5 l6}, l1 = Lo + 2k; the range is known
// to be non-empty.
void FillJ6J(int Lo, int Hi, int l2, int l3, int l4, int l5, int l6, double* f) {
  const int n = (Hi - Lo) / 2 + 1;
  const double L2 = 0.25 * l2 * (l2 + 2), L3 = 0.25 * l3 * (l3 + 2), L4 = 0.25 * l4 * (l4 + 2),
               L5 = 0.25 * l5 * (l5 + 2), L6 = 0.25 * l6 * (l6 + 2);
  const double m23 = 0.5 * (l2 - l3), p23 = 0.5 * (l2 + l3) + 1;
  const double m56 = 0.5 * (l5 - l6), p56 = 0.5 * (l5 + l6) + 1;
  const double S = L2 + L3 - 2 * L4 + L5 + L6, C = (L5 - L6) * (L2 - L3);
  auto E = [&](double j) {
    return std::sqrt((j - m23) * (j + m23) * (p23 - j) * (p23 + j) * (j - m56) * (j + m56) *
                     (p56 - j) * (p56 + j));
  };
  const double jlo = 0.5 * Lo;
  FactorCache cache;
  auto Ei = [&](int i) { return E(jlo + i); };
  auto coef = [&](int i, double& X, double& Y, double& Z) {
    const double j = jlo + i, x = j * (j + 1);
    X = j * cache.Get(i + 1, Ei);
    Y = (2 * j + 1) * (x * (S - x) + C);
    Z = (j + 1) * cache.Get(i, Ei);
  };
  const double ratio01 = Lo == 0 ? -S / E(1.0) : 0.0;
  const double signHi = QuantumNumber::Minus(l2 + l3 + l5 + l6);
  const double w4 = l4 + 1.0;
  if (SolveRecursion(n, f, coef, ratio01, signHi) &&
      Normalise(n, f, [&](int i) { return w4 * (Lo + 2 * i + 1); }))
    return;
  // The recursion runs could not be matched: the Racah sum, term by term.
  for (int i = 0; i < n; ++i) {
    const int l1 = Lo + 2 * i;
    const double v = RacahSixJ(l1, l2, l3, l4, l5, l6);
    if (!std::isfinite(v))
      throw Exception(Format("Bad j6j match (%g): %d %d %d %d %d %d", v, l1, l2, l3, l4, l5, l6));
    f[i] = v;
  }
}

bool Triangle(int64_t a, int64_t b, int64_t c) {
  return a >= 0 && b >= 0 && c >= 0 && Abs64(a - b) <= c && c <= a + b;
}

// {a b c; s e f} for s = 0, 1/2 or 1 (doubled s <= 2) by the closed forms of
// the standard tables, all arguments doubled and the triads already checked.
// Of the four arrangements that keep the first column ((b c; e f),
// (c b; f e), (e f; b c), (f e; c b)) one always has the entries of a form.
double SmallSixJ(int a, int b, int c, int s, int e, int f) {
  const int v[4][4] = {{b, c, e, f}, {c, b, f, e}, {e, f, b, c}, {f, e, c, b}};
  for (const auto& w : v) {
    const int B = w[0], C = w[1], E = w[2], F = w[3];
    const int dc = C - E, db = F - B; // forms: e = c - dc/2, f = b + db/2
    const double x = 0.5 * a, y = 0.5 * B, z = 0.5 * C, S = x + y + z;
    const double sign = QuantumNumber::Minus(a + B + C);
    if (s == 0) {
      if (dc == 0 && db == 0) return sign / std::sqrt((2 * y + 1) * (2 * z + 1));
    } else if (s == 1) {
      if (dc != 1) continue;
      if (db == 1) // {a b c; 1/2 c-1/2 b+1/2}
        return sign * std::sqrt((S - 2 * y) * (S - 2 * z + 1) /
                                ((2 * y + 1) * (2 * y + 2) * (2 * z) * (2 * z + 1)));
      if (db == -1) // {a b c; 1/2 c-1/2 b-1/2}
        return sign *
               std::sqrt((S + 1) * (S - 2 * x) / ((2 * y) * (2 * y + 1) * (2 * z) * (2 * z + 1)));
    } else {
      if (dc == 2) {
        const double cz = (2 * z - 1) * (2 * z) * (2 * z + 1);
        if (db == -2) // {a b c; 1 c-1 b-1}
          return sign * std::sqrt(S * (S + 1) * (S - 2 * x - 1) * (S - 2 * x) /
                                  ((2 * y - 1) * (2 * y) * (2 * y + 1) * cz));
        if (db == 0) // {a b c; 1 c-1 b}
          return sign * std::sqrt(2 * (S + 1) * (S - 2 * x) * (S - 2 * y) * (S - 2 * z + 1) /
                                  ((2 * y) * (2 * y + 1) * (2 * y + 2) * cz));
        if (db == 2) // {a b c; 1 c-1 b+1}
          return sign * std::sqrt((S - 2 * y - 1) * (S - 2 * y) * (S - 2 * z + 1) *
                                  (S - 2 * z + 2) / ((2 * y + 1) * (2 * y + 2) * (2 * y + 3) * cz));
      } else if (dc == 0 && db == 0) { // {a b c; 1 c b}
        return -sign * 2 * (y * (y + 1) + z * (z + 1) - x * (x + 1)) /
               std::sqrt((2 * y) * (2 * y + 1) * (2 * y + 2) * (2 * z) * (2 * z + 1) * (2 * z + 2));
      }
    }
  }
  return NAN; // not reached for admissible symbols
}
} // namespace

bool J6J(int l2, int l3, int l4, int l5, int l6, std::span<double> Values) {
  int Lo, Hi;
  if (!J6JRange(l2, l3, l4, l5, l6, Lo, Hi)) return false;
  const size_t n = size_t((Hi - Lo) / 2 + 1);
  if (Values.size() < n) RaiseRangeError();
  FillJ6J(Lo, Hi, l2, l3, l4, l5, l6, Values.data());
  return true;
}

// The four triads of a 6j symbol, (j1 j2 j3), (j1 l2 l3), (l1 j2 l3) and
// (l1 l2 j3): a triad that mixes integers and half-integers is an error; one
// that breaks the triangle rule makes the symbol 0.
static bool SixJVanishes(int j1, int j2, int j3, int l1, int l2, int l3) {
  if (((int64_t(j1) + j2 + j3) | (int64_t(j1) + l2 + l3) | (int64_t(l1) + j2 + l3) |
       (int64_t(l1) + l2 + j3)) &
      1)
    throw Exception("Bad Integer/half Integer mix in sixj");
  return !Triangle(j1, j2, j3) || !Triangle(j1, l2, l3) || !Triangle(l1, j2, l3) ||
         !Triangle(l1, l2, j3);
}

double SixJ(int j1, int j2, int j3, int l1, int l2, int l3) {
  if (SixJVanishes(j1, j2, j3, l1, l2, l3)) return 0;
  int top[3] = {j1, j2, j3}, bot[3] = {l1, l2, l3};
  // The small spins and ranks that dominate: closed forms, with the smallest
  // entry brought to the lower left (exchange of upper and lower entries in
  // two columns, then a column exchange).
  {
    int r = 0, c = 0;
    for (int k = 0; k < 3; ++k) {
      if (top[k] < (r == 0 ? top[c] : bot[c])) r = 0, c = k;
      if (bot[k] < (r == 0 ? top[c] : bot[c])) r = 1, c = k;
    }
    const int smallest = r == 0 ? top[c] : bot[c];
    if (smallest <= 2) {
      int t[3] = {top[0], top[1], top[2]}, u[3] = {bot[0], bot[1], bot[2]};
      if (r == 0) {
        const int other = (c + 1) % 3;
        std::swap(t[c], u[c]);
        std::swap(t[other], u[other]);
      }
      std::swap(t[0], t[c]);
      std::swap(u[0], u[c]);
      const double v = SmallSixJ(t[0], t[1], t[2], u[0], u[1], u[2]);
      if (!std::isnan(v)) return v;
    }
  }
  // Otherwise recur in the entry with the shortest run. Entry (row r, column c) lies in
  // the triads (e, R[c+1], R[c+2]) and (e, O[c+1], O[c+2]) for the top row
  // and (e, O[c+1], R[c+2]), (e, R[c+1], O[c+2]) for the bottom row (O the
  // other row); the symbol is unchanged by column permutations and by
  // exchanging upper and lower entries in two columns.
  int bestR = 0, bestC = 0;
  int64_t bestLen = INT64_MAX;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      const int* R = r == 0 ? top : bot;
      const int* O = r == 0 ? bot : top;
      const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      int64_t p, q, s, t;
      if (r == 0)
        p = R[c1], q = R[c2], s = O[c1], t = O[c2];
      else
        p = O[c1], q = R[c2], s = R[c1], t = O[c2];
      const int64_t len = std::min(p + q, s + t) - std::max(Abs64(p - q), Abs64(s - t));
      if (len < bestLen) bestLen = len, bestR = r, bestC = c;
    }
  if (bestR == 1) {
    const int c1 = (bestC + 1) % 3;
    std::swap(top[bestC], bot[bestC]);
    std::swap(top[c1], bot[c1]);
  }
  if (bestC != 0) {
    std::swap(top[0], top[bestC]);
    std::swap(bot[0], bot[bestC]);
  }
  int Lo, Hi;
  if (!J6JRange(top[1], top[2], bot[0], bot[1], bot[2], Lo, Hi)) return 0;
  if (top[0] < Lo || top[0] > Hi) return 0;
  double* f = Scratch(Work, size_t((Hi - Lo) / 2 + 1), false);
  FillJ6J(Lo, Hi, top[1], top[2], bot[0], bot[1], bot[2], f);
  return f[(top[0] - Lo) / 2];
}

double NineJ(int j11, int j12, int j13, int j21, int j22, int j23, int j31, int j32, int j33) {
  // Sum over x of (-1)^(2x) (2x+1) {j11 j21 j31; j32 j33 x} {j12 j22 j32; j21 x j23}
  // {j13 j23 j33; x j11 j12}, each 6j rewritten with x as its first entry.
  int lo1, hi1, lo2, hi2, lo3, hi3;
  const bool r1 = J6JRange(j11, j33, j31, j32, j21, lo1, hi1);
  const bool r2 = J6JRange(j12, j23, j22, j21, j32, lo2, hi2);
  const bool r3 = J6JRange(j23, j12, j13, j11, j33, lo3, hi3);
  if (!r1 || !r2 || !r3) return 0;
  const int xlo = std::max({lo1, lo2, lo3}), xhi = std::min({hi1, hi2, hi3});
  if (xlo > xhi) return 0;
  // Reflection symmetry: an odd total with two equal rows or columns vanishes.
  const int64_t total = int64_t(j11) + j12 + j13 + j21 + j22 + j23 + j31 + j32 + j33;
  if (total & 1) QuantumNumber::BadMinus(int32_t(total));
  if (total & 2) {
    auto same = [](int a1, int a2, int a3, int b1, int b2, int b3) {
      return a1 == b1 && a2 == b2 && a3 == b3;
    };
    if (same(j11, j12, j13, j21, j22, j23) || same(j11, j12, j13, j31, j32, j33) ||
        same(j21, j22, j23, j31, j32, j33) || same(j11, j21, j31, j12, j22, j32) ||
        same(j11, j21, j31, j13, j23, j33) || same(j12, j22, j32, j13, j23, j33))
      return 0;
  }
  const size_t n1 = size_t((hi1 - lo1) / 2 + 1), n2 = size_t((hi2 - lo2) / 2 + 1),
               n3 = size_t((hi3 - lo3) / 2 + 1);
  const size_t longest = std::max({n1, n2, n3});
  double* s1 = Scratch(SJ1, longest, true);
  double* s2 = Scratch(SJ2, longest, true);
  double* s3 = Scratch(SJ3, longest, true);
  FillJ6J(lo1, hi1, j11, j33, j31, j32, j21, s1);
  FillJ6J(lo2, hi2, j12, j23, j22, j21, j32, s2);
  FillJ6J(lo3, hi3, j23, j12, j13, j11, j33, s3);
  long double sum = 0;
  for (int x = xlo; x <= xhi; x += 2)
    sum += (long double)(x + 1) * s1[(x - lo1) / 2] * s2[(x - lo2) / 2] * s3[(x - lo3) / 2];
  return double(xlo & 1 ? -sum : sum);
}

double RacahSixJ(int j1, int j2, int j3, int l1, int l2, int l3) {
  if (SixJVanishes(j1, j2, j3, l1, l2, l3)) return 0;
  // Ordinary integers from here on.
  const int64_t a1 = (int64_t(j1) + j2 + j3) / 2, a2 = (int64_t(j1) + l2 + l3) / 2,
                a3 = (int64_t(l1) + j2 + l3) / 2, a4 = (int64_t(l1) + l2 + j3) / 2;
  const int64_t b1 = (int64_t(j1) + j2 + l1 + l2) / 2, b2 = (int64_t(j2) + j3 + l2 + l3) / 2,
                b3 = (int64_t(j3) + j1 + l3 + l1) / 2;
  const int64_t tmin = std::max({a1, a2, a3, a4}), tmax = std::min({b1, b2, b3});
  if (tmin > tmax) return 0;
  // Triangle coefficient of doubled arguments: (a+b-c)/2 etc. are whole numbers.
  auto LD = [](int64_t x, int64_t y, int64_t z) {
    return 0.5L * (LogFactorial((x + y - z) / 2) + LogFactorial((x - y + z) / 2) +
                   LogFactorial((-x + y + z) / 2) - LogFactorial((x + y + z) / 2 + 1));
  };
  auto lf = LogFactorial;
  const long double pre = LD(j1, j2, j3) + LD(j1, l2, l3) + LD(l1, j2, l3) + LD(l1, l2, j3) +
                          lf(tmin + 1) - lf(tmin - a1) - lf(tmin - a2) - lf(tmin - a3) -
                          lf(tmin - a4) - lf(b1 - tmin) - lf(b2 - tmin) - lf(b3 - tmin);
  long double r = 1, sum = 1;
  for (int64_t t = tmin; t < tmax; ++t) {
    r *= -(long double)(t + 2) * (b1 - t) * (b2 - t) * (b3 - t) /
         ((long double)(t + 1 - a1) * (t + 1 - a2) * (t + 1 - a3) * (t + 1 - a4));
    sum += r;
  }
  return double((tmin & 1 ? -1 : 1) * std::exp(pre) * sum);
}

void CleanSJs() {
  for (auto* v : {&SJ1, &SJ2, &SJ3, &Work, &Work3}) {
    v->clear();
    v->shrink_to_fit();
  }
}

} // namespace NJ
