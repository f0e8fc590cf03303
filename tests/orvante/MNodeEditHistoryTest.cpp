// The model editor's undo list: one step over several nodes, redo, the first
// old value of a merged step, steps whose node is destroyed, texts through a
// caller's setter, and a setter that refuses during undo.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "orvante/node/MNode.h"
#include "orvante/node/MNodeEditHistory.h"

namespace {

class TUndoLeaf : public TMNode {
  ORV_CLASS(TUndoLeaf, TMNode)
public:
  using TMNode::TMNode;
  bool refuse = false;
  void SetParameter(int32_t i, double v) override {
    if (refuse) throw std::runtime_error("refused");
    TMNode::SetParameter(i, v);
  }
};
ORV_CLASS_INFO(TUndoLeaf, "", Props::Parameter("A", 1), Props::Parameter("B", 2),
               Props::Setting("Count", 1))

TMNodeEdit Text(TMNode* n, const char* from, const char* to, TMNodeTextSetter setter) {
  TMNodeEdit e;
  e.Node = n;
  e.Kind = TMNodeEditKind::Text;
  e.OldText = from;
  e.NewText = to;
  e.SetText = setter;
  return e;
}

struct MNodeEditHistoryTest : ::testing::Test {
  std::unique_ptr<TUndoLeaf> root{TMNode::New<TUndoLeaf>(nullptr)};
  TUndoLeaf* a = TMNode::New<TUndoLeaf>(root.get());
  TUndoLeaf* b = TMNode::New<TUndoLeaf>(root.get());
  TMNodeEditHistory history;

  // Sets parameter 1 of the node and records it, as the window does.
  void Edit(TMNode* n, double v, TMNodeEditKind kind = TMNodeEditKind::Value) {
    TMNodeEdit e;
    e.Node = n;
    e.Kind = kind;
    e.Index = 1;
    e.NewValue = v;
    if (kind == TMNodeEditKind::Value) {
      e.OldValue = n->GetParameter(1);
      n->SetParameter(1, v);
    } else {
      e.OldValue = n->GetSetting(1);
      n->SetSetting(1, static_cast<int32_t>(v));
    }
    history.Record(e);
  }
};

TEST_F(MNodeEditHistoryTest, OneStepOverSeveralNodesUndoesAndRedoes) {
  a->SetParameter(1, 5);
  b->SetParameter(1, 6);
  history.BeginStep();
  Edit(a, 7);
  Edit(b, 7);
  Edit(a, 3, TMNodeEditKind::Setting);
  history.EndStep();
  ASSERT_EQ(history.UndoCount(), 1u);
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(a->GetParameter(1), 5);
  EXPECT_EQ(b->GetParameter(1), 6);
  EXPECT_EQ(a->GetSetting(1), 0);
  EXPECT_FALSE(history.Undo());
  EXPECT_TRUE(history.Redo());
  EXPECT_EQ(a->GetParameter(1), 7);
  EXPECT_EQ(b->GetParameter(1), 7);
  EXPECT_EQ(a->GetSetting(1), 3);
  EXPECT_FALSE(history.Redo());
  // A new edit after an undo leaves nothing to redo.
  history.Undo();
  Edit(a, 9);
  EXPECT_FALSE(history.CanRedo());
}

TEST_F(MNodeEditHistoryTest, ManyChangesInOneStepUndoToTheStart) {
  a->SetParameter(1, 5);
  history.BeginStep(); // a wheel session
  for (double v : {5.05, 5.1, 5.15})
    Edit(a, v);
  history.EndStep();
  Edit(a, 8); // a step of its own
  EXPECT_EQ(history.UndoCount(), 2u);
  history.Undo();
  EXPECT_EQ(a->GetParameter(1), 5.15);
  history.Undo();
  EXPECT_EQ(a->GetParameter(1), 5);
  history.Redo();
  EXPECT_EQ(a->GetParameter(1), 5.15);
}

TEST_F(MNodeEditHistoryTest, DestroyedNodeLeavesTheList) {
  Edit(a, 1);
  history.BeginStep();
  Edit(a, 2);
  Edit(b, 2);
  history.EndStep();
  delete a;
  // Only b's record of the second step is left.
  ASSERT_EQ(history.UndoCount(), 1u);
  history.Undo();
  EXPECT_EQ(b->GetParameter(1), 0);
  EXPECT_FALSE(history.CanUndo());
}

TEST_F(MNodeEditHistoryTest, TextsUseTheGivenSetterAndClearEmptiesAll) {
  history.Record(Text(a, "", "hello", nullptr));
  a->SetComment("hello");
  static TMNode* seen = nullptr;
  history.Record(Text(b, "x", "y", [](TMNode* n, const std::string& t) {
    seen = n;
    n->SetComment("expr:" + t);
  }));
  history.Undo();
  EXPECT_EQ(seen, b);
  EXPECT_EQ(b->GetComment(), "expr:x");
  history.Undo();
  EXPECT_EQ(a->GetComment(), "");
  history.Redo();
  EXPECT_EQ(a->GetComment(), "hello");
  history.Clear();
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.CanRedo());
}

TEST_F(MNodeEditHistoryTest, RefusedUndoKeepsTheStep) {
  Edit(a, 4);
  a->refuse = true;
  EXPECT_THROW(history.Undo(), std::runtime_error);
  EXPECT_TRUE(history.CanUndo());
  a->refuse = false;
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(a->GetParameter(1), 0);
}

} // namespace
