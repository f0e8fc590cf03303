// The vibrating molecule through its nodes: the mode count and the list
// layout, the mode nodes kept in step in every state, the description of
// the quantum-number list, the user-function variables, the project file,
// and the vibrational basis function's labels and signatures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/PopFunc.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/engine/VibPart.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/ProjectText.h"
#include "utils/Expr.h"
#include "utils/ExprTree.h"

namespace {

using Vib::TPointGroup;

struct TVibModel {
  explicit TVibModel(TPointGroup g, int32_t nModes = 0) {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    Species = TMNode::New<TSpecies>(Mix.get());
    Species->SetName("Sp");
    Mol = TMNode::New<TVibratingMolecule>(Species);
    Mol->SetName("Vib");
    Mol->SetPointGroup(g);
    Man = AddManifold("Ground");
    Mol->SetNModes(TVibratingMolecule::snModes, nModes);
  }
  TVibrationalManifold* AddManifold(const std::string& name) {
    auto* m = TMNode::New<TVibrationalManifold>(Mol);
    m->SetName(name);
    return m;
  }
  TElectronicState* AddState(TManifold* m, const std::string& name, int32_t Sym = 0,
                             int32_t S2 = 0) {
    auto* s = TMNode::New<TElectronicState>(m);
    s->SetName(name);
    s->SetSetting(TElectronicState::sSymmetry, Sym);
    s->SetSetting(TState::sS, S2);
    s->AdjustModes(true);
    return s;
  }
  TElectronicState* AddState(const std::string& name, int32_t Sym = 0, int32_t S2 = 0) {
    return AddState(Man, name, Sym, S2);
  }
  void Fixup() {
    auto e = Mix->FixupProperties();
    ASSERT_EQ(e, nullptr) << e->what();
  }
  std::unique_ptr<TMixture> Mix;
  TSpecies* Species;
  TVibratingMolecule* Mol;
  TVibrationalManifold* Man;
};

TQnoInfo Info(TQnoInfoMNode* n, int32_t ordinal) {
  return n->QnoInfo(TQnoType(ordinal));
}

std::vector<std::string> ModeNames(TElectronicState* s) {
  std::vector<std::string> r;
  for (TVibrationalMode* m : s->Modes)
    r.push_back(m->GetName());
  return r;
}

// A basis function made by hand, as the vibronic basis will make them.
std::unique_ptr<TVibrationalBasisState> Fn(TElectronicState* s, std::vector<int32_t> q,
                                           int32_t sign = 0) {
  auto b = std::make_unique<TVibrationalBasisState>(nullptr, 0, 0, 0);
  b->State = s;
  b->Qnos = std::move(q);
  b->SymmetrySign = sign;
  return b;
}

} // namespace

TEST(VibNodes, ModeCountLayoutAndLambdaOmega) {
  TVibModel m(TPointGroup::CInfinityv);
  TElectronicState* x = m.AddState("X");
  EXPECT_EQ(m.Mol->NQnos, 0);
  EXPECT_TRUE(m.Mol->ModeInfo.empty());
  m.Mol->SetNModes(TVibratingMolecule::snModes, 3);
  m.Mol->ModeInfo[2].Name = "bend";
  m.Mol->SetNModes(TVibratingMolecule::snModes, 2);
  EXPECT_EQ(x->Modes.size(), 2u);
  m.Mol->SetNModes(TVibratingMolecule::snModes, 3);
  EXPECT_EQ(ModeNames(x), (std::vector<std::string>{"v1", "v2", "v3"}));

  // Σ⁺ and Π modes: the Π mode's l follows the v entries.
  m.Mol->SetNModes(TVibratingMolecule::snModes, 2);
  x->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  m.Fixup();
  EXPECT_EQ(m.Mol->ModeInfo[1].LIndex, 2);
  EXPECT_EQ(m.Mol->ModeInfo[1].Degeneracy, 2);
  EXPECT_EQ(m.Mol->ModeInfo[0].LIndex, -1);
  EXPECT_EQ(m.Mol->NQnos, 3);
  EXPECT_FALSE(m.Mol->HasLambdaOmega);

  // A Π state, or a state with spin, in any manifold adds 2Λ and 2Ω.
  for (int32_t variant = 0; variant < 2; ++variant) {
    TVibModel n(TPointGroup::CInfinityv, 2);
    n.AddState("X");
    TVibrationalManifold* upper = n.AddManifold("Upper");
    if (variant == 0)
      n.AddState(upper, "A", 2);
    else
      n.AddState(upper, "A", 0, 2);
    n.Fixup();
    EXPECT_TRUE(n.Mol->HasLambdaOmega) << variant;
    EXPECT_EQ(n.Mol->NQnos, 4) << variant;
  }

  // Fewer modes while a fit runs: refused, nothing changed.
  ASSERT_FALSE(Global::BeginCalculation(true));
  EXPECT_EQ(Message([&] { m.Mol->SetNModes(TVibratingMolecule::snModes, 1); }),
            "Number of modes reduced during fit");
  EXPECT_EQ(m.Mol->NModes(), 2);
  EXPECT_EQ(x->Modes.size(), 2u);
  EXPECT_EQ(m.Mol->ModeInfo.size(), 2u);
  // More modes are fine during a fit.
  m.Mol->SetNModes(TVibratingMolecule::snModes, 3);
  Global::EndCalculation();
  EXPECT_EQ(x->Modes.size(), 3u);

  // A count whose list would not fit the one-byte quantum-number kinds.
  EXPECT_NE(Message([&] {
              m.Mol->SetNModes(TVibratingMolecule::snModes, 300);
            }).find("Too many vibrational quantum numbers"),
            std::string::npos);
  EXPECT_EQ(m.Mol->NModes(), 3);
}

