// The energy-level window and the constants plot window offscreen, on
// models made here: the rigid rotor (B = 1 cm-1, J <= 10), a symmetric top
// with a dipole of 1 D swept in an electric field, and a series v=0 ... v=5:
// the selector, captions, saved settings, bad values, replot rules, ranges,
// point information that outlives the cache, the state details, "Another",
// the reload question and the screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "orvante/app/ConstantsPlot.h"
#include "orvante/app/FitCycle.h"
#include "orvante/app/LevelPlotter.h"
#include "orvante/app/LineEditor.h"
#include "orvante/app/Main.h"
#include "orvante/app/Settings.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/gui/ConstPlot.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/LevelFrm.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/ResidualForm.h"
#include "orvante/gui/StateInfo.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodePair.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/Plotter.h"
#include "tests/LogCapture.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/Streams.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/NGrid.h"

namespace {

// Works the windows as a user would, by setting controls and clicking, then reads the plotted
// points, the status bar and the recorded prompts. The fixture installs a scripted prompt and a
// shell before any window exists, builds a one-state linear rotor and shows a level form on it.
// Control values reach the plotter when the form draws or ReadValues is called, and pending events
// must run before a redraw can be judged. The observation list is global, so it is emptied around
// each test. J is doubled in the model and the range boxes, but not on the plot's axis.
struct LevelFormTest : testing::Test {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  std::unique_ptr<TMixture> mixture{TMNode::New<TMixture>(nullptr)};
  TLinearMolecule* molecule = nullptr;
  TLinearManifold* ground = nullptr;
  TLinear* x = nullptr;
  std::unique_ptr<TLevelForm> form;

  void SetUp() override {
    Obs::ClearObservations();
    mixture->SetName("Mixture");
    auto* species = TMNode::New<TSpecies>(mixture.get());
    species->SetName("S");
    molecule = TMNode::New<TLinearMolecule>(species);
    molecule->SetName("M");
    // Doubled, so J goes up to 10 and the state has eleven levels.
    molecule->SetSetting(TMolecule::sJmax, 20);
    ground = TMNode::New<TLinearManifold>(molecule);
    ground->SetName("Ground");
    x = TMNode::New<TLinear>(ground);
    x->SetName("X");
    // With B = 1 and no other constant set, the level energies are simply J(J + 1).
    x->SetParameter(TLinear::pB, 1);
    ASSERT_FALSE(mixture->FixupProperties());
    form = std::make_unique<TLevelForm>();
    form->show();
    form->SetBaseNode(mixture.get());
    // The same doubled scale as the model's limit: 20 lets J = 10 into the plot.
    form->XMax->SetValue(20);
    Idle();
  }
  void TearDown() override {
    // The form goes first, while the mixture and the installed shell it works with still exist.
    // The count then shows that every bulk change begun in the test was also ended.
    form.reset();
    Obs::ClearObservations();
    EXPECT_EQ(Global::GlobalUpdateCount(), 0);
  }
  void Idle() { QApplication::processEvents(); }
  void PlotState() { form->ShowItem(x, false, false, true, false); }
  // Gives the calculated levels only: they carry a negative Index, while an observation's point
  // carries a value from 0 up. They are sorted by X, so with one level per J the position in the
  // result equals J.
  std::vector<TPlottedPoint> Levels() {
    std::vector<TPlottedPoint> r;
    for (const TPlottedPoint& p : form->LG->PlottedPoints)
      if (p.Index < 0) r.push_back(p);
    std::sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.X < b.X; });
    return r;
  }
  std::string Status() { return form->StatusBar->currentMessage().toStdString(); }
  // The widget point of a plotted point.
  QPoint At(const TPlottedPoint& p) {
    const QPointF w = form->LG->ToWidget(QPointF(form->LG->ProcX(p.X), form->LG->ProcY(p.Y)));
    return w.toPoint();
  }
};

