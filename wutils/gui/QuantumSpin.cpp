/*
 * Puts the quantum-number format between the text of a spin box and its doubled integer value.
 * Reading and writing both convert by m_format and then pass on to TSpinBox. Boxes that follow the
 * program-wide format get it from g_global, and a change there goes through all widgets of the
 * application.
 */
#include "wutils/gui/QuantumSpin.h"

#include <QApplication>

namespace {
TQuantumNumberFormat g_global = TQuantumNumberFormat::qftJ;
}

TQuantumSpin::TQuantumSpin(QWidget* parent) : TSpinBox(parent) {
  // The value is held doubled, so a step of 2 is one whole unit: 3/2 (held as 3) goes to 5/2 (held
  // as 5).
  Increment = 2;
}

void TQuantumSpin::DoGetIntegerValue(int32_t& newValue, const std::string& text,
                                     bool& stringValid) {
  if (m_format != TQuantumNumberFormat::qft2J && !NewSpin::IsUnbegunEntry(text))
    stringValid = QuantumNumber::TryStrToQuantumNumber(text, newValue, m_format);
  TSpinBox::DoGetIntegerValue(newValue, text, stringValid);
}

void TQuantumSpin::DoSetIntegerValue(int32_t newValue, std::string& newText) {
  if (m_format != TQuantumNumberFormat::qft2J)
    newText = QuantumNumber::QuantumNumberToStr(newValue, m_format);
  TSpinBox::DoSetIntegerValue(newValue, newText);
}

void TQuantumSpin::SetFormat(TQuantumNumberFormat format) {
  if (format == m_format) return;
  // The value must be read before m_format changes, since the text on show is still written in the
  // old format.
  const int32_t v = GetValue();
  m_format = format;
  SetValue(v);
}

void TQuantumSpin::SetUseGlobalFormat(bool value) {
  m_useGlobal = value;
  if (value) SetFormat(g_global);
}

namespace QuantumSpin {

TQuantumNumberFormat GlobalQuantumNumberFormat() {
  return g_global;
}

void SetGlobalQuantumNumberFormat(TQuantumNumberFormat format) {
  if (format == g_global) return;
  g_global = format;
  // findChildren looks only below a widget, so a box that is itself a top-level window needs its
  // own test.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<TQuantumSpin*>(top); box && box->UseGlobalFormat())
      box->SetFormat(format);
    for (TQuantumSpin* box : top->findChildren<TQuantumSpin*>())
      if (box->UseGlobalFormat()) box->SetFormat(format);
  }
}

} // namespace QuantumSpin
