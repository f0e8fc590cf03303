// The log window through its controls: a real fit of the CO sample from
// the clipboard, the fit-type table and the commands of the fit menu on a
// recording fitter, the output level, the log's clear, copy and save, the
// settings element, dropped files and the placement under the main window.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/MainForm.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/Global.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/Log.h"
#include "wutils/gui/WCompat.h"

namespace {

// Drives the log window over a project whose B starts 1 % too high, with observations computed
// from these same constants, so a working fit has a known value to return to. The base fixture
// loads the project into a document, builds the form and collects command failures in a list. A
// derived fixture swaps the fit iteration, the observation reader and the dispatcher's hooks for
// recorders, which lets tests count cycles and see arguments. The dispatcher, the log channel, the
// step scale and the busy mark outlive a test, so each has to be put back.
constexpr double kB = 1.922528, kD = 6.121e-6;

std::string Sample() {
  return TTempFolder::Read(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt");
}

// The CO sample with B floated and started 1 % off.
std::string FloatedB() {
  std::string p = Sample();
  const std::string b = "<Parameter Name=\"B\" Value=\"1.922528\"/>";
  // The sample must contain this element character for character: if find misses it, replace
  // throws std::out_of_range. The value written is 1.01 * 1.922528 = 1.94175328.
  p.replace(p.find(b), b.size(),
            "<Parameter Name=\"B\" Value=\"" + FloatToStr(1.01 * kB) + "\" Float=\"True\"/>");
  return p;
}

// R(0) .. R(19) of the sample's own constants: 2B(J+1) - 4D(J+1)^3.
std::string RLines() {
  std::string text;
  for (int J = 0; J < 20; ++J) {
    // For J = 0, x is 1 and the position is 2 * 1.922528 - 4 * 6.121e-6 = 3.845031516, on a line
    // that begins "1 e 1 0 e 1".
    const double x = J + 1.0;
    text += std::to_string(J + 1) + " e 1 " + std::to_string(J) + " e 1 " +
            FloatToStr(2 * kB * x - 4 * kD * x * x * x) + " 0.001\n";
  }
  return text;
}

class LogWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    Clipboard::SetClipboard(nullptr);
    // Empties the clipboard the tests share, so that one test's observations cannot feed the next
    // one's fit.
    Clipboard::MemoryClipboard().Clear();
    // Exceptions from commands land in Failures instead of ending the test, so a test has to look
    // there to learn that a command failed. The handler captures the fixture and must be removed
    // before it goes.
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    dir.Write("p.ovt", FloatedB());
    doc.LoadFile(dir.File("p.ovt"), false);
    ASSERT_NE(doc.Mixture(), nullptr);
    form = std::make_unique<TLogForm>();
    form->resize(700, 400);
  }
  void TearDown() override {
    // The form goes first, while the document and the failure handler it works with still exist.
    form.reset();
    GuiCommand::SetFailureHandler(nullptr);
    LogUnit::Dispatcher().FitType = TFitEntry::feLine;
    // Hooks set by a test capture its fixture; left in the dispatcher, they would point at a
    // destroyed object.
    LogUnit::Dispatcher().RefreshResiduals = nullptr;
    LogUnit::Dispatcher().CalibrationFit = nullptr;
    LogUnit::DerivativesStepScale = "2";
    // Ends a calculation that a test may have left open by returning early, since a busy mark
    // would stop the next test's fits.
    Global::EndCalculation();
  }
  // Looks B up afresh on each call. A missing state gives NAN, which fails every EXPECT_NEAR it
  // meets, so a lost state cannot pass for a good fit.
  double B() const {
    TMNode* x = doc.Mixture()->FirstMNodeWithName("X1Sigma+");
    return x ? x->GetParameter(x->IndexOfParameter("B")) : NAN;
  }
  // Sends a real press and release, because the mouse button matters: FitSpeed reads the named
  // file on a left click and the clipboard on a right one.
  void Click(QToolButton* b, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(b, button, {}, b->rect().center());
  }
  // The assertion returns from this helper only. With an unknown caption the test is marked failed
  // but runs on with the fit type chosen before.
  void Choose(const char* fitType) {
    const int i = form->FitType->findText(fitType);
    ASSERT_GE(i, 0) << fitType;
    form->FitType->setCurrentIndex(i);
  }

