// The fit cycle and the log window's fit dispatch, without a window.
#include "orvante/app/FitCycle.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/ShellServices.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "orvante/app/Main.h"
#include "orvante/app/OverlaySumFitter.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/LineFitter.h"
#include "orvante/fit/Obs.h"
#include "orvante/import/JPLCat.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

TMixture* OpenMixture() {
  // The cast gives nullptr when nothing is open and when the global node is not a mixture.
  return dynamic_cast<TMixture*>(Global::GlobalMixture());
}

// The busy flag for the length of a scope.
class TBusy {
public:
  // False in Taken when another calculation holds the flag.
  TBusy() : Taken(!Global::BeginCalculation(true)) {}
  ~TBusy() {
    // Only the object that took the flag gives it back; a refused one would otherwise end the
    // calculation that is still running.
    if (Taken) Global::EndCalculation();
  }
  // A copy would release the flag a second time.
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;
  const bool Taken;
};

const std::string ClipboardName = "<clipboard>";

} // namespace

namespace {

void ReadObservations(TMixture* mixture, TStream& stream, const std::string& name,
                      double fractional, TObsType obsType, TTakeWeight take) {
  // The name alone chooses the format, and one without an observation reader is refused before the
  // stream is read.
  const FileTypes::TFileFormat& format = FileTypes::ObservationFormat(name);
  if (!format.ReadObservations) throw Mixture::NotYet();
  // Stream and name are arguments, so ReadLineFile can pass on a different stream or name while
  // the other settings stay fixed.
  auto read = [&](TStream& s, const std::string& n) {
    format.ReadObservations(mixture, s, n, fractional, obsType, take);
  };
  // A ".lin" may be an SPFIT line file, read as it is.
  if (FileTypes::Extension(name) == ".lin")
    JPLCat::ReadLineFile(mixture, name, stream, read);
  else
    read(stream, name);
}

} // namespace

