// Classifying files by extension and first bytes, and running importers.
#include <gtest/gtest.h>

#include <filesystem>

#include "orvante/app/CommandLine.h"
#include "orvante/app/FileTyping.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/Global.h"
#include "tests/orvante/BatchGuard.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

using Global::TFileType;

// Puts a stand-in importer into a row for the life of the object.
class TStandIn {
public:
  TStandIn(const std::string& format, TMixtureReadFunc read)
      : m_slot(FileTypes::Format(format).Import), m_previous(m_slot) {
    // The constructor's list has already copied the old importer, so overwriting the slot here
    // loses nothing.
    m_slot = std::move(read);
  }
  ~TStandIn() { m_slot = m_previous; }

private:
  // Must stay declared before m_previous: members are initialised in declaration order, and
  // m_previous is copied through this reference.
  TMixtureReadFunc& m_slot;
  TMixtureReadFunc m_previous;
};

// A stand-in that names the mixture after itself and reads the first item.
TMixtureReadFunc Named(const std::string& who) {
  // Captures the name by value, because the function outlives the call to Named that made it.
  return [who](TTextStream& s, const FileTypes::TImportOptions&) {
    std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
    s.GetFreeItem();
    // Records both who was called and what it read. For the line "plain title" the comment is
    // "spfit:plain", which also shows that looking at the first line did not use it up.
    m->SetComment(who + ":" + s.Token);
    return m;
  };
}

TEST(FileTypesTest, ExtensionsAndFirstBytesDecideTheKind) {
  TTempFolder dir;
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The upper-case name checks that the case of the extension does not matter.
  dir.Write("MODEL.OVT", decl + "<Mixture Name=\"m\"/>\n");
  dir.Write("model.xml", decl + "<Mixture Name=\"m\"/>\n");
  dir.Write("other.xml", decl + "<Plot Name=\"m\"/>\n");
  // The root's name only starts with "Mixture", so a test that compared just the prefix would
  // wrongly take this for a project.
  dir.Write("near.ovt", decl + "<MixtureX Name=\"m\"/>\n");
  dir.Write("bom.ovt", "\xEF\xBB\xBF" + decl + "<Mixture/>\n");
  // The 300 characters of comment push the root element far into the file, and the quoted "b>"
  // holds a ">" that does not end the DOCTYPE. A search that stopped early or at the first ">"
  // would miss the root.
  dir.Write("comments.ovt",
            decl + "<!-- " + std::string(300, 'c') +
                " -->\n<!DOCTYPE Mixture [<!ENTITY a \"b>\">]>\n<?pi x?>\n<Mixture>\n</Mixture>\n");
  dir.Write("bare.ovt", "<Mixture/>");
  // Has the word but no element, so the text alone must not make it a project.
  dir.Write("text.ovt", "Mixture of lines\n");
  dir.Write("x.par", "1 2 3\n");

  // A reader is a pointer to a row of the registry, so readers are compared by address. Null is
  // expected for overlays, observations and the program's own projects alike.
  const TMixtureReader none = nullptr;
  const TMixtureReader exomol = &FileTypes::Format("ExoMol");
  const TMixtureReader calpgm = &FileTypes::Format("SPCAT/SPFIT");
  struct {
    std::string name;
    // Decides between overlay and observations for "lines.cat"; "lines.lin" is observations with
    // either value.
    bool catAsOverlay;
    TFileType type;
    TMixtureReader reader;
  } cases[] = {
      {"MODEL.OVT", false, TFileType::fiParameters, none},
      {"model.xml", false, TFileType::fiParameters, none},
      {"other.xml", false, TFileType::fiOverlay, none},
      {"near.ovt", false, TFileType::fiOverlay, none},
      {"missing.ovt", false, TFileType::fiOverlay, none},
      {"text.ovt", false, TFileType::fiOverlay, none},
      // A byte-order mark, a long prolog or no declaration at all still make a project.
      {"bom.ovt", false, TFileType::fiParameters, none},
      {"comments.ovt", false, TFileType::fiParameters, none},
      {"bare.ovt", false, TFileType::fiParameters, none},
      {"lines.cat", true, TFileType::fiOverlay, none},
      {"lines.cat", false, TFileType::fiObservations, none},
      {"lines.MRG", false, TFileType::fiObservations, none},
      {"lines.lin", true, TFileType::fiObservations, none},
      {"lines.lin", false, TFileType::fiObservations, none},
      {"x.states", false, TFileType::fiParameters, exomol},
      {"x.par", false, TFileType::fiParameters, calpgm},
      {"x.var", false, TFileType::fiParameters, calpgm},
      {"noextension", false, TFileType::fiOverlay, none},
      {"dir.v2/noextension", false, TFileType::fiOverlay, none},
      {"spectrum.dat", false, TFileType::fiOverlay, none},
  };
  // Several names, such as "x.states" and "lines.cat", were never written to the folder, so their
  // kind has to come from the name alone. "missing.ovt" needs its content as well and falls back
  // to an overlay.
  for (const auto& c : cases) {
    TMixtureReader reader = calpgm; // replaced by every answer
    EXPECT_EQ(Global::FileType(dir.File(c.name), c.catAsOverlay, reader), c.type) << c.name;
    EXPECT_EQ(reader, c.reader) << c.name;
  }

  // A ".par" file that is a HITRAN line list is an overlay.
  FileTypes::TRecogniserFunc& recognises = FileTypes::Format("HITRAN").Recognises;
  // A copy, since recognises refers to the registry's row itself, which other tests use too.
  const FileTypes::TRecogniserFunc installed = recognises;
  // Accepts whatever file it is given, so the same "x.par" that went to SPCAT/SPFIT above now has
  // to become an overlay without a reader.
  recognises = [](const std::string&) { return true; };
  TMixtureReader reader = nullptr;
  EXPECT_EQ(Global::FileType(dir.File("x.par"), false, reader), TFileType::fiOverlay);
  EXPECT_EQ(reader, nullptr);
  // EXPECT checks carry on after a failure, so a mismatch above does not keep the row from being
  // restored.
  recognises = installed;
}

