// The constants window's tree menu: adding, deleting, moving, renaming,
// copying, pasting and merging nodes, the menu's adaptation to the
// selection and the double click. Every command changes the model through
// the node API inside one global update, so the windows rebuild once.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTreeWidget>

#include "orvante/app/Settings.h"
#include "orvante/engine/MNodeClip.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/ModelTools.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodePair.h"
#include "orvante/node/RenForm.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"

namespace {

// Takes the string as UTF-8, the encoding toStdString gives back, so names with accents or symbols
// survive the trip through the tree and back to the model.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Scope guard for one global update. The destructor ends the update on a return or an exception
// too, so no path through a command leaves it open. Whatever must happen after the windows rebuild
// belongs after the guard's scope.
struct TGlobalUpdate {
  TGlobalUpdate() { Global::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { Global::EndGlobalUpdate(false); }
  TGlobalUpdate(const TGlobalUpdate&) = delete;
  TGlobalUpdate& operator=(const TGlobalUpdate&) = delete;
};

// Null gives false, so callers can test CurrentMNode without a check of their own. Derived classes
// match as well, which is why AddNewItemClick has to rule out the forbidden and spin moments
// separately.
template <class T> bool Is(const TMNode* n) {
  return n && n->InheritsFrom(&T::StaticClassInfo());
}

// The Name column is the key: BuildTreeMenu and TreePopupMenuPopup look entries up by it, so a
// renamed row must be renamed there too. The order is the menu order, and it matters to the double
// click, which passes over the first entry and prefers the last one with "...".
const ConstFrm::TMenuRow TreeRows[] = {
    {"AddNewItem", "&Add New...", "Insert new object here", ""},
    {"RenameItem", "&Rename", "Rename Object", "F2"},
    {"CopyItem", "&Copy", "Copy object and children to clipboard", ""},
    {"CopyWithLinkedItemsItem", "Copy &With Linked Items",
     "Copy selected node and items linked to it", ""},
    {"MakeLowerItem", "Make Lower", "Estimate next state to lower energy", ""},
    {"MakeHigherItem", "Make Higher", "Estimate next state to higher energy", ""},
    {"PasteItem", "&Paste", "Insert object from clipboard here", ""},
    {"DeleteItem", "&Delete", "Delete current object", "Ctrl+Del"},
    {"MoveUpItem", "Move &Up", "Move current object up one", "Alt+Up"},
    {"MoveDownItem", "Move Do&wn", "Move current object down 1", "Alt+Down"},
    {"MergeItem", "&Merge", "Merge top level selected items", ""},
    {"ConvertItem", "Convert to Perturbations", "Convert parameters to perturbations", ""},
    {"AllMatrixElementsItem", "Matri&x Elements", "", ""},
    {"SymmetryTableItem", "&Symmetry Table", "", ""},
    {"AddAllLevelsTreeItem", "Add All Levels", "Add all levels to custom populations", ""},
    {"ExporttoCSVItem", "E&xport to CSV...",
     "Write Settings and parameters of all objects of the current type (or all selected "
     "objects) to a csv file",
     ""},
    {"ExportMatrixItem", "Export as Matrix...",
     "Export transition moments and perturbations in matrix format", ""},
};

} // namespace

// ---------------------------------------------------------------- the menu

void TConstantsForm::BuildTreeMenu() {
  // With WidgetShortcut, F2, Ctrl+Del, Alt+Up and Alt+Down act only while the tree has the focus.
  // They also act without the menu having been opened, so its enabled states may be out of date;
  // the handlers therefore check the selection themselves.
  for (const ConstFrm::TMenuRow& r : TreeRows)
    ConstFrm::AddMenuRow(TreePopupMenu, r, TreeView, Qt::WidgetShortcut);
  // Hidden until the menu says otherwise.
  Action("ConvertItem")->setVisible(false);
  Action("AllMatrixElementsItem")->setVisible(false);
  // Connects a named entry to its command, run through GuiCommand::Run. The callable is stored
  // inside the connection because the std::function passed in ends with this call.
  const auto on = [this](const char* name, std::function<void()> call) {
    connect(Action(name), &QAction::triggered, this,
            [call = std::move(call)] { GuiCommand::Run(call); });
  };
  // The tag is read at the moment of the click, since TreePopupMenuPopup rewrites it for each
  // node. While a submenu is attached it is -1, which AddNewItemClick ignores.
  on("AddNewItem", [this] { AddNewItemClick(Action("AddNewItem")->data().toInt()); });
  on("RenameItem", [this] { RenameItemClick(); });
  on("CopyItem", [this] { CopyItemsToClipboard(false); });
  on("CopyWithLinkedItemsItem", [this] { CopyItemsToClipboard(true); });
  on("MakeLowerItem", [this] { MakeLowerItemClick(false); });
  on("MakeHigherItem", [this] { MakeLowerItemClick(true); });
  on("PasteItem", [this] { PasteItemClick(); });
  on("DeleteItem", [this] { DeleteItemClick(); });
  on("MoveUpItem", [this] { MoveUpDown(-1, false); });
  on("MoveDownItem", [this] { MoveUpDown(1, false); });
  on("MergeItem", [this] { MergeItemClick(); });
  on("ConvertItem", [this] { ConvertItemClick(); });
  on("AllMatrixElementsItem", [this] { AllMatrixElementsItemClick(); });
  on("SymmetryTableItem", [this] { SymmetryTableItemClick(); });
  on("AddAllLevelsTreeItem", [this] { AddAllLevelsItemClick(); });
  on("ExporttoCSVItem", [this] { ExporttoCSVItemClick(); });
  on("ExportMatrixItem", [this] { ExportMatrixItemClick(); });
  // aboutToShow comes before the menu is drawn, so the entries match the selection each time it
  // opens.
  connect(TreePopupMenu, &QMenu::aboutToShow, this, [this] { TreePopupMenuPopup(); });
  connect(TreeView, &QTreeWidget::itemDoubleClicked, this,
          [this] { GuiCommand::Run([this] { TreeViewDblClick(); }); });
  // No click or key starts an edit by itself; an in-place edit begins only through
  // RenameItemClick. A double click stays free for the menu command.
  TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // itemChanged reports changes of any kind to an item, including its flags and text set by code.
  // Only a change to the item being renamed counts as a finished edit.
  connect(TreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (item != m_renaming) return;
    // Cleared before the flags are touched: setFlags sends itemChanged again, and that nested call
    // must find nothing being renamed or the edit would be handled twice.
    m_renaming = nullptr;
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    const std::string text = item->text(0).toStdString();
    GuiCommand::Run([this, item, text] { TreeViewEdited(item, text); });
  });
  connect(TreeView->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    if (m_renaming) m_renaming->setFlags(m_renaming->flags() & ~Qt::ItemIsEditable);
    m_renaming = nullptr;
  });
}

