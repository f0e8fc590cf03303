// The perturbation and intensity-perturbation nodes of linear molecules:
// their operator texts, fix-up checks, help texts and the older file forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orvante/molecules/linear/HundAMoments.h"
#include "orvante/node/MNodeRegistry.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/LinearModel.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"

namespace {

using Op = HundA::TLinearOperator;

// Parses the text through a memory stream and lets a mixture without a parent read itself from the
// root element. FixupProperties isn't called here, so the tests see the nodes as reading left
// them. The caller must keep the returned pointer for as long as it uses nodes found inside the
// mixture.
std::unique_ptr<TMixture> FromText(const std::string& text) {
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "t");
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  m->ReadProperties(doc->GetDocumentElement(), true);
  return m;
}

// A project with one linear state X and, in its manifold, the element given.
std::string Project(const std::string& version, const std::string& element) {
  // The version goes into the root's Version attribute, so a test can present the same element as
  // coming from an older or newer file.
  return "<Mixture Version=\"ORVANTE " + version +
         "\"><Species Name=\"S\"><LinearMolecule Name=\"M\"><LinearManifold Name=\"G\">"
         "<Linear Name=\"X\"/>" +
         element + "</LinearManifold></LinearMolecule></Species></Mixture>";
}

// Looks only in the first manifold of the first species' first item, and returns null if that item
// is no linear molecule or the manifold holds no perturbation. The cast inside the loop passes
// over other items, such as the state X.
TLinearPerturbation* FirstPerturbation(TMixture* mix) {
  auto* mol = dynamic_cast<TLinearMolecule*>(mix->GetSpecies(0)->GetItem(0));
  if (!mol) return nullptr;
  TManifold* man = mol->GetManifold(0);
  for (int32_t i = 0; i < man->Count(); ++i)
    if (auto* p = dynamic_cast<TLinearPerturbation*>(man->GetItem(i))) return p;
  return nullptr;
}

} // namespace

