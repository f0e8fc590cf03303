// The desktop program started in-process with the command line's words, as
// a user starts it: the project named, the recent-files file, the first
// drawing, further spectrum windows, no word at all, and the decimal
// separator whatever the locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "orvante/app/Main.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/ProgressForm.h"
#include "orvante/gui/StateInfo.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/Streams.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"

namespace fs = std::filesystem;

namespace {

// Returns the whole file as text; a file that cannot be opened gives an empty string, which then
// fails the searches for its entries.
std::string Read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program with the words; `look` runs once the event loop runs
// (the window shown), then the window is closed without a question.
int RunProgram(const std::vector<std::string>& words, const std::function<void(TMainForm&)>& look) {
  // Queued before Run, so it fires once the event loop turns. Capturing by reference is sound
  // because Run is still on the stack at that time.
  QTimer::singleShot(0, [&] {
    TMainForm* form = OrvanteGui::MainForm();
    // Without a main window there is nothing to close, so the loop is ended by hand with a code
    // other than the 0 the tests expect.
    if (!form) {
      QApplication::exit(2);
      return;
    }
    // A failed ASSERT inside look returns from that lambda only, so the closing steps below still
    // run and the program ends.
    GuiCommand::Run([&] { look(*form); });
    // Both the mixture and the overlays can count as modified, and either one could make closing
    // ask whether to save.
    if (TMixture* m = form->Document().Mixture()) m->SetThisModified(false);
    if (TMNode* o = Global::GlobalOverlays()) o->SetThisModified(false);
    form->close();
  });
  // The program's own name comes first, as in argv, and the test's words follow it.
  std::vector<std::string> args{"orvante"};
  args.insert(args.end(), words.begin(), words.end());
  return OrvanteGui::Run(args);
}

using TBlock = std::vector<std::pair<double, double>>;
// Splits drawn text into runs of x and y pairs at empty lines. A line that does not begin with two
// numbers is skipped without ending its block.
std::vector<TBlock> Blocks(const std::string& text) {
  std::vector<TBlock> blocks(1);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (!blocks.back().empty()) blocks.emplace_back();
      continue;
    }
    std::istringstream row(line);
    double x = 0, y = 0;
    if (row >> x >> y) blocks.back().emplace_back(x, y);
  }
  // The block left open at the end is dropped if empty, so text without numbers gives no blocks.
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

} // namespace

