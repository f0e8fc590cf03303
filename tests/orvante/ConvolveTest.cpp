// The convolution of sampled spectra: the transform against the direct loop
// on dense and sparse grids, asymmetric tables, tables wider than the grid
// and lines at the grid's ends, at lengths that split the transform into
// rows and columns; the choice between the two; the transform lengths; a
// wide Gaussian against its closed form; transforms cut among threads and
// on several threads at once; wide Voigt tables made on several threads;
// the kept tables and transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/spectrum/Convolve.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/Wofz.h"

namespace {

// An asymmetric, positive table of half-width h: a wrong orientation or an
// off-by-one in the wrapping shows at once.
std::vector<double> Table(int64_t h) {
  std::vector<double> t(size_t(2 * h + 1));
  for (int64_t d = -h; d <= h; ++d) {
    const double x = double(d) / double(h + 1);
    t[size_t(h + d)] = std::exp(-4 * x * x) * (1.3 + 0.7 * x) + 0.01;
  }
  return t;
}

double MaxAbs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v)
    m = std::max(m, std::fabs(x));
  return m;
}

bool SevenSmooth(int64_t v) {
  for (int64_t p : {2, 3, 5, 7})
    while (v % p == 0)
      v /= p;
  return v == 1;
}

} // namespace

TEST(Convolve, TransformAgreesWithDirectLoop) {
  struct TCase {
    int64_t n, h;
    // 0 dense random, 1 lines at both ends only, 2 sparse with negatives,
    // 3 clusters of lines further apart than the table reaches
    int kind;
  };
  const TCase cases[] = {
      {1, 3, 0},
      {2, 1, 1},
      {7, 3, 0},
      {997, 1, 0},
      {997, 40, 2},
      {1000, 999, 0},
      {1000, 2500, 1},
      {1000, 2500, 0},
      {4096, 700, 2},
      {30011, 3001, 0},
      {30011, 20, 1},
      // long enough for the transform to be split into rows and columns
      {300007, 3001, 2},
      {262147, 200000, 1},
      {300007, 700, 3},
      {300001, 0, 3},
  };
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " h " << c.h << " kind " << c.kind);
    std::vector<double> s(size_t(c.n), 0.0);
    if (c.kind == 0) {
      for (double& x : s)
        x = std::pow(10.0, -6 * u(rng));
    } else if (c.kind == 1) {
      s.front() = 2.5;
      s.back() = 0.75;
    } else if (c.kind == 2) {
      for (size_t i = 0; i < s.size(); i += 37)
        s[i] = u(rng) - 0.3;
      s.back() = 1;
    } else {
      for (size_t i = 0; i < s.size(); ++i)
        if (i % 50000 >= 20000 && i % 50000 < 20010) s[i] = u(rng);
    }
    const std::vector<double> shape = Table(c.h);
    std::vector<double> direct, fft;
    Convolve::Direct(s, shape, direct);
    Convolve::ByFFT(s, shape, fft);
    ASSERT_EQ(fft.size(), direct.size());
    const double tol = 1e-12 * MaxAbs(direct);
    for (size_t j = 0; j < s.size(); ++j) {
      if (direct[j] == 0)
        EXPECT_EQ(fft[j], 0.0) << j; // unreached samples stay exactly 0
      else
        ASSERT_NEAR(fft[j], direct[j], tol) << j;
    }
    // Over the samples themselves, either way: the same result to the bit
    // (the unreached runs are found before the result overwrites them).
    std::vector<double> inPlace = s;
    Convolve::ByFFT(inPlace, shape, inPlace);
    EXPECT_EQ(inPlace, fft);
    std::vector<double> chosen = s;
    Convolve::Samples(chosen, shape, chosen);
    EXPECT_EQ(chosen, Convolve::FFTIsFaster(s, shape) ? fft : direct);
  }
}

