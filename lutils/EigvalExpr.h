// The expression function "eigval": one eigenvalue of a small symmetric
// matrix built from a formula's values, for fits of coupled levels.
#pragma once

#include <span>

namespace EigvalExpr {

// eigval(k, a11, a21, a22, a31, ...): the k-th smallest eigenvalue of the
// symmetric matrix whose lower triangle is given row by row. The arguments
// arrive in reverse of the written order (k last). Raises "Bad matrix size"
// when the count is not a triangle or k is outside 1..N.
double Eigval(std::span<const double> args);

// Registers "eigval" among the global functions (once).
void Init();

} // namespace EigvalExpr
