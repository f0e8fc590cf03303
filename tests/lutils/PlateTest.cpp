/*
 * Draws dark lines into small in-memory images and checks the summing of pixels along a line, the
 * scan that turns a plate into X and Y arrays, and the search for the angle of a line. Reading a
 * pixel also overwrites it with MarkColour, and marked pixels are skipped later. A test that scans
 * again therefore needs a fresh image, unless it wants to see that nothing is left.
 */
#include "lutils/Plate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

// Owns the pixels, while View hands out a bitmap pointing into Px without a copy. The image must
// outlive that view, and marks made through it show up in At.
struct TImage {
  int32_t W, H;
  std::vector<uint32_t> Px;
  TImage(int32_t w, int32_t h, uint32_t fill) : W(w), H(h), Px(size_t(w) * h, fill) {}
  Plate::TBitmap View() { return {W, H, int64_t(W) * 4, Px.data()}; }
  uint32_t& At(int32_t col, int32_t row) { return Px[size_t(row) * W + col]; }
};

const int kColumns[] = {50, 120, 200, 260, 330};

// 2-pixel dark lines whose column at row r (from the top) is c + Shift * r.
TImage Lines(double Shift) {
  TImage im(400, 300, kWhite);
  for (int c : kColumns)
    for (int r = 0; r < im.H; ++r) {
      const int col = int(std::floor(c + Shift * r));
      for (int k = 0; k < 2; ++k)
        if (col + k >= 0 && col + k < im.W) im.At(col + k, r) = kBlack;
    }
  return im;
}

const std::array<Plate::TPointF, 4> kCorners = {Plate::TPointF{0, 0}, Plate::TPointF{399, 0},
                                                Plate::TPointF{0, 299}, Plate::TPointF{399, 299}};

// Gives the intensity of the first sample within half a pixel of col, or NAN when the scan
// produced none there.
double YAt(const TDoubleArray& X, const TDoubleArray& Y, double col) {
  for (size_t i = 0; i < X.size(); ++i)
    if (std::fabs(X[i] - col) < 0.5) return Y[i];
  return NAN;
}

} // namespace

TEST(Plate, PixelSumWalksBresenhamOnceFromTheBottomRow) {
  TImage im(10, 5, 0xFF102030);
  im.At(3, 4) = 0xFF010203; // bottom row
  Plate::TBitmap b = im.View();
  int32_t n = -5;
  // y = 0 is the bottom row: a horizontal line there reads row 4.
  double s = Plate::PixelSum({0, 0, 9, 0}, b, n);
  EXPECT_EQ(n, 10);
  // Nine pixels of 16 + 32 + 48 = 96 and one of 6 give 870; the alpha byte is not counted.
  EXPECT_DOUBLE_EQ(s, 9 * (0x10 + 0x20 + 0x30) + (1 + 2 + 3));
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(im.At(c, 4), Plate::MarkColour);
    EXPECT_NE(im.At(c, 3), Plate::MarkColour);
  }
  // The same line again finds its pixels marked, so both sum and count are 0.
  EXPECT_EQ(Plate::PixelSum({0, 0, 9, 0}, b, n), 0);
  EXPECT_EQ(n, 0);

  // A slanted line: Bresenham visits max(|dx|, |dy|) + 1 pixels, and the
  // ends that lie outside the bitmap add nothing.
  struct Case {
    Plate::TLine line;
    int32_t count;
  } cases[] = {{{0, 1, 9, 4}, 10}, {{2, 1, 4, 4}, 4}, {{-5, 1, 2, 1}, 3}, {{20, 20, 30, 30}, 0}};
  for (const Case& c : cases) {
    // This colour has a channel sum of 1, so the pixel sum equals the number of pixels visited.
    // The line from -5 to 2 covers eight positions, of which columns 0 to 2 lie inside.
    TImage fresh(10, 5, 0xFF000001);
    Plate::TBitmap fb = fresh.View();
    EXPECT_DOUBLE_EQ(Plate::PixelSum(c.line, fb, n), c.count);
    EXPECT_EQ(n, c.count);
  }
}

TEST(Plate, VerticalScanFindsTheLinesAndReadsEachPixelOnce) {
  TImage im = Lines(0);
  Plate::TBitmap b = im.View();
  TDoubleArray X, Y;
  Plate::ScanPlateSpectrum(b, -90, kCorners, 0.5, X, Y);
  ASSERT_EQ(X.size(), 400u);
  for (size_t i = 0; i < X.size(); ++i) {
    const int col = int(std::lround(X[i]));
    const bool onLine = std::any_of(std::begin(kColumns), std::end(kColumns),
                                    [&](int c) { return col == c || col == c + 1; });
    // White is 3 * 255 = 765 and black is 0.
    EXPECT_NEAR(Y[i], onLine ? 0 : 765, 1e-9) << col;
  }
  for (size_t i = 0; i < im.Px.size(); ++i)
    ASSERT_EQ(im.Px[i], Plate::MarkColour);
  Plate::ScanPlateSpectrum(b, -90, kCorners, 0.5, X, Y);
  EXPECT_TRUE(X.empty());
}

