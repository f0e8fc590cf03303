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

// A 24-bit bottom-up BMP of the raster (the clipboard's bitmap format).
std::string WriteBMP(const TRaster& raster);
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

// ---------------------------------------------------------------------------
// A picture as an overlay, calibrated by two columns of known frequency and
// two rows of known intensity.

#include <memory>

#include "orvante/spectrum/Overlay.h"

class TXMLDocument;
class TExperimentalPlot;

class TBitmapPlot : public TPlot {
  ORV_CLASS(TBitmapPlot, TPlot)
public:
  explicit TBitmapPlot(TMNode* owner);
  ~TBitmapPlot() override;
  enum : int32_t {
    pFrequency1 = 5,
    pFrequency2,
    pBaselineIntensity,
    pMaximumIntensity,
    pPlateAngle
  };
  enum : int32_t {
    sXpixel1 = 10,
    sXpixel2,
    sBaselinePixel,
    sMaximumPixel,
    sTopLeftX,
    sTopLeftY,
    sTopRightX,
    sTopRightY,
    sBottomLeftX,
    sBottomLeftY,
    sBottomRightX,
    sBottomRightY
  };

  TPicture& GetPicture() { return m_picture; }
  const TPicture& GetPicture() const { return m_picture; }
  // Installs a picture and recomputes what depends on it.
  void SetPicture(TPicture picture);
  int32_t NDF() const { return m_picture.Width(); }
  // Frequency of column c and intensity of row r (rows from the top).
  double ColumnFrequency(double c) const;
  double RowIntensity(double r) const;
  void UpdateHMinHMax();
  void FinishImageLoad(TResonanceUnits units, TIntensityUnits intensityUnits);
  // One image of a PDF document: named after the document and the image.
  void LoadImageFromStream(const std::string& documentName, const std::string& imageName,
                           std::string_view data, const std::string& extension);
  // Black and white at threshold percent of the white level.
  void Compact(double threshold);
  void Crop(int32_t left, int32_t top, int32_t right, int32_t bottom);
  TExperimentalPlot* ScanPlateSpectrum(double angle, const int32_t (&corners)[8]);
  TExperimentalPlot* ScanPlateSpectrum(int32_t shear);

  // ---- plot operations
  double GetIMin() const override;
  double GetIMax() const override;
  void ClearSelection() override {}
  bool Empty() const override;
  bool FindPeak(double x1, double x2, TFoundPeak& peak, TResonanceUnits units) override;
  bool LimitsInRange(TSimulation* sim, double& ymin, double& ymax, TIntensityUnits iu,
                     double shift) override;
  void LoadFromFile(const std::string& fileName, TResonanceUnits units, bool prompt,
                    TIntensityUnits intensityUnits) override;
  using TPlot::LoadFromFile;
  void Invert() override;
  void SaveForUndo() override;
  void Undo() override;
  bool CanUndo() const override { return m_undo != nullptr; }
  void SelectFrequencyRange(double, double) override {}
  bool Show(TGraphM& graph, TSimulation* sim, TIntensityUnits iu, const TPlotRange& range,
            TPlotRanges& ranges, bool showAxis, bool showName, bool unused, double shift) override;
  double Resolution() const override { return 0; }

  // ---- node overrides
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  void SetParameter(int32_t i, double value) override;
  void SetSetting(int32_t i, int32_t value) override;
  using TPlot::SetSetting;
  std::string HelpOnParameter(int32_t i) const override;
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  std::string HelpOnSetting(int32_t i) const override;
  // The picture in the bitmap format first (the format the clipboard load
  // prefers), then the node copy.
  void CopyToClipboard(bool asList, TMNodeArray* list) override;

  // What is drawn: the picture, with its transparent colour see-through.
  const TRaster& DrawnRaster();

private:
  void PictureChanged();
  TExperimentalPlot* NewScanPlot();
  TPicture m_picture;
  std::unique_ptr<TPicture> m_undo;
  std::unique_ptr<TXMLDocument> m_undoSettings;
  std::unique_ptr<TRaster> m_drawn;
};

namespace ExpBitmap {
// The clipboard's picture formats, registered by name on first use.
uint32_t BitmapFormat();
uint32_t PngFormat();
uint32_t JpegFormat();
void RegisterClasses();
} // namespace ExpBitmap
