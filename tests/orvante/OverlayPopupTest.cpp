// The plot window's overlay menu without a display: which items a click
// offers, and its commands that are pure over the collection.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/OverlayPopup.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/orvante/OverlayFixture.h"
#include "tests/orvante/OverlayPopupItems.h"
#include "tests/orvante/RotorModel.h"

namespace {

using OverlayPopup::TFacts;
using OverlayPopup::TItem;
using OverlayPopup::TPopupKind;

// Turns the state table into a set of item names, so that a failing case prints names and not
// numbers. States is indexed by the numeric value of TItem, and Row must describe the same item at
// that index; the order of the menu plays no part in the comparison.
std::set<std::string> VisibleNames(const TFacts& f) {
  const auto states = OverlayPopup::States(f);
  std::set<std::string> out;
  for (int32_t i = 0; i < OverlayPopup::NItems; ++i)
    if (states[size_t(i)].Visible) out.insert(OverlayPopup::Row(TItem(i)).Name);
  return out;
}

using OverlayPopupItems::Without;

TEST(OverlayPopupRules, VisibilityTable) {
  const std::set<std::string>& trace = OverlayPopupItems::Trace();
  // A line list loses the five items that work on a sampled curve and gains SuppressLinesItem, so
  // its expected set is derived from the trace's set. An item added to the shared trace list is
  // then expected for line lists too, unless it is also named here.
  const std::set<std::string> lineList = Without(
      trace, {"SmoothItem", "BaselineItem", "DeGlitchItem", "SetZeroItem", "CompressSpectrumItem"});
  std::set<std::string> lineListShown = lineList;
  lineListShown.insert("SuppressLinesItem");
  struct Case {
    const char* what;
    // The braces fill the facts in declaration order: kind, line list, number of overlays, number
    // hidden, selection. So {exp, false, 2, 0, true} is a trace among two visible overlays with
    // points selected; facts left out keep their defaults.
    TFacts facts;
    std::set<std::string> visible;
  };
  const auto none = TPopupKind::None, plot = TPopupKind::Plot, exp = TPopupKind::Experimental;
  std::set<std::string> traceSelected = trace;
  traceSelected.insert("DeletePointsItem");
  const Case cases[] = {
      {"no popup plot, one of two hidden",
       {none, false, 2, 1},
       {"ShowAllItem", "SelectVisibleItem", "PlotSelectAllItem", "SetZeroItem",
        "CompressSpectrumItem", "ArbitraryUnitsItem"}},
      {"no popup plot, both hidden",
       {none, false, 2, 2},
       {"ShowAllItem", "SetZeroItem", "CompressSpectrumItem", "ArbitraryUnitsItem"}},
      {"no overlays at all", {none, false, 0, 0}, {}},
      {"a trace among two", {exp, false, 2, 0}, trace},
      {"the trace alone",
       {exp, false, 1, 0},
       Without(trace, {"HideOthersItem", "HideOutofRangeItem"})},
      // Hidden itself, the trace still offers the range commands.
      {"the trace alone and hidden",
       {exp, false, 1, 1},
       [&] {
         std::set<std::string> s = Without(trace, {"HideOthersItem", "HideOutofRangeItem"});
         s.insert("ShowAllItem");
         return s;
       }()},
      {"a trace with a selection", {exp, false, 2, 0, true}, traceSelected},
      {"a line list among two", {exp, true, 2, 0}, lineListShown},
      {"a picture among two",
       {plot, false, 2, 0},
       {"PropertiesItem", "HideItem", "HideOthersItem", "HideOutofRangeItem", "SelectVisibleItem",
        "PlotSelectAllItem", "SetZeroItem", "CompressSpectrumItem", "InvertPopupItem", "UndoItem",
        "DeleteItem", "ArbitraryUnitsItem"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VisibleNames(c.facts), c.visible) << c.what;
}

// One set of facts is changed step by step, so each block relies on what the earlier ones left: by
// the end LineList is false, while Arbitrary and CanUndo are true.
TEST(OverlayPopupRules, ChecksAndEnabling) {
  auto state = [](const TFacts& f, TItem item) { return OverlayPopup::States(f)[size_t(item)]; };
  TFacts f{TPopupKind::Experimental, true, 2, 0};
  EXPECT_TRUE(state(f, TItem::AsLineList).Checked);
  EXPECT_FALSE(state(f, TItem::ArbitraryUnits).Checked);
  f.LineList = false;
  EXPECT_FALSE(state(f, TItem::AsLineList).Checked);
  f.Arbitrary = true;
  EXPECT_TRUE(state(f, TItem::ArbitraryUnits).Checked);
  // Undo exactly when the plot can undo.
  EXPECT_FALSE(state(f, TItem::Undo).Enabled);
  f.CanUndo = true;
  EXPECT_TRUE(state(f, TItem::Undo).Enabled);

  // Busy: every item that changes overlays is disabled, the windows still open.
  f.Busy = true;
  // CanUndo is still true here, so Undo can be disabled only because of Busy. The loop demands
  // equality in both directions: the five window items must stay enabled and each other item must
  // be disabled.
  const auto busy = OverlayPopup::States(f);
  const std::set<TItem> windows = {TItem::Properties, TItem::Baseline, TItem::DeGlitch,
                                   TItem::SuppressLines, TItem::CalibrateThis};
  for (int32_t i = 0; i < OverlayPopup::NItems; ++i)
    EXPECT_EQ(busy[size_t(i)].Enabled, windows.count(TItem(i)) == 1)
        << OverlayPopup::Row(TItem(i)).Name;
  f.Busy = false;
  // With Busy cleared every item is enabled again, Undo among them because CanUndo was set above.
  // Enabling does not depend on visibility: the check also covers items that these facts do not
  // show.
  for (const auto& s : OverlayPopup::States(f))
    EXPECT_TRUE(s.Enabled);
}

TEST(OverlayPopupRules, EveryCaptionHasAMnemonic) {
  for (int32_t i = 0; i < OverlayPopup::NItems; ++i) {
    const std::string caption = OverlayPopup::Row(TItem(i)).Caption;
    const size_t amp = caption.find('&');
    // This has to be a fatal check: without an ampersand amp is npos, amp + 1 wraps round to 0,
    // and the next line would test the first letter of the caption and pass.
    ASSERT_NE(amp, std::string::npos) << caption;
    // The cast is needed because isalpha is undefined for negative char values. An ampersand at
    // the very end fails as well, since the element after the last character is the terminating
    // null, which is no letter.
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(caption[amp + 1]))) << caption;
  }
}

// Adds a simulation to the overlay collection, for the commands that need an axis. Start-up and
// the model's fixup come before the simulation is touched; its plot units are then set to cm-1 and
// the offset to 0, so that a test can give pFmin and pFmax as plain wavenumbers.
struct OverlayPopupTest : TOverlayFixture {
  void SetUp() override {
    Startup::InitOrvante();
    ASSERT_EQ(r.Fixup(), nullptr);
    sim = r.Sim();
    sim->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::cm1);
    sim->SetParameter(TSimulation::pFoffset, 0);
  }
  // A trace lo .. hi (cm-1 unless given) of eleven points.
  TExperimentalPlot* Trace(double lo, double hi, TResonanceUnits units = TResonanceUnits::cm1) {
    // The end points come out exactly for the round values used here, for example 10 + 5 * 10 / 10
    // = 15. The range test relies on that where a trace just touches the axis limit.
    TDoubleArray x, y;
    for (int i = 0; i <= 10; ++i) {
      x.push_back(lo + (hi - lo) * i / 10);
      y.push_back(1);
    }
    TExperimentalPlot* p = Plot(x, y);
    p->SetUnits(TPlot::sUnits, units);
    // Plot has already fixed the trace up, but before its unit was set, so the fixup is repeated
    // once the unit is in place.
    EXPECT_EQ(p->FixupProperties(), nullptr);
    return p;
  }
  TRotorModel r;
  TSimulation* sim = nullptr;
};

