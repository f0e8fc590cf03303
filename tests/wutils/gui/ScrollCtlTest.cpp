// The scrollable control: clamping of the bar fields, scrolling by pixels
// against repainting whole, and the paint rectangle as border, margins and
// bars leave it.
#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QPaintEvent>
#include <QScrollBar>

#include "wutils/gui/ScrollCtl.h"

namespace {

// Logs the two ways a change can reach the screen, pixel scrolls and paint rectangles, and then
// passes each call on to the base class, so the control under test behaves as it would without the
// probe.
class TProbe : public TScrollableControl {
public:
  std::vector<QPoint> Scrolls;
  std::vector<QRect> Painted;
  void ScrollBy(int DX, int DY) override {
    Scrolls.emplace_back(DX, DY);
    TScrollableControl::ScrollBy(DX, DY);
  }

protected:
  void Paint(QPainter& Painter, const QRect& UpdateRect) override {
    Painted.push_back(UpdateRect);
    TScrollableControl::Paint(Painter, UpdateRect);
  }
};

// Shown and painted once, so that later counts see only what a test does.
void Settle(TProbe& c) {
  c.show();
  QApplication::processEvents();
  c.repaint();
  QApplication::processEvents();
  c.Scrolls.clear();
  c.Painted.clear();
}

} // namespace

// Position is held within 0 to Range, both ends included: with a range of 100 and a page of 10,
// 100 is still reachable. The page size has a floor of 1.
TEST(ScrollCtl, BarFieldsClamp) {
  TScrollableControl c;
  TControlScrollBarEx& v = c.VertScrollBar();
  v.SetRange(100);
  v.SetPageSize(10);
  v.SetPosition(150);
  EXPECT_EQ(v.Position(), 100);
  v.SetPosition(-5);
  EXPECT_EQ(v.Position(), 0);
  v.SetPageSize(0);
  EXPECT_EQ(v.PageSize(), 1);
  v.SetPosition(100);
  // Shrinking the range pulls a position beyond it back at once, in the field and in the Qt bar
  // alike.
  v.SetRange(50);
  EXPECT_EQ(v.Position(), 50);
  EXPECT_EQ(v.Bar()->value(), 50);
  // A user's drag of the Qt bar goes through the same clamp.
  v.Bar()->setValue(20);
  EXPECT_EQ(v.Position(), 20);
}

TEST(ScrollCtl, ScrollsSmallChangesAndRepaintsLargeOnes) {
  TProbe c;
  c.resize(300, 200);
  c.VertScrollBar().SetRange(100);
  c.VertScrollBar().SetIncrement(16);
  c.UpdateScrollBars();
  Settle(c);

  c.VertScrollBar().SetPosition(3);
  ASSERT_EQ(c.Scrolls.size(), 1u);
  // The contents move against the bar: 3 steps of 16 pixels down shift the picture up by 48.
  EXPECT_EQ(c.Scrolls[0], QPoint(0, -48));
  c.VertScrollBar().SetPosition(0);
  ASSERT_EQ(c.Scrolls.size(), 2u);
  EXPECT_EQ(c.Scrolls[1], QPoint(0, 48));
  QApplication::processEvents();

  // The small scrolls also cause painting; it was flushed just above and is forgotten here, so the
  // count below belongs to the large jump alone.
  c.Scrolls.clear();
  c.Painted.clear();
  // 10 steps of 16 pixels exceed half of the paint height.
  c.VertScrollBar().SetPosition(10);
  QApplication::processEvents();
  EXPECT_TRUE(c.Scrolls.empty());
  ASSERT_EQ(c.Painted.size(), 1u);
  EXPECT_EQ(c.Painted[0], c.rect());

  c.HorzScrollBar().SetRange(10);
  c.HorzScrollBar().SetIncrement(7);
  c.Scrolls.clear();
  c.HorzScrollBar().SetPosition(2);
  ASSERT_EQ(c.Scrolls.size(), 1u);
  EXPECT_EQ(c.Scrolls[0], QPoint(-14, 0));
}

TEST(ScrollCtl, PaintRectAndInvalidateRect) {
  TProbe c;
  c.resize(300, 200);
  c.BevelOuter = TScrollableControl::TBevel::bvLowered;
  c.BevelInner = TScrollableControl::TBevel::bvRaised;
  c.BevelWidth = 2;
  c.BorderWidth = 3;
  c.LeftMargin = 5;
  c.TopMargin = 4;
  c.HorzScrollBar().SetRange(10);
  c.VertScrollBar().SetRange(10);
  c.UpdateScrollBars();
  // Outer bevel, border and inner bevel add up to 7 on each side. With the margins the paint area
  // starts at (12, 11) and measures 281 - vw by 182 - hh.
  const int b = 2 + 3 + 2;
  const int vw = c.VertScrollBar().Extent(), hh = c.HorzScrollBar().Extent();
  ASSERT_GT(vw, 0);
  EXPECT_EQ(c.PaintRect(), QRect(b + 5, b + 4, 300 - b - vw - (b + 5), 200 - b - hh - (b + 4)));
  EXPECT_EQ(c.GetPaintWidth(), c.PaintRect().width());
  EXPECT_EQ(c.GetPaintHeight(), c.PaintRect().height());

  const QRect before = c.PaintRect();
  // A range of 0 hides a bar and gives its strip back. The bars go one at a time, so that each is
  // seen to change just its own dimension.
  c.VertScrollBar().SetRange(0);
  c.UpdateScrollBars();
  EXPECT_FALSE(c.VertScrollBar().Visible());
  EXPECT_EQ(c.PaintRect().width(), before.width() + vw);
  EXPECT_EQ(c.PaintRect().height(), before.height());
  c.HorzScrollBar().SetRange(0);
  c.UpdateScrollBars();
  EXPECT_EQ(c.PaintRect().height(), before.height() + hh);

  Settle(c);
  const QRect r(40, 30, 20, 10);
  c.InvalidateRect(r);
  QApplication::processEvents();
  ASSERT_EQ(c.Painted.size(), 1u);
  // The rectangle arrives in Paint unchanged: neither shifted by the paint area's origin nor
  // widened to the whole control.
  EXPECT_EQ(c.Painted[0], r);
}
