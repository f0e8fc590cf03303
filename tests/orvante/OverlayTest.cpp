// Marked peaks, the plot base, the overlay collection's ranges, strips and
// picking, the overlay line list and AddToOverlay, with test plots that draw
// a marker and find a fixed peak.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "orvante/engine/GlobalModel.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/TestShell.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Clipboard.h"
#include "wutils/GStyles.h"

namespace {

// Stands for a missing value in the peak lists. The brace lists below fill a TPeak with Measured
// first, Actual second and StdDev fourth.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A plot with a fixed data range and intensity limits that draws one marker
// in its strip, registers the strip, and finds a fixed peak.
class TMarkerPlot : public TPlot {
  ORV_CLASS(TMarkerPlot, TPlot)
public:
  using TPlot::TPlot;
  // The arguments of one Show call, kept so that a test can check which strip, axis flag and
  // frequency shift the collection handed to this plot.
  struct TShowCall {
    TPlotRange Strip;
    bool ShowAxis;
    double Shift;
  };
  double GetIMin() const override { return Lo; }
  double GetIMax() const override { return Hi; }
  bool Empty() const override { return false; }
  // The search limits are ignored, so with HasPeak set the plot reports PeakAt wherever the
  // rectangle lies. What a picking test sees therefore depends on how the collection compares the
  // plots, not on any search in data.
  bool FindPeak(double, double, TFoundPeak& peak, TResonanceUnits units) override {
    if (!HasPeak) return false;
    peak.Clear();
    peak.Position = PeakAt;
    peak.Units = units;
    return true;
  }
  // Lo and Hi are put into ymin and ymax before the base method is called, because the base takes
  // both by reference and works on from the values it finds there.
  bool LimitsInRange(TSimulation* sim, double& ymin, double& ymax, TIntensityUnits iu,
                     double shift) override {
    ymin = Lo;
    ymax = Hi;
    return TPlot::LimitsInRange(sim, ymin, ymax, iu, shift);
  }
  // The base method is not called, so no name label or axis comes from this plot. The strip must
  // still be added to ranges, since the tests read back from there which strips were drawn and
  // with what index and shift.
  bool Show(TGraphM& graph, TSimulation*, TIntensityUnits, const TPlotRange& range,
            TPlotRanges& ranges, bool showAxis, bool, bool, double shift) override {
    Calls.push_back({range, showAxis, shift});
    graph.Point(5, 0.5);
    graph.Join(5.1, 0.5);
    GraphRange::AddPlotRange(ranges, range);
    return true;
  }
  bool IsCalibrationSource() const override { return CalibrationSource; }

  // With these defaults the plot has intensities 0 to 1 and finds no peak; a picking test has to
  // set HasPeak itself.
  double Lo = 0, Hi = 1, PeakAt = 0;
  bool HasPeak = false, CalibrationSource = false;
  std::vector<TShowCall> Calls;
};
ORV_CLASS_INFO(TMarkerPlot, "")

// A Loomis-Wood diagram of three sub-strips shifted by 100 + 7.5·k².
TLoomisWood* NewDiagram(TMNode* owner) {
  // The owner may be a plot or the collection itself; TPeaks::OwnerPlot tells the two cases apart.
  // For m = 0, 1, 2 the text gives 100, 107.5 and 130.
  auto* lw = TMNode::New<TLoomisWood>(owner);
  lw->SetText("100+7.5*m^2");
  lw->SetSetting(TLoomisWood::snPlots, 3);
  return lw;
}

using TOverlaysPtr = std::unique_ptr<TOverlays>;

// The collection is made without an owner, so the unique_ptr holds it. Nodes made later with this
// collection as owner are used through plain pointers and not deleted by the tests.
TOverlaysPtr NewOverlays() {
  return TOverlaysPtr(TMNode::New<TOverlays>(nullptr));
}

// The range is set raw, that is before frequency offset and scale; GetHMin and GetHMax give the
// adjusted ends. Setting a name that is not empty also leaves AutoName false.
TMarkerPlot* AddMarker(TOverlays* o, const std::string& name, double lo, double hi) {
  auto* p = TMNode::New<TMarkerPlot>(o);
  p->SetName(name);
  p->RawHMin = lo;
  p->RawHMax = hi;
  return p;
}

// Collects the index sent with each mnPeakChanged notification while the object lives. The
// subscription holds the address of this object, so the spy has to stay where it was built.
struct TPeakChangeSpy {
  std::vector<int32_t> Sent;
  TPeakChangeSpy() {
    MNode::AddMNodeNotification(OnMNodeChange::Of<&TPeakChangeSpy::Changed>(this),
                                {TMNodeChange::mnPeakChanged});
  }
  // Without this the notification list would keep a callback into a destroyed object, and the next
  // peak change would call it.
  ~TPeakChangeSpy() {
    MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TPeakChangeSpy::Changed>(this));
  }
  void Changed(TMNode*, TMNodeChange, int32_t i) { Sent.push_back(i); }
};

// Global::PeakMeasured hands every published peak to the lines window.
struct TPublishedPeaks {
  // Declared before Shell because members are destroyed in reverse order: the shell, whose
  // callback writes into this vector, goes first.
  std::vector<TFoundPeak> Peaks;
  TTestShell Shell;
  TPublishedPeaks() {
    Shell.OnAssignLines = [this](const TFoundPeak& p) { Peaks.push_back(p); };
  }
};

// Makes the shell name the given plot as the one being calibrated for as long as the object lives.
// Only the pointer is captured, so the plot must outlive it.
struct TCalibrating {
  explicit TCalibrating(TMNode* plot) {
    Shell.OnCalibratingPlot = [plot] { return plot; };
  }
  TTestShell Shell;
};

bool IsMultipleOf(double x, double step) {
  const double q = x / step;
  return std::fabs(q - std::round(q)) < 1e-6;
}

// ---------------------------------------------------------------------------
// TPeaks

TEST(PeaksList, SortingPutsMissingValuesLastEitherWay) {
  // Infinity is put in beside NaN because the sort treats both as missing: whatever is not finite
  // goes behind the numbers.
  TPeaks peaks(nullptr);
  for (double a : {3.0, NaN, 1.0, 2.0, std::numeric_limits<double>::infinity()})
    peaks.AddPeak({10, a, NaN, 1});
  peaks.SortPeaks(1, true);
  const double up[] = {1, 2, 3};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(peaks.GetActual(i), up[i]);
  EXPECT_FALSE(std::isfinite(peaks.GetActual(3)));
  EXPECT_FALSE(std::isfinite(peaks.GetActual(4)));
  // Descending order is not the ascending list turned round: 3, 2, 1 come first and the two values
  // that are not finite stay in places 3 and 4.
  peaks.SortPeaks(1, false);
  const double down[] = {3, 2, 1};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(peaks.GetActual(i), down[i]);
  EXPECT_FALSE(std::isfinite(peaks.GetActual(3)));
  // A key outside 0..3 is clamped: 7 sorts on StdDev.
  peaks.SetPeak(0, {1, 1, NaN, 5});
  peaks.SortPeaks(7, true);
  // The entry with StdDev 5 was put in at index 0 among four entries with StdDev 1, so an
  // ascending sort on StdDev must carry it to the last place, index 4.
  EXPECT_EQ(peaks.GetPeak(4).StdDev, 5);
}

// A change is reported by two routes, the list's own OnChange and the node notification, and both
// must give the same indices in the same order. An index names one entry; -1 means that the list
// as a whole changed.
TEST(PeaksList, EveryChangeIsSignalledWithItsIndex) {
  auto o = NewOverlays();
  TMarkerPlot* plot = AddMarker(o.get(), "p", 0, 1);
  TPeaks& peaks = plot->Peaks();
  std::vector<int32_t> seen;
  peaks.OnChange = [&](int32_t i) { seen.push_back(i); };
  TPeakChangeSpy spy;
  peaks.AddPeak({1, NaN, NaN, 1});
  peaks.AddPeak({2, NaN, NaN, 1});
  peaks.SetPeak(1, {3, NaN, NaN, 1});
  peaks.SetActual(0, 4);
  peaks.DeletePeak(0);
  peaks.DeletePeak(5); // outside: nothing
  peaks.SetNPeaks(3);  // from 1: the two new entries, then the whole list
  peaks.SetNPeaks(3);  // unchanged: nothing
  peaks.SortPeaks(0, true);
  peaks.SetNPeaks(-3);
  // Read in step with the calls: 0 and 1 for the two additions, 1 for SetPeak, 0 for SetActual, -1
  // for the deletion, then 1, 2, -1 for growing from one entry to three, -1 for the sort and -1
  // for the negative count.
  const std::vector<int32_t> expected = {0, 1, 1, 0, -1, 1, 2, -1, -1, -1};
  EXPECT_EQ(spy.Sent, expected);
  EXPECT_EQ(seen, expected);
  // A negative count empties the list instead of raising.
  EXPECT_EQ(peaks.GetNPeaks(), 0);
  // Reading outside the list raises, whereas DeletePeak outside it is silently ignored.
  EXPECT_THROW(peaks.GetPeak(0), ERangeError);
}

