/*
 * Pins down the style objects, mark types, legend escapes and default colours that graphs draw
 * with, then the fixed font model and the choice of an export class from a file name. The style
 * tests count OnChange calls, because a notification must follow a real change and not a repeated
 * value. Other tests compare whole tables, so reordering an enumeration or a palette shows up
 * here. The last one also makes a canvas from each class it looks up and runs an empty page
 * through it.
 */
#include "wutils/GStyles.h"

#include <gtest/gtest.h>

#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/ExCanvas.h"
#include "wutils/ExportG.h"
#include "wutils/GraphI.h"

TEST(GStyles, SetColourNotifiesOncePerChange) {
  TLineStyle s(0x10, 0, 0);
  int n = 0;
  s.OnChange = [&n](TGStyle&) { ++n; };
  s.SetColour(0x10);
  EXPECT_EQ(n, 0);
  s.SetColour(0x20);
  EXPECT_EQ(n, 1);
  s.SetColour(0x20);
  EXPECT_EQ(n, 1);
  s.SetColour(0x30);
  EXPECT_EQ(n, 2);
  s.SetPattern(8);
  EXPECT_EQ(n, 3);
  // Pattern 8 is the highest accepted; a rejected value must leave the old one in place.
  EXPECT_THROW(s.SetPattern(9), ERangeError);
  EXPECT_EQ(s.Pattern(), 8);
}

TEST(GStyles, AssignCopiesEverything) {
  TLineStyle a(0x123456, 2.5, 4), b;
  int n = 0;
  b.OnChange = [&n](TGStyle&) { ++n; };
  b.Assign(a);
  EXPECT_EQ(b.Colour(), 0x123456);
  EXPECT_EQ(b.Width(), 2.5);
  EXPECT_EQ(b.Pattern(), 4);
  // Colour, width and pattern all differ from the defaults, yet the copy notifies once, not once
  // per field. Assigning equal values again, as below, stays silent.
  EXPECT_EQ(n, 1);
  b.Assign(a);
  EXPECT_EQ(n, 1);

  TMarkStyle m(0xFF, TMarkType::mtFCircle, 2.5f, true), k;
  k.Assign(m);
  EXPECT_EQ(k.Colour(), 0xFF);
  EXPECT_EQ(k.MarkType(), TMarkType::mtFCircle);
  EXPECT_EQ(k.Size(), 2.5f);
  EXPECT_TRUE(k.DotAtCentre());
}

TEST(GStyles, MarkTypesAndLegendEscapes) {
  const char* names[] = {"mtDiamond",  "mtPlus",        "mtBox",        "mtCross",
                         "mtTriangle", "mtStar",        "mtITriangle",  "mtCircle",
                         "mtFDiamond", "mtFBox",        "mtFTriangle",  "mtFITriangle",
                         "mtFCircle",  "mtWhiteCircle", "mtPlusCircle", "mtMinusCircle",
                         "mtVbar",     "mtHbar",        "mtDot",        "mtXMajor",
                         "mtXMinor",   "mtYMajor",      "mtYMinor"};
  ASSERT_EQ(Gmarks::NMarkTypes, 23);
  // The ordinals matter beyond the names, since a legend escape stores the ordinal itself. A new
  // type inserted in the middle would change the marks of existing texts.
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(Gmarks::MarkTypeInfo.Name(i), names[i]);
    EXPECT_FALSE(Gmarks::Outline(TMarkType(i)).empty()) << names[i];
  }
  EXPECT_EQ(int(TMarkType::mtYMinor), 22);
  EXPECT_EQ(int(Gmarks::FirstMark), 0);
  EXPECT_EQ(int(Gmarks::LastMark), 15);
  // Automatic marks cycle through ordinals 0 to 15 and wrap at both ends; the bars, the dot and
  // the axis ticks from 16 on are left out.
  EXPECT_EQ(Gmarks::CycledMark(16), Gmarks::FirstMark);
  EXPECT_EQ(Gmarks::CycledMark(-1), Gmarks::LastMark);

  // Each part holds a text and the mark that follows it, so two escapes give two parts, with no
  // empty third one after the final mark.
  const auto p = Gmarks::SplitLegend("A" + Gmarks::MarkEscape(TMarkType::mtDiamond) + "B" +
                                     Gmarks::MarkEscape(TMarkType::mtBox));
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].Text, "A");
  EXPECT_EQ(p[0].Mark, 0);
  EXPECT_EQ(p[1].Text, "B");
  EXPECT_EQ(p[1].Mark, 2);
  // An ordinal that is no mark, or an escape that is not closed, is text.
  EXPECT_EQ(Gmarks::SplitLegend(std::string("x\x01\x40\x00y", 5))[0].Mark, -1);
  EXPECT_EQ(Gmarks::SplitLegend("x\x01\x02y")[0].Text, "x\x01\x02y");
}

