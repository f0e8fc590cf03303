/*
 * Turns a headerless file of fixed-width numbers into the x and y arrays of a trace. Load takes
 * the options from the hook, checks them, derives the number count from the file size and has the
 * channels prepared before ReadBody runs. ReadBody reads the file in chunks, picks one decoder for
 * the number kind and lets StoreChunk write the finite values without gaps. Kinds without a direct
 * decoder go through Decode, which expects the least significant byte first. The arrays are cut to
 * the stored length at the end.
 */
#include "orvante/import/BinaryFileLoader.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "utils/RunTime.h"
#include "utils/Streams.h"

namespace BinaryImport {

TOptionsHook OptionsHook;

TBinaryImportOptions& LastOptions() {
  static TBinaryImportOptions options;
  return options;
}

namespace {

// Builds the value from the top byte down, so the host's byte order does not matter: bytes 34 12
// (hex) give 0x1234. n may be at most 8, or the upper bytes are shifted out.
uint64_t LittleEndian(const uint8_t* b, int32_t n) {
  uint64_t v = 0;
  for (int32_t i = n - 1; i >= 0; --i)
    v = (v << 8) | b[i];
  return v;
}

// A signed single byte FF becomes all ones, hence -1. Eight bytes already fill the word and must
// skip the extension, as a shift by 64 is undefined.
double Integer(const uint8_t* b, int32_t n, bool isSigned) {
  uint64_t v = LittleEndian(b, n);
  if (!isSigned) return double(v);
  // The top byte's sign bit fills the bytes above it.
  if (n < 8 && (b[n - 1] & 0x80)) v |= ~uint64_t(0) << (8 * n);
  // Beyond 2^53 in magnitude the conversion to double may round.
  return double(int64_t(v));
}

// Exponent in the lowest byte (bias 129, 0 means zero), a 39-bit fraction
// with an implicit leading 1 above it, the sign in the top bit.
double Real48(const uint8_t* b) {
  if (b[0] == 0) return 0;
  // The mask removes the sign, which is bit 39 of these five bytes. With b[0] = 130 and b[5] =
  // 0x40, the fraction is 2^38, m is 1.5 and the result 3.
  const uint64_t f = LittleEndian(b + 1, 5) & ((uint64_t(1) << 39) - 1);
  const double m = std::ldexp(double((uint64_t(1) << 39) | f), -39);
  const double v = std::ldexp(m, int(b[0]) - 129);
  return (b[5] & 0x80) ? -v : v;
}

// Sign, 15-bit exponent biased by 16383 and a 64-bit significand whose top
// bit is the integer part.
double Extended(const uint8_t* b) {
  // A significand of 2^63 with exponent 16383 is scaled by 2^-63 and gives 1. The 64 bits are
  // rounded to a double's 53, and magnitudes beyond a double's range become infinity.
  const uint64_t m = LittleEndian(b, 8);
  const uint32_t se = uint32_t(b[8]) | uint32_t(b[9]) << 8;
  const bool negative = (se & 0x8000) != 0;
  const int32_t e = int32_t(se & 0x7FFF);
  double v;
  // The shift drops the integer bit, so infinity is recognized whether that bit is set or not.
  if (e == 0x7FFF)
    v = (m << 1) == 0 ? std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::quiet_NaN();
  else
    // A denormal has the exponent of the smallest normal.
    v = std::ldexp(double(m), (e == 0 ? 1 : e) - 16383 - 63);
  return negative ? -v : v;
}

// An IEEE single whose exponent is biased by 142 instead of 127.
double OtherReal(const uint8_t* b) {
  const uint32_t w = uint32_t(LittleEndian(b, 4));
  // Zero has to be caught here: its exponent 0 would wrap to 241 below and give 2^114.
  if (w == 0) return 0;
  // The mask also drops the sign bit that the shift brought along. A stored exponent of 142
  // becomes 127, so 0x47000000 reads as 1.
  const uint32_t e = ((w >> 23) - 15) & 0xFF;
  return double(std::bit_cast<float>((w & 0x807FFFFFu) | e << 23));
}

} // namespace

double Decode(const uint8_t* Bytes, int32_t BytesPerValue, int32_t NumberType, bool Signed) {
  switch (NumberType) {
  case 0:
    if (BytesPerValue >= 1 && BytesPerValue <= 8) return Integer(Bytes, BytesPerValue, Signed);
    throw EReportException("Integer values must be 1 to 8 bytes");
  case 1:
    switch (BytesPerValue) {
    case 4:
      return double(std::bit_cast<float>(uint32_t(LittleEndian(Bytes, 4))));
    case 6:
      return Real48(Bytes);
    case 8:
      return std::bit_cast<double>(LittleEndian(Bytes, 8));
    case 10:
      return Extended(Bytes);
    default:
      throw EReportException("Floating point values must be 4, 6, 8 or 10 bytes");
    }
  case 2:
    if (BytesPerValue == 4) return OtherReal(Bytes);
    throw Exception("Only 4 bytes implemented for other float");
  default:
    throw EReportException(Format("Unknown number type %d", NumberType));
  }
}

} // namespace BinaryImport

