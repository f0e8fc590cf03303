// The styles of the graph layers: colours (32 bits, red in the low byte),
// the default pen colours, line and mark styles that tell their owner when
// they change, the graph options and the justification codes of texts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "utils/EnumInfo.h"
#include "wutils/Gmarks.h"

using TGraphicsColor = int32_t;

namespace GStyles {
// Draw with the pen in force (a style that does not choose a colour).
constexpr TGraphicsColor gcNone = 0x1FFFFFFF;
// Never drawn.
constexpr TGraphicsColor gcHide = 0x1FFFFFFE;
constexpr TGraphicsColor gcWhite = 0xFFFFFF;
constexpr TGraphicsColor gcBlack = 0x000000;
// Line patterns 0..8.
constexpr int NPatterns = 9;
} // namespace GStyles

// The default colours of successive pens (indexed 0..15). The colour texts
// "1".."15" of model nodes resolve through this table too.
inline constexpr std::array<int32_t, 16> DefaultPenColour = {
    0x000000, 0x000080, 0x008000, 0x00A5FF, 0x800000, 0x800080, 0x808000, 0x0000FF,
    0x00FF00, 0xFF0000, 0xFF00FF, 0x808080, 0x2D52A0, 0x008080, 0xFFFF00, 0xFFFFFF};

// A colour with a change notification: every call that changes the colour
// (and only such a call) notifies once, so a graph can replot.
class TGStyle {
public:
  TGStyle() = default;
  explicit TGStyle(TGraphicsColor c) : m_colour(c) {}
  virtual ~TGStyle() = default;
  TGStyle(const TGStyle& o) : m_colour(o.m_colour) {} // the listener stays with its owner
  TGStyle& operator=(const TGStyle& o) {
    m_colour = o.m_colour;
    return *this;
  }

  TGraphicsColor Colour() const { return m_colour; }
  void SetColour(TGraphicsColor c);

  std::function<void(TGStyle&)> OnChange;

protected:
  void Changed() {
    if (OnChange) OnChange(*this);
  }
  TGraphicsColor m_colour = GStyles::gcBlack;
};

enum class TLinePattern : uint8_t {
  lpSolid,
  lpDash,
  lpDot,
  lpDashDot,
  lpDashDotDot,
  lpLongDash,
  lpLongDashDot,
  lpSparseDot,
  lpDenseDot
};

class TLineStyle : public TGStyle {
public:
  TLineStyle() = default;
  // Width 0 is the thinnest line the device draws; pattern 0..8.
  TLineStyle(TGraphicsColor Colour, double Width, int Pattern);
  static TLineStyle Create(TGraphicsColor Colour, double Width = 0, int Pattern = 0) {
    return TLineStyle(Colour, Width, Pattern);
  }

  double Width() const { return m_width; }
  int Pattern() const { return m_pattern; }
  void SetWidth(double w);
  // Raises ERangeError for a pattern outside 0..8.
  void SetPattern(int p);
  // Colour, width and pattern; one notification when anything changed.
  void Assign(const TLineStyle& o);
  bool SameAs(const TLineStyle& o) const {
    return m_colour == o.m_colour && m_width == o.m_width && m_pattern == o.m_pattern;
  }

private:
  double m_width = 0;
  int m_pattern = 0;
};

class TMarkStyle : public TGStyle {
public:
  // Mark sizes are half-widths in millimetres.
  static constexpr float DefaultSize = 1.0f;

  TMarkStyle() = default;
  TMarkStyle(TGraphicsColor Colour, TMarkType Mark, float Size = DefaultSize,
             bool DotAtCentre = false)
      : TGStyle(Colour), m_mark(Mark), m_size(Size), m_dot(DotAtCentre) {}
  static TMarkStyle Create(TGraphicsColor Colour = GStyles::gcBlack,
                           TMarkType Mark = TMarkType::mtDiamond) {
    return TMarkStyle(Colour, Mark);
  }

  TMarkType MarkType() const { return m_mark; }
  float Size() const { return m_size; }
  bool DotAtCentre() const { return m_dot; }
  void SetMarkType(TMarkType m);
  void SetSize(float s);
  void SetDotAtCentre(bool d);
  // Colour, type, size and dot; one notification when anything changed.
  void Assign(const TMarkStyle& o);

private:
  TMarkType m_mark = TMarkType::mtDiamond;
  float m_size = DefaultSize;
  bool m_dot = false;
};

enum class TGraphOption : uint8_t {
  grFixedCharSize,
  grPensHaveWidth,
  grColouredPens,
  grPensHaveStyle,
  grIsotropic,
  grForceSymmetricalMarks,
  goThumbTracking,
  grNoAreaSelection,
  grUnlimitedSegmentLength
};
using TGraphOptions = EnumSet<TGraphOption>;

// Justification of a text at its anchor point: one horizontal code plus one
// vertical code.
namespace GStyles {
constexpr int jLeft = 0;
constexpr int jCentre = 1;
constexpr int jRight = 2;
constexpr int jBottom = 0;
constexpr int jBaseline = 4;
constexpr int jMiddle = 8;
constexpr int jTop = 12;
constexpr int HorizontalJustify(int j) {
  return j & 3;
}
constexpr int VerticalJustify(int j) {
  return j & 12;
}
} // namespace GStyles
