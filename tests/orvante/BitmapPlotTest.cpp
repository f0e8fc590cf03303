// Picture plots: the plate calibration worked out by hand, drawing, crops,
// black and white, undo, storage and digitising a drawn plate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "lutils/Units.h"
#include "orvante/engine/Progress.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/LogCapture.h"
#include "tests/RecordedGraph.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

namespace {

// Fills the peak fields that a test leaves unset; NaN never compares equal to itself, so the tests
// compare only fields that hold real numbers.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a picture of one even colour, white unless told otherwise. The bit depth is only recorded
// beside the raster, whose pixels are the same at any depth; a depth of 1 also marks the picture
// as monochrome.
TPicture Picture(int w, int h, int bits = 24, uint8_t grey = 255) {
  TPicture p;
  p.Kind = TGraphicKind::gkBitmap;
  p.PixelBits = bits;
  p.Monochrome = bits == 1;
  p.Raster = TRaster(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.Raster.SetPixel(x, y, grey, grey, grey);
  return p;
}

// Plots are made with the overlay as their owner, so the tests hold plain pointers, delete nothing
// and must not use a plot once o is gone.
struct BitmapPlotTest : testing::Test {
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  // Takes the steps of a real load in their order: the picture comes first, because
  // FinishImageLoad derives the starting calibration from its size.
  TBitmapPlot* Loaded(int w, int h, int bits = 24) {
    auto* b = TMNode::New<TBitmapPlot>(o.get());
    b->SetName("plate");
    b->SetPicture(Picture(w, h, bits));
    b->FinishImageLoad(TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
    return b;
  }
  // Ties column x1 to frequency f1 and column x2 to f2. The four values are set one at a time, so
  // the range means something only after the last call.
  static void Calibrate(TBitmapPlot* b, int x1, int x2, double f1, double f2) {
    b->SetSetting(TBitmapPlot::sXpixel1, x1);
    b->SetSetting(TBitmapPlot::sXpixel2, x2);
    b->SetParameter(TBitmapPlot::pFrequency1, f1);
    b->SetParameter(TBitmapPlot::pFrequency2, f2);
  }
};

TEST_F(BitmapPlotTest, CalibrationOfALoadedPicture) {
  TBitmapPlot* b = Loaded(640, 200);
  // A fresh picture is calibrated to itself: column 640 has frequency 640, one unit per column,
  // and the 200 rows span intensities 0 to 1.
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sXpixel2), 640);
  EXPECT_EQ(b->GetParameter(TBitmapPlot::pFrequency2), 640);
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sMaximumPixel), 200);
  EXPECT_EQ(b->RawHMin, 0);
  EXPECT_EQ(b->RawHMax, 640);
  EXPECT_EQ(b->GetIMin(), 0);
  EXPECT_EQ(b->GetIMax(), 1);
  EXPECT_FALSE(b->Empty());
  EXPECT_EQ(b->NDF(), 640);

  // s = 1000 / 400: the left edge lies 100 columns before 1000, the right
  // one 100 columns after 2000.
  TBitmapPlot* c = Loaded(600, 10);
  Calibrate(c, 100, 500, 1000, 2000);
  // At 2.5 per column the margins of 100 columns are worth 250 each: 1000 - 250 and 2000 + 250.
  EXPECT_DOUBLE_EQ(c->RawHMin, 750);
  EXPECT_DOUBLE_EQ(c->RawHMax, 2250);

  // With both calibration columns at 100 there is no slope to work out. The plot then counts as
  // empty and its range falls back to the two frequencies as entered, instead of dividing by zero.
  c->SetSetting(TBitmapPlot::sXpixel2, 100);
  EXPECT_TRUE(c->Empty());
  EXPECT_EQ(c->RawHMin, 1000);
  EXPECT_EQ(c->RawHMax, 2000);
  // The same for the rows: baseline and maximum both on row 4 give no scale, so the limits are the
  // two entered intensities.
  c->SetSetting(TBitmapPlot::sBaselinePixel, 4);
  c->SetSetting(TBitmapPlot::sMaximumPixel, 4);
  c->SetParameter(TBitmapPlot::pBaselineIntensity, 0.25);
  c->SetParameter(TBitmapPlot::pMaximumIntensity, 3);
  EXPECT_EQ(c->GetIMin(), 0.25);
  EXPECT_EQ(c->GetIMax(), 3);

  // Rows 20 and 180 lie evenly about the middle of the 200 rows, so one inversion exchanges them
  // and a second one restores both.
  b->SetSetting(TBitmapPlot::sBaselinePixel, 20);
  b->SetSetting(TBitmapPlot::sMaximumPixel, 180);
  b->Invert();
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sBaselinePixel), 180);
  b->Invert();
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sBaselinePixel), 20);
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sMaximumPixel), 180);
}

