// The "Program Timing" window over timing sections opened and closed here:
// its tabs per thread entry, the unit titles and values, the memory columns,
// cleared sections, the clock and overhead texts, the method list and the
// refresh at the next idle update.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include "tests/gui/GuiTest.h"
#include "utils/Clock.h"
#include "utils/Profile.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/ProfileForm.h"

namespace {

Profile::TSectionName g_first("Profile window first");
Profile::TSectionName g_second("Profile window second");

void Time(Profile::TSectionName& name, int times) {
  for (int i = 0; i < times; ++i) {
    Profile::TTimedSection s(name);
  }
}

// The grid row of a section (its label), -1 when absent.
int32_t RowOf(TNumberGrid* grid, const std::string& name) {
  for (int32_t r = 1; r < grid->RowCount(); ++r) {
    std::string s;
    if (grid->GetCellLabel(r, grid->ColCount() - 1, s) && s == name) return r;
  }
  return -1;
}

struct ProfileFormTest : testing::Test {
  void SetUp() override {
    ProfileForm::CalibrationMilliseconds = 5;
    Profile::SetTrackMemory(false);
  }
  void TearDown() override {
    ProfileForm::CalibrationMilliseconds = 500;
    Profile::SetTrackMemory(false);
  }
};

} // namespace

TEST(ProfileFormTexts, ClockAndOverheadTexts) {
  EXPECT_EQ(ProfileForm::ClockText(2.5e9), "Clock: 2500.00 MHz");
  EXPECT_EQ(ProfileForm::ClockText(1000), "Clock: 1000.00 Hz");
  EXPECT_EQ(ProfileForm::ClockText(999999), "Clock: 999999.00 Hz");
  EXPECT_EQ(ProfileForm::ClockText(std::nan("")).substr(0, 7), "Clock: ");
  EXPECT_NE(ProfileForm::ClockText(std::nan("")).find(" Hz"), std::string::npos);
  // 0.5 µs and 1.5 µs at 1 GHz: 500 and 1500 cycles.
  EXPECT_EQ(ProfileForm::FormatTime(500, 1e9), "500.00 ns, 500.00 Cycles");
  EXPECT_EQ(ProfileForm::FormatTime(1500, 1e9), "1.50 \xC2\xB5s, 1500.00 Cycles");
  EXPECT_EQ(ProfileForm::FormatTime(900, 1e9), "0.90 \xC2\xB5s, 900.00 Cycles");
}

