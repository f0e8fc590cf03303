/*
 * Links the model to the application through hooks: a forwarding call runs its hook if one is
 * installed and otherwise answers null, does nothing or, for AddOverlay, raises. The process-wide
 * state beside them is the nested update count, the busy flag, the version text and the last
 * measured peak. Opening a foreign file takes two steps: FileType picks a reader from the
 * extension table, and ImportMixture runs it unless the first line of the file selects another.
 * Hooks are read without a lock, so install them before other threads call in.
 */
#include "orvante/Global.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "orvante/ExpPlot.h"
#include "orvante/Mixture.h"
#include "orvante/import/FileTypes.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace Global {

std::function<TMNode*()> GlobalMixtureHook;
std::function<void()> ReshowLogFormHook;
std::function<void()> RefreshHook;

namespace {
std::atomic<int32_t> g_updateCount{0};
}

TMNode* GlobalMixture() {
  return GlobalMixtureHook ? GlobalMixtureHook() : nullptr;
}

bool Reshow(TReshowable& Form) {
  // Read before Show, because the result reports how the window stood before this call.
  const bool visible = Form.Visible();
  if (!visible) Form.Show();
  const TWindowState state = Form.WindowState();
  if (state == TWindowState::wsMinimized || state == TWindowState::wsMaximized)
    Form.SetWindowState(TWindowState::wsNormal);
  Form.BringToFront();
  return visible;
}

void ReshowLogForm() {
  if (ReshowLogFormHook) ReshowLogFormHook();
}

void BeginGlobalUpdate() {
  g_updateCount.fetch_add(1);
}

void EndGlobalUpdate(bool cancel) {
  // An End without its Begin must not drive the count negative, which would
  // stop every later refresh.
  int32_t n = g_updateCount.load();
  // A failed exchange reloads n, so the loop retries with the current count and gives up at zero.
  // Afterwards n is the count before this call: 1 means the outermost bracket closed, 2 or more an
  // inner one, 0 an unmatched End.
  while (n > 0 && !g_updateCount.compare_exchange_weak(n, n - 1)) {
  }
  // The cancel of an inner End has no effect; only the call that takes the count from 1 to 0
  // decides about the refresh.
  if (n == 1 && !cancel && RefreshHook) RefreshHook();
}

int32_t GlobalUpdateCount() {
  return g_updateCount.load();
}

std::function<TMNode*()> GlobalOverlaysHook;
std::function<void(bool, bool)> ConsiderReplotHook;
std::atomic<int32_t> NExprFailures{0};

namespace {
std::atomic<bool> g_calculating{false};
std::atomic<bool> g_fitting{false};
} // namespace

TMNode* GlobalOverlays() {
  return GlobalOverlaysHook ? GlobalOverlaysHook() : nullptr;
}

void ConsiderReplot(bool force, bool check) {
  if (ConsiderReplotHook) ConsiderReplotHook(force, check);
}

void ShowInfo(const std::string& text) {
  Prompts::Current().Inform(text);
}

bool BeginCalculation(bool fitting) {
  bool expected = false;
  // The exchange lets just one of several competing callers turn the flag on. The kind of run is
  // stored only after winning it, so a refused caller cannot change what FittingInProgress says
  // about the running one.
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

// EndCalculation leaves g_fitting as it was, so the kind counts only together with the busy flag.
bool FittingInProgress() {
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

// Anything that is not a digit ends a group, so "v10.2-rc3" is read as 10, 2, 3: 10, then 10 *
// 1000 + 2 = 10002, then 10002 * 1000 + 3 = 10002003. Results sort like versions only while the
// second and third groups stay below 1000. The first group can be at most 2147 before the checked
// arithmetic raises.
int32_t DecodeOrvanteVersion(std::string_view text) {
  int32_t result = 0, current = 0, groups = 0;
  bool inDigits = false;
  auto close = [&] {
    inDigits = false;
    result = CheckedAdd(CheckedMul(result, 1000), current);
    current = 0;
    ++groups;
  };
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      inDigits = true;
      current = CheckedAdd(CheckedMul(current, 10), c - '0');
    } else if (inDigits) {
      close();
      // Returning at once leaves the rest of the text unread, so a long fourth group cannot
      // overflow.
      if (groups == 3) return result;
    }
  }
  // A text that ends in a digit has no following character to close its last group.
  if (inDigits) close();
  for (; groups < 3; ++groups)
    result = CheckedMul(result, 1000);
  return result;
}

int32_t OrvanteVersion() {
  return DecodeOrvanteVersion(VersionInfo());
}

// ---- the last measured peak

TFoundPeak& LastFoundPeak() {
  // One record for the whole process, built on the first call; callers get a reference and can
  // change it in place.
  static TFoundPeak peak;
  return peak;
}

double PeakTimeStamp = 0;

