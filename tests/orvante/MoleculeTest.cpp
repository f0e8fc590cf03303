// Molecules and manifolds on the rotor kind: J limits, Boltzmann factors and
// populations, population parameters in project files, symmetry names, the
// nuclear-spin basis, hyperfine cycles and the partition-function cache.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "orvante/engine/Molecule.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "tests/orvante/RotorModel.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/nj.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

// k in cm-1/K from the CODATA 2014 values.
double BoltzmannCm() {
  const double k = 1.38064852e-23, h = 6.626070040e-34, c = 2.99792458e10;
  return k / (h * c);
}

// A partition function that counts its computations and returns what the
// test asks for.
class TCountingPartitionFunction : public TPartitionFunction {
  ORV_CLASS(TCountingPartitionFunction, TPartitionFunction)
public:
  using TPartitionFunction::TPartitionFunction;
  double CalculatePartitionFunction(TMolecule*, TSimulation*, std::unique_ptr<Exception>& Error,
                                    double& Emin, std::vector<double>& SpinWeights, double, bool,
                                    bool, bool, uint8_t) override {
    ++Calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(Delay));
    Emin = 1.5;
    for (size_t k = 0; k < SpinWeights.size(); ++k)
      SpinWeights[k] = Weights.at(k);
    if (!Failure.empty()) Error = std::make_unique<EReportException>(Failure);
    return Q;
  }
  double EnergyZero(double E) override { return Zero < 1e50 ? Zero : E; }
  std::atomic<int> Calls{0};
  double Q = 7;
  double Zero = 1e99;
  int Delay = 0;
  std::string Failure;
  std::vector<double> Weights{0.25, 0.75};
};

// Records the factor it receives and replaces it.
class TDoublingPopulation : public TPopulationFunction {
  ORV_CLASS(TDoublingPopulation, TPopulationFunction)
public:
  using TPopulationFunction::TPopulationFunction;
  void Population(double& F, TEigenvalues*, int32_t, TSimulation*, std::unique_ptr<Exception>&,
                  int32_t) override {
    Received = F;
    F *= 2;
  }
  double Received = -1;
};

// Symmetry names that agree in both forms.
class TPlainMolecule : public TMolecule {
  ORV_CLASS(TPlainMolecule, TMolecule)
public:
  using TMolecule::TMolecule;
  bool Allowed(TTransitionMoment*, int32_t, int32_t) override { return true; }
  int32_t LastSym() override { return 2; }
};

} // namespace

ORV_CLASS_INFO(TCountingPartitionFunction, "")
ORV_CLASS_INFO(TDoublingPopulation, "")
ORV_CLASS_INFO(TPlainMolecule, "")

