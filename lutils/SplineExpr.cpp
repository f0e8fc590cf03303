/*
 * Collects weighted points while a fit walks its rows, then serves the spline built from them as
 * an expression function. SetSplineScan with a positive count opens a scan, Value then stores at
 * most one point per row, and SetSplineScan with zero or less builds the spline that later Value
 * calls evaluate. BeginRow must come between rows. The point arrays are filled from index 1, so
 * slot 0 holds no point.
 */
#include "lutils/SplineExpr.h"

#include <cmath>

#include "utils/Expr.h"
#include "utils/SplineControl.h"

namespace SplineExpr {

namespace {

double NoCallback(std::span<const double>) {
  return 0;
}

class TSplineFunction : public TVaradicFunction {
public:
  explicit TSplineFunction(TSplineScan& scan)
      : TVaradicFunction(&NoCallback, 2, "spline",
                         "spline(x,y[,w[,e]])\tcubic spline through the points of a fit pass: "
                         "e > 0 smoothing to average error e, 0 through every point, e < 0 "
                         "least squares through -e equally spaced points"),
        m_scan(scan) {}
  double Value(std::span<const double> args) override { return m_scan.Value(args); }

private:
  TSplineScan& m_scan;
};

} // namespace

int32_t TSplineScan::SetSplineScan(int32_t N) {
  m_spline.reset();
  if (N > 0) {
    m_x.assign(size_t(N) + 1, 0.0);
    m_y.assign(size_t(N) + 1, 0.0);
    m_w.assign(size_t(N) + 1, 0.0);
    m_cp = 0;
    m_capacity = N;
    m_rowCalls = 0;
    ExpectedError = 0;
  } else if (m_cp > 0) {
    // Cleared before the build, so the scan is over even if MakeSmoothSpline throws.
    m_scanning = false;
    m_x.resize(size_t(m_cp) + 1);
    m_y.resize(size_t(m_cp) + 1);
    m_w.resize(size_t(m_cp) + 1);
    m_spline = SplineControl::MakeSmoothSpline(m_x, m_y, m_w, ExpectedError, ActualError);
  }
  m_scanning = N > 0;
  return m_cp;
}

double TSplineScan::Value(std::span<const double> args) {
  // args: [.., e, w, y, x] -- the last element is the first written argument.
  const size_t n = args.size();
  if (m_scanning) {
    if (++m_rowCalls > 1 || m_cp >= m_capacity)
      throw Exception("spline called more than once per row");
    const double w = n >= 3 ? args[n - 3] : 1.0;
    // The last row that passes e sets it for the whole spline.
    if (n >= 4) ExpectedError = args[n - 4];
    // A row with a zero, negative or NaN weight stores no point but still uses up its one call.
    if (w > 0) {
      ++m_cp;
      m_x[size_t(m_cp)] = args[n - 1];
      m_y[size_t(m_cp)] = args[n - 2];
      m_w[size_t(m_cp)] = w;
    }
    return 0;
  }
  // With no spline built, as after a scan without points, the value is 0.
  return m_spline ? m_spline->Value(args[n - 1], 0) : 0.0;
}

TFunction* NewSplineFunction(TSplineScan& Scan) {
  return new TSplineFunction(Scan);
}

TSplineScan& GlobalScan() {
  static TSplineScan scan;
  return scan;
}

int32_t SetSplineScan(int32_t N) {
  return GlobalScan().SetSplineScan(N);
}

std::string SplineFunctionText(TSplineMode Mode, const std::string& AvgErrorText,
                               const std::string& NPointsText) {
  switch (Mode) {
  case TSplineMode::AverageError:
    return "spline(x,observed,weight," + AvgErrorText + ")";
  // The minus sign is added here: "20" gives "spline(x,observed,weight,-20)".
  case TSplineMode::EquallySpaced:
    return "spline(x,observed,weight,-" + NPointsText + ")";
  case TSplineMode::EveryPoint:
    break;
  }
  return "spline(x,observed,weight)";
}

void Init() {
  // The name check keeps a repeated call from adding a second entry.
  if (!Expr::GlobalFunctions || Expr::GlobalFunctions->IndexOf("spline") >= 0) return;
  TFunction* f = NewSplineFunction(GlobalScan());
  Expr::GlobalFunctions->AddObject(f->Name, f);
}

} // namespace SplineExpr
