// The Cartesian normal-coordinate analysis: the force field carried to
// mass-weighted Cartesian displacements and diagonalised, the l matrix and
// frequencies, and the displacements per unit dimensionless normal
// coordinate.
#include <cmath>

#include "lutils/Units.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "utils/EigBlock.h"
#include "utils/Worker.h"

namespace {

// Turns a force field into normal modes. MakeLMatrix forms B^T F B in Cartesian displacements,
// weights it by the inverse roots of the masses and has EigenGF diagonalise it, which gives the l
// matrix and, in Lambda, the eigenvalues. On request ShowDimemsionless rescales a copy of the
// vibrational columns to dimensionless normal coordinates, prints it and passes it on to
// MakeExtraTerms, which may update or create perturbations. Masses come from the state's nuclei,
// so AdjustNuclei has to run first, as it does in MakeLMatrix.
double NucleusMass(TElectronicState* s, int32_t n) {
  auto* m = n >= 0 && size_t(n) < s->Nuclei.size()
                ? dynamic_cast<TMolecularNucleus*>(s->Nuclei[size_t(n)])
                : nullptr;
  return m ? m->Mass() : 0;
}

double Sign(double x) {
  return x > 0 ? 1 : x < 0 ? -1 : 0;
}

// The state's internal-coordinate node. Its one active child is asked for
// first: a node added since the chain was last built would otherwise stand
// behind a default one, and its extra terms go unseen.
TInternalCoords* InternalNode(TElectronicState* s) {
  TInternalCoords* found = nullptr;
  int32_t count = 0;
  for (int32_t i = 0; i < s->Count(); ++i)
    if (auto* c = dynamic_cast<TInternalCoords*>(s->GetItem(i)); c && c->ReallyActive()) {
      found = c;
      ++count;
    }
  // With none or several active children the choice is left to the state, and the result can then
  // be null.
  if (count == 1) return found;
  return dynamic_cast<TInternalCoords*>(s->ForceFieldNode(&TInternalCoords::StaticClassInfo()));
}

} // namespace

void InternalCoords::EigenGF(TMatrix& M, std::unique_ptr<TColumnVector>& E, double Tol, bool Show,
                             TShowName Names, int32_t Width) {
  // M is overwritten: it enters as the matrix to diagonalise and leaves with the eigenvectors as
  // its columns.
  const int32_t n = M.ColCount();
  E = std::make_unique<TColumnVector>(n);
  if (n == 0) return;
  EigBlock::Eigen(*E, M, true, Tol, Show, Names, Width);
  // Largest first, so the rotations and translations come last.
  for (int32_t i = 1, j = n; i < j; ++i, --j) {
    // Values and vectors are swapped together so the pairs stay matched. For n = 5, columns 1 and
    // 5, then 2 and 4 change places and 3 stays.
    const double t = (*E)[i];
    E->SetValue(i, (*E)[j]);
    E->SetValue(j, t);
    M.SwapColumns(i, j);
  }
}

