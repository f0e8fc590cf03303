// The main window's File menu over the document: open, merge, save, the
// importer table, the New items, the recent files, "Ano&ther", the hidden
// "Save Arrangement", closing without losing work, the busy gate, the
// keyboard and the hints. Every question is answered by scripted prompts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "orvante/app/Main.h"
#include "orvante/app/Settings.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/MainMenus.h"
#include "orvante/import/SampleMols.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/HelpForm.h"
#include "wutils/gui/RecentMenu.h"
#include "wutils/gui/WCompat.h"

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a caller that must tell
// the two cases apart has to check for existence itself.
std::string Read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content. The stream closes on return, so the text is on disk before the
// program under test opens the file.
void Write(const fs::path& p, const std::string& text) {
  std::ofstream out(p);
  out << text;
}

std::string Sample() {
  return Read(fs::path(ORVANTE_SAMPLES_DIR) / "co.ovt");
}

// One HITRAN record of the 160-character layout: CO, v = 1 <- 0.
std::string HitranRecord(double nu, double s, double e, char branch, int j) {
  // The field widths add up to 67 characters: 2 + 1 + 12 + 10 + 10 + 5 + 5 + 10 + 4 + 8. A value
  // too wide for its field would push every later column out of place.
  char head[128];
  std::snprintf(head, sizeof head, "%2d%1d%12.6f%10.3E%10.3E%5.3f%5.3f%10.4f%4.2f%8.5f", 5, 1, nu,
                s, 30.0, 0.05, 0.06, e, 0.75, -0.001);
  char local[32];
  // Five blanks, the branch letter, three digits and six blanks make exactly 15 characters, so the
  // padding computed below is zero. This holds only while j fits in three characters; a longer one
  // would make that unsigned subtraction wrap.
  std::snprintf(local, sizeof local, "     %c%3d      ", branch, j);
  std::string r = head;
  // These 45 characters bring the record to 112; the local part takes it to 127, the next piece to
  // 146 and the two weights to 160.
  r += std::string(14, ' ') + "1" + std::string(14, ' ') + "0" + std::string(15, ' ');
  r += std::string(local) + std::string(15 - std::string(local).size(), ' ');
  r += "344444" + std::string(12, ' ') + " ";
  char g[32];
  // The weights are 2J + 1 for the upper and then the lower level, with j the lower J. An R line
  // from j = 0 gives 3 and 1, a P line from j = 1 gives 1 and 3.
  std::snprintf(g, sizeof g, "%7.1f%7.1f", double(2 * (j + (branch == 'R' ? 1 : -1)) + 1),
                double(2 * j + 1));
  return r + g;
}

