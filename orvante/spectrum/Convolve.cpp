#include "orvante/spectrum/Convolve.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "utils/RunTime.h"

namespace Convolve {

namespace {

// The cost model: the direct loop spends about one unit per product (it is
// vectorised and streams through memory), the transform about FFTUnit per
// point and level of its three transforms and FFTFixed per point besides
// (the copies, the twiddles, the spectrum product and the support mask).
// Measured on the spectrum benchmark's grids of 10^6 samples, where the
// crossover lies at a half-width of 80 or so; it is not sharp, so these only
// need to be right within a factor of two or so.
constexpr double FFTUnit = 5.0;
constexpr double FFTFixed = 40.0;

struct TFree {
  void operator()(void* p) const { fftw_free(p); }
};
using TReal = std::unique_ptr<double[], TFree>;

// Room for n points (n even), viewed as n / 2 complex values in place.
TReal NewTransformArray(int64_t n) {
  auto* p = static_cast<double*>(fftw_malloc(sizeof(double) * size_t(std::max<int64_t>(n, 2))));
  if (!p) throw std::bad_alloc();
  return TReal(p);
}

struct TComplex {
  double re, im;
};

inline TComplex Mul(TComplex a, TComplex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline TComplex Conj(TComplex a) {
  return {a.re, -a.im};
}
inline TComplex Add(TComplex a, TComplex b) {
  return {a.re + b.re, a.im + b.im};
}
inline TComplex Sub(TComplex a, TComplex b) {
  return {a.re - b.re, a.im - b.im};
}
// i a
inline TComplex TimesI(TComplex a) {
  return {-a.im, a.re};
}

// exp(-2 pi i j / n) for 0 <= j < n from two tables of about sqrt(n) entries
// each (one product, so within a unit or two in the last place), made in
// extended precision.
class TTwiddles {
public:
  void Make(int64_t n) {
    m_n = n;
    m_s = std::max<int64_t>(1, int64_t(std::ceil(std::sqrt(double(n)))));
    const int64_t nh = n / m_s + 1;
    m_lo.resize(size_t(m_s));
    m_hi.resize(size_t(nh));
    const Extended twoPi = 2 * 3.141592653589793238462643383279502884L;
    auto at = [&](int64_t j) {
      const Extended a = -twoPi * Extended(j) / Extended(n);
      return TComplex{double(std::cos(a)), double(std::sin(a))};
    };
    for (int64_t j = 0; j < m_s; ++j)
      m_lo[size_t(j)] = at(j);
    for (int64_t j = 0; j < nh; ++j)
      m_hi[size_t(j)] = at(j * m_s);
  }
  TComplex operator()(int64_t j) const { return Mul(m_hi[size_t(j / m_s)], m_lo[size_t(j % m_s)]); }

  // The factors of j = start, start + step, ... (mod n) in turn, each the
  // same product as above, without a division per step.
  class TWalk {
  public:
    TWalk(const TTwiddles& t, int64_t start, int64_t step)
        : m_t(t), m_j(start % t.m_n), m_step(step % t.m_n), m_dh(m_step / t.m_s),
          m_dl(m_step % t.m_s) {
      m_jh = m_j / t.m_s;
      m_jl = m_j % t.m_s;
    }
    TComplex operator*() const { return Mul(m_t.m_hi[size_t(m_jh)], m_t.m_lo[size_t(m_jl)]); }
    void Next() {
      m_j += m_step;
      m_jh += m_dh;
      m_jl += m_dl;
      if (m_jl >= m_t.m_s) {
        m_jl -= m_t.m_s;
        ++m_jh;
      }
      if (m_j >= m_t.m_n) {
        m_j -= m_t.m_n;
        m_jh = m_j / m_t.m_s;
        m_jl = m_j % m_t.m_s;
      }
    }

  private:
    const TTwiddles& m_t;
    int64_t m_j, m_step, m_dh, m_dl, m_jh = 0, m_jl = 0;
  };

private:
  int64_t m_n = 1, m_s = 1;
  std::vector<TComplex> m_lo, m_hi;
};

fftw_complex* AsFFTW(TComplex* p) {
  return reinterpret_cast<fftw_complex*>(p);
}

// A complex transform of m = m1 m2 points as m2 transforms of m1 points down
// the columns of an m1 x m2 row-major array, a twiddle factor per element,
// and m1 transforms of m2 points along its rows (Bailey's four steps
// without the transposes). The forward transform leaves the spectrum at
// index f in element m2 (f mod m1) + f div m1; the backward transform takes
// it from there and leaves the data in their own order. The columns are
// taken a batch at a time into a small contiguous buffer, so that reading
// the data and writing only the points wanted ride on the copies the
// strided columns need anyway; a row's twiddle factors serve both of its
// directions. Every column batch and row is one independent piece of work
// on one shared plan, so the pieces can go to any number of threads in any
// order and the result is the same to the bit. The plans are estimated,
// never measured, so that a length always gets the same plans and a
// spectrum the same rounding from one run to the next. Every complex
// element of an array from fftw_malloc has the alignment of the planning
// arrays, so the plans may use the vector instructions and still run at
// any row or buffer.
class TSplitTransform {
public:
  // Columns are transformed this many side by side: whole cache lines.
  static constexpr int64_t ColumnBatch = 16;
  // Columns of at most this many points: their batches stay in the first
  // caches, and the long rows are contiguous.
  static constexpr int64_t ShortColumns = 256;

  explicit TSplitTransform(int64_t m) : m_m(m) {
    // Below a few hundred thousand points one plan of the whole length is
    // in the caches anyway.
    m_m1 = m;
    m_m2 = 1;
    if (m >= (int64_t(1) << 17)) {
      for (int64_t d = ShortColumns; d >= 2; --d)
        if (m % d == 0) {
          m_m1 = d;
          m_m2 = m / d;
          break;
        }
    }
    m_width = std::min(ColumnBatch, m_m2);
    m_batches = (m_m2 + m_width - 1) / m_width;
    m_twiddles.Make(m);
    const int64_t scratchSize = std::max(BufferSize(), m_m2);
    std::unique_ptr<TComplex[], TFree> scratch(
        static_cast<TComplex*>(fftw_malloc(sizeof(TComplex) * size_t(scratchSize))));
    if (!scratch) throw std::bad_alloc();
    fftw_complex* x = AsFFTW(scratch.get());
    const unsigned flags = FFTW_ESTIMATE;
    const int n1 = int(m_m1), n2 = int(m_m2);
    // A batch's buffer holds its columns one after the other.
    auto columns = [&](int64_t howMany, int sign) {
      return fftw_plan_many_dft(1, &n1, int(howMany), x, nullptr, 1, n1, x, nullptr, 1, n1, sign,
                                flags);
    };
    const int64_t last = m_m2 - (m_batches - 1) * m_width;
    for (int dir = 0; dir < 2; ++dir) {
      const int sign = dir == 0 ? FFTW_FORWARD : FFTW_BACKWARD;
      m_columns[dir][0] = columns(m_width, sign);
      m_columns[dir][1] = columns(last, sign);
      if (m_m2 > 1) m_rows[dir] = fftw_plan_dft_1d(n2, x, x, sign, flags);
    }
    for (int dir = 0; dir < 2; ++dir)
      if (!m_columns[dir][0] || !m_columns[dir][1] || (m_m2 > 1 && !m_rows[dir])) {
        Release(); // no destructor runs for an object whose constructor throws
        throw Exception("Cannot plan a transform of " + std::to_string(m) + " points");
      }
  }
  ~TSplitTransform() { Release(); }
  TSplitTransform(const TSplitTransform&) = delete;
  TSplitTransform& operator=(const TSplitTransform&) = delete;

  int64_t Length() const { return m_m; }
  int64_t Rows() const { return m_m1; }
  int64_t Columns() const { return m_m2; }
  int64_t Batches() const { return m_batches; }
  // The complex values a column batch's buffer holds.
  int64_t BufferSize() const { return m_m1 * m_width; }

  // The column stage of the forward transform for batch b: element p =
  // m2 n1 + n2 of the data is load(p) (load.Touch(p) asks for it ahead),
  // and x receives the columns' transforms, ready for the rows.
  template <class TLoad>
  void ForwardColumns(int64_t b, const TLoad& load, TComplex* x, TComplex* buffer) const {
    const int64_t c0 = b * m_width, w = std::min(m_width, m_m2 - c0);
    // A batch reads a short stretch of each row, too short for the
    // processor to see coming: the next batch's stretches are asked for
    // ahead, a cache line at a time.
    const bool ahead = c0 + w < m_m2;
    for (int64_t n1 = 0; n1 < m_m1; ++n1) {
      const int64_t p = m_m2 * n1 + c0;
      if (ahead)
        for (int64_t k = 0; k < w; k += LinePoints) {
          load.Touch(p + w + k);
          Touch(x + p + w + k, true);
        }
      for (int64_t k = 0; k < w; ++k)
        buffer[k * m_m1 + n1] = load(p + k);
    }
    fftw_execute_dft(m_columns[0][w == m_width ? 0 : 1], AsFFTW(buffer), AsFFTW(buffer));
    if (m_m2 == 1) {
      std::copy(buffer, buffer + m_m1, x);
      return;
    }
    for (int64_t k1 = 0; k1 < m_m1; ++k1) {
      TComplex* to = x + k1 * m_m2 + c0;
      for (int64_t k = 0; k < w; ++k)
        to[k] = buffer[k * m_m1 + k1];
    }
  }
  // The twiddle factors of row k1, exp(-2 pi i k1 n2 / m) for n2 < m2, each
  // the product of one factor from a stride of RowBlock and one within it
  // (each a table product, so within a few units in the last place).
  void RowTwiddles(int64_t k1, TComplex* t) const {
    TComplex within[RowBlock];
    const int64_t b = std::min(RowBlock, m_m2);
    for (int64_t j = 0; j < b; ++j)
      within[j] = m_twiddles((k1 * j) % m_m);
    for (int64_t a = 0; a < m_m2; a += b) {
      const TComplex step = m_twiddles((k1 * a) % m_m);
      const int64_t e = std::min(b, m_m2 - a);
      for (int64_t j = 0; j < e; ++j)
        t[a + j] = Mul(step, within[j]);
    }
  }
  // The row stage of the forward transform for row k1, t its twiddle
  // factors.
  void ForwardRow(TComplex* x, int64_t k1, const TComplex* t) const {
    if (m_m2 == 1) return;
    TComplex* row = x + k1 * m_m2;
    for (int64_t n2 = 0; n2 < m_m2; ++n2)
      row[n2] = Mul(row[n2], t[n2]);
    fftw_execute_dft(m_rows[0], AsFFTW(row), AsFFTW(row));
  }
  // The row stage of the backward transform for row k1, with the twiddle
  // factors (conjugated) the columns then need.
  void BackwardRow(TComplex* x, int64_t k1, const TComplex* t) const {
    if (m_m2 == 1) return;
    TComplex* row = x + k1 * m_m2;
    fftw_execute_dft(m_rows[1], AsFFTW(row), AsFFTW(row));
    for (int64_t n2 = 0; n2 < m_m2; ++n2)
      row[n2] = Mul(row[n2], Conj(t[n2]));
  }
  // The column stage of the backward transform for batch b: store(p, v)
  // receives element p of the result, for every p < end (store.Touch(p):
  // its place is asked for ahead).
  template <class TStore>
  void BackwardColumns(int64_t b, const TComplex* x, TComplex* buffer, int64_t end,
                       const TStore& store) const {
    const int64_t c0 = b * m_width, w = std::min(m_width, m_m2 - c0);
    const bool ahead = c0 + w < m_m2;
    for (int64_t n1 = 0; n1 < m_m1; ++n1) {
      const TComplex* from = x + m_m2 * n1 + c0;
      if (ahead)
        for (int64_t k = 0; k < w; k += LinePoints) {
          Touch(from + w + k, false);
          store.Touch(m_m2 * n1 + c0 + w + k);
        }
      for (int64_t k = 0; k < w; ++k)
        buffer[k * m_m1 + n1] = from[k];
    }
    fftw_execute_dft(m_columns[1][w == m_width ? 0 : 1], AsFFTW(buffer), AsFFTW(buffer));
    for (int64_t k1 = 0; k1 < m_m1; ++k1) {
      const int64_t p0 = k1 * m_m2 + c0;
      const int64_t e = std::min(w, end - p0);
      for (int64_t k = 0; k < e; ++k)
        store(p0 + k, buffer[k * m_m1 + k1]);
      if (e < w) break;
    }
  }

  // The whole forward transform (unnormalised, exp(-2 pi i f n / m)) of the
  // data load(p) into x.
  template <class TLoad> void Forward(TComplex* x, int32_t threads, const TLoad& load) const {
    Convolve::InParts(m_batches, threads, [&](int64_t lo, int64_t hi) {
      TBuffer buffer = NewBuffer();
      for (int64_t b = lo; b < hi; ++b)
        ForwardColumns(b, load, x, buffer.get());
    });
    if (m_m2 > 1)
      Convolve::InParts(m_m1, threads, [&](int64_t lo, int64_t hi) {
        std::vector<TComplex> t(static_cast<size_t>(m_m2));
        for (int64_t k1 = lo; k1 < hi; ++k1) {
          RowTwiddles(k1, t.data());
          ForwardRow(x, k1, t.data());
        }
      });
  }

  // Row twiddle factors are made from blocks of this many.
  static constexpr int64_t RowBlock = 64;
  // Complex points to a cache line.
  static constexpr int64_t LinePoints = 64 / int64_t(sizeof(TComplex));
  static void Touch(const TComplex* p, bool forWriting) {
    if (forWriting)
      __builtin_prefetch(p, 1);
    else
      __builtin_prefetch(p, 0);
  }

  using TBuffer = std::unique_ptr<TComplex[], TFree>;
  TBuffer NewBuffer() const {
    TBuffer b(static_cast<TComplex*>(fftw_malloc(sizeof(TComplex) * size_t(BufferSize()))));
    if (!b) throw std::bad_alloc();
    return b;
  }

private:
  void Release() {
    for (int dir = 0; dir < 2; ++dir) {
      for (fftw_plan& p : m_columns[dir]) {
        if (p) fftw_destroy_plan(p);
        p = nullptr;
      }
      if (m_rows[dir]) fftw_destroy_plan(m_rows[dir]);
      m_rows[dir] = nullptr;
    }
  }

  int64_t m_m, m_m1, m_m2, m_width, m_batches;
  TTwiddles m_twiddles;
  fftw_plan m_columns[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
  fftw_plan m_rows[2] = {nullptr, nullptr};
};

// The real transform of 2m points through the complex one of m: its plans
// and the twiddles of the 2m points that join the halves.
struct TRealPlan {
  explicit TRealPlan(int64_t m) : split(m) {
    joins.Make(2 * m);
    const int64_t rows = JoinRows();
    pairStart.assign(size_t(rows + 1), 0);
    for (int64_t r = 0; r < rows; ++r)
      pairStart[size_t(r + 1)] = pairStart[size_t(r)] + PairsInRow(r);
  }
  // The rows that hold the lower index f of a pair f, m - f (2 f <= m),
  // and how many such f row r holds (its first columns).
  int64_t JoinRows() const { return std::min(split.Rows(), split.Length() / 2 + 1); }
  int64_t PairsInRow(int64_t r) const { return (split.Length() - 2 * r) / (2 * split.Rows()) + 1; }
  TSplitTransform split;
  TTwiddles joins;
  // The pairs' numbers, row by row.
  std::vector<int64_t> pairStart;
};

// The table's part in the product of two spectra: for each pair f, g = m -
// f of the half-length layout, the sample spectrum's elements zf and zg
// become own[f] zf + cross conj(zg) and own[g] zg - conj(cross) conj(zf),
// which is the product of the two real arrays' spectra at f and g, packed
// again for the backward transform, with its normalisation (cross is kept
// by pair number).
struct TKernelSpectrum {
  TReal own;
  std::vector<TComplex> cross;
};

// One plan per transform length, made on first use and then only read: the
// planner is not thread-safe, executing a plan on new arrays is.
class TPlanCache {
public:
  const TRealPlan& Get(int64_t m) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_plans.find(m);
    if (it != m_plans.end()) return *it->second;
    auto plan = std::make_unique<TRealPlan>(m);
    return *m_plans.emplace(m, std::move(plan)).first->second;
  }

private:
  std::mutex m_lock;
  std::map<int64_t, std::unique_ptr<TRealPlan>> m_plans;
};

TPlanCache& Plans() {
  static TPlanCache cache;
  return cache;
}

// The transformed table of the last wide convolution. A plot made again on
// the same grid with the same widths (a simulation run again after its
// constants changed) convolves with the same table: its transform, a third
// of the work, is taken from here. The table's values are compared bit for
// bit, so a hit is the transform that would have been made.
class TKernelCache {
public:
  struct TEntry {
    int64_t len = 0, he = 0;
    std::vector<double> table; // the offsets -he..he the transform holds
    TKernelSpectrum spectrum;
  };
  // Tables and transforms beyond this many bytes together are not kept.
  static constexpr int64_t MaxBytes = int64_t(64) << 20;
  // Below this length a transform costs little beside a look-up.
  static constexpr int64_t MinLength = int64_t(1) << 17;

  static bool Worth(int64_t len, int64_t he) {
    // the table, its own factors (len) and the cross ones (about len / 2)
    const int64_t values = len + len / 2 + 2 * he + 1;
    return len >= MinLength && int64_t(sizeof(double)) * values <= MaxBytes;
  }
  std::shared_ptr<const TEntry> Find(const double* table, int64_t len, int64_t he) {
    std::shared_ptr<const TEntry> e;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      e = m_last;
    }
    if (!e || e->len != len || e->he != he ||
        std::memcmp(e->table.data(), table, sizeof(double) * size_t(2 * he + 1)) != 0)
      return nullptr;
    return e;
  }
  std::shared_ptr<const TEntry> Keep(const double* table, int64_t len, int64_t he,
                                     TKernelSpectrum spectrum) {
    auto e = std::make_shared<TEntry>();
    e->len = len;
    e->he = he;
    e->table.assign(table, table + 2 * he + 1);
    e->spectrum = std::move(spectrum);
    std::lock_guard<std::mutex> lock(m_lock);
    m_last = e;
    return e;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_last.reset();
  }

private:
  std::mutex m_lock;
  std::shared_ptr<const TEntry> m_last;
};

TKernelCache& Kernels() {
  static TKernelCache cache;
  return cache;
}

// The work array of the last wide convolution, kept for the next one of the
// same length: a fresh one costs the system's clearing of every page.
class TScratchKeeper {
public:
  static constexpr int64_t MaxBytes = int64_t(64) << 20;

