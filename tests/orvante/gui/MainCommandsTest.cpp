// The main window's overlay, peak, clipboard, calculator, Edit, Export,
// Threads, arrangement, View-utility and Help commands, driven through the
// menu items; what they do to the project is checked headless elsewhere,
// here the menus, dialogs and windows around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QUrl>

#include "lutils/ExpPlotLoader.h"
#include "orvante/app/Main.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Progress.h"
#include "orvante/gui/BinaryImportDlg.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/LineExportOptions.h"
#include "orvante/gui/MainCommands.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/MainMenus.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/LogCapture.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/Profile.h"
#include "utils/Worker.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/HelpForm.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/PrintPrev.h"
#include "wutils/gui/ProfileForm.h"
#include "wutils/gui/QtClipboard.h"
#include "wutils/gui/Split.h"
#include "wutils/gui/WCompat.h"

namespace {

using S = TSimulation;

// Remembers the text each question of a text came with.
class TRecordingPrompts : public TScriptedPrompts {
public:
  // The offered text is noted before the base class is called, because the scripted answer comes
  // back through the same reference. An entry reads like "Calculator|2*3".
  bool AskText(const std::string& caption, const std::string& prompt, std::string& text) override {
    Offered.push_back(caption + "|" + text);
    return TScriptedPrompts::AskText(caption, prompt, text);
  }
  std::vector<std::string> Offered;
};

class MainCommands : public testing::Test {
protected:
  // No clipboard is installed and the memory one is emptied, so that nothing left by an earlier
  // test can be pasted. The window is shown and its events are run before a test begins, so that
  // commands meet a window already laid out.
  MainCommands() : installedPrompts(prompts), shell(nullptr), installedShell(shell) {
    Clipboard::SetClipboard(nullptr);
    Clipboard::MemoryClipboard().Clear();
    document = std::make_unique<TMainDocument>();
    form = std::make_unique<TMainForm>(*document);
    shell.CaptionWindow = form.get();
    shell.OnConsiderReplot = [this](bool a, bool b) { form->ConsiderReplot(a, b); };
    form->resize(900, 600);
    form->show();
    QApplication::processEvents();
  }
  // Takes things down against their dependencies: extra windows first, then the shell's links to
  // the main window, then the main window, and last the document it refers to.
  ~MainCommands() override {
    Clipboard::SetClipboard(nullptr);
    // Walks a copy of the list, so that a window leaving the list as it is deleted cannot upset
    // the loop. The main window is skipped because form owns it.
    for (TPlotForm* f : std::vector<TPlotForm*>(PlotForm::OpenForms()))
      if (f != form.get()) delete f;
    shell.CaptionWindow = nullptr;
    shell.OnConsiderReplot = nullptr;
    // The modified flags lead to the question about discarding changes. They are cleared so that
    // whatever a test left changed raises no question while things close.
    if (document->Mixture()) document->Mixture()->SetThisModified(false);
    if (document->Overlays()) document->Overlays()->SetThisModified(false);
    form.reset();
    document.reset();
  }
  // The ASSERT leaves only this helper: with an unknown name the failure is recorded and the
  // calling test runs on. Events are processed afterwards, so that work the command has posted is
  // done before the checks.
  void Trigger(const char* name) {
    QAction* a = form->Item(name);
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
    QApplication::processEvents();
  }
  // Eleven points 10 apart, with heights running 1, 2, 3, 1 and so on. For x0 = 100 they go from
  // 100 to 200, and the point at index 1 is (110, 2).
  std::string Data(const std::string& name, double x0) {
    std::string text;
    for (int i = 0; i < 11; ++i)
      text += std::to_string(x0 + 10 * i) + " " + std::to_string(1 + (i % 3)) + "\n";
    return Write(name, text);
  }
  // Binary mode keeps the bytes exactly as given, which the one-byte trace and the compared files
  // need. The stream is a temporary that closes at the end of its statement, so the file is
  // complete when its path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string file = (home.Root / name).string();
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // The document has no overlays object at all once they are cleared, and that counts as no plots.
  int32_t Plots() const { return document->Overlays() ? document->Overlays()->NPlots() : 0; }

  // Declared first and so destroyed last: the folder is there before the document and window are
  // made and outlives them. The two installers likewise follow the objects they install.
  TFreshHome home;
  TRecordingPrompts prompts;
  Prompts::TScopedPrompts installedPrompts;
  TGuiShell shell;
  Global::TScopedShell installedShell;
  std::unique_ptr<TMainDocument> document;
  std::unique_ptr<TMainForm> form;
};

} // namespace

