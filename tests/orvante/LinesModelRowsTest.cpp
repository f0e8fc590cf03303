// The lines window's row commands on the model: copying and saving in the
// text forms, clearing, moving, discarding, the difference of two lines,
// marks, recalculation, zooming and the J+/J- stepping of the rotor's R
// lines, whose positions are the closed form 2B(J+1) - 4D(J+1)^3.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/FitCycle.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/PlotOC.h"
#include "orvante/fit/LineList.h"
#include "orvante/molecules/linear/HundAMoments.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Peaks.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/LinearRotor.h"
#include "tests/orvante/LinesFixture.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include <climits>

namespace {

using namespace LinesFixture;

// Installs scripted prompts in a global and takes them out again at the end of the scope, before P
// is destroyed. The destructor does not restore earlier prompts.
struct TScripted {
  TScripted() { Prompts::SetPrompts(&P); }
  ~TScripted() { Prompts::SetPrompts(nullptr); }
  TScriptedPrompts P;
};

// Reads the text form through the clipboard interface, so the tests see what another reader of the
// clipboard would get.
std::string ClipboardText() {
  TMemoryStream s;
  TClipboard& c = Clipboard::Current();
  c.GetData(c.TextFormat(), s);
  return s.DataString();
}

// The positions in list order, which lets a test check the surviving lines and their order with
// one comparison.
std::vector<double> Positions(const TLinesModel& m) {
  std::vector<double> x;
  for (int32_t i = 0; i < m.NLines(); ++i)
    x.push_back(m.Lines[i].Line.Position);
  return x;
}

TEST(LinesModelRows, CopyTakesTheSelectionSaveTheWholeList) {
  TProject p;
  p.Show({RotorLine(0, 1, 0.01), RotorLine(1), RotorLine(2)});
  // Selection is left column, top row, right column, bottom row, and its rows count from 1.
  // CopyText counts lines from 0, so the selected row 2 is compared with CopyText of 1 to 1.
  p.Model.Selection = {1, 2, 15, 2};
  struct TCase {
    TLineListType Type;
  };
  for (TLineListType t : {TLineListType::llStandard, TLineListType::llBranch}) {
    p.Model.CopyButtonClick(t);
    EXPECT_EQ(ClipboardText(), p.Model.CopyText(t, 1, 1));
  }
  EXPECT_NE(p.Model.CopyText(TLineListType::llBranch, 1, 1),
            p.Model.CopyText(TLineListType::llStandard, 1, 1));

  TTempFolder dir;
  const std::string file = dir.File("lines.lin");
  const std::string whole = p.Model.CopyText(TLineListType::llStandard, 0, 2);
  TScripted s;
  s.P.Files = {file};
  ASSERT_TRUE(p.Model.SavetofileItemClick(TLineListType::llStandard));
  EXPECT_EQ(TTempFolder::Read(file), whole);
  // A successful save also makes the file the current observation file, which the failed save at
  // the end must not change.
  EXPECT_EQ(LogUnit::Dispatcher().ObsFileName(), file);
  // An existing file: Yes appends, No overwrites, Cancel writes nothing.
  struct TAnswer {
    TPromptButton Button;
    std::string After;
  };
  // The cases build on each other: after the first save the file holds one copy, Yes makes it two,
  // No brings it back to one and Cancel leaves that one. In another order the expected contents
  // would be different.
  for (const TAnswer& a :
       {TAnswer{TPromptButton::pbYes, whole + whole}, TAnswer{TPromptButton::pbNo, whole},
        TAnswer{TPromptButton::pbCancel, whole}}) {
    s.P.Files = {file};
    s.P.Buttons = {a.Button};
    // The record of questions is emptied so that back() below can only be one asked by this click.
    s.P.Asked.clear();
    p.Model.SavetofileItemClick(TLineListType::llStandard);
    ASSERT_FALSE(s.P.Asked.empty());
    EXPECT_NE(s.P.Asked.back().find("File exists - append to file instead of overwriting?"),
              std::string::npos);
    EXPECT_EQ(TTempFolder::Read(file), a.After);
  }
  // A folder that cannot be written keeps the observation file name.
  s.P.Files = {dir.File("missing/folder/x.lin")};
  // Message returns "(no exception)" when nothing is thrown, so the comparison demands an
  // exception without fixing its wording.
  EXPECT_NE(Message([&] { p.Model.SavetofileItemClick(TLineListType::llStandard); }),
            "(no exception)");
  EXPECT_EQ(LogUnit::Dispatcher().ObsFileName(), file);
}

TEST(LinesModelRows, ClearAsksOnlyForAssignedLinesFromTheButton) {
  TProject p;
  p.Show({RotorLine(0, 1, 0.01), RotorLine(1, 1, 0.02), RotorLine(2, 1, 0.03), RotorLine(3)});
  TScripted s;
  s.P.Answers = {false};
  EXPECT_FALSE(p.Model.ClearButtonClick(true));
  // Three of the four lines have a finite deviation. R(3) has the default NaN, which counts as
  // unassigned, so the question speaks of 3 lines.
  ASSERT_EQ(s.P.Asked.size(), 1u);
  EXPECT_NE(s.P.Asked[0].find("3 assigned lines - are you sure you want to delete them?"),
            std::string::npos);
  EXPECT_EQ(p.Model.NLines(), 4);
  s.P.Answers = {true};
  EXPECT_TRUE(p.Model.ClearButtonClick(true));
  EXPECT_EQ(p.Model.NLines(), 0);
  EXPECT_FALSE(p.Model.GridShowsLines);
  p.Show({RotorLine(0, 1, 0.01)});
  s.P.Asked.clear();
  // With false the assigned line goes without a question, as when the call does not come from the
  // button.
  EXPECT_TRUE(p.Model.ClearButtonClick(false));
  EXPECT_TRUE(s.P.Asked.empty());
  EXPECT_EQ(p.Model.NLines(), 0);
}

TEST(LinesModelRows, MovingRows) {
  struct TCase {
    std::string Name;
    int32_t Top, Bottom;
    std::vector<int32_t> Order; // J of the rows after the move
    int32_t NewTop;
  };
  // Top and Bottom are rows from 1. For "up", rows 3 and 4 hold J = 2 and 3 and change places with
  // J = 1 above them, giving 0, 2, 3, 1, 4, and the selection follows the block to row 2. A block
  // already at the edge stays where it is.
  const std::vector<TCase> cases = {
      {"up at row 1", 1, 2, {0, 1, 2, 3, 4}, 1},
      {"up", 3, 4, {0, 2, 3, 1, 4}, 2},
      {"down at the end", 4, 5, {0, 1, 2, 3, 4}, 4},
      {"down", 2, 3, {0, 3, 1, 2, 4}, 3},
      {"top", 3, 4, {2, 3, 0, 1, 4}, 1},
  };
  for (const TCase& c : cases) {
    TProject p;
    p.Show({RotorLine(0), RotorLine(1), RotorLine(2), RotorLine(3), RotorLine(4)});
    p.Model.Selection = {1, c.Top, 15, c.Bottom};
    // rfind with position 0 tests for a prefix, so "up at row 1" and "up" both use the same
    // button.
    if (c.Name.rfind("up", 0) == 0)
      p.Model.MoveUpButtonClick();
    else if (c.Name.rfind("down", 0) == 0)
      p.Model.MoveDownButtonClick();
    else
      p.Model.MoveTopButtonClick();
    // The quantum number is held as 2J, so the expected J is doubled.
    for (int32_t i = 0; i < 5; ++i)
      EXPECT_EQ(p.Model.Lines[i].Lower.J, 2 * c.Order[size_t(i)]) << c.Name << " " << i;
    EXPECT_EQ(p.Model.Selection.Top, c.NewTop) << c.Name;
  }
}

TEST(LinesModelRows, DiscardsLeaveAssignedLines) {
  struct TCase {
    std::string Name;
    std::vector<double> Kept;
  };
  // R(0) assigned and weak, R(1) unassigned and weak, R(2) strong, R(3)
  // excluded with a negative std dev, R(4) marked for the search.
  const std::vector<TCase> cases = {
      {"low", {RLine(0), RLine(2), RLine(3), RLine(4)}},
      {"outside", {RLine(0), RLine(1), RLine(2)}},
      {"unset", {RLine(0), RLine(4)}},
  };
  for (const TCase& c : cases) {
    TProject p;
    // The threshold matters to the "low" case only: R(0) and R(1) both have strength 0.001, below
    // 0.05 of the strongest, but R(0) has a deviation and stays.
    p.Model.MinIntensity = 0.05;
    p.Show({RotorLine(0, 0.001, 0.01), RotorLine(1, 0.001), RotorLine(2, 1, kNaN),
            RotorLine(3, 1, -0.5), RotorLine(4, 1, kInf)});
    if (c.Name == "low")
      p.Model.DiscardLowIntensity();
    else if (c.Name == "outside")
      p.Model.DiscardOutside(RLine(2) + 0.1, RLine(0) - 0.1); // either order
    else
      p.Model.DeleteUnassignedClick();
    // Exact comparison is right here, since a discard removes rows and does not recompute the
    // positions of the others.
    EXPECT_EQ(Positions(p.Model), c.Kept) << c.Name;
  }
}

TEST(LinesModelRows, TheDifferenceGoesToTheClipboardInTwoForms) {
  TProject p;
  p.Show({Plain(100.25, 1, "A"), Plain(100.3, 1, "B"), Plain(100.5, 1, "C")});
  TScripted s;
  // A single selected row has no difference, so the click explains the button instead.
  p.Model.Selection = {1, 2, 15, 2};
  p.Model.MinusButtonClick();
  ASSERT_EQ(s.P.Asked.size(), 1u);
  EXPECT_NE(
      s.P.Asked[0].find("The button takes the difference between the first and last selected line"),
      std::string::npos);
  p.Model.Selection = {1, 1, 15, 3};
  TMemoryClipboard& clip = Clipboard::MemoryClipboard();
  // The open count is compared before and after, so that the click leaves no clipboard opening
  // behind.
  const int32_t opens = clip.OpenCount();
  p.Model.MinusButtonClick();
  // The difference is 100.5 - 100.25; row 2 between them plays no part. Both numbers are exact in
  // binary, so the 0.25 is exact too.
  EXPECT_EQ(p.Model.DifferenceText, MathSup::DToSM(0.25, 12, 4));
  EXPECT_EQ(ClipboardText(), "0.25");
  TMemoryStream bytes;
  // The second form is the bare double in eight bytes. The expected string is built with an
  // explicit length, because a plain literal would end at its first zero byte.
  ASSERT_TRUE(clip.GetData(LineWindow::CF_Difference, bytes));
  const std::string b = bytes.DataString();
  ASSERT_EQ(b.size(), 8u);
  // Little-endian IEEE 0.25: exponent 0x3FD, no mantissa.
  EXPECT_EQ(b, std::string("\0\0\0\0\0\0\xD0\x3F", 8));
  EXPECT_EQ(clip.OpenCount(), opens);

  p.Model.AcceptText = "x";
  // This project has no overlay either, and yet the complaint is about the accept text: that is
  // checked before the line list is looked for.
  EXPECT_EQ(Message([&] { p.Model.CountDifferencesItemClick(); }), "Bad accept window:x");
}

TEST(LinesModelRows, CountDifferencesWritesTheHistogram) {
  TProject p;
  p.Show({RotorLine(0), RotorLine(1)});
  p.Model.Selection = {1, 1, 15, 2};
  p.Model.AcceptText = "0.5";
  EXPECT_EQ(Message([&] { p.Model.CountDifferencesItemClick(); }), "No overlay linelist");
  std::vector<double> x;
  // Ten peaks nearly 4 apart give the histogram differences to count; only the fact that something
  // is logged is checked.
  for (int32_t J = 0; J < 10; ++J)
    x.push_back(RLine(J));
  p.Peaks(x);
  LogCapture log;
  p.Model.CountDifferencesItemClick();
  EXPECT_FALSE(log.Text().empty());
}

TEST(LinesModelRows, MarksKeepAssignedLines) {
  struct TCase {
    TLineType Type;
    double Unassigned;
  };
  for (const TCase& c : {TCase{TLineType::ltAutoFit, kInf}, TCase{TLineType::ltCheck, -kInf},
                         TCase{TLineType::ltExcluded, kNaN}}) {
    TProject p;
    // The second line starts out marked for the search, which counts as unassigned, so each of the
    // three marks may replace it. The first line has a real deviation and must keep it.
    p.Show({RotorLine(0, 1, 0.01), RotorLine(1, 1, kInf)});
    p.Model.Selection = {1, 1, 15, 2};
    p.Model.MarkForAutofitItemClick(c.Type);
    EXPECT_EQ(p.Model.Lines[0].StdDev, 0.01);
    const double v = p.Model.Lines[1].StdDev;
    // NaN is not equal to itself, so the excluded case needs isnan.
    if (std::isnan(c.Unassigned)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_EQ(v, c.Unassigned);
    }
  }
}

TEST(LinesModelRows, CDPlotMarksOnePeakPerSelectedLine) {
  TProject p;
  p.Show({RotorLine(0), RotorLine(1), RotorLine(2), RotorLine(3)});
  // Rows 2 to 4 hold R(1) to R(3).
  p.Model.Selection = {1, 2, 15, 4};
  // Without a plot to hang a diagram on nothing happens.
  EXPECT_EQ(LoomisWood::FindLoomisWood(), nullptr);
  // There is no overlay yet, so this click has to return without making a diagram; the second
  // click has one to attach it to.
  p.Model.CDplotClick();
  p.Peaks({RLine(0), RLine(1)});
  p.Model.CDplotClick();
  TLoomisWood* lw = LoomisWood::FindLoomisWood();
  ASSERT_NE(lw, nullptr);
  EXPECT_EQ(lw->GetSetting(3), 4);
  EXPECT_TRUE(lw->GetFlag(6));
  EXPECT_TRUE(lw->GetFlag(1));
  TPeaks& peaks = lw->Peaks();
  ASSERT_EQ(peaks.GetNPeaks(), 3);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(peaks.GetPeak(k).Measured, RLine(k + 1)) << k;
    // Actual numbers the selected lines from 0, so it starts at 0 for R(1) although that line is
    // in row 2.
    EXPECT_DOUBLE_EQ(peaks.GetPeak(k).Actual, k) << k;
  }
}

