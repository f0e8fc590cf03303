/*
 * Records the last measured peak and passes it on to the clipboard, the lines window and the
 * listeners. PeakMeasured drives this, storing the peak and its time first, so that whoever it
 * calls afterwards can read them here. The line list is looked up afresh from the open project on
 * each call.
 */
#include "orvante/engine/GlobalModel.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/ShellServices.h"
#include "utils/RunTime.h"
#include "wutils/Clipboard.h"

namespace Global {

// ---- the last measured peak

TFoundPeak& LastFoundPeak() {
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
  // 25569 is the number of days from 30 Dec 1899 to 1 Jan 1970: noon UTC on that day, at one hour
  // east, gives 25569.5417.
  return (seconds + double(local.tm_gmtoff)) / 86400.0 + 25569.0;
}
uint32_t CF_Measurement = 0;
uint32_t CF_MeasurementEx = 0;

namespace {

uint32_t RegisterClipboardFormat(const std::string& name, uint32_t headless) {
  const uint32_t f = Global::Shell().RegisterClipboardFormat(name);
  // The non-zero fallback also keeps PeakMeasured from registering again.
  return f != 0 ? f : headless;
}

void AppendLittleEndian(std::string& bytes, double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Shifting makes the byte order independent of the host.
  for (int i = 0; i < 8; ++i)
    bytes += char((bits >> (8 * i)) & 0xFF);
}

} // namespace

TLineList* GlobalLineList() {
  const auto* m = dynamic_cast<const TMixture*>(GlobalMixture());
  return m ? m->LineList() : nullptr;
}

void PeakMeasured(const TFoundPeak& peak, int32_t index) {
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
    // The inner block ends the life of open before the lines window and the listeners run.
    TClipboard& clip = Clipboard::Current();
    Clipboard::TOpen open;
    clip.SetText(FloatToStr(peak.Position));
    clip.SetData(CF_Measurement, measurement.data(), measurement.size());
    clip.SetData(CF_MeasurementEx, stamp.data(), stamp.size());
  }
  Shell().AssignLines(peak);
  MNode::PerformMNodeNotification(peak.Node, TMNodeChange::mnPeakMeasured, index);
}

} // namespace Global
