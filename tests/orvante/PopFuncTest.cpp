// Formulas that replace populations, widths and line shapes: their inputs for
// a level of the rotor kind, what they replace, where they may stand, and the
// rule of one active formula per node.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/PopFunc.h"
#include "orvante/engine/TranFunc.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/node/MNodeRegistry.h"
#include "tests/orvante/RotorModel.h"

namespace {

// The owner decides where the formula applies, since the new node becomes its child. The returned
// pointer is the node itself, so a test that deletes it also takes the formula off the owner.
template <class T> T* AddFunction(TMNode* owner, const std::string& text) {
  auto* f = TMNode::New<T>(owner);
  f->SetText(text);
  return f;
}

// The block holds a single level with energy 10, and levels count from 1, so every call on it
// passes index 1. The rotor must pass its fix-up before the block is built on its manifold.
class PopFuncTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    ASSERT_EQ(r.Fixup(), nullptr);
    // J = 2 (doubled 4): one level.
    block = BlockWithEnergies(r.Man, 4, 0, {10});
  }
  TRotorModel r;
  std::unique_ptr<TEigenvalues> block;
};

} // namespace

TEST_F(PopFuncTest, PopulationAndWidthReplaceTheValueSoFar) {
  auto* p = AddFunction<TCustomPopulationFunction>(r.Man, "2*Result + J + Index");
  double f = 3;
  std::unique_ptr<Exception> problem;
  p->Population(f, block.get(), 1, r.Sim(), problem, 0);
  // Result enters as 3, J reads 2 although the block stores the doubled value 4, and Index is 1,
  // which gives 9.
  EXPECT_EQ(f, 3 * 2 + 2 + 1);
  EXPECT_EQ(problem, nullptr);

  struct TCase {
    const char* text;
    double factor;
  } cases[] = {{"Result", 1}, {"2*Result", 2}};
  for (const TCase& c : cases) {
    auto* w = AddFunction<TCustomWidthFunction>(r.State, c.text);
    // These widths and their doubles are exact in binary, so plain equality holds. Zero is
    // included because it must stay zero under both formulas.
    for (double width : {0.0, 0.125, 3.5}) {
      double x = width;
      w->Width(x, block.get(), 1);
      EXPECT_EQ(x, c.factor * width) << c.text;
    }
    // Taking the node away before the next case leaves the state with one width formula at a time.
    delete w;
  }
}

TEST_F(PopFuncTest, LineShapeSeesXAndTheLevel) {
  auto* l = AddFunction<TCustomLineshapeFunction>(r.State, "x*E + J + MJ + Symmetry + Width");
  // The vector counts from 1 like the levels and needs one element per level, here one. It is
  // filled before PrepareLineshape, so that Width can read 0.25.
  block->Widths = std::make_unique<TColumnVector>(1);
  block->Widths->SetValue(1, 0.25);
  // LineshapeValue receives only x, so E, J, MJ, Symmetry and Width have to be set for the level
  // here. With E = 10 the value at x = 0.5 is 5 + 2 + 2 + 0 + 0.25 = 9.25.
  l->PrepareLineshape(block.get(), 1);
  EXPECT_EQ(l->LineshapeValue(0.5), 0.5 * 10 + 2 + 2 + 0 + 0.25);
  EXPECT_EQ(l->LineshapeValue(-1), -10 + 4.25);
  // Boltzmann's constant in the model's unit, set once.
  auto* k = AddFunction<TCustomLineshapeFunction>(r.Man, "kB");
  k->PrepareLineshape(block.get(), 1);
  EXPECT_DOUBLE_EQ(k->LineshapeValue(0), r.Man->BoltzmannConstant());
}

