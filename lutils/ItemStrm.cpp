/*
 * Reads rows of cells one at a time and hands them out item by item, with a plain-text reader and
 * the code that picks a reader for a file or the clipboard. Rows are loaded lazily: line, item and
 * end-of-file queries go through Fetch, which asks ReadRow for a row once and keeps it until
 * NextLine or SkipBlankLines drops it. The token tests look at the current cell without fetching,
 * so GetFreeItem has to succeed first. For text, ReadRow takes a line from a buffered stream and
 * SplitLine cuts it into cells.
 */
#include "lutils/ItemStrm.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "lutils/ExpPlotLoader.h"
#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"

// ---------------------------------------------------------------------------
// TItemStream

TItemStream::~TItemStream() = default;

// The flag is set before reading, so the end of data is also remembered and ReadRow isn't called
// again after it. m_line changes only on success; at the end Line() still gives the last row's
// number.
void TItemStream::Fetch() {
  if (m_fetched) return;
  m_fetched = true;
  m_cells.clear();
  m_item = -1;
  int32_t n = m_line;
  if (ReadRow(m_cells, n))
    m_line = n;
  else {
    m_cells.clear();
    m_eof = true;
  }
}

int32_t TItemStream::Line() {
  Fetch();
  return m_line;
}

// Moves to the next cell of the current row and doesn't cross into the next one. On failure the
// index rests one past the last cell, which makes Token() empty and the number tests false.
bool TItemStream::GetFreeItem() {
  Fetch();
  if (m_item + 1 >= int32_t(m_cells.size())) {
    m_item = int32_t(m_cells.size());
    return false;
  }
  ++m_item;
  return true;
}

const std::string& TItemStream::Token() const {
  static const std::string empty;
  if (m_item < 0 || m_item >= int32_t(m_cells.size())) return empty;
  return m_cells[size_t(m_item)].Text;
}

bool TItemStream::IsEmptyToken() const {
  return Token().empty();
}

// Cells already marked as numbers skip parsing; others are parsed from their text. Infinities and
// NaN are refused, and X is left untouched on every failure.
bool TItemStream::IsRealToken(double& X) const {
  if (m_item < 0 || m_item >= int32_t(m_cells.size())) return false;
  const TItemCell& c = m_cells[size_t(m_item)];
  double v;
  if (c.IsNumber)
    v = c.Value;
  else if (!MathSup::TryStrToFloatEx(c.Text, v))
    return false;
  if (!std::isfinite(v)) return false;
  X = v;
  return true;
}

bool TItemStream::IsIntegerToken(int32_t& N) const {
  double v;
  if (!IsRealToken(v)) return false;
  // The range is tested before the cast because converting an out-of-range double to int32_t is
  // undefined. "3.0" passes as 3, while 2.5 fails the trunc test.
  if (v != std::trunc(v) || v < -2147483648.0 || v > 2147483647.0) return false;
  N = int32_t(v);
  return true;
}

// Fetching first means that a row nobody has looked at is still consumed, so two calls in
// succession skip a whole row.
void TItemStream::NextLine() {
  Fetch();
  if (m_eof) return;
  m_fetched = false;
}

bool TItemStream::AtEndOfFile() {
  Fetch();
  return m_eof;
}

// A row counts as blank when all its cells have empty text, so ",," is skipped like an empty line.
// The row it stops at stays fetched, with its item position unchanged.
void TItemStream::SkipBlankLines() {
  for (;;) {
    Fetch();
    if (m_eof) return;
    for (const TItemCell& c : m_cells)
      if (!c.Text.empty()) return;
    m_fetched = false;
  }
}

// ---------------------------------------------------------------------------
// TTextItemStream

TTextItemStream::TTextItemStream(TStream& Stream, const std::string& FileName)
    : m_stream(Stream), m_buffer(1 << 16) {
  this->FileName = FileName;
}

TTextItemStream::~TTextItemStream() = default;

// Returns a line without its ending; LF, CR and CR LF all end one. A last line without an ending
// is still returned, but an ending at the very end adds no extra line: "a\nb" and "a\nb\n" both
// give two.
bool TTextItemStream::ReadLine(std::string& Line) {
  Line.clear();
  if (m_atEnd) return false;
  bool any = false;
  for (;;) {
    if (m_pos == m_end) {
      m_pos = 0;
      m_end =
          size_t(std::max<int64_t>(0, m_stream.Read(m_buffer.data(), int64_t(m_buffer.size()))));
      if (m_end == 0) {
        m_atEnd = true;
        return any;
      }
    }
    any = true;
    const char* b = m_buffer.data() + m_pos;
    const size_t n = m_end - m_pos;
    const void* eol = nullptr;
    size_t k = 0;
    for (; k < n; ++k)
      if (b[k] == '\n' || b[k] == '\r') {
        eol = b + k;
        break;
      }
    Line.append(b, k);
    m_pos += k;
    if (!eol) continue;
    const char c = m_buffer[m_pos++];
    if (c == '\r') {
      // CR LF is one line ending, even across a refill.
      if (m_pos == m_end) {
        m_pos = 0;
        m_end =
            size_t(std::max<int64_t>(0, m_stream.Read(m_buffer.data(), int64_t(m_buffer.size()))));
      }
      if (m_pos < m_end && m_buffer[m_pos] == '\n') ++m_pos;
    }
    return true;
  }
}