void TConstantsForm::TreePopupMenuPopup() {
  // The focused item is selected.
  if (QTreeWidgetItem* item = TreeView->currentItem(); item && !item->isSelected())
    item->setSelected(true);
  // From here the menu state is worked out afresh from the selection. With at most one item
  // selected the current node decides; with several, all of them are looked at for deletion, links
  // and merging, while the state-dependent entries still follow the current node alone.
  TMNode* current = CurrentMNode;
  std::vector<TMNode*> nodes;
  if (SelectedCount() <= 1) {
    if (current) nodes.push_back(current);
  } else {
    nodes = SelectedNodes();
  }
  bool noDelete = false, hasLinks = false;
  int32_t manifolds = 0;
  // One nucleus or vibrational mode in the selection is enough to block deletion of the whole of
  // it, and one node with links is enough to offer the linked copy.
  for (TMNode* n : nodes) {
    if (Is<TNucleus>(n) || Is<TBaseVibrationalMode>(n)) noDelete = true;
    TMNodeArray linked;
    if (n->LinkedNodesList(linked) > 0) hasLinks = true;
    if (Is<TManifold>(n)) ++manifolds;
  }
  Action("CopyWithLinkedItemsItem")->setVisible(current && !noDelete && hasLinks);
  Action("PasteItem")
      ->setEnabled(Clipboard::Current().HasFormat(MNodeClip::MNodeClipboardFormat()));
  // The test-only call applies the same conditions as the real move, so the entry is enabled
  // exactly when every selected node can shift.
  Action("MoveUpItem")->setEnabled(MoveUpDown(-1, true));
  Action("MoveDownItem")->setEnabled(MoveUpDown(1, true));
  // Other kinds of node among the selected ones do not matter; two manifolds are enough, the same
  // limit MergeItemClick applies.
  Action("MergeItem")->setEnabled(manifolds > 1);
  const bool state = Is<TState>(current);
  Action("ConvertItem")->setVisible(state || Is<TNucleus>(current));
  Action("MakeLowerItem")->setVisible(SelectedCount() > 1 && state);
  Action("MakeHigherItem")->setVisible(Action("MakeLowerItem")->isVisible());
  // A node without an owner is the top of its tree and cannot be deleted from here.
  Action("DeleteItem")->setEnabled(!noDelete && current && current->Owner());
  Action("AllMatrixElementsItem")
      ->setVisible(state || Is<TPerturbation>(current) || Is<TTransitionMoment>(current) ||
                   Is<TNucleus>(current));
  Action("SymmetryTableItem")->setVisible(state);
  Action("AddAllLevelsTreeItem")->setVisible(state || Is<TManifold>(current));
  Action("ExporttoCSVItem")->setEnabled(current != nullptr);
  Action("ExportMatrixItem")->setEnabled(current != nullptr);

  // The add-new entry: one class directly, several in a submenu.
  QAction* add = Action("AddNewItem");
  // The old submenu is detached first, so that the entry can become a plain command again for a
  // node with a single child class. deleteLater keeps the menu alive until control is back in the
  // event loop, in case one of its own signals is still being delivered.
  if (QMenu* old = add->menu()) {
    add->setMenu(nullptr);
    old->deleteLater();
  }
  // Holds positions in the node's child type list, not classes, because AddNewItemClick passes the
  // tag to GetChildType. If position 0 has no class and 1 and 2 have one, kinds is {1, 2} and the
  // tags are 1 and 2.
  std::vector<int32_t> kinds;
  if (current)
    for (int32_t i = 0; i < current->NChildTypes(); ++i)
      if (current->GetChildType(i)) kinds.push_back(i);
  if (kinds.size() > 1) {
    add->setEnabled(true);
    add->setText(QStringLiteral("&Add new ..."));
    // The entry now only opens the submenu; the negative tag makes triggering the entry itself do
    // nothing.
    add->setData(-1);
    auto* sub = new QMenu(TreePopupMenu);
    sub->setObjectName(QStringLiteral("AddNewMenu"));
    for (int32_t i : kinds) {
      const TMNodeClass cls = current->GetChildType(i);
      // Classes the node does not accept as children and form settings are left out of the
      // submenu.
      if (!current->IsValidChildClass(cls) || cls->InheritsFrom(&TFormSettings::StaticClassInfo()))
        continue;
      // Among the plot classes only calculated sources, and classes derived from them, can be
      // added from here.
      if (cls->InheritsFrom(&TPlot::StaticClassInfo()) &&
          !cls->InheritsFrom(&TCalculatedSource::StaticClassInfo()))
        continue;
      // The first character of the class name is dropped before the display name is looked up: a
      // class named TState is looked up as State.
      QAction* a = sub->addAction(Q(TMNode::DisplayClassName(cls->Name().substr(1))));
      a->setStatusTip(QStringLiteral("Add new object"));
      a->setToolTip(QStringLiteral("Add new object"));
      a->setData(i);
      // The position is captured by value, so each entry adds its own class. The connection
      // disappears with the action when the submenu is deleted.
      connect(a, &QAction::triggered, this,
              [this, i] { GuiCommand::Run([this, i] { AddNewItemClick(i); }); });
    }
    add->setMenu(sub);
  } else if (kinds.size() == 1) {
    add->setEnabled(true);
    const TMNodeClass cls = current->GetChildType(kinds[0]);
    add->setText(Q("&Add new " + TMNode::DisplayClassName(cls->Name().substr(1))));
    add->setData(kinds[0]);
  } else {
    add->setEnabled(false);
    add->setText(QStringLiteral("&Add new ..."));
    add->setData(-1);
  }

  // The node's own commands after the fixed entries, made afresh each time.
  if (FTreeMenuCount == 0) FTreeMenuCount = int32_t(TreePopupMenu->actions().size());
  // A copy of the list, as removeAction changes the menu's own while the loop runs. Entries from
  // FTreeMenuCount on belong to the node shown last; with just the 17 rows of TreeRows in the
  // menu, removal starts at position 17.
  const QList<QAction*> all = TreePopupMenu->actions();
  for (int32_t i = FTreeMenuCount; i < int32_t(all.size()); ++i) {
    TreePopupMenu->removeAction(all[i]);
    all[i]->deleteLater();
  }
  // A node's own commands apply to that node alone, so a multiple selection gets none.
  if (SelectedCount() <= 1 && current) {
    TNodeCommandList commands;
    current->AddHandlersToMenu(commands);
    // The separator lies beyond the fixed count too, so the next opening removes it together with
    // the commands.
    if (!commands.empty()) TreePopupMenu->addSeparator();
    for (const TNodeCommand& c : commands) {
      QAction* a = TreePopupMenu->addAction(Q(c.Caption));
      a->setStatusTip(Q(c.Hint));
      // The call is copied into the connection, because the command list is gone once this method
      // returns.
      connect(a, &QAction::triggered, this, [call = c.Call] { GuiCommand::Run(call); });
    }
  }
}

