// The molecule drawing of the vibration windows, without a window: the world
// window holds the molecule, the view's rotation against the closed form of
// a quarter turn, the message, the highlights of geometry rows and of each
// internal-coordinate type (atoms joined, styles, the reference plane), and
// the displacement arrows' scaling with the magnification.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orvante/molecules/vib/VibPlot.h"
#include "tests/orvante/molecules/vib/ICFixture.h"
#include "tests/orvante/molecules/vib/VibPlotFixture.h"

namespace {

using namespace ICTest;
using namespace VibPlotTest;
using ZMatrix::TXYZ;
using K = TRecordingCanvas::TCall::TKind;

VibPlot::TPlotRequest Request(const TzMatrix* g) {
  VibPlot::TPlotRequest r;
  r.Geometry = g;
  return r;
}

// The plotted point of a named atom in the plain view (x across, y up).
std::pair<double, double> At(const std::map<std::string, TXYZ>& atoms, const std::string& name) {
  const TXYZ& p = atoms.at(name);
  return {p[0], p[1]};
}

// The lines drawn, as unordered pairs of the named atoms, must be exactly
// the expected ones.
void ExpectJoins(const std::vector<TSegment>& drawn, const std::map<std::string, TXYZ>& atoms,
                 const std::vector<std::pair<std::string, std::string>>& expected,
                 const std::string& what) {
  EXPECT_EQ(drawn.size(), expected.size()) << what;
  for (const auto& [a, b] : expected) {
    const auto pa = At(atoms, a), pb = At(atoms, b);
    EXPECT_TRUE(std::any_of(
        drawn.begin(), drawn.end(),
        [&](const TSegment& s) { return s.Matches(pa.first, pa.second, pb.first, pb.second); }))
        << what << ": no line " << a << "-" << b;
  }
}

} // namespace

TEST(VibPlot, WaterFitsTheWorldWindowAndTurnsAsTheViewSays) {
  TFF w = Water();
  ASSERT_EQ(w.G->Apply(false), "");
  for (bool input : {true, false}) {
    VibPlot::TPlotRequest r = Request(w.G);
    r.InInputAxes = input;
    TDrawing d([&](TGraphM& g) { VibPlot::PlotZMatrix(g, r); });
    const auto marks = d.Marks();
    ASSERT_EQ(marks.size(), 1u);
    ASSERT_EQ(marks[0].size(), 3u);
    double x1, x2, y1, y2;
    d.Graph.MapArg(x1, x2, y1, y2);
    for (const TRow& m : marks[0]) {
      EXPECT_GT(m.X, std::min(x1, x2));
      EXPECT_LT(m.X, std::max(x1, x2));
      EXPECT_GT(m.Y, std::min(y1, y2));
      EXPECT_LT(m.Y, std::max(y1, y2));
      const TXYZ& p = VibPlot::Position(r, m.Index);
      EXPECT_NEAR(m.X, p[0], 1e-12);
      EXPECT_NEAR(m.Y, p[1], 1e-12);
    }
    // Angles are seen as they are: one world unit is as long across as up.
    const double across = (d.Graph.ProcX(1) - d.Graph.ProcX(0));
    const double up = (d.Graph.ProcY(1) - d.Graph.ProcY(0));
    EXPECT_NEAR(std::fabs(across), std::fabs(up), 1e-9 * std::fabs(across));

    // A quarter turn about the vertical axis: x' = z, z' = -x, y kept.
    r.View.Angles = {0, 90, 0};
    TDrawing t([&](TGraphM& g) { VibPlot::PlotZMatrix(g, r); });
    const auto turned = t.Marks();
    ASSERT_EQ(turned.size(), 1u);
    for (const TRow& m : turned[0]) {
      const TXYZ& p = VibPlot::Position(r, m.Index);
      EXPECT_NEAR(m.X, p[2], 1e-12);
      EXPECT_NEAR(m.Y, p[1], 1e-12);
      double h, v, depth;
      r.View.Project(r.View.Rotate(p), h, v, depth);
      EXPECT_NEAR(depth, -p[0], 1e-12);
    }
  }
}

