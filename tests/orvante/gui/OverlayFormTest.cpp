// The overlays window on collections made in the test: the plot pane's
// title, strips and readout, when it redraws, the file and clipboard
// commands, and the spectrum operations of the tree menu and the Operate
// menu, checked on the collection, the panels, the files written and what
// the scripted prompts were asked.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "orvante/app/Main.h"
#include "orvante/engine/Progress.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/CompressForm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/OverlayForm.h"
#include "orvante/gui/PicturePane.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/gui/GuiTest.h"
#include "utils/Streams.h"
#include "utils/Worker.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"

namespace {

namespace fs = std::filesystem;

// Takes the shell's place in these tests so that replot requests are counted and not carried out:
// the override does not call the base class. Tests read Replots just before a command and compare
// with that value, because the steps before it may have counted too.
class TCountingShell : public TGuiShell {
public:
  TCountingShell() : TGuiShell(nullptr) {}
  // LastNewLimits holds the flag of the latest call alone, so it has to be checked before another
  // command asks for a replot. The line list flag is not kept.
  void ConsiderReplot(bool newLimits, bool newLineList) override {
    ++Replots;
    LastNewLimits = newLimits;
  }
  int Replots = 0;
  bool LastNewLimits = false;
};

// Opened in binary mode, so the bytes come back as written, which the PNG check relies on. A file
// that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh document with an empty overlay collection and a visible overlay window on
// it. Questions and file dialogs are answered from the queues in prompts, replots are counted by
// shell, and exceptions caught by GuiCommand::Run end up in Failures. Spectra are added with Trace
// or Range and then brought to the window with Show.
class OverlayFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The handler is installed for the whole program and captures this fixture, so TearDown has to
    // remove it before the fixture is destroyed.
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    // The memory clipboard is shared by the tests. Emptied here, it makes the later checks for a
    // format or a text see just what the test itself copied.
    Clipboard::MemoryClipboard().Clear();
    form = std::make_unique<TOverlayForm>();
    form->resize(1200, 900);
    form->SetBaseNode(overlays);
    form->show();
    QApplication::processEvents();
  }
  // The window goes first, while the collection, the shell and the prompts it works with still
  // exist; those are members and are destroyed after this method.
  void TearDown() override {
    form.reset();
    GuiCommand::SetFailureHandler(nullptr);
    // The compress dialog lives for the program's run: put back what it
    // starts with, for the dialog's own tests.
    TCompressForm* c = TCompressForm::Instance();
    c->nPointsSpin->SetValue(2);
    c->xIntervalSpin->SetValue(0.1);
    c->EquallySpacedRadioButton->setChecked(true);
    // setChecked does not emit clicked, so the button's handler is called by hand to bring the
    // rest of the dialog into line with the choice.
    c->EquallySpacedRadioButtonClick();
  }
  // Adds a spectrum at the end of the collection, so the order of calls is the order that GetPlot
  // and the tree show. The collection owns it: the pointer is good as long as the spectrum stays
  // there, which a merge can end. x and y need the same length. The arrays are written directly,
  // so CheckProperties comes last, when data and settings are in place.
  TExperimentalPlot* Trace(const std::string& name, const std::vector<double>& x,
                           const std::vector<double>& y, bool lineList = false) {
    auto* p = TMNode::New<TExperimentalPlot>(overlays);
    p->SetName(name);
    p->X = x;
    p->Y = y;
    p->SetLineList(TExperimentalPlot::sIsLineList, lineList);
    p->ClearSelection();
    p->CheckProperties();
    return p;
  }
  // A flat spectrum with a point every 0.5 and both ends included: 0 to 10 gives 21 points. The
  // small margin keeps the point at hi should rounding put f just above it. The constant level
  // tells later which spectrum a joined point came from.
  TExperimentalPlot* Range(const std::string& name, double lo, double hi, double level) {
    std::vector<double> x, y;
    for (double f = lo; f <= hi + 1e-9; f += 0.5) {
      x.push_back(f);
      y.push_back(level);
    }
    return Trace(name, x, y);
  }
  // Shows a node and lets the idle update draw it.
  void Show(TMNode* node) {
    // ShowItem just marks the plot as pending and UpdateActions draws it. Processing events does
    // not run that idle update here, so it is called by hand; the events afterwards let the
    // widgets settle.
    form->ShowItem(node);
    form->UpdateActions();
    QApplication::processEvents();
  }
  // The texts the plot pane drew last, in order.
  std::vector<std::string> Texts() const {
    // Read from the calls the pane's canvas recorded, so a test can check wording without looking
    // at pixels. In the tests with a title it is the first text.
    std::vector<std::string> texts;
    for (const auto& c : form->GraphD->Record().Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text) texts.push_back(c.Text);
    return texts;
  }
  // Makes the tree's selection exactly these nodes. A node without a tree item is passed over
  // silently, so Show has to come after the nodes are added, and before Select.
  void Select(const std::vector<TMNode*>& nodes) {
    form->TreeView->clearSelection();
    for (TMNode* n : nodes)
      if (QTreeWidgetItem* item = TChildForm::FindObject(form->TreeView, n))
        item->setSelected(true);
  }
  // Reads whatever was stored under the clipboard's text format, which serves for peak lists and
  // for the XML of copied nodes alike.
  std::string ClipboardText() {
    TMemoryStream s;
    Clipboard::Current().GetData(Clipboard::Current().TextFormat(), s);
    return s.DataString();
  }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse, so the prompts and the shell exist before they are installed and before the document
  // is made, and are still there when it is destroyed.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TCountingShell shell;
  Global::TScopedShell shellInstalled{shell};
  TMainDocument doc;
  // The document takes ownership and this is a plain pointer into it, valid while the document
  // keeps this collection. It must stay below doc, which the initialiser uses.
  TOverlays* overlays = [this] {
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    return doc.Overlays();
  }();
  std::unique_ptr<TOverlayForm> form;
  // The message of each failed command, oldest first. A command has to be run through
  // GuiCommand::Run to get here; called directly, its exception would reach the test itself.
  std::vector<std::string> Failures;
  // One folder for all the tests of this fixture, and it is not emptied between them. A name that
  // a test expects to be absent must therefore not be written by another test.
  fs::path dir = fs::path(testing::TempDir()) / "overlayform";
};

