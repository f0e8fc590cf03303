// The lines window's options dialog: it shows the model's options, OK
// copies all of them, a threshold that is no number changes none, and the
// sort-order list holds the "Sort on" captions without hot-key marks.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "orvante/gui/LineFrmOptDlg.h"
#include "tests/gui/GuiTest.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NewSpin.h"

namespace {

// Runs one options dialog twice against one model. AnswerModal is set up before each Execute
// because the edits have to happen while the modal dialog is open; accepting it then lets Execute
// return. The first pass reads the defaults and changes four options, and the second starts from
// what the first stored.
TEST(LineFrmOptDlg, OKCopiesEveryOptionABadNumberNone) {
  TLinesModel model;
  TLineFrmOptDlg dlg;
  std::string picture;
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget*) {
    EXPECT_EQ(dlg.MinIntensity->text(), "0.05");
    EXPECT_EQ(dlg.MinAssignedIntensity->text(), "0.25");
    ASSERT_EQ(dlg.DefaultSortOrder->count(), 8);
    EXPECT_EQ(dlg.DefaultSortOrder->itemText(6), "Standard Deviation");
    EXPECT_EQ(dlg.DefaultSortOrder->currentText(), "Frequency");
    picture = GuiTest::Screenshot(&dlg, "LineFrmOptDlg");
    dlg.ShowLines->SetValue(3);
    dlg.MinIntensity->clear();
    QTest::keyClicks(dlg.MinIntensity, "0.125");
    dlg.DiscardDuplicates->setChecked(false);
    dlg.DefaultSortOrder->setCurrentIndex(4);
  });
  ASSERT_TRUE(dlg.Execute(model));
  EXPECT_TRUE(answered->Done);
  EXPECT_EQ(picture, "");
  EXPECT_EQ(model.nLinesToShow, 3);
  EXPECT_DOUBLE_EQ(model.MinIntensity, 0.125);
  EXPECT_FALSE(model.DiscardDuplicates);
  EXPECT_EQ(model.DefaultSortOrder, "Strength");

  TScriptedPrompts prompts;
  Prompts::SetPrompts(&prompts);
  auto again = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget*) {
    // The caption comes from the model the first pass changed: index 4 of the list was stored as
    // "Strength".
    EXPECT_EQ(dlg.DefaultSortOrder->currentText(), "Strength");
    dlg.ShowLines->SetValue(7);
    dlg.MinIntensity->setText("0.5");
    // The two edits above are valid and only this one is not. The model must still hold 3 and
    // 0.125 afterwards, so a valid field may not be stored before the bad one is found.
    dlg.MinAssignedIntensity->setText("abc");
  });
  EXPECT_FALSE(dlg.Execute(model));
  Prompts::SetPrompts(nullptr);
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_NE(prompts.Asked[0].find("Bad number:abc"), std::string::npos) << prompts.Asked[0];
  EXPECT_EQ(model.nLinesToShow, 3);
  EXPECT_DOUBLE_EQ(model.MinIntensity, 0.125);
}

} // namespace
