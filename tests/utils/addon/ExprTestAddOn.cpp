// A small add-on library for the expression tests: its value shows the
// order and the count of the arguments it was given.
#include <atomic>
#include <cstdint>
#include <cstring>

namespace {
std::atomic<int32_t> g_calls{0};
}

// sum of args[k] * 10^k, plus 1000 times the argument count.
extern "C" double CustomFunction(const double* args, int32_t lastIndex) {
  g_calls.fetch_add(1);
  double r = 0, w = 1;
  for (int32_t k = 0; k <= lastIndex; ++k, w *= 10)
    r += args[k] * w;
  return r + 1000.0 * (lastIndex + 1);
}

// Fills both short strings to their full length of 255 characters.
extern "C" void CustomFunctionStatus(uint8_t* aLastErr, uint8_t* Info, int32_t* Calls,
                                     int32_t* Errs, double* Extra) {
  aLastErr[0] = 2;
  std::memcpy(aLastErr + 1, "ok", 2);
  Info[0] = 255;
  std::memset(Info + 1, 'x', 255);
  *Calls = g_calls.load();
  *Errs = 0;
  *Extra = 2.5;
}
