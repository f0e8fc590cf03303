// Bulk edits of one model that compute nothing in between (a table import
// of thousands of states) would clear a species' caches on every single
// change, each clear a walk of the whole species. While a scope of this
// kind lives on the main thread, changes under its root only mark their
// species; the species so marked are cleared once when the scope ends.
#pragma once

#include <memory>

class TMNode;

class TDeferSpeciesClears {
public:
  explicit TDeferSpeciesClears(TMNode* Root);
  ~TDeferSpeciesClears();
  TDeferSpeciesClears(const TDeferSpeciesClears&) = delete;
  TDeferSpeciesClears& operator=(const TDeferSpeciesClears&) = delete;

private:
  TMNode* m_root;
  TMNode* m_outer;
};