TEST_F(OverlayFormTest, PlotPaneTitlesAndTheIdleRedraw) {
  TExperimentalPlot* lines = Trace("lines", {100, 103, 109}, {1, 1, 1}, true);
  form->ShowItem(lines);
  EXPECT_TRUE(form->PlotPending);
  form->UpdateActions();
  EXPECT_FALSE(form->PlotPending);
  QApplication::processEvents();
  // A setting changed waits for the idle update, and draws once there.
  const int before = form->PlotDrawings;
  lines->SetSetting(TPlot::sColour, 255);
  EXPECT_TRUE(form->PlotPending);
  QApplication::processEvents();
  // Handling events alone must not draw, or several changes in a row would each cost a drawing.
  EXPECT_EQ(form->PlotDrawings, before);
  form->UpdateActions();
  EXPECT_EQ(form->PlotDrawings, before + 1);
  form->UpdateActions();
  // With nothing pending a further idle update leaves the picture alone. Idle updates come often,
  // so drawing at each would keep the program busy.
  EXPECT_EQ(form->PlotDrawings, before + 1);
  ASSERT_FALSE(Texts().empty());
  // (3 + 6) / 2.
  EXPECT_EQ(Texts()[0], "3 lines, average separation 4.5");
  EXPECT_TRUE(form->PlotPanel->isVisible());
  EXPECT_FALSE(form->BitmapPanel->isVisible());
  EXPECT_TRUE(form->PlotOperateButton->isVisible());
  EXPECT_EQ(GuiTest::Screenshot(form.get(), "OverlayForm"), "");

  std::vector<double> x, y;
  for (int i = 0; i < 1000; ++i) {
    x.push_back(i * 0.01);
    y.push_back(std::sin(i * 0.1));
  }
  TExperimentalPlot* trace = Trace("trace", x, y);
  // One deviation per point, which is what adds the last words to the title. The interval there is
  // the range over the gaps between points: 9.99 / 999 = .01.
  trace->WY.assign(1000, 0.1);
  Show(trace);
  ASSERT_FALSE(Texts().empty());
  EXPECT_EQ(Texts()[0], "1000 points, average interval .01 with Intensity Std Dev");
  // One strip: the frequency axis carries the unit name.
  EXPECT_EQ(form->PlotRanges().size(), 1u);
}

TEST_F(OverlayFormTest, TheCollectionIsDrawnInOneStripOverItsRange) {
  // No overlay of valid range: an empty graph without axes.
  Show(overlays);
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(form->PlotRanges().empty());
  EXPECT_FALSE(form->PlotOperateButton->isVisible());

  Range("a", 0, 10, 1);
  // The gap from 10 to 20 is deliberate: the strip has to run from the lowest start to the highest
  // end, 0 to 30, and not stop where the first spectrum does.
  Range("b", 20, 30, 2);
  Show(overlays);
  double x1, x2, y1, y2;
  form->GraphD->MapArg(x1, x2, y1, y2);
  EXPECT_DOUBLE_EQ(x1, 0);
  EXPECT_DOUBLE_EQ(x2, 30);
  EXPECT_FALSE(Texts().empty());
  EXPECT_FALSE(form->PlotRanges().empty());
}

TEST_F(OverlayFormTest, ReadoutOverATrace) {
  TExperimentalPlot* p = Trace("trace", {0, 1, 2, 3, 4}, {0, 10, 20, 30, 40});
  Show(p);
  // The pane is taken as 400 by 200 pixels whatever its real size, which fixes the tolerances
  // below: a pixel is 4 / 400 = 0.01 across. 2.2 is nearest to the point at 2, hence the "2" in
  // panel 2.
  form->PlotReadout(2.2, 0.5, 400, 200);
  EXPECT_EQ(form->PanelText(0), "Data");
  EXPECT_EQ(form->PanelText(2), "2");
  // The intensity at 2.2 on the line through the points (22), to a pixel of
  // 40 / 200.
  EXPECT_NEAR(std::stod(form->PanelText(4)), 22, 0.2);
  EXPECT_NEAR(std::stod(form->PanelText(6)), 2.2, 0.01);

  // The collection with exactly one plot reads that plot.
  Show(overlays);
  form->PlotReadout(3.1, 0.5, 400, 200);
  EXPECT_EQ(form->PanelText(0), "Data");
  EXPECT_EQ(form->PanelText(2), "3");
}

