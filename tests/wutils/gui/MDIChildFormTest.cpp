// The table windows' emulated frame on real windows: the child list and the
// activation fallback, the close question of the frame, and the arrange
// actions placing shown windows in the workspace below a frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "tests/gui/GuiTest.h"
#include "wutils/gui/MDIChildForm.h"
#include "wutils/gui/MDIFix.h"
#include "wutils/gui/WCompat.h"

namespace {

// A child that answers its close question as told and records being asked.
class TChild : public TMDIChildForm {
public:
  bool Answer = true;
  int Asked = 0;
  bool CloseQuery() override {
    ++Asked;
    return Answer;
  }
};

// A frame at a known place over an injected work area, with n children shown.
struct Desk {
  QWidget frame;
  std::vector<std::unique_ptr<TChild>> children;
  QRect area{0, 0, 1600, 1000};
  explicit Desk(int n) {
    frame.setGeometry(100, 50, 800, 300);
    WCompat::SetMainForm(&frame);
    frame.show();
    MDIChildForm::SetWorkAreaHook([this] { return area; });
    for (int i = 0; i < n; ++i) {
      children.push_back(std::make_unique<TChild>());
      children.back()->resize(200, 100);
      children.back()->show();
    }
    QApplication::processEvents();
  }
  ~Desk() {
    MDIChildForm::SetWorkAreaHook(nullptr);
    WCompat::UnregisterForm(&frame);
  }
  QRect Geometry(int i) const { return children[size_t(i)]->geometry(); }
};

QAction* Find(QMenu& m, const char* caption) {
  for (QAction* a : m.actions())
    if (a->text() == QString::fromUtf8(caption)) return a;
  return nullptr;
}

} // namespace

