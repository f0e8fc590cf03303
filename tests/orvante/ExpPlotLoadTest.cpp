// Loading experimental spectra into overlays: traces become overlays of the
// collection, a failed try leaves nothing behind, and the units a loader
// reports reach the collection by the rules of the overlays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "lutils/ExpPlotLoader.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/ExpPlotLoad.h"
#include "tests/ExceptionText.h"
#include "utils/Streams.h"
#include "utils/Worker.h"
#include "wutils/Clipboard.h"

namespace {

// Runs text, files and the clipboard through the registered loaders and checks which overlays,
// names, units and points end up in the collection. Factory wraps a loader's constructor as a
// plain function, the form in which RegisterPlotLoader takes it. Two loaders made here use that
// route, one to refuse a file after changing things and one to report units for a trace of the
// test's choosing. The fixture registers the standard loaders for every test, and Try goes
// straight to the connector, past the renaming that LoadFromFile does.
template <class L>
std::unique_ptr<TExperimentalPlotLoader> Factory(TExperimentalPlotLoaderConnector& c, TStream& s,
                                                 const std::string& f, TResonanceUnits u,
                                                 TIntensityUnits i) {
  return std::make_unique<L>(c, s, f, u, i);
}

// Announces three traces, fills some, then refuses the file.
class TRefusingLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  // Returns false only after it has announced extra traces, resized, renamed and changed units, so
  // the caller has all of these to take back.
  bool Load() override {
    Connector.SetNPlots(3);
    Connector.SetLength(-1, 2, false, false, false, false);
    Connector.SetName("renamed");
    Connector.SetUnits(-1, TResonanceUnits::MHz);
    return false;
  }
};

// Two points in MHz, reported for trace 0 only or for every trace, with
// non-arbitrary intensities.
int g_unitsIndex = 0;
// Factory passes a fixed set of arguments, so the test picks the reported trace through
// g_unitsIndex, which is read during Load and has to be set before it.
class TMHzLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  bool Load() override {
    Connector.SetLength(0, 2, false, true, true, false);
    for (int i = 0; i < 2; ++i) {
      Connector.SetValue(0, 0, i, 100.0 + i);
      Connector.SetValue(0, 1, i, 1.0 + i);
    }
    Connector.SetUnits(g_unitsIndex, TResonanceUnits::MHz);
    Connector.SetIntensityUnits(TIntensityUnits::WperMolecule);
    return true;
  }
};

struct LoadTest : testing::Test {
  // Declared first and so destroyed last, after the overlays.
  ExpPlotLoader::TScopedRegistry scope;
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "h60_load";
  LoadTest() {
    ExpPlotLoader::RegisterStandardLoaders();
    std::filesystem::create_directories(dir);
  }
  ~LoadTest() override { std::filesystem::remove_all(dir); }
  TExperimentalPlot* Plot(const std::string& name) {
    auto* p = TMNode::New<TExperimentalPlot>(o.get());
    p->SetName(name);
    return p;
  }
  // Loads through the connector directly, so that the overlay keeps its name.
  bool Try(TExperimentalPlot* p, const std::string& text, const std::string& file = "f.txt") {
    TMemoryStream s(text);
    return ExpPlotLoader::TryPlotLoader(Worker::Log(), TORVANTEPlotLoaderConnector::Class, p,
                                        TResonanceUnits::cm1, TIntensityUnits::Arbitrary, false,
                                        true, true, file, s);
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // loader opens it; binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> r;
    for (int32_t i = 0; i < o->NPlots(); ++i)
      r.push_back(o->GetPlot(i)->GetName());
    return r;
  }
};

// A blank line starts a new trace; each has two points.
const char* ThreeTraces = "1\t2\n2\t3\n\n1\t5\n2\t6\n\n1\t7\n2\t8\n";