// Each test gets its own home folder, document and main window. Dialogs and message boxes go to
// the scripted prompts: a test queues answers in Files, FileLists or Answers, triggers a menu item
// by name, then reads Asked and Dialogs to see what was put to the user.
class MainFileMenu : public testing::Test {
protected:
  MainFileMenu() : installedPrompts(prompts), shell(nullptr), installedShell(shell) {
    document = std::make_unique<TMainDocument>();
    form = std::make_unique<TMainForm>(*document);
    shell.CaptionWindow = form.get();
    dir = home.Folder("projects");
  }
  // The shell's pointer to the window is cleared before the window is deleted, and the window goes
  // before the document it refers to. Clearing the modified flag means that teardown starts with
  // no unsaved change in the mixture.
  ~MainFileMenu() override {
    shell.CaptionWindow = nullptr;
    if (document->Mixture()) document->Mixture()->SetThisModified(false);
    form.reset();
    document.reset();
  }
  // An unknown name is recorded as a failure but does not stop the test, and the result is then
  // null. Trigger checks for that; code that uses the result directly relies on the name being
  // right.
  QAction* Item(const char* name) {
    QAction* a = form->Item(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  void Trigger(const char* name) {
    if (QAction* a = Item(name)) a->trigger();
  }
  fs::path Project(const std::string& name) {
    const fs::path p = dir / name;
    Write(p, Sample());
    return p;
  }

  // The declaration order matters. The scoped installers come after the objects they install, so
  // they are undone before those objects are destroyed, and the home folder, declared first,
  // outlasts everything else.
  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installedPrompts;
  TGuiShell shell;
  Global::TScopedShell installedShell;
  std::unique_ptr<TMainDocument> document;
  std::unique_ptr<TMainForm> form;
  fs::path dir;
};

} // namespace

TEST_F(MainFileMenu, OpenTakesModelsFirstAndTheObservationFileLast) {
  const fs::path b = Project("b.ovt");
  Write(dir / "a.lin", "");
  // One inner list answers one dialog. The observation file is put first on purpose: the project
  // must still become the document's file, and a.lin must end up as its observation file.
  prompts.FileLists = {{(dir / "a.lin").string(), b.string()}};
  Trigger("OpenItem");
  EXPECT_EQ(document->FileName, b.string());
  EXPECT_EQ(form->windowTitle().toStdString(), "b.ovt - ORVANTE");
  EXPECT_EQ(document->ObsFileName, (dir / "a.lin").string());
  ASSERT_FALSE(prompts.Dialogs.empty());
  EXPECT_TRUE(prompts.Dialogs.back().Options.Multiple);
  EXPECT_EQ(prompts.Dialogs.back().Options.DefaultExt, ".ovt");

  // Merging into a project that holds a molecule leaves it untitled.
  const int32_t before = document->Mixture()->NMolecules;
  // The merge below only tests the untitled rule if the project already holds a molecule, so an
  // empty sample stops the test here.
  ASSERT_GT(before, 0);
  prompts.FileLists = {{Project("more.ovt").string()}};
  Trigger("MergeFileItem");
  EXPECT_EQ(document->FileName, "");
  EXPECT_EQ(form->windowTitle().toStdString(), "ORVANTE");
  EXPECT_GE(document->Mixture()->NMolecules, before);
}

TEST_F(MainFileMenu, SaveAsRefusesOverlayNamesInAnyCase) {
  document->LoadFile(Project("p.ovt").string(), false);
  const std::string message = ".ovr files are used to save overlaid spectral data; please use "
                              "Save Overlay menu item for these";
  // The upper-case spelling shows that the extension is compared without regard to case. After
  // each refusal no file may exist and the document must keep its old name.
  for (const char* name : {"x.ovr", "x.OVR"}) {
    prompts.Asked.clear();
    prompts.Files = {(dir / name).string()};
    Trigger("SaveAsItem");
    EXPECT_FALSE(fs::exists(dir / name)) << name;
    EXPECT_EQ(document->FileName, (dir / "p.ovt").string());
    ASSERT_FALSE(prompts.Asked.empty());
    EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: " + message) << name;
  }
  prompts.Files = {(dir / "y.ovt").string()};
  Trigger("SaveAsItem");
  EXPECT_TRUE(fs::exists(dir / "y.ovt"));
  EXPECT_EQ(document->FileName, (dir / "y.ovt").string());
  EXPECT_TRUE(prompts.Dialogs.back().Options.OverwritePrompt);

  // Save of an untitled project asks for a name; a name without extension
  // gets ".ovt".
  document->SetName("");
  prompts.Asked.clear();
  prompts.Files = {(dir / "z").string()};
  Trigger("SaveItem");
  // Searching backwards from position 0 can only match at the start, so this asks whether the text
  // begins with the prefix. The first entry is the one checked because the name must be asked for
  // before anything else.
  EXPECT_EQ(prompts.Asked.front().rfind("ChooseSaveFile: ", 0), 0u) << prompts.Asked.front();
  EXPECT_TRUE(fs::exists(dir / "z.ovt"));
}

TEST_F(MainFileMenu, EachImporterSetsItsDialog) {
  struct TRow {
    const char* item;
    const char* ext;
    int32_t index;
  };
  // Each row gives the menu item, the default extension and the filter that is preselected.
  // Importers that share a file type share the index, such as 1 for both .dat items and 2 for both
  // .par items.
  const TRow rows[] = {{"OldOrvanteItem", ".dat", 1},   {"OldVexaItem", ".dat", 1},
                       {"CALPGMfileItem", ".par", 2},   {"HitranFileItem", ".par", 2},
                       {"SpecViewfileItem", ".svw", 3}, {"JB95FileItem", ".jbw", 4},
                       {"STROTABFileItem", ".sta", 5},  {"LmatrixImportITEM", ".out", 6},
                       {"VIBCAImportItem", ".vib", 7},  {"ExoMolFileItem", ".states", 8}};
  for (const TRow& r : rows) {
    prompts.Dialogs.clear();
    prompts.FileLists = {{}}; // cancelled
    Trigger(r.item);
    ASSERT_EQ(prompts.Dialogs.size(), 1u) << r.item;
    EXPECT_EQ(prompts.Dialogs[0].Options.DefaultExt, r.ext) << r.item;
    EXPECT_EQ(prompts.Dialogs[0].Options.FilterIndex, r.index) << r.item;
    const std::string& filter = prompts.Dialogs[0].Filter;
    // The same *.par;*.var pattern is labelled differently depending on the importer. Only the
    // HITRAN item shows the HITRAN label, and it must then not show the SPCAT/SPFIT one; for the
    // other items it is the other way round.
    const bool hitran = std::string(r.item) == "HitranFileItem";
    EXPECT_EQ(filter.find("|HITRAN Files (*.par;*.var)|") != std::string::npos, hitran) << r.item;
    EXPECT_EQ(filter.find("|SPCAT/SPFIT Files (*.par;*.var)|") != std::string::npos, !hitran)
        << r.item;
  }
}

TEST_F(MainFileMenu, ImportingReplacesTheProjectOrReportsAFailedImport) {
  const fs::path par = dir / "co.par";
  // Two lines that share the upper vibrational level: R(0) starts from energy 0 and P(1) from the
  // J = 1 level at 3.845.
  Write(par, HitranRecord(2147.081, 1e-19, 0, 'R', 0) + "\n" +
                 HitranRecord(2139.426, 2e-19, 3.845, 'P', 1) + "\n");
  prompts.FileLists = {{par.string()}};
  Trigger("HitranFileItem");
  // The pointer is kept so that the failed import further down can be shown to leave this very
  // mixture in place.
  TMixture* m = document->Mixture();
  ASSERT_NE(m, nullptr);
  EXPECT_GT(m->NMolecules, 0);
  EXPECT_EQ(document->FileName, "");
  EXPECT_FALSE(m->Modified());
  EXPECT_EQ(m->GetComment(), "Imported from " + par.string());

  // An import that fails: the reader's message in the box, and the project
  // as it was.
  m->SetThisModified(true);
  // This accepts discarding the modified project, so the import gets as far as reading the file.
  // The failure then comes from the reader, and not from a refused question.
  prompts.Answers = {true};
  prompts.Asked.clear();
  const fs::path vib = dir / "x.vib";
  Write(vib, "anything\n");
  prompts.FileLists = {{vib.string()}};
  Trigger("VIBCAImportItem");
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: Error reading " + vib.string() +
                                      ": Unexpected end of file after line 1");
  EXPECT_EQ(document->Mixture(), m);
  EXPECT_TRUE(m->Modified());
}

