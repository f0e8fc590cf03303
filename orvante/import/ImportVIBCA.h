// Input files (".vib") of a normal-coordinate-analysis program: a title, a
// Z matrix in fixed columns, a harmonic force field over internal
// coordinates and, optionally, the U matrix that forms symmetry coordinates
// from them. The importer turns one into a new project with one vibrating
// molecule; the writer puts a state's internal coordinates and force field
// back into the same layout, so that what it writes imports again.
#pragma once

#include <memory>

class TMixture;
class TTextStream;
class TextChannel;
class TInternalCoords;

namespace ImportVIBCA {

// The new mixture of a file read from the stream's current line; the
// caller owns it. Bad input raises an error naming the file and the line,
// and no mixture is left behind.
std::unique_ptr<TMixture> ImportVIBCAFile(TTextStream& Stream);

// Writes the geometry, coordinates and nonzero force constants of Coords.
// A coordinate the layout has no code for raises "Not Yet Implemented"
// (what was written so far stays in F), as does a geometry value too wide
// for its columns.
void WriteVIBCAFile(TextChannel& F, TInternalCoords& Coords);

// Fills the "VIBCA" import slot.
void Init();

} // namespace ImportVIBCA
