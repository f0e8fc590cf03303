// The requests of other processes to this copy, over the real channel: the
// second process is the channel tests' peer program, acting as the editor
// or another copy that sent the request and logs our reply. Loads are held
// while a calculation or a request cycle of ours runs, and never discard
// changes without the question.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/IPCRequests.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinesFixture.h"
#include "tests/orvante/ShellFixture.h"
#include "tests/wutils/IPCTestSupport.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& file) {
  std::ifstream f(file);
  std::vector<std::string> r;
  for (std::string l; std::getline(f, l);)
    r.push_back(l);
  return r;
}

// This process's own server on the program's base, its records handed to
// the dispatcher as the main window's handler does.
class IPCRequestsTest : public TIPCFixture {
protected:
  void SetUp() override {
    TIPCFixture::SetUp();
    // Loading a project makes its folder the current one.
    cwd = fs::current_path();
    IPCcompat::StartServer(IPCcompat::OrvanteBase, false);
    server = IPCcompat::IPCServer();
    server->OnMessageQueued = [this](TIPCServer& s) {
      ++handled;
      requests->IPCHandler(s);
    };
    document = std::make_unique<TMainDocument>();
    requests = std::make_unique<TIPCRequests>(*document);
    requests->BringToFront = [this] { ++fronts; };
    requests->GotoLine = [this](int32_t line) { shown.push_back(line); };
    requests->LinesModified = [this] { return linesModified; };
    Own = server->ServerID;
    SlaveEdit::NSent = 0;
  }
  void TearDown() override {
    IPCcompat::StopServer();
    if (document && document->Mixture()) document->Mixture()->SetThisModified(false);
    requests.reset();
    document.reset();
    std::error_code ec;
    fs::current_path(cwd, ec);
    TIPCFixture::TearDown();
  }
  // Sends a request to our own server as the peer would, and serves our
  // pipe until the dispatcher has seen it.
  void Request(const std::string& a, const std::string& b, const std::string& c) {
    const int before = handled;
    IPCcompat::Send3(Own, a, b, c);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handled == before && std::chrono::steady_clock::now() < end)
      server->PeekMessage(10, false);
    ASSERT_GT(handled, before);
  }
  std::string Project(const std::string& name) {
    const std::string file = Dir + name;
    std::ofstream(file) << kSmallProject;
    return file;
  }
  // Loads the project as the document's own and leaves it unmodified.
  void Open(const std::string& file) {
    document->LoadFile(file, false);
    document->Mixture()->SetThisModified(false);
  }
  // A change that a reloaded file shows.
  void Change() {
    TMixture* m = document->Mixture();
    m->SetFlag(TMixture::sAutoReplot, !m->GetFlag(TMixture::sAutoReplot));
    ASSERT_TRUE(m->Modified());
  }

  fs::path cwd;
  TIPCServer* server = nullptr;
  int handled = 0, fronts = 0;
  bool linesModified = false;
  std::vector<int32_t> shown;
  std::unique_ptr<TMainDocument> document;
  std::unique_ptr<TIPCRequests> requests;
  std::string Own;
};

} // namespace

TEST_F(IPCRequestsTest, QueryAnswersForTheExactFileNameOnly) {
  const std::string file = Project("Proj.ovt");
  std::string upper = file;
  upper.replace(upper.size() - 8, 4, "PROJ");
  TPeer peer;
  ASSERT_TRUE(peer.Start({"server", IPCcompat::EditorBase, "none", Dir + "peer.log"}));
  // Untitled first: its empty name matches no request, not even an empty one.
  Request("?", peer.ID, "");
  Open(file);
  Request("?", peer.ID, file);
  Request("?", peer.ID, upper);
  Request("zzz", peer.ID, file);
  ASSERT_TRUE(peer.Quit());
  EXPECT_EQ(Lines(Dir + "peer.log"),
            (std::vector<std::string>{"n|" + Own + "|", "y|" + Own + "|" + file,
                                      "n|" + Own + "|" + upper, "quit||"}));
}

