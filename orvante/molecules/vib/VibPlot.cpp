#include "orvante/molecules/vib/VibPlot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "orvante/molecules/vib/InternalCoords.h"
#include "utils/MatrixVec.h"
#include "utils/RunTime.h"
#include "wutils/GraphM.h"

namespace VibPlot {

namespace {

using InternalCoords::TModeType;

// Displacements shorter than this (Å) get no arrow: a zero B element would
// otherwise leave a head with no direction.
constexpr double TinyArrow = 1e-9;
// The head's two strokes, as a fraction of the arrow's length.
constexpr double HeadLength = 0.2, HeadWidth = 0.08;
// The empty margin around the molecule, as a fraction of its extent, and
// the smallest extent (Å) fitted, so that one atom is not magnified.
constexpr double Margin = 0.15, MinExtent = 1.0;

TXYZ RotateAbout(const TXYZ& p, int axis, double degrees) {
  const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  TXYZ r = p;
  r[size_t(i)] = c * p[size_t(i)] - s * p[size_t(j)];
  r[size_t(j)] = s * p[size_t(i)] + c * p[size_t(j)];
  return r;
}

std::string Cell(const TStringArray& row, size_t col) {
  return col < row.size() ? Trim(row[col]) : std::string();
}

bool IsAtom(const TPlotRequest& R, int32_t a) {
  return R.Geometry && a >= 0 && a < R.Geometry->NAtoms();
}

// The displacement of geometry atom a in row Row of B, zero for an atom
// without a nucleus or a matrix that does not reach it.
TXYZ Displacement(const TPlotRequest& R, int32_t a) {
  TXYZ d{};
  if (!R.B || R.Row < 1 || R.Row > R.B->RowCount() || !IsAtom(R, a)) return d;
  const int32_t n = R.Geometry->Atoms[size_t(a)].Nucleus;
  if (n < 0 || 3 * n + 3 > R.B->ColCount()) return d;
  for (int32_t x = 0; x < 3; ++x)
    d[size_t(x)] = R.Magnification * (*R.B)(R.Row, 3 * n + x + 1);
  return d;
}

struct TPoint {
  double H = 0, V = 0;
};

TPoint PlotAt(const TPlotRequest& R, const TXYZ& p) {
  TPoint q;
  R.View.Plot(p, q.H, q.V);
  return q;
}

// Maps a world window that holds every atom and arrow end, with equal
// scales on both axes so that angles are seen as they are.
void FitWindow(TGraphM& G, const TPlotRequest& R) {
  double h1 = 0, h2 = 0, v1 = 0, v2 = 0;
  bool any = false;
  auto take = [&](const TPoint& q) {
    if (!std::isfinite(q.H) || !std::isfinite(q.V)) return;
    if (!any) {
      h1 = h2 = q.H;
      v1 = v2 = q.V;
      any = true;
      return;
    }
    h1 = std::min(h1, q.H);
    h2 = std::max(h2, q.H);
    v1 = std::min(v1, q.V);
    v2 = std::max(v2, q.V);
  };
  const int32_t n = R.Geometry ? R.Geometry->NAtoms() : 0;
  for (int32_t a = 0; a < n; ++a) {
    const TXYZ& p = Position(R, a);
    take(PlotAt(R, p));
    const TXYZ d = Displacement(R, a);
    take(PlotAt(R, {p[0] + d[0], p[1] + d[1], p[2] + d[2]}));
  }
  double hc = any ? (h1 + h2) / 2 : 0, vc = any ? (v1 + v2) / 2 : 0;
  double hs = std::max(h2 - h1, MinExtent) * (1 + 2 * Margin);
  double vs = std::max(v2 - v1, MinExtent) * (1 + 2 * Margin);
  double pl, pr, pb, pt;
  G.PSpaceArg(pl, pr, pb, pt);
  const double wDev = std::fabs(pr - pl) * G.OutputWidth();
  const double hDev = std::fabs(pt - pb) * G.OutputHeight();
  if (wDev > 0 && hDev > 0) {
    const double scale = std::max(hs / wDev, vs / hDev);
    hs = scale * wDev;
    vs = scale * hDev;
  }
  G.Map(hc - hs / 2, hc + hs / 2, vc - vs / 2, vc + vs / 2);
}

void Arrow(TGraphM& G, const TPlotRequest& R, const TXYZ& from, const TXYZ& d) {
  const TXYZ to = {from[0] + d[0], from[1] + d[1], from[2] + d[2]};
  const TPoint a = PlotAt(R, from), b = PlotAt(R, to);
  const double dh = b.H - a.H, dv = b.V - a.V;
  G.Point(a.H, a.V);
  G.Join(b.H, b.V);
  // The head lies in the plane of the plot: an arrow seen end on has none.
  G.Join(b.H - HeadLength * dh - HeadWidth * dv, b.V - HeadLength * dv + HeadWidth * dh);
  G.Point(b.H, b.V);
  G.Join(b.H - HeadLength * dh + HeadWidth * dv, b.V - HeadLength * dv - HeadWidth * dh);
}

void PolyThrough(TGraphM& G, const TPlotRequest& R, const std::vector<int32_t>& list,
                 std::initializer_list<size_t> entries) {
  for (size_t e : entries)
    if (e >= list.size() || !IsAtom(R, list[e])) return;
  G.Style(StyleHighlight);
  G.PolyStart();
  for (size_t e : entries) {
    const TPoint q = PlotAt(R, Position(R, list[e]));
    G.PolyPoint(q.H, q.V);
  }
  G.PolyEnd(false);
  G.Style(StyleAtoms);
}

} // namespace

TXYZ TView::Rotate(const TXYZ& p) const {
  TXYZ r = p;
  for (int axis = 0; axis < 3; ++axis)
    if (Angles[size_t(axis)] != 0) r = RotateAbout(r, axis, Angles[size_t(axis)]);
  return r;
}

void TView::Project(const TXYZ& r, double& h, double& v, double& depth) const {
  switch (Plane) {
  case TPlotPlane::ppXY:
    h = r[0];
    v = r[1];
    depth = r[2];
    break;
  case TPlotPlane::ppXZ:
    h = r[0];
    v = r[2];
    depth = -r[1];
    break;
  case TPlotPlane::ppYZ:
    h = r[1];
    v = r[2];
    depth = r[0];
    break;
  }
}

void TView::Plot(const TXYZ& p, double& h, double& v) const {
  double depth;
  Project(Rotate(p), h, v, depth);
}

const TXYZ& Position(const TPlotRequest& R, int32_t a) {
  const TzMatrix::TAtom& atom = R.Geometry->Atoms.at(size_t(a));
  return R.InInputAxes ? atom.Input : atom.Principal;
}

void PlotZMatrix(TGraphM& G, const TPlotRequest& R, const TExtraPlot& Extra) {
  FitWindow(G, R);
  G.Style(StyleAtoms);
  const int32_t n = R.Geometry ? R.Geometry->NAtoms() : 0;
  const double cx = G.CX(), cy = G.CY();
  for (int32_t a = 0; a < n; ++a) {
    const TzMatrix::TAtom& atom = R.Geometry->Atoms[size_t(a)];
    const TPoint q = PlotAt(R, Position(R, a));
    const int mark = a == R.HighlightAtom ? MarkSelected : atom.Nucleus < 0 ? MarkDummy : MarkAtom;
    G.Symbol(q.H, q.V, mark, a, 0, false);
  }
  // Labels after the marks, so that the marks make one block of the text form.
  for (int32_t a = 0; a < n; ++a) {
    const TPoint q = PlotAt(R, Position(R, a));
    G.Text(q.H + cx / 2, q.V + cy / 2, R.Geometry->Atoms[size_t(a)].Name);
  }
  if (R.B && R.Magnification != 0) {
    G.Style(StyleArrows);
    for (int32_t a = 0; a < n; ++a) {
      const TXYZ d = Displacement(R, a);
      if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > TinyArrow)
        Arrow(G, R, Position(R, a), d);
    }
    G.Style(StyleAtoms);
  }
  if (!R.Message.empty()) {
    double x1, x2, y1, y2;
    G.MapArg(x1, x2, y1, y2);
    double y = std::max(y1, y2) - cy;
    size_t start = 0;
    while (start <= R.Message.size()) {
      size_t end = R.Message.find('\n', start);
      if (end == std::string::npos) end = R.Message.size();
      const std::string line = Trim(std::string_view(R.Message).substr(start, end - start));
      if (!line.empty()) {
        G.Text(std::min(x1, x2) + cx, y, line);
        y -= cy;
      }
      start = end + 1;
    }
  }
  if (Extra) Extra(G, R);
}