// The menu owns the new action. An empty hint or shortcut leaves that property unset.
QAction* ConstFrm::AddMenuRow(QMenu* menu, const TMenuRow& row, QWidget* scope,
                              Qt::ShortcutContext context) {
  QAction* a = menu->addAction(Q(row.Caption));
  a->setObjectName(Q(row.Name));
  if (*row.Hint) {
    a->setStatusTip(Q(row.Hint));
    a->setToolTip(Q(row.Hint));
  }
  if (*row.Shortcut) {
    a->setShortcut(QKeySequence(Q(row.Shortcut)));
    a->setShortcutContext(context);
    // A widget shortcut fires only for widgets that hold the action. In the menu alone it would
    // not respond while the tree has the focus.
    scope->addAction(a);
  }
  return a;
}

QAction* ConstFrm::DoubleClickAction(const QList<QAction*>& entries) {
  // Hidden and disabled entries are no command the user could give.
  for (int32_t i = int32_t(entries.size()) - 1; i >= 1; --i) {
    // For a node without commands of its own the search ends at "Export as Matrix...", the last
    // fixed entry: its dots start at position 16, which passes the test below. A caption without
    // dots gives -1 and fails. Submenu entries are not searched, since only the list passed in is.
    QAction* a = entries[i];
    if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
    if (a->text().indexOf(QStringLiteral("...")) >= 2) return a;
  }
  return nullptr;
}