// Each invalid case spoils a single field of the valid one, so a failure points at one condition.
// StdDev must be above zero: 0, -1 and NaN are all refused.
TEST(PeaksList, ValidityNeedsPositionActualAndPositiveStdDev) {
  TPeaks peaks(nullptr);
  struct Case {
    TPeak peak;
    bool valid;
  };
  const Case cases[] = {{{1, 2, NaN, 1}, true},    {{1, 2, NaN, 0}, false},
                        {{1, NaN, NaN, 1}, false}, {{NaN, 2, NaN, 1}, false},
                        {{1, 2, NaN, -1}, false},  {{1, 2, NaN, NaN}, false}};
  for (const Case& c : cases) {
    // The list is emptied for each case so that the peak under test is at index 0.
    peaks.Clear();
    peaks.AddPeak(c.peak);
    EXPECT_EQ(peaks.Valid(0), c.valid) << c.peak.StdDev;
  }
}

// A list finds its plot through its owner: the plot itself, or the plot that owns the diagram. A
// diagram placed directly in the collection has no plot above it, so the cast raises EInvalidCast;
// a list without owner gives null and does not raise.
TEST(PeaksList, OwnerPlotIsThePlotOrTheDiagramsPlot) {
  auto o = NewOverlays();
  TMarkerPlot* plot = AddMarker(o.get(), "p", 0, 1);
  auto* onPlot = NewDiagram(plot);
  auto* onCollection = NewDiagram(o.get());
  EXPECT_EQ(plot->Peaks().OwnerPlot(), plot);
  EXPECT_EQ(onPlot->Peaks().OwnerPlot(), plot);
  EXPECT_THROW(onCollection->Peaks().OwnerPlot(), EInvalidCast);
  EXPECT_EQ(TPeaks(nullptr).OwnerPlot(), nullptr);
}

// Writes two lists into an element, reads the result back and then tries a malformed text. The
// three parts share one element, so each relies on the element being empty when it begins.
TEST(PeaksList, StoredAsOneCDATASectionBeginningWithALineBreak) {
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("Plot");
  doc.AppendChild(e);
  TPeaks empty(nullptr);
  empty.WritePeaks(e);
  // An empty list adds no section at all, not an empty one.
  EXPECT_EQ(e->GetFirstChild(), nullptr);

  TPeaks peaks(nullptr);
  peaks.AddPeak({1000.5, NaN, NaN, 1});
  peaks.AddPeak({1001.25, 1001.5, NaN, 0.2});
  peaks.WritePeaks(e);
  TDOMNode* cdata = e->GetFirstChild();
  ASSERT_NE(cdata, nullptr);
  EXPECT_EQ(cdata->NodeType(), CDATA_SECTION_NODE);
  // Trailing values that carry nothing are left out: the first peak has no Actual and StdDev 1, so
  // only its position is written. The second has StdDev 0.2, which is written after Actual.
  EXPECT_EQ(cdata->GetNodeValue(), "\n1000.5\n1001.25\t1001.5\t0.2");

  TPeaks back(nullptr);
  // Reading takes the section out of the document, so cdata must not be used through its parent
  // afterwards. It also leaves the element empty, which is why GetFirstChild finds the malformed
  // section further down.
  back.ReadPeaks(cdata);
  EXPECT_EQ(e->GetFirstChild(), nullptr); // the section is taken out
  ASSERT_EQ(back.GetNPeaks(), 2);
  EXPECT_EQ(back.GetPeak(1).Measured, 1001.25);
  EXPECT_EQ(back.GetPeak(1).Actual, 1001.5);
  EXPECT_EQ(back.GetPeak(1).StdDev, 0.2);

  // The first line, 2, is readable and the second is not; the message must quote just the line
  // that failed.
  e->AppendChild(doc.CreateCDATASection("\n2\n1 x"));
  TPeaks bad(nullptr);
  EXPECT_EQ(Message([&] { bad.ReadPeaks(e->GetFirstChild()); }), "Bad line in peak list:1 x");
}

TEST(PeaksList, DummyPeaksIsAnEmptyListWithoutOwner) {
  EXPECT_EQ(Peaks::DummyPeaks().GetNPeaks(), 0);
  EXPECT_EQ(Peaks::DummyPeaks().Owner, nullptr);
}

// ---------------------------------------------------------------------------
// Marks on a recording canvas

TEST(PeakMarks, VerticalLineAndUprightLabelAtTheTop) {
  // Draws a list straight onto a recording canvas, without a plot, and compares the recorded lines
  // and texts with the positions expected from the mapping.
  TRecordedGraph rg;
  TPeaks peaks(nullptr);
  peaks.AddPeak({3.14159, 3.2, NaN, 1});
  peaks.AddPeak({20, NaN, NaN, 1});   // outside the visible range
  peaks.AddPeak({NaN, 5, NaN, 1});    // no position
  peaks.AddPeak({7.25, NaN, NaN, 1}); // no Actual: no prefix
  // The limits handed to Plot include the shift, 1 to 11, while the graph shows 0 to 10. Marks are
  // drawn at position minus shift, so the peak at 3.14159 appears at 2.14159, but its label still
  // gives the true position.
  const double shift = 1;
  // Any angle other than 0 will do. It shows that Plot leaves the text angle at 0 afterwards,
  // whatever it was before.
  rg.g.TextAngle(33);
  const int32_t n = peaks.Plot(rg.g, TResonanceUnits::cm1, 0 + shift, 10 + shift, 0.2, 0.8,
                               rg.g.PixelSize(true), shift, true, nullptr, true);
  // The return value counts the marks drawn: of the four peaks, one is out of range and one has no
  // position.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(rg.g.TextAngleDeg, 0);
  std::vector<TRecordingCanvas::TCall> texts;
  for (const auto& c : rg.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Text) texts.push_back(c);
  const auto lines = rg.Polylines();
  ASSERT_EQ(lines.size(), 2u);
  const double xs[] = {3.14159 - shift, 7.25 - shift};
  for (size_t k = 0; k < 2; ++k) {
    ASSERT_EQ(lines[k].size(), 2u);
    EXPECT_NEAR(lines[k][0].X, rg.g.ProcX(xs[k]), 1e-6);
    EXPECT_NEAR(lines[k][1].X, rg.g.ProcX(xs[k]), 1e-6);
    EXPECT_NEAR(lines[k][0].Y, rg.g.ProcY(0.2), 1e-6);
    EXPECT_NEAR(lines[k][1].Y, rg.g.ProcY(0.8), 1e-6);
  }
  ASSERT_EQ(texts.size(), 2u);
  // 10 world units over 800 device units: a pixel is 0.0125, labels go to 0.01.
  EXPECT_EQ(texts[0].Text, "3.2 3.14");
  // Without an Actual value the label is the position alone. Where there is one, as in the first
  // label, it stands in front of the position, separated by a space.
  EXPECT_EQ(texts[1].Text, "7.25");
  for (const auto& t : texts) {
    // Text turned by 90 degrees and justified right ends at its anchor. With the anchor at the top
    // of the line, the label runs along the line and not beyond it.
    EXPECT_EQ(t.Angle, 90);
    EXPECT_EQ(t.Justify, GStyles::jRight);
    EXPECT_NEAR(t.Points[0].Y, rg.g.ProcY(0.8), 1e-6);
  }
}

