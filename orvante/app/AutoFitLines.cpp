// The search run on the line window's stored lines: nearest peaks, the
// automatic assignment search and the fitter the main window's item makes.
#include <cmath>
#include <memory>

#include "orvante/app/AutoFit.h"
#include "orvante/app/AutoFitWindow.h"
#include "orvante/app/CheckImport.h"
#include "orvante/app/CommandLine.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/engine/OVWork.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace {

// The global calculation flag, released on every path by whoever took it.
struct TCalculation {
  TCalculation() : busy(Global::BeginCalculation(true)) {}
  ~TCalculation() {
    // A true result from BeginCalculation means this guard did not take the flag, so it must not
    // end the calculation either.
    if (!busy) Global::EndCalculation();
  }
  bool busy;
};

// Empties the shared observation list when the scope ends, whether by return or by exception.
struct TClearObservations {
  ~TClearObservations() { Obs::ClearObservations(); }
};

} // namespace

// Assigns each line in Lo to Hi to a near peak by a single pass of the ordinary search. The guards
// restore the blend setting and empty the observations even when loading or searching throws.
void TAutoFitter::Nearest(bool AllUnweighted, TLines& Lines, int32_t Lo, int32_t Hi) {
  m_mixture->CheckProperties();
  SetLineList(Global::ActiveLineList(false));
  const int32_t maxBlends = GetSetting(sMaxBlends);
  struct TRestore {
    TAutoFitter* f;
    int32_t v;
    ~TRestore() { f->SetSetting(sMaxBlends, v); }
  } restore{this, maxBlends};
  TClearObservations clear;
  Lines.LoadObservations(Lo, Hi, AllUnweighted ? TTakeWeight::tkObs : TTakeWeight::tkAll,
                         TLineListType::llStandard, TFitStyle::fsPosition);
  if (AllUnweighted)
    for (TObservation& o : *Obs::Observations) {
      // ComputeSearchRange holds a line with a positive weight at its own peak. Zero weights here
      // leave the lines open to assignment, whatever weight was stored.
      o.Weight = 0;
      o.IntensityWeight = 0;
    }
  SetObservations(Obs::Observations, false);
  // A negative limit turns off the blend test in PreFitTests, so several lines may share a peak.
  // The restore guard puts the user's value back.
  SetSetting(sMaxBlends, -1);
  ComputeSearchRange();
  TCalculation calc;
  std::unique_ptr<Exception> e;
  // Errors from shares run on workers come back in e rather than as a throw, so e has to be raised
  // here once the search is over.
  Search(0, 1, e, {});
  if (e) OVWork::RaiseProblem(std::move(e));
}

