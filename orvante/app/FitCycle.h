// The one cycle every fit goes through, wherever it was started (the log
// window, the lines window, the command line): take the busy flag, load the
// observations, prepare the mixture, run the cycles of the line fitter,
// record each in the fit history, and release everything on every path. In
// front of it the dispatcher of the log window's fit types, which also loads
// the observations from the named file or the clipboard.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvante/app/FitterContour.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Observation.h"
#include "orvante/fit/ObsReader.h"
#include "utils/EnumInfo.h"

class TGraphM;

// The log window's fit-type list, in its order. The command-line fits
// choose an entry, so no observation type stands in for another meaning.
enum class TFitEntry : uint8_t {
  feLine,
  feContour,
  feIntensity,
  feFractionalIntensity,
  feELower,
  feEUpper,
  feCalibration,
  feCDLower,
  feCDUpper,
  feOverlaySum
};
inline constexpr std::string_view FitEntryNames[] = {
    "Line",        "Contour", "Intensity", "Fractional Intensity", "ELower", "EUpper",
    "Calibration", "CDLower", "CDUpper",   "Overlay Sum"};
inline constexpr EnumInfo FitEntryInfo{"TFitEntry", 0, 9, FitEntryNames};

// Reads the observations for a fit: file name, observation type, weight
// choice and a flag that the loaders of this module do not use.
using TObsLoader =
    std::function<void(const std::string& name, TObsType obsType, TTakeWeight take, bool flag)>;

namespace FitCycle {

// One iteration of the line fitter over the observation set: an empty
// parameter list only computes the residuals; the report text is filled.
using TLineFitIteration = std::function<void(TParameters& parameters, int32_t precision,
                                             double step, TMixture* mixture, std::string& report)>;
// The line fitter by default; tests put their own in.
extern TLineFitIteration LineFitIteration;
// What the last iteration found of the weighted rms before its step, for
// the cycle's test of convergence. The default iteration fills it; one that
// leaves it NaN (a stand-in) runs every cycle asked for.
extern double LastInitialError;
// Cycles end once the rms changes by less than this part of itself.
inline constexpr double ConvergedChange = 1e-6;

// Observations are read by the format registry's row for the file name
// (FileTypes::ObservationFormat; the clipboard is read as the system's own).

// The number of cycles a fit runs: exactly one for a derivative check (any
// step other than 0, NaN included), the mixture's FitCycles for a negative
// count, at least one; 0 stays 0 (one cycle of residuals only).
int32_t SettleCycles(const TMixture& mixture, double step, int32_t cycles);

// Line, intensity, energy and combination-difference fits. Returns the
// fitter's report (its summary line), "" with NoFit, "?" when a calculation
// held the busy flag and nothing ran. The cycles stop early once the rms
// settles (ConvergedChange), and the log says which ended them. A failing
// cycle drops its entry from the fit history and passes the exception on;
// the busy flag and the progress stages are released on every path.
std::string DoLineFit(const TObsLoader& loader, const std::string& name, TObsType obsType,
                      bool NoFit, TTakeWeight take, double step, int32_t cycles);

// The displays the fits against overlays draw through (the main window
// installs them; headless they are empty): ContourDisplay for contour
// fits, OverlaySumDisplay for overlay-sum fits.
extern TOnShowContour ContourDisplay;
extern TOnShowContour OverlaySumDisplay;

// The main window's displays, drawn into its top pane (OC, the residuals)
// and its main pane (G), both already started by the caller. ShowContour:
// one residual curve per visible experimental overlay on top and, with
// derivatives, one more per column on a second axis "Derivatives"; the
// calculated contour, then the observed values, below. ShowOverlaySum:
// intensity minus sum of each target on top; the sums, dotted, then the
// intensities below.
void ShowContour(TGraphM& OC, TGraphM& G, TOverlays* Overlays, const TColumnVector& Residuals,
                 const TMatrix* Deriv);
void ShowOverlaySum(TGraphM& OC, TGraphM& G, TOverlays* Overlays, const TColumnVector& Values,
                    const TMatrix* Deriv);

// Contour and overlay-sum fits (fitType ftContour or ftOverlaySum) against
// the open project's overlays. "Overlays required" without them; "Fit
// already in progress" in the log, and "?" returned, while a calculation
// holds the busy flag. With the overlays' ContourFile flag the observations
// are read from `name` first ("ContourFile flag set but no external file
// provided" when it is empty); without it the observation set is cleared.
// Cycles as for line fits; each successful cycle with parameters is pushed
// onto the fit history, a failing one discards its entry.
std::string ContourFit(bool NoFit, const std::string& name, TFitType fitType, double step,
                       int32_t cycles);

// Start-up: the redisplay of a reloaded contour or overlay-sum fit step (one
// pass that only shows, with the displays above).
void Init();

// The lines window's observations while it is in use and holds some (the
// shell asked), else the log window's file. What the document's shell does
// for Global's LoadAnyObservations.
void LoadAnyObservations();

} // namespace FitCycle

// The headless half of the log window: the chosen fit type, the observation
// file name and the fit commands. The log window shows and edits the same
// object.
class TFitDispatcher {
public:
  // The selected entry; none selected: DoFit does nothing.
  std::optional<TFitEntry> FitType = TFitEntry::feLine;

  // The observation file name for line fits. It lives with the document (the
  // command line sets it there); a change clears LineWindowInUse.
  std::string ObsFileName() const;
  void SetObsFileName(const std::string& name);

  // Runs the fit of the selected entry; its summary, "?" when none ran.
  std::string DoFit(const std::string& name, bool NoFit, bool CalcWeights, double step,
                    int32_t cycles);
  // The loader handed to the line fits: the named file, else ObsFileName,
  // else the clipboard text ("<clipboard>").
  void LoadObservations(const std::string& name, TObsType obsType, TTakeWeight take, bool flag);

  // Fit history of the open project. Enabled with a project that can step
  // that way while no calculation runs.
  bool UndoFitEnabled() const;
  bool RedoFitEnabled() const;
  void UndoFit();
  void RedoFit();

  // The calibration window's fit command (cycles 1 or -1); until that window
  // exists "Not Yet Implemented".
  std::function<void()> CalibrationFit;
  // Refreshes the residual windows after a line-type fit: the intensity
  // residuals with an empty title, the line residuals titled with the
  // summary. Empty headless.
  std::function<void(const std::string& summary)> RefreshResiduals;
};

namespace LogUnit {

// The log window's dispatcher (one per program).
TFitDispatcher& Dispatcher();

// The scale of the derivative step last entered by the user; shared with
// the lines window.
extern std::string DerivativesStepScale;
// Asks for DerivativesStepScale through the prompts; a blank answer gives
// "2". False when cancelled. A text that is no number raises.
bool AskForDerivativesStepScale();

} // namespace LogUnit