TEST(PeakMarks, PlotLabelsRoundedUnlessCalibrating) {
  auto o = NewOverlays();
  TMarkerPlot* plot = AddMarker(o.get(), "p", 0, 10);
  plot->Peaks().AddPeak({3.14159, NaN, NaN, 1});
  // A new graph is used on each call, so the texts returned belong to that call only and the two
  // results can be compared.
  auto labels = [&] {
    TRecordedGraph rg;
    plot->ShowPeaks(rg.g, 0, 1, nullptr, 0);
    std::vector<std::string> r;
    for (const auto& c : rg.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text) r.push_back(c.Text);
    return r;
  };
  EXPECT_EQ(labels(), std::vector<std::string>{"3.14"});
  // From here on the shell reports this plot as the one being calibrated, and the same peak is
  // labelled with its full position instead of one rounded to the pixel size.
  TCalibrating calibrating(plot);
  EXPECT_EQ(labels(), std::vector<std::string>{"3.14159"});
}

// The plot has no peaks of its own, so the mark can only come from the active diagram. The second
// plot does not own that diagram and must draw nothing, which ShowPeaks reports by returning
// false.
TEST(PeakMarks, ActiveDiagramOfThePlotAddsPrefixedMarks) {
  auto o = NewOverlays();
  TMarkerPlot* plot = AddMarker(o.get(), "p", 0, 10);
  TMarkerPlot* other = AddMarker(o.get(), "q", 0, 10);
  auto* lw = NewDiagram(plot);
  lw->Peaks().AddPeak({4.5, 4.75, NaN, 1});
  TRecordedGraph mine, theirs;
  {
    TTestShell shell;
    shell.OnActiveLoomisWood = [lw]() -> TLoomisWoodBase* { return lw; };
    EXPECT_TRUE(plot->ShowPeaks(mine.g, 0, 1, nullptr, 0));
    EXPECT_FALSE(other->ShowPeaks(theirs.g, 0, 1, nullptr, 0));
  }
  std::vector<std::string> texts;
  for (const auto& c : mine.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Text) texts.push_back(c.Text);
  EXPECT_EQ(texts, std::vector<std::string>{"4.75 4.5"});
}

// The graph runs from 0 to 10. Data from 2 to 3 leaves 2 units on the low side and 7 on the high
// side, so the label stands at 3 and runs right. With the axis reversed the roomier side is on the
// left of the screen, so the anchor stays at 3 but the justification changes to right.
TEST(PeakMarks, NameLabelGoesToTheRoomierSideAndExtendsAway) {
  struct Case {
    double lo, hi; // the plot's data
    bool reversed; // the axis runs from 10 down to 0
    double x;      // where the label stands
    int justify;
  };
  const Case cases[] = {
      {2, 3, false, 3, GStyles::jLeft},
      {7, 9, false, 7, GStyles::jRight},
      {2, 3, true, 3, GStyles::jRight},
      {7, 9, true, 7, GStyles::jLeft},
  };
  for (const Case& c : cases) {
    auto o = NewOverlays();
    TMarkerPlot* plot = AddMarker(o.get(), "Trace", c.lo, c.hi);
    TRecordedGraph rg;
    if (c.reversed) rg.g.Map(10, 0, 0, 1);
    // The strip carries its own vertical values, 2 to 4, which differ from the graph's 0 to 1.
    // That lets the last check notice a mapping left behind by Show.
    const TPlotRange strip = GraphRange::PlotRange(rg.g, 0, 1, 2, 4, 0, 0);
    TPlotRanges ranges;
    // The qualified name is needed: TMarkerPlot overrides Show and its version draws no label.
    plot->TPlot::Show(rg.g, nullptr, TIntensityUnits::Arbitrary, strip, ranges, false, true, false,
                      0);
    const TRecordingCanvas::TCall* label = nullptr;
    // The last text drawn is kept, and the axis is switched off in the call so that the name is
    // the text to expect.
    for (const auto& call : rg.canvas.Calls)
      if (call.Kind == TRecordingCanvas::TCall::TKind::Text) label = &call;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Text, "Trace");
    EXPECT_EQ(label->Justify, c.justify) << c.lo << " " << c.reversed;
    EXPECT_NEAR(label->Points[0].X, rg.g.ProcX(c.x), 1e-6);
    double x1, x2, y1, y2;
    rg.g.MapArg(x1, x2, y1, y2); // the mapping is given back
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(y2, 1);
  }
}

// ---------------------------------------------------------------------------
// Plot base

TEST(PlotBase, DeAdjustIsTheInverseOfAdjust) {
  // AdjustFrequency takes a raw frequency to the displayed one. Without FixCentre that is x *
  // scale + offset: with offset -3 and scale -2, 1050 becomes -2103, and (-2103 + 3) / -2 gives
  // 1050 again. The cases also cover a negative scale and scaling about the centre.
  struct Case {
    double offset, scale;
    bool fixCentre;
  };
  const Case cases[] = {{0, 1, false}, {12.5, 1.0001, false}, {-3, -2, false},
                        {0, 1, true},  {12.5, 1.0001, true},  {-3, -2, true}};
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "p", 1000, 1100);
  for (const Case& c : cases) {
    p->SetParameter(TPlot::pFrequencyOffset, c.offset);
    p->SetParameter(TPlot::pFrequencyScale, c.scale);
    p->SetFlag(TPlot::sFixCentre, c.fixCentre);
    // The points lie inside and outside the data range 1000 to 1100. The tolerance grows with x,
    // and its small constant part keeps it above zero at x = 0.
    for (double x : {0.0, 999.5, 1050.0, 1234.567})
      EXPECT_NEAR(p->DeAdjustFrequency(p->AdjustFrequency(x)), x, 1e-9 * std::fabs(x) + 1e-12);
  }
}

// The raw range 1000 to 1100 has its centre at 1050. With FixCentre the scale acts on the distance
// from there, so with scale 2 the upper end goes to 1052.5 + 100 = 1152.5 and with scale -3 to
// 902.5, while the centre stays at 1052.5.
TEST(PlotBase, FixCentreMovesTheCentreOnlyByTheOffset) {
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "p", 1000, 1100);
  p->SetFlag(TPlot::sFixCentre, true);
  p->SetParameter(TPlot::pFrequencyOffset, 2.5);
  for (double s : {0.5, 2.0, -3.0, 1.0}) {
    p->SetParameter(TPlot::pFrequencyScale, s);
    EXPECT_DOUBLE_EQ(p->AdjustFrequency(1050), 1052.5) << s;
    // The ends move by the scale about that centre.
    EXPECT_DOUBLE_EQ(p->AdjustFrequency(1100), 1052.5 + 50 * s);
  }
  p->SetFlag(TPlot::sFixCentre, false);
  p->SetParameter(TPlot::pFrequencyScale, 2);
  // With the flag off, the scale acts about zero: 1050 * 2 + 2.5.
  EXPECT_DOUBLE_EQ(p->AdjustFrequency(1050), 2102.5);
}

TEST(PlotBase, NegativeScaleSwapsTheEnds) {
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "p", 10, 20);
  EXPECT_EQ(p->GetHMin(), 10);
  EXPECT_EQ(p->GetHMax(), 20);
  // The ends 10 and 20 become -10 and -20. GetHMin and GetHMax put them in order again, so that
  // callers can rely on the minimum being the smaller one.
  p->SetParameter(TPlot::pFrequencyScale, -1);
  EXPECT_EQ(p->GetHMin(), -20);
  EXPECT_EQ(p->GetHMax(), -10);
}

// One found peak takes two ways: the list stores it as a raw frequency with every digit, while the
// published copy is rounded for the reader. The position passed in is a displayed one, so offset
// and scale have to be undone before storing.
TEST(PlotBase, AddPeakStoresRawAndPublishesRounded) {
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "p", 1000, 1300);
  p->SetParameter(TPlot::pFrequencyOffset, 0.5);
  p->SetParameter(TPlot::pFrequencyScale, 2);
  TPublishedPeaks published;
  TFoundPeak found;
  found.Position = 1234.56789;
  found.Width = 0.35;
  p->AddPeak(found, 17);
  ASSERT_EQ(published.Peaks.size(), 1u);
  const TFoundPeak& out = published.Peaks[0];
  // With a width of 0.35 the position is published in steps of 0.01 and the width in steps of
  // 0.001.
  EXPECT_TRUE(IsMultipleOf(out.Position, 0.01)) << out.Position;
  EXPECT_NEAR(out.Position, 1234.57, 1e-9);
  EXPECT_TRUE(IsMultipleOf(out.Width, 0.001)) << out.Width;
  EXPECT_NEAR(out.Width, 0.35, 1e-12);
  ASSERT_EQ(p->NPeaks(), 1);
  // (1234.56789 - 0.5) / 2 is 617.033945. Exact equality is asked for, which a value rounded
  // before storing would not meet.
  EXPECT_EQ(p->Peaks().GetPeak(0).Measured, (1234.56789 - 0.5) / 2); // every digit, raw
  EXPECT_TRUE(std::isnan(p->Peaks().GetPeak(0).Actual));
  EXPECT_EQ(p->Peaks().GetPeak(0).StdDev, 1);

  found.Width = 0;
  p->AddPeak(found, 18);
  // A peak without a width gives no scale for rounding, so its position is published as found.
  EXPECT_EQ(published.Peaks.back().Position, 1234.56789);

  TCalibrating calibrating(p);
  p->AddPeak(found, 19);
  // While this plot is being calibrated the position is stored as given, without undoing offset
  // and scale. It is the third peak added, hence index 2.
  EXPECT_EQ(p->Peaks().GetPeak(2).Measured, 1234.56789);
}

