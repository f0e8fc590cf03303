// The "Nearest Lines" window: a line residual window whose plot shows the
// observed lines of the line-list overlay near each calculated transition,
// up to a maximum distance and with an offset, optionally only transitions
// that satisfy a common difference to a tolerance, and optionally marking
// transitions with no line in range. The plotter draws; this window only
// feeds it its settings.
#pragma once

#include <string>

#include "orvante/gui/LineResidFrm.h"

class QCheckBox;
class QLabel;
class TFixedSpin;

class TNearestLineForm : public TLineResidualForm {
  Q_OBJECT
public:
  explicit TNearestLineForm(QWidget* parent = nullptr);
  ~TNearestLineForm() override;
  std::string FormSettingsName() const override { return "NearestLines"; }

  // The range, offset, highlight and tolerance into the plotter first.
  void YAxisChange() override;

  QLabel* YrangeLabel;
  TFixedSpin* YrangeSpin;
  QLabel* Label1;
  TFixedSpin* OffsetSpin;
  TFixedSpin* CDFilterValue;
  QCheckBox* CDFilterEnabled;
  QCheckBox* Missing;
};

namespace NearestLineFrm {
TNearestLineForm* NearestLineForm();
// Made once; it takes the line window's fits' plotters while it is shown.
TNearestLineForm* MakeNearestLineForm();
void FreeNearestLineForm();
} // namespace NearestLineFrm
