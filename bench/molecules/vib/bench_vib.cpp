// Oscillator elements: calls per second over all v, v' ≤ 20, closed forms
// and recursions separately; the labels of the basis functions of a
// twelve-mode molecule; and the vibronic basis of a nine-mode molecule cut
// by energy (goal: under 1 s, no allocation per rejected candidate), and
// the levels of its blocks with a Fermi and two Darling-Dennison
// resonances factored by polyads, serially and on 8 workers; the
// predicted constants of a 12-atom state (goal: under 2 ms) and the
// rotational-constants listing of one 6-mode block; the Franck-Condon class
// matrix of three modes of vMax 10 (1331 x 1331 entries, goal: under
// 250 ms on one core), eight classes asked by 8 threads at once against
// one thread, and the direct recursion of every pair of four modes with
// v, v' <= 3 against the memoised fill of the same pairs; and the
// Qt-free part of the internal-coordinate window's replot for 30 atoms and
// 60 coordinates (B matrix, f matrix, the drawing with one coordinate
// highlighted onto a recording canvas; goal: under 5 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/molecules/vib/VibBench.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibLister.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "orvante/molecules/vib/VibPlot.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "utils/Profile.h"
#include "utils/Worker.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"

namespace {

template <class F> void Sweep(benchmark::State& state, int nLow, int nHigh, F f) {
  int64_t calls = 0;
  for (auto _ : state) {
    double sum = 0;
    for (int n = nLow; n <= nHigh; ++n)
      for (int v = 0; v <= 20; ++v)
        for (int vp = 0; vp <= 20; ++vp) {
          sum += f(v, n, vp);
          ++calls;
        }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["calls/s"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}

void BM_VibVNVPClosed(benchmark::State& state) {
  Sweep(state, 0, 4, Vib::VNVP);
}
void BM_VibVNVPRecursion(benchmark::State& state) {
  Sweep(state, 5, 6, Vib::VNVP);
}
void BM_VibVNVPLClosed(benchmark::State& state) {
  Sweep(state, 0, 2,
        [](int v, int n, int vp) { return (n & 1) ? 0.0 : Vib::VNVPL(v, n, vp, v & 1); });
}
void BM_VibVNVPLRecursion(benchmark::State& state) {
  Sweep(state, 4, 6,
        [](int v, int n, int vp) { return (n & 1) ? 0.0 : Vib::VNVPL(v, n, vp, v & 1); });
}
void BM_VibVNVPLLClosed(benchmark::State& state) {
  Sweep(state, 0, 1,
        [](int v, int n, int vp) { return Vib::VNVPLL(v, v & 1, n, vp, (vp & 1) ? 1 : 0); });
}
void BM_VibVNVPLLRecursion(benchmark::State& state) {
  Sweep(state, 2, 6,
        [](int v, int n, int vp) { return Vib::VNVPLL(v, v & 1, n, vp, (vp & 1) ? 1 : 0); });
}

// Labels of 10^5 functions of a twelve-mode molecule (ethylene's size),
// as a level list of a large basis asks for them.
void BM_VibLabel(benchmark::State& state) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetPointGroup(Vib::TPointGroup::D2h);
  auto* man = TMNode::New<TVibrationalManifold>(mol);
  auto* x = TMNode::New<TElectronicState>(man);
  x->SetName("X");
  mol->SetNModes(TVibratingMolecule::snModes, 12);
  (void)mix->FixupProperties();
  constexpr int kFunctions = 100000;
  std::vector<std::unique_ptr<TVibrationalBasisState>> basis;
  basis.reserve(kFunctions);
  for (int i = 0; i < kFunctions; ++i) {
    auto b = std::make_unique<TVibrationalBasisState>(nullptr, 0, 0, 0);
    b->State = x;
    b->Qnos.resize(12);
    for (int k = 0, r = i; k < 12; ++k, r /= 3)
      b->Qnos[size_t(k)] = r % 3;
    basis.push_back(std::move(b));
  }
  int64_t labels = 0;
  for (auto _ : state) {
    size_t length = 0;
    for (auto& b : basis)
      length += b->VibLabel().size();
    benchmark::DoNotOptimize(length);
    labels += kFunctions;
  }
  state.counters["labels/s"] = benchmark::Counter(double(labels), benchmark::Counter::kIsRate);
}

// One block of a 9-mode C2v molecule, vMax 4 in every mode (1 953 125
// combinations), with an Emax that keeps about 2000 functions.
void BM_VibBasisEnergyCut(benchmark::State& state) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetPointGroup(Vib::TPointGroup::C2v);
  auto* man = TMNode::New<TVibrationalManifold>(mol);
  auto* x = TMNode::New<TElectronicState>(man);
  x->SetName("X");
  constexpr int kModes = 9, kVMax = 4;
  mol->SetNModes(TVibratingMolecule::snModes, kModes);
  std::vector<double> w;
  for (int i = 0; i < kModes; ++i) {
    w.push_back(3100 - 270.0 * i);
    x->Mode(i)->SetSetting(TVibrationalMode::svMax, kVMax);
    x->Mode(i)->SetParameter(TVibrationalMode::pOmega, w.back());
  }
  // The energy of the 2000th lowest combination (harmonic, all in A1).
  std::vector<double> e;
  e.reserve(1953125);
  std::vector<int> v(kModes, 0);
  for (;;) {
    double sum = 0;
    for (int i = 0; i < kModes; ++i)
      sum += w[size_t(i)] * (v[size_t(i)] + 0.5);
    e.push_back(sum);
    int i = kModes - 1;
    for (; i >= 0 && ++v[size_t(i)] > kVMax; --i)
      v[size_t(i)] = 0;
    if (i < 0) break;
  }
  std::nth_element(e.begin(), e.begin() + 1999, e.end());
  x->SetParameter(TElectronicState::pEmax, e[1999]);
  (void)mix->FixupProperties();
  int64_t kept = 0, allocations = 0, iterations = 0;
  for (auto _ : state) {
    TEigenvalues b(man, 0, 0, StaticField::ZeroField, true, nullptr, 0);
    const int32_t a0 = Profile::Allocations();
    Profile::SetTrackMemory(true);
    b.MakeBasis(TBasisOrder::boDefault);
    Profile::SetTrackMemory(false);
    allocations += Profile::Allocations() - a0;
    kept = b.NBasis;
    ++iterations;
  }
  state.counters["functions"] = double(kept);
  state.counters["combinations"] = 1953125;
  state.counters["allocs/kept function"] =
      double(allocations) / double(std::max<int64_t>(kept * iterations, 1));
}

// The blocks of a 9-mode C2v molecule (vMax 4, about 2000 functions per
// block) with a Fermi and two Darling-Dennison resonances that group the
// basis into polyads; Arg: the number of workers.
void BM_VibPolyadLevels(benchmark::State& state) {
  Startup::InitOrvante();
  const int32_t workers = int32_t(state.range(0));
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetPointGroup(Vib::TPointGroup::C2v);
  auto* man = TMNode::New<TVibrationalManifold>(mol);
  auto* x = TMNode::New<TElectronicState>(man);
  x->SetName("X");
  constexpr int kModes = 9;
  mol->SetNModes(TVibratingMolecule::snModes, kModes);
  const int32_t species9[kModes] = {0, 0, 0, 0, 2, 2, 3, 3, 1};
  const double w[kModes] = {3000, 1500, 2950, 1450, 1300, 1100, 1000, 900, 800};
  for (int i = 0; i < kModes; ++i) {
    x->Mode(i)->SetSetting(TBaseVibrationalMode::sSymmetry, species9[i]);
    x->Mode(i)->SetSetting(TVibrationalMode::svMax, 4);
    x->Mode(i)->SetParameter(TVibrationalMode::pOmega, w[i]);
    x->Mode(i)->SetParameter(TVibrationalMode::pxOmega, -10);
  }
  x->SetParameter(TElectronicState::pEmax, 13500);
  auto add = [&](std::vector<int32_t> powers, double value) {
    auto* p = TMNodePair::New<TVibrationalPerturbation>(man, x, x);
    p->SetOperator(Vib::TVibrationalOperator::qSigned);
    for (size_t i = 0; i < powers.size(); ++i)
      p->SetPower(int32_t(i), powers[i]);
    p->SetFlag(TVibrationalPerturbation::sEffectiveQno, true);
    p->SetParameter(TPerturbation::pValue, value);
  };
  add({1, -2}, 30);      // Fermi: ν1 with 2ν2
  add({2, 0, -2}, 20);   // Darling-Dennison: ν1 with ν3
  add({0, 2, 0, -2}, 5); // Darling-Dennison: ν2 with ν4
  Worker::StartWorkers(workers, &TInterlockedWorker::Create);
  (void)mix->FixupProperties();
  const TMatElemTypes types{TMatElemType::meHrot};
  double elements = 0;
  int64_t functions = 0;
  for (auto _ : state) {
    man->ClearCache(false);
    for (int32_t s = 0; s < 4; ++s)
      (void)man->Eigenvalues(0, s, types, StaticField::ZeroField, workers == 0, TPrintLevel::plNone,
                             nullptr, true, 0, true);
    for (int32_t s = 0; s < 4; ++s) {
      TEigenvalues* e = man->Eigenvalues(0, s, types, StaticField::ZeroField, true,
                                         TPrintLevel::plNone, nullptr, true, 0, true);
      elements += double(e->NBasis) * double(e->NBasis);
      functions += e->NBasis;
    }
  }
  Worker::StartWorkers(0);
  state.counters["elements/s"] = benchmark::Counter(elements, benchmark::Counter::kIsRate);
  state.counters["functions"] =
      double(functions) / double(std::max<int64_t>(state.iterations(), 1));
}

// Random vectors made free of rigid motion and orthonormal in the
// mass-weighted metric, written into the modes as displacements per unit
// coordinate, with the frequencies Omega(m).
template <class F>
void OrthonormalModes(TElectronicState* x, TzMatrix* z, const std::vector<double>& mass, F Omega) {
  const int n3 = 3 * int(mass.size());
  const int kModes = x->Molecule()->NModes();
  if (!z->HasPrincipalAxes) z->Apply(false);
  TMatrix rt(6, n3);
  const int rows = z->AddRT(rt, 1, false, false);
  std::vector<std::vector<double>> q;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24) - 0.5;
  };
  while (int(q.size()) < kModes) {
    std::vector<double> v(static_cast<size_t>(n3));
    for (double& e : v)
      e = next();
    for (int pass = 0; pass < 2; ++pass) {
      for (int r = 1; r <= rows; ++r) {
        double d = 0;
        for (int k = 0; k < n3; ++k)
          d += rt(r, k + 1) * v[size_t(k)];
        for (int k = 0; k < n3; ++k)
          v[size_t(k)] -= d * rt(r, k + 1);
      }
      for (const auto& u : q) {
        double d = 0;
        for (int k = 0; k < n3; ++k)
          d += u[size_t(k)] * v[size_t(k)];
        for (int k = 0; k < n3; ++k)
          v[size_t(k)] -= d * u[size_t(k)];
      }
    }
    double norm = 0;
    for (double e : v)
      norm += e * e;
    for (double& e : v)
      e /= std::sqrt(norm);
    q.push_back(v);
  }
  for (int m = 0; m < kModes; ++m) {
    x->Mode(m)->SetParameter(TVibrationalMode::pOmega, Omega(m));
    for (int k = 0; k < n3; ++k)
      x->Mode(m)->SetParameter(TVibrationalMode::FirstLParameter + k,
                               q[size_t(m)][size_t(k)] / std::sqrt(mass[size_t(k / 3)]));
  }
}