TEST(PlotBase, CycleUnitsWrapsAndConvertsThePeaks) {
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "p", 0, 1);
  // Begins at the last unit of the cycle, so the first step has to wrap round to cm1 and the
  // second go on to MHz.
  p->SetUnits(TPlot::sUnits, TResonanceUnits::angAir);
  p->Peaks().AddPeak({5000, 4999, NaN, 0.1});
  // The second peak has no StdDev; the conversion must leave it missing and not turn it into a
  // number.
  p->Peaks().AddPeak({6000, NaN, NaN, NaN});
  p->CycleUnits();
  EXPECT_EQ(p->GetUnits(TPlot::sUnits), TResonanceUnits::cm1);
  // 5000 Å in air is 1e8/5000 cm-1 in vacuum, less the refraction of air
  // (about 3 parts in 10^4).
  const TPeak a = p->Peaks().GetPeak(0);
  // The expected value is about 19994.4. The tolerance of 2 is smaller than the 5.6 that the
  // refraction makes, so a conversion that ignored it would give 20000 and fail.
  EXPECT_NEAR(a.Measured, 20000 / 1.00028, 2);
  // A width of 0.1 Å at 5000 Å is 20000 * 0.1/5000 = 0.4 cm-1.
  EXPECT_NEAR(a.StdDev, 0.4, 0.001);
  EXPECT_EQ(a.Actual, 4999); // the actual value is left alone
  EXPECT_TRUE(std::isnan(p->Peaks().GetPeak(1).StdDev));
  p->CycleUnits();
  EXPECT_EQ(p->GetUnits(TPlot::sUnits), TResonanceUnits::MHz);
}

// AutoName marks a plot whose name may be replaced when the collection is saved, so clearing the
// name hands the naming back to the program.
TEST(PlotBase, RenamingToEmptySetsAutoName) {
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "given", 0, 1);
  EXPECT_FALSE(p->AutoName);
  p->SetName("");
  EXPECT_TRUE(p->AutoName);
}

TEST(PlotBase, AutomaticLimitsAreNotWritten) {
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "p", 0, 1);
  p->SetParameter(TStretchableMNode::pYmin, -4);
  p->SetParameter(TStretchableMNode::pYmax, 3);
  // Writes the plot into a new document on each call and returns the names of the parameters found
  // there. The names are collected before the document goes out of scope, since the elements
  // belong to it.
  auto written = [&] {
    TXMLDocument doc;
    TDOMElement* e = p->WriteProperties(&doc, true, true);
    std::vector<std::string> names;
    for (TDOMNode* c = e->GetFirstChild(); c; c = c->NextSibling())
      if (c->NodeName() == "Parameter")
        names.push_back(static_cast<TDOMElement*>(c)->GetAttribute("Name"));
    return names;
  };
  auto has = [](const std::vector<std::string>& v, const char* s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  EXPECT_FALSE(has(written(), "Ymin"));
  EXPECT_FALSE(has(written(), "Ymax"));
  // Only this flag changes between the two pairs of checks and the values stay at -4 and 3, so the
  // flag alone decides that Ymax is now written. The two ends are handled separately.
  p->SetFlag(TStretchableMNode::sAutoMax, false);
  EXPECT_FALSE(has(written(), "Ymin"));
  EXPECT_TRUE(has(written(), "Ymax"));
}

TEST(PlotBase, HelpTexts) {
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "p", 0, 1);
  const char* settings[] = {"Horizontal Axis units.",
                            "Verical units of the data; select arbitrary to autoscale the plot",
                            "Colour for plot.",
                            "Set to hide this plot.",
                            "Set if zero in data is correct.",
                            "Apply FrequencyScale so that centre does not move if set",
                            "Set Ymin automatically to minimum point in plot range",
                            "Set Ymax automatically to maximum point in plot range",
                            "2D or double resonance plot, with two frequency axes"};
  // Settings and parameters are numbered from 1, so the array order is part of the check: a
  // setting put in between shifts the texts behind it. The texts are compared letter for letter.
  for (int i = 1; i <= 9; ++i)
    EXPECT_EQ(p->HelpOnSetting(i), settings[i - 1]);
  const char* parameters[] = {
      "Frequency offset used when displaying plot.",
      "Scaling factor for frequency; see also FixCentre",
      "Lower end of current plot vertical range; overwritten if automin set",
      "Upper end of current plot vertical range; overwritten if automax set"};
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(p->HelpOnParameter(i), parameters[i - 1]);
  EXPECT_TRUE(p->IsSettingColour(TPlot::sColour));
  EXPECT_EQ(o->HelpOnSetting(3), "Set to read an extrenal observation file when contour "
                                 "fitting, typically to set constraints.");
  EXPECT_EQ(o->HelpOnParameter(1), "Threshold for peak finder.");
}

TEST(PlotBase, DefaultsOfPlotAndCollection) {
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "p", 0, 1);
  EXPECT_EQ(p->GetParameter(TPlot::pFrequencyScale), 1);
  EXPECT_EQ(p->GetParameter(TStretchableMNode::pYmax), 1);
  EXPECT_TRUE(p->GetFlag(TStretchableMNode::sAutoMin));
  EXPECT_TRUE(p->GetFlag(TStretchableMNode::sAutoMax));
  EXPECT_EQ(p->GetColour(TPlot::sColour), MNodeColour::clNoColour);
  EXPECT_EQ(p->XName, "Frequency");
  EXPECT_EQ(p->YName, "Intensity");
  EXPECT_EQ(o->GetParameter(TOverlays::pPeakThreshold), 0.5);
  // The qualified call goes past any override. The base version exists but raises when called.
  EXPECT_THROW(p->TPlot::Resolution(), Exception); // abstract in the base
}

// ---------------------------------------------------------------------------
// The collection

TEST(Collection, SingleFrequencyRangeIsWidened) {
  struct Case {
    double f, hmin, hmax;
  };
  const Case cases[] = {{100, 99, 101}, {0.5, 0.05, 1.5}, {1.1, 0.11, 2.1}};
  for (const Case& c : cases) {
    auto o = NewOverlays();
    AddMarker(o.get(), "a", c.f, c.f);
    AddMarker(o.get(), "b", c.f, c.f);
    EXPECT_EQ(o->FixupProperties(), nullptr);
    EXPECT_TRUE(o->HaveRange);
    EXPECT_DOUBLE_EQ(o->HMin, c.hmin) << c.f;
    EXPECT_DOUBLE_EQ(o->HMax, c.hmax) << c.f;
  }
}

