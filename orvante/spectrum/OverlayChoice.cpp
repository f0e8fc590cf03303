/*
 * Walks the children of a collection once, in child order, and pairs those that pass the tests
 * with their display names.
 */
#include "orvante/spectrum/OverlayChoice.h"

#include "orvante/spectrum/ExpPlot.h"

namespace ApplyFrm {

std::vector<TOverlayChoice> SuitableOverlays(TMNode* parent, TMNodeClass cls, bool allOption,
                                             const TMNode* exclude, bool lineListsOnly) {
  std::vector<TOverlayChoice> result;
  // Without a collection the list stays empty; with one, "All" is offered even when no child
  // matches.
  if (!parent) return result;
  if (allOption) result.push_back({"All", parent});
  for (int32_t i = 0; i < parent->Count(); ++i) {
    TMNode* node = parent->GetItem(i);
    if (!node || node == exclude || node->ClassInfo() != cls) continue;
    if (lineListsOnly) {
      const auto* plot = dynamic_cast<const TExperimentalPlot*>(node);
      if (!plot || !plot->IsLineList()) continue;
    }
    result.push_back({node->GetName(), node});
  }
  return result;
}

} // namespace ApplyFrm
