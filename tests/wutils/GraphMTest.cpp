/*
 * Exercises the graph's drawing calls and checks what reaches a recording canvas, the text stream
 * or the list of plotted points. Most tests start from Fixture, whose plot area spans 100 to 900
 * across and 720 up to 80 in device units for a world window of 0 to 10 by 0 to 1, so expected
 * points can be worked out by hand. Lines are checked for clipping, splitting and pen changes, and
 * the text form for its blocks and number format. Marks are followed from plotting through hit
 * search to the saved points, and the rest covers titles, axes and replotting.
 */
#include "wutils/GraphM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/RecordedGraph.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"

namespace {

using TCall = TRecordingCanvas::TCall;
using K = TCall::TKind;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Fixture : TRecordedGraph {
  // The pointers lead into the canvas's own list of calls, so collect them again after more
  // drawing instead of keeping them.
  std::vector<const TCall*> Of(K kind) {
    std::vector<const TCall*> r;
    for (const auto& c : canvas.Calls)
      if (c.Kind == kind) r.push_back(&c);
    return r;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> r;
    for (const auto* c : Of(K::Text))
      r.push_back(c->Text);
    return r;
  }
};

} // namespace

TEST(GraphM, MappingOnARecordingCanvas) {
  Fixture f;
  EXPECT_DOUBLE_EQ(f.g.ProcX(0), 100);
  EXPECT_DOUBLE_EQ(f.g.ProcX(10), 900);
  EXPECT_DOUBLE_EQ(f.g.ProcY(1), 80);
  EXPECT_DOUBLE_EQ(f.g.ProcY(0), 720);
  // The plot area is 800 units wide for a world width of 10, so one device unit is 0.0125;
  // vertically it is 1/640.
  EXPECT_DOUBLE_EQ(f.g.PixelSize(true), 10.0 / 800);
  EXPECT_DOUBLE_EQ(f.g.PixelSize(false), 1.0 / 640);
  double a, b, c, d;
  f.g.PSpaceArg(a, b, c, d);
  EXPECT_EQ((std::vector<double>{a, b, c, d}), (std::vector<double>{0.1, 0.9, 0.1, 0.9}));
  f.g.MapArg(a, b, c, d);
  EXPECT_EQ((std::vector<double>{a, b, c, d}), (std::vector<double>{0, 10, 0, 1}));
  // Character size in world units follows the fixed font model.
  EXPECT_DOUBLE_EQ(f.g.CX(), f.canvas.AvCharWidth() * 10.0 / 800);
  EXPECT_DOUBLE_EQ(f.g.CY(), f.canvas.CellHeight() / 640);
  // Counts text lines that fit the height of the plot area, not of the whole canvas.
  EXPECT_DOUBLE_EQ(f.g.VerticalSizeInChars(), 640 / f.canvas.CellHeight());

  // Equal ends select the default area, which lies inside the output.
  f.g.PSpace(0.5, 0.5, 0, 1);
  f.g.PSpaceArg(a, b, c, d);
  EXPECT_LT(a, b);
  EXPECT_GT(a, 0);
  EXPECT_LT(b, 1);
}

TEST(GraphM, ReversedMapMirrorsTheDrawing) {
  Fixture fwd, rev;
  rev.g.Map(10, 0, 0, 1);
  for (Fixture* f : {&fwd, &rev}) {
    f->g.Point(1, 0.5);
    f->g.Join(3, 0.25);
    f->g.Join(7, 1);
  }
  const auto a = fwd.Polylines(), b = rev.Polylines();
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(a[0].size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The plot area is centred on 500, so mirroring maps x to 1000 - x: world 1 lies at 180
    // forward and at 820 reversed.
    EXPECT_DOUBLE_EQ(b[0][i].X, 1000 - a[0][i].X);
    EXPECT_DOUBLE_EQ(b[0][i].Y, a[0][i].Y);
  }
}

