#include "orvante/engine/Progress.h"

#include <cmath>
#include <vector>

#include "orvante/node/MNodeNotify.h"
#include "utils/Clock.h"
#include "utils/RunTime.h"
#include "utils/Sysinfo.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace Progress {

namespace {

int32_t g_level = -1;
std::vector<std::string> g_names;
std::vector<int32_t> g_totals;
int32_t g_current = 0;
int64_t g_nextUpdate = 0;
int64_t g_shortDelay = 0;
// The memory figure the user last agreed to go on at; 0 = not asked yet.
// The question comes back once the use grows a quarter beyond it, so one
// answer cannot let memory grow until the machine swaps.
int64_t g_agreedMemory = 0;
TView g_view;
std::function<int64_t()> g_clocks;
double g_frequency = 0;
std::function<int64_t()> g_memory;

int64_t Now() {
  return g_clocks ? g_clocks() : Clock::Read();
}
double Frequency() {
  return g_clocks ? g_frequency : Clock::ClockFrequency();
}
int64_t Ticks(double seconds) {
  return int64_t(std::llround(seconds * Frequency()));
}
bool IsMain() {
  return MNode::IsMainThread();
}

} // namespace

void PushProgress(const std::string& name, int32_t total) {
  CheckForAbort();
  if (!IsMain()) return;
  g_level = CheckedAdd(g_level, 1);
  if (int32_t(g_names.size()) - 1 < g_level) {
    g_names.resize(size_t(g_level) + 10);
    g_totals.resize(size_t(g_level) + 10);
  }
  g_totals[size_t(g_level)] = total;
  g_names[size_t(g_level)] = name;
  if (g_level == 0) {
    g_shortDelay = Ticks(0.2);
    g_nextUpdate = Now() + Ticks(1.0);
  }
}

void SetProgress(int32_t position, int32_t total, bool checkAbort) {
  if (checkAbort) CheckForAbort();
  if (!IsMain()) return;
  g_current = position;
  if (g_level < 0) return;
  int32_t& stageTotal = g_totals[size_t(g_level)];
  if (total >= 1) stageTotal = total;
  if (position > stageTotal) stageTotal = CheckedAdd(CheckedAdd(position, position / 10), 2);
  if (stageTotal <= 0) return;
  const int64_t now = Now();
  if (!(now > g_nextUpdate)) return;
  CheckMemoryLimit(0);
  g_nextUpdate = now + g_shortDelay;
  if (g_view.Refresh)
    g_view.Refresh(g_names[size_t(g_level)], g_level > 0 ? g_names[size_t(g_level) - 1] : "",
                   stageTotal, position);
}

void PopProgress() {
  CheckForAbort();
  if (!IsMain()) return;
  --g_level;
  if (g_level < 0) ResetProgress();
}

bool CheckForAbort() {
  if (!Worker::Aborted.load()) return false;
  if (!IsMain()) Abort();
  if (Worker::NWorkers() > 0 && Worker::NFreeWorkers() < Worker::NWorkers()) {
    if (g_names.empty()) {
      g_names.resize(10);
      g_totals.resize(10);
    }
    g_level = 0;
    g_names[0] = "Aborting";
    g_totals[0] = Worker::NWorkers();
    while (Worker::NFreeWorkers() < Worker::NWorkers()) {
      g_current = Worker::NFreeWorkers();
      Worker::WaitAllWorkersFree({}, 1000);
    }
  }
  ResetProgress();
  Worker::Log().WriteLn("Abort triggered in " + Worker::ThreadName());
  Worker::AbortCalculation();
}

namespace {

// The heap's figure, read again once it is 100 ms old or when a request
// takes more than an eighth of what was left below the limit: reading it
// walks every free chunk of every allocator arena under the arena's lock
// (up to a millisecond on a fragmented heap), once per block made here,
// which was 6 % of the calling thread in the catalogue and engine band
// benchmarks (still 6 % when read every 10 ms) and held up the workers'
// allocations meanwhile.
int64_t HeapInUse(int64_t bytes, int64_t limit) {
  static int64_t read = 0, readAt = 0;
  const int64_t now = Clock::Read();
  const int64_t age = int64_t(std::llround(0.1 * Clock::ClockFrequency()));
  const int64_t left = limit > read ? limit - read : 0;
  if (readAt == 0 || now - readAt > age || now < readAt || bytes > left / 8) {
    read = Worker::MemoryInUse();
    readAt = now;
  }
  return read;
}

} // namespace

void CheckMemoryLimit(int64_t bytes) {
  if (Worker::Aborted.load() || !IsMain()) return;
  const int64_t total =
      CheckedAdd64(g_memory ? g_memory() : HeapInUse(bytes, Sysinfo::MemoryLimit()), bytes);
  if (!(total > Sysinfo::MemoryLimit())) return;
  if (g_agreedMemory > 0 && !(double(total) > 1.25 * double(g_agreedMemory))) return;
  const std::string question = Format("Currently using %.1fG of memory. Continue calculation?",
                                      double(total) / (1024.0 * 1024.0 * 1024.0));
  if (Prompts::Current().AskYesAbort(question)) {
    g_agreedMemory = total;
    return;
  }
  Worker::Aborted.store(true);
  CheckForAbort();
}

void ResetProgress() {
  Worker::Aborted.store(false);
  g_level = -1;
  if (IsMain() && g_view.Hide) g_view.Hide();
}

int32_t CurrentProgress() {
  return g_current;
}

int32_t Level() {
  return g_level;
}
std::string StageName(int32_t level) {
  return level >= 0 && size_t(level) < g_names.size() ? g_names[size_t(level)] : std::string();
}
int32_t StageTotal(int32_t level) {
  return level >= 0 && size_t(level) < g_totals.size() ? g_totals[size_t(level)] : 0;
}
int32_t StageCapacity() {
  return int32_t(g_names.size());
}

void SetView(TView view) {
  g_view = std::move(view);
}

const TView& GetView() {
  return g_view;
}

void SetClock(std::function<int64_t()> clocks, double frequency) {
  g_clocks = std::move(clocks);
  g_frequency = frequency;
}

void SetMemoryInUse(std::function<int64_t()> memoryInUse) {
  g_memory = std::move(memoryInUse);
}

void ResetMemoryAnswer() {
  g_agreedMemory = 0;
}

TStage::~TStage() noexcept {
  if (!IsMain()) return;
  --g_level;
  if (g_level < 0) {
    // An abort still pending must survive the reset for the caller's check.
    const bool aborted = Worker::Aborted.load();
    ResetProgress();
    Worker::Aborted.store(aborted);
  }
}

} // namespace Progress