std::unique_ptr<TMatrix> InternalCoords::MakeLMatrix(std::unique_ptr<TColumnVector>& Lambda,
                                                     TElectronicState* State, const TMatrix* B,
                                                     const TMatrix* F, bool Show, bool Update,
                                                     bool Create, TShowName Names) {
  // Cleared before the inputs are tested, so a null result comes with a null Lambda.
  Lambda.reset();
  if (!F || !B) return nullptr;
  try {
    TextChannel& log = Worker::Log();
    State->AdjustNuclei(false);
    const int32_t p = State->Precision, W = p + 6;
    auto xyz = [State](int32_t i) { return State->NameNucleusXYZ(i); };
    auto modeName = [State](int32_t i) { return State->NameMode(i); };
    const TMatrix FB = Times(*F, *B);
    // Since R = B x, the form R^T F R becomes x^T (B^T F B) x.
    auto fx = std::make_unique<TMatrix>(Times(*B, FB, true, false));
    if (Show) {
      log.WriteLn("f Matrix in Cartesian co-ordinates");
      fx->Write(log, "f", xyz, xyz, W, -1);
      TInternalCoords* ic = InternalNode(State);
      // B is passed in separately and need not belong to this node, so the sizes are compared
      // first; Times would throw on a mismatch.
      if (ic && ic->LinearTerms && ic->LinearTerms->ColCount() == B->RowCount()) {
        log.WriteLn("Linear Terms in Cartesian co-ordinates");
        Times(*ic->LinearTerms, *B).Write(log, "f", {}, xyz, W, -1);
      }
    }
    const int32_t n3 = fx->RowCount();
    std::vector<double> scale(static_cast<size_t>(n3));
    for (int32_t k = 1; k <= n3; ++k) {
      const double m = NucleusMass(State, (k - 1) / 3);
      // A nucleus without mass gets scale 0, which empties its rows and columns instead of
      // producing infinities.
      scale[size_t(k - 1)] = m > 0 ? 1 / std::sqrt(m) : 0;
    }
    // Scaling by both the row and the column factor keeps the matrix symmetric.
    for (int32_t j = 1; j <= n3; ++j)
      for (int32_t i = 1; i <= n3; ++i)
        fx->SetValue(i, j, (*fx)(i, j) * scale[size_t(i - 1)] * scale[size_t(j - 1)]);
    if (Show) fx->Write(log, "GF", xyz, xyz, W, -1);
    TVibratingMolecule* mol = State->Molecule();
    const double small = mol ? mol->SmallCoefficient() : 0;
    EigenGF(*fx, Lambda, small, Show, xyz, W);
    if (Show) {
      Lambda->Write(log, "lambda", W, -1);
      log.WriteLn("l Matrix (R and T labels arbitrary)");
      std::string line = "cm-1";
      for (int32_t i = 1; i <= Lambda->Size(); ++i) {
        // Inverts lambda = w^2 * LambdaConversion. The sign is carried over, so a negative
        // eigenvalue, an imaginary frequency, prints as a negative number.
        const double l = (*Lambda)[i];
        line +=
            MathSup::DToSMA(Sign(l) * std::sqrt(std::fabs(l) / Units::LambdaConversion), p + 11, p);
      }
      log.WriteLn(line);
      fx->Write(log, "l", xyz, modeName, p + 11, p + 6);
    }
    // Counts the leading eigenvalues that are not negligible beside the first, relying on the
    // descending order. With small = 1e-6 and eigenvalues 5, 2 and 1e-9, the limit is 5e-6 and
    // nModes is 2.
    int32_t nModes = n3 > 0 ? 1 : 0;
    for (int32_t i = 2; i <= Lambda->Size(); ++i) {
      if (!((*Lambda)[i] >= small * (*Lambda)[1])) break;
      ++nModes;
    }
    // An update refreshes the perturbations the extra terms made, so the
    // molecule's fix-up finds their values written.
    if (Show || Update || Create) {
      // A copy is cut down, so the caller still receives the full set of columns in fx.
      auto copy = std::make_unique<TMatrix>(*fx);
      copy->SetColCount(nModes);
      ShowDimemsionless(std::move(copy), *B, *Lambda, State, Names, Show, Update, Create);
    }
    return fx;
  } catch (...) {
    // The caller holds Lambda by reference and must not be left with eigenvalues for which no l
    // matrix was returned.
    Lambda.reset();
    throw;
  }
}

void InternalCoords::ShowDimemsionless(std::unique_ptr<TMatrix> L, const TMatrix& B,
                                       const TColumnVector& Lambda, TElectronicState* State,
                                       TShowName Names, bool Show, bool Update, bool Create) {
  if (!L) return;
  const int32_t n3 = L->RowCount(), nm = L->ColCount();
  const int32_t p = State->Precision, W = p + 6;
  TMatrix d(n3, nm);
  for (int32_t j = 1; j <= nm; ++j) {
    // An element of d is l / (sqrt(m) g). If GammaConversion * sqrt(|lambda|) is 4, then g = 2,
    // and an l element of 0.8 with mass 16 gives 0.8 / 4 / 2 = 0.1.
    const double g = std::sqrt(Units::GammaConversion * std::sqrt(std::fabs(Lambda[j])));
    for (int32_t i = 1; i <= n3; ++i) {
      const double m = NucleusMass(State, (i - 1) / 3);
      // A zero mass or eigenvalue gives no displacement rather than a division by zero.
      d.SetValue(i, j, m > 0 && g > 0 ? (*L)(i, j) / std::sqrt(m) / g : 0);
    }
  }
  // Rows follow those of B and columns follow the modes, the layout MakeExtraTerms reads.
  const TMatrix dint = Times(B, d);
  TextChannel& log = Worker::Log();
  auto xyz = [State](int32_t i) { return State->NameNucleusXYZ(i); };
  auto modeName = [State](int32_t i) { return State->NameMode(i); };
  if (Show) {
    log.WriteLn("Transformation between dimensionless normal coordinates and Cartesian "
                "displacements");
    d.Write(log, "d", xyz, modeName, p + 11, p + 6);
    log.WriteLn("Transformation between dimensionless normal coordinates and Internal "
                "coordinates");
    dint.Write(log, "dint", Names, modeName, p + 11, p + 6);
  }
  TInternalCoords* ic = InternalNode(State);
  if (!ic) return;
  if (ic->LinearTerms && Show && ic->LinearTerms->ColCount() == dint.RowCount()) {
    log.WriteLn("Linear terms in dimensionless normal coordinates");
    Times(*ic->LinearTerms, dint).Write(log, "Mode", {}, modeName, W, -1);
  }
  // Runs without Show too, because perturbations are updated and created inside the call.
  if (!ic->PotentialTerms.empty()) {
    if (Show) log.WriteLn("Extra Potential Terms");
    ic->MakeExtraTerms(dint, Show, Update, Create);
  }
}
