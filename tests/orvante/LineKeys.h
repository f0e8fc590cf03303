// What identifies a calculated line across runs whose blocks are different
// objects: the serial and the parallel line lists of one model compare equal
// line for line, in order.
#pragma once

#include <string>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/Molecule.h"

struct TLineKey {
  std::string UpperManifold, LowerManifold;
  int32_t UpperJ, LowerJ, UpperIndex, LowerIndex;
  double Position, Strength;
  bool operator==(const TLineKey&) const = default;
};

inline std::vector<TLineKey> LineKeys(const TLineList& list) {
  std::vector<TLineKey> r;
  for (int32_t i = 0; i < list.NLines; ++i) {
    const TLine& l = *list.GetPLine(i);
    r.push_back({l.Upper->Manifold->GetName(), l.Lower->Manifold->GetName(), l.Upper->J, l.Lower->J,
                 l.UpperIndex, l.LowerIndex, l.Position, l.Strength});
  }
  return r;
}
