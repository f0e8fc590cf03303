// The splitter bar on a small host: drags against MinSize and AutoHide,
// collapsing and showing again, flipping, cycling and two bars sharing a
// pane.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "tests/gui/GuiTest.h"
#include "wutils/gui/Split.h"

namespace {

struct Host {
  QWidget host;
  QWidget* a = new QWidget;
  QWidget* b = new QWidget;
  TSplit* split;
  int moved = 0;
  explicit Host(TSplitAlign align = TSplitAlign::alLeft, QSize size = {603, 400}) {
    split = new TSplit(&host, a, b, align);
    split->OnMoved = [this] { ++moved; };
    host.resize(size);
    host.show();
    QApplication::processEvents();
    split->Splitter()->setSizes({300, 300});
  }
  // Drags the bar by d pixels along its axis.
  void Drag(TSplit* s, int d) {
    QWidget* h = s->Handle();
    const QPoint c = h->rect().center();
    const QPoint to = s->Vertical() ? c + QPoint(d, 0) : c + QPoint(0, d);
    QTest::mousePress(h, Qt::LeftButton, {}, c);
    QTest::mouseMove(h, to);
    QTest::mouseRelease(h, Qt::LeftButton, {}, to);
  }
};

TEST(Split, DragStopsAtMinSizeOrCollapsesWithAutoHide) {
  Host h;
  h.Drag(h.split, -290);
  EXPECT_EQ(h.split->PaneSize(h.a), h.split->MinSize);
  EXPECT_EQ(h.split->PaneSize(h.b), 600 - h.split->MinSize);

  Host g;
  g.split->AutoHide = true;
  g.Drag(g.split, -280); // leaves 20 < MinSize
  EXPECT_FALSE(g.split->PaneVisible(g.a));
  EXPECT_EQ(g.split->PaneSize(g.b), 600);
  EXPECT_TRUE(g.split->Beveled());
  EXPECT_TRUE(g.split->Handle()->isVisible());

  // Back by no more than MinSize keeps it collapsed, by more shows both.
  g.Drag(g.split, 30);
  EXPECT_FALSE(g.split->PaneVisible(g.a));
  g.Drag(g.split, 100);
  EXPECT_TRUE(g.split->PaneVisible(g.a));
  EXPECT_EQ(g.split->PaneSize(g.a), 100);
  EXPECT_EQ(g.split->PaneSize(g.b), 500);
  EXPECT_FALSE(g.split->Beveled());
}

TEST(Split, OnMovedTwiceForADragOnceForAClick) {
  Host h;
  h.Drag(h.split, 40);
  EXPECT_EQ(h.moved, 2);
  EXPECT_EQ(h.split->PaneSize(h.a), 340);
  h.moved = 0;
  h.Drag(h.split, 0);
  EXPECT_EQ(h.moved, 1);
}

TEST(Split, CanResizeMayChangeTheSize) {
  Host h;
  h.split->OnCanResize = [](int& n, bool&) { n = n / 100 * 100; };
  h.Drag(h.split, 57); // 357 snapped down
  EXPECT_EQ(h.split->PaneSize(h.a), 300);
  h.split->OnCanResize = [](int&, bool& accept) { accept = false; };
  h.Drag(h.split, -100);
  EXPECT_EQ(h.split->PaneSize(h.a), 300);
}

TEST(Split, FlipAlignAndCycle) {
  Host h(TSplitAlign::alLeft, {603, 403});
  ASSERT_EQ(h.a->height(), 403);
  h.split->Flip(0, 0);
  QApplication::processEvents();
  EXPECT_EQ(h.split->Splitter()->orientation(), Qt::Vertical);
  EXPECT_EQ(h.split->Align(), TSplitAlign::alTop);
  // Half the left pane's height each (403 / 2).
  EXPECT_EQ(h.split->PaneSize(h.a), 201);
  EXPECT_EQ(h.split->PaneSize(h.b), 199);

  Host v;
  v.split->SetAlign(TSplitAlign::alTop);
  QApplication::processEvents();
  // A horizontal bar of the same thickness across the whole host.
  EXPECT_EQ(v.split->Splitter()->handleWidth(), 3);
  EXPECT_EQ(v.split->Handle()->width(), v.host.width());
  EXPECT_EQ(v.split->Handle()->cursor().shape(), Qt::SplitVCursor);

  Host c;
  const char* want[] = {"a", "b", "ab"};
  for (const char* w : want) {
    c.split->CycleVisible();
    std::string got =
        std::string(c.split->PaneVisible(c.a) ? "a" : "") + (c.split->PaneVisible(c.b) ? "b" : "");
    EXPECT_EQ(got, w);
  }
}

TEST(Split, SaveAndRestoreState) {
  Host h;
  h.split->Splitter()->setSizes({150, 450});
  const std::string s = h.split->SaveState();
  Host g;
  EXPECT_TRUE(g.split->RestoreState(s));
  EXPECT_EQ(g.split->PaneSize(g.a), 150);
  for (const char* bad : {"", "3 1", "9 1 1", "3 -1 5", "3 1 1 x"})
    EXPECT_FALSE(g.split->RestoreState(bad)) << bad;
}

TEST(Split, TwoBarsSharingThePaneAndScreenshot) {
  QWidget host;
  auto* a = new QWidget;
  auto* b = new QWidget;
  auto* c = new QWidget;
  for (auto [w, col] : {std::pair{a, Qt::white}, {b, Qt::lightGray}, {c, Qt::cyan}}) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, col);
    w->setPalette(p);
  }
  TSplit left(&host, a, b, TSplitAlign::alLeft);
  TSplit right(left, c, TSplitAlign::alRight);
  left.AutoHide = right.AutoHide = true;
  // Bars wide enough for the picture to show their bevel and grip.
  left.Splitter()->setHandleWidth(6);
  host.resize(612, 300);
  host.show();
  QApplication::processEvents();
  left.Splitter()->setSizes({200, 200, 200});
  QApplication::processEvents();
  left.OneWindowVisible(a); // the middle pane collapses from the left bar
  QApplication::processEvents();
  EXPECT_FALSE(left.PaneVisible(b));
  // Nothing between the two bars (Qt widens a thin bar's hit area a little).
  EXPECT_LE(right.Handle()->geometry().left() - left.Handle()->geometry().left(),
            left.Splitter()->handleWidth());
  EXPECT_EQ(left.PaneSize(a), 400);
  EXPECT_EQ(left.PaneSize(c), 200);
  EXPECT_TRUE(left.Beveled());
  EXPECT_EQ(GuiTest::Screenshot(&host, "Split"), "");
}

} // namespace
