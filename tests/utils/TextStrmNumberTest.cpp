// NextDouble against the general item scanner and conversion it stands for
// (GetFreeItem, then RealToken): the same numbers bit for bit, the same
// refusals with the same messages, and the stream left in the same state
// after every item, for every form of number and item end, in every reading
// mode and with buffers so small that items straddle their ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "utils/Huge.h"
#include "utils/TextStrm.h"

namespace {

// A stream that is not a memory stream, so the text stream reads it ahead
// through its buffer.
class TStringStream : public TStream {
public:
  explicit TStringStream(std::string text) : m_text(std::move(text)) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>(count, int64_t(m_text.size()) - m_pos);
    if (n <= 0) return 0;
    std::memcpy(buffer, m_text.data() + m_pos, size_t(n));
    m_pos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? m_pos
                                                            : int64_t(m_text.size());
    m_pos = std::clamp<int64_t>(base + offset, 0, int64_t(m_text.size()));
    return m_pos;
  }

private:
  std::string m_text;
  int64_t m_pos = 0;
};

// One read and everything it leaves behind.
struct TStep {
  uint64_t bits = 0;
  bool isNaN = false;
  std::string error, token;
  int32_t column = 0, line = 0;
  int pending = 0;
  char ch = 0;
  bool atEnd = false;
  bool operator==(const TStep&) const = default;
};

std::ostream& operator<<(std::ostream& o, const TStep& s) {
  return o << "bits " << std::hex << s.bits << std::dec << " nan " << s.isNaN << " error '"
           << s.error << "' token '" << s.token << "' col " << s.column << " line " << s.line
           << " pending " << s.pending << " ch " << int(s.ch) << " atEnd " << s.atEnd;
}

TStep Read(TTextStream& t, bool fast) {
  TStep s;
  double x = -7.25;
  try {
    if (fast)
      x = t.NextDouble(-7.25);
    else if (t.GetFreeItem())
      x = t.RealToken();
  } catch (const std::exception& e) {
    s.error = e.what();
  }
  s.isNaN = std::isnan(x);
  if (!s.isNaN) std::memcpy(&s.bits, &x, sizeof x);
  s.token = t.Token;
  s.column = t.Column;
  s.line = t.Line;
  s.pending = int(t.Pending);
  s.ch = t.Ch;
  s.atEnd = t.AtEndOfLine();
  return s;
}

// Reads the whole text item by item and line by line (records for a free
// format), stopping a line at its first error.
std::vector<TStep> Transcript(TTextStream& t, bool fast, bool freeFormat) {
  std::vector<TStep> r;
  for (int guard = 0; guard < 400; ++guard) {
    for (int i = 0; i < 12; ++i) {
      r.push_back(Read(t, fast));
      if (!r.back().error.empty()) break;
    }
    TStep mark;
    try {
      if (freeFormat ? t.NextRecord() : t.NextLine()) return r;
    } catch (const std::exception& e) { // a record's rest is scanned for its end
      mark.error = e.what();
      r.push_back(mark);
      return r;
    }
    mark.line = t.Line;
    mark.column = t.Column;
    mark.token = t.Token;
    r.push_back(mark);
  }
  TStep loop;
  loop.error = "<loop>";
  r.push_back(loop);
  return r;
}

using TSetup = std::function<void(TTextStream&)>;

// Buffered reading with read-ahead of several sizes, and the whole file in
// memory (buffer size 0 here means the default read-ahead, -1 memory).
void Compare(const std::string& text, bool freeFormat, const TSetup& setup,
             std::initializer_list<int64_t> buffers = {0, 1, 2, 3, 5, 11, -1}) {
  for (int64_t buffer : buffers) {
    SCOPED_TRACE(testing::Message() << "buffer " << buffer);
    std::vector<TStep> want, got;
    for (bool fast : {false, true}) {
      std::unique_ptr<TTextStream> t;
      TStringStream source(text);
      if (buffer < 0) {
        // Memory mode: the whole file loaded, no stream behind it.
        const std::string name =
            testing::TempDir() + "orvante_numbers_" + std::to_string(::getpid()) + ".txt";
        FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        t = freeFormat ? std::make_unique<TFreeFormatStream>(name, true)
                       : std::make_unique<TTextStream>(name, true);
        std::remove(name.c_str());
      } else {
        t = freeFormat ? std::make_unique<TFreeFormatStream>(&source)
                       : std::make_unique<TTextStream>(&source);
        if (buffer > 0) t->SetBufferSize(buffer);
      }
      if (setup) setup(*t);
      (fast ? got : want) = Transcript(*t, fast, freeFormat);
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << "read " << i;
  }
}

} // namespace

