// Formulas bound to the model: name lookup and its order, binding errors,
// new parameters for undefined names, the single active formula, one-off
// evaluation (command-line values and method arguments), the use log of
// each nDebug mode, per-thread inputs on workers, user parameters read from
// files and the node commands.
#include <gtest/gtest.h>

#include "tests/LogCapture.h"
#include "tests/orvante/TestShell.h"

#include <cmath>
#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/OVWork.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeFunc.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Prompts.h"

namespace {

// A formula of two inputs, "Result" and "x".
class TTestFunction : public TMNodeExprVars {
  ORV_CLASS(TTestFunction, TMNodeExprVars)
public:
  using TMNodeExprVars::TMNodeExprVars;
  void SetupVariables() override {
    TMNodeExprVars::SetupVariables();
    V("Result", Result);
    V("x", X);
  }
  TVariable* Result = nullptr;
  TVariable* X = nullptr;
};

class TNumberCallee : public TMNodeWithExprs {
  ORV_CLASS(TNumberCallee, TMNodeWithExprs)
public:
  using TMNodeWithExprs::TMNodeWithExprs;
  void Number(double x) { Got = x; }
  double Got = 0;
};

} // namespace
ORV_CLASS_INFO(TTestFunction, "")
ORV_CLASS_INFO(TNumberCallee, "")

namespace {

TVariables* AddVariables(TMNode* owner, const std::string& name, bool global) {
  auto* v = TMNode::New<TVariables>(owner);
  v->SetName(name);
  v->SetFlag(TVariables::sGlobal, global);
  return v;
}

class MNodeExprTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    m.reset(TMNode::New<TMixture>(nullptr));
  }
  void TearDown() override { OVWork::StartWorkers(0); }
  std::unique_ptr<TMixture> m;
};

} // namespace

TEST_F(MNodeExprTest, NameLookupOrder) {
  using MNodeExpr::FindSubProp;
  TVariables* g = AddVariables(m.get(), "G", true);
  TVariables* local = AddVariables(m.get(), "L", false);
  TVariables* n = AddVariables(m.get(), "N", true);
  TVariables* other = AddVariables(m.get(), "O", false);
  g->AddParameter("x", 1, -1);
  g->AddParameter("SVDThresh", 7, -1);
  local->AddParameter("y", 2, -1);
  n->AddParameter("x", 5, -1);
  // The first root's own paths win.
  TValueInfo v = FindSubProp("x", {n, m.get()}, true);
  EXPECT_EQ(v.Node, n);
  // Then the global variables of the project root, before the root itself.
  v = FindSubProp("x", {other, m.get()}, true);
  EXPECT_EQ(v.Node, g);
  v = FindSubProp("SVDThresh", {other, m.get()}, true);
  EXPECT_EQ(v.Node, g);
  g->SetFlag(TVariables::sGlobal, false);
  v = FindSubProp("SVDThresh", {other, m.get()}, true);
  EXPECT_EQ(v.Node, m.get());
  EXPECT_EQ(v.Index, TMixture::pSVDThresh);
  // A variables node without Global is not searched for path-less names,
  // and the other roots are not searched below themselves.
  EXPECT_EQ(FindSubProp("y", {other, m.get()}, true).Node, nullptr);
  EXPECT_EQ(FindSubProp("L.y", {m.get()}, true).Node, local);
  // A setting is more than one value: no hit with singleOnly.
  EXPECT_EQ(FindSubProp("Global", {other}, true).Node, nullptr);
  EXPECT_EQ(FindSubProp("Global", {other}, false).Node, other);
  // Dotted parts of parameters.
  v = FindSubProp("N.x.Float", {m.get()}, true);
  EXPECT_EQ(v.Node, n);
  EXPECT_EQ(v.Kind, TValueInfoType::viFloat);
}

