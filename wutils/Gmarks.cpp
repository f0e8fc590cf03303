/*
 * Supplies the shapes of the plot marks and the coding of marks inside legend texts. BuildOutlines
 * fills a table indexed by mark ordinal, from which Outline hands out references. MarkEscape
 * writes the three-character sequence that SplitLegend recognises, so the two must change
 * together.
 */
#include "wutils/Gmarks.h"

#include <array>
#include <cmath>

namespace Gmarks {

namespace {

// Listed in the order of TMarkType, because a name is found by its ordinal; a new mark needs its
// entry at the same position here.
constexpr std::string_view kMarkNames[NMarkTypes] = {
    "mtDiamond",   "mtPlus",        "mtBox",        "mtCross",       "mtTriangle",  "mtStar",
    "mtITriangle", "mtCircle",      "mtFDiamond",   "mtFBox",        "mtFTriangle", "mtFITriangle",
    "mtFCircle",   "mtWhiteCircle", "mtPlusCircle", "mtMinusCircle", "mtVbar",      "mtHbar",
    "mtDot",       "mtXMajor",      "mtXMinor",     "mtYMajor",      "mtYMinor"};

using K = TMarkPiece::TKind;

TMarkPiece Line(std::vector<TMarkPoint> p) {
  return {K::Line, false, false, std::move(p)};
}
TMarkPiece Poly(std::vector<TMarkPoint> p, bool filled, bool white = false) {
  return {K::Polygon, filled, white, std::move(p)};
}
TMarkPiece Circle(double r, bool filled, bool white = false) {
  // The second point lies on the rim, so its X carries the radius.
  return {K::Circle, filled, white, {{0, 0}, {r, 0}}};
}

std::array<std::vector<TMarkPiece>, NMarkTypes> BuildOutlines() {
  std::array<std::vector<TMarkPiece>, NMarkTypes> o;
  const std::vector<TMarkPoint> diamond = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  const std::vector<TMarkPoint> box = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const std::vector<TMarkPoint> tri = {{-1, -1}, {1, -1}, {0, 1}};
  const std::vector<TMarkPoint> itri = {{-1, 1}, {1, 1}, {0, -1}};
  auto at = [&o](TMarkType m) -> std::vector<TMarkPiece>& { return o[size_t(m)]; };
  at(TMarkType::mtDiamond) = {Poly(diamond, false)};
  at(TMarkType::mtPlus) = {Line({{-1, 0}, {1, 0}}), Line({{0, -1}, {0, 1}})};
  at(TMarkType::mtBox) = {Poly(box, false)};
  at(TMarkType::mtCross) = {Line({{-1, -1}, {1, 1}}), Line({{-1, 1}, {1, -1}})};
  at(TMarkType::mtTriangle) = {Poly(tri, false)};
  // The diagonal strokes end at (d, d), a distance of 1 from the centre, so all four strokes of
  // the star are equally long.
  const double d = std::sqrt(0.5);
  at(TMarkType::mtStar) = {Line({{-1, 0}, {1, 0}}), Line({{0, -1}, {0, 1}}),
                           Line({{-d, -d}, {d, d}}), Line({{-d, d}, {d, -d}})};
  at(TMarkType::mtITriangle) = {Poly(itri, false)};
  at(TMarkType::mtCircle) = {Circle(1, false)};
  at(TMarkType::mtFDiamond) = {Poly(diamond, true)};
  at(TMarkType::mtFBox) = {Poly(box, true)};
  at(TMarkType::mtFTriangle) = {Poly(tri, true)};
  at(TMarkType::mtFITriangle) = {Poly(itri, true)};
  at(TMarkType::mtFCircle) = {Circle(1, true)};
  at(TMarkType::mtWhiteCircle) = {Circle(1, false, true)};
  at(TMarkType::mtPlusCircle) = {Circle(1, false), Line({{-1, 0}, {1, 0}}),
                                 Line({{0, -1}, {0, 1}})};
  at(TMarkType::mtMinusCircle) = {Circle(1, false), Line({{-1, 0}, {1, 0}})};
  at(TMarkType::mtVbar) = {Line({{0, -1}, {0, 1}})};
  at(TMarkType::mtHbar) = {Line({{-1, 0}, {1, 0}})};
  at(TMarkType::mtDot) = {Circle(0.25, true)};
  // Ticks: x ticks hang below a horizontal axis, y ticks point left of a
  // vertical one.
  at(TMarkType::mtXMajor) = {Line({{0, 0}, {0, -2}})};
  at(TMarkType::mtXMinor) = {Line({{0, 0}, {0, -1}})};
  at(TMarkType::mtYMajor) = {Line({{0, 0}, {-2, 0}})};
  at(TMarkType::mtYMinor) = {Line({{0, 0}, {-1, 0}})};
  return o;
}

} // namespace

const EnumInfo MarkTypeInfo{"TMarkType", 0, NMarkTypes - 1, kMarkNames};

TMarkType CycledMark(int n) {
  // The remainder keeps the sign of n in C++, hence the correction: with 16 cycled marks, 17 gives
  // 1 (mtPlus) and -1 gives -1 + 16 = 15 (mtMinusCircle).
  int k = n % NCycledMarks;
  if (k < 0) k += NCycledMarks;
  return TMarkType(int(FirstMark) + k);
}

const std::vector<TMarkPiece>& Outline(TMarkType Mark) {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. An ordinal outside the table gets the diamond's outline.
  static const auto outlines = BuildOutlines();
  return outlines[size_t(Mark) < outlines.size() ? size_t(Mark) : 0];
}

std::vector<TLegendPiece> SplitLegend(std::string_view Text) {
  std::vector<TLegendPiece> out;
  TLegendPiece cur;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    // For "A", character 1, character 7, character 0, "B" the result is {"A", 7} and {"B", -1}.
    // The length test comes first, so an escape cut off at the end is kept as text.
    if (c == '\x01' && i + 2 < Text.size() && Text[i + 2] == '\0' &&
        uint8_t(Text[i + 1]) < NMarkTypes) {
      cur.Mark = uint8_t(Text[i + 1]);
      out.push_back(std::move(cur));
      // Puts Mark back to -1 for the next piece, as the moved-from piece cannot be relied on.
      cur = {};
      i += 2;
      continue;
    }
    cur.Text += c;
  }
  // An empty text still yields one empty piece, while a text ending in an escape gets no extra
  // piece after it.
  if (!cur.Text.empty() || out.empty()) out.push_back(std::move(cur));
  return out;
}

std::string MarkEscape(TMarkType Mark) {
  std::string s("\x01");
  s += char(uint8_t(Mark));
  // The closing zero belongs to the string, and the diamond's ordinal is zero as well, so the
  // result must be passed on with its length and not as a C string.
  s += '\0';
  return s;
}

} // namespace Gmarks
