/*
 * Exports a recorded drawing through the PPTX canvas, unpacks the archive into a map from member
 * name to bytes, and compares its parts with the recorded calls. TPptx does that set-up, and the
 * shape and picture tests pair the slide's elements with the recording by index, so document order
 * has to follow drawing order. Recorded coordinates times 360 give the slide's units. One test
 * drives a canvas directly with extreme input instead, and another hands the archive to an
 * external unzip.
 */
#include "wutils/PptxCanvas.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/wutils/ExportFixture.h"
#include "utils/ZipLoader.h"
#include "wutils/ExportG.h"

using namespace ExportFixture;

namespace {

std::map<std::string, std::string> Members(const std::string& archive) {
  TMemoryStream s(archive);
  TZipFileLoader zip(&s);
  std::map<std::string, std::string> r;
  // An unreadable header gives an empty map, and the Files.at calls of the tests then throw
  // instead of comparing nothing.
  if (!zip.ReadHeader()) return r;
  std::vector<std::string> names;
  zip.FirstEntry();
  // This walk gathers names alone; contents are read in a second loop, so FindFile never runs
  // while the walk is under way.
  for (bool more = zip.NextEntry(false); more; more = zip.NextEntry(true))
    names.push_back(zip.FileName);
  for (const auto& n : names)
    if (zip.FindFile(n)) r[n] = zip.ReadMember();
  return r;
}

// A relationship target resolved against the folder of the part it belongs to.
std::string Resolve(const std::string& relsMember, const std::string& target) {
  // A leading slash means the package root. It is cut off because the map's keys carry none:
  // "/ppt/a.xml" becomes "ppt/a.xml".
  if (!target.empty() && target[0] == '/') return target.substr(1);
  // "ppt/slides/_rels/slide1.xml.rels" gives "ppt/slides/"; "_rels/.rels" gives an empty folder,
  // so its targets start at the root.
  std::string dir = relsMember.substr(0, relsMember.find("_rels/"));
  std::vector<std::string> parts;
  std::string path = dir + target, piece;
  // The loop runs one step past the end to close the last piece. With the folder "ppt/slides/" and
  // the target "../media/a.png", ".." removes "slides" and the result is "ppt/media/a.png".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.push_back(piece);
      }
      piece.clear();
    } else {
      piece += path[i];
    }
  }
  std::string r;
  for (const auto& p : parts)
    r += (r.empty() ? "" : "/") + p;
  return r;
}

// Looks at direct children and returns the first match, or null. The node passed in must not be
// null, so nested calls rely on the inner one finding its element.
TDOMElement* Child(TDOMNode* n, const std::string& name) {
  for (TDOMNode* c = n->GetFirstChild(); c; c = c->NextSibling())
    if (c->NodeName() == name) return static_cast<TDOMElement*>(c);
  return nullptr;
}

// std::stoll throws on an empty or non-numeric value, so a blank attribute fails the test rather
// than counting as 0.
int64_t Attr(TDOMElement* e, const char* name) {
  return std::stoll(e->GetAttribute(name));
}

// The members are initialised in the order they are declared, and Slide needs Files as Tree needs
// Slide, so they must not be reordered. Tree points into the document that Slide holds and is
// valid as long as the struct is.
struct TPptx {
  TRecorded Rec;
  std::map<std::string, std::string> Files = Members(Export(ExportG::PPTXCanvasClass));
  ovXMLRead::TDocumentPtr Slide = ParseXml(Files.at("ppt/slides/slide1.xml"));
  TDOMElement* Tree = Child(Child(Slide->GetDocumentElement(), "p:cSld"), "p:spTree");
};

} // namespace

