// Published properties as text by kind, and the Boolean word rule.
#include <gtest/gtest.h>

#include <cmath>

#include "utils/PropHelp.h"

namespace {

enum class TShade { shLight, shDark };
inline constexpr std::string_view ShadeNames[] = {"shLight", "shDark"};
inline constexpr EnumInfo ShadeInfo{"TShade", 0, 1, ShadeNames};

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
  TSample* GetLink() const { return link; }
  void SetLink(TSample* v) { link = v; }

  double x = 0;
  int32_t n = 0;
  char c = 'a';
  TShade shade = TShade::shLight;
  bool on = false;
  int64_t big = 0;
  std::string text;
  TSample* link = nullptr;
};

ORV_CLASS_INFO(TSample, "", Props::Float<&TSample::GetX, &TSample::SetX>("X"),
               Props::Integer<&TSample::GetN, &TSample::SetN>("N"),
               Props::Char<&TSample::GetC, &TSample::SetC>("C"),
               Props::Enum<&TSample::GetShade, &TSample::SetShade>("Shade", 0, ShadeInfo),
               Props::Boolean<&TSample::GetOn, &TSample::SetOn>("On"),
               Props::Int64<&TSample::GetBig, &TSample::SetBig>("Big"),
               Props::Text<&TSample::GetText, &TSample::SetText>("Text"),
               Props::Object<&TSample::GetLink, &TSample::SetLink>("Link"),
               Props::Integer<&TSample::GetN, nullptr>("ReadOnlyN"))

using PropHelp::PropertyToStr;
using PropHelp::SetPropertyFromStr;

TEST(PropHelpTest, BooleanWords) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  };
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
    for (bool start : {false, true}) {
      bool v = start;
      EXPECT_EQ(PropHelp::TryStrToBoolean(c.text, v), c.ok);
      EXPECT_EQ(v, c.ok ? c.value : start); // untouched on failure
    }
    if (c.ok) {
      EXPECT_EQ(PropHelp::StrToBoolean(c.text), c.value);
    } else {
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
  s.big = 9007199254740993LL;
  s.text = "a, b";
  EXPECT_EQ(PropertyToStr(s, "X"), "0.1");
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
  EXPECT_EQ(PropHelp::FloatPropertyToStr(s, *s.ClassInfo()->FindProperty("X")), "1E20");

  const TPropInfo& shade = *s.ClassInfo()->FindProperty("Shade");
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
  SetPropertyFromStr(s, "C", "Zed");
  EXPECT_EQ(s.c, 'Z');
  SetPropertyFromStr(s, "Shade", "SHDARK");
  EXPECT_EQ(s.shade, TShade::shDark);
  SetPropertyFromStr(s, "On", "yes");
  EXPECT_TRUE(s.on);
  SetPropertyFromStr(s, "On", "");
  EXPECT_FALSE(s.on);
  SetPropertyFromStr(s, "Big", "-9000000000");
  EXPECT_EQ(s.big, -9000000000LL);
  SetPropertyFromStr(s, "Text", " kept as is ");
  EXPECT_EQ(s.text, " kept as is ");

  // Every kind reads back what it writes.
  s.x = 0.1;
  for (const char* name : {"X", "N", "C", "Shade", "On", "Big", "Text"}) {
    SCOPED_TRACE(name);
    TSample t;
    SetPropertyFromStr(t, name, PropertyToStr(s, name));
    EXPECT_EQ(PropertyToStr(t, name), PropertyToStr(s, name));
  }
}

TEST(PropHelpTest, FailuresKeepTheOldValue) {
  TSample s;
  s.n = 5;
  s.x = 1.5;
  s.c = 'k';
  s.shade = TShade::shDark;
  s.on = true;
  EXPECT_THROW(SetPropertyFromStr(s, "N", "5x"), EConvertError);
  EXPECT_THROW(SetPropertyFromStr(s, "X", "1,5"), EConvertError);
  EXPECT_THROW(SetPropertyFromStr(s, "C", ""), ERangeError);
  EXPECT_THROW(SetPropertyFromStr(s, "Shade", "shMedium"), EConvertError);
  EXPECT_THROW(SetPropertyFromStr(s, "On", "2"), Exception);
  EXPECT_EQ(s.n, 5);
  EXPECT_EQ(s.x, 1.5);
  EXPECT_EQ(s.c, 'k');
  EXPECT_EQ(s.shade, TShade::shDark);
  EXPECT_TRUE(s.on);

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
  EXPECT_EQ(message([&] { PropertyToStr(s, "Link"); }), "Unknown property type for Link");
  EXPECT_EQ(message([&] { SetPropertyFromStr(s, "Link", "x"); }), "Unknown property type for Link");
  EXPECT_EQ(message([&] { SetPropertyFromStr(s, "ReadOnlyN", "3"); }),
            "Property ReadOnlyN is read-only");
  EXPECT_EQ(PropertyToStr(s, "ReadOnlyN"), "5");
}

// A descriptor taken from one class must not be applied to an object of
// another: the accessors would reinterpret the object.
class TOther : public TPersistentObject {
  ORV_CLASS(TOther, TPersistentObject)
};
ORV_CLASS_INFO(TOther, "")

TEST(PropHelpTest, DescriptorOfAnotherClassIsRefused) {
  TOther o;
  const TPropInfo& x = *TSample::StaticClassInfo().FindProperty("X");
  EXPECT_THROW(PropertyToStr(o, x), EInvalidCast);
  EXPECT_THROW(SetPropertyFromStr(o, x, "1"), EInvalidCast);
}

} // namespace