TEST_F(MNodeExprTest, BindingNamesToTheModel) {
  TVariables* a = AddVariables(m.get(), "A", true);
  a->AddParameter("p", 3, -1);
  auto* f = TMNode::New<TTestFunction>(m.get());
  f->SetName("F");
  std::unique_ptr<TExpr> e;
  std::unique_ptr<Exception> err = f->ParseString("p*2 + zz", e, {f, m.get()}, false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message, "Unknown variable :zz");
  EXPECT_STREQ(err->ClassName(), "EReportException");
  EXPECT_FALSE(e);
  err = f->ParseString("p + Q.r", e, {f, m.get()}, true);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message, "Components not found in:Q.r");
  EXPECT_EQ(f->GetNParameters(), 0);
  // An undefined plain name becomes a parameter of value 0.
  err = f->ParseString("p*2 + zz + A.p", e);
  ASSERT_FALSE(err) << err->Message;
  ASSERT_TRUE(e);
  EXPECT_EQ(f->IndexOfParameter("zz"), 1);
  EXPECT_EQ(f->GetParameter(1), 0);
  EXPECT_EQ(e->Value(), 9);
  a->SetParameter(1, 4); // bound values are read at each evaluation
  f->SetParameter(1, 0.5);
  EXPECT_EQ(e->Value(), 12.5);
  // Each bound function carries the full path of what it reads.
  EXPECT_EQ(e->Lex->FindFunction("p")->Name, a->FullHeirarchicName(false, false) + ".p");
  EXPECT_EQ(e->Lex->FindFunction("zz")->Name, f->FullHeirarchicName(false, false) + ".zz");
  // The parser's own errors come back as report exceptions too.
  err = f->ParseString("1+", e);
  ASSERT_TRUE(err);
  EXPECT_STREQ(err->ClassName(), "EReportException");
  EXPECT_FALSE(e);
  // Renaming a parameter drops the node's own program.
  ASSERT_FALSE(f->ParseString("zz*2", f->Compiled));
  ASSERT_TRUE(f->Compiled);
  f->SetParameterName(1, "zz2");
  EXPECT_FALSE(f->Compiled);
  // Names resolving to a node's setting are not bound: with undefined names
  // added, one without a dot becomes a parameter of the node.
  err = f->ParseString("Active + 1", e);
  ASSERT_FALSE(err);
  EXPECT_GT(f->IndexOfParameter("Active"), 0);
}

TEST_F(MNodeExprTest, OneActiveFormulaPerNode) {
  auto* a = TMNode::New<TMNodeExpr>(m.get());
  a->SetName("a");
  EXPECT_EQ(MNodeExpr::ActiveMNodeExpr(m.get(), &TMNodeExpr::StaticClassInfo()), a);
  auto* b = TMNode::New<TMNodeExpr>(m.get());
  b->SetName("b");
  try {
    MNodeExpr::ActiveMNodeExpr(m.get(), &TMNodeExpr::StaticClassInfo());
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message, "Multiple Active " + b->DisplayClassName() + " in " +
                             m->FullHeirarchicName(false, false));
  }
  a->SetFlag(TMNodeExpr::sActive, false);
  EXPECT_EQ(MNodeExpr::ActiveMNodeExpr(m.get(), &TMNodeExpr::StaticClassInfo()), b);
  b->SetFlag(TMNodeExpr::sActive, false);
  EXPECT_EQ(MNodeExpr::ActiveMNodeExpr(m.get(), &TMNodeExpr::StaticClassInfo()), nullptr);
  EXPECT_FALSE(b->FullyActive());
  b->SetFlag(TMNodeExpr::sActive, true);
  EXPECT_FALSE(b->FullyActive());
  b->SetText("  ");
  EXPECT_FALSE(b->FullyActive());
  b->SetText("2");
  EXPECT_TRUE(b->FullyActive());
  EXPECT_EQ(b->HelpOnSetting(TMNodeExpr::sActive), "True if object is to be used");
}

TEST_F(MNodeExprTest, EvaluatingOnceAndCommandLineValues) {
  double v = 7;
  const std::string err = MNodeExpr::EvaluateExpression("1+", m.get(), v);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(v, 0);
  TVariables* node = AddVariables(m.get(), "v=1", false);
  node->AddParameter("A", 3, -1);
  node->AddParameter("B", 0, -1);
  EXPECT_EQ(MNodeExpr::EvaluateExpression("2*A+pi*0", node, v), "");
  EXPECT_EQ(v, 6);
  // Undefined names are errors here; nothing is added.
  EXPECT_EQ(MNodeExpr::EvaluateExpression("A+q", node, v), "Unknown variable :q");
  EXPECT_EQ(node->IndexOfParameter("q"), -1);
  m->HandleExpression("v=1.B := 2*A");
  EXPECT_EQ(node->GetParameter(2), 6);

  // A method's number argument is evaluated with the node's names.
  auto* callee = TMNode::New<TNumberCallee>(m.get());
  callee->SetName("C");
  callee->AddParameter("B", 1.25, -1);
  MNodeFunc::Register<TNumberCallee, &TNumberCallee::Number>("Number");
  m->HandleExpression("C.Number(2*B)");
  EXPECT_EQ(callee->Got, 2.5);
  // A method is not one value: no hit with singleOnly.
  EXPECT_EQ(MNodeExpr::FindSubProp("Number", {callee}, true).Node, nullptr);
  EXPECT_EQ(MNodeExpr::FindSubProp("Number", {callee}, false).Kind, TValueInfoType::viFunction);
}