  TTempFolder dir;
  TMainDocument doc;
  std::unique_ptr<TLogForm> form;
  std::vector<std::string> Failures;
};

TEST_F(LogWindowTest, FitOnceReadsTheClipboardAndRecoversB) {
  ASSERT_NEAR(B(), 1.01 * kB, 1e-12);
  form->show();
  TextChannel& log = Worker::Log();
  // Connects the channel to the form's lines before Rewrite opens it, so the fit's output arrives
  // in the window.
  TextAssign::AssignStrings(log, form->Log->Lines());
  log.Rewrite();
  Clipboard::MemoryClipboard().SetText(RLines());
  ASSERT_TRUE(form->ObsFileName->Text().isEmpty());
  form->FitOnceItem->trigger();
  EXPECT_TRUE(Failures.empty()) << (Failures.empty() ? "" : Failures[0]);
  EXPECT_NEAR(B(), kB, 1e-8 * kB);
  // Flush passes on what the channel still holds, and ShowPendingUpdates brings the control up to
  // date. Both come before the line count and the screenshot, which depend on them.
  Worker::Log().Flush();
  form->Log->ShowPendingUpdates();
  EXPECT_GT(form->Log->Lines().Count(), 0);
  EXPECT_EQ(GuiTest::Screenshot(form.get(), "LogWindow"), "");
  // The channel outlives the form, so it is closed and sent back to standard output before the
  // lines it writes to are destroyed.
  Worker::Log().Close();
  TextFile::AssignStdOut(Worker::Log());

  // The right button fits to the clipboard even with a file named.
  doc.Mixture()
      ->FirstMNodeWithName("X1Sigma+")
      ->SetParameter(doc.Mixture()->FirstMNodeWithName("X1Sigma+")->IndexOfParameter("B"),
                     1.01 * kB);
  form->ObsFileName->SetText(QString::fromStdString(dir.File("missing.lin")));
  Click(form->FitSpeed, Qt::RightButton);
  EXPECT_TRUE(Failures.empty()) << (Failures.empty() ? "" : Failures[0]);
  EXPECT_NEAR(B(), kB, 1e-8 * kB);
  // The left button reads the named file.
  Click(form->FitSpeed);
  // The checks above found the list empty, so this single entry belongs to the left click.
  ASSERT_EQ(Failures.size(), 1u);
  EXPECT_EQ(Failures[0], "File " + dir.File("missing.lin") + " does not exist");
}

// A recording fitter and reader in place of the real ones.
class LogWindowDispatchTest : public LogWindowTest {
protected:
  void SetUp() override {
    LogWindowTest::SetUp();
    // Both originals are saved before anything is replaced, for TearDown to put back.
    m_iteration = FitCycle::LineFitIteration;
    m_reader = FileTypes::Format("Observations").ReadObservations;
    // Records the step and numbers the report, but leaves the parameters alone. Steps therefore
    // gains one entry per cycle, and "Summary n" names the cycle that wrote it.
    FitCycle::LineFitIteration = [this](TParameters&, int32_t, double step, TMixture*,
                                        std::string& report) {
      Steps.push_back(step);
      report = "Summary " + std::to_string(Steps.size());
    };
    FileTypes::Format("Observations").ReadObservations =
        [this](TMixture*, TStream&, const std::string& name, double fractional, TObsType t,
               TTakeWeight) {
          Reads.push_back({name, fractional, t});
        };
    LogUnit::Dispatcher().RefreshResiduals = [this](const std::string& s) {
      Refreshed.push_back(s);
    };
    LogUnit::Dispatcher().CalibrationFit = [this] { ++Calibrations; };
    // The recording reader ignores its stream, so this line is never parsed.
    Clipboard::MemoryClipboard().SetText("1 e 1 0 e 1 3.845\n");
  }
  void TearDown() override {
    // The recorders capture this fixture, so the originals return before the base tears down the
    // rest.
    FitCycle::LineFitIteration = m_iteration;
    FileTypes::Format("Observations").ReadObservations = m_reader;
    LogWindowTest::TearDown();
  }
  struct TRead {
    std::string Name;
    double Fractional;
    TObsType Type;
  };
  std::vector<double> Steps;
  std::vector<TRead> Reads;
  std::vector<std::string> Refreshed;
  int Calibrations = 0;
  FitCycle::TLineFitIteration m_iteration;
  FileTypes::TObservationReadFunc m_reader;
};

