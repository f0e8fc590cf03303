// Loading a project: a generated file of 10^5 nodes (100 groups of 999 items,
// each item with five parameters and four settings, a third of them changed
// from their defaults) is parsed and read into a fresh tree, which is then
// destroyed. Also node construction alone and writing the tree back.
//
// Projects of real species: 10^3, 10^4 and 10^5 species, each a linear
// molecule with a ground and an upper manifold, a state in each, and a
// transition moment between the two, every species using the same manifold
// and state names. Loaded (parse, read, fix-up, destruction) and saved
// (fix-up, write, text), with the time per species as the counter, beside
// the parse of the same text alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/MNode.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

enum class TMode { mdOff, mdSlow, mdFast };
// The names stand in enumerator order, so that ordinal 1 reads as mdSlow. A new mode needs its
// name here and a higher upper bound in ModeInfo.
inline constexpr std::string_view ModeNames[] = {"mdOff", "mdSlow", "mdFast"};
inline constexpr EnumInfo ModeInfo{"TMode", 0, 2, ModeNames};

class TBenchProject : public TRootMNode {
  ORV_CLASS(TBenchProject, TRootMNode)
public:
  using TRootMNode::TRootMNode;
};
ORV_CLASS_INFO(TBenchProject, "")

class TBenchGroup : public TMNode {
  ORV_CLASS(TBenchGroup, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TBenchGroup, ",Scale=1",
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Scale", 1))

class TBenchItem : public TMNode {
  ORV_CLASS(TBenchItem, TMNode)
public:
  using TMNode::TMNode;
};
// The number after each property name is the index handed to the accessor. Parameters count from 1
// to 5 on their own, while the flag and the settings share one run, Active at 1 up to Jmin at 4.
// BuildTree uses these bare indices, so renumbering here must be followed there.
ORV_CLASS_INFO(TBenchItem, ",Abundance=1,Width=0.5,Active=True,Mode=mdSlow,Jmax=-1",
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Abundance", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Width", 2),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Origin", 3),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("B", 4),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("D", 5),
               Props::Boolean<&TMNode::GetFlag, &TMNode::SetFlag>("Active", 1),
               Props::Enum<&TMNode::GetSetting, &TMNode::SetSetting>("Mode", 2, ModeInfo),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Jmax", 3),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Jmin", 4))

constexpr int NGroups = 100, NItems = 999; // with the root: 10^5 nodes

// Runs its body once per process, however often the benchmarks are entered. Each class is
// registered with the class it sits under, giving the chain project, group, item, and the library
// is started before the first registration.
void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
  MNode::RegisterClass(&TBenchProject::StaticClassInfo(), nullptr);
  MNode::RegisterClass(&TBenchGroup::StaticClassInfo(), &TBenchProject::StaticClassInfo());
  MNode::RegisterClass(&TBenchItem::StaticClassInfo(), &TBenchGroup::StaticClassInfo());
}

// Only the root is held by a smart pointer. Groups and items are created with their parent and
// reached here through raw pointers, so they must not be deleted separately.
std::unique_ptr<TMNode> BuildTree() {
  std::unique_ptr<TMNode> root(TMNode::New<TBenchProject>(nullptr));
  root->SetName("Project");
  for (int g = 0; g < NGroups; ++g) {
    TMNode* group = TMNode::New<TBenchGroup>(root.get());
    group->SetName("Group " + IntToStr(g));
    for (int k = 0; k < NItems; ++k) {
      TMNode* item = TMNode::New<TBenchItem>(group);
      item->SetName("v=" + IntToStr(k));
      // This picks 333 of the 999 items in a group; the others keep their defaults. For k = 3 the
      // Origin becomes 1000.375, B becomes 1.500003 and is floated, Jmax becomes 3 and Active is
      // turned off.
      if (k % 3 == 0) {
        item->SetParameter(3, 1000.0 + k * 0.125);
        item->SetFloating(4, true);
        item->SetParameter(4, 1.5 + k * 1e-6);
        // The remainder runs from 0 to 49, so it never equals the default of -1, and Jmax differs
        // from its default in every item changed here.
        item->SetSetting(3, k % 50);
        item->SetFlag(1, false);
      }
    }
  }
  return root;
}