TEST_F(OverlayFormTest, SaveAsksOnceAndRefusesProjectFilesInAnyCase) {
  fs::create_directories(dir);
  Range("a", 0, 10, 1);
  overlays->SetName("Overlays");
  const std::string a = (dir / "a.ovr").string();
  prompts.Files.push_back(a);
  form->SaveButtonClick(nullptr);
  ASSERT_EQ(prompts.Dialogs.size(), 1u);
  ASSERT_TRUE(fs::exists(a));
  // With the file removed, its return after the second Save shows that the save really wrote
  // again, to the name chosen the first time.
  fs::remove(a);
  form->SaveButtonClick(nullptr);
  EXPECT_EQ(prompts.Dialogs.size(), 1u) << "no second question";
  EXPECT_TRUE(fs::exists(a));

  // Both spellings are tried because the extension has to be compared without regard to case; a
  // check for the small letters alone would let b.OVT through and put an overlay file under a
  // project's extension.
  for (const char* name : {"b.ovt", "b.OVT"}) {
    prompts.Files.push_back((dir / name).string());
    const bool done = GuiCommand::Run([&] { form->SaveAsButtonClick(nullptr); });
    EXPECT_FALSE(done) << name;
    ASSERT_FALSE(Failures.empty()) << name;
    EXPECT_EQ(Failures.back(), OverlayTools::SaveAsRefusedText);
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
  // Cancelling still goes through to the end.
  prompts.Files.push_back("");
  // An empty name is how the scripted prompts play a cancelled dialog. Cancelling is no failure,
  // so Run returns true.
  EXPECT_TRUE(GuiCommand::Run([&] { form->SaveAsButtonClick(nullptr); }));
}

TEST_F(OverlayFormTest, ExportsAndTheirRefusals) {
  fs::create_directories(dir);
  TExperimentalPlot* p = Trace("scan", {1, 2, 3}, {5, 6, 7});
  Show(p);
  const fs::path ovr = dir / "scan.ovr", txt = dir / "scan.txt";
  // The same command writes both files and the extension of the chosen name decides the format:
  // .ovr for the collection format, .txt for plain text.
  prompts.Files.push_back(ovr.string());
  form->ExportCurrentButtonClick();
  ASSERT_TRUE(fs::exists(ovr));
  prompts.Files.push_back(txt.string());
  form->ExportCurrentButtonClick();
  const std::string text = ReadFile(txt);
  // 5 and 7 are intensities and are not among the frequencies 1, 2 and 3, so finding them shows
  // that the second column was written, without tying the test to a number layout.
  EXPECT_NE(text.find('5'), std::string::npos);
  EXPECT_NE(text.find('7'), std::string::npos);

  // The collection has no text form: refused, no file.
  Show(overlays);
  const fs::path none = dir / "all.txt";
  prompts.Files.push_back(none.string());
  EXPECT_FALSE(GuiCommand::Run([&] { form->ExportCurrentButtonClick(); }));
  ASSERT_FALSE(Failures.empty());
  EXPECT_EQ(Failures.back(), "Overlays cannot be exported as .txt");
  EXPECT_FALSE(fs::exists(none));

  // Read back last: a second collection in memory is a project of its own.
  {
    // Read back as a collection file holding the one spectrum.
    std::unique_ptr<TOverlays> back;
    // back is null going in; the call makes the collection and leaves it owned by this pointer, so
    // it is gone again at the end of the block.
    Overlay::AddToOverlay(back, ovr.string(), false, TResonanceUnits::cm1, false,
                          TIntensityUnits(0));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->NPlots(), 1);
    auto* q = dynamic_cast<TExperimentalPlot*>(back->GetPlot(0));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->X, (TDoubleArray{1, 2, 3}));
    EXPECT_EQ(q->Y, (TDoubleArray{5, 6, 7}));
  }
}

TEST_F(OverlayFormTest, CopyPeaksAndClearPeaksAfterTheQuestion) {
  TExperimentalPlot* a = Trace("a", {1, 2, 3}, {1, 1, 1});
  TExperimentalPlot* b = Trace("b", {1, 2, 3}, {1, 1, 1});
  a->Peaks().AddPeak({1.5, NAN, NAN, 1});
  a->Peaks().AddPeak({2.5, NAN, NAN, 1});
  b->Peaks().AddPeak({2.25, NAN, NAN, 1});
  Show(overlays);
  form->CopyPeaksButtonClick();
  // The order is that of the overlays and, within each, of its peaks. Nothing is sorted across
  // them: 2.25 of the second spectrum follows 2.5 of the first.
  EXPECT_EQ(ClipboardText(), "1.5\n2.5\n2.25\n");
  // The enabled state is worked out in this update and not when peaks change, so it has to run
  // before the button is looked at, here and after the peaks are deleted.
  form->UpdateAlwaysVisible(true);
  EXPECT_TRUE(form->ClearPlotPeaksButton->isEnabled());

  // Answers are taken in the order they were queued: the first click is refused and all 2 + 1
  // peaks stay, the second is agreed to and both spectra lose theirs.
  prompts.Answers.push_back(false);
  form->ClearPlotPeaksButtonClick();
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_NE(prompts.Asked.back().find("Delete 3 peaks of 2 overlays?"), std::string::npos);
  EXPECT_EQ(a->NPeaks() + b->NPeaks(), 3);
  prompts.Answers.push_back(true);
  form->ClearPlotPeaksButtonClick();
  EXPECT_EQ(a->NPeaks() + b->NPeaks(), 0);
  form->UpdateAlwaysVisible(true);
  EXPECT_FALSE(form->ClearPlotPeaksButton->isEnabled());
}

