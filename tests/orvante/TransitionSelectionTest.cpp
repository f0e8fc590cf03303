// The selection of transitions on a symmetric top with a parallel band
// (P, Q and R lines up to J = 6): the words its spins show and read, the
// symmetry completion, and each run against an independent enumeration, the
// molecule's whole line list filtered here by the selected quantum numbers;
// then the filter of lines made elsewhere, the strength and plot-range
// restrictions and a model error.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "orvante/app/TransitionSelection.h"
#include "orvante/engine/DRintensity.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/orvante/TopBand.h"

namespace TS = TransitionSelection;

namespace {

// A line by its levels: manifold, J, symmetry and number of each.
using TKey =
    std::tuple<std::string, int32_t, int32_t, int32_t, std::string, int32_t, int32_t, int32_t>;
TKey KeyOf(const TLine& l) {
  return {l.Upper->Manifold->GetName(), l.Upper->J, l.Upper->Symmetry, l.UpperIndex,
          l.Lower->Manifold->GetName(), l.Lower->J, l.Lower->Symmetry, l.LowerIndex};
}
std::vector<TKey> Keys(TLineList& list, const std::function<bool(const TLine&)>& keep = nullptr) {
  std::vector<TKey> keys;
  for (int32_t i = 0; i < list.NLines; ++i)
    if (!keep || keep(*list.GetPLine(i))) keys.push_back(KeyOf(*list.GetPLine(i)));
  std::sort(keys.begin(), keys.end());
  return keys;
}

class TransitionSelectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::unique_ptr<Exception> problem;
    Model.Mol->AddToSpectrum(&All, problem, Model.Sim());
    ASSERT_EQ(problem, nullptr);
    ASSERT_GT(All.NLines, 30);
  }
  // The selection's lines as a run makes them.
  std::vector<TKey> Run(TTransitionSelection& s, std::string* error = nullptr) {
    s.Molecule = Model.Mol;
    TS::TRunModel m;
    m.Molecule = Model.Mol;
    m.Simulation = Model.Sim();
    m.Filtered = s.PrepareFlags();
    Made = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    const std::string e = TS::MakeLines(s, m, *Made);
    if (error)
      *error = e;
    else
      EXPECT_EQ(e, "");
    return Keys(*Made);
  }
  TTopModel Model;
  TLineList All{TResonanceUnits::cm1, false};
  std::unique_ptr<TLineList> Made;
};

// ---------------------------------------------------------------- spin words

TEST(TransitionSelectionWords, TextsAndValuesOfEverySpin) {
  using K = TS::TSpinKind;
  struct TRead {
    K Kind;
    const char* Text;
    int32_t Minimum, Value;
  };
  const TRead reads[] = {
      {K::skQuantum, "all", -2, -2},   {K::skQuantum, "ALL", -2, -2},
      {K::skQuantum, "", -999, -999},  {K::skIndex, "all", -9999, 0},
      {K::skIndex, "", -9999, 0},      {K::skJChange, "all", -8, -8},
      {K::skJChange, "<>", -8, -6},    {K::skJChange, "q", -8, 0},
      {K::skJChange, "r", -8, 2},      {K::skJChange, "p", -8, -2},
      {K::skJChange, "h", -1000, -18}, {K::skJChange, "R", -8, 2},
      {K::skSymChange, "all", -1, -1}, {K::skSymChange, "=", -1, 0},
      {K::skSymChange, "<>", -1, 1},   {K::skSymChange, "!=", -1, 1},
  };
  for (const TRead& r : reads) {
    int32_t v = 12345;
    EXPECT_TRUE(TS::TextToValue(r.Kind, r.Text, r.Minimum, v)) << r.Text;
    EXPECT_EQ(v, r.Value) << r.Text;
  }
  // Numbers are the spin's own to read.
  int32_t v = 7;
  EXPECT_FALSE(TS::TextToValue(K::skQuantum, "3", -2, v));
  EXPECT_FALSE(TS::TextToValue(K::skJChange, "a", -8, v));
  EXPECT_FALSE(TS::TextToValue(K::skJChange, "2", -8, v));
  EXPECT_EQ(v, 7);

  struct TShow {
    K Kind;
    int32_t Value, Minimum;
    bool Doubled;
    const char* Text; // nullptr: shown as a number
  };
  const TShow shows[] = {
      {K::skQuantum, -2, -2, true, "all"},    {K::skQuantum, -1, -2, true, "all"},
      {K::skQuantum, -1, -2, false, nullptr}, {K::skQuantum, 0, -2, true, nullptr},
      {K::skIndex, 0, -9999, false, "all"},   {K::skIndex, -1, -9999, false, nullptr},
      {K::skJChange, -8, -8, false, "all"},   {K::skJChange, -6, -8, false, "<>"},
      {K::skJChange, 0, -8, false, "Q"},      {K::skJChange, 2, -8, false, "R"},
      {K::skJChange, -2, -8, false, "P"},     {K::skJChange, -4, -8, false, "O"},
      {K::skSymChange, -1, -1, false, "all"}, {K::skSymChange, 0, -1, false, "="},
      {K::skSymChange, 1, -1, false, "!="},
  };
  for (const TShow& s : shows) {
    std::string text = "?";
    EXPECT_EQ(TS::ValueToText(s.Kind, s.Value, s.Minimum, s.Doubled, text), s.Text != nullptr)
        << s.Value;
    if (s.Text) {
      EXPECT_EQ(text, s.Text) << s.Value;
    }
  }
}

