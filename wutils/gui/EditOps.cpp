/*
 * Edits a list of text lines through a selection and caret, and records and replays the commands
 * as macros. Caret and selection are display columns, with tabs expanded, while the strings are
 * indexed by byte, so methods convert through ElementCaretPos or UnTabCharPos, edit, and convert
 * back with CharPos or TabCharPos. Keys enter at KeyDown or KeyPress and end in the same public
 * commands a caller can use. A nest level lets just the outermost command write to the macro, and
 * caret reports wait until the line updates are over. Playback feeds the recorded entries back
 * through those same methods.
 */
#include "wutils/gui/EditOps.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "utils/CharType.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"

namespace EditOps {

namespace {

// One macro for the whole process, so a log can play back what another one recorded. It is null
// until something is stored.
std::unique_ptr<std::string>& GlobalMacro() {
  static std::unique_ptr<std::string> macro;
  return macro;
}

} // namespace

std::string* EditLogMacro() {
  return GlobalMacro().get();
}

void SetEditLogMacro(std::unique_ptr<std::string> macro) {
  GlobalMacro() = std::move(macro);
}

// Adds delta to the number at or touching the caret, and on success leaves the caret just behind
// it. It returns false with line and caret unchanged if there is no number, or if the number or
// the sum does not fit 32 bits. A minus directly before the digits belongs to the number: in "5-3"
// a caret behind the 5 finds 5, one behind the minus finds -3.
bool IncrementNumber(std::string& line, int32_t& caret, int32_t delta) {
  // 1-based indexes as the rule reads: the number is L[start .. stop - 1].
  const auto len = int32_t(line.size());
  if (caret < 0 || caret > len) return false;
  auto at = [&](int32_t i) { return line[size_t(i - 1)]; };
  int32_t start = caret + 1, stop = caret + 1;
  while (start > 1 && CharType::IsCharDigit(at(start - 1)))
    --start;
  bool found = start < stop;
  if (start > 1 && at(start - 1) == '-') --start;
  // The caret may also stand right before the sign: at the start of "-5" this steps over the minus
  // so that the digits after it are found.
  if (stop == start && stop <= len && at(stop) == '-') ++stop;
  while (stop <= len && CharType::IsCharDigit(at(stop))) {
    ++stop;
    found = true;
  }
  if (!found) return false;
  const std::string_view digits(line.data() + start - 1, size_t(stop - start));
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  int32_t sum = 0;
  if (__builtin_add_overflow(int32_t(v), delta, &sum)) return false;
  std::string t = std::to_string(sum);
  const int32_t width = stop - start;
  // Keeps columns aligned where one blank is enough. A longer result takes over a blank on its
  // left, so "a  9" plus 1 becomes "a 10"; a shorter one gets a leading space, so "10" minus 1
  // becomes " 9".
  if (int32_t(t.size()) > width && start > 1 && (at(start - 1) == ' ' || at(start - 1) == '\t'))
    --start;
  else if (int32_t(t.size()) < width)
    t = " " + t;
  line = line.substr(0, size_t(start - 1)) + t + line.substr(size_t(stop - 1));
  caret = start - 1 + int32_t(t.size());
  return true;
}

// Searches from the caret. A match becomes a stream selection with the caret at the position the
// search returned; a miss drops the selection and leaves the caret alone. The search works in byte
// positions, so the start is converted on the way in and the results on the way out.
bool SearchLog(TLogStringList& lines, TLogSelection& sel, std::string_view text,
               TFindOptions options, const std::function<void(TLogPoint)>& makeVisible) {
  const TLogPoint e = sel.ElementPos(sel.CaretPos());
  SrchStrs::TPos p{e.X, e.Y};
  SrchStrs::TFoundRect r;
  const TLogLineSource source(lines);
  if (SrchStrs::SearchStrings(source, p, options, text, r)) {
    sel.SetCaretPos(sel.CharPos({p.X, p.Y}));
    if (makeVisible) makeVisible(sel.CaretPos());
    const TLogPoint a = sel.CharPos({r.Left, r.Top}), b = sel.CharPos({r.Right, r.Bottom});
    sel.BlockMode = false;
    sel.SetSelRect({a.X, a.Y, b.X, b.Y});
    // The other end of the match anchors a Shift extension.
    sel.Anchor = options.Contains(TFindOption::frDown) ? a : b;
    sel.CaretTargetIsHere();
    return true;
  }
  sel.SetAreaSelected(false);
  return false;
}

// With a selection, the result is the first run of bytes in it that pass the filter. Without one,
// the scan goes back from the caret to the start of the run and then forward to its end, so in
// "foo bar" a caret inside foo gives foo. The result is empty if the caret is below the last line.
std::string WordAtCursor(const TLogStringList& lines, const TLogSelection& sel,
                         CharType::CharFilter filter) {
  std::string s;
  size_t start = 0;
  if (sel.AreaSelected()) {
    s = sel.SelText();
    while (start < s.size() && !filter(uint8_t(s[start])))
      ++start;
  } else {
    const TLogPoint c = sel.CaretPos();
    if (c.Y < 0 || c.Y >= lines.Count()) return {};
    s = lines.At(c.Y);
    start = size_t(std::clamp(sel.UnTabCharPos(c.X, c.Y), 0, int32_t(s.size())));
    while (start > 0 && filter(uint8_t(s[start - 1])))
      --start;
  }
  if (start >= s.size()) return {};
  size_t end = start + 1;
  while (end < s.size() && filter(uint8_t(s[end])))
    ++end;
  return s.substr(start, end - start);
}

namespace {

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

// The text after (forward) or before the quote at index from, up to the
// matching quote or the end of the line.
std::string ReadQuoted(const std::string& l, int32_t from, bool forward) {
  const char q = l[size_t(from)];
  const auto len = int32_t(l.size());
  std::string r;
  if (forward) {
    for (int32_t i = from + 1; i < len; ++i) {
      if (l[size_t(i)] == q) {
        // A doubled quote stands for one quote in the text and does not end it: 'it''s' reads as
        // it's.
        if (i + 1 < len && l[size_t(i) + 1] == q) {
          r += q;
          ++i;
          continue;
        }
        break;
      }
      r += l[size_t(i)];
    }
    return r;
  }
  for (int32_t i = from - 1; i >= 0; --i) {
    if (l[size_t(i)] == q) {
      if (i > 0 && l[size_t(i) - 1] == q) {
        r.insert(r.begin(), q);
        --i;
        continue;
      }
      break;
    }
    r.insert(r.begin(), l[size_t(i)]);
  }
  return r;
}

} // namespace

// A selection is trimmed and loses its enclosing quotes, if it has them. Without a selection, the
// blank-delimited run around the caret decides: if it starts with a quote, the text is read
// forward from there, past blanks, and if it ends with one, backward. In "my file" a caret on
// either word therefore gives my file. A run with no quote at its ends is returned as it is.
std::string QuotedWordAtCursor(const TLogStringList& lines, const TLogSelection& sel) {
  if (sel.AreaSelected()) {
    std::string s = sel.SelText();
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    s = s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
    if (s.size() >= 3 && IsQuote(s[0]) && s.back() == s[0]) {
      const char q = s[0];
      std::string r;
      for (size_t i = 1; i + 1 < s.size(); ++i) {
        r += s[i];
        // The bound keeps the closing quote from being taken as the second half of a pair.
        if (s[i] == q && i + 2 < s.size() && s[i + 1] == q) ++i;
      }
      return r;
    }
    return s;
  }
  const TLogPoint c = sel.CaretPos();
  if (c.Y < 0 || c.Y >= lines.Count()) return {};
  const std::string& l = lines.At(c.Y);
  const auto len = int32_t(l.size());
  const int32_t at = std::clamp(sel.UnTabCharPos(c.X, c.Y), 0, len);
  int32_t start = at, end = at;
  while (start > 0 && uint8_t(l[size_t(start) - 1]) > 32)
    --start;
  while (end < len && uint8_t(l[size_t(end)]) > 32)
    ++end;
  if (start == end) return {};
  if (IsQuote(l[size_t(start)])) return ReadQuoted(l, start, true);
  if (IsQuote(l[size_t(end) - 1])) return ReadQuoted(l, end - 1, false);
  return l.substr(size_t(start), size_t(end - start));
}

bool CanSortOnSelectedColumns(const TLogSelection& sel) {
  return sel.AreaSelected() && sel.SelRect().Top == sel.SelRect().Bottom;
}

// Sorts all lines, not just the selected one: the one-line selection merely says which columns
// form the key. Pairs a gap apart are exchanged until a pass changes nothing, then the gap is
// halved; five lines use gaps 2 and 1. The last gap of 1 leaves neighbours in order.
bool SortOnSelectedColumns(TLogStringList& lines, TLogSelection& sel, int32_t tabSpacing,
                           bool ascending) {
  if (!CanSortOnSelectedColumns(sel)) return false;
  const TLogRect r = sel.SelRect();
  const int32_t k1 = std::min(r.Left, r.Right), w = std::abs(r.Right - r.Left);
  const int32_t n = lines.Count();
  // The original index of each line, exchanged along with it. It breaks ties, so lines with equal
  // keys keep their order, also when descending.
  std::vector<int32_t> pos(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    pos[size_t(i)] = i;
  // The key of a line: its bytes under the selected display columns.
  auto key = [&](int32_t i) {
    const std::string& s = lines.At(i);
    const auto a = size_t(LogLines::UnTabCharPos(s, k1, tabSpacing));
    const auto b = size_t(LogLines::UnTabCharPos(s, k1 + w, tabSpacing));
    // A line that ends before the selected columns gets an empty key; without the min, substr
    // would throw. The view points into the line, so it must not be kept past an Exchange.
    return std::string_view(s).substr(std::min(a, s.size()), b > a ? b - a : 0);
  };
  lines.BeginUpdate();
  try {
    for (int32_t gap = n / 2; gap > 0; gap /= 2) {
      bool exchanged = true;
      while (exchanged) {
        exchanged = false;
        for (int32_t i = 0; i + gap < n; ++i) {
          const int32_t j = i + gap;
          int c = key(i).compare(key(j));
          if (!ascending) c = -c;
          if (c > 0 || (c == 0 && pos[size_t(i)] > pos[size_t(j)])) {
            lines.Exchange(i, j);
            std::swap(pos[size_t(i)], pos[size_t(j)]);
            exchanged = true;
          }
        }
      }
    }
  } catch (...) {
    // The update must be closed on an exception too, or the list would stay in update state and
    // caret reports would stop.
    lines.EndUpdate();
    throw;
  }
  lines.EndUpdate();
  sel.SetAreaSelected(false);
  return true;
}

} // namespace EditOps

using namespace EditOps;

TEditOps::TEditOps(TLogStringList& lines, TLogSelection& sel, const int32_t& tabSpacing)
    : m_lines(lines), m_sel(sel), m_tabSpacing(tabSpacing) {
  // These callbacks hold this object's address, so the destructor has to clear them, and the lines
  // must outlive this object.
  m_lines.OnGetCaret = [this] { return m_sel.CaretPos(); };
  m_lines.OnSetCaret = [this](TLogPoint p) { SetCaretPos(p); };
}

TEditOps::~TEditOps() {
  m_lines.OnGetCaret = nullptr;
  m_lines.OnSetCaret = nullptr;
}

void TEditOps::SetCaretPos(TLogPoint p) {
  m_sel.SetCaretPos(p);
  CaretMoved();
}

void TEditOps::CaretMoved() {
  // Silent during an update, when lines and caret may not match yet. The EndUpdate that closes the
  // last level sets the caret again and so reports the final position once.
  if (!m_lines.InUpdate() && OnCaretMoved) OnCaretMoved(m_sel.CaretPos());
}

void TEditOps::Moved(int32_t x, int32_t y, bool extend, bool target) {
  m_sel.ChangeCaretPos(x, y, extend);
  // Vertical moves pass false for target, so the column they aim for survives a pass over shorter
  // lines.
  if (target) m_sel.CaretTargetIsHere();
  CaretMoved();
}

// Opens an update of the lines and raises the nest level, which keeps the commands called inside
// from recording entries of their own. Each call needs its EndUpdate.
void TEditOps::BeginUpdate() {
  ++m_nestLevel;
  if (OnBeginUpdate)
    OnBeginUpdate();
  else
    m_lines.BeginUpdate();
}

void TEditOps::EndUpdate() {
  if (OnEndUpdate)
    OnEndUpdate();
  else
    m_lines.EndUpdate();
  if (!m_lines.InUpdate()) SetCaretPos(m_sel.CaretPos());
  // Lowered last, so anything the caret report sets off still counts as part of this command.
  --m_nestLevel;
}

// ---- editing

void TEditOps::InsertString(const std::string& s) {
  TBracket b(*this);
  if (m_sel.AreaSelected()) ClearSelection();
  TLogPoint p = ElementCaretPos();
  if (p.Y < m_lines.Count()) {
    std::string l = m_lines.At(p.Y);
    if (size_t(p.X) < l.size())
      l.insert(size_t(p.X), s);
    else
      l += s;
    m_lines.Put(p.Y, l);
  } else {
    p = {0, m_lines.Count()};
    m_lines.Add(s);
  }
  p.X += int32_t(s.size());
  const TLogPoint c = m_sel.CharPos(p);
  Moved(c.X, c.Y, false);
}

void TEditOps::InsertNewLine() {
  TBracket b(*this);
  if (m_sel.AreaSelected()) ClearSelection();
  const TLogPoint p = ElementCaretPos();
  int32_t y = p.Y;
  if (y >= m_lines.Count()) {
    y = m_lines.Count();
    m_lines.Add("");
  } else {
    const std::string& l = m_lines.At(y);
    if (size_t(p.X) < l.size()) {
      // Both halves are copied before Put, since l may refer to the very string that Put replaces.
      const std::string head = l.substr(0, size_t(p.X)), tail = l.substr(size_t(p.X));
      m_lines.Put(y, head);
      m_lines.Insert(y + 1, tail);
    } else {
      m_lines.Insert(y + 1, "");
    }
  }
  Moved(0, y + 1, false);
}

// Inserts text of several lines piece by piece; each piece moves the caret to where the next one
// goes. The text ends at the first null byte.
void TEditOps::InsertTextBuf(std::string_view text) {
  TBracket b(*this);
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    if (i > run) InsertString(std::string(text.substr(run, i - run)));
    // Two different break characters in a row are one break, two equal ones are two. So
    // "a\r\nb\n\nc" gives a, b, an empty line and c.
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c)
      ++i;
    InsertNewLine();
    run = i + 1;
  }
  if (run < text.size()) InsertString(std::string(text.substr(run)));
}

