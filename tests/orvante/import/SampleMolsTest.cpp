// The File > New sample models: what each builds through the document, and
// that each simulates at once, the linear sample against the closed form of
// a 1Sigma-1Sigma band and of a rigid rotor with centrifugal distortion.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "orvante/app/Main.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/SampleMols.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "tests/orvante/ShellFixture.h"
#include "wutils/Prompts.h"

namespace {

// One row of expectations for one sample and one flag value. An Origin of 0 doubles as the mark
// for a model with a single state, so a row cannot describe an upper state that lies at 0.
struct TSampleCase {
  const char* Kind;
  TSampleProc Proc;
  bool Pure;
  // Counted in whole units of J, whereas the species setting holds 2J: 100 here is compared with
  // 200.
  int32_t Jmax;
  const char* MoleculeClass;
  const char* MoleculeName;
  const char* ManifoldClass;
  const char* StateClass;
  const char* MomentClass;
  double Origin; // of the upper state; 0: one state only
  // The simulation range; NaN: left at the default.
  double Fmin, Fmax;
};

// Stands for "no value" in the range columns, where 0 would be a real limit. NaN is unequal even
// to itself, so it has to be recognised with std::isnan and not with ==.
const double kNaN = std::nan("");

// A null node gives "(none)", so a failed lookup shows up as a readable mismatch of names instead
// of a null dereference.
std::string ClassOf(const TMNode* n) {
  return n ? n->ClassName() : std::string("(none)");
}

// The order of the members matters: scoped takes prompts, so prompts has to be constructed first.
// Destruction runs the other way, so the document goes while the scripted prompts are still in
// place.
class SampleMolsTest : public testing::Test {
protected:
  void SetUp() override { Startup::InitOrvante(); }
  // Builds a sample through the document and returns the document's own mixture, which the caller
  // must not delete. Clearing the modified flag first lets one test call this repeatedly, even
  // after it has edited parameters of the previous model. Take node pointers afresh after each
  // call.
  TMixture* Make(const TSampleProc& proc, bool pure) {
    // A changed model would be kept unless the user agrees to lose it.
    if (doc.Mixture()) doc.Mixture()->SetThisModified(false);
    doc.AddSampleMixture(proc, pure);
    return doc.Mixture();
  }
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
};

// Each row is checked from the top of the tree down: mixture, species, molecule, manifolds with
// their states, the moment that joins them, and last the simulation range. A failed ASSERT leaves
// the whole test, so the rows after it are then not run.
TEST_F(SampleMolsTest, EachSampleBuildsItsModel) {
  using namespace SampleMols;
  const TSampleCase cases[] = {
      {"linear", AddSampleLinearMolecule, false, 100, "TLinearMolecule", "LinearMolecule",
       "TLinearManifold", "TLinear", "TSphericalTransitionMoment", 1000, kNaN, kNaN},
      {"linear", AddSampleLinearMolecule, true, 100, "TLinearMolecule", "LinearMolecule",
       "TLinearManifold", "TLinear", "TSphericalTransitionMoment", 0, kNaN, kNaN},
      {"asymmetric", AddSampleAsymmetricTop, false, 60, "TAsymmetricMolecule", "AsymmetricTop",
       "TAsymmetricManifold", "TAsymmetricTop", "TCartesianTransitionMoment", 2000, 1900, 2100},
      {"asymmetric", AddSampleAsymmetricTop, true, 60, "TAsymmetricMolecule", "AsymmetricTop",
       "TAsymmetricManifold", "TAsymmetricTop", "TCartesianTransitionMoment", 0, 0.001, 2500000},
      {"symmetric", AddSampleSymmetricTop, false, 120, "TSymmetricMolecule", "SymmetricTop",
       "TSymmetricManifold", "TSymmetricTop", "TSphericalTransitionMoment", 1500, 1440, 1560},
      {"symmetric", AddSampleSymmetricTop, true, 120, "TSymmetricMolecule", "SymmetricTop",
       "TSymmetricManifold", "TSymmetricTop", "TSphericalTransitionMoment", 0, kNaN, 1560},
  };
  // The defaults are read from an untouched mixture, so the rows with NaN limits stay right if the
  // default range changes.
  std::unique_ptr<TMixture> fresh(TMNode::New<TMixture>(nullptr));
  const double defaultFmin = fresh->GetSimulation(0)->GetParameter(TSimulation::pFmin);
  const double defaultFmax = fresh->GetSimulation(0)->GetParameter(TSimulation::pFmax);
  for (const TSampleCase& c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + (c.Pure ? " pure rotational" : " two states"));
    TMixture* m = Make(c.Proc, c.Pure);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetName(), "Sample");
    EXPECT_EQ(m->GetEUnits(), c.Pure ? TResonanceUnits::MHz : TResonanceUnits::cm1);
    // Make clears the flag only on the model that was there before, so this checks that building
    // the sample does not itself leave the new one marked as changed.
    EXPECT_FALSE(m->Modified());
    ASSERT_EQ(m->Count() > 0, true);
    TSpecies* sp = m->GetSpecies(0);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->GetName(), "Species");
    EXPECT_EQ(sp->GetSetting(TSpecies::sJmax), 2 * c.Jmax);
    ASSERT_EQ(sp->Count(), 1);
    TMNode* mol = sp->GetItem(0);
    EXPECT_EQ(ClassOf(mol), c.MoleculeClass);
    EXPECT_EQ(mol->GetName(), c.MoleculeName);

    TMNode* ground = mol->ComponentWithName("Ground", &TMNode::StaticClassInfo(), nullptr, false);
    TMNode* excited = mol->ComponentWithName("Excited", &TMNode::StaticClassInfo(), nullptr, false);
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ClassOf(ground), c.ManifoldClass);
    EXPECT_TRUE(ground->GetFlag(TManifold::sInitial));
    // The limited search is asserted for the linear rows only; the other kinds leave that flag
    // unchecked.
    const bool linear = std::string(c.Kind) == "linear";
    if (linear) {
      EXPECT_TRUE(ground->GetFlag(TManifold::sLimitSearch));
    }
    ASSERT_EQ(ground->Count(), 1);
    EXPECT_EQ(ClassOf(ground->GetItem(0)), c.StateClass);
    EXPECT_EQ(ground->GetItem(0)->GetName(), "v=0");
    // A state gets its class's defaults: a rotational constant to work with.
    EXPECT_GT(ground->GetItem(0)->GetParameterByName("B"), 0);
    // With one state the moment joins v=0 to itself. Starting from ground lets the Bra and Ket
    // checks below serve both kinds of row without a branch.
    TMNode* upper = ground;
    if (c.Origin == 0) {
      EXPECT_EQ(excited, nullptr);
    } else {
      ASSERT_NE(excited, nullptr);
      upper = excited;
      EXPECT_EQ(ClassOf(excited), c.ManifoldClass);
      EXPECT_FALSE(excited->GetFlag(TManifold::sInitial));
      if (linear) {
        EXPECT_TRUE(excited->GetFlag(TManifold::sLimitSearch));
      }
      ASSERT_EQ(excited->Count(), 1);
      EXPECT_EQ(excited->GetItem(0)->GetName(), "v=1");
      EXPECT_EQ(excited->GetItem(0)->GetParameter(TState::pOrigin), c.Origin);
    }

    // The cast of a null child is null too, so the one assertion below covers both an absent child
    // and one of another class.
    auto* group = dynamic_cast<TTransitionMoments*>(
        mol->ChildWithClass(&TTransitionMoments::StaticClassInfo(), 0));
    ASSERT_NE(group, nullptr);
    // The order counts: the bra is the upper side and the ket the lower, for the manifolds here
    // and for their states below.
    EXPECT_EQ(group->Bra(), upper);
    EXPECT_EQ(group->Ket(), ground);
    ASSERT_EQ(group->Count(), 1);
    auto* mu = dynamic_cast<TMNodePair*>(group->GetItem(0));
    ASSERT_NE(mu, nullptr);
    EXPECT_EQ(ClassOf(mu), c.MomentClass);
    EXPECT_EQ(mu->Bra(), upper->GetItem(0));
    EXPECT_EQ(mu->Ket(), ground->GetItem(0));
    EXPECT_EQ(mu->GetParameter(TSingleTransitionMoment::pStrength), 1.0);
    // Chosen by the class of the moment: the linear and symmetric rows enter here, while the
    // asymmetric rows have a Cartesian moment and pass by.
    if (auto* s = dynamic_cast<TSphericalTransitionMoment*>(mu)) {
      EXPECT_TRUE(s->AutoSet());
    }

    if (std::string(c.Kind) == "asymmetric") {
      EXPECT_EQ(mol->SettingToStr(TAsymmetricMolecule::sPointGroup), "C2v");
      EXPECT_EQ(mol->SettingToStr(TAsymmetricMolecule::sC2zAxis), "a");
    }
    const TSimulation* sim = m->GetSimulation(0);
    // The limits are resolved separately. The pure symmetric row, for instance, expects the
    // default Fmin together with an Fmax of 1560.
    EXPECT_EQ(sim->GetParameter(TSimulation::pFmin), std::isnan(c.Fmin) ? defaultFmin : c.Fmin);
    EXPECT_EQ(sim->GetParameter(TSimulation::pFmax), std::isnan(c.Fmax) ? defaultFmax : c.Fmax);
    EXPECT_EQ(sim->GetUnits(TSimulation::sPlotUnits), m->GetEUnits());
  }
}

