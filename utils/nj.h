// Angular-momentum coupling coefficients: Wigner 3j, 6j and 9j symbols and
// Clebsch-Gordan coefficients with the Condon-Shortley/Edmonds phases. Every
// argument is a doubled quantum number (1 = one half). All routines are
// reentrant; the only storage is per-thread scratch that is reused between
// calls, so a symbol allocates only when a longer run than ever before on
// that thread is met.
#pragma once

#include <span>

namespace NJ {

// (j1 j2 j3; m1 m2 m3); note the argument order: each j is followed by its m.
double ThreeJ(int j1, int m1, int j2, int m2, int j3, int m3);
// <j1 m1 j2 m2 | J M> = (-1)^(j1 - j2 + M) sqrt(2J + 1) (j1 j2 J; m1 m2 -M).
double CG(int j1, int m1, int j2, int m2, int J, int M);
// {j1 j2 j3; l1 l2 l3}.
double SixJ(int j1, int j2, int j3, int l1, int l2, int l3);
// The 9j symbol, rows in order.
double NineJ(int j11, int j12, int j13, int j21, int j22, int j23, int j31, int j32, int j33);

// The range Lo..Hi (doubled, step 2) of l1 for which {l1 l2 l3; l4 l5 l6}
// can be non-zero; False when there is none.
bool J6JRange(int l2, int l3, int l4, int l5, int l6, int& Lo, int& Hi);
// Element k of Values := {l1 l2 l3; l4 l5 l6} for l1 = Lo + 2k over the whole
// range of J6JRange. Values must hold at least (Hi - Lo)/2 + 1 elements.
// Returns False (Values untouched) when the range is empty.
bool J6J(int l2, int l3, int l4, int l5, int l6, std::span<double> Values);

// The 6j symbol as a Racah sum in long double, terms stepped by their exact
// ratios from a log-factorial start. The fallback of J6J when its recursion
// runs cannot be matched; also a second algorithm for checks.
double RacahSixJ(int j1, int j2, int j3, int l1, int l2, int l3);
// The same for the 3j symbol: the fallback of ThreeJ's recursion.
double RacahThreeJ(int j1, int m1, int j2, int m2, int j3, int m3);

// Releases the calling thread's scratch arrays.
void CleanSJs();

} // namespace NJ
