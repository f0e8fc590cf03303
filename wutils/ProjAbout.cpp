/*
 * Keeps the program's version record and turns it into the texts of an about box, an application
 * title and a Windows version resource script. The title and the function that shows the box are
 * state shared by the whole program, reached through two function-local statics. Execute builds
 * the texts with AboutTexts and hands them to the installed shower, or to the prompts when there
 * is none. WriteRC does not look at the file it replaces, so CheckFile has to be asked beforehand.
 */
#include "wutils/ProjAbout.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "utils/RunTime.h"
#include "utils/Sysinfo.h"
#include "utils/TempStrm.h"
#include "wutils/Prompts.h"

namespace ProjAbout {

namespace {

// A static inside a function is built on first use, so the title can be read or set even while
// other globals are still being initialised.
std::string& Title() {
  static std::string title = "ORVANTE";
  return title;
}

// Starts as an empty function, which Execute takes as the sign to use the prompts.
TShower& Shower() {
  static TShower shower;
  return shower;
}

// Each character above code 128 becomes one blank: the box's texts come
// from a record whose notices may hold a sign the label's font lacks.
std::string BlankHighCharacters(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = uint8_t(s[i]);
    if (b < 0x80) {
      out += char(b);
      ++i;
      continue;
    }
    // A UTF-8 sequence stands for one character; a stray byte for itself.
    size_t n = b >= 0xF8 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // k counts the bytes that really belong to the sequence. If it is cut short, only the lead
    // byte is consumed and the next byte is looked at afresh: E2 82 at the end of the text gives
    // two blanks, while the complete E2 82 AC gives one.
    size_t k = 1;
    while (k < n && i + k < s.size() && (uint8_t(s[i + k]) & 0xC0) == 0x80)
      ++k;
    if (k < n) n = 1;
    // U+0080 itself (C2 80) is not above 128.
    if (n == 2 && b == 0xC2 && uint8_t(s[i + 1]) == 0x80)
      out.append(s, i, 2);
    else
      out += ' ';
    i += n;
  }
  return out;
}

// A resource-script string: a double quote is doubled.
std::string RCString(const std::string& s) {
  return "\"" + StringReplaceAll(s, "\"", "\"\"") + "\"";
}

} // namespace

std::string CheckStr(const std::string& Text) {
  if (Text.empty() || Text[0] == '<') return {};
  return Text;
}

const std::string& ApplicationTitle() {
  return Title();
}

// The parameter's underscore keeps it from hiding the function Title, which is needed to reach the
// stored string.
void SetApplicationTitle(const std::string& Title_) {
  Title() = Title_;
}

std::string CompilerIdentification() {
#if defined(__clang__)
  // clang defines __GNUC__ as well, so it has to be tested first.
  std::string id = "clang " + std::string(__clang_version__);
#elif defined(__GNUC__)
  std::string id = "g++ " + std::string(__VERSION__);
#else
  std::string id = "c++";
#endif
#if defined(__x86_64__)
  id += " x86_64";
#elif defined(__aarch64__)
  id += " aarch64";
#endif
#if defined(__linux__)
  id += "-Linux";
#elif defined(__APPLE__)
  id += "-Darwin";
#endif
  return id;
}

int32_t WordSize() {
  return int32_t(sizeof(void*) * 8);
}

std::string ThisBuildDate() {
  // __DATE__ is "Mmm dd yyyy", __TIME__ "hh:mm:ss": shown as "d mmm yyyy h:nn".
  const std::string d = __DATE__, t = __TIME__;
  // __DATE__ pads a day below 10 with a blank, so " 5" must be trimmed before it is converted. The
  // hour loses its leading zero the same way, while the minutes are copied as they are: "09:07:30"
  // becomes "9:07".
  const int day = StrToIntDef(Trim(d.substr(4, 2)), 1);
  const int hour = StrToIntDef(t.substr(0, 2), 0);
  return IntToStr(day) + " " + d.substr(0, 3) + " " + d.substr(7, 4) + " " + IntToStr(hour) + ":" +
         t.substr(3, 2);
}

// Built once, on the first call, and constant from then on. AutoNaming keeps its default of false,
// so Loaded on this record would leave the title alone.
const TProject& Program() {
  static const TProject record = [] {
    TProject p;
    p.Name = "Project";
    p.Version = "11.0";
    p.Build = 0;
    p.BuildDate = ThisBuildDate();
    p.Description = "Simulation and fitting of the structure of rotational, vibrational and "
                    "electronic spectra";
    p.Productname = "ORVANTE";
    p.OriginalName = "orvante.exe";
    p.Language = "English (United States)";
    p.Charset = "Multilingual";
    return p;
  }();
  return record;
}

void SetShower(TShower Shower_) {
  Shower() = std::move(Shower_);
}

} // namespace ProjAbout

std::string TProject::VersionText() const {
  return Version + "." + IntToStr(Build) + " " + BuildDate + " " + IntToStr(ProjAbout::WordSize()) +
         " bit (" + ProjAbout::CompilerIdentification() + ")";
}

