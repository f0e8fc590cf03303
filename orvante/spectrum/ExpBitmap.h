// Pictures as overlays: the picture value (a raster with the kind of graphic
// it came from and its pixel format), the readers of the picture files the
// overlays accept (PNG, JPEG, BMP and the portable bit-, grey- and pixmaps),
// and the hexadecimal picture text of overlay and project files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wutils/Raster.h"

enum class TGraphicKind : uint8_t { gkNone, gkBitmap, gkPNG, gkJPEG, gkPBM };

struct TPicture {
  TRaster Raster;
  TGraphicKind Kind = TGraphicKind::gkNone;
  // Bits a pixel of the source: 1, 4, 8, 24 or 32 (what the size estimate of
  // a loaded bitmap counts).
  int32_t PixelBits = 24;
  bool Monochrome = false;
  bool Transparent = false;
  uint32_t TransparentColour = 0xFFFFFF;

  bool HasGraphic() const { return Kind != TGraphicKind::gkNone && !Raster.Empty(); }
  int32_t Width() const { return HasGraphic() ? Raster.Width : 0; }
  int32_t Height() const { return HasGraphic() ? Raster.Height : 0; }
  void Clear() { *this = TPicture(); }
};

namespace ExpBitmap {

// Each reader checks every size against the data before it allocates and
// raises EReportException for data it cannot read.
TPicture ReadPNG(std::string_view data);
TPicture ReadJPEG(std::string_view data);
TPicture ReadBMP(std::string_view data);
TPicture ReadPortableMap(std::string_view data);
// By the first bytes; "Unknown picture format" when no reader knows them.
TPicture ReadAnyPicture(std::string_view data);
// By the kind a PDF image comes as: ".jpg" JPEG, anything else a portable map.
TPicture ReadByExtension(std::string_view data, const std::string& extension);

// The picture text: "TPNGObject", a line feed, the PNG bytes as upper-case
// hexadecimal digits with a line feed after every 82, and a final line feed.
std::string EncodePictureText(const TPicture& picture);
// Reads what EncodePictureText writes, and the same text with a JPEG
// ("TJPEGImage") or BMP ("TBitmap") image inside; the result is a bitmap.
// "Unknown Graphic type:<name>" for another class line, "Malformed picture
// data" for a text without a line break, with an odd number of digits or a
// pair that is not hexadecimal.
TPicture DecodePictureText(std::string_view text);

} // namespace ExpBitmap

// Appends bytes as hexadecimal text, a line feed once a line exceeds 80 digits.
class TEncodedStream {
public:
  int32_t Write(const void* buffer, int32_t count);
  void WritePlain(std::string_view text) { Text += text; }
  std::string Text;
  int32_t Column = 0;
};
