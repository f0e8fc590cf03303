#include <gtest/gtest.h>

#include <thread>

#include "utils/Streams.h"
#include "utils/Sync.h"
#include "utils/TextAssign.h"

namespace {
std::vector<std::string> WriteToList(const std::vector<std::string>& pieces, bool lineEnd) {
  TStringList list;
  TextChannel t;
  TextAssign::AssignStrings(t, list);
  t.Rewrite();
  for (const auto& p : pieces)
    t.Write(p);
  if (lineEnd) t.WriteLn();
  t.Close();
  return list.Items();
}
} // namespace

TEST(TextAssignTest, StringListLineAssembly) {
  const std::string long1000(1000, 'q');
  struct Case {
    std::vector<std::string> pieces;
    bool lineEnd;
    std::vector<std::string> lines;
  } cases[] = {
      {{"a", "b"}, true, {"ab"}},
      {{"abc\r\n"}, false, {"abc"}},
      {{"x\r\rz\n"}, false, {"x", "", "z"}}, // two equal characters are two line ends
      {{"u\n\rv\n"}, false, {"u", "v"}},     // LF CR is one pair
      {{long1000}, true, {long1000}},
      {{"xyz"}, false, {"xyz"}}, // unfinished at close
      {{"1\n2\n", "3"}, false, {"1", "2", "3"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WriteToList(c.pieces, c.lineEnd), c.lines);
}

TEST(TextAssignTest, AppendAddsToTheListAndReadingGivesTheLines) {
  TStringList list{"first"};
  TextChannel t;
  TextAssign::AssignStrings(t, list);
  t.Append();
  t.WriteLn("second");
  t.Close();
  ASSERT_EQ(list.Items(), (std::vector<std::string>{"first", "second"}));

  t.Reset();
  std::string line;
  ASSERT_TRUE(t.ReadLn(line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(t.ReadLn(line));
  EXPECT_EQ(line, "second");
  EXPECT_FALSE(t.ReadLn(line));
  t.Close();
}

TEST(TextAssignTest, StreamRewriteOverwritesWithoutTruncating) {
  TMemoryStream s("0123456789");
  s.SetPosition(7);
  TextChannel t;
  TextAssign::AssignStream(t, s);
  t.Rewrite();
  t.Write("abc");
  t.Close();
  EXPECT_EQ(s.DataString(), "abc3456789");

  TMemoryStream in("l1\nl2\n");
  TextAssign::AssignStream(t, in, true);
  t.Reset();
  std::string a, b, c;
  EXPECT_TRUE(t.ReadLn(a));
  EXPECT_TRUE(t.ReadLn(b));
  EXPECT_FALSE(t.ReadLn(c));
  EXPECT_EQ(a + b, "l1l2");
  t.Close();
}

TEST(TextAssignTest, StringListChannelRefusesASecondThread) {
  TStringList list;
  TextChannel t;
  TextAssign::AssignStrings(t, list);
  t.Rewrite();
  std::string msg;
  std::thread th([&] {
    try {
      t.WriteLn("from elsewhere");
    } catch (const Exception& e) {
      msg = e.Message;
    }
  });
  th.join();
  EXPECT_EQ(msg, "Multiple use of StringsWrite");
}

// Lines of several forwarding channels reach the target whole.
TEST(TextAssignTest, ForwardedLinesNeverMix) {
  TMemoryStream s;
  TextChannel target;
  TextAssign::AssignStream(target, s);
  target.Rewrite();
  auto writer = [&](char c) {
    TextChannel mine;
    TextAssign::AssignTextFile(mine, target);
    mine.Rewrite();
    for (int i = 0; i < 300; ++i) {
      mine.Write(std::string(37, c));
      mine.WriteLn(std::string(300, c)); // longer than the channel's own buffer
    }
    mine.Close();
  };
  std::thread t1(writer, 'A'), t2(writer, 'B');
  t1.join();
  t2.join();
  target.Close();
  TStringList lines;
  lines.SetText(s.DataString());
  ASSERT_EQ(lines.Count(), 600);
  for (const auto& l : lines.Items()) {
    ASSERT_EQ(l.size(), 337u);
    EXPECT_EQ(l, std::string(337, l[0]));
  }
}

// The owner of the target writes its own lines (and a half-written one)
// while another thread forwards into it: every line arrives whole.
TEST(TextAssignTest, ForwardedLinesAndTheOwnersLinesNeverMix) {
  TMemoryStream s;
  TextChannel target;
  TextAssign::AssignStream(target, s);
  target.Rewrite();
  std::thread worker([&] {
    TextChannel mine;
    TextAssign::AssignTextFile(mine, target);
    mine.Rewrite();
    for (int i = 0; i < 400; ++i)
      mine.WriteLn(std::string(301, 'W'));
    mine.Close();
  });
  for (int i = 0; i < 400; ++i) {
    target.Write(std::string(150, 'M'));
    target.WriteLn(std::string(151, 'M'));
  }
  worker.join();
  target.Close();
  TStringList lines;
  lines.SetText(s.DataString());
  ASSERT_EQ(lines.Count(), 800);
  for (const auto& l : lines.Items()) {
    ASSERT_EQ(l.size(), 301u);
    EXPECT_EQ(l, std::string(301, l[0]));
  }
}

// A thread writing to a window's list hands each line to the main thread;
// a main thread that waits for that thread keeps serving it.
TEST(TextAssignTest, OtherThreadWritingToListWhileMainThreadWaits) {
  TStringList list;
  TEvent done(true, false);
  std::thread th([&] {
    TextChannel t;
    TextAssign::AssignStrings(t, list);
    t.Rewrite();
    for (int i = 0; i < 50; ++i)
      t.WriteLn("line " + IntToStr(i));
    t.Write("tail");
    t.Close();
    done.SetEvent();
  });
  ASSERT_EQ(done.WaitFor(10000), TWaitResult::wrSignaled);
  th.join();
  ASSERT_EQ(list.Count(), 51);
  EXPECT_EQ(list[49], "line 49");
  EXPECT_EQ(list[50], "tail");
}