void TEditOps::SetSelText(std::string_view text) {
  TBracket b(*this);
  if (m_sel.AreaSelected()) ClearSelection();
  InsertTextBuf(text);
}

void TEditOps::DeletePrevious() {
  // Recording works at nest level 0 only, so it has to come before anything that raises the level.
  // The same order holds in the other commands.
  InternalRecord(icDeletePrevious);
  TBracket b(*this);
  if (m_sel.AreaSelected()) {
    ClearSelection();
  } else if (m_sel.CaretPos().Y < m_lines.Count()) {
    const TLogPoint c = m_sel.CaretPos();
    const TLogPoint e = ElementCaretPos();
    if (c.X > 0) {
      const std::string& l = m_lines.At(c.Y);
      // The character that ends at or spans the caret's byte.
      int32_t s = 0;
      // Walks from the line start by whole UTF-8 characters, as a byte index alone does not tell
      // where a character begins. For "aé" with the caret at byte 3, the a ends at 1, the é spans
      // 1 to 3, and both its bytes go. If the caret is past the line end, the last character goes.
      for (;;) {
        const int32_t n = LogLines::SequenceLength(uint8_t(l[size_t(s)]));
        if (s + n >= e.X || s + n >= int32_t(l.size())) {
          std::string t = l;
          t.erase(size_t(s), size_t(std::min<int32_t>(n, int32_t(l.size()) - s)));
          m_lines.Put(c.Y, t);
          break;
        }
        s += n;
      }
      m_sel.SetCaretPos(m_sel.CharPos({s, c.Y}));
      m_sel.Anchor = m_sel.CaretPos();
    } else if (c.Y > 0) {
      // In column 0 the line is joined to the one above: "ab" and "cd" become "abcd" with the
      // caret behind the b.
      const std::string prev = m_lines.At(c.Y - 1);
      m_lines.Put(c.Y - 1, prev + m_lines.At(c.Y));
      m_lines.Delete(c.Y);
      m_sel.SetCaretPos(m_sel.CharPos({int32_t(prev.size()), c.Y - 1}));
      m_sel.Anchor = m_sel.CaretPos();
    }
  } else {
    PreviousChar(false);
  }
  m_sel.CaretTargetIsHere();
}