TEST(VibNodes, AStateOfAnotherKindIsRefused) {
  // A project file can put any state under the manifold: the mode
  // protocol refuses it instead of reading it as an electronic state.
  TVibModel m(TPointGroup::C2v, 2);
  TElectronicState* x = m.AddState("X");
  TMNode::New<TLinear>(m.Man)->SetName("L");
  EXPECT_EQ(Message([&] { m.Mol->SetNModes(TVibratingMolecule::snModes, 3); }),
            "Invalid class typecast");
  EXPECT_EQ(m.Mol->NModes(), 2);
  EXPECT_EQ(x->Modes.size(), 2u);
  auto e = m.Mix->FixupProperties();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()), "Invalid class typecast");
}

TEST(VibNodes, MoleculeRules) {
  TVibModel d(TPointGroup::DInfinityh);
  EXPECT_EQ(d.Mol->AngularMomentum(5, 0), 2);
  EXPECT_EQ(d.Mol->AngularMomentum(5, 1), 5);
  EXPECT_EQ(d.Mol->SymName(5), "Piu");
  EXPECT_EQ(d.Mol->SymName(-1), "-");

  TVibModel c(TPointGroup::CInfinityv);
  ASSERT_EQ(c.Mol->GetSetting(TMolecule::sJmax), -1);
  c.Species->SetSetting(TSpecies::sJmax, -1);
  EXPECT_EQ(c.Mol->LastSym(), 10);
  c.Species->SetSetting(TSpecies::sJmax, 8);
  EXPECT_EQ(c.Mol->LastSym(), 4);
  c.Mol->SetSetting(TMolecule::sJmax, 6);
  EXPECT_EQ(c.Mol->LastSym(), 3);
  TVibModel a(TPointGroup::C2v);
  EXPECT_EQ(a.Mol->LastSym(), 3);

  // A rank-1 moment (doubled rank 2): ΔΛ ≤ 1 for a linear molecule, any
  // pair for a bent one.
  std::unique_ptr<TSphericalTransitionMoment> moment(
      TMNode::New<TSphericalTransitionMoment>(nullptr));
  ASSERT_EQ(moment->Rank, 2);
  EXPECT_TRUE(c.Mol->Allowed(moment.get(), 0, 2));
  EXPECT_FALSE(c.Mol->Allowed(moment.get(), 0, 3));
  EXPECT_TRUE(a.Mol->Allowed(moment.get(), 0, 3));

  // No moment class joins vibronic states yet; the groups skip the J
  // triangle test.
  for (TMNodeClass cls :
       {&TSphericalTransitionMoment::StaticClassInfo(), &TSpinTransitionMoment::StaticClassInfo(),
        &TOrbitalTransitionMoment::StaticClassInfo(), &TTransitionMoment::StaticClassInfo()})
    EXPECT_FALSE(c.Mol->IsValidChildClass(cls)) << cls->Name();
  EXPECT_TRUE(c.Mol->IsValidChildClass(&TVibrationalManifold::StaticClassInfo()));
  c.AddState("X");
  auto* g = TMNode::New<TTransitionMoments>(c.Mol);
  ASSERT_EQ(g->SetBraKetNameE("Ground", "Ground", nullptr), nullptr);
  ASSERT_FALSE(g->NoTriangleTest);
  c.Fixup();
  EXPECT_TRUE(g->NoTriangleTest);

  // A non-linear molecule has only its lowest J; a linear one the
  // inherited limit.
  EXPECT_EQ(a.Man->FindJMax(10, 0), 0);
  c.Mol->SetSetting(TMolecule::sJmax, -1);
  c.Man->SetSetting(TManifold::sJmax, 6);
  EXPECT_EQ(c.Man->FindJMax(10, 0), 6);
}

