// Pasting model nodes: where each element goes, the names kept unique, the
// pairs re-linked to renamed copies, and what a failed element leaves.
#include <gtest/gtest.h>

#include "orvante/engine/MNodeClip.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/RenForm.h"
#include "tests/orvante/LinearModel.h"
#include "utils/Streams.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

// The rename seams answer as scripted and count their calls; the default
// comes back afterwards.
struct TScriptedRename {
  bool Answer = false;
  int32_t PairCalls = 0;
  TScriptedRename() {
    RenForm::SetRenameMNodePair([this](TMNodePair*) {
      ++PairCalls;
      return Answer;
    });
  }
  ~TScriptedRename() { RenForm::SetRenameMNodePair(nullptr); }
};

class MNodeClipTest : public ::testing::Test {
protected:
  void SetUp() override {
    Clipboard::MemoryClipboard().Clear();
    X = model.AddState("X", 0, 0);
    Y = model.AddState("Y", 0, 0);
    Upper = model.AddManifold("Upper");
    A = model.AddState(Upper, "A", 0, 0);
    ASSERT_FALSE(model.Fixup());
  }
  std::vector<std::string> Names(TMNode* parent) const {
    std::vector<std::string> v;
    for (int32_t i = 0; i < parent->Count(); ++i)
      v.push_back(parent->GetItem(i)->GetName());
    return v;
  }
  void CopyList(TMNodeArray list) { list[0]->CopyToClipboard(true, &list); }

  TLinearModel model;
  TLinear *X = nullptr, *Y = nullptr, *A = nullptr;
  TManifold* Upper = nullptr;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope{prompts};
};

TEST_F(MNodeClipTest, PastedNodesLandBesideTheTargetWithUniqueNames) {
  // A manifold onto another manifold of the molecule: directly after it.
  Upper->CopyToClipboard(false, nullptr);
  TMNode* copy = MNodeClip::PasteXMLNodeOnto(model.Man, nullptr);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetName(), "Copy of Upper");
  EXPECT_EQ(copy->GetComponentIndex(), model.Man->GetComponentIndex() + 1);
  EXPECT_EQ(copy->Owner(), model.Mol);
  ASSERT_EQ(copy->Count(), 1);
  EXPECT_EQ(copy->GetItem(0)->GetName(), "A");

  // The same state three times onto itself: the prefix once, twice, three times.
  X->CopyToClipboard(false, nullptr);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(MNodeClip::PasteXMLNodeOnto(X, nullptr));
  EXPECT_EQ(Names(model.Man), (std::vector<std::string>{"X", "Copy of Copy of Copy of X",
                                                        "Copy of Copy of X", "Copy of X", "Y"}));
  EXPECT_TRUE(prompts.Asked.empty());
}

TEST_F(MNodeClipTest, PastedPairLinksTheRenamedCopies) {
  auto* pert = TMNodePair::New<TLinearPerturbation>(model.Man, X, Y);
  pert->SetParameter(1, 0.5);
  ASSERT_FALSE(model.Fixup());
  CopyList({X, Y, pert});
  TMNode* first = MNodeClip::PasteXMLNodeOnto(X, nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetName(), "Copy of X");
  TMNode* copyY =
      model.Man->ComponentWithName("Copy of Y", &TLinear::StaticClassInfo(), nullptr, false);
  ASSERT_TRUE(copyY);
  TLinearPerturbation* pasted = nullptr;
  for (int32_t i = 0; i < model.Man->Count(); ++i)
    if (auto* p = dynamic_cast<TLinearPerturbation*>(model.Man->GetItem(i)); p && p != pert)
      pasted = p;
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->BraName(), "Copy of X");
  EXPECT_EQ(pasted->KetName(), "Copy of Y");
  EXPECT_EQ(pasted->Bra(), first);
  EXPECT_EQ(pasted->Ket(), copyY);
  EXPECT_EQ(pasted->GetParameter(1), 0.5);
  // The original still links the originals.
  EXPECT_EQ(pert->Bra(), X);
  EXPECT_EQ(pert->Ket(), Y);
}