TEST(Collection, RangesOverVisiblePlotsAndRealIntensities) {
  auto o = NewOverlays();
  TMarkerPlot* a = AddMarker(o.get(), "a", 10, 20);
  TMarkerPlot* b = AddMarker(o.get(), "b", 15, 30);
  TMarkerPlot* hidden = AddMarker(o.get(), "c", 0, 100);
  // This plot's range, 0 to 100, is wider than the others, so HMin or HMax would show it if hidden
  // plots were counted.
  hidden->SetFlag(TPlot::sHide, true);
  a->SetIntensityUnits(TPlot::sIntensityUnits, TIntensityUnits::Normalized);
  o->SetIntensityUnits(TOverlays::sIntensityUnits, TIntensityUnits::Normalized);
  a->Lo = -2;
  a->Hi = 7;
  b->Lo = -50; // arbitrary units take no part
  // The flag puts b among the upper plots. It still counts for the frequency range: the 30 in HMax
  // comes from b.
  b->SetFlag(TPlot::sTwoD, true);
  EXPECT_EQ(o->FixupProperties(), nullptr);
  EXPECT_EQ(o->HMin, 10);
  EXPECT_EQ(o->HMax, 30);
  EXPECT_EQ(o->IMin, -2);
  EXPECT_EQ(o->IMax, 7);
  // Hidden plots are left out of the ranges but not out of the lists: a and the hidden plot make
  // two lower plots.
  ASSERT_EQ(o->NLower(), 2);
  ASSERT_EQ(o->NUpper(), 1);
  EXPECT_EQ(o->GetUpperPlot(0), b);
  EXPECT_EQ(o->NVisible(false), 1);
  EXPECT_THROW(o->GetUpperPlot(1), ERangeError);
}

TEST(Collection, ArbitraryPlotWithZeroTopDoesNotDivide) {
  auto o = NewOverlays();
  TMarkerPlot* real = AddMarker(o.get(), "r", 0, 1);
  real->SetIntensityUnits(TPlot::sIntensityUnits, TIntensityUnits::Normalized);
  real->Lo = -1;
  real->Hi = 4;
  TMarkerPlot* flat = AddMarker(o.get(), "f", 0, 1);
  // With zero valid, an arbitrary plot is scaled so that its top meets the common top. This one
  // has its top at 0, so the factor would be 4 / 0 and the plot has to be passed over.
  flat->SetFlag(TPlot::sZeroValid, true);
  flat->Lo = -3;
  flat->Hi = 0;
  TMarkerPlot* scaled = AddMarker(o.get(), "s", 0, 1);
  scaled->SetFlag(TPlot::sZeroValid, true);
  scaled->Lo = -1;
  // The factor is 4 / 2 = 2, which takes the plot's lower end from -1 to -2, below what the real
  // plot gives.
  scaled->Hi = 2;
  o->FixupProperties();
  double lo = 0, hi = 0;
  // Begins as true so that the call can be seen to clear it: a plot in real units is present.
  bool noUnit = true;
  EXPECT_TRUE(o->LimitsInRange(nullptr, lo, hi, TIntensityUnits::Normalized, noUnit));
  EXPECT_FALSE(noUnit);
  // The real plot gives -1..4; the flat one keeps -1; the scaled one maps
  // its -1..2 into ..4: -2.
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(hi, 4);
  EXPECT_TRUE(std::isfinite(lo));
}

TEST(Collection, SavingNamesAutomaticallyNamedPlots) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "h28_names";
  std::filesystem::create_directories(dir);
  {
    auto o = NewOverlays();
    auto* p = TMNode::New<TExperimentalPlot>(o.get());
    p->ReadData("\n1 2\n3 4\n");
    p->SetName("trace");
    // Set after SetName, because giving a plot a name leaves AutoName false.
    p->AutoName = true;
    o->SaveToFile((dir / "b.ovr").string());
    EXPECT_EQ(p->GetName(), "b");
  }
  {
    auto o = NewOverlays();
    auto* p = TMNode::New<TExperimentalPlot>(o.get());
    auto* q = TMNode::New<TExperimentalPlot>(o.get());
    auto* kept = TMNode::New<TExperimentalPlot>(o.get());
    p->SetName("one");
    q->SetName("two");
    kept->SetName("mine");
    // With several plots the file name alone would not tell them apart, so it becomes a prefix to
    // the old name. The plot without AutoName keeps the name it was given.
    p->AutoName = q->AutoName = true;
    o->SaveToFile((dir / "b.ovr").string());
    EXPECT_EQ(p->GetName(), "b-one");
    EXPECT_EQ(q->GetName(), "b-two");
    EXPECT_EQ(kept->GetName(), "mine");
  }
}

TEST(Collection, DatExportIsTheTabTextOfEachTrace) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "h28_dat";
  std::filesystem::create_directories(dir);
  auto o = NewOverlays();
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  p->SetName("p");
  p->ReadData("\n1 3\n2 4 0.5\n");
  // A plot that is not an experimental trace is skipped in the text file and leaves no blank block
  // behind.
  AddMarker(o.get(), "not a trace", 0, 1);
  auto* q = TMNode::New<TExperimentalPlot>(o.get());
  q->SetName("q");
  q->ReadData("\n5 6 1 0.25\n");
  q->SetParameter(TPlot::pFrequencyOffset, 0.5);
  q->SetParameter(TExperimentalPlot::pBaseline, 1);
  q->SetParameter(TExperimentalPlot::pScale, 2);
  // The extension selects the tab text format, and does so in capitals too.
  const auto file = dir / "S.DAT";
  o->SaveToFile(file.string());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // The numbers are written as displayed. For q the frequency is 5 + 0.5 = 5.5 and the intensity
  // (6 - 1) * 2 = 10. Its third column holds nothing but 1 and is left empty, yet keeps its tab so
  // that 0.25 stays in the fourth. In p one point has 0.5, so the column is written for both
  // points. A blank line separates the traces.
  EXPECT_EQ(text.str(), "1\t3\t1\n2\t4\t0.5\n\n5.5\t10\t\t0.25\n");
}

// Short names such as "a" or "b" are likely to meet again after a merge, so they are prefixed on
// both sides: plots already present with the collection's name, incoming ones with the file's
// name. "longer" and "long name" are left as they are.
TEST(Collection, MergingPrefixesShortNamesOfBothGroups) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "h28_merge";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "m.ovr").string();
  {
    auto source = NewOverlays();
    for (const char* name : {"b", "longer", "c"}) {
      auto* p = TMNode::New<TExperimentalPlot>(source.get());
      p->SetName(name);
      p->ReadData("\n1 2\n");
    }
    source->SaveToFile(file);
  }
  auto names = [](TOverlays* o) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < o->NPlots(); ++i)
      r.push_back(o->GetPlot(i)->GetName());
    return r;
  };
  auto target = [] {
    auto o = NewOverlays();
    o->SetName("Main");
    for (const char* name : {"a", "long name", "z"}) {
      auto* p = TMNode::New<TExperimentalPlot>(o.get());
      p->SetName(name);
    }
    return o;
  };
  {
    auto o = target();
    TFileStream stream(file, fmOpenRead);
    o->MergeFromStream(stream, file, false);
    const std::vector<std::string> expected = {"Main a",  "long name", "Main z",
                                               "m.ovr b", "longer",    "m.ovr c"};
    EXPECT_EQ(names(o.get()), expected);
  }
  {
    auto o = target();
    TFileStream stream(file, fmOpenRead);
    // Read before the merge, because the merge uses the current count in the prefix and then
    // raises it by one.
    const int32_t n = Overlay::LoadCount;
    o->MergeFromStream(stream, "", false);
    const std::string plt = "Plt" + IntToStr(n);
    EXPECT_EQ(names(o.get()).back(), plt + " c");
    EXPECT_EQ(Overlay::LoadCount, n + 1);
  }
  {
    auto o = NewOverlays(); // an empty collection renames nothing
    TFileStream stream(file, fmOpenRead);
    o->MergeFromStream(stream, file, false);
    EXPECT_EQ(names(o.get()), (std::vector<std::string>{"b", "longer", "c"}));
  }
}

// Sixteen plots are needed for a palette of fifteen: the first fifteen each take the next colour
// that is not in use, and the last finds none left.
TEST(Collection, UniqueColoursInOrderThenSeededRandom) {
  auto o = NewOverlays();
  std::vector<TMarkerPlot*> plots;
  for (int i = 0; i < 16; ++i)
    plots.push_back(AddMarker(o.get(), "p" + IntToStr(i), 0, 1));
  const char* order[] = {"Maroon", "Green", "Olive",  "Navy", "Purple",  "Teal", "Gray", "Brown",
                         "Red",    "Lime",  "Orange", "Blue", "Fuchsia", "Aqua", "Black"};
  for (int i = 0; i < 15; ++i) {
    o->ChooseUniqueColourFor(plots[size_t(i)]);
    EXPECT_EQ(MNodeColour::ColourToStr(plots[size_t(i)]->GetColour(TPlot::sColour)), order[i]);
  }
  // A plot keeps its own colour when asked again: only the others count.
  o->ChooseUniqueColourFor(plots[3]);
  // If the plot's own colour counted as used, it would find none free here and change at random.
  EXPECT_EQ(MNodeColour::ColourToStr(plots[3]->GetColour(TPlot::sColour)), "Navy");
  // With no colour free, the choice is a random draw. Seeding the shared generator and a second
  // one of the same kind alike makes the draw predictable, provided that ChooseUniqueColourFor
  // takes a single number from 1 to 15.
  Overlay::ColourRandom().seed(99);
  std::minstd_rand same(99);
  const int32_t k = std::uniform_int_distribution<int32_t>(1, 15)(same);
  o->ChooseUniqueColourFor(plots[15]);
  // The draw counts from 1 and the array from 0.
  EXPECT_EQ(MNodeColour::ColourToStr(plots[15]->GetColour(TPlot::sColour)), order[k - 1]);
}

