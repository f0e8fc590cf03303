// Published properties as text by kind, and the Boolean word rule.
#include <gtest/gtest.h>

#include <cmath>

#include "utils/PropHelp.h"

namespace {

enum class TShade { shLight, shDark };
inline constexpr std::string_view ShadeNames[] = {"shLight", "shDark"};
// The bounds 0 and 1 are the ordinals of the first and last enumerator, and the names stand in the
// same order. A new enumerator needs its name and a higher upper bound.
inline constexpr EnumInfo ShadeInfo{"TShade", 0, 1, ShadeNames};

// Publishes properties of many kinds, each through a getter and setter pair. The fields are public
// so that a test can set or check a value directly, without relying on the text conversion it is
// testing.
class TSample : public TPersistentObject {
  ORV_CLASS(TSample, TPersistentObject)
public:
  double GetX() const { return x; }
  void SetX(double v) { x = v; }
  int32_t GetN() const { return n; }
  void SetN(int32_t v) { n = v; }
  char GetC() const { return c; }
  void SetC(char v) { c = v; }
  TShade GetShade() const { return shade; }
  void SetShade(TShade v) { shade = v; }
  bool GetOn() const { return on; }
  void SetOn(bool v) { on = v; }
  int64_t GetBig() const { return big; }
  void SetBig(int64_t v) { big = v; }
  const std::string& GetText() const { return text; }
  void SetText(std::string v) { text = std::move(v); }
  // A plain pointer with no ownership, published so that there is a property whose kind has no
  // text form.
  TSample* GetLink() const { return link; }
  void SetLink(TSample* v) { link = v; }
  float GetF() const { return f; }
  void SetF(float v) { f = v; }
  long double GetE() const { return e; }
  void SetE(long double v) { e = v; }
  char16_t GetW() const { return w; }
  void SetW(char16_t v) { w = v; }
  EnumSet<TShade> GetShades() const { return shades; }
  void SetShades(EnumSet<TShade> v) { shades = v; }
  TVariant GetV() const { return var; }
  void SetV(TVariant v) { var = std::move(v); }

  double x = 0;
  int32_t n = 0;
  char c = 'a';
  TShade shade = TShade::shLight;
  bool on = false;
  int64_t big = 0;
  std::string text;
  TSample* link = nullptr;
  float f = 0;
  long double e = 0;
  char16_t w = u'a';
  EnumSet<TShade> shades;
  TVariant var;
};

// The quoted names are what the lookups use. ReadOnlyN shares the getter of N but has a null
// setter, so writing it must be refused while reading shows n. The three Float entries differ only
// in the type their accessors use, and Shade and Shades share one ShadeInfo.
ORV_CLASS_INFO(TSample, "", Props::Float<&TSample::GetX, &TSample::SetX>("X"),
               Props::Integer<&TSample::GetN, &TSample::SetN>("N"),
               Props::Char<&TSample::GetC, &TSample::SetC>("C"),
               Props::Enum<&TSample::GetShade, &TSample::SetShade>("Shade", 0, ShadeInfo),
               Props::Boolean<&TSample::GetOn, &TSample::SetOn>("On"),
               Props::Int64<&TSample::GetBig, &TSample::SetBig>("Big"),
               Props::Text<&TSample::GetText, &TSample::SetText>("Text"),
               Props::Object<&TSample::GetLink, &TSample::SetLink>("Link"),
               Props::Integer<&TSample::GetN, nullptr>("ReadOnlyN"),
               Props::Float<&TSample::GetF, &TSample::SetF>("F"),
               Props::Float<&TSample::GetE, &TSample::SetE>("E"),
               Props::WideChar<&TSample::GetW, &TSample::SetW>("W"),
               Props::Set<&TSample::GetShades, &TSample::SetShades>("Shades", 0, ShadeInfo),
               Props::Variant<&TSample::GetV, &TSample::SetV>("V"))

using PropHelp::PropertyToStr;
using PropHelp::SetPropertyFromStr;

TEST(PropHelpTest, BooleanWords) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  };
  // The first character decides: 0, F or N in either case gives false, 1, T or Y gives true, so
  // "0.5" is false and "tea" is true. Empty text is false. A minus sign is accepted only in
  // exactly "-1"; "-10" and "-1 " fail, and a leading blank is not skipped.
  const Case cases[] = {
      {"", true, false},         {"0", true, false},   {"F", true, false},     {"N", true, false},
      {"f", true, false},        {"n", true, false},   {"False", true, false}, {"no", true, false},
      {"Nonsense", true, false}, {"0.5", true, false}, {"1", true, true},      {"T", true, true},
      {"Y", true, true},         {"t", true, true},    {"y", true, true},      {"yes", true, true},
      {"True", true, true},      {"1e3", true, true},  {"tea", true, true},    {"-1", true, true},
      {"2", false, false},       {"-2", false, false}, {"-10", false, false},  {"-", false, false},
      {" true", false, false},   {"x", false, false},  {"-1 ", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    // Both starting values are needed: from false alone, a call that succeeds without storing its
    // result would go unnoticed for the false words.
    for (bool start : {false, true}) {
      bool v = start;
      EXPECT_EQ(PropHelp::TryStrToBoolean(c.text, v), c.ok);
      EXPECT_EQ(v, c.ok ? c.value : start); // untouched on failure
    }
    if (c.ok) {
      EXPECT_EQ(PropHelp::StrToBoolean(c.text), c.value);
    } else {
      // Written out instead of EXPECT_THROW because the message, which repeats the rejected text,
      // is checked too.
      try {
        PropHelp::StrToBoolean(c.text);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message, std::string("Bad true/false expression: ") + c.text);
      }
    }
  }
}