TEST(TextStrmNumbers, NextDoubleReadsAsTheGeneralScannerAndParser) {
  // Every form the general conversion accepts or refuses, each alone on a
  // line and in company.
  const char* forms[] = {
      "0",
      "-0",
      "+0",
      "1",
      "-1",
      "+1",
      "12345678901234567890",
      "0.1",
      ".5",
      "-.5",
      "+.5",
      "5.",
      "1.5e3",
      "1.5E3",
      "1.5e+3",
      "1.5e-3",
      "-2.5E-300",
      "1e308",
      "1.7976931348623157e308",
      "1e309",
      "-1e400",
      "1e-320",
      "4.9e-324",
      "1e-400",
      "-1e-400",
      "2.2250738585072011e-308",
      "9007199254740993",
      "0.30000000000000004441",
      "1d5",
      "1D-5",
      "-1.5d+3",
      "1e",
      "1e+",
      "e5",
      ".",
      "-",
      "+",
      "--1",
      "+-1",
      "1-",
      "1.2.3",
      "1e5.5",
      "0x10",
      "0x1p3",
      "1_000",
      "NaN",
      "nan",
      "NAN",
      "-NaN",
      "+nan",
      "Inf",
      "-Inf",
      "+inf",
      "inf",
      "infinity",
      "nan(1)",
      "***",
      "*",
      "**1",
      "1,5",
      "'1.5'",
      "\"2.5\"",
      "1'5",
      "1/2",
      "3#",
      "1;2",
      "1.000000000000000000000000000000000000000000000000000000000000000000000000000000001",
      "18446744073709551621",
      "1844674407370955.1621e3",
      "0e999",
      "-0e5",
      "0.000e-500",
      "00000000000000000000001.5",
      "1e00022",
      "1e+000005",
      "-.0",
      // Integer and fraction parts either side of eight digits, the width
      // read in one step.
      "1234567.1234567",
      "12345678.1234567",
      "1234567.12345678",
      "12345678.12345678",
      "-.12345678",
      "+12345678.",
      "00000000.00000001",
      "0.0000000",
      "1234567.1234567e-22",
      "1234567.1234567e+23",
      "1.2345678e7",
      "1234.5678x",
      "1234.5678e",
      "1234.5678.9",
  };
  const TSetup setups[] = {
      {},
      [](TTextStream& t) { t.Separators = {TItemSeparator::isComma}; },
      [](TTextStream& t) {
        t.Separators = {TItemSeparator::isTab, TItemSeparator::isComma};
      },
      [](TTextStream& t) { t.UseTerminators = true; },
      [](TTextStream& t) { t.QuotesLiteral = true; },
      [](TTextStream& t) { t.BlanksInItems = true; },
  };
  std::string alone, company;
  for (const char* f : forms) {
    alone += std::string(f) + "\n";
    company += std::string("  1.25 ") + f + "\t-3e2 " + f + "," + f + " \t" + f + "\r\n";
  }
  // Item ends and line ends of every kind, empty items, a missing last line
  // end, and a token at and beyond the length limit.
  const std::string ends = "1 2  3\t4\t\t5,6,,7 , 8\r\n9\n\r10\r11\n\n12   \n \t 13\t \n14 15";
  const std::string longest(256, '7'), tooLong(257, '7');
  const std::string lengths = longest + " 1\n" + "0." + longest + "\n" + tooLong + " 2\n";
  // Random plain decimals around the limits of exact conversion: 15 to 20
  // significant digits, integers near 2^53, exponents near +-22.
  std::string random;
  std::mt19937_64 rng(17);
  for (int i = 0; i < 3000; ++i) {
    std::string t = rng() % 3 == 0 ? "-" : "";
    const int digits = 1 + int(rng() % 21), point = int(rng() % (digits + 2)) - 1;
    for (int d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      t += char('0' + rng() % 10);
    }
    if (rng() % 2) t += (rng() % 2 ? "e" : "E") + std::to_string(int(rng() % 61) - 30);
    random += t + (i % 7 == 6 ? "\n" : " ");
  }
  random += "9007199254740992 9007199254740993 9007199254740991e22 1e22 1e23 1e-22 1e-23\n";
  int k = 0;
  for (const TSetup& setup : setups) {
    SCOPED_TRACE(testing::Message() << "setup " << k++);
    for (const std::string& text : {alone, company, ends, lengths, random}) {
      Compare(text, false, setup);
      Compare(text, true, setup);
    }
  }
}

