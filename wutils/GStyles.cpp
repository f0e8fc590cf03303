/*
 * Changes pens and marks through setters that store a value and call Changed only when it differs
 * from the one held.
 */
#include "wutils/GStyles.h"

#include "utils/RunTime.h"

void TGStyle::SetColour(TGraphicsColor c) {
  if (c == m_colour) return;
  m_colour = c;
  Changed();
}

TLineStyle::TLineStyle(TGraphicsColor Colour, double Width, int Pattern) : TGStyle(Colour) {
  // A bad pattern raises an error, whereas a negative width is quietly taken as 0.
  RangeCheck(Pattern, 0, GStyles::NPatterns - 1);
  m_width = Width < 0 ? 0 : Width;
  m_pattern = Pattern;
}

void TLineStyle::SetWidth(double w) {
  if (w < 0) w = 0;
  if (w == m_width) return;
  m_width = w;
  Changed();
}

void TLineStyle::SetPattern(int p) {
  RangeCheck(p, 0, GStyles::NPatterns - 1);
  if (p == m_pattern) return;
  m_pattern = p;
  Changed();
}

void TLineStyle::Assign(const TLineStyle& o) {
  if (SameAs(o)) return;
  // The fields are written directly, since going through the setters could notify up to three
  // times.
  m_colour = o.m_colour;
  m_width = o.m_width;
  m_pattern = o.m_pattern;
  Changed();
}

void TMarkStyle::SetMarkType(TMarkType m) {
  RangeCheck(int(m), 0, Gmarks::NMarkTypes - 1);
  if (m == m_mark) return;
  m_mark = m;
  Changed();
}

void TMarkStyle::SetSize(float s) {
  // The negated test also turns NaN into 0, which s < 0 would let through.
  if (!(s >= 0)) s = 0;
  if (s == m_size) return;
  m_size = s;
  Changed();
}

void TMarkStyle::SetDotAtCentre(bool d) {
  if (d == m_dot) return;
  m_dot = d;
  Changed();
}

void TMarkStyle::Assign(const TMarkStyle& o) {
  if (m_colour == o.m_colour && m_mark == o.m_mark && m_size == o.m_size && m_dot == o.m_dot)
    return;
  m_colour = o.m_colour;
  m_mark = o.m_mark;
  m_size = o.m_size;
  m_dot = o.m_dot;
  Changed();
}
