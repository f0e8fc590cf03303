// The line-list export options: the format a file name selects, the listing
// level of each format, the decade steps of the threshold arrows, and what
// the dialog hands back on OK and Cancel.
#include <gtest/gtest.h>

#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "orvante/gui/LineExportOptions.h"
#include "tests/gui/GuiTest.h"
#include "wutils/gui/NewSpin.h"

namespace {

TEST(LineExportOptions, FormatFromTheFileName) {
  // Case does not matter, and only the last path component counts: "d.txt/a" has its dot in the
  // folder, so it gets the "Info+Text" of a name without an extension, as does the unlisted
  // ".dat".
  const std::pair<const char*, const char*> cases[] = {
      {"a.CSV", "CSV"},       {"a.csv", "CSV"},   {"a.txt", "Text"},        {"a.bin", "Binary"},
      {"a.dat", "Info+Text"}, {"a", "Info+Text"}, {"d.txt/a", "Info+Text"},
  };
  // The format's number indexes FormatNames(), so a reordering of either the names or the formats
  // fails here.
  for (const auto& [file, format] : cases)
    EXPECT_EQ(LineExportOptions::FormatNames()[size_t(LineExportOptions::DefaultFormatFor(file))],
              format)
        << file;
}

TEST(LineExportOptions, ListingLevelOfEachFormat) {
  const TPrintLevel levels[] = {TPrintLevel::plLineList, TPrintLevel::plText, TPrintLevel::plCSV,
                                TPrintLevel::plBinary, TPrintLevel::plLineList};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(LineExportOptions::PrintLevelFor(i), levels[i]) << i;
  EXPECT_EQ(LineExportOptions::PrintLevelFor(-1), TPrintLevel::plLineList); // no selection
}

// The tolerance is relative because the thresholds span decades: for 1e-05 it allows 1e-17. An
// expected value of zero would demand an exact match, so b must be the expected value.
bool Near(double a, double b) {
  return std::abs(a - b) <= 1e-12 * std::abs(b);
}

TEST(LineExportOptions, ThresholdArrowsStepByDecades) {
  TLineExportOptions form;
  form.show();
  TFixedSpin* spin = form.ThresholdSpin;
  EXPECT_LT(spin->Places(), 0);
  struct Case {
    double from;
    bool up;
    double to;
  };
  // An arrow multiplies or divides by ten. Zero has no decade and steps as if it were 1e-06, to
  // 1e-05 or 1e-07, while 1 is the upper limit and stays.
  const Case cases[] = {{1e-06, true, 1e-05}, {0, true, 1e-05}, {0, false, 1e-07}, {1, true, 1}};
  for (const Case& c : cases) {
    spin->SetValue(c.from);
    QToolButton* arrow = c.up ? spin->UpDown()->UpButton() : spin->UpDown()->DownButton();
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_TRUE(Near(spin->CurrentValue(), c.to))
        << c.from << (c.up ? " up: " : " down: ") << spin->CurrentValue();
  }
}

TEST(LineExportOptions, ExecuteHandsBackTheChoice) {
  TLineExportOptions* form = TLineExportOptions::Instance();
  // There is one shared dialog, so whatever is set on it here outlasts each Execute.
  EXPECT_EQ(form, TLineExportOptions::Instance());
  auto* group = form->findChild<QGroupBox*>("ThresholdAppliesToGroup");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Theshold Applies To:");

  form->ThresholdSpin->SetValue(1e-03);
  // Screenshot returns an empty text on success, so this start value makes the check below fail if
  // the handler never ran.
  std::string picture = "not taken";
  // The answer is arranged before Execute, which returns only after the dialog is closed; the
  // handler runs while it is open.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget*) {
    EXPECT_EQ(form->FileFormat->currentText(), "CSV");
    picture = GuiTest::Screenshot(form, "LineExportOptions");
    form->ThresholdAppliesTo->button(2)->setChecked(true);
    form->InPlotRangeCheck->setChecked(true);
  });
  std::optional<TLineExportChoice> choice = form->Execute("lines.csv");
  EXPECT_EQ(picture, "");
  ASSERT_TRUE(answered->Done);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->FormatPosition, 2);
  EXPECT_EQ(choice->Level, TPrintLevel::plCSV);
  EXPECT_TRUE(Near(choice->Threshold, 1e-03));
  EXPECT_EQ(choice->AppliesTo, 2);
  EXPECT_TRUE(choice->InPlotRange);

  // "Fit File Format" shares Info+Text's level; its position tells it apart.
  GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {},
                       [&](QWidget*) { form->FileFormat->setCurrentIndex(4); });
  choice = form->Execute("lines.dat");
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->FormatPosition, 4);
  EXPECT_EQ(choice->Level, TPrintLevel::plLineList);
  // The values stay for the next export.
  EXPECT_TRUE(form->InPlotRangeCheck->isChecked());

  GuiTest::AnswerModal(GuiTest::TAnswer::Reject);
  // Cancel is told from a choice by the empty optional, not by a special format position.
  EXPECT_FALSE(form->Execute("lines.txt").has_value());
}

} // namespace
