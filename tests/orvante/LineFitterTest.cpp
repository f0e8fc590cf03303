// The line fitter: all observations calculated serially and on workers,
// residuals with and without robust weights, blends, the residual listing,
// and fits of a linear molecule's constants to lines made from the closed
// form of its levels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/LineFitter.h"
#include "orvante/OVWork.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "utils/Worker.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

struct TPool {
  explicit TPool(int32_t n) { OVWork::StartWorkers(n); }
  ~TPool() { OVWork::StartWorkers(0); }
};

// A stand-in for the model's value of an observation: a function of its
// line number, so that every path must give the same numbers.
struct TFakeCalculation {
  using TCalc = decltype(Fitter::CalculateObs);
  explicit TFakeCalculation(std::function<bool(TObservation&, double&)> f) : saved(Fitter::CalculateObs) {
    Fitter::CalculateObs = [f](TObservation& obs, double& value, std::string&, bool, TObsType,
                               bool) { return f(obs, value); };
  }
  ~TFakeCalculation() { Fitter::CalculateObs = saved; }
  TCalc saved;
};

bool Smooth(TObservation& obs, double& value) {
  value = std::sqrt(double(obs.LineNumber)) * 1.1 + std::sin(obs.LineNumber * 0.37) / 3;
  return true;
}

TObservationArray MakeObservations(int32_t n) {
  auto a = std::make_shared<std::vector<TObservation>>(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    TObservation& o = (*a)[size_t(i)];
    o.Clear();
    o.LineNumber = i + 1;
    o.Value = 0;
    o.Weight = 1;
    o.UpperJ = 2 * (i / 7); // runs of equal levels make the blocks
    o.LowerJ = 2 * (i / 5);
    o.Source = "<test>";
  }
  return a;
}

struct LineFitter : ::testing::Test {
  TLinearModel model;
  TParameters none;
};

TEST_F(LineFitter, WorkersGiveTheSerialValuesBitForBit) {
  TFakeCalculation fake(&Smooth);
  TObservationArray obs = MakeObservations(500);
  TLineFitter serial(none, obs, model.Mix.get(), 0);
  ASSERT_TRUE(serial.CalculateAllObs(serial.Residuals));
  std::vector<double> expected;
  for (int32_t i = 1; i <= 500; ++i)
    expected.push_back(serial.Residuals.GetValue(i));
  TPool pool(4);
  TLineFitter parallel(none, obs, model.Mix.get(), 0);
  ASSERT_TRUE(parallel.CalculateAllObs(parallel.Residuals));
  for (int32_t i = 1; i <= 500; ++i)
    ASSERT_EQ(parallel.Residuals.GetValue(i), expected[size_t(i - 1)]) << i;
  double v = 0;
  TObservation o = (*obs)[41];
  Smooth(o, v);
  EXPECT_EQ(expected[41], v);
}

TEST_F(LineFitter, AFailedObservationEndsTheCalculation) {
  TFakeCalculation fake([](TObservation& obs, double& value) {
    if (obs.LineNumber == 250) return false;
    return Smooth(obs, value);
  });
  TObservationArray obs = MakeObservations(500);
  for (int32_t workers : {0, 4}) {
    TPool pool(workers);
    TLineFitter f(none, obs, model.Mix.get(), 0);
    EXPECT_FALSE(f.CalculateAllObs(f.Residuals)) << workers;
    EXPECT_EQ(Message([&] { f.PrepareCalculated(); }),
              "Transitions not found - see log for details")
        << workers;
  }
}

TEST_F(LineFitter, AnInfiniteValueIsNamedByItsObservation) {
  TFakeCalculation fake([](TObservation& obs, double& value) {
    value = obs.LineNumber == 3 ? Inf : 1.0;
    return true;
  });
  TObservationArray obs = MakeObservations(40);
  for (int32_t workers : {0, 4}) {
    TPool pool(workers);
    TLineFitter f(none, obs, model.Mix.get(), 0);
    EXPECT_EQ(Message([&] { f.CalculateAllObs(f.Residuals); }),
              "Calculated value of observation 3 is " + Format("%g", Inf))
        << workers;
  }
}

// Residuals of fixed calculated values c_i = i against observed 0.
struct TResiduals {
  TResiduals(TLinearModel& model, std::vector<double> sigmas, double robust)
      : fake([](TObservation& obs, double& value) {
          value = obs.LineNumber;
          return true;
        }) {
    obs = MakeObservations(int32_t(sigmas.size()));
    for (size_t i = 0; i < sigmas.size(); ++i)
      (*obs)[i].Weight = sigmas[i];
    model.Mix->SetParameter(TMixture::pRobust, robust);
    f = std::make_unique<TLineFitter>(params, obs, model.Mix.get(), 0);
    f->Weighted = f->PrepareCalculated() || robust > 0;
    TextChannel sink;
    f->PrepareResiduals(sink, false, false, robust);
  }
  TFakeCalculation fake;
  TParameters params;
  TObservationArray obs;
  std::unique_ptr<TLineFitter> f;
};

