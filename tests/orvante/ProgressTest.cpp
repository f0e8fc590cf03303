// The progress protocol with a clock driven by the test: stage totals,
// nesting, the refresh timing, aborts and the memory question.
#include <gtest/gtest.h>

#include "tests/LogCapture.h"

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Progress.h"
#include "utils/Sysinfo.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

class ProgressTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    Progress::SetClock([this] { return now; }, 1000.0);
    Progress::SetView({[this](const std::string& a, const std::string& b, int32_t t, int32_t p) {
                         shown.push_back(a + "|" + b + "|" + IntToStr(t) + "|" + IntToStr(p));
                       },
                       nullptr});
    Progress::ResetProgress();
  }
  void TearDown() override {
    Progress::ResetProgress();
    Progress::SetClock(nullptr, 0);
    Progress::SetView({});
    Progress::SetMemoryInUse(nullptr);
    Progress::ResetMemoryAnswer();
  }
  int64_t now = 0;
  std::vector<std::string> shown;
};

TEST_F(ProgressTest, UnknownTotalsStayAheadOfThePosition) {
  Progress::PushProgress("Simulating Spectrum", -1);
  Progress::SetProgress(0, -1, true);
  EXPECT_EQ(Progress::StageTotal(0), 2);
  struct {
    int32_t position, total;
  } steps[] = {{1, 2}, {2, 2}, {3, 5}, {6, 8}, {9, 11}, {50, 57}, {100, 112}};
  for (auto& s : steps) {
    Progress::SetProgress(s.position, -1, false);
    EXPECT_EQ(Progress::StageTotal(0), s.total) << s.position;
  }
  Progress::SetProgress(5, 40, false);
  EXPECT_EQ(Progress::StageTotal(0), 40);
  Progress::SetProgress(5, 0, false);
  EXPECT_EQ(Progress::StageTotal(0), 40);
  EXPECT_EQ(Progress::CurrentProgress(), 5);
  Progress::PopProgress();
  EXPECT_EQ(Progress::Level(), -1);
  EXPECT_TRUE(shown.empty()); // all within one second
}

TEST_F(ProgressTest, TheViewShowsTheInnermostStageAtMostFiveTimesASecond) {
  Progress::PushProgress("Simulating Spectrum", 10);
  Progress::PushProgress("Derivatives", 4);
  now = 1000;
  Progress::SetProgress(1, -1, true);
  EXPECT_TRUE(shown.empty()); // not beyond the first second
  now = 1001;
  Progress::SetProgress(2, -1, true);
  now = 1100;
  Progress::SetProgress(3, -1, true);
  now = 1202;
  Progress::SetProgress(4, -1, true);
  EXPECT_EQ(shown, (std::vector<std::string>{"Derivatives|Simulating Spectrum|4|2",
                                             "Derivatives|Simulating Spectrum|4|4"}));
  Progress::PopProgress();
  now = 2000;
  Progress::SetProgress(7, -1, true);
  EXPECT_EQ(shown.back(), "Simulating Spectrum||10|7");
  Progress::PopProgress();

  // The arrays grow ten levels at a time, from the capacity earlier
  // calculations of the process left (they never shrink).
  const int32_t start = Progress::StageCapacity();
  for (int32_t i = 0; i <= start; ++i) {
    Progress::PushProgress("s", 1);
    EXPECT_EQ(Progress::StageCapacity(), i < start ? start : start + 10);
  }
}

TEST_F(ProgressTest, AbortUnwindsAndResets) {
  Progress::PushProgress("Outer", 5);
  Progress::PushProgress("Inner", 5);
  Worker::Aborted = true;
  Progress::SetProgress(1, -1, false); // no check asked for
  {
    LogCapture log;
    EXPECT_THROW(Progress::SetProgress(2, -1, true), EAbort);
    EXPECT_EQ(log.Text(), "Abort triggered in Main\n");
  }
  EXPECT_FALSE(Worker::Aborted);
  EXPECT_EQ(Progress::Level(), -1);
  Progress::PopProgress(); // late clean-up pops are harmless
  EXPECT_EQ(Progress::Level(), -1);
  EXPECT_FALSE(Progress::CheckForAbort());

  // The scope guard closes without raising, leaving the abort for the caller.
  {
    Progress::TStage stage("Guarded", 3);
    Worker::Aborted = true;
  }
  EXPECT_TRUE(Worker::Aborted);
  EXPECT_EQ(Progress::Level(), -1);
  EXPECT_THROW(Progress::CheckForAbort(), EAbort);
}

TEST_F(ProgressTest, MemoryQuestionComesBackAQuarterAboveTheAgreedFigure) {
  const int64_t limit = Sysinfo::MemoryLimit();
  Sysinfo::SetMemoryLimit(int64_t(2) << 30);
  int64_t inUse = 3865470566; // 3.6 GiB
  Progress::SetMemoryInUse([&] { return inUse; });
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  prompts.Answers = {false};
  {
    LogCapture log;
    EXPECT_THROW(Progress::CheckMemoryLimit(0), EAbort);
  }
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "AskYesAbort: Currently using 3.6G of memory. Continue calculation?");
  prompts.Answers = {true, true};
  Progress::CheckMemoryLimit(0);
  Progress::CheckMemoryLimit(0);
  EXPECT_EQ(prompts.Asked.size(), 2u);
  // 1.25 x 3.6 G = 4.5 G: below it the agreement holds, above it the user
  // is asked again.
  const double G = 1024.0 * 1024.0 * 1024.0;
  inUse = int64_t(4.4 * G);
  Progress::CheckMemoryLimit(0);
  EXPECT_EQ(prompts.Asked.size(), 2u);
  inUse = int64_t(4.6 * G);
  Progress::CheckMemoryLimit(0);
  ASSERT_EQ(prompts.Asked.size(), 3u);
  EXPECT_EQ(prompts.Asked[2], "AskYesAbort: Currently using 4.6G of memory. Continue calculation?");
  Progress::CheckMemoryLimit(int64_t(0.9 * G)); // 5.5 G: within 1.25 x 4.6 G
  EXPECT_EQ(prompts.Asked.size(), 3u);
  Sysinfo::SetMemoryLimit(limit);
}

} // namespace
