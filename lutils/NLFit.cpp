/*
 * Performs one linear least-squares step and turns it into corrected parameters, standard
 * deviations and correlations. LeastSq has DecorrelateObservations build weighted copies of the
 * residuals and derivatives, lets ScaleParameters normalise the copied columns, then solves
 * through MakeSVD or by a QR factorisation. The solver consumes that copy, while the caller's
 * derivatives, weighted but unscaled, serve afterwards to predict the residuals. The changes
 * vector first holds the step and later the standard deviations, so the parameters are updated in
 * between.
 */
#include "lutils/NLFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lutils/SVD.h"
#include "utils/EigLA.h"
#include "utils/LapackLSQ.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace NLFit {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// An eigenvalue of a correlation block this small relative to the largest one
// marks a linear combination of observations that carries no information.
constexpr double RedundantRatio = 1e-14;

bool Valid(double x) {
  return std::isfinite(x);
}

size_t CorrelationCount(const TDoubleArrayArray& c, int32_t g) {
  return size_t(g - 1) < c.size() ? c[size_t(g - 1)].size() : 0;
}

[[noreturn]] void RaiseUndetermined(int32_t column) {
  throw EReportException(
      Format("Least squares: parameter %d is not determined (its derivatives are zero or a "
             "combination of the others'); fix it or use the singular value decomposition",
             column));
}

} // namespace

void ScaleParameters(TColumnVector* scale, TMatrix& A) {
  if (!scale) return;
  const int32_t rows = A.RowCount(), cols = A.ColCount();
  scale->SetSize(cols);
  for (int32_t j = 1; j <= cols; ++j) {
    double* col = rows > 0 ? A.GetPointer(1, j) : nullptr;
    Extended sum = 0;
    for (int32_t i = 0; i < rows; ++i)
      sum += Extended(col[i]) * col[i];
    // A column (3, 4) has the sum 25, so its factor is 5 and it becomes (0.6, 0.8). A zero column
    // gets the factor 1, which avoids dividing by zero here and again when LeastSq divides by the
    // factors.
    const double s = sum > 0 ? double(std::sqrt(sum)) : 1.0;
    scale->SetValue(j, s);
    for (int32_t i = 0; i < rows; ++i)
      col[i] /= s;
  }
}

void MakeSVD(TMatrix& A, TColumnVector& S, TMatrix& V, bool listing) {
  SVD::SV_DecomposeAlt(A, S, &A, &V);
  if (listing) {
    TextChannel& log = Worker::Log();
    log.WriteLn();
    log.WriteLn("Singular Value Decomposition");
    A.Write(log, "U", {}, {}, 10, -1);
    S.Write(log, "Sigma", 10, -1);
    V.Write(log, "V", {}, {}, 10, -1);
  }
}