TEST_F(LevelFormTest, SelectorCaptionAndTheRotorsLevels) {
  // One species, molecule, manifold and state: only the state is offered.
  ASSERT_EQ(form->ActiveObject->count(), 1);
  EXPECT_NE(form->ActiveObject->itemText(0).toStdString().find("X"), std::string::npos);
  PlotState();
  EXPECT_EQ(form->windowTitle().toStdString(), x->UniqueName(false) + " - Energy Level Plot");
  const auto pts = Levels();
  ASSERT_EQ(pts.size(), 11u);
  // For example, J = 3 must lie at X = 3 and Y = 12.
  for (int J = 0; J <= 10; ++J) {
    EXPECT_DOUBLE_EQ(pts[size_t(J)].X, J);
    EXPECT_NEAR(pts[size_t(J)].Y, J * (J + 1.0), 1e-9);
    EXPECT_EQ(pts[size_t(J)].Index, -1);
  }
  // The caption follows the field choice only at the next ShowItem, so each change is followed by
  // one.
  form->ExternalField->setChecked(true);
  form->ShowItem(x, false, false, true, false);
  EXPECT_EQ(form->windowTitle().toStdString(), x->UniqueName(false) + " - Electric Field Plot");
  EXPECT_TRUE(form->FieldPanel->isVisible());
  // ExternalField stays checked; BSweep merely turns the sweep from electric to magnetic.
  form->BSweep->setChecked(true);
  form->ShowItem(x, false, false, true, false);
  EXPECT_EQ(form->windowTitle().toStdString(), x->UniqueName(false) + " - Magnetic Field Plot");
}

TEST_F(LevelFormTest, TheSettingsNodeKeepsThePartsOrder) {
  PlotState();
  TFormSettings* s = form->GetFormSettings();
  EXPECT_EQ(form->FormSettingsName(), "LevelWindow");
  ASSERT_EQ(s->GetNParameters(), 7);
  // Parameter positions in the settings node count from 1, the plotter's name array from 0.
  for (int32_t i = 1; i <= 7; ++i)
    EXPECT_EQ(s->GetParameterNames(i), LevelPlotter::ParameterNames[size_t(i - 1)]);
  // The text settings must form one unbroken run from CalcBoth on, in the order of the plotter's
  // names; a setting inserted between them fails here.
  const int32_t first = s->IndexOfSetting("CalcBoth");
  ASSERT_GT(first, 0);
  for (size_t k = 0; k < LevelPlotter::TextSettingNames.size(); ++k)
    EXPECT_EQ(s->IndexOfSetting(LevelPlotter::TextSettingNames[k]), first + int32_t(k))
        << LevelPlotter::TextSettingNames[k];
  // The window's values are what the plotter reads.
  form->Reduction->setText("0.5");
  form->XQuantumNumber->SetValue(1);
  // Copies the controls into the plotter without drawing. The list position 1 arrives as the text
  // "J(J+1)", and the selectors not touched here arrive as AnyQno and -1.
  form->ReadValues(false);
  EXPECT_DOUBLE_EQ(form->Plotter().GetParameter("Reduction"), 0.5);
  EXPECT_EQ(form->Plotter().GetText("XQuantumNumber"), "J(J+1)");
  EXPECT_EQ(form->Plotter().GetSetting("IgnoreSpins"), 0);
  EXPECT_EQ(form->Plotter().GetSetting("ASelect"), LevelPlotter::AnyQno);
  EXPECT_EQ(form->Plotter().GetSetting("Symmetry"), -1);
}

