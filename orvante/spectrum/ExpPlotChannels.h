// Calculated channels: expressions attached to an experimental spectrum that
// replace its intensities (with their uncertainties) or its intensity
// weights point by point. The overlay applies them at its fix-up and drops
// their values before any edit and before it is written, so a stored file
// holds the measured values and the expression.
#pragma once

#include <cstdint>

#include "orvante/engine/MNodeExprTables.h"

class TExperimentalPlot;

class TCalculatedChannel : public TMNodeExprVarsNoConstants {
  ORV_CLASS(TCalculatedChannel, TMNodeExprVarsNoConstants)
public:
  using TMNodeExprVarsNoConstants::TMNodeExprVarsNoConstants;

  // Applies the channel to the used points of its overlay, once until the
  // corrected values are dropped.
  void DoCorrection();
  virtual void SaveOriginalChannels() = 0;
  virtual void CalculatePoint(int32_t k) = 0;

  void ClearCache(bool recursive) override;
  std::unique_ptr<Exception> FixupProperties() override;
  void CycleUnits() override;
  void SetupVariables() override;

  TVariable* N = nullptr;
  TVariable* X = nullptr;
  TVariable* Y = nullptr;
  TVariable* W = nullptr;
  TVariable* WY = nullptr;
  TVariable* I = nullptr;
  bool Applied = false;

protected:
  TExperimentalPlot* Plot() const;
};

// The intensities; the y weights follow by evaluating at intensity + weight.
class TIntensityCorrection : public TCalculatedChannel {
  ORV_CLASS(TIntensityCorrection, TCalculatedChannel)
public:
  using TCalculatedChannel::TCalculatedChannel;
  void SaveOriginalChannels() override;
  void CalculatePoint(int32_t k) override;
};

// The intensity weights; an overlay without them gets them, 0 outside the
// used points.
class TCalculatedIWeight : public TCalculatedChannel {
  ORV_CLASS(TCalculatedIWeight, TCalculatedChannel)
public:
  using TCalculatedChannel::TCalculatedChannel;
  void SaveOriginalChannels() override;
  void CalculatePoint(int32_t k) override;
};

namespace ExpPlotChannels {
inline constexpr const char* CorrectionTime = "Intensity Correction";
// The channels under the overlay, and the tables under each channel.
void RegisterClasses();
} // namespace ExpPlotChannels
