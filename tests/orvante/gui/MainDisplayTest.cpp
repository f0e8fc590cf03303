// The main window's display of the CO sample: the replot rule, plot units,
// the line list written to the log, the Fortrat and 2-D panes, the
// numbering of further spectrum windows and the graph options. What was
// drawn is read from the main plot's text form.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolBar>

#include "orvante/app/Main.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/MainForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/LogCapture.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/Streams.h"
#include "wutils/Prompts.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/FixForm.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/QuantumSpin.h"
#include "wutils/gui/WidthFrm.h"

namespace {

using S = TSimulation;

// The numeric rows of a text form, block by block.
using TBlock = std::vector<std::pair<double, double>>;
// Splits the text at empty lines into blocks of (x, y) pairs. A line that doesn't start with two
// numbers is skipped, and anything after the second number is ignored. For example the lines "1
// 2", "3 4", "", "", "abc", "5 6" give two blocks, {(1,2),(3,4)} and {(5,6)}.
std::vector<TBlock> Blocks(const std::string& text) {
  std::vector<TBlock> blocks(1);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      // A new block is opened only once the current one holds a row, so leading or repeated empty
      // lines make no empty blocks.
      if (!blocks.back().empty()) blocks.emplace_back();
      continue;
    }
    std::istringstream row(line);
    double x = 0, y = 0;
    if (row >> x >> y) blocks.back().emplace_back(x, y);
  }
  // Only the last block can still be empty here. Text without numeric rows therefore gives an
  // empty vector, which callers must rule out before taking a block from it.
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

// Member order matters: prompts and shell are declared before the scoped objects that install
// them, so they are built first and destroyed last. The mixture and sim pointers are borrowed and
// are never deleted by the tests.
class MainDisplay : public testing::Test {
protected:
  MainDisplay() : installedPrompts(prompts), shell(nullptr), installedShell(shell) {
    document = std::make_unique<TMainDocument>();
    form = std::make_unique<TMainForm>(*document);
    shell.CaptionWindow = form.get();
    shell.OnCaption = [this](const std::string& c) { form->SetCaptions(c); };
    shell.OnConsiderReplot = [this](bool a, bool b) { form->ConsiderReplot(a, b); };
    form->resize(900, 600);
    form->show();
    QApplication::processEvents();
    // Loaded only after the shell callbacks are set, so that a caption or replot request raised
    // during loading reaches the form.
    document->LoadFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", false);
    mixture = document->Mixture();
    sim = mixture->GetSimulation(0);
  }
  ~MainDisplay() override {
    // Loops over a copy, because deleting a window changes the list of open forms. The main window
    // is skipped since the unique_ptr owns it.
    for (TPlotForm* f : std::vector<TPlotForm*>(PlotForm::OpenForms()))
      if (f != form.get()) delete f;
    // The callbacks call through form, so they are removed before it is reset; a late notification
    // would otherwise use a null pointer.
    shell.CaptionWindow = nullptr;
    shell.OnCaption = nullptr;
    shell.OnConsiderReplot = nullptr;
    if (document->Mixture()) document->Mixture()->SetThisModified(false);
    // The form was built on a reference to the document and so must go first.
    form.reset();
    document.reset();
  }
  // The main plot's text form of what f draws.
  std::string Drawn(const std::function<void()>& f) {
    TMemoryStream stream;
    form->G()->SetTextStream(&stream, false);
    GuiCommand::Run(f);
    // Detached before the local stream goes out of scope, or the plot would keep a pointer to a
    // dead object. An empty result means that f drew nothing on the main plot.
    form->G()->SetTextStream(nullptr, false);
    return stream.DataString();
  }
  void Trigger(const char* name) {
    QAction* a = form->Item(name);
    // A failed ASSERT in a helper leaves only the helper: the test records the failure and carries
    // on after the call.
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
  }

  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installedPrompts;
  TGuiShell shell;
  Global::TScopedShell installedShell;
  std::unique_ptr<TMainDocument> document;
  std::unique_ptr<TMainForm> form;
  TMixture* mixture = nullptr;
  TSimulation* sim = nullptr;
};

} // namespace

