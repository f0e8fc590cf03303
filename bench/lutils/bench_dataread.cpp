// Readers of other programs' data: the images of a 100-page PDF (MB/s of
// decoded image data, beside zlib's own inflate of the same streams),
// workbooks of 10^5 rows x 4 numbers read item by item (.xlsx, .ods), and a
// 10000 x 2000 plate scanned once.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lutils/ItemStrm.h"
#include "lutils/Plate.h"
#include "lutils/SheetStreams.h"
#include "orvante/PDFReader/PDFReader.h"
#include "utils/Streams.h"
#include "wutils/ZipWrite.h"

namespace {

// Builds its input files in memory and times how fast the readers get through them. The page
// streams, the PDF and the two workbooks are function-local statics, made on first use and then
// shared; the benchmarks ask for them before their timed loops, so generation is not measured.
// Both PDF benchmarks draw on the same compressed pages, and both workbooks hold the same numbers,
// which makes each pair comparable. The plate scan stands apart and refills its own pixels with
// the clock paused.
constexpr int kPages = 100, kW = 2000, kH = 1500;

// n goes in as the capacity from compressBound and comes back as the compressed length. The resize
// cuts the unused tail, which would otherwise be counted in the PDF's /Length.
std::string Deflate(const std::string& s) {
  uLongf n = compressBound(uLong(s.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
            uLong(s.size()), 6);
  out.resize(n);
  return out;
}

// A plate-like gray image: a smooth background, lines and some noise.
const std::vector<std::string>& PageStreams() {
  static const std::vector<std::string> streams = [] {
    std::vector<std::string> v;
    uint32_t seed = 1;
    for (int p = 0; p < kPages; ++p) {
      std::string img(size_t(kW) * kH, '\0');
      for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) {
          // Unsigned arithmetic wraps modulo 2^32 by definition. The seed runs on from page to
          // page, so the noise differs between pages but not between runs.
          seed = seed * 1664525 + 1013904223;
          const int line = (c + p) % 37 < 2 ? 120 : 0;
          // The sum stays within 61 (200 - 120 - 19 + 0) and 207 (200 - 0 - 0 + 7), so it fits one
          // gray byte. The top three bits of the seed give the noise, 0 to 7.
          img[size_t(r) * kW + c] = char(200 - line - (r + c) / 64 % 20 + int(seed >> 29));
        }
      v.push_back(Deflate(img));
    }
    return v;
  }();
  return streams;
}

const std::string& PdfDocument() {
  static const std::string doc = [] {
    std::vector<std::string> bodies;
    std::string kids;
    for (int p = 0; p < kPages; ++p)
      kids += std::to_string(3 + 2 * p) + " 0 R ";
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    bodies.push_back("<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids +
                     "] >>");
    for (int p = 0; p < kPages; ++p) {
      const int img = 4 + 2 * p;
      bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2000 1500] /Resources << "
                       "/XObject << /Im " +
                       std::to_string(img) + " 0 R >> >> >>");
      const std::string& data = PageStreams()[size_t(p)];
      // Width and Height are written out here and must change together with kW and kH, as must the
      // MediaBox above.
      bodies.push_back("<< /Type /XObject /Subtype /Image /Width 2000 /Height 1500 /ColorSpace "
                       "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                       std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    }
    std::string s = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
      // The offset is taken before the object is appended, so it points at the object's number.
      // The first is 9, the length of the header line.
      offsets.push_back(s.size());
      s += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = s.size();
    // Entry 0 is the head of the free list that the format requires, hence one entry more than
    // there are bodies: 203 for 202 objects.
    s += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
      char b[32];
      // A cross-reference entry must be exactly 20 bytes, since readers may seek by entry number;
      // the blank before the newline makes up the count.
      std::snprintf(b, sizeof b, "%010zu 00000 n \n", o);
      s += b;
    }
    s += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    return s;
  }();
  return doc;
}

void BM_PdfImages(benchmark::State& state) {
  const std::string& doc = PdfDocument();
  int64_t bytes = 0;
  for (auto _ : state) {
    // A new reader per iteration puts the parsing of the document inside the measured time, along
    // with the images.
    TPDFReader r("bench.pdf", doc);
    r.ForAllImages([&](TPDFDictionary&, TStream& s, const std::string&) { bytes += s.Size(); });
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PdfImages)->Unit(benchmark::kMillisecond);

// The reference: zlib alone inflating the same streams.
void BM_PdfImagesZlibInflate(benchmark::State& state) {
  const auto& streams = PageStreams();
  std::string out(size_t(kW) * kH, '\0');
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& s : streams) {
      // uncompress takes n as the buffer's capacity and overwrites it with the decoded length, so
      // it has to be set again for every stream.
      uLongf n = uLongf(out.size());
      uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
                 uLong(s.size()));
      bytes += int64_t(n);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PdfImagesZlibInflate)->Unit(benchmark::kMillisecond);

