// The plot window's overlay menu: the overlay (or none) it acts on and the
// click's position in that overlay's units, its commands on that overlay or
// on every overlay, the graph's own commands appended once, and the menu
// popped up at the cursor without waiting, so that the window goes on and
// tests can read the open menu. The rules of what is offered are headless
// (OverlayPopup); the spectrum commands are the overlays window's own where
// it has them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "lutils/Units.h"
#include "orvante/app/OverlayPopup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/ApplyFrm.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/CalForm.h"
#include "orvante/gui/DeGlitch.h"
#include "orvante/gui/LineListFrm.h"
#include "orvante/gui/OverlayForm.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/gui/SmoothForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"

namespace {

using OverlayPopup::TItem;
using OverlayPopup::TRangeAction;

// What the arbitrary vertical scale switched away from: one for every plot
// window, as they all show the one collection.
OverlayPopup::TScaleMemory g_scaleMemory;

// Shared ending for the commands that change what is drawn. UndoItemClick calls ConsiderReplot
// itself, because it passes false as the second argument.
void ReplotChanged() {
  Global::ConsiderReplot(false, true);
}

} // namespace

// Makes the actions in the order of TItem's values, so an item's number is also its index in
// m_popupActions, in Row and in the states that PopulateGPopup reads. Handlers are connected after
// the loop, once every action has been made.
void TPlotForm::BuildOverlayPopup() {
  for (int32_t i = 0; i < OverlayPopup::NItems; ++i) {
    const auto item = TItem(i);
    const OverlayPopup::TItemRow& row = OverlayPopup::Row(item);
    QAction* a = m_overlayPopupMenu->addAction(QString::fromUtf8(row.Caption));
    a->setObjectName(QString::fromUtf8(row.Name));
    // An item without a hint must hold an empty string, not null, as its first character is read
    // here.
    if (*row.Hint) {
      a->setStatusTip(QString::fromUtf8(row.Hint));
      a->setToolTip(QString::fromUtf8(row.Hint));
    }
    // Qt flips the mark of a checkable action on each click. That is harmless to the handlers,
    // which never read it, and PopulateGPopup sets it again at every opening.
    a->setCheckable(item == TItem::AsLineList || item == TItem::ArbitraryUnits);
    m_popupActions[size_t(i)] = a;
  }
  m_overlayPopupMenu->setToolTipsVisible(true);
  // Connects to triggered, which setChecked does not emit, so setting the marks in PopulateGPopup
  // cannot start a command.
  const auto on = [this](TItem item, std::function<void()> call) {
    connect(PopupAction(item), &QAction::triggered, this,
            [call = std::move(call)] { GuiCommand::Run(call); });
  };
  on(TItem::Properties, [this] { PropertiesItemClick(); });
  on(TItem::Hide, [this] { HideItemClick(); });
  on(TItem::HideOthers, [this] { HideOthersItemClick(); });
  on(TItem::HideOutofRange, [this] { HideOutofRangeItemClick(); });
  on(TItem::ShowAll, [this] { ShowAllItemClick(); });
  // The next four items share one handler and differ only in the TRangeAction they pass.
  on(TItem::SelectVisible, [this] { SelectVisibleItemClick(TRangeAction::SelectVisible); });
  on(TItem::PlotSelectAll, [this] { SelectVisibleItemClick(TRangeAction::SelectAll); });
  on(TItem::SetZero, [this] { SelectVisibleItemClick(TRangeAction::SetZero); });
  on(TItem::CompressSpectrum, [this] { SelectVisibleItemClick(TRangeAction::Compress); });
  on(TItem::JoinTo, [this] { JoinToItemClick(); });
  on(TItem::Split, [this] { SplitItemClick(); });
  on(TItem::InvertPopup, [this] { InvertPopupItemClick(); });
  on(TItem::AsLineList, [this] { AsLineListItemClick(); });
  on(TItem::Smooth, [this] { SmoothItemClick(); });
  on(TItem::Baseline, [this] { BaselineItemClick(); });
  on(TItem::DeGlitch, [this] { DeGlitchItemClick(); });
  on(TItem::SuppressLines, [this] { SuppressLinesItemClick(); });
  on(TItem::DeletePoint, [this] { DeletePointItemClick(); });
  on(TItem::DeletePoints, [this] { DeletePointsItemClick(); });
  on(TItem::Undo, [this] { UndoItemClick(); });
  on(TItem::Delete, [this] { DeleteItemClick(); });
  on(TItem::CalibrateThis, [this] { CalibrateThisItemClick(); });
  on(TItem::ArbitraryUnits, [this] { ArbitraryUnitsItemClick(); });
}