// A restored window setting sets an item's check without a click: the
// document's flag follows it, for the File menu's checks and the Overlay
// menu's alike.
TEST_F(MainCommands, EveryCheckItemFollowsARestoredCheck) {
  const std::pair<const char*, bool TMainDocument::*> checks[] = {
      {"MergeItem", &TMainDocument::MergeItem},
      {"SavePositionsItem", &TMainDocument::SavePositionsItem},
      {"SaveSettingsItem", &TMainDocument::SaveSettingsItem},
      {"LoadPositionsItem", &TMainDocument::LoadPositionsItem},
      {"LoadSettingsItem", &TMainDocument::LoadSettingsItem},
      {"PromptOnImportItem", &TMainDocument::PromptOnImportItem},
      {"DefaulttoArbitraryUnitsItem", &TMainDocument::DefaulttoArbitraryUnitsItem},
      {"UsePeakFitterItem", &TMainDocument::UsePeakFitterItem}};
  for (const auto& [name, flag] : checks) {
    QAction* a = form->Item(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->isChecked(), document.get()->*flag) << name;
    // Takes the opposite of the present state, so the check has to change whatever the item's
    // default is; setting the same value again would prove nothing.
    const bool restored = !a->isChecked();
    a->setChecked(restored);
    EXPECT_EQ(document.get()->*flag, restored) << name;
  }
}

TEST_F(MainCommands, LoadOverlayReplacesThenAddsAndAsksBeforeChangesAreLost) {
  const std::string a = Data("a.dat", 100), b = Data("b.dat", 150), c = Data("c.dat", 200);
  // An overlay that is to go.
  prompts.FileLists = {{Data("old.dat", 0)}};
  Trigger("AddOverlayItem");
  ASSERT_EQ(Plots(), 1);
  const std::string old = document->Overlays()->GetPlot(0)->GetName();
  // Adding may have marked the overlays as changed; cleared here, the load that follows goes
  // straight to its file dialog without a question.
  document->Overlays()->SetThisModified(false);

  prompts.Dialogs.clear();
  prompts.FileLists = {{a, b, c}};
  Trigger("LoadOverlayItem");
  ASSERT_EQ(prompts.Dialogs.size(), 1u);
  const std::string& filter = prompts.Dialogs[0].Filter;
  // rfind with position 0 can match only at the very start, so this means "begins with". The tail
  // compared below is 17 characters, the length of "All Files (*.*)|*".
  EXPECT_EQ(filter.rfind("Data File (*.dat)|*.dat|Overlay File (*.ovr)|*.ovr|", 0), 0u);
  EXPECT_NE(filter.find(ExpPlotLoader::PlotLoaderFilter()), std::string::npos);
  EXPECT_EQ(filter.substr(filter.size() - 17), "All Files (*.*)|*");
  EXPECT_EQ(prompts.Dialogs[0].Options.FilterIndex, 2);
  EXPECT_TRUE(prompts.Dialogs[0].Options.Multiple);
  // Three rather than four: the old overlay was replaced, not kept beside the new ones.
  ASSERT_EQ(Plots(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_NE(document->Overlays()->GetPlot(i)->GetName(), old);
  // No species: the range is found anew, from the overlays.
  TSimulation* sim = document->Mixture()->GetSimulation(0);
  // The files cover 100 to 200, 150 to 250 and 200 to 300, so a range found from them must hold at
  // least 100 to 300.
  EXPECT_LE(sim->GetParameter(S::pFmin), 100);
  EXPECT_GE(sim->GetParameter(S::pFmax), 300);

  // Changed overlays: the question first; Cancel loads nothing.
  document->Overlays()->SetThisModified(true);
  prompts.Asked.clear();
  prompts.Answers = {false};
  // A file is held ready although the refusal should come first. Were it loaded, it would replace
  // the three plots and leave one.
  prompts.FileLists = {{a}};
  Trigger("LoadOverlayItem");
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "ConfirmOKCancel: Overlays has changed: discard?");
  EXPECT_EQ(Plots(), 3);
  // "Add Overlay..." adds every file and asks nothing.
  prompts.Asked.clear();
  // The overlays are still marked as changed from above, so the missing question is due to the
  // command and not to a clean state. Three plots and two files make five.
  prompts.FileLists = {{a, b}};
  Trigger("AddOverlayItem");
  EXPECT_EQ(Plots(), 5);
  // The file dialog leaves an entry in Asked too, so only entries that begin with "Confirm" count
  // as questions.
  EXPECT_TRUE(std::none_of(prompts.Asked.begin(), prompts.Asked.end(),
                           [](const std::string& q) { return q.rfind("Confirm", 0) == 0; }));

  // A calibration source is added as an overlay under its pseudo file name.
  QMenu* calibration = MainMenus::Menu(form->MenuBar(), "CalibrationItem");
  ASSERT_NE(calibration, nullptr);
  ASSERT_FALSE(calibration->actions().isEmpty());
  EXPECT_EQ(calibration->actions()[0]->text(), "&I2");
  calibration->actions()[0]->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Plots(), 6);
  EXPECT_TRUE(document->Overlays()->GetPlot(5)->IsCalibrationSource());
  EXPECT_EQ(document->RecentFiles.Items().front(), "<I2 Calibration>");

  // Overlays > "&Clear Overlays" (Ctrl+Delete): refused keeps, agreed frees.
  EXPECT_EQ(form->Item("ClearOverlayItem")->shortcut(), QKeySequence("Ctrl+Del"));
  document->Overlays()->SetThisModified(true);
  prompts.Answers = {false};
  Trigger("ClearOverlayItem");
  EXPECT_EQ(Plots(), 6);
  prompts.Answers = {true};
  // Commands may redraw more than once, so the tests compare the counter before and after and do
  // not expect an exact number.
  const int32_t redraws = form->RedrawCount();
  Trigger("ClearOverlayItem");
  EXPECT_EQ(document->Overlays(), nullptr);
  EXPECT_EQ(Global::GlobalOverlays(), nullptr);
  EXPECT_GT(form->RedrawCount(), redraws);
}

