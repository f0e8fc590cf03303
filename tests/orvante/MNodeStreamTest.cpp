// Project-file streaming of nodes: round trips through XML text, defaults
// that write nothing, NaN parameters, unread items, old element names, the
// class-lookup reporter, and dynamic setting names that need encoding.
#include <gtest/gtest.h>

#include <optional>

#include "tests/LogCapture.h"
#include "tests/orvante/TestShell.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/ExternalList.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/MNode.h"
#include "utils/MathSup.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

enum class TMode { mdOff, mdSlow, mdFast };
inline constexpr std::string_view ModeNames[] = {"mdOff", "mdSlow", "mdFast"};
inline constexpr EnumInfo ModeInfo{"TMode", 0, 2, ModeNames};

class TTestRoot : public TRootMNode {
  ORV_CLASS(TTestRoot, TRootMNode)
public:
  using TRootMNode::TRootMNode;
};
ORV_CLASS_INFO(TTestRoot, ",Mode=mdSlow",
               Props::Enum<&TMNode::GetSetting, &TMNode::SetSetting>("Mode", 1, ModeInfo))

// A node with declared values, and dynamic parameters and settings that its
// reader re-creates from what the element holds (as real node classes with
// dynamic values do).
class TTestItem : public TMNode {
  ORV_CLASS(TTestItem, TMNode)
public:
  using TMNode::TMNode;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override {
    int32_t count = 0;
    TDOMNode* next;
    for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
      next = c->NextSibling();
      if (c->NodeName() != "Parameter") continue;
      auto* e = static_cast<TDOMElement*>(c);
      const std::string name = e->GetAttribute("Name");
      if (IndexOfParameter(name) >= 0) continue;
      const int32_t i = AddParameter(name, 0, 0);
      count += ReadFloatableDOMNode(i, "0", e);
      delete e;
    }
    if (TDOMNamedNodeMap* attrs = element->AttributeList())
      for (int k = attrs->GetLength() - 1; k >= 0; --k) {
        const std::string& n = attrs->GetItem(k)->NodeName();
        bool known = false;
        for (int32_t i = 0; i <= NSettings(); ++i)
          known = known || MNode::EncodePropName(GetSettingNames(i)) == n;
        if (n.starts_with("Dyn") && !known) AddSetting(n, "0");
      }
    return count + TMNode::ReadProperties(element, reportUnread);
  }
};
ORV_CLASS_INFO(TTestItem, ",Abundance=1,Enabled=True,Width=0.5",
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Abundance", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Width", 2),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Origin", 3),
               Props::Boolean<&TMNode::GetFlag, &TMNode::SetFlag>("Enabled", 1),
               Props::Enum<&TMNode::GetSetting, &TMNode::SetSetting>("Speed", 2, ModeInfo),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Jmax", 3))

