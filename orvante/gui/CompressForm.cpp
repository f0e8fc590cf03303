/*
 * Builds a dialog in which one of two averaging choices is active, and keeps the number field of
 * the other choice disabled. Clicks, programmatic toggles, key releases and focus changes all lead
 * to the same enabling method, which reads the radio buttons afresh and so can run any number of
 * times. One shared instance is handed out, and it is made again if it has been destroyed.
 */
#include "orvante/gui/CompressForm.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "wutils/gui/NewSpin.h"

TCompressForm::TCompressForm(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("CompressForm"));
  setWindowTitle(QStringLiteral("Compress"));

  GroupBox = new QGroupBox(QStringLiteral("Average Over:"), this);
  // Both radio buttons have the group box as parent, which is what makes them exclude each other.
  EquallySpacedRadioButton = new QRadioButton(QStringLiteral("Fixed &Number of Points"), GroupBox);
  EquallySpacedRadioButton->setObjectName(QStringLiteral("EquallySpacedRadioButton"));
  EquallySpacedRadioButton->setChecked(true);
  nPointsSpin = new TSpinBox(GroupBox);
  nPointsSpin->setObjectName(QStringLiteral("nPointsSpin"));
  nPointsSpin->setToolTip(QStringLiteral("Number of points to combine"));
  nPointsSpin->MinValue = 2;
  nPointsSpin->MaxValue = 10000;
  nPointsSpin->SetValue(2);
  xIntervalRadioButton = new QRadioButton(QStringLiteral("&x Axis Interval:"), GroupBox);
  xIntervalRadioButton->setObjectName(QStringLiteral("xIntervalRadioButton"));
  xIntervalSpin = new TFixedSpin(GroupBox);
  xIntervalSpin->setObjectName(QStringLiteral("xIntervalSpin"));
  xIntervalSpin->setToolTip(QStringLiteral("x Axis interval to average over"));
  xIntervalSpin->SetValue(0.1);

  // Ten digits in the dialog's own font, so the fields grow with the font instead of keeping a
  // fixed pixel width.
  const int fieldWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("0000000000"));
  nPointsSpin->setMinimumWidth(fieldWidth);
  xIntervalSpin->setMinimumWidth(fieldWidth);

  auto* grid = new QGridLayout(GroupBox);
  grid->addWidget(EquallySpacedRadioButton, 0, 0);
  grid->addWidget(nPointsSpin, 0, 1);
  grid->addWidget(xIntervalRadioButton, 1, 0);
  grid->addWidget(xIntervalSpin, 1, 1);

  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  OKButton->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox);
  layout->addWidget(buttons);
  // The layout's least size holds both spin boxes at their full width, so
  // narrowing the window stops before their arrows are cut off.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  for (QRadioButton* b : {EquallySpacedRadioButton, xIntervalRadioButton}) {
    // A click is reported for the user only, while toggled also fires when code changes the
    // choice, so both signals are needed to keep the fields right.
    connect(b, &QRadioButton::clicked, this, [this] { EquallySpacedRadioButtonClick(); });
    connect(b, &QRadioButton::toggled, this, [this] { EquallySpacedRadioButtonClick(); });
    b->installEventFilter(this);
  }
  // The keyboard focus goes to the inner editor of a spin box, so the filter watches that editor
  // and not the box around it.
  nPointsSpin->Edit()->installEventFilter(this);
  xIntervalSpin->Edit()->installEventFilter(this);
  // The default choice was set before the signals were connected, so the first enabling has to be
  // done by hand.
  EquallySpacedRadioButtonClick();
}

void TCompressForm::EquallySpacedRadioButtonClick() {
  nPointsSpin->setEnabled(EquallySpacedRadioButton->isChecked());
  xIntervalSpin->setEnabled(xIntervalRadioButton->isChecked());
}

bool TCompressForm::eventFilter(QObject* watched, QEvent* event) {
  // Moving between the radio buttons with the keys, or into a field,
  // updates the enabling as a click does.
  if (event->type() == QEvent::KeyRelease || event->type() == QEvent::FocusIn)
    EquallySpacedRadioButtonClick();
  return THelpForm::eventFilter(watched, event);
}

int TCompressForm::MinimumWindowWidth() const {
  return layout()->minimumSize().width();
}

TCompressForm* TCompressForm::Instance() {
  // The dialog has no parent, and the guarded pointer turns null when it is deleted, so a later
  // call makes a new one instead of returning a dangling pointer.
  static QPointer<TCompressForm> instance;
  if (!instance) instance = new TCompressForm(nullptr);
  return instance.data();
}
