/*
 * Feeds a residual window's plotter with the settings that show observed lines near calculated
 * transitions. The constructor adds its controls to the base's panel, fixes the base's y choice
 * and hides the controls that would change it. Edits of the range, offset and tolerance and the
 * highlight box then lead to YAxisChange, which copies the settings into the plotter and lets the
 * base draw. One instance is kept at file level, together with a slot that the line window refers
 * to by plain pointer.
 */
#include "orvante/gui/NearestLineFrm.h"

#include <memory>

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "orvante/app/LineResidualRules.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/PlotOC.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"

namespace {

// The single instance: set by MakeNearestLineForm and cleared by the form's own destructor,
// whoever deletes it.
TNearestLineForm* g_form = nullptr;

// "Nearest Observations" in the base's list of y choices.
constexpr int kNearestObservations = 16;

// Owns the slot whose raw pointer is put in LineWindow::ResidualWindows, so that pointer must be
// cleared before this is reset.
std::unique_ptr<TResidualFormSlot> g_slot;

// Builds a spin box with its hint as both tool tip and status tip; name and hint are read as
// Latin-1. The parent owns the result.
TFixedSpin* FixedSpin(QWidget* parent, const char* name, const char* hint, double value,
                      double increment, int32_t places) {
  auto* s = new TFixedSpin(parent);
  s->setObjectName(QLatin1String(name));
  s->setToolTip(QLatin1String(hint));
  s->setStatusTip(QLatin1String(hint));
  s->Increment = increment;
  s->SetPlaces(places);
  s->SetValue(value);
  s->setMinimumWidth(QFontMetrics(s->font()).averageCharWidth() * 9);
  return s;
}

} // namespace

TNearestLineForm::TNearestLineForm(QWidget* parent) : TLineResidualForm(parent) {
  setObjectName(QStringLiteral("NearestLineForm"));
  setWindowTitle(QStringLiteral("Nearest Lines"));
  // Made in the order the panel shows them: its wrap keeps the order of
  // creation.
  YrangeLabel = new QLabel(QStringLiteral("&Y Range:"), TopPanel);
  YrangeLabel->setObjectName(QStringLiteral("YrangeLabel"));
  YrangeSpin =
      FixedSpin(TopPanel, "YrangeSpin", "Maximum distance to observed lines", 0.1, 0.001, -1);
  YrangeLabel->setBuddy(YrangeSpin->Edit());
  Label1 = new QLabel(QStringLiteral("&Offset:"), TopPanel);
  Label1->setObjectName(QStringLiteral("Label1"));
  OffsetSpin = FixedSpin(TopPanel, "OffsetSpin", "Offset of plot window", 0, 0.001, 3);
  Label1->setBuddy(OffsetSpin->Edit());
  CDFilterEnabled = Buttons::HintedCheckBox(TopPanel, "CDFilterEnabled",
                                            "CD Filter:", "Enable common difference filter");
  CDFilterValue =
      FixedSpin(TopPanel, "CDFilterValue",
                "Only plot transitions satisfying common difference to this tolerance", 0, 1, -1);
  Missing = Buttons::HintedCheckBox(TopPanel, "Missing", "&Missing",
                                    "Highlight lines with no possible assignment in range ");
  // The new controls go in front of Label3: if it stands at 4, YrangeLabel takes 4, Missing takes
  // 10 and Label3 ends at 11.
  if (auto* row = qobject_cast<QHBoxLayout*>(TopPanel->layout())) {
    int at = row->indexOf(Label3);
    for (QWidget* w : std::initializer_list<QWidget*>{YrangeLabel, YrangeSpin, Label1, OffsetSpin,
                                                      CDFilterEnabled, CDFilterValue, Missing})
      row->insertWidget(at++, w);
  }

  {
    // Signals are blocked so that setting these fixed choices does not run the handlers attached
    // to them before construction is finished.
    const QSignalBlocker quiet(YAxis), quietLog(LogY), quietSymbol(Symbol);
    YAxis->setCurrentIndex(kNearestObservations);
    LogY->setChecked(false);
    Symbol->setCurrentIndex(1); // "Delta J"
  }
  YAxis->hide();
  Label2->hide();
  LogY->hide();
  LoadAllBox->setText(QStringLiteral("Dim &Assigned"));
  LoadAllBox->setToolTip(QStringLiteral("Plot assignments grayed out"));
  LoadAllBox->setStatusTip(QStringLiteral("Plot assignments grayed out"));
  for (QAction* a : {RemovePointsOutsideItem, DeletePointsOutsideItem})
    a->setVisible(false);

  YrangeSpin->OnIncrement = [](TFixedSpin*, double& next, double last, int32_t n) {
    next = LineResidualRules::YrangeIncrement(last, n);
  };
  // The step depends on the range as it stands at the time of the click, so the form is captured
  // rather than a value.
  OffsetSpin->OnIncrement = [this](TFixedSpin*, double& next, double last, int32_t n) {
    next = LineResidualRules::OffsetIncrement(last, YrangeSpin->GetValue(), n);
  };
  CDFilterValue->OnIncrement = [this](TFixedSpin*, double& next, double last, int32_t n) {
    next = LineResidualRules::CDFilterIncrement(last, YrangeSpin->GetValue(), n);
  };
  // Connected after the starting values are set, so construction itself does not set off a redraw.
  for (TFixedSpin* s : {YrangeSpin, OffsetSpin, CDFilterValue})
    connect(s->Edit(), &QLineEdit::textChanged, this,
            [this] { GuiCommand::Run([this] { YAxisChange(); }); });
  connect(Missing, &QCheckBox::toggled, this,
          [this] { GuiCommand::Run([this] { YAxisChange(); }); });
  connect(CDFilterEnabled, &QCheckBox::toggled, this,
          [this] { GuiCommand::Run([this] { UpperClick(); }); });
  TakeDesignSnapshot();
}