TEST_F(OverlayFormTest, JoinAllAsksAndMergesOnlyOnYes) {
  // Added out of order on purpose. By range the chain is a (0 to 12), c (10 to 22), b (20 to 30):
  // a and b do not overlap, so the merge has to go by position and not by place in the tree. The
  // result is kept in a, the one pointer still used afterwards.
  TExperimentalPlot* a = Range("a", 0, 12, 1);
  Range("b", 20, 30, 3);
  Range("c", 10, 22, 2);
  Show(a);
  (void)overlays->FixupProperties();
  // Closing the question changes nothing.
  prompts.Buttons.push_back(TPromptButton::pbCancel);
  form->JoinAllItemClick(false);
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "Ask: Merge 3 overlays into one spectrum?");
  EXPECT_EQ(overlays->NPlots(), 3);
  prompts.Buttons.push_back(TPromptButton::pbYes);
  const int replots = shell.Replots;
  form->JoinAllItemClick(false);
  ASSERT_EQ(overlays->NPlots(), 1);
  EXPECT_DOUBLE_EQ(a->GetHMin(), 0);
  EXPECT_DOUBLE_EQ(a->GetHMax(), 30);
  EXPECT_GT(shell.Replots, replots);

  // Stopped after the first join: all as they were.
  Range("d", 40, 50, 1);
  Range("e", 45, 60, 1);
  (void)overlays->FixupProperties();
  prompts.Buttons.push_back(TPromptButton::pbYes);
  // Sets the abort flag from the hook that runs after a join, as a stop in the middle would. One
  // of the two joins is then already done, so the checks below hold only if that one is taken
  // back: three overlays, and a ending at 30 again.
  form->AfterJoin = [](int32_t) { Worker::Aborted = true; };
  GuiCommand::Run([&] { form->JoinAllItemClick(false); });
  Progress::ResetProgress();
  // The flag is global. Left set, it would stop later work that has nothing to do with this test.
  Worker::Aborted = false;
  EXPECT_EQ(overlays->NPlots(), 3);
  EXPECT_DOUBLE_EQ(a->GetHMax(), 30);
}

TEST_F(OverlayFormTest, CompressFromTheTreeAsksOnce) {
  std::vector<TExperimentalPlot*> spectra;
  for (const char* n : {"a", "b", "c"})
    spectra.push_back(Range(n, 0, 10, 1));
  Show(spectra[0]);
  Select({spectra[0], spectra[1], spectra[2]});
  // Cancelled: nothing changes.
  auto cancelled = GuiTest::AnswerModal(GuiTest::TAnswer::Reject);
  // The answer has to be arranged before the command, because a modal dialog does not return until
  // it is closed. Done then tells that a dialog really came up.
  form->CompressAllItemClick();
  EXPECT_TRUE(cancelled->Done);
  for (TExperimentalPlot* p : spectra)
    EXPECT_EQ(p->NPoints(), 21);
  // The function works on the open dialog before it is accepted. Just one answer is arranged for
  // three selected spectra, so a dialog for each of them would not be answered.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [](QWidget* w) {
    auto* f = static_cast<TCompressForm*>(w);
    f->xIntervalRadioButton->setChecked(true);
    f->EquallySpacedRadioButtonClick();
    f->nPointsSpin->SetValue(5);
    f->xIntervalSpin->SetValue(2);
  });
  form->CompressAllItemClick();
  EXPECT_TRUE(answered->Done);
  for (TExperimentalPlot* p : spectra) {
    ASSERT_GE(p->NPoints(), 2);
    // The points were 0.5 apart before, so a spacing of 2 shows that the chosen interval was
    // applied to each spectrum and not to the current one alone.
    EXPECT_NEAR(p->X[1] - p->X[0], 2, 1e-9);
  }
  // The next dialog offers what was chosen.
  int offered = 0;
  bool interval = false;
  auto again = GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [&](QWidget* w) {
    auto* f = static_cast<TCompressForm*>(w);
    offered = f->nPointsSpin->Value();
    interval = f->xIntervalRadioButton->isChecked();
  });
  form->CompressPlot(spectra[0], true);
  // The number of points is remembered although the interval was the choice in use, so switching
  // the method back does not lose it.
  EXPECT_EQ(offered, 5);
  EXPECT_TRUE(interval);
}

TEST_F(OverlayFormTest, ScaleHideAndMenuEnabling) {
  TExperimentalPlot* p = Trace("p", {0, 1, 2}, {1, 2, 3});
  Show(p);
  prompts.Texts.push_back("abc");
  EXPECT_FALSE(GuiCommand::Run([&] { form->ScaleItemClick(); }));
  ASSERT_FALSE(Failures.empty());
  EXPECT_EQ(Failures.back(), "Bad number:abc");
  // The text is stored as typed even when it is no number, so the next question can offer it again
  // for correction.
  EXPECT_EQ(TOverlayForm::ScaleText(), "abc");
  // ScaleText is static and outlives the window, so a test that changes it puts back the starting
  // text for those that follow.
  TOverlayForm::ScaleText() = "1000";

  std::vector<TExperimentalPlot*> plots{p};
  for (const char* n : {"b", "c", "d", "e"})
    plots.push_back(Trace(n, {0, 1, 2}, {1, 2, 3}));
  Show(plots[1]);
  // Two nodes that are not neighbours, b and d, at places 1 and 3. Hiding the others must leave
  // exactly these visible, not a range and not just the current one.
  Select({plots[1], plots[3]});
  form->HideOthersItemClick();
  for (size_t i = 0; i < plots.size(); ++i)
    EXPECT_EQ(plots[i]->Hidden(), i != 1 && i != 3) << i;
  form->ShowAllItemClick();
  for (TExperimentalPlot* q : plots)
    EXPECT_FALSE(q->Hidden());

  TExperimentalPlot* lines = Trace("lines", {1, 2}, {1, 1}, true);
  Show(lines);
  // The items are enabled or disabled as the menu opens, so its handler runs before they are read.
  // Operations that need a continuous trace are off for a line list.
  form->PlotPopupMenuPopup();
  EXPECT_TRUE(form->OverlayAction("SuppressLinesItem")->isEnabled());
  EXPECT_FALSE(form->OverlayAction("SmoothItem")->isEnabled());
  EXPECT_FALSE(form->OverlayAction("DeglitchItem")->isEnabled());
  EXPECT_FALSE(form->OverlayAction("DiscardFrequencyStdDevItem")->isEnabled());

  // The standard-deviation discards on the collection do nothing.
  Show(overlays);
  form->PlotPending = false;
  form->DiscardFrequencyStdDevItemClick();
  // The one failure is the "Bad number" from the start of the test; the discard added none.
  EXPECT_TRUE(Failures.size() == 1u);
}

