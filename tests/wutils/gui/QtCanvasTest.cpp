// The painter canvas: a graph drawn on a bitmap puts its line where the
// world mapping says, thinning a dense polyline to four points a column
// leaves the picture as it was at the device's resolution, and pictures
// keep their orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>

#include "wutils/GraphM.h"
#include "wutils/Raster.h"
#include "wutils/gui/QtCanvas.h"

namespace {

bool Dark(const QImage& im, int x, int y) {
  return qGray(im.pixel(x, y)) < 128;
}

// Dark pixels of a that have no dark pixel of b within Radius pixels.
int Unmatched(const QImage& a, const QImage& b, int Radius) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (!Dark(a, x, y)) continue;
      bool found = false;
      for (int dy = -Radius; dy <= Radius && !found; ++dy)
        for (int dx = -Radius; dx <= Radius && !found; ++dx) {
          const int u = x + dx, v = y + dy;
          found = u >= 0 && v >= 0 && u < b.width() && v < b.height() && Dark(b, u, v);
        }
      n += !found;
    }
  return n;
}

QImage Draw(bool Thin, int64_t* Painted) {
  QImage im(400, 300, QImage::Format_RGB32);
  im.fill(Qt::white);
  QPainter p(&im);
  TPainterCanvas canvas(p, TCanvasKind::ckScreen, 400, 300, 96 / 25.4);
  canvas.ThinPolylines = Thin;
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  g.Options.Include(TGraphOption::grUnlimitedSegmentLength);
  g.Start();
  g.PSpace(0.1, 0.9, 0.1, 0.9);
  g.Map(0, 1, -1.2, 1.2);
  // A noisy signal: many points per column, the case thinning is for.
  const int n = 20000;
  g.Point(0, 0);
  for (int i = 1; i < n; ++i) {
    const double x = double(i) / (n - 1);
    g.Join(x, std::sin(40 * x) * std::cos(2.3 * i));
  }
  g.Finish();
  *Painted = canvas.PaintedPoints;
  return im;
}

} // namespace

TEST(QtCanvas, ThinnedPolylineLooksTheSame) {
  int64_t thinPoints = 0, fullPoints = 0;
  const QImage thin = Draw(true, &thinPoints);
  const QImage full = Draw(false, &fullPoints);
  EXPECT_EQ(Unmatched(thin, full, 1), 0);
  EXPECT_EQ(Unmatched(full, thin, 1), 0);
  EXPECT_EQ(fullPoints, 20000);
  // At most four points for each of the 320 plot columns.
  EXPECT_LE(thinPoints, 4 * 322);
}

TEST(QtCanvas, DiagonalLiesWhereTheMappingSays) {
  QImage im(300, 200, QImage::Format_RGB32);
  im.fill(Qt::white);
  TGraphM g;
  double x1, y1, x2, y2;
  {
    QPainter p(&im);
    TPainterCanvas canvas(p, TCanvasKind::ckScreen, 300, 200, 96 / 25.4);
    g.SetCurrentCanvas(&canvas);
    g.Start();
    g.Map(-3, 7, 2, 5);
    g.Point(-3, 2);
    g.Join(7, 5);
    g.Finish();
    x1 = g.ProcX(-3), y1 = g.ProcY(2), x2 = g.ProcX(7), y2 = g.ProcY(5);
    g.SetCurrentCanvas(nullptr);
  }
  const double len = std::hypot(x2 - x1, y2 - y1);
  int dark = 0;
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x) {
      if (!Dark(im, x, y)) continue;
      ++dark;
      const double t =
          std::clamp(((x - x1) * (x2 - x1) + (y - y1) * (y2 - y1)) / (len * len), 0.0, 1.0);
      EXPECT_LE(std::hypot(x - (x1 + t * (x2 - x1)), y - (y1 + t * (y2 - y1))), 2.0)
          << x << "," << y;
    }
  // A thin line darkens at least one pixel per column or row it crosses.
  EXPECT_GE(dark, int(std::max(std::abs(x2 - x1), std::abs(y2 - y1)) * 0.9));
}

TEST(QtCanvas, RasterKeepsItsOrientation) {
  TRaster r(2, 2);
  r.SetPixel(0, 0, 255, 0, 0);
  r.SetPixel(1, 0, 0, 255, 0);
  r.SetPixel(0, 1, 0, 0, 255);
  r.SetPixel(1, 1, 0, 0, 0);
  struct Case {
    double x1, y1, x2, y2;
    QRgb topLeft;
  };
  const Case cases[] = {{0, 0, 20, 20, qRgb(255, 0, 0)},
                        {20, 0, 0, 20, qRgb(0, 255, 0)},
                        {0, 20, 20, 0, qRgb(0, 0, 255)}};
  for (const Case& c : cases) {
    QImage im(20, 20, QImage::Format_RGB32);
    im.fill(Qt::white);
    QPainter p(&im);
    TPainterCanvas canvas(p, TCanvasKind::ckScreen, 20, 20, 4);
    canvas.DrawRaster(c.x1, c.y1, c.x2, c.y2, r);
    p.end();
    EXPECT_EQ(im.pixel(2, 2), c.topLeft);
  }
}

TEST(QtCanvas, PngEncodeDecodesToTheSamePixels) {
  // Opaque and translucent pixels, every channel different.
  TRaster r(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = r.Pixel(x, y);
      p[0] = uint8_t(50 * x), p[1] = uint8_t(80 * y), p[2] = uint8_t(255 - 40 * x), p[3] = 255;
    }
  r.Pixel(4, 2)[3] = 128;
  const std::string png = PngEncode(r);
  QImage im;
  ASSERT_TRUE(im.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"));
  ASSERT_EQ(im.size(), QSize(5, 3));
  im = im.convertToFormat(QImage::Format_RGBA8888);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = r.Pixel(x, y);
      const uchar* q = im.constScanLine(y) + 4 * x;
      EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}),
                (std::vector<int>{p[0], p[1], p[2], p[3]}))
          << x << "," << y;
    }
}
