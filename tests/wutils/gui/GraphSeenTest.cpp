// What is exported is what is seen: the plot grabbed from the control and
// its SVG export rendered by Qt's own SVG renderer at the same size put
// their dark pixels in the same places.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "tests/wutils/ExportFixture.h"
#include "wutils/gui/GraphD.h"

#ifdef ORVANTE_HAVE_QTSVG
#include <QSvgRenderer>
#endif

namespace {

bool Dark(const QImage& im, int x, int y) {
  // Drawn, not ground: the renderer smooths thin strokes to grey.
  return qGray(im.pixel(x, y)) < 200;
}

// The share of dark pixels of a with a dark pixel of b within 2 pixels.
double Matched(const QImage& a, const QImage& b) {
  int dark = 0, matched = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (!Dark(a, x, y)) continue;
      ++dark;
      bool found = false;
      for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx) {
          const int u = x + dx, v = y + dy;
          found = u >= 0 && v >= 0 && u < b.width() && v < b.height() && Dark(b, u, v);
        }
      matched += found;
    }
  return dark ? double(matched) / dark : 0;
}

} // namespace

TEST(GraphSeen, SvgExportLooksLikeTheScreen) {
#ifndef ORVANTE_HAVE_QTSVG
  GTEST_SKIP() << "Qt's SVG module is not installed";
#else
  TGraphD g;
  g.resize(800, 573);
  g.OnReplot = ExportFixture::Plot;
  g.show();
  QApplication::processEvents();
  g.repaint();
  const QRect area = g.PaintRect();
  // The page has the screen's shape, so both map the plot alike.
  g.PageWidthMM = 250;
  g.PageHeightMM = 250.0 * area.height() / area.width();
  const QImage screen = g.grab(area).toImage();
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("seen.svg"));
  g.ExportToFile(name.toStdString());
  QSvgRenderer svg(name);
  ASSERT_TRUE(svg.isValid());
  QImage file(screen.size(), QImage::Format_RGB32);
  file.fill(Qt::white);
  {
    QPainter p(&file);
    // A 0.1 mm stroke is a third of a pixel here: smoothed it would fade
    // below any darkness threshold.
    p.setRenderHint(QPainter::Antialiasing, false);
    svg.render(&p, QRectF(0, 0, file.width(), file.height()));
  }
  if (const char* keep = std::getenv("ORVANTE_KEEP_SEEN")) {
    screen.save(QString::fromLatin1(keep) + QStringLiteral("/screen.png"));
    file.save(QString::fromLatin1(keep) + QStringLiteral("/file.png"));
  }
  EXPECT_GE(Matched(screen, file), 0.95);
  EXPECT_GE(Matched(file, screen), 0.95);
#endif
}
