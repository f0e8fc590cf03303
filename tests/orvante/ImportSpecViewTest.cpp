// SpecView parameter files, written here block by block in their documented
// layout, imported as a model: which slot each value lands in (checked
// through levels against closed forms), the state codes, the units, the
// multistate and asymmetric-rotor types, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvante/app/Main.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportSpecView.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"
#include "tests/orvante/SpecViewWriter.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

// Levels passes this set to Eigenvalues.
const TMatElemTypes Hrot{TMatElemType::meHrot};

std::unique_ptr<TMixture> Import(const TSpecViewWriter& w, bool readFirst = false) {
  TMemoryStream ms(w.Bytes());
  TTextStream ts(&ms);
  if (readFirst) {
    // Moves the stream 16 bytes on before the import. The reader has to go back to the start by
    // itself, as a stream may already have been sampled when it gets there.
    char b[16];
    (void)ts.Read(b, sizeof b);
  }
  return ImportSpecView::ImportSpecViewFile(ts);
}

// Turns the outcome into one string, with "no error" for a file that imports, so a loop can
// compare every case in the same way. Anything thrown that is not an Exception passes through and
// fails the test.
[[maybe_unused]] std::string ErrorOf(const std::string& bytes) {
  TMemoryStream ms(bytes);
  TTextStream ts(&ms);
  try {
    auto m = ImportSpecView::ImportSpecViewFile(ts);
    return "no error";
  } catch (const Exception& e) {
    return e.what();
  }
}

TMolecule* Molecule(TMixture* m) {
  return static_cast<TMolecule*>(m->GetSpecies(0)->GetItem(0));
}

// Keeps the order of the items and skips those of other classes. A null node gives an empty list,
// so a missing manifold shows up as a wrong size and not as a crash.
template <class T> std::vector<T*> Children(TMNode* n) {
  std::vector<T*> r;
  for (int32_t i = 0; n && i < n->Count(); ++i)
    if (auto* x = dynamic_cast<T*>(n->GetItem(i))) r.push_back(x);
  return r;
}

TManifold* Manifold(TMixture* m, const std::string& name) {
  for (auto* x : Children<TManifold>(Molecule(m)))
    if (x->GetName() == name) return x;
  return nullptr;
}

// The result is null when there is no such manifold, but a manifold without states makes at(0)
// throw.
TState* State(TMixture* m, const std::string& manifold) {
  TManifold* man = Manifold(m, manifold);
  return man ? Children<TState>(man).at(0) : nullptr;
}

// Every level of doubled J of a manifold, sorted.
std::vector<double> Levels(TManifold* man, int32_t J2) {
  std::vector<double> r;
  (void)man->Root()->FixupProperties();
  // A test may have changed a flag or setting since the last calculation, so the properties are
  // brought up to date and the cached results dropped before any level is computed.
  man->ClearCache(true);
  // Levels come out one symmetry at a time, which is why the list needs sorting at the end. A
  // symmetry without a result for this J adds nothing.
  for (int32_t s = 0; s < man->NSym(); ++s) {
    TEigenvalues* e = man->Eigenvalues(J2, s, Hrot, StaticField::ZeroField, true,
                                       TPrintLevel::plNone, nullptr, true, 0, true);
    // Energies are numbered from 1 to NBasis inclusive.
    for (int32_t i = 1; e && i <= e->NBasis; ++i)
      r.push_back(e->GetEnergy(i));
  }
  std::sort(r.begin(), r.end());
  return r;
}

