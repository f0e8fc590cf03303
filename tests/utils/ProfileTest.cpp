/*
 * Runs the Profile section timers with a clock that counts its own readings, so most intervals
 * come out as exact whole numbers. Tests open a section with TStart, close it with TEnd, then read
 * the figures back through GetMark or as the text table. Sections, marks, clock method and memory
 * tracking are state of the whole process, so a test that needs exact figures puts a CountClock on
 * its stack before the first interval. Two tests add a second thread, which records into a row of
 * its own.
 */
#include <gtest/gtest.h>

#include <thread>

#include "utils/Clock.h"
#include "utils/Profile.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/Worker.h"

namespace {
// The channel is bound to the list before Rewrite opens it and closed before the lines are taken,
// so the result holds the whole table.
std::vector<std::string> Table() {
  TStringList lines;
  TextChannel t;
  TextAssign::AssignStrings(t, lines);
  t.Rewrite();
  Profile::WriteTimingInfo(t);
  t.Close();
  return lines.Items();
}

// With the call-count clock an interval counts the clock readings in it:
// TStart and TEnd read once each, less the measured overhead of one.
void Interval(Profile::TSectionName& s, int reads) {
  // For reads = 9 the clock is read at TStart, nine times in the loop and once at TEnd. The two
  // ends lie 10 ticks apart, and the overhead of 1 leaves 9.
  Profile::TStart(s);
  for (int i = 0; i < reads; ++i)
    Clock::Read();
  Profile::TEnd(s);
}

// The clock method is chosen first because the overhead must be measured with the clock the test
// will use; the marks are cleared last. The destructor also runs when an assertion leaves the test
// early, so neither the counting clock nor memory tracking reaches the next test.
struct CountClock {
  CountClock() {
    Clock::SetTimingMethod(0);
    Profile::CalculateOverhead(0);
    Profile::ClearTiming();
  }
  ~CountClock() {
    Clock::SetTimingMethod(2);
    Profile::SetTrackMemory(false);
  }
};
} // namespace

TEST(ProfileTest, SectionsRegisterOnceAndTablesGrow) {
  static Profile::TSectionName a("Alpha"), four("Four");
  const int slot = Profile::TSection(a);
  EXPECT_EQ(Profile::TSection(a), slot);
  EXPECT_EQ(a.Slot.load(), slot);
  EXPECT_EQ(Profile::SectionName(slot), "Alpha");
  // No TSection call for this one: TStart alone has to register the section and fill its Slot.
  Profile::TStart(four);
  Profile::TEnd(four);
  EXPECT_EQ(Profile::SectionName(four.Slot.load()), "Four");

  const int before = Profile::SectionSlotCount();
  EXPECT_EQ(before % 20, 0);
  std::vector<std::unique_ptr<Profile::TSectionName>> many;
  std::vector<std::string> names;
  // One section more than there are slots forces the table to grow, whatever earlier tests
  // registered: with 20 slots, 21 new sections need at least 40.
  for (int i = 0; i < before + 1; ++i)
    names.push_back("S" + IntToStr(i));
  // All names are in place before the first c_str() is taken, since a growing vector would move
  // the strings and could leave earlier pointers dangling.
  for (auto& n : names) {
    many.push_back(std::make_unique<Profile::TSectionName>(n.c_str()));
    Profile::TSection(*many.back());
  }
  EXPECT_GE(Profile::SectionSlotCount(), before + 20);
  EXPECT_EQ(Profile::SectionSlotCount() % 20, 0);
}

TEST(ProfileTest, MarkFigures) {
  CountClock cc;
  static Profile::TSectionName s("Figures");
  Interval(s, 9); // 10 ticks less the overhead of 1
  // Row 1 is the main thread's row; row 0 is for the totals over all threads.
  Profile::TMark m = Profile::GetMark(1, s.Slot.load());
  EXPECT_EQ(m.Count, 1);
  EXPECT_EQ(m.Last, 9);
  EXPECT_EQ(m.Fastest, 9); // the first interval sets Fastest though it is larger than 0
  Interval(s, 4);
  Interval(s, 6);
  m = Profile::GetMark(1, s.Slot.load());
  EXPECT_EQ(m.Count, 3);
  EXPECT_EQ(m.Fastest, 4);
  EXPECT_EQ(m.Last, 6);
  EXPECT_EQ(m.Total, 19);
  EXPECT_FALSE(m.Open);
  EXPECT_EQ(Profile::MarkLevel(), 0);
  EXPECT_TRUE(Profile::TakeTimeChanged());
  EXPECT_EQ(Clock::TimingMethodName(3), "");
  // A method number out of range is replaced by a valid one: -5 ends as the method named RDTSC.
  Clock::SetTimingMethod(-5);
  EXPECT_EQ(Clock::TimingMethodName(Clock::GetTimingMethod()), "RDTSC");
}

TEST(ProfileTest, TimingTableMainThreadOnly) {
  // Two rows means the totals and the main thread. With a further thread the table takes its
  // longer form, with a line for each thread, and the text below would not match.
  if (Profile::ThreadRowCount() != 2)
    GTEST_SKIP() << "other threads have timing rows in this process";
  CountClock cc;
  static Profile::TSectionName s("Sec"), u("Open one");
  Interval(s, 3);
  Interval(s, 3);
  Interval(u, 1);
  // Left open while the table is written: the count stays at the one finished interval and the
  // name gets the unclosed mark.
  Profile::TStart(u);
  // At 1 Hz a tick is one second, so 3 ticks print as 3000000.0 microseconds and two such
  // intervals total 6000 milliseconds.
  const std::vector<std::string> want = {
      "Timing (microseconds) using a 1 Hz Clock",
      "  Count    Fastest       Last    Average Total/mSec",
      "      2  3000000.0  3000000.0  3000000.0   6000.000 Sec",
      "      1  1000000.0  1000000.0  1000000.0   1000.000 Open one (unclosed)",
      "Overhead/ns:10000000002000100000",
  };
  EXPECT_EQ(Table(), want);
  Profile::TEnd(u);
}

