// The fit cycle and the log window's dispatch without a window: cycle
// counts, the fit history, the busy flag and the progress stages on the
// paths that end early, the ten fit types, the observation loader and the
// derivative-scale question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "orvante/engine/Progress.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RotorModel.h"
#include "tests/orvante/ShellFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/RunTime.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

struct TCall {
  size_t NParameters;
  double Step;
  int32_t Level; // progress stages open during the iteration
};

// A project of the rotor kind in a document, with two floated parameters
// and a fitter that records its calls and moves each parameter by 1.
class FitCycleTest : public ::testing::Test {
protected:
  void SetUp() override {
    Progress::ResetProgress();
    m_rotor.State->SetFloating(TState::pOrigin, true);
    m_rotor.Species->SetFloating(TSpecies::pConcentration, true);
    m_rotor.Mix->SetSetting(TMixture::sFitCycles, 3);
    ASSERT_EQ(m_rotor.Fixup(), nullptr);
    Mix = m_rotor.Mix.get();
    m_doc.SetMixture(std::move(m_rotor.Mix));
    m_savedReader = FileTypes::Format("Observations").ReadObservations;
    FileTypes::Format("Observations").ReadObservations =
        [this](TMixture* m, TStream& s, const std::string& name, double fractional, TObsType t,
               TTakeWeight w) {
          EXPECT_EQ(m, Mix);
          std::string text(size_t(s.GetSize()), '\0');
          s.Read(text.data(), int64_t(text.size()));
          Read = {name, text, fractional, t, w};
        };
    m_saved = FitCycle::LineFitIteration;
    FitCycle::LineFitIteration = [this](TParameters& p, int32_t, double step, TMixture* m,
                                        std::string& report) {
      EXPECT_EQ(m, Mix);
      Calls.push_back({p.size(), step, Progress::Level()});
      if (Raise && int32_t(Calls.size()) == Raise) throw EReportException("fitter failed");
      for (TParameter& q : p) {
        q.Value += 1;
        q.Node->SetParameter(q.Index, q.Value);
      }
      report = "Summary " + IntToStr(int32_t(Calls.size()));
    };
  }
  void TearDown() override {
    FitCycle::LineFitIteration = m_saved;
    FileTypes::Format("Observations").ReadObservations = m_savedReader;
    LogUnit::Dispatcher().FitType = TFitEntry::feLine;
    LogUnit::Dispatcher().RefreshResiduals = nullptr;
    Global::EndCalculation();
  }
  std::string Fit(bool noFit, double step, int32_t cycles, TObsType type = TObsType::obLine) {
    return FitCycle::DoLineFit(
        [this](const std::string& name, TObsType t, TTakeWeight w, bool flag) {
          Loads.push_back(name + " " + IntToStr(int(t)) + " " + IntToStr(int(w)) +
                          (flag ? " flag" : ""));
        },
        "obs.lin", type, noFit, TTakeWeight::tkObs, step, cycles);
  }
  double Origin() const { return m_rotor.State->GetParameter(TState::pOrigin); }

  TRotorModel m_rotor;
  TMainDocument m_doc;
  TMixture* Mix = nullptr;
  FitCycle::TLineFitIteration m_saved;
  FileTypes::TObservationReadFunc m_savedReader;
  struct {
    std::string Name, Text;
    double Fractional = -1;
    TObsType Type = TObsType::obContour;
    TTakeWeight Take = TTakeWeight::tkAll;
  } Read;
  std::vector<TCall> Calls;
  std::vector<std::string> Loads;
  int32_t Raise = 0; // the call that raises, from 1
};

