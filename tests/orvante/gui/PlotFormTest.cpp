// The simulation plot window on a small project made here (a species whose
// lines sit at known positions) and on the shipped CO sample, with a host
// that does what the main window does: redraw every plot window, drop the
// line list, find the limits of pending windows. Asserts on the model, on
// the panes' text form and on the status panels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orvante/app/LineEditor.h"
#include "orvante/app/Main.h"
#include "orvante/app/PlotOC.h"
#include "orvante/app/PlotReadout.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/Obs.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/gui/ProgressForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/PointPlot.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/TestShell.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/Split.h"

namespace {

using S = TSimulation;
using C = PlotForm::TCommand;

// Lines at fixed positions (cm-1) and strengths, without levels.
class TLinesSpecies : public TSpecies {
  // Goes together with the ORV_CLASS_INFO line for this class at the end of the file.
  ORV_CLASS(TLinesSpecies, TSpecies)
public:
  using TSpecies::TSpecies;
  // Adds one dipole line per entry of Lines, all in this species' colour and without a level
  // pointer. It returns false when there are no lines, and Calls lets a test see whether a redraw
  // asked for them again.
  bool AddToSpectrum(TSpectrum* spectrum, std::unique_ptr<Exception>& e, TSimulation*) override {
    ++Calls;
    // The loop moves the test's clock by 100000 * 10 ms = 1000 s without waiting, long enough for
    // the progress window to appear and be aborted.
    if (SlowClock) {
      Progress::TStage stage("Slow Lines", 100000);
      for (int32_t i = 0; i < 100000; ++i) {
        Progress::SetProgress(i, 100000, true);
        *SlowClock += 10;
      }
    }
    for (const auto& [p, s] : Lines)
      spectrum->AddLine(Colour, TTransitionType::ttDipole, p, s, 0, TResonanceUnits::cm1, nullptr);
    return !Lines.empty();
  }
  // Position and strength. The expected ranges in the tests follow from the outermost positions,
  // 120 and 180.
  std::vector<std::pair<double, double>> Lines = {{120, 1}, {150, 2}, {180, 1}};
  int Calls = 0;
  int32_t Colour = Mixture::LineDefaultColour;
  // When set: the lines take 10^5 steps of 10 ms on this clock first.
  int64_t* SlowClock = nullptr;
};

// What the main window does for the plot windows.
class TTestHost : public PlotForm::TPlotHost {
public:
  TPlotForm* Main = nullptr;
  // The arguments of the calls in order: {newLimits, newLineList} for DoPlot and {findLimits,
  // check} for ConsiderReplot.
  std::vector<std::pair<bool, bool>> DoPlots, Replots;
  bool Merge = false;
  int Pastes = 0;
  TPlotForm* PasteSender = nullptr;
  int Redraws = 0;

  // Looked up anew at each call, so the host follows a test that loads another project. The result
  // is null when there is no mixture.
  static TMixture* Mixture() { return dynamic_cast<TMixture*>(Global::GlobalMixture()); }
  static TOverlays* Overlays() { return dynamic_cast<TOverlays*>(Global::GlobalOverlays()); }
  // Draws the main window first and skips it in the loop, so it is drawn once although OpenForms
  // lists it too.
  void ShowAllSimulations() override {
    ++Redraws;
    if (Main) Main->ShowSimulation(Mixture(), Overlays());
    for (TPlotForm* f : PlotForm::OpenForms())
      if (f != Main) f->ShowSimulation(Mixture(), Overlays());
  }
  // The request is recorded before the early return, so a test can count it even when nothing is
  // done. While the calculation flag is held, neither the limits nor the windows are touched.
  void DoPlot(bool newLimits, bool newLineList) override {
    DoPlots.push_back({newLimits, newLineList});
    TMixture* m = Mixture();
    if (!m || Global::CalculationInProgress()) return;
    // Dropping the list forces the lines to be made again, either just below for the range search
    // or by the redraw.
    if (newLineList) m->SetLineList(nullptr);
    if (newLimits && Main) {
      // The range search needs the lines.
      std::unique_ptr<Exception> e;
      if (!m->LineList()) Main->GetSimulation()->MakeLineList(e);
      // Only windows marked as pending get new limits; the others keep the range the user chose.
      for (TPlotForm* f : PlotForm::OpenForms())
        if (f->LimitsPending) f->FindLimits(true);
    }
    // The main window's mark goes before the redraws, also when no new limits were asked for.
    if (Main) Main->LimitsPending = false;
    ShowAllSimulations();
  }
  // Records and draws nothing, so a test that drops files sees just the request.
  void ConsiderReplot(bool findLimits, bool check) override {
    Replots.push_back({findLimits, check});
  }
  bool MergeChecked() const override { return Merge; }
  void PasteOverlayItemClick(TPlotForm* sender) override {
    ++Pastes;
    PasteSender = sender;
  }
  TPlotForm* MainPlotForm() const override { return Main; }
};

// Records the files the window opens (and opens none).
class TRecordingShell : public TTestShell {
public:
  // Name and merge flag of each load, in the order the window asked for them.
  std::vector<std::pair<std::string, bool>> Loads;
  void LoadGeneralFile(const std::string& name, bool merge, bool, TResonanceUnits) override {
    Loads.push_back({name, merge});
  }
};

// The fixture holds one document with a single species, its first simulation and the main plot
// window, with the test host and scripted prompts installed. Every test starts from the range 100
// to 200 cm-1 with only the sum displayed.
struct PlotFormTest : testing::Test {
  void SetUp() override {
    doc = std::make_unique<TMainDocument>();
    mixture = doc->Mixture();
    species = TMNode::New<TLinesSpecies>(mixture);
    species->SetName("Lines");
    sim = mixture->GetSimulation(0);
    sim->SetUnits(S::sPlotUnits, TResonanceUnits::cm1);
    // Sum on, parts and diagram off: the redraws use the lower pane alone until a test asks for
    // more.
    sim->SetFlag(S::sShowSum, true);
    sim->SetFlag(S::sShowParts, false);
    sim->SetFlag(S::sShowFortrat, false);
    sim->SetParameter(S::pFmin, 100);
    sim->SetParameter(S::pFmax, 200);
    sim->SetParameter(S::pFoffset, 0);
    sim->SetParameter(S::pGaussian, 0.5);
    sim->SetParameter(S::pLorentzian, 0);
    sim->SetSetting(S::snDF, 1001);
    // The host is in place before the window is made and shown, so a redraw can already reach it.
    PlotForm::SetHost(&host);
    // Not held by a smart pointer: extra windows delete themselves on closing, and TearDown
    // deletes those still open.
    main = new TPlotForm;
    main->SetTag(0);
    main->SetSimulation(sim);
    host.Main = main;
    main->resize(900, 600);
    main->show();
    QApplication::processEvents();
    Prompts::SetPrompts(&prompts);
  }
  void TearDown() override {
    Prompts::SetPrompts(nullptr);
    // Works on a copy, because deleting a window changes the list that OpenForms returns. The
    // windows go before the host and the document, whose simulations they show.
    for (TPlotForm* f : std::vector<TPlotForm*>(PlotForm::OpenForms()))
      delete f;
    PlotForm::SetHost(nullptr);
    doc.reset();
  }
  // The window finds its own number and makes its own simulation. The pointer is dead once the
  // window has been closed and its deferred deletion has run.
  TPlotForm* Extra() {
    auto* f = new TPlotForm;
    f->resize(700, 400);
    f->show();
    QApplication::processEvents();
    return f;
  }
  // The lower pane's text form of the next redraw.
  std::string TextForm(TPlotForm* f) {
    // The stream is a local, so it is detached from the graph again before it goes out of scope.
    // The redraw uses the fixture's mixture, which a test must update after loading a project.
    TMemoryStream stream;
    f->G()->SetTextStream(&stream, false);
    GuiCommand::Run([&] { f->ShowSimulation(mixture, nullptr); });
    f->G()->SetTextStream(nullptr, false);
    return stream.DataString();
  }
  QAction* Act(TPlotForm* f, C c) { return f->Action(c); }

