// The confirmations of the auto-fit window's search, checked without the
// window: too many parameters, too many trials, the question above 10^5
// trials, the count of test mode, and the status read from the worker
// copies of a parallel search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/AutoFit.h"
#include "orvante/app/AutoFitWindow.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"

namespace {

// Calls are kept in the order they come, so a test can check both what was shown and which came
// first; an empty list proves the view was left alone.
struct TRecordingView : AutoFitWindow::TView {
  std::vector<std::string> Shown;
  void ShowTotalTrials(const std::string& t) override { Shown.push_back("total " + t); }
  void ShowLog() override { Shown.push_back("log"); }
};

// Members are destroyed in reverse order, so scoped, which refers to prompts, goes before prompts
// does. Keep it declared after.
struct AutoFitWindowTest : testing::Test {
  AutoFitWindowTest() {
    // Three floated parameters.
    for (int32_t i : {int32_t(TRotorState::pB), int32_t(TRotorState::pD), 1})
      r.State->SetFloating(i, true);
    // Null means the model was accepted. The check is an EXPECT because gtest's ASSERT macros
    // return from the function and so cannot be used in a constructor.
    EXPECT_EQ(r.Fixup(), nullptr);
    Fitter = TMNode::New<TAutoFitter>(r.Mix.get());
  }
  // Count and logarithm are set together because the search is given both: 1000 goes with 3. n
  // must be above 0 for the logarithm to be finite.
  void Trials(int64_t n) {
    Fitter->NPossibleTrials = n;
    Fitter->LogTrials = std::log10(double(n));
  }
  TRotorModel r;
  TAutoFitter* Fitter;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TRecordingView view;
};

TEST_F(AutoFitWindowTest, TheTrialCountIsConfirmedOrRefused) {
  // Above 10^18.9: refused outright, one decimal in the message.
  Fitter->LogTrials = 19.5;
  // Just the logarithm is set for this case, as 10^19.5 is about 3.2e19 and would not fit the
  // int64_t count, whose limit is about 9.2e18.
  EXPECT_FALSE(AutoFitWindow::ShowSearch(*r.Mix, *Fitter, 10, false, view));
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{"Inform: 10^19.5 trials is too many"});

  // Above 10^5: OK goes on, Cancel stops.
  Trials(1995262); // 10^6.3
  prompts.Asked.clear();
  // One answer for each of the next two calls: the first is cancelled, the second goes on.
  prompts.Answers = {false, true};
  EXPECT_FALSE(AutoFitWindow::ShowSearch(*r.Mix, *Fitter, 10, false, view));
  EXPECT_TRUE(view.Shown.empty());
  EXPECT_TRUE(AutoFitWindow::ShowSearch(*r.Mix, *Fitter, 10, false, view));
  const std::string question = "ConfirmOKCancel: 10^6.3 trials - do you want to continue?";
  // The same question comes twice, so an earlier answer is not carried over to the next call.
  EXPECT_EQ(prompts.Asked, (std::vector<std::string>{question, question}));
  EXPECT_EQ(view.Shown, std::vector<std::string>{"total 1995262"});

  // Few trials: no question.
  Trials(1000);
  prompts.Asked.clear();
  EXPECT_TRUE(AutoFitWindow::ShowSearch(*r.Mix, *Fitter, 10, false, view));
  EXPECT_TRUE(prompts.Asked.empty());
}

TEST_F(AutoFitWindowTest, TestModeWritesTheCount) {
  // The form changes at exactly 10^5: 99999 is written out, 100000 becomes " 1.00E5" with a
  // leading space. For 31622777 the logarithm is 7.5, whose fraction gives 10^0.5 = 3.16.
  const std::pair<int64_t, const char*> cases[] = {{2000000, " 2.00E6 trials"},
                                                   {1000, "1000 trials"},
                                                   {99999, "99999 trials"},
                                                   {100000, " 1.00E5 trials"},
                                                   {31622777, " 3.16E7 trials"}};
  for (auto [n, text] : cases)
    EXPECT_EQ(AutoFitWindow::TrialCountText(std::log10(double(n)), n), text) << n;
  // Test mode asks nothing, even of a huge search, and shows the log.
  Trials(2000000);
  LogCapture log;
  EXPECT_TRUE(AutoFitWindow::ShowSearch(*r.Mix, *Fitter, 10, true, view));
  EXPECT_TRUE(prompts.Asked.empty());
  EXPECT_EQ(log.Text(), " 2.00E6 trials\n");
  EXPECT_EQ(view.Shown, (std::vector<std::string>{"log", "total 2000000"}));
}

