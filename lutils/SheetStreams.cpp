/*
 * Reads OpenDocument, Office Open XML and binary Excel workbooks as rows of cells, and loads the
 * first sheet's numeric rows into a plot. DetectWorkbook tells the format from leading bytes and
 * zip members, CreateItemStream builds the matching TItemStream, and Load pulls tokens from it.
 * The two zip formats share a pull XML reader that holds views into text owned by the stream
 * object, so text and reader are replaced together. The binary format merges libfreexl's cells
 * with formula results collected beforehand. ReadRow yields one filled row per call, its gaps as
 * empty cells and its sheet coded in the line number.
 */
#include "lutils/SheetStreams.h"

#include <freexl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <tuple>

#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/ZipLoader.h"

namespace {

// The largest sheet any of the formats can hold.
constexpr int32_t kMaxRows = 1048576;
constexpr int32_t kMaxColumns = 16384;
constexpr int32_t kSheetLineStep = 1000000;

// Does not return, so the parser uses it as a guard and may index m_s freely after the check.
[[noreturn]] void BadXml(const std::string& Member) {
  throw EReportException("Bad XML in the workbook's " + Member);
}

// A pull reader of the plain XML workbooks hold: elements, attributes,
// text with the predefined and numeric entities, CDATA; comments,
// processing instructions and a document type are stepped over. It keeps
// no stack, so no depth of nesting costs anything, and names are compared
// without their namespace prefix.
class TSheetXml {
public:
  enum TEvent { Start, End, Text, Eof };

  // Keeps a view of Xml and the address of Member, so both must outlive the reader. Whoever
  // replaces the text has to build a new reader.
  TSheetXml(std::string_view Xml, const std::string& Member) : m_s(Xml), m_member(&Member) {}

  // Advances to the next event. Text is split at each '<', so a comment or CDATA section inside a
  // text yields several Text events and callers must append them. White space between elements
  // arrives as Text too.
  TEvent Next() {
    // <c r="A1"/> gives Start now and End on the next call. Name and attributes are left untouched
    // in between, so callers treat it just like <c r="A1"></c>.
    if (m_pendingEnd) {
      m_pendingEnd = false;
      return End;
    }
    for (;;) {
      if (m_p >= m_s.size()) return Eof;
      if (m_s[m_p] != '<') {
        const size_t e = m_s.find('<', m_p);
        const std::string_view raw = m_s.substr(m_p, e == std::string_view::npos ? e : e - m_p);
        m_p = e == std::string_view::npos ? m_s.size() : e;
        m_text.clear();
        Unescape(raw, m_text);
        return Text;
      }
      // The comment and CDATA tests must come before the plain "<!" test further down, which would
      // match both and stop at the first '>'.
      if (m_s.compare(m_p, 4, "<!--") == 0) {
        Skip("-->");
        continue;
      }
      if (m_s.compare(m_p, 9, "<![CDATA[") == 0) {
        const size_t e = m_s.find("]]>", m_p + 9);
        if (e == std::string_view::npos) BadXml(*m_member);
        m_text.assign(m_s.substr(m_p + 9, e - m_p - 9));
        m_p = e + 3;
        return Text;
      }
      if (m_s.compare(m_p, 2, "<?") == 0) {
        Skip("?>");
        continue;
      }
      if (m_s.compare(m_p, 2, "<!") == 0) {
        // A document type: no internal subset is read.
        Skip(">");
        continue;
      }
      const bool end = m_s.compare(m_p, 2, "</") == 0;
      m_p += end ? 2 : 1;
      const size_t nameStart = m_p;
      // Stopping at '/' as well lets <row/> yield the name "row" and leaves the slash to the
      // attribute loop.
      while (m_p < m_s.size() && !IsSpace(m_s[m_p]) && m_s[m_p] != '>' && m_s[m_p] != '/')
        ++m_p;
      if (m_p == nameStart || m_p >= m_s.size()) BadXml(*m_member);
      m_name = LocalPart(m_s.substr(nameStart, m_p - nameStart));
      m_attrs.clear();
      for (;;) {
        while (m_p < m_s.size() && IsSpace(m_s[m_p]))
          ++m_p;
        if (m_p >= m_s.size()) BadXml(*m_member);
        const char c = m_s[m_p];
        if (c == '>') {
          ++m_p;
          return end ? End : Start;
        }
        if (c == '/') {
          if (m_p + 1 >= m_s.size() || m_s[m_p + 1] != '>') BadXml(*m_member);
          m_p += 2;
          // A slash at the close of an end tag must not queue a second End, or the callers' depth
          // counts would go wrong.
          m_pendingEnd = !end;
          return end ? End : Start;
        }
        const size_t a = m_p;
        while (m_p < m_s.size() && m_s[m_p] != '=' && !IsSpace(m_s[m_p]) && m_s[m_p] != '>')
          ++m_p;
        const std::string_view name = m_s.substr(a, m_p - a);
        while (m_p < m_s.size() && IsSpace(m_s[m_p]))
          ++m_p;
        if (m_p >= m_s.size() || m_s[m_p] != '=') BadXml(*m_member);
        ++m_p;
        while (m_p < m_s.size() && IsSpace(m_s[m_p]))
          ++m_p;
        if (m_p >= m_s.size() || (m_s[m_p] != '"' && m_s[m_p] != '\'')) BadXml(*m_member);
        // The closing quote must be the same character as the opening one, so value='say "x"'
        // keeps its inner quotes. The value is stored raw; Attr expands the entities when asked.
        const char q = m_s[m_p++];
        const size_t e = m_s.find(q, m_p);
        if (e == std::string_view::npos) BadXml(*m_member);
        m_attrs.push_back({LocalPart(name), m_s.substr(m_p, e - m_p)});
        m_p = e + 1;
      }
    }
  }

