// Partition functions of the rotor kind against direct sums written out
// here, their convergence in J, failures, printed tables and the spin
// temperature; the interpolated table kind; the population distribution
// group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "orvante/engine/Interlock.h"
#include "orvante/engine/PartFunc.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/MathSup.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

namespace {

// k/(hc) in cm-1 per kelvin from the 2014 CODATA values.
const double kB = 1.38064852e-23 / (6.626070040e-34 * 2.99792458e10);

// Sum over J = 0..JMax of w(J)(2J + 1)exp(-B J(J + 1)/kT), w(J) = 1 when
// no weight function is given.
double DirectSum(double B, double T, int JMax, const std::function<double(int)>& w = {}) {
  // The levels are those of a rigid rotor, so B = 1 and JMax = 1 give 1 + 3exp(-2/kT). JMax = -1
  // leaves the loop empty and returns 0, which the printed-table test uses for the contribution of
  // J = 0.
  double q = 0;
  for (int J = 0; J <= JMax; ++J)
    q += (w ? w(J) : 1.0) * (2 * J + 1) * std::exp(-B * J * (J + 1) / (kB * T));
  return q;
}

// A rotor molecule with one manifold and one state, set up so that its levels are exactly those of
// DirectSum. Q asks the molecule, which uses whichever partition function is active; Sum calls the
// default summation directly and gives access to its printing and its species weights.
struct TQModel : TRotorModel {
  explicit TQModel(double B = 1, double T = 300) {
    Mol->SetParameter(TMolecule::pAssumedOrigin, 0);
    // The sum runs over initial manifolds; without this flag the result is 0, as one of the
    // failure cases shows.
    Man->SetFlag(TManifold::sInitial, true);
    State->SetParameter(TRotorState::pB, B);
    Sim()->SetParameter(TSimulation::pTemperature, T);
  }
  // JMax < 0: no limit (the sum converges on its own).
  void Limit(int JMax, bool autoConverge) {
    // The setting holds twice J, so Limit(40, ...) stores 80. The value -1 for no limit is passed
    // on undoubled.
    Mol->SetSetting(TMolecule::sJmax, JMax < 0 ? -1 : 2 * JMax);
    // The flag reaches the manifolds that exist at the time of the call, so manifolds have to be
    // added before Limit. The cast passes over children of the molecule that are not manifolds,
    // such as a partition function node.
    for (int32_t i = 0; i < Mol->Count(); ++i)
      if (auto* m = dynamic_cast<TManifold*>(Mol->GetItem(i)))
        m->SetFlag(TManifold::sAutoQConverge, autoConverge);
  }
  // Through the molecule, as intensities ask for it.
  double Q(std::unique_ptr<Exception>& e) {
    // Fixup runs on each request, so a test may change parameters between calls without calling it
    // itself.
    EXPECT_EQ(Fixup(), nullptr);
    double emin = 0;
    return Mol->PartitionFunction(Sim(), e, emin, 0);
  }
  // For cases that must succeed: an error fails the test and its text is shown.
  double Q() {
    std::unique_ptr<Exception> e;
    const double q = Q(e);
    EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
    return q;
  }
  // The summation called directly, as the listings call it.
  double Sum(std::unique_ptr<Exception>& e, bool show = false, bool moleculeColumn = false,
             std::vector<double>* weights = nullptr) {
    // Emin is overwritten by the call and can be read afterwards. Without a weights vector an
    // empty one is passed; with a spin temperature the caller supplies one element per spin
    // species.
    EXPECT_EQ(Fixup(), nullptr);
    TDefaultPartitionFunction f(nullptr);
    std::vector<double> none;
    return f.CalculatePartitionFunction(Mol, Sim(), e, Emin, weights ? *weights : none, 1.7e308,
                                        show, moleculeColumn, true, 0);
  }
  double Emin = 0;
};

// Cuts as well as pads: Pad("Molecule", 5) is "Molec" and Pad("Ground", 7) is "Ground" with one
// blank.
std::string Pad(const std::string& s, size_t w) {
  std::string r = s.substr(0, w);
  return r + std::string(w - r.size(), ' ');
}

// One row of the printed table without its line end, because the species columns may still follow.
// The widths 4, 20, 20 and 10 must match the listing to the character, as whole texts are
// compared.
std::string JRow(int J, double total, double jsum, int n) {
  return Format("%4d", J) + MathSup::DToSMA(total, 20, 8) + MathSup::DToSMA(jsum, 20, 8) +
         Format("%10d", n);
}

} // namespace

TEST(PartitionFunctionTest, DefaultSumIsTheDirectSum) {
  struct Case {
    double B, T;
    int JMax;
  } cases[] = {{1, 300, 40}, {2.5, 50, 30}, {0.1, 10, 60}, {10, 2000, 25}};
  // Convergence is switched off, so both sums end at exactly the same J and can agree far more
  // closely than a truncated sum agrees with the full one. Ratios are compared with 1 to make the
  // tolerance relative.
  for (const Case& c : cases) {
    TQModel m(c.B, c.T);
    m.Limit(c.JMax, false);
    EXPECT_NEAR(m.Mix->BoltzmannConstant() / kB, 1, 1e-12);
    const double want = DirectSum(c.B, c.T, c.JMax);
    EXPECT_NEAR(m.Q() / want, 1, 1e-10) << c.B << " " << c.T;
    std::unique_ptr<Exception> e;
    EXPECT_NEAR(m.Sum(e) / want, 1, 1e-10);
    EXPECT_EQ(m.Emin, 0); // J = 0 lies at the origin
  }
}