TEST_F(LogWindowDispatchTest, FitTypesAndTheirCommands) {
  // Each caption with the arguments the reader should get. "Intensity" and "Fractional Intensity"
  // share an observation type, so only the fractional value, 0 or 1, tells them apart.
  const struct {
    const char* type;
    TObsType obs;
    double fractional;
  } lineTypes[] = {
      {"Line", TObsType::obLine, 0},
      {"Intensity", TObsType::obIntensity, 0},
      {"Fractional Intensity", TObsType::obIntensity, 1},
      {"ELower", TObsType::obELower, 0},
      {"EUpper", TObsType::obEUpper, 0},
      {"CDLower", TObsType::obCDLower, 0},
      {"CDUpper", TObsType::obCDUpper, 0},
  };
  // Reads and Refreshed start empty for each type but Steps keeps growing, so the refreshed text
  // must carry the number of the latest cycle and not that of an earlier type.
  for (const auto& c : lineTypes) {
    Reads.clear();
    Refreshed.clear();
    Choose(c.type);
    form->FitOnceItem->trigger();
    ASSERT_EQ(Reads.size(), 1u) << c.type;
    EXPECT_EQ(Reads[0].Name, "<clipboard>");
    EXPECT_EQ(Reads[0].Type, c.obs) << c.type;
    EXPECT_EQ(Reads[0].Fractional, c.fractional) << c.type;
    ASSERT_EQ(Refreshed.size(), 1u) << c.type;
    EXPECT_EQ(Refreshed[0], "Summary " + std::to_string(Steps.size()));
  }

  // A choice made elsewhere (the command line's fits) shows in the list.
  LogUnit::Dispatcher().FitType = TFitEntry::feEUpper;
  // The choice was made in the dispatcher, and UpdateActions carries it over to the list.
  form->UpdateActions();
  EXPECT_EQ(form->FitType->currentText().toStdString(), "EUpper");

  Choose("Calibration");
  // Calibration refuses the five-cycle command with a message and leaves the hook uncalled, while
  // the speed button below runs the hook once.
  form->FitFiveTimesItem->trigger();
  ASSERT_EQ(Failures.size(), 1u);
  EXPECT_EQ(Failures[0], "Not Yet Implemented");
  EXPECT_EQ(Calibrations, 0);
  Click(form->FitSpeed);
  EXPECT_EQ(Calibrations, 1);

  // Fits against overlays refresh no residual window (here they fail for
  // want of overlays).
  for (const char* type : {"Contour", "Overlay Sum"}) {
    Refreshed.clear();
    Choose(type);
    form->FitOnceItem->trigger();
    EXPECT_TRUE(Refreshed.empty()) << type;
  }

  // Busy: "?" and nothing runs.
  Choose("Line");
  Steps.clear();
  // False here means that the calculation was begun: from this line to EndCalculation the program
  // counts as busy.
  ASSERT_FALSE(Global::BeginCalculation(false));
  EXPECT_EQ(form->DoFit("", false, false, 0, 1), "?");
  form->FitOnceItem->trigger();
  EXPECT_TRUE(Steps.empty());
  Global::EndCalculation();

  // Cycles of each command: Show Residuals runs one residual-only cycle,
  // Fit Five Times five (the stand-in never settles).
  Steps.clear();
  form->ShowResidualsItem->trigger();
  EXPECT_EQ(Steps.size(), 1u);
  Steps.clear();
  form->FitFiveTimesItem->trigger();
  EXPECT_EQ(Steps.size(), 5u);
}