TEST(VibNodes, QnoInfoDescribesTheList) {
  TVibModel m(TPointGroup::CInfinityv, 3);
  TElectronicState* x = m.AddState("X");
  TElectronicState* a = m.AddState("A", 2); // Π: the list ends with 2Λ, 2Ω
  x->Mode(2)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  m.Fixup();
  struct Row {
    const char* Name;
    int32_t Min, Max, Step;
  };
  const int32_t big = 2147483647;
  const Row rows[] = {{"v1", 0, big, 1},    {"v2", 0, big, 1},        {"v3", 0, big, 1},
                      {"l3", -big, big, 1}, {"Lambda", -big, big, 1}, {"Omega", -big, big, 1},
                      {"Phase", -1, 1, 0}};
  for (int32_t k = 0; k < 7; ++k) {
    const TQnoInfo q = Info(m.Mol, 4 + k);
    EXPECT_EQ(q.Name, rows[k].Name) << k;
    EXPECT_EQ(q.Min, rows[k].Min) << k;
    EXPECT_EQ(q.Max, rows[k].Max) << k;
    EXPECT_EQ(q.Step, rows[k].Step) << k;
  }
  EXPECT_EQ(Info(m.Mol, 0).Name, "J");
  EXPECT_EQ(Info(m.Mol, 3).Name, "M");
  EXPECT_EQ(Info(m.Mol, 11).Name, "F6");

  // Renaming a mode in one state renames it in every state and in the table.
  a->Mode(2)->SetName("bend");
  EXPECT_EQ(x->Mode(2)->GetName(), "bend");
  x->AdjustModes(false);
  EXPECT_EQ(x->Mode(2)->GetName(), "bend");
  EXPECT_EQ(m.Mol->ModeInfo[2].Name, "bend");
  EXPECT_EQ(Info(m.Mol, 6).Name, "bend");
  EXPECT_EQ(Info(m.Mol, 7).Name, "lend");

  // Without electronic angular momentum the sign is the ordinal just past
  // the list, as the basis functions answer it.
  a->SetSetting(TElectronicState::sSymmetry, 0);
  m.Fixup();
  ASSERT_FALSE(m.Mol->HasLambdaOmega);
  EXPECT_EQ(Info(m.Mol, 8).Name, "Phase");
  auto f = Fn(x, {1, 2, 3, -3}, -1);
  EXPECT_EQ(f->Qno(TQnoType(8)), -1);
}

TEST(VibNodes, ModeNodesKeepInStep) {
  TVibModel m(TPointGroup::C2v, 3);
  TElectronicState* x = m.AddState("X");
  TElectronicState* a = m.AddState("A");
  m.Fixup();

  EXPECT_EQ(Message([&] { x->Mode(0)->SetName("a-b"); }),
            "Invalid character in vibrational mode name:-");
  EXPECT_EQ(x->Mode(0)->GetName(), "v1");
  x->Mode(0)->SetName("str_(\"a'\") 1");
  EXPECT_EQ(m.Mol->ModeInfo[0].Name, "str_(\"a'\") 1");
  x->Mode(0)->SetName("v1");

  // Both Symmetry settings offer the group's species from index 0.
  for (TMNode* n : std::vector<TMNode*>{x, x->Mode(0)}) {
    const int32_t i =
        n == x ? int32_t(TElectronicState::sSymmetry) : int32_t(TBaseVibrationalMode::sSymmetry);
    int32_t first = -1;
    MNodeColour::TValueNameList names = n->GetSettingsNames(i, first);
    EXPECT_EQ(first, 0);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "A1");
    EXPECT_STREQ(names[3], "B2");
    EXPECT_EQ(names[4], nullptr);
  }

  // The species is shared: set in one state, it changes in every state.
  m.Mix->SetThisModified(false);
  x->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  EXPECT_EQ(a->Mode(1)->Symmetry(), 2);
  EXPECT_TRUE(a->Mode(1)->Modified());
  EXPECT_EQ(m.Mol->ModeInfo[1].Symmetry, 2);
  EXPECT_EQ(a->Mode(1)->SettingToStr(TBaseVibrationalMode::sSymmetry), "B1");
  a->Mode(1)->SetSettingFromStr(TBaseVibrationalMode::sSymmetry, "B2");
  EXPECT_EQ(x->Mode(1)->Symmetry(), 3);
  // Above the group's last species (after a change of group, say): folded
  // at fix-up.
  x->Mode(2)->SetSetting(TBaseVibrationalMode::sSymmetry, 5);
  EXPECT_EQ(x->Mode(2)->SettingToStr(TBaseVibrationalMode::sSymmetry), "5");
  m.Fixup();
  EXPECT_EQ(a->Mode(2)->Symmetry(), 1);
  EXPECT_EQ(m.Mol->ModeInfo[2].Symmetry, 1);
  // The state's symmetry folds the same way.
  a->SetSetting(TElectronicState::sSymmetry, 5);
  m.Fixup();
  EXPECT_EQ(a->Symmetry(), 1);
  EXPECT_EQ(a->SettingToStr(TElectronicState::sSymmetry), "A2");
}

