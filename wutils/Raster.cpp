/*
 * Holds pixels in memory and turns them into a PNG byte string. PngEncode checks the raster first,
 * flattens its rows into one buffer, compresses that with zlib and wraps the result in chunks that
 * Chunk frames with a length and a checksum. The later steps rely on CheckDrawable having passed,
 * since they read Pixels by Width and Height alone.
 */
#include "wutils/Raster.h"

#include <zlib.h>

#include "utils/RunTime.h"
#include "utils/UCompat.h"

TRaster::TRaster(int W, int H) {
  RangeCheck(W, 0, MaxSide);
  RangeCheck(H, 0, MaxSide);
  Width = W;
  Height = H;
  // The casts come before the product because 32767 * 32767 * 4 is 4294705156, more than a 32-bit
  // int holds.
  Pixels.assign(size_t(W) * size_t(H) * 4, 0);
}

void TRaster::SetPixel(int X, int Y, uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  RangeCheck(X, 0, Width - 1);
  RangeCheck(Y, 0, Height - 1);
  uint8_t* p = Pixel(X, Y);
  p[0] = R;
  p[1] = G;
  p[2] = B;
  p[3] = A;
}

namespace Raster {

void CheckDrawable(const TRaster& R) {
  if (R.Width <= 0 || R.Height <= 0)
    throw EReportException(
        Format("A picture of %d x %d pixels cannot be written", R.Width, R.Height));
  if (R.Width > TRaster::MaxSide || R.Height > TRaster::MaxSide)
    throw EReportException(
        Format("A picture of %d x %d pixels is too large to be written (at most %d a side)",
               R.Width, R.Height, TRaster::MaxSide));
  // The fields are public, so the sides can change without Pixels; a short buffer would make
  // PngEncode read past its end.
  if (R.Pixels.size() != size_t(R.Width) * size_t(R.Height) * 4)
    throw EReportException(Format("A picture of %d x %d pixels holds %d bytes, not 4 a pixel",
                                  R.Width, R.Height, int64_t(R.Pixels.size())));
}

} // namespace Raster

namespace {

// Most significant byte first, as PNG wants: 258 becomes the bytes 0, 0, 1, 2.
void Put32(std::string& s, uint32_t v) {
  s += char(v >> 24);
  s += char(v >> 16);
  s += char(v >> 8);
  s += char(v);
}

void Chunk(std::string& out, const char* type, std::string_view data) {
  Put32(out, uint32_t(data.size()));
  // The checksum covers type and data but not the length, so it starts here, after the length is
  // written.
  const size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  const uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start));
  Put32(out, uint32_t(crc));
}

} // namespace

std::string PngEncode(const TRaster& R) {
  Raster::CheckDrawable(R);
  const size_t row = size_t(R.Width) * 4;
  std::string raw;
  raw.reserve((row + 1) * size_t(R.Height));
  for (int y = 0; y < R.Height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(R.Pixel(0, y)), row);
  }
  // compressBound and uLongf are at least 32 bits; MaxSide keeps raw below 4 GB.
  uLongf zlen = compressBound(uLong(raw.size()));
  std::string z(zlen, '\0');
  // zlen goes in as the room available and comes back as the bytes used, hence the resize below.
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &zlen,
                reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw EReportException("The picture could not be compressed");
  z.resize(zlen);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  Put32(ihdr, uint32_t(R.Width));
  Put32(ihdr, uint32_t(R.Height));
  ihdr += char(8); // bit depth
  ihdr += char(6); // colour type: RGBA
  ihdr += char(0); // compression
  ihdr += char(0); // filter method
  ihdr += char(0); // no interlace
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}