TEST(PropHelpTest, ValuesToTextByKind) {
  TSample s;
  s.x = 0.1;
  s.n = -42;
  s.c = 'Q';
  s.shade = TShade::shDark;
  s.on = true;
  // This is 2^53 + 1, which a double cannot hold; a conversion by way of double would print a last
  // digit of 2.
  s.big = 9007199254740993LL;
  s.text = "a, b";
  EXPECT_EQ(PropertyToStr(s, "X"), "0.1");
  // Names are found without regard to case, here "n" for N and "SHADE" for Shade.
  EXPECT_EQ(PropertyToStr(s, "n"), "-42");
  EXPECT_EQ(PropertyToStr(s, "C"), "Q");
  EXPECT_EQ(PropertyToStr(s, "SHADE"), "shDark");
  EXPECT_EQ(PropertyToStr(s, "On"), "True");
  EXPECT_EQ(PropertyToStr(s, "Big"), "9007199254740993");
  EXPECT_EQ(PropertyToStr(s, "Text"), "a, b");
  s.on = false;
  EXPECT_EQ(PropertyToStr(s, "On"), "False");

  // 15 significant digits in the general format.
  s.x = 1.0 / 3.0;
  EXPECT_EQ(PropertyToStr(s, "X"), "0.333333333333333");
  s.x = 1e20;
  // Takes the descriptor instead of the name. The exponent is written with a capital E and no plus
  // sign.
  EXPECT_EQ(PropHelp::FloatPropertyToStr(s, *s.ClassInfo()->FindProperty("X")), "1E20");

  const TPropInfo& shade = *s.ClassInfo()->FindProperty("Shade");
  // Addresses are compared: the result is the very EnumInfo the property was declared with. A
  // Boolean counts as an enumeration with its own info, while an integer has none and gives null.
  EXPECT_EQ(PropHelp::GetPropType(shade), &ShadeInfo);
  EXPECT_EQ(PropHelp::GetPropType(*s.ClassInfo()->FindProperty("On")), &BooleanInfo);
  EXPECT_EQ(PropHelp::GetPropType(*s.ClassInfo()->FindProperty("N")), nullptr);
}

TEST(PropHelpTest, TextToValuesByKindAndRoundTrip) {
  TSample s;
  SetPropertyFromStr(s, "X", "-2.5e-3");
  EXPECT_EQ(s.x, -2.5e-3);
  SetPropertyFromStr(s, "N", "17");
  EXPECT_EQ(s.n, 17);
  // Only the first character is used; the rest of the text is ignored without an error.
  SetPropertyFromStr(s, "C", "Zed");
  EXPECT_EQ(s.c, 'Z');
  SetPropertyFromStr(s, "Shade", "SHDARK");
  EXPECT_EQ(s.shade, TShade::shDark);
  SetPropertyFromStr(s, "On", "yes");
  EXPECT_TRUE(s.on);
  // The line before left On true, so this shows that empty text really stores false.
  SetPropertyFromStr(s, "On", "");
  EXPECT_FALSE(s.on);
  // Too large for 32 bits, so a detour through int32_t would change it.
  SetPropertyFromStr(s, "Big", "-9000000000");
  EXPECT_EQ(s.big, -9000000000LL);
  SetPropertyFromStr(s, "Text", " kept as is ");
  EXPECT_EQ(s.text, " kept as is ");

  // Every kind reads back what it writes.
  s.x = 0.1;
  for (const char* name : {"X", "N", "C", "Shade", "On", "Big", "Text"}) {
    SCOPED_TRACE(name);
    TSample t;
    // A fresh object receives the text, and the two texts are compared, not the values, as a
    // decimal text need not carry every bit of a floating-point number.
    SetPropertyFromStr(t, name, PropertyToStr(s, name));
    EXPECT_EQ(PropertyToStr(t, name), PropertyToStr(s, name));
  }
}

