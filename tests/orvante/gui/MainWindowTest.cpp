// The desktop program as a whole, in-process: the main window on the
// shipped sample project.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/MainForm.h"
#include "orvante/node/ShellServices.h"
#include "tests/LogCapture.h"
#include "tests/gui/GuiTest.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/FixForm.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/HelpForm.h"
#include "wutils/gui/WCompat.h"

TEST(MainWindow, RunsOnTheSampleProjectAndClosesCleanly) {
  TPrompts& promptsBefore = Prompts::Current();
  TClipboard& clipboardBefore = Clipboard::Current();
  QString title;
  std::string picture = "not taken";
  bool sawForm = false;
  std::string helpPage, helpFolder;
  // Once the loop runs the files have been opened: look, take the picture
  // and close the window, which ends the loop.
  std::string unexpected;
  QTimer::singleShot(0, [&] {
    // A question while the files open would wait for a person: refuse it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      unexpected = modal->windowTitle().toStdString();
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    }
    TMainForm* form = OrvanteGui::MainForm();
    if (!form) {
      QApplication::exit(2);
      return;
    }
    sawForm = true;
    // The main window's help database, on the help folder beside the program.
    if (TSingleHTMLHelpDatabase* help = TSingleHTMLHelpDatabase::Instance()) {
      helpPage = help->PageUrl("Main Window").toLocalFile().toStdString();
      helpFolder = help->HelpFolder();
    }
    title = form->windowTitle();
    picture = GuiTest::Screenshot(form, "MainWindow");
    form->close();
  });
  const int code = OrvanteGui::Run({"orvante", std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(unexpected, "");
  EXPECT_TRUE(sawForm);
  EXPECT_EQ(title.toStdString(), "co.ovt - ORVANTE");
  // The folder found when the window was made (the current folder changes
  // to the project's afterwards).
  EXPECT_TRUE(std::filesystem::path(helpFolder).is_absolute()) << helpFolder;
  EXPECT_EQ(helpPage, helpFolder + "/Orvante/mainwindow.htm");
  EXPECT_EQ(TSingleHTMLHelpDatabase::Instance(), nullptr);
  EXPECT_EQ(picture, "");
  EXPECT_EQ(OrvanteGui::MainForm(), nullptr);
  EXPECT_EQ(&Prompts::Current(), &promptsBefore);
  EXPECT_EQ(&Clipboard::Current(), &clipboardBefore);
}

TEST(MainWindow, AFailingWindowCommandIsShownAndLoggedByTheDocument) {
  // Inside the program a command's failure reaches the document's handler:
  // the system's box, and the full text in the log; the loop goes on.
  std::shared_ptr<GuiTest::TAnswered> box;
  bool ran = true;
  std::string logged;
  QTimer::singleShot(0, [&] {
    // After the program has connected its log.
    LogCapture log;
    box = GuiTest::AnswerModal(GuiTest::TAnswer::Accept);
    ran = GuiCommand::Run([] { throw std::logic_error("index 7 beyond the table"); });
    logged = log.Text();
    if (TMainForm* form = OrvanteGui::MainForm()) form->close();
  });
  EXPECT_EQ(OrvanteGui::Run({"orvante"}), 0);
  EXPECT_FALSE(ran);
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->Done);
  EXPECT_EQ(box->Text.toStdString(), "index 7 beyond the table");
  EXPECT_NE(logged.find("HandleException index 7 beyond the table"), std::string::npos) << logged;
}

namespace {
void DropFiles(QWidget* target, const QStringList& files) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& f : files)
    urls << QUrl::fromLocalFile(f);
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}
} // namespace

TEST(MainWindow, DroppedProjectsOpenAndUnsavedChangesAreAskedFor) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled(prompts);
  TGuiShell shell(nullptr);
  Global::TScopedShell shellInstalled(shell);
  TMainDocument document;
  document.EmptyMixtureItemClick();
  TMainForm form(document);
  shell.CaptionWindow = &form;
  form.show();
  const QString sample = QStringLiteral(ORVANTE_SAMPLES_DIR "/co.ovt");
  DropFiles(&form, {sample});
  EXPECT_EQ(form.windowTitle().toStdString(), "co.ovt - ORVANTE");
  ASSERT_NE(document.Mixture()->GetSpecies(0), nullptr);
  EXPECT_EQ(document.Mixture()->GetSpecies(0)->GetName(), "CO");

  // A changed project: closing asks, and Cancel keeps the window and the change.
  document.Mixture()->GetSpecies(0)->SetParameter(TSpecies::pConcentration, 0.25);
  ASSERT_TRUE(document.Mixture()->Modified());
  prompts.Asked.clear();
  prompts.Answers = {false};
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0].rfind("ConfirmOKCancel: ", 0), 0u) << prompts.Asked[0];
  EXPECT_EQ(document.Mixture()->GetSpecies(0)->GetParameter(TSpecies::pConcentration), 0.25);

  // A file that is not there: the system's message and no question, the
  // project kept with its changed mark.
  prompts.Asked.clear();
  DropFiles(&form, {QStringLiteral(ORVANTE_SAMPLES_DIR "/missing.ovt")});
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0].rfind("ErrorBox: ", 0), 0u) << prompts.Asked[0];
  EXPECT_NE(prompts.Asked[0].find("missing.ovt does not exist"), std::string::npos);
  EXPECT_EQ(document.Mixture()->GetSpecies(0)->GetParameter(TSpecies::pConcentration), 0.25);
  EXPECT_TRUE(document.Mixture()->Modified());

  prompts.Answers = {true};
  EXPECT_TRUE(form.close());
  shell.CaptionWindow = nullptr;
}

TEST(MainWindow, KeepsTheFormsTextSizePlacementAndHelp) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled(prompts);
  TGuiShell shell(nullptr);
  Global::TScopedShell shellInstalled(shell);
  TMainDocument document;
  TMainForm form(document);
  std::vector<std::string> pages;
  ASSERT_NE(TSingleHTMLHelpDatabase::Instance(), nullptr);
  TSingleHTMLHelpDatabase::Instance()->SetViewer([&](const QUrl& page) {
    pages.push_back(page.fileName().toStdString() + "#" + page.fragment().toStdString());
  });

  // First shown above and left of the work area: brought inside it.
  const QRect area = WCompat::ScreenAreaFor(&form);
  form.move(area.left() - 300, area.top() - 200);
  form.show();
  EXPECT_TRUE(form.Positioned);
  EXPECT_TRUE(area.contains(form.frameGeometry().topLeft()));

  // The text size reaches it while it is shown, and goes back exactly.
  const double size = form.font().pointSizeF();
  FixForm::ChangeApplicationScale(150);
  EXPECT_DOUBLE_EQ(form.font().pointSizeF(), size * 1.5);
  FixForm::ChangeApplicationScale(100);
  EXPECT_DOUBLE_EQ(form.font().pointSizeF(), size);

  // F1 on one of its controls asks for the window's page at the control.
  QWidget* plot = form.findChild<QWidget*>(QStringLiteral("G"));
  ASSERT_NE(plot, nullptr);
  QTest::keyClick(plot, Qt::Key_F1);
  EXPECT_EQ(pages, std::vector<std::string>{"mainform.htm#G"});
  form.hide();
}
