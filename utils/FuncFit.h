// Fitting the parameters of an arbitrary model function to (x, y) points,
// one linearised least-squares step at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "utils/MathSup.h"

namespace FuncFit {

// Index 0: the model value at x for parameters p; index j (1-based): its
// derivative with respect to p[j - 1].
using TFitFunction = std::function<double(int32_t Index, const TDoubleArray& p, double x)>;

// One Gauss-Newton step on p (in place); returns the largest relative change
// |dp| / max(|p|, 1, |dp|). Raises when a parameter is not determined by the
// points (rank-deficient derivatives).
double FitOnce(const TFitFunction& F, TDoubleArray& p, const TDoubleArray& x,
               const TDoubleArray& y);
// Largest |y_i - F(0, p, x_i)|; 0 for no points.
double FitMaxErr(const TFitFunction& F, const TDoubleArray& p, const TDoubleArray& x,
                 const TDoubleArray& y);

} // namespace FuncFit
