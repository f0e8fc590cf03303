// Formulas that replace the population factor of a manifold's levels, and
// the width and line shape of a state's levels.
#pragma once

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/StateFunctions.h"

// Under a manifold: the population factor of each level.
class TCustomPopulationFunction : public TPopulationFunction {
  ORV_CLASS(TCustomPopulationFunction, TPopulationFunction)
public:
  using TPopulationFunction::TPopulationFunction;
  void Population(double& F, TEigenvalues* Block, int32_t Level, TSimulation* Simulation,
                  std::unique_ptr<Exception>& Problem, int32_t SpinMode) override;
  std::string HelpOnSetting(int32_t i) const override;
  static bool ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* parent);
};

// Under a state: the width of each level the state dominates.
class TCustomWidthFunction : public TWidthFunction {
  ORV_CLASS(TCustomWidthFunction, TWidthFunction)
public:
  using TWidthFunction::TWidthFunction;
  void Width(double& W, TEigenvalues* Block, int32_t Level) override;
  std::string HelpOnSetting(int32_t i) const override;
  static bool ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* parent);
};

// Under a state: the line shape at offset x of each level.
class TCustomLineshapeFunction : public TLineShapeFunction {
  ORV_CLASS(TCustomLineshapeFunction, TLineShapeFunction)
public:
  using TLineShapeFunction::TLineShapeFunction;
  void SetupVariables() override;
  void PrepareLineshape(TEigenvalues* Block, int32_t Level) override;
  double LineshapeValue(double X) override;
  std::string HelpOnSetting(int32_t i) const override;
  static bool ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* parent);
  TVariable *Vx = nullptr, *VStrength = nullptr, *VFrequency = nullptr;
};

namespace PopFunc {
// Registers the three classes, each with tables as children.
void Init();
} // namespace PopFunc