  // The local name of the element just started or ended.
  std::string_view Name() const { return m_name; }
  bool Is(std::string_view Local) const { return m_name == Local; }
  // An attribute of the element just started, by its local name.
  std::string Attr(std::string_view Local) const {
    // An absent attribute and an empty one both give "", so callers can't tell them apart. When
    // two attributes share a local name, the first one wins.
    std::string v;
    for (const auto& [n, raw] : m_attrs)
      if (n == Local) {
        Unescape(raw, v);
        break;
      }
    return v;
  }
  // Holds the last Text event and is overwritten by the next one.
  const std::string& TextValue() const { return m_text; }

private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // "table:table-row" becomes "table-row" and "r:id" becomes "id". It serves elements and
  // attributes alike, so files that choose other prefixes read the same.
  static std::string_view LocalPart(std::string_view n) {
    const size_t c = n.find(':');
    return c == std::string_view::npos ? n : n.substr(c + 1);
  }
  // The search starts two characters on, behind the opening "<!" or "<?". A construct that is
  // never closed raises instead of running to the end of the text.
  void Skip(const char* end) {
    const size_t e = m_s.find(end, m_p + 2);
    if (e == std::string_view::npos) BadXml(*m_member);
    m_p = e + std::strlen(end);
  }
  // Encodes one code point: 0x20AC gives the bytes E2 82 AC. Values from 0x110000 up lie outside
  // Unicode and add nothing.
  static void AppendUtf8(uint32_t c, std::string& out) {
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  // Appends to out and does not clear it, which is why Next empties m_text first. An '&' without a
  // ';' within twelve characters counts as plain text, so "R&D" survives unchanged.
  static void Unescape(std::string_view raw, std::string& out) {
    for (size_t i = 0; i < raw.size();) {
      const size_t amp = raw.find('&', i);
      out.append(raw.substr(i, amp == std::string_view::npos ? amp : amp - i));
      if (amp == std::string_view::npos) return;
      const size_t semi = raw.find(';', amp);
      if (semi == std::string_view::npos || semi - amp > 12) {
        out += '&'; // a bare ampersand, kept
        i = amp + 1;
        continue;
      }
      const std::string_view e = raw.substr(amp + 1, semi - amp - 1);
      if (e == "lt")
        out += '<';
      else if (e == "gt")
        out += '>';
      else if (e == "amp")
        out += '&';
      else if (e == "quot")
        out += '"';
      else if (e == "apos")
        out += '\'';
      else if (!e.empty() && e[0] == '#') {
        uint32_t c = 0;
        const bool hex = e.size() > 1 && (e[1] == 'x' || e[1] == 'X');
        const std::string_view digits = e.substr(hex ? 2 : 1);
        const auto r =
            std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
        // The digits must be used up entirely: "&#65;" gives 'A', while "&#6x;" or a number too
        // large for 32 bits vanishes from the text.
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) AppendUtf8(c, out);
      } else
        out.append(raw.substr(amp, semi - amp + 1)); // an entity no workbook declares
      i = semi + 1;
    }
  }

  std::string_view m_s;
  const std::string* m_member;
  size_t m_p = 0;
  // Name and attributes are views into m_s, so they cost no copies but die with the text.
  std::string_view m_name;
  std::vector<std::pair<std::string_view, std::string_view>> m_attrs;
  std::string m_text;
  bool m_pendingEnd = false;
};

// Reads a number independently of the locale and accepts it just when nothing is left over, so
// "1.5" passes and "1,5" or "2 m" does not. from_chars refuses a leading '+', hence its removal.
bool ParseDouble(std::string_view s, double& v) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A repeat count from an attribute, at least 1 and at most cap. Missing, malformed, overflowing or
// non-positive text counts as 1. A cap of 0 also gives 1, so callers must still check that there
// is room.
int32_t ParseCount(const std::string& s, int32_t cap) {
  if (s.empty()) return 1;
  int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || v < 1) return 1;
  return int32_t(std::min<int64_t>(v, std::max(cap, 1)));
}

// The text is set along with the number because TXlsItemStream takes a cell with empty Text for an
// empty cell.
TItemCell NumberCell(double v) {
  return {ItemStrm::ShortestText(v), v, true};
}

// A member of the workbook's zip as text; empty when absent and not
// required.
std::string ReadMember(TStream& Stream, const std::string& Member, bool Required, bool& Found) {
  // Each call opens the archive anew, so no zip state is shared between members and the caller has
  // just the stream to keep alive.
  TZipFileLoader zip(&Stream);
  if (!zip.ReadHeader()) throw EReportException("Damaged zip archive");
  Found = zip.FindFile(Member);
  if (!Found) {
    if (Required) throw EReportException("The workbook has no " + Member);
    return {};
  }
  return zip.ReadMember();
}

// ---------------------------------------------------------------------------
// OpenDocument