TEST_F(FitCycleTest, CycleCounts) {
  const struct {
    double step;
    int32_t cycles;
    size_t calls, parameters, history;
  } cases[] = {
      {0, 0, 1, 0, 0},    // residuals only, nothing recorded
      {0, 1, 1, 2, 2},    // start and result of one cycle
      {0.01, 5, 1, 2, 2}, // a derivative check runs exactly one cycle
      {0, -1, 3, 2, 4},   // the mixture's FitCycles
      {0, 2, 2, 2, 3},
  };
  for (const auto& c : cases) {
    Mix->ClearUndo();
    Calls.clear();
    Loads.clear();
    const std::string summary = Fit(false, c.step, c.cycles);
    ASSERT_EQ(Calls.size(), c.calls) << c.step << " " << c.cycles;
    for (const TCall& call : Calls) {
      EXPECT_EQ(call.NParameters, c.parameters);
      EXPECT_EQ(call.Step, c.step);
      EXPECT_EQ(call.Level, 0); // inside "Fitting", "Loading" closed
    }
    EXPECT_EQ(summary, "Summary " + IntToStr(int32_t(c.calls)));
    EXPECT_EQ(Mix->FitHistory.size(), c.history);
    EXPECT_EQ(Loads, (std::vector<std::string>{"obs.lin 0 1"}));
    EXPECT_EQ(Progress::Level(), -1);
    EXPECT_FALSE(Global::CalculationInProgress());
  }
  EXPECT_EQ(FitCycle::SettleCycles(*Mix, std::nan(""), 4), 1);
  // NoFit loads and runs nothing.
  Calls.clear();
  EXPECT_EQ(Fit(true, 0, 5), "");
  EXPECT_TRUE(Calls.empty());
}

TEST_F(FitCycleTest, CyclesEndWhenTheRmsSettles) {
  // The rms each cycle finds before its step; the cycles stop at the first
  // that differs from the one before by less than a part in 10^6.
  const struct {
    std::vector<double> rms;
    int32_t cycles;
    size_t calls;
    const char* line;
  } cases[] = {
      {{10, 2, 2 * (1 + 5e-7), 2},
       6,
       3,
       "Fit converged in 3 cycles: the rms changed by less than 1 part in 10^6"},
      {{10, 2, 2 * (1 + 2e-6), 2},
       3,
       3,
       "Fit stopped after 3 cycles, the number asked; the rms changed by "},
      {{10}, 1, 1, "Fit stopped after 1 cycle, the number asked\n"},
  };
  const FitCycle::TLineFitIteration recorder = FitCycle::LineFitIteration;
  for (const auto& c : cases) {
    size_t k = 0;
    FitCycle::LineFitIteration = [&](TParameters& p, int32_t precision, double step, TMixture* m,
                                     std::string& report) {
      recorder(p, precision, step, m, report);
      FitCycle::LastInitialError = c.rms[std::min(k++, c.rms.size() - 1)];
    };
    Calls.clear();
    LogCapture log;
    Fit(false, 0, c.cycles);
    EXPECT_EQ(Calls.size(), c.calls) << c.line;
    EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
  }
  FitCycle::LineFitIteration = recorder;
}

TEST_F(FitCycleTest, EveryCycleIsRecordedAndCanBeUndone) {
  const double start = Origin();
  Fit(false, 0, -1);
  EXPECT_EQ(Origin(), start + 3);
  TFitDispatcher& d = LogUnit::Dispatcher();
  EXPECT_TRUE(d.UndoFitEnabled());
  EXPECT_FALSE(d.RedoFitEnabled());
  d.UndoFit();
  EXPECT_EQ(Origin(), start + 2);
  EXPECT_TRUE(d.RedoFitEnabled());
  ASSERT_FALSE(Global::BeginCalculation(false));
  EXPECT_FALSE(d.UndoFitEnabled());
  EXPECT_FALSE(d.RedoFitEnabled());
  Global::EndCalculation();
  d.RedoFit();
  EXPECT_EQ(Origin(), start + 3);
}

