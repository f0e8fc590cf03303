// The experimental spectrum's element, point text, fix-up and parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "utils/UCompat.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Clipboard.h"

namespace {

// Marks a peak's value that is not set. NaN differs from itself, so such fields are compared
// through isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using TOverlaysPtr = std::unique_ptr<TOverlays>;

TOverlaysPtr NewOverlays() {
  return TOverlaysPtr(TMNode::New<TOverlays>(nullptr));
}

// The collection owns the new trace, so the pointer is good only while the collection lives.
TExperimentalPlot* NewTrace(TOverlays* o, const std::string& name) {
  auto* p = TMNode::New<TExperimentalPlot>(o);
  p->SetName(name);
  return p;
}

// Comparing bytes is stricter than ==: it tells 0 from -0 and lets a NaN match itself. Empty
// arrays are settled first, since their data pointers may be null and must not go to memcmp. The 8
// is the size of a double.
bool SameBits(const TDoubleArray& a, const TDoubleArray& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 8) == 0);
}

// Reads the elements from memory the way a file is merged. The count of items that nothing
// recognised goes to unread if the caller asks for it.
TOverlaysPtr LoadText(const std::string& xml, int32_t* unread = nullptr) {
  auto o = NewOverlays();
  TMemoryStream stream(xml);
  const int32_t n = o->MergeFromStream(stream, "", false);
  if (unread) *unread = n;
  return o;
}

// Looks at direct children only, not deeper. The node type is tested before the cast, so the cast
// is valid.
TDOMElement* FirstElement(TDOMNode* n, const std::string& name) {
  for (TDOMNode* c = n->GetFirstChild(); c; c = c->NextSibling())
    if (c->NodeType() == ELEMENT_NODE && c->NodeName() == name) return static_cast<TDOMElement*>(c);
  return nullptr;
}

// The points of a plot are stored as a CDATA section, and this finds the first one among the
// direct children, or null.
TDOMNode* FirstCData(TDOMNode* n) {
  for (TDOMNode* c = n->GetFirstChild(); c; c = c->NextSibling())
    if (c->NodeType() == CDATA_SECTION_NODE) return c;
  return nullptr;
}