TEST(LinesModelRows, UpdateRecalculatesOnlyUnassignedRows) {
  TProject p;
  TLineW assigned = RotorLine(0, 1, 0.01), open = RotorLine(1, 1, kInf);
  // Both lines are put at a position that the model cannot give, so it shows which of them was
  // recalculated: the unassigned one returns to R(1) at 7.99968.
  assigned.Line.Position = open.Line.Position = 1000;
  p.Show({assigned, open});
  p.Model.Selection = {1, 1, 15, 2};
  p.Model.UpdateButtonClick();
  EXPECT_EQ(p.Model.Lines[0].Line.Position, 1000);
  EXPECT_NEAR(p.Model.Lines[1].Line.Position, RLine(1), 1e-9);
}

TEST(LinesModelRows, ShowZoomsToTheSelectionOrCentresOneRow) {
  TProject p;
  p.Show({RotorLine(0), RotorLine(1), RotorLine(4)});
  double centred = 0;
  PlotForm::CentrePlotHook = [&](double x, TResonanceUnits) { centred = x; };
  p.Model.Selection = {1, 1, 15, 3};
  p.Model.ShowButtonClick();
  TSimulation* sim = p.Mix->GetSimulation(0);
  // The distance between the outer lines is 15.99504, and 5 % of it, about 0.8, is added at each
  // end: the plot runs from about 3.2 to 20.8.
  const double w = RLine(4) - RLine(0);
  EXPECT_NEAR(sim->GetParameter(TSimulation::pFmin), RLine(0) - 0.05 * w, 1e-12);
  EXPECT_NEAR(sim->GetParameter(TSimulation::pFmax), RLine(4) + 0.05 * w, 1e-12);
  p.Model.Selection = {1, 2, 15, 2};
  p.Model.ShowButtonClick();
  EXPECT_EQ(centred, RLine(1));
  // The hook captures a local variable by reference and must be gone before the test returns.
  PlotForm::CentrePlotHook = nullptr;
}