// ---------------------------------------------------------------------------
// Strips and picking

TEST(Strips, NoVisiblePlotDrawsNothing) {
  auto o = NewOverlays();
  AddMarker(o.get(), "a", 0, 1)->SetFlag(TPlot::sHide, true);
  o->FixupProperties();
  TRecordedGraph rg;
  TPlotRanges ranges;
  o->Show(rg.g, nullptr, TIntensityUnits::Normalized, GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0),
          ranges, true, true);
  EXPECT_TRUE(ranges.empty());
  EXPECT_TRUE(o->Separate);
  EXPECT_TRUE(rg.Polylines().empty());
}

TEST(Strips, SharedStripHasOneCommonAxis) {
  auto o = NewOverlays();
  std::vector<TMarkerPlot*> plots;
  for (int i = 0; i < 3; ++i) {
    TMarkerPlot* p = AddMarker(o.get(), "p" + IntToStr(i), 0, 10);
    p->SetIntensityUnits(TPlot::sIntensityUnits, TIntensityUnits::Normalized);
    // The three ranges are 0 to 2, -1 to 3 and -2 to 4, so the common range is -2 to 4 and none
    // but the last plot has it by itself.
    p->Lo = -i;
    p->Hi = 2 + i;
    plots.push_back(p);
  }
  o->FixupProperties();
  TRecordedGraph rg;
  TPlotRanges ranges;
  const TPlotRange strip = GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0);
  o->Show(rg.g, nullptr, TIntensityUnits::Normalized, strip, ranges, true, false);
  const std::string title =
      Units::NameOfIntensityUnit(TIntensityUnits::Normalized, false, false, TResonanceUnits::cm1);
  int titles = 0;
  for (const auto& c : rg.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Text && c.Text == title) ++titles;
  // The collection draws the axis once for the shared strip and tells the plots to leave theirs
  // out. Counting the title shows that it is there exactly once.
  EXPECT_EQ(titles, 1);
  for (TMarkerPlot* p : plots) {
    ASSERT_EQ(p->Calls.size(), 1u);
    EXPECT_FALSE(p->Calls[0].ShowAxis);
    EXPECT_EQ(p->Calls[0].Strip.Value1, -2); // the common range
    EXPECT_EQ(p->Calls[0].Strip.Value2, 4);
  }
  ASSERT_EQ(ranges.size(), 3u);
  // The index is the plot's display position plus 10, also when the strips lie on top of one
  // another; picking uses it to get back to the plot.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ranges[size_t(i)].Index, i + 10);
}

TEST(Strips, SeparateStripsAreIndexedByDisplayPosition) {
  auto o = NewOverlays();
  TMarkerPlot* a = AddMarker(o.get(), "a", 0, 1);
  AddMarker(o.get(), "b", 0, 1)->SetFlag(TPlot::sHide, true);
  TMarkerPlot* c = AddMarker(o.get(), "c", 0, 1);
  o->FixupProperties();
  TRecordedGraph rg;
  TPlotRanges ranges;
  o->Show(rg.g, nullptr, TIntensityUnits::Arbitrary, GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0),
          ranges, true, true);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].Index, 10);
  // The hidden plot takes no room but keeps its position, so the third plot has index 12 and not
  // 11. Numbering only the visible plots would lead a pick to the wrong plot.
  EXPECT_EQ(ranges[1].Index, 12);
  EXPECT_TRUE(a->Calls[0].ShowAxis);
  // The two visible plots share the height equally, the first in the lower half and the second in
  // the upper half.
  EXPECT_DOUBLE_EQ(a->Calls[0].Strip.Fraction2, 0.5);
  EXPECT_DOUBLE_EQ(c->Calls[0].Strip.Fraction1, 0.5);
}

TEST(Strips, LoomisWoodSubStrips) {
  struct Case {
    double yOffset;
    double firstLower; // lower edge of sub-strip 0
    double step;       // from one sub-strip's lower edge to the next
    double height;
  };
  // Three sub-strips in a strip of height 1: h = 1/(1 + 2|c|), c clamped to 1.2.
  const Case cases[] = {{1, 0, 1.0 / 3, 1.0 / 3},
                        {2, 0, 1.2 / 3.4, 1 / 3.4},
                        {1.2, 0, 1.2 / 3.4, 1 / 3.4},
                        {-0.5, 0.5, -0.25, 0.5}};
  // With offset 1 the strips just touch, each a third high. Offset 2 is clamped to 1.2, so it must
  // give the same as 1.2: height 1 / 3.4 and gaps between the strips. With -0.5 the height is 1 /
  // 2 and the order runs downwards, with lower edges at 0.5, 0.25 and 0, so the strips overlap.
  for (const Case& c : cases) {
    auto o = NewOverlays();
    TMarkerPlot* p = AddMarker(o.get(), "p", 0, 10);
    auto* lw = NewDiagram(p);
    lw->SetParameter(TLoomisWood::pyOffset, c.yOffset);
    o->FixupProperties();
    TRecordedGraph rg;
    TPlotRanges ranges;
    o->Show(rg.g, nullptr, TIntensityUnits::Arbitrary,
            GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0), ranges, true, true);
    ASSERT_EQ(ranges.size(), 3u) << c.yOffset;
    ASSERT_EQ(p->Calls.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      const TPlotRange& r = ranges[size_t(k)];
      // The thousands give the sub-strip and the rest the plot, so one number identifies both: 10,
      // 1010 and 2010 belong to the same plot.
      EXPECT_EQ(r.Index, 10 + 1000 * k);
      // Shifts are relative to the first sub-strip, whose own shift is therefore 0.
      EXPECT_DOUBLE_EQ(r.Shift, lw->XShift(k) - lw->XShift(0));
      EXPECT_DOUBLE_EQ(p->Calls[size_t(k)].Shift, r.Shift);
      EXPECT_NEAR(r.Fraction1, c.firstLower + k * c.step, 1e-12) << c.yOffset << " " << k;
      EXPECT_NEAR(r.Fraction2 - r.Fraction1, c.height, 1e-12);
    }
  }
}

TEST(Strips, PlotFractionShrinksWithTheDiagram) {
  auto o = NewOverlays();
  TMarkerPlot* p = AddMarker(o.get(), "p", 0, 10);
  AddMarker(o.get(), "q", 0, 10);
  auto* lw = NewDiagram(p);
  o->FixupProperties();
  double f = 0.5;
  o->AdjustPlotFraction(f);
  EXPECT_EQ(f, 0.5); // not shrinking
  lw->SetFlag(TLoomisWood::sShrinkSimulation, true);
  struct Case {
    double in, out;
  };
  // 1 for the simulation, 3 sub-strips, 1 for the plain plot.
  for (const Case& c : {Case{0.5, 0.2}, Case{-0.5, -0.2}}) {
    f = c.in;
    o->AdjustPlotFraction(f);
    // Five equal parts give 1 / 5 = 0.2 for the simulation. The sign of the fraction carries over,
    // so a negative one stays negative.
    EXPECT_DOUBLE_EQ(f, c.out);
  }
}