bool TBinaryFileLoader::Load() {
  TBinaryImportOptions& o = BinaryImport::LastOptions();
  // The empty hook is tested first, because calling an empty std::function throws. A false answer
  // returns before the connector is touched.
  if (!BinaryImport::OptionsHook || !BinaryImport::OptionsHook(o)) return false;
  BytesPerValue = o.BytesPerValue;
  NumberType = o.NumberType;
  m_msbFirst = o.MSBFirst;
  m_signed = o.Signed;
  // The lower limit keeps the divisions by the width valid; the upper one is the size of
  // ReadBody's value buffer.
  RangeCheck(BytesPerValue, 1, 16);
  RangeCheck(NumberType, 0, 2);
  if (NumberType == 1 && BytesPerValue != 4 && BytesPerValue != 6 && BytesPerValue != 8 &&
      BytesPerValue != 10)
    throw EReportException("Floating point values must be 4, 6, 8 or 10 bytes");
  // Wider integers than 8 bytes have no exact double to become.
  if (NumberType == 0 && BytesPerValue > 8)
    throw EReportException("Integer values must be 1 to 8 bytes");
  SkipBytes = o.SkipBytes;
  RangeCheck(SkipBytes, 0, std::numeric_limits<int32_t>::max());
  const int64_t size = Stream.Size();
  if (SkipBytes > size) throw EReportException("Skip beyond end of file");
  // An incomplete number at the end is not counted: 11 bytes with 2 skipped and a width of 4 give
  // 2 numbers.
  const int64_t n = (size - SkipBytes) / BytesPerValue;
  if (n > std::numeric_limits<int32_t>::max()) RaiseIntOverflow();
  ChannelMap = {0, 1};
  CheckAvailableChannels(2, int(n), Pick);
  ReadBody();
  return true;
}

namespace {

// Where the numbers go: x to every trace that shares it, y to its trace.
struct TSink {
  // These point into the traces' own arrays, so those must not be resized until the last value is
  // stored.
  std::vector<double*> X, Y;
  // Points stored so far, carried from chunk to chunk; it falls behind the file index by one for
  // each value that is not finite.
  int64_t Stored = 0;
};

// Decodes count numbers of the chunk; those that are finite are stored at
// their position in the file.
template <class F>
void StoreChunk(const uint8_t* p, int64_t count, int32_t width, int64_t& index, TSink& sink,
                F decode) {
  // The file values 5, NaN, 7 give x = 0, 2 and y = 5, 7, with Stored 2 and index 3. As s never
  // passes i, the length check made in ReadBody covers these unchecked writes.
  int64_t s = sink.Stored, i = index;
  // The other branch also serves an x shared by several traces and a column that is not mapped,
  // whose list is empty.
  if (sink.X.size() == 1 && sink.Y.size() == 1) {
    double* x = sink.X[0];
    double* y = sink.Y[0];
    for (int64_t k = 0; k < count; ++k, ++i, p += width) {
      const double v = decode(p);
      if (!std::isfinite(v)) continue;
      x[s] = double(i);
      y[s] = v;
      ++s;
    }
  } else {
    for (int64_t k = 0; k < count; ++k, ++i, p += width) {
      const double v = decode(p);
      if (!std::isfinite(v)) continue;
      for (double* x : sink.X)
        x[s] = double(i);
      for (double* y : sink.Y)
        y[s] = v;
      ++s;
    }
  }
  sink.Stored = s;
  index = i;
}

// The bytes are taken in the host's order, so swapping for most-significant-first files assumes a
// little-endian host. Copying avoids reading the byte buffer through a pointer of another type.
template <class U> U Raw(const uint8_t* p, bool swap) {
  U v;
  std::memcpy(&v, p, sizeof v);
  if (!swap) return v;
  if constexpr (sizeof(U) == 2) return U(__builtin_bswap16(v));
  if constexpr (sizeof(U) == 4) return U(__builtin_bswap32(v));
  if constexpr (sizeof(U) == 8) return U(__builtin_bswap64(v));
  return v;
}

} // namespace

