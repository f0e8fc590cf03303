// Which overlays a command that acts on a second overlay may offer: the
// children of the collection of exactly the asked class, without the one
// the command starts from, optionally only line lists, optionally behind
// an "All" entry that stands for the collection itself.
#pragma once

#include <string>
#include <vector>

#include "orvante/node/MNode.h"

namespace ApplyFrm {

struct TOverlayChoice {
  std::string Text;
  TMNode* Node = nullptr;
};

// A subclass of `cls` is not offered: commands that ask for a spectrum
// cannot act on its specialisations.
std::vector<TOverlayChoice> SuitableOverlays(TMNode* parent, TMNodeClass cls, bool allOption,
                                             const TMNode* exclude, bool lineListsOnly);

} // namespace ApplyFrm