TEST_F(LevelFormTest, BadValuesAndTheReplotRules) {
  PlotState();
  const size_t before = form->LG->PlottedPoints.size();
  // The button reports a bad value in the status bar and leaves the old points standing.
  form->ErrorMultiplier->SetText("abc");
  form->RefreshPlot->click();
  Idle();
  EXPECT_EQ(Status(), "Bad value for ErrorMultiplier:abc");
  EXPECT_TRUE(prompts.Asked.empty());
  EXPECT_EQ(form->LG->PlottedPoints.size(), before);
  // Changing an option with the same bad text still in the box brings up a message as well.
  form->LimitJ->click();
  Idle();
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_NE(prompts.Asked.back().find("Bad value for ErrorMultiplier:abc"), std::string::npos);
  // A good value again, or every later redraw in this test would stop at the bad one.
  form->ErrorMultiplier->SetValue(1);

  // AutoReplot off: changes draw nothing, the buttons still do.
  mixture->SetFlag(TMixture::sAutoReplot, false);
  int n = form->LG->ReplotCount();
  form->JoinHighest->click();
  // A redraw may be waiting in the event queue, so the queue is emptied before the count is
  // compared.
  Idle();
  EXPECT_EQ(form->LG->ReplotCount(), n);
  form->RefreshPlot->click();
  Idle();
  EXPECT_GT(form->LG->ReplotCount(), n);
  mixture->SetFlag(TMixture::sAutoReplot, true);

  // Inside a bulk change nothing draws until it ends, then once.
  n = form->LG->ReplotCount();
  // The click is only noted while the bulk change is open. The end of the change may draw once,
  // however much was changed, hence exactly n + 1 below.
  Global::BeginGlobalUpdate();
  form->JoinHighest->click();
  Idle();
  EXPECT_EQ(form->LG->ReplotCount(), n);
  Global::EndGlobalUpdate(false);
  Idle();
  EXPECT_EQ(form->LG->ReplotCount(), n + 1);
}

TEST_F(LevelFormTest, Ranges) {
  // One level: J = 2 at 6.
  form->XMin->SetValue(4);
  // Both limits are 4, which is J = 2 in doubled units.
  form->XMax->SetValue(4);
  PlotState();
  ASSERT_EQ(Levels().size(), 1u);
  form->AllButton->click();
  Idle();
  // A single level has no extent, so the range is opened by 1 on either side of 6.
  EXPECT_DOUBLE_EQ(form->Ymin->CurrentValue(), 5);
  EXPECT_DOUBLE_EQ(form->Ymax->CurrentValue(), 7);
  // Limits given the wrong way round are put in order.
  form->SetRange(8, 2, false);
  EXPECT_DOUBLE_EQ(form->Ymin->CurrentValue(), 2);
  EXPECT_DOUBLE_EQ(form->Ymax->CurrentValue(), 8);
  form->ZoomButton->click();
  Idle();
  // The range 2 to 8 has its middle at 5 and a half-width of 3; zooming in halves that to 1.5.
  EXPECT_DOUBLE_EQ(form->Ymin->CurrentValue(), 3.5);
  EXPECT_DOUBLE_EQ(form->Ymax->CurrentValue(), 6.5);
  form->ZoomOutButton->click();
  Idle();
  // Twice the range 3.5 .. 6.5 about its middle.
  EXPECT_DOUBLE_EQ(form->Ymin->CurrentValue(), 2);
  EXPECT_DOUBLE_EQ(form->Ymax->CurrentValue(), 8);
  // Spin steps: the range by a tenth, the multiplier tenfold and never below 1.
  form->Ymax->ChangeClick(1);
  // The range 2 to 8 is 6 wide, so one step is 0.6.
  EXPECT_NEAR(form->Ymax->CurrentValue(), 8 + 0.6, 1e-9);
  form->ErrorMultiplier->ChangeClick(1);
  EXPECT_DOUBLE_EQ(form->ErrorMultiplier->CurrentValue(), 10);
  // Two steps down from 10 would end at 0.1; the lower limit holds it at 1.
  form->ErrorMultiplier->ChangeClick(-2);
  EXPECT_DOUBLE_EQ(form->ErrorMultiplier->CurrentValue(), 1);
  form->MaxField->ChangeClick(1);
  EXPECT_DOUBLE_EQ(form->MaxField->CurrentValue(), 20000);
}