// A 12-atom state (30 modes) with its geometry from a Z matrix and an
// orthonormal l matrix made here: the normal-coordinate matrices and every
// predicted constant (goal: under 2 ms).
void BM_VibPredictedConstants(benchmark::State& state) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetPointGroup(Vib::TPointGroup::C1);
  auto* man = TMNode::New<TVibrationalManifold>(mol);
  constexpr int kAtoms = 12, kModes = 3 * kAtoms - 6;
  mol->SetNNuclei(TVibratingMolecule::snNuclei, kAtoms);
  mol->SetNModes(TVibratingMolecule::snModes, kModes);
  auto* x = TMNode::New<TElectronicState>(man);
  x->SetName("X");
  x->AdjustNuclei(true);
  x->AdjustModes(true);
  std::vector<double> mass;
  for (int n = 0; n < kAtoms; ++n) {
    mass.push_back(n % 2 ? 1.00783 : 12.0);
    auto* nuc = dynamic_cast<TMolecularNucleus*>(x->Nuclei[size_t(n)]);
    nuc->SetName((n % 2 ? "H" : "C") + std::to_string(n + 1));
    nuc->SetParameter(TMolecularNucleus::pMass, mass.back());
  }
  // A twisted chain: bonds to the previous atom, angles and dihedrals varied.
  auto* z = TMNode::New<TzMatrix>(x);
  for (int n = 0; n < kAtoms; ++n) {
    std::string row = x->Nuclei[size_t(n)]->GetName();
    if (n >= 1) row += "\t" + std::to_string(n) + "\t" + std::to_string(1.1 + 0.03 * n);
    if (n >= 2) row += "\t" + std::to_string(n - 1) + "\t" + std::to_string(105 + 2 * n);
    if (n >= 3) row += "\t" + std::to_string(n - 2) + "\t" + std::to_string(20 + 37 * n);
    z->AddRow(row);
  }
  if (!z->Apply(false).empty()) {
    state.SkipWithError("geometry");
    return;
  }
  z->ApplyToStateEx(false, false, x);
  OrthonormalModes(x, z, mass, [](int m) { return 3200 - 100.0 * m; });
  (void)mix->FixupProperties();
  for (auto _ : state)
    benchmark::DoNotOptimize(x->PrepareMatrices(false, true));
  x->PrepareMatrices(false, true);
  state.counters["orthogonality"] = x->CheckOrthogonal(1, false);
}

