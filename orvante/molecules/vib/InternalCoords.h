// The normal-coordinate analysis of an electronic state: internal
// coordinates over the atoms of its geometry, Cartesian-displacement and
// symmetry coordinates built on them, the force constants over each, and
// the normal modes, l matrix and vibrational perturbations they give.
// Errors are recorded in each node's error text, never raised to the user.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "utils/MatrixVec.h"

class TInternalCoords;
class TCartesianDisplacements;

// One extra potential term of a force-constant table: a product of the
// listed coordinates between two electronic states.
struct TPotentialTerm {
  TElectronicState* Bra = nullptr;
  TElectronicState* Ket = nullptr;
  double Value = 0;
  std::vector<int32_t> Modes;
};

// One nonzero element of a symmetric force-constant matrix (1-based).
struct TForceElement {
  double Value = 0;
  std::array<int32_t, 2> Index{};
};

// The common base of the coordinate nodes: the L matrix and eigenvalues a
// node computes, its warnings, and the atoms of the coordinate being read,
// which "%%n" in a message names.
class TlMatrixMNode : public TNotifyingActiveMNodeWithArray {
  ORV_CLASS(TlMatrixMNode, TNotifyingActiveMNodeWithArray)
public:
  using TNotifyingActiveMNodeWithArray::TNotifyingActiveMNodeWithArray;
  ~TlMatrixMNode() override;

  // The owner (or, for a default node, its context) as an electronic state.
  TElectronicState* ElectronicState() const;
  TzMatrix* GetZMatrix();
  // Forgets the cached links; the state calls it when its chain may differ.
  virtual void UpdateObjectChain();
  std::string Percent(int32_t i) const override;
  void ClearArrays() override;
  std::string HelpOnSetting(int32_t i) const override;
  // The state takes LMatrix and Lambda; the axis flag is remembered here.
  void ApplyToState(bool InPrincipalAxis, bool Show);

  TzMatrix* GeometryNode = nullptr; // not owned
  std::vector<int32_t> CurrentAtoms;
  std::unique_ptr<TMatrix> LMatrix;
  std::unique_ptr<TColumnVector> Lambda;
  std::string Warnings;
  int32_t Generation = 0;
  bool LInPrincipalAxis = false;
};

// A coordinate node with a force-constant table (the node's second table).
class TMNodeWithFMatrix : public TlMatrixMNode {
  ORV_CLASS(TMNodeWithFMatrix, TlMatrixMNode)
public:
  using TlMatrixMNode::TlMatrixMNode;
  ~TMNodeWithFMatrix() override;

  void MakeFMatrix(int32_t n, const std::string& Name, bool Show, TShowName Names);
  // The table rewritten from the nonzero elements of the symmetric M.
  void LoadF(const TMatrix& M);
  void SortF(bool ByValue);
  // Force constants from the state's normal modes: f over the coordinates
  // of B and, with U, F over the symmetry coordinates U B.
  // Returns the result (F with U, else f); nullptr when there is none.
  std::unique_ptr<TMatrix> CalculateF(TShowName NamesInt, TShowName NamesSym, const TMatrix* B,
                                      const TMatrix* U, bool InPrincipalAxis, bool Show, bool Load);
  void ClearArrays() override;

  std::unique_ptr<TMatrix> FMatrix;
  std::unique_ptr<TMatrix> LinearTerms;
  std::vector<TPotentialTerm> PotentialTerms;

protected:
  // The state of that name in the own manifold; the own state for an empty
  // name or, with an error recorded, for an unknown one.
  TElectronicState* FindState(const std::string& Name, int32_t Row, int32_t Col,
                              const std::string& Cell);
  // T (coordinates × modes) inverted into force constants; nullptr (with
  // the error recorded) when it cannot be.
  std::unique_ptr<TMatrix> InvertTransformation(const TMatrix& T, const std::string& Short,
                                                const std::string& FTitle, const std::string& Title,
                                                const std::string& InverseTitle, TShowName Names,
                                                bool Show);
};

namespace InternalCoords {

enum class TModeType : uint8_t {
  icStretch,
  icBend,
  icLinBend,
  icPlaneSym,
  icPlaneGen,
  icTorsion,
  icGenTorsion,
  icError
};
using T4Integers = std::array<int32_t, 4>;

// Co-incident and parallel tests on lengths of difference and cross vectors.
inline constexpr double LinearTest = 1e-10;

// The full 3N × 3N mass-weighted Cartesian eigenvector matrix of the force
// field F over the coordinates of B, eigenvalues (descending) into Lambda;
// nullptr when B or F is absent.
std::unique_ptr<TMatrix> MakeLMatrix(std::unique_ptr<TColumnVector>& Lambda,
                                     TElectronicState* State, const TMatrix* B, const TMatrix* F,
                                     bool Show, bool Update, bool Create, TShowName Names);
// Diagonalises the symmetric M in place; eigenvalues descending into E.
void EigenGF(TMatrix& M, std::unique_ptr<TColumnVector>& E, double Tol, bool Show, TShowName Names,
             int32_t Width);
// The dimensionless normal coordinates of the first columns of L and the
// extra potential terms in them.
void ShowDimemsionless(std::unique_ptr<TMatrix> L, const TMatrix& B, const TColumnVector& Lambda,
                       TElectronicState* State, TShowName Names, bool Show, bool Update,
                       bool Create);
// C := A × B, and the transposed forms, through dgemm.
TMatrix Times(const TMatrix& A, const TMatrix& B, bool TransA = false, bool TransB = false);

// Registers the three coordinate classes under the electronic state and
// their methods callable by name (after the geometry node's start-up).
void Init();

} // namespace InternalCoords

