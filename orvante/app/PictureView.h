// The geometry of the overlays window's picture pane without a display: an
// image of W x H pixels drawn into a box of CW x CH pixels that sits at the
// origin of a scrolled view of ClientW x ClientH pixels. Three coordinate
// systems meet: box pixels (origin top left, where the mouse is), picture
// pixels counted from the bottom left (what the picture's settings store)
// and image rows counted from the top (what the image operations take).
#pragma once

#include <cstdint>

struct TPictureRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TPictureRect&) const = default;
};

class TPictureView {
public:
  // The image.
  int32_t W = 0, H = 0;
  // The box the image is stretched into.
  int32_t CW = 0, CH = 0;
  // The visible part of the scrolled view and where it is scrolled to.
  int32_t ClientW = 0, ClientH = 0;
  int32_t ScrollX = 0, ScrollY = 0;
  bool FitToWindow = false;

  // Box pixels to picture pixels from the bottom left; a zero box side leaves
  // that coordinate as it is.
  void ScaleCoords(int32_t& x, int32_t& y) const;
  // A box rectangle to picture pixels; with flip, to image rows from the
  // top. The result is ordered.
  TPictureRect ScaleRect(const TPictureRect& r, bool flip) const;
  // Back to box pixels: from picture pixels (flip) or image rows from the top.
  void DescaleCoords(int32_t& x, int32_t& y, bool flip) const;
  // Corner i (0 top left, 1 top right, 2 bottom left, 3 bottom right) of the
  // eight corner settings into x, y; true when it is not set (both 0). With
  // toScreen, in box pixels.
  bool Point(int32_t i, const int32_t (&corners)[8], int32_t& x, int32_t& y, bool toScreen) const;
  // Shows rectangle r (box pixels with screen, else image rows from the
  // top), widened along one side to the view's shape: resizes the box and
  // scrolls to r's corner. Nothing when the view is smaller than 2 pixels.
  void ZoomTo(TPictureRect r, bool screen);
  // Scale z image-to-box (negative: |z| times the present scale) about the
  // visible centre.
  void SetZoom(double z);
  // The whole image fitted to the view.
  void Reset();
  // Widens a .. b (put in order) about its centre by the factor f, pushed
  // right where it would start below 0.
  static void Adjust(int32_t& a, int32_t& b, double f);
  // One axis of SetZoom: the box interval visible at the new ratio.
  static void NewBorder(double ratio, int32_t client, int32_t position, int32_t& a, int32_t& b);

  // A corner clicked on picture pixel (0, 0) is stored as (0, 1): (0, 0)
  // stands for a corner not set.
  static void CornerToStore(int32_t& x, int32_t& y) {
    if (x == 0 && y == 0) y = 1;
  }
};
