// The list of files most recently used, most recent first, kept between runs
// in a section of a per-user settings file ("F0=" the newest, "F1=" ...).
// The menu that shows the entries belongs to the window layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TRecentFiles {
public:
  TRecentFiles() = default;
  // Saves the list.
  ~TRecentFiles();
  TRecentFiles(const TRecentFiles&) = delete;
  TRecentFiles& operator=(const TRecentFiles&) = delete;

  // The settings file is "." + AutoSaveName in the user's home folder; an
  // empty name or key keeps the list for the run only.
  std::string AutoSaveName;
  std::string AutoSaveKey = "MRU Items";
  bool RemoveOnClick = true;
  // Called with the file name of a clicked entry.
  std::function<void(const std::string& fileName)> OnClick;

  const std::vector<std::string>& Items() const { return m_items; }
  int32_t MaxItems() const { return m_maxItems; }
  // Trims the oldest entries beyond the new limit (0 or less empties the list).
  void SetMaxItems(int32_t value);
  // Puts the file at the top; a listed file (letter case ignored) moves there
  // as it was stored.
  void AddItem(const std::string& fileName);
  // An entry was chosen: it leaves the list (RemoveOnClick) before OnClick
  // runs; an index out of range does nothing.
  void MenuClicked(int32_t index);
  // Read and write the section; errors of the file pass to the caller.
  void LoadFromRegistry();
  void SaveToRegistry();

  // Where the menu shows the entries; the window layer installs it.
  std::function<void(const TRecentFiles&)> OnChange;

private:
  void Changed();
  std::vector<std::string> m_items;
  int32_t m_maxItems = 5;
};
