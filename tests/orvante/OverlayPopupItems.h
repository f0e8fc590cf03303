// The overlay menu's items as the tests name them (the actions' object
// names): what a click on a trace among several overlays offers, and a set
// with some items taken out.
#pragma once

#include <set>
#include <string>

namespace OverlayPopupItems {

using TNames = std::set<std::string>;

inline const TNames& Trace() {
  static const TNames names = {"PropertiesItem",       "HideItem",          "HideOthersItem",
                               "HideOutofRangeItem",   "SelectVisibleItem", "PlotSelectAllItem",
                               "SetZeroItem",          "JoinToItem",        "SplitItem",
                               "InvertPopupItem",      "AsLineListItem",    "SmoothItem",
                               "CompressSpectrumItem", "BaselineItem",      "DeGlitchItem",
                               "DeletePointItem",      "UndoItem",          "DeleteItem",
                               "CalibrateThisItem",    "ArbitraryUnitsItem"};
  return names;
}

inline TNames Without(TNames names, const TNames& out) {
  for (const std::string& n : out)
    names.erase(n);
  return names;
}

} // namespace OverlayPopupItems
