// The Dushinsky matrix and the displacements of a Franck-Condon moment:
// from the user's angles and displacements, or from the two states'
// geometries and l matrices with the rotation that best aligns the two
// structures; and their decomposition into plane rotations, which can be
// written back into the mode changes.
#include <cmath>
#include <new>
#include <numbers>
#include <string>

#include "lutils/Units.h"
#include "orvante/engine/Decomp.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "utils/EigLA.h"
#include "utils/MatrixOps.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace Vib {

// A must have as many columns as B has rows; this is not checked here. The inner loop runs down
// one column of the result, which is contiguous in memory, and adds to it, so the result has to be
// zeroed first.
std::unique_ptr<TMatrix> Times(const TMatrix& A, const TMatrix& B) {
  const int32_t n = A.RowCount(), m = B.ColCount(), k = A.ColCount();
  auto r = std::make_unique<TMatrix>(n, m);
  r->Zero();
  for (int32_t j = 1; j <= m; ++j)
    for (int32_t l = 1; l <= k; ++l) {
      const double b = B(l, j);
      if (b == 0) continue;
      for (int32_t i = 1; i <= n; ++i)
        *r->GetPointer(i, j) += A(i, l) * b;
    }
  return r;
}

// Gives the product of A transposed with B without forming the transpose. Both need the same
// number of rows.
std::unique_ptr<TMatrix> TransposeTimes(const TMatrix& A, const TMatrix& B) {
  const int32_t n = A.ColCount(), m = B.ColCount(), k = A.RowCount();
  auto r = std::make_unique<TMatrix>(n, m);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= m; ++j) {
      double s = 0;
      for (int32_t l = 1; l <= k; ++l)
        s += A(l, i) * B(l, j);
      r->SetValue(i, j, s);
    }
  return r;
}

std::unique_ptr<TMatrix> Identity(int32_t n) {
  auto r = std::make_unique<TMatrix>(n, n);
  r->Zero();
  for (int32_t i = 1; i <= n; ++i)
    r->SetValue(i, i, 1);
  return r;
}

std::unique_ptr<TColumnVector> Times(const TMatrix& M, const TColumnVector& v) {
  auto r = std::make_unique<TColumnVector>(M.RowCount());
  for (int32_t i = 1; i <= M.RowCount(); ++i) {
    double s = 0;
    for (int32_t j = 1; j <= M.ColCount(); ++j)
      s += M(i, j) * v[j];
    r->SetValue(i, s);
  }
  return r;
}

} // namespace Vib

namespace {

// Bound on a single mass-weighted product of coordinates, below which an atom counts as lying on
// the axis or plane concerned.
constexpr double LINEARTEST = 1e-10;
constexpr double Degrees = std::numbers::pi / 180;

// Trial sign triples of the square root of CᵀC, in the order tried.
constexpr int Signs[8][3] = {{1, 1, 1},  {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1},
                             {-1, 1, 1}, {1, -1, 1},  {1, 1, -1},  {-1, -1, -1}};

// In these groups a rotation about at least one axis keeps the full symmetry, so the principal
// axes of the two structures can be turned against each other. For other groups the axes are taken
// to coincide.
bool RotationApplies(Vib::TPointGroup g) {
  using Vib::TPointGroup;
  return g == TPointGroup::C1 || g == TPointGroup::Ci || g == TPointGroup::Cs ||
         g == TPointGroup::C2h;
}

std::string G15(double x) {
  return FloatToStrPrec(x, 15);
}

} // namespace