// An assignment changes the project file, not the model: the project is
// marked changed and the calculated levels the lines point at stay.
TEST(LinesModelRows, AnAssignmentKeepsTheLevelsOfTheLines) {
  TLinearRotor r;
  r.Pick({0, 1});
  ASSERT_EQ(r.Model.NLines(), 2);
  TEigenvalues* upper = r.Model.Lines[0].Line.Upper;
  ASSERT_NE(upper, nullptr);
  // The flag is cleared after the pick, so the change found below can only come from the
  // assignment.
  r.M->SetThisModified(false);
  TFoundPeak peak;
  peak.Clear();
  peak.Position = TLinearRotor::R(0) + 0.001;
  peak.Second = 0.002;
  r.Model.Selection = {1, 1, 15, 1};
  r.Model.AssignLines(peak, true);
  EXPECT_TRUE(r.M->Modified());
  EXPECT_DOUBLE_EQ(r.Model.Lines[0].StdDev, 0.002);
  // The titles are made from the blocks of the first line drawn.
  ASSERT_EQ(r.Model.Lines[0].Line.Upper, upper);
  EXPECT_EQ(upper->J, 2);
  r.Model.RedrawAll();
  EXPECT_NE(r.Model.BranchTitle(), "");
}

// Dropping the block references when the levels are freed keeps the labels
// that were made from them.
TEST(LinesModelRows, DroppingTheLevelsKeepsTheLabels) {
  TLinearRotor r;
  r.Pick({0, 2});
  ASSERT_EQ(r.Model.NLines(), 2);
  std::vector<std::string> before;
  for (int32_t i = 0; i < 2; ++i) {
    std::string s;
    ASSERT_TRUE(r.Model.Lines.StringRep(i, r.Model.Lines.LabelCol(), s));
    EXPECT_NE(s, "");
    before.push_back(s);
  }
  // The pointers are dropped before the blocks are freed. The label must then come from text that
  // was kept, since it can no longer be built from the levels.
  r.Model.ClearTLines();
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r.Model.Lines[i].Line.Upper, nullptr);
    std::string s;
    r.Model.Lines.StringRep(i, r.Model.Lines.LabelCol(), s);
    EXPECT_EQ(s, before[size_t(i)]) << i;
  }
}

