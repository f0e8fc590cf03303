// Ini files (sections of key=value lines) for per-user settings: the
// abstract interface callers see and an in-memory form read completely when
// made and written back by UpdateFile (TMyMemIniFile: also when destroyed).
// Section and key names compare by ASCII rules without case.
#pragma once

#include <string>
#include <vector>

#include "utils/Streams.h"

class TCustomIniFile {
public:
  explicit TCustomIniFile(std::string fileName) : m_fileName(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return m_fileName; }

  virtual std::string ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const = 0;
  virtual void WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) = 0;
  virtual void ReadSection(const std::string& section, TStrings& idents) const = 0;
  virtual void ReadSections(TStrings& sections) const = 0;
  // Lines "ident=value" of the section.
  virtual void ReadSectionValues(const std::string& section, TStrings& lines) const = 0;
  virtual void EraseSection(const std::string& section) = 0;
  virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
  virtual void UpdateFile() = 0;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  // Typed values are stored as text; unreadable text gives the default.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  double ReadFloat(const std::string& section, const std::string& ident, double def) const;
  void WriteFloat(const std::string& section, const std::string& ident, double value);

protected:
  std::string m_fileName;
};

class TMemIniFile : public TCustomIniFile {
public:
  // Reads the file completely when it exists.
  explicit TMemIniFile(const std::string& fileName);

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  void ReadSection(const std::string& section, TStrings& idents) const override;
  void ReadSections(TStrings& sections) const override;
  void ReadSectionValues(const std::string& section, TStrings& lines) const override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  // Writes the whole content to the file.
  void UpdateFile() override;
  void Clear();
  // The content as the file text.
  std::string Text() const;
  void SetText(const std::string& text);

private:
  struct TEntry {
    std::string Ident, Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TEntry> Entries;
  };
  const TSection* FindSection(const std::string& name) const;
  TSection* FindSection(const std::string& name);
  std::vector<TSection> m_sections;
};

// Writes its content back to the file when destroyed.
class TMyMemIniFile : public TMemIniFile {
public:
  using TMemIniFile::TMemIniFile;
  ~TMyMemIniFile() override;
};