TEST_F(OverlayFormTest, AddFromFileAndDroppingKeepTheOrder) {
  fs::create_directories(dir);
  std::vector<std::string> names;
  // Not in alphabetical order, where three would come before two, so a list that was sorted on the
  // way in would fail the check on the last plot.
  for (const char* n : {"one.dat", "two.dat", "three.dat"}) {
    const fs::path f = dir / n;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before anything reads it.
    std::ofstream(f) << "1 10\n2 20\n3 30\n";
    names.push_back(f.string());
  }
  // The filter the dialog gets.
  prompts.FileLists.push_back({});
  // The empty list stands for a cancelled dialog. Nothing is added, but the dialog's filter has
  // been recorded.
  form->AddOpenButtonClick();
  ASSERT_FALSE(prompts.Dialogs.empty());
  const std::string filter = prompts.Dialogs.back().Filter;
  EXPECT_EQ(filter.rfind("Data File (*.dat)|*.dat|Overlay File (*.ovr)|*.ovr|", 0), 0u) << filter;
  EXPECT_TRUE(filter.ends_with("All Files (*.*)|*")) << filter;

  form->FormDropFiles(names);
  // The streamed part is evaluated only if the check fails, so Failures[0] is not touched while
  // the list is empty.
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_EQ(overlays->NPlots(), 3);
  EXPECT_NE(overlays->GetPlot(0)->GetName().find("one"), std::string::npos);
  EXPECT_NE(overlays->GetPlot(2)->GetName().find("three"), std::string::npos);
  // The selector ends on the last one added.
  EXPECT_EQ(form->CurrentMNode, overlays->GetPlot(2));
}

TEST_F(OverlayFormTest, CopyOnePictureAsImageAndNodeTwoNodesAsXML) {
  auto* picture = TMNode::New<TBitmapPlot>(overlays);
  picture->SetName("plate");
  TPicture pic;
  pic.Raster = TRaster(4, 3);
  pic.Kind = TGraphicKind::gkPNG;
  picture->SetPicture(std::move(pic));
  TExperimentalPlot* p = Trace("p", {0, 1}, {1, 1});
  Show(picture);
  Select({picture});
  // A single picture goes out twice: as an image for other programs and as a node for pasting back
  // into a collection. With two nodes selected below, just the node form is left.
  form->CopyItemsToClipboard(false);
  TClipboard& clip = Clipboard::Current();
  EXPECT_TRUE(clip.HasFormat(ExpBitmap::BitmapFormat()));
  EXPECT_TRUE(clip.HasFormat(MNodeClip::MNodeClipboardFormat()));

  // Without this the image format of the first copy could still be there and hide a wrong second
  // one.
  Clipboard::MemoryClipboard().Clear();
  Select({picture, p});
  form->CopyItemsToClipboard(false);
  EXPECT_FALSE(clip.HasFormat(ExpBitmap::BitmapFormat()));
  EXPECT_TRUE(clip.HasFormat(MNodeClip::MNodeClipboardFormat()));
  const std::string xml = ClipboardText();
  EXPECT_NE(xml.find("plate"), std::string::npos);
  // Searched with its quotation marks, since a bare p would already be found in "plate".
  EXPECT_NE(xml.find("\"p\""), std::string::npos);
}

