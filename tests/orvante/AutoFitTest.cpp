// The automatic assignment search on the test rotor, whose R lines have the
// closed form 2B(J+1) - 4D(J+1)^3: a search that must find the true
// constants among decoy peaks, serial and on workers; the candidate windows
// and the odometer; the tests before and after a trial fit; the store and
// its stored form.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/AutoFit.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/LineList.h"
#include "orvante/spectrum/ExpPlot.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/Sync.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
// The starting constants are off by just enough to matter. R(9) is predicted at 2*0.001*10 -
// 4*2e-6*1000 = 0.012 above its true peak, which is inside the search window of 0.05 but outside
// the acceptance window of 0.001.
constexpr double TrueB = 2.0, TrueD = 1e-5;
constexpr double StartB = 2.001, StartD = 1.2e-5;

// R(2) has k = 3, so with the true constants it lies at 12 - 0.00108 = 11.99892. Neighbouring
// lines are about 4 apart, which keeps the windows of different lines from overlapping.
double RLine(int32_t J, double B, double D) {
  const double k = J + 1;
  return 2 * B * k - 4 * D * k * k * k;
}

// Ties the worker threads to a scope. The destructor goes back to zero workers even when a fatal
// assertion leaves the test early, so later tests start serial.
struct TPool {
  explicit TPool(int32_t n) { OVWork::StartWorkers(n); }
  ~TPool() { OVWork::StartWorkers(0); }
};

// The rotor with B and D floated at the starting values, the lines R(J)
// with their calculated positions as observed values, and peaks at the
// true positions of every line plus three decoys around each trial line.
struct TSearchModel {
  // The order of steps matters: the starting constants are set before Add runs, because Add stores
  // the value calculated from the model as it then stands.
  explicit TSearchModel(std::vector<int32_t> trial = {2, 5, 9},
                        std::vector<int32_t> check = {0, 1, 3, 4, 6, 7}, bool decoys = true) {
    r.State->SetParameter(TRotorState::pB, StartB);
    r.State->SetParameter(TRotorState::pD, StartD);
    r.State->SetFloating(TRotorState::pB, true);
    r.State->SetFloating(TRotorState::pD, true);
    EXPECT_EQ(r.Fixup(), nullptr);
    Fitter = TMNode::New<TAutoFitter>(r.Mix.get());
    Fitter->SetName("AutoFitter");
    Obs = std::make_shared<std::vector<TObservation>>();
    // Trial lines go in first, so they get line numbers 1 to 3 with the default arguments and the
    // check lines follow from 4.
    for (int32_t J : trial)
      Add(J, true);
    for (int32_t J : check)
      Add(J, false);
    // With the default arguments this gives 11 true peaks plus 9 decoys. The peaks of R(8) and
    // R(10) belong to no observation.
    TDoubleArray x;
    for (int32_t J = 0; J <= 10; ++J)
      x.push_back(RLine(J, TrueB, TrueD));
    if (decoys)
      for (int32_t J : trial)
        for (double d : {-0.03, 0.02, 0.04})
          x.push_back(RLine(J, TrueB, TrueD) + d);
    // The decoys are appended behind the true peaks. Candidates are described by a start index and
    // a run length, which only makes sense on an ascending list.
    std::sort(x.begin(), x.end());
    SetPeaks(x);
    Fitter->SetParameter(TAutoFitter::pSearchWindow, 0.05);
    Fitter->SetAcceptanceWindow(0.001);
  }
  // Replaces the peak list and leaves both windows at the values the tests are worked out for. A
  // test that wants another window has to set it after this call.
  void SetPeaks(const TDoubleArray& x) {
    TDoubleArray inten(x.size(), 1.0);
    Fitter->SetPeaks(x, {}, inten, {});
    Fitter->SetParameter(TAutoFitter::pSearchWindow, 0.05);
    Fitter->SetAcceptanceWindow(0.001);
  }
  // Builds one observation for R(J). The value must be calculated last, since it depends on the
  // quantum numbers filled in above it.
  void Add(int32_t J, bool isTrial) {
    TObservation o;
    o.Clear();
    o.ObsType = TObsType::obLine;
    o.UpperManifold = o.LowerManifold = r.Man;
    // J is held doubled: R(2) has UpperJ 6 and LowerJ 4.
    o.UpperJ = 2 * (J + 1);
    o.LowerJ = 2 * J;
    // The symmetry number is the parity of J, so the two ends of an R line differ: R(2) goes from
    // 0 to 1.
    o.UpperSym = int8_t((J + 1) % 2);
    o.LowerSym = int8_t(J % 2);
    o.UpperNumber = o.LowerNumber = 1;
    o.Source = "<Linelist>";
    // Line numbers count from 1, so the size is read before the observation is pushed.
    o.LineNumber = int32_t(Obs->size()) + 1;
    o.Weight = isTrial ? -1 : LineList::CheckWeight;
    if (isTrial) o.Flags.Include(TObsFlag::ofTrial);
    double v = 0;
    std::string label;
    EXPECT_TRUE(Fitter::DoCalculateObs(o, v, label, false, TObsType::obLine, false));
    o.Value = v;
    Obs->push_back(o);
  }
  // Has to run before each search: the ranges are worked out from the observations just set.
  // Calling it again prepares the same fitter for a second run.
  void Prepare() {
    Fitter->SetObservations(Obs, true);
    Fitter->ComputeSearchRange();
  }
  // The fatal assertion leaves this helper only, not the test that called it, so the calling test
  // still runs its own checks.
  void Run() {
    std::unique_ptr<Exception> e;
    Fitter->Search(0, 1, e, {});
    ASSERT_EQ(e, nullptr);
  }
  // Flattens the parts of the store and sorts by nOK and then Residual, because workers may finish
  // their trials in a different order from a serial search.
  std::vector<std::pair<int32_t, double>> Kept() {
    std::vector<std::pair<int32_t, double>> k;
    for (const TTrials& p : Fitter->Store)
      for (const TTrial& t : p.Trials)
        k.emplace_back(t.nOK, t.Residual);
    std::sort(k.begin(), k.end());
    return k;
  }
  // The counters are atomics, so they are loaded into plain numbers that can be kept and compared
  // after the next search has changed them.
  std::vector<int64_t> Counts() {
    std::vector<int64_t> c;
    for (auto& s : Fitter->StatusCounts)
      c.push_back(s.load());
    return c;
  }
  // Declared first and so destroyed last: Fitter is a plain pointer to a node created under r.Mix
  // and is not deleted here.
  TRotorModel r;
  TAutoFitter* Fitter;
  TObservationArray Obs;
};

// The capture lasts for this call alone, so the text holds what WriteInfo logs and nothing from
// the search before it.
std::string Info(TAutoFitter* f) {
  LogCapture log;
  f->WriteInfo(Worker::Log());
  return log.Text();
}

