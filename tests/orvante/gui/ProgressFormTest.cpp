// The progress window as the view of the progress protocol, on a clock the
// test drives: when it appears and what it shows, Abort and Escape from
// inside a calculation on the GUI thread, the "Aborting" state while busy
// workers finish, the memory question through the Qt prompts, and the input
// that other windows must not receive while the window processes events.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "orvante/engine/Progress.h"
#include "orvante/gui/ProgressForm.h"
#include "tests/LogCapture.h"
#include "tests/gui/GuiTest.h"
#include "utils/RunTime.h"
#include "utils/Sync.h"
#include "utils/Sysinfo.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/QtPrompts.h"

namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

class ProgressFormTest : public testing::Test {
protected:
  void SetUp() override {
    Progress::SetClock([this] { return now; }, 1000.0); // milliseconds
    previous = ProgressForm::Install();
    form = ProgressForm::Instance();
    // Counts the refreshes the protocol asks for, then shows them.
    const Progress::TView window = Progress::GetView();
    Progress::SetView(
        {[this, window](const std::string& a, const std::string& b, int32_t t, int32_t p) {
           ++refreshes;
           seen.push_back(a);
           window.Refresh(a, b, t, p);
         },
         window.Hide});
    Progress::ResetProgress();
  }
  void TearDown() override {
    Progress::ResetProgress();
    ProgressForm::Uninstall(previous);
    Progress::SetClock(nullptr, 0);
    Progress::SetMemoryInUse(nullptr);
    Progress::ResetMemoryAnswer();
  }
  // n items of 10 ms of test time on the GUI thread, in two stages.
  void Calculate(int32_t n) {
    Progress::TStage outer("Simulating Spectrum", 2);
    Progress::TStage inner("Derivatives", -1);
    for (int32_t i = 0; i < n; ++i) {
      Progress::SetProgress(i, n, true);
      now += 10;
    }
  }
  // The calculation run as a window command, with what it showed.
  bool RunCommand(int32_t n, std::string& log, TScriptedPrompts& prompts) {
    Prompts::TScopedPrompts scope(prompts);
    LogCapture capture;
    const bool done = GuiCommand::Run([&] { Calculate(n); });
    log = capture.text;
    return done;
  }

  int64_t now = 0;
  Progress::TView previous;
  TProgressForm* form = nullptr;
  int refreshes = 0;
  std::vector<std::string> seen;
};

TEST_F(ProgressFormTest, AppearsAfterOneSecondAndShowsTheStages) {
  // A calculation done within 0.9 s never shows the window.
  {
    Progress::TStage outer("Simulating Spectrum", 57);
    now = 900;
    Progress::SetProgress(37, -1, true);
  }
  EXPECT_EQ(refreshes, 0);
  EXPECT_FALSE(form->isVisible());

  now = 10000;
  Progress::PushProgress("Simulating Spectrum", 2);
  Progress::PushProgress("Derivatives", 57);
  now = 11000;
  Progress::SetProgress(37, -1, true);
  EXPECT_FALSE(form->isVisible()) << "exactly one second is not yet beyond it";
  now = 11001;
  Progress::SetProgress(37, -1, true);
  ASSERT_TRUE(form->isVisible());
  EXPECT_TRUE(form->Running());
  EXPECT_FALSE(form->isModal());
  EXPECT_EQ(form->Calculating->text(), "Derivatives");
  EXPECT_EQ(form->WasCalculating->text(), "Simulating Spectrum");
  EXPECT_EQ(form->ProgressBar->maximum(), 57);
  EXPECT_EQ(form->ProgressBar->value(), 37);
  EXPECT_EQ(form->ValueLabel->text(), "37");
  // The offscreen platform activates every window it shows, so only the
  // request not to take the keyboard can be checked here.
  EXPECT_TRUE(form->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(GuiTest::Screenshot(form, "ProgressForm"), "");

  // Within 0.2 s nothing changes on screen.
  now = 11150;
  Progress::SetProgress(40, -1, true);
  EXPECT_EQ(form->ValueLabel->text(), "37");
  EXPECT_EQ(refreshes, 1);

  Progress::PopProgress();
  now = 11300;
  Progress::SetProgress(1, -1, true);
  EXPECT_EQ(form->Calculating->text(), "Simulating Spectrum");
  EXPECT_EQ(form->WasCalculating->text(), "");
  Progress::PopProgress();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->Running());
}