TEST(Convolve, ChoosesTheTransformOnlyWhereItPays) {
  std::vector<double> dense(100000, 1.0), sparse(100000, 0.0);
  sparse[500] = 1;
  EXPECT_FALSE(Convolve::FFTIsFaster(dense, Table(3)));
  EXPECT_TRUE(Convolve::FFTIsFaster(dense, Table(3000)));
  EXPECT_FALSE(Convolve::FFTIsFaster(sparse, Table(3000)));
  EXPECT_FALSE(Convolve::FFTIsFaster(dense, {2.0})); // a stick spectrum's one-entry table

  // A value that is not finite stays where the direct loop puts it instead
  // of spreading over the whole grid.
  std::vector<double> bad = dense;
  bad[10] = std::nan("");
  EXPECT_FALSE(Convolve::FFTIsFaster(bad, Table(3000)));
  std::vector<double> out;
  Convolve::Samples(bad, Table(3000), out);
  EXPECT_TRUE(std::isnan(out[10]));
  EXPECT_TRUE(std::isfinite(out[50000]));
}

TEST(Convolve, TransformLengthIsTheSmallestEvenSevenSmoothThatHolds) {
  for (int64_t n : {1, 2, 3, 11, 97, 1000, 65537, 1000003})
    for (int64_t h : {int64_t(0), int64_t(1), n / 3, n - 1, 5 * n}) {
      const int64_t need = n + std::min(h, n - 1);
      const int64_t len = Convolve::TransformLength(n, h);
      ASSERT_GE(len, need) << n << " " << h;
      ASSERT_EQ(len % 2, 0) << len;
      ASSERT_TRUE(SevenSmooth(len)) << len;
      int64_t below = len - 2;
      while (below >= need && !SevenSmooth(below))
        below -= 2;
      ASSERT_LT(below, need) << "smaller length " << below << " for " << n << " " << h;
    }
}

// A dense grid and a Gaussian wider than a thousand samples take the
// transform; the spectrum of one stick must still be the normalised
// Gaussian, and a sum of sticks the sum of Gaussians.
TEST(Convolve, WideGaussianOnAPlotMatchesTheClosedForm) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  TSimulation* sim = m->GetSimulation(0);
  sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Arbitrary);
  sim->SetFlag(TSimulation::sPreserveArea, true);
  sim->SetParameter(TSimulation::pSMargin, 0);
  sim->SetLifeModel(TLifeModel::lmWidth);
  const int32_t n = 20001;
  const double step = 0.01, fwhm = 12.0; // 1200 samples
  sim->SetParameter(TSimulation::pFmin, 0);
  sim->SetParameter(TSimulation::pFmax, step * (n - 1));
  sim->SetSetting(TSimulation::snDF, n);
  sim->SetParameter(TSimulation::pGaussian, fwhm);
  sim->SetParameter(TSimulation::pLorentzian, 0);
  TSpectrumPlot p(TResonanceUnits::cm1, false);
  p.InitializeFromSimulation(sim, false, true);
  // Sticks on every sample, intensity varying slowly, plus one strong line.
  std::vector<double> x(static_cast<size_t>(n)), a(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    x[size_t(i)] = i * step;
    a[size_t(i)] = 1e-3 * (1 + std::sin(i * 1e-3));
    p.AddLine(0, TTransitionType::ttDipole, x[size_t(i)], a[size_t(i)], 0, TResonanceUnits::cm1,
              nullptr);
  }
  p.AddLine(0, TTransitionType::ttDipole, 100.0, 5.0, 0, TResonanceUnits::cm1, nullptr);
  ASSERT_TRUE(Convolve::FFTIsFaster(p.Samples, p.Shape));
  p.Convolute();
  const double c = 4 * std::log(2.0) / (fwhm * fwhm);
  const double norm = std::sqrt(c / M_PI);
  const int64_t reach = (int64_t(p.Shape.size()) - 1) / 2;
  for (int32_t j : {0, 1, 5000, 9999, 10000, 10001, 15000, n - 1}) {
    double want = 0;
    for (int32_t i = 0; i < n; ++i)
      if (std::abs(i - j) <= reach) {
        const double d = (j - i) * step;
        want += a[size_t(i)] * norm * std::exp(-c * d * d);
      }
    if (std::abs(10000 - j) <= reach) {
      const double d = (j - 10000) * step;
      want += 5.0 * norm * std::exp(-c * d * d);
    }
    EXPECT_NEAR(p.Plot(j), want, 1e-9 * want) << j;
  }
}