// Single and extended precision, wide characters, sets and variants: the
// value a text gives, and the text that value is written as.
TEST(PropHelpTest, FloatWidthsWideCharsSetsAndVariants) {
  struct Case {
    const char* name;
    const char* text;    // read from
    const char* written; // the text of the value it gave
  };
  // Text is UTF-8: "\xC3\xA9" is one character of two bytes, and W must store its code and write
  // both bytes again. 16777217 is 2^24 + 1, which a single cannot hold; it becomes 16777216 and
  // prints with 7 digits as 1.677722E7.
  const Case cases[] = {
      {"F", "0.1", "0.1"},
      {"F", "0.333333333333", "0.3333333"}, // 7 digits for single
      {"F", "16777217", "1.677722E7"},      // rounded to single, then 7 digits
      {"F", "-1.5e-10", "-1.5E-10"},
      {"E", "1.23456789012345678", "1.23456789012345678"}, // 18 digits, not through double
      {"E", "0.1", "0.1"},
      {"E", "1e4000", "1E4000"}, // beyond the range of a double
      {"W", "Zed", "Z"},
      {"W", "\xC3\xA9t\xC3\xA9", "\xC3\xA9"}, // the first character, not its first byte
      {"W", "\xE2\x82\xAC", "\xE2\x82\xAC"},  // a three-byte character
      {"Shades", "[]", "[]"},
      {"Shades", "", "[]"},
      {"Shades", "[shDark]", "[shDark]"},
      {"Shades", "[SHDARK, shlight]", "[shLight,shDark]"}, // members in ordinal order
      {"Shades", "shLight,shDark", "[shLight,shDark]"},    // the brackets may be left out
      {"V", "12", "12"},
      {"V", " a text ", " a text "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from '" + c.text + "'");
    // A new object for each case, so a value left by the case before cannot pass for the result.
    TSample s;
    SetPropertyFromStr(s, c.name, c.text);
    EXPECT_EQ(PropertyToStr(s, c.name), c.written);
  }

  TSample s;
  SetPropertyFromStr(s, "E", "1.23456789012345678");
  // Holds only where long double is wider than double. The cast literal is rounded to double
  // first, while the property must keep the further digits.
  EXPECT_NE(s.e, (long double)1.23456789012345678); // more than a double holds
  SetPropertyFromStr(s, "V", "12");
  // Text assigned to a variant stays text: "12" does not become the integer 12.
  EXPECT_EQ(s.var, TVariant(std::string("12"))); // a string variant, as read
  SetPropertyFromStr(s, "Shades", "[shDark]");
  EXPECT_EQ(s.shades, EnumSet<TShade>{TShade::shDark});
  // For a set, the info returned is that of its element type.
  EXPECT_EQ(PropHelp::GetPropType(*s.ClassInfo()->FindProperty("Shades")), &ShadeInfo);
  // The three widths come from the accessor types float, long double and double; the property
  // declarations themselves name none.
  EXPECT_EQ(s.ClassInfo()->FindProperty("F")->FloatType, TFloatType::ftSingle);
  EXPECT_EQ(s.ClassInfo()->FindProperty("E")->FloatType, TFloatType::ftExtended);
  EXPECT_EQ(s.ClassInfo()->FindProperty("X")->FloatType, TFloatType::ftDouble);

  // A variant of any kind as text.
  const std::pair<TVariant, const char*> variants[] = {
      {TVariant(), ""},
      {TVariant(true), "True"},
      {TVariant(false), "False"},
      {TVariant(int64_t(-7)), "-7"},
      {TVariant(0.1), "0.1"},
      {TVariant(1.0 / 3), "0.333333333333333"},
      {TVariant(std::string("x")), "x"},
  };
  // The variant is stored directly, since reading it from text would make each one a string.
  for (const auto& [v, text] : variants) {
    s.var = v;
    EXPECT_EQ(PropertyToStr(s, "V"), text);
  }

  // Failures keep the old value.
  s.w = u'k';
  // Three ways to fail: no character at all, a valid character that needs two 16-bit units, and a
  // byte that never occurs in UTF-8. The first two are range errors, the last a conversion error.
  EXPECT_THROW(SetPropertyFromStr(s, "W", ""), ERangeError);
  EXPECT_THROW(SetPropertyFromStr(s, "W", "\xF0\x9F\x98\x80"), ERangeError); // beyond 16 bits
  EXPECT_THROW(SetPropertyFromStr(s, "W", "\xFF"), EConvertError);
  EXPECT_EQ(s.w, u'k');
  s.shades = {TShade::shLight};
  // One unknown member rejects the whole set. Brackets may be left out together, but an opening
  // one without its partner is an error.
  EXPECT_THROW(SetPropertyFromStr(s, "Shades", "[shMedium]"), EConvertError);
  EXPECT_THROW(SetPropertyFromStr(s, "Shades", "[shDark"), EConvertError);
  EXPECT_EQ(s.shades, EnumSet<TShade>{TShade::shLight});
  s.f = 2;
  EXPECT_THROW(SetPropertyFromStr(s, "F", "x"), EConvertError);
  EXPECT_EQ(s.f, 2.0f);
}

TEST(PropHelpTest, FailuresKeepTheOldValue) {
  TSample s;
  // These values differ from the defaults of a new TSample, so a failed call that reset a property
  // would be caught as well as one that stored a partial result.
  s.n = 5;
  s.x = 1.5;
  s.c = 'k';
  s.shade = TShade::shDark;
  s.on = true;
  // The whole text must be a number: "5x" is not read as 5, and a comma is not taken for a decimal
  // point.
  EXPECT_THROW(SetPropertyFromStr(s, "N", "5x"), EConvertError);
  EXPECT_THROW(SetPropertyFromStr(s, "X", "1,5"), EConvertError);
  // Empty text has no first character to take, which is reported as a range error and not as a
  // conversion error.
  EXPECT_THROW(SetPropertyFromStr(s, "C", ""), ERangeError);
  EXPECT_THROW(SetPropertyFromStr(s, "Shade", "shMedium"), EConvertError);
  EXPECT_THROW(SetPropertyFromStr(s, "On", "2"), Exception);
  EXPECT_EQ(s.n, 5);
  EXPECT_EQ(s.x, 1.5);
  EXPECT_EQ(s.c, 'k');
  EXPECT_EQ(s.shade, TShade::shDark);
  EXPECT_TRUE(s.on);

  // Returns the message of whatever Exception f throws. Catching the base class lets one helper
  // serve all the failures below, and the fallback text matches none of the expected messages.
  auto message = [&](auto&& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message;
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { PropertyToStr(s, "Missing"); }), "Missing not found in TSample");
  EXPECT_EQ(message([&] { SetPropertyFromStr(s, "Missing", "1"); }),
            "Missing not found in TSample");
  // Link is found by name but has no conversion, so reading and writing fail with the same
  // message, unlike a name that does not exist.
  EXPECT_EQ(message([&] { PropertyToStr(s, "Link"); }), "Unknown property type for Link");
  EXPECT_EQ(message([&] { SetPropertyFromStr(s, "Link", "x"); }), "Unknown property type for Link");
  EXPECT_EQ(message([&] { SetPropertyFromStr(s, "ReadOnlyN", "3"); }),
            "Property ReadOnlyN is read-only");
  // Still 5, the value of n: the refused write changed nothing, and a null setter does not prevent
  // reading.
  EXPECT_EQ(PropertyToStr(s, "ReadOnlyN"), "5");
}

// A descriptor taken from one class must not be applied to an object of
// another: the accessors would reinterpret the object.
class TOther : public TPersistentObject {
  // Shares only the base class with TSample and publishes nothing of its own.
  ORV_CLASS(TOther, TPersistentObject)
};
ORV_CLASS_INFO(TOther, "")

TEST(PropHelpTest, DescriptorOfAnotherClassIsRefused) {
  TOther o;
  // The descriptor is passed directly because a lookup by name would already stop at "not found"
  // and never reach the check of the object's class.
  const TPropInfo& x = *TSample::StaticClassInfo().FindProperty("X");
  EXPECT_THROW(PropertyToStr(o, x), EInvalidCast);
  EXPECT_THROW(SetPropertyFromStr(o, x, "1"), EInvalidCast);
}

} // namespace
