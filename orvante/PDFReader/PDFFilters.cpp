/*
 * Decodes the byte streams of PDF filters, each decoder returning a new string of at most Limit
 * bytes. Faulty input ends the decoding early or is skipped, and what came out before is kept.
 * Decoders with a Damaged argument set it to true on a fault and leave it alone otherwise, so the
 * caller clears it first. Unpredict is a separate step for Flate or LZW output: it undoes row
 * prediction in the caller's string and returns false, with the data untouched, for parameters it
 * does not accept.
 */
#include "orvante/PDFReader/PDFFilters.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace PDFFilters {

std::string FlateDecode(std::string_view In, size_t Limit, bool& Damaged) {
  std::string out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    Damaged = true;
    return out;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.data()));
  z.avail_in = uInt(std::min<size_t>(In.size(), 0x7FFFFFFF));
  char buf[65536];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int r = inflate(&z, Z_NO_FLUSH);
    const size_t got = sizeof buf - z.avail_out;
    // Cuts the last block at the limit: with 100000, a full first block of 65536 bytes is followed
    // by 34464.
    out.append(buf, std::min(got, Limit - out.size()));
    if (out.size() >= Limit || r == Z_STREAM_END) break;
    // A stream cut short or corrupt: what came out before the fault stays.
    if (r != Z_OK) {
      // Input that merely runs out lands here too, since inflate then returns Z_BUF_ERROR.
      Damaged = true;
      break;
    }
  }
  inflateEnd(&z);
  return out;
}

std::string LZWDecode(std::string_view In, size_t Limit, bool EarlyChange, bool& Damaged) {
  std::string out;
  // The table as prefix links: entry k is entry Prefix[k] followed by Last[k].
  std::vector<int32_t> prefix(4096, -1);
  std::vector<uint8_t> last(4096), first(4096);
  std::vector<uint16_t> length(4096, 1);
  for (int i = 0; i < 256; ++i) {
    last[size_t(i)] = uint8_t(i);
    first[size_t(i)] = uint8_t(i);
  }
  // Codes 256 and 257 mean clear and end, so free entries start at 258. A previous of -1 marks the
  // first code after a start or clear, which adds no entry.
  int next = 258, width = 9, previous = -1;
  uint32_t bits = 0;
  int nbits = 0;
  size_t pos = 0;
  std::string entry;
  auto emit = [&](int code) {
    entry.resize(length[size_t(code)]);
    // The links run from the last byte back to the first, so the string is filled from its end.
    for (int c = code, k = int(entry.size()) - 1; k >= 0; c = prefix[size_t(c)], --k)
      entry[size_t(k)] = char(last[size_t(c)]);
    out.append(entry, 0, std::min(entry.size(), Limit - out.size()));
  };
  while (out.size() < Limit) {
    while (nbits < width && pos < In.size()) {
      bits = (bits << 8) | uint8_t(In[pos++]);
      nbits += 8;
    }
    if (nbits < width) break; // the data end without an end code
    // Codes are packed high bit first: bytes 80 0B hex at width 9 give code 256 and leave 7 bits
    // for the next.
    const int code = int((bits >> (nbits - width)) & ((1u << width) - 1));
    nbits -= width;
    if (code == 256) {
      next = 258;
      width = 9;
      previous = -1;
      continue;
    }
    if (code == 257) break;
    if (previous < 0) {
      if (code > 255) {
        Damaged = true;
        break;
      }
      emit(code);
      previous = code;
      continue;
    }
    // The new entry is the previous string plus the first byte of the current one. The code may be
    // that very entry: 65 then 258 gives "A" then "AA", so the entry must be made before emit.
    uint8_t head;
    if (code < next)
      head = first[size_t(code)];
    else if (code == next)
      head = first[size_t(previous)];
    else {
      Damaged = true;
      break;
    }
    if (next < 4096) {
      prefix[size_t(next)] = previous;
      last[size_t(next)] = head;
      first[size_t(next)] = first[size_t(previous)];
      length[size_t(next)] = uint16_t(length[size_t(previous)] + 1);
      ++next;
    }
    emit(code);
    previous = code;
    const int early = EarlyChange ? 1 : 0;
    // With EarlyChange the width goes from 9 to 10 bits when next reaches 511, otherwise at 512;
    // it stops at 12, which matches the 4096 entries.
    if (next + early >= (1 << width) && width < 12) ++width;
  }
  return out;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}
} // namespace

