// Observations: the global list of observed lines and values, the labels
// that name their levels, and the lookups from a label or an index to the
// state, eigenvalue block and level of the model. The readers of observation
// files join this module behind the same header.
#pragma once

#include <cstdint>
#include <string>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Observation.h"
#include "orvante/node/MNodePaths.h"

class TManifold;
class TMolecule;
class TMixture;
class TState;
class TEigenvalues;

namespace Obs {

// The one list every reader appends to and every fit reads; made empty by
// Init at start-up.
extern TObservationArray Observations;
// Files read since the last clear; the longest label of a stored observation.
extern int32_t NObsFiles;
extern int32_t LongestObsLabel;

// The value a parameter observation designates: its node (Target) and the
// value's kind and index, kept in the two state-index fields.
TValueInfo ParameterValueInfo(const TObservation& Obs);
void SetParameterValueInfo(TObservation& Obs, const TValueInfo& Info);

inline constexpr const char* LookUpStateTime = "Looking Up State by Name";

// Start-up of the module (main thread).
void Init();

// Splits a label into its prefix pieces (joined by " : "), the upper and
// the lower level text and the rest after the lower text; without a level
// separator both level texts are the whole remaining text.
void SplitObsName(const std::string& Label, std::string& Prefix, std::string& Upper,
                  std::string& Lower, std::string& Rest);
// The upper or lower level text of a label; Start receives its position in
// the label (from 1), so that exactly that stretch can be replaced.
std::string ExtractStateLabel(const std::string& Label, bool Lower, int32_t& Start);
// The branch text of a label ("R(3)" of "v=1: R(3): x").
std::string ExtractBranch(const std::string& Label);
// True when a level text typed by the user names the model's state label:
// leading and trailing blanks are ignored and runs of blanks match runs of
// blanks; case matters, and only the blank counts as a blank.
bool CompareStateLabels(const std::string& A, const std::string& B);
// The form in which CompareStateLabels sees a label: leading and trailing
// blanks cut, each run of blanks one blank.
std::string NormalisedStateLabel(std::string_view Label);

// A state named Name: in Manifold, else the only one below Molecule, else
// the only one below the mixture, else by the dotted path Name + ".Origin".
// Manifold becomes the state's manifold when found beyond it. nil if none.
TState* FindState(const std::string& Name, TManifold*& Manifold, TMolecule* Molecule,
                  TMixture* Mixture);
// Finds the state named inside one level text of Label (molecule, manifold
// and state words, PassOver skipped) and rewrites that text into the normal
// form; on failure the label becomes "State not found in " + the text.
TState* FindStateEx(TMixture* Mixture, std::string& Label, bool Lower, TMolecule* Molecule,
                    TManifold*& Manifold, const std::string& PassOver);
// The level (from 1) of Block whose state label matches the level text of
// Label; 0 when none does, listing the block's labels when Report is set.
int32_t FindIndex(TEigenvalues* Block, const std::string& Label, bool Lower, int32_t LineNumber,
                  const std::string& FileName, TQuantumNumberFormat Format, bool Report);
// The eigenvalue block and level of one side of an observation. Symmetry
// below 0 searches every symmetry by label and receives the symmetry found;
// an Index above 0 is taken as given. Create builds a block the manifold's
// cache lacks; AsReturned uses the block as the manifold returns it, without
// making it here. Failures are logged on the calling thread; the result is
// 0 and Block may be nil.
int32_t FindEigenvaluesAndIndex(TEigenvalues*& Block, TManifold* Manifold, int32_t J,
                                int32_t& Symmetry, int32_t Index, const std::string& Label,
                                bool Lower, int32_t LineNumber, const std::string& FileName,
                                uint8_t RemoveSpins, TQuantumNumberFormat Format,
                                const TStaticFields& Fields, bool Create, bool AsReturned);

} // namespace Obs
