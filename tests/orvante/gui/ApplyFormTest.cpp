// The overlay chooser through its real dialog: what OK and Cancel hand back,
// the check box and the value field, and the refusal when nothing suits.
#include <gtest/gtest.h>

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "orvante/gui/ApplyFrm.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/gui/GuiTest.h"
#include "utils/UCompat.h"

namespace {

// Runs the overlay prompt against a shell whose overlay collection the test controls. The fixture
// fills that collection with two plots and installs the shell for the length of a test. Because
// the prompt blocks until its dialog closes, a test first arms an answer with
// GuiTest::AnswerModal, whose hook inspects and changes the form while it is open. The returned
// node and the caller's checked and value variables then show what came back.
class TOverlayShell : public TShellServices {
public:
  TMNode* Overlays = nullptr;
  TMNode* GlobalOverlays() override { return Overlays; }
};

class ApplyFormTest : public testing::Test {
protected:
  void SetUp() override {
    shell.Overlays = overlays.get();
    scan1 = Add("scan1");
    scan2 = Add("scan2");
  }
  // The new plot belongs to the collection, so the returned pointer is borrowed. A null result
  // from FixupProperties means that nothing was wrong.
  TExperimentalPlot* Add(const std::string& name) {
    auto* p = TMNode::New<TExperimentalPlot>(overlays.get());
    p->SetName(name);
    p->X = {1, 2, 3};
    p->Y = {1, 2, 1};
    p->ClearSelection();
    EXPECT_EQ(p->FixupProperties(), nullptr);
    return p;
  }
  std::unique_ptr<TOverlays> overlays{TMNode::New<TOverlays>(nullptr)};
  TOverlayShell shell;
  // Declared after the shell and the overlays, so it is destroyed before them and the global shell
  // never outlives what it points to.
  Global::TScopedShell scope{shell};
  TExperimentalPlot* scan1 = nullptr;
  TExperimentalPlot* scan2 = nullptr;
  const TMNodeClass plots = &TExperimentalPlot::StaticClassInfo();
};

TEST_F(ApplyFormTest, OKHandsBackTheChoiceTheBoxAndTheValue) {
  bool checked = false;
  std::string value = "1.5";
  // Starts non-empty because an empty string is the screenshot's success value; a hook that never
  // ran would fail the check below.
  std::string picture = "not taken";
  QString valueLabel;
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* w) {
    auto* form = static_cast<TApplyForm*>(w);
    picture = GuiTest::Screenshot(form, "ApplyForm");
    // Two entries are "All" and scan2: scan1, passed as the plot to leave out, is not offered to
    // itself.
    EXPECT_EQ(form->OverlayComboBox->count(), 2);
    form->OverlayComboBox->setCurrentIndex(1);
    form->CheckBox->setChecked(true);
    valueLabel = form->ValueLabel->text();
    form->ValueText->setText("2.5");
  });
  TMNode* chosen = ApplyFrm::PromptForOverlay(nullptr, "Join scan1 To", checked, "Scale plot", true,
                                              value, "Factor", plots, scan1, false);
  EXPECT_EQ(answered->Title, "Join scan1 To");
  EXPECT_EQ(picture, "");
  EXPECT_EQ(chosen, scan2); // entry 0 is "All"
  EXPECT_TRUE(checked);
  EXPECT_EQ(value, "2.5");
  EXPECT_EQ(valueLabel, "Factor :");

  // "All" is the collection itself.
  GuiTest::AnswerModal(GuiTest::TAnswer::Accept);
  EXPECT_EQ(ApplyFrm::PromptForOverlay(nullptr, "Apply Calibration To", checked, "", true, value,
                                       "", plots, nullptr, false),
            overlays.get());
}

TEST_F(ApplyFormTest, CancelAndHiddenBoxLeaveTheCallersValues) {
  bool checked = true;
  std::string value = "keep";
  GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [](QWidget* w) {
    auto* form = static_cast<TApplyForm*>(w);
    form->CheckBox->setChecked(false);
    form->ValueText->setText("changed");
  });
  EXPECT_EQ(ApplyFrm::PromptForOverlay(nullptr, "Join To", checked, "Scale Plot", false, value,
                                       "Value", plots, nullptr, false),
            nullptr);
  EXPECT_TRUE(checked);
  EXPECT_EQ(value, "keep");

  bool boxVisible = true;
  GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* w) {
    auto* form = static_cast<TApplyForm*>(w);
    boxVisible = form->CheckBox->isVisible();
    form->CheckBox->setChecked(false);
  });
  // With the "All" argument false, entry 0 is the first plot. The empty caption hides the box, so
  // unchecking it in the hook must not reach the caller's variable.
  EXPECT_EQ(ApplyFrm::PromptForOverlay(nullptr, "Apply Calibration To", checked, "", false, value,
                                       "", plots, nullptr, false),
            scan1);
  EXPECT_FALSE(boxVisible);
  EXPECT_TRUE(checked);
  EXPECT_EQ(value, "keep");
}

TEST_F(ApplyFormTest, NothingSuitableIsRefusedWithoutAWindow) {
  std::unique_ptr<TOverlays> one{TMNode::New<TOverlays>(nullptr)};
  auto* only = TMNode::New<TExperimentalPlot>(one.get());
  only->SetName("scan1");
  // The sole plot is also the one left out and "All" is not offered, which leaves the list empty.
  shell.Overlays = one.get();
  bool checked = false;
  std::string value;
  bool windowShown = false;
  // Armed although no dialog should open, so that a window opened by mistake would be closed and
  // recorded instead of blocking the test.
  auto answered =
      GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [&](QWidget*) { windowShown = true; });
  try {
    ApplyFrm::PromptForOverlay(nullptr, "Join scan1 To", checked, "Scale plot", false, value, "",
                               plots, only, false);
    ADD_FAILURE() << "no error raised";
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "No suitable overlays");
  }
  // Let the armed answer run out, so it cannot answer a later dialog.
  for (int i = 0; i < 300; ++i)
    QApplication::processEvents();
  EXPECT_FALSE(windowShown);
  EXPECT_FALSE(answered->Done);
}

} // namespace