TEST(VibPlot, PlanesOfProjection) {
  const VibPlot::TView xy{{0, 0, 0}, VibPlot::TPlotPlane::ppXY};
  const VibPlot::TView xz{{0, 0, 0}, VibPlot::TPlotPlane::ppXZ};
  const VibPlot::TView yz{{0, 0, 0}, VibPlot::TPlotPlane::ppYZ};
  const TXYZ p{1, 2, 3};
  double h, v;
  xy.Plot(p, h, v);
  EXPECT_EQ(std::make_pair(h, v), std::make_pair(1.0, 2.0));
  xz.Plot(p, h, v);
  EXPECT_EQ(std::make_pair(h, v), std::make_pair(1.0, 3.0));
  yz.Plot(p, h, v);
  EXPECT_EQ(std::make_pair(h, v), std::make_pair(2.0, 3.0));
  // Rotations about x, then y, then z: (1,0,0) by 90° about z is (0,1,0);
  // (0,1,0) by 90° about x is (0,0,1).
  const VibPlot::TView z90{{0, 0, 90}, VibPlot::TPlotPlane::ppXY};
  const TXYZ r = z90.Rotate({1, 0, 0});
  EXPECT_NEAR(r[0], 0, 1e-15);
  EXPECT_NEAR(r[1], 1, 1e-15);
  const VibPlot::TView x90{{90, 0, 0}, VibPlot::TPlotPlane::ppXY};
  const TXYZ q = x90.Rotate({0, 1, 0});
  EXPECT_NEAR(q[1], 0, 1e-15);
  EXPECT_NEAR(q[2], 1, 1e-15);
}

TEST(VibPlot, TheMessageIsDrawnAndAFailedGeometryDrawsOnlyIt) {
  TFF w = Water();
  w.G->MainArray[2][1] = "Nowhere";
  const std::string error = w.G->Apply(false);
  ASSERT_NE(error, "");
  VibPlot::TPlotRequest r = Request(w.G);
  r.Message = error + "\nsecond line";
  TDrawing d([&](TGraphM& g) { VibPlot::PlotZMatrix(g, r); });
  std::vector<std::string> texts, lines;
  for (const auto* c : d.Of(K::Text))
    texts.push_back(c->Text);
  std::istringstream in(r.Message);
  for (std::string line; std::getline(in, line);)
    if (!Trim(line).empty()) lines.push_back(Trim(line));
  EXPECT_EQ(texts, lines);
  EXPECT_EQ(texts.back(), "second line");
  EXPECT_TRUE(d.Marks().empty());
}

TEST(VibPlot, GeometryRowHighlights) {
  TFF m({{"O1", mO}, {"O2", mO}, {"H1", mH}, {"H2", mH}}, 6);
  m.Geometry({"O1", "O2\tO1\t1.45", "H1\tO1\t0.97\tO2\t100", "H2\tO2\t0.97\tO1\t100\tH1\t120"});
  ASSERT_EQ(m.G->Apply(false), "");
  std::map<std::string, TXYZ> atoms;
  for (const auto& a : m.G->Atoms)
    atoms[a.Name] = a.Input;
  struct TCase {
    int32_t Row;
    std::vector<std::pair<std::string, std::string>> Style1, Style2;
  };
  const std::vector<TCase> cases = {
      {0, {}, {}},
      {1, {{"O2", "O1"}}, {}},
      {2, {{"H1", "O1"}, {"O1", "O2"}}, {}},
      {3, {{"H2", "O2"}, {"O2", "O1"}}, {{"O1", "H1"}, {"O2", "H1"}}},
  };
  for (const TCase& c : cases) {
    const VibPlot::TPlotRequest r = Request(m.G);
    TDrawing d([&](TGraphM& g) {
      VibPlot::PlotZMatrix(
          g, r, [&](TGraphM& gg, const auto& rr) { VibPlot::GeometryHighlight(gg, rr, c.Row); });
    });
    auto all = c.Style1;
    all.insert(all.end(), c.Style2.begin(), c.Style2.end());
    ExpectJoins(Segments(d.Lines()), atoms, all, "row " + std::to_string(c.Row));
    EXPECT_EQ(d.PolylinesInStyle(VibPlot::StyleHighlight), int(c.Style1.size())) << c.Row;
    EXPECT_EQ(d.PolylinesInStyle(VibPlot::StyleDihedral), int(c.Style2.size())) << c.Row;
  }
  // The angle's reference is unknown, the dihedral's is found: only the
  // distance and the dihedral's line to the distance atom are left.
  m.G->MainArray[3][TzMatrix::cAngleRef] = "Q9";
  const VibPlot::TPlotRequest r = Request(m.G);
  TDrawing d([&](TGraphM& g) {
    VibPlot::PlotZMatrix(
        g, r, [&](TGraphM& gg, const auto& rr) { VibPlot::GeometryHighlight(gg, rr, 3); });
  });
  ExpectJoins(Segments(d.Lines()), atoms, {{"H2", "O2"}, {"O2", "H1"}}, "missing middle");
  EXPECT_EQ(d.PolylinesInStyle(VibPlot::StyleHighlight), 1);
  EXPECT_EQ(d.PolylinesInStyle(VibPlot::StyleDihedral), 1);
}

