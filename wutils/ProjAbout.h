// The version record of the program: version, build, build date and the
// texts the about box shows; the version resource script written from it.
// The about box itself is a window (wutils/gui/AboutBox.h), installed as the
// record's way of showing itself; without it the texts go to the prompts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ProjAbout {

// The kind of file the record describes.
enum class TFileType : uint8_t { ftProgram, ftLibrary };

// Empty for a text that is empty or begins with "<" (a placeholder), else
// the text.
std::string CheckStr(const std::string& Text);

// The application's title ("ORVANTE" at start): what the about box shows
// when the record has no product name, and what Loaded may rename.
const std::string& ApplicationTitle();
void SetApplicationTitle(const std::string& Title);

// The compiler, its version, processor and operating system of this build
// ("g++ 12.2.0 x86_64-Linux").
std::string CompilerIdentification();
// The word size of this build in bits.
int32_t WordSize();
// This build's date and time, "d mmm yyyy h:nn".
std::string ThisBuildDate();

// The three texts of the about box.
struct TAboutTexts {
  std::string ProductName;
  std::string Description;
  std::string Details;
};

} // namespace ProjAbout

class TProject {
public:
  // The component's name (Loaded names the application after it).
  std::string Name = "Project";
  bool AutoNaming = false;
  bool AutoIncrement = false;
  int32_t Build = 0;
  std::string Version = "0.1";
  std::string ProjectPath;
  std::string Company;
  std::string Copyright;
  std::string Comment;
  std::string Description;
  std::string SpecialBuild;
  std::string PrivateBuild;
  std::string Productname;
  std::string ProductVersion;
  std::string OriginalName;
  std::string Trademarks;
  std::string Language;
  std::string Charset;
  ProjAbout::TFileType FileType = ProjAbout::TFileType::ftProgram;
  std::string ResourceFile = "Version.rc";
  std::string BuildDate;

  // Version "." Build " " BuildDate " <n> bit (<compiler>)": what the about
  // box shows when it is given no version text.
  std::string VersionText() const;
  // What the about box shows for the version text (empty: VersionText()).
  ProjAbout::TAboutTexts AboutTexts(const std::string& Text) const;
  // Shows the about box modally through the installed shower.
  void Execute(const std::string& Text) const;
  // After the record's values are set: with AutoNaming the application
  // title becomes Name " ver. " Version "." Build, "_" shown as blanks.
  void Loaded();
  // Writes the version resource script (CR LF line ends); the file is
  // replaced through a backup stream, so a failed write keeps the old one.
  void WriteRC(const std::string& FileName) const;
  // True only for an existing file whose text (up to a zero byte) holds
  // OriginalName: only a script of this program is ever overwritten.
  bool CheckFile(const std::string& FileName) const;
};

namespace ProjAbout {

// The program's own record, with the main window's values.
const TProject& Program();

// How Execute shows the box; the window layer installs the about box. An
// empty function goes back to the default, which informs through the
// prompts.
using TShower = std::function<void(const TProject& Project, const TAboutTexts& Texts)>;
void SetShower(TShower Shower);

} // namespace ProjAbout
