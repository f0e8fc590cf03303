// The transition details window on the parallel band of a symmetric top:
// its caption and counts, the field case, what it hands the lines window
// (and in which order for Nearest), the filter it gives residual plotters,
// with a filtered line residual window over observations of the band, and
// the rename dialog behind the model's rename routines.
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
#include <QTimer>

#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/app/PlotOC.h"
#include "orvante/app/TransitionMatrices.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/gui/LineResidFrm.h"
#include "orvante/gui/RenForm.h"
#include "orvante/gui/TransitionForm.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/TopBand.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/Split.h"

namespace {

// Each test gets a fresh symmetric top model whose mixture is handed to a document, and a
// transition window opened on that document's molecule. All holds the band's unfiltered lines as
// computed once in SetUp, so a test derives its expected counts from it rather than from the
// window. The window's outlets are diverted: added lines land in Lines, command errors in
// Failures. Those diversions are process-wide hooks, so TearDown has to put them back before the
// members they refer to are destroyed.
class TransitionFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // From here an exception raised in a GUI command ends up as text in Failures, so a test can
    // check both that nothing failed and the exact message when something should.
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    // The raw pointers are taken before Model.Mix is moved into the document. The tests go on
    // using them, and the document keeps the mixture for as long as the test runs.
    Mol = Model.Mol;
    Sim = Model.Sim();
    Doc.SetMixture(std::move(Model.Mix));
    Form = TransitionFrm::MakeTransitionForm(nullptr);
    Form->show();
    Form->SetBaseNode(Doc.Mixture());
    Form->ShowItem(Mol);
    QApplication::processEvents();
    std::unique_ptr<Exception> problem;
    // Runs after the form is shown but before any test changes a parameter. All is not refilled
    // later, so its counts describe the model as built here, without a field or a changed plot
    // range.
    Mol->AddToSpectrum(&All, problem, Sim);
    ASSERT_EQ(problem, nullptr);
    // The hook captures this, which is why TearDown clears it even when a test has failed halfway.
    LineWindow::WindowModelHook = [this] { return &Lines; };
  }
  void TearDown() override {
    LineWindow::WindowModelHook = nullptr;
    // Restored before the form is freed: a test may have installed commands that capture its own
    // local variables, and those are gone by now.
    TransitionFrm::LineWindowCommands() = Saved;
    TransitionFrm::FreeTransitionForm();
    Obs::ClearObservations();
    GuiCommand::SetFailureHandler(nullptr);
  }
  // Types a text into a spin as a user would.
  void Type(TSpinBox* spin, const char* text) {
    // With the old text selected, the first key replaces it; otherwise the new characters would be
    // added to a word such as "all".
    spin->Edit()->selectAll();
    QTest::keyClicks(spin->Edit(), QString::fromLatin1(text));
  }
  // Counts the unfiltered lines that satisfy a condition, giving an expected number that does not
  // depend on the window's own filter.
  int32_t Count(const std::function<bool(const TLine&)>& keep) {
    int32_t n = 0;
    for (int32_t i = 0; i < All.NLines; ++i)
      if (keep(*All.GetPLine(i))) ++n;
    return n;
  }
  TTopModel Model;
  TSymmetricMolecule* Mol = nullptr;
  TSimulation* Sim = nullptr;
  TMainDocument Doc;
  TTransitionForm* Form = nullptr;
  TLineList All{TResonanceUnits::cm1, false};
  TLinesModel Lines;
  // Copied when the fixture is constructed, before a test can replace a command, so it holds the
  // state to go back to.
  TransitionFrm::TLineWindowCommands Saved = TransitionFrm::LineWindowCommands();
  std::vector<std::string> Failures;
};

