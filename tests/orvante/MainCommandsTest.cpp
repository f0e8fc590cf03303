// The document's side of the main window's commands: freeing the overlays,
// pasting file lists and data, the operations on every lower plot, the
// calculator, the line-list export, carrying the model into other project
// files, and the rules of the Threads submenu and of the window stacking.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvante/app/Main.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Observation.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/import/BinaryFileLoader.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

// The clipboard and the prompt handler are process-wide. The fixture therefore empties the memory
// clipboard before and after each test and routes the prompts to a script, so that nothing put
// there by one test can decide the outcome of the next.
class MainCommandsTest : public testing::Test {
protected:
  void SetUp() override {
    Clipboard::SetClipboard(nullptr);
    Clipboard::MemoryClipboard().Clear();
  }
  void TearDown() override { Clipboard::MemoryClipboard().Clear(); }
  // The open object must live until SetData has returned, so it is a named local and not a
  // temporary. The length is passed without the terminating zero, which makes the byte limits
  // tested with this helper exact.
  void SetClipboard(uint32_t format, const std::string& text) {
    Clipboard::TOpen open;
    Clipboard::Current().SetData(format, text.data(), text.size());
  }
  // A collection of two traces, fixed up, in the document.
  void TwoTraces(TMainDocument& doc) {
    // The collection is the parent of both plots and is held by a unique_ptr until the document
    // takes it over, so a failed assertion below frees it all instead of handing the document a
    // half-built collection.
    std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
    o->SetName("Overlays");
    for (const char* name : {"a", "b"}) {
      auto* p = TMNode::New<TExperimentalPlot>(o.get());
      p->SetName(name);
      p->X = {1, 2, 3, 4, 5};
      p->Y = {1, -2, 3, 0, 5};
      p->ClearSelection();
    }
    // An ASSERT in a helper leaves only the helper, not the test that called it. The document then
    // has no new collection, and the calling test goes on with whatever overlays it had.
    ASSERT_EQ(o->FixupProperties(), nullptr);
    ASSERT_EQ(o->NLower(), 2);
    // Building the tree may mark it as changed. The flag is cleared so that the discard question
    // appears only where a test sets the flag itself.
    o->SetThisModified(false);
    doc.SetOverlays(std::move(o));
  }
  TTempFolder dir;
  // The order of these two members matters: the scope refers to the script, so the script must be
  // constructed before it and destroyed after it. Tests put the replies into Answers and read the
  // questions from Asked.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
};

// A final line break adds no empty line at the end. A carriage return before the line feed stays
// in the text, and Fields drops it later.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    r.push_back(l);
  return r;
}

// Splits one line at the commas outside quotes: "a,b",c gives the two fields a,b and c. Quotes
// only switch the state and are not kept, so a doubled quote inside a field disappears. An empty
// line gives one empty field, never an empty vector.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> r;
  std::string f;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      r.push_back(f);
      f.clear();
    } else if (c != '\r') {
      f += c;
    }
  }
  // The last field has no comma after it and must be added here; a line ending in a comma thus
  // yields a final empty field.
  r.push_back(f);
  return r;
}

} // namespace

TEST_F(MainCommandsTest, ClearingTheOverlaysAsksFirstAndGlobalThenAnswersNil) {
  TMainDocument doc;
  EXPECT_TRUE(doc.ClearOverlays(true)); // none: nothing asked
  EXPECT_TRUE(prompts.Asked.empty());
  TwoTraces(doc);
  // TwoTraces leaves the flag clear, so it has to be raised for the question to be asked at all.
  doc.Overlays()->SetThisModified(true);
  prompts.Answers = {false};
  EXPECT_FALSE(doc.ClearOverlays(true));
  EXPECT_EQ(prompts.Asked.back(), "ConfirmOKCancel: Overlays has changed: discard?");
  ASSERT_NE(doc.Overlays(), nullptr);
  EXPECT_EQ(doc.Overlays()->NPlots(), 2);
  prompts.Answers = {true};
  EXPECT_TRUE(doc.ClearOverlays(true));
  EXPECT_EQ(doc.Overlays(), nullptr);
  EXPECT_EQ(Global::GlobalOverlays(), nullptr);
  // Without the question (closing the program) a changed collection goes too.
  TwoTraces(doc);
  doc.Overlays()->SetThisModified(true);
  // The number of prompts is compared before and after, since Asked still holds the two questions
  // from above.
  const size_t asked = prompts.Asked.size();
  EXPECT_TRUE(doc.ClearOverlays(false));
  EXPECT_EQ(prompts.Asked.size(), asked);
  EXPECT_EQ(doc.Overlays(), nullptr);
}

