// The command line's plot exports and plot checks on the CO sample, run as
// orvante-cli in a fresh home: what is written, what is refused, and that a
// failing or unknown command leaves no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/orvante/PartialFile.h"
#include "tests/orvante/RunCli.h"

namespace {

using TBlocks = std::vector<std::vector<std::pair<double, double>>>;

// Blocks of "x<tab>y" rows separated by empty lines; false when a row is
// anything else.
bool ReadBlocks(const std::string& text, TBlocks& blocks) {
  blocks.assign(1, {});
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (!blocks.back().empty()) blocks.emplace_back();
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos) return false;
    size_t used = 0;
    const double x = std::stod(line.substr(0, tab), &used);
    if (used != tab) return false;
    const double y = std::stod(line.substr(tab + 1), &used);
    if (used != line.size() - tab - 1) return false;
    blocks.back().emplace_back(x, y);
  }
  if (blocks.back().empty()) blocks.pop_back();
  return true;
}

struct CliPlotTest : testing::Test {
  void SetUp() override {
    project = TTempFolder::Read(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt");
    ASSERT_FALSE(project.empty());
    dir.Write("co.ovt", project);
    std::string scan, other;
    for (int i = 0; i < 50; ++i)
      scan += std::to_string(i * 2.0) + " " + std::to_string((i % 5) * 0.1) + "\n";
    for (int i = 0; i < 30; ++i)
      other += std::to_string(i * 3.0) + " " + std::to_string((i % 3) * 0.2) + "\n";
    dir.Write("scan.txt", scan);
    dir.Write("b.txt", other);
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir.File(name)); }
  TTempFolder dir;
  std::string project;
};

TEST_F(CliPlotTest, PlotWritesThePlottedPoints) {
  TRun r = RunCli(dir, {"--plot", "co.ovt", "out.txt"});
  ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
  TBlocks alone;
  ASSERT_TRUE(ReadBlocks(TTempFolder::Read(dir.File("out.txt")), alone));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_GT(alone[0].size(), 2u);

  // An overlay's trace is a block of its own beside the spectrum's (drawn
  // first: the overlays are laid out before the spectrum).
  r = RunCli(dir, {"--plot", "co.ovt", "scan.txt", "with.txt"});
  ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
  TBlocks with;
  ASSERT_TRUE(ReadBlocks(TTempFolder::Read(dir.File("with.txt")), with));
  ASSERT_EQ(with.size(), 2u);
  EXPECT_EQ(with[1], alone[0]);
  ASSERT_EQ(with[0].size(), 50u);
  EXPECT_DOUBLE_EQ(with[0][3].first, 6);
  EXPECT_DOUBLE_EQ(with[0][3].second, 0.3);
  EXPECT_FALSE(PartialLeft(dir.File("with.txt")));
}

TEST_F(CliPlotTest, RefusedPlotFiles) {
  struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--plot", "co.ovt"}, "Expecting at least 2 filenames"},
      {{"--plot", "co.ovt", "co.ovt"}, "Plot file co.ovt is one of the input files"},
      {{"--plot", "co.ovt", "scan.txt", "./scan.txt"},
       "Plot file ./scan.txt is one of the input files"},
      {{"--eplot", "co.ovt"}, "Expecting at least 2 filenames"},
  };
  for (const auto& c : cases) {
    const TRun r = RunCli(dir, c.words);
    EXPECT_EQ(r.Code, 1) << c.message;
    EXPECT_NE((r.Out + r.Err).find(c.message), std::string::npos) << r.Out << r.Err;
    EXPECT_EQ(TTempFolder::Read(dir.File("co.ovt")), project) << c.message;
  }
}

TEST_F(CliPlotTest, VectorExportUsesItsCanvas) {
  const TRun r = RunCli(dir, {"--plot", "co.ovt", "out.svg"});
  ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
  const std::string svg = TTempFolder::Read(dir.File("out.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST_F(CliPlotTest, PlotCheckAgainstAWrittenReference) {
  ASSERT_EQ(RunCli(dir, {"--plot", "co.ovt", "ref.txt"}).Code, 0);
  TRun r = RunCli(dir, {"--testplot", "co.ovt", "ref.txt"});
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("OK ("), std::string::npos) << r.Out;

  // One value moved: a failure line and exit code 1.
  std::string text = TTempFolder::Read(dir.File("ref.txt"));
  const size_t row = text.find('\n') + 1;
  const size_t tab = text.find('\t', row);
  text.replace(tab + 1, text.find('\n', tab) - tab - 1, "12345");
  dir.Write("moved.txt", text);
  r = RunCli(dir, {"--testplot", "co.ovt", "moved.txt"});
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_NE(r.Out.find("1 failure(s) out of"), std::string::npos) << r.Out;

  // Overlays after the reference are opened first; no word is left over.
  ASSERT_EQ(RunCli(dir, {"--plot", "co.ovt", "scan.txt", "b.txt", "ref2.txt"}).Code, 0);
  r = RunCli(dir, {"--testplot", "co.ovt", "ref2.txt", "scan.txt", "b.txt"});
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("OK ("), std::string::npos) << r.Out;
}

TEST_F(CliPlotTest, LevelPlotAndItsCheckAndUnknownWordsOpenNothing) {
  // Without stored settings the plot takes the level window's design values.
  TRun r = RunCli(dir, {"--eplot", "co.ovt", "levels.txt"});
  ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
  const std::string levels = TTempFolder::Read(dir.File("levels.txt"));
  EXPECT_NE(levels.find('\t'), std::string::npos) << levels;
  EXPECT_FALSE(PartialLeft(dir.File("levels.txt")));
  r = RunCli(dir, {"--testeplot", "co.ovt", "levels.txt"});
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("OK ("), std::string::npos) << r.Out;

  r = RunCli(dir, {"--nosuch", "co.ovt", "out.txt"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE((r.Out + r.Err).find("Bad test:--nosuch"), std::string::npos) << r.Out;
  EXPECT_FALSE(Exists("out.txt"));
}

} // namespace
