/*
 * Turns fundamental constants into global factors and uses them to convert positions, widths and
 * intensities. SetupUnitFactors, reached through Init or UseCODATASet, fills the globals and has
 * to run before the conversions that read them. Convert is the hub: it brings a position to an
 * energy unit, scales it with ConversionFactor and carries on to the wanted unit; the width,
 * intensity and area functions build on it. Name tables and range tests rely on the order of the
 * enumerators in the header, so reordering those changes results here.
 */
#include "lutils/Units.h"

#include <cmath>
#include <numbers>

#include "utils/AirVac.h"
#include "utils/CODATA.h"
#include "utils/UCompat.h"

namespace Units {

// Static storage starts these numbers at zero, so a conversion that needs EVToCm1 or KelvinToMHz
// before set-up would divide by zero or return nothing useful.
double HCross;
double EVToCm1;
double KelvinToMHz;
double SpeedOfLightTimesPlanck;
double Cm1ToJ;
double AmuAngstoms2ToSI;
double BohrMagnetonOverPlanck;
double BohrMagneton_E21;
std::array<double, IntensityUnitsCount> IntensityFactors;
std::array<double, EnergyUnitsCount> BoltzmannConstants;
std::array<double, EnergyUnitsCount> MomentOfInertiaTimesRotationalConstant;
double ReduceFrequency;
double GammaMHalf;
double LambdaConversion;
double GammaConversion;
double AJConversion;
double QuadrupoleFactor;
std::string FundamentalConstantsSource;
std::string FundamentalConstantsSummary;

namespace {

using R = TResonanceUnits;
using I = TIntensityUnits;

// Indexed by Ord, so entries must stay in enumerator order. Vacuum and air wavelengths share a
// text here; KindNames tells them apart.
constexpr std::array<const char*, ResonanceUnitsCount> DisplayNames = {
    "cm-1", "MHz", "Kelvin", "eV", "cm-1/2", "nm", "nm", "\xC3\x85", "\xC3\x85"};
constexpr std::array<const char*, ResonanceUnitsCount> KindNames = {
    "Wavenumber",        "Frequency",      "Temperature",       "Energy",        "Velocity",
    "Vacuum Wavelength", "Air Wavelength", "Vacuum Wavelength", "Air Wavelength"};
constexpr std::array<const char*, IntensityUnitsCount> IntensityDisplayNames = {
    "",
    "Normalized Intensity",
    "Intensity^2",
    "Honl-London Factor",
    "Oscillator Strength",
    "Summed Einstein A coefficient / s-1",
    "Einstein A coefficient per state / s-1",
    "nm^2 / molecule",
    "cm^2 / molecule",
    "s-1 / molecule",
    "W / molecule",
    "Population",
    "Normalized Population"};

constexpr double Pi = std::numbers::pi;

// Relies on the four per-molecule units being adjacent in the enumeration.
bool IsCrossSection(I u) {
  return Ord(u) >= Ord(I::nm2MHzperMolecule) && Ord(u) <= Ord(I::WperMolecule);
}

// Power 0 gives 1, which leaves a unit without frequency dependence unscaled.
Extended PowInt(Extended x, int p) {
  Extended r = 1;
  for (int i = 0; i < p; ++i)
    r *= x;
  return r;
}

} // namespace

std::string NameOfUnit(TResonanceUnits u) {
  return DisplayNames[Ord(u)];
}
std::string TypeOfUnit(TResonanceUnits u) {
  return KindNames[Ord(u)];
}
bool IsEnergyUnit(TResonanceUnits u) {
  return Ord(u) <= Ord(R::eV);
}
bool IsSqrtUnit(TResonanceUnits u) {
  return u == R::sqrtcm1;
}
bool IsWavelengthUnit(TResonanceUnits u) {
  return Ord(u) >= Ord(R::nmVac);
}

// Member names are tried before display names, and the first match wins, so the shared text "nm"
// yields nmVac and never nmAir.
TResonanceUnits StrToUnits(std::string_view s) {
  for (int i = 0; i < ResonanceUnitsCount; ++i)
    if (SameText(s, ResonanceUnitsNames[i])) return static_cast<R>(i);
  for (int i = 0; i < ResonanceUnitsCount; ++i)
    if (SameText(s, DisplayNames[i])) return static_cast<R>(i);
  constexpr std::string_view Angstroms = "Angstroms";
  // Accepts a beginning of "Angstroms" of at least three letters, such as "ang"; the upper size
  // limit rejects anything longer than the full word.
  if (s.size() >= 3 && s.size() <= Angstroms.size() && SameText(s, Angstroms.substr(0, s.size())))
    return R::angVac;
  throw EReportException(std::string(s) + " is not a valid unit name");
}

TIntensityUnits StrToIntensityUnits(std::string_view s) {
  for (int i = 0; i < IntensityUnitsCount; ++i)
    if (SameText(s, IntensityUnitsNames[i])) return static_cast<I>(i);
  throw EReportException("Unknown intensity unit:" + std::string(s));
}

bool IsArbitraryStyle(TIntensityUnits u) {
  return u == I::Arbitrary || u == I::Squared || u == I::PopDist;
}
bool HasUnits(TIntensityUnits u) {
  return Ord(u) >= Ord(I::EinsteinASum) && Ord(u) <= Ord(I::WperMolecule);
}
bool IsNormalized(TIntensityUnits u) {
  return u == I::Normalized || IsCrossSection(u) || u == I::NormPopDist;
}
bool IsPopDist(TIntensityUnits u) {
  return u == I::PopDist || u == I::NormPopDist;
}
bool IncludesPopulation(TIntensityUnits u) {
  return !(u == I::HonlLondon || u == I::OscillatorStrength || u == I::EinsteinASum ||
           u == I::EinsteinA);
}

// With area set and integrated clear, the name is a density per position unit:
// cm2WavenumberperMolecule over cm1 gives "cm^2 cm-1 / molecule / cm-1".
std::string NameOfIntensityUnit(TIntensityUnits u, bool integrated, bool area, TResonanceUnits x) {
  std::string name = IntensityDisplayNames[Ord(u)];
  if (area) {
    if (u == I::nm2MHzperMolecule) name = "nm^2 MHz / molecule";
    if (u == I::cm2WavenumberperMolecule) name = "cm^2 cm-1 / molecule";
  }
  if (!integrated && area && u != I::Arbitrary) name += " / " + NameOfUnit(x);
  return name;
}

// Both arguments must be energy units; this is not checked. Only pairs in ascending enum order are
// worked out, and the reverse is taken as a reciprocal, so eV to cm1 is 1 / (1 / EVToCm1).
Extended ConversionFactor(TEnergyUnits from, TEnergyUnits to) {
  if (from == to) return 1;
  if (Ord(from) > Ord(to)) return 1 / ConversionFactor(to, from);
  const Extended c4 = SpeedOfLight4;
  switch (from) {
  case R::cm1:
    switch (to) {
    case R::MHz:
      return c4;
    case R::Kelvin:
      return c4 / KelvinToMHz;
    default:
      return 1 / static_cast<Extended>(EVToCm1);
    }
  case R::MHz:
    if (to == R::Kelvin) return 1 / static_cast<Extended>(KelvinToMHz);
    return 1 / static_cast<Extended>(EVToCm1) / c4;
  default: // Kelvin -> eV
    return KelvinToMHz / c4 / EVToCm1;
  }
}

// Works in two stages, into an energy unit and then out of it. A vacuum wavelength of 500 nm
// becomes 20000 cm-1, which for MHz is then multiplied by 29979.2458.
Extended Convert(double value, TResonanceUnits from, TResonanceUnits to) {
  if (from == to) return value;
  Extended x = value;
  switch (from) {
  case R::sqrtcm1:
    x = x * x;
    break;
  case R::nmVac:
    x = AirVac::NmCm1(value);
    break;
  case R::nmAir:
    x = AirVac::Vac(value);
    break;
  case R::angVac:
    x = AirVac::NmCm1(value * 0.1);
    break;
  case R::angAir:
    x = AirVac::Vac(value * 0.1);
    break;
  default:
    break;
  }
  // The switch has already turned every other unit into cm-1, so from must say so before
  // ConversionFactor sees it.
  if (!IsEnergyUnit(from)) from = R::cm1;
  if (IsEnergyUnit(to)) return x * ConversionFactor(from, to);
  x *= ConversionFactor(from, R::cm1);
  const double xd = static_cast<double>(x);
  switch (to) {
  case R::sqrtcm1:
    // Keeps the sign of a negative wavenumber, where a plain square root would give NaN: -100 cm-1
    // becomes -10.
    return x < 0 ? -std::sqrt(-x) : std::sqrt(x);
  case R::nmVac:
    return AirVac::NmCm1(xd);
  case R::nmAir:
    return AirVac::Air(xd);
  case R::angVac:
    return static_cast<Extended>(AirVac::NmCm1(xd)) * 10;
  default:
    return static_cast<Extended>(AirVac::Air(xd)) * 10; // angAir
  }
}

// A width cannot be converted like a position when the relation is not linear, so the result
// depends on where the width lies.
Extended ConvertWidth(double width, double position, TResonanceUnits from, TResonanceUnits to) {
  if (from == to) return width;
  // The square-root scale takes the difference of the converted ends: width 1 at position 10 gives
  // 121 - 100 = 21 cm-1.
  if (IsSqrtUnit(from) != IsSqrtUnit(to))
    return std::fabs(Convert(position + width, from, to) - Convert(position, from, to));
  if (IsWavelengthUnit(from) || IsWavelengthUnit(to)) {
    // Keeps the relative width: 0.05 nm at 500 nm is 1e-4 of the position, hence 2 cm-1 at 20000
    // cm-1. The bound also keeps zero and negative positions out of the division.
    if (position > 1 / AirVac::Max_nm_cm1) return Convert(position, from, to) * width / position;
    return 0;
  }
  return Convert(width, from, to);
}

double QuadrupoleConversion(double x, TResonanceUnits u) {
  const Extended c = Convert(x, u, R::cm1);
  return static_cast<double>(c * c * QuadrupoleFactor);
}

// Gives the multiplier from line strength to the intensity unit, using the frequency unit and
// power listed for that unit. The sign of the position is ignored.
double IntensityFactor(double position, TResonanceUnits u, TIntensityUnits iu, TTransitionType t) {
  if (HasUnits(iu) || iu == I::OscillatorStrength) {
    const R f = FrequencyUnit[Ord(iu)];
    const double nu =
        u == f ? std::fabs(position) : static_cast<double>(Convert(std::fabs(position), u, f));
    double factor = static_cast<double>(PowInt(nu, FrequencyPower[Ord(iu)]) *
                                        (static_cast<Extended>(IntensityFactors[Ord(iu)]) * 3));
    // nu is already in f, so f and not u has to be passed on.
    if (t == TTransitionType::ttQuadrupole) factor *= QuadrupoleConversion(nu, f);
    return factor;
  }
  if (iu == I::HonlLondon) return t == TTransitionType::ttQuadrupole ? 5 : 3;
  return 1;
}

// Runs in two steps: first the value changes intensity unit, then, for a density, it is rescaled
// to the new position unit.
double ConvertIntensity(double value, double position, TResonanceUnits units,
                        TResonanceUnits newUnits, TIntensityUnits iu, TIntensityUnits newIu,
                        bool integrated) {
  Extended v = value;
  if (iu == I::Squared) {
    // Squaring lost the sign, so only a magnitude can be recovered.
    if (newIu != I::Squared) v = std::sqrt(std::fabs(v));
  } else if (IsCrossSection(iu)) {
    if (newIu == I::Squared) {
      v = v * v;
    } else if (IsCrossSection(newIu)) {
      const int a = Ord(iu), b = Ord(newIu);
      v = v * IntensityFactors[b] / IntensityFactors[a];
      const R fa = FrequencyUnit[a], fb = FrequencyUnit[b];
      const int pa = FrequencyPower[a], pb = FrequencyPower[b];
      if (fa == fb && pa == pb) {
        // same frequency dependence
      } else if (pa == pb) {
        // Same power but different frequency units needs no position. From nm2MHzperMolecule to
        // cm2WavenumberperMolecule, 1 becomes 1e-14 / 29979.2458, about 3.34e-19.
        v *= PowInt(ConversionFactor(fa, fb), pa);
      } else {
        // With differing powers the old frequency dependence is divided out and the new one
        // multiplied in, so the position matters; a non-positive one gives 0 instead of a division
        // by zero.
        const Extended nu = Convert(position, units, fa);
        if (nu <= 0)
          v = 0;
        else
          v = v * PowInt(Convert(static_cast<double>(nu), fa, fb), pb) / PowInt(nu, pa);
      }
    }
  } else if (newIu == I::Squared) {
    v = v * v;
  }
  // Integrated values do not depend on the position unit. Others scale by old over new position: a
  // density at 500 nm is multiplied by 500 / 20000 = 0.025 for cm-1.
  if (!integrated && newUnits != units && iu != I::Arbitrary && iu != I::Normalized) {
    const Extended c = Convert(position, units, newUnits);
    v = c > 0 ? position * v / c : 0;
  }
  return static_cast<double>(v);
}

double AreaScaleFactor(double position, TResonanceUnits u, TIntensityUnits iu) {
  const R f = FrequencyUnit[Ord(iu)];
  if (u == f) return 1;
  const Extended c = Convert(position, u, f);
  // The half comes from the derivative of a square: at position 10, c is 100 and the factor 0.05,
  // which is 1 / (2 * 10).
  if (u == R::sqrtcm1) return static_cast<double>(0.5 * position / c);
  return static_cast<double>(position / c);
}

void SetupUnitFactors(double h, double e, double NA, double k, double muB, double a0,
                      std::string_view source) {
  const double c = CODATA::SpeedOfLight;
  const double me = CODATA::ElectronMass;
  HCross = h / 2 / Pi;
  // e / h is Hz per eV, dividing by c gives waves per metre, and 0.01 makes that cm-1, about
  // 8065.5.
  EVToCm1 = e / h / c * 0.01;
  KelvinToMHz = k / h * 1e-6;
  SpeedOfLightTimesPlanck = h * c;
  Cm1ToJ = SpeedOfLightTimesPlanck * 100;
  AmuAngstoms2ToSI = 1e-23 / NA;
  BohrMagnetonOverPlanck = muB / h;
  BohrMagneton_E21 = muB * 1e21;

  const double hz = 64 * Pi * Pi * Pi * Pi * 1e-43 / (3 * h);
  const double nm2 = 8 * Pi * Pi * Pi / (3 * 1e31 * c * h);
  // Resets every entry, since this can run again for another set; units not assigned below keep
  // the neutral factor 1.
  IntensityFactors.fill(1);
  IntensityFactors[Ord(I::OscillatorStrength)] = 8 * Pi * Pi * me * 1e-40 / (3 * h * e * e * c);
  IntensityFactors[Ord(I::EinsteinASum)] = hz;
  IntensityFactors[Ord(I::EinsteinA)] = hz;
  IntensityFactors[Ord(I::nm2MHzperMolecule)] = nm2;
  IntensityFactors[Ord(I::cm2WavenumberperMolecule)] = nm2 * 1e-14;
  IntensityFactors[Ord(I::HzperMolecule)] = hz;
  IntensityFactors[Ord(I::WperMolecule)] = 64 * Pi * Pi * Pi * Pi * c * 1e-41 / 3;

  // These loops call Convert, which reads EVToCm1 and KelvinToMHz, so they must stay after those
  // assignments.
  for (int u = 0; u < EnergyUnitsCount; ++u)
    BoltzmannConstants[u] =
        u == Ord(R::Kelvin) ? 1.0 : static_cast<double>(Convert(1, R::Kelvin, static_cast<R>(u)));
  // In MHz times amu square angstrom, about 505379; a moment of 10 therefore means a rotational
  // constant near 50538 MHz.
  const double m = h * 1e20 / (8000 * Pi * Pi) * NA;
  for (int u = 0; u < EnergyUnitsCount; ++u)
    MomentOfInertiaTimesRotationalConstant[u] =
        u == Ord(R::MHz) ? m : static_cast<double>(Convert(m, R::MHz, static_cast<R>(u)));

  ReduceFrequency = 4 * Pi * Pi * c * 1e-21 / h / NA;
  GammaMHalf = std::sqrt(h / c) / (20 * Pi);
  LambdaConversion = 2 * Pi * Pi * c * c * 0.2 / NA;
  GammaConversion = 2 * Pi * 1e-19 / h / std::sqrt(1000 * NA);
  AJConversion = 1e-20 / h / c;
  const double q = Pi * e * c * a0 * a0;
  QuadrupoleFactor = q * q * 5 * 1e45;

  FundamentalConstantsSource = source;
  FundamentalConstantsSummary = "Fundamental Constants from " + FundamentalConstantsSource +
                                ": h=" + FloatToStr(h) + " k=" + FloatToStr(k) +
                                " NA=" + FloatToStr(NA) + " e=" + FloatToStr(e) +
                                " me=" + FloatToStr(me);
}

// An unsupported year throws before any factor is touched, so the current set stays in use.
void UseCODATASet(int year) {
  switch (year) {
  case 2006:
    // Must come before the assignment below, because it recomputes the whole Boltzmann array.
    SetupUnitFactors(6.62606896e-34, 1.602176487e-19, 6.02214179e23, 1.3806504e-23, 9.27400915e-24,
                     5.2917720859e-11, "CODATA 2006");
    // The value the 2006 set has always been used with in this program.
    BoltzmannConstants[Ord(R::cm1)] = 0.6950356302826;
    break;
  case 2010:
    SetupUnitFactors(6.62606957e-34, 1.602176565e-19, 6.02214129e23, 1.3806488e-23, 9.27400968e-24,
                     5.2917721092e-11, "CODATA 2010");
    break;
  case 2014:
    Init();
    break;
  default:
    throw EReportException(Format("No fundamental constants of CODATA %d", year));
  }
}

void Init() {
  SetupUnitFactors(CODATA::Planck, CODATA::ElectronCharge, CODATA::Avogadro,
                   CODATA::BoltzmannConstant, CODATA::BohrMagneton, CODATA::BohrRadius,
                   CODATA::FundamentalConstantsSource);
}

} // namespace Units