  std::unique_ptr<TMainDocument> doc;
  TMixture* mixture = nullptr;
  TLinesSpecies* species = nullptr;
  TSimulation* sim = nullptr;
  TTestHost host;
  TPlotForm* main = nullptr;
  TScriptedPrompts prompts;
};

// Read as binary so that line ends stay as written and the text can be compared byte for byte. A
// file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The first and last x of the text form's first block.
std::pair<double, double> BlockEnds(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  // NaN means that no row has been read yet. If none ever is, both ends stay NaN and the
  // EXPECT_NEAR checks on them fail.
  double first = NAN, last = NAN;
  while (std::getline(in, line)) {
    // Blank lines before the first row are skipped, and the first one after it ends the block.
    if (line.empty()) {
      if (!std::isnan(first)) break;
      continue;
    }
    double x = 0, y = 0;
    std::istringstream row(line);
    // A row that does not start with two numbers, such as a heading, is passed over. The rows "98
    // 0" and "98.1 0" give {98, 98.1}.
    if (!(row >> x >> y)) continue;
    if (std::isnan(first)) first = x;
    last = x;
  }
  return {first, last};
}

TEST_F(PlotFormTest, NumberingNamingAndTheSimulationsLife) {
  // The main window asks for "Simulation " (one blank); node names keep no
  // blank at their ends.
  EXPECT_EQ(sim->GetName(), "Simulation");
  // Taken before the windows open: the simulations they add must not make the project count as
  // changed.
  const bool modified = mixture->Modified();
  TPlotForm* one = Extra();
  TPlotForm* two = Extra();
  EXPECT_EQ(one->Tag(), 1);
  EXPECT_EQ(two->Tag(), 2);
  TSimulation* s1 = one->GetSimulation();
  TSimulation* s2 = two->GetSimulation();
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1->GetName(), "Simulation 1");
  EXPECT_EQ(s2->GetName(), "Simulation 2");
  EXPECT_EQ(s1->Owner(), mixture);
  EXPECT_EQ(mixture->Modified(), modified);
  // The main window is in the list as well.
  EXPECT_EQ(PlotForm::OpenForms().size(), 3u);

  // Closing window 2 removes its simulation through the node API; the next
  // window is 2 again.
  QPointer<TPlotForm> gone = two;
  two->close();
  QApplication::processEvents();
  // Deferred deletions have to be sent explicitly here, since processEvents alone does not carry
  // them out when no event loop is running. The QPointer then turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  // GetSimulation returns null past the last simulation, which ends the loop.
  for (int i = 0; mixture->GetSimulation(i); ++i)
    EXPECT_NE(mixture->GetSimulation(i)->GetName(), "Simulation 2");
  TPlotForm* again = Extra();
  // The number freed by the closed window is given out again, not the next higher one.
  EXPECT_EQ(again->Tag(), 2);

  // Escape closes an extra window as its frame does, and leaves the main one.
  QPointer<TPlotForm> escaped = again;
  QTest::keyClick(again, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(escaped.isNull());
  // In the main window Escape has no such effect, since the project's own simulation hangs on it.
  QTest::keyClick(main, Qt::Key_Escape);
  EXPECT_TRUE(main->isVisible());
  // The frame closes the main window too, and its simulation stays.
  EXPECT_TRUE(main->close());
  EXPECT_FALSE(main->isVisible());
  EXPECT_EQ(mixture->GetSimulation(0), sim);
  // Closing only hid the main window, so it can be shown again for the rest of the test.
  main->show();

  // Deleting window 1's simulation closes it.
  QPointer<TPlotForm> first = one;
  // The opposite direction of the link: removing the node must take the window with it, again
  // through a deferred deletion.
  s1->DeleteNode(false, true);
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
}

TEST_F(PlotFormTest, RedrawDrawsTheRangeAndTheSummary) {
  // The offset is taken off the plotted range: 100 - 2 = 98 and 200 - 2 = 198.
  sim->SetParameter(S::pFoffset, 2);
  const std::string text = TextForm(main);
  const auto [lo, hi] = BlockEnds(text);
  EXPECT_NEAR(lo, 98, 1e-6) << text.substr(0, 200);
  EXPECT_NEAR(hi, 198, 1e-6);
  EXPECT_NE(main->StatusPanel(5).toStdString().find("lines in range with total intensity"),
            std::string::npos)
      << main->StatusPanel(5).toStdString();
  EXPECT_FALSE(main->LowerRanges().empty());
  EXPECT_FALSE(Global::CalculationInProgress());

  // An export through the graph draws the same text form and leaves the
  // window's strips and summary as they were.
  const TPlotRanges before = main->LowerRanges();
  const QString summary = main->StatusPanel(5);
  const std::string file = testing::TempDir() + "/lower.txt";
  main->G()->ExportToFile(file);
  // Compared whole, so the export must go through the same drawing steps as the window does.
  EXPECT_EQ(ReadFile(file), text);
  EXPECT_EQ(main->LowerRanges().size(), before.size());
  EXPECT_EQ(main->StatusPanel(5), summary);
}

TEST_F(PlotFormTest, AnEmptyRangeRunsAll) {
  // Equal limits leave no range to draw, so the redraw has to ask the host for new limits and a
  // new line list.
  sim->SetParameter(S::pFmin, 150);
  sim->SetParameter(S::pFmax, 150);
  host.DoPlots.clear();
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  // Exactly one request: the redraw that the host starts from within DoPlot must not ask again.
  // The host ignores requests while the flag is held, so the new limits below also show that the
  // window had let go of it first.
  ASSERT_EQ(host.DoPlots.size(), 1u);
  EXPECT_EQ(host.DoPlots[0], std::make_pair(true, true));
  // The lines 120..180 widened by 2 %.
  EXPECT_NEAR(sim->GetParameter(S::pFmin), 118.8, 1e-9);
  EXPECT_NEAR(sim->GetParameter(S::pFmax), 181.2, 1e-9);
  EXPECT_FALSE(Global::CalculationInProgress());
}

TEST_F(PlotFormTest, PanesFollowTheDisplaySettings) {
  // The first three fields are the display flags to set, the last three the expected state of the
  // lower pane, the upper pane and the handle between them.
  struct Case {
    bool sum, parts, fortrat;
    bool lower, upper, split;
  };
  const Case cases[] = {
      {true, false, false, true, false, false}, {false, true, false, true, false, false},
      {true, false, true, true, true, true},    {false, true, true, true, true, true},
      {false, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sum << c.parts << c.fortrat);
    sim->SetFlag(S::sShowSum, c.sum);
    sim->SetFlag(S::sShowParts, c.parts);
    sim->SetFlag(S::sShowFortrat, c.fortrat);
    GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
    EXPECT_EQ(main->Split()->PaneVisible(main->G()), c.lower);
    EXPECT_EQ(main->Split()->PaneVisible(main->OC()), c.upper);
    // The handle shows only while both panes do.
    EXPECT_EQ(main->Split()->Handle()->isVisible(), c.split);
    EXPECT_EQ(Act(main, C::cmShowFortrat)->isChecked(), c.fortrat);
  }
  // These lines have no levels: the diagram alone draws nothing, so the
  // next redraw shows the spectrum.
  EXPECT_TRUE(sim->GetFlag(S::sShowSum));
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  EXPECT_TRUE(main->Split()->PaneVisible(main->G()));
}

TEST_F(PlotFormTest, ARedrawWhileBusyDrawsNothingAndKeepsThePendingRangeSearch) {
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  const int32_t drawn = main->RedrawCount();
  // BeginCalculation returns whether a calculation was already running, so false means the flag
  // was free and is now held by the test. EndCalculation below is its counterpart.
  ASSERT_FALSE(Global::BeginCalculation(false));
  main->LimitsPending = true;
  TMemoryStream stream;
  // With a text stream attached, any drawing would leave text in it. The empty stream, the redraw
  // count and the species' call count together show that the redraw stopped before doing anything.
  main->G()->SetTextStream(&stream, false);
  const int calls = species->Calls;
  main->ShowSimulation(mixture, nullptr);
  main->G()->SetTextStream(nullptr, false);
  EXPECT_EQ(stream.DataString(), "");
  EXPECT_EQ(main->RedrawCount(), drawn);
  EXPECT_EQ(species->Calls, calls);
  // Were the mark cleared here, the range search would be lost, because nothing has been drawn
  // yet.
  EXPECT_TRUE(main->LimitsPending);
  // The readout shows "Busy" and no hint while the flag is held.
  main->GMouseMove(*main->G(), 150, 0.5);
  EXPECT_EQ(main->StatusPanel(2), "Busy");
  EXPECT_EQ(main->StatusPanel(1), "");
  Global::EndCalculation();
  main->GMouseMove(*main->G(), 150, 0.5);
  EXPECT_EQ(main->StatusPanel(2), "Width:");
  // With the flag free the same call draws and takes care of the pending mark.
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  EXPECT_FALSE(main->LimitsPending);
  EXPECT_EQ(main->RedrawCount(), drawn + 1);
}

TEST_F(PlotFormTest, AReplotNeededWhileBusyReplaysTheRecordAndFollowsWhenFree) {
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  TGraphD* g = main->G();
  QApplication::processEvents();
  const int replots = g->ReplotCount();
  ASSERT_FALSE(Global::BeginCalculation(false));
  // A new size would normally make the graph draw its contents again. While the flag is held it
  // must put that off and note it in ReplotHeld.
  main->resize(main->width() + 40, main->height() + 30);
  QApplication::processEvents();
  g->repaint();
  EXPECT_EQ(g->ReplotCount(), replots);
  EXPECT_TRUE(g->ReplotHeld());
  Global::EndCalculation();
  // The held replot is picked up when the window updates its actions, not by EndCalculation
  // itself.
  main->UpdateActions();
  QApplication::processEvents();
  g->repaint();
  // More than before, but no exact number, as the resize may lead to several replots.
  EXPECT_GT(g->ReplotCount(), replots);
  EXPECT_FALSE(g->ReplotHeld());
}

TEST_F(PlotFormTest, EditBoxes) {
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  TAlignedEdit* t = main->TemperatureEdit();
  // The tag property ties the box to the parameter it edits.
  EXPECT_EQ(t->property("tag").toInt(), S::pTemperature);
  EXPECT_EQ(t->text().toStdString(), FloatToStr(sim->GetParameter(S::pTemperature)));
  // A model change shows in the box.
  sim->SetParameter(S::pTemperature, 77);
  EXPECT_EQ(t->text(), "77");

  // "abc" in the main window: the error, the edit keeps its text and mark.
  t->setFocus();
  t->selectAll();
  QTest::keyClicks(t, "abc");
  QTest::keyClick(t, Qt::Key_Return);
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: Bad number: \"abc\"");
  EXPECT_EQ(t->text(), "abc");
  // The mark has to stay, otherwise the bad text would look like a value already taken over.
  EXPECT_TRUE(t->isModified());
  EXPECT_FALSE(Global::CalculationInProgress());
  EXPECT_EQ(sim->GetParameter(S::pTemperature), 77);
  // The good text and the cleared mark keep later redraws from tripping over "abc": a redraw takes
  // over edits that are still marked.
  t->setText("77");
  t->setModified(false);

