// The overlay check: the overlays the command line holds (the reference)
// against a second file read as an overlay file or through the registered
// spectrum loaders, first as model trees and then point by point. It checks
// the overlay format and every loader.
#pragma once

#include <cstdint>
#include <string>

class TOverlays;
class TTextStream;

namespace CheckOverlay {

// Ext is the extension of the second file, the dot included and the letter
// case kept: exactly ".ovr" reads an overlay file, anything else goes to the
// loaders. Sort orders the loaded points as the reference's; Interpolate
// compares the reference's intensities with the loaded spectrum's at the
// reference positions. A negative Tol compares relatively. Tried grows by
// the points compared; the reference overlays are left as they were.
// Returns the largest difference.
double CheckOverlays(TOverlays* Overlays, TTextStream& Stream, int32_t& NTried, double Tol,
                     int32_t& NFail, bool Sort, bool Interpolate, const std::string& Ext);

// The row "--testovr".
void RegisterChecks();

} // namespace CheckOverlay
