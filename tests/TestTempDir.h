// Each test process gets a temporary folder of its own, named by
// testing::TempDir() through TEST_TMPDIR, and removed at its end: CTest runs
// a test on its own and again inside a shuffled shard at the same time, and
// fixed file names in one shared /tmp let the two runs overwrite each other.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TTestTempDir {
public:
  TTestTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvante_test.XXXXXX").string();
    if (mkdtemp(pattern.data())) {
      m_path = pattern;
      setenv("TEST_TMPDIR", m_path.c_str(), 1);
    }
  }
  ~TTestTempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TTestTempDir(const TTestTempDir&) = delete;
  TTestTempDir& operator=(const TTestTempDir&) = delete;

private:
  std::string m_path;
};
