/*
 * Checks how child programs are started and cleaned up, and how a message component enters and
 * leaves a global list. The children tests use real processes: a command that cannot run must be
 * reported to the caller, and a child that ends must be collected without touching children
 * started by other code. Files the tests need lie in the fixture's folder Dir.
 */
#include "wutils/Detach.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IPCTestSupport.h"
#include "wutils/CompatMsg.h"

using DetachChildren = TIPCFixture;

TEST_F(DetachChildren, ResultsOfStartingChildren) {
  const std::string plain = Dir + "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  struct TCase {
    std::string command, argument;
    bool expected;
  };
  // The result tells whether the command could be started. An empty command, an unknown name and a
  // file without execute permission all give false, with or without an argument.
  for (const TCase& k : {TCase{"", "", false}, TCase{"true", "", true},
                         TCase{"no-such-command-of-orvante", "", false},
                         TCase{"no-such-command-of-orvante", "x", false}, TCase{plain, "", false}})
    EXPECT_EQ(Detach::Detach1(k.command, k.argument), k.expected) << k.command << " " << k.argument;
}

TEST_F(DetachChildren, RunningChildIsReapedAndOthersAreLeftAlone) {
  ASSERT_TRUE(Detach::Detach1(IPC_PEER_PATH, "linger"));
  const std::string pidFile = Dir + "linger.pid";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t linger = 0;
  // The child reports its process id through a file. Until the number is there, reading leaves
  // linger at 0 and the loop tries again, up to a deadline that the wait further down shares.
  while (linger == 0 && std::chrono::steady_clock::now() < end) {
    std::ifstream(pidFile) >> linger;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(linger, 0);

  // A child of our own, ended while the child-signal handler is installed.
  pid_t own = fork();
  // _exit leaves the forked copy at once, without running the test program's exit handlers. Had
  // the signal handler collected this child, the waitpid below would fail instead of giving status
  // 7.
  if (own == 0) _exit(7);
  ASSERT_GT(own, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  ASSERT_EQ(waitpid(own, &status, 0), own);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);

  kill(linger, SIGTERM);
  // Signal 0 only asks whether the process exists, and it still succeeds for a zombie. The loop
  // therefore ends early only once the child has been collected.
  while (kill(linger, 0) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(kill(linger, 0), 0); // gone, not a zombie
  EXPECT_EQ(Detach::LastPid(), linger);
  EXPECT_TRUE(WIFSIGNALED(Detach::LastStatus()));
}

TEST_F(DetachChildren, ApplicationExecutableIsTheRunningProgram) {
  const std::string exe = Detach::ApplicationExecutable();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  // Compares the files themselves, so a different spelling of the path does no harm.
  EXPECT_TRUE(std::filesystem::equivalent(exe, "/proc/self/exe"));
}

using CompatMsgComponent = TIPCFixture;

TEST_F(CompatMsgComponent, ListedWhileItHasAHandlerAndOtherwiseInert) {
  CompatMsg::MainWindowExists = true;
  int calls = 0;
  {
    TCompatMsg m;
    m.MessageName = "Orvante.Load";
    m.SetOnReceived([&](TCompatMsg&, int32_t, int32_t, bool& handled) {
      ++calls;
      handled = true;
    });
    EXPECT_EQ(CompatMsg::ListedCount(), 1);
    bool handled = false;
    // Even with a handler set and a main window flagged, the call runs no handler and leaves the
    // status at 0. The listing depends on either handler being set, and destroying the component
    // takes it off the list.
    m.DoOnReceived(1, 2, handled);
    EXPECT_EQ(m.Status, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(m.MessageNumber(), 0u);
    m.SetOnReceived(nullptr);
    EXPECT_EQ(CompatMsg::ListedCount(), 0);
    m.SetOnResultReceived([](TCompatMsg&, int32_t, int32_t, bool&) {});
    EXPECT_EQ(CompatMsg::ListedCount(), 1);
  }
  EXPECT_EQ(CompatMsg::ListedCount(), 0);
  CompatMsg::MainWindowExists = false;
}
