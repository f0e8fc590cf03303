// The raw binary loader: the decoding of each number kind from bytes
// written by hand (IEEE kinds against std::bit_cast of the same bytes), and
// whole loads through a connector that keeps what it is given.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "orvante/import/BinaryFileLoader.h"
#include "tests/ExceptionText.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes as a file would hold them, decoded as the loader does: placed
// least significant first whatever the file's order.
double DecodeAs(Bytes b, bool msbFirst, int32_t type, bool isSigned) {
  if (msbFirst) std::reverse(b.begin(), b.end());
  uint8_t v[16] = {};
  std::memcpy(v, b.data(), b.size());
  return BinaryImport::Decode(v, int32_t(b.size()), type, isSigned);
}

TEST(BinaryDecodeTest, EachKindFromItsBytes) {
  struct TCase {
    Bytes In;
    bool MSB;
    int32_t Type;
    bool Signed;
    double Expected;
  } const cases[] = {
      {{0x01, 0x02}, true, 0, false, 258},
      {{0x01, 0x02}, false, 0, false, 513},
      {{0xFF}, true, 0, true, -1},
      {{0xFF}, true, 0, false, 255},
      {{0x80, 0x00}, true, 0, true, -32768},
      {{0xFF, 0xFF, 0xFF}, true, 0, true, -1},
      {{0xFF, 0xFF, 0xFF}, true, 0, false, 16777215},
      {{0x80, 0x00, 0x00, 0x00}, true, 0, true, -2147483648.0},
      {{0x80, 0x00, 0x00, 0x00}, true, 0, false, 2147483648.0},
      // Wider integers are whole 64-bit values, not their low four bytes.
      {{0x01, 0x00, 0x00, 0x00, 0x00}, true, 0, false, 4294967296.0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, true, 0, true, -2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, 0, true, -1},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, 0, false, 18446744073709551615.0},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, false, 0, true, -9223372036854775808.0},
      // Other real: an IEEE single with the exponent biased by 142.
      {{0x47, 0x00, 0x00, 0x00}, true, 2, true, 1.0},
      {{0xC7, 0x80, 0x00, 0x00}, true, 2, true, -2.0},
      {{0x00, 0x00, 0x00, 0x00}, true, 2, true, 0.0},
      // 6-byte real: exponent byte (bias 129) lowest, sign in the top bit.
      {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}, false, 1, true, 1.0},
      {{0x82, 0x00, 0x00, 0x00, 0x00, 0xA0}, false, 1, true, -2.5},
      {{0x00, 0x12, 0x34, 0x56, 0x78, 0xFF}, false, 1, true, 0.0},
      {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false, 1, true, 0.0},
      // Exponent 128 (2^-1) and the fraction's top bit (1.5): 0.75.
      {{0x80, 0x00, 0x00, 0x00, 0x00, 0x40}, false, 1, true, 0.75},
      // 10-byte extended: explicit integer bit, exponent bias 16383.
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x3F}, false, 1, true, 1.0},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0xC0}, false, 1, true, -3.0},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFE, 0x3F}, false, 1, true, 0.5},
  };
  for (const TCase& c : cases) {
    std::string shown;
    for (uint8_t b : c.In)
      shown += Format(" %2.2x", int(b));
    SCOPED_TRACE(shown + " type " + std::to_string(c.Type) + (c.MSB ? " msb" : " lsb") +
                 (c.Signed ? " signed" : " unsigned"));
    EXPECT_EQ(DecodeAs(c.In, c.MSB, c.Type, c.Signed), c.Expected);
  }
}

