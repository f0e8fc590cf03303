/*
 * Compares SVG output with a recording of the same fixture drawing. The file is parsed back as
 * XML, and its elements are paired by index with the recorded calls of the matching kind, so both
 * must come in the same order and the counts are checked first. Coordinates are in units of 0.01
 * mm. Two tests leave the shared drawing and write to a memory stream directly: one for a mirrored
 * picture, one for broken text and extreme coordinates.
 */
#include "wutils/SvgCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/wutils/ExportFixture.h"
#include "utils/UCompat.h"
#include "wutils/ExportG.h"

using namespace ExportFixture;

namespace {

// Command letters become blanks, so "M1 2L3 4" reads as the points (1, 2) and (3, 4). This relies
// on blanks between the numbers and on plain decimals, since the letter of an exponent would be
// blanked as well.
std::vector<TDevPoint> PathPoints(const std::string& d) {
  std::string s;
  for (char c : d)
    s += std::isalpha(static_cast<unsigned char>(c)) ? ' ' : c;
  std::istringstream in(s);
  std::vector<TDevPoint> r;
  double x, y;
  while (in >> x >> y)
    r.push_back({x, y});
  return r;
}

// Blanks out what is not a digit, minus or point, so "matrix(-1 0 0 1 1000 0)" gives six numbers.
std::vector<double> Numbers(const std::string& s) {
  std::string t;
  for (char c : s)
    t += (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : ' ';
  std::istringstream in(t);
  std::vector<double> r;
  double v;
  while (in >> v)
    r.push_back(v);
  return r;
}

// The member order matters: members are initialised from top to bottom, so text must exist before
// doc parses it, and doc before root is taken from it.
struct SvgFile {
  TRecorded rec;
  std::string text = Export(ExportG::SVGCanvasClass);
  ovXMLRead::TDocumentPtr doc = ParseXml(text);
  TDOMElement* root = doc->GetDocumentElement();
};

} // namespace

TEST(SvgCanvas, PageAndPolylinesMatchTheRecording) {
  SvgFile f;
  ASSERT_EQ(f.root->NodeName(), "svg");
  EXPECT_EQ(f.root->GetAttribute("width"), "250mm");
  EXPECT_EQ(f.root->GetAttribute("height"), "179mm");
  // 250 mm by 179 mm at 100 units per mm gives 25000 by 17900.
  EXPECT_EQ(Numbers(f.root->GetAttribute("viewBox")), (std::vector<double>{0, 0, 25000, 17900}));

  // Marks are groups; every other path is one recorded polyline.
  const auto paths = Elements(f.root, "path", "g");
  const auto lines = f.rec.Of(K::Polyline);
  ASSERT_EQ(paths.size(), lines.size());
  // These flags make sure that the drawing really held such lines; without them the conditional
  // checks below could be skipped unnoticed.
  bool sawPen1 = false, sawDash = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto pts = PathPoints(paths[i]->GetAttribute("d"));
    ASSERT_EQ(pts.size(), lines[i]->Points.size()) << i;
    for (size_t k = 0; k < pts.size(); ++k) {
      EXPECT_NEAR(pts[k].X, lines[i]->Points[k].X, 0.5) << i << " " << k;
      EXPECT_NEAR(pts[k].Y, lines[i]->Points[k].Y, 0.5) << i << " " << k;
    }
    EXPECT_EQ(paths[i]->GetAttribute("fill"), "none");
    EXPECT_EQ(paths[i]->GetAttribute("stroke"), TSvgCanvas::ColourText(lines[i]->PenColour));
    if (lines[i]->PenColour == DefaultPenColour[1]) {
      sawPen1 = true;
      EXPECT_EQ(paths[i]->GetAttribute("stroke"), "#800000");
    }
    const bool dashed = !paths[i]->GetAttribute("stroke-dasharray").empty();
    EXPECT_EQ(dashed, lines[i]->Pattern != 0) << i;
    if (dashed) {
      // Pattern 1 is dash 4, gap 2 in pen widths; width 0 counts as one
      // pixel at 96 per inch.
      ASSERT_EQ(lines[i]->PenWidth, 0);
      const auto d = Numbers(paths[i]->GetAttribute("stroke-dasharray"));
      ASSERT_EQ(d.size(), 2u);
      // One pixel is 2540 / 96 = 26.46 units, so the dash is about 105.83 and the gap 52.92.
      EXPECT_NEAR(d[0], 4 * 2540.0 / 96, 0.01);
      EXPECT_NEAR(d[1], 2 * 2540.0 / 96, 0.01);
    }
    sawDash |= dashed;
    if (lines[i]->PenWidth == 2) { // two pixels at 96 per inch, in 0.01 mm
      EXPECT_NEAR(std::stod(paths[i]->GetAttribute("stroke-width")), 2 * 2540.0 / 96, 0.01);
    }
  }
  EXPECT_TRUE(sawPen1);
  EXPECT_TRUE(sawDash);
  // The 2500 points reach the file in pieces of at most 1000.
  size_t longest = 0;
  // Testing for equality catches both faults: a piece above the limit, and a drawing whose long
  // curve never reaches it.
  for (const auto* l : lines)
    longest = std::max(longest, l->Points.size());
  EXPECT_EQ(longest, size_t(GraphI::MaxSegmentLength));
}