TEST(GraphM, ClipPointAndClipJoinGiveTheExpectedPolylines) {
  using Path = std::vector<std::pair<double, double>>;
  using Lines = std::vector<std::vector<TDevPoint>>;
  // The least obvious cases: the return from (15, 0.5) to (5, 0.25) enters at x = 10 with y =
  // 0.375, device 480. The line beside the corner has y = 1.1 where it meets x = 0, so it misses
  // the window although its ends lie beyond different edges. After a NaN or infinite end the next
  // point begins a new run, and a run of one point draws nothing.
  struct Case {
    const char* name;
    Path path; // first point by ClipPoint, the rest by ClipJoin
    Lines expected;
  };
  // World (x, y) -> device (100 + 80 x, 720 - 640 y).
  const Case cases[] = {
      {"inside", {{1, 0.5}, {2, 0.25}}, {{{180, 400}, {260, 560}}}},
      {"crosses one edge", {{5, 0.5}, {15, 0.5}}, {{{500, 400}, {900, 400}}}},
      {"crosses two edges", {{-5, 0.5}, {15, 0.5}}, {{{100, 400}, {900, 400}}}},
      {"crosses two edges diagonally", {{-5, -0.5}, {15, 1.5}}, {{{100, 720}, {900, 80}}}},
      {"leaves and comes back",
       {{5, 0.5}, {15, 0.5}, {5, 0.25}},
       {{{500, 400}, {900, 400}}, {{900, 480}, {500, 560}}}},
      {"wholly outside", {{-5, 2}, {15, 2}}, {}},
      {"wholly outside beside a corner", {{-1, 0.6}, {1, 1.6}}, {}},
      {"a NaN end splits the run",
       {{1, 0.5}, {2, 0.5}, {kNaN, 0.5}, {4, 0.5}, {5, 0.5}},
       {{{180, 400}, {260, 400}}, {{420, 400}, {500, 400}}}},
      {"an infinite end lifts the pen",
       {{1, 0.5}, {2, 0.5}, {kInf, 0.5}, {4, 0.5}},
       {{{180, 400}, {260, 400}}}},
      {"an infinite y end", {{1, 0.5}, {2, -kInf}, {3, 0.5}, {4, 0.5}}, {{{340, 400}, {420, 400}}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.g.ClipPoint(c.path[0].first, c.path[0].second);
    for (size_t i = 1; i < c.path.size(); ++i)
      f.g.ClipJoin(c.path[i].first, c.path[i].second);
    const Lines got = f.Polylines();
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.expected[i].size()) << c.name;
      for (size_t k = 0; k < got[i].size(); ++k) {
        // A tolerance is needed because clipped ends are computed intersections.
        EXPECT_NEAR(got[i][k].X, c.expected[i][k].X, 1e-9) << c.name;
        EXPECT_NEAR(got[i][k].Y, c.expected[i][k].Y, 1e-9) << c.name;
      }
    }
  }
}

TEST(GraphM, OutCodeBits) {
  // One bit per side: 1 left, 2 right, 4 below, 8 above; a point past a corner has two. Zero means
  // inside the window.
  Fixture f;
  EXPECT_EQ(f.g.OutCode(5, 0.5), 0);
  EXPECT_EQ(f.g.OutCode(-1, 0.5), 1);
  EXPECT_EQ(f.g.OutCode(11, 2), 2 | 8);
  EXPECT_EQ(f.g.OutCode(5, -1), 4);
}

TEST(GraphM, LongPolylinesGoOutInRunsOfAtMostAThousandPoints) {
  for (bool unlimited : {false, true}) {
    Fixture f;
    if (unlimited) f.g.Options.Include(TGraphOption::grUnlimitedSegmentLength);
    // The last x is 2499 * 0.004 = 9.996, inside the window, so clipping cannot be what splits the
    // line.
    f.g.ClipPoint(0, 0.5);
    for (int i = 1; i < 2500; ++i)
      f.g.ClipJoin(i * 0.004, 0.5);
    const auto lines = f.Polylines();
    size_t total = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_LE(lines[k].size(), unlimited ? 2500u : 1000u);
      // Each piece starts where the last ended: no gap, no lost segment.
      if (k > 0) {
        EXPECT_EQ(lines[k].front(), lines[k - 1].back());
      }
      // The joint between two pieces is in both, so it is counted once. Pieces of 1000, 1000 and
      // 502 points would give 1000 + 999 + 501 = 2500.
      total += lines[k].size() - (k > 0 ? 1 : 0);
    }
    EXPECT_EQ(total, 2500u);
    EXPECT_EQ(lines.size(), unlimited ? 1u : 3u);
  }
}

