// The constants window's widget-free rules: arrangement flips, space sharing
// between the three panes, wheel steps, tree colours, the comment editor
// choice and window arrangement. Expected values are worked out by hand from
// the rules as the window's users see them.
#include <gtest/gtest.h>

#include <string>

#include "orvante/gui/ConstFrmRules.h"
#include "orvante/node/MNodeColour.h"

namespace {

using namespace ConstFrmRules;

TEST(ConstFrmRules, FlipHasAMarginOnBothSides) {
  struct Case {
    bool sideBySide;
    int width, height;
    bool flips;
  };
  const Case cases[] = {
      {true, 500, 601, true},   // taller than 1.2 x width
      {true, 500, 600, false},  // exactly 1.2 x width stays
      {false, 500, 590, false}, // stacked, not yet wide enough
      {false, 709, 590, true},  // 709 > 708 = 1.2 x 590
      {false, 708, 590, false}, // exactly 1.2 x height stays
      {true, 700, 590, false},  // wide window stays side by side
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShouldFlip(c.sideBySide, c.width, c.height), c.flips)
        << c.sideBySide << " " << c.width << "x" << c.height;
}

TEST(ConstFrmRules, PanesShareTheSpaceByThirds) {
  struct Case {
    int available;
    std::array<int, 3> needs, sizes;
  };
  const Case cases[] = {
      {600, {50, 300, 300}, {50, 275, 275}},   // the grids share what the tree leaves
      {600, {300, 300, 300}, {200, 200, 200}}, // nobody leaves room
      {600, {50, 0, 300}, {50, 0, 550}},       // no parameters: settings grid takes the rest
      {600, {100, 150, 100}, {100, 150, 100}}, // all small: needs kept as they are
      {600, {200, 50, 400}, {275, 50, 275}},   // a need of exactly a third shares too
      {601, {0, 400, 400}, {0, 300, 300}},     // the remainder of the division is not handed out
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShareSpace(c.available, c.needs), c.sizes) << c.available;
}

TEST(ConstFrmRules, WheelStepFollowsIncrementValueAndNotches) {
  struct Case {
    double value;
    bool hasIncrement;
    double increment;
    int delta;
    double step;
  };
  const Case cases[] = {
      {5, false, 0, 120, 0.05},   // one notch: 1 % of the value
      {5, false, 0, 360, 0.15},   // a fast scroll of three notches at once
      {0, false, 0, 120, 0.1},    // no value to take a percentage of
      {5, true, 0.2, -120, -0.2}, // the increment, downwards
      {-5, false, 0, 120, 0.05},  // the sign follows the wheel, not the value
      {5, false, 0, 60, 0.05},    // a fine-wheel half notch still moves one step
      {5, false, 0, 250, 0.1},    // whole notches only
      {5, true, 0, 120, 0.1},     // an increment of 0 is no step
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(WheelStep(c.value, c.hasIncrement, c.increment, c.delta), c.step)
        << c.value << " " << c.delta;
}

TEST(ConstFrmRules, TreeColourOnLightAndDarkBackgrounds) {
  using namespace MNodeColour;
  const int32_t red = 0x0000FF, cyan = 0xFFFF00;
  const uint32_t white = 0xFFFFFF, black = 0x000000, grey = 0x808080;
  struct Case {
    bool hasColour;
    int32_t colour;
    uint32_t background;
    int32_t drawn;
  };
  const Case cases[] = {
      {true, red, white, red},           // light background keeps the colour
      {true, red, black, cyan},          // dark background inverts it
      {true, 0xFFFFFF, white, 0},        // white would not show: black
      {true, clNoColour, white, 0},      // no colour: black
      {true, clDefault, white, 0},       // default marker: black
      {true, 0xFFFFFF, black, 0xFFFFFF}, // ... and inverted on black
      {false, red, white, 0},            // kind without colour: default colour
      {true, red, grey, red ^ 0x7F7F7F}, // the complement of the background
  };
  for (const Case& c : cases)
    EXPECT_EQ(TreeItemColour(c.hasColour, c.colour, c.background), c.drawn)
        << std::hex << c.colour << " on " << c.background;
}

TEST(ConstFrmRules, CommentEditorChoice) {
  EXPECT_FALSE(UsesCommentMemo(false, std::string(69, 'a')));
  EXPECT_TRUE(UsesCommentMemo(false, std::string(70, 'a')));
  EXPECT_TRUE(UsesCommentMemo(false, "two\nlines"));
  EXPECT_FALSE(UsesCommentMemo(false, ""));
  EXPECT_TRUE(UsesCommentMemo(true, "x"));
  // 35 two-byte characters are 70 bytes: the stored length decides.
  std::string wide;
  for (int i = 0; i < 35; ++i)
    wide += "\xC3\xA9";
  EXPECT_TRUE(UsesCommentMemo(false, wide));
}

TEST(ConstFrmRules, ArrangementSpansFromTheMainWindow) {
  const TRect main{0, 10, 800, 610};
  struct Case {
    int areaRight;
    bool overlays;
    TRect constants, overlaysRect;
  };
  const Case cases[] = {
      {1200, false, {800, 10, 1200, 610}, {}},                   // fits between 200 and 700
      {900, false, {700, 10, 900, 610}, {}},                     // widened leftwards to 200
      {1800, false, {800, 10, 1500, 610}, {}},                   // narrowed to 700
      {1200, true, {800, 10, 1200, 310}, {800, 310, 1200, 610}}, // upper and lower halves
  };
  for (const Case& c : cases) {
    const TArrangement a = ArrangeRects(main, {0, 0, c.areaRight, 700}, c.overlays);
    EXPECT_EQ(a.Constants, c.constants) << c.areaRight;
    if (c.overlays) {
      EXPECT_EQ(a.Overlays, c.overlaysRect) << c.areaRight;
    }
  }
}

} // namespace