// Checks against a formula instead of DirectSum, so an error common to both sums would show. With
// x = kT/B = 2000 the value is 2000 + 1/3 + 1/30000. At J = 700 the exponent is 700 * 701 / 2000,
// about 245, so what the limit cuts off does not matter.
TEST(PartitionFunctionTest, HighTemperatureLimit) {
  // kT/B = 2000: the classical limit with its first two corrections.
  const double B = 1, T = 2000 / kB;
  TQModel m(B, T);
  m.Limit(700, false);
  const double x = kB * T / B;
  EXPECT_NEAR(m.Q() / (x + 1.0 / 3 + 1 / (15 * x)), 1, 1e-6);
}

TEST(PartitionFunctionTest, ConvergenceOverNineSteps) {
  const double B = 1, T = 100;
  // The J where the sum of the test first changed by at most 1e-4 of itself
  // over nine J steps.
  std::vector<double> partial;
  // Finds the stopping J from the criterion itself, so the test needs no literal J that would
  // depend on B and T.
  int stop = -1;
  for (int J = 0; stop < 0; ++J) {
    partial.push_back(DirectSum(B, T, J));
    if (J >= 9 && (partial[J] - partial[J - 9]) / partial[J] <= 1e-4) stop = J;
  }
  // The first case below must have to go well past its JMax of 5, or it would not show that the
  // sum continues.
  ASSERT_GT(stop, 12);
  struct Case {
    int JMax;
    bool autoConverge;
    int last;
  } cases[] = {{5, true, stop},            // goes past JMax until converged
               {stop + 6, true, stop + 6}, // converged before JMax: on to JMax
               {5, false, 5}};             // no convergence test: JMax
  for (const Case& c : cases) {
    TQModel m(B, T);
    m.Limit(c.JMax, c.autoConverge);
    const double q = m.Q();
    EXPECT_NEAR(q / DirectSum(B, T, c.last), 1, 1e-13) << c.JMax;
    // The first check shows agreement with the sum up to last; this one shows that leaving out the
    // final J would be visible. Together they fix the J at which the sum stopped, not just its
    // value.
    EXPECT_GT(std::fabs(q / DirectSum(B, T, c.last - 1) - 1), 1e-12) << c.JMax;
  }
  // At least nine J steps: J = 1 still adds 1e-2, so the change over nine
  // steps first falls below 1e-4 at J = 10.
  TQModel cold(B, 0.5);
  cold.Limit(3, true);
  LogCapture log;
  std::unique_ptr<Exception> e;
  cold.Sum(e, true);
  EXPECT_EQ(e, nullptr);
  // The value alone could not tell J = 10 from J = 11, so the last printed row is checked: a row
  // for 10 must be there and none for 11.
  EXPECT_NE(log.Text().find("\n" + Format("%4d", 10)), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("\n" + Format("%4d", 11)), std::string::npos) << log.Text();
}

