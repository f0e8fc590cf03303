// The lines window's model without the window: picking new lines, the cell
// rules, sorting, assignment of peaks, nearest peaks of an overlay line list,
// unused states, suppression and the stored element. Lines are the rotor's R
// lines 2B(J+1) - 4D(J+1)^3, or the Hund's case (a) band's closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/AutoFit.h"
#include "orvante/app/DocumentShell.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/molecules/linear/HundAMoments.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/LinesFixture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

using namespace LinesFixture;

// ---------------------------------------------------------------------------
// Picking new lines

TEST(LinesModelPick, NothingNewLeavesTheListAsItIs) {
  TProject p;
  p.Show({RotorLine(0), RotorLine(1)});
  // The generation changes when the list does. With no new lines it has to stay, or whatever
  // remembers rows by it would be dropped for nothing.
  const uint64_t g = p.Model.Generation();
  EXPECT_EQ(p.Model.ShowNewLines(nullptr, true, true, true), 0);
  EXPECT_EQ(p.Model.NLines(), 2);
  EXPECT_EQ(p.Model.Generation(), g);
}

// The second argument of ShowNewLines turns the limiting on and the third the search for
// duplicates. The lines have distinct positions and names, and duplicates are not looked for here,
// so strength alone decides what stays.
TEST(LinesModelPick, LimitingKeepsTheStrongestAboveTheFraction) {
  struct TCase {
    std::vector<double> Strengths; // of the new lines, in order of adding
    bool KeepZero;
    std::vector<double> Kept; // in the order shown
  };
  // Strengths rise from 1 to 30. The fraction alone would cut below 1.5, so it is the limit of 10
  // lines that leaves 30 down to 21.
  std::vector<double> thirty;
  for (int32_t k = 1; k <= 30; ++k)
    thirty.push_back(k);
  // 100 strongest: 5 % is 5, so 4 and below go; with 10 kept none of them
  // is reached.
  std::vector<double> weak = {100, 80, 60, 7, 4.9, 6, 3, 2, 1, 0.5, 0.1, 50};
  // In the second case 5 % of 100 is 5: 4.9 goes and 6 stays, which leaves six lines, fewer than
  // the limit. The last two cases differ only in whether the zero line is kept.
  const std::vector<TCase> cases = {
      {thirty, false, {30, 29, 28, 27, 26, 25, 24, 23, 22, 21}},
      {weak, false, {100, 80, 60, 50, 7, 6}},
      {{3, 0, 2}, false, {3, 2}},
      {{3, 0, 2}, true, {3, 2, 0}},
  };
  for (const TCase& c : cases) {
    TProject p;
    p.Model.KeepZeroIntensity = c.KeepZero;
    // A fraction of 0 goes with keeping zero strengths, since 0 lies below any positive threshold.
    p.Model.MinIntensity = c.KeepZero ? 0 : 0.05;
    p.Model.DefaultSortOrder = "Strength";
    std::vector<TLineW> lines;
    for (size_t i = 0; i < c.Strengths.size(); ++i)
      lines.push_back(Plain(100 + double(i), c.Strengths[i], "L" + IntToStr(int32_t(i))));
    Append(p.Model, lines);
    const int32_t n = p.Model.ShowNewLines(nullptr, true, false, true);
    ASSERT_EQ(n, int32_t(c.Kept.size())) << c.Strengths.size();
    for (int32_t i = 0; i < n; ++i)
      EXPECT_EQ(p.Model.Lines[i].Line.Strength, c.Kept[size_t(i)]) << i;
    // The new rows are the selection, across the line columns.
    EXPECT_EQ(p.Model.Selection.Top, 1);
    EXPECT_EQ(p.Model.Selection.Bottom, n);
    EXPECT_EQ(p.Model.Selection.Right, 15);
  }
}

TEST(LinesModelPick, NewLinesAreSortedByTheDefaultOrder) {
  struct TCase {
    std::string Order;
    std::vector<double> Positions;
  };
  // Strengths fall with position, so the two orders differ.
  const std::vector<TCase> cases = {
      {"Strength", {100, 101, 102}},
      {"", {100, 101, 102}},         // the first entry: frequency
      {"Nonsense", {100, 101, 102}}, // as empty
      {"Width", {102, 100, 101}},    // widest first
  };
  for (const TCase& c : cases) {
    TProject p;
    p.Model.DefaultSortOrder = c.Order;
    // Added in none of the expected orders, so each case needs a sort. Strongest first and lowest
    // frequency first both give 100, 101, 102 with these numbers; the widths 3, 2 and 1 for C, A
    // and B give the order that differs.
    std::vector<TLineW> lines = {Plain(102, 1, "C"), Plain(100, 3, "A"), Plain(101, 2, "B")};
    lines[0].Line.Width = 3;
    lines[1].Line.Width = 2;
    lines[2].Line.Width = 1;
    Append(p.Model, lines);
    ASSERT_EQ(p.Model.ShowNewLines(nullptr, false, false, true), 3) << c.Order;
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(p.Model.Lines[i].Line.Position, c.Positions[size_t(i)]) << c.Order << i;
  }
  // The names are counted from 0, so index 6 is the seventh sort order.
  EXPECT_EQ(TLinesModel::SortName(6), "Standard Deviation");
}