TEST_F(MainDisplay, TheReplotRuleKeepsOrDropsTheLineList) {
  ASSERT_TRUE(mixture->GetFlag(TMixture::sAutoReplot));
  form->DoPlot(true, true);
  ASSERT_NE(mixture->LineList(), nullptr);
  bool freed = false;
  // Watching for the list being freed is surer than comparing pointers, as a new list could be
  // allocated at the old address.
  mixture->LineList()->AddFreeListener([&] { freed = true; });
  // Display only: drawn again from the same list.
  EXPECT_NE(Drawn([&] { form->ConsiderReplot(false, false); }), "");
  EXPECT_FALSE(freed);
  // A new line list is made.
  EXPECT_NE(Drawn([&] { form->ConsiderReplot(false, true); }), "");
  EXPECT_TRUE(freed);
  EXPECT_NE(mixture->LineList(), nullptr);

  // Without automatic replots nothing at all happens.
  mixture->SetFlag(TMixture::sAutoReplot, false);
  form->DoPlot(false, false);
  ASSERT_NE(mixture->LineList(), nullptr);
  freed = false;
  TLineList* kept = mixture->LineList();
  // The key is kept because this list is expected to outlive the test body, while the listener
  // writes to the local variable freed.
  const int64_t key = kept->AddFreeListener([&] { freed = true; });
  const double fmin = sim->GetParameter(S::pFmin), fmax = sim->GetParameter(S::pFmax);
  // Both arguments are true, so even the fullest request must draw nothing, keep the list and
  // leave the range as it was.
  EXPECT_EQ(Drawn([&] { form->ConsiderReplot(true, true); }), "");
  EXPECT_FALSE(freed);
  EXPECT_EQ(sim->GetParameter(S::pFmin), fmin);
  EXPECT_EQ(sim->GetParameter(S::pFmax), fmax);
  // The listener is taken off before freed goes out of scope. Had the list been freed, kept would
  // dangle, hence the condition.
  if (!freed) kept->RemoveFreeListener(key);
}

TEST_F(MainDisplay, UnitsConvertTheRangeAndThePlot) {
  ASSERT_EQ(sim->GetSetting(S::sPlotUnits), int32_t(TResonanceUnits::cm1));
  const double fmin = sim->GetParameter(S::pFmin), fmax = sim->GetParameter(S::pFmax);
  const double c = 29979.2458; // MHz per cm-1
  const std::string text = Drawn([&] { Trigger("MHzItem"); });
  // The tolerance is relative, with an absolute 1e-9 added because a lower limit of 0 would make
  // the relative part vanish.
  EXPECT_NEAR(sim->GetParameter(S::pFmin), fmin * c, 1e-9 * std::abs(fmin * c) + 1e-9);
  EXPECT_NEAR(sim->GetParameter(S::pFmax), fmax * c, 1e-9 * std::abs(fmax * c));
  QMenu* units = form->findChild<QMenu*>("UnitsItem");
  ASSERT_NE(units, nullptr);
  // The unit items act as a group: after the switch just the one tagged 1 may be checked.
  for (QAction* a : units->actions())
    EXPECT_EQ(a->isChecked(), a->property("orvanteTag").toInt() == 1) << a->text().toStdString();
  const std::vector<TBlock> blocks = Blocks(text);
  ASSERT_FALSE(blocks.empty()) << text;
  // The block with the most rows is taken to be the spectrum; on a tie max_element returns the
  // first.
  const TBlock& spectrum =
      *std::max_element(blocks.begin(), blocks.end(),
                        [](const TBlock& a, const TBlock& b) { return a.size() < b.size(); });
  // The spectrum's abscissae lie in the MHz range.
  EXPECT_GE(spectrum.front().first, fmin * c - 1);
  // Looking at the first and last rows alone bounds the whole block as long as x ascends. The
  // margin is 1 MHz on either side.
  EXPECT_LE(spectrum.back().first, fmax * c + 1);
}