TEST_F(MainCommands, BinaryFileAsksBeforeChangedOverlaysAreReplaced) {
  // Hook and remembered options live outside the fixture and this test alters them, so both are
  // saved here and restored at the end.
  const BinaryImport::TOptionsHook savedHook = BinaryImport::OptionsHook;
  const TBinaryImportOptions savedOptions = BinaryImport::LastOptions();
  TBinaryImportDlg* dlg = BinaryImportDlg::MakeBinaryImportDlg();
  // Three 1-byte signed numbers: 5, -1, 127.
  const std::string raw = Write("trace.bin", std::string("\x05\xFF\x7F", 3));
  prompts.FileLists = {{Data("old.dat", 0)}};
  Trigger("AddOverlayItem");
  ASSERT_EQ(Plots(), 1);
  // The address tells whether the overlays object was replaced; a refused or cancelled import must
  // leave this very object in place.
  TOverlays* before = document->Overlays();

  // Changed overlays without "&Merge": the question first; refused, no
  // file is asked for and nothing changes.
  before->SetThisModified(true);
  prompts.Asked.clear();
  prompts.Dialogs.clear();
  prompts.Answers = {false};
  prompts.FileLists = {{raw}};
  Trigger("BinaryFileItem");
  EXPECT_EQ(prompts.Asked,
            std::vector<std::string>{"ConfirmOKCancel: Overlays has changed: discard?"});
  EXPECT_TRUE(prompts.Dialogs.empty());
  EXPECT_EQ(document->Overlays(), before);
  EXPECT_EQ(Plots(), 1);

  // Agreed, but the options cancelled: the overlays stay.
  prompts.Answers = {true};
  prompts.FileLists = {{raw}};
  // The answer has to be arranged before the command is triggered, because the trigger does not
  // return until the modal dialog is closed. Done then shows that a dialog really came up.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "Cancel");
  Trigger("BinaryFileItem");
  EXPECT_TRUE(answered->Done);
  // Dialogs was emptied before the refused attempt, which opened none, so the single entry belongs
  // to this attempt.
  ASSERT_EQ(prompts.Dialogs.size(), 1u);
  EXPECT_EQ(prompts.Dialogs[0].Options.DefaultExt, ".dat");
  EXPECT_EQ(prompts.Dialogs[0].Options.FilterIndex, 1);
  EXPECT_EQ(prompts.Dialogs[0].Filter.rfind("Data Files (*.dat)|*.dat|", 0), 0u);
  EXPECT_EQ(document->Overlays(), before);

  // OK with one byte a number: the trace replaces the overlays and is drawn.
  prompts.Answers = {true};
  prompts.FileLists = {{raw}};
  answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "OK",
                                  [&](QWidget*) { dlg->BytesPerValueSpin->SetText("1"); });
  const int32_t redraws = form->RedrawCount();
  Trigger("BinaryFileItem");
  EXPECT_TRUE(answered->Done);
  ASSERT_EQ(Plots(), 1);
  auto* trace = dynamic_cast<TExperimentalPlot*>(document->Overlays()->GetPlot(0));
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->GetName(), "trace.bin");
  // Read as signed bytes: 0x05 is 5, 0xFF is -1 and 0x7F is 127. Unsigned reading would give 255
  // in the middle.
  EXPECT_EQ(trace->Y, (std::vector<double>{5, -1, 127}));
  EXPECT_GT(form->RedrawCount(), redraws);

  // With "&Merge" nothing is asked and the trace is added.
  document->Overlays()->SetThisModified(true);
  // Set on the document directly rather than through the menu item, and put back right after the
  // command.
  document->MergeItem = true;
  prompts.Asked.clear();
  prompts.FileLists = {{raw}};
  // Accepted as the dialog stands, without setting the bytes per number, so only the number of
  // plots is checked afterwards.
  answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, "OK");
  Trigger("BinaryFileItem");
  document->MergeItem = false;
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{"ChooseOpenFiles: Import"}); // no question
  EXPECT_EQ(Plots(), 2);

  // The dialog goes before the saved hook and options are put back, so that the saved values are
  // what remains whatever freeing it does.
  BinaryImportDlg::FreeBinaryImportDlg();
  BinaryImport::OptionsHook = savedHook;
  BinaryImport::LastOptions() = savedOptions;
}