TEST(MoleculeTest, JLimits) {
  TRotorModel r;
  r.State->SetSetting(TState::sS, 1); // half-integral J
  r.Species->SetSetting(TSpecies::sJmax, -1);
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(r.Man->HalfSpin(0), 1);
  EXPECT_EQ(r.Man->FindJMin(-1, 0), 1);
  EXPECT_EQ(r.Man->FindJMax(10, 0), 9);
  // The chain manifold -> molecule -> species -> default.
  r.State->SetSetting(TState::sS, 0);
  struct Case {
    int32_t man, mol, sp, expected;
  };
  for (const Case& c :
       {Case{4, 6, 8, 4}, Case{-1, 6, 8, 6}, Case{-1, -1, 8, 8}, Case{-1, -1, -1, 12}}) {
    r.Man->SetSetting(TManifold::sJmin, c.man);
    r.Mol->SetSetting(TMolecule::sJmin, c.mol);
    r.Species->SetSetting(TSpecies::sJmin, c.sp);
    r.Man->SetSetting(TManifold::sJmax, c.man);
    r.Mol->SetSetting(TMolecule::sJmax, c.mol);
    r.Species->SetSetting(TSpecies::sJmax, c.sp);
    EXPECT_EQ(r.Man->FindJMin(12, 0), c.expected);
    EXPECT_EQ(r.Man->FindJMax(12, 0), c.expected);
  }

  // Nuclei of spin 1/2 and 1, S = 1/2: F is integral (1 + 1 + 2 even).
  r.State->SetSetting(TState::sS, 1);
  r.SetNuclei({1, 2});
  ASSERT_EQ(r.Fixup(), nullptr);
  ASSERT_EQ(r.Man->HalfSpin(0), 0);
  struct Limit {
    TQnoType q;
    int32_t up, down; // for J = 10 (doubled)
  };
  // qtN adds the electron spin, qtF the first nucleus, qtF1 and qtF2 both
  // (the second is the total F); an odd sum is raised by one to F's parity.
  for (const Limit& l :
       {Limit{TQnoType::qtJ, 10, 10}, Limit{TQnoType::qtN, 12, 8}, Limit{TQnoType::qtF, 12, 8},
        Limit{TQnoType::qtF1, 14, 6}, Limit{TQnoType::qtF2, 14, 6}}) {
    EXPECT_EQ(r.Man->JLimit(10, l.q, true, 0), l.up) << int(l.q);
    EXPECT_EQ(r.Man->JLimit(10, l.q, false, 0), l.down) << int(l.q);
  }
  EXPECT_EQ(r.Man->JLimit(2, TQnoType::qtF1, false, 0), 0); // bounded below by HalfSpin

  // Manifolds of both parities in one molecule.
  TManifold* odd = r.AddManifold("Odd");
  TRotorState* s = r.AddState(odd, "A");
  s->SetSetting(TState::sS, 2);
  auto e = r.Fixup();
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->what(), "Odd and even numbers of electrons in Odd");
}

TEST(MoleculeTest, BoltzmannFactorsAndPopulations) {
  TRotorModel r;
  r.Mol->SetParameter(TMolecule::pAssumedOrigin, 0);
  r.State->SetParameter(TState::pOrigin, 1000);
  ASSERT_EQ(r.Fixup(), nullptr);
  const double k = BoltzmannCm();
  EXPECT_NEAR(k, 0.69503457, 1e-8);
  EXPECT_NEAR(r.Man->BF(300, 100), std::exp(-100 / (k * 300)), 1e-9 * std::exp(-100 / (k * 300)));
  EXPECT_EQ(r.Man->BF(1, -1e6), HUGE_VAL);
  EXPECT_GT(r.Man->BF(1, -707 * k), 1e306); // just below the limit: finite
  EXPECT_TRUE(std::isfinite(r.Man->BF(1, -707 * k)));

  TSimulation* sim = r.Sim();
  std::unique_ptr<Exception> problem;
  auto b0 = BlockWithEnergies(r.Man, 0, 0, {1000});
  auto b2 = BlockWithEnergies(r.Man, 4, 0, {1060});
  ASSERT_EQ(b0->NBasis, 1);
  ASSERT_EQ(b2->NBasis, 1);
  sim->SetParameter(TSimulation::pTemperature, 0);
  EXPECT_EQ(r.Man->Population(b0.get(), 1, sim, problem, 0), 1);
  EXPECT_EQ(r.Man->Population(b2.get(), 1, sim, problem, 0), 1);

  sim->SetParameter(TSimulation::pTemperature, 300);
  EXPECT_NEAR(r.Man->Population(b2.get(), 1, sim, problem, 0), std::exp(-1060 / (k * 300)),
              1e-9 * std::exp(-1060 / (k * 300)));
  // Tvib: the state's origin at Tvib, the rest at the rotational temperature.
  sim->SetParameter(TSimulation::pTvib, 2000);
  const double vib = std::exp(-1000 / (k * 2000)) * std::exp(-60 / (k * 300));
  EXPECT_NEAR(r.Man->Population(b2.get(), 1, sim, problem, 0), vib, 1e-9 * vib);
  sim->SetParameter(TSimulation::pTvib, -1);

  // Tspin with two spin species: mode 1 is the spin factor alone, mode 0
  // weighs the Boltzmann factor with the species' share.
  r.Mol->SetFlag(TRotorMolecule::sHomonuclear, true);
  auto* pf = TMNode::New<TCountingPartitionFunction>(r.Mol);
  ASSERT_EQ(r.Fixup(), nullptr);
  auto odd = BlockWithEnergies(r.Man, 2, 1, {1020});
  ASSERT_EQ(odd->SpinSpecies(1), 2);
  sim->SetParameter(TSimulation::pTspin, 50);
  EXPECT_NEAR(r.Man->Population(odd.get(), 1, sim, problem, 1), std::exp(-1020 / (k * 50)),
              1e-9 * std::exp(-1020 / (k * 50)));
  const double spin0 = 0.75 * std::exp(-1020 / (k * 300));
  EXPECT_NEAR(r.Man->Population(odd.get(), 1, sim, problem, 0), spin0, 1e-9 * spin0);
  EXPECT_EQ(problem, nullptr) << (problem ? problem->what() : "");
  EXPECT_EQ(pf->Calls.load(), 1);
  sim->SetParameter(TSimulation::pTspin, -1);

  // A population function receives the factor and may replace it.
  auto* f = TMNode::New<TDoublingPopulation>(r.Man);
  ASSERT_EQ(r.Fixup(), nullptr);
  const double p = r.Man->Population(b2.get(), 1, sim, problem, 0);
  EXPECT_NEAR(f->Received, std::exp(-1060 / (k * 300)), 1e-9 * f->Received);
  EXPECT_DOUBLE_EQ(p, 2 * f->Received);
}

