/*
 * Makes the two Hamiltonian blocks of a selection and the transition matrix between them, and sets
 * up common-difference plots. CalculateMatrices asks Extract for each side, handing it the other
 * side's J and a signed change so that one J can give the other. With both blocks it gets a matrix
 * between basis states, which TransformTransitionMatrix carries over to eigenstates, or takes a
 * group's ready matrix when no single rank applies. MakeCDPlot stands apart: it works from
 * finished lines on the global overlays and the simulation.
 */
#include "orvante/app/TransitionMatrices.h"

#include <cmath>
#include <cstdlib>

#include "lutils/Units.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "utils/RunTime.h"

namespace TransitionMatrices {

namespace {

// Counts blocks as they are constructed, so one that Extract then drops for its empty basis is
// included.
std::atomic<int64_t> g_blocksMade{0};

constexpr int32_t Any = TransitionSelection::Any;

// Levels are numbered from 1. An eigenstate has no label of its own and goes by its dominant basis
// state.
std::string LevelLabel(TEigenvalues& block, int32_t i, bool basis, TQuantumNumberFormat format) {
  if (basis) return block.Basis[size_t(i)]->BasisLabel();
  return block.GetDominantBasisState(i)->StateLabel(format);
}

// The labels and corner of a pane between the two blocks.
void Label(TPane& pane, TEigenvalues& lower, TEigenvalues& upper, bool basis, TMolecule* mol,
           TQuantumNumberFormat format) {
  const int32_t nl = std::max(lower.NBasis, 0), nu = std::max(upper.NBasis, 0);
  pane.NoRows = nl == 0;
  pane.NoCols = nu == 0;
  for (int32_t j = 1; j <= nl; ++j)
    pane.RowLabels.push_back(LevelLabel(lower, j, basis, format));
  for (int32_t i = 1; i <= nu; ++i)
    pane.ColLabels.push_back(LevelLabel(upper, i, basis, format));
  if (lower.Symmetry < 0 || upper.Symmetry < 0 || !mol)
    pane.Corner =
        "<" + lower.Manifold->UniqueName(false) + "||" + upper.Manifold->UniqueName(false) + ">";
  else
    pane.Corner = "<" + mol->BothSymNames(lower.J, lower.Symmetry) + "||" +
                  mol->BothSymNames(upper.J, upper.Symmetry) + ">";
}

} // namespace

// Defined here, where TEigenvalues is a complete type: the header only declares it, and the
// unique_ptr members need its destructor. A move leaves the blocks in place on the heap, so
// OneBlock stays valid in the new record.
TDisplay::TDisplay() = default;
TDisplay::~TDisplay() = default;
TDisplay::TDisplay(TDisplay&&) noexcept = default;
TDisplay& TDisplay::operator=(TDisplay&&) noexcept = default;

int64_t BlocksMade() {
  return g_blocksMade.load();
}

std::unique_ptr<TEigenvalues> Extract(TManifold* manifold, TState* state, int32_t J, int32_t otherJ,
                                      int32_t deltaJ, int32_t sym, TSimulation* simulation,
                                      bool perturbations) {
  const bool fields = simulation && simulation->HasFields();
  if (!fields && sym < 0) return nullptr;
  // J and its change are doubled: otherJ 4 and deltaJ -2 give J 2. Widening comes before abs
  // because the least int32_t has no positive counterpart.
  if (J == Any && otherJ != Any && std::abs(int64_t(deltaJ)) <= 99) J = otherJ + deltaJ;
  // Tested after the derivation, so a derived J below zero is refused too when there are no
  // fields.
  if (J == Any || (J < 0 && !fields) || !manifold) return nullptr;
  // The sum must be even: with HalfSpin(0) = 1, J 3 passes and J 4 does not.
  if (((J + manifold->HalfSpin(0)) & 1) != 0) return nullptr;
  TMolecule* mol = manifold->Molecule();
  auto* mix = dynamic_cast<TMixture*>(manifold->Root());
  const TStaticFields exField = simulation ? simulation->GetExField() : StaticField::ZeroField;
  auto block = std::make_unique<TEigenvalues>(manifold, J, mol ? mol->JAdjustedSym(J, sym) : sym,
                                              exField, perturbations, state, 0);
  ++g_blocksMade;
  block->MakeBasis(mix ? mix->GetBasisOrder() : TBasisOrder::boDefault);
  if (block->NBasis <= 0) return nullptr;
  TEigenvalues::TComplexMatrices h;
  block->MakeHamiltonian(h, mol && mol->GetFlag(TMolecule::sBlockMatrix));
  block->Diagonalize(h, true, manifold->GetFlag(TManifold::sEigenSearch),
                     manifold->GetFlag(TManifold::sLimitSearch));
  return block;
}

std::unique_ptr<TComplexMatrix>
TransformTransitionMatrix(TEigenvalues& lower, const TComplexMatrix& m, TEigenvalues& upper) {
  // L^H M, then (U^H (L^H M)^H)^H = L^H M U.
  TComplexMatrix left(m);
  lower.Multiply(left);
  // Turns the product, lower by upper, on its side so that the upper eigenvectors can be applied
  // in the same way; the last transpose brings the lower levels back to the rows.
  std::unique_ptr<TComplexMatrix> t = left.ConjugateTranspose();
  upper.Multiply(*t);
  return t->ConjugateTranspose();
}

TDisplay CalculateMatrices(const TTransitionSelection& s, TMolecule* mol, TTransitionMoments* group,
                           TTransitionMoment* moment, TSimulation* sim, bool perturbations,
                           const TOptions& options) {
  TDisplay d;
  const int32_t dj = s.JChangeValue;
  // The change counts upper minus lower: with dj = 2 a lower J of 4 gives an upper J of 6. The
  // lower side takes -dj, but markers at or below AnyJChange are no real changes and pass
  // unchanged.
  d.Upper = Extract(s.UpperManifold, s.ModelUpperState(), s.UpperJValue, s.LowerJValue, dj,
                    s.UpperSym, sim, perturbations);
  d.Lower =
      Extract(s.LowerManifold, s.ModelLowerState(), s.LowerJValue, s.UpperJValue,
              dj > TransitionSelection::AnyJChange ? -dj : dj, s.LowerSym, sim, perturbations);
  if (!d.Upper || !d.Lower) {
    if (d.Upper || d.Lower) {
      d.Kind = TDisplay::TKind::kOneBlock;
      d.OneBlock = d.Upper ? d.Upper.get() : d.Lower.get();
      d.OneBlockTitle = d.Upper ? "Upper" : "Lower";
    }
    return d;
  }
  d.Kind = TDisplay::TKind::kBoth;
  TEigenvalues& up = *d.Upper;
  TEigenvalues& lo = *d.Lower;
  if (!group && mol) group = mol->FirstTransitionMoments(up.Manifold, lo.Manifold);
  auto* mix = mol ? mol->GetMixture() : nullptr;
  const TQuantumNumberFormat format =
      mix ? mix->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;

  // The matrices need levels on both sides and, outside fields, one spin
  // species; otherwise the panes show empty matrices.
  std::unique_ptr<TComplexMatrix> orig;
  std::shared_ptr<TComplexMatrix> groupMatrix;
  const bool fields = up.HasFields || lo.HasFields;
  if (up.NBasis > 0 && lo.NBasis > 0 && (fields || up.SpinSpecies(1) == lo.SpinSpecies(1))) {
    // The chosen moment's rank comes first, then that of a group with a single rank; -1 sends a
    // mixed group to the branch that takes its own matrices.
    d.K = moment ? moment->Rank : group && group->NRanks == 1 ? group->MaxRank : -1;
    if (d.K >= 0 && group) {
      orig = group->OriginalTransitionMatrix(&lo, &up, d.K, moment, true, true, true, sim, false);
      d.HonlLondonEnabled = !fields;
      // K is twice the rank k, so this is sqrt(2k + 1): K = 2 gives sqrt(3).
      d.Scale = std::sqrt(double(d.K + 1));
    } else if (group) {
      TTransitionMatrices result = group->TransitionMatrix(
          &lo, &up, true, false, moment, sim, mix ? mix->GetPrintLevel() : TPrintLevel::plNone);
      // Takes the first of the two matrices that exists; with neither, the transformed pane has
      // labels but no matrix.
      groupMatrix = result.Matrices[0] ? result.Matrices[0] : result.Matrices[1];
    }
  }
  Label(d.Original, lo, up, true, mol, format);
  d.Original.Squared = false;
  d.Original.Scale = options.OrgHonlLondon && d.HonlLondonEnabled ? d.Scale : 1;
  d.OriginalLabel = "< Lower " + (lo.NBasis > 0 ? lo.Basis[1]->BasisLabelKey() : std::string()) +
                    " |T| Upper " + (up.NBasis > 0 ? up.Basis[1]->BasisLabelKey() : std::string()) +
                    " >";
  Label(d.Transformed, lo, up, false, mol, format);
  d.Transformed.Scale = options.TranHonlLondon && d.HonlLondonEnabled ? d.Scale : 1;
  if (orig) {
    // Must come before the move below, which empties orig.
    d.Transformed.Matrix = TransformTransitionMatrix(lo, *orig, up);
    d.Original.Matrix = std::move(orig);
    d.SquareEnabled = true;
    d.SquareChecked = options.Square;
    d.TransformedLabel = "< Lower " + (lo.NBasis > 0 ? lo.StateLabelKey(1) : std::string()) +
                         " |T| Upper " + (up.NBasis > 0 ? up.StateLabelKey(1) : std::string()) +
                         " >";
    d.Transformed.Squared = options.Square;
  } else {
    // The group's matrices are squared already.
    d.SquareEnabled = false;
    d.SquareChecked = true;
    if (groupMatrix) d.Transformed.Matrix = std::make_unique<TComplexMatrix>(*groupMatrix);
    d.Transformed.Squared = false;
  }
  return d;
}

bool MakeCDPlot(TLineList& lines, TSimulation& sim) {
  const int32_t n = lines.NLines;
  if (n < 2) return false;
  const TLine& first = *lines.GetPLine(0);
  // A level is the pair of block and index. Comparing each line with the first is enough to show
  // that all of them share it.
  bool sameUpper = true, sameLower = true;
  for (int32_t i = 1; i < n; ++i) {
    const TLine& l = *lines.GetPLine(i);
    sameUpper = sameUpper && l.Upper == first.Upper && l.UpperIndex == first.UpperIndex;
    sameLower = sameLower && l.Lower == first.Lower && l.LowerIndex == first.LowerIndex;
  }
  if (!sameUpper && !sameLower) return false;
  TLoomisWood* lw = LoomisWood::FindLoomisWood();
  if (!lw) return false;
  auto* overlays = dynamic_cast<TOverlays*>(Global::GlobalOverlays());
  auto* accumulator =
      overlays ? dynamic_cast<TExperimentalPlot*>(overlays->ComponentWithName(
                     "CDAccumulator", &TExperimentalPlot::StaticClassInfo(), nullptr, false))
               : nullptr;
  {
    Global::BeginGlobalUpdate();
    // Closes the global update when the scope ends, also by an exception, and before the diagram
    // is shown.
    struct TEnd {
      ~TEnd() { Global::EndGlobalUpdate(false); }
    } end;
    lw->SetSetting(TLoomisWood::snPlots, n + 1);
    lw->SetFlag(TLoomisWood::sShowProduct, true);
    lw->SetFlag(TMNodeExpr::sActive, true);
    lw->Peaks().Clear();
    for (int32_t i = 0; i < n; ++i)
      lw->Peaks().AddPeak({lines.GetPLine(i)->Position, double(i + 1), 0, 1.0});
  }
  lw->ShowLoomisWood();

  const TResonanceUnits plotUnits = sim.GetUnits(TSimulation::sPlotUnits);
  const double centre = double(Units::Convert(first.Position, lines.Units, plotUnits));
  // Read before either limit is changed. A range of 100 to 140 with the first line at 130 becomes
  // 110 to 150.
  const double w = sim.GetParameter(TSimulation::pFmax) - sim.GetParameter(TSimulation::pFmin);
  sim.SetParameter(TSimulation::pFmin, centre - 0.5 * w);
  sim.SetParameter(TSimulation::pFmax, centre + 0.5 * w);
  if (accumulator) {
    const int32_t points = sim.GetSetting(TSimulation::snDF);
    TExperimentalPlot& a = *accumulator;
    const size_t np = size_t(std::max(points, 0));
    const double span = a.X.size() == np && np > 0 ? a.X[np - 1] - a.X[0] : 0;
    const double tol = std::max(std::min(std::fabs(span), std::fabs(w)) * 1e-12, 1e-12);
    // An accumulator that already has this point count and width keeps its X and Y; otherwise it
    // starts again from zeros on the new range.
    if (a.X.size() != np || std::fabs(span - w) > tol) {
      a.X.assign(np, 0.0);
      a.Y.assign(np, 0.0);
      a.SetSetting(TExperimentalPlot::sLastPoint, -1);
      const double lo = sim.GetParameter(TSimulation::pFmin);
      // Both ends are included: five points from 110 with w = 40 lie 10 apart, up to 150. A single
      // point sits at the lower limit, which avoids a division by zero.
      for (size_t i = 0; i < np; ++i)
        a.X[i] = np > 1 ? lo + double(i) * w / double(np - 1) : lo;
    }
    overlays->AccumulatorPlot = accumulator;
  }
  Global::ConsiderReplot(false, false);
  return true;
}

} // namespace TransitionMatrices
