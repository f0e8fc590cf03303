/*
 * Reads a spectrum off a picture of a plate and measures the slant of its lines. ScanPlateSpectrum
 * lays parallel lines from the top edge to the bottom edge, about one per column, and PixelSum
 * adds up the brightness along each while painting the pixels it has read. That paint is shared
 * state: a later line, or a later scan of the same bitmap, skips painted pixels.
 * DeterminePlateAngle works without them, fitting a straight line through centres of darkness, and
 * PlateAngleDegrees converts radians.
 */
#include "lutils/Plate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace Plate {

namespace {

bool IsMarked(uint32_t p) {
  return (p & 0x00FFFFFFu) == (MarkColour & 0x00FFFFFFu);
}

int32_t Brightness(uint32_t p) {
  return int32_t((p >> 16) & 0xFF) + int32_t((p >> 8) & 0xFF) + int32_t(p & 0xFF);
}

// Bresenham's count of the pixels between two end points.
int64_t LinePixels(const TLine& L) {
  return std::max(std::llabs(int64_t(L.Right) - L.Left), std::llabs(int64_t(L.Bottom) - L.Top)) + 1;
}

int32_t RoundToPixel(double v) {
  // Corners far outside any bitmap still make a line; only its pixels
  // inside are read, so clamping keeps the walk finite without moving it
  // for any real plate.
  constexpr double lim = 1e8;
  return int32_t(std::lround(std::clamp(v, -lim, lim)));
}

double Cross(TPointF a, TPointF b) {
  return a.X * b.Y - a.Y * b.X;
}

} // namespace