TEST(MoleculeTest, PopulationParameters) {
  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  TManifold* m = r.Man;
  m->SetFlag(TManifold::sUsePopParams, true);
  auto e = r.Fixup();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()),
            "UsePopParams set in " + m->UniqueName(false) + " but no numerical populations");

  // Made out of order, kept in key order.
  EXPECT_EQ(m->PopulationIndex(8, 0, 1, false), -1);
  EXPECT_EQ(m->PopulationIndex(8, 0, 1, true), 1);
  EXPECT_EQ(m->PopulationIndex(0, 0, 1, true), 1);
  EXPECT_EQ(m->PopulationIndex(4, 0, 2, true), 2);
  EXPECT_EQ(m->PopulationIndex(4, 0, 1, true), 2);
  EXPECT_EQ(m->GetNParameters(), 4);
  EXPECT_EQ(m->GetParameterNames(1), "0 e 1");
  EXPECT_EQ(m->GetParameterNames(2), "2 e 1");
  EXPECT_EQ(m->GetParameterNames(3), "2 e 2");
  EXPECT_EQ(m->GetParameterNames(4), "4 e 1");
  EXPECT_EQ(m->PopulationIndex(8, 0, 1, false), 4);
  EXPECT_EQ(m->PopulationIndex(6, 0, 1, false), -4); // would go before the last
  EXPECT_EQ(Message([&] { m->PopulationIndex(0, 0, 32768, false); }),
            "PopulationIndex: EvNo too large");
  // High J with many levels: the key needs more than 32 bits.
  EXPECT_GT(m->PopulationIndex(2 * 50000, 0, 30000, true), 0);
  EXPECT_EQ(m->PopulationIndex(2 * 50000, 0, 30000, false), 5);
  m->DeleteParameter(5);
  EXPECT_EQ(m->PopulationIndex(2 * 50000, 0, 30000, false), -5);

  // Numerical populations replace the Boltzmann factor; a level without one gets 0.
  ASSERT_EQ(r.Fixup(), nullptr);
  m->SetParameter(m->PopulationIndex(4, 0, 1, false), 0.3);
  auto b = BlockWithEnergies(m, 4, 0, {50});
  auto none = BlockWithEnergies(m, 12, 0, {50});
  std::unique_ptr<Exception> problem;
  EXPECT_DOUBLE_EQ(m->Population(b.get(), 1, r.Sim(), problem, 0), 0.3);
  EXPECT_EQ(m->Population(none.get(), 1, r.Sim(), problem, 0), 0);

  // The help names the level of a cached block, when there is one.
  const int32_t p4 = m->PopulationIndex(4, 0, 1, false);
  EXPECT_EQ(m->HelpOnParameter(p4), "Population for J=2 e 1 level (non existent level)");
  m->Cache.Buckets[0].push_back(BlockWithEnergies(m, 4, 0, {12.5}));
  EXPECT_EQ(m->HelpOnParameter(p4), "Population for J=2 e 1 level:X 2 e E= 12.5");
  m->Cache.Clear();

  // Names: J, the J-adjusted symmetry, the level.
  EXPECT_EQ(m->EncodeParameterName(3, 1, 1), "3/2 e 1");
  EXPECT_EQ(m->EncodeParameterName(4, -1, 7), "2 -1 7");
  int32_t J = 0, S = 0, L = 0;
  m->DecodeParameterName("3/2 e 1", J, S, L, TQuantumNumberFormat::qftJ);
  EXPECT_EQ(J, 3);
  EXPECT_EQ(S, 1);
  EXPECT_EQ(L, 1);
  m->DecodeParameterName("2 - 3", J, S, L, TQuantumNumberFormat::qftJ);
  EXPECT_EQ(S, -1);
  for (const char* bad : {"x e 1", "2 q 1", "2 e"})
    EXPECT_EQ(Message([&] { m->DecodeParameterName(bad, J, S, L, TQuantumNumberFormat::qftJ); }),
              std::string("Bad population element: ") + bad + " in " +
                  m->FullHeirarchicName(false, false));
}

