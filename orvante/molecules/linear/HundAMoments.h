// The transition-moment kinds of linear molecules beyond the engine's own.
#pragma once

#include <cstdint>
#include <string>

#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/linear/HundA.h"

// ---- A spin magnetic transition moment with a change in Lambda.
class TSpinParityTransitionMoment : public TSpinTransitionMoment {
  ORV_CLASS(TSpinParityTransitionMoment, TSpinTransitionMoment)
public:
  enum TIndex : int32_t { sLambda = 3 };
  using TSpinTransitionMoment::TSpinTransitionMoment;
  // Doubled; its sign is that of the change of Sigma that goes with it.
  int32_t LambdaChange() const { return GetSetting(sLambda); }
  std::string PairName() const override;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsSettingQuantum(int32_t i) const override {
    return i == sLambda || TSpinTransitionMoment::IsSettingQuantum(i);
  }
};