// The direct loop cut into runs of output samples: each run sums its terms
// in the order of the whole loop, so the result is the one-thread result bit
// for bit, for tables short and long beside a run, on sparse samples with
// runs that nothing reaches; the transform on two threads likewise.
TEST(Convolve, OnSeveralThreadsAsOnOne) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> s(300007);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = (i / 50000) % 2 == 1 || u(rng) < 0.7 ? 0 : u(rng);
  for (int64_t h : {3, 700, 20000}) {
    SCOPED_TRACE(h);
    const std::vector<double> shape = Table(h);
    std::vector<double> want, got;
    Convolve::Direct(s, shape, want, 1);
    for (int32_t threads : {2, 3, 8}) {
      Convolve::Direct(s, shape, got, threads);
      EXPECT_EQ(got, want) << threads;
    }
    // The transform's passes cut among threads: the same result.
    Convolve::ByFFT(s, shape, want, 1);
    for (int32_t threads : {2, 3, 8}) {
      Convolve::ByFFT(s, shape, got, threads);
      EXPECT_EQ(got, want) << threads;
    }
  }
  // A failing part comes back to the caller once the other parts have run.
  std::vector<int> done(8, 0);
  EXPECT_THROW(Convolve::InParts(8, 4,
                                 [&](int64_t lo, int64_t hi) {
                                   if (lo == 4) throw std::runtime_error("part");
                                   for (int64_t i = lo; i < hi; ++i)
                                     done[size_t(i)] = 1;
                                 }),
               std::runtime_error);
  EXPECT_EQ(done, (std::vector<int>{1, 1, 1, 1, 0, 0, 1, 1}));
}

// The plans are shared by every thread and made by the first that needs
// them: transforms of lengths no one has planned yet, of the same and of
// different lengths at once, give the serial results bit for bit.
TEST(Convolve, TransformsOnSeveralThreadsMatchSerial) {
  const int64_t sizes[] = {50003, 61001, 50003, 79193, 61001, 50003, 120011, 79193};
  std::vector<std::vector<double>> in, want(8), got(8);
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(0, 1);
  for (int64_t n : sizes) {
    std::vector<double> s(static_cast<size_t>(n));
    for (double& v : s)
      v = u(rng);
    in.push_back(std::move(s));
  }
  const std::vector<double> shape = Table(1777);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < in.size(); ++k)
    threads.emplace_back([&, k] {
      for (int r = 0; r < 3; ++r)
        Convolve::ByFFT(in[k], shape, got[k]);
    });
  for (auto& t : threads)
    t.join();
  for (size_t k = 0; k < in.size(); ++k) {
    Convolve::ByFFT(in[k], shape, want[k]);
    EXPECT_EQ(got[k], want[k]) << k;
  }
}

