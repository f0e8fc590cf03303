// Wigner rotation matrices d^j_mn(beta) and D^j_mn(alpha, beta, gamma) with
// D^j_mn = exp(-i m alpha) d^j_mn(beta) exp(-i n gamma) and the phases of
// Edmonds (d^1_10 = -sin(beta)/sqrt(2)). Angular momenta and projections are
// doubled integers; angles are in radians. Reentrant, no shared state.
#pragma once

#include <cstdint>

#include "utils/MathSup.h"
#include "utils/RunTime.h"

namespace WignerD {

// d^j_{m j}(beta): the start of the recursion, in extended precision.
Extended DJM(int32_t J, int32_t M, double Beta);
// d^j_{m n}(beta).
double DJMNB(int32_t J, int32_t M, int32_t N, double Beta);
// D^j_{m n}(alpha, beta, gamma).
Complex DJMN(int32_t J, int32_t M, int32_t N, double Alpha, double Beta, double Gamma);

} // namespace WignerD
