// The text exchange of grid areas and the load rules of the number and the
// string grid, on small in-memory grids.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "utils/MathSup.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "wutils/GridText.h"

namespace {

// A grid with one fixed row and column: cells hold numbers (NaN = empty)
// and, for text loads, the typed text.
struct Grid : GridText::TCellTarget {
  int32_t rows, cols;
  std::vector<double> v;
  std::vector<std::string> txt;
  std::vector<std::pair<int, int>> refused;
  int resizes = 0;
  Grid(int32_t r, int32_t c)
      : rows(r), cols(c), v(size_t(r * c), std::nan("")), txt(size_t(r * c)) {}
  int32_t RowCount() const override { return rows; }
  int32_t ColCount() const override { return cols; }
  void SetRowCount(int32_t n) override {
    ++resizes;
    v.resize(size_t(n * cols), std::nan(""));
    txt.resize(size_t(n * cols));
    rows = n;
  }
  bool CanChange(int32_t c, int32_t r) override {
    for (auto& p : refused)
      if (p.first == c && p.second == r) return false;
    return true;
  }
  void SetNumber(int32_t c, int32_t r, double x) override { v[size_t(r * cols + c)] = x; }
  void SetText(int32_t c, int32_t r, const std::string& s) override {
    txt[size_t(r * cols + c)] = s;
  }
  double At(int c, int r) const { return v[size_t(r * cols + c)]; }
  const std::string& Text(int c, int r) const { return txt[size_t(r * cols + c)]; }
};

TEST(GridText, AreaTextLineEnds) {
  auto cell = [](int32_t c, int32_t r) { return std::to_string(r * 2 + c + 1); };
  struct Case {
    GridText::TArea a;
    bool lfEach;
    const char* want;
  } cases[] = {
      {{0, 0, 0, 0}, true, "1\n"},   {{0, 0, 1, 1}, true, "1\t2\n3\t4\n"},
      {{0, 0, 1, 0}, false, "1\t2"}, {{0, 0, 1, 1}, false, "1\t2\n3\t4"},
      {{0, 0, -1, -1}, true, ""},
  };
  for (auto& k : cases)
    EXPECT_EQ(GridText::AreaText(k.a, cell, k.lfEach), k.want);
}

TEST(GridText, ColumnLettersGoOnPastZ) {
  struct Case {
    int32_t col;
    const char* want;
  } cases[] = {{0, ""},    {1, "A"},   {26, "Z"},   {27, "AA"},  {28, "AB"},
               {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
  for (auto& k : cases)
    EXPECT_EQ(GridText::ColumnLetters(k.col), k.want) << k.col;
}

TEST(GridText, NumberTextRoundTrips) {
  EXPECT_EQ(GridText::NumberText(std::nan("")), "");
  for (double x : {0.1, -2.5, 1.0 / 3.0, 6.02214076e23, -1e-300, 123456789.0}) {
    const std::string t = GridText::NumberText(x);
    EXPECT_EQ(t.find(','), std::string::npos) << t;
    double back = 0;
    ASSERT_TRUE(MathSup::TryStrToFloatEx(t, back)) << t;
    EXPECT_EQ(back, x) << t;
  }
}

TEST(GridText, AreaWithTitles) {
  using A = GridText::TArea;
  struct Case {
    A in;
    bool number;
    A want;
  } cases[] = {
      {{1, 1, 2, 2}, true, {0, 0, 2, 2}},  // labels and titles come first
      {{1, 1, 1, 3}, true, {1, 0, 1, 3}},  // one column: no label column
      {{1, 1, 3, 1}, true, {0, 1, 3, 1}},  // one row: no title row
      {{2, 2, 3, 3}, true, {2, 2, 3, 3}},  // not from the first data cell
      {{1, 1, 1, 3}, false, {0, 0, 1, 3}}, // the string grid always takes them
  };
  for (auto& k : cases) {
    A got = k.number ? GridText::NumberAreaWithTitles(k.in, 1, 1)
                     : GridText::StringAreaWithTitles(k.in, 1, 1);
    EXPECT_EQ(got.Left, k.want.Left);
    EXPECT_EQ(got.Top, k.want.Top);
    EXPECT_EQ(got.Right, k.want.Right);
    EXPECT_EQ(got.Bottom, k.want.Bottom);
  }
}

TEST(GridText, NumberLoads) {
  {
    Grid g(3, 3);
    GridText::LoadNumbers("1 2\n3 4\n", g, 1, 1, false);
    EXPECT_EQ(g.At(1, 1), 1);
    EXPECT_EQ(g.At(2, 1), 2);
    EXPECT_EQ(g.At(1, 2), 3);
    EXPECT_EQ(g.At(2, 2), 4);
    EXPECT_EQ(g.rows, 3);
  }
  {
    Grid g(2, 4);
    g.SetNumber(2, 1, 9);
    GridText::LoadNumbers("1,,3", g, 1, 1, false);
    EXPECT_EQ(g.At(1, 1), 1);
    EXPECT_TRUE(std::isnan(g.At(2, 1)));
    EXPECT_EQ(g.At(3, 1), 3);
  }
  {
    // Heading skipped; a later word empties its cell; tabs separate too.
    Grid g(3, 4);
    g.SetNumber(2, 1, 9);
    GridText::LoadNumbers("freq int\n1\tx\t3\n", g, 1, 1, false);
    EXPECT_EQ(g.At(1, 1), 1);
    EXPECT_TRUE(std::isnan(g.At(2, 1)));
    EXPECT_EQ(g.At(3, 1), 3);
  }
  {
    // As text the heading line is pasted into the first row.
    Grid g(3, 3);
    GridText::LoadNumbers("freq int\n1 2\n", g, 1, 1, true);
    EXPECT_EQ(g.Text(1, 1), "freq");
    EXPECT_EQ(g.Text(2, 1), "int");
    EXPECT_EQ(g.Text(1, 2), "1");
  }
  {
    // Quotes group for numbers and are plain characters as text.
    Grid g(2, 3);
    GridText::LoadNumbers("'a b' 1", g, 1, 1, true);
    EXPECT_EQ(g.Text(1, 1), "'a");
    EXPECT_EQ(g.Text(2, 1), "b'");
  }
  {
    // Items beyond the last column are ignored; a NUL ends the text; a
    // refused cell keeps its value.
    Grid g(3, 3);
    g.SetNumber(2, 2, 7);
    g.refused = {{2, 2}};
    GridText::LoadNumbers(std::string("1 2 3\n4 5\n\0 6 6\n", 16), g, 1, 1, false);
    EXPECT_EQ(g.At(1, 1), 1);
    EXPECT_EQ(g.At(2, 1), 2);
    EXPECT_EQ(g.At(1, 2), 4);
    EXPECT_EQ(g.At(2, 2), 7);
    EXPECT_EQ(g.rows, 3);
  }
}

TEST(GridText, NumberLoadGrowsByDoublingWithinBounds) {
  Grid g(2, 2);
  std::string text;
  for (int i = 0; i < 9; ++i)
    text += std::to_string(i) + "\n";
  GridText::LoadNumbers(text, g, 1, 1, false);
  // Rows 1..9 needed: 2 -> 4 -> 8 -> 16, capped at twice the 10 rows needed.
  EXPECT_GE(g.rows, 10);
  EXPECT_LE(g.rows, 20);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(g.At(1, i + 1), i);
  EXPECT_TRUE(std::isnan(g.At(1, 10)));
}

// A grid whose rows begin just below the limit, so that the test need not
// allocate ten million rows to reach it.
struct NearLimit : Grid {
  static constexpr int32_t Base = GridText::MaxRows - 3;
  NearLimit() : Grid(2, 2) {}
  int32_t RowCount() const override { return Base + rows; }
  void SetRowCount(int32_t n) override { Grid::SetRowCount(n - Base); }
  void SetNumber(int32_t c, int32_t r, double x) override { Grid::SetNumber(c, r - Base, x); }
};

TEST(GridText, TooManyRowsStopsKeepingStoredCells) {
  NearLimit g;
  try {
    GridText::LoadNumbers("1\n2\n3\n4\n5\n", g, NearLimit::Base, 1, false);
    FAIL() << "no exception";
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Too many rows to paste");
  }
  EXPECT_EQ(g.RowCount(), GridText::MaxRows);
  EXPECT_EQ(g.At(1, 0), 1);
  EXPECT_EQ(g.At(1, 2), 3);
}

TEST(GridText, TokenTooLongKeepsEarlierCells) {
  Grid g(3, 3);
  std::string text = "1 2\n" + std::string(300, '7') + "\n";
  EXPECT_THROW(
      {
        try {
          GridText::LoadNumbers(text, g, 1, 1, false);
        } catch (const Exception& e) {
          EXPECT_NE(std::string(e.what()).find("Token too long"), std::string::npos);
          throw;
        }
      },
      Exception);
  EXPECT_EQ(g.At(1, 1), 1);
  EXPECT_EQ(g.At(2, 1), 2);
}

TEST(GridText, StringLoads) {
  {
    // A short line leaves the rest of its row; an empty item leaves its cell.
    Grid g(3, 4);
    for (int c = 1; c < 4; ++c)
      g.SetText(c, 1, "old"), g.SetText(c, 2, "old");
    GridText::LoadStrings("a\n\tb c\n", g, 1, 1);
    EXPECT_EQ(g.Text(1, 1), "a");
    EXPECT_EQ(g.Text(2, 1), "old");
    EXPECT_EQ(g.Text(1, 2), "old");
    EXPECT_EQ(g.Text(2, 2), "b");
    EXPECT_EQ(g.Text(3, 2), "c");
  }
  {
    // Commas are plain characters, quotes group, a blank splits a copied
    // cell, lines past the last row are dropped.
    Grid g(2, 4);
    GridText::LoadStrings("x,y 'p q' r s\nlost\n", g, 1, 1);
    EXPECT_EQ(g.Text(1, 1), "x,y");
    EXPECT_EQ(g.Text(2, 1), "p q");
    EXPECT_EQ(g.Text(3, 1), "r");
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.resizes, 0);
  }
}

TEST(GridText, SecondItem) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {{"", false},   {"word", false}, {"word\n", false}, {"  1.5 \n\n", false},
               {"a b", true}, {"a\nb", true},  {"a\t", false},    {"a\n\n\tb", true}};
  for (auto& k : cases)
    EXPECT_EQ(GridText::HasSecondItem(k.text), k.want) << k.text;
}

} // namespace
