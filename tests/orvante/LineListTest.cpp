// Calculated lines: the line list's limits, growth, unit conversion,
// sorting, deletion and window search; the receivers' merges on one thread
// and strided over workers; the simulation's entry that fills the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Progress.h"
#include "tests/orvante/TestShell.h"
#include "utils/Sysinfo.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

using TR = TResonanceUnits;

TLine MakeLine(double position, double strength = 1, float width = 0, int32_t colour = 5) {
  TLine l;
  l.Position = position;
  l.Strength = strength;
  l.Width = width;
  l.SetColourAndType(colour, TTransitionType::ttDipole);
  return l;
}

void Add(TLineList& list, const TLine& l, TR units = TR::cm1) {
  std::unique_ptr<Exception> e;
  list.AddLine(l, nullptr, units, e, false, -1);
  ASSERT_FALSE(e);
}

// Counts every line it receives, per index, from any thread.
class TCountingSpectrum : public TSpectrum {
public:
  explicit TCountingSpectrum(int32_t n) : TSpectrum(TR::cm1, false), Seen(size_t(n)) {}
  using TSpectrum::AddLine;
  void AddLine(const TLine& line, TSimulation*, TResonanceUnits units, std::unique_ptr<Exception>&,
               bool hasLineshape, int32_t index) override {
    if (index >= 0) Seen[size_t(index)].fetch_add(1);
    Received.fetch_add(1);
    std::lock_guard<std::mutex> guard(lock); // workers share one receiver here
    LastPosition = line.Position;
    LastUnits = units;
    LastLineshape = hasLineshape;
    if (StopAfter > 0 && Received.load() >= StopAfter) Worker::Aborted.store(true);
  }
  std::vector<std::atomic<int>> Seen;
  std::atomic<int> Received{0};
  double LastPosition = 0;
  TR LastUnits = TR::cm1;
  bool LastLineshape = false;
  int StopAfter = 0;
  std::mutex lock;
};

class LineListTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    Progress::ResetProgress();
  }
  void TearDown() override {
    Worker::Aborted.store(false);
    Progress::ResetProgress();
  }
  void RunsCopiedOnThePool(int32_t stored);
};

} // namespace

TEST_F(LineListTest, LimitsOfANewListAndOfOneLine) {
  TLineList list(TR::cm1, false);
  EXPECT_EQ(list.MinPosition, 1e99);
  EXPECT_EQ(list.MaxPosition, -1e99);
  EXPECT_EQ(list.Colour, 0x1FFFFFFF);
  Add(list, MakeLine(123.4));
  EXPECT_EQ(list.NLines, 1);
  EXPECT_EQ(list.MinPosition, 123.4);
  EXPECT_EQ(list.MaxPosition, 123.4);
  EXPECT_TRUE(list.HasZeroWidths);
  EXPECT_FALSE(list.HasWidths);
  Add(list, MakeLine(100, 1, 0.5f));
  EXPECT_TRUE(list.HasWidths);
  EXPECT_EQ(list.MinPosition, 100);
  list.Clear();
  EXPECT_EQ(list.NLines, 0);
  EXPECT_EQ(list.MinPosition, 1e99);
  EXPECT_FALSE(list.HasWidths);
  EXPECT_EQ(list.Capacity(), 99); // the array keeps its length
}