TEST_F(MNodeClipTest, TransitionMomentsGoToTheMoleculesOnlyGroup) {
  auto* group = TMNodePair::New<TTransitionMoments>(model.Mol, Upper, model.Man);
  auto* moment = TMNode::New<TSphericalTransitionMoment>(group);
  moment->SetBraKetName("A", "X");
  ASSERT_FALSE(model.Fixup());
  // One group: the moment goes there (the original is gone, so its name is free).
  moment->CopyToClipboard(false, nullptr);
  delete moment;
  const int32_t before = group->Count();
  TMNode* pasted = MNodeClip::PasteXMLNodeOnto(A, nullptr);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->Owner(), group);
  EXPECT_EQ(group->Count(), before + 1);

  // Two groups: the box, the moment skipped, the state after it pasted.
  auto* second = TMNodePair::New<TTransitionMoments>(model.Mol, Upper, Upper);
  (void)second;
  CopyList({pasted, X});
  TMNode* placed = MNodeClip::PasteXMLNodeOnto(A, nullptr);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->GetName(), "X");
  EXPECT_EQ(placed->Owner(), Upper);
  EXPECT_EQ(group->Count(), before + 1);
  EXPECT_EQ(prompts.Asked, (std::vector<std::string>{
                               "ErrorBox: Paste Problem: More than one place to paste transition "
                               "moment - skipping it"}));
}

TEST_F(MNodeClipTest, MomentWithNowhereToGoStopsThePasteKeepingWhatWasPlaced) {
  auto* group = TMNodePair::New<TTransitionMoments>(model.Mol, Upper, model.Man);
  auto* moment = TMNode::New<TSphericalTransitionMoment>(group);
  moment->SetBraKetName("A", "X");
  ASSERT_FALSE(model.Fixup());
  CopyList({X, moment});
  // A second molecule without any group.
  auto* other = TMNode::New<TLinearMolecule>(model.Species);
  auto* m2 = TMNode::New<TLinearManifold>(other);
  auto* s2 = model.AddState(m2, "B", 0, 0);
  try {
    MNodeClip::PasteXMLNodeOnto(s2, nullptr);
    FAIL() << "no exception";
  } catch (const EReportException& e) {
    EXPECT_EQ(std::string(e.what()), "Nowhere to paste TSphericalTransitionMoment(TLinear)");
  }
  EXPECT_EQ(Names(m2), (std::vector<std::string>{"B", "X"}));
}

TEST_F(MNodeClipTest, PastedNucleusGrowsEveryStateAndOnlyTheTargetTakesItsValues) {
  model.Mol->SetSetting(TMolecule::snNuclei, 1);
  A->Nucleus(0)->SetParameter(TLinearNucleus::pb, 0.125);
  A->Nucleus(0)->CopyToClipboard(false, nullptr);
  TMNode* n = MNodeClip::PasteXMLNodeOnto(X, nullptr);
  ASSERT_TRUE(n);
  EXPECT_EQ(model.Mol->NNuclei(), 2);
  for (TLinear* s : {X, Y, A})
    EXPECT_EQ(int32_t(s->Nuclei.size()), 2) << s->GetName();
  EXPECT_EQ(n, X->Nucleus(1));
  EXPECT_EQ(X->Nucleus(1)->GetParameter(TLinearNucleus::pb), 0.125);
  EXPECT_EQ(Y->Nucleus(1)->GetParameter(TLinearNucleus::pb), 0.0);
  EXPECT_EQ(A->Nucleus(1)->GetParameter(TLinearNucleus::pb), 0.0);
}