TEST_F(MainFileMenu, NewItemsStartUntitledUnchangedProjects) {
  document->LoadFile(Project("p.ovt").string(), false);
  Trigger("EmptyMixtureItem");
  EXPECT_EQ(document->Mixture()->NSpecies, 0);
  EXPECT_EQ(document->FileName, "");
  EXPECT_FALSE(document->Mixture()->Modified());

  // Each kind's item starts its ready-made model, untitled and unchanged.
  for (const char* item : {"NewLinearMoleculeItem", "AsymmetricTopItem", "SymmetricTopItem",
                           "VibrationalSpectrumItem"}) {
    TMixture* before = document->Mixture();
    Trigger(item);
    EXPECT_NE(document->Mixture(), before) << item;
    ASSERT_NE(document->Mixture()->GetSpecies(0), nullptr) << item;
    EXPECT_EQ(document->Mixture()->GetSpecies(0)->Count(), 1) << item; // one molecule
    EXPECT_EQ(document->FileName, "") << item;
    EXPECT_FALSE(document->Mixture()->Modified()) << item;
  }

  // Without its sample the item changes nothing.
  TMainForm::RegisterSample("SymmetricTop", nullptr);
  TMixture* before = document->Mixture();
  prompts.Asked.clear();
  Trigger("SymmetricTopItem");
  // The sample table belongs to the form class and not to one window, so the entry is put back
  // before the assertions, which could leave the test early and pass the gap on to later tests.
  TMainForm::RegisterSample("SymmetricTop", &SampleMols::AddSampleSymmetricTop);
  EXPECT_EQ(document->Mixture(), before);
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: Not Yet Implemented");

  bool microwaveSeen = false;
  TMainForm::RegisterSample("Linear",
                            [&](TMixture*, bool microwave) { microwaveSeen = microwave; });
  Trigger("LinearMicrowaveItem");
  TMainForm::RegisterSample("Linear", &SampleMols::AddSampleLinearMolecule);
  EXPECT_TRUE(microwaveSeen);
  EXPECT_EQ(document->Mixture()->GetEUnits(), TResonanceUnits::MHz);
  EXPECT_EQ(document->Mixture()->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits),
            TResonanceUnits::MHz);
  EXPECT_FALSE(document->Mixture()->Modified());
}

