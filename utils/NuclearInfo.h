// Isotope table (exact masses, natural abundances, standard atomic weights)
// and the lookups built on it: isotope by symbol and mass number, most
// abundant isotope, standard weight, and the molar mass of a chemical formula.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TNuclearInfo {
  // Element symbol as written ("H", "Cl"; also "D" and "T"); points into
  // constant data, so a record can be copied freely.
  std::string_view Symbol;
  int32_t AtomicNumber = 0;
  int32_t MassNumber = 0;
  // Exact isotopic mass in u; in search results -1 means "not found" and
  // -2 "ambiguous".
  double Mass = 0;
  double Abundance = 0; // natural abundance in percent, 0 when not naturally occurring
  double Weight = 0;    // standard atomic weight of the element, 0 where it has none
};

namespace NuclearInfo {

inline constexpr int NucleiCount = 3354;
// Sorted by atomic number, then mass number.
extern const TNuclearInfo Nuclei[NucleiCount];

// Placeholder atoms accepted when the caller allows them.
inline constexpr std::string_view DummyNames[3] = {"Q", "X", "Du"};

// Splits a label such as "C13": Name keeps its leading letters (at most 3);
// the result is the rest as a decimal integer, -1 when it is not one.
int32_t TrimNucleusNumber(std::string& Name);

// The isotope of mass number A (a double, matched within 0.5) and symbol Name
// (digits trimmed; empty = any symbol, "H" for A = 2) whose abundance exceeds
// MinAbundance. Mass -1: none; -2: several. A negative MinAbundance retries
// an ambiguous search with 0, i.e. among naturally occurring isotopes.
TNuclearInfo FindNucleus(double A, std::string Name, double MinAbundance);

// Exact mass of isotope A of Name; A <= 0 asks for the most abundant isotope.
double FindExactMass(double A, const std::string& Name, bool AllowDummy);

// The most abundant isotope of an element (the lightest listed one when none
// occurs naturally). A dummy name, when allowed, gives an all-zero record.
TNuclearInfo FindMostAbundantNucleus(std::string Name, bool AllowDummy);
TNuclearInfo FindMostAbundantNucleus(int32_t Z);

// Standard atomic weight of the element, -1 for a symbol not in the table.
double StandardWeight(const std::string& Name);

// Molar mass of a chemical formula such as "(CH3)2CO"; a "^" anywhere
// ("^13CO") switches to exact isotopic masses. False for a malformed formula;
// Value then holds the sum read so far.
bool TryFormulaToFloat(std::string_view Formula, double& Value);

} // namespace NuclearInfo
