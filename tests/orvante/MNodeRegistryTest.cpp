// The node-class registry: names, child-type groups and the child tests.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/node/MNodeRegistry.h"

namespace {

// A minimal tree node with the reflection plumbing a node class has.
class TTreeNode : public TPersistentObject {
  ORV_CLASS(TTreeNode, TPersistentObject)
public:
  using TOwner = TTreeNode;
  explicit TTreeNode(TTreeNode* owner = nullptr) {
    if (owner) owner->kids.emplace_back(this);
  }
  int32_t Count() const { return int32_t(kids.size()); }
  const TTreeNode* GetItem(int32_t i) const { return kids[size_t(i)].get(); }
  std::vector<std::unique_ptr<TTreeNode>> kids;
};
ORV_CLASS_INFO(TTreeNode, "")

#define TREE_CLASS(T, P)                                                                           \
  class T : public P {                                                                             \
    ORV_CLASS(T, P)                                                                                \
  public:                                                                                          \
    using P::P;                                                                                    \
  };                                                                                               \
  ORV_CLASS_INFO(T, "")

TREE_CLASS(TRootN, TTreeNode)
TREE_CLASS(TMolN, TTreeNode)
TREE_CLASS(TLinearMolN, TMolN)
TREE_CLASS(TStateN, TTreeNode)
TREE_CLASS(TNucleusN, TTreeNode)
TREE_CLASS(TPlotN, TTreeNode)

// A class whose own rule refuses molecules that are linear.
class TPickyN : public TTreeNode {
  ORV_CLASS(TPickyN, TTreeNode)
public:
  using TTreeNode::TTreeNode;
  static bool ClassCanBeChildOf(const TClassInfo* cls, const TPersistentObject* node) {
    return !node->InheritsFrom(&TLinearMolN::StaticClassInfo()) &&
           MNode::RegisteredChildOf(cls, node->ClassInfo());
  }
};
ORV_CLASS_INFO(TPickyN, "")

const TClassInfo* C(const TClassInfo& c) {
  return &c;
}

class MNodeRegistryTest : public testing::Test {
protected:
  void SetUp() override {
    MNode::RegisterClass<TRootN>();
    MNode::RegisterClass<TMolN, TRootN>();
    MNode::RegisterClass<TPlotN, TRootN>();
    MNode::RegisterClass<TStateN, TMolN>();
    MNode::RegisterClass<TNucleusN, TMolN>();
    MNode::RegisterClass<TStateN, TMolN>(); // twice
    MNode::RegisterClass<TPickyN, TMolN>();
  }
  MNode::TRegistrySnapshot keep; // the start-up classes come back after the test
};

TEST_F(MNodeRegistryTest, LookupByNameIgnoresCase) {
  EXPECT_EQ(MNode::FindClass("TStateN"), C(TStateN::StaticClassInfo()));
  EXPECT_EQ(MNode::FindClass("tstaten"), C(TStateN::StaticClassInfo()));
  EXPECT_EQ(MNode::FindClass("TROOTN"), C(TRootN::StaticClassInfo()));
  EXPECT_EQ(MNode::FindClass("TLinearMolN"), nullptr); // never registered
  EXPECT_EQ(MNode::FindClass(""), nullptr);
  // A found class creates its nodes through the factory.
  TRootN root;
  std::unique_ptr<TPersistentObject> made(MNode::FindClass("TMolN")->Create(&root));
  EXPECT_EQ(root.Count(), 1);
  made.release(); // owned by root
}

TEST_F(MNodeRegistryTest, ChildTypesOfExactClassButParentsThroughAncestors) {
  TMolN mol;
  TLinearMolN linear;
  TRootN root;
  // The group of exactly the node's class, in registration order, once each.
  ASSERT_EQ(MNode::NChildTypes(&mol), 3);
  EXPECT_EQ(MNode::GetChildType(&mol, 0), C(TStateN::StaticClassInfo()));
  EXPECT_EQ(MNode::GetChildType(&mol, 1), C(TNucleusN::StaticClassInfo()));
  EXPECT_EQ(MNode::GetChildType(&mol, 2), C(TPickyN::StaticClassInfo()));
  EXPECT_EQ(MNode::GetChildType(&mol, 3), nullptr);
  EXPECT_EQ(MNode::NChildTypes(&root), 2);
  // A derived class has no group of its own ...
  EXPECT_EQ(MNode::NChildTypes(&linear), 0);
  EXPECT_EQ(MNode::GetChildType(&linear, 0), nullptr);
  // ... but children registered for its ancestor are accepted under it.
  EXPECT_TRUE(MNode::CanBeChildOf(C(TStateN::StaticClassInfo()), &linear));
  EXPECT_TRUE(MNode::CanBeChildOf(C(TStateN::StaticClassInfo()), &mol));
  EXPECT_FALSE(MNode::CanBeChildOf(C(TStateN::StaticClassInfo()), &root));
  EXPECT_FALSE(MNode::CanBeChildOf(C(TRootN::StaticClassInfo()), &root));
  EXPECT_FALSE(MNode::CanBeChildOf(nullptr, &root));
  // A class's own rule is asked: the picky class refuses linear molecules.
  EXPECT_TRUE(MNode::CanBeChildOf(C(TPickyN::StaticClassInfo()), &mol));
  EXPECT_FALSE(MNode::CanBeChildOf(C(TPickyN::StaticClassInfo()), &linear));

  EXPECT_EQ(MNode::ChildClassWithType(&mol, C(TNucleusN::StaticClassInfo())),
            C(TNucleusN::StaticClassInfo()));
  EXPECT_EQ(MNode::ChildClassWithType(&mol, C(TTreeNode::StaticClassInfo())),
            C(TStateN::StaticClassInfo()));
  EXPECT_EQ(MNode::ChildClassWithType(&root, C(TStateN::StaticClassInfo())), nullptr);
}

// A listed class that refuses the node is offered as nil.
class TRefuseAllN : public TTreeNode {
  ORV_CLASS(TRefuseAllN, TTreeNode)
public:
  static bool ClassCanBeChildOf(const TClassInfo*, const TPersistentObject*) { return false; }
};
ORV_CLASS_INFO(TRefuseAllN, "")

TEST_F(MNodeRegistryTest, GetChildTypeIsNilForARefusingClass) {
  MNode::RegisterClass(C(TRefuseAllN::StaticClassInfo()), C(TPlotN::StaticClassInfo()));
  TPlotN plot;
  EXPECT_EQ(MNode::NChildTypes(&plot), 1);
  EXPECT_EQ(MNode::GetChildType(&plot, 0), nullptr);
}

TEST_F(MNodeRegistryTest, IsValidChildOfSearchesTheWholeSubtree) {
  TRootN root;
  auto* mol = new TMolN(&root);
  auto* state = new TStateN(mol);
  auto* other = new TMolN(&root);
  EXPECT_TRUE(MNode::IsValidChildOf<TTreeNode>(&root, &root));
  EXPECT_TRUE(MNode::IsValidChildOf<TTreeNode>(state, &root)); // a grandchild
  EXPECT_TRUE(MNode::IsValidChildOf<TTreeNode>(state, mol));
  EXPECT_FALSE(MNode::IsValidChildOf<TTreeNode>(state, other)); // another branch
  EXPECT_FALSE(MNode::IsValidChildOf<TTreeNode>(mol, state));
  EXPECT_FALSE(MNode::IsValidChildOf<TTreeNode>(mol, nullptr));
}

} // namespace
