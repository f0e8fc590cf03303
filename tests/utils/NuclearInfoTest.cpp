#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "utils/NuclearInfo.h"

using namespace NuclearInfo;

namespace {

const TNuclearInfo* Row(std::string_view symbol, int z, int a) {
  for (const TNuclearInfo& n : Nuclei)
    if (n.Symbol == symbol && n.AtomicNumber == z && n.MassNumber == a) return &n;
  return nullptr;
}

} // namespace

TEST(NuclearInfo, TellingRowsExact) {
  struct Case {
    const char* symbol;
    int z, a;
    double mass, abundance, weight;
  } cases[] = {
      {"H", 1, 1, 1.00782503223, 99.9885, 1.00794},
      {"D", 1, 2, 2.01410177812, 0.0115, 2.01410177812},
      {"H", 1, 2, 2.01410177812, 0.0115, 1.00794},
      {"T", 1, 3, 3.0160492779, 0, 3.0160492779},
      {"C", 6, 12, 12.0, 98.93, 12.0107},
      {"C", 6, 13, 13.00335483507, 1.07, 12.0107},
      {"N", 7, 14, 14.00307400443, 99.636, 14.0067},
      {"O", 8, 16, 15.99491461957, 99.757, 15.9994},
      {"Cl", 17, 35, 34.968852682, 75.76, 35.453},
      {"Tc", 43, 85, 84.95058, 0, 98.0},
      {"Uuo", 118, 295, 295.21624, 0, 0},
  };
  for (const Case& c : cases) {
    const TNuclearInfo* r = Row(c.symbol, c.z, c.a);
    ASSERT_NE(r, nullptr) << c.symbol << c.a;
    EXPECT_EQ(r->Mass, c.mass) << c.symbol << c.a;
    EXPECT_EQ(r->Abundance, c.abundance) << c.symbol << c.a;
    EXPECT_EQ(r->Weight, c.weight) << c.symbol << c.a;
  }
}