TEST(SvgCanvas, MarksAreFilledWithTheirColour) {
  SvgFile f;
  const auto groups = Elements(f.root, "g");
  const auto marks = f.rec.Of(K::Mark);
  ASSERT_EQ(groups.size(), marks.size());
  int checked = 0;
  for (size_t i = 0; i < marks.size(); ++i) {
    const auto type = TMarkType(marks[i]->Mark);
    // Ellipses are put in front of paths, so shapes[0] is the ellipse where the group has one and
    // the first path otherwise.
    std::vector<TDOMElement*> shapes = Elements(groups[i], "ellipse");
    for (auto* p : Elements(groups[i], "path"))
      shapes.push_back(p);
    ASSERT_FALSE(shapes.empty()) << i;
    const std::string fill = shapes[0]->GetAttribute("fill");
    const std::string colour = TSvgCanvas::ColourText(marks[i]->PenColour);
    // Stays empty for the mark types not tested here, which are then passed over.
    std::string expected;
    if (type == TMarkType::mtFBox || type == TMarkType::mtFCircle) expected = colour;
    if (type == TMarkType::mtWhiteCircle) expected = "#ffffff";
    if (type == TMarkType::mtDiamond || type == TMarkType::mtCircle) expected = "none";
    if (expected.empty()) continue; // the legend's star and the axis ticks
    EXPECT_EQ(fill, expected) << i;
    ++checked;
  }
  // Guards against a loop that skips its marks: exactly five must have had their fill compared.
  EXPECT_EQ(checked, 5);
}

TEST(SvgCanvas, TextsComeBackAsDrawn) {
  SvgFile f;
  const auto texts = Elements(f.root, "text");
  const auto rec = f.rec.Of(K::Text);
  ASSERT_EQ(texts.size(), rec.size());
  bool sawEscaped = false, sawLegend = false, sawUp = false;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string t = TextOf(texts[i]);
    EXPECT_EQ(t, rec[i]->Text) << i;
    // The recorded text is compared above; this also makes sure that no \x01 control character
    // gets into the file, since XML 1.0 does not allow it.
    EXPECT_EQ(t.find('\x01'), std::string::npos);
    sawEscaped |= t == Escaped;
    sawLegend |= t == "Sym: " || t == ":A";
    const std::string transform = texts[i]->GetAttribute("transform");
    // SVG turns clockwise for positive angles, so a recorded 90 appears as -90. Finding the prefix
    // at position 0 leaves the rotation centre after it open.
    if (rec[i]->Angle == 90)
      EXPECT_EQ(transform.rfind("rotate(-90 ", 0), 0u) << transform;
    else
      EXPECT_EQ(transform, "");
    if (t == "Up") {
      sawUp = true;
      EXPECT_EQ(texts[i]->GetAttribute("text-anchor"), "end");
      EXPECT_EQ(rec[i]->Angle, 90);
    }
  }
  EXPECT_TRUE(sawEscaped);
  EXPECT_TRUE(sawLegend);
  EXPECT_TRUE(sawUp);
}