TEST(MoleculeTest, PopulationParametersInProjectFiles) {
  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  r.Man->SetParameter(r.Man->PopulationIndex(4, 0, 1, true), 0.5);
  r.Man->PopulationIndex(0, 0, 1, true); // stays 0
  r.Man->SetFlag(TManifold::sUsePopParams, true);
  const std::string text = ProjectText(r.Mix.get());
  auto back = ProjectFromText(text);
  auto* mol = dynamic_cast<TMolecule*>(back->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  ASSERT_EQ(back->FixupProperties(), nullptr);
  TManifold* m = mol->GetManifold(0);
  ASSERT_EQ(m->GetNParameters(), 2);
  EXPECT_EQ(m->GetParameter(m->PopulationIndex(4, 0, 1, false)), 0.5);
  EXPECT_EQ(m->GetParameter(m->PopulationIndex(0, 0, 1, false)), 0);
  EXPECT_EQ(ProjectText(back.get()), text);
  // A change of energy units converts the states' energies, not the populations.
  back->CycleUnits();
  EXPECT_EQ(m->GetParameter(m->PopulationIndex(4, 0, 1, false)), 0.5);
  EXPECT_NEAR(m->GetState(0)->GetParameter(TRotorState::pB), 29979.2458, 1e-6);

  // A bad name stops the reading with its message.
  std::string broken = text;
  const size_t at = broken.find("Name=\"2 e 1\"");
  ASSERT_NE(at, std::string::npos);
  broken.replace(at, 12, "Name=\"2 z 1\"");
  const std::string msg = Message([&] { ProjectFromText(broken); });
  EXPECT_EQ(msg.rfind("Bad population element: 2 z 1 in ", 0), 0u) << msg;
}

TEST(MoleculeTest, EnergyOriginAndUnits) {
  TRotorModel r;
  r.State->SetParameter(TState::pOrigin, 100);
  TRotorState* s1 = r.AddState(r.AddManifold("A"), "A1");
  s1->SetParameter(TState::pOrigin, 500);
  s1->Manifold()->SetFlag(TManifold::sInitial, true);
  TRotorState* s2 = r.AddState(r.AddManifold("B"), "B1");
  s2->SetParameter(TState::pOrigin, 300);
  s2->Manifold()->SetFlag(TManifold::sInitial, true);
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(r.Mol->E0, 300);
  r.Mol->SetParameter(TMolecule::pAssumedOrigin, 20);
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(r.Mol->E0, 20);
  // An active partition function gives the automatic origin.
  r.Mol->SetParameter(TMolecule::pAssumedOrigin, 1e99);
  auto* pf = TMNode::New<TCountingPartitionFunction>(r.Mol);
  pf->Zero = 42;
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(r.Mol->E0, 42);

  r.Mol->ScaleParameters(TResonanceUnits::cm1, TResonanceUnits::MHz);
  EXPECT_EQ(r.Mol->GetParameter(TMolecule::pAssumedOrigin), 1e99);
  EXPECT_EQ(r.Mol->GetParameter(TMolecule::pAbundance), 1);
  r.Mol->SetParameter(TMolecule::pAssumedOrigin, 10);
  r.Mol->ScaleParameters(TResonanceUnits::cm1, TResonanceUnits::MHz);
  EXPECT_NEAR(r.Mol->GetParameter(TMolecule::pAssumedOrigin), 10 * 29979.2458, 1e-6);
}

TEST(MoleculeTest, SymmetryNames) {
  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  TMolecule* m = r.Mol;
  for (int32_t J : {0, 2, 3, 4}) {
    EXPECT_EQ(m->ConvertDefaultSymmetry(J, 3000), 2);
    EXPECT_EQ(m->ConvertDefaultSymmetry(J, 5), m->JAdjustedSym(J, 5));
    EXPECT_EQ(m->ConvertDefaultSymmetry(J, -1), -1);
  }
  // Parity (-1)^J is "e": "+" at even J, "-" at odd J.
  EXPECT_EQ(m->BothSymNames(0, 0), "e (+)");
  EXPECT_EQ(m->BothSymNames(2, 0), "f (+)");
  EXPECT_EQ(m->BothSymNames(2, 1), "e (-)");
  m->SetFlag(TMolecule::sJAdjustSym, false);
  EXPECT_EQ(m->BothSymNames(2, 1), "-");
  EXPECT_EQ(m->JAdjustedSymName(2, 1), "-");
  m->SetFlag(TMolecule::sJAdjustSym, true);
  TPlainMolecule* plain = TMNode::New<TPlainMolecule>(r.Species);
  EXPECT_EQ(plain->BothSymNames(0, 1), "1");
  EXPECT_EQ(plain->JDeadjustedSym(0, 2), 2);

  for (int32_t J : {0, 2})
    for (int32_t s : {0, 1})
      EXPECT_EQ(m->JDeadjustedSym(J, m->JAdjustedSym(J, s)), s);
  EXPECT_EQ(Message([&] { m->JDeadjustedSym(0, 5); }), "JDeAdjustedSym fails for Rotor: 0 5");

  struct Case {
    int32_t J;
    const char* text;
    bool ok;
    int32_t sym;
  };
  for (const Case& c : {Case{0, "+", true, 0}, Case{0, "F", true, 1}, Case{2, "f", true, 0},
                        Case{0, "1", true, 1}, Case{0, "7", false, 99}, Case{0, "x", false, 99}}) {
    int32_t s = 99;
    EXPECT_EQ(m->TryStrToAnySymName(c.J, c.text, s), c.ok) << c.text;
    EXPECT_EQ(s, c.sym) << c.text;
  }
  int32_t s = 99;
  EXPECT_TRUE(m->TryStrToJAdjustedSymName(0, "-", s));
  EXPECT_EQ(s, -1);
  EXPECT_FALSE(m->TryStrToJAdjustedSymName(0, "+", s));

  // Quantum-number kinds: intermediate F, and the pair spin of an equivalent pair.
  r.SetNuclei({1, 1, 3});
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(m->QnoInfo(TQnoType::qtF1).Name, "F1");
  EXPECT_EQ(m->QnoInfo(TQnoType::qtF2).Name, "F2");
  EXPECT_EQ(m->QnoInfo(TQnoType::qtF3).Name, "F3"); // the total F takes the plain name
  EXPECT_EQ(m->QnoInfo(TQnoType::qtM).Min, -2147483647);
  EXPECT_EQ(m->QnoInfo(TQnoType::qtJ).Min, 0);
  r.SetNuclei({1, 1, 3}, {true, false, false});
  ASSERT_EQ(r.Fixup(), nullptr);
  const TQnoInfo i12 = m->QnoInfo(TQnoType::qtF1);
  EXPECT_EQ(i12.Name, "I12");
  EXPECT_EQ(i12.Max, 2);
}

TEST(MoleculeTest, NuclearSpinBasis) {
  using Rows = std::vector<std::vector<int32_t>>;
  auto rows = [](TMolecule* m, size_t k) {
    Rows r;
    for (const auto& g : m->HyperfineBasis.at(k))
      r.push_back(*g);
    return r;
  };
  struct Case {
    std::vector<int32_t> spins;
    std::vector<bool> asNext;
    bool old;
    size_t entry;
    Rows expected;
  };
  const std::vector<Case> cases = {
      {{1, 1}, {}, false, 2, {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}},
      {{1, 1}, {}, true, 2, {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}},
      {{1, 1}, {}, false, 1, {{1}, {-1}}},
      {{1, 1}, {true, false}, false, 1, {}},
      {{1, 1}, {true, false}, false, 2, {{0, 0}, {2, 2}, {2, 0}, {2, -2}}},
      {{1, 1}, {true, false}, true, 2, {{0, 0}, {2, -2}, {2, 0}, {2, 2}}},
      {{0, 0}, {}, false, 0, {{}}},
  };
  for (const Case& c : cases) {
    TRotorModel r;
    r.Mix->SetFlag(TMixture::sOldHyperfineOrder, c.old);
    r.SetNuclei(c.spins, c.asNext);
    ASSERT_EQ(r.Fixup(), nullptr);
    EXPECT_EQ(rows(r.Mol, c.entry), c.expected) << c.entry << (c.old ? " old" : "");
  }
  {
    TRotorModel r;
    r.SetNuclei({0, 0});
    ASSERT_EQ(r.Fixup(), nullptr);
    EXPECT_EQ(r.Mol->HyperfineBasis.size(), 1u); // no spins, no pair: entry 0 alone
  }
  {
    // Spins 1/2, 1, 3/2: 2 * 3 * 4 distinct rows, each value in its range.
    TRotorModel r;
    r.SetNuclei({1, 2, 3});
    ASSERT_EQ(r.Fixup(), nullptr);
    Rows all = rows(r.Mol, 3);
    ASSERT_EQ(all.size(), 24u);
    for (const auto& row : all)
      for (size_t j = 0; j < 3; ++j) {
        EXPECT_LE(std::abs(row[j]), int32_t(j) + 1);
        EXPECT_EQ((row[j] + int32_t(j) + 1) % 2, 0);
      }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  }
  {
    TRotorModel r;
    r.SetNuclei({1, 1}, {false, true});
    auto e = r.Fixup();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->what(), "Last nucleus must not be set equivalent for Rotor");
    r.SetNuclei({1, 1, 1}, {true, true, false});
    e = r.Fixup();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->what(), "More than two equivalent nuclei not implemented in Rotor");
  }
  {
    TRotorModel r;
    r.Mix->SetPrintLevel(TPrintLevel::plAll);
    r.SetNuclei({1});
    LogCapture log;
    ASSERT_EQ(r.Fixup(), nullptr);
    EXPECT_NE(log.Text().find("Hyperfine Basis\n  0  0: \n\n  1  0:   1\n  1  1:  -1\n\n"),
              std::string::npos)
        << log.Text();
  }
}

