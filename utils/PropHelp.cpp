#include "utils/PropHelp.h"

namespace PropHelp {

namespace {

[[noreturn]] void UnknownType(const TPropInfo& prop) {
  throw Exception(Format("Unknown property type for %s", prop.Name));
}

// A descriptor of another class's table would make the accessors cast the
// object to a class it is not.
void CheckOwner(const TPersistentObject& obj, const TPropInfo& prop) {
  if (prop.Declarer && !obj.InheritsFrom(prop.Declarer))
    throw EInvalidCast("Property " + prop.Name + " does not belong to " + obj.ClassName());
}

const TPropInfo& Find(const TPersistentObject& obj, std::string_view name) {
  const TPropInfo* p = obj.ClassInfo()->FindProperty(name);
  if (!p) throw Exception(std::string(name) + " not found in " + obj.ClassName());
  return *p;
}

[[noreturn]] void ReadOnly(const TPropInfo& prop) {
  throw Exception("Property " + prop.Name + " is read-only");
}

} // namespace

std::string FloatPropertyToStr(const TPersistentObject& obj, const TPropInfo& prop) {
  CheckOwner(obj, prop);
  if (prop.Kind != TPropKind::pkFloat || !prop.GetFloat) UnknownType(prop);
  return FloatToStr(prop.GetFloat(obj, prop.Index));
}

std::string PropertyToStr(const TPersistentObject& obj, const TPropInfo& prop) {
  CheckOwner(obj, prop);
  switch (prop.Kind) {
  case TPropKind::pkInteger:
  case TPropKind::pkInt64:
    return IntToStr(prop.GetOrd(obj, prop.Index));
  case TPropKind::pkChar:
    return std::string(1, char(prop.GetOrd(obj, prop.Index)));
  case TPropKind::pkEnumeration: {
    const int64_t v = prop.GetOrd(obj, prop.Index);
    // A value outside the enumeration (possible for a setting loaded as a
    // number) is shown as the number rather than as a wrong name.
    if (!prop.Enum || !prop.Enum->InRange(v)) return IntToStr(v);
    return std::string(prop.Enum->Name(v));
  }
  case TPropKind::pkFloat:
    return FloatToStr(prop.GetFloat(obj, prop.Index));
  case TPropKind::pkString:
    return prop.GetText(obj, prop.Index);
  case TPropKind::pkBoolean:
    return prop.GetOrd(obj, prop.Index) != 0 ? "True" : "False";
  default:
    UnknownType(prop);
  }
}

std::string PropertyToStr(const TPersistentObject& obj, std::string_view name) {
  return PropertyToStr(obj, Find(obj, name));
}

const EnumInfo* GetPropType(const TPropInfo& prop) {
  if (prop.Kind == TPropKind::pkEnumeration || prop.Kind == TPropKind::pkBoolean) return prop.Enum;
  return nullptr;
}

void SetPropertyFromStr(TPersistentObject& obj, const TPropInfo& prop, std::string_view text) {
  CheckOwner(obj, prop);
  switch (prop.Kind) {
  case TPropKind::pkInteger:
  case TPropKind::pkInt64:
  case TPropKind::pkChar:
  case TPropKind::pkEnumeration:
  case TPropKind::pkBoolean: {
    if (!prop.SetOrd) ReadOnly(prop);
    int64_t v = 0;
    if (prop.Kind == TPropKind::pkInteger)
      v = StrToInt(text);
    else if (prop.Kind == TPropKind::pkInt64)
      v = StrToInt64(text);
    else if (prop.Kind == TPropKind::pkChar) {
      if (text.empty()) RaiseRangeError(); // no first character to take
      v = uint8_t(text[0]);
    } else if (prop.Kind == TPropKind::pkBoolean) {
      v = StrToBoolean(text) ? 1 : 0;
    } else {
      int32_t ord = 0;
      if (!prop.Enum || !prop.Enum->TryValue(text, ord))
        throw EConvertError("Invalid property element: " + std::string(text));
      v = ord;
    }
    prop.SetOrd(obj, prop.Index, v);
    return;
  }
  case TPropKind::pkFloat: {
    if (!prop.SetFloat) ReadOnly(prop);
    const double v = StrToFloat(text);
    prop.SetFloat(obj, prop.Index, v);
    return;
  }
  case TPropKind::pkString:
    if (!prop.SetText) ReadOnly(prop);
    prop.SetText(obj, prop.Index, text);
    return;
  default:
    UnknownType(prop);
  }
}

void SetPropertyFromStr(TPersistentObject& obj, std::string_view name, std::string_view text) {
  SetPropertyFromStr(obj, Find(obj, name), text);
}

bool TryStrToBoolean(std::string_view text, bool& value) {
  if (text.empty()) {
    value = false;
    return true;
  }
  switch (text[0]) {
  case '0':
  case 'F':
  case 'N':
  case 'f':
  case 'n':
    value = false;
    return true;
  case '1':
  case 'T':
  case 'Y':
  case 't':
  case 'y':
    value = true;
    return true;
  default:
    break;
  }
  if (text == "-1") {
    value = true;
    return true;
  }
  return false;
}

bool StrToBoolean(std::string_view text) {
  bool v = false;
  if (!TryStrToBoolean(text, v)) throw Exception("Bad true/false expression: " + std::string(text));
  return v;
}

} // namespace PropHelp