TEST_F(LineFitter, UnitWeightsMakeAnUnweightedFit) {
  TResiduals r(model, {1, 1, 1, 1}, 0);
  EXPECT_FALSE(r.f->Weighted);
  EXPECT_DOUBLE_EQ(r.f->InitialUnweightedError, std::sqrt((1 + 4 + 9 + 16) / 4.0));
  EXPECT_EQ(r.f->InitialError, r.f->InitialUnweightedError);
  EXPECT_EQ(r.f->Residuals.GetValue(4), 4);
}

TEST_F(LineFitter, RobustWeightsWidenLargeResiduals) {
  const std::vector<double> s = {0.5, 1, 2, 0.25};
  TResiduals plain(model, s, 0);
  EXPECT_TRUE(plain.f->Weighted);
  double sum = 0;
  for (size_t i = 0; i < s.size(); ++i)
    sum += std::pow((i + 1) / s[i], 2);
  EXPECT_DOUBLE_EQ(plain.f->InitialError, std::sqrt(sum / 4));
  EXPECT_EQ(plain.f->ObsStdDev.GetValue(4), 0.25);

  TResiduals robust(model, s, 2);
  const double rms = std::sqrt(sum / 4); // pass 1 with the given weights
  for (int32_t i = 1; i <= 4; ++i) {
    const double r = i;
    EXPECT_DOUBLE_EQ(robust.f->ObsStdDev.GetValue(i),
                     std::sqrt(s[size_t(i - 1)] * s[size_t(i - 1)] + 2 * (r / rms) * (r / rms)))
        << i;
  }
}

// Three observations, the last two one blend (the last member carries a
// negative blend weight).
struct TBlend {
  TBlend(TLinearModel& model, double s2, double s3, bool correlated = false)
      : fake([](TObservation& obs, double& value) {
          value = 10.0 * obs.LineNumber;
          return true;
        }) {
    obs = MakeObservations(3);
    (*obs)[0].Value = 9;
    for (int32_t i : {1, 2}) {
      (*obs)[size_t(i)].Flags.Include(TObsFlag::ofBlend);
      (*obs)[size_t(i)].Value = 24;
    }
    (*obs)[1].BlendWeight = 1;
    (*obs)[2].BlendWeight = -3;
    (*obs)[0].Weight = s2;
    (*obs)[1].Weight = s2;
    (*obs)[2].Weight = s3;
    if (correlated) (*obs)[2].Values = {0.5};
    f = std::make_unique<TLineFitter>(params, obs, model.Mix.get(), 0);
    f->Weighted = f->PrepareCalculated();
    TextChannel sink;
    f->PrepareResiduals(sink, false, false, 0);
  }
  std::string Step() { return f->DoLeastSq(params, 6, false, true); }
  TFakeCalculation fake;
  TParameters params;
  TObservationArray obs;
  std::unique_ptr<TLineFitter> f;
};

TEST_F(LineFitter, BlendsMergeIntoTheirWeightedMean) {
  TBlend b(model, 0.01, 0.01);
  LogCapture log;
  b.Step();
  EXPECT_NE(log.Text().find("3 observations in total reduced after combining blends to 2"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(b.f->NObs, 2);
  EXPECT_DOUBLE_EQ(b.f->Residuals.GetValue(1), 1);
  // (1 * (20 - 24) + 3 * (30 - 24)) / 4
  EXPECT_DOUBLE_EQ(b.f->Residuals.GetValue(2), 3.5);
  EXPECT_DOUBLE_EQ(b.f->ComputeBlend(2), 27.5);
}

TEST_F(LineFitter, BadBlendsAreRefused) {
  EXPECT_EQ(Message([&] { TBlend(model, 0.01, 0.02).Step(); }),
            "Blended lines must all have the same weight 2=0.01 3=0.02");
  EXPECT_EQ(Message([&] { TBlend(model, 0.01, 0.01, true).Step(); }),
            "Blended lines must not be correlated");
  {
    TBlend b(model, 0.01, 0.01);
    (*b.obs)[1].BlendWeight = -1; // a group of one
    EXPECT_EQ(Message([&] { b.Step(); }), "Blend with only one line");
  }
  {
    TBlend b(model, 0.01, 0.01);
    (*b.obs)[2].Flags.Exclude(TObsFlag::ofBlend);
    EXPECT_EQ(Message([&] { b.Step(); }), "Unterminated blend");
  }
}

} // namespace
