// Published properties read and written as text, the conversion chosen by the
// property's kind; and the one rule by which the whole system reads a Boolean
// from text (the first character decides).
#pragma once

#include <string>
#include <string_view>

#include "utils/ClassInfo.h"

namespace PropHelp {

// The value as text: integers and 64-bit integers in decimal, a character or
// wide character as itself (UTF-8), an enumeration by its identifier, a set
// as "[a,b]", a float in the general format with as many significant digits
// as its type holds (single 7, double 15, extended 18), text unchanged, a
// variant converted to text, a Boolean "True" or "False". Any other kind
// raises "Unknown property type for %s".
std::string PropertyToStr(const TPersistentObject& obj, const TPropInfo& prop);
// By name (ASCII case ignored); an unknown name raises
// name + " not found in " + class name.
std::string PropertyToStr(const TPersistentObject& obj, std::string_view name);
std::string FloatPropertyToStr(const TPersistentObject& obj, const TPropInfo& prop);
// The names of an enumeration, set or Boolean property's values; nullptr for
// other kinds.
const EnumInfo* GetPropType(const TPropInfo& prop);

// Sets the property from text. The text is converted before anything is
// stored, so a bad text leaves the old value. A set reads the names of its
// members, with or without the brackets; a character or wide character the
// first character; a variant the text as a string.
void SetPropertyFromStr(TPersistentObject& obj, const TPropInfo& prop, std::string_view text);
void SetPropertyFromStr(TPersistentObject& obj, std::string_view name, std::string_view text);

// Empty text and a first character of 0 F N f n: false; 1 T Y t y or the whole
// text "-1": true; anything else fails and leaves `value` untouched.
bool TryStrToBoolean(std::string_view text, bool& value);
// As TryStrToBoolean; a failure raises "Bad true/false expression: " + text.
bool StrToBoolean(std::string_view text);

// A variant as text: unassigned is empty, a Boolean "True" or "False",
// numbers as IntToStr and FloatToStr write them.
std::string VariantToStr(const TVariant& v);

} // namespace PropHelp
