/*
 * Shows the timings that Profile collects as a grid of sections, with one tab per thread entry and
 * controls for the unit and the clock. PopulateTable alone fills the tabs and the grid; a click on
 * a unit, a tab change, clearing, recalibrating and showing the window all end there. Recalibrate
 * sets m_frequency, by which the time units are scaled, so it has to run before the table's
 * figures mean anything. While the window is visible a timer requests updates, and UpdateActions
 * rebuilds the table only if a timing has changed.
 */
#include "wutils/gui/ProfileForm.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "utils/Clock.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "wutils/gui/NGrid.h"

namespace ProfileForm {

double CalibrationMilliseconds = 500;
// Read once, when a form is constructed; a later change does not reach a window that already
// exists.
int32_t RefreshMilliseconds = 250;

namespace {
// Set by the first form constructed and reset by that form's destructor, so it never points to a
// destroyed window.
TProfilerForm* g_form = nullptr;

std::string Fixed2(double x) {
  return FloatToStrFixed(x, 2);
}
} // namespace

std::string ClockText(double frequency) {
  // A value that is no number reads in hertz too.
  if (frequency >= 1000000) return "Clock: " + Fixed2(frequency * 0.000001) + " MHz";
  return "Clock: " + Fixed2(frequency) + " Hz";
}

std::string FormatTime(double cycles, double frequency) {
  // Microseconds; multiplied first, so that a round figure (900 cycles at
  // 1 GHz) stays round at the 0.9 µs boundary.
  const double t = cycles * 1000000 / frequency;
  if (t < 0.9) return Fixed2(t * 1000) + " ns, " + Fixed2(cycles) + " Cycles";
  // The two escaped bytes are the micro sign in UTF-8, which QString::fromStdString decodes for
  // the labels.
  return Fixed2(t) + " \xC2\xB5s, " + Fixed2(cycles) + " Cycles";
}

TProfilerForm* ProfilerForm() {
  // The result of new is dropped because the constructor stores the form in g_form itself. Once
  // that window is destroyed, the next call makes another.
  if (!g_form) new TProfilerForm(nullptr);
  return g_form;
}

} // namespace ProfileForm