TEST_F(ProgressFormTest, AbortAndEscapeStopTheCalculationSilently) {
  struct Case {
    const char* how;
    std::function<void(TProgressForm*)> act;
  };
  const Case cases[] = {
      {"click", [](TProgressForm* f) { QTest::mouseClick(f->Button, Qt::LeftButton); }},
      {"escape", [](TProgressForm* f) { QTest::keyClick(f, Qt::Key_Escape); }},
  };
  for (const Case& c : cases) {
    seen.clear();
    QTimer::singleShot(0, [&] { c.act(form); });
    TScriptedPrompts prompts;
    std::string log;
    EXPECT_FALSE(RunCommand(100000, log, prompts)) << c.how;
    EXPECT_TRUE(prompts.Asked.empty()) << c.how << ": the silent abort showed something";
    EXPECT_EQ(Count(log, "Abort triggered in Main"), 1) << c.how;
    EXPECT_EQ(Progress::Level(), -1) << c.how;
    EXPECT_FALSE(form->isVisible()) << c.how;
    EXPECT_TRUE(form->Button->isEnabled()) << c.how;
    EXPECT_FALSE(Worker::Aborted.load()) << c.how;
    EXPECT_FALSE(seen.empty()) << c.how;
    for (const std::string& s : seen)
      EXPECT_NE(s, "Aborting") << c.how << ": no workers to wait for";
  }
}

TEST_F(ProgressFormTest, HiddenAbortDoesNothingAndTheFrameCannotCloseARunningWindow) {
  form->ButtonClick();
  EXPECT_FALSE(Worker::Aborted.load());

  Progress::TStage stage("Simulating Spectrum", 57);
  now = 1001;
  Progress::SetProgress(3, -1, true);
  ASSERT_TRUE(form->isVisible());
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(Worker::Aborted.load());
}

TEST_F(ProgressFormTest, MemoryQuestionThroughTheQtPrompts) {
  const int64_t limit = Sysinfo::MemoryLimit();
  Sysinfo::SetMemoryLimit(int64_t(2) << 30);
  const double G = 1024.0 * 1024.0 * 1024.0;
  int64_t inUse = 3865470566;
  Progress::SetMemoryInUse([&] { return inUse; });
  TQtPrompts qt;
  {
    // Abort unwinds silently.
    QStringList buttons;
    auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "Abort", [&](QWidget* box) {
      for (auto* b : box->findChildren<QAbstractButton*>())
        buttons << GuiTest::PlainText(b->text());
    });
    Prompts::TScopedPrompts scope(qt);
    LogCapture capture;
    EXPECT_FALSE(GuiCommand::Run([&] { Calculate(200); }));
    EXPECT_TRUE(answered->Done);
    EXPECT_EQ(answered->Text.toStdString(),
              "Currently using 3.6G of memory. Continue calculation?");
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Abort", "Yes"}));
    EXPECT_EQ(Count(capture.text, "Abort triggered in Main"), 1);
  }
  {
    // Yes goes on; 4.4 G is within a quarter above, 4.6 G is not.
    int asked = 0;
    std::string last;
    std::function<void()> arm = [&] {
      auto a = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "Yes", [&](QWidget* box) {
        ++asked;
        last = static_cast<QMessageBox*>(box)->text().toStdString();
      });
      (void)a;
    };
    Prompts::TScopedPrompts scope(qt);
    arm();
    EXPECT_TRUE(GuiCommand::Run([&] {
      Progress::TStage stage("Simulating Spectrum", 1000);
      for (int32_t i = 0; i < 1000; ++i) {
        if (i == 300) inUse = int64_t(4.4 * G);
        if (i == 600) {
          inUse = int64_t(4.6 * G);
          arm();
        }
        Progress::SetProgress(i, -1, true);
        now += 10;
      }
    }));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(last, "Currently using 4.6G of memory. Continue calculation?");
  }
  Sysinfo::SetMemoryLimit(limit);
}

// Workers the test holds busy until it opens the latch.
struct TLatch {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void Wait() {
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return open; });
  }
  void Open() {
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
  }
};
TLatch* g_latch = nullptr;

class THeldWorker : public TWorkerThread {
public:
  using TWorkerThread::TWorkerThread;
  static TWorkerThread* Create(int32_t index, TextChannel& log) {
    return new THeldWorker(index, log);
  }

protected:
  void DoWork() override { g_latch->Wait(); }
};

