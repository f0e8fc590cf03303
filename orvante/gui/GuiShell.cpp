/*
 * Forwards the document's requests to the windows. Captions and replot calls pass through
 * std::function members, the calibration, Loomis-Wood and single-peak calls through
 * namespace-level hooks, and the Connect calls go straight to the functions behind the vibration
 * windows. An empty hook is skipped, or answers nullptr where a result is due, so the shell can be
 * used before those windows exist.
 */
#include "orvante/gui/GuiShell.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include "orvante/gui/ChildForm.h"
#include "orvante/gui/InternalCoordsFrm.h"
#include "orvante/gui/VibForms.h"
#include "orvante/gui/zMatrixFrm.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "wutils/gui/QtClipboard.h"

namespace GuiShell {
const char* const kTitleProperty = "orvanteTitle";

// Reads back what SetCaption stored on the application object; empty before the first caption or
// without an application.
QString ApplicationTitle() {
  return qApp ? qApp->property(kTitleProperty).toString() : QString();
}
} // namespace GuiShell

// CaptionWindow may be nullptr; the application's property is still written when neither window
// nor hook is set.
void TGuiShell::SetCaption(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  if (CaptionWindow) CaptionWindow->setWindowTitle(text);
  if (OnCaption) OnCaption(caption);
  // The application's title, as the task bar shows it.
  if (qApp) qApp->setProperty(GuiShell::kTitleProperty, text);
}

void TGuiShell::Refresh() {
  TChildForm::RestuffMarked();
}

void TGuiShell::ConsiderReplot(bool newLimits, bool newLineList) {
  if (OnConsiderReplot) OnConsiderReplot(newLimits, newLineList);
}

void TGuiShell::MakePlotForm(int32_t simulation) {
  if (OnMakePlotForm) OnMakePlotForm(simulation);
}

void TGuiShell::DoPlot() {
  if (OnDoPlot) OnDoPlot();
}

namespace CalFrm {
std::function<TMNode*()> CalibratingPlotHook;
} // namespace CalFrm

namespace LoomisWoodFrm {
std::function<TLoomisWoodBase*()> ActiveLoomisWoodHook;
} // namespace LoomisWoodFrm

// A slash marks a MIME type: "text/plain" is registered, while a bare "Lines" gives 0.
uint32_t TGuiShell::RegisterClipboardFormat(const std::string& name) {
  // The others keep the program's private numbers.
  if (name.find('/') == std::string::npos) return 0;
  return TQtClipboard::RegisterMimeFormat(name);
}

namespace PeakFindForm {
std::function<void(const TFoundPeak& peak)> ShowSinglePeakHook;
} // namespace PeakFindForm

void TGuiShell::ShowSinglePeak(const TFoundPeak& peak) {
  if (PeakFindForm::ShowSinglePeakHook) PeakFindForm::ShowSinglePeakHook(peak);
}

// Without a hook the answer is nullptr, which callers must expect.
TMNode* TGuiShell::CalibratingPlot() {
  return CalFrm::CalibratingPlotHook ? CalFrm::CalibratingPlotHook() : nullptr;
}

TLoomisWoodBase* TGuiShell::ActiveLoomisWood() {
  return LoomisWoodFrm::ActiveLoomisWoodHook ? LoomisWoodFrm::ActiveLoomisWoodHook() : nullptr;
}

void TGuiShell::ConnectZMatrixForm(TzMatrix* geometry) {
  ZMatrixFrm::ConnectZMatrixForm(geometry);
}

void TGuiShell::ConnectLMatrixFrm(TElectronicState* state) {
  VibForms::ConnectLMatrixFrm(state);
}

// A node of another kind, or nullptr, is ignored without a message. The three node-typed calls
// below filter in the same way.
void TGuiShell::ConnectDushinskyForm(TMNode* fcf) {
  if (auto* f = dynamic_cast<TMultidimensionalFCF*>(fcf)) VibForms::ConnectDushinskyForm(f);
}

void TGuiShell::ConnectInternalCoordsForm(TMNode* node) {
  if (auto* n = dynamic_cast<TInternalCoords*>(node))
    InternalCoordsFrm::ConnectInternalCoordsForm(n);
}

void TGuiShell::ConnectCartesianDisplacementsForm(TMNode* node) {
  if (auto* n = dynamic_cast<TCartesianDisplacements*>(node))
    VibForms::ConnectCartesianDisplacementsForm(n);
}

void TGuiShell::ConnectSymmetryCoordsForm(TMNode* node) {
  if (auto* n = dynamic_cast<TSymmetryCoords*>(node)) VibForms::ConnectSymmetryCoordsForm(n);
}
