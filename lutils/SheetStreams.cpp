#include "lutils/SheetStreams.h"

#include <freexl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/ZipLoader.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"

namespace {

// The largest sheet any of the formats can hold.
constexpr int32_t kMaxRows = 1048576;
constexpr int32_t kMaxColumns = 16384;
constexpr int32_t kSheetLineStep = 1000000;

std::string_view LocalName(const TDOMNode* n) {
  std::string_view s = n->NodeName();
  const size_t c = s.find(':');
  return c == std::string_view::npos ? s : s.substr(c + 1);
}

bool IsElement(const TDOMNode* n, std::string_view local) {
  return n->NodeType() == ELEMENT_NODE && LocalName(n) == local;
}

TDOMNode* FirstChildElement(TDOMNode* parent, std::string_view local) {
  for (TDOMNode* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->NextSibling())
    if (IsElement(c, local)) return c;
  return nullptr;
}

// An attribute by its local name, whatever prefix the writer chose.
std::string Attr(TDOMNode* n, std::string_view local) {
  TDOMNamedNodeMap* a = n->GetAttributes();
  if (!a) return {};
  for (int i = 0; i < a->GetLength(); ++i) {
    TDOMNode* x = a->GetItem(i);
    if (LocalName(x) == local) return x->GetNodeValue();
  }
  return {};
}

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

int32_t ParseCount(const std::string& s, int32_t cap) {
  if (s.empty()) return 1;
  int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || v < 1) return 1;
  return int32_t(std::min<int64_t>(v, cap));
}

TItemCell NumberCell(double v) {
  return {ItemStrm::ShortestText(v), v, true};
}

std::unique_ptr<TXMLDocument> ReadZipXml(TStream& Stream, const std::string& Member,
                                         bool Required) {
  TZipFileLoader zip(&Stream);
  if (!zip.ReadHeader()) throw EReportException("Damaged zip archive");
  if (!zip.FindFile(Member)) {
    if (Required) throw EReportException("The workbook has no " + Member);
    return nullptr;
  }
  TMemoryStream m(zip.ReadMember());
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, m, Member);
  if (!doc || !doc->GetDocumentElement()) throw EReportException("Empty XML in " + Member);
  return doc;
}

// ---------------------------------------------------------------------------
// OpenDocument

void OdsText(TDOMNode* n, std::string& out) {
  for (TDOMNode* c = n->GetFirstChild(); c; c = c->NextSibling()) {
    const int t = c->NodeType();
    if (t == TEXT_NODE || t == CDATA_SECTION_NODE)
      out += c->NodeValueRef();
    else if (t == ELEMENT_NODE) {
      const std::string_view l = LocalName(c);
      if (l == "s")
        out.append(size_t(ParseCount(Attr(c, "c"), 1000)), ' ');
      else if (l == "tab")
        out += '\t';
      else if (l == "line-break")
        out += ' ';
      else if (l != "annotation")
        OdsText(c, out);
    }
  }
}

TItemCell OdsCell(TDOMNode* cell) {
  const std::string type = Attr(cell, "value-type");
  if (type == "float" || type == "percentage" || type == "currency") {
    double v;
    if (ParseDouble(Attr(cell, "value"), v)) return NumberCell(v);
  }
  TItemCell c;
  bool first = true;
  for (TDOMNode* p = cell->GetFirstChild(); p; p = p->NextSibling())
    if (IsElement(p, "p")) {
      if (!first) c.Text += ' ';
      first = false;
      OdsText(p, c.Text);
    }
  return c;
}

bool IsOdsCell(const TDOMNode* n) {
  return IsElement(n, "table-cell") || IsElement(n, "covered-table-cell");
}

bool OdsCellFilled(TDOMNode* cell) {
  if (!Attr(cell, "value-type").empty()) return true;
  for (TDOMNode* p = cell->GetFirstChild(); p; p = p->NextSibling())
    if (IsElement(p, "p")) return true;
  return false;
}