  // An extra window takes the main window's value for text that is no number,
  // and a half-typed number changes nothing.
  TPlotForm* extra = Extra();
  GuiCommand::Run([&] { extra->ShowSimulation(mixture, nullptr); });
  TSimulation* es = extra->GetSimulation();
  TAlignedEdit* et = extra->TemperatureEdit();
  // "Track" stands for a parameter the extra window has no value of its own for and follows in the
  // main window.
  EXPECT_EQ(et->text(), "Track");
  // A value of its own ends the tracking, so the typing below changes the extra window's
  // simulation.
  es->SetParameter(S::pTemperature, 300);
  et->setFocus();
  et->selectAll();
  // "1" is a number, "1e" none: it leaves the 1 (no NaN), "1e1" is 10.
  QTest::keyClicks(et, "1e");
  EXPECT_EQ(es->GetParameter(S::pTemperature), 1);
  QTest::keyClicks(et, "1");
  EXPECT_EQ(es->GetParameter(S::pTemperature), 10);
  et->setText("abc");
  // QLineEdit::setText clears the modified mark, so it is set by hand to make the text look typed.
  et->setModified(true);
  QTest::keyClick(et, Qt::Key_Return);
  // 77 is the main window's temperature from above, not the 10 typed just before.
  EXPECT_EQ(es->GetParameter(S::pTemperature), 77);
  // A parameter the extra window takes from the main one keeps its text.
  EXPECT_EQ(extra->GaussianEdit()->text(), "Track");
}

TEST_F(PlotFormTest, TogglesAndCommands) {
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  // Each toggle carries the index of the flag it switches.
  EXPECT_EQ(Act(main, C::cmShowSum)->property("tag").toInt(), S::sShowSum);
  EXPECT_EQ(Act(main, C::cmShowParts)->property("tag").toInt(), S::sShowParts);
  EXPECT_EQ(Act(main, C::cmShowFortrat)->property("tag").toInt(), S::sShowFortrat);
  Act(main, C::cmShowParts)->trigger();
  EXPECT_TRUE(sim->GetFlag(S::sShowParts));
  Act(main, C::cmShowSum)->trigger();
  EXPECT_FALSE(sim->GetFlag(S::sShowSum));
  Act(main, C::cmShowFortrat)->trigger();
  EXPECT_TRUE(sim->GetFlag(S::sShowFortrat));
  EXPECT_TRUE(Act(main, C::cmShowFortrat)->isChecked());
  Act(main, C::cmShowFortrat)->trigger();
  EXPECT_FALSE(sim->GetFlag(S::sShowFortrat));
  EXPECT_FALSE(Act(main, C::cmShowFortrat)->isChecked());

  std::vector<int32_t> styles;
  for (int i = 0; i < 5; ++i) {
    Act(main, C::cmPlotStyle)->trigger();
    styles.push_back(main->PlotStyle());
  }
  // The style steps through 0 to 4 and wraps round. It starts at 2, so five steps give 3, 4, 0, 1
  // and end at 2 again.
  EXPECT_EQ(styles, (std::vector<int32_t>{3, 4, 0, 1, 2}));
  EXPECT_EQ(sim->PlotStyle, 2);

  // Simulate with every display off shows the sum and recalculates.
  sim->SetFlag(S::sShowSum, false);
  sim->SetFlag(S::sShowParts, false);
  host.DoPlots.clear();
  Act(main, C::cmSimulate)->trigger();
  EXPECT_TRUE(sim->GetFlag(S::sShowSum));
  ASSERT_EQ(host.DoPlots.size(), 1u);
  // New lines but the old limits: Simulate keeps the range, unlike the command that runs all.
  EXPECT_EQ(host.DoPlots[0], std::make_pair(false, true));

  Act(main, C::cmPasteOverlay)->trigger();
  EXPECT_EQ(host.Pastes, 1);
  EXPECT_EQ(host.PasteSender, main); // its own simulation's units, not the main window's

  // Every button shows its hint: the short part as tool tip, the long one in
  // the status bar.
  auto* parts = main->ToolBar()->findChild<QToolButton*>("ShowPartsButton");
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts->toolTip(), "Show Parts");
  EXPECT_EQ(Act(main, C::cmShowParts)->statusTip(), "Toggle Display of Individual Spectra");
  EXPECT_EQ(Act(main, C::cmLeft)->toolTip(), "Shift plot range to left");
  for (int i = 0; i < PlotForm::NCommands; ++i)
    EXPECT_FALSE(main->Action(C(i))->toolTip().isEmpty()) << i;
  // A status tip stands in the last panel while it lasts; then the summary.
  const QString summary = main->StatusPanel(5);
  QStatusTipEvent tip(Act(main, C::cmShowParts)->statusTip());
  QApplication::sendEvent(main, &tip);
  EXPECT_EQ(main->StatusPanel(5), "Toggle Display of Individual Spectra");
  // Qt ends a status tip by sending an empty one, on which the panel must return to the summary.
  QStatusTipEvent none{QString()};
  QApplication::sendEvent(main, &none);
  EXPECT_EQ(main->StatusPanel(5), summary);
}