TEST_F(MNodeExprTest, UseLogModes) {
  auto* f = TMNode::New<TTestFunction>(m.get());
  f->SetName("W");
  f->SetText("x*2");
  ASSERT_FALSE(f->CheckVariables());
  f->X->SetValue(1.5);
  f->Result->SetValue(3);
  const std::string head = f->FullHeirarchicName(false, false);
  // 0: never.
  std::string text;
  text = [&] {
    LogCapture log;
    f->SetSetting(TMNodeExprVars::snDebug, 0);
    f->Evaluate();
    return log.Text();
  }();
  EXPECT_EQ(text, "");
  // -2: non-zero results only.
  {
    f->SetSetting(TMNodeExprVars::snDebug, -2);
    f->ClearCache(true);
    LogCapture log;
    f->SetDebugContext("");
    f->X->SetValue(0);
    f->Evaluate();
    EXPECT_EQ(log.Count("->"), 0);
    f->X->SetValue(2);
    f->Evaluate();
    EXPECT_EQ(log.Count(head + "Result=3 x=2 ->4\n"), 1) << log.Text();
  }
  // -3: results that differ from the Result input.
  {
    f->SetSetting(TMNodeExprVars::snDebug, -3);
    LogCapture log;
    f->X->SetValue(1.5); // 3 = Result
    f->Evaluate();
    EXPECT_EQ(log.Count("->"), 0);
    f->X->SetValue(1);
    f->SetDebugContext("J=1 ");
    f->Evaluate();
    EXPECT_EQ(log.Count(head + "J=1 Result=3 x=1 ->2\n"), 1) << log.Text();
    f->SetDebugContext("");
  }
  // n > 0: n + 1 uses after each reset, the program dumped on the first.
  {
    f->SetSetting(TMNodeExprVars::snDebug, 2);
    f->ClearCache(true);
    EXPECT_EQ(f->UseCount(), 0);
    LogCapture log;
    for (int i = 0; i < 6; ++i) {
      f->X->SetValue(i);
      f->Evaluate();
    }
    EXPECT_EQ(log.Count("->"), 3);
    EXPECT_EQ(log.Count("Result=3 x=0 ->0\n"), 1);
    EXPECT_EQ(log.Count("Result=3 x=2 ->4\n"), 1);
    EXPECT_EQ(log.Count("x=3 ->"), 0);
    // The dump comes before the first line.
    const std::string& t = log.Text();
    EXPECT_LT(t.find("\n"), t.find("->"));
    EXPECT_EQ(f->UseCount(), 3);
    f->ClearCache(true);
    f->Evaluate();
    EXPECT_EQ(log.Count("->"), 4);
  }
  // -1 (any other value): always.
  {
    f->SetSetting(TMNodeExprVars::snDebug, -1);
    LogCapture log;
    for (int i = 0; i < 4; ++i)
      f->Evaluate();
    EXPECT_EQ(log.Count("->"), 4);
  }
  // The setting shows empty when 0 and reads empty as 0.
  f->SetSetting(TMNodeExprVars::snDebug, 0);
  EXPECT_EQ(f->SettingToStr(TMNodeExprVars::snDebug), "");
  f->SetSettingFromStr(TMNodeExprVars::snDebug, "");
  EXPECT_EQ(f->NDebug(), 0);
}