class TInternalCoords : public TMNodeWithFMatrix {
  ORV_CLASS(TInternalCoords, TMNodeWithFMatrix)
public:
  enum TIndex : int32_t { sInPrincipalAxis = 2 };
  using TMNodeWithFMatrix::TMNodeWithFMatrix;
  ~TInternalCoords() override;

  bool InPrincipalAxis() const { return GetFlag(sInPrincipalAxis); }
  void MakeBMatrix(TElectronicState* State, bool Show);
  std::string NameR(int32_t i) const;
  TShowName NameRFn() const {
    return [this](int32_t i) { return NameR(i); };
  }
  void MakeL(bool Show, bool Update, bool Create);
  std::string Apply(bool Show) override;
  void Prepare(bool Show);
  void ClearArrays() override;
  void CalculateF(bool Show, bool Load);
  using TMNodeWithFMatrix::CalculateF;
  void CalculateFFromF(bool Show, bool Load);
  void MakeExtraTerms(const TMatrix& dint, bool Show, bool Update, bool Create);
  void ShowInternalCoords();

  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::string HelpOnSetting(int32_t i) const override;
  void AddHandlers() override;

  int32_t NCoords = 0;
  int32_t NLinearBends = 0;
  std::unique_ptr<TMatrix> BMatrix;
  std::vector<int32_t> RowToCoord;
  std::vector<InternalCoords::T4Integers> Atoms;
  std::vector<std::vector<int32_t>> AtomLists;
  std::vector<InternalCoords::TModeType> ModeType;

private:
  struct TBuild;
  bool FindAtoms(TBuild& b, int32_t row, int32_t c, int32_t n, bool lastOptional,
                 bool secondLastOptional, int32_t& found);
  bool AddTorsion(TBuild& b, int32_t row, int32_t c, const std::array<int32_t, 4>& geo,
                  bool report);
};

class TCartesianDisplacements : public TlMatrixMNode {
  ORV_CLASS(TCartesianDisplacements, TlMatrixMNode)
public:
  enum TIndex : int32_t { sInPrincipalAxis = 2, sNormalize };
  using TlMatrixMNode::TlMatrixMNode;
  ~TCartesianDisplacements() override;

  bool InPrincipalAxis() const { return GetFlag(sInPrincipalAxis); }
  TInternalCoords* GetInternalCoords();
  void UpdateObjectChain() override;
  void MakeBMatrix(TElectronicState* State, bool Show);
  std::string NameB(int32_t i);
  TShowName NameBFn() {
    return [this](int32_t i) { return NameB(i); };
  }
  void MakeL(bool Show, bool Update, bool Create);
  std::string Apply(bool Show) override;
  void Prepare(bool Show);
  void CheckBMatrix(bool Show, bool Fix);
  void UpdateBMatrix(const TMatrix& M, const std::vector<bool>& Rows, bool Show);
  void CalculateFromL(bool Show, bool Load);
  void ClearArrays() override;
  void ShowCartesianDisplacements();
  std::string HelpOnSetting(int32_t i) const override;
  void AddHandlers() override;

  TInternalCoords* InternalCoordsNode = nullptr; // not owned
  std::unique_ptr<TMatrix> BMatrix;
  std::vector<int32_t> RowToCoord;
  std::vector<bool> DirectRows;
};

class TSymmetryCoords : public TMNodeWithFMatrix {
  ORV_CLASS(TSymmetryCoords, TMNodeWithFMatrix)
public:
  enum TIndex : int32_t { sNormalize = 2, sPreserveS };
  using TMNodeWithFMatrix::TMNodeWithFMatrix;
  ~TSymmetryCoords() override;

  TCartesianDisplacements* GetCartesianDisplacements();
  void UpdateObjectChain() override;
  void MakeLMatrix(TElectronicState* State, bool Show, bool Update, bool Create, bool CheckOnly);
  void MakeLMatrix(TElectronicState* State, bool Show, TCartesianDisplacements* CD);
  void MakeU(TCartesianDisplacements* CD);
  std::unique_ptr<TMatrix> InvertU(bool Show);
  static std::string NameS(int32_t i) { return "S" + std::to_string(i); }
  std::string Apply(bool Show) override;
  void Prepare(bool Show);
  void CalculateF(bool Show, bool Load);
  using TMNodeWithFMatrix::CalculateF;
  void ClearArrays() override;
  void ShowSymmetryCoords();
  std::string HelpOnSetting(int32_t i) const override;
  void AddHandlers() override;

  TCartesianDisplacements* CartesianDisplacements = nullptr; // not owned
  std::unique_ptr<TMatrix> UMatrix, BsMatrix, GMatrix, CMatrix, LsMatrix;
  std::vector<TForceElement> ForceElements;
  std::vector<int32_t> SymmetryRows;

private:
  void ShowPED(const TMatrix& F, const TMatrix& L, TShowName Names, const std::string& Suffix);
};
