#include "lutils/Peak.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "lutils/TabbedLine.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"

namespace Peak {

const TPeak EmptyPeak{std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::quiet_NaN(), 1};

namespace {
// The general float text while it reads back as the same number; computed
// positions (a de-adjusted mark) need more digits, and get the shortest
// text that reads back exactly.
std::string Field(double x) {
  if (std::isnan(x)) return std::string();
  std::string text = FloatToStr(x);
  double back;
  if (!std::isfinite(x) || (MathSup::TryStrToFloatEx(text, back) && back == x)) return text;
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}
} // namespace

std::string PeakToString(const TPeak& peak) {
  TPeak s = peak;
  if (std::isnan(s.StdDev)) s.StdDev = 0;
  std::string text = Field(s.Measured);
  if (!std::isnan(s.Actual) || s.StdDev != 1) {
    text += '\t';
    text += Field(s.Actual);
  }
  if (s.StdDev != 1) {
    text += '\t';
    text += Field(s.StdDev);
  }
  return text;
}

bool TryStrToPeak(std::string_view text, TPeak& peak) {
  peak = EmptyPeak;
  const std::string line(text); // the reader needs a terminating NUL
  const char* cursor = line.c_str();
  double values[3] = {peak.Measured, peak.Actual, peak.StdDev};
  int32_t count = 3;
  if (!TabbedLine::TryReadTabbedLine(TTabSeparator::tlAny, cursor, count, values)) return false;
  if (cursor) {
    while (*cursor == ' ' || *cursor == '\t')
      ++cursor;
    if (*cursor != '\0' && *cursor != '\n' && *cursor != '\r') return false;
  }
  peak.Measured = values[0];
  peak.Actual = values[1];
  peak.StdDev = values[2] == 0 ? std::numeric_limits<double>::quiet_NaN() : values[2];
  return true;
}

} // namespace Peak
