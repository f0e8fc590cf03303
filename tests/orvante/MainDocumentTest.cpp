// The document that owns the open project: replacing it, the discard
// question, opening, merging, importing and saving files.
#include <gtest/gtest.h>

#include "orvante/app/Main.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ShellFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

namespace {

// Well-formed and with two species, so a load that went through by mistake would swap the mixture,
// the file name and the caption.
const char* const kTwoSpecies = "<?xml version=\"1.0\"?>\n<Mixture Name=\"two\">\n"
                                "<Species Name=\"A\"/>\n<Species Name=\"B\"/>\n</Mixture>\n";

// Counts only the direct children that are TSpecies; Count() also takes in other nodes, such as
// the simulation a new mixture starts with. The comparison adds 0 or 1, so a mixture holding one
// simulation and species A and B gives 2.
int32_t SpeciesCount(TMixture* m) {
  int32_t n = 0;
  for (int32_t i = 0; i < m->Count(); ++i)
    n += dynamic_cast<TSpecies*>(m->GetItem(i)) != nullptr;
  return n;
}

// Derived from EReportException so that the handler test can tell a registered class from a class
// that merely inherits from it.
ORV_DECLARE_EXCEPTION(ESubReport, EReportException);

class MainDocumentTest : public testing::Test {
protected:
  // Members are destroyed in reverse order, so the folder outlives the prompts and is still there
  // while they are taken down.
  TTempFolder dir;
  TScriptedPrompts prompts;
  // Built from prompts, so it must be declared after it; it is then also destroyed first, while
  // the object it refers to still exists.
  Prompts::TScopedPrompts scoped{prompts};
};

TEST_F(MainDocumentTest, GlobalAnswersNilAndDoesNothingWithoutTheDocument) {
  EXPECT_EQ(Main::Document(), nullptr);
  EXPECT_EQ(Global::GlobalMixture(), nullptr);
  EXPECT_EQ(Global::GlobalOverlays(), nullptr);
  EXPECT_EQ(Global::GlobalLineList(), nullptr);
  // With no document these two calls must simply return. The first also writes p.ovt, which the
  // block below opens again through dir.File, so it can't be dropped as a mere no-op.
  Global::LoadGeneralFile(dir.Write("p.ovt", kSmallProject), false, false, TResonanceUnits::cm1);
  Global::LoadAnyObservations();
  {
    // Constructing the document is enough to make it the one Main::Document returns; there is no
    // separate step to install it.
    TMainDocument doc;
    EXPECT_EQ(Main::Document(), &doc);
    EXPECT_EQ(Global::GlobalMixture(), doc.Mixture());
    EXPECT_EQ(Global::GlobalOverlays(), nullptr);
    EXPECT_EQ(Global::GlobalLineList(), nullptr);
    TLineList* list = new TLineList(TResonanceUnits::cm1, false);
    // The list made with new is handed to the mixture here and the test doesn't delete it. The
    // global line list is looked up through the document's mixture, so it changes from nil to this
    // pointer at once.
    doc.Mixture()->SetLineList(list);
    EXPECT_EQ(Global::GlobalLineList(), list);
    Global::LoadGeneralFile(dir.File("p.ovt"), false, false, TResonanceUnits::cm1);
    EXPECT_EQ(doc.Mixture()->GetComment(), "small");
    // A data file becomes the document's overlays.
    Global::LoadGeneralFile(dir.Write("s.dat", "1 2\n"), false, false, TResonanceUnits::cm1);
    ASSERT_NE(doc.Overlays(), nullptr);
    EXPECT_EQ(Global::GlobalOverlays(), doc.Overlays());
    EXPECT_EQ(doc.Overlays()->NPlots(), 1);
  }
  // The document's destructor has to withdraw it from the globals, or this call would reach into
  // an object that left its block.
  EXPECT_EQ(Global::GlobalMixture(), nullptr);
}

TEST_F(MainDocumentTest, ReplacingTheProjectIsRefusedWhileACalculationRuns) {
  TMainDocument doc;
  doc.LoadFile(dir.Write("p.ovt", kSmallProject), false);
  TMixture* open = doc.Mixture();
  // Copies, not references: the checks after the refusal compare the document's current strings
  // with what they were before it.
  const std::string file = doc.FileName, caption = doc.Caption;
  EXPECT_EQ(caption, "p.ovt - ORVANTE");
  // BeginCalculation answers false when it has taken the calculation, hence ASSERT_FALSE. From
  // here until EndCalculation the program counts as busy, and each attempt to replace the mixture
  // has to throw.
  ASSERT_FALSE(Global::BeginCalculation(false));
  try {
    // The refused mixture is freed (AddressSanitizer reports a leak otherwise).
    doc.SetMixture(std::unique_ptr<TMixture>(TMNode::New<TMixture>(nullptr)));
    // Reached only if SetMixture returned normally.
    ADD_FAILURE();
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Calculation in progress");
  }
  // Loading a file names nothing after it either.
  EXPECT_THROW(doc.LoadFile(dir.Write("q.ovt", kTwoSpecies), false), EReportException);
  // Ended before the state is compared, so that the busy flag doesn't reach the second half, where
  // a replacement has to succeed.
  Global::EndCalculation();
  EXPECT_EQ(doc.Mixture(), open);
  EXPECT_EQ(doc.FileName, file);
  EXPECT_EQ(doc.Caption, caption);
  EXPECT_FALSE(Global::CalculationInProgress());

  // Global never sees the freed mixture while the new one is installed.
  struct TWatch {
    // Compared by address only and never dereferenced, since the notification arrives while that
    // node is being destroyed.
    TMNode* old;
    TMNode* seen = nullptr;
    // Needed beside seen, which starts as nullptr: without it a listener that was never called
    // would look the same as one that found no global mixture.
    bool called = false;
    void Changed(TMNode* sender, TMNodeChange, int32_t) {
      if (sender != old) return;
      called = true;
      seen = Global::GlobalMixture();
    }
  } watch{open};
  // Holds the address of watch and is the value used to remove the notification again, so it has
  // to be kept and taken off before watch goes out of scope.
  const OnMNodeChange listener = OnMNodeChange::Of<&TWatch::Changed>(&watch);
  MNode::AddMNodeNotification(listener, {TMNodeChange::mnDestroy});
  // Replacing the mixture destroys the old one and fires mnDestroy in the middle of the swap. At
  // that moment the global lookup must give nil, neither the dying mixture nor a half-installed
  // one.
  doc.SetMixture(std::unique_ptr<TMixture>(TMNode::New<TMixture>(nullptr)));
  MNode::RemoveMNodeNotification(listener);
  EXPECT_TRUE(watch.called);
  EXPECT_EQ(watch.seen, nullptr);
}

TEST_F(MainDocumentTest, TheDiscardQuestionNamesWhatChanged) {
  TMainDocument doc;
  EXPECT_TRUE(doc.OKToChange(true, true)); // nothing modified: nothing asked
  EXPECT_TRUE(prompts.Asked.empty());

  // This mixture has been given no name, so the question falls back on the word "Mixture".
  doc.Mixture()->SetThisModified(true);
  // A scripted false stands for Cancel. The answers are set anew before each question that is
  // expected; the first two calls above need none because nothing was modified.
  prompts.Answers = {false};
  EXPECT_FALSE(doc.OKToChange(true, true));
  EXPECT_EQ(prompts.Asked.back(), "ConfirmOKCancel: Mixture has changed: discard?");
  EXPECT_TRUE(doc.Mixture()->Modified()); // Cancel keeps the flag

  doc.Mixture()->SetName("co");
  std::unique_ptr<TOverlays> overlays(TMNode::New<TOverlays>(nullptr));
  overlays->SetName("spectra");
  overlays->SetThisModified(true);
  // Ownership of the overlays moves to the document, which is why they are named and marked as
  // modified beforehand.
  doc.SetOverlays(std::move(overlays));
  prompts.Answers = {false};
  EXPECT_FALSE(doc.OKToChange(true, true));
  // Two changed parts are joined by "and" and the verb turns plural; a single part gets "has", as
  // in the question above and the one below.
  EXPECT_EQ(prompts.Asked.back(), "ConfirmOKCancel: co and spectra have changed: discard?");
  EXPECT_TRUE(doc.Overlays()->Modified());
  prompts.Answers = {false};
  // The first argument covers the mixture and the second the overlays. The mixture is still
  // modified here, yet it is left out of the question because the caller doesn't mean to replace
  // it.
  EXPECT_FALSE(doc.OKToChange(false, true));
  EXPECT_EQ(prompts.Asked.back(), "ConfirmOKCancel: spectra has changed: discard?");

  prompts.Answers = {true};
  EXPECT_TRUE(doc.OKToChange(true, true));
  // Accepting clears the flag of both parts that were asked about, so the same changes are not
  // asked about twice.
  EXPECT_FALSE(doc.Mixture()->Modified());
  EXPECT_FALSE(doc.Overlays()->Modified());
}

// Observations point at the levels of the project they were read for: a
// project loaded in its place takes them away.
TEST_F(MainDocumentTest, LoadingAProjectClearsTheObservationsOfTheOldOne) {
  TMainDocument doc;
  // The sample is copied into the temporary folder, so the test loads its own copy and not the
  // file in the samples folder.
  const std::string co =
      dir.Write("co.ovt", TTempFolder::Read(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt"));
  doc.LoadFile(co, false);
  TMemoryStream lines(std::string("1 e 1 0 e 1 3.845\n"));
  Obs::LoadObservations(doc.Mixture(), &lines, "co.lin", 0, TObsType::obLine, TTakeWeight::tkObs,
                        TValuesPresent{TValueTypes::vPosition});
  ASSERT_EQ(Obs::ObservationList().size(), 1u);
  // A non-null manifold proves that the observation was bound to the loaded project. That pointer
  // would dangle if the entry outlived the load that follows.
  EXPECT_NE(Obs::ObservationList()[0].UpperManifold, nullptr);
  doc.LoadFile(dir.Write("p.ovt", kSmallProject), false);
  EXPECT_TRUE(Obs::ObservationList().empty());
}

TEST_F(MainDocumentTest, MergingLoadsANewProjectUntilThereIsAMolecule) {
  TMainDocument doc;
  // Holds no molecule, so the load that asks for a merge still replaces the project. The
  // LineWindow element is there for the check after the real merge.
  const std::string a = dir.Write(
      "a.ovt", "<?xml version=\"1.0\"?>\n<Mixture Name=\"two\">\n<Species Name=\"A\"/>\n"
               "<Species Name=\"B\"/>\n<FormSettings><LineWindow Width=\"3\"/></FormSettings>\n"
               "</Mixture>\n");
  doc.LoadFile(a, true); // no molecule yet: a titled project
  EXPECT_EQ(doc.FileName, a);
  // JustLoaded and the file name are the marks of a full load; a merge would have left the name
  // empty.
  EXPECT_TRUE(doc.JustLoaded);
  EXPECT_EQ(SpeciesCount(doc.Mixture()), 2);

  // A real merge (the molecule classes count their molecules; stand in for them).
  doc.Mixture()->NMolecules = 1;
  const std::string b = dir.Write(
      "b.ovt",
      "<?xml version=\"1.0\"?>\n<Mixture Name=\"b\">\n<Species Name=\"C\"/>\n</Mixture>\n");
  // Species C joins A and B, giving 3. The result matches neither a.ovt nor b.ovt, so the project
  // loses its file name and the caption falls back to the bare program name.
  doc.LoadFile(b, true);
  EXPECT_EQ(doc.FileName, "");
  EXPECT_EQ(doc.Caption, "ORVANTE");
  EXPECT_EQ(SpeciesCount(doc.Mixture()), 3);
  // The project's stored window settings survive the merge.
  doc.SaveMixtureTo(dir.File("merged.ovt"));
  EXPECT_NE(TTempFolder::Read(dir.File("merged.ovt")).find("<LineWindow Width=\"3\"/>"),
            std::string::npos);

  // A merge that fails leaves the project as it was: not half merged.
  doc.Mixture()->NMolecules = 1;
  // The merge left the project unnamed and may have marked it as modified. Both are set to known
  // values here, so that the checks below can show that a failure changes neither.
  doc.SetName(a);
  doc.Mixture()->SetThisModified(false);
  TMixture* before = doc.Mixture();
  // Species D is complete before the text breaks off in the next tag. A merge that added nodes
  // while reading would leave 4 species behind instead of 3.
  const std::string bad =
      dir.Write("bad.ovt", "<?xml version=\"1.0\"?>\n<Mixture>\n<Species Name=\"D\"/>\n<Species");
  EXPECT_ANY_THROW(doc.LoadFile(bad, true));
  EXPECT_EQ(doc.Mixture(), before);
  EXPECT_EQ(SpeciesCount(doc.Mixture()), 3);
  EXPECT_EQ(doc.FileName, a);
  EXPECT_FALSE(doc.Mixture()->Modified());

  // So does a file that fails to load.
  EXPECT_ANY_THROW(doc.LoadFile(bad, false));
  // The two ways a plain load fails: a file that opens but doesn't parse, and a file that isn't
  // there. Both must leave the same mixture object in place.
  EXPECT_ANY_THROW(doc.LoadFile(dir.File("missing.ovt"), false));
  EXPECT_EQ(doc.Mixture(), before);
  EXPECT_EQ(doc.FileName, a);
  EXPECT_FALSE(doc.Mixture()->Modified());
}

TEST_F(MainDocumentTest, AnImportReplacesTheProjectUntitledAndUnchanged) {
  TMainDocument doc;
  const std::string p = dir.Write("p.ovt", kSmallProject);
  doc.LoadFile(p, false);
  // A reference into the format table, so assigning to it installs the importer for the whole
  // program. The lambda below captures the local fail by reference, which is why the old function
  // has to be put back before the test ends.
  TMixtureReadFunc& slot = FileTypes::Format("SpecView").Import;
  TMixtureReadFunc previous = slot;
  bool fail = false;
  slot = [&](TTextStream& s, const FileTypes::TImportOptions&) {
    // Switches between an import that raises and one that yields a mixture, so both paths run
    // through the same file and the same slot.
    if (fail) s.BadToken("unreadable");
    std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
    TMNode::New<TSpecies>(m.get());
    return m;
  };
  const std::string svw = dir.Write("x.svw", "data\n");

  fail = true;
  TMixture* before = doc.Mixture();
  // The old mixture may be given up only after the import has produced a new one; the pointer and
  // the name show that nothing was swapped early.
  EXPECT_ANY_THROW(doc.LoadGeneralFile(svw, false, false, TResonanceUnits::cm1));
  EXPECT_EQ(doc.Mixture(), before);
  EXPECT_EQ(doc.FileName, p);
  // Changes given up for a file that could not be read stay changes.
  before->SetThisModified(true);
  // The user agrees to lose the changes and then the read fails. Accepting clears the modified
  // flag, so it must come back, or the unsaved work could later be dropped without a question.
  prompts.Answers = {true};
  EXPECT_ANY_THROW(doc.LoadGeneralFile(svw, false, false, TResonanceUnits::cm1));
  EXPECT_EQ(prompts.Asked.back(), "ConfirmOKCancel: p.ovt has changed: discard?");
  EXPECT_TRUE(before->Modified());
  // Cleared so that the successful import below meets no question, since no further answer is
  // scripted for it.
  before->SetThisModified(false);

  fail = false;
  doc.LoadGeneralFile(svw, false, false, TResonanceUnits::cm1);
  EXPECT_NE(doc.Mixture(), before);
  EXPECT_EQ(doc.Mixture()->GetComment(), "Imported from " + svw);
  // An imported file isn't a project file, so its path goes into the comment and not into
  // FileName.
  EXPECT_EQ(doc.FileName, "");
  EXPECT_FALSE(doc.Mixture()->Modified());
  EXPECT_EQ(SpeciesCount(doc.Mixture()), 1);

  // An observation file only names the observations.
  const std::string lin = dir.Write("o.lin", "1\n");
  doc.LoadGeneralFile(lin, false, false, TResonanceUnits::cm1);
  EXPECT_EQ(doc.ObsFileName, lin);
  slot = previous;
}

// A window that takes its own stored element and writes it again.
class TWindowSettings : public TSettingsSource {
public:
  explicit TWindowSettings(std::string name) : Name(std::move(name)) {}
  // An empty Width also means that SaveSettings writes nothing, so clearing removes the element
  // from the next save.
  void ClearSettings() override { Width.clear(); }
  void SaveSettings(TDOMElement* f, bool, bool settings) override {
    if (!settings || Width.empty()) return;
    // The element is created by the document that owns f, because a DOM node can only be appended
    // within its own document.
    TDOMElement* e = f->OwnerDocument()->CreateElement("FormSettings");
    e->SetAttribute("Name", Name);
    e->SetAttribute("Width", Width);
    f->AppendChild(e);
  }
  // Matched against the Name attribute of the stored elements to find the one that belongs to this
  // window.
  std::string SettingsName() const override { return Name; }
  // Runs with a null element when the project holds nothing for this window. Width is then
  // emptied, so a value from an earlier project can't stay behind.
  void FinishLoading(TDOMElement* e, bool, bool) override {
    ++Calls;
    Width = e ? e->GetAttribute("Width") : std::string();
  }
  std::string Name;
  std::string Width;
  int Calls = 0;
};

TEST_F(MainDocumentTest, ASavedProjectReadsBackTheSameWithTheWindowSettings) {
  // Two forms of stored settings: an element named after its window, with a child of its own, and
  // a FormSettings element that carries the window in its Name attribute.
  const std::string text = "<?xml version=\"1.0\"?>\n<Mixture Name=\"w\" Comment=\"c\">\n"
                           "<Species Name=\"A\"/>\n"
                           "<FormSettings><LineWindow Width=\"5\"><Column N=\"1\"/></LineWindow>"
                           "<FormSettings Name=\"ConstantsWindow\" Width=\"7\"/></FormSettings>\n"
                           "</Mixture>\n";
  const std::string p = dir.Write("w.ovt", text);
  std::string first, second;
  {
    TMainDocument doc;
    doc.LoadFile(p, false);
    doc.SaveMixtureTo(dir.File("one.ovt"));
    first = TTempFolder::Read(dir.File("one.ovt"));
  }
  // Headless no window takes them: every element passes through unchanged.
  EXPECT_NE(first.find("<LineWindow Width=\"5\">"), std::string::npos) << first;
  EXPECT_NE(first.find("<Column N=\"1\"/>"), std::string::npos) << first;
  EXPECT_NE(first.find("<FormSettings Name=\"ConstantsWindow\" Width=\"7\"/>"), std::string::npos)
      << first;
  {
    TMainDocument doc;
    // Reads back what the first document wrote. The two documents live in separate blocks, so
    // there is never more than one at a time.
    doc.LoadFile(dir.File("one.ovt"), false);
    EXPECT_EQ(doc.FileName, dir.File("one.ovt"));
    doc.SaveMixtureTo(dir.File("two.ovt"));
    second = TTempFolder::Read(dir.File("two.ovt"));
    // The settings are in the mixture only while it is written.
    EXPECT_EQ(doc.Mixture()->FormSettings->GetFirstChild(), nullptr);
  }
  // Only the project's own name (the file's) may differ.
  EXPECT_EQ(StringReplaceAll(first, "\"one.ovt\"", "N"),
            StringReplaceAll(second, "\"two.ovt\"", "N"));

  // A window that joined takes its element, and the others still pass through.
  // A window the project holds nothing for is still called, with no element.
  TWindowSettings window("ConstantsWindow"), other("StatesWindow");
  // Registered before the load, since the stored elements are handed out while the project is
  // read.
  SettingsForm::Register(&window);
  SettingsForm::Register(&other);
  {
    TMainDocument doc;
    doc.LoadFile(p, false);
    EXPECT_EQ(window.Width, "7");
    // One call and an empty width show that the window was called without an element.
    EXPECT_EQ(other.Calls, 1);
    EXPECT_EQ(other.Width, "");
    // Changed after the load, so the save can only get the 9 from the window itself.
    window.Width = "9";
    doc.SaveMixtureTo(dir.File("three.ovt"));
  }
  // The registry was given the addresses of two local objects, so both leave it before they go out
  // of scope.
  SettingsForm::Unregister(&other);
  SettingsForm::Unregister(&window);
  const std::string third = TTempFolder::Read(dir.File("three.ovt"));
  EXPECT_NE(third.find("<FormSettings Name=\"ConstantsWindow\" Width=\"9\"/>"), std::string::npos)
      << third;
  // The old 7 would still appear if the element had been passed through as well as written by its
  // window.
  EXPECT_EQ(third.find("Width=\"7\""), std::string::npos) << third;
  EXPECT_NE(third.find("<LineWindow Width=\"5\">"), std::string::npos) << third;
}

TEST_F(MainDocumentTest, NamingTheProjectSetsCaptionFolderAndRecentFiles) {
  TMainDocument doc;
  std::string caption;
  TTestShell shell;
  // Writes to caption, which is declared before the shell and so outlives the callback.
  shell.OnSetCaption = [&](const std::string& c) { caption = c; };
  const std::string p = dir.Write("sub/co.ovt", kSmallProject);
  doc.SetName(p);
  EXPECT_EQ(doc.Caption, "co.ovt - ORVANTE");
  EXPECT_EQ(caption, doc.Caption);
  // SetName also moves the current folder of the whole process to the folder of the file, so
  // relative paths used later resolve beside the project.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(p).parent_path());
  ASSERT_FALSE(doc.RecentFiles.Items().empty());
  EXPECT_EQ(doc.RecentFiles.Items()[0], p);
  doc.SetName("");
  EXPECT_EQ(caption, "ORVANTE");

  // A new empty project is untitled and unchanged, in the units asked for.
  doc.AddSampleMixture(nullptr, true);
  // The second argument true asks for MHz. It reaches both the energy units and the plot units of
  // the first simulation, and setting them must not leave the new project marked as modified.
  EXPECT_EQ(doc.Mixture()->GetEUnits(), TResonanceUnits::MHz);
  EXPECT_EQ(doc.Mixture()->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits),
            TResonanceUnits::MHz);
  EXPECT_FALSE(doc.Mixture()->Modified());
}

TEST_F(MainDocumentTest, TheTopLevelHandlerShowsExpectedKindsPlainly) {
  TMainDocument doc;
  // Registers exactly this class. ESubReport inherits from it but isn't registered, and therefore
  // still gets the log entry and back-trace below.
  UCompat::AddExpectedException<EReportException>();
  LogCapture log;
  doc.HandleException(EReportException("plain message"));
  EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: plain message");
  EXPECT_EQ(log.Text(), "");
  doc.HandleException(ESubReport("sub message"));
  EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: sub message");
  // rfind with position 0 matches only at the start of the text, so this is a starts-with test.
  EXPECT_EQ(log.Text().rfind("TApplication.HandleException sub message\n", 0), 0u) << log.Text();
  EXPECT_GT(log.Count("\n"), 2); // the back-trace
  const size_t asked = prompts.Asked.size();
  doc.HandleException(EAbort("silent"));
  // EAbort ends an action silently: no further box is shown.
  EXPECT_EQ(prompts.Asked.size(), asked);
}

} // namespace

// A load of observations that fails takes back what it added: the
// observations, and the offset variable its directive made in the model,
// which a later fit would float and a save would write. A load that reads
// keeps them.
TEST_F(MainDocumentTest, AFailedObservationLoadLeavesNoVariablesBehind) {
  TMainDocument doc;
  doc.LoadFile(dir.Write("co.ovt", TTempFolder::Read(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt")),
               false);
  // Collects the names of all variables in the mixture's direct children. Children count from 0,
  // but parameters run from 1 up to and including GetNParameters().
  auto variables = [&] {
    std::vector<std::string> names;
    for (int32_t i = 0; i < doc.Mixture()->Count(); ++i)
      if (auto* v = dynamic_cast<TVariables*>(doc.Mixture()->GetItem(i)))
        for (int32_t k = 1; k <= v->GetNParameters(); ++k)
          names.push_back(v->GetParameterNames(k));
    return names;
  };
  // Builds a new stream for each call, so every load starts at the beginning of its text.
  auto load = [&](const std::string& text) {
    TMemoryStream s(text);
    Obs::LoadObservations(doc.Mixture(), &s, "o.lin", 0, TObsType::obLine, TTakeWeight::tkObs,
                          TValuesPresent{TValueTypes::vPosition});
  };
  const std::string good = "frequencyoffset variable shift = 0.25\n1 e 1 0 e 1 3.845\n";
  // The bad line comes last, after the directive has made shift and the observation has been read,
  // so there is something to take back.
  EXPECT_THROW(load(good + "not a line\n"), EReportException);
  EXPECT_TRUE(Obs::ObservationList().empty());
  EXPECT_TRUE(variables().empty());
  EXPECT_TRUE(Constrain::Constraints().empty());
  load(good);
  EXPECT_EQ(Obs::ObservationList().size(), 1u);
  EXPECT_EQ(variables(), std::vector<std::string>{"shift"});
  // Failing again keeps the variable the good load made, and nothing else.
  EXPECT_THROW(load("frequencyoffset variable more = 1\nnot a line\n"), EReportException);
  EXPECT_EQ(variables(), std::vector<std::string>{"shift"});
  // The observation list isn't part of the document and its entries point into this project, so it
  // is emptied before the document goes.
  Obs::ClearObservations();
}
