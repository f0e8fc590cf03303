// The Global module: the open project's root node, bringing the log window
// up, the bracket around bulk model changes, the busy flag, the program's
// version and the private clipboard format of copied nodes. What needs the
// application goes through the installed shell (orvante/node/ShellServices.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TMNode;
class TMixture;
class TTextStream;
enum class TResonanceUnits : uint8_t;

namespace Global {

// The open project's root node, nullptr when there is no main window or project.
TMNode* GlobalMixture();

// What Reshow needs of a window; the desktop program's windows implement it.
enum class TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized, wsFullScreen };
class TReshowable {
public:
  virtual ~TReshowable() = default;
  virtual bool Visible() const = 0;
  virtual void Show() = 0;
  virtual TWindowState WindowState() const = 0;
  virtual void SetWindowState(TWindowState State) = 0;
  virtual void BringToFront() = 0;
};

// Brings a window up: shown, a minimised or maximised one back to normal (a
// full-screen one is left so), in front. True when it was visible before.
bool Reshow(TReshowable& Form);

// Brings the log window to the front (Reshow of the log window; headless
// there is none).
void ReshowLogForm();

// Bulk model change: the count nests; while it is above zero the model
// windows are not refreshed. When EndGlobalUpdate brings it back to zero and
// cancel is false, the shell refreshes the windows marked meanwhile.
void BeginGlobalUpdate();
void EndGlobalUpdate(bool cancel);
int32_t GlobalUpdateCount();

// The open project's overlay collection; nullptr headless.
TMNode* GlobalOverlays();

// Asks the main window to recalculate and redraw the plots when the mixture
// replots automatically: newLimits recomputes the plot ranges, newLineList
// drops the calculated line list so that it is made again (the callers after
// a model change pass (false, true)); headless: nothing.
void ConsiderReplot(bool newLimits, bool newLineList);

// Tells the user something (a message box in the desktop program), through
// the installed prompts.
void ShowInfo(const std::string& text);

// The busy flag: one calculation or fit at a time. BeginCalculation returns
// true when one is already running (and changes nothing); otherwise it takes
// the flag and returns false, and the caller must EndCalculation on every path.
bool BeginCalculation(bool fitting);
void EndCalculation();
bool CalculationInProgress();
bool FittingInProgress();

// The program's version text (written as the "Version" of saved projects).
const std::string& VersionInfo();
// The dotted groups of a version text as one number a*10^6 + b*10^3 + c:
// "10.1" and "10.1.0" give 10001000, "10" gives 10000000, a text without
// digits 0; a fourth group is ignored; overflow raises EIntOverflow.
int32_t DecodeOrvanteVersion(std::string_view text);
// The running program's own version number.
int32_t OrvanteVersion();

// Failed numeric-against-symbolic comparisons, reported by the command-line checks.
extern std::atomic<int32_t> NExprFailures;

// The version text the command line composes at start-up; also copied, cut
// to 255 characters, into the run-time library's short version text.
void SetVersionInfo(const std::string& text);

// ---- forwarding calls into the document through the shell
// Opens any file by its type.
void LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay, TResonanceUnits units);
// Opens an experimental-data file as a new overlay; raises "Not Yet
// Implemented" until the shell has overlay commands.
void AddOverlay(const std::string& name, bool add, TResonanceUnits units);
// Gathers the observed lines for a fit.
void LoadAnyObservations();

} // namespace Global

namespace MNodeClip {

// The format "MNode", registered on first use and cached afterwards.
uint32_t MNodeClipboardFormat();

} // namespace MNodeClip
