// The links of pairs in a project whose names repeat across species: every
// molecule has manifolds "Ground" and "Upper", states "X" and "A" and a
// moment <A|X>. Each pair links the nodes of its own molecule, after a save
// and a load as after building; a rename or a deletion moves the links of
// the pairs of that node only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/Streams.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

constexpr int32_t NSpecies = 5;

std::unique_ptr<TMixture> Project() {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  mix->SetName("links.ovt"); // as a load names it
  for (int32_t k = 0; k < NSpecies; ++k) {
    auto* sp = TMNode::New<TSpecies>(mix.get());
    sp->SetName("S" + std::to_string(k));
    auto* mol = TMNode::New<TLinearMolecule>(sp);
    auto* lower = TMNode::New<TLinearManifold>(mol);
    lower->SetName("Ground");
    lower->SetFlag(TManifold::sInitial, true);
    auto* upper = TMNode::New<TLinearManifold>(mol);
    upper->SetName("Upper");
    TMNode::New<TLinear>(lower)->SetName("X");
    auto* a = TMNode::New<TLinear>(upper);
    a->SetName("A");
    a->SetParameter(TState::pOrigin, 1000 * (k + 1));
    auto* g = TMNodePair::New<TTransitionMoments>(mol, upper, lower);
    TMNode::New<TSphericalTransitionMoment>(g)->SetBraKetName("A", "X");
  }
  if (auto e = mix->FixupProperties()) ADD_FAILURE() << e->what();
  return mix;
}

struct TSpeciesNodes {
  TMolecule* Mol;
  TManifold *Ground, *Upper;
  TMNode *X, *A;
  TTransitionMoments* Group;
  TTransitionMoment* Moment;
};

std::vector<TSpecies*> AllSpecies(TMixture* mix) {
  std::vector<TSpecies*> r;
  for (int32_t i = 0; i < mix->Count(); ++i)
    if (auto* sp = dynamic_cast<TSpecies*>(mix->GetItem(i))) r.push_back(sp);
  return r;
}

TSpeciesNodes Nodes(TMixture* mix, int32_t k) {
  TSpeciesNodes n{};
  const std::vector<TSpecies*> all = AllSpecies(mix);
  TSpecies* sp = size_t(k) < all.size() ? all[size_t(k)] : nullptr;
  n.Mol = sp ? dynamic_cast<TMolecule*>(sp->GetItem(0)) : nullptr;
  if (!n.Mol) return n;
  for (int32_t i = 0; i < n.Mol->Count(); ++i) {
    TMNode* c = n.Mol->GetItem(i);
    if (auto* m = dynamic_cast<TManifold*>(c)) (m->GetName() == "Ground" ? n.Ground : n.Upper) = m;
    if (auto* g = dynamic_cast<TTransitionMoments*>(c)) n.Group = g;
  }
  if (n.Ground) n.X = n.Ground->GetItem(0);
  if (n.Upper) n.A = n.Upper->GetItem(0);
  if (n.Group) n.Moment = n.Group->GetTransitionMoment(0);
  return n;
}

// Every pair links its own molecule's nodes.
void ExpectOwnLinks(TMixture* mix) {
  for (int32_t k = 0; k < NSpecies; ++k) {
    SCOPED_TRACE("species " + std::to_string(k));
    const TSpeciesNodes n = Nodes(mix, k);
    ASSERT_TRUE(n.Group && n.Moment && n.X && n.A);
    EXPECT_EQ(n.Group->Bra(), n.Upper);
    EXPECT_EQ(n.Group->Ket(), n.Ground);
    EXPECT_EQ(n.Moment->Bra(), n.A);
    EXPECT_EQ(n.Moment->Ket(), n.X);
  }
}

std::string Saved(TMixture* mix) {
  TXMLDocument doc;
  mix->WriteProperties(&doc, true, true);
  auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
  return std::string(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
}

std::unique_ptr<TMixture> Loaded(const std::string& text) {
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  TMemoryStream ms(text);
  mix->LoadFromStream(ms, "links.ovt", false);
  if (auto e = mix->FixupProperties()) ADD_FAILURE() << e->what();
  return mix;
}

TEST(ProjectPairLinksTest, SaveAndLoadKeepEveryLinkWhereNamesRepeat) {
  auto built = Project();
  ExpectOwnLinks(built.get());
  const std::string text = Saved(built.get());
  auto loaded = Loaded(text);
  ASSERT_EQ(AllSpecies(loaded.get()).size(), size_t(NSpecies));
  ExpectOwnLinks(loaded.get());
  // Saved again, the project is the same text.
  EXPECT_EQ(Saved(loaded.get()), text);
}

TEST(ProjectPairLinksTest, RenamesAndDeletionsReachThePairsOfThatNodeOnly) {
  auto mix = Project();
  TSpeciesNodes two = Nodes(mix.get(), 2);
  two.X->SetName("X2");
  EXPECT_EQ(two.Moment->Bra(), two.A);
  EXPECT_EQ(two.Moment->Ket(), two.X);
  EXPECT_EQ(two.Moment->KetName(), "X2");
  for (int32_t k : {0, 1, 3, 4})
    EXPECT_EQ(Nodes(mix.get(), k).Moment->KetName(), "X") << k;
  // Saved and loaded, the renamed link holds as well.
  auto loaded = Loaded(Saved(mix.get()));
  const TSpeciesNodes again = Nodes(loaded.get(), 2);
  EXPECT_EQ(again.Moment->Ket(), again.X);
  EXPECT_EQ(again.X->GetName(), "X2");

  // A deleted state leaves its pair unlinked under the name it had; the
  // other species keep theirs, and a new node of that name links again.
  TSpeciesNodes three = Nodes(mix.get(), 3);
  delete three.A;
  EXPECT_EQ(three.Moment->Bra(), nullptr);
  EXPECT_EQ(three.Moment->BraName(), "A");
  EXPECT_EQ(Nodes(mix.get(), 4).Moment->Bra(), Nodes(mix.get(), 4).A);
  auto* a = TMNode::New<TLinear>(three.Upper);
  a->SetName("A");
  EXPECT_FALSE(three.Moment->FixupName());
  EXPECT_EQ(three.Moment->Bra(), a);
}

} // namespace
