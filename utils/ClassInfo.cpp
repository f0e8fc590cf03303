/*
 * Builds the description of a class from its parent's description and its own property entries.
 * The constructor merges the entries, then derives the name lookup, the index tables and the
 * default texts from the merged list. The tables point into that list, so it must be complete
 * before they are filled and must not grow later. Faulty declarations are recorded as a text, the
 * first one found, and do not throw here.
 */
#include "utils/ClassInfo.h"

namespace ClassInfoDetail {

TPropInfo Base(std::string name, TPropKind kind, int32_t index, const EnumInfo* e) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = kind;
  p.Index = index;
  p.Enum = e;
  return p;
}

} // namespace ClassInfoDetail

// Names that differ only in ASCII case hash alike, which a lookup that ignores case depends on.
size_t TClassInfo::NoCaseHash::operator()(std::string_view s) const noexcept {
  // FNV-1a over the ASCII-lower-cased bytes.
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    // The cast keeps bytes from 128 up from being sign-extended into the high bits.
    h ^= uint8_t(LoCase(c));
    h *= 1099511628211ull;
  }
  return size_t(h);
}

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent, TFactory factory,
                       TCanBeChildOf canBeChildOf, std::string_view defaults,
                       std::vector<TPropInfo> own)
    : m_name(std::move(name)), m_parent(parent), m_factory(factory), m_canBeChildOf(canBeChildOf) {
  // A class without a parent rule of its own takes over the one of its ancestor.
  if (!m_canBeChildOf && parent) m_canBeChildOf = parent->m_canBeChildOf;

  // Inherited entries first; a redeclared entry keeps the ancestor's place.
  if (parent) m_props.assign(parent->m_props.begin(), parent->m_props.end());
  for (TPropInfo& p : own) {
    // A redeclared property names this class as its declarer, while untouched inherited ones keep
    // the ancestor.
    p.Declarer = this;
    bool replaced = false;
    for (TPropInfo& q : m_props)
      if (SameText(q.Name, p.Name)) {
        q = std::move(p);
        replaced = true;
        break;
      }
    if (!replaced) m_props.push_back(std::move(p));
  }
  for (size_t k = 0; k < m_props.size(); ++k)
    m_byName.emplace(m_props[k].Name, int(k));

  // Index maps and the declaration checks, in the order object construction
  // would meet them: unknown kinds, duplicates, then gaps.
  int32_t hiParam = 0, hiSetting = 0;
  // Finds the highest number of each table. Entries numbered 0 or below are left out, so they
  // neither enlarge a table nor raise the unknown type error.
  for (const TPropInfo& p : m_props) {
    if (p.Index <= 0) continue;
    if (IsOrdinalKind(p.Kind))
      hiSetting = std::max(hiSetting, p.Index);
    else if (p.Kind == TPropKind::pkFloat)
      hiParam = std::max(hiParam, p.Index);
    else if (m_declError.empty())
      m_declError = Format("Unknown Type: %d", int32_t(p.Kind));
  }
  m_paramProps.assign(size_t(hiParam) + 1, nullptr);
  m_settingProps.assign(size_t(hiSetting) + 1, nullptr);
  for (const TPropInfo& p : m_props) {
    // Ordinal properties may use slot 0, floats start at 1. Negative numbers take no slot.
    if (p.Index < 0) continue;
    std::vector<const TPropInfo*>* slots = nullptr;
    if (IsOrdinalKind(p.Kind))
      slots = &m_settingProps;
    else if (p.Kind == TPropKind::pkFloat && p.Index > 0)
      slots = &m_paramProps;
    if (!slots) continue;
    const TPropInfo*& slot = (*slots)[size_t(p.Index)];
    if (slot) {
      if (m_declError.empty())
        m_declError = Format("Duplicate property index (%d) for %s: %s and %s", p.Index, m_name,
                             slot->Name, p.Name);
    } else {
      slot = &p;
    }
  }
  // Numbers must run without gaps from 1: with parameters 1, 2 and 4, slot 3 stays null and is
  // reported. Slot 0 is not checked.
  for (int32_t i = 1; i <= hiParam && m_declError.empty(); ++i)
    if (!m_paramProps[size_t(i)])
      m_declError = Format("Unused parameter number (%d) in %s", i, m_name);
  for (int32_t i = 1; i <= hiSetting && m_declError.empty(); ++i)
    if (!m_settingProps[size_t(i)])
      m_declError = Format("Unused setting number (%d) in %s", i, m_name);

  // Defaults: this class's fragment first, so the most derived mention wins.
  m_defaults = std::string(defaults) + (parent ? parent->m_defaults : std::string());
  // The commas at both ends let the first and last items be found by the same search as the
  // others.
  const std::string lowerList = "," + LowerCase(m_defaults) + ",";
  auto mentioned = [&](const std::string& lname) {
    const std::string key = "," + lname;
    for (size_t at = lowerList.find(key); at != std::string::npos;
         at = lowerList.find(key, at + 1)) {
      // The next character must end the name; otherwise "Width" would be found in ",widthmax=3".
      const char next = at + key.size() < lowerList.size() ? lowerList[at + key.size()] : ',';
      if (next == ',' || next == '=') return true;
    }
    return false;
  };
  std::string front, frontNoName;
  m_defaultTexts.resize(m_props.size());
  m_hasDefault.assign(m_props.size(), 0);
  for (size_t k = 0; k < m_props.size(); ++k) {
    const std::string lname = LowerCase(m_props[k].Name);
    // Properties that the defaults do not mention are put in front, so the finished list names
    // every property.
    if (!mentioned(lname)) {
      front += "," + m_props[k].Name;
      if (!SameText(m_props[k].Name, "Name")) frontNoName += "," + m_props[k].Name;
    }
    const std::string key = "," + lname + "=";
    // The first match is taken, and the derived text comes first: "a=1" here beats "a=2" from the
    // parent.
    const size_t at = lowerList.find(key);
    if (at != std::string::npos) {
      const size_t from = at + key.size();
      m_defaultTexts[k] = lowerList.substr(from, lowerList.find(',', from) - from);
      // An item with nothing after "=" counts as mentioned but has no default.
      m_hasDefault[k] = !m_defaultTexts[k].empty();
    }
  }
  m_propertyList = front + "," + m_defaults + ",";
  m_propertyListNoName = frontNoName + "," + m_defaults + ",";
}

// A class registered without a factory is abstract, and asking it for an object throws.
TPersistentObject* TClassInfo::Create(TPersistentObject* owner) const {
  if (!m_factory) throw EInvalidCast("Cannot create an object of the abstract class " + m_name);
  return m_factory(owner);
}

// The pointer leads into this object's own list; an unknown name gives null, where IndexOfProperty
// gives -1.
const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? nullptr : &m_props[size_t(it->second)];
}

int TClassInfo::IndexOfProperty(std::string_view name) const {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? -1 : it->second;
}

// The root is built on first use, so derived descriptions can refer to it during static
// initialisation. It has no factory and cannot be created.
const TClassInfo& TPersistentObject::StaticClassInfo() {
  static const TClassInfo info("TPersistentObject", nullptr, nullptr, nullptr, "", {});
  return info;
}
