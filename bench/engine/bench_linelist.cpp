// The line list at the sizes of large simulations: appending 10^6 lines,
// sorting them by position, and merging them into receivers on the calling
// thread and strided over 8 workers; and a formula bound to model
// parameters against the bare evaluator. Allocations are counted by the
// program's allocation counting, switched on where a figure is taken.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/OVWork.h"
#include "utils/Profile.h"
#include "utils/Worker.h"

namespace {

// The running count of allocations (it wraps; differences stay right).
uint32_t AllocationCount() {
  // Reading the count also switches counting on and leaves it on, so a benchmark that calls this
  // holds a TCountingEnds. Callers subtract two readings as uint32_t: from 4294967290 to 4 gives
  // 10, although the counter wrapped in between.
  Profile::SetTrackMemory(true);
  return uint32_t(Profile::Allocations());
}

// Counting ends with the benchmark that counted: the count is one counter
// shared by every thread, which would slow the workers' allocations in the
// benchmarks after it.
struct TCountingEnds {
  TCountingEnds() = default;
  // A copy would switch counting off at its own destruction, while the scope of the first object
  // may still be counting.
  TCountingEnds(const TCountingEnds&) = delete;
  TCountingEnds& operator=(const TCountingEnds&) = delete;
  ~TCountingEnds() { Profile::SetTrackMemory(false); }
};

constexpr int32_t NLines = 1000000;

// Inside this unnamed namespace a plain call of Startup() finds this function, while the name
// before :: is looked up among namespaces and types only, so Startup::InitOrvante() still reaches
// the namespace. The flag matters because the library may call a benchmark function several times.
void Startup() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
}

TLine Line(double position) {
  TLine l;
  l.Position = position;
  l.Strength = 1;
  return l;
}

void BM_AppendLines(benchmark::State& state) {
  Startup();
  const TCountingEnds countingEnds;
  int64_t allocations = 0;
  int64_t growthSteps = 0;
  for (auto _ : state) {
    // A new list for each iteration makes every pass pay for the growth from the initial capacity.
    // The first reading of the count comes after the list is made, so its construction is left out
    // of the figure.
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    const TLine l = Line(1);
    int32_t capacity = list.Capacity();
    const uint32_t before = AllocationCount();
    for (int32_t i = 0; i < NLines; ++i) {
      list.AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
      // Growth is seen from outside as a change of capacity after an append. Comparing allocs with
      // growth_steps shows whether appending allocates for anything other than growth.
      if (list.Capacity() != capacity) {
        capacity = list.Capacity();
        ++growthSteps;
      }
    }
    allocations += int64_t(uint32_t(AllocationCount() - before));
    benchmark::DoNotOptimize(list.NLines);
  }
  state.SetItemsProcessed(state.iterations() * NLines);
  state.counters["allocs"] = double(allocations) / double(state.iterations());
  state.counters["growth_steps"] = double(growthSteps) / double(state.iterations());
}
BENCHMARK(BM_AppendLines)->Unit(benchmark::kMillisecond);

// The seed fixes the sequence, so repeated runs of one build work on the same positions, spread
// evenly from 0 to 5000 and in no order.
std::unique_ptr<TLineList> RandomList(uint32_t seed, int32_t n = NLines) {
  auto list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0, 5000);
  std::unique_ptr<Exception> e;
  for (int32_t i = 0; i < n; ++i)
    list->AddLine(Line(pos(rng)), nullptr, TResonanceUnits::cm1, e, false, -1);
  return list;
}

void BM_SortLines(benchmark::State& state) {
  Startup();
  uint32_t seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass needs a fresh unsorted list, since sorting the previous one again would measure
    // input already in order. Filling it happens while the clock is paused.
    auto list = RandomList(seed++);
    state.ResumeTiming();
    list->SetSortOrder(TLineListSortOrder::lsoPosition);
    // Reading the first line through the new order uses the result inside the timed part, so even
    // a sort put off until the first access would be counted.
    benchmark::DoNotOptimize(list->GetPLine(0)->Position);
  }
  state.SetItemsProcessed(state.iterations() * NLines);
}
BENCHMARK(BM_SortLines)->Unit(benchmark::kMillisecond);

// One receiver per worker, as the plots give each worker its own partial plot.
class TCountingReceiver : public TSpectrum {
public:
  TCountingReceiver() : TSpectrum(TResonanceUnits::cm1, false) {}
  using TSpectrum::AddLine;
  // Stores nothing, so the cost measured is the walk over the list and the call for each line.
  // Adding up the positions makes every line's memory really be read. The totals are plain members
  // without a lock, which holds only while one thread at a time adds to a receiver.
  void AddLine(const TLine& line, TSimulation*, TResonanceUnits, std::unique_ptr<Exception>&, bool,
               int32_t) override {
    ++Count;
    Sum += line.Position;
  }
  int64_t Count = 0;
  double Sum = 0;
};

