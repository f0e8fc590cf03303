// The overlays window: the model editor's tree and grids over the project's
// overlay collection, and below them either a plot pane that draws the
// chosen spectrum, calibration source or the whole collection, or the
// picture pane in which a scanned plate is calibrated, outlined and
// digitised. Its tool bar opens, saves and exports overlay files; the tree
// menu and the plot pane's Operate menu edit the selected spectra through
// their own operations and then refresh this window and the main window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OverlayTools.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/spectrum/GraphRange.h"
#include "wutils/Prompts.h"

class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class TGraphD;
class TGraphM;
class TOverlays;
class TPlot;
class TExperimentalPlot;
class TPicturePane;
class TSimulation;
enum class TResonanceUnits : uint8_t;

class TOverlayForm : public TConstantsForm {
  Q_OBJECT
public:
  explicit TOverlayForm(QWidget* parent = nullptr);
  ~TOverlayForm() override;

  // ---- controls
  QWidget* OverlayBar;
  QToolButton* OpenButton;
  QToolButton* SaveButton;
  QToolButton* SaveAsButton;
  QToolButton* CopyButton;
  QToolButton* PasteOverlayButton;
  QSplitter* SplitV;
  QWidget* DetailsPanel;
  QWidget* PlotPanel;
  QWidget* PlotToolbar;
  QToolButton* AddOpenButton2;
  QToolButton* ExportCurrentButton2;
  QToolButton* CopyPeaksButton;
  QToolButton* ClearPlotPeaksButton;
  QToolButton* PlotOperateButton;
  TGraphD* GraphD;
  TPicturePane* BitmapPanel;
  QMenu* PlotPopupMenu;
  // The ten readout panels of the status bar.
  std::vector<QLabel*> Panels;
  std::string PanelText(int32_t i) const;
  void SetPanel(int32_t i, const std::string& text);

  // ---- the window base
  TMNodeClass BaseNodeClass() const override;
  std::string DefaultCaption() const override { return "Overlays"; }
  std::string FormSettingsName() const override { return "OverlayWindow"; }
  void ShowItem(TMNode* node) override;
  void SettingChanged(TMNode* node, int32_t index) override;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void UpdateActions() override;
  void UpdateAlwaysVisible(bool force) override;
  void AdjustSplitters() override;
  bool MoveUpDown(int32_t delta, bool testOnly) override;
  void CopyItemsToClipboard(bool withLinked) override;

  // The collection the window edits (nullptr without one).
  TOverlays* Overlays() const;
  // The units of the main simulation (cm-1 without a main window).
  static TResonanceUnits MainUnits();

  // ---- the plot pane
  void ShowCurrentPlot();
  // Draws the pane for the current node onto the graph it is handed.
  void DrawPlot(TGraphM& graph);
  // The readout for a mouse position in drawing units of the graph, the
  // pane being widthPixels x heightPixels.
  void PlotReadout(double x, double y, double widthPixels, double heightPixels);
  const TPlotRanges& PlotRanges() const { return m_plotRanges; }
  bool PlotPending = false;
  // Drawings of the plot pane since the window was made (tests).
  int32_t PlotDrawings = 0;

  // ---- files and the clipboard
  void OpenButtonClick();
  // sender: a collection to save instead of the window's (nullptr: the window's).
  void SaveButtonClick(TMNode* sender = nullptr);
  void SaveAsButtonClick(TMNode* sender = nullptr);
  void PasteOverlayButtonClick();
  void AddOpenButtonClick();
  void AddOverlayFile(const std::string& fileName);
  void FormDropFiles(const std::vector<std::string>& fileNames);
  void ExportCurrentButtonClick();
  void CopyPeaksButtonClick();
  void ClearPlotPeaksButtonClick();
  struct TFileDialog {
    std::string Title, Filter;
    TFileDialogOptions Options;
  };
  TFileDialog OpenDialog, SaveDialog, OpenPictureDialog, SavePictureDialog;

  // ---- spectrum operations: the tree menu
  void InvertItemClick();
  void CompressAllItemClick();
  void HideItemClick();
  void HideOthersItemClick();
  void ShowAllItemClick();
  void UndoButtonClick();
  // ---- the Operate menu
  void PlotPopupMenuPopup();
  void PlotOperateButtonClick();
  void CropButtonClick();
  void FindZeroItemClick();
  void ScaleItemClick();
  void JoinToItemClick();
  void JoinAllItemClick(bool scaled);
  void SmoothItemClick();
  void CompressItemClick();
  void DiscardFrequencyItemClick();
  void DiscardIntensityItemClick();
  void DiscardFrequencyStdDevItemClick();
  void DiscardIntensityStdDevItemClick();
  void SeparateButtonClick();
  void SwapxandyItemClick();
  void SwapStdDevsItemClick();
  void DeglitchItemClick();
  void SuppressLinesItemClick();
  void BaselineandPeaksItemClick();
  void AutoCorrelateItemClick();
  // Compresses a spectrum by the remembered choice, asking first when ask;
  // true when the dialog was cancelled.
  bool CompressPlot(TExperimentalPlot* plot, bool ask);
  OverlayTools::TCompressChoice Compress;
  // The text entered last as a vertical scale factor.
  static std::string& ScaleText();
  // Called after each join of Join All (tests stop it there).
  std::function<void(int32_t)> AfterJoin;

  // The menu entries of this window's own menus, by name.
  QAction* OverlayAction(const std::string& name) const;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void BuildOverlayControls();
  void BuildOverlayMenus();
  void ShowPicturePane(bool picture);
  TExperimentalPlot* CurrentSpectrum() const;
  TPlot* CurrentPlot() const;
  // The plots among the tree's selection.
  std::vector<TPlot*> SelectedPlots() const;
  void ReshowCurrent();
  std::unique_ptr<TSimulation> m_drawSimulation;
  TPlotRanges m_plotRanges;
};

namespace OverlayForm {
// The window, made on first use with the main window as parent.
TOverlayForm* Instance();
// Whether it has been made.
bool Exists();
void FreeOverlayForm();
} // namespace OverlayForm
