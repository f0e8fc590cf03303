// The version record without a window: the about box's texts, the naming of
// the application, the version resource script and the guard before it is
// overwritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "utils/Sysinfo.h"
#include "wutils/ProjAbout.h"
#include "wutils/Prompts.h"

namespace {

// The temporary stream closes at the end of the statement, so a read that follows sees the whole
// text. Binary mode keeps \r\n and \n as they are.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, which the comparisons with expected text
// then report.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The underscore and the separate build number matter to the tests: the title shows the name as
// "My Tool", and version texts join "2.1" and 7 to "2.1.7".
TProject Record() {
  TProject p;
  p.Name = "My_Tool";
  p.Version = "2.1";
  p.Build = 7;
  p.BuildDate = "3 Jan 2027 9:05";
  return p;
}

// The application title is shared by the whole process. This guard puts it back when the test
// ends, also when a fatal assertion returns early.
class TTitle {
public:
  TTitle() : m_saved(ProjAbout::ApplicationTitle()) {}
  ~TTitle() { ProjAbout::SetApplicationTitle(m_saved); }

private:
  std::string m_saved;
};

} // namespace

namespace {

// The system description without its last line, the memory in use, which
// changes from one call to the next.
std::string WithoutMemory(const std::string& s) {
  // Searching from the end finds the last such line. Without one the text gets a marker, so the
  // comparison fails visibly instead of passing on a text that lacks the line.
  const size_t at = s.rfind("\nMemory Used: ");
  return at == std::string::npos ? s + "(no memory line)" : s.substr(0, at);
}

} // namespace

TEST(ProjAbout, TextsOfTheBox) {
  TTitle title;
  const std::string cpu = Sysinfo::DetermineCPU(false);
  // Eight-byte pointers give "64".
  const std::string bits = std::to_string(sizeof(void*) * 8);
  TProject p = Record();
  p.Description = "A tool";
  EXPECT_EQ(p.VersionText(),
            "2.1.7 3 Jan 2027 9:05 " + bits + " bit (" + ProjAbout::CompilerIdentification() + ")");
  EXPECT_EQ(ProjAbout::CompilerIdentification().find("  "), std::string::npos);

  // The last five strings before the wanted ones are inputs: four go into the record, and text
  // goes to AboutTexts, where an empty one stands for the record's own VersionText.
  struct Case {
    const char* name;
    std::string product, comment, copyright, company, text;
    std::string wantProduct, wantDescription, wantDetails;
  };
  // Each character outside ASCII shows as one space, whatever its length in bytes: the two bytes
  // C2 A9 between two blanks leave three blanks in "(C)   Me", and E2 84 A2 leaves one in "a z". A
  // stray FF also becomes a space. Maker and product texts in angle brackets count as not filled
  // in. Two cases expect the title "ORVANTE", so they depend on no other test leaving a changed
  // title behind.
  const Case cases[] = {
      {"own version text", "Tool", "", "", "", "", "Tool", "A tool\n" + p.VersionText(),
       "\n" + cpu},
      {"a placeholder product shows the title", "<Product>", "", "", "", "ORVANTE 1", "ORVANTE",
       "A tool\nORVANTE 1", "\n" + cpu},
      {"an empty product shows the title", "", "", "", "", "v", "ORVANTE", "A tool\nv", "\n" + cpu},
      {"the notices, each on a line", "Tool", "www", "(C) \xC2\xA9 Me", "<Maker>", "v", "Tool",
       "A tool\nv", "www\n(C)   Me\n\n" + cpu},
      {"three-byte characters and stray bytes", "Tool", "a\xE2\x84\xA2z", "\xFF", "Co", "v", "Tool",
       "A tool\nv", "a z\n \nCo\n\n" + cpu},
  };
  // One record serves all cases. Each round sets the same four fields again, so nothing carries
  // over; the description stays "A tool".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.Productname = c.product;
    p.Comment = c.comment;
    p.Copyright = c.copyright;
    p.Company = c.company;
    const ProjAbout::TAboutTexts t = p.AboutTexts(c.text);
    EXPECT_EQ(t.ProductName, c.wantProduct);
    EXPECT_EQ(t.Description, c.wantDescription);
    EXPECT_EQ(WithoutMemory(t.Details), c.wantDetails);
  }
  // A "<" further on, even just after a leading blank, does not make the text a placeholder.
  for (const auto& [text, checked] :
       {std::pair<std::string, std::string>{"", ""}, {"<x>", ""}, {"x<", "x<"}, {" <", " <"}})
    EXPECT_EQ(ProjAbout::CheckStr(text), checked) << text;
}

TEST(ProjAbout, ExecuteShowsThroughTheInstalledShower) {
  TProject p = Record();
  p.Productname = "Tool";
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  p.Execute("v1");
  ASSERT_EQ(prompts.Asked.size(), 1u);
  // rfind with position 0 tests for a prefix; the details that follow depend on the machine.
  EXPECT_EQ(prompts.Asked[0].rfind("Inform: Tool\n\nv1\n", 0), 0u) << prompts.Asked[0];

  std::string shown;
  // The lambda holds a reference to the local string and stays installed process-wide, so it has
  // to be removed before this test returns.
  ProjAbout::SetShower([&](const TProject& record, const ProjAbout::TAboutTexts& t) {
    shown = record.Name + "|" + t.ProductName + "|" + t.Description;
  });
  p.Execute("");
  ProjAbout::SetShower({});
  // The record has no description, so the text starts with the line break that would follow it.
  // The empty argument brings in the version text.
  EXPECT_EQ(shown, "My_Tool|Tool|\n" + p.VersionText());
  // Still one prompt: an installed shower replaces the prompt rather than adding to it.
  EXPECT_EQ(prompts.Asked.size(), 1u);
}

