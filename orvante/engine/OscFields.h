// The light of field-resolved spectra: polarization nodes under a simulation
// and the factor that turns a reduced transition-moment element into the
// element between two M components for that light. Doubled quantum numbers
// throughout (a rank-1 operator has k = 2).
#pragma once

#include <cstdint>
#include <string_view>

#include "orvante/node/MNode.h"

class TSimulation;

enum class TDirection : uint8_t { poRandom, poParallel, poPerpendicular, poCircular };

namespace OscFields {
inline constexpr std::string_view DirectionNamesText[] = {"Random", "Parallel", "Perpendicular",
                                                          "Circular"};
inline constexpr EnumInfo DirectionInfo{"TDirection", 0, 3, DirectionNamesText};
extern const char* const DirectionNames[5]; // ends with nullptr
} // namespace OscFields

class TOscillatingField : public TMNode {
  ORV_CLASS(TOscillatingField, TMNode)
public:
  explicit TOscillatingField(TMNode* owner);
  enum : int32_t { pStrength = 1 };
  std::string HelpOnParameter(int32_t i) const override;
  // Every cached block and transition matrix may depend on the light.
  void SetModified(bool value, TMNode* source) override;
};

class TPolarization : public TOscillatingField {
  ORV_CLASS(TPolarization, TOscillatingField)
public:
  using TOscillatingField::TOscillatingField;
  enum : int32_t { sDirection = 1 };
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  TDirection GetDirection(int32_t i) const { return TDirection(GetSetting(i)); }
  void SetDirection(int32_t i, TDirection value) { SetSetting(i, int32_t(value)); }
};

namespace OscFields {

// The factor of the element between (F1, M1) and (F2, M2) of a rank-k
// operator under the simulation's light; a null simulation gives the
// plain coupling coefficient of Delta M = 0.
double MFactor(int32_t F1, int32_t M1, int32_t k, int32_t F2, int32_t M2, const TSimulation* sim);
// Completes the polarization tables up to rank k; main thread, before any
// calculation asks for that rank.
void NeedRank(int32_t k);
// A component of the rank-k polarization tensor, from the tables.
double TE(int32_t k, int32_t q, bool parallel);
// What the tables hold (for checks).
int32_t ParallelCount();
int32_t PerpendicularCount();
int32_t PerpendicularLength(int32_t n);
int32_t CurrentMaxRank();

// Registers the polarization node under the simulation.
void RegisterClasses();
void Init();

} // namespace OscFields
