/*
 * Provides the residuals window of the calibration, a TResidualForm with its own axis choices and
 * some inherited controls hidden. MakeCalibrationResidualsForm creates the shared instance and
 * installs two hooks: one gives the window a plotter for an overlay, the other has it discard a
 * plotter. The plotter also receives the window with the peak grid, reached through the
 * PeakFitWindow pointer.
 */
#include "orvante/gui/CalResidForm.h"

#include <memory>

#include <QCheckBox>
#include <QComboBox>

#include "orvante/app/PeakFitPlotter.h"
#include "orvante/spectrum/PlotDataSource.h"

namespace {

TCalibrationResidualsForm* g_form = nullptr;

const char* const YItems[] = {"Weighted Obs-Calc",
                              "Unweighted Obs-Calc",
                              "Weighted (Obs-Calc)/Obs",
                              "Unweighted (Obs-Calc)/Obs",
                              "Observed",
                              "Calculated",
                              "Observed and Calculated",
                              "Weight",
                              "Calc/Obs",
                              "Obs/Calc",
                              "Icentre"};
const char* const XItems[] = {"Observation Number", "Measured", "Weight", "Calculated", "Observed"};

void Refill(QComboBox* box, auto& items) {
  // Signals stay off until the function returns, so no handler of the box's signals runs on a
  // cleared or half-filled list.
  const QSignalBlocker quiet(box);
  box->clear();
  for (const char* item : items)
    box->addItem(QLatin1String(item));
  box->setCurrentIndex(0);
}

} // namespace

TCalibrationResidualsForm::TCalibrationResidualsForm(QWidget* parent) : TResidualForm(parent) {
  setObjectName(QStringLiteral("CalibrationResidualsForm"));
  setWindowTitle(QStringLiteral("Calibration Residuals"));
  Refill(YAxis, YItems);
  Refill(XAxis, XItems);
  for (QWidget* w : std::initializer_list<QWidget*>{Upper, ShowLabels, Symbol})
    w->hide();
  TakeDesignSnapshot();
}

namespace CalResidFrm {

TCalibrationResidualsForm* CalibrationResidualsForm() {
  return g_form;
}

TPeakFitWindow* (*PeakFitWindow)() = nullptr;

TCalibrationResidualsForm* MakeCalibrationResidualsForm() {
  if (g_form) return g_form;
  g_form = new TCalibrationResidualsForm(nullptr);
  CalFrm::TWindowHooks& hooks = CalFrm::WindowHooks();
  hooks.InstallResidualPlotter = [](TExperimentalPlot& plot) {
    if (!g_form) return;
    // Looked up when the hook runs, so the two windows can be made in either order; without a
    // calibration window the plotter gets null.
    TPeakFitWindow* grid = PeakFitWindow ? PeakFitWindow() : nullptr;
    g_form->SetResidualPlotter(std::make_unique<TCalResidualPlotter>(&plot, grid));
  };
  hooks.DiscardResidualPlotter = [](TResidualPlotter* plotter) {
    if (g_form) g_form->DiscardResidualPlotter(plotter);
  };
  return g_form;
}

void FreeCalibrationResidualsForm() {
  CalFrm::TWindowHooks& hooks = CalFrm::WindowHooks();
  // The hooks go before the form does, and g_form is set to null after the delete so that a later
  // Make call starts afresh.
  hooks.InstallResidualPlotter = nullptr;
  hooks.DiscardResidualPlotter = nullptr;
  delete g_form;
  g_form = nullptr;
}

} // namespace CalResidFrm
