/*
 * Keeps one static table of species names per point group and hands out a pointer into it, so
 * callers own nothing and stop at the null entry.
 */
#include "orvante/molecules/asymtop/Abelian.h"

namespace Abelian {

namespace {
// Each list: "Auto", the representations in order, a null end.
constexpr const char* kC1[] = {"Auto", "A", nullptr};
constexpr const char* kCi[] = {"Auto", "Ag", "Au", nullptr};
constexpr const char* kC2[] = {"Auto", "A", "B", nullptr};
constexpr const char* kCs[] = {"Auto", "A'", "A\"", nullptr};
constexpr const char* kD2[] = {"Auto", "A", "B1", "B2", "B3", nullptr};
constexpr const char* kC2v[] = {"Auto", "A1", "A2", "B1", "B2", nullptr};
constexpr const char* kC2h[] = {"Auto", "Ag", "Bg", "Au", "Bu", nullptr};
constexpr const char* kD2h[] = {"Auto", "Ag",  "B1g", "B2g", "B3g",
                                "Au",   "B1u", "B2u", "B3u", nullptr};
constexpr const char* const* kLists[] = {kC1, kCi, kC2, kCs, kD2, kC2v, kC2h, kD2h};
} // namespace

const char* const* IRepNames(TAbelianPointGroup Group) {
  // kLists must follow the enum order: C2v is 5 and yields "A1" at entry 0, with "Auto" still at
  // -1.
  return kLists[int(Group)] + 1;
}

} // namespace Abelian
