/*
 * Exports the fixture drawing through the EMF and WMF canvas classes and checks the resulting
 * bytes against the two public formats. A walker for each format steps from record to record by
 * the stored sizes, runs the object records through a simulated handle table, and gathers lines,
 * texts, bitmaps and faults in a common result. The Expect helpers compare that result with the
 * recorded drawing, with a scale factor for the file's units. A stress drawing then tests handle
 * reuse and extreme coordinates, and two external converters must accept the exported files.
 */
#include "wutils/MetaCanvas.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/wutils/ExportFixture.h"
#include "wutils/ExportG.h"

using namespace ExportFixture;

namespace {

// Record types and functions, from the public EMF and WMF documents.
enum : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_EOF = 14,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ELLIPSE = 42,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_EXTCREATEPEN = 95,
};
enum : uint16_t {
  META_EOF = 0x0000,
  META_SELECTOBJECT = 0x012D,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_ELLIPSE = 0x0418,
  META_EXTTEXTOUT = 0x0A32,
  META_STRETCHDIB = 0x0F43,
};

// What a walk found. Texts pairs with TextEscapements and Dibs with PictureRects by index, as each
// pair is filled together. Faults are collected rather than raised; the tests stream front() only
// when the emptiness check fails, so the list has an entry by then. MaxHandle starts at -1 so that
// a file without objects gives a table size of 0. MaxRecord counts 16-bit words and is filled by
// the WMF walk alone.
struct TWalked {
  std::vector<std::vector<TDevPoint>> Lines; // polyline records, file units
  std::vector<std::u32string> Texts;
  std::vector<int> TextEscapements;               // of the font selected for each text
  std::vector<std::string> Dibs;                  // the bitmaps of picture records
  std::vector<std::vector<int32_t>> PictureRects; // x, y, cx, cy
  std::vector<std::string> Faults;
  int Records = 0, MaxHandle = -1, MostLive = 0, MaxRecord = 0;
};

// The object table as the records use it: created before selected, deleted
// once, and empty at the end.
struct TTable {
  std::map<int, int> Live; // handle -> escapement (fonts) or -1
  std::set<int> Fonts;
  int Font = -1;
  // A handle made twice is reported but still overwritten, so that the walk can go on. MostLive
  // keeps the peak of objects alive together, which deletions do not lower.
  void Create(TWalked& w, int h, int escapement) {
    if (Live.count(h)) w.Faults.push_back("handle " + std::to_string(h) + " created twice");
    Live[h] = escapement;
    w.MaxHandle = std::max(w.MaxHandle, h);
    w.MostLive = std::max(w.MostLive, int(Live.size()));
  }
  // Selecting a pen or brush leaves Font alone, so a text drawn after a pen change is still
  // credited with the font selected before it.
  void Select(TWalked& w, int h) {
    if (!Live.count(h))
      w.Faults.push_back("handle " + std::to_string(h) + " selected unmade");
    else if (Live[h] != INT32_MIN)
      Font = h;
  }
  // Forgetting a deleted current font matters: the walkers look up Live[Font] with operator[],
  // which would quietly add the handle again if it were gone.
  void Delete(TWalked& w, int h) {
    if (!Live.erase(h)) w.Faults.push_back("handle " + std::to_string(h) + " deleted unmade");
    if (h == Font) Font = -1;
  }
};
// Marks a live pen or brush in the table, and a text drawn with no font selected. It has to lie
// outside the escapements a font can have, where small negative values are possible.
constexpr int kNoFont = INT32_MIN;

