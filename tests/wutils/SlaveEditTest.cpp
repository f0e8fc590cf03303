/*
 * Tests how the program hands files to an external editor and asks other windows to save, using
 * real peer processes that speak the IPC protocol. A peer is started with a server name, a
 * scripted answer and a log file; the test then calls SlaveEdit and compares the log with the
 * expected messages. Prompts are scripted, and a peer started as an editor writes its arguments to
 * a file next to the edited one. SlaveEdit keeps its state in globals such as NSent, FirstNo and
 * EditorSetting, which the tests set and read directly. A peer is told to quit before its log is
 * compared.
 */
#include "wutils/SlaveEdit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "IPCTestSupport.h"
#include "tests/LogCapture.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// A file that cannot be opened gives an empty list, so a missing log shows up as a failed
// comparison in the caller.
std::vector<std::string> Lines(const std::string& file) {
  std::ifstream f(file);
  std::vector<std::string> r;
  for (std::string l; std::getline(f, l);)
    r.push_back(l);
  return r;
}

// Waits for a file the detached stand-in editor writes.
std::vector<std::string> WaitForLines(const std::string& file) {
  // The deadline keeps a test from hanging when the editor never starts; the result is then empty
  // and the caller's comparison fails.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return Lines(file);
}

// Tests call this first because LaunchEditor asks whether to create a file that does not exist,
// and that prompt would get in the way.
void Touch(const std::string& file) {
  std::ofstream(file) << "obs\n";
}

} // namespace

using SlaveEditDialogue = TIPCFixture;

TEST_F(SlaveEditDialogue, LoadGoesToTheEditorThatAnswers) {
  for (const char* answer : {"y", "n"}) {
    SCOPED_TRACE(answer);
    const std::string log = Dir + "editor-" + answer + ".log";
    const std::string file = Dir + "lines-" + answer + ".lin";
    Touch(file);
    SlaveEdit::EditorSetting = IPC_PEER_PATH; // would write file + ".args" if started
    TPeer editor;
    ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, answer, log}));
    TScriptedPrompts prompts;
    Prompts::TScopedPrompts scope(prompts);
    SlaveEdit::LaunchEditor(file, 12, "", "");
    ASSERT_NE(IPCcompat::IPCServer(), nullptr);
    const std::string own = IPCcompat::IPCServer()->ServerID;
    EXPECT_EQ(own, "wutils_tests_tester-1");
    // Quitting comes before the log is read, since "quit||" is the last line expected in it.
    ASSERT_TRUE(editor.Quit());
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"?|" + own + "|" + file, "load|" + file + "|12",
                                                    "quit||"}));
    EXPECT_TRUE(prompts.Asked.empty());
    EXPECT_FALSE(std::filesystem::exists(file + ".args"));
  }
}

// The running editor would answer "y", so a log holding nothing but the quit shows that the empty
// name was turned away before any message went out.
TEST_F(SlaveEditDialogue, EmptyFileNameOnlyShowsTheMessage) {
  TPeer editor;
  ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "y", Dir + "log"}));
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  SlaveEdit::LaunchEditor("", 3, "", "");
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{
                               "Inform: Please choose a name for the file before editing it"});
  ASSERT_TRUE(editor.Quit());
  EXPECT_EQ(Lines(Dir + "log"), std::vector<std::string>{"quit||"});
}

TEST_F(SlaveEditDialogue, MissingFileIsCreatedOnlyOnYes) {
  SlaveEdit::EditorSetting = IPC_PEER_PATH;
  const std::string file = Dir + "new lines.lin";
  const std::string question = "ConfirmYesNo: File " + file + " does not exist. Create it?";
  {
    TScriptedPrompts prompts;
    // The scripted No must leave the disk untouched; the second block asks the same question again
    // and answers Yes, which creates an empty file and starts the editor.
    prompts.Answers = {false};
    Prompts::TScopedPrompts scope(prompts);
    SlaveEdit::LaunchEditor(file, 0, "", "");
    EXPECT_EQ(prompts.Asked, std::vector<std::string>{question});
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  {
    TScriptedPrompts prompts;
    prompts.Answers = {true};
    Prompts::TScopedPrompts scope(prompts);
    SlaveEdit::LaunchEditor(file, 0, "", "");
    EXPECT_EQ(prompts.Asked, std::vector<std::string>{question});
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    // Line 0: the editor must get the file on its command line.
    EXPECT_EQ(WaitForLines(file + ".args"), std::vector<std::string>{file});
  }
}

TEST_F(SlaveEditDialogue, StartedEditorGetsTheFileAndIsAskedAgain) {
  const std::string file = Dir + "it's; $(x).lin"; // no shell may see this name
  Touch(file);
  std::vector<int> waits;
  // The hook gets the length of each wait before the editor is asked again. No server ever comes
  // up here, so the whole series of 10, 100 and 1000 runs through.
  SlaveEdit::OnAskAgain = [&](int t) { waits.push_back(t); };
  SlaveEdit::LaunchEditor(file, 12, IPC_PEER_PATH, "");
  EXPECT_EQ(waits, (std::vector<int>{10, 100, 1000}));
  EXPECT_EQ(WaitForLines(file + ".args"), std::vector<std::string>{file});
}

TEST_F(SlaveEditDialogue, EditorThatComesUpGetsTheLoad) {
  const std::string file = Dir + "late.lin";
  Touch(file);
  TPeer editor;
  std::vector<int> waits;
  // The editor's server comes up during the first wait.
  SlaveEdit::OnAskAgain = [&](int t) {
    waits.push_back(t);
    if (waits.size() == 1) {
      ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "y", Dir + "log"}));
    }
  };
  SlaveEdit::LaunchEditor(file, 12, IPC_PEER_PATH, "");
  EXPECT_EQ(waits, std::vector<int>{10});
  ASSERT_TRUE(editor.Quit());
  const std::string own = IPCcompat::IPCServer()->ServerID;
  EXPECT_EQ(Lines(Dir + "log"),
            (std::vector<std::string>{"?|" + own + "|" + file, "load|" + file + "|12", "quit||"}));
}

