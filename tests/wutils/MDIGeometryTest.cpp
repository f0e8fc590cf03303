// The arrangement of table windows below the main window: tiling, stacking
// and the cascade cells worked out by hand from the rules, the bounds of a
// cell, and the choice of workspace when the frame leaves none.
#include <gtest/gtest.h>

#include <vector>

#include "wutils/MDIGeometry.h"

using namespace MDIGeometry;

namespace {

constexpr auto N = TChildState::csNormal;
constexpr auto Min = TChildState::csMinimized;
constexpr auto Max = TChildState::csMaximized;

std::vector<TChildState> Normal(int n) {
  return std::vector<TChildState>(size_t(n), N);
}

} // namespace

TEST(MDIGeometry, StackOfFiveIsTwoColumnsOfTwoAndThree) {
  const int cx = 900, cy = 601;
  const TArrangement a = Tile(Normal(5), cx, cy, true);
  const std::vector<TCell> want = {{0, 0, 0, cx / 2, cy / 2},
                                   {1, 0, cy / 2, cx / 2, cy / 2},
                                   {2, cx / 2, 0, cx / 2, cy / 3},
                                   {3, cx / 2, cy / 3, cx / 2, cy / 3},
                                   {4, cx / 2, 2 * (cy / 3), cx / 2, cy / 3}};
  EXPECT_EQ(a.Cells, want);
  EXPECT_TRUE(a.Restore.empty());
}

TEST(MDIGeometry, ThreeChildrenSideBySideOrOneAbove) {
  const int cx = 901, cy = 600;
  const TArrangement stack = Tile(Normal(3), cx, cy, true);
  ASSERT_EQ(stack.Cells.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(stack.Cells[size_t(i)], (TCell{i, i * (cx / 3), 0, cx / 3, cy}));
  const TArrangement tile = Tile(Normal(3), cx, cy, false);
  ASSERT_EQ(tile.Cells.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(tile.Cells[size_t(i)], (TCell{i, 0, i * (cy / 3), cx, cy / 3}));
}

TEST(MDIGeometry, MaximisedRestoredAndMinimisedLeftOut) {
  // Two placed windows: the maximised one (restored) and the normal one;
  // the minimised one in between keeps its place and is not counted.
  const std::vector<TChildState> states = {Max, Min, N};
  const TArrangement tile = Tile(states, 800, 600, false);
  EXPECT_EQ(tile.Restore, std::vector<int32_t>{0});
  const std::vector<TCell> want = {{0, 0, 0, 800, 300}, {2, 0, 300, 800, 300}};
  EXPECT_EQ(tile.Cells, want);
  const TArrangement cascade = Cascade(states, 800, 600, 25);
  EXPECT_EQ(cascade.Restore, std::vector<int32_t>{0});
  ASSERT_EQ(cascade.Cells.size(), 2u);
  EXPECT_EQ(cascade.Cells[0].Child, 0);
  EXPECT_EQ(cascade.Cells[1].Child, 2);
  EXPECT_EQ(cascade.Cells[1].X, 25); // the minimised one did not advance the offset
  EXPECT_TRUE(Tile({Min, Min}, 800, 600, true).Cells.empty());
}

TEST(MDIGeometry, CascadeOfOneTakesTheWorkspaceAsItIs) {
  for (TChildState s : {N, Min, Max}) {
    const TArrangement a = Cascade({s}, 640, 480, 25);
    EXPECT_TRUE(a.Restore.empty());
    EXPECT_EQ(a.Cells, (std::vector<TCell>{{0, 0, 0, 640, 480}}));
  }
}

TEST(MDIGeometry, CascadeStepsThroughFourPositions) {
  const int c = 20, cx = 700, cy = 10 * c;
  const TArrangement a = Cascade(Normal(5), cx, cy, c);
  ASSERT_EQ(a.Cells.size(), 5u);
  const int offsets[5] = {0, c, 2 * c, 3 * c, 0};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.Cells[i].X, offsets[i]);
    EXPECT_EQ(a.Cells[i].Y, offsets[i]);
    EXPECT_EQ(a.Cells[i].W, cx - 3 * c);
    EXPECT_EQ(a.Cells[i].H, 7 * c);
  }
}

TEST(MDIGeometry, CellBoundsAndCaptionSize) {
  const TBox frame{100, 50, 800, 300};
  const TBox ws{frame.Left, frame.Bottom(), 800, 400};
  const TBox b = ChildBounds(ws, {0, 30, 40, 200, 150}, 4, 27);
  EXPECT_EQ(b, (TBox{100 + 30 + 4, 350 + 40 + 27, 200 - 8, 150 - 27}));
  EXPECT_EQ(CaptionSize(0, 0), 25);
  EXPECT_EQ(CaptionSize(19, 4), 23);
}

TEST(MDIGeometry, WorkspaceFallsBackWhenTheFrameLeavesNone) {
  const int c = 25;
  TWorkspaceInput in;
  in.Caption = c;
  in.WorkArea = {0, 0, 1600, 1000};
  in.ScreenHeight = 1000;
  in.Frame = {10, 20, 900, 300};
  // Designed taller than now: the stretch below it, as the frame is wide.
  in.DesignHeight = 700;
  EXPECT_EQ(Workspace(in), (TBox{10, 320, 900, 400}));
  // Maximised: the last tall height, else the screen's.
  in.Maximised = true;
  in.TallHeight = 900;
  EXPECT_EQ(Workspace(in).Height, 600);
  in.TallHeight = 0;
  EXPECT_EQ(Workspace(in).Height, 700);
  in.Maximised = false;

  struct Case {
    TBox frame;
    int design;
    TBox want;
  };
  const Case cases[] = {
      // At its design height: the work area below the frame.
      {{10, 20, 900, 300}, 300, {10, 320, 900, 680}},
      // Never hidden before its first show (design height 0).
      {{10, 20, 900, 300}, 0, {10, 320, 900, 680}},
      // Nothing below either: the whole work area.
      {{0, 0, 1600, 1000}, 1000, {0, 0, 1600, 1000}},
      {{0, 0, 1600, 960}, 0, {0, 0, 1600, 1000}},
  };
  for (const Case& k : cases) {
    in.Frame = k.frame;
    in.DesignHeight = k.design;
    const TBox ws = Workspace(in);
    EXPECT_EQ(ws, k.want);
    // Every tiling then leaves each window a caption and a row at least.
    for (bool vertical : {false, true}) {
      const TArrangement a = Tile(Normal(3), ws.Width, ws.Height, vertical);
      for (const TCell& cell : a.Cells)
        EXPECT_GT(ChildBounds(ws, cell, 4, c).Height, 0);
    }
    for (const TCell& cell : Cascade(Normal(4), ws.Width, ws.Height, c).Cells)
      EXPECT_GT(ChildBounds(ws, cell, 4, c).Height, 0);
  }
}
