/*
 * Turns the polarization nodes under a simulation into one factor per pair of M components, using
 * tables of polarization tensor components that grow by rank. Init seeds the entry for k = 2,
 * NeedRank builds the higher ranks on the main thread, each from the one below it, and MFactor
 * reads them through TE. The tables and their counts are shared by the whole process, so Init must
 * run before TE is asked for a component. A modified field node also clears the cache of the
 * mixture at the root of its tree.
 */
#include "orvante/engine/OscFields.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "orvante/engine/MixtureRoot.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"

namespace {

using P = TOscillatingField;
using PP = TPolarization;

// Workers read the tables without a lock while the main thread may append a
// higher rank: entries live in fixed storage that never moves, and a count
// is published only after its entry is complete.
constexpr int32_t MaxRanks = 64; // doubled ranks up to 128
std::array<double, MaxRanks> g_parallel{};
std::atomic<int32_t> g_parallelCount{0};
std::array<std::unique_ptr<double[]>, MaxRanks> g_perpendicular;
std::array<int32_t, MaxRanks> g_perpendicularLength{};
std::atomic<int32_t> g_perpendicularCount{0};
int32_t g_currentMaxRank = 2;

// k = 2 gives slot 0, k = 4 slot 1 and k = 128 the last slot, 63. k = 0 gives -1, outside the
// checked range.
int32_t TableIndex(int32_t k) {
  const int32_t n = k / 2 - 1;
  RangeCheck(n, 0, MaxRanks - 1);
  return n;
}

// Couples a k = 2 component to one of rank k - 2 through a 3-j symbol, so it calls back into TE
// for the lower rank. It cannot make the k = 2 entry, which would need k = 0; Init supplies that
// one.
double TEPart(int32_t k, bool parallel, int32_t p, int32_t q) {
  return QuantumNumber::Minus(q + 4 - k) * std::sqrt(double(k + 1)) *
         NJ::ThreeJ(2, p, k - 2, -p - q, k, q) * OscFields::TE(2, p, parallel) *
         OscFields::TE(k - 2, -p - q, parallel);
}

} // namespace

namespace OscFields {
// The order must follow TDirection, because the setting's number is cast straight to that enum.
const char* const DirectionNames[5] = {"Random", "Parallel", "Perpendicular", "Circular", nullptr};
}

ORV_CLASS_INFO(TOscillatingField, ",Strength=1",
               Props::Float<&P::GetParameter, &P::SetParameter>("Strength", 1))
ORV_CLASS_INFO(TPolarization, "",
               Props::Enum<&PP::GetSetting, &PP::SetSetting>("Direction", 1,
                                                             OscFields::DirectionInfo))

TOscillatingField::TOscillatingField(TMNode* owner) : TMNode(owner) {
  UnscaledParameters += ",Strength";
}

std::string TOscillatingField::HelpOnParameter(int32_t i) const {
  if (i == pStrength)
    return "Relative strength of field - note that the relative intensity is proportional to the "
           "square of this value.";
  return TMNode::HelpOnParameter(i);
}

void TOscillatingField::SetModified(bool value, TMNode* source) {
  TMNode::SetModified(value, source);
  if (value)
    if (auto* m = dynamic_cast<TMixture*>(Root())) m->ClearCache(true);
}

MNodeColour::TValueNameList TPolarization::GetSettingsNames(int32_t i, int32_t& first) const {
  MNodeColour::TValueNameList names = TOscillatingField::GetSettingsNames(i, first);
  if (SameText(GetSettingNames(i), "Direction")) {
    first = 0;
    return OscFields::DirectionNames;
  }
  return names;
}