TEST(ProfileTest, TimingTableWithAllocationsAndThreads) {
  CountClock cc;
  Profile::SetTrackMemory(true);
  static Profile::TSectionName s("Work");
  // The interval holds a single clock reading, so it lasts 1 tick, with two allocations and one
  // free booked to it.
  Profile::TStart(s);
  Profile::CountAllocation();
  Profile::CountAllocation();
  Profile::CountFree();
  Clock::Read();
  Profile::TEnd(s);
  std::thread t([] {
    Worker::SetThreadName("Helper");
    Interval(s, 4);
    Worker::SetThreadName("");
  });
  // The helper must have finished before the table is written, or its line could be absent or
  // incomplete.
  t.join();
  // The last Work line joins both threads: 1 and 4 ticks give a count of 2, a fastest of 1 s, an
  // average of 2.5 s and a total of 5 s. Its Last column stays blank.
  const std::vector<std::string> want = {
      "Timing (microseconds) using a 1 Hz Clock",
      "  Count    Fastest       Last    Average Total/mSec   Allocs   Frees",
      "      1  1000000.0  1000000.0  1000000.0   1000.000        2       1 Work:Main",
      "      1  4000000.0  4000000.0  4000000.0   4000.000        0       0 Work:Helper",
      "      2  1000000.0             2500000.0   5000.000        2       1 Work",
      "",
      "Overhead/ns:10000000002000100000",
  };
  EXPECT_EQ(Table(), want);
}

TEST(ProfileTest, RecordingWhileAnotherThreadGrowsTheTables) {
  static Profile::TSectionName hot("Hot");
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread rec([&] {
    Worker::SetThreadName("Recorder");
    // Runs on until stop is set and 1000 rounds are done, so there is a fair number of intervals
    // even if the main thread finishes first.
    while (!stop.load() || rounds.load() < 1000) {
      Profile::TStart(hot);
      Profile::TEnd(hot);
      rounds.fetch_add(1);
    }
    Worker::SetThreadName("");
  });
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i)
    names.push_back("Grow" + IntToStr(i));
  std::vector<std::unique_ptr<Profile::TSectionName>> secs;
  for (auto& n : names) {
    secs.push_back(std::make_unique<Profile::TSectionName>(n.c_str()));
    Profile::TStart(*secs.back());
    Profile::TEnd(*secs.back());
  }
  stop = true;
  rec.join();
  // Row 0 is filled here, after the join. Its count must equal the rounds exactly, so an interval
  // lost while the tables were growing would show.
  Profile::ComputeTotalTimings();
  EXPECT_EQ(Profile::GetMark(0, hot.Slot.load()).Count, rounds.load());
}

namespace {
// Alignment of 64 is above what plain new guarantees on common platforms, so these blocks go
// through the aligned forms of the operators.
struct alignas(64) TWideBlock {
  double v[8];
};
} // namespace

// With tracking on every block of the allocation operators is counted, plain,
// array and over-aligned alike, and the section sees them; off, none is.
TEST(ProfileTest, TrackingCountsAllocationsAndFrees) {
  CountClock cc;
  static Profile::TSectionName s("Blocks");
  std::vector<void*> blocks;
  // Room for all 100 pointers is made up front, because a vector growing inside the section would
  // add allocations of its own. The clear() at the end of a round keeps this capacity for the
  // next.
  blocks.reserve(100);
  for (bool on : {false, true}) {
    Profile::ClearTiming();
    Profile::SetTrackMemory(on);
    const int32_t allocs = Profile::Allocations(), frees = Profile::Frees();
    Profile::TStart(s);
    for (int i = 0; i < 40; ++i)
      blocks.push_back(new int(i));
    for (int i = 0; i < 30; ++i)
      blocks.push_back(new double[4]);
    for (int i = 0; i < 30; ++i)
      blocks.push_back(new TWideBlock);
    for (int i = 0; i < 40; ++i)
      delete static_cast<int*>(blocks[size_t(i)]);
    for (int i = 40; i < 70; ++i)
      delete[] static_cast<double*>(blocks[size_t(i)]);
    Profile::TEnd(s);
    // Taken as differences, and before tracking goes off. The 30 wide blocks are deleted only
    // afterwards, hence 40 + 30 + 30 = 100 allocations but 40 + 30 = 70 frees.
    const int32_t madeAllocs = Profile::Allocations() - allocs;
    const int32_t madeFrees = Profile::Frees() - frees;
    Profile::SetTrackMemory(false);
    for (int i = 70; i < 100; ++i) {
      EXPECT_EQ(uintptr_t(blocks[size_t(i)]) % 64, 0u);
      delete static_cast<TWideBlock*>(blocks[size_t(i)]);
    }
    blocks.clear();
    EXPECT_EQ(madeAllocs, on ? 100 : 0);
    EXPECT_EQ(madeFrees, on ? 70 : 0);
    if (on) {
      const Profile::TMark m = Profile::GetMark(Worker::ThreadIndex(), Profile::TSection(s));
      EXPECT_EQ(m.Allocs, 100);
      EXPECT_EQ(m.Frees, 70);
    }
  }
}