TEST(FileTypesTest, ImportLeavesTheFilesFolderCurrentAndFirstLinesChooseLegacyReaders) {
  TTempFolder dir;
  TStandIn spfit("SPCAT/SPFIT", Named("spfit"));
  TStandIn vexa("Vexa", Named("vexa"));
  TStandIn kevr("KEVR", Named("kevr"));
  TStandIn old("Old Orvante", Named("old"));
  // The cases below all start from this row; only the first line of the file can send them to
  // another importer.
  const TMixtureReader reader = &FileTypes::Format("SPCAT/SPFIT");

  struct {
    std::string firstLine, chosen;
  } cases[] = {
      {"plain title", "spfit:plain"},
      {"THIS IS A VEXA DATA FILE", "vexa:THIS"},
      {"This is a Vexa data file", "vexa:This"},
      {"Data of an old Orvante file", "old:Data"},
      {"IDN 12 constants", "kevr:IDN"},
      {"constants (idn)", "kevr:constants"},
      {"run at midnight", "spfit:run"}, // "idn" inside a word is no KEVR file
      {"sidney", "spfit:sidney"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A new folder for each case, "sub0" to "sub7", so the check of the current folder cannot pass
    // on what the case before left behind.
    const std::string file =
        dir.Write("sub" + std::to_string(i++) + "/b.par", c.firstLine + "\n1\n");
    std::unique_ptr<TMixture> m = Global::ImportMixture(reader, file);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetComment(), c.chosen) << c.firstLine;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(file).parent_path());
  }

  // The folder is changed also when the importer fails.
  TStandIn failing(
      "SPCAT/SPFIT",
      [](TTextStream& s, const FileTypes::TImportOptions&) -> std::unique_ptr<TMixture> {
        s.BadToken("bad");
      });
  // "1 2" matches no legacy first line, so the failing importer is the one that runs.
  const std::string file = dir.Write("fails/b.par", "1 2\n");
  EXPECT_ANY_THROW(Global::ImportMixture(reader, file));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(file).parent_path());
}

TEST(FileTypesTest, AnImporterThatHasNotLandedRaisesNotYetImplemented) {
  TTempFolder dir;
  const std::string file = dir.Write("a.sta", "x\n");
  TMixtureReader reader = nullptr;
  ASSERT_EQ(Global::FileType(file, false, reader), TFileType::fiParameters);
  // The extension yields its row even while the row's Import is empty; the lack of an importer
  // shows only when the import is run.
  ASSERT_NE(reader, nullptr);
  if (reader->Import) GTEST_SKIP() << "the STROTAB importer has landed";
  try {
    Global::ImportMixture(reader, file);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not Yet Implemented");
  }
  // The missing file is reported rather than the missing importer, so the file has to be opened
  // before Import is looked at.
  EXPECT_THROW(Global::ImportMixture(reader, dir.File("missing.sta")), EFOpenError);
}

