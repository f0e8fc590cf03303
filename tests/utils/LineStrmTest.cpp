#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/LineStrm.h"
#include "utils/Streams.h"

namespace {

std::vector<std::string> AllLines(const std::string& text) {
  TMemoryStream ms(text);
  TLineStream ls(&ms);
  std::vector<std::string> out;
  std::string line;
  while (ls.NextLine(line))
    out.push_back(line);
  EXPECT_EQ(ls.LineNumber, int32_t(out.size()));
  return out;
}

} // namespace

TEST(LineStream, LineEndsOfEveryKind) {
  using V = std::vector<std::string>;
  EXPECT_EQ(AllLines("a\r\nb\n\nc"), (V{"a", "b", "", "c"}));
  // LF CR is one end too; two equal characters are two ends.
  EXPECT_EQ(AllLines("a\n\rb\r\rc"), (V{"a", "b", "", "c"}));
  // A final line end gives one more, empty, line.
  EXPECT_EQ(AllLines("a\n"), (V{"a", ""}));
  EXPECT_EQ(AllLines(""), (V{""}));
}

TEST(LineStream, PairSplitByARefillIsOneLineEnd) {
  // The CR is the last byte of the first chunk, its LF the first of the next.
  for (const char* second : {"\n", "\r"}) {
    std::string first(size_t(TLineStream::ChunkSize) - 1, 'x');
    const std::string text = first + "\r" + second + "b";
    std::vector<std::string> lines = AllLines(text);
    if (std::string(second) == "\n") {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], first);
      EXPECT_EQ(lines[1], "b");
    } else {
      // CR CR: two line ends, so an empty line between.
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[1], "");
    }
  }
  // Long lines across several refills arrive whole.
  const std::string longLine(25000, 'y');
  std::vector<std::string> lines = AllLines(longLine + "\n" + longLine);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], longLine);
  EXPECT_EQ(lines[1], longLine);
}
