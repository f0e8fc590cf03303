// Node methods callable by name: argument splitting with quotes, the count
// and conversion errors, the shapes, and the registry's lookup rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/MNodeFunc.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"

namespace {

class TCallee : public TMNode {
  ORV_CLASS(TCallee, TMNode)
public:
  using TMNode::TMNode;
  void None() { Log.push_back("None"); }
  void One(const std::string& a) { Log.push_back("One:" + a); }
  void Two(std::string_view a, std::string b) { Log.push_back("Two:" + std::string(a) + "|" + b); }
  void Four(const std::string& a, const std::string& b, const std::string& c, int32_t i) {
    Log.push_back("Four:" + a + "|" + b + "|" + c + "|" + IntToStr(i));
  }
  void Mixed(const std::string& a, const std::string& b, int32_t i, bool f) {
    Log.push_back("Mixed:" + a + "|" + b + "|" + IntToStr(i) + "|" + (f ? "T" : "F"));
  }
  void Bools(bool a, bool b) {
    Log.push_back(std::string("Bools:") + (a ? "T" : "F") + (b ? "T" : "F"));
  }
  void Number(double x) { Log.push_back("Number:" + FloatToStr(x)); }
  std::vector<std::string> Log;
};
ORV_CLASS_INFO(TCallee, "")

class TSubCallee : public TCallee {
  ORV_CLASS(TSubCallee, TCallee)
public:
  using TCallee::TCallee;
  void Other(const std::string& a) { Log.push_back("Other:" + a); }
};
ORV_CLASS_INFO(TSubCallee, "")

class MNodeFuncTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    using namespace MNodeFunc;
    Register<TCallee, &TCallee::None>("None");
    Register<TCallee, &TCallee::One>("One");
    Register<TCallee, &TCallee::Two>("Two");
    Register<TCallee, &TCallee::Four>("Four");
    Register<TCallee, &TCallee::Mixed>("Mixed");
    Register<TCallee, &TCallee::Bools>("Bools");
    Register<TCallee, &TCallee::Number>("Number");
    Register<TSubCallee, &TSubCallee::Other>("Other");
    node.reset(TMNode::New<TCallee>(nullptr));
    node->SetName("Q");
  }
  // The last log entry of a call, or the message of what it raised.
  std::string Call(const std::string& item) {
    node->Log.clear();
    try {
      node->HandleExpression(item);
    } catch (const Exception& e) {
      return std::string(e.ClassName()) + ": " + e.what();
    }
    return node->Log.empty() ? "nothing" : node->Log.back();
  }
  std::unique_ptr<TCallee> node;
};