TWalked WalkEmf(const std::string& f) {
  TWalked w;
  TTable t;
  size_t at = 0;
  uint32_t lastType = 0;
  while (at + 8 <= f.size()) {
    const uint32_t type = U32(f, at), size = U32(f, at + 4);
    ++w.Records;
    lastType = type;
    // Sizes are in bytes, include the 8-byte type and size fields, and must be multiples of 4. A
    // bad size ends the walk because the next record could not be found; a size of 0 would never
    // advance.
    if (size < 8 || size % 4 || at + size > f.size()) {
      w.Faults.push_back("record " + std::to_string(type) + " of size " + std::to_string(size));
      break;
    }
    auto expect = [&](uint32_t s) {
      if (size != s)
        w.Faults.push_back("record " + std::to_string(type) + " of size " + std::to_string(size) +
                           ", not " + std::to_string(s));
    };
    switch (type) {
    case EMR_POLYLINE16:
    case EMR_POLYGON16:
    case EMR_POLYLINE:
    case EMR_POLYGON: {
      const uint32_t n = U32(f, at + 24);
      const bool wide = type == EMR_POLYLINE || type == EMR_POLYGON;
      // 28 bytes precede the points, which take 8 bytes each in the 32-bit records and 4 in the
      // 16-bit ones: 2 wide points give 44 bytes, 3 narrow ones 40.
      expect(wide ? 28 + 8 * n : (28 + 4 * n + 3) / 4 * 4);
      if (n < 2) w.Faults.push_back("polyline of " + std::to_string(n) + " points");
      std::vector<TDevPoint> pts;
      for (uint32_t i = 0; i < n; ++i)
        pts.push_back(
            wide ? TDevPoint{double(I32(f, at + 28 + 8 * i)), double(I32(f, at + 32 + 8 * i))}
                 : TDevPoint{double(I16(f, at + 28 + 4 * i)), double(I16(f, at + 30 + 4 * i))});
      if (type == EMR_POLYLINE16 || type == EMR_POLYLINE) w.Lines.push_back(pts);
      break;
    }
    case EMR_ELLIPSE:
      expect(24);
      break;
    case EMR_SELECTOBJECT:
      expect(12);
      // Handles with the top bit set name stock objects, which are never created in the file and
      // so must not reach the table.
      if (U32(f, at + 8) < 0x80000000u) t.Select(w, int(U32(f, at + 8)));
      break;
    case EMR_DELETEOBJECT:
      expect(12);
      t.Delete(w, int(U32(f, at + 8)));
      break;
    case EMR_SETTEXTALIGN:
    case EMR_SETTEXTCOLOR:
      expect(12);
      break;
    case EMR_CREATEBRUSHINDIRECT:
      expect(24);
      t.Create(w, int(U32(f, at + 8)), kNoFont);
      break;
    case EMR_EXTCREATEPEN:
      expect(52 + 4 * U32(f, at + 48));
      t.Create(w, int(U32(f, at + 8)), kNoFont);
      break;
    case EMR_EXTCREATEFONTINDIRECTW:
      expect(104);
      // The escapement sits 8 bytes into the font description that starts at byte 12, in tenths of
      // a degree.
      t.Create(w, int(U32(f, at + 8)), I32(f, at + 20));
      break;
    case EMR_EXTTEXTOUTW: {
      const uint32_t n = U32(f, at + 44), off = U32(f, at + 48), offDx = U32(f, at + 72);
      // The record ends after the spacing array or the padded string, whichever is later. With 3
      // characters at offset 76 the string ends at 82, padded to 84; spacings from 84 then end the
      // record at 96.
      expect(std::max(offDx + 4 * n, (off + 2 * n + 3) / 4 * 4));
      std::u32string s;
      for (uint32_t i = 0; i < n; ++i)
        s += char32_t(U16(f, at + off + 2 * i));
      w.Texts.push_back(s);
      w.TextEscapements.push_back(t.Font >= 0 ? t.Live[t.Font] : kNoFont);
      break;
    }
    case EMR_STRETCHDIBITS: {
      const uint32_t offBmi = U32(f, at + 48), cbBmi = U32(f, at + 52);
      const uint32_t offBits = U32(f, at + 56), cbBits = U32(f, at + 60);
      expect(offBits + cbBits);
      // Offsets count from the start of the record. Header and pixels are joined without any gap
      // between them, so that ExpectPicture can read both formats alike.
      w.Dibs.push_back(f.substr(at + offBmi, cbBmi) + f.substr(at + offBits, cbBits));
      w.PictureRects.push_back(
          {I32(f, at + 24), I32(f, at + 28), I32(f, at + 72), I32(f, at + 76)});
      break;
    }
    case EMR_EOF:
      expect(20);
      // Also catches a tail shorter than 8 bytes, which the loop condition would pass over in
      // silence.
      if (at + size != f.size()) w.Faults.push_back("EMR_EOF is not last");
      break;
    default:
      break;
    }
    at += size;
  }
  if (lastType != EMR_EOF) w.Faults.push_back("no EMR_EOF at the end");
  if (!t.Live.empty()) w.Faults.push_back("objects left at EMR_EOF");
  return w;
}

