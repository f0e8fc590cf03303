/*
 * Adds a transition filter and quantum-number x axes to the residual window TResidualForm. The
 * axis items are inserted once at construction; when a new model or molecule arrives, MNodeChange
 * has RenameAxes rewrite six of them in place, so their indices never move. MakeLineResidualForm
 * creates the shared window and registers it with the line window through a slot, and the
 * destructor takes that registration back. Filter changes go through YAxisChange, which
 * UpdateFilteredResidualWindows also calls from outside.
 */
#include "orvante/gui/LineResidFrm.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>

#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/QuantumMath.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/WCompat.h"

namespace {

TLineResidualForm* g_lineResidualForm = nullptr;

// The line window holds a plain pointer to this slot, so the slot must not go before that pointer
// is cleared.
std::unique_ptr<TResidualFormSlot> g_slot;

} // namespace

TLineResidualForm::TLineResidualForm(QWidget* parent) : TResidualForm(parent) {
  setObjectName(QStringLiteral("LineResidualForm"));
  setWindowTitle(QStringLiteral("Line Residuals"));
  Filter = Buttons::HintedCheckBox(TopPanel, "Filter", "Filter",
                                   "Select plotted transitions using transitions window");
  if (auto* row = qobject_cast<QHBoxLayout*>(TopPanel->layout()))
    row->insertWidget(row->indexOf(Symbol), Filter);
  connect(Filter, &QCheckBox::toggled, this,
          [this] { GuiCommand::Run([this] { YAxisChange(); }); });

  // The quantum-number axes exist from the start; only six names change.
  {
    // Blocked so that filling the list does not set off the handlers of an axis change.
    const QSignalBlocker block(XAxis);
    for (const std::string& item : LineResidFrm::QuantumNumberAxisItems())
      XAxis->addItem(QString::fromStdString(item));
  }
  // The base's nine items take indices 0 to 8 and J, N, F and M take 9 to 12, so the item for A is
  // at 13. Another item ahead of it would shift this number.
  m_firstRenamedAxis = 13;

  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 125, height());
  TakeDesignSnapshot();
}

TLineResidualForm::~TLineResidualForm() {
  // A derived or second window leaves the registration alone. For the registered one the line
  // window's pointer is cleared first, if it is still ours, and the slot is freed after.
  if (g_lineResidualForm == this) {
    g_lineResidualForm = nullptr;
    if (g_slot && LineWindow::ResidualWindows.LineResiduals == g_slot.get())
      LineWindow::ResidualWindows.LineResiduals = nullptr;
    g_slot.reset();
  }
}

void TLineResidualForm::YAxisChange() {
  // The plotter gets the filter before the base method runs, so the base works with the new
  // setting.
  if (ResidualPlotter() && isVisible()) ResidualPlotter()->SetFilter(Filter->isChecked());
  TResidualForm::YAxisChange();
}

void TLineResidualForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TResidualForm::MNodeChange(node, change, index);
  if (m_firstRenamedAxis <= 0 || m_firstRenamedAxis + 3 >= XAxis->count()) return;
  TMainDocument* doc = Main::Document();
  TMixture* mixture = doc ? doc->Mixture() : nullptr;
  if (!mixture) return;
  const bool newMolecule =
      change == TMNodeChange::mnCreate && dynamic_cast<TMolecule*>(node) && node->Root() == mixture;
  // Names are refreshed for a new base node or for a molecule created within the open model; other
  // changes leave them as they are.
  if (change != TMNodeChange::mnNewBaseNode && !newMolecule) return;
  RenameAxes();
}

