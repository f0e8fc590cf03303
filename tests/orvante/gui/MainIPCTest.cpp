// The main window on the inter-process channel, offscreen: its server from
// the first showing (read through the event loop's notifier, or through the
// main-thread queue when it has a reader thread), the editors' waits that
// keep the windows alive, the log window's fit commands that ask the
// editors first and its Edit button, with the channel tests' peer program as
// the editor or the other copy.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "orvante/app/FitCycle.h"
#include "orvante/app/IPCRequests.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/MainIPC.h"
#include "orvante/gui/WaitGUI.h"
#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/gui/FreshHome.h"
#include "tests/wutils/IPCTestSupport.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"
#include "wutils/SlaveEdit.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/QtPrompts.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& file) {
  std::ifstream f(file);
  std::vector<std::string> r;
  for (std::string l; std::getline(f, l);)
    r.push_back(l);
  return r;
}

int64_t Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// Runs the event loop until the condition holds (at most 10 s).
template <class F> bool Until(F done) {
  const auto start = std::chrono::steady_clock::now();
  while (!done() && Ms(start) < 10000)
    QTest::qWait(5);
  return done();
}

class MainIPCTest : public testing::Test {
protected:
  MainIPCTest() : shell(nullptr), installedShell(shell) {
    const char* user = std::getenv("USER");
    m_user = user ? user : "";
    setenv("USER", "tester", 1);
    // The pipes go to the test's own TMPDIR.
    unsetenv("TEMP");
    unsetenv("TMP");
    Dir = (home.Folder("files") / "").string();
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
  }
  ~MainIPCTest() override {
    if (form) CloseForm();
    SlaveEdit::EditorSetting.clear();
    GuiCommand::SetFailureHandler(nullptr);
    LogUnit::Dispatcher().FitType = TFitEntry::feLine;
    LogUnit::Dispatcher().CalibrationFit = nullptr;
    IPCcompat::StopServer();
    setenv("USER", m_user.c_str(), 1);
  }
  void ShowForm(bool withServer = true) {
    document = std::make_unique<TMainDocument>();
    form = std::make_unique<TMainForm>(*document);
    shell.CaptionWindow = form.get();
    form->show();
    QApplication::processEvents();
    if (!withServer) return;
    ASSERT_NE(IPCcompat::IPCServer(), nullptr);
    Own = IPCcompat::IPCServer()->ServerID;
  }
  void CloseForm() {
    shell.CaptionWindow = nullptr;
    if (document->Mixture()) document->Mixture()->SetThisModified(false);
    form.reset();
    document.reset();
  }
  std::string Project(const std::string& name) {
    const std::string file = Dir + name;
    std::ofstream(file) << "<?xml version=\"1.0\"?>\n<Mixture Name=\"p\" Comment=\"small\"/>\n";
    return file;
  }

  TFreshHome home;
  TGuiShell shell;
  Global::TScopedShell installedShell;
  std::unique_ptr<TMainDocument> document;
  std::unique_ptr<TMainForm> form;
  std::string Dir, Own;
  std::vector<std::string> Failures;

private:
  std::string m_user;
};

} // namespace

TEST_F(MainIPCTest, TheFirstShowingStartsTheServerServedByTheEventLoop) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  CommandLine::InstallWaitGUI();
  for (int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    Worker::StartWorkers(workers, &TOrvanteWorker::Create);
    ShowForm();
    EXPECT_EQ(Own, std::string(IPCcompat::OrvanteBase) + "_tester-1");
    EXPECT_EQ(IPCcompat::IPCIsThreaded(), workers > 0);
    const std::string pipe = IPCcompat::IPCServer()->PipeName();
    const std::string file = Project("open.ovt");
    document->LoadFile(file, false);
    const std::string log = Dir + "peer" + std::to_string(workers) + ".log";
    {
      TPeer peer;
      ASSERT_TRUE(peer.Start({"server", IPCcompat::EditorBase, "none", log}));
      // A sender that dies in mid-record: its bytes are dropped once the
      // pipe has been quiet, and the next request is read whole.
      {
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "\x01\x03\x00\x00\x00\x40", 6), 6);
        close(fd);
      }
      QTest::qWait(250);
      IPCcompat::Send3(Own, "?", peer.ID, file);
      // Served by the event loop alone: nobody polls the pipe here.
      QTest::qWait(200);
      ASSERT_TRUE(peer.Quit());
    }
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"y|" + Own + "|" + file, "quit||"}));
    // A record still unread when the window goes is never answered.
    {
      TPeer peer;
      ASSERT_TRUE(peer.Start({"server", IPCcompat::EditorBase, "none", log + ".2"}));
      IPCcompat::Send3(Own, "?", peer.ID, file);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      CloseForm();
      EXPECT_EQ(IPCcompat::IPCServer(), nullptr);
      EXPECT_FALSE(fs::exists(pipe));
      QTest::qWait(50);
      ASSERT_TRUE(peer.Quit());
    }
    EXPECT_EQ(Lines(log + ".2"), std::vector<std::string>{"quit||"});
  }
  Worker::StartWorkers(0, nullptr);
  CommandLine::UninstallWaitGUI();
}