TEST(VibNodes, GlobalShiftAndSort) {
  TVibModel m(TPointGroup::C2v, 3);
  TElectronicState* x = m.AddState("X");
  TElectronicState* a = m.AddState("A");
  for (TElectronicState* s : {x, a})
    for (int32_t i = 0; i < 3; ++i)
      s->Mode(i)->SetParameter(TVibrationalMode::pOmega, (s == x ? 100 : 200) + i);
  m.Fixup();

  x->Mode(2)->GlobalShift(+1); // the last mode: nothing
  EXPECT_EQ(x->Mode(2)->GetParameter(TVibrationalMode::pOmega), 102);
  x->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 1);
  x->Mode(0)->GlobalShift(+1);
  for (TElectronicState* s : {x, a}) {
    const double base = s == x ? 100 : 200;
    EXPECT_EQ(s->Mode(0)->GetParameter(TVibrationalMode::pOmega), base + 1);
    EXPECT_EQ(s->Mode(1)->GetParameter(TVibrationalMode::pOmega), base);
    EXPECT_EQ(ModeNames(s), (std::vector<std::string>{"v1", "v2", "v3"}));
    EXPECT_EQ(s->Mode(1)->Symmetry(), 1);
    EXPECT_EQ(s->Mode(0)->Symmetry(), 0);
  }
  EXPECT_EQ(m.Mol->ModeInfo[1].Symmetry, 1);
  EXPECT_EQ(m.Mol->ModeInfo[0].Symmetry, 0);

  // Names of their own travel with the modes.
  x->Mode(0)->SetName("stretch");
  x->Mode(1)->SetName("bend");
  a->Mode(1)->GlobalShift(-1);
  for (TElectronicState* s : {x, a}) {
    EXPECT_EQ(ModeNames(s), (std::vector<std::string>{"bend", "stretch", "v3"}));
    EXPECT_EQ(s->Mode(0)->GetParameter(TVibrationalMode::pOmega), s == x ? 100 : 200);
  }

  // Species ascending, then frequency descending.
  TVibModel n(TPointGroup::C2v, 3);
  TElectronicState* y = n.AddState("X");
  const int32_t sym[] = {1, 0, 0};
  const double omega[] = {500, 1000, 2000};
  for (int32_t i = 0; i < 3; ++i) {
    y->Mode(i)->SetSetting(TBaseVibrationalMode::sSymmetry, sym[i]);
    y->Mode(i)->SetParameter(TVibrationalMode::pOmega, omega[i]);
  }
  y->Mode(0)->Sort();
  const int32_t wantSym[] = {0, 0, 1};
  const double wantOmega[] = {2000, 1000, 500};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(y->Mode(i)->Symmetry(), wantSym[i]) << i;
    EXPECT_EQ(y->Mode(i)->GetParameter(TVibrationalMode::pOmega), wantOmega[i]) << i;
  }
}

