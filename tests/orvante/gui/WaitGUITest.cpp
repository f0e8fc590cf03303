// The pool's wait in the desktop program: plain on a worker; on the main
// thread abandoned at once when asked to stop, woken by a worker's set,
// and keeping window events flowing during a long wait. Times are taken on
// the steady clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "orvante/gui/WaitGUI.h"
#include "utils/Sync.h"
#include "utils/Worker.h"

namespace {
using TClock = std::chrono::steady_clock;
double Seconds(TClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

struct TInstalled {
  TInstalled() { CommandLine::InstallWaitGUI(); }
  ~TInstalled() { CommandLine::UninstallWaitGUI(); }
};

// Runs f inside the event loop, as the program's waits run.
template <class F> void InLoop(F f) {
  QTimer::singleShot(0, [&] {
    f();
    QCoreApplication::exit(0);
  });
  QCoreApplication::exec();
}

// Notes when a posted event reaches it.
class TReceiver : public QWidget {
public:
  std::atomic<bool> Got{false};
  TClock::time_point At;

protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      At = TClock::now();
      Got = true;
      return true;
    }
    return QWidget::event(e);
  }
};
} // namespace

TEST(WaitGUI, AWorkerWaitsPlainly) {
  TInstalled installed;
  TEvent e(true, false);
  std::atomic<TEvent*> ref{&e};
  TWaitResult r = TWaitResult::wrError;
  std::thread worker([&] { r = CommandLine::WaitGUI(ref, 5000, true, {}); });
  e.SetEvent();
  worker.join();
  EXPECT_EQ(r, TWaitResult::wrSignaled);
}

TEST(WaitGUI, TheMainThreadStopsAtOnceWhenAskedTo) {
  ASSERT_TRUE(Sync::IsMainThread());
  TInstalled installed;
  TEvent e(true, false);
  std::atomic<TEvent*> ref{&e};
  Worker::Aborted = true;
  const auto start = TClock::now();
  EXPECT_EQ(CommandLine::WaitGUI(ref, 5000, true, {}), TWaitResult::wrAbandoned);
  Worker::Aborted = false;
  std::atomic<TEvent*> none{nullptr};
  EXPECT_EQ(CommandLine::WaitGUI(none, 5000, false, {}), TWaitResult::wrAbandoned);
  EXPECT_LT(Seconds(TClock::now() - start), 0.1);
}

TEST(WaitGUI, AWorkersSetWakesAMainThreadAsleepForMessages) {
  TInstalled installed;
  TEvent e(true, false);
  std::atomic<TEvent*> ref{&e};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    e.SetEvent();
  });
  TWaitResult r = TWaitResult::wrError;
  double took = 0;
  InLoop([&] {
    const auto start = TClock::now();
    r = CommandLine::WaitGUI(ref, 0, true, {});
    took = Seconds(TClock::now() - start);
  });
  worker.join();
  EXPECT_EQ(r, TWaitResult::wrSignaled);
  EXPECT_LT(took, 1.0);
}

TEST(WaitGUI, WindowEventsFlowDuringALongWait) {
  TInstalled installed;
  TEvent never(true, false);
  std::atomic<TEvent*> ref{&never};
  TReceiver receiver;
  TClock::time_point posted;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    posted = TClock::now();
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
  });
  TWaitResult r = TWaitResult::wrError;
  InLoop([&] { r = CommandLine::WaitGUI(ref, 2000, true, {}); });
  poster.join();
  EXPECT_EQ(r, TWaitResult::wrTimeout);
  ASSERT_TRUE(receiver.Got);
  EXPECT_LT(Seconds(receiver.At - posted), 0.3);
}

TEST(WaitGUI, AWorkersSynchronizeRunsWhileTheLoopIsIdle) {
  TInstalled installed;
  std::atomic<bool> ran{false};
  TClock::time_point asked, done;
  std::thread worker([&] {
    asked = TClock::now();
    Sync::Synchronize([&] { ran = true; });
    done = TClock::now();
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  // The loop sleeps until something wakes it; the worker's request must.
  QCoreApplication::exec();
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_LT(Seconds(done - asked), 0.1);
}
