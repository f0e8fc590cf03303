/*
 * Builds the modal dialog that asks how raw binary numbers are stored and answers the loader's
 * options hook. MakeBinaryImportDlg creates the shared dialog and installs the hook; the hook
 * calls Execute, which copies the options into the controls with Show if they differ from m_shown,
 * runs the dialog and takes the controls back with Read. m_shown holds the options of the last
 * run, which is how text left in a field outlives a Cancel. FreeBinaryImportDlg removes the hook
 * before it deletes the dialog.
 */
#include "orvante/gui/BinaryImportDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "wutils/gui/NewSpin.h"

namespace {

// The QPointer turns null when the dialog is destroyed, by whatever means, so Instance() then
// makes a new one and a second delete through it does no harm.
QPointer<TBinaryImportDlg>& TheInstance() {
  static QPointer<TBinaryImportDlg> instance;
  return instance;
}

bool SameOptions(const TBinaryImportOptions& a, const TBinaryImportOptions& b) {
  return a.BytesPerValue == b.BytesPerValue && a.MSBFirst == b.MSBFirst && a.Signed == b.Signed &&
         a.SkipBytes == b.SkipBytes && a.NumberType == b.NumberType;
}

} // namespace

TBinaryImportDlg::TBinaryImportDlg(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("BinaryImportDlg"));
  setWindowTitle(QStringLiteral("Binary Import Options"));

  BytesPerValueSpin = new TSpinBox(this);
  BytesPerValueSpin->setObjectName(QStringLiteral("BytesPerValueSpin"));
  BytesPerValueSpin->MinValue = 1;
  BytesPerValueSpin->MaxValue = 16;
  BytesPerValueSpin->SetValue(2);
  auto* bytesLabel = new QLabel(QStringLiteral("Bytes per value:"), this);
  bytesLabel->setBuddy(BytesPerValueSpin->Edit());

  MSBCheck = new QCheckBox(QStringLiteral("Most Significant Byte First"), this);
  MSBCheck->setObjectName(QStringLiteral("MSBCheck"));
  MSBCheck->setChecked(true);
  SignedCheck = new QCheckBox(QStringLiteral("Signed Values"), this);
  SignedCheck->setObjectName(QStringLiteral("SignedCheck"));
  SignedCheck->setChecked(true);

  // No range: both limits 0.
  SkipSpin = new TSpinBox(this);
  SkipSpin->setObjectName(QStringLiteral("SkipSpin"));
  SkipSpin->SetValue(0);
  auto* skipLabel = new QLabel(QStringLiteral("Skip Bytes:"), this);
  skipLabel->setBuddy(SkipSpin->Edit());

  TypeRadioGroup = new QGroupBox(QStringLiteral("Number Type"), this);
  TypeRadioGroup->setObjectName(QStringLiteral("TypeRadioGroup"));
  TypeButtons = new QButtonGroup(this);
  auto* typeLayout = new QVBoxLayout(TypeRadioGroup);
  const char* types[] = {"Integer", "IEEE Floating Point", "Other Real"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(QString::fromLatin1(types[i]), TypeRadioGroup);
    // The button id is the NumberType value: Show looks a button up by it and Read returns it, so
    // the order of the captions fixes the meaning, with 1 for "IEEE Floating Point".
    TypeButtons->addButton(b, i);
    typeLayout->addWidget(b);
  }
  TypeButtons->button(0)->setChecked(true);

  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The fields wide enough for the largest skip a file may need.
  const int fieldWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("0000000000"));
  BytesPerValueSpin->setMinimumWidth(fieldWidth);
  SkipSpin->setMinimumWidth(fieldWidth);

  auto* grid = new QGridLayout;
  grid->addWidget(bytesLabel, 0, 0);
  grid->addWidget(BytesPerValueSpin, 0, 1);
  grid->addWidget(MSBCheck, 1, 0, 1, 2);
  grid->addWidget(SignedCheck, 2, 0, 1, 2);
  grid->addWidget(skipLabel, 3, 0);
  grid->addWidget(SkipSpin, 3, 1);
  grid->addWidget(TypeRadioGroup, 1, 2, 3, 1);
  grid->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // m_shown has to match the controls from the start, or the first Execute could skip Show while
  // the dialog displays something else.
  m_shown = Read(TBinaryImportOptions{});
}

void TBinaryImportDlg::OKClick() {
  // A field that is no number, or out of range, is shown and kept open.
  if (BytesPerValueSpin->CheckCurrentValue(true, false)) return;
  if (SkipSpin->CheckCurrentValue(true, false)) return;
  accept();
}

void TBinaryImportDlg::Show(const TBinaryImportOptions& o) {
  BytesPerValueSpin->SetValue(o.BytesPerValue);
  MSBCheck->setChecked(o.MSBFirst);
  SignedCheck->setChecked(o.Signed);
  SkipSpin->SetValue(o.SkipBytes);
  // button() gives null for an id outside 0 to 2; the earlier choice then stays checked and Read
  // returns that one. With Integer checked, a NumberType of 7 comes back as 0.
  if (QAbstractButton* b = TypeButtons->button(o.NumberType)) b->setChecked(true);
}

TBinaryImportOptions TBinaryImportDlg::Read(const TBinaryImportOptions& before) {
  TBinaryImportOptions o = before;
  // The text is tested before its value is taken, because after a Cancel the field may still hold
  // something that OKClick would have refused.
  if (BytesPerValueSpin->CheckText(BytesPerValueSpin->Text(), false))
    o.BytesPerValue = BytesPerValueSpin->CurrentValue();
  if (SkipSpin->CheckText(SkipSpin->Text(), false)) o.SkipBytes = SkipSpin->CurrentValue();
  o.MSBFirst = MSBCheck->isChecked();
  o.Signed = SignedCheck->isChecked();
  if (TypeButtons->checkedId() >= 0) o.NumberType = TypeButtons->checkedId();
  return o;
}

bool TBinaryImportDlg::Execute(TBinaryImportOptions& options) {
  // The controls are the choices: they are set only when someone else
  // changed the options, so a text typed before a Cancel is still there.
  if (!SameOptions(options, m_shown)) Show(options);
  const bool ok = exec() == QDialog::Accepted;
  options = Read(options);
  // If 12x is typed over a skip of 0 and the dialog is cancelled, Read keeps 0 and m_shown becomes
  // 0; the next call with 0 passes over Show, and 12x is still in the field.
  m_shown = options;
  return ok;
}

TBinaryImportDlg* TBinaryImportDlg::Instance() {
  QPointer<TBinaryImportDlg>& instance = TheInstance();
  if (!instance) instance = new TBinaryImportDlg(nullptr);
  return instance.data();
}

namespace BinaryImportDlg {

TBinaryImportDlg* MakeBinaryImportDlg() {
  TBinaryImportDlg* dlg = TBinaryImportDlg::Instance();
  // The hook asks Instance() at call time instead of holding dlg, so it does not depend on this
  // pointer staying valid.
  BinaryImport::OptionsHook = [](TBinaryImportOptions& o) {
    return TBinaryImportDlg::Instance()->Execute(o);
  };
  return dlg;
}

void FreeBinaryImportDlg() {
  // The hook goes first, since a call through it after the delete would make a fresh dialog by way
  // of Instance().
  BinaryImport::OptionsHook = nullptr;
  delete TheInstance().data();
}

} // namespace BinaryImportDlg
