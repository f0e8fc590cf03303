// The plot window's overlay menu on collections made here: what a click on
// an overlay (or beside every overlay) offers, what each command does to the
// collection and how it replots, and the menu opened by a right click and by
// the menu key on an overlay's strip.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvante/app/Main.h"
#include "orvante/app/OverlayPopup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/ApplyFrm.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/CalForm.h"
#include "orvante/gui/CompressForm.h"
#include "orvante/gui/DeGlitch.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/LineListFrm.h"
#include "orvante/gui/OverlayForm.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/gui/SmoothForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/GraphRange.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/OverlayPopupItems.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"

namespace {

using OverlayPopup::TItem;
using S = TSimulation;
using E = TExperimentalPlot;
using TReplots = std::vector<std::pair<bool, bool>>;

constexpr double MHzPerCm = 29979.2458;

class TReplotShell : public TGuiShell {
public:
  TReplotShell() : TGuiShell(nullptr) {}
  void ConsiderReplot(bool newLimits, bool newLineList) override {
    Replots.push_back({newLimits, newLineList});
  }
  TReplots Replots;
};

struct OverlayPopupWindowTest : testing::Test {
  void SetUp() override {
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    overlays = doc.Overlays();
    sim = doc.Mixture()->GetSimulation(0);
    SetAxis(TResonanceUnits::cm1, 100, 200);
    sim->SetParameter(S::pFoffset, 0);
    form = new TPlotForm;
    form->SetTag(0);
    form->SetSimulation(sim);
    form->resize(900, 600);
    form->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    form->OverlayPopupMenu()->close();
    delete form;
    for (void (*free)() :
         {&BaselineFrm::FreeBaselineForm, &DeGlitch::FreeDeGlitchForm,
          &LineListFrm::FreeLineListForm, &CalFrm::FreeCalForm, &OverlayForm::FreeOverlayForm})
      free();
    // The compress and smoothing dialogs live for the program's run: put
    // back what they start with, for the other tests.
    TCompressForm* c = TCompressForm::Instance();
    c->nPointsSpin->SetValue(2);
    c->xIntervalSpin->SetValue(0.1);
    c->EquallySpacedRadioButton->setChecked(true);
    c->EquallySpacedRadioButtonClick();
    const TSmoothChoice smooth;
    TSmoothForm* f = TSmoothForm::Instance();
    f->DerivativeSpinBox->SetValue(smooth.Derivative);
    f->PolySpinBox->SetValue(smooth.Polynomial);
    f->WidthSpinBox->SetValue(smooth.Width);
    GuiCommand::SetFailureHandler(nullptr);
  }
  void SetAxis(TResonanceUnits units, double lo, double hi) {
    sim->SetUnits(S::sPlotUnits, units);
    sim->SetParameter(S::pFmin, lo);
    sim->SetParameter(S::pFmax, hi);
  }
  // A trace lo .. hi in steps of `step` (cm-1) of a sine, so that smoothing
  // and the zero level have something to act on.
  E* Trace(const std::string& name, double lo, double hi, double step = 1) {
    auto* p = TMNode::New<E>(overlays);
    p->SetName(name);
    for (double x = lo; x <= hi + 1e-9; x += step) {
      p->X.push_back(x);
      p->Y.push_back(2 + std::sin(x * 0.7));
    }
    p->SetUnits(TPlot::sUnits, TResonanceUnits::cm1);
    p->ClearSelection();
    p->CheckProperties();
    return p;
  }
  void Draw() {
    ASSERT_EQ(overlays->FixupProperties(), nullptr);
    GuiCommand::Run([&] { form->ShowSimulation(doc.Mixture(), overlays); });
  }
  // The menu set up for p (the menu is then closed again).
  void Open(TPlot* p) {
    GuiCommand::Run([&] { form->PopulateGPopup(p); });
    form->OverlayPopupMenu()->close();
  }
  QAction* Item(TItem item) const { return form->PopupAction(item); }
  std::set<std::string> Visible() const {
    std::set<std::string> out;
    for (int32_t i = 0; i < OverlayPopup::NItems; ++i)
      if (Item(TItem(i))->isVisible()) out.insert(Item(TItem(i))->objectName().toStdString());
    return out;
  }
  // The replots a command asked for, from the menu opened again on the
  // popup plot (as a user does for each command).
  TReplots Replots(TItem item) {
    Open(form->PopupPlot());
    shell.Replots.clear();
    Item(item)->trigger();
    return shell.Replots;
  }
  // Where the middle of p's strip lies on the lower pane, at x.
  QPoint OnOverlay(TPlot* p, double x) {
    TGraphD* g = form->G();
    for (const TPlotRange& r : form->LowerRanges())
      if (r.Index >= 10 && overlays->GetLowerPlot(r.Index % 1000 - 10) == p) {
        const double y = GraphRange::FractionToY((r.Fraction1 + r.Fraction2) / 2, *g);
        return g->ToWidget(QPointF(g->ProcX(x), g->ProcY(y))).toPoint();
      }
    ADD_FAILURE() << "no overlay strip";
    return {};
  }

  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TReplotShell shell;
  Global::TScopedShell shellInstalled{shell};
  TMainDocument doc;
  TOverlays* overlays = nullptr;
  TSimulation* sim = nullptr;
  TPlotForm* form = nullptr;
  std::vector<std::string> Failures;
};

TEST_F(OverlayPopupWindowTest, WhatTheMenuOffers) {
  E* a = Trace("a", 100, 150);
  E* b = Trace("b", 150, 200);
  Draw();
  const std::set<std::string>& trace = OverlayPopupItems::Trace();
  using OverlayPopupItems::Without;

  // No popup plot, one of two hidden.
  b->SetFlag(TPlot::sHide, true);
  Open(nullptr);
  EXPECT_EQ(Visible(),
            (std::set<std::string>{"ShowAllItem", "SelectVisibleItem", "PlotSelectAllItem",
                                   "SetZeroItem", "CompressSpectrumItem", "ArbitraryUnitsItem"}));
  b->SetFlag(TPlot::sHide, false);
  Open(a);
  EXPECT_EQ(Visible(), trace);
  EXPECT_EQ(form->PopupPlot(), a);

  // A line list.
  a->SetLineList(E::sIsLineList, true);
  Open(a);
  std::set<std::string> lines = Without(
      trace, {"SmoothItem", "BaselineItem", "DeGlitchItem", "SetZeroItem", "CompressSpectrumItem"});
  lines.insert("SuppressLinesItem");
  EXPECT_EQ(Visible(), lines);
  EXPECT_TRUE(Item(TItem::AsLineList)->isChecked());
  a->SetLineList(E::sIsLineList, false);

  // The trace alone.
  delete b;
  Open(a);
  EXPECT_EQ(Visible(), Without(trace, {"HideOthersItem", "HideOutofRangeItem"}));
  EXPECT_FALSE(Item(TItem::AsLineList)->isChecked());

  // A picture: the items of any popup plot and those over the collection.
  auto* picture = TMNode::New<TBitmapPlot>(overlays);
  picture->SetName("plate");
  Open(picture);
  EXPECT_EQ(Visible(),
            (std::set<std::string>{"PropertiesItem", "HideItem", "HideOthersItem",
                                   "HideOutofRangeItem", "SelectVisibleItem", "PlotSelectAllItem",
                                   "SetZeroItem", "CompressSpectrumItem", "InvertPopupItem",
                                   "UndoItem", "DeleteItem", "ArbitraryUnitsItem"}));

  // Delete Points wants a selection larger than a click.
  TGraphD* g = form->G();
  g->SetSelectedMathArea(120, 0.2, 130, 0.8);
  Open(a);
  EXPECT_TRUE(Item(TItem::DeletePoints)->isVisible());
  g->SetSelectedMathArea(120, 0.5, 120, 0.5);
  Open(a);
  EXPECT_FALSE(Item(TItem::DeletePoints)->isVisible());
  g->SetAreaSelected(false);

  // Undo enabled exactly when the plot can undo; the scale checked exactly
  // with arbitrary units.
  EXPECT_FALSE(Item(TItem::Undo)->isEnabled());
  a->SaveForUndo();
  Open(a);
  EXPECT_TRUE(Item(TItem::Undo)->isEnabled());
  overlays->SetIntensityUnits(TOverlays::sIntensityUnits, TIntensityUnits::Arbitrary);
  Open(a);
  EXPECT_TRUE(Item(TItem::ArbitraryUnits)->isChecked());
  overlays->SetIntensityUnits(TOverlays::sIntensityUnits, TIntensityUnits::Normalized);
  Open(a);
  EXPECT_FALSE(Item(TItem::ArbitraryUnits)->isChecked());

  // While a calculation runs only the items that open windows are enabled.
  ASSERT_FALSE(Global::BeginCalculation(false));
  Open(a);
  Global::EndCalculation();
  for (int32_t i = 0; i < OverlayPopup::NItems; ++i) {
    const auto item = TItem(i);
    if (!Item(item)->isVisible()) continue; // and then disabled anyway
    const bool window = item == TItem::Properties || item == TItem::Baseline ||
                        item == TItem::DeGlitch || item == TItem::SuppressLines ||
                        item == TItem::CalibrateThis;
    EXPECT_EQ(Item(item)->isEnabled(), window) << OverlayPopup::Row(item).Name;
  }

  // The overlay items come first, with their hints; the graph's items once
  // after them, however often the menu opens.
  QMenu* menu = form->OverlayPopupMenu();
  const qsizetype count = menu->actions().size();
  Open(nullptr);
  EXPECT_EQ(menu->actions().size(), count);
  EXPECT_GT(count, OverlayPopup::NItems + 1);
  for (int32_t i = 0; i < OverlayPopup::NItems; ++i)
    EXPECT_EQ(menu->actions()[i], Item(TItem(i)));
  EXPECT_TRUE(menu->actions()[OverlayPopup::NItems]->isSeparator());
  EXPECT_EQ(Item(TItem::Split)->statusTip(), "Split overlay in two here");
}

TEST_F(OverlayPopupWindowTest, RangeCommandsOverTheVisibleOverlays) {
  E* a = Trace("a", 100, 200);
  E* b = Trace("b", 100, 200);
  E* few = Trace("few", 100, 200, 50); // 100, 150, 200
  E* hidden = Trace("hidden", 100, 200);
  hidden->SetFlag(TPlot::sHide, true);
  const int32_t fewLast = few->GetSetting(E::sLastPoint);
  const int32_t hiddenLast = hidden->GetSetting(E::sLastPoint);
  sim->SetParameter(S::pFmin, 120);
  sim->SetParameter(S::pFmax, 140);
  Draw();
  double x1, x2, y1, y2;
  form->G()->MapArg(x1, x2, y1, y2);
  ASSERT_NEAR(x1, 120, 1);
  ASSERT_NEAR(x2, 140, 1);
  const int32_t lo = int32_t(std::lround(x1)), hi = int32_t(std::lround(x2));

  Open(nullptr);
  EXPECT_EQ(Replots(TItem::SelectVisible), (TReplots{{false, true}}));
  for (E* p : {a, b}) {
    EXPECT_EQ(p->GetSetting(E::sFirstPoint), lo - 100);
    EXPECT_EQ(p->GetSetting(E::sLastPoint), hi - 100);
  }
  // One point in view: left alone; hidden: left alone.
  EXPECT_EQ(few->GetSetting(E::sLastPoint), fewLast);
  EXPECT_EQ(hidden->GetSetting(E::sLastPoint), hiddenLast);

  Item(TItem::PlotSelectAll)->trigger();
  EXPECT_EQ(a->GetSetting(E::sFirstPoint), 0);
  EXPECT_EQ(a->GetSetting(E::sLastPoint), -1);

  // The zero from the points in view.
  Item(TItem::SetZero)->trigger();
  EXPECT_DOUBLE_EQ(a->GetParameter(E::pBaseline), a->AutoZero(-1, lo - 100, hi - 100));
  EXPECT_NE(a->GetParameter(E::pBaseline), a->AutoZero(-1, -1, -1));
  EXPECT_EQ(hidden->GetParameter(E::pBaseline), 0);

  // With a popup plot only that one.
  b->SetParameter(E::pBaseline, 0);
  a->SetParameter(E::pBaseline, 0);
  Open(b);
  Item(TItem::SetZero)->trigger();
  EXPECT_EQ(a->GetParameter(E::pBaseline), 0);
  EXPECT_NE(b->GetParameter(E::pBaseline), 0);
}

TEST_F(OverlayPopupWindowTest, CompressAsksOnceForEveryVisibleSpectrum) {
  std::vector<E*> spectra;
  for (const char* n : {"a", "b", "c"})
    spectra.push_back(Trace(n, 100, 120, 0.5));
  Draw();
  Open(nullptr);
  int dialogs = 0;
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* w) {
    ++dialogs;
    auto* f = static_cast<TCompressForm*>(w);
    f->EquallySpacedRadioButton->setChecked(true);
    f->EquallySpacedRadioButtonClick();
    f->nPointsSpin->SetValue(4);
  });
  auto second = GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [&](QWidget*) { ++dialogs; });
  Item(TItem::CompressSpectrum)->trigger();
  for (int i = 0; i < 200; ++i)
    QApplication::processEvents();
  EXPECT_TRUE(answered->Done);
  EXPECT_FALSE(second->Done);
  EXPECT_EQ(dialogs, 1);
  // Averages of four points 0.5 apart: 2 apart.
  for (E* p : spectra) {
    ASSERT_GE(p->NPoints(), 2);
    EXPECT_NEAR(p->X[1] - p->X[0], 2, 1e-9);
  }
  EXPECT_FALSE(shell.Replots.empty());

  // A cancelled dialog compresses nothing.
  const TDoubleArray before = spectra[2]->X;
  auto cancelled = GuiTest::AnswerModal(GuiTest::TAnswer::Reject);
  Item(TItem::CompressSpectrum)->trigger();
  EXPECT_TRUE(cancelled->Done);
  EXPECT_EQ(spectra[2]->X, before);
}