void JoinP(TGraphM& G, const TPlotRequest& R, int32_t a, int32_t b, int Style) {
  if (!IsAtom(R, a) || !IsAtom(R, b)) return;
  const TPoint p = PlotAt(R, Position(R, a)), q = PlotAt(R, Position(R, b));
  G.Style(Style);
  G.Point(p.H, p.V);
  G.Join(q.H, q.V);
  G.Style(StyleAtoms);
}

void GeometryHighlight(TGraphM& G, const TPlotRequest& R, int32_t Row) {
  if (!R.Geometry || Row < 1 || Row >= int32_t(R.Geometry->MainArray.size())) return;
  const TStringArray& cells = R.Geometry->MainArray[size_t(Row)];
  if (cells.size() < 2 || Cell(cells, 1).empty()) return;
  // The atom itself, then the references of its distance, angle and dihedral.
  constexpr size_t Columns[4] = {TzMatrix::cLabel, TzMatrix::cDistRef, TzMatrix::cAngleRef,
                                 TzMatrix::cDihedralRef};
  std::array<int32_t, 4> atom{-1, -1, -1, -1};
  for (size_t k = 0; k < 4; ++k)
    if (Columns[k] < cells.size()) {
      const std::string name = Cell(cells, Columns[k]);
      if (!name.empty()) atom[k] = R.Geometry->FindAtom(name);
    }
  // JoinP draws nothing for a reference that was not found, so a missing
  // middle reference drops just its own lines and keeps the later ones.
  JoinP(G, R, atom[0], atom[1], StyleHighlight);
  JoinP(G, R, atom[1], atom[2], StyleHighlight);
  JoinP(G, R, atom[2], atom[3], StyleDihedral);
  JoinP(G, R, atom[1], atom[3], StyleDihedral);
}