TEST(TransitionSelectionWords, JChangeForRunsAndSettingsAndTheChangeSteps) {
  // The two lowest places are the sentinels; a real change stays.
  EXPECT_EQ(TS::JChangeForRun(-8, -8), TS::AnyJChange);
  EXPECT_EQ(TS::JChangeForRun(-6, -8), TS::JMustChange);
  EXPECT_EQ(TS::JChangeForRun(-4, -8), -4);
  EXPECT_EQ(TS::JChangeForRun(2, -8), 2);
  EXPECT_EQ(TS::JChangeSetting(-6, -8), -998);
  EXPECT_EQ(TS::JChangeSetting(-8, -8), -8);
  EXPECT_EQ(TS::JChangeSetting(2, -8), 2);
  // Restored into the widened spin, -998 is "<>" again.
  EXPECT_EQ(TS::JChangeForRun(TS::SavedJMustChange, TS::RestoreJChangeMinimum), TS::JMustChange);

  // "all" between -1 and 0.
  const int32_t all = -10000;
  EXPECT_EQ(TS::StepChange(0, all, -1), all);
  EXPECT_EQ(TS::StepChange(all, all, -1), -1);
  EXPECT_EQ(TS::StepChange(all, all, 1), 0);
  EXPECT_EQ(TS::StepChange(-1, all, 1), all);
  EXPECT_EQ(TS::StepChange(3, all, 2), 5);
  EXPECT_EQ(TS::StepChange(1, all, -3), -1);

  // Simple, Q, P, R, O, S, N, T.
  const int32_t changes[] = {0, 0, 1, -1, 2, -2, 3, -3};
  for (int32_t item = 0; item < 8; ++item)
    EXPECT_EQ(TS::ExcitationJChange(item), changes[item]) << item;
  EXPECT_TRUE(TS::ExcitationFor(0, 4).Random);
  EXPECT_EQ(TS::ExcitationFor(0, 4).Rank, 4);
  // P: pumped from one J above, a pump step of -1 (doubled -2).
  const TExcitation p = TS::ExcitationFor(2, 2);
  EXPECT_FALSE(p.Random);
  EXPECT_EQ(p.PumpDeltaJ, -2);
}

TEST(TransitionSelectionWords, OneSymmetrySetCompletesTheOther) {
  struct TCase {
    int32_t Upper, Lower, Change, Symmetries, WantUpper, WantLower;
  };
  const TCase cases[] = {
      {1, -1, 0, 3, 1, 1},   // "=": both
      {-1, 2, 0, 3, 2, 2},   // "=" from the lower side
      {1, -1, 1, 2, 1, 0},   // "!=" with two symmetries
      {0, -1, 1, 2, 0, 1},   //
      {1, -1, 1, 3, 1, -1},  // "!=" with three: nothing known
      {1, -1, -1, 2, 1, -1}, // "all"
      {1, 2, 0, 3, 1, 2},    // both set: left alone
  };
  for (const TCase& c : cases) {
    TTransitionSelection s;
    s.UpperSym = c.Upper;
    s.LowerSym = c.Lower;
    s.SymmetryChange = c.Change;
    s.CompleteSymmetries(c.Symmetries);
    EXPECT_EQ(s.UpperSym, c.WantUpper) << c.Upper << " " << c.Lower << " " << c.Change;
    EXPECT_EQ(s.LowerSym, c.WantLower) << c.Upper << " " << c.Lower << " " << c.Change;
  }
}