TEST_F(MainDisplay, TheLineListGoesToTheLogAtTheRightLevel) {
  for (TPrintLevel level : {TPrintLevel::plDefault, TPrintLevel::plText}) {
    mixture->SetSetting(TMixture::sPrintLevel, int32_t(level));
    // A fresh capture for each level, so the second pass can't succeed on text logged by the
    // first.
    LogCapture log;
    Trigger("ShowLinelistItem");
    EXPECT_EQ(mixture->GetPrintLevel(), level);
    // The R(1) line of CO at 2B(J+1) with B about 1.92 cm-1: 7.69 cm-1.
    EXPECT_NE(log.Text().find("R(1)"), std::string::npos) << log.Text().substr(0, 400);
  }
}

TEST_F(MainDisplay, FortratAndTwoDimensionalPanes) {
  struct TCase {
    const char* item;
    bool fortratBefore, twoDBefore, fortratAfter, twoDAfter;
  };
  // The 2-D pane never stays on without the Fortrat pane: switching it on brings both up, and
  // switching it off closes both. The Fortrat item is no plain toggle: with both on, it drops the
  // 2-D pane and keeps Fortrat.
  const TCase cases[] = {
      {"ShowFortratItem", false, false, true, false},
      {"ShowFortratItem", true, false, false, false},
      {"ShowFortratItem", true, true, true, false},
      {"Show2DplotItem", false, false, true, true},
      {"Show2DplotItem", true, true, false, false},
      {"Show2DplotItem", true, false, true, true},
  };
  for (const TCase& c : cases) {
    // Both flags are set directly for each row, so no case depends on the outcome of the one
    // before.
    sim->SetFlag(S::sShowFortrat, c.fortratBefore);
    sim->SetFlag(S::sShow2DPlot, c.twoDBefore);
    Trigger(c.item);
    EXPECT_EQ(sim->GetFlag(S::sShowFortrat), c.fortratAfter) << c.item << c.fortratBefore;
    EXPECT_EQ(sim->GetFlag(S::sShow2DPlot), c.twoDAfter) << c.item << c.twoDBefore;
    EXPECT_EQ(form->Item("ShowFortratItem")->isChecked(), c.fortratAfter);
    EXPECT_EQ(form->Item("Show2DplotItem")->isChecked(), c.twoDAfter);
  }
  const bool upper = sim->GetFlag(S::sUseUpper);
  Trigger("UpperStateItem");
  EXPECT_EQ(sim->GetFlag(S::sUseUpper), !upper);
}

TEST_F(MainDisplay, FurtherWindowsAreNumberedAndFreed) {
  auto* a = new TPlotForm;
  auto* b = new TPlotForm;
  a->SetTag(1);
  b->SetTag(1);
  // The count includes the main window: 1 + 2 = 3. Of the two windows sharing tag 1, the first
  // keeps it and the second moves on to 2.
  EXPECT_EQ(form->MakePlotForms(), 3);
  EXPECT_EQ(a->Tag(), 1);
  EXPECT_EQ(b->Tag(), 2);
  ASSERT_EQ(form->PlotForms.size(), 3u);
  EXPECT_EQ(form->PlotForms[0], form.get());
  // Leaves the main window alone open, so a and b must not be used from here on.
  Trigger("SinglePlotItem");
  EXPECT_EQ(PlotForm::OpenForms().size(), 1u);
  EXPECT_EQ(form->NPlotForms, 1);

  // Another plot: window 1, drawing the mixture.
  Trigger("SpectrumItem");
  ASSERT_EQ(PlotForm::OpenForms().size(), 2u);
  TPlotForm* extra = PlotForm::OpenForms()[1];
  EXPECT_EQ(extra->Tag(), 1);
  EXPECT_EQ(extra->windowTitle().toStdString(), "1 - co.ovt - ORVANTE");
  EXPECT_NE(extra->G()->ReplotCount(), 0);
  document->SetName("");
  EXPECT_EQ(extra->windowTitle().toStdString(), "1 - ORVANTE");
  EXPECT_EQ(form->windowTitle().toStdString(), "ORVANTE");
}

