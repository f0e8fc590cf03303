/*
 * Stores a log's lines as byte strings with undo records and merged change reports, and keeps a
 * caret and a selection over them. An edit notes the range it touches, records an undo action,
 * changes the vector and reports at once, or when the outermost update closes. Positions come as
 * byte offsets or as display columns, and the functions in LogLines walk a line to convert between
 * them. The selection works in display columns and converts to bytes when it reads or cuts text.
 * It deletes through the store's Put and Delete, so its edits are recorded and reported like
 * others.
 */
#include "wutils/gui/LogLines.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "wutils/gui/WCompat.h"

// ---------------------------------------------------------------------------
// Columns

namespace LogLines {

// Takes the length from the lead byte, for example 3 for 0xE2. Continuation bytes and values from
// 0xF8 up count as 1, so a walk over malformed text still moves forward.
int32_t SequenceLength(uint8_t b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return b < 0xF8 ? 4 : 1;
}

namespace {

// Combining marks are never ASCII: only a multi-byte character is asked.
inline bool CombiningAt(std::string_view s, size_t pos) {
  return pos < s.size() && uint8_t(s[pos]) >= 0x80 && WCompat::IsCombining(s, pos);
}

// One step of the column walk: the character at pos (with the combining
// marks that follow it) moves the column c; returns the bytes it took.
inline size_t Step(std::string_view s, size_t pos, int32_t& c, int32_t tabSpacing) {
  const uint8_t b = uint8_t(s[pos]);
  // A tab runs to the next stop: at column 3 with spacing 8 it adds 8 - 3 = 5. Without a positive
  // spacing it counts as one column.
  if (b == '\t')
    c += tabSpacing > 0 ? tabSpacing - c % tabSpacing : 1;
  else
    ++c;
  // The clamp keeps a sequence cut off at the line's end from reaching past the string.
  size_t next = std::min(s.size(), pos + size_t(SequenceLength(b)));
  while (CombiningAt(s, next))
    next = std::min(s.size(), next + size_t(SequenceLength(uint8_t(s[next]))));
  return next - pos;
}

} // namespace

// Turns a byte offset into a display column. For "a<tab>b" with spacing 4, offset 2 gives 4: the
// letter moves to column 1, the tab to 4. An offset inside a character counts that whole
// character, and one past the end gives the line's width.
int32_t TabCharPos(std::string_view line, int32_t col, int32_t tabSpacing) {
  if (col <= 0) return col;
  int32_t c = 0;
  size_t pos = 0;
  while (pos < line.size() && col > 0) {
    const size_t n = Step(line, pos, c, tabSpacing);
    pos += n;
    col -= int32_t(n);
  }
  return c;
}

// The way back, from display column to byte offset. A column inside a tab yields the offset behind
// it: in "a<tab>b" with spacing 4, column 2 gives offset 2. Columns past the end give the line's
// size.
int32_t UnTabCharPos(std::string_view line, int32_t col, int32_t tabSpacing) {
  if (col <= 0) return col;
  int32_t c = 0;
  size_t pos = 0;
  while (pos < line.size() && c < col)
    pos += Step(line, pos, c, tabSpacing);
  return int32_t(pos);
}

std::string LineWithoutTabs(std::string_view line, int32_t tabSpacing) {
  if (line.find('\t') == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size() + size_t(tabSpacing) * 2);
  int32_t c = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    const int32_t before = c;
    const size_t n = Step(line, pos, c, tabSpacing);
    // Step has already moved c, so the difference is the tab's width at this place: "ab<tab>c"
    // with spacing 4 gets two spaces.
    if (line[pos] == '\t')
      out.append(size_t(c - before), ' ');
    else
      out.append(line.substr(pos, n));
    pos += n;
  }
  return out;
}

// Judges single bytes. Those from 128 up count as word bytes, so a multi-byte character is never
// split, and the dot keeps a name such as "a.b" in one word.
bool IsInWord(uint8_t c) {
  return c == '$' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c >= 128;
}

} // namespace LogLines

std::string TDeTabStringList::Get(int i) const {
  return LogLines::LineWithoutTabs(m_lines.At(i), m_tabSpacing);
}

// ---------------------------------------------------------------------------
// The store

TLogStringList::~TLogStringList() {
  SetRecordUndo(false);
  OnChange = nullptr;
}

void TLogStringList::CheckIndex(int i, int count) const {
  if (i < 0 || i >= count) throw ERangeError("List index out of bounds (" + IntToStr(i) + ")");
}

