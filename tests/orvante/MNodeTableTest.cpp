// Text tables (parsing, text form, trimming, duplicate rows), CSV quoting,
// and copying settings and parameters between nodes.
#include <gtest/gtest.h>

#include <memory>

#include "orvante/MNode.h"
#include "orvante/OrvanteStartup.h"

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

} // namespace
