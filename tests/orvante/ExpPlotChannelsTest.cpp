// Calculated channels on an experimental spectrum: corrections applied once
// per fix-up on the used points, dropped before edits and writing, and the
// measured values kept through edits that change the number or order of
// points.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/ExpPlotChannels.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/OverlayFixture.h"
#include "utils/Streams.h"

namespace {

TDoubleArray Ramp(int n, double start = 0) {
  TDoubleArray r;
  for (int i = 0; i < n; ++i)
    r.push_back(start + i);
  return r;
}

struct ChannelsTest : TOverlayFixture {
  template <class T> T* Channel(TExperimentalPlot* p, const std::string& text) {
    auto* c = TMNode::New<T>(p);
    c->SetText(text);
    return c;
  }
  static std::string Fixup(TExperimentalPlot* p) {
    std::unique_ptr<Exception> e = p->FixupProperties();
    return e ? e->what() : "";
  }
};

TEST_F(ChannelsTest, CorrectionOnTheUsedPointsOnce) {
  TExperimentalPlot* p = Plot(Ramp(6), Ramp(6, 10));
  p->WY = {1, 1, 1, 1, 1, 1};
  p->SetSetting(TExperimentalPlot::sFirstPoint, 1);
  p->SetSetting(TExperimentalPlot::sLastPoint, 3);
  Channel<TIntensityCorrection>(p, "y*2");
  EXPECT_EQ(Fixup(p), "");
  EXPECT_EQ(p->Y, (TDoubleArray{10, 22, 24, 26, 14, 15}));
  // |2 (y + wy) - 2 y| = 2 wy.
  EXPECT_EQ(p->WY, (TDoubleArray{1, 2, 2, 2, 1, 1}));
  EXPECT_EQ(Fixup(p), "");
  EXPECT_EQ(p->Y, (TDoubleArray{10, 22, 24, 26, 14, 15}));
  // Dropped, the measured values come back; the next fix-up applies again.
  p->ClearCorrectedValues();
  EXPECT_EQ(p->Y, Ramp(6, 10));
  EXPECT_EQ(p->WY, TDoubleArray(6, 1));
  EXPECT_EQ(Fixup(p), "");
  EXPECT_EQ(p->Y, (TDoubleArray{10, 22, 24, 26, 14, 15}));

  // Without y weights only the intensities change.
  TExperimentalPlot* q = Plot({1, 2}, {3, 4});
  Channel<TIntensityCorrection>(q, "y*2");
  EXPECT_EQ(Fixup(q), "");
  EXPECT_EQ(q->Y, (TDoubleArray{6, 8}));
  EXPECT_TRUE(q->WY.empty());
}

TEST_F(ChannelsTest, RampFromIndexAndCount) {
  TExperimentalPlot* p = Plot(Ramp(5), TDoubleArray(5, 3));
  Channel<TIntensityCorrection>(p, "y-(i-1)/(n-1)");
  EXPECT_EQ(Fixup(p), "");
  EXPECT_EQ(p->Y, (TDoubleArray{3, 2.75, 2.5, 2.25, 2}));
}

TEST_F(ChannelsTest, IntensityWeightsAreCreatedAndRemoved) {
  TExperimentalPlot* p = Plot(Ramp(5), Ramp(5, 1));
  p->SetSetting(TExperimentalPlot::sFirstPoint, 1);
  p->SetSetting(TExperimentalPlot::sLastPoint, 2);
  Channel<TCalculatedIWeight>(p, "x+w+y/10");
  EXPECT_EQ(Fixup(p), "");
  EXPECT_EQ(p->WY, (TDoubleArray{0, 2.2, 3.3, 0, 0}));
  EXPECT_EQ(p->Y, Ramp(5, 1));
  p->ClearCorrectedValues();
  EXPECT_TRUE(p->WY.empty());
}

TEST_F(ChannelsTest, SecondActiveChannelIsReportedAndLeftOut) {
  TExperimentalPlot* p = Plot({1, 2}, {3, 4});
  Channel<TIntensityCorrection>(p, "y*2");
  auto* inactive = Channel<TIntensityCorrection>(p, "y*5");
  inactive->SetFlag(TMNodeExpr::sActive, false);
  Channel<TIntensityCorrection>(p, "y*3");
  EXPECT_EQ(Fixup(p), "Multiple active TIntensityCorrection objects in scan");
  EXPECT_EQ(p->Y, (TDoubleArray{6, 8}));
}

TEST_F(ChannelsTest, SavedWithMeasuredValuesAndReadBackCorrected) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "h60_channels";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "c.ovr").string();
  TExperimentalPlot* p = Plot({1, 2, 3}, {4, 5, 6});
  Channel<TIntensityCorrection>(p, "y*2");
  ASSERT_EQ(Fixup(p), "");
  ASSERT_EQ(p->Y, (TDoubleArray{8, 10, 12}));
  o->SaveToFile(file);
  // The overlay still shows the corrected values.
  EXPECT_EQ(p->Y, (TDoubleArray{8, 10, 12}));
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("IntensityCorrection"), std::string::npos);
  EXPECT_NE(text.find("y*2"), std::string::npos);
  EXPECT_NE(text.find("\n1 4\n2 5\n3 6\n"), std::string::npos) << text;

  std::unique_ptr<TOverlays> back(TMNode::New<TOverlays>(nullptr));
  TMemoryStream stream(text);
  back->MergeFromStream(stream, file, false);
  ASSERT_EQ(back->NPlots(), 1);
  auto* r = dynamic_cast<TExperimentalPlot*>(back->GetPlot(0));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Fixup(r), "");
  EXPECT_EQ(r->Y, (TDoubleArray{8, 10, 12}));
  std::filesystem::remove_all(dir);
}