std::string TLogStringList::Get(int i) const {
  CheckIndex(i, Count());
  return m_lines[size_t(i)];
}

// Merges edits into one pending range until it is reported. loAll already covers each line, so
// further edits add nothing to it.
void TLogStringList::UpdateRange(int32_t i) {
  switch (m_changeType) {
  case TLogChangeType::loNone:
    m_changeType = TLogChangeType::loRange;
    m_changeFirst = m_changeLast = i;
    Modified = true;
    break;
  case TLogChangeType::loRange:
    m_changeFirst = std::min(m_changeFirst, i);
    m_changeLast = std::max(m_changeLast, i);
    Modified = true;
    break;
  case TLogChangeType::loAll:
    break;
  }
}

void TLogStringList::Insert(int i, const std::string& s) {
  if (i < 0 || i > Count()) CheckIndex(i, Count());
  // Lines behind i shift, so the range runs to the end. The count is taken before the insertion:
  // inserting at 2 into 5 lines notes 2 to 5, and 5 is then the last line's index.
  UpdateRange(i);
  UpdateRange(Count());
  if (m_recordingUndo) {
    TUndoAction& r = NextUndoAction(int64_t(s.size()));
    r.Action = TUndoActions::aInsert;
    r.Index = i;
    r.Text = s;
  }
  BaseInsert(i, s);
  Changed();
}

void TLogStringList::Delete(int i) {
  CheckIndex(i, Count());
  UpdateRange(i);
  UpdateRange(Count());
  if (m_recordingUndo) {
    TUndoAction& r = NextUndoAction(int64_t(m_lines[size_t(i)].size()));
    r.Action = TUndoActions::aDelete;
    r.Index = i;
    r.Text = m_lines[size_t(i)];
  }
  BaseDelete(i);
  Changed();
}

void TLogStringList::Put(int i, const std::string& s) {
  CheckIndex(i, Count());
  UpdateRange(i);
  if (m_recordingUndo) {
    TUndoAction& r = NextUndoAction(int64_t(m_lines[size_t(i)].size()));
    r.Action = TUndoActions::aPut;
    r.Index = i;
    // The record keeps the replaced text, not the new one; Undo and Redo swap it with the line.
    r.Text = m_lines[size_t(i)];
  }
  m_lines[size_t(i)] = s;
  Changed();
}

void TLogStringList::Exchange(int i1, int i2) {
  CheckIndex(i1, Count());
  CheckIndex(i2, Count());
  // The range also spans the untouched lines between the two: exchanging 7 and 2 notes 2 to 7.
  UpdateRange(i1);
  UpdateRange(i2);
  if (m_recordingUndo) {
    TUndoAction& r = NextUndoAction(0);
    r.Action = TUndoActions::aExchange;
    r.Index = i1;
    r.Index2 = i2;
  }
  BaseExchange(i1, i2);
  Changed();
}

void TLogStringList::Clear() {
  m_changeType = TLogChangeType::loAll;
  Modified = true;
  m_lines.clear();
  m_lines.shrink_to_fit();
  Changed();
}

void TLogStringList::BaseInsert(int i, const std::string& s) {
  m_lines.insert(m_lines.begin() + i, s);
}

void TLogStringList::BaseDelete(int i) {
  m_lines.erase(m_lines.begin() + i);
}

void TLogStringList::BaseExchange(int i1, int i2) {
  std::swap(m_lines[size_t(i1)], m_lines[size_t(i2)]);
}

void TLogStringList::Changed() {
  if (!InUpdate()) DoLogChange();
}

void TLogStringList::DoLogChange() {
  if (InUpdate()) return;
  if (OnChange && m_changeType != TLogChangeType::loNone) {
    // Reset first: a report that raises (the discard prompt's abort) is
    // still counted as given, and a handler's own changes note afresh.
    const TLogChangeType type = m_changeType;
    const int32_t first = m_changeFirst, last = m_changeLast;
    m_changeType = TLogChangeType::loNone;
    try {
      OnChange(*this, type, first, last);
    } catch (...) {
      // The range stays pending and goes out with the next report.
      if (m_changeType == TLogChangeType::loNone) {
        m_changeType = type;
        m_changeFirst = first;
        m_changeLast = last;
      } else if (type == TLogChangeType::loAll) {
        // A handler may have noted changes of its own before it threw. The failed loAll outweighs
        // them, and two ranges are joined: 3 to 5 and 8 to 8 become 3 to 8.
        m_changeType = type;
      } else if (m_changeType == TLogChangeType::loRange) {
        m_changeFirst = std::min(m_changeFirst, first);
        m_changeLast = std::max(m_changeLast, last);
      }
      throw;
    }
    return;
  }
  // With no handler set, the noted change is dropped, not saved for one attached later.
  m_changeType = TLogChangeType::loNone;
}

