// How a data table draws into a graph, on a recording canvas: marks, joined
// lines, error bars, the fitted curve and its gaps, the limits it asks
// for, the legend line and the fit summary; and the loader connector that
// fills tables from any data file, with the text loader and loaders of the
// test's own under a registry of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "lforms/DataLoad.h"
#include "lforms/DataTable.h"
#include "lutils/ExpPlotLoader.h"
#include "lutils/InteractiveFit.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"
#include "wutils/Prompts.h"
#include "wutils/PropStrm.h"
#include "wutils/gui/FormGrid.h"
#include "wutils/gui/MDIChildForm.h"

namespace {

// Stands for an empty cell in the row lists. NaN compares unequal to itself, so Fill has to find
// it with std::isnan.
constexpr double E = std::numeric_limits<double>::quiet_NaN();

// Drops the shared axes dialog before and after a test, so that a setting such as the number of
// curve points does not reach the next one. Tests declare it first, which makes it go last, after
// their tables.
struct AxesScope {
  AxesScope() { Axes::FreeAxesDlg(); }
  ~AxesScope() { Axes::FreeAxesDlg(); }
};

// Grid rows and columns count from 1, hence the + 1. A NaN writes 0 with the valid flag off, so it
// also empties a cell that an earlier call filled. Cells outside the given rows keep what they
// had.
void Fill(TBaseDataChild& t, const std::vector<std::vector<double>>& rows) {
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t c = 0; c < rows[i].size(); ++c)
      t.Data->SetCell(int32_t(i) + 1, int32_t(c) + 1, std::isnan(rows[i][c]) ? 0 : rows[i][c],
                      !std::isnan(rows[i][c]));
}

// A straight-line fit shown, as a table file gives it.
void ShowLine(TBaseDataChild& t, double gradient, double intercept) {
  // The line comes in through the property reader, so no fitter runs and the test picks the exact
  // numbers. Text with 15 digits brings simple values like 0.75 back unchanged.
  TPropReader r =
      TPropReader::FromText("[Fit]\nFitOK=True\nGradient=" + FloatToStrPrec(gradient, 15) +
                            "\nIntercept=" + FloatToStrPrec(intercept, 15) + "\n");
  t.ReadFitDataFromPropStream(r);
  // A failed ASSERT here leaves ShowLine and not the test that called it; the caller runs on with
  // the failure recorded.
  ASSERT_TRUE(t.FitShown());
}

// A graph drawing onto a record, with world points read back from it.
struct Recorder {
  TRecordingCanvas canvas{1000, 700};
  TGraphM g;
  // The record is cleared after Map, so that nothing Start or Map may have drawn is counted among
  // the table's own lines and marks.
  Recorder(double x1, double x2, double y1, double y2) {
    g.SetCurrentCanvas(&canvas);
    g.Start();
    g.Map(x1, x2, y1, y2);
    canvas.Calls.clear();
  }
  // Runs before the members are destroyed, so the graph lets go of the canvas while both still
  // exist.
  ~Recorder() { g.SetCurrentCanvas(nullptr); }
  void Finish() { g.Finish(); }
  // The pointers aim into canvas.Calls and can go stale once more is drawn or the record is
  // cleared, so fetch them again after further drawing.
  std::vector<const TRecordingCanvas::TCall*> Of(TRecordingCanvas::TCall::TKind k) const {
    std::vector<const TRecordingCanvas::TCall*> r;
    for (const auto& c : canvas.Calls)
      if (c.Kind == k) r.push_back(&c);
    return r;
  }
  std::vector<const TRecordingCanvas::TCall*> Lines() const {
    return Of(TRecordingCanvas::TCall::TKind::Polyline);
  }
  std::vector<const TRecordingCanvas::TCall*> Marks() const {
    return Of(TRecordingCanvas::TCall::TKind::Mark);
  }
  // Undoes the graph's mapping, so that expectations can be written in data units and do not
  // depend on canvas size or margins.
  TDPoint World(const TDevPoint& p) const { return {g.WorldX(p.X), g.WorldY(p.Y)}; }
  std::vector<std::string> Texts() const {
    std::vector<std::string> r;
    for (const auto* c : Of(TRecordingCanvas::TCall::TKind::Text))
      r.push_back(c->Text);
    return r;
  }
};

