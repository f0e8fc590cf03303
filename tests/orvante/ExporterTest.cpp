// The field printer: separators by print level, CSV quoting, the tagged
// binary layout (read back field by field), complex texts, and the argument
// reader of the matrix exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ChannelCapture.h"
#include "orvante/engine/Exporter.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b)
    s.push_back(char(c));
  return s;
}

TEST(ExporterTest, TextLayouts) {
  {
    ChannelCapture out;
    TShower s;
    s.Setup(out.channel, TPrintLevel::plText);
    for (const char* f : {"a", "b c", "d,e"})
      s.ShowField(f);
    s.ShowEOL();
    s.ShowInt(-3);
    s.ShowD(0.1);
    s.ShowEOL();
    EXPECT_EQ(out.Text(), "a\tb c\td,e\n-3\t0.1\n");
  }
  {
    ChannelCapture out;
    TShower s;
    s.Setup(out.channel, TPrintLevel::plCSV);
    for (const char* f : {"plain", "a,b", "say \"hi\"", ""})
      s.ShowField(f);
    s.ShowEOL();
    EXPECT_EQ(out.Text(), "plain,\"a,b\",\"say \"\"hi\"\"\",\n");
  }
  for (TPrintLevel level : {TPrintLevel::plNone, TPrintLevel::plDefault, TPrintLevel::plAll}) {
    ChannelCapture out;
    TShower s;
    s.Setup(out.channel, level);
    s.ShowField("x,\"y\"");
    s.ShowD(1e20);
    s.ShowEOL();
    EXPECT_EQ(out.Text(), "x,\"y\" 1E20\n");
  }
}

TEST(ExporterTest, ComplexText) {
  const struct {
    Complex z;
    const char* want;
  } cases[] = {{{1.5, 2}, "1.5+2i"}, {{1.5, -2}, "1.5-2i"}, {{0, 2}, "2i"},
               {{0, -2}, "-2i"},     {{3, 0}, "3"},         {{0, 0}, "0"}};
  for (const auto& c : cases)
    EXPECT_EQ(TShower::ComplexText(c.z), c.want);
  ChannelCapture out;
  TShower s;
  s.Setup(out.channel, TPrintLevel::plCSV);
  s.ShowComplex({1.5, -2});
  s.ShowComplex({0, 0});
  EXPECT_EQ(out.Text(), "1.5-2i,0");
}

// Reads one binary record back: the first byte is a length below 200 or a tag.
struct TRecord {
  int tag; // 0 for a text
  std::string text;
  int32_t i = 0;
  double d = 0, im = 0;
};
TRecord ReadRecord(const std::string& s, size_t& p) {
  TRecord r{};
  const uint8_t b = uint8_t(s.at(p++));
  if (b < 200) {
    r.tag = 0;
    r.text = s.substr(p, b);
    p += b;
  } else {
    r.tag = b;
    if (b == TShower::ComplexTag) { // two doubles
      std::memcpy(&r.d, s.data() + p, 8);
      std::memcpy(&r.im, s.data() + p + 8, 8);
      p += 16;
      return r;
    }
    const size_t n = (b - 200) % 16; // the bytes of the integer or double
    if (n == 4) std::memcpy(&r.i, s.data() + p, 4);
    if (n == 8) std::memcpy(&r.d, s.data() + p, 8);
    p += n;
  }
  return r;
}

TEST(ExporterTest, BinaryLayout) {
  {
    ChannelCapture out;
    TShower s;
    s.Setup(out.channel, TPrintLevel::plBinary);
    s.ShowInt(1);
    s.ShowEOL();
    EXPECT_EQ(out.Text(), Bytes({0xCC, 0x01, 0x00, 0x00, 0x00, 0x01, 0x0A}));
  }
  ChannelCapture out;
  TShower s;
  s.Setup(out.channel, TPrintLevel::plBinary);
  s.ShowField("H(A");
  s.ShowField("");
  s.ShowInt(-2);
  s.ShowD(2.5);
  s.ShowComplex({1, -0.5});
  s.ShowField(std::string(199, 'x')); // the longest text that cannot read as a tag
  s.ShowEOL();
  EXPECT_TRUE(s.Buffer.empty());
  const std::string& t = out.Text();
  size_t p = 0;
  TRecord r = ReadRecord(t, p);
  EXPECT_EQ(r.tag, 0);
  EXPECT_EQ(r.text, "H(A");
  EXPECT_EQ(ReadRecord(t, p).text, "");
  r = ReadRecord(t, p);
  EXPECT_EQ(r.tag, 0xCC);
  EXPECT_EQ(r.i, -2);
  r = ReadRecord(t, p);
  EXPECT_EQ(r.tag, 0xE0);
  EXPECT_EQ(r.d, 2.5);
  r = ReadRecord(t, p);
  EXPECT_EQ(r.tag, 0xE8);
  EXPECT_EQ(r.d, 1.0);
  EXPECT_EQ(r.im, -0.5);
  r = ReadRecord(t, p);
  EXPECT_EQ(r.text.size(), 199u);
  r = ReadRecord(t, p);
  EXPECT_EQ(r.text, "\n"); // the end-of-line record
  EXPECT_EQ(p, t.size());

  // A text of 200 bytes would read back as a tag, one of 256 would wrap its
  // length: both are refused before anything is written.
  const size_t before = out.Text().size();
  for (size_t n : {200u, 256u, 300u}) {
    try {
      s.ShowField(std::string(n, 'y'));
      FAIL() << n;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("too long for a binary field"), std::string::npos);
    }
  }
  EXPECT_EQ(out.Text().size(), before);
}

TEST(ExporterTest, FirstArg) {
  std::string s = " A , 1 ,e ";
  EXPECT_EQ(Exporter::FirstArg(s), "A");
  EXPECT_EQ(s, "1 ,e");
  EXPECT_EQ(Exporter::FirstArg(s), "1");
  EXPECT_EQ(s, "e");
  EXPECT_EQ(Exporter::FirstArg(s), "e");
  EXPECT_EQ(s, "");
  EXPECT_EQ(Exporter::FirstArg(s), "");
  s = ",x";
  EXPECT_EQ(Exporter::FirstArg(s), "");
  EXPECT_EQ(s, "x");
}

} // namespace
