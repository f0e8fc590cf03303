// The data-graph window offscreen: the limits it finds from every table
// (manual ends winning, automatic ones written back into the axes dialog),
// the obs - calc pane, the printed page with the fit details (read back
// from a PDF), the copy that holds both panes, the mouse readout, and the
// window's life from the View menu.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrinter>

#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "lforms/BaseGraphC.h"
#include "lforms/DataTable.h"
#include "lutils/InteractiveFit.h"
#include "orvante/app/Main.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/MainMenus.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"
#include "wutils/Prompts.h"
#include "wutils/PropStrm.h"
#include "wutils/gui/FormGrid.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/MDIChildForm.h"
#include "wutils/gui/Split.h"

namespace {

using TKind = TRecordingCanvas::TCall::TKind;

// Gives each test a new graph window, a fresh axes dialog and scripted prompts. The member order
// matters: home is set up first and prompts exists before installed refers to it. Tables and the
// window are raw pointers that the destructor frees through the list of MDI children.
class DataGraph : public testing::Test {
protected:
  DataGraph() : installed(prompts) {
    Axes::FreeAxesDlg();
    DataTable::ResetUntitledCount();
    w = BaseGraphC::ShowBaseGraphChild();
    w->resize(700, 500);
    QApplication::processEvents();
  }
  ~DataGraph() override {
    // Runs from the last child down, so a deletion that shortens the list leaves the indices still
    // to come valid. The axes dialog goes after the windows.
    for (int i = MDIChildForm::GetMDIChildCount() - 1; i >= 0; --i) {
      auto* c = MDIChildForm::GetMDIChildren(i);
      if (auto* t = qobject_cast<TBaseDataChild*>(c)) t->SetModified(false);
      delete c;
    }
    Axes::FreeAxesDlg();
  }
  // Fills a new table from rows of x, y and, when weighted, sigma. Grid cells count from 1, so
  // rows[0][2] lands in row 1, column 3. The fixture's destructor deletes the table, not the
  // caller.
  TBaseDataChild* Table(const std::vector<std::vector<double>>& rows, bool weighted = false) {
    auto* t = new TBaseDataChild;
    t->SetWeighted(weighted);
    for (size_t i = 0; i < rows.size(); ++i)
      for (size_t c = 0; c < rows[i].size(); ++c)
        t->Data->SetValue(int32_t(i) + 1, int32_t(c) + 1, rows[i][c]);
    return t;
  }
  // Gives the table a straight-line fit without running one, by reading a [Fit] section as from a
  // property file. Fifteen digits let values such as 3.25 come back unchanged from the text.
  static void ShowLine(TBaseDataChild& t, double gradient, double intercept) {
    TPropReader r =
        TPropReader::FromText("[Fit]\nFitOK=True\nGradient=" + FloatToStrPrec(gradient, 15) +
                              "\nIntercept=" + FloatToStrPrec(intercept, 15) + "\nSigma=0.5\n");
    t.ReadFitDataFromPropStream(r);
  }
  // One replot of G (or OC) onto a record of the given kind.
  struct Output {
    // The canvas is declared before g and so is destroyed after it; the destructor also detaches
    // it first, so g never points at a canvas that is gone.
    TRecordingCanvas canvas;
    TGraphM g;
    explicit Output(TCanvasKind kind, double width = 2000, double height = 1400)
        : canvas(width, height, 8, kind) {
      g.SetCurrentCanvas(&canvas);
      // This Start is matched by the Finish in Replot, so an Output serves for one replot and the
      // tests make a new one for each.
      g.Start();
    }
    ~Output() { g.SetCurrentCanvas(nullptr); }
    int Count(TKind k) const {
      int n = 0;
      for (const auto& c : canvas.Calls)
        n += c.Kind == k;
      return n;
    }
    // What was drawn, pages aside.
    bool Empty() const {
      for (const auto& c : canvas.Calls)
        if (c.Kind != TKind::BeginPage && c.Kind != TKind::EndPage) return false;
      return true;
    }
    // Finds the first text equal to s as a whole, or null. The result points into canvas.Calls, so
    // it is good only while the Output lives.
    const TRecordingCanvas::TCall* FindText(const std::string& s) const {
      for (const auto& c : canvas.Calls)
        if (c.Kind == TKind::Text && c.Text == s) return &c;
      return nullptr;
    }
  };
  // Draws straight onto the record through the window's replot handlers, without a paint event,
  // and finishes the drawing so that the calls can be examined.
  void Replot(Output& o, bool oc = false) {
    if (oc)
      w->OCReplot(o.g);
    else
      w->GReplot(o.g);
    o.g.Finish();
  }
  // Tags used in these tests: 1 and 2 are the x ends, 3 and 4 the y ends, 5 and 6 the obs - calc
  // ends, 103 the obs - calc label and 105 the title. Switch 150 lets the fitted curve widen y,
  // and 151 adds the fit details to the printed page.
  TAxesDlg& Ax() { return *Axes::AxesDlg(); }

  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed;
  TBaseGraphChild* w;
};

} // namespace