void TEditOps::DeleteNext() {
  InternalRecord(icDeleteNext);
  TBracket b(*this);
  if (m_sel.AreaSelected()) {
    ClearSelection();
    return;
  }
  const TLogPoint e = ElementCaretPos();
  const int32_t count = m_lines.Count();
  if (e.Y >= count) return;
  // Behind the last character of the last line there is nothing to delete. At the end of an
  // earlier line, NextChar extends the selection to the start of the next line, so deleting it
  // joins the two.
  if (e.Y == count - 1 && size_t(e.X) >= m_lines.At(e.Y).size()) return;
  m_sel.Anchor = m_sel.CaretPos();
  NextChar(true);
  m_sel.ClearSelection();
}

void TEditOps::ClearSelection() {
  InternalRecord(icClear);
  m_sel.ClearSelection();
  CaretMoved();
}

void TEditOps::CopyToClipboard() {
  InternalRecord(icCopy);
  // Without a selection the clipboard keeps what it holds.
  if (!m_sel.AreaSelected()) return;
  const std::string text = m_sel.SelText();
  Clipboard::TOpen open;
  Clipboard::Current().SetText(text);
}

void TEditOps::CutToClipboard() {
  TBracket b(*this);
  CopyToClipboard();
  ClearSelection();
}

bool TEditOps::CanPasteFromClipboard() const {
  TClipboard& c = Clipboard::Current();
  return c.HasFormat(c.TextFormat());
}

