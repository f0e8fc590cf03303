/*
 * Runs a small modal dialog for three linked whole numbers and returns them when the user accepts.
 * The two rule functions hold the arithmetic, free of widgets, and the change handlers apply them
 * to the fields. Control runs one way, from derivative to polynomial order to width, so editing
 * the width moves nothing else.
 */
#include "orvante/gui/SmoothForm.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "wutils/gui/NewSpin.h"

namespace SmoothForm {

// Rounds an odd derivative up to even and raises the polynomial order to it if needed. Derivative
// 3 with polynomial 2 gives d = 4 and returns {4, 4}; derivative 0 with polynomial 6 returns {6,
// 2}, so an order already high enough is kept.
TPolyRule ForDerivative(int32_t derivative, int32_t polynomial) {
  const int32_t d = derivative % 2 != 0 ? derivative + 1 : derivative;
  return {std::max(polynomial, d), std::max(d, 2)};
}

// The width must exceed the polynomial order: order 6 with width 5 returns {7, 7}, while order 2
// with width 21 returns {21, 3}.
TWidthRule ForPolynomial(int32_t polynomial, int32_t width) {
  return {width <= polynomial ? polynomial + 1 : width, std::max(polynomial + 1, 3)};
}

} // namespace SmoothForm

namespace {

// The value the field shows now, without a warning box while typing; nothing
// for an entry that is not a number yet.
std::optional<int32_t> Shown(TSpinBox* box) {
  if (!box->CheckText(box->Text(), false)) return std::nullopt;
  return box->CurrentValue();
}

TSpinBox* MakeSpin(QWidget* parent, const char* name, int32_t min, int32_t max, int32_t value,
                   int32_t step) {
  auto* box = new TSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->MinValue = min;
  box->MaxValue = max;
  box->Increment = step;
  box->SetValue(value);
  return box;
}

} // namespace

TSmoothForm::TSmoothForm(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("SmoothForm"));
  setWindowTitle(QStringLiteral("Smoothing Options"));
  // Starting at 3 and moving by 2, the width steps through odd values, and the polynomial order
  // through even ones.
  WidthSpinBox = MakeSpin(this, "WidthSpinBox", 3, 10001, 21, 2);
  DerivativeSpinBox = MakeSpin(this, "DerivativeSpinBox", 0, 10, 0, 1);
  PolySpinBox = MakeSpin(this, "PolySpinBox", 2, 100, 2, 2);

  auto* form = new QFormLayout;
  const std::pair<const char*, TSpinBox*> rows[] = {
      {"&Width of smoothing function", WidthSpinBox},
      {"&Derivative Order (0 to smooth)", DerivativeSpinBox},
      {"&Fitting polynomial order", PolySpinBox}};
  const int fieldWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("000000")) * 2;
  for (const auto& [caption, box] : rows) {
    auto* label = new QLabel(QString::fromLatin1(caption), this);
    label->setBuddy(box->Edit());
    box->setMinimumWidth(fieldWidth);
    form->addRow(label, box);
  }

  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  OKButton->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  // Connected last, so the starting values set above do not run the handlers.
  connect(DerivativeSpinBox->Edit(), &QLineEdit::textChanged, this,
          [this] { DerivativeSpinBoxChange(); });
  connect(PolySpinBox->Edit(), &QLineEdit::textChanged, this, [this] { PolySpinBoxChange(); });
}

void TSmoothForm::DerivativeSpinBoxChange() {
  const auto d = Shown(DerivativeSpinBox);
  const auto p = Shown(PolySpinBox);
  if (!d || !p) return;
  const SmoothForm::TPolyRule rule = SmoothForm::ForDerivative(*d, *p);
  // The minimum goes up before the value. If the new value changes the field's text,
  // PolySpinBoxChange runs in turn and carries the change on to the width.
  PolySpinBox->MinValue = rule.Minimum;
  if (rule.Polynomial != *p) PolySpinBox->SetValue(rule.Polynomial);
}

void TSmoothForm::PolySpinBoxChange() {
  const auto p = Shown(PolySpinBox);
  const auto w = Shown(WidthSpinBox);
  if (!p || !w) return;
  const SmoothForm::TWidthRule rule = SmoothForm::ForPolynomial(*p, *w);
  WidthSpinBox->MinValue = rule.Minimum;
  if (rule.Width != *w) WidthSpinBox->SetValue(rule.Width);
}

std::optional<TSmoothChoice> TSmoothForm::Execute() {
  if (exec() != QDialog::Accepted) return std::nullopt;
  return TSmoothChoice{WidthSpinBox->GetValue(), DerivativeSpinBox->GetValue(),
                       PolySpinBox->GetValue()};
}

TSmoothForm* TSmoothForm::Instance() {
  // The QPointer turns null if the dialog is deleted elsewhere, and the next call then builds a
  // new one with the starting values.
  static QPointer<TSmoothForm> instance;
  if (!instance) instance = new TSmoothForm(nullptr);
  return instance.data();
}