TEST_F(OverlayPopupWindowTest, JoinToPromptsForTheOtherSpectrum) {
  E* a = Trace("a", 100, 150);
  E* b = Trace("b", 140, 200);
  E* c = Trace("c", 300, 400);
  TMNode::New<TBitmapPlot>(overlays)->SetName("plate");
  Draw();
  // Right click at 145 on a's strip.
  QTest::mouseClick(form->G(), Qt::RightButton, Qt::NoModifier, OnOverlay(a, 145));
  ASSERT_EQ(form->PopupPlot(), a);
  form->OverlayPopupMenu()->close();
  QStringList entries;
  QString check;
  auto chosen = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* w) {
    auto* f = static_cast<TApplyForm*>(w);
    for (int i = 0; i < f->OverlayComboBox->count(); ++i)
      entries << f->OverlayComboBox->itemText(i);
    check = f->CheckBox->text();
    EXPECT_FALSE(f->CheckBox->isChecked());
    f->OverlayComboBox->setCurrentIndex(0);
  });
  shell.Replots.clear();
  Item(TItem::JoinTo)->trigger();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_EQ(chosen->Title, "Join a To");
  EXPECT_EQ(check, "Scale plot");
  ASSERT_EQ(entries.size(), 2);
  EXPECT_TRUE(entries[0].contains("b"));
  EXPECT_TRUE(entries[1].contains("c"));
  EXPECT_EQ(shell.Replots, (TReplots{{false, true}}));
  // a now runs to b's end, and b's values after the join point.
  EXPECT_DOUBLE_EQ(a->GetHMin(), 100);
  EXPECT_DOUBLE_EQ(a->GetHMax(), 200);

  // Different units: the message, and nothing changes.
  c->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  const TDoubleArray ax = a->X, cx = c->X;
  auto again = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* w) {
    auto* f = static_cast<TApplyForm*>(w);
    for (int i = 0; i < f->OverlayComboBox->count(); ++i)
      if (f->OverlayComboBox->itemText(i).contains("c")) f->OverlayComboBox->setCurrentIndex(i);
  });
  shell.Replots.clear();
  Item(TItem::JoinTo)->trigger();
  EXPECT_TRUE(again->Done);
  EXPECT_EQ(Failures, (std::vector<std::string>{"Overlays have different units"}));
  EXPECT_EQ(a->X, ax);
  EXPECT_EQ(c->X, cx);
  EXPECT_TRUE(shell.Replots.empty());
}