// Stores the target and the click position before the menu opens. The commands run after this
// method has returned and find both in m_popupPlot and m_popupPosition.
void TPlotForm::PopulateGPopup(TPlot* plot) {
  m_popupPlot = plot;
  if (plot && m_simulation)
    m_popupPosition =
        double(Units::Convert(m_g->MouseX(), m_simulation->GetUnits(TSimulation::sPlotUnits),
                              plot->GetUnits(TPlot::sUnits)));
  // Taken once per opening. The facts can change while the menu stays open, so the handlers test
  // their own pointers again.
  const auto states = OverlayPopup::States(OverlayPopup::FactsOf(
      CurrentOverlays(), plot, m_g->SignificantAreaSelected(), Global::CalculationInProgress()));
  for (int32_t i = 0; i < OverlayPopup::NItems; ++i) {
    QAction* a = m_popupActions[size_t(i)];
    a->setVisible(states[size_t(i)].Visible);
    a->setEnabled(states[size_t(i)].Enabled);
    // Shows no mark on the items that BuildOverlayPopup did not make checkable.
    a->setChecked(states[size_t(i)].Checked);
  }
  // The menu object is kept from one opening to the next, so a second call would append the
  // graph's commands again.
  if (!m_popupStuffed) {
    m_overlayPopupMenu->addSeparator();
    m_g->StuffPopupMenu(*m_overlayPopupMenu);
    m_popupStuffed = true;
  }
  m_overlayPopupMenu->popup(QCursor::pos());
}

// Null both when no overlay was clicked and when the overlay is not a spectrum, so the callers
// cover both cases with one test. Commands that suit any overlay, such as Hide, Invert and Undo,
// use m_popupPlot directly.
TExperimentalPlot* TPlotForm::PopupSpectrum() const {
  return dynamic_cast<TExperimentalPlot*>(m_popupPlot);
}

// ---------------------------------------------------------------------------
// Showing and hiding

void TPlotForm::PropertiesItemClick() {
  TPlot* p = m_popupPlot;
  if (!p) return;
  TOverlayForm* f = OverlayForm::Instance();
  f->show();
  // show alone does not bring forward a window that is already open behind others.
  f->raise();
  f->activateWindow();
  // Switches the form to the overlay's owner before the item is shown, and only if it differs. An
  // overlay without an owner leaves the form's base node as it is.
  if (p->Owner() && f->BaseNode != p->Owner()) f->SetBaseNode(p->Owner());
  f->ShowItem(p);
}

void TPlotForm::HideItemClick() {
  if (!m_popupPlot) return;
  m_popupPlot->SetFlag(TPlot::sHide, true);
  ReplotChanged();
}

void TPlotForm::HideOthersItemClick() {
  TOverlays* o = CurrentOverlays();
  // Without a clicked overlay the loop would find nothing to spare and would hide them all.
  if (!o || !m_popupPlot) return;
  for (int32_t i = 0; i < o->NPlots(); ++i)
    if (TPlot* p = o->GetPlot(i); p != m_popupPlot) p->SetFlag(TPlot::sHide, true);
  ReplotChanged();
}

void TPlotForm::HideOutofRangeItemClick() {
  TOverlays* o = CurrentOverlays();
  if (!o || !m_simulation) return;
  OverlayPopup::HideOutOfRange(*o, *m_simulation);
  ReplotChanged();
}

