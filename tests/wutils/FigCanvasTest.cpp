/*
 * Reads the exported Fig text back with a small parser and compares it with the same drawing on a
 * recording canvas. Parse splits the text into header, colour table and objects, noting on the way
 * any colour used before its definition; the tests then pair the file's polylines and texts with
 * the recorded calls by position, so both must come in drawing order. Recorded points are in 0.01
 * mm and file points in 1/1200 inch, hence the scaling before they are compared. Separate tests
 * cover string escapes, extreme coordinates and conversion by fig2dev.
 */
#include "wutils/FigCanvas.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/wutils/ExportFixture.h"
#include "wutils/ExportG.h"

using namespace ExportFixture;

namespace {

struct TFigObject {
  std::vector<std::string> Fields; // of the object's first line
  std::vector<TDevPoint> Points;   // of a polyline
  int Depth = 0;                   // compound nesting
};

struct TFigFile {
  std::vector<std::string> Header; // the nine lines before the objects
  std::map<int, std::string> Colours;
  std::vector<TFigObject> Objects;
  std::vector<std::string> Faults; // colours used before or without their definition
};

// Splits at any white space, so a text object's string is spread over several fields, and the last
// of them holds its end.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> r;
  std::string w;
  while (in >> w)
    r.push_back(w);
  return r;
}

// Relies on the line order of the file: nine header lines, then objects, with a polyline's points
// on the lines straight after its own. Lines that are not colours or compound brackets become
// objects carrying the nesting depth at that place.
TFigFile Parse(const std::string& text) {
  TFigFile f;
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 9 && std::getline(in, line); ++i)
    f.Header.push_back(line);
  int depth = 0;
  auto use = [&f](const std::string& n) {
    const int c = std::stoi(n);
    // Numbers up to 31 are the format's predefined colours; from 32 on a colour object must have
    // come earlier in the file.
    if (c > 31 && !f.Colours.count(c)) f.Faults.push_back("colour " + n);
  };
  while (std::getline(in, line)) {
    const auto w = Split(line);
    if (w.empty()) continue;
    if (w[0] == "0") {
      f.Colours[std::stoi(w[1])] = w[2];
    } else if (w[0] == "6") {
      ++depth;
    } else if (w[0] == "-6") {
      --depth;
    } else {
      TFigObject o{w, {}, depth};
      if (w[0] == "2" || w[0] == "1") {
        use(w[4]);
        // Field 8 is the area fill, and -1 means unfilled, in which case the fill colour has no
        // effect and needs no definition.
        if (w[8] != "-1") use(w[5]);
      }
      if (w[0] == "4") use(w[2]);
      if (w[0] == "2") {
        const int n = std::stoi(w.back());
        std::vector<double> v;
        // The point count ends the object's first line, but the coordinates may wrap over several
        // lines, so reading goes on until 2n numbers are in: 3 points need 6.
        while (int(v.size()) < 2 * n && std::getline(in, line))
          for (const auto& t : Split(line))
            v.push_back(std::stod(t));
        for (size_t k = 0; k + 1 < v.size(); k += 2)
          o.Points.push_back({v[k], v[k + 1]});
      }
      f.Objects.push_back(std::move(o));
    }
  }
  return f;
}

} // namespace

TEST(FigCanvas, HeaderColoursAndPolylinesMatchTheRecording) {
  TRecorded rec;
  const std::string text = Export(ExportG::XFigCanvasClass);
  ASSERT_EQ(text.rfind("#FIG 3.2", 0), 0u);
  const TFigFile f = Parse(text);
  ASSERT_EQ(f.Header.size(), 9u);
  EXPECT_EQ(f.Header[8], "1200 2"); // units per inch, origin top left
  EXPECT_TRUE(f.Faults.empty()) << f.Faults.front();

  std::vector<const TFigObject*> lines;
  // Depth 0 leaves out lines inside compounds, which belong to marks and have no recorded polyline
  // to pair with.
  for (const auto& o : f.Objects)
    if (o.Depth == 0 && o.Fields[0] == "2" && o.Fields[1] == "1") lines.push_back(&o);
  const auto recLines = rec.Of(K::Polyline);
  ASSERT_EQ(lines.size(), recLines.size());
  bool sawPen1 = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    // There are 2540 recorded units to the inch, so the page width of 25000 becomes about 11811.
    // File coordinates are whole numbers, which explains the tolerance of half a unit below.
    const auto expected = Scaled(recLines[i]->Points, 1200.0 / 2540);
    ASSERT_EQ(lines[i]->Points.size(), expected.size()) << i;
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_NEAR(lines[i]->Points[k].X, expected[k].X, 0.5) << i << " " << k;
      EXPECT_NEAR(lines[i]->Points[k].Y, expected[k].Y, 0.5) << i << " " << k;
    }
    // line_style: dashed for pattern 1, solid for 0.
    EXPECT_EQ(lines[i]->Fields[2], recLines[i]->Pattern == 1 ? "1" : "0") << i;
    if (recLines[i]->PenColour == DefaultPenColour[1]) {
      sawPen1 = true;
      // Pen colours keep red in the low byte, so 0x000080 is written as #800000.
      EXPECT_EQ(f.Colours.at(std::stoi(lines[i]->Fields[4])), "#800000");
    }
  }
  EXPECT_TRUE(sawPen1);
  // Marks are compounds; the picture is its frame, a box.
  int boxes = 0;
  for (const auto& o : f.Objects)
    boxes += o.Fields[0] == "2" && o.Fields[1] == "2";
  EXPECT_EQ(boxes, 1);
}

