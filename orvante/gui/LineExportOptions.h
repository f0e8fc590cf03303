// The "Line List Export Options" dialog: how the calculated line list is
// written (format, listing level, the threshold below which lines are
// dropped and the quantity it applies to, only lines in the plot range).
// One instance keeps its values from one export to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvante/node/MNodePaths.h"
#include "wutils/gui/HelpForm.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class TFixedSpin;

// What the export reads after OK.
struct TLineExportChoice {
  int32_t FormatPosition = 0; // 4: "Fit File Format", told apart from "Info+Text"
  TPrintLevel Level = TPrintLevel::plLineList;
  double Threshold = 0;  // fraction of the strongest line; 0 or less writes all
  int32_t AppliesTo = 0; // 0 intensity, 1 strength, 2 Einstein A
  bool InPlotRange = false;
};

namespace LineExportOptions {
// The formats in list order.
const std::vector<std::string>& FormatNames();
// The list position the file name's extension selects (case ignored);
// "Fit File Format" is never chosen this way.
int32_t DefaultFormatFor(const std::string& fileName);
TPrintLevel PrintLevelFor(int32_t formatPosition);
// The threshold arrows step by decades; a value not above 0 counts as 1e-06.
double DecadeStep(double value, int32_t direction);
} // namespace LineExportOptions

class TLineExportOptions : public THelpForm {
  Q_OBJECT
public:
  explicit TLineExportOptions(QWidget* parent = nullptr);

  TFixedSpin* ThresholdSpin;
  QButtonGroup* ThresholdAppliesTo;
  QCheckBox* InPlotRangeCheck;
  QComboBox* FileFormat;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  void SetDefaultType(const std::string& fileName);
  TPrintLevel PrintLevel() const;
  // SetDefaultType, then the dialog; nothing when cancelled.
  std::optional<TLineExportChoice> Execute(const std::string& fileName);
  // The one instance, made on first use.
  static TLineExportOptions* Instance();
};
