// What the Global module gives of the open model beyond the shell's seams:
// the calculated line list of the open project and the last peak the user
// measured, published to the clipboard, the lines window and the listeners.
#pragma once

#include <cstdint>

#include "orvante/node/Global.h"

class TLineList;
struct TFoundPeak;

namespace Global {

// ---- the calculated line list of the open project (nil without one)
TLineList* GlobalLineList();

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
// Publishes a peak the user measured: kept here, put on the clipboard as
// text, as "Measurement" (position as a little-endian double, "MEAS", the
// source text and a zero byte) and as "MeasurementEx" (the time stamp), then
// handed to the lines window and announced (mnPeakMeasured with the index).
void PeakMeasured(const TFoundPeak& peak, int32_t index);

} // namespace Global
