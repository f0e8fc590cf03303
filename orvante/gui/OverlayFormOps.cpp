// The overlays window's spectrum operations: the tree menu's commands on the
// selected plots, and the plot pane's Operate menu on the current spectrum.
// Each calls the spectrum's own operation and then refreshes by one rule:
// a re-show of the current node, the pending plot, or the main window's
// replot.
#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>

#include "orvante/engine/ModelTypes.h"
#include "orvante/gui/ApplyFrm.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/CompressForm.h"
#include "orvante/gui/DeGlitch.h"
#include "orvante/gui/LineListFrm.h"
#include "orvante/gui/OverlayForm.h"
#include "orvante/gui/PicturePane.h"
#include "orvante/gui/SmoothForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"

namespace {

using ConstFrm::TMenuRow;

// clang-format off
const TMenuRow TreeRows[] = {
    {"InvertItem", "&Invert", "Invert current spectrum", ""},
    {"CompressAllItem", "Compress...", "", ""},
    {"HideItem", "&Hide", "Hide this overlay", ""},
    {"HideOthersItem", "Hide &Others", "Hide all other overlays", ""},
    {"ShowAllItem", "Sho&w All", "Show all overlays", ""},
    {"UndoItem", "&Undo", "Undo last operation", ""},
};

// The Operate menu is built from two tables because the Join All submenu sits between them. The
// first text of a row is the name OverlayAction looks the action up by, so a name changed here
// must also change in BuildOverlayMenus and PlotPopupMenuPopup.
const TMenuRow PlotRows[] = {
    {"OtherInvertItem", "&Invert", "", ""},
    {"CropPlotItem", "&Crop", "Shrink spectrum to selected range", ""},
    {"FindZeroItem", "Find &Zero", "Attempt to set baseline to the probable zero level of the spectrum", ""},
    {"ScaleItem", "&Scale", "Apply vertical scale factor to spectrum", ""},
    {"JoinToItem", "Join To...", "", ""},
};
const TMenuRow JoinAllRows[] = {
    {"UnscaledItem", "&Unscaled", "Join all spectra of this type together, ignoring the vertical scaling", ""},
    {"ScaledItem", "&Scaled", "Join all spectra of this type together, using the vertical scaling", ""},
};
// Eight of these rows are greyed or enabled by PlotPopupMenuPopup each time the menu opens. The
// others stay enabled even with no current spectrum, which is why their handlers test for null
// themselves.
const TMenuRow PlotRows2[] = {
    {"SmoothItem", "&Smooth...", "Smooth (and differentiate) spectrum", ""},
    {"CompressItem", "Com&press...", "Shrink spectrum by averaging every n points", ""},
    {"DiscardFrequencyItem", "&Discard Frequency", "Replace frequency with point number", ""},
    {"DiscardIntensityItem", "Discard Intensity", "Set Intensity to 1, and convert to linelist", ""},
    {"DiscardFrequencyStdDevItem", "Discard Frequency Std Dev", "Discard frequency error channel", ""},
    {"DiscardIntensityStdDevItem", "Discard Intensity Std Dev", "Discard intensity error channel", ""},
    {"SeparateItem", "Separa&te", "Produce two intensity channels from frequency and intensity", ""},
    {"SwapxandyItem", "Swap &x and y", "Swap frequency and intensity channels", ""},
    {"SwapStdDevsItem", "Swap Std Devs", "Swap Frequency and Intensity standard deveiations", ""},
    {"DeglitchItem", "Deglitch...", "Open window for removing glitches", ""},
    {"SuppressLinesItem", "Suppress Lines...", "Open window for removing selected lines", ""},
    {"BaselineandPeaksItem", "Baseline and Peaks...", "Open window for finding the baseline and peaks", ""},
    {"AutoCorrelateItem", "Auto-Correlate", "Generate autocorrelation of plot with itself", ""},
};
// clang-format on

// A global update for the length of a scope, closed also on failure.
struct TGlobalUpdate {
  TGlobalUpdate() { TChildForm::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { TChildForm::EndGlobalUpdate(false); }
  // A copy would end the same update twice, so copying is ruled out and each begin keeps exactly
  // one end.
  TGlobalUpdate(const TGlobalUpdate&) = delete;
  TGlobalUpdate& operator=(const TGlobalUpdate&) = delete;
};

} // namespace

// The last scale factor typed, shared by all callers for the life of the program. It is returned
// by reference so that ScaleItemClick can both offer it and replace it.
std::string& TOverlayForm::ScaleText() {
  static std::string text = "1000";
  return text;
}

void TOverlayForm::BuildOverlayMenus() {
  // Ties a handler to an action found by its name. The action must already exist, so the rows of a
  // table are added to their menu before the calls that connect them.
  const auto on = [this](const char* name, std::function<void()> call) {
    connect(OverlayAction(name), &QAction::triggered, this,
            [call = std::move(call)] { GuiCommand::Run(call); });
  };
  TreePopupMenu->addSeparator();
  for (const TMenuRow& r : TreeRows)
    ConstFrm::AddMenuRow(TreePopupMenu, r, TreeView, Qt::WidgetShortcut);
  // The tick is only a display, set from the current plot as the menu opens. HideItemClick reads
  // each plot's own flag and ignores the tick, which Qt flips by itself on a click.
  OverlayAction("HideItem")->setCheckable(true);
  on("InvertItem", [this] { InvertItemClick(); });
  on("CompressAllItem", [this] { CompressAllItemClick(); });
  on("HideItem", [this] { HideItemClick(); });
  on("HideOthersItem", [this] { HideOthersItemClick(); });
  on("ShowAllItem", [this] { ShowAllItemClick(); });
  on("UndoItem", [this] { UndoButtonClick(); });
  // After the model editor's own adaptation of the menu.
  connect(TreePopupMenu, &QMenu::aboutToShow, this, [this] {
    GuiCommand::Run([this] {
      TPlot* p = CurrentPlot();
      // A multiple selection counts as plots even when the current node is not one, because these
      // commands work on SelectedPlots rather than on the current node.
      const bool plots = p || SelectedCount() > 1;
      for (const char* name : {"HideItem", "HideOthersItem", "InvertItem", "CompressAllItem"})
        OverlayAction(name)->setVisible(plots);
      OverlayAction("HideItem")->setChecked(p && p->Hidden());
      OverlayAction("ShowAllItem")->setVisible(true);
    });
  });

  PlotPopupMenu = new QMenu(this);
  PlotPopupMenu->setObjectName(QStringLiteral("PlotPopupMenu"));
  for (const TMenuRow& r : PlotRows)
    ConstFrm::AddMenuRow(PlotPopupMenu, r, this, Qt::WidgetShortcut);
  QMenu* joinAll = PlotPopupMenu->addMenu(QStringLiteral("Join &All"));
  // The submenu's action does not come from a table row, so its name and hints are set by hand.
  joinAll->menuAction()->setObjectName(QStringLiteral("JoinAllItem"));
  joinAll->menuAction()->setStatusTip(QStringLiteral("Join all spectra of this type together"));
  joinAll->menuAction()->setToolTip(QStringLiteral("Join all spectra of this type together"));
  for (const TMenuRow& r : JoinAllRows)
    ConstFrm::AddMenuRow(joinAll, r, this, Qt::WidgetShortcut);
  for (const TMenuRow& r : PlotRows2)
    ConstFrm::AddMenuRow(PlotPopupMenu, r, this, Qt::WidgetShortcut);
  PlotPopupMenu->setToolTipsVisible(true);
  connect(PlotPopupMenu, &QMenu::aboutToShow, this,
          [this] { GuiCommand::Run([this] { PlotPopupMenuPopup(); }); });
  // Shares the tree menu's handler, so from the plot pane too it inverts the plots selected in the
  // tree, not just the current spectrum.
  on("OtherInvertItem", [this] { InvertItemClick(); });
  on("CropPlotItem", [this] { CropButtonClick(); });
  on("FindZeroItem", [this] { FindZeroItemClick(); });
  on("ScaleItem", [this] { ScaleItemClick(); });
  on("JoinToItem", [this] { JoinToItemClick(); });
  // Both entries run one handler; the flag says whether the vertical scaling is used in the join.
  on("UnscaledItem", [this] { JoinAllItemClick(false); });
  on("ScaledItem", [this] { JoinAllItemClick(true); });
  on("SmoothItem", [this] { SmoothItemClick(); });
  on("CompressItem", [this] { CompressItemClick(); });
  on("DiscardFrequencyItem", [this] { DiscardFrequencyItemClick(); });
  on("DiscardIntensityItem", [this] { DiscardIntensityItemClick(); });
  on("DiscardFrequencyStdDevItem", [this] { DiscardFrequencyStdDevItemClick(); });
  on("DiscardIntensityStdDevItem", [this] { DiscardIntensityStdDevItemClick(); });
  on("SeparateItem", [this] { SeparateButtonClick(); });
  on("SwapxandyItem", [this] { SwapxandyItemClick(); });
  on("SwapStdDevsItem", [this] { SwapStdDevsItemClick(); });
  on("DeglitchItem", [this] { DeglitchItemClick(); });
  on("SuppressLinesItem", [this] { SuppressLinesItemClick(); });
  on("BaselineandPeaksItem", [this] { BaselineandPeaksItemClick(); });
  on("AutoCorrelateItem", [this] { AutoCorrelateItemClick(); });
}

// ---------------------------------------------------------------------------
// The tree menu

void TOverlayForm::InvertItemClick() {
  for (TPlot* p : SelectedPlots())
    p->Invert();
  ReshowCurrent();
  Global::ConsiderReplot(false, true);
}

// Flips each selected plot by its own state, so a mixed selection is exchanged rather than made
// alike: with A hidden and B shown, the result is A shown and B hidden.
void TOverlayForm::HideItemClick() {
  for (TPlot* p : SelectedPlots())
    p->SetFlag(TPlot::sHide, !p->Hidden());
  Global::ConsiderReplot(false, true);
}

// Hides every plot and then lets HideItemClick flip the selected ones, which are all hidden by now
// and so become visible. With A, B and C shown and B selected, all three are hidden and B is
// flipped back. A selected plot that was hidden before also ends up shown. The replot comes from
// HideItemClick.
void TOverlayForm::HideOthersItemClick() {
  TOverlays* o = Overlays();
  if (!o) return;
  for (int32_t i = 0; i < o->NPlots(); ++i)
    o->GetPlot(i)->SetFlag(TPlot::sHide, true);
  HideItemClick();
}

void TOverlayForm::ShowAllItemClick() {
  TOverlays* o = Overlays();
  if (!o) return;
  for (int32_t i = 0; i < o->NPlots(); ++i)
    o->GetPlot(i)->SetFlag(TPlot::sHide, false);
  Global::ConsiderReplot(false, true);
}

void TOverlayForm::CompressAllItemClick() {
  bool ask = true;
  // The spectra are gathered before any is compressed, because CompressPlot re-shows the current
  // node on each pass. Selected plots that are not experimental spectra are left out by the cast.
  std::vector<TExperimentalPlot*> spectra;
  for (TPlot* p : SelectedPlots())
    if (auto* e = dynamic_cast<TExperimentalPlot*>(p)) spectra.push_back(e);
  for (TExperimentalPlot* e : spectra) {
    // The dialog appears for the first spectrum only and the rest reuse the accepted values. A
    // true result means the dialog was cancelled, so with three spectra selected a cancel leaves
    // all three as they were.
    if (CompressPlot(e, ask)) return;
    ask = false;
  }
}

// Works on the current plot alone, not the whole selection. The refresh runs even when there was
// nothing to undo.
void TOverlayForm::UndoButtonClick() {
  TPlot* p = CurrentPlot();
  if (!p) return;
  if (p->CanUndo()) p->Undo();
  ReshowCurrent();
  Global::ConsiderReplot(false, true);
}

// Returns true when nothing was done, because the plot was null or the dialog was cancelled, and
// false once the plot has been compressed. CompressAllItemClick relies on this sense to stop its
// loop.
bool TOverlayForm::CompressPlot(TExperimentalPlot* plot, bool ask) {
  if (!plot) return true;
  if (ask) {
    TCompressForm* f = TCompressForm::Instance();
    f->nPointsSpin->SetValue(Compress.DialogPoints());
    f->xIntervalSpin->SetValue(Compress.Interval);
    if (Compress.DialogEquallySpaced())
      f->EquallySpacedRadioButton->setChecked(true);
    else
      f->xIntervalRadioButton->setChecked(true);
    // setChecked emits no clicked signal, so the dialog's handler is called directly to follow the
    // button just set.
    f->EquallySpacedRadioButtonClick();
    if (f->exec() != QDialog::Accepted) return true;
    // The choices are kept in Compress, so Apply uses them now, later calls with ask false use
    // them again, and the next dialog starts from what Compress holds.
    Compress.Accept(f->EquallySpacedRadioButton->isChecked(), f->nPointsSpin->Value(),
                    f->xIntervalSpin->Value());
  }
  Compress.Apply(*plot);
  if (isVisible()) ReshowCurrent();
  Global::ConsiderReplot(false, true);
  return false;
}

// ---------------------------------------------------------------------------
// The Operate menu

void TOverlayForm::PlotOperateButtonClick() {
  // popup returns at once and emits aboutToShow on the way, so PlotPopupMenuPopup has set the
  // enabled states before the menu is seen.
  PlotPopupMenu->popup(QCursor::pos());
}

void TOverlayForm::PlotPopupMenuPopup() {
  TExperimentalPlot* p = CurrentSpectrum();
  // False both for an ordinary spectrum and for no spectrum at all, so the lines below still test
  // p. Smoothing and deglitching need a spectrum that is not a line list, while suppressing lines
  // needs one that is.
  const bool lineList = p && p->IsLineList();
  OverlayAction("SmoothItem")->setEnabled(p && !lineList);
  OverlayAction("DeglitchItem")->setEnabled(p && !lineList);
  OverlayAction("SuppressLinesItem")->setEnabled(p && lineList);
  OverlayAction("DiscardFrequencyItem")->setEnabled(p && !p->X.empty());
  OverlayAction("DiscardIntensityItem")->setEnabled(p && !p->Y.empty());
  OverlayAction("DiscardFrequencyStdDevItem")->setEnabled(p && !p->W.empty());
  OverlayAction("DiscardIntensityStdDevItem")->setEnabled(p && !p->WY.empty());
  // Either error channel is enough for a swap; the missing one then simply changes sides.
  OverlayAction("SwapStdDevsItem")->setEnabled(p && (!p->W.empty() || !p->WY.empty()));
}

void TOverlayForm::CropButtonClick() {
  // A bitmap is cropped by its own panel, which takes over completely: neither the spectrum code
  // nor the re-show below runs.
  if (dynamic_cast<TBitmapPlot*>(CurrentMNode)) {
    BitmapPanel->CropButtonClick();
    return;
  }
  if (TExperimentalPlot* p = CurrentSpectrum()) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int32_t i1, i2;
    // With an area selected on the graph, its two x values are turned into point numbers.
    // IntensityAt is called only for the index it writes to its second argument.
    if (GraphD->GetSelectedMathArea(x1, y1, x2, y2)) {
      p->IntensityAt(x1, i1);
      p->IntensityAt(x2, i2);
      // The left end of the area may map to the higher point number, so 80 and 20 become 20 and 80
      // before Crop sees them.
      if (i1 > i2) std::swap(i1, i2);
    } else {
      // With nothing selected, the crop falls back to the spectrum's own first and last point
      // settings.
      i1 = p->GetSetting(TExperimentalPlot::sFirstPoint);
      i2 = p->GetSetting(TExperimentalPlot::sLastPoint);
    }
    p->Crop(i1, i2);
  }
  ReshowCurrent();
}

