// Whether an export left its partial file (<target>.<pid>.part) behind.
#pragma once

#include <filesystem>
#include <string>

// True when a partial file of the target is left in its folder.
inline bool PartialLeft(const std::string& target) {
  const std::filesystem::path t(target);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(t.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    const std::string stem = t.filename().string() + ".";
    if (name.rfind(stem, 0) == 0 && name.size() > 5 &&
        name.compare(name.size() - 5, 5, ".part") == 0)
      return true;
  }
  return false;
}