  TReal Take(int64_t len) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_kept && m_len == len) {
        m_len = 0;
        return std::move(m_kept);
      }
    }
    return NewTransformArray(len);
  }
  void Give(TReal a, int64_t len) {
    if (len < TKernelCache::MinLength || int64_t(sizeof(double)) * len > MaxBytes) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_kept = std::move(a);
    m_len = len;
  }
  void Forget() {
    TReal gone;
    std::lock_guard<std::mutex> lock(m_lock);
    gone = std::move(m_kept);
    m_len = 0;
  }

private:
  std::mutex m_lock;
  TReal m_kept;
  int64_t m_len = 0;
};

TScratchKeeper& Scratch() {
  static TScratchKeeper keeper;
  return keeper;
}

// Whether no value in [p, p + n) is an infinity or a NaN (all exponent bits
// set).
bool AllFinite(const double* p, size_t n) {
  constexpr uint64_t Exponent = 0x7ff0000000000000;
  uint64_t bad = 0;
  for (size_t i = 0; i < n; ++i)
    bad |= uint64_t((std::bit_cast<uint64_t>(p[i]) & Exponent) == Exponent);
  return bad == 0;
}

int64_t HalfWidth(const std::vector<double>& shape) {
  return (int64_t(shape.size()) - 1) / 2;
}

