/*
 * Compares and formats pairs of static fields. SameFields allows for rounding and ignores the
 * angle, while FieldsDiff is exact and includes it, so fields that count as the same may still be
 * ordered apart.
 */
#include "orvante/engine/StaticField.h"

#include <algorithm>
#include <cmath>

#include "utils/RunTime.h"

namespace StaticField {

namespace {
bool Same(double x, double y) {
  // At 1000 the tolerance is 1e-9; below 1 the floor of 1e-12 applies. A NaN equals nothing.
  return std::fabs(x - y) <= std::max(std::min(std::fabs(x), std::fabs(y)) * 1e-12, 1e-12);
}
} // namespace

bool IsNonZero(const TStaticFields& F) {
  return F.E != 0 || F.B != 0;
}

bool SameFields(const TStaticFields& A, const TStaticFields& B) {
  return Same(A.E, B.E) && Same(A.B, B.B);
}

int FieldsDiff(const TStaticFields& A, const TStaticFields& B) {
  const double a[3] = {A.E, A.B, A.Angle}, b[3] = {B.E, B.B, B.Angle};
  for (int i = 0; i < 3; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1; // a NaN on either side gives +1
  return 0;
}

std::string FieldToStr(const TStaticFields& F) {
  std::string s;
  if (F.B != 0) s = "B = " + FloatToStr(F.B) + " T";
  if (F.E != 0) {
    if (!s.empty()) s += ", ";
    s += "E = " + FloatToStr(F.E) + " V/m";
  }
  return s;
}

} // namespace StaticField