constexpr int kRows = 100000;

double Value(int r, int c) {
  // Row 100, column 3 gives 1000 + 0.1 + 3e-7 * 3 = 1000.1000009. In rows divisible by 97 the last
  // term vanishes and all four columns are equal.
  return 1000 + r * 0.001 + c * 1e-7 * (r % 97);
}

std::string Number(double v) {
  return ItemStrm::ShortestText(v);
}

const std::string& Xlsx() {
  static const std::string file = [] {
    std::string sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats."
                        "org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 0; r < kRows; ++r) {
      sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
      for (int c = 0; c < 4; ++c)
        sheet += "<c r=\"" + std::string(1, char('A' + c)) + std::to_string(r + 1) + "\"><v>" +
                 Number(Value(r, c)) + "</v></c>";
      sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    TMemoryStream m;
    TZipWriter z(&m);
    z.Add("xl/workbook.xml",
          "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
          "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
          "2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" "
          "r:id=\"rId1\"/></sheets></workbook>");
    // The workbook's r:id is looked up here. The target is relative to xl/, so it has to match the
    // entry name xl/worksheets/sheet1.xml added next.
    z.Add("xl/_rels/workbook.xml.rels",
          "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
          "package/2006/relationships\"><Relationship Id=\"rId1\" Target=\"worksheets/"
          "sheet1.xml\"/></Relationships>");
    z.Add("xl/worksheets/sheet1.xml", sheet);
    // A ZIP archive ends with its central directory, so the bytes are taken only after Finish.
    z.Finish();
    return m.DataString();
  }();
  return file;
}

const std::string& Ods() {
  static const std::string file = [] {
    std::string c = "<?xml version=\"1.0\"?><office:document-content "
                    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                    "<office:spreadsheet><table:table table:name=\"S\">";
    for (int r = 0; r < kRows; ++r) {
      c += "<table:table-row>";
      for (int k = 0; k < 4; ++k) {
        const std::string v = Number(Value(r, k));
        c += "<table:table-cell office:value-type=\"float\" office:value=\"" + v + "\"><text:p>" +
             v + "</text:p></table:table-cell>";
      }
      c += "</table:table-row>";
    }
    c += "</table:table></office:spreadsheet></office:body></office:document-content>";
    TMemoryStream m;
    TZipWriter z(&m);
    // The OpenDocument package format wants this entry first and stored uncompressed, which is why
    // it precedes the content and has the extra argument.
    z.Add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    z.Add("content.xml", c);
    z.Finish();
    return m.DataString();
  }();
  return file;
}

void ReadItems(benchmark::State& state, const std::string& file) {
  int64_t items = 0;
  for (auto _ : state) {
    // Declared before the item stream that reads from it, so it is destroyed after it. A new one
    // per iteration starts again at the beginning of the file.
    TMemoryStream m(file);
    auto s = SheetStreams::CreateItemStream(m, "bench");
    double sum = 0, x;
    for (; !s->AtEndOfFile(); s->NextLine())
      while (s->GetFreeItem())
        if (s->IsRealToken(x)) {
          sum += x;
          ++items;
        }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(items);
}

void BM_XlsxItems(benchmark::State& state) {
  ReadItems(state, Xlsx());
}
BENCHMARK(BM_XlsxItems)->Unit(benchmark::kMillisecond);

void BM_OdsItems(benchmark::State& state) {
  ReadItems(state, Ods());
}
BENCHMARK(BM_OdsItems)->Unit(benchmark::kMillisecond);

void BM_ScanPlate(benchmark::State& state) {
  constexpr int32_t w = 10000, h = 2000;
  std::vector<uint32_t> px(size_t(w) * h);
  const std::array<Plate::TPointF, 4> corners = {Plate::TPointF{0, 0}, Plate::TPointF{w - 1, 0},
                                                 Plate::TPointF{0, h - 1},
                                                 Plate::TPointF{w - 1, h - 1}};
  for (auto _ : state) {
    state.PauseTiming();
    // Refilling gives each scan the same pixels, whatever the last one did to them. The mask keeps
    // every colour byte at 0 to 127 under an opaque alpha: i = 1 gives 0xFF1E3779.
    for (size_t i = 0; i < px.size(); ++i)
      px[i] = 0xFF000000u | uint32_t((i * 2654435761u) >> 8 & 0x7F7F7F);
    state.ResumeTiming();
    // The third value is the row stride in bytes, 40000 here, with no padding between rows.
    Plate::TBitmap b{w, h, int64_t(w) * 4, px.data()};
    TDoubleArray X, Y;
    // A slight slant, so the lines are no plain columns.
    Plate::ScanPlateSpectrum(b, -91, corners, 0.5, X, Y);
    benchmark::DoNotOptimize(Y.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
BENCHMARK(BM_ScanPlate)->Unit(benchmark::kMillisecond);

} // namespace
