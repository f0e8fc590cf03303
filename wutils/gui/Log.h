// The log control: the scrolling pane every text output of the program
// lands in, often thousands of lines in a burst. It draws its lines in a
// fixed-pitch font, keeps the end in view, lets the user select streams,
// words, lines or blocks with the mouse and copy them, and offers to drop
// its oldest third when it grows past MaxLines. The rules that need no
// display are in LogLines.h; this widget maps paint, scroll bars, mouse and
// clipboard onto them. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QFont>
#include <QPoint>

#include "wutils/gui/FixFnt.h"
#include "wutils/gui/LogLines.h"
#include "wutils/gui/ScrollCtl.h"

class QTimer;

// The answers to the question the log asks when it is full.
enum class TDiscardAnswer : uint8_t { Yes, Abort, NoToAll, YesToAll, Other };

class TLog : public TScrollableControl {
  Q_OBJECT
public:
  explicit TLog(QWidget* parent = nullptr);
  ~TLog() override;

  TLogStringList& Lines() { return *m_lines; }
  const TLogStringList& Lines() const { return *m_lines; }
  // Replaces the text by a copy of the list's lines.
  void SetLines(const TStrings& lines);
  TLogSelection& Selection() { return *m_selection; }
  const TLogSelection& Selection() const { return *m_selection; }

  bool AutoScroll() const { return m_autoScroll; }
  void SetAutoScroll(bool on);
  TFixedFont& FixedFont() { return m_fixedFont; }
  void SetFixedFont(const TFixedFont& font) { m_fixedFont.Assign(font); }
  // The font form over the program's fixed font: the log's font goes in, and
  // on OK the program's font takes the choice and every log with a dialog
  // takes it from there. True when confirmed.
  bool ChooseFixedFont();
  TFixedFontDialog* FontDialog();
  bool WantTabs = false;
  bool HideSelection() const { return m_hideSelection; }
  void SetHideSelection(bool on);
  bool RecordUndo() const { return m_lines->RecordUndo(); }
  void SetRecordUndo(bool on) { m_lines->SetRecordUndo(on); }
  void ClearUndo() { m_lines->ClearUndo(); }
  int32_t TabSpacing() const { return m_tabSpacing; }
  void SetTabSpacing(int32_t n);
  // The line count at which the log offers to discard (0: never); setting
  // it checks at once.
  int32_t MaxLines() const { return m_maxLines; }
  void SetMaxLines(int32_t n);
  bool AutoDiscard = false;
  // Defers the repaint of reports that follow the last one within 1 ms
  // until 10 ms have passed (or ShowPendingUpdates).
  bool RateLimit = false;
  bool Modified() const { return m_lines->Modified; }
  void SetModified(bool on) { m_lines->Modified = on; }
  // After each change applied to the screen.
  std::function<void(TLog&)> OnChange;

  // The clock of the rate limit: steady, so a change of the wall clock
  // neither stalls the repaint nor repaints at every line. Tests set their
  // own.
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  TClock Clock;
  // The question when the log is full; empty: Log::DiscardQuestion.
  std::function<TDiscardAnswer(const std::string& question)> AskDiscard;
  static inline const char* DiscardText = "Log is now rather full - discard first third?";

  // Update brackets: every change inside one is one report and one undo
  // group.
  virtual void BeginUpdate();
  virtual void EndUpdate();
  // One line as its own bracket.
  void Add(const std::string& s);
  // Removes every line through the recording operations (undoable).
  void Clear();

  // The operations the edit commands find by name.
  Q_INVOKABLE bool CanUndo() const { return m_lines->CanUndo(); }
  Q_INVOKABLE bool CanRedo() const { return m_lines->CanRedo(); }
  Q_INVOKABLE void Undo() { m_lines->Undo(); }
  Q_INVOKABLE void Redo() { m_lines->Redo(); }
  Q_INVOKABLE virtual void CopyToClipboard();
  Q_INVOKABLE virtual bool CanCopyToClipboard() const { return m_selection->AreaSelected(); }
  Q_INVOKABLE virtual void ClearSelection() { m_selection->ClearSelection(); }
  // Text is never pasted into a log's lines.
  Q_INVOKABLE virtual void PasteFromClipboard() {}
  Q_INVOKABLE virtual bool CanPasteFromClipboard() const { return false; }
  Q_INVOKABLE virtual void SelectAll() { m_selection->SelectAll(); }
  std::string SelText() const { return m_selection->SelText(); }

