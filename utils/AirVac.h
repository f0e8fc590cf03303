// Vacuum wavenumbers and air wavelengths through the refractive index of
// standard air, and the refractive index of quartz. Reciprocals of (near)
// zero are clamped to +-Max_nm_cm1 so that conversions never fail.
#pragma once

namespace AirVac {

inline constexpr double Max_nm_cm1 = 1e20;

double Refrac(double sigma);   // refractive index of standard air at sigma (cm-1, vacuum)
double NmCm1(double x);        // 1e7 / x, nm <-> cm-1
double Air(double sigma);      // vacuum wavenumber (cm-1) -> air wavelength (nm)
double Vac(double lambda);     // air wavelength (nm) -> vacuum wavenumber (cm-1)
double NQuartz(double lambda); // refractive index of quartz at lambda (nm)

} // namespace AirVac