TEST_F(LineListTest, LineRecordFields) {
  TLine l;
  l.Clear();
  EXPECT_EQ(l.ColourAndType, 0x20000000);
  EXPECT_TRUE(l.Name.empty());
  l.SetColourAndType(0x123, TTransitionType::ttQuadrupole);
  EXPECT_EQ(l.ColourAndType, 0x40000123);
  EXPECT_EQ(l.Colour(), 0x123);
  EXPECT_EQ(l.TransitionType(), TTransitionType::ttQuadrupole);
  l.SetUpperIndex(32767);
  l.SetLowerIndex(-32768);
  EXPECT_EQ(l.UpperIndex, 32767);
  EXPECT_EQ(l.LowerIndex, -32768);
  EXPECT_THROW(l.SetUpperIndex(32768), ERangeError);
  EXPECT_THROW(l.SetLowerIndex(-32769), ERangeError);
  l.Name = " R(1) : X 1 - X 0";
  EXPECT_EQ(l.Branch(), "R(1)");
  l.Name = "no branch";
  EXPECT_EQ(l.Branch(), "");

  TFoundPeak peak;
  peak.Position = 2;
  peak.Width = 0.5;
  peak.Units = TR::cm1;
  peak.ConvertUnits(TR::MHz);
  EXPECT_NEAR(peak.Position, 2 * 29979.2458, 1e-6);
  EXPECT_NEAR(peak.Width, 0.5 * 29979.2458, 1e-6);
  EXPECT_EQ(peak.Units, TR::MHz);
  peak.Source = "Calculated";
  peak.FirstLine = 3;
  peak.Clear();
  EXPECT_EQ(peak.FirstLine, -1);
  EXPECT_EQ(peak.LastLine, -1);
  EXPECT_EQ(peak.Position, 0);
  EXPECT_TRUE(peak.Source.empty());
  EXPECT_TRUE(Mixture::LineListWanted(TPrintLevel::plCSV));
  EXPECT_TRUE(Mixture::LineListWanted(TPrintLevel::plBinary));
  EXPECT_FALSE(Mixture::LineListWanted(TPrintLevel::plDetail));
  EXPECT_FALSE(Mixture::LineListWanted(TPrintLevel::plMinimal));
  EXPECT_TRUE(Mixture::LineListWanted(TPrintLevel::plLineList));
  EXPECT_TRUE(Mixture::LineListWanted(TPrintLevel::plAll));
}

TEST_F(LineListTest, GrowthSteps) {
  // A list whose array has the given length and whose highest index is not
  // above NLines: the next line grows the array.
  auto full = [](int32_t length) {
    auto list = std::make_unique<TLineList>(TR::cm1, false);
    list->SetCapacity(length);
    for (int32_t i = 0; i < length - 1; ++i)
      Add(*list, MakeLine(i));
    EXPECT_EQ(list->Capacity(), length);
    return list;
  };
  struct Case {
    int32_t length; // highest index + 1
    int32_t expected;
  };
  const Case cases[] = {{0, 99}, {200, 299}, {201, 10200}, {10000, 19999}};
  for (const Case& c : cases) {
    auto list = full(c.length);
    Add(*list, MakeLine(1));
    EXPECT_EQ(list->Capacity(), c.expected) << c.length;
    EXPECT_EQ(list->NLines, std::max(c.length, 1));
  }
  // A list grown from empty takes the same steps: 99, 198, 297, 10296, then doubling.
  {
    TLineList list(TR::cm1, false);
    std::vector<int32_t> lengths;
    for (int32_t i = 0; i < 30000; ++i) {
      Add(list, MakeLine(i));
      if (lengths.empty() || lengths.back() != list.Capacity()) lengths.push_back(list.Capacity());
    }
    EXPECT_EQ(lengths, (std::vector<int32_t>{99, 198, 297, 10296, 20590, 41178}));
    // Runs that cross those steps, one or several at a time, end at the
    // same length as the lines added one by one.
    for (const std::vector<int32_t>& sizes :
         {std::vector<int32_t>{1, 97, 1, 1, 99, 100, 9500, 20000}, std::vector<int32_t>{30000},
          std::vector<int32_t>{298, 10000, 19702}}) {
      TLineList runs(TR::cm1, false);
      int32_t n = 0;
      for (int32_t size : sizes) {
        std::vector<TLine> run;
        for (int32_t i = 0; i < size; ++i)
          run.push_back(MakeLine(n++));
        runs.AddLines(run, TR::cm1, false);
        TLineList single(TR::cm1, false);
        for (int32_t i = 0; i < n; ++i)
          Add(single, MakeLine(i));
        EXPECT_EQ(runs.Capacity(), single.Capacity()) << n;
      }
    }
  }
  // Beyond 10000 entries the memory question comes first.
  const int64_t limit = Sysinfo::MemoryLimit();
  Sysinfo::SetMemoryLimit(int64_t(1) << 40);
  {
    auto list = full(10001);
    Add(*list, MakeLine(1));
    EXPECT_EQ(list->Capacity(), 20000);
    EXPECT_EQ(list->NLines, 10001);
  }
  // Declining it aborts the calculation and the list keeps its lines.
  Sysinfo::SetMemoryLimit(int64_t(1) << 20);
  Progress::SetMemoryInUse([] { return int64_t(1) << 20; });
  Progress::ResetMemoryAnswer();
  TScriptedPrompts prompts;
  prompts.Answers.push_back(false);
  Prompts::TScopedPrompts scope(prompts);
  auto list = full(10001);
  std::unique_ptr<Exception> e;
  EXPECT_THROW(list->AddLine(MakeLine(1), nullptr, TR::cm1, e, false, -1), EAbort);
  EXPECT_EQ(list->NLines, 10000);
  EXPECT_EQ(list->Capacity(), 10001);
  EXPECT_EQ(list->GetLine(9999).Position, 9999);
  EXPECT_EQ(prompts.Asked.size(), 1u);
  Sysinfo::SetMemoryLimit(limit);
  Progress::SetMemoryInUse(nullptr);
  Worker::Aborted.store(false);
  Progress::ResetProgress();
  Progress::ResetMemoryAnswer();
}

