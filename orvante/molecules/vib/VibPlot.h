// The drawing of a molecule's geometry for the vibration windows: the atoms
// rotated by the view and projected on a plane, the world window fitted to
// them, a row of a B matrix as displacement arrows, a message, and the
// highlights of one geometry row or one internal coordinate. It draws on the
// graph's world layer only, so the screen, the printer, the clipboard and
// every file canvas show the same picture.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "orvante/molecules/vib/ZMatrix.h"

class TGraphM;
class TMatrix;
class TInternalCoords;

namespace VibPlot {

using ZMatrix::TXYZ;

// The plane the rotated molecule is projected on: its horizontal and
// vertical axes; the third axis is the depth.
enum class TPlotPlane : uint8_t { ppXY, ppXZ, ppYZ };
inline constexpr const char* PlotPlaneNames[] = {"xy", "xz", "yz"};

// How the molecule is looked at: rotations (degrees) about x, then y, then
// z of the fixed axes, and the plane of projection.
struct TView {
  std::array<double, 3> Angles{};
  TPlotPlane Plane = TPlotPlane::ppXY;

  TXYZ Rotate(const TXYZ& p) const;
  // The plotted horizontal and vertical coordinates and the depth of a
  // rotated position.
  void Project(const TXYZ& rotated, double& h, double& v, double& depth) const;
  // Rotate, then project (depth dropped).
  void Plot(const TXYZ& p, double& h, double& v) const;
};

// What one drawing shows.
struct TPlotRequest {
  const TzMatrix* Geometry = nullptr;
  // Lines of text drawn at the top left (an error, warnings).
  std::string Message;
  // Row Row (1-based) of B as arrows of Magnification Å per unit.
  const TMatrix* B = nullptr;
  int32_t Row = -1;
  double Magnification = 0;
  // Input-axis positions when set, principal-axis ones otherwise.
  bool InInputAxes = true;
  // The atom drawn in the highlight mark; −1 for none.
  int32_t HighlightAtom = -1;
  TView View;
};

// Called after the molecule is drawn, in its mapping.
using TExtraPlot = std::function<void(TGraphM& Graph, const TPlotRequest& Request)>;

// Line styles and marks of the drawing.
inline constexpr int StyleAtoms = 0, StyleHighlight = 1, StyleDihedral = 2, StyleArrows = 3;
inline constexpr int MarkAtom = 0, MarkDummy = 1, MarkSelected = 2;

// The position of geometry atom a the request plots.
const TXYZ& Position(const TPlotRequest& Request, int32_t a);
// The whole drawing between the graph's Start and Finish.
void PlotZMatrix(TGraphM& Graph, const TPlotRequest& Request, const TExtraPlot& Extra = {});
// A line in Style between geometry atoms a and b, the style reset to 0
// after it; nothing when either is not an atom of the geometry.
void JoinP(TGraphM& Graph, const TPlotRequest& Request, int32_t a, int32_t b, int Style);
// The references of table row Row (0-based) of the geometry: its distance
// and angle in style 1, its dihedral in style 2. A reference that is not
// found drops only the lines that need it.
void GeometryHighlight(TGraphM& Graph, const TPlotRequest& Request, int32_t Row);
// The atoms that define coordinate c (1-based) of the node, by its type.
void CoordinateHighlight(TGraphM& Graph, const TPlotRequest& Request, const TInternalCoords& Node,
                         int32_t c);

} // namespace VibPlot