void TOverlayForm::FindZeroItemClick() {
  TExperimentalPlot* p = CurrentSpectrum();
  if (!p) return;
  // The estimate is stored as the baseline parameter, and CheckProperties runs after it so that it
  // sees the new value.
  p->SetParameter(TExperimentalPlot::pBaseline, p->AutoZero(-1, -1, -1));
  p->CheckProperties();
  ReshowCurrent();
  Global::ConsiderReplot(false, true);
}

void TOverlayForm::ScaleItemClick() {
  TExperimentalPlot* p = CurrentSpectrum();
  // Refused while a calculation is running, before the user is asked for anything.
  if (!p || Global::CalculationInProgress()) return;
  std::string text = ScaleText();
  if (!Prompts::Current().AskText("Scale Spectrum", "Vertical Scale Factor", text)) return;
  // Kept before it is parsed, so a mistyped number is offered again for correction the next time.
  // A cancelled prompt leaves the earlier text alone.
  ScaleText() = text;
  double factor = 0;
  if (!TryStrToFloat(text, factor)) throw EReportException("Bad number:" + text);
  p->VerticalScale(factor);
}

void TOverlayForm::JoinToItemClick() {
  TExperimentalPlot* p = CurrentSpectrum();
  if (!p) return;
  bool scale = false;
  std::string value;
  TMNode* chosen = ApplyFrm::PromptForOverlay(this, "Join To", scale, "Scale Plot", false, value,
                                              "", &TExperimentalPlot::StaticClassInfo(), p, false);
  // A cancelled prompt and a node that is not an experimental spectrum both give null here, so
  // either one ends the command with nothing joined.
  auto* q = dynamic_cast<TExperimentalPlot*>(chosen);
  if (!q) return;
  // The place of the join is worked out from the two spectra, and the side from the units of the
  // current one.
  p->JoinTo(OverlayTools::JoinToPosition(*p, *q), *q, scale,
            OverlayTools::LeftIsThis(p->GetUnits(TPlot::sUnits)));
}

