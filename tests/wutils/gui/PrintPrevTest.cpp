// The print preview of a graph: one page drawn as a printer page, turned to
// landscape and back, the plot's size and place on the page, a PDF printed
// from it, the graph's command that opens it, and its picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <QApplication>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "tests/gui/GuiTest.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/PrintPrev.h"

namespace {

// What the printer replots saw.
struct TPrinted {
  int Replots = 0;
  // Starts true because later replots are and-ed into it. It is also true when nothing was drawn,
  // so it means something only together with Replots.
  bool AllPrinter = true;
  // In the output's own dots, taken from the latest replot that was not for the screen.
  double Width = 0, Height = 0;
};

// The curve stays between 0.1 and 0.9, inside the mapped range, and its last point is 200 / 20 =
// 10, the right edge. The PDF test searches for the title, so the two texts must agree.
void Plot(TGraphM& m) {
  m.Map(0, 10, 0, 1);
  m.Scales("x / cm-1", "Intensity");
  m.Title1("Preview title");
  m.Style(1);
  m.Point(0, 0.5);
  for (int i = 1; i <= 200; ++i)
    m.Join(i / 20.0, 0.5 + 0.4 * std::sin(i / 10.0));
}

// P keeps a pointer to G, so G is declared first and outlives it. The replot handler captures
// this, so a setup must stay where it was built.
struct TSetup {
  TGraphD G;
  TGraphPrintPreview P;
  TPrinted Printed;
  TSetup() {
    G.resize(400, 300);
    G.OnReplot = [this](TGraphM& m) {
      // Screen replots of the graph are drawn but not recorded, which keeps the counts to page
      // output.
      if (!m.IsScreen()) {
        ++Printed.Replots;
        Printed.AllPrinter = Printed.AllPrinter && m.IsPrinter();
        Printed.Width = m.OutputWidth();
        Printed.Height = m.OutputHeight();
      }
      Plot(m);
    };
    P.Graph = &G;
    // Fixes the paper whatever the machine's default is; the PDF test relies on A4 measures.
    P.Printer().setPageSize(QPageSize(QPageSize::A4));
  }
  // The second round handles events that the first may leave queued, so the page is drawn before a
  // test reads the counts.
  void Show() {
    P.show();
    QApplication::processEvents();
    QApplication::processEvents();
  }
  // Printer dots per millimetre, from dots per inch: 300 / 25.4 is about 11.8.
  double Dots() { return P.Printer().resolution() / 25.4; }
  QRectF Printable() { return P.Printer().pageLayout().paintRectPixels(P.Printer().resolution()); }
};

// Returns the command's standard output and drops its error output. A pipe that can't be opened
// and a tool that isn't installed both give an empty string, which the PDF test uses to skip.
std::string Output(const std::string& command) {
  std::string out;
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

TEST(GraphPrintPreview, OnePageLandscapeAndBackThenCloses) {
  TSetup s;
  s.Show();
  EXPECT_EQ(s.P.PageCount(), 1);
  // How often the preview draws a page is not fixed, so the test asks for at least one replot here
  // and for more than before after a turn.
  EXPECT_GE(s.Printed.Replots, 1);
  EXPECT_TRUE(s.Printed.AllPrinter);
  EXPECT_FALSE(s.P.Landscape());
  const QRectF portrait = s.Printable();
  EXPECT_LT(portrait.width(), portrait.height());

  const int before = s.Printed.Replots;
  s.P.findChild<QPushButton*>(QStringLiteral("Landscape"))->click();
  QApplication::processEvents();
  EXPECT_TRUE(s.P.Landscape());
  EXPECT_GT(s.Printable().width(), s.Printable().height());
  EXPECT_GT(s.Printed.Replots, before) << "the page is drawn again";
  EXPECT_EQ(s.P.PageCount(), 1);

  s.P.findChild<QPushButton*>(QStringLiteral("Portrait"))->click();
  QApplication::processEvents();
  EXPECT_FALSE(s.P.Landscape());
  EXPECT_EQ(s.Printable().size(), portrait.size());

  s.P.findChild<QPushButton*>(QStringLiteral("Close"))->click();
  EXPECT_FALSE(s.P.isVisible());
  EXPECT_EQ(s.P.result(), QDialog::Rejected);
}

TEST(GraphPrintPreview, SizeAndPlaceOfThePlot) {
  TSetup s;
  const QRectF page = s.Printable();
  const double aspect = s.G.PageHeightMM / s.G.PageWidthMM;
  // Default: 0.9 of the printable width (a portrait page is narrower than
  // the plot's aspect asks), the graph's aspect, centred.
  QRectF r = s.P.PlotRect();
  EXPECT_NEAR(r.width(), 0.9 * page.width(), 1);
  EXPECT_NEAR(r.height(), r.width() * aspect, 1);
  // The plot's rectangle is measured from the corner of the printable area, not of the paper, so
  // its centre is compared with half the printable size and no margin is added.
  EXPECT_NEAR(r.center().x(), page.width() / 2, 1);
  EXPECT_NEAR(r.center().y(), page.height() / 2, 1);

  // A width of its own, the height by the aspect; then margins.
  s.P.WidthMM = 100;
  s.P.LeftMM = 10;
  s.P.TopMM = 20;
  r = s.P.PlotRect();
  EXPECT_NEAR(r.width(), 100 * s.Dots(), 1);
  EXPECT_NEAR(r.height(), 100 * aspect * s.Dots(), 1);
  EXPECT_NEAR(r.left(), 10 * s.Dots(), 1);
  EXPECT_NEAR(r.top(), 20 * s.Dots(), 1);
  s.Show();
  EXPECT_NEAR(s.Printed.Width, 100 * s.Dots(), 1) << "the printer replot draws at that size";

  // A plot wider than the page is kept on it.
  s.P.WidthMM = 5000;
  // PlotRect works from the current fields, so the new width counts without showing the dialog
  // again. The small allowance covers rounding.
  EXPECT_LE(s.P.PlotRect().right(), page.width() + 1e-6);

  s.P.WidthMM = 100;
  // Centre drops the margins set above but keeps the width of 100; Default gives up the width as
  // well.
  s.P.findChild<QPushButton*>(QStringLiteral("Centre"))->click();
  r = s.P.PlotRect();
  EXPECT_NEAR(r.width(), 100 * s.Dots(), 1);
  EXPECT_NEAR(r.center().x(), page.width() / 2, 1);
  s.P.findChild<QPushButton*>(QStringLiteral("Default"))->click();
  EXPECT_NEAR(s.P.PlotRect().width(), 0.9 * page.width(), 1);
  EXPECT_EQ(s.P.WidthMM, TGraphPrintPreview::DefaultSize);
}

TEST(GraphPrintPreview, TypedSizeMovesOffTheDefault) {
  TSetup s;
  s.Show();
  auto* width = s.P.findChild<TFixedSpin*>(QStringLiteral("WidthMM"));
  auto* left = s.P.findChild<TFixedSpin*>(QStringLiteral("LeftMM"));
  ASSERT_TRUE(width && left);
  // Leaving a field as shown keeps the default.
  emit left->Edit()->editingFinished();
  EXPECT_EQ(s.P.LeftMM, TGraphPrintPreview::DefaultMargin);
  width->SetText(QStringLiteral("120"));
  emit width->Edit()->editingFinished();
  EXPECT_EQ(s.P.WidthMM, 120);
  EXPECT_NEAR(s.P.PlotRect().width(), 120 * s.Dots(), 1);
  // The other fields show where the plot now stands: still centred.
  EXPECT_NEAR(left->CurrentValue() * s.Dots(), (s.Printable().width() - 120 * s.Dots()) / 2,
              0.1 * s.Dots());
}

TEST(GraphPrintPreview, PrintsTheLandscapePageToPdf) {
  TSetup s;
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
  s.P.Printer().setOutputFormat(QPrinter::PdfFormat);
  s.P.Printer().setOutputFileName(pdf);
  s.Show();
  s.P.SetLandscape(true);
  // Showing and turning the page have already caused replots; clearing them here makes the count
  // below that of PrintPage alone.
  s.Printed = {};
  s.P.PrintPage();
  EXPECT_EQ(s.Printed.Replots, 1);
  EXPECT_TRUE(s.Printed.AllPrinter);
  const std::string info = Output("pdfinfo '" + pdf.toStdString() + "'");
  if (info.empty()) GTEST_SKIP() << "pdfinfo is not installed";
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  // A4 landscape: 842 x 595 points.
  double w = 0, h = 0;
  const size_t at = info.find("Page size:");
  // Must stop the test here, because the next line uses the position as an offset into the text.
  ASSERT_NE(at, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h), 2) << info;
  // A4 is 297 by 210 mm, and at 72 points to the inch that is 841.9 by 595.3.
  EXPECT_NEAR(w, 842, 2);
  EXPECT_NEAR(h, 595, 2);
  // Finding the title shows that it was printed as text, not as part of a picture.
  EXPECT_NE(Output("pdftotext '" + pdf.toStdString() + "' -").find("Preview title"),
            std::string::npos);
}

TEST(GraphPrintPreview, CancelledPrintAndSetUpChangeNothing) {
  TSetup s;
  s.Show();
  const QPageLayout layout = s.P.Printer().pageLayout();
  for (const char* button : {"Print", "PrintSetup"}) {
    SCOPED_TRACE(button);
    s.Printed = {};
    // Set up before the click, because the click opens a modal dialog and does not return until
    // that is answered.
    auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Reject);
    s.P.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    EXPECT_TRUE(answered->Done);
    EXPECT_EQ(s.Printed.Replots, 0) << "nothing printed or redrawn";
    EXPECT_TRUE(s.P.Printer().pageLayout().isEquivalentTo(layout));
  }
}

TEST(GraphPrintPreview, TheGraphsCommandShowsIt) {
  TGraphD g;
  g.resize(300, 200);
  g.OnReplot = Plot;
  bool ours = false;
  int pages = 0;
  // Runs while the dialog is open, so what the test needs is copied into ours and pages there. The
  // cast gives null for another kind of dialog, and events are processed first so that the page
  // exists when it is counted.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [&](QWidget* w) {
    auto* p = qobject_cast<TGraphPrintPreview*>(w);
    ours = p && p->Graph == &g && p->DefaultFraction == 0.9;
    QApplication::processEvents();
    if (p) pages = p->PageCount();
  });
  // Calls the command by its name and returns false if there is none. The direct connection means
  // that the dialog has been answered by the time the call returns.
  ASSERT_TRUE(QMetaObject::invokeMethod(&g, "PrintPreview", Qt::DirectConnection));
  EXPECT_TRUE(answered->Done);
  EXPECT_TRUE(ours);
  EXPECT_EQ(pages, 1);
}

TEST(GraphPrintPreview, Screenshot) {
  TSetup s;
  s.P.resize(900, 650);
  s.Show();
  EXPECT_EQ(GuiTest::Screenshot(&s.P, "GraphPrintPreview"), "");
}