TEST_F(OverlayPopupWindowTest, EditsAtTheClickAndTheirReplots) {
  // The simulation in MHz, the overlay in cm-1.
  SetAxis(TResonanceUnits::MHz, 100 * MHzPerCm, 200 * MHzPerCm);
  E* a = Trace("a", 100, 200);
  E* other = Trace("other", 100, 200);
  Draw();
  QTest::mouseClick(form->G(), Qt::RightButton, Qt::NoModifier, OnOverlay(a, 150 * MHzPerCm));
  ASSERT_EQ(form->PopupPlot(), a);
  form->OverlayPopupMenu()->close();
  EXPECT_NEAR(form->PopupPosition(), 150, 0.3);

  // Delete Point: the point at 150 cm-1 goes, its neighbours stay.
  EXPECT_EQ(Replots(TItem::DeletePoint), (TReplots{{false, true}}));
  EXPECT_EQ(a->NPoints(), 100);
  EXPECT_EQ(std::count(a->X.begin(), a->X.end(), 150.0), 0);
  EXPECT_EQ(std::count(a->X.begin(), a->X.end(), 149.0), 1);
  EXPECT_EQ(std::count(a->X.begin(), a->X.end(), 151.0), 1);

  // Undo brings it back and replots without a new line list.
  EXPECT_EQ(Replots(TItem::Undo), (TReplots{{false, false}}));
  EXPECT_EQ(a->NPoints(), 101);

  // Delete Points: the points of the range last dragged on the pane (in
  // MHz), which the right click brings back.
  QTest::mousePress(form->G(), Qt::LeftButton, Qt::NoModifier, OnOverlay(a, 120.5 * MHzPerCm));
  QTest::mouseMove(form->G(), OnOverlay(a, 129.5 * MHzPerCm));
  QTest::mouseRelease(form->G(), Qt::LeftButton, Qt::NoModifier, OnOverlay(a, 129.5 * MHzPerCm));
  form->G()->SetAreaSelected(false);
  QTest::mouseClick(form->G(), Qt::RightButton, Qt::NoModifier, OnOverlay(a, 150 * MHzPerCm));
  form->OverlayPopupMenu()->close();
  EXPECT_TRUE(form->G()->SignificantAreaSelected());
  EXPECT_EQ(Replots(TItem::DeletePoints), (TReplots{{false, true}}));
  form->G()->SetAreaSelected(false);
  EXPECT_EQ(a->NPoints(), 101 - 9);
  for (double x : a->X)
    EXPECT_FALSE(x > 120.5 && x < 129.5) << x;

  // Split at the click: a ends at 150, a new part holds the rest.
  EXPECT_EQ(Replots(TItem::Split), (TReplots{{false, true}}));
  ASSERT_EQ(overlays->NPlots(), 3);
  EXPECT_LE(a->GetHMax(), 150);
  EXPECT_GE(overlays->GetPlot(2)->GetHMin(), 149);
  // Off the end: the message, nothing changes.
  const TDoubleArray ax = a->X;
  form->G()->SetAreaSelected(false);
  QTest::mouseClick(form->G(), Qt::RightButton, Qt::NoModifier, OnOverlay(a, 100.2 * MHzPerCm));
  form->OverlayPopupMenu()->close();
  ASSERT_EQ(form->PopupPlot(), a);
  EXPECT_EQ(Replots(TItem::Split), TReplots{});
  EXPECT_EQ(Failures, (std::vector<std::string>{"Split point off end of overlay"}));
  EXPECT_EQ(a->X, ax);
  EXPECT_EQ(overlays->NPlots(), 3);

  // Invert, As LineList, Hide, Hide Others, Show All, Hide Out of Range.
  const TDoubleArray ay = a->Y;
  EXPECT_EQ(Replots(TItem::InvertPopup), (TReplots{{false, true}}));
  for (size_t i = 0; i < ay.size(); ++i)
    EXPECT_DOUBLE_EQ(a->Y[i], -ay[i]);
  EXPECT_EQ(Replots(TItem::AsLineList), (TReplots{{false, true}}));
  EXPECT_TRUE(a->IsLineList());
  Item(TItem::AsLineList)->trigger();
  EXPECT_FALSE(a->IsLineList());
  EXPECT_EQ(Replots(TItem::HideOthers), (TReplots{{false, true}}));
  EXPECT_FALSE(a->Hidden());
  EXPECT_TRUE(other->Hidden());
  EXPECT_EQ(Replots(TItem::Hide), (TReplots{{false, true}}));
  EXPECT_TRUE(a->Hidden());
  EXPECT_EQ(Replots(TItem::ShowAll), (TReplots{{false, true}}));
  EXPECT_FALSE(a->Hidden());
  EXPECT_FALSE(other->Hidden());
  E* far = Trace("far", 500, 600);
  EXPECT_EQ(Replots(TItem::HideOutofRange), (TReplots{{false, true}}));
  EXPECT_TRUE(far->Hidden());
  EXPECT_FALSE(other->Hidden());
}