class TOdsItemStream : public TItemStream {
public:
  TOdsItemStream(TStream& Stream, const std::string& FileName) {
    this->FileName = FileName;
    m_doc = ReadZipXml(Stream, "content.xml", true);
    TDOMNode* body = FirstChildElement(m_doc->GetDocumentElement(), "body");
    TDOMNode* sheet = FirstChildElement(body, "spreadsheet");
    if (!sheet) throw EReportException("The document holds no spreadsheet");
    int32_t s = 0;
    for (TDOMNode* t = sheet->GetFirstChild(); t; t = t->NextSibling())
      if (IsElement(t, "table")) {
        int32_t r = 1;
        CollectRows(t, s, r);
        ++s;
      }
  }

protected:
  bool ReadRow(std::vector<TItemCell>& Cells, int32_t& LineNo) override {
    while (m_next < m_rows.size()) {
      const TRowRef& ref = m_rows[m_next];
      if (m_copy >= ref.Repeat) {
        ++m_next;
        m_copy = 0;
        continue;
      }
      if (m_copy == 0) {
        m_cells.clear();
        int32_t empties = 0, columns = 0;
        for (TDOMNode* c = ref.Row->GetFirstChild(); c && columns < kMaxColumns;
             c = c->NextSibling()) {
          if (!IsOdsCell(c)) continue;
          const int32_t n = ParseCount(Attr(c, "number-columns-repeated"), kMaxColumns - columns);
          columns += n;
          // Empty cells count only when a filled one follows them.
          if (!OdsCellFilled(c)) {
            empties += n;
            continue;
          }
          m_cells.insert(m_cells.end(), size_t(empties), TItemCell{});
          empties = 0;
          m_cells.insert(m_cells.end(), size_t(n), OdsCell(c));
        }
      }
      Cells = m_cells;
      LineNo = ref.Line + m_copy;
      ++m_copy;
      return true;
    }
    return false;
  }

private:
  struct TRowRef {
    TDOMNode* Row;
    int32_t Line, Repeat;
  };

  void CollectRows(TDOMNode* parent, int32_t sheet, int32_t& r) {
    for (TDOMNode* c = parent->GetFirstChild(); c && r <= kMaxRows; c = c->NextSibling()) {
      if (IsElement(c, "table-row")) {
        const int32_t n = ParseCount(Attr(c, "number-rows-repeated"), kMaxRows - r + 1);
        bool filled = false;
        for (TDOMNode* x = c->GetFirstChild(); x && !filled; x = x->NextSibling())
          filled = IsOdsCell(x) && OdsCellFilled(x);
        if (filled) m_rows.push_back({c, sheet * kSheetLineStep + r, n});
        r += n;
      } else if (IsElement(c, "table-row-group") || IsElement(c, "table-header-rows") ||
                 IsElement(c, "table-rows"))
        CollectRows(c, sheet, r);
    }
  }

  std::unique_ptr<TXMLDocument> m_doc;
  std::vector<TRowRef> m_rows;
  std::vector<TItemCell> m_cells;
  size_t m_next = 0;
  int32_t m_copy = 0;
};

// ---------------------------------------------------------------------------
// Office Open XML

// "BC12" -> column 54 (from 1), row 12; false beyond the format's limits.
bool ParseCellRef(std::string_view ref, int32_t& col, int32_t& row) {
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
  col = digits > 0 ? int32_t(c) : 0;
  row = i > digits ? int32_t(r) : 0;
  return true;
}

void XlsxText(TDOMNode* n, std::string& out) {
  for (TDOMNode* c = n->GetFirstChild(); c; c = c->NextSibling()) {
    if (IsElement(c, "t"))
      for (TDOMNode* t = c->GetFirstChild(); t; t = t->NextSibling()) {
        if (t->NodeType() == TEXT_NODE || t->NodeType() == CDATA_SECTION_NODE)
          out += t->NodeValueRef();
      }
    else if (IsElement(c, "r"))
      XlsxText(c, out);
    // Phonetic runs (rPh) are readings, not the text.
  }
}