// The text is built on the first call and kept, since the harness may enter a benchmark several
// times while it settles the iteration count. An empty string marks it as not yet built. Callers
// get their own copy.
std::string ProjectText() {
  static std::string text;
  if (text.empty()) {
    auto root = BuildTree();
    TXMLDocument doc;
    root->WriteProperties(&doc, false, true);
    auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
    // The bytes are copied with their explicit length while the stream is still alive, as it goes
    // at the end of this block.
    text.assign(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
  }
  return text;
}

void BM_LoadProject(benchmark::State& state) {
  Init();
  const std::string text = ProjectText();
  // The tree, the document and the stream are all locals of the loop body, so freeing them at the
  // end of each pass is part of the measured time.
  for (auto _ : state) {
    TMemoryStream ms(text);
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "bench");
    std::unique_ptr<TMNode> root(TMNode::New<TBenchProject>(nullptr));
    root->ReadProperties(doc->GetDocumentElement(), true);
    benchmark::DoNotOptimize(root.get());
  }
  // One pass handles 100 × 1000 + 1 = 100001 nodes, groups and root included. The invariant-rate
  // flag multiplies this by the iterations and divides by the elapsed time.
  state.counters["nodes/s"] = benchmark::Counter(double(NGroups) * (NItems + 1) + 1,
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

// Reading only: the document is parsed outside the timed part.
void BM_ReadNodesFromDocument(benchmark::State& state) {
  Init();
  const std::string text = ProjectText();
  for (auto _ : state) {
    state.PauseTiming();
    TMemoryStream ms(text);
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "bench");
    // The clock runs from here to the end of the pass, so it takes in the destruction of the tree
    // and also that of the parsed document.
    state.ResumeTiming();
    std::unique_ptr<TMNode> root(TMNode::New<TBenchProject>(nullptr));
    root->ReadProperties(doc->GetDocumentElement(), true);
    benchmark::DoNotOptimize(root.get());
  }
  state.counters["nodes/s"] = benchmark::Counter(double(NGroups) * (NItems + 1) + 1,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadNodesFromDocument)->Unit(benchmark::kMillisecond);

// The items hang directly from the root, with no group level and no names or values set.
// Destroying the root at the end of each pass is timed too, and the counter leaves the root itself
// out.
void BM_ConstructNodes(benchmark::State& state) {
  Init();
  for (auto _ : state) {
    std::unique_ptr<TMNode> root(TMNode::New<TBenchProject>(nullptr));
    for (int k = 0; k < 100000; ++k)
      TMNode::New<TBenchItem>(root.get());
    benchmark::DoNotOptimize(root.get());
  }
  state.counters["nodes/s"] =
      benchmark::Counter(1e5, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConstructNodes)->Unit(benchmark::kMillisecond);

// The tree is built once and written again on each pass into a new document. Only the document is
// made and freed in the loop; turning it into text is not measured here.
void BM_WriteProject(benchmark::State& state) {
  Init();
  auto root = BuildTree();
  for (auto _ : state) {
    TXMLDocument doc;
    root->WriteProperties(&doc, false, true);
    benchmark::DoNotOptimize(doc.GetFirstChild());
  }
  state.counters["nodes/s"] = benchmark::Counter(double(NGroups) * (NItems + 1) + 1,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteProject)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Projects of real species

std::unique_ptr<TMixture> SpeciesProject(int32_t n) {
  Init();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  for (int32_t k = 0; k < n; ++k) {
    auto* sp = TMNode::New<TSpecies>(mix.get());
    sp->SetName("S" + IntToStr(k));
    auto* mol = TMNode::New<TLinearMolecule>(sp);
    mol->SetName("M" + IntToStr(k));
    auto* lower = TMNode::New<TLinearManifold>(mol);
    lower->SetName("Ground");
    lower->SetFlag(TManifold::sInitial, true);
    auto* upper = TMNode::New<TLinearManifold>(mol);
    upper->SetName("Upper");
    auto* x = TMNode::New<TLinear>(lower);
    x->SetName("X");
    // B and the upper origin shift slightly with k, so the species differ in value: k = 1000 gives
    // 1.901 and 21000.
    x->SetParameter(TLinear::pB, 1.9 + 1e-6 * k);
    auto* a = TMNode::New<TLinear>(upper);
    a->SetName("A");
    a->SetSetting(TLinear::sLambda, 2);
    a->SetParameter(TState::pOrigin, 20000 + k);
    a->SetParameter(TLinear::pB, 1.7);
    auto* g = TMNodePair::New<TTransitionMoments>(mol, upper, lower);
    auto* mu = TMNode::New<TSphericalTransitionMoment>(g);
    // The states are given by name, in the same order as the manifolds of the pair: A lies in
    // upper and X in lower.
    mu->SetBraKetName("A", "X");
  }
  // A failed fix-up is turned into an exception, so no benchmark goes on to time a half-resolved
  // project.
  if (auto e = mix->FixupProperties()) throw Exception(e->what());
  return mix;
}

// Keeps one text per size, so parse and load work on the same bytes. The returned reference stays
// valid when other sizes are added, because map entries do not move. If the build throws, the
// entry stays empty and the next call tries again.
const std::string& SpeciesText(int32_t n) {
  static std::map<int32_t, std::string> texts;
  std::string& text = texts[n];
  if (text.empty()) {
    auto mix = SpeciesProject(n);
    TXMLDocument doc;
    mix->WriteProperties(&doc, true, true);
    auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
    text.assign(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
  }
  return text;
}

// Takes the seconds summed over all iterations: 2 s over 4 iterations of 1000 species gives 500
// us. A figure that stays level from size to size means the work grows linearly. The lower bound
// of 1 avoids a division by zero when no iteration ran.
void PerSpecies(benchmark::State& state, int32_t n, double seconds) {
  const double runs = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["us/species"] = 1e6 * seconds / runs / n;
  state.counters["species"] = n;
}

void BM_ParseSpeciesProject(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  const std::string& text = SpeciesText(n);
  double t = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TMemoryStream ms(text);
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "bench.ovt");
    benchmark::DoNotOptimize(doc.get());
    // Freed explicitly so that it falls before the second clock reading; left to the end of the
    // scope, it would be missing from t.
    doc.reset();
    t += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  PerSpecies(state, n, t);
  state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ParseSpeciesProject)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The load a user waits for: the text parsed and read into a new mixture,
// the fix-up after loading, and the mixture freed again.
void BM_LoadSpeciesProject(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  const std::string& text = SpeciesText(n);
  double t = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TMemoryStream ms(text);
    std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
    mix->LoadFromStream(ms, "bench.ovt", false);
    // The count has to be checked before the reset below empties the pointer. A load that gave too
    // few species is reported as an error, not as a fast time.
    if (mix->Count() < n) state.SkipWithError("the species were not read");
    mix.reset();
    t += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  PerSpecies(state, n, t);
}
BENCHMARK(BM_LoadSpeciesProject)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The save: the fix-up before writing, the document and its text.
void BM_SaveSpeciesProject(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  auto mix = SpeciesProject(n);
  double t = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    (void)mix->FixupProperties();
    TXMLDocument doc;
    mix->WriteProperties(&doc, true, true);
    auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
    bytes = size_t(ms->GetSize());
    // The document and the stream are still alive at this reading, so their release is left out of
    // the time per species, though the harness's own time includes it.
    t += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  PerSpecies(state, n, t);
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SaveSpeciesProject)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