TEST_F(MainDisplay, GraphOptionsReachEveryPlot) {
  auto* extra = new TPlotForm;
  // Set up before the trigger, because a modal dialog holds up the call that opens it until it is
  // answered.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [](QWidget* dialog) {
    // The first field is the width of line style 0.
    const QList<TFixedSpin*> fields = dialog->findChildren<TFixedSpin*>();
    if (!fields.isEmpty()) fields.front()->SetText(QStringLiteral("3"));
  });
  Trigger("LineWidthItem");
  EXPECT_TRUE(answered->Done);
  for (TPlotForm* f : {static_cast<TPlotForm*>(form.get()), extra})
    for (TGraphD* g : {f->G(), f->OC()}) {
      EXPECT_EQ(g->GetLineStyles(0).Width(), 3);
      EXPECT_EQ(g->Options, form->G()->Options);
    }
  const bool coloured = form->G()->Options.Contains(TGraphOption::grColouredPens);
  // Brings the item in line with the plot first, since the trigger flips the check mark from
  // whatever state it is in.
  form->Item("ColouredItem")->setChecked(coloured);
  Trigger("ColouredItem"); // the click checks it the other way
  EXPECT_EQ(form->G()->Options.Contains(TGraphOption::grColouredPens), !coloured);
  EXPECT_EQ(form->OC()->Options, form->G()->Options);
  Trigger("TextSize150Item");
  EXPECT_EQ(FixForm::ApplicationScale(), 150);
  // The scale belongs to the whole application, so it is put back to 100 for the tests that
  // follow.
  Trigger("TextSize100Item");
  EXPECT_EQ(FixForm::ApplicationScale(), 100);
}

namespace {
// A Loomis-Wood diagram whose strips lie 10 apart; the number of strips is
// the test's to set.
class TTestStrips : public TLoomisWoodBase {
  ORV_CLASS(TTestStrips, TLoomisWoodBase)
public:
  using TLoomisWoodBase::TLoomisWoodBase;
  // Static, so a test can change the count under an existing diagram; it has to restore 4
  // afterwards.
  static inline int32_t N = 4;
  int32_t NPlots() const override { return N; }
  double YOffset() const override { return 1; }
  bool ShowProduct() const override { return false; }
  bool ShrinkSimulation() const override { return false; }
  double XShift(int32_t k) override { return 10.0 * k; }

protected:
  void Constructed() override {
    TLoomisWoodBase::Constructed();
    SetFlag(sActive, true);
  }
};

// Every node of a tree, depth first.
void ForAll(TMNode* node, const std::function<void(TMNode*)>& f) {
  // The node is visited before its children and is used again afterwards, so f must not delete it.
  f(node);
  for (int32_t i = 0; i < node->Count(); ++i)
    ForAll(node->GetItem(i), f);
}
} // namespace

ORV_CLASS_INFO(TTestStrips, "")

