// The linearised least-squares step every fitter uses: decorrelation of
// correlated observations, optional column scaling, a truncated SVD or a QR
// solve, standard deviations, correlations and the optional listing.
#pragma once

#include <cstdint>
#include <memory>

#include "utils/MathSup.h"
#include "utils/MatrixVec.h"

namespace NLFit {

// One step. derivatives (nobs x npar) holds d(calculated)/d(parameter) -- the
// change of the model, so that residuals - derivatives * changes predicts the
// residuals after the step; residuals = observed - calculated.
//  sigmas: null = unweighted and uncorrelated; overwritten inside correlated
//    blocks (and derivatives then replaced by their transformed form).
//  changes: out, the standard deviations (invalid where undetermined).
//  covariance: out, npar x npar, the correlation matrix.
//  singularValues and rightVectors: both given selects the SVD method.
//  correlations[g - 1]: coefficients of observation g with g + 1, g + 2, ...
//  scale: non-null requests column scaling and receives the factors.
// Returns the number of singular values set to zero (0 for QR).
int32_t LeastSq(TMatrix& derivatives, const TColumnVector& residuals, TColumnVector& parameters,
                TColumnVector* sigmas, double& weightedRmsBefore, double& weightedRmsAfter,
                double& rmsBefore, double& rmsAfter, TColumnVector& changes, TMatrix& covariance,
                TColumnVector* singularValues, TMatrix* rightVectors, double tolerance,
                bool listing, double stepFactor, const TDoubleArrayArray& correlations,
                TColumnVector* scale);

// Transforms the observations to independent ones of unit weight. Creates
// transformedResiduals (only when residuals are given) and
// transformedDerivatives.
void DecorrelateObservations(std::unique_ptr<TColumnVector>& transformedResiduals,
                             std::unique_ptr<TMatrix>& transformedDerivatives, TMatrix& derivatives,
                             bool listing, const TDoubleArrayArray& correlations,
                             TColumnVector* sigmas, const TColumnVector* residuals);

// Divides every column of A by its norm (1 for a zero column) into scale.
void ScaleParameters(TColumnVector* scale, TMatrix& A);

// A := U of A = U diag(S) V^T; V receives V^T.
void MakeSVD(TMatrix& A, TColumnVector& S, TMatrix& V, bool listing);

} // namespace NLFit
