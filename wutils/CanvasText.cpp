/*
 * Turns raw bytes and doubles into text that can go straight into a file. Decode makes code points
 * of the bytes, and AppendXml escapes or drops these one at a time before AppendUtf8 encodes the
 * rest, so XML text comes out as valid UTF-8 whatever came in. Nothing is kept between calls; the
 * Append functions add to the end of the caller's string.
 */
#include "wutils/CanvasText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace CanvasText {

std::u32string Decode(std::string_view S) {
  std::u32string out;
  out.reserve(S.size());
  const auto* p = reinterpret_cast<const unsigned char*>(S.data());
  const size_t n = S.size();
  size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c < 0x80) {
      out += char32_t(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    // C0, C1 and F5 to FF fall through all three ranges and leave len at 0: they could only begin
    // overlong forms or values above 0x10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
      min = 0x10000;
    }
    bool ok = len > 0 && i + size_t(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      const unsigned d = p[i + size_t(k)];
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The continuation bits can still spell a refused value: E0 80 80 gives 0, below the
    // three-byte minimum of 0x800.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out += char32_t(0xFFFD);
      // Only one byte is skipped, so E2 82 41 gives two U+FFFD and the 'A' survives.
      ++i;
      continue;
    }
    out += cp;
    i += size_t(len);
  }
  return out;
}

void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += char(C);
  } else if (C < 0x800) {
    Out += char(0xC0 | (C >> 6));
    Out += char(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += char(0xE0 | (C >> 12));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  } else {
    Out += char(0xF0 | (C >> 18));
    Out += char(0x80 | ((C >> 12) & 0x3F));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  }
}

void AppendXml(std::string& Out, std::string_view S) {
  for (char32_t c : Decode(S)) {
    switch (c) {
    // Character references rather than entity names: readers that drop
    // blank runs between references still keep the blank in "A &#38; B".
    case '&':
      Out += "&#38;";
      break;
    case '<':
      Out += "&#60;";
      break;
    case '>':
      Out += "&#62;";
      break;
    case '"':
      Out += "&#34;";
      break;
    case '\'':
      Out += "&#39;";
      break;
    // Attribute values would turn these into spaces.
    case '\t':
      Out += "&#9;";
      break;
    case '\n':
      Out += "&#10;";
      break;
    case '\r':
      Out += "&#13;";
      break;
    default:
      if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) break; // not allowed in XML 1.0
      AppendUtf8(Out, c);
    }
  }
}

std::string Xml(std::string_view S) {
  std::string r;
  AppendXml(r, S);
  return r;
}

int64_t ClampRound(double V, double Limit) {
  if (std::isnan(V)) return 0;
  // Clamping comes before rounding because llround has no defined result for infinities or values
  // beyond 64 bits. Halves go away from zero: -2.5 gives -3.
  if (V > Limit) V = Limit;
  if (V < -Limit) V = -Limit;
  return int64_t(std::llround(V));
}

void AppendInt(std::string& Out, int64_t V) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, V);
  Out.append(buf, r.ptr);
}

void AppendFixed(std::string& Out, double V, int Decimals) {
  if (std::isnan(V)) V = 0;
  V = std::clamp(V, -1e12, 1e12);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::fixed, Decimals);
  size_t n = size_t(r.ptr - buf);
  // Without a point the zeros are significant: 100 with no decimals must stay 100, while 2.50
  // becomes 2.5.
  if (std::memchr(buf, '.', n)) {
    while (buf[n - 1] == '0')
      --n;
    if (buf[n - 1] == '.') --n;
  }
  // A small negative value can round to nothing: -0.001 with two decimals is "-0.00", stripped to
  // "-0".
  if (n == 2 && buf[0] == '-' && buf[1] == '0') {
    Out += '0';
    return;
  }
  Out.append(buf, n);
}

TDevPoint Baseline(double X, double Y, double Angle, int Justify, double EmSize) {
  double off = 0; // along the text's down direction
  switch (GStyles::VerticalJustify(Justify)) {
  case GStyles::jTop:
    off = AscentEm * EmSize;
    break;
  case GStyles::jMiddle:
    // From the cell's middle, the baseline lies lower by the ascent less half the cell height.
    off = (AscentEm - TExportableCanvas::CellHeightEm / 2) * EmSize;
    break;
  case GStyles::jBaseline:
    off = 0;
    break;
  default:
    off = -DescentEm * EmSize;
    break; // bottom
  }
  const double a = Angle * M_PI / 180;
  // Down in device coordinates (y down) for a text turned anticlockwise.
  return {X + off * std::sin(a), Y + off * std::cos(a)};
}

} // namespace CanvasText