// The points name their levels by key: after the cache is emptied behind the
// window's back the readout and "Show State" still work from the keys.
TEST_F(LevelFormTest, PointInformationAndShowStateOutliveTheCache) {
  PlotState();
  const auto pts = Levels();
  ASSERT_EQ(pts.size(), 11u);
  EXPECT_FALSE(form->ShowStateItem->isEnabled() && form->LastPointIndex != 2147483647);
  // Extra leads to the level's key. While the cache is filled the text also names the level and
  // ends in the level's number after a colon.
  const std::string info = form->PointInfo(pts[3].Index, pts[3].Extra);
  EXPECT_EQ(info.rfind(" ", 0), 0u);
  EXPECT_EQ(info.substr(info.size() - 2), ":1") << info;
  // Drops the point that PointInfo has just made current, so the menu entry has nothing to act on.
  form->MouseMoved();
  form->PreparePopup();
  EXPECT_FALSE(form->ShowStateItem->isEnabled());
  ground->Cache.Clear();
  // Without the cache only the number from the key is left. The call also makes the point current
  // again, which enables the menu entry.
  EXPECT_EQ(form->PointInfo(pts[3].Index, pts[3].Extra), " 1");
  form->PreparePopup();
  EXPECT_TRUE(form->ShowStateItem->isEnabled());
  form->ShowStateItem->trigger();
  Idle();
  TStatesForm* states = TStatesForm::Instance();
  ASSERT_NE(states, nullptr);
  EXPECT_TRUE(states->isVisible());
  // The point is J = 3, and this box too takes J doubled.
  EXPECT_EQ(states->J->CurrentValue(), 6);
  EXPECT_EQ(states->CurrentMNode, ground);
  const TLevelKey* key = form->Plotter().Key(pts[3].Extra);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(states->Symmetry->Text().toStdString(), molecule->JAdjustedSymName(6, key->Symmetry));
  // Level number 1 of its block is the first row below the fixed ones.
  EXPECT_EQ(states->EigGrid->Row(), states->EigGrid->FixedRows());
  // The shared pointer is cleared after the delete, so that a later Instance() does not hand out
  // the dead form.
  delete states;
  TStatesForm::SetInstance(nullptr);
}

TEST_F(LevelFormTest, AnotherWindowAndClosing) {
  PlotState();
  form->AnotherButton->click();
  Idle();
  TLevelForm* other = nullptr;
  // The button hands back no pointer, so the new window is looked for among the top-level widgets,
  // leaving out the fixture's own.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TLevelForm*>(w); f && f != form.get()) other = f;
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->BaseNode, mixture.get());
  QPointer<TLevelForm> watch(other);
  other->close();
  // Closing only schedules the deletion. The deferred event is sent explicitly, after which the
  // QPointer has become null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  // The fixture owns this form through a unique_ptr, so closing may hide it but must not delete
  // it.
  form->close();
  Idle();
  EXPECT_FALSE(form->isVisible());
}

// Observations read again: with the file open in the companion editor the
// window asks first; Cancel does nothing, No reloads, Yes saves and reloads.
TEST_F(LevelFormTest, ReloadAsksOnlyWhenAnEditorHoldsTheFile) {
  // Counts the loads instead of reading a file, so the file named below need not exist.
  struct TCountingShell : TGuiShell {
    using TGuiShell::TGuiShell;
    void LoadAnyObservations() override { ++Loads; }
    int Loads = 0;
  } counting{nullptr};
  Global::TScopedShell installed{counting};
  TMainDocument doc;
  TFitDispatcher& d = LogUnit::Dispatcher();
  const std::string kept = d.ObsFileName();
  d.SetObsFileName(testing::TempDir() + "/rotor.obs");
  std::vector<std::string> editor;
  // The two hooks are global. They are kept here and put back at the end, because the replacements
  // refer to local variables of this test.
  auto shows = ResidualFrm::FileInEditor;
  auto saves = ResidualFrm::SaveEditorWindows;
  bool held = false;
  ResidualFrm::FileInEditor = [&](const std::string& full) {
    editor.push_back("shows? " + std::filesystem::path(full).filename().string());
    return held;
  };
  ResidualFrm::SaveEditorWindows = [&] {
    editor.push_back("save");
    return true;
  };
  // No editor holds the file, so the reload goes ahead without a question.
  form->ReloadButton->click();
  EXPECT_EQ(counting.Loads, 1);
  EXPECT_TRUE(prompts.Asked.empty());

  held = true;
  struct TCase {
    TPromptButton Answer;
    std::vector<std::string> Editor;
    int Loads;
  };
  const std::string question = "Ask: Save the files open in the editor before reloading?";
  // The recorded calls also fix the order: the editor is asked about the file first, and only Yes
  // leads to saving.
  for (const TCase& c : {TCase{TPromptButton::pbCancel, {"shows? rotor.obs"}, 0},
                         TCase{TPromptButton::pbNo, {"shows? rotor.obs"}, 1},
                         TCase{TPromptButton::pbYes, {"shows? rotor.obs", "save"}, 1}}) {
    editor.clear();
    prompts.Asked.clear();
    prompts.Buttons = {c.Answer};
    counting.Loads = 0;
    form->ReloadButton->click();
    EXPECT_EQ(editor, c.Editor);
    EXPECT_EQ(counting.Loads, c.Loads);
    ASSERT_EQ(prompts.Asked.size(), 1u);
    // Only the beginning is compared; the prompt may go on after the question.
    EXPECT_EQ(prompts.Asked[0].substr(0, question.size()), question);
  }
  ResidualFrm::FileInEditor = shows;
  ResidualFrm::SaveEditorWindows = saves;
  d.SetObsFileName(kept);
}

