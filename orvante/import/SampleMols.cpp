/*
 * Builds small complete models under an empty mixture. The linear and the two top samples share
 * one template that makes the species, the molecule, one or two manifolds and a transition moment,
 * then hands back the moment so that the caller can add what its kind needs. The vibrating sample
 * builds its own tree, with modes and a Franck-Condon moment. Moments find their states by name,
 * so a name given to a state must be repeated exactly when its moment is set up.
 */
#include "orvante/import/SampleMols.h"

#include <string>

#include "orvante/engine/Mixture.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibMolecule.h"

namespace SampleMols {

namespace {

// Names the mixture as well. jMax is given undoubled: 100 is stored as 200.
TSpecies* AddSpecies(TMixture* mixture, int32_t jMax) {
  mixture->SetName("Sample");
  auto* species = TMNode::New<TSpecies>(mixture);
  species->SetName("Species");
  species->SetSetting(TSpecies::sJmax, 2 * jMax); // held doubled
  return species;
}

template <class T> T* Named(TMNode* owner, const std::string& name) {
  T* n = TMNode::New<T>(owner);
  n->SetName(name);
  return n;
}

// The defaults are adjusted before the caller sets its own values, such as the origin, so they
// cannot overwrite them.
template <class T> T* NewState(TMNode* manifold, const std::string& name) {
  T* s = Named<T>(manifold, name);
  s->AdjustDefaults();
  return s;
}

// The shared frame of the three rotor samples; the moment is returned for
// the kind's own settings.
template <class TMol, class TMan, class TSt, class TMoment>
TMoment* AddRotor(TMixture* mixture, bool pureRotational, int32_t jMax,
                  const std::string& moleculeName, double origin, bool limitSearch) {
  TSpecies* species = AddSpecies(mixture, jMax);
  auto* molecule = Named<TMol>(species, moleculeName);
  auto* ground = Named<TMan>(molecule, "Ground");
  ground->SetFlag(TManifold::sInitial, true);
  if (limitSearch) ground->SetFlag(TManifold::sLimitSearch, true);
  NewState<TSt>(ground, "v=0");
  // With one manifold the moment joins the ground manifold to itself.
  TManifold* upper = ground;
  if (!pureRotational) {
    upper = Named<TMan>(molecule, "Excited");
    if (limitSearch) upper->SetFlag(TManifold::sLimitSearch, true);
    NewState<TSt>(upper, "v=1")->SetParameter(TState::pOrigin, origin);
  }
  auto* group = TMNodePair::New<TTransitionMoments>(molecule, upper, ground);
  auto* moment = TMNode::New<TMoment>(group);
  // The upper name is read from the manifold's first item, the state made above: v=1 with two
  // manifolds, v=0 with one.
  moment->SetBraKetName(upper->GetItem(0)->GetName(), "v=0");
  moment->SetParameter(TSingleTransitionMoment::pStrength, 1.0);
  return moment;
}

void SetRange(TMixture* mixture, int32_t index, double value) {
  mixture->GetSimulation(0)->SetParameter(index, value);
}

} // namespace

void AddSampleLinearMolecule(TMixture* Mixture, bool PureRotational) {
  auto* mu = AddRotor<TLinearMolecule, TLinearManifold, TLinear, TSphericalTransitionMoment>(
      Mixture, PureRotational, 100, "LinearMolecule", 1000, true);
  mu->SetSettingFromStr(TSphericalTransitionMoment::sComponent, "auto");
}

void AddSampleAsymmetricTop(TMixture* Mixture, bool PureRotational) {
  auto* mu = AddRotor<TAsymmetricMolecule, TAsymmetricManifold, TAsymmetricTop,
                      TCartesianTransitionMoment>(Mixture, PureRotational, 60, "AsymmetricTop",
                                                  2000, false);
  // Climbs from the moment to its group and from the group to the molecule, following the
  // ownership AddRotor set up.
  TMNode* molecule = mu->Owner()->Owner();
  molecule->SetSettingFromStr("PointGroup", "C2v");
  molecule->SetSettingFromStr("C2zAxis", "a");
  // For the band the window is 1900 to 2100, which is 100 either side of the origin of 2000 passed
  // above.
  SetRange(Mixture, TSimulation::pFmin, PureRotational ? 0.001 : 1900);
  SetRange(Mixture, TSimulation::pFmax, PureRotational ? 2500000 : 2100);
}

void AddSampleSymmetricTop(TMixture* Mixture, bool PureRotational) {
  auto* mu =
      AddRotor<TSymmetricMolecule, TSymmetricManifold, TSymmetricTop, TSphericalTransitionMoment>(
          Mixture, PureRotational, 120, "SymmetricTop", 1500, false);
  mu->SetSettingFromStr(TSphericalTransitionMoment::sComponent, "auto");
  // Together with the upper limit this centres the band's window on its origin of 1500, with 60
  // either side.
  if (!PureRotational) SetRange(Mixture, TSimulation::pFmin, 1440);
  SetRange(Mixture, TSimulation::pFmax, 1560);
}

void AddSampleVibratingMolecule(TMixture* Mixture, bool) {
  TSpecies* species = AddSpecies(Mixture, 10);
  SetRange(Mixture, TSimulation::pFmin, 47000);
  SetRange(Mixture, TSimulation::pFmax, 64000);
  auto* molecule = Named<TVibratingMolecule>(species, "VibratingMolecule");
  // The number of modes is set before the states are made, because the lambda below adjusts their
  // modes to it and then uses Mode(0).
  molecule->SetNModes(TVibratingMolecule::snModes, 1);

  auto state = [&](const char* manifold, const char* name, double omega, int32_t vMax) {
    auto* m = Named<TVibrationalManifold>(molecule, manifold);
    auto* s = Named<TElectronicState>(m, name);
    s->AdjustModes(true);
    s->Mode(0)->SetParameter(TVibrationalMode::pOmega, omega);
    s->Mode(0)->SetSetting(TVibrationalMode::svMax, vMax);
    return s;
  };
  TElectronicState* x = state("Ground", "X", 1500, 3);
  x->Owner()->SetFlag(TManifold::sInitial, true);
  TElectronicState* a = state("Excited", "A", 1000, 15);
  // The window of 47000 to 64000 reaches from two ground quanta of 1500 below this origin to 14
  // excited quanta of 1000 above it.
  a->SetParameter(TState::pOrigin, 50000);

  auto* group = TMNodePair::New<TTransitionMoments>(molecule, a->Owner(), x->Owner());
  auto* fcf = TMNode::New<TMultidimensionalFCF>(group);
  fcf->SetBraKetName("A", "X");
  fcf->SetParameter(TSingleTransitionMoment::pStrength, 1.0);
  // Without a displacement, harmonic overlaps between levels whose v differs by an odd number
  // would vanish; a non-zero value brings those bands in.
  fcf->Mode(0)->SetParameter(TVibrationalModeChange::pDisplacement, 0.5);
}

} // namespace SampleMols