TEST_F(TransitionFormTest, TheSpinsShowAndReadTheirWords) {
  EXPECT_EQ(Form->UpperJ->Text().toStdString(), "all");
  EXPECT_EQ(Form->JChange->Text().toStdString(), "all");
  EXPECT_EQ(Form->SymChange->Text().toStdString(), "all");
  EXPECT_EQ(Form->UpperIndex->Text().toStdString(), "all");
  Type(Form->JChange, "r");
  // Changes of J are held doubled, as J itself is: "r" stands for a change of +1 and reads as 2,
  // and -2 shows as "P". The lower case letter is accepted on input.
  EXPECT_EQ(Form->JChange->ValueAB(), 2);
  Form->JChange->SetValue(-2);
  EXPECT_EQ(Form->JChange->Text().toStdString(), "P");
  Type(Form->SymChange, "!=");
  EXPECT_EQ(Form->SymChange->ValueAB(), 1);
  EXPECT_EQ(Form->SymChange->Text().toStdString(), "!=");
  // The change spin steps through "all" between -1 and 0.
  Form->IndexChange->SetValue(0);
  Form->IndexChange->ChangeClick(-1);
  EXPECT_EQ(Form->IndexChange->Text().toStdString(), "all");
  Form->IndexChange->ChangeClick(-1);
  EXPECT_EQ(Form->IndexChange->ValueAB(), -1);
  Form->IndexChange->ChangeClick(1);
  EXPECT_EQ(Form->IndexChange->Text().toStdString(), "all");
  // The A and B columns carry the model's names.
  EXPECT_EQ(Form->ALabel->text().toStdString(), "|K|");
  EXPECT_EQ(Form->BLabel->text().toStdString(), "Kl");
  EXPECT_TRUE(Failures.empty());
}

TEST_F(TransitionFormTest, ARunShowsItsCountAndTheMoleculeInTheCaption) {
  Form->SimulateButton->click();
  EXPECT_EQ(Form->windowTitle().toStdString(), "Top - Selected Transitions");
  // With the spins left at "all" nothing is filtered out, so the run has to find as many lines as
  // SetUp did.
  EXPECT_EQ(Form->FilterStatus->text().toStdString(), std::to_string(All.NLines) + " lines");
  // The selected lines became the mixture's line list.
  ASSERT_NE(Doc.Mixture()->LineList(), nullptr);
  EXPECT_EQ(Doc.Mixture()->LineList()->NLines, All.NLines);

  // "In Plot Range": the count of lines inside the simulation's range.
  Sim->SetParameter(TSimulation::pFmin, 990);
  Sim->SetParameter(TSimulation::pFmax, 1002);
  Form->Filter->setChecked(true);
  Form->InPlotRange->setChecked(true);
  Form->SimulateButton->click();
  // Both ends of the range count as inside, so a line exactly at 990 or 1002 is expected in the
  // window's number too.
  const int32_t inside =
      Count([](const TLine& l) { return l.Position >= 990 && l.Position <= 1002; });
  // Guards against an empty comparison: with no line in the range, "0 lines" would match without
  // showing that the filter works.
  ASSERT_GT(inside, 0);
  EXPECT_EQ(Form->FilterStatus->text().toStdString(), std::to_string(inside) + " lines");
  // A fraction that is no number.
  Form->StrengthCheck->setChecked(true);
  Form->Fraction->setText("abc");
  // Emptied so that the size check below counts the errors of this one click.
  Failures.clear();
  Form->SimulateButton->click();
  ASSERT_EQ(Failures.size(), 1u);
  EXPECT_EQ(Failures[0], "Bad fraction:abc");
}

TEST_F(TransitionFormTest, AModelErrorBecomesTheCaption) {
  const TLineList* before = Doc.Mixture()->LineList();
  // Without an initial manifold the run cannot produce lines. The error is expected in the
  // caption, not in Failures.
  Model.Lower->SetFlag(TManifold::sInitial, false);
  Form->JChange->SetValue(0);
  Form->SimulateButton->click();
  EXPECT_TRUE(Form->windowTitle().startsWith("No Initial States"))
      << Form->windowTitle().toStdString();
  EXPECT_EQ(Form->FilterStatus->text().toStdString(), "0 lines");
  // The failed run still replaces the mixture's line list, so the list from before the error does
  // not stay in the document.
  EXPECT_NE(Doc.Mixture()->LineList(), before);
  Model.Lower->SetFlag(TManifold::sInitial, true);
  Form->SimulateButton->click();
  // The error caption does not stick: the next good run restores the molecule's name.
  EXPECT_EQ(Form->windowTitle().toStdString(), "Top - Selected Transitions");
}

