// The Deglitch and Suppress Lines windows opened as the overlays window's
// plot menu opens them, on overlays made in the test: the selector, typed
// thresholds and Test, the tool bar's view commands read from the lower
// graph's mapping, Make New, the right-drag measurement, the status panels,
// the position grid (typing, Clear, paste, right-drag, Load Measured), and
// what both graphs drew through their text forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "orvante/app/Main.h"
#include "orvante/gui/DeGlitch.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/LineListFrm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/gui/GuiTest.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

// A shell that counts replot requests instead of drawing, so a test can tell whether a command
// asked for a new plot. Tests compare against a count taken just before the command, because
// earlier steps may have asked too.
class TCountingShell : public TGuiShell {
public:
  TCountingShell() : TGuiShell(nullptr) {}
  void ConsiderReplot(bool newLimits, bool newLineList) override {
    ++Replots;
    // Keeps the flag of the latest request, so it has to be read before another command overwrites
    // it.
    NewLineList = newLineList;
  }
  int Replots = 0;
  bool NewLineList = false;
};

// Gives each test its own document, overlays, prompts and shell. The two windows are freed in
// TearDown, while the document and its plots still exist; the members are destroyed after that.
class SpectrumToolsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Errors raised inside a window's command are gathered as text, so a test can expect a message
    // or show an unexpected one. The handler captures this fixture and is therefore removed in
    // TearDown.
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
  }
  void TearDown() override {
    DeGlitch::FreeDeGlitchForm();
    LineListFrm::FreeLineListForm();
    GuiCommand::SetFailureHandler(nullptr);
  }
  // Adds a plot under the shared overlays. Without x the positions are the indices 0, 1, 2 and so
  // on; a given x must have at least as many values as y, because it is indexed by y's length.
  TExperimentalPlot* Trace(const std::string& name, const std::vector<double>& y,
                           bool lineList = false, const std::vector<double>& x = {}) {
    auto* p = TMNode::New<TExperimentalPlot>(overlays);
    p->SetName(name);
    for (size_t i = 0; i < y.size(); ++i) {
      p->X.push_back(x.empty() ? double(i) : x[i]);
      p->Y.push_back(y[i]);
    }
    p->SetLineList(TExperimentalPlot::sIsLineList, lineList);
    p->ClearSelection();
    p->CheckProperties();
    return p;
  }
  // A gentle trace of 200 points with three spikes.
  TExperimentalPlot* Spiky() {
    // The background stays between 0.5 and 1.5 and the spikes add 50, so a threshold of 30
    // separates them clearly and a treated trace stays below 2.
    std::vector<double> y;
    for (int i = 0; i < 200; ++i)
      y.push_back(1 + 0.5 * std::sin(i * 0.05));
    for (int c : {40, 100, 160})
      y[size_t(c)] += 50;
    return Trace("scan1", y);
  }
  // Redraws the form while the graph writes to a local stream. The stream is detached before
  // returning, otherwise the graph would keep a pointer to an object that is gone.
  static std::string TextForm(TGraphD* g, TOverlayCalcForm* form) {
    TMemoryStream stream;
    g->SetTextStream(&stream, false);
    form->Redraw();
    g->SetTextStream(nullptr, false);
    return stream.DataString();
  }
  // The text form's runs: blocks of "x<TAB>y" lines between blank lines.
  static std::vector<std::vector<std::pair<double, double>>> Runs(const std::string& text) {
    // Starts with one empty run so that back() is valid from the first line on.
    std::vector<std::vector<std::pair<double, double>>> runs(1);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const size_t tab = line.find('\t');
      // A line without a tab ends the current run. Several in a row add nothing, because a new run
      // is opened only after one that holds points.
      if (tab == std::string::npos) {
        if (!runs.back().empty()) runs.emplace_back();
        continue;
      }
      runs.back().emplace_back(std::stod(line.substr(0, tab)), std::stod(line.substr(tab + 1)));
    }
    // Drops the run left open at the end, so text without any points gives an empty result.
    if (runs.back().empty()) runs.pop_back();
    return runs;
  }
  // Selecting the old text makes the keys replace it, and Return commits the entry. Typing 30 over
  // 5 therefore gives 30 and not 530.
  static void Type(TCustomSpinBox* spin, const QString& text) {
    spin->Edit()->selectAll();
    QTest::keyClicks(spin->Edit(), text);
    QTest::keyClick(spin->Edit(), Qt::Key_Return);
  }
  // Reads the graph's horizontal range into x1 and x2; the vertical one is fetched along with it
  // and dropped.
  static void MapX(TGraphD* g, double& x1, double& x2) {
    double y1 = 0, y2 = 0;
    g->MapArg(x1, x2, y1, y2);
  }

  // The order of these members matters: the prompts and the shell come before the scoped objects
  // that install them, and the document comes last of these, so it is destroyed while both are
  // still installed.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TCountingShell shell;
  Global::TScopedShell shellInstalled{shell};
  TMainDocument doc;
  // The document owns the overlays and this is a plain pointer to them, so doc has to be declared
  // above it.
  TOverlays* overlays = [this] {
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    return doc.Overlays();
  }();
  std::vector<std::string> Failures;
};