TEST_F(OverlayPopupWindowTest, SmoothPassesTheDialogsValues) {
  E* a = Trace("a", 100, 200);
  E* twin = Trace("twin", 100, 200);
  Draw();
  Open(a);
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [](QWidget* w) {
    auto* f = static_cast<TSmoothForm*>(w);
    f->WidthSpinBox->SetValue(7);
    f->DerivativeSpinBox->SetValue(0);
    f->PolySpinBox->SetValue(2);
  });
  EXPECT_EQ(Replots(TItem::Smooth), (TReplots{{false, true}}));
  EXPECT_TRUE(answered->Done);
  twin->Smooth(7, 0, 2);
  EXPECT_EQ(a->Y, twin->Y);
  EXPECT_NE(a->Y, Trace("raw", 100, 200)->Y);
  // Cancelled: unchanged, and still a replot.
  const TDoubleArray y = a->Y;
  auto cancelled = GuiTest::AnswerModal(GuiTest::TAnswer::Reject);
  EXPECT_EQ(Replots(TItem::Smooth), (TReplots{{false, true}}));
  EXPECT_TRUE(cancelled->Done);
  EXPECT_EQ(a->Y, y);
}

TEST_F(OverlayPopupWindowTest, DeleteOnlyOnAnExplicitYes) {
  E* a = Trace("a", 100, 200);
  Draw();
  const std::string question = "Ask: Are you sure you want to delete " + a->UniqueName(false) + "?";
  for (TPromptButton answer : {TPromptButton::pbNo, TPromptButton::pbCancel}) {
    Open(a);
    prompts.Asked.clear();
    prompts.Captions.clear();
    prompts.Buttons.push_back(answer);
    EXPECT_EQ(Replots(TItem::Delete), TReplots{});
    EXPECT_EQ(prompts.Asked, std::vector<std::string>{question});
    EXPECT_EQ(prompts.Captions, std::vector<std::string>{"Warning"});
    EXPECT_EQ(overlays->NPlots(), 1);
  }
  prompts.Buttons.push_back(TPromptButton::pbYes);
  EXPECT_EQ(Replots(TItem::Delete), (TReplots{{false, true}}));
  EXPECT_EQ(overlays->NPlots(), 0);
  EXPECT_EQ(form->PopupPlot(), nullptr);
}

