// The main window's display: the replot after a change, the set of
// spectrum windows kept in step with the model (one per simulation, or one
// per strip of a Loomis-Wood diagram), and the Plot and View commands that
// change how the simulation is shown.
#include <algorithm>
#include <cmath>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/gui/LineForm.h"
#include "orvante/gui/LineResidFrm.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/MainMenus.h"
#include "orvante/gui/ResidualForm.h"
#include "orvante/gui/StateInfo.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"
#include "wutils/gui/FixForm.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/WidthFrm.h"

namespace {

using S = TSimulation;

TMixture* MixtureOf(const TMainDocument& doc) {
  return doc.Mixture();
}

// Every plot control inside a widget, nested ones too.
void ForAllGraphs(QWidget* root, const std::function<void(TGraphB&)>& f) {
  for (TGraphB* g : root->findChildren<TGraphB*>())
    f(*g);
}

} // namespace

bool TMainForm::MergeChecked() const {
  return m_document.MergeItem;
}

// The main window carries the bare caption; the other spectrum windows put their number in front,
// as in "2 - caption".
void TMainForm::SetCaptions(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  setWindowTitle(text);
  for (TPlotForm* f : PlotForm::OpenForms())
    if (f != this) f->setWindowTitle(QString::number(f->Tag()) + QStringLiteral(" - ") + text);
}

// ---------------------------------------------------------------------------
// Replot

void TMainForm::ConsiderReplot(bool newLimits, bool newLineList) {
  // With automatic replotting switched off in the model nothing happens here, and the change shows
  // at the next explicit simulation. Without a model the plot goes ahead, because overlays can be
  // shown on their own.
  TMixture* m = MixtureOf(m_document);
  if (m && !m->GetFlag(TMixture::sAutoReplot)) return;
  SettingsForm::ForAllSettingsForms(
      [](TSettingsForm* f, void* data) { return f->DoUpdateActions(data); }, nullptr);
  LimitsPending = true;
  DoPlot(newLimits, newLineList);
}

// Works in a fixed order: drop the outdated line list, find the pending ranges, then draw. The
// ranges depend on the list and the drawing depends on the ranges, so the steps can't be swapped.
void TMainForm::DoPlot(bool newLimits, bool newLineList) {
  TMixture* m = MixtureOf(m_document);
  // A running calculation owns the list it is filling.
  if (newLineList && m && m->LineList() && !Global::CalculationInProgress())
    m->SetLineList(nullptr);
  if (newLimits) {
    const std::vector<TPlotForm*> forms = PlotForm::OpenForms();
    // The list is made early only if some window is waiting for its range; otherwise that work is
    // left to the drawing.
    const bool pending =
        std::any_of(forms.begin(), forms.end(), [](TPlotForm* f) { return f->LimitsPending; });
    // The range is found from the line list: it is made first.
    TSimulation* sim = GetSimulation();
    // A false result from BeginCalculation means the calculation may start. From there on
    // EndCalculation has to be reached on each way out, the exception included, or the program
    // would stay marked as calculating.
    if (pending && m && sim && !m->LineList() && !Global::BeginCalculation(false)) {
      try {
        std::unique_ptr<Exception> e;
        sim->MakeLineList(e);
      } catch (...) {
        Global::EndCalculation();
        throw;
      }
      Global::EndCalculation();
    }
    for (TPlotForm* f : forms)
      if (f->LimitsPending) f->FindLimits(true);
  }
  // Cleared even when no range was asked for, since ConsiderReplot sets the flag on each call.
  // Left set, it would make a later plot with new limits search the range without need.
  LimitsPending = false;
  ShowSimulation();
}