TEST_F(PlotFormTest, TheResidualPlotsCentreTheMainWindow) {
  // With an extra window open, the test also shows that the hook picks the main one.
  TPlotForm* extra = Extra();
  GuiCommand::Run([&] { extra->ShowSimulation(mixture, nullptr); });
  ASSERT_TRUE(PlotForm::CentrePlotHook);
  // 175 cm-1 given in MHz; the width stays.
  PlotForm::CentrePlotHook(175 * 29979.2458, TResonanceUnits::MHz);
  // Converted back, the centre is 175. Half the width of 100 on either side gives 125 and 225.
  EXPECT_NEAR(sim->GetParameter(S::pFmin), 125, 1e-9);
  EXPECT_NEAR(sim->GetParameter(S::pFmax), 225, 1e-9);
  const int32_t drawn = main->RedrawCount();
  // NaN is no position, so it must neither move the range nor cause a redraw.
  PlotForm::CentrePlotHook(std::nan(""), TResonanceUnits::cm1);
  EXPECT_EQ(main->RedrawCount(), drawn);
  EXPECT_NEAR(sim->GetParameter(S::pFmin), 125, 1e-9);
}

TEST_F(PlotFormTest, RangeCommandsActOnTheActivePlotWindow) {
  TPlotForm* extra = Extra();
  GuiCommand::Run([&] { host.ShowAllSimulations(); });
  TSimulation* es = extra->GetSimulation();
  es->SetParameter(S::pFmin, 300);
  es->SetParameter(S::pFmax, 400);
  // Activation takes effect through events, so they are processed before ActivePlotForm is asked.
  extra->activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(main->ActivePlotForm(), extra);
  // The main window's command (its menu's item) moves the active window's
  // range.
  Act(main, C::cmLeft)->trigger();
  // One step left is half the width: 300 - 100 / 2 = 250. The main window's own range stays at
  // 100.
  EXPECT_EQ(es->GetParameter(S::pFmin), 250);
  EXPECT_EQ(sim->GetParameter(S::pFmin), 100);
  // Without a main window the paste command is not there yet.
  PlotForm::SetHost(nullptr);
  Act(main, C::cmPasteOverlay)->trigger();
  // The host is put back at once, since the windows and the rest of the fixture expect one.
  PlotForm::SetHost(&host);
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: Not Yet Implemented");
}