TEST_F(AutoFitWindowTest, MoreParametersThanObservationsStopsFirst) {
  Trials(10);
  EXPECT_EQ(Message([&] { AutoFitWindow::ShowSearch(*r.Mix, *Fitter, 2, false, view); }),
            "More parameters (3) than observations (2)");
  EXPECT_TRUE(view.Shown.empty());
  // As many observations as parameters is still allowed: 3 against 3 gives an empty text.
  EXPECT_EQ(AutoFitWindow::ParameterExcess(*r.Mix, 3), "");
}

TEST_F(AutoFitWindowTest, StatusComesFromTheWorkerCopiesWhileTheyRun) {
  // Starting values that show what ReadStatus writes: without worker copies trial keeps its 7,
  // while failures is replaced by the fitter's own 4.
  int64_t trial = 7, failures = -1;
  Fitter->nFail = 4;
  AutoFitWindow::ReadStatus(*Fitter, trial, failures);
  EXPECT_EQ(trial, 7);
  EXPECT_EQ(failures, 4);
  auto* a = TMNode::New<TAutoFitter>(r.Mix.get());
  auto* b = TMNode::New<TAutoFitter>(r.Mix.get());
  a->TrialNumber = 120;
  b->TrialNumber = 119;
  a->nFail = 3;
  b->nFail = 5;
  Fitter->WorkerCopies = {a, b};
  // With copies, trial is the furthest one, max(120, 119), and failures is the sum 3 + 5 = 8. The
  // main fitter's 4 is not added, or it would be 12.
  AutoFitWindow::ReadStatus(*Fitter, trial, failures);
  Fitter->WorkerCopies.clear();
  EXPECT_EQ(trial, 120);
  EXPECT_EQ(failures, 8);
}

// The search from the window's steps on lines of the lines window: the
// rotor's R lines 2B(J+1) - 4D(J+1)^3 and peaks of a line-list overlay at
// their true positions with decoys around the trial lines.
constexpr double TrueB = 2.0, TrueD = 1e-5, StartB = 2.001, StartD = 1.2e-5;

// For J = 2, k is 3: the true constants give 12 - 0.00108 = 11.99892, the starting ones 12.004704.
double RLine(int32_t J, double B, double D) {
  const double k = J + 1;
  return 2 * B * k - 4 * D * k * k * k;
}

struct AutoFitSearchSteps : testing::Test {
  AutoFitSearchSteps() {
    r.State->SetParameter(TRotorState::pB, StartB);
    r.State->SetParameter(TRotorState::pD, StartD);
    r.State->SetFloating(TRotorState::pB, true);
    r.State->SetFloating(TRotorState::pD, true);
    r.Mol->SetSetting(TMolecule::sJmax, 60);
    EXPECT_EQ(r.Fixup(), nullptr);
    // The plain pointer is taken before the mixture moves into Doc. After that r.Mix is empty, so
    // the tests go through Mix.
    Mix = r.Mix.get();
    Doc.SetMixture(std::move(r.Mix));
    Doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    // Three lines are marked to be fitted and the other six are checks. J = 8 is left out of the
    // lines although it has a peak.
    for (int32_t J : {2, 5, 9, 0, 1, 3, 4, 6, 7})
      AddLine(J, J == 2 || J == 5 || J == 9 ? LineList::AutoFitWeight : LineList::CheckWeight);
    std::vector<double> x;
    for (int32_t J = 0; J <= 10; ++J)
      x.push_back(RLine(J, TrueB, TrueD));
    for (int32_t J : {2, 5, 9})
      for (double d : {-0.03, 0.02, 0.04})
        x.push_back(RLine(J, TrueB, TrueD) + d);
    // X can be sorted alone because every peak gets the same Y and W.
    std::sort(x.begin(), x.end());
    auto* p = TMNode::New<TExperimentalPlot>(Doc.Overlays());
    p->SetName("peaks.txt");
    p->SetFlag(TExperimentalPlot::sIsLineList, true);
    p->X = x;
    p->Y.assign(x.size(), 1.0);
    p->W.assign(x.size(), 0.0005);
    Lines.AcceptText = "0.001";
    Fitter = LineNoForm::AutofitItemClick(Mix);
    Fitter->SetParameter(TAutoFitter::pSearchWindow, 0.05);
  }
  void AddLine(int32_t J, double stdDev) {
    TLineW w;
    w.Clear();
    w.Molecule = "Rotor";
    w.Upper = {"Ground", 2 * (J + 1), int8_t((J + 1) % 2), 1, int8_t((J + 1) % 2)};
    w.Lower = {"Ground", 2 * J, int8_t(J % 2), 1, int8_t(J % 2)};
    w.StdDev = stdDev;
    // The line sits where the starting constants put it, not on its peak, so the search has a
    // shift to find: 0.012 for J = 9, well inside the window of 0.05.
    w.Line.Position = RLine(J, StartB, StartD);
    w.Line.Strength = 1;
    w.Line.Width = 0;
    w.Line.UpperIndex = w.Line.LowerIndex = 1;
    w.Line.Name = "R(" + IntToStr(J) + ") : Ground X " + IntToStr(J + 1) + " e - Ground X " +
                  IntToStr(J) + " e";
    Lines.Lines.AddLine(w);
  }
  TRotorModel r;
  TMainDocument Doc;
  TMixture* Mix;
  TLinesModel Lines;
  TAutoFitter* Fitter;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TRecordingView view;
  TLinesSelection saved;
};

