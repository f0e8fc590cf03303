// The molecular iodine B-X reference spectrum: the term values of both
// electronic states from built-in fits, and the overlay that draws the
// spectrum as a calibration source.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "utils/MathSup.h"

// Term values of one electronic state of I2: E(v, J) is a polynomial in
// J(J+1) whose coefficients Y[v][k] come from fits in v.
class TI2State {
public:
  explicit TI2State(int32_t vMax);
  // Appends rotational column k to every level. The fit holds up to
  // |validTo|; a negative validTo means the polynomial gives log10 of the
  // magnitude. x = v + 1/2 when halfInteger, else v.
  void Add(int32_t validTo, std::span<const double> coefficients, int32_t scale, bool halfInteger);
  double E(int32_t v, double J) const;
  // "v = ", then one line per coefficient and an empty line, to the log.
  void ShowConstants(int32_t v) const;

  int32_t VMax;
  std::vector<TDoubleArray> Y;
};

namespace I2 {
// The ground state X (levels 0..78) and the excited state B (0..72); built
// by Init, freed by Done.
extern TI2State* I2X;
extern TI2State* I2B;

void Init();
void Done();
} // namespace I2
