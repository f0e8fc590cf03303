/*
 * Supplies tick readings from three interchangeable sources and the frequency that puts them on a
 * time scale. SetTimingMethod swaps the function pointer that Read calls, and ClockFrequency
 * answers for the method then in force, so two readings can be subtracted only if both were taken
 * under one method. Init records a starting time and counter value, from which ClockFrequencyRDTSC
 * later measures the counter's rate.
 */
#include "utils/Clock.h"

#include <chrono>
#include <ctime>
#include <sys/time.h>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Clock {

namespace Detail {
std::atomic<TClockFunc> Clocks{&ClocksRDTSC};
}

namespace {
std::atomic<int32_t> CurrentMethod{2};
std::atomic<int64_t> CurrentCount{0};
std::atomic<int64_t> InitialClock{0};
std::atomic<double> InitialTime{0}; // monotonic seconds at start-up

double MonotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
} // namespace

int64_t ClocksCount() {
  // fetch_add returns the old value, so the first call after Init gives 1.
  return CurrentCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int64_t ClocksGetTimeOfDay() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t ClocksRDTSC() {
#if defined(__x86_64__) || defined(__i386__)
  return int64_t(__rdtsc());
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#endif
}

void SetTimingMethod(int32_t method) {
  // Any negative number selects the default, method 2.
  if (method < 0) method = 2;
  switch (method) {
  case 0:
    Detail::Clocks.store(&ClocksCount);
    break;
  case 1:
    Detail::Clocks.store(&ClocksGetTimeOfDay);
    break;
  case 2:
    Detail::Clocks.store(&ClocksRDTSC);
    break;
  default:
    break;
  }
  CurrentMethod.store(method);
}

int32_t GetTimingMethod() {
  return CurrentMethod.load();
}

std::string TimingMethodName(int32_t method) {
  switch (method) {
  case 0:
    return "Call Count Only";
  case 1:
    return "gettimeofday";
  case 2:
    return "RDTSC";
  default:
    return "";
  }
}

double ClockFrequencyRDTSC() {
  int64_t c = ClocksRDTSC();
  double now = MonotonicSeconds();
  // The rate is an average since Init: 3e9 ticks over 1.5 s give 2e9 per second. Within the first
  // millisecond the divisor would be tiny or zero, so wait and read both clocks again.
  if (now - InitialTime.load() < 1e-3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c = ClocksRDTSC();
    now = MonotonicSeconds();
  }
  return double(c - InitialClock.load()) / (now - InitialTime.load());
}

double ClockFrequency() {
  switch (CurrentMethod.load()) {
  case 0:
    return 1;
  case 1:
    return 1000000;
  case 2:
    return ClockFrequencyRDTSC();
  default:
    return 1; // the profiler window offers only the three above
  }
}

void Init() {
  InitialTime.store(MonotonicSeconds());
  InitialClock.store(ClocksRDTSC());
  CurrentCount.store(0);
  SetTimingMethod(2);
}

} // namespace Clock
