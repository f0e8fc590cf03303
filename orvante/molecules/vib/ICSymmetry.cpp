// Symmetry coordinates over the Cartesian-displacement coordinates and
// their GF analysis: G factored by Cholesky, C^T F C diagonalised, the
// modes in symmetry coordinates with their potential-energy distribution,
// and the mass-weighted Cartesian l matrix the state takes over.
#include <cmath>

#include "lutils/Units.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "utils/EigBlock.h"
#include "utils/Lapack.h"
#include "utils/MatrixOps.h"
#include "utils/Worker.h"

using InternalCoords::Times;

namespace {

// Index n counts from 0. An index outside the list, or a node that is not a molecular nucleus,
// gives 0, and the callers test for mass > 0 before they divide by it.
double NucleusMass(TElectronicState* s, int32_t n) {
  auto* m = n >= 0 && size_t(n) < s->Nuclei.size()
                ? dynamic_cast<TMolecularNucleus*>(s->Nuclei[size_t(n)])
                : nullptr;
  return m ? m->Mass() : 0;
}

// Without a state or a molecule the result is 0, so tolerances built from it shrink to zero
// instead of failing.
double SmallCoefficientOf(TElectronicState* s) {
  TVibratingMolecule* m = s ? s->Molecule() : nullptr;
  return m ? m->SmallCoefficient() : 0;
}

double Sign(double x) {
  return x > 0 ? 1 : x < 0 ? -1 : 0;
}

// A Bs M^-1 Bs^T.
TMatrix GOf(TElectronicState* s, const TMatrix& B) {
  // Only one of the two factors is divided by the mass: (B M^-1) B^T needs each 1/m once. The
  // other factor is the untouched B.
  TMatrix scaled(B);
  for (int32_t k = 1; k <= scaled.ColCount(); ++k) {
    // Columns run x, y, z for one nucleus after another, from 1. Column 5 gives (5 - 1) / 3 = 1,
    // the y of the second nucleus. A nucleus without mass gets a zero column and so adds nothing
    // to G.
    const double m = NucleusMass(s, (k - 1) / 3);
    for (int32_t i = 1; i <= scaled.RowCount(); ++i)
      scaled.SetValue(i, k, m > 0 ? scaled(i, k) / m : 0);
  }
  return Times(scaled, B, false, true);
}

} // namespace

TSymmetryCoords::~TSymmetryCoords() {
  ClearArrays();
}

// Drops the matrices of the last analysis. SymmetryRows is left alone here, since MakeU resizes
// and refills it.
void TSymmetryCoords::ClearArrays() {
  UMatrix.reset();
  BsMatrix.reset();
  GMatrix.reset();
  CMatrix.reset();
  LsMatrix.reset();
  ForceElements.clear();
  TMNodeWithFMatrix::ClearArrays();
}

// The link is looked up once and kept until UpdateObjectChain clears it. A lookup that finds no
// node leaves it null, so the next call searches again.
TCartesianDisplacements* TSymmetryCoords::GetCartesianDisplacements() {
  if (!CartesianDisplacements) {
    TElectronicState* s = ElectronicState();
    (void)s->UpdateObjectChain(); // as the children are now
    CartesianDisplacements = dynamic_cast<TCartesianDisplacements*>(
        s->ForceFieldNode(&TCartesianDisplacements::StaticClassInfo()));
  }
  return CartesianDisplacements;
}

void TSymmetryCoords::UpdateObjectChain() {
  TMNodeWithFMatrix::UpdateObjectChain();
  CartesianDisplacements = nullptr;
}