void TLogStringList::BeginUpdate() {
  if (m_updateCount == 0) SetUpdateState(true);
  ++m_updateCount;
}

// Nested updates close silently; the outermost one reports. The count falls before SetUpdateState
// runs, because DoLogChange does nothing while an update is open. A surplus call is ignored.
void TLogStringList::EndUpdate() {
  if (m_updateCount <= 0) return;
  if (--m_updateCount == 0) SetUpdateState(false);
}

void TLogStringList::SetUpdateState(bool updating) {
  if (updating) {
    // The caret before the edits opens the group. This record also holds the Modified state from
    // before them, which Undo reaches last and so restores.
    if (m_recordingUndo && OnGetCaret) {
      TUndoAction& r = NextUndoAction(0);
      r.Action = TUndoActions::aPoint;
      r.Point = OnGetCaret();
    }
    return;
  }
  // The group is closed before the report goes out: a report that raises
  // must not leave the group open into the next one.
  if (m_recordingUndo) {
    if (OnGetCaret) {
      TUndoAction& r = NextUndoAction(0);
      r.Action = TUndoActions::aPoint;
      r.Point = OnGetCaret();
      r.Flags.Include(TUndoFlag::unEndUpdate);
    } else if (CanUndo()) {
      (*m_undoList)[size_t(m_undoIndex)]->Flags.Include(TUndoFlag::unEndUpdate);
    }
  }
  // The group that outgrew the limits has closed. Its leftovers are cleared and recording resumes
  // with an empty list, so that group cannot be undone.
  if (m_undoSuspended) {
    m_recordingUndo = true;
    m_undoSuspended = false;
    ClearUndo();
  }
  DoLogChange();
}

// Appends a blank record for the caller to fill. The length must equal the size of the text stored
// in it, as FreeUndoItem later subtracts that size; records without text pass 0. The reference
// stays valid when the vector grows, since each record is its own heap object, but not once the
// record is dropped.
TUndoAction& TLogStringList::NextUndoAction(int64_t length) {
  if (!m_undoList) {
    m_undoList = std::make_unique<std::vector<std::unique_ptr<TUndoAction>>>();
    m_undoIndex = -1;
  }
  // A new edit after an undo ends the chance to redo: the records from this index on are removed.
  ++m_undoIndex;
  ClearUndoListFrom(m_undoIndex);
  auto& list = *m_undoList;
  if (m_undoIndex >= MaxUndoRecords || m_undoSize > MaxUndoBytes) {
    const size_t n = list.size();
    // Drops the older half, moving the cut on to a record that ends a group; that record becomes
    // the first one kept. With 1000 records and the next end flag at 503, records 0 to 502 go and
    // the new one gets index 497.
    size_t i = n / 2;
    while (i < n && !list[i]->Flags.Contains(TUndoFlag::unEndUpdate))
      ++i;
    if (i == n) {
      // The open group alone is too large to keep: record nothing more
      // until it closes, then start afresh.
      m_recordingUndo = false;
      m_undoSuspended = true;
    }
    for (size_t k = 0; k < i; ++k)
      FreeUndoItem(*list[k]);
    list.erase(list.begin(), list.begin() + ptrdiff_t(i));
    m_undoIndex = int32_t(n - i);
  }
  auto r = std::make_unique<TUndoAction>();
  if (Modified) r->Flags.Include(TUndoFlag::unModified);
  m_undoSize += length;
  list.push_back(std::move(r));
  return *list.back();
}

void TLogStringList::FreeUndoItem(TUndoAction& r) {
  // Only these three kinds store text and were counted in m_undoSize.
  if (r.Action == TUndoActions::aPut || r.Action == TUndoActions::aDelete ||
      r.Action == TUndoActions::aInsert) {
    m_undoSize -= int64_t(r.Text.size());
    r.Text.clear();
  }
}

// Leaves m_undoIndex at i, one past the last record kept. NextUndoAction needs that for the record
// it is about to push, while ClearUndo has to set -1 afterwards.
void TLogStringList::ClearUndoListFrom(int32_t i) {
  i = std::max(i, 0);
  if (m_undoList) {
    auto& list = *m_undoList;
    while (int32_t(list.size()) > i) {
      FreeUndoItem(*list.back());
      list.pop_back();
    }
  }
  m_undoIndex = i;
}

