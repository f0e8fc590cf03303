// Colour values to and from text.
#include <gtest/gtest.h>

#include "orvante/node/MNodeColour.h"
#include "utils/UCompat.h"

namespace {

using MNodeColour::ColourToStr;
using MNodeColour::StrToColour;

// Runs f and gives back class name and message as one string, so a test checks the exception type
// and its text in a single comparison. A call that returns normally yields "no exception", which
// then shows up as a mismatch.
std::string ErrorOf(auto&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message;
  }
  return "no exception";
}

TEST(MNodeColourTest, TextToColour) {
  struct Case {
    const char* text;
    int32_t colour;
  };
  // Values hold red in the low byte: red is 0x0000FF and yellow 0x00FFFF. Decimal text has two
  // readings: "7" and "07" pick a numbered colour, while "42495" is the colour itself, 0xA5FF.
  const Case cases[] = {
      {"red", 0x0000FF},
      {"RED", 0x0000FF},
      {"Red", 0x0000FF},
      {"$00A5FF", 0x00A5FF},
      {"42495", 0x00A5FF},
      {"orange", 0x00A5FF},
      {"7", 0x0000FF},
      {"07", 0x0000FF},
      {"1", 0x000080},
      {"15", 0xFFFFFF},
      {"3", 0x00A5FF},
      {"0", MNodeColour::clNoColour},
      {"", MNodeColour::clNoColour},
      {"None", MNodeColour::clNoColour},
      {"hide", MNodeColour::clHidden},
      {"YELLOW", 0x00FFFF},
      {"silver", 0xC0C0C0},
      {"$123456", 0x123456},
      {"$000ABC", 0xABC},
      {"white", 0xFFFFFF},
      {"Black", 0},
      {"brown", 0x2D52A0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToColour(c.text, false), c.colour);
  }
  // Every numbered colour is the default pen colour of that number.
  for (int n = 1; n <= 15; ++n)
    EXPECT_EQ(StrToColour(IntToStr(n), false), DefaultPenColour[n]);
}

TEST(MNodeColourTest, BadText) {
  // 16 is one past the last numbered colour and is refused as an index, not read as a colour value
  // the way 42495 is.
  EXPECT_EQ(ErrorOf([] { StrToColour("16", false); }), "ERangeError: Range check error");
  EXPECT_EQ(ErrorOf([] { StrToColour("-1", false); }), "ERangeError: Range check error");
  // The first 15 characters are exactly "EConvertError: ", so the wording after the class name is
  // left open.
  EXPECT_EQ(ErrorOf([] { StrToColour("zz", false); }).substr(0, 15), "EConvertError: ");
  EXPECT_EQ(ErrorOf([] { StrToColour("Other...", false); }),
            "EReportException: Bad colour name:Other...");
  EXPECT_EQ(ErrorOf([] { StrToColour("mauve", false); }),
            "EReportException: Bad colour name:mauve");
  EXPECT_EQ(ErrorOf([] { StrToColour("$20000000", false); }),
            "EReportException: Bad colour name:$20000000");
}

TEST(MNodeColourTest, ColourToText) {
  EXPECT_EQ(ColourToStr(0x00A5FF), "Orange");
  EXPECT_EQ(ColourToStr(0x123456), "$123456");
  // Unnamed colours are padded to six hex digits, so 0xABC gains three zeros.
  EXPECT_EQ(ColourToStr(0xABC), "$000ABC");
  EXPECT_EQ(ColourToStr(MNodeColour::clHidden), "Hide");
  EXPECT_EQ(ColourToStr(MNodeColour::clNoColour), "None");
  EXPECT_EQ(ColourToStr(0x00FFFF), "Yellow");
  EXPECT_EQ(ColourToStr(0xC0C0C0), "Silver");
  EXPECT_EQ(ErrorOf([] { ColourToStr(int32_t(0x80000005u)); }), "Exception: Bad Colour:$80000005");
  // Written text reads back to the same value.
  for (int32_t c : {0x00A5FF, 0x123456, 0xABC, MNodeColour::clHidden, MNodeColour::clNoColour,
                    0x00FFFF, 0xC0C0C0, 0xFFFFFF, 0})
    EXPECT_EQ(StrToColour(ColourToStr(c), false), c) << c;
}

TEST(MNodeColourTest, LastColourAndDialog) {
  ColourToStr(0x00FFFF); // yellow and silver leave it alone
  // This unnamed colour must come between the two named ones: silver, written after it, would show
  // up in LastColour if named colours were recorded too.
  ColourToStr(0x123456);
  ColourToStr(0xC0C0C0);
  EXPECT_EQ(MNodeColour::LastColour.load(), 0x123456);

  // Headless: the dialog counts as cancelled and the last colour is taken.
  EXPECT_EQ(StrToColour("Other...", true), 0x123456);
  // No colour passed below is -1, so the later check proves that the dialog ran and was opened on
  // the last colour.
  int32_t preset = -1;
  MNodeColour::ColourDialog = [&](int32_t& c) {
    preset = c;
    c = 0x445566;
    return true;
  };
  EXPECT_EQ(StrToColour("mauve", true), 0x445566);
  EXPECT_EQ(preset, 0x123456);
  // The cancelled dialog still writes to its argument, and that value must be dropped. The result
  // is 0x123456, not 0x445566, so the colour accepted just before did not become the last colour.
  MNodeColour::ColourDialog = [](int32_t& c) {
    c = 0x777777;
    return false;
  };
  EXPECT_EQ(StrToColour("mauve", true), 0x123456);
  // The hook outlives the test, so it is emptied to leave later tests headless.
  MNodeColour::ColourDialog = nullptr;
}

TEST(MNodeColourTest, NamesAndVisibility) {
  int32_t first = -1;
  MNodeColour::TValueNameList names = MNodeColour::GetColourNames(first);
  EXPECT_EQ(first, 0);
  // The list ends with a null pointer; 19 entries put "Other..." at index 18.
  int n = 0;
  while (names[n])
    ++n;
  EXPECT_EQ(n, 19);
  EXPECT_STREQ(names[0], "None");
  EXPECT_STREQ(names[18], "Other...");

  // White counts as not visible but 0xFFFFFE does not, so the match is exact; black, value 0, is
  // visible.
  for (int32_t c : {0xFFFFFF, MNodeColour::clHidden, MNodeColour::clNoColour, 0x20000000})
    EXPECT_FALSE(MNodeColour::IsVisibleColour(c)) << c;
  for (int32_t c : {0, 0x0000FF, 0xFFFFFE, 0x00FFFF})
    EXPECT_TRUE(MNodeColour::IsVisibleColour(c));
}

} // namespace
