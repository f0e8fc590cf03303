// What the lower half of the transition details window shows for a
// selection: the Hamiltonian block of each side that the selection fixes,
// and either the eigenvectors of the one block there is or the transition
// matrix between the two, between basis states and between eigenstates,
// with Hönl-London scaling when one rank is known. The window copies the
// record into its grids.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/TransitionSelection.h"
#include "utils/ComplexMatrix.h"

class TEigenvalues;
class TLineList;
class TManifold;
class TMolecule;
class TSimulation;
class TState;
class TTransitionMoment;
class TTransitionMoments;

namespace TransitionMatrices {

// The block of one side: only with static fields or a set symmetry; its J
// the side's, or the other side's plus deltaJ when the side's is "any" and
// |deltaJ| <= 99 (doubled); none for J "any", a negative J without fields,
// no manifold, a J of the wrong parity or an empty basis.
std::unique_ptr<TEigenvalues> Extract(TManifold* manifold, TState* state, int32_t J, int32_t otherJ,
                                      int32_t deltaJ, int32_t sym, TSimulation* simulation,
                                      bool perturbations);
// Blocks made by Extract since the program started (a filter-only run makes
// none).
int64_t BlocksMade();

// One grid: rows the lower block's levels, columns the upper block's.
struct TPane {
  std::unique_ptr<TComplexMatrix> Matrix;
  std::vector<std::string> RowLabels, ColLabels;
  std::string Corner;
  bool Squared = false;
  double Scale = 1;
  // No lower (upper) levels: one row (column) labelled " ", marked empty.
  bool NoRows = false, NoCols = false;
};

struct TOptions {
  bool OrgHonlLondon = false;
  bool TranHonlLondon = false;
  bool Square = false;
};

struct TDisplay {
  enum class TKind : uint8_t { kNone, kOneBlock, kBoth };
  TKind Kind = TKind::kNone;
  std::unique_ptr<TEigenvalues> Upper, Lower;
  // The one block shown and its side's title ("Upper" or "Lower").
  TEigenvalues* OneBlock = nullptr;
  std::string OneBlockTitle;
  std::string OriginalCaption = "Original Transition Matrix";
  std::string OriginalLabel, TransformedLabel;
  TPane Original, Transformed;
  // The doubled rank, -1 when not one; its Hönl-London factor.
  int32_t K = -1;
  double Scale = 1;
  bool HonlLondonEnabled = false;
  bool SquareEnabled = true;
  bool SquareChecked = false;
  TDisplay();
  ~TDisplay();
  TDisplay(TDisplay&&) noexcept;
  TDisplay& operator=(TDisplay&&) noexcept;
};

// The blocks and matrices of the selection (after its symmetries are
// completed). The group is the one chosen, else the molecule's first
// between the two manifolds.
TDisplay CalculateMatrices(const TTransitionSelection& selection, TMolecule* molecule,
                           TTransitionMoments* group, TTransitionMoment* moment,
                           TSimulation* simulation, bool perturbations, const TOptions& options);

// L^H M U: a matrix between the basis states of the lower and upper block
// as one between their eigenstates.
std::unique_ptr<TComplexMatrix>
TransformTransitionMatrix(TEigenvalues& lower, const TComplexMatrix& m, TEigenvalues& upper);

// A common-difference plot of lines that share one level (all the upper
// level of the first, or all its lower level): the Loomis-Wood diagram of
// the overlays gets one strip per line and one for the product, a peak per
// line at its position (m = 1, 2, ...); the simulation is centred on the
// first line with its width kept, and the plot "CDAccumulator", when there
// is one, is set to zero over that range and becomes the overlays' common
// reference. False, and nothing changed, with fewer than two lines, lines
// that share no level or no diagram.
bool MakeCDPlot(TLineList& lines, TSimulation& simulation);

} // namespace TransitionMatrices
