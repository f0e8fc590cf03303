// The replot protocol of the plot control: where the drawing lands on
// screen, how many OnReplot calls a PlotChanged gives, replays from the
// record, the text form of a screen replot, and an OnReplot that fails.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QImage>
#include <QMenu>

#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/gui/GraphB.h"

namespace {

bool Dark(const QImage& im, int x, int y) {
  return qGray(im.pixel(x, y)) < 128;
}

// A shown graph with everything pending painted.
void Settle(QWidget& w) {
  // The second round handles events that the first one may have posted while showing and painting.
  w.show();
  QApplication::processEvents();
  QApplication::processEvents();
}

// The diagonal of the world window, its ends recorded in device units.
struct TDiagonal {
  // Filled anew at each replot, so the ends belong to the latest mapping. They count from the
  // corner of the plot area, not of the widget. Map has to come before ProcX and ProcY, which
  // convert by it.
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  void operator()(TGraphM& g) {
    g.Map(-2, 6, 10, 30);
    g.Point(-2, 10);
    g.Join(6, 30);
    X1 = g.ProcX(-2), Y1 = g.ProcY(10), X2 = g.ProcX(6), Y2 = g.ProcY(30);
  }
};

} // namespace

TEST(GraphB, DiagonalOfTheWorldWindowOnScreen) {
  TGraphB g;
  g.resize(800, 600);
  TDiagonal d;
  // The lambda refers to d; assigning d itself would store a copy in OnReplot and leave these ends
  // at 0.
  g.OnReplot = [&](TGraphM& m) { d(m); };
  Settle(g);
  const QImage im = g.grab().toImage();
  ASSERT_EQ(im.size(), QSize(800, 600));
  // The grabbed image starts at the widget's corner, so the recorded ends are shifted by the
  // corner of the plot area.
  const QPoint o = g.PaintRect().topLeft();
  const double x1 = d.X1 + o.x(), y1 = d.Y1 + o.y(), x2 = d.X2 + o.x(), y2 = d.Y2 + o.y();
  const double len = std::hypot(x2 - x1, y2 - y1);
  // Rules out a collapsed drawing and keeps the division by len * len below well away from zero.
  ASSERT_GT(len, 100);
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x) {
      if (!Dark(im, x, y)) continue;
      // The pixel's projection on the segment as a fraction of its length, clamped so that beyond
      // an end the distance is taken to that end. With a segment from (0,0) to (100,0), pixel
      // (30,1) gives t = 3000 / 10000 = 0.3 and a distance of 1.
      const double t =
          std::clamp(((x - x1) * (x2 - x1) + (y - y1) * (y2 - y1)) / (len * len), 0.0, 1.0);
      ASSERT_LE(std::hypot(x - (x1 + t * (x2 - x1)), y - (y1 + t * (y2 - y1))), 2.0)
          << x << "," << y;
    }
  // Dark pixels all along the segment.
  for (int i = 0; i <= 100; ++i) {
    // The check above would also pass on a blank image, so 101 points along the segment must each
    // have a dark pixel within two pixels in either direction.
    const double px = x1 + (x2 - x1) * i / 100, py = y1 + (y2 - y1) * i / 100;
    bool found = false;
    for (int dy = -2; dy <= 2 && !found; ++dy)
      for (int dx = -2; dx <= 2 && !found; ++dx) {
        const int u = int(std::lround(px)) + dx, v = int(std::lround(py)) + dy;
        // The bounds are tested before Dark, because QImage::pixel must not be asked for a
        // position outside the image.
        found = u >= 0 && v >= 0 && u < im.width() && v < im.height() && Dark(im, u, v);
      }
    EXPECT_TRUE(found) << i;
  }
}