// The summation reports failures through the error argument and returns NaN with it, instead of
// throwing. A plain 0 is also possible, and the cases below separate a zero that counts as a
// failure from one that does not.
TEST(PartitionFunctionTest, FailuresComeBackInError) {
  const std::string fail = " - fail in partition function";
  {
    // Every level far above the origin: the Boltzmann factors underflow.
    TQModel m(1, 1);
    // At 1 K the exponent is about -1.4e5, far below the -745 or so where exp becomes 0 in a
    // double.
    m.State->SetParameter(TState::pOrigin, 1e5);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(std::isnan(m.Sum(e)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->what()), "Failure in partition function calculation - zero sum at "
                                      "J=15 (underflow in Boltzmann factor?)");
    // Summed to JMax only, a zero sum is no failure of the sum; the
    // molecule reports it.
    m.Limit(20, false);
    // e still holds the error of the previous call and has to be cleared, or the check for null
    // below would fail.
    e.reset();
    EXPECT_EQ(m.Sum(e), 0);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(m.Q(e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->what()),
              "Zero partition function, perhaps underflow in Boltzmann factor for Rotor");
  }
  {
    // Given populations: a term that is not finite.
    TQModel m(1, 300);
    // Addresses the level by twice its J, so 2 means J = 1. The population 1e308 is itself finite,
    // but multiplied by 2J + 1 = 3 it passes the largest double, about 1.8e308.
    m.Man->SetParameter(m.Man->PopulationIndex(2, 1, 1, true), 1e308);
    m.Man->SetFlag(TManifold::sUsePopParams, true);
    LogCapture log;
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(std::isnan(m.Sum(e, true)));
    ASSERT_NE(e, nullptr);
    // The block is fetched to build the level's label with the same functions as the message, so a
    // change of the label format does not break the test. The energy 2 in the text is B J(J + 1)
    // for J = 1.
    TEigenvalues* b = m.Man->Eigenvalues(2, 1, {}, StaticField::ZeroField, true,
                                         TPrintLevel::plDefault, nullptr, true, 0, false);
    ASSERT_NE(b, nullptr);
    const std::string want =
        "Overflow in Boltzmann factor at J=1, E=" + FloatToStrFixed(2, m.Mol->Precision()) +
        " for " + b->DominantLabel(1, m.Mol->QuantumNumberFormat()) + " in " +
        m.Man->UniqueName(false) + fail;
    EXPECT_EQ(std::string(e->what()), want);
    // With printing on, the message also goes to the log, where the user sees it under the table
    // that broke off.
    EXPECT_NE(log.Text().find(want + "\n"), std::string::npos);
  }
  {
    // Two finite terms of one J whose sum is not.
    TQModel m(1, 300);
    // A second state gives J = 0 two levels, numbered 1 and 2. Each term has the factor 2J + 1 = 1
    // and stays finite at 1e308, but their sum of 2e308 does not. The message therefore names the
    // J and the manifold and no single level.
    m.AddState(m.Man, "Y");
    m.Man->SetParameter(m.Man->PopulationIndex(0, 0, 1, true), 1e308);
    m.Man->SetParameter(m.Man->PopulationIndex(0, 0, 2, true), 1e308);
    m.Man->SetFlag(TManifold::sUsePopParams, true);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(std::isnan(m.Sum(e)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->what()),
              "Overflow in partition function at J=0 for " + m.Man->UniqueName(false) + fail);
  }
  {
    // No initial manifold: nothing to sum, no failure.
    TQModel m;
    m.Man->SetFlag(TManifold::sInitial, false);
    std::unique_ptr<Exception> e;
    EXPECT_EQ(m.Sum(e), 0);
    EXPECT_EQ(e, nullptr);
  }
}

// The listings are compared as whole texts, so a changed blank, width or heading fails here.
TEST(PartitionFunctionTest, PrintedTables) {
  const double B = 1, T = 10;
  {
    TQModel m(B, T);
    // Limit 3 without convergence gives exactly four rows, J = 0 to 3.
    m.Limit(3, false);
    LogCapture log;
    std::unique_ptr<Exception> e;
    m.Sum(e, true);
    std::string want = "Partition function sum for Rotor at Temperature = 10.000 K, Tvib = -1.000 "
                       "K, Tspin = -1.000 K\n"
                       "   J               Total        Contribution   nLevels\n";
    // A row holds the running total and what its J added. The second is the difference of two
    // direct sums, and for J = 0 the sum up to -1 is 0.
    for (int J = 0; J <= 3; ++J)
      want += JRow(J, DirectSum(B, T, J), DirectSum(B, T, J) - DirectSum(B, T, J - 1), 1) + "\n";
    EXPECT_EQ(log.Text(), want);
  }
  {
    // A molecule column, two initial manifolds, two spin species.
    TQModel m(B, T);
    // A homonuclear molecule has two spin species, here the even and the odd J; this is what adds
    // the two columns at the end of each row.
    m.Mol->SetFlag(TRotorMolecule::sHomonuclear, true);
    m.Mol->SetSetting(TRotorMolecule::sOddWeight, 3);
    // The same B as the ground manifold gives the same levels, so the two contribute equally and
    // the totals by species are twice those of one manifold.
    TManifold* x = m.AddManifold("Excited");
    TRotorState* s = m.AddState(x, "A");
    s->SetParameter(TRotorState::pB, B);
    x->SetFlag(TManifold::sInitial, true);
    m.Limit(1, false);
    LogCapture log;
    std::unique_ptr<Exception> e;
    m.Sum(e, true, true);
    EXPECT_EQ(e, nullptr);
    const auto w = [](int J) { return J % 2 ? 3.0 : 1.0; };
    // The columns are as wide as the longest name, so the headings are cut to 5 and 7 characters:
    // "Molec" and "Manifol".
    const size_t mol = m.Mix->LongestMoleculeName, man = m.Mix->LongestManifoldName;
    ASSERT_EQ(mol, 5u);
    ASSERT_EQ(man, 7u);
    std::string want = "Partition function sum  at Temperature = 10.000 K, Tvib = -1.000 K, "
                       "Tspin = -1.000 K\n" +
                       Pad("Molecule", mol) + " " + Pad("Manifold", man) + " " +
                       "   J               Total        Contribution   nLevels" +
                       " Spin Species 1 Spin Species 2\n";
    const double q0 = DirectSum(B, T, 0, w), q1 = DirectSum(B, T, 1, w);
    // The total runs on across the manifolds and is not reset: the first row of Excited shows q1 +
    // q0, while the contribution beside it is q0 again.
    double total = 0;
    for (TManifold* mf : {m.Man, x}) {
      for (int J = 0; J <= 1; ++J) {
        const double t = (J ? q1 : q0) - (J ? q0 : 0);
        total += t;
        // The contribution appears in the column of its own species, the first for even J and the
        // second for odd J, with 0 in the other.
        want += Pad("Rotor", mol) + " " + Pad(mf->GetName(), man) + " " + JRow(J, total, t, 1) +
                MathSup::DToSMA(J ? 0 : t, 15, 8) + MathSup::DToSMA(J ? t : 0, 15, 8) + "\n";
      }
    }
    want += "Contribution from each manifold\n";
    want += Pad("Ground", 7) + MathSup::DToSMA(q1, 20, 8) + "\n";
    want += Pad("Excited", 7) + MathSup::DToSMA(q1, 20, 8) + "\n";
    want += "Contribution from each spin species\n";
    want += Format("%4d", 1) + MathSup::DToSMA(2 * q0, 20, 8) + "\n";
    want += Format("%4d", 2) + MathSup::DToSMA(2 * (q1 - q0), 20, 8) + "\n";
    EXPECT_EQ(log.Text(), want);
  }
}

