/*
 * Reports processor count, memory size and a description of the machine. DetermineCPU gathers the
 * facts on first use and stores them in the atomics and the cached text; the getters call it when
 * their value is still negative, then read the atomic. The memory getters fill in a default if the
 * value is still unknown.
 */
#include "utils/Sysinfo.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "utils/RunTime.h"
#include "utils/UCompat.h"

namespace Sysinfo {

namespace {
// In these four, -1 means not yet determined.
std::atomic<int32_t> SavedNCPUs{-1};
std::atomic<int64_t> SavedPhysicalMemory{-1};
std::atomic<int64_t> SavedMemoryLimit{-1};
std::atomic<int32_t> SavedIOPossible{-1};
std::mutex g_lock;
std::string DetermineCPUResult;

// Processors this process may run on: the affinity mask, further limited by
// a container's CPU quota (cgroup v2 "cpu.max").
int32_t CountCPUs() {
  int32_t n = -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  // Falls back to the online processors when the affinity mask could not be read; -1 means
  // unknown.
  if (n <= 0) {
    long s = sysconf(_SC_NPROCESSORS_ONLN);
    n = s > 0 ? int32_t(s) : -1;
  }
  std::ifstream f("/sys/fs/cgroup/cpu.max");
  std::string quota;
  long period = 0;
  // If the file is absent the reads fail and n stands; "max" means no quota.
  if (n > 0 && f >> quota >> period && quota != "max" && period > 0) {
    int64_t q = 0;
    if (TryStrToInt64(quota, q) && q > 0) {
      // Rounds up to whole processors: quota 150000 with period 100000 gives 2, and 50000 gives 1.
      int32_t limit = int32_t(std::max<int64_t>(1, (q + period - 1) / period));
      if (limit < n) n = limit;
    }
  }
  return n;
}

std::string CPUBrand() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line)) {
    if (StartsText("model name", line)) {
      auto p = line.find(':');
      if (p != std::string::npos) return Trim(line.substr(p + 1));
    }
  }
  return {};
}

std::string Architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}
} // namespace

std::string DetermineCPU(bool showMemory) {
  std::string result;
  {
    // Held while the text is built, so concurrent first callers build it once and the others copy
    // the result.
    std::lock_guard<std::mutex> l(g_lock);
    if (DetermineCPUResult.empty()) {
      std::string s = "Linux";
#if defined(__clang__)
      s += Format(" clang:%d.%d ", __clang_major__, __clang_minor__);
#elif defined(__GNUC__)
      s += Format(" GCC:%d.%d ", __GNUC__, __GNUC_MINOR__);
#endif
      s += Architecture();
      utsname u;
      if (uname(&u) == 0) s += Format(" %s %s", u.sysname, u.release);
      int32_t n = CountCPUs();
      if (n > 0) {
        SavedNCPUs.store(n);
        s += Format(" %d cpus", n);
      } else {
        // Storing 1 for an unknown count keeps NCPUs from starting the detection again.
        SavedNCPUs.store(1);
      }
      std::string brand = CPUBrand();
      if (!brand.empty()) s += " " + brand;
      long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
      if (pages > 0 && pageSize > 0) SavedPhysicalMemory.store(int64_t(pages) * pageSize);
      DetermineCPUResult = s;
    }
    result = DetermineCPUResult;
  }
  if (showMemory) {
    // Measured afresh on each call and kept out of the cached text, because heap use changes.
    struct mallinfo2 mi = mallinfo2();
    result += UCompat::LineEnd +
              Format("Memory Used: %d M", int64_t((mi.uordblks + mi.hblkhd) / 1048576));
  }
  SavedIOPossible.store(0);
  return result;
}

int32_t NCPUs() {
  if (SavedNCPUs.load() == -1) DetermineCPU(false);
  int32_t n = SavedNCPUs.load();
  return n > 0 ? n : 1;
}

int64_t PhysicalMemory() {
  if (SavedPhysicalMemory.load() < 0) DetermineCPU(false);
  int64_t expected = -1;
  // Only a size still unknown is replaced, by 2 GiB; a detected one stays.
  SavedPhysicalMemory.compare_exchange_strong(expected, 2147483648LL);
  return SavedPhysicalMemory.load();
}

int64_t MemoryLimit() {
  if (SavedMemoryLimit.load() < 0) DetermineCPU(false);
  int64_t expected = -1;
  // Defaults to the physical memory. The exchange cannot overwrite a limit that another thread has
  // just set, and storing -1 through SetMemoryLimit brings the default back.
  SavedMemoryLimit.compare_exchange_strong(expected, PhysicalMemory());
  return SavedMemoryLimit.load();
}

void SetMemoryLimit(int64_t bytes) {
  SavedMemoryLimit.store(bytes);
}

bool DirectIOPossible() {
  if (SavedIOPossible.load() < 0) DetermineCPU(false);
  return SavedIOPossible.load() > 0;
}

std::string ComputerInfo() {
  char buf[256] = {};
  // The last byte is withheld and stays zero, so even a truncated host name is terminated.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

bool Is_Buggy_Pentium() {
  return false;
}

} // namespace Sysinfo