TProfilerForm::TProfilerForm(QWidget* parent) : THelpForm(parent) {
  if (!ProfileForm::g_form) ProfileForm::g_form = this;
  setObjectName(QStringLiteral("ProfilerForm"));
  setWindowTitle(QStringLiteral("Program Timing"));
  // Keeps the form a window of its own even when it is given a parent.
  setWindowFlags(Qt::Window);

  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("Panel"));
  auto* panel = new QGridLayout(top);
  panel->setContentsMargins(0, 0, 0, 0);

  RadioGroup = new QGroupBox(QStringLiteral("Timing units"), top);
  RadioGroup->setObjectName(QStringLiteral("RadioGroup"));
  RadioGroup->setToolTip(QStringLiteral("Select format of results"));
  auto* radios = new QVBoxLayout(RadioGroup);
  Units = new QButtonGroup(this);
  const char* const units[] = {"Seconds", "Milliseconds", "Microseconds", "Cycles"};
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(QString::fromUtf8(units[i]), RadioGroup);
    r->setObjectName(QStringLiteral("Unit%1").arg(i));
    radios->addWidget(r);
    // The id is the index into units, and the switch in PopulateTable chooses the factor by it; a
    // change of order must be made in both places.
    Units->addButton(r, i);
  }
  Units->button(1)->setChecked(true);
  panel->addWidget(RadioGroup, 0, 0, 4, 1);

  auto* overheads = new QLabel(QStringLiteral("Overheads:"), top);
  panel->addWidget(overheads, 0, 1, 1, 3);
  auto* internal = new QLabel(QStringLiteral("Internal:"), top);
  internal->setObjectName(QStringLiteral("Label4"));
  OverheadI = new QLabel(top);
  OverheadI->setObjectName(QStringLiteral("OverheadI"));
  auto* external = new QLabel(QStringLiteral("External:"), top);
  external->setObjectName(QStringLiteral("Label2"));
  OverheadE = new QLabel(top);
  OverheadE->setObjectName(QStringLiteral("OverheadE"));
  // The two values start on one line, right of the wider caption.
  panel->addWidget(internal, 1, 1);
  panel->addWidget(OverheadI, 1, 2, 1, 2);
  panel->addWidget(external, 2, 1);
  panel->addWidget(OverheadE, 2, 2, 1, 2);

  auto* buttons = new QHBoxLayout;
  RecalibrateButton = new QPushButton(QStringLiteral("Recalibrate clock"), top);
  RecalibrateButton->setObjectName(QStringLiteral("RecalibrateButton"));
  RecalibrateButton->setToolTip(
      QStringLiteral("Recalculate cpu clock speed. All displayed timings will be lost"));
  Clearbutton = new QPushButton(QStringLiteral("&Clear"), top);
  Clearbutton->setObjectName(QStringLiteral("Clearbutton"));
  Clearbutton->setToolTip(QStringLiteral("Clear all timings"));
  buttons->addWidget(RecalibrateButton);
  buttons->addWidget(Clearbutton);
  buttons->addStretch(1);
  panel->addLayout(buttons, 3, 1, 1, 3);

  Clock = new QLabel(QStringLiteral("CPU : "), top);
  Clock->setObjectName(QStringLiteral("Clock"));
  Clock->setToolTip(QStringLiteral("Times displayed are based on this clock speed"));
  panel->addWidget(Clock, 4, 1, 1, 3);

  auto* methodLabel = new QLabel(QStringLiteral("&Method:"), top);
  methodLabel->setObjectName(QStringLiteral("MethodLabel"));
  Method = new QComboBox(top);
  Method->setObjectName(QStringLiteral("Method"));
  methodLabel->setBuddy(Method);
  panel->addWidget(methodLabel, 5, 0);
  panel->addWidget(Method, 5, 1, 1, 3);
  panel->setColumnStretch(3, 1);

  TabControl = new QTabBar(this);
  TabControl->setObjectName(QStringLiteral("TabControl"));
  TabControl->addTab(QStringLiteral("Totals"));
  TabControl->setExpanding(false);
  NG = new TNumberGrid(this);
  NG->setObjectName(QStringLiteral("NG"));
  NG->SetFixedCols(0);
  NG->SetFixedRows(1);
  NG->SetColCount(6);
  NG->SetRowCount(2);
  NG->CopyLabels = false;
  NG->FixedSizeNumbers = false;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(top);
  layout->addWidget(TabControl);
  layout->addWidget(NG, 1);

  // Grid row 1 shows section 0, as row 0 holds the titles. Comparing with the current column count
  // keeps the names in the last column whether the grid has 6 or 8 columns.
  NG->OnGetCellLabel = [this](int32_t col, int32_t row, std::string& s, bool& isText) {
    if (row > 0 && col == NG->ColCount() - 1) {
      s = Profile::SectionName(row - 1);
      isText = true;
    }
  };
  NG->OnDrawCellContents = [this](int32_t col, int32_t row, QPainter&, const QRect&, bool&) {
    if (col == 0 && row > 0) NG->CellAlignment = Qt::AlignRight;
  };

  Method->clear();
  // Stops at the first method without a name, so an entry's index in the list is its method
  // number, as MethodChange assumes.
  for (int32_t i = 0;; ++i) {
    const std::string name = ::Clock::TimingMethodName(i);
    if (name.empty()) break;
    Method->addItem(QString::fromStdString(name));
  }
  // Filling and selecting come before the signal is connected. Adding the first item already makes
  // it current, which would otherwise run MethodChange and could clear the timings and switch the
  // clock.
  Method->setCurrentIndex(::Clock::GetTimingMethod());

  m_refresh = new QTimer(this);
  m_refresh->setInterval(ProfileForm::RefreshMilliseconds);
  connect(m_refresh, &QTimer::timeout, this, [this] { RequestUpdateActions(); });
  // idClicked reports the user's clicks only; code that checks a unit button itself must call
  // PopulateTable too.
  connect(Units, &QButtonGroup::idClicked, this, [this] { PopulateTable(); });
  connect(TabControl, &QTabBar::currentChanged, this, [this] {
    if (!m_destroying) PopulateTable();
  });
  connect(Method, &QComboBox::currentIndexChanged, this, [this] { MethodChange(); });
  connect(RecalibrateButton, &QPushButton::clicked, this, [this] { Recalibrate(); });
  connect(Clearbutton, &QPushButton::clicked, this, [this] { ClearbuttonClick(); });

  // Comes after the widgets are built, since it writes to the labels and fills the grid. Until
  // then m_frequency is 0 and the unit factors would be infinite.
  Recalibrate();
  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 80, fm.height() * 30);
}