TEST(LinesModelPick, ALeadingPartOfAShownNameIsADuplicate) {
  TProject p;
  p.Show({Plain(100, 1, "R(1) : A 2 - X 1"), Plain(101, 1, "R(2) : A 3 - X 2")});
  p.Model.Selection = {1, 1, 1, 1};
  // Picked again with a shorter label: found at the start of row 2's name.
  Append(p.Model, {Plain(101, 1, "R(2)"), Plain(102, 1, "R(3)")});
  // The short "R(2)" matches the start of row 2's full name and is dropped, while "R(3)" matches
  // nothing and is added.
  EXPECT_EQ(p.Model.ShowNewLines(nullptr, false, true, true), 1);
  ASSERT_EQ(p.Model.NLines(), 3);
  EXPECT_EQ(p.Model.Lines[2].Line.Name, "R(3)");
  // Nothing kept: the first duplicate's row becomes the selection.
  Append(p.Model, {Plain(101, 1, "R(2) : A"), Plain(100, 1, "R(1)")});
  EXPECT_EQ(p.Model.ShowNewLines(nullptr, false, true, true), 0);
  EXPECT_EQ(p.Model.NLines(), 3);
  // The first new line, "R(2) : A", matches row 2 and the second matches row 1. The row of the
  // first duplicate is selected, not the lowest row.
  EXPECT_EQ(p.Model.CurrentRow, 2);
  EXPECT_EQ(p.Model.Selection.Top, 2);
  EXPECT_EQ(p.Model.Selection.Bottom, 2);
}

TEST(LinesModelPick, AnAbortWhileDiscardingDropsThePickSilently) {
  TProject p;
  p.Show({Plain(100, 1, "A")});
  Append(p.Model, {Plain(101, 1, "B"), Plain(102, 1, "C")});
  // The abort flag is global and is set before the call, so the discarding meets it on its first
  // check.
  Worker::Aborted = true;
  // Starts at -1 so that the 0 checked below must be the returned value.
  int32_t kept = -1;
  EXPECT_NO_THROW(kept = p.Model.ShowNewLines(nullptr, false, true, false));
  Progress::ResetProgress();
  EXPECT_EQ(kept, 0);
  // Both picked lines are gone and the line shown before stays: an abort must not leave lines in
  // the list that were never checked.
  EXPECT_EQ(p.Model.NLines(), 1);
}

TEST(LinesModelPick, AnyOtherFailureWhileDiscardingIsLogged) {
  TProject p;
  p.Show({Plain(100, 1, "A")});
  Append(p.Model, {Plain(101, 1, "B"), Plain(102, 1, "C")});
  // A progress display that fails as soon as it is due.
  const Progress::TView old = Progress::GetView();
  // Each reading of the clock moves it by 1000000 against an interval of 1000, so the display is
  // due whenever the progress code looks at the time.
  int64_t now = 0;
  Progress::SetClock([&] { return now += 1000000; }, 1000);
  Progress::SetView({[](const std::string&, const std::string&, int32_t, int32_t) {
                       throw EReportException("display failed");
                     },
                     [] {}});
  LogCapture log;
  int32_t kept = -1;
  EXPECT_NO_THROW(kept = p.Model.ShowNewLines(nullptr, false, true, false));
  // View, clock and progress state are global. They are put back before the checks, and the clock
  // function also refers to the local variable now.
  Progress::SetView(old);
  Progress::SetClock({}, 0);
  Progress::ResetProgress();
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(p.Model.NLines(), 1);
  // The pick is dropped as after an abort, but this failure leaves one message in the log, so the
  // user can learn why no lines came.
  EXPECT_EQ(log.Count("display failed"), 1) << log.Text();
}

// The Hund's case (a) band: positions T0 + B'J'(J'+1) - B"J"(J"+1), and the
// strengths the simulation gives each picked line.
struct TBand : TLinearModel {
  // Builds the two states and the transition moment between them before Fixup is run, so that
  // Fixup sees the complete model. It returns nullptr when there is no error.
  TBand() {
    Man->SetFlag(TManifold::sInitial, true);
    X = AddState("X", 0, 0);
    X->SetParameter(TLinear::pB, Bl);
    Upper = AddManifold("Upper");
    A = AddState(Upper, "A", 0, 0);
    A->SetParameter(TState::pOrigin, T0);
    A->SetParameter(TLinear::pB, Bu);
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, Upper, Man);
    auto* m = TMNode::New<TSphericalTransitionMoment>(g);
    // The moment refers to its states by name, so these have to match the names given to AddState
    // above.
    m->SetBraKetName("A", "X");
    m->SetSetting(TSphericalTransitionMoment::sComponent, 0);
    m->SetParameter(TSingleTransitionMoment::pStrength, 1);
    SetJmax(20);
    EXPECT_EQ(Fixup(), nullptr);
  }
  // Simulates the band into a new list in cm-1, which the caller owns. Its lines point at
  // calculated levels, so the band has to outlive any use of them.
  std::unique_ptr<TLineList> Lines() {
    auto list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(Mol->AddToSpectrum(list.get(), TPrintLevel::plNone, DRintensity::RandomExcitation,
                                   e, Mix->GetSimulation(0), INT_MIN, -1, INT_MIN, -1, nullptr,
                                   nullptr, -10000, nullptr, nullptr, nullptr, nullptr, true, false,
                                   0, nullptr));
    return list;
  }
  // The rotational constants differ, so the branches are not evenly spaced. R(0) lies at 20000 +
  // 1.7 * 2 = 20003.4 and P(1) at 20000 - 1.9 * 2 = 19996.2.
  static constexpr double T0 = 20000, Bl = 1.9, Bu = 1.7;
  TLinear *X, *A;
  TLinearManifold* Upper;
};