// Builds a valid file for each name in Types; any other name gets a writer with its values and
// extras untouched. Most types get the values 1, 2, 3 and so on, so the number found in a
// parameter tells which place in the file it came from.
TSpecViewWriter Fixture(const std::string& type) {
  TSpecViewWriter w;
  w.Type = type;
  auto seq = [](int n, double from) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
      v.push_back(from + i);
    return v;
  };
  // Two values per state, lower state first: B and D of the lower, then B and D of the upper.
  if (type == "Linear singlets bos NoLambda") w.Values = {2.0, 1e-5, 1.9, 2e-5};
  if (type == "Linear singlets bos NoLambda multistate") {
    // Twenty pairs of five slots for the lower states, then the same for the upper ones from index
    // 100. Of the extras the first is the number of pairs in use and the rest are their strengths.
    w.Values.assign(200, 0.0);
    w.Extras.assign(22, 0.0);
    w.Extras[0] = 1;
    w.Extras[1] = 1;
    // Slot 1 of a pair is its state code. 800 gives the Sigma+g that appears in the state names,
    // so both states of the one pair in use are valid.
    w.Values[1] = 800;
    w.Values[100 + 1] = 800;
  }
  // Four values per state, so the upper state starts at 5.
  if (type == "Linear Doublet") w.Values = seq(8, 1);
  // Five values per state, so the upper state starts at 6.
  if (type == "Diatomic Triplet Sigma (heteronuclear)") w.Values = seq(10, 1);
  if (type == "Asym.Rotor(&int.rotation)") {
    // Eleven values per state: the upper state's begin at index 11 with the number 12.
    w.Values = seq(22, 1);
    w.Extras = {0, 0, 1, 0};
  }
  if (type == "Asym.Rotor(&spin-rot.) case B Watson") {
    // Fifteen values per state.
    w.Values = seq(30, 1);
    w.Extras = {0, 0, 1, 0, 0, 0, 0, 0};
  }
  return w;
}

// The tests pick types by index and compare these pointers, not the text behind them. A case must
// take its name from this array, and a new type belongs at the end.
const char* const Types[] = {"Linear singlets bos NoLambda",
                             "Linear singlets bos NoLambda multistate",
                             "Linear Doublet",
                             "Diatomic Triplet Sigma (heteronuclear)",
                             "Asym.Rotor(&int.rotation)",
                             "Asym.Rotor(&spin-rot.) case B Watson"};

} // namespace

TEST(SpecView, EveryTypeBuildsOneMoleculeWithUpperAsBra) {
  struct TCase {
    const char* type;
    const char* cls;
    const char* lower;
    const char* upper;
    const char* lowerState;
    const char* upperState;
  };
  // The multistate type alone numbers its manifolds and builds its state names from pair number,
  // term and origin.
  const TCase cases[] = {{Types[0], "TLinearMolecule", "Ground", "Excited", "Lower", "Upper"},
                         {Types[1], "TLinearMolecule", "X0", "A0", "0:Sigma+g:0", "0:Sigma+g:0"},
                         {Types[2], "TLinearMolecule", "Ground", "Excited", "Lower", "Upper"},
                         {Types[3], "TLinearMolecule", "Ground", "Excited", "Lower", "Upper"},
                         {Types[4], "TAsymmetricMolecule", "Ground", "Excited", "Lower", "Upper"},
                         {Types[5], "TAsymmetricMolecule", "Ground", "Excited", "Lower", "Upper"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.type);
    auto m = Import(Fixture(c.type));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetSpecies(0)->GetName(), "Species");
    TMolecule* mol = Molecule(m.get());
    EXPECT_EQ(mol->ClassInfo()->Name(), c.cls);
    // The molecule is named after its class.
    EXPECT_EQ(mol->GetName(), c.cls);
    ASSERT_TRUE(Manifold(m.get(), c.lower));
    ASSERT_TRUE(Manifold(m.get(), c.upper));
    EXPECT_TRUE(Manifold(m.get(), c.lower)->GetFlag(TManifold::sInitial));
    EXPECT_EQ(State(m.get(), c.lower)->GetName(), c.lowerState);
    EXPECT_EQ(State(m.get(), c.upper)->GetName(), c.upperState);
    auto groups = Children<TTransitionMoments>(mol);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->BraName(), c.upper);
    EXPECT_EQ(groups[0]->KetName(), c.lower);
    auto moments = Children<TSingleTransitionMoment>(groups[0]);
    ASSERT_EQ(moments.size(), 1u);
    EXPECT_EQ(moments[0]->BraName(), c.upperState);
    EXPECT_EQ(moments[0]->KetName(), c.lowerState);
    // The limit is stored doubled, so 20 means J = 10.
    EXPECT_EQ(m->GetSpecies(0)->GetSetting(TSpecies::sJmax), 20);
    EXPECT_FALSE(m->FixupProperties());
  }
}