TEST_F(MainCommandsTest, APastedFileListOpensItsFilesElseTheClipboardIsData) {
  const std::string project = dir.Write("p.ovt", kSmallProject);
  const std::string data = dir.Write("s.dat", "1 2\n2 3\n3 1\n");
  const std::string missing = dir.File("gone.dat");
  const uint32_t uri = TMainDocument::FileListFormat();
  const uint32_t text = Clipboard::Current().TextFormat();
  std::string longText;
  while (longText.size() < 2501)
    longText += data + "\n";
  // The loop stops at 2501 bytes or more and the cut makes it exactly 2501. The cut can fall
  // inside a path, so the last byte is overwritten to end the text with a line break in every
  // case.
  longText.resize(2501);
  longText.back() = '\n';
  // One clipboard content with the state expected afterwards. Plots counts a document without a
  // collection as 0, and Questions counts merge questions only.
  struct TCase {
    const char* What;
    uint32_t Format;
    std::string Content;
    TMainDocument::TPasteResult Result;
    int32_t Plots;      // overlays afterwards
    bool ProjectMerged; // the project's comment arrived
    int32_t Questions;  // the merge question of a project file
  };
  // A list counts as files only if every name in it exists: in the second row the project is
  // there, but the absent data file turns the whole list into data, so nothing is merged and
  // nothing asked. Blank lines, leading blanks and CR LF endings are accepted. The file prefix is
  // understood in the uri format only, not in plain text. A project adds no plot, hence 1 and not
  // 2 for a project with a data file.
  const TCase cases[] = {
      {"uri list of a project and data", uri, "file://" + project + "\r\nfile://" + data + "\n",
       TMainDocument::TPasteResult::prFiles, 1, true, 1},
      {"uri list naming a missing file", uri, "file://" + project + "\nfile://" + missing + "\n",
       TMainDocument::TPasteResult::prData, 0, false, 0},
      {"plain text of two paths", text, project + "\n\n  " + data + "\n",
       TMainDocument::TPasteResult::prFiles, 1, true, 1},
      {"plain text without the prefix rule", text, "file://" + data + "\n",
       TMainDocument::TPasteResult::prData, 0, false, 0},
      {"2501 bytes of paths are data", text, longText, TMainDocument::TPasteResult::prData, 0,
       false, 0},
      {"a relative name is no file", text, "s.dat\n", TMainDocument::TPasteResult::prData, 0, false,
       0},
  };
  // Each row gets a new document, because overlays and a merged comment would otherwise carry over
  // into the next row.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TMainDocument doc;
    Clipboard::MemoryClipboard().Clear();
    SetClipboard(c.Format, c.Content);
    prompts.Asked.clear();
    prompts.Answers = {true};
    LogCapture log;
    // When PasteAnother throws, the comparison inside the try never takes place and the handler
    // makes it instead. The checks after the block run either way, so they also prove that a
    // failed paste left no overlay and merged no project.
    try {
      EXPECT_EQ(doc.PasteAnother(TResonanceUnits::cm1), c.Result);
    } catch (const std::exception&) {
      // Text that is no spectrum fails in the loaders: it was tried as data.
      EXPECT_EQ(c.Result, TMainDocument::TPasteResult::prData);
    }
    EXPECT_EQ(doc.Overlays() ? doc.Overlays()->NPlots() : 0, c.Plots);
    EXPECT_EQ(doc.Mixture()->GetComment() == "small", c.ProjectMerged);
    // Other prompts may be in the list too, so only those with the merge wording are counted.
    EXPECT_EQ(std::count_if(prompts.Asked.begin(), prompts.Asked.end(),
                            [](const std::string& a) {
                              return a.find("Merge the project file") != std::string::npos;
                            }),
              c.Questions);
  }

  // No to the merge question keeps the project and still opens the data.
  {
    TMainDocument doc;
    Clipboard::MemoryClipboard().Clear();
    SetClipboard(uri, "file://" + project + "\nfile://" + data + "\n");
    prompts.Asked.clear();
    prompts.Answers = {false};
    EXPECT_EQ(doc.PasteAnother(TResonanceUnits::cm1), TMainDocument::TPasteResult::prFiles);
    // The first prompt is examined, not the last, since the project stands before the data file in
    // the list and its question has to come before anything the data might raise.
    EXPECT_EQ(prompts.Asked.front(),
              "ConfirmYesNo: Merge the project file " + project + " into the open project?");
    EXPECT_NE(doc.Mixture()->GetComment(), "small");
    ASSERT_NE(doc.Overlays(), nullptr);
    EXPECT_EQ(doc.Overlays()->NPlots(), 1);
  }
  // Spectrum text is pasted as an added overlay; an empty clipboard does nothing.
  {
    TMainDocument doc;
    Clipboard::MemoryClipboard().Clear();
    prompts.Asked.clear();
    EXPECT_EQ(doc.PasteAnother(TResonanceUnits::cm1), TMainDocument::TPasteResult::prNothing);
    EXPECT_EQ(doc.Overlays(), nullptr);
    EXPECT_TRUE(prompts.Asked.empty());
    // The first paste has to create the collection and the second has to add to it, which is why
    // the same text pasted twice ends as two plots.
    SetClipboard(text, "1 2\n2 5\n3 1\n");
    EXPECT_EQ(doc.PasteAnother(TResonanceUnits::cm1), TMainDocument::TPasteResult::prData);
    EXPECT_EQ(doc.PasteAnother(TResonanceUnits::cm1), TMainDocument::TPasteResult::prData);
    ASSERT_NE(doc.Overlays(), nullptr);
    EXPECT_EQ(doc.Overlays()->NPlots(), 2);
    // "&Paste" without "&Merge": the discard question first; Cancel keeps both.
    doc.Overlays()->SetThisModified(true);
    prompts.Answers = {false};
    EXPECT_EQ(doc.PasteOverlay(TResonanceUnits::cm1), TMainDocument::TPasteResult::prNothing);
    EXPECT_EQ(prompts.Asked.back(), "ConfirmOKCancel: Overlays has changed: discard?");
    EXPECT_EQ(doc.Overlays()->NPlots(), 2);
    // OK discards the two plots and the paste then starts a new collection, so the count falls
    // from 2 to 1 instead of rising to 3.
    prompts.Answers = {true};
    EXPECT_EQ(doc.PasteOverlay(TResonanceUnits::cm1), TMainDocument::TPasteResult::prData);
    EXPECT_EQ(doc.Overlays()->NPlots(), 1);
    // With "&Merge" nothing is asked and the paste is added.
    doc.MergeItem = true;
    doc.Overlays()->SetThisModified(true);
    const size_t asked = prompts.Asked.size();
    EXPECT_EQ(doc.PasteOverlay(TResonanceUnits::cm1), TMainDocument::TPasteResult::prData);
    EXPECT_EQ(prompts.Asked.size(), asked);
    EXPECT_EQ(doc.Overlays()->NPlots(), 2);
  }
}