TEST_F(OverlayPopupTest, FactsOfACollection) {
  TExperimentalPlot* a = Trace(0, 10);
  TExperimentalPlot* b = Trace(10, 20);
  b->SetLineList(TExperimentalPlot::sIsLineList, true);
  a->SetFlag(TPlot::sHide, true);
  o->SetIntensityUnits(TOverlays::sIntensityUnits, TIntensityUnits::Arbitrary);
  // The last two arguments are passed straight into the facts: whether there is a selection, and
  // whether the program is busy. The rest is read from the collection and the popup plot: a is the
  // hidden one, b the line list.
  TFacts f = OverlayPopup::FactsOf(o.get(), b, true, false);
  EXPECT_EQ(f.Kind, TPopupKind::Experimental);
  EXPECT_TRUE(f.LineList);
  EXPECT_EQ(f.Overlays, 2);
  EXPECT_EQ(f.Hidden, 1);
  EXPECT_TRUE(f.Selection);
  EXPECT_TRUE(f.Arbitrary);
  EXPECT_FALSE(f.CanUndo);
  // The undo fact belongs to the popup plot: b had nothing to undo above, while a can undo as soon
  // as its state has been saved. No change to its data is needed for that.
  a->SaveForUndo();
  EXPECT_TRUE(OverlayPopup::FactsOf(o.get(), a, false, false).CanUndo);
  // Without a collection the facts are still usable: no popup kind and no overlays, with the busy
  // flag passed on.
  f = OverlayPopup::FactsOf(nullptr, nullptr, false, true);
  EXPECT_EQ(f.Kind, TPopupKind::None);
  EXPECT_EQ(f.Overlays, 0);
  EXPECT_TRUE(f.Busy);
}