TEST(VibNodes, NewModesNucleiAndEquivalents) {
  TVibModel small(TPointGroup::C2v, 2);
  EXPECT_EQ(small.AddState("X")->Mode(1)->vMax(), 3);
  TVibModel large(TPointGroup::C2v, 4);
  TElectronicState* x = large.AddState("X");
  EXPECT_EQ(x->Mode(3)->vMax(), 0);
  // Saved as a difference from the class default of 5.
  EXPECT_NE(ProjectText(large.Mix.get()).find("vMax=\"0\""), std::string::npos);

  large.Mol->SetNNuclei(TMolecule::snNuclei, 2);
  TVibrationalMode* mode = x->Mode(0);
  const char* names[] = {"lx0", "ly0", "lz0", "lx1", "ly1", "lz1"};
  ASSERT_EQ(mode->GetNParameters(), TVibrationalMode::FirstLParameter + 5);
  for (int32_t k = 0; k < 6; ++k)
    EXPECT_EQ(mode->GetParameterNames(TVibrationalMode::FirstLParameter + k), names[k]);
  EXPECT_EQ(large.Mol->Masses.size(), 2u);
  ASSERT_EQ(x->Nuclei.size(), 2u);
  EXPECT_EQ(x->NameNucleusXYZ(3), x->Nuclei[0]->GetName() + "z");
  EXPECT_EQ(x->NameNucleusXYZ(4), x->Nuclei[1]->GetName() + "x");
  large.Mol->SetNNuclei(TMolecule::snNuclei, 1);
  EXPECT_EQ(mode->GetNParameters(), TVibrationalMode::FirstLParameter + 2);
  EXPECT_EQ(x->NameMode(4), "v4");
  EXPECT_EQ(x->NameMode(5), "Rx");
  EXPECT_EQ(x->NameMode(8), "Tx");

  const Vib::TVibPertEquiv xo = x->Mode(2)->PertEquiv(TVibrationalMode::pxOmega);
  EXPECT_EQ(xo.Op, Vib::TVibrationalOperator::x);
  EXPECT_EQ(xo.Powers, (std::vector<int32_t>{0, 0, 2, 0}));
  EXPECT_TRUE(x->Mode(2)->PertEquiv(TVibrationalMode::pgll).Powers.empty());
  // The Renner-Teller term: the (2Λ)-th power of the degenerate mode's
  // ladder coordinate, Λ the electronic state's, as its element; none for a
  // non-degenerate mode or a Σ state, where the term has no element.
  struct TEps {
    int32_t StateSym, Mode;
    std::vector<int32_t> Powers;
  };
  for (const TEps& c : {TEps{2, 1, {0, -2}}, TEps{3, 1, {0, -4}}, TEps{2, 0, {}}, TEps{0, 1, {}}}) {
    TVibModel lin(TPointGroup::CInfinityv, 2);
    TElectronicState* y = lin.AddState("X", c.StateSym);
    y->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
    const Vib::TVibPertEquiv eps = y->Mode(c.Mode)->PertEquiv(TVibrationalMode::pepsOmega);
    EXPECT_EQ(eps.Powers, c.Powers) << c.StateSym << " " << c.Mode;
    if (!c.Powers.empty()) {
      EXPECT_EQ(eps.Op, Vib::TVibrationalOperator::q);
    }
  }
}

TEST(VibNodes, ShowAllQnosHidesEmptyModes) {
  TVibModel m(TPointGroup::C2v, 2);
  m.Mol->SetFlag(TVibratingMolecule::sShowAllQnos, false);
  TElectronicState* x = m.AddState("X");
  TElectronicState* a = m.AddState("A");
  for (TElectronicState* s : {x, a})
    for (int32_t i = 0; i < 2; ++i)
      s->Mode(i)->SetSetting(TVibrationalMode::svMax, 0);
  a->Mode(1)->SetSetting(TVibrationalMode::svMax, 2);
  m.Fixup();
  EXPECT_FALSE(m.Mol->ModeInfo[0].Show);
  EXPECT_TRUE(m.Mol->ModeInfo[1].Show);
  EXPECT_EQ(Fn(x, {0, 1})->VibLabel(), "1");
}

TEST(VibNodes, UserFunctionVariables) {
  TVibModel m(TPointGroup::C2v, 3);
  TElectronicState* x = m.AddState("X");
  m.Fixup();
  std::unique_ptr<TMNodeExprVars> f(TMNode::New<TMNodeExprVars>(nullptr));
  std::vector<TVariable*> vars;
  m.Mol->SetupStateFunctionVariables(f.get(), vars);
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0]->Name, "v3");
  // The first two entries are the generic A and B variables.
  EXPECT_EQ(Info(m.Mol, int32_t(TQnoType::qtA)).Name, "v1");
  EXPECT_EQ(Info(m.Mol, int32_t(TQnoType::qtB)).Name, "v2");
  auto b = Fn(x, {4, 5, 6});
  m.Mol->SetStateFunctionVariables(f.get(), vars, b.get());
  EXPECT_EQ(vars[0]->GetValue(), 6);

  std::unique_ptr<TMNodeExprVars> t(TMNode::New<TMNodeExprVars>(nullptr));
  std::vector<TVariable*> tv;
  m.Mol->SetupTransitionFunctionVariables(t.get(), tv);
  ASSERT_EQ(tv.size(), 2u);
  EXPECT_EQ(tv[0]->Name, "'v3");
  EXPECT_EQ(tv[1]->Name, "\"v3");
  auto lower = Fn(x, {0, 0, 1});
  m.Mol->SetTransitionFunctionVariables(t.get(), tv, b.get(), lower.get(), 1, 1);
  EXPECT_EQ(tv[0]->GetValue(), 6);
  EXPECT_EQ(tv[1]->GetValue(), 1);

  // With nuclei the function layer's own inputs take the intermediate F
  // places: a population formula of a triatomic gets every name once.
  m.Mol->SetNNuclei(TMolecule::snNuclei, 3);
  m.Mol->SetNModes(TVibratingMolecule::snModes, 5);
  m.Fixup();
  std::unique_ptr<TCustomPopulationFunction> pop(TMNode::New<TCustomPopulationFunction>(m.Man));
  pop->SetupVariables();
  for (const char* name : {"v1", "v2", "v3", "v4", "v5"})
    EXPECT_GE(pop->Variables()->IndexOf(name), 0) << name;
  std::vector<TVariable*> own;
  m.Mol->SetupStateFunctionVariables(f.get(), own);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0]->Name, "v5");

  // Fewer than two entries: nothing bound.
  TVibModel one(TPointGroup::C2v, 1);
  one.AddState("X");
  one.Fixup();
  std::unique_ptr<TMNodeExprVars> g(TMNode::New<TMNodeExprVars>(nullptr));
  std::vector<TVariable*> none{nullptr};
  one.Mol->SetupStateFunctionVariables(g.get(), none);
  EXPECT_TRUE(none.empty());
  one.Mol->SetupTransitionFunctionVariables(g.get(), none);
  EXPECT_TRUE(none.empty());
}