TEST(LinesModelRows, JStepping) {
  // Several rows: relabelled in place; an assigned line keeps what follows
  // its name's second ':'.
  {
    TLinearRotor r;
    r.Pick({0, 1});
    ASSERT_EQ(r.Model.NLines(), 2);
    TLinesModel& m = r.Model;
    // A finite deviation makes row 2 an assigned line, whose name carries the source of its peak
    // after the label.
    m.Lines[1].StdDev = 0.01;
    m.Lines[1].Line.Name = Mixture::MakeTxName(m.Lines[1].Line) + " : spectrum.dat";
    const std::string before = m.Lines[1].Line.Name;
    m.Selection = {1, 1, 15, 2};
    // A step of 1 turns R(0) into R(1) and R(1) into R(2). With J held doubled, the first lower
    // level goes from 0 to 2 and its upper level from 2 to 4.
    m.JUpButtonClick(1);
    ASSERT_EQ(m.NLines(), 2);
    EXPECT_EQ(m.Lines[0].Lower.J, 2);
    EXPECT_EQ(m.Lines[0].Upper.J, 4);
    EXPECT_EQ(m.Lines[1].Lower.J, 4);
    EXPECT_NE(m.Lines[0].Line.Name.find("R(1)"), std::string::npos) << m.Lines[0].Line.Name;
    const std::string& n = m.Lines[1].Line.Name;
    EXPECT_NE(n.find("R(2)"), std::string::npos) << n << " from " << before;
    // The tail " : spectrum.dat" has 15 characters and must survive although the label in front of
    // it was made anew.
    EXPECT_EQ(n.substr(n.size() - 15), " : spectrum.dat") << n;
  }
  // One row: recalculated, appended and centred on.
  {
    TLinearRotor r;
    r.Pick({3});
    TLinesModel& m = r.Model;
    ASSERT_EQ(m.NLines(), 1);
    double centred = 0;
    PlotForm::CentrePlotHook = [&](double x, TResonanceUnits) { centred = x; };
    int32_t tests = 0;
    // Counts the requests for a test fit, which is how the cases below tell a completed step from
    // one that stopped early.
    m.OnTestFit = [&] { ++tests; };
    m.Selection = {1, 1, 15, 1};
    m.JUpButtonClick(-1);
    ASSERT_EQ(m.NLines(), 2);
    EXPECT_NEAR(m.Lines[1].Line.Position, TLinearRotor::R(2), 1e-6);
    EXPECT_NEAR(centred, TLinearRotor::R(2), 1e-6);
    EXPECT_EQ(tests, 1);
    // Stepping back finds R(3) listed: highlighted, nothing added, the test
    // fit still runs for an unassigned line.
    m.Selection = {1, 2, 15, 2};
    // Row 2 is R(2), and one step up leads to R(3), which is already in row 1. The row becomes
    // current and no copy is added.
    m.JUpButtonClick(1);
    EXPECT_EQ(m.NLines(), 2);
    EXPECT_EQ(m.CurrentRow, 1);
    EXPECT_EQ(tests, 2);
    // An assigned existing row stops before the test fit.
    m.Lines[0].StdDev = 0.01;
    // The selection is set again because the step before moved it to the row it found.
    m.Selection = {1, 2, 15, 2};
    m.JUpButtonClick(1);
    EXPECT_EQ(tests, 2);
    m.AcceptText = "wide";
    // Bad accept text raises an exception, where the assigned row before it ended the step
    // quietly.
    EXPECT_EQ(Message([&] { m.JUpButtonClick(1); }), "Bad accept window:wide");
    PlotForm::CentrePlotHook = nullptr;
  }
}

} // namespace