// A spectrum window's toolbar Paste reads the data in its own simulation's
// units, not in the main window's.
TEST_F(MainCommands, AWindowsToolbarPasteTakesItsOwnUnits) {
  Trigger("SpectrumItem");
  ASSERT_EQ(PlotForm::OpenForms().size(), 2u);
  TPlotForm* extra = PlotForm::OpenForms()[1];
  // The test rests on two separate simulations: only the extra window's is switched to MHz while
  // the main one keeps cm1, so the units of the pasted plot tell which was used.
  ASSERT_NE(extra->GetSimulation(), form->GetSimulation());
  extra->GetSimulation()->SetUnits(S::sPlotUnits, TResonanceUnits::MHz);
  ASSERT_EQ(form->GetSimulation()->GetUnits(S::sPlotUnits), TResonanceUnits::cm1);
  {
    const std::string text = "1 2\n2 3\n3 1\n";
    // Open only within this block, so that the clipboard is closed again before the paste command
    // reads it.
    Clipboard::TOpen open;
    Clipboard::Current().SetData(Clipboard::Current().TextFormat(), text.data(), text.size());
  }
  extra->Action(PlotForm::TCommand::cmPasteOverlay)->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Plots(), 1);
  EXPECT_EQ(document->Overlays()->GetPlot(0)->GetUnits(TPlot::sUnits), TResonanceUnits::MHz);
}