namespace OscFields {

double TE(int32_t k, int32_t q, bool parallel) {
  const int32_t n = TableIndex(k);
  if (parallel) {
    if (q != 0) return 0;
    if (n < g_parallelCount.load(std::memory_order_acquire)) return g_parallel[size_t(n)];
    MNode::MustBeSerial();
    // The recursion stores the lower ranks first, so publishing n + 1 never covers an unfinished
    // slot.
    const double value = TEPart(k, true, 0, 0);
    g_parallel[size_t(n)] = value;
    if (g_parallelCount.load() < n + 1) g_parallelCount.store(n + 1, std::memory_order_release);
    return value;
  }
  // Keeps (k + q) / 2 inside the k + 1 entries. TEPart relies on the zero when -p - q exceeds the
  // lower rank.
  if (std::abs(q) > k) return 0;
  if (n >= g_perpendicularCount.load(std::memory_order_acquire)) {
    MNode::MustBeSerial();
    auto entry = std::make_unique<double[]>(size_t(k) + 1);
    const int32_t length = k + 1;
    // Slots run from 0 to k: for k = 4, q = -4 goes to slot 0 and q = 2 to slot 3.
    for (int32_t qq = -k; qq <= k; qq += 2)
      entry[size_t((k + qq) / 2)] =
          TEPart(k, false, -2, qq) + TEPart(k, false, 0, qq) + TEPart(k, false, 2, qq);
    g_perpendicular[size_t(n)] = std::move(entry);
    g_perpendicularLength[size_t(n)] = length;
    if (g_perpendicularCount.load() < n + 1)
      g_perpendicularCount.store(n + 1, std::memory_order_release);
  }
  return g_perpendicular[size_t(n)][size_t((k + q) / 2)];
}

void NeedRank(int32_t k) {
  while (k > g_currentMaxRank) {
    MNode::MustBeSerial();
    const int32_t r = g_currentMaxRank + 2;
    TE(r, 0, true);
    for (int32_t q = -r; q <= r; q += 2)
      TE(r, q, false);
    g_currentMaxRank = r;
  }
}

double MFactor(int32_t F1, int32_t M1, int32_t k, int32_t F2, int32_t M2, const TSimulation* sim) {
  auto tkp = [&](int32_t p) {
    return QuantumNumber::Minus(F1 - M1) * NJ::ThreeJ(F1, -M1, k, p, F2, M2);
  };
  const int32_t dM = M1 - M2;
  auto polFactor = [&](TDirection d) -> double {
    switch (d) {
    case TDirection::poRandom:
      return std::abs(dM) <= k ? tkp(dM) / std::sqrt(double(k + 1)) : 0;
    case TDirection::poParallel:
      return M2 == M1 ? tkp(0) * TE(k, 0, true) : 0;
    case TDirection::poPerpendicular:
      return tkp(dM) * TE(k, dM, false);
    case TDirection::poCircular:
      // The 3-j symbol vanishes unless M1 - M2 = k, so with k = 2 only a change of M by +1
      // survives.
      return tkp(k);
    default:
      return 0;
    }
  };
  if (!sim) return tkp(0);
  double sum = 0;
  bool polarized = false;
  for (int32_t i = 0; i < sim->Count(); ++i)
    if (auto* p = dynamic_cast<const TPolarization*>(sim->GetItem(i))) {
      // Set even when Strength is 0: a lone field of zero strength gives 0, not the unpolarized
      // factor.
      polarized = true;
      sum += p->GetParameter(TOscillatingField::pStrength) *
             polFactor(p->GetDirection(TPolarization::sDirection));
    }
  // A simulation with other children (a line shape, say) but no light of its
  // own is unpolarized, not dark.
  return polarized ? sum : polFactor(TDirection::poRandom);
}

int32_t ParallelCount() {
  return g_parallelCount.load();
}
int32_t PerpendicularCount() {
  return g_perpendicularCount.load();
}
int32_t PerpendicularLength(int32_t n) {
  RangeCheck(n, 0, g_perpendicularCount.load() - 1);
  return g_perpendicularLength[size_t(n)];
}
int32_t CurrentMaxRank() {
  return g_currentMaxRank;
}

void RegisterClasses() {
  MNode::RegisterClass<TPolarization, TSimulation>();
}

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  // Rank 1 is a unit vector in spherical components: along z for parallel, along x for
  // perpendicular, where slots 0, 1, 2 are q = -2, 0, 2.
  g_parallel[0] = 1;
  g_parallelCount.store(1);
  auto first = std::make_unique<double[]>(3);
  first[0] = 1 / std::sqrt(2.0);
  first[1] = 0;
  first[2] = -1 / std::sqrt(2.0);
  g_perpendicular[0] = std::move(first);
  g_perpendicularLength[0] = 3;
  g_perpendicularCount.store(1);
  g_currentMaxRank = 2;
  RegisterClasses();
}

} // namespace OscFields