// A colour setting streams under its colour name.
class TPainted : public TMNode {
  ORV_CLASS(TPainted, TMNode)
public:
  using TMNode::TMNode;
  bool IsSettingColour(int32_t i) const override { return i == 1; }
};
ORV_CLASS_INFO(TPainted, ",Colour=None",
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Colour", 1))

// A root that refuses every child class.
class TFussyRoot : public TTestRoot {
  ORV_CLASS(TFussyRoot, TTestRoot)
public:
  using TTestRoot::TTestRoot;
  bool IsValidChildClass(TMNodeClass) const override { return false; }
};
ORV_CLASS_INFO(TFussyRoot, "")

// Stand-ins for classes of other subsystems whose old element names the
// reader still accepts (the asymmetric top is the real class).
#define STAND_IN(T, Base)                                                                          \
  class T : public Base {                                                                          \
    ORV_CLASS(T, Base)                                                                             \
  public:                                                                                          \
    using Base::Base;                                                                              \
  };                                                                                               \
  ORV_CLASS_INFO(T, "")
STAND_IN(TOverlays, TRootMNode)
STAND_IN(TVariables, TMNode)
#undef STAND_IN

class MNodeStreamTest : public testing::Test {
protected:
  void SetUp() override {
    MNode::RegisterClass<TTestRoot>();
    MNode::RegisterClass<TTestItem, TTestRoot>();
    MNode::RegisterClass<TTestItem, TTestItem>();
    MNode::RegisterClass<TAsymmetricTop, TTestRoot>();
    // The linear and external-list classes are the real ones: their names
    // are registered at start-up already.
    MNode::RegisterClass<::THITRANManifold, TTestRoot>();
    MNode::RegisterClass<::TLinearManifold, TTestRoot>();
    MNode::RegisterClass<::TLinear, TTestRoot>();
    MNode::RegisterClass<TOverlays>();
    MNode::RegisterClass<TVariables, TTestRoot>();
    shell.emplace();
    shell->OnReportClassLookup = [this](const std::string& m) { reported.push_back(m); };
  }
  void TearDown() override { shell.reset(); }
  std::optional<TTestShell> shell;
  MNode::TRegistrySnapshot keep; // the start-up classes come back after the test

  static std::string ToText(TMNode* node) {
    TXMLDocument doc;
    node->WriteProperties(&doc, false, true);
    auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
    return std::string(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
  }
  static ovXMLRead::TDocumentPtr Parse(const std::string& text) {
    TMemoryStream ms(text);
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "t");
    return doc;
  }
  // Reads a document into a new root of class T; returns the root.
  template <class T>
  static std::unique_ptr<T> Load(const std::string& text, int32_t* count = nullptr) {
    auto doc = Parse(text);
    std::unique_ptr<T> root(TMNode::New<T>(nullptr));
    const int32_t n = root->ReadProperties(doc->GetDocumentElement(), true);
    if (count) *count = n;
    return root;
  }

  std::vector<std::string> reported;
};

TEST_F(MNodeStreamTest, TreeRoundTripsToTheSameText) {
  std::unique_ptr<TTestRoot> root(TMNode::New<TTestRoot>(nullptr));
  root->SetName("Project");
  root->SetSettingFromStr(1, "mdFast");
  TMNode* a = TMNode::New<TTestItem>(root.get());
  a->SetName("Band A");
  a->SetComment("first line\nsecond <line> & \"quotes\"");
  a->SetTag(3);
  a->SetParameter(1, 0.125);
  a->SetFloating(3, true);
  a->SetIncrement(3, 0.01);
  a->SetStdDev(3, 2.5e-7);
  a->SetFlag(1, false);
  a->SetSetting(3, 42);
  a->SetParameter(a->AddParameter("Extra", 0, 0), 7.75); // the reader's default is 0
  a->AddSetting("DynLevel", "0");
  a->SetSettingFromStr("DynLevel", "5");
  TMNode* b = TMNode::New<TTestItem>(a);
  b->SetName("nested");
  b->SetSettingFromStr(2, "MDFAST");
  TMNode::New<TTestItem>(b)->SetName("deeper");
  TMNode::New<TTestItem>(root.get()); // all defaults

  const std::string text = ToText(root.get());
  EXPECT_NE(text.find("Float=\"true\""), std::string::npos) << text;
  EXPECT_NE(text.find("StdDev=\"2.5E-7\""), std::string::npos) << text;
  LogCapture log;
  int32_t unread = -1;
  auto back = Load<TTestRoot>(text, &unread);
  EXPECT_EQ(unread, 0) << log.Text();
  EXPECT_EQ(ToText(back.get()), text);
  TMNode* a2 = back->GetItem(0);
  EXPECT_EQ(a2->GetStdDev(3), 2.5e-7);
  EXPECT_EQ(a2->GetIncrement(3), 0.01);
  EXPECT_EQ(a2->GetParameterByName("Extra"), 7.75);
  EXPECT_EQ(a2->GetComment(), a->GetComment());
  EXPECT_EQ(back->GetItem(0)->GetItem(0)->GetItem(0)->GetName(), "deeper");
  EXPECT_EQ(back->FirstMNodeWithName("NESTED"), back->GetItem(0)->GetItem(0));
}

TEST_F(MNodeStreamTest, DefaultsWriteNothing) {
  std::unique_ptr<TTestRoot> root(TMNode::New<TTestRoot>(nullptr));
  TMNode* item = TMNode::New<TTestItem>(root.get());
  TXMLDocument doc;
  TDOMElement* e = item->WriteProperties(&doc, false, true);
  EXPECT_EQ(e->NodeName(), "TestItem");
  EXPECT_EQ(e->NAttributes(), 0);
  EXPECT_FALSE(e->HasChildNodes());

  // A value that differs from the default only past the 15th digit is still
  // another value: it is written, in a form that reads back exactly.
  item->SetParameter(1, 1 + 1e-15);
  TDOMElement* e2 = item->WriteProperties(&doc, false, true);
  ASSERT_TRUE(e2->HasChildNodes());
  EXPECT_EQ(static_cast<TDOMElement*>(e2->GetFirstChild())->GetAttribute("Value"),
            "1.000000000000001");
  // Floated at its default: Name and Float only.
  item->SetParameter(1, 1);
  item->SetFloating(1, true);
  TDOMElement* e3 = item->WriteProperties(&doc, false, true);
  auto* p = static_cast<TDOMElement*>(e3->GetFirstChild());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->NAttributes(), 2);
  EXPECT_EQ(p->GetAttribute("Name"), "Abundance");
  EXPECT_EQ(p->GetAttribute("Float"), "true");

  // Writing into an element that has stale attributes updates it in place.
  TDOMElement* e4 = doc.CreateElement("TestItem");
  doc.AppendChild(e4);
  e4->SetAttribute("Jmax", "9");
  e4->SetAttribute("Enabled", "False");
  item->SetSetting(3, 4);
  item->TransferProperties(e4, true, false, false);
  EXPECT_EQ(e4->GetAttribute("Jmax"), "4");
  EXPECT_EQ(e4->GetAttributeNode("Enabled"),
            nullptr); // true again: the default "true" ignores case
}

