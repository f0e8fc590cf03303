// What other programs' rows of quanta mean for asymmetric tops: N, Ka and
// Kc lead the row, and HITRAN records give them in their own layout.
#include "orvante/engine/RowQuanta.h"
#include "orvante/molecules/asymtop/OAsymT.h"

namespace {

class TAsymTopRowQuanta final : public TRowQuanta {
public:
  int32_t LeadingQuanta(TMolecule*, bool) const override { return 3; }

  THitranQuanta HitranQuanta(TManifold*) const override {
    THitranQuanta h;
    h.Local = THitranQuanta::TLocal::AsymmetricTop;
    return h;
  }
};

constinit const TAsymTopRowQuanta rowQuanta;

} // namespace

const TRowQuanta& TAsymmetricMolecule::RowQuanta() const {
  return rowQuanta;
}

const TRowQuanta& TAsymmetricManifold::RowQuanta() const {
  return rowQuanta;
}