std::string ASCIIHexDecode(std::string_view In, size_t Limit) {
  std::string out;
  // Holds a high digit waiting for its partner, or -1 between pairs: "4A7>" gives bytes 4A and 70.
  int hi = -1;
  for (char c : In) {
    if (out.size() >= Limit) return out;
    if (c == '>') break;
    const int d = HexDigit(c);
    if (d < 0) continue; // blanks, and anything else, are skipped
    if (hi < 0)
      hi = d;
    else {
      out += char(hi * 16 + d);
      hi = -1;
    }
  }
  // An odd digit count: the last digit is followed by a 0.
  if (hi >= 0 && out.size() < Limit) out += char(hi * 16);
  return out;
}

std::string ASCII85Decode(std::string_view In, size_t Limit, bool& Damaged) {
  std::string out;
  size_t i = 0;
  while (i < In.size() && IsWhite(In[i]))
    ++i;
  if (In.substr(i, 2) == "<~") i += 2;
  uint32_t group[5];
  int n = 0;
  // A group of count digits yields count - 1 bytes. Missing digits are filled with 84, the
  // highest, so the leading bytes come out right: digits 24 and 63 give 1292118999, whose top byte
  // is 4D hex.
  auto flush = [&](int count) {
    uint64_t v = 0;
    for (int k = 0; k < 5; ++k)
      v = v * 85 + (k < count ? group[k] : 84);
    // Five digits can reach 4437053124, more than 32 bits hold, hence the 64-bit sum.
    if (v > 0xFFFFFFFFull) {
      Damaged = true;
      return;
    }
    for (int k = 0; k < count - 1 && out.size() < Limit; ++k)
      out += char((v >> (24 - 8 * k)) & 0xFF);
  };
  for (; i < In.size() && out.size() < Limit; ++i) {
    const char c = In[i];
    if (IsWhite(c)) continue;
    if (c == '~') break;
    // Short for four zero bytes, but only between groups; inside one it fails the range test
    // below.
    if (c == 'z' && n == 0) {
      out.append(std::min<size_t>(4, Limit - out.size()), '\0');
      continue;
    }
    if (c < '!' || c > 'u') {
      Damaged = true;
      break;
    }
    group[n++] = uint32_t(c - '!');
    if (n == 5) {
      flush(5);
      n = 0;
    }
  }
  // One digit left over cannot make up a byte.
  if (n == 1)
    Damaged = true;
  else if (n > 1)
    flush(n);
  return out;
}

std::string RunLengthDecode(std::string_view In, size_t Limit) {
  std::string out;
  size_t i = 0;
  while (i < In.size() && out.size() < Limit) {
    const int L = uint8_t(In[i++]);
    if (L == 128) break;
    // Below 128, L + 1 bytes are copied; above it, the next byte is repeated 257 - L times. So 2
    // copies three bytes and 254 repeats one three times.
    if (L < 128) {
      const size_t n = std::min<size_t>({size_t(L) + 1, In.size() - i, Limit - out.size()});
      out.append(In.substr(i, n));
      i += size_t(L) + 1;
    } else if (i < In.size()) {
      out.append(std::min<size_t>(size_t(257 - L), Limit - out.size()), In[i++]);
    }
  }
  return out;
}