void TOverlayForm::JoinAllItemClick(bool scaled) {
  // The program's global overlays come first; this window's own are used only when there are none.
  auto* o = dynamic_cast<TOverlays*>(Global::GlobalOverlays());
  if (!o) o = Overlays();
  if (!o) return;
  (void)o->FixupProperties();
  // The candidates are listed once, before the question, so the number the user agrees to is the
  // number passed to JoinAll. Four candidates give "Merge 4 overlays into one spectrum?".
  const std::vector<TExperimentalPlot*> list = OverlayTools::JoinAllCandidates(*o);
  // Only an explicit Yes merges: the others are freed by it.
  if (Prompts::Current().Ask(
          "Merge " + IntToStr(int32_t(list.size())) + " overlays into one spectrum?",
          {TPromptButton::pbYes, TPromptButton::pbNo}, TPromptButton::pbNo) != TPromptButton::pbYes)
    return;
  {
    // The inner scope ends the global update before the replot is considered, and ends it as well
    // if the join throws.
    TGlobalUpdate update;
    OverlayTools::JoinAll(list, scaled, AfterJoin);
  }
  Global::ConsiderReplot(false, true);
}

void TOverlayForm::SmoothItemClick() {
  // The dialog runs first and the current spectrum is looked up only after it closes. A cancel
  // gives no choice and skips the smoothing, but the refresh below still runs.
  const std::optional<TSmoothChoice> choice = TSmoothForm::Instance()->Execute();
  if (choice)
    if (TExperimentalPlot* p = CurrentSpectrum())
      p->Smooth(choice->Width, choice->Derivative, choice->Polynomial);
  ReshowCurrent();
  Global::ConsiderReplot(false, true);
}

