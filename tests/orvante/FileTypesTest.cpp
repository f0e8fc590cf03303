// Classifying files by extension and first bytes, and running importers.
#include <gtest/gtest.h>

#include <filesystem>

#include "orvante/app/FileTyping.h"
#include "orvante/node/Global.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/FileTypes.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/TextStrm.h"

namespace {

using FileTypes::TImporterKind;
using Global::TFileType;

// Registers a stand-in importer for the life of the object.
class TStandIn {
public:
  TStandIn(TImporterKind kind, TMixtureReadFunc read) : m_kind(kind) {
    m_previous = FileTypes::Importer(kind)->Read;
    FileTypes::RegisterImporter(kind, std::move(read));
  }
  ~TStandIn() { FileTypes::RegisterImporter(m_kind, m_previous); }

private:
  TImporterKind m_kind;
  TMixtureReadFunc m_previous;
};

// A stand-in that names the mixture after itself and reads the first item.
TMixtureReadFunc Named(const std::string& who) {
  return [who](TTextStream& s) {
    std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
    s.GetFreeItem();
    m->SetComment(who + ":" + s.Token);
    return m;
  };
}

TEST(FileTypesTest, ExtensionsAndFirstBytesDecideTheKind) {
  TTempFolder dir;
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  dir.Write("MODEL.OVT", decl + "<Mixture Name=\"m\"/>\n");
  dir.Write("model.xml", decl + "<Mixture Name=\"m\"/>\n");
  dir.Write("other.xml", decl + "<Plot Name=\"m\"/>\n");
  dir.Write("near.ovt", decl + "<MixtureX Name=\"m\"/>\n");
  dir.Write("bom.ovt", "\xEF\xBB\xBF" + decl + "<Mixture/>\n");
  dir.Write("comments.ovt",
            decl + "<!-- " + std::string(300, 'c') +
                " -->\n<!DOCTYPE Mixture [<!ENTITY a \"b>\">]>\n<?pi x?>\n<Mixture>\n</Mixture>\n");
  dir.Write("bare.ovt", "<Mixture/>");
  dir.Write("text.ovt", "Mixture of lines\n");
  dir.Write("x.par", "1 2 3\n");

  const TMixtureReader none = nullptr;
  const TMixtureReader exomol = FileTypes::Importer(TImporterKind::ikExoMol);
  const TMixtureReader calpgm = FileTypes::Importer(TImporterKind::ikCALPGM);
  struct {
    std::string name;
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
  for (const auto& c : cases) {
    TMixtureReader reader = calpgm; // replaced by every answer
    EXPECT_EQ(Global::FileType(dir.File(c.name), c.catAsOverlay, reader), c.type) << c.name;
    EXPECT_EQ(reader, c.reader) << c.name;
  }

  // A ".par" file that is a HITRAN line list is an overlay.
  const auto installed = FileTypes::IsHitranFileHook;
  FileTypes::IsHitranFileHook = [](const std::string&) { return true; };
  TMixtureReader reader = nullptr;
  EXPECT_EQ(Global::FileType(dir.File("x.par"), false, reader), TFileType::fiOverlay);
  EXPECT_EQ(reader, nullptr);
  FileTypes::IsHitranFileHook = installed;
}

TEST(FileTypesTest, ImportLeavesTheFilesFolderCurrentAndFirstLinesChooseLegacyReaders) {
  TTempFolder dir;
  TStandIn spfit(TImporterKind::ikCALPGM, Named("spfit"));
  TStandIn vexa(TImporterKind::ikVexa, Named("vexa"));
  TStandIn kevr(TImporterKind::ikKEVR, Named("kevr"));
  TStandIn old(TImporterKind::ikOldOrvante, Named("old"));
  const TMixtureReader reader = FileTypes::Importer(TImporterKind::ikCALPGM);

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
    const std::string file =
        dir.Write("sub" + std::to_string(i++) + "/b.par", c.firstLine + "\n1\n");
    std::unique_ptr<TMixture> m = Global::ImportMixture(reader, file);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetComment(), c.chosen) << c.firstLine;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(file).parent_path());
  }

  // The folder is changed also when the importer fails.
  TStandIn failing(TImporterKind::ikCALPGM,
                   [](TTextStream& s) -> std::unique_ptr<TMixture> { s.BadToken("bad"); });
  const std::string file = dir.Write("fails/b.par", "1 2\n");
  EXPECT_ANY_THROW(Global::ImportMixture(reader, file));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(file).parent_path());
}

TEST(FileTypesTest, AnImporterThatHasNotLandedRaisesNotYetImplemented) {
  TTempFolder dir;
  const std::string file = dir.Write("a.sta", "x\n");
  TMixtureReader reader = nullptr;
  ASSERT_EQ(Global::FileType(file, false, reader), TFileType::fiParameters);
  ASSERT_NE(reader, nullptr);
  if (reader->Read) GTEST_SKIP() << "the STROTAB importer has landed";
  try {
    Global::ImportMixture(reader, file);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not Yet Implemented");
  }
  EXPECT_THROW(Global::ImportMixture(reader, dir.File("missing.sta")), EFOpenError);
}

} // namespace