  // The store's change reports, as they come.
  void LinesChanged(TLogChangeType type, int32_t first, int32_t last);
  // Applies a report the rate limit held back.
  void ShowPendingUpdates();
  bool UpdatePending() const { return m_updatePending; }
  void CheckDiscardLines();

  void ScrollToEnd();
  bool ScrollToEndPending() const { return m_scrollToEndPending; }
  bool HasPainted() const { return m_hasPainted; }
  // P: a byte column and a line.
  void MakeVisible(TLogPoint p);
  // Repaints a range of display positions (stream order, end exclusive).
  void InvalidateCharRect(const TLogRect& r);

  int32_t TabCharPos(int32_t col, int32_t line) const;
  int32_t UnTabCharPos(int32_t col, int32_t line) const;
  std::string LineWithoutTabs(int32_t index) const;

  // The character cell in pixels (0 until measured) and the widest line
  // seen in columns (-1: to be measured at the next paint).
  int32_t CharWidth() const { return m_charWidth; }
  int32_t LineHeight() const { return m_lineHeight; }
  int32_t MaxLineWidth() const { return m_maxLineWidth; }
  const QFont& CellFont() const { return m_font; }
  void UpdateCharSize();
  void UpdateScrollBars() override;
  // Pixels to a position: line -1 above the pane, column -1 in the left
  // margin (or while whole lines are selected).
  TLogPoint ConvertMouse(int x, int y) const;
  // The lines one wheel notch moves.
  static constexpr int32_t WheelLines() { return 3; }

  // What the control did, for tests and the benchmark.
  struct TStats {
    int64_t Reports = 0;    // change reports received
    int64_t AllReports = 0; // of them, whole-text reports
    int64_t Applied = 0;    // reports applied to the screen
    int64_t WholePane = 0;  // of them, ones that invalidated the whole pane
    int64_t Paints = 0;     // paint events
    int64_t CharRects = 0;  // InvalidateCharRect calls that reached the pane
  } Stats;

protected:
  void Paint(QPainter& painter, const QRect& updateRect) override;
  void ScrollBy(int DX, int DY) override;
  void Resize() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  void FixedFontChanged();
  void InvalidateWhole();
  void CheckLines(int32_t first, int32_t last);
  void MakeVisibleColumn(int32_t column, int32_t line);
  void InvalidateSelection();
  void TimerExpired();
  void PressAt(QMouseEvent* event, bool doubleClick);
  bool LeftButton(const QMouseEvent* event, Qt::MouseButton button) const;
  int32_t VisibleLines() const;
  int32_t VisibleColumns() const;
  void DrawLine(QPainter& painter, int32_t line, int32_t y, bool selectionShown,
                const TLogRect& sel);

  std::unique_ptr<TLogStringList> m_lines;
  std::unique_ptr<TLogSelection> m_selection;
  TFixedFont m_fixedFont;
  QFont m_font;
  bool m_cellByCell = false; // a face with fractional advances
  int32_t m_tabSpacing = 8;
  int32_t m_maxLines = 70000;
  bool m_autoScroll = true;
  bool m_hideSelection = true;
  int32_t m_charWidth = 0, m_lineHeight = 0;
  int32_t m_maxLineWidth = -1;
  std::chrono::steady_clock::time_point m_lastUpdate;
  bool m_updatePending = false;
  bool m_scrollToEndPending = false;
  bool m_hasPainted = false;
  bool m_inDiscard = false;
  bool m_wholePending = false; // a paint of the whole pane is on its way
  TFixedFontDialog* m_fontDialog = nullptr;
  QTimer* m_dragTimer = nullptr;
  // Shows a held-back report when no further one comes to do it.
  QTimer* m_pendingTimer = nullptr;
  QPoint m_dragStep;
  QPoint m_lastMouse;
};

namespace Log {
// The question of a full log when its AskDiscard is empty: by default the
// installed prompts' question with Yes, Abort, No to All and Yes to All.
extern std::function<TDiscardAnswer(const std::string& question)> DiscardQuestion;
} // namespace Log