void TBinaryFileLoader::ReadBody() {
  Stream.SetPosition(SkipBytes);
  const int64_t size = Stream.Size();
  const int64_t n = std::max<int64_t>(0, (size - SkipBytes) / BytesPerValue);
  // Where the two columns go, resolved once.
  TSink sink;
  int plot, channel;
  auto resolve = [&](int column, std::vector<double*>& to) {
    // An unmapped column leaves its list empty, and its numbers are decoded but not stored there.
    if (!MapIndex(column, plot, channel)) return;
    std::vector<TDoubleArray*> arrays;
    if (plot < 0)
      for (int p = 0; p < Connector.NPlots(); ++p)
        arrays.push_back(&Connector.Trace(p).Data[0]);
    else
      arrays.push_back(&Connector.Trace(plot).Data[channel]);
    for (TDoubleArray* a : arrays) {
      // StoreChunk writes without bounds checks, so each array must already have room for all n
      // numbers.
      RangeCheck(n, 0, int64_t(a->size()));
      to.push_back(a->data());
    }
  };
  resolve(0, sink.X);
  resolve(1, sink.Y);

  const int32_t width = BytesPerValue;
  uint8_t value[16];
  // With a width of 10, 1048570 of the 1048576 bytes are used per chunk.
  std::vector<uint8_t> chunk(size_t(1) << 20);
  // Whole numbers per read, so that a number never straddles two reads.
  const int64_t chunkBytes = int64_t(chunk.size()) / width * width;
  int64_t index = 0;
  bool bad = false;
  while (index < n && !bad) {
    const int64_t want = std::min<int64_t>(chunkBytes, (n - index) * width);
    int64_t got = 0;
    // A read may deliver less than asked, so it is repeated until the chunk is full or nothing
    // more comes.
    while (got < want) {
      const int64_t r = Stream.Read(chunk.data() + got, want - got);
      if (r <= 0) break;
      got += r;
    }
    const int64_t count = got / width;
    if (count == 0) break;
    const uint8_t* p = chunk.data();
    const bool swap = m_msbFirst;
    const bool isSigned = m_signed;
    auto generic = [&](const uint8_t* q) {
      // Decode wants the least significant byte first, so most-significant-first numbers are
      // reversed: 01 02 03 is stored as 03 02 01 and decodes to 66051.
      std::memset(value, 0, sizeof value);
      if (swap)
        for (int32_t b = 0; b < width; ++b)
          value[width - 1 - b] = q[b];
      else
        std::memcpy(value, q, size_t(width));
      return BinaryImport::Decode(value, width, NumberType, isSigned);
    };
    // The common kinds straight from the chunk, the others through the
    // value buffer.
    auto run = [&](auto decode) { StoreChunk(p, count, width, index, sink, decode); };
    // The order of the tests matters: each unsigned case relies on the signed one of its width
    // having been tried before. A direct decoder must give the same value as Decode.
    if (NumberType == 0 && width == 1 && isSigned)
      run([](const uint8_t* q) { return double(int8_t(*q)); });
    else if (NumberType == 0 && width == 1)
      run([](const uint8_t* q) { return double(*q); });
    else if (NumberType == 0 && width == 2 && isSigned)
      run([swap](const uint8_t* q) { return double(int16_t(Raw<uint16_t>(q, swap))); });
    else if (NumberType == 0 && width == 2)
      run([swap](const uint8_t* q) { return double(Raw<uint16_t>(q, swap)); });
    else if (NumberType == 0 && width == 4 && isSigned)
      run([swap](const uint8_t* q) { return double(int32_t(Raw<uint32_t>(q, swap))); });
    else if (NumberType == 0 && width == 4)
      run([swap](const uint8_t* q) { return double(Raw<uint32_t>(q, swap)); });
    else if (NumberType == 1 && width == 4)
      run([swap](const uint8_t* q) {
        return double(std::bit_cast<float>(Raw<uint32_t>(q, swap)));
      });
    else if (NumberType == 1 && width == 8)
      run([swap](const uint8_t* q) { return std::bit_cast<double>(Raw<uint64_t>(q, swap)); });
    else
      run(generic);
    // The whole numbers of a short chunk are kept, and reading then ends.
    if (got < want) bad = true;
  }
  // The final length: the points stored, of which x and y are given.
  auto shorten = [&](int column) {
    // The sink holds only raw pointers, so the arrays are looked up again by column. If no value
    // was finite, they end up empty.
    if (!MapIndex(column, plot, channel)) return;
    if (plot < 0)
      for (int p = 0; p < Connector.NPlots(); ++p)
        Connector.Trace(p).Data[0].resize(size_t(sink.Stored));
    else
      Connector.Trace(plot).Data[channel].resize(size_t(sink.Stored));
  };
  shorten(0);
  shorten(1);
}
