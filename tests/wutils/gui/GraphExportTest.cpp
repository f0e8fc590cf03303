// What the plot control writes: bitmaps that decode at its size with the
// drawing where the screen has it, vector files through the export
// classes at the page size, the text form, the clipboard picture, and a
// failed export that leaves the old file alone.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/ExportG.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphB.h"

namespace {

// Checks the files and pictures a TGraphB writes against a result obtained by a second route.
// Bitmaps are loaded back and searched for dark pixels along a line that a separate TGraphM
// places; vector and text files must equal, byte for byte, what a canvas driven directly produces.
// The flags record which output the callback was told it draws for. They start out true, so a
// callback that never ran fails the checks for false.
struct TKinds {
  bool Screen = true, Printer = true, Clipboard = true;
};

void Diagonal(TGraphM& m) {
  m.Map(0, 1, 0, 1);
  m.Point(0, 0);
  m.Join(1, 1);
}

std::string ReadAll(const std::string& name) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Dark(const QImage& im, int x, int y) {
  return qGray(im.pixel(x, y)) < 100;
}

} // namespace

TEST(GraphExport, BitmapsDecodeAtTheWidgetSize) {
  TGraphB g;
  g.resize(320, 240);
  TKinds kinds;
  g.OnReplot = [&](TGraphM& m) {
    kinds = {m.IsScreen(), m.IsPrinter(), m.IsClipboard()};
    Diagonal(m);
  };
  QTemporaryDir dir;
  for (const char* ext : {".png", ".jpg", ".bmp"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir.filePath(QStringLiteral("plot")).toStdString() + ext;
    // Back to all true, so the flags of the previous format cannot pass for this one's.
    kinds = {};
    g.ExportToFile(name);
    EXPECT_FALSE(kinds.Screen || kinds.Printer || kinds.Clipboard);
    QImage im(QString::fromStdString(name));
    ASSERT_EQ(im.size(), g.PaintRect().size());
    // The diagonal of the plot area, from its bottom-left to its top-right.
    TGraphM probe;
    // The canvas has the image's size, so the probe's pixel coordinates apply to the image
    // directly. They are read once Diagonal has set the map.
    TRecordingCanvas rc(im.width(), im.height());
    probe.SetCurrentCanvas(&rc);
    probe.Start();
    Diagonal(probe);
    const double x1 = probe.ProcX(0), y1 = probe.ProcY(0), x2 = probe.ProcX(1), y2 = probe.ProcY(1);
    probe.Finish();
    // i is the percentage along the line: 25 points from 2 to 98, leaving out the ends.
    for (int i = 2; i <= 98; i += 4) {
      const int px = int(std::lround(x1 + (x2 - x1) * i / 100));
      const int py = int(std::lround(y1 + (y2 - y1) * i / 100));
      bool found = false;
      for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx)
          found = Dark(im, px + dx, py + dy);
      EXPECT_TRUE(found) << i;
    }
  }
}

TEST(GraphExport, VectorFilesAndTextGoThroughTheExportClasses) {
  TGraphB g;
  g.resize(320, 240);
  // At 5:3 the page differs in shape from the 4:3 widget, so a file laid out by the widget's size
  // would not match.
  g.PageWidthMM = 200;
  g.PageHeightMM = 120;
  auto draw = [](TGraphM& m) {
    Diagonal(m);
    m.Title1("Export");
    m.Symbol(0.5, 0.5, 0, 1, 0, true);
  };
  g.OnReplot = draw;
  QTemporaryDir dir;
  for (const char* ext : {".svg", ".xfig", ".emf", ".wmf", ".txt"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir.filePath(QStringLiteral("plot")).toStdString() + ext;
    g.ExportToFile(name);

    const TStreamCanvasClass& cls = ExportG::GetStreamCanvasClassFromFileName(name);
    TMemoryStream expected;
    {
      // The canvas is destroyed at the end of this block, before the stream is compared, so
      // anything it writes on closing is included.
      auto canvas = cls.Create(&expected, 200, 120);
      TGraphM m;
      // Texts scale with the output: 10 points on a 250 mm page.
      m.Font.Size = 10.0 * 200 / 250;
      m.SetCurrentCanvas(canvas.get());
      if (&cls == &TTextCanvas::Class) m.SetTextStream(&expected, false);
      m.Start();
      draw(m);
      m.Finish();
      m.SetTextStream(nullptr, false);
      m.SetCurrentCanvas(nullptr);
    }
    // Without this, a missing file would match an empty expectation.
    ASSERT_FALSE(expected.DataString().empty());
    EXPECT_EQ(ReadAll(name), expected.DataString());
  }
  const std::string pptx = dir.filePath(QStringLiteral("plot.pptx")).toStdString();
  g.ExportToFile(pptx);
  // A .pptx is a zip package, which begins with these two letters.
  EXPECT_EQ(ReadAll(pptx).substr(0, 2), "PK");
}

TEST(GraphExport, FailedExportKeepsTheOldFile) {
  TGraphB g;
  g.resize(200, 150);
  QTemporaryDir dir;
  const std::string name = dir.filePath(QStringLiteral("kept.svg")).toStdString();
  {
    std::ofstream f(name);
    f << "old";
  }
  g.OnReplot = [](TGraphM&) { throw EReportException("bad range"); };
  EXPECT_THROW(g.ExportToFile(name), EReportException);
  EXPECT_EQ(ReadAll(name), "old");
  // Hidden files count too: a leftover temporary file would make it two.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

  // A folder that is not there: the system's message through the prompts.
  g.OnReplot = Diagonal;
  TScriptedPrompts prompts;
  prompts.Files.push_back(dir.filePath(QStringLiteral("none/plot.png")).toStdString());
  Prompts::TScopedPrompts scoped(prompts);
  g.ExecuteExport();
  ASSERT_EQ(prompts.Asked.size(), 2u);
  EXPECT_EQ(prompts.Asked[1].rfind("ErrorBox: ", 0), 0u) << prompts.Asked[1];
  EXPECT_NE(prompts.Asked[1].find("none/plot.png"), std::string::npos);
}

TEST(GraphExport, ClipboardPictureIsDrawnForTheClipboard) {
  TGraphB g;
  g.resize(260, 180);
  TKinds kinds;
  g.OnReplot = [&](TGraphM& m) {
    kinds = {m.IsScreen(), m.IsPrinter(), m.IsClipboard()};
    Diagonal(m);
  };
  const QImage im = g.ClipboardImage();
  EXPECT_EQ(im.size(), g.PaintRect().size());
  // This alone would hold without any drawing, as the flag starts true; the next check shows that
  // the callback ran.
  EXPECT_TRUE(kinds.Clipboard);
  EXPECT_FALSE(kinds.Screen || kinds.Printer);
}
