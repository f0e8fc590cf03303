// A test add-on with a status report that sets only the call count.
#include <cstdint>

namespace {
int32_t g_calls = 0;
}

extern "C" double CustomFunction(const double* args, int32_t lastIndex) {
  ++g_calls;
  return lastIndex >= 0 ? 2 * args[lastIndex] : 0;
}

extern "C" void CustomFunctionStatus(uint8_t*, uint8_t*, int32_t* Calls, int32_t*, double*) {
  *Calls = g_calls + 7;
}
