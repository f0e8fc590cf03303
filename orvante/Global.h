// What the model asks of the application shell: the open project's root node,
// bringing the log window up, the bracket around bulk model changes, and the
// private clipboard format of copied nodes. The shell installs the hooks; the
// headless defaults answer "no project", do nothing, and use a fixed format.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TMNode;
class TMixture;
class TTextStream;
class TLineList;
class TExperimentalPlot;
struct TFoundPeak;
struct TImporter;
enum class TResonanceUnits : uint8_t;

// An importer: a registry entry of orvante/import/FileTypes.h. nullptr stands
// for the native project format.
using TMixtureReader = const TImporter*;

namespace Global {

// The open project's root node, nullptr when there is no main window or project.
extern std::function<TMNode*()> GlobalMixtureHook;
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
extern std::function<void()> ReshowLogFormHook;
void ReshowLogForm();

// Bulk model change: the count nests; while it is above zero the model
// windows are not refreshed. When EndGlobalUpdate brings it back to zero and
// cancel is false, RefreshHook refreshes the windows marked meanwhile.
extern std::function<void()> RefreshHook;
void BeginGlobalUpdate();
void EndGlobalUpdate(bool cancel);
int32_t GlobalUpdateCount();

// The open project's overlay collection; nullptr headless.
extern std::function<TMNode*()> GlobalOverlaysHook;
TMNode* GlobalOverlays();

// Asks the main window to recalculate and redraw the plots when needed;
// headless: nothing.
extern std::function<void(bool force, bool check)> ConsiderReplotHook;
void ConsiderReplot(bool force, bool check);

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

// ---- forwarding calls into the document (nothing while it does not exist)
// Opens any file by its type.
extern std::function<void(const std::string& name, bool merge, bool catAsOverlay,
                          TResonanceUnits units)>
    LoadGeneralFileHook;
void LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay, TResonanceUnits units);
// Opens an experimental-data file as a new overlay; raises "Not Yet
// Implemented" until the overlay commands exist.
extern std::function<void(const std::string& name, bool add, TResonanceUnits units)> AddOverlayHook;
void AddOverlay(const std::string& name, bool add, TResonanceUnits units);
// Gathers the observed lines for a fit.
extern std::function<void()> LoadAnyObservationsHook;
void LoadAnyObservations();

// ---- the last measured peak
// The last peak published by PeakMeasured (a cleared record before).
TFoundPeak& LastFoundPeak();
// When LastFoundPeak was published: days since the platform's date-time
// epoch (30 Dec 1899), local time.
extern double PeakTimeStamp;
// Now, as days since 30 Dec 1899 in local time (the time stamps of peaks).
double NowAsDateTime();
// The clipboard formats "Measurement" and "MeasurementEx"; 0 until the first
// PeakMeasured registers both.
extern uint32_t CF_Measurement;
extern uint32_t CF_MeasurementEx;
// The lines window's assignment of a measured peak to the selected lines.
extern std::function<void(const TFoundPeak& peak)> AssignLinesHook;
// Publishes a peak the user measured: kept here, put on the clipboard as
// text, as "Measurement" (position as a little-endian double, "MEAS", the
// source text and a zero byte) and as "MeasurementEx" (the time stamp), then
// handed to the lines window and announced (mnPeakMeasured with the index).
void PeakMeasured(const TFoundPeak& peak, int32_t index);

// ---- the overlay that serves as the observed line list
// The first visible line-list overlay in display order, else the first
// hidden one; none: nullptr with allowNil, else "No overlay linelist".
TExperimentalPlot* ActiveLineList(bool allowNil);

// ---- the calculated line list of the open project (nil without one)
TLineList* GlobalLineList();

// ---- file types and importer choice
enum class TFileType : uint8_t { fiParameters, fiObservations, fiOverlay };
// The kind of a file by its extension (and, for some, its first bytes);
// reader receives the foreign model importer or nullptr. Never fails.
TFileType FileType(const std::string& name, bool catAsOverlay, TMixtureReader& reader);
// Whether the file is a native project: its root element is "Mixture"
// (after a byte-order mark, the declaration, comments, processing
// instructions and a DOCTYPE). Any failure answers false.
bool IsMixtureFile(const std::string& name);
// Runs an importer on a file, made the current folder first; a legacy first
// line chooses its own importer whatever the caller gave.
std::unique_ptr<TMixture> ImportMixture(TMixtureReader reader, const std::string& name);

} // namespace Global

namespace MNodeClip {

// Registers the named clipboard format with the platform clipboard and
// returns its identifier; headless: a fixed private identifier.
extern std::function<uint32_t(const std::string& name)> RegisterFormatHook;
// The format "MNode", registered on first use and cached afterwards.
uint32_t MNodeClipboardFormat();

} // namespace MNodeClip
