// Listings and table lookups. A data table of 100 rows called from a bound
// formula: the lookup is a linear scan with exact comparison, so the cost per
// call grows with the row that matches; the benchmark asks for the middle
// row, the last row and a missing value.
// Measured (release, shared 15-core host): 153 ns for the middle row, 273 ns
// for the last row, 267 ns for a missing value, including the formula's call.
//
// A level listing by energy of the rotor kind with two nuclei up to J = 200
// and a Q table of 40 temperatures over the same levels. The blocks are made
// once, before timing: what is timed is the merge by energy (a linear scan
// over the blocks for each level), the populations and the printing.
// Measured (release, shared 15-core host): 86448 levels in 804 blocks; the
// listing by energy 0.39 s, the Q table of 40 temperatures 11.2 s (0.28 s a
// temperature) while each temperature merged the blocks again. With the
// merge made once (through a heap of the blocks from 256 blocks on) and
// only the sums repeated: the listing 0.18 s, the table 0.74 s, 4x
// BM_QTable40PlainSum (0.18 s), the same sums done plainly.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/QuietLog.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/LevelLister.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MNodeExprTables.h"
#include "tests/orvante/RigidRotor.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

namespace {

struct TTableBench {
  TTableBench() {
    Startup::InitOrvante();
    mix.reset(TMNode::New<TMixture>(nullptr));
    auto* t = TMNode::New<TTable>(mix.get());
    t->SetName("Tab");
    std::string text = "T\tQ\n";
    for (int i = 1; i <= 100; ++i)
      text += std::to_string(10 * i) + "\t" + std::to_string(0.5 * i) + "\n";
    t->LoadFromText(text);
    f = TMNode::New<TMNodeExprVars>(mix.get());
  }
  std::unique_ptr<TMixture> mix;
  TMNodeExprVars* f;
};

void BM_TableLookup(benchmark::State& state) {
  static TTableBench b;
  const std::string args[] = {"500", "1000", "155"};
  b.f->SetText("Tab(" + args[state.range(0)] + ")");
  double sum = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(sum += b.f->Evaluate());
  state.SetLabel(state.range(0) == 0 ? "middle row" : state.range(0) == 1 ? "last row" : "absent");
  state.counters["ns/lookup"] = benchmark::Counter(
      double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TableLookup)->Arg(0)->Arg(1)->Arg(2);

// Two manifolds of 24 states each, two nuclei of spin 1 in every state.
struct TListingBench {
  TListingBench() {
    Startup::InitOrvante();
    RigidRotor::Register();
    mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(mix.get());
    species->SetName("Sp");
    mol = TMNode::New<TRotorMolecule>(species);
    mol->SetName("Rotor");
    mol->SetSetting(TMolecule::sJmax, 2 * 200);
    for (int m = 0; m < 2; ++m) {
      auto* man = TMNode::New<TManifold>(mol);
      man->SetName(m ? "Upper" : "Ground");
      man->SetFlag(TManifold::sInitial, true);
      man->SetFlag(TManifold::sAutoQConverge, false);
      for (int k = 0; k < 24; ++k) {
        auto* s = TMNode::New<TRotorState>(man);
        s->SetName("S" + std::to_string(k));
        s->SetParameter(TState::pOrigin, 1000.0 * m + 37.0 * k);
        s->SetParameter(TRotorState::pB, 1 + 0.025 * k);
      }
    }
    if (auto e = mix->FixupProperties()) throw Exception(e->what());
    mol->SetSetting(TMolecule::snNuclei, 2);
    for (TManifold* man : mol->Manifolds)
      for (TState* s : man->States)
        for (int n = 0; n < 2; ++n) {
          s->NucleusWithSpin(n)->SetSetting(TNucleusWithSpin::sSpin, 2);
          s->NucleusWithSpin(n)->SetParameter(TRotorNucleus::pa, 0.01 * (n + 1));
        }
    mix->GetSimulation(0)->SetParameter(TSimulation::pTemperature, 300);
    if (auto e = mix->FixupProperties()) throw Exception(e->what());
    BenchLog::QuietWorkerLog();
    LevelLister::ShowLevelList(mol, '?', TLevelListType::lltByEnergy, 0, 100); // make the blocks
    for (TManifold* man : mol->Manifolds)
      for (int32_t J = man->FindJMin(0, 0); J <= man->FindJMax(-1, 0); J += 2)
        for (int32_t s = 0; s < man->NSym(); ++s) {
          TEigenvalues* e =
              man->Eigenvalues(J, s, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                               true, TPrintLevel::plNone, nullptr, true, 0, true);
          if (e && e->Energies && e->Energies->Size() > 0) {
            ++blocks;
            levels += e->Energies->Size();
          }
        }
  }
  std::unique_ptr<TMixture> mix;
  TRotorMolecule* mol;
  int64_t blocks = 0, levels = 0;
};

TListingBench& ListingModel() {
  static TListingBench b;
  return b;
}

void BM_LevelListByEnergy(benchmark::State& state) {
  TListingBench& b = ListingModel();
  for (auto _ : state)
    LevelLister::ShowLevelList(b.mol, '?', TLevelListType::lltByEnergy, 0, 100);
  state.counters["levels"] = double(b.levels);
  state.counters["blocks"] = double(b.blocks);
}
BENCHMARK(BM_LevelListByEnergy)->Unit(benchmark::kSecond)->Iterations(1);

void BM_QTable40(benchmark::State& state) {
  TListingBench& b = ListingModel();
  for (auto _ : state)
    LevelLister::ShowLevelList(b.mol, '?', TLevelListType::lltQTable, 0, -40);
  state.counters["levels"] = double(b.levels);
}
BENCHMARK(BM_QTable40)->Unit(benchmark::kSecond)->Iterations(1);

// The yardstick of the Q table: the same 40 temperatures summed plainly over
// the same blocks, g exp(-E/kT) level by level, nothing printed.
void BM_QTable40PlainSum(benchmark::State& state) {
  TListingBench& b = ListingModel();
  const double Tmax = b.mix->GetSimulation(0)->GetParameter(TSimulation::pTemperature);
  const std::vector<double> grid = LevelLister::TableTemperatures(Tmax, -40);
  std::vector<TEigenvalues*> blocks;
  for (TManifold* man : b.mol->Manifolds)
    for (int32_t J = man->FindJMin(0, 0); J <= man->FindJMax(-1, 0); J += 2)
      for (int32_t s = 0; s < man->NSym(); ++s)
        blocks.push_back(man->Eigenvalues(J, s, TMatElemTypes{TMatElemType::meHrot},
                                          StaticField::ZeroField, true, TPrintLevel::plNone,
                                          nullptr, true, 0, true));
  const double k = b.mol->Manifolds[0]->BoltzmannConstant();
  double q = 0;
  for (auto _ : state)
    for (const double T : grid)
      for (TEigenvalues* e : blocks) {
        const int32_t n = e && e->Energies ? e->Energies->Size() : 0;
        for (int32_t i = 1; i <= n; ++i)
          q += e->Degeneracy(i) * std::exp(-e->GetEnergy(i) / (k * T));
      }
  benchmark::DoNotOptimize(q);
  state.counters["levels"] = double(b.levels);
}
BENCHMARK(BM_QTable40PlainSum)->Unit(benchmark::kSecond)->Iterations(1);

// The printed line list of a band of the rotor kind (two manifolds of 12
// states, J <= 4000, every line above the threshold) and the level listing of
// the same model, both written into a file as the command line writes its
// log: what is timed is the making of the lines with their printing, or the
// listing; the lines made without printing are the yardstick.
struct TPrintedBand : TRotorModel {
  TPrintedBand() {
    Startup::InitOrvante();
    RigidRotor::Register();
    Mol->SetSetting(TMolecule::sJmax, 2 * 4000);
    Man->SetFlag(TManifold::sInitial, true);
    TManifold* upper = AddManifold("Upper");
    for (int k = 0; k < 12; ++k) {
      TRotorState* lo = k ? AddState(Man, "X" + std::to_string(k)) : State;
      lo->SetParameter(TState::pOrigin, 41.0 * k);
      lo->SetParameter(TRotorState::pB, 1 + 0.02 * k);
      TRotorState* up = AddState(upper, "A" + std::to_string(k));
      up->SetParameter(TState::pOrigin, 1000.0 + 37.0 * k);
      up->SetParameter(TRotorState::pB, 0.9 + 0.02 * k);
    }
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, Man, upper);
    for (int k = 0; k < 12; ++k) {
      auto* m = TMNode::New<TRotorDipoleMoment>(g);
      m->SetBraKetName("X" + (k ? std::to_string(k) : std::string()), "A" + std::to_string(k));
      m->SetParameter(TSingleTransitionMoment::pStrength, 1.0);
    }
    Sim()->SetParameter(TSimulation::pOThreshold, 0);
    Sim()->SetParameter(TSimulation::pTemperature, 3000);
    if (auto e = Fixup()) throw Exception(e->what());
    path = (std::filesystem::temp_directory_path() /
            ("orvante-bench-listing-" + std::to_string(::getpid()) + ".txt"))
               .string();
  }
  ~TPrintedBand() { std::filesystem::remove(path); }
  // The log into a fresh file for the duration of a run, then back to nowhere.
  struct TLogToFile {
    explicit TLogToFile(const std::string& path) : file(path, fmCreate) {
      TextChannel& log = Worker::Log();
      log.Close();
      TextAssign::AssignStream(log, file);
      log.Rewrite();
    }
    ~TLogToFile() {
      Worker::Log().Close();
      BenchLog::QuietWorkerLog();
    }
    TFileStream file;
  };
  int64_t Run(TPrintLevel level) {
    Mix->ClearCache(true);
    Mix->SetPrintLevel(level);
    std::unique_ptr<Exception> e;
    TLineList* list = Sim()->MakeLineList(e);
    if (!list || e) throw Exception(e ? e->what() : "no line list");
    return list->NLines;
  }
  std::string path;
};

TPrintedBand& PrintedBand() {
  static TPrintedBand b;
  return b;
}

void BM_BandLinesPrinted(benchmark::State& state) {
  TPrintedBand& b = PrintedBand();
  const bool printed = state.range(0) != 0;
  int64_t lines = 0, bytes = 0;
  for (auto _ : state) {
    TPrintedBand::TLogToFile log(b.path);
    lines = b.Run(printed ? TPrintLevel::plLineList : TPrintLevel::plNone);
    Worker::Log().Flush();
    bytes = log.file.GetSize();
  }
  state.SetLabel(printed ? "printed into a file" : "made, not printed");
  state.counters["lines"] = double(lines);
  state.counters["MiB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_BandLinesPrinted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BandLevelsPrinted(benchmark::State& state) {
  TPrintedBand& b = PrintedBand();
  b.Run(TPrintLevel::plNone); // the blocks
  int64_t bytes = 0;
  for (auto _ : state) {
    TPrintedBand::TLogToFile log(b.path);
    LevelLister::ShowLevelList(b.Mol, '?', TLevelListType::lltByEnergy, 0, 100);
    Worker::Log().Flush();
    bytes = log.file.GetSize();
  }
  state.counters["MiB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_BandLevelsPrinted)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