TEST(AutoFitSearch, FindsTheTrueConstantsAmongDecoysSeriallyAndOnWorkers) {
  TSearchModel m;
  m.Prepare();
  // Each of the three lines sees its true peak and three decoys, so 4*4*4 = 64. The tightest is
  // R(9): predicted 0.012 too high, its decoy at -0.03 is 0.042 away, still within 0.05.
  EXPECT_EQ(m.Fitter->NPossibleTrials, 64);
  // Trial fits change the model, so its fit history and position are noted here to show later that
  // the search put them back.
  const auto history = m.r.Mix->FitHistory.size();
  const int32_t position = m.r.Mix->FitPosition;
  m.r.State->SetStdDev(TRotorState::pB, 0); // no range limit
  m.Run();
  TTrials best = m.Fitter->SelectedTrials();
  ASSERT_GT(best.NTrials(), 0);
  const TTrial& t = best.Trials[0];
  EXPECT_EQ(t.nOK, 6);
  EXPECT_LE(t.Residual, 1e-6);
  ASSERT_EQ(t.Values.size(), 2u);
  // Values follows the order of the floated parameters, B and then D. The tolerance is relative,
  // since D is five orders of magnitude smaller than B.
  EXPECT_NEAR(t.Values[0], TrueB, 1e-8 * TrueB);
  EXPECT_NEAR(t.Values[1], TrueD, 1e-8 * TrueD);
  // The model is back where it started.
  EXPECT_EQ(m.r.State->GetParameter(TRotorState::pB), StartB);
  EXPECT_EQ(m.r.State->GetParameter(TRotorState::pD), StartD);
  EXPECT_EQ(m.r.State->GetStdDev(TRotorState::pB), 0);
  EXPECT_EQ(m.r.Mix->FitHistory.size(), history);
  EXPECT_EQ(m.r.Mix->FitPosition, position);

  const std::string info = Info(m.Fitter);
  EXPECT_NE(info.find("Search on 3 transitions, 0 already assigned, 6 check transitions, "
                      "minimum 5"),
            std::string::npos)
      << info;
  // Nine status rows under the breakdown, whose counts add up to the trials.
  const size_t breakdown = info.find("Breakdown of 64 trials:\n");
  ASSERT_NE(breakdown, std::string::npos) << info;
  // The heading with its line break is 24 characters long, so the stream starts at the first
  // status row. A change in the number of digits of the trial count would change this offset.
  std::istringstream rows(info.substr(breakdown + 24));
  int64_t sum = 0;
  for (int32_t k = 0; k < NAutoFitStatus; ++k) {
    std::string row;
    std::getline(rows, row);
    // A row is a count in ten columns, a separator and the status name from column 11. The length
    // is checked first because substr throws when it starts beyond the end.
    ASSERT_GE(row.size(), 11u) << row;
    EXPECT_EQ(row.substr(11), AutoFit::AutoFitStatusNames[k]) << row;
    sum += StrToInt64(Trim(row.substr(0, 10)));
  }
  EXPECT_EQ(sum, 64);

  // Copies are taken before the second run, which reuses the same fitter and overwrites its store
  // and counters.
  const auto serialKept = m.Kept();
  const auto serialCounts = m.Counts();
  {
    // The pool lives for this block, so the workers are gone before the results are compared.
    TPool pool(4);
    m.Prepare();
    m.Run();
  }
  // The clones fit with their own rounding: residuals agree to far below
  // the acceptance window.
  const auto parallelKept = m.Kept();
  ASSERT_EQ(parallelKept.size(), serialKept.size());
  for (size_t i = 0; i < serialKept.size(); ++i) {
    EXPECT_EQ(parallelKept[i].first, serialKept[i].first);
    EXPECT_NEAR(parallelKept[i].second, serialKept[i].second, 1e-9);
  }
  // Equality also shows that the counters start again from zero for each search; otherwise the
  // second run would have doubled them.
  EXPECT_EQ(m.Counts(), serialCounts);
  EXPECT_EQ(m.r.State->GetParameter(TRotorState::pB), StartB);
  EXPECT_EQ(m.r.Mix->FitHistory.size(), history);
}

// Peaks at 10, 20, 30, 40 with a search half-window of 2.
struct TRangeCase {
  double Calc;
  // Negative makes a trial line, which also gets the trial flag below; positive makes a fixed
  // line, whose peak is looked up rather than searched for.
  double Weight;
  // Index from 0 of the first candidate peak, or -1 when a fixed line has none. The line at 30.5
  // gets -1 although 30 is inside both windows, so a fixed line needs a closer match than either
  // of them.
  int32_t Start;
  // With a single observation the number of possible trials is its number of candidates. It is 1
  // even for an empty window, because a fallback peak is used.
  int32_t Candidates;
  // The return value of ComputeSearchRange. The lines at 14, 15 and 45 have empty windows and
  // count 1, but the one at 6, whose window of 4 to 8 is just as empty, counts 0.
  int32_t Counted;
};

TEST(AutoFitSearch, WindowsOfTrialAndFixedLines) {
  const std::vector<TRangeCase> cases = {
      {20.5, -1, 1, 1, 0}, // one peak in the window
      {14.0, -1, 0, 1, 1}, // empty window: the nearer of 10 and 20
      {15.0, -1, 1, 1, 1}, // a tie: the upper one
      {45.0, -1, 3, 1, 1}, // none above: the last peak
      {6.0, -1, 0, 1, 0},  // the peak nearest the lower edge lies above the window
      {30.0, 1, 2, 1, 0},  // a fixed line on a peak
      {30.5, 1, -1, 1, 0}, // a fixed line off every peak
  };
  TRotorModel r;
  auto* f = TMNode::New<TAutoFitter>(r.Mix.get());
  f->SetPeaks({10, 20, 30, 40}, {}, {}, {});
  f->SetParameter(TAutoFitter::pSearchWindow, 2);
  f->SetAcceptanceWindow(1);
  for (const TRangeCase& c : cases) {
    // The fitter is shared by the cases, so each one sets new observations and recomputes the
    // range before looking at the result.
    auto obs = std::make_shared<std::vector<TObservation>>(1);
    (*obs)[0].Value = c.Calc;
    (*obs)[0].Weight = c.Weight;
    if (c.Weight < 0) (*obs)[0].Flags.Include(TObsFlag::ofTrial);
    f->SetObservations(obs, true);
    EXPECT_EQ(f->ComputeSearchRange(), c.Counted) << c.Calc;
    EXPECT_EQ(f->StartIndex()[0], c.Start) << c.Calc;
    EXPECT_EQ(f->NPossibleTrials, c.Candidates) << c.Calc;
  }
}