// Draws the main window first and then the other spectrum windows. If the main window throws, the
// others are not drawn.
void TMainForm::ShowSimulation() {
  TMixture* mixture = MixtureOf(m_document);
  TOverlays* overlays = m_document.Overlays();
  // Acts once for each time overlays were added: a two-dimensional one among them switches the 2D
  // plot on, together with the Fortrat flag that accompanies it in the menu commands. The flag is
  // then cleared, so a user who turns the 2D plot off again isn't overruled at the next redraw.
  if (m_document.OverlayAdded) {
    TSimulation* sim = GetSimulation();
    bool any2D = false;
    if (overlays)
      for (TPlot* p : overlays->LowerPlots)
        any2D = any2D || (p && p->TwoD());
    if (sim && any2D && !sim->GetFlag(S::sShow2DPlot)) {
      sim->SetFlag(S::sShow2DPlot, true);
      sim->SetFlag(S::sShowFortrat, true);
    }
    m_document.OverlayAdded = false;
  }
  TLoomisWoodBase* diagram = overlays ? TLoomisWoodBase::AttachedTo(overlays) : nullptr;
  MakePlotForms();
  // A diagram needs at least two strips to take over the windows. With fewer, the other spectrum
  // windows are ordinary ones and get back the toolbars that ShowStrips hides.
  if (diagram && diagram->NPlots() >= 2) {
    ShowStrips(diagram);
  } else {
    for (TPlotForm* f : PlotForm::OpenForms())
      if (f != this) f->ToolBar()->setVisible(true);
  }
  try {
    TPlotForm::ShowSimulation(mixture, overlays);
  } catch (...) {
    // The user can repair a freshly loaded model that does not draw.
    if (m_document.JustLoaded) {
      // Cleared before the constants window is opened, so that a redraw started from there that
      // fails again doesn't open it a second time. The exception still goes on to the caller.
      m_document.JustLoaded = false;
      if (QAction* constants = Item("ConstantsItem"))
        if (MainMenus::FindHandler("ConstantsItem")) constants->trigger();
    }
    throw;
  }
  m_document.JustLoaded = false;
  // Iterates over its own copy of the list, so a window opened while drawing doesn't disturb the
  // loop.
  for (TPlotForm* f : std::vector<TPlotForm*>(PlotForm::OpenForms()))
    if (f != this) f->ShowSimulation(mixture, overlays);
}

// Brings the spectrum windows to one per strip: window 0 is the main window and windows 1 to n - 1
// show the other strips. Called with n of at least 2, so the deletion from n upwards can't reach
// the main window.
void TMainForm::ShowStrips(TLoomisWoodBase* diagram) {
  const int32_t n = diagram->NPlots();
  MakePlotForms();
  bool relayout = NPlotForms > n || !(diagram->YOffset() == LaidOutYOffset);
  for (int32_t i = n; i < int32_t(PlotForms.size()); ++i)
    if (PlotForms[size_t(i)]) delete PlotForms[size_t(i)];
  // Drops the pointers to the windows just deleted and fills up missing numbers with null; the
  // loop below makes a window for each null.
  PlotForms.resize(size_t(n), nullptr);
  TSimulation* main = GetSimulation();
  if (!main) return;
  const double x0 = diagram->XShift(0);
  for (int32_t i = 1; i < n; ++i) {
    TPlotForm*& f = PlotForms[size_t(i)];
    if (f) {
      if (TSimulation* sim = f->GetSimulation()) {
        // An existing window may have its own settings or come from an earlier model. It is tied
        // to the main simulation again before its range is set, since the range has to lie on top
        // of what it takes over.
        sim->ResetOverride();
        sim->UpdateBaseNode(main);
      }
    } else {
      f = MakePlotForm(nullptr, i);
      relayout = true;
    }
    f->ToolBar()->setVisible(false);
    if (TSimulation* sim = f->GetSimulation()) {
      // The range of a strip is the main window's, moved by the strip's shift relative to strip 0.
      // With shifts 5 and 7 and a main range of 100 to 110, strip 1 shows 102 to 112; the width is
      // the same in each strip.
      const double shift = diagram->XShift(i) - x0;
      sim->SetParameter(S::pFmin, main->GetParameter(S::pFmin) + shift);
      sim->SetParameter(S::pFmax, main->GetParameter(S::pFmax) + shift);
    }
  }
  NPlotForms = n;
  // The arrangement of the strip windows comes with the Window commands.
  (void)relayout;
  LaidOutYOffset = diagram->YOffset();
}

