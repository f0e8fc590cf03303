// Electron-spin operators in a symmetric-top basis coupled in Hund's case (b)
// order |N K S J>: the molecule-fixed spin tensor, its powers, ladder and
// Cartesian forms and the scalar N.S operator, numerically and as expression
// trees for the symbolic matrix elements, and the spin recoupling that turns
// a transition element into its spin-resolved form. Quantum numbers are
// doubled integers in the numeric routines and ordinary values in the trees;
// in every routine the bra's N', K' come before the ket's N, K. Reentrant.
#pragma once

#include <cstdint>

#include "orvante/engine/MatrixElements.h"

class TTransitionMoment;

namespace SymmetricTop {

// <N' K' S J| T1_q(S) |N K S J>, Q = 2q.
double T1S(int32_t Q, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N, int32_t K);
// The n-th power of that component (n <= 0: the unit operator).
double T1SN(int32_t n, int32_t Q, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N,
            int32_t K);
// The |n|-th power of S+ (Q = 2), S- (Q = -2) or Sz (Q = 0).
double RLSN(int32_t n, int32_t Q, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N,
            int32_t K);
// Sx^a for a > 0, else Sy^b; Sy's elements are given without their factor
// i^b. Both powers positive raises "Not Yet Implemented".
double SxyN(int32_t a, int32_t b, int32_t J, int32_t S, int32_t Nb, int32_t Kb, int32_t N,
            int32_t K);
// N^r (N.S)^p, diagonal in the coupled basis (p <= 0: no N.S factor; the N
// factor is (N(N+1))^(r div 2)).
double NSOperator(int32_t J, int32_t S, int32_t N, int32_t p, int32_t r);

// The same as trees, from (copied, never consumed) quantum-number nodes; the
// caller owns the result.
TExprNode* T1SE(int32_t Q, TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb, TExprNode* N,
                TExprNode* K);
TExprNode* T1SNE(int32_t n, int32_t Q, TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb,
                 TExprNode* N, TExprNode* K);
TExprNode* RLSNE(int32_t n, int32_t Q, TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb,
                 TExprNode* N, TExprNode* K);
// K - K' must simplify to an integer.
TExprNode* SxyNE(int32_t a, int32_t b, TExprNode* J, TExprNode* S, TExprNode* Nb, TExprNode* Kb,
                 TExprNode* N, TExprNode* K);
TExprNode* NSOperatorE(TExprNode* N, TExprNode* J, TExprNode* S, int32_t p, int32_t r);

// Replaces every element e, whose signature entry Index (from 0; missing
// entries are 0) is the change s of A, by the 2K + 1 elements of its spin
// recoupling for q = -K .. K (K the moment's rank), each with q appended to
// the signature; elements that simplify to 0 are dropped. A, B, C are the
// nodes of N, J and S.
void AddOpenShellIntensity(TExprNode* A, TExprNode* B, TExprNode* C, TTransitionMoment* Moment,
                           int32_t Index, TMatrixElements& Elements);

} // namespace SymmetricTop