TEST(AutoFitSearch, OdometerAndTrialTotal) {
  TRotorModel r;
  auto* f = TMNode::New<TAutoFitter>(r.Mix.get());
  // The line at 10.5 sees peaks 0 and 1, the line at 21 sees peaks 2, 3 and 4, which gives 2*3 = 6
  // trials.
  f->SetPeaks({10, 11, 20, 21, 22}, {}, {}, {});
  f->SetParameter(TAutoFitter::pSearchWindow, 2);
  f->SetAcceptanceWindow(1);
  auto obs = std::make_shared<std::vector<TObservation>>(2);
  (*obs)[0].Value = 10.5;
  (*obs)[1].Value = 21;
  for (TObservation& o : *obs) {
    o.Weight = -1;
    o.Flags.Include(TObsFlag::ofTrial);
  }
  f->SetObservations(obs, true);
  EXPECT_EQ(f->ComputeSearchRange(), 0);
  EXPECT_EQ(f->NPossibleTrials, 6);
  // A step of 0 puts the odometer on the first assignment, so it must come before the steps of 1
  // below.
  EXPECT_FALSE(f->NextAssignment(0));
  EXPECT_EQ(f->Assignment, (TIntegerArray{0, 2}));
  std::vector<TIntegerArray> seen{f->Assignment};
  // The first line turns fastest. The call after the last assignment {1, 4} returns true and wraps
  // round to {0, 2}, so the loop body does not record the start twice.
  while (!f->NextAssignment(1))
    seen.push_back(f->Assignment);
  const std::vector<TIntegerArray> expected = {{0, 2}, {1, 2}, {0, 3}, {1, 3}, {0, 4}, {1, 4}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(f->Assignment, (TIntegerArray{0, 2}));

  // Twenty lines of ten candidates: exact up to 10^17, then only the logarithm.
  TDoubleArray peaks;
  for (int32_t i = 0; i < 10; ++i)
    peaks.push_back(100 + i * 0.1);
  // The search window of 2 set above still applies, and it takes in the whole list from 100 to
  // 100.9.
  f->SetPeaks(peaks, {}, {}, {});
  // The true total of 10^20 does not fit in 64 bits, whose limit is about 9.2*10^18. The exact
  // count therefore stops at 10^17, while LogTrials, to base 10, still gives 20.
  auto many = std::make_shared<std::vector<TObservation>>(20);
  for (TObservation& o : *many) {
    o.Value = 100.45;
    o.Weight = -1;
    o.Flags.Include(TObsFlag::ofTrial);
  }
  f->SetObservations(many, true);
  f->ComputeSearchRange();
  EXPECT_EQ(f->NPossibleTrials, 100000000000000000LL);
  EXPECT_NEAR(f->LogTrials, 20, 1e-12);
}

TEST(AutoFitSearch, PreFitTestsAndTrialsWithoutFit) {
  struct TCase {
    // With this on, an assignment fails when the peaks do not rise with the calculated positions.
    // Two lines on the same peak fail too: three lines on two peaks must share one, and all 8
    // trials are rejected.
    bool KeepOrder;
    // Zero allows no shared peak, which again rejects all 8 trials; three lets them all pass this
    // test.
    int32_t MaxBlends;
    std::vector<double> Calc; // three trial lines
    TAutoFitStatus Expected;
    // Expected number of trials with that status, out of 2*2*2 = 8.
    int64_t Count;
  };
  // Peaks 10 and 11; every line sees both.
  const std::vector<TCase> cases = {
      {true, 0, {10.2, 10.5, 10.8}, TAutoFitStatus::afOrder, 8},
      {false, 0, {10.2, 10.5, 10.8}, TAutoFitStatus::afBlends, 8},
      {false, 3, {10.2, 10.5, 10.8}, TAutoFitStatus::afBlends, 0},
  };
  for (const TCase& c : cases) {
    TRotorModel r;
    auto* f = TMNode::New<TAutoFitter>(r.Mix.get());
    f->SetFlag(TAutoFitter::sKeepOrder, c.KeepOrder);
    f->SetSetting(TAutoFitter::sMaxBlends, c.MaxBlends);
    f->SetPeaks({10, 11}, {}, {}, {});
    f->SetParameter(TAutoFitter::pSearchWindow, 2);
    f->SetAcceptanceWindow(0.1);
    auto obs = std::make_shared<std::vector<TObservation>>(3);
    for (size_t i = 0; i < 3; ++i) {
      (*obs)[i].Value = c.Calc[i];
      (*obs)[i].Weight = -1;
      (*obs)[i].Flags.Include(TObsFlag::ofTrial);
    }
    f->SetObservations(obs, true);
    f->ComputeSearchRange();
    std::unique_ptr<Exception> e;
    f->Search(0, 1, e, {});
    int64_t total = 0;
    for (auto& s : f->StatusCounts)
      total += s;
    EXPECT_EQ(total, 8);
    EXPECT_EQ(f->StatusCounts[size_t(c.Expected)].load(), c.Count)
        << c.KeepOrder << " " << c.MaxBlends;
    // A trial rejected before the fit counts as failed and is not stored. The third case gets past
    // these tests, so its outcome is left open here.
    if (c.Count == 8) {
      EXPECT_EQ(f->nFail.load(), 8);
      EXPECT_EQ(f->NSavedTrials(), 0);
    }
  }
  // The limit and its reciprocal describe the same band: 2 and 0.5 both stand for 0.5 to 2. So 1.5
  // is inside either way, 2.5 is outside, and the edge 0.5 still counts as inside.
  EXPECT_TRUE(AutoFit::InIntensityBand(1.5, 2));
  EXPECT_TRUE(AutoFit::InIntensityBand(1.5, 0.5));
  EXPECT_FALSE(AutoFit::InIntensityBand(2.5, 0.5));
  EXPECT_TRUE(AutoFit::InIntensityBand(0.5, 2));
}

TEST(AutoFitSearch, NoTrialLinesGiveOneTrialAndDebugTrialOnlyOne) {
  // With no trial lines the product of candidates is empty and equals 1: the check lines are
  // tested once against the model as it stands, with no fit.
  TSearchModel m({}, {0, 1, 3});
  m.Prepare();
  m.Run();
  int64_t total = 0;
  for (int64_t c : m.Counts())
    total += c;
  EXPECT_EQ(total, 1);
  EXPECT_EQ(m.Fitter->NTrialFits.load(), 0);

  TSearchModel d;
  // Limits the search to trial number 7 of the 64. Verbose output is needed as well, to see in the
  // log which trial was run.
  d.Fitter->SetSetting(TAutoFitter::sDebugTrial, 7);
  d.Fitter->SetFlag(TAutoFitter::sVerbose, true);
  d.Prepare();
  LogCapture log;
  d.Run();
  EXPECT_EQ(log.Count("\nTrial"), 1) << log.Text();
  // Trial numbers are right-aligned in 21 columns. Together with the count above, this shows that
  // the one trial listed is number 7.
  EXPECT_EQ(log.Count("\nTrial" + PadLeft("7", 21) + ": "), 1) << log.Text();
  total = 0;
  for (int64_t c : d.Counts())
    total += c;
  EXPECT_EQ(total, 1);
  // A trial that has been through the search ends up either in the store or among the failures, so
  // the two add up to one.
  ASSERT_EQ(d.Fitter->NSavedTrials() + d.Fitter->nFail.load(), 1);
}

// ---------------------------------------------------------------------------
// The store

struct TStoreCase : ::testing::Test {
  // Sets up by hand what a search would leave behind, so that trials can be offered to the store
  // without a fit. The weight of minus infinity makes all five observations check lines.
  TStoreCase() {
    f = TMNode::New<TAutoFitter>(r.Mix.get());
    auto obs = std::make_shared<std::vector<TObservation>>(5);
    for (TObservation& o : *obs)
      o.Weight = -Inf;
    f->SetObservations(obs, true);
    // One entry per observation, holding the index of the matched peak or -1 for no match.
    f->Matched.assign(5, -1);
  }
  // The trial number is the label by which the tests recognise which offers were kept, so it is
  // set before saving.
  void Offer(int32_t nOK, double residual, int64_t no) {
    f->TrialNumber = no;
    f->SaveCurrentTrial(nOK, residual, 0, true);
  }
  TRotorModel r;
  TAutoFitter* f;
};

TEST_F(TStoreCase, RankingTiesAndTheWorstSlot) {
  EXPECT_EQ(f->nCheck, 5);
  // Matches beyond this number do not improve the rank: with five check lines the cap is 4, so 4
  // and 5 matches rank the same.
  EXPECT_EQ(f->ActualMinCheck(), 4);
  // Without the split there is a single part, in which trials with different nOK compete for the
  // same slots.
  f->SetFlag(TAutoFitter::sSplitByNOK, false);
  f->SetSetting(TAutoFitter::sKeep, 3);
  // The three slots fill with residuals 0.3, 0.1 and 0.3. Once the part is full, Count holds the
  // index of the worst slot, the one the next good enough offer replaces.
  Offer(5, 0.3, 1);
  Offer(4, 0.1, 2); // 4 and 5 matches are both at the cap: Residual alone
  Offer(5, 0.3, 3);
  ASSERT_EQ(f->Store.size(), 1u);
  // Full: the worst is the last of the two equally bad ones (slot 2).
  EXPECT_EQ(f->Store[0].Count, 2);
  Offer(5, 0.3, 4); // a tie replaces it
  EXPECT_EQ(f->Store[0].Trials[2].TrialNo, 4);
  Offer(5, 0.5, 5); // worse: dropped
  TTrials sel = f->SelectedTrials();
  ASSERT_EQ(sel.NTrials(), 3);
  EXPECT_EQ(sel.Trials[0].TrialNo, 2);
  // The table by nOK is left out of the report when the store is not split.
  EXPECT_EQ(Info(f).find("Best residuals for each nOK"), std::string::npos);
}

TEST_F(TStoreCase, PartsByNOKAndKeepZero) {
  f->SetSetting(TAutoFitter::sKeep, 0); // taken as 1
  // The second offer with nOK 2 is better and takes the single slot, but NOffered still counts
  // both.
  Offer(2, 0.2, 1);
  Offer(2, 0.1, 2);
  Offer(5, 0.4, 3);
  Offer(0, 0.0, 4);
  // One part for each possible nOK from 0 to 5, so five check lines need six parts.
  ASSERT_EQ(f->Store.size(), 6u);
  EXPECT_EQ(f->Store[2].NTrials(), 1);
  EXPECT_EQ(f->Store[2].Trials[0].TrialNo, 2);
  EXPECT_EQ(f->Store[2].NOffered, 2);
  TTrials sel = f->SelectedTrials();
  ASSERT_EQ(sel.NTrials(), 1);
  EXPECT_EQ(sel.Trials[0].TrialNo, 3); // the highest capped nOK wins over a smaller Residual
}

TEST_F(TStoreCase, StoredPartsByNOKAndInconsistentSizes) {
  for (int32_t i = 0; i < 5; ++i) {
    (*f->Observations)[size_t(i)].Source = "<Linelist>";
    (*f->Observations)[size_t(i)].LineNumber = i + 1;
  }
  f->SetPeaks({10, 20, 30}, {}, {}, {});
  // The first three check lines match peaks 0, 1 and 2, in agreement with the nOK of 3 offered
  // next. The array is cleared again before the offer with nOK 0.
  f->Matched = {0, 1, 2, -1, -1};
  Offer(3, 0.3, 1);
  Offer(3, 0.2, 2);
  f->Matched.assign(5, -1);
  Offer(0, 0.1, 3);
  TXMLDocument doc;
  TDOMElement* e = f->WriteProperties(&doc, false, false);
  ASSERT_NE(e, nullptr);
  // Kept for the damaged version further down. The search for a line break there starts at index
  // 1, so that a break at the very start does not end the first row.
  const std::string assignments = e->GetAttribute("Assignments");
  TRotorModel r2;
  auto* g = TMNode::New<TAutoFitter>(r2.Mix.get());
  {
    // The reader works on a copy in a document of its own, so the element stays as written for the
    // second read. The copy is destroyed before g is examined, so g cannot depend on its nodes.
    TXMLDocument copy;
    TDOMElement* c = static_cast<TDOMElement*>(copy.AppendChild(e->CloneNode(true, &copy)));
    g->ReadProperties(c, true);
  }
  EXPECT_EQ(g->nCheck, 5);
  ASSERT_EQ(g->Store.size(), 6u);
  ASSERT_EQ(g->Store[3].NTrials(), 2);
  // Reading keeps the stored order and does not rank: trial 1 with 0.3 stays ahead of trial 2 with
  // 0.2.
  EXPECT_EQ(g->Store[3].Trials[0].TrialNo, 1); // in the order written
  EXPECT_EQ(g->Store[3].Trials[0].nOK, 3);
  ASSERT_EQ(g->Store[0].NTrials(), 1);
  EXPECT_EQ(g->Store[0].Trials[0].TrialNo, 3);

  // One row of assignments for three trials: the warning, and one trial.
  e->SetAttribute("Assignments", assignments.substr(0, assignments.find('\n', 1)));
  // Takes the place of the user for the rest of the test, so that the warning is recorded instead
  // of shown.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  auto* h = TMNode::New<TAutoFitter>(r2.Mix.get());
  h->ReadProperties(e, true);
  ASSERT_EQ(prompts.Asked.size(), 1u);
  // The two numbers are the one row of assignments and the three trials of the other lists. The
  // smaller decides how many trials are kept.
  EXPECT_EQ(prompts.Asked[0], "Inform: Warning: Inconsistent sizes of saved trial info: 1 3");
  EXPECT_EQ(h->NSavedTrials(), 1);
}

TEST(AutoFitStore, ClosestKeepsOneTrialWhenEveryPeakIsInTheWindow) {
  TRotorModel r;
  auto* f = TMNode::New<TAutoFitter>(r.Mix.get());
  f->SetPeaks({10, 20, 30}, {}, {1, 2, 3}, {});
  f->SetParameter(TAutoFitter::pSearchWindow, 2);
  f->SetAcceptanceWindow(1);
  auto obs = std::make_shared<std::vector<TObservation>>(2);
  (*obs)[0].Value = 10.5;
  (*obs)[1].Value = 25.5;
  for (TObservation& o : *obs) {
    o.Weight = -1;
    o.Flags.Include(TObsFlag::ofTrial);
  }
  f->SetObservations(obs, true);
  // Stores the assignment to the nearest peaks, once with lines beyond the search window left at
  // -1 and once with the nearest peak at whatever distance. For 25.5 that is 30, since 20 is 5.5
  // away.
  f->Closest();
  ASSERT_EQ(f->Store[0].NTrials(), 2); // 25.5 is 4.5 from 30
  EXPECT_EQ(f->Store[0].Trials[0].Assignment, (TIntegerArray{0, -1}));
  EXPECT_EQ(f->Store[0].Trials[1].Assignment, (TIntegerArray{0, 2}));
  // The root mean square of the distances 0.5 and 4.5, about 3.2.
  EXPECT_DOUBLE_EQ(f->Store[0].Trials[1].Residual, std::sqrt((0.25 + 4.5 * 4.5) / 2));
  (*obs)[1].Value = 29;
  // Now 30 is 1 away and inside the window, so both assignments would be {0, 2} and one is stored.
  // The earlier two are gone, so Closest starts with an empty store.
  f->SetObservations(obs, true);
  f->Closest();
  EXPECT_EQ(f->Store[0].NTrials(), 1);
}

// The overlay's points, MHz, with a baseline and scale: the peaks in the
// mixture's cm-1, sorted, with widths and intensity uncertainties converted.
std::unique_ptr<TExperimentalPlot> Overlay(const TDoubleArray& cm1) {
  // Created without a parent, so the unique_ptr is the sole owner.
  std::unique_ptr<TExperimentalPlot> p(TMNode::New<TExperimentalPlot>(nullptr));
  p->SetName("/data/peaks.lin");
  p->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  // Intensities are read as (Y - baseline)*scale, so a Y of 3 becomes (3 - 1)*2 = 4. An
  // uncertainty is a difference and takes the scale alone: 0.25 becomes 0.5.
  p->SetParameter(TExperimentalPlot::pBaseline, 1);
  p->SetParameter(TExperimentalPlot::pScale, 2);
  const double mhz = double(Units::Convert(1.0, TResonanceUnits::cm1, TResonanceUnits::MHz));
  // The index is tested before it is decremented, which lets an unsigned counter stop at 0. Y
  // depends on the ascending index, so a sort that moved X without its companions would show up in
  // the intensities.
  for (size_t i = cm1.size(); i-- > 0;) { // descending
    p->X.push_back(cm1[i] * mhz);
    p->Y.push_back(3.0 + double(i));
    p->W.push_back(0.0005 * mhz);
    p->WY.push_back(0.25);
  }
  return p;
}

TEST(AutoFitStore, LineListTakesTheOverlaysPointsInTheMixturesUnits) {
  TRotorModel r;
  auto* f = TMNode::New<TAutoFitter>(r.Mix.get());
  std::unique_ptr<TExperimentalPlot> p = Overlay({4.0, 8.0, 12.0});
  f->SetLineList(p.get());
  EXPECT_EQ(f->SourceName(), "peaks.lin");
  ASSERT_EQ(f->PeakX().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(f->PeakX()[i], 4.0 * double(i + 1), 1e-9);
    EXPECT_NEAR(f->PeakW()[i], 0.0005, 1e-12);
    EXPECT_DOUBLE_EQ(f->PeakI()[i], (3.0 + double(i) - 1) * 2);
    EXPECT_DOUBLE_EQ(f->PeakWI()[i], 0.5);
  }
}

TEST(AutoFitStore, StoredFormRoundTrip) {
  TSearchModel m;
  {
    std::unique_ptr<TExperimentalPlot> p = Overlay(m.Fitter->PeakX());
    // The overlay is destroyed at the end of this block and the search runs afterwards, so the
    // fitter has to hold its own copies of the points. It also supplies the widths and intensity
    // uncertainties that the stored form needs.
    m.Fitter->SetLineList(p.get());
  }
  m.Fitter->KnownPeaks = {1.5, 2.5};
  m.Prepare();
  m.Run();
  ASSERT_GT(m.Fitter->NSavedTrials(), 0);
  TXMLDocument doc;
  TDOMElement* e = m.Fitter->WriteProperties(&doc, false, false);
  ASSERT_NE(e, nullptr);
  for (const char* a :
       {"KnownPeaks", "nFit", "nObs", "nFail", "nTrials", "Best", "Source", "Lines", "Weights",
        "Assignments", "TrialNo", "OriginalParameters", "Observations", "Intensity", "IWeights"})
    EXPECT_NE(e->GetAttributeNode(a), nullptr) << a;
  TRotorModel r2;
  auto* g = TMNode::New<TAutoFitter>(r2.Mix.get());
  g->ReadProperties(e, true);
  EXPECT_EQ(g->nFit, 3);
  EXPECT_EQ(g->nLines, 3);
  EXPECT_EQ(g->nCheck, 6);
  EXPECT_EQ(g->NPossibleTrials, 64);
  EXPECT_EQ(g->KnownPeaks, (TDoubleArray{1.5, 2.5}));
  EXPECT_EQ(g->nFail.load(), m.Fitter->nFail.load());
  EXPECT_EQ(g->SourceName(), "peaks.lin");
  // The peaks the kept trials use, to the 15 digits the file keeps.
  const TDoubleArrayArray used = m.Fitter->AssignedLines();
  // In the same order as the four arrays of AssignedLines. The comparison is with those and not
  // with the full peak list, because peaks that no kept trial uses are not stored.
  const TDoubleArray* back[4] = {&g->PeakX(), &g->PeakW(), &g->PeakI(), &g->PeakWI()};
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(back[k]->size(), used[k].size()) << k;
    ASSERT_FALSE(used[k].empty()) << k;
    for (size_t i = 0; i < used[k].size(); ++i)
      EXPECT_NEAR((*back[k])[i], used[k][i], 1e-14 * std::fabs(used[k][i])) << k << " " << i;
  }
  EXPECT_EQ(g->NSavedTrials(), m.Fitter->NSavedTrials());
  TTrials a = m.Fitter->SelectedTrials(), b = g->SelectedTrials();
  ASSERT_EQ(a.NTrials(), b.NTrials());
  for (int32_t i = 0; i < a.NTrials(); ++i) {
    EXPECT_EQ(a.Trials[size_t(i)].nOK, b.Trials[size_t(i)].nOK);
    EXPECT_EQ(a.Trials[size_t(i)].TrialNo, b.Trials[size_t(i)].TrialNo);
    EXPECT_NEAR(a.Trials[size_t(i)].Residual, b.Trials[size_t(i)].Residual,
                1e-14 * a.Trials[size_t(i)].Residual);
  }
  ASSERT_EQ(g->SavedParameters.size(), 2u);
  EXPECT_EQ(g->SavedParameters[0].Name, m.Fitter->SavedParameters[0].Name);

  // An empty fitter with the default name writes nothing at all.
  TXMLDocument empty;
  auto* h = TMNode::New<TAutoFitter>(r2.Mix.get());
  // The name is set because a different one would itself be something worth writing.
  h->SetName("AutoFitter");
  EXPECT_EQ(h->WriteProperties(&empty, false, false), nullptr);
  EXPECT_FALSE(empty.HasChildNodes());
}

