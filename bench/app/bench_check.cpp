// The line-listing check at the size of a large project: a rotor band of
// 10^5 lines against its own listing. The check makes the line list again,
// so the time of reading and comparing is the check's time less that of
// making the list (goal: no more than the latter); the list comparison of
// 10^5 lines is timed on its own as well.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "orvante/app/CheckOrvante.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Lines.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

// Setting in units of half a quantum, as the J / 2 in the listing rows shows: 100000 means J up to
// 50000, and with about two lines for each J the band comes to some 10^5 lines.
constexpr int32_t JMax = 100000; // about 10^5 lines (the "lines" counter)

// Builds the model and, from its own line list, the listing text that the check later reads back,
// so both sides of the comparison come from the same calculation and differ only by the rounding
// of the printed digits.
struct TBand {
  TBand() {
    Startup::InitOrvante();
    m.Mol->SetSetting(TMolecule::sJmax, JMax);
    m.Man->SetFlag(TManifold::sInitial, true);
    m.State->SetParameter(TRotorState::pB, 1.0);
    TManifold* upper = m.AddManifold("Upper");
    TRotorState* a = m.AddState(upper, "A");
    a->SetParameter(TState::pOrigin, 1e6);
    a->SetParameter(TRotorState::pB, 0.9);
    auto* g = TMNodePair::New<TTransitionMoments>(m.Mol, m.Man, upper);
    auto* moment = TMNode::New<TRotorDipoleMoment>(g);
    moment->SetBraKetName("X", "A");
    moment->SetParameter(TSingleTransitionMoment::pStrength, 1.0);
    m.Sim()->SetSetting(TSimulation::sIntensityUnits, int32_t(TIntensityUnits::HonlLondon));
    m.Sim()->SetParameter(TSimulation::pOThreshold, 0);
    // Must follow the settings and nodes above and precede MakeLineList, which works on the
    // fixed-up model.
    m.Fixup();
    std::unique_ptr<Exception> e;
    TLineList* list = m.Sim()->MakeLineList(e);
    // The rows below must give their fields in just this column order, the upper level before the
    // lower.
    Listing = "Molecule M' J' S' #' M\" J\" S\" #\" Position I Eupper Elower Spol Width\n";
    // A null list leaves the header alone and Lines at 0.
    for (int32_t i = 0; list && i < list->NLines; ++i) {
      const TLine* l = list->GetPLine(i);
      auto sym = [](TEigenvalues* b) { return b->Molecule()->JAdjustedSymName(b->J, b->Symmetry); };
      Listing += "Rotor Upper " + IntToStr(l->Upper->J / 2) + " " + sym(l->Upper) + " 1 Ground " +
                 IntToStr(l->Lower->J / 2) + " " + sym(l->Lower) + " 1 " +
                 FloatToStrFixed(l->Position, 4) + " " +
                 FloatToStrExp(m.Sim()->LineIntensity(*l, list->Units, e, 0), 8) + " " +
                 FloatToStrFixed(l->Upper->GetEnergy(1), 4) + " " +
                 FloatToStrFixed(l->Lower->GetEnergy(1), 4) + " " + FloatToStrExp(l->Strength, 8) +
                 " 0\n";
      ++Lines;
    }
  }
  TRotorModel m;
  std::string Listing;
  int64_t Lines = 0;
};

TBand& Band() {
  // Built at the first call, which both callers make before their timed loop, and then shared, so
  // the costly set-up runs once per process.
  static TBand band;
  return band;
}

void BM_MakeLineList(benchmark::State& state) {
  TBand& b = Band();
  for (auto _ : state) {
    // Inside the clock, as in BM_CheckListing, so that the two times can be subtracted from each
    // other.
    b.m.Mix->ClearCache(true);
    std::unique_ptr<Exception> e;
    benchmark::DoNotOptimize(b.m.Sim()->MakeLineList(e));
  }
  state.counters["lines"] = double(b.Lines);
}

void BM_CheckListing(benchmark::State& state) {
  TBand& b = Band();
  int32_t failures = 0;
  for (auto _ : state) {
    b.m.Mix->ClearCache(true);
    // Reading uses up the stream, so each pass needs a new one over the same text.
    TMemoryStream s(b.Listing);
    TTextStream reader(&s);
    int32_t tried = 0;
    // Reset for each pass: the counter shows the failures of the last pass, not their sum.
    failures = 0;
    benchmark::DoNotOptimize(CheckOrvante::CheckOrvanteFile(false, b.m.Mix.get(), reader, tried, 0,
                                                            failures, 0, false, 0));
  }
  state.counters["lines"] = double(b.Lines);
  state.counters["failures"] = failures;
}

void BM_CompareLists(benchmark::State& state) {
  TSLineList calc, read;
  for (int32_t i = 0; i < 100000; ++i) {
    TSLine l;
    l.Ju = 2 * (i % 500);
    l.Jl = l.Ju - 2;
    l.SymU = i % 3;
    l.Freq = 1000 + 0.001 * i;
    l.Intensity = l.Strength = 1;
    calc.push_back(l);
    // Set after the copy into calc, so only the read lines carry tolerances.
    l.ITol = l.STol = 0.01;
    read.push_back(l);
  }
  // Well below the 0.001 step between neighbouring lines, so only a line's own partner lies within
  // it.
  CheckOrvante::FreqDiffThreshold = 1.6e-4;
  for (auto _ : state)
    benchmark::DoNotOptimize(CheckOrvante::CompareLists(calc, read, 1, false));
}

} // namespace

BENCHMARK(BM_MakeLineList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckListing)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompareLists)->Unit(benchmark::kMillisecond);