// The macro stores the command and not the text, so playback pastes whatever the clipboard holds
// then. The data is read into memory and the clipboard is released before the lines change.
void TEditOps::PasteFromClipboard() {
  InternalRecord(icPaste);
  if (!CanPasteFromClipboard()) return;
  TMemoryStream m;
  {
    Clipboard::TOpen open;
    TClipboard& c = Clipboard::Current();
    if (!c.GetData(c.TextFormat(), m)) return;
  }
  TBracket b(*this);
  SetSelText(m.DataString());
}

void TEditOps::SelectAll() {
  InternalRecord(icSelectAll);
  m_sel.SelectAll();
}

void TEditOps::RemoveTabs() {
  InternalRecord(icRemoveTabs);
  const TLogPoint caret = m_sel.CaretPos();
  {
    TBracket b(*this);
    int32_t first = 0, last = m_lines.Count() - 1;
    if (m_sel.AreaSelected()) {
      first = m_sel.SelRect().Top;
      last = std::min(m_sel.SelRect().Bottom, last);
    }
    for (int32_t i = first; i <= last; ++i) {
      const std::string& l = m_lines.At(i);
      if (l.find('\t') != std::string::npos)
        m_lines.Put(i, LogLines::LineWithoutTabs(l, m_tabSpacing));
    }
    // Restored as the display column saved above; a byte index would be off once tabs have become
    // several spaces.
    m_sel.SetCaretPos(caret);
  }
}

bool TEditOps::IncrementNumberAtCursor(int32_t delta) {
  InternalRecord(icIncrement);
  // The entry is followed by delta as four raw bytes. InternalPlayback must read exactly this
  // payload, or it would take the rest for entries.
  RecordBytes(&delta, 4);
  TBracket b(*this);
  const TLogPoint e = ElementCaretPos();
  if (e.Y < 0 || e.Y >= m_lines.Count()) return false;
  std::string l = m_lines.At(e.Y);
  int32_t x = e.X;
  if (!IncrementNumber(l, x, delta)) return false;
  m_lines.Put(e.Y, l);
  m_sel.SetCaretPos(m_sel.CharPos({x, e.Y}));
  m_sel.Anchor = m_sel.CaretPos();
  m_sel.SetAreaSelected(false);
  m_sel.CaretTargetIsHere();
  return true;
}

void TEditOps::BackTab() {
  const TLogPoint c = m_sel.CaretPos();
  const int32_t ts = std::max(m_tabSpacing, 1);
  Moved(c.X - ((c.X - 1) % ts) + 1, c.Y, false);
}

// ---- caret moves