// The tolerance is far below one pixel: x from 0 to 4 on a canvas 1000 wide makes a pixel at least
// 0.004. Rounding points to whole pixels would therefore generally fail here.
void ExpectWorld(const Recorder& rec, const TDevPoint& p, double x, double y) {
  const TDPoint w = rec.World(p);
  EXPECT_NEAR(w.X, x, 1e-6);
  EXPECT_NEAR(w.Y, y, 1e-6);
}

} // namespace

TEST(DataPlot, JoinedLinesMarksAndErrorBars) {
  AxesScope axes;
  TBaseDataChild t;
  // Row 3 has a y but no x, so it is not usable. The joined line must run straight from row 2 to
  // row 4, which leaves three points and three marks out of four rows.
  Fill(t, {{1, 1}, {2, 4}, {E, 7}, {3, 9}});
  int events = 0;
  // Counts the calls PlotData makes back to its caller, one for each point it plots as a mark.
  const TOnPlotPoint count = [&](TBaseDataChild*, int32_t, double, double, bool) { ++events; };
  {
    // Join all: one line through the usable rows in table order.
    t.SetJoinStyle(TJoinStyle::JoinAll);
    Recorder rec(0, 4, 0, 10);
    t.PlotData(rec.g, count);
    rec.Finish();
    ASSERT_EQ(rec.Lines().size(), 1u);
    const auto& pts = rec.Lines()[0]->Points;
    ASSERT_EQ(pts.size(), 3u);
    ExpectWorld(rec, pts[0], 1, 1);
    ExpectWorld(rec, pts[1], 2, 4);
    ExpectWorld(rec, pts[2], 3, 9);
    EXPECT_EQ(rec.Marks().size(), 3u);
    EXPECT_EQ(events, 3);
  }
  {
    // Join selected with one independent column: marks only.
    t.SetJoinStyle(TJoinStyle::JoinCurrent);
    Recorder rec(0, 4, 0, 10);
    t.PlotData(rec.g);
    rec.Finish();
    EXPECT_TRUE(rec.Lines().empty());
    EXPECT_EQ(rec.Marks().size(), 3u);
  }
  {
    // A single usable row joined: a mark and no line.
    TBaseDataChild one;
    Fill(one, {{2, 3}});
    one.SetJoinStyle(TJoinStyle::JoinAll);
    Recorder rec(0, 4, 0, 10);
    one.PlotData(rec.g);
    rec.Finish();
    EXPECT_TRUE(rec.Lines().empty());
    EXPECT_EQ(rec.Marks().size(), 1u);
  }
  {
    // Weighted with a Sigma other than 1: error bars in the mark colour,
    // nothing else, and no point events.
    t.SetWeighted(true);
    // Row 3 still lacks its x and gets no bar. Row 4 has a Sigma of 1 but is drawn with a bar too,
    // because other rows differ from 1. That makes three polylines, and none is left over for the
    // joined line although JoinAll is set.
    Fill(t, {{1, 1, 0.5}, {2, 4, 0.5}, {E, 7, 1}, {3, 9, 1}});
    t.SetJoinStyle(TJoinStyle::JoinAll);
    // The lambda holds events by reference, and the first block left it at 3.
    events = 0;
    Recorder rec(0, 4, 0, 10);
    t.PlotData(rec.g, count);
    rec.Finish();
    EXPECT_TRUE(rec.Marks().empty());
    ASSERT_EQ(rec.Lines().size(), 3u);
    const auto* bar = rec.Lines()[0];
    EXPECT_EQ(bar->PenColour, t.MarkStyle.Colour());
    ASSERT_EQ(bar->Points.size(), 2u);
    // The bar runs from y - Sigma to y + Sigma at the row's x: 1 - 0.5 = 0.5 up to 1 + 0.5 = 1.5.
    ExpectWorld(rec, bar->Points[0], 1, 0.5);
    ExpectWorld(rec, bar->Points[1], 1, 1.5);
    EXPECT_EQ(events, 0);
  }
  t.SetModified(false);
}