// The rotational-constants listing of one 6-mode block (C1, vMax 2 in five
// modes and 1 in the sixth: 486 functions); the lister fills 6 n² operators
// of an N x N matrix.
void BM_VibRotationalConstantsBlock(benchmark::State& state) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetPointGroup(Vib::TPointGroup::C1);
  auto* man = TMNode::New<TVibrationalManifold>(mol);
  constexpr int kAtoms = 4, kModes = 6;
  mol->SetNNuclei(TVibratingMolecule::snNuclei, kAtoms);
  mol->SetNModes(TVibratingMolecule::snModes, kModes);
  auto* x = TMNode::New<TElectronicState>(man);
  x->SetName("X");
  x->AdjustNuclei(true);
  x->AdjustModes(true);
  // Formaldehyde-like: C at the origin, O on +z, two H in the yz plane.
  const double pos[kAtoms][3] = {{0, 0, 0}, {0, 0, 1.21}, {0, 0.94, -0.59}, {0, -0.94, -0.59}};
  const double mass[kAtoms] = {12, 15.99491, 1.00783, 1.00783};
  for (int n = 0; n < kAtoms; ++n) {
    auto* nuc = dynamic_cast<TMolecularNucleus*>(x->Nuclei[size_t(n)]);
    nuc->SetParameter(TMolecularNucleus::pMass, mass[n]);
    for (int c = 0; c < 3; ++c)
      nuc->SetParameter(TMolecularNucleus::px + c, pos[n][c]);
  }
  for (int m = 0; m < kModes; ++m)
    x->Mode(m)->SetSetting(TVibrationalMode::svMax, m < 5 ? 2 : 1);
  OrthonormalModes(x, x->GeometryNode(), std::vector<double>(mass, mass + kAtoms),
                   [](int m) { return 3000 - 370.0 * m; });
  (void)mix->FixupProperties();
  TEigenvalues* e =
      man->Eigenvalues(0, 0, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField, true,
                       TPrintLevel::plNone, nullptr, true, 0, true);
  TRotationalConstantsLister L(man);
  for (auto _ : state)
    L.PrepareExtraInfo(e);
  state.counters["functions"] = double(e->NBasis);
}