// FindPeak weighs the plots by how much of the rectangle their data covers and marks a peak only
// where one plot stands out. Each comparison is made in both orders, so that the result cannot
// hang on which plot comes first.
TEST(Picking, MarksOnlyAClearWinner) {
  struct Case {
    double aLo, aHi, bLo, bHi; // data ranges of the two plots, in this order
    bool separate;
    int marked; // 0: none, 1: first plot, 2: second
  };
  // The rectangle spans 4..6: shares are the covered part of it.
  const Case cases[] = {
      {0, 10, 5, 6, false, 1},   // 1 against 0.5
      {5, 6, 0, 10, false, 2},   // the same in the other order
      {0, 10, 4.4, 6, false, 0}, // 1 against 0.8: no clear winner
      {4.4, 6, 0, 10, false, 0}, // whichever comes first
      {0, 10, 0, 10, false, 0},
      {0, 10, 0, 10, true, 1}, // separate strips: the first of equal shares
  };
  for (const Case& c : cases) {
    auto o = NewOverlays();
    TMarkerPlot* a = AddMarker(o.get(), "a", c.aLo, c.aHi);
    TMarkerPlot* b = AddMarker(o.get(), "b", c.bLo, c.bHi);
    // Both plots find a peak, at different places, so only the shares decide and the position
    // tells whose peak was taken.
    a->HasPeak = b->HasPeak = true;
    a->PeakAt = 5.1;
    b->PeakAt = 5.2;
    o->FixupProperties();
    // Normally set by Show, which is not called here. The strips are built by hand for the same
    // reason, with indices 10 and 11 leading to the first and second plot.
    o->Separate = c.separate;
    TRecordedGraph rg;
    TPlotRanges ranges = {GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 10, 0),
                          GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 11, 0)};
    double position = 0;
    TPlot* chosen = nullptr;
    TPublishedPeaks published;
    const int32_t r =
        o->FindPeak({4, 0.2, 6, 0.8}, position, chosen, TResonanceUnits::cm1, ranges, 2);
    const int marked = a->NPeaks() ? 1 : b->NPeaks() ? 2 : 0;
    EXPECT_EQ(marked, c.marked) << c.aLo << " " << c.bLo;
    // The result is -2 once a peak has been marked. In the cases without a winner it is 2 and
    // neither plot has received a peak.
    EXPECT_EQ(r, c.marked ? -2 : 2);
    if (c.marked) {
      EXPECT_EQ(chosen, c.marked == 1 ? static_cast<TPlot*>(a) : b);
      EXPECT_EQ(position, c.marked == 1 ? 5.1 : 5.2);
      // Exactly one published peak also rules out that both plots were marked, which the value of
      // marked alone would not show.
      ASSERT_EQ(published.Peaks.size(), 1u);
    }
  }
}

// The source covers only 5.8 to 6 of the rectangle's 4 to 6, a share of 0.1, against 1 for the
// other plot. By shares it would lose, so its being chosen in both orders shows that a calibration
// source takes precedence.
TEST(Picking, CalibrationSourceIsAlwaysTaken) {
  for (bool sourceFirst : {true, false}) {
    auto o = NewOverlays();
    TMarkerPlot* first = AddMarker(o.get(), "a", sourceFirst ? 5.8 : 0, sourceFirst ? 100 : 10);
    TMarkerPlot* second = AddMarker(o.get(), "b", sourceFirst ? 0 : 5.8, sourceFirst ? 10 : 100);
    TMarkerPlot* source = sourceFirst ? first : second;
    TMarkerPlot* plain = sourceFirst ? second : first;
    source->CalibrationSource = true;
    first->HasPeak = second->HasPeak = true;
    o->FixupProperties();
    TRecordedGraph rg;
    TPlotRanges ranges = {GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 10, 0),
                          GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 11, 0)};
    double position = 0;
    TPlot* chosen = nullptr;
    TPublishedPeaks published;
    EXPECT_EQ(o->FindPeak({4, 0.2, 6, 0.8}, position, chosen, TResonanceUnits::cm1, ranges, 0), -2);
    EXPECT_EQ(chosen, source);
    EXPECT_EQ(source->NPeaks(), 1);
    EXPECT_EQ(plain->NPeaks(), 0);
  }
}

TEST(Picking, StripsOutsideTheRectangleAreNotSearched) {
  auto o = NewOverlays();
  TMarkerPlot* a = AddMarker(o.get(), "a", 0, 10);
  a->HasPeak = true;
  o->FixupProperties();
  TRecordedGraph rg;
  // The strip fills the lower half of the graph and the rectangle below spans 0.6 to 0.9, so they
  // do not meet even though the frequencies do and the plot would report a peak.
  TPlotRanges ranges = {GraphRange::PlotRange(rg.g, 0, 0.5, 0, 1, 10, 0)};
  double position = 0;
  TPlot* chosen = nullptr;
  EXPECT_EQ(o->FindPeak({4, 0.6, 6, 0.9}, position, chosen, TResonanceUnits::cm1, ranges, 0), 0);
  EXPECT_EQ(a->NPeaks(), 0);
}

TEST(Picking, PeakFitterTakesPeaksOfExperimentalTraces) {
  // Only the experimental traces go to the peak fitter; the test plot is
  // marked as usual even with the option on.
  auto o = NewOverlays();
  TMarkerPlot* a = AddMarker(o.get(), "a", 0, 10);
  a->HasPeak = true;
  o->FixupProperties();
  TTestShell shell;
  shell.OnUsePeakFitter = [] { return true; };
  int shown = 0;
  shell.OnShowSinglePeak = [&](const TFoundPeak&) { ++shown; };
  TRecordedGraph rg;
  TPlotRanges ranges = {GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 10, 0)};
  double position = 0;
  TPlot* chosen = nullptr;
  o->FindPeak({4, 0.2, 6, 0.8}, position, chosen, TResonanceUnits::cm1, ranges, 0);
  // The callback refers to shown, which was declared after the shell and so is destroyed before
  // it. Both callbacks are taken off while what they refer to still exists.
  shell.OnUsePeakFitter = nullptr;
  shell.OnShowSinglePeak = nullptr;
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(a->NPeaks(), 1);
}

// ---------------------------------------------------------------------------
// The overlay line list

struct TGlobalOverlays {
  // Global::ActiveLineList asks the shell for the collection. Only the pointer is captured, so the
  // collection has to be declared before this object and outlive it.
  explicit TGlobalOverlays(TOverlays* o) {
    Shell.OnGlobalOverlays = [o]() -> TMNode* { return o; };
  }
  TTestShell Shell;
};

TEST(LineListOverlay, FirstVisibleElseFirstHidden) {
  struct Case {
    bool hidden[3];
    int expected;
  };
  const Case cases[] = {{{true, false, false}, 1},
                        {{true, true, true}, 0},
                        {{false, false, true}, 0},
                        {{true, true, false}, 2}};
  for (const Case& c : cases) {
    auto o = NewOverlays();
    TGlobalOverlays global(o.get());
    // It comes first and is visible, so it would be returned if the search did not look at
    // sIsLineList.
    TMNode::New<TExperimentalPlot>(o.get()); // visible, no line list
    std::vector<TExperimentalPlot*> lists;
    for (int i = 0; i < 3; ++i) {
      auto* p = TMNode::New<TExperimentalPlot>(o.get());
      p->SetFlag(TExperimentalPlot::sIsLineList, true);
      p->SetFlag(TPlot::sHide, c.hidden[i]);
      lists.push_back(p);
    }
    // Visible lists go first: with only the first hidden, the answer is list 1. If all three are
    // hidden, the first one is returned all the same and nothing is raised.
    EXPECT_EQ(Global::ActiveLineList(false), lists[size_t(c.expected)]);
  }
}

TEST(LineListOverlay, NoneIsNilOrAnError) {
  auto o = NewOverlays();
  TMNode::New<TExperimentalPlot>(o.get());
  {
    TGlobalOverlays global(o.get());
    // The argument says whether having no line list is acceptable: true gives null, false raises.
    EXPECT_EQ(Global::ActiveLineList(true), nullptr);
    EXPECT_EQ(Message([] { Global::ActiveLineList(false); }), "No overlay linelist");
  }
  EXPECT_EQ(Global::ActiveLineList(true), nullptr); // no collection at all
}

// ---------------------------------------------------------------------------
// AddToOverlay

// A plot whose fix-up raises while the switch is on: a failure after the
// collection has been read.
bool g_failFixup = false;
class TFailingPlot : public TExperimentalPlot {
  ORV_CLASS(TFailingPlot, TExperimentalPlot)
public:
  using TExperimentalPlot::TExperimentalPlot;
  // The error is thrown, not returned as the result type would allow, so it leaves the
  // collection's fix-up at once and reaches AddToOverlay as an exception.
  std::unique_ptr<Exception> FixupProperties() override {
    if (g_failFixup) throw EReportException("fix-up failed");
    return TExperimentalPlot::FixupProperties();
  }
};
ORV_CLASS_INFO(TFailingPlot, "")