TEST_F(MNodeExprTest, FilesAndCommands) {
  // An old Boolean Debug reads as nDebug = -1; user parameters come with
  // their fit flags.
  const std::string text =
      "<TestFunction Name=\"F\" Text=\"x+q\" Debug=\"True\">"
      "<Parameter Name=\"q\" Value=\"2.5\" Float=\"True\" Increment=\"0.1\"/></TestFunction>";
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "t");
  auto* f = TMNode::New<TTestFunction>(m.get());
  EXPECT_EQ(f->ReadProperties(doc->GetDocumentElement(), true), 0);
  EXPECT_EQ(f->NDebug(), -1);
  EXPECT_EQ(f->GetText(), "x+q");
  ASSERT_EQ(f->IndexOfParameter("q"), 1);
  EXPECT_EQ(f->GetParameter(1), 2.5);
  EXPECT_TRUE(f->GetFloating(1));
  EXPECT_EQ(f->GetIncrement(1), 0.1);

  // "Add Parameter..." adds every name inside one global update.
  TScriptedPrompts prompts;
  prompts.Texts.push_back("a  b");
  Prompts::TScopedPrompts scope(prompts);
  int refreshes = 0;
  int depthSeen = 0;
  TTestShell shell;
  shell.OnRefresh = [&] { ++refreshes; };
  struct TWatch {
    void Changed(TMNode*, TMNodeChange, int32_t) {
      depth = std::max(depth, Global::GlobalUpdateCount());
    }
    int depth = 0;
  } watch;
  const auto l = OnMNodeChange::Of<&TWatch::Changed>(&watch);
  MNode::AddMNodeNotification(l);
  TNodeCommandList menu;
  f->MenuTarget = &menu;
  f->AddHandlersToMenu(menu);
  auto call = [&](const std::string& caption) {
    for (TNodeCommand& c : menu)
      if (c.Caption == caption) return c.Call();
    FAIL() << caption;
  };
  call("Add Parameter...");
  MNode::RemoveMNodeNotification(l);
  depthSeen = watch.depth;
  EXPECT_EQ(f->IndexOfParameter("a"), 2);
  EXPECT_EQ(f->IndexOfParameter("b"), 3);
  EXPECT_EQ(depthSeen, 1);
  EXPECT_EQ(Global::GlobalUpdateCount(), 0);
  EXPECT_EQ(prompts.Asked.size(), 1u);
  shell.OnRefresh = nullptr;
  // "Check Variables" raises the parser's error.
  f->SetText("x+");
  try {
    call("Check Variables");
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_FALSE(e.Message.empty());
  }
  f->SetText("x+newName");
  call("Check Variables");
  EXPECT_GT(f->IndexOfParameter("newName"), 0);
  // Fix-up parses an active formula.
  f->SetText("x+");
  EXPECT_TRUE(f->FixupProperties());
  f->SetFlag(TMNodeExpr::sActive, false);
  EXPECT_FALSE(f->FixupProperties());
}

TEST_F(MNodeExprTest, WorkersEvaluateWithTheirOwnInputs) {
  auto* f = TMNode::New<TTestFunction>(m.get());
  f->SetName("W");
  f->AddParameter("kk", 10, -1);
  f->SetText("x*kk + x*x");
  ASSERT_FALSE(f->CheckVariables());
  f->X->SetValue(2);
  EXPECT_EQ(f->Evaluate(), 24);
  OVWork::StartWorkers(2);
  f->PrepareForThreads();
  struct TJob : TInterlockedComponent {
    TTestFunction* f;
    double x;
    double result = 0;
    std::atomic<bool> done{false};
    void DoMake(uintptr_t) override {
      for (int i = 0; i < 2000; ++i) {
        f->X->SetValue(x);
        result = f->Evaluate();
        if (result != x * 10 + x * x) return;
      }
      done = true;
    }
    bool HasCorrectAttributes(uintptr_t) override { return done.load(); }
  };
  TJob a, b;
  a.f = b.f = f;
  a.x = 2;
  b.x = 3;
  a.Make(false, 0);
  b.Make(false, 0);
  a.WaitFor();
  b.WaitFor();
  EXPECT_TRUE(a.done.load());
  EXPECT_TRUE(b.done.load());
  EXPECT_EQ(a.result, 24);
  EXPECT_EQ(b.result, 39);
  EXPECT_NE(a.LastWorker(), nullptr);
}

TEST_F(MNodeExprTest, VariablesAndTheirNodeVariable) {
  TVariables* v = AddVariables(m.get(), "V", true);
  v->AddParameter("B", 2, -1);
  TMNodeVariable byName("'B'", std::vector<TMNode*>{m.get()});
  EXPECT_EQ(byName.Value({}), 2);
  byName.SetValue(4);
  EXPECT_EQ(v->GetParameter(1), 4);
  EXPECT_TRUE(byName.SameVariable(v, 1));
  EXPECT_FALSE(byName.SameVariable(m.get(), 1));
  try {
    TMNodeVariable missing("nothing", std::vector<TMNode*>{m.get()});
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message, "Can't find nothing");
  }
  // User parameters keep their values when the units change.
  v->ScaleParameters(TResonanceUnits::cm1, TResonanceUnits::MHz);
  EXPECT_EQ(v->GetParameter(1), 4);
}