TEST(LinesModelPick, PickedBandLinesGetTheSimulationsStrengthsOnce) {
  TBand band;
  TLinesModel model;
  model.SetMixture(band.Mix.get());
  std::unique_ptr<TLineList> list = band.Lines();
  ASSERT_GT(list->NLines, 10);
  TSimulation* sim = band.Mix->GetSimulation(0);
  // The list holds line strengths; the window shows each picked line's
  // intensity under the simulation, computed once.
  std::map<double, double> intensity;
  for (int32_t i = 0; i < 8; ++i) {
    const TLine& l = *list->GetPLine(i);
    // The levels hold 2J, and halving gives the J of the closed form; J is whole in this band.
    const int32_t Ju = l.Upper->J / 2, Jl = l.Lower->J / 2;
    // The levels' closed form.
    EXPECT_NEAR(l.Position, band.T0 + band.Bu * Ju * (Ju + 1) - band.Bl * Jl * (Jl + 1), 1e-6);
    std::unique_ptr<Exception> e;
    // The expected intensity is taken from the simulation directly, under the line's position as
    // the key. The line given to the model still has its line strength, so the conversion has to
    // happen in ShowNewLines.
    intensity[l.Position] = sim->LineIntensity(l, list->Units, e, 0);
    ASSERT_GT(intensity[l.Position], 0);
    model.AddLine(l, list->Units);
  }
  // With no lower limit on the strength, only the count of 6 removes lines.
  model.MinIntensity = 0;
  model.nLinesToShow = 6;
  EXPECT_EQ(model.ShowNewLines(sim, true, true, false), 6);
  for (int32_t i = 0; i < 6; ++i) {
    const TLine& l = model.Lines[i].Line;
    ASSERT_EQ(intensity.count(l.Position), 1u);
    // A conversion applied twice, or not at all, would miss this value.
    EXPECT_DOUBLE_EQ(l.Strength, intensity[l.Position]) << i;
    if (i > 0) {
      EXPECT_GE(model.Lines[i - 1].Line.Strength, l.Strength);
    }
  }
  // The two weakest of the eight are the ones left out.
  std::vector<double> all;
  for (auto& [x, v] : intensity)
    all.push_back(v);
  std::sort(all.begin(), all.end());
  // The eight intensities are sorted upwards, so all[0] and all[1] are the two left out and all[2]
  // is the weakest line shown.
  EXPECT_DOUBLE_EQ(model.Lines[5].Line.Strength, all[2]);
  // The same lines picked again are all duplicates.
  for (int32_t i = 0; i < 6; ++i)
    model.AddLine(model.Lines[i].Line, sim->GetUnits(TSimulation::sPlotUnits));
  // This time limiting is off, so the result of 0 is due to the search for duplicates alone.
  EXPECT_EQ(model.ShowNewLines(sim, false, true, false), 0);
  EXPECT_EQ(model.NLines(), 6);
}

// ---------------------------------------------------------------------------
// Columns, cells

TEST(LinesModelCells, TheIntensityColumnsFollowTheFitStyleAndSetI) {
  struct TCase {
    TFitStyle Style;
    bool SetI, Advanced;
    int32_t Columns;
  };
  // The extra column needs Advanced and also intensities in use, either through SetI or through an
  // intensity style. Either condition alone leaves 16 columns.
  const TCase cases[] = {
      {TFitStyle::fsPosition, false, true, 16}, {TFitStyle::fsPosition, true, false, 16},
      {TFitStyle::fsPosition, true, true, 17},  {TFitStyle::fsScaledI, false, true, 17},
      {TFitStyle::fsUnWtI, false, false, 16},
  };
  for (const TCase& c : cases) {
    TLinesModel m;
    m.FitStyle = c.Style;
    m.SetI = c.SetI;
    m.Advanced = c.Advanced;
    m.UpdateGrid();
    EXPECT_EQ(m.ColCount(), c.Columns);
    const bool on = c.Columns == 17;
    // Column 12 changes its title in place, while Isigma is inserted at 13 and moves Width, Branch
    // and Name one column to the right.
    EXPECT_EQ(m.ColumnTitle(12), on ? "Intensity" : "Strength");
    EXPECT_EQ(m.ColumnTitle(on ? 14 : 13), "Width");
    EXPECT_EQ(m.ColumnTitle(on ? 16 : 15), "Name");
    EXPECT_EQ(m.ColumnTitle(on ? 15 : 14), "Branch");
    if (on) {
      EXPECT_EQ(m.ColumnTitle(13), "Isigma");
    }
  }
}

TEST(LinesModelCells, TheStdDevCellShowsTheLineType) {
  struct TCase {
    double StdDev;
    TStdDevLook Look;
  };
  // The infinities are marks and not numbers: plus means to be searched for, minus to be checked.
  // A negative finite value is an excluded line that still has its deviation, and NaN and 0 both
  // mean that there is none.
  const TCase cases[] = {{kInf, TStdDevLook::AutoFit}, {-kInf, TStdDevLook::Check},
                         {-0.5, TStdDevLook::Grey},    {kNaN, TStdDevLook::Empty},
                         {0, TStdDevLook::Empty},      {0.01, TStdDevLook::Number}};
  for (const TCase& c : cases)
    EXPECT_EQ(TLinesModel::StdDevLook(c.StdDev), c.Look) << c.StdDev;
}

TEST(LinesModelCells, LabelKeysArePaddedToTheNamePrefix) {
  struct TCase {
    int32_t State, Manifold, Molecule;
    std::string Title;
  };
  // The first four characters are the part that is fitted to the width of the name prefix; "efgh"
  // is carried along unchanged.
  const std::string key = "abcdefgh";
  // A length of -1 leaves a part out, and a manifold or molecule adds its length plus one for the
  // separator. With 2 and 6 the width is 2 + 7 = 9, so five blanks are put in after the first four
  // characters; a width of 1 cuts them to one.
  const TCase cases[] = {
      {4, -1, -1, "abcdefgh"},       // X... four wide: unchanged
      {1, -1, -1, "aefgh"},          // three fewer
      {2, 6, -1, "abcd     efgh"},   // 2 + 7 = 9: five blanks
      {1, 6, 3, "abcd        efgh"}, // 1 + 7 + 4 = 12
      {1, -1, 3, "abcd efgh"},       // 1 + 4 = 5
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TLinesModel::PadLabelKey(key, c.State, c.Manifold, c.Molecule), c.Title)
        << c.State << " " << c.Manifold << " " << c.Molecule;
  TLinesModel m;
  EXPECT_EQ(m.BranchTitle(), "Branch");
  EXPECT_EQ(m.LabelTitle(), "Name");
}

