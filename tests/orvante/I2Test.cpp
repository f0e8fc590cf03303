#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../ExceptionText.h"
#include "../LogCapture.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/I2.h"

// The expected values below were worked out by summing the published
// polynomials term by term in a separate script (not by Horner's rule, not
// through this module), so a wrong column, variable or sign shows here.
TEST(I2State, TermValuesOfBothStates) {
  ASSERT_NE(I2::I2X, nullptr);
  ASSERT_NE(I2::I2B, nullptr);
  const TI2State& x = *I2::I2X;
  const TI2State& b = *I2::I2B;
  EXPECT_EQ(x.VMax, 78);
  EXPECT_EQ(b.VMax, 72);
  EXPECT_EQ(x.Y[0].size(), 5u);
  EXPECT_EQ(b.Y[0].size(), 6u);

  EXPECT_NEAR(x.E(0, 0), 6.27917e-05, 1e-9);
  EXPECT_NEAR(b.E(0, 0), 15724.594938, 1e-6);
  // Head of the 0-0 band: R(0) plus 10 cm-1; the upper end of the source.
  EXPECT_NEAR(b.E(0, 1) - x.E(0, 0) + 10, 15734.652725, 1e-6);
  EXPECT_NEAR(b.E(72, 0) - x.E(0, 0) + 10, 20034.563112, 1e-6);
  // P(10) and R(10) of the 0-0 band.
  EXPECT_NEAR(b.E(0, 9) - x.E(0, 10), 15723.093899, 1e-6);
  EXPECT_NEAR(b.E(0, 11) - x.E(0, 10), 15724.308690, 1e-6);
  // The vibrational quantum and rotational constant of v = 0.
  EXPECT_NEAR(x.E(1, 0) - x.E(0, 0), 213.3005, 1e-4);
  EXPECT_NEAR(b.E(1, 0) - b.E(0, 0), 124.1549, 1e-4);
  EXPECT_NEAR(x.Y[0][1], 0.0373112, 1e-7);
  EXPECT_NEAR(b.Y[0][1], 0.0289250, 1e-7);
  // The centrifugal columns are magnitudes 10^P with the sign of the term
  // they stand for.
  for (size_t k = 2; k < x.Y[0].size(); ++k)
    EXPECT_LT(x.Y[10][k], 0) << k;
  for (size_t k = 2; k < b.Y[0].size(); ++k)
    EXPECT_LT(b.Y[10][k], 0) << k;
}

TEST(I2State, ExpansionInJJPlusOne) {
  TI2State s(2);
  const double c0[] = {100.0, 10.0}; // 100 + 10 x, x = v + 1/2
  const double c1[] = {0.5};
  const double c2[] = {-3.0}; // 10^-3, stored negative
  s.Add(2, c0, 1, true);
  s.Add(2, c1, 1, false);
  s.Add(-2, c2, -1, false);
  EXPECT_DOUBLE_EQ(s.Y[1][0], 115.0);
  EXPECT_DOUBLE_EQ(s.Y[1][2], -1e-3);
  for (double J : {1.0, 2.0, 7.0}) {
    const double x = J * (J + 1);
    EXPECT_NEAR(s.E(2, J), 125.0 + 0.5 * x - 1e-3 * x * x, 1e-9) << J;
  }
  // J <= 0 is the band origin alone.
  EXPECT_DOUBLE_EQ(s.E(2, 0), 125.0);
  EXPECT_DOUBLE_EQ(s.E(2, -1), 125.0);
}

TEST(I2State, FitShorterThanTheStateIsRefused) {
  TI2State s(10);
  const double c[] = {1.0};
  EXPECT_EQ(Message([&] { s.Add(9, c, 1, true); }), "Not Yet Implemented");
  EXPECT_EQ(Message([&] { s.Add(-9, c, -1, true); }), "Not Yet Implemented");
  EXPECT_EQ(Message([&] { s.Add(-10, c, -1, true); }), "(no exception)");
}