// What a file leaves out reads as the default, over whatever the node held:
// the declared parameter value, not floated, no increment and no standard
// deviation, and the declared settings; a parameter the file has keeps only
// what it gives.
TEST_F(MNodeStreamTest, ValuesAFileLeavesOutReadAsTheirDefaults) {
  std::unique_ptr<TTestRoot> root(TMNode::New<TTestRoot>(nullptr));
  TMNode* item = TMNode::New<TTestItem>(root.get());
  for (int32_t i : {1, 2, 3}) {
    item->SetParameter(i, 40.0 + i);
    item->SetFloating(i, true);
    item->SetIncrement(i, 0.5);
    item->SetStdDev(i, 0.25);
  }
  item->SetFlag(1, false);
  item->SetSettingFromStr(2, "mdFast");
  item->SetSetting(3, 9);
  auto doc = Parse("<TestItem><Parameter Name=\"Width\" Value=\"0.75\"/></TestItem>");
  item->ReadProperties(doc->GetDocumentElement(), true);
  const double defaults[] = {0, 1, 0.5, 0};
  for (int32_t i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(item->GetParameter(i), i == 2 ? 0.75 : defaults[i]);
    EXPECT_FALSE(item->GetFloating(i));
    EXPECT_EQ(item->GetIncrement(i), 0);
    EXPECT_EQ(item->GetStdDev(i), 0);
  }
  EXPECT_TRUE(item->GetFlag(1));
  EXPECT_EQ(item->SettingToStr(2), "mdOff");
  EXPECT_EQ(item->GetSetting(3), 0);
}

// Numbers in project files read back as exactly the value that was saved:
// the limits of a double (±DBL_MAX is a common "no limit"), values that need
// 16 or 17 digits, the smallest ones.
TEST_F(MNodeStreamTest, NumbersSurviveSaveAndLoadExactly) {
  const double max = std::numeric_limits<double>::max();
  const double values[] = {max,
                           -max,
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           1.0 / 3.0,
                           0.1 + 0.2,
                           123456789012345.67,
                           -2.5e-300,
                           1e22,
                           1 + std::numeric_limits<double>::epsilon()};
  for (double v : values) {
    SCOPED_TRACE(MNode::FloatToFileStr(v));
    std::unique_ptr<TTestRoot> root(TMNode::New<TTestRoot>(nullptr));
    TMNode* item = TMNode::New<TTestItem>(root.get());
    item->SetParameter(3, v);
    item->SetIncrement(3, v);
    item->SetStdDev(3, std::fabs(v));
    item->AddParameter("Limit", 0, 0);
    item->SetParameterByName("Limit", v);
    LogCapture log;
    int32_t unread = -1;
    auto back = Load<TTestRoot>(ToText(root.get()), &unread);
    EXPECT_EQ(unread, 0) << log.Text();
    ASSERT_EQ(back->Count(), 1);
    TMNode* b = back->GetItem(0);
    EXPECT_EQ(b->GetParameter(3), v);
    EXPECT_EQ(b->GetIncrement(3), v);
    EXPECT_EQ(b->GetStdDev(3), std::fabs(v));
    EXPECT_EQ(b->GetParameterByName("Limit"), v);
  }
}

