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

namespace {
// A memory stream that counts the writes it takes and can refuse them.
class TCountingStream : public TMemoryStream {
public:
  int64_t Write(const void* buffer, int64_t count) override {
    ++Writes;
    return Refuse ? 0 : TMemoryStream::Write(buffer, count);
  }
  int Writes = 0;
  bool Refuse = false;
};

std::string Row(int i) {
  return "row " + std::to_string(i) + std::string(size_t(i % 7), '.');
}
} // namespace

TEST(TextAssignTest, BatchedLinesReachAStreamInFewWritesAndUnchanged) {
  // The same text as line by line, with what was pending before the batch
  // in front and what follows it behind; one write per line outside.
  constexpr int n = 5000;
  std::string expected = "pending ";
  for (int i = 0; i < n; ++i)
    expected += Row(i) + "\r\n";
  expected += "after\r\n";
  TCountingStream s;
  TextChannel t;
  TextAssign::AssignStream(t, s);
  t.LineEnd = "\r\n";
  t.Rewrite();
  t.Write("pending ");
  {
    TBatchedLines batch(t);
    EXPECT_TRUE(batch.Active());
    TBatchedLines inner(t); // the outer scope stays in charge
    EXPECT_FALSE(inner.Active());
    for (int i = 0; i < n; ++i)
      t.WriteLn(Row(i));
    inner.Finish();
    batch.Finish();
  }
  EXPECT_LT(s.Writes, 10);
  const int before = s.Writes;
  t.WriteLn("after");
  EXPECT_EQ(s.Writes, before + 1); // line by line again
  t.Close();
  EXPECT_EQ(s.DataString(), expected);
}

TEST(TextAssignTest, BatchesLeaveLineByLineChannelsAndClosedOnesAlone) {
  // A string list takes every line whole, as without the batch.
  TStringList list;
  TextChannel t;
  TextAssign::AssignStrings(t, list);
  t.Rewrite();
  {
    TBatchedLines batch(t);
    EXPECT_FALSE(batch.Active());
    t.WriteLn("one");
    EXPECT_EQ(list.Count(), 1);
    t.WriteLn("two");
  }
  t.Close();
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"one", "two"}));

  // A channel closed inside the batch has handed its text over; the end of
  // the batch then writes nothing twice and the channel works as before.
  TCountingStream s;
  TextAssign::AssignStream(t, s);
  t.Rewrite();
  {
    TBatchedLines batch(t);
    t.WriteLn("held");
    EXPECT_EQ(s.Writes, 0);
    t.Close();
  }
  EXPECT_EQ(s.DataString(), "held\n");
  t.Append();
  t.WriteLn("again");
  t.Close();
  EXPECT_EQ(s.DataString(), "held\nagain\n");
}

TEST(TextAssignTest, AFailedWriteAtTheEndOfABatchRaises) {
  TCountingStream s;
  TextChannel t;
  TextAssign::AssignStream(t, s);
  t.Rewrite();
  s.Refuse = true;
  {
    TBatchedLines batch(t);
    t.WriteLn("lost");
    EXPECT_THROW(batch.Finish(), EInOutError);
  }
  {
    TBatchedLines batch(t);
    t.WriteLn("dropped at unwinding");
  } // the destructor drops the error
  s.Refuse = false;
  t.WriteLn("kept");
  t.Close();
  EXPECT_EQ(s.DataString(), "kept\n");
}
