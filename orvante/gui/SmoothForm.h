// The "Smoothing Options" dialog: width, derivative order and polynomial
// order of a smoothing by local polynomial fits, kept consistent while the
// user types (polynomial order at least the derivative order rounded up to
// even, width above the polynomial order). One instance keeps its values.
#pragma once

#include <cstdint>
#include <optional>

#include "wutils/gui/HelpForm.h"

class QPushButton;
class TSpinBox;

struct TSmoothChoice {
  int32_t Width = 21;
  int32_t Derivative = 0;
  int32_t Polynomial = 2;
};

namespace SmoothForm {
// The polynomial order and its least value after a derivative order is set.
struct TPolyRule {
  int32_t Polynomial, Minimum;
};
TPolyRule ForDerivative(int32_t derivative, int32_t polynomial);
// The width and its least value after a polynomial order is set.
struct TWidthRule {
  int32_t Width, Minimum;
};
TWidthRule ForPolynomial(int32_t polynomial, int32_t width);
} // namespace SmoothForm

class TSmoothForm : public THelpForm {
  Q_OBJECT
public:
  explicit TSmoothForm(QWidget* parent = nullptr);

  TSpinBox* WidthSpinBox;
  TSpinBox* DerivativeSpinBox;
  TSpinBox* PolySpinBox;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  void DerivativeSpinBoxChange();
  void PolySpinBoxChange();
  // The dialog; (width, derivative, polynomial) on OK.
  std::optional<TSmoothChoice> Execute();
  static TSmoothForm* Instance();
};