// Edit, clear and delete from the plot act on the observation under the
// mouse.
TEST_F(LevelFormTest, ObservationCommandsFromThePlot) {
  PlotState();
  TObservation o;
  o.UpperManifold = o.LowerManifold = ground;
  // Doubled, so this is the transition from J = 0 to J = 1.
  o.UpperJ = 2;
  o.LowerJ = 0;
  // The symmetry numbers are taken from the plotter's own keys, so that the observation refers to
  // levels that are really in the plot. This needs the plot drawn above.
  for (const TLevelKey& k : form->Plotter().Keys()) {
    if (k.J == 2) o.UpperSym = int8_t(k.Symmetry);
    if (k.J == 0) o.LowerSym = int8_t(k.Symmetry);
  }
  o.UpperNumber = o.LowerNumber = 1;
  // The calculated transition lies at 1 * 2 - 0 = 2, so the observation is off by 0.01.
  o.Value = 2.01;
  o.Weight = 0.01;
  o.Source = "rotor.obs";
  o.LineNumber = 7;
  Obs::ObservationList().push_back(o);
  form->ObsUpper->setChecked(true);
  form->Ymax->SetValue(12);
  PlotState();
  TPlottedPoint obs{};
  for (const TPlottedPoint& p : form->LG->PlottedPoints)
    if (p.Index >= 0) obs = p;
  // The index is the position in the observation list, which holds this one entry.
  ASSERT_EQ(obs.Index, 0);
  std::vector<std::pair<std::string, int32_t>> edits;
  auto launch = LineEditor::LaunchEditorHook;
  // Notes the file and line instead of starting an editor. The hook is global and is put back
  // right after the command.
  LineEditor::LaunchEditorHook = [&](const std::string& file, int32_t line, const std::string&,
                                     const std::string&) {
    edits.emplace_back(std::filesystem::path(file).filename().string(), line);
  };
  // Stands in for the points a right click would have collected; the list is set afresh before
  // each command.
  form->LG->SavedPoints = {obs};
  form->EditPointItem->trigger();
  LineEditor::LaunchEditorHook = launch;
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0], std::make_pair(std::string("rotor.obs"), 7));
  // A file's observation cannot be removed from the plot: the window says so.
  form->LG->SavedPoints = {obs};
  form->DeletePointsItem->trigger();
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "Inform: 1 points not removed - file editing not implemented");
  // One of the line list: "Clear" sets its weight to zero through the
  // lines window.
  Obs::ObservationList()[0].Source = Mixture::LineListFileName;
  // The change of Source turns the same observation into an entry of the line list, where its
  // LineNumber 7 is what the lines window receives.
  std::vector<std::pair<int32_t, bool>> unassigned;
  auto unassign = LineForm::UnassignLineHook;
  LineForm::UnassignLineHook = [&](int32_t line, bool flag) {
    unassigned.emplace_back(line, flag);
  };
  form->LG->SavedPoints = {obs};
  form->ClearPointsItem->trigger();
  LineForm::UnassignLineHook = unassign;
  ASSERT_EQ(unassigned.size(), 1u);
  EXPECT_EQ(unassigned[0], std::make_pair(7, true));
}

