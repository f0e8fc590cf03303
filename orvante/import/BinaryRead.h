// Little-endian items of other programs' binary files, read through a
// stream's raw bytes: 8-byte doubles, 4-byte signed longs and short strings
// (a length byte, then the text). A short read raises "Unexpected end of
// file", so a cut file never reads as zeros.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "utils/Streams.h"
#include "utils/UCompat.h"

class TBinaryRead {
public:
  explicit TBinaryRead(TStream& Stream) : m_stream(Stream) {}

  void Bytes(void* buffer, int64_t count) {
    if (count > 0 && m_stream.Read(buffer, count) != count)
      throw EReportException("Unexpected end of file");
  }
  double Double() {
    uint8_t b[8];
    Bytes(b, 8);
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
      u = (u << 8) | b[i];
    return std::bit_cast<double>(u);
  }
  int32_t Long() {
    uint8_t b[4];
    Bytes(b, 4);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                   uint32_t(b[3]) << 24);
  }
  std::string ShortString() {
    uint8_t n = 0;
    Bytes(&n, 1);
    std::string s(n, '\0');
    Bytes(s.data(), n);
    return s;
  }
  void SkipDoubles(int64_t n) { Skip(8 * n); }
  void SkipLongs(int64_t n) { Skip(4 * n); }
  int64_t Position() { return m_stream.Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t p) { m_stream.Seek(p, TSeekOrigin::soBeginning); }

private:
  // Skipped items must exist too: a seek alone would pass over the end.
  void Skip(int64_t count) {
    uint8_t b[64];
    while (count > 0) {
      const int64_t n = count < 64 ? count : 64;
      Bytes(b, n);
      count -= n;
    }
  }
  TStream& m_stream;
};
