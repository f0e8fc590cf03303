// Pictures without a window: an RGBA raster (scanned plates, PDF images,
// bitmaps of a graph) and its PNG encoding for files and the clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRaster {
  // The largest width or height accepted: every file format that embeds a
  // picture holds this, and a picture of this size is already 4 GB.
  static constexpr int MaxSide = 32767;

  int Width = 0, Height = 0;
  // 4 bytes a pixel (red, green, blue, alpha), rows from the top.
  std::vector<uint8_t> Pixels;

  TRaster() = default;
  // A transparent black raster; raises ERangeError for a side outside
  // 0..MaxSide.
  TRaster(int Width, int Height);
  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint8_t* Pixel(int X, int Y) {
    return Pixels.data() + (size_t(Y) * size_t(Width) + size_t(X)) * 4;
  }
  const uint8_t* Pixel(int X, int Y) const {
    return Pixels.data() + (size_t(Y) * size_t(Width) + size_t(X)) * 4;
  }
  void SetPixel(int X, int Y, uint8_t R, uint8_t G, uint8_t B, uint8_t A = 255);
};

namespace Raster {
// Raises EReportException unless the raster is a picture that files can
// hold: both sides 1..MaxSide and 4 bytes for every pixel.
void CheckDrawable(const TRaster& R);
} // namespace Raster

// The PNG file of a raster: 8-bit RGBA (colour type 6), every row with
// filter 0, zlib-compressed. Raises EReportException for an empty or
// inconsistent raster rather than writing a file no reader takes.
std::string PngEncode(const TRaster& R);
