// The smoothing options and the compress dialog, driven on their controls.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "orvante/gui/CompressForm.h"
#include "orvante/gui/SmoothForm.h"
#include "tests/gui/GuiTest.h"
#include "wutils/gui/NewSpin.h"

namespace {

// Hands the number over as text, so what the form does after a field changes is part of what the
// expectations check.
void Type(TCustomSpinBox* box, int32_t value) {
  box->SetAsText(QString::number(value));
}

TEST(SmoothForm, OrdersAndWidthStayConsistent) {
  TSmoothForm* form = TSmoothForm::Instance();
  ASSERT_EQ(form, TSmoothForm::Instance());
  form->show();
  // The single instance keeps what an earlier use left: start from the
  // dialog's first values.
  Type(form->DerivativeSpinBox, 0);
  Type(form->PolySpinBox, 2);
  Type(form->WidthSpinBox, 21);
  // The order has to stay above the derivative: derivative 3 lifts its least value from 2 to 4,
  // and the 2 held so far is raised to 4 with it.
  Type(form->DerivativeSpinBox, 3);
  EXPECT_EQ(form->PolySpinBox->CurrentValue(), 4);
  EXPECT_EQ(form->PolySpinBox->MinValue, 4);
  // Lowering the derivative relaxes the least order back to 2 but leaves the value alone, so 4
  // remains.
  Type(form->DerivativeSpinBox, 0);
  EXPECT_EQ(form->PolySpinBox->CurrentValue(), 4);
  EXPECT_EQ(form->PolySpinBox->MinValue, 2);

  EXPECT_EQ(form->WidthSpinBox->CurrentValue(), 21);
  // The width must exceed the order. Order 30 gives a least width of 31, so 21 is raised to 31;
  // order 2 later gives a least width of 3 and the width stays at 31.
  Type(form->PolySpinBox, 30);
  EXPECT_EQ(form->WidthSpinBox->CurrentValue(), 31);
  EXPECT_EQ(form->WidthSpinBox->MinValue, 31);
  // Stepping down by the arrow stops at the width's new least value.
  QTest::mouseClick(form->WidthSpinBox->UpDown()->DownButton(), Qt::LeftButton);
  EXPECT_EQ(form->WidthSpinBox->CurrentValue(), 31);
  Type(form->PolySpinBox, 2);
  EXPECT_EQ(form->WidthSpinBox->CurrentValue(), 31);
  EXPECT_EQ(form->WidthSpinBox->MinValue, 3);
  form->hide();

  // Starts with text that differs from the expected empty result, so a callback that did not run
  // also fails the test.
  std::string picture = "not taken";
  // Arranged before Execute, because Execute returns only after the modal dialog has been
  // answered.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget*) {
    Type(form->DerivativeSpinBox, 1);
    picture = GuiTest::Screenshot(form, "SmoothForm");
  });
  const std::optional<TSmoothChoice> choice = form->Execute();
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(picture, "");
  // Width 31 and order 2 were set before the form was hidden, while derivative 1 is typed during
  // the modal showing; the answer must combine both.
  EXPECT_EQ(choice->Width, 31);
  EXPECT_EQ(choice->Derivative, 1);
  EXPECT_EQ(choice->Polynomial, 2);

  // The next showing keeps the values; Cancel hands back nothing.
  GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [&](QWidget*) {
    EXPECT_EQ(form->WidthSpinBox->CurrentValue(), 31);
    EXPECT_EQ(form->DerivativeSpinBox->CurrentValue(), 1);
  });
  EXPECT_FALSE(TSmoothForm::Instance()->Execute().has_value());
}

TEST(CompressForm, EnablingFollowsTheSelectedButton) {
  TCompressForm* form = TCompressForm::Instance();
  form->EquallySpacedRadioButton->setChecked(true); // as an earlier use may have left it
  form->show();
  QApplication::processEvents();
  EXPECT_TRUE(form->nPointsSpin->isEnabled());
  EXPECT_FALSE(form->xIntervalSpin->isEnabled());

  QTest::mouseClick(form->xIntervalRadioButton, Qt::LeftButton);
  EXPECT_TRUE(form->xIntervalRadioButton->isChecked());
  EXPECT_FALSE(form->nPointsSpin->isEnabled());
  EXPECT_TRUE(form->xIntervalSpin->isEnabled());

  // The arrow keys move the selection between the buttons.
  form->xIntervalRadioButton->setFocus();
  QTest::keyClick(form->xIntervalRadioButton, Qt::Key_Up);
  EXPECT_TRUE(form->EquallySpacedRadioButton->isChecked());
  EXPECT_TRUE(form->nPointsSpin->isEnabled());
  EXPECT_FALSE(form->xIntervalSpin->isEnabled());
  QTest::keyClick(form->EquallySpacedRadioButton, Qt::Key_Down);
  EXPECT_TRUE(form->xIntervalRadioButton->isChecked());
  EXPECT_TRUE(form->xIntervalSpin->isEnabled());

  // Narrowing stops where both fields are still wholly inside.
  form->resize(10, form->height());
  QApplication::processEvents();
  // A width of 10 was asked for, so this holds only if the form enforces its own minimum.
  EXPECT_GE(form->width(), form->MinimumWindowWidth());
  for (TCustomSpinBox* box : {static_cast<TCustomSpinBox*>(form->nPointsSpin),
                              static_cast<TCustomSpinBox*>(form->xIntervalSpin)}) {
    const QWidget* arrows = box->UpDown();
    // The right edge of the arrows is mapped into the form's coordinates, since a box's own
    // coordinates start at its parent and not at the window.
    const int right = arrows->mapTo(form, QPoint(arrows->width(), 0)).x();
    EXPECT_LE(right, form->width()) << box->objectName().toStdString();
  }
  EXPECT_EQ(GuiTest::Screenshot(form, "CompressForm"), "");

  form->xIntervalSpin->SetValue(0.25);
  // Hidden first so that exec shows the form afresh; the selected button and both numbers have to
  // survive that second showing.
  form->hide();
  GuiTest::AnswerModal(GuiTest::TAnswer::Accept);
  ASSERT_EQ(form->exec(), QDialog::Accepted);
  EXPECT_TRUE(form->xIntervalRadioButton->isChecked());
  EXPECT_EQ(form->nPointsSpin->GetValue(), 2);
  EXPECT_DOUBLE_EQ(form->xIntervalSpin->GetValue(), 0.25);
}

} // namespace