void TLineResidualForm::RenameAxes() {
  TMixture* mixture = Main::Document()->Mixture();
  const std::vector<std::string> names = LineResidFrm::RenamedAxisItems(
      mixture->QnoInfo(TQnoType::qtJ).Name, mixture->QnoInfo(TQnoType::qtA).Name,
      mixture->QnoInfo(TQnoType::qtB).Name);
  // Changing the texts must not count as a new choice of axis; the block lasts to the end of the
  // method.
  const QSignalBlocker block(XAxis);
  const int last = std::min<int>(m_firstRenamedAxis + int(names.size()), XAxis->count());
  for (int i = m_firstRenamedAxis; i < last; ++i)
    XAxis->setItemText(i, QString::fromStdString(names[size_t(i - m_firstRenamedAxis)]));
  // A restored choice may bear a model's own name, which can't be found until the items are
  // renamed. It is tried once and then dropped, found or not.
  if (!PendingXAxis.empty()) {
    const int found = XAxis->findText(QString::fromStdString(PendingXAxis));
    PendingXAxis.clear();
    if (found >= 0) {
      XAxis->setCurrentIndex(found);
      // Signals are still blocked here, so the change of axis has to be applied by hand.
      GuiCommand::Run([this] { YAxisChange(); });
    }
  }
}

void TLineResidualForm::ArrangeForm(const QRect& area) {
  TResidualForm::ArrangeForm(area);
  // The windows built on this one keep the base's placement.
  if (typeid(*this) != typeid(TLineResidualForm)) return;
  QWidget* main = WCompat::MainForm();
  if (!main || main == this) return;
  const HelpForm::TRect r = LineResidFrm::PlacementRect(
      HelpForm::FromQRect(WCompat::ScreenBounds(main)), HelpForm::FromQRect(area));
  WCompat::SetScreenBounds(this, HelpForm::ToQRect(r));
}

namespace LineResidFrm {

std::vector<std::string> QuantumNumberAxisItems() {
  std::vector<std::string> items;
  for (size_t t = 0; t < QuantumMath::QNoTypeNames.size(); ++t) {
    const std::string name = QuantumMath::QNoTypeNames[t];
    items.push_back(name);
    if (t == size_t(TQnoType::qtA) || t == size_t(TQnoType::qtB)) {
      items.push_back(name + "+J/n");
      items.push_back("J+" + name);
    }
  }
  return items;
}

// The order must match that of QuantumNumberAxisItems, since RenameAxes overwrites by position.
// With J named "J" and A named "K" the first three are "K", "K+J/n" and "J+K".
std::vector<std::string> RenamedAxisItems(const std::string& J, const std::string& A,
                                          const std::string& B) {
  return {A, A + "+" + J + "/n", J + "+" + A, B, B + "+" + J + "/n", J + "+" + B};
}

// Too small a space is widened to the left or upwards, keeping the area's far edges; too large a
// one is cut at the right or bottom. For a main window ending at (1000, 700) in an area ending at
// (1920, 1040), the width of 920 becomes 800 and the height stays 340.
HelpForm::TRect PlacementRect(const HelpForm::TRect& mainWindow, const HelpForm::TRect& area) {
  HelpForm::TRect r{mainWindow.Right, mainWindow.Bottom, area.Right, area.Bottom};
  if (r.Width() < 200) r.Left = r.Right - 200;
  if (r.Width() > 800) r.Right = r.Left + 800;
  if (r.Height() < 200) r.Top = r.Bottom - 200;
  if (r.Height() > 700) r.Bottom = r.Top + 700;
  return r;
}

void UpdateFilteredResidualWindows() {
  // The cast matches derived windows as well, and the call is virtual, so they replot in their own
  // way.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TLineResidualForm*>(w); form && form->Filter->isChecked())
      form->YAxisChange();
}

TLineResidualForm* LineResidualForm() {
  return g_lineResidualForm;
}

TLineResidualForm* MakeLineResidualForm() {
  if (g_lineResidualForm) return g_lineResidualForm;
  g_lineResidualForm = new TLineResidualForm(nullptr);
  g_slot = std::make_unique<TResidualFormSlot>(g_lineResidualForm);
  // An entry already present is left in place, and the destructor likewise clears only its own.
  if (!LineWindow::ResidualWindows.LineResiduals)
    LineWindow::ResidualWindows.LineResiduals = g_slot.get();
  return g_lineResidualForm;
}

void FreeLineResidualForm() {
  delete g_lineResidualForm;
  g_lineResidualForm = nullptr;
}

} // namespace LineResidFrm
