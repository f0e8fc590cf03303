// Colour settings of model nodes: colour values to and from the text of
// project files, grids and the command line, the list of colour names for
// drop-down lists, and whether a colour shows on a white background.
// A colour is 32 bits with red in the lowest byte; a non-zero top byte marks
// the special values below.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// DefaultPenColour, the table the numbered colour texts map onto.
#include "wutils/GStyles.h"

namespace MNodeColour {

constexpr int32_t clNoColour = 0x1FFFFFFF;
constexpr int32_t clHidden = 0x1FFFFFFE;
constexpr int32_t clDefault = 0x20000000; // the GUI library's "default colour"
constexpr int32_t clYellow = 0x00FFFF;
constexpr int32_t clSilver = 0xC0C0C0;

// A value-name list: entries until a nullptr; entry k names value first + k.
using TValueNameList = const char* const*;

constexpr int NColourNames = 19;
extern const char* const ColourNames[NColourNames + 1]; // ends with nullptr
extern const int32_t MNodeColourValues[NColourNames];

// The colour most recently written as text (not yellow or silver); the
// colour dialog starts from it.
extern std::atomic<int32_t> LastColour;

// The colour dialog of the GUI layer: called with the preset colour, returns
// true and sets the colour when the user confirms. Empty (headless): the
// dialog counts as cancelled.
using TColourDialog = std::function<bool(int32_t& colour)>;
extern TColourDialog ColourDialog;

// Name, or "$" and at least six upper-case hexadecimal digits. A value with a
// non-zero top byte that has no name raises "Bad Colour:" + that text.
std::string ColourToStr(int32_t colour);
// Empty text: no colour. One or two characters: a number, 0 = no colour,
// 1..15 the default pen colours, other numbers a range error. Longer text: a
// colour name (any case), "Yellow", "Silver", or an integer (decimal or "$"
// hexadecimal). Text that is no colour opens the dialog when `ask` is set,
// else raises EReportException "Bad colour name:" + text.
int32_t StrToColour(std::string_view text, bool ask);
// The name list for drop-down lists; `first` := 0.
TValueNameList GetColourNames(int32_t& first);
// False for white, hidden, no colour and the GUI default colour.
bool IsVisibleColour(int32_t colour);

} // namespace MNodeColour