// A list told how many lines to expect takes room for them with its first
// array and keeps it: the steps one line at a time would take still count
// (and ask about memory) as before, but the lines in are not moved again
// while they fit.
TEST_F(LineListTest, AListReservedForTheLinesExpectedIsNotMovedWhileTheyFit) {
  TLineList list(TR::cm1, false);
  list.ExpectLines(100000);
  TLineList single(TR::cm1, false);
  const TLine* first = nullptr;
  int32_t n = 0;
  for (int32_t size : {700, 900, 26000, 48000, 23000}) {
    std::vector<TLine> run;
    for (int32_t i = 0; i < size; ++i)
      run.push_back(MakeLine(n++));
    list.AddLines(run, TR::cm1, false);
    if (!first) first = list.GetPLine(0);
    EXPECT_EQ(list.GetPLine(0), first) << n;
  }
  for (int32_t i = 0; i < n; ++i)
    Add(single, MakeLine(i));
  EXPECT_EQ(list.Capacity(), single.Capacity());
  EXPECT_EQ(list.GetLine(n - 1).Position, n - 1);
}

TEST_F(LineListTest, LinesOfOtherUnitsAreConverted) {
  TLineList list(TR::cm1, false);
  // 1 cm-1 is c/10^4 MHz... in MHz: 29979.2458 MHz per cm-1.
  const double mhzPerCm = 29979.2458;
  Add(list, MakeLine(3 * mhzPerCm, 2, float(0.5 * mhzPerCm)), TR::MHz);
  const TLine* l = list.GetPLine(0);
  EXPECT_NEAR(l->Position, 3, 1e-9);
  EXPECT_NEAR(l->Width, 0.5, 1e-6);
  EXPECT_EQ(l->Strength, 2);
  // Wavelength widths depend on the position: the width is taken at the
  // old position, before the position moves. 500 nm = 20000 cm-1 and a
  // width of 0.01 nm there is 0.01/500 * 20000 cm-1.
  TLine w = MakeLine(500, 1, 0.01f);
  Mixture::ConvertLine(w, TR::nmVac, TR::cm1);
  EXPECT_NEAR(w.Position, 20000, 1e-6);
  EXPECT_NEAR(w.Width, 0.01 / 500 * 20000, 1e-5);
  TLine same = MakeLine(7, 1, 1);
  Mixture::ConvertLine(same, TR::eV, TR::eV);
  EXPECT_EQ(same.Position, 7);
}

// Runs of lines copied into the list on the pool store what AddLines on
// each run in turn stores: the lines in order, converted, the same growth
// steps, limits and width flags; the runs are left empty. Lines hidden
// beyond the count are written over, the places after them made afresh
// (names held on the heap show a line made over another, or one never
// made, to the address sanitizer). A list holding many lines already moves
// them to its bigger array on the pool first: they too come out whole.
TEST_F(LineListTest, RunsCopiedOnThePoolAreAddedInTurn) {
  for (int32_t stored : {2150, 60000}) {
    SCOPED_TRACE(stored);
    RunsCopiedOnThePool(stored);
  }
}