// A negative number leaves the tag of the new window as it is, for MakePlotForms to settle.
// Without a simulation of its own the window starts from the main window's settings.
TPlotForm* TMainForm::MakePlotForm(TSimulation* simulation, int32_t number) {
  auto* f = new TPlotForm(nullptr);
  if (number >= 0) f->SetTag(number);
  if (simulation)
    f->SetSimulation(simulation);
  else if (TSimulation* main = GetSimulation())
    f->InitializeFromSimulation(main);
  f->setWindowTitle(QString::number(f->Tag()) + QStringLiteral(" - ") + windowTitle());
  f->show();
  return f;
}

// Rebuilds PlotForms so that the index of a window is its tag. The main window always gets 0; a
// window whose number is taken moves up to the next free one. Tags 0, 1, 1 become 0, 1, 2. Gaps
// stay as null entries: tags 0 and 3 give four entries but a count of 2, so users of the list must
// test for null.
int32_t TMainForm::MakePlotForms() {
  NPlotForms = 0;
  SetTag(0);
  int32_t highest = -1;
  PlotForms.clear();
  // The main window first, then the others in the order they were made.
  std::vector<TPlotForm*> forms{this};
  for (TPlotForm* f : PlotForm::OpenForms())
    if (f != this) forms.push_back(f);
  for (TPlotForm* f : forms) {
    // Ends because the number grows by one at each collision and the list is extended whenever the
    // number passes its end, where the new entry is null. A negative tag counts as 0.
    for (;;) {
      const int32_t number = std::max(f->Tag(), 0);
      if (int32_t(PlotForms.size()) < number + 1) PlotForms.resize(size_t(number) + 1, nullptr);
      highest = std::max(highest, number);
      if (!PlotForms[size_t(number)]) break;
      f->SetTag(number + 1);
    }
    PlotForms[size_t(f->Tag())] = f;
    ++NPlotForms;
  }
  PlotForms.resize(size_t(highest + 1));
  return NPlotForms;
}

