/*
 * Checks SearchStrings in two ways: against match lists written by hand, and against a slow scan
 * of the same lines joined into one string. AllMatches feeds the position left by one search into
 * the next, so the cursor's movement is tested along with the rectangles. TNaive works on plain
 * offsets and turns them into line and column only at the end, and both sides must give equal
 * lists in equal order. The last test covers the CharType functions, on which the slow scan relies
 * for case folding and word limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "utils/CharType.h"
#include "utils/SrchStrs.h"

namespace SrchStrs {
// gtest finds this by argument-dependent lookup, so it has to stand in the namespace of
// TFoundRect. A failed comparison then shows coordinates.
void PrintTo(const TFoundRect& r, std::ostream* os) {
  *os << "(" << r.Left << "," << r.Top << ")-(" << r.Right << "," << r.Bottom << ")";
}
} // namespace SrchStrs

using SrchStrs::TFoundRect;
using SrchStrs::TPos;

namespace {

TFindOptions Opts(bool down, bool matchCase, bool wholeWord) {
  TFindOptions o;
  // Leaving frDown out is a choice too: the search then runs backward.
  if (down) o.Include(TFindOption::frDown);
  if (matchCase) o.Include(TFindOption::frMatchCase);
  if (wholeWord) o.Include(TFindOption::frWholeWord);
  return o;
}

// Every match of a search repeated from pos until it fails.
std::vector<TFoundRect> AllMatches(const TStrings& lines, TPos pos, TFindOptions o,
                                   const std::string& text) {
  std::vector<TFoundRect> out;
  TFoundRect r;
  // pos is this function's own copy, and the search moves it: to the match's end going down, to
  // its start going up. Matches therefore never overlap.
  while (SrchStrs::SearchStrings(lines, pos, o, text, r)) {
    out.push_back(r);
    // A search that succeeds without moving would loop for ever. The cap ends it with 100001
    // entries, and the comparison fails instead of the test hanging.
    if (out.size() > 100000) break;
  }
  return out;
}

// The oracle: the text as one string with LF after each line, every
// position tried in turn.
struct TNaive {
  std::string all;
  // Offset in all at which each line begins, with all.size() as one more entry. The lines "xab"
  // and "ab" give "xab\nab\n" and {0, 4, 7}.
  std::vector<int> lineStart;
  explicit TNaive(const TStrings& lines) {
    for (int i = 0; i < lines.Count(); ++i) {
      lineStart.push_back(int(all.size()));
      all += lines.Get(i) + '\n';
    }
    lineStart.push_back(int(all.size()));
  }
  TPos At(int off) const {
    int y = int(std::upper_bound(lineStart.begin(), lineStart.end(), off) - lineStart.begin()) - 1;
    // Only the offset behind the last LF lands on the extra entry. It becomes column 0 of the line
    // after the last, the end of a match such as "b\n" in the single line "ab".
    if (y >= int(lineStart.size()) - 1) return {0, y};
    return {off - lineStart[size_t(y)], y};
  }
  bool MatchAt(int k, const std::string& p, bool matchCase, bool wholeWord) const {
    if (k < 0 || k + int(p.size()) > int(all.size())) return false;
    for (size_t i = 0; i < p.size(); ++i) {
      // Unsigned bytes, because the CharType functions are tested for 0 to 255 and a plain char
      // may be negative from 128 up.
      uint8_t a = uint8_t(all[size_t(k) + i]), b = uint8_t(p[i]);
      if (!matchCase) a = CharType::LowerChar(a), b = CharType::LowerChar(b);
      if (a != b) return false;
    }
    if (wholeWord) {
      // Only the neighbours outside the match count, not the pattern's own characters. In "a.a."
      // the word "a." is refused at 0, where an "a" follows, and taken at 2, where the LF follows.
      if (k > 0 && CharType::IsCharAlphaNumeric(uint8_t(all[size_t(k) - 1]))) return false;
      size_t e = size_t(k) + p.size();
      if (e < all.size() && CharType::IsCharAlphaNumeric(uint8_t(all[e]))) return false;
    }
    return true;
  }
  // A forward search from the end of the last line finds nothing, even the
  // line end after it.
  std::vector<TFoundRect> Forward(const std::string& p, bool mc, bool ww) const {
    std::vector<TFoundRect> out;
    int o = 0;
    // The cast comes before the subtraction: with no lines the bound is -1 and the loop is
    // skipped, where an unsigned size would wrap round.
    while (o < int(all.size()) - 1) {
      int k = o;
      while (k + int(p.size()) <= int(all.size()) && !MatchAt(k, p, mc, ww))
        ++k;
      // The scan stops at a match or when the rest is shorter than the pattern; this tells the two
      // apart.
      if (k + int(p.size()) > int(all.size())) break;
      TPos s = At(k), e = At(k + int(p.size()));
      out.push_back({s.X, s.Y, e.X, e.Y});
      o = k + int(p.size());
    }
    return out;
  }
  std::vector<TFoundRect> Backward(const std::string& p, bool mc, bool ww) const {
    std::vector<TFoundRect> out;
    // Starts behind the last LF, so a pattern ending in a line end can match on the last line.
    int o = int(all.size());
    for (int k = o - int(p.size()); k >= 0; --k) {
      if (MatchAt(k, p, mc, ww)) {
        TPos s = At(k), e = At(k + int(p.size()));
        out.push_back({s.X, s.Y, e.X, e.Y});
        // The loop's own --k takes off one more, so the next candidate ends where this match
        // starts: after a match of length 2 at 4, k becomes 3, then 2.
        k = k - int(p.size()) + 1;
      }
    }
    return out;
  }
};

} // namespace

// Rectangles are left, top, right, bottom, with the right end exclusive. A match over a line end
// finishes on the next line: "b\nc" in "ab", "cd" is {1, 0, 1, 1}, and CR LF in the pattern gives
// the same.
TEST(SrchStrs, CasesOverGivenLines) {
  struct TCase {
    std::vector<std::string> lines;
    std::string text;
    TPos start;
    TFindOptions options;
    std::vector<TFoundRect> found; // in order of repeated searches
  };
  const TFindOptions down = Opts(true, true, false), up = Opts(false, true, false);
  const TFindOptions noCase = Opts(true, false, false), word = Opts(true, true, true);
  const TCase cases[] = {
      {{"xab", "ab"}, "ab", {0, 0}, down, {{1, 0, 3, 0}, {0, 1, 2, 1}}},
      {{"xab", "ab"}, "ab", {2, 1}, up, {{0, 1, 2, 1}, {1, 0, 3, 0}}},
      {{"ab", "cd"}, "b\nc", {0, 0}, down, {{1, 0, 1, 1}}},
      {{"ab", "cd"}, "b\r\nc", {0, 0}, down, {{1, 0, 1, 1}}},
      {{"ab", "cd"}, "b\nc", {2, 1}, up, {{1, 0, 1, 1}}},
      // A line end after the last line matches, nothing past it does.
      {{"ab"}, "b\n", {0, 0}, down, {{1, 0, 0, 1}}},
      {{"ab"}, "b\n\n", {0, 0}, down, {}},
      {{"ab"}, "\nx", {0, 0}, down, {}},
      {{"ab", "Ab", "AB"}, "AB", {0, 0}, noCase, {{0, 0, 2, 0}, {0, 1, 2, 1}, {0, 2, 2, 2}}},
      {{"ab", "Ab"}, "AB", {0, 0}, down, {}},
      {{"cabd", "x ab", "ab", "ab_", "ab.c"},
       "ab",
       {0, 0},
       word,
       {{2, 1, 4, 1}, {0, 2, 2, 2}, {0, 4, 2, 4}}},
      {{"cabd", "x ab", "ab y"},
       "ab",
       {4, 2},
       Opts(false, true, true),
       {{0, 2, 2, 2}, {2, 1, 4, 1}}},
      // A non-ASCII capital in the pattern folds as the text does.
      {{"x CAF\xC3\x89 y"}, "caf\xC3\x89", {0, 0}, noCase, {{2, 0, 7, 0}}},
      {{"caf\xC3\xA9"}, "CAF\xC3\xA9", {0, 0}, noCase, {{0, 0, 5, 0}}},
      // A rejected candidate is directly followed by a match.
      {{"aab ab"}, "ab", {0, 0}, word, {{4, 0, 6, 0}}},
      {{"xab ab"}, "ab", {6, 0}, Opts(false, true, true), {{4, 0, 6, 0}}},
      {{"a.a."}, "a.", {0, 0}, word, {{2, 0, 4, 0}}},
      {{".a.a"}, ".a", {4, 0}, Opts(false, true, true), {{0, 0, 2, 0}}},
      {{}, "a", {0, 0}, down, {}},
  };
  for (const TCase& c : cases) {
    TStringList lines;
    for (const auto& s : c.lines)
      lines.Add(s);
    SCOPED_TRACE(c.text + " from " + std::to_string(c.start.X) + "," + std::to_string(c.start.Y));
    EXPECT_EQ(AllMatches(lines, c.start, c.options, c.text), c.found);
  }
}

TEST(SrchStrs, PositionAfterMatch) {
  TStringList lines{"xab", "ab"};
  TPos p{0, 0};
  TFoundRect r;
  ASSERT_TRUE(SrchStrs::SearchStrings(lines, p, Opts(true, true, false), "ab", r));
  EXPECT_EQ(p, (TPos{3, 0}));
  p = {2, 1};
  ASSERT_TRUE(SrchStrs::SearchStrings(lines, p, Opts(false, true, false), "ab", r));
  EXPECT_EQ(p, (TPos{0, 1})); // backward: at the match's start
  // An empty text finds "something" without moving.
  p = {1, 0};
  // Values that no match here could give, so a write to r would show.
  r = {9, 9, 9, 9};
  EXPECT_TRUE(SrchStrs::SearchStrings(lines, p, Opts(true, true, false), "\r", r));
  EXPECT_EQ(p, (TPos{1, 0}));
  EXPECT_EQ(r, (TFoundRect{9, 9, 9, 9}));
}

TEST(SrchStrs, AgreesWithNaiveScan) {
  std::mt19937 rng(87);
  // With "a" twice among nine characters, partial and repeated matches are frequent. The byte
  // above 127, the underscore and the mixed case exercise folding and word limits.
  const std::string alphabet = "aabB _1.\xC3";
  TStringList lines;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    // Lengths run from 0 to 12, so empty lines occur as well.
    const int n = int(rng() % 13);
    for (int k = 0; k < n; ++k)
      s.push_back(alphabet[rng() % alphabet.size()]);
    lines.Add(s);
  }
  const TNaive naive(lines);
  // The same place as offset all.size() in the slow scan, so both backward searches start level.
  const TPos end{0, lines.Count()};
  // The "\xC3" and "a" literals are kept apart because a hex escape would swallow the "a" as a
  // further digit.
  for (const std::string p : {"ab", "a", "ba", "aB", "a b", "b\na", "ab\n",
                              "\xC3"
                              "a",
                              "abab", "b_", "a.", ".a", "a.a", " a", "a ", "1."})
    for (bool mc : {false, true})
      for (bool ww : {false, true}) {
        SCOPED_TRACE("pattern '" + p + "' case " + std::to_string(mc) + " word " +
                     std::to_string(ww));
        EXPECT_EQ(AllMatches(lines, {0, 0}, Opts(true, mc, ww), p), naive.Forward(p, mc, ww));
        EXPECT_EQ(AllMatches(lines, end, Opts(false, mc, ww), p), naive.Backward(p, mc, ww));
      }
}

TEST(CharType, Classes) {
  // The counter is an int: a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int i = 0; i < 256; ++i) {
    const auto c = uint8_t(i);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    EXPECT_EQ(CharType::IsCharIdentifier(c), letter || digit || c == '_' || c >= 128) << i;
    EXPECT_EQ(CharType::LowerChar(c), c >= 'A' && c <= 'Z' ? c + 32 : c) << i;
    EXPECT_EQ(CharType::UpperChar(c), c >= 'a' && c <= 'z' ? c - 32 : c) << i;
    const bool refused = c < ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ',';
    EXPECT_EQ(CharType::IsFileChar(c), !refused) << i;
    EXPECT_EQ(CharType::IsNonSpaceFileChar(c), !refused && c != ' ') << i;
  }
}