TEST(GraphM, PensAndLineStyles) {
  Fixture f;
  f.g.Style(2);
  f.g.Point(1, 0.5);
  f.g.Join(2, 0.5);
  f.g.StyleP(0x123456, 2, 3);
  f.g.Join(3, 0.5);
  // Finish comes before the calls are read so that the second run, still open until here, is among
  // them.
  f.g.Finish();
  const auto lines = f.Of(K::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->PenColour, DefaultPenColour[2]);
  EXPECT_EQ(lines[1]->PenColour, 0x123456);
  EXPECT_EQ(lines[1]->PenWidth, 2);
  EXPECT_EQ(lines[1]->Pattern, 3);
  // A pen change in mid-line starts a new polyline at the last point of the old one; without that
  // shared point a gap would show.
  EXPECT_EQ(lines[1]->Points.front(), lines[0]->Points.back());
  EXPECT_EQ(f.g.GetLineStyles(17).Colour(), DefaultPenColour[1]);
  EXPECT_EQ(f.g.GetMarkStyle(16).MarkType(), Gmarks::FirstMark);
  // A polygon from world points.
  f.g.PolyStart();
  f.g.PolyPoint(0, 0);
  f.g.PolyPoint(10, 0);
  f.g.PolyPoint(10, 1);
  f.g.PolyEnd(true);
  const auto polys = f.Of(K::Polygon);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_TRUE(polys[0]->Filled);
  // The polygon lists its three corners without repeating the first.
  EXPECT_EQ(polys[0]->Points, (std::vector<TDevPoint>{{100, 720}, {900, 720}, {900, 80}}));
}

// ---------------------------------------------------------------------------
// Text form

namespace {

using Block = std::vector<std::vector<double>>;

// Reads blocks of numeric rows, a block ending at an empty line.
std::vector<Block> ReadBlocks(const std::string& text) {
  TMemoryStream m(text);
  TTextStream t(&m);
  t.Separators = {TItemSeparator::isTab};
  std::vector<Block> blocks;
  Block cur;
  for (;;) {
    std::vector<double> row;
    while (t.GetFreeItem())
      row.push_back(t.RealToken());
    if (row.empty()) {
      if (!cur.empty()) blocks.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(row);
    }
    // NextLine returns true when there is no further line, which ends the loop.
    if (t.NextLine()) break;
  }
  // The last block need not be followed by an empty line, so it is still pending here.
  if (!cur.empty()) blocks.push_back(cur);
  return blocks;
}

// Draws two lines with an axis and a title between them, then four marks, on a canvas that has no
// stream. The text form is thus the sole output. The stream is attached before Start and detached
// after Finish, which brackets the whole drawing.
std::string DrawForTextForm(bool withMarks) {
  TMemoryStream s;
  TNullCanvas canvas(nullptr, 250, 170);
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  g.SetTextStream(&s, withMarks);
  g.Start();
  g.Map(0, 10, 0, 1);
  g.Point(1, 0.5);
  g.Join(2, 0.25);
  g.Join(3, 1);
  g.Axis(0, 10, 0, true, "x");
  g.Title1("Title");
  g.ClipPoint(4, 0);
  g.ClipJoin(5, 0.125);
  for (int i = 0; i < 4; ++i)
    g.Symbol(i + 0.5, 0.125 * i, 0, i, 0, true);
  g.Finish();
  g.SetTextStream(nullptr, false);
  return s.DataString();
}

} // namespace

TEST(GraphM, TextFormHoldsOneBlockPerPenDownRun) {
  const std::string text = DrawForTextForm(false);
  // The axis and the title leave no rows, and without marks the four symbols are missing too.
  EXPECT_EQ(text, "1\t0.5\n2\t0.25\n3\t1\n\n4\t0\n5\t0.125\n");
  const auto blocks = ReadBlocks(text);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], (Block{{1, 0.5}, {2, 0.25}, {3, 1}}));
  EXPECT_EQ(blocks[1], (Block{{4, 0}, {5, 0.125}}));
}