TEST_F(FitCycleTest, PathsThatEndEarly) {
  Fit(false, 0, 1);
  const size_t before = Mix->FitHistory.size();
  ASSERT_EQ(before, 2u);
  // An iteration that raises: its entry goes, the flag and the stages are released.
  Raise = 2;
  Calls.clear();
  EXPECT_EQ(Message([&] { Fit(false, 0, 3); }), "fitter failed");
  EXPECT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Mix->FitHistory.size(), 2u); // cycle 1 kept (its entry overwritten by cycle 2's start)
  EXPECT_FALSE(Global::BeginCalculation(true));
  Global::EndCalculation();
  EXPECT_EQ(Progress::Level(), -1);
  // A residual-only cycle that raises leaves the history of earlier fits alone.
  Raise = 1;
  Calls.clear();
  const size_t kept = Mix->FitHistory.size();
  EXPECT_EQ(Message([&] { Fit(false, 0, 0); }), "fitter failed");
  EXPECT_EQ(Mix->FitHistory.size(), kept);
  EXPECT_EQ(Progress::Level(), -1);
  // A loader that raises.
  Raise = 0;
  EXPECT_EQ(Message([&] {
              FitCycle::DoLineFit([](const std::string&, TObsType, TTakeWeight,
                                     bool) { throw EReportException("File x does not exist"); },
                                  "x", TObsType::obLine, false, TTakeWeight::tkObs, 0, 1);
            }),
            "File x does not exist");
  EXPECT_FALSE(Global::CalculationInProgress());
  EXPECT_EQ(Progress::Level(), -1);
  // While the flag is held nothing happens.
  Calls.clear();
  Loads.clear();
  ASSERT_FALSE(Global::BeginCalculation(false));
  EXPECT_EQ(Fit(false, 0, 1), "?");
  EXPECT_EQ(LogUnit::Dispatcher().DoFit("", false, false, 0, 1), "?");
  EXPECT_TRUE(Calls.empty());
  EXPECT_TRUE(Loads.empty());
  EXPECT_TRUE(Global::CalculationInProgress());
  Global::EndCalculation();
}

TEST_F(FitCycleTest, FixupWarningIsLoggedAndTheFitGoesOn) {
  m_rotor.Mol->FixupWarning = "check the model";
  LogCapture log;
  EXPECT_EQ(Fit(false, 0, 1), "Summary 1");
  EXPECT_NE(log.Text().find("check the model\n"), std::string::npos) << log.Text();
  m_rotor.Mol->FixupWarning.clear();
}

TEST_F(FitCycleTest, DispatchOverTheTenEntries) {
  TFitDispatcher& d = LogUnit::Dispatcher();
  std::vector<std::string> refreshed;
  d.RefreshResiduals = [&](const std::string& s) { refreshed.push_back(s); };
  TTempFolder dir;
  const std::string file = dir.Write("o.lin", "data\n");
  const struct {
    TFitEntry entry;
    const char* caption;
    TObsType type;
    double fractional;
  } lineTypes[] = {
      {TFitEntry::feLine, "Line", TObsType::obLine, 0},
      {TFitEntry::feIntensity, "Intensity", TObsType::obIntensity, 0},
      {TFitEntry::feFractionalIntensity, "Fractional Intensity", TObsType::obIntensity, 1},
      {TFitEntry::feELower, "ELower", TObsType::obELower, 0},
      {TFitEntry::feEUpper, "EUpper", TObsType::obEUpper, 0},
      {TFitEntry::feCDLower, "CDLower", TObsType::obCDLower, 0},
      {TFitEntry::feCDUpper, "CDUpper", TObsType::obCDUpper, 0},
  };
  for (const auto& c : lineTypes) {
    EXPECT_EQ(FitEntryInfo.Name(int32_t(c.entry)), c.caption);
    d.FitType = c.entry;
    refreshed.clear();
    Calls.clear();
    const std::string summary = d.DoFit(file, false, false, 0, 1);
    EXPECT_EQ(summary, "Summary 1") << c.caption;
    EXPECT_EQ(refreshed, std::vector<std::string>{summary}) << c.caption;
    EXPECT_EQ(Read.Name, file);
    EXPECT_EQ(Read.Text, "data\n");
    EXPECT_EQ(Read.Type, c.type) << c.caption;
    EXPECT_EQ(Read.Fractional, c.fractional) << c.caption;
    EXPECT_EQ(Read.Take, TTakeWeight::tkObs);
  }
  refreshed.clear();
  // The fits against overlays run the contour cycle, which needs overlays.
  for (TFitEntry e : {TFitEntry::feContour, TFitEntry::feOverlaySum}) {
    d.FitType = e;
    EXPECT_EQ(Message([&] { d.DoFit(file, false, false, 0, 1); }), "Overlays required");
  }
  d.FitType = TFitEntry::feCalibration;
  EXPECT_EQ(Message([&] { d.DoFit(file, false, false, 0, 5); }), "Not Yet Implemented");
  int calibrations = 0;
  d.CalibrationFit = [&] { ++calibrations; };
  EXPECT_EQ(d.DoFit(file, false, false, 0, -1), "?");
  EXPECT_EQ(calibrations, 1);
  EXPECT_EQ(Message([&] { d.DoFit(file, false, false, 0, 5); }), "Not Yet Implemented");
  d.CalibrationFit = nullptr;
  EXPECT_TRUE(refreshed.empty()); // only the line-type fits refresh the residual windows
  // CalcWeights takes the calculated weights.
  d.FitType = TFitEntry::feLine;
  d.DoFit(file, false, true, 0, 1);
  EXPECT_EQ(Read.Take, TTakeWeight::tkCalc);
  d.FitType.reset();
  EXPECT_EQ(d.DoFit(file, false, false, 0, 1), "?");
}