TEST(SpecView, ValuesLandInTheirSlots) {
  // Lower values first, then upper, in the order of each type's state.
  auto dbl = Import(Fixture(Types[2]));
  TState* lo = State(dbl.get(), "Ground");
  TState* up = State(dbl.get(), "Excited");
  // The lower state takes 1 to 4 in the order B, D, H, gamma; the upper one takes 5 to 8 in the
  // same order.
  for (auto [p, v] : {std::pair{TLinear::pB, 1.0},
                      {TLinear::pD, 2.0},
                      {TLinear::pH, 3.0},
                      {TLinear::pgamma, 4.0}})
    EXPECT_EQ(lo->GetParameter(p), v);
  EXPECT_EQ(up->GetParameter(TLinear::pB), 5.0);
  EXPECT_EQ(up->GetParameter(TLinear::pgamma), 8.0);
  // Spin is stored doubled: 1 for the doublet here, 2 for the triplet below.
  EXPECT_EQ(lo->GetSetting(TState::sS), 1);

  auto tri = Import(Fixture(Types[3]));
  lo = State(tri.get(), "Ground");
  up = State(tri.get(), "Excited");
  // With five values per state, 3 and 4 are the lower state's third and fourth, and the 10 in
  // gamma is the last one of the upper state.
  EXPECT_EQ(lo->GetParameter(TLinear::pLambdaSS), 3.0);
  EXPECT_EQ(lo->GetParameter(TLinear::pLambdaD), 4.0);
  EXPECT_EQ(up->GetParameter(TLinear::pgamma), 10.0);
  EXPECT_EQ(up->GetSetting(TState::sS), 2);

  auto asym = Import(Fixture(Types[4]));
  lo = State(asym.get(), "Ground");
  up = State(asym.get(), "Excited");
  using S = TAsymmetricTop;
  // This is the order in the file, with the K constants before the J ones. Six values come before
  // them in each state, so the lower state has 7 to 11 here and the upper one, eleven further on,
  // 18 to 22.
  const int32_t order[] = {S::pDK, S::pDJK, S::pDJ, S::pdeltaK, S::pdeltaJ};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lo->GetParameter(order[i]), 7.0 + i);
    EXPECT_EQ(up->GetParameter(order[i]), 18.0 + i);
  }
  EXPECT_EQ(Molecule(asym.get())->GetSetting(TAsymmetricMolecule::sPointGroup),
            int32_t(TAbelianPointGroup::C1));
}

TEST(SpecView, SingletLevelsFollowTheClosedForm) {
  TSpecViewWriter w = Fixture(Types[0]);
  // Units 0 is cm-1, so the band origin and the constants reach the model unscaled and can be
  // compared directly.
  w.Units = 0;
  w.BandOrigin = 20000;
  // These repeat the values that Fixture writes for this type and have to change along with them.
  const double B0 = 2.0, D0 = 1e-5, B1 = 1.9, D1 = 2e-5;
  auto m = Import(w);
  // The file's molecule is homonuclear with no antisymmetric weight: odd J
  // of a Sigma+ g state are missing. Lifting it shows every J.
  Molecule(m.get())->SetFlag(TLinearMolecule::sSymmetric, false);
  // For J = 2, x is 6: the lower level is 12 - 36e-5 = 11.99964 and the upper one 20000 + 11.4 -
  // 72e-5 = 20011.39928.
  for (int J = 0; J <= 4; ++J) {
    const double x = J * (J + 1.0);
    const auto lo = Levels(Manifold(m.get(), "Ground"), 2 * J);
    const auto up = Levels(Manifold(m.get(), "Excited"), 2 * J);
    // A singlet Sigma state has one level for each J, so any other count means the wrong Lambda,
    // spin or symmetry.
    ASSERT_EQ(lo.size(), 1u) << J;
    ASSERT_EQ(up.size(), 1u) << J;
    EXPECT_NEAR(lo[0], B0 * x - D0 * x * x, 1e-9) << J;
    EXPECT_NEAR(up[0], 20000 + B1 * x - D1 * x * x, 1e-7) << J;
  }
}

