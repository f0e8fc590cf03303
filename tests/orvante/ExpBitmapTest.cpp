// The picture readers and the stored picture text, on pictures built here
// byte by byte (BMP, portable maps) or with the codec libraries (JPEG).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "orvante/spectrum/ExpBitmap.h"
#include "tests/ExceptionText.h"

namespace {

// Builds small pictures in memory and checks what ExpBitmap's readers make of them. The raw BMP
// builder lays out header, palette and rows in a string, the JPEG builder runs libjpeg into a
// memory buffer, and the hex helper turns either into the digits of a stored picture text.
// Lossless forms are compared by exact pixels, JPEG within 3 levels of a flat grey. Damaged input
// is checked through the exception it raises, so a reader has to throw, not return a partial
// picture.
TRaster Pattern(int w, int h) {
  TRaster r(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      r.SetPixel(x, y, uint8_t(x * 37 + y), uint8_t(y * 91 + 3 * x), uint8_t((x ^ y) * 13), 255);
  return r;
}

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  // Reading as unsigned char keeps the shift from giving a negative index: 0x89 yields digits 8
  // and 9.
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Writes the low byte first and overwrites in place, so the string must already reach at + bytes.
// A negative number arrives as its two's complement: a height of -3 is stored as FD FF FF FF.
void Put(std::string& s, size_t at, uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k)
    s[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
}

// A BMP of the given bits a pixel; colour(x, y) is the palette index or the
// 0xRRGGBB value. Rows bottom-up unless topDown.
std::string Bmp(int w, int h, int bits, const std::vector<uint32_t>& palette,
                uint32_t (*colour)(int, int), bool topDown = false) {
  // Rows are padded to whole 32-bit words: 11 pixels of 24 bits are 264 bits, so (264 + 31) / 32 =
  // 9 words or 36 bytes, of which 33 hold pixels.
  const size_t stride = (size_t(w) * size_t(bits) + 31) / 32 * 4;
  const size_t offset = 14 + 40 + 4 * palette.size();
  // The zero fill matters: pixels of 8 bits or fewer are ORed in below, and header fields not set
  // here, such as the compression, must read as 0.
  std::string s(offset + stride * size_t(h), '\0');
  s[0] = 'B';
  s[1] = 'M';
  Put(s, 2, uint32_t(s.size()), 4);
  Put(s, 10, uint32_t(offset), 4);
  Put(s, 14, 40, 4);
  Put(s, 18, uint32_t(w), 4);
  Put(s, 22, uint32_t(topDown ? -h : h), 4);
  Put(s, 26, 1, 2);
  Put(s, 28, uint32_t(bits), 2);
  Put(s, 46, uint32_t(palette.size()), 4);
  for (size_t k = 0; k < palette.size(); ++k)
    Put(s, 54 + 4 * k, palette[k], 4);
  for (int y = 0; y < h; ++y) {
    const size_t row = offset + size_t(topDown ? y : h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      if (bits <= 8) {
        const size_t bit = size_t(x) * size_t(bits);
        // The leftmost pixel takes the highest bits of its byte. With 4 bits, x = 0 shifts by 4
        // and x = 1 by 0, both in byte 0. An index of 1 << bits or more would spill into its
        // neighbour.
        s[row + bit / 8] = char(uint8_t(s[row + bit / 8]) | (c << (8 - bits - bit % 8)));
      } else {
        Put(s, row + size_t(x) * size_t(bits / 8), c, 3); // B, G, R
      }
    }
  }
  return s;
}

uint32_t Rgb(const TRaster& r, int x, int y) {
  const uint8_t* p = r.Pixel(x, y);
  // Alpha is left out, so the result compares directly with a 0xRRGGBB constant.
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

std::string Jpeg(int w, int h, uint8_t grey) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  // The error handler must be in place before the compressor is created, because creation already
  // reports through it.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  // jpeg_set_defaults derives its settings from the input colour space, so this has to come first.
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  // One flat grey row serves for the whole picture; without edges, the lossy coding stays close to
  // the given level.
  std::vector<unsigned char> row(size_t(w) * 3, grey);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  // Finishing flushes the last data and sets the final out and size, so the bytes can be copied
  // only after it. The buffer was allocated by libjpeg's memory destination and is left to the
  // caller to free.
  jpeg_finish_compress(&c);
  std::string s(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return s;
}

TEST(PictureText, PngTextReadsBackPixelForPixel) {
  TPicture p;
  p.Raster = Pattern(57, 9);
  p.Kind = TGraphicKind::gkJPEG; // any kind is written as PNG
  const std::string text = ExpBitmap::EncodePictureText(p);
  ASSERT_EQ(text.rfind("TPNGObject\n", 0), 0u);
  // The kind name and its line break take 11 characters, so the search starts at the first hex
  // digit. A full line of 82 digits carries 41 bytes.
  const size_t second = text.find('\n', 11);
  ASSERT_NE(second, std::string::npos);
  const std::string line = text.substr(11, second - 11);
  EXPECT_EQ(line.size(), 82u);
  EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(line.substr(0, 16), "89504E470D0A1A0A"); // the PNG signature
  EXPECT_EQ(text.back(), '\n');
  const TPicture back = ExpBitmap::DecodePictureText(text);
  EXPECT_EQ(back.Kind, TGraphicKind::gkBitmap);
  ASSERT_EQ(back.Raster.Width, 57);
  ASSERT_EQ(back.Raster.Height, 9);
  EXPECT_EQ(back.Raster.Pixels, p.Raster.Pixels);
}

TEST(PictureText, OtherStoredKindsAndMalformedTexts) {
  // It captures nothing, so it converts to the plain function pointer Bmp takes. The one odd pixel
  // sits in the top row and has three different bytes, which shows up swapped rows or channels.
  const auto pixel = [](int x, int y) -> uint32_t {
    return x == 1 && y == 0 ? 0x123456 : 0xFFFFFF;
  };
  const TPicture bmp = ExpBitmap::DecodePictureText("TBitmap\r\n" + Hex(Bmp(3, 2, 24, {}, pixel)));
  ASSERT_EQ(bmp.Raster.Width, 3);
  EXPECT_EQ(Rgb(bmp.Raster, 1, 0), 0x123456u);
  EXPECT_EQ(Rgb(bmp.Raster, 2, 1), 0xFFFFFFu);
  EXPECT_EQ(bmp.Kind, TGraphicKind::gkBitmap);

  const TPicture jpg = ExpBitmap::DecodePictureText("TJPEGImage\n" + Hex(Jpeg(16, 8, 200)) + "\n");
  ASSERT_EQ(jpg.Raster.Width, 16);
  ASSERT_EQ(jpg.Raster.Height, 8);
  EXPECT_NEAR(jpg.Raster.Pixel(5, 5)[1], 200, 3);
  EXPECT_EQ(jpg.Kind, TGraphicKind::gkBitmap);

  EXPECT_EQ(Message([] { ExpBitmap::DecodePictureText("TGIFImage\n4749"); }),
            "Unknown Graphic type:TGIFImage");
  // Each text is a view into a longer buffer whose next characters would
  // complete it: decoding must stop at the end of the view.
  const std::string buffer = "TPNGObject\n89504E4"
                             "7";
  // The four texts fail in different ways: no line break after the kind (10 letters and 4 digits),
  // an odd count of 7 digits, a G among the digits, and a single digit before the break.
  const std::string noBreak = "TPNGObject89504E47";
  for (std::string_view text :
       {std::string_view(noBreak).substr(0, 14),
        std::string_view(buffer).substr(0, buffer.size() - 1), std::string_view("TPNGObject\n89G0"),
        std::string_view("TPNGObject\n8\n")})
    EXPECT_EQ(Message([&] { ExpBitmap::DecodePictureText(text); }), "Malformed picture data")
        << text;
}

TEST(PictureReaders, BmpPixelFormats) {
  const auto checker = [](int x, int y) -> uint32_t { return uint32_t((x + y) % 2); };
  const auto bands = [](int x, int) -> uint32_t { return uint32_t(x % 3); };
  struct Case {
    int bits;
    std::vector<uint32_t> palette;
    uint32_t (*colour)(int, int);
    // The digits are x then y, so expected21 is the pixel at x = 2, y = 1. In the 24-bit case that
    // is 2 * 0x10 + 0x1000 = 0x1020.
    uint32_t expected00, expected10, expected21;
    bool topDown;
  };
  const Case cases[] = {
      {1, {0x000000, 0xFFFFFF}, checker, 0x000000, 0xFFFFFF, 0xFFFFFF, false},
      {4, {0xFF0000, 0x00FF00, 0x0000FF}, bands, 0xFF0000, 0x00FF00, 0x0000FF, false},
      {8, {0x101010, 0x202020, 0x303030}, bands, 0x101010, 0x202020, 0x303030, true},
      {24,
       {},
       [](int x, int y) -> uint32_t { return uint32_t(x * 0x10 + y * 0x1000); },
       0,
       0x10,
       0x1020,
       false},
  };
  for (const Case& c : cases) {
    // A width of 11 fills no whole number of bytes at 1 or 4 bits and needs row padding at every
    // depth used here.
    const TPicture p = ExpBitmap::ReadBMP(Bmp(11, 3, c.bits, c.palette, c.colour, c.topDown));
    ASSERT_EQ(p.Raster.Width, 11) << c.bits;
    ASSERT_EQ(p.Raster.Height, 3);
    EXPECT_EQ(Rgb(p.Raster, 0, 0), c.expected00) << c.bits;
    EXPECT_EQ(Rgb(p.Raster, 1, 0), c.expected10) << c.bits;
    EXPECT_EQ(Rgb(p.Raster, 2, 1), c.expected21) << c.bits;
    EXPECT_EQ(p.PixelBits, c.bits);
    EXPECT_EQ(p.Monochrome, c.bits == 1);
  }
  // Cut short, or claiming far more pixels than it holds: refused, not read.
  std::string cut = Bmp(40, 40, 24, {}, bands);
  cut.resize(cut.size() - 10);
  EXPECT_EQ(Message([&] { ExpBitmap::ReadBMP(cut); }), "BMP image shorter than its size");
  std::string huge = Bmp(2, 2, 24, {}, bands);
  // Only the width and height fields change; the file stays at 70 bytes. The claimed 30000 * 90000
  // = 2,700,000,000 bytes also exceed a signed 32-bit integer, so the size check needs wider
  // arithmetic.
  Put(huge, 18, 30000, 4);
  Put(huge, 22, 30000, 4);
  EXPECT_EQ(Message([&] { ExpBitmap::ReadBMP(huge); }), "BMP image shorter than its size");
}

TEST(PictureReaders, PortableMaps) {
  // 3 × 2: black, white, black / white, black, white in every form.
  std::string p4 = "P4\n# comment\n3 2\n";
  // In P4 a set bit is black and each row starts a new byte: 0xA0 begins 101 (black, white,
  // black), 0x40 begins 010.
  p4 += char(0xA0);
  p4 += char(0x40);
  std::string p5 = "P5 3 2 255\n";
  for (int v : {0, 255, 0, 255, 0, 255})
    p5 += char(v);
  std::string p6 = "P6 3 2 255\n";
  for (int v : {0, 255, 0, 255, 0, 255})
    p6 += std::string(3, char(v));
  // P1 digits may stand without spaces, as in the second row. The P2 and P3 texts have maxima of
  // 15 and 1, so their samples must be scaled for the top value to reach 255.
  const std::string texts[] = {"P1\n3 2\n1 0 1\n010\n",
                               "P2 3 2 15\n0 15 0 15 0 15\n",
                               "P3 3 2 1\n0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1 1 1\n",
                               p4,
                               p5,
                               p6};
  for (const std::string& t : texts) {
    const TPicture p = ExpBitmap::ReadAnyPicture(t);
    ASSERT_EQ(p.Raster.Width, 3) << t.substr(0, 2);
    ASSERT_EQ(p.Raster.Height, 2);
    EXPECT_EQ(p.Kind, TGraphicKind::gkPBM);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(Rgb(p.Raster, x, y), (x + y) % 2 ? 0xFFFFFFu : 0u) << t.substr(0, 2) << x << y;
  }
  EXPECT_EQ(ExpBitmap::ReadAnyPicture(texts[0]).PixelBits, 1);
  EXPECT_EQ(ExpBitmap::ReadAnyPicture(p6).PixelBits, 24);
  // A size the data cannot hold is refused before anything is allocated.
  EXPECT_EQ(Message([] { ExpBitmap::ReadAnyPicture("P6 30000 30000 255\nabc"); }),
            "Bad portable map size 30000 x 30000");
  // Five digits are given where 3 × 2 needs six.
  EXPECT_EQ(Message([] { ExpBitmap::ReadAnyPicture("P1 3 2 1 0 1 0 1"); }),
            "Bad portable bitmap data");
  EXPECT_EQ(Message([] { ExpBitmap::ReadAnyPicture("GIF89a"); }), "Unknown picture format");
}

TEST(PictureReaders, PngAndJpeg) {
  TPicture p;
  p.Raster = Pattern(20, 7);
  // Read as a file, the picture keeps its own kind, whereas DecodePictureText reports gkBitmap for
  // the same format.
  const TPicture png = ExpBitmap::ReadAnyPicture(PngEncode(p.Raster));
  EXPECT_EQ(png.Kind, TGraphicKind::gkPNG);
  EXPECT_EQ(png.Raster.Pixels, p.Raster.Pixels);
  const TPicture jpg = ExpBitmap::ReadByExtension(Jpeg(9, 4, 60), ".jpg");
  EXPECT_EQ(jpg.Kind, TGraphicKind::gkJPEG);
  EXPECT_EQ(jpg.Raster.Width, 9);
  // JPEG codes blocks of 8 × 8, so column 8 lies in a second, partly filled block; this is the
  // last pixel of the picture.
  EXPECT_NEAR(jpg.Raster.Pixel(8, 3)[0], 60, 3);
  std::string cut = PngEncode(p.Raster);
  cut.resize(cut.size() / 2);
  EXPECT_NE(Message([&] { ExpBitmap::ReadPNG(cut); }), "(no exception)");
  // Forty bytes keep the JPEG start marker but end before any image data. Only the fact that
  // something is thrown is checked, not the wording.
  std::string badJpeg = Jpeg(9, 4, 60).substr(0, 40);
  EXPECT_NE(Message([&] { ExpBitmap::ReadJPEG(badJpeg); }), "(no exception)");
}

} // namespace