TEST(LinesModelCells, EditingJAndWhatCountsAsAChange) {
  TProject p;
  p.Show({RotorLine(0), RotorLine(1, 1, 0.01)});
  // Showing the lines may have marked the project as changed, so the flag is cleared before the
  // edits are judged.
  p.Mix->SetModified(false, p.Mix);
  struct TCase {
    std::string Text;
    int32_t J2;
  };
  // The last case depends on those before it: "x" cannot be read, and J keeps the 7 that "3.5"
  // left. Both readable forms of 7/2 are stored doubled as 7.
  for (const TCase& c : {TCase{"7/2", 7}, TCase{"3.5", 7}, TCase{"x", 7}}) {
    p.Model.SetEditText(TLines::colUpperJ, 1, c.Text);
    EXPECT_EQ(p.Model.Lines[0].Upper.J, c.J2) << c.Text;
  }
  // Editing a quantum number does not count as a change, whereas editing the position below does.
  EXPECT_FALSE(p.Model.Modified());
  EXPECT_FALSE(p.Mix->Modified());
  p.Model.SetEditText(TLines::colPosition, 2, "4.5");
  EXPECT_TRUE(p.Model.Modified());
  // The project holds the lines: it has changed too.
  EXPECT_TRUE(p.Mix->Modified());
}

// ---------------------------------------------------------------------------
// Sorting and the list's generation

TEST(LinesModelSort, OneRowSortsTheListARangeOnlyItself) {
  TProject p;
  p.Show({Plain(103, 1, "D"), Plain(102, 1, "C"), Plain(101, 1, "B"), Plain(100, 1, "A")});
  // Rows 2 and 3 hold 102 and 101. The sort by frequency exchanges these two and leaves 103 and
  // 100 in place, although the whole list is out of order.
  p.Model.Selection = {1, 2, 15, 3};
  p.Model.SortItemClick(0);
  const std::vector<double> range = {103, 101, 102, 100};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(p.Model.Lines[i].Line.Position, range[size_t(i)]);
  // One selected row is no range, so the same command now sorts all four lines.
  p.Model.Selection = {1, 2, 15, 2};
  const uint64_t g = p.Model.Generation();
  p.Model.SortItemClick(0);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(p.Model.Lines[i].Line.Position, 100 + i);
  // Row numbers remembered before the sort point at other lines now, and the changed generation is
  // how their holders can tell.
  EXPECT_NE(p.Model.Generation(), g);
}

// ---------------------------------------------------------------------------
// Assignment

uint32_t Format(const char* name) {
  // Any name other than "Measurement" gives the extended format. The numbers are read at the time
  // of the call, because they are 0 until the formats are registered.
  return std::strcmp(name, "Measurement") == 0 ? Global::CF_Measurement : Global::CF_MeasurementEx;
}

// Writes the eight bytes with the lowest first, whatever the byte order of the machine. For
// 114.25, which is 0x405C900000000000, that gives five zero bytes and then 90, 5C, 40.
void PutDouble(std::string& bytes, double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  for (int i = 0; i < 8; ++i)
    bytes += char((bits >> (8 * i)) & 0xFF);
}

TEST(LinesModelAssign, TheAssignButtonReadsTheClipboard) {
  TFoundPeak published;
  published.Clear();
  published.Position = 115.5;
  published.Second = 0.002;
  published.Intensity = 7;
  published.Fifth = 0.5;
  published.Source = "mine.spe";
  struct TCase {
    std::string Name;
    double Position, StdDev, Intensity;
    std::string Suffix, Error;
  };
  // A peak from the clipboard without a deviation is stored with 1, as in the foreign and the text
  // case. Text that is no number leaves the line with its position and its NaN.
  const std::vector<TCase> cases = {
      {"published", 115.5, 0.002, 7, " : mine.spe", ""},
      {"foreign", 114.25, 1, 1, " : other.spe", ""},
      {"text", 115.27, 1, 1, "", ""},
      {"bad", RLine(0), kNaN, 1, "", "abc is not a valid number"},
  };
  for (const TCase& c : cases) {
    TProject p;
    p.Model.SetI = true;
    p.Show({RotorLine(0)});
    TMemoryClipboard& clip = Clipboard::MemoryClipboard();
    clip.Clear();
    if (c.Name == "published") {
      Global::PeakMeasured(published, 0); // puts all three formats
    } else {
      // Registered by the first publication of a peak.
      if (Global::CF_Measurement == 0) Global::PeakMeasured(published, 0);
      // Takes away the formats of the peak just published, which would otherwise be read in place
      // of the data under test.
      clip.Clear();
      // The clipboard stays open until the end of this block, so all forms are put there in one
      // opening.
      Clipboard::TOpen open;
      if (c.Name == "foreign") {
        std::string bytes;
        PutDouble(bytes, 114.25);
        // The path follows the number and a four-letter tag and ends with a zero byte. Only the
        // file name, "other.spe", reaches the line's name.
        bytes += "MEAS/some/where/other.spe";
        bytes += '\0';
        clip.SetText("114.25");
        clip.SetData(Format("Measurement"), bytes.data(), bytes.size());
        std::string stamp;
        // A time stamp that differs from that of the last published peak shows that the data are
        // not this program's own. If the stamp were ignored, the line would get 115.5 and not
        // 114.25.
        PutDouble(stamp, Global::PeakTimeStamp - 1); // another program's
        clip.SetData(Format("MeasurementEx"), stamp.data(), stamp.size());
      } else {
        clip.SetText(c.Name == "text" ? "115.27" : "abc");
      }
    }
    EXPECT_EQ(Message([&] { p.Model.AssignButtonClick(); }),
              c.Error.empty() ? "(no exception)" : c.Error)
        << c.Name;
    const TLineW& l = p.Model.Lines[0];
    EXPECT_DOUBLE_EQ(l.Line.Position, c.Position) << c.Name;
    if (std::isnan(c.StdDev)) {
      EXPECT_TRUE(std::isnan(l.StdDev)) << c.Name;
    } else {
      EXPECT_DOUBLE_EQ(l.StdDev, c.StdDev) << c.Name;
    }
    if (c.Name == "published") {
      EXPECT_DOUBLE_EQ(l.Line.Strength, 7);
      EXPECT_DOUBLE_EQ(l.IStdDev, 0.5);
    }
    const std::string& name = l.Line.Name;
    if (!c.Suffix.empty()) {
      EXPECT_EQ(name.substr(name.size() - c.Suffix.size()), c.Suffix) << name;
    }
    // The failed case must not mark the list as changed either.
    EXPECT_EQ(p.Model.Modified(), c.Error.empty()) << c.Name;
  }
  // The memory clipboard is shared by the tests, so nothing is left on it.
  Clipboard::MemoryClipboard().Clear();
}

