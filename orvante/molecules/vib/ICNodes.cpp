// The coordinate nodes' common base: the link to the state and its geometry,
// atom names in messages, the clearing every calculation starts with, and
// the start-up registration of the three coordinate classes.
#include <algorithm>

#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/node/MNodeFunc.h"
#include "orvante/node/MNodeRegistry.h"
#include "orvante/node/ShellServices.h"
#include "utils/Lapack.h"

// Provides what the coordinate nodes share: class information, the links to their state and
// geometry, and the matrix product used by the analysis. ElectronicState finds the state,
// GetZMatrix caches the geometry node until UpdateObjectChain drops it, and ApplyToState hands
// LMatrix and Lambda over once a calculation has filled them. ClearArrays resets such results
// before the next run. Init registers the three coordinate classes and the functions that are
// called by name.
ORV_CLASS_INFO(TlMatrixMNode, "")
ORV_CLASS_INFO(TMNodeWithFMatrix, "")
ORV_CLASS_INFO(TInternalCoords, ",InPrincipalAxis=False",
               Props::Flag("InPrincipalAxis", sInPrincipalAxis))
ORV_CLASS_INFO(TCartesianDisplacements, ",InPrincipalAxis=False,Normalize=False",
               Props::Flag("InPrincipalAxis", sInPrincipalAxis),
               Props::Flag("Normalize", sNormalize))
ORV_CLASS_INFO(TSymmetryCoords, ",Normalize=False,PreserveS=False",
               Props::Flag("Normalize", sNormalize), Props::Flag("PreserveS", sPreserveS))

namespace {
const char* const HelpActive = "If this object is to be used.";
const char* const HelpNormalize = "If true, normalize input symmetry co-ordinate coefficients";
} // namespace

// ---------------------------------------------------------------------------
// TlMatrixMNode

TlMatrixMNode::~TlMatrixMNode() = default;

// An owner takes precedence; Context serves a node that has none. Anything but a TElectronicState
// throws, so callers can use the result without a null test.
TElectronicState* TlMatrixMNode::ElectronicState() const {
  TMNode* o = Owner() ? Owner() : Context;
  auto* s = dynamic_cast<TElectronicState*>(o);
  if (!s) throw EInvalidCast("Invalid class typecast");
  return s;
}

// Looks the node up on first use and keeps the pointer. The result is null if the state returns
// something that is not a TzMatrix, and the next call then searches again.
TzMatrix* TlMatrixMNode::GetZMatrix() {
  if (!GeometryNode) {
    TElectronicState* s = ElectronicState();
    // The chain follows the children as they are now: one built before a
    // node was added would offer a default node in its place.
    (void)s->UpdateObjectChain();
    // Assigned after the chain update, so a reset of the pointer during that update does no harm.
    GeometryNode = dynamic_cast<TzMatrix*>(s->ForceFieldNode(&TzMatrix::StaticClassInfo()));
  }
  return GeometryNode;
}

void TlMatrixMNode::UpdateObjectChain() {
  GeometryNode = nullptr;
}

// The argument counts from 1 and picks an entry of CurrentAtoms, which holds atom indices from 0:
// with CurrentAtoms = {2, 0}, Percent(1) is the name of the third atom. GeometryNode is read
// without being fetched, so the base class answers while it is null or when an index is out of
// range.
std::string TlMatrixMNode::Percent(int32_t i) const {
  if (i >= 1 && size_t(i) <= CurrentAtoms.size() && GeometryNode) {
    const int32_t a = CurrentAtoms[size_t(i - 1)];
    if (a >= 0 && a < GeometryNode->NAtoms()) return GeometryNode->Atoms[size_t(a)].Name;
  }
  return TNotifyingActiveMNodeWithArray::Percent(i);
}

// Results and messages go together, so an old error is not taken for one of the next run.
// Generation rises, so a value saved earlier no longer matches. GeometryNode stays, being a link
// and not a result.
void TlMatrixMNode::ClearArrays() {
  LMatrix.reset();
  Lambda.reset();
  Warnings.clear();
  ErrorText.clear();
  ErrorCount = 0;
  ++Generation;
  TNotifyingActiveMNodeWithArray::ClearArrays();
}

std::string TlMatrixMNode::HelpOnSetting(int32_t i) const {
  if (i == sActive) return HelpActive;
  return TNotifyingActiveMNodeWithArray::HelpOnSetting(i);
}

// Does nothing unless both the l matrix and its eigenvalues exist.
void TlMatrixMNode::ApplyToState(bool InPrincipalAxis, bool Show) {
  if (!LMatrix || !Lambda) return;
  // Lambda counts from 1, the vector handed to the state from 0.
  std::vector<double> l(size_t(Lambda->Size()));
  for (int32_t i = 1; i <= Lambda->Size(); ++i)
    l[size_t(i - 1)] = (*Lambda)[i];
  // Recorded before the hand-over, so code called back from the state finds the axis choice that
  // belongs to these modes.
  LInPrincipalAxis = InPrincipalAxis;
  // A copy: a listener that recalculates this node while the state takes
  // the modes would free the matrix under it.
  const TMatrix L(*LMatrix);
  ElectronicState()->ApplyLMatrix(l, L, InPrincipalAxis, Show, GetZMatrix());
}

