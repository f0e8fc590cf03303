// The rubber band, zoom and mouse read-out of the plot control, driven as a
// user drags and moves the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QApplication>
#include <QTest>

#include "wutils/gui/GraphB.h"

namespace {

// World 0..10 by 0..1 over a shown 800 × 600 control.
struct TShown {
  TGraphB g;
  TShown() {
    g.resize(800, 600);
    g.OnReplot = [](TGraphM& m) {
      m.Map(0, 10, 0, 1);
      m.Point(0, 0);
      m.Join(10, 1);
    };
    g.show();
    QApplication::processEvents();
    // repaint paints at once, so the map set in OnReplot is in force before a test converts
    // coordinates.
    g.repaint();
  }
  // Both points are widget pixels; the stop halfway makes the band grow in two steps, as in a real
  // drag.
  void Drag(QPoint a, QPoint b) {
    QTest::mousePress(&g, Qt::LeftButton, {}, a);
    QTest::mouseMove(&g, (a + b) / 2);
    QTest::mouseMove(&g, b);
    QTest::mouseRelease(&g, Qt::LeftButton, {}, b);
  }
  // Data coordinates under a widget pixel.
  QPointF DataAt(QPoint p) {
    // Two steps: widget pixel to drawing pixel, then to world units. The answer follows the
    // control's current zoom and scroll position.
    const QPointF d = g.ToDrawing(p);
    return {g.WorldX(d.x()), g.WorldY(d.y())};
  }
};

} // namespace

TEST(GraphZoom, DragSelectsInDataUnits) {
  TShown s;
  s.Drag({100, 100}, {300, 200});
  double x1, y1, x2, y2;
  ASSERT_TRUE(s.g.GetSelectedMathArea(x1, y1, x2, y2));
  const QPointF a = s.DataAt({100, 100}), b = s.DataAt({300, 200});
  EXPECT_DOUBLE_EQ(x1, a.x());
  EXPECT_DOUBLE_EQ(y1, a.y());
  EXPECT_DOUBLE_EQ(x2, b.x());
  EXPECT_DOUBLE_EQ(y2, b.y());
  EXPECT_GT(y1, y2); // not reordered: the start is the upper corner
  EXPECT_TRUE(s.g.SignificantAreaSelected());

  // Dropping the selection makes the current query fail, while the last selected area stays
  // available.
  s.g.SetAreaSelected(false);
  EXPECT_FALSE(s.g.GetSelectedMathArea(x1, y1, x2, y2));
  double l, t, r, bt;
  ASSERT_TRUE(s.g.GetLastSelectedMathArea(l, t, r, bt));
  EXPECT_DOUBLE_EQ(l, a.x());
  EXPECT_DOUBLE_EQ(t, a.y());
  EXPECT_DOUBLE_EQ(r, b.x());
  EXPECT_DOUBLE_EQ(bt, b.y());

  // A band of 2 by 1 pixels is too small to count as significant.
  s.Drag({400, 300}, {402, 301});
  EXPECT_FALSE(s.g.SignificantAreaSelected());

  s.g.Options.Include(TGraphOption::grNoAreaSelection);
  // Clears what the previous drag left, so the check below depends on the new drag alone.
  s.g.SetAreaSelected(false);
  s.Drag({100, 100}, {300, 200});
  EXPECT_FALSE(s.g.AreaSelected());
}

TEST(GraphZoom, ZoomToSelectionOutAndReset) {
  TShown s;
  const QPoint fixed(400, 300);
  const QPointF before = s.DataAt(fixed);
  s.Drag({100, 100}, {300, 200});
  double x1, y1, x2, y2;
  s.g.GetSelectedMathArea(x1, y1, x2, y2);
  s.g.ZoomSelected(true);
  QApplication::processEvents();
  const QPointF inside = s.DataAt(s.g.PaintRect().center());
  // The corners come in drag order, with y1 above y2, hence min and max.
  EXPECT_GE(inside.x(), std::min(x1, x2));
  EXPECT_LE(inside.x(), std::max(x1, x2));
  EXPECT_GE(inside.y(), std::min(y1, y2));
  EXPECT_LE(inside.y(), std::max(y1, y2));
  EXPECT_TRUE(s.g.HorzScrollBar().Visible());
  EXPECT_TRUE(s.g.VertScrollBar().Visible());
  const double zoomed = s.g.Magnification();
  // The band covers a quarter of the control's width and a sixth of its height, so a zoom that
  // fits it must clearly exceed 2.
  EXPECT_GT(zoomed, 2);

  s.g.ZoomOut();
  EXPECT_DOUBLE_EQ(s.g.Magnification(), zoomed / 2);

  s.g.ResetZoom();
  QApplication::processEvents();
  s.g.repaint();
  EXPECT_FALSE(s.g.HorzScrollBar().Visible());
  EXPECT_FALSE(s.g.VertScrollBar().Visible());
  const QPointF after = s.DataAt(fixed);
  EXPECT_NEAR(after.x(), before.x(), 1e-12);
  EXPECT_NEAR(after.y(), before.y(), 1e-12);

  // No significant selection: twice about the view's centre.
  const QPointF centre = s.DataAt(s.g.PaintRect().center());
  s.g.ZoomSelected(true);
  EXPECT_DOUBLE_EQ(s.g.Magnification(), 2);
  const QPointF c2 = s.DataAt(s.g.PaintRect().center());
  // The tolerances, 0.0125 in x and about 0.0033 in y, are one and two pixels if the world filled
  // the 800 × 600 control: room for whole-pixel scrolling.
  EXPECT_NEAR(c2.x(), centre.x(), 10.0 / 800);
  EXPECT_NEAR(c2.y(), centre.y(), 1.0 / 300);
}

