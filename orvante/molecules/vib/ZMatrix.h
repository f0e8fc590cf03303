// The geometry of an electronic state: a table of atoms given as a Z matrix
// or as Cartesian positions (with dummy atoms), evaluated into positions,
// the centre of mass, principal moments, rotational constants and principal
// axes; the mass-weighted rigid rows and mass scaling the normal-coordinate
// work needs; and the small vector helpers shared with the coordinate nodes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvante/engine/MNodeExprTables.h"

class TMatrix;
class TElectronicState;

namespace ZMatrix {

using TXYZ = std::array<double, 3>;

// Moments (amu Å²) at most this are taken as zero: no rotation about that axis.
inline constexpr double LINEARTEST = 1e-10;

// |A − B|; D receives A − B.
double Diff(const TXYZ& A, const TXYZ& B, TXYZ& D);
double Diff(const TXYZ& A, const TXYZ& B);
// The angle A–B–C at B, radians.
double Angle(const TXYZ& A, const TXYZ& B, const TXYZ& C);
// Angle j (1-based) of N nuclei: the ordered triples of distinct nuclei
// (a, b, c) with b the vertex, a running slowest and c fastest.
void AngleIndex(int32_t j, int32_t N, int32_t& a, int32_t& b, int32_t& c);
// Tol := Tol × the largest magnitude of M (lower triangle when Symmetric);
// every non-zero element below it is zeroed (with its mirror when Symmetric).
// Kept counts the non-zero elements left; returns the number zeroed.
int32_t TrimSmall(TMatrix& M, double& Tol, int32_t& Kept, bool Symmetric);

// Registers the geometry node under the electronic state and its methods
// callable by name (after the vibrating molecule's own start-up).
void Init();

} // namespace ZMatrix

// A table node whose derived data views redraw from: ClearArrays fixes the
// print width, and listeners hear when a calculation changed what it derived.
class TNotifyingActiveMNodeWithArray : public TActiveMNodeWithArray {
  ORV_CLASS(TNotifyingActiveMNodeWithArray, TActiveMNodeWithArray)
public:
  using TActiveMNodeWithArray::TActiveMNodeWithArray;
  ~TNotifyingActiveMNodeWithArray() override;

  // Sets Width: the root mixture's precision + 6, or 10 without one.
  void ClearArrays() override;
  // A listener is known by its owner, so a view removes only its own.
  void AddListener(const void* owner, std::function<void()> call);
  void RemoveListener(const void* owner);
  void NotifyListeners();
  // A cell of the main table (or of the second one, F) set as a window typed
  // it: the table grows to reach it and loses its trailing blank cells, and
  // the node is marked modified and announces the change. Row and Col from 0.
  void SetCell(bool F, int32_t Row, int32_t Col, const std::string& Text);

  int32_t Width = 10;

private:
  std::vector<std::pair<const void*, std::function<void()>>> m_listeners;
};

class TzMatrix : public TNotifyingActiveMNodeWithArray {
  ORV_CLASS(TzMatrix, TNotifyingActiveMNodeWithArray)
public:
  // The seven cells of a row.
  enum TColumn : int32_t { cLabel, cDistRef, cDist, cAngleRef, cAngle, cDihedralRef, cDihedral };
  struct TAtom {
    std::string Name;
    int32_t Nucleus = -1; // −1 for a dummy atom
    double Mass = 0;      // amu
    ZMatrix::TXYZ Input{}, Principal{};
  };
  using TNotifyingActiveMNodeWithArray::TNotifyingActiveMNodeWithArray;
  ~TzMatrix() override;

  void ClearArrays() override;
  // Evaluates the table (or the state's nuclei when it is empty), then the
  // centre of mass and principal axes; returns the error text, empty on
  // success. A failed evaluation leaves no atoms.
  std::string Apply(bool Show) override;
  std::string Apply(bool Show, bool InPrincipalAxis);
  bool FindCofM(bool Evaluate);
  void FindPrincipalAxes(bool Show);
  // The next real atom after index i (start with −1); −1 after the last.
  int32_t NextRealAtom(int32_t i) const;
  // The atom named (any case) or numbered (1-based) by Text; −1 for neither.
  int32_t FindAtom(const std::string& Text) const;
  // Writes the references of the table as row numbers.
  void NumberAtoms();
  // Rows FirstRow… of M (3N columns) get the mass-weighted rigid rotations
  // (about the axes with a moment) and the three translations, in the input
  // axes unless InPrincipalAxis; Grow lets M gain rows. Returns the count.
  int32_t AddRT(TMatrix& M, int32_t FirstRow, bool InPrincipalAxis, bool Grow);
  // Column 3n + c of M times m_n^(Power/2).
  void MassScale(TMatrix& M, int32_t Power) const;
  // The positions (principal or input axes) into the state's nuclei.
  void ApplyToStateEx(bool InPrincipalAxis, bool Show, TElectronicState* State);
  // The table as Cartesian rows from the state's nuclei; Evaluate applies it.
  void SetFromState(TElectronicState* State, bool Evaluate);
  // SetFromState of the state of that name in the same molecule.
  void LoadFromState(const std::string& StateName);
  void ShowZMatrix();
  void AddHandlers() override;

  // The state the geometry describes (the owner or the dummy's context).
  TElectronicState* State() const;
  int32_t NAtoms() const { return int32_t(Atoms.size()); }
  double TotalMass() const;

  std::vector<TAtom> Atoms;
  ZMatrix::TXYZ CofM{};
  ZMatrix::TXYZ Moments{};             // amu Å², axis order x, y, z
  ZMatrix::TXYZ RotationalConstants{}; // cm⁻¹, 0 for a zero moment
  // Principal to input axes: column k is principal axis k in input axes.
  std::array<ZMatrix::TXYZ, 3> Axes{};
  int32_t NRotations = 0;
  std::string RotationAxes; // the letters of the axes with a rotation
  bool HasPrincipalAxes = false;

private:
  bool ReadTable();
  void TakeNuclei();
  int32_t ResolveReference(int32_t row, int32_t col, const std::string& cell);
};