// ---------------------------------------------------------------- runs

TEST_F(TransitionSelectionTest, JMustChangeKeepsNoQLine) {
  TTransitionSelection s;
  s.JChangeValue = TS::JMustChange;
  const std::vector<TKey> made = Run(s);
  const std::vector<TKey> want = Keys(All, [](const TLine& l) { return l.Upper->J != l.Lower->J; });
  EXPECT_EQ(made, want);
  // The band has Q lines, so this removed some.
  EXPECT_LT(want.size(), size_t(All.NLines));
}

TEST_F(TransitionSelectionTest, ALowerJTakesTwoPassesAndEachLineOnce) {
  TTransitionSelection s;
  s.LowerJValue = 4;
  const std::vector<TKey> made = Run(s);
  EXPECT_TRUE(s.TwoPassFilter);
  const std::vector<TKey> want = Keys(All, [](const TLine& l) { return l.Lower->J == 4; });
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(made, want);
  // P, Q and R from J" = 2.
  std::vector<int32_t> upperJ;
  for (const TKey& k : made)
    upperJ.push_back(std::get<1>(k));
  for (int32_t j : {2, 4, 6})
    EXPECT_NE(std::find(upperJ.begin(), upperJ.end(), j), upperJ.end()) << j;
}

// The second pass is left out only where the model can make no line with
// its levels exchanged; where it can, it still finds them. Each variant of
// the band against its own whole line list filtered by lower J (or lower J
// and the R branch).
TEST(TransitionSelectionPasses, ExchangedLinesWhereverTheModelMakesThem) {
  struct TVariant {
    const char* Name;
    std::function<void(TTopModel&)> Set;
    bool Exchanges;
  };
  const TVariant variants[] = {
      {"excited manifold above", [](TTopModel&) {}, false},
      {"excited manifold below", [](TTopModel& m) { m.A->SetParameter(TState::pOrigin, -1000); },
       true},
      {"both manifolds initial", [](TTopModel& m) { m.Upper->SetFlag(TManifold::sInitial, true); },
       true},
      {"absolute energies", [](TTopModel& m) { m.Mol->SetFlag(TMolecule::sAbsoluteE, true); },
       true},
  };
  for (const TVariant& v : variants) {
    TTopModel model;
    v.Set(model);
    ASSERT_EQ(model.Mix->FixupProperties(), nullptr) << v.Name;
    EXPECT_EQ(model.Mol->CanExchangeLevels(nullptr, nullptr), v.Exchanges) << v.Name;
    TLineList all(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> problem;
    model.Mol->AddToSpectrum(&all, problem, model.Sim());
    ASSERT_EQ(problem, nullptr) << v.Name;
    // The model's own word on exchanged lines: none where it says so.
    bool exchanged = false;
    const TOnAddLine note = [&exchanged](TLine&, bool reversed) {
      exchanged = exchanged || reversed;
      return true;
    };
    TLineList noted(TResonanceUnits::cm1, false);
    model.Mol->AddToSpectrum(&noted, TPrintLevel::plDefault, DRintensity::RandomExcitation, problem,
                             model.Sim(), INT_MIN, -1, INT_MIN, -1, nullptr, nullptr, -10000,
                             nullptr, nullptr, nullptr, nullptr, true, false, 0, &note);
    if (!v.Exchanges) EXPECT_FALSE(exchanged) << v.Name;
    for (int32_t dj : {TS::AnyJChange, 2}) {
      TTransitionSelection s;
      s.Molecule = model.Mol;
      s.LowerJValue = 4;
      s.JChangeValue = dj;
      TS::TRunModel m;
      m.Molecule = model.Mol;
      m.Simulation = model.Sim();
      m.Filtered = s.PrepareFlags();
      ASSERT_TRUE(s.TwoPassFilter);
      TLineList made(TResonanceUnits::cm1, false);
      EXPECT_EQ(TS::MakeLines(s, m, made), "") << v.Name;
      const std::vector<TKey> want = Keys(all, [dj](const TLine& l) {
        return l.Lower->J == 4 && (dj == TS::AnyJChange || l.Upper->J - l.Lower->J == dj);
      });
      ASSERT_FALSE(want.empty()) << v.Name << " " << dj;
      EXPECT_EQ(Keys(made), want) << v.Name << " " << dj;
    }
  }
}

TEST_F(TransitionSelectionTest, AChosenLowerManifoldIsOnePassWithoutReversedLines) {
  TTransitionSelection s;
  s.LowerManifold = Model.Lower;
  s.LowerJValue = 6;
  const std::vector<TKey> made = Run(s);
  EXPECT_FALSE(s.TwoPassFilter);
  EXPECT_TRUE(s.ManifoldFilter);
  EXPECT_EQ(made, Keys(All, [](const TLine& l) { return l.Lower->J == 6; }));
  // A line the model made with its levels exchanged never passes.
  ASSERT_GT(All.NLines, 0);
  EXPECT_TRUE(s.OnAddLine(*All.GetPLine(0), false));
  EXPECT_FALSE(s.OnAddLine(*All.GetPLine(0), true));
}

TEST_F(TransitionSelectionTest, LevelNumbersAndTheirChange) {
  TTransitionSelection top;
  top.UpperIndexValue = -1;
  EXPECT_EQ(Run(top), Keys(All, [](const TLine& l) { return l.UpperIndex == l.Upper->NBasis; }));
  TTransitionSelection first;
  first.LowerIndexValue = 1;
  EXPECT_EQ(Run(first), Keys(All, [](const TLine& l) { return l.LowerIndex == 1; }));
  TTransitionSelection equal;
  equal.IndexChangeValue = 0;
  const std::vector<TKey> want =
      Keys(All, [](const TLine& l) { return l.UpperIndex == l.LowerIndex; });
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Run(equal), want);
}

