// Number and quantum-number text: every conversion accepts or refuses any
// text without crashing, and whatever it accepts writes back to a text that
// reads as the same value (exactly for integers, quantum numbers and 17
// digits, to the written digits for the general 15-digit form).
#include <cfloat>
#include <cmath>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"
#include "utils/Startup.h"

namespace {

std::string Shown(double x) {
  return FloatToStrPrec(x, 17);
}

void CheckDouble(const std::string& src, double x) {
  if (!std::isfinite(x)) return;
  double back = 0;
  const std::string exact = FloatToStrPrec(x, 17);
  if (!TryStrToFloat(exact, back) || back != x)
    Fuzz::Fail("17 digits do not read back exactly", src, exact + " -> " + Shown(back));
  // The 15-digit form of a value near the largest double rounds past it and
  // is refused on reading; writers that must read back use more digits, so
  // such values are not held to it.
  const std::string general = FloatToStr(x);
  const bool roundsPastLargest = std::fabs(x) >= 1.797693134862315e308;
  if (Fuzz::Strict() && !roundsPastLargest &&
      (!TryStrToFloat(general, back) || !std::isfinite(back) ||
       std::fabs(back - x) > 1e-14 * std::fabs(x)))
    Fuzz::Fail("15 digits do not read back", src, general + " -> " + Shown(back));
  const std::string compact = MathSup::DToSM(x);
  if (!MathSup::TryStrToFloatEx(compact, back) || !std::isfinite(back) ||
      std::fabs(back - x) > 1e-14 * std::fabs(x))
    Fuzz::Fail("DToSM does not read back", src, compact + " -> " + Shown(back));
}

void CheckQuantumNumber(const std::string& src, int32_t q, TQuantumNumberFormat f) {
  const std::string s = QuantumNumber::QuantumNumberToStr(q, f);
  int32_t back = q + 1;
  if (!QuantumNumber::TryStrToQuantumNumber(s, back, f) || back != q)
    Fuzz::Fail("quantum number does not read back", src + " as " + IntToStr(q),
               s + " -> " + IntToStr(back));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitUtils();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s = Fuzz::Text(data, size);

  int32_t i32 = 0;
  if (TryStrToInt(s, i32) && StrToInt(IntToStr(i32)) != i32)
    Fuzz::Fail("integer does not read back", s, IntToStr(i32));
  int64_t i64 = 0;
  if (TryStrToInt64(s, i64) && StrToInt64(IntToStr(i64)) != i64)
    Fuzz::Fail("64-bit integer does not read back", s, IntToStr(i64));
  StrToIntDef(s, 7);

  double d = 0;
  if (TryStrToFloat(s, d)) CheckDouble(s, d);
  if (MathSup::TryStrToFloatEx(s, d)) CheckDouble(s, d);
  Extended e = 0;
  if (TryStrToFloat(s, e) && std::isfinite(e)) {
    Extended back = 0;
    const std::string t = FloatToStrPrec(e, 18);
    if (!TryStrToFloat(t, back) || !std::isfinite(back) ||
        std::fabs(back - e) > 1e-17L * std::fabs(e))
      Fuzz::Fail("extended does not read back", s, t);
  }
  MathSup::TryStrToFloatEx(s, e);
  Fuzz::Expected([&] { MathSup::Precision(s); });
  Complex z{};
  MathSup::TryStrToComplex(s, z);
  Fuzz::Expected([&] { Format(s, 42, 2.5, "text", 'c'); });

  for (int f = 0; f < 4; ++f) {
    const auto format = TQuantumNumberFormat(f);
    int32_t q = 0;
    if (QuantumNumber::TryStrToQuantumNumber(s, q, format)) CheckQuantumNumber(s, q, format);
  }
  // The first four bytes as a doubled quantum number in range.
  if (size >= 4) {
    int32_t q;
    std::memcpy(&q, data, 4);
    q %= QuantumNumber::MaxQuantumNumber; // every format writes an integer part in range
    for (int f = 0; f < 4; ++f)
      Fuzz::Expected([&] { CheckQuantumNumber(s, q, TQuantumNumberFormat(f)); });
  }
  return 0;
}