TProfilerForm::~TProfilerForm() {
  m_destroying = true;
  if (ProfileForm::g_form == this) ProfileForm::g_form = nullptr;
}

void TProfilerForm::MenuHandler() {
  show();
  raise();
}

bool TProfilerForm::Refreshing() const {
  return m_refresh->isActive();
}

// The order matters: the frequency is needed to format the overheads and to scale the table, and
// the overheads must be measured before they are read.
void TProfilerForm::Recalibrate() {
  m_frequency = ::Clock::ClockFrequency();
  Clock->setText(QString::fromStdString(ProfileForm::ClockText(m_frequency)));
  Profile::CalculateOverhead(ProfileForm::CalibrationMilliseconds);
  OverheadI->setText(
      QString::fromStdString(ProfileForm::FormatTime(Profile::OverheadCycles(), m_frequency)));
  OverheadE->setText(QString::fromStdString(
      ProfileForm::FormatTime(Profile::ExternalOverheadCycles(), m_frequency)));
  PopulateTable();
}

void TProfilerForm::MethodChange() {
  const int32_t chosen = Method->currentIndex();
  // An empty list gives -1, and choosing the current method again must not throw the timings away.
  if (chosen < 0 || chosen == ::Clock::GetTimingMethod()) return;
  // Cycles counted by the old clock cannot be converted with the new clock's frequency, so they
  // are dropped before the switch.
  Profile::ClearTiming();
  Profile::SetMarkLevel(0);
  ::Clock::SetTimingMethod(chosen);
  Recalibrate();
}

void TProfilerForm::ClearbuttonClick() {
  Profile::ClearTiming();
  Profile::SetMarkLevel(0);
  PopulateTable();
}

void TProfilerForm::UpdateActions() {
  THelpForm::UpdateActions();
  if (Profile::TakeTimeChanged()) PopulateTable();
}

void TProfilerForm::showEvent(QShowEvent* event) {
  THelpForm::showEvent(event);
  // Fills the table at once instead of leaving old figures up until the first tick.
  PopulateTable();
  m_refresh->start();
}

void TProfilerForm::hideEvent(QHideEvent* event) {
  m_refresh->stop();
  THelpForm::hideEvent(event);
}