TEST_F(TransitionSelectionTest, KOfTheUpperLevelAndItsChange) {
  auto k = [](TEigenvalues* b, int32_t i) {
    return b->GetDominantBasisState(i)->Qno(TQnoType::qtA);
  };
  TTransitionSelection s;
  s.UpperA = 4; // |K| = 2, doubled
  const std::vector<TKey> want =
      Keys(All, [&](const TLine& l) { return k(l.Upper, l.UpperIndex) == 4; });
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Run(s), want);
  // A parallel band keeps K: a change of K of 1 has no line.
  TTransitionSelection change;
  change.AChange = 2;
  EXPECT_TRUE(Run(change).empty());
  TTransitionSelection same;
  same.AChange = 0;
  EXPECT_EQ(Run(same).size(), size_t(All.NLines));
}

TEST_F(TransitionSelectionTest, AChosenStateFiltersOrRestrictsTheCalculation) {
  // A second upper state, far from the first and not coupled to it.
  TSymmetricTop* B = Model.State(Model.Upper, "B", 1100, 0.9, 1.4);
  auto* t = TMNode::New<TSphericalTransitionMoment>(Model.Group);
  t->SetSetting(TSphericalTransitionMoment::sRank, 2);
  t->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  t->SetBraKetNameE("B", "X", nullptr);
  ASSERT_EQ(Model.Mix->FixupProperties(), nullptr);
  TLineList all(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> problem;
  Model.Mol->AddToSpectrum(&all, problem, Model.Sim());
  ASSERT_EQ(problem, nullptr);
  auto fromA = [&](const TLine& l) {
    return l.Upper->GetDominantBasisState(l.UpperIndex)->State == Model.A;
  };
  auto positions = [](TLineList& list, const std::function<bool(const TLine&)>& keep) {
    std::vector<double> p;
    for (int32_t i = 0; i < list.NLines; ++i)
      if (!keep || keep(*list.GetPLine(i))) p.push_back(list.GetPLine(i)->Position);
    std::sort(p.begin(), p.end());
    return p;
  };
  const std::vector<double> want = positions(all, fromA);
  ASSERT_FALSE(want.empty());
  ASSERT_LT(want.size(), size_t(all.NLines));
  (void)B;

  // Full calculation: both states in the blocks, the lines of A kept.
  TTransitionSelection full;
  full.UpperState = Model.A;
  full.FullCalculation = true;
  EXPECT_EQ(Run(full), Keys(all, fromA));
  // Without it the calculation holds A alone: the same lines, in blocks of
  // A's levels only.
  TTransitionSelection alone;
  alone.UpperState = Model.A;
  alone.FullCalculation = false;
  (void)Run(alone);
  const std::vector<double> made = positions(*Made, nullptr);
  ASSERT_EQ(made.size(), want.size());
  for (size_t i = 0; i < made.size(); ++i)
    EXPECT_NEAR(made[i], want[i], 1e-9) << i;
}

TEST_F(TransitionSelectionTest, SymmetryChangeAgainstTheLevelsSymmetries) {
  TTransitionSelection same;
  same.SymmetryChange = 0;
  EXPECT_EQ(Run(same),
            Keys(All, [](const TLine& l) { return l.Upper->Symmetry == l.Lower->Symmetry; }));
  TTransitionSelection differ;
  differ.SymmetryChange = 1;
  const std::vector<TKey> want =
      Keys(All, [](const TLine& l) { return l.Upper->Symmetry != l.Lower->Symmetry; });
  ASSERT_FALSE(want.empty()); // A1 <-> A2
  EXPECT_EQ(Run(differ), want);
}

TEST_F(TransitionSelectionTest, TheExternalFilterAsTheModelWouldHaveSelected) {
  struct TCase {
    const char* Name;
    std::function<void(TTransitionSelection&)> Set;
    std::function<bool(const TLine&)> Want;
  };
  TManifold* upper = Model.Upper;
  const TCase cases[] = {
      {"J must change", [](TTransitionSelection& s) { s.JChangeValue = TS::JMustChange; },
       [](const TLine& l) { return l.Upper->J != l.Lower->J; }},
      {"R", [](TTransitionSelection& s) { s.JChangeValue = 2; },
       [](const TLine& l) { return l.Upper->J - l.Lower->J == 2; }},
      {"upper J 3", [](TTransitionSelection& s) { s.UpperJValue = 6; },
       [](const TLine& l) { return l.Upper->J == 6; }},
      {"upper manifold", [upper](TTransitionSelection& s) { s.UpperManifold = upper; },
       [upper](const TLine& l) { return l.Upper->Manifold == upper; }},
      {"lower symmetry A2", [](TTransitionSelection& s) { s.LowerSym = 1; },
       [](const TLine& l) { return l.Lower->Symmetry == 1; }},
      {"level number", [](TTransitionSelection& s) { s.UpperIndexValue = 1; },
       [](const TLine& l) { return l.UpperIndex == 1; }},
  };
  for (const TCase& c : cases) {
    TTransitionSelection s;
    s.Molecule = Model.Mol;
    c.Set(s);
    s.PrepareFlags();
    EXPECT_EQ(
        Keys(All, [&](const TLine& l) { return s.ExternalFilter(const_cast<TLine&>(l), false); }),
        Keys(All, c.Want))
        << c.Name;
  }
  // A symmetry through the molecule's J adjustment: the setting clears the
  // blocks, so the whole list is made again.
  Model.Mol->SetFlag(TMolecule::sJAdjustSym, true);
  TLineList adjusted(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> problem;
  Model.Mol->AddToSpectrum(&adjusted, problem, Model.Sim());
  ASSERT_EQ(problem, nullptr);
  TTransitionSelection s;
  s.Molecule = Model.Mol;
  s.LowerSym = 1;
  s.PrepareFlags();
  TTopModel& m = Model;
  const std::vector<TKey> want = Keys(adjusted, [&](const TLine& l) {
    return l.Lower->Symmetry == m.Mol->JAdjustedSym(l.Lower->J, 1);
  });
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Keys(adjusted,
                 [&](const TLine& l) { return s.ExternalFilter(const_cast<TLine&>(l), false); }),
            want);
  Model.Mol->SetFlag(TMolecule::sJAdjustSym, false);
}

TEST_F(TransitionSelectionTest, NoSelectionNeedsNoFilter) {
  TTransitionSelection s;
  EXPECT_FALSE(s.PrepareFlags());
  EXPECT_FALSE(s.FilterNeeded());
  s.JChangeValue = 0; // "Q": one pass, but a filter
  EXPECT_TRUE(s.PrepareFlags());
  EXPECT_FALSE(s.TwoPassFilter);
  // The wrong parity for an integral-J molecule makes nothing.
  TTransitionSelection odd;
  odd.LowerJValue = 3;
  EXPECT_FALSE(odd.ParityAllowed(false));
  EXPECT_TRUE(odd.ParityAllowed(true));
}

TEST_F(TransitionSelectionTest, StrengthAndPlotRangeRestrictions) {
  // A narrow range around the weakest line away from the strongest: its
  // strongest line is far weaker than the band's.
  std::vector<double> intensity;
  double largest = 0, strongestAt = 0;
  for (int32_t i = 0; i < All.NLines; ++i) {
    std::unique_ptr<Exception> e;
    intensity.push_back(Model.Sim()->LineIntensity(*All.GetPLine(i), All.Units, e, 0));
    ASSERT_EQ(e, nullptr);
    if (intensity.back() > largest) {
      largest = intensity.back();
      strongestAt = All.GetPLine(i)->Position;
    }
  }
  double weakest = 1e300, weakestAt = 0;
  for (int32_t i = 0; i < All.NLines; ++i) {
    const double p = All.GetPLine(i)->Position;
    if (std::fabs(p - strongestAt) > 1 && intensity[size_t(i)] < weakest) {
      weakest = intensity[size_t(i)];
      weakestAt = p;
    }
  }
  const double lo = weakestAt - 0.05, hi = weakestAt + 0.05;
  Model.Sim()->SetParameter(TSimulation::pFmin, lo);
  Model.Sim()->SetParameter(TSimulation::pFmax, hi);
  std::vector<double> lows, highs;
  TS::PlotRanges(*Model.Mix, TResonanceUnits::cm1, lows, highs);
  ASSERT_EQ(lows.size(), 1u);
  EXPECT_DOUBLE_EQ(lows[0], lo);
  EXPECT_DOUBLE_EQ(highs[0], hi);
  int32_t inside = 0;
  for (int32_t i = 0; i < All.NLines; ++i) {
    const double p = All.GetPLine(i)->Position;
    if (p >= lo && p <= hi) ++inside;
  }
  ASSERT_GT(inside, 0);
  ASSERT_LT(inside, All.NLines);
  EXPECT_EQ(TS::LinesInRanges(All, lows, highs), inside);

  // Half the strongest line inside the range, found by a walk of its own
  // (a tenth of the strongest keeps every line of this band).
  double largestInside = 0;
  for (int32_t i = 0; i < All.NLines; ++i) {
    const double p = All.GetPLine(i)->Position;
    if (p >= lo && p <= hi) largestInside = std::max(largestInside, intensity[size_t(i)]);
  }
  auto strong = [&](double threshold) {
    std::vector<TKey> keys;
    for (int32_t i = 0; i < All.NLines; ++i)
      if (intensity[size_t(i)] >= threshold) keys.push_back(KeyOf(*All.GetPLine(i)));
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  const std::vector<TKey> wantRanged = strong(0.5 * largestInside);
  const std::vector<TKey> wantAll = strong(0.5 * largest);
  TLineList copy(TResonanceUnits::cm1, false), copy2(TResonanceUnits::cm1, false);
  for (int32_t i = 0; i < All.NLines; ++i) {
    std::unique_ptr<Exception> e;
    copy.AddLine(*All.GetPLine(i), Model.Sim(), All.Units, e, false, -1);
    copy2.AddLine(*All.GetPLine(i), Model.Sim(), All.Units, e, false, -1);
  }
  TS::KeepStrongLines(copy, *Model.Sim(), 0.5, lows, highs);
  EXPECT_EQ(Keys(copy), wantRanged);
  // "Plot All": no ranges, the strongest of all lines.
  const int32_t count = TS::KeepStrongLines(copy2, *Model.Sim(), 0.5, {}, {});
  EXPECT_EQ(Keys(copy2), wantAll);
  EXPECT_EQ(count, int32_t(wantAll.size()));
  EXPECT_GT(wantRanged.size(), wantAll.size());

  EXPECT_EQ(TS::ReadFraction("0.10"), 0.1);
  try {
    TS::ReadFraction("abc");
    ADD_FAILURE();
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Bad fraction:abc");
  }
}

TEST_F(TransitionSelectionTest, AModelErrorIsReportedWithTheLinesMadeKept) {
  // Without an initial manifold the model refuses.
  Model.Lower->SetFlag(TManifold::sInitial, false);
  TTransitionSelection s;
  s.JChangeValue = 0;
  std::string error;
  const std::vector<TKey> made = Run(s, &error);
  EXPECT_NE(error.find("No Initial States"), std::string::npos) << error;
  EXPECT_TRUE(made.empty());
  Model.Lower->SetFlag(TManifold::sInitial, true);
}

} // namespace