TEST_F(PlotFormTest, KeyboardRangeCommands) {
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  main->activateWindow();
  main->G()->setFocus();
  QApplication::processEvents();
  struct Case {
    QKeyCombination key;
    double lo, hi;
  };
  // The cases build on each other. Page Up and Page Down move by half the width, Ctrl+Q doubles
  // the width about the centre (150 +- 100), and Ctrl+W halves it again.
  const Case cases[] = {
      {QKeyCombination(Qt::Key_PageUp), 50, 150},
      {QKeyCombination(Qt::Key_PageDown), 100, 200},
      {QKeyCombination(Qt::ControlModifier, Qt::Key_Q), 50, 250},
      {QKeyCombination(Qt::ControlModifier, Qt::Key_W), 100, 200},
  };
  for (const Case& c : cases) {
    QTest::keyClick(main->G(), c.key.key(), c.key.keyboardModifiers());
    EXPECT_EQ(sim->GetParameter(S::pFmin), c.lo);
    EXPECT_EQ(sim->GetParameter(S::pFmax), c.hi);
  }
  host.DoPlots.clear();
  // Ctrl+A in the graph runs all, so the limits become those found from the lines, as with an
  // empty range.
  QTest::keyClick(main->G(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(host.DoPlots.size(), 1u);
  EXPECT_EQ(host.DoPlots[0], std::make_pair(true, true));
  EXPECT_NEAR(sim->GetParameter(S::pFmin), 118.8, 1e-9);
  // An edit box with the focus keeps Ctrl+A for its text.
  host.DoPlots.clear();
  // The same key belongs to the edit box while it has the focus: it selects the text and asks for
  // no plot.
  main->FoffsetEdit()->setFocus();
  QTest::keyClick(main->FoffsetEdit(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(host.DoPlots.empty());
  EXPECT_EQ(main->FoffsetEdit()->selectedText(), main->FoffsetEdit()->text());
  // Another window keeps Page Up.
  QLineEdit other;
  other.show();
  other.activateWindow();
  other.setFocus();
  QApplication::processEvents();
  // The range must stay where Ctrl+A left it, so the key reached the other window and not the
  // plot.
  QTest::keyClick(&other, Qt::Key_PageUp);
  EXPECT_NEAR(sim->GetParameter(S::pFmin), 118.8, 1e-9);
}

TEST_F(PlotFormTest, WheelAndMiddleButtonMoveTheRange) {
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  TGraphD* g = main->G();
  // Sends one wheel event at axis position x. The position goes from axis units to drawing units
  // and then to widget pixels, and a delta of 120 is one notch.
  auto wheelAt = [&](double x, int delta, Qt::KeyboardModifiers mods) {
    const QPointF drawing(g->ProcX(x), g->ProcY(0.5));
    const QPointF pos = g->ToWidget(drawing);
    QWheelEvent e(pos, g->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(g, &e);
  };
  // With Ctrl the wheel zooms by two about the pointer: 120 - 20 / 2 = 110 and 120 + 80 / 2 = 160.
  // The next call undoes this about the same point.
  wheelAt(120, 120, Qt::ControlModifier);
  EXPECT_NEAR(sim->GetParameter(S::pFmin), 110, 1e-6);
  EXPECT_NEAR(sim->GetParameter(S::pFmax), 160, 1e-6);
  // The redraw is queued. Without this event round, the next position would be worked out from the
  // old axis.
  QApplication::processEvents();
  wheelAt(120, -120, Qt::ControlModifier);
  EXPECT_NEAR(sim->GetParameter(S::pFmin), 100, 1e-6);
  EXPECT_NEAR(sim->GetParameter(S::pFmax), 200, 1e-6);
  QApplication::processEvents();
  // Zooming through pixel positions can leave tiny remainders, so the limits are set anew for the
  // exact comparisons below.
  sim->SetParameter(S::pFmin, 100);
  sim->SetParameter(S::pFmax, 200);
  wheelAt(150, -120, Qt::NoModifier);
  // Without Ctrl a notch moves the range by a tenth of its width, here 10, and turning the wheel
  // down moves it upwards.
  EXPECT_EQ(sim->GetParameter(S::pFmin), 110);
  EXPECT_EQ(sim->GetParameter(S::pFmax), 210);
  QApplication::processEvents();

  // Ten notches in one turn of the loop: one redraw.
  const int32_t before = main->RedrawCount();
  for (int i = 0; i < 10; ++i)
    wheelAt(150, 120, Qt::NoModifier);
  // The ten notches have changed the range, but no events have run yet, so nothing is drawn. One
  // redraw then covers them all.
  EXPECT_EQ(main->RedrawCount(), before);
  QApplication::processEvents();
  EXPECT_EQ(main->RedrawCount(), before + 1);

  // A middle-button drag of 20 pixels moves the range by 20 pixel sizes.
  const double lo = sim->GetParameter(S::pFmin);
  const QPoint start = g->ToWidget(QPointF(g->ProcX(150), g->ProcY(0.5))).toPoint();
  // The width of one widget pixel in axis units: the graph's pixel size times the number of
  // drawing units in one widget pixel.
  const double px = g->PixelSize() * (g->ToDrawing(QPointF(1, 0)).x() - g->ToDrawing({0, 0}).x());
  QTest::mousePress(g, Qt::MiddleButton, Qt::NoModifier, start);
  // Built by hand so that the event states which button is held while moving.
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(20, 0)),
                   g->mapToGlobal(QPointF(start + QPoint(20, 0))), Qt::NoButton, Qt::MiddleButton,
                   Qt::NoModifier);
  QApplication::sendEvent(g, &move);
  QTest::mouseRelease(g, Qt::MiddleButton, Qt::NoModifier, start + QPoint(20, 0));
  // The curve follows the pointer, so a drag to the right lowers the limits.
  EXPECT_NEAR(sim->GetParameter(S::pFmin), lo - 20 * px, 1e-9 * std::fabs(lo));
}

TEST_F(PlotFormTest, DroppedFilesOpenSpectraThenProjectsThenTheLastObservations) {
  // Records the loads instead of doing them, so the names ending in .lin need no file behind them.
  TRecordingShell shell;
  const std::string dir = testing::TempDir();
  for (const char* project : {"/a.ovt", "/b.ovt", "/c.ovt"})
    std::ofstream(dir + project) << "<?xml version=\"1.0\"?>\n<Mixture Version=\"1\"/>\n";
  for (const char* scan : {"/scan.txt", "/scan2.txt"})
    std::ofstream(dir + scan) << "1 2\n2 3\n3 1\n";
  // Deliberately mixed, so the expected order can come only from the window's own sorting.
  const std::vector<std::string> names = {dir + "/a.ovt", dir + "/a.lin",     dir + "/scan.txt",
                                          dir + "/b.lin", dir + "/scan2.txt", dir + "/b.ovt"};
  QStringList files;
  for (const std::string& n : names)
    files << QString::fromStdString(n);
  main->FormDropFiles(files);
  // Spectra first, then projects, and of the observation files just the last one, so a.lin is
  // missing. Within spectra and projects the first load replaces and the next one merges, or it
  // would throw out its predecessor.
  const std::vector<std::pair<std::string, bool>> expected = {{dir + "/scan.txt", false},
                                                              {dir + "/scan2.txt", true},
                                                              {dir + "/a.ovt", false},
                                                              {dir + "/b.ovt", true},
                                                              {dir + "/b.lin", false}};
  EXPECT_EQ(shell.Loads, expected);
  // One replot for the whole drop, not one for each file.
  ASSERT_EQ(host.Replots.size(), 1u);
  EXPECT_EQ(host.Replots[0], std::make_pair(false, true));

  // With "Merge" the first of each kind merges too; a project without
  // species asks for new limits.
  shell.Loads.clear();
  host.Merge = true;
  species->DeleteNode(false, true);
  // The node is gone, so the fixture's pointer is cleared with it.
  species = nullptr;
  main->FormDropFiles({QString::fromStdString(dir + "/c.ovt")});
  ASSERT_EQ(shell.Loads.size(), 1u);
  EXPECT_TRUE(shell.Loads[0].second);
  EXPECT_EQ(host.Replots.back(), std::make_pair(true, true));

  // A real drop on the window.
  shell.Loads.clear();
  host.Merge = false;
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir + "/d.lin"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The drag must be accepted on entering, since Qt delivers a real drop only to a widget that did
  // so.
  QApplication::sendEvent(main, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(main, &drop);
  ASSERT_EQ(shell.Loads.size(), 1u);
  EXPECT_EQ(shell.Loads[0].first, dir + "/d.lin");
}

TEST_F(PlotFormTest, TwoDroppedSpectraBothBecomeOverlays) {
  const std::string dir = testing::TempDir();
  for (const char* scan : {"/one.txt", "/two.txt"})
    std::ofstream(dir + scan) << "100 1\n150 3\n200 2\n";
  // No recording shell here: the files are really loaded, so the second must be added to the
  // overlays the first one made.
  GuiCommand::Run([&] {
    main->FormDropFiles(
        {QString::fromStdString(dir + "/one.txt"), QString::fromStdString(dir + "/two.txt")});
  });
  ASSERT_NE(doc->Overlays(), nullptr);
  EXPECT_EQ(doc->Overlays()->NPlots(), 2);
  // Spectra go into the overlays and leave the project as it is.
  EXPECT_EQ(doc->Mixture(), mixture);
}

TEST_F(PlotFormTest, MouseReadoutAndRightClicks) {
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  TGraphD* g = main->G();
  double x1, x2, y1, y2;
  // MapArg gives the axis limits. Their difference over the widget's width is what one pixel is
  // worth, and the readout is rounded to that.
  g->MapArg(x1, x2, y1, y2);
  main->GMouseMove(*g, 150.123456, (y1 + y2) / 2);
  EXPECT_EQ(main->StatusPanel(0).toStdString(),
            MathSup::RoundedStr(150.123456, std::fabs(x2 - x1) / g->width()));
  EXPECT_EQ(main->StatusPanel(2), "Width:");
  // With no selection there is no width or height to show.
  EXPECT_EQ(main->StatusPanel(3), "");
  EXPECT_EQ(main->StatusPanel(4), "");

  // With a selection: its width, and its height in the strip's units.
  const TPlotRange* strip = nullptr;
  for (const TPlotRange& r : main->LowerRanges())
    if (r.Index == GraphRange::OwnRangeIndex) strip = &r;
  ASSERT_NE(strip, nullptr);
  // The two heights lie at 20 % and 70 % of the strip, so the selection covers half of its value
  // span.
  const double ya =
      GraphRange::FractionToY(strip->Fraction1 + 0.2 * (strip->Fraction2 - strip->Fraction1), *g);
  const double yb =
      GraphRange::FractionToY(strip->Fraction1 + 0.7 * (strip->Fraction2 - strip->Fraction1), *g);
  g->SetSelectedMathArea(140, ya, 150, yb);
  main->GMouseMove(*g, 150, yb);
  EXPECT_EQ(main->StatusPanel(3).toStdString(),
            MathSup::RoundedStr(10, std::fabs(x2 - x1) / g->width()));
  // 0.7 - 0.2 = 0.5 of the strip's values. The panel shows a rounded number, hence the 2 % margin.
  const double height = 0.5 * (strip->Value2 - strip->Value1);
  EXPECT_NEAR(main->StatusPanel(4).toDouble(), height, std::fabs(height) * 0.02);
  g->SetAreaSelected(false);
  // Over the upper pane the height stays empty.
  sim->SetFlag(S::sShowFortrat, true);
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  TGraphD* oc = main->OC();
  double u1, u2, v1, v2;
  oc->MapArg(u1, u2, v1, v2);
  // The same fractions as in the lower pane, so the empty height panel comes from the pane and not
  // from the selection.
  oc->SetSelectedMathArea(140, v1 + 0.2 * (v2 - v1), 150, v1 + 0.7 * (v2 - v1));
  main->GMouseMove(*oc, 150, v1 + 0.7 * (v2 - v1));
  EXPECT_FALSE(main->StatusPanel(3).isEmpty());
  EXPECT_EQ(main->StatusPanel(4), "");
  oc->SetAreaSelected(false);
  sim->SetFlag(S::sShowFortrat, false);
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });

  // A right click on a line lists it through the line window's hooks, with
  // "Discard Duplicates" unless Shift is held, and opens no menu.
  std::vector<double> found;
  std::vector<bool> discards;
  TTestShell shell;
  // The shell reports the line found and the line window's hook the discard flag. Both lambdas
  // write to locals of this test.
  shell.OnAddFoundLine = [&](const TLine& l, TResonanceUnits, int32_t) {
    found.push_back(l.Position);
  };
  LineForm::ShowNewLinesHook = [&](TSimulation*, bool, bool discard, bool) {
    discards.push_back(discard);
  };
  LineForm::DiscardDuplicatesHook = [] { return true; };
  const TPlotRange* total = nullptr;
  // Searched again, because the redraws since then have made the strips anew and the earlier
  // pointer no longer holds.
  for (const TPlotRange& r : main->LowerRanges())
    if (r.Index == GraphRange::OwnRangeIndex) total = &r;
  ASSERT_NE(total, nullptr);
  g->MapArg(x1, x2, y1, y2);
  const double yTotal = GraphRange::FractionToY((total->Fraction1 + total->Fraction2) / 2, *g);
  const QPoint at = g->ToWidget(QPointF(g->ProcX(150), g->ProcY(yTotal))).toPoint();
  QTest::mouseClick(g, Qt::RightButton, Qt::NoModifier, at);
  QTest::mouseClick(g, Qt::RightButton, Qt::ShiftModifier, at);
  // Both clicks find the line at 150; Shift changes just the discard flag, from true to false.
  EXPECT_EQ(found, (std::vector<double>{150, 150}));
  EXPECT_EQ(discards, (std::vector<bool>{true, false}));
  EXPECT_FALSE(main->OverlayPopupMenu()->isVisible());

  // Elsewhere: the menu with no popup plot, the graph's items once however
  // often it opens.
  const QPoint empty = g->ToWidget(QPointF(g->ProcX(135), g->ProcY(yTotal))).toPoint();
  QTest::mouseClick(g, Qt::RightButton, Qt::NoModifier, empty);
  QMenu* menu = main->OverlayPopupMenu();
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(main->PopupPlot(), nullptr);
  const int items = int(menu->actions().size());
  EXPECT_GT(items, 0);
  menu->close();
  QTest::mouseClick(g, Qt::RightButton, Qt::NoModifier, empty);
  // The same count on the second opening shows that the graph's items are not appended again.
  EXPECT_EQ(int(menu->actions().size()), items);
  menu->close();
  // The hooks outlive the test while the vectors they write to do not, so they must be cleared
  // here.
  LineForm::ShowNewLinesHook = nullptr;
  LineForm::DiscardDuplicatesHook = nullptr;
}

TEST_F(PlotFormTest, CtrlDragShiftsTheOffset) {
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  TGraphD* g = main->G();
  sim->SetParameter(S::pFoffset, 2);
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  EXPECT_EQ(main->FoffsetEdit()->text(), "2");
  // Sets the selection itself, then passes the press and release straight to the handlers. The
  // shift is to - from, so 140 to 150 adds 10 to the offset of 2.
  auto drag = [&](double from, double to) {
    g->SetSelectedMathArea(from, 0.5, to, 0.5);
    main->GMouseDown(*g, Qt::LeftButton, Qt::ControlModifier, from, 0.5);
    main->GMouseUp(*g, Qt::LeftButton, Qt::ControlModifier, to, 0.5);
  };
  drag(140, 150);
  EXPECT_NEAR(sim->GetParameter(S::pFoffset), 12, 1e-9);
  // The box holding no number: the main simulation's offset grows.
  main->FoffsetEdit()->setText("x");
  drag(140, 150);
  // The text "x" cannot be added to, so the 10 goes onto the simulation's own 12.
  EXPECT_NEAR(sim->GetParameter(S::pFoffset), 22, 1e-9);
}

// Where a strip's middle lies on the pane's widget, at x.
QPoint WidgetAt(TGraphD* g, double x, const TPlotRange& r) {
  // Goes from the middle of the strip, as a fraction of the pane, to an axis value, then to
  // drawing units and to a widget pixel.
  const double y = GraphRange::FractionToY((r.Fraction1 + r.Fraction2) / 2, *g);
  return g->ToWidget(QPointF(g->ProcX(x), g->ProcY(y))).toPoint();
}

// Returns a pointer into the given ranges, or null if none matches. A redraw makes the strips
// anew, so the search must be repeated after each one.
const TPlotRange* StripOf(const TPlotRanges& ranges, bool (*want)(int32_t)) {
  for (const TPlotRange& r : ranges)
    if (want(r.Index)) return &r;
  return nullptr;
}

TEST_F(PlotFormTest, RightClicksOnOverlaysAndObservationsAndRightDragsMeasure) {
  auto overlays = std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr));
  auto* scan = TMNode::New<TExperimentalPlot>(overlays.get());
  scan->SetName("scan");
  // 401 points from 100 to 200 in steps of 0.25 with one peak at 160, so the drag from 158 to 162
  // has exactly one peak to find.
  for (int i = 0; i <= 400; ++i) {
    const double x = 100 + i * 0.25;
    scan->X.push_back(x);
    scan->Y.push_back(std::exp(-(x - 160) * (x - 160)));
  }
  scan->ClearSelection();
  // The document takes ownership, and scan stays usable because its parent lives on there.
  doc->SetOverlays(std::move(overlays));
  TOverlays* ov = doc->Overlays();
  // The observations and the editor hook are global, so the test keeps the old ones and puts them
  // back at its end.
  const auto savedObs = Obs::Observations;
  Obs::Observations = std::make_shared<std::vector<TObservation>>();
  TObservation o;
  o.Value = 170;
  o.Source = "/data/obs.lin";
  o.LineNumber = 7;
  Obs::Observations->push_back(o);
  std::vector<std::pair<std::string, int32_t>> edited;
  const auto savedLaunch = LineEditor::LaunchEditorHook;
  LineEditor::LaunchEditorHook = [&](const std::string& name, int32_t line, const std::string&,
                                     const std::string&) {
    edited.push_back({name, line});
  };
  // Drawn with the overlays and after the observation is in place, so that both get strips.
  GuiCommand::Run([&] { main->ShowSimulation(mixture, ov); });
  TGraphD* g = main->G();
  // Strips are told apart by their index: 10 and up are overlays, -2 is the observations and -9
  // the calculated total.
  const TPlotRange* overlay = StripOf(main->LowerRanges(), [](int32_t k) { return k >= 10; });
  const TPlotRange* marks = StripOf(main->LowerRanges(), [](int32_t k) { return k == -2; });
  const TPlotRange* total = StripOf(main->LowerRanges(), [](int32_t k) { return k == -9; });
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(marks, nullptr);
  ASSERT_NE(total, nullptr);

  // On the overlay: its menu, the position in its units, and the last
  // selection of the pane back.
  QTest::mousePress(g, Qt::LeftButton, Qt::NoModifier, WidgetAt(g, 120, *total));
  QTest::mouseRelease(g, Qt::LeftButton, Qt::NoModifier, WidgetAt(g, 130, *total));
  g->SetAreaSelected(false);
  QTest::mouseClick(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 140, *overlay));
  QMenu* menu = main->OverlayPopupMenu();
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(main->PopupPlot(), scan);
  // The click falls on a whole pixel, hence the margin.
  EXPECT_NEAR(main->PopupPosition(), 140, 0.5);
  EXPECT_TRUE(g->AreaSelected());
  menu->close();
  g->SetAreaSelected(false);

  // On an observation: the editor at its line.
  QTest::mouseClick(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 170, *marks));
  // File and line come from the observation's Source and LineNumber, not from its position.
  EXPECT_EQ(edited, (std::vector<std::pair<std::string, int32_t>>{{"/data/obs.lin", 7}}));
  EXPECT_FALSE(menu->isVisible());

  // A right drag over the overlay's peak marks it there and redraws.
  const int32_t peaks = scan->NPeaks(), redraws = main->RedrawCount();
  QTest::mousePress(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 158, *overlay));
  QTest::mouseRelease(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 162, *overlay));
  EXPECT_EQ(scan->NPeaks(), peaks + 1);
  // The overlay last measured is remembered outside any one window, which is why the test clears
  // it at the end.
  EXPECT_EQ(TPlotForm::LastPlot(), scan);
  EXPECT_GT(main->RedrawCount(), redraws);

  // The redraw made the strips anew.
  total = StripOf(main->LowerRanges(), [](int32_t k) { return k == -9; });
  marks = StripOf(main->LowerRanges(), [](int32_t k) { return k == -2; });
  ASSERT_NE(total, nullptr);
  ASSERT_NE(marks, nullptr);
  // Over the calculated spectrum: the line at 150 is marked upright in the
  // pane's record until the next redraw. (These lines have no levels: the
  // line list publishes peaks of lines with levels only.)
  QTest::mousePress(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 147, *total));
  QTest::mouseRelease(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 153, *total));
  // Looks in the pane's recorded drawing for the text "150" turned by 90 degrees, which is how a
  // measured position is written.
  auto upright = [&] {
    for (const auto& c : g->Record().Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text && c.Angle == 90 && c.Text == "150")
        return true;
    return false;
  };
  EXPECT_TRUE(upright());
  GuiCommand::Run([&] { main->ShowSimulation(mixture, ov); });
  // The mark is added to the record of the current drawing, so a redraw replaces it.
  EXPECT_FALSE(upright());

  // While another calculation holds the flag the clicks do nothing.
  marks = StripOf(main->LowerRanges(), [](int32_t k) { return k == -2; });
  ASSERT_NE(marks, nullptr);
  // Emptied first, so an entry below could come only from the click made while the flag is held.
  edited.clear();
  ASSERT_FALSE(Global::BeginCalculation(false));
  QTest::mouseClick(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 170, *marks));
  Global::EndCalculation();
  EXPECT_TRUE(edited.empty());

  LineEditor::LaunchEditorHook = savedLaunch;
  Obs::Observations = savedObs;
  TPlotForm::SetLastPlot(nullptr);
}