TEST(PartitionFunctionTest, SpinTemperatureWeights) {
  // Ortho and para levels of a homonuclear rotor: the species fractions
  // of Tspin, the populations within each species those of T.
  const double B = 60.85, T = 300, Tspin = 50;
  TQModel m(B, T);
  m.Mol->SetFlag(TRotorMolecule::sHomonuclear, true);
  m.Mol->SetSetting(TRotorMolecule::sEvenWeight, 1);
  m.Mol->SetSetting(TRotorMolecule::sOddWeight, 3);
  // Setting Tspin switches the molecule to two sums, one at Tspin for the share of each species
  // and one at T for the populations within it.
  m.Sim()->SetParameter(TSimulation::pTspin, Tspin);
  m.Limit(30, false);
  const auto even = [](int J) { return J % 2 ? 0.0 : 1.0; };
  const auto odd = [](int J) { return J % 2 ? 3.0 : 0.0; };
  // s1 holds the species sums at Tspin and s2 those at T; index 0 is even J, index 1 odd J.
  const double s1[2] = {DirectSum(B, Tspin, 30, even), DirectSum(B, Tspin, 30, odd)};
  const double s2[2] = {DirectSum(B, T, 30, even), DirectSum(B, T, 30, odd)};
  const double t1 = s1[0] + s1[1], t2 = s2[0] + s2[1];
  // The overall Q remains the sum at T. A spin temperature moves weight between the species and
  // leaves the total unchanged.
  const double q = m.Q();
  EXPECT_NEAR(q / t2, 1, 1e-12);
  for (int k = 0; k < 2; ++k) {
    std::unique_ptr<Exception> e;
    // Species are numbered from 1 here, while the weights vector below starts at 0.
    const double w = m.Mol->SpinSpeciesAbundance(m.Sim(), k + 1, e, 0);
    EXPECT_EQ(e, nullptr);
    // The weight is Q times the share at Tspin divided by the species sum at T, so weight times
    // s2, added over both species, gives Q again. If Tspin equalled T, both weights would be 1.
    EXPECT_NEAR(w / (t2 * (s1[k] / t1) / s2[k]), 1, 1e-12) << k;
  }
  {
    LogCapture log;
    // One element per species; the summation fills them in.
    std::vector<double> weights(2, 0.0);
    std::unique_ptr<Exception> e;
    // With weights requested and printing on, the log holds both passes and then the adjustment.
    // The headings of the passes leave out the Tspin field that the plain listing has.
    m.Sum(e, true, false, &weights);
    const std::string& text = log.Text();
    EXPECT_NE(text.find("Pass 1 - using Temperature = Tspin\nPartition function sum for Rotor "
                        "at Temperature = 50.000 K, Tvib = -1.000 K\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Pass 2 - using Required Temperature\nPartition function sum for Rotor "
                        "at Temperature = 300.000 K, Tvib = -1.000 K\n"),
              std::string::npos);
    std::string tail = "Adjust for Tspin = 50.000 K, Partition Function = " + MathSup::DToSM(q) +
                       "\nContribution from each spin species\n" +
                       "   #          Fraction            Weighting           Partition Sum\n";
    for (int k = 0; k < 2; ++k)
      tail += Format("%4d", k + 1) + MathSup::DToSMA(s1[k] / t1, 20, 8) +
              MathSup::DToSMA(weights[size_t(k)], 20, 8) +
              MathSup::DToSMA(s2[k] * weights[size_t(k)], 20, 8) + "\n";
    // Guards the substr below: with a shorter text the unsigned difference would wrap and substr
    // would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  {
    // Odd levels populated at Tspin but empty at T.
    TQModel c(B, 0.1);
    c.Mol->SetFlag(TRotorMolecule::sHomonuclear, true);
    c.Mol->SetSetting(TRotorMolecule::sOddWeight, 3);
    c.Sim()->SetParameter(TSimulation::pTspin, 300);
    c.Limit(10, false);
    std::vector<double> weights(2, 0.0);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(std::isnan(c.Sum(e, false, false, &weights)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->what()),
              "Failure in partition function calculation - zero sum for spin species 1");
  }
  {
    TQModel h(B, T);
    h.Mol->SetFlag(TRotorMolecule::sHomonuclear, true);
    h.SetNuclei({1, 1}, {true, false});
    h.Sim()->SetParameter(TSimulation::pTspin, Tspin);
    std::unique_ptr<Exception> e;
    // Here the molecule refuses before any sum, and the result is 0 with an error, not NaN.
    EXPECT_EQ(h.Q(e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->what()),
              "Tspin not implemented for hyperfine structure with equivalent nuclei");
  }
}