std::string ElementText(TDOMNode* n) {
  std::string s;
  for (TDOMNode* t = n ? n->GetFirstChild() : nullptr; t; t = t->NextSibling())
    if (t->NodeType() == TEXT_NODE || t->NodeType() == CDATA_SECTION_NODE) s += t->NodeValueRef();
  return s;
}

class TXlsxItemStream : public TItemStream {
public:
  TXlsxItemStream(TStream& Stream, const std::string& FileName) : m_stream(Stream) {
    this->FileName = FileName;
    std::unique_ptr<TXMLDocument> wb = ReadZipXml(Stream, "xl/workbook.xml", true);
    std::unique_ptr<TXMLDocument> rels = ReadZipXml(Stream, "xl/_rels/workbook.xml.rels", false);
    TDOMNode* sheets = FirstChildElement(wb->GetDocumentElement(), "sheets");
    int32_t k = 0;
    for (TDOMNode* s = sheets ? sheets->GetFirstChild() : nullptr; s; s = s->NextSibling()) {
      if (!IsElement(s, "sheet")) continue;
      ++k;
      std::string target;
      const std::string id = Attr(s, "id");
      if (rels)
        for (TDOMNode* r = rels->GetDocumentElement()->GetFirstChild(); r; r = r->NextSibling())
          if (IsElement(r, "Relationship") && Attr(r, "Id") == id) target = Attr(r, "Target");
      if (target.empty()) target = "worksheets/sheet" + std::to_string(k) + ".xml";
      if (target.front() == '/')
        target.erase(0, 1);
      else
        target = "xl/" + target;
      m_sheets.push_back(target);
    }
    if (m_sheets.empty()) throw EReportException("The workbook has no sheets");
    if (std::unique_ptr<TXMLDocument> sst = ReadZipXml(Stream, "xl/sharedStrings.xml", false))
      for (TDOMNode* si = sst->GetDocumentElement()->GetFirstChild(); si; si = si->NextSibling())
        if (IsElement(si, "si")) {
          std::string t;
          XlsxText(si, t);
          m_strings.push_back(std::move(t));
        }
  }

protected:
  bool ReadRow(std::vector<TItemCell>& Cells, int32_t& LineNo) override {
    for (;;) {
      if (!m_row) {
        if (m_sheet + 1 >= int32_t(m_sheets.size())) return false;
        ++m_sheet;
        m_doc = ReadZipXml(m_stream, m_sheets[size_t(m_sheet)], true);
        TDOMNode* data = FirstChildElement(m_doc->GetDocumentElement(), "sheetData");
        m_row = data ? data->GetFirstChild() : nullptr;
        m_rowNo = 0;
        continue;
      }
      TDOMNode* row = m_row;
      m_row = m_row->NextSibling();
      if (!IsElement(row, "row")) continue;
      int32_t r = m_rowNo + 1;
      if (const std::string a = Attr(row, "r"); !a.empty()) {
        int32_t col;
        if (!ParseCellRef(a, col, r) || col != 0 || r == 0)
          throw EReportException("Bad row number " + a + " in " + m_sheets[size_t(m_sheet)]);
      }
      m_rowNo = r;
      Cells.clear();
      int32_t next = 1; // the column of the next cell without a reference
      for (TDOMNode* c = row->GetFirstChild(); c; c = c->NextSibling()) {
        if (!IsElement(c, "c")) continue;
        int32_t col = next, rr = 0;
        if (const std::string a = Attr(c, "r"); !a.empty())
          if (!ParseCellRef(a, col, rr) || col == 0)
            throw EReportException("Bad cell reference " + a + " in " + m_sheets[size_t(m_sheet)]);
        if (col < next) col = next; // out of order: kept in the order given
        next = col + 1;
        TItemCell cell = Cell(c);
        if (cell.Text.empty() && !cell.IsNumber) continue;
        Cells.resize(size_t(col - 1));
        Cells.push_back(std::move(cell));
      }
      LineNo = m_sheet * kSheetLineStep + r;
      if (Cells.empty()) continue; // a row of formats only
      return true;
    }
  }

private:
  TItemCell Cell(TDOMNode* c) const {
    const std::string t = Attr(c, "t");
    TItemCell cell;
    if (t == "inlineStr") {
      if (TDOMNode* is = FirstChildElement(c, "is")) XlsxText(is, cell.Text);
      return cell;
    }
    const std::string v = ElementText(FirstChildElement(c, "v"));
    if (t == "s") {
      double k;
      if (ParseDouble(v, k) && k >= 0 && k < double(m_strings.size()))
        cell.Text = m_strings[size_t(k)];
      return cell;
    }
    if (t.empty() || t == "n") {
      double x;
      if (ParseDouble(v, x)) return NumberCell(x);
    }
    if (t == "b") return {v == "1" ? "TRUE" : "FALSE", 0, false};
    cell.Text = v; // str (a formula's text), e (an error), d (a date as text)
    return cell;
  }