// ---------------------------------------------------------------------------
// Trial fits and check lines

int64_t Count(TAutoFitter* f, TAutoFitStatus s) {
  return f->StatusCounts[size_t(s)].load();
}

TEST(AutoFitTrial, OutcomesOfTheTrialFit) {
  struct TCase {
    const char* Name;
    double Shift; // of the peak of R(9), the last trial line
    // In the case with a limit of 1 the cycle counter still reaches 2 before the fit is given up
    // as not converged.
    int32_t MaxCycles;
    double SigmaB; // the standard deviation of B at the start
    // B has to move from 2.001 to 2.0. That is 1000 standard deviations when SigmaB is 1e-6, so
    // the trial is refused with the limit on and accepted with it off. A SigmaB of 0 sets no
    // limit.
    bool LimitRange;
    bool FloatOrigin;
    TAutoFitStatus Expected;
    int64_t Cycles;
  };
  const std::vector<TCase> cases = {
      // The lines are linear in B and D: one step lands on the answer.
      {"exact", 0, 20, 0, true, false, TAutoFitStatus::afOK, 1},
      // Inconsistent lines: the error stays above a tenth of the window.
      {"settles", 0.005, 20, 0, true, false, TAutoFitStatus::afOK, 2},
      {"never settles", 0.005, 1, 0, true, false, TAutoFitStatus::afConverged, 2},
      {"moved beyond sigma", 0, 20, 1e-6, true, false, TAutoFitStatus::afParameter, 1},
      {"no range limit", 0, 20, 1e-6, false, false, TAutoFitStatus::afOK, 1},
      // The origin of the one state cancels from every line.
      {"undetermined", 0, 20, 0, true, true, TAutoFitStatus::afSVD, 1},
  };
  for (const TCase& c : cases) {
    // Without decoys each trial line has one candidate, so there is one trial and the counters
    // show its outcome directly.
    TSearchModel m({2, 5, 9}, {0, 1, 3}, false);
    TDoubleArray x;
    // A shift of R(9) alone makes three lines that two parameters cannot fit exactly, which leaves
    // a remaining error.
    for (int32_t J = 0; J <= 10; ++J)
      x.push_back(RLine(J, TrueB, TrueD) + (J == 9 ? c.Shift : 0));
    m.SetPeaks(x);
    m.Fitter->SetSetting(TAutoFitter::sMaxCycles, c.MaxCycles);
    m.Fitter->SetFlag(TAutoFitter::sLimitRange, c.LimitRange);
    m.r.State->SetStdDev(TRotorState::pB, c.SigmaB);
    if (c.FloatOrigin) m.r.State->SetFloating(TState::pOrigin, true);
    m.Prepare();
    ASSERT_EQ(m.Fitter->NPossibleTrials, 1) << c.Name;
    m.Run();
    EXPECT_EQ(Count(m.Fitter, c.Expected), 1) << c.Name;
    EXPECT_EQ(m.Fitter->NTrialFits.load(), 1) << c.Name;
    EXPECT_EQ(m.Fitter->TotalCycles.load(), c.Cycles) << c.Name;
    // A trial that fails in the fit is counted in nFail and leaves nothing in the store.
    EXPECT_EQ(m.Fitter->NSavedTrials(), c.Expected == TAutoFitStatus::afOK ? 1 : 0) << c.Name;
    EXPECT_EQ(m.Fitter->nFail.load(), c.Expected == TAutoFitStatus::afOK ? 0 : 1) << c.Name;
    // The starting values must come back after a failed fit as well as after a good one.
    EXPECT_EQ(m.r.State->GetParameter(TRotorState::pB), StartB) << c.Name;
    EXPECT_EQ(m.r.State->GetStdDev(TRotorState::pB), c.SigmaB) << c.Name;
  }
}