// The standard weight of an element is the mean of its isotopic masses over
// the natural composition, so each weight must agree with the table's own
// isotopes. The uncertainty the atomic-weight compilation states with each
// weight covers the spread of normal materials, and the representative
// composition is one of them: that uncertainty is the tolerance (for Se and
// Hg, whose tabled compositions predate the current one, that of the weight
// of those compositions). Where the compilation gives an interval, the mean
// must lie in it and the conventional weight within its own stated
// uncertainty. A superseded weight (zinc's 65.409 against 65.38(2)) fails.
TEST(NuclearInfo, StandardWeightsAgreeWithTheIsotopes) {
  struct Case {
    int z;
    double u, lo, hi; // lo = hi = 0: a single value
  } const cases[] = {
      {1, 0.0002, 1.00784, 1.00811},
      {2, 2e-06, 0, 0},
      {3, 0.06, 6.938, 6.997},
      {4, 5e-07, 0, 0},
      {5, 0.02, 10.806, 10.821},
      {6, 0.002, 12.0096, 12.0116},
      {7, 0.001, 14.00643, 14.00728},
      {8, 0.001, 15.99903, 15.99977},
      {9, 6e-09, 0, 0},
      {10, 0.0006, 0, 0},
      {11, 2e-08, 0, 0},
      {12, 0.002, 24.304, 24.307},
      {13, 7e-07, 0, 0},
      {14, 0.001, 28.084, 28.086},
      {15, 5e-09, 0, 0},
      {16, 0.02, 32.059, 32.076},
      {17, 0.01, 35.446, 35.457},
      {18, 0.001, 0, 0},
      {19, 0.0001, 0, 0},
      {20, 0.004, 0, 0},
      {21, 5e-06, 0, 0},
      {22, 0.001, 0, 0},
      {23, 0.0001, 0, 0},
      {24, 0.0006, 0, 0},
      {25, 3e-06, 0, 0},
      {26, 0.002, 0, 0},
      {27, 4e-06, 0, 0},
      {28, 0.0004, 0, 0},
      {29, 0.003, 0, 0},
      {30, 0.02, 0, 0},
      {31, 0.001, 0, 0},
      {32, 0.008, 0, 0},
      {33, 6e-06, 0, 0},
      {34, 0.03, 0, 0},
      {35, 0.003, 79.901, 79.907},
      {36, 0.002, 0, 0},
      {37, 0.0003, 0, 0},
      {38, 0.01, 0, 0},
      {39, 2e-05, 0, 0},
      {40, 0.002, 0, 0},
      {41, 2e-05, 0, 0},
      {42, 0.01, 0, 0},
      {44, 0.02, 0, 0},
      {45, 2e-05, 0, 0},
      {46, 0.01, 0, 0},
      {47, 0.0002, 0, 0},
      {48, 0.004, 0, 0},
      {49, 0.001, 0, 0},
      {50, 0.007, 0, 0},
      {51, 0.001, 0, 0},
      {52, 0.03, 0, 0},
      {53, 3e-05, 0, 0},
      {54, 0.006, 0, 0},
      {55, 6e-08, 0, 0},
      {56, 0.007, 0, 0},
      {57, 7e-05, 0, 0},
      {58, 0.001, 0, 0},
      {59, 2e-05, 0, 0},
      {60, 0.003, 0, 0},
      {62, 0.02, 0, 0},
      {63, 0.001, 0, 0},
      {64, 0.03, 0, 0},
      {65, 2e-05, 0, 0},
      {66, 0.001, 0, 0},
      {67, 2e-05, 0, 0},
      {68, 0.003, 0, 0},
      {69, 2e-05, 0, 0},
      {70, 0.005, 0, 0},
      {71, 0.0001, 0, 0},
      {72, 0.02, 0, 0},
      {73, 2e-05, 0, 0},
      {74, 0.01, 0, 0},
      {75, 0.001, 0, 0},
      {76, 0.03, 0, 0},
      {77, 0.003, 0, 0},
      {78, 0.009, 0, 0},
      {79, 5e-06, 0, 0},
      {80, 0.02, 0, 0},
      {81, 0.01, 204.382, 204.385},
      {82, 0.1, 0, 0},
      {83, 1e-05, 0, 0},
      {90, 0.0004, 0, 0},
      {91, 2e-05, 0, 0},
      {92, 3e-05, 0, 0},
  };
  std::map<int, double> massSum, abundanceSum, weight;
  for (const TNuclearInfo& n : Nuclei) {
    if (n.Symbol == "D" || n.Symbol == "T") continue;
    if (weight.count(n.AtomicNumber) == 0) weight[n.AtomicNumber] = n.Weight;
    // One weight for all isotopes of an element.
    EXPECT_EQ(n.Weight, weight[n.AtomicNumber]) << n.Symbol << n.MassNumber;
    if (n.Abundance > 0) {
      massSum[n.AtomicNumber] += n.Mass * n.Abundance;
      abundanceSum[n.AtomicNumber] += n.Abundance;
    }
  }
  std::set<int> checked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    ASSERT_EQ(abundanceSum.count(c.z), 1u);
    EXPECT_NEAR(abundanceSum[c.z], 100, 1e-6);
    const double mean = massSum[c.z] / abundanceSum[c.z];
    EXPECT_NEAR(weight[c.z], mean, c.u);
    if (c.hi > 0) {
      EXPECT_GE(mean, c.lo);
      EXPECT_LE(mean, c.hi);
    }
    checked.insert(c.z);
  }
  // Every element with a natural composition is in the list above.
  for (const auto& [z, sum] : abundanceSum)
    EXPECT_EQ(checked.count(z), 1u) << z;
  EXPECT_EQ(StandardWeight("Zn"), 65.38);
}

TEST(NuclearInfo, TableIsSortedAndConsistent) {
  for (size_t i = 1; i < Nuclei.size(); ++i) {
    const TNuclearInfo& p = Nuclei[i - 1];
    const TNuclearInfo& n = Nuclei[i];
    ASSERT_TRUE(p.AtomicNumber < n.AtomicNumber ||
                (p.AtomicNumber == n.AtomicNumber && p.MassNumber <= n.MassNumber))
        << i;
    // Masses stay within 0.5 u of the mass number for every listed isotope.
    EXPECT_LT(std::abs(n.Mass - n.MassNumber), 0.5) << n.Symbol << n.MassNumber;
  }
  EXPECT_EQ(Nuclei[0].AtomicNumber, 1);
  EXPECT_EQ(Nuclei.back().AtomicNumber, 118);
  // Natural abundances of an element add up to 100 %.
  double sum = 0;
  for (const TNuclearInfo& n : Nuclei)
    if (n.Symbol == "Cl") sum += n.Abundance;
  EXPECT_NEAR(sum, 100.0, 1e-9);
}

TEST(NuclearInfo, TrimNucleusNumber) {
  struct Case {
    const char* in;
    int number;
    const char* name;
  } cases[] = {{"Cl35", 35, "Cl"},     {"13C", -1, ""},      {"C", -1, "C"},
               {"Uuo295", 295, "Uuo"}, {"Abcd1", -1, "Abc"}, {"C1x", -1, "C"}};
  for (const Case& c : cases) {
    std::string name = c.in;
    EXPECT_EQ(TrimNucleusNumber(name), c.number) << c.in;
    EXPECT_EQ(name, c.name) << c.in;
  }
}