TEST(LinearPertNodesTest, OperatorTexts) {
  TLinearModel m;
  // Spin and Lambda are given doubled, so 1 and 2 make a 2Pi state.
  m.AddState("X", 1, 2);
  auto* p = TMNode::New<TLinearPerturbation>(m.Man);
  p->SetBraKetName("X", "X");
  // These two checks must come before any setter, as they test the defaults of a new node: n is 1
  // and no Omega is singled out.
  EXPECT_EQ(p->GetSetting(TLinearPerturbation::sn), 1);
  EXPECT_EQ(p->SettingToStr(TLinearPerturbation::sOmegaSelect), "all");
  struct TCase {
    Op op;
    int32_t n, npower, srank, scomp;
    std::string text;
  };
  // Scomp is doubled and moves powers from S to J or N. In the first row n = 1 and Scomp = 2 give
  // J+ the power 1 + 1 = 2, L- the power 1 and S+ the power -1. With n = 2 and Scomp = -4, J+ gets
  // 2 - 2 = 0 and drops out, while S+ gets 2. A power of 1 is not written. For Homog, n = 4 is
  // shown as J(J+1) squared, and a negative Npower as a power of J instead of N.
  const TCase cases[] = {{Op::Luncouple, 1, 0, 0, 2, "J+2L-S+-1"},
                         {Op::Suncouple, 1, 0, 0, 0, "J+S-"},
                         {Op::Homog, 4, -2, 0, 0, "J(J+1)2J^2"},
                         {Op::Homog, 0, 4, 0, 0, "N^4"},
                         {Op::LNuncouple, 2, 0, 0, -2, "N+L-2S+"},
                         {Op::LNuncouple, 2, 0, 0, 0, "N+2L-2"},
                         {Op::Luncouple, 2, 0, 0, -4, "L-2S+2"},
                         {Op::LS, 1, 0, 0, 0, "LS"},
                         {Op::NS, 1, 0, 0, 0, "N.S"},
                         {Op::aL, 0, 0, 0, 0, "IzLz"},
                         {Op::aL, 1, 0, 0, 0, "I-L+"},
                         {Op::bF, 0, 0, 0, 0, "bF"},
                         {Op::cd, 2, 0, 0, 0, "C2"},
                         {Op::eQq, 1, 0, 0, 0, "eQq1"},
                         {Op::IJ, 2, 0, 0, 0, "L+2IJ"},
                         {Op::Suncouple, 1, 0, 2, 2, "J+S-T^1_1(S)"}};
  for (const TCase& c : cases) {
    // One node serves all rows, so each row sets every field of the case; a setting left out would
    // carry over from the row before.
    p->SetOperator(c.op);
    p->SetSetting(TLinearPerturbation::sn, c.n);
    p->SetSetting(TLinearPerturbation::sNpower, c.npower);
    p->SetSetting(TLinearPerturbation::sSrank, c.srank);
    p->SetSetting(TLinearPerturbation::sScomp, c.scomp);
    EXPECT_EQ(p->PairName(), c.text);
    // NuclearRank is held doubled: an operator of rank 2 such as eQq gives 4.
    EXPECT_EQ(p->NuclearRank, 2 * HundA::NuclearOperatorRank(c.op));
    // The rank follows the setting set from its text too.
    const std::string name = p->SettingToStr(TLinearPerturbation::sOp);
    // Moves to another operator first, so that setting the text has to change both operator and
    // rank. LS is the stand-by, except in its own row, where aL takes its place.
    p->SetOperator(c.op == Op::LS ? Op::aL : Op::LS);
    p->SetSettingFromStr(TLinearPerturbation::sOp, name);
    EXPECT_EQ(p->GetOperator(), c.op) << name;
    EXPECT_EQ(p->NuclearRank, 2 * HundA::NuclearOperatorRank(c.op)) << name;
  }
  p->SetOperator(Op::LS);
  // Clears what the last row left behind, Srank 2 and Scomp 2, which would otherwise show up in
  // the text below.
  p->SetSetting(TLinearPerturbation::sNpower, 0);
  p->SetSetting(TLinearPerturbation::sSrank, 0);
  p->SetSetting(TLinearPerturbation::sScomp, 0);
  p->SetSetting(TPerturbation::sSymSelect, 1);
  // OmegaSelect is doubled as well, so 3 appears as 1.5; the parity selection 1 set above adds the
  // "f".
  p->SetSetting(TLinearPerturbation::sOmegaSelect, 3);
  EXPECT_EQ(p->PairName(), "LSf Om=1.5");
  EXPECT_EQ(p->HelpOnSetting(TLinearPerturbation::sNpower),
            "Power of N (for centrifugal distrtion of perturbation).");
  EXPECT_EQ(p->HelpOnSetting(TLinearPerturbation::sOp), "Perturbation type.");
  EXPECT_TRUE(p->IsSettingQuantum(TLinearPerturbation::sScomp));
  p->SetSettingFromStr(TLinearPerturbation::sOmegaSelect, "all");
  EXPECT_EQ(p->GetSetting(TLinearPerturbation::sOmegaSelect), TLinearPerturbation::AllOmegas);
}

TEST(LinearPertNodesTest, FixupChecks) {
  TLinearModel m;
  m.AddState("X", 1, 2);
  auto* p = TMNode::New<TLinearPerturbation>(m.Man);
  p->SetBraKetName("X", "X");
  p->SetName("P");
  p->SetOperator(Op::NS);
  p->SetSetting(TLinearPerturbation::sSrank, 2);
  // FixupProperties hands its error back as an object instead of throwing it, and null means that
  // the settings were accepted.
  auto e = p->FixupProperties();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()), "Srank/Scomp can't be used with NS");
  // Back to 0, so that the next error can only come from the change of operator.
  p->SetSetting(TLinearPerturbation::sSrank, 0);
  p->SetOperator(Op::aL);
  e = p->FixupProperties();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()), "Nuclear spin not specified in " + p->UniqueName(false));
  // Luncouple needs no nuclear spin and, unlike NS, accepts a spin component, so the same node now
  // passes.
  p->SetOperator(Op::Luncouple);
  p->SetSetting(TLinearPerturbation::sScomp, 2);
  EXPECT_EQ(p->FixupProperties(), nullptr);
}

