// Plot marks for symmetry species and Delta J branches, the legend texts
// that explain them, and symmetry indexes to and from names for spin boxes
// and plot settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wutils/Gmarks.h"

class TMNode;

namespace SymUtils {

TMarkType MarkTypeFor(int32_t Symmetry);
// DeltaJ doubled.
TMarkType MarkTypeForDeltaJ(int32_t DeltaJ);
std::string DeltaJKey();
std::string SymmetryKey(TMNode* Node, bool Alternate);
// A new list owned by the caller, or null when the molecules' lists differ.
std::unique_ptr<std::vector<std::string>> MakeSymmetryList(TMNode* Node);
bool TryStrToSymmetry(int32_t& Symmetry, const std::string& Text,
                      const std::vector<std::string>* List);
std::string SymmetryToStr(int32_t Symmetry, const std::vector<std::string>* List);

} // namespace SymUtils
