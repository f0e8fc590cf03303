#include "lutils/ItemStrm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <variant>

#include "lutils/ExpPlotLoader.h"
#include "lutils/SheetStreams.h"
#include "utils/Huge.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

// An expected item: a number (compared by value) or a text.
using TItem = std::variant<double, std::string>;
using TLines = std::vector<std::pair<int32_t, std::vector<TItem>>>;

std::vector<std::pair<int32_t, std::vector<std::string>>> Dump(TItemStream& s) {
  std::vector<std::pair<int32_t, std::vector<std::string>>> out;
  for (; !s.AtEndOfFile(); s.NextLine()) {
    out.push_back({s.Line(), {}});
    while (s.GetFreeItem())
      out.back().second.push_back(s.Token());
  }
  return out;
}

void ExpectLines(TItemStream& s, const TLines& want, const std::string& what) {
  size_t l = 0;
  for (; !s.AtEndOfFile(); s.NextLine(), ++l) {
    ASSERT_LT(l, want.size()) << what;
    EXPECT_EQ(s.Line(), want[l].first) << what;
    size_t i = 0;
    for (; s.GetFreeItem(); ++i) {
      ASSERT_LT(i, want[l].second.size()) << what << " line " << l;
      const TItem& w = want[l].second[i];
      if (const double* x = std::get_if<double>(&w)) {
        double v = NAN;
        EXPECT_TRUE(s.IsRealToken(v)) << what << " line " << l << " item " << i;
        EXPECT_EQ(v, *x) << what << " line " << l << " item " << i;
      } else {
        EXPECT_EQ(s.Token(), std::get<std::string>(w)) << what << " line " << l << " item " << i;
        EXPECT_EQ(s.IsEmptyToken(), std::get<std::string>(w).empty());
      }
    }
    EXPECT_EQ(i, want[l].second.size()) << what << " line " << l;
  }
  EXPECT_EQ(l, want.size()) << what;
}

std::unique_ptr<TItemStream> Open(const std::string& name) {
  std::string n = name;
  auto s = ItemStrm::SetupImportStream(n);
  EXPECT_EQ(n, name);
  return s;
}

// A file under the test's own temporary folder, removed at the end.
struct TTempFile {
  std::string Name;
  TTempFile(const std::string& leaf, const std::string& bytes)
      : Name(testing::TempDir() + "/itemstrm_" + leaf) {
    std::ofstream(Name, std::ios::binary) << bytes;
  }
  ~TTempFile() { std::remove(Name.c_str()); }
};

std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

} // namespace

TEST(ItemStrm, OneTableInEveryFormat) {
  using S = std::string;
  const std::vector<TItem> header{S("v=*"), S("Origin"), S("B"), S("D"), S("Note")};
  const std::vector<TItem> row1{0.0, 15724.5949, 2.892498E-0002, 6.2323E-0009, S("a,b")};
  const std::vector<TItem> row2{1.0, 15848.7499, S(""), 2.877430E-0002, 6.3444E-0009};
  const TLines table{{1, header}, {2, row1}, {3, row2}};
  for (const char* f :
       {"table.csv", "table.tsv", "table.xls", "table.xlsx", "table_openpyxl.xlsx", "table.ods"}) {
    auto s = Open(std::string("data/") + f);
    ASSERT_TRUE(s) << f;
    ExpectLines(*s, table, f);
  }
  // Blanks cannot enclose an empty item: that file holds the row without it.
  std::vector<TItem> row2Blank = row2;
  row2Blank.erase(row2Blank.begin() + 2);
  auto s = Open("data/table_blank.txt");
  ASSERT_TRUE(s);
  ExpectLines(*s, {{1, header}, {2, row1}, {3, row2Blank}}, "table_blank.txt");
}

