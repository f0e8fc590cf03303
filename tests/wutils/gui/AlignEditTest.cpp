// The aligned edit and the edit with a caption and an attached control.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "wutils/gui/AlignEdit.h"

namespace {
// A shown, active dialog: keyboard focus moves only in an active window.
void Activate(QWidget& w) {
  w.show();
  QApplication::setActiveWindow(&w);
  w.activateWindow();
}
} // namespace

TEST(AlignedEdit, KeyboardEntrySelectsAllAClickPlacesTheCaret) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* first = new TAlignedEdit;
  auto* second = new TAlignedEdit;
  layout->addWidget(first);
  layout->addWidget(second);
  second->setText(QStringLiteral("12.5"));
  Activate(dialog);
  // Puts the focus in the first edit only as a starting point, so that the Tab key below is what
  // brings it to the second.
  first->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(first, Qt::Key_Tab);
  ASSERT_TRUE(second->hasFocus());
  EXPECT_EQ(second->selectedText(), QStringLiteral("12.5"));

  first->setFocus(Qt::OtherFocusReason);
  // The click lands 4 pixels inside the right edge, past the short text, so the caret is expected
  // after the last of its 4 characters.
  QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() - 4, second->height() / 2));
  ASSERT_TRUE(second->hasFocus());
  EXPECT_FALSE(second->hasSelectedText());
  EXPECT_EQ(second->cursorPosition(), 4);
}

