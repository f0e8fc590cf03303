/*
 * Keeps one window, built on the general line residual form with its own axis choices, and
 * registers it with the line window. MakeIntensityResidualsForm creates the form and a slot around
 * it, then publishes the slot's address. The form's destructor withdraws that address before
 * freeing the slot, however the window comes to be destroyed.
 */
#include "orvante/gui/IntensityResidualFrm.h"

#include <memory>

#include <QCheckBox>
#include <QComboBox>

#include "orvante/app/LineResidualRules.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/PlotOC.h"
#include "wutils/gui/WCompat.h"

namespace {

TIntensityResidualsForm* g_form = nullptr;

// Owned here; LineWindow::ResidualWindows holds a plain pointer to it.
std::unique_ptr<TResidualFormSlot> g_slot;

} // namespace

TIntensityResidualsForm::TIntensityResidualsForm(QWidget* parent) : TLineResidualForm(parent) {
  setObjectName(QStringLiteral("IntensityResidualsForm"));
  setWindowTitle(QStringLiteral("Intensity Residuals"));
  {
    // The blockers keep these presets from sending change signals while the form is still being
    // built.
    const QSignalBlocker quiet(YAxis);
    // The base's choices without "Nearest Observations".
    if (YAxis->count() > 16) YAxis->removeItem(16);
    YAxis->setCurrentIndex(10); // "Obs/Calc*Population"
  }
  {
    const QSignalBlocker quiet(XAxis);
    XAxis->setCurrentIndex(2); // "State Energy"
  }
  {
    const QSignalBlocker quietUpper(Upper), quietLog(LogY);
    Upper->setChecked(false);
    LogY->setChecked(true);
  }
  TakeDesignSnapshot();
}

TIntensityResidualsForm::~TIntensityResidualsForm() {
  if (g_form == this) {
    g_form = nullptr;
    // A slot put there by other code is left alone.
    if (g_slot && LineWindow::ResidualWindows.IntensityResiduals == g_slot.get())
      LineWindow::ResidualWindows.IntensityResiduals = nullptr;
    g_slot.reset();
  }
}

void TIntensityResidualsForm::ArrangeForm(const QRect& area) {
  TLineResidualForm::ArrangeForm(area);
  QWidget* main = WCompat::MainForm();
  // Without a main window to measure from, the base's placement stands.
  if (!main || main == this) return;
  const QRect m = WCompat::ScreenBounds(main);
  const PeakFitRules::TBox r = LineResidualRules::IntensityResidualsPlace(
      {m.left(), m.top(), m.left() + m.width(), m.top() + m.height()},
      {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
  WCompat::SetScreenBounds(this, QRect(r.Left, r.Top, r.Width(), r.Height()));
}

namespace IntensityResidualFrm {

TIntensityResidualsForm* IntensityResidualsForm() {
  return g_form;
}

TIntensityResidualsForm* MakeIntensityResidualsForm() {
  if (g_form) return g_form;
  g_form = new TIntensityResidualsForm(nullptr);
  g_slot = std::make_unique<TResidualFormSlot>(g_form);
  if (!LineWindow::ResidualWindows.IntensityResiduals)
    LineWindow::ResidualWindows.IntensityResiduals = g_slot.get();
  return g_form;
}

void FreeIntensityResidualsForm() {
  // The destructor has already cleared g_form, and deleting nullptr does nothing, so a second call
  // is harmless.
  delete g_form;
  g_form = nullptr;
}

} // namespace IntensityResidualFrm