TEST(LinearPertNodesTest, OlderFiles) {
  {
    // "HundAPerturbation" is read as the new class; "eQq1" becomes eQq with n 1.
    auto mix = FromText(Project("11.0.0",
                                "<HundAPerturbation Bra=\"X\" Ket=\"X\" Op=\"eQq1\" Nucleus=\"1\">"
                                "<Parameter Name=\"Value\" Value=\"3\"/></HundAPerturbation>"));
    TLinearPerturbation* p = FirstPerturbation(mix.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetOperator(), Op::eQq);
    EXPECT_EQ(p->GetSetting(TLinearPerturbation::sn), 1);
    // The old operator's value is rescaled by -sqrt(2/3) on reading, so 3 becomes about -2.449 and
    // the matrix elements stay as they were.
    EXPECT_NEAR(p->GetParameter(TPerturbation::pValue), -3 * std::sqrt(2.0 / 3.0), 1e-15);
    EXPECT_EQ(p->NuclearRank, 4);
  }
  {
    auto mix = FromText(Project("11.0.0", "<LinearPerturbation Bra=\"X\" Ket=\"X\" Op=\"NS\" "
                                          "ParitySelect=\"f_only\"/>"));
    TLinearPerturbation* p = FirstPerturbation(mix.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetOperator(), Op::NS);
    // "f_only" is read as 1, the same value that PairName writes as "f".
    EXPECT_EQ(p->SymSelect(), 1);
  }
  // rfind from position 0 can match only at the very start, so this checks the beginning of the
  // message and leaves its ending open.
  EXPECT_EQ(Message([] {
              (void)FromText(Project("11.0.0", "<LinearPerturbation Bra=\"X\" Ket=\"X\" "
                                               "Name=\"P\" ParitySelect=\"odd\"/>"));
            }).rfind("Bad ParitySelect in ", 0),
            0u);
  // The two versions lie on either side of a change in how n is read for aL: 8.0.216 turns the
  // stored 0 into 1, while 8.0.217 keeps it.
  for (const char* version : {"8.0.216", "8.0.217"}) {
    auto mix =
        FromText(Project(version, "<LinearPerturbation Bra=\"X\" Ket=\"X\" Op=\"aL\" n=\"0\"/>"));
    TLinearPerturbation* p = FirstPerturbation(mix.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetSetting(TLinearPerturbation::sn), std::string(version) == "8.0.216" ? 1 : 0)
        << version;
    EXPECT_EQ(p->NuclearRank, 2) << version; // read, before any fix-up
  }
}

TEST(LinearPertNodesTest, IntensityPerturbation) {
  TLinearModel m;
  m.AddState("X", 0, 0);
  auto* g = TMNodePair::New<TTransitionMoments>(m.Mol, m.Man, m.Man);
  auto* mu = TMNode::New<TSphericalTransitionMoment>(g);
  mu->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  mu->SetBraKetName("X", "X");
  auto* p = TMNode::New<TLinearIntensityPerturbation>(mu);
  // Only the moment mu was given state names; the perturbation below it answers with those of its
  // parent.
  EXPECT_EQ(p->BraName(), "X");
  EXPECT_EQ(p->KetName(), "X");
  EXPECT_EQ(p->BraOwner(), mu->BraOwner());
  p->SetSetting(TLinearIntensityPerturbation::sJPower, 2);
  p->SetSetting(TLinearIntensityPerturbation::spPower, 1);
  p->SetFlag(TLinearIntensityPerturbation::sAntiSym, true);
  // The text is built from JPower 2, pPower 1 and a closing sign, "--" for the antisymmetric form
  // and "-+" otherwise. The z power is still unset here and leaves no trace.
  EXPECT_EQ(p->PairName(), "J^2J+--");
  EXPECT_TRUE(p->IsAntiSym());
  p->SetFlag(TLinearIntensityPerturbation::sAntiSym, false);
  p->SetSetting(TLinearIntensityPerturbation::szPower, -1);
  EXPECT_EQ(p->PairName(), "J^2Jz^-1J+-+");
  EXPECT_EQ(p->HelpOnSetting(TLinearIntensityPerturbation::sAntiSym),
            "Use Dipole Op - Op Dipole if true");
}