// A trace is hidden when its span and the axis range do not overlap. With the axis at 15 .. 25 the
// trace 10 .. 15 shares just the end point and stays, and 20 .. 30 overlaps in part and stays,
// while 0 .. 10 and 30 .. 40 go.
TEST_F(OverlayPopupTest, HideOutOfRange) {
  sim->SetParameter(TSimulation::pFmin, 15);
  sim->SetParameter(TSimulation::pFmax, 25);
  TExperimentalPlot* below = Trace(0, 10);
  TExperimentalPlot* touching = Trace(10, 15);
  TExperimentalPlot* across = Trace(20, 30);
  TExperimentalPlot* above = Trace(30, 40);
  // In nm: 10^7 / nu. 10 .. 12 cm-1 lies below; 18 .. 22 cm-1 inside.
  TExperimentalPlot* nmBelow = Trace(1e7 / 12, 1e7 / 10, TResonanceUnits::nmVac);
  // Converting to wavelength reverses the order, so the ascending nm trace starts at 1e7 / 22,
  // about 454545 nm, which is 22 cm-1. The command must convert both ends and order them again
  // before comparing.
  TExperimentalPlot* nmInside = Trace(1e7 / 22, 1e7 / 18, TResonanceUnits::nmVac);
  OverlayPopup::HideOutOfRange(*o, *sim);
  EXPECT_TRUE(below->Hidden());
  EXPECT_FALSE(touching->Hidden());
  EXPECT_FALSE(across->Hidden());
  EXPECT_TRUE(above->Hidden());
  EXPECT_TRUE(nmBelow->Hidden());
  EXPECT_FALSE(nmInside->Hidden());

  // The range is the axis' (less Foffset), and the command only hides.
  sim->SetParameter(TSimulation::pFoffset, 20); // shows -5 .. 5
  // The trace 0 .. 10 now overlaps the shown range -5 .. 5 but stays hidden, because the command
  // sets the flag and does not clear it. The other traces checked here lie above 5 and are hidden
  // by this call.
  OverlayPopup::HideOutOfRange(*o, *sim);
  EXPECT_TRUE(below->Hidden());
  EXPECT_TRUE(touching->Hidden());
  EXPECT_TRUE(across->Hidden());
  EXPECT_TRUE(nmInside->Hidden());
  // A reversed axis is the same range.
  for (TPlot* p : {(TPlot*)below, (TPlot*)touching, (TPlot*)across, (TPlot*)above})
    p->SetFlag(TPlot::sHide, false);
  // The flags of the four cm-1 traces were cleared just above, so the results below come from this
  // call alone. The offset goes back to 0 to make the range 15 .. 25 again, given this time with
  // its ends exchanged.
  sim->SetParameter(TSimulation::pFoffset, 0);
  sim->SetParameter(TSimulation::pFmin, 25);
  sim->SetParameter(TSimulation::pFmax, 15);
  OverlayPopup::HideOutOfRange(*o, *sim);
  EXPECT_TRUE(below->Hidden());
  EXPECT_FALSE(touching->Hidden());
  EXPECT_FALSE(across->Hidden());
  EXPECT_TRUE(above->Hidden());
}

// With no popup plot the targets are the visible experimental plots in collection order. The
// picture is a plot of the collection too, but no TExperimentalPlot, so it is passed over there
// and gives an empty list when it is the popup plot.
TEST_F(OverlayPopupTest, RangeTargets) {
  TExperimentalPlot* a = Trace(0, 10);
  TExperimentalPlot* hidden = Trace(10, 20);
  hidden->SetFlag(TPlot::sHide, true);
  auto* picture = TMNode::New<TBitmapPlot>(o.get());
  TExperimentalPlot* c = Trace(20, 30);
  using V = std::vector<TExperimentalPlot*>;
  EXPECT_EQ(OverlayPopup::RangeTargets(o.get(), nullptr), (V{a, c}));
  // The popup plot alone, even hidden; a picture gives nothing.
  EXPECT_EQ(OverlayPopup::RangeTargets(o.get(), hidden), (V{hidden}));
  EXPECT_EQ(OverlayPopup::RangeTargets(o.get(), picture), V{});
  EXPECT_EQ(OverlayPopup::RangeTargets(nullptr, nullptr), V{});
}