TEST_F(SpectrumToolsTest, DeglitchFindsPreviewsAndMakesANewSpectrum) {
  TExperimentalPlot* p = Spiky();
  ASSERT_TRUE(DeGlitch::DeglitchItemEnabled(p));
  DeGlitch::DeglitchItemClick(p);
  TDeGlitchForm* f = DeGlitch::DeGlitchForm();
  f->resize(1000, 600);
  QApplication::processEvents();
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), "Deglitch");
  EXPECT_TRUE(f->ActiveObject->currentText().endsWith("scan1"));
  EXPECT_EQ(f->W.NPoints, 200);

  Type(f->ThesholdSpinBox, "30");
  f->TestButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  // One peak for each of the spikes at 40, 100 and 160.
  EXPECT_EQ(f->W.NPeaks, 3);
  EXPECT_TRUE(f->Residual->isVisible());
  // The treated trace without its spikes, then a tick over each glitch.
  const auto upper = Runs(TextForm(f->Residual, f));
  ASSERT_EQ(upper.size(), 4u);
  ASSERT_EQ(upper[0].size(), 200u);
  for (const auto& [x, y] : upper[0])
    EXPECT_LT(y, 2) << x;
  for (size_t k = 1; k < 4; ++k) {
    ASSERT_EQ(upper[k].size(), 2u);
    // Run k belongs to the glitch at 40 + 60 * (k - 1): 40, 100 and 160 for k = 1, 2 and 3. Run 0
    // is the treated trace.
    EXPECT_EQ(upper[k][0].first, 40 + 60 * (k - 1));
    EXPECT_GT(upper[k][1].second, upper[k][0].second);
  }
  EXPECT_EQ(GuiTest::Screenshot(f, "Deglitch"), "");

  // The tool bar moves the lower graph's window.
  double x1 = 0, x2 = 0;
  // A window 20 wide moves by half its width at each click: 10 to 30 becomes 0 to 20, and the
  // right button brings it back.
  f->W.ViewFirst = 10;
  f->W.ViewLast = 30;
  f->LeftButton->click();
  MapX(f->G, x1, x2);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 20);
  f->RightButton->click();
  MapX(f->G, x1, x2);
  EXPECT_EQ(x1, 10);
  EXPECT_EQ(x2, 30);
  f->AllButton->click();
  MapX(f->G, x1, x2);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 199);

  // The vertical magnification from the top keeps the top quarter.
  double y1 = 0, y2 = 0, lo = 0, hi = 0;
  // The full vertical range is read before magnifying. Each of the two clicks halves it with the
  // top held fixed, so a range of 0 to 8 would become 6 to 8.
  f->G->MapArg(x1, x2, lo, hi);
  f->ScaleFromMaxButton->click();
  f->ScaleFromMaxButton->click();
  f->G->MapArg(x1, x2, y1, y2);
  EXPECT_DOUBLE_EQ(y1, hi - (hi - lo) / 4);
  EXPECT_DOUBLE_EQ(y2, hi);
  f->TogleAutoYScaleButton->click();

  const int before = shell.Replots;
  f->MakeNewButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_EQ(overlays->NPlots(), 2);
  TPlot* made = overlays->GetPlot(1);
  EXPECT_EQ(made->GetName(), "scan1-deglitched");
  EXPECT_GT(shell.Replots, before);
  EXPECT_TRUE(shell.NewLineList);
  // Counted over the whole selector, because a search that stops at the first match would miss a
  // double entry.
  int listed = 0;
  for (int i = 0; i < f->ActiveObject->count(); ++i)
    if (f->ActiveObject->itemText(i).endsWith(QStringLiteral("scan1-deglitched"))) ++listed;
  EXPECT_EQ(listed, 1) << "the new spectrum joins the selector once";
  EXPECT_EQ(p->Y[40], 1 + 0.5 * std::sin(40 * 0.05) + 50) << "the source stays";
}