// The spectrum at f and g = m - f of a real array of 2m points whose
// transform as m complex points holds zf and zg there; t = exp(-2 pi i f /
// 2m).
inline void Unpack(TComplex zf, TComplex zg, TComplex t, TComplex& af, TComplex& ag) {
  const TComplex cg = Conj(zg);
  const TComplex e{0.5 * (zf.re + cg.re), 0.5 * (zf.im + cg.im)};
  const TComplex d = Sub(zf, cg);
  const TComplex o{0.5 * d.im, -0.5 * d.re}; // d / 2i
  const TComplex to = Mul(t, o);
  af = Add(e, to);
  ag = Conj(Sub(e, to));
}

// The pairs f, g = m - f with 2 f <= m and f in row r of the forward
// transform's layout, in turn: each(c, pf, pg, t, single) with f's column,
// their elements, t = exp(-2 pi i f / 2m) when Twiddled (else 1), and whether
// g is f itself or m (element 0 again).
template <bool Twiddled, class TEach>
void ForPairs(const TRealPlan& plan, int64_t r, const TEach& each) {
  const int64_t m = plan.split.Length(), m1 = plan.split.Rows(), m2 = plan.split.Columns();
  const int64_t count = plan.PairsInRow(r);
  TTwiddles::TWalk w(plan.joins, r, m1);
  for (int64_t c = 0; c < count; ++c) {
    const int64_t f = r + m1 * c;
    const int64_t pf = m2 * r + c;
    const int64_t pg = r > 0 ? m2 * (m1 - r) + (m2 - 1 - c) : (c > 0 ? m2 - c : 0);
    const bool single = f == 0 || 2 * f == m;
    if constexpr (Twiddled) {
      each(c, pf, pg, *w, single);
      w.Next();
    } else {
      each(c, pf, pg, TComplex{1, 0}, single);
    }
  }
}