TEST_F(OverlayPopupWindowTest, ArbitraryScaleRestoresTheUnitsItHad) {
  E* a = Trace("a", 100, 200);
  E* b = Trace("b", 100, 200);
  overlays->SetIntensityUnits(TOverlays::sIntensityUnits, TIntensityUnits::HonlLondon);
  for (E* p : {a, b})
    p->SetIntensityUnits(TPlot::sIntensityUnits, TIntensityUnits::HonlLondon);
  Draw();
  Open(a);
  EXPECT_FALSE(Item(TItem::ArbitraryUnits)->isChecked());
  EXPECT_EQ(Replots(TItem::ArbitraryUnits), (TReplots{{false, true}}));
  EXPECT_EQ(overlays->GetIntensityUnits(TOverlays::sIntensityUnits), TIntensityUnits::Arbitrary);
  EXPECT_EQ(b->GetIntensityUnits(TPlot::sIntensityUnits), TIntensityUnits::Arbitrary);
  Open(a);
  EXPECT_TRUE(Item(TItem::ArbitraryUnits)->isChecked());
  Item(TItem::ArbitraryUnits)->trigger();
  EXPECT_EQ(overlays->GetIntensityUnits(TOverlays::sIntensityUnits), TIntensityUnits::HonlLondon);
  for (E* p : {a, b})
    EXPECT_EQ(p->GetIntensityUnits(TPlot::sIntensityUnits), TIntensityUnits::HonlLondon);
}