TEST(SpecView, RigidAsymmetricRotorLevelsAtJ1) {
  for (const char* type : {Types[4], Types[5]}) {
    SCOPED_TRACE(type);
    const bool spinRot = type == Types[5];
    TSpecViewWriter w = Fixture(type);
    // With every other value zero there is neither distortion nor spin coupling, and the J = 1
    // levels have the simple closed forms checked below.
    std::fill(w.Values.begin(), w.Values.end(), 0.0);
    const double A = 3000, B = 2000, C = 1000;
    if (spinRot) {
      // BBar = (B + C) / 2, then A - BBar, then half of B - C.
      w.Values[0] = (B + C) / 2;
      // With these constants the file holds 1500, 1500 and 500, from which the reader has to get
      // back to 3000, 2000 and 1000.
      w.Values[1] = A - (B + C) / 2;
      w.Values[2] = (B - C) / 2;
    } else {
      w.Values[0] = A;
      w.Values[1] = B;
      w.Values[2] = C;
    }
    auto m = Import(w);
    TManifold* g = Manifold(m.get(), "Ground");
    if (spinRot) {
      // Spin 1/2: the rigid-rotor levels are those of N = 1, J = 1/2 and 3/2.
      State(m.get(), "Ground")->SetSetting(TState::sS, 0);
    }
    // The argument is doubled J, so 2 asks for J = 1. The three levels in rising order are B + C =
    // 3000, A + C = 4000 and A + B = 5000.
    const auto e = Levels(g, 2);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_NEAR(e[0], B + C, 1e-6);
    EXPECT_NEAR(e[1], A + C, 1e-6);
    EXPECT_NEAR(e[2], A + B, 1e-6);
  }
}

// A state with Lambda above zero takes more values than a Sigma state: one more for the singlet
// type (4 to 5) and three more for the doublet (8 to 11). The -1 in the lambda column is a marker,
// not a doubled value, and such a state has no q.
TEST(SpecView, StateCodes) {
  struct TCase {
    const char* type;
    int32_t upperCode;
    int32_t lambda; // doubled
    bool gerade;
    int32_t S;
    size_t values; // block 3
  };
  const TCase cases[] = {
      {Types[0], 0, 0, true, 0, 4},   {Types[0], 1, -1, true, 0, 4}, {Types[0], 2, 0, false, 0, 4},
      {Types[0], 3, -1, false, 0, 4}, {Types[0], 4, 2, true, 0, 5},  {Types[0], 5, 2, false, 0, 5},
      {Types[0], 6, 4, true, 0, 5},   {Types[2], 0, 0, true, 1, 8},  {Types[2], 1, 2, true, 1, 11},
      {Types[2], 3, 4, true, 1, 11},  {Types[3], 5, 0, true, 2, 10}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.upperCode));
    // The writer is filled by hand and not by Fixture because the number of values depends on the
    // upper state's code.
    TSpecViewWriter w;
    w.Type = c.type;
    w.UpperCode = c.upperCode;
    // Value n is n itself, so the last slot of the upper state must hold the total count,
    // whichever parameter it is.
    for (size_t i = 0; i < c.values; ++i)
      w.Values.push_back(1.0 + double(i));
    auto m = Import(w);
    auto* up = static_cast<TLinear*>(State(m.get(), "Excited"));
    EXPECT_EQ(up->GetSetting(TLinear::sLambda), c.lambda);
    EXPECT_EQ(up->GetFlag(TLinear::sgerade), c.gerade);
    EXPECT_EQ(up->GetSetting(TState::sS), c.S);
    // The last value is the upper state's last slot: q of a state with
    // Lambda, else its last constant.
    const int32_t last = c.type == Types[3]   ? TLinear::pgamma
                         : c.lambda > 0       ? TLinear::pq
                         : c.type == Types[2] ? TLinear::pgamma
                                              : TLinear::pD;
    EXPECT_EQ(up->GetParameter(last), double(c.values));
    if (c.type == Types[0] && c.upperCode == 4) {
      // Lower B, D, upper B, D, q.
      EXPECT_EQ(State(m.get(), "Ground")->GetParameter(TLinear::pB), 1.0);
      // The lower state takes 1 and 2, which leaves 3 and 4 for the upper B and D and 5 for q.
      EXPECT_EQ(up->GetParameter(TLinear::pB), 3.0);
      EXPECT_EQ(up->GetParameter(TLinear::pD), 4.0);
    }
  }
}

