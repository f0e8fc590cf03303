// Digitising photographic plates held as bitmaps: the pixels along a line
// summed once each, a plate read along slanted scan lines, and the tilt of
// its spectral lines measured in a rectangle.
//
// Two ways of counting rows meet here. PixelSum takes y counted up from the
// bottom row; the scan's corners and the angle's rectangle count rows down
// from the top, as the picture windows do.
#pragma once

#include <array>
#include <cstdint>

#include "utils/MathSup.h"

namespace Plate {

// A view of 32-bit pixels 0xAARRGGBB (native integers) that the caller
// owns, so a window's RGB32 image can be scanned without a copy.
struct TBitmap {
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t Stride = 0; // bytes from one row to the next
  uint32_t* Pixels = nullptr;

  // Row counted from the top.
  uint32_t* Row(int32_t r) const {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(Pixels) + Stride * r);
  }
};

// What a scan leaves on a pixel it has read (aqua, opaque).
constexpr uint32_t MarkColour = 0xFF00FFFF;

// Two end points: (Left, Top) and (Right, Bottom).
struct TLine {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Left <= column < Right, Top <= row < Bottom, rows from the top.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TPointF {
  double X = 0, Y = 0;
};

// Walks Bresenham's line between the end points (y up from the bottom row).
// Every pixel inside the bitmap that is not yet marked adds R + G + B to
// the result and 1 to Count, and is marked. Count starts from 0.
double PixelSum(const TLine& Line, TBitmap& Bitmap, int32_t& Count);

// Reads the quadrilateral of Corners (top-left, top-right, bottom-left,
// bottom-right; rows from the top) along scan lines, one per pixel column
// of the top edge, each running at Angle (degrees, rows counted down, so
// -90 is vertical and the column grows by cot(Angle) per row) down to the
// bottom edge. X gets the column where an accepted line meets the top
// edge, Y the mean R + G + B of its pixels. A line is accepted when more of
// its pixels were read than Threshold times the pixel count of the shorter
// of the first and last lines. Marks what it reads.
void ScanPlateSpectrum(TBitmap& Bitmap, double Angle, const std::array<TPointF, 4>& Corners,
                       double Threshold, TDoubleArray& X, TDoubleArray& Y);

// The direction of the spectral lines in Rect as atan2(row step, column
// step) in radians, rows counted down, oriented along the rectangle's
// longer side. A line whose lower end lies further right gives a value in
// (0, pi/2), so PlateAngleDegrees turns it into more than 90; one whose
// lower end lies further left gives more than pi/2 and less than 90
// degrees. Centres gets, per pixel along the longer side, the line's centre
// as an offset across the shorter side (-1 where the contrast is too low).
// NaN when fewer than three centres were found. Verbose writes the centres
// and the fit to the log.
double DeterminePlateAngle(const TRect& Rect, const TBitmap& Bitmap, bool Verbose,
                           TDoubleArray& Centres);

// The plate angle in degrees (0 .. 180, from the horizontal with rows
// counted up, 90 for vertical lines) of a measured direction.
double PlateAngleDegrees(double A);

} // namespace Plate
