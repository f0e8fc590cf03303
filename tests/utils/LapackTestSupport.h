// Small helpers shared by the numeric tests.
#pragma once

#include <functional>
#include <random>
#include <string>

#include "utils/MatrixVec.h"
#include "utils/TextFile.h"

namespace LapackTest {

// A text channel whose output is collected in a string.
struct Capture {
  std::string text;
  TextChannel t;
  Capture() {
    // Takes over the buffered characters, then resets BufPos so that they are not appended twice.
    // The hook holds this, so a Capture must not be copied or moved.
    t.InOutFunc = [this](TextChannel& c) {
      text.append(c.BufPtr, c.BufPos);
      c.BufPos = 0;
      return 0;
    };
    t.Rewrite();
  }
  const std::string& Get() {
    // Text still in the channel's buffer would otherwise be missing from the result.
    t.Flush();
    return text;
  }
};

inline std::string Msg(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(none)";
}

// The list must hold at least r * c values; the iterator is not checked against its end.
inline TMatrix Make(int32_t r, int32_t c, std::initializer_list<double> rowMajor) {
  TMatrix m(r, c);
  auto it = rowMajor.begin();
  for (int32_t i = 1; i <= r; ++i)
    for (int32_t j = 1; j <= c; ++j)
      m.SetValue(i, j, *it++);
  return m;
}

inline TMatrix RandomSymmetric(int32_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  TMatrix m(n, n);
  // One draw serves both mirrored cells, so symmetry is exact.
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = j; i <= n; ++i) {
      double x = u(rng);
      m.SetValue(i, j, x);
      m.SetValue(j, i, x);
    }
  return m;
}

} // namespace LapackTest
