// The binary import options dialog: its controls as it starts, the choices
// it hands back on OK and keeps after Cancel, a bad number held back, and
// a whole load through the loader with the dialog as its options hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "orvante/gui/BinaryImportDlg.h"
#include "tests/gui/GuiTest.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NewSpin.h"

namespace {

// Keeps what a load reports.
class TKeepConnector : public TExperimentalPlotLoaderConnector {
public:
  TKeepConnector() : TExperimentalPlotLoaderConnector(nullptr, "raw.bin") {}
  void SetLineList(int, bool) override {}
  // Whatever is loaded into a further connector stays there; the test looks at the first one only.
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int) override {
    return std::make_unique<TKeepConnector>();
  }
};

// The options hook and the last options are shared by the whole program, so each test saves them,
// works on a newly made dialog and puts them back.
class BinaryImportDlgTest : public testing::Test {
protected:
  void SetUp() override {
    // Read before the dialog is made, so that TearDown brings back the hook as it was without the
    // dialog.
    saved = BinaryImport::OptionsHook;
    last = BinaryImport::LastOptions();
    dlg = BinaryImportDlg::MakeBinaryImportDlg();
  }
  void TearDown() override {
    // The dialog goes first and the hook is restored after it, so the saved hook has the last word
    // whatever freeing does.
    BinaryImportDlg::FreeBinaryImportDlg();
    BinaryImport::OptionsHook = saved;
    // LastOptions hands out a reference; the assignment writes the shared options themselves.
    BinaryImport::LastOptions() = last;
  }
  TBinaryImportDlg* dlg = nullptr;
  BinaryImport::TOptionsHook saved;
  TBinaryImportOptions last;
};

TEST_F(BinaryImportDlgTest, StartsWithTheDesignedControls) {
  EXPECT_EQ(dlg, TBinaryImportDlg::Instance());
  EXPECT_EQ(dlg->windowTitle(), "Binary Import Options");
  EXPECT_EQ(dlg->BytesPerValueSpin->Value(), 2);
  EXPECT_EQ(dlg->BytesPerValueSpin->MinValue, 1);
  EXPECT_EQ(dlg->BytesPerValueSpin->MaxValue, 16);
  EXPECT_EQ(dlg->SkipSpin->Value(), 0);
  EXPECT_EQ(dlg->SkipSpin->MinValue, 0);
  // Equal limits of 0 do not confine the field to 0: the next test types 12 and gets 12 back.
  EXPECT_EQ(dlg->SkipSpin->MaxValue, 0);
  EXPECT_EQ(dlg->MSBCheck->text(), "Most Significant Byte First");
  EXPECT_TRUE(dlg->MSBCheck->isChecked());
  EXPECT_EQ(dlg->SignedCheck->text(), "Signed Values");
  EXPECT_TRUE(dlg->SignedCheck->isChecked());
  EXPECT_EQ(dlg->TypeRadioGroup->title(), "Number Type");
  std::vector<std::string> types;
  for (QAbstractButton* b : dlg->TypeButtons->buttons())
    types.push_back(b->text().toStdString());
  // The order matters, as a button's id is the NumberType handed back: button 1 gives NumberType
  // 1.
  EXPECT_EQ(types, (std::vector<std::string>{"Integer", "IEEE Floating Point", "Other Real"}));
  EXPECT_EQ(dlg->TypeButtons->checkedId(), 0);
  EXPECT_TRUE(dlg->OKButton->isDefault());
  EXPECT_EQ(dlg->CancelButton->text(), "Cancel");

  std::string picture = "not taken";
  // Set up before Execute, which returns only once the dialog is closed; the callback runs while
  // it is open. The start value of picture makes a callback that never ran fail below.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [&](QWidget*) {
    picture = GuiTest::Screenshot(dlg, "BinaryImportDlg");
  });
  TBinaryImportOptions o;
  EXPECT_FALSE(dlg->Execute(o));
  EXPECT_TRUE(answered->Done);
  EXPECT_EQ(picture, "");
  // The group stands to the right of the check boxes, the buttons below all.
  EXPECT_GT(dlg->TypeRadioGroup->x(), dlg->MSBCheck->x() + dlg->MSBCheck->width() - 1);
  // Both positions are mapped to the dialog because y() alone counts from each widget's own
  // parent.
  EXPECT_GT(dlg->OKButton->mapTo(dlg, QPoint(0, 0)).y(),
            dlg->SkipSpin->mapTo(dlg, QPoint(0, 0)).y());
}

