// The log's line store, its column arithmetic and its selection model, with
// no widget: change reports, undo groups and their limits, the discard, the
// alien save, tab and combining-mark columns, the selection rules and the
// text a selection covers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/Streams.h"
#include "wutils/gui/LogLines.h"

namespace {

struct TReport {
  TLogChangeType Type;
  int32_t First, Last;
};

struct TStore {
  TLogStringList lines;
  std::vector<TReport> reports;
  TStore() {
    lines.OnChange = [this](TLogStringList&, TLogChangeType t, int32_t f, int32_t l) {
      reports.push_back({t, f, l});
    };
    lines.SetRecordUndo(true);
  }
  // What TLog.Add does: one bracket, one group.
  void LogAdd(const std::string& s) {
    lines.BeginUpdate();
    lines.Add(s);
    lines.EndUpdate();
  }
  std::vector<std::string> Text() const {
    std::vector<std::string> v;
    for (int i = 0; i < lines.Count(); ++i)
      v.push_back(lines.At(i));
    return v;
  }
};

using Lines = std::vector<std::string>;

TEST(LogStore, UndoGroupsAndRedo) {
  {
    TStore s;
    s.LogAdd("one");
    ASSERT_EQ(s.lines.UndoCount(), 1);
    EXPECT_EQ(s.lines.UndoRecord(0).Action, TUndoActions::aInsert);
    EXPECT_TRUE(s.lines.UndoRecord(0).Flags.Contains(TUndoFlag::unEndUpdate));
    s.lines.Undo();
    EXPECT_EQ(s.Text(), Lines{});
    s.lines.Redo();
    EXPECT_EQ(s.Text(), Lines{"one"});
  }
  {
    // Unbracketed records join the next group that is undone.
    TStore s;
    s.LogAdd("first");
    for (int i = 0; i < 10; ++i)
      s.lines.Add("x" + std::to_string(i));
    s.lines.Undo();
    EXPECT_EQ(s.Text(), Lines{"first"});
    s.lines.Undo();
    EXPECT_EQ(s.Text(), Lines{});
    EXPECT_FALSE(s.lines.CanUndo());
  }
  {
    TStore s;
    s.LogAdd("old");
    s.lines.BeginUpdate();
    s.lines.Put(0, "new");
    s.lines.EndUpdate();
    s.lines.Undo();
    EXPECT_EQ(s.Text(), Lines{"old"});
    EXPECT_EQ(s.lines.UndoRecord(1).Text, "new"); // kept for the redo
    s.lines.Redo();
    EXPECT_EQ(s.Text(), Lines{"new"});
    EXPECT_EQ(s.lines.UndoRecord(1).Text, "old");
  }
  {
    TStore s;
    s.LogAdd("a");
    s.LogAdd("b");
    s.LogAdd("c");
    s.lines.Undo();
    s.lines.Undo();
    EXPECT_TRUE(s.lines.CanRedo());
    s.LogAdd("d");
    EXPECT_FALSE(s.lines.CanRedo());
    EXPECT_EQ(s.lines.UndoCount(), 2);
    s.lines.Undo();
    EXPECT_EQ(s.Text(), Lines{"a"});
  }
  {
    TStore s;
    s.LogAdd("a");
    s.lines.SetRecordUndo(false);
    EXPECT_FALSE(s.lines.CanUndo());
    EXPECT_FALSE(s.lines.RecordUndo());
    EXPECT_EQ(s.lines.UndoCount(), 0);
    s.LogAdd("b");
    EXPECT_FALSE(s.lines.CanUndo());
  }
}

TEST(LogStore, ReportsMergeInsideABracket) {
  TStore s;
  for (int i = 0; i < 200; ++i)
    s.lines.Add("line");
  s.reports.clear();
  s.lines.BeginUpdate();
  for (int i = 150; i >= 51; --i)
    s.lines.Put(i, "p");
  EXPECT_TRUE(s.reports.empty());
  s.lines.EndUpdate();
  ASSERT_EQ(s.reports.size(), 1u);
  EXPECT_EQ(s.reports[0].Type, TLogChangeType::loRange);
  EXPECT_EQ(s.reports[0].First, 51);
  EXPECT_EQ(s.reports[0].Last, 150);

  s.reports.clear();
  s.lines.Clear();
  ASSERT_EQ(s.reports.size(), 1u);
  EXPECT_EQ(s.reports[0].Type, TLogChangeType::loAll);
  EXPECT_EQ(s.lines.Count(), 0);

  // Outside a bracket every change is reported at once; an insert reaches
  // to the old end because the lines after it moved.
  s.reports.clear();
  s.lines.Add("a");
  s.lines.Add("b");
  s.lines.Insert(0, "c");
  ASSERT_EQ(s.reports.size(), 3u);
  EXPECT_EQ(s.reports[2].First, 0);
  EXPECT_EQ(s.reports[2].Last, 2);
}

TEST(LogStore, HistoryIsTrimmedAtAGroupEndPastTheLimit) {
  TStore s;
  const int32_t limit = TLogStringList::MaxUndoRecords;
  // Groups of two records: the first without a group end, the second with.
  while (s.lines.UndoCount() < limit) {
    s.lines.Add("u");
    s.LogAdd("g");
  }
  ASSERT_EQ(s.lines.UndoCount(), limit);
  // Record 32760 is a group's first record, 32761 its end.
  ASSERT_FALSE(s.lines.UndoRecord(limit / 2).Flags.Contains(TUndoFlag::unEndUpdate));
  ASSERT_TRUE(s.lines.UndoRecord(limit / 2 + 1).Flags.Contains(TUndoFlag::unEndUpdate));
  s.LogAdd("last");
  const int32_t kept = limit - (limit / 2 + 1);
  EXPECT_EQ(s.lines.UndoCount(), kept + 1);
  EXPECT_TRUE(s.lines.UndoRecord(0).Flags.Contains(TUndoFlag::unEndUpdate));
  EXPECT_EQ(s.lines.UndoRecord(kept).Text, "last");
  EXPECT_EQ(s.lines.UndoIndex(), kept);
  // What is kept still undoes in whole groups.
  const int before = s.lines.Count();
  s.lines.Undo();
  EXPECT_EQ(s.lines.Count(), before - 1);
  s.lines.Undo();
  EXPECT_EQ(s.lines.Count(), before - 3);

  // One bracket too large for the history: recording stops until it
  // closes, and the history then starts empty.
  TStore big;
  big.lines.BeginUpdate();
  for (int32_t i = 0; i <= limit; ++i)
    big.lines.Add("b");
  EXPECT_TRUE(big.lines.UndoSuspended());
  EXPECT_FALSE(big.lines.RecordUndo() && big.lines.UndoCount() > 1);
  big.lines.EndUpdate();
  EXPECT_FALSE(big.lines.UndoSuspended());
  EXPECT_EQ(big.lines.UndoCount(), 0);
  EXPECT_FALSE(big.lines.CanUndo());
  big.LogAdd("after");
  EXPECT_EQ(big.lines.UndoCount(), 1);
  big.lines.Undo();
  EXPECT_EQ(big.lines.Count(), limit + 1);
}

TEST(LogStore, AlienSaveEndsEachLineWithCRLF) {
  TStore s;
  s.lines.Add("a");
  s.lines.Add("");
  s.lines.Add("b");
  TMemoryStream m;
  s.lines.SaveToStreamAlien(m);
  EXPECT_EQ(m.DataString(), std::string("a\r\n\r\nb\r\n"));
  EXPECT_EQ(m.Size(), 8);
}

TEST(LogStore, DiscardDropsTheOldestThirdAndTheHistory) {
  TStore s;
  s.lines.SetRecordUndo(false);
  for (int i = 0; i < 69999; ++i)
    s.lines.Add(std::to_string(i));
  s.lines.SetRecordUndo(true);
  s.LogAdd("69999");
  ASSERT_TRUE(s.lines.CanUndo());
  s.reports.clear();
  s.lines.DiscardFirstThird();
  EXPECT_EQ(s.lines.Count(), 46668);
  EXPECT_EQ(s.lines.At(0), "23332");
  EXPECT_EQ(s.lines.At(46667), "69999");
  ASSERT_EQ(s.reports.size(), 1u);
  EXPECT_EQ(s.reports[0].Type, TLogChangeType::loAll);
  // An undo now would delete by line numbers of the old text.
  EXPECT_FALSE(s.lines.CanUndo());
  EXPECT_FALSE(s.lines.CanRedo());

  TStore few;
  for (int i = 0; i < 5; ++i)
    few.lines.Add("x");
  few.reports.clear();
  few.lines.DiscardFirstThird();
  EXPECT_EQ(few.lines.Count(), 5);
  EXPECT_TRUE(few.reports.empty());
}

// ---------------------------------------------------------------------------
// Columns

TEST(LogColumns, TabsAndCombiningMarks) {
  using namespace LogLines;
  const std::string tab = "a\tb";
  struct {
    int32_t byteOffset, column;
  } const toColumn[] = {{0, 0}, {1, 1}, {2, 8}, {3, 9}};
  for (const auto& c : toColumn)
    EXPECT_EQ(TabCharPos(tab, c.byteOffset, 8), c.column) << c.byteOffset;
  struct {
    int32_t column, byteOffset;
  } const toByte[] = {{8, 2}, {9, 3}, {4, 2}, {1, 1}, {20, 3}};
  for (const auto& c : toByte)
    EXPECT_EQ(UnTabCharPos(tab, c.column, 8), c.byteOffset) << c.column;
  EXPECT_EQ(LineWithoutTabs(tab, 8), "a       b");
  EXPECT_EQ(LineWithoutTabs("\t\tx", 4), "        x");
  EXPECT_EQ(LineWithoutTabs("plain", 8), "plain");

  const std::string accent = "e\xCC\x81"; // e + combining acute accent
  EXPECT_EQ(TabCharPos(accent, 3, 8), 1);
  EXPECT_EQ(TabCharPos(accent, 1, 8), 1); // the mark goes with its letter
  EXPECT_EQ(UnTabCharPos(accent, 1, 8), 3);
  // Multi-byte characters take one column each; a tab counts columns.
  const std::string greek = "\xCE\xB1\xCE\xB2\tc";
  EXPECT_EQ(TabCharPos(greek, 4, 8), 2);
  EXPECT_EQ(TabCharPos(greek, 5, 8), 8);
  EXPECT_EQ(UnTabCharPos(greek, 8, 8), 5);
  EXPECT_EQ(LineWithoutTabs(greek, 8), "\xCE\xB1\xCE\xB2      c");

  // The read-only view of a store: tabs expanded, changes refused.
  TLogStringList lines;
  lines.Add("x\ty");
  lines.Add("plain");
  int32_t spacing = 4;
  TDeTabStringList view(lines, spacing);
  EXPECT_EQ(view.Count(), 2);
  EXPECT_EQ(view.Get(0), "x   y");
  spacing = 2;
  EXPECT_EQ(view.Get(0), "x y");
  view.Clear();
  view.Delete(0);
  view.Insert(0, "z");
  EXPECT_EQ(lines.Count(), 2);
}

// ---------------------------------------------------------------------------
// Selection

struct TSel {
  TStore store;
  int32_t tabs = 8;
  TLogSelection sel{store.lines, tabs};
  explicit TSel(std::initializer_list<std::string> text) {
    for (const auto& s : text)
      store.LogAdd(s);
  }
};

TEST(LogSelection, StreamAndBlockText) {
  TSel t{"abcdef", "gh", "ijkl"};
  t.sel.SetSelRect({3, 0, 2, 2});
  EXPECT_EQ(t.sel.SelText(), "def\ngh\nij");
  EXPECT_EQ(t.sel.SelLength(), 9);
  // Corners in either order give the same selection.
  t.sel.SetSelRect({2, 2, 3, 0});
  EXPECT_EQ(t.sel.SelText(), "def\ngh\nij");
  // Ending at column 0 of line 2: nothing of line 2, line 1's end kept.
  t.sel.SetSelRect({0, 1, 0, 2});
  EXPECT_EQ(t.sel.SelText(), "gh\n");
  t.sel.BlockMode = true;
  t.sel.SetSelRect({1, 0, 3, 2});
  EXPECT_EQ(t.sel.SelText(), "bc\nh\njk\n");
  EXPECT_EQ(t.sel.SelLength(), 8);
  // A selection that is not a range is none.
  t.sel.BlockMode = false;
  t.sel.SetSelRect({1, 1, 1, 1});
  EXPECT_FALSE(t.sel.AreaSelected());
  EXPECT_EQ(t.sel.SelText(), "");
}

TEST(LogSelection, MakeSaneSnapsToCharacterBoundaries) {
  TSel t{"a\tb", "xy"};
  struct {
    TLogPoint in;
    bool block;
    TLogPoint out;
  } const cases[] = {
      {{4, 0}, false, {8, 0}},  // inside the tab: its end
      {{30, 1}, false, {2, 1}}, // past the end: the line's end
      {{5, -3}, false, {0, 0}}, // above: the start
      {{5, 9}, false, {0, 2}},  // below: after the last line
      {{5, 9}, true, {5, 2}},   // a block keeps its column
      {{-2, 1}, true, {0, 1}},
  };
  for (const auto& c : cases) {
    TLogPoint p = c.in;
    t.sel.MakeSane(p, c.block);
    EXPECT_EQ(p, c.out) << c.in.X << "," << c.in.Y;
  }
}

TEST(LogSelection, MouseRules) {
  {
    // Click, then Shift+click: the second point snapped to a boundary.
    TSel t{"a\tbcdef", "ghij"};
    t.sel.MouseDown({1, 0}, {}, false);
    t.sel.MouseUp({1, 0});
    EXPECT_FALSE(t.sel.AreaSelected());
    t.sel.MouseDown({5, 0}, {TShiftKey::ssShift}, false);
    t.sel.MouseUp({5, 0});
    EXPECT_EQ(t.sel.SelRect(), (TLogRect{1, 0, 8, 0}));
    EXPECT_EQ(t.sel.SelText(), "\t");
  }
  {
    TSel t{"a x_1, b"};
    t.sel.MouseDown({3, 0}, {}, false);
    t.sel.MouseUp({3, 0});
    t.sel.MouseDown({3, 0}, {}, true);
    t.sel.MouseUp({3, 0});
    EXPECT_EQ(t.sel.SelText(), "x_1, ");
    // On the blanks after a word: that word.
    EXPECT_EQ(t.sel.FindWordAt({6, 0}), (TLogRect{2, 0, 7, 0}));
  }
  {
    TSel t{"one", "two", "three"};
    t.sel.MouseDown({-1, 1}, {}, false);
    t.sel.MouseUp({-1, 1});
    EXPECT_EQ(t.sel.SelText(), "two\n");
    t.sel.MouseDown({-1, 0}, {TShiftKey::ssCtrl}, false);
    t.sel.MouseUp({-1, 0});
    EXPECT_EQ(t.sel.SelText(), "one\ntwo\nthree\n");
  }
  {
    // A drag over lines in the margin, upward, keeps the anchor line.
    TSel t{"one", "two", "three"};
    t.sel.MouseDown({-1, 2}, {}, false);
    t.sel.UpdateSelectedArea({-1, 1}, false);
    t.sel.MouseUp({-1, 1});
    EXPECT_EQ(t.sel.SelText(), "two\nthree\n");
  }
  {
    // Alt makes a block.
    TSel t{"abcd", "efgh"};
    t.sel.MouseDown({1, 0}, {TShiftKey::ssAlt}, false);
    t.sel.UpdateSelectedArea({3, 1}, false);
    t.sel.MouseUp({3, 1});
    EXPECT_TRUE(t.sel.BlockMode);
    EXPECT_EQ(t.sel.SelText(), "bc\nfg\n");
  }
}

TEST(LogSelection, WordCharacters) {
  std::string word = "$._";
  for (char c = '0'; c <= '9'; ++c)
    word += c;
  for (char c = 'A'; c <= 'Z'; ++c)
    word += c;
  for (char c = 'a'; c <= 'z'; ++c)
    word += c;
  for (int b = 0; b < 256; ++b) {
    const bool expected = b >= 128 || word.find(char(b)) != std::string::npos;
    EXPECT_EQ(LogLines::IsInWord(uint8_t(b)), expected) << b;
  }
}

TEST(LogSelection, ClearSelectionIsOneUndoGroup) {
  TSel t{"abcdef", "gh", "ijkl"};
  t.sel.SelectAll();
  t.sel.ClearSelection();
  EXPECT_EQ(t.store.lines.Count(), 0);
  EXPECT_FALSE(t.sel.AreaSelected());
  t.store.lines.Undo();
  EXPECT_EQ(t.store.Text(), (Lines{"abcdef", "gh", "ijkl"}));

  t.sel.SetSelRect({3, 0, 2, 2});
  t.sel.ClearSelection();
  EXPECT_EQ(t.store.Text(), (Lines{"abckl"}));
  EXPECT_EQ(t.sel.CaretPos(), (TLogPoint{3, 0}));
  t.store.lines.Undo();
  EXPECT_EQ(t.store.Text(), (Lines{"abcdef", "gh", "ijkl"}));

  t.sel.BlockMode = true;
  t.sel.SetSelRect({1, 0, 3, 2});
  t.sel.ClearSelection();
  EXPECT_EQ(t.store.Text(), (Lines{"adef", "g", "il"}));
}

TEST(LogSelection, RepaintsOnlyWhatChanged) {
  TSel t{"abcdef", "ghijkl", "mnopqr"};
  std::vector<TLogRect> painted;
  t.sel.InvalidateRange = [&](const TLogRect& r) { painted.push_back(r); };
  t.sel.SetSelRect({1, 0, 2, 1});
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0], (TLogRect{1, 0, 2, 1}));
  painted.clear();
  // Growing the end repaints only the new part.
  t.sel.SetSelRect({1, 0, 4, 2});
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0], (TLogRect{2, 1, 4, 2}));
  painted.clear();
  t.sel.SetAreaSelected(false);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0], (TLogRect{1, 0, 4, 2}));
}

} // namespace
