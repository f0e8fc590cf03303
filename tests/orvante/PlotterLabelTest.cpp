// The short label of a group of lines: branches, with the states written
// only where the model has more than one and only when they change.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Lines.h"
#include "orvante/spectrum/Plotter.h"
#include "tests/orvante/RotorModel.h"

namespace {

struct PlotterLabelTest : testing::Test {
  void SetUp() override {
    Startup::InitOrvante();
    ASSERT_EQ(r.Fixup(), nullptr);
  }
  TEigenvalues* Block(TManifold* m, int32_t J) {
    // The rotor's level of J has the symmetry of J's parity.
    blocks.push_back(BlockWithEnergies(m, J, (J / 2) % 2, {0, 0}));
    return blocks.back().get();
  }
  void Add(TEigenvalues* upper, int32_t ui, TEigenvalues* lower, int32_t li,
           const std::string& name) {
    TLine l;
    l.Upper = upper;
    l.Lower = lower;
    l.SetUpperIndex(ui);
    l.SetLowerIndex(li);
    l.Name = name;
    std::unique_ptr<Exception> e;
    list.AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
    ASSERT_EQ(e, nullptr);
  }
  TRotorModel r;
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
  TLineList list{TResonanceUnits::cm1, false};
};

} // namespace

TEST_F(PlotterLabelTest, OneStatePairGivesTheBranchesOnly) {
  TEigenvalues* j0 = Block(r.Man, 0);
  TEigenvalues* j1 = Block(r.Man, 2);
  TEigenvalues* j2 = Block(r.Man, 4);
  Add(j1, 1, j0, 1, "R(0): 1 - 0");
  Add(j2, 1, j1, 1, "R(1): 2 - 1");
  Add(j0, 1, j1, 1, "P(1): 0 - 1");
  const int32_t all[] = {0, -1, 1, 2};
  EXPECT_EQ(Plotter::MinimizeStateAndBranchLabel(all, list), "R(0) R(1) P(1) ");
}

TEST_F(PlotterLabelTest, StatesAreWrittenWhenTheyChange) {
  TManifold* up = r.AddManifold("Excited");
  r.AddState(up, "A");
  r.AddState(up, "B");
  ASSERT_EQ(r.Fixup(), nullptr);
  TEigenvalues* lower = Block(r.Man, 0);
  TEigenvalues* upper = Block(up, 2);
  // Levels count from 1: one function of each state.
  ASSERT_EQ(upper->Basis.size(), 3u);
  ASSERT_EQ(upper->Basis[1]->State->GetName(), "A");
  ASSERT_EQ(upper->Basis[2]->State->GetName(), "B");
  Add(upper, 1, lower, 1, "R(0): a");
  Add(upper, 1, lower, 1, "R(0): a again");
  Add(upper, 2, lower, 1, "R(0): b");
  // A line without a lower level has no state label.
  Add(upper, 1, nullptr, 0, "Q(1): none");
  const int32_t all[] = {0, 1, 2, 3};
  EXPECT_EQ(Plotter::MinimizeStateAndBranchLabel(all, list), "A- R(0) R(0) B- R(0)  Q(1) ");
}