TEST_F(TransitionFormTest, StaticFieldsTurnJIntoMAndIgnoreSymmetries) {
  Sim->SetParameter(TSimulation::pEField, 3e5);
  ASSERT_TRUE(Sim->HasFields());
  Form->ShowItem(Mol);
  // Real symmetry values are set on purpose. The run must then record -1 for both in Selection,
  // which shows that the 1 and the 0 were disregarded and not merely left unset.
  Form->UpperSymmetry->SetValue(1);
  Form->SymChange->SetValue(0);
  Form->SimulateButton->click();
  EXPECT_EQ(Form->JLabel->text().toStdString(), "&M");
  EXPECT_FALSE(Form->UpperSymmetry->isEnabled());
  EXPECT_FALSE(Form->SymChange->isEnabled());
  EXPECT_EQ(Form->Selection.UpperSym, -1);
  EXPECT_EQ(Form->Selection.SymmetryChange, -1);
  Sim->SetParameter(TSimulation::pEField, 0);
  // Running again is enough to bring J and the symmetry spins back; ShowItem is not called a
  // second time here.
  Form->SimulateButton->click();
  EXPECT_EQ(Form->JLabel->text().toStdString(), "&J");
  EXPECT_TRUE(Form->UpperSymmetry->isEnabled());
}

TEST_F(TransitionFormTest, AddHandsTheLinesWindowExactlyTheSelection) {
  // J is doubled throughout, so 4 selects lower levels with J = 2.
  Form->LowerJ->SetValue(4);
  Form->AddButton->click();
  const int32_t want = Count([](const TLine& l) { return l.Lower->J == 4; });
  // Ensures the selection is not empty, since the loop below would pass over an empty list without
  // checking anything.
  ASSERT_GT(want, 0);
  ASSERT_EQ(Lines.NLines(), want);
  for (int32_t i = 0; i < Lines.NLines(); ++i)
    EXPECT_EQ(Lines.Lines[i].Line.Lower->J, 4);

  // Replace clears the unassigned lines first; Nearest only with the
  // extended panel, then add, assign, fit and test-fit in that order.
  std::vector<std::string> order;
  TransitionFrm::TLineWindowCommands& c = TransitionFrm::LineWindowCommands();
  bool extended = false;
  c.ExtendedPanelVisible = [&] { return extended; };
  // Notes the number of lines on entry, before deleting. If 10 lines are selected, "clear 10"
  // shows that clearing came first; had the new lines been added before it, the text would be
  // "clear 20".
  c.ClearUnset = [&] {
    order.push_back("clear " + std::to_string(Lines.NLines()));
    Lines.DeleteUnassignedClick();
  };
  c.Nearest = [&] { order.push_back("nearest " + std::to_string(Lines.NLines())); };
  c.Fit = [&] { order.push_back("fit"); };
  c.TestFit = [&] { order.push_back("test"); };
  Form->ReplaceButton->click();
  EXPECT_EQ(order, std::vector<std::string>{"clear " + std::to_string(want)});
  // The count is unchanged because the old unassigned lines went and the same selection came in
  // again. Without the clearing there could be twice as many.
  EXPECT_EQ(Lines.NLines(), want);
  order.clear();
  // Called directly because the button is hidden while the extended panel is, so the handler
  // itself has to refuse.
  Form->AssignNearestClick();
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(Form->AssignNearest->isVisible());
  extended = true;
  // The form does not notice the changed flag by itself; this call makes it ask
  // ExtendedPanelVisible again and show the button.
  Form->CheckExtraVisible();
  ASSERT_TRUE(Form->AssignNearest->isVisible());
  Form->AssignNearest->click();
  // The expected number is read after the click, so a match means the lines were already complete
  // when Nearest ran and that neither fit nor test-fit added more.
  EXPECT_EQ(order,
            (std::vector<std::string>{"nearest " + std::to_string(Lines.NLines()), "fit", "test"}));
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(Failures.empty()) << Failures.front();
}