void TLogStringList::ClearUndo() {
  ClearUndoListFrom(0);
  m_undoIndex = -1;
  m_undoSize = 0;
}

// m_undoIndex names the last record in effect, with -1 for none. With 6 records and index 2,
// records 0 to 2 can be undone and 3 to 5 redone.
bool TLogStringList::CanUndo() const {
  return m_undoList && m_undoIndex >= 0 && m_undoIndex < int32_t(m_undoList->size());
}

bool TLogStringList::CanRedo() const {
  return m_undoList && m_undoIndex >= -1 && m_undoIndex < int32_t(m_undoList->size()) - 1;
}

// Each real switch starts from an empty history; the list itself is made by the first recorded
// action.
void TLogStringList::SetRecordUndo(bool on) {
  if (on == RecordUndo()) return;
  if (!on && m_undoList) {
    ClearUndo();
    m_undoList.reset();
  }
  m_undoIndex = -1;
  m_recordingUndo = on;
  m_undoSuspended = false;
}

void TLogStringList::Undo() {
  if (!CanUndo()) return;
  const bool recording = m_recordingUndo;
  // Playback uses the normal edit methods. If they recorded, NextUndoAction would cut off the very
  // records being walked.
  m_recordingUndo = false;
  bool caret = false;
  TLogPoint point;
  BeginUpdate();
  try {
    auto& list = *m_undoList;
    // Walks back until the record before carries the end flag. If records 2 and 5 end groups and
    // the index is 5, this undoes 5, 4 and 3 and stops at 2. The last point met is the group's
    // opening one, so the caret returns to where it was before the edits.
    do {
      TUndoAction& r = *list[size_t(m_undoIndex)];
      switch (r.Action) {
      case TUndoActions::aPut: {
        // Swaps the texts: the record takes the current line, so that Redo can swap back. Undoing
        // a 14-byte line to 10 bytes adds 4 to m_undoSize.
        std::string older = std::move(r.Text);
        r.Text = m_lines[size_t(r.Index)];
        m_undoSize += int64_t(r.Text.size()) - int64_t(older.size());
        Put(r.Index, older);
        break;
      }
      case TUndoActions::aDelete:
        Insert(r.Index, r.Text);
        break;
      case TUndoActions::aInsert:
        Delete(r.Index);
        break;
      case TUndoActions::aExchange:
        Exchange(r.Index, r.Index2);
        break;
      case TUndoActions::aPoint:
        caret = true;
        point = r.Point;
        break;
      }
      // Comes after the edit, because Put, Insert and the others set Modified themselves.
      Modified = r.Flags.Contains(TUndoFlag::unModified);
      --m_undoIndex;
    } while (m_undoIndex >= 0 &&
             !list[size_t(m_undoIndex)]->Flags.Contains(TUndoFlag::unEndUpdate));
  } catch (...) {
    m_recordingUndo = recording;
    EndUpdate();
    throw;
  }
  // Restored before the report goes out, so a handler that writes records.
  m_recordingUndo = recording;
  EndUpdate();
  if (caret && OnSetCaret) OnSetCaret(point);
}

// Plays records forward through the next end flag, or to the end of the list if the last group has
// none. The last point met is the closing one, so the caret lands where it stood after the edits.
void TLogStringList::Redo() {
  if (!CanRedo()) return;
  const bool recording = m_recordingUndo;
  m_recordingUndo = false;
  bool caret = false;
  TLogPoint point;
  BeginUpdate();
  try {
    auto& list = *m_undoList;
    while (m_undoIndex < int32_t(list.size()) - 1) {
      ++m_undoIndex;
      TUndoAction& r = *list[size_t(m_undoIndex)];
      switch (r.Action) {
      case TUndoActions::aPut: {
        std::string newer = std::move(r.Text);
        r.Text = m_lines[size_t(r.Index)];
        m_undoSize += int64_t(r.Text.size()) - int64_t(newer.size());
        Put(r.Index, newer);
        break;
      }
      case TUndoActions::aDelete:
        Delete(r.Index);
        break;
      case TUndoActions::aInsert:
        Insert(r.Index, r.Text);
        break;
      case TUndoActions::aExchange:
        Exchange(r.Index, r.Index2);
        break;
      case TUndoActions::aPoint:
        caret = true;
        point = r.Point;
        break;
      }
      if (r.Flags.Contains(TUndoFlag::unEndUpdate)) break;
    }
  } catch (...) {
    m_recordingUndo = recording;
    EndUpdate();
    throw;
  }
  m_recordingUndo = recording;
  EndUpdate();
  if (caret && OnSetCaret) OnSetCaret(point);
}

