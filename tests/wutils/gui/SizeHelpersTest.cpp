// The layout routines on a test form: status-bar panels sized to sample
// texts, a tool panel flowed into one or two rows, push buttons of one size.
// Expected sizes are computed here from the widgets' own font metrics.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "tests/gui/GuiTest.h"
#include "wutils/gui/SizeHelpers.h"

using namespace SizeHelpers;

TEST(SizeHelpers, StatusBarPanelsFitTheirSamples) {
  QStatusBar bar;
  auto* a = new QLabel(QStringLiteral("Ready"), &bar);
  auto* b = new QLabel(QStringLiteral("A long panel text"), &bar);
  bar.addWidget(a);
  bar.addWidget(b);
  const QFontMetrics fm(bar.font());
  AutoSizeStatusBar(&bar, {"x = 12345.678901 cm-1", "y"}, false);
  EXPECT_EQ(bar.height(), fm.height() + 4);
  EXPECT_EQ(a->width(), fm.horizontalAdvance(QStringLiteral("x = 12345.678901 cm-1")) + 7);
  EXPECT_EQ(b->width(), fm.horizontalAdvance(QStringLiteral("A long panel text")) + 7);
  // Never narrower with GrowOnly; narrower without it.
  a->setText(QStringLiteral("ok"));
  AutoSizeStatusBar(&bar, {"", ""}, true);
  EXPECT_EQ(a->width(), fm.horizontalAdvance(QStringLiteral("x = 12345.678901 cm-1")) + 7);
  AutoSizeStatusBar(&bar, {"", ""}, false);
  EXPECT_EQ(a->width(), fm.horizontalAdvance(QStringLiteral("ok")) + 7);
}

namespace {
// A panel of a label, an edit and four buttons, each 40 wide, the edit 60.
struct TPanel {
  QWidget form;
  QWidget* panel;
  QLabel* label;
  QLineEdit* edit;
  std::vector<QPushButton*> buttons;
  TControlArray controls;
  TPanel() {
    form.resize(600, 200);
    panel = new QWidget(&form);
    panel->resize(600, 40);
    label = new QLabel(QStringLiteral("T"), panel);
    label->setGeometry(0, 0, 20, 18);
    edit = new QLineEdit(panel);
    edit->setGeometry(30, 0, 60, 22);
    for (int i = 0; i < 4; ++i) {
      auto* b = new QPushButton(QStringLiteral("B%1").arg(i), panel);
      b->setGeometry(100 + 50 * i, 0, 40, 20 + i);
      buttons.push_back(b);
    }
  }
};
} // namespace

TEST(SizeHelpers, APanelThatFitsKeepsOneRow) {
  TPanel p;
  WrapPanel(p.panel, p.controls, 3, 2, 0, 2);
  const int tallest = 23; // the last button
  EXPECT_EQ(p.panel->height(), tallest + 2 * 2);
  // Adjacent buttons touch; every control in the one row.
  EXPECT_EQ(p.buttons[1]->x(), p.buttons[0]->x() + 40);
  EXPECT_EQ(p.buttons[0]->x(), p.edit->x() + 60 + 3);
  for (QPushButton* b : p.buttons)
    EXPECT_EQ(b->height(), tallest);
}

TEST(SizeHelpers, ANarrowPanelWrapsOnceAtTheFourthControl) {
  TPanel p;
  // One row needs 2 + 3+20 + 3+60 + 3+40*4 = 251: make the fourth control
  // (the second button, at 2+23+63+3+40 = 131) pass the width, with the
  // first row ending more than 2 * gap beyond it.
  p.panel->resize(150, 40);
  WrapPanel(p.panel, p.controls, 3, 2, 0, 2);
  const int rowHeight = 23 + 2 * 2;
  EXPECT_EQ(p.panel->height(), 2 * rowHeight - 2);
  // The first three controls and the first button stay on row one.
  EXPECT_LT(p.buttons[0]->y(), rowHeight - 2);
  EXPECT_GE(p.buttons[1]->y(), rowHeight - 2);
  EXPECT_EQ(p.buttons[1]->x(), 2); // a new row starts at the margin
  EXPECT_EQ(p.buttons[2]->x(), p.buttons[1]->x() + 40);

  // A new control makes the next call sort by left position again.
  auto* extra = new QPushButton(QStringLiteral("E"), p.panel);
  extra->setGeometry(1, 0, 40, 20);
  WrapPanel(p.panel, p.controls, 3, 2, 0, 2);
  ASSERT_EQ(p.controls.size(), 7u);
  EXPECT_EQ(p.controls.front(), extra);
}

TEST(SizeHelpers, TheLastControlStretchesToTheEdge) {
  TPanel p;
  p.panel->resize(600, 40);
  WrapPanel(p.panel, p.controls, 3, 2, 150, 1);
  QPushButton* last = p.buttons.back();
  EXPECT_EQ(last->width(), std::max(600 - last->x() - 2, 150));
  p.panel->resize(300, 40);
  WrapPanel(p.panel, p.controls, 3, 2, 150, 1);
  EXPECT_EQ(last->width(), 150); // never below the least width
}

TEST(SizeHelpers, PushButtonsGetOneSize) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* small = new QPushButton(QStringLiteral("OK"), &form);
  auto* wide = new QPushButton(QStringLiteral("A much wider caption"), &form);
  auto* label = new QLabel(QStringLiteral("Buttons of one size"), &form);
  layout->addWidget(label);
  layout->addWidget(small);
  layout->addWidget(wide);
  form.show();
  const int w = std::max(small->width(), wide->width());
  const int h = std::max(small->height(), wide->height());
  ConstantSizeButtons(&form);
  EXPECT_EQ(small->size(), QSize(w, h));
  EXPECT_EQ(wide->size(), QSize(w, h));
  EXPECT_TRUE(IsButton(small));
  EXPECT_FALSE(IsButton(label));
  EXPECT_EQ(GuiTest::Screenshot(&form, "SizeHelpers"), "");
}
