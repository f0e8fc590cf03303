#include "orvante/spectrum/Convolve.h"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "utils/RunTime.h"

namespace Convolve {

namespace {

// The cost model: the direct loop spends about one unit per product (it is
// vectorised and streams through memory), the transform about FFTUnit per
// point and level of its three transforms and FFTFixed per point besides
// (the copies, the spectrum product and the support mask). Measured on the
// spectrum benchmark's grids; the crossover is not sharp, so these only need
// to be right within a factor of two or so.
constexpr double FFTUnit = 2.5;
constexpr double FFTFixed = 20.0;

struct TFree {
  void operator()(void* p) const { fftw_free(p); }
};
using TReal = std::unique_ptr<double[], TFree>;

// Room for n points transformed in place: the half spectrum's n / 2 + 1
// complex values take two doubles more than n for even n.
TReal NewTransformArray(int64_t n) {
  auto* p = static_cast<double*>(fftw_malloc(sizeof(double) * 2 * size_t(n / 2 + 1)));
  if (!p) throw std::bad_alloc();
  return TReal(p);
}

fftw_complex* AsComplex(double* p) {
  return reinterpret_cast<fftw_complex*>(p);
}

struct TPlans {
  fftw_plan forward = nullptr;  // real to half-complex spectrum
  fftw_plan backward = nullptr; // and back, unnormalised
};

// One pair of plans per transform length, made on first use and then only
// read: the planner is not thread-safe, executing a plan on new arrays is.
// Plans are estimated, never measured, so that the same length always gets
// the same plan and a spectrum the same rounding from one run to the next.
class TPlanCache {
public:
  ~TPlanCache() {
    for (auto& [n, p] : m_plans) {
      fftw_destroy_plan(p.forward);
      fftw_destroy_plan(p.backward);
    }
  }
  TPlans Get(int64_t n) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_plans.find(n);
    if (it != m_plans.end()) return it->second;
    // The plans run later, in place, on arrays from fftw_malloc, which have
    // the alignment of this one; an estimating planner does not touch it.
    TReal r = NewTransformArray(n);
    TPlans p;
    p.forward = fftw_plan_dft_r2c_1d(int(n), r.get(), AsComplex(r.get()), FFTW_ESTIMATE);
    p.backward = fftw_plan_dft_c2r_1d(int(n), AsComplex(r.get()), r.get(), FFTW_ESTIMATE);
    if (!p.forward || !p.backward) {
      if (p.forward) fftw_destroy_plan(p.forward);
      if (p.backward) fftw_destroy_plan(p.backward);
      throw Exception("Cannot plan a transform of " + std::to_string(n) + " points");
    }
    m_plans.emplace(n, p);
    return p;
  }

private:
  std::mutex m_lock;
  std::map<int64_t, TPlans> m_plans;
};

TPlanCache& Plans() {
  static TPlanCache cache;
  return cache;
}

int64_t HalfWidth(const std::vector<double>& shape) {
  return (int64_t(shape.size()) - 1) / 2;
}

} // namespace

int64_t TransformLength(int64_t n, int64_t h) {
  const int64_t m = n + std::min(h, n - 1);
  if (m <= 1) return 1;
  // The smallest 2^a 3^b 5^c 7^d >= m; a power of two >= m bounds it.
  int64_t best = 1;
  while (best < m)
    best *= 2;
  for (int64_t p7 = 1; p7 < best; p7 *= 7)
    for (int64_t p5 = p7; p5 < best; p5 *= 5)
      for (int64_t p3 = p5; p3 < best; p3 *= 3) {
        int64_t v = p3;
        while (v < m)
          v *= 2;
        best = std::min(best, v);
      }
  return best;
}