// The same literals are expected on both passes, so a dependence on the flag in any checked value
// fails one of them.
TEST_F(SampleMolsTest, TheVibrationalSampleIsTheSameForEitherFlag) {
  for (bool pure : {false, true}) {
    SCOPED_TRACE(pure ? "pure rotational" : "two states");
    TMixture* m = Make(SampleMols::AddSampleVibratingMolecule, pure);
    EXPECT_EQ(m->GetName(), "Sample");
    TSpecies* sp = m->GetSpecies(0);
    EXPECT_EQ(sp->GetName(), "Species");
    // Twice J again: 20 means J up to 10.
    EXPECT_EQ(sp->GetSetting(TSpecies::sJmax), 20);
    EXPECT_EQ(m->GetSimulation(0)->GetParameter(TSimulation::pFmin), 47000);
    EXPECT_EQ(m->GetSimulation(0)->GetParameter(TSimulation::pFmax), 64000);
    auto* mol = dynamic_cast<TVibratingMolecule*>(sp->GetItem(0));
    ASSERT_NE(mol, nullptr);
    EXPECT_EQ(mol->GetName(), "VibratingMolecule");
    EXPECT_EQ(mol->NModes(), 1);
    struct {
      const char *Manifold, *State;
      double Omega;
      int32_t vMax;
      bool Initial;
    } const states[] = {{"Ground", "X", 1500, 3, true}, {"Excited", "A", 1000, 15, false}};
    // Index 0 is the ground state X and index 1 the excited state A, following the rows of states.
    // The assertions in the loop ensure that both are set before they are used after it.
    TElectronicState* found[2] = {};
    for (int k = 0; k < 2; ++k) {
      TMNode* man =
          mol->ComponentWithName(states[k].Manifold, &TMNode::StaticClassInfo(), nullptr, false);
      ASSERT_NE(man, nullptr);
      EXPECT_EQ(ClassOf(man), "TVibrationalManifold");
      EXPECT_EQ(man->GetFlag(TManifold::sInitial), states[k].Initial);
      EXPECT_FALSE(man->GetFlag(TManifold::sLimitSearch));
      ASSERT_EQ(man->Count(), 1);
      found[k] = dynamic_cast<TElectronicState*>(man->GetItem(0));
      ASSERT_NE(found[k], nullptr);
      EXPECT_EQ(found[k]->GetName(), states[k].State);
      EXPECT_EQ(found[k]->Mode(0)->GetParameter(TVibrationalMode::pOmega), states[k].Omega);
      EXPECT_EQ(found[k]->Mode(0)->GetSetting(TVibrationalMode::svMax), states[k].vMax);
    }
    EXPECT_EQ(found[1]->GetParameter(TState::pOrigin), 50000);
    auto* group = dynamic_cast<TTransitionMoments*>(
        mol->ChildWithClass(&TTransitionMoments::StaticClassInfo(), 0));
    ASSERT_NE(group, nullptr);
    // The group joins manifolds and its one member joins states, so the owner of each state is
    // compared here and the state itself below.
    EXPECT_EQ(group->Bra(), found[1]->Owner());
    EXPECT_EQ(group->Ket(), found[0]->Owner());
    ASSERT_EQ(group->Count(), 1);
    auto* fcf = dynamic_cast<TMultidimensionalFCF*>(group->GetItem(0));
    ASSERT_NE(fcf, nullptr);
    EXPECT_EQ(fcf->Bra(), found[1]);
    EXPECT_EQ(fcf->Ket(), found[0]);
    EXPECT_EQ(fcf->GetParameter(TSingleTransitionMoment::pStrength), 1.0);
    EXPECT_EQ(fcf->Mode(0)->GetParameter(TVibrationalModeChange::pDisplacement), 0.5);
  }
}

