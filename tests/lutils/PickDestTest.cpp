// The pick question's marks and codes without a window: presets, the rules
// that keep one axis and clear a row's other marks, the answer's codes and
// its refusals, and the texts the dialog shows.
#include <gtest/gtest.h>

#include "lutils/PickDest.h"
#include "utils/UCompat.h"

namespace {

std::vector<std::string> FourDestinations() {
  return {"Wavenumber", "Intensity", "Wavenumber Std Dev", "Intensity Std Dev"};
}

// The marked columns of each channel, "-" for none, as one text.
std::string MarkText(const TPickDestModel& m) {
  std::string s;
  for (int32_t i = 0; i < m.NChannels(); ++i) {
    if (i) s += ' ';
    std::string row;
    for (int32_t c = 1; c <= m.NDest(); ++c)
      if (m.Mark(i, c)) row += char('0' + c);
    s += row.empty() ? "-" : row;
  }
  return s;
}

std::string ErrorOf(const TPickDestModel& m) {
  TIntegerArray codes{7};
  try {
    m.Encode(codes);
  } catch (const EReportException& e) {
    EXPECT_EQ(codes, TIntegerArray{7}) << "codes changed by a refused answer";
    return e.what();
  }
  return {};
}

TEST(PickDestModel, PresetsMarkTheirColumnsAndEncodeBack) {
  struct Case {
    std::vector<std::string> dest;
    TIntegerArray presets;
    const char* marks;
    int32_t nIntensity;
    TIntegerArray codes;
  };
  const Case cases[] = {
      {FourDestinations(), {0, 1, 2, 1000, 1001}, "1 2 2 3 3", 2, {0, 1, 2, 1000, 1001}},
      {FourDestinations(), {0, 1, 2000}, "1 2 4", 1, {0, 1, 2000}},
      {{"x", "y", "Std Dev"}, {0, 1, 2000}, "1 2 3", 1, {0, 1, 1000}},
      {{"x", "y"}, {0, 1000}, "1 2", 1, {0, 1}},
      {FourDestinations(), {0, -1, -5}, "1 - -", 1, {0, -1, -1}},
  };
  for (const Case& c : cases) {
    TPickDestModel m;
    m.DestNames = c.dest;
    m.Preset(c.presets);
    EXPECT_EQ(MarkText(m), c.marks);
    TIntegerArray codes;
    EXPECT_EQ(m.Encode(codes), c.nIntensity) << c.marks;
    EXPECT_EQ(codes, c.codes) << c.marks;
  }
}

TEST(PickDestModel, MarkingRulesAndActions) {
  TPickDestModel m;
  m.DestNames = FourDestinations();
  m.Preset({0, -1, -1, -1});
  // A second axis turns the first into an intensity channel.
  m.SetMark(1, 1, true);
  EXPECT_EQ(MarkText(m), "2 1 - -");
  // Columns 1-3 exclude each other within a row; column 4 is kept.
  m.SetMark(2, 4, true);
  m.SetMark(2, 3, true);
  EXPECT_EQ(MarkText(m), "2 1 34 -");
  m.SetMark(2, 2, true);
  EXPECT_EQ(MarkText(m), "2 1 24 -");
  m.SetMark(2, 2, false);
  EXPECT_EQ(MarkText(m), "2 1 4 -");
  // All marks only the rows without any mark.
  m.All();
  EXPECT_EQ(MarkText(m), "2 1 4 2");
  m.None();
  EXPECT_EQ(MarkText(m), "- - - -");
}

TEST(PickDestModel, RefusedAnswers) {
  TPickDestModel m;
  m.DestNames = FourDestinations();
  m.Preset({0, 1, 2, 1000});
  EXPECT_EQ(ErrorOf(m), "Specify same number of weight and intensity channels");
  EXPECT_EQ(MarkText(m), "1 2 2 3"); // the marks stay for the user to mend

  m.Preset({-1, -1, -1});
  m.SetRawMark(0, 1, true);
  m.SetRawMark(2, 1, true);
  EXPECT_EQ(ErrorOf(m), "More than one frequency channel");

  // No mark at all is no answer; cancelling is the way to load nothing.
  m.None();
  EXPECT_EQ(ErrorOf(m), "Select the channels to load");
}

TEST(PickDestModel, Texts) {
  struct Case {
    const char* file;
    int32_t channels;
    const char* caption;
    const char* explanation;
  };
  const Case cases[] = {
      {"<clipboard>", 3, "Pick Channels",
       "The file has more than two data channels; please select the required channels"},
      {".data", 2, "Pick Channels", "Please select the required channels"},
      {"/a/b/c/a_long_file_name_2024.txt", 2, "Pick Channels for a_long_file_name_2024.txt",
       "Please select the required channels in /a/b/c/a_long_file_name_2024.txt"},
      {"short.txt", 3, "Pick Channels for short.txt",
       "short.txt has more than two data channels; please select the required channels"},
      {"", 1, "Pick Channels", "Please select the required channels"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TPickDestModel::Caption(c.file), c.caption) << c.file;
    EXPECT_EQ(TPickDestModel::Explanation(c.file, c.channels), c.explanation) << c.file;
  }
  TPickDestModel m;
  m.DestNames = FourDestinations();
  EXPECT_EQ(m.AllHint(), "Flag all unused channels as Intensity");
  EXPECT_EQ(TPickDestModel::ColumnTitle("x"), " x ");
  EXPECT_EQ(TPickDestModel::ColumnTitle("Std Dev"), "Std Dev");
}

} // namespace
