/*
 * Arranges the child windows and makes the menu actions that do so. States lists the children with
 * their states, MDIGeometry works out an arrangement from those and the workspace's size, and
 * Apply carries it out on the windows. Child numbers in an arrangement are positions in that list,
 * so one command uses the same list from start to end.
 */
#include "wutils/gui/MDIFix.h"

#include <vector>

#include <QAction>
#include <QMenu>
#include <QString>

#include "wutils/gui/MDIChildForm.h"

namespace MDIFix {

namespace {

using MDIGeometry::TChildState;

// The children and their states; hidden ones count as minimised: they
// are neither counted nor placed.
std::vector<TMDIChildForm*> States(std::vector<TChildState>& states) {
  // Both lists grow in step, so an index names the same child in each. Visibility is tested first,
  // so a hidden window that is also maximised counts as minimised.
  std::vector<TMDIChildForm*> children;
  for (int32_t i = 0; i < MDIChildForm::GetMDIChildCount(); ++i) {
    TMDIChildForm* c = MDIChildForm::GetMDIChildren(i);
    children.push_back(c);
    if (!c->isVisible() || c->isMinimized())
      states.push_back(TChildState::csMinimized);
    else if (c->isMaximized() || c->isFullScreen())
      states.push_back(TChildState::csMaximized);
    else
      states.push_back(TChildState::csNormal);
  }
  return children;
}

void Apply(const std::vector<TMDIChildForm*>& children, const MDIGeometry::TArrangement& a,
           const MDIGeometry::TBox& workspace) {
  // Restoring comes first, because showNormal brings back a window's earlier size and would undo
  // bounds set before it.
  for (int32_t i : a.Restore)
    children[size_t(i)]->showNormal();
  for (const MDIGeometry::TCell& cell : a.Cells)
    MDIChildForm::SetMDIChildBounds(children[size_t(cell.Child)], workspace, cell);
}

// The hint's long part (after "|") as tool tip and status tip, as every
// menu item of the program shows it; the short part repeats the caption.
QAction* NewAction(QObject* owner, const char* caption, const char* hint, const char* name) {
  auto* a = new QAction(QString::fromUtf8(caption), owner);
  a->setObjectName(QString::fromUtf8(name));
  const QString h = QString::fromUtf8(hint);
  const int bar = h.indexOf(QLatin1Char('|'));
  // "Cascade|Arrange windows in a cascade" gives the words after the bar; "Arrange Icons" has no
  // bar and is used whole.
  a->setToolTip(bar < 0 ? h : h.mid(bar + 1));
  a->setStatusTip(bar < 0 ? h : h.mid(bar + 1));
  return a;
}

} // namespace

int32_t MDIChildWidth(const QWidget* form) {
  return form ? form->width() : 0;
}

int32_t MDIChildHeight(const QWidget* form) {
  return form ? form->height() : 0;
}

int32_t ArrangeMDIIcons(QWidget*) {
  return 0;
}

void TileMDIWindows(bool vertical) {
  std::vector<TChildState> states;
  const std::vector<TMDIChildForm*> children = States(states);
  // The same box gives the size to divide and, in Apply, the place to put the cells, so both steps
  // agree even if the frame moves meanwhile.
  const MDIGeometry::TBox ws = MDIChildForm::Workspace();
  Apply(children, MDIGeometry::Tile(states, ws.Width, ws.Height, vertical), ws);
}

void CascadeMDIWindows() {
  std::vector<TChildState> states;
  const std::vector<TMDIChildForm*> children = States(states);
  const MDIGeometry::TBox ws = MDIChildForm::Workspace();
  Apply(children, MDIGeometry::Cascade(states, ws.Width, ws.Height, MDIChildForm::MDICaptionSize()),
        ws);
}

QAction* NewCascadeAction(QObject* owner) {
  QAction* a = NewAction(owner, "&Cascade", "Cascade|Arrange windows in a cascade", "CascadeItem");
  QObject::connect(a, &QAction::triggered, [] { CascadeMDIWindows(); });
  return a;
}

QAction* NewTileVerticalAction(QObject* owner) {
  QAction* a = NewAction(owner, "&Stack", "Stack|Tile windows vertically", "StackItem");
  QObject::connect(a, &QAction::triggered, [] { TileMDIWindows(true); });
  return a;
}

QAction* NewTileHorizontalAction(QObject* owner) {
  QAction* a = NewAction(owner, "&Tile", "Tile|Tile windows horizontally", "TileItem");
  QObject::connect(a, &QAction::triggered, [] { TileMDIWindows(false); });
  return a;
}

QAction* NewArrangeAction(QObject* owner) {
  QAction* a = NewAction(owner, "&Arrange", "Arrange Icons", "ArrangeItem");
  QObject::connect(a, &QAction::triggered, [] { ArrangeMDIIcons(nullptr); });
  return a;
}

void AddArrangeActions(QMenu* menu) {
  // The menu is passed as owner of the actions, since addAction does not take ownership; they are
  // destroyed with the menu.
  menu->addSeparator();
  menu->addAction(NewCascadeAction(menu));
  menu->addAction(NewTileVerticalAction(menu));
  menu->addAction(NewTileHorizontalAction(menu));
  menu->addAction(NewArrangeAction(menu));
}

} // namespace MDIFix