TEST_F(MainCommands, PasteAnotherReadsTheSystemClipboardsFileLists) {
  TQtClipboard qt;
  Clipboard::SetClipboard(&qt);
  // The comment "pasted" marks this project: finding it in the open mixture later proves that the
  // file was merged.
  const std::string project =
      Write("p.ovt", "<?xml version=\"1.0\"?>\n<Mixture Comment=\"pasted\"/>\n");
  const std::string data = Data("s.dat", 10);
  const std::string missing = (home.Root / "none.dat").string();
  // Repeats the path of an existing file, so that by its content the text could pass for a file
  // list; its length of 2501 bytes is what makes it data.
  std::string big;
  while (big.size() < 2501)
    big += data + "\n";
  big.resize(2501);
  struct TCase {
    const char* What;
    QString UriList; // empty: none
    QString Text;    // empty: none
    // -1 means that the number is not checked and that a load message is expected instead.
    int32_t Plots;
    bool Merged;
  };
  const QString numbers = QStringLiteral("1 2\n2 4\n3 1\n");
  // A file list counts only as a whole: in the second case the project exists, yet the missing
  // data file rules out both, and the numbers in the text are loaded as one plot.
  const TCase cases[] = {
      {"a project and a data file",
       QString::fromStdString("file://" + project + "\nfile://" + data),
       {},
       1,
       true},
      {"the second file missing: the text is data",
       QString::fromStdString("file://" + project + "\nfile://" + missing), numbers, 1, false},
      {"two absolute paths as text",
       {},
       QString::fromStdString(project + "\n" + data + "\n"),
       1,
       true},
      {"2501 bytes are data", {}, QString::fromStdString(big), -1, false},
      {"an empty clipboard", {}, {}, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts from an empty project. Otherwise a plot or the comment "pasted" from the
    // case before would satisfy the next one's checks.
    document->ClearOverlays(false);
    document->Mixture()->SetThisModified(false);
    document->EmptyMixtureItemClick();
    // Not deleted here, because setMimeData hands the object over to the clipboard.
    auto* mime = new QMimeData;
    if (!c.UriList.isEmpty()) mime->setData(QStringLiteral("text/uri-list"), c.UriList.toUtf8());
    if (!c.Text.isEmpty()) mime->setText(c.Text);
    QGuiApplication::clipboard()->setMimeData(mime);
    prompts.Asked.clear();
    // Agrees to the merge question, which the project cases ask.
    prompts.Answers = {true};
    Trigger("PasteAnotherItem");
    if (c.Plots >= 0) {
      EXPECT_EQ(Plots(), c.Plots);
    }
    EXPECT_EQ(document->Mixture()->GetComment() == "pasted", c.Merged);
    if (c.Merged) {
      EXPECT_EQ(prompts.Asked.front(),
                "ConfirmYesNo: Merge the project file " + project + " into the open project?");
    }
    if (c.Plots == 0 && !c.Merged) {
      EXPECT_TRUE(prompts.Asked.empty());
    }
    if (c.Plots == -1) { // text that is no spectrum: tried as data, and said so
      EXPECT_TRUE(std::any_of(prompts.Asked.begin(), prompts.Asked.end(), [](const std::string& q) {
        return q.find("Overlay Load from") != std::string::npos;
      }));
    }
  }

  // "&Paste" without "&Merge": the overlays' question first.
  QGuiApplication::clipboard()->setText(numbers);
  Trigger("PasteAnotherItem");
  ASSERT_GE(Plots(), 1);
  document->Overlays()->SetThisModified(true);
  const int32_t before = Plots();
  prompts.Asked.clear();
  prompts.Answers = {false};
  Trigger("PasteOverlayItem");
  EXPECT_EQ(prompts.Asked.front(), "ConfirmOKCancel: Overlays has changed: discard?");
  EXPECT_EQ(Plots(), before);
  prompts.Answers = {true};
  // Once agreed, the paste replaces what was there, so one plot remains whatever the number was
  // before.
  Trigger("PasteOverlay1Item");
  EXPECT_EQ(Plots(), 1);
  // Nothing on the clipboard: the overlays are gone all the same, and the
  // display shows it.
  QGuiApplication::clipboard()->clear();
  const int32_t redraws = form->RedrawCount();
  Trigger("PasteOverlayItem");
  EXPECT_EQ(Plots(), 0);
  EXPECT_GT(form->RedrawCount(), redraws);
}

TEST_F(MainCommands, TheCalculatorShowsItsAnswerAndOffersTheLastText) {
  // One answer for each of the four triggers below: a good expression, a broken one, a blank and a
  // cancelled question.
  prompts.Texts = {"2*3", "2*", " ", TScriptedPrompts::Cancel};
  prompts.Asked.clear();
  Trigger("CalculatorItem");
  EXPECT_EQ(prompts.Asked.back(), "Inform: 2*3 = 6");
  Trigger("CalculatorItem");
  EXPECT_EQ(prompts.Asked.back().rfind("Inform: Bad expression:2* - ", 0), 0u);
  // Something must follow the dash, but the wording of the reason is left open.
  EXPECT_GT(prompts.Asked.back().size(), std::string("Inform: Bad expression:2* - ").size());
  const size_t asked = prompts.Asked.size();
  Trigger("CalculatorItem");
  EXPECT_EQ(prompts.Asked.size(), asked + 1); // the question, no message
  Trigger("CalculatorItem");
  ASSERT_EQ(prompts.Offered.size(), 4u);
  // Offered[n] is the text shown at question n + 1, so the second question starts with the first
  // answer. A blank answer is remembered too, as the fourth question shows.
  EXPECT_EQ(prompts.Offered[1], "Calculator|2*3");
  EXPECT_EQ(prompts.Offered[3], "Calculator| ");
  EXPECT_EQ(form->Item("CalculatorItem")->shortcut(), QKeySequence("Ctrl+U"));
}

TEST_F(MainCommands, PeaksSelectionsAndInversionOnEveryLowerPlot) {
  // Both files have the same x values, so one region must select the same point numbers in both
  // plots.
  prompts.FileLists = {{Data("a.dat", 100), Data("b.dat", 100)}};
  Trigger("AddOverlayItem");
  ASSERT_EQ(document->Overlays()->NLower(), 2);
  auto* a = static_cast<TExperimentalPlot*>(document->Overlays()->GetLowerPlot(0));
  auto* b = static_cast<TExperimentalPlot*>(document->Overlays()->GetLowerPlot(1));
  Trigger("DeleteLastPeakItem"); // no plot holds a peak: nothing
  EXPECT_EQ(a->NPeaks() + b->NPeaks(), 0);
  for (double x : {110.0, 120.0, 130.0}) {
    TPeak p{};
    p.Measured = x;
    b->Peaks().AddPeak(p);
    a->Peaks().AddPeak(p);
  }
  // The last plot used decides whose peak goes: b drops from three to two while a keeps its three.
  // Clearing all peaks afterwards takes both plots.
  TPlotForm::SetLastPlot(b);
  TLineList* list = document->Mixture()->LineList();
  const int32_t redraws = form->RedrawCount();
  Trigger("DeleteLastPeakItem");
  EXPECT_EQ(b->NPeaks(), 2);
  EXPECT_EQ(a->NPeaks(), 3);
  EXPECT_EQ(document->Mixture()->LineList(), list); // from the cached list
  EXPECT_GT(form->RedrawCount(), redraws);
  Trigger("ClearAllPeaksItem");
  EXPECT_EQ(a->NPeaks() + b->NPeaks(), 0);

  TGraphD* g = form->LastGraph();
  ASSERT_NE(g, nullptr);
  // Given from right to left on purpose. Points lie at 100 + 10i, so between 112 and 135 there are
  // only 120 and 130, indices 2 and 3.
  g->SetSelectedMathArea(135, 0.5, 112, 2);
  g->SetAreaSelected(true);
  Trigger("SelectRegionItem");
  for (TExperimentalPlot* p : {a, b}) {
    EXPECT_EQ(p->GetSetting(TExperimentalPlot::sFirstPoint), 2); // 120
    EXPECT_EQ(p->GetSetting(TExperimentalPlot::sLastPoint), 3);  // 130
  }
  Trigger("ClearSelectionItem");
  // The last of eleven points: cleared, the selection ends with the data again.
  EXPECT_EQ(a->GetSetting(TExperimentalPlot::sLastPoint), 10);
  // The value here is 2, so a change of sign shows; at zero it would not.
  const double y = a->Y[1];
  Trigger("InvertItem");
  EXPECT_EQ(a->Y[1], -y);
  EXPECT_EQ(b->Y[1], -y);
}

TEST_F(MainCommands, EditAndExportItemsFollowThePanesShown) {
  TSimulation* sim = document->Mixture()->GetSimulation(0);
  // The first four are the state, the last two the expected result. The main pane's items are
  // enabled with Split, Sum or Parts, the top pane's with Split or Two. Sum alone gives main only,
  // Two alone gives top only.
  struct TCase {
    bool Split, Sum, Parts, Two;
    bool Main, Top;
  };
  const TCase cases[] = {
      {false, false, false, false, false, false}, {false, true, false, false, true, false},
      {false, false, true, false, true, false},   {false, false, false, true, false, true},
      {true, false, false, false, true, true},    {false, true, true, true, true, true},
  };
  QMenu* edit = MainMenus::Menu(form->MenuBar(), "EditMenu");
  QMenu* exporting = MainMenus::Menu(form->MenuBar(), "ExportItem");
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(exporting, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Split) + std::to_string(c.Sum) + std::to_string(c.Parts) +
                 std::to_string(c.Two));
    sim->SetFlag(S::sShowSum, c.Sum);
    sim->SetFlag(S::sShowParts, c.Parts);
    sim->SetFlag(S::sShowFortrat, c.Two);
    if (c.Split)
      form->Split()->MakeBothVisible();
    else
      form->Split()->OneWindowVisible(form->G());
    // The items are brought up to date when their menu is about to open, so the signal is sent by
    // hand, without a popup that would wait for input.
    emit edit->aboutToShow();
    EXPECT_EQ(form->Item("CopyPictureItem")->isEnabled(), c.Main);
    EXPECT_EQ(form->Item("CopyTopPlotItem")->isEnabled(), c.Top);
    // Set to the wrong state first, so that the check passes only if opening the menu really
    // corrects it.
    form->Item("ExportPlotItem")->setEnabled(!c.Main);
    emit exporting->aboutToShow();
    EXPECT_EQ(form->Item("ExportPlotItem")->isEnabled(), c.Main);
    EXPECT_EQ(form->Item("TopPlotItem")->isEnabled(), c.Top);
  }
  form->Split()->OneWindowVisible(form->G());
  // The edit actions come first.
  ASSERT_GE(edit->actions().size(), 5);
  EXPECT_EQ(edit->actions()[0]->objectName(), "CopyItem");
  EXPECT_EQ(edit->actions()[2]->objectName(), "CopyPictureItem");

  // Emptied so that an image found afterwards can only come from the command. The last case left
  // sum and parts shown, so the main pane's copy item is enabled.
  QGuiApplication::clipboard()->clear();
  Trigger("CopyPictureItem");
  EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());

  // Stands ready to accept the dialog of the print command, which would otherwise hold up the
  // test.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept);
  Trigger("PrintItem");
  QApplication::processEvents();
  EXPECT_TRUE(answered->Done);
}

