// Harmonic-oscillator matrix elements of powers of a dimensionless normal
// coordinate, q = (a + a†)/√2: as numbers for given quantum numbers and as
// expression trees over the process-wide mode variables v1, v2, ... and
// l1, l2, ... (whose values the basis functions set from the ket).
//
// A null tree is an element that is zero by selection rule; every returned
// tree belongs to the caller.
#pragma once

#include <cstdint>

class TExprNode;
class TSortedVariableNode;
class TVariableList;

namespace Vib {

// The variable C<i+1> (sort order i) of List, made on first use. Creation
// is serialised by one lock, so builders on several threads may ask at once;
// evaluation never creates.
TSortedVariableNode* FindVariable(char C, int32_t i, TVariableList*& List);
// "v<i+1>" and "l<i+1>" of mode i.
TSortedVariableNode* VVariable(int32_t i);
TSortedVariableNode* LVariable(int32_t i);
// The lists (nullptr before their first variable); read only with no
// builder running.
TVariableList* VVariables();
TVariableList* LVariables();
// Gives every variable of both lists a slot per worker thread; call on the
// main thread before each parallel pass.
void CheckThreadVariables();
// Frees both lists (module shut-down).
void FreeVariables();

// Element of q^n between one-dimensional functions v (bra) and v' (ket).
double VNVP(int32_t v, int32_t n, int32_t vp);
// Element of (q²)^(n/2) between two-dimensional functions (v, l) and (v', l);
// an odd n that passes the selection rule raises "Not Yet Implemented".
double VNVPL(int32_t v, int32_t n, int32_t vp, int32_t l);
// Element of q₊^a·q₋^b (a + b = n, a − b = l − l') between (v, l) and (v', l').
double VNVPLL(int32_t v, int32_t l, int32_t n, int32_t vp, int32_t lp);
// Element of exp(−a q²) between one-dimensional functions v and v'.
double VGaussian(int32_t v, int32_t vp, double a);

// The same elements between bra V (and L) and ket V + dv (and L + dl).
// V and L are copied, never taken over.
TExprNode* VNVPE(int32_t n, const TExprNode* V, int32_t dv);
TExprNode* VNVPLE(int32_t n, const TExprNode* V, const TExprNode* L, int32_t dv);
TExprNode* VNVPLLE(int32_t n, const TExprNode* V, const TExprNode* L, int32_t dv, int32_t dl);

} // namespace Vib