TEST(SpecView, UnitsScaleFrequenciesOnly) {
  TSpecViewWriter w = Fixture(Types[0]);
  w.Values = {1.5, 0, 0, 0};
  // Under units 2 the model is in MHz and the file's frequencies are multiplied by 1000: 1.5
  // becomes 1500, the origin 2.5 becomes 2500 and the width 0.01 becomes 10. The temperature and
  // Jmax must not be scaled.
  w.Units = 2;
  w.Gaussian = 0.01;
  w.Temperature = 77;
  w.Jmax = 7.4;
  w.BandOrigin = 2.5;
  // The second pass hands over a stream that is already partly read; the model must be the same.
  for (bool readFirst : {false, true}) {
    auto m = Import(w, readFirst);
    EXPECT_EQ(m->GetEUnits(), TEnergyUnits::MHz);
    EXPECT_DOUBLE_EQ(State(m.get(), "Ground")->GetParameter(TLinear::pB), 1500);
    EXPECT_DOUBLE_EQ(State(m.get(), "Excited")->GetParameter(TState::pOrigin), 2500);
    TSimulation* sim = m->GetSimulation(0);
    EXPECT_DOUBLE_EQ(sim->GetParameter(TSimulation::pGaussian), 10);
    EXPECT_DOUBLE_EQ(sim->GetParameter(TSimulation::pLorentzian), 20);
    EXPECT_EQ(sim->GetParameter(TSimulation::pTemperature), 77);
    EXPECT_EQ(sim->GetUnits(TSimulation::sPlotUnits), TResonanceUnits::MHz);
    // The fraction of 7.4 is dropped before doubling, giving 14 and not 15.
    EXPECT_EQ(m->GetSpecies(0)->GetSetting(TSpecies::sJmax), 14);
  }
  w.Units = 0;
  auto cm = Import(w);
  EXPECT_EQ(cm->GetEUnits(), TEnergyUnits::cm1);
  EXPECT_EQ(State(cm.get(), "Ground")->GetParameter(TLinear::pB), 1.5);
  EXPECT_EQ(cm->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits), TResonanceUnits::cm1);
  // An unknown unit code has to stop the import, as guessing a scale would give a plausible but
  // wrong model.
  w.Units = 3;
  EXPECT_EQ(ErrorOf(w.Bytes()), "Bad units");
}

namespace {

// A multistate file: count, strengths, the lower and upper slots (origin,
// code, B, D, q) of the pairs given.
TSpecViewWriter Multistate(double count, const std::vector<double>& strengths,
                           const std::vector<std::vector<double>>& lower,
                           const std::vector<std::vector<double>>& upper) {
  // Twenty pairs are always written, and those the caller leaves out keep code 800 so that they
  // can still be read. A slot list may be shorter than five values, with zeros for the rest, but a
  // longer one would run into the next pair.
  TSpecViewWriter w;
  w.Type = Types[1];
  w.Units = 0;
  w.Values.assign(200, 0.0);
  for (size_t i = 0; i < 20; ++i)
    w.Values[5 * i + 1] = w.Values[100 + 5 * i + 1] = 800;
  for (size_t i = 0; i < lower.size(); ++i)
    std::copy(lower[i].begin(), lower[i].end(), w.Values.begin() + long(5 * i));
  for (size_t i = 0; i < upper.size(); ++i)
    std::copy(upper[i].begin(), upper[i].end(), w.Values.begin() + long(100 + 5 * i));
  w.Extras.assign(22, 0.0);
  w.Extras[0] = count;
  // Strengths start behind the count, which leaves room for 21.
  std::copy(strengths.begin(), strengths.end(), w.Extras.begin() + 1);
  return w;
}

} // namespace