bool Unpredict(std::string& Data, int Predictor, int Colors, int BitsPerComponent, int Columns) {
  if (Predictor <= 1) return true;
  if (Colors < 1 || Colors > 32 || Columns < 1 || Columns > (1 << 24)) return false;
  const int bpc = BitsPerComponent;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return false;
  const size_t rowBits = size_t(Columns) * size_t(Colors) * size_t(bpc);
  const size_t rowBytes = (rowBits + 7) / 8;
  if (Predictor == 2) {
    // Only whole rows are undone; a partial row at the end stays as it is.
    const size_t rows = Data.size() / rowBytes;
    auto* d = reinterpret_cast<uint8_t*>(Data.data());
    for (size_t r = 0; r < rows; ++r) {
      uint8_t* row = d + r * rowBytes;
      if (bpc == 8) {
        // Must run left to right, because each byte adds the already restored sample of the same
        // colour one pixel back.
        for (size_t k = size_t(Colors); k < rowBytes; ++k)
          row[k] = uint8_t(row[k] + row[k - size_t(Colors)]);
      } else if (bpc == 16) {
        for (size_t k = 2 * size_t(Colors); k + 1 < rowBytes; k += 2) {
          // Samples are high byte first and are added whole, so the carry passes from the low byte
          // to the high one.
          const unsigned v = ((unsigned(row[k]) << 8) | row[k + 1]) +
                             ((unsigned(row[k - 2 * Colors]) << 8) | row[k + 1 - 2 * Colors]);
          row[k] = uint8_t(v >> 8);
          row[k + 1] = uint8_t(v);
        }
      } else {
        // Samples of 1, 2 or 4 bits, most significant first.
        const unsigned mask = (1u << bpc) - 1;
        auto get = [&](size_t s) {
          const size_t bit = s * size_t(bpc);
          return (row[bit / 8] >> (8 - bpc - bit % 8)) & mask;
        };
        auto put = [&](size_t s, unsigned v) {
          const size_t bit = s * size_t(bpc);
          const int shift = int(8 - bpc - bit % 8);
          row[bit / 8] = uint8_t((row[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
        };
        const size_t n = size_t(Columns) * size_t(Colors);
        for (size_t s = size_t(Colors); s < n; ++s)
          put(s, get(s) + get(s - size_t(Colors)));
      }
    }
    return true;
  }
  // Values 10 to 15 take the same path: the byte leading each row selects the filter, not
  // Predictor.
  if (Predictor < 10 || Predictor > 15) return false;
  const size_t bpp = std::max<size_t>(1, size_t(Colors) * size_t(bpc) / 8);
  std::string out;
  out.reserve(Data.size() / (rowBytes + 1) * rowBytes);
  std::vector<uint8_t> prior(rowBytes, 0), cur(rowBytes);
  for (size_t p = 0; p + 1 <= Data.size(); p += rowBytes + 1) {
    const int type = uint8_t(Data[p]);
    // A short last row is padded with zeros for the sums, but only its n real bytes are output.
    const size_t n = std::min(rowBytes, Data.size() - p - 1);
    std::fill(cur.begin(), cur.end(), 0);
    for (size_t k = 0; k < n; ++k)
      cur[k] = uint8_t(Data[p + 1 + k]);
    for (size_t k = 0; k < rowBytes; ++k) {
      const int a = k >= bpp ? cur[k - bpp] : 0, b = prior[k], c = k >= bpp ? prior[k - bpp] : 0;
      int v = cur[k];
      switch (type) {
      case 1:
        v += a;
        break;
      case 2:
        v += b;
        break;
      case 3:
        v += (a + b) / 2;
        break;
      case 4: {
        // Picks the neighbour nearest to a + b - c, ties going to a, then b: a = 10, b = 20, c =
        // 12 give distances 8, 2 and 6, so b.
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        break;
      }
      default:
        break;
      }
      cur[k] = uint8_t(v);
    }
    out.append(reinterpret_cast<const char*>(cur.data()), n);
    // The next row is predicted from the restored bytes, not the stored ones.
    prior = cur;
  }
  Data.swap(out);
  return true;
}

} // namespace PDFFilters