void CoordinateHighlight(TGraphM& G, const TPlotRequest& R, const TInternalCoords& Node,
                         int32_t c) {
  if (c < 1 || c > Node.NCoords || size_t(c) > Node.ModeType.size() ||
      size_t(c) > Node.AtomLists.size())
    return;
  const std::vector<int32_t>& list = Node.AtomLists[size_t(c - 1)];
  // Entries i and j (1-based) of the coordinate's atom list.
  auto join = [&](size_t i, size_t j) {
    if (i <= list.size() && j <= list.size()) JoinP(G, R, list[i - 1], list[j - 1], StyleHighlight);
  };
  switch (Node.ModeType[size_t(c - 1)]) {
  case TModeType::icStretch:
    join(1, 2);
    break;
  case TModeType::icBend:
    join(1, 2);
    join(2, 3);
    break;
  case TModeType::icLinBend:
    join(1, 2);
    join(2, 3);
    join(1, 4);
    join(2, 4);
    join(3, 4);
    break;
  case TModeType::icPlaneSym:
    join(1, 2);
    join(1, 3);
    join(1, 4);
    break;
  case TModeType::icPlaneGen:
    join(1, 2);
    PolyThrough(G, R, list, {0, 2, 3, 0});
    break;
  case TModeType::icTorsion:
    join(1, 2);
    join(2, 3);
    join(3, 4);
    break;
  case TModeType::icGenTorsion:
    if (list.size() < 2) break;
    join(1, 2);
    for (size_t k = 2; k < list.size(); ++k) {
      if (list[k] < 0)
        JoinP(G, R, list[0], -list[k] - 1, StyleHighlight);
      else
        JoinP(G, R, list[1], list[k], StyleHighlight);
    }
    break;
  case TModeType::icError:
    break;
  }
}

} // namespace VibPlot
