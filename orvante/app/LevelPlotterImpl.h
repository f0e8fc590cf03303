// The state one manifold's plot shares between its steps.
#pragma once

#include <string>
#include <vector>

#include "orvante/app/LevelPlotter.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "wutils/Gmarks.h"
#include "wutils/GraphM.h"

// A plain pair without defaults, so a point declared without an initialiser holds indeterminate
// values until X and Y are set.
struct TCurvePoint {
  double X, Y;
};
struct TMarkRecord {
  double X, Y;
  TGraphicsColor Colour;
  TMarkType Type;
};
struct TStateLabel {
  double X, Y;
  std::string Text;
  bool Right;
};

struct TLevelPlotter::TManifoldPlot {
  // The graph is held by reference: it must outlive this object, and the reference member rules
  // out assigning one plot to another.
  explicit TManifoldPlot(TGraphM& g) : G(g) {}
  TGraphM& G;
  // These pointers start null, and the struct has no destructor of its own, so it frees none of
  // them.
  TManifold* Manifold = nullptr;
  TState* State = nullptr;
  TMolecule* Molecule = nullptr;
  TSimulation* Simulation = nullptr;
  TStaticFields Fields;
  bool HasField = false;
  bool IncludePerturbations = true, ShowPoints = true, ShowLines = true;
  bool ASelected = false, BSelected = false;
  int32_t Symmetry = -1, ASelect = 0, BSelect = 0;
  uint8_t Spins = 0;
  int32_t XMin = 0, XMax = 0, Code = 0;
  TQnoType Kind = TQnoType::qtJ;
  double Reduction = 0, YMin = 0, YMax = 0;
  bool JoinHighest = false, TrackQuanta = false, TrackState = false, AltPlot = false, Field = false,
       JoinObs = false;
  double ErrorMultiplier = 1;
  int32_t LabelsStyle = 0;
  TQuantumNumberFormat Format = TQuantumNumberFormat::qftJ;
  // The default world range is the unit square, so neither its width nor its height is zero before
  // other limits are set.
  double WorldX1 = 0, WorldX2 = 1, WorldY1 = 0, WorldY2 = 1;
  int32_t Problems = 0;
  int32_t Pass = -1, MaxPass = -1;
  std::string CurveLabel;
  TGraphicsColor CurveColour = GStyles::gcBlack;
  std::vector<TCurvePoint> Curve;
  std::vector<TMarkRecord> Marks;
  size_t MarksFrom = 0;
  std::vector<TStateLabel> Labels;
};
