/*
 * Mirrors the recent-files list into a menu: each change of the list runs AddAll, which reuses the
 * existing actions, adds missing ones and hides the surplus. An action stands for a position in
 * the list, not for a file, and a click passes that position back. The list object must outlive
 * this one, because the destructor still writes to it.
 */
#include "wutils/gui/RecentMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "wutils/Recent.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/WCompat.h"

TRecentMenu::TRecentMenu(TRecentFiles& files, QObject* owner) : QObject(owner), m_files(files) {
  m_files.OnChange = [this](const TRecentFiles&) { AddAll(); };
}

TRecentMenu::~TRecentMenu() {
  // The callback holds this object's address, so it is taken out before the object goes.
  m_files.OnChange = nullptr;
  RemoveAll();
}

void TRecentMenu::SetAddAfter(QAction* item) {
  // The old actions are removed while m_parentMenu still names their menu; AddAll then looks up
  // the new one.
  RemoveAll();
  m_addAfter = item;
  AddAll();
}

void TRecentMenu::SetInsertSeparator(bool value) {
  m_insertSeparator = value;
  AddAll();
}

bool TRecentMenu::SetupOK() {
  if (!m_addAfter) return false;
  m_parentMenu = nullptr;
  // An action can also sit in toolbars and other widgets, so the first real menu among its places
  // is taken.
  for (QObject* o : m_addAfter->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(o)) {
      m_parentMenu = menu;
      break;
    }
  return m_parentMenu != nullptr;
}

void TRecentMenu::AddAll() {
  if (!SetupOK()) return;
  const std::vector<std::string>& items = m_files.Items();
  // The item that follows the entries and the separator keeps them in place.
  QList<QAction*> actions = m_parentMenu->actions();
  const qsizetype after = actions.indexOf(m_addAfter);
  for (size_t i = 0; i < items.size(); ++i) {
    QAction* entry;
    if (i >= m_entries.size()) {
      entry = new QAction(this);
      const int32_t index = int32_t(i);
      connect(entry, &QAction::triggered, this, [this, index] { Clicked(index); });
      actions = m_parentMenu->actions();
      // With the anchor at index 3, entry 0 goes to 4 and entry 1 to 5. The action list is read
      // again for each insertion because it has grown, and a null position appends. Once a
      // separator exists, a new entry lands on its index and pushes it down.
      const qsizetype at = after + 1 + qsizetype(i);
      m_parentMenu->insertAction(at < actions.size() ? actions[at] : nullptr, entry);
      m_entries.push_back(entry);
    } else {
      entry = m_entries[i];
    }
    std::string caption;
    // The first nine get a digit and a Ctrl shortcut, the tenth only the mnemonic 0, later ones
    // neither.
    if (i < 9) {
      caption = "&" + std::to_string(i + 1) + " " + items[i];
      entry->setShortcut(
          WCompat::AdjustShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(i)))));
    } else {
      caption = i == 9 ? "1&0 " + items[i] : items[i];
      entry->setShortcut(QKeySequence());
    }
    if (OnGetDisplayName) OnGetDisplayName(items[i], caption);
    entry->setText(QString::fromStdString(caption));
    entry->setVisible(true);
  }
  for (size_t i = items.size(); i < m_entries.size(); ++i)
    m_entries[i]->setVisible(false);

  const bool show = m_insertSeparator && !m_entries.empty();
  if (!m_separator && show) {
    m_separator = new QAction(this);
    m_separator->setSeparator(true);
    actions = m_parentMenu->actions();
    const qsizetype at = after + 1 + qsizetype(m_entries.size());
    m_parentMenu->insertAction(at < actions.size() ? actions[at] : nullptr, m_separator);
  }
  if (m_separator) m_separator->setVisible(show);
}

void TRecentMenu::RemoveAll() {
  for (QAction* a : m_entries) {
    if (m_parentMenu) m_parentMenu->removeAction(a);
    delete a;
  }
  m_entries.clear();
  if (m_separator) {
    if (m_parentMenu) m_parentMenu->removeAction(m_separator);
    delete m_separator;
    m_separator = nullptr;
  }
}

void TRecentMenu::Clicked(int32_t index) {
  // The handler opens files: its failures must not cross the menu's frame.
  GuiCommand::Run([&] { m_files.MenuClicked(index); });
}