TEST(BinaryDecodeTest, IEEENumbersAreTheirBitPatterns) {
  for (uint32_t w : {0x3F800000u, 0xC0490FDBu, 0x00000001u, 0x7F7FFFFFu, 0x80000000u}) {
    Bytes b = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    EXPECT_EQ(DecodeAs(b, false, 1, true), double(std::bit_cast<float>(w))) << w;
  }
  for (uint64_t w : {0x400921FB54442D18ull, 0xBFF0000000000000ull, 0x0000000000000001ull,
                     0x7FEFFFFFFFFFFFFFull}) {
    Bytes b;
    for (int i = 0; i < 8; ++i)
      b.push_back(uint8_t(w >> (8 * i)));
    EXPECT_EQ(DecodeAs(b, false, 1, true), std::bit_cast<double>(w)) << w;
    std::reverse(b.begin(), b.end());
    EXPECT_EQ(DecodeAs(b, true, 1, true), std::bit_cast<double>(w)) << w;
  }
  // The extended value of pi, rounded to a double, is the double pi.
  const Bytes pi = {0x35, 0xC2, 0x68, 0x21, 0xA2, 0xDA, 0x0F, 0xC9, 0x00, 0x40};
  EXPECT_EQ(DecodeAs(pi, false, 1, true), std::bit_cast<double>(0x400921FB54442D18ull));
  // Infinity and NaN come out as such, to be dropped by the loader.
  EXPECT_TRUE(std::isinf(DecodeAs({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, false, 1, true)));
  EXPECT_TRUE(std::isnan(DecodeAs({1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}, false, 1, true)));
}

TEST(BinaryDecodeTest, SizesWithoutADecodingRaise) {
  uint8_t v[16] = {1};
  EXPECT_EQ(Message([&] { BinaryImport::Decode(v, 9, 0, true); }),
            "Integer values must be 1 to 8 bytes");
  EXPECT_EQ(Message([&] { BinaryImport::Decode(v, 5, 1, true); }),
            "Floating point values must be 4, 6, 8 or 10 bytes");
  EXPECT_EQ(Message([&] { BinaryImport::Decode(v, 2, 2, true); }),
            "Only 4 bytes implemented for other float");
}

// Keeps the traces it is given; Another makes more of its kind.
class TKeepConnector : public TExperimentalPlotLoaderConnector {
public:
  TKeepConnector() : TExperimentalPlotLoaderConnector(nullptr, "raw.bin") {}
  void SetLineList(int, bool) override {}
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int) override {
    return std::make_unique<TKeepConnector>();
  }
  bool Prepared() const { return !Data[0].empty() || !Data[1].empty(); }
};

class BinaryLoadTest : public testing::Test {
protected:
  void SetUp() override {
    saved = BinaryImport::OptionsHook;
    BinaryImport::OptionsHook = [this](TBinaryImportOptions& o) {
      ++asked;
      o = options;
      return answer;
    };
  }
  void TearDown() override { BinaryImport::OptionsHook = saved; }

  // The file's bytes loaded with the options; the connector keeps the trace.
  bool Load(const std::string& bytes) {
    stream = std::make_unique<TMemoryStream>(bytes);
    TBinaryFileLoader loader(connector, *stream, "raw.bin", TResonanceUnits::cm1,
                             TIntensityUnits::Arbitrary);
    return loader.DoLoad(log, false);
  }
  std::vector<double> X() const { return connector.Data[0]; }
  std::vector<double> Y() const { return connector.Data[1]; }

  BinaryImport::TOptionsHook saved;
  TBinaryImportOptions options;
  bool answer = true;
  int asked = 0;
  TKeepConnector connector;
  std::unique_ptr<TMemoryStream> stream;
  TextChannel log;
};

std::string Doubles(const std::vector<double>& v) {
  std::string s(v.size() * 8, '\0');
  std::memcpy(s.data(), v.data(), s.size());
  return s;
}

TEST_F(BinaryLoadTest, PointsAtTheirPositionsAfterTheSkippedBytes) {
  options.BytesPerValue = 2;
  options.SkipBytes = 1;
  options.MSBFirst = true;
  options.Signed = false;
  // 1 skipped, four 2-byte numbers, one byte left over.
  ASSERT_TRUE(Load(std::string("\x99\x00\x01\x00\x02\x01\x00\xFF\xFF\x77", 10)));
  EXPECT_EQ(X(), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(Y(), (std::vector<double>{1, 2, 256, 65535}));
  EXPECT_TRUE(connector.Data[2].empty());
  EXPECT_TRUE(connector.Data[3].empty());
  EXPECT_EQ(connector.NPlots(), 1);
}

TEST_F(BinaryLoadTest, NumbersThatAreNotFiniteKeepTheirPlace) {
  options.BytesPerValue = 8;
  options.NumberType = 1;
  options.MSBFirst = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(Load(Doubles({1.5, -2, nan, 4e300, 5})));
  EXPECT_EQ(X(), (std::vector<double>{0, 1, 3, 4}));
  EXPECT_EQ(Y(), (std::vector<double>{1.5, -2, 4e300, 5}));
  const double inf = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(Load(Doubles({-inf, 7, inf})));
  EXPECT_EQ(X(), (std::vector<double>{1}));
  EXPECT_EQ(Y(), (std::vector<double>{7}));
}

// Every size, order, sign and kind that loads gives, number by number,
// the value Decode gives the same bytes (and drops what is not finite).
TEST_F(BinaryLoadTest, EveryKindLoadsAsItDecodes) {
  std::string file;
  for (int i = 0; i < 240; ++i)
    file += char(i * 37 + (i >> 3) * 101);
  for (int32_t type : {0, 1, 2})
    for (int32_t bytes = 1; bytes <= 10; ++bytes)
      for (bool msb : {false, true})
        for (bool isSigned : {false, true}) {
          if (type == 0 && bytes > 8) continue;
          if (type == 1 && bytes != 4 && bytes != 6 && bytes != 8 && bytes != 10) continue;
          if (type == 2 && bytes != 4) continue;
          SCOPED_TRACE(
              Format("type %d, %d bytes, msb %d, signed %d", type, bytes, int(msb), int(isSigned)));
          options = {bytes, msb, isSigned, 0, type};
          ASSERT_TRUE(Load(file));
          std::vector<double> x, y;
          for (size_t k = 0; (k + 1) * size_t(bytes) <= file.size(); ++k) {
            Bytes b(file.begin() + long(k * size_t(bytes)),
                    file.begin() + long((k + 1) * size_t(bytes)));
            const double v = DecodeAs(b, msb, type, isSigned);
            if (!std::isfinite(v)) continue;
            x.push_back(double(k));
            y.push_back(v);
          }
          EXPECT_EQ(X(), x);
          EXPECT_EQ(Y(), y);
        }
}

TEST_F(BinaryLoadTest, BadOptionsFailBeforeTheConnectorIsPrepared) {
  struct TCase {
    int32_t Bytes, Type, Skip;
    std::string File, Message;
  } const cases[] = {
      {5, 1, 0, std::string(20, 'x'), "Floating point values must be 4, 6, 8 or 10 bytes"},
      {12, 0, 0, std::string(24, 'x'), "Integer values must be 1 to 8 bytes"},
      {16, 0, 0, std::string(32, 'x'), "Integer values must be 1 to 8 bytes"},
      {2, 0, 11, std::string(10, 'x'), "Skip beyond end of file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    options.BytesPerValue = c.Bytes;
    options.NumberType = c.Type;
    options.SkipBytes = c.Skip;
    EXPECT_EQ(Message([&] { Load(c.File); }), c.Message);
    EXPECT_FALSE(connector.Prepared());
  }
}

// A stream that says it holds 2^40 bytes and gives none.
class TVastStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    m_pos = origin == TSeekOrigin::soBeginning ? offset
            : origin == TSeekOrigin::soCurrent ? m_pos + offset
                                               : GetSize() + offset;
    return m_pos;
  }
  int64_t GetSize() override { return int64_t(1) << 40; }

private:
  int64_t m_pos = 0;
};

