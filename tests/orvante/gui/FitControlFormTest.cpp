// The "Fit Control" dialog: what Setup shows for each way the constants
// window calls it, the answer of each button, and the scale check that
// keeps the dialog open on a bad number unless it is cancelled.
#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/FitControlFrm.h"
#include "tests/gui/GuiTest.h"
#include "wutils/Prompts.h"

namespace {

// Runs one shared dialog instance through Setup, exec and done. Setup decides from its two node
// pointers which controls show, a button's answer comes back as the exec result, and Scale() reads
// the number in the edit box. The instance outlives each test and would carry its scale text into
// the next one, so SetUp writes 0.001 first. Message boxes in the last test go to a scripted
// recorder.
struct FitControlFormTest : testing::Test {
  std::unique_ptr<TMixture> mixture{TMNode::New<TMixture>(nullptr)};
  TFitControlForm* form = TFitControlForm::Instance();
  void SetUp() override { form->ScaleEdit->setText(QStringLiteral("0.001")); }
};

TEST_F(FitControlFormTest, SetupFollowsRootAndCurrent) {
  form->Setup(mixture.get(), mixture.get(), "Fix all Parameters in:");
  EXPECT_TRUE(form->GlobalButton->isEnabled());
  EXPECT_EQ(form->GlobalButton->text(), QStringLiteral("Mixture"));
  EXPECT_TRUE(form->ScaleEdit->isHidden());
  EXPECT_EQ(form->PromptLabel->text(), QStringLiteral("Fix all Parameters in:"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Fit Control"));

  // Only the first pointer has become null, so the Global button hangs on that one.
  form->Setup(nullptr, mixture.get(), "Float all non-zero parameters in:");
  EXPECT_FALSE(form->GlobalButton->isEnabled());

  // A null second pointer brings out the scale box; the caller's prompt then moves to the window
  // title because the label is needed for the scale.
  form->Setup(mixture.get(), nullptr, "Set all increments in:");
  EXPECT_FALSE(form->ScaleEdit->isHidden());
  EXPECT_EQ(form->PromptLabel->text(), QStringLiteral("&Scale factor from standard deviation:"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Set all increments in:"));
}

TEST_F(FitControlFormTest, EachButtonGivesItsAnswerAndTheScale) {
  struct Case {
    const char* button;
    int result;
  };
  const Case cases[] = {{"Current", TFitControlForm::mrCurrent},
                        {"Current and Below", TFitControlForm::mrBelow},
                        {"Mixture", TFitControlForm::mrGlobal},
                        {"Cancel", TFitControlForm::mrCancel}};
  for (const Case& c : cases) {
    form->Setup(mixture.get(), nullptr, "Set all increments in:");
    // exec blocks until the dialog closes, so the answer has to be arranged before it is called.
    auto answered =
        GuiTest::AnswerModal(GuiTest::TAnswer::Button, QString::fromUtf8(c.button), [](QWidget* w) {
          auto* f = static_cast<TFitControlForm*>(w);
          // The blanks must not spoil the number: " 0.01 " reads as 0.01, after Cancel too.
          f->ScaleEdit->setText(QStringLiteral(" 0.01 "));
        });
    EXPECT_EQ(form->exec(), c.result) << c.button;
    EXPECT_TRUE(answered->Done) << c.button;
    EXPECT_DOUBLE_EQ(form->Scale(), 0.01) << c.button;
  }
  // The screenshot as the Set Increments command shows it.
  form->Setup(mixture.get(), nullptr, "Set all increments in:");
  EXPECT_EQ(GuiTest::Screenshot(form, "FitControlForm"), "");
  form->hide();
}

TEST_F(FitControlFormTest, BadScaleKeepsTheDialogOpenEmptyScaleIsTheDefault) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  form->Setup(mixture.get(), nullptr, "Set all increments in:");
  // With show instead of exec the test can call done itself and tell from the visibility whether
  // the answer was accepted.
  form->show();
  form->ScaleEdit->setText(QStringLiteral("x"));
  form->done(TFitControlForm::mrCurrent);
  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "Inform: Bad number:x");
  // Cancel leaves whatever the text.
  form->done(TFitControlForm::mrCancel);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), TFitControlForm::mrCancel);
  EXPECT_EQ(prompts.Asked.size(), 1u);
  form->show();
  // Blanks alone count as no entry: done puts 0.001 back and closes without a second message.
  form->ScaleEdit->setText(QStringLiteral("  "));
  form->done(TFitControlForm::mrCurrent);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->ScaleEdit->text(), QStringLiteral("0.001"));
  EXPECT_DOUBLE_EQ(form->Scale(), 0.001);
  EXPECT_EQ(prompts.Asked.size(), 1u);
}

} // namespace
