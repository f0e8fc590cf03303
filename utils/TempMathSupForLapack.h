// Stand-in declarations of the number formats until the numeric helpers land;
// the definitions are weak so that the real ones take their place.
#pragma once

#include <string>

namespace MathSup {
std::string DToSM(double X, int Width, int Digits, bool Pad);
std::string DToSMA(double X, int Width, int Digits);
} // namespace MathSup
