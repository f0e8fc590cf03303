/*
 * Checks a raster picture on three routes: drawn by a graph onto a recording canvas, drawn by the
 * canvas base class as a plain frame, and encoded as PNG. The fixture's 3 by 2 picture feeds these
 * routes, so the expected sizes and bytes follow from it. The PNG test walks the chunks by hand,
 * joins the IDAT data and unpacks it with zlib, so the result is held against the format and not
 * against the encoder itself.
 */
#include "wutils/Raster.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include "tests/RecordedGraph.h"
#include "tests/wutils/ExportFixture.h"
#include "utils/UCompat.h"

using ExportFixture::U16;

namespace {

// The bytes go through uint8_t because a plain char may be signed, and 0x89 would then spread its
// sign into the higher bytes. The caller must make sure that four bytes follow at.
uint32_t BE32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

} // namespace

TEST(Raster, DrawGraphicRecordsThePictureOverItsWorldRectangle) {
  const TRaster r = ExportFixture::Picture();
  for (bool reversed : {false, true}) {
    TRecordedGraph f;
    // Swapping the x limits puts world x 0 at device 900 and x 10 at device 100.
    if (reversed) f.g.Map(10, 0, 0, 1);
    f.g.DrawGraphic(0, 10, 0, 1, r);
    f.g.Finish();
    std::vector<const TRecordingCanvas::TCall*> pics;
    for (const auto& c : f.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Raster) pics.push_back(&c);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0]->RasterWidth, 3);
    EXPECT_EQ(pics[0]->RasterHeight, 2);
    // Column 0 at world x 0, the top row at world y 1; a reversed x mapping
    // keeps the corner order, which mirrors the picture.
    const std::vector<TDevPoint> expected = reversed
                                                ? std::vector<TDevPoint>{{900, 80}, {100, 720}}
                                                : std::vector<TDevPoint>{{100, 80}, {900, 720}};
    EXPECT_EQ(pics[0]->Points, expected) << reversed;
  }
  // Nothing to draw: an empty picture, a corner at infinity.
  TRecordedGraph f;
  f.g.DrawGraphic(0, 10, 0, 1, TRaster());
  f.g.DrawGraphic(0, std::numeric_limits<double>::infinity(), 0, 1, r);
  f.g.Finish();
  for (const auto& c : f.canvas.Calls)
    EXPECT_NE(c.Kind, TRecordingCanvas::TCall::TKind::Raster);
}

TEST(Raster, TheBaseCanvasDrawsThePictureFrame) {
  struct TLines : TRecordingCanvas {
    using TRecordingCanvas::TRecordingCanvas;
    // Passes the call to the base class, whose outline then comes back through the recording
    // overrides. Without this the canvas would record a Raster call and the frame would never be
    // drawn.
    void DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& R) override {
      TExportableCanvas::DrawRaster(X1, Y1, X2, Y2, R);
    }
  } canvas(100, 100);
  canvas.SetPen(0x123456, 1, 0);
  canvas.DrawRaster(10, 20, 30, 40, ExportFixture::Picture());
  ASSERT_EQ(canvas.Calls.size(), 1u);
  EXPECT_EQ(canvas.Calls[0].Kind, TRecordingCanvas::TCall::TKind::Polyline);
  EXPECT_EQ(canvas.Calls[0].PenColour, 0x123456);
  EXPECT_EQ(canvas.Calls[0].Points,
            (std::vector<TDevPoint>{{10, 20}, {30, 20}, {30, 40}, {10, 40}, {10, 20}}));
}

TEST(Raster, PngEncodeWritesChunksThatZlibAndACrcCheckAccept) {
  const TRaster r = ExportFixture::Picture();
  const std::string png = PngEncode(r);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::vector<std::string> types;
  std::string idat, ihdr;
  size_t at = 8;
  // A chunk is length, type, data and CRC, so 12 bytes plus the data; IEND with no data takes
  // exactly 12.
  while (at + 12 <= png.size()) {
    const uint32_t len = BE32(png, at);
    ASSERT_LE(at + 12 + len, png.size());
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, len);
    // The CRC covers the type and the data but not the length field, hence the start at + 4 and
    // the size 4 + len.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), uInt(4 + len));
    EXPECT_EQ(BE32(png, at + 8 + len), uint32_t(crc)) << type;
    types.push_back(type);
    if (type == "IHDR") ihdr = data;
    if (type == "IDAT") idat += data;
    at += 12 + len;
  }
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(BE32(ihdr, 0), 3u);
  EXPECT_EQ(BE32(ihdr, 4), 2u);
  EXPECT_EQ(ihdr[8], 8);  // bit depth
  EXPECT_EQ(ihdr[9], 6);  // RGBA
  EXPECT_EQ(ihdr[12], 0); // not interlaced

  std::string raw(64, '\0');
  uLongf rawLen = uLongf(raw.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLen,
                       reinterpret_cast<const Bytef*>(idat.data()), uLong(idat.size())),
            Z_OK);
  raw.resize(rawLen);
  // Two rows, each one filter byte and 3 pixels of 4 bytes: 2 * 13 = 26.
  ASSERT_EQ(raw.size(), 2u * 13);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(raw[size_t(y) * 13], 0) << "filter byte of row " << y;
    EXPECT_EQ(raw.substr(size_t(y) * 13 + 1, 12),
              std::string(reinterpret_cast<const char*>(r.Pixel(0, y)), 12));
  }
}

TEST(Raster, PngEncodeRefusesPicturesNoFileCanHold) {
  TRaster bad(3, 2);
  // The sides still say 3 by 2, but the pixel store is now one element short.
  bad.Pixels.pop_back();
  for (const TRaster& r : {TRaster(0, 2), TRaster(3, 0), TRaster(), bad})
    EXPECT_THROW(PngEncode(r), EReportException) << r.Width << "x" << r.Height;
  EXPECT_THROW(TRaster(-1, 1), ERangeError);
  EXPECT_THROW(TRaster(TRaster::MaxSide + 1, 1), ERangeError);
}