TEST_F(MainFileMenu, AnotherStartsTheProgramWithoutArguments) {
  std::vector<std::pair<std::string, std::string>> started;
  auto previous = TMainForm::Starter;
  // The replacement records the command and its arguments and reports success, so no second
  // program is started.
  TMainForm::Starter = [&](const std::string& c, const std::string& a) {
    started.emplace_back(c, a);
    return true;
  };
  Trigger("AnotherItem");
  // Starter is shared by all forms and the lambda refers to a local vector, so the old one is
  // restored before any assertion can end the test.
  TMainForm::Starter = previous;
  ASSERT_EQ(started.size(), 1u);
  EXPECT_FALSE(started[0].first.empty());
  EXPECT_EQ(started[0].second, "");
}

TEST_F(MainFileMenu, SaveArrangementShowsEveryWindowsSettingsInTheModel) {
  QWidget* previous = WCompat::MainForm();
  // The window is registered as the main form for this command only. The earlier one is put back
  // at the end, because the fixture deletes this window.
  WCompat::SetMainForm(form.get());
  Trigger("SaveArrangementItem");
  TMixture* m = document->Mixture();
  std::vector<std::string> names;
  // The model's items are of mixed types; the cast keeps just the window settings, and one of
  // these must be named "MainWindow".
  for (int32_t i = 0; i < m->Count(); ++i)
    if (auto* s = dynamic_cast<TFormSettings*>(m->GetItem(i))) names.push_back(s->GetName());
  EXPECT_NE(std::find(names.begin(), names.end(), "MainWindow"), names.end());
  WCompat::SetMainForm(previous);
}