void TConstantsForm::TreeViewDblClick() {
  if (!CurrentMNode) return;
  // The menu has not been opened, so its entries may still describe an earlier node; they are
  // brought up to date before one is chosen.
  TreePopupMenuPopup();
  if (QAction* a = ConstFrm::DoubleClickAction(TreePopupMenu->actions())) a->trigger();
}

// ---------------------------------------------------------------- adding

void TConstantsForm::AddNewItemClick(int32_t tag) {
  TMNode* current = CurrentMNode;
  if (!current || tag < 0) return;
  // Stays open until the method returns, so creation, the naming dialog and the final selection
  // all reach the windows as one change.
  TGlobalUpdate update;
  const TMNodeClass cls = current->GetChildType(tag);
  if (!cls) return;
  // A nucleus is not created directly. Raising the molecule's count, from 2 to 3 say, goes through
  // the setter, which keeps count and nuclei in step. The same is done for vibrational modes
  // below.
  if (cls->InheritsFrom(&TNucleus::StaticClassInfo())) {
    auto* molecule =
        static_cast<TMolecule*>(current->AncestorWithClass(&TMolecule::StaticClassInfo()));
    if (!molecule) throw Mixture::NotYet();
    molecule->SetNNuclei(TMolecule::snNuclei, molecule->NNuclei() + 1);
    return;
  }
  if (cls->InheritsFrom(&TBaseVibrationalMode::StaticClassInfo())) {
    // The vibrating molecule is expected exactly two levels above the current node. A missing
    // owner or another class there ends in the exception.
    TMNode* grand = current->Owner() ? current->Owner()->Owner() : nullptr;
    auto* molecule = dynamic_cast<TVibratingMolecule*>(grand);
    if (!molecule) throw Mixture::NotYet();
    molecule->SetNModes(TVibratingMolecule::snModes, molecule->NModes() + 1);
    return;
  }
  auto* made = static_cast<TMNode*>(cls->Create(current));
  const bool pair = made->IsMNodePair();
  // Pairs and calibration sources get neither default values nor a default name here; a pair takes
  // its name from the states chosen in the dialog that follows.
  if (!pair && !Is<TCalibrationSource>(made)) {
    made->AdjustDefaults();
    const std::string name = made->DefaultClassName();
    // If the default name is already in use among the node's components, the new node is called
    // "New " plus that name.
    if (current->ComponentWithName(name, &TMNode::StaticClassInfo(), made, false))
      made->SetName("New " + name);
    else
      made->SetName(name);
  }
  bool chosen;
  try {
    // Asks for whatever states the new node needs; false means the user declined. On an exception
    // the half-made node is deleted, so it does not stay behind in the model.
    chosen = RenForm::RenameMNodePairsAsRequired(made, true, this);
  } catch (...) {
    delete made;
    throw;
  }
  if (!chosen) {
    // A pair without its bra and ket makes every later calculation fail.
    if (pair) delete made;
    return;
  }
  if (Is<TSphericalTransitionMoment>(made) && !Is<TForbiddenTransitionMoment>(made) &&
      !Is<TSpinTransitionMoment>(made))
    made->SetSettingFromStr("Component", "auto");
  // A new pair can carry the same unique name as an existing one, for instance when the same two
  // states were chosen. It is then moved to the front of its siblings and the tree is refilled at
  // once.
  if (pair) {
    const std::string unique = made->UniqueName(false);
    for (int32_t i = 0; i < current->Count(); ++i)
      if (TMNode* c = current->GetItem(i); c != made && c->UniqueName(false) == unique) {
        made->SetComponentIndex(0);
        Restuff();
        break;
      }
  }
  SetCurrentMNode(made);
  RestuffPending = true;
}

