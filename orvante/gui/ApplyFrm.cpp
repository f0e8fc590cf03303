/*
 * Asks the user to choose one overlay in a modal dialog, with an optional check box and text
 * field. PromptForOverlay first makes sure there is something to offer, then builds the form on
 * the stack, fills it through StuffComboBox and copies the answers back after OK. The combo box
 * holds only texts; m_choices keeps the matching nodes in the same order, so a row's index is the
 * one link between what is seen and what Selected returns.
 */
#include "orvante/gui/ApplyFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "orvante/node/Global.h"
#include "utils/UCompat.h"

TApplyForm::TApplyForm(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("ApplyForm"));
  setWindowTitle(QStringLiteral("Apply Calibration To"));
  Label1 = new QLabel(QStringLiteral("O&verlay"), this);
  OverlayComboBox = new QComboBox(this);
  OverlayComboBox->setObjectName(QStringLiteral("OverlayComboBox"));
  OverlayComboBox->setToolTip(QStringLiteral("Set left hand object"));
  OverlayComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  OverlayComboBox->setMinimumContentsLength(16);
  Label1->setBuddy(OverlayComboBox);
  CheckBox = new QCheckBox(this);
  CheckBox->setObjectName(QStringLiteral("CheckBox"));
  ValueLabel = new QLabel(this);
  ValueLabel->setObjectName(QStringLiteral("ValueLabel"));
  ValueText = new QLineEdit(this);
  ValueText->setObjectName(QStringLiteral("ValueText"));
  ValueLabel->setBuddy(ValueText);
  // The value row starts hidden; PromptForOverlay shows it when it gets a value caption.
  ValueLabel->hide();
  ValueText->hide();

  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  OKButton->setDefault(true);
  // accept() makes exec() return Accepted, the one result for which PromptForOverlay reads the
  // controls.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(OverlayComboBox, 0, 1);
  grid->addWidget(CheckBox, 1, 1);
  grid->addWidget(ValueLabel, 2, 0);
  grid->addWidget(ValueText, 2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  // The window's minimum size follows the layout's, so a value row shown later still gets its
  // space.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
}

// Replaces m_choices and the entries together, in the same order. Sorting the combo box or adding
// an entry to it alone would make Selected return the wrong node.
void TApplyForm::StuffComboBox(TMNode* parent, TMNodeClass cls, bool allOption,
                               const TMNode* exclude, bool lineListsOnly) {
  m_choices = ApplyFrm::SuitableOverlays(parent, cls, allOption, exclude, lineListsOnly);
  OverlayComboBox->clear();
  for (const auto& c : m_choices)
    OverlayComboBox->addItem(QString::fromStdString(c.Text));
  if (!m_choices.empty()) OverlayComboBox->setCurrentIndex(0);
}

// An empty combo box has index -1, which gives nullptr.
TMNode* TApplyForm::Selected() const {
  const int i = OverlayComboBox->currentIndex();
  return i >= 0 && size_t(i) < m_choices.size() ? m_choices[size_t(i)].Node : nullptr;
}

namespace ApplyFrm {

TMNode* PromptForOverlay(QWidget* owner, const std::string& caption, bool& checked,
                         const std::string& checkCaption, bool allOption, std::string& value,
                         const std::string& valueCaption, TMNodeClass cls, const TMNode* exclude,
                         bool lineListsOnly) {
  TMNode* collection = Global::GlobalOverlays();
  // StuffComboBox builds this list again from the same arguments. A filter changed in one call and
  // not in the other could open an empty dialog.
  if (SuitableOverlays(collection, cls, allOption, exclude, lineListsOnly).empty())
    throw EReportException("No suitable overlays");
  TApplyForm form(owner);
  const bool withCheck = !checkCaption.empty();
  // The constructor leaves the check box visible, so it has to be hidden here when there is no
  // caption.
  form.CheckBox->setVisible(withCheck);
  if (withCheck) {
    form.CheckBox->setText(QString::fromStdString(checkCaption));
    form.CheckBox->setChecked(checked);
  }
  const bool withValue = !valueCaption.empty();
  if (withValue) {
    form.ValueLabel->setText(QString::fromStdString(valueCaption + " :"));
    form.ValueText->setText(QString::fromStdString(value));
  }
  form.ValueLabel->setVisible(withValue);
  form.ValueText->setVisible(withValue);
  form.StuffComboBox(collection, cls, allOption, exclude, lineListsOnly);
  form.setWindowTitle(QString::fromStdString(caption));
  // Leaving here on cancel comes before the two writes to the caller's variables.
  if (form.exec() != QDialog::Accepted) return nullptr;
  if (withCheck) checked = form.CheckBox->isChecked();
  if (withValue) value = form.ValueText->text().toStdString();
  return form.Selected();
}

} // namespace ApplyFrm