void LineListTest::RunsCopiedOnThePool(int32_t stored) {
  std::vector<std::vector<TLine>> runs(7);
  int32_t k = 0;
  for (size_t r = 0; r < runs.size(); ++r)
    for (int32_t i = 0; i < 3000 + 4000 * int32_t(r); ++i, ++k) {
      runs[r].push_back(MakeLine(k % 11 == 0 ? std::nan("") : 1e4 + std::sin(double(k)) * 5e3,
                                 0.5 + k, k % 3 == 0 ? 0.0f : 0.25f, k % 5));
      if (k % 7 == 0)
        runs[r].back().Name = "a name longer than a short string " + std::to_string(k);
    }
  const size_t total = size_t(k);
  auto made = [&](bool pool) {
    auto list = std::make_unique<TLineList>(TR::cm1, false);
    const int32_t shown = stored - 2000;
    for (int32_t i = 0; i < stored; ++i) {
      Add(*list, MakeLine(3e4 + i, 1, 1.0f));
      if (i >= shown || i % 9 == 0)
        list->GetPLine(i)->Name = "a line's name, held on the heap " + std::to_string(i);
    }
    list->SetNLines(shown);
    auto copy = runs;
    if (pool) {
      std::vector<std::vector<TLine>*> pointers;
      for (auto& r : copy)
        pointers.push_back(&r);
      OVWork::StartWorkers(4);
      const TLine* before = list->GetPLine(0);
      list->AddLineRuns(pointers, TR::MHz, true);
      // The bigger list moved its lines: the case is the one meant.
      if (stored > 50000) EXPECT_NE(list->GetPLine(0), before);
      Worker::WaitNoBusyWorkers({}, 1000);
      OVWork::StartWorkers(0);
      for (const auto& r : copy)
        EXPECT_TRUE(r.empty() && r.capacity() == 0);
    } else {
      for (auto& r : copy)
        list->AddLines(r, TR::MHz, true);
    }
    return list;
  };
  const auto serial = made(false), pooled = made(true);
  const int32_t shown = stored - 2000;
  ASSERT_EQ(size_t(serial->NLines), size_t(shown) + total);
  ASSERT_EQ(pooled->NLines, serial->NLines);
  EXPECT_EQ(pooled->Capacity(), serial->Capacity());
  EXPECT_EQ(pooled->MinPosition, serial->MinPosition);
  EXPECT_EQ(pooled->MaxPosition, serial->MaxPosition);
  EXPECT_EQ(pooled->HasWidths, serial->HasWidths);
  EXPECT_EQ(pooled->HasZeroWidths, serial->HasZeroWidths);
  EXPECT_TRUE(pooled->HasLineshapeFunctions);
  for (int32_t i = 0; i < serial->NLines; ++i) {
    const TLine &a = *serial->GetPLine(i), &b = *pooled->GetPLine(i);
    ASSERT_TRUE(std::isnan(a.Position) ? std::isnan(b.Position) : a.Position == b.Position) << i;
    ASSERT_EQ(a.Strength, b.Strength) << i;
    ASSERT_EQ(a.Width, b.Width) << i;
    ASSERT_EQ(a.ColourAndType, b.ColourAndType) << i;
    ASSERT_EQ(a.Name, b.Name) << i;
  }
  EXPECT_EQ(pooled->GetPLine(shown - 1)->Position, 3e4 + shown - 1);
  EXPECT_EQ(pooled->GetPLine(9 * (shown / 18))->Name,
            "a line's name, held on the heap " + std::to_string(9 * (shown / 18)));
  EXPECT_EQ(pooled->GetPLine(shown + 7)->Name, "a name longer than a short string 7");
  // MHz went to cm-1: 29979.2458 MHz per cm-1.
  EXPECT_NEAR(pooled->GetPLine(shown)->Width, 0.0, 0.0);
  EXPECT_NEAR(pooled->GetPLine(shown + 1)->Width, 0.25 / 29979.2458, 1e-12);
}

