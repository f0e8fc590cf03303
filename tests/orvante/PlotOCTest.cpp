// The residual plotter's pipeline on a small source of arrays: ranges,
// statistics title, log axes, invalid points, the failure limit, the
// nearest-lines display with its common-difference filter and the removals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/PlotOC.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/TestShell.h"
#include "wutils/Prompts.h"

namespace {

// Drives the residual plotter with points taken from plain arrays, so that each range, title, mark
// and removal can be worked out by hand. A test fills the arrays, picks the axis styles and calls
// Plot; the plotter then steps through the points, asking the array class for X, Calc, Observed
// and Weight, and draws on a recording graph. NaN in the calculated values stands for a failed
// calculation. The nearest-line tests add an overlay tree with a line list, which has to be fixed
// up again whenever its lines change.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct TWindow : TResidualWindow {
  bool All = false;
  TResidualPlotter* Discarded = nullptr;
  bool LoadAll() const override { return All; }
  void DiscardResidualPlotter(TResidualPlotter* p) override { Discarded = p; }
};

// Points from arrays; Calc of a NaN entry counts as a failure.
class TArrayPlotter : public TResidualPlotter {
public:
  // Parallel arrays indexed by Current. O sets the number of points, so C must be at least as
  // long; an empty W means weight 1 and an empty Xs means the index itself.
  std::vector<double> O, C, W, Xs;
  // Orders is read whenever Groups is not empty, so the two must be filled together.
  std::vector<uint32_t> Groups;
  std::vector<int32_t> Orders;
  std::vector<int32_t> Removed;
  bool Throw = false;

  // Returns the cached value if there is one. A failure is counted and marks the point invalid but
  // is not cached; a success sets the group and order keys, which the common-difference filter
  // compares, before storing the value.
  double Calc() override {
    double v = 0;
    if (IsAvailable(TOCAvailable::avCalc, CachedCalc, v)) return v;
    const double c = C[size_t(Current)];
    if (std::isnan(c)) {
      ++ErrorCount;
      CalculationFailed = true;
      Invalid = true;
      return 0;
    }
    if (!Groups.empty()) {
      GroupKey = Groups[size_t(Current)];
      OrderKey = Orders[size_t(Current)];
    }
    return CachedCalc = c;
  }
  // With Flags set, SetWeightFlags judges the weight and, when it returns true, 1 is used in its
  // place, so an unweighted point can still be divided by its weight. With Flags false the raw
  // weight comes back and no flags change.
  double Weight(bool Flags) override {
    const double w = W.empty() ? 1.0 : W[size_t(Current)];
    return Flags && SetWeightFlags(w) ? 1.0 : w;
  }
  double Observed() override {
    // Sets the weight flags from the raw weight here as well, so a style that never asks for
    // Weight(true) still has them.
    SetWeightFlags(Weight(false));
    return O[size_t(Current)];
  }
  double CalcI() override { return 0; }
  int32_t NObs() override { return int32_t(O.size()); }
  double CalcPopulation() override { return 1; }
  double LinePosition() override { return 0; }
  // The number axis counts from 1. A NaN position makes the point invalid without counting as a
  // failed calculation.
  double X() override {
    if (Throw) throw EReportException("broken source");
    if (XStyle == TOCXStyle::ocxNumber) return Current + 1;
    const double x = Xs.empty() ? Current : Xs[size_t(Current)];
    if (std::isnan(x)) Invalid = true;
    return x;
  }
  std::string OnGetPointInfo(int32_t, int32_t) override { return ""; }
  void EditLastPoint() override {}
  void ShowLastPoint() override {}
  void Remove(int32_t Index, bool) override { Removed.push_back(Index); }
};

// P is detached in the destructor body, which runs before the members are destroyed, so it does
// not keep a pointer to Window while it goes.
struct PlotOCTest : testing::Test {
  PlotOCTest() { P.ResidualWindow = &Window; }
  ~PlotOCTest() override { P.ResidualWindow = nullptr; }
  void Map(double& x1, double& x2, double& y1, double& y2) { Rec.g.MapArg(x1, x2, y1, y2); }
  TWindow Window;
  TArrayPlotter P;
  TRecordedGraph Rec;
};