TEST(Startup, AProjectNamedOnTheCommandLineIsOpenedAndDrawn) {
  TFreshHome home;
  const fs::path d = home.Folder("D");
  // The sample is opened from a copy, so the recent-files entry and the working directory can be
  // checked against a folder of this test's own.
  fs::copy_file(fs::path(ORVANTE_SAMPLES_DIR) / "co.ovt", d / "co.ovt");
  std::string caption, title, cwd, text;
  double fmin = 0, fmax = 0, strongest = 0, strongestAt = 0;
  int32_t points = 0;
  const int code = RunProgram({(d / "co.ovt").string()}, [&](TMainForm& form) {
    // Results are copied into locals during the run, because the form and its document may not be
    // used after RunProgram returns.
    caption = form.windowTitle().toStdString();
    title = GuiShell::ApplicationTitle().toStdString();
    cwd = fs::current_path().string();
    TSimulation* sim = form.Document().Mixture()->GetSimulation(0);
    fmin = sim->GetParameter(TSimulation::pFmin);
    fmax = sim->GetParameter(TSimulation::pFmax);
    points = sim->GetSetting(TSimulation::snDF);
    // What the first showing drew, drawn again into the text form.
    TMemoryStream stream;
    // The stream is detached again before the lambda ends, since it is local to it and the form
    // goes on living until it is closed.
    form.G()->SetTextStream(&stream, false);
    form.ShowSimulation(form.Document().Mixture(), form.Document().Overlays());
    form.G()->SetTextStream(nullptr, false);
    text = stream.DataString();
    if (TLineList* list = Global::GlobalLineList())
      // The most intense line at the simulation's temperature.
      for (int32_t i = 0; i < list->NLines; ++i) {
        const TLine* l = list->GetPLine(i);
        std::unique_ptr<Exception> e;
        const double intensity = sim->LineIntensity(*l, list->Units, e, 0);
        // Strictly greater, so the first of several equally strong lines is kept, and lines of
        // zero intensity leave strongest at 0 for the later check to catch.
        if (intensity > strongest) {
          strongest = intensity;
          strongestAt = l->Position;
        }
      }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(caption, "co.ovt - ORVANTE");
  EXPECT_EQ(title, "co.ovt - ORVANTE");
  // Opening a project makes its folder the working directory.
  EXPECT_EQ(fs::path(cwd), d);
  const std::string ini = Read(home.Home() / ".Orvante");
  EXPECT_NE(ini.find("[MRU Items]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("F0=" + (d / "co.ovt").string()), std::string::npos) << ini;

  const std::vector<TBlock> blocks = Blocks(text);
  ASSERT_FALSE(blocks.empty()) << text.substr(0, 300);
  // The drawing can hold further blocks, and the one with the most points is taken as the
  // spectrum.
  const TBlock& spectrum =
      *std::max_element(blocks.begin(), blocks.end(),
                        [](const TBlock& a, const TBlock& b) { return a.size() < b.size(); });
  ASSERT_GT(spectrum.size(), 2u);
  ASSERT_GT(strongest, 0);
  const auto top = std::max_element(spectrum.begin(), spectrum.end(),
                                    [](auto& a, auto& b) { return a.second < b.second; });
  // n points have n - 1 gaps: five points from 0 to 4 are 1 apart. The size check above rules out
  // a division by zero.
  const double spacing = (spectrum.back().first - spectrum.front().first) / (spectrum.size() - 1);
  // The spectrum is drawn on a grid, so its highest point may miss the true line position by up to
  // one spacing. The factor just above 1 allows for rounding.
  EXPECT_LE(std::abs(top->first - strongestAt), spacing * 1.0000001)
      << "strongest line at " << strongestAt << ", drawn top at " << top->first;
  EXPECT_NEAR(spectrum.front().first, fmin, spacing);
  EXPECT_NEAR(spectrum.back().first, fmax, spacing);
  (void)points;
}

TEST(Startup, EverySimulationAfterTheFirstHasItsWindow) {
  TFreshHome home;
  const fs::path d = home.Folder("D");
  {
    // The sample with a second simulation, made through the model.
    TMainDocument doc;
    // This document lives in an inner block, so it is gone before the program opens the file saved
    // from it.
    doc.LoadFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", false);
    TSimulation* second = TMNode::New<TSimulation>(doc.Mixture());
    second->SetName("Second");
    // Called after the new simulation is added and named, and before the count is checked and the
    // file is written.
    doc.Mixture()->FixupProperties();
    ASSERT_EQ(doc.Mixture()->NSimulations, 2);
    doc.SaveMixtureTo((d / "co2.ovt").string());
    doc.Mixture()->SetThisModified(false);
  }
  std::vector<std::string> captions, untitled;
  bool bound = false;
  RunProgram({(d / "co2.ovt").string()}, [&](TMainForm& form) {
    TMixture* m = form.Document().Mixture();
    // A failure here leaves only the lambda; captions then stays empty and the comparison after
    // the run fails too.
    ASSERT_EQ(m->NSimulations, 2);
    // The main form is itself among the open plot forms, so it is skipped to leave the windows of
    // the further simulations.
    for (TPlotForm* f : PlotForm::OpenForms())
      if (f != &form) {
        captions.push_back(f->windowTitle().toStdString());
        // Simulations are numbered from 0, so the extra window must belong to number 1, the same
        // number its caption begins with.
        bound = f->Simulation() == m->GetSimulation(1);
      }
    form.Document().SetName("");
    // Read straight after the name changes, with no events processed in between, so the captions
    // must follow at once. The main window goes in first, which fixes the order expected below.
    untitled.push_back(form.windowTitle().toStdString());
    for (TPlotForm* f : PlotForm::OpenForms())
      if (f != &form) untitled.push_back(f->windowTitle().toStdString());
  });
  EXPECT_EQ(captions, std::vector<std::string>{"1 - co2.ovt - ORVANTE"});
  EXPECT_TRUE(bound);
  EXPECT_EQ(untitled, (std::vector<std::string>{"ORVANTE", "1 - ORVANTE"}));
}

TEST(Startup, WithoutAWordTheProgramStartsEmpty) {
  TFreshHome home;
  std::string caption;
  // Starts at -1, so the expected 0 can come only from a look that really ran.
  int32_t species = -1;
  const int code = RunProgram({}, [&](TMainForm& form) {
    caption = form.windowTitle().toStdString();
    species = form.Document().Mixture()->NSpecies;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(caption, "ORVANTE");
  EXPECT_EQ(species, 0);
}

TEST(Startup, TheLongLivedWindowsAreMadeInOrderAndFreedInReverse) {
  TFreshHome home;
  // A row whose window comes from above, given as the program gives it.
  QPointer<QWidget> given;
  // Set before the run, because the windows are made during it.
  OrvanteGui::SetWindowMaker("PickDestForm", [&] {
    given = new QWidget;
    return given.data();
  });
  std::vector<std::string> made;
  std::vector<QPointer<QWidget>> windows;
  bool instances = false;
  // Shared with the handlers of the destroyed signals, so the list stays alive for as long as any
  // of them can still write to it.
  auto freed = std::make_shared<std::vector<std::string>>();
  RunProgram({}, [&](TMainForm& form) {
    for (const auto& [name, w] : OrvanteGui::LongLivedWindows()) {
      made.push_back(name);
      windows.emplace_back(w);
      // The name is copied into the lambda, because the signal comes long after this loop's
      // variables have gone.
      QObject::connect(w, &QObject::destroyed, [freed, name = name] { freed->push_back(name); });
    }
    // The test for an empty list comes first so that windows[0] is read only if it exists.
    // Positions 1, 2 and 4 must be the same objects the forms' own Instance functions return.
    instances = !windows.empty() && windows[0] == &form &&
                OrvanteGui::LongLivedWindows()[1].second == TConstantsForm::Instance() &&
                OrvanteGui::LongLivedWindows()[2].second == TStatesForm::Instance() &&
                OrvanteGui::LongLivedWindows()[4].second == ProgressForm::Instance();
  });
  // The maker refers to a local of this test, so it is taken out again before a later run could
  // call it.
  OrvanteGui::SetWindowMaker("PickDestForm", nullptr);
  // The windows made are compared with the program's own list of names first, then with the order
  // written out here, so a change to that list is noticed as well.
  EXPECT_EQ(made, OrvanteGui::LongLivedWindowNames());
  EXPECT_EQ(made, (std::vector<std::string>{"MainForm",
                                            "ConstantsForm",
                                            "StatesForm",
                                            "TransitionForm",
                                            "ProgressForm",
                                            "LineExportOptions",
                                            "BinaryImportDlg",
                                            "CalForm",
                                            "SmoothForm",
                                            "PickDestForm",
                                            "LineResidualForm",
                                            "NearestLineForm",
                                            "LoomisWoodForm",
                                            "AutoFitForm",
                                            "BaselineForm",
                                            "PeakFindForm",
                                            "LineForm",
                                            "DeGlitchForm",
                                            "IntensityResidualsForm",
                                            "PeakResidualForm",
                                            "LineListForm",
                                            "LWResidualForm",
                                            "CalibrationResidualsForm",
                                            "ConstantsPlotForm",
                                            "ResidualForm",
                                            "OverlayForm",
                                            "LevelForm"}));
  EXPECT_TRUE(instances);
  // Windows made later may rely on earlier ones, so freeing has to run through the same names
  // backwards.
  EXPECT_EQ(*freed, std::vector<std::string>(made.rbegin(), made.rend()));
  for (const QPointer<QWidget>& w : windows)
    EXPECT_TRUE(w.isNull());
  EXPECT_TRUE(given.isNull());
  EXPECT_TRUE(OrvanteGui::LongLivedWindows().empty());
  // An unknown name is refused with an exception even when the maker is null, so a misspelt row
  // cannot pass unnoticed.
  EXPECT_THROW(OrvanteGui::SetWindowMaker("NoSuchForm", nullptr), Exception);
}

TEST(Startup, NumbersUseAPointWhateverTheLocale) {
  TFreshHome home;
  // Holds the default locale as it was, to be put back at the end for the tests that follow.
  const QLocale before;
  // German writes a comma as the decimal separator, so a point inside the program shows that it
  // sets its own number format.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QChar point;
  double temperature = 0;
  RunProgram({std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt"}, [&](TMainForm& form) {
    // Asked for during the run, because a default QLocale takes the default in force when it is
    // constructed.
    point = QLocale().decimalPoint().front();
    TAlignedEdit* t = form.TemperatureEdit();
    t->setFocus();
    // Selected first so the typed text replaces the old temperature instead of being inserted into
    // it.
    t->selectAll();
    QTest::keyClicks(t, QStringLiteral("1.5"));
    QTest::keyClick(t, Qt::Key_Return);
    // Read from the simulation and not from the edit, so the typed 1.5 must have been both
    // understood and handed on to the model.
    temperature =
        form.Document().Mixture()->GetSimulation(0)->GetParameter(TSimulation::pTemperature);
  });
  QLocale::setDefault(before);
  EXPECT_EQ(point, QChar('.'));
  EXPECT_DOUBLE_EQ(temperature, 1.5);
}