TEST_F(DataGraph, NoTableDrawsNothingOrOnlyTheTitleWithManualXEnds) {
  Ax().SetString(105, "Nothing yet");
  {
    Output o(TCanvasKind::ckScreen);
    Replot(o);
    EXPECT_TRUE(o.Empty());
  }
  Ax().SetAuto(1, false);
  Ax().SetAuto(2, false);
  Ax().SetDouble(1, 2);
  Ax().SetDouble(2, 8);
  Output o(TCanvasKind::ckScreen);
  Replot(o);
  EXPECT_NE(o.FindText("Nothing yet"), nullptr);
  EXPECT_EQ(o.Count(TKind::Polyline), 0); // no axes
  // Without points y falls back to 0 .. 1 and gets the 5 % margin on both sides, while the manual
  // x ends stay as typed.
  EXPECT_DOUBLE_EQ(Ax().GetDouble(3), -0.05);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(4), 1.05);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(1), 2);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(2), 8);
}

TEST_F(DataGraph, OnePointGivesXPlusMinusOneAndAZeroWideYRangeThatStillMaps) {
  Table({{3, 7}});
  Output o(TCanvasKind::ckScreen);
  Replot(o);
  // One x value has no width to take a margin from, so the range is opened by 1 each way: 3 - 1
  // and 3 + 1. The y range stays 7 .. 7, since 5 % of nothing is nothing.
  EXPECT_DOUBLE_EQ(Ax().GetDouble(1), 2);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(2), 4);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(3), 7);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(4), 7);
  // The mark lies inside the plot area, not at infinity.
  const TRecordingCanvas::TCall* mark = nullptr;
  for (const auto& c : o.canvas.Calls)
    if (c.Kind == TKind::Mark) mark = &c;
  ASSERT_NE(mark, nullptr);
  const TDevPoint p = mark->Points.at(0);
  EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
  // ProcX turns an x value into a device position, so the mark must lie at 3 and strictly between
  // the ends 2 and 4.
  EXPECT_NEAR(p.X, o.g.ProcX(3), 1e-6);
  EXPECT_GT(p.X, o.g.ProcX(2));
  EXPECT_LT(p.X, o.g.ProcX(4));
  EXPECT_GT(p.Y, 0);
  EXPECT_LT(p.Y, o.canvas.DeviceHeight());
}

TEST_F(DataGraph, AManualMinimumCountsOnlyThePointsAboveItAndEndsAsTyped) {
  Table({{1, 100}, {2, 200}, {4, 10}, {6, 30}});
  Ax().SetAuto(1, false);
  Ax().SetDouble(1, 3);
  Output o(TCanvasKind::ckScreen);
  Replot(o);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(1), 3);
  // Only x = 4 and x = 6 lie above the manual 3. The width runs from the typed end, 6 - 3 = 3, so
  // the right end is 6.15.
  EXPECT_DOUBLE_EQ(Ax().GetDouble(2), 6 + 0.05 * (6 - 3));
  // y from the two rows inside, with 5 % of their range.
  EXPECT_DOUBLE_EQ(Ax().GetDouble(3), 10 - 0.05 * 20);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(4), 30 + 0.05 * 20);
  // A manual y end stays as typed; the other still gets the margin.
  Ax().SetAuto(4, false);
  Ax().SetDouble(4, 50);
  Output again(TCanvasKind::ckScreen);
  Replot(again);
  // The margin still comes from the points' own range: 10 - 0.05 * 20 = 9. Taken from 10 .. 50 it
  // would have given 8.
  EXPECT_DOUBLE_EQ(Ax().GetDouble(3), 9);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(4), 50);
}

