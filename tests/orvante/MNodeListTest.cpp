// Node listings: header and comment lines, the column layout of settings and
// parameters, the calculated-parameter block, children, and the tree listing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ChannelCapture.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/node/MNode.h"

namespace {

// The two calculated parameters are numbered from 1: "Z" is fixed at zero and "Val" mirrors
// parameter 1. Setting B alone therefore decides whether any calculated value is non-zero.
class TListNode : public TMNode {
  ORV_CLASS(TListNode, TMNode)
public:
  using TMNode::TMNode;
  int32_t NCalculatedParameters() const override { return 2; }
  double CalculatedParameter(int32_t i) const override { return i == 1 ? 0.0 : GetParameter(1); }
  std::string CalculatedParameterName(int32_t i) const override { return i == 1 ? "Z" : "Val"; }
};
// The ",Count=3" text gives the setting its starting value, which is why listings show Count 3
// although no test sets it. The parameter names have 1, 3 and 8 characters so that a change in
// column width shows up.
ORV_CLASS_INFO(TListNode, ",Count=3",
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("B", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Abc", 2),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("LongName", 3),
               Props::Boolean<&TMNode::GetFlag, &TMNode::SetFlag>("Active", 1),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Count", 2))

class TBare : public TMNode {
  ORV_CLASS(TBare, TMNode)
public:
  using TMNode::TMNode;
};
// With one parameter and no settings, a node whose P is zero lists as its header line alone.
ORV_CLASS_INFO(TBare, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("P", 1))

class TListRoot : public TRootMNode {
  ORV_CLASS(TListRoot, TRootMNode)
public:
  using TRootMNode::TRootMNode;
};
ORV_CLASS_INFO(TListRoot, "")

class MNodeListTest : public testing::Test {
protected:
  // Runs before each test, so the initialisation has to tolerate being repeated in one process.
  void SetUp() override { Startup::InitOrvante(); }
};

TEST_F(MNodeListTest, HeaderAndCommentLines) {
  std::unique_ptr<TBare> n(TMNode::New<TBare>(nullptr));
  n->SetName("Band A");
  n->SetFloating(1, true); // floated but zero: not listed
  {
    ChannelCapture out;
    n->PrettyPrint(out.channel, TPrintLevel::plDefault, "> ");
    EXPECT_EQ(out.Text(), "> Bare: Band A\n");
  }
  // CR LF, LF CR, a lone CR and a lone LF each count as one line break, so "b\n\rc\rd" gives three
  // lines. Two breaks in a row leave an empty line that still carries the two-space indent, and a
  // break at the very end adds no line.
  const struct {
    const char* comment;
    const char* lines;
  } cases[] = {
      {"first\nsecond", "  first\n  second\n"},
      {"a\r\nb\n\rc\rd", "  a\n  b\n  c\n  d\n"},
      {"a\n\nb", "  a\n  \n  b\n"},
      {"a\r\n\r\nb", "  a\n  \n  b\n"},
      {"end\n", "  end\n"},
  };
  for (const auto& c : cases) {
    n->SetComment(c.comment);
    ChannelCapture out;
    n->PrettyPrintHeader(out.channel, TPrintLevel::plAll, "");
    EXPECT_EQ(out.Text(), std::string("Bare: Band A\n") + c.lines) << c.comment;
  }
}

TEST_F(MNodeListTest, ParameterAndSettingColumns) {
  std::unique_ptr<TListNode> n(TMNode::New<TListNode>(nullptr));
  n->SetName("N");
  n->SetParameter(1, 1.5);
  n->SetFloating(1, true);
  n->SetIncrement(1, 0.01);
  n->SetParameter(2, 2);
  n->SetFloating(2, true);
  n->SetStdDev(2, 0.2);
  n->SetFloating(3, true); // LongName is zero: neither listed nor counted in the width
  ChannelCapture out;
  n->PrettyPrint(out.channel, TPrintLevel::plMinimal, "");
  // Values start one space after the longest listed name, here Abc, so B is followed by three
  // spaces. The fit details start 28 characters beyond that name width: 3 + 28 = 31, which leaves
  // 24 spaces after the 7 characters of "B   1.5".
  const std::string b = "B   1.5";
  const std::string abc = "Abc 2";
  EXPECT_EQ(out.Text(), "ListNode: N\n"
                        "  Active False\n"
                        "  Count  3\n"
                        "  " +
                            b + std::string(31 - b.size(), ' ') + "Float, Increment = 0.01\n" +
                            "  " + abc + std::string(31 - abc.size(), ' ') +
                            "Float, Std Dev = 0.2\n");

  // The width follows the names that are listed.
  n->SetParameter(3, -1);
  // LongName is now non-zero and widens the name column to 8, moving the fit details to 8 + 28 =
  // 36. With neither an increment nor a deviation set, its line ends right after "Float".
  ChannelCapture wider;
  n->PrettyPrintParameters(wider.channel, TPrintLevel::plAll, "");
  EXPECT_NE(wider.Text().find("B        1.5" + std::string(36 - 12, ' ') + "Float"),
            std::string::npos)
      << wider.Text();
  EXPECT_NE(wider.Text().find("LongName -1" + std::string(36 - 11, ' ') + "Float\n"),
            std::string::npos)
      << wider.Text();
}

TEST_F(MNodeListTest, CalculatedParametersAndChildren) {
  std::unique_ptr<TListNode> n(TMNode::New<TListNode>(nullptr));
  n->SetName("Top");
  {
    ChannelCapture out; // every calculated parameter zero: no block
    n->PrettyPrintCalculatedParameters(out.channel, TPrintLevel::plAll, "  ");
    EXPECT_EQ(out.Text(), "");
  }
  n->SetParameter(1, 5);
  {
    ChannelCapture out; // the zero one is listed once another is not zero
    // Unlike ordinary parameters, a zero entry here is kept and padded to the width of "Val".
    n->PrettyPrintCalculatedParameters(out.channel, TPrintLevel::plAll, "  ");
    EXPECT_EQ(out.Text(), "  Calculated Parameters\n  Z   0\n  Val 5\n");
  }
  auto* child = TMNode::New<TBare>(n.get());
  child->SetName("C");
  child->SetParameter(1, 0.25);
  ChannelCapture out;
  n->PrettyPrint(out.channel, TPrintLevel::plAll, "");
  // Calculated parameters are not part of PrettyPrint; children are indented once.
  EXPECT_EQ(out.Text(), "ListNode: Top\n"
                        "  Active False\n"
                        "  Count  3\n"
                        "  B 5\n"
                        "  Bare: C\n"
                        "    P 0.25\n");
}

TEST_F(MNodeListTest, TreeListingAndHints) {
  std::unique_ptr<TListRoot> root(TMNode::New<TListRoot>(nullptr));
  root->SetName("Mix");
  auto* v = TMNode::New<TListNode>(root.get());
  v->SetName("v=0.5");
  auto* ab = TMNode::New<TBare>(v);
  ab->SetName("a b");
  auto* plain = TMNode::New<TBare>(root.get());
  plain->SetName("Plain");
  ChannelCapture out;
  root->ListNodes(out.channel);
  // Parents come before their children, and a whole branch before the next sibling. Paths below
  // the root leave out the root's name, and each part is quoted separately when it holds
  // characters such as a space, a dot or an equals sign.
  EXPECT_EQ(out.Text(), "Mix\tTListRoot\n"
                        "\"v=0.5\"\tTListNode\n"
                        "\"v=0.5\".\"a b\"\tTBare\n"
                        "Plain\tTBare\n");

  EXPECT_EQ(v->HelpOnSetting(1), "");
  EXPECT_EQ(v->HelpOnParameter(1), "");
  // Declared settings and parameters of this class have no help text; one added at run time gets a
  // fixed text, looked up by the index AddParameter returns.
  const int32_t d = v->AddParameter("Extra", 1, -1);
  EXPECT_EQ(v->HelpOnParameter(d), "Dynamic Parameter");
}

} // namespace