// Every registered format is chosen by what the table says of it: the
// extension (and the further test) for the rows typed by extension, the
// legacy first line for those known by it. A row added without a case here
// fails the test.
TEST(FileTypesTest, EveryRegisteredFormatIsChosenByItsRule) {
  TTempFolder dir;
  const std::string project = "<?xml version=\"1.0\"?>\n<Mixture Name=\"m\"/>\n";
  struct TCase {
    std::string format, file, content;
    // recognised is the answer the HITRAN recogniser is made to give for the case; it is what
    // sends "h.par" to the HITRAN row.
    bool catAsOverlay = false, recognised = false;
    std::string firstLine; // for the rows known by their first line
  };
  const TCase cases[] = {
      {"Orvante", "m.ovt", project, false, false, ""},
      {"Orvante XML", "m.xml", project, false, false, ""},
      {"HITRAN", "h.par", "x\n", false, true, ""},
      {"SPCAT/SPFIT", "s.var", "x\n", false, false, ""},
      {"SpecView", "v.svw", "x\n", false, false, ""},
      {"JB95", "j.jbw", "x\n", false, false, ""},
      {"STROTAB", "s.sta", "x\n", false, false, ""},
      {"VIBCA", "v.vib", "x\n", false, false, ""},
      {"ExoMol", "e.states", "x\n", false, false, ""},
      {"ExoMol transitions", "e.trans", "x\n", false, false, ""},
      {"Observations", "o.obs", "x\n", false, false, ""},
      {"JPL catalogue", "c.cat", "x\n", false, false, ""},
      {"JPL catalogue overlay", "c.mrg", "x\n", true, false, ""},
      {"KEVR", "k.kevr9", "x\n", false, false, "  1 2 idn"},
      {"Vexa", "", "", false, false, "this is a vexa file"},
      {"Old Orvante", "", "", false, false, "an old orvante file"},
      {"l matrix", "", "", false, false, ""},
      {"Experimental spectrum", "spectrum.dat", "1 2\n", false, false, ""},
  };
  FileTypes::TRecogniserFunc& recognises = FileTypes::Format("HITRAN").Recognises;
  const FileTypes::TRecogniserFunc installed = recognises;
  for (const FileTypes::TFileFormat* f : FileTypes::Formats()) {
    const TCase* c = nullptr;
    for (const TCase& k : cases)
      if (k.format == f->Name) c = &k;
    ASSERT_NE(c, nullptr) << "no case for the format " << f->Name;
    // Rows without a file name in their case are not chosen by extension. "l matrix" has no first
    // line either, so for it having a case is enough.
    if (!c->file.empty()) {
      // Refers to c, a local of this pass, so it is installed afresh before each file is
      // classified.
      recognises = [&](const std::string&) { return c->recognised; };
      const FileTypes::TFileFormat* reader = nullptr;
      const std::string name = dir.Write(c->file, c->content);
      EXPECT_EQ(FileTypes::Classify(name, c->catAsOverlay, reader, &Global::IsMixtureFile),
                f->Opens)
          << f->Name;
      // The condition covers both tests: a reader is expected only from a foreign row that opens
      // as parameters. "s.var" gives its row, while "m.ovt" opens as parameters too but gives
      // null.
      EXPECT_EQ(reader, f->Foreign && f->Opens == TFileType::fiParameters ? f : nullptr) << f->Name;
      if (!f->ObservationReader.empty()) {
        EXPECT_EQ(FileTypes::ObservationFormat(name).ObservationReader, f->ObservationReader)
            << f->Name;
      }
    }
    // KEVR is checked both ways, by its extension above and here by "idn" after leading blanks and
    // numbers.
    if (!c->firstLine.empty()) {
      EXPECT_EQ(FileTypes::ImporterForFirstLine(c->firstLine), f);
    }
  }
  recognises = installed;
  // What a file of no row's extension is: an experimental spectrum, read as
  // the system's own observations.
  EXPECT_EQ(&FileTypes::ObservationFormat("x.dat"), &FileTypes::Format("Observations"));
  // Null means that no legacy reader claims the line, and the import stays with the row chosen by
  // extension.
  EXPECT_EQ(FileTypes::ImporterForFirstLine("a plain title"), nullptr);
  // Looking up a name raises when it is unknown, whereas ImportKind below returns null for an
  // unknown keyword.
  EXPECT_THROW(FileTypes::Format("No such format"), Exception);
}

// Every "--import" kind of the registry is found by its keyword in any case,
// and the command line runs its row: the importer, or "Not Yet Implemented"
// until it lands, never "Unknown import:".
TEST(FileTypesTest, EveryImportKeywordResolvesThroughTheRegistry) {
  std::vector<std::string> keywords;
  for (const FileTypes::TFileFormat* f : FileTypes::Formats()) {
    if (f->ImportKeyword.empty()) continue;
    keywords.push_back(f->ImportKeyword);
    EXPECT_EQ(FileTypes::ImportKind(f->ImportKeyword), f);
    EXPECT_EQ(FileTypes::ImportKind(UpperCase(f->ImportKeyword)), f);
  }
  // Compares the order as well, so adding a keyword or moving its row in the registry means
  // changing this list.
  EXPECT_EQ(keywords, (std::vector<std::string>{"hitran", "exomol", "lmatrix"}));
  EXPECT_EQ(FileTypes::ImportKind("nosuch"), nullptr);

  TBatchGuard batch;
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
  const std::string file = dir.Write("f.dat", "7\n");
  auto run = [&](const std::string& keyword) {
    CommandLine::HandleCommandLine(
        {"orvante-cli", "--import", keyword, file, "--np", "0", "-o", dir.File("out.log")});
    // The logs are detached before out.log is read back below.
    CommandLine::DisconnectLogs();
    CommandLine::SetExitCode(0);
    return TTempFolder::Read(dir.File("out.log"));
  };
  for (const std::string& k : keywords) {
    const std::string log = run(k);
    EXPECT_EQ(log.find("Unknown import:"), std::string::npos) << k << log;
  }
  // Shows that the message does reach out.log, without which its absence in the loop above would
  // prove nothing.
  const std::string log = run("nosuch");
  EXPECT_NE(log.find("Unknown import:nosuch"), std::string::npos) << log;
}

} // namespace