void DecorrelateObservations(std::unique_ptr<TColumnVector>& transformedResiduals,
                             std::unique_ptr<TMatrix>& transformedDerivatives, TMatrix& derivatives,
                             bool listing, const TDoubleArrayArray& correlations,
                             TColumnVector* sigmas, const TColumnVector* residuals) {
  const int32_t nobs = derivatives.RowCount(), npar = derivatives.ColCount();
  transformedDerivatives = std::make_unique<TMatrix>(derivatives);
  transformedResiduals.reset();
  if (residuals) transformedResiduals = std::make_unique<TColumnVector>(*residuals);
  if (!sigmas) return;

  TextChannel& log = Worker::Log();
  TMatrix& D = *transformedDerivatives;
  int32_t i = 1;
  while (i <= nobs) {
    if (i < nobs && !correlations.empty() && CorrelationCount(correlations, i) > 0) {
      // A block of mutually correlated observations i..e.
      int32_t e = i + int32_t(CorrelationCount(correlations, i));
      // The block grows while its members reach further: if observation 1 has two coefficients, e
      // is 3, and one coefficient on observation 3 moves it to 4. Testing k == e as well joins
      // such chains, so no correlation crosses a block's end.
      for (int32_t k = i + 1; k < nobs && (k < e || CorrelationCount(correlations, k) > 0); ++k)
        e = std::max(e, k + int32_t(CorrelationCount(correlations, k)));
      const int32_t n = e - i + 1;
      TMatrix C(n, n);
      C.Zero();
      for (int32_t k = 1; k <= n; ++k) {
        const int32_t g = i + k - 1;
        const double sg = sigmas->GetValue(g);
        // C is filled as a covariance matrix: sigmas 2 and 3 with a coefficient of 0.5 give 4 and
        // 9 on the diagonal and 3 beside it.
        C.SetValue(k, k, sg * sg);
        const size_t cnt = CorrelationCount(correlations, g);
        for (size_t m = 1; m <= cnt; ++m) {
          const int32_t gm = g + int32_t(m);
          const double c = sg * correlations[size_t(g - 1)][m - 1] * sigmas->GetValue(gm);
          C.SetValue(k + int32_t(m), k, c);
          C.SetValue(k, k + int32_t(m), c);
        }
      }
      if (listing) {
        log.WriteLn("Transforming " + IntToStr(i) + ".." + IntToStr(e));
        C.Write(log, "Correlation Matrix", {}, {}, 10, -1);
      }
      TColumnVector E(n);
      // From here on C holds the eigenvectors in its columns, and the code below takes E as
      // ascending, with the largest eigenvalue at n.
      EigLA::Eigen(E, C, true, 0);
      const double largest = std::fabs(E.GetValue(n));
      if (std::fabs(E.GetValue(1)) < RedundantRatio * largest) {
        log.WriteLn("**** Warning: probable redundant observation");
        if (!listing) E.Write(log, "Weights", 10, -1);
      }
      if (listing) {
        E.Write(log, "Weights", 10, -1);
        C.Write(log, "Transform", {}, {}, 10, -1);
      }
      // 1/sqrt(E_a) per eigen-component; a redundant component (eigenvalue
      // zero within rounding) gets weight 0 instead of an enormous one.
      std::vector<double> w(static_cast<size_t>(n));
      for (int32_t a = 1; a <= n; ++a) {
        const double ea = E.GetValue(a);
        w[size_t(a - 1)] = (ea > 0 && ea >= RedundantRatio * largest) ? 1 / std::sqrt(ea) : 0.0;
      }
      std::vector<double> orig(static_cast<size_t>(n));
      for (int32_t c = 1; c <= npar; ++c) {
        for (int32_t b = 1; b <= n; ++b)
          orig[size_t(b - 1)] = derivatives.GetValue(i + b - 1, c);
        for (int32_t a = 1; a <= n; ++a) {
          Extended sum = 0;
          for (int32_t b = 1; b <= n; ++b)
            sum += Extended(orig[size_t(b - 1)]) * C.GetValue(b, a);
          // Component a is the projection on eigenvector a over its standard deviation, which
          // gives it unit variance. The sums read derivatives, which stays unchanged until the
          // end, while D takes the results.
          D.SetValue(i + a - 1, c, double(sum) * w[size_t(a - 1)]);
        }
      }
      if (residuals) {
        for (int32_t a = 1; a <= n; ++a) {
          Extended sum = 0;
          for (int32_t b = 1; b <= n; ++b)
            sum += Extended(residuals->GetValue(i + b - 1)) * C.GetValue(b, a);
          const double ea = E.GetValue(a);
          // The component's own standard deviation replaces the sigma, because LeastSq multiplies
          // by it to undo the weighting. A redundant component gets 0 and so adds nothing to the
          // unweighted sum.
          sigmas->SetValue(i + a - 1, w[size_t(a - 1)] > 0 ? std::sqrt(ea) : 0.0);
          transformedResiduals->SetValue(i + a - 1, double(sum) * w[size_t(a - 1)]);
        }
      }
      i = e + 1;
    } else {
      const double s = std::fabs(sigmas->GetValue(i));
      if (residuals) transformedResiduals->SetValue(i, residuals->GetValue(i) / s);
      for (int32_t c = 1; c <= npar; ++c)
        D.SetValue(i, c, D.GetValue(i, c) / s);
      ++i;
    }
  }
  if (listing) {
    if (residuals) transformedResiduals->Write(log, "Transformed observables", 10, -1);
    D.Write(log, "Transformed derivatives", {}, {}, 10, -1);
  }
  if (residuals) derivatives.Assign(D);
}