// Clear comes first so that the fields not set here, such as units and node, have defined values.
TFoundPeak Peak(double x, double sd = 0.001, const std::string& source = "spectrum.dat") {
  TFoundPeak peak;
  peak.Clear();
  peak.Position = x;
  peak.Second = sd;
  peak.Source = source;
  return peak;
}

TEST(LinesModelAssign, OnlyLinesAboveTheThresholdOfTheStrongestTakeAPeak) {
  TProject p;
  // The strongest selected line has strength 1, and the default threshold is a quarter of the
  // strongest: 0.3 takes the peak and 0.2 does not.
  p.Show({RotorLine(0, 1.0), RotorLine(1, 0.3), RotorLine(2, 0.2)});
  p.Model.Selection = {1, 1, 15, 3};
  p.Model.AssignLines(Peak(5), false);
  EXPECT_DOUBLE_EQ(p.Model.Lines[0].StdDev, 0.001);
  EXPECT_DOUBLE_EQ(p.Model.Lines[1].StdDev, 0.001);
  EXPECT_TRUE(p.Model.IsUnassigned(2));
  EXPECT_DOUBLE_EQ(p.Model.Lines[2].Line.Position, RLine(2));
  EXPECT_TRUE(p.Model.Modified());
}

TEST(LinesModelAssign, MeasuredPeaksThatAreNotAssignedAutomatically) {
  struct TCase {
    std::string Name;
    bool Auto;
    std::string Source;
    bool OwnNode, FromButton, Assigned;
  };
  // Auto off and a calculated source hold back a peak that arrives by itself, but the button
  // overrides the calculated source. A peak that belongs to the line's own model is refused even
  // from the button.
  const std::vector<TCase> cases = {
      {"auto", true, "spectrum.dat", false, false, true},
      {"auto off", false, "spectrum.dat", false, false, false},
      {"calculated", true, "Calculated", false, false, false},
      {"calculated from the button", true, "Calculated", false, true, true},
      {"own model", true, "spectrum.dat", true, true, false},
  };
  for (const TCase& c : cases) {
    TProject p;
    p.Model.Auto = c.Auto;
    TSimulation* sim = p.Mix->GetSimulation(0);
    TLineW w = RotorLine(3);
    // The line's blocks, so that the peak's node can be one of its owners.
    std::unique_ptr<TEigenvalues> lower = BlockWithEnergies(p.r.Man, 6, 1, {0});
    w.Line.Lower = lower.get();
    p.Show({w});
    TFoundPeak peak = Peak(16.1, 0.001, c.Source);
    // The peak gets the units of the plot, so that no conversion enters into whether it is taken.
    peak.Units = sim->GetUnits(TSimulation::sPlotUnits);
    if (c.OwnNode) peak.Node = p.r.Mol;
    p.Model.AssignLines(peak, c.FromButton);
    EXPECT_EQ(!p.Model.IsUnassigned(0), c.Assigned) << c.Name;
    // The block is destroyed before the project, as it was declared later, so the line must let go
    // of it first.
    p.Model.Lines[0].Line.Lower = nullptr;
  }
}

TEST(LinesModelAssign, ZeroDeviationsAreStoredAsOneAndUnassigningExcludes) {
  TProject p;
  p.Model.SetI = true;
  p.Show({RotorLine(0)});
  TFoundPeak peak = Peak(4.1, 0);
  peak.Intensity = 5;
  peak.Fifth = 0;
  p.Model.AssignLine(0, peak);
  // A deviation of 0 marks a line as excluded, as the end of this test shows, so storing the
  // peak's 0 as it is would leave the line unassigned. The same 1 is used for the intensity.
  EXPECT_DOUBLE_EQ(p.Model.Lines[0].StdDev, 1);
  EXPECT_DOUBLE_EQ(p.Model.Lines[0].IStdDev, 1);
  EXPECT_DOUBLE_EQ(p.Model.Lines[0].Line.Strength, 5);
  // UnassignLine counts rows from 1, whereas AssignLine above takes the index from 0: both calls
  // mean the same line.
  p.Model.UnassignLine(1, false);
  EXPECT_EQ(p.Model.Lines[0].StdDev, 0);
  EXPECT_EQ(p.Model.Lines[0].LineType(), TLineType::ltExcluded);
  EXPECT_EQ(TLinesModel::StdDevLook(p.Model.Lines[0].StdDev), TStdDevLook::Empty);
}

// ---------------------------------------------------------------------------
// Nearest peaks, suppression, unused states

TEST(LinesModelNearest, NearestTakesTheSelectionOrTheWholeListAndResetUndoesIt) {
  TProject p;
  p.Model.AcceptText = "0.001";
  p.Show({RotorLine(0), RotorLine(1), RotorLine(2), RotorLine(3)});
  // All offsets are at most 3e-4, inside the window of 0.001, and the lines are about 4 apart, so
  // each line has exactly one peak within reach.
  const std::vector<double> x = {RLine(0) + 2e-4, RLine(1) + 3e-4, RLine(2) - 2e-4,
                                 RLine(3) + 1e-4};
  p.Peaks(x);
  // A range: only its lines.
  p.Model.Selection = {1, 2, 15, 3};
  p.Model.NearestButtonClick(&p);
  // The peaks for the first and last line are within reach too; these lines are left alone because
  // they lie outside the selected rows.
  EXPECT_TRUE(p.Model.IsUnassigned(0));
  EXPECT_NEAR(p.Model.Lines[1].Line.Position, x[1], 1e-12);
  EXPECT_NEAR(p.Model.Lines[2].Line.Position, x[2], 1e-12);
  EXPECT_TRUE(p.Model.IsUnassigned(3));
  EXPECT_TRUE(p.Model.CanResetNearest());
  p.Model.ResetNearestItemClick();
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(p.Model.IsUnassigned(i)) << i;
    // Undoing restores the calculated position as well as the missing deviation.
    EXPECT_NEAR(p.Model.Lines[i].Line.Position, RLine(i), 1e-12) << i;
  }
  // One row: the whole list.
  p.Model.Selection = {1, 2, 15, 2};
  p.Model.NearestButtonClick(&p);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_NEAR(p.Model.Lines[i].Line.Position, x[size_t(i)], 1e-12) << i;
  // A reorder: the remembered assignment points at other lines now.
  p.Model.SortItemClick(4);
  // The undo is given up after a sort, since it would put old positions into the wrong rows.
  EXPECT_FALSE(p.Model.CanResetNearest());
}