TEST_F(OverlayFormTest, InvertUndoCropAndSmoothRefresh) {
  TExperimentalPlot* a = Trace("a", {0, 1, 2, 3}, {1, 2, 3, 4});
  TExperimentalPlot* b = Trace("b", {0, 1, 2, 3}, {4, 3, 2, 1});
  // The same inversion done by the spectra themselves.
  TExperimentalPlot* ta = Trace("ta", {0, 1, 2, 3}, {1, 2, 3, 4});
  TExperimentalPlot* tb = Trace("tb", {0, 1, 2, 3}, {4, 3, 2, 1});
  // The expected values come from the spectrum's own Invert on equal data, so the test checks that
  // the command reaches both selected spectra and does not repeat the arithmetic.
  ta->Invert();
  tb->Invert();
  Show(a);
  Select({a, b});
  int replots = shell.Replots;
  form->InvertItemClick();
  // One replot for the whole command, although two spectra changed.
  EXPECT_EQ(shell.Replots, replots + 1);
  EXPECT_EQ(a->Y, ta->Y);
  EXPECT_EQ(b->Y, tb->Y);
  EXPECT_EQ(a->GetParameter(TExperimentalPlot::pScale),
            ta->GetParameter(TExperimentalPlot::pScale));

  // Undo without anything to undo still re-shows and replots.
  TExperimentalPlot* c = Trace("c", {0, 1, 2}, {1, 1, 1});
  Show(c);
  ASSERT_FALSE(c->CanUndo());
  replots = shell.Replots;
  // Cleared first, because Show and earlier steps use the same flag; set again afterwards, it can
  // only come from the undo command.
  form->PlotPending = false;
  form->UndoButtonClick();
  EXPECT_EQ(shell.Replots, replots + 1);
  EXPECT_TRUE(form->PlotPending);

  // Crop without a selection keeps FirstPoint .. LastPoint.
  TExperimentalPlot* d = Trace("d", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
  d->SetSetting(TExperimentalPlot::sFirstPoint, 1);
  // Both limits are indices from 0 and both are included: 1 to 3 of six points keeps the x values
  // 1, 2 and 3.
  d->SetSetting(TExperimentalPlot::sLastPoint, 3);
  Show(d);
  // A selected area would decide the crop instead of the two settings, so it is made certain that
  // there is none.
  form->GraphD->SetAreaSelected(false);
  form->CropButtonClick();
  EXPECT_EQ(d->X, (TDoubleArray{1, 2, 3}));

  // Smooth cancelled still re-shows and replots.
  replots = shell.Replots;
  auto cancelled = GuiTest::AnswerModal(GuiTest::TAnswer::Reject);
  form->SmoothItemClick();
  EXPECT_TRUE(cancelled->Done);
  EXPECT_EQ(shell.Replots, replots + 1);
  EXPECT_EQ(d->X, (TDoubleArray{1, 2, 3}));
}

TEST_F(OverlayFormTest, JoinToJoinsTheChosenSpectrum) {
  TExperimentalPlot* p = Range("p", 0, 10, 1);
  TExperimentalPlot* q = Range("q", 8, 20, 2);
  Show(p);
  // The dialog is accepted just as it opens, and q is the only other spectrum it could join. The
  // title check inside shows that it was this dialog that came.
  auto chosen = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* w) {
    EXPECT_EQ(w->windowTitle().toStdString(), "Join To");
  });
  form->JoinToItemClick();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_TRUE(chosen->Done);
  EXPECT_DOUBLE_EQ(p->GetHMin(), 0);
  EXPECT_DOUBLE_EQ(p->GetHMax(), 20);
  // Joined at (10 + 8) / 2 = 9.
  for (size_t i = 0; i < p->X.size(); ++i) {
    // Points within 0.1 of the joint are left out of both checks, so the point at 9 itself may
    // come from either spectrum. Below it the level is that of p, above it that of q.
    if (p->X[i] < 8.9) {
      EXPECT_EQ(p->Y[i], 1) << p->X[i];
    }
    if (p->X[i] > 9.1) {
      EXPECT_EQ(p->Y[i], 2) << p->X[i];
    }
  }
  // Joining to a spectrum copies from it: q stays in the collection at its place, while Join All
  // leaves a single overlay.
  EXPECT_EQ(overlays->NPlots(), 2);
  EXPECT_EQ(overlays->GetPlot(1), q);
}

TEST_F(OverlayFormTest, RefreshRulesOfDiscardsSwapsAndMoves) {
  TExperimentalPlot* a = Trace("a", {0, 1, 2}, {1, 2, 3});
  TExperimentalPlot* b = Trace("b", {0, 1, 2}, {1, 2, 3});
  b->W.assign(3, 0.5);
  Show(b);
  // The commands are called through member pointers, in this order. The pending flag is cleared
  // before each one, so each has to ask for the redraw itself and cannot pass on the strength of
  // the one before.
  for (auto command : {&TOverlayForm::DiscardFrequencyStdDevItemClick,
                       &TOverlayForm::SwapxandyItemClick, &TOverlayForm::SwapStdDevsItemClick}) {
    form->PlotPending = false;
    (form.get()->*command)();
    EXPECT_TRUE(form->PlotPending);
  }
  EXPECT_TRUE(b->W.empty());
  // A move in the tree replots the main window.
  Show(b);
  Select({b});
  const int replots = shell.Replots;
  // -1 moves towards the start: b goes from place 1 to place 0 and a takes its old place.
  ASSERT_TRUE(form->MoveUpDown(-1, false));
  EXPECT_EQ(overlays->GetPlot(0), b);
  EXPECT_EQ(shell.Replots, replots + 1);
  EXPECT_EQ(overlays->GetPlot(1), a);
}

TEST_F(OverlayFormTest, ScaleWaitsForTheCalculationAndPassesTheFactor) {
  TExperimentalPlot* p = Trace("p", {0, 1, 2}, {1, 2, 3});
  TExperimentalPlot* twin = Trace("twin", {0, 1, 2}, {1, 2, 3});
  // The twin is scaled directly on the spectrum, which gives the expected intensities and scale:
  // the command has to pass on the factor 2 and no other.
  twin->VerticalScale(2);
  Show(p);
  ASSERT_FALSE(Global::BeginCalculation(false));
  // Run while a calculation is marked as going on: the command has to return without asking for a
  // factor. After EndCalculation the same call goes through.
  form->ScaleItemClick();
  Global::EndCalculation();
  EXPECT_TRUE(prompts.Asked.empty()) << prompts.Asked[0];
  prompts.Texts.push_back("2");
  form->ScaleItemClick();
  EXPECT_EQ(p->Y, twin->Y);
  EXPECT_EQ(p->GetParameter(TExperimentalPlot::pScale),
            twin->GetParameter(TExperimentalPlot::pScale));
  TOverlayForm::ScaleText() = "1000";
}

TEST_F(OverlayFormTest, BaselineAndPeaksOpensTheBaselineFinderOnTheCurrentSpectrum) {
  TExperimentalPlot* p = Trace("p", {0, 1, 2, 3}, {1, 2, 3, 2});
  Show(p);
  EXPECT_TRUE(GuiCommand::Run([&] { form->BaselineandPeaksItemClick(); }));
  TBaselineForm* baseline = BaselineFrm::BaselineForm();
  EXPECT_TRUE(baseline->isVisible());
  EXPECT_EQ(baseline->W.NPoints, 4);
  // The baseline window is held outside the fixture and would outlive this test, so it is freed
  // here while the spectrum it was opened on still exists.
  BaselineFrm::FreeBaselineForm();
}

