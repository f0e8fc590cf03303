// The line-width dialog of a plot control: what OK and Cancel do to the
// graph's styles, its replots and the caller's apply action; its picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

#include "tests/gui/GuiTest.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/WidthFrm.h"

namespace {

// Draws the two diagonals of the unit square, one in style 0 and one in style 1, with a symbol in
// the middle. The dialog tests look for fields of both pens and of the mark size.
void Plot(TGraphM& m) {
  m.Map(0, 1, 0, 1);
  m.Style(0);
  m.Point(0, 0);
  m.Join(1, 1);
  m.Style(1);
  m.Point(0, 1);
  m.Join(1, 0);
  m.Symbol(0.5, 0.5, 0, -1, 0, false);
}

// A graph that is really on screen, so that replots happen and can be counted. Events are
// processed twice because handling the first batch may post more, such as a repaint after a
// resize.
struct TShownGraph {
  TGraphD G;
  TShownGraph() {
    G.resize(300, 200);
    G.OnReplot = Plot;
    G.show();
    QApplication::processEvents();
    QApplication::processEvents();
  }
  // Pending events are worked off before the count is read; otherwise a replot still in the queue
  // would be missed or charged to the next step.
  int Replots() {
    QApplication::processEvents();
    QApplication::processEvents();
    return G.ReplotCount();
  }
};

// Returns null if the form has no spin field of that object name, so callers that are unsure must
// check.
TFixedSpin* Field(QWidget* form, const char* name) {
  return form->findChild<TFixedSpin*>(QString::fromLatin1(name));
}

} // namespace

// Both rounds type the same values and differ in the closing answer alone, so every difference in
// the results comes from OK or Cancel.
TEST(WidthDialog, OkAppliesWidthsAndMarkSizeOnceCancelChangesNothing) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    TShownGraph s;
    const int before = s.Replots();
    ASSERT_GE(before, 1);
    const float oldSize = s.G.GetMarkStyle(0).Size();
    int applied = 0;
    bool fieldsFound = false;
    // The answer is arranged before the dialog opens, since WidthDialog does not return until it
    // is closed. The callback fills in the fields while the form is up.
    auto answered = GuiTest::AnswerModal(ok ? GuiTest::TAnswer::Accept : GuiTest::TAnswer::Reject,
                                         {}, [&](QWidget* form) {
                                           TFixedSpin* pen0 = Field(form, "PenWidth0");
                                           TFixedSpin* size = Field(form, "MarkSize");
                                           // The result is kept in a flag and checked after the
                                           // dialog has closed. The early return avoids a null
                                           // field and still lets the dialog be answered.
                                           fieldsFound = pen0 && size && Field(form, "PenWidth1");
                                           if (!fieldsFound) return;
                                           pen0->SetValue(2);
                                           size->SetValue(2.5);
                                         });
    const bool result = WidthFrm::WidthDialog(s.G, [&] { ++applied; });
    ASSERT_TRUE(answered->Done);
    EXPECT_TRUE(fieldsFound);
    EXPECT_EQ(result, ok);
    EXPECT_EQ(applied, ok ? 1 : 0);
    // Only pen 0 was edited, so style 1 must keep width 0 even after OK.
    EXPECT_EQ(s.G.GetLineStyles(0).Width(), ok ? 2.0 : 0.0);
    EXPECT_EQ(s.G.GetLineStyles(1).Width(), 0.0);
    EXPECT_EQ(s.G.GetMarkStyle(0).Size(), ok ? 2.5f : oldSize);
    // Two values changed, yet OK may cost one replot in all, and Cancel none.
    EXPECT_EQ(s.Replots() - before, ok ? 1 : 0);
  }
}

TEST(WidthDialog, FaultyFieldKeepsTheDialogOpen) {
  TShownGraph s;
  bool stillOpen = false;
  // The warning goes to the headless prompts; the dialog stays up for a
  // corrected entry.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* form) {
    Field(form, "PenWidth0")->SetText(QStringLiteral("-3"));
    // Accepting by hand with -3 in the field must be refused, so the form is still visible on the
    // next line. The entry is then corrected to 1, which lets the arranged Accept close the
    // dialog.
    static_cast<QDialog*>(form)->accept();
    stillOpen = form->isVisible();
    Field(form, "PenWidth0")->SetText(QStringLiteral("1"));
  });
  EXPECT_TRUE(WidthFrm::WidthDialog(s.G));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(s.G.GetLineStyles(0).Width(), 1.0);
}

TEST(WidthDialog, PopupCommandsOpenIt) {
  TShownGraph s;
  QMenu menu;
  s.G.StuffPopupMenu(menu);
  struct Case {
    const char* Caption;
    // Object name of the field expected to have the focus; an empty text means that the focus is
    // not checked.
    const char* Focused;
  };
  for (const Case c : {Case{"Line &Width...", ""}, Case{"&Mark Size...", "MarkSize"}}) {
    SCOPED_TRACE(c.Caption);
    QAction* item = nullptr;
    for (QAction* a : menu.actions())
      if (a->text() == QString::fromLatin1(c.Caption)) item = a;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    QString title, focused;
    auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [&](QWidget* form) {
      title = form->windowTitle();
      // The focus lies on a child widget inside the spin field, so the name is taken from its
      // parent.
      if (QWidget* f = form->focusWidget(); f && f->parentWidget())
        focused = f->parentWidget()->objectName();
    });
    // The command runs the dialog to its end before trigger returns, so the captured title and
    // focus are ready to compare.
    item->trigger();
    EXPECT_TRUE(answered->Done);
    EXPECT_EQ(title, QStringLiteral("Line Widths"));
    if (*c.Focused) {
      EXPECT_EQ(focused, QString::fromLatin1(c.Focused));
    }
  }
}

TEST(WidthDialog, Screenshot) {
  TShownGraph s;
  // The form is built directly and not run as a modal dialog, so no answer has to be arranged.
  TWidthForm form(s.G);
  EXPECT_EQ(GuiTest::Screenshot(&form, "WidthDialog"), "");
}
