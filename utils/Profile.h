// Timing sections: named sections opened with TStart and closed with TEnd,
// counted and timed per thread.
#pragma once

#include <atomic>

namespace Profile {

// Each call site owns one section name; the first use resolves it to its
// section number, later uses read the number directly.
struct TSectionName {
  explicit constexpr TSectionName(const char* name) : Name(name) {}
  const char* Name;
  std::atomic<int> Slot{-1};
};

void TStart(TSectionName& name);
void TEnd(TSectionName& name);

} // namespace Profile
