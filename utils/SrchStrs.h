// Finding text in a list of lines: a Boyer-Moore-Horspool search forward or
// backward, with optional ASCII case folding and whole-word matching, in
// which the end of every line reads as one LF character. Positions are
// (byte offset, line); the logs convert them to display columns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/EnumInfo.h"
#include "utils/Streams.h"

// The options of a find or replace request, by bit number as the macro
// stream stores them.
enum class TFindOption : uint8_t {
  frDown,
  frFindNext,
  frHideMatchCase,
  frHideWholeWord,
  frHideUpDown,
  frMatchCase,
  frDisableMatchCase,
  frDisableUpDown,
  frDisableWholeWord,
  frReplace,
  frReplaceAll,
  frWholeWord
};
using TFindOptions = EnumSet<TFindOption>;

namespace SrchStrs {

struct TPos {
  int32_t X = 0, Y = 0;
  bool operator==(const TPos&) const = default;
};
// A match: from (Left, Top) to the exclusive end (Right, Bottom), always in
// text order.
struct TFoundRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TFoundRect&) const = default;
};

// The lines the engine reads. A view hands out lines without copying; the
// adapter over a TStrings copies each line once while the scan is on it.
class TLineSource {
public:
  virtual ~TLineSource() = default;
  virtual int32_t Count() const = 0;
  // i in 0 .. Count - 1; the view stays valid until the next call.
  virtual std::string_view Line(int32_t i) const = 0;
};

class TStringsSource : public TLineSource {
public:
  explicit TStringsSource(const TStrings& lines) : m_lines(lines), m_count(lines.Count()) {}
  int32_t Count() const override { return m_count; }
  std::string_view Line(int32_t i) const override;

private:
  const TStrings& m_lines;
  int32_t m_count;
  // Two lines, so that a window across a line end does not copy both at
  // every step.
  mutable int32_t m_index[2] = {-1, -1};
  mutable std::string m_text[2];
  mutable int m_next = 0;
};

// The prepared pattern.
struct TDelta {
  int32_t FinalShift = 0;
  int32_t LastIndex = -1;
  std::array<int32_t, 256> Shift{};
  std::string Pattern; // folded when case is ignored
};

TDelta MakeDelta(std::string_view pattern, bool matchCase);
// The character at P and P moved past it in the direction of reading.
uint8_t NextCh(const TLineSource& lines, TPos& p, bool forward);
bool Eq(uint8_t textChar, uint8_t patternChar, bool matchCase);
// The pattern length when the pattern is read from P (P moved past it),
// else 0 and P unchanged.
int32_t LitEq(std::string_view pattern, const TLineSource& lines, TPos& p, TFindOptions options);
// Moves P by n characters (a line end is one); true when that runs off the
// text, P then unchanged.
bool MoveLocalPoint(int32_t n, const TLineSource& lines, TPos& p);
// The skip loop: true when no further candidate window exists.
bool FBound(int32_t n, const TLineSource& lines, const TDelta& delta, TPos& p,
            TFindOptions options);
// True when found: pos then at the match's end (forward) or start
// (backward).
bool Scanner(const TLineSource& lines, const TDelta& delta, TPos& pos, TFindOptions options,
             TFoundRect& found);

// Searches for text from pos (a CR in text is dropped: a line end is LF).
// Forward finds the first match at or after pos, backward the last one
// ending at or before it. An empty text answers true and touches nothing.
bool SearchStrings(const TLineSource& lines, TPos& pos, TFindOptions options, std::string_view text,
                   TFoundRect& found);
bool SearchStrings(const TStrings& lines, TPos& pos, TFindOptions options, std::string_view text,
                   TFoundRect& found);

} // namespace SrchStrs