// ---------------------------------------------------------------- deleting

void TConstantsForm::DeleteItemClick() {
  const std::vector<TMNode*> selected = SelectedNodes();
  // Nuclei and vibrational modes go only with the molecule's count; the
  // shortcut reaches here without the menu's check.
  for (TMNode* n : selected)
    if (Is<TNucleus>(n) || Is<TBaseVibrationalMode>(n)) return;
  TMNodeArray doomed;
  // Both start as No, which is not a "to all" answer, so the first node of each kind is always
  // asked about. Only a "to all" answer carries over to later nodes, and the two questions keep
  // separate answers.
  TPromptButton linkedAnswer = TPromptButton::pbNo, plainAnswer = TPromptButton::pbNo;
  bool plot = false;
  TMNode* highest = nullptr;
  bool cancelled = false;
  {
    TGlobalUpdate update;
    // Runs from the last selected node to the first. The test comes before the decrement, so with
    // three nodes k is 2, 1, 0 and the unsigned index never wraps in use.
    for (size_t k = selected.size(); k-- > 0;) {
      TMNode* n = selected[k];
      if (!n->Owner()) continue;
      // A node already on the list as a link of an earlier one needs no second question.
      if (std::find(doomed.begin(), doomed.end(), n) != doomed.end()) continue;
      if (Is<TPlot>(n)) plot = true;
      TMNodeArray linked;
      bool listed = false;
      if (n->LinkedNodesList(linked) > 0) {
        TPromptButton a = linkedAnswer;
        if (a != TPromptButton::pbNoToAll && a != TPromptButton::pbYesToAll) {
          a = Prompts::Current().Ask(
              n->UniqueName(false) + " has linked nodes. Delete these also?",
              TPromptButtons{TPromptButton::pbYes, TPromptButton::pbNo, TPromptButton::pbCancel,
                             TPromptButton::pbNoToAll, TPromptButton::pbYesToAll},
              TPromptButton::pbNo);
          linkedAnswer = a;
        }
        // Cancel at any question abandons the whole command, including nodes already agreed to:
        // nothing is freed until the loop has finished.
        if (a == TPromptButton::pbCancel) {
          cancelled = true;
          break;
        }
        if (a == TPromptButton::pbYes || a == TPromptButton::pbYesToAll) {
          for (TMNode* l : linked)
            MNode::AddToArray(doomed, l);
        } else {
          // No, or No to all, spares the linked nodes only; the node itself is still deleted. In
          // the plain question below, No keeps the node.
          MNode::AddToArray(doomed, n);
        }
        listed = true;
      } else {
        TPromptButton a = plainAnswer;
        if (a != TPromptButton::pbYesToAll) {
          a = Prompts::Current().Ask(
              "Are you sure you want to delete " + n->UniqueName(false) + "?",
              TPromptButtons{TPromptButton::pbYes, TPromptButton::pbNo, TPromptButton::pbCancel,
                             TPromptButton::pbYesToAll},
              TPromptButton::pbNo);
          plainAnswer = a;
        }
        if (a == TPromptButton::pbCancel) {
          cancelled = true;
          break;
        }
        if (a == TPromptButton::pbYes || a == TPromptButton::pbYesToAll) {
          MNode::AddToArray(doomed, n);
          listed = true;
        }
      }
      // Remembers the chosen node with the greatest position among its siblings; the node to show
      // afterwards is sought from there.
      if (listed && (!highest || n->GetComponentIndex() > highest->GetComponentIndex()))
        highest = n;
    }
    if (!cancelled && !doomed.empty()) {
      if (highest) {
        TMNode* owner = highest->Owner();
        const int32_t i = highest->GetComponentIndex();
        // Prefers the following sibling, then the preceding one, then the owner. With four
        // children, position 2 leads to 3, position 3 to 2, and an only child to its owner.
        TMNode* next = i + 1 < owner->Count() ? owner->GetItem(i + 1)
                       : i > 0                ? owner->GetItem(i - 1)
                                              : owner;
        // A node that goes too cannot be shown: the nearest owner that stays.
        const auto goes = [&doomed](TMNode* n) {
          for (TMNode* d : doomed)
            if (d->IsAncestorOf(n)) return true;
          return false;
        };
        while (next && goes(next))
          next = next->Owner();
        // The window must leave the doomed nodes before they are freed, or its current node would
        // point to deleted memory.
        SetCurrentMNode(next);
      }
      MNode::FreeNodes(doomed);
      RestuffPending = true;
    }
  }
  // Placed after the block, so the global update has ended before the replot is considered.
  if (!cancelled && plot) Global::ConsiderReplot(false, true);
}