TEST(ItemStrm, NumbersAsStoredSheetsAndFormulas) {
  for (const char* f : {"numbers.xlsx", "numbers_openpyxl.xlsx", "numbers.ods", "numbers.xls"}) {
    SCOPED_TRACE(f);
    auto s = Open(std::string("data/") + f);
    ASSERT_TRUE(s);
    int32_t n = -1;
    double x = NAN;
    ASSERT_EQ(s->Line(), 1);
    // 3.0 and "03" are the integer 3.
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_EQ(s->Token(), "3");
    EXPECT_TRUE(s->IsIntegerToken(n));
    EXPECT_EQ(n, 3);
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_EQ(s->Token(), "03");
    n = -1;
    EXPECT_TRUE(s->IsIntegerToken(n));
    EXPECT_EQ(n, 3);
    // 2.5 is a real only; 2^32 is out of the integer range.
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_FALSE(s->IsIntegerToken(n));
    EXPECT_TRUE(s->IsRealToken(x));
    EXPECT_EQ(x, 2.5);
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_FALSE(s->IsIntegerToken(n));
    EXPECT_TRUE(s->IsRealToken(x));
    EXPECT_EQ(x, 4294967296.0);
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_EQ(s->Token(), "Nan");
    EXPECT_FALSE(s->IsRealToken(x));
    // 0.1 is the double nearest to it, written shortest.
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_TRUE(s->IsRealToken(x));
    EXPECT_EQ(x, 0.1);
    EXPECT_EQ(s->Token(), "0.1");
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_TRUE(s->IsIntegerToken(n));
    EXPECT_EQ(n, -2147483648);
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_TRUE(s->IsRealToken(x));
    EXPECT_EQ(x, 1e300);
    EXPECT_FALSE(s->GetFreeItem());

    s->NextLine();
    EXPECT_EQ(s->Line(), 2);
    ASSERT_TRUE(s->GetFreeItem());
    // openpyxl stores a formula without its value; the others cache 6.
    if (std::string(f) != "numbers_openpyxl.xlsx") {
      EXPECT_TRUE(s->IsRealToken(x));
      EXPECT_EQ(x, 6);
    }
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_EQ(s->Token(), "text");
    // Formulas of a text and of a truth value.
    if (std::string(f) != "numbers_openpyxl.xlsx") {
      ASSERT_TRUE(s->GetFreeItem());
      EXPECT_EQ(s->Token(), "ab");
      // Calc stores the comparison in .ods as the number 1 shown as TRUE.
      ASSERT_TRUE(s->GetFreeItem());
      if (std::string(f) == "numbers.ods") {
        EXPECT_TRUE(s->IsIntegerToken(n));
        EXPECT_EQ(n, 1);
      } else {
        EXPECT_EQ(s->Token(), "TRUE");
      }
    }
    EXPECT_FALSE(s->GetFreeItem());

    // The second sheet: row 2 is empty, a jump of the line number.
    s->NextLine();
    EXPECT_EQ(s->Line(), 1000001);
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_EQ(s->Token(), "s2r1");
    s->NextLine();
    EXPECT_EQ(s->Line(), 1000003);
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_EQ(s->Token(), "s2r3");
    ASSERT_TRUE(s->GetFreeItem());
    EXPECT_TRUE(s->IsIntegerToken(n));
    EXPECT_EQ(n, 7);
    s->NextLine();
    EXPECT_TRUE(s->AtEndOfFile());
  }
}

TEST(ItemStrm, RepeatedEmptyRowsAndColumnsAreNotExpanded) {
  // A whole column formatted: the sheet repeats empty cells to its end.
  auto s = Open("data/repeated.ods");
  ASSERT_TRUE(s);
  const auto lines = Dump(*s);
  using L = std::vector<std::string>;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::pair<int32_t, L>{1, {"1.5", "2"}}));
  EXPECT_EQ(lines[1], (std::pair<int32_t, L>{2, {"3", "4.25"}}));
}

TEST(ItemStrm, WorkbookFromMemoryGoesThroughATemporaryFile) {
  // libfreexl opens files by name: an .xls held in memory is written out
  // first.
  TMemoryStream m(ReadFile("data/table.xls"));
  auto s = SheetStreams::CreateItemStream(m, "");
  ASSERT_TRUE(s);
  const auto lines = Dump(*s);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].second, (std::vector<std::string>{"v=*", "Origin", "B", "D", "Note"}));
  EXPECT_EQ(lines[2].second[2], "");
}