void BM_StridedAddIn(benchmark::State& state) {
  Startup();
  const int32_t workers = int32_t(state.range(0));
  const int32_t n = int32_t(state.range(1));
  auto list = RandomList(7, n);
  // With one worker no pool is started, and the calling thread does the adding itself.
  OVWork::StartWorkers(workers > 1 ? workers : 0);
  std::vector<std::unique_ptr<TCountingReceiver>> receivers;
  for (int32_t k = 0; k < workers; ++k)
    receivers.push_back(std::make_unique<TCountingReceiver>());
  for (auto _ : state) {
    std::unique_ptr<Exception> e;
    if (workers <= 1) {
      // Start 0 and stride 1 take the whole list.
      receivers[0]->AddIn(list.get(), nullptr, e, 0, 1);
    } else {
      for (int32_t k = 0; k < workers; ++k)
        static_cast<TOrvanteWorker*>(Worker::FindWorkerWait())
            ->AddIn(receivers[size_t(k)].get(), list.get(), nullptr, e, k, workers);
      // The wait must stay inside the loop: without it the next iteration could hand a receiver to
      // a second worker while the first is still adding to it.
      Worker::WaitNoBusyWorkers({}, 1000);
    }
  }
  int64_t total = 0;
  for (auto& r : receivers)
    total += r->Count;
  // The receivers keep counting across iterations, so the sum is compared with all passes
  // together: 5 iterations over 1000 lines must give 5000.
  if (total != int64_t(state.iterations()) * n) state.SkipWithError("lines lost");
  OVWork::StartWorkers(0);
  state.SetItemsProcessed(state.iterations() * n);
}
// 10^6 lines (80 MB, beyond the caches) and 10^5 lines (within them).
BENCHMARK(BM_StridedAddIn)
    ->Args({1, NLines})
    ->Args({8, NLines})
    ->Args({1, NLines / 10})
    ->Args({8, NLines / 10})
    ->Args({8, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 20 opcodes: a x 2 ^ * b x * + c + x sqrt d / - x neg exp +
const char* const Formula = "a*x^2 + b*x + c - sqrt(x)/d + exp(-x)";

class TBenchFunction : public TMNodeExprVars {
  ORV_CLASS(TBenchFunction, TMNodeExprVars)
public:
  using TMNodeExprVars::TMNodeExprVars;
  void SetupVariables() override {
    TMNodeExprVars::SetupVariables();
    V("x", X);
  }
  TVariable* X = nullptr;
};

} // namespace
// The unnamed namespace is closed for this macro and reopened below. Both parts are the same
// namespace within one source file, so the class is visible here without qualification.
ORV_CLASS_INFO(TBenchFunction, "")
namespace {

void BM_BoundExprEvaluate(benchmark::State& state) {
  Startup();
  const TCountingEnds countingEnds;
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  auto* f = TMNode::New<TBenchFunction>(m.get());
  f->AddParameter("a", 1.5, -1);
  f->AddParameter("b", -0.25, -1);
  f->AddParameter("c", 3, -1);
  f->AddParameter("d", 7, -1);
  f->SetText(Formula);
  if (f->CheckVariables()) state.SkipWithError("formula did not bind");
  // TokenCount is one more than the number of opcodes listed above Formula, so 21 is expected.
  // Changing the formula means changing this check and its message too.
  if (f->Compiled->TokenCount - 1 != 20) state.SkipWithError("the formula is not 20 tokens long");
  // x moves by 1e-7 a step, so the 10^7 iterations take it from 0.5 to about 1.5. It stays
  // positive for the square root, and no two evaluations see the same x.
  double xi = 0.5, sum = 0;
  // Taken after the formula is set and checked, so only evaluation enters the allocation figure.
  const uint32_t before = AllocationCount();
  for (auto _ : state) {
    f->X->SetValue(xi);
    sum += f->Evaluate();
    xi += 1e-7;
  }
  state.counters["allocs_per_eval"] =
      double(int64_t(uint32_t(AllocationCount() - before))) / double(state.iterations());
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoundExprEvaluate)->Iterations(10000000);

// Uses the same formula, values and steps of x as BM_BoundExprEvaluate but no mixture or
// parameters, so the difference in time is the cost of the binding.
void BM_BareExprEvaluate(benchmark::State& state) {
  Startup();
  const TCountingEnds countingEnds;
  TVariableList vars{true, true};
  auto* lex = new TLex;
  TVariable* x = nullptr;
  // The order matters: the values below are assigned by index, 0 to 3 for a to d, and x comes last
  // because the loop sets it through its own pointer.
  for (const char* n : {"a", "b", "c", "d", "x"}) {
    auto* v = new TVariable(n);
    vars.Add(v);
    if (n[0] == 'x') x = v;
  }
  lex->AddVariables(vars);
  TExpr e(lex, true);
  e.SetText(Formula);
  const double values[] = {1.5, -0.25, 3, 7};
  for (int i = 0; i < 4; ++i)
    vars.GetObjects(i)->SetValue(values[i]);
  double xi = 0.5, sum = 0;
  const uint32_t before = AllocationCount();
  for (auto _ : state) {
    x->SetValue(xi);
    sum += e.Value();
    xi += 1e-7;
  }
  state.counters["allocs_per_eval"] =
      double(int64_t(uint32_t(AllocationCount() - before))) / double(state.iterations());
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareExprEvaluate)->Iterations(10000000);

} // namespace