TEST(DataPlot, HiddenDataWithALineFitSetsXOnlyAndTheCurvePassTheY) {
  AxesScope axes;
  TBaseDataChild t;
  Fill(t, {{1, 10}, {2, 30}, {4, 20}});
  t.SetHideData(true);
  t.SetJoinStyle(TJoinStyle::JoinNone);
  ShowLine(t, 2, 1);
  TDataLimits l;
  int32_t NY = 0, NX = 0;
  // With the data hidden the rows still give the x range, here 1 to 4 from three rows, but none of
  // their y values count, so NY stays 0.
  t.DetermineLimits(l, NY, NX, true, true, false, false, -1);
  EXPECT_EQ(NX, 3);
  EXPECT_EQ(NY, 0);
  EXPECT_EQ(l.XMin, 1);
  EXPECT_EQ(l.XMax, 4);
  // The third flag is the one that differs from the first call. It brings in the fitted line at
  // the two ends of the x range, so NY is 2: y is 2 * 1 + 1 = 3 at x = 1 and 2 * 4 + 1 = 9 at x =
  // 4. The hidden values 10 to 30 must not widen this.
  t.DetermineLimits(l, NY, NX, true, true, true, false, -1);
  EXPECT_EQ(NY, 2);
  EXPECT_EQ(l.YMin, 3); // 2 * 1 + 1
  EXPECT_EQ(l.YMax, 9);
  Recorder rec(0, 5, 0, 12);
  t.PlotData(rec.g);
  rec.Finish();
  EXPECT_TRUE(rec.Marks().empty());
  ASSERT_EQ(rec.Lines().size(), 1u); // the fitted line only
  const auto& pts = rec.Lines()[0]->Points;
  // The line is drawn across the whole graph and not just between the data's 1 and 4: at x = 0 it
  // is at 1, at x = 5 at 2 * 5 + 1 = 11.
  ExpectWorld(rec, pts.front(), 0, 1);
  ExpectWorld(rec, pts.back(), 5, 11);
  t.SetModified(false);
}

TEST(DataPlot, FixedXEndsKeepOutsideRowsOutOfTheYRangeAndTheCount) {
  AxesScope axes;
  TBaseDataChild t;
  Fill(t, {{1, 100}, {2, 20}, {3, 30}, {5, -100}});
  TDataLimits l;
  // The limits go in as well as out. With the first two flags false these ends are taken as given,
  // and both belong to the range: the rows at x = 2 and x = 3 count, those at 1 and 5 do not.
  // Their y values of 100 and -100 would show at once in YMin or YMax.
  l.XMin = 2;
  l.XMax = 3;
  int32_t NY = 0, NX = 0;
  t.DetermineLimits(l, NY, NX, false, false, false, false, -1);
  EXPECT_EQ(NX, 2);
  EXPECT_EQ(l.YMin, 20);
  EXPECT_EQ(l.YMax, 30);
  EXPECT_EQ(t.nObsT->text(), "2");
  // A weighted row widens y by its error.
  t.SetWeighted(true);
  // The row at x = 1 is still outside. The other two span 20 - 2 = 18 to 20 + 2 = 22 and 30 - 0.5
  // = 29.5 to 30 + 0.5 = 30.5, so y runs from 18 to 30.5. Row 4 keeps its old x and y from the
  // first Fill, and its x of 5 is outside too.
  Fill(t, {{1, 100, 1}, {2, 20, 2}, {3, 30, 0.5}});
  NY = NX = 0;
  t.DetermineLimits(l, NY, NX, false, false, false, false, -1);
  EXPECT_EQ(l.YMin, 18);
  EXPECT_EQ(l.YMax, 30.5);
  t.SetModified(false);
}