TEST_F(MainDisplay, OneWindowPerStripOfALoomisWoodDiagram) {
  auto overlays = std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr));
  TTestStrips* diagram = TMNode::New<TTestStrips>(overlays.get());
  // The document takes the overlays over; diagram remains as a plain pointer into them.
  document->SetOverlays(std::move(overlays));
  TTestStrips::N = 4;
  GuiCommand::Run([&] { form->ShowSimulation(); });
  const double fmin = sim->GetParameter(S::pFmin), fmax = sim->GetParameter(S::pFmax);
  ASSERT_EQ(form->PlotForms.size(), 4u);
  for (int32_t i = 1; i < 4; ++i) {
    TPlotForm* f = form->PlotForms[size_t(i)];
    ASSERT_NE(f, nullptr) << i;
    EXPECT_EQ(f->Tag(), i);
    EXPECT_TRUE(f->ToolBar()->isHidden()) << i;
    // Each window's simulation has its own range, shifted by XShift: window 3 starts at fmin + 30.
    // Window 0 is the main one and keeps the unshifted range.
    EXPECT_DOUBLE_EQ(f->GetSimulation()->GetParameter(S::pFmin), fmin + 10 * i);
    EXPECT_DOUBLE_EQ(f->GetSimulation()->GetParameter(S::pFmax), fmax + 10 * i);
  }
  TTestStrips::N = 2;
  GuiCommand::Run([&] { form->ShowSimulation(); });
  EXPECT_EQ(PlotForm::OpenForms().size(), 2u);
  // Without the diagram the windows show their toolbars again.
  delete diagram;
  GuiCommand::Run([&] { form->ShowSimulation(); });
  for (TPlotForm* f : PlotForm::OpenForms())
    EXPECT_FALSE(f->ToolBar()->isHidden());
  TTestStrips::N = 4;
}

TEST_F(MainDisplay, TheToolbarAndMenusMirrorTheSimulation) {
  // The T box follows the model unless the user has typed in it.
  sim->SetParameter(S::pTemperature, 123);
  EXPECT_EQ(form->TemperatureEdit()->text().toStdString(), "123");
  form->TemperatureEdit()->setText("9");
  // Set after the text, because Qt's setText clears the modified flag.
  form->TemperatureEdit()->setModified(true);
  sim->SetParameter(S::pTemperature, 77);
  EXPECT_EQ(form->TemperatureEdit()->text().toStdString(), "9");
  form->TemperatureEdit()->setModified(false);

  sim->SetFlag(S::sShowSum, false);
  EXPECT_FALSE(form->Item("ShowSumItem")->isChecked());
  sim->SetFlag(S::sShowSum, true);
  EXPECT_TRUE(form->Item("ShowSumItem")->isChecked());
  EXPECT_TRUE(form->Action(PlotForm::TCommand::cmShowSum)->isChecked());

  // The quantum-number format re-formats the boxes that follow it, in every
  // window, at once.
  TPlotForm other;
  auto* follows = new TQuantumSpin(&other);
  // Only this box follows the mixture's format. The other must keep its text, and the stored value
  // 3 must not change with the way it is shown.
  follows->SetUseGlobalFormat(true);
  follows->SetValue(3);
  auto* own = new TQuantumSpin(&other);
  own->SetValue(3);
  const QString ownText = own->Text();
  mixture->SetQuantumNumberFormat(TQuantumNumberFormat::qft2J);
  EXPECT_EQ(follows->Text().toStdString(), "3");
  EXPECT_EQ(own->Text(), ownText);
  EXPECT_EQ(follows->Value(), 3);
  mixture->SetQuantumNumberFormat(TQuantumNumberFormat::qftJ);
}

TEST_F(MainDisplay, DeletingAStateClearsTheFitHistoryAndTheObservations) {
  // Two entries are pushed so that the later check shows the whole history cleared, not merely its
  // latest step.
  mixture->PushParameters(TFitType::ftLine, false);
  mixture->PushParameters(TFitType::ftLine, false);
  ASSERT_TRUE(mixture->CanUndoFit());
  Obs::ObservationList().emplace_back();
  TState* state = nullptr;
  ForAll(mixture, [&](TMNode* n) {
    // Keeps the first state found. It is deleted only after the walk, as removing a node during it
    // would upset the loop over its parent's children.
    if (!state) state = dynamic_cast<TState*>(n);
  });
  ASSERT_NE(state, nullptr);
  delete state;
  EXPECT_FALSE(mixture->CanUndoFit());
  EXPECT_TRUE(Obs::ObservationList().empty());
}
