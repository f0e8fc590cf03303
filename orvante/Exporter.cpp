// The field printer and the argument reading of the command-line exports.
#include "orvante/Exporter.h"

#include <bit>
#include <cstring>

#include "utils/RunTime.h"

namespace {

// Appends the bytes of value lowest first whatever the byte order of the host, so a record reads
// the same on each machine. The int32_t 258 is appended as 02 01 00 00.
template <class T> void AppendLE(std::string& s, T value) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big)
    for (size_t k = sizeof(T); k-- > 0;)
      s.push_back(char(b[k]));
  else
    s.append(reinterpret_cast<const char*>(b), sizeof(T));
}

} // namespace

// Keeps only a pointer to t, so the channel must outlive the calls that write through this object.
// Calling it again drops any staged bytes and starts a fresh row.
void TShower::Setup(TextChannel& t, TPrintLevel level) {
  Out = &t;
  switch (level) {
  case TPrintLevel::plCSV:
    Separator = ',';
    break;
  case TPrintLevel::plText:
    Separator = '\t';
    break;
  case TPrintLevel::plBinary:
    Separator = '\0';
    break;
  default:
    Separator = ' ';
  }
  Buffer.clear();
  AtLineStart = true;
}

TextChannel& TShower::Channel() const {
  if (!Out) throw Exception("TShower used before Setup");
  return *Out;
}

void TShower::ShowField(std::string_view s) {
  TextChannel& out = Channel();
  if (Binary()) {
    // The length byte of a longer text would read back as a number tag (or
    // wrap at 256) and the rest of the record would be misread.
    if (s.size() > MaxBinaryText)
      throw Exception(Format("Text of %d bytes too long for a binary field (at most %d)",
                             int64_t(s.size()), int64_t(MaxBinaryText)));
    // The length fits in one byte after the check above; an empty text becomes a single zero byte.
    const char len = char(uint8_t(s.size()));
    out.Write(std::string_view(&len, 1));
    out.Write(s);
    return;
  }
  // The separator goes before a field, not after it, so a row never ends in one and empty fields
  // still count: "a", "", "b" as CSV give a,,b.
  if (!AtLineStart) out.Write(std::string_view(&Separator, 1));
  AtLineStart = false;
  if (Separator == ',' && s.find_first_of("\",") != std::string_view::npos) {
    std::string q = "\"";
    for (char c : s) {
      if (c == '"') q += '"';
      q += c;
    }
    q += '"';
    out.Write(q);
  } else {
    out.Write(s);
  }
}

void TShower::ShowEOL() {
  TextChannel& out = Channel();
  if (Binary())
    out.Write(std::string_view("\x01\x0A", 2));
  else
    out.WriteLn();
  AtLineStart = true;
}

void TShower::ShowBuffer() {
  Channel().Write(Buffer);
  Buffer.clear();
}

void TShower::ShowInt(int32_t n) {
  if (!Binary()) {
    ShowField(IntToStr(n));
    return;
  }
  // The tag 0xCC is 204, and 204 - 200 = 4 announces the four bytes of n.
  Buffer.assign(1, char(IntegerTag));
  AppendLE(Buffer, n);
  ShowBuffer();
}

void TShower::ShowD(double x) {
  if (!Binary()) {
    ShowField(FloatToStr(x));
    return;
  }
  // The tag 0xE0 is 224; 24 mod 16 = 8 announces the eight bytes of x.
  Buffer.assign(1, char(DoubleTag));
  AppendLE(Buffer, x);
  ShowBuffer();
}

std::string TShower::ComplexText(const Complex& z) {
  std::string s;
  if (z.Re != 0) s = FloatToStr(z.Re);
  if (z.Im != 0) {
    if (z.Im > 0 && !s.empty()) s += '+';
    s += FloatToStr(z.Im);
    s += 'i';
  }
  if (s.empty()) return std::string(1, '0');
  return s;
}

void TShower::ShowComplex(const Complex& z) {
  if (!Binary()) {
    ShowField(ComplexText(z));
    return;
  }
  // The length rule of the other number tags does not fit here (32 mod 16 = 0); 16 bytes follow,
  // the real part first.
  Buffer.assign(1, char(ComplexTag));
  AppendLE(Buffer, z.Re);
  AppendLE(Buffer, z.Im);
  ShowBuffer();
}

namespace Exporter {

std::string FirstArg(std::string& S) {
  const size_t comma = S.find(',');
  std::string a;
  if (comma == std::string::npos) {
    a = Trim(S);
    S.clear();
  } else {
    // The argument must be taken before S is overwritten. "a, b, c" returns "a" and leaves "b, c";
    // ",x" returns an empty text although more follows, so an empty result is no end mark.
    a = Trim(std::string_view(S).substr(0, comma));
    S = Trim(std::string_view(S).substr(comma + 1));
  }
  return a;
}

} // namespace Exporter