TEST_F(MainCommandsTest, TheCalculatorShowsValueOrErrorAndKeepsTheText) {
  TMainDocument doc;
  EXPECT_EQ(doc.Calculate("2*3"), "2*3 = 6");
  EXPECT_EQ(TMainDocument::CalculatorText(), "2*3");
  // The evaluator is asked directly for its own message, so the test fixes only the frame that
  // Calculate puts round it and survives a change in the evaluator's wording.
  double v = 0;
  const std::string error = MNodeExpr::EvaluateExpression("2*", doc.Mixture(), v);
  ASSERT_FALSE(error.empty());
  EXPECT_EQ(doc.Calculate("2*"), "Bad expression:2* - " + error);
  // Blanks alone give an empty answer and no error, yet they are remembered as the calculator's
  // text like any other input.
  EXPECT_EQ(doc.Calculate("  "), "");
  EXPECT_EQ(TMainDocument::CalculatorText(), "  ");
  // In double arithmetic the square of sqrt(2) is about 2.0000000000000004, so the plain 2 shows
  // that the answer is rounded for display.
  EXPECT_EQ(doc.Calculate("sqrt(2)^2"), "sqrt(2)^2 = 2");
}

TEST_F(MainCommandsTest, PeakSelectionAndInversionActOnEveryLowerPlot) {
  TMainDocument doc;
  EXPECT_FALSE(TMainDocument::DeleteLastPeak(nullptr));
  TwoTraces(doc);
  // These pointers are borrowed from the document's collection and hold only as long as it is not
  // replaced; the commands in this test change the plots in place.
  TPlot* a = doc.Overlays()->GetLowerPlot(0);
  TPlot* b = doc.Overlays()->GetLowerPlot(1);
  EXPECT_FALSE(TMainDocument::DeleteLastPeak(a)); // no peaks: nothing
  for (double x : {1.0, 2.0, 3.0}) {
    TPeak p{};
    p.Measured = x;
    a->Peaks().AddPeak(p);
    b->Peaks().AddPeak(p);
  }
  // Unlike the other commands here, this one acts on the given plot alone: a loses the peak at 3.0
  // and keeps 1.0 and 2.0, while b still has all three.
  EXPECT_TRUE(TMainDocument::DeleteLastPeak(a));
  ASSERT_EQ(a->NPeaks(), 2);
  EXPECT_EQ(a->Peaks().GetPeak(1).Measured, 2.0);
  EXPECT_EQ(b->NPeaks(), 3);

  // The observations are global and not part of the plots. One entry is put there so that
  // ClearAllPeaks has something to remove; afterwards a null pointer and an empty vector are
  // equally acceptable.
  Obs::Observations = std::make_shared<std::vector<TObservation>>(1);
  doc.ClearAllPeaks();
  EXPECT_EQ(a->NPeaks(), 0);
  EXPECT_EQ(b->NPeaks(), 0);
  EXPECT_TRUE(!Obs::Observations || Obs::Observations->empty());

  // X is 1 to 5, so the points between 1.5 and 3.5 are those at 2 and 3, with the zero-based
  // indices 1 and 2.
  doc.SelectRegion(3.5, 1.5); // either order
  for (TPlot* p : {a, b}) {
    auto* e = static_cast<TExperimentalPlot*>(p);
    EXPECT_EQ(e->GetSetting(TExperimentalPlot::sFirstPoint), 1);
    EXPECT_EQ(e->GetSetting(TExperimentalPlot::sLastPoint), 2);
  }
  // Without a selection the range runs to the last of the five points again, index 4.
  doc.ClearSelection();
  for (TPlot* p : {a, b})
    EXPECT_EQ(p->GetSetting(TExperimentalPlot::sLastPoint), 4);

  // Peak finding on overlays reads the document's "Use Peak Fitter".
  EXPECT_FALSE(MainForm::UsePeakFitter());
  // The form's function is static and is given no document, so this checks that it finds the
  // setting through the document now open.
  doc.UsePeakFitterItem = true;
  EXPECT_TRUE(MainForm::UsePeakFitter());
  doc.UsePeakFitterItem = false;

  // Y was 1, -2, 3, 0, 5. Negating the zero may give -0, which compares equal to the expected 0.
  doc.InvertOverlays();
  for (TPlot* p : {a, b})
    EXPECT_EQ(static_cast<TExperimentalPlot*>(p)->Y, (TDoubleArray{-1, 2, -3, 0, -5}));
}

TEST_F(MainCommandsTest, ClearCacheClearsEvenARootMarkedAsHoldingNone) {
  TMainDocument doc;
  TwoTraces(doc);
  doc.Mixture()->SetLineList(new TLineList(TResonanceUnits::cm1, false));
  // Both roots are told that they hold no cache although the mixture has just been given a line
  // list. A clear that relied on these flags would skip the roots and leave the list behind.
  doc.Mixture()->CachedInformationPresent.store(false);
  doc.Overlays()->CachedInformationPresent.store(false);
  int32_t cleared = 0;
  // Counts the notifications. The listener keeps a pointer to this local object and so must be
  // removed before the test ends.
  struct TWatch {
    int32_t* N;
    void Changed(TMNode*, TMNodeChange, int32_t) { ++*N; }
  } watch{&cleared};
  const OnMNodeChange listener = OnMNodeChange::Of<&TWatch::Changed>(&watch);
  MNode::AddMNodeNotification(listener, {TMNodeChange::mnCacheCleared});
  doc.ClearCache();
  MNode::RemoveMNodeNotification(listener);
  EXPECT_EQ(doc.Mixture()->LineList(), nullptr);
  EXPECT_EQ(cleared, 2); // the mixture and the overlays
  EXPECT_FALSE(doc.Mixture()->CachedInformationPresent.load());
  EXPECT_FALSE(doc.Overlays()->CachedInformationPresent.load());
}