TEST_F(BinaryImportDlgTest, HandsBackTheChoicesAndKeepsThemAfterCancel) {
  TBinaryImportOptions o;
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "OK", [&](QWidget*) {
    dlg->BytesPerValueSpin->SetText("8");
    dlg->MSBCheck->setChecked(false);
    dlg->SignedCheck->setChecked(false);
    dlg->SkipSpin->SetText("12");
    dlg->TypeButtons->button(1)->setChecked(true);
  });
  EXPECT_TRUE(dlg->Execute(o));
  EXPECT_TRUE(answered->Done);
  EXPECT_EQ(o.BytesPerValue, 8);
  EXPECT_FALSE(o.MSBFirst);
  EXPECT_FALSE(o.Signed);
  EXPECT_EQ(o.SkipBytes, 12);
  EXPECT_EQ(o.NumberType, 1);

  // Typed, then cancelled: the option takes it and the field still shows it.
  answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "Cancel",
                                  [&](QWidget*) { dlg->SkipSpin->SetText("7"); });
  // The result is the only sign of a cancel: o has changed from 12 to 7 all the same.
  EXPECT_FALSE(dlg->Execute(o));
  EXPECT_EQ(o.SkipBytes, 7);
  QString shown;
  answered = GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {},
                                  [&](QWidget*) { shown = dlg->SkipSpin->Text(); });
  dlg->Execute(o);
  EXPECT_EQ(shown, "7");

  // Options changed elsewhere are shown when the dialog opens.
  o.BytesPerValue = 4;
  o.NumberType = 2;
  // Start values that differ from the expected 4 and 2, so a callback that did not run is noticed.
  int shownBytes = 0, shownType = -1;
  answered = GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [&](QWidget*) {
    shownBytes = dlg->BytesPerValueSpin->Value();
    shownType = dlg->TypeButtons->checkedId();
  });
  dlg->Execute(o);
  EXPECT_EQ(shownBytes, 4);
  EXPECT_EQ(shownType, 2);
}

TEST_F(BinaryImportDlgTest, ABadNumberKeepsTheDialogOpenAndItsOption) {
  TScriptedPrompts prompts;
  // The warning is recorded here instead of waiting for an answer on the screen.
  Prompts::TScopedPrompts scoped{prompts};
  TBinaryImportOptions o;
  bool stillOpen = false;
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [&](QWidget* modal) {
    dlg->BytesPerValueSpin->SetText("17");
    dlg->OKButton->click();
    // Read inside the callback, right after the click and before the Reject that finally closes
    // the dialog.
    stillOpen = modal->isVisible();
  });
  EXPECT_FALSE(dlg->Execute(o));
  EXPECT_TRUE(stillOpen);
  // The whole list is compared, so the closing Reject must not warn a second time about the 17.
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{"Warn: 17 out of range (1 to 16)"});
  EXPECT_EQ(o.BytesPerValue, 2);
}

TEST_F(BinaryImportDlgTest, TheLoaderAsksTheDialog) {
  // 2-byte signed numbers, least significant byte first: 1, -2.
  TMemoryStream stream(std::string("\x01\x00\xFE\xFF", 4));
  TKeepConnector connector;
  TBinaryFileLoader loader(connector, stream, "raw.bin", TResonanceUnits::cm1,
                           TIntensityUnits::Arbitrary);
  TextChannel log;
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "OK",
                                       [&](QWidget*) { dlg->MSBCheck->setChecked(false); });
  // The load has to succeed before the connector's data are worth comparing, hence ASSERT.
  ASSERT_TRUE(loader.DoLoad(log, false));
  EXPECT_TRUE(answered->Done);
  // The stream holds no positions, so the points are numbered from 0.
  EXPECT_EQ(connector.Data[0], (std::vector<double>{0, 1}));
  // Bytes 01 00 give 0x0001 = 1, and FE FF give 0xFFFE = 65534, less 65536 = -2. With the box left
  // ticked they would read 256 and -257.
  EXPECT_EQ(connector.Data[1], (std::vector<double>{1, -2}));
  // The choice made in the dialog ends up in the shared options, which is why the fixture restores
  // them.
  EXPECT_FALSE(BinaryImport::LastOptions().MSBFirst);
}

} // namespace
