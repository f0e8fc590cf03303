/*
 * Writes chosen properties of an object as text and assigns them back from such text. Both
 * directions walk the property list with NextProperty, which finds the object and dotted prefix
 * for each name, and then go down recursively through object-valued properties. The names built
 * when saving are the ones looked up when reading, so a change to prefixes, the count line or
 * entry numbering must be made on both sides. The reader splits its text into sections once; later
 * lookups scan the kept lines and ignore the case of names.
 */
#include "wutils/PropStrm.h"

#include <algorithm>
#include <map>

#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Prompts.h"

ORV_CLASS_INFO(TPropStrings, "")

namespace {

// The length test comes first so that a line shorter than head is not compared. "COUNT=3" starts
// with "count=".
bool StartsWithNoCase(const std::string& line, const std::string& head) {
  return line.size() >= head.size() &&
         SameText(std::string_view(line).substr(0, head.size()), head);
}

TPropStrings* AsStrings(TPersistentObject* o) {
  return dynamic_cast<TPropStrings*>(o);
}

// Every property of a sub-object, in name order.
std::vector<const TPropInfo*> SortedProperties(const TPersistentObject& o) {
  std::vector<const TPropInfo*> out;
  for (const TPropInfo& p : o.ClassInfo()->Properties())
    out.push_back(&p);
  // Sorting without regard to case makes the saved order independent of the order in which the
  // class lists its properties.
  std::sort(out.begin(), out.end(), [](const TPropInfo* a, const TPropInfo* b) {
    return LowerCase(a->Name) < LowerCase(b->Name);
  });
  return out;
}

} // namespace

namespace PropStrm {

std::string NextName(std::string& List) {
  std::string l = Trim(List);
  if (l.empty()) {
    List.clear();
    return {};
  }
  // Each bracket is removed on its own, because the opening one goes with the first name while the
  // closing one may remain in List. "[A, B.C]" gives "A" and leaves " B.C"; the next call gives
  // "B.C" and empties List.
  if (l.front() == '[') l = Trim(l.substr(1));
  if (!l.empty() && l.back() == ']') l = Trim(l.substr(0, l.size() - 1));
  const size_t comma = l.find(',');
  std::string name;
  if (comma == std::string::npos) {
    name = l;
    List.clear();
  } else {
    name = l.substr(0, comma);
    List = l.substr(comma + 1);
  }
  return Trim(name);
}

bool NextProperty(std::string& List, TPersistentObject* Obj, TPersistentObject*& Target,
                  std::string& Prefix, const TPropInfo*& PropInfo) {
  const std::string name = NextName(List);
  if (name.empty()) return false;
  const size_t dot = name.find('.');
  const std::string head = dot == std::string::npos ? name : name.substr(0, dot);
  Prefix = dot == std::string::npos ? std::string() : head + ".";
  Target = Obj;
  // A property of Obj itself takes precedence over an owned component of the same name. If "Font"
  // is an object property, "Font.Size" selects the whole of Font.
  PropInfo = Obj->ClassInfo()->FindProperty(head);
  if (dot != std::string::npos && !PropInfo) {
    if (auto* owner = dynamic_cast<TPropComponentOwner*>(Obj))
      if (TPersistentObject* c = owner->FindPropComponent(head)) {
        // For a component "Edit1", the name "Edit1.Text" gives the component as Target, "Edit1."
        // as Prefix and its Text as PropInfo, so the saved line starts with "Edit1.Text=".
        Target = c;
        PropInfo = c->ClassInfo()->FindProperty(name.substr(dot + 1));
      }
  } else if (dot != std::string::npos) {
    // "Object.Property" through an object-valued property: the whole object
    // is saved by naming the property itself, so the tail is not looked at.
    Prefix.clear();
  }
  if (!PropInfo) throw Exception(Format("Can't find property: %s", head));
  return true;
}

void SavePropertiesToStream(TPersistentObject* Obj, std::string& Stream, const std::string& Section,
                            std::string PropList) {
  // Without a header the lines simply continue what is already in Stream. The reader drops lines
  // that stand before the first header, so one must come from somewhere.
  if (!Section.empty()) Stream += Format("[%s]", Section) + "\n";
  TPersistentObject* target = nullptr;
  std::string prefix;
  const TPropInfo* info = nullptr;
  while (NextProperty(PropList, Obj, target, prefix, info))
    SavePropertyToStream(target, prefix, Stream, *info);
}

void SavePropertyToStream(TPersistentObject* Obj, const std::string& Prefix, std::string& Stream,
                          const TPropInfo& PropInfo) {
  if (PropInfo.Kind == TPropKind::pkObject) {
    SaveClassPropertiesToStream(Obj, Prefix, Stream, PropInfo);
    return;
  }
  // Headers and list lines end in a bare line feed, these in a carriage return and line feed.
  // Split accepts both.
  Stream += Prefix + PropInfo.Name + "=" + PropHelp::PropertyToStr(*Obj, PropInfo) + "\r\n";
}

void SaveClassPropertiesToStream(TPersistentObject* Obj, const std::string& Prefix,
                                 std::string& Stream, const TPropInfo& PropInfo) {
  const std::string prefix = Prefix + PropInfo.Name + ".";
  TPersistentObject* o = PropInfo.GetObject(*Obj, PropInfo.Index);
  if (!o) throw Exception(Format("Component not found: %s", prefix));
  if (TPropStrings* s = AsStrings(o)) {
    // A list property Items holding "a" and "b" is written as Items.count=2, Items.0=a and
    // Items.1=b.
    Stream += Format("%scount=%d", prefix, int32_t(s->Lines.size())) + "\n";
    for (size_t i = 0; i < s->Lines.size(); ++i)
      Stream += Format("%s%d=%s", prefix, int32_t(i), s->Lines[i]) + "\n";
    return;
  }
  for (const TPropInfo* p : SortedProperties(*o))
    SavePropertyToStream(o, prefix, Stream, *p);
}

} // namespace PropStrm

