// Binary parameter files (".svw") of a spectrum simulation program: four
// linear-molecule types and two asymmetric-rotor types, each turned into a
// new project of one molecule, its two manifolds and their transition
// moments, with the temperature, widths and units of the first simulation.
#pragma once

#include <memory>

class TMixture;
class TTextStream;

namespace ImportSpecView {
// The new mixture of a parameter file; the caller owns it. The stream is
// read from its start whatever was read from it before.
std::unique_ptr<TMixture> ImportSpecViewFile(TTextStream& Stream);
void Init();
} // namespace ImportSpecView
