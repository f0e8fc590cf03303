// What a log pane knows without a display: its lines with their change
// reports and undo history, the arithmetic of display columns over UTF-8
// lines with tabs, and the selection with the text it covers. The log
// control maps paint, scroll bars, mouse and clipboard onto these, so each
// rule is tested without building a window.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/EnumInfo.h"
#include "utils/Streams.h"

enum class TLogChangeType : uint8_t { loNone, loRange, loAll };
enum class TUndoFlag : uint8_t { unModified, unEndUpdate };
using TUndoFlags = EnumSet<TUndoFlag>;
enum class TUndoActions : uint8_t { aPut, aDelete, aInsert, aExchange, aPoint };

// A position (column, line) or a range of them; columns are display
// columns unless a routine says bytes.
struct TLogPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TLogPoint&) const = default;
};
struct TLogRect {
  int32_t Left = -1, Top = -1, Right = -1, Bottom = -1;
  TLogPoint TopLeft() const { return {Left, Top}; }
  TLogPoint BottomRight() const { return {Right, Bottom}; }
  bool operator==(const TLogRect&) const = default;
};
inline constexpr TLogRect NoSelection{-1, -1, -1, -1};
inline constexpr int32_t MaxColumn = std::numeric_limits<int32_t>::max();

// One undo record. Text: the line an aPut overwrote (after an undo, the
// newer text for the redo), the deleted line, the inserted line.
struct TUndoAction {
  TUndoFlags Flags;
  TUndoActions Action = TUndoActions::aPoint;
  int32_t Index = 0;  // also Index1 of an exchange
  int32_t Index2 = 0; // aExchange
  std::string Text;
  TLogPoint Point; // aPoint: the caret
};

// The lines of a log. Every change notes the lines it touched; outside an
// update bracket the note goes out at once, inside one all notes of the
// bracket merge into one report when it closes. Every bracket is one undo
// group.
class TLogStringList : public TStrings {
public:
  using TLogChangedEvent =
      std::function<void(TLogStringList& sender, TLogChangeType type, int32_t first, int32_t last)>;

  TLogStringList() = default;
  ~TLogStringList() override;
  TLogStringList(const TLogStringList&) = delete;
  TLogStringList& operator=(const TLogStringList&) = delete;

  int Count() const override { return int(m_lines.size()); }
  std::string Get(int i) const override;
  // The line without a copy; i must be in range.
  const std::string& At(int i) const { return m_lines[size_t(i)]; }
  void Put(int i, const std::string& s) override;
  void Insert(int i, const std::string& s) override;
  void Delete(int i) override;
  // Unrecorded: the whole text is reported.
  void Clear() override;
  void Exchange(int i1, int i2);
  int Add(const std::string& s) {
    Insert(Count(), s);
    return Count() - 1;
  }
  void BeginUpdate() override;
  void EndUpdate() override;
  bool InUpdate() const { return m_updateCount > 0; }

  TLogChangedEvent OnChange;
  // The caret to keep in the opening and closing record of each group, and
  // to put back after an undo or redo.
  std::function<TLogPoint()> OnGetCaret;
  std::function<void(TLogPoint)> OnSetCaret;
  bool Modified = false;

  // ---- undo
  void Undo();
  void Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  void ClearUndo();
  bool RecordUndo() const { return m_recordingUndo || m_undoList != nullptr; }
  void SetRecordUndo(bool on);
  // The history's limits: past either, the oldest half goes at a group end.
  static constexpr int32_t MaxUndoRecords = 65520;
  static constexpr int64_t MaxUndoBytes = 200'000'000;
  // For tests and the edit commands' state.
  int32_t UndoIndex() const { return m_undoIndex; }
  int32_t UndoCount() const { return m_undoList ? int32_t(m_undoList->size()) : 0; }
  const TUndoAction& UndoRecord(int32_t i) const { return *(*m_undoList)[size_t(i)]; }
  int64_t UndoSize() const { return m_undoSize; }
  bool UndoSuspended() const { return m_undoSuspended; }

  // Drops the oldest third (Count div 3 - 1 lines) as one whole-text
  // report. The undo history goes too: its line numbers would no longer
  // match the text.
  void DiscardFirstThird();

  // Each line followed by CR LF.
  void SaveToStreamAlien(TStream& stream) const;
  // Creates the file (replacing one there) and writes it as above.
  void SaveToFileAlien(const std::string& fileName) const;
  // UTF-8 without a byte-order mark, each line ended by LF; with alien by
  // CR LF. The name is expanded to a full path first.
  void SaveToFileEnh(const std::string& fileName, bool alien) const;

private:
  void UpdateRange(int32_t i);
  void Changed();
  void DoLogChange();
  void SetUpdateState(bool updating);
  TUndoAction& NextUndoAction(int64_t length);
  void ClearUndoListFrom(int32_t i);
  void FreeUndoItem(TUndoAction& r);
  // Unrecorded and unreported list operations (undo, redo, discard).
  void BaseInsert(int i, const std::string& s);
  void BaseDelete(int i);
  void BaseExchange(int i1, int i2);
  void CheckIndex(int i, int count) const;

  std::vector<std::string> m_lines;
  int32_t m_updateCount = 0;
  TLogChangeType m_changeType = TLogChangeType::loNone;
  int32_t m_changeFirst = 0, m_changeLast = 0;
  std::unique_ptr<std::vector<std::unique_ptr<TUndoAction>>> m_undoList;
  int32_t m_undoIndex = -1;
  int64_t m_undoSize = 0;
  bool m_recordingUndo = false;
  bool m_undoSuspended = false;
};