TWalked WalkWmf(const std::string& f) {
  TWalked w;
  TTable t;
  std::vector<bool> used; // WMF handles are the lowest free table index
  // Create records in WMF carry no handle, so the reader must derive it: with 0 and 1 live,
  // deleting 0 makes the next object 0 again, not 2.
  auto create = [&](int escapement) {
    size_t h = 0;
    while (h < used.size() && used[h])
      ++h;
    if (h == used.size()) used.push_back(false);
    used[h] = true;
    t.Create(w, int(h), escapement);
  };
  // Skips the 22-byte placeable header and the 18-byte standard header.
  size_t at = 22 + 18;
  // Must not start at 0, which is META_EOF: a file without records would then seem properly ended.
  uint16_t last = 0xFFFF;
  while (at + 6 <= f.size()) {
    const uint32_t words = U32(f, at);
    const uint16_t fn = uint16_t(U16(f, at + 4));
    ++w.Records;
    last = fn;
    w.MaxRecord = std::max(w.MaxRecord, int(words));
    // Sizes count 16-bit words, and the size and function fields alone take 3. As in the EMF walk,
    // a bad size leaves no way to the next record.
    if (words < 3 || at + 2 * words > f.size()) {
      w.Faults.push_back("record " + std::to_string(fn) + " of " + std::to_string(words) +
                         " words");
      break;
    }
    const size_t p = at + 6;
    switch (fn) {
    case META_POLYLINE:
    case META_POLYGON: {
      const uint32_t n = U16(f, p);
      if (words != 4 + 2 * n) w.Faults.push_back("polyline record of " + std::to_string(words));
      std::vector<TDevPoint> pts;
      for (uint32_t i = 0; i < n; ++i)
        pts.push_back({double(I16(f, p + 2 + 4 * i)), double(I16(f, p + 4 + 4 * i))});
      if (fn == META_POLYLINE) w.Lines.push_back(pts);
      break;
    }
    case META_CREATEPENINDIRECT:
    case META_CREATEBRUSHINDIRECT:
      create(kNoFont);
      break;
    case META_CREATEFONTINDIRECT:
      create(I16(f, p + 4));
      break;
    case META_SELECTOBJECT:
      t.Select(w, int(U16(f, p)));
      break;
    case META_DELETEOBJECT:
      t.Delete(w, int(U16(f, p)));
      // Frees the index for create(); without this the simulated handles would drift from those
      // the file selects.
      if (U16(f, p) < used.size()) used[U16(f, p)] = false;
      break;
    case META_EXTTEXTOUT: {
      const uint32_t n = U16(f, p + 4);
      std::u32string s;
      // The string is read directly after the options word, so this holds for records without the
      // optional rectangle. The uint8_t cast keeps a byte such as 0xC5 from becoming negative and
      // widening to a huge code point.
      for (uint32_t i = 0; i < n; ++i)
        s += char32_t(uint8_t(f[p + 8 + i]));
      w.Texts.push_back(s);
      w.TextEscapements.push_back(t.Font >= 0 ? t.Live[t.Font] : kNoFont);
      break;
    }
    case META_STRETCHDIB:
      // The bitmap is what remains after the 6-byte record head and 22 bytes of parameters. WMF
      // stores parameters in reverse order, hence the falling offsets below.
      w.Dibs.push_back(f.substr(p + 22, 2 * words - 6 - 22));
      // x, y, cx, cy of the destination
      w.PictureRects.push_back({I16(f, p + 20), I16(f, p + 18), I16(f, p + 16), I16(f, p + 14)});
      break;
    default:
      break;
    }
    at += 2 * words;
  }
  if (at != f.size()) w.Faults.push_back("bytes after the last record");
  if (last != META_EOF) w.Faults.push_back("no META_EOF at the end");
  if (!t.Live.empty()) w.Faults.push_back("objects left at META_EOF");
  return w;
}

// The recorded polylines appear in order among the file's (marks add more),
// each with its point count and coordinates in file units.
void ExpectLinesInOrder(const TWalked& w, const TRecorded& rec, double scale) {
  const auto recLines = rec.Of(K::Polyline);
  // Counts the recorded lines matched so far. One pass suffices: a file line that does not fit is
  // taken for a mark and skipped, and k moves on only at a match, so a missing or misplaced line
  // stops it there.
  size_t k = 0;
  for (const auto& line : w.Lines) {
    if (k == recLines.size()) break;
    const auto expected = Scaled(recLines[k]->Points, scale);
    if (line.size() != expected.size()) continue;
    bool same = true;
    // File coordinates are whole numbers, so rounding may move a point by up to half a unit: 566.9
    // is met by 567.
    for (size_t i = 0; i < line.size() && same; ++i)
      same = std::fabs(line[i].X - expected[i].X) <= 0.5 &&
             std::fabs(line[i].Y - expected[i].Y) <= 0.5;
    if (same) ++k;
  }
  EXPECT_EQ(k, recLines.size()) << "recorded polyline " << k << " is not in the file";
}