TEST(GraphB, PlotChangedReplotsOnce) {
  TGraphB g;
  g.resize(300, 200);
  int calls = 0;
  bool askAgain = false;
  g.OnReplot = [&](TGraphM& m) {
    ++calls;
    m.Point(0, 0);
    m.Join(1, 1);
    if (askAgain) m.PlotChanged();
  };
  Settle(g);
  // The first showing has replotted already, so the count starts again here.
  calls = 0;
  g.PlotChanged();
  QApplication::processEvents();
  EXPECT_EQ(calls, 1);

  calls = 0;
  g.PlotChanged();
  // Three requests before the event loop runs are merged into one replot.
  g.PlotChanged();
  g.PlotChanged();
  QApplication::processEvents();
  EXPECT_EQ(calls, 1);

  // An OnReplot that always asks again replots at most once more.
  calls = 0;
  askAgain = true;
  g.PlotChanged();
  // More rounds than needed, so that a graph feeding itself new replots would be seen to pass the
  // limit of two.
  for (int i = 0; i < 10; ++i)
    QApplication::processEvents();
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 2);
}

TEST(GraphB, RecordCallsReplaysWithoutOnReplot) {
  TGraphB g;
  g.resize(300, 200);
  int calls = 0;
  g.OnReplot = [&](TGraphM& m) {
    ++calls;
    TDiagonal()(m);
  };
  Settle(g);
  const QImage before = g.grab().toImage();
  calls = 0;
  // One paint through the event queue and one at once; both must be served from the record.
  g.update();
  QApplication::processEvents();
  g.repaint();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(g.grab().toImage(), before);

  // The record holds device units of the old width, so a new size needs one real replot. The
  // repaint after it uses the new record and adds no call.
  g.resize(320, 200);
  QApplication::processEvents();
  g.repaint();
  EXPECT_EQ(calls, 1);

  // Without a record nothing can be replayed, and each of the two paints calls OnReplot.
  g.RecordCalls = false;
  calls = 0;
  g.repaint();
  g.repaint();
  EXPECT_EQ(calls, 2);
}

TEST(GraphB, KeptPictureFollowsZoomScrollAndReplot) {
  // The recorded graph repaints from its kept picture where it can; the
  // other draws everything on every paint. They must show the same.
  TGraphB kept, drawn;
  // Both handlers read this through a reference, so one assignment later changes the data of both
  // graphs alike.
  double top = 30;
  for (TGraphB* g : {&kept, &drawn}) {
    g->resize(300, 200);
    g->OnReplot = [&top](TGraphM& m) {
      m.Map(0, 10, 0, 40);
      m.Point(0, 0);
      m.Join(10, top);
      m.Point(0, top);
      m.Join(10, 0);
    };
  }
  drawn.RecordCalls = false;
  Settle(kept);
  Settle(drawn);
  auto same = [&](const char* when) {
    kept.repaint();
    drawn.repaint();
    // The plots; the bars' arrows are drawn by the style in states of
    // their own.
    EXPECT_EQ(kept.grab(kept.PaintRect()).toImage(), drawn.grab(drawn.PaintRect()).toImage())
        << when;
    EXPECT_EQ(kept.HorzScrollBar().Position(), drawn.HorzScrollBar().Position()) << when;
    EXPECT_EQ(kept.VertScrollBar().Position(), drawn.VertScrollBar().Position()) << when;
  };
  same("at first");
  const QImage unzoomed = kept.grab(kept.PaintRect()).toImage();
  for (TGraphB* g : {&kept, &drawn})
    g->ZoomSelected(false);
  same("zoomed");
  // Needed beside same(), which would also be content if neither graph had zoomed.
  EXPECT_NE(kept.grab(kept.PaintRect()).toImage(), unzoomed);
  for (TGraphB* g : {&kept, &drawn}) {
    // Opposite ends of the two bars, the horizontal one at its full range and the vertical one at
    // 0, so that the picture moves in both directions where the zoom allows it.
    g->HorzScrollBar().SetPosition(g->HorzScrollBar().Range());
    g->VertScrollBar().SetPosition(0);
  }
  QApplication::processEvents();
  same("scrolled");
  top = 10;
  for (TGraphB* g : {&kept, &drawn}) {
    // New data and a new view are asked for before events are processed, so the kept picture is
    // outdated in both ways at once.
    g->PlotChanged();
    g->ResetZoom();
  }
  QApplication::processEvents();
  same("replotted");
  // The zoom is back to that of the first image, so the difference must come from top having gone
  // from 30 to 10.
  EXPECT_NE(kept.grab(kept.PaintRect()).toImage(), unzoomed);
}