TEST_F(LineListTest, SortingByPosition) {
  const std::vector<std::vector<double>> lists = {
      {},
      {1},
      {3, 2, 1},
      {5, 4, 3, 2, 1, 0, -1},
      {2, 2, 1, 1, 3, 3},
      {1, 2, 3, 4},
      {7, 7, 7},
      {0.5, -3, 1e10, 2, -1e-3, 2, 9},
  };
  for (const auto& positions : lists) {
    TLineList list(TR::cm1, false);
    for (size_t i = 0; i < positions.size(); ++i)
      Add(list, MakeLine(positions[i], double(i)));
    list.SetSortOrder(TLineListSortOrder::lsoPosition);
    EXPECT_EQ(list.SortOrder(), TLineListSortOrder::lsoPosition);
    std::vector<double> got, strengths;
    for (int32_t i = 0; i < list.NLines; ++i) {
      got.push_back(list.GetLine(i).Position);
      strengths.push_back(list.GetLine(i).Strength);
    }
    std::vector<double> want = positions;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // Every line moved whole: the strengths are a permutation of the input's.
    std::sort(strengths.begin(), strengths.end());
    for (size_t i = 0; i < strengths.size(); ++i)
      EXPECT_EQ(strengths[i], double(i));
  }
  // An added line resets the order; a NaN position sorts last without harm.
  TLineList list(TR::cm1, false);
  for (double p : {3.0, std::nan(""), 1.0, 2.0})
    Add(list, MakeLine(p));
  list.SetSortOrder(TLineListSortOrder::lsoPosition);
  EXPECT_EQ(list.GetLine(0).Position, 1);
  EXPECT_EQ(list.GetLine(2).Position, 3);
  EXPECT_TRUE(std::isnan(list.GetLine(3).Position));
  Add(list, MakeLine(0));
  EXPECT_EQ(list.SortOrder(), TLineListSortOrder::lsoNone);

  // The Shell-sort view swaps pairs out of order only while sorting by position.
  TLineList two(TR::cm1, false);
  Add(two, MakeLine(2));
  Add(two, MakeLine(1));
  TLineListSorter sorter(&two);
  EXPECT_TRUE(sorter.InOrder(0, 1));
  two.SetSortOrder(TLineListSortOrder::lsoPosition);
  Add(two, MakeLine(0.5));
  two.SetSortOrder(TLineListSortOrder::lsoPosition);
  two.Swap(0, 2); // 0.5 1 2 -> 2 1 0.5
  EXPECT_FALSE(sorter.InOrder(0, 2));
  EXPECT_EQ(two.GetLine(0).Position, 0.5);
  EXPECT_TRUE(sorter.InOrder(0, 1));
}

TEST_F(LineListTest, DeleteAndSetNLines) {
  TLineList list(TR::cm1, false);
  for (int i = 0; i < 5; ++i)
    Add(list, MakeLine(10 + i));
  EXPECT_EQ(list.Capacity(), 99);
  list.Delete(1); // a middle line: the rest move down
  EXPECT_EQ(list.NLines, 4);
  EXPECT_EQ(list.GetLine(1).Position, 12);
  EXPECT_EQ(list.GetLine(3).Position, 14);
  EXPECT_EQ(list.Capacity(), 99);
  list.Delete(3); // the last line: the array is cut to the lines left
  EXPECT_EQ(list.NLines, 3);
  EXPECT_EQ(list.Capacity(), 3);
  EXPECT_THROW(list.Delete(3), ERangeError);
  // SetNLines recomputes the limits over the lines it keeps.
  list.SetNLines(2);
  EXPECT_EQ(list.MinPosition, 10);
  EXPECT_EQ(list.MaxPosition, 12);
  list.SetNLines(0);
  EXPECT_EQ(list.NLines, 0);
  EXPECT_EQ(list.MaxPosition, 12);
  EXPECT_THROW(list.SetNLines(4), ERangeError);
}

TEST_F(LineListTest, FindLinesInAWindow) {
  TLineList list(TR::cm1, false);
  Add(list, MakeLine(1.0, 1, 0, 5));
  Add(list, MakeLine(2.0, 1, 0, 5));
  Add(list, MakeLine(2.0, 1, 0, 6));
  Add(list, MakeLine(2.1, 1, 0, Mixture::AnyColourMarker));
  Add(list, MakeLine(3.5, 1, 0, 5));
  std::vector<int32_t> found;
  TTestShell shell;
  shell.OnAddFoundLine = [&](const TLine&, TR units, int32_t index) {
    EXPECT_EQ(units, TR::cm1);
    found.push_back(index);
  };
  // The window 1.5 .. 3 cm-1 given in MHz, any colour.
  const double c = 29979.2458;
  list.FindLines(2.25 * c, 0.75 * c, TR::MHz, Mixture::AnyColourMarker, nullptr);
  EXPECT_EQ(found, (std::vector<int32_t>{1, 2}));
  found.clear();
  list.FindLines(2.25, 0.75, TR::cm1, 6, nullptr);
  EXPECT_EQ(found, (std::vector<int32_t>{2}));
  found.clear();
  // A window given in nm is re-centred after conversion; the filter decides last.
  // 1/(1e-7 * 2.05 cm-1) nm +- a little covers 2.0 and 2.1 cm-1 ... only 2.0 is not marked.
  list.FindLines(1e7 / 2.0, 1e7 / 1.9 - 1e7 / 2.0, TR::nmVac, Mixture::AnyColourMarker,
                 [](const TLine&, int32_t index) { return index != 2; });
  EXPECT_EQ(found, (std::vector<int32_t>{1}));
}