// The options dialog answered by the test: its choices and its answer.
class TBinaryOptionsScript {
public:
  // The hook and the last options are process-wide, so both are remembered before the hook is
  // replaced. The hook captures this object, hence the destructor has to put the former one back.
  TBinaryOptionsScript() : m_saved(BinaryImport::OptionsHook), m_last(BinaryImport::LastOptions()) {
    BinaryImport::OptionsHook = [this](TBinaryImportOptions& o) {
      ++Asked;
      // The choices are handed over even when the answer is no, so a cancelled import is seen to
      // ignore them.
      o = Options;
      return Answer;
    };
  }
  ~TBinaryOptionsScript() {
    BinaryImport::OptionsHook = m_saved;
    BinaryImport::LastOptions() = m_last;
  }
  TBinaryImportOptions Options;
  bool Answer = true;
  int Asked = 0;

private:
  BinaryImport::TOptionsHook m_saved;
  TBinaryImportOptions m_last;
};

TEST_F(MainCommandsTest, ABinaryTraceReplacesTheOverlaysOnlyOnceItHasLoaded) {
  // One byte skipped, then 2-byte unsigned numbers most significant byte
  // first: 1, 2, 256, 65535; the odd last byte is no number.
  const std::string file = dir.Write("raw.bin", std::string("\xFF\x00\x01\x00\x02\x01\x00"
                                                            "\xFF\xFF\x07",
                                                            10));
  TBinaryOptionsScript options;
  options.Options.SkipBytes = 1;
  // Signedness matters for the last value only: the bytes FF FF are 65535 unsigned but would be -1
  // as a signed number.
  options.Options.Signed = false;
  TMainDocument doc;
  TwoTraces(doc);
  // The address is kept because the failed imports must leave the very same collection in place,
  // not an equal copy.
  TOverlays* before = doc.Overlays();

  // Cancelled options: nothing read, the overlays as they were.
  options.Answer = false;
  EXPECT_FALSE(doc.ImportBinaryFile(file, TResonanceUnits::cm1));
  EXPECT_EQ(options.Asked, 1);
  EXPECT_EQ(doc.Overlays(), before);
  EXPECT_EQ(before->NPlots(), 2);

  // A layout the loader refuses, with and without "&Merge": raised, and
  // nothing changed either way; so is a file that is not there.
  options.Answer = true;
  // Number type 1 selects floating point, and 5 is not among the sizes it allows. The loader
  // therefore throws, and both settings of the merge item must leave the old collection alone,
  // which is why loading has to come before any clearing.
  options.Options.NumberType = 1;
  options.Options.BytesPerValue = 5;
  for (bool merge : {false, true}) {
    doc.MergeItem = merge;
    EXPECT_EQ(Message([&] { doc.ImportBinaryFile(file, TResonanceUnits::cm1); }),
              "Floating point values must be 4, 6, 8 or 10 bytes");
    EXPECT_EQ(doc.Overlays(), before);
    EXPECT_EQ(before->NPlots(), 2);
  }
  EXPECT_THROW(doc.ImportBinaryFile(dir.File("gone.bin"), TResonanceUnits::cm1), Exception);
  EXPECT_EQ(doc.Overlays(), before);

  // Loaded without "&Merge": a new collection of the one trace.
  options.Options.NumberType = 0;
  options.Options.BytesPerValue = 2;
  doc.MergeItem = false;
  // Reset first, so that the true found after the import can only come from that import.
  doc.OverlayAdded = false;
  ASSERT_TRUE(doc.ImportBinaryFile(file, TResonanceUnits::MHz));
  TOverlays* o = doc.Overlays();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Global::GlobalOverlays(), o);
  ASSERT_EQ(o->NPlots(), 1);
  auto* trace = dynamic_cast<TExperimentalPlot*>(o->GetPlot(0));
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->GetName(), "raw.bin");
  EXPECT_EQ(trace->GetComment(), "Imported from " + file);
  // The file holds no positions, so X is simply the index of the value.
  EXPECT_EQ(trace->X, (std::vector<double>{0, 1, 2, 3}));
  // After the skipped FF the bytes pair up as 00 01, 00 02, 01 00 and FF FF. The third pair is 1 x
  // 256 + 0 = 256, and the single 07 left over is dropped without an error.
  EXPECT_EQ(trace->Y, (std::vector<double>{1, 2, 256, 65535}));
  EXPECT_EQ(trace->GetUnits(TPlot::sUnits), TResonanceUnits::MHz);
  EXPECT_EQ(o->GetUnits(TOverlays::sUnits), TResonanceUnits::MHz);
  EXPECT_TRUE(doc.OverlayAdded);
  EXPECT_FALSE(o->Modified());

  // With "&Merge" the next trace is added, in a colour of its own.
  doc.MergeItem = true;
  ASSERT_TRUE(doc.ImportBinaryFile(file, TResonanceUnits::MHz));
  EXPECT_EQ(doc.Overlays(), o);
  ASSERT_EQ(o->NPlots(), 2);
  EXPECT_NE(o->GetPlot(0)->GetSetting(TPlot::sColour), o->GetPlot(1)->GetSetting(TPlot::sColour));
}