namespace LineNoForm {

// Reuses the mixture's fitter if it has one and otherwise makes one under it. Repeated calls
// therefore do not add a second, which DoAutoFit would refuse.
TAutoFitter* AutofitItemClick(TMixture* Mixture) {
  auto* f = static_cast<TAutoFitter*>(
      Mixture->ComponentWithClass(&TAutoFitter::StaticClassInfo(), false));
  if (f) return f;
  f = TMNode::New<TAutoFitter>(Mixture);
  f->SetName("AutoFitter");
  return f;
}

void DoNearest(TMixture* Mixture, bool AllUnweighted, bool Log) {
  std::unique_ptr<TLineNoForm> form(LoadLineNoForm(Mixture));
  std::unique_ptr<TAutoFitter> temporary;
  auto* f = static_cast<TAutoFitter*>(Mixture->ChildWithClass(&TAutoFitter::StaticClassInfo(), 0));
  if (!f) {
    // This fitter is made without an owner, and Search splits over the pool only for an owned one,
    // so the search runs serially. It is gone when the function returns.
    temporary.reset(TMNode::New<TAutoFitter>(nullptr));
    f = temporary.get();
  }
  f->SetMixture(Mixture);
  // Only the size of the stored acceptance matters: -0.02 and 0.02 both give a window of 0.02.
  f->SetAcceptanceWindow(std::fabs(form->Accept()));
  f->Nearest(AllUnweighted, form->Lines, 0, form->Lines.Count() - 1);
  const TTrials sel = f->SelectedTrials();
  const TIntegerArray none;
  // Both choices are const objects that live to the end of the function, so the reference stays
  // valid. Without a selected trial the lines are given an empty assignment.
  const TIntegerArray& assignment = sel.Trials.empty() ? none : sel.Trials[0].Assignment;
  if (Log)
    Worker::Log().WriteLn(IntToStr(sel.Trials.empty() ? 0 : sel.Trials[0].nOK) + " of " +
                          IntToStr(f->nCheck) + " lines assigned");
  f->ApplyFitToLines(form->Lines, assignment, form->GetFlag(TLineNoForm::sSetI), !AllUnweighted);
  SaveLineNoForm(Mixture, form.get());
}

// Loads the stored lines, picks the kind of search and runs it. False means the search was refused
// and the reason is already in the log; true means it ran, even if no trial succeeded.
bool RunAutoFit(TMixture* Mixture, TAutoFitter* F) {
  F->SetMixture(Mixture);
  F->SetLineList(Global::ActiveLineList(false));
  std::unique_ptr<TLineNoForm> form(LoadLineNoForm(Mixture));
  SaveLineNoForm(Mixture, form.get());
  TClearObservations clear;
  TLines& lines = form->Lines;
  if (lines.AutoFitFlagsPresent()) {
    lines.LoadObservations(0, lines.Count() - 1, TTakeWeight::tkFlagged, TLineListType::llStandard,
                           TFitStyle::fsPosition);
  } else {
    lines.LoadObservations(0, lines.Count() - 1, TTakeWeight::tkAll, TLineListType::llStandard,
                           TFitStyle::fsPosition);
    std::vector<TObservation>& o = *Obs::Observations;
    // The settings count lines from 1. First 3 and last 5 mark indexes 2, 3 and 4; a first line of
    // 0 is taken as 1, and a last line past the end stops at the final observation.
    const int32_t first = std::max(form->GetSetting(TLineNoForm::sFirstLine) - 1, 0);
    const int32_t last = form->GetSetting(TLineNoForm::sLastLine) - 1;
    for (int32_t i = first; i <= last && i < int32_t(o.size()); ++i)
      o[size_t(i)].Flags.Include(TObsFlag::ofTrial);
  }
  F->SetAcceptanceWindow(std::fabs(form->Accept()));
  // Known peaks reverse the search: peaks are then tried on observations, instead of observations
  // on peaks.
  const bool alternate = !F->KnownPeaks.empty();
  F->SetObservations(Obs::Observations, !alternate);
  TextChannel& log = Worker::Log();
  // The window's confirmation without its questions: refusals go to the log.
  auto mayRun = [&](int32_t n) {
    const std::string excess = AutoFitWindow::ParameterExcess(*Mixture, n);
    if (!excess.empty()) {
      log.WriteLn(excess);
      return false;
    }
    // LogTrials is a base 10 logarithm, so the limit is about 7.9e18 trials, still below the
    // 9.2e18 that a signed 64-bit count can hold.
    if (F->LogTrials > 18.9) {
      log.WriteLn(AutoFitWindow::TooManyTrials(F->LogTrials));
      return false;
    }
    return true;
  };
  auto run = [&](bool alt) {
    TCalculation calc;
    std::unique_ptr<Exception> e;
    if (alt)
      F->AlternateSearch(0, 1, e, {});
    else
      F->Search(0, 1, e, {});
    if (e) OVWork::RaiseProblem(std::move(e));
  };
  if (alternate) {
    const int32_t n = F->ComputeAlternateSearchRange();
    if (n > 0) {
      log.WriteLn(IntToStr(n) + " Observations with no possible matches");
      return false;
    }
    // An alternate trial fits the nLines fixed observations plus one for each known peak, so the
    // number of parameters is judged against that sum.
    if (!mayRun(int32_t(F->KnownPeaks.size()) + F->nLines)) return false;
    run(true);
  } else {
    const int32_t n = F->ComputeSearchRange();
    if (n > 0) {
      log.WriteLn(IntToStr(n) +
                  " Observations with no possible matches - taking closest lines only");
      F->Closest();
      return false;
    }
    // Tested only after the range, so lines without a match are reported first.
    if (F->nFit == 0) throw EReportException("No autofit lines");
    if (!mayRun(F->nLines)) return false;
    run(false);
  }
  return true;
}

void DoAutoFit(TMixture* Mixture) {
  auto* f = static_cast<TAutoFitter*>(Mixture->ChildWithClass(&TAutoFitter::StaticClassInfo(), -1));
  if (!f) throw EReportException("Must be exactly one AutoFitter object");
  // RunAutoFit has already logged why it refused, so there is nothing to add and no result to
  // write.
  if (!RunAutoFit(Mixture, f)) return;
  TextChannel& log = Worker::Log();
  if (f->SelectedTrials().Trials.empty()) {
    log.WriteLn("All trials failed - showing closest lines to selected transitions only");
    f->Closest();
  }
  f->WriteInfo(log);
}

} // namespace LineNoForm