TEST(VibNodes, ProjectFileRoundTrip) {
  TVibModel m(TPointGroup::DInfinityh, 4);
  TElectronicState* x = m.AddState("X");
  TVibrationalManifold* upper = m.AddManifold("Upper");
  TElectronicState* a = m.AddState(upper, "A", 4, 2); // Πg, S = 1
  const char* names[] = {"sym", "anti", "bend", "v4"};
  for (int32_t i = 0; i < 3; ++i)
    x->Mode(i)->SetName(names[i]);
  x->Mode(2)->SetSettingFromStr(TBaseVibrationalMode::sSymmetry, "Piu");
  x->Mode(1)->SetSettingFromStr(TBaseVibrationalMode::sSymmetry, "Sigma+u");
  for (TElectronicState* s : {x, a})
    for (int32_t i = 0; i < 4; ++i) {
      TVibrationalMode* mode = s->Mode(i);
      for (int32_t p = TVibrationalMode::pOmega; p <= TVibrationalMode::pepsOmega; ++p)
        mode->SetParameter(p, 1000.0 * (i + 1) + p + (s == a ? 0.5 : 0));
      mode->SetSetting(TVibrationalMode::svMin, 1);
      mode->SetSetting(TVibrationalMode::svMax, 4 + i);
    }
  m.Mol->SetNNuclei(TMolecule::snNuclei, 1);
  x->Mode(0)->SetParameter(TVibrationalMode::FirstLParameter + 2, 0.25); // lz0
  x->Mode(3)->GlobalShift(-1);
  m.Fixup();
  ASSERT_TRUE(m.Mol->HasLambdaOmega);
  const std::string text = ProjectText(m.Mix.get());
  EXPECT_NE(text.find("Symmetry=\"Piu\""), std::string::npos) << text;
  EXPECT_NE(text.find("Name=\"bend\""), std::string::npos) << text;

  auto back = ProjectFromText(text);
  ASSERT_EQ(back->FixupProperties(), nullptr);
  EXPECT_EQ(ProjectText(back.get()), text);
  auto* mol = dynamic_cast<TVibratingMolecule*>(back->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  ASSERT_EQ(mol->ModeInfo.size(), m.Mol->ModeInfo.size());
  for (size_t i = 0; i < mol->ModeInfo.size(); ++i) {
    const Vib::TModeInfo &p = m.Mol->ModeInfo[i], &q = mol->ModeInfo[i];
    EXPECT_EQ(q.Name, p.Name) << i;
    EXPECT_EQ(q.Symmetry, p.Symmetry) << i;
    EXPECT_EQ(q.LIndex, p.LIndex) << i;
    EXPECT_EQ(q.Degeneracy, p.Degeneracy) << i;
    EXPECT_EQ(q.Show, p.Show) << i;
  }
  EXPECT_EQ(mol->NQnos, m.Mol->NQnos);
  auto* y = dynamic_cast<TElectronicState*>(mol->GetManifold(0)->GetState(0));
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->Mode(0)->GetParameterByName("lz0"), 0.25);
  // Default names stay by position; the species went with the mode.
  EXPECT_EQ(mol->ModeInfo[2].Name, "bend");
  EXPECT_EQ(mol->ModeInfo[3].Name, "v4");
  EXPECT_EQ(mol->ModeInfo[3].Symmetry, 5);
  EXPECT_EQ(mol->ModeInfo[3].LIndex, 4);
}

