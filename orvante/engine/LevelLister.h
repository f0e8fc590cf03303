// Listings of calculated energy levels in the log: block by block, merged in
// ascending energy with running partition-function sums, or as a table of
// those sums against temperature that becomes an interpolated partition
// function. Each listing doubles as a check of the molecule's own Q.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvante/engine/Exporter.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"

enum class TLevelListType { lltBySymmetry, lltByEnergy, lltQTable };

class TLevelLister : public TShower {
public:
  TLevelLister(char Sep, double Emax, bool SweepMode, bool SweepElectric, bool SweepFit,
               TMNode* Node);
  virtual ~TLevelLister();
  TLevelLister(const TLevelLister&) = delete;
  TLevelLister& operator=(const TLevelLister&) = delete;

  // Called once per block before its levels are shown; empty here.
  virtual void PrepareExtraInfo(TEigenvalues* Eigenvalues) {}
  // End the header line and a level row; subclasses append columns first.
  virtual void ShowExtraHeader();
  virtual void ShowExtraInfo(TEigenvalues* Eigenvalues, int32_t Index);

  // A nil state means all the manifold's states; J and Sym -1 mean all.
  // Whole (byte 1) asks for whole blocks filtered by dominant state in place
  // of the state-restricted blocks.
  void ShowManifold(TManifold* Manifold, TState* State, bool Wait, int32_t J, int32_t Sym,
                    int32_t Reserved, uint8_t Whole);
  // Degeneracy: the level's, when the caller has it already (negative: asked
  // of the block).
  void ShowLevel(TEigenvalues* E, int32_t i, int32_t Degeneracy = -1);
  void CheckHeaderShown(int32_t Width, const std::string& LabelKey);
  void ShowTotals();
  void ShowErrors();

  double ActualOrigin = 0;
  double EnergyLimit = 1.7e308;
  double QMolecule = 1;
  double QSum = 0;
  double QThresh = 0;
  double OriginScale = 1;
  int32_t LevelsLoaded = 0;
  int32_t LevelsShown = 0;
  TMolecule* LastMolecule = nullptr;
  TMixture* Mixture = nullptr;
  TMNode* Node = nullptr;
  TSimulation* Simulation = nullptr;
  std::unique_ptr<Exception> Pending;
  int32_t LabelWidth = 0;
  std::string SumsText;
  bool ShowMoleculeColumn = false, ShowManifoldColumn = false;
  bool SortedList = false;
  bool HeaderDone = false;
  bool SweepMode = false;
  bool ShowParamColumns = false;
  bool TableRows = false;
  bool SweepElectric = false;
  bool SweepFit = false;
  bool ShowWidthColumn = false;

protected:
  bool Delimited() const { return Separator != ' '; }
  int32_t SymmetryWidth() const;
};

namespace LevelLister {
// Sep '?' keeps the separator of the mixture's print level. Emax 0: no
// energy limit. TStep: the temperature step of the Q table (negative: that
// many points on a geometric grid ending at the temperature; 0 refused).
// Does nothing while another calculation runs.
void ShowLevelList(TMNode* Node, char Sep, TLevelListType ListType, double Emax, double TStep);
// The temperatures of a Q table up to Tmax for the step; raises on a step
// of 0.
std::vector<double> TableTemperatures(double Tmax, double TStep);
} // namespace LevelLister