TEST_F(SlaveEditDialogue, SaveAllWindowsCountsTheAnswers) {
  const std::string base = "savetest";
  EXPECT_TRUE(SlaveEdit::SaveAllWindows(base)); // nobody runs
  // The editor agrees in both rounds and only the second window varies: "y" and "y" give true, "y"
  // and "n" give false with FirstNo naming the window that refused. NSent is back at 0 either way,
  // as both replies were counted.
  for (const char* second : {"y", "n"}) {
    SCOPED_TRACE(second);
    TPeer editor, instance;
    ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "y", Dir + "e.log"}));
    ASSERT_TRUE(instance.Start({"server", base, second, Dir + "i.log"}));
    EXPECT_EQ(SlaveEdit::SaveAllWindows(base), std::string(second) == "y");
    EXPECT_EQ(SlaveEdit::NSent, 0);
    if (std::string(second) == "n") {
      EXPECT_EQ(SlaveEdit::FirstNo, instance.ID);
    }
    ASSERT_TRUE(editor.Quit());
    ASSERT_TRUE(instance.Quit());
  }
  const std::string own = IPCcompat::IPCServer()->ServerID;
  // The second round uses the same log file and the peer adds to it, so the save request and the
  // quit appear twice.
  EXPECT_EQ(Lines(Dir + "i.log"),
            (std::vector<std::string>{"s|" + own + "|", "quit||", "s|" + own + "|", "quit||"}));
}

TEST_F(SlaveEditDialogue, LateReplyOnlyLowersTheOpenCount) {
  TPeer slow;
  ASSERT_TRUE(slow.Start({"server", IPCcompat::EditorBase, "late", Dir + "log"}));
  EXPECT_TRUE(SlaveEdit::SaveAllWindows("savetest")); // the "n" comes after the wait
  // One request is still unanswered when the save returns. Serving the late "n" brings the count
  // to 0 but must not fill FirstNo, because the cycle it belonged to is over.
  EXPECT_EQ(SlaveEdit::NSent, 1);
  SlaveEdit::WaitForReplies(5000);
  EXPECT_EQ(SlaveEdit::NSent, 0);
  EXPECT_EQ(SlaveEdit::FirstNo, "");
  ASSERT_TRUE(slow.Quit());
}

TEST_F(SlaveEditDialogue, RepliesOutsideTheirWaitOnlyCount) {
  IPCcompat::StartServer("self", false);
  // Sets up two open requests by hand, with no wait running. The two replies below take the count
  // from 2 to 0 and leave both names empty.
  SlaveEdit::NSent = 2;
  SlaveEdit::FirstYes = SlaveEdit::FirstNo = "";
  SlaveEdit::HandleReply("y", IPCcompat::IPCServer()->ServerID, "");
  SlaveEdit::HandleReply("n", "other_tester-1", "");
  EXPECT_EQ(SlaveEdit::FirstYes + SlaveEdit::FirstNo, "");
  EXPECT_EQ(SlaveEdit::NSent, 0);
}