TEST(DataPlot, AFittedCurveSkipsWhereItFailsAndHasTheDialogsPointsPlusOne) {
  AxesScope axes;
  TBaseDataChild t;
  // The points lie exactly on 2 * sqrt(x), so the fit has an exact answer to reach, a = 2.
  Fill(t, {{0.25, 1}, {1, 2}, {4, 4}, {9, 6}});
  TNLFitCore& core = *t.GetDataSource()->GetNLFitDlg();
  core.SetFunctionText("a*sqrt(x)");
  core.FitOnceClick();
  core.FitOnceClick();
  ASSERT_TRUE(t.FitShown());
  ASSERT_NE(t.FitExpr(), nullptr);
  Axes::AxesDlg()->SetNCurvePoints(20);
  {
    Recorder rec(0, 10, -1, 10);
    // Hiding the data and joining nothing leaves the curve as the one polyline. Both settings also
    // hold for the second block.
    t.SetHideData(true);
    t.SetJoinStyle(TJoinStyle::JoinNone);
    t.PlotData(rec.g);
    rec.Finish();
    ASSERT_EQ(rec.Lines().size(), 1u);
    // Twenty steps from 0 to 10 with both ends drawn make 21 points.
    EXPECT_EQ(rec.Lines()[0]->Points.size(), 21u);
    // The fitted a is 2: the curve is 2 sqrt(x).
    const TDPoint end = rec.World(rec.Lines()[0]->Points.back());
    EXPECT_NEAR(end.Y, 2 * std::sqrt(10.0), 1e-6);
  }
  {
    // Below 0 the root fails: the curve starts at the first x >= 0.
    Recorder rec(-1, 1, -1, 3);
    t.PlotData(rec.g);
    rec.Finish();
    ASSERT_EQ(rec.Lines().size(), 1u);
    const auto& pts = rec.Lines()[0]->Points;
    // The 20 steps from -1 to 1 are 0.1 wide. Points 0 to 9 lie below zero, where the root fails;
    // points 10 to 20 remain, which are 11. The first must land on 0 itself, since a value a hair
    // below would be lost and leave 10.
    EXPECT_EQ(pts.size(), 11u);
    ExpectWorld(rec, pts.front(), 0, 0);
  }
  t.SetModified(false);
}

TEST(DataPlot, LegendLineOnlyWithMoreThanTwoTablesForAnUntitledOne) {
  AxesScope axes;
  auto a = std::make_unique<TBaseDataChild>();
  auto b = std::make_unique<TBaseDataChild>();
  a->setWindowTitle(QStringLiteral("[Untitled 1]"));
  // The legend rule depends on how many windows are open, so a table left behind by another test
  // would spoil the two cases below.
  ASSERT_EQ(MDIChildForm::GetMDIChildCount(), 2);
  {
    Recorder rec(0, 1, 0, 1);
    double w = 0, y = 0;
    a->ShowTitle(rec.g, w, y, false);
    rec.Finish();
    // ShowTitle moves y down by what it wrote. An unchanged 0 means that no room is taken for the
    // missing line.
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(rec.Texts().empty());
  }
  auto c = std::make_unique<TBaseDataChild>();
  {
    Recorder rec(0, 1, 0, 1);
    double w = 0, y = 0;
    a->ShowTitle(rec.g, w, y, false);
    rec.Finish();
    EXPECT_EQ(y, std::round(rec.g.CellHeight()));
    EXPECT_EQ(rec.Texts(), std::vector<std::string>{"[Untitled 1]"});
    ASSERT_EQ(rec.Lines().size(), 1u); // the sample of the fitted line
    EXPECT_EQ(rec.Marks().size(), 1u);
    // The width measured takes in the sample.
    double mw = 0, my = 0;
    a->ShowTitle(rec.g, mw, my, true);
    // Compares the measured width with the right end of the sample drawn by the earlier call,
    // which is still first in the record.
    EXPECT_GE(mw, rec.Lines()[0]->Points.back().X);
  }
  for (auto* t : {a.get(), b.get(), c.get()})
    t->SetModified(false);
}

TEST(DataPlot, StraightLineFitSummary) {
  AxesScope axes;
  TBaseDataChild t;
  Fill(t, {{1, 2}, {2, 3}});
  ShowLine(t, 0.75, 1.5);
  // ShowLine supplies just gradient and intercept, so the errors are set by hand. They are binary
  // fractions and hold exactly.
  t.InterceptSigma = 0.25;
  t.GradientSigma = 0.125;
  t.Sigma = 0.0625;
  Recorder rec(0, 1, 0, 1);
  double w = 0, y = 0;
  t.ShowFitInfo(rec.g, w, y, false);
  rec.Finish();
  // The order of the lines and the spacing count, down to the two blanks before the sign for the
  // intercept and one for the gradient. \xC2\xB1 is the plus-minus sign in UTF-8; the blank after
  // it also ends the hex escape.
  const std::vector<std::string> want{
      "Linear Least Squares Fit",
      "Intercept: " + MathSup::DToSM(1.5, 12) + "  \xC2\xB1 " + MathSup::DToSM(0.25, 7),
      "Gradient: " + MathSup::DToSM(0.75, 12) + " \xC2\xB1 " + MathSup::DToSM(0.125, 7),
      "Average Error:  " + MathSup::DToSM(0.0625, 7),
      std::to_string(t.ObservationCount()) + " Observations",
      "Errors are one standard deviation"};
  EXPECT_EQ(rec.Texts(), want);
  // Each line advances by the rounded cell height, which is not the same as rounding the sum: with
  // a height of 12.4 six lines take 6 * 12 = 72, not 74.
  EXPECT_EQ(y, 6 * std::round(rec.g.CellHeight()));
  t.SetModified(false);
}