TEST_F(DataGraph, ScaleOnFittedCurveLetsTheCurveWidenY) {
  TBaseDataChild* t = Table({{1, 1}, {2, 2}, {3, 3}});
  ShowLine(*t, 10, 0); // 10 .. 30 over the points, far above them
  struct Case {
    bool scale, manualY;
    double top;
  } cases[] = {
      // x limits 0.9 .. 3.1: the line ends at 31, the y range 1 .. 31.
      {true, false, 31 + 0.05 * 30},
      {false, false, 3 + 0.05 * 2},
      {true, true, 5},
  };
  // Every case sets all three switches, so none depends on what the one before it left in the
  // shared dialog.
  for (const Case& c : cases) {
    Ax().SetAuto(150, c.scale);
    Ax().SetAuto(3, !c.manualY);
    Ax().SetAuto(4, !c.manualY);
    if (c.manualY) {
      Ax().SetDouble(3, 0);
      Ax().SetDouble(4, 5);
    }
    Output o(TCanvasKind::ckScreen);
    Replot(o);
    // The line's lowest value, 10 * 0.9 = 9, is above the lowest point, 1, so the curve moves only
    // the top. With manual ends the top stays 5 although the line reaches 31.
    EXPECT_NEAR(Ax().GetDouble(4), c.top, 1e-9) << c.scale << c.manualY;
  }
}

TEST_F(DataGraph, ObsMinusCalcPaneHasItsAxisAtZeroAndDrawsNothingWithoutAFit) {
  TBaseDataChild* t = Table({{1, 5}, {2, 6}, {3, 8}});
  t->SetXLabel("Wavenumber");
  Ax().SetString(103, "O-C label");
  {
    Output o(TCanvasKind::ckScreen);
    Replot(o, true);
    EXPECT_TRUE(o.Empty());
  }
  ShowLine(*t, 1, 3); // obs - calc: 1, 1, 2
  Output o(TCanvasKind::ckScreen);
  Replot(o, true);
  EXPECT_NE(o.FindText("Wavenumber"), nullptr);
  EXPECT_NE(o.FindText("O-C label"), nullptr);
  // The obs - calc limits get no margin.
  EXPECT_DOUBLE_EQ(Ax().GetDouble(5), 1);
  EXPECT_DOUBLE_EQ(Ax().GetDouble(6), 2);
  // The horizontal axis lies at 0, below the limits: a horizontal line at
  // the device height of 0.
  const double at = o.g.ProcY(0);
  bool found = false;
  // Looks for a polyline whose first and last points both lie at that height; the points between
  // them do not matter.
  for (const auto& c : o.canvas.Calls)
    if (c.Kind == TKind::Polyline && c.Points.size() >= 2 &&
        std::fabs(c.Points.front().Y - at) < 1e-6 && std::fabs(c.Points.back().Y - at) < 1e-6)
      found = true;
  EXPECT_TRUE(found);
}

