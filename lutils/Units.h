// Units of resonance position and of intensity, their names, and every
// conversion between them. All wavelength units convert through the vacuum
// wavenumber in cm-1; the factors are derived once at start-up from the
// fundamental constants and are read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/RunTime.h"

enum class TResonanceUnits : uint8_t {
  cm1,
  MHz,
  Kelvin,
  eV,
  sqrtcm1,
  nmVac,
  nmAir,
  angVac,
  angAir
};
// The energy units are the subrange cm1 .. eV of the resonance units.
using TEnergyUnits = TResonanceUnits;
enum class TTransitionType : uint8_t { ttDipole, ttQuadrupole };
enum class TIntensityUnits : uint8_t {
  Arbitrary,
  Normalized,
  Squared,
  HonlLondon,
  OscillatorStrength,
  EinsteinASum,
  EinsteinA,
  nm2MHzperMolecule,
  cm2WavenumberperMolecule,
  HzperMolecule,
  WperMolecule,
  PopDist,
  NormPopDist
};

namespace Units {

inline constexpr int ResonanceUnitsCount = 9;
inline constexpr int EnergyUnitsCount = 4;
inline constexpr int IntensityUnitsCount = 13;

// Member names, accepted on input and written to project files.
inline constexpr std::array<const char*, ResonanceUnitsCount> ResonanceUnitsNames = {
    "cm1", "MHz", "Kelvin", "eV", "sqrtcm1", "nmVac", "nmAir", "angVac", "angAir"};
inline constexpr std::array<const char*, IntensityUnitsCount> IntensityUnitsNames = {
    "Arbitrary",     "Normalized",         "Squared",
    "HonlLondon",    "OscillatorStrength", "EinsteinASum",
    "EinsteinA",     "nm2MHzperMolecule",  "cm2WavenumberperMolecule",
    "HzperMolecule", "WperMolecule",       "PopDist",
    "NormPopDist"};
inline constexpr std::array<const char*, 2> TransitionTypeNames = {"ttDipole", "ttQuadrupole"};

inline constexpr int Ord(TResonanceUnits u) {
  return static_cast<int>(u);
}
inline constexpr int Ord(TIntensityUnits u) {
  return static_cast<int>(u);
}

// Speed of light in MHz per cm-1.
inline constexpr double SpeedOfLight4 = 29979.2458;

// Per intensity unit: the frequency unit and power of its line-strength factor.
inline constexpr std::array<TResonanceUnits, IntensityUnitsCount> FrequencyUnit = {
    TResonanceUnits::cm1, TResonanceUnits::cm1, TResonanceUnits::cm1, TResonanceUnits::cm1,
    TResonanceUnits::cm1, TResonanceUnits::cm1, TResonanceUnits::cm1, TResonanceUnits::MHz,
    TResonanceUnits::cm1, TResonanceUnits::cm1, TResonanceUnits::cm1, TResonanceUnits::cm1,
    TResonanceUnits::cm1};
inline constexpr std::array<int32_t, IntensityUnitsCount> FrequencyPower = {0, 0, 0, 0, 1, 3, 3,
                                                                            1, 1, 3, 4, 0, 0};

// Derived factors, written only by SetupUnitFactors.
extern double HCross;
extern double EVToCm1; // cm-1 per eV
extern double KelvinToMHz;
extern double SpeedOfLightTimesPlanck;
extern double Cm1ToJ;
extern double AmuAngstoms2ToSI;
extern double BohrMagnetonOverPlanck;
extern double BohrMagneton_E21;
extern std::array<double, IntensityUnitsCount> IntensityFactors;
extern std::array<double, EnergyUnitsCount> BoltzmannConstants; // energy per kelvin
extern std::array<double, EnergyUnitsCount> MomentOfInertiaTimesRotationalConstant;
extern double ReduceFrequency;
extern double GammaMHalf;
extern double LambdaConversion;
extern double GammaConversion;
extern double AJConversion; // cm-1 per attojoule
extern double QuadrupoleFactor;
extern std::string FundamentalConstantsSource;
extern std::string FundamentalConstantsSummary;

std::string NameOfUnit(TResonanceUnits u);
std::string TypeOfUnit(TResonanceUnits u);
bool IsEnergyUnit(TResonanceUnits u);
bool IsSqrtUnit(TResonanceUnits u);
bool IsWavelengthUnit(TResonanceUnits u);

// EReportException "<s> is not a valid unit name".
TResonanceUnits StrToUnits(std::string_view s);
// EReportException "Unknown intensity unit:<s>".
TIntensityUnits StrToIntensityUnits(std::string_view s);

bool IsArbitraryStyle(TIntensityUnits u);
bool HasUnits(TIntensityUnits u);
bool IsNormalized(TIntensityUnits u);
bool IsPopDist(TIntensityUnits u);
bool IncludesPopulation(TIntensityUnits u);
std::string NameOfIntensityUnit(TIntensityUnits u, bool integrated, bool area, TResonanceUnits x);

// A value in `to` units = value in `from` units x the factor.
Extended ConversionFactor(TEnergyUnits from, TEnergyUnits to);
Extended Convert(double value, TResonanceUnits from, TResonanceUnits to);
Extended ConvertWidth(double width, double position, TResonanceUnits from, TResonanceUnits to);
double QuadrupoleConversion(double x, TResonanceUnits u);
double IntensityFactor(double position, TResonanceUnits u, TIntensityUnits iu, TTransitionType t);
double ConvertIntensity(double value, double position, TResonanceUnits units,
                        TResonanceUnits newUnits, TIntensityUnits iu, TIntensityUnits newIu,
                        bool integrated);
double AreaScaleFactor(double position, TResonanceUnits u, TIntensityUnits iu);

// Recomputes every derived factor and the summary text.
void SetupUnitFactors(double h, double e, double NA, double k, double muB, double a0,
                      std::string_view source);

// Switches to the constants of CODATA 2006, 2010 or 2014 (the start-up set).
// Called by the shell before any calculation; EReportException for other years.
void UseCODATASet(int year);

// Start-up: the factors of the CODATA 2014 constants.
void Init();

} // namespace Units
