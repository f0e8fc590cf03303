// A band system of a vibrating molecule built in a test: lower state X
// (the bra) in "Ground", upper state A (the ket) in "Upper", one
// Franck-Condon moment between them, and fresh blocks to take functions from.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "tests/orvante/molecules/vib/VibModel.h"
#include "utils/Worker.h"

namespace FCTest {

struct TPool {
  explicit TPool(int32_t n) { Worker::StartWorkers(n, &TInterlockedWorker::Create); }
  ~TPool() { Worker::StartWorkers(0); }
};

struct TFC : VibTest::TModel {
  TFC(Vib::TPointGroup g, int32_t nModes, int32_t symX = 0, int32_t symA = 0) : TModel(g, nModes) {
    Man->SetFlag(TManifold::sInitial, true);
    X = AddState("X", symX);
    Upper = TMNode::New<TVibrationalManifold>(Mol);
    Upper->SetName("Upper");
    A = TMNode::New<TElectronicState>(Upper);
    A->SetName("A");
    A->SetSetting(TElectronicState::sSymmetry, symA);
    A->AdjustModes(true);
    A->SetParameter(TState::pOrigin, 20000);
    Group = TMNodePair::New<TTransitionMoments>(Mol, Man, Upper);
    F = TMNode::New<TMultidimensionalFCF>(Group);
    // A pair whose symmetry cannot be resolved reports it at the fix-up.
    (void)F->SetBraKetNameE("X", "A", nullptr);
  }
  // Mode k: vMax and Omega in both states.
  void Mode(int32_t k, int32_t vMax, double wX, double wA, int32_t vMin = 0) {
    SetMode(X, k, vMax, {wX}, vMin);
    SetMode(A, k, vMax, {wA}, vMin);
  }
  void Species(int32_t k, int32_t s) { X->Mode(k)->SetSetting(TBaseVibrationalMode::sSymmetry, s); }
  void Displace(int32_t k, double d) {
    F->Mode(k)->SetParameter(TVibrationalModeChange::pDisplacement, d);
  }
  void Angle(int32_t k, int32_t j, double deg) {
    F->Mode(k)->SetParameter(TVibrationalModeChange::FirstAngle + j, deg);
  }
  // A fresh block of the state's manifold (not the cached one).
  TEigenvalues* NewBlock(TElectronicState* s, int32_t sym) {
    blocks.push_back(std::make_unique<TEigenvalues>(s->Owner() == Man ? Man : Upper, 0, sym,
                                                    StaticField::ZeroField, true, nullptr, 0));
    blocks.back()->MakeBasis(TBasisOrder::boDefault);
    return blocks.back().get();
  }
  // The function of state s with this v (and l) list, from a fresh block.
  TVibrationalBasisState* Fn(TElectronicState* s, const std::vector<int32_t>& q) {
    for (int32_t sym = 0; sym <= Mol->LastSym(); ++sym) {
      TEigenvalues* e = NewBlock(s, sym);
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        auto* b = VibTest::Fn(e, i);
        if (b->State == s && std::equal(q.begin(), q.end(), b->Qnos.begin())) return b;
      }
    }
    ADD_FAILURE() << "no function";
    return nullptr;
  }
  // The entry of the class matrix for the pair.
  double FC(const std::vector<int32_t>& bra, const std::vector<int32_t>& ket) {
    TVibrationalBasisState* b = Fn(X, bra);
    TVibrationalBasisState* k = Fn(A, ket);
    TMatrix* m = F->TransitionMatrix(b, k);
    return (*m)(b->FCFRow, k->FCFRow);
  }
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
  TElectronicState *X, *A;
  TVibrationalManifold* Upper;
  TTransitionMoments* Group;
  TMultidimensionalFCF* F;
};

// Three modes: two totally symmetric, mixed and displaced with frequency
// changes, and a b1 mode (C2v) with its own frequency change.
inline void ThreeModes(TFC& m, int32_t vMin = 0, int32_t vMax = 3) {
  m.Mode(0, vMax, 1000, 950, vMin);
  m.Mode(1, vMax, 1500, 1400);
  m.Mode(2, vMax, 700, 800);
  m.Species(2, 2);
  m.Displace(0, 0.15);
  m.Displace(1, -0.1);
  m.Angle(1, 0, 12);
}

} // namespace FCTest