TEST_F(PlotOCTest, Ranges) {
  Rec.g.Finish();
  double x1, x2, y1, y2;
  P.O = {7};
  P.C = {5};
  P.Xs = {5};
  P.SetYType(TOCStyle::ocUnweighted);
  P.SetXType(TOCXStyle::ocxFrequency);
  P.Plot(Rec.g);
  Map(x1, x2, y1, y2);
  // A single x has no span, so the axis takes 0.5 on either side of 5. The residual is 7 - 5 = 2
  // and its axis includes 0, so the range 0 .. 2 grows by 5% at each end.
  EXPECT_DOUBLE_EQ(x1, 4.5);
  EXPECT_DOUBLE_EQ(x2, 5.5);
  EXPECT_DOUBLE_EQ(y1, -0.1);
  EXPECT_DOUBLE_EQ(y2, 2.1);

  P.O = {3, 3, 3};
  P.C = {0, 1, 2};
  P.Xs = {1, 2, 3};
  P.SetYType(TOCStyle::ocObserved);
  P.Plot(Rec.g);
  Map(x1, x2, y1, y2);
  // Equal values of 3 also have no span; the lower end drops by 1, and 5% of the range 2 .. 3 is
  // then added on both sides. Zero is not drawn into the range for observed values.
  EXPECT_DOUBLE_EQ(y1, 1.95);
  EXPECT_DOUBLE_EQ(y2, 3.05);

  // Only points 3 .. 5 valid: the number axis still spans 1 .. 10.
  P.O.assign(10, 1);
  P.C.assign(10, NaN);
  for (int i = 2; i <= 4; ++i)
    P.C[size_t(i)] = 0.5;
  P.SetYType(TOCStyle::ocUnweighted);
  P.SetXType(TOCXStyle::ocxNumber);
  P.Plot(Rec.g);
  Map(x1, x2, y1, y2);
  // The span is 10 - 1 = 9, with a margin of 2.5% on the left only, so the axis starts at 0.775.
  // The seven failed points stay under the failure limit and the plot goes ahead.
  EXPECT_DOUBLE_EQ(x1, 1 - 0.025 * 9);
  EXPECT_DOUBLE_EQ(x2, 10);
  EXPECT_EQ(Rec.g.NPlottedPoints(), 3);
}

TEST_F(PlotOCTest, StatisticsTitle) {
  Rec.g.Finish();
  P.O = {1, 2, 3, 4};
  // The residuals alternate between 0.5 and -0.5, so their root mean square is 0.5 while their
  // plain mean would be 0.
  P.C = {0.5, 2.5, 2.5, 4.5};
  P.SetYType(TOCStyle::ocUnweighted);
  std::string titles;
  P.Plot(Rec.g);
  // Empties the recorded calls after reading them, so each check sees the latest plot only. A
  // result needed twice must be kept, as t is below.
  auto texts = [&] {
    std::string t;
    for (const auto& c : Rec.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text) t += c.Text + "|";
    Rec.canvas.Calls.clear();
    return t;
  };
  EXPECT_NE(texts().find("Average Error: 0.5  4 points|"), std::string::npos);
  // Dividing by the weights turns the residuals into 0.5, -0.25, 0.5 and -0.25. Once the weights
  // differ from 1, the title shows both averages.
  P.W = {1, 2, 1, 2};
  P.Plot(Rec.g);
  // Weighted: sqrt((0.25 + 0.0625 + 0.25 + 0.0625) / 4).
  EXPECT_NE(texts().find("Average Error: " + FloatToStr(std::sqrt(0.625 / 4)) +
                         "  (Unweighted: 0.5)  4 points"),
            std::string::npos);
  P.TitleOverride = "Mine";
  P.Plot(Rec.g);
  const std::string t = texts();
  EXPECT_NE(t.find("Mine|"), std::string::npos) << t;
  EXPECT_EQ(t.find("Average Error"), std::string::npos) << t;
}

TEST_F(PlotOCTest, LogYAndInvalidPoints) {
  P.SetLogY(true);
  P.SetYType(TOCStyle::ocObserved);
  EXPECT_EQ(P.YTitle, "log10(Observed)");
  // The log axis uses the magnitude: -100 gives 2. Its error is the distance to the log of 100 +
  // 10, the weight being added before taking the logarithm, about 0.041. Zero has no logarithm and
  // makes the point invalid.
  P.O = {-100, 0};
  P.C = {1, 1};
  P.W = {10, 1};
  P.BeginPoint(0);
  EXPECT_DOUBLE_EQ(P.Y(), 2);
  EXPECT_DOUBLE_EQ(P.Error, std::log10(110.0) - 2);
  EXPECT_FALSE(P.Invalid);
  P.BeginPoint(1);
  P.Y();
  EXPECT_TRUE(P.Invalid);
  P.SetLogY(false);

  // Division by zero never happens: the point is invalid instead.
  const struct {
    TOCStyle style;
    double o, c;
  } cases[] = {
      {TOCStyle::ocWeightedRelative, 0, 1},
      {TOCStyle::ocUnweightedRelative, 0, 1},
      {TOCStyle::ocRatio, 0, 1},
      {TOCStyle::ocInvRatio, 1, 0},
      {TOCStyle::ocInvRatioPop, 1, 0},
      {TOCStyle::ocInvRatioPopPop, 1, 0},
  };
  // The first three cases have an observed value of 0 and the inverse ratios a calculated value of
  // 0, which is the divisor in each style.
  for (const auto& c : cases) {
    P.O = {c.o};
    P.C = {c.c};
    P.W = {1};
    P.SetYType(c.style);
    P.BeginPoint(0);
    P.Y();
    EXPECT_TRUE(P.Invalid) << int(c.style);
  }
}

