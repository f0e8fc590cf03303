/*
 * Converts published properties to and from text through the accessors in their descriptors, with
 * the conversion picked by the property's kind. The forms that take a name find the descriptor in
 * the object's class and pass it to the forms that take a descriptor, which first check that it
 * belongs to the object. Ordinal kinds, from integers and characters to sets and Booleans, all
 * travel as one 64-bit number through GetOrd and SetOrd. A property without a setter can be read
 * but raises an error on writing.
 */
#include "utils/PropHelp.h"

namespace PropHelp {

namespace {

[[noreturn]] void UnknownType(const TPropInfo& prop) {
  throw Exception(Format("Unknown property type for %s", prop.Name));
}

// A descriptor of another class's table would make the accessors cast the
// object to a class it is not.
void CheckOwner(const TPersistentObject& obj, const TPropInfo& prop) {
  // A descriptor without a Declarer is accepted for any object.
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

// The general text with as many significant digits as the float type holds.
std::string FloatText(const TPersistentObject& obj, const TPropInfo& prop) {
  // Digits beyond the type's precision would be noise: a single holding 0.1 would read
  // 0.100000001490116 at 15 digits. Extended has its own getter, so its value does not pass
  // through a narrower type.
  switch (prop.FloatType) {
  case TFloatType::ftSingle:
    return FloatToStrPrec(float(prop.GetFloat(obj, prop.Index)), 7);
  case TFloatType::ftExtended:
    return FloatToStrPrec(prop.GetExtended(obj, prop.Index), 18);
  default:
    return FloatToStrPrec(prop.GetFloat(obj, prop.Index), 15);
  }
}

// A UTF-16 code unit as UTF-8; a lone surrogate has no character of its own.
std::string WideCharText(int64_t code) {
  // Only the low 16 bits count, so three bytes are the longest result.
  uint32_t c = uint32_t(code) & 0xFFFF;
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  std::string s;
  if (c < 0x80) {
    s.push_back(char(c));
  } else if (c < 0x800) {
    s.push_back(char(0xC0 | (c >> 6)));
    s.push_back(char(0x80 | (c & 0x3F)));
  } else {
    // For example, 0x20AC becomes the bytes E2 82 AC.
    s.push_back(char(0xE0 | (c >> 12)));
    s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(char(0x80 | (c & 0x3F)));
  }
  return s;
}

// The code of the first character of UTF-8 text. A character beyond the
// 16-bit range does not fit a wide character.
int64_t FirstWideChar(std::string_view text) {
  if (text.empty()) RaiseRangeError(); // no first character to take
  // The lead byte gives both the length of the character and its top bits. Whatever follows the
  // first character is neither checked nor used.
  const uint8_t b0 = uint8_t(text[0]);
  size_t n = 0;
  uint32_t c = 0;
  if (b0 < 0x80)
    return b0;
  else if ((b0 & 0xE0) == 0xC0)
    n = 2, c = b0 & 0x1F;
  else if ((b0 & 0xF0) == 0xE0)
    n = 3, c = b0 & 0x0F;
  else if ((b0 & 0xF8) == 0xF0)
    n = 4, c = b0 & 0x07;
  else
    throw EConvertError("Invalid UTF-8 text: " + std::string(text));
  // Checked before the loop, which would otherwise read past the end of a truncated character.
  if (text.size() < n) throw EConvertError("Invalid UTF-8 text: " + std::string(text));
  for (size_t k = 1; k < n; ++k) {
    const uint8_t b = uint8_t(text[k]);
    if ((b & 0xC0) != 0x80) throw EConvertError("Invalid UTF-8 text: " + std::string(text));
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 130 and ends as 8364,
    // which is 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  if (c > 0xFFFF) RaiseRangeError();
  return c;
}

std::string SetText(const TPropInfo& prop, int64_t bits) {
  std::string s = "[";
  // Bit number equals ordinal: bits 5 gives the members with ordinals 0 and 2, and no bits give
  // "[]".
  for (int32_t ord = 0; ord < 32; ++ord) {
    if (!(uint64_t(bits) >> ord & 1)) continue;
    // A length above 1 means something follows the opening bracket, so a comma is due.
    if (s.size() > 1) s += ',';
    // A member outside the element type cannot be named; its ordinal stands in.
    if (prop.Enum && prop.Enum->InRange(ord))
      s += prop.Enum->Name(ord);
    else
      s += IntToStr(ord);
  }
  return s + "]";
}

// The names between optional square brackets, separated by commas, blanks
// around each allowed; an unknown name fails.
int64_t SetFromText(const TPropInfo& prop, std::string_view text) {
  std::string_view t = TrimView(text);
  if (!t.empty() && t.front() == '[') {
    // A lone "[" is its own first and last character; the length test rejects it and keeps size()
    // - 2 from wrapping around.
    if (t.size() < 2 || t.back() != ']')
      throw EConvertError("Invalid property element: " + std::string(text));
    t = TrimView(t.substr(1, t.size() - 2));
  }
  // Blank text and "[]" skip the loop and give the empty set.
  uint64_t bits = 0;
  while (!t.empty()) {
    const size_t comma = t.find(',');
    const std::string_view item = TrimView(t.substr(0, comma));
    int32_t ord = 0;
    // Ordinals are limited to 0 to 31, the same range SetText writes. Naming a member twice just
    // sets its bit again.
    if (!prop.Enum || !prop.Enum->TryValue(item, ord) || ord < 0 || ord > 31)
      throw EConvertError("Invalid property element: " + std::string(item));
    bits |= uint64_t(1) << ord;
    if (comma == std::string_view::npos) break;
    // With a comma at the very end nothing is left and the loop stops, so "a," reads the same as
    // "a".
    t = t.substr(comma + 1);
  }
  return int64_t(bits);
}

} // namespace

std::string VariantToStr(const TVariant& v) {
  // std::visit must find a match for each alternative of the variant, so a new one that none of
  // these can take fails to compile.
  struct Visitor {
    std::string operator()(std::monostate) const { return std::string(); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(int64_t i) const { return IntToStr(i); }
    std::string operator()(double d) const { return FloatToStr(d); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visitor{}, v);
}

namespace {} // namespace

std::string FloatPropertyToStr(const TPersistentObject& obj, const TPropInfo& prop) {
  CheckOwner(obj, prop);
  if (prop.Kind != TPropKind::pkFloat || !prop.GetFloat) UnknownType(prop);
  return FloatText(obj, prop);
}

std::string PropertyToStr(const TPersistentObject& obj, const TPropInfo& prop) {
  CheckOwner(obj, prop);
  switch (prop.Kind) {
  case TPropKind::pkInteger:
  case TPropKind::pkInt64:
    return IntToStr(prop.GetOrd(obj, prop.Index));
  case TPropKind::pkChar:
    // Writes the one byte as it is, the counterpart of the setter, which takes the first byte of
    // its text.
    return std::string(1, char(prop.GetOrd(obj, prop.Index)));
  case TPropKind::pkWChar:
    return WideCharText(prop.GetOrd(obj, prop.Index));
  case TPropKind::pkSet:
    return SetText(prop, prop.GetOrd(obj, prop.Index));
  case TPropKind::pkVariant:
    return VariantToStr(prop.GetVariant(obj, prop.Index));
  case TPropKind::pkEnumeration: {
    const int64_t v = prop.GetOrd(obj, prop.Index);
    // A value outside the enumeration (possible for a setting loaded as a
    // number) is shown as the number rather than as a wrong name.
    if (!prop.Enum || !prop.Enum->InRange(v)) return IntToStr(v);
    return std::string(prop.Enum->Name(v));
  }
  case TPropKind::pkFloat:
    return FloatText(obj, prop);
  case TPropKind::pkString:
    return prop.GetText(obj, prop.Index);
  case TPropKind::pkBoolean:
    // Any nonzero ordinal reads as true, while the setter writes only 0 or 1.
    return prop.GetOrd(obj, prop.Index) != 0 ? "True" : "False";
  default:
    UnknownType(prop);
  }
}

std::string PropertyToStr(const TPersistentObject& obj, std::string_view name) {
  return PropertyToStr(obj, Find(obj, name));
}

// The result can be null for these kinds too, when the descriptor carries no Enum.
const EnumInfo* GetPropType(const TPropInfo& prop) {
  if (prop.Kind == TPropKind::pkEnumeration || prop.Kind == TPropKind::pkBoolean ||
      prop.Kind == TPropKind::pkSet)
    return prop.Enum;
  return nullptr;
}

void SetPropertyFromStr(TPersistentObject& obj, const TPropInfo& prop, std::string_view text) {
  CheckOwner(obj, prop);
  switch (prop.Kind) {
  case TPropKind::pkInteger:
  case TPropKind::pkInt64:
  case TPropKind::pkChar:
  case TPropKind::pkWChar:
  case TPropKind::pkSet:
  case TPropKind::pkEnumeration:
  case TPropKind::pkBoolean: {
    // Tested before the text is parsed, so a read-only property reports that even when the text is
    // bad as well.
    if (!prop.SetOrd) ReadOnly(prop);
    int64_t v = 0;
    if (prop.Kind == TPropKind::pkInteger)
      v = StrToInt(text);
    else if (prop.Kind == TPropKind::pkInt64)
      v = StrToInt64(text);
    else if (prop.Kind == TPropKind::pkChar) {
      if (text.empty()) RaiseRangeError(); // no first character to take
      // The cast through uint8_t keeps bytes above 127 positive: 0xE9 gives 233, not -23.
      v = uint8_t(text[0]);
    } else if (prop.Kind == TPropKind::pkWChar) {
      v = FirstWideChar(text);
    } else if (prop.Kind == TPropKind::pkSet) {
      v = SetFromText(prop, text);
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
    // SetFloat decides whether the property is writable for extended values too, so a writable
    // extended property needs both setters.
    if (!prop.SetFloat) ReadOnly(prop);
    // Parsed straight into Extended, since going by way of double would drop the extra digits.
    if (prop.FloatType == TFloatType::ftExtended) {
      Extended x;
      if (!TryStrToFloat(text, x))
        throw EConvertError(Format("'%s' is not a valid floating point value", text));
      prop.SetExtended(obj, prop.Index, x);
      return;
    }
    const double v = StrToFloat(text);
    prop.SetFloat(obj, prop.Index, v);
    return;
  }
  case TPropKind::pkString:
    if (!prop.SetText) ReadOnly(prop);
    prop.SetText(obj, prop.Index, text);
    return;
  case TPropKind::pkVariant:
    if (!prop.SetVariant) ReadOnly(prop);
    // The setter receives a string whatever the text looks like: "5" is passed on as text, not as
    // a number.
    prop.SetVariant(obj, prop.Index, TVariant(std::string(text)));
    return;
  default:
    UnknownType(prop);
  }
}

void SetPropertyFromStr(TPersistentObject& obj, std::string_view name, std::string_view text) {
  SetPropertyFromStr(obj, Find(obj, name), text);
}

// Text is not trimmed and the rest of a word is ignored: "No" and "nothing" are false, "10" is
// true, and " 1" fails because of the blank.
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
  // Compared as a whole because the minus sign alone says nothing: "-1" is true, "-5" fails.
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