TEST_F(OverlayPopupWindowTest, ToolsOpenOnThePopupOverlay) {
  E* a = Trace("a", 100, 200);
  E* lines = Trace("lines", 100, 200, 10);
  lines->SetLineList(E::sIsLineList, true);
  Draw();
  struct Case {
    TItem item;
    E* plot;
    TChildForm* (*window)();
  };
  const Case cases[] = {
      {TItem::Properties, a, []() -> TChildForm* { return OverlayForm::Instance(); }},
      {TItem::Baseline, a, []() -> TChildForm* { return BaselineFrm::BaselineForm(); }},
      {TItem::DeGlitch, a, []() -> TChildForm* { return DeGlitch::DeGlitchForm(); }},
      {TItem::SuppressLines, lines, []() -> TChildForm* { return LineListFrm::LineListForm(); }},
      {TItem::CalibrateThis, a, []() -> TChildForm* { return CalFrm::MakeCalForm(); }},
  };
  for (const Case& c : cases) {
    Open(c.plot);
    ASSERT_TRUE(Item(c.item)->isVisible()) << OverlayPopup::Row(c.item).Name;
    // The calibration window redraws the plots itself when it takes a
    // spectrum; the command adds no replot of its own.
    const TReplots replots = Replots(c.item);
    if (c.item != TItem::CalibrateThis)
      EXPECT_EQ(replots, TReplots{}) << OverlayPopup::Row(c.item).Name;
    ASSERT_TRUE(Failures.empty()) << Failures[0];
    TChildForm* w = c.window();
    EXPECT_TRUE(w->isVisible()) << OverlayPopup::Row(c.item).Name;
    EXPECT_EQ(w->CurrentMNode, c.plot) << OverlayPopup::Row(c.item).Name;
    w->hide();
  }
}