class TOdsItemStream : public TItemStream {
public:
  TOdsItemStream(TStream& Stream, const std::string& FileName)
      : m_member("content.xml"), m_xml({}, m_member) {
    this->FileName = FileName;
    bool found;
    m_content = ReadMember(Stream, m_member, true, found);
    // The reader made in the initialiser list had no text. It is replaced once m_content is
    // filled, and m_content must not change afterwards because the reader points into it.
    m_xml = TSheetXml(m_content, m_member);
  }

protected:
  // A state machine over the XML events. Start events open a row or cell and note its repeat
  // count, Text events fill the cell, and End events store it. The end of a row just sets
  // m_copies; the top of the loop then hands the row out, one copy per call, before any more XML
  // is read.
  bool ReadRow(std::vector<TItemCell>& Cells, int32_t& LineNo) override {
    for (;;) {
      if (m_copies > 0) {
        // A filled row repeated: each copy is a line of its own.
        --m_copies;
        Cells = m_cells;
        LineNo = m_sheet * kSheetLineStep + m_rowLine++;
        return true;
      }
      const TSheetXml::TEvent e = m_xml.Next();
      if (e == TSheetXml::Eof) return false;
      if (e == TSheetXml::Start) {
        if (m_xml.Is("table")) {
          ++m_sheet;
          m_row = 1;
        } else if (m_xml.Is("table-row") && m_sheet >= 0) {
          // The cap is the number of rows left, this one included: at m_row = 5 it is 1048572. A
          // sheet padded with a huge repeat count therefore can't push m_row far beyond the limit.
          m_repeat = ParseCount(m_xml.Attr("number-rows-repeated"), kMaxRows - m_row + 1);
          m_cells.clear();
          m_empties = 0;
          m_columns = 0;
          m_inRow = true;
        } else if (m_inRow && (m_xml.Is("table-cell") || m_xml.Is("covered-table-cell"))) {
          m_cellRepeat = ParseCount(m_xml.Attr("number-columns-repeated"), kMaxColumns - m_columns);
          const std::string type = m_xml.Attr("value-type");
          m_cell = TItemCell{};
          // A value type alone makes the cell filled, even when its text is empty; otherwise a
          // paragraph has to do it. Cells that carry nothing but a style stay empty.
          m_cellFilled = !type.empty();
          // The value attribute has full precision where the paragraph shows the formatted number:
          // value="0.12345" may be displayed as "0.12". m_cellFixed makes the paragraphs be
          // ignored. If the attribute doesn't parse, the displayed text is used after all.
          if (type == "float" || type == "percentage" || type == "currency") {
            double v;
            if (ParseDouble(m_xml.Attr("value"), v)) {
              m_cell = NumberCell(v);
              m_cellFixed = true;
            }
          } else if (type == "string") {
            // Some writers keep the text in an attribute, not in paragraphs.
            if (std::string t = m_xml.Attr("string-value"); !t.empty()) {
              m_cell.Text = std::move(t);
              m_cellFixed = true; // the paragraphs add nothing then
            }
          }
          m_inCell = true;
          m_paragraphs = 0;
        } else if (m_inCell && m_skip == 0) {
          // A note attached to a cell has paragraphs of its own. m_skip counts the depth of
          // annotations so that their text stays out of the cell.
          if (m_xml.Is("annotation"))
            ++m_skip;
          else if (m_xml.Is("p")) {
            m_cellFilled = true;
            // Paragraphs after the first are joined by a space, so two lines "a" and "b" become "a
            // b".
            if (!m_cellFixed && m_paragraphs++ > 0) m_cell.Text += ' ';
            m_inP = true;
          } else if (m_inP && !m_cellFixed) {
            // Runs of spaces are written as an element with a count, since plain XML white space
            // would be collapsed. The cap of 1000 keeps one attribute from asking for an enormous
            // string.
            if (m_xml.Is("s"))
              m_cell.Text.append(size_t(ParseCount(m_xml.Attr("c"), 1000)), ' ');
            else if (m_xml.Is("tab"))
              m_cell.Text += '\t';
            else if (m_xml.Is("line-break"))
              m_cell.Text += ' ';
          }
        } else if (m_skip > 0 && m_xml.Is("annotation"))
          ++m_skip;
      } else if (e == TSheetXml::Text) {
        if (m_inP && m_skip == 0 && !m_cellFixed) m_cell.Text += m_xml.TextValue();
      } else { // End
        // Within an annotation other End events are ignored; its closing paragraph must not reset
        // m_inP for the cell around it.
        if (m_skip > 0) {
          if (m_xml.Is("annotation")) --m_skip;
        } else if (m_xml.Is("p"))
          m_inP = false;
        else if (m_inCell && (m_xml.Is("table-cell") || m_xml.Is("covered-table-cell"))) {
          // m_cellFixed is cleared here and not at the start of a cell, so dropping it from this
          // line would make the next cell lose its paragraphs.
          m_inCell = m_inP = m_cellFixed = false;
          if (m_columns >= kMaxColumns) continue;
          // n can't exceed the columns left, so m_columns stays within kMaxColumns and the inserts
          // below are bounded.
          const int32_t n = std::min(m_cellRepeat, kMaxColumns - m_columns);
          m_columns += n;
          // Empty cells count only when a filled one follows them.
          if (!m_cellFilled) {
            // Empties are held back until a filled cell arrives. A filled cell, three empties and
            // a filled one give five cells, while a trailing run of 16000 empties adds none.
            m_empties += n;
            continue;
          }
          m_cells.insert(m_cells.end(), size_t(m_empties), TItemCell{});
          m_empties = 0;
          m_cells.insert(m_cells.end(), size_t(n), m_cell);
        } else if (m_inRow && m_xml.Is("table-row")) {
          m_inRow = false;
          const int32_t first = m_row;
          // With m_row = 10 and a repeat of 3 the copies get rows 10, 11 and 12, and m_row becomes
          // 13. Once m_row is past the last row it no longer moves, so m_copies is 0 and further
          // rows are dropped.
          m_row = std::min(m_row + m_repeat, kMaxRows + 1);
          if (m_cells.empty()) continue; // empty rows: a jump of the line
          m_rowLine = first;
          m_copies = m_row - first;
        } else if (m_xml.Is("table"))
          m_inRow = m_inCell = m_inP = false;
      }
    }
  }

private:
  std::string m_member;
  // Owns the characters that m_xml's views point at.
  std::string m_content;
  TSheetXml m_xml;
  std::vector<TItemCell> m_cells;
  TItemCell m_cell;
  // m_sheet counts from 0 and is -1 before the first table. m_row is the row, from 1, that the
  // next row element starts at, while m_rowLine is the row of the next copy to hand out.
  int32_t m_sheet = -1, m_row = 1, m_rowLine = 1, m_repeat = 1, m_copies = 0;
  int32_t m_cellRepeat = 1, m_empties = 0, m_columns = 0, m_paragraphs = 0, m_skip = 0;
  bool m_inRow = false, m_inCell = false, m_inP = false, m_cellFilled = false, m_cellFixed = false;
};

// ---------------------------------------------------------------------------
// Office Open XML

// "BC12" -> column 55 (from 1), row 12; false beyond the format's limits.
bool ParseCellRef(std::string_view ref, int32_t& col, int32_t& row) {
  // The letters are base-26 digits running from 1 to 26: "BC" is 2 * 26 + 3 = 55 and "XFD" is
  // 16384. Both loops stop as soon as the value passes its limit, so a long reference can't
  // overflow.
  size_t i = 0;
  int64_t c = 0, r = 0;
  while (i < ref.size() && std::isalpha((unsigned char)ref[i]) && c <= kMaxColumns)
    c = c * 26 + (std::toupper((unsigned char)ref[i++]) - 'A' + 1);
  const size_t digits = i;
  while (i < ref.size() && std::isdigit((unsigned char)ref[i]) && r <= kMaxRows)
    r = r * 10 + (ref[i++] - '0');
  if (i != ref.size()) return false;
  if (digits > 0 && (c < 1 || c > kMaxColumns)) return false;
  if (i > digits && (r < 1 || r > kMaxRows)) return false;
  // A part that is absent comes back as 0. Callers rely on this: a row number must have col 0, a
  // cell reference must not.
  col = digits > 0 ? int32_t(c) : 0;
  row = i > digits ? int32_t(r) : 0;
  return true;
}

