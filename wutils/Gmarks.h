// The plot marks: the enumeration of mark shapes, the range of them that
// data sets cycle through, the outline of each shape, and the legend escape
// that puts a mark symbol inside a text (character 1, the mark's ordinal as a
// character, character 0).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/EnumInfo.h"

enum class TMarkType : uint8_t {
  mtDiamond,
  mtPlus,
  mtBox,
  mtCross,
  mtTriangle,
  mtStar,
  mtITriangle,
  mtCircle,
  mtFDiamond,
  mtFBox,
  mtFTriangle,
  mtFITriangle,
  mtFCircle,
  mtWhiteCircle,
  mtPlusCircle,
  mtMinusCircle,
  mtVbar,
  mtHbar,
  mtDot,
  mtXMajor,
  mtXMinor,
  mtYMajor,
  mtYMinor
};

namespace Gmarks {

constexpr int NMarkTypes = 23;
// The marks that successive data sets take in turn.
constexpr TMarkType FirstMark = TMarkType::mtDiamond;
constexpr TMarkType LastMark = TMarkType::mtMinusCircle;
constexpr int NCycledMarks = int(LastMark) - int(FirstMark) + 1;

extern const EnumInfo MarkTypeInfo;

// Mark n of the cycle (any integer, wrapping in both directions).
TMarkType CycledMark(int n);

// One piece of a mark's outline in unit coordinates: the mark spans -1..1 in
// both directions, y pointing up. A circle piece has Points[0] as its centre
// and Points[1].X as its radius.
struct TMarkPoint {
  double X, Y;
};
struct TMarkPiece {
  enum class TKind : uint8_t { Line, Polygon, Circle };
  TKind Kind;
  bool Filled;    // polygon or circle filled with the mark's colour
  bool WhiteFill; // filled with white (hollow marks drawn over lines)
  std::vector<TMarkPoint> Points;
};
// The outline of a mark; the ticks draw from their anchor point outwards
// (major ticks twice the length of minor ones).
const std::vector<TMarkPiece>& Outline(TMarkType Mark);

// A legend text cut at its mark escapes: text pieces, each followed by the
// mark that came after it (Mark < 0: none). An escape whose ordinal is no
// mark type, or that is not closed by character 0, stays as text.
struct TLegendPiece {
  std::string Text;
  int Mark = -1;
};
std::vector<TLegendPiece> SplitLegend(std::string_view Text);
// The escape that shows Mark inside a legend text.
std::string MarkEscape(TMarkType Mark);

} // namespace Gmarks