TEST(GraphM, TextFormWithMarksAddsAnIndexedBlock) {
  const std::string text = DrawForTextForm(true);
  const auto blocks = ReadBlocks(text);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1], (Block{{4, 0}, {5, 0.125}}));
  // All four marks share one block, whose third column is the index given to Symbol.
  ASSERT_EQ(blocks[2].size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(blocks[2][size_t(i)], (std::vector<double>{i + 0.5, 0.125 * i, double(i)}));
  // Exactly one empty line between blocks.
  EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
  // The search text crosses the block border, which proves that the marks follow the second line
  // directly.
  EXPECT_NE(text.find("5\t0.125\n\n0.5\t0\t0\n"), std::string::npos);
}

TEST(GraphM, TextFormClosesTheRunAtAGapAndKeepsFullPrecision) {
  TMemoryStream s;
  TGraphM g;
  g.SetTextStream(&s, false);
  g.Start();
  g.Map(0, 1, 0, 1);
  g.ClipPoint(0.1, 1e-20);
  g.ClipJoin(1.0 / 3, 123456.789);
  g.ClipJoin(kNaN, 0);
  g.ClipJoin(0.5, 0.5); // starts a new run, not a row on its own
  g.ClipJoin(0.75, -2);
  g.Finish();
  g.SetTextStream(nullptr, false);
  // World values are written unclipped: 123456.789 and -2 lie outside the window of 0 to 1. The
  // NaN row is dropped and becomes the empty line between the runs, and 1/3 shows the limit of 15
  // significant digits.
  EXPECT_EQ(s.DataString(), "0.1\t1E-20\n0.333333333333333\t123456.789\n\n0.5\t0.5\n0.75\t-2\n");
}

// ---------------------------------------------------------------------------
// Marks and hits

TEST(GraphM, MarksAndSavedHits) {
  Fixture f;
  for (int i = 0; i < 15; ++i)
    f.g.Symbol(5, 0.5, 0, i, 100 + i, true);
  EXPECT_EQ(f.g.NPlottedPoints(), 15);
  EXPECT_EQ(f.Of(K::Mark).size(), 15u);
  // All 15 marks lie under the mouse, which is one unit off in both directions, but a search keeps
  // at most 11 hits.
  EXPECT_EQ(f.g.FindHits(f.g.ProcX(5) + 1, f.g.ProcY(0.5) - 1), 11);
  EXPECT_TRUE(f.g.SaveMousePoints());
  ASSERT_EQ(f.g.SavedPoints.size(), 11u);
  // The mark drawn last lies on top and is hit first.
  EXPECT_EQ(f.g.SavedPoints[0].Index, 14);
  EXPECT_EQ(f.g.SavedPoints[0].Extra, 114);
  // The first argument picks a saved point and the second is the number of data points now
  // present. Index 14 is valid among 15 points but not among 14, which guards against data that
  // shrank since the click. Position 11 is past the saved ones.
  EXPECT_TRUE(f.g.SavedPointOK(0, 15));
  EXPECT_FALSE(f.g.SavedPointOK(0, 14));
  EXPECT_FALSE(f.g.SavedPointOK(11, 1000));
  EXPECT_TRUE(TGraphM::SavedPointOK(&f.g, 0, 15));
  EXPECT_FALSE(TGraphM::SavedPointOK(nullptr, 0, 15));

  // Far from every mark: no hit, and SaveMousePoints says so.
  EXPECT_EQ(f.g.FindHits(f.g.ProcX(1), f.g.ProcY(0.5)), 0);
  EXPECT_FALSE(f.g.SaveMousePoints());

  // The nearest point wins over the latest.
  f.g.PlottedPoints.clear();
  f.g.Symbol(5, 0.5, 0, 1, 0, true);
  // Two device units to the right: still a hit, but farther away. It was drawn last, so order
  // alone would have put it first.
  f.g.Symbol(5 + 2 * f.g.PixelSize(), 0.5, 0, 2, 0, true);
  ASSERT_EQ(f.g.FindHits(f.g.ProcX(5), f.g.ProcY(0.5)), 2);
  EXPECT_EQ(f.g.Hits()[0].Index, 1);
}