// Builds U with one row per symmetry coordinate and one column per row of the Cartesian node's B,
// so CD must have its B matrix made first. With no B, U has no columns.
void TSymmetryCoords::MakeU(TCartesianDisplacements* CD) {
  const int32_t n = CD && CD->BMatrix ? CD->BMatrix->RowCount() : 0;
  // Trimming comes before the count, because the number of rows decides between the identity and
  // the user's table.
  MNode::TrimArray(MainArray);
  const int32_t rows = int32_t(MainArray.size());
  const int32_t m = rows > 0 ? rows : n;
  UMatrix = std::make_unique<TMatrix>(m, n);
  SymmetryRows.resize(size_t(m));
  RowMap.resize(size_t(m));
  for (int32_t i = 0; i < m; ++i)
    SymmetryRows[size_t(i)] = RowMap[size_t(i)] = i;
  // Only an empty table stands for the coordinates themselves: a single
  // row is the user's one symmetry coordinate.
  if (rows == 0) {
    for (int32_t i = 1; i <= std::min(m, n); ++i)
      UMatrix->SetValue(i, i, 1);
    return;
  }
  const double small = SmallCoefficientOf(ElectronicState());
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t cells = int32_t(MainArray[size_t(i - 1)].size());
    double norm = 0;
    // Table cells count from 0 and matrix elements from 1. Cells beyond the n coordinates are
    // ignored, and a row with fewer cells keeps zeros in its remaining columns.
    for (int32_t j = 0; j < std::min(n, cells); ++j) {
      const double v = HandleValue(i - 1, j, false, true);
      UMatrix->SetValue(i, j + 1, v);
      norm += v * v;
    }
    norm = std::sqrt(norm);
    // A row 1 1 has norm 1.4142 and becomes 0.7071 0.7071. The test keeps a row of zeros from
    // being divided by zero; it stays zero, and MakeLMatrix then reports it through the diagonal
    // of G.
    if (GetFlag(sNormalize) && norm > n * small)
      for (int32_t j = 1; j <= n; ++j)
        UMatrix->SetValue(i, j, (*UMatrix)(i, j) / norm);
  }
}

// Gives the matrix that takes symmetry coordinates back to internal ones, or nullptr with the
// error recorded. MakeU must have run, as UMatrix is read without a test.
std::unique_ptr<TMatrix> TSymmetryCoords::InvertU(bool Show) {
  const TMatrix& U = *UMatrix;
  TextChannel& log = Worker::Log();
  // A square U is inverted as it stands, so its rows need not be normalised or orthogonal.
  if (U.RowCount() == U.ColCount()) {
    auto inverse = std::make_unique<TMatrix>(U);
    try {
      MatrixOps::Invert(*inverse);
    } catch (const Exception& e) {
      HandleError(-1, -1, e.Message);
      return nullptr;
    }
    if (Show) inverse->Write(log, "U^-1", {}, &TSymmetryCoords::NameS, Width, -1);
    return inverse;
  }
  const double small = SmallCoefficientOf(ElectronicState());
  const double d = U.CheckOrthogonal(log, "UU^T", false, small, Show, &TSymmetryCoords::NameS,
                                     &TSymmetryCoords::NameS);
  // A U that is not square has no true inverse, but its transpose serves when the rows are
  // orthonormal. The single row 0.7071 0.7071 gives UU^T = 1 and passes, while 1 1 gives 2 and
  // does not. Writing the test as a negation also rejects a NaN.
  if (!(d <= U.RowCount() * small)) {
    HandleError(-1, -1, "UU^T check fails");
    return nullptr;
  }
  return U.Transpose();
}