TEST_F(TransitionFormTest, TheFilterOfResidualPlots) {
  // No selection: no filter.
  ASSERT_TRUE(TransitionForm::PrepareFilterHook);
  // An empty function means "no filter", which a caller can tell apart from a filter that rejects
  // everything.
  EXPECT_FALSE(TransitionForm::PrepareFilterHook());
  Form->LowerJ->SetValue(4);
  TOnAddLine f = TransitionForm::PrepareFilterHook();
  ASSERT_TRUE(f);
  for (int32_t i = 0; i < All.NLines; ++i) {
    // Works on a copy, so the filter cannot alter the reference lines in All.
    TLine l = *All.GetPLine(i);
    EXPECT_EQ(f(l, false), l.Lower->J == 4);
  }

  // Twelve observations of the band, four of them from J" = 2.
  auto obs = std::make_shared<std::vector<TObservation>>();
  int32_t selected = 0;
  for (int32_t i = 0; i < All.NLines && obs->size() < 12; ++i) {
    const TLine& l = *All.GetPLine(i);
    const bool pick = l.Lower->J == 4;
    // Skips a line once its group is full: 4 with J" = 2, 8 without. With 4 and 6 taken, a further
    // J" = 2 line is passed over and another kind is still accepted, so 12 is reached only as 4 +
    // 8.
    if (pick ? selected == 4 : int32_t(obs->size()) - selected == 8) continue;
    if (pick) ++selected;
    TObservation o;
    o.Clear();
    o.ObsType = TObsType::obLine;
    // The quantum numbers are copied from the calculated line so that the observation refers to
    // exactly that transition.
    o.UpperManifold = l.Upper->Manifold;
    o.UpperJ = l.Upper->J;
    o.UpperSym = int8_t(l.Upper->Symmetry);
    o.UpperNumber = int16_t(l.UpperIndex);
    o.LowerManifold = l.Lower->Manifold;
    o.LowerJ = l.Lower->J;
    o.LowerSym = int8_t(l.Lower->Symmetry);
    o.LowerNumber = int16_t(l.LowerIndex);
    // The offset grows from 0 for the first observation to 0.011 for the twelfth, so the points do
    // not all have the same residual.
    o.Value = l.Position + 0.001 * double(obs->size());
    o.Weight = 0.01;
    o.Source = "band";
    o.LineNumber = int32_t(obs->size()) + 1;
    obs->push_back(o);
  }
  ASSERT_EQ(obs->size(), 12u);
  ASSERT_EQ(selected, 4);
  Obs::Observations = obs;
  TLineResidualForm residuals, plain;
  residuals.show();
  plain.show();
  // Checked before the plotter is set, so the first plot is already filtered.
  residuals.Filter->setChecked(true);
  QApplication::processEvents();
  residuals.SetResidualPlotter(std::make_unique<TObsNumberPlotter>());
  plain.SetResidualPlotter(std::make_unique<TObsNumberPlotter>());
  EXPECT_EQ(residuals.G->NPlottedPoints(), 4);
  EXPECT_EQ(plain.G->NPlottedPoints(), 12);
  residuals.resize(residuals.width(), residuals.fontMetrics().lineSpacing() * 30);
  EXPECT_EQ(GuiTest::Screenshot(&residuals, "LineResidual"), "");

  // A new selection and Simulate replot the filtered window only.
  Form->LowerJ->SetValue(Form->LowerJ->MinValue);
  Form->JChange->SetValue(2);
  const int32_t r = int32_t(std::count_if(
      obs->begin(), obs->end(), [](const TObservation& o) { return o.UpperJ - o.LowerJ == 2; }));
  ASSERT_GT(r, 0);
  // If the new count were also 4, the check after Simulate would pass even when nothing had been
  // replotted.
  ASSERT_NE(r, 4);
  Form->SimulateButton->click();
  EXPECT_EQ(residuals.G->NPlottedPoints(), r);
  EXPECT_EQ(plain.G->NPlottedPoints(), 12);
  EXPECT_TRUE(Failures.empty()) << Failures.front();
}