// Needs no clicked overlay, unlike HideItemClick and HideOthersItemClick, whose sHide flags it
// clears.
void TPlotForm::ShowAllItemClick() {
  TOverlays* o = CurrentOverlays();
  if (!o) return;
  for (int32_t i = 0; i < o->NPlots(); ++i)
    o->GetPlot(i)->SetFlag(TPlot::sHide, false);
  ReplotChanged();
}

// ---------------------------------------------------------------------------
// The active range, the zero and compression

void TPlotForm::SelectVisibleItemClick(TRangeAction action) {
  const std::vector<TExperimentalPlot*> plots =
      OverlayPopup::RangeTargets(CurrentOverlays(), m_popupPlot);
  // MapArg fills all four, but only x1 and x2 are used, as the edges given to EdgeIndexes.
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  m_g->MapArg(x1, x2, y1, y2);
  // EdgeIndexes is told which units the edges are in. Without a simulation they are taken as cm1.
  const TResonanceUnits units =
      m_simulation ? m_simulation->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1;
  using E = TExperimentalPlot;
  // Tells CompressPlot whether this is the first spectrum of the command. With three spectra the
  // calls receive true, false, false.
  bool first = true;
  for (E* p : plots) {
    int32_t lo = 0, hi = 0;
    switch (action) {
    case TRangeAction::SelectAll:
      // Stores fixed values instead of looked-up indexes, so the visible range plays no part here.
      p->SetSetting(E::sFirstPoint, 0);
      p->SetSetting(E::sLastPoint, -1);
      break;
    case TRangeAction::Compress:
      // A cancelled dialog ends the command: the choice it was to give the
      // others was never made.
      if (OverlayForm::Instance()->CompressPlot(p, first)) return;
      first = false;
      break;
    case TRangeAction::SelectVisible:
      // On false this spectrum keeps its settings. The break leaves only the switch, so the loop
      // goes on to the next one.
      if (!OverlayPopup::EdgeIndexes(*p, x1, x2, units, lo, hi)) break;
      p->SetSetting(E::sFirstPoint, lo);
      p->SetSetting(E::sLastPoint, hi);
      break;
    case TRangeAction::SetZero:
      if (!OverlayPopup::EdgeIndexes(*p, x1, x2, units, lo, hi)) break;
      // The new zero is worked out with the edge indexes just found, and is stored as a parameter
      // of the spectrum.
      p->SetParameter(E::pBaseline, p->AutoZero(-1, lo, hi));
      break;
    }
  }
  // Compressing replots each spectrum as it goes.
  if (action != TRangeAction::Compress) ReplotChanged();
}

// ---------------------------------------------------------------------------
// Spectrum edits

void TPlotForm::JoinToItemClick() {
  TExperimentalPlot* p = PopupSpectrum();
  if (!p || !m_simulation) return;
  bool scale = false;
  // Needed only to call the prompt; its text is not read afterwards, whereas scale is passed on to
  // JoinTo.
  std::string value;
  TMNode* chosen =
      ApplyFrm::PromptForOverlay(this, "Join " + p->GetName() + " To", scale, "Scale plot", false,
                                 value, "", &TExperimentalPlot::StaticClassInfo(), p, false);
  // Null if no node was chosen or if it is not a spectrum; either way nothing is joined.
  auto* q = dynamic_cast<TExperimentalPlot*>(chosen);
  if (!q) return;
  // Which spectrum counts as the left one depends on the plotted units and the range's ends, so it
  // is worked out for each join.
  const bool left = OverlayPopup::LeftIsThis(m_simulation->GetUnits(TSimulation::sPlotUnits),
                                             m_simulation->GetParameter(TSimulation::pFmin),
                                             m_simulation->GetParameter(TSimulation::pFmax));
  // The position is already in this spectrum's units, as PopulateGPopup converted it.
  p->JoinTo(m_popupPosition, *q, scale, left);
  ReplotChanged();
}