TEST_F(LevelFormTest, ObservedLevelsAndTheScreenshot) {
  // The first plot supplies the keys from which the observations below take their symmetry
  // numbers.
  PlotState();
  // Observed upper levels 0.01 above J = 1 .. 4, drawn ten times as far.
  for (int J = 1; J <= 4; ++J) {
    TObservation o;
    o.UpperManifold = o.LowerManifold = ground;
    o.UpperJ = 2 * J;
    o.LowerJ = 2 * (J - 1);
    for (const TLevelKey& k : form->Plotter().Keys()) {
      if (k.J == o.UpperJ) o.UpperSym = int8_t(k.Symmetry);
      if (k.J == o.LowerJ) o.LowerSym = int8_t(k.Symmetry);
    }
    o.UpperNumber = o.LowerNumber = 1;
    // The step from J - 1 to J is J(J + 1) - (J - 1)J = 2J, so J = 3 is observed at 6.01 instead
    // of 6.
    o.Value = 2.0 * J + 0.01;
    o.Weight = 0.01;
    Obs::ObservationList().push_back(o);
  }
  form->ObsUpper->setChecked(true);
  form->ErrorMultiplier->SetValue(10);
  // The highest level, J = 10, lies at 110 and must still fit.
  form->Ymax->SetValue(120);
  PlotState();
  int observed = 0;
  for (const TPlottedPoint& p : form->LG->PlottedPoints)
    if (p.Index >= 0) {
      ++observed;
      // The deviation of 0.01 is drawn ten times as large: J = 2 appears at 6.1 rather than 6.01.
      EXPECT_NEAR(p.Y, p.X * (p.X + 1) + 0.1, 1e-9);
    }
  EXPECT_EQ(observed, 4);
  form->resize(1000, 700);
  Idle();
  EXPECT_EQ(GuiTest::Screenshot(form.get(), "EnergyLevelPlot"), "");
}

TEST_F(LevelFormTest, ElectricFieldSweepScreenshot) {
  std::unique_ptr<TMixture> top(TMNode::New<TMixture>(nullptr));
  top->SetName("Top");
  auto* sp = TMNode::New<TSpecies>(top.get());
  sp->SetName("Top");
  auto* mol = TMNode::New<TSymmetricMolecule>(sp);
  mol->SetName("T");
  mol->SetSetting(TMolecule::sJmax, 6);
  auto* man = TMNode::New<TSymmetricManifold>(mol);
  man->SetName("Ground");
  auto* st = TMNode::New<TSymmetricTop>(man);
  st->SetName("X");
  st->SetParameter(TSymmetricTop::pB, 1);
  st->SetParameter(TSymmetricTop::pC, 0.5);
  // The field mixes levels within one manifold, so the moments join the manifold to itself.
  auto* g = TMNodePair::New<TTransitionMoments>(mol, man, man);
  auto* t = TMNode::New<TSphericalTransitionMoment>(g);
  // The rank is doubled like J: 2 stands for rank 1, a dipole.
  t->SetSetting(TSphericalTransitionMoment::sRank, 2);
  t->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  t->SetBraKetNameE("X", "X", nullptr);
  t->SetParameter(TSingleTransitionMoment::pStrength, 1);
  ASSERT_FALSE(top->FixupProperties());
  form->SetBaseNode(top.get());
  form->ExternalField->setChecked(true);
  form->MinField->SetValue(-1000);
  form->MaxField->SetValue(1000);
  form->FieldSamples->SetValue(21);
  // Only J = 1 is plotted, again given doubled.
  form->XMin->SetValue(2);
  form->XMax->SetValue(2);
  form->Ymin->SetValue(0);
  form->Ymax->SetValue(12);
  form->ShowItem(st, false, false, true, false);
  EXPECT_EQ(form->LG->ReplotError(), "");
  EXPECT_EQ(Status(), "");
  ASSERT_FALSE(form->LG->PlottedPoints.empty());
  // From -1000 in steps of 100 the eleventh sample would fall on zero field; the sweep uses 0.01
  // there instead.
  EXPECT_DOUBLE_EQ(form->LG->PlottedPoints[10].X, 0.01);
  form->resize(1000, 760);
  Idle();
  EXPECT_EQ(GuiTest::Screenshot(form.get(), "ElectricFieldPlot"), "");
  // The form points into the local mixture, which ends with this test and before TearDown, so the
  // form has to go now.
  form.reset();
}