TEST_F(IPCRequestsTest, SaveWritesOnlyATitledProjectWithChanges) {
  struct TCase {
    const char* Name;
    bool Titled, ModelChanged, LinesChanged, OwnID, Busy;
    const char* Reply;
    bool Written;
  };
  const TCase cases[] = {
      {"nothing modified", true, false, false, false, false, "y", false},
      {"model modified", true, true, false, false, false, "y", true},
      {"only the lines window modified", true, false, true, false, false, "y", true},
      {"untitled and modified", false, true, false, false, false, "n", false},
      {"our own id", true, true, false, true, false, "y", false},
      {"busy flag held", true, true, false, false, true, "n", false},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Project("save" + std::to_string(++n) + ".ovt");
    const std::string before = TTempFolder::Read(file);
    Open(file);
    const bool autoReplot = document->Mixture()->GetFlag(TMixture::sAutoReplot);
    if (!c.Titled) document->SetName("");
    if (c.ModelChanged) Change();
    linesModified = c.LinesChanged;
    fronts = 0;
    TPeer peer;
    const std::string peerLog = Dir + "peer" + std::to_string(n) + ".log";
    ASSERT_TRUE(peer.Start({"server", IPCcompat::EditorBase, "none", peerLog}));
    const std::string requester = c.OwnID ? Own : peer.ID;
    SlaveEdit::NSent = 1;
    if (c.Busy) {
      ASSERT_FALSE(Global::BeginCalculation(false));
    }
    LogCapture log;
    Request("s", requester, "data");
    if (c.Busy) Global::EndCalculation();
    if (c.OwnID) {
      // Our "y" comes back to our own server and only counts.
      Request("", "", ""); // a record behind it: the reply was served before
      EXPECT_EQ(SlaveEdit::NSent, 0);
    } else {
      ASSERT_TRUE(peer.Quit());
      EXPECT_EQ(Lines(peerLog),
                (std::vector<std::string>{std::string(c.Reply) + "|" + Own + "|data", "quit||"}));
    }
    EXPECT_EQ(TTempFolder::Read(file) != before, c.Written);
    EXPECT_EQ(fronts, !c.Titled ? 1 : 0);
    if (c.Written) {
      EXPECT_EQ(log.Count("Saved " + file + " at the request of " + requester), 1);
      if (c.ModelChanged) {
        TMainDocument reopened;
        reopened.LoadFile(file, false);
        EXPECT_NE(reopened.Mixture()->GetFlag(TMixture::sAutoReplot), autoReplot);
      }
    } else {
      EXPECT_EQ(log.Count("at the request of"), 0);
    }
    document->Mixture()->SetThisModified(false);
  }
  linesModified = false;
}

TEST_F(IPCRequestsTest, LoadShowsTheLineOfAWholeNumberAboveZero) {
  struct TCase {
    const char* Line;
    std::vector<int32_t> Shown;
  };
  for (const TCase& c :
       {TCase{"12", {12}}, TCase{"0", {}}, TCase{"abc", {}}, TCase{"-3", {}}, TCase{"12x", {}}}) {
    SCOPED_TRACE(c.Line);
    const std::string file = Project(std::string("load") + c.Line + ".ovt");
    shown.clear();
    fronts = 0;
    int idle = 0;
    requests->RequestIdle = [&] { ++idle; };
    Request("load", file, c.Line);
    // Never inside the handler: it runs from the idle update.
    EXPECT_TRUE(document->FileName.empty() || document->FileName != file);
    EXPECT_EQ(idle, 1);
    EXPECT_FALSE(requests->RunHeld());
    EXPECT_EQ(document->FileName, file);
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(fronts, 1);
    document->SetName("");
  }
  EXPECT_EQ(IPCRequests::LineOf("7"), 7);
}

TEST_F(IPCRequestsTest, LoadAsksBeforeUnsavedChangesAreLost) {
  const std::string first = Project("first.ovt"), second = Project("second.ovt");
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard);
    Open(first);
    Change();
    const std::string question =
        "ConfirmOKCancel: " + document->Mixture()->GetName() + " has changed: discard?";
    TScriptedPrompts prompts;
    prompts.Answers = {discard};
    Prompts::TScopedPrompts scope(prompts);
    requests->Handle("load", second, "5");
    requests->RunHeld();
    EXPECT_EQ(prompts.Asked, std::vector<std::string>{question});
    EXPECT_EQ(document->FileName, discard ? second : first);
    EXPECT_EQ(shown, discard ? std::vector<int32_t>{5} : std::vector<int32_t>{});
    if (!discard) {
      EXPECT_TRUE(document->Mixture()->Modified());
    }
    shown.clear();
  }
}

