#include <gtest/gtest.h>

#include <fstream>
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
  TPersistentObject* GetEmpty() const { return nullptr; }
  TPersistentObject* FindPropComponent(const std::string& Name) override {
    return SameText(Name, "Part") ? &Part : nullptr;
  }

  std::string Title = "none";
  int32_t Count = 0;
  double Scale = 1;
  bool Active = false;
  std::unique_ptr<TPropStrings> Notes = std::make_unique<TPropStrings>();
  TPart Part;
};

} // namespace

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
  std::ofstream(path, std::ios::binary) << out;
  TGadget h;
  TPropReader r(path);
  r.ReadProperties(&h, "fit", "Title,Count,Scale,Active,Part.Level,Notes");
  EXPECT_EQ(h.Title, "a=b c");
  EXPECT_EQ(h.Count, 7);
  EXPECT_EQ(h.Scale, 0.25);
  EXPECT_TRUE(h.Active);
  EXPECT_EQ(h.Part.Level, 3.5);
  EXPECT_EQ(h.Notes->Lines, (std::vector<std::string>{"one", "three"}));
}

TEST(PropStrm, ReaderEdgeCases) {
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
  EXPECT_TRUE(r.ReadString("", "Title", s));
  EXPECT_EQ(s, "nameless");
  EXPECT_TRUE(r.ReadString("A", "title", s));
  EXPECT_EQ(s, "first"); // the second [a] is never read
  int32_t n = 3;
  EXPECT_FALSE(r.ReadInteger("A", "Count", n)); // "Count=" is absent
  EXPECT_EQ(n, 3);
  double x = 1;
  EXPECT_FALSE(r.ReadFloat("A", "Scale", x)); // indented: not under its name
  EXPECT_FALSE(r.ReadString("A", "; Active", s));
  EXPECT_FALSE(r.ReadString("B", "Title", s));
  EXPECT_FALSE(r.GetSection("junk"));

  TGadget g;
  g.Count = 11;
  TPropReader r2 = TPropReader::FromText("[A]\nCount=\nTitle=t\n");
  r2.ReadProperties(&g, "A", "Count,Title");
  EXPECT_EQ(g.Count, 11);
  EXPECT_EQ(g.Title, "t");
}

TEST(PropStrm, BooleanWords) {
  const TPropReader r = TPropReader::FromText("[B]\na=yes\nb=no\nc=TRUE\nd=0\ne=2\nf=maybe\n");
  struct Case {
    const char* key;
    bool value;
  };
  for (const Case& c : {Case{"a", true}, {"b", false}, {"c", true}, {"d", false}, {"e", true}}) {
    bool v = !c.value;
    EXPECT_TRUE(r.ReadBool("B", c.key, v)) << c.key;
    EXPECT_EQ(v, c.value) << c.key;
  }
  bool v = false;
  EXPECT_NE(Message([&] { r.ReadBool("B", "f", v); }), "(no exception)");
}

TEST(PropStrm, StringListWithoutCountIsLeftAlone) {
  TGadget g;
  g.Notes->Lines = {"x", "y"};
  TPropReader r = TPropReader::FromText("[S]\nNotes.0=p\nNotes.1=q\n");
  r.ReadProperties(&g, "S", "Notes");
  EXPECT_EQ(g.Notes->Lines, (std::vector<std::string>{"x", "y"}));
  // A count far beyond the lines takes only the lines that exist.
  TPropReader big = TPropReader::FromText("[S]\nNotes.count=2000000000\nNotes.1=q\n");
  big.ReadProperties(&g, "S", "Notes");
  EXPECT_EQ(g.Notes->Lines, (std::vector<std::string>{"q"}));
}

TEST(PropStrm, NamesThatResolveToNothing) {
  TGadget g;
  std::string out;
  EXPECT_EQ(Message([&] { PropStrm::SavePropertiesToStream(&g, out, "", "Title,Bogus"); }),
            "Can't find property: Bogus");
  EXPECT_EQ(Message([&] { PropStrm::SavePropertiesToStream(&g, out, "", "Empty"); }),
            "Component not found: Empty.");
  EXPECT_EQ(Message([&] { PropStrm::SavePropertiesToStream(&g, out, "", "Nowhere.Level"); }),
            "Can't find property: Nowhere");
  TPropReader r = TPropReader::FromText("[A]\nTitle=x\n");
  EXPECT_EQ(Message([&] { r.ReadProperties(&g, "A", "Bogus"); }), "Can't find property: Bogus");

  std::string list = " [ a , b ] ";
  EXPECT_EQ(PropStrm::NextName(list), "a");
  EXPECT_EQ(PropStrm::NextName(list), "b");
  EXPECT_EQ(PropStrm::NextName(list), "");
}

TEST(PropStrm, ErrorModes) {
  TPropReader r = TPropReader::FromText("[A]\nCount=many\nTitle=t\n");
  TGadget g;
  r.ReadProperties(&g, "A", "Count,Title"); // mode 0 skips the bad value
  EXPECT_EQ(g.Title, "t");
  EXPECT_EQ(g.Count, 0);
  {
    TScriptedPrompts prompts;
    Prompts::TScopedPrompts scope(prompts);
    r.ErrorMode = 1; // shown, and reading goes on
    g.Title = "old";
    r.ReadProperties(&g, "A", "Count,Title");
    ASSERT_EQ(prompts.Asked.size(), 1u);
    EXPECT_EQ(prompts.Asked[0].rfind("ErrorBox: Orvante: ", 0), 0u) << prompts.Asked[0];
    EXPECT_EQ(g.Title, "t");
  }
  r.ErrorMode = 2;
  EXPECT_NE(Message([&] { r.ReadProperties(&g, "A", "Count"); }), "(no exception)");
  r.ErrorMode = 3;
  g.Title = "old";
  r.ReadProperties(&g, "A", "Title");
  EXPECT_EQ(g.Title, "old");
}
