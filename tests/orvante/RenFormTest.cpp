// Re-pointing node pairs through a scripted chooser: the pair relinked
// without a question when each side has one candidate, the stored names
// preselected, a cancel that frees nothing, the missing owner, and a relink
// that keeps failing, asked once and then reported.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Nuclei.h"
#include "orvante/node/RenForm.h"
#include "tests/orvante/LinearModel.h"
#include "utils/RunTime.h"

namespace {

// Records every question and answers through Answer (default: cancel).
class TScriptedChooser : public RenForm::TRenameChooser {
public:
  TScriptedChooser() { RenForm::SetRenameChooser(this); }
  ~TScriptedChooser() override { RenForm::SetRenameChooser(nullptr); }
  struct TQuestion {
    std::string Caption;
    RenForm::TRenameSide Bra, Ket;
  };
  std::vector<TQuestion> Asked;
  std::function<bool(RenForm::TRenameSide& bra, RenForm::TRenameSide& ket)> Answer;
  bool Choose(const std::string& caption, RenForm::TRenameSide& bra,
              RenForm::TRenameSide& ket) override {
    Asked.push_back({caption, bra, ket});
    return Answer ? Answer(bra, ket) : false;
  }
};

class RenFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    X = model.AddState("X", 0, 0);
    Y = model.AddState("Y", 0, 0);
    Other = model.AddManifold("Other");
    C = model.AddState(Other, "C", 0, 0);
    ASSERT_FALSE(model.Fixup());
  }
  // A perturbation under the manifold whose names point nowhere.
  TLinearPerturbation* Broken(TManifold* m, TLinear* s1, TLinear* s2, const std::string& bra,
                              const std::string& ket) {
    auto* p = TMNodePair::New<TLinearPerturbation>(m, s1, s2);
    EXPECT_NE(p->SetBraKetNameE(bra, ket, nullptr), nullptr);
    return p;
  }
  TLinearModel model;
  TLinear *X = nullptr, *Y = nullptr, *C = nullptr;
  TManifold* Other = nullptr;
  TScriptedChooser chooser;
};

TEST_F(RenFormTest, OneCandidateOnEachSideRelinksWithoutAQuestion) {
  TLinearPerturbation* p = Broken(Other, C, C, "X", "Y");
  EXPECT_TRUE(RenForm::RenameMNodePairsAsRequired(p, true, nullptr));
  EXPECT_TRUE(chooser.Asked.empty());
  EXPECT_EQ(p->Bra(), C);
  EXPECT_EQ(p->Ket(), C);
}

TEST_F(RenFormTest, TheStoredNamesArePreselectedAndTheAnswerApplied) {
  TLinearPerturbation* p = Broken(model.Man, X, Y, "X", "Q");
  chooser.Answer = [](RenForm::TRenameSide&, RenForm::TRenameSide& ket) {
    ket.Selected = 1;
    return true;
  };
  const std::string caption = "Rename " + p->UniqueName(false);
  EXPECT_TRUE(RenForm::RenameMNodePairsAsRequired(model.Man, false, nullptr));
  ASSERT_EQ(chooser.Asked.size(), 1u);
  const TScriptedChooser::TQuestion& q = chooser.Asked[0];
  EXPECT_EQ(q.Caption, caption);
  // The states of the pair's manifold only, in component order.
  EXPECT_EQ(q.Bra.Candidates, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(q.Ket.Candidates, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(q.Bra.Selected, 0);
  EXPECT_EQ(q.Ket.Selected, -1);
  EXPECT_EQ(p->Bra(), X);
  EXPECT_EQ(p->Ket(), Y);

  // A linked node wins over the stored name; no choice reads empty.
  RenForm::TRenameSide side;
  EXPECT_EQ(RenForm::StuffComboBox(p, model.Man, side, Y, "X"), "");
  EXPECT_EQ(side.Selected, 1);
  side.Selected = -1;
  EXPECT_EQ(RenForm::UnstuffComboBox(p, model.Man, side), "");
  EXPECT_EQ(RenForm::StuffComboBox(p, Other, side, nullptr, "none"), "C");
  EXPECT_EQ(side.Selected, 0);
}

TEST_F(RenFormTest, CancellingFreesNothing) {
  // A new pair passed as pair and node: false, and it is still there for
  // its caller to free.
  TLinearPerturbation* p = Broken(model.Man, X, Y, "X", "Q");
  const int32_t count = model.Man->Count();
  EXPECT_FALSE(RenForm::RenameMNodePair(p, p, true));
  EXPECT_EQ(chooser.Asked.size(), 1u);
  EXPECT_EQ(model.Man->Count(), count);
  // Another pair under a new node: false, nothing freed.
  EXPECT_FALSE(RenForm::RenameMNodePairsAsRequired(model.Man, true, nullptr));
  EXPECT_EQ(chooser.Asked.size(), 2u);
  EXPECT_EQ(model.Man->Count(), count);
  EXPECT_EQ(p->Owner(), model.Man);
}

TEST_F(RenFormTest, APairWithoutOwnerIsRefusedBeforeAnyQuestion) {
  std::unique_ptr<TLinearPerturbation> p(TMNode::New<TLinearPerturbation>(nullptr));
  try {
    RenForm::RenameMNodePair(p.get(), nullptr, false);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Fix parent node first");
  }
  EXPECT_TRUE(chooser.Asked.empty());
}

TEST_F(RenFormTest, ARelinkThatKeepsFailingIsAskedOnceThenReported) {
  TLinearPerturbation* p = Broken(model.Man, X, Y, "X", "Q");
  // An answer that names nothing (no entry chosen on the ket side).
  chooser.Answer = [](RenForm::TRenameSide&, RenForm::TRenameSide& ket) {
    ket.Selected = 7;
    return true;
  };
  for (int pass = 0; pass < 2; ++pass) {
    chooser.Asked.clear();
    // The answer took the first pair's names: the second pass has its own.
    if (pass == 1) p = Broken(model.Man, X, Y, "Y", "R");
    try {
      if (pass == 0)
        RenForm::RenameMNodePairsAsRequired(model.Man, false, nullptr);
      else
        RenForm::RenameMNodePair(p);
      ADD_FAILURE() << pass;
    } catch (const EReportException& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot relink " + p->UniqueName(false)) << pass;
    }
    EXPECT_EQ(chooser.Asked.size(), 1u) << pass;
  }
}

TEST_F(RenFormTest, WithoutAChooserEveryQuestionIsCancelled) {
  RenForm::SetRenameChooser(nullptr);
  TLinearPerturbation* p = Broken(model.Man, X, Y, "X", "Q");
  EXPECT_FALSE(RenForm::RenameMNodePair(p));
  EXPECT_FALSE(RenForm::RenameMNodePairsAsRequired(model.Man, false, nullptr));
  EXPECT_EQ(p->Ket(), nullptr);
  RenForm::SetRenameChooser(&chooser);
}

} // namespace