TEST_F(SlaveEditDialogue, FindSlaveTakesTheSettingThenTheSearchPath) {
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  // Neither directory exists yet, so the search finds nothing and the bare name comes back.
  setenv("PATH", (Dir + "none:" + Dir + "bin").c_str(), 1);
  EXPECT_EQ(SlaveEdit::FindSlave(), "quillet");
  std::filesystem::create_directory(Dir + "bin");
  std::ofstream(Dir + "bin/quillet") << "#!/bin/sh\n";
  EXPECT_EQ(SlaveEdit::FindSlave(), "quillet"); // not executable
  // The same file is now found, which shows that the execute permission decides and not mere
  // existence. A setting, tried next, wins over this match.
  chmod((Dir + "bin/quillet").c_str(), 0755);
  EXPECT_EQ(SlaveEdit::FindSlave(), Dir + "bin/quillet");
  SlaveEdit::EditorSetting = "/opt/editor";
  EXPECT_EQ(SlaveEdit::FindSlave(), "/opt/editor");
  setenv("PATH", saved.c_str(), 1);
}

// The wait runs the installed message pump; setting the abort flag during it
// ends it at once as a refusal, and no second cycle starts inside it.
TEST_F(SlaveEditDialogue, TheWaitPumpsAndEndsOnAbort) {
  TPeer editor;
  ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "s=y,delay=300", Dir + "e.log"}));
  int pumped = 0;
  // Starts as true so that the false expected below can only come from the nested call being
  // refused.
  bool nestedSave = true;
  SlaveEdit::SetProcessMessages([&](int ms) {
    ++pumped;
    EXPECT_LE(ms, 10);
    EXPECT_TRUE(SlaveEdit::Waiting());
    if (pumped == 1) nestedSave = SlaveEdit::SaveAllWindows("savetest");
    // The pump must serve the server's messages itself; otherwise the editor's reply would never
    // be taken in.
    IPCcompat::IPCServer()->PeekMessage(ms, false);
  });
  EXPECT_TRUE(SlaveEdit::SaveAllWindows("savetest"));
  EXPECT_FALSE(SlaveEdit::Waiting());
  // A 300 ms delay in slices of at most 10 ms means about 30 runs, so more than 5 leaves room for
  // a slow machine.
  EXPECT_GT(pumped, 5);
  EXPECT_FALSE(nestedSave);
  EXPECT_FALSE(SlaveEdit::Interrupted());

  // An abort left over from an earlier calculation does not end the wait;
  // one set during it does.
  for (bool during : {false, true}) {
    SCOPED_TRACE(during);
    // In the first round the flag is already set when the save starts and the save must still
    // return true. In the second it starts clear and the pump sets it on its third call.
    Worker::Aborted = !during;
    const auto start = std::chrono::steady_clock::now();
    int calls = 0;
    SlaveEdit::SetProcessMessages([&](int ms) {
      // Testing for exactly 3 sets the flag once, so later pump calls in this round do not set it
      // again after it is cleared.
      if (during && ++calls == 3) Worker::Aborted = true;
      IPCcompat::IPCServer()->PeekMessage(ms, false);
    });
    EXPECT_EQ(SlaveEdit::SaveAllWindows("savetest"), !during);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (during) {
      EXPECT_LT(ms, 250); // the peer answers only after 300 ms
      EXPECT_TRUE(SlaveEdit::Interrupted());
    }
    Worker::Aborted = false;
    // The reply of an interrupted cycle is served before the next one.
    SlaveEdit::WaitForReplies(2000);
  }
  // The installed function holds references to locals of the test, so it must be removed before
  // they go out of scope.
  SlaveEdit::SetProcessMessages(nullptr);
  ASSERT_TRUE(editor.Quit());
}

TEST_F(SlaveEditDialogue, AnEditorThatCannotStartLeavesOneLogLine) {
  const std::string file = Dir + "obs.lin";
  Touch(file);
  const std::string missing = Dir + "no-such-editor";
  LogCapture log;
  SlaveEdit::LaunchEditor(file, 4, missing, "");
  // The whole captured text is compared, so a second line or a repeated message would fail too.
  EXPECT_EQ(log.Text(), "The editor " + missing + " could not be started\n");
}

TEST_F(SlaveEditDialogue, NoEditRequestInsideAWait) {
  TPeer editor;
  ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "s=y,?=y,delay=50", Dir + "e.log"}));
  const std::string file = Dir + "obs.lin";
  Touch(file);
  bool once = false;
  SlaveEdit::SetProcessMessages([&](int ms) {
    if (!once) {
      // Set before the call, so a pump run from within LaunchEditor could not enter this branch
      // again.
      once = true;
      SlaveEdit::LaunchEditor(file, 3, "", "");
    }
    IPCcompat::IPCServer()->PeekMessage(ms, false);
  });
  EXPECT_TRUE(SlaveEdit::SaveAllWindows("savetest"));
  SlaveEdit::SetProcessMessages(nullptr);
  ASSERT_TRUE(editor.Quit());
  const std::string own = IPCcompat::IPCServer()->ServerID;
  // The editor is scripted to answer "?", so the absence of "?" and load lines means that the
  // request was dropped inside the wait.
  EXPECT_EQ(Lines(Dir + "e.log"), (std::vector<std::string>{"s|" + own + "|", "quit||"}));
}
