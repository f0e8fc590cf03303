// Text tables (parsing, text form, trimming, duplicate rows), CSV quoting,
// matrices of pair nodes as CSV, and copying settings and parameters
// between nodes.
#include <gtest/gtest.h>

#include <memory>

#include "ChannelCapture.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"
#include "tests/LogCapture.h"

namespace {

using Table = TStringArrayArray;

TEST(MNodeTableTest, ReadArrayShapes) {
  const struct {
    const char* text;
    Table want;
  } cases[] = {
      {"", {}},
      {"a\tb\r\nc", {{"a", "b"}, {"c"}}},
      {"a\tb\n\rc", {{"a", "b"}, {"c"}}},
      {"a\rb\nc", {{"a"}, {"b"}, {"c"}}},
      {"a\n", {{"a"}}},                 // a break at the very end adds no row
      {"a\n\nb", {{"a"}, {""}, {"b"}}}, // an empty line is one empty cell
      {"a\r\n\r\nb", {{"a"}, {""}, {"b"}}},
      {"a\t", {{"a"}}}, // nor does a tab at the very end add a cell
      {"\tx", {{"", "x"}}},
      {"a\n\n", {{"a"}, {""}}},
      {"x\t y \t\nz", {{"x", " y ", ""}, {"z"}}},
  };
  for (const auto& c : cases) {
    Table t = {{"old"}};
    MNode::ReadArray(t, c.text);
    EXPECT_EQ(t, c.want) << c.text;
  }
}

TEST(MNodeTableTest, StringRepTrimAndDuplicates) {
  Table t;
  MNode::ReadArray(t, "a\tb\r\nc");
  EXPECT_EQ(MNode::StringRep(t), "a\tb\nc\n");
  EXPECT_EQ(MNode::StringRep({{" x ", "y "}, {}}), "x\ty\n\n");

  Table r = {{"x", " ", ""}, {""}};
  EXPECT_EQ(MNode::TrimArray(r), 1);
  EXPECT_EQ(r, (Table{{"x"}}));
  Table blank = {{" "}, {}};
  EXPECT_EQ(MNode::TrimArray(blank), 0);
  EXPECT_TRUE(blank.empty());
  Table inner = {{"a"}, {""}, {"b", "c", " "}};
  EXPECT_EQ(MNode::TrimArray(inner), 2);
  EXPECT_EQ(inner, (Table{{"a"}, {}, {"b", "c"}}));

  int32_t first = -1, second = -1;
  EXPECT_TRUE(MNode::HasDuplicateRows({{"A", "b"}, {"a", "B"}}, first, second, false));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  first = second = -1;
  EXPECT_FALSE(MNode::HasDuplicateRows({{""}, {""}}, first, second, true));
  EXPECT_EQ(first, -1); // unchanged without a pair
  EXPECT_TRUE(MNode::HasDuplicateRows({{""}, {""}}, first, second, false));
  EXPECT_FALSE(MNode::HasDuplicateRows({{}, {}}, first, second, false)); // no cells never count
  EXPECT_FALSE(MNode::HasDuplicateRows({{"a"}, {"a", ""}}, first, second, false));
  // The first pair found is the earliest second row.
  EXPECT_TRUE(MNode::HasDuplicateRows({{"p"}, {"q"}, {"q"}, {"p"}}, first, second, true));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
}

TEST(MNodeTableTest, CSVQuote) {
  EXPECT_EQ(MNode::CSVQuote("a,b"), "\"a,b\"");
  EXPECT_EQ(MNode::CSVQuote("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(MNode::CSVQuote("abc"), "abc");
  EXPECT_EQ(MNode::CSVQuote(""), "");
}

enum class TShade { Pale, Dark, Black };
inline constexpr std::string_view ShadeNames[] = {"Pale", "Dark", "Black"};
inline constexpr EnumInfo ShadeInfo{"TShade", 0, 2, ShadeNames};

class TCopyA : public TMNode {
  ORV_CLASS(TCopyA, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TCopyA, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("P", 1),
               Props::Enum<&TMNode::GetSetting, &TMNode::SetSetting>("Shade", 1, ShadeInfo))

// The same first values, one parameter and one setting more.
class TCopyB : public TMNode {
  ORV_CLASS(TCopyB, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TCopyB, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("P", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Q", 2),
               Props::Enum<&TMNode::GetSetting, &TMNode::SetSetting>("Shade", 1, ShadeInfo),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("N", 2))

TEST(MNodeTableTest, CopyingValuesBetweenNodes) {
  Startup::InitOrvante();
  std::unique_ptr<TCopyA> a(TMNode::New<TCopyA>(nullptr));
  std::unique_ptr<TCopyB> b(TMNode::New<TCopyB>(nullptr));
  a->SetParameter(1, 4.5);
  a->SetFloating(1, true);
  a->SetIncrement(1, 0.1);
  a->SetStdDev(1, 0.01);
  a->SetSetting(1, int32_t(TShade::Black));
  b->SetParameter(2, 7);
  b->SetFloating(2, true);
  b->SetSetting(2, 9);

  b->GetParameters(a.get());
  b->GetSettings(a.get());
  EXPECT_EQ(b->GetParameter(1), 4.5);
  EXPECT_TRUE(b->GetFloating(1));
  EXPECT_EQ(b->GetIncrement(1), 0.1);
  EXPECT_EQ(b->GetStdDev(1), 0.01);
  EXPECT_EQ(b->GetSetting(1), int32_t(TShade::Black));
  // What the source does not have stays as it was.
  EXPECT_EQ(b->GetParameter(2), 7.0);
  EXPECT_TRUE(b->GetFloating(2));
  EXPECT_EQ(b->GetSetting(2), 9);

  // And back: the extra values of the source are not looked at.
  a->SetFloating(1, false);
  a->GetParameters(b.get());
  EXPECT_TRUE(a->GetFloating(1));
}

class TMatRoot : public TRootMNode {
  ORV_CLASS(TMatRoot, TRootMNode)
public:
  using TRootMNode::TRootMNode;
};
ORV_CLASS_INFO(TMatRoot, "")

class TMatState : public TMNode {
  ORV_CLASS(TMatState, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TMatState, "")

// A matrix element; its kind (the pair name) is set per object.
class TMatElem : public TMNodePair {
  ORV_CLASS(TMatElem, TMNodePair)
public:
  using TMNodePair::TMNodePair;
  TMNodeClass BraKetClass() const override { return &TMatState::StaticClassInfo(); }
  std::string PairName() const override { return Kind; }
  std::string Kind = "H";
};
ORV_CLASS_INFO(TMatElem, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Value", 1))

class MatrixExportTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    root.reset(TMNode::New<TMatRoot>(nullptr));
    root->SetName("Mix");
  }
  TMNode* State(const std::string& name) {
    TMNode* s = TMNode::New<TMatState>(root.get());
    s->SetName(name);
    return s;
  }
  TMatElem* Elem(TMNode* bra, TMNode* ket, double value, const std::string& kind = "H") {
    auto* p = TMNodePair::New<TMatElem>(root.get(), bra, ket);
    p->Kind = kind;
    p->SetName("");
    p->SetParameter(1, value);
    list.push_back(p);
    return p;
  }
  std::string Export() {
    ChannelCapture out;
    MNode::MatrixExport(out.channel, list);
    return out.Text();
  }
  std::unique_ptr<TMNode> root;
  TMNodeArray list;
};

TEST_F(MatrixExportTest, TwoPairs) {
  TMNode* v0 = State("v=0");
  TMNode* v1 = State("v=1");
  Elem(v1, v0, 2.5);
  Elem(v0, v0, 1);
  EXPECT_EQ(Export(), "H,v=0,\nv=0,1,\nv=1,2.5,\n");
}

TEST_F(MatrixExportTest, NaturalOrderGapsKindsAndQuoting) {
  TMNode* s10 = State("State 10");
  TMNode* s2 = State("State 2");
  TMNode* a = State("a,b");
  TMNode* q = State("q\"1");
  Elem(s10, s2, -1);
  Elem(s2, s10, 0.1);
  Elem(a, q, 3, "W,x");
  list.push_back(s2); // not a pair: passed over
  Elem(s2, s2, 1e-20);
  EXPECT_EQ(Export(), "H,State 2,State 10,\n"
                      "State 2,1E-20,0.1,\n"
                      "State 10,-1,,\n" // a missing element leaves an empty field
                      "\"W,x\",\"q\"\"1\",\n"
                      "\"a,b\",3,\n");
}

TEST_F(MatrixExportTest, DuplicateElementsWriteNothing) {
  TMNode* v0 = State("v=0");
  Elem(v0, v0, 1);
  Elem(State("v=1"), v0, 2);
  Elem(v0, v0, 3);
  ChannelCapture out;
  try {
    MNode::MatrixExport(out.channel, list);
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Duplicate matrix elements:<v=0|H|v=0>");
  }
  EXPECT_EQ(out.Text(), "");
  // The same bra and ket in another kind is no duplicate.
  list.pop_back();
  Elem(v0, v0, 3, "G");
  EXPECT_EQ(Export(), "H,v=0,\nv=0,1,\nv=1,2,\nG,v=0,\nv=0,3,\n");
}

TEST_F(MatrixExportTest, PairWithoutBraIsSkipped) {
  TMNode* v0 = State("v=0");
  TMNode* gone = State("gone");
  Elem(v0, v0, 1);
  TMatElem* orphan = Elem(gone, v0, 2);
  delete gone; // the pair keeps the name, loses the node
  ASSERT_EQ(orphan->Bra(), nullptr);
  LogCapture log;
  EXPECT_EQ(Export(), "H,v=0,\nv=0,1,\n");
  EXPECT_EQ(log.Count("Matrix export: <gone|H|v=0> skipped, its bra or ket is missing"), 1)
      << log.Text();
}

} // namespace