TEST(ProjAbout, LoadedNamesTheApplication) {
  TTitle title;
  ProjAbout::SetApplicationTitle("ORVANTE");
  TProject p = Record();
  // AutoNaming is not set yet, so Loaded must leave the title alone.
  p.Loaded();
  EXPECT_EQ(ProjAbout::ApplicationTitle(), "ORVANTE");
  p.AutoNaming = true;
  p.Loaded();
  EXPECT_EQ(ProjAbout::ApplicationTitle(), "My Tool ver. 2.1.7");
}

TEST(ProjAbout, ProgramRecord) {
  const TProject& p = ProjAbout::Program();
  EXPECT_EQ(p.Productname, "ORVANTE");
  EXPECT_EQ(p.OriginalName, "orvante.exe");
  EXPECT_EQ(p.ResourceFile, "Version.rc");
  EXPECT_EQ(p.FileType, ProjAbout::TFileType::ftProgram);
  // With this flag off, Loaded does not rename the application.
  EXPECT_FALSE(p.AutoNaming);
  // The maker's texts stay empty until the project names one.
  EXPECT_EQ(p.Company + p.Copyright + p.Comment, "");
  EXPECT_FALSE(p.Description.empty());
  EXPECT_FALSE(p.BuildDate.empty());
}

TEST(ProjAbout, ResourceScript) {
  const std::string dir = testing::TempDir();
  TProject p;
  p.Version = "11.0";
  p.Build = 3;
  p.Company = "Co";
  p.Comment = "say \"hi\"";
  p.Description = "Spectra";
  p.Copyright = "(C)";
  p.OriginalName = "orvante.exe";
  p.Productname = "ORVANTE";
  const std::string rc = dir + "/Version.rc";
  p.WriteRC(rc);
  // Version "11.0" and build 3 become four comma-separated numbers, 11,0,3,0, with a zero filling
  // the last place, while the string values read "11.0.3". Quotes inside a value are doubled. The
  // Translation pair 0x0409, 0x04E4 has to agree with the block name 040904E4.
  const std::string expected = "1 VERSIONINFO\r\n"
                               "FILEVERSION 11,0,3,0\r\n"
                               "PRODUCTVERSION 11,0,3,0\r\n"
                               "FILEOS 0x00040004\r\n"
                               "FILETYPE 1\r\n"
                               "{\r\n"
                               " BLOCK \"StringFileInfo\"\r\n"
                               " {\r\n"
                               "  BLOCK \"040904E4\"\r\n"
                               "  {\r\n"
                               "   VALUE \"CompanyName\", \"Co\"\r\n"
                               "   VALUE \"Comments\", \"say \"\"hi\"\"\"\r\n"
                               "   VALUE \"FileDescription\", \"Spectra\"\r\n"
                               "   VALUE \"FileVersion\", \"11.0.3\"\r\n"
                               "   VALUE \"LegalCopyright\", \"(C)\"\r\n"
                               "   VALUE \"OriginalFilename\", \"orvante.exe\"\r\n"
                               "   VALUE \"ProductName\", \"ORVANTE\"\r\n"
                               "   VALUE \"ProductVersion\", \"11.0.3\"\r\n"
                               "  }\r\n"
                               " }\r\n"
                               " BLOCK \"VarFileInfo\"\r\n"
                               " {\r\n"
                               "  VALUE \"Translation\", 0x0409, 0x04E4\r\n"
                               " }\r\n"
                               "}\r\n";
  EXPECT_EQ(ReadFile(rc), expected);
  EXPECT_TRUE(p.CheckFile(rc));

  // A product version of its own replaces the derived one in both places it appears, the numeric
  // line and the string; FileVersion still comes from Version and Build.
  p.ProductVersion = "x";
  p.FileType = ProjAbout::TFileType::ftLibrary;
  p.WriteRC(rc);
  const std::string text = ReadFile(rc);
  EXPECT_NE(text.find("\r\nPRODUCTVERSION x\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nFILETYPE 2\r\n"), std::string::npos);
  EXPECT_NE(text.find("   VALUE \"ProductVersion\", \"x\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("   VALUE \"FileVersion\", \"11.0.3\"\r\n"), std::string::npos);
  // The script before is kept beside it.
  EXPECT_EQ(ReadFile(rc + ".bak"), expected);
}

TEST(ProjAbout, CheckFileAcceptsOnlyThisProgramsScript) {
  const std::string dir = testing::TempDir();
  TProject p;
  p.OriginalName = "orvante.exe";
  // The name straddles the first 64 KiB piece the check reads.
  const std::string seam = std::string(65536 - 4, ' ') + "orvante.exe";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // The case with the zero byte needs its explicit length, 3 + 1 + 11 = 15, since a plain literal
  // would end at the zero. The name behind the zero must not be found.
  const Case cases[] = {
      {"holds the name", "VALUE \"OriginalFilename\", \"orvante.exe\"", true},
      {"another program's", "VALUE \"OriginalFilename\", \"other.exe\"", false},
      {"the name after a zero byte", std::string("abc\0orvante.exe", 15), false},
      {"the name across a piece's end", seam, true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // The cases share one path; opening it for writing truncates what the case before left.
    const std::string path = dir + "/check.rc";
    WriteFile(path, c.text);
    EXPECT_EQ(p.CheckFile(path), c.accepted) << c.name;
  }
  EXPECT_FALSE(p.CheckFile(dir + "/missing.rc"));
  p.OriginalName.clear();
  EXPECT_FALSE(p.CheckFile(dir + "/check.rc"));
}
