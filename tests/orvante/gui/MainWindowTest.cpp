// The desktop program as a whole, in-process: the main window on the
// shipped sample project.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "orvante/gui/GuiMain.h"
#include "orvante/gui/MainForm.h"
#include "tests/GuiTest.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

TEST(MainWindow, RunsOnTheSampleProjectAndClosesCleanly) {
  TPrompts& promptsBefore = Prompts::Current();
  TClipboard& clipboardBefore = Clipboard::Current();
  QString title;
  std::string picture = "not taken";
  bool sawForm = false;
  // Once the loop runs the files have been opened: look, take the picture
  // and close the window, which ends the loop.
  QTimer::singleShot(0, [&] {
    TMainForm* form = OrvanteGui::MainForm();
    if (!form) {
      QApplication::exit(2);
      return;
    }
    sawForm = true;
    title = form->windowTitle();
    picture = GuiTest::Screenshot(form, "MainWindow");
    form->close();
  });
  const int code = OrvanteGui::Run({"orvante", std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt"});
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(sawForm);
  EXPECT_EQ(title.toStdString(), "co.ovt - ORVANTE");
  EXPECT_EQ(picture, "");
  EXPECT_EQ(OrvanteGui::MainForm(), nullptr);
  EXPECT_EQ(&Prompts::Current(), &promptsBefore);
  EXPECT_EQ(&Clipboard::Current(), &clipboardBefore);
}