// A change of units converts what is a frequency, the calibration values and the peaks. Pixel
// columns, the plate corner and the angle describe the picture and must stay as they are.
TEST_F(BitmapPlotTest, UnitsKeepTheCalibrationColumnsPhysical) {
  TBitmapPlot* b = Loaded(600, 10);
  Calibrate(b, 100, 500, 1000, 2000);
  b->SetParameter(TBitmapPlot::pPlateAngle, 80);
  b->SetSetting(TBitmapPlot::sTopLeftX, 7);
  b->Peaks().AddPeak({1500, NaN, NaN, 0.5});
  b->ScaleParameters(TResonanceUnits::cm1, TResonanceUnits::MHz);
  EXPECT_DOUBLE_EQ(b->ColumnFrequency(100),
                   double(Units::Convert(1000, TResonanceUnits::cm1, TResonanceUnits::MHz)));
  EXPECT_DOUBLE_EQ(b->ColumnFrequency(500),
                   double(Units::Convert(2000, TResonanceUnits::cm1, TResonanceUnits::MHz)));
  EXPECT_DOUBLE_EQ(b->Peaks().GetPeak(0).Measured,
                   double(Units::Convert(1500, TResonanceUnits::cm1, TResonanceUnits::MHz)));
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sXpixel1), 100);
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sXpixel2), 500);
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sTopLeftX), 7);
  EXPECT_EQ(b->GetParameter(TBitmapPlot::pPlateAngle), 80);
}

TEST_F(BitmapPlotTest, SmallBitmapsBecomeTransparent) {
  // What counts is width x height x bit depth, not the number of pixels: 120000 pixels of 1 bit
  // pass, 10000 pixels of 24 bits do not.
  EXPECT_TRUE(Loaded(400, 300, 1)->GetPicture().Transparent);   // 120000 bits
  EXPECT_FALSE(Loaded(100, 100, 24)->GetPicture().Transparent); // 240000
  EXPECT_TRUE(Loaded(60, 80, 24)->GetPicture().Transparent);    // 115200
  EXPECT_EQ(Loaded(400, 300, 1)->GetPicture().TransparentColour, 0xFFFFFFu);
}

TEST_F(BitmapPlotTest, TheTransparentColourIsDrawnSeeThrough) {
  TBitmapPlot* b = Loaded(3, 1, 1); // small: transparent with white
  b->GetPicture().Raster.SetPixel(1, 0, 0, 0, 0);
  b->SetPicture(b->GetPicture()); // a changed picture is drawn anew
  // The raster for drawing is a separate copy in which pixels of the transparent colour get alpha
  // 0; here that is the white pixel, while the black one stays at 255.
  const TRaster& drawn = b->DrawnRaster();
  EXPECT_EQ(drawn.Pixel(0, 0)[3], 0);
  EXPECT_EQ(drawn.Pixel(1, 0)[3], 255);
  EXPECT_EQ(b->GetPicture().Raster.Pixel(0, 0)[3], 255); // the picture itself keeps its pixels
  TBitmapPlot* opaque = Loaded(100, 100, 24);
  // Comparing addresses shows that an opaque picture is drawn from its own raster, without a copy.
  EXPECT_EQ(&opaque->DrawnRaster(), &opaque->GetPicture().Raster);
}

TEST_F(BitmapPlotTest, ShowStretchesThePictureOverItsRange) {
  TBitmapPlot* b = Loaded(4, 2);
  // One unit per column, starting at 2: the plate covers 2 to 6.
  Calibrate(b, 0, 4, 2, 6);
  auto rasters = [](TRecordedGraph& rg) {
    std::vector<TRecordingCanvas::TCall> r;
    for (const auto& c : rg.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Raster) r.push_back(c);
    return r;
  };
  {
    TRecordedGraph rg;
    TPlotRanges ranges;
    // No simulation is passed, so no plot range limits the picture. The last argument shifts it
    // left by 0.5.
    b->Show(rg.g, nullptr, TIntensityUnits::Arbitrary,
            GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0), ranges, false, false, false, 0.5);
    const auto calls = rasters(rg);
    ASSERT_EQ(calls.size(), 1u);
    // World 0..10 on device 100..900: 1.5 and 5.5.
    ASSERT_EQ(calls[0].Points.size(), 2u);
    // A world unit is 80 device units wide, so 1.5 falls on 100 + 120 and 5.5 on 100 + 440.
    // Minimum and maximum are taken because the two corners may come in either order.
    EXPECT_NEAR(std::min(calls[0].Points[0].X, calls[0].Points[1].X), 220, 1e-6);
    EXPECT_NEAR(std::max(calls[0].Points[0].X, calls[0].Points[1].X), 540, 1e-6);
    EXPECT_EQ(calls[0].RasterWidth, 4);
    EXPECT_EQ(ranges.size(), 1u);
  }
  // The simulation shows 20 to 30, which the plate at 2 to 6 does not touch, so no raster may be
  // drawn.
  std::unique_ptr<TSimulation> sim(TMNode::New<TSimulation>(nullptr));
  sim->SetParameter(TSimulation::pFmin, 20);
  sim->SetParameter(TSimulation::pFmax, 30);
  TRecordedGraph rg;
  TPlotRanges ranges;
  b->Show(rg.g, sim.get(), TIntensityUnits::Arbitrary,
          GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0), ranges, false, false, false, 0);
  EXPECT_TRUE(rasters(rg).empty());
}