// A stand-in for the model's value of an observation: its line number
// times 10, or a failure.
struct TFakeCalculation {
  // Swaps the global calculation hook for the lifetime of the object. The old hook is saved in the
  // initializer, before the body replaces it.
  explicit TFakeCalculation(std::function<bool(TObservation&, double&)> f)
      : saved(Fitter::CalculateObs) {
    // The function is captured by value, since the parameter is gone once the constructor returns.
    // Whatever f itself refers to must outlive this object.
    Fitter::CalculateObs = [f](TObservation& obs, double& value, std::string&, bool, TObsType,
                               bool) { return f(obs, value); };
  }
  ~TFakeCalculation() { Fitter::CalculateObs = saved; }
  decltype(Fitter::CalculateObs) saved;
};

TEST(AutoFitTrial, ACheckTestThatFailsIsStoredUnderItsStatus) {
  struct TCase {
    int32_t FailingLine; // 0: none
    TAutoFitStatus Expected;
    int32_t nOK;
  };
  // Check lines at 10, 20.0002 and 20.0004 against peaks at 10 and 20.0003:
  // the last two match the same peak, out of order.
  for (const TCase& c :
       {TCase{0, TAutoFitStatus::afOrder, 3}, TCase{2, TAutoFitStatus::afCheckCalc, 0}}) {
    TFakeCalculation fake([&](TObservation& o, double& v) {
      v = o.LineNumber == 1 ? 10 : 20 + 0.0002 * (o.LineNumber - 1);
      return o.LineNumber != c.FailingLine;
    });
    TRotorModel r;
    auto* f = TMNode::New<TAutoFitter>(r.Mix.get());
    f->SetFlag(TAutoFitter::sKeepOrder, true);
    f->SetPeaks({10, 20.0003}, {}, {}, {});
    f->SetParameter(TAutoFitter::pSearchWindow, 0.1);
    f->SetAcceptanceWindow(0.001);
    auto obs = std::make_shared<std::vector<TObservation>>(3);
    for (int32_t i = 0; i < 3; ++i) {
      (*obs)[size_t(i)].LineNumber = i + 1;
      (*obs)[size_t(i)].Weight = LineList::CheckWeight;
      double v;
      std::string label;
      Fitter::CalculateObs((*obs)[size_t(i)], v, label, false, TObsType::obLine, true);
      (*obs)[size_t(i)].Value = v;
    }
    f->SetObservations(obs, true);
    f->ComputeSearchRange();
    std::unique_ptr<Exception> e;
    f->Search(0, 1, e, {});
    EXPECT_EQ(Count(f, c.Expected), 1);
    // Unlike a rejection before or during the fit, a failed check test does not count in nFail:
    // the trial is stored, with the matches found.
    EXPECT_EQ(f->nFail.load(), 0);
    ASSERT_EQ(f->NSavedTrials(), 1);
    EXPECT_EQ(f->SelectedTrials().Trials[0].nOK, c.nOK);
  }
}