TEST_F(BinaryLoadTest, MoreNumbersThanAPlotHoldsRaiseBeforeAnyIsRead) {
  options.BytesPerValue = 1;
  TVastStream vast;
  TBinaryFileLoader loader(connector, vast, "vast.bin", TResonanceUnits::cm1,
                           TIntensityUnits::Arbitrary);
  EXPECT_THROW(loader.DoLoad(log, false), EIntOverflow);
  EXPECT_FALSE(connector.Prepared());
}

TEST_F(BinaryLoadTest, OtherRealOfTwoBytesFailsOnlyWhenANumberIsThere) {
  options.BytesPerValue = 2;
  options.NumberType = 2;
  options.SkipBytes = 3;
  EXPECT_TRUE(Load("abcd")); // one byte after the skipped ones: no number
  EXPECT_TRUE(X().empty());
  EXPECT_EQ(Message([&] { Load("abcdef"); }), "Only 4 bytes implemented for other float");
  EXPECT_EQ(X().size(), 1u); // prepared for the one number
}

TEST_F(BinaryLoadTest, SkippingToTheEndLoadsNoPoint) {
  options.BytesPerValue = 4;
  options.SkipBytes = 6;
  EXPECT_TRUE(Load("abcdef"));
  EXPECT_TRUE(X().empty());
  EXPECT_TRUE(Y().empty());
}

TEST_F(BinaryLoadTest, CancelReadsNothingAndRewinds) {
  answer = false;
  options.SkipBytes = 2;
  stream = std::make_unique<TMemoryStream>(std::string("abcdefgh"));
  stream->SetPosition(3);
  TBinaryFileLoader loader(connector, *stream, "raw.bin", TResonanceUnits::cm1,
                           TIntensityUnits::Arbitrary);
  EXPECT_FALSE(loader.DoLoad(log, false));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(stream->Position(), 3);
  EXPECT_FALSE(connector.Prepared());
  // Without a dialog a load is cancelled too.
  BinaryImport::OptionsHook = nullptr;
  EXPECT_FALSE(Load("abcdefgh"));
  EXPECT_FALSE(connector.Prepared());
}

TEST_F(BinaryLoadTest, TheChoicesLastFromOneLoadToTheNext) {
  // A dialog that edits the last choices, then is cancelled.
  BinaryImport::OptionsHook = [](TBinaryImportOptions& o) {
    o.SkipBytes += 5;
    return false;
  };
  const TBinaryImportOptions before = BinaryImport::LastOptions();
  EXPECT_FALSE(Load("abcdefgh"));
  EXPECT_FALSE(Load("abcdefgh"));
  EXPECT_EQ(BinaryImport::LastOptions().SkipBytes, before.SkipBytes + 10);
  BinaryImport::LastOptions() = before;
}

} // namespace