TEST(MDIChildForm, ChildrenInOrderAndTheLastActivated) {
  Desk d(3);
  ASSERT_EQ(MDIChildForm::GetMDIChildCount(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(MDIChildForm::GetMDIChildren(i), d.children[size_t(i)].get());
  EXPECT_EQ(MDIChildForm::GetMDIChildren(-1), nullptr);
  EXPECT_EQ(MDIChildForm::GetMDIChildren(MDIChildForm::GetMDIChildCount()), nullptr);
  d.children[1]->Activate();
  EXPECT_EQ(MDIChildForm::LastMDIChildForm(), d.children[1].get());
  QApplication::setActiveWindow(&d.frame);
  EXPECT_EQ(MDIChildForm::GetActiveMDIChild(), d.children[1].get());
  d.children.erase(d.children.begin() + 1);
  EXPECT_EQ(MDIChildForm::LastMDIChildForm(), nullptr);
  EXPECT_EQ(MDIChildForm::GetActiveMDIChild(), nullptr);
  EXPECT_EQ(MDIChildForm::GetMDIChildCount(), 2);
}

TEST(MDIChildForm, TheFrameIsNeverAChild) {
  TChild frame;
  WCompat::SetMainForm(&frame);
  TChild child;
  EXPECT_EQ(MDIChildForm::GetMDIChildCount(), 1);
  EXPECT_EQ(MDIChildForm::GetMDIChildren(0), &child);
  frame.Activate();
  EXPECT_EQ(MDIChildForm::LastMDIChildForm(), nullptr);
  WCompat::UnregisterForm(&frame);
}

TEST(MDIChildForm, FrameCloseStopsAtTheFirstRefusal) {
  Desk d(3);
  d.children[1]->Answer = false;
  EXPECT_FALSE(MDIChildForm::CloseQueryChildren());
  EXPECT_EQ(d.children[0]->Asked, 1);
  EXPECT_EQ(d.children[1]->Asked, 1);
  EXPECT_EQ(d.children[2]->Asked, 0);
  d.children[1]->Answer = true;
  EXPECT_TRUE(MDIChildForm::CloseQueryChildren());
  // A refusing child stays open when closed itself.
  d.children[0]->Answer = false;
  d.children[0]->close();
  EXPECT_TRUE(d.children[0]->isVisible());
}

TEST(MDIChildForm, ArrangeActionsPlaceTheWindowsBelowTheFrame) {
  Desk d(5);
  // The metrics are the margins of a shown window's frame.
  MDIChildForm::ResetMetrics();
  const QRect outer = d.frame.frameGeometry(), inner = d.frame.geometry();
  const int fw = inner.left() - outer.left();
  const int c = inner.top() - outer.top() == 0 ? 25 : inner.top() - outer.top();
  EXPECT_EQ(MDIChildForm::MDICaptionSize(), c);
  EXPECT_EQ(MDIChildForm::MDIFrameWidth(), fw);
  // The frame was never hidden at a greater height: the work area below it.
  const int left = outer.left(), top = outer.top() + outer.height(), cx = outer.width(),
            cy = 1000 - top;
  const auto at = [&](int x, int y, int w, int h) {
    return QRect(left + x + fw, top + y + c, w - 2 * fw, h - c);
  };
  QMenu menu;
  MDIFix::AddArrangeActions(&menu);
  QAction* stack = Find(menu, "&Stack");
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->toolTip(), "Tile windows vertically");
  EXPECT_EQ(stack->statusTip(), "Tile windows vertically");
  ASSERT_NE(Find(menu, "&Cascade"), nullptr);
  EXPECT_EQ(Find(menu, "&Arrange")->toolTip(), "Arrange Icons");

  stack->trigger();
  const QRect want[5] = {at(0, 0, cx / 2, cy / 2), at(0, cy / 2, cx / 2, cy / 2),
                         at(cx / 2, 0, cx / 2, cy / 3), at(cx / 2, cy / 3, cx / 2, cy / 3),
                         at(cx / 2, 2 * (cy / 3), cx / 2, cy / 3)};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(d.Geometry(i), want[i]) << i;

  // Tile with one minimised and one maximised: four placed, one above another
  // in two columns, the maximised one restored.
  d.children[2]->showMinimized();
  d.children[0]->showMaximized();
  QApplication::processEvents();
  const QRect minimised = d.children[2]->geometry();
  Find(menu, "&Tile")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(d.children[0]->isMaximized());
  EXPECT_EQ(d.Geometry(0), at(0, 0, cx / 2, cy / 2));
  EXPECT_EQ(d.Geometry(1), at(0, cy / 2, cx / 2, cy / 2));
  EXPECT_EQ(d.Geometry(3), at(cx / 2, 0, cx / 2, cy / 2));
  EXPECT_EQ(d.Geometry(4), at(cx / 2, cy / 2, cx / 2, cy / 2));
  EXPECT_EQ(d.children[2]->geometry(), minimised);
  d.children[2]->showNormal();
  QApplication::processEvents();

  Find(menu, "&Cascade")->trigger();
  const int s = cy / (3 * c);
  for (int i = 0; i < 5; ++i) {
    const int p = (i * c) % ((s + 1) * c);
    EXPECT_EQ(d.Geometry(i), at(p, p, cx - s * c, cy - s * c)) << i;
  }
  // Arrange changes nothing.
  Find(menu, "&Arrange")->trigger();
  EXPECT_EQ(d.Geometry(1), at(c, c, cx - s * c, cy - s * c));
}

TEST(MDIChildForm, BoundsOfACellFollowTheMetrics) {
  Desk d(1);
  MDIChildForm::SetMetrics(4, 23);
  MDIChildForm::SetMDIChildBounds(d.children[0].get(), 10, 20, 300, 200);
  const QRect f = d.frame.frameGeometry();
  EXPECT_EQ(d.Geometry(0),
            QRect(f.left() + 10 + 4, f.top() + f.height() + 20 + 23, 300 - 8, 200 - 23));
  MDIChildForm::ResetMetrics();
}

TEST(MDIChildForm, DesignAndTallHeights) {
  TChild c;
  // The height it has when first shown is the design's (the toolkit tells
  // a hidden window of its size once, as it shows it).
  c.resize(200, 300);
  c.show();
  EXPECT_EQ(c.DesignHeight(), 300);
  QApplication::processEvents();
  c.resize(200, 100);
  EXPECT_EQ(c.DesignHeight(), 300);
  // Taller than half the screen's width: remembered, and kept after.
  const int tall = WCompat::ScreenAreaFor(&c).width() / 2 + 10;
  c.resize(200, tall);
  c.resize(200, 120);
  EXPECT_EQ(c.TallHeight(), tall);
}
