// The focus rectangle drawn by exclusive or: once it shows, twice the
// picture is as it was.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "wutils/gui/Graphs.h"

TEST(Graphs, FocusRectTwiceRestoresThePicture) {
  QImage im(60, 40, QImage::Format_RGB32);
  im.fill(Qt::white);
  {
    QPainter p(&im);
    p.setPen(Qt::blue);
    p.drawLine(0, 20, 59, 20);
  }
  const QImage before = im.copy();
  const QRect r(10, 5, 30, 25);
  {
    QPainter p(&im);
    Graphs::DrawFocusRectHelper(p, r, false);
  }
  EXPECT_NE(im, before);
  // Dotted: every other pixel of the top edge changed.
  EXPECT_NE(im.pixel(10, 5), before.pixel(10, 5));
  EXPECT_EQ(im.pixel(11, 5), before.pixel(11, 5));
  // Nothing changed inside.
  EXPECT_EQ(im.pixel(25, 15), before.pixel(25, 15));
  {
    QPainter p(&im);
    Graphs::DrawFocusRectHelper(p, r, false);
  }
  EXPECT_EQ(im, before);
}
