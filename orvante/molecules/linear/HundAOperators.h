// The operator table of linear-molecule perturbations, shared by the
// numeric elements and the symbolic builders so that the two cannot drift
// apart: an element of the electronic operators is a constant times at
// most one factor in J (a ladder product or a power of J(J+1)); the
// nuclear operators are evaluated numerically only.
#pragma once

#include <cmath>
#include <cstdint>

#include "orvante/engine/QuantumMath.h"
#include "orvante/molecules/linear/HundA.h"

namespace HundA {

// C times the J factor of Kind at the ket's J.
struct TTerm {
  enum class TKind : uint8_t { None, Ladder, JJ };
  double C = 0;
  TKind Kind = TKind::None;
  int32_t A = 0, B = 0; // Ladder: R_J(A -> B), doubled
  int32_t Power = 0;    // JJ: (J(J+1))^Power
  double Value(int32_t J2) const {
    if (C == 0) return 0;
    switch (Kind) {
    case TKind::Ladder:
      return C * QuantumMath::RL(J2, A, B);
    case TKind::JJ:
      return C * std::pow(J2 / 2.0 * (J2 / 2.0 + 1), Power);
    default:
      return C;
    }
  }
};

// One element's fixed data: the operator's settings and the two sides.
struct TPertCall {
  TLinearOperator Op = TLinearOperator::LS;
  double V = 1;
  int32_t n = 0, Srank = 0, Scomp = 0, I = 0;
  int32_t J1 = 0, J2 = 0, S1 = 0, S2 = 0, SThis = 0;
  int32_t L1 = 0, L2 = 0; // signed, doubled
  int32_t Sign1 = 1, Sign2 = 1;
  const TLinear *St1 = nullptr, *St2 = nullptr;

  TTerm SJHelper(int32_t s, int32_t O1, int32_t O2, double phi) const;
  // The bare operator between the bra component of Omega O1 and the ket
  // component of Omega O2 (doubled; Lambda fixed by the signs).
  TTerm Base(int32_t O1, int32_t O2) const;
};

} // namespace HundA