// One comma or tab outside quotes makes the whole line separated, and spaces then belong to the
// items: "x y,z" gives "x y" and "z". Without one, runs of spaces divide the items: "x y z" gives
// three.
void TTextItemStream::SplitLine(std::string_view Line, std::vector<TItemCell>& Cells) {
  Cells.clear();
  // Which rule: a comma or tab outside quotes.
  bool separated = false;
  {
    bool inQuote = false, itemStart = true;
    for (size_t k = 0; k < Line.size(); ++k) {
      const char c = Line[k];
      if (inQuote) {
        if (c == '"') {
          if (k + 1 < Line.size() && Line[k + 1] == '"')
            ++k;
          else
            inQuote = false;
        }
        continue;
      }
      if (c == ',' || c == '\t') {
        separated = true;
        break;
      }
      // A quote opens a quoted item only at the line's start or after a space, so the inch mark in
      // 5" doesn't hide a later comma.
      if (c == '"' && itemStart) inQuote = true;
      itemStart = c == ' ';
    }
  }
  auto isSep = [&](char c) { return separated ? (c == ',' || c == '\t') : (c == ' '); };
  size_t i = 0;
  const size_t n = Line.size();
  if (!separated) {
    while (i < n && Line[i] == ' ')
      ++i;
    if (i == n) return; // a blank line holds no item
  }
  for (;;) {
    while (i < n && Line[i] == ' ' && separated)
      ++i;
    std::string item;
    if (i < n && Line[i] == '"') {
      ++i;
      // A doubled quote stands for one quote character. Without a closing quote the item runs to
      // the end of the line.
      for (; i < n; ++i) {
        if (Line[i] == '"') {
          if (i + 1 < n && Line[i + 1] == '"') {
            item += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        item += Line[i];
      }
      // Text after the closing quote up to the separator stays with the item.
      size_t j = i;
      while (j < n && !isSep(Line[j]))
        ++j;
      std::string_view rest = Line.substr(i, j - i);
      while (!rest.empty() && rest.back() == ' ')
        rest.remove_suffix(1);
      item.append(rest);
      i = j;
    } else {
      size_t j = i;
      while (j < n && !isSep(Line[j]))
        ++j;
      std::string_view v = Line.substr(i, j - i);
      while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
      item.assign(v);
      i = j;
    }
    Cells.push_back({std::move(item), 0, false});
    if (i >= n) return;
    // At a separator.
    if (separated) {
      // Stepping past the separator and looping even at the line's end keeps empty cells: "a,"
      // gives "a" and an empty cell, and "a,,b" gives three cells.
      ++i; // one comma or tab: the next item starts after it
      continue;
    }
    while (i < n && Line[i] == ' ')
      ++i;
    if (i == n) return;
  }
}

bool TTextItemStream::ReadRow(std::vector<TItemCell>& Cells, int32_t& LineNo) {
  std::string line;
  if (!ReadLine(line)) return false;
  if (m_first) {
    m_first = false;
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  }
  // Other control characters count as blanks.
  for (char& c : line)
    if (c != '\t' && (unsigned char)c < ' ') c = ' ';
  LineNo = ++m_lineNo;
  SplitLine(line, Cells);
  return true;
}

namespace ItemStrm {

// Declines data with a NUL in its first 4096 bytes by returning null, so that another factory can
// try it. The stream's position is restored after the probe. The reader keeps a reference to
// Stream, which must outlive it.
std::unique_ptr<TItemStream> CreateTextItemStream(TStream& Stream, const std::string& FileName) {
  const int64_t start = Stream.Position();
  char probe[4096];
  const int64_t got = Stream.Read(probe, sizeof probe);
  Stream.SetPosition(start);
  // One NUL that ends the data is a terminator (the clipboard's text has
  // one), not binary content.
  int64_t text = got;
  if (got > 0 && got < int64_t(sizeof probe) && probe[got - 1] == 0) --text;
  if (text > 0 && std::memchr(probe, 0, size_t(text))) return nullptr;
  return std::make_unique<TTextItemStream>(Stream, FileName);
}

// The first factory to accept the source wins, so their order matters; null means none did. An
// empty name is replaced by "<clipboard>" in the caller's string too.
std::unique_ptr<TItemStream> SetupImportStream(std::string& FileName) {
  std::unique_ptr<TStream> source;
  if (FileName.empty() || FileName == "<clipboard>") {
    FileName = "<clipboard>";
    source = TTextStream::CreateFromClipboard(UCompat::CF_PREFTEXT);
  } else
    source = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
  for (TItemStreamFactory f : ExpPlotLoader::ItemStreamFactories()) {
    // An earlier factory may have moved the position while probing, so each one starts from the
    // beginning.
    source->SetPosition(0);
    std::unique_ptr<TItemStream> s = f(*source, FileName);
    if (s) {
      s->FileName = FileName;
      // The reader takes over the source it reads from. Moving the pointer leaves the stream
      // object where it is, so references to it stay valid.
      s->OwnedStream = std::move(source);
      return s;
    }
  }
  return nullptr;
}

std::string ShortestText(double X) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, X);
  return std::string(buf, r.ptr);
}

} // namespace ItemStrm