ProjAbout::TAboutTexts TProject::AboutTexts(const std::string& Text) const {
  using ProjAbout::CheckStr;
  ProjAbout::TAboutTexts t;
  t.ProductName = CheckStr(Productname);
  // A placeholder counts as no name, because CheckStr has already turned it into an empty text.
  if (t.ProductName.empty()) t.ProductName = ProjAbout::ApplicationTitle();
  t.Description = CheckStr(Description) + "\n" + (Text.empty() ? VersionText() : Text);
  for (const std::string* s : {&Comment, &Copyright, &Company}) {
    const std::string c = CheckStr(*s);
    // Each text brings its own line end, so a missing one leaves no gap. The line break added
    // before the processor then sets it apart with an empty line.
    if (!c.empty()) t.Details += ProjAbout::BlankHighCharacters(c) + "\n";
  }
  t.Details += "\n" + ProjAbout::BlankHighCharacters(Sysinfo::DetermineCPU(true));
  return t;
}

void TProject::Execute(const std::string& Text) const {
  const ProjAbout::TAboutTexts texts = AboutTexts(Text);
  if (ProjAbout::Shower())
    ProjAbout::Shower()(*this, texts);
  else
    Prompts::Current().Inform(texts.ProductName + "\n" + texts.Description + "\n" + texts.Details);
}

void TProject::Loaded() {
  // With Name "My_Plot", Version "2.1" and Build 7 the title becomes "My Plot ver. 2.1.7".
  if (!AutoNaming) return;
  ProjAbout::SetApplicationTitle(
      StringReplaceAll(Name + " ver. " + Version + "." + IntToStr(Build), "_", " "));
}

void TProject::WriteRC(const std::string& FileName) const {
  // The resource takes four numbers, and a Version of two parts supplies the first two: "11.0"
  // with Build 0 gives "11,0,0,0".
  const std::string numbers = StringReplaceAll(Version, ".", ",") + "," + IntToStr(Build) + ",0";
  const std::string fileVersion = Version + "." + IntToStr(Build);
  const std::string productVersion = ProductVersion.empty() ? fileVersion : ProductVersion;
  std::string rc;
  const auto line = [&rc](int level, const std::string& text) {
    rc += std::string(size_t(level), ' ') + text + "\r\n";
  };
  const auto value = [&](const char* key, const std::string& text) {
    line(3, std::string("VALUE \"") + key + "\", " + ProjAbout::RCString(text));
  };
  line(0, "1 VERSIONINFO");
  line(0, "FILEVERSION " + numbers);
  line(0, "PRODUCTVERSION " + (ProductVersion.empty() ? numbers : ProductVersion));
  line(0, "FILEOS 0x" + IntToHex(262148, 8));
  line(0, FileType == ProjAbout::TFileType::ftLibrary ? "FILETYPE 2" : "FILETYPE 1");
  line(0, "{");
  line(1, "BLOCK \"StringFileInfo\"");
  line(1, "{");
  // The block's name is made of the same language and code page as the Translation entry below;
  // Windows looks the strings up by that pair, so both must change together.
  line(2, "BLOCK \"040904E4\"");
  line(2, "{");
  value("CompanyName", Company);
  value("Comments", Comment);
  value("FileDescription", Description);
  value("FileVersion", fileVersion);
  value("LegalCopyright", Copyright);
  value("OriginalFilename", OriginalName);
  value("ProductName", Productname);
  value("ProductVersion", productVersion);
  line(2, "}");
  line(1, "}");
  line(1, "BLOCK \"VarFileInfo\"");
  line(1, "{");
  line(2, "VALUE \"Translation\", 0x0409, 0x04E4");
  line(1, "}");
  line(0, "}");
  TBackupStream stream(FileName);
  stream.WriteString(rc);
  stream.Save();
}

bool TProject::CheckFile(const std::string& FileName) const {
  // An empty name would be found in any file, and the length less one below would wrap around.
  if (OriginalName.empty()) return false;
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Read in pieces, a name's length less one kept across each seam: any
  // file may be named here, and none is read whole into memory.
  const size_t keep = OriginalName.size() - 1;
  // At most keep bytes are held over, so each read has room for at least 65536 more.
  std::vector<char> buf(65536 + keep);
  size_t held = 0;
  bool found = false;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data() + held, buf.size() - held);
    if (n <= 0) break;
    size_t have = held + size_t(n);
    // Only the new bytes need the scan, since the bytes carried over come from a piece without a
    // zero.
    const void* zero = std::memchr(buf.data() + held, 0, size_t(n));
    if (zero) have = size_t(static_cast<const char*>(zero) - buf.data());
    if (std::string_view(buf.data(), have).find(OriginalName) != std::string_view::npos) {
      found = true;
      break;
    }
    // Tested after the search, so that a name standing before the zero byte still counts.
    if (zero) break;
    // "orvante.exe" has 11 characters, so 10 are kept: a name split 6 and 5 across two reads is
    // whole in the next search. After a short read there may be fewer bytes to keep, and source
    // and target may overlap, hence memmove.
    held = std::min(keep, have);
    std::memmove(buf.data(), buf.data() + have - held, held);
  }
  ::close(fd);
  return found;
}
