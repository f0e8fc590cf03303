// A test add-on without a status report.
#include <cstdint>

extern "C" double CustomFunction(const double* args, int32_t lastIndex) {
  return lastIndex >= 0 ? -args[lastIndex] : 0;
}