TEST_F(MNodeClipTest, NucleusThatFailsToReadLeavesTheOldCount) {
  model.Mol->SetSetting(TMolecule::snNuclei, 1);
  auto doc = A->Nucleus(0)->MakeXMLDocument(false, nullptr);
  TDOMElement* e = doc->GetDocumentElement();
  // A parameter whose value is no number.
  TDOMElement* bad = doc->CreateElement("Parameter");
  bad->SetAttribute("Name", "b");
  bad->SetAttribute("Value", "not a number (");
  e->AppendChild(bad);
  EXPECT_ANY_THROW(MNodeClip::PasteXMLNodeOnto(X, doc.get()));
  EXPECT_EQ(model.Mol->NNuclei(), 1);
  for (TLinear* s : {X, Y, A})
    EXPECT_EQ(int32_t(s->Nuclei.size()), 1) << s->GetName();
}

TEST_F(MNodeClipTest, UnusedItemsBadTextAndNoData) {
  auto doc = Y->MakeXMLDocument(false, nullptr);
  TDOMElement* e = doc->GetDocumentElement();
  for (const char* name : {"Unknown1", "Unknown2", "Unknown3"})
    e->SetAttribute(name, "1");
  ASSERT_TRUE(MNodeClip::PasteXMLNodeOnto(X, doc.get()));
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "Inform: 3 unused items - see log for details");
  // The given document stays the caller's.
  EXPECT_EQ(doc->GetDocumentElement(), e);

  // Text that is not XML: the parser's error names the clipboard; nothing pasted.
  const int32_t count = model.Man->Count();
  const std::string text = "<Linear Name=\"Z\"";
  Clipboard::Current().SetData(MNodeClip::MNodeClipboardFormat(), text.data(), text.size());
  try {
    MNodeClip::PasteXMLNodeOnto(X, nullptr);
    FAIL() << "no exception";
  } catch (const std::exception& ex) {
    EXPECT_NE(std::string(ex.what()).find("<Clipboard>"), std::string::npos) << ex.what();
  }
  EXPECT_EQ(model.Man->Count(), count);

  // No node data: nothing pasted, nothing shown.
  Clipboard::MemoryClipboard().Clear();
  Clipboard::Current().SetText("<Linear/>");
  prompts.Asked.clear();
  EXPECT_EQ(MNodeClip::PasteXMLNodeOnto(X, nullptr), nullptr);
  EXPECT_EQ(MNodeClip::PasteXMLNodeOnto(nullptr, doc.get()), nullptr);
  EXPECT_EQ(model.Man->Count(), count);
  EXPECT_TRUE(prompts.Asked.empty());
}

TEST_F(MNodeClipTest, DeclinedPairRenameFreesThePastedPair) {
  auto* pert = TMNodePair::New<TLinearPerturbation>(model.Man, X, Y);
  ASSERT_FALSE(model.Fixup());
  const int32_t count = model.Man->Count();
  TScriptedRename rename;
  // The pair onto itself: its name is taken, the seam declines, the pair goes.
  pert->CopyToClipboard(false, nullptr);
  EXPECT_EQ(MNodeClip::PasteXMLNodeOnto(pert, nullptr), nullptr);
  EXPECT_EQ(rename.PairCalls, 1);
  EXPECT_EQ(model.Man->Count(), count);
  // With a state after it: the result is the state.
  CopyList({pert, Y});
  TMNode* r = MNodeClip::PasteXMLNodeOnto(pert, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetName(), "Copy of Y");
  EXPECT_EQ(rename.PairCalls, 2);
  // A pair whose bra and ket are nowhere where it lands, the choice not
  // made: it goes too.
  TLinear* b = model.AddState(Upper, "B", 0, 0);
  (void)b;
  pert->CopyToClipboard(false, nullptr);
  const int32_t upper = Upper->Count();
  EXPECT_EQ(MNodeClip::PasteXMLNodeOnto(A, nullptr), nullptr);
  EXPECT_EQ(Upper->Count(), upper);
  // Accepted: the pair stays.
  rename.Answer = true;
  pert->CopyToClipboard(false, nullptr);
  EXPECT_TRUE(MNodeClip::PasteXMLNodeOnto(pert, nullptr));
  EXPECT_EQ(rename.PairCalls, 3);
}

} // namespace