// eQq2J of an old nucleus becomes an eQq perturbation with n 2, N^2 and
// twice the value with the opposite sign; its uncertainty and step scale by
// 2 and stay positive.
TEST(LinearPertNodesTest, OldNucleusQuadrupoleConstants) {
  auto mix = FromText(
      "<Mixture Version=\"ORVANTE 11.0.0\"><Species Name=\"S\"><LinearMolecule Name=\"M\" "
      "nNuclei=\"1\"><LinearManifold Name=\"G\"><Linear Name=\"X\"><HundANucleus Spin=\"3\">"
      "<Parameter Name=\"eQq2J\" Value=\"1\" StdDev=\"0.1\" Increment=\"0.01\"/>"
      "<Parameter Name=\"eQq0J\" Value=\"0.5\"/></HundANucleus></Linear>"
      "</LinearManifold></LinearMolecule></Species></Mixture>");
  auto* mol = dynamic_cast<TLinearMolecule*>(mix->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  TManifold* man = mol->GetManifold(0);
  std::vector<TLinearPerturbation*> found;
  for (int32_t i = 0; i < man->Count(); ++i)
    if (auto* p = dynamic_cast<TLinearPerturbation*>(man->GetItem(i))) found.push_back(p);
  // One perturbation is expected for each of the two constants in the text. The assertion also
  // guards the indexing that follows.
  ASSERT_EQ(found.size(), 2u);
  TLinearPerturbation *p0 = found[0], *p2 = found[1];
  // The order in which the two were added is not part of the test, so they are told apart by n.
  if (p0->GetSetting(TLinearPerturbation::sn) != 0) std::swap(p0, p2);
  EXPECT_EQ(p2->GetOperator(), Op::eQq);
  EXPECT_EQ(p2->GetSetting(TLinearPerturbation::sn), 2);
  EXPECT_EQ(p2->GetSetting(TLinearPerturbation::sNpower), 2);
  // Nuclei are numbered from 1 in this setting, but from 0 in NucleusWithSpin below.
  EXPECT_EQ(p2->NucleusSetting(), 1);
  EXPECT_EQ(p2->GetParameter(TPerturbation::pValue), -2);
  EXPECT_NEAR(p2->GetStdDev(TPerturbation::pValue), 0.2, 1e-15);
  EXPECT_NEAR(p2->GetIncrement(TPerturbation::pValue), 0.02, 1e-15);
  // The n = 0 constant is doubled too, but keeps its sign: 0.5 becomes 1.
  EXPECT_EQ(p0->GetParameter(TPerturbation::pValue), 1);
  EXPECT_EQ(p0->GetSetting(TLinearPerturbation::sn), 0);
  // The nucleus keeps none of it.
  auto* x = mol->GetManifold(0)->GetState(0);
  auto* n = dynamic_cast<TLinearNucleus*>(x->NucleusWithSpin(0));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->GetParameter(TLinearNucleus::peQq2J), 0);
  EXPECT_EQ(n->GetParameter(TLinearNucleus::peQq0J), 0);
}

// The linear classes' owners in the registry: the intensity perturbation
// under the four moment kinds it corrects, the spin-parity moment under a
// moment group, nuclei and spin-spin terms under a state.
TEST(LinearPertNodesTest, RegisteredOwners) {
  using V = std::vector<const TClassInfo*>;
  const V corrected = MNode::RegisteredParents(&TLinearIntensityPerturbation::StaticClassInfo());
  for (const TClassInfo* c :
       {&TSphericalTransitionMoment::StaticClassInfo(),
        &TForbiddenTransitionMoment::StaticClassInfo(), &TSpinTransitionMoment::StaticClassInfo(),
        &TOrbitalTransitionMoment::StaticClassInfo()})
    EXPECT_NE(std::find(corrected.begin(), corrected.end(), c), corrected.end()) << c->Name();
  // Together with the four searches above, the count rules out a fifth owner without fixing the
  // order of the list.
  EXPECT_EQ(corrected.size(), 4u);
  // Comparing whole vectors demands exactly one registered parent, so an additional owner fails
  // the test just as a missing one does.
  EXPECT_EQ(MNode::RegisteredParents(&TSpinParityTransitionMoment::StaticClassInfo()),
            V{&TTransitionMoments::StaticClassInfo()});
  EXPECT_EQ(MNode::RegisteredParents(&TLinearNucleus::StaticClassInfo()),
            V{&TLinear::StaticClassInfo()});
  EXPECT_EQ(MNode::RegisteredParents(&TLinearSpinSpin::StaticClassInfo()),
            V{&TLinear::StaticClassInfo()});
  EXPECT_EQ(MNode::RegisteredParents(&TLinearPerturbation::StaticClassInfo()),
            V{&TLinearManifold::StaticClassInfo()});
}