class TXlsxItemStream : public TItemStream {
public:
  // Reads the sheet list and the shared strings up front; the sheets themselves are loaded one by
  // one in ReadRow. The stream is kept by reference and must outlive this object.
  TXlsxItemStream(TStream& Stream, const std::string& FileName)
      : m_stream(Stream), m_xml({}, m_member) {
    this->FileName = FileName;
    bool found;
    const std::string wbName = "xl/workbook.xml", relsName = "xl/_rels/workbook.xml.rels",
                      sstName = "xl/sharedStrings.xml";
    const std::string wb = ReadMember(Stream, wbName, true, found);
    // The relationships map ids to member names. They may be missing, in which case the names are
    // made up from the sheet order below.
    const std::string rels = ReadMember(Stream, relsName, false, found);
    std::vector<std::pair<std::string, std::string>> targets; // id, target
    for (TSheetXml x(rels, relsName); x.Next() != TSheetXml::Eof;)
      if (x.Is("Relationship")) targets.push_back({x.Attr("Id"), x.Attr("Target")});
    TSheetXml x(wb, wbName);
    for (TSheetXml::TEvent e; (e = x.Next()) != TSheetXml::Eof;) {
      if (e != TSheetXml::Start || !x.Is("sheet")) continue;
      std::string target;
      // With the prefix dropped this finds r:id; sheetId is a different name and does not match.
      const std::string id = x.Attr("id");
      for (const auto& [i, t] : targets)
        if (i == id) target = t;
      if (target.empty())
        target = "worksheets/sheet" + std::to_string(m_sheets.size() + 1) + ".xml";
      // A target starting with '/' counts from the archive's root, others from xl/:
      // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both end up as
      // "xl/worksheets/sheet1.xml".
      if (target.front() == '/')
        target.erase(0, 1);
      else
        target = "xl/" + target;
      m_sheets.push_back(target);
      if (m_sheets.size() > 10000) break;
    }
    if (m_sheets.empty()) throw EReportException("The workbook has no sheets");
    // A workbook without shared strings is accepted, and m_strings then stays empty.
    const std::string sst = ReadMember(Stream, sstName, false, found);
    TSheetXml s(sst, sstName);
    int phonetic = 0;
    bool inT = false;
    for (TSheetXml::TEvent e; (e = s.Next()) != TSheetXml::Eof;) {
      if (e == TSheetXml::Start) {
        // Each item gets an entry, even an empty one, because cells refer to strings by position.
        // Formatted text splits an item into several t elements, which are appended to the same
        // entry.
        if (s.Is("si"))
          m_strings.emplace_back();
        else if (s.Is("rPh"))
          ++phonetic; // readings, not the text
        else if (s.Is("t"))
          inT = true;
      } else if (e == TSheetXml::End) {
        if (s.Is("rPh"))
          --phonetic;
        else if (s.Is("t"))
          inT = false;
      } else if (inT && phonetic == 0 && !m_strings.empty())
        m_strings.back() += s.TextValue();
    }
  }

protected:
  // Loads the next sheet when there is none or the current one is used up, then follows the XML
  // events until a row with at least one filled cell ends. Empty rows and sheets are passed over
  // within the same call.
  bool ReadRow(std::vector<TItemCell>& Cells, int32_t& LineNo) override {
    for (;;) {
      if (m_sheet < 0 || m_atSheetEnd) {
        if (m_sheet + 1 >= int32_t(m_sheets.size())) return false;
        ++m_sheet;
        m_member = m_sheets[size_t(m_sheet)];
        bool found;
        m_content = ReadMember(m_stream, m_member, true, found);
        // The old reader's views pointed into the previous m_content, so it has to be replaced
        // right after the text.
        m_xml = TSheetXml(m_content, m_member);
        m_rowNo = 0;
        m_atSheetEnd = false;
      }
      const TSheetXml::TEvent e = m_xml.Next();
      if (e == TSheetXml::Eof) {
        m_atSheetEnd = true;
        continue;
      }
      if (e == TSheetXml::Start) {
        if (m_xml.Is("row")) {
          // A row without a number follows the one before it: after row 5 comes 6.
          int32_t r = m_rowNo + 1;
          if (const std::string a = m_xml.Attr("r"); !a.empty()) {
            int32_t col;
            // The attribute must be a plain number such as "12". "A12" fails on col, and an r
            // still at 0 is refused as well.
            if (!ParseCellRef(a, col, r) || col != 0 || r == 0)
              throw EReportException("Bad row number " + a + " in " + m_member);
          }
          m_rowNo = r;
          m_cells.clear();
          m_next = 1;
          m_inRow = true;
        } else if (m_inRow && m_xml.Is("c")) {
          m_col = m_next;
          // The row part of a cell reference is parsed but not used; the row element decides the
          // row.
          int32_t rr = 0;
          if (const std::string a = m_xml.Attr("r"); !a.empty())
            if (!ParseCellRef(a, m_col, rr) || m_col == 0)
              throw EReportException("Bad cell reference " + a + " in " + m_member);
          // After column C m_next is 4, so a cell marked "B7" is put in column 4. This keeps m_col
          // - 1 at or above the cells already stored, so the resize at the cell's end pads and
          // never cuts.
          if (m_col < m_next) m_col = m_next; // out of order: kept in the order given
          m_next = m_col + 1;
          m_type = m_xml.Attr("t");
          m_value.clear();
          m_inline.clear();
          m_inCell = true;
        } else if (m_inCell && m_xml.Is("v"))
          m_inV = true;
        else if (m_inCell && m_xml.Is("rPh"))
          ++m_phonetic;
        else if (m_inCell && m_xml.Is("t"))
          m_inT = true;
      } else if (e == TSheetXml::Text) {
        // Text outside these two elements is ignored, so a formula's source doesn't mix with its
        // value.
        if (m_inV)
          m_value += m_xml.TextValue();
        else if (m_inT && m_phonetic == 0)
          m_inline += m_xml.TextValue();
      } else {
        if (m_xml.Is("v"))
          m_inV = false;
        else if (m_xml.Is("t"))
          m_inT = false;
        else if (m_xml.Is("rPh"))
          m_phonetic = std::max(0, m_phonetic - 1);
        else if (m_inCell && m_xml.Is("c")) {
          m_inCell = m_inV = m_inT = false;
          TItemCell cell = Cell();
          // An empty cell isn't stored, but m_next has moved past it. The next filled cell pads
          // the gap, and trailing empties leave the row short.
          if (cell.Text.empty() && !cell.IsNumber) continue;
          // With column 1 filled and column 4 next, the row grows from 1 to 3 cells and the push
          // makes it 4.
          m_cells.resize(size_t(m_col - 1));
          m_cells.push_back(std::move(cell));
        } else if (m_inRow && m_xml.Is("row")) {
          m_inRow = false;
          if (m_cells.empty()) continue; // a row of formats only
          // The swap avoids a copy. m_cells is left with the caller's old cells, which the next
          // row element clears.
          Cells.swap(m_cells);
          LineNo = m_sheet * kSheetLineStep + m_rowNo;
          return true;
        }
      }
    }
  }

private:
  // Turns the collected type and texts into a cell, so it must run after the cell's last Text
  // event and before the next cell resets them.
  TItemCell Cell() const {
    TItemCell cell;
    if (m_type == "inlineStr") {
      cell.Text = m_inline;
      return cell;
    }
    if (m_type == "s") {
      // The value is an index into the shared strings. One that doesn't parse or lies out of range
      // leaves the cell empty, and ReadRow then drops it.
      double k;
      if (ParseDouble(m_value, k) && k >= 0 && k < double(m_strings.size()))
        cell.Text = m_strings[size_t(k)];
      return cell;
    }
    // A cell without a type is a number. If its value doesn't parse, it falls through and is kept
    // as text.
    if (m_type.empty() || m_type == "n") {
      double x;
      if (ParseDouble(m_value, x)) return NumberCell(x);
    }
    if (m_type == "b") return {m_value == "1" ? "TRUE" : "FALSE", 0, false};
    cell.Text = m_value; // str (a formula's text), e (an error), d (a date as text)
    return cell;
  }

