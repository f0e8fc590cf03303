/*
 * Runs the modal dialog that asks how a line list is to be exported and hands the answers back as
 * one plain value. The free functions hold the rules that need no window: which list position a
 * file extension selects, which print level a position stands for, and how the threshold steps.
 * Execute ties them together by presetting the format, running the dialog and reading the controls
 * after OK. The position in the format list is the key they share, so the names and both mappings
 * must keep the same order.
 */
#include "orvante/gui/LineExportOptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "utils/RunTime.h"
#include "wutils/gui/NewSpin.h"

namespace LineExportOptions {

const std::vector<std::string>& FormatNames() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const std::vector<std::string> names{"Info+Text", "Text", "CSV", "Binary",
                                              "Fit File Format"};
  return names;
}

int32_t DefaultFormatFor(const std::string& fileName) {
  const size_t dot = fileName.find_last_of('.');
  const size_t slash = fileName.find_last_of("/\\");
  // A dot before the last slash belongs to a directory name. In "runs.v2/lines" the dot is at 4
  // and the slash at 7, so the name counts as having no extension and gives 0.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  const std::string ext = fileName.substr(dot);
  if (SameText(ext, ".csv")) return 2;
  if (SameText(ext, ".txt")) return 1;
  if (SameText(ext, ".bin")) return 3;
  return 0;
}

TPrintLevel PrintLevelFor(int32_t formatPosition) {
  switch (formatPosition) {
  case 1:
    return TPrintLevel::plText;
  case 2:
    return TPrintLevel::plCSV;
  case 3:
    return TPrintLevel::plBinary;
  default:
    // Positions 0 and 4 both end here, and so does the -1 of a combo box without a current entry,
    // which is why the choice carries FormatPosition beside the level.
    return TPrintLevel::plLineList;
  }
}

double DecadeStep(double value, int32_t direction) {
  // Written as a negated test so that NaN is caught as well as 0 and negatives. From 0, a step up
  // gives 1e-05 and a step down 1e-07.
  if (!(value > 0)) value = 1e-06;
  // The sign of the direction decides, not its size: 5 moves one decade just as 1 does, and 0
  // counts as up.
  return direction >= 0 ? value * 10 : value * 0.1;
}

} // namespace LineExportOptions

TLineExportOptions::TLineExportOptions(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("LineExportOptions"));
  setWindowTitle(QStringLiteral("Line List Export Options"));

  FileFormat = new QComboBox(this);
  FileFormat->setObjectName(QStringLiteral("FileFormat"));
  for (const std::string& name : LineExportOptions::FormatNames())
    FileFormat->addItem(QString::fromStdString(name));
  FileFormat->setCurrentIndex(0);

  ThresholdSpin = new TFixedSpin(this);
  ThresholdSpin->setObjectName(QStringLiteral("ThresholdSpin"));
  ThresholdSpin->SetPlaces(-1);
  ThresholdSpin->MinValue = 0;
  ThresholdSpin->MaxValue = 1;
  ThresholdSpin->SetValue(1e-06);
  ThresholdSpin->setToolTip(
      QStringLiteral("Discard transitions below this fraction of the strongest"));
  ThresholdSpin->OnIncrement = [](TFixedSpin*, double& newValue, double lastValue, int32_t n) {
    // Computed from the last value and written over the proposed one, so the arrows multiply or
    // divide by ten instead of adding.
    newValue = LineExportOptions::DecadeStep(lastValue, n);
  };

  auto* group = new QGroupBox(QStringLiteral("Theshold Applies To:"), this);
  group->setObjectName(QStringLiteral("ThresholdAppliesToGroup"));
  auto* groupLayout = new QVBoxLayout(group);
  ThresholdAppliesTo = new QButtonGroup(this);
  const char* quantities[] = {"Intensity", "Strength", "Einstein A"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(QString::fromLatin1(quantities[i]), group);
    // The button id is the quantity's number, so checkedId() can be stored in AppliesTo without
    // translation.
    ThresholdAppliesTo->addButton(b, i);
    groupLayout->addWidget(b);
  }
  ThresholdAppliesTo->button(0)->setChecked(true);

  InPlotRangeCheck = new QCheckBox(QStringLiteral("Only In Plot Range"), this);
  InPlotRangeCheck->setObjectName(QStringLiteral("InPlotRangeCheck"));
  InPlotRangeCheck->setToolTip(QStringLiteral("Check to include lines in plot range only"));

  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  OKButton->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  auto* formatLabel = new QLabel(QStringLiteral("&Format:"), this);
  formatLabel->setBuddy(FileFormat);
  form->addRow(formatLabel, FileFormat);
  auto* thresholdLabel = new QLabel(QStringLiteral("Discard below:"), this);
  thresholdLabel->setBuddy(ThresholdSpin->Edit());
  form->addRow(thresholdLabel, ThresholdSpin);
  ThresholdSpin->setMinimumWidth(
      QFontMetrics(font()).horizontalAdvance(QStringLiteral("0.000000000")));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(group);
  layout->addWidget(InPlotRangeCheck);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
}

void TLineExportOptions::SetDefaultType(const std::string& fileName) {
  FileFormat->setCurrentIndex(LineExportOptions::DefaultFormatFor(fileName));
}

TPrintLevel TLineExportOptions::PrintLevel() const {
  return LineExportOptions::PrintLevelFor(FileFormat->currentIndex());
}

std::optional<TLineExportChoice> TLineExportOptions::Execute(const std::string& fileName) {
  // Run on each call, so a format picked for an earlier export does not carry over, while the
  // threshold, its quantity and the range check do.
  SetDefaultType(fileName);
  if (exec() != QDialog::Accepted) return std::nullopt;
  TLineExportChoice choice;
  choice.FormatPosition = FileFormat->currentIndex();
  choice.Level = PrintLevel();
  choice.Threshold = ThresholdSpin->GetValue();
  // checkedId() is -1 when no button is checked; that falls back to 0, intensity.
  choice.AppliesTo = std::max(ThresholdAppliesTo->checkedId(), 0);
  choice.InPlotRange = InPlotRangeCheck->isChecked();
  return choice;
}

TLineExportOptions* TLineExportOptions::Instance() {
  // QPointer turns null when the dialog is destroyed, so a later call builds a new one instead of
  // returning a dangling pointer.
  static QPointer<TLineExportOptions> instance;
  if (!instance) instance = new TLineExportOptions(nullptr);
  return instance.data();
}