TEST_F(LineListTest, SimpleReceiversRaiseNotYet) {
  TCountingSpectrum s(4);
  int dummy = 0;
  try {
    s.AddLine(1, TTransitionType::ttDipole, 1, 1, 0, TR::cm1, &dummy);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Not Yet Implemented");
  }
  s.AddLine(1, TTransitionType::ttQuadrupole, 2.5, 1, 0, TR::MHz, nullptr);
  EXPECT_EQ(s.Received.load(), 1);
  EXPECT_EQ(s.LastPosition, 2.5);
  EXPECT_EQ(s.LastUnits, TR::MHz);

  TLineList list(TR::eV, false);
  Add(list, MakeLine(1), TR::eV);
  Add(list, MakeLine(2), TR::eV);
  TCountingSpectrum all(4);
  all.AddIn(&list);
  EXPECT_EQ(all.Received.load(), 2);
  EXPECT_EQ(all.LastUnits, TR::eV);
  std::unique_ptr<Exception> e;
  list.AddLine(MakeLine(3), nullptr, TR::eV, e, true, -1);
  EXPECT_TRUE(list.HasLineshapeFunctions);
  try {
    all.AddIn(&list);
    FAIL();
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message, "Not Yet Implemented");
  }
}

TEST_F(LineListTest, StridedMergeOverFourWorkers) {
  const int32_t n = 2003;
  TLineList list(TR::cm1, false);
  for (int32_t i = 0; i < n; ++i)
    Add(list, MakeLine(i));
  TCountingSpectrum target(n);
  std::vector<std::string> stages;
  Progress::TView view;
  OVWork::StartWorkers(4);
  std::unique_ptr<Exception> e;
  for (int32_t k = 0; k < 4; ++k) {
    auto* w = dynamic_cast<TOrvanteWorker*>(Worker::FindWorkerWait());
    ASSERT_NE(w, nullptr);
    w->AddIn(&target, &list, nullptr, e, k, 4);
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  OVWork::StartWorkers(0);
  EXPECT_FALSE(e);
  EXPECT_EQ(target.Received.load(), n);
  for (int32_t i = 0; i < n; ++i)
    EXPECT_EQ(target.Seen[size_t(i)].load(), 1) << i;

  // On the calling thread First = 0 opens the stage; others do not.
  TCountingSpectrum one(n);
  one.AddIn(&list, nullptr, e, 0, 1);
  EXPECT_EQ(one.Received.load(), n);
  EXPECT_EQ(Progress::Level(), -1);
  // A stage opened around the call shows the merge's own stage inside it
  // only for First = 0.
  {
    struct TProbe : TCountingSpectrum {
      using TCountingSpectrum::TCountingSpectrum;
      using TSpectrum::AddLine;
      void AddLine(const TLine& line, TSimulation* sim, TResonanceUnits u,
                   std::unique_ptr<Exception>& e, bool h, int32_t index) override {
        TCountingSpectrum::AddLine(line, sim, u, e, h, index);
        Names.push_back(Progress::StageName(Progress::Level()));
      }
      std::vector<std::string> Names;
    } first(n), other(n);
    Progress::TStage outer("Outer", 1);
    first.AddIn(&list, nullptr, e, 0, 2);
    other.AddIn(&list, nullptr, e, 1, 2);
    EXPECT_EQ(first.Names.front(), "Accumulating Spectrum");
    EXPECT_EQ(other.Names.front(), "Outer");
    EXPECT_EQ(first.Received.load() + other.Received.load(), n);
  }
  // The abort flag ends a worker's share.
  TCountingSpectrum stopping(n);
  stopping.StopAfter = 10;
  stopping.AddIn(&list, nullptr, e, 1, 1);
  EXPECT_EQ(stopping.Received.load(), 10);
  Worker::Aborted.store(false);
}

// ---------------------------------------------------------------------------
// The simulation's entry

namespace {

// A species that adds a fixed number of lines (or fails), standing in for
// the molecules of later modules.
class TTestSpecies : public TSpecies {
  ORV_CLASS(TTestSpecies, TSpecies)
public:
  using TSpecies::TSpecies;
  bool AddToSpectrum(TSpectrum* spectrum, std::unique_ptr<Exception>& e, TSimulation*) override {
    ++Calls;
    if (Raise) throw EReportException("species failed");
    if (Fail) {
      e = std::make_unique<EReportException>("bad population");
      return false;
    }
    for (int i = 0; i < Lines; ++i)
      spectrum->AddLine(5, TTransitionType::ttDipole, 100 + i, 1, 0, TR::cm1, nullptr);
    return Lines > 0;
  }
  int Lines = 0;
  int Calls = 0;
  bool Fail = false;
  bool Raise = false;
};

} // namespace
ORV_CLASS_INFO(TTestSpecies, "")

TEST_F(LineListTest, MixtureAddsTheLinesOfItsSpecies) {
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  TSimulation* sim = m->GetSimulation(0);
  TCountingSpectrum s(0);
  std::unique_ptr<Exception> e;
  // No species: nothing added and no complaint.
  EXPECT_FALSE(m->AddToSpectrum(&s, e, sim));
  EXPECT_FALSE(e);
  auto* a = TMNode::New<TTestSpecies>(m.get());
  a->SetName("A");
  auto* b = TMNode::New<TTestSpecies>(m.get());
  b->SetName("B");
  EXPECT_FALSE(m->AddToSpectrum(&s, e, sim));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "No transition moments set");
  EXPECT_STREQ(e->ClassName(), "EReportException");
  e.reset();
  // Zero concentration: skipped entirely.
  b->Lines = 3;
  b->SetParameter(TSpecies::pConcentration, 0);
  a->Lines = 2;
  const int callsB = b->Calls;
  EXPECT_TRUE(m->AddToSpectrum(&s, e, sim));
  EXPECT_FALSE(e);
  EXPECT_EQ(s.Received.load(), 2);
  EXPECT_EQ(b->Calls, callsB);
  // A reported failure comes back as it was, not as "No transition moments set".
  a->Lines = 0;
  a->Fail = true;
  EXPECT_FALSE(m->AddToSpectrum(&s, e, sim));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "bad population");
}