  TStream& m_stream;
  std::vector<std::string> m_sheets;
  // Indexed by the value of cells of type "s", so the file's order must be kept.
  std::vector<std::string> m_strings;
  std::string m_member, m_content;
  TSheetXml m_xml;
  std::vector<TItemCell> m_cells;
  std::string m_type, m_value, m_inline;
  // m_sheet is -1 until the first sheet is loaded. m_next is the column, from 1, that a cell
  // without a reference takes.
  int32_t m_sheet = -1, m_rowNo = 0, m_next = 1, m_col = 1, m_phonetic = 0;
  bool m_atSheetEnd = false, m_inRow = false, m_inCell = false, m_inV = false, m_inT = false;
};

// ---------------------------------------------------------------------------
// Binary Excel

// libfreexl reads no FORMULA records, so the values Excel and Calc cache
// with each formula are read here, from the workbook's BIFF8 stream inside
// its OLE2 compound file. Every sector chain is walked at most once per
// sector, and nothing is sized by a number in the file beyond the file.
class TXlsFormulas {
public:
  using TKey = std::tuple<int32_t, int32_t, int32_t>; // sheet, row, column

  // All the work happens here; afterwards callers just look things up in Values. On an Exception
  // the results gathered so far are dropped too, so no partial set of formulas is used.
  explicit TXlsFormulas(std::string_view File) : m_f(File) {
    try {
      Read();
    } catch (const Exception&) {
      // A compound file libfreexl opened but this reader cannot follow:
      // its formulas stay empty, as before.
      Values.clear();
    }
  }

  // Rows and columns count from 0, as in the loops of TXlsItemStream::ReadRow, and sheets in the
  // order of the workbook's globals.
  std::map<TKey, TItemCell> Values;

private:
  // Raises when the field runs past the end, which lets Read follow offsets from the file without
  // testing each one. memcpy copes with any alignment but takes the host's byte order, so these
  // little-endian fields need a little-endian host.
  uint32_t U32(size_t at) const {
    if (at + 4 > m_f.size()) throw EReportException("short compound file");
    uint32_t v;
    std::memcpy(&v, m_f.data() + at, 4);
    return v;
  }
  uint16_t U16(std::string_view s, size_t at) const {
    if (at + 2 > s.size()) throw EReportException("short record");
    uint16_t v;
    std::memcpy(&v, s.data() + at, 2);
    return v;
  }

  // The bytes of a chain of sectors of Size bytes each, from First.
  std::string Chain(uint32_t First, const std::vector<uint32_t>& Fat, size_t SectorSize,
                    const std::function<std::string_view(uint32_t)>& Sector, size_t Limit) const {
    // Follows Fat from sector to sector. The end marker is larger than any index and so ends the
    // loop; seen breaks cycles, and Limit stops a chain longer than its stream.
    std::string out;
    std::vector<bool> seen(Fat.size(), false);
    for (uint32_t s = First; s < Fat.size() && !seen[s] && out.size() < Limit; s = Fat[s]) {
      seen[s] = true;
      out.append(Sector(s).substr(0, SectorSize));
    }
    // Streams rarely fill their last sector: 1200 bytes take three sectors of 512, and the 1536
    // bytes are cut back to 1200.
    if (out.size() > Limit) out.resize(Limit);
    return out;
  }

