// A ladder of lines through every level of an asymmetric top's manifold:
// each level of J to the level of the same number in J + 1 of the next
// symmetry, and to the level of the same number in J of the symmetry two
// on, so every K of every block is reached. The values are the model's own
// at its current constants, plus what Noise returns; pairs closer than
// 0.5 cm-1 (a near-degenerate pair says little) are left out.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Molecule.h"
#include "orvante/engine/Observation.h"
#include "orvante/fit/Fitter.h"

template <class TNoise>
TObservationArray TopLadderLines(TManifold* Man, int32_t Jmax, double Weight, const char* Source,
                                 TNoise&& Noise) {
  auto a = std::make_shared<std::vector<TObservation>>();
  const int32_t nSym = Man->Molecule()->LastSym() + 1;
  auto add = [&](int32_t J1, int32_t s1, int32_t J0, int32_t s0, int32_t n) {
    TObservation o;
    o.Clear();
    o.ObsType = TObsType::obLine;
    o.UpperManifold = o.LowerManifold = Man;
    o.UpperJ = 2 * J1;
    o.UpperSym = int8_t(s1);
    o.UpperNumber = int16_t(n);
    o.LowerJ = 2 * J0;
    o.LowerSym = int8_t(s0);
    o.LowerNumber = int16_t(n);
    o.Weight = Weight;
    o.Source = Source;
    o.LineNumber = int32_t(a->size()) + 1;
    double v = 0;
    std::string label;
    if (!Fitter::DoCalculateObs(o, v, label, false, TObsType::obLine, false)) return;
    if (std::fabs(v) < 0.5) return;
    o.Value = v + Noise();
    a->push_back(o);
  };
  auto size = [&](int32_t J, int32_t s) {
    TEigenvalues* b =
        Man->Eigenvalues(2 * J, s, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                         true, TPrintLevel::plNone, nullptr, true, 0, true);
    return b ? b->NBasis : 0;
  };
  for (int32_t J = 0; J <= Jmax; ++J)
    for (int32_t s = 0; s < nSym; ++s)
      for (int32_t n = 1; n <= size(J, s); ++n) {
        if (J < Jmax && n <= size(J + 1, (s + 1) % nSym)) add(J + 1, (s + 1) % nSym, J, s, n);
        if (n <= size(J, (s + 2) % nSym)) add(J, (s + 2) % nSym, J, s, n);
      }
  return a;
}