TEST_F(LineListTest, MakeLineList) {
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  m->SetEUnits(TR::MHz);
  TSimulation* sim = m->GetSimulation(0);
  sim->SetParameter(TSimulation::pTemperature, 77);
  auto* a = TMNode::New<TTestSpecies>(m.get());
  a->SetName("A");
  a->Lines = 4;
  std::unique_ptr<Exception> e;
  TLineList* list = sim->MakeLineList(e);
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(e);
  EXPECT_EQ(m->LineList(), list);
  EXPECT_EQ(list->NLines, 4);
  EXPECT_EQ(list->Units, TR::MHz);
  EXPECT_EQ(list->Temperature, 77);
  EXPECT_FALSE(list->PopDist);
  EXPECT_TRUE(m->CachedInformationPresent.load());
  // Lines arrive in cm-1 and are stored in the mixture's units.
  EXPECT_NEAR(list->GetLine(0).Position, 100 * 29979.2458, 1e-3);

  // A change anywhere in the tree drops the list.
  a->SetParameter(TSpecies::pConcentration, 2);
  EXPECT_EQ(m->LineList(), nullptr);

  // Population units set the flag.
  sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::PopDist);
  list = sim->MakeLineList(e);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->PopDist);

  // A failure frees the old list first and the new one too.
  a->Lines = 0;
  a->Fail = true;
  EXPECT_EQ(sim->MakeLineList(e), nullptr);
  EXPECT_EQ(m->LineList(), nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "bad population");
  e.reset();
  a->Fail = false;
  a->Lines = 1;
  ASSERT_NE(sim->MakeLineList(e), nullptr);
  a->Raise = true;
  EXPECT_THROW(sim->MakeLineList(e), EReportException);
  EXPECT_EQ(m->LineList(), nullptr);
}