// Splits each eigenvalue into its terms L(i,k) F(i,j) L(j,k), as percentages. Since L^T F L is the
// diagonal matrix of the eigenvalues, the terms of a mode add up to 100 when F and L belong
// together.
void TSymmetryCoords::ShowPED(const TMatrix& F, const TMatrix& L, TShowName Names,
                              const std::string& Suffix) {
  TElectronicState* s = ElectronicState();
  TextChannel& log = Worker::Log();
  log.WriteLn("Potential energy distribution " + Suffix);
  log.WriteLn("(Zero rows omitted)");
  TVibratingMolecule* mol = s->Molecule();
  const int32_t nModes = std::min(mol ? mol->NModes() : L.ColCount(), L.ColCount());
  const int32_t n = std::min(L.RowCount(), F.RowCount());
  for (int32_t k = 1; k <= nModes && k <= Lambda->Size(); ++k) {
    const double lambda = (*Lambda)[k];
    log.WriteLn(s->NameMode(k));
    for (int32_t i = 1; i <= n; ++i) {
      std::vector<double> P(static_cast<size_t>(i));
      bool any = false;
      for (int32_t j = 1; j <= i; ++j) {
        // Only j <= i is listed, so an off-diagonal term is doubled to stand for (i,j) and (j,i).
        // With L = 0.5, F = 2 and lambda = 0.5 the diagonal term is 100 * 0.25 * 2 / 0.5 = 100.
        const double p = j == i ? 100 * L(i, k) * L(i, k) * F(i, i) / lambda
                                : 100 * 2 * L(i, k) * F(i, j) * L(j, k) / lambda;
        P[size_t(j - 1)] = p;
        any = any || std::fabs(p) > 0.02;
      }
      // A row is left out when none of its terms exceeds 0.02 percent in size.
      if (!any) continue;
      std::string line = Format("%-5s", Names(i));
      for (double p : P)
        line += Format("%6.1f", p);
      log.WriteLn(line);
    }
  }
}