TEST(SpecView, Multistate) {
  {
    // The file has room for twenty pairs, so a count of 25 is cut to 20: forty manifolds and one
    // group of moments per pair.
    auto m = Import(Multistate(25, {}, {}, {}));
    EXPECT_EQ(Children<TManifold>(Molecule(m.get())).size(), 40u);
    EXPECT_EQ(Children<TTransitionMoments>(Molecule(m.get())).size(), 20u);
  }
  {
    // No pairs is a valid file: the molecule is there but holds neither manifolds nor moments.
    TSpecViewWriter w = Multistate(0, {}, {}, {});
    w.BandOrigin = 123;
    auto m = Import(w);
    EXPECT_TRUE(Children<TManifold>(Molecule(m.get())).empty());
    EXPECT_TRUE(Children<TTransitionMoments>(Molecule(m.get())).empty());
    EXPECT_FALSE(m->FixupProperties());
  }
  {
    // Pair 0: X Sigma+g at 0 and A Pi u at 100 above the band origin; pair
    // 1: Sigma- g; 4 and 9 are the strengths.
    TSpecViewWriter w = Multistate(2, {4, 9}, {{0, 800, 1.5, 1e-6, 0}, {50, 801, 1.4, 0, 0}},
                                   {{100, 11, 1.2, 2e-6, 0.01}, {200, 803, 1.1, 0, 0}});
    // The band origin is added to the upper states only: A0 goes from 100 to 1100 and A1 from 200
    // to 1200, while X1 stays at 50. The last part of each state name shows the shifted value.
    w.BandOrigin = 1000;
    auto m = Import(w);
    TState* x0 = State(m.get(), "X0");
    TState* a0 = State(m.get(), "A0");
    EXPECT_EQ(x0->GetName(), "0:Sigma+g:0");
    EXPECT_EQ(a0->GetName(), "0:Piu:1100");
    EXPECT_EQ(a0->GetParameter(TState::pOrigin), 1100);
    EXPECT_EQ(a0->GetParameter(TLinear::pq), 0.01);
    EXPECT_EQ(x0->GetParameter(TLinear::pB), 1.5);
    EXPECT_EQ(State(m.get(), "X1")->GetName(), "1:Sigma-g:50");
    EXPECT_EQ(State(m.get(), "A1")->GetName(), "1:Sigma-u:1200");
    auto groups = Children<TTransitionMoments>(Molecule(m.get()));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1]->BraName(), "A1");
    EXPECT_EQ(groups[1]->KetName(), "X1");
    // The file holds intensities and the model amplitudes, so 4 and 9 are stored as their square
    // roots.
    const double strengths[] = {2, 3};
    for (size_t i = 0; i < 2; ++i) {
      auto mu = Children<TSphericalTransitionMoment>(groups[i]);
      ASSERT_EQ(mu.size(), 1u);
      EXPECT_EQ(mu[0]->GetParameter(TSingleTransitionMoment::pStrength), strengths[i]);
      EXPECT_TRUE(mu[0]->AutoSet());
    }
  }
  {
    // One manifold per pair, joined to itself; only the lower slots read.
    TSpecViewWriter w = Multistate(2, {1, 1}, {{0, 800, 1.5, 0, 0}, {10, 800, 1.6, 0, 0}},
                                   {{0, 800, 9, 0, 0}, {0, 800, 9, 0, 0}});
    // The upper slots carry B = 9 and the lower ones 1.5 and 1.6, so a reader taking the wrong
    // half would show at once. The manifolds are called A0 and A1 although their values come from
    // the lower slots.
    w.SingleManifold = 1;
    auto m = Import(w);
    auto manifolds = Children<TManifold>(Molecule(m.get()));
    ASSERT_EQ(manifolds.size(), 2u);
    EXPECT_EQ(manifolds[0]->GetName(), "A0");
    EXPECT_EQ(manifolds[1]->GetName(), "A1");
    auto groups = Children<TTransitionMoments>(Molecule(m.get()));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1]->BraName(), "A1");
    // Bra and ket are the same manifold, since the transitions stay within it.
    EXPECT_EQ(groups[1]->KetName(), "A1");
    EXPECT_EQ(State(m.get(), "A1")->GetParameter(TLinear::pB), 1.6);
  }
  {
    // No square root of a negative strength: the band is logged and dark.
    LogCapture log;
    // The import goes on with strength 0 and logs the pair once, so a NaN never reaches the model.
    auto m = Import(Multistate(1, {-4}, {}, {}));
    auto mu =
        Children<TSphericalTransitionMoment>(Children<TTransitionMoments>(Molecule(m.get()))[0]);
    EXPECT_EQ(mu[0]->GetParameter(TSingleTransitionMoment::pStrength), 0);
    EXPECT_EQ(log.Count("of pair 0"), 1);
  }
}