void TEditOps::PreviousChar(bool extend) {
  const TLogPoint c = m_sel.CaretPos();
  if (c.X == 0 || c.Y >= m_lines.Count()) {
    if (c.Y == 0)
      Moved(0, 0, extend);
    else
      Moved(MaxColumn, c.Y - 1, extend);
    return;
  }
  const std::string& l = m_lines.At(c.Y);
  int32_t b = std::min(m_sel.UnTabCharPos(c.X, c.Y), int32_t(l.size()));
  while (b > 0) {
    --b;
    // Whole characters only: skip back over continuation bytes.
    while (b > 0 && (uint8_t(l[size_t(b)]) & 0xC0) == 0x80)
      --b;
    // Goes on until the display column really gets smaller, so the caret cannot stay where it is
    // when it stands inside a tab.
    if (m_sel.TabCharPos(b, c.Y) < c.X) break;
  }
  Moved(m_sel.TabCharPos(b, c.Y), c.Y, extend);
}

void TEditOps::NextChar(bool extend) {
  const TLogPoint c = m_sel.CaretPos();
  const int32_t e = c.Y < m_lines.Count() ? m_sel.TabCharPos(MaxColumn, c.Y) : 0;
  if (e > c.X) {
    const std::string& l = m_lines.At(c.Y);
    int32_t b = std::min(m_sel.UnTabCharPos(c.X, c.Y), int32_t(l.size()));
    if (b < int32_t(l.size())) b += LogLines::SequenceLength(uint8_t(l[size_t(b)]));
    // The min covers a UTF-8 sequence cut off by the line end.
    Moved(m_sel.TabCharPos(std::min(b, int32_t(l.size())), c.Y), c.Y, extend);
  } else {
    Moved(0, c.Y + 1, extend);
  }
}

// Skips back over non-word bytes, then over the word: in "foo bar" the caret goes from 7 to 4,
// then to 0, and then as PreviousChar to the line above.
void TEditOps::PreviousWord(bool extend) {
  TLogPoint p = ElementCaretPos();
  if (p.X == 0 || p.Y >= m_lines.Count()) {
    PreviousChar(extend);
    return;
  }
  const std::string& l = m_lines.At(p.Y);
  p.X = std::min(p.X, int32_t(l.size()));
  auto word = [&](int32_t i) { return LogLines::IsInWord(uint8_t(l[size_t(i)])); };
  while (p.X > 0 && !word(p.X - 1))
    --p.X;
  while (p.X > 0 && word(p.X - 1))
    --p.X;
  const TLogPoint c = m_sel.CharPos(p);
  Moved(c.X, c.Y, extend);
}

// Skips the rest of the word and the gap behind it: in "foo  bar" the caret goes from 1 to 5. With
// no further word it stops at the line end, and the next call goes to the next line.
void TEditOps::NextWord(bool extend) {
  TLogPoint p = ElementCaretPos();
  const std::string empty;
  const std::string& l = p.Y < m_lines.Count() ? m_lines.At(p.Y) : empty;
  if (p.X < int32_t(l.size())) {
    auto word = [&](int32_t i) { return LogLines::IsInWord(uint8_t(l[size_t(i)])); };
    while (p.X < int32_t(l.size()) && word(p.X))
      ++p.X;
    while (p.X < int32_t(l.size()) && !word(p.X))
      ++p.X;
    const TLogPoint c = m_sel.CharPos(p);
    Moved(c.X, c.Y, extend);
  } else {
    Moved(0, p.Y + 1, extend);
  }
}

void TEditOps::StartOfLine(bool extend) {
  Moved(0, m_sel.CaretPos().Y, extend);
}
void TEditOps::EndOfLine(bool extend) {
  Moved(MaxColumn, m_sel.CaretPos().Y, extend);
}
void TEditOps::StartOfText(bool extend) {
  Moved(0, 0, extend);
}
void TEditOps::EndOfText(bool extend) {
  Moved(MaxColumn, m_lines.Count() - 1, extend);
}
void TEditOps::PreviousLine(bool extend) {
  FindCaretTarget(m_sel.CaretPos().Y - 1, extend);
}
void TEditOps::NextLine(bool extend) {
  FindCaretTarget(m_sel.CaretPos().Y + 1, extend);
}

// Moves to another line but aims for the remembered column: from column 40 through a line of 10
// characters to a long one, the caret is back in column 40. MakeSane limits the line number, so
// going up from the first line does nothing.
void TEditOps::FindCaretTarget(int32_t line, bool extend) {
  TLogPoint p{m_sel.CaretTargetX, line};
  m_sel.MakeSane(p, false);
  if (p.Y != m_sel.CaretPos().Y) Moved(m_sel.CaretTargetX, p.Y, extend, false);
}

// ---- bookmark

void TEditOps::SetBookmarkHere() {
  // The bookmark is a plain position; the editing methods here do not shift it when lines are
  // inserted or deleted above it.
  InternalRecord(icSetBookmark);
  m_bookmark = m_sel.CaretPos();
}

void TEditOps::GotoBookmark() {
  InternalRecord(icGotoBookmark);
  SetCaretPos(m_bookmark);
}

void TEditOps::ExchangeCursorAndBookmark() {
  InternalRecord(icExchangeBookmark);
  const TLogPoint old = m_sel.CaretPos();
  SetCaretPos(m_bookmark);
  m_bookmark = old;
}

// ---- search

bool TEditOps::Search(std::string_view text, TFindOptions options) {
  InternalRecord(icSearch);
  // The payload is the options in four bytes, then the text with its length in front.
  const uint32_t bits = options.ToBits();
  RecordBytes(&bits, 4);
  RecordString(text);
  return SearchLog(m_lines, m_sel, text, options, [this](TLogPoint) { CaretMoved(); });
}

