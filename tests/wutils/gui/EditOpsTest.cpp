// The editable log's operations, its key table, the number increment and
// the macro recorder, over a line store and a selection: no widget.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "utils/RunTime.h"
#include "wutils/Clipboard.h"
#include "wutils/gui/EditOps.h"

namespace {

// Drives the edit operations with key events and direct calls on small texts, then compares the
// lines, the caret and the selection with expected values. A fixture ties one line store, one
// selection and one operations object together, and undo is checked through the line store itself.
// The macro tests also decode the recorded stream into 32-bit entries. A finished recording
// normally becomes the macro shared by the whole application, so a test that replays it in a
// second fixture has to make its own recording first.
const TShiftState None{}, Shift{TShiftKey::ssShift}, Ctrl{TShiftKey::ssCtrl};
const TShiftState ShiftCtrl{TShiftKey::ssShift, TShiftKey::ssCtrl};

// The member order matters: sel is built from lines and tabs, and ops from all three, and C++
// constructs members in declaration order.
struct TEditFixture {
  TLogStringList lines;
  int32_t tabs = 8;
  TLogSelection sel{lines, tabs};
  TEditOps ops{lines, sel, tabs};

  explicit TEditFixture(std::vector<std::string> text = {}) {
    for (const auto& s : text)
      lines.Add(s);
    // Undo recording is turned on after the initial lines are in, so a test's Undo steps back
    // through its own edits and not through the setup.
    lines.SetRecordUndo(true);
  }
  std::vector<std::string> Text() const {
    std::vector<std::string> v;
    for (int i = 0; i < lines.Count(); ++i)
      v.push_back(lines.At(i));
    return v;
  }
  // Sends a line break as the Return key and anything else as a single byte. The cast keeps bytes
  // above 127 from becoming negative. A multi-byte character would arrive here as several key
  // presses; KeyPressText takes it as one.
  void Type(std::string_view s) {
    for (char c : s)
      if (c == '\n')
        ops.KeyDown(VK::Return, None);
      else
        ops.KeyPress(uint8_t(c));
  }
  // Passing false moves the caret without extending a selection; RemoveTabsOnSelectedLines passes
  // true to extend one.
  void Caret(int32_t x, int32_t y) { sel.ChangeCaretPos(x, y, false); }
  TLogPoint At() const { return sel.CaretPos(); }
};

using Lines = std::vector<std::string>;

// Decodes 32-bit entries starting at any byte offset. The count lets a caller stop before a text
// payload, which would otherwise be read as entries; one to three leftover bytes are ignored.
std::vector<uint32_t> Entries(const std::string& s, size_t from = 0, size_t count = 1000) {
  std::vector<uint32_t> v;
  // Written as i + 4 <= size because size() - 4 would wrap around for a string shorter than four
  // bytes.
  for (size_t i = from; i + 4 <= s.size() && v.size() < count; i += 4) {
    const auto* b = reinterpret_cast<const uint8_t*>(s.data() + i);
    // Built from unsigned bytes with shifts, so the result depends neither on the host's byte
    // order nor on alignment. Texts in the stream are not padded, so a later entry can start at an
    // offset such as 14.
    v.push_back(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  return v;
}

} // namespace

TEST(EditOps, TypingUndoRestoresCaret) {
  TEditFixture f;
  f.Type("ab\nc");
  EXPECT_EQ(f.Text(), (Lines{"ab", "c"}));
  EXPECT_EQ(f.At(), (TLogPoint{1, 1}));
  // Each character and the line break is one group; undo puts the caret back.
  const std::vector<std::pair<Lines, TLogPoint>> steps = {
      {{"ab", ""}, {0, 1}}, {{"ab"}, {2, 0}}, {{"a"}, {1, 0}}, {{}, {0, 0}}};
  // Four groups were typed: a, b, the line break and c. The first undo removes c but keeps the
  // empty second line, and the second undo removes that line.
  for (const auto& [text, caret] : steps) {
    ASSERT_TRUE(f.lines.CanUndo());
    f.lines.Undo();
    EXPECT_EQ(f.Text(), text);
    EXPECT_EQ(f.At(), caret);
  }
  // All four groups are undone by now, so one Redo brings back just the first typed character,
  // with the caret behind it.
  f.lines.Redo();
  EXPECT_EQ(f.Text(), (Lines{"a"}));
  EXPECT_EQ(f.At(), (TLogPoint{1, 0}));
}

// Each row is one key press on a fresh text. Carets count display columns, not bytes: the two-byte
// character in "x\xC3\xA9y" fills one column, so the caret behind it is 2, while a leading tab
// puts the next character at column 8.
TEST(EditOps, DeletingAndJoining) {
  struct TCase {
    const char* what;
    Lines text;
    TLogPoint caret; // display position
    uint16_t key;
    TShiftState shift;
    Lines after;
    TLogPoint caretAfter;
  };
  // The Shift+Tab rows leave the text alone and only move the caret: columns 0 and 8 both lead to
  // 2, and 9 leads to 10. A line shorter than the target stops the caret at its end, so "a" gives
  // column 1.
  const TCase cases[] = {
      {"backspace joins at column 0", {"ab", "cd"}, {0, 1}, VK::Back, None, {"abcd"}, {2, 0}},
      {"backspace removes both bytes", {"x\xC3\xA9y"}, {2, 0}, VK::Back, None, {"xy"}, {1, 0}},
      {"backspace removes a tab", {"\tx"}, {8, 0}, VK::Back, None, {"x"}, {0, 0}},
      {"backspace at the start", {"ab"}, {0, 0}, VK::Back, None, {"ab"}, {0, 0}},
      {"delete at the end of the text",
       {"ab", "cd"},
       {2, 1},
       VK::Delete,
       None,
       {"ab", "cd"},
       {2, 1}},
      {"delete at a line end joins", {"ab", "cd"}, {2, 0}, VK::Delete, None, {"abcd"}, {2, 0}},
      {"delete a two-byte character", {"\xC3\xA9z"}, {0, 0}, VK::Delete, None, {"z"}, {0, 0}},
      {"ctrl+K at a line end joins", {"ab", "cd"}, {2, 0}, VK::Letter('K'), Ctrl, {"abcd"}, {2, 0}},
      {"ctrl+K deletes to the line end",
       {"abc", "d"},
       {1, 0},
       VK::Letter('K'),
       Ctrl,
       {"a", "d"},
       {1, 0}},
      {"return splits", {"abc"}, {1, 0}, VK::Return, None, {"a", "bc"}, {0, 1}},
      {"return with a modifier is not handled",
       {"abc"},
       {1, 0},
       VK::Return,
       Shift,
       {"abc"},
       {1, 0}},
      {"shift+tab from column 0",
       {"0123456789abc"},
       {0, 0},
       VK::Tab,
       Shift,
       {"0123456789abc"},
       {2, 0}},
      {"shift+tab from column 8",
       {"0123456789abc"},
       {8, 0},
       VK::Tab,
       Shift,
       {"0123456789abc"},
       {2, 0}},
      {"shift+tab from column 9",
       {"0123456789abc"},
       {9, 0},
       VK::Tab,
       Shift,
       {"0123456789abc"},
       {10, 0}},
      {"shift+tab stays in its line", {"ab"}, {0, 0}, VK::Tab, Shift, {"ab"}, {2, 0}},
      {"shift+tab to the line end", {"a"}, {0, 0}, VK::Tab, Shift, {"a"}, {1, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TEditFixture f(c.text);
    f.Caret(c.caret.X, c.caret.Y);
    f.ops.KeyDown(c.key, c.shift);
    EXPECT_EQ(f.Text(), c.after);
    EXPECT_EQ(f.At(), c.caretAfter);
  }
}

TEST(EditOps, CaretMoves) {
  TEditFixture f({"abcdef", "ab", "abcdefgh"});
  f.Caret(5, 0);
  // Marks the current column, 5, as the one the following Up and Down keys aim for.
  f.sel.CaretTargetIsHere();
  f.ops.KeyDown(VK::Up, None);
  EXPECT_EQ(f.At(), (TLogPoint{5, 0})); // Up on line 0 stays
  f.ops.KeyDown(VK::Down, None);
  EXPECT_EQ(f.At(), (TLogPoint{2, 1})); // a short line clamps the column...
  f.ops.KeyDown(VK::Down, None);
  EXPECT_EQ(f.At(), (TLogPoint{5, 2})); // ...which is remembered
  f.ops.KeyDown(VK::Down, None);
  EXPECT_EQ(f.At(), (TLogPoint{0, 3})); // after the last line
  f.ops.KeyDown(VK::Down, None);
  EXPECT_EQ(f.At(), (TLogPoint{0, 3}));
  // Left from column 0 of the position below the text goes to the end of the last line, which is
  // eight characters long.
  f.ops.KeyDown(VK::Left, None);
  EXPECT_EQ(f.At(), (TLogPoint{8, 2}));

  TEditFixture w({"foo bar.baz  x", "next"});
  w.Caret(0, 0);
  std::vector<int32_t> stops;
  for (int i = 0; i < 4; ++i) {
    w.ops.KeyDown(VK::Right, Ctrl);
    stops.push_back(w.At().Y * 100 + w.At().X);
  }
  // The dot belongs to a word (the log's word test).
  EXPECT_EQ(stops, (std::vector<int32_t>{4, 13, 14, 100}));
  w.ops.KeyDown(VK::Left, Ctrl);
  EXPECT_EQ(w.At(), (TLogPoint{14, 0}));
  w.ops.KeyDown(VK::Left, Ctrl);
  EXPECT_EQ(w.At(), (TLogPoint{13, 0}));
  w.ops.KeyDown(VK::Left, Ctrl);
  EXPECT_EQ(w.At(), (TLogPoint{4, 0}));
  // Home and End on the line, Ctrl to the text's ends; Shift extends.
  w.ops.KeyDown(VK::End, Shift);
  EXPECT_EQ(w.sel.SelText(), "bar.baz  x");
  w.ops.KeyDown(VK::Home, None);
  EXPECT_EQ(w.At(), (TLogPoint{0, 0}));
  EXPECT_FALSE(w.sel.AreaSelected());
  w.ops.KeyDown(VK::End, Ctrl);
  EXPECT_EQ(w.At(), (TLogPoint{4, 1}));
  // With the Mac conventions Home goes to the start of the text.
  w.ops.MacConventions = true;
  w.ops.KeyDown(VK::Home, None);
  EXPECT_EQ(w.At(), (TLogPoint{0, 0}));
  w.ops.KeyDown(VK::Letter('E'), Ctrl);
  EXPECT_EQ(w.At(), (TLogPoint{14, 0}));
  w.ops.MacConventions = false;
  w.ops.KeyDown(VK::Letter('E'), Ctrl);
  EXPECT_EQ(w.At(), (TLogPoint{14, 0}));
}

TEST(EditOps, Bookmark) {
  TEditFixture f({"abc", "def"});
  f.Caret(1, 0);
  f.ops.KeyPress(2); // Ctrl+B
  f.Caret(2, 1);
  f.ops.KeyDown(VK::Left, Shift);
  // Kept for comparison: the jump to the bookmark moves the caret to another line but must leave
  // the selected area as it was.
  const TLogRect selected = f.sel.SelRect();
  f.ops.KeyPress(17); // Ctrl+Q
  EXPECT_EQ(f.At(), (TLogPoint{1, 0}));
  EXPECT_EQ(f.sel.SelRect(), selected);
  f.Caret(3, 1);
  // Ctrl+Shift+B swaps the two places: the caret goes to the bookmark at (1, 0), and the bookmark
  // takes the caret's former place, (3, 1).
  f.ops.KeyDown(VK::Letter('B'), ShiftCtrl);
  EXPECT_EQ(f.At(), (TLogPoint{1, 0}));
  EXPECT_EQ(f.ops.Bookmark(), (TLogPoint{3, 1}));
}

TEST(EditOps, IncrementNumber) {
  struct TCase {
    std::string line;
    int32_t caret, delta;
    bool changed;
    std::string after;
    int32_t caretAfter;
  };
  // A result that gets shorter is padded on the left to keep its width, so "10" minus 1 is " 9".
  // One that gets longer first uses up a blank before it, as in "x= 9", and otherwise lengthens
  // the line. Numbers beyond the signed 32-bit range, before or after the step, are refused with
  // line and caret unchanged.
  const TCase cases[] = {
      {"x=9", 3, 1, true, "x=10", 4},
      {"x= 9", 4, 1, true, "x=10", 4},
      {"10", 2, -1, true, " 9", 2},
      {"-1", 2, 1, true, " 0", 2},
      {"a 12 b", 2, 5, true, "a 17 b", 4}, // caret before the number
      {"a-5", 1, 1, true, "a-4", 3},       // caret before the minus
      {"x=-9", 4, -1, true, "x=-10", 5},
      {"abc", 1, 1, false, "abc", 1},
      {"1 x", 3, 1, false, "1 x", 3},
      {"x=99999999999", 13, 1, false, "x=99999999999", 13},
      {"x=2147483647", 12, 1, false, "x=2147483647", 12},
      {"x=2147483646", 12, 1, true, "x=2147483647", 12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::string l = c.line;
    int32_t x = c.caret;
    // The line and the caret are changed in place, hence the copies made from the const row.
    EXPECT_EQ(EditOps::IncrementNumber(l, x, c.delta), c.changed);
    EXPECT_EQ(l, c.after);
    EXPECT_EQ(x, c.caretAfter);
  }
  // Through the keys, with the caret after the number and one undo group.
  TEditFixture f({"x=9"});
  f.Caret(3, 0);
  f.ops.KeyDown(VK::F11, None);
  EXPECT_EQ(f.Text(), (Lines{"x=10"}));
  EXPECT_EQ(f.At(), (TLogPoint{4, 0}));
  // Shift+F11 counts down. From 10 to 9 the blank keeps the width, and the undo below takes back
  // this step alone.
  f.ops.KeyDown(VK::F11, Shift);
  EXPECT_EQ(f.Text(), (Lines{"x= 9"}));
  f.lines.Undo();
  EXPECT_EQ(f.Text(), (Lines{"x=10"}));
  // At column 0 the caret touches only the "x", so no number is found and the call reports false.
  f.Caret(0, 0);
  EXPECT_FALSE(f.ops.IncrementNumberAtCursor(1));
}

TEST(EditOps, PastingLineEnds) {
  struct TCase {
    std::string text;
    Lines after;
  };
  // A CR and an LF next to each other, in either order, make one line break, while two equal ones
  // make two. A break at the end of the pasted text still splits the line, leaving "B" on its own.
  // A NUL byte is dropped; its row gives the length explicitly because the literal would otherwise
  // end at the NUL.
  const TCase cases[] = {
      {"x\r\ry", {"Ax", "", "yB"}}, {"x\r\ny", {"Ax", "yB"}},     {"x\n\ry", {"Ax", "yB"}},
      {"x\n\ny", {"Ax", "", "yB"}}, {"x\ny\n", {"Ax", "y", "B"}}, {std::string("x\0y", 3), {"AxB"}},
  };
  for (const TCase& c : cases) {
    TEditFixture f({"AB"});
    f.Caret(1, 0);
    {
      // The inner block ends this object's lifetime before the paste below uses the clipboard.
      Clipboard::TOpen open;
      Clipboard::Current().SetText(c.text);
    }
    ASSERT_TRUE(f.ops.CanPasteFromClipboard());
    f.ops.PasteFromClipboard();
    EXPECT_EQ(f.Text(), c.after);
    // The paste is one undo group.
    f.lines.Undo();
    EXPECT_EQ(f.Text(), (Lines{"AB"}));
  }
}

// A tab becomes as many blanks as it spans on screen: in "b\tc" it runs from column 1 to 8 and
// gives seven. The caret's display column therefore stays at 8.
TEST(EditOps, RemoveTabsOnSelectedLines) {
  TEditFixture f({"\ta", "b\tc", "\td"});
  f.Caret(1, 1);
  f.sel.ChangeCaretPos(8, 1, true); // after the tab of line 1, in display columns
  f.ops.RemoveTabs();
  EXPECT_EQ(f.Text(), (Lines{"\ta", "b       c", "\td"}));
  EXPECT_EQ(f.At(), (TLogPoint{8, 1}));
  f.sel.SetAreaSelected(false);
  f.ops.RemoveTabs();
  EXPECT_EQ(f.Text(), (Lines{"        a", "b       c", "        d"}));
}

TEST(EditOps, ReplaceLoop) {
  TEditFixture f({"ab ab", "xab"});
  f.Caret(0, 0);
  const TFindOptions all{TFindOption::frDown, TFindOption::frReplaceAll, TFindOption::frMatchCase};
  // The replacement contains the searched text, so the loop has to go on behind what it inserted;
  // searching from the same place would find "ab" in "abc" again and not end.
  EXPECT_EQ(f.ops.Replace("ab", "abc", all), 3);
  EXPECT_EQ(f.Text(), (Lines{"abc abc", "xabc"}));
  f.lines.Undo(); // one group
  EXPECT_EQ(f.Text(), (Lines{"ab ab", "xab"}));
  // Backward: the inserted text is not found again.
  f.Caret(3, 1);
  // Without frDown the search runs toward the start of the text, which is why the caret is first
  // put at the very end.
  const TFindOptions back{TFindOption::frReplaceAll, TFindOption::frMatchCase};
  EXPECT_EQ(f.ops.Replace("ab", "b", back), 3);
  EXPECT_EQ(f.Text(), (Lines{"b b", "xb"}));
  // A single replace takes the selection when it matches, ignoring case.
  TEditFixture g({"AB ab"});
  g.sel.SetSelRect({0, 0, 2, 0});
  EXPECT_EQ(g.ops.Replace("ab", "z", {TFindOption::frDown, TFindOption::frReplace}), 1);
  EXPECT_EQ(g.Text(), (Lines{"z ab"}));
  // The inserted text is left selected after a single replace.
  EXPECT_EQ(g.sel.SelText(), "z");
  // Nothing found with the replace option: the message, no change.
  EXPECT_EQ(g.ops.Replace("q", "z", {TFindOption::frDown, TFindOption::frReplace}), 0);
  EXPECT_EQ(g.ops.LastMessage, "Cannot find \"q\".");
  EXPECT_EQ(g.Text(), (Lines{"z ab"}));
  EXPECT_EQ(g.ops.Replace("", "z", {TFindOption::frDown}), 0);
}

// The selected columns form the sort key, here just column 0. Lines with equal keys keep their
// order in both directions: "b2" stays ahead of "b1" ascending, and "a1" ahead of "a2" descending.
TEST(EditOps, SortOnColumns) {
  TEditFixture f({"b2", "a1", "b1", "a2"});
  f.sel.SetSelRect({0, 0, 1, 0});
  ASSERT_TRUE(EditOps::CanSortOnSelectedColumns(f.sel));
  EditOps::SortOnSelectedColumns(f.lines, f.sel, 8, true);
  EXPECT_EQ(f.Text(), (Lines{"a1", "a2", "b2", "b1"}));
  EXPECT_FALSE(f.sel.AreaSelected());
  f.lines.Undo();
  EXPECT_EQ(f.Text(), (Lines{"b2", "a1", "b1", "a2"}));
  f.sel.SetSelRect({0, 0, 1, 0});
  EditOps::SortOnSelectedColumns(f.lines, f.sel, 8, false);
  EXPECT_EQ(f.Text(), (Lines{"b2", "b1", "a1", "a2"}));
  // A selection that spans two lines does not define a column range, so sorting is not offered.
  f.sel.SetSelRect({0, 0, 1, 1});
  EXPECT_FALSE(EditOps::CanSortOnSelectedColumns(f.sel));
}

TEST(EditOps, WordAtCursor) {
  TEditFixture f({"x = alpha_2+beta"});
  f.Caret(6, 0);
  EXPECT_EQ(EditOps::WordAtCursor(f.lines, f.sel, CharType::CharIdentifier), "alpha_2");
  // Column 16 is behind the last character; a caret directly after a word still finds it.
  f.Caret(16, 0);
  EXPECT_EQ(EditOps::WordAtCursor(f.lines, f.sel, CharType::CharIdentifier), "beta");
  // A selection limits the word: columns 1 to 8 hold " = alph", so the blanks and the equals sign
  // are skipped and the word is cut at the selection's end.
  f.sel.SetSelRect({1, 0, 8, 0});
  EXPECT_EQ(EditOps::WordAtCursor(f.lines, f.sel, CharType::CharIdentifier), "alph");
}

TEST(EditOps, QuotedWordAtCursor) {
  struct TCase {
    std::string line;
    int32_t caret; // -1: select the whole line instead
    std::string word;
  };
  // Inside quotes, blanks belong to the word and a doubled quote stands for one. A missing closing
  // quote lets the word run to the line end. A selection is trimmed of outer blanks before its
  // quotes are removed.
  const TCase cases[] = {
      {"load data.txt now", 7, "data.txt"},
      {"load 'my file.txt' now", 7, "my file.txt"},  // from the opening quote
      {"load 'my file.txt' now", 12, "my file.txt"}, // back from the closing quote
      {"say \"a \"\"b\"\"\" end", 5, "a \"b\""},
      {"open 'unterminated", 6, "unterminated"},
      {"   ", 1, ""},
      {"  'it''s'  ", -1, "it's"},
      {" plain ", -1, "plain"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.line);
    TEditFixture f({c.line});
    if (c.caret < 0)
      f.sel.SetSelRect({0, 0, int32_t(c.line.size()), 0});
    else
      f.Caret(c.caret, 0);
    EXPECT_EQ(EditOps::QuotedWordAtCursor(f.lines, f.sel), c.word);
  }
}

TEST(EditMacro, RecordAndPlayKeys) {
  TEditFixture f;
  f.ops.KeyDown(VK::F12, Shift);
  ASSERT_TRUE(f.ops.Recording());
  f.ops.KeyPress('a');
  f.ops.KeyDown(VK::Back, None);
  f.ops.KeyPress('b');
  // Copied while the recording is still running, so it can be compared with the macro stored once
  // Shift+F12 has ended it.
  const std::string recorded = *f.ops.RecordingStream();
  f.ops.KeyDown(VK::F12, Shift);
  EXPECT_FALSE(f.ops.Recording());
  ASSERT_EQ(recorded.size(), 12u);
  // A typed character has 119 in the upper 16 bits and its code in the lower; a key without
  // modifiers is just its key code, 8 for Backspace. Three entries of four bytes make the 12
  // above.
  EXPECT_EQ(Entries(recorded), (std::vector<uint32_t>{119u << 16 | 'a', 8u, 119u << 16 | 'b'}));
  EXPECT_EQ(std::memcmp(recorded.data(), "a\0w\0", 4), 0); // little-endian
  ASSERT_NE(EditOps::EditLogMacro(), nullptr);
  EXPECT_EQ(*EditOps::EditLogMacro(), recorded);
  EXPECT_EQ(f.Text(), (Lines{"b"}));

  // Another log replays the application-wide macro.
  TEditFixture g({"x"});
  g.Caret(1, 0);
  g.ops.KeyDown(VK::F12, None);
  EXPECT_EQ(g.Text(), (Lines{"xb"}));
  EXPECT_EQ(g.lines.UndoCount() > 0, true);
}

TEST(EditMacro, PlayingIntoARecording) {
  // The current macro types "a" and deletes nothing.
  TEditFixture g;
  g.ops.SetRecording(true);
  g.ops.KeyPress('a');
  g.ops.SetRecording(false);
  // Played with F12 while recording: its keys are recorded again, then the
  // F12 itself; the operations they run are no entries of their own.
  TEditFixture f;
  f.ops.KeyDown(VK::F12, Shift);
  f.ops.KeyDown(VK::F12, None);
  const std::string recorded = *f.ops.RecordingStream();
  f.ops.KeyDown(VK::F12, Shift);
  EXPECT_EQ(Entries(recorded), (std::vector<uint32_t>{119u << 16 | 'a', VK::F12}));
  EXPECT_EQ(f.Text(), (Lines{"a"}));
}

TEST(EditMacro, InternalEntries) {
  TEditFixture f({"ab ab"});
  f.ops.SetRecording(true);
  const TFindOptions o{TFindOption::frDown, TFindOption::frMatchCase, TFindOption::frWholeWord};
  EXPECT_TRUE(f.ops.Search("ab", o)); // as the find form does it
  const std::string& s = *f.ops.RecordingStream();
  ASSERT_EQ(s.size(), 4u + 4 + 4 + 2);
  // A search is stored as an entry with 95 in the upper half and 1 in the lower, then the options
  // as a bit mask, then the text length and the bare bytes: 4 + 4 + 4 + 2 = 14.
  EXPECT_EQ(Entries(s, 0, 3),
            (std::vector<uint32_t>{95u << 16 | 1, (1u << 0) | (1u << 5) | (1u << 11), 2}));
  EXPECT_EQ(s.substr(12), "ab");
  // Taken as a number because s refers to the live stream, which grows with each later operation.
  const size_t at = s.size();
  const TFindOptions rep{TFindOption::frDown, TFindOption::frReplace};
  EXPECT_EQ(f.ops.Replace("ab", "xyz", rep), 1);
  const std::string& t = *f.ops.RecordingStream();
  EXPECT_EQ(Entries(t, at, 3), (std::vector<uint32_t>{95u << 16 | 2, (1u << 0) | (1u << 9), 2}));
  EXPECT_EQ(t.substr(at + 12, 2), "ab");
  // A replace stores both texts, each behind its own length. The second length starts at 14, after
  // three 4-byte values and "ab", and "xyz" follows at 18.
  EXPECT_EQ(Entries(t, at + 14, 1), (std::vector<uint32_t>{3}));
  EXPECT_EQ(t.substr(at + 18), "xyz");
  // An increment carries its delta; the operations it runs are not extra
  // entries.
  const size_t at2 = t.size();
  f.Caret(0, 0);
  // "xyz ab" has no number at the caret, so the text stays as it is, yet the call is still
  // recorded. The negative delta is stored as its two's complement bit pattern.
  f.ops.IncrementNumberAtCursor(-3);
  EXPECT_EQ(Entries(*f.ops.RecordingStream(), at2),
            (std::vector<uint32_t>{95u << 16 | 0, uint32_t(-3)}));
  f.ops.SetRecording(false);

  // Played back in a fresh log: the search, the replace.
  TEditFixture g({"ab ab"});
  g.ops.Playback();
  EXPECT_EQ(g.Text(), (Lines{"xyz ab"}));
}

TEST(EditMacro, PlaybackRules) {
  // Recording during playback is refused and stays off.
  TEditFixture f;
  // Keeps the finished recording in this log's LocalMacro instead of the shared macro.
  f.ops.LocalKeyMacro = true;
  f.ops.SetRecording(true);
  // This key press ends the recording begun above, so it has to be started again before the "q".
  f.ops.KeyDown(VK::F12, Shift); // a recorded Shift+F12 is never an entry
  f.ops.SetRecording(true);
  f.ops.KeyPress('q');
  // A code added from outside is stored with 127 in the upper half, and playback hands it to
  // OnPlayback instead of acting on it.
  f.ops.AddToRecord(7);
  f.ops.SetRecording(false);
  ASSERT_NE(f.ops.LocalMacro(), nullptr);
  EXPECT_EQ(Entries(*f.ops.LocalMacro()),
            (std::vector<uint32_t>{119u << 16 | 'q', 127u << 16 | 7}));
  std::vector<uint8_t> external;
  bool refused = false;
  f.ops.OnPlayback = [&](uint8_t code) {
    external.push_back(code);
    try {
      // Throws because a playback is running; it is caught inside the callback so that the
      // playback can carry on.
      f.ops.SetRecording(true);
    } catch (const Exception& e) {
      refused = std::string(e.what()) == "Can't record while playing back";
    }
    // The stream being played does not play itself again.
    f.ops.Playback();
  };
  const std::string* global = EditOps::EditLogMacro();
  f.ops.Playback();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(f.ops.Recording());
  EXPECT_EQ(external, (std::vector<uint8_t>{7}));
  // One "q" was typed while recording and one came from the playback; a nested replay would have
  // added more.
  EXPECT_EQ(f.Text(), (Lines{"qq"}));
  EXPECT_EQ(EditOps::EditLogMacro(), global); // the local recording stayed local

  // A payload cut short ends the playback without reading past the end.
  std::string cut;
  // The header of a search entry that announces 1000 bytes of text, of which only two follow.
  const uint32_t e = 95u << 16 | 1, opts = 1, len = 1000;
  cut.append(reinterpret_cast<const char*>(&e), 4);
  cut.append(reinterpret_cast<const char*>(&opts), 4);
  cut.append(reinterpret_cast<const char*>(&len), 4);
  cut += "ab";
  TEditFixture g({"ab"});
  g.ops.PlaybackStream(&cut);
  // The stream is released even when playback stops early.
  EXPECT_EQ(g.ops.PlayingStream(), nullptr);

  // UTF-8 typed as one key replays as one character.
  TEditFixture h;
  h.ops.SetRecording(true);
  h.ops.KeyPressText("\xC3\xA9");
  h.ops.SetRecording(false);
  TEditFixture k;
  k.ops.Playback();
  EXPECT_EQ(k.Text(), (Lines{"\xC3\xA9"}));
  // A single Undo empties the text, so both bytes were replayed as one group.
  k.lines.Undo();
  EXPECT_EQ(k.Text(), (Lines{}));
}