TEST(SpecView, AsymmetricRotors) {
  {
    TSpecViewWriter w = Fixture(Types[4]);
    w.Extras = {0, 0, 1, 0};
    // Only the two values set below are non-zero, so each manifold must get exactly one
    // perturbation: a zero t adds none.
    std::fill(w.Values.begin(), w.Values.end(), 0.0);
    w.Values[3] = 0.5;       // t1 of the lower state
    w.Values[11 + 5] = 0.25; // t3 of the upper state
    auto m = Import(w);
    auto groups = Children<TTransitionMoments>(Molecule(m.get()));
    auto mu = Children<TCartesianTransitionMoment>(groups.at(0));
    ASSERT_EQ(mu.size(), 1u);
    EXPECT_EQ(mu[0]->GetAxis(), TabcAxis::b);
    auto lowerPert = Children<TAsymmetricTopPerturbation>(Manifold(m.get(), "Ground"));
    auto upperPert = Children<TAsymmetricTopPerturbation>(Manifold(m.get(), "Excited"));
    ASSERT_EQ(lowerPert.size(), 1u);
    ASSERT_EQ(upperPert.size(), 1u);
    // The number of the t decides the power, so t1 gives 1 here and t3 gives 3 for the upper
    // state.
    EXPECT_EQ(lowerPert[0]->GetParameter(TPerturbation::pValue), 0.5);
    EXPECT_EQ(lowerPert[0]->GetSetting(TAsymmetricTopPerturbation::saPower), 1);
    EXPECT_EQ(lowerPert[0]->BraName(), "Lower");
    EXPECT_EQ(lowerPert[0]->KetName(), "Lower");
    EXPECT_EQ(upperPert[0]->GetSetting(TAsymmetricTopPerturbation::saPower), 3);
    EXPECT_EQ(upperPert[0]->BraName(), "Upper");
  }
  {
    TSpecViewWriter w = Fixture(Types[5]);
    // The only non-zero extra is the fourth, which must give a single moment along c.
    w.Extras = {0, 0, 0, 2, 0, 0, 0, 0};
    std::fill(w.Values.begin(), w.Values.end(), 0.0);
    // These fill the lower state's fifteen values, and the upper state stays zero. The 0.125 is
    // the one value here that turns into a perturbation and not a parameter.
    const double v[] = {1000, 2000, 30, 0, 0.125, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    std::copy(std::begin(v), std::end(v), w.Values.begin());
    auto m = Import(w);
    TState* lo = State(m.get(), "Ground");
    using S = TAsymmetricTop;
    // The first three values are BBar, A - BBar and half of B - C, so the model gets 1000, 2000 +
    // 1000 = 3000 and 2 * 30 = 60.
    EXPECT_EQ(lo->GetParameter(S::pBBar), 1000);
    EXPECT_EQ(lo->GetParameter(S::pA), 3000);
    EXPECT_EQ(lo->GetParameter(S::pBDelta), 60);
    EXPECT_EQ(lo->GetParameter(S::peaa), 1);
    EXPECT_EQ(lo->GetParameter(S::pecc), 3);
    // This one is doubled on the way in, from 4 to 8, while the diagonal components are stored as
    // given.
    EXPECT_EQ(lo->GetParameter(S::peabbar), 8);
    auto pert = Children<TAsymmetricTopPerturbation>(Manifold(m.get(), "Ground"));
    ASSERT_EQ(pert.size(), 1u);
    EXPECT_EQ(pert[0]->GetSetting(TAsymmetricTopPerturbation::sbPower), 1);
    TMolecule* mol = Molecule(m.get());
    EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::sPointGroup), int32_t(TAbelianPointGroup::Cs));
    EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::sC2zAxis), int32_t(TabcAxis::c));
    EXPECT_EQ(lo->GetSetting(TState::sS), 1);
    TState* up = State(m.get(), "Excited");
    EXPECT_EQ(up->GetSetting(TState::sS), 1);
    EXPECT_EQ(up->GetSetting(S::sSymmetry), 1);
    auto mu = Children<TCartesianTransitionMoment>(Children<TTransitionMoments>(mol).at(0));
    ASSERT_EQ(mu.size(), 1u);
    EXPECT_EQ(mu[0]->GetAxis(), TabcAxis::c);
  }
}