// The list length follows the second argument, 8 items for 2 and 4 for 1, unless the first
// argument asks for more, as 12 does.
TEST(MainThreadItems, OneItemPerPoolSizeWithThePoolsChecked) {
  const auto items = Main::ThreadItems(0, 2);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].Caption, "Single Process");
  EXPECT_EQ(items[0].Tag, 0);
  // No item has the tag 1, because one process is the same as the first item: item 0 has tag 0 and
  // item 1 already stands for 2 processes. From there on the tag is the index plus one.
  for (size_t k = 1; k < items.size(); ++k) {
    EXPECT_EQ(items[k].Caption, std::to_string(k + 1) + " Processes");
    EXPECT_EQ(items[k].Tag, int32_t(k) + 1);
  }
  // The pool sizes 0 and 1 both check the first item. For larger sizes the index is one less than
  // the size, so 6 gives item 5.
  EXPECT_EQ(Main::CheckedThreadItem(0), 0);
  EXPECT_EQ(Main::CheckedThreadItem(1), 0);
  EXPECT_EQ(items[size_t(Main::CheckedThreadItem(6))].Caption, "6 Processes");
  // More workers than the usual list: the list reaches them.
  EXPECT_EQ(Main::ThreadItems(12, 2).size(), 12u);
  EXPECT_EQ(Main::ThreadItems(0, 1).size(), 4u);
}

// Index 0 of the result is the main window, which goes lowest and is taller than the others; the
// highest index lies at the top of the area. All windows take the area's left edge and the main
// window's width.
TEST(MainArrangement, StacksTheSpectrumWindowsHighestNumberOnTop) {
  using R = Main::TArrangeRect;
  const R area{10, 0, 1200, 900};
  const R main{300, 200, 800, 500};
  const std::vector<bool> three{true, true, true};
  struct TCase {
    const char* What;
    int32_t Plots;
    double YOffset;
    int32_t Heights[3]; // by number
    int32_t Tops[3];
  };
  // Without a diagram: 900 / 3 each, the main window 2 x 27 taller.
  // With one: (900 - 54) / ((3 - 1) x |Y| + 1) truncated, steps of trunc(P Y).
  const TCase cases[] = {
      {"no diagram", 0, 0.5, {354, 300, 300}, {600, 300, 0}},
      {"a one-strip diagram counts as none", 1, 0.5, {354, 300, 300}, {600, 300, 0}},
      {"yOffset 0.5", 2, 0.5, {477, 423, 423}, {422, 211, 0}},
      {"yOffset 3 is 1.2", 2, 3.0, {(846 * 10 / 34) + 54, 846 * 10 / 34, 846 * 10 / 34}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const auto placed = Main::StackWindows(area, three, main, 27, c.Plots, c.YOffset);
    ASSERT_EQ(placed.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(placed[size_t(k)].Left, 10);
      EXPECT_EQ(placed[size_t(k)].Width, 800);
      EXPECT_EQ(placed[size_t(k)].Height, c.Heights[k]) << k;
      // The row with the limited offset leaves its tops empty, and they are worked out separately
      // below.
      if (c.YOffset <= 1) {
        EXPECT_EQ(placed[size_t(k)].Top, c.Tops[k]) << k;
      }
    }
    if (c.YOffset > 1) {
      // Y = 1.2: each lower window starts trunc(1.2 P) below the one above.
      const int32_t P = 846 * 10 / 34;
      EXPECT_EQ(placed[2].Top, 0);
      EXPECT_EQ(placed[1].Top, int32_t(std::trunc(P * 1.2)));
      // With P = 248 the step is trunc(297.6) = 297, so the main window starts at 594, is 302 high
      // and ends at 896.
      EXPECT_EQ(placed[0].Top + placed[0].Height, P + 2 * int32_t(std::trunc(P * 1.2)) + 54);
    }
  }
  // A missing number is skipped; one window only moves the main window.
  const auto gap = Main::StackWindows(area, {true, false, true}, main, 27, 0, 0);
  // Only two windows share the 900, so each gets 450 and the main window 450 + 54 = 504. The
  // absent number keeps its place in the result as an empty rectangle, so that indices still match
  // window numbers.
  EXPECT_EQ(gap[2], (R{10, 0, 800, 450}));
  EXPECT_EQ(gap[0], (R{10, 450, 800, 504}));
  EXPECT_EQ(gap[1], R{});
  const auto one = Main::StackWindows(area, {true}, main, 27, 2, 0.5);
  EXPECT_EQ(one[0], (R{10, 0, 800, 500}));
}

namespace {

// A band of the test rotor: X (B'' = 1) to A (T0 = 1000, B' = 0.9), J <= 20,
// at 30 K; R(J) = T0 + B'(J+1)(J+2) - B''J(J+1), P(J) = T0 + B'(J-1)J - B''J(J+1).
struct TBandProject : TRotorModel {
  TBandProject() {
    Mol->SetSetting(TMolecule::sJmax, 20);
    // Marks the manifold with X as the one the transitions start from, which makes X the lower
    // state in the formulas above.
    Man->SetFlag(TManifold::sInitial, true);
    State->SetParameter(TRotorState::pB, Bl);
    Upper = AddManifold("Upper");
    A = AddState(Upper, "A");
    A->SetParameter(TState::pOrigin, T0);
    A->SetParameter(TRotorState::pB, Bu);
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, Man, Upper);
    Moment = TMNode::New<TRotorDipoleMoment>(g);
    Moment->SetBraKetName("X", "A");
    Moment->SetParameter(TSingleTransitionMoment::pStrength, 1.3);
    Sim()->SetParameter(TSimulation::pTemperature, 30);
    Sim()->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::cm1);
    // A fatal assertion cannot be used in a constructor, so this one only records the failure.
    EXPECT_EQ(Fixup(), nullptr);
  }
  // Tells whether x is a line of this band, without using the engine. The guards follow from J <=
  // 20: R needs the upper level J + 1, so it ends at J = 19, and P needs J - 1, so it starts at J
  // = 1. The first lines are R(0) = 1000 + 0.9 x 2 = 1001.8 and P(1) = 1000 - 2 = 998.
  static bool ClosedFormPosition(double x, double tolerance = 1e-6) {
    for (int J = 0; J <= 20; ++J) {
      if (J < 20 && std::fabs(x - (T0 + Bu * (J + 1) * (J + 2) - Bl * J * (J + 1))) < tolerance)
        return true;
      if (J > 0 && std::fabs(x - (T0 + Bu * (J - 1) * J - Bl * J * (J + 1))) < tolerance)
        return true;
    }
    return false;
  }
  // These point into the model tree under Mix and do not own it. Tests set values through them
  // before they move Mix into a document.
  TManifold* Upper;
  TRotorState* A;
  TTransitionMoment* Moment;
  static constexpr double T0 = 1000, Bu = 0.9, Bl = 1.0;
};