int32_t LeastSq(TMatrix& derivatives, const TColumnVector& residuals, TColumnVector& parameters,
                TColumnVector* sigmas, double& weightedRmsBefore, double& weightedRmsAfter,
                double& rmsBefore, double& rmsAfter, TColumnVector& changes, TMatrix& covariance,
                TColumnVector* singularValues, TMatrix* rightVectors, double tolerance,
                bool listing, double stepFactor, const TDoubleArrayArray& correlations,
                TColumnVector* scale) {
  std::unique_ptr<TColumnVector> r;
  std::unique_ptr<TMatrix> A;
  DecorrelateObservations(r, A, derivatives, listing, correlations, sigmas, &residuals);
  ScaleParameters(scale, *A);

  const int32_t nobs = residuals.Size(), npar = A->ColCount();
  const int32_t dof = nobs - npar;
  // Ten observations, three parameters and a sum of 28 give sqrt(28 / 7) = 2. With no degrees of
  // freedom left the plain root of the sum is returned, which avoids dividing by zero or a
  // negative number.
  auto rms = [&](Extended sum) { return double(std::sqrt(nobs > npar ? sum / dof : sum)); };

  Extended sw = 0, su = 0;
  for (int32_t i = 1; i <= nobs; ++i) {
    sw += Extended(r->GetValue(i)) * r->GetValue(i);
    su += Extended(residuals.GetValue(i)) * residuals.GetValue(i);
  }
  weightedRmsBefore = rms(sw);
  rmsBefore = rms(su);

  int32_t zeroed = 0;
  const bool svd = singularValues != nullptr;
  if (svd && !rightVectors) throw Exception("LeastSq: singular values without right vectors");
  TColumnVector s; // the singular values actually used
  if (npar > 0) {
    if (svd) {
      MakeSVD(*A, *singularValues, *rightVectors, listing);
      double t = tolerance;
      // With column scaling the tolerance is relative to the largest singular value: 1e-6 with a
      // largest value of 2 cuts at 2e-6. Otherwise it is an absolute limit.
      if (tolerance > 0 && scale) {
        double largest = 0;
        for (int32_t k = 1; k <= singularValues->Size(); ++k)
          largest = std::max(largest, singularValues->GetValue(k));
        t = tolerance * largest;
      }
      s.Assign(*singularValues);
      for (int32_t k = 1; k <= s.Size(); ++k)
        if (s.GetValue(k) <= t) {
          s.SetValue(k, 0.0);
          ++zeroed;
        }
      SVD::SV_Solve(*A, s, *rightVectors, changes, *r, true);
    } else {
      changes.Assign(*r);
      // The norms must be taken now, since DGELS overwrites A with its factors. They set the scale
      // of the rounding test: with 100 observations and fewer parameters, a diagonal element of R
      // up to about 2.2e-13 of its column's norm counts as zero.
      std::vector<double> norms(static_cast<size_t>(npar));
      for (int32_t j = 1; j <= npar; ++j) {
        Extended sum = 0;
        for (int32_t i = 1; i <= nobs; ++i)
          sum += Extended(A->GetValue(i, j)) * A->GetValue(i, j);
        norms[size_t(j - 1)] = double(std::sqrt(sum));
      }
      // dgels and dtrtrs report a zero diagonal element of R (a column that is
      // zero or a combination of the others) by a positive INFO; the numbers
      // they leave are then meaningless. A diagonal element that is zero
      // within rounding is the same case.
      int32_t info = LapackLSQ::DGELS(*A, changes, 'N');
      if (info > 0) RaiseUndetermined(info);
      if (nobs >= npar) {
        const double tol = 10 * std::max(nobs, npar) * std::numeric_limits<double>::epsilon();
        for (int32_t j = 1; j <= npar; ++j)
          if (std::fabs(A->GetValue(j, j)) <= tol * norms[size_t(j - 1)]) RaiseUndetermined(j);
      }
      changes.SetSize(npar);
      covariance.Resize(npar, npar, false);
      covariance.Zero();
      covariance.AddDiagonal(1.0);
      info = LapackLSQ::DTRTRS('U', 'N', 'N', *A, covariance);
      if (info > 0) RaiseUndetermined(info);
      A = covariance.Transpose(); // (R^-1)^T
      covariance.PostMultiply(*A);
    }
  } else {
    changes.SetSize(0);
  }

  // The solver saw columns divided by their factors, so its answer is too large by them: 10 for a
  // column of norm 5 means a change of 2. This must precede the prediction, which uses unscaled
  // derivatives.
  if (scale)
    for (int32_t j = 1; j <= npar; ++j)
      changes.SetValue(j, changes.GetValue(j) / scale->GetValue(j));
  if (listing) changes.Write(Worker::Log(), "b", 10, -1);

  // Predicted residuals after the full step, in the (possibly transformed)
  // space of the derivatives.
  Extended sw2 = 0, su2 = 0;
  for (int32_t i = 1; i <= nobs; ++i) {
    Extended p = 0;
    for (int32_t j = 1; j <= npar; ++j)
      p += Extended(derivatives.GetValue(i, j)) * changes.GetValue(j);
    if (sigmas) {
      const Extended d = r->GetValue(i) - p;
      sw2 += d * d;
      // Multiplying by sigma returns to unweighted units. In a correlated block the rotation keeps
      // the sum of squares, redundant components apart, so the total remains comparable with
      // rmsBefore.
      const Extended du = d * sigmas->GetValue(i);
      su2 += du * du;
    } else {
      const Extended d = residuals.GetValue(i) - p;
      su2 += d * d;
    }
  }
  if (!sigmas) sw2 = su2;
  weightedRmsAfter = rms(sw2);
  rmsAfter = rms(su2);

  // stepFactor changes the applied step alone; the rms values above are for the full one. This has
  // to happen before changes is reused for the standard deviations.
  for (int32_t j = 1; j <= npar; ++j)
    parameters.SetValue(j, parameters.GetValue(j) + changes.GetValue(j) * stepFactor);

  if (npar == 0) return zeroed;
  if (svd && rightVectors) {
    covariance.Resize(npar, npar, false);
    const TMatrix& V = *rightVectors;
    for (int32_t i = 1; i <= npar; ++i)
      for (int32_t j = 1; j <= i; ++j) {
        Extended sum = 0;
        for (int32_t k = 1; k <= s.Size(); ++k) {
          const double sk = s.GetValue(k);
          // Row k of V belongs to singular value k, as rightVectors holds V^T. Directions whose
          // value was zeroed are left out instead of dividing by zero.
          if (sk > 0) sum += Extended(V.GetValue(k, i)) * V.GetValue(k, j) / (Extended(sk) * sk);
        }
        covariance.SetValue(i, j, double(sum));
        covariance.SetValue(j, i, double(sum));
      }
  }
  for (int32_t i = 1; i <= npar; ++i) {
    const double c = covariance.GetValue(i, i);
    changes.SetValue(i, c > 0 ? std::sqrt(c) : NaN);
  }
  for (int32_t i = 1; i <= npar; ++i)
    for (int32_t j = 1; j <= i; ++j) {
      const double si = changes.GetValue(i), sj = changes.GetValue(j);
      if (Valid(si) && Valid(sj)) {
        const double c = covariance.GetValue(i, j) / (si * sj);
        covariance.SetValue(i, j, c);
        covariance.SetValue(j, i, c);
      } else {
        covariance.SetCell(i, j, 0, false);
        covariance.SetCell(j, i, 0, false);
      }
    }
  // The deviations so far are for unit variance and scaled columns: 0.5 with a weighted rms of 2
  // and a factor of 5 becomes 0.2. The correlations need no such step, since these factors cancel
  // in them.
  for (int32_t i = 1; i <= npar; ++i) {
    double si = changes.GetValue(i);
    if (!Valid(si)) continue;
    si *= weightedRmsAfter;
    if (scale) si /= scale->GetValue(i);
    changes.SetValue(i, si);
  }
  return zeroed;
}

} // namespace NLFit