TEST_F(MainCommands, TheLineListGoesToTheChosenFileInTheChosenFormat) {
  document->LoadFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", false);
  const std::string out = (home.Root / "out.csv").string();
  prompts.Files = {out};
  prompts.Dialogs.clear();
  // Runs on the dialog before it is accepted. The cast lets any other widget pass untouched, and
  // then the file would not have the expected rows.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [](QWidget* w) {
    auto* options = qobject_cast<TLineExportOptions*>(w);
    if (!options) return;
    options->FileFormat->setCurrentIndex(2);
    options->ThresholdSpin->SetValue(0.1);
    options->ThresholdAppliesTo->button(0)->click();
  });
  Trigger("ExportLineListItem");
  EXPECT_TRUE(answered->Done);
  ASSERT_EQ(prompts.Dialogs.size(), 1u);
  EXPECT_EQ(prompts.Dialogs[0].Title, "Export Line List To");
  EXPECT_EQ(prompts.Dialogs[0].Options.DefaultExt, ".out");
  EXPECT_TRUE(prompts.Dialogs[0].Options.OverwritePrompt);
  TLineList* list = document->Mixture()->LineList();
  ASSERT_NE(list, nullptr);
  // The threshold is a fraction of the strongest line, not an absolute intensity: 0.1 keeps lines
  // with at least a tenth of the largest. The count below includes a line exactly at the cut.
  const double cut = 0.1 * list->LargestIntensity(TIntensityType::itI);
  std::unique_ptr<Exception> e;
  int32_t passing = 0;
  for (int32_t i = 0; i < list->NLines; ++i)
    passing += document->Mixture()->GetSimulation(0)->LineIntensity(
                   *list->GetPLine(i), document->Mixture()->GetEUnits(), e, 0) >= cut;
  std::ifstream in(out);
  std::string line;
  int32_t rows = 0;
  while (std::getline(in, line))
    ++rows;
  // Two header rows, the lines, the footer.
  EXPECT_EQ(rows, passing + 3);
}

