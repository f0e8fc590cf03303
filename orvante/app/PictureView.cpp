/*
 * Maps positions between the stretched box and the image, and turns a requested view into a box
 * size and scroll offsets. SetZoom builds a box rectangle with NewBorder and passes it to ZoomTo,
 * which converts it to image rows, widens it with Adjust and derives one scale for both axes;
 * Reset sends the whole image down the same path. The image and view sizes must be set before a
 * zoom.
 */
#include "orvante/app/PictureView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Halves go to the even neighbour, as the picture's stored settings always
// have.
int32_t Round(double v) {
  return int32_t(std::nearbyint(v));
}

void Order(int32_t& a, int32_t& b) {
  if (a > b) std::swap(a, b);
}

} // namespace

void TPictureView::ScaleCoords(int32_t& x, int32_t& y) const {
  if (CW != 0) x = Round(double(W) * x / CW);
  // With H 100 and CH 200, box y 50 becomes 100 * 150 / 200 = 75 rows above the bottom.
  if (CH != 0) y = Round(double(H) * (CH - y) / CH);
}

TPictureRect TPictureView::ScaleRect(const TPictureRect& r, bool flip) const {
  TPictureRect s = r;
  ScaleCoords(s.Left, s.Top);
  ScaleCoords(s.Right, s.Bottom);
  if (flip) {
    s.Top = H - s.Top;
    s.Bottom = H - s.Bottom;
  }
  Order(s.Left, s.Right);
  Order(s.Top, s.Bottom);
  return s;
}

void TPictureView::DescaleCoords(int32_t& x, int32_t& y, bool flip) const {
  if (W != 0) x = Round(double(x) * CW / W);
  if (flip) y = H - y;
  if (H != 0) y = Round(double(y) * CH / H);
}

bool TPictureView::Point(int32_t i, const int32_t (&corners)[8], int32_t& x, int32_t& y,
                         bool toScreen) const {
  x = corners[2 * i];
  y = corners[2 * i + 1];
  const bool unset = x == 0 && y == 0;
  if (toScreen) DescaleCoords(x, y, true);
  return unset;
}

void TPictureView::Adjust(int32_t& a, int32_t& b, double f) {
  Order(a, b);
  // For 2 .. 12 and f 2, d is 5, giving -3 .. 17, which is then shifted to 0 .. 20 with its length
  // kept.
  const int32_t d = Round((f - 1) * (b - a) * 0.5);
  a -= d;
  b += d;
  if (a < 0) {
    b -= a;
    a = 0;
  }
}

void TPictureView::ZoomTo(TPictureRect r, bool screen) {
  if (screen) r = ScaleRect(r, true);
  if (ClientW < 2 || ClientH < 2) return;
  // A rectangle of no extent is taken as one pixel, so the scale stays finite.
  const double dx = std::max(std::abs(r.Right - r.Left), 1);
  const double dy = std::max(std::abs(r.Bottom - r.Top), 1);
  const double sx = ClientW / dx, sy = ClientH / dy;
  // The axis with the larger scale has room to spare, so its side grows until both scales agree.
  if (sx > sy)
    Adjust(r.Left, r.Right, sx / sy);
  else
    Adjust(r.Top, r.Bottom, sy / sx);
  const double s = std::min(sx, sy);
  CW = Round(W * s);
  CH = Round(H * s);
  ScrollX = Round(r.Left * s);
  ScrollY = Round(r.Top * s);
  // A view cannot scroll past the end of the box.
  ScrollX = std::clamp(ScrollX, 0, std::max(CW - ClientW, 0));
  ScrollY = std::clamp(ScrollY, 0, std::max(CH - ClientH, 0));
  FitToWindow = false;
}

void TPictureView::NewBorder(double ratio, int32_t client, int32_t position, int32_t& a,
                             int32_t& b) {
  // Ratio 2, client 400 and position 100 give 200 .. 400, still centred on 300.
  a = position + Round((1 - 1 / ratio) * client * 0.5);
  b = a + Round(client / ratio);
}

void TPictureView::SetZoom(double z) {
  if (W <= 0 || H <= 0 || CW <= 0) return;
  const double c = double(CW) / W;
  if (z < 0) z = -z * c;
  TPictureRect r;
  NewBorder(z / c, ClientW, ScrollX, r.Left, r.Right);
  NewBorder(z / c, ClientH, ScrollY, r.Top, r.Bottom);
  ZoomTo(r, true);
}

void TPictureView::Reset() {
  ZoomTo({0, 0, W, H}, false);
  ScrollX = ScrollY = 0;
  // Set last because ZoomTo clears it.
  FitToWindow = true;
}