void TLogStringList::DiscardFirstThird() {
  // Removes one line less than a third: 99 of 300. Below 6 lines nothing happens.
  const int n = Count() / 3 - 1;
  if (n <= 0) return;
  BeginUpdate();
  // Each remaining line gets a new number, so a range would not do.
  m_changeType = TLogChangeType::loAll;
  Modified = true;
  m_lines.erase(m_lines.begin(), m_lines.begin() + n);
  // The records name lines by number, which now point elsewhere.
  if (m_undoList) ClearUndo();
  EndUpdate();
}

// The last line gets a line break too, as it does in SaveToFileEnh.
void TLogStringList::SaveToStreamAlien(TStream& stream) const {
  for (const std::string& s : m_lines) {
    if (!s.empty()) stream.WriteBuffer(s.data(), int64_t(s.size()));
    stream.WriteBuffer("\r\n", 2);
  }
}

void TLogStringList::SaveToFileAlien(const std::string& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStreamAlien(stream);
}

void TLogStringList::SaveToFileEnh(const std::string& fileName, bool alien) const {
  // If the path cannot be made absolute, the name is used as given.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(fileName, ec);
  TFileStream stream(ec ? fileName : full.string(), fmCreate);
  if (alien) {
    SaveToStreamAlien(stream);
    return;
  }
  for (const std::string& s : m_lines) {
    if (!s.empty()) stream.WriteBuffer(s.data(), int64_t(s.size()));
    stream.WriteBuffer("\n", 1);
  }
}

// ---------------------------------------------------------------------------
// The selection

using LogLines::AboveLeft;

// Column 0 and lines outside the list come back unchanged, so the position behind the last line
// needs no special care from callers.
int32_t TLogSelection::TabCharPos(int32_t col, int32_t line) const {
  if (col == 0 || line < 0 || line >= m_lines.Count()) return col;
  return LogLines::TabCharPos(m_lines.At(line), col, m_tabSpacing);
}

int32_t TLogSelection::UnTabCharPos(int32_t col, int32_t line) const {
  if (col == 0 || line < 0 || line >= m_lines.Count()) return col;
  return LogLines::UnTabCharPos(m_lines.At(line), col, m_tabSpacing);
}

// Y may equal the line count: this place behind the last line lets a selection include that line's
// end. Block mode keeps X as it is, since a block may reach past short lines.
void TLogSelection::MakeSane(TLogPoint& p, bool block) const {
  if (p.Y < 0) {
    p.Y = 0;
    if (!block) p.X = 0;
  } else if (p.Y >= m_lines.Count()) {
    p.Y = m_lines.Count();
    if (!block) p.X = 0;
  } else if (!block) {
    // The round trip snaps X to a character boundary or the line's end. In "a<tab>b" with spacing
    // 4, column 2 becomes 4 and column 9 becomes 5.
    p.X = TabCharPos(UnTabCharPos(p.X, p.Y), p.Y);
  }
  if (p.X < 0) p.X = 0;
}

TLogPoint TLogSelection::ElementPos(TLogPoint p) const {
  return {UnTabCharPos(p.X, p.Y), p.Y};
}

TLogPoint TLogSelection::CharPos(TLogPoint p) const {
  return {TabCharPos(p.X, p.Y), p.Y};
}

void TLogSelection::SetCaretPos(TLogPoint p) {
  MakeSane(p, false);
  m_caretPos = p;
}

// Orders the corners by position, and equal corners mean no selection. In block mode Left may
// still be greater than Right, so readers of a block take the smaller and the larger themselves.
// Repainting is limited to what differs from the old selection.
void TLogSelection::SetSelRect(TLogRect r) {
  TLogPoint a = r.TopLeft(), b = r.BottomRight();
  if (!AboveLeft(a, b)) std::swap(a, b);
  if (AboveLeft(a, b)) {
    MakeSane(a, BlockMode);
    MakeSane(b, BlockMode);
    r = {a.X, a.Y, b.X, b.Y};
  } else {
    r = NoSelection;
  }
  const TLogRect old = m_selRect;
  const bool before = old.Top >= 0, now = r.Top >= 0;
  if (!before) {
    if (now) {
      if (BlockMode)
        InvalidateLines(r.Top, r.Bottom);
      else
        Invalidate(r);
    }
  } else {
    if (!now) {
      if (m_prevBlockMode)
        InvalidateLines(old.Top, old.Bottom);
      else
        Invalidate(old);
    } else if (!BlockMode && !m_prevBlockMode) {
      const TLogPoint os = old.TopLeft(), oe = old.BottomRight();
      const TLogPoint ns = r.TopLeft(), ne = r.BottomRight();
      // Areas that do not overlap are both repainted. Otherwise only the strips between the old
      // and new ends are: growing from columns 0-5 to 0-9 on one line repaints 5-9.
      if (AboveLeft(oe, ns) || AboveLeft(ne, os)) {
        Invalidate(old);
        Invalidate(r);
      } else {
        auto span = [&](TLogPoint x, TLogPoint y) {
          if (AboveLeft(y, x)) std::swap(x, y);
          if (AboveLeft(x, y)) Invalidate({x.X, x.Y, y.X, y.Y});
        };
        span(os, ns);
        span(oe, ne);
      }
    } else {
      // A block changes columns on each of its lines, so all lines of both areas are repainted
      // whole.
      InvalidateLines(std::min(old.Top, r.Top), std::max(old.Bottom, r.Bottom));
    }
    m_prevBlockMode = BlockMode;
  }
  m_selRect = r;
}