// Solves GF L = L Lambda in symmetry coordinates. It can stop early at several steps, and the
// matrices finished by then stay available, so callers must look at both ErrorText and LMatrix
// before they use the result.
void TSymmetryCoords::MakeLMatrix(TElectronicState* State, bool Show, bool Update, bool Create,
                                  bool CheckOnly) {
  ClearArrays();
  TCartesianDisplacements* CD = GetCartesianDisplacements();
  try {
    CD->MakeBMatrix(State, Show);
    // This is copied even when empty, so an error left from an earlier run is cleared. Warnings
    // are replaced only when the Cartesian node has some.
    ErrorText = CD->ErrorText;
    if (!CD->Warnings.empty()) Warnings = CD->Warnings;
  } catch (const Exception& e) {
    ErrorText = e.Message;
  }
  if (!ErrorText.empty() || !CD->BMatrix) return;
  TextChannel& log = Worker::Log();
  const TMatrix& B = *CD->BMatrix;
  TInternalCoords* ic = CD->GetInternalCoords();
  auto namesB = CD->NameBFn();
  auto xyz = [State](int32_t i) { return State->NameNucleusXYZ(i); };
  auto modeName = [State](int32_t i) { return State->NameMode(i); };
  const double small = SmallCoefficientOf(State);
  const int32_t p = State->Precision, W = Width;
  // Trims small elements whether or not Show is set; Show affects only the log. A null label logs
  // the count without printing the matrix.
  auto trimmed = [&](TMatrix& M, bool symmetric, const std::string& what, const char* label) {
    double tol = small;
    int32_t kept = 0;
    const int32_t removed = ZMatrix::TrimSmall(M, tol, kept, symmetric);
    if (removed > 0 && Show) {
      log.WriteLn(what + " with " + std::to_string(removed) + " elements < " + FloatToStr(tol) +
                  " removed");
      if (label) M.Write(log, label, &TSymmetryCoords::NameS, &TSymmetryCoords::NameS, W, -1);
    }
  };

  MakeU(CD);
  const TMatrix& U = *UMatrix;
  const int32_t m = U.RowCount();
  // S = U R for the coordinates, so their derivatives follow as Bs = U B, with m rows and one
  // column per Cartesian component.
  BsMatrix = std::make_unique<TMatrix>(Times(U, B));
  if (Show && MainArray.size() >= 2) {
    log.WriteLn("G matrix in internal co-ordinates");
    GOf(State, B).Write(log, "Gint", namesB, namesB, W, -1);
    log.WriteLn("Transformation between internal and symmetry co-ordinates");
    U.Write(log, "U   ", &TSymmetryCoords::NameS, namesB, W, -1);
    log.WriteLn("Symmetrised B matrix");
    BsMatrix->Write(log, "B   ", &TSymmetryCoords::NameS, xyz, W, W - 4);
  }
  GMatrix = std::make_unique<TMatrix>(GOf(State, *BsMatrix));
  if (Show) GMatrix->Write(log, "G   ", &TSymmetryCoords::NameS, &TSymmetryCoords::NameS, W, -1);
  // Trimming goes before the diagonal test, so a diagonal element removed as negligible is then
  // found by the exact comparison with 0.
  trimmed(*GMatrix, true, "G matrix", nullptr);
  // G(i,i) is a sum of squares over masses, so it is zero only if row i of Bs moves no nucleus
  // that has mass, as with a row of zeros in U. Testing here names the coordinate, which the
  // Cholesky error would not do as clearly.
  for (int32_t i = 1; i <= m; ++i)
    if ((*GMatrix)(i, i) == 0) {
      HandleError(-1, -1, "Symmetry co-ordinate " + std::to_string(i) + " has no net displacement");
      if (Show) log.WriteLn(ErrorText);
      return;
    }

  // dpotrf overwrites its argument, and G is still needed for the messages below, so it works on a
  // copy.
  CMatrix = std::make_unique<TMatrix>(*GMatrix);
  if (m > 0) {
    const LapackInt order = m, lda = m;
    LapackInt info = 0;
    dpotrf_("L", &order, CMatrix->GetPointer(1, 1), &lda, &info, 1);
    // A positive code k means the leading k by k block of G is not positive definite. With S3 = S1
    // + S2 exact arithmetic gives code 3. A negative code marks a bad argument, so there is no
    // partial factor to print.
    if (info != 0) {
      HandleError(-1, -1,
                  "dpotrf fails (code " + std::to_string(info) + ") - redundant coordinates?");
      if (Show) log.WriteLn(ErrorText);
      if (Show && info > 0) {
        log.WriteLn("Partial decomposition of G matrix so that G = CC^T");
        CMatrix->Write(log, "C   ", &TSymmetryCoords::NameS, &TSymmetryCoords::NameS, W, -1);
        // Eigenvalues near zero show how many combinations of the coordinates are redundant.
        log.WriteLn("Eigenvalues of G matrix");
        TMatrix g(*GMatrix);
        TColumnVector e;
        EigBlock::Eigen(e, g, false, small, true, &TSymmetryCoords::NameS, W);
      }
      return;
    }
  }
  // At this point the coordinates are known to be independent. CMatrix still holds elements of G
  // above its diagonal.
  if (CheckOnly) return;
  // dpotrf with "L" does not touch the upper triangle, which still holds G. The products below use
  // the full matrix, so these elements must be zero.
  for (int32_t j = 2; j <= m; ++j)
    for (int32_t i = 1; i < j; ++i)
      CMatrix->SetValue(i, j, 0);
  if (Show) {
    log.WriteLn("G matrix decomposed so that G = CC^T");
    CMatrix->Write(log, "C   ", &TSymmetryCoords::NameS, &TSymmetryCoords::NameS, W, -1);
  }
  trimmed(*CMatrix, false, "C matrix", "C   ");

  // The force field: this node's own F, or the internal f carried over.
  std::unique_ptr<TMatrix> F;
  // The node's own table takes precedence. If the internal coordinates have force constants too, a
  // warning is added and theirs are not used for the modes.
  if (MNode::TrimArray(FArray) > 1) {
    if (ic && ic->FMatrix) {
      Warnings += " ";
      Warnings += "Warning - force constant matrix given in both internal and symmetry coordinates";
    }
    MakeFMatrix(m, "F   ", Show, &TSymmetryCoords::NameS);
    if (!FMatrix || !ErrorText.empty()) return;
    F = std::make_unique<TMatrix>(*FMatrix);
    if (Show) {
      // With S = U R the energy S^T F S equals R^T (U^T F U) R. The product is only printed here.
      log.WriteLn("U^TFU = F matrix transformed to internal co-ordinates");
      Times(U, Times(*F, U), true, false).Write(log, "U^TFU", namesB, namesB, W, -1);
    }
  } else {
    // With no force field the method ends without an error; G and C remain, but there are no
    // modes.
    if (!ic || !ic->FMatrix) return;
    // Direct rows beyond the internal coordinates have no force constants.
    const int32_t n = U.ColCount();
    // f is sized to the columns of U, not to the internal F. With five coordinates and a 3 by 3
    // internal F, rows and columns 4 and 5 stay zero.
    TMatrix f(n, n);
    for (int32_t j = 1; j <= std::min(n, ic->FMatrix->ColCount()); ++j)
      for (int32_t i = 1; i <= std::min(n, ic->FMatrix->RowCount()); ++i)
        f.SetValue(i, j, (*ic->FMatrix)(i, j));
    std::unique_ptr<TMatrix> Ui = InvertU(Show);
    if (!Ui) return;
    // Since R = U^-1 S, the force constants change over as F = (U^-1)^T f U^-1.
    F = std::make_unique<TMatrix>(Times(*Ui, Times(f, *Ui), true, false));
    if (Show) F->Write(log, "F   ", &TSymmetryCoords::NameS, &TSymmetryCoords::NameS, W, -1);
  }
  // Nonzero elements are listed with the diagonal first and then the lower triangle by rows: for m
  // = 3 the order is 11, 22, 33, 21, 31, 32.
  for (int32_t i = 1; i <= m; ++i)
    if ((*F)(i, i) != 0) ForceElements.push_back({(*F)(i, i), {i, i}});
  for (int32_t i = 1; i <= m; ++i)
    for (int32_t j = 1; j < i; ++j)
      if ((*F)(i, j) != 0) ForceElements.push_back({(*F)(i, j), {i, j}});

  // GF is not symmetric in general, but C^T F C is and has the same eigenvalues: if C^T F C V = V
  // Lambda, then GF (C V) = (C V) Lambda, because G = CC^T.
  LsMatrix = std::make_unique<TMatrix>(Times(*CMatrix, Times(*F, *CMatrix), true, false));
  if (Show) LsMatrix->Write(log, "C^TFC", &TSymmetryCoords::NameS, &TSymmetryCoords::NameS, W, -1);
  trimmed(*LsMatrix, true, "C^TFC", nullptr);
  try {
    InternalCoords::EigenGF(*LsMatrix, Lambda, small, Show, &TSymmetryCoords::NameS, W);
  } catch (const Exception& e) {
    // Both results are dropped together, and the missing Lambda ends the method just below.
    HandleError(-1, -1, e.Message);
    LsMatrix.reset();
    Lambda.reset();
  }
  if (!Lambda) return;
  // Up to here LsMatrix holds the orthogonal eigenvectors V; C V turns them into L, which
  // satisfies L L^T = G.
  LsMatrix = std::make_unique<TMatrix>(Times(*CMatrix, *LsMatrix));
  TMatrix& Ls = *LsMatrix;
  // The sign of an eigenvector is arbitrary, so each column is turned to make its largest element
  // positive: (0.2, -0.9) becomes (-0.2, 0.9). On a tie the first element decides.
  for (int32_t j = 1; j <= Ls.ColCount(); ++j) {
    double big = 0, at = 0;
    for (int32_t i = 1; i <= Ls.RowCount(); ++i)
      if (std::fabs(Ls(i, j)) > big) {
        big = std::fabs(Ls(i, j));
        at = Ls(i, j);
      }
    if (at < 0)
      for (int32_t i = 1; i <= Ls.RowCount(); ++i)
        Ls.SetValue(i, j, -Ls(i, j));
  }
  if (GetFlag(sPreserveS)) {
    if (Show) Lambda->Write(log, "Original lambda", W, -1);
    std::vector<int32_t> modeOf(size_t(m), -1);
    std::vector<bool> taken(size_t(Ls.ColCount()), false);
    bool ok = true;
    // Each coordinate in turn takes the free mode in which it is largest, so earlier coordinates
    // have first choice. With rows (0.6, 0.9) and (0.2, 0.7), S1 takes mode 2 and S2 is left with
    // mode 1.
    for (int32_t i = 1; i <= m && ok; ++i) {
      double best = 0;
      int32_t chosen = -1;
      for (int32_t j = 1; j <= Ls.ColCount(); ++j)
        if (!taken[size_t(j - 1)] && std::fabs(Ls(i, j)) > best) {
          best = std::fabs(Ls(i, j));
          chosen = j;
        }
      // If the coordinate is zero in all free modes there is no match, and the whole reordering is
      // given up, leaving the order from EigenGF.
      if (chosen < 0) {
        log.WriteLn("PreserveS fails for mode " + std::to_string(i));
        ok = false;
        break;
      }
      taken[size_t(chosen - 1)] = true;
      modeOf[size_t(i - 1)] = chosen;
    }
    if (ok) {
      // The columns are permuted from copies, since writing in place would overwrite columns still
      // to be read. Each eigenvalue moves with its column.
      TMatrix old(Ls);
      TColumnVector oldLambda(*Lambda);
      for (int32_t i = 1; i <= m; ++i) {
        const int32_t j = modeOf[size_t(i - 1)];
        Lambda->SetValue(i, oldLambda[j]);
        for (int32_t r = 1; r <= Ls.RowCount(); ++r)
          Ls.SetValue(r, i, old(r, j));
      }
    }
  }
  if (Show) {
    Lambda->Write(log, "lambda", W, -1);
    log.WriteLn("L Matrix");
    std::string line = "/cm-1";
    for (int32_t j = 1; j <= Lambda->Size(); ++j) {
      const double l = (*Lambda)[j];
      // The sign is put back after the root, so an imaginary frequency prints as a negative
      // wavenumber: lambda = -4 * LambdaConversion gives -2.
      line += MathSup::DToSMA(Sign(l) * std::sqrt(std::fabs(l) / Units::LambdaConversion), W, p);
    }
    log.WriteLn(line);
    Ls.Write(log, "L   ", &TSymmetryCoords::NameS, modeName, W, -1);
    TMatrix dsym(Ls);
    for (int32_t j = 1; j <= dsym.ColCount(); ++j) {
      // A zero eigenvalue has no dimensionless scale, so its column is set to 0 instead of being
      // divided by zero. The matrix is only for the log.
      const double g = std::sqrt(Units::GammaConversion * std::sqrt(std::fabs((*Lambda)[j])));
      for (int32_t i = 1; i <= dsym.RowCount(); ++i)
        dsym.SetValue(i, j, g > 0 ? dsym(i, j) / g : 0);
    }
    log.WriteLn("Transformation between dimensionless normal coordinates and Symmetry coordinates");
    dsym.Write(log, "dsym", &TSymmetryCoords::NameS, modeName, W, -1);
  }
  // Stops before LMatrix is made, so Apply hands nothing to the state, though the tables above are
  // already in the log.
  for (int32_t j = 1; j <= Lambda->Size(); ++j)
    if ((*Lambda)[j] < 0) {
      HandleError(-1, -1, "Negative Frequency for " + State->NameMode(j));
      return;
    }
  // From L^T F L = Lambda it follows that F L Lambda^-1 is the inverse transpose of L, so no
  // matrix has to be inverted. X X^T is then G^-1.
  TMatrix X = Times(*F, Ls);
  for (int32_t j = 1; j <= X.ColCount(); ++j)
    for (int32_t i = 1; i <= X.RowCount(); ++i)
      X.SetValue(i, j, X(i, j) / (*Lambda)[j]);
  if (Show) {
    X.Write(log, "L^-1T", &TSymmetryCoords::NameS, modeName, W, W - 4);
    Times(X, X, false, true)
        .Write(log, "G^-1", &TSymmetryCoords::NameS, &TSymmetryCoords::NameS, W, -1);
    ShowPED(*F, Ls, &TSymmetryCoords::NameS, "");
  }
  TMatrix AL = Times(*BsMatrix, X, true, false);
  LMatrix = std::make_unique<TMatrix>(AL);
  // One product gives two matrices that differ in the power of the mass. AL = M^-1 Bs^T X holds
  // the plain displacements, and LMatrix, with M^-1/2, has orthonormal columns. For mass 4 an
  // element 2 becomes 0.5 in AL and 1 in LMatrix.
  for (int32_t k = 1; k <= AL.RowCount(); ++k) {
    const double mass = NucleusMass(State, (k - 1) / 3);
    for (int32_t j = 1; j <= AL.ColCount(); ++j) {
      AL.SetValue(k, j, mass > 0 ? AL(k, j) / mass : 0);
      LMatrix->SetValue(k, j, mass > 0 ? (*LMatrix)(k, j) / std::sqrt(mass) : 0);
    }
  }
  if (Show) {
    if (!MainArray.empty()) {
      const TMatrix Lint = Times(B, AL);
      log.WriteLn("L matrix in internal co-ordinates");
      Lint.Write(log, "Lint", namesB, modeName, W, -1);
      // The size test keeps ShowPED from pairing a larger internal F with fewer rows of Lint.
      if (ic && ic->FMatrix && ic->FMatrix->RowCount() <= Lint.RowCount())
        ShowPED(*ic->FMatrix, Lint, namesB, "in internal co-ordinates");
    }
    AL.Write(log, "AL  ", xyz, modeName, W, -1);
    LMatrix->Write(log, "l   ", xyz, modeName, W, -1);
  }
  // A copy is passed because the function takes ownership of its matrix, while LMatrix must stay
  // here for ApplyToState.
  InternalCoords::ShowDimemsionless(std::make_unique<TMatrix>(*LMatrix), B, *Lambda, State, namesB,
                                    Show, Update, Create);
}