TEST(ProjectFileNumbers, ShortestTextInTheGeneralLayout) {
  const double max = std::numeric_limits<double>::max();
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e20, "1E20"},
      {1.5e-5, "1.5E-5"},
      {0.0001, "0.0001"},
      {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},
      {1.0 / 3.0, "0.3333333333333333"},
      {max, "1.7976931348623157E308"},
      {-max, "-1.7976931348623157E308"},
      {5e-324, "5E-324"},
      {0.0, "0"},
      {-0.0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MNode::FloatToFileStr(c.value), c.text);
    EXPECT_EQ(MNode::FileStrToFloat(c.text), c.value);
  }
  EXPECT_EQ(MNode::FloatToFileStr(NAN), "Nan");
  EXPECT_EQ(MNode::FloatToFileStr(-INFINITY), "-Inf");

  // What older versions wrote for ±DBL_MAX (15 digits, just past the
  // largest double) reads as ±DBL_MAX; a number far out of range stays out
  // of range (and a parameter then takes its default).
  EXPECT_EQ(MNode::FileStrToFloat("1.79769313486232E308"), max);
  EXPECT_EQ(MNode::FileStrToFloat("-1.79769313486232E308"), -max);
  EXPECT_TRUE(std::isinf(MNode::FileStrToFloat("1e400")));
  EXPECT_EQ(MNode::FileStrToFloat("2.5d1"), 25.0);
  EXPECT_TRUE(std::isnan(MNode::FileStrToFloat("NaN")));
  EXPECT_THROW(MNode::FileStrToFloat("1.5x"), Exception);
}

TEST_F(MNodeStreamTest, NaNParameterWritesNanAndReadsBackAsDefault) {
  std::unique_ptr<TTestRoot> root(TMNode::New<TTestRoot>(nullptr));
  TMNode* item = TMNode::New<TTestItem>(root.get()); // Width defaults to 0.5
  // Store a NaN through the public operations: a default that is itself NaN.
  std::unique_ptr<TMNode> nanSource(TMNode::New<TMNode>(nullptr));
  nanSource->AddParameter("a", 1, 0);
  nanSource->AddParameter("b", NAN, 0);
  std::unique_ptr<TMNode> plain(TMNode::New<TTestItem>(nullptr));
  item->GetDefaults(nanSource.get());
  item->SetParameter(2, NAN);
  item->GetDefaults(plain.get());
  ASSERT_TRUE(std::isnan(item->GetParameter(2)));
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("TestItem");
  doc.AppendChild(e);
  item->WriteFloatableValue(2, "2", e, true);
  auto* p = static_cast<TDOMElement*>(e->GetFirstChild());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetAttribute("Value"), "Nan");

  std::unique_ptr<TMNode> fresh(TMNode::New<TTestItem>(nullptr));
  std::unique_ptr<TMNode> two(TMNode::New<TMNode>(nullptr));
  two->AddParameter("a", 1, 0);
  two->AddParameter("b", 2, 0);
  fresh->GetDefaults(two.get()); // Width's default is now 2
  fresh->ReadFloatableDOMNode(2, "2", p);
  EXPECT_EQ(fresh->GetParameter(2), 2.0);
}

TEST_F(MNodeStreamTest, UnknownItemsAreReportedAndTheLoadGoesOn) {
  LogCapture log;
  int32_t unread = 0;
  auto root = Load<TTestRoot>("<TestRoot Name=\"P\">"
                              "<!-- a remark -->"
                              "<TestItem Name=\"x\" Bogus=\"1\" Jmax=\"3\">"
                              "<Parameter Name=\"Width\" Value=\"0.75\" Odd=\"q\"/>"
                              "<Calibration Name=\"cal\"/>"
                              "</TestItem>"
                              "<Unknown Name=\"u\"/>"
                              "<TestItem Name=\"y\"/>"
                              "</TestRoot>",
                              &unread);
  ASSERT_EQ(root->Count(), 2);
  TMNode* x = root->GetItem(0);
  EXPECT_EQ(x->GetSetting(3), 3);
  EXPECT_EQ(x->GetParameter(2), 0.75);
  EXPECT_EQ(root->GetItem(1)->GetName(), "y");
  EXPECT_EQ(unread, 3);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Unknown attribute in x for TestItem :Bogus"), std::string::npos) << text;
  EXPECT_NE(text.find("Unknown attribute in x for Parameter Width:Odd"), std::string::npos) << text;
  EXPECT_NE(text.find("Unread Item in x:Calibration cal"), std::string::npos) << text;
  // The comment was dropped quietly; the unknown element went to the reporter.
  EXPECT_EQ(reported, (std::vector<std::string>{"Can't find Unknown"}));
}