// Edits that change the number or the order of points work on the measured
// values; the channels come back once at the next fix-up.
TEST_F(ChannelsTest, EditsKeepTheMeasuredValues) {
  auto weighted = [&] {
    TExperimentalPlot* p = Plot(Ramp(30), Ramp(30, 1));
    p->SetSetting(TExperimentalPlot::sFirstPoint, 10);
    p->SetSetting(TExperimentalPlot::sLastPoint, 19);
    Channel<TCalculatedIWeight>(p, "1");
    EXPECT_EQ(Fixup(p), "");
    EXPECT_EQ(p->WY.size(), 30u);
    return p;
  };
  // The weights of 0 outside the used points must not remove them.
  TExperimentalPlot* p = weighted();
  p->Sort(true);
  EXPECT_EQ(p->NPoints(), 30);
  EXPECT_TRUE(p->WY.empty());
  // A join keeps what it keeps of an overlay without a channel.
  TExperimentalPlot* plain = Plot(Ramp(30), Ramp(30, 1));
  plain->JoinTo(35, *Plot(Ramp(5, 40), Ramp(5, 100)), false, true);
  TExperimentalPlot* q = weighted();
  q->JoinTo(35, *Plot(Ramp(5, 40), Ramp(5, 100)), false, true);
  EXPECT_EQ(q->X, plain->X);
  EXPECT_EQ(q->Y, plain->Y);

  TExperimentalPlot* r = Plot({0.7, 1.2, 3.1}, {2, 4, 8});
  Channel<TIntensityCorrection>(r, "y*2");
  ASSERT_EQ(Fixup(r), "");
  r->Rebin(1);
  EXPECT_EQ(r->Y.size(), 3u);
  EXPECT_EQ(Fixup(r), "");
  // Rebinned from the measured values (3, the interpolation at 2, 8), then
  // doubled once.
  ASSERT_EQ(r->Y.size(), 3u);
  EXPECT_DOUBLE_EQ(r->Y[0], 6);
  EXPECT_DOUBLE_EQ(r->Y[2], 16);
}

} // namespace