TEST(FigCanvas, TextsAreTerminatedAndEscaped) {
  TRecorded rec;
  const TFigFile f = Parse(Export(ExportG::XFigCanvasClass));
  std::vector<const TFigObject*> texts;
  for (const auto& o : f.Objects)
    if (o.Fields[0] == "4") texts.push_back(&o);
  const auto recTexts = rec.Of(K::Text);
  ASSERT_EQ(texts.size(), recTexts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto& w = texts[i]->Fields;
    EXPECT_EQ(w.back().substr(w.back().size() - 4), "\\001") << i;
    // Sub-type 0/1/2 is the horizontal justification; the angle is in radians.
    EXPECT_EQ(w[1], std::to_string(GStyles::HorizontalJustify(recTexts[i]->Justify)));
    EXPECT_NEAR(std::stod(w[7]), recTexts[i]->Angle * M_PI / 180, 1e-4);
  }
  // ISO 8859-1 with characters above 127 and the backslash as escapes.
  const struct {
    std::string In, Out;
  } cases[] = {
      {Escaped, "A & <B> \"\\305\"\\001"},
      {"a\\b", "a\\\\b\\001"},
      // Controls dropped; bad UTF-8 and the euro sign are no Latin-1 characters.
      {"\x01x\x02"
       "\xC3\x28",
       "x?(\\001"},
      {"\xE2\x82\xAC", "?\\001"},
  };
  // The first case shows the octal escape: the two UTF-8 bytes C3 85 are the character 197, which
  // is 305 in octal. The closing \001 is part of the returned string.
  for (const auto& c : cases)
    EXPECT_EQ(TFigCanvas::FigString(c.In), c.Out) << c.In;
}

TEST(FigCanvas, HugeCoordinatesStayFinite) {
  TMemoryStream s;
  TFigCanvas c(&s, 250, 179);
  TGraphM g;
  g.SetCurrentCanvas(&c);
  g.Start();
  g.Map(0, 10, 0, 1);
  g.Point(1, 0.5);
  g.Join(1e300, -1e300);
  g.Finish();
  const TFigFile f = Parse(s.DataString());
  ASSERT_EQ(f.Objects.size(), 1u);
  ASSERT_EQ(f.Objects[0].Points.size(), 2u);
  // The bound is the right edge of the page, about 11811 units, so the point must stay beyond the
  // page; the upper bound of 1e9 still fits a 32-bit integer.
  EXPECT_GT(f.Objects[0].Points[1].X, 25000 * 1200 / 2540.0); // clamped, not wrapped
  EXPECT_LE(f.Objects[0].Points[1].X, 1e9);
  EXPECT_GT(f.Objects[0].Points[1].Y, 0); // y grows downwards
}

TEST(FigCanvas, Fig2devConvertsTheFile) {
  ORVANTE_NEED_TOOL("fig2dev");
  const std::string in = TempFile("fixture.fig"), out = TempFile("fixture_fig.svg");
  WriteFile(in, Export(ExportG::XFigCanvasClass));
  std::string log;
  // The tool's output goes into the failure message, and its exit status alone is not trusted: the
  // result must also parse as XML.
  EXPECT_EQ(RunTool("fig2dev -L svg '" + in + "' '" + out + "'", &log), 0) << log;
  EXPECT_NO_THROW(ParseXml(ReadFile(out)));
  std::remove(in.c_str());
  std::remove(out.c_str());
}
