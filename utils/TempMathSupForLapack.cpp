/*
 * Turns a double into text of a limited width: DToSM shortens the number until it fits, and DToSMA
 * puts it after a leading blank, right-aligned when a digit count is given.
 */
#include "utils/TempMathSupForLapack.h"

#include <charconv>
#include <cmath>

namespace MathSup {

namespace {
std::string Chars(double x, std::chars_format f, int prec) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, f, prec);
  return std::string(buf, r.ptr);
}
} // namespace

__attribute__((weak)) std::string DToSM(double X, int Width, int Digits, bool Pad) {
  int w = Width;
  if (w < 1) {
    w = 40;
    Pad = false;
  }
  std::string t;
  if (std::isnan(X))
    t = "Nan";
  else if (std::isinf(X))
    t = X > 0 ? "+Inf" : "-Inf";
  else if (Digits >= 0 &&
           static_cast<int>((t = Chars(X, std::chars_format::fixed, Digits)).size()) <= w) {
  } else {
    // Significant digits are given up one at a time until the text fits: 1234.5678 in width 6
    // becomes "1234.6" at p = 5. If nothing fits, the one-digit text is returned although it is
    // too wide.
    for (int p = 16; p >= 1; --p) {
      t = Chars(X, std::chars_format::general, p);
      if (static_cast<int>(t.size()) <= w) break;
    }
  }
  if (Pad && static_cast<int>(t.size()) < w) t.append(w - t.size(), ' ');
  return t;
}

__attribute__((weak)) std::string DToSMA(double X, int Width, int Digits) {
  if (Digits < 0) {
    std::string s = " " + DToSM(X, Width - 1, Digits, true);
    if (static_cast<int>(s.size()) < Width) s.append(Width - s.size(), ' ');
    return s;
  }
  std::string s =
      std::isfinite(X) ? Chars(X, std::chars_format::fixed, Digits) : DToSM(X, 0, Digits, false);
  if (static_cast<int>(s.size()) + 1 < Width) s.insert(0, Width - s.size() - 1, ' ');
  return " " + s;
}

} // namespace MathSup
