// The library's service routines and the compiler support routines its
// translated code calls. Defined here and exported from the program, they
// take the place of the library's own: an illegal argument raises an
// exception that the caller's error handling reports, instead of printing a
// message and stopping the process.

#include <cmath>
#include <cstring>

#include "utils/Lapack.h"
#include "utils/RunTime.h"

extern "C" {

// The name is the given number of characters; libraries that pass the size of
// a C string literal include its terminating zero, which is not part of it.
__attribute__((visibility("default"))) void xerbla_(const char* srname, const LapackInt* info,
                                                    LapackLen srnameLen) {
  size_t len = 0;
  while (srname && len < srnameLen && srname[len] != '\0')
    ++len;
  throw Exception(Format("Error in %s: Parameter %d had an illegal value",
                         std::string(srname ? srname : "", len), info ? *info : 0));
}

__attribute__((visibility("default"))) LapackInt disnan_(const double* din) {
  return std::isnan(*din) ? 1 : 0;
}

// IEEE infinity and NaN arithmetic is always safe here: the traps are masked
// in the thread that asks, so the library may use its fast NaN-aware paths.
__attribute__((visibility("default"))) LapackInt ieeeck_(const LapackInt*, const float*,
                                                         const float*) {
  Lapack::ForceMask();
  return 1;
}

void s_cat_2(LapackLen destLen, char* dest, LapackLen len1, const char* s1, LapackLen len2,
             const char* s2) {
  if (len1 >= destLen) {
    std::memmove(dest, s1, destLen);
    return;
  }
  std::memmove(dest, s1, len1);
  LapackLen rest = destLen - len1;
  LapackLen n2 = len2 < rest ? len2 : rest;
  std::memmove(dest + len1, s2, n2);
  std::memset(dest + len1 + n2, ' ', rest - n2);
}

double pow_di(double x, LapackInt n) {
  // Square-and-multiply in extended precision; a negative power is the
  // reciprocal of the positive one.
  long double result = 1, base = x;
  uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  while (u) {
    if (u & 1) result *= base;
    base *= base;
    u >>= 1;
  }
  if (n < 0) result = 1 / result;
  return static_cast<double>(result);
}

} // extern "C"