TEST_F(MainFileMenu, RecentFilesAreNumberedSavedAndReopened) {
  std::vector<fs::path> files;
  for (int i = 0; i < 11; ++i)
    files.push_back(Project("r" + std::to_string(i) + ".ovt"));
  // Naming the document is enough to enter a file in the recent list, newest first. Eleven names
  // go in and ten are kept, so r0 drops out and entry i shows r(10 - i).
  for (const fs::path& f : files)
    document->SetName(f.string());
  // The current folder is the projects': entries show the bare name.
  const std::vector<QAction*>& entries = form->RecentMenu()->Entries();
  std::vector<std::string> captions;
  for (QAction* a : entries)
    if (a->isVisible()) captions.push_back(a->text().toStdString());
  ASSERT_EQ(captions.size(), 10u);
  EXPECT_EQ(captions[0], "&1 r10.ovt");
  EXPECT_EQ(captions[9], "1&0 r1.ovt");
  // The first entry has Ctrl+1, while the tenth has only its underlined 0 and no shortcut.
  EXPECT_EQ(entries[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
  EXPECT_TRUE(entries[9]->shortcut().isEmpty());
  // Between the separator above "E&xit" and one of their own.
  const QList<QAction*> actions = form->FileMenu()->actions();
  // With ten entries, the positions after this separator are 1 to 10 for the files, 11 for the
  // list's own separator and 12 for Exit.
  const qsizetype at = actions.indexOf(Item("RecentSeparator"));
  EXPECT_EQ(actions[at + 1], entries[0]);
  EXPECT_EQ(actions[at + 11], form->RecentMenu()->Separator());
  EXPECT_EQ(actions[at + 12], Item("ExitItem"));
  // The saved section is exactly F0 to F9.
  const std::string ini = Read(home.Home() / ".Orvante");
  EXPECT_NE(ini.find("[MRU Items]"), std::string::npos) << ini;
  // The settings file stores full paths, although the menu shows bare names, and it counts from 0:
  // F0 is r10 and F9 is r1.
  EXPECT_NE(ini.find("F0=" + files[10].string()), std::string::npos) << ini;
  EXPECT_NE(ini.find("F9=" + files[1].string()), std::string::npos) << ini;
  EXPECT_EQ(ini.find("F10="), std::string::npos) << ini;

  // An entry whose file has gone reports it and stays removed.
  fs::remove(files[8]);
  prompts.Asked.clear();
  // Entry 2 is r8, the file just deleted. Once it is dropped the later ones move up, so nine
  // remain and r7 takes the third place with its number.
  entries[2]->trigger();
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: " + files[8].string() + " does not exist");
  EXPECT_EQ(document->RecentFiles.Items().size(), 9u);
  EXPECT_EQ(entries[2]->text().toStdString(), "&3 r7.ovt");

  // A calibration entry without such an item.
  document->RecentFiles.AddItem("<X Calibration>");
  prompts.Asked.clear();
  // The added name is the newest and so is entry 0. Failing to open removes it again, which is why
  // entry 0 is r10 once more in the next step.
  entries[0]->trigger();
  EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: <X Calibration> does not exist");

  // An existing project: the discard question, then it is loaded.
  document->Mixture()->SetThisModified(true);
  prompts.Answers = {true};
  prompts.Asked.clear();
  entries[0]->trigger(); // r10.ovt
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.front(), "ConfirmOKCancel: Mixture has changed: discard?");
  EXPECT_EQ(document->FileName, files[10].string());
}

TEST_F(MainFileMenu, ClosingNeverLosesAChangeWithoutAQuestion) {
  form->show();
  document->LoadFile(Project("c.ovt").string(), false);
  EXPECT_TRUE(form->close()); // unchanged: no question
  EXPECT_TRUE(prompts.Asked.empty() ||
              prompts.Asked.back().rfind("ConfirmOKCancel", 0) == std::string::npos);
  // The accepted close hid the window, so it is shown again before the refused close is tried.
  form->show();
  TMixture* m = document->Mixture();
  m->SetThisModified(true);
  prompts.Answers = {false};
  prompts.Asked.clear();
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(m->Modified());
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "ConfirmOKCancel: " + m->GetName() + " has changed: discard?");
  // With the overlays changed too both are named.
  auto overlays = std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr));
  overlays->SetName("Spectra");
  overlays->SetThisModified(true);
  // The document now owns the overlays. With both parts modified there must still be one single
  // question, naming the two and using "have" instead of "has".
  document->SetOverlays(std::move(overlays));
  prompts.Answers = {false};
  prompts.Asked.clear();
  EXPECT_FALSE(form->close());
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0],
            "ConfirmOKCancel: " + m->GetName() + " and Spectra have changed: discard?");
  // Agreeing to discard also clears the mixture's modified flag, as the last check shows.
  prompts.Answers = {true};
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(m->Modified());
}

TEST_F(MainFileMenu, WhileACalculationRunsTheModelIsLeftAlone) {
  form->show();
  // The result must be false for the test to go on. The busy state then lasts until EndCalculation
  // is called below.
  ASSERT_FALSE(Global::BeginCalculation(false));
  form->UpdateActions();
  for (const char* name :
       {"OpenItem", "SaveAsItem", "MergeFileItem", "EmptyMixtureItem", "HitranFileItem"})
    EXPECT_FALSE(Item(name)->isEnabled()) << name;
  // Exit stays enabled while the calculation runs, so the refusal has to come from the close
  // itself, with a notice and no question.
  EXPECT_TRUE(Item("ExitItem")->isEnabled());
  prompts.Asked.clear();
  EXPECT_FALSE(form->close());
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0].rfind("Inform: A calculation is in progress", 0), 0u);
  // A dropped file is refused the same way.
  const fs::path p = Project("d.ovt");
  // Sends a drag enter and then a drop, as a real drag would. Both are delivered before sendEvent
  // returns, so the local mime data outlives its use.
  auto drop = [&] {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(p.string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &event);
  };
  prompts.Asked.clear();
  drop();
  EXPECT_EQ(document->FileName, "");
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0].rfind("Inform: A calculation is in progress", 0), 0u);
  Global::EndCalculation();
  // Ending the calculation does not by itself show in the menu here; the items' enabled states are
  // refreshed by this call.
  form->UpdateActions();
  EXPECT_TRUE(Item("OpenItem")->isEnabled());
  // Dropped now, it opens as the command line would.
  drop();
  EXPECT_EQ(document->FileName, p.string());
  form->hide();
}

