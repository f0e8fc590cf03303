// Normal modes from quantum-chemistry outputs: the format detection, the
// builders every reader shares (atom names, dummies, skipped modes, the
// count checks, the model's shape) seen through small Molden files, and the
// Molden reader's own rules (header, bohr, the mass convention).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvante/engine/Mixture.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "tests/orvante/LmatrixImportFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

struct TImport : TLmatrixImport {
  using TLmatrixImport::TLmatrixImport;
  std::vector<std::string> Names() const {
    std::vector<std::string> v;
    for (int32_t i = 0; i < Mol()->NNuclei(); ++i)
      v.push_back(Nucleus(0, i)->GetName());
    return v;
  }
};

// A Molden file: [FREQ] with the frequencies, [FR-COORD] with "symbol x y z"
// lines (bohr) and [FR-NORM-COORD] with one vector (x y z per atom) per mode.
std::string Molden(const std::vector<double>& freqs, const std::vector<std::string>& atoms,
                   const std::vector<std::vector<double>>& modes,
                   const std::string& header = "[Molden Format]") {
  std::string t = header + "\n[FREQ]\n";
  for (double f : freqs)
    t += std::to_string(f) + "\n";
  t += "[FR-COORD]\n";
  for (const auto& a : atoms)
    t += a + "\n";
  t += "[FR-NORM-COORD]\n";
  for (size_t k = 0; k < modes.size(); ++k) {
    t += "vibration " + std::to_string(k + 1) + "\n";
    for (size_t i = 0; i < modes[k].size(); i += 3)
      t += std::to_string(modes[k][i]) + " " + std::to_string(modes[k][i + 1]) + " " +
           std::to_string(modes[k][i + 2]) + "\n";
  }
  return t;
}

std::vector<double> Unit(size_t n, size_t k) {
  std::vector<double> v(n, 0);
  v[k] = 0.5;
  return v;
}

const std::vector<std::string> HOHH = {"H 0 0 0", "O 1 0 0", "H 0 1 0", "H 0 0 1"};

} // namespace

TEST(LmatrixImport, Detection) {
  const struct {
    std::string text, error;
  } cases[] = {
      {"[Molden Format]\n", ""},
      {"\n\n  [MOLDEN FORMAT]\n", ""},
      {"[Something]\n", "Missing [Molden Format] header"},
      {"1\n2\n3\n4\n5\n Gaussian 16\n", "File format not recognized"},
      {"", "File format not recognized"},
  };
  for (const auto& c : cases) {
    TImport t(c.text);
    EXPECT_EQ(t.error, c.error) << c.text;
    EXPECT_EQ(t.mix == nullptr, !c.error.empty()) << c.text;
  }
}

TEST(LmatrixImport, ExtractBase) {
  const struct {
    std::string name, base;
    int32_t number;
  } cases[] = {{"H12", "H", 12}, {"O", "O", -1}, {"Cl2", "Cl", 2}, {"", "", -1}};
  for (const auto& c : cases) {
    int32_t n = 0;
    EXPECT_EQ(ImportLmatrix::ExtractBase(c.name, n), c.base) << c.name;
    EXPECT_EQ(n, c.number) << c.name;
  }
}

TEST(LmatrixImport, TheModelAndItsNames) {
  TImport t(Molden({1000, 0.5, 2000}, {"H 0 0 0", "O 1 0 0", "X 5 5 5", "H 0 1 0", "H 0 0 1"},
                   {Unit(12, 0), Unit(12, 1), Unit(12, 2)}));
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.mix->GetName(), "Mixture");
  EXPECT_EQ(t.mix->GetSpecies(0)->GetName(), "LmatrixImport");
  EXPECT_EQ(t.Mol()->GetName(), "LmatrixImport");
  // The dummy is passed over and does not count.
  EXPECT_EQ(t.Names(), (std::vector<std::string>{"H1", "O", "H2", "H3"}));
  // The mode of 0.5 cm-1 is gone and the next one takes its place.
  ASSERT_EQ(t.Mol()->NModes(), 2);
  TElectronicState* s = t.States().at(0);
  EXPECT_EQ(s->GetName(), "S0");
  EXPECT_EQ(s->Mode(0)->GetParameter(TVibrationalMode::pOmega), 1000);
  EXPECT_EQ(s->Mode(1)->GetParameter(TVibrationalMode::pOmega), 2000);
  EXPECT_TRUE(static_cast<TManifold*>(s->Owner())->GetFlag(TManifold::sInitial));
  EXPECT_TRUE(t.Mol()->FranckCondonMoments().empty());
  // Coordinates: bohr to Ångström.
  EXPECT_NEAR(t.Nucleus(0, 1)->GetParameter(TMolecularNucleus::px), 0.52917721067, 1e-12);
  EXPECT_EQ(t.Nucleus(0, 2)->GetParameter(TMolecularNucleus::py), 0.52917721067);
}

