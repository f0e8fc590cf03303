// Loading a project: a generated file of 10^5 nodes (100 groups of 999 items,
// each item with five parameters and four settings, a third of them changed
// from their defaults) is parsed and read into a fresh tree, which is then
// destroyed. Also node construction alone and writing the tree back.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/node/MNode.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

enum class TMode { mdOff, mdSlow, mdFast };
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

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  Startup::InitOrvante();
  MNode::RegisterClass(&TBenchProject::StaticClassInfo(), nullptr);
  MNode::RegisterClass(&TBenchGroup::StaticClassInfo(), &TBenchProject::StaticClassInfo());
  MNode::RegisterClass(&TBenchItem::StaticClassInfo(), &TBenchGroup::StaticClassInfo());
}

std::unique_ptr<TMNode> BuildTree() {
  std::unique_ptr<TMNode> root(TMNode::New<TBenchProject>(nullptr));
  root->SetName("Project");
  for (int g = 0; g < NGroups; ++g) {
    TMNode* group = TMNode::New<TBenchGroup>(root.get());
    group->SetName("Group " + IntToStr(g));
    for (int k = 0; k < NItems; ++k) {
      TMNode* item = TMNode::New<TBenchItem>(group);
      item->SetName("v=" + IntToStr(k));
      if (k % 3 == 0) {
        item->SetParameter(3, 1000.0 + k * 0.125);
        item->SetFloating(4, true);
        item->SetParameter(4, 1.5 + k * 1e-6);
        item->SetSetting(3, k % 50);
        item->SetFlag(1, false);
      }
    }
  }
  return root;
}

std::string ProjectText() {
  static std::string text;
  if (text.empty()) {
    auto root = BuildTree();
    TXMLDocument doc;
    root->WriteProperties(&doc, false, true);
    auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
    text.assign(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
  }
  return text;
}

void BM_LoadProject(benchmark::State& state) {
  Init();
  const std::string text = ProjectText();
  for (auto _ : state) {
    TMemoryStream ms(text);
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "bench");
    std::unique_ptr<TMNode> root(TMNode::New<TBenchProject>(nullptr));
    root->ReadProperties(doc->GetDocumentElement(), true);
    benchmark::DoNotOptimize(root.get());
  }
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
    state.ResumeTiming();
    std::unique_ptr<TMNode> root(TMNode::New<TBenchProject>(nullptr));
    root->ReadProperties(doc->GetDocumentElement(), true);
    benchmark::DoNotOptimize(root.get());
  }
  state.counters["nodes/s"] = benchmark::Counter(double(NGroups) * (NItems + 1) + 1,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadNodesFromDocument)->Unit(benchmark::kMillisecond);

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

} // namespace