// ---------------------------------------------------------------------------
// The constants plot window

TEST(ConstantsPlotWindow, PlacementKeepsItsLeastWidth) {
  const QRect area(0, 0, 1000, 800);
  // The other window leaves only 100 of the 1000 pixels, so the plot keeps a width of 200 and
  // overlaps it at the right edge. QRect::right() is the last pixel inside, hence the + 1.
  const QRect r = ConstPlot::ArrangeBounds(area, QRect(0, 0, 900, 300));
  EXPECT_EQ(r.width(), 200);
  EXPECT_EQ(r.right() + 1, 1000);
  // With 1900 pixels free the window does not take them all but stays at 800 by 700.
  const QRect wide = ConstPlot::ArrangeBounds(QRect(0, 0, 2000, 1500), QRect(0, 0, 100, 100));
  EXPECT_EQ(wide.width(), 800);
  EXPECT_EQ(wide.height(), 700);
}

TEST_F(LevelFormTest, ConstantsPlotWindowTableAndScreenshot) {
  TScriptedPrompts p;
  auto* man = TMNode::New<TLinearManifold>(molecule);
  man->SetName("Series");
  // Six states whose names differ only in the number, so they can be offered as one series. B
  // falls by 0.0175 with each v, from 1.92125 at v = 0.
  for (int v = 0; v <= 5; ++v) {
    auto* s = TMNode::New<TLinear>(man);
    s->SetName("v=" + std::to_string(v));
    s->SetParameter(TState::pOrigin, 2100.0 * v);
    s->SetParameter(TLinear::pB, 1.93 - 0.0175 * (v + 0.5));
    s->SetParameter(TLinear::pD, 6e-6 + 1e-8 * v);
    s->SetStdDev(TLinear::pB, 2e-4);
  }
  // States were added after SetUp, so the tree has to be fixed up again before the window reads
  // it.
  ASSERT_FALSE(mixture->FixupProperties());
  TConstantsPlotForm f;
  f.show();
  f.SetBaseNode(mixture.get());
  bool stem = false;
  for (int i = 0; i < f.ActiveObject->count(); ++i)
    stem = stem || f.ActiveObject->itemText(i) == "v=*";
  EXPECT_TRUE(stem);
  f.XAxis->setCurrentIndex(2);
  f.Join->setChecked(true);
  // The series by its stem.
  f.ShowItem(man->GetState(1));
  // Draws at once, so the title and points can be checked without waiting for events. Any one
  // state of the series stands for the whole of it.
  f.G->ReplotNow();
  EXPECT_EQ(f.Plot.Title, "v=*");
  Idle();
  // Origin, B and D have been set, so there are at least three constants to choose from.
  EXPECT_GE(f.YAxis->count(), 3);
  EXPECT_FALSE(f.G->PlottedPoints.empty());
  f.CopyValuesItem->trigger();
  Idle();
  TMemoryStream m;
  Clipboard::Current().GetData(Clipboard::Current().TextFormat(), m);
  std::string text = m.DataString();
  // The text format may carry its terminating zero.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  // rfind with position 0 tests only the beginning, so the rows of values may follow freely.
  EXPECT_EQ(text.rfind("v\tParameter\tStdDev\tState\tParameter Name\n", 0), 0u) << text;
  f.resize(800, 450);
  Idle();
  EXPECT_EQ(GuiTest::Screenshot(&f, "ConstantsPlot"), "");
}

// ---------------------------------------------------------------------------
// From the main window: the View rows, the exporter drawing through the
// global window, and the window's values kept in the project file.

