// The picture pane's coordinates and zoom arithmetic, against the scale
// factors worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "orvante/app/PictureView.h"

namespace {

// A 1000 x 500 image fitted into a 500 x 250 box: half a pixel per pixel.
TPictureView HalfSize() {
  TPictureView v;
  v.W = 1000;
  v.H = 500;
  v.ClientW = 500;
  v.ClientH = 250;
  v.Reset();
  return v;
}

TEST(PictureView, ScaleCoordsCountRowsFromTheBottom) {
  const TPictureView v = HalfSize();
  ASSERT_EQ(v.CW, 500);
  ASSERT_EQ(v.CH, 250);
  struct Case {
    int32_t x, y, px, py;
  };
  for (const Case& c :
       {Case{100, 50, 200, 400}, Case{0, 0, 0, 500}, Case{500, 250, 1000, 0}, Case{1, 249, 2, 2}}) {
    int32_t x = c.x, y = c.y;
    v.ScaleCoords(x, y);
    EXPECT_EQ(x, c.px) << c.x << "," << c.y;
    EXPECT_EQ(y, c.py) << c.x << "," << c.y;
  }
  // A box of no size leaves the coordinates alone.
  TPictureView empty;
  empty.W = 10;
  empty.H = 10;
  int32_t x = 7, y = 3;
  empty.ScaleCoords(x, y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 3);
}

TEST(PictureView, ScaleRectFlipsToRowsFromTheTop) {
  const TPictureView v = HalfSize();
  // Box (100, 50) .. (200, 100) is image columns 200 .. 400 and rows (from
  // the bottom) 400 .. 300, that is rows 100 .. 200 from the top.
  EXPECT_EQ(v.ScaleRect({100, 50, 200, 100}, true), (TPictureRect{200, 100, 400, 200}));
  EXPECT_EQ(v.ScaleRect({100, 50, 200, 100}, false), (TPictureRect{200, 300, 400, 400}));
  // A rectangle dragged up and to the left comes out ordered.
  EXPECT_EQ(v.ScaleRect({200, 100, 100, 50}, true), (TPictureRect{200, 100, 400, 200}));
}

TEST(PictureView, DescaleInvertsScaleWithinAPixel) {
  TPictureView v;
  v.W = 1000;
  v.H = 500;
  v.CW = 333;
  v.CH = 177;
  for (int32_t bx = 0; bx <= v.CW; bx += 7)
    for (int32_t by = 0; by <= v.CH; by += 5) {
      int32_t x = bx, y = by;
      v.ScaleCoords(x, y);
      v.DescaleCoords(x, y, true);
      EXPECT_LE(std::abs(x - bx), 1) << bx << "," << by;
      EXPECT_LE(std::abs(y - by), 1) << bx << "," << by;
    }
  // Without flip, rows from the top: image row 100 of 500 is a fifth down.
  int32_t x = 500, y = 100;
  v.DescaleCoords(x, y, false);
  EXPECT_EQ(x, 166); // 500 * 333 / 1000 = 166.5, to the even neighbour
  EXPECT_EQ(y, 35);  // 100 * 177 / 500 = 35.4
}

TEST(PictureView, CornersAndTheUnsetCorner) {
  const TPictureView v = HalfSize();
  const int32_t corners[8] = {100, 400, 0, 0, 0, 1, 1000, 0};
  int32_t x = 0, y = 0;
  EXPECT_FALSE(v.Point(0, corners, x, y, true));
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50); // row 400 from the bottom is 100 from the top
  EXPECT_TRUE(v.Point(1, corners, x, y, false));
  EXPECT_FALSE(v.Point(2, corners, x, y, false));
  EXPECT_FALSE(v.Point(3, corners, x, y, false));
  // The bottom-left pixel is stored so that it counts as set.
  int32_t cx = 0, cy = 0;
  TPictureView::CornerToStore(cx, cy);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 1);
  cx = 0, cy = 7;
  TPictureView::CornerToStore(cx, cy);
  EXPECT_EQ(cy, 7);
}

TEST(PictureView, AdjustWidensAboutTheCentreAndClampsAtZero) {
  struct Case {
    int32_t a, b;
    double f;
    int32_t a2, b2;
  };
  for (const Case& c : {Case{100, 200, 3, 0, 300}, // d = 100: -> 0 .. 300
                        Case{200, 100, 1, 100, 200}, Case{400, 600, 2, 300, 700},
                        Case{10, 30, 5, 0, 100}}) { // d = 40: -30 .. 70 pushed right
    int32_t a = c.a, b = c.b;
    TPictureView::Adjust(a, b, c.f);
    EXPECT_EQ(a, c.a2) << c.a << ".." << c.b << " x" << c.f;
    EXPECT_EQ(b, c.b2) << c.a << ".." << c.b << " x" << c.f;
  }
}

TEST(PictureView, ZoomToTable) {
  struct Case {
    const char* what;
    TPictureRect r; // image rows from the top
    int32_t cw, ch, sx, sy;
  };
  const std::vector<Case> cases = {
      // 500/200 = 250/100 = 2.5: no widening.
      {"same shape as the view", {100, 100, 300, 200}, 2500, 1250, 250, 250},
      // sx = 5 > sy = 1.25: columns widened by 4 about 150 (-50 .. 350),
      // pushed to 0 .. 400; scale 1.25.
      {"tall: widened and clamped at 0", {100, 100, 200, 300}, 1250, 625, 0, 125},
      // sx = 1.25 < sy = 5: rows widened by 4 about 250 (150 .. 350); scale
      // 1.25, 150 * 1.25 = 187.5 to the even neighbour.
      {"wide: rows widened", {200, 225, 600, 275}, 1250, 625, 250, 188},
  };
  for (const Case& c : cases) {
    TPictureView v = HalfSize();
    v.ZoomTo(c.r, false);
    EXPECT_EQ(v.CW, c.cw) << c.what;
    EXPECT_EQ(v.CH, c.ch) << c.what;
    EXPECT_EQ(v.ScrollX, c.sx) << c.what;
    EXPECT_EQ(v.ScrollY, c.sy) << c.what;
    EXPECT_FALSE(v.FitToWindow) << c.what;
  }
  // A view smaller than two pixels changes nothing.
  TPictureView v = HalfSize();
  v.ClientW = 1;
  v.ZoomTo({0, 0, 10, 10}, false);
  EXPECT_EQ(v.CW, 500);
  EXPECT_TRUE(v.FitToWindow);
}

TEST(PictureView, SetZoomKeepsTheVisibleCentre) {
  TPictureView v = HalfSize();
  // Twice the present scale: one box pixel per image pixel.
  v.SetZoom(-2);
  EXPECT_EQ(v.CW, 1000);
  EXPECT_EQ(v.CH, 500);
  // The centre of the view was image point (500, 250) and stays so.
  EXPECT_NEAR(v.ScrollX + v.ClientW / 2.0, 500, 1);
  EXPECT_NEAR(v.ScrollY + v.ClientH / 2.0, 250, 1);
  v.SetZoom(-0.5);
  EXPECT_EQ(v.CW, 500);
  EXPECT_EQ(v.CH, 250);
  v.SetZoom(1);
  EXPECT_EQ(v.CW, 1000);
  v.Reset();
  EXPECT_TRUE(v.FitToWindow);
  EXPECT_EQ(v.CW, 500);
  EXPECT_EQ(v.ScrollX, 0);
}

} // namespace