TEST(TextStrmNumbers, NumbersNearTheEndOfTheBufferReadAsTheGeneralScanner) {
  // The common layouts (digits, a point, digits; or digits alone) are
  // converted from eight-byte loads, taken only where sixteen bytes follow
  // the number's start: each form at distances from the end of the data
  // either side of that, and across the end of read-aheads of sizes around
  // it, after a blank or a separator given back, at a line's start and at
  // the file's start.
  const char* forms[] = {"1234.5678",
                         "-1234.5678",
                         "+1234.5678",
                         "1234567.1234567",
                         "-1234567.1234567",
                         "12345.6789",
                         "1234.56789",
                         "0.5",
                         "-.5",
                         "5.",
                         "+.25",
                         "0000000.0000000",
                         "-0.0",
                         "1.5e3",
                         "-1.25E-3",
                         "1234.5678e2",
                         "1234.5678x",
                         "1234.5678-",
                         "1.2.3",
                         ".",
                         "-",
                         "12345678.5",
                         "1.12345678",
                         "1234567",
                         "-7",
                         "+0",
                         "12345678",
                         "7e3",
                         "7d3"};
  for (const char* lead : {"", "1 ", "1\n", "1,"})
    for (const char* form : forms)
      for (const char* end : {"", " ", "\t", ",", "\n", "\r\n", "/"})
        for (int reach : {0, 1, 15, 16, 17}) {
          // Blanks after the end: none or one, or as many as put the data's
          // end just short of sixteen bytes past the number's first digit,
          // at sixteen and beyond.
          const int used =
              int(std::strlen(form) + std::strlen(end)) - (form[0] == '-' || form[0] == '+');
          const int tail = reach < 2 ? reach : reach - used;
          if (tail < 0) continue;
          const std::string text = lead + std::string(form) + end + std::string(size_t(tail), ' ');
          SCOPED_TRACE(testing::Message() << "text '" << text << "'");
          Compare(text, false, {}, {0, 1, 7, 15, 16, 17, -1});
          Compare(text, true, {}, {0, 16, -1});
        }
}

TEST(TextStrmNumbers, MemoryStreamsAndWrittenTextReadAsBefore) {
  // The reading modes the fast path leaves to the general scanner.
  TMemoryStream m(std::string("1.5 -2e3\n7"));
  TTextStream t(&m);
  EXPECT_EQ(t.NextDouble(), 1.5);
  EXPECT_EQ(t.NextDouble(), -2e3);
  EXPECT_EQ(t.NextDouble(9), 9.0);
  EXPECT_FALSE(t.NextLine());
  EXPECT_EQ(t.NextDouble(), 7.0);
  TTextStream w;
  w.PutString("3.25\t4.5\n");
  w.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_EQ(w.NextDouble(), 3.25);
  EXPECT_EQ(w.NextDouble(), 4.5);
}

