/*
 * Converts colours to text and back through two parallel tables, one of names and one of values.
 * ColourToStr leaves the colour it writes in LastColour; StrToColour presets the dialog with it
 * and returns it when the dialog is cancelled or not set. Texts of one or two characters bypass
 * the names and index the pen table.
 */
#include "orvante/node/MNodeColour.h"

#include "utils/UCompat.h"

namespace MNodeColour {

const char* const ColourNames[NColourNames + 1] = {
    "None", "Maroon", "Green", "Olive",   "Navy", "Purple", "Teal",  "Gray", "Brown",    "Red",
    "Lime", "Orange", "Blue",  "Fuchsia", "Aqua", "Black",  "White", "Hide", "Other...", nullptr};

// Entry k belongs to ColourNames[k], so both tables must change together. clNoColour stands at 0
// and 18; searching upwards from 0 writes it as "None".
const int32_t MNodeColourValues[NColourNames] = {
    clNoColour, 0x000080, 0x008000, 0x008080, 0x800000,  0x800080, 0x808000,
    0x808080,   0x2D52A0, 0x0000FF, 0x00FF00, 0x00A5FF,  0xFF0000, 0xFF00FF,
    0xFFFF00,   0x000000, 0xFFFFFF, clHidden, clNoColour};

std::atomic<int32_t> LastColour{0};
TColourDialog ColourDialog;

namespace {
constexpr int kOtherEntry = 18; // "Other..." is offered but never matched or produced
bool IsMarked(int32_t c) {
  return (uint32_t(c) & 0xFF000000u) != 0;
}
} // namespace

std::string ColourToStr(int32_t colour) {
  // Not in the table: without these two tests yellow would come out as "$00FFFF".
  if (colour == clYellow) return "Yellow";
  if (colour == clSilver) return "Silver";
  LastColour.store(colour, std::memory_order_relaxed);
  for (int k = 0; k < NColourNames; ++k)
    if (MNodeColourValues[k] == colour) return ColourNames[k];
  std::string s("$");
  s += IntToHex(uint32_t(colour), 6);
  if (IsMarked(colour)) throw Exception(std::string("Bad Colour:").append(s));
  return s;
}

int32_t StrToColour(std::string_view text, bool ask) {
  if (text.empty()) return clNoColour;
  if (text.size() <= 2) {
    const int32_t n = StrToInt(text);
    if (n == 0) return clNoColour;
    if (n < 0 || n > 15) RaiseRangeError();
    return DefaultPenColour[size_t(n)];
  }
  for (int k = 0; k < kOtherEntry; ++k)
    if (SameText(text, ColourNames[k])) return MNodeColourValues[k];
  int32_t c = clNoColour;
  if (SameText(text, "Yellow"))
    c = clYellow;
  else if (SameText(text, "Silver"))
    c = clSilver;
  else if (!TryStrToInt(text, c))
    c = clNoColour;
  // Unreadable text became clNoColour above, so its top byte 0x1F fails this test, as does an
  // integer like "$20000000". "None" has already returned from the name loop.
  if (!IsMarked(c)) return c;
  if (!ask) throw EReportException("Bad colour name:" + std::string(text));
  // The dialog edits a copy, so cancelling leaves LastColour unchanged.
  int32_t chosen = LastColour.load(std::memory_order_relaxed);
  if (ColourDialog && ColourDialog(chosen)) return chosen;
  return LastColour.load(std::memory_order_relaxed);
}

TValueNameList GetColourNames(int32_t& first) {
  first = 0;
  return ColourNames;
}

bool IsVisibleColour(int32_t colour) {
  return colour != 0xFFFFFF && colour != clHidden && colour != clNoColour && colour != clDefault;
}

} // namespace MNodeColour
