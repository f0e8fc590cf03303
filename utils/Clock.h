// The clock of the timing sections: a call counter, the wall clock in
// microseconds, or the processor's time-stamp counter (the default, the
// cheapest to read).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Clock {

using TClockFunc = int64_t (*)();

int64_t ClocksCount();
int64_t ClocksGetTimeOfDay();
int64_t ClocksRDTSC();

namespace Detail {
extern std::atomic<TClockFunc> Clocks;
}

// One reading of the current clock.
inline int64_t Read() {
  return Detail::Clocks.load(std::memory_order_relaxed)();
}

void SetTimingMethod(int32_t method);
int32_t GetTimingMethod();
std::string TimingMethodName(int32_t method);
double ClockFrequency();
double ClockFrequencyRDTSC();

void Init();

} // namespace Clock
