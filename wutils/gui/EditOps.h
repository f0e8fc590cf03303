// The editable log's text logic without a widget: typing, deleting,
// splitting and joining lines, caret moves by character, word, line, page
// and text, the bookmark, the number increment, tab expansion, search and
// the replace loop, the key table, and the keystroke macro recorder with its
// playback. Every edit goes through the log's line store inside one update
// bracket, so it is one undo group that restores the caret. The widget maps
// keys, mouse, scroll bars, caret drawing and dialogs onto this class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "utils/CharType.h"
#include "utils/SrchStrs.h"
#include "wutils/gui/LogLines.h"

// Virtual key codes of macro key entries: the desktop-independent codes a
// recording keeps.
namespace VK {
inline constexpr uint16_t Back = 8, Tab = 9, Return = 13, Prior = 33, Next = 34, End = 35,
                          Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45,
                          Delete = 46, F2 = 113, F3 = 114, F11 = 122, F12 = 123;
// Letters are their capitals' codes, 65 to 90.
constexpr uint16_t Letter(char c) {
  return uint16_t(c);
}
} // namespace VK

namespace EditOps {

// Marks of macro entries (bits 16 to 23 of an entry); any other mark is the
// shift set of a key entry.
inline constexpr uint8_t ExternalMark = 127, InternalMark = 95, KeyMark = 119;

// The internal codes of a macro: operations started from menus, edit
// actions and dialogs.
enum TInternalCode : uint8_t {
  icIncrement,
  icSearch,
  icReplace,
  icCopy,
  icClear,
  icPaste,
  icDeletePrevious,
  icDeleteNext,
  icSelectAll,
  icSetBookmark,
  icExchangeBookmark,
  icGotoBookmark,
  icRemoveTabs
};

// Adds delta to the decimal number beside byte offset caret of line. The
// result is written back with the caret just after the number; false (and
// nothing touched) when there is no number there, or it or the sum does not
// fit 32 bits.
bool IncrementNumber(std::string& line, int32_t& caret, int32_t delta);

// The lines of a store for the search engine, without copies.
class TLogLineSource : public SrchStrs::TLineSource {
public:
  explicit TLogLineSource(const TLogStringList& lines) : m_lines(lines) {}
  int32_t Count() const override { return m_lines.Count(); }
  std::string_view Line(int32_t i) const override { return m_lines.At(i); }

private:
  const TLogStringList& m_lines;
};

// The search of every log: from the caret in byte coordinates; a match
// becomes the selection with the caret at its end (forward) or start
// (backward), a miss removes the selection. makeVisible scrolls the caret
// into view.
bool SearchLog(TLogStringList& lines, TLogSelection& sel, std::string_view text,
               TFindOptions options, const std::function<void(TLogPoint)>& makeVisible);

// The word around the caret (or the first in the selection) whose
// characters pass filter.
std::string WordAtCursor(const TLogStringList& lines, const TLogSelection& sel,
                         CharType::CharFilter filter);

// The selection trimmed and unquoted, or the blank-delimited token at the
// caret; a token that starts or ends with a quote runs to its other quote
// (a doubled quote inside stands for one).
std::string QuotedWordAtCursor(const TLogStringList& lines, const TLogSelection& sel);

// Sorts all lines, stably, on the columns of a one-line selection, as one
// undo group; false when the selection does not allow it.
bool CanSortOnSelectedColumns(const TLogSelection& sel);
bool SortOnSelectedColumns(TLogStringList& lines, TLogSelection& sel, int32_t tabSpacing,
                           bool ascending);

// The application-wide last macro of the logs without LocalKeyMacro.
std::string* EditLogMacro();
void SetEditLogMacro(std::unique_ptr<std::string> macro);

} // namespace EditOps

class TEditOps {
public:
  TEditOps(TLogStringList& lines, TLogSelection& sel, const int32_t& tabSpacing);
  virtual ~TEditOps();
  TEditOps(const TEditOps&) = delete;
  TEditOps& operator=(const TEditOps&) = delete;

  // ---- what the widget supplies (headless defaults: the store's own
  // brackets, a page of 20 lines, scrolling ignored, messages kept)
  std::function<void()> OnBeginUpdate, OnEndUpdate;
  // The caret moved outside a bracket: scroll it into view and redraw it.
  std::function<void(TLogPoint)> OnCaretMoved;
  std::function<int32_t()> GetTopLine, GetPageSize;
  std::function<void(int32_t)> SetTopLine;
  // The replace that found nothing.
  std::function<void(const std::string&)> OnMessage;
  // An owner's code in a macro being played.
  std::function<void(uint8_t)> OnPlayback;
  // The Mac key rows (line commands on Control letters, Home and End to the
  // ends of the text).
  bool MacConventions = false;
  bool LocalKeyMacro = false;
  std::string LastMessage;

