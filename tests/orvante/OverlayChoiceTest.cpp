// The overlays a command on a second overlay may offer: exact class, line
// lists only, the excluded node and the "All" entry.
#include <gtest/gtest.h>

#include "orvante/spectrum/OverlayChoice.h"
#include "tests/orvante/OverlayFixture.h"

namespace {

// A specialised spectrum, which a command asking for spectra must not offer.
class TGSpecialPlot : public TExperimentalPlot {
  ORV_CLASS(TGSpecialPlot, TExperimentalPlot)
public:
  using TExperimentalPlot::TExperimentalPlot;
};
ORV_CLASS_INFO(TGSpecialPlot, "")

// Something else the collection holds, as a calibration source.
class TGCalibrationSource : public TMNodeWithParameters {
  ORV_CLASS(TGCalibrationSource, TMNodeWithParameters)
public:
  using TMNodeWithParameters::TMNodeWithParameters;
};
ORV_CLASS_INFO(TGCalibrationSource, "")

struct OverlayChoice : TOverlayFixture {};

// The four nodes enter the collection in the order they are made, so their indexes are 0 scan1, 1
// lines, 2 special and 3 calib. The last case below fetches calib as item 3, so a node added
// earlier in the test would shift what that case excludes.
TEST_F(OverlayChoice, OffersExactlyTheAskedOverlays) {
  TExperimentalPlot* scan1 = Plot({1, 2, 3}, {1, 2, 1});
  scan1->SetName("scan1");
  TExperimentalPlot* lines = Plot({1, 2}, {1, 1}, true);
  lines->SetName("lines");
  auto* special = TMNode::New<TGSpecialPlot>(o.get());
  special->SetName("special");
  TMNode::New<TGCalibrationSource>(o.get())->SetName("calib");
  const TMNodeClass plots = &TExperimentalPlot::StaticClassInfo();
  const TMNodeClass calib = &TGCalibrationSource::StaticClassInfo();

  // The texts are compared as an ordered list, so a case also fixes the order of the entries:
  // "All" first, then the matches in collection order. Excluding a node does not remove "All":
  // with lines excluded and line lists asked for, "All" is still offered by itself.
  struct Case {
    const char* what;
    TMNodeClass cls;
    bool all;
    const TMNode* exclude;
    bool lineListsOnly;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"exact class", plots, false, nullptr, false, {"scan1", "lines"}},
      {"excluded skipped", plots, false, scan1, false, {"lines"}},
      {"line lists", plots, false, nullptr, true, {"lines"}},
      {"all first", plots, true, lines, false, {"All", "scan1"}},
      {"all and no match", plots, true, lines, true, {"All"}},
      {"subclass asked", &TGSpecialPlot::StaticClassInfo(), false, nullptr, false, {"special"}},
      {"other class", calib, false, nullptr, false, {"calib"}},
      {"only the excluded", calib, false, o->GetItem(3), false, {}},
  };
  for (const Case& c : cases) {
    const auto list = ApplyFrm::SuitableOverlays(o.get(), c.cls, c.all, c.exclude, c.lineListsOnly);
    std::vector<std::string> texts;
    for (const auto& e : list)
      texts.push_back(e.Text);
    EXPECT_EQ(texts, c.texts) << c.what;
    // The "All" entry stands for the collection itself, so its node is the parent and not a plot.
    // For the other entries the text must be the name of the node it carries, which catches a list
    // whose texts and nodes have slipped against each other.
    for (const auto& e : list)
      if (e.Text == "All")
        EXPECT_EQ(e.Node, o.get()) << c.what;
      else
        EXPECT_EQ(e.Node->GetName(), e.Text) << c.what;
  }
}

} // namespace