// Fills Displacements and Dushinsky for n modes, from geometries when Calculate() holds and there
// are nuclei, otherwise from the mode parameters. SetModes also writes the results back into the
// mode changes.
void TMultidimensionalFCF::PrepareDushinsky(int32_t n, bool Verbose, bool SetModes) {
  ClearMatrices();
  TVibratingMolecule* mol = VibMolecule();
  TextChannel& log = Worker::Log();
  const int width = (BraState ? BraState->Precision : 0) + 6;
  if (!Displacements) Displacements = std::make_unique<TColumnVector>(0);
  Displacements->SetSizeAndClear(n, true);
  if (!Dushinsky) Dushinsky = std::make_unique<TMatrix>(0, 0);
  {
    // Elements already present stay in the top left corner and added modes start unmixed: going
    // from 2 to 3 modes adds a 1 at (3, 3) and zeros beside it.
    const int32_t old = std::min(Dushinsky->RowCount(), Dushinsky->ColCount());
    auto grown = std::make_unique<TMatrix>(n, n);
    grown->Zero();
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t j = 1; j <= n; ++j)
        if (i <= old && j <= old)
          grown->SetValue(i, j, (*Dushinsky)(i, j));
        else if (i == j)
          grown->SetValue(i, i, 1);
    Dushinsky = std::move(grown);
  }
  if (Calculate() && mol && mol->NNuclei() > 0) {
    TzMatrix* gb = BraState->GeometryNode();
    TzMatrix* gk = KetState->GeometryNode();
    const TMatrix* Lb = BraState->lMatrix.get();
    const TMatrix* Lk = KetState->lMatrix.get();
    // Each l matrix needs a column for every mode, since the loops below read columns 1 to n of
    // both.
    if (!Lb || !Lk || Lb->ColCount() < n || Lk->ColCount() < n)
      throw EReportException(ReportException("No l matrix for Franck-Condon calculation in "));
    struct TAtomPair {
      int32_t Row; // 0-based nucleus: rows 3 Row + c of the l matrices
      double Mass;
      ZMatrix::TXYZ Bra, Ket;
    };
    std::vector<TAtomPair> atoms;
    // Atoms are paired by their index in the two geometries, so both must list them in the same
    // order. The counter a numbers the real atoms and stands in for the nucleus where the geometry
    // gives none.
    for (int32_t k = gb->NextRealAtom(-1), a = 0; k >= 0 && a < mol->NNuclei();
         k = gb->NextRealAtom(k), ++a) {
      if (size_t(k) >= gk->Atoms.size())
        throw EReportException(ReportException("Geometries of the two states differ in "));
      const TzMatrix::TAtom& b = gb->Atoms[size_t(k)];
      atoms.push_back(
          {b.Nucleus >= 0 ? b.Nucleus : a, b.Mass, b.Principal, gk->Atoms[size_t(k)].Principal});
    }
    // The axis correlation C(r, c) = Σ m x_bra(c) x_ket(r).
    TMatrix C(3, 3);
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) {
        double s = 0;
        // If no atom contributes along an axis, as for the out-of-plane axis of a planar molecule,
        // the diagonal element becomes 1; a zero there would leave C singular and without an
        // inverse. Each term is tested rather than the sum, so large terms that cancel are not
        // mistaken for an empty axis.
        bool small = true;
        for (const TAtomPair& a : atoms) {
          const double t = a.Mass * a.Bra[size_t(c - 1)] * a.Ket[size_t(r - 1)];
          s += t;
          if (std::fabs(t) >= LINEARTEST) small = false;
        }
        C.SetValue(r, c, r == c && small ? 1.0 : s);
      }
    if (Verbose) C.Write(log, "C matrix", {}, {}, width, -1);
    // The eigenvalues of this symmetric matrix are the squares of the singular values of C. Its
    // eigenvectors, the columns of V, are used below to build its square roots.
    auto CtC = Vib::TransposeTimes(C, C);
    if (Verbose) CtC->Write(log, "CtC matrix", {}, {}, width, -1);
    TColumnVector lambda(3);
    TMatrix V(*CtC);
    EigLA::Eigen(lambda, V, true);
    if (Verbose) {
      lambda.Write(log, "lambda", width, -1);
      V.Write(log, "Rt matrix", {}, {}, width, -1);
    }
    // Invert works in place, so it is given a copy.
    TMatrix Cinv(C);
    MatrixOps::Invert(Cinv);
    if (Verbose) Cinv.Write(log, "C-1", {}, {}, width, -1);
    std::unique_ptr<TMatrix> best;
    double bestTrace = 0;
    int bestTrial = 0;
    const bool rotate = RotationApplies(mol->GetPointGroup());
    // A null M stands for the identity. Rows are counted from 1 while Row starts at 0, so nucleus
    // 1 uses rows 4 to 6 of both l matrices.
    auto dushinskyWith = [&](const TMatrix* M) {
      // L_braᵀ Z L_ket; Z is one 3 x 3 block per atom, so it commutes with
      // the mass weighting.
      auto D = std::make_unique<TMatrix>(n, n);
      for (int32_t i = 1; i <= n; ++i)
        for (int32_t j = 1; j <= n; ++j) {
          double s = 0;
          for (const TAtomPair& a : atoms)
            for (int r = 1; r <= 3; ++r) {
              double z = 0;
              for (int c = 1; c <= 3; ++c)
                z += (M ? (*M)(r, c) : (r == c ? 1.0 : 0.0)) * (*Lk)(3 * a.Row + c, j);
              s += (*Lb)(3 * a.Row + r, i) * z;
            }
          D->SetValue(i, j, s);
        }
      return D;
    };
    // Each trial takes S = V diag(±sqrt(lambda)) Vᵀ, one of the square roots of CᵀC, and M = S
    // C⁻¹. M is then orthogonal and M C = S is symmetric, which is the condition that the ket
    // structure turned by M has no net rotation against the bra.
    for (int k = 0; k < 8; ++k) {
      TMatrix S(3, 3);
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) {
          double s = 0;
          // Rounding can leave a zero eigenvalue slightly negative; the clamp keeps the square
          // root from giving a NaN.
          for (int e = 1; e <= 3; ++e)
            s += V(r, e) * Signs[k][e - 1] * std::sqrt(std::max(0.0, lambda[e])) * V(c, e);
          S.SetValue(r, c, s);
        }
      auto M = Vib::Times(S, Cinv);
      // A rotation by an angle t has trace 1 + 2 cos t: 3 for no turn, -1 for a half turn. The
      // largest trace is thus the smallest turn.
      const double trace = (*M)(1, 1) + (*M)(2, 2) + (*M)(3, 3);
      const double det = MatrixOps::Determinant(*M);
      if (Verbose) {
        M->Write(log,
                 "S trial #" + std::to_string(k + 1) + ", trace = " + G15(trace) +
                     ", determinant = " + G15(det),
                 {}, {}, width, -1);
        dushinskyWith(M.get())->Write(log, "Trial Dushinsky", {}, {}, width, -1);
      }
      // A negative determinant means a reflection, which no motion of the molecule can produce. On
      // equal traces the earlier trial stays.
      if (det > 0 && (!best || trace > bestTrace)) {
        best = std::move(M);
        bestTrace = trace;
        bestTrial = k + 1;
      }
    }
    if (Verbose) log.WriteLn("Using matrix " + std::to_string(bestTrial));
    // Z points into best, which has to outlive its last use, the call that makes the Dushinsky
    // matrix. Null means that the axes are used as they are.
    const TMatrix* Z = rotate ? best.get() : nullptr;
    if (rotate && !best)
      throw EReportException(ReportException("No proper rotation aligns the two states of "));
    if (Z && Verbose) {
      const int32_t N3 = 3 * int32_t(atoms.size());
      TMatrix Zfull(N3, N3);
      Zfull.Zero();
      for (size_t a = 0; a < atoms.size(); ++a)
        for (int r = 1; r <= 3; ++r)
          for (int c = 1; c <= 3; ++c)
            Zfull.SetValue(3 * int32_t(a) + r, 3 * int32_t(a) + c, (*Z)(r, c));
      Zfull.Write(log, "Z", {}, {}, width, -1);
      // Sums m (x_bra × Z x_ket) over the atoms. The components are the antisymmetric parts of Z
      // C, so values near zero confirm the alignment.
      TColumnVector check(3);
      check.Zero();
      for (const TAtomPair& a : atoms) {
        double mk[3];
        for (int r = 0; r < 3; ++r)
          mk[r] = (*Z)(r + 1, 1) * a.Ket[0] + (*Z)(r + 1, 2) * a.Ket[1] + (*Z)(r + 1, 3) * a.Ket[2];
        const auto& b = a.Bra;
        check.SetValue(1, check[1] + a.Mass * (b[1] * mk[2] - b[2] * mk[1]));
        check.SetValue(2, check[2] + a.Mass * (b[2] * mk[0] - b[0] * mk[2]));
        check.SetValue(3, check[3] + a.Mass * (b[0] * mk[1] - b[1] * mk[0]));
      }
      check.Write(log, "Rotation Check", width, -1);
    }
    // The displacement of the ket's equilibrium along the bra's normal
    // coordinates, with the ket structure aligned as the Dushinsky matrix
    // has it (unaligned positions would count the rotation as vibration).
    // The l matrices give amu^1/2 Å; the stored convention of Displacement
    // keeps d²·ω in the project's unit, so the value is rescaled here.
    double toUnit = 1;
    if (auto* mix = dynamic_cast<TMixture*>(Root()))
      toUnit = double(Units::ConversionFactor(TResonanceUnits::cm1, mix->GetEUnits()));
    // Frequencies grow by toUnit, so displacements shrink by its square root: a factor of 4 halves
    // d and leaves d²·ω unchanged. Without a TMixture root, or with a factor that is not positive,
    // no scaling is done.
    const double scale = toUnit > 0 ? 1 / std::sqrt(toUnit) : 1;
    for (int32_t i = 1; i <= n; ++i) {
      double s = 0;
      for (const TAtomPair& a : atoms) {
        // The l matrices refer to mass-weighted coordinates, so each Cartesian shift is multiplied
        // by the square root of the mass before it is projected on the mode.
        const double sm = std::sqrt(a.Mass);
        for (int c = 1; c <= 3; ++c) {
          double xk = a.Ket[size_t(c - 1)];
          if (Z) xk = (*Z)(c, 1) * a.Ket[0] + (*Z)(c, 2) * a.Ket[1] + (*Z)(c, 3) * a.Ket[2];
          s += (*Lb)(3 * a.Row + c, i) * (xk - a.Bra[size_t(c - 1)]) * sm;
        }
      }
      Displacements->SetValue(i, s * scale);
      if (SetModes) Mode(i - 1)->SetParameter(TVibrationalModeChange::pDisplacement, s * scale);
    }
    Dushinsky = dushinskyWith(Z);
  } else {
    Dushinsky = Vib::Identity(n);
    // Mode i holds one angle, in degrees, for each mode before it, so three modes have 0 + 1 + 2 =
    // 3 angles. Plane rotations do not commute in general: changing the order of these loops would
    // give another matrix for the same angles.
    for (int32_t i = 1; i <= n; ++i) {
      TVibrationalModeChange* mi = Mode(i - 1);
      Displacements->SetValue(i, mi->Displacement());
      for (int32_t j = 1; j < i; ++j) {
        const double theta = mi->Angle(j - 1);
        if (theta == 0) continue;
        Decomp::Rotate(*Dushinsky, theta * Degrees, i, j);
      }
    }
  }
  if ((Verbose && n < 20) || SetModes) {
    const double det = MatrixOps::Determinant(*Dushinsky);
    // A product of plane rotations has determinant +1, so a matrix with a negative one has no such
    // decomposition. The matrix itself is kept.
    if (det < 0) {
      log.WriteLn("Determinant < 0 (" + FloatToStr(det) + ") so skipping decomposition");
      return;
    }
    log.WriteLn("Decomposition into equivalent rotations");
    std::unique_ptr<TMatrix> A;
    try {
      A = Decomp::FindRotations(*Dushinsky);
    } catch (const std::bad_alloc&) {
      // When only printing, the decomposition can be left out. With SetModes the caller wants the
      // angles stored, so the failure is passed on.
      if (SetModes) throw;
      log.WriteLn(" **** Skipped: too many modes");
      return;
    }
    // Only the lower triangle is read, and element (i, j) goes to angle j - 1 of mode i - 1, the
    // same place from which the parameter branch above takes it.
    if (SetModes)
      for (int32_t i = 1; i <= n; ++i)
        for (int32_t j = 1; j < i; ++j)
          Mode(i - 1)->SetParameter(TVibrationalModeChange::FirstAngle + j - 1, (*A)(i, j));
  }
}

