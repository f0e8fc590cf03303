// The expression function "spline": during a scan pass of a fit it collects
// (x, observed, weight) points, then evaluates to the spline built from
// them. Each fitter has its own scan state; the globally registered function
// keeps one program-wide state for any other use.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "utils/MathSup.h"
#include "utils/PiecewisePoly.h"

class TFunction;

namespace SplineExpr {

class TSplineScan {
public:
  // N > 0 starts a scan of at most N points (the previous spline is freed
  // at once); N <= 0 ends it and builds the spline from what was collected.
  // Returns the count of collected points.
  int32_t SetSplineScan(int32_t N);
  // A new row of the scan pass: a second collection before the next row
  // raises, since the points would no longer belong to rows.
  void BeginRow() { m_rowCalls = 0; }
  // The function's value; args in reverse of the written order.
  double Value(std::span<const double> args);

  bool IsScanning() const { return m_scanning; }
  int32_t CP() const { return m_cp; }
  const TPiecewisePolynomial* Spline() const { return m_spline.get(); }
  double ExpectedError = 0;
  double ActualError = 0;

private:
  TDoubleArray m_x, m_y, m_w;
  std::unique_ptr<TPiecewisePolynomial> m_spline;
  int32_t m_cp = 0;
  int32_t m_capacity = 0;
  int32_t m_rowCalls = 0;
  bool m_scanning = false;
};

// A "spline" function bound to one scan state (not owned).
TFunction* NewSplineFunction(TSplineScan& Scan);

// The program-wide state of the registered "spline".
TSplineScan& GlobalScan();
int32_t SetSplineScan(int32_t N);

enum class TSplineMode { EveryPoint, AverageError, EquallySpaced };
// The fit function the spline options write: "spline(x,observed,weight)",
// with ",<average error>)" or ",-<points>)".
std::string SplineFunctionText(TSplineMode Mode, const std::string& AvgErrorText,
                               const std::string& NPointsText);

// Registers "spline" among the global functions (once).
void Init();

} // namespace SplineExpr