TEST_F(AutoFitSearchSteps, TheMarkedLinesAreSearchedAndTheBestTrialIsTheTruth) {
  LogCapture log;
  const int32_t level = Progress::Level();
  Lines.FitStyle = TFitStyle::fsI; // an intensity fit searches positions
  ASSERT_TRUE(AutoFitWindow::SearchButtonClick(*Mix, *Fitter, Lines, false, view, saved, {}));
  EXPECT_EQ(Lines.FitStyle, TFitStyle::fsPosition);
  EXPECT_TRUE(prompts.Asked.empty());
  EXPECT_EQ(saved.Top, 0); // marks: no selection kept
  // Each marked line has four peaks within 0.05 of its starting position, the true one and three
  // decoys, hence 4 * 4 * 4 = 64 trials.
  EXPECT_EQ(log.Count("Breakdown of 64 trials:"), 1) << log.Text();
  TTrials best = Fitter->SelectedTrials();
  ASSERT_GT(best.NTrials(), 0);
  // All six check lines agree with a peak in the best trial.
  EXPECT_EQ(best.Trials[0].nOK, 6);
  // The tolerance is 2e-8, while a decoy 0.02 away at J = 2 would move B by roughly 0.02 / 6 =
  // 0.003, so a trial with a wrong peak cannot pass.
  EXPECT_NEAR(best.Trials[0].Values[0], TrueB, 1e-8 * TrueB);
  // Everything the search held is let go; the parameters are as before.
  EXPECT_FALSE(Global::CalculationInProgress());
  EXPECT_TRUE(!Obs::Observations || Obs::Observations->empty());
  EXPECT_EQ(Progress::Level(), level);
}

TEST_F(AutoFitSearchSteps, WithoutMarksOneCellRunsOneTrial) {
  // The marks are special values of StdDev, so an ordinary 0.001 on every line removes both kinds.
  for (int32_t i = 0; i < Lines.Lines.Count(); ++i)
    Lines.Lines[i].StdDev = 0.001;
  Lines.Selection = {1, 1, 1, 1};
  ASSERT_TRUE(AutoFitWindow::SearchButtonClick(*Mix, *Fitter, Lines, false, view, saved, {}));
  EXPECT_EQ(Fitter->nFit, 0);
  EXPECT_EQ(Fitter->TrialNumber.load(), 0); // trials count from 0
  EXPECT_EQ(Fitter->NSavedTrials(), 1);
  EXPECT_EQ(saved.Top, 1);
}

TEST_F(AutoFitSearchSteps, AnAbortEndsTheSearchWithTheParametersAsBefore) {
  const int32_t level = Progress::Level();
  Worker::Aborted = true;
  EXPECT_THROW(AutoFitWindow::SearchButtonClick(*Mix, *Fitter, Lines, false, view, saved, {}),
               EAbort);
  // The flag is global and would stop later tests in the same process, so it is cleared straight
  // after the throw.
  Worker::Aborted = false;
  EXPECT_FALSE(Global::CalculationInProgress());
  EXPECT_EQ(Progress::Level(), level);
  // Reset comes after the level is compared, so that the comparison sees what the search itself
  // left.
  Progress::ResetProgress();
  EXPECT_DOUBLE_EQ(r.State->GetParameter(TRotorState::pB), StartB);
}

} // namespace