TEST(I2State, ShowConstantsListsEachColumn) {
  TI2State s(1);
  const double c0[] = {2.0};
  const double c1[] = {0.25};
  s.Add(1, c0, 1, false);
  s.Add(1, c1, 1, false);
  LogCapture log;
  s.ShowConstants(1);
  const std::string& t = log.Text();
  EXPECT_EQ(t.rfind("v = 1\n", 0), 0u) << t;
  EXPECT_NE(t.find("Y[0]= "), std::string::npos);
  EXPECT_NE(t.find("\nY[1]= "), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 2), "\n\n");
}

namespace {

struct TI2Fixture : testing::Test {
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  TI2* i2 = static_cast<TI2*>(CalSource::MakeCalibrationSource("I2", o.get()));
  // One band, v' -> v'' = 0, every line made.
  void OneBand(int32_t vu, int32_t jmax2) {
    i2->SetSetting(TI2::sUpperVmin, vu);
    i2->SetSetting(TI2::sUpperVmax, vu);
    i2->SetSetting(TI2::sLowerVmin, 0);
    i2->SetSetting(TI2::sLowerVmax, 0);
    i2->SetSetting(TI2::sJmax, jmax2);
  }
};

} // namespace

TEST_F(TI2Fixture, MadeByNameWithItsDefaults) {
  ASSERT_NE(i2, nullptr);
  EXPECT_EQ(i2->GetName(), "I2 Calibration");
  EXPECT_EQ(i2->GetUnits(TPlot::sUnits), TResonanceUnits::cm1);
  EXPECT_EQ(i2->GetSetting(TI2::sJmax), 340);
  EXPECT_EQ(i2->GetSetting(TI2::sUpperVmax), 72);
  EXPECT_EQ(i2->GetSetting(TI2::sLowerVmax), 20);
  EXPECT_EQ(i2->GetParameter(TI2::pTemperature), 300);
  EXPECT_EQ(i2->HelpOnSetting(TI2::sAllTrans),
            "Include weak and out of range transitions in simulation");
  EXPECT_NEAR(i2->GetHMax(), 20034.563112, 1e-6);
  EXPECT_EQ(i2->GetHMin(), 11000);
  i2->SetSetting(TI2::sJmax, 10);
  EXPECT_EQ(i2->GetHMin(), 11000);
}

TEST_F(TI2Fixture, LinesOfOneBand) {
  OneBand(0, 22); // J'' 0..11
  i2->SetFlag(TI2::sAllTrans, true);
  TLineList lines(TResonanceUnits::cm1, false);
  i2->AddToSpectrum(lines, 0, 1e9);
  // P(0) does not exist: 2 lines for each J'' but the first.
  ASSERT_EQ(lines.NLines, 2 * 12 - 1);
  // J'' = 10: P(10) then R(10).
  EXPECT_NEAR(lines.GetPLine(19)->Position, 15723.093899, 1e-6);
  EXPECT_NEAR(lines.GetPLine(20)->Position, 15724.308690, 1e-6);
  // R(1) / R(0): spin weight 1.4 for odd J'', max(J', J'') = 2 against 1,
  // and the Boltzmann factor of the lower levels.
  const TI2State& x = *I2::I2X;
  const double kT = 300 * 0.6950348; // k/hc in cm-1 per K
  const double ratio = 2.8 * std::exp(-(x.E(0, 1) - x.E(0, 0)) / kT);
  EXPECT_NEAR(lines.GetPLine(2)->Strength / lines.GetPLine(0)->Strength, ratio, 1e-5 * ratio);
  // The band's strength is its Franck-Condon factor.
  const double fc = I2::FRANCKCONDON[0][0];
  EXPECT_NEAR(lines.GetPLine(0)->Strength, fc * fc * std::exp(-x.E(0, 0) / kT), 1e-15);
}

TEST_F(TI2Fixture, JmaxOneMakesOnlyROLinesAndOnlyWithAllTrans) {
  OneBand(3, 1);
  TLineList lines(TResonanceUnits::cm1, false);
  i2->AddToSpectrum(lines, 0, 1e9);
  EXPECT_EQ(lines.NLines, 0);
  i2->SetFlag(TI2::sAllTrans, true);
  i2->AddToSpectrum(lines, 0, 1e9);
  ASSERT_EQ(lines.NLines, 1);
  EXPECT_NEAR(lines.GetPLine(0)->Position, I2::I2B->E(3, 1) - I2::I2X->E(0, 0), 1e-9);
}

