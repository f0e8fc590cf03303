// The molecular iodine B-X reference spectrum: the term values of both
// electronic states from built-in fits, and the overlay that draws the
// spectrum as a calibration source.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvante/spectrum/CalSource.h"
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

// The B-X absorption spectrum of molecular iodine, in cm-1, for the range
// plotted.
class TI2 : public TCalculatedSource {
  ORV_CLASS(TI2, TCalculatedSource)
public:
  explicit TI2(TMNode* owner);
  enum : int32_t { pTemperature = 5 };
  enum : int32_t {
    sJmin = 11, // twice the lowest lower-state J
    sJmax,      // twice the highest
    sUpperVmin,
    sUpperVmax,
    sLowerVmin,
    sLowerVmax,
    sAllTrans,
    sPrintLevel
  };
  std::string HelpOnSetting(int32_t i) const override;
  double GetHMax() const override;
  double GetHMin() const override;
  void AddToSpectrum(TSpectrum& spectrum, double lo, double hi) override;

protected:
  void Constructed() override;
};

namespace I2 {
// The ground state X (levels 0..78) and the excited state B (0..72); built
// by Init, freed by Done.
extern TI2State* I2X;
extern TI2State* I2B;

inline constexpr int32_t FCUpper = 71, FCLower = 21;
// Vibrational overlap magnitudes, upper (B) level first; a band's
// Franck-Condon factor is the square.
extern const float FRANCKCONDON[FCUpper][FCLower];

void Init();
void Done();
} // namespace I2
