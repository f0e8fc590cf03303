/*
 * Decodes PNG, JPEG, BMP and portable map bytes into rasters of four bytes a pixel, and keeps one
 * raster as a plot whose columns stand for frequency and rows for intensity. The readers check the
 * claimed size before allocating the raster and throw on bad data. A replaced picture is followed
 * by PictureChanged, which drops the cached transparent copy, recomputes the frequency range and
 * notifies the views. Crop and Compact first move the old picture into a one-step undo. In the
 * saved properties the picture is hex text under a class name, with the peak list after it.
 */
#include "orvante/spectrum/ExpBitmap.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "utils/RunTime.h"
#include "utils/UCompat.h"

namespace {

// Marked noreturn so that ReadAnyPicture may end in this call without returning a picture.
[[noreturn]] void Unreadable(const std::string& what) {
  throw EReportException(what);
}

// A compressed picture cannot expand without bound: deflate reaches about
// 1032:1, so a PNG of n bytes holds at most some 8800·n pixels; JPEG spends
// a few bits on the least 8 × 8 block. Larger claimed sizes are refused
// before anything is allocated.
void CheckClaimedSize(uint64_t width, uint64_t height, uint64_t maxPixels, const char* kind) {
  // The sides are tested before the product, so width * height is formed only from sides within
  // MaxSide and cannot wrap in 64 bits.
  if (width == 0 || height == 0 || width > uint64_t(TRaster::MaxSide) ||
      height > uint64_t(TRaster::MaxSide) || width * height > maxPixels)
    Unreadable(Format("Bad %s image size %d x %d", kind, int64_t(width), int64_t(height)));
}

// Reads no more than four bytes and does no bounds check: the caller must have proved that at +
// bytes lies inside d. The highest byte is taken first, so the bytes 10 27 (hex) give 0x2710 =
// 10000. The cast to uint8_t keeps a byte above 127 from being sign-extended into the upper bits.
uint32_t LittleEndian(std::string_view d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k)
    v = (v << 8) | uint8_t(d[at + size_t(k)]);
  return v;
}

// ---- JPEG: libjpeg reports errors through a jump back into the reader.
struct TJpegError {
  // Must stay the first member: JpegErrorExit gets a pointer to the manager and casts it to the
  // whole structure.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error exit does not return. The message is formatted first, into the
// structure that outlives the jump, because ReadJPEG destroys the decoder before it reports the
// text.
void JpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, e->Message);
  std::longjmp(e->Jump, 1);
}

// Takes libjpeg's warnings and trace messages and drops them, so data that the library can recover
// from still yields a picture; only errors reach JpegErrorExit.
void JpegSilent(j_common_ptr, int) {}

// ---- portable maps
class TMapReader {
public:
  explicit TMapReader(std::string_view d) : m_d(d) {}
  // The next header number, past blanks and comments.
  uint32_t Number() {
    SkipBlanks();
    uint64_t v = 0;
    size_t digits = 0;
    while (m_at < m_d.size() && m_d[m_at] >= '0' && m_d[m_at] <= '9') {
      v = v * 10 + uint64_t(m_d[m_at++] - '0');
      // Tested after each digit, so v never grows far enough to wrap its 64 bits, however long the
      // run of digits is.
      if (v > 0xFFFFFFFFu) Unreadable("Bad portable map header");
      ++digits;
    }
    if (digits == 0) Unreadable("Bad portable map header");
    return uint32_t(v);
  }
  // One plain-text bit of P1: digits may run together.
  uint32_t Bit() {
    // One character is one bit here: "101" gives 1, 0, 1, where Number would read one hundred and
    // one.
    SkipBlanks();
    if (m_at >= m_d.size() || (m_d[m_at] != '0' && m_d[m_at] != '1'))
      Unreadable("Bad portable bitmap data");
    return uint32_t(m_d[m_at++] - '0');
  }
  // After the header's last number: exactly one blank.
  void EndHeader() {
    if (m_at >= m_d.size()) Unreadable("Portable map without data");
    // One byte and no more: the first pixel byte may have the value of a blank, and skipping
    // blanks here would shift the whole image.
    ++m_at;
  }
  size_t Remaining() const { return m_d.size() - m_at; }
  // Has no bounds check. ReadPortableMap compares the bytes that its raw formats need with
  // Remaining before it reads the first one.
  uint8_t Byte() { return uint8_t(m_d[m_at++]); }
  void Skip(size_t n) { m_at += n; }

private:
  // A comment runs from # to the end of its line. The line break itself is left for the next turn
  // of the loop, which skips it as a blank.
  void SkipBlanks() {
    while (m_at < m_d.size()) {
      const char c = m_d[m_at];
      if (c == '#') {
        while (m_at < m_d.size() && m_d[m_at] != '\n' && m_d[m_at] != '\r')
          ++m_at;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++m_at;
      } else {
        break;
      }
    }
  }
  std::string_view m_d;
  // Starts after the two characters of the magic number, which ReadPortableMap has already
  // checked.
  size_t m_at = 2;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

} // namespace

namespace ExpBitmap {

TPicture ReadPNG(std::string_view data) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
    Unreadable(std::string("Unreadable PNG image: ") + image.message);
  // Frees libpng's state on every way out, including the throw from CheckClaimedSize, which comes
  // between the two library calls.
  struct TFree {
    png_image* I;
    ~TFree() { png_image_free(I); }
  } release{&image};
  CheckClaimedSize(image.width, image.height, 8800 * uint64_t(data.size()) + 65536, "PNG");
  // Both flags describe the file's own format and must be read before image.format is overwritten
  // with the RGBA layout wanted for the output.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  TPicture p;
  p.Raster = TRaster(int(image.width), int(image.height));
  // With RGBA output and a row stride of 0, libpng writes tightly packed rows of four bytes a
  // pixel, which is the raster's layout; alpha is kept, so no background colour is needed.
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&image, nullptr, p.Raster.Pixels.data(), 0, nullptr))
    Unreadable(std::string("Unreadable PNG image: ") + image.message);
  p.Kind = TGraphicKind::gkPNG;
  p.PixelBits = alpha ? 32 : colour ? 24 : 8;
  return p;
}

