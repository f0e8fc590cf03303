// The static external fields under which an eigenvalue block is computed:
// the key of field-dependent blocks and caches. No state.
#pragma once

#include <string>

struct TStaticFields {
  double E = 0;     // electric field, V/m
  double B = 0;     // magnetic field, T
  double Angle = 0; // angle between the two fields
};

namespace StaticField {

inline constexpr TStaticFields ZeroField{0, 0, 0};

// True when E or B is not zero (a NaN counts as non-zero); Angle is ignored.
bool IsNonZero(const TStaticFields& F);
// E and B equal within max(min(|x|, |y|) * 1e-12, 1e-12); Angle is ignored.
bool SameFields(const TStaticFields& A, const TStaticFields& B);
// Orders by E, then B, then Angle: -1, 0 or +1.
int FieldsDiff(const TStaticFields& A, const TStaticFields& B);
// "B = 0.5 T, E = 1000 V/m"; empty when both fields are zero.
std::string FieldToStr(const TStaticFields& F);

} // namespace StaticField