TEST_F(PlotOCTest, TooManyFailuresAndExceptions) {
  Rec.g.Finish();
  int changed = 0;
  // Counts change notifications. Even a skipped plot must send one, so that whoever shows the
  // points learns that they are gone.
  struct TCounting : TGraphM {
    int* n;
    void PlotChanged() override { ++*n; }
  } g;
  g.n = &changed;
  TRecordingCanvas canvas{1000, 800};
  g.SetCurrentCanvas(&canvas);
  // Thirty failures are well past the limit, so the plot is given up with a single log message, no
  // points and no lines.
  P.O.assign(30, 1);
  P.C.assign(30, NaN);
  LogCapture log;
  P.Plot(g);
  EXPECT_EQ(log.Count("Too many errors - skipping plot"), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(P.CalculationFailed);
  EXPECT_EQ(g.NPlottedPoints(), 0);
  for (const auto& c : canvas.Calls)
    EXPECT_NE(c.Kind, TRecordingCanvas::TCall::TKind::Polyline);

  // An exception in the drawing pass ends the graph's drawing too: the
  // next drawing starts afresh rather than inside it.
  P.ErrorCount = 0;
  P.C.assign(30, 0.5);
  // Calls are counted only outside the scanning pass, so the ranges are found normally and the
  // exception comes at the third point of the drawing pass, with the graph's drawing already
  // begun.
  struct TThrowing : TArrayPlotter {
    int calls = 0;
    double X() override {
      if (!Scanning && ++calls == 3) throw EReportException("broken source");
      return TArrayPlotter::X();
    }
  } q;
  q.ResidualWindow = &Window;
  q.O = P.O;
  q.C = P.C;
  TRecordedGraph r;
  r.g.Finish();
  EXPECT_EQ(Message([&] { q.Plot(r.g); }), "broken source");
  q.ResidualWindow = nullptr;
  r.canvas.Calls.clear();
  // Balanced: a drawing that is not nested begins a page of its own.
  r.g.Start();
  r.g.Finish();
  int pages = 0;
  for (const auto& c : r.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::BeginPage) ++pages;
  // Had Plot left its drawing open when the exception passed through, Start would have nested
  // inside it and no page would have begun.
  EXPECT_EQ(pages, 1);
}

TEST_F(PlotOCTest, RemovePointsInsideTheRectangle) {
  Rec.g.Finish();
  P.O = {1, 2, 3, 4, 5};
  P.C = {0, 0, 0, 0, 0};
  P.Xs = {1, 2, 3, 4, 5};
  P.SetXType(TOCXStyle::ocxFrequency);
  P.SetYType(TOCStyle::ocObserved);
  P.Plot(Rec.g);
  ASSERT_EQ(Rec.g.NPlottedPoints(), 5);
  // Bounds included, last drawn first.
  P.RemovePoints(4, 2, 2, 4, false, true);
  // The x bounds were given as 4, 2 and still select 2 .. 4, so the corners may come in either
  // order. Working from the last point down keeps the lower indices valid if a removal shortens
  // the source.
  EXPECT_EQ(P.Removed, (std::vector<int32_t>{3, 2, 1}));
  P.Removed.clear();
  // With the fifth argument true the choice is inverted: the points outside the rectangle, values
  // 5 and 1, are removed.
  P.RemovePoints(2, 4, 2, 4, true, true);
  EXPECT_EQ(P.Removed, (std::vector<int32_t>{4, 0}));

  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  // Removes nothing and only raises NotRemoved, which RemovePoints reports in one message at the
  // end rather than once per point.
  struct TRefusing : TArrayPlotter {
    void Remove(int32_t, bool) override { ++NotRemoved; }
  } q;
  q.ResidualWindow = &Window;
  q.O = P.O;
  q.C = P.C;
  q.Plot(Rec.g);
  q.RemovePoints(0, 10, 0, 10, false, false);
  q.ResidualWindow = nullptr;
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{"Inform: 5 points not removed"});
}

// ---- the nearest display