// Saves three plots with different columns, inspects the XML itself, then loads it into a new
// collection. Looking at the file as well catches a writer and a reader that agree with each other
// on a wrong format.
TEST(ExpPlotElement, OverlayFileRoundTrip) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "h28_roundtrip";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "x.ovr").string();

  auto o = NewOverlays();
  o->SetUnits(TOverlays::sUnits, TResonanceUnits::MHz);
  TExperimentalPlot* a = NewTrace(o.get(), "weighted");
  // These values have no short exact decimal form: 0.1 + 0.2, for instance, is
  // 0.30000000000000004. They come back unchanged only if enough digits are written.
  a->X = {1000.1, 0.1 + 0.2, 1.0 / 3, -2.5e-300, 123456789.123456789};
  a->Y = {1, std::sqrt(2.0), 2.0 / 3, 0, -7e12};
  a->W = {0.5, 1, 1, 1.0 / 7, 2};
  a->WY = {1, 0.25, 3, 1, 1.0 / 9};
  a->Peaks().AddPeak({1000.1, NaN, NaN, 1});
  a->Peaks().AddPeak({0.3, 0.31, NaN, 1});
  a->Peaks().AddPeak({1.0 / 3, NaN, NaN, 0.002});
  a->SetParameter(TPlot::pFrequencyOffset, 0.125);
  a->SetParameter(TExperimentalPlot::pScale, -2);
  a->SetParameter(TExperimentalPlot::pBaseline, 0.5);
  // Just the first point is set. LastPoint stays unset, so it must be absent from the file, and
  // after loading it becomes 4, the last index of five points.
  a->SetSetting(TExperimentalPlot::sFirstPoint, 1);
  a->SetComponentType(TExperimentalPlot::sComponentType, TComponentType::ctTarget);
  a->SetFlag(TPlot::sFixCentre, true);
  TExperimentalPlot* b = NewTrace(o.get(), "lines");
  // Text with a single column gives positions only, and each intensity becomes 1.
  b->ReadData("\n5\n6\n7.25\n");
  b->SetFlag(TExperimentalPlot::sIsLineList, true);
  b->SetFlag(TPlot::sHide, true);
  TExperimentalPlot* c = NewTrace(o.get(), "yweights");
  c->X = {1, 2};
  c->Y = {3, 4};
  // Vertical weights without W. The fourth column cannot be written without a third, so the file
  // gets a 1 there for each point.
  c->WY = {0.5, 0.75};
  o->SaveToFile(file);

  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, file);
  TDOMElement* root = doc->GetDocumentElement();
  EXPECT_EQ(root->NodeName(), "Overlays");
  EXPECT_EQ(root->GetAttribute("Version"), UCompat::VersionInfo);
  EXPECT_EQ(Global::DecodeOrvanteVersion(root->GetAttribute("Version")), Global::OrvanteVersion());
  int plots = 0;
  for (TDOMNode* n = root->GetFirstChild(); n; n = n->NextSibling()) {
    // Other children of the root are passed over, and the count after the loop makes sure that all
    // three plots were seen.
    if (n->NodeName() != "ExperimentalPlot") continue;
    ++plots;
    auto* e = static_cast<TDOMElement*>(n);
    TDOMNode* points = FirstCData(e);
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->GetNodeValue().substr(0, 1), "\n");
    EXPECT_EQ(e->GetAttributeNode("LastPoint"), nullptr);
    for (TDOMNode* p = e->GetFirstChild(); p; p = p->NextSibling())
      if (p->NodeName() == "Parameter") {
        const std::string name = static_cast<TDOMElement*>(p)->GetAttribute("Name");
        // Ymin and Ymax must not be stored among the parameters of a plot.
        EXPECT_NE(name, "Ymin");
        EXPECT_NE(name, "Ymax");
      }
    if (e->GetAttribute("Name") == "yweights") {
      // Position, intensity, placeholder weight and vertical weight, in that order, one point to a
      // line.
      EXPECT_EQ(points->GetNodeValue(), "\n1 3 1 0.5\n2 4 1 0.75\n");
    }
  }
  EXPECT_EQ(plots, 3);

  auto back = NewOverlays();
  back->LoadFromFile(file);
  ASSERT_EQ(back->NPlots(), 3);
  EXPECT_EQ(back->GetUnits(TOverlays::sUnits), TResonanceUnits::MHz);
  // The casts give null for a plot of another kind, and the assertion below stops the test before
  // such a pointer is used.
  auto* a2 = dynamic_cast<TExperimentalPlot*>(back->GetPlot(0));
  auto* b2 = dynamic_cast<TExperimentalPlot*>(back->GetPlot(1));
  auto* c2 = dynamic_cast<TExperimentalPlot*>(back->GetPlot(2));
  ASSERT_TRUE(a2 && b2 && c2);
  EXPECT_EQ(a2->GetName(), "weighted");
  EXPECT_TRUE(SameBits(a2->X, a->X));
  EXPECT_TRUE(SameBits(a2->Y, a->Y));
  EXPECT_TRUE(SameBits(a2->W, a->W));
  EXPECT_TRUE(SameBits(a2->WY, a->WY));
  EXPECT_EQ(a2->X[1], 0.1 + 0.2); // computed values keep their last bits
  EXPECT_EQ(a2->X[2], 1.0 / 3);
  ASSERT_EQ(a2->NPeaks(), 3);
  for (int i = 0; i < 3; ++i) {
    const TPeak p = a->Peaks().GetPeak(i), q = a2->Peaks().GetPeak(i);
    EXPECT_EQ(q.Measured, p.Measured);
    // Both peaks must agree on whether Actual is set. The values are compared only where it is,
    // since two NaNs would fail an equality check.
    EXPECT_EQ(std::isnan(q.Actual), std::isnan(p.Actual));
    if (!std::isnan(p.Actual)) {
      EXPECT_EQ(q.Actual, p.Actual);
    }
    EXPECT_EQ(q.StdDev, p.StdDev);
  }
  EXPECT_EQ(a2->GetParameter(TPlot::pFrequencyOffset), 0.125);
  EXPECT_EQ(a2->GetParameter(TExperimentalPlot::pScale), -2);
  EXPECT_EQ(a2->GetParameter(TExperimentalPlot::pBaseline), 0.5);
  EXPECT_EQ(a2->GetSetting(TExperimentalPlot::sFirstPoint), 1);
  EXPECT_EQ(a2->GetSetting(TExperimentalPlot::sLastPoint), 4);
  EXPECT_EQ(a2->ComponentType(), TComponentType::ctTarget);
  EXPECT_TRUE(a2->GetFlag(TPlot::sFixCentre));
  EXPECT_TRUE(b2->IsLineList());
  EXPECT_TRUE(b2->GetFlag(TPlot::sHide));
  EXPECT_EQ(b2->Y, (TDoubleArray{1, 1, 1}));
  EXPECT_EQ(b2->X, (TDoubleArray{5, 6, 7.25}));
  EXPECT_TRUE(b2->W.empty());
  EXPECT_TRUE(SameBits(c2->WY, c->WY));
  EXPECT_TRUE(c2->W.empty()); // the placeholder weights are all 1
  // Loading goes through the same setters and data as editing, yet a collection fresh from its
  // file must not count as changed.
  EXPECT_FALSE(back->Modified());
}