TEST_F(MainIPCTest, TheWaitKeepsTheWindowsAliveAndAnswersCrossedRequests) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  ShowForm();
  {
    TPeer editor;
    ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "s=y,delay=300", Dir + "e.log"}));
    bool fired = false;
    QTimer::singleShot(50, form.get(), [&] {
      fired = true;
      // The window whose command waits does not close under it.
      form->close();
    });
    EXPECT_TRUE(SlaveEdit::SaveAllWindows(IPCcompat::OrvanteBase));
    EXPECT_TRUE(fired);
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(editor.Quit());
  }
  // The other copy asks us to save before it answers our own request: we
  // answer it inside our wait, with the server read by the event loop or by
  // its own thread.
  CommandLine::InstallWaitGUI();
  for (int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    if (workers > 0) {
      CloseForm();
      Worker::StartWorkers(workers, &TOrvanteWorker::Create);
      ShowForm();
      ASSERT_TRUE(IPCcompat::IPCIsThreaded());
    }
    const std::string log = Dir + "c" + std::to_string(workers) + ".log";
    TPeer copy;
    ASSERT_TRUE(copy.Start({"server", IPCcompat::OrvanteBase, "s=y,counter", log}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SlaveEdit::SaveAllWindows(IPCcompat::OrvanteBase));
    EXPECT_LT(Ms(start), 800);
    ASSERT_TRUE(copy.Quit());
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"s|" + Own + "|", "y|" + Own + "|", "quit||"}));
  }
  Worker::StartWorkers(0, nullptr);
  CommandLine::UninstallWaitGUI();
}

TEST_F(MainIPCTest, LoadRequestsWaitForTheCalculation) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  ShowForm();
  const std::string file = Project("loaded.ovt");
  ASSERT_FALSE(Global::BeginCalculation(false));
  IPCcompat::Send3(Own, "load", file, "12");
  ASSERT_TRUE(Until([] { return MainIPC::Requests()->HeldCount() == 1; }));
  QTest::qWait(150);
  EXPECT_TRUE(document->FileName.empty());
  Global::EndCalculation();
  form->RequestUpdateActions();
  EXPECT_TRUE(Until([&] { return document->FileName == file; }));
  EXPECT_EQ(MainIPC::Requests()->HeldCount(), 0u);
  // Nor while a dialog waits for the user.
  const std::string other = Project("other.ovt");
  {
    QDialog dialog(form.get());
    dialog.setModal(true);
    dialog.show();
    IPCcompat::Send3(Own, "load", other, "");
    ASSERT_TRUE(Until([] { return MainIPC::Requests()->HeldCount() == 1; }));
    form->RequestUpdateActions();
    QTest::qWait(150);
    EXPECT_EQ(document->FileName, file);
  }
  EXPECT_TRUE(Until([&] { return document->FileName == other; }));
}