TEST_F(PopFuncTest, OneActiveFunctionAndWhereTheyStand) {
  auto* a = AddFunction<TCustomWidthFunction>(r.State, "Result");
  a->SetName("W1");
  // The lookup names the base class and still finds the custom formula derived from it.
  EXPECT_EQ(MNodeExpr::ActiveMNodeExpr(r.State, &TWidthFunction::StaticClassInfo()), a);
  AddFunction<TCustomWidthFunction>(r.State, "2*Result");
  try {
    MNodeExpr::ActiveMNodeExpr(r.State, &TWidthFunction::StaticClassInfo());
    FAIL();
  } catch (const EReportException& e) {
    // rfind from position 0 succeeds only if the message begins with this text; what follows it is
    // left open.
    EXPECT_EQ(e.Message.rfind("Multiple Active ", 0), 0u) << e.Message;
  }

  using MNode::CanBeChildOf;
  EXPECT_TRUE(CanBeChildOf(&TCustomPopulationFunction::StaticClassInfo(), r.Man));
  EXPECT_FALSE(CanBeChildOf(&TCustomPopulationFunction::StaticClassInfo(), r.State));
  for (const TClassInfo* c :
       {&TCustomWidthFunction::StaticClassInfo(), &TCustomLineshapeFunction::StaticClassInfo()}) {
    EXPECT_TRUE(CanBeChildOf(c, r.State)) << c->Name();
    EXPECT_FALSE(CanBeChildOf(c, r.Man)) << c->Name();
  }
  // Tables under a function serve its formula.
  EXPECT_TRUE(CanBeChildOf(&TTable::StaticClassInfo(), a));
  auto* t = TMNode::New<TTable>(a);
  t->SetName("Tw");
  t->LoadFromText("2 0.5\n");
  // The formula calls the table by its node name. J = 2 picks the row "2 0.5", so a width of 4
  // becomes 4 * 0.5 = 2.
  a->SetText("Result*Tw(J)");
  double w = 4;
  a->Width(w, block.get(), 1);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(a->HelpOnSetting(1), "If true, use this to calculate the width of each level");
}

TEST_F(PopFuncTest, WorkersSetTheirOwnLevelInputs) {
  auto* w = AddFunction<TCustomWidthFunction>(r.State, "2*Result + J");
  auto odd = BlockWithEnergies(r.Man, 6, 1, {30}); // J = 3
  OVWork::StartWorkers(2);
  w->PrepareForThreads();
  // Both jobs evaluate the same formula node at once, each with its own level. The right answers
  // are 2 * 0.5 + 2 = 3 and 2 * 4 + 3 = 11; an input shared between threads could mix J = 2 with J
  // = 3.
  struct TJob : TInterlockedComponent {
    TCustomWidthFunction* f = nullptr;
    TEigenvalues* block = nullptr;
    double width = 0, j = 0;
    std::atomic<bool> done{false};
    void DoMake(uintptr_t) override {
      for (int i = 0; i < 2000; ++i) {
        double x = width;
        f->Width(x, block, 1);
        // A single wrong value ends the job with done still false, which the test sees after
        // waiting.
        if (x != 2 * width + j) return;
      }
      done = true;
    }
    bool HasCorrectAttributes(uintptr_t) override { return done.load(); }
  };
  TJob a, b;
  a.f = b.f = w;
  a.block = block.get();
  a.width = 0.5;
  a.j = 2;
  b.block = odd.get();
  b.width = 4;
  b.j = 3;
  a.Make(false, 0);
  b.Make(false, 0);
  // Both jobs live on this stack frame, so they must finish before their flags are judged and
  // before they go out of scope.
  a.WaitFor();
  b.WaitFor();
  EXPECT_TRUE(a.done.load());
  EXPECT_TRUE(b.done.load());
  OVWork::StartWorkers(0);
}

namespace {

std::vector<std::string> Names(const TMNodeExprVars* f) {
  std::vector<std::string> r;
  for (int i = 0; i < f->Variables()->Count(); ++i)
    r.push_back(f->Variables()->GetObjects(i)->Name);
  std::sort(r.begin(), r.end());
  return r;
}

bool Has(const TMNodeExprVars* f, const std::string& name) {
  // Whole names are compared, so "Kl" does not count as "K".
  const auto n = Names(f);
  return std::find(n.begin(), n.end(), name) != n.end();
}

} // namespace