TEST_F(MainFileMenu, ShortcutsAndHints) {
  form->show();
  QApplication::setActiveWindow(form.get());
  // Shortcuts are matched in the active window, so the key presses must wait until the window
  // really is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  struct TKey {
    const char* item;
    Qt::Key key;
  };
  for (const TKey& k :
       {TKey{"OpenItem", Qt::Key_O}, TKey{"SaveItem", Qt::Key_S}, TKey{"MergeItem", Qt::Key_M},
        TKey{"SpectrumItem", Qt::Key_P}, TKey{"SaveArrangementItem", Qt::Key_E}}) {
    int fired = 0;
    QAction* a = Item(k.item);
    auto c = QObject::connect(a, &QAction::triggered, [&] { ++fired; });
    // An empty list and an empty name count as cancelled dialogs, so the shortcuts that open one
    // have no file to load or save. The test is only about whether the key reaches its item.
    prompts.FileLists = {{}};
    prompts.Files = {""};
    QTest::keyClick(form.get(), k.key, Qt::ControlModifier);
    // The counter lives for one pass of the loop, so the connection that refers to it has to end
    // here.
    QObject::disconnect(c);
    EXPECT_EQ(fired, 1) << k.item;
  }
  EXPECT_TRUE(document->MergeItem);
  // Plot windows left open by the key presses are deleted, except the main window itself. The loop
  // runs over a copy, so deleting a form cannot disturb the iteration.
  for (TPlotForm* f : std::vector<TPlotForm*>(PlotForm::OpenForms()))
    if (f != form.get()) delete f;
  // Every item of the menus built here carries its hint.
  for (QAction* a : form->MenuBar()->findChildren<QAction*>()) {
    // Separators, hidden or unnamed actions and submenu titles are not commands of their own, so
    // no hint is expected of them.
    if (a->isSeparator() || !a->isVisible() || a->objectName().isEmpty() || a->menu()) continue;
    EXPECT_FALSE(a->statusTip().isEmpty()) << a->objectName().toStdString();
    // Qt makes a tool tip from the caption when none is set, so comparing the two shows that the
    // hint was set for both.
    EXPECT_EQ(a->toolTip(), a->statusTip()) << a->objectName().toStdString();
  }
  form->hide();
}

TEST_F(MainFileMenu, AFailingCommandShowsItsMessageAndLeavesTheModel) {
  document->LoadFile(Project("e.ovt").string(), false);
  TMixture* m = document->Mixture();
  const int32_t species = m->NSpecies;
  // A handler that fails half-way through: the box, the model as it was.
  MainMenus::Connect(
      form->MenuBar(), "ConstantsItem", [](TMainForm&, QAction*) { throw EReportException("x"); },
      *form);
  prompts.Asked.clear();
  // The exception must not leave trigger(): it has to be caught on the way and turned into one
  // error box with its message.
  Item("ConstantsItem")->trigger();
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "ErrorBox: Orvante: x");
  EXPECT_EQ(document->Mixture(), m);
  EXPECT_EQ(m->NSpecies, species);
}

TEST_F(MainFileMenu, WithoutHelpPagesAKeywordSaysWhereTheyWereLookedFor) {
  const QString folder = TMainForm::HelpFolder();
  // The message is shown only when the index page is absent, so an installation that has the pages
  // skips the test instead of failing it.
  if (QFileInfo::exists(folder + "/index.htm")) GTEST_SKIP() << "help pages beside the program";
  prompts.Asked.clear();
  TSingleHTMLHelpDatabase::Instance()->ShowKeyword("Main Window");
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0].rfind("Inform: No help pages were found: looked in ", 0), 0u)
      << prompts.Asked[0];
  // The notice must include the folder that was searched, so the user can see where the pages are
  // expected.
  EXPECT_NE(prompts.Asked[0].find(folder.toStdString()), std::string::npos);
}