TEST_F(SpectrumToolsTest, WritingWaitsForTheBusyFlagAndForLoadedPoints) {
  TExperimentalPlot* a = Spiky();
  std::vector<double> yb(20, 0.0);
  yb[5] = 9;
  TExperimentalPlot* b = Trace("b", yb);
  // First point 30 lies beyond the 20 points of b, which leaves the window with no points to work
  // on.
  b->SetSetting(TExperimentalPlot::sFirstPoint, 30);
  DeGlitch::DeglitchItemClick(a);
  TDeGlitchForm* f = DeGlitch::DeGlitchForm();
  EXPECT_TRUE(f->OverwriteButton->isEnabled());
  // Marks a calculation as running without starting one. UpdateActions is called after the flag
  // changes in either direction, so the buttons are judged on its current state.
  ASSERT_FALSE(Global::BeginCalculation(false));
  f->UpdateActions();
  EXPECT_FALSE(f->OverwriteButton->isEnabled());
  EXPECT_FALSE(f->MakeNewButton->isEnabled());
  Global::EndCalculation();
  f->UpdateActions();
  EXPECT_TRUE(f->MakeNewButton->isEnabled());

  // b's range starts beyond its data: nothing is loaded, nothing written.
  DeGlitch::DeglitchItemClick(b);
  // The window does switch to b although no points were loaded, so the disabled button refers to b
  // and not to the earlier trace.
  EXPECT_EQ(f->W.Plot, b);
  EXPECT_EQ(f->W.NPoints, 0);
  EXPECT_FALSE(f->OverwriteButton->isEnabled());
  EXPECT_EQ(b->Y, yb);

  // A spectrum deleted elsewhere leaves the selector.
  const int before = f->ActiveObject->count();
  // b must not be used after this. The count is read after pending events have run, so the
  // selector may catch up through the event loop.
  delete b;
  QApplication::processEvents();
  EXPECT_EQ(f->ActiveObject->count(), before - 1);
}

TEST_F(SpectrumToolsTest, ThresholdArrowsStepFinelyBelowTwo) {
  DeGlitch::DeglitchItemClick(Spiky());
  TDeGlitchForm* f = DeGlitch::DeGlitchForm();
  struct Case {
    double from, to;
  };
  // One step up adds 0.02 at 0.3, 0.2 at 2 and 2 at 2.2. The value 2 itself still takes the finer
  // step, which is the boundary these cases pin down.
  for (const Case& c : {Case{0.3, 0.32}, Case{2, 2.2}, Case{2.2, 4.2}}) {
    f->ThesholdSpinBox->SetValue(c.from);
    f->ThesholdSpinBox->ChangeClick(1);
    EXPECT_NEAR(f->ThesholdSpinBox->CurrentValue(), c.to, 1e-9) << c.from;
  }
}