TEST_F(MainCommands, AllToAndConstantsToTakeTheChosenFiles) {
  const std::string target =
      Write("t.ovt", "<?xml version=\"1.0\"?>\n<Mixture Name=\"t\">\n"
                     "<FormSettings Name=\"LineWindow\" Lines=\"kept\"/>\n</Mixture>\n");
  LogCapture log;
  prompts.FileLists = {{target}};
  Trigger("AllToItem");
  // Counted with the full path, so the line must name this file. The old content has to be there
  // as a .bak beside it.
  EXPECT_EQ(log.Count("Updating " + target), 1);
  EXPECT_TRUE(std::filesystem::exists(target + ".bak"));
  prompts.FileLists = {{}};
  Trigger("ConstantsToItem"); // cancelled: nothing
  // Still the one entry from the first command, so the cancelled one updated nothing. The progress
  // level of -1 checks that neither command left a progress level open.
  EXPECT_EQ(log.Count("Updating"), 1);
  EXPECT_EQ(Progress::Level(), -1);
}

TEST_F(MainCommands, TheThreadsSubmenuResizesThePoolBehindTheBusyGate) {
  const auto processors = ::MainCommands::Processors;
  ::MainCommands::Processors = [] { return 2; };
  // Puts things back in its destructor, so that the real processor count returns and the workers
  // stop even if an ASSERT leaves the test early.
  struct TRestore {
    std::function<int32_t()> P;
    ~TRestore() {
      ::MainCommands::Processors = P;
      Worker::StartWorkers(0);
    }
  } restore{processors};
  Worker::StartWorkers(0);
  // Makes another main window, because the test wants the Threads submenu as it is built for the
  // present number of workers.
  auto fresh = [this] {
    auto f = std::make_unique<TMainForm>(*document);
    f->show();
    QApplication::processEvents();
    return f;
  };
  // Reset first: assigning directly would build the new window while the old one still exists.
  form.reset();
  form = fresh();
  QMenu* threads = MainMenus::Menu(form->MenuBar(), "ThreadsItem");
  ASSERT_NE(threads, nullptr);
  // Eight entries although only two processors are reported. Entry k stands for k + 1 processes,
  // and with no workers running the first is checked.
  ASSERT_EQ(threads->actions().size(), 8);
  EXPECT_EQ(threads->actions()[0]->text(), "Single Process");
  EXPECT_TRUE(threads->actions()[0]->isChecked());
  for (int k = 1; k < 8; ++k)
    EXPECT_EQ(threads->actions()[k]->text().toStdString(), std::to_string(k + 1) + " Processes");

  // Six workers correspond to the entry at index 5. Triggering index 3 must then leave a pool of
  // four.
  Worker::StartWorkers(6, &TOrvanteWorker::Create);
  form.reset();
  form = fresh();
  threads = MainMenus::Menu(form->MenuBar(), "ThreadsItem");
  ASSERT_EQ(threads->actions().size(), 8);
  EXPECT_TRUE(threads->actions()[5]->isChecked());
  EXPECT_EQ(threads->actions()[5]->text(), "6 Processes");
  threads->actions()[3]->trigger();
  EXPECT_EQ(Worker::NWorkers(), 4);

  // Marks the program as busy until EndCalculation. The menu follows only when UpdateActions runs,
  // so the test calls it after each change.
  ASSERT_FALSE(Global::BeginCalculation(false));
  form->UpdateActions();
  EXPECT_FALSE(threads->menuAction()->isEnabled());
  Global::EndCalculation();
  form->UpdateActions();
  EXPECT_TRUE(threads->menuAction()->isEnabled());
}