TEST_F(MainIPCTest, FitCommandsAskTheEditorsFirst) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  ShowForm();
  auto log = std::make_unique<TLogForm>();
  int fits = 0;
  LogUnit::Dispatcher().FitType = TFitEntry::feCalibration;
  LogUnit::Dispatcher().CalibrationFit = [&] { ++fits; };
  struct TCase {
    const char* Answer; // nullptr: no editor runs
    int Fits;
  };
  for (const TCase& c : {TCase{"s=n", 0}, TCase{"s=y", 1}, TCase{nullptr, 1}}) {
    SCOPED_TRACE(c.Answer ? c.Answer : "none");
    fits = 0;
    TPeer editor;
    if (c.Answer) {
      ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, c.Answer, Dir + "f.log"}));
    }
    const auto start = std::chrono::steady_clock::now();
    log->FitOnceItem->trigger();
    EXPECT_EQ(fits, c.Fits);
    if (!c.Answer) {
      EXPECT_LT(Ms(start), 100);
    } else {
      ASSERT_TRUE(editor.Quit());
    }
  }
  // The right button over the fit button fits the clipboard without asking.
  {
    TPeer editor;
    ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "s=n", Dir + "r.log"}));
    fits = 0;
    QTest::mouseClick(log->FitSpeed, Qt::RightButton, {}, log->FitSpeed->rect().center());
    EXPECT_EQ(fits, 1);
    ASSERT_TRUE(editor.Quit());
    EXPECT_EQ(Lines(Dir + "r.log"), std::vector<std::string>{"quit||"});
  }
  // An abort during the wait refuses: the fit does not start.
  {
    TPeer editor;
    ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "s=y,delay=300", Dir + "a.log"}));
    fits = 0;
    QTimer::singleShot(50, log.get(), [] { Worker::Aborted = true; });
    const auto start = std::chrono::steady_clock::now();
    log->FitOnceItem->trigger();
    EXPECT_LT(Ms(start), 250);
    Worker::Aborted = false;
    EXPECT_EQ(fits, 0);
    ASSERT_TRUE(editor.Quit());
  }
  // One cycle at a time: a fit pressed inside the wait does nothing.
  {
    TPeer editor;
    ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "s=y,delay=200", Dir + "w.log"}));
    fits = 0;
    QTimer::singleShot(50, log.get(), [&] { log->FitOnceItem->trigger(); });
    log->FitOnceItem->trigger();
    EXPECT_EQ(fits, 1);
    ASSERT_TRUE(editor.Quit());
  }
  log.reset();
}

TEST_F(MainIPCTest, EditAsksBeforeCreatingAMissingFile) {
  TQtPrompts qt;
  Prompts::TScopedPrompts scope(qt);
  ShowForm();
  auto log = std::make_unique<TLogForm>();
  log->show();
  log->UpdateActions();
  ASSERT_TRUE(log->EditButton->isEnabled());
  // No name: the information box, and nothing is sent.
  {
    TPeer editor;
    ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "?=y", Dir + "none.log"}));
    auto box = GuiTest::AnswerModal(GuiTest::TAnswer::Accept);
    QTest::mouseClick(log->EditButton, Qt::LeftButton);
    EXPECT_TRUE(box->Done);
    EXPECT_EQ(box->Title.toStdString(), "Information");
    EXPECT_EQ(box->Text.toStdString(), "Please choose a name for the file before editing it");
    ASSERT_TRUE(editor.Quit());
    EXPECT_EQ(Lines(Dir + "none.log"), std::vector<std::string>{"quit||"});
  }
  // A missing file, no editor running: the question, No by default.
  SlaveEdit::EditorSetting = IPC_PEER_PATH; // writes <file>.args when started
  const std::string file = Dir + "new.lin";
  log->ObsFileName->SetText(QString::fromStdString(file));
  std::string shot, defaultButton;
  auto no = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "No", [&](QWidget* w) {
    shot = GuiTest::Screenshot(w, "EditorCreateFile");
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->defaultButton())
      defaultButton = GuiTest::PlainText(b->defaultButton()->text()).toStdString();
  });
  QTest::mouseClick(log->EditButton, Qt::LeftButton);
  EXPECT_TRUE(no->Done);
  EXPECT_EQ(shot, "");
  EXPECT_EQ(no->Text.toStdString(), "File " + file + " does not exist. Create it?");
  EXPECT_EQ(defaultButton, "No");
  EXPECT_FALSE(fs::exists(file));
  QTest::qWait(100);
  EXPECT_FALSE(fs::exists(file + ".args"));
  // Yes: an empty file, and the editor with the full name as its argument.
  auto yes = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "Yes");
  QTest::mouseClick(log->EditButton, Qt::LeftButton);
  EXPECT_TRUE(yes->Done);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_TRUE(Until([&] { return fs::exists(file + ".args"); }));
  EXPECT_EQ(Lines(file + ".args"), std::vector<std::string>{file});
  // An editor that shows the file gets the load, and none is started.
  fs::remove(file + ".args");
  {
    TPeer editor;
    ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "?=y", Dir + "open.log"}));
    QTest::mouseClick(log->EditButton, Qt::LeftButton);
    ASSERT_TRUE(editor.Quit());
    EXPECT_EQ(
        Lines(Dir + "open.log"),
        (std::vector<std::string>{"?|" + Own + "|" + file, "load|" + file + "|-1", "quit||"}));
  }
  QTest::qWait(50);
  EXPECT_FALSE(fs::exists(file + ".args"));
  // An editor that cannot be started: one line in the log, no box.
  SlaveEdit::EditorSetting = Dir + "no-such-editor";
  {
    LogCapture captured;
    QTest::mouseClick(log->EditButton, Qt::LeftButton);
    EXPECT_EQ(captured.Count("The editor " + Dir + "no-such-editor could not be started"), 1);
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  log.reset();
}