void TLogSelection::SetAreaSelected(bool on) {
  if (on) return;
  BlockMode = false;
  SetSelRect(NoSelection);
}

void TLogSelection::SelectAll() {
  BlockMode = false;
  // Ending at column 0 behind the last line takes in that line and its line break.
  SetSelRect({0, 0, 0, m_lines.Count()});
}

void TLogSelection::ChangeCaretPos(int32_t x, int32_t y, bool extend) {
  if (extend) {
    ExtendSelectionTo({x, y}, true, {});
    return;
  }
  SetCaretPos({x, y});
  // Taken from the caret, not from x and y, so the anchor is a position MakeSane has already
  // corrected.
  Anchor = m_caretPos;
  SetAreaSelected(false);
}

void TLogSelection::ExtendSelectionTo(TLogPoint p, bool makeVisible, TShiftState shift) {
  SetCaretPos(p);
  if (makeVisible && MakeVisible) MakeVisible(m_caretPos);
  // Alt counts only while nothing is selected; a selection under way keeps its mode.
  if (!AreaSelected()) BlockMode = BlockMode || shift.Contains(TShiftKey::ssAlt);
  // Uses the raw p.X because the caret was snapped to its line, while a block needs the column
  // asked for. In normal mode SetSelRect snaps it as well.
  SetSelRect({Anchor.X, Anchor.Y, p.X, m_caretPos.Y});
}

void TLogSelection::ExtendLineSelectionTo(int32_t line, bool makeVisible) {
  if (line < Anchor.Y) {
    SetCaretPos({0, std::max(0, line)});
    TLogPoint end = Anchor;
    // From column 0 of the anchor line the anchor line itself is included.
    if (Anchor.X == 0) end = {0, Anchor.Y + 1};
    if (makeVisible && MakeVisible) MakeVisible(m_caretPos);
    SetSelRect({m_caretPos.X, m_caretPos.Y, end.X, end.Y});
  } else {
    ExtendSelectionTo({0, line + 1}, makeVisible, {});
  }
}

// Takes and returns byte offsets; callers convert to columns. The area runs to the start of the
// next word, so in "foo bar" offset 1 gives 0 to 4. Offset 3, the space, gives the same, as the
// search first steps back onto a word.
TLogRect TLogSelection::FindWordAt(TLogPoint p) const {
  const int32_t count = m_lines.Count();
  const int32_t y = std::clamp(p.Y, 0, std::max(count - 1, 0));
  if (count == 0) return {0, y, 0, y};
  const std::string& s = m_lines.At(y);
  const int32_t len = int32_t(s.size());
  const int32_t i = std::min(p.X, std::max(len - 1, 0));
  int32_t start = std::max(i, 0), end = start;
  auto word = [&](int32_t k) { return k < len && LogLines::IsInWord(uint8_t(s[size_t(k)])); };
  while (start > 0 && !word(start))
    --start;
  while (start > 0 && word(start - 1))
    --start;
  while (end < len && word(end))
    ++end;
  while (end < len && !word(end))
    ++end;
  return {start, y, end, y};
}