// ---------------------------------------------------------------------------
// The loader connector

namespace {

// What the test loader reports: traces of points, errors, units, a
// comment, and where it fails.
struct TScript {
  int Traces = 1;
  int Points = 3;
  int Errors = 0; // entries of the error array
  bool Units = false;
  std::string Comment;
  bool Fatal = false;
  bool ThrowAfterFill = false;
};
// Global because the loader is made through a plain function pointer, which cannot carry a test's
// settings. The fixture resets it before each test.
TScript g_script;

class TTestLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  static std::unique_ptr<TExperimentalPlotLoader> Create(TExperimentalPlotLoaderConnector& c,
                                                         TStream& s, const std::string& f,
                                                         TResonanceUnits u, TIntensityUnits i) {
    return std::make_unique<TTestLoader>(c, s, f, u, i);
  }
  // Point i of trace p gets x = i + 1 and y = 100 * (p + 1) + i, so a value tells where it came
  // from: 302 is the third point of the third trace. Failures are raised after the traces are
  // filled, which lets a test see whether half-finished data reaches a table.
  bool Load() override {
    const TScript& s = g_script;
    Connector.SetNPlots(s.Traces);
    for (int p = 0; p < s.Traces; ++p) {
      Connector.SetLength(p, s.Points, false, true, true, false);
      for (int i = 0; i < s.Points; ++i) {
        Connector.SetValue(p, 0, i, i + 1);
        Connector.SetValue(p, 1, i, 100 * (p + 1) + i);
      }
      // Sizes the error array apart from the points, so that a test can give it a length that does
      // not match.
      Connector.Trace(p).Data[2].assign(size_t(s.Errors), 0.5);
    }
    if (s.Units) Connector.SetUnits(TResonanceUnits::cm1);
    if (!s.Comment.empty()) Connector.SetComment(s.Comment);
    if (s.Fatal) Connector.ReportError("broken file", true);
    if (s.ThrowAfterFill) throw EReportException("read error");
    return true;
  }
};

class DataLoadTest : public testing::Test {
protected:
  DataLoadTest() : installed(prompts) {
    Axes::FreeAxesDlg();
    g_script = TScript();
    dir = std::filesystem::path(testing::TempDir()) / "dataload";
    std::filesystem::create_directories(dir);
  }
  ~DataLoadTest() override {
    // Counts down because deleting a window shortens the list. This runs before the members go, so
    // the scripted prompts are still installed while the tables are deleted.
    for (int i = MDIChildForm::GetMDIChildCount() - 1; i >= 0; --i)
      if (auto* t = qobject_cast<TBaseDataChild*>(MDIChildForm::GetMDIChildren(i))) {
        t->SetModified(false);
        delete t;
      }
    // A hook may hold references to a test's local variables, which are gone by now.
    ExpPlotLoader::SetPickHook(nullptr);
    Axes::FreeAxesDlg();
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string f = (dir / name).string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // name is returned.
    std::ofstream(f) << text;
    return f;
  }
  void UseTestLoader() { ExpPlotLoader::RegisterPlotLoader(&TTestLoader::Create, "Test", "*.tst"); }

  // Declared before installed, so it is built first and outlives the installation that refers to
  // it.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed;
  ExpPlotLoader::TScopedRegistry registry;
  std::filesystem::path dir;
};

} // namespace