TEST(AutoFitTrial, VerboseListsEveryTrial) {
  TSearchModel m;
  m.Fitter->SetFlag(TAutoFitter::sVerbose, true);
  m.Prepare();
  LogCapture log;
  m.Run();
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("Trial Number"), 1) << text;
  // The heading has a column for each trial line by its line number. R(9) is observation 3, so its
  // column is the last before the cycle count.
  EXPECT_NE(text.find(PadLeft("Line 3", 14) + PadLeft("nCyc", 5)), std::string::npos) << text;
  // 64 trials, numbered from 0; the failed ones say why.
  EXPECT_EQ(log.Count("\nTrial"), 64) << text;
  EXPECT_NE(text.find("Trial" + PadLeft("63", 21) + ": "), std::string::npos) << text;
  EXPECT_NE(text.find("Fail: Fit error out of range"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Abort of a parallel search

// The pool's wait with its timeout and status callback, as a window has it.
TWaitResult TimedWait(const std::atomic<TEvent*>& event, uint32_t timeout, bool returnOnAbort,
                      const Worker::TOnShowStatus& showStatus) {
  // The pointer is read once, so the test for null and the wait use the same event.
  TEvent* e = event.load();
  if (!e) return TWaitResult::wrAbandoned;
  const TWaitResult r = e->WaitFor(timeout);
  // The callback runs when a wait times out, not when the event arrives. A search that ended
  // within the first period would not call it.
  if (r == TWaitResult::wrTimeout && showStatus) showStatus(returnOnAbort);
  return r;
}

TEST(AutoFitParallel, AnAbortFromTheStatusCallbackRestoresTheModel) {
  TSearchModel m;
  m.Fitter->SetAcceptanceWindow(0.1); // every trial reaches its check lines
  m.Prepare();
  const auto history = m.r.Mix->FitHistory.size();
  // Every calculation takes a while, so the search outlasts one status period.
  auto real = Fitter::CalculateObs;
  // The real calculation was copied before this line replaces the hook; calling through the hook
  // from inside the replacement would recurse without end.
  TFakeCalculation slow([&](TObservation& o, double& v) {
    // If each of the 64 trials calculates its six check lines once, that is 3.84 s of sleep, or
    // about 1 s shared among four workers.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string label;
    return real(o, v, label, false, o.ObsType, true);
  });
  Worker::SetDoWait(&TimedWait);
  // Puts the wait function and the progress state back on leaving the test, because both are
  // global and would affect the tests that follow.
  struct TRestore {
    ~TRestore() {
      Worker::SetDoWait(&Worker::SimpleWait);
      Progress::ResetProgress();
    }
  } restore;
  // Declared after the slow calculation and the restorer, so the workers are stopped before either
  // hook is put back.
  TPool pool(4);
  int32_t calls = 0;
  std::unique_ptr<Exception> e;
  // The flag set in the callback ends the search, and the abort reaches the caller as an exception
  // rather than through e.
  EXPECT_THROW(m.Fitter->Search(0, 1, e,
                                [&](bool) {
                                  ++calls;
                                  Worker::Aborted = true;
                                }),
               EAbort);
  EXPECT_GE(calls, 1);
  // After the abort the workers must be free again, the model copies released and the constants of
  // the original restored.
  EXPECT_EQ(Worker::NFreeWorkers(), Worker::NWorkers());
  EXPECT_TRUE(m.Fitter->WorkerCopies.empty());
  EXPECT_EQ(m.r.State->GetParameter(TRotorState::pB), StartB);
  EXPECT_EQ(m.r.State->GetParameter(TRotorState::pD), StartD);
  EXPECT_EQ(m.r.Mix->FitHistory.size(), history);
}

TEST(AutoFitParallel, AModelWithTiesIsSearchedSerially) {
  TSearchModel m;
  TRotorState* y = m.r.AddState(m.r.AddManifold("Other"), "Y");
  auto* tie = TMNode::New<TLinearConstraint>(m.r.Mix.get());
  TValueInfo source;
  source.Node = m.r.State;
  source.Index = TRotorState::pB;
  // Ties B of the second state to 1.0 times B of the state being fitted.
  tie->Set(y, TRotorState::pB, 0, {{1.0, source}});
  // The list of constraints is global, so this confirms that the tie is registered before the
  // search decides how to run.
  ASSERT_FALSE(Constrain::LinearConstraints().empty());
  m.Prepare();
  // Workers are available, so the serial run asserted below comes from the tie and not from an
  // empty pool.
  TPool pool(4);
  m.Run();
  // The serial search saved the fit position itself; a split leaves it to
  // the copies.
  EXPECT_GE(m.Fitter->SavedFitPosition, 0);
  EXPECT_EQ(m.Fitter->SelectedTrials().Trials[0].nOK, 6);
}

// ---------------------------------------------------------------------------
// The alternate search

TEST(AutoFitAlternate, KnownPeaksAgainstUnassignedLinesRecoverBAndD) {
  TSearchModel m({}, {0, 1, 2, 3, 4, 5, 6, 7});
  // The roles are reversed here: known peaks look for lines. R(3) and R(6) lie near 15.997 and
  // 27.986, while 100 is far above the highest line.
  m.Fitter->KnownPeaks = {RLine(3, TrueB, TrueD), RLine(6, TrueB, TrueD), 100.0};
  m.Prepare();
  LogCapture log;
  // The stray one also has no line near it.
  EXPECT_EQ(m.Fitter->ComputeAlternateSearchRange(), 1);
  EXPECT_EQ(log.Count("Peak at 100 not in linelist"), 1) << log.Text();
  EXPECT_EQ(m.Fitter->KnownCodes()[2], -4);
  // Without the stray peak the two known ones fix B and D.
  m.Fitter->KnownPeaks.pop_back();
  // The observations are set again after the list of known peaks has changed, and the alternate
  // range is computed after that.
  m.Prepare();
  EXPECT_EQ(m.Fitter->ComputeAlternateSearchRange(), 0);
  std::unique_ptr<Exception> e;
  m.Fitter->AlternateSearch(0, 1, e, {});
  ASSERT_EQ(e, nullptr);
  TTrials best = m.Fitter->SelectedTrials();
  ASSERT_GT(best.NTrials(), 0);
  // Two of the eight lines are taken by the known peaks, which leaves six to be checked.
  EXPECT_EQ(best.Trials[0].nOK, 6);
  EXPECT_NEAR(best.Trials[0].Values[0], TrueB, 1e-8 * TrueB);
  EXPECT_NEAR(best.Trials[0].Values[1], TrueD, 1e-8 * TrueD);
  EXPECT_EQ(m.r.State->GetParameter(TRotorState::pB), StartB);
  EXPECT_NE(Info(m.Fitter).find("Search on 8 transitions, 0 already assigned, minimum 7"),
            std::string::npos);

  // The default model has trial lines, which the alternate search refuses with an exception.
  TSearchModel t;
  t.Prepare();
  EXPECT_EQ(Message([&] { t.Fitter->ComputeAlternateSearchRange(); }), "Not Yet Implemented");
}

// ---------------------------------------------------------------------------
// Auxiliary operations

TEST(AutoFitAux, ApplyFitToLinesWritesPeaksInTheSimulationsUnits) {
  TSearchModel m({2}, {0, 1});
  m.r.Sim()->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::MHz);
  // The values differ in each column, so a mix-up of peaks or of quantities would show in the
  // results below.
  m.Fitter->SetPeaks({4.0, 8.0, 12.0}, {0.001, 0.002, 0.003}, {5, 6, 7}, {0.5, 0.6, 0.7});
  for (TObservation& o : *m.Obs)
    o.IntensityWeight = 0;
  m.Prepare();
  TLines lines;
  // One entry per observation, marked by its StdDev as a trial or check line. Position 1 is a
  // dummy that the fit has to overwrite.
  for (int32_t i = 0; i < 3; ++i) {
    TLineW w;
    w.Clear();
    w.StdDev = i == 0 ? LineList::AutoFitWeight : LineList::CheckWeight;
    w.Line.Position = 1;
    lines.AddLine(w);
  }
  // Observations in the partitioned order: the trial line R(2) is line 1.
  TIntegerArray assignment = {2, 0, -1};
  m.Fitter->ApplyFitToLines(lines, assignment, true, true);
  const double mhz = double(Units::Convert(1.0, TResonanceUnits::cm1, TResonanceUnits::MHz));
  EXPECT_NEAR(lines[0].Line.Position, 12.0 * mhz, 1e-6);
  EXPECT_NEAR(lines[0].StdDev, 0.003 * mhz, 1e-9);
  // The intensity and its uncertainty are copied as they are; the change to MHz concerns the
  // position and its width.
  EXPECT_EQ(lines[0].Line.Strength, 7);
  EXPECT_EQ(lines[0].IStdDev, 0.7);
  EXPECT_NEAR(lines[1].Line.Position, 4.0 * mhz, 1e-6);
  // Unassigned, with the marks kept: the check mark stays.
  EXPECT_EQ(lines[2].StdDev, LineList::CheckWeight);

  // The indices refer to the list passed in and are turned into indices of the fitter's own
  // nearest peaks: 2 means 12.0, which is peak 2, and 0 means 3.9, nearest to peak 0 at 4.0. An
  // unassigned -1 stays.
  EXPECT_EQ(m.Fitter->ConvertIndices({3.9, 8.1, 12.0}, {2, -1, 0}), "2 -1 0");
}

TEST(AutoFitAux, ParametersNamesAndManifoldsThatNoLongerResolve) {
  TSearchModel m;
  m.Prepare();
  m.Run();
  ASSERT_EQ(m.Fitter->SavedParameters.size(), 2u);
  // Moves B and its standard deviation away from the saved state, so that the restoring call has
  // something to undo.
  m.r.State->SetParameter(TRotorState::pB, 5);
  m.r.State->SetStdDev(TRotorState::pB, 0.5);
  // An empty list of values means the saved ones, and here the standard deviations come back with
  // them.
  m.Fitter->SetParametersFrom({}, true);
  EXPECT_EQ(m.r.State->GetParameter(TRotorState::pB), StartB);
  EXPECT_EQ(m.r.State->GetStdDev(TRotorState::pB), m.Fitter->SavedParameters[0].StdDev);
  m.Fitter->SetParametersFrom({2.5, 1e-6}, false);
  EXPECT_EQ(m.r.State->GetParameter(TRotorState::pB), 2.5);
  const std::string name = m.Fitter->SavedParameters[0].Name;
  // Parameters are looked up by name at the time of the call, so a name that no longer exists is
  // reported as an error.
  m.Fitter->SavedParameters[0].Name = "Nowhere.B";
  EXPECT_EQ(Message([&] { m.Fitter->SetParametersFrom({}, true); }), "Nowhere.B not found");

  // A copy of the mixture without the lines' manifold.
  TRotorModel other;
  other.Man->SetName("Elsewhere");
  auto* copy = TMNode::New<TAutoFitter>(other.Mix.get());
  // The expected message begins with the full name of the manifold. The rfind from position 0
  // tests just the start, so the rest of the text is free to change.
  const std::string full = m.r.Man->FullHeirarchicName(false, false);
  EXPECT_EQ(
      Message([&] { copy->LoadStartingValues(*m.Fitter); }).rfind("Can't find " + full + ":", 0),
      0u);
  (void)name;
}

TEST(AutoFitAux, ShowSVDReportsWhatAllLinesWouldDetermine) {
  TSearchModel m;
  m.Prepare();
  LogCapture log;
  // Needs the observations and ranges from Prepare but no search before it.
  m.Fitter->ShowSVD(true);
  EXPECT_EQ(log.Count("If all lines assigned:"), 1) << log.Text();
}

} // namespace