TEST_F(LogWindowDispatchTest, CheckDerivativesAsksForTheScale) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed(prompts);
  // One answer for each trigger, in order: an empty text keeps the scale of 2 and runs one cycle
  // with that step, a cancel runs nothing, and "big" is reported as a failure.
  prompts.Texts = {"", TScriptedPrompts::Cancel, "big"};
  form->CheckDerivativesItem->trigger();
  EXPECT_EQ(Steps, std::vector<double>{2});
  EXPECT_EQ(LogUnit::DerivativesStepScale, "2");
  form->CheckDerivativesItem->trigger();
  EXPECT_EQ(Steps.size(), 1u);
  // Drops whatever came before, so the count of 1 below belongs to the bad number alone.
  Failures.clear();
  form->CheckDerivativesItem->trigger();
  EXPECT_EQ(Steps.size(), 1u);
  ASSERT_EQ(Failures.size(), 1u);
  EXPECT_NE(Failures[0].find("big"), std::string::npos) << Failures[0];
}

TEST_F(LogWindowTest, OutputLevelAndFitHistory) {
  form->show();
  TMixture* m = doc.Mixture();
  TStringList names;
  m->GetEnumNames(TMixture::sPrintLevel, names);
  ASSERT_EQ(form->OutputComboBox->count(), names.Count());
  for (int i = 0; i < names.Count(); ++i)
    EXPECT_EQ(form->OutputComboBox->itemText(i).toStdString(), names[i]);
  EXPECT_EQ(form->OutputComboBox->currentIndex(), int(m->GetPrintLevel()));
  // The modulo keeps the level within the list: with four names, level 3 would go on to 0. The
  // level is then changed from the mixture's side and from the list's, and each must follow the
  // other.
  const int other = (int(m->GetPrintLevel()) + 1) % names.Count();
  m->SetPrintLevel(TPrintLevel(other));
  EXPECT_EQ(form->OutputComboBox->currentIndex(), other);
  form->OutputComboBox->setCurrentIndex((other + 1) % names.Count());
  EXPECT_EQ(int(m->GetPrintLevel()), (other + 1) % names.Count());

  form->UpdateActions();
  EXPECT_FALSE(form->UndoFitAction->isEnabled());
  EXPECT_FALSE(form->RedoFitAction->isEnabled());
  Clipboard::MemoryClipboard().SetText(RLines());
  form->FitOnceItem->trigger();
  form->UpdateActions();
  EXPECT_TRUE(form->UndoFitAction->isEnabled());
  EXPECT_FALSE(form->RedoFitAction->isEnabled());
  // There is a fit to undo by now, so it is the running calculation alone that disables the
  // action.
  ASSERT_FALSE(Global::BeginCalculation(false));
  form->UpdateActions();
  EXPECT_FALSE(form->UndoFitAction->isEnabled());
  Global::EndCalculation();
  // The actions have to be refreshed first, as click() on a disabled button does nothing.
  form->UpdateActions();
  form->UndoFitButton->click();
  EXPECT_NEAR(B(), 1.01 * kB, 1e-12);
  form->UpdateActions();
  EXPECT_TRUE(form->RedoFitAction->isEnabled());
  form->RedoFitButton->click();
  EXPECT_NEAR(B(), kB, 1e-8 * kB);
}