TEST_F(DataLoadTest, TheTextLoaderFillsTheTableAndEmptiesTheRowsBeyond) {
  ExpPlotLoader::RegisterStandardLoaders();
  std::string many, few;
  for (int i = 1; i <= 150; ++i)
    many += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
  for (int i = 1; i <= 10; ++i)
    few += std::to_string(i) + " " + std::to_string(3 * i) + "\n";
  auto* t = new TBaseDataChild;
  // The count takes in row 0, so a new table offers rows 1 to 99 and the 150 points below force it
  // to grow.
  ASSERT_EQ(t->Data->RowCount(), 100);
  ASSERT_TRUE(DataLoad::ImportDataFile(*t, File("many.txt", many)));
  EXPECT_EQ(t->Data->RowCount(), 302);
  EXPECT_EQ(t->Data->GetValue(1, 1), 1);
  EXPECT_EQ(t->Data->GetValue(150, 2), 300);
  EXPECT_FALSE(t->Data->GetValid(151, 1));
  EXPECT_FALSE(t->Weighted());
  EXPECT_TRUE(t->GetModified());

  auto* u = new TBaseDataChild;
  // Fills each row with negative numbers, which the file does not contain, so that any row left
  // over past the tenth would be noticed.
  for (int r = 1; r < 100; ++r) {
    u->Data->SetValue(r, 1, -r);
    u->Data->SetValue(r, 2, -r);
  }
  ASSERT_TRUE(DataLoad::ImportDataFile(*u, File("few.txt", few)));
  EXPECT_EQ(u->Data->RowCount(), 100);
  EXPECT_EQ(u->Data->GetValue(10, 2), 30);
  for (int r = 11; r < 100; ++r) {
    EXPECT_FALSE(u->Data->GetValid(r, 1)) << r;
    EXPECT_FALSE(u->Data->GetValid(r, 2)) << r;
  }
}

TEST_F(DataLoadTest, ErrorsUnitsAndCommentOfTheLoader) {
  UseTestLoader();
  const std::string f = File("a.tst", "x");
  // The loader gives three points. Errors make the table weighted when there is one for each of
  // them; a single entry is ignored like none.
  struct Case {
    int errors;
    bool weighted;
  } cases[] = {{0, false}, {1, false}, {3, true}};
  for (const Case& c : cases) {
    // A new table for each case, as a weighted one would carry its state into the next. The
    // fixture deletes them.
    auto* t = new TBaseDataChild;
    g_script.Errors = c.errors;
    ASSERT_TRUE(DataLoad::ImportDataFile(*t, f));
    EXPECT_EQ(t->Weighted(), c.weighted) << c.errors;
    if (c.weighted) {
      EXPECT_EQ(t->Data->GetTitle(3), "Sigma");
      EXPECT_EQ(t->Data->GetValue(2, 3), 0.5);
    }
  }
  auto* t = new TBaseDataChild;
  g_script.Units = true;
  g_script.Comment = "run of the day";
  ASSERT_TRUE(DataLoad::ImportDataFile(*t, f));
  EXPECT_EQ(t->GetXLabel(), Units::TypeOfUnit(TResonanceUnits::cm1) + "/" +
                                Units::NameOfUnit(TResonanceUnits::cm1));
  EXPECT_EQ(Axes::AxesDlg()->GetString(105), "run of the day");
}

TEST_F(DataLoadTest, FurtherTracesGoToNewTablesNamedAfterTheFile) {
  UseTestLoader();
  g_script.Traces = 3;
  DataTable::ResetUntitledCount();
  TDataTableForm* t = DataTable::NewTable();
  // The name does not match the pattern *.tst, yet the file is expected to load, so the pattern
  // does not decide what is read.
  ASSERT_TRUE(DataLoad::ImportDataFile(*t, File("run.dat", "x")));
  ASSERT_EQ(MDIChildForm::GetMDIChildCount(), 3);
  const auto* second = qobject_cast<TDataTableForm*>(MDIChildForm::GetMDIChildren(1));
  const auto* third = qobject_cast<TDataTableForm*>(MDIChildForm::GetMDIChildren(2));
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  // The first trace goes into the table that asked, so the new windows count from 2. The name is
  // the file's without its folder.
  EXPECT_EQ(second->windowTitle(), "run.dat_2");
  EXPECT_EQ(third->windowTitle(), "run.dat_3");
  EXPECT_EQ(t->Data->GetValue(1, 2), 100);
  EXPECT_EQ(second->Data->GetValue(1, 2), 200);
  EXPECT_EQ(third->Data->GetValue(3, 2), 302);
}

