// An orthogonal matrix as a product of plane rotations: building the matrix
// from rotation angles, and finding the angles of a given matrix by least
// squares. The overlap calculation describes its mode-mixing matrix this way.
#pragma once

#include <cstdint>
#include <memory>

#include "utils/MatrixVec.h"

namespace Decomp {

// Rotates columns i and j of M in place by Angle (radians):
// M(k,i) := a cos - b sin, M(k,j) := a sin + b cos with a = M(k,i), b = M(k,j).
void Rotate(TMatrix& M, double Angle, int32_t i, int32_t j);

// Angles: n x n, the strictly lower triangle (i > j) holding the angle in
// degrees of the rotation in the (i, j) plane. The product of the rotations,
// applied to the identity in the order (2,1), (3,1), (3,2), (4,1), ...
std::unique_ptr<TMatrix> MakeFromRotations(const TMatrix& Angles);

// The angles (in the layout above) whose rotations reproduce the n x n
// matrix M, by Gauss-Newton iteration from zero angles; the progress is
// written to the calling thread's log. Returns the angles reached after at
// most n^2 + 1 iterations even without convergence.
std::unique_ptr<TMatrix> FindRotations(const TMatrix& M);

} // namespace Decomp