TEST(ItemStrm, RepeatedFilledRowsAndReferencesPastTheSheet) {
  // A filled row repeated three times after two empty ones: three lines
  // from row 3, with the two empty cells between the filled ones and the
  // annotation left out of the text, and a text kept in an attribute.
  auto s = Open("data/repeatedrow.ods");
  ASSERT_TRUE(s);
  const auto lines = Dump(*s);
  ASSERT_EQ(lines.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(lines[size_t(k)].first, 3 + k);
    EXPECT_EQ(lines[size_t(k)].second,
              (std::vector<std::string>{"0.5", "", "", "a  b", "kept in an attribute"}));
  }
  // Column XFE is one past the last, row 1048577 too: refused, after the
  // lines before them.
  for (const char* f : {"data/badcolumn.xlsx", "data/badrow.xlsx"}) {
    auto b = Open(f);
    ASSERT_TRUE(b) << f;
    EXPECT_EQ(b->Line(), 1) << f;
    b->NextLine();
    EXPECT_THROW(b->AtEndOfFile(), EReportException) << f;
  }
}

TEST(ItemStrm, ClipboardAndRefusedFiles) {
  std::string clip = "x\ty\n1\t\t3\n";
  Huge::SetHandleFromClipboard = [&](TGHandle& h, uint32_t) {
    h.SetSize(int64_t(clip.size()));
    std::memcpy(h.Memory(), clip.data(), clip.size());
  };
  for (std::string name : {"", "<clipboard>"}) {
    auto s = ItemStrm::SetupImportStream(name);
    EXPECT_EQ(name, "<clipboard>");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FileName, "<clipboard>");
    const auto lines = Dump(*s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].second, (std::vector<std::string>{"1", "", "3"}));
  }
  Huge::SetHandleFromClipboard = nullptr;

  // A binary file that is no workbook, and an .xlsx whose zip is damaged.
  static const char elf[] = "\x7f"
                            "ELF\x02\x01\x01\0\0\0junk";
  TTempFile binary("binary.dat", std::string(elf, sizeof elf - 1));
  EXPECT_FALSE(Open(binary.Name));
  std::string xlsx = ReadFile("data/table.xlsx");
  ASSERT_GT(xlsx.size(), 1000u);
  TTempFile cut("cut.xlsx", xlsx.substr(0, xlsx.size() / 2));
  EXPECT_FALSE(Open(cut.Name));
  std::string scrambled = xlsx;
  for (size_t i = 200; i < scrambled.size() - 200; i += 7)
    scrambled[i] = char(scrambled[i] ^ 0x5A);
  TTempFile bad("bad.xlsx", scrambled);
  EXPECT_FALSE(Open(bad.Name));
}

TEST(ItemStrm, TextLinesSplitByTheirOwnSeparators) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {"A 2Pi,1,2", {"A 2Pi", "1", "2"}}, // a comma: blanks stay inside items
      {"  a  b\tc", {"a  b", "c"}},       // a tab as well
      {"a   b c ", {"a", "b", "c"}},      // no comma or tab: runs of blanks
      {"1,,3,", {"1", "", "3", ""}},      // two in a row enclose an empty item
      {",x", {"", "x"}},                  // a leading empty item counts
      {" x , y ", {"x", "y"}},            // blanks around items trimmed
      {"\"a,b\" 3", {"a,b", "3"}},        // a quoted comma does not choose commas
      {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
      {"\"open,1", {"open,1"}},  // an open quote ends at the line end
      {"5\"x,y", {"5\"x", "y"}}, // a quote inside an item is a character
      {"", {}},
      {"   ", {}},
  };
  for (const auto& [line, want] : cases) {
    std::vector<TItemCell> cells;
    TTextItemStream::SplitLine(line, cells);
    V got;
    for (const TItemCell& c : cells)
      got.push_back(c.Text);
    EXPECT_EQ(got, want) << line;
  }

  // Line endings of every kind, a blank line kept and skipped, a BOM.
  TMemoryStream m("\xEF\xBB\xBFone\r\ntwo\rthree\n\n  \nfour");
  TTextItemStream s(m, "m");
  std::vector<std::string> seen;
  std::vector<int32_t> lines;
  while (!s.AtEndOfFile()) {
    s.SkipBlankLines();
    if (s.AtEndOfFile()) break;
    lines.push_back(s.Line());
    ASSERT_TRUE(s.GetFreeItem());
    seen.push_back(s.Token());
    EXPECT_FALSE(s.GetFreeItem());
    s.NextLine();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(lines, (std::vector<int32_t>{1, 2, 3, 6}));
}