TEST_F(ProfileFormTest, TabsUnitsMemoryColumnsClearingAndRefresh) {
  Profile::ClearTiming();
  Time(g_first, 4);
  Time(g_second, 1);
  auto form = std::make_unique<TProfilerForm>();
  EXPECT_EQ(form->windowTitle(), "Program Timing");
  EXPECT_EQ(ProfileForm::ProfilerForm(), form.get());
  EXPECT_GT(form->Method->count(), 0);
  EXPECT_EQ(form->Method->currentIndex(), Clock::GetTimingMethod());
  EXPECT_EQ(form->Units->checkedId(), 1);
  form->show();
  QApplication::processEvents();
  EXPECT_TRUE(form->Refreshing());

  // Only the main thread timed: one tab, with the totals entry's name.
  if (Profile::ThreadRowCount() == 2) {
    ASSERT_EQ(form->TabControl->count(), 1);
    EXPECT_EQ(form->TabControl->tabText(0).toStdString(), Profile::ThreadRowName(0));
  }
  TNumberGrid* g = form->NG;
  EXPECT_GE(g->RowCount(), 2);
  const int32_t r = RowOf(g, "Profile window first");
  ASSERT_GT(r, 0);
  EXPECT_EQ(g->GetValue(r, 0), 4);
  const Profile::TMark main = Profile::GetMark(1, int32_t(r) - 1);
  const double f = form->Frequency();
  ASSERT_GT(f, 0);

  struct TUnit {
    int Id;
    const char* Suffix;
    double Factor;
  };
  const TUnit units[] = {
      {0, "/s", 1 / f}, {1, "/ms", 1000 / f}, {2, "/1e-6s", 1e6 / f}, {3, "", 1}};
  for (const TUnit& u : units) {
    SCOPED_TRACE(u.Suffix);
    form->Units->button(u.Id)->click();
    EXPECT_EQ(g->ColCount(), 6);
    EXPECT_EQ(g->GetTitle(0), "Passes");
    EXPECT_EQ(g->GetTitle(1), std::string("Time") + u.Suffix);
    EXPECT_EQ(g->GetTitle(2), std::string("Mean") + u.Suffix);
    EXPECT_EQ(g->GetTitle(3), std::string("Last") + u.Suffix);
    EXPECT_EQ(g->GetTitle(4), std::string("Fastest") + u.Suffix);
    EXPECT_EQ(g->GetTitle(5), "Routine");
    EXPECT_DOUBLE_EQ(g->GetValue(r, 1), double(main.Total) * u.Factor);
    EXPECT_DOUBLE_EQ(g->GetValue(r, 2), double(main.Total) / 4 * u.Factor);
    EXPECT_DOUBLE_EQ(g->GetValue(r, 3), double(main.Last) * u.Factor);
    EXPECT_DOUBLE_EQ(g->GetValue(r, 4), double(main.Fastest) * u.Factor);
  }

  // Memory tracking adds two columns before "Routine", and takes them away.
  Profile::SetTrackMemory(true);
  form->PopulateTable();
  ASSERT_EQ(g->ColCount(), 8);
  EXPECT_EQ(g->GetTitle(5), "Allocs");
  EXPECT_EQ(g->GetTitle(6), "Frees");
  EXPECT_EQ(g->GetTitle(7), "Routine");
  EXPECT_EQ(RowOf(g, "Profile window first"), r);
  Profile::SetTrackMemory(false);
  form->PopulateTable();
  EXPECT_EQ(g->ColCount(), 6);
  EXPECT_EQ(g->GetTitle(5), "Routine");

  // A timing change shows at the next idle update, not before.
  Time(g_first, 1);
  EXPECT_EQ(g->GetValue(r, 0), 4);
  form->UpdateActions();
  EXPECT_EQ(g->GetValue(r, 0), 5);

  form->Units->button(1)->click();
  EXPECT_EQ(GuiTest::Screenshot(form.get(), "ProfilerWindow"), "");

  // The method already in use: no clearing, no recalibration.
  const double frequency = form->Frequency();
  form->Method->setCurrentIndex(Clock::GetTimingMethod());
  form->MethodChange();
  EXPECT_EQ(g->GetValue(r, 0), 5);
  EXPECT_EQ(form->Frequency(), frequency);

  // Cleared: only the names are left.
  form->Clearbutton->click();
  EXPECT_EQ(Profile::MarkLevel(), 0);
  EXPECT_EQ(RowOf(g, "Profile window first"), r);
  for (int32_t c = 0; c < g->ColCount() - 1; ++c)
    EXPECT_FALSE(g->GetValid(r, c)) << c;

  // A second thread timed: the totals, the main thread and the worker.
  std::thread worker([] {
    const int row = Profile::AddThreadRow();
    Profile::SetThreadRowName(row, "Profile worker");
    Profile::BindCurrentThread(row);
    Time(g_second, 3);
  });
  worker.join();
  form->PopulateTable();
  ASSERT_EQ(form->TabControl->count(), Profile::ThreadRowCount());
  ASSERT_GE(form->TabControl->count(), 3);
  EXPECT_EQ(form->TabControl->tabText(0).toStdString(), Profile::ThreadRowName(0));
  const int32_t r2 = RowOf(g, "Profile window second");
  form->TabControl->setCurrentIndex(0);
  EXPECT_EQ(g->GetValue(r2, 0), 3); // the totals
  form->TabControl->setCurrentIndex(form->TabControl->count() - 1);
  EXPECT_EQ(g->GetValue(r2, 0), 3);
  form->TabControl->setCurrentIndex(1);
  EXPECT_FALSE(g->GetValid(r2, 0)); // the main thread cleared it

  form->hide();
  EXPECT_FALSE(form->Refreshing());
  form.reset();
  EXPECT_NE(ProfileForm::ProfilerForm(), nullptr); // made again on demand
  delete ProfileForm::ProfilerForm();
}