// Replaces one match, or with frReplaceAll each further one in the search direction, and returns
// how many. If the selection already is the searched text, it is replaced first, without a search;
// this is how a match found earlier gets replaced. After a single replacement the new text stays
// selected.
int32_t TEditOps::Replace(std::string_view findText, std::string_view replaceText,
                          TFindOptions options) {
  if (findText.empty()) return 0;
  InternalRecord(icReplace);
  const uint32_t bits = options.ToBits();
  RecordBytes(&bits, 4);
  RecordString(findText);
  RecordString(replaceText);
  std::string find;
  // Carriage returns are left out of the text compared with the selection, but the search gets the
  // text as given.
  for (char c : findText)
    if (c != '\r') find.push_back(c);
  const bool down = options.Contains(TFindOption::frDown);
  bool found = m_sel.AreaSelected() && SameText(m_sel.SelText(), find);
  if (!found) {
    ++m_nestLevel; // the search is part of this replace, not an entry of its own
    found = Search(findText, options);
    --m_nestLevel;
  }
  if (!found) {
    if (options.Contains(TFindOption::frReplace)) {
      LastMessage = "Cannot find \"" + std::string(findText) + "\".";
      if (OnMessage) OnMessage(LastMessage);
    }
    return 0;
  }
  int32_t count = 0;
  TBracket b(*this);
  for (;;) {
    const TLogRect r = m_sel.SelRect();
    const TLogPoint s = r.TopLeft();
    SetSelText(replaceText);
    const TLogPoint end = m_sel.CaretPos();
    m_sel.BlockMode = false;
    m_sel.Anchor = s;
    m_sel.SetSelRect({s.X, s.Y, end.X, end.Y});
    // Searching down goes on behind the new text, so replacing a with aa does not find its own
    // result again. Searching up, the caret has to go to the front for the same reason.
    if (!down) m_sel.SetCaretPos(s);
    m_sel.CaretTargetIsHere();
    ++count;
    if (!options.Contains(TFindOption::frReplaceAll) || !Search(findText, options)) break;
  }
  return count;
}

// ---- keys

bool TEditOps::KeyDown(uint16_t key, TShiftState shift) {
  bool endAtOnce = false;
  ++m_nestLevel;
  bool handled = false;
  try {
    handled = DoKeyDown(key, shift, endAtOnce);
  } catch (...) {
    if (!endAtOnce) --m_nestLevel;
    throw;
  }
  // SetRecording has already set the nest level to 0, so lowering it here would make it negative
  // and stop the recording of commands. The exception path above checks the flag for the same
  // reason.
  if (endAtOnce) return true; // Shift+F12: never recorded
  --m_nestLevel;
  if (handled) RecordKey(key, shift);
  return handled;
}