// A band system X - A with one Franck-Condon moment: modes of the given
// species, vMax in both states, frequency changes, displacements of the
// totally symmetric modes and mixing of every pair of one species; the
// blocks of both states made once.
struct TFCBand {
  // Quanta > 0: every mode of one frequency per state and an energy cut
  // near that many quanta above the ground level.
  TFCBand(Vib::TPointGroup g, const std::vector<int32_t>& species, int32_t vMax,
          int32_t quanta = 0) {
    Startup::InitOrvante();
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TVibratingMolecule>(sp);
    Mol->SetPointGroup(g);
    auto* lower = TMNode::New<TVibrationalManifold>(Mol);
    lower->SetName("Ground");
    auto* upper = TMNode::New<TVibrationalManifold>(Mol);
    upper->SetName("Upper");
    X = TMNode::New<TElectronicState>(lower);
    X->SetName("X");
    A = TMNode::New<TElectronicState>(upper);
    A->SetName("A");
    const int32_t n = int32_t(species.size());
    Mol->SetNModes(TVibratingMolecule::snModes, n);
    auto* group = TMNodePair::New<TTransitionMoments>(Mol, lower, upper);
    F = TMNode::New<TMultidimensionalFCF>(group);
    (void)F->SetBraKetNameE("X", "A", nullptr);
    for (int32_t k = 0; k < n; ++k) {
      X->Mode(k)->SetSetting(TBaseVibrationalMode::sSymmetry, species[size_t(k)]);
      for (TElectronicState* s : {X, A}) {
        s->Mode(k)->SetSetting(TVibrationalMode::svMax, vMax);
        s->Mode(k)->SetParameter(TVibrationalMode::pOmega, (s == X ? 1600.0 : 1450.0) - 250.0 * k);
      }
      if (species[size_t(k)] == 0)
        F->Mode(k)->SetParameter(TVibrationalModeChange::pDisplacement, 0.08 + 0.02 * k);
      for (int32_t j = 0; j < k; ++j)
        if (species[size_t(j)] == species[size_t(k)])
          F->Mode(k)->SetParameter(TVibrationalModeChange::FirstAngle + j, 8.0 + 3 * j);
    }
    if (quanta > 0) {
      X->SetParameter(TElectronicState::pEmax, 1600.0 * (n / 2.0 + quanta + 0.5));
      A->SetParameter(TElectronicState::pEmax, 1450.0 * (n / 2.0 + quanta + 0.5));
    }
    (void)Mix->FixupProperties();
    for (int32_t sym = 0; sym <= Mol->LastSym(); ++sym)
      for (TElectronicState* s : {X, A}) {
        auto b = std::make_unique<TEigenvalues>(static_cast<TManifold*>(s->Owner()), 0, sym,
                                                StaticField::ZeroField, true, nullptr, 0);
        b->MakeBasis(TBasisOrder::boDefault);
        (s == X ? BX : BA).push_back(std::move(b));
      }
  }
  // The first function of the state's block of this symmetry.
  TVibrationalBasisState* First(bool bra, int32_t sym) {
    TEigenvalues* e = (bra ? BX : BA)[size_t(sym)].get();
    for (int32_t i = 1; i <= e->NBasis; ++i)
      if (e->Basis[size_t(i)]->State == (bra ? X : A))
        return static_cast<TVibrationalBasisState*>(e->Basis[size_t(i)]);
    return nullptr;
  }
  std::unique_ptr<TMixture> Mix;
  TVibratingMolecule* Mol;
  TElectronicState *X, *A;
  TMultidimensionalFCF* F;
  std::vector<std::unique_ptr<TEigenvalues>> BX, BA;
};

