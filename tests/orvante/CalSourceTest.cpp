/*
 * Checks the calibration sources that can be laid over a spectrum, from the atomic line tables
 * they draw on to the overlay file they are stored in. A TLineListSource gets its table, its units
 * and its intensity flag from SetName, so the name has to be set before its lines are used. Two
 * small classes support the tests: TRangeSource records the limits it is asked for, and
 * TStripDiagram repeats a source in shifted strips. The overlay of the fixture owns the sources,
 * while a separate simulation supplies the plotted range and its units.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../ExceptionText.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/Atomic.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/GraphRange.h"
#include "orvante/spectrum/I2.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "tests/RecordedGraph.h"

namespace {

// Finds a table by its exact name and throws when there is none, so a renamed table ends the test
// with a clear message. The result refers to the shared table, which lets tests compare LineList
// pointers to prove what a source is bound to.
const TAtomicLineList& Table(const std::string& name) {
  for (const TAtomicLineList& e : Atomic::AtomicLineLists())
    if (e.Name == name) return e;
  throw std::runtime_error("no table " + name);
}

// A source that keeps the range it was asked for and adds fixed lines.
class TRangeSource : public TCalculatedSource {
  ORV_CLASS(TRangeSource, TCalculatedSource)
public:
  using TCalculatedSource::TCalculatedSource;
  void UseUnits(TResonanceUnits u) { SetUnitsDirectly(u); }
  // Notes the limits and then adds every line, even those outside them, so a test can check the
  // limits its caller worked out apart from the lines.
  void AddToSpectrum(TSpectrum& s, double lo, double hi) override {
    Lo = lo;
    Hi = hi;
    for (const auto& [p, i] : Lines)
      s.AddLine(Mixture::ColourNone, TTransitionType::ttDipole, p, i, 0, GetUnits(sUnits), nullptr);
  }
  // -1 means not asked yet; the limits the tests expect are all positive.
  double Lo = -1, Hi = -1;
  // Position and strength of each line, in the units of the source.
  std::vector<std::pair<double, double>> Lines;
};

// A Loomis-Wood diagram of three strips, each shifted by 0.1 more.
class TStripDiagram : public TLoomisWoodBase {
  ORV_CLASS(TStripDiagram, TLoomisWoodBase)
public:
  using TLoomisWoodBase::TLoomisWoodBase;
  int32_t NPlots() const override { return 3; }
  double YOffset() const override { return 1; }
  bool ShowProduct() const override { return false; }
  bool ShrinkSimulation() const override { return false; }
  // Strip 0 is not shifted, strips 1 and 2 are moved by 0.1 and 0.2.
  double XShift(int32_t k) override { return 0.1 * k; }

protected:
  // The diagram is made active only after the base class has finished its own setup, so nothing
  // set there can undo it.
  void Constructed() override {
    TLoomisWoodBase::Constructed();
    SetFlag(sActive, true);
  }
};

} // namespace

ORV_CLASS_INFO(TRangeSource, "")
ORV_CLASS_INFO(TStripDiagram, "")

struct CalSourceTest : testing::Test {
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  std::unique_ptr<TSimulation> sim{TMNode::New<TSimulation>(nullptr)};
  // Naming the source is what binds it to a table; a name that is unknown throws from here.
  TLineListSource* Source(const std::string& name) {
    auto* s = TMNode::New<TLineListSource>(o.get());
    s->SetName(name);
    return s;
  }
};

TEST_F(CalSourceTest, TablesHoldTheirUnitsOrderAndKnownRows) {
  const auto& lists = Atomic::AtomicLineLists();
  // Number and order are fixed here because the calibration menu numbers its entries by them.
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].Name, "Ne");
  EXPECT_EQ(lists[1].Name, "Optogalvanic Ne");
  EXPECT_EQ(lists[2].Name, "Fe");
  EXPECT_FALSE(lists[0].IgnoreIntensity);
  EXPECT_TRUE(lists[1].IgnoreIntensity);
  EXPECT_FALSE(lists[2].IgnoreIntensity);
  for (const auto& e : lists)
    EXPECT_EQ(e.LineList->Units, TResonanceUnits::nmVac) << e.Name;

  struct Row {
    // -1 is the last line, since NLines + -1 is used as the index.
    int32_t index; // from the end when negative
    double position;
    double intensity;
  };
  auto check = [](const TAtomicLineList& e, const std::vector<Row>& rows) {
    const TLineList& l = *e.LineList;
    for (const Row& r : rows) {
      const int32_t i = r.index >= 0 ? r.index : l.NLines + r.index;
      EXPECT_DOUBLE_EQ(l.GetPLine(i)->Position, r.position) << e.Name << " " << r.index;
      EXPECT_EQ(l.GetPLine(i)->Strength, r.intensity) << e.Name << " " << r.index;
      EXPECT_EQ(l.GetPLine(i)->Width, 0);
      EXPECT_EQ(l.GetPLine(i)->Colour(), Mixture::ColourNone);
    }
  };
  check(Table("Ne"),
        {{0, 52.174, 120}, {1, 52.182, 140}, {2, 54.113, 80}, {-2, 5404.78, 20}, {-1, 5493.1, 20}});
  check(Table("Fe"), {{0, 50.242, 10}, {1, 50.535, 11}, {-1, 2666.649, 17}});
  // Strictly rising, so a repeated position fails as well as a wrong order.
  const TLineList& ne = *Table("Ne").LineList;
  for (int32_t i = 1; i < ne.NLines; ++i)
    EXPECT_LT(ne.GetPLine(i - 1)->Position, ne.GetPLine(i)->Position) << i;

  // The optogalvanic rows are air wavelengths, stored in vacuum: longer by
  // the refractive index of air, n - 1 about 3e-4 in the near ultraviolet.
  const TLineList& og = *Table("Optogalvanic Ne").LineList;
  // Three rows of its own come first, followed by the whole neon table.
  ASSERT_EQ(og.NLines, 3 + ne.NLines);
  // The expected shift is about 0.082 nm, give or take 0.005. A row stored without conversion
  // would show a shift of 0 and fail.
  EXPECT_NEAR(og.GetPLine(0)->Position - 272.4011, 272.4011 * 3.0e-4, 272.4011 * 0.2e-4);
  EXPECT_NEAR(og.GetPLine(2)->Position - 630.6915, 630.6915 * 2.8e-4, 630.6915 * 0.2e-4);
  EXPECT_EQ(og.GetPLine(1)->Strength, 1);
  // Then the neon lines, in neon's order.
  EXPECT_DOUBLE_EQ(og.GetPLine(3)->Position, 52.174);
  EXPECT_DOUBLE_EQ(og.GetPLine(og.NLines - 1)->Position, 5493.1);
}

TEST(AtomicTable, BadRowsAreNamed) {
  EXPECT_EQ(Atomic::ParseTable("T", "# c\n1.5 2 3\n").size(), 1u);
  // In turn: a field missing, a field that is no number, a field too many, a negative position and
  // a fraction in the second field.
  for (const char* text : {"1.5 2\n", "1.5 x 3\n", "1.5 2 3 4\n", "-1 2 3\n", "1.5 2.5 3\n"})
    EXPECT_EQ(Message([&] { Atomic::ParseTable("T", std::string("# c\n") + text); }),
              "Bad atomic line table T line 2")
        << text;
}

TEST_F(CalSourceTest, NamesBindToTables) {
  // Case does not matter and the ending " Calibration" may be left out; the source takes the
  // spelling of the table and adds the ending itself.
  TLineListSource* s = Source("ne calibration");
  EXPECT_EQ(s->GetName(), "Ne Calibration");
  EXPECT_EQ(s->LineList, Table("Ne").LineList.get());
  EXPECT_EQ(s->GetUnits(TPlot::sUnits), TResonanceUnits::nmVac);
  EXPECT_FALSE(s->GetFlag(TLineListSource::sIgnoreIntensity));
  EXPECT_TRUE(Source("OPTOGALVANIC NE")->GetFlag(TLineListSource::sIgnoreIntensity));
  // The default name of the class is accepted and leaves the source without a table, whereas other
  // unknown names throw.
  EXPECT_EQ(Source("LineListSource")->GetName(), "LineListSource");
  EXPECT_EQ(Source("LineListSource")->LineList, nullptr);
  // Made by hand, not through Source(), so that SetName runs inside Message and its exception text
  // can be compared.
  auto* bad = TMNode::New<TLineListSource>(o.get());
  EXPECT_EQ(Message([&] { bad->SetName("Xx"); }), "Unknown line list type:Xx");
}

TEST_F(CalSourceTest, AddToOverlayMakesTheSourceByName) {
  // The angle brackets mark the name of a source instead of a file. The cm1 passed here does not
  // change the source, which keeps the vacuum wavelengths of its table.
  Overlay::AddToOverlay(o, "<Ne Calibration>", true, TResonanceUnits::cm1, false,
                        TIntensityUnits::Arbitrary);
  ASSERT_EQ(o->NPlots(), 1);
  auto* s = dynamic_cast<TLineListSource*>(o->GetPlot(0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetName(), "Ne Calibration");
  EXPECT_EQ(s->GetUnits(TPlot::sUnits), TResonanceUnits::nmVac);
  // The fix-up gives the source the range of its lines.
  EXPECT_DOUBLE_EQ(s->GetHMin(), 52.174);
  EXPECT_DOUBLE_EQ(s->GetHMax(), 5493.1);
  EXPECT_TRUE(s->IsCalibrationSource());
  // A name no table has makes nothing.
  Overlay::AddToOverlay(o, "<Xx Calibration>", true, TResonanceUnits::cm1, false,
                        TIntensityUnits::Arbitrary);
  // Unlike SetName, this path raises nothing for an unknown name; the overlay simply keeps its one
  // plot.
  EXPECT_EQ(o->NPlots(), 1);
}

TEST_F(CalSourceTest, SettingsOfASource) {
  TLineListSource* s = Source("Fe");
  // The units belong to the table, so an attempt to change them, by number or by text, is ignored
  // without an error.
  s->SetSetting(TPlot::sUnits, int32_t(TResonanceUnits::cm1));
  s->SetSettingFromStr("Units", "MHz");
  EXPECT_EQ(s->GetUnits(TPlot::sUnits), TResonanceUnits::nmVac);
  EXPECT_TRUE(s->GetFlag(TCalibrationSource::sConvolute));
  EXPECT_EQ(s->HelpOnSetting(TCalibrationSource::sConvolute),
            "Convolute lines with widths as used for main simulation");
  s->SetFlag(TCalibrationSource::sConvolute, false);
  EXPECT_FALSE(s->GetFlag(TCalibrationSource::sConvolute));
}

TEST_F(CalSourceTest, RangeFromZeroStartsAtOnePercentOfTheTop) {
  auto* s = TMNode::New<TRangeSource>(o.get());
  s->UseUnits(TResonanceUnits::cm1);
  s->Lines = {{50, 1}};
  // A lower limit of 0 has no finite wavelength, as 1e7 / 0 shows, so 1 percent of the upper limit
  // takes its place: 200 gives 2.
  sim->SetParameter(TSimulation::pFmin, 0);
  sim->SetParameter(TSimulation::pFmax, 200);
  EXPECT_NE(s->MakeSpectrum(sim.get(), TIntensityUnits::Arbitrary), nullptr);
  EXPECT_DOUBLE_EQ(s->Lo, 2);
  EXPECT_DOUBLE_EQ(s->Hi, 200);
  // In wavelength the ends swap and are ordered again.
  s->UseUnits(TResonanceUnits::nmVac);
  // 100 to 200 in wavenumbers is 100000 down to 50000 nm; Lo must still be the smaller of the two.
  sim->SetParameter(TSimulation::pFmin, 100);
  s->MakeSpectrum(sim.get(), TIntensityUnits::Arbitrary);
  EXPECT_NEAR(s->Lo, 1e7 / 200, 1e-6);
  EXPECT_NEAR(s->Hi, 1e7 / 100, 1e-6);
  // No line in range: no spectrum.
  s->Lines.clear();
  EXPECT_EQ(s->MakeSpectrum(sim.get(), TIntensityUnits::Arbitrary), nullptr);
  double lo = 5, hi = 7;
  // Without lines there are no limits to report either, so the result is false.
  EXPECT_FALSE(s->LimitsInRange(sim.get(), lo, hi, TIntensityUnits::Arbitrary, 0));
}

TEST_F(CalSourceTest, OptogalvanicLinesAllHaveOneIntensity) {
  TLineListSource* s = Source("Optogalvanic Ne");
  TLineList got(TResonanceUnits::nmVac, false);
  // The limits 0, 0 cut nothing off: a line list source hands over its whole table whatever range
  // is asked for.
  s->AddToSpectrum(got, 0, 0);
  ASSERT_EQ(got.NLines, s->LineList->NLines);
  for (int32_t i = 0; i < got.NLines; ++i)
    EXPECT_EQ(got.GetPLine(i)->Strength, 1) << i;
  // The neon source keeps its intensities, moved by the source's offset.
  TLineListSource* ne = Source("Ne");
  // The offset is added to each position, 52.182 + 0.5 = 52.682, and the strength of 140 is left
  // alone.
  ne->SetParameter(TPlot::pFrequencyOffset, 0.5);
  TLineList n(TResonanceUnits::nmVac, false);
  ne->AddToSpectrum(n, 0, 0);
  EXPECT_DOUBLE_EQ(n.GetPLine(1)->Position, 52.682);
  EXPECT_EQ(n.GetPLine(1)->Strength, 140);
}

TEST_F(CalSourceTest, PeakOfALineListIsPublishedThatOfACalculatedSourceIsNot) {
  TLineListSource* s = Source("Ne");
  TFoundPeak peak;
  // The range holds the first two neon lines. The peak lies at their mean weighted by strength,
  // about 52.1783, nearer the stronger line, and its intensity is the sum 120 + 140.
  ASSERT_TRUE(s->FindPeak(52.17, 52.19, peak, TResonanceUnits::nmVac));
  const double mean = (52.174 * 120 + 52.182 * 140) / 260;
  EXPECT_NEAR(peak.Position, mean, 1e-12);
  EXPECT_EQ(peak.Intensity, 260);
  EXPECT_EQ(peak.Source, "Ne Calibration");
  EXPECT_EQ(peak.Node, s);
  // A line list source also publishes its peak in the global record.
  EXPECT_NEAR(Global::LastFoundPeak().Position, mean, 1e-12);
  EXPECT_EQ(Global::LastFoundPeak().Source, "Ne Calibration");
  // Asked in wavenumbers, answered in wavenumbers.
  ASSERT_TRUE(s->FindPeak(1e7 / 52.19, 1e7 / 52.17, peak, TResonanceUnits::cm1));
  EXPECT_NEAR(peak.Position, 1e7 / mean, 1e-6);
  EXPECT_FALSE(s->FindPeak(60, 61, peak, TResonanceUnits::nmVac));

  auto* c = TMNode::New<TRangeSource>(o.get());
  c->UseUnits(TResonanceUnits::cm1);
  c->Lines = {{100, 1}, {101, 3}, {200, 5}};
  // A marker that must survive the search below, proving that this kind of source fills only the
  // peak passed in.
  Global::LastFoundPeak().Source = "before";
  ASSERT_TRUE(c->FindPeak(99, 102, peak, TResonanceUnits::cm1));
  // (100 + 303) / 4 = 100.75; the line at 200 is outside the range and adds nothing.
  EXPECT_DOUBLE_EQ(peak.Position, (100 + 3 * 101) / 4.0);
  EXPECT_EQ(peak.Intensity, 4);
  EXPECT_EQ(peak.Node, c);
  EXPECT_EQ(Global::LastFoundPeak().Source, "before");
}

TEST_F(CalSourceTest, ShiftedStripDrawsNothingAndRaisesNothing) {
  TLineListSource* s = Source("Ne");
  sim->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::nmVac);
  sim->SetParameter(TSimulation::pFmin, 52);
  sim->SetParameter(TSimulation::pFmax, 55);
  // Calibration lines are drawn only where they really lie. Any shift makes Show return false and
  // draw nothing, and it must do so quietly, since Message would return the text of an exception.
  for (double shift : {0.0, 0.25}) {
    TRecordedGraph rg;
    rg.g.Map(52, 55, 0, 1);
    TPlotRanges ranges;
    bool drew = false;
    EXPECT_EQ(Message([&] {
                drew = s->Show(rg.g, sim.get(), TIntensityUnits::Arbitrary,
                               GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, shift), ranges, false,
                               false, false, shift);
              }),
              "(no exception)");
    EXPECT_EQ(drew, shift == 0) << shift;
    EXPECT_EQ(rg.Polylines().empty(), shift != 0) << shift;
    double lo = 0, hi = 0;
    // The limits have to agree with the drawing: a shifted source reports none.
    EXPECT_EQ(s->LimitsInRange(sim.get(), lo, hi, TIntensityUnits::Arbitrary, shift), shift == 0);
  }
}

TEST_F(CalSourceTest, ALoomisWoodDiagramOnASourceLeavesTheOtherStripsEmpty) {
  TLineListSource* s = Source("Ne");
  // The source, not the overlay, owns the diagram, which makes the diagram repeat that source.
  TMNode::New<TStripDiagram>(s);
  // The overlay must be fixed up before it counts the diagram among its lower plots; a null result
  // means no error.
  ASSERT_EQ(o->FixupProperties(), nullptr);
  ASSERT_EQ(o->NLower(), 1);
  sim->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::nmVac);
  sim->SetParameter(TSimulation::pFmin, 52);
  sim->SetParameter(TSimulation::pFmax, 55);
  TRecordedGraph rg;
  rg.g.Map(52, 55, 0, 1);
  TPlotRanges ranges;
  EXPECT_EQ(Message([&] {
              o->Show(rg.g, sim.get(), TIntensityUnits::Arbitrary,
                      GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0), ranges, false, true);
            }),
            "(no exception)");
  // Only the unshifted strip holds the source's spectrum.
  int32_t tagged = 0;
  // Ranges from 10 upwards belong to the strips of the diagram, and 10 is the unshifted one.
  // Exactly one such range may be present, so the strips moved by 0.1 and 0.2 leave no trace.
  for (const TPlotRange& r : ranges)
    if (r.Index >= 10) {
      ++tagged;
      EXPECT_EQ(r.Index, 10);
    }
  EXPECT_EQ(tagged, 1);
  EXPECT_FALSE(rg.Polylines().empty());
}

TEST(CalSourceMenu, OneEntryPerTableAfterIodine) {
  std::vector<TCalibrationMenuEntry> menu;
  CalSource::StuffCalibrationMenu(menu);
  // Iodine has tag 0 and the tables follow in list order, so tag n stands for table n - 1.
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].Caption, "&I2");
  EXPECT_EQ(menu[0].Tag, 0);
  EXPECT_EQ(menu[0].Hint, "Overlay molecular iodine spectrum");
  const char* names[] = {"Ne", "Optogalvanic Ne", "Fe"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(menu[size_t(i) + 1].Caption, names[i]);
    EXPECT_EQ(menu[size_t(i) + 1].Tag, i + 1);
    EXPECT_EQ(menu[size_t(i) + 1].Hint,
              std::string("Add overlay for transitions of atomic ") + names[i]);
  }
}

TEST_F(CalSourceTest, SourcesSurviveAnOverlayFile) {
  const std::string file = (std::filesystem::path(testing::TempDir()) / "calibration.ovr").string();
  {
    Overlay::AddToOverlay(o, "<Fe Calibration>", true, TResonanceUnits::cm1, false,
                          TIntensityUnits::Arbitrary);
    Overlay::AddToOverlay(o, "<I2 Calibration>", true, TResonanceUnits::cm1, false,
                          TIntensityUnits::Arbitrary);
    ASSERT_EQ(o->NPlots(), 2);
    // Both values are set by the test so that the reload can be checked against them.
    o->GetPlot(0)->SetParameter(TPlot::pFrequencyOffset, 0.25);
    o->GetPlot(1)->SetSetting(TI2::sJmax, 100);
    o->SaveToFile(file);
  }
  // Starts empty: AddToOverlay creates the overlay as it reads the file.
  std::unique_ptr<TOverlays> back;
  Overlay::AddToOverlay(back, file, false, TResonanceUnits::cm1, false, TIntensityUnits::Arbitrary);
  ASSERT_EQ(back->NPlots(), 2);
  auto* fe = dynamic_cast<TLineListSource*>(back->GetPlot(0));
  ASSERT_NE(fe, nullptr);
  EXPECT_EQ(fe->GetName(), "Fe Calibration");
  // The very same table object, so the source was bound again by its name instead of getting lines
  // of its own.
  EXPECT_EQ(fe->LineList, Table("Fe").LineList.get());
  EXPECT_EQ(fe->GetUnits(TPlot::sUnits), TResonanceUnits::nmVac);
  EXPECT_EQ(fe->GetParameter(TPlot::pFrequencyOffset), 0.25);
  auto* i2 = dynamic_cast<TI2*>(back->GetPlot(1));
  ASSERT_NE(i2, nullptr);
  EXPECT_EQ(i2->GetName(), "I2 Calibration");
  EXPECT_EQ(i2->GetSetting(TI2::sJmax), 100);

  // A name written by hand in another case binds to the same table.
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = text.find("Fe Calibration");
  ASSERT_NE(at, std::string::npos) << text;
  // Both spellings are 14 characters long, so nothing else in the file moves.
  text.replace(at, 14, "fe calibration");
  // The unnamed stream closes at the end of this statement, so the file is complete before it is
  // read again.
  std::ofstream(file, std::ios::binary) << text;
  std::unique_ptr<TOverlays> again;
  Overlay::AddToOverlay(again, file, false, TResonanceUnits::cm1, false,
                        TIntensityUnits::Arbitrary);
  auto* lower = dynamic_cast<TLineListSource*>(again->GetPlot(0));
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->GetName(), "Fe Calibration");
  EXPECT_EQ(lower->LineList, Table("Fe").LineList.get());
}
