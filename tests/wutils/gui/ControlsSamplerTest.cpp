// One of each edit and spin box, with captions, in a help form: the picture
// people review, and each control's caption readable beside its field.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "tests/gui/GuiTest.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/HelpForm.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/QuantumSpin.h"

TEST(ControlsSampler, EveryControlWithItsCaption) {
  THelpForm form;
  form.setObjectName(QStringLiteral("ControlsSampler"));
  form.setWindowTitle(QStringLiteral("Controls"));
  auto* layout = new QVBoxLayout(&form);
  auto* plain = new TAlignedEdit;
  plain->setText(QStringLiteral("aligned edit"));
  auto* button = new TCustomEditButton;
  button->SetCaption(QStringLiteral("&Folder:"));
  button->SetText(QStringLiteral("/home/data"));
  auto* check = new TCustomEditCheck;
  check->SetCaption(QStringLiteral("F&ixed:"));
  check->SetText(QStringLiteral("3.14159"));
  check->SetChecked(true);
  auto* count = new TSpinBox;
  count->SetCaption(QStringLiteral("&Count:"));
  // The limits go in before the value, so that 12 is set with the range 1 to 100 already in force.
  count->MinValue = 1;
  count->MaxValue = 100;
  count->SetValue(12);
  auto* step = new TFixedSpin;
  step->SetCaption(QStringLiteral("&Step:"));
  // Three places are what 0.125 needs to appear in full.
  step->SetPlaces(3);
  step->SetValue(0.125);
  auto* j = new TQuantumSpin;
  j->SetCaption(QStringLiteral("&J:"));
  j->SetValue(5);
  layout->addWidget(plain);
  // The list names its element type because the five pointers have different types, from which a
  // plain braced list could not deduce a common base.
  for (TCustomEditExtra* e :
       std::initializer_list<TCustomEditExtra*>{button, check, count, step, j})
    layout->addWidget(e);
  layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
  form.adjustSize();
  form.show();

  for (TCustomEditExtra* e :
       std::initializer_list<TCustomEditExtra*>{button, check, count, step, j}) {
    // Stops the test on a missing label, as the checks below dereference it.
    ASSERT_NE(e->CaptionLabel(), nullptr);
    // The caption fits its label and stands left of the field, inside the row.
    EXPECT_GE(e->CaptionLabel()->width(), e->CaptionLabel()->sizeHint().width());
    EXPECT_GE(e->CaptionLabel()->x(), 0);
    EXPECT_LE(e->CaptionLabel()->x() + e->CaptionLabel()->width(), e->Edit()->x());
    // FullWidth is measured from the field's left edge, so adding that edge's position gives the
    // right end of the field with its attached control.
    EXPECT_LE(e->FullWidth() + e->Edit()->x(), e->width());
  }
  // The value 5 set above reads 2.5: this spin box takes its value in halves.
  EXPECT_EQ(j->Text(), QStringLiteral("2.5"));
  EXPECT_EQ(GuiTest::Screenshot(&form, "ControlsSampler"), "");
}
