// Input files (".sta") of an asymmetric-top band-contour program: named
// sections of "key = value" lines, turned into a new project of one
// asymmetric top with a ground and an excited state. Lines not understood
// are logged and summed up in one closing message.
#pragma once

#include <memory>

class TMixture;
class TTextStream;

namespace ImportSTROTAB {
// The new mixture of an input file; the caller owns it.
std::unique_ptr<TMixture> ImportSTROTABFile(TTextStream& Stream);
void Init();
} // namespace ImportSTROTAB