  TStream& m_stream;
  std::vector<std::string> m_sheets;
  std::vector<std::string> m_strings;
  std::unique_ptr<TXMLDocument> m_doc;
  TDOMNode* m_row = nullptr;
  int32_t m_sheet = -1;
  int32_t m_rowNo = 0;
};

// ---------------------------------------------------------------------------
// Binary Excel

class TXlsItemStream : public TItemStream {
public:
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
      const int fd = mkstemp(tmpl.data());
      if (fd < 0) throw EReportException("Cannot create a temporary file for " + FileName);
      m_temp = tmpl;
      {
        THandleStream out(fd);
        out.CopyFrom(Stream, 0);
      }
      ::close(fd);
      path = m_temp;
    }
    if (freexl_open(path.c_str(), &m_handle) != FREEXL_OK) {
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
  }
  ~TXlsItemStream() override { Cleanup(); }

protected:
  bool ReadRow(std::vector<TItemCell>& Cells, int32_t& LineNo) override {
    for (;;) {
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
          continue;
        }
        if (cell.Text.empty()) continue;
        Cells.resize(size_t(c));
        Cells.push_back(std::move(cell));
      }
      if (Cells.empty()) continue;
      LineNo = m_sheet * kSheetLineStep + r + 1;
      return true;
    }
  }

private:
  void Cleanup() {
    if (m_handle) freexl_close(m_handle);
    m_handle = nullptr;
    if (!m_temp.empty()) std::remove(m_temp.c_str());
    m_temp.clear();
  }

  const void* m_handle = nullptr;
  std::string m_temp;
  int32_t m_nSheets = 0, m_sheet = -1, m_row = 0, m_rows = 0, m_columns = 0;
};

} // namespace

namespace SheetStreams {

TWorkbookKind DetectWorkbook(TStream& Stream) {
  const int64_t start = Stream.Position();
  uint8_t head[8] = {};
  const int64_t got = Stream.Read(head, sizeof head);
  Stream.SetPosition(start);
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
    kind = TWorkbookKind::None;
  }
  Stream.SetPosition(start);
  return kind;
}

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
    bool numeric = true;
    while (items->GetFreeItem()) {
      text.push_back(items->Token());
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
      if (nColumns == 0 && !text.empty()) lastText = text;
      continue;
    }
    if (nColumns == 0) {
      if (int(row.size()) > kMax)
        Connector.ReportError(Format("Too many channels:%d", int(row.size())), true);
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
  if (nColumns == 1) ChannelMap[0] = 1;
  TDoubleArray minMax(size_t(2 * nColumns));
  for (int c = 0; c < nColumns; ++c) {
    double lo = INFINITY, hi = -INFINITY;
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
      int plot, channel;
      if (MapIndex(c, plot, channel) && plot >= 0 && channel == 1)
        Connector.SetNameN(plot + 1, labels[size_t(c)]);
    }
  return true;
}