namespace LogLines {

// Bytes of the UTF-8 sequence that starts with b (1 for a stray byte).
int32_t SequenceLength(uint8_t b);
// Display column of a byte offset in a line: a tab goes to the next
// multiple of tabSpacing, a combining mark takes no column.
int32_t TabCharPos(std::string_view line, int32_t col, int32_t tabSpacing);
// Byte offset of a display column (a column inside a tab's span or past
// the end gives the end of that tab or line).
int32_t UnTabCharPos(std::string_view line, int32_t col, int32_t tabSpacing);
// The line with its tabs expanded to blanks.
std::string LineWithoutTabs(std::string_view line, int32_t tabSpacing);
// The dollar sign, the full stop, digits, letters, the underscore and the
// bytes 128 to 255.
bool IsInWord(uint8_t c);
// Whether a precedes b in reading order.
inline bool AboveLeft(TLogPoint a, TLogPoint b) {
  return a.Y < b.Y || (a.Y == b.Y && a.X < b.X);
}

} // namespace LogLines

// A read-only view of a store with every tab expanded.
class TDeTabStringList : public TStrings {
public:
  TDeTabStringList(const TLogStringList& lines, const int32_t& tabSpacing)
      : m_lines(lines), m_tabSpacing(tabSpacing) {}
  int Count() const override { return m_lines.Count(); }
  std::string Get(int i) const override;
  void Put(int, const std::string&) override {}
  void Insert(int, const std::string&) override {}
  void Delete(int) override {}
  void Clear() override {}

private:
  const TLogStringList& m_lines;
  const int32_t& m_tabSpacing;
};

// Modifier keys of a mouse or key event.
enum class TShiftKey : uint8_t { ssShift, ssAlt, ssCtrl };
using TShiftState = EnumSet<TShiftKey>;

// The selection of a log: a stream of characters, whole lines, words or a
// block of columns, the caret that anchors it, and the mouse rules that
// make it. Positions are display positions; the owner converts pixels and
// repaints what InvalidateRange names (stream order, end exclusive).
class TLogSelection {
public:
  TLogSelection(TLogStringList& lines, const int32_t& tabSpacing)
      : m_lines(lines), m_tabSpacing(tabSpacing) {}

  // The selection: start (Left, Top) and exclusive end (Right, Bottom), or
  // NoSelection.
  const TLogRect& SelRect() const { return m_selRect; }
  void SetSelRect(TLogRect r);
  bool AreaSelected() const { return m_selRect.Top >= 0; }
  // False removes the selection; true does nothing.
  void SetAreaSelected(bool on);
  bool BlockMode = false;
  TLogPoint CaretPos() const { return m_caretPos; }
  void SetCaretPos(TLogPoint p);
  TLogPoint Anchor;
  int32_t CaretTargetX = 0;
  void CaretTargetIsHere() { CaretTargetX = m_caretPos.X; }

  // Mouse state of the drag in progress.
  bool Selecting = false, LineSelect = false, WordSelect = false;
  TLogRect WordRect;

  // Clamps a position into the text; unless block, moves the column to a
  // character boundary.
  void MakeSane(TLogPoint& p, bool block) const;
  TLogPoint ElementPos(TLogPoint p) const;
  TLogPoint CharPos(TLogPoint p) const;
  int32_t TabCharPos(int32_t col, int32_t line) const;
  int32_t UnTabCharPos(int32_t col, int32_t line) const;

  void ChangeCaretPos(int32_t x, int32_t y, bool extend);
  void ExtendSelectionTo(TLogPoint p, bool makeVisible, TShiftState shift);
  void ExtendLineSelectionTo(int32_t line, bool makeVisible);
  void SelectAll();
  // The word at P (P.X a byte index) and the non-word characters after it,
  // as a one-line range of byte columns.
  TLogRect FindWordAt(TLogPoint p) const;

  // The mouse, at a position already converted from pixels (column -1 is
  // the left margin). A press with the left button (Alt with the middle
  // counts as left), a move with it held, its release; MouseUp gives
  // whether a selection resulted.
  void MouseDown(TLogPoint p, TShiftState shift, bool doubleClick);
  void UpdateSelectedArea(TLogPoint p, bool makeVisible);
  bool MouseUp(TLogPoint p);

  // The text of a range: its byte count when stream is null, else writes
  // it (tabs stay tabs; LF after each line that ends inside the range, and
  // after every line of a block).
  int32_t SaveAreaToStream(TStream* stream, const TLogRect& r, bool block) const;
  int32_t SelLength() const;
  std::string SelText() const;
  // Deletes the selected text through the recording operations, as one
  // undo group.
  void ClearSelection();

  // Repaint a range of display positions (stream order, end exclusive).
  std::function<void(const TLogRect&)> InvalidateRange;
  // Scroll a display position into view (the caret while extending).
  std::function<void(TLogPoint)> MakeVisible;

private:
  void Invalidate(const TLogRect& r) const {
    if (InvalidateRange) InvalidateRange(r);
  }
  void InvalidateLines(int32_t top, int32_t bottom) const { Invalidate({0, top, 0, bottom + 1}); }

  TLogStringList& m_lines;
  const int32_t& m_tabSpacing;
  TLogRect m_selRect = NoSelection;
  bool m_prevBlockMode = false;
  TLogPoint m_caretPos;
};