TEST(AlignedEdit, ReturnGoesToTheDialogsDefaultButtonOnly) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* edit = new TAlignedEdit;
  auto* ok = new QPushButton(QStringLiteral("OK"));
  layout->addWidget(edit);
  layout->addWidget(ok);
  ok->setDefault(true);
  int returns = 0, defaults = 0;
  // Both signals add to one counter, so a single zero shows that Return caused neither of them.
  QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
  QObject::connect(edit, &QLineEdit::editingFinished, [&] { ++returns; });
  QObject::connect(ok, &QPushButton::clicked, [&] { ++defaults; });
  Activate(dialog);
  edit->setFocus();
  edit->setText(QStringLiteral("5"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(returns, 0);
  EXPECT_EQ(defaults, 1);
  EXPECT_EQ(edit->text(), QStringLiteral("5"));
}

TEST(AlignedEdit, VisibleDigitsAreMeasuredOncePerSize) {
  TAlignedEdit edit;
  edit.resize(200, edit.sizeHint().height());
  edit.show();
  EXPECT_FALSE(edit.DigitsCached());
  const int32_t n = edit.GetNVisibleDigits();
  // The advance of all ten digits together. n * digit / 10 is then the width of n digits of
  // average size, which must not exceed the contents.
  const int32_t digit = QFontMetrics(edit.font()).horizontalAdvance(QStringLiteral("0123456789"));
  EXPECT_GT(n, 0);
  // The count of whole digits that fit the text area.
  EXPECT_LE(n * digit / 10, edit.contentsRect().width());
  EXPECT_TRUE(edit.DigitsCached());
  QFont big = edit.font();
  big.setPointSize(big.pointSize() * 3);
  edit.setFont(big);
  EXPECT_EQ(edit.GetNVisibleDigits(), n); // cached until a resize
  edit.resize(400, edit.height());
  EXPECT_FALSE(edit.DigitsCached());
  EXPECT_NE(edit.GetNVisibleDigits(), n);
}

TEST(EditExtra, CaptionLabelComesAndGoes) {
  TCustomEditButton edit;
  EXPECT_EQ(edit.CaptionLabel(), nullptr);
  edit.SetCaption(QStringLiteral("&Width:"));
  // QPointer turns null when its object is destroyed, so isNull further down proves that clearing
  // the caption deletes the label and does not merely hide it.
  QPointer<QLabel> label = edit.CaptionLabel();
  ASSERT_NE(label, nullptr);
  edit.SetCaption(QString());
  EXPECT_EQ(edit.CaptionLabel(), nullptr);
  EXPECT_TRUE(label.isNull());
  edit.SetCaption(QStringLiteral("&Height:"));
  ASSERT_NE(edit.CaptionLabel(), nullptr);
  EXPECT_EQ(edit.CaptionLabel()->buddy(), edit.Edit());
  EXPECT_EQ(edit.CaptionLabel()->text(), QStringLiteral("&Height:"));
}

TEST(EditExtra, LabelSpacingPlacesTheLabel) {
  TCustomEditButton edit;
  edit.SetCaption(QStringLiteral("X"));
  // A spacing of zero or more is the gap between label and edit: a label of 40 with spacing 3
  // starts 40 + 3 = 43 left of the edit. A negative spacing fixes the distance between the two
  // left edges instead, so -80 gives 80 for a label of 40 and for one of 120.
  struct Case {
    int32_t spacing, labelWidth, leftOfEdit;
  };
  for (const Case& c : {Case{3, 40, 43}, Case{-80, 40, 80}, Case{-80, 120, 80}}) {
    edit.CaptionLabel()->setFixedWidth(c.labelWidth);
    edit.SetLabelSpacing(c.spacing);
    edit.resize(300, edit.sizeHint().height());
    // The widget is never shown here, and Qt holds back the resize event of a hidden widget, so
    // the placement is run by hand.
    edit.PositionExtraControl();
    EXPECT_EQ(edit.Edit()->x() - edit.CaptionLabel()->x(), c.leftOfEdit)
        << c.spacing << " " << c.labelWidth;
    // Centred on the edit's height.
    EXPECT_EQ(edit.CaptionLabel()->y(),
              edit.Edit()->y() + (edit.Edit()->height() - edit.CaptionLabel()->height()) / 2);
  }
}

TEST(EditExtra, ExtraWidthShowsOrHidesTheAttachedControl) {
  TCustomEditButton edit;
  edit.resize(200, edit.sizeHint().height());
  edit.show();
  edit.SetExtraWidth(0);
  EXPECT_EQ(edit.GetExtraWidth(), 0);
  EXPECT_FALSE(edit.Button()->isVisible());
  edit.SetExtraWidth(20);
  EXPECT_EQ(edit.GetExtraWidth(), 20);
  EXPECT_TRUE(edit.Button()->isVisible());
  // The control sits on the edit's right edge.
  EXPECT_EQ(edit.Button()->x(), edit.Edit()->x() + edit.Edit()->width());
  // No caption is set, so this covers the edit and the 20 of the attached control.
  EXPECT_EQ(edit.FullWidth(), edit.Edit()->width() + 20);
}

TEST(EditExtra, LabelAndControlFollowTheEdit) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* edit = new TCustomEditCheck;
  layout->addWidget(edit);
  edit->SetCaption(QStringLiteral("Fixed:"));
  form.show();
  ASSERT_TRUE(edit->CaptionLabel()->isVisible());
  // Only the edit as a whole is disabled, and later hidden; the label and the check box have to
  // follow without being told.
  edit->setEnabled(false);
  EXPECT_FALSE(edit->CaptionLabel()->isEnabled());
  EXPECT_FALSE(edit->CheckBox()->isEnabled());
  edit->setEnabled(true);
  edit->hide();
  EXPECT_FALSE(edit->CaptionLabel()->isVisible());
  EXPECT_FALSE(edit->CheckBox()->isVisible());
}

TEST(EditExtra, CheckedIsKeptWhileTheBoxExists) {
  TCustomEditCheck edit;
  edit.SetChecked(true);
  EXPECT_TRUE(edit.Checked());
  EXPECT_TRUE(edit.CheckBox()->isChecked());
  edit.CheckBox()->setChecked(false);
  EXPECT_FALSE(edit.Checked());
  edit.SetChecked(true);
  // Deletes the box behind the edit's back. The accessor must then give null and not the old
  // pointer, or the calls below would use freed memory.
  delete edit.CheckBox();
  EXPECT_EQ(edit.CheckBox(), nullptr);
  EXPECT_FALSE(edit.Checked()); // without the box it reads false
  edit.SetChecked(false);       // and setting it is harmless
}