TEST(ExpPlotElement, WeightsSurviveOnlyWhenSomeDifferFromOne) {
  // Expected sizes for each text: the points, then the two weight columns. A column that holds
  // nothing but 1 is dropped, while one different value keeps the whole column, with an entry for
  // each point.
  struct Case {
    const char* text;
    size_t n, w, wy;
  };
  const Case cases[] = {
      {"\n1\n2\n", 2, 0, 0},
      {"\n1 2\n3 4\n", 2, 0, 0},
      {"\n1 2 1\n3 4 1\n", 2, 0, 0},
      {"\n1 2 1\n3 4 0.5\n", 2, 2, 0},
      {"\n1 2 1 1\n3 4 1 1\n", 2, 0, 0},
      {"\n1 2 1 1\n3 4 1 2\n", 2, 0, 2},
      {"1,2\t3\r\n\r\n4 5 6 7", 2, 2, 2}, // any separators and line endings
      {"", 0, 0, 0},
  };
  // The same plot is used for all cases, so each read must also clear the weights that the case
  // before it left behind.
  auto o = NewOverlays();
  TExperimentalPlot* p = NewTrace(o.get(), "p");
  for (const Case& c : cases) {
    p->ReadData(c.text);
    EXPECT_EQ(p->Y.size(), c.n) << c.text;
    EXPECT_EQ(p->X.size(), c.n) << c.text;
    EXPECT_EQ(p->W.size(), c.w) << c.text;
    EXPECT_EQ(p->WY.size(), c.wy) << c.text;
  }
  p->ReadData("\n1\n2\n");
  EXPECT_EQ(p->Y, (TDoubleArray{1, 1}));
}

// The first row of each bad text, or its start, is well formed, yet nothing of it may reach the
// plot. A fifth number in a row is refused just like a letter, and the message quotes the
// offending text.
TEST(ExpPlotElement, BadPointTextChangesNothing) {
  auto o = NewOverlays();
  TExperimentalPlot* p = NewTrace(o.get(), "p");
  p->ReadData("\n10 20\n30 40\n");
  // Copies, so that the comparison after the failed reads is with the values from before them.
  const TDoubleArray x = p->X, y = p->Y;
  EXPECT_EQ(Message([&] { p->ReadData("\n1 2 3\n1 2 x\n"); }),
            "Unexpected character in overlay data:x");
  EXPECT_EQ(Message([&] { p->ReadData("\n1 2 3 4 5\n"); }),
            "Unexpected character in overlay data:5");
  EXPECT_EQ(p->X, x);
  EXPECT_EQ(p->Y, y);
  EXPECT_TRUE(p->W.empty());
}

