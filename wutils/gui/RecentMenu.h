// The menu side of the recent-files list: numbered entries after a given
// item of a menu ("&1 " ... "&9 " with Ctrl+1 ... Ctrl+9, "1&0 ", then the
// bare names), a separator of their own after them, a click handed back to
// the list. The entries follow every change of the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QObject>

class QAction;
class QMenu;
class TRecentFiles;

class TRecentMenu : public QObject {
  Q_OBJECT
public:
  // Follows the list from now on (its OnChange); owner frees the menu side.
  TRecentMenu(TRecentFiles& files, QObject* owner = nullptr);
  ~TRecentMenu() override;

  // The entries go into this item's menu, directly after it.
  void SetAddAfter(QAction* item);
  QAction* AddAfter() const { return m_addAfter; }
  bool InsertSeparator() const { return m_insertSeparator; }
  void SetInsertSeparator(bool value);
  // May rewrite the caption made for a file.
  std::function<void(const std::string& fileName, std::string& displayName)> OnGetDisplayName;

  // Whether the menu can be touched: an item to follow that sits in a menu.
  bool SetupOK();
  // Brings the menu into line with the list; hidden entries stay for reuse.
  void AddAll();
  // Takes the entries and the separator out of the menu.
  void RemoveAll();
  // The entry items made so far (some may be hidden), and the separator.
  const std::vector<QAction*>& Entries() const { return m_entries; }
  QAction* Separator() const { return m_separator; }

private:
  void Clicked(int32_t index);
  TRecentFiles& m_files;
  QAction* m_addAfter = nullptr;
  QMenu* m_parentMenu = nullptr;
  std::vector<QAction*> m_entries;
  QAction* m_separator = nullptr;
  bool m_insertSeparator = true;
};