struct TDestroySpy {
  std::vector<TMNode*> Destroyed;
  std::vector<TMNode*> NewBase;
  // Subscribes without a filter, so each kind of change arrives and Changed sorts out the two that
  // matter.
  TDestroySpy() { MNode::AddMNodeNotification(OnMNodeChange::Of<&TDestroySpy::Changed>(this)); }
  ~TDestroySpy() { MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TDestroySpy::Changed>(this)); }
  void Changed(TMNode* s, TMNodeChange c, int32_t) {
    // The node is on its way out, so the stored pointer serves only for comparing addresses and
    // must not be followed later.
    if (c == TMNodeChange::mnDestroy) Destroyed.push_back(s);
    if (c == TMNodeChange::mnNewBaseNode) NewBase.push_back(s);
  }
  bool WasDestroyed(TMNode* n) const {
    return std::find(Destroyed.begin(), Destroyed.end(), n) != Destroyed.end();
  }
};

// Gives each test an overlay file and a data file to load, and a collection "old" holding one plot
// "kept". The names tell afterwards which collection a plot came from. The files are written anew
// for each test, in a directory that the tests share.
class AddToOverlayTest : public testing::Test {
protected:
  void SetUp() override {
    dir = std::filesystem::path(testing::TempDir()) / "h28_add";
    std::filesystem::create_directories(dir);
    auto source = NewOverlays();
    auto* p = TMNode::New<TExperimentalPlot>(source.get());
    p->SetName("loaded");
    p->ReadData("\n1 2\n3 4\n");
    source->SaveToFile(ovr());
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete when a test reads it.
    std::ofstream(dat()) << "1 2\n3 4\n";
    old = NewOverlays();
    old->SetName("old");
    TMNode::New<TExperimentalPlot>(old.get())->SetName("kept");
  }
  std::string ovr() const { return (dir / "a.ovr").string(); }
  std::string dat() const { return (dir / "x.dat").string(); }
  std::filesystem::path dir;
  std::unique_ptr<TOverlays> old;
};

TEST_F(AddToOverlayTest, OverlayFileReplacesTheCollection) {
  // Kept only for comparing: after a successful replacement the collection it points to has been
  // destroyed.
  TOverlays* before = old.get();
  TDestroySpy spy;
  // True means that the caller's pointer now holds a new collection; false, as when adding to an
  // existing one, that the same collection was extended.
  EXPECT_TRUE(Overlay::AddToOverlay(old, ovr(), false, TResonanceUnits::cm1, false,
                                    TIntensityUnits::Arbitrary));
  EXPECT_NE(old.get(), before);
  EXPECT_TRUE(spy.WasDestroyed(before));
  EXPECT_FALSE(old->Modified());
  // The new collection is announced as base node exactly once, and the old one is not announced
  // again.
  EXPECT_EQ(spy.NewBase, std::vector<TMNode*>{old.get()});
  ASSERT_EQ(old->NPlots(), 1);
  EXPECT_EQ(old->GetPlot(0)->GetName(), "loaded");
  EXPECT_TRUE(old->HaveRange); // fixed up
}

TEST_F(AddToOverlayTest, OverlayFileAddedKeepsTheCollection) {
  TOverlays* before = old.get();
  EXPECT_FALSE(Overlay::AddToOverlay(old, ovr(), true, TResonanceUnits::cm1, false,
                                     TIntensityUnits::Arbitrary));
  EXPECT_EQ(old.get(), before);
  EXPECT_EQ(old->NPlots(), 2);
  // Adding to nothing comes to the same as loading: a collection is created and the result is
  // true.
  std::unique_ptr<TOverlays> none;
  EXPECT_TRUE(Overlay::AddToOverlay(none, ovr(), true, TResonanceUnits::cm1, false,
                                    TIntensityUnits::Arbitrary));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->NPlots(), 1);
}

TEST_F(AddToOverlayTest, DataFilesLoadAsTracesAndFailuresKeepTheCollection) {
  std::unique_ptr<TOverlays> fresh;
  EXPECT_TRUE(Overlay::AddToOverlay(fresh, dat(), false, TResonanceUnits::cm1, false,
                                    TIntensityUnits::Arbitrary));
  ASSERT_EQ(fresh->NPlots(), 1);
  // A data file has no plot name in it, so the trace is called after the file, extension included.
  EXPECT_EQ(fresh->GetPlot(0)->GetName(), "x.dat");
  EXPECT_EQ(static_cast<TExperimentalPlot*>(fresh->GetPlot(0))->Y, (TDoubleArray{2, 4}));

  const std::string bad = (dir / "bad.dat").string();
  std::ofstream(bad) << "no numbers\n";
  // Both ways are tried because they carry different risks: replacing could lose the old
  // collection, adding could leave a half-read trace in it.
  for (bool add : {false, true}) {
    TOverlays* before = old.get();
    LogCapture log;
    EXPECT_EQ(Message([&] {
                Overlay::AddToOverlay(old, bad, add, TResonanceUnits::cm1, false,
                                      TIntensityUnits::Arbitrary);
              }),
              "Overlay Load from " + bad + " failed");
    // The caller's collection is the same, alive and unchanged.
    ASSERT_EQ(old.get(), before);
    ASSERT_EQ(old->NPlots(), 1);
    EXPECT_EQ(old->GetPlot(0)->GetName(), "kept");
    EXPECT_NE(log.Text().find("Failed to load " + bad), std::string::npos);
  }
  std::unique_ptr<TOverlays> none;
  // An empty file name means the clipboard. It is cleared first so that text left by another test
  // cannot make the load succeed.
  Clipboard::MemoryClipboard().Clear();
  LogCapture quiet;
  EXPECT_EQ(Message([&] {
              Overlay::AddToOverlay(none, "", true, TResonanceUnits::cm1, false,
                                    TIntensityUnits::Arbitrary);
            }),
            "Overlay Load from clipboard failed");
  // No empty collection is left behind after the failure; the pointer stays null.
  EXPECT_EQ(none, nullptr);

  // The same collection has just been through two failed loads and must still accept a good file.
  EXPECT_FALSE(Overlay::AddToOverlay(old, dat(), true, TResonanceUnits::cm1, false,
                                     TIntensityUnits::Arbitrary));
  EXPECT_EQ(old->NPlots(), 2);
}

TEST_F(AddToOverlayTest, FailureAfterReadingKeepsTheOldCollection) {
  MNode::TRegistrySnapshot keep;
  MNode::RegisterClass<TFailingPlot, TOverlays>();
  const std::string file = (dir / "f.ovr").string();
  {
    auto source = NewOverlays();
    // The file is written while g_failFixup is false, so only the later load can meet the failure.
    TMNode::New<TFailingPlot>(source.get())->SetName("fails");
    source->SaveToFile(file);
  }
  TOverlays* before = old.get();
  g_failFixup = true;
  // Reading succeeds here and the fix-up fails. Its message arrives as thrown, not wrapped as
  // "Overlay Load from ... failed" like a reading error, and the old collection must not have been
  // given up by then.
  EXPECT_EQ(Message([&] {
              Overlay::AddToOverlay(old, file, false, TResonanceUnits::cm1, false,
                                    TIntensityUnits::Arbitrary);
            }),
            "fix-up failed");
  // Reset before the ASSERT lines, which leave the test at once when they fail and would otherwise
  // leave the switch on.
  g_failFixup = false;
  ASSERT_EQ(old.get(), before);
  ASSERT_EQ(old->NPlots(), 1);
  EXPECT_EQ(old->GetPlot(0)->GetName(), "kept");
}

// A file that cannot be opened gives the plain system message, without the "Overlay Load" wording
// used for unreadable contents, and the caller's pointer is untouched.
TEST_F(AddToOverlayTest, MissingFileKeepsTheCollection) {
  TOverlays* before = old.get();
  EXPECT_EQ(Message([&] {
              Overlay::AddToOverlay(old, "nosuch.pdf", false, TResonanceUnits::cm1, false,
                                    TIntensityUnits::Arbitrary);
            }),
            "Cannot open file \"nosuch.pdf\". No such file or directory");
  EXPECT_EQ(old.get(), before);
}

} // namespace