// Runs the analysis on the given node by placing it in the cached link, which
// GetCartesianDisplacements returns as it is when not null. The former link is put back even when
// an exception passes through. The computed matrices stay in this node.
void TSymmetryCoords::MakeLMatrix(TElectronicState* State, bool Show, TCartesianDisplacements* CD) {
  TCartesianDisplacements* cached = CartesianDisplacements;
  CartesianDisplacements = CD;
  try {
    MakeLMatrix(State, Show, false, false, false);
  } catch (...) {
    CartesianDisplacements = cached;
    throw;
  }
  CartesianDisplacements = cached;
}

std::string TSymmetryCoords::Apply(bool Show) {
  TElectronicState* s = ElectronicState();
  MakeLMatrix(s, Show, true, false, false);
  // An empty ErrorText is not enough: without force constants there is no error and no LMatrix
  // either. Listeners are notified in both cases.
  if (ErrorText.empty() && LMatrix)
    ApplyToState(GetCartesianDisplacements()->InPrincipalAxis(), Show);
  NotifyListeners();
  return ErrorText;
}

// The check is left to the Cartesian node. On success ErrorText is not changed.
void TSymmetryCoords::Prepare(bool Show) {
  TCartesianDisplacements* cd = GetCartesianDisplacements();
  if (!cd->ApplyOK(Show)) ErrorText = cd->ErrorText;
}

// Goes the opposite way to MakeLMatrix, from the state's modes to force constants. MakeL must come
// first because MakeU sizes U from the B matrix it leaves behind. The returned matrix is not
// needed here.
void TSymmetryCoords::CalculateF(bool Show, bool Load) {
  ClearArrays();
  TCartesianDisplacements* cd = GetCartesianDisplacements();
  cd->MakeL(Show, true, false);
  ErrorText = cd->ErrorText;
  if (!ErrorText.empty() || !cd->BMatrix) return;
  MakeU(cd);
  TInternalCoords* ic = cd->GetInternalCoords();
  (void)TMNodeWithFMatrix::CalculateF(ic ? ic->NameRFn() : TShowName{}, &TSymmetryCoords::NameS,
                                      cd->BMatrix.get(), UMatrix.get(), cd->InPrincipalAxis(), Show,
                                      Load);
}