bool TEditOps::DoKeyDown(uint16_t key, TShiftState shift, bool& endAtOnce) {
  const bool sh = shift.Contains(TShiftKey::ssShift), ctrl = shift.Contains(TShiftKey::ssCtrl);
  const bool alt = shift.Contains(TShiftKey::ssAlt), cmd = shift.Contains(TShiftKey::ssMeta);
  const bool mac = MacConventions;
  const TShiftState mods = TShiftState::FromBits(shift.ToBits() & 0x87u);
  const bool none = mods.Empty();
  const bool exactlyShift = mods == TShiftState{TShiftKey::ssShift};
  const bool exactlyShiftCtrl = mods == TShiftState{TShiftKey::ssShift, TShiftKey::ssCtrl};
  const bool extend = sh;
  const TLogPoint c = m_sel.CaretPos();
  // Alt with a navigation key starts a block selection; an existing selection keeps its mode here.
  // The range from End to Down relies on the key codes in between being Home, Left, Up and Right,
  // as in the Windows virtual keys.
  if (alt && !ctrl && !m_sel.AreaSelected() &&
      (key == VK::Prior || key == VK::Next || (key >= VK::End && key <= VK::Down)))
    m_sel.BlockMode = true;
  switch (key) {
  case VK::Home:
    if (mac || ctrl)
      StartOfText(extend);
    else
      StartOfLine(extend);
    return true;
  case VK::End:
    if (mac || ctrl)
      EndOfText(extend);
    else
      EndOfLine(extend);
    return true;
  case VK::Prior:
    FindCaretTarget(ctrl ? TopLine() : c.Y - PageSize() + 2, extend);
    return true;
  case VK::Next:
    FindCaretTarget(ctrl ? TopLine() + PageSize() - 1 : c.Y + PageSize() - 2, extend);
    return true;
  case VK::Up:
    if (mac && cmd)
      StartOfText(extend);
    else if (ctrl)
      ScrollTo(TopLine() - 1);
    else
      PreviousLine(extend);
    return true;
  case VK::Down:
    if (mac && cmd) {
      EndOfText(extend);
    } else if (ctrl) {
      ScrollTo(TopLine() + 1);
    } else {
      m_sel.BlockMode = alt;
      NextLine(extend);
    }
    return true;
  case VK::Left:
    if (mac && cmd)
      StartOfLine(extend);
    else if (ctrl || alt)
      PreviousWord(extend);
    else
      PreviousChar(extend);
    return true;
  case VK::Right:
    if (mac && cmd)
      EndOfLine(extend);
    else if (ctrl || alt)
      NextWord(extend);
    else
      NextChar(extend);
    return true;
  case VK::Return:
    if (!none) return false;
    InsertNewLine();
    return true;
  case VK::Back:
    if (mac && alt) {
      // Deletes the previous word by selecting it: the anchor must be at the caret before
      // PreviousWord extends from it.
      m_sel.SetAreaSelected(false);
      m_sel.Anchor = m_sel.CaretPos();
      PreviousWord(true);
      ClearSelection();
    } else if (alt) {
      m_lines.Undo();
    } else {
      DeletePrevious();
    }
    return true;
  case VK::Delete:
    if (sh)
      CutToClipboard();
    else
      DeleteNext();
    return true;
  case VK::Insert:
    if (ctrl)
      CopyToClipboard();
    else if (sh)
      PasteFromClipboard();
    return true;
  case VK::Tab:
    if (sh)
      BackTab();
    else
      InsertString("\t");
    return true;
  case VK::F11:
    if (none) {
      IncrementNumberAtCursor(1);
      return true;
    }
    if (exactlyShift) {
      IncrementNumberAtCursor(-1);
      return true;
    }
    return false;
  case VK::F12:
    if (none) {
      Playback();
      return true;
    }
    if (exactlyShift) {
      // Set before the call, since SetRecording resets the nest level even when it throws.
      endAtOnce = true;
      SetRecording(!Recording());
      return true;
    }
    return false;
  default:
    break;
  }
  if (key < 'A' || key > 'Z') return false;
  const bool macCtrl = mac && ctrl;
  switch (char(key)) {
  case 'A':
    if (!macCtrl) return false;
    StartOfLine(extend);
    return true;
  case 'B':
    if (macCtrl) {
      PreviousChar(extend);
      return true;
    }
    if (!exactlyShiftCtrl) return false;
    ExchangeCursorAndBookmark();
    return true;
  case 'D':
    if (!macCtrl) return false;
    DeleteNext();
    return true;
  case 'E':
    if (!macCtrl) return false;
    EndOfLine(extend);
    return true;
  case 'F':
    if (!macCtrl) return false;
    NextChar(extend);
    return true;
  case 'H':
    if (!macCtrl) return false;
    DeletePrevious();
    return true;
  case 'K': {
    if (!ctrl) return false;
    m_sel.SetAreaSelected(false);
    m_sel.Anchor = m_sel.CaretPos();
    EndOfLine(true);
    // Nothing was selected, so the caret is at the line end, and the line break goes instead;
    // repeated presses thus empty a line and then join the next one.
    if (m_sel.SelLength() == 0) {
      m_sel.SetAreaSelected(false);
      DeleteNext();
    } else {
      ClearSelection();
    }
    return true;
  }
  case 'N':
    if (!macCtrl) return false;
    NextLine(extend);
    return true;
  case 'O':
    if (!macCtrl) return false;
    InsertNewLine();
    return true;
  case 'P':
    if (!macCtrl) return false;
    PreviousLine(extend);
    return true;
  case 'Z':
    if (!exactlyShiftCtrl) return false;
    m_lines.Redo();
    return true;
  default:
    return false;
  }
}

bool TEditOps::KeyPress(uint8_t ch) {
  // Control characters carry the letter's place in the alphabet: 2 is Ctrl+B, 17 is Ctrl+Q. Both
  // commands record themselves, so no key entry is written for them.
  if (ch == 2) {
    SetBookmarkHere();
    return true;
  }
  if (ch == 17) {
    GotoBookmark();
    return true;
  }
  if (ch < 32 || ch == 127) return false;
  if (Recording()) WriteEntry(uint32_t(KeyMark) << 16 | ch);
  InsertString(std::string(1, char(ch)));
  return true;
}

bool TEditOps::KeyPressText(std::string_view text) {
  if (text.size() == 1) return KeyPress(uint8_t(text[0]));
  if (text.empty()) return false;
  // Text with a control character is refused as a whole before anything is recorded or inserted.
  // The cast matters: where char is signed, UTF-8 bytes would be negative and count as below 32.
  for (char c : text)
    if (uint8_t(c) < 32 || uint8_t(c) == 127) return false;
  if (Recording())
    for (char c : text)
      WriteEntry(uint32_t(KeyMark) << 16 | uint8_t(c));
  InsertString(std::string(text));
  return true;
}

// ---- macros

void TEditOps::WriteEntry(uint32_t entry) {
  if (!m_recording) return;
  const uint8_t b[4] = {uint8_t(entry), uint8_t(entry >> 8), uint8_t(entry >> 16),
                        uint8_t(entry >> 24)};
  m_recording->append(reinterpret_cast<const char*>(b), 4);
}

void TEditOps::RecordKey(uint16_t key, TShiftState shift) {
  if (Recording()) WriteEntry((shift.ToBits() << 16) | key);
}

// Starting opens an empty recording; stopping moves it to this object's macro or the shared one,
// replacing what was there. Setting the state it already has just resets the nest level.
void TEditOps::SetRecording(bool on) {
  if (on != Recording()) {
    if (on) {
      if (m_playing) {
        m_nestLevel = 0;
        throw Exception("Can't record while playing back");
      }
      m_recording = std::make_unique<std::string>();
    } else if (LocalKeyMacro) {
      m_localMacro = std::move(m_recording);
    } else {
      SetEditLogMacro(std::move(m_recording));
    }
  }
  m_nestLevel = 0;
}