TEST(LevelWindowMain, ViewRowsExporterAndProjectFile) {
  // Declared first and so destroyed last, after the windows and the document that may still use
  // the folders.
  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installedPrompts{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell installedShell{shell};
  auto document = std::make_unique<TMainDocument>();
  auto main = std::make_unique<TMainForm>(*document);
  main->show();
  QApplication::processEvents();
  document->LoadFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", false);
  TMixture* mixture = document->Mixture();
  ASSERT_NE(mixture, nullptr);

  QAction* levels = main->Item("LevelsItem");
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(levels->shortcut().toString().toStdString(), "Ctrl+Alt+L");
  levels->trigger();
  QApplication::processEvents();
  TLevelForm* lf = LevelFrm::LevelForm();
  ASSERT_NE(lf, nullptr);
  EXPECT_TRUE(lf->isVisible());
  EXPECT_EQ(lf->BaseNode, mixture);

  // The window's plot and the exporter's are the same points.
  lf->Reduction->setText("0.5");
  // A value that can be recognised again later in the exporter, in the saved file and in the
  // window.
  lf->XMax->SetValue(20);
  lf->ShowItem(mixture, false, false, true, false);
  // A copy, because later draws replace the window's own points; it also stays good when the
  // mixture is loaded anew.
  const std::vector<TPlottedPoint> shown = lf->LG->PlottedPoints;
  ASSERT_FALSE(shown.empty());
  auto same = [&](const std::vector<TPlottedPoint>& got) {
    ASSERT_EQ(got.size(), shown.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].X, shown[i].X) << i;
      EXPECT_DOUBLE_EQ(got[i].Y, shown[i].Y) << i;
    }
  };
  {
    // The exporter lists the levels too; the log is not looked at here.
    LogCapture quiet;
    // A graph without a window that just collects the points drawn on it.
    TGraphM g;
    Plotter::LevelPlot(g, mixture);
    same(g.PlottedPoints);
    EXPECT_NE(quiet.Text().find("Partition function sums"), std::string::npos);
  }

  // Saved and opened again: the values come back, and a plotter over the
  // stored element (the command line's) draws the same points.
  const std::string file = testing::TempDir() + "/levels.ovt";
  document->SaveMixtureTo(file);
  // The window is moved away from 0.5 after saving, so a 0.5 found later can only have come from
  // the file.
  lf->Reduction->setText("0");
  lf->ReadValues(false);
  std::string text;
  {
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(text.find("LevelWindow"), std::string::npos);
  document->LoadFile(file, false);
  // Loading puts a new mixture into the document, so the pointer is fetched again.
  mixture = document->Mixture();
  QApplication::processEvents();
  EXPECT_EQ(lf->Reduction->text().toStdString(), "0.5");
  EXPECT_DOUBLE_EQ(lf->Plotter().GetParameter("Reduction"), 0.5);
  {
    TXMLDocument doc;
    TDOMElement* holder = doc.CreateElement("FormSettings");
    doc.AppendChild(holder);
    // Writes the window's values as an element below the holder; the loop then skips child nodes
    // of other kinds to find it.
    lf->SaveSettings(holder, false, true);
    TDOMElement* stored = nullptr;
    for (TDOMNode* c = holder->GetFirstChild(); c; c = c->NextSibling())
      if (c->NodeType() == ELEMENT_NODE) stored = static_cast<TDOMElement*>(c);
    ASSERT_NE(stored, nullptr);
    // Reads the stored element alone and never touches the form, so equal points show that the
    // element holds all the plot needs.
    TLevelPlotter headless;
    headless.ReadStoredSettings(stored);
    TGraphM g;
    headless.PlotItem(g, mixture, false, false);
    same(g.PlottedPoints);
  }

  QAction* constants = main->Item("ConstantsPlotItem");
  ASSERT_NE(constants, nullptr);
  EXPECT_EQ(constants->shortcut().toString().toStdString(), "Ctrl+Alt+C");
  constants->trigger();
  QApplication::processEvents();
  ASSERT_NE(TConstantsPlotForm::Instance(), nullptr);
  EXPECT_TRUE(TConstantsPlotForm::Instance()->isVisible());
  EXPECT_EQ(TConstantsPlotForm::Instance()->BaseNode, mixture);
  // Both windows still refer to the mixture and are removed while it exists.
  delete TConstantsPlotForm::Instance();
  TConstantsPlotForm::SetInstance(nullptr);
  LevelFrm::FreeLevelForm();
  // With the modified mark off, closing has no changes to ask about.
  mixture->SetThisModified(false);
  // The main window was built on a reference to the document and therefore has to go first.
  main.reset();
  document.reset();
}

} // namespace
