// The electronic state's force-field chain: empty and silent while no
// force-field class is registered, one active child per class, the errors
// of two active children and of a node that cannot be applied, default
// nodes, and members forgotten as they are destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "orvante/engine/MNodeExprTables.h"
#include "orvante/node/MNodeRegistry.h"
#include "tests/orvante/molecules/vib/VibModel.h"

namespace {

// A stand-in for the internal-coordinate node, under the class name the
// chain looks for.
class TInternalCoords : public TActiveMNodeWithArray {
  ORV_CLASS(TInternalCoords, TActiveMNodeWithArray)
public:
  using TActiveMNodeWithArray::TActiveMNodeWithArray;
  ~TInternalCoords() override { ClearArrays(); }
  void ClearArrays() override {}
  std::string Apply(bool) override {
    ++Applied;
    if (Fail) throw EReportException("singular G matrix");
    return {};
  }
  int32_t Applied = 0;
  bool Fail = false;
};

} // namespace
ORV_CLASS_INFO(TInternalCoords, "")

namespace {

using Vib::TPointGroup;
using VibTest::TModel;

TInternalCoords* AddCoords(TElectronicState* s, const std::string& name) {
  auto* c = TMNode::New<TInternalCoords>(s);
  c->SetName(name);
  c->AddRow("1\t2");
  return c;
}

} // namespace

TEST(VibForceFieldChain, NothingToApplyWhileNoClassIsRegistered) {
  TModel m(TPointGroup::C2v, 1);
  TElectronicState* s = m.AddState("X");
  m.Fixup();
  if (Vib::ForceFieldClass(0)) GTEST_SKIP() << "the geometry node has landed";
  EXPECT_EQ(s->GetZMatrix(), nullptr);
  EXPECT_EQ(s->ForceFieldNode(nullptr), nullptr);
  EXPECT_EQ(s->LastError(), "");
  EXPECT_EQ(s->FixupForceFieldCalc(false), nullptr);
}

TEST(VibForceFieldChain, ActiveChildrenDefaultsAndErrors) {
  const TClassInfo* registered = MNode::FindClass("TInternalCoords");
  if (registered && registered != &TInternalCoords::StaticClassInfo())
    GTEST_SKIP() << "the internal-coordinate node has landed with its own chain tests";
  if (!registered) MNode::RegisterClass<TInternalCoords, TElectronicState>();
  const TClassInfo* cls = &TInternalCoords::StaticClassInfo();
  ASSERT_EQ(Vib::ForceFieldClass(1), cls);

  TModel m(TPointGroup::C2v, 1);
  TElectronicState* s = m.AddState("X");
  TModel::SetMode(s, 0, 2, {1000});
  TInternalCoords* a = AddCoords(s, "IC1");
  m.Fixup();
  EXPECT_EQ(s->Chain[1], a);
  EXPECT_EQ(a->Applied, 1);
  EXPECT_EQ(s->ForceFieldNode(cls), a);

  // An inactive second node is no rival; an active one is.
  TInternalCoords* b = AddCoords(s, "IC2");
  b->SetFlag(TActiveMNodeWithArray::sActive, false);
  m.Fixup();
  b->SetFlag(TActiveMNodeWithArray::sActive, true);
  std::unique_ptr<Exception> two = m.Mix->FixupProperties();
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->Message, "More than one active TInternalCoords");
  delete b;

  // A node that cannot be applied: its name and its error.
  a->Fail = true;
  std::unique_ptr<Exception> failed = m.Mix->FixupProperties();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->Message, a->UniqueName(false) + " - singular G matrix");
  EXPECT_EQ(s->LastError(), "singular G matrix");
  a->Fail = false;
  m.Fixup();

  // A member destroyed leaves no pointer behind; a default node stands in
  // and belongs to the state.
  delete a;
  for (TActiveMNodeWithArray* n : s->Chain)
    EXPECT_EQ(n, nullptr);
  TActiveMNodeWithArray* d = s->ForceFieldNode(cls);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, s->Dummies[1].get());
  EXPECT_EQ(d->Context, s);
  EXPECT_EQ(d->Owner(), nullptr);
  EXPECT_EQ(s->ForceFieldNode(cls), d);
  m.Fixup();
  EXPECT_EQ(s->Chain[1], nullptr); // the rebuilt chain holds only active children
}