TEST(GraphB, ScreenTextFormEqualsTheNullCanvasOne) {
  auto draw = [](TGraphM& m) {
    m.Map(0, 10, 0, 1);
    m.Point(1, 0.5);
    m.Join(2, 0.25);
    m.Join(3, 1);
    m.ClipPoint(4, 0);
    m.ClipJoin(5, 0.125);
    for (int i = 0; i < 4; ++i)
      m.Symbol(i + 0.5, 0.125 * i, 0, i, 0, true);
  };
  TGraphB g;
  g.resize(400, 300);
  g.OnReplot = draw;
  TMemoryStream screen;
  // Attached before the graph is shown, so that the first replot is written to it.
  g.SetTextStream(&screen, true);
  Settle(g);
  // Taken off before the comparison, and because the stream is declared after the graph and is
  // destroyed before it.
  g.SetTextStream(nullptr, false);

  TMemoryStream null;
  TNullCanvas canvas(nullptr, 250, 170);
  TGraphM m;
  m.SetCurrentCanvas(&canvas);
  m.SetTextStream(&null, true);
  // On screen the control brackets the drawing itself; with a bare TGraphM the test has to call
  // Start and Finish around it.
  m.Start();
  draw(m);
  m.Finish();
  m.SetTextStream(nullptr, false);
  // Two empty texts would be equal as well, so this makes the comparison mean something.
  ASSERT_FALSE(null.DataString().empty());
  EXPECT_EQ(screen.DataString(), null.DataString());
}

TEST(GraphB, FailingReplotShowsItsMessage) {
  TGraphB g;
  g.resize(400, 300);
  bool fail = true;
  int calls = 0;
  g.OnReplot = [&](TGraphM& m) {
    ++calls;
    m.Map(0, 1, 0, 1);
    m.Point(0, 0);
    m.Join(1, 1);
    // Thrown after a line has been drawn, so that there is something for the failure to discard.
    if (fail) throw EReportException("bad range");
  };
  Settle(g);
  // The exception does not leave the paint; its message is kept here and drawn in place of the
  // plot.
  EXPECT_EQ(g.ReplotError(), "bad range");
  std::vector<std::string> texts;
  for (const auto& c : g.Record().Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Text) texts.push_back(c.Text);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "bad range");
  // Nothing drawn before the failure stays.
  for (const auto& c : g.Record().Calls)
    EXPECT_NE(c.Kind, TRecordingCanvas::TCall::TKind::Polyline);

  fail = false;
  calls = 0;
  // A replot that succeeds must clear the message and bring the line back.
  g.PlotChanged();
  QApplication::processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(g.ReplotError(), "");
  bool line = false;
  for (const auto& c : g.Record().Calls)
    line |= c.Kind == TRecordingCanvas::TCall::TKind::Polyline;
  EXPECT_TRUE(line);
}

TEST(GraphB, IsAGraphControl) {
  TGraphB g;
  QWidget plain;
  // Both are looked at through a plain QWidget pointer, so the cast has to find the interface at
  // run time. It must give null for the ordinary widget.
  for (QWidget* w : {static_cast<QWidget*>(&g), &plain})
    EXPECT_EQ(dynamic_cast<TGraphI*>(w) != nullptr, w == &g);
}