TEST_F(TransitionFormTest, TheMatrixPanes) {
  // The upper state A over the lower state X, J' = 3 and J" = 2 of the E
  // species: both blocks.
  auto choose = [](QComboBox* list, const char* state) {
    for (int i = 0; i < list->count(); ++i)
      if (list->itemText(i).endsWith(QLatin1String(state))) list->setCurrentIndex(i);
  };
  ASSERT_GE(Form->UpperObject->count(), 3);
  EXPECT_EQ(Form->UpperObject->itemText(0).toStdString(), "(All)");
  choose(Form->UpperObject, "A");
  choose(Form->LowerObject, "X");
  Form->UpperJ->SetValue(6);
  Form->LowerJ->SetValue(4);
  Form->UpperSymmetry->SetValue(2);
  Form->LowerSymmetry->SetValue(2);
  // The filter alone makes no block.
  const int64_t made = TransitionMatrices::BlocksMade();
  ASSERT_TRUE(TransitionForm::PrepareFilterHook());
  EXPECT_EQ(TransitionMatrices::BlocksMade(), made);
  Form->SimulateButton->click();
  EXPECT_EQ(TransitionMatrices::BlocksMade(), made + 2);
  EXPECT_TRUE(Form->Split->PaneVisible(Form->TranPanel));
  EXPECT_TRUE(Form->OrgHonlLondon->isEnabled());
  EXPECT_EQ(Form->OriginalCaption->text().toStdString(), "Original Transition Matrix");
  EXPECT_EQ(Form->OriginalLabel->text().left(8).toStdString(), "< Lower ");
  // Flattens the grid row by row, leaving out row 0 and column 0, which hold the titles and
  // labels. Cells without a valid number count as 0, so two grids can be compared position by
  // position.
  auto cells = [](TNumberGrid* g) {
    std::vector<double> v;
    for (int32_t r = 1; r < g->RowCount(); ++r)
      for (int32_t c = 1; c < g->ColCount(); ++c)
        v.push_back(g->GetValid(r, c) ? g->GetValue(r, c) : 0.0);
    return v;
  };
  const std::vector<double> plain = cells(Form->OrgGrid);
  ASSERT_FALSE(plain.empty());
  Form->OrgHonlLondon->setChecked(true);
  Form->SimulateButton->click();
  const std::vector<double> scaled = cells(Form->OrgGrid);
  // Must hold before the loop, which uses one index for both vectors.
  ASSERT_EQ(scaled.size(), plain.size());
  bool any = false;
  for (size_t i = 0; i < plain.size(); ++i) {
    // For J' = 3 and J" = 2 the box multiplies every element by the square root of 3: 0.5 would
    // become about 0.866. Zero elements stay zero.
    EXPECT_NEAR(scaled[i], std::sqrt(3.0) * plain[i], 1e-12) << i;
    any = any || plain[i] != 0;
  }
  // A matrix of zeros would satisfy the scaling check for any factor, so at least one element has
  // to differ from zero.
  EXPECT_TRUE(any);
  Form->Square->setChecked(true);
  Form->SimulateButton->click();
  EXPECT_EQ(GuiTest::Screenshot(Form, "TransitionDetails"), "");

  // One block: its eigenvectors, the lower pane hidden.
  Form->LowerSymmetry->SetValue(-1);
  Form->LowerJ->SetValue(Form->LowerJ->MinValue);
  Form->SimulateButton->click();
  EXPECT_TRUE(Form->OriginalCaption->text().startsWith("UpperEigenvalues"))
      << Form->OriginalCaption->text().toStdString();
  EXPECT_FALSE(Form->Split->PaneVisible(Form->TranPanel));
  EXPECT_EQ(Form->OrgGrid->GetLbl(1), "1");
  EXPECT_TRUE(Failures.empty()) << Failures.front();
}

TEST_F(TransitionFormTest, TheJChangeSettingKeepsMustChange) {
  // Saved, "<>" is -998; restoring widens the spin first, and the next
  // showing puts it back in its place above "all".
  Form->JChange->SetValue(Form->JChange->MinValue + 2);
  ASSERT_EQ(Form->JChange->Text().toStdString(), "<>");
  std::string name = "JChange", value, hint;
  bool handled = false;
  TSettingType type{};
  // The last argument gives the direction: false writes the spin's state into value, true further
  // down reads it back.
  Form->HandleComponent(Form->JChange, name, value, hint, handled, type, false);
  ASSERT_TRUE(handled);
  EXPECT_EQ(value, "-998");
  // Moves the spin away from "<>", so that finding it there again can only come from the restore.
  Form->JChange->SetValue(Form->JChange->MinValue);
  Form->HandleComponent(Form->JChange, name, value, hint, handled, type, true);
  EXPECT_EQ(Form->JChange->MinValue, -1000);
  EXPECT_EQ(Form->JChange->Text().toStdString(), "<>");
  Form->ShowItem(Mol);
  EXPECT_EQ(Form->JChange->Text().toStdString(), "<>");
  // A dipole moment changes J by at most 1 (doubled 2): -2 - 4.
  EXPECT_EQ(Form->JChange->MinValue, -6);
  Form->SimulateButton->click();
  EXPECT_EQ(Form->Selection.JChangeValue, TransitionSelection::JMustChange);
}