void TOverlayForm::CompressItemClick() {
  if (TExperimentalPlot* p = CurrentSpectrum()) CompressPlot(p, true);
}

void TOverlayForm::DiscardFrequencyItemClick() {
  if (TExperimentalPlot* p = CurrentSpectrum()) p->DiscardFrequency();
  // Only marks the plot as due, instead of re-showing the node or asking for a replot here. The
  // commands below that set this flag work the same way.
  PlotPending = true;
}

void TOverlayForm::DiscardIntensityItemClick() {
  if (TExperimentalPlot* p = CurrentSpectrum()) p->DiscardIntensity();
  PlotPending = true;
}

void TOverlayForm::DiscardFrequencyStdDevItemClick() {
  if (TExperimentalPlot* p = CurrentSpectrum()) {
    // Emptying the array is what drops the channel, and PlotPopupMenuPopup then greys this command
    // out. Because the array is changed directly, the spectrum has to be marked as modified by
    // hand.
    p->W.clear();
    p->SetThisModified(true);
  }
  PlotPending = true;
}

void TOverlayForm::DiscardIntensityStdDevItemClick() {
  if (TExperimentalPlot* p = CurrentSpectrum()) {
    p->WY.clear();
    p->SetThisModified(true);
  }
  PlotPending = true;
}