TEST(PopFuncQnoTest, SymmetricTopLevelsGiveTheirKAndTheSetFollowsTheNuclei) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TSymmetricMolecule>(species);
  mol->SetName("Top");
  mol->SetFlag(TMolecule::sJAdjustSym, false);
  auto* man = TMNode::New<TSymmetricManifold>(mol);
  auto* top = TMNode::New<TSymmetricTop>(man);
  const double B = 1.3, C = 2.1; // prolate, rigid
  top->SetParameter(TSymmetricTop::pB, B);
  top->SetParameter(TSymmetricTop::pC, C);
  // The factor 1000 keeps the two inputs apart: any nonzero Kl would shift the result far from K,
  // so the check below also demands Kl = 0 for these levels.
  auto* p = AddFunction<TCustomPopulationFunction>(man, "K + 1000*Kl");
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  // "|K|" is named without its bars.
  EXPECT_TRUE(Has(p, "K"));
  EXPECT_TRUE(Has(p, "Kl"));
  EXPECT_FALSE(Has(p, "F1"));
  int32_t n = 0;
  for (int32_t J = 0; J <= 6; ++J)
    for (int32_t s = 0; s <= mol->LastSym(); ++s) {
      TEigenvalues* e =
          man->Eigenvalues(2 * J, s, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                           true, TPrintLevel::plNone, nullptr, true, 0, true);
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        // The rigid prolate top: E = B J(J+1) + (C - B) K^2, so K from the energy.
        const double K = std::sqrt(std::max(0.0, (e->GetEnergy(i) - B * J * (J + 1)) / (C - B)));
        double f = 1;
        std::unique_ptr<Exception> problem;
        p->Population(f, e, i, nullptr, problem, 0);
        EXPECT_NEAR(f, std::round(K), 1e-12) << J << " " << s << " " << i;
        EXPECT_NEAR(K, std::round(K), 1e-9);
        ++n;
      }
    }
  // Without this count the test would pass even if every block were empty.
  EXPECT_GT(n, 20);
  // Two nuclei add the intermediate F1; none removes it again.
  mol->SetSetting(TMolecule::snNuclei, 2);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  ASSERT_EQ(p->CheckVariables(), nullptr);
  EXPECT_TRUE(Has(p, "F1"));
  mol->SetSetting(TMolecule::snNuclei, 0);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  ASSERT_EQ(p->CheckVariables(), nullptr);
  EXPECT_FALSE(Has(p, "F1"));
  EXPECT_EQ(p->QnoVariables.size(), 2u);
  // A transition function has one set per level.
  auto* t = AddFunction<TCustomTransitionFunction>(mol, "Value*K'");
  ASSERT_EQ(t->CheckVariables(), nullptr);
  for (const char* name : {"K'", "Kl'", "K\"", "Kl\""})
    EXPECT_TRUE(Has(t, name)) << name;
}

TEST(PopFuncQnoTest, RenamedInputsStayFoundAndRemovedOnesGo) {
  TRotorModel r;
  Startup::InitOrvante();
  ASSERT_EQ(r.Fixup(), nullptr);
  auto* w = AddFunction<TCustomWidthFunction>(r.State, "Result");
  ASSERT_EQ(w->CheckVariables(), nullptr);
  ASSERT_FALSE(w->QnoVariables.empty());
  TVariable* v = w->QnoVariables[0].Variable;
  w->RenameVariable(v, "Zeta");
  int i;
  ASSERT_TRUE(w->Variables()->Find("Zeta", i));
  // Renaming keeps the same variable object, so pointers held in QnoVariables remain valid.
  EXPECT_EQ(w->Variables()->GetObjects(i), v);
  EXPECT_THROW(w->RenameVariable(v, "Result"), EReportException);
  // A name already taken is refused, and the variable keeps the name it had.
  EXPECT_EQ(v->Name, "Zeta");
  // A new parse gives the molecule's name back.
  ASSERT_EQ(w->CheckVariables(), nullptr);
  EXPECT_EQ(v->Name, "A");
  const int count = w->Variables()->Count();
  w->RemoveVariable(w->QnoVariables.back().Variable);
  // RemoveVariable takes the variable out of the formula's list; the caller drops the matching
  // entry here so that none refers to a removed variable.
  w->QnoVariables.pop_back();
  EXPECT_EQ(w->Variables()->Count(), count - 1);
  EXPECT_EQ(w->Compiled, nullptr);
  // And the next parse makes it again.
  ASSERT_EQ(w->CheckVariables(), nullptr);
  EXPECT_EQ(w->Variables()->Count(), count);
}