void TLogSelection::MouseDown(TLogPoint p, TShiftState shift, bool doubleClick) {
  if (m_lines.Count() == 0) return;
  LineSelect = false;
  const bool ctrl = shift.Contains(TShiftKey::ssCtrl), sh = shift.Contains(TShiftKey::ssShift);
  if (!Selecting && !doubleClick) {
    Selecting = true;
    WordSelect = false;
    // A negative column stands for the area left of the text. There Ctrl selects the whole log,
    // Shift extends an existing selection by lines, and a plain press starts a new line selection.
    if (p.X < 0) {
      if (ctrl) {
        SetSelRect({0, 0, 0, m_lines.Count()});
        Selecting = false;
      } else if (sh) {
        if (!AreaSelected()) {
          Selecting = false;
        } else {
          LineSelect = true;
          ExtendLineSelectionTo(p.Y, false);
        }
      } else {
        LineSelect = true;
        TLogPoint a{0, p.Y};
        MakeSane(a, false);
        Anchor = a;
        ExtendLineSelectionTo(p.Y, false);
      }
    } else if (ctrl) {
      LineSelect = true;
      TLogPoint a{0, p.Y};
      MakeSane(a, false);
      if (!sh) Anchor = a;
      // In normal mode MakeSane pulls the large column back to the line's end, so the line break
      // stays out of the selection.
      ExtendSelectionTo({32767, a.Y}, false, {});
    } else {
      // Set before MakeSane, which treats columns differently in block mode. A plain press makes
      // anchor and end equal, which clears the old selection.
      BlockMode = shift.Contains(TShiftKey::ssAlt);
      MakeSane(p, BlockMode);
      if (!sh) Anchor = p;
      ExtendSelectionTo(p, false, {});
    }
  } else if (doubleClick && p.X >= 0) {
    WordSelect = true;
    Selecting = true;
    WordRect = FindWordAt(ElementPos(p));
    WordRect = {TabCharPos(WordRect.Left, WordRect.Top), WordRect.Top,
                TabCharPos(WordRect.Right, WordRect.Bottom), WordRect.Bottom};
    // Extends to the word's far side as seen from the selection's start, so the word clicked is
    // included.
    if (sh) {
      if (AreaSelected() && AboveLeft(m_selRect.TopLeft(), WordRect.TopLeft()))
        ExtendSelectionTo(WordRect.BottomRight(), false, {});
      else
        ExtendSelectionTo(WordRect.TopLeft(), false, {});
    } else {
      SetSelRect(WordRect);
      Anchor = WordRect.TopLeft();
    }
  }
  CaretTargetIsHere();
}

void TLogSelection::UpdateSelectedArea(TLogPoint p, bool makeVisible) {
  if (!Selecting || m_lines.Count() == 0) return;
  if (LineSelect) {
    ExtendLineSelectionTo(p.Y, makeVisible);
  } else if (WordSelect) {
    // A drag moves in whole words: to the word's end when it lies behind the selection's start, to
    // its beginning when it lies before. If the selection starts at this very word, nothing
    // changes.
    TLogRect w = FindWordAt(ElementPos(p));
    w = {TabCharPos(w.Left, w.Top), w.Top, TabCharPos(w.Right, w.Bottom), w.Bottom};
    if (AboveLeft(m_selRect.TopLeft(), w.TopLeft()))
      ExtendSelectionTo(w.BottomRight(), makeVisible, {});
    else if (!(m_selRect.TopLeft() == w.TopLeft()))
      ExtendSelectionTo(w.TopLeft(), makeVisible, {});
  } else {
    ExtendSelectionTo(p, makeVisible, {});
  }
  CaretTargetIsHere();
}

bool TLogSelection::MouseUp(TLogPoint p) {
  bool selected = false;
  if (Selecting) {
    // The release point counts as a last move, which also scrolls it into view through
    // MakeVisible.
    UpdateSelectedArea(p, true);
    selected = AreaSelected();
    // Looks idle, but it also turns BlockMode off after an Alt click that selected nothing.
    if (!selected) SetAreaSelected(false);
  }
  Selecting = false;
  WordSelect = false;
  return selected;
}