// Three totally symmetric modes of vMax 10: one class of 1331 levels.
void BM_VibFCFClassMatrix(benchmark::State& state) {
  TFCBand b(Vib::TPointGroup::C1, {0, 0, 0}, 10);
  TVibrationalBasisState* bra = b.First(true, 0);
  TVibrationalBasisState* ket = b.First(false, 0);
  int64_t entries = 0;
  for (auto _ : state) {
    std::unique_ptr<TMatrix> m = b.F->BuildMatrix(bra, ket, nullptr, nullptr);
    entries = int64_t(m->RowCount()) * m->ColCount();
    benchmark::DoNotOptimize(m->Data());
  }
  state.counters["entries"] = double(entries);
  state.counters["entries/s"] =
      benchmark::Counter(double(entries * state.iterations()), benchmark::Counter::kIsRate);
}

// Three modes of three species of D2h, vMax 10: eight classes, asked at
// once by Arg threads (each a class of its own, in turn when Arg is 1),
// through the cache, cleared before each round.
void BM_VibFCFEightClasses(benchmark::State& state) {
  const int threads = int(state.range(0));
  // The cache's lock is live only while the pool has workers.
  if (threads > 1) Worker::StartWorkers(threads, &TInterlockedWorker::Create);
  TFCBand b(Vib::TPointGroup::D2h, {1, 2, 4}, 10);
  for (auto _ : state) {
    b.F->ClearCache(false);
    if (threads <= 1) {
      for (int32_t c = 0; c < 8; ++c)
        benchmark::DoNotOptimize(b.F->TransitionMatrix(b.First(true, c), b.First(false, c)));
    } else {
      std::vector<std::thread> pool;
      for (int32_t t = 0; t < threads; ++t)
        pool.emplace_back([&b, t] {
          for (int32_t c = t; c < 8; c += 8)
            benchmark::DoNotOptimize(b.F->TransitionMatrix(b.First(true, c), b.First(false, c)));
        });
      for (auto& t : pool)
        t.join();
    }
  }
  state.counters["bytes"] = double(b.F->CacheBytes());
  b.F->ClearCache(false);
  if (threads > 1) Worker::StartWorkers(0);
}