TEST(LinesModelNearest, ReassignTouchesAssignedLinesOnly) {
  TProject p;
  p.Model.AcceptText = "0.001";
  p.Show({RotorLine(0, 1, 0.01), RotorLine(1)});
  const std::vector<double> x = {RLine(0) + 2e-4, RLine(1) + 3e-4};
  p.Peaks(x);
  p.Model.ReassignNearestItemClick();
  EXPECT_NEAR(p.Model.Lines[0].Line.Position, x[0], 1e-12);
  // The second line has a peak within 3e-4 and is still passed over, because it had no assignment
  // to renew.
  EXPECT_TRUE(p.Model.IsUnassigned(1));
  EXPECT_NEAR(p.Model.Lines[1].Line.Position, RLine(1), 1e-12);
}

TEST(LinesModelNearest, ABadAcceptanceWindowChangesNothing) {
  TProject p;
  p.Model.AcceptText = "x";
  p.Show({RotorLine(0, 1, 0.01)});
  p.Peaks({RLine(0)});
  // The accept text is read before anything is touched, so the line, the undo state and the peak
  // list are as they were.
  EXPECT_NE(Message([&] { p.Model.NearestButtonClick(&p); }), "");
  EXPECT_NE(Message([&] { p.Model.SuppressAssignedItemClick(); }), "");
  EXPECT_FALSE(p.Model.CanResetNearest());
  EXPECT_EQ(Global::ActiveLineList(false)->X.size(), 1u);
}

TEST(LinesModelNearest, SuppressRemovesThePeaksOfAssignedLines) {
  TProject p;
  p.Model.AcceptText = "0.001";
  p.Show({RotorLine(0, 1, 0.01), RotorLine(1), RotorLine(2, 1, 0.01)});
  // The accept text is valid here, so the missing line list is what gets reported.
  EXPECT_EQ(Message([&] { p.Model.SuppressAssignedItemClick(); }), "No overlay linelist");
  // R(2)'s peak is outside the window.
  TExperimentalPlot* L = p.Peaks({RLine(0) + 5e-4, RLine(1), RLine(2) + 0.01, 30});
  p.Model.Selection = {1, 1, 15, 3};
  p.Model.SuppressAssignedItemClick();
  // Only the first of the four peaks goes. The second belongs to an unassigned line, the third is
  // 0.01 away from its line with a window of 0.001, and 30 is near no line.
  ASSERT_EQ(L->X.size(), 3u);
  EXPECT_NEAR(L->X[0], RLine(1), 1e-12);
  EXPECT_NEAR(L->X[1], RLine(2) + 0.01, 1e-12);
}

TEST(LinesModelStates, DeleteUnusedDeletesTheStateNoLineUses) {
  TProject p;
  TRotorState* b = p.r.AddState(p.r.Man, "B");
  TManifold* other = p.r.AddManifold("Excited");
  p.r.AddState(other, "C");
  // States were added after the project had been set up, so the properties are checked again
  // before the model works with them.
  p.Mix->CheckProperties();
  p.Show({RotorLine(0), RotorLine(1)});
  p.Model.DeleteUnusedItemClick();
  EXPECT_TRUE(other->States.empty());
  // The rotor's levels are X's; B shares its manifold but no level.
  (void)b;
  // The command must leave the state that the lines use, which is X in this manifold.
  ASSERT_FALSE(p.r.Man->States.empty());
  EXPECT_EQ(p.r.Man->States[0], p.r.State);

  // A level that is not there stops it before anything goes.
  TProject q;
  TManifold* kept = q.r.AddManifold("Excited");
  q.r.AddState(kept, "C");
  q.Mix->CheckProperties();
  TLineW w = RotorLine(0);
  // J = 40 is held as 80, while the project allows 60, so the level cannot be found.
  w.Upper.J = 2 * 40; // beyond the molecule's Jmax of 30
  w.Lower.J = 2 * 39;
  q.Show({w});
  EXPECT_EQ(Message([&] { q.Model.DeleteUnusedItemClick(); }), "Observation not found");
  // All lines are looked up before the first deletion. Deleting while looking would have cost the
  // state C before the error came.
  EXPECT_EQ(kept->States.size(), 1u);
}

// ---------------------------------------------------------------------------
// The stored element