// Workers accumulate into plots that take this plot's grid and table: a
// profile wider than a thousand samples gives the serial sum on four
// workers, and a plot whose widths were zeroed (sticks of unit height)
// stays a stick spectrum on the workers too, with no Doppler doubling the
// simulation's own settings would add.
TEST(Convolve, WorkerPlotsTakeThePlotsOwnLineConditions) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  TSimulation* sim = m->GetSimulation(0);
  sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Arbitrary);
  sim->SetFlag(TSimulation::sPreserveArea, true);
  sim->SetParameter(TSimulation::pSMargin, 0);
  sim->SetLifeModel(TLifeModel::lmWidth);
  sim->SetParameter(TSimulation::pFmin, 0);
  sim->SetParameter(TSimulation::pFmax, 100);
  sim->SetSetting(TSimulation::snDF, 10001);
  sim->SetParameter(TSimulation::pGaussian, 15);
  sim->SetParameter(TSimulation::pDoppler, 1e-3);
  TLineList list(TResonanceUnits::cm1, false);
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> pos(0, 100), lg(-4, 0);
  std::unique_ptr<Exception> e;
  for (int32_t i = 0; i < 20000; ++i) {
    TLine l;
    l.Position = pos(rng);
    l.Strength = std::pow(10, lg(rng));
    list.AddLine(l, nullptr, list.Units, e, false, -1);
  }
  for (bool zeroWidths : {false, true}) {
    SCOPED_TRACE(zeroWidths);
    auto run = [&](int32_t workers) {
      OVWork::StartWorkers(workers);
      auto p = std::make_unique<TSpectrumPlot>(TResonanceUnits::cm1, false);
      p->InitializeFromSimulation(sim, zeroWidths, true);
      std::unique_ptr<Exception> err;
      p->AddIn(&list, sim, err, 0, -1);
      EXPECT_FALSE(err);
      p->Convolute();
      OVWork::StartWorkers(0);
      return p;
    };
    auto serial = run(0);
    auto parallel = run(4);
    ASSERT_EQ(parallel->IsStick, zeroWidths);
    EXPECT_EQ(parallel->NLines, serial->NLines);
    const double tol = 1e-12 * *std::max_element(serial->Samples.begin(), serial->Samples.end());
    for (int32_t i = 0; i < serial->NPoints; ++i)
      ASSERT_NEAR(parallel->RawPlot(i), serial->RawPlot(i), tol) << i;
  }
}

// A Voigt table wide enough to be shared among threads holds, at every
// index, the profile evaluated there: no stretch is left unmade, made
// twice with another offset, or mirrored wrongly at a thread's boundary,
// and it is the same table to the bit whatever the number of workers.
TEST(Convolve, WideVoigtTableOnSeveralThreadsIsTheProfileAtEveryIndex) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  TSimulation* sim = m->GetSimulation(0);
  sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Arbitrary);
  sim->SetParameter(TSimulation::pSMargin, 0);
  sim->SetParameter(TSimulation::pFmin, 0);
  sim->SetParameter(TSimulation::pFmax, 1000);
  sim->SetSetting(TSimulation::snDF, 100001);
  const double gaussian = 6, lorentzian = 14;
  sim->SetParameter(TSimulation::pGaussian, gaussian);
  sim->SetParameter(TSimulation::pLorentzian, lorentzian);
  sim->SetSetting(TSimulation::sWidthMult, 25);
  std::vector<double> first;
  for (int32_t workers : {0, 3, 8}) {
    SCOPED_TRACE(workers);
    TSpectrumPlot::ForgetKeptTables(); // made anew, not the last one again
    OVWork::StartWorkers(workers);
    TSpectrumPlot p(TResonanceUnits::cm1, false);
    p.InitializeFromSimulation(sim, false, true);
    OVWork::StartWorkers(0);
    if (first.empty()) first = p.Shape;
    ASSERT_EQ(p.Shape, first);
    const int64_t h = (int64_t(p.Shape.size()) - 1) / 2;
    ASSERT_GT(h, 8 * 4096);
    const double step = 1000.0 / 100000;
    for (int64_t i = 0; i <= h; ++i) {
      const double want = Wofz::Voigt(double(i) * step, lorentzian, gaussian);
      ASSERT_NEAR(p.Shape[size_t(h + i)], want, 1e-13 * want) << i;
      ASSERT_EQ(p.Shape[size_t(h - i)], p.Shape[size_t(h + i)]) << i;
    }
  }
  // The last table is kept for the same widths and grid only: a width
  // changed in its last bits, or the other width, makes the table anew.
  for (const auto& [g, l] : {std::pair{gaussian, std::nextafter(lorentzian, 20.0)},
                             std::pair{lorentzian, gaussian}, std::pair{gaussian, lorentzian}}) {
    SCOPED_TRACE(testing::Message() << g << " " << l);
    sim->SetParameter(TSimulation::pGaussian, g);
    sim->SetParameter(TSimulation::pLorentzian, l);
    TSpectrumPlot p(TResonanceUnits::cm1, false);
    p.InitializeFromSimulation(sim, false, true);
    const int64_t h = (int64_t(p.Shape.size()) - 1) / 2;
    const double step = 1000.0 / 100000;
    for (int64_t i : {int64_t(0), int64_t(1), h / 3, h}) {
      const double want = Wofz::Voigt(double(i) * step, l, g);
      EXPECT_NEAR(p.Shape[size_t(h + i)], want, 1e-13 * want) << i;
    }
    if (g == gaussian && l == lorentzian) {
      EXPECT_EQ(p.Shape, first);
    }
  }
  TSpectrumPlot::ForgetKeptTables();
}