TEST_F(DataLoadTest, AFailedLoadLeavesTheTableAndMakesNoWindows) {
  UseTestLoader();
  const std::string f = File("bad.tst", "x");
  for (int failure = 0; failure < 2; ++failure) {
    g_script = TScript();
    // With a second trace, a window made too early would show in the count below.
    g_script.Traces = 2;
    (failure == 0 ? g_script.Fatal : g_script.ThrowAfterFill) = true;
    auto* t = new TBaseDataChild;
    // The first loaded x would be 1, so 42 shows that the cell was not overwritten. Column 2 is
    // left empty for the same reason.
    t->Data->SetValue(1, 1, 42);
    t->SetModified(false);
    EXPECT_THROW(DataLoad::ImportDataFile(*t, f), EReportException);
    EXPECT_EQ(t->Data->GetValue(1, 1), 42);
    EXPECT_FALSE(t->Data->GetValid(1, 2));
    EXPECT_FALSE(t->GetModified());
    // Tables of earlier passes stay open until the fixture ends: one after the first failure, two
    // after the second.
    EXPECT_EQ(MDIChildForm::GetMDIChildCount(), failure + 1);
  }
  // A file that does not open: the stream's error.
  auto* t = new TBaseDataChild;
  EXPECT_THROW(DataLoad::ImportDataFile(*t, (dir / "none.tst").string()), EFOpenError);
}

TEST_F(DataLoadTest, AFiveColumnFileAsksWhichColumnsGoWhere) {
  ExpPlotLoader::RegisterStandardLoaders();
  std::string text;
  for (int i = 1; i <= 4; ++i)
    text += Format("%d %d %d %d %d\n", i, 10 * i, 100 * i, 1000 * i, i);
  std::vector<std::string> offered;
  ExpPlotLoader::SetPickHook([&](TIntegerArray& dest, const TDoubleArray&, const std::string&,
                                 const std::vector<std::string>&,
                                 const std::vector<std::string>& destinations) {
    offered = destinations;
    // Column 2 the x values, column 4 the observations, column 5 Sigma.
    dest = {-1, 0, -1, 1, 1000};
    return 1;
  });
  auto* t = new TBaseDataChild;
  ASSERT_TRUE(DataLoad::ImportDataFile(*t, File("five.txt", text)));
  EXPECT_EQ(offered, (std::vector<std::string>{"x", "y", "Sigma"}));
  EXPECT_TRUE(t->Weighted());
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(t->Data->GetValue(r, 1), 10 * r);
    EXPECT_EQ(t->Data->GetValue(r, 2), 1000 * r);
    EXPECT_EQ(t->Data->GetValue(r, 3), r);
  }
}

TEST_F(DataLoadTest, ImportDataFileFromTheTablesFileMenu) {
  UseTestLoader();
  DataTable::ResetUntitledCount();
  TDataTableForm* t = DataTable::NewTable();
  // The next file dialog takes its answer from this list, so the name must be queued before the
  // menu item is triggered.
  prompts.Files.push_back(File("menu.tst", "x"));
  t->ImportDataItem->trigger();
  ASSERT_FALSE(prompts.Dialogs.empty());
  EXPECT_EQ(prompts.Dialogs.back().Filter, ExpPlotLoader::PlotLoaderFilter() + "All Files (*.*)|*");
  EXPECT_EQ(t->Data->GetValue(3, 2), 102);
  EXPECT_TRUE(t->GetModified());
  // A file no loader reads: the system's error, the table as it was.
  ExpPlotLoader::TScopedRegistry none;
  prompts.Files.push_back(File("other.tst", "x"));
  t->ImportDataItem->trigger();
  ASSERT_FALSE(prompts.Asked.empty());
  // From the menu the failure comes as a message. No exception leaves trigger(), unlike in the
  // direct calls of ImportDataFile.
  EXPECT_NE(prompts.Asked.back().find("Failed to load"), std::string::npos) << prompts.Asked.back();
  EXPECT_EQ(t->Data->GetValue(3, 2), 102);
}