double NowAsDateTime() {
  const auto now = std::chrono::system_clock::now();
  const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is the local offset from UTC in seconds, and 25569 is the number of days from 30 Dec
  // 1899 to 1 Jan 1970. Noon UTC on that later day, one hour east, gives (43200 + 3600) / 86400 +
  // 25569 = 25569.5417.
  return (seconds + double(local.tm_gmtoff)) / 86400.0 + 25569.0;
}
uint32_t CF_Measurement = 0;
uint32_t CF_MeasurementEx = 0;
std::function<void(const TFoundPeak&)> AssignLinesHook;

namespace {

uint32_t RegisterClipboardFormat(const std::string& name, uint32_t headless) {
  return MNodeClip::RegisterFormatHook ? MNodeClip::RegisterFormatHook(name) : headless;
}

void AppendLittleEndian(std::string& bytes, double x) {
  // Shifting the bit pattern, rather than copying memory, makes the byte order independent of the
  // host.
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  for (int i = 0; i < 8; ++i)
    bytes += char((bits >> (8 * i)) & 0xFF);
}

} // namespace

TLineList* GlobalLineList() {
  // The cast gives null both without a project and for a root that is not a TMixture.
  const auto* m = dynamic_cast<const TMixture*>(GlobalMixture());
  return m ? m->LineList() : nullptr;
}

void PeakMeasured(const TFoundPeak& peak, int32_t index) {
  // The record and its time stamp are set first, so the hook and the notification below already
  // find the new peak.
  LastFoundPeak() = peak;
  PeakTimeStamp = NowAsDateTime();
  if (CF_Measurement == 0) {
    CF_Measurement = RegisterClipboardFormat("Measurement", 0xC001);
    CF_MeasurementEx = RegisterClipboardFormat("MeasurementEx", 0xC002);
  }
  std::string measurement, stamp;
  AppendLittleEndian(measurement, peak.Position);
  measurement += "MEAS";
  measurement += peak.Source;
  measurement += '\0';
  AppendLittleEndian(stamp, PeakTimeStamp);
  {
    // The inner block ends the life of open before the lines hook and the notification run.
    TClipboard& clip = Clipboard::Current();
    Clipboard::TOpen open;
    clip.SetText(FloatToStr(peak.Position));
    clip.SetData(CF_Measurement, measurement.data(), measurement.size());
    clip.SetData(CF_MeasurementEx, stamp.data(), stamp.size());
  }
  if (AssignLinesHook) AssignLinesHook(peak);
  MNode::PerformMNodeNotification(peak.Node, TMNodeChange::mnPeakMeasured, index);
}

// ---- forwarding calls

std::function<void(const std::string&, bool, bool, TResonanceUnits)> LoadGeneralFileHook;
std::function<void(const std::string&, bool, TResonanceUnits)> AddOverlayHook;
std::function<void()> LoadAnyObservationsHook;

void LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay,
                     TResonanceUnits units) {
  if (LoadGeneralFileHook) LoadGeneralFileHook(name, merge, catAsOverlay, units);
}

void AddOverlay(const std::string& name, bool add, TResonanceUnits units) {
  if (!AddOverlayHook) throw Mixture::NotYet();
  AddOverlayHook(name, add, units);
}

void LoadAnyObservations() {
  if (LoadAnyObservationsHook) LoadAnyObservationsHook();
}

// ---- file types

TFileType FileType(const std::string& name, bool catAsOverlay, TMixtureReader& reader) {
  using FileTypes::TFurtherTest;
  // Cleared first, so the fall-through at the end hands back no importer.
  reader = nullptr;
  const std::string ext = FileTypes::Extension(name);
  // The first row that fits decides, so the order of the table matters. A row without extensions
  // is open to every file name and is chosen by its further test alone.
  for (const FileTypes::TFileTypeRow& row : FileTypes::Rows()) {
    if (!row.Extensions.empty()) {
      bool listed = false;
      for (std::string_view e : row.Extensions)
        listed = listed || e == ext;
      if (!listed) continue;
    }
    bool applies = true;
    switch (row.Test) {
    case TFurtherTest::ftNone:
      break;
    case TFurtherTest::ftIsProject:
      applies = IsMixtureFile(name);
      break;
    case TFurtherTest::ftNotHitran:
      // Without the hook no file counts as HITRAN, and the row applies.
      applies = !(FileTypes::IsHitranFileHook && FileTypes::IsHitranFileHook(name));
      break;
    case TFurtherTest::ftCatAsOverlay:
      applies = catAsOverlay;
      break;
    case TFurtherTest::ftCatAsFile:
      applies = !catAsOverlay;
      break;
    }
    if (!applies) continue;
    reader = row.Reader;
    return row.Result;
  }
  return TFileType::fiOverlay;
}

namespace {

// How far a project's root element may stand from the start of the file.
constexpr size_t kProjectPrefix = 64 * 1024;

// Bytes from 0x80 up are accepted so that a name in UTF-8 is not cut; the cast is needed because
// char may be signed.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || uint8_t(c) >= 0x80;
}