TEST_F(BitmapPlotTest, CropCases) {
  struct Case {
    const char* what;
    int l, t, r, b;
    int x0, y0, w, h; // expected; w 0: nothing happens
  };
  // The right and bottom edges are exclusive: columns 2 to 7 give a width of 5. An area reaching
  // past the right or bottom is cut off there, but one starting left of or above the picture is
  // moved inside with its size kept: -2..3 becomes 0..5, not 0..3.
  const Case cases[] = {
      {"inside", 2, 1, 7, 4, 2, 1, 5, 3},
      {"reversed corners", 7, 4, 2, 1, 2, 1, 5, 3},
      {"beyond right and bottom", 6, 3, 20, 9, 6, 3, 4, 3},
      {"left of and above", -2, -1, 3, 2, 0, 0, 5, 3},
      {"zero width", 3, 1, 3, 4, 0, 0, 0, 0},
      {"at the right edge", 10, 1, 12, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TBitmapPlot* b = Loaded(10, 6);
    // Every pixel tells where it was.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x)
        b->GetPicture().Raster.SetPixel(x, y, uint8_t(x), uint8_t(y), 9);
    b->Crop(c.l, c.t, c.r, c.b);
    // A crop without area leaves the picture alone and must not leave an undo step behind either.
    if (c.w == 0) {
      EXPECT_EQ(b->GetPicture().Width(), 10) << c.what;
      EXPECT_FALSE(b->CanUndo()) << c.what;
      continue;
    }
    ASSERT_EQ(b->GetPicture().Width(), c.w) << c.what;
    ASSERT_EQ(b->GetPicture().Height(), c.h) << c.what;
    // Red and green hold the old column and row, so the new top left pixel names the corner the
    // crop started from.
    EXPECT_EQ(b->GetPicture().Raster.Pixel(0, 0)[0], c.x0) << c.what;
    EXPECT_EQ(b->GetPicture().Raster.Pixel(0, 0)[1], c.y0) << c.what;
    // The identity calibration stays the identity for the new size.
    EXPECT_EQ(b->ColumnFrequency(3), 3) << c.what;
    EXPECT_EQ(b->GetIMin(), 0);
    EXPECT_EQ(b->GetIMax(), 1);
    EXPECT_TRUE(b->CanUndo());
  }
}

TEST_F(BitmapPlotTest, CropMovesAnotherCalibrationAndUndoes) {
  TBitmapPlot* b = Loaded(10, 6);
  // 10 per column, so column 4 stands at 130. This is not the identity, and the crop has to move
  // the calibration points instead of resetting them.
  Calibrate(b, 1, 9, 100, 180);
  b->SetSetting(TBitmapPlot::sBaselinePixel, 5);
  b->SetSetting(TBitmapPlot::sMaximumPixel, 1);
  const double f4 = b->ColumnFrequency(4);
  b->Peaks().AddPeak({120, NaN, NaN, 1});
  b->Crop(3, 1, 8, 5);
  // Each calibration point moves by the cropped corner (3, 1): columns 1 and 9 become -2 and 6,
  // rows 5 and 1 become 4 and 0. A point may end up outside the picture and still be valid.
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sXpixel1), -2);
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sXpixel2), 6);
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sBaselinePixel), 4);
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sMaximumPixel), 0);
  EXPECT_DOUBLE_EQ(b->ColumnFrequency(1), f4); // column 4 is now column 1
  // One undo brings back the picture together with its calibration.
  b->Undo();
  EXPECT_EQ(b->GetPicture().Width(), 10);
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sXpixel1), 1);
  EXPECT_EQ(b->GetSetting(TBitmapPlot::sMaximumPixel), 1);
  EXPECT_EQ(b->NPeaks(), 1);
  EXPECT_FALSE(b->CanUndo());
  b->Undo(); // nothing left to undo
  EXPECT_EQ(b->GetPicture().Width(), 10);
}