// NextDouble against the C library's strtod, a conversion made elsewhere:
// the same double to the bit for plain decimals of every length, exponents
// across the whole range (subnormals included), signs, exact halfway cases
// between neighbouring doubles and numbers just either side of them, and
// the shortest round-trip texts of random doubles. Texts strtod takes out
// of range (to an infinity) are left to the other tests.
TEST(TextStrmNumbers, NextDoubleRoundsAsStrtod) {
  std::vector<std::string> texts = {
      "0",
      "-0",
      "+0.000",
      "1",
      "-1",
      "0.1",
      "-.5",
      "5.",
      "9007199254740993",
      "9007199254740992.5",
      "18446744073709551615",
      "123456789012345678901234567890",
      "2.2250738585072011e-308",
      "2.2250738585072014e-308",
      "4.9406564584124654e-324",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "1.7976931348623157e308",
      "1e-22",
      "1e22",
      "1e23",
      "8.988465674311579e307",
      "0.30000000000000004441",
      "1.00000000000000011102230246251565404236316680908203125", // 1 + 2^-53: to even, 1
      "1.00000000000000011102230246251565404236316680908203126", // just above: up
      "1.00000000000000033306690738754696212708950042724609375", // 1 + 3 2^-53: to even, up
  };
  // The edges of the exact conversion: 15 to 20 significant digits (2^53
  // has 16), exponents either side of +-22, leading zeros, signs, and a
  // point at the start, the end and either side of eight digits.
  std::mt19937_64 rng(23);
  for (int digits : {1, 7, 8, 9, 15, 16, 17, 19, 20})
    for (const char* exponent : {"", "e22", "e-22", "e23", "e-23", "E+22", "e-0"})
      for (int form = 0; form < 6; ++form) {
        std::string d;
        for (int i = 0; i < digits; ++i)
          d += char('0' + (i == 0 ? 1 + rng() % 9 : rng() % 10));
        const size_t point = form == 0   ? d.size()
                             : form == 1 ? 0
                                         : std::min<size_t>(form + 5, d.size());
        std::string t = (form % 2    ? "-"
                         : form == 4 ? "+"
                                     : "") +
                        std::string(form == 5 ? "000" : "");
        t += d.substr(0, point) + (form ? "." : "") + d.substr(point) + exponent;
        texts.push_back(t);
      }
  for (const char* t :
       {"9007199254740992", "9007199254740992e-22", "9007199254740993e22", "900719925474099.3",
        "1e22", "1e23", "1e-22", "1e-23", ".5", "5.", "-0.0e-23"})
    texts.push_back(t);
  // Plain decimals: 1 to 25 digits, a point anywhere or none, exponents
  // from the subnormals to near the largest double.
  for (int i = 0; i < 20000; ++i) {
    std::string t = rng() % 4 == 0 ? "-" : (rng() % 8 == 0 ? "+" : "");
    const int digits = 1 + int(rng() % 25), point = int(rng() % (digits + 2)) - 1;
    for (int d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      t += char('0' + rng() % 10);
    }
    if (rng() % 3) t += (rng() % 2 ? "e" : "E") + std::to_string(int(rng() % 640) - 330);
    texts.push_back(t);
  }
  // Halfway cases: the exact decimal of the midpoint of a double and the
  // next one up (a long double holds it exactly), which rounds to the even
  // neighbour, and the same text one unit of its last digit above, which
  // rounds up; only those short enough for an item.
  std::uniform_real_distribution<double> mant(1, 2);
  for (int i = 0; i < 4000; ++i) {
    const double d = std::ldexp(mant(rng), int(rng() % 200) - 100);
    const long double mid = (static_cast<long double>(d) + std::nextafter(d, 1e300)) / 2;
    char buf[600];
    std::snprintf(buf, sizeof buf, "%.180Le", mid);
    std::string s = buf;
    const size_t e = s.find('e');
    std::string digits = s.substr(0, e), exponent = s.substr(e);
    while (digits.back() == '0')
      digits.pop_back();
    if (digits.size() > 200) continue;
    texts.push_back(digits + exponent);
    texts.push_back(digits + "1" + exponent);
  }
  // Shortest round-trip texts and nearby shorter ones of random doubles,
  // subnormals among them.
  for (int i = 0; i < 5000; ++i) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    for (int precision : {17, 16, 15, 9}) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*g", precision, d);
      texts.push_back(buf);
    }
  }
  // Out of range both ways (an infinity, or a non-zero text that strtod
  // takes to zero) the reader refuses: those are left out.
  std::vector<std::string> kept;
  std::vector<double> want;
  for (const std::string& x : texts) {
    errno = 0;
    const double v = std::strtod(x.c_str(), nullptr);
    if (std::isinf(v) || (errno == ERANGE && v == 0)) continue;
    kept.push_back(x);
    want.push_back(v);
  }
  ASSERT_GT(kept.size(), texts.size() * 9 / 10);
  std::string text;
  for (size_t i = 0; i < kept.size(); ++i)
    text += kept[i] + (i % 9 == 8 ? "\n" : (i % 3 ? " " : "\t"));
  TStringStream source(text);
  TTextStream t(&source);
  for (size_t i = 0; i < kept.size(); ++i) {
    const double got = t.NextDouble(-7.25);
    if (i % 9 == 8) t.NextLine();
    uint64_t g, w;
    std::memcpy(&g, &got, sizeof g);
    std::memcpy(&w, &want[i], sizeof w);
    ASSERT_EQ(g, w) << kept[i] << ": " << got << " against " << want[i];
  }
}