TEST(PptxCanvas, ThePackageIsComplete) {
  TPptx f;
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml",
                           "ppt/slideMasters/slideMaster1.xml", "ppt/slideLayouts/slideLayout1.xml",
                           "ppt/theme/theme1.xml", "ppt/slides/slide1.xml"})
    EXPECT_TRUE(f.Files.count(part)) << part;
  // Every part is XML the reader takes, and every member has a content type.
  auto types = ParseXml(f.Files.at("[Content_Types].xml"));
  std::set<std::string> defaults, overrides;
  for (auto* d : Elements(types.get(), "Default"))
    defaults.insert(d->GetAttribute("Extension"));
  for (auto* o : Elements(types.get(), "Override"))
    overrides.insert(o->GetAttribute("PartName"));
  for (const auto& [name, data] : f.Files) {
    // For a name without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole name serves
    // as the extension.
    const std::string ext = name.substr(name.rfind('.') + 1);
    EXPECT_TRUE(overrides.count("/" + name) || defaults.count(ext)) << name;
    if (ext == "xml" || ext == "rels") {
      EXPECT_NO_THROW(ParseXml(data)) << name;
    }
    // From here on the member is a relationship part; each target has to be a member of the
    // package, so a dangling link fails the test.
    if (ext != "rels") continue;
    const auto doc = ParseXml(data);
    for (auto* r : Elements(doc.get(), "Relationship")) {
      const std::string target = Resolve(name, r->GetAttribute("Target"));
      EXPECT_TRUE(f.Files.count(target)) << name << " -> " << target;
    }
  }
  auto pres = ParseXml(f.Files.at("ppt/presentation.xml"));
  const auto size = Elements(pres.get(), "p:sldSz");
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(size[0]->GetAttribute("cx"), "9000000"); // 250 mm at 36000 EMU a mm
  // 179 mm times 36000.
  EXPECT_EQ(size[0]->GetAttribute("cy"), "6444000");
}

TEST(PptxCanvas, ShapesMatchTheRecording) {
  TPptx f;
  ASSERT_NE(f.Tree, nullptr);
  // Polylines: the custom-geometry shapes outside the mark groups.
  std::vector<TDOMElement*> lines, texts;
  for (auto* sp : Elements(f.Tree, "p:sp", "p:grpSp")) {
    if (!Elements(sp, "a:custGeom").empty()) lines.push_back(sp);
    if (!Elements(sp, "a:t").empty()) texts.push_back(sp);
  }
  const auto recLines = f.Rec.Of(K::Polyline);
  // Fatal, because the loop indexes recLines with the positions of lines.
  ASSERT_EQ(lines.size(), recLines.size());
  bool sawPen1 = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto* off = Elements(lines[i], "a:off")[0];
    // Path points are relative to the shape's offset, so the two are added before comparing. The
    // sum may be off by half a unit at most, which means rounding errors of offset and point must
    // not add up.
    const int64_t ox = Attr(off, "x"), oy = Attr(off, "y");
    std::vector<TDOMElement*> pts = Elements(lines[i], "a:pt");
    // At 36000 EMU a millimetre, the factor 360 makes one recorded unit 0.01 mm.
    const auto expected = Scaled(recLines[i]->Points, 360);
    ASSERT_EQ(pts.size(), expected.size()) << i;
    for (size_t k = 0; k < pts.size(); ++k) {
      EXPECT_NEAR(double(ox + Attr(pts[k], "x")), expected[k].X, 0.5) << i << " " << k;
      EXPECT_NEAR(double(oy + Attr(pts[k], "y")), expected[k].Y, 0.5) << i << " " << k;
    }
    auto* ln = Elements(lines[i], "a:ln")[0];
    const auto colour = Elements(ln, "a:srgbClr");
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0]->GetAttribute("val"), TPptxCanvas::ColourHex(recLines[i]->PenColour));
    // A literal colour backs up the comparison above, which takes its expected value from the
    // canvas's own ColourHex. The flag proves that this branch ran at least once.
    if (recLines[i]->PenColour == DefaultPenColour[1]) {
      sawPen1 = true;
      EXPECT_EQ(colour[0]->GetAttribute("val"), "800000");
    }
    EXPECT_EQ(Elements(ln, "a:custDash").size(), recLines[i]->Pattern != 0 ? 1u : 0u) << i;
    if (recLines[i]->Pattern == 1) {
      // Width 0 strokes 0.1 mm; the dash unit is still one pixel (25.4/96 mm),
      // and DrawingML counts in thousandths of a percent of the stroke.
      const auto ds = Elements(ln, "a:ds");
      ASSERT_EQ(ds.size(), 1u);
      EXPECT_EQ(Attr(ln, "w"), 3600);
      // Four pixels are 1.0583 mm, or 10.583 strokes of 0.1 mm, which makes about 1058333; the gap
      // of two pixels is half of that.
      EXPECT_NEAR(double(Attr(ds[0], "d")), 4 * 25.4 / 96 / 0.1 * 100000, 1);
      EXPECT_NEAR(double(Attr(ds[0], "sp")), 2 * 25.4 / 96 / 0.1 * 100000, 1);
    }
  }
  EXPECT_TRUE(sawPen1);

  const auto recTexts = f.Rec.Of(K::Text);
  ASSERT_EQ(texts.size(), recTexts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(TextOf(Elements(texts[i], "a:t")[0]), recTexts[i]->Text) << i;
    const std::string rot = Elements(texts[i], "a:xfrm")[0]->GetAttribute("rot");
    // DrawingML turns clockwise in 60000ths of a degree: 16200000 is 270 degrees clockwise, the
    // same as 90 counter-clockwise.
    EXPECT_EQ(rot, recTexts[i]->Angle == 90 ? "16200000" : "") << i;
  }
}