namespace FitCycle {

// NaN stands for no error recorded; DoLineFit compares only finite values.
double LastInitialError = std::numeric_limits<double>::quiet_NaN();

// A replaceable variable: the cycle loop, undo entries and convergence test stay in DoLineFit. A
// replacement has to set LastInitialError as this one does, since without it the loop never sees
// convergence and runs its full count.
TLineFitIteration LineFitIteration = [](TParameters& parameters, int32_t precision, double step,
                                        TMixture* mixture, std::string& report) {
  double oldError = 0, newError = 0;
  report = Fitter::FitLines(parameters, Obs::Observations, precision, mixture, step, oldError,
                            newError, false);
  LastInitialError = oldError;
};

// An explicit step means exactly one cycle. Otherwise a negative count asks for the mixture's
// setting, and 0 is kept, meaning a pass without parameters. Step 0.5 with 5 cycles gives 1; step
// 0 with -1 and a setting of 5 gives 5.
int32_t SettleCycles(const TMixture& mixture, double step, int32_t cycles) {
  if (step != 0 || std::isnan(step)) return 1;
  if (cycles < 0) cycles = std::max(mixture.GetSetting(TMixture::sFitCycles), 0);
  return cycles;
}

// Loads the observations, then repeats the fit step until the rms settles or the cycles run out.
// It returns the last cycle's report, an empty text with NoFit, or "?" when another calculation is
// running.
std::string DoLineFit(const TObsLoader& loader, const std::string& name, TObsType obsType,
                      bool NoFit, TTakeWeight take, double step, int32_t cycles) {
  if (Global::CalculationInProgress()) return "?";
  TMixture* mixture = OpenMixture();
  if (!mixture) throw EReportException("No Mixture");
  // A warning is logged and the fit goes on; any other fixup error is raised before the busy flag
  // is taken.
  if (std::unique_ptr<Exception> e = mixture->FixupProperties()) {
    if (!dynamic_cast<EWarningException*>(e.get())) MNode::RaiseFixupError(std::move(e));
    Worker::Log().WriteLn(e->what());
  }
  TBusy busy;
  // The test at the top takes nothing, so taking the flag can still be refused here.
  if (!busy.Taken) return "?";

  std::string result;
  {
    Progress::TStage fitting("Fitting", -1);
    {
      Progress::TStage loading("Loading", -1);
      loader(name, obsType, take, false);
    }
    const int32_t n = SettleCycles(*mixture, step, cycles);
    const int32_t precision = mixture->GetSetting(TMixture::sPrecision);
    double previous = std::numeric_limits<double>::quiet_NaN();
    bool converged = false;
    // With n = 0 the loop still runs once, to compare the model with the observations without
    // fitting. NoFit skips it altogether, leaving only the loading.
    for (int32_t i = 1; !NoFit && !converged && i <= std::max(n, 1); ++i) {
      // Only a cycle with parameters records its starting values, so only
      // such a cycle has an entry of its own to drop when it fails.
      const bool withParameters = n > 0;
      try {
        if (withParameters) mixture->PrepareForFit(TFitType::ftLine, nullptr);
        const TPrintLevel level = mixture->GetPrintLevel();
        if (level > TPrintLevel::plMinimal) mixture->PrettyPrint(Worker::Log(), level, "");
        Progress::SetProgress(i, std::max(n, 1), true);
        if (withParameters) {
          // Cleared so that an iteration that records no error cannot be compared through the
          // value of the cycle before.
          LastInitialError = std::numeric_limits<double>::quiet_NaN();
          LineFitIteration(mixture->Parameters, precision, step, mixture, result);
          mixture->PushParameters(TFitType::ftLine, true);
          // The rms before this cycle's step against the one before the
          // last: unchanged, the last step no longer moved the fit.
          const double now = LastInitialError;
          // Needs two finite errors, so cycle 2 is the earliest to converge. At the 1 part in 10^6
          // the message names, 2.0 followed by 1.999999 changes by 0.000001, within the limit of
          // 0.000002. Multiplying by previous avoids a division when it is zero.
          converged = i > 1 && std::isfinite(now) && std::isfinite(previous) &&
                      std::fabs(now - previous) <= ConvergedChange * previous;
          // Only for a count that ran out; a single cycle with an explicit step is not reported as
          // stopped.
          if (!converged && i == n && step == 0) {
            std::string line = "Fit stopped after " + IntToStr(i) +
                               (i == 1 ? " cycle" : " cycles") + ", the number asked";
            if (i > 1 && std::isfinite(now) && std::isfinite(previous) && previous > 0)
              line += "; the rms changed by " + FloatToStr(std::fabs(now - previous) / previous) +
                      " of itself in the last cycle";
            Worker::Log().WriteLn(line);
          }
          if (converged)
            Worker::Log().WriteLn("Fit converged in " + IntToStr(i) +
                                  " cycles: the rms changed by less than 1 part in 10^6");
          previous = now;
        } else {
          // With an empty parameter set there is nothing to vary, and no undo entry is pushed.
          TParameters none;
          LineFitIteration(none, precision, step, mixture, result);
        }
      } catch (...) {
        // Drops the failed cycle's entry only; those of earlier cycles remain and can be undone.
        if (withParameters) mixture->DiscardFits(1);
        throw;
      }
    }
  }
  // Reached only when no exception left the loop, and with the busy flag still held.
  Global::ConsiderReplot(false, true);
  return result;
}

// Both displays are shared by ContourFit and the redraw hooks of Init, so a reloaded step appears
// where the fit was shown.
TOnShowContour ContourDisplay;
TOnShowContour OverlaySumDisplay;

// Fits the model to the overlays, as a contour or as an overlay sum. Unlike the line fit it has no
// convergence test and runs every cycle settled on. Missing overlays or a missing mixture raise an
// error before the busy flag is taken.
std::string ContourFit(bool NoFit, const std::string& name, TFitType fitType, double step,
                       int32_t cycles) {
  TMainDocument* doc = Main::Document();
  TOverlays* overlays = doc ? doc->Overlays() : nullptr;
  if (!overlays) throw EReportException("Overlays required");
  TMixture* mixture = OpenMixture();
  if (!mixture) throw EReportException("No Mixture");
  TBusy busy;
  if (!busy.Taken) {
    Worker::Log().WriteLn("Fit already in progress");
    return "?";
  }
  std::string result;
  Progress::TStage fit("Fit", mixture->GetSetting(TMixture::sFitCycles));
  if (overlays->GetFlag(TOverlays::sContourFile)) {
    if (name.empty()) throw EReportException("ContourFile flag set but no external file provided");
    Progress::TStage loading("Loading", -1);
    Obs::LoadObservations(mixture, nullptr, name, 0, TObsType::obContour, TTakeWeight::tkObs,
                          TValuesPresent{TValueTypes::vPosition});
  } else {
    // Without a contour file, observations left from an earlier fit must not stay loaded.
    Obs::ClearObservations();
  }
  const int32_t n = SettleCycles(*mixture, step, cycles);
  // As in the line fit, 0 cycles still gives one pass, with the empty set in place of the
  // mixture's parameters.
  for (int32_t i = 1; i <= std::max(n, 1); ++i) {
    const bool withParameters = n > 0;
    try {
      Progress::SetProgress(i, -1, true);
      TParameters none;
      if (withParameters) mixture->PrepareForFit(fitType, overlays);
      TParameters& parameters = withParameters ? mixture->Parameters : none;
      const TPrintLevel level = mixture->GetPrintLevel();
      if (level > TPrintLevel::plMinimal) mixture->PrettyPrint(Worker::Log(), level, "");
      if (fitType == TFitType::ftOverlaySum)
        result = OverlaySumFitter::FitOverlaySum(mixture, overlays, OverlaySumDisplay, parameters,
                                                 NoFit, step);
      else
        result = Fitter::FitContour(mixture, overlays, ContourDisplay, parameters, NoFit, step);
      if (withParameters) mixture->PushParameters(fitType, true);
    } catch (...) {
      // The entry of the failed cycle goes before the error is passed on.
      if (withParameters) mixture->DiscardFits(1);
      throw;
    }
  }
  return result;
}

void Init() {
  // A reloaded step only redraws: one pass without a step, with no
  // parameters, through the display the window installed.
  // Without overlays (closed since the step) there is nothing to redraw.
  Fitter::FitContourHook = [](TMixture* mixture, TMNode* overlays, int32_t) {
    auto* o = dynamic_cast<TOverlays*>(overlays);
    if (!o || !mixture) return;
    TParameters none;
    Fitter::FitContour(mixture, o, ContourDisplay, none, true, 0);
  };
  // The same redraw for the overlay sum, through its own display.
  OverlaySumFitter::FitOverlaySumHook = [](TMixture* mixture, TMNode* overlays, int32_t) {
    auto* o = dynamic_cast<TOverlays*>(overlays);
    if (!o || !mixture) return;
    TParameters none;
    OverlaySumFitter::FitOverlaySum(mixture, o, OverlaySumDisplay, none, true, 0);
  };
}

// The lines window is the source only while it is marked in use and has observations. Otherwise
// the empty name makes the dispatcher fall back to the document's file, then to the clipboard.
void LoadAnyObservations() {
  TMainDocument* doc = Main::Document();
  if (!doc) return; // like every call into the document
  TShellServices& shell = Global::Shell();
  if (doc->LineWindowInUse && shell.LineWindowHasObservations()) {
    shell.LoadLineWindowObservations("", TObsType::obLine, TTakeWeight::tkObs, false);
    return;
  }
  LogUnit::Dispatcher().LoadObservations("", TObsType::obLine, TTakeWeight::tkObs, false);
}

} // namespace FitCycle