TEST(VibPlot, CoordinateHighlightsByType) {
  // A non-planar molecule with every coordinate type; X is a dummy atom
  // that fixes the plane of the straight bend C-N-D.
  std::vector<std::pair<std::string, TXYZ>> cart = {
      {"C", {0.02, -0.01, 0.03}},  {"H1", {1.05, 0.1, 0.2}},
      {"H2", {-0.4, 0.95, -0.15}}, {"H3", {-0.35, -0.6, 0.85}},
      {"N", {-0.3, -0.4, -1.4}},   {"H4", {0.5, -0.8, -1.9}},
      {"H5", {-1.1, 0.1, -1.8}},   {"D", {}}};
  // D lies on the C-N line extended: C-N-D is straight.
  const TXYZ &c0 = cart[0].second, &n0 = cart[4].second;
  for (size_t k = 0; k < 3; ++k)
    cart[7].second[k] = n0[k] + 0.9 * (n0[k] - c0[k]);
  std::vector<std::pair<std::string, double>> masses;
  std::map<std::string, TXYZ> atoms;
  std::vector<std::string> rows;
  for (const auto& [name, p] : cart) {
    masses.push_back({name, 1.0});
    atoms[name] = p;
    rows.push_back(Atom(name, p[0], p[1], p[2]));
  }
  atoms["X"] = {1.3, 0.2, -1.0};
  rows.push_back(Atom("X", 1.3, 0.2, -1.0));
  TFF m(masses, 1);
  m.Geometry(rows);
  m.Internal({"stretch\tC\tH1", "bend\tH1\tC\tH2", "bend\tC\tN\tD\tX", "plane\tC\tH1\tH2\tH3",
              "bondplane\tN\tC\tH4\tH5", "torsion\tH1\tC\tN\tH4", "torsion\tC\tN", "wag\tC\tH1",
              "stretch\tC\tH2", "stretch\tC\tH3", "stretch\tN\tH5", "stretch\tN\tD"});
  m.IC->MakeBMatrix(m.X, false);
  ASSERT_EQ(m.IC->ModeType[7], InternalCoords::TModeType::icError);
  struct TCase {
    const char* What;
    int32_t Coordinate;
    std::vector<std::pair<std::string, std::string>> Joins;
  };
  const std::vector<TCase> cases = {
      {"stretch", 1, {{"C", "H1"}}},
      {"bend", 2, {{"H1", "C"}, {"C", "H2"}}},
      {"linear bend", 3, {{"C", "N"}, {"N", "D"}, {"C", "X"}, {"N", "X"}, {"D", "X"}}},
      {"plane", 4, {{"C", "H1"}, {"C", "H2"}, {"C", "H3"}}},
      {"bondplane", 5, {{"N", "C"}}},
      {"torsion", 6, {{"H1", "C"}, {"C", "N"}, {"N", "H4"}}},
      // Every neighbour of C (not N) and of N (not C) once; D lies on the
      // straight C-N-D and makes no chain.
      {"general torsion",
       7,
       {{"C", "N"}, {"C", "H1"}, {"C", "H2"}, {"C", "H3"}, {"N", "H4"}, {"N", "H5"}}},
      {"in error", 8, {}},
      {"past the last", 13, {}},
      {"none", -1, {}},
  };
  for (const TCase& c : cases) {
    const VibPlot::TPlotRequest r = Request(m.G);
    TDrawing d([&](TGraphM& g) {
      VibPlot::PlotZMatrix(g, r, [&](TGraphM& gg, const auto& rr) {
        VibPlot::CoordinateHighlight(gg, rr, *m.IC, c.Coordinate);
      });
    });
    ExpectJoins(Segments(d.Lines()), atoms, c.Joins, c.What);
    EXPECT_EQ(d.PolylinesInStyle(VibPlot::StyleHighlight), int(c.Joins.size())) << c.What;
    const auto polygons = d.Of(K::Polygon);
    if (std::string(c.What) != "bondplane") {
      EXPECT_TRUE(polygons.empty()) << c.What;
      continue;
    }
    // The reference plane: a closed outline through N, H4, H5 and back to N.
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_FALSE(polygons[0]->Filled);
    EXPECT_EQ(polygons[0]->PenColour, d.Graph.GetLineStyles(VibPlot::StyleHighlight).Colour());
    const std::vector<std::string> through = {"N", "H4", "H5", "N"};
    ASSERT_EQ(polygons[0]->Points.size(), through.size());
    for (size_t k = 0; k < through.size(); ++k) {
      const auto p = At(atoms, through[k]);
      EXPECT_NEAR(polygons[0]->Points[k].X, d.Graph.ProcX(p.first), 1e-6) << through[k];
      EXPECT_NEAR(polygons[0]->Points[k].Y, d.Graph.ProcY(p.second), 1e-6) << through[k];
    }
  }
}

