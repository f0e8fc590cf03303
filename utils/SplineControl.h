// Entry point for spline fits: turns (x, y, w) points into a cubic spline in
// piecewise-polynomial form, either a smoothing spline with a bounded misfit
// or a least-squares spline on equally spaced breakpoints.
#pragma once

#include <memory>

#include "utils/MathSup.h"
#include "utils/PiecewisePoly.h"
#include "utils/ShellSort.h"

class TColumnVector;

namespace SplineControl {

// Sorts items 1..n of three parallel arrays together by increasing x.
class TDataSorter : public TShellSorter {
public:
  TDataSorter(TDoubleArray& x, TDoubleArray& y, TDoubleArray& w) : m_x(x), m_y(y), m_w(w) {}
  bool InOrder(int32_t i, int32_t j) override;

private:
  TDoubleArray& m_x;
  TDoubleArray& m_y;
  TDoubleArray& m_w;
};

// x, y, w are indexed from 1 (element 0 ignored) and are sorted in place by x.
// S >= 0 (or NaN): smoothing spline, w = standard error of each y, misfit
// sum((y - s(x))/w)^2 bounded by S (S = 0 interpolates); Misfit receives the
// misfit reached. S < 0: least-squares cubic spline with weights w on
// round(-S) >= 2 equally spaced breakpoints from x[1] to x[n]; Misfit is not
// changed. Raises Exception for data the fit cannot use.
std::unique_ptr<TPiecewisePolynomial> MakeSmoothSpline(TDoubleArray& x, TDoubleArray& y,
                                                       TDoubleArray& w, double S, double& Misfit);
// The same for column vectors of equal size (not changed); without w every
// point gets the uncertainty / weight 1.
std::unique_ptr<TPiecewisePolynomial> MakeSmoothSpline(const TColumnVector& x,
                                                       const TColumnVector& y,
                                                       const TColumnVector* w, double S,
                                                       double& Misfit);

} // namespace SplineControl
