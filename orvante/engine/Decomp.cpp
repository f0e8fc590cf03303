/*
 * Converts between a table of plane rotation angles and the matrix they produce. The forward
 * direction turns the columns of an identity matrix one plane at a time. The inverse reruns that
 * forward step to get numerical derivatives, then has NLFit::LeastSq adjust the angles, pass after
 * pass.
 */
#include "orvante/engine/Decomp.h"

#include <cmath>
#include <numbers>

#include "lutils/NLFit.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

namespace Decomp {

void Rotate(TMatrix& M, double Angle, int32_t i, int32_t j) {
  const double s = std::sin(Angle), c = std::cos(Angle);
  for (int32_t k = 1; k <= M.RowCount(); ++k) {
    double* pi = M.GetPointer(k, i);
    double* pj = M.GetPointer(k, j);
    const double a = *pi, b = *pj;
    *pi = a * c - b * s;
    *pj = a * s + b * c;
  }
}

std::unique_ptr<TMatrix> MakeFromRotations(const TMatrix& Angles) {
  const int32_t n = Angles.RowCount();
  auto R = std::make_unique<TMatrix>(n, n);
  R->Zero();
  for (int32_t k = 1; k <= n; ++k)
    R->SetValue(k, k, 1.0);
  const double toRadians = std::numbers::pi * (1.0 / 180);
  // Plane rotations do not commute in general, so another loop order would give a different matrix
  // for the same angles.
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j < i; ++j)
      Rotate(*R, Angles.GetValue(i, j) * toRadians, i, j);
  return R;
}

std::unique_ptr<TMatrix> FindRotations(const TMatrix& M) {
  const int32_t n = M.RowCount();
  auto Angles = std::make_unique<TMatrix>(n, n);
  Angles->Zero();
  if (n <= 1) return Angles;

  const int32_t npar = n * (n - 1) / 2;
  const int32_t nobs = n * n;
  TColumnVector p(npar), singularValues(npar), changes(npar);
  TMatrix D(nobs, npar), rightVectors(npar, npar), covariance(npar, npar);
  p.Zero();
  TextChannel& log = Worker::Log();

  for (int32_t it = 0; it <= n * n; ++it) {
    log.WriteLn("Iteration " + IntToStr(it));
    std::unique_ptr<TMatrix> R = MakeFromRotations(*Angles);

    // Numerical derivatives of every cell with respect to every angle.
    int32_t k = 0;
    for (int32_t i = 2; i <= n; ++i)
      for (int32_t j = 1; j < i; ++j) {
        ++k;
        const double pk = Angles->GetValue(i, j);
        p.SetValue(k, pk);
        // A relative step would vanish at a zero angle, so that case moves by a whole degree; 20
        // becomes 20.002, and the divisor below is -0.002.
        const double displaced = pk == 0 ? 1.0 : pk * 1.0001;
        Angles->SetValue(i, j, displaced);
        std::unique_ptr<TMatrix> R1 = MakeFromRotations(*Angles);
        for (int32_t m = 1; m <= nobs; ++m)
          D.SetValue(m, k, (R->GetValue(m) - R1->GetValue(m)) / (pk - displaced));
        // Put back exactly, so that every column of D is a difference from the same R.
        Angles->SetValue(i, j, pk);
      }

    TColumnVector residuals(nobs);
    for (int32_t m = 1; m <= nobs; ++m)
      residuals.SetValue(m, M.GetValue(m) - R->GetValue(m));
    residuals.Write(log, "Residuals", 10, -1);

    double wrmsBefore = 0, wrmsAfter = 0, rmsBefore = 0, rmsAfter = 0;
    NLFit::LeastSq(D, residuals, p, nullptr, wrmsBefore, wrmsAfter, rmsBefore, rmsAfter, changes,
                   covariance, &singularValues, &rightVectors, 0, false, 1, {}, nullptr);

    log.WriteLn("Sums: Old " + FloatToStr(wrmsBefore) + ", New " + FloatToStr(wrmsAfter));
    // k must number the angles as the derivative loop did: for n = 3, 1 to 3 are (2,1), (3,1),
    // (3,2).
    k = 0;
    for (int32_t i = 2; i <= n; ++i)
      for (int32_t j = 1; j < i; ++j)
        Angles->SetValue(i, j, p.GetValue(++k));
    Angles->Write(log, "Decomp", {}, {}, 10, -1);
    // Tested after the angles are stored, so the result includes the last step.
    if (std::fabs(wrmsAfter - wrmsBefore) < 1e-10) break;
  }
  return Angles;
}

} // namespace Decomp
