// A spin box for a quantum number held doubled (half-integers exact) and
// shown in a quantum-number format; boxes that follow the program-wide
// format are re-formatted together when it changes.
#pragma once

#include "utils/QuantumNumber.h"
#include "wutils/gui/NewSpin.h"

class TQuantumSpin : public TSpinBox {
  Q_OBJECT
public:
  explicit TQuantumSpin(QWidget* parent = nullptr);

  TQuantumNumberFormat Format() const { return m_format; }
  // Re-reads the value and shows it in the new format: the text changes,
  // the value does not.
  void SetFormat(TQuantumNumberFormat format);
  bool UseGlobalFormat() const { return m_useGlobal; }
  void SetUseGlobalFormat(bool value);

protected:
  void DoGetIntegerValue(int32_t& newValue, const std::string& text, bool& stringValid) override;
  void DoSetIntegerValue(int32_t newValue, std::string& newText) override;

private:
  TQuantumNumberFormat m_format = TQuantumNumberFormat::qftJ;
  bool m_useGlobal = false;
};

namespace QuantumSpin {
TQuantumNumberFormat GlobalQuantumNumberFormat();
// Stores the format and re-formats every open box that follows it.
void SetGlobalQuantumNumberFormat(TQuantumNumberFormat format);
} // namespace QuantumSpin