TEST(GStyles, DefaultPenColours) {
  // Red is in the low byte: 0x0000FF is pure red and 0xFF0000 pure blue.
  const int32_t expected[16] = {0x000000, 0x000080, 0x008000, 0x00A5FF, 0x800000, 0x800080,
                                0x808000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0x808080,
                                0x2D52A0, 0x008080, 0xFFFF00, 0xFFFFFF};
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(DefaultPenColour[size_t(i)], expected[i]);
  TGraphI g;
  // Going past 16 checks the wrap: style 17 has the colour of entry 1.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(g.GetLineStyles(i).Colour(), expected[i % 16]);
    EXPECT_EQ(g.GetMarkStyle(i).Colour(), expected[i % 16]);
  }
}

TEST(GStyles, FixedFontModelAndCanvasKinds) {
  TNullCanvas c(nullptr, 250, 179);
  EXPECT_EQ(c.DeviceWidth(), 25000);
  EXPECT_EQ(c.DeviceHeight(), 17900);
  EXPECT_EQ(c.Kind(), TCanvasKind::ckFile);
  // This comes to about 352.78 units, so a character is about 194.03 wide and a cell about 423.33
  // high.
  const double em = 10 * 25.4 / 72 * 100; // 10 pt in 0.01 mm
  EXPECT_DOUBLE_EQ(c.AvCharWidth(), 0.55 * em);
  EXPECT_DOUBLE_EQ(c.CellHeight(), 1.2 * em);
  EXPECT_DOUBLE_EQ(c.TextExtent("ab\xC3\xA9").X, 3 * 0.55 * em); // UTF-8 counts characters
  TRecordingCanvas printer(100, 100, 10, TCanvasKind::ckPrinter);
  TGraphI g;
  g.SetCurrentCanvas(&printer);
  EXPECT_TRUE(g.IsPrinter());
  EXPECT_FALSE(g.IsScreen());
  EXPECT_FALSE(g.IsClipboard());
  g.SetCurrentCanvas(nullptr);
  EXPECT_FALSE(g.IsPrinter());
}

TEST(ExportG, CanvasClassFromFileName) {
  struct Case {
    const char* name;
    const TStreamCanvasClass* cls;
  };
  const Case cases[] = {
      {"plot.svg", &ExportG::SVGCanvasClass}, {"PLOT.SVG", &ExportG::SVGCanvasClass},
      {"a.xfig", &ExportG::XFigCanvasClass},  {"a.emf", &ExportG::EMFCanvasClass},
      {"a.WMF", &ExportG::WMFCanvasClass},    {"a.pptx", &ExportG::PPTXCanvasClass},
      {"a.txt", &TTextCanvas::Class},         {"", &TTextCanvas::Class},
      {"a.fig", &TTextCanvas::Class},         {"dir.svg/plot", &TTextCanvas::Class},
  };
  // Case is ignored, and an unknown or missing extension falls back to the text canvas. A dot in a
  // folder name is not an extension, so dir.svg/plot is no SVG file.
  for (const Case& c : cases)
    EXPECT_EQ(&ExportG::GetStreamCanvasClassFromFileName(c.name), c.cls) << c.name;

  // Each class makes a canvas of its own type that writes its format.
  for (const Case& c : cases) {
    TMemoryStream s;
    auto canvas = c.cls->Create(&s, 250, 170);
    ASSERT_NE(canvas, nullptr) << c.name;
    EXPECT_EQ(canvas->Stream(), &s);
    EXPECT_DOUBLE_EQ(canvas->DeviceWidth(), 25000);
    EXPECT_DOUBLE_EQ(canvas->DeviceHeight(), 17000);
    canvas->BeginPage();
    canvas->EndPage();
    // The size is read while the canvas still exists, so a format must have written its output by
    // EndPage. The text canvas writes nothing for an empty page.
    EXPECT_EQ(s.Size() > 0, c.cls != &TTextCanvas::Class) << c.name;
  }
}