void InParts(int64_t n, int32_t threads, const std::function<void(int64_t, int64_t)>& part) {
  if (n <= 0) return;
  threads = int32_t(std::clamp<int64_t>(threads, 1, n));
  if (threads == 1) {
    part(0, n);
    return;
  }
  auto bound = [&](int32_t k) { return n * k / threads; };
  std::mutex m;
  std::exception_ptr first;
  auto run = [&](int64_t lo, int64_t hi) {
    try {
      part(lo, hi);
    } catch (...) {
      std::lock_guard<std::mutex> lock(m);
      if (!first) first = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(size_t(threads - 1));
  int32_t started = 1;
  try {
    for (; started < threads; ++started)
      pool.emplace_back(run, bound(started), bound(started + 1));
  } catch (const std::system_error&) {
    // no more threads to be had: this thread runs the rest
  }
  run(0, bound(1));
  if (started < threads) run(bound(started), n);
  for (auto& t : pool)
    t.join();
  if (first) std::rethrow_exception(first);
}

void Direct(const std::vector<double>& s, const std::vector<double>& shape,
            std::vector<double>& out, int32_t threads) {
  const int64_t h = HalfWidth(shape);
  const int64_t n = int64_t(s.size());
  out.assign(s.size(), 0.0);
  if (shape.empty()) return; // no table: nothing is spread
  const double* sp = s.data();
  const double* kp = shape.data();
  double* w = out.data();
  // Output samples [a, b) take the samples within h of them, in ascending
  // order as the whole loop does.
  auto part = [&](int64_t a, int64_t b) {
    const int64_t first = std::max<int64_t>(a - h, 0);
    const int64_t last = std::min<int64_t>(b - 1 + h, n - 1);
    for (int64_t i = first; i <= last; ++i) {
      const double v = sp[i];
      if (v == 0) continue;
      const int64_t lo = std::max<int64_t>(i - h, a);
      const int64_t hi = std::min<int64_t>(i + h, b - 1);
      // The sample at i + d takes shape[h + d]: the shape's value at offset d.
      const double* k = kp + (h - i);
      for (int64_t j = lo; j <= hi; ++j)
        w[j] += v * k[j];
    }
  };
  // A part rereads the 2h samples around its ends: it must be long beside h.
  constexpr int64_t MinPart = 1 << 15;
  const int64_t most = n / std::max<int64_t>(MinPart, 4 * h);
  InParts(n, int32_t(std::clamp<int64_t>(most, 1, std::max(threads, 1))), part);
}

void ByFFT(const std::vector<double>& s, const std::vector<double>& shape, std::vector<double>& out,
           int32_t threads) {
  const int64_t n = int64_t(s.size());
  if (n == 0 || shape.empty()) {
    out.assign(s.size(), 0.0);
    return;
  }
  const int64_t h = HalfWidth(shape);
  // Offsets beyond n - 1 join no two samples: the table is cut there.
  const int64_t he = std::min(h, n - 1);
  const int64_t len = TransformLength(n, h);
  if (len > INT_MAX) {
    Direct(s, shape, out);
    return;
  }
  const TPlans plans = Plans().Get(len);
  const int64_t nc = len / 2 + 1;
  // Both transforms in place: a long grid needs two arrays of its
  // transform's length, not four.
  TReal a = NewTransformArray(len), k = NewTransformArray(len);
  std::copy(s.begin(), s.end(), a.get());
  std::fill(a.get() + n, a.get() + 2 * nc, 0.0);
  // The table with its centre at 0 and its negative offsets wrapped to the
  // end; the gap between them is at least n long, so nothing wraps onto a
  // sample.
  std::fill(k.get(), k.get() + 2 * nc, 0.0);
  for (int64_t d = 0; d <= he; ++d)
    k[d] = shape[size_t(h + d)];
  for (int64_t d = 1; d <= he; ++d)
    k[len - d] = shape[size_t(h - d)];
  fftw_complex* fa = AsComplex(a.get());
  fftw_complex* fk = AsComplex(k.get());
  // The two forward transforms are independent: side by side on two
  // threads when there are two.
  InParts(2, std::min(threads, 2), [&](int64_t lo, int64_t hi) {
    for (int64_t t = lo; t < hi; ++t)
      if (t == 0)
        fftw_execute_dft_r2c(plans.forward, a.get(), fa);
      else
        fftw_execute_dft_r2c(plans.forward, k.get(), fk);
  });
  const double scale = 1.0 / double(len);
  for (int64_t i = 0; i < nc; ++i) {
    const double re = fa[i][0] * fk[i][0] - fa[i][1] * fk[i][1];
    const double im = fa[i][0] * fk[i][1] + fa[i][1] * fk[i][0];
    fa[i][0] = re * scale;
    fa[i][1] = im * scale;
  }
  fftw_execute_dft_c2r(plans.backward, fa, a.get());
  // Where no non-zero sample lies within the table's reach the direct loop
  // leaves an exact 0; the transform leaves rounding noise there, which a
  // logarithmic plot would show as a floor. Keep those samples 0.
  out.assign(s.size(), 0.0);
  const double* sp = s.data();
  const double* r = a.get();
  double* w = out.data();
  int64_t last = -he - 1;
  for (int64_t j = 0; j < n; ++j) {
    if (sp[j] != 0) last = j;
    if (j - last <= he) w[j] = r[j];
  }
  int64_t next = n + he + 1;
  for (int64_t j = n - 1; j >= 0; --j) {
    if (sp[j] != 0) next = j;
    if (next - j <= he) w[j] = r[j];
  }
}

bool FFTIsFaster(const std::vector<double>& s, const std::vector<double>& shape) {
  const int64_t n = int64_t(s.size());
  if (shape.size() <= 1 || n < 2) return false;
  for (double v : shape)
    if (!std::isfinite(v)) return false;
  int64_t nonZero = 0;
  for (double v : s) {
    if (!std::isfinite(v)) return false;
    nonZero += v != 0;
  }
  const int64_t he = std::min(HalfWidth(shape), n - 1);
  const int64_t len = TransformLength(n, he);
  if (len > INT_MAX) return false;
  const double direct = double(nonZero) * double(2 * he + 1);
  const double fft = double(len) * (FFTUnit * std::log2(double(len)) + FFTFixed);
  return fft < direct;
}

void Samples(const std::vector<double>& s, const std::vector<double>& shape,
             std::vector<double>& out, int32_t threads) {
  if (FFTIsFaster(s, shape))
    ByFFT(s, shape, out, threads);
  else
    Direct(s, shape, out, threads);
}

} // namespace Convolve
