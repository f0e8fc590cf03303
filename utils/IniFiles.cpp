/*
 * Keeps ini settings in memory as an ordered list of sections, each with its ordered entries, and
 * converts between that list and file text. Typed reads and writes go through the virtual string
 * methods, so a derived class supplies text storage alone. Loading parses the whole file; changes
 * stay in memory until the file is updated, which replaces it completely. Lookups take the first
 * match ignoring case, and both parsing and writing search for a section before adding one, so
 * section names stay unique.
 */
#include "utils/IniFiles.h"

#include <sys/stat.h>

#include "utils/Worker.h"

// ---------------------------------------------------------------------------
// TCustomIniFile: typed values over the text values.

bool TCustomIniFile::SectionExists(const std::string& section) const {
  TStringList idents;
  ReadSections(idents);
  for (const auto& s : idents.Items())
    if (SameText(s, section)) return true;
  return false;
}

// Searches the names that ReadSection lists, so a key with an empty value still counts as
// existing, while a comment line does not.
bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  TStringList idents;
  ReadSection(section, idents);
  for (const auto& s : idents.Items())
    if (SameText(s, ident)) return true;
  return false;
}

int32_t TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                    int32_t def) const {
  return StrToIntDef(ReadString(section, ident, ""), def);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident,
                                  int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident,
                              bool def) const {
  // The default travels through ReadInteger as 1 or 0. A stored 0 is false and another integer,
  // such as 2, is true; a word like "yes" is not a number and gives the default.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& ident,
                                 double def) const {
  double v;
  return TryStrToFloat(ReadString(section, ident, ""), v) ? v : def;
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& ident,
                                double value) {
  WriteString(section, ident, FloatToStr(value));
}

// ---------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const std::string& fileName) : TCustomIniFile(fileName) {
  struct stat st;
  // A path that cannot be examined leaves the object empty rather than raising; the file then
  // first appears when UpdateFile runs.
  if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0) return; // a new file
  TMemoryStream m;
  m.LoadFromFile(fileName);
  SetText(m.DataString());
}

// Replaces the content by parsing text line by line. Blank lines are dropped, since Text puts its
// own between sections.
void TMemIniFile::SetText(const std::string& text) {
  m_sections.clear();
  TSection* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == '[' && line.back() == ']') {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      current = FindSection(name);
      // A header seen before reopens its section, so entries under a second [A] join the first.
      // The new pointer replaces the old one at once, which matters because growing the vector may
      // move the sections.
      if (!current) current = &m_sections.emplace_back(TSection{name, {}});
      continue;
    }
    if (!current) continue; // lines before the first section belong to none
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      current->Entries.push_back({line, {}, false}); // a comment, kept as written
    else
      current->Entries.push_back({Trim(line.substr(0, eq)), line.substr(eq + 1), true});
  }
}

std::string TMemIniFile::Text() const {
  std::string r;
  for (size_t i = 0; i < m_sections.size(); ++i) {
    // The blank line goes between sections, not after the last, so repeated loading and saving
    // does not pile up blank lines.
    if (i > 0) r += '\n';
    r += '[' + m_sections[i].Name + "]\n";
    for (const auto& e : m_sections[i].Entries) {
      r += e.Ident;
      if (e.HasValue) r += '=' + e.Value;
      r += '\n';
    }
  }
  return r;
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& name) const {
  for (const auto& s : m_sections)
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& name) {
  for (auto& s : m_sections)
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const {
  // When a key occurs twice in a section the first one is returned, the same one WriteString
  // changes.
  if (const TSection* s = FindSection(section))
    for (const auto& e : s->Entries)
      if (e.HasValue && SameText(e.Ident, ident)) return e.Value;
  return def;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  TSection* s = FindSection(section);
  if (!s) s = &m_sections.emplace_back(TSection{section, {}});
  for (auto& e : s->Entries)
    if (e.HasValue && SameText(e.Ident, ident)) {
      // Replacing the value in place keeps the key's position and original spelling; a new key
      // goes to the end of its section.
      e.Value = value;
      return;
    }
  s->Entries.push_back({ident, value, true});
}

void TMemIniFile::ReadSection(const std::string& section, TStrings& idents) const {
  idents.Clear();
  if (const TSection* s = FindSection(section))
    for (const auto& e : s->Entries)
      if (e.HasValue) idents.Add(e.Ident);
}

void TMemIniFile::ReadSections(TStrings& sections) const {
  sections.Clear();
  for (const auto& s : m_sections)
    sections.Add(s.Name);
}

void TMemIniFile::ReadSectionValues(const std::string& section, TStrings& lines) const {
  lines.Clear();
  if (const TSection* s = FindSection(section))
    for (const auto& e : s->Entries)
      if (e.HasValue) lines.Add(e.Ident + "=" + e.Value);
}

void TMemIniFile::EraseSection(const std::string& section) {
  for (auto it = m_sections.begin(); it != m_sections.end(); ++it)
    if (SameText(it->Name, section)) {
      m_sections.erase(it);
      // Leaving at once is needed because erase invalidates the iterator; no second match can
      // exist, as section names are unique.
      return;
    }
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  if (TSection* s = FindSection(section))
    for (auto it = s->Entries.begin(); it != s->Entries.end(); ++it)
      if (it->HasValue && SameText(it->Ident, ident)) {
        // Removes one entry and stops, so a repeated key further down stays and is the one found
        // next.
        s->Entries.erase(it);
        return;
      }
}

void TMemIniFile::Clear() {
  m_sections.clear();
}

void TMemIniFile::UpdateFile() {
  // fmCreate starts the file afresh, so whatever another program wrote to it since loading is
  // replaced.
  TFileStream f(m_fileName, fmCreate);
  f.WriteString(Text());
}

TMyMemIniFile::~TMyMemIniFile() {
  // A destructor cannot raise: a settings file that cannot be written is
  // reported in the log instead of being lost without a word.
  try {
    // The sections are still alive here, because the base class members are destroyed after this
    // body ends.
    UpdateFile();
  } catch (const std::exception& e) {
    // Logging may raise as well, and an exception leaving a destructor would end the program, so a
    // failure here is dropped.
    try {
      Worker::Log().WriteLn(std::string("Settings not saved: ") + e.what());
    } catch (...) {
    }
  }
}
