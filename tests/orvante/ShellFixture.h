// Test helpers of the application shell: a fresh folder per test (the
// settings file, the log file and the project files go there) and small
// project files written as text.
#pragma once

#include <fstream>
#include <string>
#include <unistd.h>

#include <filesystem>

// A fresh folder, removed with everything in it at the end; the current
// folder is restored too, since opening and importing files change it.
class TTempFolder {
public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvshellXXXXXX").string();
    Path = mkdtemp(pattern.data()) ? pattern : std::string();
    m_start = std::filesystem::current_path();
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::current_path(m_start, ec);
    std::filesystem::remove_all(Path, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string File(const std::string& name) const { return Path + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
    std::ofstream(File(name), std::ios::binary) << text;
    return File(name);
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string Path;

private:
  std::filesystem::path m_start;
};

// A small project: an empty mixture with a comment (so it has some content).
inline const char* const kSmallProject =
    "<?xml version=\"1.0\"?>\n<Mixture Name=\"p\" Comment=\"small\"/>\n";