// ---------------------------------------------------------------------------
// The dispatcher

std::string TFitDispatcher::ObsFileName() const {
  TMainDocument* doc = Main::Document();
  return doc ? doc->ObsFileName : std::string();
}

void TFitDispatcher::SetObsFileName(const std::string& name) {
  TMainDocument* doc = Main::Document();
  if (!doc) throw Exception("No document");
  doc->ObsFileName = name;
  // Naming a file makes it the source again in place of the lines window.
  doc->LineWindowInUse = false;
}

// Runs the fit chosen in FitType. "?" comes back when nothing is chosen or a calculation is
// running, and also after a calibration, which has no report of its own.
std::string TFitDispatcher::DoFit(const std::string& name, bool NoFit, bool CalcWeights,
                                  double step, int32_t cycles) {
  std::string result = "?";
  if (Global::CalculationInProgress() || !FitType) return result;
  const TTakeWeight take = CalcWeights ? TTakeWeight::tkCalc : TTakeWeight::tkObs;
  // DoLineFit takes any loader; this one sends it back to the dispatcher's own LoadObservations.
  const TObsLoader loader = [this](const std::string& n, TObsType t, TTakeWeight w, bool f) {
    LoadObservations(n, t, w, f);
  };
  auto line = [&](TObsType type) {
    return FitCycle::DoLineFit(loader, name, type, NoFit, take, step, cycles);
  };
  bool lineType = true;
  switch (*FitType) {
  case TFitEntry::feLine:
    result = line(TObsType::obLine);
    break;
  // Both entries load intensities; LoadObservations tells them apart by looking at FitType again.
  case TFitEntry::feIntensity:
  case TFitEntry::feFractionalIntensity:
    result = line(TObsType::obIntensity);
    break;
  case TFitEntry::feELower:
    result = line(TObsType::obELower);
    break;
  case TFitEntry::feEUpper:
    result = line(TObsType::obEUpper);
    break;
  case TFitEntry::feCDLower:
    result = line(TObsType::obCDLower);
    break;
  case TFitEntry::feCDUpper:
    result = line(TObsType::obCDUpper);
    break;
  case TFitEntry::feCalibration:
    lineType = false;
    // A calibration has no cycles to repeat, so only 1 or the default -1 is accepted; 0 or 2 is
    // refused.
    if (cycles != 1 && cycles != -1) throw Mixture::NotYet();
    if (!CalibrationFit) throw Mixture::NotYet();
    CalibrationFit();
    break;
  case TFitEntry::feContour:
  case TFitEntry::feOverlaySum:
    lineType = false;
    result = FitCycle::ContourFit(NoFit, name,
                                  *FitType == TFitEntry::feContour ? TFitType::ftContour
                                                                   : TFitType::ftOverlaySum,
                                  step, cycles);
    break;
  }
  // Only a line-type fit that really ran refreshes the residuals; "?" would be no report to read
  // them from.
  if (lineType && result != "?" && RefreshResiduals) RefreshResiduals(result);
  return result;
}