// FitState is an older way to give the component type. An unknown state falls back to ctNone and
// still counts as read. Multipliers named c1, c2 and so on create the components that they need.
TEST(ExpPlotElement, ReadsOldFitStateAndMultipliers) {
  struct Case {
    const char* state;
    TComponentType type;
  };
  const Case cases[] = {{"fsTarget", TComponentType::ctTarget},
                        {"fsComponent", TComponentType::ctComponent},
                        {"fsFloat", TComponentType::ctFloating},
                        {"fsOther", TComponentType::ctNone}};
  for (const Case& c : cases) {
    // Starts at -1 so that a result of 0 must have come from the load.
    int32_t unread = -1;
    auto o = LoadText(std::string("<Overlays><ExperimentalPlot Name=\"p\" FitState=\"") + c.state +
                          "\"><![CDATA[\n1 2\n]]></ExperimentalPlot></Overlays>",
                      &unread);
    auto* p = dynamic_cast<TExperimentalPlot*>(o->GetPlot(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ComponentType(), c.type) << c.state;
    EXPECT_EQ(unread, 0);
  }
  {
    int32_t unread = -1;
    auto o = LoadText("<Overlays><ExperimentalPlot Name=\"p\">"
                      "<Parameter Name=\"c2\" Value=\"0.75\" Float=\"true\"/>"
                      "<![CDATA[\n1 2\n]]></ExperimentalPlot></Overlays>",
                      &unread);
    EXPECT_EQ(unread, 0);
    // The file mentions only c2, and that raises the number of components to 2. The skipped c1
    // then exists as well, with the value 0.
    EXPECT_EQ(o->GetNComponents(), 2);
    TPlot* p = o->GetPlot(0);
    const int32_t c2 = p->IndexOfParameter("c2");
    ASSERT_GT(c2, 0);
    EXPECT_EQ(p->GetParameter(c2), 0.75);
    EXPECT_TRUE(p->GetFloating(c2));
    EXPECT_EQ(p->GetParameter(p->IndexOfParameter("c1")), 0);
  }
  // Numbers outside the accepted range must not create components: the parameter is counted as
  // unread and logged, and the count stays at 0.
  for (const char* name : {"c51", "c0"}) {
    // The capture has to exist before the load, since the message is logged during it.
    LogCapture log;
    int32_t unread = -1;
    auto o = LoadText(std::string("<Overlays><ExperimentalPlot Name=\"p\"><Parameter Name=\"") +
                          name + "\" Value=\"1\"/></ExperimentalPlot></Overlays>",
                      &unread);
    EXPECT_EQ(unread, 1) << name;
    EXPECT_EQ(o->GetNComponents(), 0);
    EXPECT_NE(log.Text().find("Unread Item"), std::string::npos);
  }
}

// The element is read through the calibration fit, which recalibrates the
// points it follows, and written back from it before the points.
TEST(ExpPlotElement, CalibrationElementGoesThroughTheFit) {
  int32_t unread = -1;
  auto o = LoadText("<Overlays><ExperimentalPlot Name=\"p\"><![CDATA[\n1 2\n3 4\n]]>"
                    "<Calibration Stray=\"1\"><Expression Function=\"m*x+c\"/>"
                    "<Variable Name=\"m\" Value=\"1.5\"/></Calibration>"
                    "</ExperimentalPlot></Overlays>",
                    &unread);
  auto* p = dynamic_cast<TExperimentalPlot*>(o->GetPlot(0));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->HasDataSource());
  EXPECT_EQ(unread, 1); // the stray attribute
  EXPECT_EQ(p->UncalibratedX, (TDoubleArray{1, 3}));
  // Each position goes through m*x+c with m = 1.5: 1 becomes 1.5 and 3 becomes 4.5. The file gives
  // no value for c, and the result shows that it counts as 0. The measured positions stay in
  // UncalibratedX.
  EXPECT_EQ(p->X, (TDoubleArray{1.5, 4.5}));
  EXPECT_FALSE(p->CalibrationUpdating);
  TXMLDocument doc;
  TDOMElement* e = p->WriteProperties(&doc, true, true);
  TDOMElement* cal = FirstElement(e, "Calibration");
  ASSERT_NE(cal, nullptr);
  TDOMElement* v = FirstElement(cal, "Variable");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetAttribute("Name"), "m");
  EXPECT_EQ(v->GetAttribute("Value"), "1.5");
  // The fit's element must stand directly before the points, with nothing between them.
  EXPECT_EQ(cal->NextSibling(), FirstCData(e));
  // The stored points are the measured ones.
  EXPECT_NE(FirstCData(e)->NodeValueRef().find("\n3 4\n"), std::string::npos);
}