struct PlotOCNearestTest : PlotOCTest {
  void SetUp() override {
    // The plotter looks up the line lists through the shell's global overlays, so this tree is
    // where it finds the lines. Lines up to Range, here 0.1, from the calculated value are shown.
    shell.OnGlobalOverlays = [this] { return o.get(); };
    lines = TMNode::New<TExperimentalPlot>(o.get());
    lines->SetLineList(TExperimentalPlot::sIsLineList, true);
    ASSERT_EQ(o->FixupProperties(), nullptr);
    P.SetYType(TOCStyle::ocNearest);
    P.Range = 0.1;
    P.Offset = 0;
  }
  // The (x, y, extra) of the marks drawn.
  std::vector<TPlottedPoint> Marks() { return Rec.g.PlottedPoints; }
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  TExperimentalPlot* lines = nullptr;
  TTestShell shell;
};

TEST_F(PlotOCNearestTest, LinesWithinTheRange) {
  Rec.g.Finish();
  // Around the calculated value 10 only 9.95 and 10.05 are within 0.1. Y is the line's distance
  // from the calculated value, -0.05 for the first, and Extra is the line's index in this list.
  lines->X = {9.8, 9.95, 10.05, 10.3};
  lines->Y = {1, 1, 1, 1};
  ASSERT_EQ(o->FixupProperties(), nullptr);
  P.O = {9.95};
  P.C = {10};
  Window.All = true;
  P.Plot(Rec.g);
  const auto marks = Marks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].Extra, 1);
  EXPECT_NEAR(marks[0].Y, -0.05, 1e-12);
  EXPECT_EQ(marks[1].Extra, 2);
  // The first line at the observed value is dimmed.
  int dimmed = 0;
  for (const auto& c : Rec.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Mark && (c.PenColour & 0xC0C0C0) == 0xC0C0C0)
      ++dimmed;
  EXPECT_GE(dimmed, 1);

  // No line near: with the highlight, a mark at 0 in red, or blue when the
  // point's own mark is red.
  for (TGraphicsColor own : {TGraphicsColor(0), PlotOC::Red}) {
    // The highest line is at 10.3, so nothing is within reach of 20.
    P.O = {20};
    P.C = {20};
    P.MissingLineHighlight = true;
    P.SetMarkColour(own);
    Rec.canvas.Calls.clear();
    P.Plot(Rec.g);
    const auto m = Marks();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].Y, 0);
    TGraphicsColor drawn = -1;
    for (const auto& c : Rec.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Mark) drawn = c.PenColour;
    EXPECT_EQ(drawn, own == PlotOC::Red ? PlotOC::Blue : PlotOC::Red);
  }
}

TEST_F(PlotOCNearestTest, CommonDifferenceFilter) {
  Rec.g.Finish();
  // Three transitions sharing one lower level (group 7, order 1). Points 0
  // and 1 each have a line 0.02 above their calculated value; point 2's only
  // line is 0.05 below.
  lines->X = {4.98, 10.02, 20.02, 29.95};
  // Point 2's displacement of -0.05 differs by 0.07 from the 0.02 of the others, far beyond the
  // tolerance of 0.001, so it has no partner in its group and is not drawn. The line at 4.98 is
  // out of range of all three points.
  lines->Y = {1, 1, 1, 1};
  ASSERT_EQ(o->FixupProperties(), nullptr);
  P.O = {10, 20, 30};
  P.C = {10, 20, 30};
  P.Groups = {7, 7, 7};
  P.Orders = {1, 1, 1};
  P.CDTolerance = 0.001;
  P.Plot(Rec.g);
  std::vector<int32_t> drawn;
  for (const auto& m : Marks())
    drawn.push_back(m.Index);
  EXPECT_EQ(drawn, (std::vector<int32_t>{0, 1}));
  // The sort order holds all the points, including the one that the filter leaves undrawn.
  EXPECT_EQ(P.SortOrder.size(), 3u);

  // A point whose group sits before it in the sort order finds its match at
  // position 0: the point sorted last against the one sorted first.
  P.O = {10, 20};
  P.C = {10, 20};
  P.Groups = {7, 7};
  P.Orders = {1, 1};
  // With two points each is the other's only possible partner, so both appear only if the search
  // also looks at the first position.
  P.Plot(Rec.g);
  drawn.clear();
  for (const auto& m : Marks())
    drawn.push_back(m.Index);
  EXPECT_EQ(drawn, (std::vector<int32_t>{0, 1}));

  // Off: the arrays go.
  P.CDTolerance = -1;
  P.Plot(Rec.g);
  EXPECT_TRUE(P.SortOrder.empty());
}

} // namespace