void TEditOps::InternalRecord(uint8_t code) {
  if (Recording() && m_nestLevel == 0) WriteEntry(uint32_t(InternalMark) << 16 | code);
}

// Records a command of the owner. Playback hands its code to OnPlayback, which has to read any
// payload with NextPlaybackInt and NextPlaybackString in the order it was recorded.
void TEditOps::AddToRecord(uint8_t code) {
  if (Recording() && m_nestLevel == 0) WriteEntry(uint32_t(ExternalMark) << 16 | code);
}

void TEditOps::RecordBytes(const void* buffer, int32_t count) {
  // The same condition as for the entry itself, so a nested command cannot leave a payload without
  // its entry.
  if (Recording() && m_nestLevel == 0 && count > 0)
    m_recording->append(static_cast<const char*>(buffer), size_t(count));
}

void TEditOps::RecordString(std::string_view s) {
  const auto n = int32_t(s.size());
  RecordBytes(&n, 4);
  RecordBytes(s.data(), n);
}

void TEditOps::Playback() {
  PlaybackStream(LocalKeyMacro ? m_localMacro.get() : EditLogMacro());
}

bool TEditOps::ReadPlayback(void* buffer, size_t count) {
  if (!m_playing || m_playPos + count > m_playing->size()) {
    // A payload cut short ends the playback.
    if (m_playing) m_playPos = m_playing->size();
    return false;
  }
  std::memcpy(buffer, m_playing->data() + m_playPos, count);
  m_playPos += count;
  return true;
}

int32_t TEditOps::NextPlaybackInt() {
  uint8_t b[4] = {};
  if (!ReadPlayback(b, 4)) return 0;
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                 uint32_t(b[3]) << 24);
}

std::string TEditOps::NextPlaybackString() {
  const int32_t n = NextPlaybackInt();
  if (n <= 0 || !m_playing) return {};
  // Never more than the stream holds, whatever the length says.
  std::string s(size_t(std::min<int64_t>(n, int64_t(m_playing->size() - m_playPos))), '\0');
  ReadPlayback(s.data(), s.size());
  return s;
}

void TEditOps::PlaybackStream(const std::string* stream) {
  // A macro that contains the playback key would otherwise start itself over and over.
  if (!stream || stream == m_playing) return;
  // Puts the outer stream and its position back, also on an exception, so one macro can play
  // another and then go on.
  struct TRestore {
    TEditOps& o;
    const std::string* playing;
    size_t pos;
    ~TRestore() {
      o.m_playing = playing;
      o.m_playPos = pos;
    }
  } restore{*this, m_playing, m_playPos};
  m_playing = stream;
  m_playPos = 0;
  // Fewer than four bytes left at the end are ignored.
  while (m_playPos + 4 <= stream->size()) {
    const uint32_t e = uint32_t(NextPlaybackInt());
    const uint8_t mark = uint8_t(e >> 16);
    const uint16_t value = uint16_t(e);
    if (mark == InternalMark) {
      InternalPlayback(uint8_t(value));
    } else if (mark == ExternalMark) {
      if (OnPlayback) OnPlayback(uint8_t(value));
    } else if (mark == KeyMark) {
      const auto ch = uint8_t(value);
      // A UTF-8 character was recorded byte by byte: insert it whole.
      const int32_t n = ch >= 0xC0 ? LogLines::SequenceLength(ch) : 1;
      std::string text(1, char(ch));
      while (int32_t(text.size()) < n && m_playPos + 4 <= stream->size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(stream->data() + m_playPos);
        // Only a character entry with a continuation byte is taken in; anything else stays for the
        // main loop. An é recorded as C3 and A9 is thus inserted by one call.
        if (p[2] != KeyMark || (p[0] & 0xC0) != 0x80) break;
        text.push_back(char(p[0]));
        m_playPos += 4;
      }
      KeyPressText(text);
    } else {
      KeyDown(value, TShiftState::FromBits(mark));
    }
  }
}

void TEditOps::InternalPlayback(uint8_t code) {
  switch (code) {
  case icIncrement:
    IncrementNumberAtCursor(NextPlaybackInt());
    break;
  case icSearch: {
    // Read in its own statement, because C++ does not fix the order in which arguments are
    // evaluated and the options come first in the stream. The search text of a replace is read
    // ahead for the same reason.
    const auto o = TFindOptions::FromBits(uint32_t(NextPlaybackInt()));
    Search(NextPlaybackString(), o);
    break;
  }
  case icReplace: {
    const auto o = TFindOptions::FromBits(uint32_t(NextPlaybackInt()));
    const std::string f = NextPlaybackString();
    Replace(f, NextPlaybackString(), o);
    break;
  }
  case icCopy:
    CopyToClipboard();
    break;
  case icClear:
    ClearSelection();
    break;
  case icPaste:
    PasteFromClipboard();
    break;
  case icDeletePrevious:
    DeletePrevious();
    break;
  case icDeleteNext:
    DeleteNext();
    break;
  case icSelectAll:
    SelectAll();
    break;
  case icSetBookmark:
    SetBookmarkHere();
    break;
  case icExchangeBookmark:
    ExchangeCursorAndBookmark();
    break;
  case icGotoBookmark:
    GotoBookmark();
    break;
  case icRemoveTabs:
    RemoveTabs();
    break;
  default:
    break;
  }
}