TEST_F(DataGraph, PrintedPagesCarryTheFitDetailsAndBothPanesWhenShown) {
  TBaseDataChild* t = Table({{1, 4.5}, {2, 5.5}, {3, 7.5}, {4, 8}});
  t->setWindowTitle(QStringLiteral("Calibration"));
  t->SetXLabel("Frequency");
  t->SetYLabel("Counts");
  ShowLine(*t, 1.25, 3.25);
  Ax().SetString(103, "Residual");
  Ax().SetAuto(151, true);
  // The details show the date in ISO form, so the expected text is built the same way.
  const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
  {
    // The details start at the left edge; the graph starts to their right.
    Output o(TCanvasKind::ckPrinter);
    Replot(o);
    const auto* date = o.FindText(today);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->Points.at(0).X, 0);
    EXPECT_EQ(date->Points.at(0).Y, 0);
    const auto* fit = o.FindText("Linear Least Squares Fit");
    ASSERT_NE(fit, nullptr);
    double left, right, low, high;
    o.g.PSpaceArg(left, right, low, high);
    // PSpaceArg gives the plot area as fractions of the page, hence the product with the device
    // width. The other side is the right edge of the heading: where it starts plus its width.
    EXPECT_GT(left * o.canvas.DeviceWidth(),
              fit->Points.at(0).X + o.g.TextExtent("Linear Least Squares Fit").X);
    EXPECT_EQ(o.FindText("Residual"), nullptr); // OC hidden: not printed
  }
  {
    Ax().SetAuto(151, false);
    Output o(TCanvasKind::ckPrinter);
    Replot(o);
    EXPECT_EQ(o.FindText("Linear Least Squares Fit"), nullptr);
    EXPECT_EQ(o.FindText(today), nullptr);
  }
  // With OC shown, the copy and the print hold both graphs, the data graph
  // below the obs - calc graph.
  w->Split->MakeBothVisible();
  QApplication::processEvents();
  ASSERT_TRUE(w->Split->PaneVisible(w->OC));
  for (TCanvasKind kind : {TCanvasKind::ckClipboard, TCanvasKind::ckPrinter}) {
    Output o(kind);
    Replot(o);
    const auto* residual = o.FindText("Residual");
    const auto* counts = o.FindText("Counts");
    ASSERT_NE(residual, nullptr);
    ASSERT_NE(counts, nullptr);
    // Device Y grows downwards, so the smaller value is the higher one on the page.
    EXPECT_LT(residual->Points.at(0).Y, counts->Points.at(0).Y); // above on the page
  }
  {
    Output o(TCanvasKind::ckScreen);
    Replot(o);
    EXPECT_EQ(o.FindText("Residual"), nullptr); // on screen OC draws itself
  }

  // A real page: one page, the date and the details left of the axis label.
  Ax().SetAuto(151, true);
  // Hides the obs - calc pane again, so that the page holds the data graph alone.
  w->Split->OneWindowVisible(w->G);
  QApplication::processEvents();
  const std::string pdf = (home.Root / "graph.pdf").string();
  {
    // The block ends the printer's life before the command-line tools read the file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    w->G->PrintTo(printer);
  }
  // Runs a shell command and returns what it wrote to standard output. If it cannot be started the
  // result is empty, and the ASSERTs on the text then stop the test. The tools pdfinfo and
  // pdftotext must be on the path.
  const auto run = [](const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    pclose(p);
    return out;
  };
  const std::string info = run("pdfinfo '" + pdf + "'");
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos);
  // The number starts after the six characters of "Pages:"; stoi skips the blanks before it.
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 1);
  const std::string bbox = run("pdftotext -bbox '" + pdf + "' -");
  // Left edge of the first occurrence of a word, or -1 if the page lacks it. It finds the end of
  // the word's element and then searches backwards for the nearest xMin, which is the one in that
  // element's own tag. Text is listed word by word, so only single words can be asked for.
  const auto xMin = [&](const std::string& word) {
    const size_t end = bbox.find(">" + word + "</word>");
    if (end == std::string::npos) return -1.0;
    const size_t at = bbox.rfind("xMin=\"", end);
    return at == std::string::npos ? -1.0 : std::stod(bbox.substr(at + 6));
  };
  EXPECT_GE(xMin(today), 0) << bbox.substr(0, 2000);
  // A word that is absent gives -1, which would pass the comparisons below as being far left; the
  // ASSERTs rule that out first.
  const double linear = xMin("Linear"), average = xMin("Average"), label = xMin("Frequency");
  ASSERT_GE(linear, 0);
  ASSERT_GE(average, 0);
  ASSERT_GE(label, 0);
  EXPECT_LT(linear, label);
  EXPECT_LT(average, label);
}