TEST_F(TI2Fixture, BandsOutsideTheRangeAreSkipped) {
  OneBand(0, 40);
  TLineList lines(TResonanceUnits::cm1, false);
  i2->AddToSpectrum(lines, 16000, 17000); // the 0-0 band lies near 15724
  EXPECT_EQ(lines.NLines, 0);
  i2->AddToSpectrum(lines, 15700, 15800);
  EXPECT_EQ(lines.NLines, 2 * 21 - 1);
}

TEST_F(TI2Fixture, PrintLevelTwoWritesConstantsThenTheOverlaps) {
  OneBand(1, 4);
  i2->SetSetting(TI2::sLowerVmax, 1);
  i2->SetSetting(TI2::sPrintLevel, 2);
  LogCapture log;
  TLineList lines(TResonanceUnits::cm1, false);
  i2->AddToSpectrum(lines, 0, 1e9);
  const std::string& t = log.Text();
  const size_t x0 = t.find("X state constants for v = 0\n");
  const size_t x1 = t.find("X state constants for v = 1\n");
  const size_t b1 = t.find("B state constants for v = 1\n");
  const size_t fc = t.find("Xv Bv Franck-Condon factor\n");
  ASSERT_NE(x0, std::string::npos) << t;
  EXPECT_LT(x0, x1);
  EXPECT_LT(x1, b1);
  EXPECT_LT(b1, fc);
  EXPECT_NE(t.find("\n 0  1 ", fc), std::string::npos) << t.substr(fc);
  EXPECT_NE(t.find("\n 1  1 ", fc), std::string::npos) << t.substr(fc);
}

TEST(I2Overlaps, QuotedEntries) {
  // Published entries; the computed table must agree within 3 %.
  struct Entry {
    int vu, vl;
    double value;
  };
  const Entry quoted[] = {{0, 0, 4.09e-05}, {0, 1, 0.00021}, {0, 2, 0.00072},  {0, 16, 0.34829},
                          {10, 0, 0.02486}, {10, 1, 0.0742}, {10, 2, 0.14409}, {70, 0, 0.03379}};
  for (const Entry& e : quoted)
    EXPECT_NEAR(I2::FRANCKCONDON[e.vu][e.vl], e.value, 0.03 * e.value) << e.vu << " " << e.vl;
  float lo = 1, hi = 0;
  int at = -1;
  for (int vu = 0; vu < I2::FCUpper; ++vu)
    for (int vl = 0; vl < I2::FCLower; ++vl) {
      lo = std::min(lo, I2::FRANCKCONDON[vu][vl]);
      hi = std::max(hi, I2::FRANCKCONDON[vu][vl]);
    }
  for (int vl = 0; vl < I2::FCLower; ++vl)
    if (at < 0 || I2::FRANCKCONDON[0][vl] > I2::FRANCKCONDON[0][at]) at = vl;
  EXPECT_EQ(at, 16);
  EXPECT_NEAR(lo, 4.09e-05, 0.03 * 4.09e-05);
  EXPECT_NEAR(hi, 0.34829, 0.03 * 0.34829);
}

TEST_F(TI2Fixture, PeakIsFoundButNotPublished) {
  OneBand(0, 22);
  i2->SetFlag(TI2::sAllTrans, true);
  Global::LastFoundPeak().Source = "before";
  TFoundPeak peak;
  // R(10) alone: P(3) lies 0.012 cm-1 above it, R(9) and R(11) 0.1 away.
  ASSERT_TRUE(i2->FindPeak(15724.305, 15724.312, peak, TResonanceUnits::cm1));
  EXPECT_NEAR(peak.Position, 15724.308690, 1e-6);
  EXPECT_EQ(peak.Node, i2);
  EXPECT_EQ(Global::LastFoundPeak().Source, "before");
  EXPECT_FALSE(i2->FindPeak(15000, 15001, peak, TResonanceUnits::cm1));
}
