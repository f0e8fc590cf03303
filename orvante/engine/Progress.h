// The progress protocol of long calculations: nested stages with a name and
// an expected total, positions within the innermost one, and the abort check
// that unwinds a calculation with the silent EAbort once the user asked to
// stop. The state belongs to the main thread; on workers the routines only
// look at the abort flag. The window is a view installed by the GUI; headless
// there is none, and the memory question goes through the prompts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Progress {

void PushProgress(const std::string& name, int32_t total);
// total >= 1 replaces the stage's total; a position beyond the total raises
// it to position + position div 10 + 2 so the bar never runs full early.
void SetProgress(int32_t position, int32_t total, bool checkAbort);
void PopProgress();
// False when no abort is pending; otherwise raises EAbort after waiting for
// busy workers (main thread) and writing "Abort triggered in <thread>".
bool CheckForAbort();
// Asks whether to go on when the memory in use plus `bytes` exceeds the
// machine's limit; refusing aborts the calculation. After a Yes it asks again
// only when the use exceeds 1.25 times the figure agreed to.
void CheckMemoryLimit(int64_t bytes);
// Clears the abort flag, closes every stage and hides the window.
void ResetProgress();
int32_t CurrentProgress();

// What the window shows, for the view and for tests.
int32_t Level();
std::string StageName(int32_t level);
int32_t StageTotal(int32_t level);
int32_t StageCapacity();

// The view: Refresh(current name, enclosing name, total, position) when the
// display is due (at most every 0.2 s, from one second after the outermost
// stage opened); Hide when everything ends. Headless: none.
struct TView {
  std::function<void(const std::string&, const std::string&, int32_t, int32_t)> Refresh;
  std::function<void()> Hide;
};
void SetView(TView view);
// The view installed now (to put it back after installing another).
const TView& GetView();

// The clock (ticks and ticks per second) and the memory figure are
// injected for tests; empty functions restore the defaults.
void SetClock(std::function<int64_t()> clocks, double frequency);
void SetMemoryInUse(std::function<int64_t()> memoryInUse);
// Forgets the "continue" answer to the memory question (tests).
void ResetMemoryAnswer();

// Opens a stage for the length of a scope; the close never raises (an abort
// pending at the end of the scope is left for the next check).
class TStage {
public:
  TStage(const std::string& name, int32_t total) { PushProgress(name, total); }
  ~TStage() noexcept;
  TStage(const TStage&) = delete;
  TStage& operator=(const TStage&) = delete;
};

} // namespace Progress