// ---------------------------------------------------------------------------

TPropReader::TPropReader(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead);
  std::string text(size_t(f.Size()), '\0');
  if (!text.empty()) f.ReadBuffer(text.data(), int64_t(text.size()));
  Split(text);
}

TPropReader TPropReader::FromText(const std::string& Text) {
  TPropReader r;
  r.Split(Text);
  return r;
}

void TPropReader::Split(const std::string& Text) {
  Section* current = nullptr;
  size_t i = 0;
  // The bound includes the end of the text, where one last empty line is found and skipped; i then
  // moves past the end and the loop stops.
  while (i <= Text.size()) {
    size_t j = Text.find_first_of("\r\n", i);
    if (j == std::string::npos) j = Text.size();
    const std::string line = Text.substr(i, j - i);
    if (j < Text.size() && Text[j] == '\r' && j + 1 < Text.size() && Text[j + 1] == '\n')
      i = j + 2;
    else
      i = j + 1;
    const std::string t = Trim(line);
    if (t.empty() || t.front() == ';') continue;
    if (t.front() == '[' && t.back() == ']') {
      m_sections.push_back({t.substr(1, t.size() - 2), {}});
      // Adding a section may move the vector's elements, so the pointer is taken afresh after each
      // push_back.
      current = &m_sections.back();
      continue;
    }
    // The untrimmed line is kept, so spaces around a value survive. A name with spaces before it
    // will not be matched by ValueOf.
    if (current) current->Lines.push_back(line);
  }
}

const std::vector<std::string>* TPropReader::GetSection(const std::string& Name) const {
  // The returned pointer refers into m_sections and is good only as long as the reader is.
  for (const Section& s : m_sections)
    if (SameText(s.Name, Name)) return &s.Lines;
  return nullptr;
}

std::string TPropReader::ValueOf(const std::vector<std::string>& Lines, const std::string& Name) {
  const std::string head = Name + "=";
  // The first matching line wins, and everything after the name's equals sign is the value,
  // further equals signs included.
  for (const std::string& l : Lines)
    if (StartsWithNoCase(l, head)) return l.substr(head.size());
  return {};
}

bool TPropReader::ReadString(const std::string& Section, const std::string& Name,
                             std::string& Value) const {
  const std::vector<std::string>* lines = GetSection(Section);
  if (!lines) return false;
  std::string v = ValueOf(*lines, Name);
  // An empty value counts as absent, and Value keeps what the caller put there, which can serve as
  // a default.
  if (v.empty()) return false;
  Value = std::move(v);
  return true;
}

bool TPropReader::ReadInteger(const std::string& Section, const std::string& Name,
                              int32_t& Value) const {
  std::string s;
  if (!ReadString(Section, Name, s)) return false;
  Value = StrToInt(s);
  return true;
}