TEST(PartitionFunctionTest, NormalizedIntensityIsDividedByQ) {
  const double B = 2, T = 20;
  TQModel m(B, T);
  m.Limit(30, false);
  ASSERT_EQ(m.Fixup(), nullptr);
  // Blocks with the energies given here in place of calculated ones. Their second argument is
  // twice J, so these are J = 0 at 0 and J = 1 at B * 1 * 2 = 2B, which the line's position has to
  // match.
  auto lower = BlockWithEnergies(m.Man, 0, 0, {0});
  auto upper = BlockWithEnergies(m.Man, 2, 1, {2 * B});
  TLine line;
  line.Position = 2 * B;
  line.Strength = 0.5;
  line.Upper = upper.get();
  line.Lower = lower.get();
  line.UpperIndex = line.LowerIndex = 1;
  // Dividing by the unit factor leaves only what the intensity calculation itself does, so the two
  // units can differ just by 1/Q.
  auto intensity = [&](TIntensityUnits u) {
    m.Sim()->SetIntensityUnits(TSimulation::sIntensityUnits, u);
    std::unique_ptr<Exception> e;
    const double v = m.Sim()->LineIntensity(line, TResonanceUnits::cm1, e, 0);
    EXPECT_EQ(e, nullptr);
    return v / Units::IntensityFactor(line.Position, TResonanceUnits::cm1, u,
                                      TTransitionType::ttDipole);
  };
  EXPECT_NEAR(intensity(TIntensityUnits::Normalized) * DirectSum(B, T, 30) /
                  intensity(TIntensityUnits::Arbitrary),
              1, 1e-10);
}

// ---------------------------------------------------------------------------

namespace {

// Adds an interpolated table under the molecule, which then uses it in place of the default sum.
// Table fills in the points and At evaluates at one temperature; the limit of 30 matters when the
// table multiplies the default sum.
struct TTableModel : TQModel {
  TTableModel() : TQModel(1, 300) {
    Limit(30, false);
    F = TMNode::New<TInterpolatedPartitionFunction>(Mol);
    // With this flag on, the result would carry a Boltzmann factor for the lowest level and could
    // not be compared with the raw table.
    F->SetFlag(TInterpolatedPartitionFunction::sAutoZero, false);
  }
  void Table(const std::vector<double>& x, const std::vector<double>& y) {
    F->Plot()->X = x;
    F->Plot()->Y = y;
  }
  double At(double T, std::unique_ptr<Exception>* error = nullptr) {
    Sim()->SetParameter(TSimulation::pTemperature, T);
    // Fixup must follow the change of temperature and of whatever else the test has set since the
    // last call.
    EXPECT_EQ(Fixup(), nullptr);
    std::unique_ptr<Exception> e;
    std::vector<double> none;
    const double q =
        F->CalculatePartitionFunction(Mol, Sim(), e, Emin, none, 1.7e308, false, false, false, 0);
    if (error) *error = std::move(e);
    return q;
  }
  TInterpolatedPartitionFunction* F;
};

// Cubic(100) is 2 + 50 + 10 + 1 = 63. Interpolation through four points reproduces any cubic, so a
// wrong window or a wrong weight shows at once.
double Cubic(double x) {
  return 2 + 0.5 * x + 1e-3 * x * x + 1e-6 * x * x * x;
}

} // namespace