// Exchanges the roles of the two states: Q' = S Q + d becomes Q = S⁻¹ Q' - S⁻¹ d. The matrices are
// prepared first so that the inversion starts from the current parameters.
void TMultidimensionalFCF::InvertTransformation() {
  PrepareMatrices(true, false, false);
  const int32_t n = Dushinsky->RowCount();
  // The matrix must be inverted before the product below, which needs S⁻¹. For a single mode with
  // S = 1 and d = 0.5 the new displacement is -0.5.
  MatrixOps::Invert(*Dushinsky);
  auto d = Vib::Times(*Dushinsky, *Displacements);
  for (int32_t i = 1; i <= n; ++i)
    Displacements->SetValue(i, -(*d)[i]);
  TextChannel& log = Worker::Log();
  const int width = (BraState ? BraState->Precision : 0) + 6;
  log.WriteLn("Inverse Transform");
  Displacements->Write(log, "d", width, -1);
  Dushinsky->Write(log, "S", {}, {}, width, -1);
  // The clearing that the mark sets off must not prepare the matrices
  // again from the parameters: that would undo the inversion.
  const bool outer = m_preparing;
  // With the flag set, ClearCache still drops the cached overlaps, which belong to the old
  // direction, but returns before it touches the matrices.
  m_preparing = true;
  try {
    SetThisModified(true);
  } catch (...) {
    // The earlier value is restored on both ways out, not simply false, so a call made during a
    // preparation leaves that state intact. A flag left set would stop later clearings from
    // remaking the matrices.
    m_preparing = outer;
    throw;
  }
  m_preparing = outer;
}