// ---------------------------------------------------------------- moving

bool TConstantsForm::MoveUpDown(int32_t delta, bool testOnly) {
  // All or nothing: one node that cannot shift stops the move for every selected node, and an
  // empty selection counts as not movable.
  std::vector<TMNode*> nodes;
  for (int32_t i = 0; i < SelectedCount(); ++i)
    if (TMNode* n = SelectedNode(i)) nodes.push_back(n);
  if (nodes.empty()) return false;
  for (TMNode* n : nodes)
    if (!n->CanShift(delta)) return false;
  if (testOnly) return true;
  // The targets are fixed before anything moves, since each move can change the positions of the
  // others. Nodes at 1 and 2 moved down by one always aim for 2 and 3, whatever happens in
  // between.
  std::vector<int32_t> wanted;
  for (TMNode* n : nodes)
    wanted.push_back(n->GetComponentIndex() + delta);
  {
    TGlobalUpdate update;
    // Moving one node can displace another: repeat until nothing moves.
    for (size_t pass = 0; pass <= nodes.size(); ++pass) {
      bool changed = false;
      // Only nodes away from their target are moved, so a pass that finds all in place ends the
      // loop. The number of passes is limited to one more than the number of nodes, three for two
      // nodes.
      for (size_t k = 0; k < nodes.size(); ++k)
        if (nodes[k]->GetComponentIndex() != wanted[k]) {
          nodes[k]->SetComponentIndex(wanted[k]);
          changed = true;
        }
      if (!changed) break;
    }
    RestuffPending = true;
  }
  // The end of the update rebuilt the tree: the moved nodes are selected again.
  const QSignalBlocker block(TreeView);
  // Items are looked up again by node, as item pointers from before the rebuild are no longer
  // valid. The blocked signals keep each reselection from being treated as a choice by the user.
  for (TMNode* n : nodes)
    if (QTreeWidgetItem* item = FindObject(TreeView, n)) item->setSelected(true);
  return true;
}