// Four totally symmetric modes, v, v' <= 3 cut by energy to about a
// hundred functions a side: every pair by the direct recursion (Arg 0) and
// by the memoised fill of the class matrix (Arg 1).
void BM_VibFCFDirectVsFill(benchmark::State& state) {
  TFCBand b(Vib::TPointGroup::C1, {0, 0, 0, 0}, 3, 3);
  TVibrationalBasisState* bra = b.First(true, 0);
  TVibrationalBasisState* ket = b.First(false, 0);
  TEigenvalues* ex = b.BX[0].get();
  TEigenvalues* ea = b.BA[0].get();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      double sum = 0;
      for (int32_t i = 1; i <= ex->NBasis; ++i)
        for (int32_t j = 1; j <= ea->NBasis; ++j) {
          auto* p = static_cast<TVibrationalBasisState*>(ex->Basis[size_t(i)]);
          auto* q = static_cast<TVibrationalBasisState*>(ea->Basis[size_t(j)]);
          std::vector<int32_t> m = p->Qnos, n = q->Qnos;
          sum += b.F->Overlap(m, n);
        }
      benchmark::DoNotOptimize(sum);
    } else {
      std::unique_ptr<TMatrix> m = b.F->BuildMatrix(bra, ket, nullptr, nullptr);
      benchmark::DoNotOptimize(m->Data());
    }
  }
  state.counters["pairs"] = double(ex->NBasis) * ea->NBasis;
  state.counters["bra"] = ex->NBasis;
  state.counters["ket"] = ea->NBasis;
}
// A twisted chain of 30 atoms, each bonded to the one before: 29
// stretches, 28 bends and 3 torsions, a diagonal force field with the
// stretch-stretch couplings of neighbours.
struct TWindowModel {
  std::unique_ptr<TMixture> Mix;
  TElectronicState* X = nullptr;
  TInternalCoords* IC = nullptr;
};