  // Works from the outside in: header, FAT, directory, then the workbook stream, which Records
  // decodes. Each step needs the one before it.
  void Read() {
    if (m_f.size() < 512) return;
    const unsigned shift = U16(m_f, 0x1E), miniShift = U16(m_f, 0x20);
    // The sizes are powers of two, 9 meaning 512 bytes. They are checked before shifting, so a bad
    // header can't give an undefined shift or a tiny sector.
    if (shift < 7 || shift > 16 || miniShift > shift) return;
    const size_t ss = size_t(1) << shift, mss = size_t(1) << miniShift;
    const size_t nSectors = (m_f.size() + ss - 1) / ss;
    auto sector = [&](uint32_t s) -> std::string_view {
      // The header fills the space of the first sector, so sector 0 starts at ss: byte 512 for
      // 512-byte sectors. A sector beyond the file yields an empty view.
      const size_t at = (size_t(s) + 1) * ss;
      return at < m_f.size() ? m_f.substr(at, ss) : std::string_view();
    };
    // The FAT: its sectors listed by the header and the DIFAT chain.
    std::vector<uint32_t> fatSectors;
    // The header ends with 109 entries from 0x4C, which is 76 + 436 = 512 bytes. Unused ones hold
    // values beyond nSectors and are skipped.
    for (size_t k = 0; k < 109; ++k)
      if (uint32_t s = U32(0x4C + 4 * k); s < nSectors) fatSectors.push_back(s);
    std::vector<bool> seenDifat(nSectors, false);
    for (uint32_t d = U32(0x44); d < nSectors && !seenDifat[d];
         d = U32((size_t(d) + 1) * ss + ss - 4)) {
      seenDifat[d] = true;
      // The last word of such a sector links to the next one and is no entry: a 512-byte sector
      // has 128 words, of which 127 are read.
      for (size_t k = 0; k + 1 < ss / 4; ++k)
        if (uint32_t s = U32((size_t(d) + 1) * ss + 4 * k); s < nSectors) fatSectors.push_back(s);
    }
    std::vector<uint32_t> fat;
    // Joined in listed order, the sectors form one table in which fat[s] is the sector after s.
    // Its size is capped at the number of sectors in the file.
    for (uint32_t s : fatSectors) {
      const std::string_view b = sector(s);
      for (size_t k = 0; k + 4 <= b.size() && fat.size() < nSectors; k += 4) {
        uint32_t v;
        std::memcpy(&v, b.data() + k, 4);
        fat.push_back(v);
      }
    }
    const std::string dir = Chain(U32(0x30), fat, ss, sector, m_f.size());
    // The root (its mini stream) and the workbook stream.
    uint32_t rootStart = 0xFFFFFFFF, bookStart = 0xFFFFFFFF;
    uint64_t rootSize = 0, bookSize = 0;
    for (size_t e = 0; e + 128 <= dir.size(); e += 128) {
      const uint16_t len = U16(dir, e + 64);
      const uint8_t type = uint8_t(dir[e + 66]);
      std::string name;
      // Names are UTF-16 with their length in bytes. Dropping zero bytes turns the Latin name
      // "W\0o\0r\0..." into "Wor..." and removes the terminator as well.
      for (size_t k = 0; k + 2 <= std::min<size_t>(len, 64); k += 2)
        if (dir[e + k]) name += dir[e + k];
      uint32_t start, size;
      std::memcpy(&start, dir.data() + e + 116, 4);
      std::memcpy(&size, dir.data() + e + 120, 4);
      if (type == 5) {
        rootStart = start;
        rootSize = size;
      } else if (type == 2 && (name == "Workbook" || name == "Book") && bookSize == 0) {
        bookStart = start;
        bookSize = size;
      }
    }
    if (bookSize == 0) return;
    std::string book;
    const uint32_t cutoff = U32(0x38);
    // Streams below the cutoff don't have sectors of their own. They live in small sectors inside
    // the root entry's stream, chained by a separate table.
    if (bookSize < cutoff) {
      std::vector<uint32_t> miniFat;
      const std::string mf = Chain(U32(0x3C), fat, ss, sector, m_f.size());
      for (size_t k = 0; k + 4 <= mf.size(); k += 4) {
        uint32_t v;
        std::memcpy(&v, mf.data() + k, 4);
        miniFat.push_back(v);
      }
      const std::string mini = Chain(rootStart, fat, ss, sector, size_t(rootSize));
      auto miniSector = [&](uint32_t s) -> std::string_view {
        // The mini stream has no header in front, so there is no + 1 here, unlike in sector.
        const size_t at = size_t(s) * mss;
        return at < mini.size() ? std::string_view(mini).substr(at, mss) : std::string_view();
      };
      book = Chain(bookStart, miniFat, mss, miniSector, size_t(bookSize));
    } else
      book = Chain(bookStart, fat, ss, sector, size_t(bookSize));
    Records(book);
  }

  // Two passes: the globals give each sheet's offset, then every sheet is walked from there to its
  // end record. A record is a type and a length of two bytes each, followed by the data; one that
  // overruns the stream ends the walk.
  void Records(std::string_view b) {
    // The sheets' offsets from the globals, in the order libfreexl counts them.
    std::vector<uint32_t> sheets;
    size_t p = 0;
    while (p + 4 <= b.size()) {
      const uint16_t type = U16(b, p), len = U16(b, p + 2);
      if (p + 4 + len > b.size()) break;
      if (type == 0x0085 && len >= 4)
        sheets.push_back(uint32_t(U16(b, p + 4)) | uint32_t(U16(b, p + 6)) << 16);
      p += 4 + len;
      if (type == 0x000A) break; // the end of the globals
    }
    for (size_t s = 0; s < sheets.size(); ++s) {
      p = sheets[s];
      // The cell whose text result is still awaited, or -1 for none.
      TKey pending{-1, -1, -1};
      while (p + 4 <= b.size()) {
        const uint16_t type = U16(b, p), len = U16(b, p + 2);
        if (p + 4 + len > b.size()) break;
        const std::string_view r = b.substr(p + 4, len);
        p += 4 + len;
        if (type == 0x000A) break;
        if (type == 0x0006 && len >= 14) {
          const TKey key{int32_t(s), U16(r, 0), U16(r, 2)};
          // A new formula cancels an unanswered wait, so a text can't land in an earlier cell.
          // Other record types in between leave the wait standing.
          pending = {-1, -1, -1};
          // Bytes 6 to 13 hold the result. 0xFFFF in the top two would make the double a NaN, so
          // the format uses it to flag a non-numeric result, whose kind is in byte 6. Kinds other
          // than text and boolean get no entry here.
          if (U16(r, 12) != 0xFFFF) {
            double v;
            std::memcpy(&v, r.data() + 6, 8);
            if (std::isfinite(v)) Values[key] = NumberCell(v);
          } else if (r[6] == 0)
            pending = key; // a text result: the STRING record that follows
          else if (r[6] == 1)
            Values[key] = {r[8] ? "TRUE" : "FALSE", 0, false};
        } else if (type == 0x0207 && std::get<0>(pending) >= 0 && len >= 3) {
          const size_t n = U16(r, 0);
          // The flag's low bit tells two-byte characters from one-byte ones. The latter are the
          // low halves of UTF-16 units, so 0xE9 is U+00E9 and becomes C3 A9.
          const bool wide = (uint8_t(r[2]) & 1) != 0;
          std::string text;
          for (size_t k = 0; k < n; ++k) {
            const size_t at = 3 + (wide ? 2 * k : k);
            if (at + (wide ? 2 : 1) > r.size()) break;
            const uint32_t c = wide ? U16(r, at) : uint8_t(r[at]);
            if (c < 0x80)
              text += char(c);
            else if (c < 0x800) {
              text += char(0xC0 | (c >> 6));
              text += char(0x80 | (c & 0x3F));
            } else {
              text += char(0xE0 | (c >> 12));
              text += char(0x80 | ((c >> 6) & 0x3F));
              text += char(0x80 | (c & 0x3F));
            }
          }
          Values[pending] = {text, 0, false};
          pending = {-1, -1, -1};
        }
      }
    }
  }