// ---------------------------------------------------------------- renaming

void TConstantsForm::RenameItemClick() {
  TMNode* node = CurrentMNode;
  if (!node) return;
  // Pairs are renamed in a dialog instead of in place; TreeViewEdited refuses them as well.
  if (auto* pair = dynamic_cast<TMNodePair*>(node)) {
    RenForm::RenameMNodePair(pair);
    return;
  }
  QTreeWidgetItem* item = FindObject(TreeView, node);
  if (!item) return;
  // The flag first: changing it is a change of the item as well.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  // From here on, the next change to this item is taken as the end of the rename, so nothing else
  // may alter the item before the editor opens.
  m_renaming = item;
  TreeView->editItem(item, 0);
}

void TConstantsForm::TreeViewEdited(QTreeWidgetItem* item, const std::string& text) {
  TMNode* node = MNodeFromTreeNode(item);
  if (!node || node->IsMNodePair()) return;
  SetCurrentMNode(node);
  // Surrounding blanks are removed, and the item is given the trimmed text so that tree and model
  // show the same name. The old name is kept for the item in case the rename fails.
  const std::string name = Trim(text);
  const std::string old = node->GetName();
  {
    const QSignalBlocker block(TreeView);
    item->setText(0, Q(name));
  }
  // The update is ended by hand on both paths, because EndUpdate takes flags that the scope guard
  // does not pass.
  BeginGlobalUpdate();
  try {
    node->SetName(name);
    RenForm::RenameMNodePairsAsRequired(node->Root(), false, this);
  } catch (...) {
    {
      const QSignalBlocker block(TreeView);
      item->setText(0, Q(old));
    }
    EndUpdate(false, true);
    throw;
  }
  // The rename notices leave their rebuilds to the idle update.
  EndUpdate(false, true);
}

// ---------------------------------------------------------------- clipboard

void TConstantsForm::CopyItemsToClipboard(bool withLinked) {
  // With several nodes selected, everything is gathered into one list first, so the clipboard
  // receives a single content. The first node only starts the copy; what is copied comes from the
  // list.
  if (SelectedCount() > 1) {
    TMNodeArray list;
    const std::vector<TMNode*> nodes = SelectedNodes();
    for (TMNode* n : nodes) {
      if (withLinked)
        n->LinkedNodesList(list);
      else
        MNode::AddToArray(list, n);
    }
    if (!nodes.empty()) nodes[0]->CopyToClipboard(true, &list);
  } else if (CurrentMNode) {
    CurrentMNode->CopyToClipboard(withLinked, nullptr);
  }
}

void TConstantsForm::PasteItemClick() {
  PasteItemsIntoTree(nullptr, -1);
}

bool TConstantsForm::PasteItemsIntoTree(TXMLDocument* document, int32_t index) {
  // Begin and end are paired by hand, so the exception path has to end the update before passing
  // the error on.
  BeginGlobalUpdate();
  TMNode* n = nullptr;
  try {
    n = MNodeClip::PasteXMLNodeOnto(CurrentMNode, document);
    if (n) {
      SetCurrentMNode(n);
      // Only a position of 0 or more moves the pasted node; the menu command passes -1 and leaves
      // it where the paste put it.
      if (index >= 0) n->SetComponentIndex(index);
    }
  } catch (...) {
    EndUpdate(true, false);
    throw;
  }
  EndUpdate(true, false);
  return n != nullptr;
}

// ---------------------------------------------------------------- merging

void TConstantsForm::MergeItemClick() {
  // The count is checked again because the method is public and can be called without the menu's
  // check. The whole selection is handed on, not just the manifolds.
  const std::vector<TMNode*> nodes = SelectedNodes();
  int32_t manifolds = 0;
  for (TMNode* n : nodes)
    if (Is<TManifold>(n)) ++manifolds;
  if (manifolds < 2) return;
  TGlobalUpdate update;
  ModelTools::MergeManifolds(nodes);
  RestuffPending = true;
}
