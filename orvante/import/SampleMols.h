// The ready-made models of File > New: one per kind of molecule, each a
// species with one molecule, one or two manifolds of one state and one
// transition moment, with values that give a spectrum at once.
#pragma once

class TMixture;

namespace SampleMols {

// Each fills the given empty mixture; the caller owns everything and has set
// the energy units (MHz for a pure rotational sample) and the plot units.
void AddSampleLinearMolecule(TMixture* Mixture, bool PureRotational);
void AddSampleAsymmetricTop(TMixture* Mixture, bool PureRotational);
void AddSampleSymmetricTop(TMixture* Mixture, bool PureRotational);
// The same model whatever PureRotational says: an electronic band system.
void AddSampleVibratingMolecule(TMixture* Mixture, bool PureRotational);

} // namespace SampleMols