namespace {

struct TTraceData {
  TDoubleArray Data[4];
};

class TSheetConnector : public TInteractivePlotLoaderConnector {
public:
  using TInteractivePlotLoaderConnector::TInteractivePlotLoaderConnector;
  ~TSheetConnector() override {
    if (!Committed()) return;
    TTraceData t;
    for (int c = 0; c < 4; ++c)
      t.Data[c] = std::move(Data[c]);
    static_cast<std::vector<TTraceData>*>(m_owner)->push_back(std::move(t));
  }
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int) override {
    return std::make_unique<TSheetConnector>(m_owner, m_fileName);
  }
  static std::unique_ptr<TExperimentalPlotLoaderConnector> Make(void* Owner,
                                                                const std::string& FileName) {
    return std::make_unique<TSheetConnector>(Owner, FileName);
  }
};
const TPlotLoaderConnectorClass kSheetConnector{"TSheetConnector", &TSheetConnector::Make};

// Records which loader took a file: the text loader under a marker.
bool g_textTook = false;
class TTextSpy : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  bool Load() override {
    g_textTook = true;
    return true;
  }
  static std::unique_ptr<TExperimentalPlotLoader> Create(TExperimentalPlotLoaderConnector& C,
                                                         TStream& S, const std::string& F,
                                                         TResonanceUnits U, TIntensityUnits I) {
    return std::make_unique<TTextSpy>(C, S, F, U, I);
  }
};

bool LoadFile(const std::string& name, std::vector<TTraceData>& traces) {
  TFileStream f(name, fmOpenRead);
  return ExpPlotLoader::TryPlotLoader(Worker::Log(), kSheetConnector, &traces, TResonanceUnits::cm1,
                                      TIntensityUnits::Arbitrary, false, false, true, name, f);
}

} // namespace

TEST(SpreadsheetPlotLoader, NumericRowsOfTheFirstSheet) {
  // The fixtures' values, made as the script makes them: decimals of few
  // digits, which every writer stores exactly.
  TDoubleArray x, y;
  for (int i = 0; i < 1000; ++i) {
    x.push_back(1000 + i * 0.125);
    char t[32];
    std::snprintf(t, sizeof t, "%d.%04d", (i * i) % 997, i);
    y.push_back(std::strtod(t, nullptr));
  }
  for (const char* f : {"spectrum_openpyxl.xlsx", "spectrum.ods"}) {
    SCOPED_TRACE(f);
    std::vector<TTraceData> traces;
    ASSERT_TRUE(LoadFile(std::string("data/") + f, traces));
    ASSERT_EQ(traces.size(), 1u);
    ASSERT_EQ(traces[0].Data[0].size(), 1000u);
    ASSERT_EQ(traces[0].Data[1].size(), 1000u);
    EXPECT_EQ(traces[0].Data[0], x);
    EXPECT_EQ(traces[0].Data[1], y);
  }
  std::vector<TTraceData> traces;
  ASSERT_TRUE(LoadFile("data/spectrum4.xlsx", traces));
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].Data[0], (TDoubleArray{0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5}));
  EXPECT_EQ(traces[0].Data[2].size(), 10u);
  EXPECT_EQ(traces[0].Data[2][3], 0.01 * 4);
  EXPECT_EQ(traces[0].Data[3][9], 9.5);

  // No numeric row: refused, so the loader before it gets its turn; a .csv
  // goes to the text loader.
  ExpPlotLoader::TScopedRegistry scope;
  ExpPlotLoader::RegisterPlotLoader(&TTextSpy::Create, "Spy", "*.*");
  ExpPlotLoader::RegisterPlotLoader(&TSpreadsheetPlotLoader::Create, "Spreadsheets",
                                    "*.xls;*.xlsx;*.ods", &SheetStreams::CreateItemStream);
  for (const char* f : {"nonumbers.xlsx", "table.csv"}) {
    g_textTook = false;
    std::vector<TTraceData> none;
    EXPECT_TRUE(LoadFile(std::string("data/") + f, none)) << f;
    EXPECT_TRUE(g_textTook) << f;
  }
}