TEST_F(IPCRequestsTest, LoadWaitsForTheCalculationAndForOurOwnWait) {
  const std::string file = Project("held.ovt");
  // The busy flag.
  const std::string earlier = Project("earlier.ovt");
  ASSERT_FALSE(Global::BeginCalculation(false));
  requests->Handle("load", earlier, "4");
  requests->Handle("load", file, "3");
  EXPECT_EQ(requests->HeldCount(), 1u); // the last one replaces what was held
  EXPECT_TRUE(requests->RunHeld());
  EXPECT_TRUE(document->FileName.empty());
  Global::EndCalculation();
  EXPECT_FALSE(requests->RunHeld());
  EXPECT_EQ(document->FileName, file);
  EXPECT_EQ(shown, std::vector<int32_t>{3});
  shown.clear();
  document->SetName("");

  // A request cycle of ours: a "load" that comes during it runs after it.
  TPeer editor;
  ASSERT_TRUE(editor.Start({"server", IPCcompat::EditorBase, "s=y,delay=100", Dir + "e.log"}));
  bool heldInside = false;
  SlaveEdit::SetProcessMessages([&](int ms) {
    if (requests->HeldCount() == 0) {
      requests->Handle("load", file, "3");
      heldInside = requests->RunHeld() && document->FileName.empty();
    }
    server->PeekMessage(ms, false);
  });
  EXPECT_TRUE(SlaveEdit::SaveAllWindows(IPCcompat::OrvanteBase));
  SlaveEdit::SetProcessMessages(nullptr);
  EXPECT_TRUE(heldInside);
  EXPECT_FALSE(requests->RunHeld());
  EXPECT_EQ(document->FileName, file);
}

TEST_F(IPCRequestsTest, AFailedLoadShowsTheErrorAndKeepsTheProject) {
  const std::string good = Project("good.ovt");
  const std::string bad = Dir + "bad.ovt";
  std::ofstream(bad) << "<?xml version=\"1.0\"?>\n<NoMixture";
  Open(good);
  Change();
  TMixture* before = document->Mixture();
  TScriptedPrompts prompts;
  prompts.Answers = {true};
  Prompts::TScopedPrompts scope(prompts);
  requests->Handle("load", bad, "2");
  requests->RunHeld();
  ASSERT_EQ(prompts.Asked.size(), 2u);
  EXPECT_EQ(prompts.Asked[1].rfind("ErrorBox: ", 0), 0u) << prompts.Asked[1];
  EXPECT_EQ(document->Mixture(), before);
  EXPECT_EQ(document->FileName, good);
  EXPECT_TRUE(before->Modified()); // the discard was for a project that did not come
  EXPECT_TRUE(shown.empty());
}

TEST_F(IPCRequestsTest, RepliesGoToTheRequestCycle) {
  SlaveEdit::NSent = 2;
  Request("y", "quillet_tester-3", "");
  EXPECT_EQ(SlaveEdit::NSent, 1);
  Request("n", "quillet_tester-4", "");
  EXPECT_EQ(SlaveEdit::NSent, 0);
}

// The default GotoLine: the lines window's model highlights the row, and
// the plot is centred on its line only when the mixture replots itself.
TEST(IPCRequestsGotoLine, HighlightsTheRowAndCentresWhenReplotting) {
  LinesFixture::TProject p;
  LinesFixture::Append(p.Model,
                       {LinesFixture::Plain(11.5, 1, "a"), LinesFixture::Plain(23.0, 1, "b")});
  TIPCRequests requests(p.Doc);
  LineWindow::WindowModelHook = [&] { return &p.Model; };
  std::vector<double> centred;
  PlotForm::CentrePlotHook = [&](double x, TResonanceUnits) { centred.push_back(x); };
  for (bool autoReplot : {false, true}) {
    p.Mix->SetFlag(TMixture::sAutoReplot, autoReplot);
    centred.clear();
    requests.GotoLine(2);
    EXPECT_EQ(p.Model.CurrentRow, 2);
    EXPECT_EQ(centred, autoReplot ? std::vector<double>{23.0} : std::vector<double>{});
  }
  requests.GotoLine(0);
  requests.GotoLine(9); // beyond the list: nothing to centre on
  EXPECT_EQ(centred, std::vector<double>{23.0});
  LineWindow::WindowModelHook = nullptr;
  PlotForm::CentrePlotHook = nullptr;
}