TEST(VibNodes, BasisLabels) {
  TVibModel m(TPointGroup::CInfinityv, 3);
  TElectronicState* x = m.AddState("X");
  x->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 3); // Δ
  m.Fixup();
  ASSERT_EQ(m.Mol->ModeInfo[1].LIndex, 3);
  auto f = Fn(x, {1, 2, 0, -2});
  EXPECT_EQ(f->VibLabel(), "1,2(-2),0");
  EXPECT_EQ(f->VibLabelKey(), "v1,v2(l2),v3+-");
  EXPECT_EQ(f->StateLabel(TQuantumNumberFormat::qftJ), "X 1,2(-2),0"); // one manifold
  EXPECT_EQ(f->StateLabelKey(), "Name v1,v2(l2),v3+-");
  auto g = Fn(x, {0, 1, 0, 1}, +1);
  EXPECT_EQ(f->TxName(f.get(), g.get()), "(1,2(-2),0)-(0,1(1),0+)");
  EXPECT_EQ(f->TxNameKey(f.get(), g.get()), "(v1,v2(l2),v3+-)-(v1,v2(l2),v3+-)");
  // Qno: the list, the sign just past it, the inherited J below.
  EXPECT_EQ(g->Qno(TQnoType(4 + 3)), 1);
  EXPECT_EQ(g->Qno(TQnoType(4 + 4)), 1);
  g->J = 1;
  EXPECT_EQ(g->Qno(TQnoType::qtJ), 1);

  // Nothing shown, Λ and Ω carried: 2Π (Ω in the project's format).
  TVibModel p(TPointGroup::CInfinityv, 1);
  p.Mol->SetFlag(TVibratingMolecule::sShowAllQnos, false);
  TElectronicState* a = p.AddState("A", 2, 1);
  a->Mode(0)->SetSetting(TVibrationalMode::svMax, 0);
  p.Fixup();
  ASSERT_TRUE(p.Mol->HasLambdaOmega);
  ASSERT_FALSE(p.Mol->ModeInfo[0].Show);
  EXPECT_EQ(Fn(a, {0, 2, 1})->VibLabel(), "[+,0.5]");
  EXPECT_EQ(Fn(a, {0, -2, -1}, -1)->VibLabel(), "[-,-0.5]-");
  EXPECT_EQ(Fn(a, {0, 2, 1})->VibLabelKey(), "[Lambda,Omega]+-");
  p.Mix->SetQuantumNumberFormat(TQuantumNumberFormat::qft2J);
  EXPECT_EQ(Fn(a, {0, 2, 3})->VibLabel(), "[+,3]");
  // A Σ state with no spin beside a Π state: nothing, not even "0".
  TVibModel r(TPointGroup::CInfinityv, 1);
  r.Mol->SetFlag(TVibratingMolecule::sShowAllQnos, false);
  TElectronicState* pi = r.AddState("P", 2);
  TVibrationalManifold* second = r.AddManifold("Upper");
  TElectronicState* s0 = r.AddState(second, "S0");
  for (TElectronicState* s : {pi, s0})
    s->Mode(0)->SetSetting(TVibrationalMode::svMax, 0);
  r.Fixup();
  ASSERT_TRUE(r.Mol->HasLambdaOmega);
  EXPECT_EQ(Fn(s0, {0, 0, 0})->VibLabel(), "");
  EXPECT_EQ(Fn(pi, {0, 2, 2})->VibLabel(), "[+]");
  // Two manifolds: the manifold's name first.
  EXPECT_EQ(Fn(s0, {0, 0, 0}, 1)->StateLabel(TQuantumNumberFormat::qftJ), "Upper S0 +");

  TVibModel q(TPointGroup::C2v, 1);
  q.Mol->SetFlag(TVibratingMolecule::sShowAllQnos, false);
  TElectronicState* y = q.AddState("X");
  y->Mode(0)->SetSetting(TVibrationalMode::svMax, 0);
  q.Fixup();
  EXPECT_EQ(Fn(y, {0})->VibLabel(), "0");
  EXPECT_EQ(Fn(y, {0})->VibLabelKey(), "v+-");
}

TEST(VibNodes, SignaturesAndSymbolicVariables) {
  TVibModel m(TPointGroup::CInfinityv, 2);
  TElectronicState* a = m.AddState("A", 2, 1);
  a->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  m.Fixup();
  ASSERT_EQ(m.Mol->NQnos, 5); // v1, v2, l2, 2Λ, 2Ω
  auto bra = Fn(a, {2, 1, 1, 2, 3});
  auto ket = Fn(a, {1, 1, 1, 2, 1});
  EXPECT_EQ(bra->MakeSignedSignature(-1, ket.get(), +1),
            (TIntegerArray{1, 0, -2, (-2 - 2) / 2, (-3 - 1) / 2}));
  EXPECT_EQ(bra->MakeSignedSignature(+1, ket.get(), +1), (TIntegerArray{1, 0, 0, 0, 1}));
  EXPECT_EQ(bra->MakeSignature(ket.get()), (TIntegerArray{1, 0, 0, 0, 1}));

  bra->SetSignedSymbolicVariables(ket.get(), -1);
  EXPECT_EQ(Vib::VVariable(0)->Variable()->GetValue(), 1);
  EXPECT_EQ(Vib::VVariable(1)->Variable()->GetValue(), 1);
  EXPECT_EQ(Vib::LVariable(1)->Variable()->GetValue(), -1);
  EXPECT_EQ(Vib::ELambda()->Variable()->GetValue(), -1);
  EXPECT_EQ(Vib::EOmega()->Variable()->GetValue(), -0.5);
  EXPECT_NE(bra->SymbolicVariableValues().find("Lambda"), std::string::npos);
}