TEST_F(PlotFormTest, RightDragOverAPartMeasuresThatPartsLinesOnly) {
  constexpr int32_t red = 0x0000FF, blue = 0xFF0000;
  species->Colour = red;
  auto* other = TMNode::New<TLinesSpecies>(mixture);
  other->SetName("Other");
  other->Colour = blue;
  // A single line near the other species' line at 150, so a drag from 147 to 155 covers both and
  // the colour has to tell them apart.
  other->Lines = {{152, 2}};
  sim->SetFlag(S::sShowParts, true);
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  TGraphD* g = main->G();
  ASSERT_EQ(main->Colours().size(), 2u);
  const TPlotRange* total = StripOf(main->LowerRanges(), [](int32_t k) { return k == -9; });
  // Index -10 is the strip of the first part, whose colour is Colours()[0].
  const TPlotRange* first = StripOf(main->LowerRanges(), [](int32_t k) { return k == -10; });
  ASSERT_NE(total, nullptr);
  ASSERT_NE(first, nullptr);
  // The order of the colours is not assumed: the test looks which one came first and expects that
  // species' line.
  const int32_t k = main->Colours()[0] == red ? 0 : 1;
  const double expected = k == 0 ? 150 : 152;
  // Collects the measured positions from the recorded drawing. Limiting them to between 140 and
  // 160 keeps other upright numbers out.
  auto marks = [&] {
    std::vector<std::pair<std::string, double>> out; // text, height in drawing units
    for (const auto& c : g->Record().Calls) {
      double v = 0;
      // Upright texts that name a position of the range (not the axis titles).
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text && c.Angle == 90 &&
          MathSup::TryStrToFloatEx(c.Text, v) && v > 140 && v < 160)
        out.push_back({c.Text, c.Points.empty() ? 0 : c.Points[0].Y});
    }
    return out;
  };
  // Over the first part: only its colour's lines, the mark over its strip.
  QTest::mousePress(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 147, *first));
  QTest::mouseRelease(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 155, *first));
  ASSERT_EQ(marks().size(), 1u);
  EXPECT_EQ(marks()[0].first, FloatToStr(expected));
  // The mark's line spans that strip alone.
  const double xMark = g->ProcX(expected);
  const double yLo = g->ProcY(GraphRange::FractionToY(first->Fraction1, *g));
  const double yHi = g->ProcY(GraphRange::FractionToY(first->Fraction2, *g));
  // Looks for a two-point line that is upright at the mark and reaches from one edge of the strip
  // to the other. Minimum and maximum are compared because the points may come in either order.
  bool spans = false;
  for (const auto& c : g->Record().Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Polyline && c.Points.size() == 2 &&
        std::fabs(c.Points[0].X - xMark) < 0.5 && std::fabs(c.Points[1].X - xMark) < 0.5 &&
        std::fabs(std::min(c.Points[0].Y, c.Points[1].Y) - std::min(yLo, yHi)) < 0.5 &&
        std::fabs(std::max(c.Points[0].Y, c.Points[1].Y) - std::max(yLo, yHi)) < 0.5)
      spans = true;
  EXPECT_TRUE(spans);
  // Over the total: every colour, the centroid of 150 (2) and 152 (2). (A
  // redraw makes the strips anew.)
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  total = StripOf(main->LowerRanges(), [](int32_t k) { return k == -9; });
  ASSERT_NE(total, nullptr);
  QTest::mousePress(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 147, *total));
  QTest::mouseRelease(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, 155, *total));
  ASSERT_EQ(marks().size(), 1u);
  // (150 * 2 + 152 * 2) / 4 = 151. The lines at 120 and 180 lie outside the drag.
  EXPECT_EQ(marks()[0].first, FloatToStr(151));
}