TEST(LmatrixImport, TwoStatesAreLinked) {
  const std::string one = Molden({1000}, HOHH, {Unit(12, 0)});
  std::string two = one + one.substr(one.find("[FREQ]"));
  TImport t(two);
  ASSERT_EQ(t.error, "");
  const auto states = t.States();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]->GetName(), "S0");
  EXPECT_EQ(states[1]->GetName(), "S1");
  EXPECT_TRUE(static_cast<TManifold*>(states[0]->Owner())->GetFlag(TManifold::sInitial));
  const auto fcfs = t.Mol()->FranckCondonMoments();
  ASSERT_EQ(fcfs.size(), 1u);
  EXPECT_TRUE(fcfs[0]->Calculate());
  EXPECT_EQ(fcfs[0]->TTransitionMoment::BraState(), states[1]);
  EXPECT_EQ(fcfs[0]->TTransitionMoment::KetState(), states[0]);
}

TEST(LmatrixImport, Errors) {
  const std::string hoh = "[Molden Format]\n[FREQ]\n1000\n[FR-COORD]\nH 0 0 0\nO 1 0 0\nH 0 1 0\n";
  const struct {
    std::string text, error;
  } cases[] = {
      {Molden({1000}, {"H 0 0 0", "Zz 1 0 0"}, {}), "Unknown element:Zz"},
      // Mode indices run to 3N - 5.
      {Molden({1000, 2000, 3000}, {"H 0 0 0", "H 1 0 0"}, {Unit(6, 0), Unit(6, 1), Unit(6, 2)}),
       "Too many modes for Nuclei"},
      {hoh + "[FR-NORM-COORD]\nmode 1\n", "Vibration expected, found mode 1"},
      {"[Molden Format]\n[FR-COORD]\nH 0 0 0\n", "[FR-COORD] before [FREQ]"},
      {"[Molden Format]\n[FR-NORM-COORD]\nvibration 1\n", "[FR-NORM-COORD] before [FREQ]"},
      {"[Molden Format]\n[FREQ]\n1000\n[FR-COORD]\nH 0 0\n", "Bad atom:H"},
      // The second state's atoms in another element order.
      {hoh + "[FREQ]\n1000\n[FR-COORD]\nO 0 0 0\nH 1 0 0\nH 0 1 0\n", "Atoms out of order: H1 O"},
  };
  for (const auto& c : cases) {
    TImport t(c.text);
    EXPECT_EQ(t.error, c.error) << c.text;
    EXPECT_EQ(t.mix, nullptr);
  }
}

// A Molden vector always has a line per atom; the builder's own check.
TEST(LmatrixImport, AVectorOfTheWrongLength) {
  TImport t(Molden({1000}, HOHH, {Unit(12, 0)}));
  ASSERT_EQ(t.error, "");
  int32_t index = 1;
  try {
    ImportLmatrix::AddMode(*t.States().at(0), index, 1500, std::vector<double>(9, 0.1));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Nuclear count mismatch: 4 nuclei, 9 modes");
  }
  EXPECT_EQ(index, 1);
}

// Carbon monoxide's one stretch, normalised with exact isotope masses
// (sum of m |l|^2 = 1 with the centre of mass at rest): the reader switches
// to exact masses once, and with a single mode the frequency is always
// consistent with its l matrix, so the check raises nothing more.
TEST(LmatrixImport, ExactMassesAndAConsistentDiatomic) {
  const double mC = 12, mO = 15.99491461957;
  const double a = 1 / std::sqrt(mC + mC * mC / mO);
  const double b = -a * mC / mO;
  TImport t(Molden({2170}, {"C 0 0 -1.2", "O 0 0 0.9"}, {{0, 0, a, 0, 0, b}}));
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.Told("Using exact rather than average mass for molden file import"), 1);
  EXPECT_EQ(t.prompts.Asked.size(), 1u) << t.prompts.Asked.back();
  EXPECT_DOUBLE_EQ(t.Nucleus(0, 1)->Mass(), mO);
  EXPECT_EQ(t.Nucleus(0, 0)->Mass(), mC);
}
