// The pick question as a window: the grid shows the presets as marks and
// each channel's range, clicks on mark cells follow the model's rules, OK
// refuses what makes no answer, and installed as the loaders' pick hook it
// decides how a file with more channels than a loader can place is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "lforms/PickDest.h"
#include "orvante/app/Main.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/gui/GuiTest.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NGrid.h"

namespace {

// The order gives the grid columns: entry 0 is column 1, entry 3 is column 4, and Min and Max
// follow as columns 5 and 6.
const std::vector<std::string> kFour{"Frequency", "Intensity", "Frequency Std Dev",
                                     "Intensity Std Dev"};

// Clicks the cell as a user does (press and release on it).
void ClickCell(TNumberGrid* grid, int32_t row, int32_t col) {
  // The Qt model does not count the heading rows and columns. With one of each, grid cell (2, 1)
  // is model index (1, 0).
  const QModelIndex i = grid->model()->index(row - grid->FixedRows(), col - grid->FixedCols());
  // visualRect is in viewport coordinates, so the click must go to the viewport and not to the
  // grid widget.
  const QPoint at = grid->visualRect(i).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

TEST(PickDestForm, MarksRangesAndAnswer) {
  // The form is a single shared instance, so each test that calls Execute directly sets DestNames
  // again.
  TPickDestForm* form = TPickDestForm::Instance();
  ASSERT_EQ(form, TPickDestForm::Instance());
  form->DestNames = kFour;
  // One code per channel: 0 shows as a mark in column 1, 1 and 2 in column 2, 1000 and 1001 in
  // column 3.
  TIntegerArray dest{0, 1, 2, 1000, 1001};
  // Pairs of minimum and maximum, channel by channel: the first runs from 100 to 200, the fifth
  // from 0.3 to 0.4.
  const TDoubleArray minMax{100, 200, 0, 5, 0, 6, 0.1, 0.2, 0.3, 0.4};
  // Starts as a non-empty text, so the check for "" after Execute also fails if the callback never
  // ran.
  std::string picture = "not taken";
  std::vector<std::string> marks, mins, maxs;
  QString caption, explanation, allHint;
  // Execute blocks until the form is closed, so the answer is arranged beforehand. The callback
  // reads the form while it is open, and OK is pressed after it returns.
  GuiTest::AnswerModal(GuiTest::TAnswer::Button, "OK", [&](QWidget*) {
    TNumberGrid* g = form->Grid;
    for (int32_t row = 1; row <= 5; ++row) {
      // Collects the numbers of the marked columns: one mark in column 2 gives "2", marks in 2 and
      // 4 would give "24".
      std::string m;
      for (int32_t c = 1; c <= 4; ++c)
        if (g->GetValid(row, c)) m += char('0' + c);
      marks.push_back(m);
      mins.push_back(std::to_string(g->GetValue(row, 5)));
      maxs.push_back(std::to_string(g->GetValue(row, 6)));
    }
    caption = form->windowTitle();
    explanation = form->Label1->text();
    allHint = form->AllButton->toolTip();
    EXPECT_EQ(g->GetTitle(5), "Min");
    EXPECT_EQ(g->GetTitle(6), "Max");
    EXPECT_EQ(g->GetTitle(1), "Frequency");
    picture = GuiTest::Screenshot(form, "PickDestForm");
  });
  // The result 2 agrees with the two intensity channels, codes 1 and 2; the next test gets 3 for
  // three of them.
  EXPECT_EQ(form->Execute(dest, minMax, "/a/b/c/a_long_file_name_2024.txt", {}), 2);
  EXPECT_EQ(picture, "");
  EXPECT_EQ(marks, (std::vector<std::string>{"1", "2", "2", "3", "3"}));
  EXPECT_EQ(mins[0], std::to_string(100.0));
  EXPECT_EQ(maxs[4], std::to_string(0.4));
  EXPECT_EQ(caption, "Pick Channels for a_long_file_name_2024.txt");
  EXPECT_EQ(explanation.toStdString(), "/a/b/c/a_long_file_name_2024.txt has more than two data "
                                       "channels; please select the required channels");
  EXPECT_EQ(allHint, "Flag all unused channels as Intensity");
  EXPECT_EQ(dest, (TIntegerArray{0, 1, 2, 1000, 1001}));
}

TEST(PickDestForm, ClicksFollowTheRulesAndOKRefusesNoAnswer) {
  TPickDestForm* form = TPickDestForm::Instance();
  form->DestNames = kFour;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  // -1 stands for a channel without a mark, so only the first channel starts with one.
  TIntegerArray dest{0, -1, -1};
  bool stayedOpen = false;
  GuiTest::AnswerModal(GuiTest::TAnswer::Button, "OK", [&](QWidget*) {
    // A second axis turns the first into an intensity channel.
    ClickCell(form->Grid, 2, 1);
    // The model counts channels from 0 and the grid counts rows from 1, so Mark(0, 2) and
    // GetValid(1, 2) look at the same mark.
    EXPECT_TRUE(form->Model.Mark(0, 2));
    EXPECT_TRUE(form->Grid->GetValid(1, 2));
    EXPECT_FALSE(form->Grid->GetValid(1, 1));
    EXPECT_TRUE(form->Grid->GetValid(2, 1));
    QTest::mouseClick(form->NoneButton, Qt::LeftButton);
    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    // Has to be read here: the OK that follows the callback is accepted and closes the form.
    stayedOpen = form->isVisible();
    // All makes every unmarked channel an intensity, then OK answers.
    QTest::mouseClick(form->AllButton, Qt::LeftButton);
  });
  EXPECT_EQ(form->Execute(dest, {}, "short.txt", {"a", "", "c"}), 3);
  EXPECT_TRUE(stayedOpen);
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_NE(prompts.Asked[0].find("Select the channels to load"), std::string::npos)
      << prompts.Asked[0];
  EXPECT_EQ(dest, (TIntegerArray{1, 2, 3}));
  EXPECT_EQ(form->Grid->GetLbl(1), "a");
  // The second channel was given an empty title, so its row is labelled with its number instead.
  EXPECT_EQ(form->Grid->GetLbl(2), "2");

  // Cancel answers 0.
  GuiTest::AnswerModal(GuiTest::TAnswer::Reject);
  EXPECT_EQ(form->Execute(dest, {}, "<clipboard>", {}), 0);
  EXPECT_EQ(form->windowTitle(), "Pick Channels");
}

TEST(PickDestForm, AsThePickHookOfTheLoaders) {
  const std::string file = testing::TempDir() + "/five.txt";
  {
    // The inner block closes the stream, which flushes the file before the loader opens it.
    std::ofstream out(file);
    out << "1\t10\t0.1\t20\t0.2\n2\t11\t0.1\t21\t0.2\n3\t12\t0.1\t22\t0.2\n";
  }
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  TMainDocument doc;
  doc.PromptOnImportItem = true;
  // The hook stays installed until Uninstall, which is called right after the load so that later
  // tests do not meet the question.
  PickDest::Install();
  TPickDestForm* form = TPickDestForm::Instance();
  std::vector<std::string> titles;
  std::string caption, min1, max2;
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "OK", [&](QWidget*) {
    TNumberGrid* g = form->Grid;
    // The loader sets the number of destinations here, so the range columns are found from it: Min
    // at n + 1, Max at n + 2.
    for (int32_t c = 1; c <= form->Model.NDest(); ++c)
      titles.push_back(g->GetTitle(c));
    caption = form->windowTitle().toStdString();
    const int32_t n = form->Model.NDest();
    min1 = std::to_string(g->GetValue(1, n + 1));
    max2 = std::to_string(g->GetValue(2, n + 2));
    // Axis, two intensities, nothing else.
    form->Model.None();
    // Channels count from 0 and destinations from 1: channel 0 becomes the axis, channels 1 and 3
    // intensities, and the 0.1 and 0.2 columns stay unused.
    form->Model.SetMark(0, 1, true);
    form->Model.SetMark(1, 2, true);
    form->Model.SetMark(3, 2, true);
  });
  Global::AddOverlay(file, false, TResonanceUnits::cm1);
  PickDest::Uninstall();
  // Checked first, because without the question the captured strings would be empty and the later
  // failures misleading.
  ASSERT_TRUE(answered->Done) << "the pick question was not asked";
  EXPECT_EQ(caption, "Pick Channels for " + file.substr(file.find_last_of('/') + 1));
  ASSERT_EQ(titles.size(), 4u);
  EXPECT_NE(titles[1].find("Intensity"), std::string::npos) << titles[1];
  EXPECT_EQ(min1, std::to_string(1.0));
  EXPECT_EQ(max2, std::to_string(12.0));
  ASSERT_NE(doc.Overlays(), nullptr);
  ASSERT_EQ(doc.Overlays()->NPlots(), 2);
  // Plot 1 is the second intensity, channel 3, so its Y must be the file's fourth column: 20, 21,
  // 22.
  auto* second = dynamic_cast<TExperimentalPlot*>(doc.Overlays()->GetPlot(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->X, (TDoubleArray{1, 2, 3}));
  EXPECT_EQ(second->Y, (TDoubleArray{20, 21, 22}));
}

} // namespace