// Where no non-zero sample lies within the table's reach the direct loop
// leaves an exact 0; the transform leaves rounding noise there, which a
// logarithmic plot would show as a floor: these runs [lo, hi) of samples are
// kept 0. From the reach r known so far (every sample below r reached or
// cleared) the last non-zero sample within he of r carries it to that
// sample's own reach; with none there, what lies up to the next non-zero
// sample's reach is cleared. A dense grid is done in about n / he steps.
std::vector<std::pair<int64_t, int64_t>> Unreached(const double* sp, int64_t n, int64_t he) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  int64_t r = 0;
  while (r < n) {
    int64_t j = std::min(r + he, n - 1);
    const int64_t bottom = std::max<int64_t>(r - he, 0);
    while (j >= bottom && sp[j] == 0)
      --j;
    if (j >= bottom) {
      r = std::min(j + he, n - 1) + 1;
      continue;
    }
    j = std::min(r + he, n - 1) + 1;
    while (j < n && sp[j] == 0)
      ++j;
    const int64_t lo = j < n ? j - he : n;
    if (lo > r) runs.emplace_back(r, lo);
    r = lo;
  }
  return runs;
}

} // namespace

int64_t TransformLength(int64_t n, int64_t h) {
  const int64_t m = n + std::min(h, n - 1);
  // The transform runs on half as many complex points: the length is even.
  const int64_t half = std::max<int64_t>((m + 1) / 2, 1);
  // The smallest 2^a 3^b 5^c 7^d >= half; a power of two >= half bounds it.
  int64_t best = 1;
  while (best < half)
    best *= 2;
  for (int64_t p7 = 1; p7 < best; p7 *= 7)
    for (int64_t p5 = p7; p5 < best; p5 *= 5)
      for (int64_t p3 = p5; p3 < best; p3 *= 3) {
        int64_t v = p3;
        while (v < half)
          v *= 2;
        best = std::min(best, v);
      }
  return 2 * best;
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
  threads = std::max(threads, 1);
  const int64_t h = HalfWidth(shape);
  // Offsets beyond n - 1 join no two samples: the table is cut there.
  const int64_t he = std::min(h, n - 1);
  const int64_t len = TransformLength(n, h);
  if (len / 2 > INT_MAX) {
    if (&out == &s) {
      const std::vector<double> samples = s;
      Direct(samples, shape, out, threads);
    } else {
      Direct(s, shape, out, threads);
    }
    return;
  }
  // Taken before anything is written: `out` may be `s` itself.
  const std::vector<std::pair<int64_t, int64_t>> unreached = Unreached(s.data(), n, he);
  const int64_t m = len / 2;
  const TRealPlan& plan = Plans().Get(m);
  const TSplitTransform& split = plan.split;
  const int64_t m1 = split.Rows(), m2 = split.Columns();
  // A thread is worth its start for some 10^4 points of a pass or more.
  const int32_t passThreads = int32_t(std::clamp<int64_t>(m >> 14, 1, threads));
  const double* const table = shape.data() + (h - he);
  const bool keep = TKernelCache::Worth(len, he);
  std::shared_ptr<const TKernelCache::TEntry> cached =
      keep ? Kernels().Find(table, len, he) : nullptr;
  // Both transforms in place: a long grid needs two arrays of its
  // transform's length, not four (one when the table's is kept). Every
  // element is written by the first pass over it.
  TReal a = Scratch().Take(len);
  TKernelSpectrum kernel;
  double* const ap = a.get();
  auto* const za = reinterpret_cast<TComplex*>(ap);
  if (!cached) {
    // The table with its centre at 0 and its negative offsets wrapped to
    // the end, zeros between: the gap is at least n long, so nothing wraps
    // onto a sample.
    kernel.own = NewTransformArray(len);
    struct TTableLoad {
      const double* table;
      int64_t he, tail; // offsets 0..he at the start, -he..-1 from tail on
      const double* Place(int64_t t) const {
        return t <= he ? table + he + t : t >= tail ? table + (t - tail) : nullptr;
      }
      double At(int64_t t) const {
        const double* v = Place(t);
        return v ? *v : 0.0;
      }
      TComplex operator()(int64_t p) const { return {At(2 * p), At(2 * p + 1)}; }
      void Touch(int64_t p) const {
        if (const double* v = Place(2 * p)) __builtin_prefetch(v);
      }
    };
    auto* const zt = reinterpret_cast<TComplex*>(kernel.own.get());
    split.Forward(zt, passThreads, TTableLoad{table, he, len - he});
    // The real array's own spectrum bf, bg at f and g = m - f, normalised,
    // gives with t = exp(-2 pi i f / 2m) = c + i s
    //   own[f] = (1 + s) bf + (1 - s) conj(bg),  cross = i c (bf - conj(bg)),
    //   own[g] = (1 + s) bg + (1 - s) conj(bf).
    const double scale = 1.0 / double(len);
    kernel.cross.resize(size_t(plan.pairStart.back()));
    InParts(plan.JoinRows(), passThreads, [&](int64_t lo, int64_t hi) {
      for (int64_t r = lo; r < hi; ++r) {
        TComplex* cross = kernel.cross.data() + plan.pairStart[size_t(r)];
        ForPairs<true>(plan, r, [&](int64_t c, int64_t pf, int64_t pg, TComplex t, bool single) {
          TComplex bf, bg;
          Unpack(zt[pf], zt[pg], t, bf, bg);
          bf = {bf.re * scale, bf.im * scale};
          bg = {bg.re * scale, bg.im * scale};
          const double ct = t.re, sn = t.im;
          const TComplex cbf = Conj(bf), cbg = Conj(bg);
          const TComplex d = Sub(bf, cbg);
          cross[c] = {-ct * d.im, ct * d.re};
          zt[pf] = Add(TComplex{(1 + sn) * bf.re, (1 + sn) * bf.im},
                       TComplex{(1 - sn) * cbg.re, (1 - sn) * cbg.im});
          if (!single)
            zt[pg] = Add(TComplex{(1 + sn) * bg.re, (1 + sn) * bg.im},
                         TComplex{(1 - sn) * cbf.re, (1 - sn) * cbf.im});
        });
      }
    });
    if (keep) cached = Kernels().Keep(table, len, he, std::move(kernel));
  }
  // The samples, then zeros, two to a complex point.
  const double* const sp = s.data();
  const int64_t pairs = n / 2;
  struct TSampleLoad {
    const double* sp;
    int64_t n, pairs;
    TComplex operator()(int64_t p) const {
      if (p < pairs) return {sp[2 * p], sp[2 * p + 1]};
      return {2 * p < n ? sp[2 * p] : 0.0, 0.0};
    }
    void Touch(int64_t p) const {
      if (p < pairs) __builtin_prefetch(sp + 2 * p);
    }
  };
  const TSampleLoad sample{sp, n, pairs};
  InParts(split.Batches(), passThreads, [&](int64_t lo, int64_t hi) {
    TSplitTransform::TBuffer buffer = split.NewBuffer();
    for (int64_t b = lo; b < hi; ++b)
      split.ForwardColumns(b, sample, za, buffer.get());
  });
  // Each pair of the samples' spectrum becomes the product's through the
  // table's factors; each reads and writes its own two elements only. The
  // pairs are walked in storage order: index f = r + m1 c sits in row r,
  // column c, and its partner m - f in row m1 - r (row 0: in row 0), column
  // by column backwards, so both streams run through memory. A pair is taken
  // from its lower index, 2 f <= m; each row's pairs are its first columns.
  const int64_t rows = plan.JoinRows();
  const TKernelSpectrum& ks = cached ? cached->spectrum : kernel;
  const TComplex* const own = reinterpret_cast<const TComplex*>(ks.own.get());
  auto join = [&](int64_t r) {
    const TComplex* cross = ks.cross.data() + plan.pairStart[size_t(r)];
    ForPairs<false>(plan, r, [&](int64_t c, int64_t pf, int64_t pg, TComplex, bool single) {
      const TComplex zf = za[pf], zg = za[pg], x = cross[c];
      za[pf] = Add(Mul(own[pf], zf), Mul(x, Conj(zg)));
      if (!single) za[pg] = Sub(Mul(own[pg], zg), Mul(Conj(x), Conj(zf)));
    });
  };
  // Row r and row m1 - r hold each other's partners: the two go through the
  // forward rows, the product and the backward rows together while they are
  // in the caches.
  InParts(m1 / 2 + 1, passThreads, [&](int64_t lo, int64_t hi) {
    std::vector<TComplex> tr(static_cast<size_t>(m2)), to(static_cast<size_t>(m2));
    for (int64_t r = lo; r < hi; ++r) {
      const int64_t other = (m1 - r) % m1;
      if (m2 > 1) {
        split.RowTwiddles(r, tr.data());
        split.ForwardRow(za, r, tr.data());
        if (other != r) {
          split.RowTwiddles(other, to.data());
          split.ForwardRow(za, other, to.data());
        }
      }
      if (r < rows) join(r);
      if (other != r && other < rows) join(other);
      if (m2 > 1) {
        split.BackwardRow(za, r, tr.data());
        if (other != r) split.BackwardRow(za, other, to.data());
      }
    }
  });
  // The real result is the first n points, two to a complex point.
  out.resize(s.size());
  double* const op = out.data();
  struct TResultStore {
    double* op;
    int64_t n;
    void operator()(int64_t p, TComplex v) const {
      op[2 * p] = v.re;
      if (2 * p + 1 < n) op[2 * p + 1] = v.im;
    }
    void Touch(int64_t p) const {
      if (2 * p < n) __builtin_prefetch(op + 2 * p, 1);
    }
  };
  const TResultStore store{op, n};
  InParts(split.Batches(), passThreads, [&](int64_t lo, int64_t hi) {
    TSplitTransform::TBuffer buffer = split.NewBuffer();
    for (int64_t b = lo; b < hi; ++b)
      split.BackwardColumns(b, za, buffer.get(), (n + 1) / 2, store);
  });
  Scratch().Give(std::move(a), len);
  for (const auto& [lo, hi] : unreached)
    std::fill(op + lo, op + hi, 0.0);
}