TEST(ExpPlotFixup, IntensityRangeAndPoints) {
  auto o = NewOverlays();
  TExperimentalPlot* p = NewTrace(o.get(), "p");
  // The NaN at 12 must not spoil the intensity range, though its point still counts: the last
  // index becomes 3.
  p->ReadData("\n10 1\n11 3\n12 NaN\n13 2\n");
  p->SetParameter(TExperimentalPlot::pBaseline, 0.5);
  p->SetParameter(TExperimentalPlot::pScale, -2);
  // Before fix-up, -1 stands for a last point not yet set.
  EXPECT_EQ(p->GetSetting(TExperimentalPlot::sLastPoint), -1);
  EXPECT_EQ(p->FixupProperties(), nullptr);
  EXPECT_EQ(p->GetSetting(TExperimentalPlot::sLastPoint), 3);
  // (1 - 0.5) * -2 = -1 and (3 - 0.5) * -2 = -5, in order.
  EXPECT_EQ(p->IMin, -5);
  EXPECT_EQ(p->IMax, -1);
  EXPECT_EQ(p->RawHMin, 10);
  EXPECT_EQ(p->RawHMax, 13);

  TExperimentalPlot* lines = NewTrace(o.get(), "lines");
  lines->ReadData("\n5 2\n6 3\n");
  lines->SetFlag(TExperimentalPlot::sIsLineList, true);
  lines->FixupProperties();
  // The smallest intensity is 2, but a line list is drawn from zero, so its range starts there.
  EXPECT_EQ(lines->IMin, 0);
  EXPECT_EQ(lines->IMax, 3);
  EXPECT_TRUE(lines->IsSorted());

  TExperimentalPlot* one = NewTrace(o.get(), "one");
  // A trace needs at least two points to count as filled, while a line list needs only one.
  // Setting the flag is therefore enough to change the answer for the same data.
  EXPECT_TRUE(one->Empty());
  one->ReadData("\n5 2\n");
  EXPECT_TRUE(one->Empty());
  one->SetFlag(TExperimentalPlot::sIsLineList, true);
  EXPECT_FALSE(one->Empty());
}

// Undo without a saved state must do nothing, above all not replace the data with empty arrays.
// There is one level: a restore uses up the saved state.
TEST(ExpPlotFixup, UndoWithoutSavedStateKeepsTheData) {
  auto o = NewOverlays();
  TExperimentalPlot* p = NewTrace(o.get(), "p");
  p->ReadData("\n1 2\n3 4\n");
  EXPECT_FALSE(p->CanUndo());
  p->Undo();
  EXPECT_EQ(p->X, (TDoubleArray{1, 3}));
  p->SaveForUndo();
  p->ReadData("\n7 8\n");
  p->Undo();
  EXPECT_EQ(p->X, (TDoubleArray{1, 3}));
  // The restored state is complete enough to use at once, with the last point at index 1 for two
  // points.
  EXPECT_EQ(p->GetSetting(TExperimentalPlot::sLastPoint), 1);
  EXPECT_FALSE(p->CanUndo());
}

