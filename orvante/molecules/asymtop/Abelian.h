// Names of the irreducible representations of the eight abelian point groups.
#pragma once

#include <cstdint>

enum class TAbelianPointGroup : uint8_t { C1, Ci, C2, Cs, D2, C2v, C2h, D2h };

namespace Abelian {

// The group's representations from entry 0 on, ended by a null entry; the
// entry "Auto" sits just before entry 0 (index -1).
const char* const* IRepNames(TAbelianPointGroup Group);

} // namespace Abelian