  TLogStringList& Lines() { return m_lines; }
  TLogSelection& Selection() { return m_sel; }
  TLogPoint CaretPos() const { return m_sel.CaretPos(); }
  TLogPoint ElementCaretPos() const { return m_sel.ElementPos(m_sel.CaretPos()); }
  void SetCaretPos(TLogPoint p);
  int32_t NestLevel() const { return m_nestLevel; }

  void BeginUpdate();
  void EndUpdate();

  // ---- editing
  void InsertString(const std::string& s);
  void InsertNewLine();
  // CR LF and LF CR are one line end, CR CR and LF LF two; a NUL ends it.
  void InsertTextBuf(std::string_view text);
  void SetSelText(std::string_view text);
  void DeletePrevious();
  void DeleteNext();
  void ClearSelection();
  void CopyToClipboard();
  void CutToClipboard();
  bool CanPasteFromClipboard() const;
  void PasteFromClipboard();
  void SelectAll();
  void RemoveTabs();
  bool IncrementNumberAtCursor(int32_t delta);
  // Shift+Tab: the column X - ((X - 1) mod spacing) + 1 on the caret's line.
  void BackTab();

  // ---- caret moves; extend grows the selection instead of removing it
  void PreviousChar(bool extend);
  void NextChar(bool extend);
  void PreviousWord(bool extend);
  void NextWord(bool extend);
  void StartOfLine(bool extend);
  void EndOfLine(bool extend);
  void StartOfText(bool extend);
  void EndOfText(bool extend);
  void PreviousLine(bool extend);
  void NextLine(bool extend);
  void FindCaretTarget(int32_t line, bool extend);

  // ---- bookmark
  TLogPoint Bookmark() const { return m_bookmark; }
  void SetBookmark(TLogPoint p) { m_bookmark = p; }
  void SetBookmarkHere();
  void GotoBookmark();
  void ExchangeCursorAndBookmark();

  // ---- search
  virtual bool Search(std::string_view text, TFindOptions options);
  // The number of replacements.
  int32_t Replace(std::string_view findText, std::string_view replaceText, TFindOptions options);

  // ---- keys: true when handled (then recorded while recording)
  virtual bool KeyDown(uint16_t key, TShiftState shift);
  virtual bool KeyPress(uint8_t ch);
  // Typed text of one key (a UTF-8 character): one entry per byte, one
  // insertion.
  bool KeyPressText(std::string_view text);

  // ---- macros
  bool Recording() const { return m_recording != nullptr; }
  void SetRecording(bool on);
  const std::string* RecordingStream() const { return m_recording.get(); }
  const std::string* LocalMacro() const { return m_localMacro.get(); }
  const std::string* PlayingStream() const { return m_playing; }
  void Playback();
  void PlaybackStream(const std::string* stream);
  virtual void InternalPlayback(uint8_t code);
  void AddToRecord(uint8_t code);
  void InternalRecord(uint8_t code);
  void RecordBytes(const void* buffer, int32_t count);
  void RecordString(std::string_view s);
  std::string NextPlaybackString();
  int32_t NextPlaybackInt();

private:
  struct TBracket {
    explicit TBracket(TEditOps& o) : ops(o) { ops.BeginUpdate(); }
    ~TBracket() { ops.EndUpdate(); }
    TEditOps& ops;
  };
  void Moved(int32_t x, int32_t y, bool extend, bool target = true);
  void CaretMoved();
  void WriteEntry(uint32_t entry);
  void RecordKey(uint16_t key, TShiftState shift);
  bool DoKeyDown(uint16_t key, TShiftState shift, bool& endAtOnce);
  int32_t TopLine() const { return GetTopLine ? GetTopLine() : 0; }
  int32_t PageSize() const { return GetPageSize ? GetPageSize() : 20; }
  void ScrollTo(int32_t line) {
    if (SetTopLine) SetTopLine(line);
  }
  bool ReadPlayback(void* buffer, size_t count);

  TLogStringList& m_lines;
  TLogSelection& m_sel;
  const int32_t& m_tabSpacing;
  TLogPoint m_bookmark;
  int32_t m_nestLevel = 0;
  std::unique_ptr<std::string> m_recording;
  std::unique_ptr<std::string> m_localMacro;
  const std::string* m_playing = nullptr;
  size_t m_playPos = 0;
};
