/*
 * Saves objects as sections of name=value lines, reads them back and checks what happens with
 * damaged, missing or odd input. The small classes here publish their properties through
 * ORV_CLASS_INFO; the routines take a list of names, look each one up in that table, or through
 * FindPropComponent for a dotted name, and call the getter or setter. Reading changes an object in
 * place, so properties without a usable value keep what they had. The error mode of the reader
 * decides whether a bad value is skipped, shown or thrown.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <string>

#include "../ExceptionText.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/PropStrm.h"

namespace {

// A small object with one property of each kind the files carry, an owned
// component reached by a dotted name, a string list and an empty object slot.
class TPart : public TPersistentObject {
  ORV_CLASS(TPart, TPersistentObject)
public:
  TPart() = default;
  double GetLevel() const { return Level; }
  void SetLevel(double v) { Level = v; }
  double Level = 0;
};

// The second base supplies the lookup that dotted names need: for "Part.Level" the piece before
// the dot goes to FindPropComponent, and Level is then a property of the object it returns.
class TGadget : public TPersistentObject, public TPropComponentOwner {
  ORV_CLASS(TGadget, TPersistentObject)
public:
  TGadget() = default;
  const std::string& GetTitle() const { return Title; }
  void SetTitle(const std::string& v) { Title = v; }
  int32_t GetCount() const { return Count; }
  void SetCount(int32_t v) { Count = v; }
  double GetScale() const { return Scale; }
  void SetScale(double v) { Scale = v; }
  bool GetActive() const { return Active; }
  void SetActive(bool v) { Active = v; }
  TPropStrings* GetNotes() const { return Notes.get(); }
  // A published object property that holds nothing; saving it is an error of its own, distinct
  // from an unknown name.
  TPersistentObject* GetEmpty() const { return nullptr; }
  // Returns the address of a member, so the gadget keeps ownership. Null means that the name is
  // unknown.
  TPersistentObject* FindPropComponent(const std::string& Name) override {
    return SameText(Name, "Part") ? &Part : nullptr;
  }

  std::string Title = "none";
  int32_t Count = 0;
  double Scale = 1;
  bool Active = false;
  // The gadget owns the list, and the getter lends a bare pointer. The property is registered
  // without a setter, so reading fills this list instead of replacing it.
  std::unique_ptr<TPropStrings> Notes = std::make_unique<TPropStrings>();
  TPart Part;
};

} // namespace

// The quoted names are the keys used in the files and in the name lists. Changing one makes files
// written before unreadable for that property.
ORV_CLASS_INFO(TPart, "", (Props::Float<&TPart::GetLevel, &TPart::SetLevel>("Level")))
ORV_CLASS_INFO(TGadget, "", (Props::Text<&TGadget::GetTitle, &TGadget::SetTitle>("Title")),
               (Props::Integer<&TGadget::GetCount, &TGadget::SetCount>("Count")),
               (Props::Float<&TGadget::GetScale, &TGadget::SetScale>("Scale")),
               (Props::Boolean<&TGadget::GetActive, &TGadget::SetActive>("Active")),
               (Props::Object<&TGadget::GetNotes, nullptr>("Notes")),
               (Props::Object<&TGadget::GetEmpty, nullptr>("Empty")))

TEST(PropStrm, WritesLinesWithTheirEnds) {
  TGadget g;
  g.Title = "a=b c";
  g.Count = 7;
  g.Scale = 0.25;
  g.Active = true;
  g.Part.Level = 3.5;
  g.Notes->Lines = {"one", "", "three"};
  std::string out;
  PropStrm::SavePropertiesToStream(&g, out, "Fit", "[Title, Count,Scale,Active,Part.Level,Notes]");
  // Line ends differ by kind: the section line and the string list end in \n, the simple
  // properties in \r\n. A value may itself contain "=", since the first one on the line ends the
  // key.
  EXPECT_EQ(out, "[Fit]\n"
                 "Title=a=b c\r\n"
                 "Count=7\r\n"
                 "Scale=0.25\r\n"
                 "Active=True\r\n"
                 "Part.Level=3.5\r\n"
                 "Notes.count=3\n"
                 "Notes.0=one\n"
                 "Notes.1=\n"
                 "Notes.2=three\n");

  // Read back from a file: both line ends alike; the empty entry is dropped.
  const std::string path = testing::TempDir() + "/gadget.ini";
  // Binary mode keeps the mixed line ends, and the temporary stream is closed before the reader
  // opens the file.
  std::ofstream(path, std::ios::binary) << out;
  TGadget h;
  TPropReader r(path);
  // Section names match without regard to case: "fit" finds "[Fit]".
  r.ReadProperties(&h, "fit", "Title,Count,Scale,Active,Part.Level,Notes");
  EXPECT_EQ(h.Title, "a=b c");
  EXPECT_EQ(h.Count, 7);
  EXPECT_EQ(h.Scale, 0.25);
  EXPECT_TRUE(h.Active);
  EXPECT_EQ(h.Part.Level, 3.5);
  EXPECT_EQ(h.Notes->Lines, (std::vector<std::string>{"one", "three"}));
}

TEST(PropStrm, ReaderEdgeCases) {
  // The text mixes the three line ends, has a line ahead of the first section, a section with an
  // empty name and two sections that differ only in case.
  const TPropReader r = TPropReader::FromText("junk=before any section\r\n"
                                              "[]\n"
                                              "Title=nameless\n"
                                              "[A]\r"
                                              "Title=first\n"
                                              "Count=\n"
                                              "  Scale=9\n"
                                              "; Active=yes\n"
                                              "\n"
                                              "[a]\n"
                                              "Title=second\n"
                                              "Count=5\n");
  std::string s = "kept";
  ASSERT_TRUE(r.GetSection(""));
  // The empty string is a valid section name and finds "[]".
  EXPECT_TRUE(r.ReadString("", "Title", s));
  EXPECT_EQ(s, "nameless");
  EXPECT_TRUE(r.ReadString("A", "title", s));
  EXPECT_EQ(s, "first"); // the second [a] is never read
  int32_t n = 3;
  EXPECT_FALSE(r.ReadInteger("A", "Count", n)); // "Count=" is absent
  EXPECT_EQ(n, 3);
  double x = 1;
  EXPECT_FALSE(r.ReadFloat("A", "Scale", x)); // indented: not under its name
  // A line starting with a semicolon is a comment, so it cannot be reached even by its literal
  // text.
  EXPECT_FALSE(r.ReadString("A", "; Active", s));
  EXPECT_FALSE(r.ReadString("B", "Title", s));
  // The line before the first section belongs to none and does not create one.
  EXPECT_FALSE(r.GetSection("junk"));

  TGadget g;
  g.Count = 11;
  // An empty value counts as absent when an object is read too: Count keeps its 11, and reading
  // goes on to Title.
  TPropReader r2 = TPropReader::FromText("[A]\nCount=\nTitle=t\n");
  r2.ReadProperties(&g, "A", "Count,Title");
  EXPECT_EQ(g.Count, 11);
  EXPECT_EQ(g.Title, "t");
}

TEST(PropStrm, BooleanWords) {
  // Besides the words in either case, numbers are taken: 0 is false and 2 is true.
  const TPropReader r =
      TPropReader::FromText("[B]\na=yes\nb=no\nc=TRUE\nd=0\ne=2\nf=maybe\ng=true\nh=false\n");
  struct Case {
    const char* key;
    bool value;
  };
  // Only the first entry names its type; the bare braces after it take theirs from there.
  for (const Case& c : {Case{"a", true},
                        {"b", false},
                        {"c", true},
                        {"d", false},
                        {"e", true},
                        {"g", true},
                        {"h", false}}) {
    // Starting from the opposite value makes a read that returns true without assigning anything
    // fail the next check.
    bool v = !c.value;
    EXPECT_TRUE(r.ReadBool("B", c.key, v)) << c.key;
    EXPECT_EQ(v, c.value) << c.key;
  }
  bool v = false;
  EXPECT_NE(Message([&] { r.ReadBool("B", "f", v); }), "(no exception)");
  // An unknown word throws rather than returning false, which is kept for absent keys, and the
  // variable stays as it was.
  EXPECT_THROW(r.ReadBool("B", "f", v), EConvertError);
  EXPECT_FALSE(v);
}

TEST(PropStrm, StringListWithoutCountIsLeftAlone) {
  TGadget g;
  g.Notes->Lines = {"x", "y"};
  // The count line is what marks a stored list. Without it the entries are ignored and the old
  // lines remain.
  TPropReader r = TPropReader::FromText("[S]\nNotes.0=p\nNotes.1=q\n");
  r.ReadProperties(&g, "S", "Notes");
  EXPECT_EQ(g.Notes->Lines, (std::vector<std::string>{"x", "y"}));
  // A count far beyond the lines takes only the lines that exist.
  TPropReader big = TPropReader::FromText("[S]\nNotes.count=2000000000\nNotes.1=q\n");
  // The old lines are replaced once a count is found. Entry 0 is absent, so "q", stored as entry
  // 1, becomes the first line: gaps close up, and the list does not grow to the stated count.
  big.ReadProperties(&g, "S", "Notes");
  EXPECT_EQ(g.Notes->Lines, (std::vector<std::string>{"q"}));
}

TEST(PropStrm, NamesThatResolveToNothing) {
  TGadget g;
  std::string out;
  EXPECT_EQ(Message([&] { PropStrm::SavePropertiesToStream(&g, out, "", "Title,Bogus"); }),
            "Can't find property: Bogus");
  // Empty is a known property whose object is null, hence another message than for Nowhere, which
  // is neither a property nor a component.
  EXPECT_EQ(Message([&] { PropStrm::SavePropertiesToStream(&g, out, "", "Empty"); }),
            "Component not found: Empty.");
  EXPECT_EQ(Message([&] { PropStrm::SavePropertiesToStream(&g, out, "", "Nowhere.Level"); }),
            "Can't find property: Nowhere");
  TPropReader r = TPropReader::FromText("[A]\nTitle=x\n");
  EXPECT_EQ(Message([&] { r.ReadProperties(&g, "A", "Bogus"); }), "Can't find property: Bogus");

  std::string list = " [ a , b ] ";
  // NextName removes the name it returns from the list it is given, so repeated calls walk through
  // it. Brackets and blanks are stripped, and an empty result marks the end.
  EXPECT_EQ(PropStrm::NextName(list), "a");
  EXPECT_EQ(PropStrm::NextName(list), "b");
  EXPECT_EQ(PropStrm::NextName(list), "");
}

TEST(PropStrm, ErrorModes) {
  // "many" is no integer, and Title comes after it, so a changed Title shows that reading went on
  // past the error.
  TPropReader r = TPropReader::FromText("[A]\nCount=many\nTitle=t\n");
  TGadget g;
  r.ReadProperties(&g, "A", "Count,Title"); // mode 0 skips the bad value
  EXPECT_EQ(g.Title, "t");
  EXPECT_EQ(g.Count, 0);
  {
    TScriptedPrompts prompts;
    // The scripted prompts must be current before the read, since mode 1 reports through them.
    Prompts::TScopedPrompts scope(prompts);
    r.ErrorMode = 1; // shown, and reading goes on
    // Title already holds "t" from the read before; resetting it lets the check below prove that
    // it was assigned again.
    g.Title = "old";
    r.ReadProperties(&g, "A", "Count,Title");
    ASSERT_EQ(prompts.Asked.size(), 1u);
    EXPECT_EQ(prompts.Asked[0].rfind("ErrorBox: Orvante: ", 0), 0u) << prompts.Asked[0];
    EXPECT_EQ(g.Title, "t");
  }
  r.ErrorMode = 2;
  EXPECT_NE(Message([&] { r.ReadProperties(&g, "A", "Count"); }), "(no exception)");
  // Mode 3 assigns no simple property, even where the value is good.
  r.ErrorMode = 3;
  g.Title = "old";
  r.ReadProperties(&g, "A", "Title");
  EXPECT_EQ(g.Title, "old");
}

// ---------------------------------------------------------------------------
// The options of a data-table window as the option routines keep them: every
// kind of value, a string list, a sub-object and an owned object.

namespace {

enum class TKind { kdAlpha, kdBeta, kdGamma };
inline constexpr std::string_view KindNames[] = {"kdAlpha", "kdBeta", "kdGamma"};
// 0 and 2 are the ordinals of the first and last enumerators. KindNames must stay in the enum's
// order, and a new enumerator needs its name there and a higher upper bound here.
inline constexpr EnumInfo KindInfo{"TKind", 0, 2, KindNames};

// Declared out of name order: its file lines come sorted.
class TSubOpts : public TPersistentObject {
  ORV_CLASS(TSubOpts, TPersistentObject)
public:
  TSubOpts() = default;
  double GetZeta() const { return Zeta; }
  void SetZeta(double v) { Zeta = v; }
  int32_t GetAlpha() const { return Alpha; }
  void SetAlpha(int32_t v) { Alpha = v; }
  const std::string& GetMid() const { return Mid; }
  void SetMid(const std::string& v) { Mid = v; }
  double Zeta = 0;
  int32_t Alpha = 0;
  std::string Mid;
};

class TOwnedPart : public TPersistentObject {
  ORV_CLASS(TOwnedPart, TPersistentObject)
public:
  TOwnedPart() = default;
  int32_t GetWidth() const { return Width; }
  void SetWidth(int32_t v) { Width = v; }
  int32_t Width = 0;
};

// Nested objects are reached in two ways: Sub is a published property, so naming it covers its own
// properties, while Owned is found through FindPropComponent and needs a dotted name for each
// value.
class TOpts : public TPersistentObject, public TPropComponentOwner {
  ORV_CLASS(TOpts, TPersistentObject)
public:
  TOpts() = default;
  int32_t GetCount() const { return Count; }
  void SetCount(int32_t v) { Count = v; }
  double GetRatio() const { return Ratio; }
  void SetRatio(double v) { Ratio = v; }
  TKind GetKind() const { return Kind; }
  void SetKind(TKind v) { Kind = v; }
  bool GetFlag() const { return Flag; }
  void SetFlag(bool v) { Flag = v; }
  const std::string& GetName() const { return Name; }
  void SetName(const std::string& v) { Name = v; }
  // This getter and the next lend pointers to objects that TOpts owns; both properties are
  // registered without a setter, so their contents are read in place.
  TPropStrings* GetItems() const { return Items.get(); }
  TSubOpts* GetSub() const { return Sub.get(); }
  TPersistentObject* FindPropComponent(const std::string& n) override {
    return SameText(n, "Owned") ? &Owned : nullptr;
  }

  int32_t Count = 0;
  double Ratio = 0;
  TKind Kind = TKind::kdAlpha;
  bool Flag = false;
  std::string Name;
  std::unique_ptr<TPropStrings> Items = std::make_unique<TPropStrings>();
  std::unique_ptr<TSubOpts> Sub = std::make_unique<TSubOpts>();
  TOwnedPart Owned;
};

// Serves for saving and for reading. The order of the names is the order of the lines in the file,
// and the uneven blanks have to be trimmed.
const char* const kOptsList = "[Count, Ratio ,Kind, Flag, Name, Items, Sub, Owned.Width]";

} // namespace

ORV_CLASS_INFO(TSubOpts, "", (Props::Float<&TSubOpts::GetZeta, &TSubOpts::SetZeta>("Zeta")),
               (Props::Integer<&TSubOpts::GetAlpha, &TSubOpts::SetAlpha>("Alpha")),
               (Props::Text<&TSubOpts::GetMid, &TSubOpts::SetMid>("Mid")))
ORV_CLASS_INFO(TOwnedPart, "",
               (Props::Integer<&TOwnedPart::GetWidth, &TOwnedPart::SetWidth>("Width")))
ORV_CLASS_INFO(TOpts, "", (Props::Integer<&TOpts::GetCount, &TOpts::SetCount>("Count")),
               (Props::Float<&TOpts::GetRatio, &TOpts::SetRatio>("Ratio")),
               (Props::Enum<&TOpts::GetKind, &TOpts::SetKind>("Kind", 0, KindInfo)),
               (Props::Boolean<&TOpts::GetFlag, &TOpts::SetFlag>("Flag")),
               (Props::Text<&TOpts::GetName, &TOpts::SetName>("Name")),
               (Props::Object<&TOpts::GetItems, nullptr>("Items")),
               (Props::Object<&TOpts::GetSub, nullptr>("Sub")))

TEST(PropStrm, OptionsFileRoundTrip) {
  // The values set here all differ from the defaults of a new TOpts, so a property that is not
  // read back cannot pass unnoticed.
  TOpts o;
  o.Count = -42;
  // 0.1 has no exact binary form. It must be written as "0.1" and still read back as the identical
  // double, as the plain comparison below demands.
  o.Ratio = 0.1;
  o.Kind = TKind::kdBeta;
  o.Flag = true;
  o.Name = "Fit of band 2";
  o.Items->Lines = {"one", "two", "three"};
  o.Sub->Zeta = 2.5;
  o.Sub->Alpha = 7;
  o.Sub->Mid = "m";
  o.Owned.Width = 12;
  std::string out;
  PropStrm::SavePropertiesToStream(&o, out, "Opts", kOptsList);
  // Enum values are written by name, not by number. The values of Sub carry its name as a prefix,
  // with the same \r\n as other simple properties, while the string list ends its lines in \n.
  EXPECT_EQ(out, "[Opts]\n"
                 "Count=-42\r\n"
                 "Ratio=0.1\r\n"
                 "Kind=kdBeta\r\n"
                 "Flag=True\r\n"
                 "Name=Fit of band 2\r\n"
                 "Items.count=3\n"
                 "Items.0=one\n"
                 "Items.1=two\n"
                 "Items.2=three\n"
                 "Sub.Alpha=7\r\n"
                 "Sub.Mid=m\r\n"
                 "Sub.Zeta=2.5\r\n"
                 "Owned.Width=12\r\n");

  const std::string path = testing::TempDir() + "/opts.ini";
  // The comment line comes before the section and must not keep the reader from finding it.
  std::ofstream(path, std::ios::binary) << "; options\n" << out;
  TOpts back;
  // The reader is a temporary that is gone after this statement; the values compared below have
  // been stored in the object.
  TPropReader(path).ReadProperties(&back, "OPTS", kOptsList);
  EXPECT_EQ(back.Count, -42);
  EXPECT_EQ(back.Ratio, 0.1);
  EXPECT_EQ(back.Kind, TKind::kdBeta);
  EXPECT_TRUE(back.Flag);
  EXPECT_EQ(back.Name, "Fit of band 2");
  EXPECT_EQ(back.Items->Lines, o.Items->Lines);
  EXPECT_EQ(back.Sub->Alpha, 7);
  EXPECT_EQ(back.Sub->Mid, "m");
  EXPECT_EQ(back.Sub->Zeta, 2.5);
  EXPECT_EQ(back.Owned.Width, 12);

  // With no simple property assigned (error mode 3), a sub-object's values
  // are not either; a string list is no simple property and is read.
  TOpts none;
  TPropReader r = TPropReader::FromText(out);
  // The text is the good one saved above, so what stays at its default does so because of the mode
  // and not because of a bad value.
  r.ErrorMode = 3;
  r.ReadProperties(&none, "Opts", kOptsList);
  EXPECT_EQ(none.Count, 0);
  EXPECT_EQ(none.Name, "");
  EXPECT_EQ(none.Owned.Width, 0);
  EXPECT_EQ(none.Sub->Alpha, 0);
  EXPECT_EQ(none.Items->Lines, o.Items->Lines);

  // No such section: nothing happens, not even the lookups.
  TOpts untouched;
  // In a section that exists, the name Bogus would raise an error.
  TPropReader::FromText(out).ReadProperties(&untouched, "Other", "Bogus");
  EXPECT_EQ(untouched.Count, 0);
}

TEST(PropStrm, LineEndsReadAlike) {
  const std::string lines[] = {"[Opts]",    "Count=5",   "Items.count=2",
                               "Items.0=a", "Items.1=b", "Kind=kdGamma"};
  // For \r\n the pair has to count as one line end, and a lone \r has to end a line as well;
  // otherwise the six lines would run together or values would keep a stray character.
  for (const char* end : {"\r", "\n", "\r\n"}) {
    std::string text;
    for (const std::string& l : lines)
      text += l + end;
    TOpts o;
    TPropReader::FromText(text).ReadProperties(&o, "Opts", "Count,Items,Kind");
    // The number shown on failure is the code of the first end character, 13 for \r or 10 for \n.
    EXPECT_EQ(o.Count, 5) << int(end[0]);
    EXPECT_EQ(o.Kind, TKind::kdGamma) << int(end[0]);
    EXPECT_EQ(o.Items->Lines, (std::vector<std::string>{"a", "b"})) << int(end[0]);
  }
}

TEST(PropStrm, FloatsIgnoreTheLocale) {
  // Copied into a string, because later calls of setlocale may overwrite the text that the
  // returned pointer refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // A locale with a decimal comma, where one is installed.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_ALL, name)) break;
  // And a decimal comma for the C++ streams, which needs no installed locale.
  struct TCommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The new locale takes over the facet and deletes it, so the bare new needs no matching delete.
  // The call returns the locale it replaces, which is put back below.
  const std::locale previous = std::locale::global(std::locale(std::locale(), new TCommaPoint));
  const TPropReader r = TPropReader::FromText("[F]\nx=1.5\ny=1,5\nz=+Inf\n");
  double x = 0;
  EXPECT_TRUE(r.ReadFloat("F", "x", x));
  EXPECT_EQ(x, 1.5);
  // The comma is refused although both locales may use it as the decimal point; the failed read
  // leaves x at 1.5.
  EXPECT_THROW(r.ReadFloat("F", "y", x), EConvertError);
  EXPECT_EQ(x, 1.5);
  // What the general float text writes for a value that is not finite.
  EXPECT_TRUE(r.ReadFloat("F", "z", x));
  EXPECT_EQ(x, std::numeric_limits<double>::infinity());
  TOpts o;
  o.Ratio = 0.75;
  std::string out;
  // An empty section name writes no section line, so the output starts with the property.
  PropStrm::SavePropertiesToStream(&o, out, "", "Ratio");
  // Both locales belong to the whole process and are put back before the last check, so later
  // tests run under the ones they expect.
  std::locale::global(previous);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(out, "Ratio=0.75\r\n");
}

TEST(PropStrm, FitDialogList) {
  std::string list = "[GlobalFit,Increment,ScaleChanges,SVDThresh,UseStdDev,LinearFit,UseSVD]";
  std::vector<std::string> names;
  // Eight calls for seven names: the last one finds the list used up and returns an empty string,
  // which ends the expected list.
  for (int i = 0; i < 8; ++i)
    names.push_back(PropStrm::NextName(list));
  EXPECT_EQ(names, (std::vector<std::string>{"GlobalFit", "Increment", "ScaleChanges", "SVDThresh",
                                             "UseStdDev", "LinearFit", "UseSVD", ""}));
}