// The texts as drawn: the file's characters are the recording's code points.
void ExpectTexts(const TWalked& w, const TRecorded& rec) {
  const auto recTexts = rec.Of(K::Text);
  ASSERT_EQ(w.Texts.size(), recTexts.size());
  bool sawEscaped = false;
  for (size_t i = 0; i < recTexts.size(); ++i) {
    std::u32string expected;
    for (unsigned char c : recTexts[i]->Text) // the fixture's texts are ASCII but for "Å"
      if (c < 0x80) expected += char32_t(c);
    // The loop above drops bytes from 0x80 up, so the one text with such a character is spelled
    // out in full.
    if (recTexts[i]->Text == Escaped) {
      expected = U"A & <B> \"\u00C5\"";
      sawEscaped = true;
    }
    EXPECT_EQ(w.Texts[i], expected) << i;
    // Degrees against tenths: an angle of 90 must appear as 900. A text without a font carries
    // kNoFont and fails here.
    EXPECT_EQ(w.TextEscapements[i], int(std::lround(recTexts[i]->Angle * 10))) << i;
  }
  EXPECT_TRUE(sawEscaped);
}

// A 24-bit bottom-up device-independent bitmap holding the fixture's picture.
void ExpectPicture(const TWalked& w, const TRecorded& rec, double scale) {
  ASSERT_EQ(w.Dibs.size(), 1u);
  const std::string& d = w.Dibs[0];
  const TRaster r = Picture();
  ASSERT_GE(d.size(), 40u);
  EXPECT_EQ(U32(d, 0), 40u);
  EXPECT_EQ(I32(d, 4), r.Width);
  EXPECT_EQ(I32(d, 8), r.Height);
  EXPECT_EQ(U16(d, 14), 24u);
  // Rows are padded to 4 bytes: a width of 5 needs 15 bytes and takes 16.
  const size_t row = (size_t(r.Width) * 3 + 3) / 4 * 4;
  ASSERT_EQ(d.size(), 40 + row * size_t(r.Height));
  for (int y = 0; y < r.Height; ++y)
    for (int x = 0; x < r.Width; ++x) {
      // The bottom row is stored first, so y = 0 is the last row in the data, and each pixel is
      // stored as blue, green, red.
      const size_t at = 40 + row * size_t(r.Height - 1 - y) + size_t(x) * 3;
      const uint8_t* p = r.Pixel(x, y);
      EXPECT_EQ(uint8_t(d[at + 2]), p[0]) << x << "," << y;
      EXPECT_EQ(uint8_t(d[at + 1]), p[1]) << x << "," << y;
      EXPECT_EQ(uint8_t(d[at]), p[2]) << x << "," << y;
    }
  const auto pic = rec.Of(K::Raster);
  ASSERT_EQ(pic.size(), 1u);
  const auto& q = pic[0]->Points;
  const auto& got = w.PictureRects[0];
  EXPECT_NEAR(got[0], q[0].X * scale, 1);
  EXPECT_NEAR(got[1], q[0].Y * scale, 1);
  EXPECT_NEAR(got[2], (q[1].X - q[0].X) * scale, 1);
  EXPECT_NEAR(got[3], (q[1].Y - q[0].Y) * scale, 1);
}

// 10^4 polylines that alternate between two pens, and an unclipped line to
// a point far outside the page.
std::string Stress(const TStreamCanvasClass& cls) {
  TMemoryStream s;
  auto canvas = cls.Create(&s, 250, 179);
  TGraphM g;
  g.SetCurrentCanvas(canvas.get());
  g.Start();
  g.Map(0, 10, 0, 1);
  // Each turn changes the style and draws a separate two-point line, so a writer that kept all its
  // pens would fill the table with thousands.
  for (int i = 0; i < 10000; ++i) {
    g.Style(1 + i % 2);
    g.Point(1, 0.1 + i * 1e-5);
    g.Join(2, 0.2);
  }
  g.Point(1, 0.5);
  g.Join(1e7, 0.5);
  g.Finish();
  return s.DataString();
}

} // namespace

TEST(EmfCanvas, HeaderAndRecordsFollowTheLayout) {
  TRecorded rec;
  const std::string f = Export(ExportG::EMFCanvasClass);
  ASSERT_GE(f.size(), 108u);
  EXPECT_EQ(U32(f, 0), EMR_HEADER);
  EXPECT_EQ(f.substr(40, 4), " EMF");
  const TWalked w = WalkEmf(f);
  EXPECT_TRUE(w.Faults.empty()) << w.Faults.front();
  EXPECT_EQ(U32(f, 48), f.size());
  EXPECT_EQ(int(U32(f, 52)), w.Records);
  // In both formats the header gives the table's size, one more than the highest index used.
  EXPECT_EQ(int(U16(f, 56)), w.MaxHandle + 1); // the table, slot 0 included
  // The frame: the page in 0.01 mm, inclusive at both ends.
  EXPECT_EQ((std::vector<int32_t>{I32(f, 24), I32(f, 28), I32(f, 32), I32(f, 36)}),
            (std::vector<int32_t>{0, 0, 24999, 17899}));
  ExpectLinesInOrder(w, rec, 1);
  ExpectTexts(w, rec);
  ExpectPicture(w, rec, 1);
}

