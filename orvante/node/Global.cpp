/*
 * Passes requests that need the application to the object Shell() returns, and keeps the
 * program-wide state itself: the update nesting count, the busy and fitting flags, the version
 * text and the clipboard format number. Begin and End calls come in pairs: the EndGlobalUpdate
 * that takes the count from 1 to 0 asks for the refresh, and a caller that got false from
 * BeginCalculation owes an EndCalculation. The counters and flags are atomic, so they can be read
 * from another thread.
 */
#include "orvante/node/Global.h"

#include "orvante/node/ShellServices.h"

#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "wutils/Prompts.h"

namespace Global {

namespace {
std::atomic<int32_t> g_updateCount{0};
}

TMNode* GlobalMixture() {
  return Shell().GlobalMixture();
}

bool Reshow(TReshowable& Form) {
  // Read before Show, because the result reports how the window was found.
  const bool visible = Form.Visible();
  if (!visible) Form.Show();
  const TWindowState state = Form.WindowState();
  if (state == TWindowState::wsMinimized || state == TWindowState::wsMaximized)
    Form.SetWindowState(TWindowState::wsNormal);
  Form.BringToFront();
  return visible;
}

void ReshowLogForm() {
  Shell().ReshowLogForm();
}

void BeginGlobalUpdate() {
  g_updateCount.fetch_add(1);
}

void EndGlobalUpdate(bool cancel) {
  // An End without its Begin must not drive the count negative, which would
  // stop every later refresh.
  int32_t n = g_updateCount.load();
  // A failed exchange reloads n, so the test is repeated on the current count. Afterwards n is the
  // count before this call: 1 means the outermost bracket closed, 0 that none was open.
  while (n > 0 && !g_updateCount.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1 && !cancel) Shell().Refresh();
}

int32_t GlobalUpdateCount() {
  return g_updateCount.load();
}

std::atomic<int32_t> NExprFailures{0};

namespace {
std::atomic<bool> g_calculating{false};
std::atomic<bool> g_fitting{false};
} // namespace

TMNode* GlobalOverlays() {
  return Shell().GlobalOverlays();
}

void ConsiderReplot(bool newLimits, bool newLineList) {
  Shell().ConsiderReplot(newLimits, newLineList);
}

void ShowInfo(const std::string& text) {
  Prompts::Current().Inform(text);
}

bool BeginCalculation(bool fitting) {
  bool expected = false;
  if (!g_calculating.compare_exchange_strong(expected, true)) return true;
  g_fitting.store(fitting);
  return false;
}

void EndCalculation() {
  g_calculating.store(false);
}

bool CalculationInProgress() {
  return g_calculating.load();
}

bool FittingInProgress() {
  // EndCalculation leaves g_fitting as it was, so it counts only while g_calculating is set.
  return g_calculating.load() && g_fitting.load();
}

namespace {
std::string g_versionInfo;
}

const std::string& VersionInfo() {
  // The run-time library's text until the shell composes its own.
  return g_versionInfo.empty() ? UCompat::VersionInfo : g_versionInfo;
}

void SetVersionInfo(const std::string& text) {
  g_versionInfo = text;
  UCompat::VersionInfo = text.substr(0, 255);
}

int32_t DecodeOrvanteVersion(std::string_view text) {
  int32_t result = 0, current = 0, groups = 0;
  bool inDigits = false;
  auto close = [&] {
    inDigits = false;
    result = CheckedAdd(CheckedMul(result, 1000), current);
    current = 0;
    ++groups;
  };
  // Anything but a digit ends a group. For "10.1" the groups give 10, then 10 * 1000 + 1 = 10001,
  // and one padding step makes 10001000.
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      inDigits = true;
      current = CheckedAdd(CheckedMul(current, 10), c - '0');
    } else if (inDigits) {
      close();
      if (groups == 3) return result;
    }
  }
  if (inDigits) close();
  for (; groups < 3; ++groups)
    result = CheckedMul(result, 1000);
  return result;
}

int32_t OrvanteVersion() {
  return DecodeOrvanteVersion(VersionInfo());
}

// ---- forwarding calls

void LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay,
                     TResonanceUnits units) {
  Shell().LoadGeneralFile(name, merge, catAsOverlay, units);
}

void AddOverlay(const std::string& name, bool add, TResonanceUnits units) {
  Shell().AddOverlay(name, add, units);
}

void LoadAnyObservations() {
  Shell().LoadAnyObservations();
}

} // namespace Global

namespace MNodeClip {

namespace {
constexpr uint32_t kHeadlessFormat = 0xC000; // first private format number
std::atomic<uint32_t> g_format{0};
} // namespace

uint32_t MNodeClipboardFormat() {
  uint32_t f = g_format.load();
  if (f == 0) {
    f = Global::Shell().RegisterClipboardFormat("MNode");
    // The fallback is cached too, so the shell is not asked again.
    if (f == 0) f = kHeadlessFormat;
    g_format.store(f);
  }
  return f;
}

} // namespace MNodeClip