TEST_F(FitCycleTest, LoadObservationsChoosesTheSource) {
  TFitDispatcher& d = LogUnit::Dispatcher();
  TTempFolder dir;
  // Clipboard text when no name is given anywhere.
  d.SetObsFileName("");
  Clipboard::MemoryClipboard().SetText("from the clipboard\n");
  m_doc.LineWindowInUse = true;
  d.LoadObservations("", TObsType::obLine, TTakeWeight::tkCalc, false);
  EXPECT_EQ(Read.Name, "<clipboard>");
  EXPECT_EQ(Read.Text, "from the clipboard\n");
  EXPECT_EQ(Read.Take, TTakeWeight::tkCalc);
  EXPECT_FALSE(m_doc.LineWindowInUse);
  // A missing file: the error, and the recent-files list keeps its entries.
  const std::vector<std::string> recent = m_doc.RecentFiles.Items();
  EXPECT_EQ(Message([&] { d.LoadObservations("x", TObsType::obLine, TTakeWeight::tkObs, false); }),
            "File x does not exist");
  EXPECT_EQ(m_doc.RecentFiles.Items(), recent);
  // The log window's file name; an existing file goes to the top of the list.
  const std::string file = dir.Write("named.lin", "named\n");
  d.SetObsFileName(file);
  EXPECT_EQ(m_doc.ObsFileName, file);
  d.LoadObservations("", TObsType::obLine, TTakeWeight::tkObs, false);
  EXPECT_EQ(Read.Name, file);
  EXPECT_EQ(Read.Text, "named\n");
  ASSERT_FALSE(m_doc.RecentFiles.Items().empty());
  EXPECT_EQ(m_doc.RecentFiles.Items()[0], file);
  // The lines window's observations while it is in use and has some.
  int lineWindowLoads = 0;
  TTestShell shell;
  shell.OnLineWindowHasObservations = [] { return true; };
  shell.OnLoadLineWindowObservations = [&](const std::string&, TObsType, TTakeWeight, bool) {
    ++lineWindowLoads;
  };
  m_doc.LineWindowInUse = true;
  Global::LoadAnyObservations();
  EXPECT_EQ(lineWindowLoads, 1);
  m_doc.LineWindowInUse = false;
  Global::LoadAnyObservations();
  EXPECT_EQ(lineWindowLoads, 1);
}

TEST(LogUnitTest, DerivativesStepScaleQuestion) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  LogUnit::DerivativesStepScale = "5";
  prompts.Texts = {"", TScriptedPrompts::Cancel, "0.5", "x"};
  EXPECT_TRUE(LogUnit::AskForDerivativesStepScale());
  EXPECT_EQ(LogUnit::DerivativesStepScale, "2");
  EXPECT_FALSE(LogUnit::AskForDerivativesStepScale());
  EXPECT_EQ(LogUnit::DerivativesStepScale, "2");
  EXPECT_TRUE(LogUnit::AskForDerivativesStepScale());
  EXPECT_EQ(LogUnit::DerivativesStepScale, "0.5");
  EXPECT_NE(Message([] { LogUnit::AskForDerivativesStepScale(); }), "(no exception)");
  EXPECT_EQ(LogUnit::DerivativesStepScale, "0.5");
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_NE(prompts.Asked[0].find("Scale factor for step sizes"), std::string::npos);
  LogUnit::DerivativesStepScale = "2";
}

} // namespace