TEST_F(PlotFormTest, CtrlDragMovesTheOverlayBeingCalibratedInItsUnits) {
  auto overlays = std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr));
  auto* scan = TMNode::New<TExperimentalPlot>(overlays.get());
  scan->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  for (int i = 0; i <= 100; ++i) {
    // The same 100 to 200 cm-1 as the simulation, but stored in MHz, so the shift must be
    // converted from the plot's units to the overlay's.
    scan->X.push_back((100 + i) * 29979.2458);
    scan->Y.push_back(i % 5);
  }
  scan->ClearSelection();
  doc->SetOverlays(std::move(overlays));
  TTestShell shell;
  // While the shell names a plot as being calibrated, Ctrl+drag moves that plot instead of the
  // simulation.
  shell.OnCalibratingPlot = [&]() -> TMNode* { return scan; };
  GuiCommand::Run([&] { main->ShowSimulation(mixture, doc->Overlays()); });
  const double offset = sim->GetParameter(S::pFoffset);
  TGraphD* g = main->G();
  g->SetSelectedMathArea(140, 0.5, 150, 0.5);
  main->GMouseDown(*g, Qt::LeftButton, Qt::ControlModifier, 140, 0.5);
  main->GMouseUp(*g, Qt::LeftButton, Qt::ControlModifier, 150, 0.5);
  // 10 cm-1 is 299792.458 MHz; the simulation stays.
  EXPECT_NEAR(scan->GetParameter(TPlot::pFrequencyOffset), 10 * 29979.2458, 1e-6);
  EXPECT_EQ(sim->GetParameter(S::pFoffset), offset);
}

TEST_F(PlotFormTest, AFailingRedrawReachesTheWrapperAfterTheFlagIsFree) {
  bool freeInHandler = false;
  std::string message;
  // Notes the state of the flag at the moment the failure arrives. If it were still held then, a
  // message box shown from the handler would leave the window busy.
  GuiCommand::SetFailureHandler([&](const std::exception& e) {
    freeInHandler = !Global::CalculationInProgress();
    message = e.what();
  });
  main->TemperatureEdit()->setText("abc");
  // The redraw takes over edits marked as modified, and "abc" makes it throw in the middle of its
  // work.
  main->TemperatureEdit()->setModified(true);
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  // The handler refers to locals of this test and must not outlive them.
  GuiCommand::SetFailureHandler(nullptr);
  EXPECT_EQ(message, "Bad number: \"abc\"");
  EXPECT_TRUE(freeInHandler);
  EXPECT_FALSE(Global::CalculationInProgress());
}