TEST(WmfCanvas, HeadersAndRecordsFollowTheLayout) {
  TRecorded rec;
  const std::string f = Export(ExportG::WMFCanvasClass);
  ASSERT_GE(f.size(), 40u);
  EXPECT_EQ(U32(f, 0), 0x9AC6CDD7u);
  uint32_t sum = 0;
  // The checksum is the XOR of the ten 16-bit words before it.
  for (size_t i = 0; i < 20; i += 2)
    sum ^= U16(f, i);
  EXPECT_EQ(U16(f, 20), sum);
  EXPECT_EQ(U16(f, 14), 1440u);
  // 250 mm comes to 14173 twips and 179 mm to 10148, both within the signed 16-bit fields.
  EXPECT_EQ(I16(f, 10), std::lround(250 / 25.4 * 1440)); // the page in twips
  EXPECT_EQ(I16(f, 12), std::lround(179 / 25.4 * 1440));
  EXPECT_EQ(U16(f, 24), 9u);
  EXPECT_EQ(U16(f, 26), 0x0300u);
  // Counted in words and without the placeable header, which is not part of the metafile proper.
  EXPECT_EQ(U32(f, 28), (f.size() - 22) / 2);
  const TWalked w = WalkWmf(f);
  EXPECT_TRUE(w.Faults.empty()) << w.Faults.front();
  EXPECT_EQ(int(U16(f, 32)), w.MaxHandle + 1);
  EXPECT_EQ(int(U32(f, 34)), w.MaxRecord);
  // The recording is in 0.01 mm, 2540 to the inch, and the file in twips, 1440 to the inch.
  ExpectLinesInOrder(w, rec, 1440 / 2540.0);
  ExpectTexts(w, rec);
  ExpectPicture(w, rec, 1440 / 2540.0);
}

TEST(MetaCanvas, ObjectTablesStaySmallAndCoordinatesNeverWrap) {
  for (const auto* cls : {&ExportG::EMFCanvasClass, &ExportG::WMFCanvasClass}) {
    const bool emf = cls == &ExportG::EMFCanvasClass;
    const std::string f = Stress(*cls);
    const TWalked w = emf ? WalkEmf(f) : WalkWmf(f);
    EXPECT_TRUE(w.Faults.empty()) << w.Faults.front();
    EXPECT_LE(w.MostLive, 4) << cls->Name;
    EXPECT_EQ(int(U16(f, emf ? 56 : 32)), w.MaxHandle + 1) << cls->Name;
    // The 10000 short lines and the far one; fewer would mean that lines were merged or dropped.
    ASSERT_EQ(w.Lines.size(), 10001u) << cls->Name;
    const auto& far = w.Lines.back();
    ASSERT_EQ(far.size(), 2u);
    EXPECT_GT(far[1].X, far[0].X) << cls->Name << ": clamped, never wrapped";
    // 32767 is the largest signed 16-bit coordinate. A wrapped value could land anywhere, even
    // left of the start point.
    EXPECT_GE(far[1].X, 32767) << cls->Name;
  }
}

TEST(EmfCanvas, Emf2svgConvertsTheFile) {
  ORVANTE_NEED_TOOL("emf2svg-conv");
  const std::string in = TempFile("fixture.emf"), out = TempFile("fixture_emf.svg");
  WriteFile(in, Export(ExportG::EMFCanvasClass));
  std::string log;
  EXPECT_EQ(RunTool("emf2svg-conv -i '" + in + "' -o '" + out + "'", &log), 0) << log;
  EXPECT_NO_THROW(ParseXml(ReadFile(out)));
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(WmfCanvas, Wmf2svgConvertsTheFile) {
  ORVANTE_NEED_TOOL("wmf2svg");
  const std::string in = TempFile("fixture.wmf"), out = TempFile("fixture_wmf.svg");
  WriteFile(in, Export(ExportG::WMFCanvasClass));
  std::string log;
  EXPECT_EQ(RunTool("wmf2svg -o '" + out + "' '" + in + "'", &log), 0) << log;
  // Its SVG holds the texts unescaped, so it is not read back.
  EXPECT_FALSE(ReadFile(out).empty());
  std::remove(in.c_str());
  std::remove(out.c_str());
}