// The data rows of a delimited line list: (position, intensity).
std::vector<std::pair<double, double>> CsvRows(const std::string& text) {
  std::vector<std::pair<double, double>> rows;
  int pos = -1, inten = -1;
  for (const std::string& l : SplitLines(text)) {
    const std::vector<std::string> f = Fields(l);
    // Until a line with a Position field turns up, lines are only searched for the header. A
    // failure message in front of the header is thus passed over and not taken for data.
    if (pos < 0) {
      for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == "Position") pos = int(i);
        if (f[i] == "Intensity") inten = int(i);
      }
      continue;
    }
    if (int(f.size()) <= std::max(pos, inten)) continue; // the footer
    rows.emplace_back(std::stod(f[size_t(pos)]), std::stod(f[size_t(inten)]));
  }
  return rows;
}

// The text a mixture prints of itself at the line-list level, for comparison with the start of an
// exported file. The stream is declared before the channel that writes to it, so it outlives the
// channel, and the channel is closed before the text is read.
std::string PrintOf(TMixture* m) {
  TMemoryStream s;
  TextChannel t;
  TextAssign::AssignStream(t, s);
  t.Rewrite();
  m->PrettyPrint(t, TPrintLevel::plLineList, "");
  t.Close();
  return s.DataString();
}

} // namespace

TEST_F(MainCommandsTest, TheLineListExportWritesTheLinesThatPassSortedByPosition) {
  TMainDocument doc;
  TBandProject band;
  doc.SetMixture(std::move(band.Mix));
  TMixture* m = doc.Mixture();
  std::unique_ptr<Exception> e;
  ASSERT_NE(m->GetSimulation(0)->MakeLineList(e), nullptr);
  ASSERT_EQ(e, nullptr);
  TLineList* list = m->LineList();
  // The engine's intensities decide which lines pass 0.1 of the strongest.
  double largest = 0;
  std::vector<double> intensities;
  for (int32_t i = 0; i < list->NLines; ++i) {
    intensities.push_back(
        m->GetSimulation(0)->LineIntensity(*list->GetPLine(i), m->GetEUnits(), e, 0));
    largest = std::max(largest, intensities.back());
  }
  const auto passing = std::count_if(intensities.begin(), intensities.end(),
                                     [&](double I) { return I >= 0.1 * largest; });
  // The threshold is tested only if it lets some lines through and holds others back.
  ASSERT_GT(passing, 2);
  ASSERT_LT(passing, list->NLines);

  TMainDocument::TLineExport csv;
  csv.Level = TPrintLevel::plCSV;
  csv.Threshold = 0.1;
  csv.AppliesTo = TIntensityType::itI;
  const std::string out = dir.File("out.csv");
  doc.ExportLineListTo(out, csv);
  const auto rows = CsvRows(TTempFolder::Read(out));
  ASSERT_EQ(int64_t(rows.size()), int64_t(passing));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(TBandProject::ClosedFormPosition(rows[i].first)) << rows[i].first;
    // The intensities were read back from decimal text, so a line right at the threshold may come
    // out slightly below it; the small margin allows for that.
    EXPECT_GE(rows[i].second, 0.1 * largest * (1 - 1e-6));
    if (i > 0) {
      EXPECT_LE(rows[i - 1].first, rows[i].first);
    }
  }
  EXPECT_EQ(Progress::Level(), -1);

  // Only the plot range: the bounds are in the plot's units (here MHz).
  TSimulation* sim = m->GetSimulation(0);
  const double mhz = 29979.2458;
  sim->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::MHz);
  // The minimum is deliberately the larger bound. The export has to accept the range in either
  // order, and the lines from 995 to 1010 cm-1 are expected all the same.
  sim->SetParameter(TSimulation::pFmin, 1010 * mhz);
  sim->SetParameter(TSimulation::pFmax, 995 * mhz);
  // A threshold of zero takes the intensity out of the choice and leaves only the range to decide.
  csv.Threshold = 0;
  csv.InPlotRange = true;
  doc.ExportLineListTo(out, csv);
  const auto inRange = CsvRows(TTempFolder::Read(out));
  // The changed simulation dropped the list; the export made it again.
  list = m->LineList();
  ASSERT_NE(list, nullptr);
  // Positions in the list itself stay in cm-1 whatever the plot's units are, so they are compared
  // with the bounds directly, whereas those read from the file must first be divided by the
  // factor.
  int32_t expected = 0;
  for (int32_t i = 0; i < list->NLines; ++i)
    expected += list->GetPLine(i)->Position >= 995 && list->GetPLine(i)->Position <= 1010;
  ASSERT_GT(expected, 0);
  EXPECT_EQ(int32_t(inRange.size()), expected);
  // The positions are written in the plot's units.
  for (const auto& r : inRange) {
    EXPECT_GE(r.first / mhz, 995 - 1e-6);
    EXPECT_LE(r.first / mhz, 1010 + 1e-6);
    EXPECT_TRUE(TBandProject::ClosedFormPosition(r.first / mhz, 1e-5)) << r.first / mhz;
  }

  // "Info+Text": the model's own print comes first.
  TMainDocument::TLineExport info;
  info.Level = TPrintLevel::plLineList;
  const std::string printed = PrintOf(m);
  ASSERT_FALSE(printed.empty());
  doc.ExportLineListTo(dir.File("out.out"), info);
  EXPECT_EQ(TTempFolder::Read(dir.File("out.out")).substr(0, printed.size()), printed);
}

