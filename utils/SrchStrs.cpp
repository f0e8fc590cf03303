/*
 * Finds a text in a list of lines, forward or backward, with a skip table in the Boyer-Moore
 * manner. The lines are treated as one stream in which each line end counts as a single LF, so a
 * match may span lines. SearchStrings prepares the pattern in reading order and MakeDelta builds
 * its table; Scanner then alternates between FBound, which skips to a place where the pattern's
 * last byte fits, and LitEq, which compares the whole window. Positions are passed by reference
 * and change only when a step succeeds.
 */
#include "utils/SrchStrs.h"

#include <algorithm>

#include "utils/CharType.h"

namespace SrchStrs {

namespace {

constexpr uint8_t LF = 10;

int32_t LineLength(const TLineSource& lines, int32_t y) {
  return y >= 0 && y < lines.Count() ? int32_t(lines.Line(y).size()) : 0;
}

uint8_t ByteAt(const TLineSource& lines, const TPos& p) {
  if (p.Y < 0 || p.Y >= lines.Count()) return LF;
  std::string_view l = lines.Line(p.Y);
  return p.X >= 0 && size_t(p.X) < l.size() ? uint8_t(l[size_t(p.X)]) : LF;
}

// Forward moves that may end just after the last line end, the reading
// start of a backward window whose last character is that line end.
bool MoveToWindowEnd(int32_t n, const TLineSource& lines, TPos& p) {
  TPos q = p;
  const int32_t count = lines.Count();
  for (;;) {
    if (q.Y >= count) {
      if (n == 0 && q.Y == count && q.X == 0) break;
      return true;
    }
    const int32_t r = LineLength(lines, q.Y) - q.X;
    if (n <= r) {
      q.X += n;
      break;
    }
    q = {0, q.Y + 1};
    n -= r + 1;
  }
  p = q;
  return false;
}

} // namespace

std::string_view TStringsSource::Line(int32_t i) const {
  for (int k = 0; k < 2; ++k)
    if (m_index[k] == i) return m_text[k];
  const int k = m_next;
  m_next ^= 1;
  m_index[k] = i;
  m_text[k] = m_lines.Get(i);
  return m_text[k];
}

TDelta MakeDelta(std::string_view pattern, bool matchCase) {
  TDelta d;
  d.Pattern.assign(pattern);
  if (!matchCase)
    for (char& c : d.Pattern)
      c = char(CharType::LowerChar(uint8_t(c)));
  const int32_t m = int32_t(d.Pattern.size());
  // A byte absent from the pattern allows a skip of the full length; otherwise the last occurrence
  // decides, and the final byte gets 0, which stops the skip loop in FBound.
  d.Shift.fill(m);
  d.LastIndex = m - 1;
  for (int32_t i = 0; i <= d.LastIndex; ++i) {
    const uint8_t c = uint8_t(d.Pattern[size_t(i)]);
    // Must be read before the final byte's entry becomes 0, as it needs the distance to that
    // byte's previous occurrence. For "abcab" that is 3, plus LastIndex 4, so FinalShift is 7,
    // counted from the window's start.
    if (i == d.LastIndex) d.FinalShift = d.Shift[c] + d.LastIndex;
    if (!matchCase && CharType::IsCharAlpha(c)) d.Shift[CharType::UpperChar(c)] = d.LastIndex - i;
    d.Shift[c] = d.LastIndex - i;
  }
  return d;
}

uint8_t NextCh(const TLineSource& lines, TPos& p, bool forward) {
  if (forward) {
    if (p.Y >= 0 && p.Y < lines.Count()) {
      std::string_view l = lines.Line(p.Y);
      if (p.X >= 0 && size_t(p.X) < l.size()) return uint8_t(l[size_t(p.X++)]);
    }
    p = {0, p.Y + 1};
    return LF;
  }
  if (p.X > 0) {
    --p.X;
    return ByteAt(lines, p);
  }
  --p.Y;
  p.X = LineLength(lines, p.Y);
  return LF;
}

bool Eq(uint8_t textChar, uint8_t patternChar, bool matchCase) {
  if (!matchCase) textChar = CharType::LowerChar(textChar);
  return textChar == patternChar;
}

int32_t LitEq(std::string_view pattern, const TLineSource& lines, TPos& p, TFindOptions options) {
  const bool down = options.Contains(TFindOption::frDown);
  const bool matchCase = options.Contains(TFindOption::frMatchCase);
  TPos q = p;
  for (char b : pattern) {
    // Tested before every byte because NextCh returns LF outside the text as well, which a pattern
    // containing a line end would otherwise match.
    if (down ? q.Y >= lines.Count() : (q.Y < 0 || (q.Y == 0 && q.X == 0))) return 0;
    if (!Eq(NextCh(lines, q, down), uint8_t(b), matchCase)) return 0;
  }
  p = q;
  return int32_t(pattern.size());
}

bool MoveLocalPoint(int32_t n, const TLineSource& lines, TPos& p) {
  TPos q = p;
  const int32_t count = lines.Count();
  if (n > 0) {
    for (;;) {
      if (q.Y >= count) return true;
      const int32_t r = LineLength(lines, q.Y) - q.X;
      if (n <= r) {
        q.X += n;
        break;
      }
      // Crossing a line end uses up one step besides the rest of the line: from X = 2 in a line of
      // 3 bytes, a move of 4 ends at X = 2 of the next line.
      q = {0, q.Y + 1};
      n -= r + 1;
    }
  } else if (n < 0) {
    for (;;) {
      if (q.X + n >= 0) {
        q.X += n;
        break;
      }
      --q.Y;
      if (q.Y < 0) return true;
      n += q.X + 1;
      q.X = LineLength(lines, q.Y);
    }
  }
  p = q;
  return false;
}

bool FBound(int32_t n, const TLineSource& lines, const TDelta& delta, TPos& p,
            TFindOptions options) {
  const bool down = options.Contains(TFindOption::frDown);
  TPos q = p;
  // A backward position lies just after the byte to be read next, so reaching the byte itself
  // takes one step more. From X = 10 with a pattern of 3 bytes, the window's last byte in reading
  // order is at 7.
  if (!down) ++n;
  while (n != 0) {
    if (!down) n = -n;
    // Most steps stay inside one line: skip there without the general move.
    if (q.Y >= 0 && q.Y < lines.Count()) {
      std::string_view l = lines.Line(q.Y);
      const auto len = int32_t(l.size());
      const auto* s = reinterpret_cast<const uint8_t*>(l.data());
      if (down) {
        while (n > 0 && q.X + n < len) {
          q.X += n;
          n = delta.Shift[s[q.X]];
        }
      } else {
        while (n < 0 && q.X + n >= 0 && q.X + n < len) {
          q.X += n;
          n = -delta.Shift[s[q.X]];
        }
        n = -n;
      }
      // n is a positive distance here. Zero means the byte under q equals the pattern's last byte;
      // otherwise the remaining move leaves this line or lands on its end, and MoveLocalPoint
      // takes over.
      if (n == 0) break;
      if (!down) n = -n;
    }
    if (MoveLocalPoint(n, lines, q)) return true;
    n = delta.Shift[ByteAt(lines, q)];
  }
  p = q;
  return false;
}

bool Scanner(const TLineSource& lines, const TDelta& delta, TPos& pos, TFindOptions options,
             TFoundRect& found) {
  const bool down = options.Contains(TFindOption::frDown);
  const bool wholeWord = options.Contains(TFindOption::frWholeWord);
  const int32_t last = delta.LastIndex;
  const int32_t count = lines.Count();
  TPos q = pos;
  if (down && (q.Y >= count || (q.Y == count - 1 && q.X >= LineLength(lines, q.Y)))) return false;
  if (FBound(last, lines, delta, q, options)) return false;
  for (;;) {
    // The reading start of the window: its first byte forward, just after
    // its last byte backward.
    if (down)
      MoveLocalPoint(-last, lines, q);
    else
      MoveToWindowEnd(last + 1, lines, q);
    bool rejected = false;
    if (wholeWord) {
      TPos r = q;
      // Reads the character next to the window on the side where reading starts. If the move fails
      // there is no such character, and the window counts as starting a word.
      if (!MoveLocalPoint(down ? -1 : 1, lines, r) &&
          CharType::IsCharAlphaNumeric(NextCh(lines, r, down)))
        rejected = true;
    }
    if (!rejected) {
      const TPos s = q;
      if (LitEq(delta.Pattern, lines, q, options) > 0) {
        TPos r = q;
        if (wholeWord && CharType::IsCharAlphaNumeric(NextCh(lines, r, down))) {
          // Continue from the window's start, as after a plain mismatch:
          // a step past it could skip a match that starts right after.
          q = s;
        } else {
          pos = q;
          // The rectangle lists the earlier text position first in both directions, while pos is
          // left at the far end of the match in reading direction, ready for a repeated search.
          found = down ? TFoundRect{s.X, s.Y, q.X, q.Y} : TFoundRect{q.X, q.Y, s.X, s.Y};
          return true;
        }
      }
    }
    // q is at the window's start again on every path that gets here, which is what FinalShift is
    // measured from. It exceeds LastIndex by at least 1, so the window always advances.
    if (FBound(delta.FinalShift, lines, delta, q, options)) return false;
  }
}

bool SearchStrings(const TLineSource& lines, TPos& pos, TFindOptions options, std::string_view text,
                   TFoundRect& found) {
  std::string t;
  t.reserve(text.size());
  for (char c : text)
    if (c != '\r') t.push_back(c);
  // A text that is empty, or holds nothing but carriage returns, reports true with pos and found
  // untouched. MakeDelta is thus not reached with an empty pattern, for which it would not set
  // FinalShift.
  if (t.empty()) return true;
  // Backward search reads the text from right to left, so reversing the pattern lets the same
  // table and comparison serve both directions.
  if (!options.Contains(TFindOption::frDown)) std::reverse(t.begin(), t.end());
  const TDelta delta = MakeDelta(t, options.Contains(TFindOption::frMatchCase));
  return Scanner(lines, delta, pos, options, found);
}

bool SearchStrings(const TStrings& lines, TPos& pos, TFindOptions options, std::string_view text,
                   TFoundRect& found) {
  TStringsSource source(lines);
  return SearchStrings(source, pos, options, text, found);
}

} // namespace SrchStrs