TEST_F(OverlayFormTest, APictureExportsInItsOwnFormat) {
  fs::create_directories(dir);
  auto* picture = TMNode::New<TBitmapPlot>(overlays);
  picture->SetName("plate");
  Show(picture);
  // Without an image there is nothing to write.
  prompts.Files.push_back((dir / "none.png").string());
  EXPECT_FALSE(GuiCommand::Run([&] { form->ExportCurrentButtonClick(); }));
  // The name queued for the refused export is still unused, which the next check counts. It is
  // then cleared, or the real export would take none.png as its file.
  EXPECT_FALSE(fs::exists(dir / "none.png"));
  // Refused before a file was asked for.
  EXPECT_EQ(prompts.Files.size(), 1u);
  prompts.Files.clear();
  TPicture pic;
  pic.Raster = TRaster(3, 2);
  // Six different colours on an uneven 3 by 2 raster, so swapped channels, rows or columns would
  // show. Index 4 is column 4 % 3 = 1, row 4 / 3 = 1.
  const uint8_t colours[6][3] = {{255, 0, 0},  {0, 255, 0},    {0, 0, 255},
                                 {10, 20, 30}, {200, 100, 50}, {255, 255, 255}};
  for (int i = 0; i < 6; ++i)
    pic.Raster.SetPixel(i % 3, i / 3, colours[i][0], colours[i][1], colours[i][2]);
  pic.Kind = TGraphicKind::gkPNG;
  picture->SetPicture(std::move(pic));
  const fs::path png = dir / "plate.png";
  prompts.Files.push_back(png.string());
  ASSERT_TRUE(GuiCommand::Run([&] { form->ExportCurrentButtonClick(); })) << Failures.back();
  ASSERT_FALSE(prompts.Dialogs.empty());
  // The extension offered follows the Kind of the picture, set to PNG above, and not a fixed
  // default.
  EXPECT_EQ(prompts.Dialogs.back().Options.DefaultExt, "png");
  ASSERT_TRUE(fs::exists(png));
  ASSERT_GT(fs::file_size(png), 0u);
  // PNG loses nothing, so the pixels can be compared for exact equality.
  const TPicture back = ExpBitmap::ReadPNG(ReadFile(png));
  ASSERT_EQ(back.Width(), 3);
  ASSERT_EQ(back.Height(), 2);
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(back.Raster.Pixel(i % 3, i / 3)[c], colours[i][c]) << i << " " << c;
}

TEST_F(OverlayFormTest, OpenAsksBeforeAModifiedCollectionGoes) {
  fs::create_directories(dir);
  Range("kept", 0, 10, 1);
  // Marked by hand, since the question is asked only for a collection with unsaved changes.
  overlays->SetThisModified(true);
  const fs::path f = dir / "other.dat";
  std::ofstream(f) << "1 10\n2 20\n3 30\n";
  prompts.FileLists.push_back({f.string()});
  prompts.Answers.push_back(false);
  GuiCommand::Run([&] { form->OpenButtonClick(); });
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_NE(prompts.Asked.back().find("discard?"), std::string::npos) << prompts.Asked.back();
  // Fetched from the document again: had the file been opened after all, the collection could have
  // been replaced and the fixture's pointer would no longer be valid.
  ASSERT_EQ(doc.Overlays()->NPlots(), 1);
  EXPECT_EQ(doc.Overlays()->GetPlot(0)->GetName(), "kept");
  // The dialog offers overlay files first.
  ASSERT_FALSE(prompts.Dialogs.empty());
  EXPECT_EQ(prompts.Dialogs.back().Filter.rfind("Overlays (*.ovr)|*.ovr", 0), 0u);
  // Ctrl+S is this window's Save while it is active.
  overlays->SetName("Overlays");
  prompts.Files.push_back("");
  const size_t dialogs = prompts.Dialogs.size();
  // A window shortcut works only in the active window, so the window is made active before the key
  // is sent.
  form->activateWindow();
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(prompts.Dialogs.size(), dialogs + 1);
}