TEST(SvgCanvas, ThePictureIsTheEmbeddedPng) {
  SvgFile f;
  const auto images = Elements(f.root, "image");
  const auto rec = f.rec.Of(K::Raster);
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(rec.size(), 1u);
  const std::string href = images[0]->GetAttribute("xlink:href");
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(href.rfind(prefix, 0), 0u);
  EXPECT_EQ(Base64Decode(href.substr(prefix.size())), PngEncode(Picture()));
  const auto& p = rec[0]->Points;
  // The recorded corners may come in either order, while an SVG image needs its top left corner
  // and sizes that are not negative.
  EXPECT_NEAR(std::stod(images[0]->GetAttribute("x")), std::min(p[0].X, p[1].X), 0.5);
  EXPECT_NEAR(std::stod(images[0]->GetAttribute("y")), std::min(p[0].Y, p[1].Y), 0.5);
  EXPECT_NEAR(std::stod(images[0]->GetAttribute("width")), std::fabs(p[1].X - p[0].X), 0.5);
  EXPECT_NEAR(std::stod(images[0]->GetAttribute("height")), std::fabs(p[1].Y - p[0].Y), 0.5);
  EXPECT_EQ(images[0]->GetAttribute("transform"), "");

  // A mirrored picture is flipped about its own centre.
  TMemoryStream s;
  TSvgCanvas c(&s, 100, 100);
  c.BeginPage();
  // The first corner lies to the right of the second, which asks for a mirrored picture. Its
  // centre is x = 500, so the expected matrix maps x to 1000 - x: 900 goes to 100 and 100 to 900.
  c.DrawRaster(900, 100, 100, 300, Picture());
  c.EndPage();
  auto doc = ParseXml(s.DataString());
  const auto img = Elements(doc->GetDocumentElement(), "image");
  ASSERT_EQ(img.size(), 1u);
  EXPECT_EQ(Numbers(img[0]->GetAttribute("transform")),
            (std::vector<double>{-1, 0, 0, 1, 1000, 0}));
}

TEST(SvgCanvas, BadTextAndHugeCoordinatesStillGiveAWellFormedFile) {
  TMemoryStream s;
  auto canvas = ExportG::SVGCanvasClass.Create(&s, 250, 179);
  TGraphM g;
  g.SetCurrentCanvas(canvas.get());
  g.Start();
  g.Map(0, 10, 0, 1);
  // The literal is split because a hex escape takes in every hex digit that follows: "\x01b" would
  // be a single escape. \xC3 opens a two-byte UTF-8 sequence that "(" cannot complete, so it
  // becomes U+FFFD and "(" stays, while \x01 is dropped.
  g.Text(1, 0.5,
         "a\x01"
         "b\xC3\x28"
         "c");
  g.Point(1, 0.5);
  // These two joins lie far beyond the page, one in x and one in y; both must stay in the path as
  // points with finite, limited coordinates.
  g.Join(1e300, 0.5);
  g.Join(2, -1e300);
  g.Finish();
  ovXMLRead::TDocumentPtr doc;
  ASSERT_NO_THROW(doc = ParseXml(s.DataString()));
  const auto texts = Elements(doc->GetDocumentElement(), "text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(TextOf(texts[0]), "ab\xEF\xBF\xBD(c");
  const auto paths = Elements(doc->GetDocumentElement(), "path");
  ASSERT_EQ(paths.size(), 1u);
  const auto pts = PathPoints(paths[0]->GetAttribute("d"));
  ASSERT_EQ(pts.size(), 3u);
  for (const auto& p : pts) {
    EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
    EXPECT_LE(std::fabs(p.X), 1e7);
    EXPECT_LE(std::fabs(p.Y), 1e7);
  }
  // The point at x = 1e300 must remain right of the page edge at 25000.
  EXPECT_GT(pts[1].X, 25000); // clamped, not wrapped
}