// Multipliers belong to the plots that have a component type, numbered in the order of the
// collection. The plot between them has none and is skipped, so c2 refers to the third plot.
TEST(ExpPlotParameters, MultipliersFollowTheCollection) {
  auto o = NewOverlays();
  TExperimentalPlot* first = NewTrace(o.get(), "first");
  first->SetComponentType(TExperimentalPlot::sComponentType, TComponentType::ctComponent);
  NewTrace(o.get(), "unused");
  TExperimentalPlot* floating = NewTrace(o.get(), "floating");
  floating->SetComponentType(TExperimentalPlot::sComponentType, TComponentType::ctFloating);
  o->SetNComponents(TOverlays::snComponents, 2);
  for (int32_t k = 0; k < o->NPlots(); ++k) {
    TPlot* p = o->GetPlot(k);
    const int32_t c1 = p->IndexOfParameter("c1"), c2 = p->IndexOfParameter("c2");
    // The multipliers follow the fixed parameters without a gap, and the number of parameters
    // equals the index of the last one.
    ASSERT_EQ(c1, p->FirstDynamicParameter());
    ASSERT_EQ(c2, c1 + 1);
    EXPECT_EQ(p->GetNParameters(), c2);
    EXPECT_EQ(p->HelpOnParameter(c1), "Multiplier of first");
    EXPECT_EQ(p->HelpOnParameter(c2), "Multiplier of floating");
  }
  // A plot made later gets them too.
  EXPECT_GT(NewTrace(o.get(), "late")->IndexOfParameter("c2"), 0);
  // Lowering the count takes c2 away from every plot, including the one made after the count was
  // set.
  o->SetNComponents(TOverlays::snComponents, 1);
  for (int32_t k = 0; k < o->NPlots(); ++k) {
    EXPECT_GT(o->GetPlot(k)->IndexOfParameter("c1"), 0);
    EXPECT_LT(o->GetPlot(k)->IndexOfParameter("c2"), 0);
  }
  EXPECT_EQ(first->HelpOnParameter(TExperimentalPlot::pScale),
            "Vertical scale factor to convert to intensity units of plot.");
  // Ymax keeps the text it has on every stretchable node.
  EXPECT_EQ(first->HelpOnParameter(TStretchableMNode::pYmax),
            first->TPlot::HelpOnParameter(TStretchableMNode::pYmax));
  // Guards against Ymax picking up a help text that belongs to the horizontal scale.
  EXPECT_NE(first->HelpOnParameter(TStretchableMNode::pYmax),
            "Scaling factor for horizontal scale.");
  EXPECT_EQ(first->HelpOnSetting(TExperimentalPlot::sIsLineList),
            "Set to treat data as a list of line positions, optionally with intensity.");
}

// A floating plot offers its intensities as parameters. They have negative indexes, -(i + 1) for
// point i, which keeps them apart from the ordinary parameters.
TEST(ExpPlotParameters, FloatingPlotListsOneParameterPerUsedPoint) {
  auto o = NewOverlays();
  TExperimentalPlot* p = NewTrace(o.get(), "f");
  p->ReadData("\n1 4\n2 -5\n3 0.5\n4 9\n");
  // First and last point are zero-based and both included, so points 1 and 2 of the four are
  // listed.
  p->SetSetting(TExperimentalPlot::sFirstPoint, 1);
  p->SetSetting(TExperimentalPlot::sLastPoint, 2);
  TParameters none;
  p->AddNodeParameters(none);
  EXPECT_TRUE(none.empty()); // not floating
  p->SetComponentType(TExperimentalPlot::sComponentType, TComponentType::ctFloating);
  TParameters list;
  p->AddNodeParameters(list);
  ASSERT_EQ(list.size(), 2u);
  // Point 1 has index -2 and value -5, and its increment is the magnitude 5. For 0.5 the increment
  // is raised to 1. The name counts from one, hence the " 2".
  EXPECT_EQ(list[0].Index, -2);
  EXPECT_EQ(list[0].Value, -5);
  EXPECT_EQ(list[0].Increment, 5);
  EXPECT_EQ(list[1].Index, -3);
  EXPECT_EQ(list[1].Increment, 1);
  EXPECT_EQ(list[0].Node, p);
  EXPECT_EQ(list[0].Name, p->UniqueName(false) + " 2");
  // -3 leads back to point 2, so the setter writes straight into Y. -9 would be point 8, beyond
  // the four there are, and throws.
  p->SetParameter(-3, 0.75);
  EXPECT_EQ(p->Y[2], 0.75);
  EXPECT_THROW(p->SetParameter(-9, 1), ERangeError);
}

TEST(ExpPlotStandIns, ClipboardWithoutTextIsRefused) {
  auto o = NewOverlays();
  TExperimentalPlot* p = NewTrace(o.get(), "p");
  // Cleared first, so that there is no text to load and the call has to end in the message.
  Clipboard::MemoryClipboard().Clear();
  EXPECT_EQ(Message([&] {
              p->LoadFromFile("", TResonanceUnits::cm1, false, TIntensityUnits::Arbitrary);
            }),
            "No Text on clipboard");
}

} // namespace