// What the wait hook saw of the window while it waited.
struct TWaitSeen {
  int64_t* now = nullptr;
  TProgressForm* form = nullptr;
  bool aborting = false, buttonDisabled = false;
  QString value, total;
};
TWaitSeen* g_seen = nullptr;

// Re-reports the progress while the main thread waits for the workers, as
// the application's wait hook does, and lets the workers go once the
// window has shown what it shows while they finish.
TWaitResult ReReportingWait(const std::atomic<TEvent*>& event, uint32_t timeout, bool returnOnAbort,
                            const Worker::TOnShowStatus& status) {
  if (g_seen && Sync::IsMainThread()) {
    *g_seen->now += 250;
    Progress::SetProgress(Progress::CurrentProgress(), -1, false);
    TProgressForm* f = g_seen->form;
    if (f->isVisible() && f->Calculating->text() == "Aborting" && !g_seen->aborting) {
      g_seen->aborting = true;
      g_seen->buttonDisabled = !f->Button->isEnabled();
      g_seen->value = f->ValueLabel->text();
      g_seen->total = QString::number(f->ProgressBar->maximum());
      g_latch->Open();
    }
  }
  // Short slices, so the window is re-reported while the workers run.
  TEvent* e = event.load();
  if (!e) return TWaitResult::wrAbandoned;
  return e->WaitFor(std::min<uint32_t>(timeout, 20));
}

TEST_F(ProgressFormTest, AbortWaitsForBusyWorkersUnderAborting) {
  TLatch latch;
  g_latch = &latch;
  Worker::StartWorkers(2, &THeldWorker::Create);
  ASSERT_EQ(Worker::NWorkers(), 2);
  for (int i = 0; i < 2; ++i) {
    TWorkerThread* w = Worker::FindWorkerWait();
    ASSERT_NE(w, nullptr);
    w->StartWork();
  }
  TWaitSeen seen;
  seen.now = &now;
  seen.form = form;
  g_seen = &seen;
  Worker::SetDoWait(&ReReportingWait);

  QTimer::singleShot(0, [&] { QTest::mouseClick(form->Button, Qt::LeftButton); });
  TScriptedPrompts prompts;
  std::string log;
  EXPECT_FALSE(RunCommand(100000, log, prompts));

  g_seen = nullptr;
  Worker::SetDoWait(nullptr);
  latch.Open();
  Worker::StartWorkers(0);
  g_latch = nullptr;

  EXPECT_TRUE(seen.aborting);
  EXPECT_TRUE(seen.buttonDisabled);
  EXPECT_EQ(seen.value, "0"); // no worker has stopped yet
  EXPECT_EQ(seen.total, "2");
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->Button->isEnabled());
  EXPECT_EQ(Count(log, "Abort triggered in Main"), 1);
  EXPECT_TRUE(prompts.Asked.empty());
}

// A window that counts the clicks and keys that reach its button and the
// paints it gets.
class TCounterWindow : public QWidget {
public:
  TCounterWindow() {
    button = new QPushButton(QStringLiteral("Redraw"), this);
    connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
    resize(200, 80);
  }
  QPushButton* button;
  int clicks = 0;
  int paints = 0;

protected:
  void paintEvent(QPaintEvent* e) override {
    ++paints;
    QWidget::paintEvent(e);
  }
};

TEST_F(ProgressFormTest, OtherWindowsGetNoInputWhileTheCalculationRuns) {
  TCounterWindow other;
  other.show();
  QApplication::processEvents();
  // Without a calculation the button works (the filter is not always on).
  QTest::mouseClick(other.button, Qt::LeftButton);
  ASSERT_EQ(other.clicks, 1);
  other.clicks = 0;
  other.paints = 0;

  bool processing = false;
  QTimer::singleShot(0, [&] {
    processing = ProgressForm::Processing();
    QTest::mouseClick(other.button, Qt::LeftButton);
    other.button->setFocus();
    QTest::keyClick(other.button, Qt::Key_Space);
    other.update();
    QTimer::singleShot(0, [&] { QTest::mouseClick(form->Button, Qt::LeftButton); });
  });
  TScriptedPrompts prompts;
  std::string log;
  EXPECT_FALSE(RunCommand(100000, log, prompts));
  EXPECT_TRUE(processing);
  EXPECT_EQ(other.clicks, 0);
  EXPECT_GT(other.paints, 0);
  EXPECT_EQ(Count(log, "Abort triggered in Main"), 1);
}

} // namespace
