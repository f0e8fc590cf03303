// A fresh home and temporary folder for one test: the program reads HOME
// once (the test main gives the process a home of its own), so the
// settings file there is removed before and after the test; TMPDIR is a
// folder of the test's own. The current folder comes back at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "utils/UCompat.h"

class TFreshHome {
public:
  TFreshHome() {
    static int count = 0;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("home");
    Root = std::filesystem::path(testing::TempDir()) / (name + "." + std::to_string(++count));
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Root / "tmp");
    m_tmp = Get("TMPDIR");
    setenv("TMPDIR", (Root / "tmp").c_str(), 1);
    std::error_code ec;
    std::filesystem::remove(Home() / ".Orvante", ec);
    m_cwd = std::filesystem::current_path();
  }
  ~TFreshHome() {
    std::error_code ec;
    std::filesystem::current_path(m_cwd, ec);
    Put("TMPDIR", m_tmp);
    std::filesystem::remove(Home() / ".Orvante", ec);
    std::filesystem::remove_all(Root, ec);
  }
  TFreshHome(const TFreshHome&) = delete;
  TFreshHome& operator=(const TFreshHome&) = delete;

  std::filesystem::path Home() const { return UCompat::ApplicationSettingsDir(); }
  // A folder of the test's own for its files.
  std::filesystem::path Folder(const std::string& name) const {
    std::filesystem::create_directories(Root / name);
    return Root / name;
  }
  std::filesystem::path Root;

private:
  static std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void Put(const char* name, const std::optional<std::string>& v) {
    if (v)
      setenv(name, v->c_str(), 1);
    else
      unsetenv(name);
  }
  std::optional<std::string> m_tmp;
  std::filesystem::path m_cwd;
};