double PixelSum(const TLine& Line, TBitmap& Bitmap, int32_t& Count) {
  Count = 0;
  double sum = 0;
  int64_t x = Line.Left, y = Line.Top;
  const int64_t x1 = Line.Right, y1 = Line.Bottom;
  const int64_t dx = std::llabs(x1 - x), dy = -std::llabs(y1 - y);
  const int64_t sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
  int64_t err = dx + dy;
  const int64_t w = Bitmap.Width, h = Bitmap.Height;
  for (;;) {
    if (x >= 0 && x < w && y >= 0 && y < h) {
      uint32_t& p = Bitmap.Row(int32_t(h - 1 - y))[x];
      if (!IsMarked(p)) {
        sum += Brightness(p);
        ++Count;
        p = MarkColour;
      }
    }
    if (x == x1 && y == y1) break;
    // Both tests use this one value, so a step may move x and y together, diagonally.
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return sum;
}

void ScanPlateSpectrum(TBitmap& Bitmap, double Angle, const std::array<TPointF, 4>& Corners,
                       double Threshold, TDoubleArray& X, TDoubleArray& Y) {
  X.clear();
  Y.clear();
  const TPointF tl = Corners[0], tr = Corners[1], bl = Corners[2], br = Corners[3];
  const double rad = Angle * M_PI / 180;
  const double sn = std::sin(rad);
  if (!std::isfinite(sn) || std::fabs(sn) < 1e-9) return; // parallel to the edges
  for (const TPointF& c : Corners)
    if (!std::isfinite(c.X) || !std::isfinite(c.Y)) return;
  const TPointF dir{std::cos(rad) / sn, 1}; // one row down
  const TPointF edge{br.X - bl.X, br.Y - bl.Y};
  const double denom = Cross(dir, edge);
  if (std::fabs(denom) < 1e-12) return;

  const double top = std::fabs(tr.X - tl.X);
  // At least one step, as lineAt divides by n; a top edge 200 wide gives 201 lines.
  const int64_t n = std::max<int64_t>(1, std::llround(std::min(top, 1e8)));
  const int32_t h = Bitmap.Height;
  auto lineAt = [&](int64_t k, double& column) {
    const double t = double(k) / double(n);
    const TPointF p{tl.X + t * (tr.X - tl.X), tl.Y + t * (tr.Y - tl.Y)};
    // s is the number of rows from p to the bottom edge, since dir.Y is 1. With an upright
    // direction, bl (0, 50), edge (100, 0) and p (10, 0), it is -5000 / -100 = 50.
    const double s = Cross({bl.X - p.X, bl.Y - p.Y}, edge) / denom;
    const TPointF e{p.X + s * dir.X, p.Y + s * dir.Y};
    column = p.X;
    // PixelSum counts y up from the bottom row.
    return TLine{RoundToPixel(p.X), RoundToPixel(h - 1 - p.Y), RoundToPixel(e.X),
                 RoundToPixel(h - 1 - e.Y)};
  };
  double column = 0;
  const int64_t shorter = std::min(LinePixels(lineAt(0, column)), LinePixels(lineAt(n, column)));
  const double minCount = Threshold * double(shorter);
  X.reserve(size_t(n + 1));
  Y.reserve(size_t(n + 1));
  for (int64_t k = 0; k <= n; ++k) {
    const TLine line = lineAt(k, column);
    int32_t count = 0;
    const double sum = PixelSum(line, Bitmap, count);
    // minCount comes from a full line length, while count omits pixels outside the bitmap or
    // already painted. With a Threshold of 0.5 and a shorter line of 200 pixels, 100 readings are
    // too few and 101 enough. The first test guards the division when the threshold is zero.
    if (count > 0 && double(count) > minCount) {
      X.push_back(column);
      Y.push_back(sum / count);
    }
  }
}

double DeterminePlateAngle(const TRect& Rect, const TBitmap& Bitmap, bool Verbose,
                           TDoubleArray& Centres) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Centres.clear();
  // The corners may come in any order; the rectangle is clipped to the bitmap, with right and
  // bottom exclusive.
  const int32_t left = std::max(0, std::min(Rect.Left, Rect.Right));
  const int32_t right = std::min(Bitmap.Width, std::max(Rect.Left, Rect.Right));
  const int32_t top = std::max(0, std::min(Rect.Top, Rect.Bottom));
  const int32_t bottom = std::min(Bitmap.Height, std::max(Rect.Top, Rect.Bottom));
  if (right <= left || bottom <= top) return nan;
  const int32_t w = right - left, h = bottom - top;
  // Lines are taken to run along the longer side.
  const bool tall = h >= w;
  const int32_t along = tall ? h : w, across = tall ? w : h;
  auto darkness = [&](int32_t i, int32_t j) {
    const int32_t col = left + (tall ? j : i), row = top + (tall ? i : j);
    return 765 - Brightness(Bitmap.Row(row)[col]);
  };
  int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
  for (int32_t i = 0; i < along; ++i)
    for (int32_t j = 0; j < across; ++j) {
      const int32_t d = darkness(i, j);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  // -1 stays where no line is found; an even picture has range 0 and leaves the whole array so.
  Centres.assign(size_t(along), -1);
  const double range = hi - lo;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int32_t kept = 0;
  for (int32_t i = 0; i < along && range > 0; ++i) {
    int32_t mn = std::numeric_limits<int32_t>::max(), mx = std::numeric_limits<int32_t>::min();
    for (int32_t j = 0; j < across; ++j) {
      const int32_t d = darkness(i, j);
      mn = std::min(mn, d);
      mx = std::max(mx, d);
    }
    // Skipping faint slices also ensures sw > 0 below, as mx is then above mn.
    if (mx - mn <= 0.1 * range) continue;
    double sw = 0, swj = 0;
    for (int32_t j = 0; j < across; ++j) {
      // With the slice's background taken off, darkness 10, 40, 40, 10 weighs 0, 30, 30, 0 and
      // puts the centre at 1.5.
      const double wgt = darkness(i, j) - mn;
      sw += wgt;
      swj += wgt * j;
    }
    const double c = swj / sw;
    Centres[size_t(i)] = c;
    sx += i;
    sy += c;
    sxx += double(i) * i;
    sxy += i * c;
    ++kept;
  }
  if (kept < 3) {
    if (Verbose) Worker::Log().WriteLn("Plate angle: too few line centres found");
    return nan;
  }
  const double slope = (kept * sxy - sx * sy) / (kept * sxx - sx * sx);
  // The direction is (slope, 1) in columns and rows for a tall area and (1, slope) for a wide one;
  // an upright line gives pi / 2.
  const double a = tall ? std::atan2(1.0, slope) : std::atan2(slope, 1.0);
  if (Verbose) {
    TextChannel& log = Worker::Log();
    for (int32_t i = 0; i < along; ++i)
      if (Centres[size_t(i)] >= 0) log.WriteLn(Format("%d %s", i, FloatToStr(Centres[size_t(i)])));
    log.WriteLn(
        Format("%d centres, slope %s, angle %s rad", kept, FloatToStr(slope), FloatToStr(a)));
  }
  return a;
}

double PlateAngleDegrees(double A) {
  // pi / 4 gives 135 and -pi / 4 gives 45; NaN passes through.
  return A < 0 ? -A * 180 / M_PI : (M_PI - A) * 180 / M_PI;
}

} // namespace Plate