// Prefers the plot used last, and otherwise takes the last suitable one of the lower plots.
// Returns null without overlays, or when no plot fits.
TPlot* TMainForm::LastPlot(bool withPeaks) {
  TOverlays* overlays = m_document.Overlays();
  if (!overlays) return nullptr;
  TPlot* last = TPlotForm::LastPlot();
  const auto& lower = overlays->LowerPlots;
  // The remembered plot may have been deleted with its overlay. It is looked up by address before
  // it is used, and forgotten if it is no longer among the lower plots.
  if (last && std::find(lower.begin(), lower.end(), last) == lower.end()) {
    TPlotForm::SetLastPlot(nullptr);
    last = nullptr;
  }
  if (last && (!withPeaks || last->Peaks().GetNPeaks() > 0)) return last;
  for (auto it = lower.rbegin(); it != lower.rend(); ++it)
    if (*it && (!withPeaks || (*it)->Peaks().GetNPeaks() > 0)) return *it;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The toolbar mirror

void TMainForm::UpdateToolbar() {
  TMixture* m = MixtureOf(m_document);
  if (!m) return;
  TSimulation* sim = m->GetSimulation(0);
  if (!sim) return;
  auto check = [this](const char* item, bool on) {
    if (QAction* a = Item(item)) a->setChecked(on);
  };
  check("ShowSumItem", sim->GetFlag(S::sShowSum));
  check("ShowPartsItem", sim->GetFlag(S::sShowParts));
  check("ShowFortratItem", sim->GetFlag(S::sShowFortrat));
  check("UpperStateItem", sim->GetFlag(S::sUseUpper));
  check("Show2DplotItem", sim->GetFlag(S::sShow2DPlot));
  if (QAction* a = Action(PlotForm::TCommand::cmShowSum)) a->setChecked(sim->GetFlag(S::sShowSum));
  if (QAction* a = Action(PlotForm::TCommand::cmShowParts))
    a->setChecked(sim->GetFlag(S::sShowParts));
  // The toolbar button follows TwoPlots, whereas the menu row above follows the Fortrat flag
  // alone.
  if (QAction* a = Action(PlotForm::TCommand::cmShowFortrat)) a->setChecked(sim->TwoPlots());
  const int32_t units = sim->GetSetting(S::sPlotUnits);
  if (QMenu* menu = MainMenus::Menu(m_menuBar, "UnitsItem"))
    for (QAction* a : menu->actions())
      if (a->property("orvanteTag").toInt() == units) a->setChecked(true);
}

// ---------------------------------------------------------------------------
// The Plot and View commands

void TMainForm::SetUnits(int32_t tag) {
  TMixture* m = MixtureOf(m_document);
  if (!m) return;
  m->GetSimulation(0)->ChangePlotUnits(TResonanceUnits(tag));
  UpdateToolbar();
  // The line list is made anew for the new units, but no new range is searched.
  ConsiderReplot(false, true);
}

void TMainForm::ShowLinelist() {
  TMixture* m = MixtureOf(m_document);
  if (!m) return;
  const TPrintLevel level = m->GetPrintLevel();
  // Puts the print level back when the method is left, also when the simulation throws, so the
  // raised level never stays in the model. It has to outlive SimulateButtonClick, which is why it
  // is a local object of the whole method.
  struct TRestore {
    TMixture* m;
    TPrintLevel level;
    ~TRestore() { m->SetSetting(TMixture::sPrintLevel, int32_t(level)); }
  } restore{m, level};
  // Only levels below CSV, and the detail level, are replaced by the line list level; the others
  // stay as the user chose them.
  if (level < TPrintLevel::plCSV || level == TPrintLevel::plDetail)
    m->SetSetting(TMixture::sPrintLevel, int32_t(TPrintLevel::plLineList));
  // Cleared before simulating, so that results kept from an earlier run don't stand in for the
  // output wanted now.
  m->ClearCache(true);
  SimulateButtonClick();
}

void TMainForm::CopyGraphOptions(bool withWidth) {
  const double width = G()->GetLineStyles(0).Width();
  for (QWidget* form : QApplication::topLevelWidgets())
    ForAllGraphs(form, [&](TGraphB& g) {
      // The source graph is skipped here and told of the change once at the end.
      if (&g == G()) return;
      g.Options = G()->Options;
      if (withWidth) g.GetLineStyles(0).SetWidth(width);
      g.PlotChanged();
    });
  // In the spectrum windows the width also goes to line style 1 of the main pane; the loop above
  // sets style 0 only.
  if (withWidth)
    for (TPlotForm* f : PlotForm::OpenForms())
      f->G()->GetLineStyles(1).SetWidth(width);
  G()->PlotChanged();
}

void TMainForm::LineWidthItemClick() {
  TMixture* m = MixtureOf(m_document);
  std::function<void()> apply;
  // The dialog gets a function for trying out a width only if replotting is automatic or there is
  // no model. Otherwise it stays empty, and the dialog must not call it without testing.
  if (!m || m->GetFlag(TMixture::sAutoReplot)) apply = [this] { SimulateButtonClick(); };
  if (!WidthFrm::WidthDialog(*G(), apply)) return;
  CopyGraphOptions(true);
  ConsiderReplot(false, true);
}

void TMainForm::ConnectDisplayMenus() {
  using MainMenus::Connect;
  auto on = [this](const char* name, std::function<void()> f) {
    Connect(
        m_menuBar, name, [f](TMainForm&, QAction*) { f(); }, *this);
  };
  // The base window's range, scale and style commands.
  on("LeftItem", [this] { LeftButtonClick(); });
  on("RightItem", [this] { RightButtonClick(); });
  on("CompressItem", [this] { CompressButtonClick(); });
  on("ExpandItem", [this] { ExpandButtonClick(); });
  on("PlotSelectionItem", [this] { XZoomButtonClick(); });
  on("AllItem", [this] { AllButtonClick(); });
  on("SimulateItem", [this] { SimulateButtonClick(); });
  on("NextPlotstyleItem", [this] { PlotStyleButtonClick(); });
  on("MagnifyFromBottomItem", [this] { ScaleFromMinButtonClick(); });
  on("MagnifyFromTopItem", [this] { ScaleFromMaxButtonClick(); });
  on("AutoVerticalScaleItem", [this] { TogleAutoYScaleButtonClick(); });
  on("ShowLinelistItem", [this] {
    ShowLinelist();
    Global::ReshowLogForm();
  });
  // Redraws through ShowSimulation and not ConsiderReplot: only the display changes, so the line
  // list stays valid and the automatic replot setting isn't consulted.
  auto toggle = [this](int32_t setting) {
    TSimulation* sim = GetSimulation();
    if (!sim) return;
    sim->SetFlag(setting, !sim->GetFlag(setting));
    UpdateToolbar();
    ShowSimulation();
  };
  on("ShowSumItem", [toggle] { toggle(S::sShowSum); });
  on("ShowPartsItem", [toggle] { toggle(S::sShowParts); });
  on("ShowFortratItem", [this] {
    TSimulation* sim = GetSimulation();
    if (!sim) return;
    // The Fortrat and the 2D plot share the second pane. From the 2D plot a click changes over to
    // Fortrat, and the next click closes it; from neither, the click opens Fortrat.
    if (sim->GetFlag(S::sShowFortrat) && !sim->GetFlag(S::sShow2DPlot)) {
      sim->SetFlag(S::sShowFortrat, false);
    } else {
      sim->SetFlag(S::sShow2DPlot, false);
      sim->SetFlag(S::sShowFortrat, true);
    }
    UpdateToolbar();
    ShowSimulation();
  });
  on("Show2DplotItem", [this] {
    TSimulation* sim = GetSimulation();
    if (!sim) return;
    const bool on2D = !sim->GetFlag(S::sShow2DPlot);
    sim->SetFlag(S::sShow2DPlot, on2D);
    // Both flags move together, so this command never leaves the 2D plot on with the Fortrat flag
    // off.
    sim->SetFlag(S::sShowFortrat, on2D);
    UpdateToolbar();
    ShowSimulation();
  });
  on("UpperStateItem", [this] {
    TMixture* m = MixtureOf(m_document);
    if (!m) return;
    TSimulation* sim = m->GetSimulation(0);
    sim->SetFlag(S::sUseUpper, !sim->GetFlag(S::sUseUpper));
    // Unlike the display switches, this one changes the calculated lines, so a new line list is
    // asked for.
    ConsiderReplot(false, true);
  });
  if (QMenu* units = MainMenus::Menu(m_menuBar, "UnitsItem"))
    for (QAction* a : units->actions())
      if (!a->objectName().isEmpty())
        Connect(
            m_menuBar, a->objectName().toStdString(),
            [](TMainForm& form, QAction* item) {
              form.SetUnits(item->property("orvanteTag").toInt());
            },
            *this);
  on("ColouredItem", [this] {
    QAction* item = Item("ColouredItem");
    if (item->isChecked())
      G()->Options.Include(TGraphOption::grColouredPens);
    else
      G()->Options.Exclude(TGraphOption::grColouredPens);
    // The second pane takes over the whole option set, not just the changed option, so the panes
    // can't drift apart.
    OC()->Options = G()->Options;
    G()->PlotChanged();
    OC()->PlotChanged();
  });
  auto flip = [this](TGraphOption option) {
    if (G()->Options.Contains(option))
      G()->Options.Exclude(option);
    else
      G()->Options.Include(option);
    OC()->Options = G()->Options;
    G()->PlotChanged();
    OC()->PlotChanged();
  };
  // The row states the opposite of the option: it is checked when the fixed character size is
  // absent. The same holds for the row below, and the submenu's checks are set with the matching
  // negation.
  on("VariableCharSizeItem", [flip] { flip(TGraphOption::grFixedCharSize); });
  on("LimitLineSegmentsItem", [flip] { flip(TGraphOption::grUnlimitedSegmentLength); });
  on("FontItem", [this] {
    if (G()->ChooseFont()) {
      OC()->Font = G()->Font;
      OC()->PlotChanged();
    }
  });
  on("LineWidthItem", [this] { LineWidthItemClick(); });
  // The checks of the submenu follow the main plot when it opens.
  if (QMenu* options = MainMenus::Menu(m_menuBar, "PlotOptionsItem"))
    connect(options, &QMenu::aboutToShow, this, [this] {
      Item("VariableCharSizeItem")
          ->setChecked(!G()->Options.Contains(TGraphOption::grFixedCharSize));
      Item("LimitLineSegmentsItem")
          ->setChecked(!G()->Options.Contains(TGraphOption::grUnlimitedSegmentLength));
      Item("ColouredItem")->setChecked(G()->Options.Contains(TGraphOption::grColouredPens));
    });
  on("MagnifyPlotItem", [this] {
    if (TGraphD* g = LastGraph(); g && g->AreaSelected()) g->ZoomSelected(true);
  });
  on("ShrinkplotItem", [this] {
    if (TGraphD* g = LastGraph()) g->ZoomOut();
  });
  on("ResetZoomItem", [this] {
    if (TGraphD* g = LastGraph()) g->ResetZoom();
  });

  // View: the spectrum windows.
  on("SpectrumItem", [this] {
    if (!MixtureOf(m_document)) return;
    TPlotForm* f = MakePlotForm(nullptr, -1);
    MakePlotForms();
    // The title is written again because MakePlotForms may have given the new window another
    // number than the one it was made with.
    f->setWindowTitle(QString::number(f->Tag()) + QStringLiteral(" - ") + windowTitle());
    f->ShowSimulation(MixtureOf(m_document), m_document.Overlays());
  });
  on("SinglePlotItem", [this] {
    MakePlotForms();
    // Starts at 1 to keep the main window; gaps in the numbering are null, which delete accepts.
    // The list is then rebuilt, because its entries still point to the deleted windows.
    for (size_t i = 1; i < PlotForms.size(); ++i)
      delete PlotForms[i];
    MakePlotForms();
  });
  on("LogItem", [] { Global::ReshowLogForm(); });
  on("ConstantsItem", [this] {
    TMixture* m = MixtureOf(m_document);
    if (!m) return;
    TConstantsForm* c = TConstantsForm::Instance();
    if (!c) {
      // Made at start-up by the program; a main window of its own (the
      // tests') makes it on first use.
      c = new TConstantsForm(this);
      TConstantsForm::SetInstance(c);
    }
    c->show();
    c->raise();
    c->SetBaseNode(m);
  });
  on("LineListItem", [this] {
    // Made at start-up by the program; a main window of its own (the
    // tests') makes it on first use.
    TLineForm* f = LineWindow::MakeLineForm(this);
    f->BringUp();
    f->activateWindow();
  });
  on("StatesItem", [this] {
    TMixture* m = MixtureOf(m_document);
    if (!m) return;
    TStatesForm* s = TStatesForm::Instance();
    if (!s) {
      // Made on first use, like the constants window of a main window of
      // its own.
      s = new TStatesForm(this);
      TStatesForm::SetInstance(s);
    }
    s->show();
    s->raise();
    s->SetBaseNode(m);
  });
  on("ResidualsItem", [] {
    TLineResidualForm* f = LineResidFrm::MakeLineResidualForm();
    f->show();
    f->raise();
    f->activateWindow();
  });
}