TWindowModel MakeWindowModel() {
  TWindowModel c;
  constexpr int kAtoms = 30;
  c.X = VibBench::MakeState(c.Mix, kAtoms);
  auto name = [&](int n) { return c.X->Nuclei[size_t(n)]->GetName(); };
  auto* z = TMNode::New<TzMatrix>(c.X);
  for (int n = 0; n < kAtoms; ++n) {
    std::string row = name(n);
    if (n >= 1) row += "\t" + std::to_string(n) + "\t" + std::to_string(1.1 + 0.01 * n);
    if (n >= 2) row += "\t" + std::to_string(n - 1) + "\t" + std::to_string(105 + n % 7);
    if (n >= 3) row += "\t" + std::to_string(n - 2) + "\t" + std::to_string(20 + 37 * n);
    z->AddRow(row);
  }
  c.IC = TMNode::New<TInternalCoords>(c.X);
  for (int n = 1; n < kAtoms; ++n)
    c.IC->AddRow("stretch\t" + name(n - 1) + "\t" + name(n));
  for (int n = 2; n < kAtoms; ++n)
    c.IC->AddRow("bend\t" + name(n - 2) + "\t" + name(n - 1) + "\t" + name(n));
  for (int n = 3; n < 6; ++n)
    c.IC->AddRow("torsion\t" + name(n - 3) + "\t" + name(n - 2) + "\t" + name(n - 1) + "\t" +
                 name(n));
  constexpr int kCoords = 60;
  for (int i = 1; i <= kCoords; ++i)
    c.IC->AddFRow(std::to_string(i <= 29   ? 5.0
                                 : i <= 57 ? 0.8
                                           : 0.1) +
                  "\t" + std::to_string(i) + "\t" + std::to_string(i));
  for (int i = 2; i <= 29; ++i)
    c.IC->AddFRow("0.05\t" + std::to_string(i - 1) + "\t" + std::to_string(i));
  return c;
}

void BM_VibInternalCoordsReplot(benchmark::State& state) {
  TWindowModel c = MakeWindowModel();
  TRecordingCanvas canvas(1200, 800);
  canvas.KeepPoints = false;
  TGraphM graph;
  graph.SetCurrentCanvas(&canvas);
  VibPlot::TPlotRequest r;
  r.Magnification = 1;
  r.Row = 31; // a bend in the middle of the chain
  r.View.Angles = {20, 30, 0};
  for (auto _ : state) {
    c.IC->MakeBMatrix(c.X, false);
    c.IC->MakeFMatrix(c.IC->NCoords, "f", false, c.IC->NameRFn());
    r.Geometry = c.IC->GeometryNode;
    r.B = c.IC->BMatrix.get();
    canvas.Calls.clear();
    graph.Start();
    VibPlot::PlotZMatrix(graph, r, [&](TGraphM& g, const VibPlot::TPlotRequest& q) {
      VibPlot::CoordinateHighlight(g, q, *c.IC, q.Row);
    });
    graph.Finish();
    benchmark::DoNotOptimize(canvas.PointCount);
  }
  if (!c.IC->ErrorText.empty()) state.SkipWithError(c.IC->ErrorText.c_str());
  state.counters["coordinates"] = c.IC->NCoords;
  state.counters["atoms"] = c.IC->GeometryNode ? c.IC->GeometryNode->NAtoms() : 0;
}
} // namespace

BENCHMARK(BM_VibInternalCoordsReplot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibBasisEnergyCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibPolyadLevels)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VibPredictedConstants)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibRotationalConstantsBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibFCFClassMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibFCFEightClasses)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VibFCFDirectVsFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibVNVPClosed);
BENCHMARK(BM_VibVNVPRecursion);
BENCHMARK(BM_VibVNVPLClosed);
BENCHMARK(BM_VibVNVPLRecursion);
BENCHMARK(BM_VibVNVPLLClosed);
BENCHMARK(BM_VibVNVPLLRecursion);