TEST(VibNodes, TwelveModesDescribeEveryOrdinal) {
  // Ethylene-sized: twelve modes and no degenerate ones, so the list and
  // the sign run past the fifteen named kinds.
  TVibModel m(TPointGroup::D2h, 12);
  TElectronicState* x = m.AddState("X");
  m.Fixup();
  ASSERT_EQ(m.Mol->NQnos, 12);
  std::vector<int32_t> q;
  for (int32_t i = 0; i < 12; ++i)
    q.push_back(i % 4);
  auto f = Fn(x, q, -1);
  for (int32_t k = 0; k < 12; ++k) {
    EXPECT_EQ(Info(m.Mol, 4 + k).Name, "v" + std::to_string(k + 1));
    EXPECT_EQ(f->Qno(TQnoType(4 + k)), k % 4);
  }
  EXPECT_EQ(Info(m.Mol, 16).Name, "Phase");
  EXPECT_EQ(f->Qno(TQnoType(16)), -1);
  // The species and the mixture merge the descriptions of their molecules:
  // every ordinal through the checked names, never past the table.
  for (int32_t k = 0; k <= 255; ++k) {
    EXPECT_FALSE(Info(m.Species, k).Name.empty()) << k;
    EXPECT_FALSE(m.Mix->QnoInfo(TQnoType(k)).Name.empty()) << k;
  }
  EXPECT_EQ(m.Mix->QnoInfo(TQnoType(15)).Name, "v12");
  EXPECT_EQ(f->VibLabel(), "0,1,2,3,0,1,2,3,0,1,2,3-");
}

TEST(VibNodes, BandIntensitiesWaitForTheFranckCondonMoment) {
  TVibModel m(TPointGroup::C2v, 1);
  TElectronicState* x = m.AddState("X");
  m.Fixup();
  auto f = Fn(x, {0});
  int32_t component = 0;
  EXPECT_EQ(Message([&] {
              x->RotationalTransitionMatrixElement(f.get(), f.get(), 1, 1, nullptr, 0, component);
            }),
            "Not Yet Implemented");
}

// A molecule's partition function corrected by a separate vibrational model
// is saved with that model below it and read back whole: the vibrating
// molecule is the partition function's one child class.
TEST(VibNodes, AVibrationalPartitionFunctionKeepsItsModelInTheProjectFile) {
  TVibModel host(TPointGroup::C2v, 1);
  host.AddState("X");
  auto* f = TMNode::New<TVibrationalPartitionFunction>(host.Mol);
  f->SetName("Qvib");
  auto* vib = TMNode::New<TVibratingMolecule>(f);
  vib->SetName("Model");
  vib->SetPointGroup(TPointGroup::CInfinityv);
  auto* man = TMNode::New<TVibrationalManifold>(vib);
  man->SetName("Ground");
  vib->SetNModes(TVibratingMolecule::snModes, 2);
  host.AddState(man, "X");
  host.Fixup();
  EXPECT_EQ(f->VibratingMolecule, vib);
  EXPECT_TRUE(MNode::CanBeChildOf(&TVibratingMolecule::StaticClassInfo(), f));
  EXPECT_FALSE(MNode::CanBeChildOf(&TVibrationalManifold::StaticClassInfo(), f));

  const std::string text = ProjectText(host.Mix.get());
  auto back = ProjectFromText(text);
  ASSERT_EQ(back->FixupProperties(), nullptr);
  EXPECT_EQ(ProjectText(back.get()), text);
  TMNode* mol = back->GetSpecies(0)->GetItem(0);
  TVibrationalPartitionFunction* g = nullptr;
  for (int32_t i = 0; i < mol->Count() && !g; ++i)
    g = dynamic_cast<TVibrationalPartitionFunction*>(mol->GetItem(i));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Count(), 1);
  EXPECT_NE(dynamic_cast<TVibratingMolecule*>(g->VibratingMolecule), nullptr);
}