TEST(LinesModelStored, TheStoredWindowRoundTrips) {
  TProject p;
  // Gives the project a LineWindow element, the one in which the window's state is stored.
  p.StoreElement();
  p.Mix->SetQuantumNumberFormat(TQuantumNumberFormat::qft2J);
  p.Show({RotorLine(0, 1, 0.01), RotorLine(1, 0.5, kInf), RotorLine(2, 0.2, -kInf)});
  TLinesModel& m = p.Model;
  // This and the settings below differ from the defaults, so a value that was not stored or not
  // read back shows up.
  m.Selection = {1, 2, 15, 3};
  m.MinIntensity = 0.125;
  m.MinAssignedIntensity = 0.375;
  m.DefaultSortOrder = "Upper State";
  m.SetI = true;
  m.Advanced = true;
  m.FitStyle = TFitStyle::fsScaledI;
  m.Auto = false;
  m.nLinesToShow = 7;
  m.AcceptText = "0.02";
  m.UpdateGrid();
  LineWindow::WriteBack(p.Mix, m);
  // Writing back hands the state to the project, so the model no longer counts as changed.
  EXPECT_FALSE(m.Modified());

  std::unique_ptr<TLineNoForm> stored(LineNoForm::LoadLineNoForm(p.Mix));
  TLinesModel back;
  back.SetMixture(p.Mix);
  back.LoadFrom(*stored);
  ASSERT_EQ(back.NLines(), 3);
  // Comparing the text form covers all rows at once; the infinite deviation is checked separately,
  // as a mark that has to survive being written as text.
  EXPECT_EQ(back.Lines.ToString(), m.Lines.ToString());
  EXPECT_EQ(back.Lines[1].StdDev, kInf);
  EXPECT_EQ(back.Selection.Top, 2);
  EXPECT_EQ(back.Selection.Bottom, 3);
  EXPECT_DOUBLE_EQ(back.MinIntensity, 0.125);
  EXPECT_DOUBLE_EQ(back.MinAssignedIntensity, 0.375);
  EXPECT_EQ(back.DefaultSortOrder, "Upper State");
  EXPECT_TRUE(back.SetI);
  EXPECT_TRUE(back.Advanced);
  EXPECT_FALSE(back.Auto);
  EXPECT_EQ(back.FitStyle, TFitStyle::fsScaledI);
  EXPECT_EQ(back.nLinesToShow, 7);
  EXPECT_EQ(back.AcceptText, "0.02");
  // The column count is not set directly: 17 results from the restored SetI, Advanced and fit
  // style.
  EXPECT_EQ(back.ColCount(), 17);

  // A one-cell selection is stored as -1, -1 and restores as the default.
  m.Selection = {3, 2, 3, 2};
  LineWindow::WriteBack(p.Mix, m);
  stored.reset(LineNoForm::LoadLineNoForm(p.Mix));
  // The stored -1 means that no range was selected. Loading must turn it into the default row 1
  // and not take it for a row number.
  EXPECT_EQ(stored->GetSetting(TLineNoForm::sFirstLine), -1);
  EXPECT_EQ(stored->GetSetting(TLineNoForm::sLastLine), -1);
  TLinesModel again;
  again.SetMixture(p.Mix);
  again.LoadFrom(*stored);
  EXPECT_EQ(again.Selection.Top, 1);
  EXPECT_EQ(again.Selection.Bottom, 1);
}

// Parses XML text by way of a memory stream. Writing leaves the position at the end, so without
// the return to 0 the reader would find nothing.
std::unique_ptr<TXMLDocument> Parse(const std::string& text) {
  TMemoryStream s;
  s.Write(text.data(), int32_t(text.size()));
  s.SetPosition(0);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, s);
  return doc;
}

TEST(LinesModelStored, TheElementAsTheWindowWritesItAndOlderForms) {
  const std::string rows =
      "Rotor\tGround\t1\t1\t1\tGround\t0\t0\t1\t4\t0.01\t1\t0\tR(0)\tX 1 - X 0";
  struct TCase {
    std::string Attributes, Children;
    TFitStyle Style;
    double MinIntensity, MinAssigned;
    std::string Log;
  };
  const std::vector<TCase> cases = {
      // The window: the list's entry text, "" for the first entry.
      {"FitStyle=\"Unweighted Position Fit\"",
       "<Parameter Name=\"MinAssignedIntensity\" Value=\"0.5\"/>", TFitStyle::fsUnwtPosition, 0.05,
       0.5, ""},
      {"FitStyle=\"\"", "", TFitStyle::fsPosition, 0.05, 0.25, ""},
      // Files of the node without the window: value names, the text threshold.
      {"FitStyle=\"fsUnWtI\" MinAssignedIntensityIndex=\"0.4\"", "", TFitStyle::fsUnWtI, 0.05, 0.4,
       ""},
      // A threshold that is no number keeps its default and costs nothing else.
      {"FitStyle=\"Fit Intensity\"", "<Parameter Name=\"MinIntensity\" Value=\"abc\"/>",
       TFitStyle::fsI, 0.05, 0.25, "Bad number:abc"},
  };
  for (const TCase& c : cases) {
    // The list text begins with a line break, written as a character reference inside the
    // attribute, and then has one row. FirstLine and LastLine select this row.
    auto doc = Parse("<Mixture Version=\"10.1.200\"><FormSettings Name=\"LineWindow\" " +
                     c.Attributes + " FirstLine=\"1\" LastLine=\"1\" Lines=\"&#10;" + rows + "\">" +
                     c.Children + "</FormSettings></Mixture>");
    LogCapture log;
    std::unique_ptr<TLineNoForm> f(LineNoForm::LoadLineNoForm(doc.get()));
    EXPECT_EQ(f->GetFitStyle(), c.Style) << c.Attributes;
    EXPECT_DOUBLE_EQ(f->GetParameter(TLineNoForm::pMinIntensity), c.MinIntensity);
    EXPECT_DOUBLE_EQ(f->GetParameter(TLineNoForm::pMinAssignedIntensity), c.MinAssigned);
    if (!c.Log.empty()) {
      // The bad threshold is reported exactly once, and the checks around it show that the fit
      // style and the lines of the same element were still loaded.
      EXPECT_EQ(log.Count(c.Log), 1) << log.Text();
    }
    TLinesModel m;
    m.LoadFrom(*f);
    ASSERT_EQ(m.NLines(), 1) << c.Attributes;
    EXPECT_EQ(m.Lines[0].Line.Position, 4);
    EXPECT_EQ(m.Selection.Bottom, 1);
  }
}

} // namespace

