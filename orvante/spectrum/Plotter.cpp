#include "orvante/spectrum/Plotter.h"

#include "lutils/Units.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "utils/RunTime.h"

namespace Plotter {

std::string XLabel(const TSimulation& sim) {
  const TResonanceUnits u = sim.GetUnits(TSimulation::sPlotUnits);
  const double offset = sim.GetParameter(TSimulation::pFoffset);
  if (offset == 0) return Units::TypeOfUnit(u) + "/" + Units::NameOfUnit(u);
  return Format("(%s-%g)/%s", Units::TypeOfUnit(u), offset, Units::NameOfUnit(u));
}

namespace {

TState* LevelState(TEigenvalues* block, int32_t index) {
  return block->GetDominantBasisState(index)->State;
}

std::string StateLabel(const TLine& line) {
  if (!line.Lower) return std::string();
  std::string label;
  if (line.Upper && line.Upper->Manifold->NStates() > 1)
    label = LevelState(line.Upper, line.UpperIndex)->GetName() + "-";
  if (line.Lower->Manifold->NStates() > 1) {
    if (label.empty()) label = "-";
    label += LevelState(line.Lower, line.LowerIndex)->GetName();
  }
  const auto* mixture = dynamic_cast<const TMixture*>(line.Lower->Manifold->Root());
  if (mixture && mixture->NSpecies > 1) {
    const std::string molecule = line.Lower->Manifold->Molecule()->GetName();
    label = label.empty() ? molecule : molecule + " " + label;
  }
  return label;
}

} // namespace

std::string MinimizeStateAndBranchLabel(std::span<const int32_t> indices, const TLineList& list) {
  std::string result, last;
  for (int32_t i : indices) {
    if (i < 0) continue;
    const TLine& line = *list.GetPLine(i);
    const std::string state = StateLabel(line);
    if (state != last) {
      result += state + " ";
      last = state;
    }
    result += line.Branch() + " ";
  }
  return result;
}

} // namespace Plotter