// Writes the area to the stream, or with a null stream only counts its bytes and returns them.
// Both uses share one walk, so the length matches the text. With a stream the result is 0.
int32_t TLogSelection::SaveAreaToStream(TStream* stream, const TLogRect& r, bool block) const {
  int64_t bytes = 0;
  auto put = [&](int32_t line, int32_t from, int32_t to) {
    const std::string& s = m_lines.At(line);
    const size_t a = size_t(std::clamp(UnTabCharPos(from, line), 0, int32_t(s.size())));
    // MaxColumn stands for the whole rest of the line and needs no conversion.
    size_t b = to == MaxColumn ? s.size() : size_t(std::max(UnTabCharPos(to, line), 0));
    b = std::min(b, s.size());
    if (b <= a) return;
    if (stream)
      stream->WriteBuffer(s.data() + a, int64_t(b - a));
    else
      bytes += int64_t(b - a);
  };
  auto lineEnd = [&] {
    if (stream)
      stream->WriteBuffer("\n", 1);
    else
      ++bytes;
  };
  const int32_t count = m_lines.Count();
  if (r.Top < 0) return 0;
  if (block) {
    const int32_t a = std::min(r.Left, r.Right), b = std::max(r.Left, r.Right);
    // Each block line ends with a line break, even one too short to reach the block, which gives
    // an empty line.
    const int32_t last = std::min(r.Bottom, count - 1);
    for (int32_t y = r.Top; y <= last; ++y) {
      put(y, a, b);
      lineEnd();
    }
  } else if (r.Top != r.Bottom) {
    if (r.Top < count) {
      put(r.Top, r.Left, MaxColumn);
      lineEnd();
    }
    for (int32_t y = r.Top + 1; y < r.Bottom && y < count; ++y) {
      put(y, 0, MaxColumn);
      lineEnd();
    }
    if (r.Right > 0 && r.Bottom < count) put(r.Bottom, 0, r.Right);
  } else if (r.Top < count) {
    put(r.Top, r.Left, r.Right);
  }
  return stream ? 0 : ToInt32(bytes);
}

int32_t TLogSelection::SelLength() const {
  return AreaSelected() ? SaveAreaToStream(nullptr, m_selRect, BlockMode) : 0;
}

std::string TLogSelection::SelText() const {
  if (!AreaSelected()) return {};
  TMemoryStream m;
  // Measures first, so the buffer is sized before the text is written.
  m.SetCapacity(int64_t(SelLength()) + 1);
  SaveAreaToStream(&m, m_selRect, BlockMode);
  return m.DataString();
}

void TLogSelection::ClearSelection() {
  if (!AreaSelected()) return;
  const TLogRect r = m_selRect;
  if (BlockMode) {
    // One update around all lines makes the cut a single report and a single group for Undo.
    m_lines.BeginUpdate();
    try {
      const int32_t a = std::min(r.Left, r.Right);
      const int32_t b = a + std::abs(r.Right - r.Left);
      for (int32_t y = r.Top; y <= r.Bottom && y < m_lines.Count(); ++y) {
        const std::string& s = m_lines.At(y);
        const size_t from = size_t(std::clamp(UnTabCharPos(a, y), 0, int32_t(s.size())));
        // Clamped to start no earlier than from, so a line too short for the block yields an empty
        // cut and is left alone.
        const size_t to = size_t(std::clamp(UnTabCharPos(b, y), int32_t(from), int32_t(s.size())));
        if (to > from) m_lines.Put(y, s.substr(0, from) + s.substr(to));
      }
    } catch (...) {
      m_lines.EndUpdate();
      throw;
    }
    m_lines.EndUpdate();
    SetAreaSelected(false);
    return;
  }
  m_lines.BeginUpdate();
  try {
    int32_t bottom = r.Bottom;
    for (int32_t y = std::min(r.Bottom, m_lines.Count()) - 1; y > r.Top; --y) {
      m_lines.Delete(y);
      --bottom;
    }
    // The selection reached past the last line, so there is no tail to join: the first line is cut
    // at Left, or removed when it was selected from column 0.
    if (bottom >= m_lines.Count()) {
      if (r.Top < m_lines.Count()) {
        if (r.Left > 0) {
          const std::string& s = m_lines.At(r.Top);
          m_lines.Put(r.Top, s.substr(0, size_t(std::max(UnTabCharPos(r.Left, r.Top), 0))));
        } else {
          m_lines.Delete(r.Top);
        }
      }
    } else {
      const std::string& s = m_lines.At(r.Top);
      // Head and tail are copied before Put overwrites the line that s refers to.
      const std::string head = s.substr(0, std::min(s.size(), size_t(UnTabCharPos(r.Left, r.Top))));
      const std::string& e = m_lines.At(bottom);
      const std::string tail = e.substr(std::min(e.size(), size_t(UnTabCharPos(r.Right, bottom))));
      m_lines.Put(r.Top, head + tail);
      if (bottom != r.Top) m_lines.Delete(bottom);
    }
    // Done before the update closes, so a closing point taken through OnGetCaret can see the new
    // caret.
    SetCaretPos(r.TopLeft());
    Anchor = m_caretPos;
    SetAreaSelected(false);
    CaretTargetIsHere();
  } catch (...) {
    m_lines.EndUpdate();
    throw;
  }
  m_lines.EndUpdate();
}