// The points lie at x = index, so the expected indexes can be read off the positions: each end
// goes to the nearest point, 10.2 to 10 and 20.7 to 21. The ends may come in either order and in
// another unit, and positions beyond the trace are held to 0 and 100.
TEST_F(OverlayPopupTest, EdgeIndexes) {
  TDoubleArray x, y;
  for (int i = 0; i <= 100; ++i) {
    x.push_back(i);
    y.push_back(1);
  }
  TExperimentalPlot* p = Plot(x, y);
  p->SetUnits(TPlot::sUnits, TResonanceUnits::cm1);
  const double mhz = 29979.2458; // one cm-1
  struct Case {
    double x1, x2;
    TResonanceUnits units;
    bool ok;
    int32_t lo, hi;
  };
  const Case cases[] = {
      {10.2, 20.7, TResonanceUnits::cm1, true, 10, 21},
      {20.7, 10.2, TResonanceUnits::cm1, true, 10, 21},
      {10.2 * mhz, 20.7 * mhz, TResonanceUnits::MHz, true, 10, 21},
      {-50, 200, TResonanceUnits::cm1, true, 0, 100},
      {10.2, 10.4, TResonanceUnits::cm1, false, -7, -7}, // one point
      {10.2, 11.1, TResonanceUnits::cm1, false, -7, -7}, // two neighbours
  };
  for (const Case& c : cases) {
    // The start value -7 is no possible index, so the refused cases show that lo and hi are left
    // alone on failure. A range is refused unless a point lies between its ends: 10.2 .. 11.1
    // gives the neighbours 10 and 11 with nothing in between.
    int32_t lo = -7, hi = -7;
    EXPECT_EQ(OverlayPopup::EdgeIndexes(*p, c.x1, c.x2, c.units, lo, hi), c.ok) << c.x1;
    EXPECT_EQ(lo, c.lo) << c.x1;
    EXPECT_EQ(hi, c.hi) << c.x1;
  }
}

// Two reversals can cancel. An axis running upwards in cm-1 and one running downwards in nm both
// have wavenumber growing to the right and give true; reversing just the direction or just the
// kind of unit gives false.
TEST(OverlayPopupJoin, LeftIsThisTable) {
  struct Case {
    TResonanceUnits units;
    double fmin, fmax;
    bool left;
  };
  const Case cases[] = {
      {TResonanceUnits::cm1, 10, 20, true},
      {TResonanceUnits::cm1, 20, 10, false},
      {TResonanceUnits::nmVac, 10, 20, false},
      {TResonanceUnits::nmVac, 20, 10, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OverlayPopup::LeftIsThis(c.units, c.fmin, c.fmax), c.left)
        << Units::NameOfUnit(c.units) << " " << c.fmin;
}

TEST_F(OverlayPopupTest, ArbitraryScaleComesBackToTheUnitsItHad) {
  TExperimentalPlot* a = Trace(0, 10);
  TExperimentalPlot* b = Trace(10, 20);
  const auto iu = [](const TUnitsMNode* n, int32_t i) { return n->GetIntensityUnits(i); };
  o->SetIntensityUnits(TOverlays::sIntensityUnits, TIntensityUnits::HonlLondon);
  // The memory is owned by the caller and must be the same object for both toggles: the first
  // stores the unit in use, the second puts it back. The unit is changed on the collection and on
  // its plots alike, which is why a and b are checked each time.
  OverlayPopup::TScaleMemory memory;
  OverlayPopup::ToggleArbitraryScale(*o, memory);
  EXPECT_EQ(iu(o.get(), TOverlays::sIntensityUnits), TIntensityUnits::Arbitrary);
  EXPECT_EQ(iu(a, TPlot::sIntensityUnits), TIntensityUnits::Arbitrary);
  EXPECT_EQ(iu(b, TPlot::sIntensityUnits), TIntensityUnits::Arbitrary);
  OverlayPopup::ToggleArbitraryScale(*o, memory);
  EXPECT_EQ(iu(o.get(), TOverlays::sIntensityUnits), TIntensityUnits::HonlLondon);
  EXPECT_EQ(iu(a, TPlot::sIntensityUnits), TIntensityUnits::HonlLondon);
  EXPECT_EQ(iu(b, TPlot::sIntensityUnits), TIntensityUnits::HonlLondon);

  // Arbitrary with nothing remembered, or remembered for another
  // collection: Normalized.
  OverlayPopup::ToggleArbitraryScale(*o, memory);
  std::unique_ptr<TOverlays> other{TMNode::New<TOverlays>(nullptr)};
  other->SetIntensityUnits(TOverlays::sIntensityUnits, TIntensityUnits::Arbitrary);
  OverlayPopup::ToggleArbitraryScale(*other, memory);
  EXPECT_EQ(iu(other.get(), TOverlays::sIntensityUnits), TIntensityUnits::Normalized);
  OverlayPopup::TScaleMemory fresh;
  OverlayPopup::ToggleArbitraryScale(*o, fresh);
  EXPECT_EQ(iu(o.get(), TOverlays::sIntensityUnits), TIntensityUnits::Normalized);
  EXPECT_EQ(iu(a, TPlot::sIntensityUnits), TIntensityUnits::Normalized);
}

} // namespace