void TPlotForm::SplitItemClick() {
  TExperimentalPlot* p = PopupSpectrum();
  if (!p) return;
  p->Split(m_popupPosition);
  ReplotChanged();
}

void TPlotForm::InvertPopupItemClick() {
  if (!m_popupPlot) return;
  m_popupPlot->Invert();
  ReplotChanged();
}

void TPlotForm::AsLineListItemClick() {
  TExperimentalPlot* p = PopupSpectrum();
  if (!p) return;
  // Inverts the spectrum's own setting, not the action's mark, which Qt has already flipped by
  // now.
  p->SetLineList(TExperimentalPlot::sIsLineList, !p->IsLineList());
  ReplotChanged();
}

void TPlotForm::SmoothItemClick() {
  // The dialog comes first, and PopupSpectrum is asked only after it returns, so no spectrum
  // pointer is held while it is open. An empty choice smooths nothing.
  const std::optional<TSmoothChoice> choice = TSmoothForm::Instance()->Execute();
  if (choice)
    if (TExperimentalPlot* p = PopupSpectrum())
      p->Smooth(choice->Width, choice->Derivative, choice->Polynomial);
  ReplotChanged();
}

void TPlotForm::DeletePointItemClick() {
  TExperimentalPlot* p = PopupSpectrum();
  if (!p) return;
  p->Deglitch(m_popupPosition);
  ReplotChanged();
}

void TPlotForm::DeletePointsItemClick() {
  TExperimentalPlot* p = PopupSpectrum();
  double l = 0, t = 0, r = 0, b = 0;
  // Fails when the graph has no selected area to give. Only l and r are used; t and b just
  // complete the call.
  if (!p || !m_simulation || !m_g->GetLastSelectedMathArea(l, t, r, b)) return;
  // The area is in the plot's units, not the spectrum's, so the units go along with it.
  // DeletePointItemClick needs none, as its position is already converted.
  p->DeletePoints(l, r, m_simulation->GetUnits(TSimulation::sPlotUnits));
  ReplotChanged();
}

void TPlotForm::UndoItemClick() {
  if (!m_popupPlot) return;
  if (m_popupPlot->CanUndo()) m_popupPlot->Undo();
  Global::ConsiderReplot(false, false);
}

void TPlotForm::DeleteItemClick() {
  TPlot* p = m_popupPlot;
  if (!p) return;
  // Only an explicit Yes deletes: a box closed or escaped keeps the overlay.
  if (Prompts::Current().AskCaptioned(
          "Warning", "Are you sure you want to delete " + p->UniqueName(false) + "?",
          {TPromptButton::pbYes, TPromptButton::pbNo}, TPromptButton::pbNo) != TPromptButton::pbYes)
    return;
  // Cleared before the delete, so that nothing running during or after it can reach the dead
  // overlay through this member.
  m_popupPlot = nullptr;
  delete p;
  ReplotChanged();
}

void TPlotForm::ArbitraryUnitsItemClick() {
  TOverlays* o = CurrentOverlays();
  if (!o) return;
  // Acts on the whole collection, so it needs no clicked overlay.
  OverlayPopup::ToggleArbitraryScale(*o, g_scaleMemory);
  ReplotChanged();
}

// ---------------------------------------------------------------------------
// The tools on one spectrum

void TPlotForm::BaselineItemClick() {
  // This and the next three commands hand the spectrum to a tool and request no replot here.
  if (TExperimentalPlot* p = PopupSpectrum()) BaselineFrm::BaselineItemClick(p);
}

void TPlotForm::DeGlitchItemClick() {
  if (TExperimentalPlot* p = PopupSpectrum()) DeGlitch::DeglitchItemClick(p);
}

void TPlotForm::SuppressLinesItemClick() {
  if (TExperimentalPlot* p = PopupSpectrum()) LineListFrm::SuppressLinesItemClick(p);
}

void TPlotForm::CalibrateThisItemClick() {
  if (TExperimentalPlot* p = PopupSpectrum()) CalFrm::ShowFor(p);
}
