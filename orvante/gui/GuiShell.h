// The document's shell with the windows' side: the Qt prompts, the captions
// of the spectrum windows and the application's title, the replot hooks of
// the main window, and the rebuild of the marked model windows when the
// outermost bulk change of the model ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QString>

#include "orvante/app/DocumentShell.h"

class TPrompts;
class QWidget;

class TGuiShell : public TDocumentShell {
public:
  // prompts may be nullptr: the installed prompts then stay (tests).
  explicit TGuiShell(TPrompts* prompts) : m_prompts(prompts) {}
  TPrompts* Prompts() override { return m_prompts; }
  void SetCaption(const std::string& caption) override;
  void Refresh() override;
  void ConsiderReplot(bool newLimits, bool newLineList) override;
  void MakePlotForm(int32_t simulation) override;
  void DoPlot() override;
  // The overlay the calibration window shows (CalFrm::CalibratingPlotHook).
  TMNode* CalibratingPlot() override;
  // The diagram the Loomis-Wood window shows (LoomisWoodFrm::ActiveLoomisWoodHook).
  TLoomisWoodBase* ActiveLoomisWood() override;
  // Formats named by a MIME type travel under it on the system clipboard.
  uint32_t RegisterClipboardFormat(const std::string& name) override;
  // The vibration windows of a state and its force-field nodes.
  void ConnectZMatrixForm(TzMatrix* geometry) override;
  void ConnectLMatrixFrm(TElectronicState* state) override;
  void ConnectDushinskyForm(TMNode* fcf) override;
  void ConnectInternalCoordsForm(TMNode* node) override;
  void ConnectCartesianDisplacementsForm(TMNode* node) override;
  void ConnectSymmetryCoordsForm(TMNode* node) override;
  // A peak measured with "Use Peak Fitter" on (PeakFindForm::ShowSinglePeakHook).
  void ShowSinglePeak(const TFoundPeak& peak) override;
  // The window whose title follows the project.
  QWidget* CaptionWindow = nullptr;
  // The main window's side, installed by it (empty: nothing happens).
  std::function<void(const std::string& caption)> OnCaption;
  std::function<void(bool newLimits, bool newLineList)> OnConsiderReplot;
  std::function<void(int32_t simulation)> OnMakePlotForm;
  std::function<void()> OnDoPlot;

private:
  TPrompts* m_prompts;
};

namespace CalFrm {
// Installed by the calibration window; empty: nothing is being calibrated.
extern std::function<TMNode*()> CalibratingPlotHook;
} // namespace CalFrm

namespace PeakFindForm {
// Installed by the peak fitter; empty: the peak is not shown.
extern std::function<void(const TFoundPeak& peak)> ShowSinglePeakHook;
} // namespace PeakFindForm

namespace LoomisWoodFrm {
// Installed by the Loomis-Wood window; empty: no diagram in front.
extern std::function<TLoomisWoodBase*()> ActiveLoomisWoodHook;
} // namespace LoomisWoodFrm

namespace GuiShell {
// The application's title: the project's caption.
QString ApplicationTitle();
} // namespace GuiShell