void ForgetKept() {
  Kernels().Forget();
  Scratch().Forget();
}

bool FFTIsFaster(const std::vector<double>& s, const std::vector<double>& shape) {
  const int64_t n = int64_t(s.size());
  if (shape.size() <= 1 || n < 2) return false;
  if (!AllFinite(shape.data(), shape.size())) return false;
  // Counted and checked a block at a time: loops without an early way out,
  // which the compiler vectorises.
  constexpr size_t Block = 4096;
  int64_t nonZero = 0;
  for (size_t b = 0; b < s.size(); b += Block) {
    const size_t e = std::min(s.size(), b + Block);
    if (!AllFinite(s.data() + b, e - b)) return false;
    for (size_t i = b; i < e; ++i)
      nonZero += s[i] != 0;
  }
  const int64_t he = std::min(HalfWidth(shape), n - 1);
  const int64_t len = TransformLength(n, he);
  if (len / 2 > INT_MAX) return false;
  const double direct = double(nonZero) * double(2 * he + 1);
  const double fft = double(len) * (FFTUnit * std::log2(double(len)) + FFTFixed);
  return fft < direct;
}

void Samples(const std::vector<double>& s, const std::vector<double>& shape,
             std::vector<double>& out, int32_t threads) {
  if (FFTIsFaster(s, shape)) {
    ByFFT(s, shape, out, threads);
  } else if (&out == &s) {
    std::vector<double> work;
    Direct(s, shape, work, threads);
    out.swap(work);
  } else {
    Direct(s, shape, out, threads);
  }
}

} // namespace Convolve