TEST_F(SpectrumToolsTest, RightDragAddsALineToTheActiveLineList) {
  std::vector<double> y(200, 0.0);
  // The centre lies between two points on purpose. The dragged area of 12 to either side is four
  // times s, so it takes in practically the whole peak.
  const double centre = 87.3, s = 3;
  for (int i = 0; i < 200; ++i)
    y[size_t(i)] = std::exp(-0.5 * (i - centre) * (i - centre) / (s * s));
  TExperimentalPlot* p = Trace("trace", y);
  DeGlitch::DeglitchItemClick(p);
  TDeGlitchForm* f = DeGlitch::DeGlitchForm();
  f->resize(1000, 600);
  QApplication::processEvents();
  f->G->SetSelectedMathArea(centre - 12, 0.1, centre + 12, 0.9);
  // The drag is replaced by its result: the selected area is set and the button release is called
  // directly. With no line list among the overlays the command has to fail with this message.
  f->G->OnMouseUp(*f->G, Qt::RightButton, 0, 0);
  EXPECT_EQ(Failures, std::vector<std::string>{"No overlay linelist"});

  TExperimentalPlot* list = Trace("lines", {1, 1}, true, {10, 300});
  // The last point is limited to 1 beforehand, so the later check for -1 shows that adding a line
  // resets the limit.
  list->SetSetting(TExperimentalPlot::sLastPoint, 1);
  const int before = shell.Replots;
  // The corners are given from right to left this time, so a backwards drag has to work as well.
  f->G->SetSelectedMathArea(centre + 12, 0.1, centre - 12, 0.9);
  f->G->OnMouseUp(*f->G, Qt::RightButton, 0, 0);
  ASSERT_EQ(list->X.size(), 3u);
  // The new line must go between 10 and 300, at index 1, because the list stays sorted by
  // position.
  EXPECT_NEAR(list->X[1], centre, 1);
  EXPECT_GT(list->Y[1], 0);
  EXPECT_EQ(list->GetSetting(TExperimentalPlot::sLastPoint), -1);
  EXPECT_TRUE(std::is_sorted(list->X.begin(), list->X.end()));
  // Exactly one replot for one added line; a second request would fail here.
  EXPECT_EQ(shell.Replots, before + 1);
}