TEST_F(MainIPCTest, TheEditorSettingComesFromTheSettingsFile) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  SlaveEdit::EditorSetting = "left over";
  ShowForm();
  EXPECT_EQ(SlaveEdit::EditorSetting, "");
  CloseForm();
  std::ofstream(home.Home() / ".Orvante") << "[Editor]\nPath=/opt/editor/bin/quillet\n";
  ShowForm();
  EXPECT_EQ(SlaveEdit::EditorSetting, "/opt/editor/bin/quillet");
  EXPECT_EQ(SlaveEdit::FindSlave(), "/opt/editor/bin/quillet");
}

// The program: the server lives from the main window's first showing to the
// end of the event loop, and its pipe goes with it.
TEST(MainIPCProgram, TheServerLivesAsLongAsTheProgram) {
  TFreshHome home;
  const char* user = std::getenv("USER");
  const std::string savedUser = user ? user : "";
  setenv("USER", "tester", 1);
  unsetenv("TEMP");
  unsetenv("TMP");
  std::string pipe;
  bool threaded = true;
  QTimer::singleShot(0, [&] {
    if (TIPCServer* s = IPCcompat::IPCServer()) {
      pipe = s->PipeName();
      threaded = IPCcompat::IPCIsThreaded();
    }
    if (TMainForm* main = OrvanteGui::MainForm()) main->close();
  });
  EXPECT_EQ(OrvanteGui::Run({"orvante", "--np", "0"}), 0);
  EXPECT_NE(pipe, "");
  EXPECT_FALSE(threaded);
  EXPECT_EQ(IPCcompat::IPCServer(), nullptr);
  EXPECT_FALSE(fs::exists(pipe));
  setenv("USER", savedUser.c_str(), 1);
}

// A temporary folder that others may write to is no place for the pipe: the
// window comes up without a channel, says so in the log, and fits still run.
TEST_F(MainIPCTest, WithoutAChannelTheWindowStillWorks) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  const fs::path shared = home.Folder("shared");
  fs::permissions(shared, fs::perms::all);
  setenv("TMPDIR", shared.c_str(), 1);
  LogCapture captured;
  ShowForm(false);
  EXPECT_EQ(IPCcompat::IPCServer(), nullptr);
  EXPECT_EQ(captured.Count("Failed to create named pipe: "), 1);
  auto log = std::make_unique<TLogForm>();
  int fits = 0;
  LogUnit::Dispatcher().FitType = TFitEntry::feCalibration;
  LogUnit::Dispatcher().CalibrationFit = [&] { ++fits; };
  log->FitOnceItem->trigger();
  EXPECT_EQ(fits, 1);
  EXPECT_TRUE(Failures.empty());
  log.reset();
}