namespace AutoFit {

namespace {

TMixture* ProjectMixture() {
  auto* m = dynamic_cast<TMixture*>(Global::GlobalMixture());
  if (!m) throw EReportException("No Mixcture");
  return m;
}

// Added to the overlays, in the plot units of the first simulation.
void OpenOverlay(TMixture* m, const std::string& name) {
  TSimulation* s = m->GetSimulation(0);
  Global::AddOverlay(name, true, s ? s->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1);
}

// The mixture has no owner and belongs to the caller, so the project is not touched by loading it.
std::unique_ptr<TMixture> Expected(const std::string& fileName) {
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  m->LoadFromFile(fileName);
  return m;
}

} // namespace

void RegisterCommands() {
  using CommandLine::TBatchContext;
  using CommandLine::TCheckContext;
  CommandLine::SetCommand("--autofit", [](TBatchContext& b) {
    CommandLine::LastUsedParam(b.Options, 2);
    TMixture* m = ProjectMixture();
    OpenOverlay(m, b.Options.Params[2]);
    LineNoForm::DoAutoFit(m);
  });
  CommandLine::SetCommand("--reassign", [](TBatchContext& b) {
    CommandLine::LastUsedParam(b.Options, 2);
    TMixture* m = ProjectMixture();
    OpenOverlay(m, b.Options.Params[2]);
    LineNoForm::DoNearest(m, true, true);
  });
  CommandLine::SetCommand("--regenerate", [](TBatchContext& b) {
    CommandLine::LastUsedParam(b.Options, 1);
    LineNoForm::Regenerate(ProjectMixture());
  });
  // The lines window's command, on the window's list or on the stored one.
  CommandLine::SetCommand("--deleteunused", [](TBatchContext& b) {
    CommandLine::LastUsedParam(b.Options, 1);
    TMixture* m = ProjectMixture();
    std::unique_ptr<TLinesModel> owned;
    TLinesModel* model = LineWindow::CurrentModel(m, owned);
    model->DeleteUnusedItemClick();
    // A model handed over in owned is separate from the stored list, and its changes would be lost
    // with it unless written back.
    if (owned) LineWindow::WriteBack(m, *model);
  });
  // Builds the handler for either check. The inner lambda takes search by value because it
  // outlives this call.
  auto check = [](bool search) {
    return [search](TCheckContext& c) {
      if (!c.Mixture) throw EReportException("No Mixcture");
      const std::vector<std::string>& p = c.Options.Params;
      if (p.size() < 4) CommandLine::LastUsedParam(c.Options, 3);
      OpenOverlay(c.Mixture, p[2]);
      std::unique_ptr<TMixture> expected = Expected(p[3]);
      if (search) {
        LineNoForm::RunAutoFit(c.Mixture, LineNoForm::AutofitItemClick(c.Mixture));
      } else {
        // The reassigned lines go into the stored element before the
        // comparison, which reads the project as a file would hold it.
        std::unique_ptr<TLinesModel> owned;
        TLinesModel* model = LineWindow::CurrentModel(c.Mixture, owned);
        model->ReassignNearestItemClick();
        if (owned) LineWindow::WriteBack(c.Mixture, *model);
      }
      // The comparison takes in the stored window settings, which a loaded
      // project's document holds: they go back into the project, as for a save.
      TMainDocument* d = Main::Document();
      // Settings are prepared, and later cleared, only if the open document holds the very mixture
      // being checked.
      const bool held = d && d->Mixture() == c.Mixture;
      if (held) d->PrepareFormSettings();
      struct TClear {
        TMixture* m;
        bool on;
        // Runs after the comparison in the return statement has finished, so the settings are
        // present throughout it and are removed even if it throws.
        ~TClear() {
          if (on) m->ClearFormSettings();
        }
      } clear{c.Mixture, held};
      return CheckImport::CheckImported(std::move(expected), c.Mixture, c.Tried,
                                        c.Options.Tolerance, c.Failures, c.Options.Script.get());
    };
  };
  CommandLine::SetCheck("--testautofit", check(true));
  CommandLine::SetCheck("--testreassign", check(false));
}

} // namespace AutoFit