TEST_F(SpectrumToolsTest, SuppressLinesShowsWhatIsKept) {
  // Ten lines at 100, 110 and so on up to 190, with heights 1 to 10.
  std::vector<double> x, y;
  for (int i = 0; i < 10; ++i) {
    x.push_back(100 + 10 * i);
    y.push_back(1 + i);
  }
  TExperimentalPlot* list = Trace("lines", y, true, x);
  // The two menu items exclude each other for this plot: a line list can be suppressed from but
  // not deglitched.
  ASSERT_TRUE(LineListFrm::SuppressLinesItemEnabled(list));
  ASSERT_FALSE(DeGlitch::DeglitchItemEnabled(list));
  LineListFrm::SuppressLinesItemClick(list);
  TLineListForm* f = LineListFrm::LineListForm();
  f->resize(1000, 600);
  QApplication::processEvents();
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), "Suppress Lines");
  EXPECT_FALSE(f->OverwriteButton->isVisible());
  EXPECT_FALSE(f->MakeNewButton->isVisible());
  EXPECT_EQ(f->OtherLinelist->count(), 1);
  EXPECT_EQ(f->OtherLinelist->itemText(0), "All Others");

  // Switched off so that the listed positions alone decide what is removed.
  f->AboveThresholdCheckBox->setChecked(false);
  // Lists 120.0002, 140.0002 and 160.0002. The small offset means that lines have to match within
  // a tolerance, not exactly.
  for (int r = 1; r <= 3; ++r)
    f->PeaksGrid->SetValue(r, 1, 100 + 10 * (2 * r) + 0.0002);
  f->ListedBelow->setChecked(true);
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  // Ten lines less the three listed ones leaves seven; the status panels show the 10 and the 3.
  EXPECT_EQ(f->S.KeptX.size(), 7u);
  EXPECT_EQ(f->StatusPanel(1)->text(), "10");
  EXPECT_EQ(f->StatusPanel(3)->text(), "3");
  EXPECT_EQ(f->StatusPanel(2)->text(), "Supressed:");
  // Seven sticks from 0 up, none at the suppressed positions.
  const auto upper = Runs(TextForm(f->Residual, f));
  ASSERT_EQ(upper.size(), 7u);
  for (const auto& stick : upper) {
    ASSERT_EQ(stick.size(), 2u);
    EXPECT_EQ(stick[0].second, 0);
    for (double gone : {120.0, 140.0, 160.0})
      EXPECT_NE(stick[0].first, gone);
  }
  EXPECT_EQ(GuiTest::Screenshot(f, "SuppressLines"), "");

  // A number typed into the last row brings two more rows.
  const int32_t rows = f->PeaksGrid->RowCount();
  // SetEditText takes the column first, while SetValue and GetValue take the row first.
  f->PeaksGrid->SetEditText(1, rows - 1, "400");
  EXPECT_EQ(f->PeaksGrid->RowCount(), rows + 2);
  f->ClearButton->click();
  // Clear also shrinks the grid, back to five rows; the loop checks rows 1 to 4.
  EXPECT_EQ(f->PeaksGrid->RowCount(), 5);
  for (int32_t r = 1; r < 5; ++r)
    EXPECT_FALSE(f->PeaksGrid->GetValid(r, 1));

  Clipboard::MemoryClipboard().Clear();
  {
    // The inner block closes the clipboard again before the button's command opens it for itself.
    Clipboard::TOpen open;
    Clipboard::Current().SetText("100.0005\n200\n");
  }
  // The paste starts at the focused cell, so the two numbers land in rows 1 and 2.
  f->PeaksGrid->FocusCell(1, 1, true);
  f->PasetPeaksButton->click();
  EXPECT_EQ(f->PeaksGrid->GetValue(1, 1), 100.0005);
  EXPECT_EQ(f->PeaksGrid->GetValue(2, 1), 200);

  // A right-drag over one line writes its position into the first empty
  // row; over several, their centre of mass.
  f->Residual->SetSelectedMathArea(128, 0.5, 132, 2);
  f->Residual->OnMouseUp(*f->Residual, Qt::RightButton, 0, 0);
  f->ClearButton->click();
  f->G->SetSelectedMathArea(127, 0.5, 133, 2);
  f->G->OnMouseUp(*f->G, Qt::RightButton, 0, 0);

  EXPECT_EQ(f->PeaksGrid->GetValue(1, 1), 130);
  // Lines 130, 140, 150 of heights 4, 5, 6 weighed above the lowest (a
  // threshold of 0): (140 * 1 + 150 * 2) / 3.
  overlays->SetParameter(TOverlays::pPeakThreshold, 0);
  // Row 1 already holds 130, so this result goes into row 2. The line at 130 has weight 4 - 4 = 0,
  // which leaves about 146.67.
  f->G->SetSelectedMathArea(128, 0.5, 152, 2);
  f->G->OnMouseUp(*f->G, Qt::RightButton, 0, 0);
  EXPECT_NEAR(f->PeaksGrid->GetValue(2, 1), 440.0 / 3, 1e-9);
}

TEST_F(SpectrumToolsTest, LoadMeasuredAsksBeforeClearingThePeaks) {
  TExperimentalPlot* list = Trace("lines", {1, 2, 3}, true, {1, 2, 3});
  TExperimentalPlot* trace = Trace("trace", {0, 1, 0, 0});
  LineListFrm::SuppressLinesItemClick(list);
  TLineListForm* f = LineListFrm::LineListForm();
  // Refusing comes first, then agreeing. The peak is put back and the grid cleared in both passes,
  // so neither depends on the other.
  for (bool yes : {false, true}) {
    trace->Peaks().Clear();
    trace->Peaks().AddPeak({1.5, NAN, NAN, 1});
    f->ClearButton->click();
    // Emptied for each pass, so the comparison below proves that the question is asked exactly
    // once per click.
    prompts.Asked.clear();
    prompts.Answers = {yes};
    f->LoadMeasuredButton->click();
    EXPECT_EQ(prompts.Asked,
              std::vector<std::string>{"ConfirmYesNo: Remove the copied peaks from the overlays?"});
    // The position is loaded whatever the answer; the answer decides only whether the trace keeps
    // its peak.
    EXPECT_EQ(f->PeaksGrid->GetValue(1, 1), 1.5);
    EXPECT_EQ(trace->NPeaks(), yes ? 0 : 1);
  }
}

} // namespace