TEST(SpecView, DamagedFiles) {
  // Every cut of every type fails the same way and returns nothing.
  for (const char* type : Types) {
    const std::string b = Fixture(type).Bytes();
    // The lengths start at 0, an empty file, and stop one byte short of the whole, so there is no
    // point where a truncated file passes for complete. The whole file is then imported to show
    // that the cuts alone caused the errors.
    for (size_t n = 0; n < b.size(); ++n)
      ASSERT_EQ(ErrorOf(b.substr(0, n)), "Unexpected end of file") << type << " cut at " << n;
    EXPECT_EQ(ErrorOf(b), "no error") << type;
  }
  TSpecViewWriter w = Fixture("Linear Doublet");
  // One trailing space makes the type unknown: names are matched exactly and quoted untrimmed in
  // the message.
  w.Type = "Linear Doublet ";
  EXPECT_EQ(ErrorOf(w.Bytes()), "Import of  Linear Doublet  not implemented");
}

// A cut file opened in the application leaves the open project as it was,
// and the command line says which file failed.
TEST(SpecView, CutFileThroughTheShell) {
  TTempFolder dir;
  const std::string whole = Fixture(Types[0]).Bytes();
  const std::string good = dir.Write("good.svw", whole);
  const std::string cut = dir.Write("cut.svw", whole.substr(0, whole.size() - 3));
  {
    // The block ends the document's life before the command line is run on the same folder.
    TMainDocument doc;
    const TMixtureReader reader = &FileTypes::Format("SpecView");
    doc.ImportFile(reader, good, false);
    TMixture* open = doc.Mixture();
    ASSERT_NE(open, nullptr);
    TMemoryStream before;
    open->SaveToStream(before, false, nullptr);
    EXPECT_THROW(doc.ImportFile(reader, cut, false), EReportException);
    // The same pointer shows that the project was not replaced, and the equal saved bytes below
    // that it was not changed in place.
    EXPECT_EQ(doc.Mixture(), open);
    TMemoryStream after;
    open->SaveToStream(after, false, nullptr);
    EXPECT_EQ(after.DataString(), before.DataString());
  }
  // The name is relative to the temporary folder, and the message must repeat it as it was typed.
  const TRun r = RunCli(dir, {"cut.svw", "--np", "0"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err.rfind("Error on loading cut.svw:\nUnexpected end of file", 0), 0u) << r.Err;
}