TEST_F(LoadTest, EveryTraceBecomesAnOverlay) {
  TExperimentalPlot* p = Plot("scan");
  p->SetComment("run 4");
  ASSERT_TRUE(Try(p, ThreeTraces));
  EXPECT_EQ(Names(), (std::vector<std::string>{"scan", "scan-2", "scan-3"}));
  auto* third = static_cast<TExperimentalPlot*>(o->GetPlot(2));
  EXPECT_EQ(third->GetComment(), "run 4 Channel 3");
  EXPECT_EQ(o->GetPlot(1)->GetComment(), "run 4 Channel 2");
  EXPECT_EQ(p->Y, (TDoubleArray{2, 3}));
  EXPECT_EQ(third->X, (TDoubleArray{1, 2}));
  EXPECT_EQ(third->Y, (TDoubleArray{7, 8}));
  EXPECT_FALSE(p->IsLineList());

  // Overlays numbered by the collection go on counting.
  o.reset(TMNode::New<TOverlays>(nullptr));
  TExperimentalPlot* one = Plot("1");
  ASSERT_TRUE(Try(one, ThreeTraces));
  EXPECT_EQ(Names(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(o->GetPlot(2)->AutoName);
}

TEST_F(LoadTest, WeightsMakeALineListCleanedAndSorted) {
  // The weight of 0 marks a point that cannot be used; the last position
  // above the first sorts upwards.
  const std::string path = File("lines.txt", "1\t2\t0.2\n3\t1\t0.1\n5\t9\t0\n2\t3\t0.3\n");
  TExperimentalPlot* p = Plot("x");
  p->LoadFromFile(path, TResonanceUnits::cm1, false, TIntensityUnits::Arbitrary);
  EXPECT_EQ(p->GetName(), "lines.txt");
  EXPECT_TRUE(p->IsLineList());
  EXPECT_EQ(p->X, (TDoubleArray{1, 2, 3}));
  EXPECT_EQ(p->Y, (TDoubleArray{2, 3, 1}));
  EXPECT_EQ(p->W, (TDoubleArray{0.2, 0.3, 0.1}));
  EXPECT_EQ(p->GetComment(), path);
}

TEST_F(LoadTest, FailuresLeaveNothingOfTheirOwn) {
  const std::string path = File("bad.txt", "no numbers here\n");
  TExperimentalPlot* p = Plot("x");
  EXPECT_EQ(Message([&] {
              p->LoadFromFile(path, TResonanceUnits::cm1, false, TIntensityUnits::Arbitrary);
            }),
            "Failed to load " + path);

  ExpPlotLoader::RegisterPlotLoader(&Factory<TRefusingLoader>, "Refusing", "*.r");
  o.reset(TMNode::New<TOverlays>(nullptr));
  TExperimentalPlot* q = Plot("scan");
  q->X = {4};
  q->Y = {5};
  // The name f.r fits the pattern the refusing loader was registered with. The overlay's old
  // point, its name and the collection's units must all survive what that loader did, and the two
  // extra overlays must be gone.
  EXPECT_FALSE(Try(q, "no numbers here\n", "f.r"));
  EXPECT_EQ(Names(), std::vector<std::string>{"scan"});
  EXPECT_EQ(q->Y, TDoubleArray{5});
  EXPECT_EQ(o->GetUnits(TOverlays::sUnits), TResonanceUnits::cm1);

  // Further traces need a collection to belong to.
  std::unique_ptr<TExperimentalPlot> lone(TMNode::New<TExperimentalPlot>(nullptr));
  EXPECT_EQ(Message([&] { Try(lone.get(), ThreeTraces); }), "No overlay collection for trace 2");
  // Even the first trace, which needs no collection, is not filled in.
  EXPECT_TRUE(lone->Y.empty());
}

TEST_F(LoadTest, UnitsReachTheCollectionByItsRules) {
  ExpPlotLoader::RegisterPlotLoader(&Factory<TMHzLoader>, "MHz", "*.m");
  struct Case {
    int index;  // the trace the units are reported for; -1 all
    bool alone; // the overlay is the collection's only one
    bool switched;
  };
  // A report for trace 0 switches the collection's units when the overlay is alone in it, and not
  // when it has a neighbour; a report for -1 switches them even then.
  for (const Case& c : {Case{0, true, true}, Case{0, false, false}, Case{-1, false, true}}) {
    o.reset(TMNode::New<TOverlays>(nullptr));
    if (!c.alone) Plot("other");
    TExperimentalPlot* p = Plot("x");
    g_unitsIndex = c.index;
    // The loader makes up its own points, so the stream can be empty.
    TMemoryStream s("");
    p->WeightedLoadFromStream(s, TResonanceUnits::cm1, false, true, "scan.m",
                              TIntensityUnits::Arbitrary);
    EXPECT_EQ(p->GetUnits(TPlot::sUnits), TResonanceUnits::MHz);
    EXPECT_EQ(o->GetUnits(TOverlays::sUnits) == TResonanceUnits::MHz, c.switched)
        << c.index << c.alone;
    // The intensity units reach the collection in all three cases, whether or not its position
    // units switched.
    EXPECT_EQ(o->GetIntensityUnits(TOverlays::sIntensityUnits), TIntensityUnits::Normalized);
  }
}

TEST_F(LoadTest, ClipboardAndPickDestinations) {
  Plot("a");
  Plot("b");
  TExperimentalPlot* p = Plot("c");
  // Starts false to show that the load turns automatic naming on; as the third overlay in the
  // collection it is then called 3.
  p->AutoName = false;
  Clipboard::MemoryClipboard().SetText("1\t2\n2\t3\n");
  std::vector<std::string> offered;
  ExpPlotLoader::SetPickHook([&](TIntegerArray& d, const TDoubleArray&, const std::string&,
                                 const std::vector<std::string>&,
                                 const std::vector<std::string>& destinations) {
    offered = destinations;
    return int(d.size()) - 1;
  });
  p->LoadFromFile("", TResonanceUnits::cm1, true, TIntensityUnits::Arbitrary);
  // The hook writes to a local of this test, and the clipboard is shared too, so both are cleared
  // before the test ends.
  ExpPlotLoader::SetPickHook({});
  Clipboard::MemoryClipboard().Clear();
  EXPECT_EQ(p->GetName(), "3");
  EXPECT_TRUE(p->AutoName);
  EXPECT_EQ(p->Y, (TDoubleArray{2, 3}));
  EXPECT_EQ(offered, (std::vector<std::string>{"Frequency", "Intensity", "Frequency Std Dev",
                                               "Intensity Std Dev"}));
}

} // namespace
