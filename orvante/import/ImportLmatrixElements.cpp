// The element symbol of an atomic number, for the readers that name atoms by
// number. Apart from the rest of the readers because the isotope table's
// record type shares its name with the engine's nucleus table.
#include <string>

#include "utils/NuclearInfo.h"

namespace ImportLmatrix {

std::string ElementSymbol(int32_t AtomicNumber) {
  if (AtomicNumber <= 0) return {};
  const TNuclearInfo info = NuclearInfo::FindMostAbundantNucleus(AtomicNumber);
  if (info.Mass <= 0 || info.AtomicNumber != AtomicNumber) return {};
  return std::string(info.Symbol);
}

} // namespace ImportLmatrix
