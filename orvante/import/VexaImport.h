// Data files of an older symmetric-top program: one or two manifolds of a
// C3v or D3h top, statistical weights, transition moments and a width law,
// in list-directed text records.
#pragma once

#include <memory>

class TMixture;
class TTextStream;

namespace VexaImport {

// Reads a whole data file (opened in free format) into a new mixture, which
// the caller owns.
std::unique_ptr<TMixture> ImportVexaFile(TTextStream& Stream);

// Fills the importer slot of the registry.
void Init();

} // namespace VexaImport