TEST_F(LogWindowTest, ClearCopyAndSave) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed(prompts);
  TextChannel& log = Worker::Log();
  TextAssign::AssignStrings(log, form->Log->Lines());
  log.Rewrite();
  Worker::Log().WriteLn("first");
  Worker::Log().WriteLn("second");
  Click(form->CopyButton);
  TMemoryStream m;
  Clipboard::MemoryClipboard().GetData(Clipboard::MemoryClipboard().TextFormat(), m);
  EXPECT_EQ(m.DataString(), "first\nsecond\n");

  // The scripted name has no extension; the file read below shows that saving adds ".log".
  prompts.Files = {dir.File("saved")};
  Click(form->SaveLogButton);
  EXPECT_EQ(TTempFolder::Read(dir.File("saved.log")), "first\nsecond\n");

  // What the channel holds is flushed before the log empties, so nothing
  // written before the clear turns up after it.
  Worker::Log().WriteLn("third");
  Click(form->ClearButton);
  EXPECT_EQ(form->Log->Lines().Count(), 0);
  // A count of 1 shows two things: "third" did not come back, and the channel still writes to the
  // same lines after the clear.
  Worker::Log().WriteLn("after");
  ASSERT_EQ(form->Log->Lines().Count(), 1);
  EXPECT_EQ(form->Log->Lines().At(0), "after");
  Worker::Log().Close();
  TextFile::AssignStdOut(Worker::Log());
}

TEST_F(LogWindowTest, SettingsKeepTheFileRelativeAndTheFitType) {
  // With the temporary folder as the current one, its sub/x.lin is expected to be stored as
  // "sub/x.lin".
  std::filesystem::current_path(dir.Path);
  const struct {
    std::string file, stored;
  } files[] = {{dir.File("x.lin"), "x.lin"}, {dir.File("sub/x.lin"), "sub/x.lin"}};
  for (const auto& f : files) {
    form->ObsFileName->SetText(QString::fromStdString(f.file));
    Choose("CDUpper");
    // The caller owns the settings element, hence the unique_ptr.
    std::unique_ptr<TFormSettings> settings(form->MakeFormSettings(nullptr, nullptr));
    EXPECT_EQ(settings->GetName(), "LogWindow");
    const int32_t obs = settings->IndexOfSetting("ObsFileName");
    ASSERT_GE(obs, 0);
    EXPECT_EQ(settings->SettingToStr(obs), f.stored);
    EXPECT_EQ(settings->SettingToStr(settings->IndexOfSetting("FitType")), "CDUpper");
    // The output level is the mixture's.
    EXPECT_EQ(settings->IndexOfSetting("OutputComboBox"), -1);
    for (int32_t i = 1; i <= settings->NSettings(); ++i)
      EXPECT_EQ(settings->GetSettingNames(i).find("Output"), std::string::npos);
    // Both controls are moved away from the saved values, so only LoadSettings can bring them
    // back. The file name returns in its stored, relative form.
    Choose("Line");
    form->ObsFileName->SetText({});
    form->LoadSettings(settings.get(), false, true);
    EXPECT_EQ(form->FitType->currentText().toStdString(), "CDUpper");
    EXPECT_EQ(form->ObsFileName->Text().toStdString(), f.stored);
  }
}

TEST_F(LogWindowTest, TheEditButtonWaitsForTheLineEditor) {
  form->UpdateActions();
  EXPECT_FALSE(form->EditButton->isEnabled());
  std::vector<std::string> opened;
  // The hook is static and the lambda refers to a local vector, so it is cleared again before the
  // test ends. Setting it is what lets the next UpdateActions enable the button.
  TLogForm::EditObservations = [&](const std::string& f) { opened.push_back(f); };
  form->UpdateActions();
  ASSERT_TRUE(form->EditButton->isEnabled());
  form->ObsFileName->SetText("obs.lin");
  Click(form->EditButton);
  TLogForm::EditObservations = nullptr;
  EXPECT_EQ(opened, std::vector<std::string>{"obs.lin"});
}

