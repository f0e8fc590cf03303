// The record of one observed line or value, as read and as a fit evaluates
// it, and what the model's branch-label readers call back into.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvante/engine/ModelTypes.h"
#include "orvante/engine/StaticField.h"

class TManifold;

enum class TObsType : uint8_t {
  obLine,
  obContour,
  obIntensity,
  obELower,
  obEUpper,
  obParameter,
  obExpression,
  obCDLower,
  obCDUpper
};
enum class TObsFlag : uint8_t {
  ofICalcSet,
  ofCalculatedSet,
  ofRegenerateLabel,
  ofCD,
  ofOMC,
  ofTrial,
  ofOffset,
  ofBlend
};
using TObsFlags = EnumSet<TObsFlag>;

// One observed line or value, as read and as a fit evaluates it.
struct TObservation {
  double Value = 0;
  double Weight = 1;
  double Calculated = 0;
  double Intensity = 0;
  double ICalc = 0;
  double IntensityWeight = 1;
  TStaticFields Fields;
  std::vector<double> Values;
  double BlendWeight = 0;
  TManifold* UpperManifold = nullptr;
  TManifold* LowerManifold = nullptr;
  TMNode* Target = nullptr;
  int32_t UpperJ = 0;
  int32_t LowerJ = 0;
  int8_t UpperSym = -1;
  int8_t LowerSym = -1;
  int16_t UpperNumber = 0;
  int16_t LowerNumber = 0;
  int16_t UpperIndex = 0;
  int16_t LowerIndex = 0;
  std::string Name;
  std::string Source;
  int32_t LineNumber = 0;
  int32_t Colour = Mixture::ColourNone;
  uint8_t OmitNuclei = 0;
  TObsType ObsType = TObsType::obLine;
  TObsFlags Flags;
  TQuantumNumberFormat QuantumNumberFormat = TQuantumNumberFormat::qftJ;
  TIntensityUnits IntensityUnits = TIntensityUnits::Arbitrary;
  int16_t Adjustment = -1;

  // Resets what the reader does not set for every observation; the value,
  // weights, quantum numbers, level indexes and source stay.
  void Clear();
};
using PObservation = TObservation*;
// Jobs on workers hold the array while they run.
using TObservationArray = std::shared_ptr<std::vector<TObservation>>;

// What the model's branch-label readers call back into.
class TObservationsReaderBase {
public:
  virtual ~TObservationsReaderBase() = default;
  // A doubled quantum number in the reader's format; true when the text is bad.
  virtual bool ReadQuantumNumber(int32_t& value, const std::string& text) = 0;
  virtual void ReportError(const std::string& msg) = 0;
  virtual std::string NextItem() = 0;

  int32_t BranchRank = 2;  // doubled rank of the transition the labels belong to
  int32_t RemoveSpins = 0; // nuclear spins left out of the coupling
  int32_t DefaultSymmetry = -1;
};
