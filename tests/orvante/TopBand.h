// A symmetric top with a parallel band for the tests of transition
// selections: P, Q and R lines between a ground and an excited manifold.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/symtop/SymT.h"

// A C3v top: ground manifold "Lower" (state X, A1) and excited "Upper"
// (state A, A1), joined by a parallel moment; J up to 6.
struct TTopModel {
  TTopModel() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("Sp");
    Mol = TMNode::New<TSymmetricMolecule>(species);
    Mol->SetName("Top");
    Mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
    Mol->SetFlag(TMolecule::sJAdjustSym, false);
    Mol->SetSetting(TMolecule::sJmax, 12); // J <= 6, doubled
    Lower = TMNode::New<TSymmetricManifold>(Mol);
    Lower->SetName("Lower");
    Lower->SetFlag(TManifold::sInitial, true);
    Upper = TMNode::New<TSymmetricManifold>(Mol);
    Upper->SetName("Upper");
    X = State(Lower, "X", 0, 1.0, 1.5);
    A = State(Upper, "A", 1000, 0.95, 1.45);
    Group = TMNodePair::New<TTransitionMoments>(Mol, Upper, Lower);
    auto* t = TMNode::New<TSphericalTransitionMoment>(Group);
    t->SetSetting(TSphericalTransitionMoment::sRank, 2);
    t->SetSetting(TSphericalTransitionMoment::sComponent, 0);
    t->SetBraKetNameE("A", "X", nullptr);
    EXPECT_EQ(Mix->FixupProperties(), nullptr);
    Sim()->SetParameter(TSimulation::pFmin, 0);
    Sim()->SetParameter(TSimulation::pFmax, 5000);
  }
  TSymmetricTop* State(TSymmetricManifold* m, const std::string& name, double origin, double B,
                       double C) {
    auto* s = TMNode::New<TSymmetricTop>(m);
    s->SetName(name);
    s->SetSetting(TSymmetricTop::sSymmetry, 0);
    s->SetParameter(TState::pOrigin, origin);
    s->SetParameter(TSymmetricTop::pB, B);
    s->SetParameter(TSymmetricTop::pC, C);
    return s;
  }
  TSimulation* Sim() const { return Mix->GetSimulation(0); }
  std::unique_ptr<TMixture> Mix;
  TSymmetricMolecule* Mol = nullptr;
  TSymmetricManifold *Lower = nullptr, *Upper = nullptr;
  TSymmetricTop *X = nullptr, *A = nullptr;
  TTransitionMoments* Group = nullptr;
};