TEST_F(OverlayPopupWindowTest, RightClickAndMenuKeyOnAnOverlayStrip) {
  SetAxis(TResonanceUnits::MHz, 100 * MHzPerCm, 200 * MHzPerCm);
  E* a = Trace("a", 100, 200, 0.1);
  Draw();
  TGraphD* g = form->G();
  QMenu* menu = form->OverlayPopupMenu();
  const QPoint at = OnOverlay(a, 130 * MHzPerCm);
  QTest::mousePress(g, Qt::RightButton, Qt::NoModifier, at);
  QTest::mouseRelease(g, Qt::RightButton, Qt::NoModifier, at);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(form->PopupPlot(), a);
  EXPECT_NEAR(form->PopupPosition(), 130, 0.3);
  EXPECT_TRUE(Item(TItem::Split)->isVisible());
  EXPECT_TRUE(Item(TItem::Split)->isEnabled());

  // The picture for review: the window with the menu where it opened.
  // The picture grows below the window where the menu reaches beyond it.
  QApplication::processEvents();
  const QImage window = form->grab().toImage(), popup = menu->grab().toImage();
  const QPoint corner = g->mapTo(form, at);
  QImage picture(std::max(window.width(), corner.x() + popup.width()),
                 std::max(window.height(), corner.y() + popup.height()), QImage::Format_RGB32);
  picture.fill(form->palette().color(QPalette::Window));
  {
    QPainter painter(&picture);
    painter.drawImage(QPoint(0, 0), window);
    painter.drawImage(corner, popup);
  }
  QDir().mkpath(QStringLiteral(ORVANTE_SCREENS_DIR));
  EXPECT_TRUE(picture.save(QStringLiteral(ORVANTE_SCREENS_DIR "/OverlayPopup.png")));
  EXPECT_EQ(GuiTest::CheckScreenshot(form, picture), "");
  menu->close();

  // The menu key over the strip acts on the overlay under the mouse.
  Open(nullptr);
  QTest::mouseMove(g, OnOverlay(a, 170 * MHzPerCm));
  QContextMenuEvent key(QContextMenuEvent::Keyboard, g->rect().center(),
                        g->mapToGlobal(g->rect().center()));
  QApplication::sendEvent(g, &key);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(form->PopupPlot(), a);
  EXPECT_NEAR(form->PopupPosition(), 170, 0.3);
  menu->close();
}

} // namespace