TEST(GraphM, SymbolRecordingAndErrors) {
  Fixture f;
  // A negative index draws the mark but keeps it out of the plotted points, so the mouse cannot
  // hit it.
  f.g.Symbol(5, 0.5, 0, -1, 0, true);
  EXPECT_EQ(f.g.NPlottedPoints(), 0);
  EXPECT_EQ(f.Of(K::Mark).size(), 1u);
  // Clipped marks outside the window are neither drawn nor recorded.
  f.g.Symbol(50, 0.5, 0, 3, 0, true);
  EXPECT_EQ(f.g.NPlottedPoints(), 0);
  // With clipping off, the same position outside the window is recorded.
  f.g.Symbol(50, 0.5, 0, 3, 0, false);
  EXPECT_EQ(f.g.NPlottedPoints(), 1);

  // One past the last valid ordinal, 22.
  TMarkStyle bad(0, TMarkType(23));
  try {
    f.g.SymbolT(5, 0.5, bad, 0, 0, true);
    FAIL() << "no exception";
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message, "Bad mark type:23");
  }
  TMarkStyle star(0xFF, TMarkType::mtStar);
  f.g.SymbolT(5, 0.5, star, 7, 8, true);
  const auto marks = f.Of(K::Mark);
  EXPECT_EQ(marks.back()->Mark, int(TMarkType::mtStar));
  EXPECT_EQ(marks.back()->PenColour, 0xFF);

  f.g.ErrorBarY(2, 0.25, 0.75, 0x00FF00, 9, 1);
  EXPECT_EQ(f.g.PlottedPoints.back().Index, 9);
  // The bar is recorded as a single point halfway between its ends, (0.25 + 0.75) / 2, so a click
  // at the middle finds it.
  EXPECT_DOUBLE_EQ(f.g.PlottedPoints.back().Y, 0.5);
  const auto lines = f.Polylines();
  ASSERT_FALSE(lines.empty());
  // World x = 2 is device 260, and the ends 0.25 and 0.75 are 560 and 240.
  EXPECT_EQ(lines.back(), (std::vector<TDevPoint>{{260, 560}, {260, 240}}));
  EXPECT_EQ(f.Of(K::Polyline).back()->PenColour, 0x00FF00);
}

TEST(GraphM, ShowPointInfoKeepsOnlyHitsWithText) {
  Fixture f;
  for (int i = 0; i < 6; ++i)
    f.g.Symbol(5, 0.5, 0, i, 0, true);
  ASSERT_EQ(f.g.FindHits(f.g.ProcX(5), f.g.ProcY(0.5)), 6);
  const std::string info = f.g.ShowPointInfo(
      [](int32_t i, int32_t) { return i % 2 ? std::string() : "point " + IntToStr(i); });
  // Hits come latest first, 5 down to 0, and the odd ones have no text, which leaves 4, 2 and 0.
  // Both the hit list and the saved points shrink to match the lines shown, so line k belongs to
  // saved point k.
  EXPECT_EQ(info, "point 4\npoint 2\npoint 0");
  EXPECT_EQ(f.g.Hits().size(), 3u);
  EXPECT_EQ(f.g.SavedPoints.size(), 3u);
  EXPECT_EQ(f.g.ShowPointInfo([](int32_t, int32_t) { return std::string(); }), "");
  EXPECT_TRUE(f.g.SavedPoints.empty());
  EXPECT_FALSE(f.g.SavedPointOK(0, 100));
}

// ---------------------------------------------------------------------------
// Text and axes

TEST(GraphM, TitleWithAnInlineMark) {
  Fixture f;
  f.canvas.Calls.clear(); // the page begun by Start
  // The explicit length of 10 carries the zero byte that closes the escape: 5 characters, 3 for
  // the mark with ordinal 5, and 2 after it.
  f.g.Title2(std::string("Sym: \x01\x05\x00:A", 10));
  ASSERT_EQ(f.canvas.Calls.size(), 3u);
  const auto& c = f.canvas.Calls;
  EXPECT_EQ(c[0].Kind, K::Text);
  EXPECT_EQ(c[0].Text, "Sym: ");
  EXPECT_EQ(c[1].Kind, K::Mark);
  EXPECT_EQ(c[1].Mark, int(TMarkType::mtStar));
  EXPECT_EQ(c[2].Kind, K::Text);
  EXPECT_EQ(c[2].Text, ":A");
  EXPECT_LT(c[0].Points[0].X, c[1].Points[0].X);
  EXPECT_LT(c[1].Points[0].X, c[2].Points[0].X);
  // Both titles lie above the plot area, the first above the second.
  f.g.Title1("Main");
  // Device y grows downwards, so a smaller value is higher up; 80 is the top of the plot area.
  EXPECT_LT(f.canvas.Calls.back().Points[0].Y, c[0].Points[0].Y);
  EXPECT_LT(c[0].Points[0].Y, 80);
}