TEST(MoleculeTest, HyperfineCycles) {
  TRotorModel r;
  r.SetNuclei({1, 2, 3});
  ASSERT_EQ(r.Fixup(), nullptr);
  TMolecule* m = r.Mol;
  const int32_t offset = 1, rank = 2;
  // Coupling cycle of the last nucleus: positions -1..n-2 run, F stays.
  std::vector<int32_t> c;
  m->StartHyperfineCycle(r.State->Nucleus(2), offset, rank, c);
  std::set<std::vector<int32_t>> seen;
  std::vector<int32_t> first = c;
  int n = 0;
  do {
    EXPECT_TRUE(seen.insert(c).second);
    EXPECT_EQ(c.back(), 0);
    if (n == 1) {
      EXPECT_EQ(c[0], first[0] + 1); // least significant first
    }
    ++n;
  } while (!m->NextHyperfineCycle(r.State->Nucleus(2), offset, rank, c));
  EXPECT_EQ(n, 5 * 5 * 5);
  // A nucleus inside the chain: positions beyond it stay 0.
  m->StartHyperfineCycle(r.State->Nucleus(0), offset, rank, c);
  n = 0;
  do {
    EXPECT_EQ(c[2], 0);
    ++n;
  } while (!m->NextHyperfineCycle(r.State->Nucleus(0), offset, rank, c));
  EXPECT_EQ(n, 25);
  // Transition cycle: every position, F included.
  m->StartHyperfineTransitionCycle(rank, offset, c);
  seen.clear();
  n = 0;
  do {
    EXPECT_TRUE(seen.insert(c).second);
    ++n;
  } while (!m->NextHyperfineTransitionCycle(rank, offset, c));
  EXPECT_EQ(n, 5 * 5 * 5 * 5);

  TRotorModel two;
  two.SetNuclei({1, 1});
  ASSERT_EQ(two.Fixup(), nullptr);
  EXPECT_EQ(two.Mol->HyperfineMatrixElementType({0, 0, 0}, 0 + 1, false), "J,F1,F,");
  EXPECT_EQ(two.Mol->HyperfineMatrixElementType({1, 0, -1}, 1, true), "J<+1,F1,F-1,");
  two.SetNuclei({1, 1}, {true, false});
  ASSERT_EQ(two.Fixup(), nullptr);
  EXPECT_EQ(Message([&] {
              std::vector<int32_t> cc;
              two.Mol->StartHyperfineCycle(two.State->Nucleus(1), 1, 2, cc);
            }),
            "Not Yet Implemented");
}