TEST_F(DataGraph, MouseReadoutShowsPositionAndTheSignedSelection) {
  Table({{0, 0}, {10, 100}});
  // Replots first, so that MapArg gives the mapping for this table and not for the empty window.
  w->G->ReplotNow();
  QApplication::processEvents();
  double x1, x2, y1, y2;
  w->G->MapArg(x1, x2, y1, y2);
  // Data units per pixel, the resolution to which the readout is rounded: 12 units over 600 pixels
  // would give 0.02.
  const double rx = (x2 - x1) / w->G->width(), ry = (y2 - y1) / w->G->height();
  const QPoint from(w->G->width() / 2, w->G->height() / 2);
  const QPoint to = from + QPoint(-40, 30);
  // The events are built by hand to fix position and buttons. For a move the first button argument
  // is NoButton, and the second tells which buttons are held: none here, the left one in the drag
  // below.
  QMouseEvent move(QEvent::MouseMove, QPointF(from), QPointF(w->G->mapToGlobal(from)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w->G, &move);
  EXPECT_EQ(w->Panels[0]->text().toStdString(), MathSup::RoundedStr(w->G->MouseX(), rx));
  EXPECT_EQ(w->Panels[1]->text().toStdString(), MathSup::RoundedStr(w->G->MouseY(), ry));
  EXPECT_TRUE(w->Panels[3]->text().isEmpty());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(w->G->mapToGlobal(from)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w->G, &press);
  QMouseEvent drag(QEvent::MouseMove, QPointF(to), QPointF(w->G->mapToGlobal(to)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w->G, &drag);
  double sx1, sy1, sx2, sy2;
  ASSERT_TRUE(w->G->GetSelectedMathArea(sx1, sy1, sx2, sy2));
  EXPECT_LT(sx2 - sx1, 0); // dragged left: a negative width
  EXPECT_EQ(w->Panels[3]->text().toStdString(), MathSup::RoundedStr(sx2 - sx1, rx));
  EXPECT_EQ(w->Panels[4]->text().toStdString(), MathSup::RoundedStr(sy2 - sy1, ry));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(w->G->mapToGlobal(to)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w->G, &release);
  // After the release, a move with no button held shows a position only, so the selection panels
  // must be empty again.
  QApplication::sendEvent(w->G, &move);
  EXPECT_TRUE(w->Panels[3]->text().isEmpty());
  EXPECT_TRUE(w->Panels[4]->text().isEmpty());
}

TEST_F(DataGraph, StatusChangesReplotBothPanesAndTheScreenshot) {
  TBaseDataChild* a = Table({{1, 2.1}, {2, 3.9}, {3, 6.2}, {4, 7.8}, {5, 10.1}});
  TBaseDataChild* b = Table({{1.5, 1, 0.4}, {2.5, 2, 0.3}, {3.5, 2.5, 0.5}, {4.5, 3.5, 0.4}}, true);
  a->setWindowTitle(QStringLiteral("Straight"));
  b->setWindowTitle(QStringLiteral("Weighted"));
  a->SetJoinStyle(TJoinStyle::JoinAll);
  TNLFitCore& core = *a->GetDataSource()->GetNLFitDlg();
  core.SetFunctionText("m*x+c");
  core.FitOnceClick();
  core.FitOnceClick();
  ASSERT_TRUE(a->FitShown());
  w->Split->MakeBothVisible();
  // Both panes are brought up to date first, so that an invalid state further down can only come
  // from the change of b.
  w->G->ReplotNow();
  w->OC->ReplotNow();
  QApplication::processEvents();
  EXPECT_FALSE(w->G->Invalid());
  EXPECT_FALSE(w->OC->Invalid());
  b->SetHideFitted(true);
  EXPECT_TRUE(w->G->Invalid());
  EXPECT_TRUE(w->OC->Invalid());
  // The change only marks the panes; the replot itself waits for the event loop. The count is
  // therefore taken before the events are processed and must have risen after them.
  const int before = w->G->ReplotCount();
  QApplication::processEvents();
  EXPECT_GT(w->G->ReplotCount(), before);
  EXPECT_EQ(w->G->ReplotError(), "");
  // Tall enough that both panes keep their axis labels.
  w->resize(720, 760);
  w->Split->MakeBothVisible();
  w->raise();
  EXPECT_EQ(GuiTest::Screenshot(w, "DataGraph"), "");
}

// Does without the fixture, because the window has to come from the menu command. It therefore
// makes its own home, prompts and main form, and clears the shared state itself at the end.
TEST(DataGraphMenu, ViewDataGraphMakesTheWindowAgainAfterItCloses) {
  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed(prompts);
  DataTable::Install();
  Axes::FreeAxesDlg();
  TMainDocument document;
  {
    TMainForm form(document);
    form.show();
    QApplication::processEvents();
    QAction* item = MainMenus::Item(form.MenuBar(), "DataGraphItem");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(GuiTest::PlainText(item->text()), "Data Graph");
    item->trigger();
    // A guarded pointer, which turns null when the window is destroyed; the test can thus compare
    // it after the close without touching freed memory.
    QPointer<TBaseGraphChild> first = BaseGraphC::BaseGraphChild;
    ASSERT_NE(first, nullptr);
    item->trigger();
    EXPECT_EQ(BaseGraphC::BaseGraphChild, first); // one window only
    first->close();
    // Closing only schedules the deletion, and processEvents does not carry out deferred deletes,
    // so they are sent explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(BaseGraphC::BaseGraphChild, nullptr);
    item->trigger();
    EXPECT_NE(BaseGraphC::BaseGraphChild, nullptr);
    // The second window is deleted directly, while the main form still exists.
    delete BaseGraphC::BaseGraphChild.data();
  }
  // The handlers and OpenOtherFile belong to the whole program and outlive the form, so they are
  // cleared to keep them from reaching later tests.
  MainMenus::RegisterHandler("DataTableItem", nullptr);
  MainMenus::RegisterHandler("DataGraphItem", nullptr);
  TMainForm::OpenOtherFile = nullptr;
  Axes::FreeAxesDlg();
}