TEST(NuclearInfo, FindNucleus) {
  TNuclearInfo r = FindNucleus(2, "", 0);
  EXPECT_EQ(r.Symbol, "H");
  EXPECT_EQ(r.MassNumber, 2);
  r = FindNucleus(2, "D", 0);
  EXPECT_EQ(r.Symbol, "D");
  EXPECT_EQ(r.Weight, r.Mass);
  EXPECT_EQ(FindNucleus(13, "c13", 0).Mass, 13.00335483507); // case and digits ignored
  EXPECT_EQ(FindNucleus(14, "C", 0).Mass, -1);               // not naturally occurring
  EXPECT_EQ(FindNucleus(14, "C", -1).MassNumber, 14);
  // T, H-3 and He-3 match; the retry among natural isotopes settles on He-3.
  EXPECT_EQ(FindNucleus(3, "", -1).Symbol, "He");
  EXPECT_EQ(FindNucleus(3, "", 0).Symbol, "He");
  EXPECT_EQ(FindNucleus(16, "", 0).Symbol, "O"); // the only natural one of A = 16
  EXPECT_EQ(FindNucleus(40, "", 0).Mass, -2);    // Ar, K and Ca
  EXPECT_EQ(FindNucleus(35, "Zz", 0).Mass, -1);
}

TEST(NuclearInfo, MostAbundantAndWeights) {
  EXPECT_EQ(FindMostAbundantNucleus("Cl", false).MassNumber, 35);
  EXPECT_EQ(FindMostAbundantNucleus(1).Symbol, "H");
  EXPECT_EQ(FindMostAbundantNucleus(1).MassNumber, 1);
  EXPECT_EQ(FindMostAbundantNucleus(17).MassNumber, 35);
  EXPECT_EQ(FindMostAbundantNucleus(0).Mass, -1);
  // No natural isotope: the lightest listed one.
  TNuclearInfo tc = FindMostAbundantNucleus("Tc", false);
  EXPECT_EQ(tc.MassNumber, 85);
  EXPECT_EQ(FindMostAbundantNucleus("Du", false).Mass, -1);
  TNuclearInfo du = FindMostAbundantNucleus("du", true);
  EXPECT_EQ(du.Symbol, "Du");
  EXPECT_EQ(du.Mass, 0);
  EXPECT_EQ(FindExactMass(0, "X", true), 0);
  EXPECT_EQ(FindExactMass(0, "O", false), 15.99491461957);
  EXPECT_EQ(FindExactMass(37, "Cl", false), 36.965902602);

  EXPECT_EQ(StandardWeight("Xx"), -1);
  EXPECT_EQ(StandardWeight("Am"), 0);
  EXPECT_EQ(StandardWeight("Tc"), 98.0);
  EXPECT_EQ(StandardWeight("D"), 2.01410177812);
  EXPECT_EQ(StandardWeight("Q"), -1);
}

TEST(NuclearInfo, FormulaMolarMass) {
  const double H = 1.00794, C = 12.0107, O = 15.9994, D = 2.01410177812;
  struct Case {
    const char* formula;
    double value;
  } cases[] = {
      {"H2O", 2 * H + O},
      {"(CH3)2CO", 2 * (C + 3 * H) + C + O},
      {"D2O", 2 * D + O},
      {"^13CO", 13.00335483507 + 15.99491461957},
      {"^CO", 12.0 + 15.99491461957},
      {"CH4^2H", 12.0 + 4 * 1.00782503223 + 2.01410177812},
      {"C10H22", 10 * C + 22 * H},
      {"H2O)", 2 * H + O}, // a final ")" closing no group ends the formula
  };
  for (const Case& c : cases) {
    double v = -1;
    EXPECT_TRUE(TryFormulaToFloat(c.formula, v)) << c.formula;
    EXPECT_NEAR(v, c.value, 1e-12 * c.value) << c.formula;
  }
  EXPECT_NEAR(2 * H + O, 18.01528, 1e-12);
  EXPECT_NEAR(2 * (C + 3 * H) + C + O, 58.07914, 1e-12);
  EXPECT_NEAR(2 * D + O, 20.02760355624, 1e-12);
  EXPECT_NEAR(13.00335483507 + 15.99491461957, 28.99826945464, 1e-12);
}

TEST(NuclearInfo, MalformedFormulasFail) {
  const char* bad[] = {"h2o",  "H2 O",   "(H2O",         "",  "H0", "H2O)Cl", "H2O))", "Xx2",
                       "13CO", "^3000C", "H99999999999", "^", "Am"};
  for (const char* f : bad) {
    double v = 0;
    EXPECT_FALSE(TryFormulaToFloat(f, v)) << f;
  }
}