TPicture ReadJPEG(std::string_view data) {
  jpeg_decompress_struct info;
  TJpegError error;
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegErrorExit;
  error.Manager.emit_message = JpegSilent;
  // The jump back must not pass a C++ object's lifetime: every one that the
  // decoding fills is made before the jump target.
  TPicture p;
  std::vector<unsigned char> row;
  // Reached a second time, with a non-zero value, when JpegErrorExit jumps back. The exception is
  // thrown from here and not from the callback, so it never has to unwind through libjpeg's C
  // frames.
  if (setjmp(error.Jump)) {
    jpeg_destroy_decompress(&info);
    Unreadable(std::string("Unreadable JPEG image: ") + error.Message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // Has to stand between reading the header, which sets a default output colour space, and
  // starting the decompression, which fixes the output layout.
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  const uint64_t w = info.output_width, h = info.output_height;
  if (w == 0 || h == 0 || w > uint64_t(TRaster::MaxSide) || h > uint64_t(TRaster::MaxSide) ||
      w * h > 2048 * uint64_t(data.size()) + 65536) {
    // This throw does not pass through the jump target, so the decoder is destroyed by hand first.
    jpeg_destroy_decompress(&info);
    Unreadable(Format("Bad JPEG image size %d x %d", int64_t(w), int64_t(h)));
  }
  const int comps = info.output_components;
  p.Raster = TRaster(int(w), int(h));
  row.resize(size_t(w) * size_t(comps));
  uint8_t* out = p.Raster.Pixels.data();
  while (info.output_scanline < info.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* o = out + y * size_t(w) * 4;
    for (size_t x = 0; x < w; ++x, o += 4) {
      const unsigned char* s = row.data() + x * size_t(comps);
      o[0] = s[0];
      // A grey picture has one component a pixel, which is copied into red, green and blue.
      o[1] = comps == 1 ? s[0] : s[1];
      o[2] = comps == 1 ? s[0] : s[2];
      o[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  p.Kind = TGraphicKind::gkJPEG;
  p.PixelBits = comps == 1 ? 8 : 24;
  return p;
}

// Accepts uncompressed BMPs of 1, 4, 8, 24 or 32 bits, and 32 bits with compression 3. The first
// test covers the reads of offset and header; the second guarantees at least 14 + 40 = 54 bytes,
// which covers the fixed header fields read after it, up to byte 50.
TPicture ReadBMP(std::string_view d) {
  if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') Unreadable("Not a BMP image");
  const uint32_t offset = LittleEndian(d, 10, 4), header = LittleEndian(d, 14, 4);
  if (header < 40 || 14 + uint64_t(header) > d.size()) Unreadable("Unsupported BMP header");
  const int32_t width = int32_t(LittleEndian(d, 18, 4));
  int32_t height = int32_t(LittleEndian(d, 22, 4));
  const uint32_t bits = LittleEndian(d, 28, 2), compression = LittleEndian(d, 30, 4);
  const bool topDown = height < 0;
  // A negative height means that the rows are stored from the top. INT32_MIN has no positive
  // counterpart, so it becomes 0 and is refused by the size test below.
  if (topDown) height = height == INT32_MIN ? 0 : -height;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    Unreadable(Format("Unsupported BMP pixel format of %d bits", int64_t(bits)));
  if (compression != 0 && !(compression == 3 && bits == 32))
    Unreadable("Compressed BMP images are not supported");
  if (width <= 0 || height <= 0 || width > TRaster::MaxSide || height > TRaster::MaxSide)
    Unreadable(Format("Bad BMP image size %d x %d", int64_t(width), int64_t(height)));
  // Rows are padded to whole groups of four bytes. Five pixels of 24 bits are 120 bits: (120 + 31)
  // / 32 = 4 groups, so 16 bytes, one of them padding.
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  if (uint64_t(offset) + stride * uint64_t(height) > d.size())
    Unreadable("BMP image shorter than its size");
  // Zeroed in full, so a pixel whose index lies beyond the stored colours comes out black.
  uint32_t palette[256] = {};
  if (bits <= 8) {
    uint32_t used = LittleEndian(d, 46, 4);
    const uint32_t most = 1u << bits;
    // A count of 0 means the full table for the bit depth; a larger count than that is cut down,
    // which also keeps the loop inside the 256 entries.
    if (used == 0 || used > most) used = most;
    const uint64_t at = 14 + uint64_t(header);
    // The palette must end before the pixels, and the pixels were shown above to end inside the
    // data, so this one test also bounds the palette reads.
    if (at + 4 * uint64_t(used) > offset) Unreadable("BMP palette beyond its pixels");
    for (uint32_t k = 0; k < used; ++k)
      palette[k] = LittleEndian(d, size_t(at + 4 * k), 4);
  }
  TPicture p;
  p.Raster = TRaster(width, height);
  for (int32_t y = 0; y < height; ++y) {
    // Raster row 0 is the top of the picture. In a bottom-up file of 3 rows it comes from stored
    // row 2, in a top-down file from stored row 0.
    const size_t row = size_t(offset) + size_t(topDown ? y : height - 1 - y) * size_t(stride);
    const auto* s = reinterpret_cast<const uint8_t*>(d.data()) + row;
    uint8_t* o = p.Raster.Pixel(0, y);
    for (int32_t x = 0; x < width; ++x, o += 4) {
      uint32_t bgr;
      if (bits <= 8) {
        const uint32_t bitAt = uint32_t(x) * bits;
        // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3 starts at bit
        // 12: byte 1, shift 8 - 4 - 4 = 0, so the low half of that byte.
        const uint32_t index = (s[bitAt / 8] >> (8 - bits - bitAt % 8)) & ((1u << bits) - 1);
        bgr = palette[index];
      } else {
        const uint8_t* q = s + size_t(x) * (bits / 8);
        bgr = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
      }
      o[0] = uint8_t(bgr >> 16);
      o[1] = uint8_t(bgr >> 8);
      o[2] = uint8_t(bgr);
      o[3] = 255;
    }
  }
  p.Kind = TGraphicKind::gkBitmap;
  p.PixelBits = int32_t(bits);
  p.Monochrome = bits == 1;
  return p;
}

// Reads the six kinds P1 to P6: the first three hold plain text, the others raw bytes; 1 and 4 are
// bitmaps, 2 and 5 grey, 3 and 6 colour. Bitmaps have no maximum value in their header, so reading
// one there would swallow the first pixels.
TPicture ReadPortableMap(std::string_view d) {
  if (d.size() < 3 || d[0] != 'P' || d[1] < '1' || d[1] > '6') Unreadable("Not a portable map");
  const int kind = d[1] - '0';
  const bool bitmap = kind == 1 || kind == 4, plain = kind <= 3;
  const int channels = kind == 3 || kind == 6 ? 3 : 1;
  TMapReader r(d);
  const uint32_t w = r.Number(), h = r.Number();
  const uint32_t maxval = bitmap ? 1 : r.Number();
  if (maxval == 0 || maxval > 65535) Unreadable("Bad portable map maximum value");
  if (!plain) r.EndHeader();
  // Every value takes at least one byte of the file, a P4 bit an eighth.
  const uint64_t bytesPerSample = maxval > 255 ? 2 : 1;
  const uint64_t rowBytes =
      kind == 4 ? (uint64_t(w) + 7) / 8 : uint64_t(w) * uint64_t(channels) * bytesPerSample;
  // Makes sure that the data can hold the image before the raster is allocated. A P4 row is
  // rounded up to whole bytes, so 10 pixels take 2 bytes.
  if (w == 0 || h == 0 || w > uint32_t(TRaster::MaxSide) || h > uint32_t(TRaster::MaxSide) ||
      (plain ? uint64_t(w) * h * uint64_t(channels) : rowBytes * h) > r.Remaining())
    Unreadable(Format("Bad portable map size %d x %d", int64_t(w), int64_t(h)));
  TPicture p;
  p.Raster = TRaster(int(w), int(h));
  // Yields the next value whatever the storage. Two-byte values come with the high byte first. A
  // plain value above the maximum is refused, while a raw one is clamped to it.
  auto sample = [&]() -> uint32_t {
    if (plain) {
      const uint32_t v = kind == 1 ? r.Bit() : r.Number();
      if (v > maxval) Unreadable("Portable map value beyond its maximum");
      return v;
    }
    uint32_t v = r.Byte();
    if (bytesPerSample == 2) v = v << 8 | r.Byte();
    return std::min(v, maxval);
  };
  // Maps 0..maxval to 0..255, rounded to nearest: 50 of 100 gives (12750 + 50) / 100 = 128. It
  // relies on v <= maxval, since 200 of 100 would give 510 and wrap to 254. The largest product,
  // 65535 * 255, fits in 32 bits.
  auto scale = [&](uint32_t v) { return uint8_t((v * 255 + maxval / 2) / maxval); };
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* o = p.Raster.Pixel(0, int(y));
    if (kind == 4) {
      for (uint32_t x = 0; x < w; x += 8) {
        const uint8_t byte = r.Byte();
        // Each row starts on a new byte; the test x + b < w ignores the unused bits at the end of
        // its last byte.
        for (uint32_t b = 0; b < 8 && x + b < w; ++b) {
          const uint8_t v = (byte >> (7 - b)) & 1 ? 0 : 255; // 1 is black
          uint8_t* q = o + size_t(x + b) * 4;
          q[0] = q[1] = q[2] = v;
          q[3] = 255;
        }
      }
      continue;
    }
    for (uint32_t x = 0; x < w; ++x, o += 4) {
      if (bitmap) {
        o[0] = o[1] = o[2] = sample() ? 0 : 255;
      } else if (channels == 1) {
        o[0] = o[1] = o[2] = scale(sample());
      } else {
        for (int c = 0; c < 3; ++c)
          o[c] = scale(sample());
      }
      o[3] = 255;
    }
  }
  p.Kind = TGraphicKind::gkPBM;
  p.PixelBits = bitmap ? 1 : channels == 1 ? 8 : 24;
  p.Monochrome = bitmap;
  return p;
}

// Chooses the reader by the leading bytes and never by a file name. The signatures exclude one
// another, so the order of the tests does not affect the result.
TPicture ReadAnyPicture(std::string_view d) {
  if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return ReadPNG(d);
  if (d.size() >= 3 && uint8_t(d[0]) == 0xFF && uint8_t(d[1]) == 0xD8) return ReadJPEG(d);
  if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return ReadBMP(d);
  if (d.size() >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6') return ReadPortableMap(d);
  Unreadable("Unknown picture format");
}

// Only ".jpg" selects JPEG. All other data goes to the portable map reader, which checks the magic
// number itself and refuses what does not carry one.
TPicture ReadByExtension(std::string_view data, const std::string& extension) {
  return SameText(extension, ".jpg") ? ReadJPEG(data) : ReadPortableMap(data);
}

// Writes an uncompressed 24-bit BMP: 54 header bytes, then rows from the bottom up in blue, green,
// red order. Alpha is dropped. Five pixels take 15 bytes, padded to a stride of 16.
std::string WriteBMP(const TRaster& r) {
  Raster::CheckDrawable(r);
  const size_t stride = (size_t(r.Width) * 3 + 3) / 4 * 4;
  // Filled with zeros, so the row padding and the header fields not set below, such as the
  // compression, are already 0.
  std::string s(54 + stride * size_t(r.Height), '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int k = 0; k < n; ++k)
      s[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
  };
  s[0] = 'B';
  s[1] = 'M';
  put(2, uint32_t(s.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(r.Width), 4);
  put(22, uint32_t(r.Height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, uint32_t(stride * size_t(r.Height)), 4);
  for (int y = 0; y < r.Height; ++y) {
    char* row = s.data() + 54 + size_t(r.Height - 1 - y) * stride;
    for (int x = 0; x < r.Width; ++x) {
      const uint8_t* p = r.Pixel(x, y);
      row[3 * x] = char(p[2]);
      row[3 * x + 1] = char(p[1]);
      row[3 * x + 2] = char(p[0]);
    }
  }
  return s;
}

// The picture is encoded as PNG whatever kind it was read from, and the first line names the class
// that DecodePictureText uses to choose its reader.
std::string EncodePictureText(const TPicture& picture) {
  const std::string png = PngEncode(picture.Raster);
  TEncodedStream s;
  // Two hex digits a byte, and one line break for every 41 bytes, as Write produces them.
  s.Text.reserve(png.size() * 2 + png.size() / 40 + 16);
  s.WritePlain("TPNGObject\n");
  s.Write(png.data(), int32_t(png.size()));
  s.WritePlain("\n");
  // A member of a local object is not moved implicitly on return; without the move the whole text
  // would be copied.
  return std::move(s.Text);
}

// Reverses EncodePictureText, and also takes JPEG and BMP data under their own class names. Line
// breaks may fall anywhere between the digits, even inside a pair; any other character that is not
// a hex digit, or an odd number of digits, is an error.
TPicture DecodePictureText(std::string_view text) {
  const size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) throw EReportException("Malformed picture data");
  const std::string name(text.substr(0, end));
  std::string bytes;
  bytes.reserve((text.size() - end) / 2);
  size_t i = end;
  auto next = [&]() -> int {
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n'))
      ++i;
    // The cast to uint8_t keeps a byte of 0xFF at 255, apart from the -1 that marks the end.
    return i < text.size() ? int(uint8_t(text[i++])) : -1;
  };
  for (;;) {
    const int a = next();
    if (a < 0) break;
    const int b = next();
    const int hi = HexDigit(char(a)), lo = b < 0 ? -1 : HexDigit(char(b));
    if (hi < 0 || lo < 0) throw EReportException("Malformed picture data");
    bytes.push_back(char(hi << 4 | lo));
  }
  TPicture p;
  if (name == "TPNGObject")
    p = ReadPNG(bytes);
  else if (name == "TJPEGImage")
    p = ReadJPEG(bytes);
  else if (name == "TBitmap")
    p = ReadBMP(bytes);
  else
    throw Exception("Unknown Graphic type:" + name);
  // The reader's kind is replaced, so a restored picture counts as a bitmap; its PixelBits stay as
  // the reader found them.
  p.Kind = TGraphicKind::gkBitmap;
  return p;
}

} // namespace ExpBitmap

// Appends the bytes as upper-case hex. The line is broken once Column passes 80, so a full line
// holds 41 bytes or 82 digits. Column is kept between calls, so successive writes continue the
// same line.
int32_t TEncodedStream::Write(const void* buffer, int32_t count) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  const auto* b = static_cast<const uint8_t*>(buffer);
  for (int32_t k = 0; k < count; ++k) {
    Text += Digits[b[k] >> 4];
    Text += Digits[b[k] & 15];
    Column += 2;
    if (Column > 80) {
      Text += '\n';
      Column = 0;
    }
  }
  return count;
}

// ---------------------------------------------------------------------------
// TBitmapPlot

#include <algorithm>
#include <cmath>

#include "lutils/Plate.h"
#include "lutils/Units.h"
#include "orvante/engine/Progress.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/Streams.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Clipboard.h"
#include "wutils/GraphM.h"

ORV_CLASS_INFO(TBitmapPlot, ",Frequency2=1000,MaximumIntensity=1,PlateAngle=90",
               Props::Parameter("Frequency1", TBitmapPlot::pFrequency1),
               Props::Parameter("Frequency2", TBitmapPlot::pFrequency2),
               Props::Parameter("BaselineIntensity", TBitmapPlot::pBaselineIntensity),
               Props::Parameter("MaximumIntensity", TBitmapPlot::pMaximumIntensity),
               Props::Parameter("PlateAngle", TBitmapPlot::pPlateAngle),
               Props::Setting("Xpixel1", TBitmapPlot::sXpixel1),
               Props::Setting("Xpixel2", TBitmapPlot::sXpixel2),
               Props::Setting("BaselinePixel", TBitmapPlot::sBaselinePixel),
               Props::Setting("MaximumPixel", TBitmapPlot::sMaximumPixel),
               Props::Setting("TopLeftX", TBitmapPlot::sTopLeftX),
               Props::Setting("TopLeftY", TBitmapPlot::sTopLeftY),
               Props::Setting("TopRightX", TBitmapPlot::sTopRightX),
               Props::Setting("TopRightY", TBitmapPlot::sTopRightY),
               Props::Setting("BottomLeftX", TBitmapPlot::sBottomLeftX),
               Props::Setting("BottomLeftY", TBitmapPlot::sBottomLeftY),
               Props::Setting("BottomRightX", TBitmapPlot::sBottomRightX),
               Props::Setting("BottomRightY", TBitmapPlot::sBottomRightY))

namespace {

// Indexed by the distance from pFrequency1, so the order must follow the parameter constants; the
// table of setting names depends on sXpixel1 in the same way.
const char* const BitmapPlotParameterNames[] = {
    "Frequency at Xpixel1.", "Frequency at Xpixel2.", "Intensity at BaselinePixel - normally 0.",
    "Intensity at MaximumPixel - normally 1.", "Angle of lines on plate with respect to vertical"};
const char* const BitmapPlotSettingNames[] = {"Horizontal Pixel at Frequency1",
                                              "Horizontal Pixel at Frequency2",
                                              "Vertical Pixel corresponding to BaselineIntensity",
                                              "Vertical Pixel corresponding to MaximumIntensity"};

std::string BaseName(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// A copy of the raster the plate scan may mark.
struct TScanCopy {
  // Packs each pixel as 0xAARRGGBB with full alpha: red 1, green 2, blue 3 become 0xFF010203.
  explicit TScanCopy(const TRaster& r) : Pixels(size_t(r.Width) * size_t(r.Height)) {
    for (int y = 0; y < r.Height; ++y)
      for (int x = 0; x < r.Width; ++x) {
        const uint8_t* p = r.Pixel(x, y);
        Pixels[size_t(y) * size_t(r.Width) + size_t(x)] =
            0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    View.Width = r.Width;
    View.Height = r.Height;
    View.Stride = int64_t(r.Width) * 4;
    // View points into this object's own Pixels, so it is valid only while the object lives, and a
    // copied TScanCopy would still point at the source's buffer.
    View.Pixels = Pixels.data();
  }
  std::vector<uint32_t> Pixels;
  Plate::TBitmap View;
};

} // namespace

TBitmapPlot::TBitmapPlot(TMNode* owner) : TPlot(owner) {}

TBitmapPlot::~TBitmapPlot() {
  // Views drop the picture before it goes.
  if (m_picture.HasGraphic())
    MNode::PerformMNodeNotification(this, TMNodeChange::mnGraphicChanged, -1);
}

void TBitmapPlot::SetPicture(TPicture picture) {
  m_picture = std::move(picture);
  PictureChanged();
}

// Returns the picture's own raster, or the cached copy when a transparent colour is set. Only
// pixels that match the colour exactly get alpha 0. The reference to the copy ends when the cache
// is reset, for example in PictureChanged.
const TRaster& TBitmapPlot::DrawnRaster() {
  if (!m_picture.Transparent) return m_picture.Raster;
  if (!m_drawn) {
    // The transparent colour drawn as transparent pixels, made once per
    // picture: a plate reduced to black and white is large.
    m_drawn = std::make_unique<TRaster>(m_picture.Raster);
    const uint32_t t = m_picture.TransparentColour;
    const uint8_t r = uint8_t(t >> 16), g = uint8_t(t >> 8), b = uint8_t(t);
    uint8_t* p = m_drawn->Pixels.data();
    for (size_t k = 0, n = m_drawn->Pixels.size() / 4; k < n; ++k, p += 4)
      if (p[0] == r && p[1] == g && p[2] == b) p[3] = 0;
  }
  return *m_drawn;
}

// The stale copy is dropped and the range updated before the views are told, so a view that
// redraws during the notification sees the new state.
void TBitmapPlot::PictureChanged() {
  m_drawn.reset();
  UpdateHMinHMax();
  MNode::PerformMNodeNotification(this, TMNodeChange::mnGraphicChanged, -1);
}

// A straight line through the two calibration points. With column 100 at 2000 and column 300 at
// 2100 the slope is 0.5, so column 200 is 2050. Xpixel1 and Xpixel2 must differ, or the slope
// divides by zero; Empty tests for that.
double TBitmapPlot::ColumnFrequency(double c) const {
  const double s = (GetParameter(pFrequency2) - GetParameter(pFrequency1)) /
                   (GetSetting(sXpixel2) - GetSetting(sXpixel1));
  return GetParameter(pFrequency1) + (c - GetSetting(sXpixel1)) * s;
}

double TBitmapPlot::RowIntensity(double r) const {
  const double t = (GetParameter(pMaximumIntensity) - GetParameter(pBaselineIntensity)) /
                   (GetSetting(sMaximumPixel) - GetSetting(sBaselinePixel));
  return GetParameter(pBaselineIntensity) + (r - GetSetting(sBaselinePixel)) * t;
}

bool TBitmapPlot::Empty() const {
  return GetSetting(sXpixel1) == GetSetting(sXpixel2) || m_picture.Width() == 0;
}

// RawHMin belongs to the left edge and RawHMax to the right edge, so RawHMin is the larger one
// when the frequency falls to the right. Without a picture or calibration the two frequency
// parameters stand in.
void TBitmapPlot::UpdateHMinHMax() {
  if (!Empty()) {
    RawHMin = ColumnFrequency(0);
    RawHMax = ColumnFrequency(m_picture.Width());
  } else {
    RawHMin = GetParameter(pFrequency1);
    RawHMax = GetParameter(pFrequency2);
  }
}

// The intensity at row 0, which is not always the smaller limit: after Invert it can exceed
// GetIMax. Equal calibration rows would divide by zero in RowIntensity, so the parameter is
// returned instead.
double TBitmapPlot::GetIMin() const {
  if (GetSetting(sBaselinePixel) == GetSetting(sMaximumPixel))
    return GetParameter(pBaselineIntensity);
  return RowIntensity(0);
}

double TBitmapPlot::GetIMax() const {
  if (GetSetting(sBaselinePixel) == GetSetting(sMaximumPixel))
    return GetParameter(pMaximumIntensity);
  return RowIntensity(m_picture.Height());
}

void TBitmapPlot::SetParameter(int32_t i, double value) {
  TPlot::SetParameter(i, value);
  if (i == pFrequency1 || i == pFrequency2) UpdateHMinHMax();
}

void TBitmapPlot::SetSetting(int32_t i, int32_t value) {
  TPlot::SetSetting(i, value);
  // The range follows the calibration columns too, or it would be stale
  // until the next change of a frequency.
  if (i == sXpixel1 || i == sXpixel2) UpdateHMinHMax();
}

std::string TBitmapPlot::HelpOnParameter(int32_t i) const {
  if (i >= pFrequency1 && i <= pPlateAngle) return BitmapPlotParameterNames[i - pFrequency1];
  return TPlot::HelpOnParameter(i);
}

std::string TBitmapPlot::HelpOnSetting(int32_t i) const {
  if (i >= sXpixel1 && i <= sMaximumPixel) return BitmapPlotSettingNames[i - sXpixel1];
  if (i > sMaximumPixel) return "Bound of active region of plate";
  return TPlot::HelpOnSetting(i);
}

void TBitmapPlot::ScaleParameters(TResonanceUnits from, TResonanceUnits to) {
  TPlot::ScaleParameters(from, to);
  // Taken in the old units, before the two frequencies are converted below. The size of a width
  // depends on where it lies: 1 cm-1 is 0.1 nm at 10000 cm-1 but 0.025 nm at 20000 cm-1.
  const double m = (GetParameter(pFrequency1) + GetParameter(pFrequency2)) * 0.5;
  SetParameter(pFrequencyOffset,
               double(Units::ConvertWidth(GetParameter(pFrequencyOffset), m, from, to)));
  if (GetIncrement(pFrequencyOffset) > 0)
    SetIncrement(pFrequencyOffset,
                 double(Units::ConvertWidth(GetIncrement(pFrequencyOffset), m, from, to)));
  SetStdDev(pFrequencyOffset,
            double(Units::ConvertWidth(GetStdDev(pFrequencyOffset), m, from, to)));
  ScaleParameter(pFrequency1, from, to);
  ScaleParameter(pFrequency2, from, to);
  UpdateHMinHMax();
}

// Does no search in the picture: the middle of the given range is reported as the peak, in the
// units passed in, and the result is true for every range.
bool TBitmapPlot::FindPeak(double x1, double x2, TFoundPeak& peak, TResonanceUnits units) {
  peak.Clear();
  peak.Position = (x1 + x2) * 0.5;
  peak.Units = units;
  peak.Node = this;
  peak.Source = GetName();
  return true;
}

// Exchanges the calibration rows and leaves the pixels alone, so a second call restores the first
// state. With rows 0 and 200 for intensities 0 and 1, row 0 changes from 0 to 1.
void TBitmapPlot::Invert() {
  const int32_t base = GetSetting(sBaselinePixel), top = GetSetting(sMaximumPixel);
  SetSetting(sBaselinePixel, top);
  SetSetting(sMaximumPixel, base);
}

// ymin and ymax are filled in before the overlap test, so they hold the picture's limits even when
// the result is false; Show uses them in that case too. Without a simulation there is no window to
// compare with, and TPlot decides.
bool TBitmapPlot::LimitsInRange(TSimulation* sim, double& ymin, double& ymax, TIntensityUnits iu,
                                double shift) {
  const TResonanceUnits own = GetUnits(sUnits), to = PlotUnitsOf(sim);
  const TIntensityUnits ownIu = GetIntensityUnits(sIntensityUnits);
  const double m = (GetHMin() + GetHMax()) * 0.5;
  // Converted as line-list intensities.
  ymin = Units::ConvertIntensity(GetParameter(pBaselineIntensity), m, own, to, ownIu, iu, true);
  ymax = Units::ConvertIntensity(GetParameter(pMaximumIntensity), m, own, to, ownIu, iu, true);
  double a = double(Units::Convert(GetHMin(), own, to));
  double b = double(Units::Convert(GetHMax(), own, to));
  MathSup::InOrder(a, b);
  if (!sim) return TPlot::LimitsInRange(sim, ymin, ymax, iu, shift);
  const double offset = sim->GetParameter(TSimulation::pFoffset);
  // The shift is added to the simulation's window here, while Show subtracts it from the picture.
  // The two signs must stay opposite, or pictures would be judged at another place than they are
  // drawn.
  double c = sim->GetParameter(TSimulation::pFmin) - offset + shift;
  double d = sim->GetParameter(TSimulation::pFmax) - offset + shift;
  MathSup::InOrder(c, d);
  // Ranges that just touch count as overlapping: 100..200 and 200..300 pass, since 100 <= 300 and
  // 200 <= 200.
  if (a <= d && c <= b) return TPlot::LimitsInRange(sim, ymin, ymax, iu, shift);
  return false;
}

bool TBitmapPlot::Show(TGraphM& graph, TSimulation* sim, TIntensityUnits iu,
                       const TPlotRange& strip, TPlotRanges& ranges, bool showAxis, bool showName,
                       bool, double shift) {
  if (Empty()) return false;
  const bool own = showAxis || Units::IsArbitraryStyle(iu) ||
                   Units::IsArbitraryStyle(GetIntensityUnits(sIntensityUnits));
  double sx1, sx2, sy1, sy2;
  graph.MapArg(sx1, sx2, sy1, sy2);
  double lo = strip.Value1, hi = strip.Value2;
  const bool inRange = LimitsInRange(sim, lo, hi, iu, shift);
  TPlotRange range = strip;
  // With an axis of its own, or arbitrary units on either side, the plot is scaled to the
  // picture's limits; otherwise it keeps the range of the strip.
  if (own) {
    range.Value1 = lo;
    range.Value2 = hi;
  }
  GraphRange::MapFromPlotRange(graph, range);
  if (inRange) {
    const TResonanceUnits from = GetUnits(sUnits), to = PlotUnitsOf(sim);
    const double x1 = double(Units::Convert(GetHMin(), from, to)) - shift;
    const double x2 = double(Units::Convert(GetHMax(), from, to)) - shift;
    graph.DrawGraphic(x1, x2, GetIMin(), GetIMax(), DrawnRaster());
  }
  // Puts back the mapping saved by MapArg, which was changed for the picture, before TPlot draws
  // its part.
  graph.Map(sx1, sx2, sy1, sy2);
  GraphRange::AddPlotRange(ranges, range);
  return TPlot::Show(graph, sim, iu, range, ranges, showAxis, showName, false, 0) || inRange;
}

void TBitmapPlot::FinishImageLoad(TResonanceUnits units, TIntensityUnits intensityUnits) {
  if (m_picture.Kind == TGraphicKind::gkBitmap) {
    const int64_t k = m_picture.PixelBits == 1 ? 1 : m_picture.PixelBits <= 8 ? 8 : 24;
    // Makes white transparent in small bitmaps only. 300 x 400 pixels count 120000 at 1 bit and
    // qualify; at 8 bits they count 960000 and stay opaque. Pictures from LoadImageFromStream keep
    // the JPEG or PBM kind and do not enter this branch.
    if (int64_t(m_picture.Width()) * m_picture.Height() * k < 127000) {
      m_picture.Transparent = true;
      m_picture.TransparentColour = 0xFFFFFF;
      m_drawn.reset();
    }
  }
  // The full width spans Frequency1 to a Frequency2 equal to the width, so with Frequency1 at 0 a
  // column's frequency is its pixel number. Crop recognises this uncalibrated state.
  SetSetting(sXpixel1, 0);
  SetSetting(sXpixel2, m_picture.Width());
  SetParameter(pFrequency2, m_picture.Width());
  SetSetting(sBaselinePixel, 0);
  SetSetting(sMaximumPixel, m_picture.Height());
  SetUnits(sUnits, units);
  SetIntensityUnits(sIntensityUnits, intensityUnits);
  if (intensityUnits != TIntensityUnits::Arbitrary && Owner())
    if (auto* o = dynamic_cast<TOverlays*>(Owner()))
      o->SetIntensityUnits(TOverlays::sIntensityUnits, TIntensityUnits::Normalized);
  // Comes after the setters, so that none of them can leave a freshly loaded plot marked as
  // modified.
  SetThisModified(false);
}

// An empty file name means the clipboard. The picture is decoded into a local first, so m_picture
// is replaced only after a successful read.
void TBitmapPlot::LoadFromFile(const std::string& fileName, TResonanceUnits units, bool,
                               TIntensityUnits intensityUnits) {
  SetName(BaseName(fileName));
  if (GetName().empty()) {
    SetName(IntToStr(Owner() ? Owner()->Count() : 0));
    AutoName = true;
  }
  SetComment(fileName);
  TPicture loaded;
  if (fileName.empty()) {
    // The bitmap format first, then the others in the clipboard's order.
    TClipboard& clip = Clipboard::Current();
    Clipboard::TOpen open;
    const uint32_t formats[] = {ExpBitmap::BitmapFormat(), ExpBitmap::PngFormat(),
                                ExpBitmap::JpegFormat()};
    bool found = false;
    for (uint32_t f : formats) {
      if (!clip.HasFormat(f)) continue;
      TMemoryStream data;
      if (!clip.GetData(f, data)) continue;
      loaded = ExpBitmap::ReadAnyPicture(data.DataString());
      found = true;
      break;
    }
    if (!found) throw EReportException("No valid picture formats on clipboard");
  } else {
    TFileStream stream(fileName, fmOpenRead | UCompat::DefaultShareMode);
    const int64_t size = stream.Size();
    std::string bytes(size_t(std::max<int64_t>(size, 0)), '\0');
    if (size > 0) stream.ReadBuffer(bytes.data(), size);
    loaded = ExpBitmap::ReadAnyPicture(bytes);
  }
  // Whatever the file held now counts as a bitmap, which lets FinishImageLoad consider it for
  // transparency.
  loaded.Kind = TGraphicKind::gkBitmap;
  m_picture = std::move(loaded);
  PictureChanged();
  FinishImageLoad(units, intensityUnits);
}

void TBitmapPlot::LoadImageFromStream(const std::string& documentName, const std::string& imageName,
                                      std::string_view data, const std::string& extension) {
  m_picture = ExpBitmap::ReadByExtension(data, extension);
  PictureChanged();
  const int32_t count = Owner() ? Owner()->Count() : 0;
  // An unnamed image takes the owner's count as its name. With count 3 and a document "run.doc"
  // that gives "run.doc-3", and "run.doc-3-3" if the first name is taken.
  std::string comment = imageName.empty() ? IntToStr(count) : imageName;
  comment = BaseName(documentName) + "-" + comment;
  if (Owner() && Owner()->ComponentWithName(comment, &TMNode::StaticClassInfo(), this, false))
    comment += "-" + IntToStr(count);
  SetComment(comment);
  SetName(comment);
  TResonanceUnits units = TResonanceUnits::cm1;
  TIntensityUnits iu = TIntensityUnits::Arbitrary;
  if (auto* o = dynamic_cast<TOverlays*>(Owner())) {
    units = o->GetUnits(TOverlays::sUnits);
    iu = o->GetIntensityUnits(TOverlays::sIntensityUnits);
  }
  FinishImageLoad(units, iu);
}

// Moves the picture out instead of copying it, so m_picture is empty afterwards and the caller
// must supply a new one. Only one step is kept, and without a picture the earlier step is dropped
// as well.
void TBitmapPlot::SaveForUndo() {
  m_undo.reset();
  m_undoSettings.reset();
  if (!m_picture.HasGraphic()) return;
  m_undo = std::make_unique<TPicture>(std::move(m_picture));
  m_picture.Clear();
  PictureChanged();
  m_undoSettings = std::make_unique<TXMLDocument>();
  // Written after the picture is cleared, so the settings document carries no encoded picture;
  // that one is held in m_undo.
  WriteProperties(m_undoSettings.get(), false, false);
}

void TBitmapPlot::Undo() {
  if (!m_undo) return;
  // Both parts are taken over into locals, so a second Undo finds nothing and returns.
  std::unique_ptr<TPicture> picture = std::move(m_undo);
  std::unique_ptr<TXMLDocument> settings = std::move(m_undoSettings);
  // The marked peaks are not part of what is undone.
  const std::vector<TPeak> peaks = Peaks().Peaks;
  if (settings)
    if (TDOMElement* e = settings->GetDocumentElement()) ReadProperties(e, true);
  Peaks().Peaks = peaks;
  m_picture = std::move(*picture);
  PictureChanged();
  CheckProperties();
}

// The corners may come in either order. With a width of 100, left 80 and right 130, x0 is 80 and w
// is min(50, 20) = 20. An empty result returns before the undo step is touched.
void TBitmapPlot::Crop(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t width = m_picture.Width(), height = m_picture.Height();
  const int32_t x0 = std::max(0, std::min(left, right));
  const int32_t w = std::min(std::abs(right - left), width - x0);
  const int32_t y0 = std::max(0, std::min(top, bottom));
  const int32_t h = std::min(std::abs(bottom - top), height - y0);
  if (w <= 0 || h <= 0) return;
  const bool identity = GetSetting(sXpixel1) == 0 && GetSetting(sXpixel2) == width &&
                        GetSetting(sBaselinePixel) == 0 && GetSetting(sMaximumPixel) == height &&
                        GetParameter(pBaselineIntensity) == 0 &&
                        GetParameter(pMaximumIntensity) == 1 && GetParameter(pFrequency1) == 0 &&
                        GetParameter(pFrequency2) == GetSetting(sXpixel2);
  // Must precede the changes of the calibration, so that Undo brings back the old one. It also
  // empties m_picture, which is why the pixels are copied from m_undo.
  SaveForUndo();
  const TPicture& old = *m_undo;
  TPicture cropped;
  cropped.Kind = TGraphicKind::gkBitmap;
  cropped.PixelBits = old.PixelBits;
  cropped.Monochrome = old.Monochrome;
  cropped.Transparent = old.Transparent;
  cropped.Raster = TRaster(w, h);
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(old.Raster.Pixel(x0, y0 + y), size_t(w) * 4, cropped.Raster.Pixel(0, y));
  if (identity) {
    SetSetting(sXpixel2, w);
    SetParameter(pFrequency2, w);
    SetSetting(sMaximumPixel, h);
  } else {
    // Moving the calibration with the cut keeps each picture feature at its frequency and
    // intensity: with x0 = 40, column 100 becomes column 60. A calibration pixel may end up
    // outside the picture, even negative, and still define the line.
    SetSetting(sXpixel1, GetSetting(sXpixel1) - x0);
    SetSetting(sXpixel2, GetSetting(sXpixel2) - x0);
    SetSetting(sBaselinePixel, GetSetting(sBaselinePixel) - y0);
    SetSetting(sMaximumPixel, GetSetting(sMaximumPixel) - y0);
  }
  m_picture = std::move(cropped);
  PictureChanged();
}

void TBitmapPlot::Compact(double threshold) {
  if (!m_picture.HasGraphic()) return;
  m_picture.Kind = TGraphicKind::gkBitmap;
  const TRaster& s = m_picture.Raster;
  TPicture n;
  n.Kind = TGraphicKind::gkBitmap;
  n.PixelBits = 1;
  n.Monochrome = true;
  n.Raster = TRaster(s.Width, s.Height);
  // The threshold is a percentage of the largest sum of the three colours, 765. At 50 the level is
  // 382.5, so grey 128 (sum 384) turns white and grey 127 (sum 381) black.
  const double level = threshold * 255 * 3 * 0.01;
  try {
    Progress::TStage stage("Compacting", s.Width - 1);
    for (int32_t x = 0; x < s.Width; ++x) {
      for (int32_t y = 0; y < s.Height; ++y) {
        const uint8_t* p = s.Pixel(x, y);
        const uint8_t v = int(p[0]) + p[1] + p[2] >= level ? 255 : 0;
        uint8_t* q = n.Raster.Pixel(x, y);
        q[0] = q[1] = q[2] = v;
        q[3] = 255;
      }
      Progress::SetProgress(x, 0, true);
    }
  } catch (const EAbort&) {
    // The user stopped it: the picture stays as it was.
    return;
  }
  n.Transparent = true;
  n.TransparentColour = 0xFFFFFF;
  // Saved only once the loop is complete, so a stopped run leaves the undo step alone. From here
  // on s refers to the emptied m_picture and must not be read.
  SaveForUndo();
  m_picture = std::move(n);
  PictureChanged();
}

// The picture goes onto the clipboard only when no list is given; TPlot adds its own formats in
// both cases, within the same opening.
void TBitmapPlot::CopyToClipboard(bool asList, TMNodeArray* list) {
  Clipboard::TOpen open;
  if (!list && m_picture.HasGraphic()) {
    const std::string bmp = ExpBitmap::WriteBMP(m_picture.Raster);
    Clipboard::Current().SetData(ExpBitmap::BitmapFormat(), bmp.data(), bmp.size());
  }
  TPlot::CopyToClipboard(asList, list);
}

// The new plot is created under the same owner and in the same units. Both scans delete it again
// if they fail, so that no half-filled plot stays behind.
TExperimentalPlot* TBitmapPlot::NewScanPlot() {
  auto* p = TMNode::New<TExperimentalPlot>(Owner());
  p->SetName("Digitized from " + GetName());
  p->SetUnits(sUnits, GetUnits(sUnits));
  return p;
}

TExperimentalPlot* TBitmapPlot::ScanPlateSpectrum(double angle, const int32_t (&corners)[8]) {
  TExperimentalPlot* p = NewScanPlot();
  try {
    TScanCopy copy(m_picture.Raster);
    auto* o = dynamic_cast<TOverlays*>(Owner());
    const double threshold = o ? o->GetParameter(TOverlays::pPeakThreshold) : 0.5;
    std::array<Plate::TPointF, 4> c;
    for (int k = 0; k < 4; ++k)
      c[size_t(k)] = {double(corners[2 * k]), double(corners[2 * k + 1])};
    Plate::ScanPlateSpectrum(copy.View, angle, c, threshold, p->X, p->Y);
    // The scan leaves pixel columns in X; they are turned into frequencies in place.
    for (double& x : p->X)
      x = AdjustFrequency(ColumnFrequency(x));
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}

// Averages the pixels along parallel lines, each from column l in the top row to column l - shear
// in the bottom row, and places the mean at the frequency of the top end.
TExperimentalPlot* TBitmapPlot::ScanPlateSpectrum(int32_t shear) {
  TExperimentalPlot* p = NewScanPlot();
  try {
    TScanCopy copy(m_picture.Raster);
    const int32_t width = m_picture.Width(), height = m_picture.Height();
    auto* o = dynamic_cast<TOverlays*>(Owner());
    // The least number of pixels that a line must meet: a threshold of 0.5 on a height of 400
    // gives 200.
    const int32_t minCount =
        o ? int32_t(std::nearbyint(o->GetParameter(TOverlays::pPeakThreshold) * height))
          : height / 2;
    p->X.assign(size_t(width) + size_t(std::abs(shear)), 0);
    p->Y.assign(p->X.size(), 0);
    size_t i = 0;
    // Covers each line with an end inside the picture. With width 100, shear 20 runs l from 0 to
    // 119 and shear -20 from -20 to 99, 120 lines either way, which is the size reserved above.
    for (int32_t l = std::min(0, shear); l < width || l - shear < width; ++l) {
      int32_t count = 0;
      const double sum = Plate::PixelSum({l, 0, l - shear, height - 1}, copy.View, count);
      if (count > minCount && i < p->X.size()) {
        p->X[i] = AdjustFrequency(ColumnFrequency(l));
        // The mean and not the sum, so lines that are cut short at the sides remain comparable
        // with full ones.
        p->Y[i] = sum / count;
        ++i;
      }
    }
    // Lines with too few pixels were skipped without leaving gaps, so the arrays are cut to the
    // points stored.
    p->X.resize(i);
    p->Y.resize(i);
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}

// The picture has to come before the peaks: ReadProperties looks for the peak list in the node
// right after the picture.
TDOMElement* TBitmapPlot::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  TDOMElement* e = TPlot::WriteProperties(parent, allDynamic, withChildren);
  if (m_picture.HasGraphic())
    e->AppendChild(e->OwnerDocument()->CreateCDATASection(ExpBitmap::EncodePictureText(m_picture)));
  // Always: an empty picture plot keeps its marked peaks.
  Peaks().WritePeaks(e);
  return e;
}

int32_t TBitmapPlot::ReadProperties(TDOMElement* element, bool reportUnread) {
  // Unread properties are not counted yet, because the picture and peaks are handled below; the
  // count is made at the end.
  int32_t n = TPlot::ReadProperties(element, false);
  for (TDOMNode* c = element->GetFirstChild(); c; c = c->NextSibling()) {
    if (c->NodeType() != CDATA_SECTION_NODE) continue;
    const std::string& text = c->NodeValueRef();
    // Picture text begins with a class name, so a leading line break marks the peak list of a plot
    // saved without a picture.
    if (!text.empty() && (text[0] == '\n' || text[0] == '\r')) {
      // No picture text, only the peak list.
      Peaks().ReadPeaks(c);
      break;
    }
    TPicture picture = ExpBitmap::DecodePictureText(text);
    if (TDOMNode* after = c->NextSibling()) Peaks().ReadPeaks(after);
    // Releases the node with its long hex text. Its sibling was fetched before this, and the loop
    // must be left now because c no longer exists.
    delete c;
    m_picture = std::move(picture);
    PictureChanged();
    break;
  }
  if (reportUnread) n += NUnreadProperties(element);
  return n;
}

namespace ExpBitmap {

namespace {
// Registers a clipboard format on first use and remembers its number in cache, where 0 means not
// yet asked. If the shell returns 0, the fixed number given by the caller is used, different for
// each of the three formats.
uint32_t Format(uint32_t& cache, const char* name, uint32_t headless) {
  if (cache == 0) {
    cache = Global::Shell().RegisterClipboardFormat(name);
    if (cache == 0) cache = headless;
  }
  return cache;
}
uint32_t g_bitmapFormat = 0, g_pngFormat = 0, g_jpegFormat = 0;
} // namespace

uint32_t BitmapFormat() {
  return Format(g_bitmapFormat, "image/bmp", 0xC101);
}
uint32_t PngFormat() {
  return Format(g_pngFormat, "image/png", 0xC102);
}
uint32_t JpegFormat() {
  return Format(g_jpegFormat, "image/jpeg", 0xC103);
}

void RegisterClasses() {
  MNode::RegisterClass<TBitmapPlot, TOverlays>();
}
} // namespace ExpBitmap