TEST(PartitionFunctionTest, InterpolatedTable) {
  TTableModel m;
  // Adding the node is enough to make it the active partition function.
  EXPECT_EQ(m.Mol->GetActivePartitionFunction(), m.F);
  EXPECT_TRUE(m.Mol->IsValidChildClass(&TInterpolatedPartitionFunction::StaticClassInfo()));
  std::vector<double> x, y;
  for (int i = 1; i <= 10; ++i) {
    x.push_back(100.0 * i);
    y.push_back(Cubic(100.0 * i));
  }
  m.Table(x, y);
  // Four points about T: a cubic comes out exactly.
  for (double T : {250.0, 333.3, 720.0, 880.0, 500.0})
    EXPECT_NEAR(m.At(T) / Cubic(T), 1, 1e-12) << T;
  // The molecule uses it.
  m.Sim()->SetParameter(TSimulation::pTemperature, 333.3);
  EXPECT_NEAR(m.Q() / Cubic(333.3), 1, 1e-12);
  // Beyond the ends the window shrinks to the last two points.
  EXPECT_NEAR(m.At(1100), y[9] + (y[9] - y[8]) * (1100 - 1000) / 100.0, 1e-9);

  // A single point makes the table a constant at all temperatures.
  m.Table({300}, {42});
  for (double T : {50.0, 300.0, 1000.0})
    EXPECT_DOUBLE_EQ(m.At(T), 42);

  // An empty table counts as 1, so the scale factor alone is the result.
  m.Table({}, {});
  m.F->SetParameter(TInterpolatedPartitionFunction::pScale, 2.5);
  EXPECT_DOUBLE_EQ(m.At(300), 2.5);
  // AutoZero: the table is referred to the lowest level, here 100 above
  // the energy zero.
  m.State->SetParameter(TState::pOrigin, 100);
  // The factor is exp(-100 / 208.5), about 0.619, so 2.5 becomes about 1.55, and Emin reports the
  // lowest level.
  m.F->SetFlag(TInterpolatedPartitionFunction::sAutoZero, true);
  EXPECT_NEAR(m.At(300) / (2.5 * std::exp(-100 / (kB * 300))), 1, 1e-12);
  EXPECT_DOUBLE_EQ(m.Emin, 100);
  // The settings are put back one by one, since the checks in this test share one model.
  m.State->SetParameter(TState::pOrigin, 0);
  m.F->SetFlag(TInterpolatedPartitionFunction::sAutoZero, false);
  // With sMultiply the table is a correction to the default sum instead of a replacement. The
  // scale goes back to 1 so that 3 is the only factor.
  m.F->SetFlag(TInterpolatedPartitionFunction::sMultiply, true);
  m.F->SetParameter(TInterpolatedPartitionFunction::pScale, 1);
  m.Table({300}, {3});
  EXPECT_NEAR(m.At(300) / (3 * DirectSum(1, 300, 30)), 1, 1e-10);

  // A nonzero last argument is refused by an exception, not through the error argument.
  EXPECT_EQ(Message([&] {
              std::unique_ptr<Exception> e;
              std::vector<double> none;
              m.F->CalculatePartitionFunction(m.Mol, m.Sim(), e, m.Emin, none, 1.7e308, false,
                                              false, false, 1);
            }),
            "Not Yet Implemented");
  // With sAutoZero off the argument is ignored and pZero is returned, 0 until it is set.
  EXPECT_EQ(m.F->EnergyZero(55), 0);
  m.F->SetParameter(TInterpolatedPartitionFunction::pZero, 12);
  EXPECT_EQ(m.F->EnergyZero(55), 12);
}

