// Property access through the class tables: what every project load and every
// parameter read pays. Creates 10^5 objects of a declared class through its
// factory and reads each parameter once by index and by name.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "utils/ClassInfo.h"
#include "utils/PropHelp.h"

namespace {

class TBenchNode : public TPersistentObject {
  ORV_CLASS(TBenchNode, TPersistentObject)
public:
  // The owner argument is ignored. The parameters become 0, 0.5, 1, 1.5 and 2, while the settings
  // stay zero.
  explicit TBenchNode(TPersistentObject* = nullptr) {
    for (int i = 0; i < 5; ++i)
      params[i] = 0.5 * i;
  }
  // The accessors do not check the index; they rely on the indexes given in the class table below.
  double GetParameter(int32_t i) const { return params[i]; }
  void SetParameter(int32_t i, double v) { params[i] = v; }
  int32_t GetSetting(int32_t i) const { return settings[i]; }
  void SetSetting(int32_t i, int32_t v) { settings[i] = v; }
  double params[5] = {};
  int32_t settings[3] = {};
};

// Each entry ties a name to an accessor pair and the index passed to it, so the four Float entries
// share one getter and setter. Indexes start at 1 and leave slot 0 of both arrays unused by the
// table. A further Float with index 5 would need a larger params array, and the factor 4 in the
// read benchmarks would have to follow.
ORV_CLASS_INFO(TBenchNode, ",B=2",
               Props::Float<&TBenchNode::GetParameter, &TBenchNode::SetParameter>("A", 1),
               Props::Float<&TBenchNode::GetParameter, &TBenchNode::SetParameter>("B", 2),
               Props::Float<&TBenchNode::GetParameter, &TBenchNode::SetParameter>("C", 3),
               Props::Float<&TBenchNode::GetParameter, &TBenchNode::SetParameter>("DJ", 4),
               Props::Integer<&TBenchNode::GetSetting, &TBenchNode::SetSetting>("Jmax", 1),
               Props::Integer<&TBenchNode::GetSetting, &TBenchNode::SetSetting>("Jmin", 2))

constexpr int kObjects = 100000;

std::vector<std::unique_ptr<TPersistentObject>> MakeObjects() {
  const TClassInfo& cls = TBenchNode::StaticClassInfo();
  std::vector<std::unique_ptr<TPersistentObject>> v;
  // Reserving up front keeps regrowth of the vector out of the creation time.
  v.reserve(kObjects);
  for (int k = 0; k < kObjects; ++k)
    v.emplace_back(cls.Create(nullptr));
  return v;
}

void BM_CreateObjects(benchmark::State& state) {
  for (auto _ : state) {
    // The vector dies at the end of each round, so destroying the objects is timed along with
    // creating them.
    auto v = MakeObjects();
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_CreateObjects)->Unit(benchmark::kMillisecond);

void BM_ReadParametersByIndex(benchmark::State& state) {
  auto v = MakeObjects();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& o : v) {
      const TClassInfo* c = o->ClassInfo();
      // Both the class and the property are looked up again for each object, as a caller without
      // prior knowledge of the type would have to do.
      for (int32_t i = 1; i <= c->HighestParameter(); ++i)
        sum += c->ParameterProperty(i)->ReadFloat(*o);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kObjects * 4);
}
BENCHMARK(BM_ReadParametersByIndex)->Unit(benchmark::kMillisecond);

void BM_ReadParametersByName(benchmark::State& state) {
  auto v = MakeObjects();
  // Three names differ in case from the declared A, C and DJ, so this loop depends on a lookup
  // that ignores case.
  const char* names[] = {"a", "B", "c", "dj"};
  for (auto _ : state) {
    double sum = 0;
    for (const auto& o : v)
      for (const char* n : names)
        sum += o->ClassInfo()->FindProperty(n)->ReadFloat(*o);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kObjects * 4);
}
BENCHMARK(BM_ReadParametersByName)->Unit(benchmark::kMillisecond);

void BM_PropertyToStr(benchmark::State& state) {
  auto v = MakeObjects();
  // Looked up once outside the loop, so that only the conversion to text is timed.
  const TPropInfo& b = *TBenchNode::StaticClassInfo().FindProperty("B");
  for (auto _ : state) {
    size_t n = 0;
    for (const auto& o : v)
      n += PropHelp::PropertyToStr(*o, b).size();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_PropertyToStr)->Unit(benchmark::kMillisecond);

} // namespace
