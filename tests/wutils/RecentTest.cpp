// The recent-files list and its section of the per-user settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "utils/UCompat.h"
#include "wutils/Recent.h"

namespace {

// The settings file lives in $HOME: this program gets a fresh one before
// anything reads the variable.
struct TFreshHome {
  TFreshHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvrecentXXXXXX").string();
    if (mkdtemp(pattern.data())) {
      ::setenv("HOME", pattern.c_str(), 1);
      Path = pattern;
    }
  }
  ~TFreshHome() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
  std::string Path;
};
const TFreshHome g_home;

std::string SettingsText(const std::string& name) {
  std::ifstream in(UCompat::ApplicationSettingsDir() + "/." + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RecentTest, ListKeepsTenEntriesMostRecentFirstAndSavesTheirSection) {
  ASSERT_EQ(UCompat::ApplicationSettingsDir(), g_home.Path);
  const std::string name = "RecentTest1";
  { std::ofstream(g_home.Path + "/." + name) << "[Other]\nKey=Value\n"; }
  {
    TRecentFiles r;
    r.AutoSaveName = name;
    r.SetMaxItems(10);
    r.AddItem("/data/A.ovt");
    r.AddItem("/data/b.ovt");
    r.AddItem("/DATA/a.OVT"); // listed: moves to the top as stored
    ASSERT_EQ(r.Items().size(), 2u);
    EXPECT_EQ(r.Items()[0], "/data/A.ovt");
    for (int i = 0; i < 10; ++i)
      r.AddItem("/data/f" + std::to_string(i) + ".ovt");
    ASSERT_EQ(r.Items().size(), 10u); // the two oldest are gone
    EXPECT_EQ(r.Items().front(), "/data/f9.ovt");
    EXPECT_EQ(r.Items().back(), "/data/f0.ovt");
    r.SaveToRegistry();
  }
  const std::string text = SettingsText(name);
  EXPECT_NE(text.find("[Other]"), std::string::npos) << text; // other sections are kept
  EXPECT_NE(text.find("Key=Value"), std::string::npos);
  EXPECT_NE(text.find("[MRU Items]"), std::string::npos);
  EXPECT_NE(text.find("F0=/data/f9.ovt"), std::string::npos);
  EXPECT_NE(text.find("F9=/data/f0.ovt"), std::string::npos);
  EXPECT_EQ(text.find("F10="), std::string::npos);
  EXPECT_EQ(text.find("A.ovt"), std::string::npos);

  TRecentFiles back;
  back.AutoSaveName = name;
  back.LoadFromRegistry();
  ASSERT_EQ(back.Items().size(), 10u);
  EXPECT_EQ(back.Items()[0], "/data/f9.ovt");

  // A click takes the entry out before the handler runs; out of range does nothing.
  std::string clicked;
  back.OnClick = [&](const std::string& f) {
    clicked = f;
    EXPECT_EQ(back.Items().size(), 9u);
  };
  back.MenuClicked(1);
  EXPECT_EQ(clicked, "/data/f8.ovt");
  back.MenuClicked(9);
  EXPECT_EQ(back.Items().size(), 9u);

  // An empty list removes the section.
  back.SetMaxItems(0);
  back.SaveToRegistry();
  const std::string emptied = SettingsText(name);
  EXPECT_EQ(emptied.find("[MRU Items]"), std::string::npos) << emptied;
  EXPECT_NE(emptied.find("Key=Value"), std::string::npos);
}

TEST(RecentTest, WithoutASettingsNameNothingIsReadOrWritten) {
  auto files = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(g_home.Path))
      ++n;
    return n;
  };
  const int before = files();
  {
    TRecentFiles r;
    r.AddItem("/x/y.ovt");
    r.SaveToRegistry();
    r.LoadFromRegistry();
    EXPECT_EQ(r.Items().size(), 1u);
  }
  EXPECT_EQ(files(), before);
}

} // namespace