// The transform of the last wide table is kept for the next convolution
// with the same table: a table changed in one entry at either end, or cut
// at another offset by a shorter grid of the same transform length, is
// transformed anew; several threads convolving with two tables by turns
// get the serial results.
TEST(Convolve, KeptTableTransformIsTakenForTheSameTableOnly) {
  Convolve::ForgetKept();
  const int64_t n = 140000, h = 3000;
  std::vector<double> s(size_t(n), 0.0);
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> u(0, 1);
  for (size_t i = 0; i < s.size(); i += 37)
    s[i] = u(rng);
  s.front() = s.back() = 1;
  ASSERT_GE(Convolve::TransformLength(n, h), int64_t(1) << 17); // long enough to be kept
  const std::vector<double> base = Table(h);
  std::vector<double> ends = base, far = base;
  ends.front() *= 3;
  far[far.size() - 2] *= 3;
  auto check = [&](const std::vector<double>& in, const std::vector<double>& shape,
                   std::vector<double>& fft) {
    std::vector<double> direct;
    Convolve::Direct(in, shape, direct);
    Convolve::ByFFT(in, shape, fft);
    const double tol = 1e-12 * MaxAbs(direct);
    for (size_t j = 0; j < in.size(); ++j)
      ASSERT_NEAR(fft[j], direct[j], tol) << j;
  };
  std::vector<double> first, again, other;
  check(s, base, first);
  check(s, ends, other);
  check(s, far, other);
  check(s, base, again);
  EXPECT_EQ(again, first);
  // One sample fewer: the same length, but the wider table is cut one
  // offset sooner (a few sticks: the direct loop over the whole grid stays
  // quick).
  std::vector<double> few(size_t(n), 0.0);
  for (size_t i = 0; i < few.size(); i += 9973)
    few[i] = u(rng);
  few.back() = 1;
  const std::vector<double> shorter(few.begin(), few.end() - 1);
  const std::vector<double> wide = Table(n + 10);
  ASSERT_EQ(Convolve::TransformLength(n - 1, n + 10), Convolve::TransformLength(n, n + 10));
  check(few, wide, other);
  check(shorter, wide, other);

  std::vector<double> want[2];
  Convolve::ForgetKept();
  Convolve::ByFFT(s, base, want[0]);
  Convolve::ForgetKept();
  Convolve::ByFFT(s, ends, want[1]);
  std::vector<std::vector<double>> got(8);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < got.size(); ++k)
    threads.emplace_back([&, k] {
      for (int r = 0; r < 4; ++r)
        Convolve::ByFFT(s, (k + size_t(r)) % 2 ? ends : base, got[k]);
    });
  for (auto& t : threads)
    t.join();
  for (size_t k = 0; k < got.size(); ++k)
    EXPECT_EQ(got[k], want[(k + 3) % 2]) << k;
  Convolve::ForgetKept();
}
