// The "Program Timing" window: what the timing sections have collected, one
// row per section (passes, total, mean, last and fastest time, optionally
// the allocations and frees inside it) and one tab per thread entry, in the
// unit and with the clock the user chooses. It refreshes itself while shown
// whenever a timed section has ended.
#pragma once

#include <cstdint>
#include <string>

#include "wutils/gui/HelpForm.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabBar;
class QTimer;
class TNumberGrid;

namespace ProfileForm {
// The clock text: "Clock: %f MHz" from 1 MHz on, else "Clock: %f Hz".
std::string ClockText(double frequency);
// An overhead: "%f ns, %f Cycles" below 0.9 µs, else "%f µs, %f Cycles".
std::string FormatTime(double cycles, double frequency);
// How long a recalibration measures the overheads (tests shorten it).
extern double CalibrationMilliseconds;
// The idle update's period while the window is shown.
extern int32_t RefreshMilliseconds;
} // namespace ProfileForm

class TProfilerForm : public THelpForm {
  Q_OBJECT
public:
  explicit TProfilerForm(QWidget* parent = nullptr);
  ~TProfilerForm() override;

  // Rebuilds the tabs and the grid from the facility's data.
  void PopulateTable();
  // The clock's frequency, the overheads, then the table.
  void Recalibrate();
  void MethodChange();
  void ClearbuttonClick();
  // Shows the window (for a menu item's click).
  void MenuHandler();
  // Rebuilds when a timing changed since the last look.
  void UpdateActions() override;
  double Frequency() const { return m_frequency; }
  bool Refreshing() const;

  QGroupBox* RadioGroup;
  QButtonGroup* Units;
  QLabel* OverheadI;
  QLabel* OverheadE;
  QPushButton* RecalibrateButton;
  QPushButton* Clearbutton;
  QLabel* Clock;
  QComboBox* Method;
  QTabBar* TabControl;
  TNumberGrid* NG;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  double m_frequency = 0;
  QTimer* m_refresh;
  bool m_destroying = false;
};

namespace ProfileForm {
// The one window, made on first use (owned by the application's widgets).
TProfilerForm* ProfilerForm();
} // namespace ProfileForm