// Every sample gives lines at once inside the range it plots.
TEST_F(SampleMolsTest, EverySampleSimulates) {
  using namespace SampleMols;
  // The vibrating molecule is listed once because the test above finds the same model for either
  // flag.
  const std::pair<TSampleProc, bool> cases[] = {
      {AddSampleLinearMolecule, false},   {AddSampleLinearMolecule, true},
      {AddSampleAsymmetricTop, false},    {AddSampleAsymmetricTop, true},
      {AddSampleSymmetricTop, false},     {AddSampleSymmetricTop, true},
      {AddSampleVibratingMolecule, false}};
  int k = 0;
  for (const auto& [proc, pure] : cases) {
    SCOPED_TRACE(k++);
    TMixture* m = Make(proc, pure);
    // Problems come back as an exception object and are not thrown, so null means that the fix-up
    // succeeded. It runs before the line list is requested.
    ASSERT_EQ(m->FixupProperties(), nullptr);
    TSimulation* sim = m->GetSimulation(0);
    std::unique_ptr<Exception> e;
    TLineList* list = sim->MakeLineList(e);
    // The message is evaluated only if the assertion fails, which is when e is not null, so the
    // dereference is harmless on success.
    ASSERT_EQ(e, nullptr) << e->what();
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->NLines, 0);
    const double fmin = sim->GetParameter(TSimulation::pFmin);
    const double fmax = sim->GetParameter(TSimulation::pFmax);
    // A range from 0 is plotted as the whole calculated range.
    int32_t inside = 0;
    for (int32_t i = 0; i < list->NLines; ++i) {
      const double p = list->GetPLine(i)->Position;
      // Adds 1 for each line that counts. A fmin of 0.001 is above 0, so the lines of the pure
      // asymmetric sample are really compared with their range.
      inside += fmin <= 0 || (p >= fmin && p <= fmax);
    }
    EXPECT_GT(inside, 0) << fmin << " " << fmax;
  }
}

