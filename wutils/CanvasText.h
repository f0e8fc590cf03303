// What the file canvases share to put texts and numbers into files: UTF-8
// decoded with invalid bytes replaced, XML-safe text, bounded integer
// coordinates, and the baseline of a text under the fixed font model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wutils/ExCanvas.h"

namespace CanvasText {

// The fixed font model's ascent and descent as fractions of the em; they add
// up to the cell height.
constexpr double AscentEm = 0.9;
constexpr double DescentEm = TExportableCanvas::CellHeightEm - AscentEm;

// The code points of a UTF-8 text; each byte that does not start a valid
// sequence becomes U+FFFD.
std::u32string Decode(std::string_view S);
void AppendUtf8(std::string& Out, char32_t C);
// Text for XML character data or attribute values: markup characters
// escaped, characters XML 1.0 does not allow (controls, the legend escape's
// character 1) dropped, invalid UTF-8 as U+FFFD.
void AppendXml(std::string& Out, std::string_view S);
std::string Xml(std::string_view S);

// V rounded and clamped to -Limit..Limit; NaN gives 0.
int64_t ClampRound(double V, double Limit);
void AppendInt(std::string& Out, int64_t V);
// V with at most Decimals decimals, trailing zeros dropped; never exponent
// notation, and V is clamped to +-1e12 first (NaN gives 0).
void AppendFixed(std::string& Out, double V, int Decimals);

// Where the baseline starts for a text anchored at (X, Y) with a
// justification and an angle (degrees anticlockwise, y down): the vertical
// part of the justification becomes an offset along the text's own down
// direction; the horizontal part stays for the format's own anchor.
TDevPoint Baseline(double X, double Y, double Angle, int Justify, double EmSize);

} // namespace CanvasText