TEST(MoleculeTest, PartitionFunctionCache) {
  TRotorModel r;
  auto* pf = TMNode::New<TCountingPartitionFunction>(r.Mol);
  ASSERT_EQ(r.Fixup(), nullptr);
  TSimulation* sim = r.Sim();
  std::unique_ptr<Exception> problem;
  double emin = 0;
  EXPECT_EQ(r.Mol->PartitionFunction(sim, problem, emin, 0), 7);
  EXPECT_EQ(emin, 1.5);
  EXPECT_EQ(r.Mol->PartitionFunction(sim, problem, emin, 0), 7);
  EXPECT_EQ(pf->Calls.load(), 1);
  EXPECT_EQ(r.Mol->PartitionFunction(sim, problem, emin, 1), 7); // another Omit
  EXPECT_EQ(pf->Calls.load(), 2);
  for (int32_t p :
       {TSimulation::pTemperature, TSimulation::pTvib, TSimulation::pTspin, TSimulation::pEField}) {
    sim->SetParameter(p, sim->GetParameter(p) + 10);
    r.Mol->PartitionFunction(sim, problem, emin, 0);
    r.Mol->PartitionFunction(sim, problem, emin, 0);
  }
  EXPECT_EQ(pf->Calls.load(), 6);
  EXPECT_EQ(problem, nullptr);
  r.Mol->ClearCache(false);
  r.Mol->PartitionFunction(sim, problem, emin, 0);
  EXPECT_EQ(pf->Calls.load(), 7);

  // Eight threads at once: computed once, all read the same value.
  // With a pool the molecule's fix-up makes and arms its locks.
  struct TPool {
    TPool() { Worker::StartWorkers(2, &TInterlockedWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  ASSERT_EQ(r.Fixup(), nullptr);
  ASSERT_NE(r.Mol->PartitionFunctionLock, nullptr);
  EXPECT_TRUE(r.Mol->PartitionFunctionLock->Armed());
  r.Mol->ClearCache(false);
  pf->Delay = 20;
  pf->Calls = 0;
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      std::unique_ptr<Exception> p;
      double e;
      if (r.Mol->PartitionFunction(sim, p, e, 0) == 7 && !p) ++right;
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(pf->Calls.load(), 1);
  EXPECT_EQ(right.load(), 8);
  pf->Delay = 0;

  // Zero: reported once, then handed to every later caller with the cached 0.
  r.Mol->ClearCache(false);
  pf->Q = 0;
  pf->Calls = 0;
  const std::string zero =
      "Zero partition function, perhaps underflow in Boltzmann factor for Rotor";
  for (int k = 0; k < 3; ++k) {
    std::unique_ptr<Exception> p;
    EXPECT_EQ(r.Mol->PartitionFunction(sim, p, emin, 0), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->what(), zero);
  }
  EXPECT_EQ(pf->Calls.load(), 1);
  // A failure of the function itself travels the same way; a caller that
  // already has a problem keeps its own.
  r.Mol->ClearCache(false);
  pf->Q = 3;
  pf->Failure = "table missing";
  for (int k = 0; k < 2; ++k) {
    std::unique_ptr<Exception> p;
    EXPECT_EQ(r.Mol->PartitionFunction(sim, p, emin, 0), 3);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->what(), "table missing");
  }
  std::unique_ptr<Exception> mine = std::make_unique<EReportException>("mine");
  r.Mol->PartitionFunction(sim, mine, emin, 0);
  EXPECT_STREQ(mine->what(), "mine");

  // Active partition functions: setting one clears the others; two set
  // behind its back are refused.
  auto* other = TMNode::New<TCountingPartitionFunction>(r.Mol);
  EXPECT_TRUE(other->Active());
  EXPECT_FALSE(pf->Active());
  EXPECT_EQ(r.Mol->GetActivePartitionFunction(), other);
  pf->SetFlag(TPartitionFunction::sActive, true);
  EXPECT_FALSE(other->Active());
  EXPECT_EQ(r.Mol->GetActivePartitionFunction(), pf);
  other->ModifySetting(TPartitionFunction::sActive, 1, false, false);
  r.Mol->ActivePartitionFunction = nullptr;
  EXPECT_EQ(Message([&] { r.Mol->GetActivePartitionFunction(); }),
            "Multiple Active Partition Functions inRotor");
}

TEST(MoleculeTest, SymbolicHyperfineElements) {
  // Nuclei of spin 1/2 and 1; J = 2, F1 = 5/2, F = 7/2; J' = 3, F1' = 7/2, F' = 9/2.
  TRotorModel r;
  r.SetNuclei({1, 2});
  ASSERT_EQ(r.Fixup(), nullptr);
  TSortedVariableNode* J = RigidRotor::JVariable();
  J->SetValue(2);
  MatrixElements::EFn(1)->SetValue(2.5);
  MatrixElements::EFn(0)->SetValue(3.5);
  auto value = [](TExprNode* e) {
    std::unique_ptr<TExprNode> tree(e);
    std::unique_ptr<TEvaluator> ev(tree->Compile(TEvaluatorOptions{}));
    return ev->Value();
  };
  const double r86 = std::sqrt(8.0 * 6.0);
  // Coupling of the second nucleus, rank 1: its own step, then the first
  // nucleus's first-member step; phases (-1)^7 both.
  TExprNode* c = r.Mol->HyperfineCouplingMatrixElement(1, 2, 1, J, {1, 1, 0}, 1);
  ASSERT_NE(c, nullptr);
  const double coupling = NJ::SixJ(7, 2, 7, 2, 5, 2) * NJ::SixJ(6, 7, 1, 5, 4, 2) * r86;
  ASSERT_NE(coupling, 0);
  EXPECT_NEAR(value(c), coupling, 1e-12);
  // A change of the total F is no coupling element.
  EXPECT_EQ(r.Mol->HyperfineCouplingMatrixElement(1, 2, 1, J, {1, 1, 1}, 1), nullptr);
  // A transition moment acting on the rotation: first-member steps
  // throughout, phases (-1)^9 and (-1)^7.
  TExprNode* t = r.Mol->HyperfineTransitionMatrixElement(-1, 1, 1, J, {1, 1, 1});
  ASSERT_NE(t, nullptr);
  const double transition =
      NJ::SixJ(7, 9, 2, 7, 5, 2) * std::sqrt(10.0 * 8.0) * NJ::SixJ(6, 7, 1, 5, 4, 2) * r86;
  EXPECT_NEAR(value(t), transition, 1e-12);
  // An equivalent pair is not supported by the symbolic elements.
  r.SetNuclei({1, 1}, {true, false});
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(Message([&] {
              r.Mol->HyperfineTransitionMatrixElement(-1, 1, 1, J, {1, 1, 1});
            }),
            "Not Yet Implemented");
}
