#include "orvante/app/FileTyping.h"

#include <filesystem>

#include "orvante/engine/MixtureRoot.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace Global {

// ---- file types

TFileType FileType(const std::string& name, bool catAsOverlay, TMixtureReader& reader) {
  return FileTypes::Classify(name, catAsOverlay, reader, &IsMixtureFile);
}

namespace {

// How far a project's root element may stand from the start of the file.
constexpr size_t kProjectPrefix = 64 * 1024;

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || uint8_t(c) >= 0x80;
}

// The name of the root element of an XML prefix, empty when none is found.
std::string RootElementName(std::string_view t) {
  size_t p = 0;
  if (t.substr(0, 3) == "\xEF\xBB\xBF") p = 3;
  auto skipTo = [&](std::string_view end) {
    const size_t q = t.find(end, p);
    if (q == std::string_view::npos) return false;
    p = q + end.size();
    return true;
  };
  while (p < t.size()) {
    const char c = t[p];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++p;
    } else if (t.substr(p, 4) == "<!--") {
      p += 4;
      if (!skipTo("-->")) return {};
    } else if (t.substr(p, 2) == "<?") {
      p += 2;
      if (!skipTo("?>")) return {};
    } else if (t.substr(p, 9) == "<!DOCTYPE") {
      // An internal subset may hold '>' inside its brackets.
      p += 9;
      int depth = 0;
      for (; p < t.size(); ++p) {
        if (t[p] == '[')
          ++depth;
        else if (t[p] == ']')
          --depth;
        else if (t[p] == '>' && depth <= 0)
          break;
      }
      if (p >= t.size()) return {};
      ++p;
    } else if (c == '<') {
      size_t q = p + 1;
      while (q < t.size() && IsNameChar(t[q]))
        ++q;
      if (q >= t.size()) return {}; // the name may go on past the prefix
      return std::string(t.substr(p + 1, q - p - 1));
    } else {
      return {};
    }
  }
  return {};
}

} // namespace

bool IsMixtureFile(const std::string& name) {
  try {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    std::string prefix(kProjectPrefix, '\0');
    prefix.resize(size_t(f.Read(prefix.data(), int64_t(prefix.size()))));
    return RootElementName(prefix) == "Mixture";
  } catch (...) {
    return false;
  }
}

std::unique_ptr<TMixture> ImportMixture(TMixtureReader reader, const std::string& name,
                                        const FileTypes::TImportOptions& options) {
  if (!reader) throw EReportException("No importer for " + name);
  TFileStream file(name, fmOpenRead | fmShareDenyNone);
  // File names inside an imported file resolve against its own folder.
  const std::filesystem::path folder =
      std::filesystem::absolute(std::filesystem::path(name)).parent_path();
  std::error_code ec;
  std::filesystem::current_path(folder, ec);

  std::string line;
  char c;
  while (line.size() < kProjectPrefix && file.Read(&c, 1) == 1 && c != '\n' && c != '\r')
    line += c;
  file.SetPosition(0);
  if (TMixtureReader legacy = FileTypes::ImporterForFirstLine(LowerCase(line))) reader = legacy;

  TFreeFormatStream stream(&file);
  stream.FileName = name;
  return reader->Run(stream, options);
}

} // namespace Global