TEST(VibPlot, TorsionAboutABondWithTwoNeighboursOnEachSide) {
  const std::vector<std::pair<std::string, TXYZ>> cart = {
      {"N1", {0, 0, 0}},          {"N2", {0, 0, 1.45}},      {"H1", {0.95, 0.1, -0.3}},
      {"H2", {-0.4, 0.85, -0.3}}, {"H3", {-0.9, 0.3, 1.75}}, {"H4", {0.2, -0.95, 1.8}}};
  std::vector<std::pair<std::string, double>> masses;
  std::map<std::string, TXYZ> atoms;
  std::vector<std::string> rows;
  for (const auto& [name, p] : cart) {
    masses.push_back({name, 1.0});
    atoms[name] = p;
    rows.push_back(Atom(name, p[0], p[1], p[2]));
  }
  TFF m(masses, 1);
  m.Geometry(rows);
  m.Internal({"stretch\tN1\tN2", "stretch\tN1\tH1", "stretch\tN1\tH2", "stretch\tN2\tH3",
              "stretch\tN2\tH4", "torsion\tN1\tN2"});
  m.IC->MakeBMatrix(m.X, false);
  ASSERT_EQ(m.IC->ErrorText, "");
  const VibPlot::TPlotRequest r = Request(m.G);
  TDrawing d([&](TGraphM& g) {
    VibPlot::PlotZMatrix(
        g, r, [&](TGraphM& gg, const auto& rr) { VibPlot::CoordinateHighlight(gg, rr, *m.IC, 6); });
  });
  ExpectJoins(Segments(d.Lines()), atoms,
              {{"N1", "N2"}, {"N1", "H1"}, {"N1", "H2"}, {"N2", "H3"}, {"N2", "H4"}},
              "general torsion");
}

TEST(VibPlot, ArrowsScaleWithTheMagnification) {
  TFF w = Water();
  w.IC->MakeBMatrix(w.X, false);
  ASSERT_EQ(w.IC->ErrorText, "");
  std::vector<std::vector<TBlock>> drawn;
  for (double magnification : {0.5, 1.0}) {
    VibPlot::TPlotRequest r = Request(w.G);
    r.B = w.IC->BMatrix.get();
    r.Row = 3; // the bend moves all three atoms
    r.Magnification = magnification;
    TDrawing d([&](TGraphM& g) { VibPlot::PlotZMatrix(g, r); });
    drawn.push_back(d.Lines());
  }
  // Shaft and one head stroke, then the other head stroke, for each atom.
  ASSERT_EQ(drawn[0].size(), 6u);
  ASSERT_EQ(drawn[1].size(), drawn[0].size());
  for (size_t b = 0; b < drawn[0].size(); ++b) {
    ASSERT_EQ(drawn[0][b].size(), drawn[1][b].size());
    for (size_t k = 1; k < drawn[0][b].size(); ++k) {
      EXPECT_NEAR(drawn[1][b][k].X - drawn[1][b][0].X, 2 * (drawn[0][b][k].X - drawn[0][b][0].X),
                  1e-12);
      EXPECT_NEAR(drawn[1][b][k].Y - drawn[1][b][0].Y, 2 * (drawn[0][b][k].Y - drawn[0][b][0].Y),
                  1e-12);
    }
  }
  // Each shaft starts at its atom and is the B row's displacement, seen in
  // the plane (x across, y up).
  const TMatrix& B = *w.IC->BMatrix;
  for (size_t a = 0; a < 3; ++a) {
    const TBlock& shaft = drawn[1][2 * a];
    const auto& atom = w.G->Atoms[a];
    EXPECT_NEAR(shaft[0].X, atom.Input[0], 1e-12);
    EXPECT_NEAR(shaft[0].Y, atom.Input[1], 1e-12);
    EXPECT_NEAR(shaft[1].X - shaft[0].X, B(3, 3 * atom.Nucleus + 1), 1e-12);
    EXPECT_NEAR(shaft[1].Y - shaft[0].Y, B(3, 3 * atom.Nucleus + 2), 1e-12);
  }
}