namespace {

using namespace LinesFixture;

TEST(LinesModelOptions, TheDialogChangesAllOptionsOrNone) {
  TLinesModel m;
  // The dialog works on a copy of the options with the numbers as text, so nothing reaches the
  // model until they are handed back.
  TLineOptions o = m.LoadOptionsDialog();
  EXPECT_EQ(o.MinIntensity, "0.05");
  EXPECT_EQ(o.DefaultSortOrder, "Frequency");
  EXPECT_EQ(TLinesModel::SortOrderChoices(),
            (std::vector<std::string>{"Frequency", "Branch", "Upper State", "Lower State",
                                      "Strength", "Width", "Standard Deviation", "Name"}));
  o.ShowLines = 4;
  o.MinIntensity = "0.5";
  o.DiscardZeroIntensity = false;
  o.DiscardDuplicates = false;
  o.DefaultSortOrder = "Name";
  // Only one field is bad while the others hold valid new values. These must not reach the model
  // either, so all the text has to be read before the first option is set.
  for (const char* bad : {"abc", ""}) {
    TLineOptions b = o;
    b.MinAssignedIntensity = bad;
    EXPECT_EQ(Message([&] { m.UnloadOptionsDialog(b, false); }), std::string("Bad number:") + bad);
    EXPECT_DOUBLE_EQ(m.MinIntensity, 0.05);
    EXPECT_EQ(m.nLinesToShow, 10);
    EXPECT_TRUE(m.DiscardDuplicates);
  }
  m.UnloadOptionsDialog(o, false);
  EXPECT_DOUBLE_EQ(m.MinIntensity, 0.5);
  EXPECT_EQ(m.nLinesToShow, 4);
  // The dialog asks about discarding and the model stores keeping, so the flag is inverted on the
  // way.
  EXPECT_TRUE(m.KeepZeroIntensity);
  EXPECT_FALSE(m.DiscardDuplicates);
  EXPECT_EQ(m.DefaultSortOrder, "Name");
  // Name is the last of the eight sort orders, counted from 0.
  EXPECT_EQ(m.DefaultSortIndex(), 7);
}

TEST(LinesModelRename, ARenameAsksBeforeTheLabelsChange) {
  for (bool yes : {true, false}) {
    TProject p;
    p.Show({RotorLine(0), RotorLine(1)});
    TScriptedPrompts prompts;
    prompts.Answers = {yes};
    Prompts::SetPrompts(&prompts);
    // The node has its new name before the model is asked, so the old name has to be passed along
    // to find the rows that carry it.
    p.r.Man->SetName("Lower");
    p.Model.ConsiderRename(p.r.Man, "Ground");
    Prompts::SetPrompts(nullptr);
    ASSERT_EQ(prompts.Asked.size(), 1u);
    EXPECT_NE(prompts.Asked[0].find("Update linelist to reflect name change?"), std::string::npos);
    // The rows hold the manifold's name as text and not a link to the node, so with No they keep
    // "Ground".
    EXPECT_EQ(p.Model.Lines[0].Lower.Manifold, yes ? "Lower" : "Ground");
  }
}

} // namespace

namespace {

using namespace LinesFixture;

TEST(LinesModelSeams, TheWindowsModelTakesMeasuredPeaksAndServesTheFits) {
  TProject p;
  p.Show({RotorLine(0, 1), RotorLine(1, 0.1)});
  p.Model.Selection = {1, 1, 15, 2};
  // The shell finds the window's model through this hook. It has to be reset at the end, as it
  // captures the local project.
  LineWindow::WindowModelHook = [&] { return &p.Model; };
  TShellServices& shell = DocumentShell::Instance();
  EXPECT_EQ(shell.WindowLines(), &p.Model.Lines);
  // Lines are listed but none is assigned yet, so there is nothing for a fit to use.
  EXPECT_FALSE(shell.LineWindowHasObservations());
  TFoundPeak peak;
  peak.Clear();
  peak.Position = 4.001;
  peak.Second = 0.002;
  shell.AssignLines(peak);
  EXPECT_DOUBLE_EQ(p.Model.Lines[0].StdDev, 0.002);
  EXPECT_TRUE(p.Model.IsUnassigned(1)); // below a quarter of the strongest
  EXPECT_TRUE(shell.LineWindowHasObservations());
  shell.LoadLineWindowObservations("", TObsType::obLine, TTakeWeight::tkObs, false);
  ASSERT_TRUE(Obs::Observations);
  // Only the first of the two lines was assigned, so the fit gets a single observation.
  EXPECT_EQ(Obs::Observations->size(), 1u);
  // The plotters' requests reach the same model.
  ASSERT_TRUE(LineForm::UnassignLineHook);
  LineForm::UnassignLineHook(1, false);
  EXPECT_TRUE(p.Model.IsUnassigned(0));
  LineWindow::WindowModelHook = nullptr;
  EXPECT_EQ(shell.WindowLines(), nullptr);
  // The observations are global and would otherwise be seen by later tests.
  Obs::ClearObservations();
}

} // namespace

namespace {

using namespace LinesFixture;

TEST(LinesModelAssign, AnAssignmentIsPartOfTheDiscardQuestion) {
  TProject p;
  p.Show({RotorLine(0)});
  // Clears the flag that setting up the project may have left, so the first call has no reason to
  // ask.
  p.Mix->SetThisModified(false);
  TScriptedPrompts prompts;
  Prompts::SetPrompts(&prompts);
  EXPECT_TRUE(p.Doc.OKToChange(true, false));
  EXPECT_TRUE(prompts.Asked.empty());
  TFoundPeak peak;
  peak.Clear();
  peak.Position = 4.0001;
  peak.Second = 0.001;
  p.Model.AssignLine(0, peak);
  prompts.Answers = {false};
  // The answer No to the discard question means that the document must not be changed, so the
  // result is false.
  EXPECT_FALSE(p.Doc.OKToChange(true, false));
  // Reset before the checks, since an ASSERT that fails returns from the test and would leave the
  // global pointing at a destroyed object.
  Prompts::SetPrompts(nullptr);
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_NE(prompts.Asked[0].find("changed: discard?"), std::string::npos) << prompts.Asked[0];
}

} // namespace