TEST_F(TransitionFormTest, PlotAllTakesTheSelectedLinesLimits) {
  // A range that holds none of the R branch.
  Sim->SetParameter(TSimulation::pFmin, 900);
  Sim->SetParameter(TSimulation::pFmax, 950);
  Form->JChange->SetValue(2);
  // The selected lines lie outside the plot range, so this also shows that the range does not
  // limit the selection unless "In Plot Range" is checked.
  Form->AutoRange->setChecked(true);
  Form->SimulateButton->click();
  const TLineList* shown = Doc.Mixture()->LineList();
  ASSERT_NE(shown, nullptr);
  ASSERT_GT(shown->NLines, 0);
  EXPECT_LE(Sim->GetParameter(TSimulation::pFmin), shown->MinPosition);
  EXPECT_GE(Sim->GetParameter(TSimulation::pFmax), shown->MaxPosition);
  // The start has to move past the old end of 950. A range merely widened from 900 would pass the
  // two checks above but fail this one.
  EXPECT_GT(Sim->GetParameter(TSimulation::pFmin), 950);
  EXPECT_TRUE(Failures.empty()) << Failures.front();
}

// ---------------------------------------------------------------- rename

TEST(RenameFormTest, TheDialogAsksWithTheStoredNamesPreselected) {
  RenFrm::InstallChooser();
  TLinearModel model;
  TLinear* X = model.AddState("X", 0, 0);
  TLinear* Y = model.AddState("Y", 0, 0);
  ASSERT_FALSE(model.Fixup());
  auto* p = TMNodePair::New<TLinearPerturbation>(model.Man, X, Y);
  // A result other than null reports a failure: "Q" is no state of the manifold. The names are
  // stored all the same, and the dialog below starts from them.
  ASSERT_NE(p->SetBraKetNameE("Y", "Q", nullptr), nullptr);
  const std::string caption = "Rename " + p->UniqueName(false);
  std::string seen, shot;
  QStringList bra, ket;
  // Starts at -2 because -1 is a genuine answer, meaning no entry is selected.
  int braIndex = -2, ketIndex = -2;
  bool okDefault = false;
  // Queued before the dialog opens, since RenameMNodePair blocks until it closes; the dialog's own
  // event loop then runs this. Everything of interest is copied out here, while the form is known
  // to exist.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TRenameForm*>(QApplication::activeModalWidget());
    if (!form) return;
    seen = form->windowTitle().toStdString();
    for (int i = 0; i < form->BraComboBox->count(); ++i)
      bra << form->BraComboBox->itemText(i);
    for (int i = 0; i < form->KetComboBox->count(); ++i)
      ket << form->KetComboBox->itemText(i);
    // Both indices are read before the ket is changed below, so they show what the dialog
    // preselected.
    braIndex = form->BraComboBox->currentIndex();
    ketIndex = form->KetComboBox->currentIndex();
    okDefault = form->OKButton->isDefault();
    form->KetComboBox->setCurrentIndex(0);
    shot = GuiTest::Screenshot(form, "Rename");
    // Closes the dialog, which lets RenameMNodePair return.
    form->OKButton->click();
  });
  EXPECT_TRUE(RenForm::RenameMNodePair(p));
  RenFrm::UninstallChooser();
  EXPECT_EQ(seen, caption);
  EXPECT_EQ(bra, (QStringList{"X", "Y"}));
  EXPECT_EQ(ket, (QStringList{"X", "Y"}));
  EXPECT_EQ(braIndex, 1);
  // The stored ket "Q" is not in the list, so nothing is preselected for it, whereas "Y" is found
  // at index 1.
  EXPECT_EQ(ketIndex, -1);
  EXPECT_TRUE(okDefault);
  EXPECT_EQ(shot, "");
  EXPECT_EQ(p->Bra(), Y);
  // The ket chosen in the dialog has replaced the unresolved name, and both ends now point to real
  // states.
  EXPECT_EQ(p->Ket(), X);
}

} // namespace
