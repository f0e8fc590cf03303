// The "Intensity Residuals" window: a line residual window preset for
// intensity fits (observed over calculated intensity times population
// against the state energy, logarithmic), placed on its first showing in
// the strip right of the main window.
#pragma once

#include <string>

#include "orvante/gui/LineResidFrm.h"

class TIntensityResidualsForm : public TLineResidualForm {
  Q_OBJECT
public:
  explicit TIntensityResidualsForm(QWidget* parent = nullptr);
  ~TIntensityResidualsForm() override;
  std::string FormSettingsName() const override { return "IntensityResiduals"; }
  void ArrangeForm(const QRect& area) override;
};

namespace IntensityResidualFrm {
TIntensityResidualsForm* IntensityResidualsForm();
// Made once; it takes the line window's intensity fits' plotters.
TIntensityResidualsForm* MakeIntensityResidualsForm();
void FreeIntensityResidualsForm();
} // namespace IntensityResidualFrm
