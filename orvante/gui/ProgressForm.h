// The "Progress" window: the view of the progress protocol. It shows the
// current stage above the bar and the enclosing stage bottom left, appears
// only when a calculation has run for a second, and its "Abort" button (or
// Escape) stops the calculation from any depth. It refreshes from inside
// the calculation on the GUI thread, so while it lets the window system
// process events no other window receives input.
#pragma once

#include <cstdint>
#include <string>

#include <QEventLoop>

#include "orvante/engine/Progress.h"
#include "wutils/gui/HelpForm.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressForm : public THelpForm {
  Q_OBJECT
public:
  explicit TProgressForm(QWidget* parent = nullptr);

  QLabel* WasCalculating;
  QProgressBar* ProgressBar;
  QPushButton* Button;
  QLabel* Calculating;
  QLabel* ValueLabel;

  // True while the window is shown for a running calculation.
  bool Running() const { return m_running; }
  // Asks the calculation to stop; nothing while no calculation shows here.
  void ButtonClick();
  // The protocol's refresh: show, labels, bar, then the window events.
  void Refresh(const std::string& current, const std::string& enclosing, int32_t total,
               int32_t position);
  // The protocol's end of everything.
  void HideProgress();

protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape in the window stops the calculation as the button does.
  void reject() override;

private:
  bool m_running = false;
};

namespace ProgressForm {
// The one progress window, made on first use.
TProgressForm* Instance();
// Makes the window the protocol's view; Uninstall puts `previous` back.
Progress::TView Install();
void Uninstall(Progress::TView previous);
// Lets the window system handle pending events while only the progress
// window may receive input (mouse, keys, wheel, drops and closes for other
// windows are dropped; paints, resizes and timers pass). Not re-entered
// from inside itself. With WaitForMoreEvents it sleeps until an event
// comes when none is pending.
void ProcessEventsGuarded(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
// True while ProcessEventsGuarded runs.
bool Processing();
} // namespace ProgressForm