TEST_F(LogWindowTest, DroppedFilesNameTheObservationFile) {
  // Set beforehand so that the drop can be seen to clear it. Of the two files dropped, the first
  // is the one taken.
  doc.LineWindowInUse = true;
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.File("a.lin"))),
                QUrl::fromLocalFile(QString::fromStdString(dir.File("b.lin")))});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
  // Straight to the window, as the platform's drop site delivers it.
  static_cast<QObject*>(form.get())->event(&drop);
  EXPECT_EQ(form->ObsFileName->Text().toStdString(), dir.File("a.lin"));
  EXPECT_EQ(doc.ObsFileName, dir.File("a.lin"));
  EXPECT_FALSE(doc.LineWindowInUse);
}

// The program's log: the window without "-o", the file with it; the
// window's end disconnects the log and empties the pool.
TEST(LogWindowProgram, OutputGoesToTheWindowOrTheFile) {
  for (bool toFile : {false, true}) {
    TTempFolder dir;
    std::vector<std::string> args = {"orvante", "--np", "2"};
    if (toFile) args.insert(args.end(), {"-o", dir.File("f.log")});
    bool window = false, inWindow = false;
    int32_t workers = -1;
    // Run blocks in its event loop, so the checks on the live window are queued beforehand and
    // fire once the loop turns. The locals captured by reference outlive Run.
    QTimer::singleShot(0, [&] {
      TLogForm* form = LogUnit::LogForm();
      window = form && form->isVisible();
      // Shown under the main window, as wide as it, down to the area's bottom.
      if (form && OrvanteGui::MainForm()) {
        const QRect main = WCompat::ScreenBounds(OrvanteGui::MainForm());
        const QRect placed = WCompat::ScreenBounds(form);
        const QRect area = WCompat::ScreenAreaFor(OrvanteGui::MainForm());
        EXPECT_EQ(placed, LogUnit::ArrangeBounds(area, main));
      }
      Worker::Log().WriteLn("marker line");
      Worker::Log().Flush();
      if (form) {
        form->Log->ShowPendingUpdates();
        const TLogStringList& lines = form->Log->Lines();
        for (int i = 0; i < lines.Count(); ++i)
          inWindow = inWindow || lines.At(i) == "marker line";
      }
      workers = Worker::NWorkers();
      // Closing the main window ends the program; without it Run would not return.
      if (TMainForm* main = OrvanteGui::MainForm()) main->close();
    });
    EXPECT_EQ(OrvanteGui::Run(args), 0);
    // The window is shown in both rounds; with "-o" it merely stays without the marker line.
    EXPECT_TRUE(window) << toFile;
    EXPECT_EQ(inWindow, !toFile);
    EXPECT_EQ(workers, 2);
    if (toFile) {
      EXPECT_NE(TTempFolder::Read(dir.File("f.log")).find("marker line\n"), std::string::npos);
    }
    EXPECT_EQ(LogUnit::LogForm(), nullptr);
    EXPECT_EQ(Worker::NWorkers(), 0);
  }
}

TEST(LogWindowPlacement, UnderTheMainWindow) {
  const QRect area(0, 0, 1600, 1000);
  // The corners are inclusive and the area's last row is 999. A main window ending at 599 leaves
  // rows 600 to 999 for the log. One ending at 949 leaves only 50 rows, so the log takes 850 to
  // 999, 150 rows, and overlaps the main window's last 100.
  const struct {
    QRect main;
    QRect expected;
  } cases[] = {
      {QRect(QPoint(100, 50), QPoint(899, 599)), QRect(QPoint(100, 600), QPoint(899, 999))},
      {QRect(QPoint(100, 50), QPoint(899, 949)), QRect(QPoint(100, 850), QPoint(899, 999))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LogUnit::ArrangeBounds(area, c.main), c.expected) << c.main.bottom();
}

} // namespace