  // Read just while the constructor runs, so the file's bytes need not be kept afterwards.
  std::string_view m_f;
};

class TXlsItemStream : public TItemStream {
public:
  // Opens the workbook by name for libfreexl, through a temporary copy when needed, then reads the
  // stream once more for the formulas.
  TXlsItemStream(TStream& Stream, const std::string& FileName) {
    this->FileName = FileName;
    std::string path = FileName;
    std::error_code ec;
    const int64_t start = Stream.Position();
    // libfreexl opens files by name: data that are not the named file's
    // whole content go through a temporary file.
    if (path.empty() || start != 0 || !std::filesystem::is_regular_file(path, ec) ||
        int64_t(std::filesystem::file_size(path, ec)) != Stream.Size()) {
      const char* dir = std::getenv("TMPDIR");
      std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/orvante-xls-XXXXXX";
      // mkstemp writes the final name into tmpl, so m_temp can be set only after the call.
      const int fd = mkstemp(tmpl.data());
      if (fd < 0) throw EReportException("Cannot create a temporary file for " + FileName);
      m_temp = tmpl;
      {
        // The block ends the stream object's life before the descriptor is closed and the file is
        // opened by name.
        THandleStream out(fd);
        out.CopyFrom(Stream, 0);
      }
      ::close(fd);
      path = m_temp;
    }
    if (freexl_open(path.c_str(), &m_handle) != FREEXL_OK) {
      // The destructor doesn't run when a constructor throws, so the handle and the temporary file
      // have to be released by hand before each throw here.
      Cleanup();
      throw EReportException("Not a readable Excel workbook");
    }
    unsigned int info = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED) {
      Cleanup();
      throw EReportException("Password-protected workbooks are not supported");
    }
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK) info = 0;
    m_nSheets = int32_t(std::min<unsigned>(info, 10000));
    // Copying to the temporary file may have moved the stream, so it goes back to where it stood
    // before the formulas are read.
    Stream.SetPosition(start);
    m_formulas = std::make_unique<TXlsFormulas>(Stream.ReadRest());
  }
  ~TXlsItemStream() override { Cleanup(); }

protected:
  bool ReadRow(std::vector<TItemCell>& Cells, int32_t& LineNo) override {
    for (;;) {
      // Both start at 0, so the first call goes straight on to select sheet 0. A sheet that can't
      // be selected keeps m_rows = 0 and is passed over the same way.
      if (m_row >= m_rows) {
        if (++m_sheet >= m_nSheets) return false;
        m_row = 0;
        m_rows = 0;
        m_columns = 0;
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_select_active_worksheet(m_handle, unsigned(m_sheet)) != FREEXL_OK ||
            freexl_worksheet_dimensions(m_handle, &rows, &cols) != FREEXL_OK)
          continue;
        m_rows = int32_t(std::min<unsigned>(rows, kMaxRows));
        m_columns = std::min<int32_t>(cols, kMaxColumns);
        continue;
      }
      const int32_t r = m_row++;
      Cells.clear();
      for (int32_t c = 0; c < m_columns; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(m_handle, unsigned(r), (unsigned short)(c), &v) != FREEXL_OK)
          continue;
        TItemCell cell;
        switch (v.type) {
        case FREEXL_CELL_INT:
          cell = NumberCell(v.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          cell = NumberCell(v.value.double_value);
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          if (v.value.text_value) cell.Text = v.value.text_value;
          break;
        default:
          break;
        }
        // libfreexl's own value comes first; the map is asked just for cells it left without text.
        if (cell.Text.empty()) {
          // Empty to libfreexl: a formula's cached value, if it has one.
          const auto f = m_formulas->Values.find({m_sheet, r, c});
          if (f == m_formulas->Values.end()) continue;
          cell = f->second;
          if (cell.Text.empty()) continue;
        }
        // c grows through the loop, so this fills the gap before the cell and can't remove earlier
        // ones.
        Cells.resize(size_t(c));
        Cells.push_back(std::move(cell));
      }
      if (Cells.empty()) continue;
      // libfreexl counts rows from 0 and line numbers count from 1, hence the + 1.
      LineNo = m_sheet * kSheetLineStep + r + 1;
      return true;
    }
  }

private:
  // May run twice, since handle and name are cleared after use. The workbook is closed before its
  // file is removed.
  void Cleanup() {
    if (m_handle) freexl_close(m_handle);
    m_handle = nullptr;
    if (!m_temp.empty()) std::remove(m_temp.c_str());
    m_temp.clear();
  }

  const void* m_handle = nullptr;
  std::string m_temp;
  std::unique_ptr<TXlsFormulas> m_formulas;
  int32_t m_nSheets = 0, m_sheet = -1, m_row = 0, m_rows = 0, m_columns = 0;
};

} // namespace