void TOverlayForm::SeparateButtonClick() {
  TExperimentalPlot* p = CurrentSpectrum();
  if (!p) return;
  {
    // The update must be over before ConsiderReplot is called, hence the braces around these two
    // lines.
    TGlobalUpdate update;
    p->Separate();
  }
  Global::ConsiderReplot(false, true);
}

void TOverlayForm::SwapxandyItemClick() {
  if (TExperimentalPlot* p = CurrentSpectrum()) p->SwapXandY();
  PlotPending = true;
}

void TOverlayForm::SwapStdDevsItemClick() {
  if (TExperimentalPlot* p = CurrentSpectrum()) p->SwapWeights();
  PlotPending = true;
}

void TOverlayForm::DeglitchItemClick() {
  // The qualified name picks the tool's free function, which takes the spectrum; this method of
  // the same name takes no argument.
  if (TExperimentalPlot* p = CurrentSpectrum()) DeGlitch::DeglitchItemClick(p);
}

void TOverlayForm::SuppressLinesItemClick() {
  if (TExperimentalPlot* p = CurrentSpectrum()) LineListFrm::SuppressLinesItemClick(p);
}

void TOverlayForm::BaselineandPeaksItemClick() {
  TExperimentalPlot* p = CurrentSpectrum();
  if (!p) return;
  BaselineFrm::BaselineItemClick(p);
}

void TOverlayForm::AutoCorrelateItemClick() {
  TExperimentalPlot* p = CurrentSpectrum();
  if (!p) return;
  {
    TGlobalUpdate update;
    p->AutoCorrelate();
  }
  // The only command here that passes true as the first argument; the others pass false.
  Global::ConsiderReplot(true, true);
}