TEST(GraphB, CharacterSizeFollowsTheOutputUnlessFixed) {
  // The font size of the title in the record of a replot at a width.
  auto titleSize = [](bool fixed, int width) {
    // A new graph for each measurement, so no font size carries over from an earlier width.
    TGraphB g;
    if (fixed) g.Options.Include(TGraphOption::grFixedCharSize);
    g.resize(width, 300);
    g.OnReplot = [](TGraphM& m) { m.Title1("Title"); };
    g.show();
    QApplication::processEvents();
    g.repaint();
    for (const auto& c : g.Record().Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text) return c.Font.Size;
    // Reached when no text was recorded; the check that narrow is above 0 catches it before the
    // division.
    return 0.0;
  };
  const double narrow = titleSize(false, 400), wide = titleSize(false, 800);
  ASSERT_GT(narrow, 0);
  // Twice the width at the same height doubles the characters: 800 / 400 = 2.
  EXPECT_NEAR(wide / narrow, 2, 1e-9);
  // 250 mm at 96 pixels an inch is 945 pixels: the chosen size there.
  EXPECT_NEAR(titleSize(false, 945), 10, 0.02);
  EXPECT_EQ(titleSize(true, 400), titleSize(true, 800));
  EXPECT_EQ(titleSize(true, 400), 10);
}

TEST(GraphB, PopupTogglesFollowAndFlipTheOptions) {
  TGraphB g;
  g.resize(300, 200);
  int calls = 0;
  g.OnReplot = [&](TGraphM&) { ++calls; };
  Settle(g);
  g.Options.Include(TGraphOption::grColouredPens);
  QMenu menu;
  g.StuffPopupMenu(menu);
  const int n = int(menu.actions().size());
  g.StuffPopupMenu(menu);
  // Each call appends its full set of entries without clearing the menu, so a caller can add to a
  // menu that has entries of its own.
  EXPECT_EQ(int(menu.actions().size()), 2 * n);
  auto find = [&](const char* caption) -> QAction* {
    for (QAction* a : menu.actions())
      if (a->text() == QString::fromLatin1(caption)) return a;
    return nullptr;
  };
  for (const char* c :
       {"&Copy", "&Print...", "&Export...", "Line &Width...", "&Mark Size...", "&Font..."})
    EXPECT_NE(find(c), nullptr) << c;
  // The first two captions say the opposite of their option: "Variable Char Size" is checked
  // because grFixedCharSize is not set. "Coloured" goes with its option, which was switched on
  // above.
  struct Case {
    const char* caption;
    TGraphOption option;
    bool checked;
  };
  const Case cases[] = {{"&Variable Char Size", TGraphOption::grFixedCharSize, true},
                        {"&Limit Line Segments", TGraphOption::grUnlimitedSegmentLength, true},
                        {"&Coloured", TGraphOption::grColouredPens, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    QAction* a = find(c.caption);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->isChecked(), c.checked);
    // Read before the trigger, so the check is for a flip and holds whichever state the option
    // began in.
    const bool had = g.Options.Contains(c.option);
    calls = 0;
    a->trigger();
    EXPECT_NE(g.Options.Contains(c.option), had);
    QApplication::processEvents();
    // Each toggle leads to exactly one replot, so the plot follows the option without a further
    // request.
    EXPECT_EQ(calls, 1);
  }
}

TEST(GraphB, ChooseFontGoesThroughTheHook) {
  TGraphB g;
  g.resize(300, 200);
  int calls = 0;
  g.OnReplot = [&](TGraphM&) { ++calls; };
  Settle(g);
  // The hook is static and so shared by every graph; it is put back at the end, or later tests
  // would get the substitute.
  auto saved = TGraphB::FontHook;
  TGraphB::FontHook = [](TGraphFont& f, QWidget*) {
    f.Name = "Courier";
    f.Size = 14;
    return true;
  };
  calls = 0;
  EXPECT_TRUE(g.ChooseFont());
  QApplication::processEvents();
  EXPECT_EQ(g.Font.Name, "Courier");
  EXPECT_EQ(g.Font.Size, 14);
  EXPECT_EQ(calls, 1);
  // A hook that returns false stands for a cancelled choice, which must not cause a replot.
  TGraphB::FontHook = [](TGraphFont&, QWidget*) { return false; };
  calls = 0;
  EXPECT_FALSE(g.ChooseFont());
  QApplication::processEvents();
  EXPECT_EQ(calls, 0);
  TGraphB::FontHook = saved;
}