// ---------------------------------------------------------------------------
// Help and commands of the three coordinate classes

std::string TInternalCoords::HelpOnSetting(int32_t i) const {
  if (i == sInPrincipalAxis)
    return "True to calculate Cartesian displacements in Principal Axis System.";
  return TMNodeWithFMatrix::HelpOnSetting(i);
}

std::string TCartesianDisplacements::HelpOnSetting(int32_t i) const {
  if (i == sInPrincipalAxis) return "True if displacements are in Principal Axis System.";
  if (i == sNormalize) return HelpNormalize;
  return TlMatrixMNode::HelpOnSetting(i);
}

std::string TSymmetryCoords::HelpOnSetting(int32_t i) const {
  if (i == sNormalize) return HelpNormalize;
  if (i == sPreserveS) return "Try and keep normal modes in same order as symmetry co-ordinates";
  return TMNodeWithFMatrix::HelpOnSetting(i);
}

void TInternalCoords::ShowInternalCoords() {
  Global::Shell().ConnectInternalCoordsForm(this);
}
void TCartesianDisplacements::ShowCartesianDisplacements() {
  Global::Shell().ConnectCartesianDisplacementsForm(this);
}
void TSymmetryCoords::ShowSymmetryCoords() {
  Global::Shell().ConnectSymmetryCoordsForm(this);
}

// The handler captures this, so it must not be run after the node is destroyed.
void TInternalCoords::AddHandlers() {
  TMNodeWithFMatrix::AddHandlers();
  AddHandler("View...", "View and edit internal co-ordintes", [this] { ShowInternalCoords(); });
}
void TCartesianDisplacements::AddHandlers() {
  TlMatrixMNode::AddHandlers();
  AddHandler("View...", "View and edit cartesian displacements",
             [this] { ShowCartesianDisplacements(); });
}
void TSymmetryCoords::AddHandlers() {
  TMNodeWithFMatrix::AddHandlers();
  AddHandler("View...", "View and edit symmetry co-ordinates", [this] { ShowSymmetryCoords(); });
}

// ---------------------------------------------------------------------------
// Products and start-up

TMatrix InternalCoords::Times(const TMatrix& A, const TMatrix& B, bool TransA, bool TransB) {
  // m by n is the size of the product after transposition; k and kb are the inner lengths that
  // must match. For A of 9 by 3 with TransA and B of 9 by 9, m = 3, k = kb = 9 and n = 9.
  const int32_t m = TransA ? A.ColCount() : A.RowCount();
  const int32_t k = TransA ? A.RowCount() : A.ColCount();
  const int32_t kb = TransB ? B.ColCount() : B.RowCount();
  const int32_t n = TransB ? B.RowCount() : B.ColCount();
  if (k != kb) throw Exception("InternalCoords.Times: matrix sizes differ");
  TMatrix C(m, n);
  // An empty product returns before GetPointer(1, 1) is asked for an element that does not exist.
  if (m == 0 || n == 0) return C;
  // A sum over no terms is zero, so the elements are set here without calling BLAS.
  if (k == 0) {
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= m; ++i)
        C.SetValue(i, j, 0);
    return C;
  }
  // Leading dimensions are the stored row counts, whether or not a factor is transposed, and BLAS
  // requires at least 1.
  const LapackInt mm = m, nn = n, kk = k, lda = std::max(1, A.RowCount()),
                  ldb = std::max(1, B.RowCount()), ldc = m;
  Lapack::DGEMM(TransA, TransB, mm, nn, kk, A.GetPointer(1, 1), lda, B.GetPointer(1, 1), ldb,
                C.GetPointer(1, 1), ldc);
  return C;
}

void InternalCoords::Init() {
  MNode::RegisterClass<TInternalCoords, TElectronicState>();
  MNode::RegisterClass<TCartesianDisplacements, TElectronicState>();
  MNode::RegisterClass<TSymmetryCoords, TElectronicState>();
  MNodeFunc::Register<TCartesianDisplacements, &TCartesianDisplacements::CalculateFromL>(
      "CalculateFromL");
  // The cast selects the overload of CalculateF that takes two flags.
  MNodeFunc::Register<TSymmetryCoords, static_cast<void (TSymmetryCoords::*)(bool, bool)>(
                                           &TSymmetryCoords::CalculateF)>("CalculateF");
  MNodeFunc::Register<TInternalCoords, &TInternalCoords::CalculateFFromF>("CalculateFfromF");
}