TNearestLineForm::~TNearestLineForm() {
  // The file-level state is touched only by the form it belongs to, and the line window's pointer
  // goes before the slot it points to.
  if (g_form == this) {
    g_form = nullptr;
    if (g_slot && LineWindow::ResidualWindows.NearestLines == g_slot.get())
      LineWindow::ResidualWindows.NearestLines = nullptr;
    g_slot.reset();
  }
}

void TNearestLineForm::YAxisChange() {
  G->DrawSelectionDiagonal = true;
  {
    const QSignalBlocker quiet(YAxis), quietLog(LogY);
    YAxis->setCurrentIndex(kNearestObservations);
    LogY->setChecked(false);
  }
  // The plotter gets the settings before the base call below, so that the base works with the new
  // ones; a tolerance of -1 goes in while the filter is off.
  if (TResidualPlotter* p = ResidualPlotter(); p && isVisible()) {
    p->Range = YrangeSpin->GetValue();
    p->Offset = OffsetSpin->GetValue();
    p->MissingLineHighlight = Missing->isChecked();
    p->CDTolerance = CDFilterEnabled->isChecked() ? CDFilterValue->GetValue() : -1;
  }
  TLineResidualForm::YAxisChange();
}

namespace NearestLineFrm {

TNearestLineForm* NearestLineForm() {
  return g_form;
}

TNearestLineForm* MakeNearestLineForm() {
  if (g_form) return g_form;
  g_form = new TNearestLineForm(nullptr);
  g_slot = std::make_unique<TResidualFormSlot>(g_form);
  // A slot that is already registered is left in place; the destructor likewise removes only its
  // own.
  if (!LineWindow::ResidualWindows.NearestLines)
    LineWindow::ResidualWindows.NearestLines = g_slot.get();
  return g_form;
}

void FreeNearestLineForm() {
  // Deleting null does nothing, so this may be called when no form was made.
  delete g_form;
  g_form = nullptr;
}

} // namespace NearestLineFrm