TEST(PartitionFunctionTest, InterpolatedShowsItsPoints) {
  TTableModel m;
  m.Table({100, 200, 300, 400}, {10, 20, 30, 40});
  m.F->SetParameter(TInterpolatedPartitionFunction::pScale, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  m.Sim()->SetParameter(TSimulation::pTemperature, 250);
  LogCapture log;
  std::unique_ptr<Exception> e;
  std::vector<double> none;
  // Called directly and not through At, because At does not print. Interpolation gives 25, and the
  // scale factor 2 makes it 50; the listing shows the scaled Q in its heading but the points as
  // they stand in the table.
  const double q = m.F->CalculatePartitionFunction(m.Mol, m.Sim(), e, m.Emin, none, 1.7e308, true,
                                                   false, true, 0);
  EXPECT_DOUBLE_EQ(q, 50);
  EXPECT_EQ(log.Text(),
            "Partition function sum for Rotor at Temperature = 250.000 K: Q = 50.00000\n"
            "Scale Factor 2\n"
            "Using 4 point Lagrangian interpolation over: "
            "100.000 K, Q= 10.00000   200.000 K, Q= 20.00000   "
            "300.000 K, Q= 30.00000   400.000 K, Q= 40.00000   \n");
}

TEST(PartitionFunctionTest, TableTextAndFiles) {
  TTableModel m;
  m.Table({100, 250.5}, {2, 1.0 / 3});
  TXMLDocument doc;
  TDOMElement* e = m.F->WriteProperties(&doc, true, true);
  ASSERT_NE(e, nullptr);
  // The points are written as a CDATA section, the last child of the element, one pair per line in
  // the form ReadProperties expects.
  TDOMNode* c = e->GetLastChild();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->NodeType(), CDATA_SECTION_NODE);
  EXPECT_EQ(c->GetNodeValue(), "\n100 2\n250.5 " + FloatToStr(1.0 / 3) + "\n");
  {
    TTableModel copy;
    EXPECT_EQ(copy.F->ReadProperties(e, true), 0);
    EXPECT_EQ(copy.F->Plot()->X, (std::vector<double>{100, 250.5}));
    ASSERT_EQ(copy.F->Plot()->Y.size(), 2u);
    EXPECT_EQ(copy.F->Plot()->Y[0], 2);
    // Decimal text need not return the last bit of 1/3, hence the tolerance; 2 comes back exactly.
    EXPECT_NEAR(copy.F->Plot()->Y[1], 1.0 / 3, 1e-15);
    EXPECT_FALSE(copy.F->GetFlag(TInterpolatedPartitionFunction::sMultiply));
  }
  {
    // Older files: reciprocal values, to be multiplied by the sum; blanks,
    // tabs and commas between the numbers.
    TXMLDocument d2;
    TDOMElement* old = d2.CreateElement("InterpolatedPartitionFunction");
    d2.AppendChild(old);
    // "Fractional" marks the older form: 0.5 and 0.25 are read as 1/0.5 = 2 and 1/0.25 = 4, and
    // sMultiply is switched on.
    old->SetAttribute("Fractional", "True");
    old->AppendChild(d2.CreateCDATASection("\n100\t0.5\r\n200, 0.25\n"));
    TTableModel copy;
    EXPECT_EQ(copy.F->ReadProperties(old, true), 0);
    EXPECT_TRUE(copy.F->GetFlag(TInterpolatedPartitionFunction::sMultiply));
    EXPECT_EQ(copy.F->Plot()->X, (std::vector<double>{100, 200}));
    EXPECT_EQ(copy.F->Plot()->Y, (std::vector<double>{2, 4}));
  }
  {
    TPartitionTable t;
    t.X = {1};
    t.Y = {1};
    // The text starts with a valid pair, so the unchanged X below shows that points are stored
    // only after the whole text has been read.
    EXPECT_EQ(Message([&] { t.ReadPointText("\n100 2 x\n"); }),
              "Unexpected character in overlay data:x");
    EXPECT_EQ(t.X, std::vector<double>{1}); // unchanged
  }
  // "Load...": a two-column file through the open question, sorted.
  const std::string path = testing::TempDir() + "h23_partition_table.txt";
  {
    std::ofstream f(path);
    // A heading line, rows out of order, and a blank, a comma and a tab as separators: all of it
    // has to be accepted.
    f << "T Q\n300 9\n100, 5\n50\t2\n";
  }
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  // One answer for two questions: the first load gets the file and the second finds no answer,
  // which counts as cancelled. Both are recorded in Asked.
  prompts.Files.push_back(path);
  // Cleared first, so that the check below shows that loading set it.
  m.F->SetModified(false, nullptr);
  m.F->LoadFromFileClick();
  EXPECT_EQ(m.F->Plot()->X, (std::vector<double>{50, 100, 300}));
  EXPECT_EQ(m.F->Plot()->Y, (std::vector<double>{2, 5, 9}));
  EXPECT_TRUE(m.F->Modified());
  // Cancelled: nothing changes.
  m.F->LoadFromFileClick();
  EXPECT_EQ(m.F->Plot()->X, (std::vector<double>{50, 100, 300}));
  ASSERT_EQ(prompts.Asked.size(), 2u);
  EXPECT_EQ(prompts.Asked[0].rfind("ChooseOpenFile: Load partition function", 0), 0u)
      << prompts.Asked[0];
  std::remove(path.c_str());
  // The copy a worker gets keeps the table.
  std::unique_ptr<TMNode> clone(m.F->Clone(nullptr));
  EXPECT_EQ(static_cast<TInterpolatedPartitionFunction*>(clone.get())->Plot()->Y,
            (std::vector<double>{2, 5, 9}));
}

// ---------------------------------------------------------------------------

