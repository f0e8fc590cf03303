// Property files: chosen published properties of an object written as
// "name=value" lines under "[section]" headers, and read back by name.
// Properties of owned components go under dotted names; a string-list
// property is stored as a count line and one line per entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/ClassInfo.h"

// A string list that can be a published object-valued property.
class TPropStrings : public TPersistentObject {
  ORV_CLASS(TPropStrings, TPersistentObject)
public:
  TPropStrings() = default;
  std::vector<std::string> Lines;
};

// An object that owns named components, so that "Component.Property"
// addresses a property of one of them.
class TPropComponentOwner {
public:
  virtual ~TPropComponentOwner() = default;
  // The owned component of that name (ASCII case ignored), or null.
  virtual TPersistentObject* FindPropComponent(const std::string& Name) = 0;
};

namespace PropStrm {

// The next name of a comma-separated property list (optionally in square
// brackets); the rest stays in List. Empty when the list is used up.
std::string NextName(std::string& List);
// Takes the next name from List and resolves it on Obj: Target is the object
// that has the property (Obj or an owned component), Prefix the dotted path
// to it. False when the list is used up; a name that resolves to nothing
// raises "Can't find property: %s".
bool NextProperty(std::string& List, TPersistentObject* Obj, TPersistentObject*& Target,
                  std::string& Prefix, const TPropInfo*& PropInfo);

// Appends "[Section]" (unless Section is empty) and the listed properties.
void SavePropertiesToStream(TPersistentObject* Obj, std::string& Stream, const std::string& Section,
                            std::string PropList);
void SavePropertyToStream(TPersistentObject* Obj, const std::string& Prefix, std::string& Stream,
                          const TPropInfo& PropInfo);
void SaveClassPropertiesToStream(TPersistentObject* Obj, const std::string& Prefix,
                                 std::string& Stream, const TPropInfo& PropInfo);

} // namespace PropStrm

class TPropReader {
public:
  // Reads and splits the whole file; a read error raises.
  explicit TPropReader(const std::string& FileName);
  // The same over text already in memory.
  static TPropReader FromText(const std::string& Text);

  // 0: a value that cannot be assigned is skipped; 1: it is shown as an
  // error and reading goes on; 2: the error propagates; other values:
  // simple properties are not assigned at all.
  int32_t ErrorMode = 0;

  // Assigns the listed properties of Obj from the section; nothing when
  // there is no such section.
  void ReadProperties(TPersistentObject* Obj, const std::string& Section, std::string PropList);
  // The lines of the first section of that name (case ignored), or null.
  const std::vector<std::string>* GetSection(const std::string& Name) const;
  // True with the value when the section has "Name=" with a non-empty value.
  bool ReadString(const std::string& Section, const std::string& Name, std::string& Value) const;
  bool ReadInteger(const std::string& Section, const std::string& Name, int32_t& Value) const;
  bool ReadFloat(const std::string& Section, const std::string& Name, double& Value) const;
  // "true"/"yes" and "false"/"no" (case ignored), else an integer, non-zero true.
  bool ReadBool(const std::string& Section, const std::string& Name, bool& Value) const;

  // The value of "Name=" in the lines, empty when absent.
  static std::string ValueOf(const std::vector<std::string>& Lines, const std::string& Name);

private:
  TPropReader() = default;
  void Split(const std::string& Text);
  void ReadProperty(TPersistentObject* Obj, const std::string& Prefix,
                    const std::vector<std::string>& Lines, const TPropInfo& PropInfo);
  void ReadClassProperties(TPersistentObject* Obj, const std::string& Prefix,
                           const std::vector<std::string>& Lines, const TPropInfo& PropInfo);

  struct Section {
    std::string Name;
    std::vector<std::string> Lines;
  };
  std::vector<Section> m_sections;
};
