/*
 * Keeps the recent-file list in step with a settings section and with whoever listens through
 * OnChange. Changes go through Changed, so the listener sees the finished list; loading replaces
 * the list and the destructor writes it back.
 */
#include "wutils/Recent.h"

#include "utils/RunTime.h"
#include "utils/UCompat.h"

TRecentFiles::~TRecentFiles() {
  try {
    SaveToRegistry();
  } catch (...) {
    // A settings file that cannot be written must not end the program.
  }
}

void TRecentFiles::Changed() {
  if (OnChange) OnChange(*this);
}

void TRecentFiles::SetMaxItems(int32_t value) {
  m_maxItems = value;
  // A negative limit counts as 0; converted directly to size_t it would become huge and trim
  // nothing.
  const size_t keep = value > 0 ? size_t(value) : 0;
  if (m_items.size() > keep) m_items.resize(keep);
  Changed();
}

void TRecentFiles::AddItem(const std::string& fileName) {
  size_t i = 0;
  while (i < m_items.size() && !SameText(m_items[i], fileName))
    ++i;
  if (i < m_items.size()) {
    std::string kept = std::move(m_items[i]);
    m_items.erase(m_items.begin() + std::ptrdiff_t(i));
    m_items.insert(m_items.begin(), std::move(kept));
  } else {
    m_items.insert(m_items.begin(), fileName);
  }
  // Setting the same limit again trims the entry pushed off the end and notifies once.
  SetMaxItems(m_maxItems);
}

void TRecentFiles::MenuClicked(int32_t index) {
  if (index < 0 || size_t(index) >= m_items.size()) return;
  // A copy, because the erase below destroys the entry and OnClick may change the list.
  const std::string name = m_items[size_t(index)];
  if (RemoveOnClick) {
    m_items.erase(m_items.begin() + index);
    Changed();
  }
  if (OnClick) OnClick(name);
}

void TRecentFiles::LoadFromRegistry() {
  if (AutoSaveName.empty() || AutoSaveKey.empty()) return;
  m_items.clear();
  TStringList lines;
  {
    std::unique_ptr<TCustomIniFile> ini = UCompat::GetIniFile(AutoSaveName, false);
    ini->ReadSectionValues(AutoSaveKey, lines);
  }
  // The keys only keep the order; a line without a file name is no entry.
  for (const std::string& line : lines.Items()) {
    // Only the first equals sign splits: "F0=/a=b.txt" gives "/a=b.txt".
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 == line.size()) continue;
    m_items.push_back(line.substr(eq + 1));
  }
  Changed();
}

void TRecentFiles::SaveToRegistry() {
  if (AutoSaveName.empty() || AutoSaveKey.empty()) return;
  std::unique_ptr<TCustomIniFile> ini = UCompat::GetIniFile(AutoSaveName, false);
  // Without this, a list that has shrunk would leave its old higher keys behind.
  ini->EraseSection(AutoSaveKey);
  for (size_t i = 0; i < m_items.size(); ++i)
    ini->WriteString(AutoSaveKey, "F" + IntToStr(int64_t(i)), m_items[i]);
  ini->UpdateFile();
}
