#include "orvante/PDFReader/PDFFilters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b)
    s += char(c);
  return s;
}

// A plain LZW encoder of the kind the PDF filter decodes, written apart from
// the decoder: codes grow to 10, 11 and 12 bits one code early when
// EarlyChange is set, and a full table is cleared.
std::string LzwEncode(const std::string& In, bool EarlyChange) {
  std::string out;
  uint64_t acc = 0;
  int nacc = 0, width = 9;
  auto put = [&](int code) {
    acc = (acc << width) | unsigned(code);
    nacc += width;
    while (nacc >= 8) {
      out += char((acc >> (nacc - 8)) & 0xFF);
      nacc -= 8;
    }
  };
  std::map<std::string, int> table;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < 256; ++i)
      table[std::string(1, char(i))] = i;
  };
  reset();
  int next = 258;
  put(256);
  std::string w;
  for (char c : In) {
    std::string wc = w + c;
    if (table.count(wc)) {
      w = wc;
      continue;
    }
    put(table[w]);
    table[wc] = next++;
    // The decoder adds its entry one code later than the encoder, so the
    // encoder widens when the decoder's next entry reaches the limit.
    if (next + (EarlyChange ? 1 : 0) > (1 << width) && width < 12) ++width;
    if (next >= 4094) {
      put(256);
      reset();
      next = 258;
      width = 9;
    }
    w = std::string(1, c);
  }
  if (!w.empty()) {
    put(table[w]);
    // The decoder adds an entry for this code too before it reads the end.
    ++next;
    if (next + (EarlyChange ? 1 : 0) > (1 << width) && width < 12) ++width;
  }
  put(257);
  if (nacc > 0) out += char((acc << (8 - nacc)) & 0xFF);
  return out;
}

} // namespace

TEST(PDFFilters, LzwOfTheStandardAndBothCodeWidthRules) {
  // The example of the LZWDecode filter's definition: codes 256 45 258 258
  // 65 259 66 257.
  bool damaged = false;
  const std::string example = Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});
  EXPECT_EQ(PDFFilters::LZWDecode(example, 1000, true, damaged),
            Bytes({0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x41, 0x2D, 0x2D, 0x2D, 0x42}));
  EXPECT_FALSE(damaged);

  // Long enough to pass every code width and a table reset.
  std::string text;
  uint32_t seed = 12345;
  for (int i = 0; i < 40000; ++i) {
    seed = seed * 1103515245 + 12345;
    text += char('a' + (seed >> 16) % 7);
  }
  for (bool early : {true, false}) {
    const std::string coded = LzwEncode(text, early);
    damaged = false;
    EXPECT_EQ(PDFFilters::LZWDecode(coded, text.size() + 10, early, damaged), text) << early;
    EXPECT_FALSE(damaged);
    // The other rule reads different codes.
    bool d2 = false;
    EXPECT_NE(PDFFilters::LZWDecode(coded, text.size() + 10, !early, d2), text) << early;
  }
  // The limit holds.
  EXPECT_EQ(PDFFilters::LZWDecode(LzwEncode(text, true), 100, true, damaged), text.substr(0, 100));
}

TEST(PDFFilters, Ascii85AgainstAnIndependentEncoder) {
  // Python's base64.a85encode(..., adobe=True) without its leading "<~".
  const std::pair<const char*, std::string> cases[] = {
      {"9jqo^BlbD-BleB1DJ+*+F(f,q~>", "Man is distinguished"},
      {"zG^4T~>", std::string("\0\0\0\0xyz", 7)},
      {"s8W-!!!~>", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
      {"@/~>", "a"},
      {"@:B3:z@q5~>", std::string("ab\0\0\0\0\0\0cd", 10)},
      {"9jqo^Blb\nD-BleB1DJ+\n*+F(f,q~>", "Man is distinguished"}, // line breaks
      {"<~@/~>", "a"},                                             // a leading "<~"
      {"~>", ""},
  };
  for (const auto& [in, want] : cases) {
    bool damaged = false;
    EXPECT_EQ(PDFFilters::ASCII85Decode(in, 1000, damaged), want) << in;
    EXPECT_FALSE(damaged) << in;
  }
  bool damaged = false;
  PDFFilters::ASCII85Decode("s8W-\"~>", 100, damaged); // a group above 2^32 - 1
  EXPECT_TRUE(damaged);
}

TEST(PDFFilters, HexRunLengthAndPredictors) {
  const std::pair<const char*, std::string> hex[] = {{"61 62\n63>", "abc"},
                                                     {"4E6F7>", "Nop"},
                                                     {"4e 6F 7", "Nop"},
                                                     {">", ""},
                                                     {"0 >ff", std::string(1, '\0')}};
  for (const auto& [in, want] : hex)
    EXPECT_EQ(PDFFilters::ASCIIHexDecode(in, 100), want) << in;

  // A literal run of 3, a repeat of 257 - 254 = 3, the end code, ignored rest.
  EXPECT_EQ(PDFFilters::RunLengthDecode(Bytes({2, 'a', 'b', 'c', 254, 'x', 128, 'q'}), 100),
            "abcxxx");
  EXPECT_EQ(PDFFilters::RunLengthDecode(Bytes({129, 'z'}), 1000), std::string(128, 'z'));
  EXPECT_EQ(PDFFilters::RunLengthDecode(Bytes({129, 'z'}), 5), "zzzzz");

  // TIFF predictor 2: each sample adds the one of the same colour to its left.
  std::string rgb = Bytes({10, 20, 30, 1, 2, 3, 250, 250, 250});
  ASSERT_TRUE(PDFFilters::Unpredict(rgb, 2, 3, 8, 3));
  EXPECT_EQ(rgb, Bytes({10, 20, 30, 11, 22, 33, 5, 16, 27}));
  std::string bits = Bytes({0b10110000});
  ASSERT_TRUE(PDFFilters::Unpredict(bits, 2, 1, 1, 4)); // 1 0 1 1 -> 1 1 0 1
  EXPECT_EQ(uint8_t(bits[0]) >> 4, 0b1101);
  std::string wide = Bytes({0x01, 0x00, 0x00, 0xFF});
  ASSERT_TRUE(PDFFilters::Unpredict(wide, 2, 1, 16, 2));
  EXPECT_EQ(wide, Bytes({0x01, 0x00, 0x01, 0xFF}));

  // PNG predictors, one row of two gray samples each: Sub, Up, Average, Paeth.
  std::string png = Bytes({1, 5, 3, 2, 1, 1, 3, 2, 2, 4, 1, 1});
  ASSERT_TRUE(PDFFilters::Unpredict(png, 15, 1, 8, 2));
  EXPECT_EQ(png, Bytes({5, 8, 6, 9, 5, 9, 6, 10}));
  std::string none = "x";
  EXPECT_FALSE(PDFFilters::Unpredict(none, 7, 1, 8, 1));
}

TEST(PDFFilters, FlateStopsAtTheLimitAndKeepsWhatCameBeforeDamage) {
  bool damaged = false;
  // zlib's "hello hello hello" from Python's zlib.compress.
  const std::string z = Bytes({0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x90,
                               0x00, 0x3a, 0x2e, 0x06, 0x7d});
  EXPECT_EQ(PDFFilters::FlateDecode(z, 100, damaged), "hello hello hello");
  EXPECT_FALSE(damaged);
  EXPECT_EQ(PDFFilters::FlateDecode(z, 5, damaged), "hello");
  damaged = false;
  EXPECT_EQ(PDFFilters::FlateDecode(z.substr(0, 9), 100, damaged).substr(0, 5), "hello");
  EXPECT_TRUE(damaged);
}
