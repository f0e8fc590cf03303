// The shell's settings file goes to $HOME: the tests of this program get a
// fresh home (and temporary folder) before anything reads the variable, so
// no test touches the real one.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct TFreshHome {
  TFreshHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvhomeXXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    ::setenv("HOME", pattern.c_str(), 1);
    ::setenv("TMPDIR", pattern.c_str(), 1);
    Path = pattern;
  }
  ~TFreshHome() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
  std::string Path;
};

// Made before main, so before the first read of HOME.
const TFreshHome g_home;

} // namespace
