// The plot control windows place: its edit commands by name, the picture
// on the clipboard, printing to a PDF file, and its screenshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>

#include "tests/gui/GuiTest.h"
#include "tests/wutils/ExportFixture.h"
#include "wutils/gui/GraphD.h"

namespace {

// Drives a TGraphD through its OnReplot callback: the control hands over a TGraphM, the test draws
// on it, and flags captured in the callback tell whether the clipboard or the printer asked for
// the drawing. Commands are looked up and called by name through Qt's meta-object. The PDF is
// judged with external programs, so those checks depend on what the machine has installed.
void Plot(TGraphM& m) {
  m.Map(0, 10, 0, 1);
  m.Scales("x / cm-1", "Intensity");
  m.Title1("Printed title");
  m.Style(1);
  m.Point(0, 0.1);
  // x runs from 0.05 to 10, the map's right edge, and 0.5 ± 0.4 keeps y between 0.1 and 0.9,
  // inside the map.
  for (int i = 1; i <= 200; ++i)
    m.Join(i / 20.0, 0.5 + 0.4 * std::sin(i / 10.0));
  for (int i = 0; i < 5; ++i)
    m.Symbol(1 + 2 * i, 0.2, i, i, 0, true);
}

// Standard output of a command, empty when it cannot run.
std::string Output(const std::string& command) {
  std::string out;
  // The shell opens the pipe even for an unknown program; with its error message discarded, the
  // result is then empty.
  if (FILE* f = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      out.append(buf, n);
    pclose(f);
  }
  return out;
}

} // namespace

TEST(GraphD, EditCommandsByName) {
  TGraphD g;
  for (const char* name : {"CopyToClipboard", "Print", "PrintPreview"})
    EXPECT_GE(g.metaObject()->indexOfMethod(
                  QMetaObject::normalizedSignature((std::string(name) + "()").c_str())),
              0)
        << name;
  for (const char* name : {"CanCopyToClipboard", "CanPrint"}) {
    bool result = false;
    EXPECT_TRUE(
        QMetaObject::invokeMethod(&g, name, Qt::DirectConnection, Q_RETURN_ARG(bool, result)))
        << name;
  }
  // The call returns false when no invokable method of that name without arguments exists.
  for (const char* name : {"SelectAll", "Undo", "Redo", "ClearSelection", "PasteFromClipboard",
                           "CanPasteFromClipboard"})
    EXPECT_FALSE(QMetaObject::invokeMethod(&g, name, Qt::DirectConnection)) << name;
  QWidget* w = &g;
  EXPECT_NE(dynamic_cast<TGraphI*>(w), nullptr);
}

TEST(GraphD, CopyToClipboardLeavesThePicture) {
  TGraphD g;
  g.resize(300, 200);
  bool clipboard = false;
  // The flag is accumulated, so a later replot for another output cannot clear it.
  g.OnReplot = [&](TGraphM& m) {
    clipboard = clipboard || m.IsClipboard();
    Plot(m);
  };
  ASSERT_TRUE(QMetaObject::invokeMethod(&g, "CopyToClipboard", Qt::DirectConnection));
  EXPECT_TRUE(clipboard);
  const QImage im = QGuiApplication::clipboard()->image();
  EXPECT_EQ(im.size(), g.PaintRect().size());
}

TEST(GraphD, PrintsOnePageToPdf) {
  TGraphD g;
  g.resize(400, 300);
  bool printer = false;
  double w = 0, h = 0;
  g.OnReplot = [&](TGraphM& m) {
    // Sizes are taken in the printer's pass alone; a replot for the screen would overwrite them.
    if (m.IsPrinter()) {
      printer = true;
      w = m.OutputWidth();
      h = m.OutputHeight();
    }
    Plot(m);
  };
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("plot.pdf"));
  QPrinter qp(QPrinter::HighResolution);
  qp.setOutputFormat(QPrinter::PdfFormat);
  qp.setOutputFileName(pdf);
  g.PrintTo(qp);
  EXPECT_TRUE(printer);
  // The page's aspect kept, at 0.9 of the printable area on one side.
  EXPECT_NEAR(h / w, g.PageHeightMM / g.PageWidthMM, 1e-3);
  const QRectF area = qp.pageLayout().paintRectPixels(qp.resolution());
  EXPECT_TRUE(std::abs(w - 0.9 * area.width()) < 2 || std::abs(h - 0.9 * area.height()) < 2)
      << w << " " << h;
  const std::string info = Output("pdfinfo '" + pdf.toStdString() + "'");
  if (info.empty()) GTEST_SKIP() << "pdfinfo is not installed";
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  // "Pages:" has 6 characters, and stoi skips the blanks before the number.
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 1) << info;
  EXPECT_NE(Output("pdftotext '" + pdf.toStdString() + "' -").find("Printed title"),
            std::string::npos);
}

TEST(GraphD, Screenshot) {
  TGraphD g;
  g.resize(800, 573);
  g.OnReplot = ExportFixture::Plot;
  EXPECT_EQ(GuiTest::Screenshot(&g, "GraphD"), "");
}