TEST(Plate, TiltedLinesNeedTheMatchingAngle) {
  const double tilt = std::tan(10 * M_PI / 180);
  for (int sign : {1, -1}) {
    // Lower end further right (sign 1) is plate angle 100, scanned at -100.
    const double plateAngle = sign > 0 ? 100 : 80;
    // Returns the depth of the weakest line, from 0 for no dip to 1 for full black. The image is
    // redrawn per call because a scan uses up its pixels.
    auto depthAt = [&](double Angle) {
      TImage im = Lines(sign * tilt);
      Plate::TBitmap b = im.View();
      TDoubleArray X, Y;
      Plate::ScanPlateSpectrum(b, Angle, kCorners, 0.5, X, Y);
      double worst = 1;
      for (int c : kColumns) {
        double mn = 765;
        for (int d = -1; d <= 2; ++d)
          if (double y = YAt(X, Y, c + d); std::isfinite(y)) mn = std::min(mn, y);
        worst = std::min(worst, 1 - mn / 765);
      }
      return worst;
    };
    EXPECT_GT(depthAt(-plateAngle), 0.8) << sign;
    EXPECT_LT(depthAt(-90), 0.5) << sign;

    TImage im = Lines(sign * tilt);
    Plate::TBitmap b = im.View();
    TDoubleArray centres;
    // Around the line from column 120, and no other.
    const int mid = int(120 + sign * tilt * 75);
    const Plate::TRect rect{mid - 25, 20, mid + 25, 130};
    const double a = Plate::DeterminePlateAngle(rect, b, false, centres);
    EXPECT_NEAR(Plate::PlateAngleDegrees(a), plateAngle, 0.5) << sign;
    // The rectangle is taller than wide, so there is one centre per row: 130 - 20 = 110.
    EXPECT_EQ(centres.size(), 110u);
    // The centre of row i lies on the line drawn there.
    for (size_t i = 0; i < centres.size(); i += 13) {
      // The line covers two pixels, so its centre lies half a pixel right of the first. Centres
      // are counted from the left edge of the rectangle.
      const double col = std::floor(120 + sign * tilt * (20 + double(i))) + 0.5;
      EXPECT_NEAR(centres[i] + rect.Left, col, 1e-9) << i;
    }
  }
}

TEST(Plate, PlateAngleNeedsContrastAndAWideRectangleReadsAcross) {
  TImage blank(100, 100, kWhite);
  Plate::TBitmap b = blank.View();
  TDoubleArray centres;
  EXPECT_TRUE(std::isnan(Plate::DeterminePlateAngle({10, 10, 30, 90}, b, false, centres)));
  EXPECT_EQ(centres.size(), 80u);
  // A negative centre marks a row in which no line was found.
  EXPECT_TRUE(std::all_of(centres.begin(), centres.end(), [](double c) { return c < 0; }));
  EXPECT_TRUE(std::isnan(Plate::DeterminePlateAngle({10, 10, 10, 90}, b, false, centres)));

  // A nearly horizontal line rising to the right by 0.1 rad (rows counted
  // down, so the row falls): its direction is atan2(-0.1...) and its plate
  // angle 5.73 degrees.
  TImage im(200, 60, kWhite);
  const double slope = std::tan(0.1);
  for (int c = 0; c < 200; ++c) {
    const int row = int(std::floor(40 - slope * c));
    im.At(c, row) = kBlack;
    im.At(c, row + 1) = kBlack;
  }
  Plate::TBitmap hb = im.View();
  const double a = Plate::DeterminePlateAngle({0, 10, 160, 45}, hb, false, centres);
  // At 160 by 35 the rectangle is wider than tall, so centres are taken per column.
  EXPECT_EQ(centres.size(), 160u);
  EXPECT_NEAR(a, -0.1, 0.005);
}

// The sign flips on the way to degrees: -0.1 rad gives 5.73, and 0.1 rad gives 180 - 5.73 =
// 174.27. Both vertical directions end at 90.
TEST(Plate, AngleConversionOfThePicturePane) {
  EXPECT_NEAR(Plate::PlateAngleDegrees(-0.1), 5.7296, 1e-4);
  EXPECT_NEAR(Plate::PlateAngleDegrees(0.1), 174.2704, 1e-4);
  EXPECT_NEAR(Plate::PlateAngleDegrees(-M_PI / 2), 90, 1e-12);
  EXPECT_NEAR(Plate::PlateAngleDegrees(M_PI / 2), 90, 1e-12);
}
