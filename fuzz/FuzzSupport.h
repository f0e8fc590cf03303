// What every harness shares: the start-up the programs run, the rule that
// only the system's own exceptions are an expected answer to bad input, and
// a way to turn a broken invariant into a crash the fuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "utils/RunTime.h"

namespace Fuzz {

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A wrong result is a finding like a crash: print what differs and abort so
// that libFuzzer saves the input.
[[noreturn]] inline void Fail(const char* what, const std::string& a, const std::string& b = {}) {
  std::fprintf(stderr, "FUZZ INVARIANT: %s\n--- first:\n%s\n--- second:\n%s\n", what, a.c_str(),
               b.c_str());
  std::abort();
}

// Checks that hold for inputs where today's code has known, separately
// tracked faults run only when ORVANTE_FUZZ_STRICT is set, so that a run
// for crashes is not stopped at the first known one.
inline bool Strict() {
  static const bool strict = std::getenv("ORVANTE_FUZZ_STRICT") != nullptr;
  return strict;
}

// Runs f; the system's exceptions are the expected answer to bad input,
// anything else escapes and is reported by the fuzzer.
template <class F> bool Expected(F&& f) {
  try {
    f();
    return true;
  } catch (const Exception& e) {
    // ORVANTE_FUZZ_VERBOSE shows what a reproduced input raised on the way.
    static const bool verbose = std::getenv("ORVANTE_FUZZ_VERBOSE") != nullptr;
    if (verbose) std::fprintf(stderr, "raised %s: %s\n", e.ClassName(), e.what());
    return false;
  }
}

} // namespace Fuzz