TEST(PartitionFunctionTest, DistributionConnectsALevelToItself) {
  auto* pop = dynamic_cast<TDistribution*>(Mixture::PopulationConnection);
  ASSERT_NE(pop, nullptr);
  TDistribution& d = *pop;
  // The arguments are twice J and a second number for each level, and both must agree. A
  // population belongs to one level, so there is no partner to connect it to.
  EXPECT_TRUE(d.Allowed(4, 1, 4, 1));
  EXPECT_FALSE(d.Allowed(4, 1, 6, 1));
  EXPECT_FALSE(d.Allowed(4, 0, 4, 1));

  TQModel m;
  // The weight 5, the abundance 0.3 and the concentration 2 are the factors of the strength
  // checked below.
  m.Mol->SetFlag(TRotorMolecule::sHomonuclear, true);
  m.Mol->SetSetting(TRotorMolecule::sEvenWeight, 5);
  m.Mol->SetParameter(TMolecule::pAbundance, 0.3);
  m.Species->SetParameter(TSpecies::pConcentration, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  auto block = BlockWithEnergies(m.Man, 4, 0, {6}); // J = 2
  auto other = BlockWithEnergies(m.Man, 0, 0, {0});
  TLineList list(TResonanceUnits::cm1, true);
  std::unique_ptr<Exception> e;
  const TExcitation ex{};
  // A single level has no transition to make, so this general entry point refuses.
  EXPECT_EQ(Message([&] {
              TLine l;
              TTransitionMatrices mats;
              d.MakeLine(l, mats, block.get(), block.get(), 1, 1, ex, false);
            }),
            "Not Yet Implemented");
  // Two different blocks are an error of the caller, reported by an exception naming the method.
  EXPECT_EQ(Message([&] {
              d.AddToSpectrum(&list, block.get(), other.get(), nullptr, m.Sim(), true,
                              TPrintLevel::plDefault, ex, e, false, nullptr);
            }),
            "TDistribution.AddToSpectrum");
  // With the sixth argument false nothing is added, and no error is raised.
  d.AddToSpectrum(&list, block.get(), block.get(), nullptr, m.Sim(), false, TPrintLevel::plDefault,
                  ex, e, false, nullptr);
  EXPECT_EQ(list.NLines, 0);
  // A callback that returns false keeps the line out of the list.
  const TOnAddLine veto = [](TLine&, bool) { return false; };
  d.AddToSpectrum(&list, block.get(), block.get(), nullptr, m.Sim(), true, TPrintLevel::plDefault,
                  ex, e, false, &veto);
  EXPECT_EQ(list.NLines, 0);
  d.AddToSpectrum(&list, block.get(), block.get(), nullptr, m.Sim(), true, TPrintLevel::plDefault,
                  ex, e, false, nullptr);
  EXPECT_EQ(e, nullptr);
  ASSERT_EQ(list.NLines, 1);
  // The level is stored as a line with a lower end only: the position is its energy, and the upper
  // block is null with index -1. Code that walks such a list must not follow Upper.
  const TLine* l = list.GetPLine(0);
  EXPECT_EQ(l->Position, 6);
  // 5 * 0.3 * 2 = 3, with no Boltzmann factor; that enters later, in LineIntensity.
  EXPECT_DOUBLE_EQ(l->Strength, 5 * 0.3 * 2);
  EXPECT_EQ(l->Lower, block.get());
  EXPECT_EQ(l->LowerIndex, 1);
  EXPECT_EQ(l->Upper, nullptr);
  EXPECT_EQ(l->UpperIndex, -1);
  EXPECT_EQ(l->Width, 0);
  EXPECT_EQ(l->Colour(), 0);
  // A level of negative width is left out.
  block->Widths = std::make_unique<TColumnVector>(1);
  // The count staying at 1 shows that the level was passed over; the earlier entry remains.
  block->Widths->SetValue(1, -1);
  d.AddToSpectrum(&list, block.get(), block.get(), nullptr, m.Sim(), true, TPrintLevel::plDefault,
                  ex, e, false, nullptr);
  EXPECT_EQ(list.NLines, 1);
}

TEST(PartitionFunctionTest, PopulationSpectrumHasOneEntryPerLevel) {
  const double B = 1, T = 30;
  TQModel m(B, T);
  m.Limit(4, false);
  ASSERT_EQ(m.Fixup(), nullptr);
  // The intensity units select the kind of list: with PopDist, MakeLineList gives populations and
  // not transitions.
  m.Sim()->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::PopDist);
  std::unique_ptr<Exception> e;
  TLineList* list = m.Sim()->MakeLineList(e);
  ASSERT_EQ(e, nullptr) << e->what();
  ASSERT_NE(list, nullptr);
  // J = 0 to 4, one level for each J.
  ASSERT_EQ(list->NLines, 5);
  // Each level's entry is its population, (2J + 1)exp(-E/kT), and its
  // fraction of Q in normalised units.
  const double q = DirectSum(B, T, 4);
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    ASSERT_NE(l.Lower, nullptr);
    EXPECT_EQ(l.Upper, nullptr);
    // Blocks store twice J.
    const int J = l.Lower->J / 2;
    EXPECT_NEAR(l.Position, B * J * (J + 1), 1e-12);
    const double p = (2 * J + 1) * std::exp(-B * J * (J + 1) / (kB * T));
    // The same list serves both units, since the temperature factor and the division by Q are
    // applied when the intensity is asked for.
    for (TIntensityUnits u : {TIntensityUnits::PopDist, TIntensityUnits::NormPopDist}) {
      m.Sim()->SetIntensityUnits(TSimulation::sIntensityUnits, u);
      const double f =
          Units::IntensityFactor(l.Position, TResonanceUnits::cm1, u, TTransitionType::ttDipole);
      // Divided by the unit factor and the expected population, the result must be 1; in
      // normalised units the expectation is p / q.
      EXPECT_NEAR(m.Sim()->LineIntensity(l, TResonanceUnits::cm1, e, 0) / f /
                      (u == TIntensityUnits::PopDist ? p : p / q),
                  1, 1e-12)
          << J;
    }
    EXPECT_EQ(e, nullptr);
  }
  // With a printed line list every level is printed as it is made.
  m.Sim()->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::PopDist);
  m.Mix->SetPrintLevel(TPrintLevel::plLineList);
  LogCapture log;
  ASSERT_NE(m.Sim()->MakeLineList(e), nullptr);
  EXPECT_NE(log.Text().find("5 Lines above OThreshold"), std::string::npos) << log.Text();
}

TEST(PartitionFunctionTest, BlocksMadeOnThePoolGiveTheSameSum) {
  // A local type, so that its destructor stops the workers however the test ends and later tests
  // run without them. It is declared before the model and so destroyed after it: the model is gone
  // before the workers stop.
  struct TPool {
    TPool() { Worker::StartWorkers(2, &TInterlockedWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  TQModel m(0.5, 200);
  m.Limit(60, false);
  // The terms may be finished in any order by the two workers, and the sum must still agree with
  // the direct one to rounding.
  EXPECT_NEAR(m.Q() / DirectSum(0.5, 200, 60), 1, 1e-12);
}