TEST_F(MNodeFuncTest, ArgumentSplitting) {
  const struct {
    const char* item;
    const char* want;
  } cases[] = {
      {"One(abc)", "One:abc"},
      {"One(  padded  )", "One:padded"},
      {"One(a,)", "One:a"}, // a comma at the very end is accepted
      {"One(\"a, b\")", "One:a, b"},
      {"One('a, b')", "One:a, b"},
      {"One(\"x\", \"y\")", "EReportException: Too many arguments in call to Q.One(\"x\", \"y\")"},
      // Two quoted texts with a comma between, inside one quoted stretch.
      {"One(\"'a', 'b'\")", "One:'a', 'b'"},
      {"One(\"say \"\"hi\"\"\")", "One:say \"hi\""}, // a doubled quote is one
      {"One(it''s)", "One:it''s"},                   // an empty quoted stretch stays as written
      {"One(x\"y,z\"w)", "One:x\"y,z\"w"},           // inner quotes keep the comma, stay
      {"Two(a, b)", "Two:a|b"},
      {"Two(,b)", "Two:|b"},
      {"One()", "EReportException: Argument missing for Q.One()"},
      {"Two(a)", "EReportException: Argument missing for Q.Two(a)"},
      {"Two(a,)", "EReportException: Argument missing for Q.Two(a,)"},
      {"None()", "None"},
      {"None( )", "EReportException: Too many arguments in call to Q.None( )"},
      {"One(a, b)", "EReportException: Too many arguments in call to Q.One(a, b)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Call(c.item), c.want) << c.item;
}

TEST_F(MNodeFuncTest, Conversions) {
  const struct {
    const char* item;
    const char* want;
  } cases[] = {
      {"Four(a, b, c, 12)", "Four:a|b|c|12"},
      {"Four(a, b, c, -7)", "Four:a|b|c|-7"},
      {"Four(a, b, c, 1.5)", "Exception: Integer not recognized:1.5"},
      {"Four(a, b, c, )", "Exception: Integer not recognized:"},
      {"Mixed(a, b, 3, yes)", "Mixed:a|b|3|T"},
      {"Bools(No, 1)", "Bools:FT"},
      {"Bools(0, -1)", "Bools:FT"},
      {"Bools(true, f)", "Bools:TF"},
      {"Bools(2, 0)", "Exception: Boolean not recognized:2"},
      {"Bools(1, -2)", "Exception: Boolean not recognized:-2"},
      {"Number(2.5)", "Number:2.5"},
      {"Number(1d3)", "Number:1000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Call(c.item), c.want) << c.item;

  // A number that is no plain number goes to the expression evaluator; its
  // error text follows the argument.
  const std::string bad = Call("Number(undefinedName)");
  EXPECT_EQ(bad.rfind("Exception: Number not recognized:undefinedName - ", 0), 0u) << bad;
  EXPECT_GT(bad.size(), std::string("Exception: Number not recognized:undefinedName - ").size());

  // Nothing is invoked when a later argument fails.
  EXPECT_EQ(Call("Mixed(a, b, x, y)"), "Exception: Integer not recognized:x");
  EXPECT_TRUE(node->Log.empty());
}

TEST_F(MNodeFuncTest, RegistryLookup) {
  const TClassInfo* callee = &TCallee::StaticClassInfo();
  const TClassInfo* sub = &TSubCallee::StaticClassInfo();
  ASSERT_NE(TMNode::IsExternalFunction(callee, "One"), nullptr);
  EXPECT_EQ(TMNode::IsExternalFunction(callee, "one"), nullptr); // names match exactly
  EXPECT_EQ(TMNode::IsExternalFunction(callee, "Other"), nullptr);
  // Registered for a class: callable on its descendants too.
  EXPECT_EQ(TMNode::IsExternalFunction(sub, "One"), TMNode::IsExternalFunction(callee, "One"));
  EXPECT_NE(TMNode::IsExternalFunction(sub, "Other"), nullptr);
  EXPECT_EQ(TMNode::IsExternalFunction(callee, "One")->Shape, &MNodeFunc::MethodString);
  EXPECT_EQ(TMNode::IsExternalFunction(callee, "Mixed")->Shape,
            &MNodeFunc::MethodStringStringIntBool);
  EXPECT_EQ(TMNode::IsExternalFunction(callee, "Number")->Shape, &MNodeFunc::MethodDouble);
  // The node core's own methods are there for every node.
  EXPECT_NE(TMNode::IsExternalFunction(callee, "DeleteDynamicParameter"), nullptr);

  // Registering a name already callable on the class changes nothing.
  const TVIFunction* before = TMNode::IsExternalFunction(sub, "One");
  MNodeFunc::Register<TSubCallee, &TSubCallee::Other>("One");
  EXPECT_EQ(TMNode::IsExternalFunction(sub, "One"), before);

  // A registration whose own parameter list disagrees with its shape fails
  // with the method's name.
  try {
    MNodeFunc::CheckMNodeFunction(callee, "Broken", &MNodeFunc::MethodString,
                                  &MNodeFunc::MethodDouble);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Broken");
  }
  EXPECT_THROW(MNodeFunc::CheckMNodeFunction(callee, "Shapeless", nullptr, nullptr), Exception);
  EXPECT_NO_THROW(MNodeFunc::CheckMNodeFunction(callee, "Fine", &MNodeFunc::MethodBoolBool,
                                                &MNodeFunc::MethodBoolBool));

  // A method of a subclass cannot be called on a node of the base class.
  std::unique_ptr<TSubCallee> s(TMNode::New<TSubCallee>(nullptr));
  s->HandleExpression("Other(z)");
  EXPECT_EQ(s->Log.back(), "Other:z");
  EXPECT_EQ(Call("Other(z)").rfind("EReportException: Bad function:Other - ", 0), 0u);
}

class TFRoot : public TRootMNode {
  ORV_CLASS(TFRoot, TRootMNode)
public:
  using TRootMNode::TRootMNode;
};
ORV_CLASS_INFO(TFRoot, "")

class TLinearRotor : public TMNode {
  ORV_CLASS(TLinearRotor, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TLinearRotor, "")

TEST(MNodeFuncCatalogue, NodeCommandsFromTheCommandLine) {
  MNode::TRegistrySnapshot keep;
  MNode::RegisterClass<TFRoot>();
  MNode::RegisterClass<TLinearRotor, TFRoot>();
  std::unique_ptr<TMNode> root(TMNode::New<TFRoot>(nullptr));
  root->SetName("Mixture");

  root->HandleExpression("AddNew(Linear Rotor)");
  ASSERT_EQ(root->Count(), 1);
  EXPECT_EQ(root->GetItem(0)->ClassInfo(), &TLinearRotor::StaticClassInfo());
  root->HandleExpression("Make(LinearRotor, \"A, B\");");
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->GetItem(1)->GetName(), "A, B");
  root->HandleExpression("\"A, B\".Rename('C.1')");
  EXPECT_EQ(root->GetItem(1)->GetName(), "C.1");
  root->HandleExpression("'C.1'.DeleteNode(False, no)");
  ASSERT_EQ(root->Count(), 1);
  EXPECT_EQ(root->GetItem(0)->GetName(), "Linear Rotor");
  root.reset();
}

} // namespace

// The methods of the model a script calls by name: a manifold's offset of
// every state origin, a group's new spherical and spin-forbidden moments.
TEST(ModelMethods, CallableByName) {
  Startup::InitOrvante();
  TRotorModel r;
  TState* Y = r.AddState(r.Man, "Y");
  r.State->SetParameter(TState::pOrigin, 1.5);
  Y->SetParameter(TState::pOrigin, 10);
  auto* group = TMNode::New<TRotorMoments>(r.Mol);
  group->SetBraKetName("Ground", "Ground");
  ASSERT_EQ(r.Fixup(), nullptr);
  r.Man->HandleExpression("OffsetBy(2.25)");
  EXPECT_EQ(r.State->GetParameter(TState::pOrigin), 3.75);
  EXPECT_EQ(Y->GetParameter(TState::pOrigin), 12.25);
  group->HandleExpression("AddTM(SphericalTransitionMoment, X, Y, 2)");
  group->HandleExpression("AddForbidden(Y, X, -2, True)");
  ASSERT_EQ(group->Count(), 2);
  auto* tm = dynamic_cast<TSphericalTransitionMoment*>(group->GetItem(0));
  ASSERT_NE(tm, nullptr);
  EXPECT_EQ(tm->GetSetting(TSphericalTransitionMoment::sComponent), 2);
  EXPECT_EQ(tm->BraName(), "X");
  EXPECT_EQ(tm->KetName(), "Y");
  auto* f = dynamic_cast<TForbiddenTransitionMoment*>(group->GetItem(1));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSetting(TSphericalTransitionMoment::sComponent), -2);
  EXPECT_TRUE(f->GetFlag(TForbiddenTransitionMoment::sMagnetic));
  EXPECT_EQ(f->BraName(), "Y");
}
