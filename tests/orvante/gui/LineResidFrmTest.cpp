// The line residual window: its quantum-number x items against the x-style
// table, the model's names for six of them and a restored choice that names
// one, its default place beside the main window (and a subclass that keeps
// the base's), and the "Filter" box as the plotter and the replot of
// filtered windows see it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/LineResidFrm.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/gui/GuiTest.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/WCompat.h"

namespace {

// Counts its plots and keeps the filter flag each plot saw.
class TCountingPlotter : public TResidualPlotter {
public:
  explicit TCountingPlotter(std::vector<bool>& plots) : Plots(plots) {}
  std::vector<bool>& Plots;
  void Plot(TGraphM& g) override {
    Plots.push_back(FilterOn);
    TResidualPlotter::Plot(g);
  }
  double Calc() override { return 0; }
  double Weight(bool) override { return 1; }
  double Observed() override { return Current; }
  double CalcI() override { return 0; }
  int32_t NObs() override { return 3; }
  double CalcPopulation() override { return 1; }
  double LinePosition() override { return 0; }
  double X() override { return Current; }
  std::string OnGetPointInfo(int32_t, int32_t) override { return {}; }
  void EditLastPoint() override {}
  void ShowLastPoint() override {}
  void Remove(int32_t, bool) override {}
};

// A window built on this one, as the intensity residuals are.
class TDerivedResidualForm : public TLineResidualForm {
public:
  using TLineResidualForm::TLineResidualForm;
};

class LineResidFrmTest : public ::testing::Test {
protected:
  void SetUp() override {
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
  }
  void TearDown() override { GuiCommand::SetFailureHandler(nullptr); }
  std::vector<std::string> Failures;
};

TEST_F(LineResidFrmTest, TheQuantumNumberItemsMapOntoTheirXStyles) {
  TLineResidualForm form;
  EXPECT_EQ(form.FormSettingsName(), "LineResidual");
  EXPECT_EQ(form.FirstRenamedAxis(), 13);
  // Each item against the x style that its name says.
  const std::vector<std::pair<const char*, TOCXStyle>> expected = {
      {"J", TOCXStyle::ocxQNO},  {"N", TOCXStyle::ocx1},   {"F", TOCXStyle::ocx2},
      {"M", TOCXStyle::ocx3},    {"A", TOCXStyle::ocx4},   {"A+J/n", TOCXStyle::ocxAJ},
      {"J+A", TOCXStyle::ocxJA}, {"B", TOCXStyle::ocx5},   {"B+J/n", TOCXStyle::ocxBJ},
      {"J+B", TOCXStyle::ocxJB}, {"F1", TOCXStyle::ocx6},  {"F2", TOCXStyle::ocx7},
      {"F3", TOCXStyle::ocx8},   {"F4", TOCXStyle::ocx9},  {"F5", TOCXStyle::ocx10},
      {"F6", TOCXStyle::ocx11},  {"F7", TOCXStyle::ocx12}, {"F8", TOCXStyle::ocx13},
      {"F9", TOCXStyle::oxc14}};
  ASSERT_EQ(form.XAxis->count(), 9 + int(expected.size()));
  EXPECT_EQ(form.XAxis->itemText(8).toStdString(), "Icalc");
  for (size_t k = 0; k < expected.size(); ++k) {
    const int index = 9 + int(k);
    EXPECT_EQ(form.XAxis->itemText(index).toStdString(), expected[k].first) << index;
    EXPECT_EQ(PlotOC::XStyleForIndex(index), expected[k].second) << index;
  }
}

TEST_F(LineResidFrmTest, ANewModelNamesSixItemsAndSelectsARestoredChoice) {
  TLineResidualForm form;
  const std::vector<std::string> names = {"|K|", "|K|+J/n", "J+|K|", "Kl", "Kl+J/n", "J+Kl"};
  auto namesShown = [&] {
    for (int k = 0; k < 6; ++k)
      if (form.XAxis->itemText(13 + k).toStdString() != names[size_t(k)]) return false;
    return form.XAxis->itemText(12) == "M" && form.XAxis->itemText(19) == "F1";
  };
  // A new model with a symmetric top names the items at once.
  {
    auto mix = std::unique_ptr<TMixture>(TMNode::New<TMixture>(nullptr));
    TMNode::New<TSymmetricMolecule>(TMNode::New<TSpecies>(mix.get()));
    TMainDocument doc;
    doc.SetMixture(std::move(mix));
    EXPECT_TRUE(namesShown());
  }

  // A project restores a choice the list does not hold yet; its molecule
  // arrives afterwards and names the item, which is then selected.
  TLineResidualForm later;
  auto mix = std::unique_ptr<TMixture>(TMNode::New<TMixture>(nullptr));
  TSpecies* species = TMNode::New<TSpecies>(mix.get());
  TMainDocument doc;
  doc.SetMixture(std::move(mix));
  std::string name = "XAxis", value = "|K|+J/n", hint;
  bool handled = false;
  TSettingType type{};
  later.HandleComponent(later.XAxis, name, value, hint, handled, type, true);
  ASSERT_EQ(later.PendingXAxis, "|K|+J/n");
  EXPECT_EQ(later.XAxis->itemText(14).toStdString(), "A+J/n");
  TMNode::New<TSymmetricMolecule>(species);
  EXPECT_EQ(later.XAxis->itemText(14).toStdString(), "|K|+J/n");
  EXPECT_EQ(later.XAxis->currentIndex(), 14);
  EXPECT_TRUE(later.PendingXAxis.empty());

  // A choice that names nothing is forgotten all the same.
  later.PendingXAxis = "Ka";
  MNode::PerformMNodeNotification(doc.Mixture(), TMNodeChange::mnNewBaseNode, -1);
  EXPECT_TRUE(later.PendingXAxis.empty());
  EXPECT_EQ(later.XAxis->currentIndex(), 14);
  EXPECT_TRUE(Failures.empty());
}

TEST_F(LineResidFrmTest, TheDefaultPlaceRunsFromTheMainWindowToTheAreaCorner) {
  using R = HelpForm::TRect;
  const R area{0, 0, 1440, 900};
  struct TCase {
    R Main, Expected;
  };
  const TCase cases[] = {
      // Too narrow and too low: 200 by 200 against the area's corner.
      {{0, 0, 1300, 700}, {1240, 700, 1440, 900}},
      // Too wide and too tall: 800 by 700 from the corner.
      {{0, 0, 100, 100}, {100, 100, 900, 800}},
      // Within the limits: the rectangle itself.
      {{0, 0, 1000, 400}, {1000, 400, 1440, 900}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(LineResidFrm::PlacementRect(c.Main, area), c.Expected) << c.Main.Right;

  // The window itself beside a main window; a subclass keeps the base's place.
  QWidget main;
  WCompat::SetScreenBounds(&main, QRect(0, 0, 1300, 700));
  QWidget* oldMain = WCompat::MainForm();
  WCompat::SetMainForm(&main);
  TLineResidualForm form;
  form.ArrangeForm(QRect(0, 0, 1440, 900));
  EXPECT_EQ(WCompat::ScreenBounds(&form), QRect(1240, 700, 200, 200));
  TDerivedResidualForm derived;
  WCompat::SetScreenBounds(&derived, QRect(50, 60, 500, 400));
  derived.ArrangeForm(QRect(0, 0, 1440, 900));
  EXPECT_EQ(WCompat::ScreenBounds(&derived), QRect(50, 60, 500, 400));
  WCompat::UnregisterForm(&main);
  WCompat::SetMainForm(oldMain);
  // Registered by SetMainForm: a later rebuild of the marked windows must
  // not find it after it went.
  WCompat::UnregisterForm(&main);
}

TEST_F(LineResidFrmTest, FilterSetsThePlotterFlagAndFilteredWindowsReplot) {
  std::vector<bool> filteredPlots, plainPlots;
  TLineResidualForm filtered, plain;
  filtered.show();
  plain.show();
  QApplication::processEvents();
  filtered.SetResidualPlotter(std::make_unique<TCountingPlotter>(filteredPlots));
  plain.SetResidualPlotter(std::make_unique<TCountingPlotter>(plainPlots));
  ASSERT_FALSE(filteredPlots.empty());
  EXPECT_FALSE(filteredPlots.back());
  QTest::mouseClick(filtered.Filter, Qt::LeftButton);
  ASSERT_TRUE(filtered.Filter->isChecked());
  EXPECT_TRUE(filteredPlots.back());
  EXPECT_TRUE(filtered.ResidualPlotter()->FilterOn);

  filteredPlots.clear();
  plainPlots.clear();
  LineResidFrm::UpdateFilteredResidualWindows();
  EXPECT_EQ(filteredPlots, std::vector<bool>{true});
  EXPECT_TRUE(plainPlots.empty());
  EXPECT_TRUE(Failures.empty());
}

TEST_F(LineResidFrmTest, TheWindowMadeAtStartUpTakesTheLineWindowsFits) {
  TLineResidualForm* form = LineResidFrm::MakeLineResidualForm();
  EXPECT_EQ(LineResidFrm::MakeLineResidualForm(), form);
  ASSERT_NE(LineWindow::ResidualWindows.LineResiduals, nullptr);
  std::vector<bool> plots;
  LineWindow::ResidualWindows.LineResiduals->BringUp();
  LineWindow::ResidualWindows.LineResiduals->SetResidualPlotter(
      std::make_unique<TCountingPlotter>(plots), "");
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(plots.empty());
  LineResidFrm::FreeLineResidualForm();
  EXPECT_EQ(LineResidFrm::LineResidualForm(), nullptr);
  EXPECT_EQ(LineWindow::ResidualWindows.LineResiduals, nullptr);
}

} // namespace