void TFitDispatcher::LoadObservations(const std::string& name, TObsType obsType, TTakeWeight take,
                                      bool) {
  // The name given comes first, then the document's file, then the clipboard.
  std::string file = name.empty() ? ObsFileName() : name;
  if (file.empty()) file = ClipboardName;
  TMixture* mixture = OpenMixture();
  if (!mixture) throw EReportException("No Mixture");
  // 1 only when intensities are loaded for the fractional entry. With no fit type chosen the
  // comparison is false and gives 0.
  const double fractional =
      obsType == TObsType::obIntensity && FitType == TFitEntry::feFractionalIntensity ? 1 : 0;
  TMainDocument* doc = Main::Document();
  // The comparison ignores case, so "<Clipboard>" is accepted as well.
  if (SameText(file, ClipboardName)) {
    TMemoryStream text;
    TClipboard& clip = Clipboard::Current();
    clip.GetData(clip.TextFormat(), text);
    // Back to the start, so that the reader sees the text from its first byte.
    text.Seek(0, TSeekOrigin::soBeginning);
    ReadObservations(mixture, text, file, fractional, obsType, take);
  } else {
    // Only a file that exists goes into the recent-files list.
    std::error_code ec;
    // With an error code a failed look-up does not throw but counts as no file; a folder is
    // refused too.
    if (!std::filesystem::is_regular_file(file, ec))
      throw EReportException("File " + file + " does not exist");
    if (doc) {
      // Stored as a full path, because a relative one would stop working once the current folder
      // changes. If the path cannot be made absolute, the name is kept as given.
      const auto full = std::filesystem::absolute(file, ec).lexically_normal();
      doc->RecentFiles.AddItem(ec ? file : full.string());
    }
    // Denies nothing to others, so a file open in an editor can still be read.
    TFileStream stream(file, fmOpenRead | fmShareDenyNone);
    ReadObservations(mixture, stream, file, fractional, obsType, take);
  }
  // Reached only after a successful read; a failed one leaves the lines window marked as it was.
  if (doc) doc->LineWindowInUse = false;
}

bool TFitDispatcher::UndoFitEnabled() const {
  const TMixture* m = OpenMixture();
  // Not offered during a calculation, which is itself adding and dropping fit entries.
  return m && m->CanUndoFit() && !Global::CalculationInProgress();
}

bool TFitDispatcher::RedoFitEnabled() const {
  const TMixture* m = OpenMixture();
  return m && m->CanRedoFit() && !Global::CalculationInProgress();
}

void TFitDispatcher::UndoFit() {
  if (TMixture* m = OpenMixture()) m->UndoFit();
}

void TFitDispatcher::RedoFit() {
  if (TMixture* m = OpenMixture()) m->RedoFit();
}

namespace LogUnit {

// Kept as text, so the next prompt offers exactly what was last accepted.
std::string DerivativesStepScale = "2";

TFitDispatcher& Dispatcher() {
  static TFitDispatcher dispatcher;
  return dispatcher;
}

bool AskForDerivativesStepScale() {
  // The prompt edits a copy, so a cancelled or invalid entry leaves the stored scale unchanged.
  std::string text = DerivativesStepScale;
  if (!Prompts::Current().AskText("Check Derivatives", "Scale factor for step sizes", text))
    return false;
  if (Trim(text).empty()) text = "2";
  // The number is not used here; the call must come before the assignment so that its error keeps
  // a bad text from being stored.
  StrToFloat(text); // the platform's conversion error for a text that is no number
  DerivativesStepScale = text;
  return true;
}

} // namespace LogUnit