TEST(PptxCanvas, ThePictureIsTheEmbeddedPng) {
  TPptx f;
  const auto pics = Elements(f.Tree, "p:pic");
  ASSERT_EQ(pics.size(), 1u);
  // The picture names its file through a relationship id, which the slide's own relationship part
  // turns into a target.
  const std::string id = Elements(pics[0], "a:blip")[0]->GetAttribute("r:embed");
  const std::string rels = "ppt/slides/_rels/slide1.xml.rels";
  std::string target;
  const auto doc = ParseXml(f.Files.at(rels));
  for (auto* r : Elements(doc.get(), "Relationship"))
    if (r->GetAttribute("Id") == id) target = Resolve(rels, r->GetAttribute("Target"));
  ASSERT_TRUE(f.Files.count(target)) << id << " " << target;
  EXPECT_EQ(f.Files.at(target), PngEncode(Picture()));
  const auto& q = f.Rec.Of(K::Raster).at(0)->Points;
  auto* off = Elements(pics[0], "a:off")[0];
  auto* ext = Elements(pics[0], "a:ext")[0];
  EXPECT_NEAR(double(Attr(off, "x")), q[0].X * 360, 0.5);
  EXPECT_NEAR(double(Attr(off, "y")), q[0].Y * 360, 0.5);
  // The size is a difference of two edges, each of which may be rounded by half a unit, hence the
  // wider tolerance.
  EXPECT_NEAR(double(Attr(ext, "cx")), (q[1].X - q[0].X) * 360, 1);
  EXPECT_NEAR(double(Attr(ext, "cy")), (q[1].Y - q[0].Y) * 360, 1);
}

TEST(PptxCanvas, BadTextAndHugeCoordinatesStayValid) {
  TMemoryStream s;
  TPptxCanvas c(&s, 250, 179);
  TGraphM g;
  g.SetCurrentCanvas(&c);
  g.Start();
  g.Map(0, 10, 0, 1);
  // The literal is split after \x01 because a hex escape takes in as many hex digits as follow,
  // and "\x01b" would be a single character.
  g.Text(1, 0.5,
         "a\x01"
         "b\xC3\x28");
  g.Point(1, 0.5);
  g.Join(1e300, -1e300);
  g.Finish();
  const auto files = Members(s.DataString());
  ovXMLRead::TDocumentPtr slide;
  ASSERT_NO_THROW(slide = ParseXml(files.at("ppt/slides/slide1.xml")));
  const auto t = Elements(slide.get(), "a:t");
  ASSERT_EQ(t.size(), 1u);
  // XML 1.0 does not allow the character 1, so it is dropped. C3 opens a two-byte UTF-8 sequence
  // that 28 cannot continue: C3 becomes U+FFFD, and 28 stays as "(".
  EXPECT_EQ(TextOf(t[0]), "ab\xEF\xBF\xBD(");
  constexpr int64_t kMaxCoordinate = 27273042316900; // DrawingML's ST_Coordinate
  for (const char* tag : {"a:off", "a:pt"})
    for (auto* e : Elements(slide.get(), tag))
      for (const char* a : {"x", "y"})
        EXPECT_LE(std::llabs(Attr(e, a)), kMaxCoordinate) << tag;
  for (auto* e : Elements(slide.get(), "a:ext"))
    for (const char* a : {"cx", "cy"}) {
      // An extent is a length, so here negative values are ruled out too, unlike for the offsets
      // and points above.
      EXPECT_GE(Attr(e, a), 0);
      EXPECT_LE(Attr(e, a), kMaxCoordinate);
    }
}

TEST(PptxCanvas, UnzipTestsTheArchive) {
  ORVANTE_NEED_TOOL("unzip");
  const std::string path = TempFile("fixture.pptx");
  WriteFile(path, Export(ExportG::PPTXCanvasClass));
  std::string out;
  // This reads the archive with a tool independent of TZipFileLoader, which the other tests unpack
  // with; -t checks the stored CRCs.
  EXPECT_EQ(RunTool("unzip -t '" + path + "'", &out), 0) << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  std::remove(path.c_str());
}
