// The fundamental physical constants (SI units), held in one place. The unit
// factors of every conversion are derived from them at start-up.
#pragma once

namespace CODATA {

inline constexpr double Ge = 2.00231930436182;              // electron g factor, magnitude
inline constexpr double BohrMagneton = 9.274009994e-24;     // J/T
inline constexpr double SpeedOfLight = 299792458;           // m/s
inline constexpr double Planck = 6.62607004e-34;            // J s
inline constexpr double Avogadro = 6.022140857e23;          // 1/mol
inline constexpr double ElectronCharge = 1.6021766208e-19;  // C
inline constexpr double ElectronMass = 9.10938356e-31;      // kg
inline constexpr double BoltzmannConstant = 1.38064852e-23; // J/K
inline constexpr double BohrRadius = 5.2917721067e-11;      // m
inline constexpr double MeOverMp = 0.000544617021352;
inline constexpr double MnOverMp = 1.00137841898;
inline constexpr double GravitationalConstant = 6.67408e-11;
inline constexpr double Rydberg = 10973731.568508; // 1/m
inline constexpr const char* FundamentalConstantsSource = "CODATA 2014";

} // namespace CODATA