TEST_F(OverlayFormTest, ANodeWithoutAFileFormIsRefusedAndLeavesNoFile) {
  fs::create_directories(dir);
  Range("a", 0, 10, 1);
  auto* lw = TMNode::New<TLoomisWood>(overlays);
  lw->SetName("diagram");
  Show(lw);
  for (const char* name : {"diagram.ovr", "diagram.txt"}) {
    prompts.Files.push_back((dir / name).string());
    EXPECT_FALSE(GuiCommand::Run([&] { form->ExportCurrentButtonClick(); })) << name;
    ASSERT_FALSE(Failures.empty());
    // Compared from the start up to the point of the extension, so that one check serves both
    // names.
    EXPECT_EQ(Failures.back().rfind("diagram cannot be exported as .", 0), 0u) << Failures.back();
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
  // Its peaks are copied, a node of no plot copies none.
  lw->Peaks().AddPeak({4.5, NAN, NAN, 1});
  form->CopyPeaksButtonClick();
  EXPECT_EQ(ClipboardText(), "");
}

TEST_F(OverlayFormTest, CropKeepsThePointsNearestTheSelectionsEdges) {
  // Dragged from left to right and then from right to left: the crop must not depend on where the
  // drag began.
  for (bool reversed : {false, true}) {
    std::vector<double> x, y;
    for (int i = 0; i <= 40; ++i) {
      x.push_back(i * 0.25);
      y.push_back(1 + (i % 5));
    }
    TExperimentalPlot* p = Trace(reversed ? "r" : "f", x, y);
    Show(p);
    QApplication::processEvents();
    QWidget* g = form->GraphD;
    const int w = g->width(), h = g->height();
    const QPoint a(w / 4, h / 2), b(3 * w / 4, h / 2);
    QTest::mousePress(g, Qt::LeftButton, {}, reversed ? b : a);
    QTest::mouseMove(g, reversed ? a : b);
    QTest::mouseRelease(g, Qt::LeftButton, {}, reversed ? a : b);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Read before the crop, which changes the spectrum. After a drag to the left the two
    // frequencies may come in falling order, so the indices are put in order below.
    ASSERT_TRUE(form->GraphD->GetSelectedMathArea(x1, y1, x2, y2));
    // The nearest points by a plain search.
    auto nearest = [&](double v) {
      // The strict comparison keeps the lower index when two points are equally near.
      size_t best = 0;
      for (size_t i = 1; i < x.size(); ++i)
        if (std::fabs(x[i] - v) < std::fabs(x[best] - v)) best = i;
      return best;
    };
    size_t i1 = nearest(x1), i2 = nearest(x2);
    if (i1 > i2) std::swap(i1, i2);
    ASSERT_LT(i1, i2);
    form->CropButtonClick();
    // Both edge points are kept, hence the + 1: indices 10 and 30 leave 21 points. x is the test's
    // own copy and still holds the full spectrum here.
    ASSERT_EQ(p->X.size(), i2 - i1 + 1) << reversed;
    EXPECT_EQ(p->X.front(), x[i1]) << reversed;
    EXPECT_EQ(p->X.back(), x[i2]) << reversed;
  }
}

TEST_F(OverlayFormTest, FindZeroAutoCorrelateSeparateAndGraphicChanges) {
  std::vector<double> x, y;
  for (int i = 0; i < 64; ++i) {
    x.push_back(i);
    // Four points, at 0, 16, 32 and 48, stand at 8 and the other sixty at 3. A mean would give
    // 3.3125; the zero level looked for is that of the crowd.
    y.push_back(3 + (i % 16 == 0 ? 5 : 0));
  }
  TExperimentalPlot* p = Trace("p", x, y);
  Show(p);
  form->FindZeroItemClick();
  // Most points lie at 3: the probable zero level.
  EXPECT_DOUBLE_EQ(p->GetParameter(TExperimentalPlot::pBaseline), p->AutoZero(-1, -1, -1));
  EXPECT_NEAR(p->GetParameter(TExperimentalPlot::pBaseline), 3, 0.5);

  const int32_t plots = overlays->NPlots();
  form->AutoCorrelateItemClick();
  EXPECT_EQ(overlays->NPlots(), plots + 1);
  EXPECT_TRUE(shell.LastNewLimits);

  const int replots = shell.Replots;
  // Made the current spectrum again, so that the separation works on p and not on the plot the
  // autocorrelation has just added.
  Show(p);
  form->SeparateButtonClick();
  EXPECT_GT(overlays->NPlots(), plots + 1);
  EXPECT_EQ(shell.Replots, replots + 1);

  // A graphic change marks the pane to be drawn again.
  Show(p);
  QApplication::processEvents();
  // The pane has to be up to date first, otherwise a mark left from an earlier change would
  // satisfy the check below.
  ASSERT_FALSE(form->GraphD->Invalid());
  form->MNodeChange(p, TMNodeChange::mnGraphicChanged, 0);
  EXPECT_TRUE(form->GraphD->Invalid());
}

} // namespace

namespace {

// The main window's overlay items reach this window.
TEST(OverlayFormMainWindow, OverlaysItemAndTheSaveItems) {
  // Built by hand in the fixture's order, but with document and window on the heap so that the end
  // of the test can choose the order in which they go.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  auto document = std::make_unique<TMainDocument>();
  document->SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
  TOverlays* overlays = document->Overlays();
  overlays->SetName("Overlays");
  auto* p = TMNode::New<TExperimentalPlot>(overlays);
  p->SetName("scan");
  p->X = {1, 2, 3};
  p->Y = {1, 2, 1};
  p->CheckProperties();
  auto main = std::make_unique<TMainForm>(*document);
  main->show();
  QApplication::processEvents();
  for (const char* name : {"OverlaysItem", "SaveOverlayItem", "SaveOverlayAsItem"}) {
    QAction* a = main->Item(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_TRUE(a->isVisible()) << name;
  }
  // The menu action creates the overlay window if need be and sets it on the document's
  // collection; both are checked through OverlayForm, which holds the one instance.
  main->Item("OverlaysItem")->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(OverlayForm::Exists());
  EXPECT_TRUE(OverlayForm::Instance()->isVisible());
  EXPECT_EQ(OverlayForm::Instance()->BaseNode, overlays);
  // A collection never saved asks for a file first.
  prompts.Files.push_back("");
  // The empty name cancels the dialog, so no file is written; the check is on the dialog that was
  // opened.
  main->Item("SaveOverlayItem")->trigger();
  ASSERT_FALSE(prompts.Dialogs.empty());
  EXPECT_EQ(prompts.Dialogs.back().Options.DefaultExt, "ovr");
  // The overlay window is released first because it points at the collection, then the main
  // window, which refers to the document, and the document last.
  OverlayForm::FreeOverlayForm();
  overlays->SetThisModified(false);
  main.reset();
  document.reset();
}

} // namespace
