// Dotted paths to model values: resolution with quotes, duplicates and deeper
// searches, assignments and their errors, calls through HandleExpression,
// reading values back, and unit cycling that stops at the root.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodeFunc.h"

namespace {

// Two parameters, a Boolean, an integer and a quantum-number setting, and
// one calculated parameter.
class TPathNode : public TMNode {
  ORV_CLASS(TPathNode, TMNode)
public:
  using TMNode::TMNode;
  bool IsSettingQuantum(int32_t i) const override { return i == 3; }
  int32_t NCalculatedParameters() const override { return 1; }
  double CalculatedParameter(int32_t) const override { return GetParameter(1) + GetParameter(2); }
  std::string CalculatedParameterName(int32_t) const override { return "Sum"; }
  void Note(const std::string& arg) { Notes += "[" + arg + "]"; }
  std::string Notes;
};
ORV_CLASS_INFO(TPathNode, ",Active=False",
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("B", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("D", 2),
               Props::Boolean<&TMNode::GetFlag, &TMNode::SetFlag>("Active", 1),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Count", 2),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("J", 3))

class TPathRoot : public TRootMNode {
  ORV_CLASS(TPathRoot, TRootMNode)
public:
  using TRootMNode::TRootMNode;
};
ORV_CLASS_INFO(TPathRoot, "")

// A root with its own unit cycling.
class TUnitRoot : public TRootMNode {
  ORV_CLASS(TUnitRoot, TRootMNode)
public:
  using TRootMNode::TRootMNode;
  void CycleUnits() override { ++Cycles; }
  int Cycles = 0;
};
ORV_CLASS_INFO(TUnitRoot, "")

class MNodePathsTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    MNodeFunc::Register<TPathNode, &TPathNode::Note>("Note");
    root.reset(TMNode::New<TPathRoot>(nullptr));
    root->SetName("Mix");
  }
  TPathNode* Child(TMNode* owner, const std::string& name) {
    auto* n = TMNode::New<TPathNode>(owner);
    n->SetName(name);
    return n;
  }
  template <class E = EReportException> std::string ErrorOf(const std::string& item) {
    try {
      root->HandleExpression(item);
    } catch (const E& e) {
      return e.what();
    }
    return "no error";
  }
  std::unique_ptr<TMNode> root;
};

TEST_F(MNodePathsTest, AssignmentsReachEveryKindOfValue) {
  TPathNode* a = Child(root.get(), "A");
  TPathNode* v = Child(root.get(), "v=1");
  root->HandleAssignment("A.B = 1.5");
  EXPECT_EQ(a->GetParameter(1), 1.5);
  root->HandleAssignment("A.D := 2.5"); // ":=" counts as one sign
  EXPECT_EQ(a->GetParameter(2), 2.5);
  root->HandleAssignment("v=1.B = 2"); // the last "=" separates
  EXPECT_EQ(v->GetParameter(1), 2.0);
  // The value is an expression of the expression language.
  root->HandleAssignment("A.B := 2*3");
  EXPECT_EQ(a->GetParameter(1), 6.0);
  root->HandleAssignment("A.D = sqrt(16) + 2^-1");
  EXPECT_EQ(a->GetParameter(2), 4.5);
  root->HandleExpression("A.B.increment = 1/8");
  EXPECT_EQ(a->GetIncrement(1), 0.125);
  root->HandleAssignment("A.B = 1.5");
  root->HandleAssignment("A.D = 5/2");

  root->HandleExpression("A.B.float = true;");
  EXPECT_TRUE(a->GetFloating(1));
  root->HandleExpression("A.B.Float = 0");
  EXPECT_FALSE(a->GetFloating(1));
  root->HandleExpression("A.B.FLOAT = -3");
  EXPECT_TRUE(a->GetFloating(1));
  root->HandleExpression("A.B.increment = 0.01");
  EXPECT_EQ(a->GetIncrement(1), 0.01);
  root->HandleExpression("A.B.stddev=0.5");
  EXPECT_EQ(a->GetStdDev(1), 0.5);

  root->HandleExpression("A.active = yes");
  EXPECT_TRUE(a->GetFlag(1));
  root->HandleExpression("A.Count = 7");
  EXPECT_EQ(a->GetSetting(2), 7);
  root->HandleExpression("A.J = 3/2"); // quantum numbers are stored doubled
  EXPECT_EQ(a->GetSetting(3), 3);
  root->HandleExpression("A.J = 2");
  EXPECT_EQ(a->GetSetting(3), 4);

  EXPECT_EQ(root->SubPropValue("A.Active"), "True");
  EXPECT_EQ(root->SubPropValue("A.B"), "1.5");
  EXPECT_EQ(root->SubPropValue("A.Sum"), "4");
  EXPECT_EQ(root->SubPropValue("A.B.StdDev"), "0.5");
}

TEST_F(MNodePathsTest, AssignmentErrors) {
  Child(root.get(), "A");
  EXPECT_EQ(ErrorOf("=5"), "No name to set in =5");
  EXPECT_EQ(ErrorOf(":=5"), "No name to set in :=5");
  EXPECT_EQ(ErrorOf("A.B"), "No name to set in A.B");
  EXPECT_EQ(ErrorOf("B.float = maybe"), "Bad boolean for B.float:maybe");
  EXPECT_EQ(ErrorOf("A.J = x"), "Bad quantum number for A.J:x");
  EXPECT_EQ(ErrorOf("A.Sum = 1"), "Can't write to A.Sum");
  EXPECT_EQ(ErrorOf("A.Note = 1"), "Can't write to A.Note");
  EXPECT_EQ(ErrorOf("A.Nope = 1"), "Property not found in Mix:A.Nope - Nope not found in A");
  // A value that is no expression names the setting it was meant for; a
  // name that is bound to nothing in the model is an unknown variable.
  EXPECT_EQ(ErrorOf("A.B = nonsense"), "Unknown variable :nonsense in setting Mix.A.B");
  const std::string bad = ErrorOf("A.B = 2*");
  EXPECT_NE(bad.find(" in setting Mix.A.B"), std::string::npos) << bad;
  // Nothing happens for an empty item or a lone ";".
  EXPECT_EQ(ErrorOf("  "), "no error");
  EXPECT_EQ(ErrorOf(";"), "no error");
}

TEST_F(MNodePathsTest, QuotedComponents) {
  TPathNode* band = Child(root.get(), "Band A");
  TPathNode* dotted = Child(root.get(), "v=0.5");
  root->HandleAssignment("\"Band A\".B = 3");
  EXPECT_EQ(band->GetParameter(1), 3.0);
  root->HandleAssignment("'v=0.5'.D = 4");
  EXPECT_EQ(dotted->GetParameter(2), 4.0);

  std::string message;
  EXPECT_EQ(root->SubPropInfo("\"Band A\"x.B", message, true).Node, nullptr);
  EXPECT_EQ(message, "Bad string in \"Band A\"x.B");
  EXPECT_EQ(root->SubPropInfo("\"Band A\".", message, true).Node, nullptr);
  EXPECT_EQ(message, "Bad string in \"Band A\".");
  // A quoted name alone names something of this node.
  TValueInfo v = band->SubPropInfo("'B'", message, false);
  EXPECT_EQ(v.Node, band);
  EXPECT_EQ(v.Kind, TValueInfoType::viParameter);
}

TEST_F(MNodePathsTest, DuplicateAndMissingNames) {
  Child(root.get(), "X");
  Child(root.get(), "X");
  std::string message;
  EXPECT_EQ(root->SubPropInfo("X.B", message, true).Node, nullptr);
  EXPECT_EQ(message, "Duplicate names: X appears more than once in Mix");
  EXPECT_EQ(ErrorOf("X.B = 1"),
            "Property not found in Mix:X.B - Duplicate names: X appears more than once in Mix");

  // The list of children stops once it passes about 50 characters.
  for (const char* n : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"})
    Child(root.get(), n);
  EXPECT_EQ(root->SubPropInfo("Zulu.B", message, true).Node, nullptr);
  EXPECT_EQ(message, "Zulu not found in Zulu.B, expecting one of  X X Alpha Bravo Charlie "
                     "Delta Echo ...");
}

TEST_F(MNodePathsTest, DeeperSearches) {
  TPathNode* a = Child(root.get(), "A");
  TPathNode* deep = Child(a, "Deep");
  deep->SetParameter(2, 9);
  std::string message;

  // B of A itself is found before anything below it.
  TValueInfo v = a->SubPropInfo("B", message, true);
  EXPECT_EQ(v.Node, a);
  // From the root, B exists only in A and in Deep: two children would not
  // do, but the root has one child, which answers with its own B.
  v = root->SubPropInfo("B", message, true);
  EXPECT_EQ(v.Node, a);
  // Without searching deeper the root itself has no B.
  EXPECT_EQ(root->SubPropInfo("B", message, false).Node, nullptr);
  EXPECT_EQ(message, "B not found in Mix");

  // 'B.stddev' where no node is named B: the standard deviation of B.
  v = a->SubPropInfo("B.stddev", message, true);
  EXPECT_EQ(v.Node, a);
  EXPECT_EQ(v.Kind, TValueInfoType::viStdDev);
  EXPECT_EQ(v.FullName(), "Mix.A.B.StdDev");

  // Two children that both have B make a deeper search from the root ambiguous.
  Child(root.get(), "C");
  EXPECT_EQ(root->SubPropInfo("B", message, true).Node, nullptr);
  EXPECT_EQ(message, "B not found in Mix");

  // A name found only below a child: the one deeper match is used.
  v = root->SubPropInfo("Deep.D", message, true);
  EXPECT_EQ(v.Node, deep);
  EXPECT_EQ(v.GetValue(), 9.0);

  // Calculated parameters and method names match case-sensitively.
  EXPECT_EQ(a->SubPropInfo("Sum", message, false).Kind, TValueInfoType::viCalculatedParameter);
  EXPECT_EQ(a->SubPropInfo("sum", message, false).Node, nullptr);
  EXPECT_EQ(a->SubPropInfo("Note", message, false).Kind, TValueInfoType::viFunction);
  EXPECT_EQ(a->SubPropInfo("note", message, false).Node, nullptr);
}

TEST_F(MNodePathsTest, ValueInfoOperations) {
  TPathNode* a = Child(root.get(), "A");
  std::string message;
  TValueInfo count = a->SubPropInfo("Count", message, false);
  // Settings take the nearest integer, halves to even.
  for (auto [x, want] : {std::pair{2.5, 2}, {3.5, 4}, {-2.5, -2}, {1.4, 1}}) {
    count.SetValue(x);
    EXPECT_EQ(a->GetSetting(2), want) << x;
  }
  EXPECT_THROW(count.SetValue(1e12), ERangeError);
  EXPECT_THROW(count.SetValue(NAN), ERangeError);

  TValueInfo f = a->SubPropInfo("B.float", message, false);
  f.SetValue(NAN); // a NaN counts as non-zero
  EXPECT_TRUE(a->GetFloating(1));
  EXPECT_EQ(f.GetValue(), 1.0);
  EXPECT_EQ(f.ValueName(), "B.Float");

  TValueInfo fn = a->SubPropInfo("Note", message, false);
  EXPECT_FALSE(fn.IsSingleValue());
  EXPECT_THROW(
      {
        try {
          fn.GetValue();
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "TValueInfo.GetValue");
          throw;
        }
      },
      Exception);
  EXPECT_THROW(root->SubPropValue("A.Note"), Exception);
  EXPECT_THROW(a->SubPropInfo("Sum", message, false).SetValue(1), Exception);
}

TEST_F(MNodePathsTest, CallsThroughHandleExpression) {
  TPathNode* a = Child(root.get(), "A");
  root->HandleExpression("A.Note(\"one, two\")");
  EXPECT_EQ(a->Notes, "[one, two]");
  root->HandleExpression("Note( x )"); // found by the deeper search
  EXPECT_EQ(a->Notes, "[one, two][x]");

  // The one argument of Note is quoted, commas and all; a second one is too many.
  EXPECT_EQ(ErrorOf("A.Note(one, \"two, three\") ;"),
            "Too many arguments in call to A.Note(one, \"two, three\")");
  EXPECT_EQ(a->Notes, "[one, two][x]");
  EXPECT_EQ(ErrorOf("Foo(1)"), "Bad function:Foo - Foo not found in Mix");
  EXPECT_EQ(ErrorOf("A.B(1)"), "Bad function:A.B - ");

  a->AddParameter("Extra", 1, -1);
  root->HandleExpression("A.DeleteDynamicParameter(Extra)");
  EXPECT_EQ(a->IndexOfParameter("Extra"), -1);
}

TEST_F(MNodePathsTest, CycleUnitsStopsAtTheRoot) {
  // A root without its own unit cycling: asking from below ends at once.
  TPathNode* a = Child(root.get(), "A");
  a->CycleUnits();
  root->CycleUnits();

  std::unique_ptr<TUnitRoot> units(TMNode::New<TUnitRoot>(nullptr));
  TPathNode* leaf = Child(Child(units.get(), "M"), "N");
  leaf->CycleUnits();
  EXPECT_EQ(units->Cycles, 1);
}

} // namespace