// The name of the root element of an XML prefix, empty when none is found.
std::string RootElementName(std::string_view t) {
  size_t p = 0;
  if (t.substr(0, 3) == "\xEF\xBB\xBF") p = 3;
  // Moves p just past the next end mark, or returns false and leaves p alone when the prefix holds
  // none.
  auto skipTo = [&](std::string_view end) {
    const size_t q = t.find(end, p);
    if (q == std::string_view::npos) return false;
    p = q + end.size();
    return true;
  };
  while (p < t.size()) {
    const char c = t[p];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++p;
    } else if (t.substr(p, 4) == "<!--") {
      // Stepping over the opening first keeps its own dashes from serving as the end: "<!-->" does
      // not close itself.
      p += 4;
      if (!skipTo("-->")) return {};
    } else if (t.substr(p, 2) == "<?") {
      p += 2;
      if (!skipTo("?>")) return {};
    } else if (t.substr(p, 9) == "<!DOCTYPE") {
      // An internal subset may hold '>' inside its brackets.
      p += 9;
      // In <!DOCTYPE M [<!ELEMENT M ANY>]> the first '>' stands at depth 1 and is passed over; the
      // last one, at depth 0, ends the declaration.
      int depth = 0;
      for (; p < t.size(); ++p) {
        if (t[p] == '[')
          ++depth;
        else if (t[p] == ']')
          --depth;
        else if (t[p] == '>' && depth <= 0)
          break;
      }
      if (p >= t.size()) return {};
      ++p;
    } else if (c == '<') {
      size_t q = p + 1;
      while (q < t.size() && IsNameChar(t[q]))
        ++q;
      if (q >= t.size()) return {}; // the name may go on past the prefix
      return std::string(t.substr(p + 1, q - p - 1));
    } else {
      return {};
    }
  }
  return {};
}

} // namespace

bool IsMixtureFile(const std::string& name) {
  try {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    std::string prefix(kProjectPrefix, '\0');
    // Cut to the bytes really read, since most of the buffer may be unused for a short file.
    prefix.resize(size_t(f.Read(prefix.data(), int64_t(prefix.size()))));
    // The match is exact: case counts, and a prefixed name such as "m:Mixture" differs because ':'
    // belongs to the name.
    return RootElementName(prefix) == "Mixture";
  } catch (...) {
    return false;
  }
}

std::unique_ptr<TMixture> ImportMixture(TMixtureReader reader, const std::string& name) {
  if (!reader) throw EReportException("No importer for " + name);
  // The file must be opened before the current folder changes, or a relative name would then be
  // looked up in the wrong place. A null reader has already been refused, even if the first line
  // would have chosen one.
  TFileStream file(name, fmOpenRead | fmShareDenyNone);
  // File names inside an imported file resolve against its own folder.
  const std::filesystem::path folder =
      std::filesystem::absolute(std::filesystem::path(name)).parent_path();
  std::error_code ec;
  // With ec passed, a failed change of folder does not raise and the import goes on.
  std::filesystem::current_path(folder, ec);

  std::string line;
  char c;
  while (line.size() < kProjectPrefix && file.Read(&c, 1) == 1 && c != '\n' && c != '\r')
    line += c;
  // Back to the start, so that the importer also sees the line just examined.
  file.SetPosition(0);
  if (TMixtureReader legacy = FileTypes::ImporterForFirstLine(LowerCase(line))) reader = legacy;

  TFreeFormatStream stream(&file);
  stream.FileName = name;
  return reader->Run(stream);
}

} // namespace Global

namespace MNodeClip {

std::function<uint32_t(const std::string&)> RegisterFormatHook;

namespace {
constexpr uint32_t kHeadlessFormat = 0xC000; // first private format number
std::atomic<uint32_t> g_format{0};
} // namespace

uint32_t MNodeClipboardFormat() {
  uint32_t f = g_format.load();
  // Zero means not registered yet, so a hook that returns 0 is asked again on the next call.
  if (f == 0) {
    f = RegisterFormatHook ? RegisterFormatHook("MNode") : kHeadlessFormat;
    g_format.store(f);
  }
  return f;
}

} // namespace MNodeClip

// ---------------------------------------------------------------------------
// The overlay line list

namespace Global {

TExperimentalPlot* ActiveLineList(bool allowNil) {
  TExperimentalPlot* result = nullptr;
  if (auto* overlays = dynamic_cast<TOverlays*>(GlobalOverlays()))
    for (int32_t i = 0, n = overlays->NPlots(); i < n; ++i) {
      auto* p = dynamic_cast<TExperimentalPlot*>(overlays->GetPlot(i));
      if (!p || !p->IsLineList()) continue;
      // A hidden list is kept only until a visible one turns up. With hidden A, hidden B, visible
      // C and visible D, A is taken, B is passed over, C replaces A and the loop stops.
      if (!result || !p->Hidden()) result = p;
      if (!result->Hidden()) break;
    }
  if (!result && !allowNil) throw EReportException("No overlay linelist");
  return result;
}

} // namespace Global