TEST_F(BitmapPlotTest, CompactAtHalfTheWhiteLevel) {
  TBitmapPlot* b = Loaded(2, 1);
  b->GetPicture().Raster.SetPixel(0, 0, 128, 128, 128); // 384 >= 382.5
  b->GetPicture().Raster.SetPixel(1, 0, 127, 127, 127); // 381
  // A copy of the pixels, since Compact changes the raster in place.
  const std::vector<uint8_t> before = b->GetPicture().Raster.Pixels;
  {
    LogCapture log;
    // The abort is raised beforehand, so Compact stops on its way and must leave neither changed
    // pixels nor an undo step. The flag is global: left set, it would stop the second Compact as
    // well.
    Worker::Aborted = true;
    b->Compact(50);
    Worker::Aborted = false;
    Progress::ResetProgress();
    EXPECT_EQ(log.Text(), "Abort triggered in Main\n");
  }
  EXPECT_EQ(b->GetPicture().Raster.Pixels, before);
  EXPECT_FALSE(b->CanUndo());
  // 50 percent of white, 3 x 255 = 765, is 382.5. The sum of the three colours decides: 384 turns
  // white and 381 black.
  b->Compact(50);
  EXPECT_EQ(b->GetPicture().Raster.Pixel(0, 0)[0], 255);
  EXPECT_EQ(b->GetPicture().Raster.Pixel(1, 0)[0], 0);
  EXPECT_TRUE(b->GetPicture().Monochrome);
  EXPECT_TRUE(b->CanUndo());
  b->Undo();
  EXPECT_EQ(b->GetPicture().Raster.Pixels, before);
}

TEST_F(BitmapPlotTest, StoredPictureAndPeaks) {
  TBitmapPlot* b = Loaded(45, 3);
  // The marked pixel is the last of the last row, so a raster cut short or shifted in storage
  // would show.
  b->GetPicture().Raster.SetPixel(44, 2, 1, 2, 3);
  b->Peaks().AddPeak({12.5, 2, NaN, 0.25});
  TBitmapPlot* empty = TMNode::New<TBitmapPlot>(o.get());
  empty->Peaks().AddPeak({7.5, NaN, NaN, 1});
  // The second plot has no picture at all; its peak must survive the round trip all the same.
  for (TBitmapPlot* source : {b, empty}) {
    TXMLDocument doc;
    TDOMElement* e = source->WriteProperties(&doc, false, false);
    auto* read = TMNode::New<TBitmapPlot>(o.get());
    EXPECT_EQ(read->ReadProperties(e, true), 0);
    EXPECT_EQ(read->GetPicture().Raster.Pixels, source->GetPicture().Raster.Pixels);
    EXPECT_EQ(read->GetPicture().Width(), source->GetPicture().Width());
    ASSERT_EQ(read->NPeaks(), 1);
    EXPECT_EQ(read->Peaks().GetPeak(0).Measured, source->Peaks().GetPeak(0).Measured);
  }
}

TEST_F(BitmapPlotTest, DigitisingADrawnPlate) {
  // White plate with dark vertical lines at columns 5 and 12.
  TBitmapPlot* b = Loaded(20, 8);
  for (int y = 0; y < 8; ++y)
    for (int x : {5, 12})
      b->GetPicture().Raster.SetPixel(x, y, 10, 10, 10);
  Calibrate(b, 0, 20, 100, 140); // 2 per column
  b->SetParameter(TPlot::pFrequencyOffset, 0.5);
  TExperimentalPlot* p = b->ScanPlateSpectrum(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetName(), "Digitized from plate");
  EXPECT_EQ(p->Owner(), o.get());
  // One point per column, whether it is dark or white.
  ASSERT_EQ(p->NPoints(), 20);
  for (int i = 0; i < 20; ++i) {
    // The frequency offset of the plate is already applied to the points of the new plot.
    EXPECT_DOUBLE_EQ(p->X[size_t(i)], b->AdjustFrequency(100 + 2 * i)) << i;
    // The value is the sum of the three colours averaged down the column, not added up over the 8
    // rows: 3 x 10 = 30 on a line and 3 x 255 = 765 elsewhere.
    EXPECT_DOUBLE_EQ(p->Y[size_t(i)], i == 5 || i == 12 ? 30 : 765) << i;
  }
  // Only columns with more than PeakThreshold x Height unread pixels.
  o->SetParameter(TOverlays::pPeakThreshold, 1);
  // At a threshold of 1 a column would need more than 8 unread pixels but has only 8, so none
  // qualifies. The result is a plot without points, not a null pointer.
  EXPECT_EQ(b->ScanPlateSpectrum(0)->NPoints(), 0);
}

} // namespace