TEST_F(MainCommandsTest, ALineListFailureIsWrittenLoggedAndShown) {
  TMainDocument doc;
  // A calculation that makes no list: nothing is written, the user is told.
  TRotorModel bare;
  doc.SetMixture(std::move(bare.Mix));
  LogCapture log;
  doc.ExportLineListTo(dir.File("none.csv"), {});
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.csv")));
  ASSERT_FALSE(prompts.Asked.empty());
  const std::string shown = prompts.Asked.back();
  // Searching backwards from position 0 can match only at the very start. The prefix is 8
  // characters long, so the rest is the bare message, which must also be in the log once.
  ASSERT_EQ(shown.rfind("Inform: ", 0), 0u);
  EXPECT_EQ(log.Count(shown.substr(8)), 1);

  // A list that came with a failure: the failure is a line of the file too.
  TBandProject band;
  doc.SetMixture(std::move(band.Mix));
  std::unique_ptr<Exception> e;
  TLineList* list = doc.Mixture()->GetSimulation(0)->MakeLineList(e);
  ASSERT_NE(list, nullptr);
  TMemoryStream s;
  TextChannel t;
  TextAssign::AssignStream(t, s);
  t.Rewrite();
  const EReportException failure("One species failed");
  TMainDocument::TLineExport csv;
  csv.Level = TPrintLevel::plCSV;
  // The failure is passed beside a usable list. The message goes first in the output and the rows
  // still follow, one for every line of the list, since these options leave nothing out.
  doc.WriteLineList(t, *list, csv, &failure);
  t.Close();
  EXPECT_EQ(SplitLines(s.DataString()).front(), "One species failed");
  EXPECT_EQ(CsvRows(s.DataString()).size(), size_t(list->NLines));
  EXPECT_EQ(prompts.Asked.back(), "Inform: One species failed");
  EXPECT_EQ(log.Count("One species failed"), 1);
}

TEST_F(MainCommandsTest, AllToCarriesTheModelIntoTargetsThatKeepTheirLineWindow) {
  TMainDocument doc;
  TBandProject band;
  band.Mix->SetComment("master");
  doc.SetMixture(std::move(band.Mix));
  const std::string plain = dir.Write("plain.ovt", kSmallProject);
  const std::string withLines =
      dir.Write("lines.ovt", "<?xml version=\"1.0\"?>\n<Mixture Name=\"l\" Comment=\"old\">\n"
                             "<FormSettings Name=\"LineWindow\" Lines=\"kept\"/>\n</Mixture>\n");
  // As a save of the windows writes them: inside one wrapping element.
  const std::string wrapped = dir.Write(
      "wrapped.ovt", "<?xml version=\"1.0\"?>\n<Mixture Name=\"w\">\n<FormSettings>"
                     "<FormSettings Name=\"LineWindow\" Lines=\"wrapped\"/></FormSettings>\n"
                     "</Mixture>\n");
  const std::string capital = dir.Write("cap.OVT", kSmallProject);
  const std::string other = dir.Write("other.xml", kSmallProject);
  const std::string oldLines = TTempFolder::Read(withLines);
  // The project's own lines never go into a target.
  TXMLDocument* mine = doc.UnclaimedSettings();
  // A line window is planted in the project with a text of its own, so that any leak into a target
  // shows up in the searches for that text below.
  TDOMElement* own = mine->CreateElement("FormSettings");
  own->SetAttribute("Name", "LineWindow");
  own->SetAttribute("Lines", "projects own");
  mine->AppendChild(own);
  LogCapture log;
  // The five targets cover the ways through the export: one without a line window is skipped with
  // a message, two with one are updated, and the two whose extension is not .ovt in lower case are
  // left alone without any message.
  doc.ExportAllTo({plain, withLines, wrapped, capital, other});
  EXPECT_EQ(log.Count("Skipping " + plain + " - no line list"), 1);
  EXPECT_EQ(TTempFolder::Read(plain), kSmallProject);
  EXPECT_EQ(log.Count("Updating " + withLines), 1);
  EXPECT_EQ(TTempFolder::Read(withLines + ".bak"), oldLines);
  for (const std::string& f : {capital, other}) {
    EXPECT_EQ(TTempFolder::Read(f), kSmallProject);
    EXPECT_EQ(log.Count(f), 0);
  }
  // The whole model, with the target's own lines.
  std::unique_ptr<TMixture> read(TMNode::New<TMixture>(nullptr));
  read->LoadFromFile(withLines);
  EXPECT_EQ(read->GetComment(), "master");
  EXPECT_EQ(read->NMolecules, 1);
  // The element is looked up with the line window's own search, so the rewritten file is checked
  // to be readable by the code that will use it.
  auto* lw = dynamic_cast<TDOMElement*>(LineNoForm::FindLineWindowNode(read->FormSettings.get()));
  ASSERT_NE(lw, nullptr);
  EXPECT_EQ(lw->GetAttribute("Lines"), "kept");
  EXPECT_EQ(TTempFolder::Read(withLines).find("projects own"), std::string::npos);
  EXPECT_EQ(log.Count("Updating " + wrapped), 1);
  const std::string rewritten = TTempFolder::Read(wrapped);
  EXPECT_NE(rewritten.find("Lines=\"wrapped\""), std::string::npos);
  EXPECT_EQ(rewritten.find("projects own"), std::string::npos);
  // The project's own settings are not left collected.
  EXPECT_EQ(doc.Mixture()->FormSettings->GetFirstChild(), nullptr);
  EXPECT_EQ(Progress::Level(), -1);
}