TEST_F(PlotFormTest, AbortInTheProgressWindowEndsTheRedrawSilently) {
  int64_t now = 0;
  // The clock moves only when the species advances it, so the progress window's delay does not
  // depend on the speed of the machine.
  Progress::SetClock([&] { return now; }, 1000.0); // milliseconds
  const Progress::TView previous = ProgressForm::Install();
  TProgressForm* progress = ProgressForm::Instance();
  bool shown = false;
  // Checks from the event loop whether the progress window is up, and if not, posts itself again.
  // It runs while the redraw is still under way, which works because the redraw lets events
  // through.
  std::function<void()> abortWhenShown = [&] {
    if (progress->isVisible()) {
      shown = true;
      QTest::mouseClick(progress->Button, Qt::LeftButton);
      return;
    }
    QTimer::singleShot(0, abortWhenShown);
  };
  // A complete redraw first, so that the limits and the temperature compared later are settled
  // values.
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  const double fmin = sim->GetParameter(S::pFmin), temperature = sim->GetParameter(S::pTemperature);
  // Without this the redraw would use the lines it already has and never reach the slow loop.
  mixture->SetLineList(nullptr);
  species->SlowClock = &now;
  prompts.Asked.clear();
  QTimer::singleShot(0, abortWhenShown);
  // Run returns true: an abort ends the command but is not reported as a failure, so no box is
  // asked for either.
  EXPECT_TRUE(GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); }));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(prompts.Asked.empty());
  EXPECT_FALSE(Global::CalculationInProgress());
  // The abort mark must be cleared again, or it would still stand when the next calculation
  // starts.
  EXPECT_FALSE(Worker::Aborted.load());
  EXPECT_EQ(sim->GetParameter(S::pFmin), fmin);
  EXPECT_EQ(sim->GetParameter(S::pTemperature), temperature);
  // The next redraw draws.
  species->SlowClock = nullptr;
  const int32_t drawn = main->RedrawCount();
  EXPECT_NE(TextForm(main), "");
  EXPECT_EQ(main->RedrawCount(), drawn + 1);
  // The progress view and the clock are global. The clock also refers to a local variable, so both
  // are put back before the test returns.
  Progress::ResetProgress();
  ProgressForm::Uninstall(previous);
  Progress::SetClock(nullptr, 0);
}

TEST_F(PlotFormTest, OnTheCOSampleMarksGiveHintsListLinesAndDragsPublishPeaks) {
  doc->LoadFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", false);
  // The document now has the loaded project's mixture, so the pointer and the window's simulation
  // are taken anew. The fixture's sim and species are not used from here on.
  mixture = doc->Mixture();
  TSimulation* co = mixture->GetSimulation(0);
  main->SetSimulation(co);
  co->SetFlag(S::sShowFortrat, true);
  co->SetFlag(S::sShowSum, true);
  // Marks the window so that the host's DoPlot includes it in the range search.
  main->LimitsPending = true;
  GuiCommand::Run([&] { host.DoPlot(true, true); });
  TGraphD* oc = main->OC();
  ASSERT_TRUE(main->Split()->PaneVisible(oc));
  ASSERT_NE(main->PointPlot(), nullptr);
  ASSERT_GT(oc->NPlottedPoints(), 0);
  // The middle one of the plotted points, so the test depends on no particular line of the sample.
  const TPlottedPoint mark = oc->PlottedPoints[size_t(oc->NPlottedPoints() / 2)];
  main->GMouseMove(*oc, mark.X, mark.Y);
  EXPECT_FALSE(main->StatusPanel(5).isEmpty());
  std::vector<double> listed;
  LineForm::AddLineHook = [&](const TLine& l, TResonanceUnits) { listed.push_back(l.Position); };
  const QPoint at = oc->ToWidget(QPointF(oc->ProcX(mark.X), oc->ProcY(mark.Y))).toPoint();
  QTest::mouseClick(oc, Qt::RightButton, Qt::NoModifier, at);
  LineForm::AddLineHook = nullptr;
  ASSERT_FALSE(listed.empty());
  const TLineList* list = mixture->LineList();
  ASSERT_NE(list, nullptr);
  bool known = false;
  // The positions are compared exactly, because the listed line must be one of the list's own and
  // not a value read off the screen.
  for (int32_t i = 0; i < list->NLines; ++i)
    known = known || list->GetPLine(i)->Position == listed[0];
  EXPECT_TRUE(known);

  // A right drag over the spectrum around one line publishes it as the
  // measured peak (these lines have levels), at the offset's shift.
  co->SetParameter(S::pFoffset, 0.25);
  GuiCommand::Run([&] { main->ShowSimulation(mixture, nullptr); });
  // The list is fetched again after the redraw instead of relying on the earlier pointer.
  list = mixture->LineList();
  ASSERT_NE(list, nullptr);
  const double line = list->GetPLine(list->NLines / 2)->Position;
  TGraphD* g = main->G();
  const TPlotRange* total = StripOf(main->LowerRanges(), [](int32_t k) { return k == -9; });
  ASSERT_NE(total, nullptr);
  // Over the line the hint names it (with automatic replots on).
  mixture->SetFlag(TMixture::sAutoReplot, true);
  list = mixture->LineList();
  ASSERT_NE(list, nullptr);
  const double y = GraphRange::FractionToY((total->Fraction1 + total->Fraction2) / 2, *g);
  // With an offset of 0.25 the line is drawn 0.25 below its position, so the pointer goes there.
  main->GMouseMove(*g, line - 0.25, y);
  const std::string hint = main->StatusPanel(5).toStdString();
  EXPECT_FALSE(hint.empty());
  // The summary stands in the same panel, so a text in it is not enough: it must be the line's
  // hint.
  EXPECT_EQ(hint.find("lines in range"), std::string::npos) << hint;
  // Cleared, so the position checked below can come only from this drag.
  Global::LastFoundPeak().Clear();
  // The line shows at its position less Foffset; the drag takes it alone.
  QTest::mousePress(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, line - 0.25 - 1, *total));
  QTest::mouseRelease(g, Qt::RightButton, Qt::NoModifier, WidgetAt(g, line - 0.25 + 1, *total));
  // The published peak is the line's true position: the offset taken off for the drawing has been
  // added back.
  EXPECT_NEAR(Global::LastFoundPeak().Position, line, 1e-6);
}

TEST_F(PlotFormTest, Screenshot) {
  doc->LoadFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", false);
  mixture = doc->Mixture();
  TSimulation* co = mixture->GetSimulation(0);
  main->SetSimulation(co);
  co->SetFlag(S::sShowFortrat, true);
  co->SetFlag(S::sShowSum, true);
  main->LimitsPending = true;
  GuiCommand::Run([&] { host.DoPlot(true, true); });
  auto overlays = std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr));
  auto* scan = TMNode::New<TExperimentalPlot>(overlays.get());
  scan->SetName("scan");
  const double lo = co->GetParameter(S::pFmin), hi = co->GetParameter(S::pFmax);
  // 401 points spread over the window's own range, with values between 0.1 and 0.9, so the overlay
  // fills the whole width.
  for (int i = 0; i <= 400; ++i) {
    scan->X.push_back(lo + (hi - lo) * i / 400);
    scan->Y.push_back(0.5 + 0.4 * std::sin(i * 0.3));
  }
  scan->ClearSelection();
  doc->SetOverlays(std::move(overlays));
  // A set size keeps the picture comparable from run to run.
  main->resize(1000, 700);
  GuiCommand::Run([&] { main->ShowSimulation(mixture, doc->Overlays()); });
  EXPECT_TRUE(main->Split()->PaneVisible(main->OC()));
  EXPECT_TRUE(main->Split()->PaneVisible(main->G()));
  EXPECT_EQ(GuiTest::Screenshot(main, "PlotForm"), "");
  // No message box or question may have come up on the way, as a scripted prompt would otherwise
  // hide it.
  EXPECT_TRUE(prompts.Asked.empty());
}

} // namespace
// Stands outside the anonymous namespace, after the class it belongs to.
ORV_CLASS_INFO(TLinesSpecies, "")