namespace SheetStreams {

// Leaves the stream where it found it, whatever the answer, so a caller can go on to try another
// format.
TWorkbookKind DetectWorkbook(TStream& Stream) {
  const int64_t start = Stream.Position();
  uint8_t head[8] = {};
  const int64_t got = Stream.Read(head, sizeof head);
  Stream.SetPosition(start);
  // This signature marks a compound file of any kind, not just a workbook. Others are weeded out
  // when libfreexl fails to open them.
  static const uint8_t ole2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (got == 8 && std::memcmp(head, ole2, 8) == 0) return TWorkbookKind::Xls;
  if (got < 4 || std::memcmp(head, "PK\x03\x04", 4) != 0) return TWorkbookKind::None;
  TWorkbookKind kind = TWorkbookKind::None;
  try {
    TZipFileLoader zip(&Stream);
    if (zip.ReadHeader()) {
      if (zip.FindFile("content.xml"))
        kind = TWorkbookKind::Ods;
      else if (zip.FindFile("xl/workbook.xml"))
        kind = TWorkbookKind::Xlsx;
    }
  } catch (const Exception&) {
    // A zip that can't be read counts as no workbook and isn't reported here.
    kind = TWorkbookKind::None;
  }
  Stream.SetPosition(start);
  return kind;
}

// Returns null both for data that are no workbook and for a workbook that can't be opened; just
// the second case is logged. The stream must outlive the result, as the xlsx reader goes on
// reading from it.
std::unique_ptr<TItemStream> CreateItemStream(TStream& Stream, const std::string& FileName) {
  const TWorkbookKind kind = DetectWorkbook(Stream);
  try {
    switch (kind) {
    case TWorkbookKind::Ods:
      return std::make_unique<TOdsItemStream>(Stream, FileName);
    case TWorkbookKind::Xlsx:
      return std::make_unique<TXlsxItemStream>(Stream, FileName);
    case TWorkbookKind::Xls:
      return std::make_unique<TXlsItemStream>(Stream, FileName);
    case TWorkbookKind::None:
      break;
    }
  } catch (const Exception& e) {
    Worker::Log().WriteLn("Cannot read the workbook " + FileName + ": " + e.what());
  }
  return nullptr;
}

} // namespace SheetStreams

// ---------------------------------------------------------------------------
// TSpreadsheetPlotLoader

std::unique_ptr<TExperimentalPlotLoader>
TSpreadsheetPlotLoader::Create(TExperimentalPlotLoaderConnector& Connector, TStream& Stream,
                               const std::string& FileName, TResonanceUnits PositionUnits,
                               TIntensityUnits IntensityUnits) {
  return std::make_unique<TSpreadsheetPlotLoader>(Connector, Stream, FileName, PositionUnits,
                                                  IntensityUnits);
}

// Collects the numeric rows into one flat table, derives the channel map and each column's range
// from it, then hands the values to the connector.
bool TSpreadsheetPlotLoader::Load() {
  if (SheetStreams::DetectWorkbook(Stream) == SheetStreams::TWorkbookKind::None) return false;
  std::unique_ptr<TItemStream> items = SheetStreams::CreateItemStream(Stream, FileName);
  if (!items) return false;
  constexpr int kMax = 1000;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int nColumns = 0;
  std::vector<double> values; // rows of nColumns, flat
  std::vector<std::string> labels, lastText;
  // The numeric rows of the first sheet: those whose first cell is a number.
  for (; !items->AtEndOfFile() && items->Line() < 1000000; items->NextLine()) {
    std::vector<double> row;
    std::vector<std::string> text;
    double x;
    // Turns false at the first cell that is no number: "1.5, 2, note, 4" gives the values 1.5 and
    // 2. An empty cell becomes NaN, unless it is the first, which makes the row a text row.
    bool numeric = true;
    while (items->GetFreeItem()) {
      text.push_back(items->Token());
      // One value more than the limit is let through so that the check below can notice an
      // overlong row.
      if (numeric && int(row.size()) < kMax + 1) {
        if (items->IsRealToken(x))
          row.push_back(x);
        else if (items->IsEmptyToken() && !row.empty())
          row.push_back(nan);
        else
          numeric = false;
      }
    }
    while (!row.empty() && std::isnan(row.back()))
      row.pop_back();
    if (row.empty()) {
      // The last text row before the numbers supplies the column labels; text rows further down
      // are ignored.
      if (nColumns == 0 && !text.empty()) lastText = text;
      continue;
    }
    if (nColumns == 0) {
      if (int(row.size()) > kMax)
        Connector.ReportError(Format("Too many channels:%d", int(row.size())), true);
      // The first numeric row fixes the width. With three columns, a later row of two values gets
      // a NaN and one of five loses its last two, so the flat table stays rectangular.
      nColumns = int(row.size());
      labels = lastText;
    }
    row.resize(size_t(nColumns), nan);
    values.insert(values.end(), row.begin(), row.end());
  }
  if (nColumns == 0) return false;
  const int nRows = int(values.size() / size_t(nColumns));

  ChannelMap.assign(size_t(nColumns), -1);
  static constexpr int32_t kDefault[4] = {0, 1, 1000, 2000};
  for (int c = 0; c < nColumns && c < 4; ++c)
    if (c < 2 || Connector.Weighted) ChannelMap[size_t(c)] = kDefault[c];
  // A lone column takes code 1, which the second column has otherwise.
  if (nColumns == 1) ChannelMap[0] = 1;
  TDoubleArray minMax(size_t(2 * nColumns));
  for (int c = 0; c < nColumns; ++c) {
    // A column without a finite value keeps this inverted range, +inf to -inf.
    double lo = INFINITY, hi = -INFINITY;
    // Steps down one column of the flat table: with three columns, column 1 is at 1, 4, 7 and so
    // on.
    for (size_t k = size_t(c); k < values.size(); k += size_t(nColumns))
      if (std::isfinite(values[k])) {
        lo = std::min(lo, values[k]);
        hi = std::max(hi, values[k]);
      }
    minMax[size_t(2 * c)] = lo;
    minMax[size_t(2 * c + 1)] = hi;
  }
  Connector.ChannelLabels = labels;
  const int nPlots = Connector.CheckAvailableChannels(ChannelMap, nColumns, Pick, minMax);
  SetupChannels(nPlots, nRows);
  Connector.SetUnits(-1, PositionUnits);
  Connector.SetIntensityUnits(IntensityUnitsIn);
  for (int r = 0; r < nRows; ++r)
    for (int c = 0; c < nColumns; ++c)
      SetValue(-1, c, r, values[size_t(r) * size_t(nColumns) + size_t(c)]);
  if (nPlots > 1)
    for (int c = 0; c < nColumns && size_t(c) < labels.size(); ++c) {
      // MapIndex counts plots from 0 and SetNameN is given plot + 1. The label row may be shorter
      // than the table, so the loop stops at its end as well.
      int plot, channel;
      if (MapIndex(c, plot, channel) && plot >= 0 && channel == 1)
        Connector.SetNameN(plot + 1, labels[size_t(c)]);
    }
  return true;
}
