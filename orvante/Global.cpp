#include "orvante/Global.h"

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
  while (n > 0 && !g_updateCount.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1 && !cancel && RefreshHook) RefreshHook();
}

int32_t GlobalUpdateCount() {
  return g_updateCount.load();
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
  if (f == 0) {
    f = RegisterFormatHook ? RegisterFormatHook("MNode") : kHeadlessFormat;
    g_format.store(f);
  }
  return f;
}

} // namespace MNodeClip