TEST(GraphM, TextAngleStaysUntilSetBack) {
  Fixture f;
  f.g.TextAngle(90);
  f.g.TextJ(5, 0.5, GStyles::jRight, "rotated");
  f.g.Text(1, 0.5, "still");
  f.g.TextAngle(0);
  f.g.Text(1, 0.5, "flat");
  const auto t = f.Of(K::Text);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0]->Angle, 90);
  EXPECT_EQ(t[0]->Justify, GStyles::jRight);
  EXPECT_EQ(t[0]->Points[0], (TDevPoint{500, 400}));
  EXPECT_EQ(t[1]->Angle, 90);
  EXPECT_EQ(t[1]->Justify, GStyles::jLeft); // TextJ does not keep its justification
  EXPECT_EQ(t[2]->Angle, 0);
}

TEST(GraphM, AxisLabelsAreRoundedTicks) {
  // Labels are listed in drawing order, from the first end to the second, so a reversed axis
  // counts down. Exact strings catch accumulated rounding errors: a tick must read 0.3 or 0 and
  // not a long fraction or a tiny remainder.
  struct Case {
    double from, to;
    bool horizontal;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {0, 10, true, {"0", "2", "4", "6", "8", "10"}},
      {0, 1, false, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {0, 0.7, false, {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7"}},
      {10, 0, true, {"10", "8", "6", "4", "2", "0"}},
      {1, 0, false, {"1", "0.8", "0.6", "0.4", "0.2", "0"}},
      {-3e-5, 3e-5, true, {"-3E-5", "-2E-5", "-1E-5", "0", "1E-5", "2E-5", "3E-5"}},
      {1234,
       1237.5,
       true,
       {"1234", "1234.5", "1235", "1235.5", "1236", "1236.5", "1237", "1237.5"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.g.Axis(c.from, c.to, 0, c.horizontal, "");
    EXPECT_EQ(f.Texts(), c.labels) << c.from << " " << c.to;
    const auto marks = f.Of(K::Mark);
    size_t majors = 0;
    for (const auto* m : marks) {
      const auto t = TMarkType(m->Mark);
      EXPECT_TRUE(c.horizontal ? (t == TMarkType::mtXMajor || t == TMarkType::mtXMinor)
                               : (t == TMarkType::mtYMajor || t == TMarkType::mtYMinor));
      majors += t == TMarkType::mtXMajor || t == TMarkType::mtYMajor;
    }
    // Major ticks and labels match one to one; minor ticks have no label. The bounds below keep
    // the number of major ticks readable whatever the range.
    EXPECT_EQ(majors, c.labels.size());
    EXPECT_GE(majors, 4u);
    EXPECT_LE(majors, 10u);
  }
  // The title comes after the labels.
  Fixture f;
  f.g.Axis(0, 10, 0, false, "Intensity");
  const auto t = f.Of(K::Text);
  EXPECT_EQ(t.back()->Text, "Intensity");
  EXPECT_EQ(t.back()->Angle, 90);
}

TEST(GraphM, ScaledAxisLabelsAnotherScale) {
  Fixture f;
  // Labels run from 10 to 5 while the axis itself runs from 0 to 1, so label 9 belongs at (10 - 9)
  // / 5 = 0.2.
  f.g.ScaledAxis(10, 5, 0, 1, 0, false, "");
  const auto t = f.Of(K::Text);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t.front()->Text, "10");
  EXPECT_DOUBLE_EQ(t.front()->Points[0].Y, f.g.ProcY(0));
  EXPECT_EQ(t.back()->Text, "5");
  EXPECT_DOUBLE_EQ(t.back()->Points[0].Y, f.g.ProcY(1));
  EXPECT_EQ(t[1]->Text, "9");
  EXPECT_DOUBLE_EQ(t[1]->Points[0].Y, f.g.ProcY(0.2));
}

TEST(GraphM, PlotChangedAndReplot) {
  TGraphM g;
  int replots = 0;
  g.OnReplot = [&replots](TGraphM& graph) {
    graph.Start();
    graph.Finish();
    ++replots;
  };
  g.Start();
  EXPECT_FALSE(g.Invalid());
  // Marks the plot as out of date without drawing it; the replot handler's Start and Finish make
  // it valid again.
  g.PlotChanged();
  EXPECT_TRUE(g.Invalid());
  g.OnReplot(g);
  EXPECT_EQ(replots, 1);
  EXPECT_FALSE(g.Invalid());
  // Without a canvas the page size gives the drawing area at 0.01 mm.
  EXPECT_DOUBLE_EQ(g.OutputWidth(), 25000);
  EXPECT_DOUBLE_EQ(g.OutputHeight(), 17000);
  EXPECT_FALSE(g.IsScreen());
}

TEST(GraphM, TextFormNumbersAreTheGeneralFloatText) {
  std::vector<double> xs = {0.0,
                            -0.0,
                            1,
                            -1,
                            0.1,
                            1.0 / 3,
                            2.0 / 3,
                            1e-4,
                            9.99999999999999e-5,
                            1e-5,
                            123456789012345.0,
                            999999999999999.0,
                            1e15,
                            1e16,
                            1.5e-300,
                            -2.5e300,
                            5e-324,
                            1.7976931348623157e308,
                            0.000123456789012345678,
                            99999999999999.95,
                            0.00009999999999999995,
                            1234.5,
                            -0.001};
  // And a spread of magnitudes and digit patterns.
  uint64_t s = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A fixed seed repeats the same numbers on each run, and the unsigned product wraps by
    // definition. The top 53 bits give a fraction from 0 up to but not including 1, the exponent
    // runs from -40 to 39, and the sign comes from the lowest bit.
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    const double m = double(s >> 11) / double(1ULL << 53);
    const int e = int((s >> 3) % 80) - 40;
    xs.push_back((s & 1 ? -1 : 1) * m * std::pow(10.0, e));
  }
  for (double x : xs) {
    std::string out;
    GraphM::AppendFloatText(out, x);
    // FloatToStr is the reference, so the two must agree character for character. ASSERT stops at
    // the first mismatch instead of reporting thousands.
    ASSERT_EQ(out, FloatToStr(x)) << x;
  }
  for (double x : {kNaN, kInf, -kInf}) {
    std::string out;
    GraphM::AppendFloatText(out, x);
    EXPECT_EQ(out, FloatToStr(x));
  }
}

TEST(GraphM, AMarkRunInsideALineSplitsItWithoutLosingASegment) {
  TMemoryStream s;
  Fixture f;
  f.g.SetTextStream(&s, true);
  f.g.Point(1, 0.5);
  f.g.Join(2, 0.5);
  f.g.Symbol(2, 0.5, 0, 7, 0, true);
  f.g.Join(3, 0.25);
  const auto lines = f.Polylines();
  f.g.SetTextStream(nullptr, false);
  // The mark needs a block of its own, so the line's last point is written again after it;
  // otherwise the segment from 2 to 3 would be lost to a reader of the file.
  EXPECT_EQ(s.DataString(), "1\t0.5\n2\t0.5\n\n2\t0.5\t7\n\n2\t0.5\n3\t0.25\n");
  // On the canvas the line goes on through the mark.
  size_t points = 0;
  for (const auto& l : lines)
    points += l.size();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].front(), lines[0].back());
  // Two pieces of two points each, with the joint in both.
  EXPECT_EQ(points, 4u);
}

TEST(GraphM, ScalesDrawTheFrameAndBothAxes) {
  Fixture f;
  f.g.Scales("Frequency", "Intensity");
  const auto texts = f.Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Frequency"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Intensity"), 1);
  // Each label is chosen to occur on one axis alone: the y axis ends at 1, and the x ticks are 2
  // apart.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "10"), 1);  // x axis end
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "0.4"), 1); // y axis tick
  const auto lines = f.Polylines();
  ASSERT_FALSE(lines.empty());
  // The frame comes before the axes and repeats its first corner to close the outline, hence five
  // points.
  EXPECT_EQ(lines[0],
            (std::vector<TDevPoint>{{100, 720}, {900, 720}, {900, 80}, {100, 80}, {100, 720}}));
}
