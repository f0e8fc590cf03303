// The line editor over the real channel, with peers on both bases: project
// files go to the other copies of this program, every other file to the
// companion editor, and the lines window's own lines stay in this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvante/app/LineEditor.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/Observation.h"
#include "tests/wutils/IPCTestSupport.h"
#include "wutils/Detach.h"

namespace {

// A file that cannot be opened gives an empty list, so a peer that left no log shows up as a
// failed comparison in the test.
std::vector<std::string> Lines(const std::string& file) {
  std::ifstream f(file);
  std::vector<std::string> r;
  for (std::string l; std::getline(f, l);)
    r.push_back(l);
  return r;
}

// Runs two peer processes, one on each base, and records every launch request in Calls. A test
// makes its request, reads Own(), then calls Logs() once to end the peers and compare what each
// received.
class LineEditorChannel : public TIPCFixture {
protected:
  void SetUp() override {
    TIPCFixture::SetUp();
    m_cwd = std::filesystem::current_path();
    // The tests create and open files by bare name, so the working directory has to be Dir for
    // both to meet there.
    std::filesystem::current_path(Dir);
    // Kept before the hook is replaced: the new one captures this fixture and must not outlive it.
    m_saved = LineEditor::LaunchEditorHook;
    // The requests as they are made, then the real dialogue.
    LineEditor::LaunchEditorHook = [this](const std::string& f, int32_t l, const std::string& a,
                                          const std::string& b) {
      Calls.push_back({f, l, a, b});
      SlaveEdit::LaunchEditor(f, l, a, b);
    };
    ASSERT_TRUE(Program.Start({"server", IPCcompat::OrvanteBase, "?=y,s=y", Dir + "program.log"}));
    ASSERT_TRUE(Editor.Start({"server", IPCcompat::EditorBase, "?=y,s=y", Dir + "editor.log"}));
  }
  void TearDown() override {
    LineEditor::LaunchEditorHook = m_saved;
    // A test may have set this to a lambda that refers to its own local vector, so it is cleared
    // before the next test runs.
    LineForm::HighlightRowHook = nullptr;
    std::filesystem::current_path(m_cwd);
    TIPCFixture::TearDown();
  }
  // Both peers' logs once they have ended.
  std::pair<std::vector<std::string>, std::vector<std::string>> Logs() {
    // Quitting comes before reading because each peer logs the request as its last line, "quit||".
    // EXPECT rather than ASSERT lets the second peer be ended even if the first fails.
    EXPECT_TRUE(Program.Quit());
    EXPECT_TRUE(Editor.Quit());
    return {Lines(Dir + "program.log"), Lines(Dir + "editor.log")};
  }
  // Built from the working directory rather than from Dir, since the system may spell the same
  // directory differently, for example through a symbolic link.
  static std::string Here() { return std::filesystem::current_path().string() + "/"; }
  std::string Own() const {
    return IPCcompat::IPCServer() ? IPCcompat::IPCServer()->ServerID : std::string();
  }
  struct TCall {
    std::string File;
    int32_t Line;
    std::string Application, Base;
  };
  std::vector<TCall> Calls;
  TPeer Program, Editor;

private:
  std::filesystem::path m_cwd;
  decltype(LineEditor::LaunchEditorHook) m_saved;
};

} // namespace

TEST_F(LineEditorChannel, AProjectGoesToTheOtherCopies) {
  std::ofstream("p.ovt") << "<Mixture/>\n";
  const std::string full = Here() + "p.ovt";
  LineEditor::LaunchLineEditor("p.ovt", 5);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Application, Detach::ApplicationExecutable());
  EXPECT_EQ(Calls[0].Base, IPCcompat::OrvanteBase);
  const std::string own = Own();
  const auto [program, editor] = Logs();
  EXPECT_EQ(program,
            (std::vector<std::string>{"?|" + own + "|" + full, "load|" + full + "|5", "quit||"}));
  EXPECT_EQ(editor, std::vector<std::string>{"quit||"});
}

TEST_F(LineEditorChannel, AnyOtherFileGoesToTheEditor) {
  std::ofstream("x.lin") << "1 2\n";
  const std::string full = Here() + "x.lin";
  LineEditor::LaunchLineEditor("x.lin", 12);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Application, "");
  EXPECT_EQ(Calls[0].Base, "");
  const std::string own = Own();
  const auto [program, editor] = Logs();
  EXPECT_EQ(program, std::vector<std::string>{"quit||"});
  EXPECT_EQ(editor,
            (std::vector<std::string>{"?|" + own + "|" + full, "load|" + full + "|12", "quit||"}));
}

TEST_F(LineEditorChannel, AnObservationOpensItsSourceLine) {
  std::ofstream("obs.lin") << "1 2\n";
  std::vector<int32_t> rows;
  LineForm::HighlightRowHook = [&](int32_t row) { rows.push_back(row); };
  TObservation o;
  for (const char* source : {"<Linelist>", "<clipboard>", ""}) {
    o.Source = source;
    o.LineNumber = 7;
    LineEditor::EditObservation(o);
  }
  // Three calls give one row, 7, so just one of the sources highlights a row, and none of them
  // launches an editor.
  EXPECT_EQ(rows, std::vector<int32_t>{7});
  EXPECT_TRUE(Calls.empty());
  o.Source = "obs.lin";
  o.LineNumber = 12;
  LineEditor::EditObservation(o);
  const auto [program, editor] = Logs();
  // The three entries are query, load and quit; the size must hold before editor[1] is read.
  ASSERT_EQ(editor.size(), 3u);
  EXPECT_EQ(editor[1], "load|" + Here() + "obs.lin|12");
  EXPECT_EQ(program, std::vector<std::string>{"quit||"});
}