TEST_F(MainCommandsTest, ConstantsToCopiesWhatIsFoundOnceByNameAndClass) {
  TMainDocument doc;
  TBandProject master;
  master.State->SetParameter(TRotorState::pB, 1.25);
  // The floating flag, increment and standard deviation are set as well as the value, because all
  // four have to arrive in the target.
  master.State->SetFloating(TRotorState::pB, true);
  master.State->SetIncrement(TRotorState::pB, 0.001);
  master.State->SetStdDev(TRotorState::pB, 0.02);
  master.Moment->SetParameter(TSingleTransitionMoment::pStrength, 2.5);
  // "Y" twice in the project: no target's Y can say which it is.
  master.AddState(master.Man, "Y")->SetParameter(TRotorState::pB, 7);
  // The second Y is in another manifold, so the names do not clash within one parent but are
  // ambiguous for the whole project.
  master.AddState(master.Upper, "Y")->SetParameter(TRotorState::pB, 8);
  ASSERT_EQ(master.Fixup(), nullptr);
  doc.SetMixture(std::move(master.Mix));

  TBandProject t;
  // Y occurs once here, yet its value 3 must survive, because neither the 7 nor the 8 of the
  // project can be chosen for it.
  t.AddState(t.Man, "Y")->SetParameter(TRotorState::pB, 3);
  ASSERT_EQ(t.Fixup(), nullptr);
  const std::string target = dir.File("t.ovt");
  t.Mix->SaveToFile(target);
  TRotorModel n;
  // With X renamed, this file has no state that the project could supply.
  n.State->SetName("Z");
  const std::string nothing = dir.File("n.ovt");
  n.Mix->SaveToFile(nothing);
  const auto stamp = std::filesystem::last_write_time(nothing);
  const std::string before = TTempFolder::Read(target);
  const std::string capital = dir.File("t2.OVT");
  std::filesystem::copy_file(target, capital);
  // File times can be coarse. The pause makes sure that a rewrite of the untouched file would show
  // as a later time than the stamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  LogCapture log;
  doc.ExportConstantsTo({target, nothing, capital});
  std::unique_ptr<TMixture> read(TMNode::New<TMixture>(nullptr));
  read->LoadFromFile(target);
  TMNode* x = nullptr;
  ASSERT_EQ(read->NComponentsWithName("X", x, nullptr), 1);
  EXPECT_EQ(x->GetParameter(TRotorState::pB), 1.25);
  EXPECT_TRUE(x->GetFloating(TRotorState::pB));
  EXPECT_EQ(x->GetIncrement(TRotorState::pB), 0.001);
  EXPECT_EQ(x->GetStdDev(TRotorState::pB), 0.02);
  TMNode* y = nullptr;
  ASSERT_EQ(read->NComponentsWithName("Y", y, nullptr), 1);
  EXPECT_EQ(y->GetParameter(TRotorState::pB), 3);
  TMNode* moment = nullptr;
  // The search is narrowed to the moment's class, since a name alone could also belong to a node
  // of another kind.
  read->NComponentsWithName(t.Moment->GetName(), moment, &TRotorDipoleMoment::StaticClassInfo());
  ASSERT_NE(moment, nullptr);
  EXPECT_EQ(moment->GetParameter(TSingleTransitionMoment::pStrength), 2.5);

  TMNode* mx = nullptr;
  doc.Mixture()->NComponentsWithName("X", mx, nullptr);
  EXPECT_EQ(TTempFolder::Read(target + ".bak"), before);
  // The full names (the target's root is named after its file).
  EXPECT_EQ(log.Count("Updating " + x->FullHeirarchicName(false, false) + " from " +
                      mx->FullHeirarchicName(false, false)),
            1);
  EXPECT_EQ(log.Count("Not Updating " + y->FullHeirarchicName(false, false)), 1);
  // The same message with its names written out. The target's path starts with its file name,
  // while the project's root has no name and its path therefore starts with a dot.
  EXPECT_EQ(log.Count("Updating t.ovt.Sp.Rotor.Ground.X from .Sp.Rotor.Ground.X"), 1);
  // Nothing matched: not rewritten. Other extensions: not even read.
  EXPECT_EQ(std::filesystem::last_write_time(nothing), stamp);
  EXPECT_FALSE(std::filesystem::exists(nothing + ".bak"));
  EXPECT_EQ(TTempFolder::Read(capital), before);
  EXPECT_EQ(Progress::Level(), -1);
}

TEST_F(MainCommandsTest, ATargetThatFailsToReadEndsTheExport) {
  TMainDocument doc;
  TBandProject master;
  doc.SetMixture(std::move(master.Mix));
  // The elements are never closed, so parsing this target throws.
  const std::string bad = dir.Write("bad.ovt", "<Mixture><unclosed>");
  TBandProject t;
  const std::string later = dir.File("later.ovt");
  // A valid target placed after the bad one. It shares X and the moment with the project, so the
  // constants export would rewrite it if it went on past the failure.
  t.Mix->SaveToFile(later);
  const std::string laterText = TTempFolder::Read(later);
  for (int all = 0; all < 2; ++all) {
    SCOPED_TRACE(all ? "All To" : "Constants To");
    LogCapture log;
    if (all)
      EXPECT_ANY_THROW(doc.ExportAllTo({bad, later}));
    else
      EXPECT_ANY_THROW(doc.ExportConstantsTo({bad, later}));
    EXPECT_EQ(TTempFolder::Read(later), laterText);
    EXPECT_FALSE(std::filesystem::exists(later + ".bak"));
    // The progress display must be closed on the way out through an exception as well, or its
    // level would stay raised for every later command.
    EXPECT_EQ(Progress::Level(), -1);
  }
  // The settings collected for the export must also be dropped when it ends in an exception.
  EXPECT_EQ(doc.Mixture()->FormSettings->GetFirstChild(), nullptr);
}