TEST(GraphZoom, MouseReadout) {
  TShown s;
  double mx = 0, my = 0;
  s.g.OnMouseMove = [&](TGraphB&, double x, double y) { mx = x, my = y; };
  QTest::mouseMove(&s.g, {250, 350});
  const QPointF d = s.DataAt({250, 350});
  EXPECT_DOUBLE_EQ(mx, d.x());
  EXPECT_DOUBLE_EQ(my, d.y());
  EXPECT_TRUE(s.g.InPlotArea());
  // ProcX gives a drawing pixel; adding the paint area's left edge turns it into a widget pixel.
  // The moves below go 2 pixels to either side, clear of rounding at the edge itself.
  const int left = int(std::lround(s.g.ProcX(0))) + s.g.PaintRect().left();
  QTest::mouseMove(&s.g, {left - 2, 350});
  EXPECT_FALSE(s.g.InPlotArea());
  QTest::mouseMove(&s.g, {left + 2, 350});
  EXPECT_TRUE(s.g.InPlotArea());

  const double px = s.g.PixelSize(true);
  // The limit lies between 2.9 and 3.1 pixels, expressed in world units of x.
  EXPECT_TRUE(s.g.CloseToX(5, 5 + 2.9 * px));
  EXPECT_FALSE(s.g.CloseToX(5, 5 + 3.1 * px));
}

TEST(GraphZoom, ShowGraphInfoGivesTheMarkTextsAndThePosition) {
  TGraphB g;
  g.resize(800, 600);
  g.OnReplot = [](TGraphM& m) {
    m.Map(0, 10, 0, 1);
    m.Symbol(2, 0.5, 0, 7, 0, true);  // text "line 7"
    m.Symbol(6, 0.5, 0, -5, 0, true); // index < 0: no plotted point
    m.Symbol(8, 0.5, 0, 3, 0, true);  // empty text
    for (int i = 0; i < 15; ++i)
      m.Symbol(4, 0.25, 0, 100 + i, 0, true);
  };
  g.show();
  QApplication::processEvents();
  g.repaint();
  auto text = [](int32_t i, int32_t) {
    return i == 7 ? std::string("line 7") : i >= 100 ? "p" + std::to_string(i) : std::string();
  };
  auto moveTo = [&](double x, double y) {
    // toPoint rounds to a whole pixel, so the mouse rarely sits exactly on the mark. That is why
    // the expected position is built from MouseX and MouseY and not from 2 and 0.5.
    QTest::mouseMove(&g, g.ToWidget({g.ProcX(x), g.ProcY(y)}).toPoint());
  };
  auto position = [&] {
    std::string s;
    GraphM::AppendFloatText(s, g.MouseX());
    s += ", ";
    GraphM::AppendFloatText(s, g.MouseY());
    return s;
  };
  moveTo(2, 0.5);
  EXPECT_EQ(g.ShowGraphInfo(text), "line 7\n" + position());
  moveTo(8, 0.5);
  EXPECT_EQ(g.ShowGraphInfo(text), position());
  moveTo(4, 0.25);
  const std::string info = g.ShowGraphInfo(text);
  // Each listed mark ends in one line break and the position has none, so the breaks count the
  // marks: 15 lie on this point, and the list stops at MaxHits.
  EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), TGraphM::MaxHits) << info;
}

TEST(GraphZoom, BandShowsItsDiagonalWhenAsked) {
  for (bool diagonal : {false, true}) {
    SCOPED_TRACE(diagonal);
    TGraphB g;
    g.resize(400, 300);
    // The plot stays empty, so dark pixels in the places examined come from the band.
    g.OnReplot = [](TGraphM&) {};
    g.DrawSelectionDiagonal = diagonal;
    g.show();
    QApplication::processEvents();
    QTest::mousePress(&g, Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(&g, {300, 200});
    QTest::mouseRelease(&g, Qt::LeftButton, {}, {300, 200});
    const QImage im = g.grab().toImage();
    // Around the band's centre, away from its edges.
    int dark = 0;
    // The diagonal from (100, 100) to (300, 200) passes through (200, 150), the middle of this 21
    // by 21 square; the nearest band edge is 40 pixels away.
    for (int y = 140; y <= 160; ++y)
      for (int x = 190; x <= 210; ++x)
        dark += qGray(im.pixel(x, y)) < 128;
    EXPECT_EQ(dark > 0, diagonal);
    // The band's edge is there either way.
    int edge = 0;
    for (int x = 120; x <= 280; ++x)
      edge += qGray(im.pixel(x, 100)) < 128;
    // Of the 161 pixels examined more than 20 must be dark, which a dotted edge also meets. The
    // diagonal adds none: at x = 120 it is already at y = 110.
    EXPECT_GT(edge, 20);
  }
}