// Energy of a level for the plain quantum number J, not the doubled one. With J = 2, x is 6 and
// the result is origin + 6B - 36D. The constants are read on each call, so edits made by the test
// are taken into account.
double RotorEnergy(const TMNode* state, int32_t J) {
  const double x = double(J) * (J + 1);
  return state->GetParameter(TState::pOrigin) + state->GetParameterByName("B") * x -
         state->GetParameterByName("D") * x * x;
}

// R(J) = nu0 + B'(J+1)(J+2) - B"J(J+1) and P(J) = nu0 + B'(J-1)J - B"J(J+1),
// each with its -D[J(J+1)]^2 terms; the pure rotation lines at
// 2B(J+1) - 4D(J+1)^3.
TEST_F(SampleMolsTest, TheLinearSampleIsASigmaSigmaBand) {
  for (bool pure : {false, true}) {
    SCOPED_TRACE(pure ? "pure rotational" : "two states");
    TMixture* m = Make(SampleMols::AddSampleLinearMolecule, pure);
    TMNode* mol = m->GetSpecies(0)->GetItem(0);
    // The states lie one level below the manifolds, and the last argument is true here, whereas
    // the lookups of manifolds pass false.
    TMNode* lower = mol->ComponentWithName("v=0", &TMNode::StaticClassInfo(), nullptr, true);
    TMNode* upper =
        pure ? lower : mol->ComponentWithName("v=1", &TMNode::StaticClassInfo(), nullptr, true);
    ASSERT_NE(upper, nullptr);
    // Distortion set by hand so that the D terms show in the positions.
    lower->SetParameterByName("D", 1e-3 * lower->GetParameterByName("B") * 1e-3);
    if (!pure) {
      // Different constants in the two states make a mix-up visible: R(0) contains 2B' = 1.9B",
      // where equal constants would hide which state was used.
      upper->SetParameterByName("B", 0.95 * lower->GetParameterByName("B"));
      upper->SetParameterByName("D", 1.1 * lower->GetParameterByName("D"));
    }
    ASSERT_EQ(m->FixupProperties(), nullptr);
    std::unique_ptr<Exception> e;
    TLineList* list = m->GetSimulation(0)->MakeLineList(e);
    ASSERT_EQ(e, nullptr) << e->what();
    ASSERT_NE(list, nullptr);
    // Keeps the loop below from passing on an empty or nearly empty list.
    ASSERT_GT(list->NLines, 20);
    const double B = lower->GetParameterByName("B"), D = lower->GetParameterByName("D");
    bool r0 = false, p1 = false;
    for (int32_t i = 0; i < list->NLines; ++i) {
      const TLine& l = *list->GetPLine(i);
      ASSERT_NE(l.Upper, nullptr);
      ASSERT_NE(l.Lower, nullptr);
      // Levels store 2J, so a stored 2 is J = 1. The next assertion also rules out a Q branch,
      // since J must change by exactly one.
      const int32_t Ju = l.Upper->J / 2, Jl = l.Lower->J / 2;
      ASSERT_EQ(std::abs(Ju - Jl), 1);
      // The pure rotation lines use the closed form instead of a difference of two energies, as an
      // independent check. From J = 1 to 2 both ways give 4B - 32D.
      const double expected = pure && Ju > Jl ? 2 * B * (Jl + 1) - 4 * D * std::pow(Jl + 1, 3)
                                              : RotorEnergy(upper, Ju) - RotorEnergy(lower, Jl);
      if (pure && Ju < Jl) continue; // the same pair of levels, emission side
      // The tolerance is relative with a floor: 1e-6 for a line at 1000, and 1e-9 for positions
      // below 1.
      ASSERT_NEAR(l.Position, expected, 1e-9 * std::max(1.0, std::abs(expected)))
          << "J' " << Ju << " J\" " << Jl;
      r0 = r0 || (Jl == 0 && Ju == 1);
      p1 = p1 || (Jl == 1 && Ju == 0);
    }
    EXPECT_TRUE(r0);
    // P(1) has to turn up in the band, but in pure rotation the loop skips Ju < Jl before p1 can
    // be set, so there it must stay false.
    EXPECT_EQ(p1, !pure);
  }
}

} // namespace