TEST_F(MNodeStreamTest, OldElementNamesCreateTheMappedClasses) {
  LogCapture log;
  auto root = Load<TTestRoot>("<TestRoot>"
                              "<OpenAsymmetricTop Name=\"top\"/>"
                              "<ExternalManifold Name=\"ext\"/>"
                              "<HundA Name=\"lin\"/>"
                              "</TestRoot>");
  ASSERT_EQ(root->Count(), 3);
  EXPECT_EQ(root->GetItem(0)->ClassInfo(), &TAsymmetricTop::StaticClassInfo());
  EXPECT_EQ(root->GetItem(0)->GetName(), "top");
  EXPECT_EQ(root->GetItem(1)->ClassInfo(), &::THITRANManifold::StaticClassInfo());
  EXPECT_EQ(root->GetItem(2)->ClassInfo(), &::TLinear::StaticClassInfo());
  EXPECT_TRUE(reported.empty());

  // The class is found, but its reader does not know the old name.
  try {
    Load<TTestRoot>("<TestRoot><HundAManifold/></TestRoot>");
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Expected TLinearManifold read THundAManifold");
  }
  // A class of the wrong owner, and a variable set under the overlays.
  Load<TTestRoot>("<TestRoot><TestRoot/></TestRoot>");
  EXPECT_EQ(reported.back(), "TestRoot OwnerClass does not match :TTestRoot");
  auto overlays = Load<TOverlays>("<Overlays><Variables/></Overlays>");
  EXPECT_EQ(overlays->Count(), 1);
}

TEST_F(MNodeStreamTest, RefusedChildEndsTheRead) {
  std::unique_ptr<TMNode> root(TMNode::New<TFussyRoot>(nullptr));
  auto doc = Parse("<FussyRoot Name=\"R\"><TestItem/></FussyRoot>");
  try {
    root->ReadProperties(doc->GetDocumentElement(), true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TTestItem is not a valid child of R");
  }
  EXPECT_EQ(root->Count(), 0);
}

TEST_F(MNodeStreamTest, EncodedDynamicSettingNamesRoundTrip) {
  std::unique_ptr<TTestRoot> root(TMNode::New<TTestRoot>(nullptr));
  TMNode* item = TMNode::New<TTestItem>(root.get());
  const int32_t i = item->AddSetting("Dyn J<5 & 'x'", "0");
  item->SetSetting(i, 12);
  const std::string text = ToText(root.get());
  ASSERT_NO_THROW(Parse(text)) << text; // the reader takes the attribute name
  auto doc = Parse(text);
  auto* e = static_cast<TDOMElement*>(doc->GetDocumentElement()->GetFirstChild());
  std::unique_ptr<TMNode> other(TMNode::New<TTestItem>(nullptr));
  const int32_t j = other->AddSetting("Dyn J<5 & 'x'", "0");
  other->ReadProperties(e, true);
  EXPECT_EQ(other->GetSetting(j), 12);
}

TEST_F(MNodeStreamTest, BadNumbersEndTheRead) {
  EXPECT_THROW(Load<TTestRoot>("<TestRoot><TestItem><Parameter Name=\"Width\" Value=\"abc\"/>"
                               "</TestItem></TestRoot>"),
               Exception);
  double v = 0;
  for (const char* t : {"1d3", "-NaN", "+inf", " 2.5E-1 "})
    EXPECT_TRUE(MathSup::TryStrToFloatEx(t, v)) << t;
  EXPECT_EQ(MathSup::StrToFloatEx("1D3"), 1000.0L);
}

} // namespace

namespace {

TEST_F(MNodeStreamTest, ColourSettingRoundTripsByName) {
  std::unique_ptr<TMNode> p(TMNode::New<TPainted>(nullptr));
  EXPECT_EQ(p->GetColour(1), MNodeColour::clNoColour);
  p->SetColour(1, 0x0000FF);
  TXMLDocument doc;
  TDOMElement* e = p->WriteProperties(&doc, false, true);
  const std::string text = e->GetAttribute("Colour");
  EXPECT_EQ(text, MNodeColour::ColourToStr(0x0000FF));
  std::unique_ptr<TMNode> q(TMNode::New<TPainted>(nullptr));
  q->ReadProperties(e, true);
  EXPECT_EQ(q->GetColour(1), 0x0000FF);
}

TEST_F(MNodeStreamTest, WithoutAReporterLookupFailuresGoToTheLog) {
  shell.reset(); // headless: no box, a log line, and the load goes on
  LogCapture log;
  auto root = Load<TTestRoot>("<TestRoot><Nothing/><TestItem Name=\"kept\"/>text</TestRoot>");
  ASSERT_EQ(root->Count(), 1);
  EXPECT_EQ(root->GetItem(0)->GetName(), "kept");
  const std::string text = log.Text();
  EXPECT_NE(text.find("Can't find Nothing\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Can't find #text\n"), std::string::npos) << text;
}

} // namespace