bool TPropReader::ReadFloat(const std::string& Section, const std::string& Name,
                            double& Value) const {
  std::string s;
  if (!ReadString(Section, Name, s)) return false;
  // The words FloatToStr writes for values that are not finite read back;
  // anything else raises the conversion error, as integers and Booleans do.
  double v = 0;
  if (!MathSup::TryStrToFloatEx(s, v))
    throw EConvertError(Format("'%s' is not a valid floating point value", s));
  Value = v;
  return true;
}

bool TPropReader::ReadBool(const std::string& Section, const std::string& Name, bool& Value) const {
  std::string s;
  if (!ReadString(Section, Name, s)) return false;
  if (SameText(s, "true") || SameText(s, "yes"))
    Value = true;
  else if (SameText(s, "false") || SameText(s, "no"))
    Value = false;
  else
    Value = StrToInt(s) != 0;
  return true;
}

void TPropReader::ReadProperties(TPersistentObject* Obj, const std::string& Section,
                                 std::string PropList) {
  const std::vector<std::string>* lines = GetSection(Section);
  if (!lines) return;
  TPersistentObject* target = nullptr;
  std::string prefix;
  const TPropInfo* info = nullptr;
  // Names are resolved outside the reach of ErrorMode: an unknown one raises in every mode, but
  // only if the section exists.
  while (PropStrm::NextProperty(PropList, Obj, target, prefix, info))
    ReadProperty(target, prefix, *lines, *info);
}

void TPropReader::ReadProperty(TPersistentObject* Obj, const std::string& Prefix,
                               const std::vector<std::string>& Lines, const TPropInfo& PropInfo) {
  if (PropInfo.Kind == TPropKind::pkObject) {
    ReadClassProperties(Obj, Prefix, Lines, PropInfo);
    return;
  }
  const std::string v = ValueOf(Lines, Prefix + PropInfo.Name);
  // With no value in the section the property keeps its present one.
  if (v.empty() || PropInfo.IsReadOnly()) return;
  switch (ErrorMode) {
  case 0:
    try {
      PropHelp::SetPropertyFromStr(*Obj, PropInfo, v);
    } catch (const EAbort&) {
      // An abort ends the reading even in the modes that otherwise carry on after a failed
      // assignment.
      throw;
    } catch (const std::exception&) {
    }
    break;
  case 1:
    try {
      PropHelp::SetPropertyFromStr(*Obj, PropInfo, v);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      Prompts::Current().ErrorBox("Orvante", e.what());
    }
    break;
  case 2:
    PropHelp::SetPropertyFromStr(*Obj, PropInfo, v);
    break;
  default:
    break;
  }
}

void TPropReader::ReadClassProperties(TPersistentObject* Obj, const std::string& Prefix,
                                      const std::vector<std::string>& Lines,
                                      const TPropInfo& PropInfo) {
  const std::string prefix = Prefix + PropInfo.Name + ".";
  TPersistentObject* o = PropInfo.GetObject(*Obj, PropInfo.Index);
  if (!o) throw Exception(Format("Component not found: %s", prefix));
  if (TPropStrings* s = AsStrings(o)) {
    const std::string count = ValueOf(Lines, prefix + "count");
    // No count line leaves the list as it is, whereas a count of 0 empties it.
    if (count.empty()) return;
    const int32_t n = StrToInt(count);
    // The count comes from the file: the entries are gathered from the lines
    // that exist, so a huge count costs nothing and allocates nothing.
    std::map<int32_t, std::string> found;
    for (const std::string& l : Lines) {
      if (!StartsWithNoCase(l, prefix)) continue;
      // The search starts after the prefix, so the first equals sign ends the index: with prefix
      // "Items.", the line "Items.0=a=b" gives index "0" and text "a=b".
      const size_t eq = l.find('=', prefix.size());
      if (eq == std::string::npos) continue;
      const std::string index = l.substr(prefix.size(), eq - prefix.size());
      int32_t k = 0;
      // The index must be below the count and written exactly as the saver writes it, so "01" is
      // refused. This also drops the count line, which shares the prefix.
      if (!TryStrToInt(index, k) || k < 0 || k >= n || Format("%d", k) != index) continue;
      found.emplace(k, l.substr(eq + 1)); // the first line of a name wins
    }
    std::vector<std::string> lines;
    // The map yields entries by index whatever their order in the file. Empty and missing ones are
    // left out and the rest close up: 0=a, 1= and 2=b give two lines.
    for (auto& [k, v] : found)
      if (!v.empty()) lines.push_back(std::move(v));
    s->Lines = std::move(lines);
    return;
  }
  for (const TPropInfo* p : SortedProperties(*o))
    ReadProperty(o, prefix, Lines, *p);
}