// Reads the selected tab first, then fits the tabs to the thread entries, sizes the grid to the
// named sections and writes the figures, scaled from cycles to the chosen unit.
void TProfilerForm::PopulateTable() {
  int32_t tab = TabControl->currentIndex();
  Profile::ComputeTotalTimings();
  int32_t n = Profile::ThreadRowCount();
  // The totals and one thread: the thread's own figures, in one tab.
  if (n == 2) {
    n = 1;
    // From here on n counts tabs while tab indexes thread entries: with two entries, the single
    // tab left reads entry 1.
    tab = 1;
  }
  n = std::max(n, 1);
  {
    // Adding or removing tabs can change the current one, and the signal would enter PopulateTable
    // again halfway through.
    const QSignalBlocker block(TabControl);
    while (TabControl->count() < n)
      TabControl->addTab(QString());
    while (TabControl->count() > n)
      TabControl->removeTab(TabControl->count() - 1);
    for (int32_t i = 0; i < n; ++i)
      TabControl->setTabText(i, QString::fromStdString(Profile::ThreadRowName(i)));
  }
  // A selection left from a longer list falls back to the last entry: 4 with three entries becomes
  // 2. The inner max keeps the upper bound from dropping to -1 when there are no entries, as
  // std::clamp needs ordered bounds.
  tab = std::clamp(tab, 0, std::max(Profile::ThreadRowCount() - 1, 0));

  const int32_t sectionSlots = Profile::SectionSlotCount();
  int32_t names = 0;
  // Counts the leading named slots; the first empty name ends the list.
  while (names < sectionSlots && !Profile::SectionName(names).empty())
    ++names;
  // The title row plus one row per name, with at least one row below the titles: three names give
  // 4 rows, none gives 2.
  NG->SetRowCount(std::max(names + 1, 2));

  std::string suffix;
  // Multiplies cycles into the chosen unit; at 3 GHz, 3000000 cycles times 1000 / 3e9 are 1 ms.
  // The default case leaves plain cycles without a suffix.
  double factor = 1;
  switch (Units->checkedId()) {
  case 0:
    suffix = "/s";
    factor = 1 / m_frequency;
    break;
  case 1:
    suffix = "/ms";
    factor = 1000 / m_frequency;
    break;
  case 2:
    suffix = "/1e-6s";
    factor = 1000000 / m_frequency;
    break;
  default:
    break;
  }
  const bool memory = Profile::IsTrackingMemory();
  const int32_t cols = memory ? 8 : 6;
  NG->SetColCount(cols);
  NG->SetTitle(0, "Passes");
  const char* const timed[] = {"Time", "Mean", "Last", "Fastest"};
  for (int32_t c = 1; c <= 4; ++c)
    NG->SetTitle(c, timed[c - 1] + suffix);
  if (memory) {
    NG->SetTitle(5, "Allocs");
    NG->SetTitle(6, "Frees");
  }
  NG->SetTitle(cols - 1, "Routine");
  for (int32_t c = 0; c < cols; ++c)
    NG->AutoAdjustColumn(c, false, false);

  // Without section slots this is 0, and the one row below the titles is blanked by the last loop.
  const int32_t rows = std::min(NG->RowCount() - 1, sectionSlots);
  for (int32_t r = 1; r <= rows; ++r) {
    const Profile::TMark k =
        tab < Profile::ThreadRowCount() ? Profile::GetMark(tab, r - 1) : Profile::TMark{};
    // Also guards the mean's division. A total of 6000 cycles in 3 passes at 1 MHz shows 6 ms and
    // a mean of 2 ms.
    if (k.Count > 0) {
      NG->SetValue(r, 0, k.Count);
      NG->SetValue(r, 1, double(k.Total) * factor);
      NG->SetValue(r, 2, double(k.Total) / double(k.Count) * factor);
      NG->SetValue(r, 3, double(k.Last) * factor);
      NG->SetValue(r, 4, double(k.Fastest) * factor);
      if (memory) {
        NG->SetValue(r, 5, k.Allocs);
        NG->SetValue(r, 6, k.Frees);
      }
    } else {
      // The grid is reused between tabs, so figures of the entry shown before must be invalidated.
      for (int32_t c = 0; c < cols; ++c)
        NG->SetValid(r, c, false);
    }
  }
  for (int32_t r = rows + 1; r < NG->RowCount(); ++r)
    for (int32_t c = 0; c < cols; ++c)
      NG->SetValid(r, c, false);
  // The names are row labels: every row is measured, the column never narrows.
  NG->AutoAdjustColumn(cols - 1, true, true);
  NG->AutoDefaultRowHeight();
  NG->Invalidate();
  setMinimumWidth(OverheadE->geometry().right() + 6);
}