TEST_F(MainCommands, ArrangingMovesALoneMainWindowAndUnplacesHiddenWindows) {
  const QRect area = WCompat::ScreenAreaFor(form.get());
  // Small enough for the area, so that the base placement keeps its size.
  form->resize(area.width() / 2, area.height() / 2);
  form->move(area.left() + 40, area.top() + 30);
  QApplication::processEvents();
  // Taken after the events have run and by the same function as the later check, so the two sizes
  // are comparable.
  const QSize size = WCompat::ScreenBounds(form.get()).size();
  THelpForm hidden(form.get());
  // Makes it a window of its own although it has a parent. It is never shown, so arranging should
  // only take back its Positioned mark.
  hidden.setWindowFlags(Qt::Window);
  hidden.Positioned = true;
  Trigger("ArrangeFormsItem");
  const QRect bounds = WCompat::ScreenBounds(form.get());
  // The window started 40 and 30 pixels away from the corner; alone, it is moved there and keeps
  // its size.
  EXPECT_EQ(bounds.topLeft(), area.topLeft());
  EXPECT_EQ(bounds.size(), size);
  EXPECT_FALSE(hidden.Positioned);

  // A second spectrum window: it goes on top, the main window below it,
  // taller by twice the toolbar.
  Trigger("SpectrumItem");
  ASSERT_EQ(PlotForm::OpenForms().size(), 2u);
  // Picks the window that is not the main one, wherever it stands in the list.
  TPlotForm* extra =
      PlotForm::OpenForms()[0] == form.get() ? PlotForm::OpenForms()[1] : PlotForm::OpenForms()[0];
  extra->show();
  QApplication::processEvents();
  Trigger("ArrangeFormsItem");
  // Half the height, rounded down. With an area 1000 high and a toolbar of 30, the extra window
  // takes 0 to 500, and the main window starts at 500 with a height of 500 + 60 = 560.
  const int32_t P = area.height() / 2;
  const QRect top = WCompat::ScreenBounds(extra), below = WCompat::ScreenBounds(form.get());
  EXPECT_EQ(top.top(), area.top());
  EXPECT_EQ(below.top(), area.top() + P);
  EXPECT_EQ(top.left(), area.left());
  EXPECT_EQ(below.left(), area.left());
  EXPECT_EQ(top.width(), below.width());
  EXPECT_EQ(top.height(), P);
  EXPECT_EQ(below.height(), P + 2 * form->ToolBar()->height());
}

TEST_F(MainCommands, ViewUtilitiesAndHelp) {
  // Clear Cache: the line list goes even when the mixture says it holds none.
  document->Mixture()->SetLineList(new TLineList(TResonanceUnits::cm1, false));
  document->Mixture()->CachedInformationPresent.store(false);
  Trigger("ClearCacheItem");
  EXPECT_EQ(document->Mixture()->LineList(), nullptr);

  // Shortens the calibration to keep the test quick; 500 is set again below, once the window is
  // gone.
  ProfileForm::CalibrationMilliseconds = 5;
  {
    LogCapture log;
    // The timed block ends before the command is triggered, so the section has been measured by
    // the time the log is searched for its name.
    static Profile::TSectionName section("Main window timing test");
    { Profile::TTimedSection s(section); }
    Trigger("TimingItem");
    EXPECT_NE(log.Text().find("Main window timing test"), std::string::npos);
  }
  ASSERT_NE(ProfileForm::ProfilerForm(), nullptr);
  EXPECT_TRUE(ProfileForm::ProfilerForm()->isVisible());
  // The window stays after the command that opened it, so the test removes it itself.
  delete ProfileForm::ProfilerForm();
  ProfileForm::CalibrationMilliseconds = 500;

  std::vector<std::string> opened;
  TSingleHTMLHelpDatabase* help = TSingleHTMLHelpDatabase::Instance();
  ASSERT_NE(help, nullptr);
  // Replaces the viewer, so that pages asked for are collected as text and none is displayed.
  help->SetViewer([&](const QUrl& page) { opened.push_back(page.toString().toStdString()); });
  const std::pair<const char*, const char*> pages[] = {{"IndexItem", "Index"},
                                                       {"SearchItem", "aindex"},
                                                       {"ProceduresItem", "Procedures"},
                                                       {"UsingHelpItem", "Using Help"}};
  // The list is emptied for each item, so that exactly one page must come from it. The expected
  // address is made by the help database itself; what is tested is which keyword belongs to which
  // item.
  for (const auto& [item, keyword] : pages) {
    opened.clear();
    Trigger(item);
    ASSERT_EQ(opened.size(), 1u) << item;
    EXPECT_EQ(opened[0], help->PageUrl(keyword).toString().toStdString());
  }
  EXPECT_EQ(form->Item("WhatIsItem")->shortcut(), QKeySequence("Shift+F1"));
  EXPECT_TRUE(form->Item("WhatIsItem")->associatedObjects().size() >= 1);
  Trigger("WhatIsItem");
  EXPECT_TRUE(WhatsThis::InHelp());
  // The command leaves the program in help mode, so it is ended by hand before the remaining
  // checks.
  WhatsThis::SetInHelp(false);
  EXPECT_EQ(form->Item("DumpItem")->shortcut(), QKeySequence("Ctrl+F11"));
  const size_t asked = prompts.Asked.size();
  Trigger("DumpItem");
  // The dump runs without a question or message.
  EXPECT_EQ(prompts.Asked.size(), asked);
}
