// Unit conversions against published CODATA values and physical identities.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "lutils/Units.h"
#include "utils/UCompat.h"

using R = TResonanceUnits;
using I = TIntensityUnits;

namespace {

// Runs f and returns the text of the EReportException it raises. An exception of another type
// passes through and fails the test; if none is raised, the returned text makes the caller's
// comparison fail.
std::string Message(auto f) {
  try {
    f();
  } catch (const EReportException& e) {
    return e.Message;
  }
  return "no exception";
}

// Restores the start-up constants after a test that switched them.
struct ConstantSetGuard {
  // The constants are static and shared by the tests of this process. A destructor also runs when
  // the test is left early, so the next test does not start with another year's set.
  ~ConstantSetGuard() { Units::Init(); }
};

} // namespace

TEST(Units, PublishedCODATA2014Values) {
  // CODATA 2014 recommended values, typed in from the published tables.
  EXPECT_NEAR(static_cast<double>(Units::Convert(1, R::eV, R::cm1)), 8065.544005, 1e-6);
  // The table is indexed by the ordinal of the unit and holds k in that unit per kelvin, which is
  // why the Kelvin entry further down is exactly 1.
  EXPECT_NEAR(Units::BoltzmannConstants[Units::Ord(R::cm1)], 0.69503457, 1e-8);
  EXPECT_NEAR(static_cast<double>(Units::Convert(1, R::cm1, R::MHz)), 29979.2458, 1e-9);
  EXPECT_NEAR(static_cast<double>(Units::Convert(1, R::Kelvin, R::MHz)), 20836.612, 1e-3);
  EXPECT_NEAR(static_cast<double>(Units::Convert(1, R::eV, R::Kelvin)), 11604.5221, 1e-4);
  // B * I = h / (8 pi^2) in MHz amu A^2.
  EXPECT_NEAR(Units::MomentOfInertiaTimesRotationalConstant[Units::Ord(R::MHz)], 505379.0, 0.1);
  // The MHz value divided by the 29979.2458 MHz in 1 cm-1, about 16.86; the tolerance is divided
  // by the same number.
  EXPECT_NEAR(Units::MomentOfInertiaTimesRotationalConstant[Units::Ord(R::cm1)],
              505379.0 / 29979.2458, 0.1 / 29979.2458);
  EXPECT_EQ(Units::BoltzmannConstants[Units::Ord(R::Kelvin)], 1.0);
  EXPECT_EQ(static_cast<double>(Units::ConversionFactor(R::eV, R::cm1)), Units::EVToCm1);
  EXPECT_EQ(static_cast<double>(Units::ConversionFactor(R::MHz, R::cm1)), 1 / 29979.2458);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // text starts with this prefix.
  EXPECT_EQ(
      Units::FundamentalConstantsSummary.rfind("Fundamental Constants from CODATA 2014: h=", 0),
      0u);
  EXPECT_NE(Units::FundamentalConstantsSummary.find("h=6.62607004E-34 "), std::string::npos);
}

TEST(Units, OlderConstantSets) {
  ConstantSetGuard guard;
  Units::UseCODATASet(2006);
  EXPECT_EQ(Units::BoltzmannConstants[Units::Ord(R::cm1)], 0.6950356302826);
  EXPECT_EQ(Units::FundamentalConstantsSource, "CODATA 2006");
  // CODATA 2006: 1 eV = 8065.54465 cm-1.
  EXPECT_NEAR(static_cast<double>(Units::Convert(1, R::eV, R::cm1)), 8065.54465, 1e-5);
  Units::UseCODATASet(2010);
  // CODATA 2010: 1 eV = 8065.54429 cm-1, k/hc = 0.69503476 cm-1/K.
  EXPECT_NEAR(static_cast<double>(Units::Convert(1, R::eV, R::cm1)), 8065.54429, 1e-5);
  EXPECT_NEAR(Units::BoltzmannConstants[Units::Ord(R::cm1)], 0.69503476, 1e-8);
  // A year without a set raises an exception; the call after it shows that a known set can still
  // be selected.
  EXPECT_THROW(Units::UseCODATASet(2018), EReportException);
  Units::UseCODATASet(2014);
  EXPECT_NEAR(Units::BoltzmannConstants[Units::Ord(R::cm1)], 0.69503457, 1e-8);
}

TEST(Units, NamesAndParsing) {
  // Unit names are matched without regard to case and may be shortened, as ANG is here. An
  // angstrom or nm name that does not mention air means the vacuum unit.
  EXPECT_EQ(Units::StrToUnits("ANG"), R::angVac);
  EXPECT_EQ(Units::StrToUnits("angstroms"), R::angVac);
  EXPECT_EQ(Units::StrToUnits("nm"), R::nmVac);
  EXPECT_EQ(Units::StrToUnits("nmAir"), R::nmAir);
  EXPECT_EQ(Units::StrToUnits("NMAIR"), R::nmAir);
  EXPECT_EQ(Units::StrToUnits("cm-1"), R::cm1);
  // This name begins with the whole of "cm-1", so matching by the start of the name must not
  // settle for the shorter unit.
  EXPECT_EQ(Units::StrToUnits("cm-1/2"), R::sqrtcm1);
  // The UTF-8 bytes of the angstrom letter. NameOfUnit gives the same letter for angAir, so a name
  // written for that unit reads back as the vacuum one.
  EXPECT_EQ(Units::StrToUnits("\xC3\x85"), R::angVac);
  EXPECT_EQ(Units::StrToUnits("kelvin"), R::Kelvin);
  // "An" is too short to be accepted as an abbreviation, and one letter beyond the full name is
  // refused as well.
  EXPECT_EQ(Message([] { Units::StrToUnits("An"); }), "An is not a valid unit name");
  EXPECT_EQ(Message([] { Units::StrToUnits("Angstromsx"); }),
            "Angstromsx is not a valid unit name");
  EXPECT_EQ(Message([] { Units::StrToUnits(""); }), " is not a valid unit name");
  EXPECT_EQ(Units::StrToIntensityUnits("einsteina"), I::EinsteinA);
  EXPECT_EQ(Message([] { Units::StrToIntensityUnits("Normalized Intensity"); }),
            "Unknown intensity unit:Normalized Intensity");

  EXPECT_EQ(Units::NameOfUnit(R::angAir), "\xC3\x85");
  EXPECT_EQ(Units::TypeOfUnit(R::sqrtcm1), "Velocity");
  // The position unit is appended when the second argument is false and the third is true; the
  // next two calls change one of them at a time and lose the suffix.
  EXPECT_EQ(Units::NameOfIntensityUnit(I::Normalized, false, true, R::MHz),
            "Normalized Intensity / MHz");
  EXPECT_EQ(Units::NameOfIntensityUnit(I::Normalized, true, true, R::MHz), "Normalized Intensity");
  EXPECT_EQ(Units::NameOfIntensityUnit(I::Normalized, false, false, R::MHz),
            "Normalized Intensity");
  EXPECT_EQ(Units::NameOfIntensityUnit(I::Arbitrary, false, true, R::MHz), "");
  EXPECT_EQ(Units::NameOfIntensityUnit(I::nm2MHzperMolecule, true, true, R::MHz),
            "nm^2 MHz / molecule");
  EXPECT_EQ(Units::NameOfIntensityUnit(I::cm2WavenumberperMolecule, true, false, R::cm1),
            "cm^2 / molecule");

  // Unit classes, as one table of ordinals.
  for (int u = 0; u < Units::ResonanceUnitsCount; ++u) {
    // Ordinals 0 to 3 are energies and 5 upwards are wavelengths. Ordinal 4 belongs to neither
    // class, so the two tests are not opposites.
    EXPECT_EQ(Units::IsEnergyUnit(R(u)), u <= 3);
    EXPECT_EQ(Units::IsWavelengthUnit(R(u)), u >= 5);
  }
  const char* flags[] = {"A..N.", "N....", "A....", ".....", "....X", ".U...", ".U...",
                         ".UN..", ".UN..", ".UN..", ".UN..", "A..P.", "..NP."};
  for (int u = 0; u < Units::IntensityUnitsCount; ++u) {
    SCOPED_TRACE(Units::IntensityUnitsNames[u]);
    // One string per intensity unit, in ordinal order, with a letter where a property holds. An N
    // in either the first or the third place means normalized: the string "..NP." describes a unit
    // that is normalized and a population distribution but has no physical units.
    EXPECT_EQ(Units::IsArbitraryStyle(I(u)), flags[u][0] == 'A');
    EXPECT_EQ(Units::HasUnits(I(u)), flags[u][1] == 'U');
    EXPECT_EQ(Units::IsNormalized(I(u)), flags[u][2] == 'N' || flags[u][0] == 'N');
    EXPECT_EQ(Units::IsPopDist(I(u)), flags[u][3] == 'P');
    EXPECT_EQ(Units::IncludesPopulation(I(u)), u != 3 && u != 4 && u != 5 && u != 6);
  }
}

TEST(Units, PositionConversions) {
  // The root keeps the sign, so -4 becomes -2, but squaring loses it and -2 becomes 4. A negative
  // position therefore does not survive the way there and back.
  EXPECT_EQ(Units::Convert(-4, R::cm1, R::sqrtcm1), -2);
  EXPECT_EQ(Units::Convert(-2, R::sqrtcm1, R::cm1), 4);
  // A wavenumber of 0 has no finite wavelength; the conversion answers with the large number 1e20
  // instead of dividing by zero.
  EXPECT_EQ(Units::Convert(0, R::cm1, R::nmVac), 1e20);
  EXPECT_NEAR(static_cast<double>(Units::Convert(5000, R::angVac, R::nmVac)), 500, 1e-12);
  EXPECT_NEAR(static_cast<double>(Units::Convert(20000, R::cm1, R::nmVac)), 500, 1e-12);
  // In vacuum 500 nm is 20000 cm-1. The same number read as an air wavelength belongs to a vacuum
  // wavelength longer by a factor of about 1.000279, hence about 5.6 cm-1 less.
  EXPECT_NEAR(static_cast<double>(Units::Convert(500, R::nmAir, R::cm1)), 19994.4224, 5e-5);
  EXPECT_NEAR(static_cast<double>(Units::Convert(5000, R::angAir, R::nmAir)), 500, 1e-9);
  // A vacuum wavelength is longer than the air wavelength of the same line by n.
  const double air = static_cast<double>(Units::Convert(500, R::nmVac, R::nmAir));
  EXPECT_NEAR(500 / air, 1.0002790, 2e-7);

  // Every pair there and back, from the same line expressed in each unit.
  for (double base : {15000.0, 2.5}) {
    for (int a = 0; a < Units::ResonanceUnitsCount; ++a) {
      const double va = static_cast<double>(Units::Convert(base, R::cm1, R(a)));
      for (int b = 0; b < Units::ResonanceUnitsCount; ++b) {
        const double vb = static_cast<double>(Units::Convert(va, R(a), R(b)));
        const double back = static_cast<double>(Units::Convert(vb, R(b), R(a)));
        SCOPED_TRACE(testing::Message() << Units::ResonanceUnitsNames[a] << " -> "
                                        << Units::ResonanceUnitsNames[b] << " at " << base);
        // The tolerance is relative, because the same line is a small number in some units and a
        // very large one in others. Both base positions are positive, so the square-root unit can
        // be undone.
        EXPECT_NEAR(back, va, 1e-14 * std::fabs(va));
      }
    }
  }
}

TEST(Units, WidthConversions) {
  // The relative width is undefined at position 0, so the result is 0.
  EXPECT_EQ(Units::ConvertWidth(0.1, 0, R::nmVac, R::cm1), 0);
  // Relative width is preserved into and out of wavelengths.
  EXPECT_NEAR(static_cast<double>(Units::ConvertWidth(0.5, 20000, R::cm1, R::nmVac)),
              500 * 0.5 / 20000, 1e-14);
  EXPECT_NEAR(static_cast<double>(Units::ConvertWidth(0.5, 20000, R::cm1, R::MHz)),
              0.5 * 29979.2458, 1e-9);
  // Square-root units: the width maps through the end points.
  EXPECT_NEAR(static_cast<double>(Units::ConvertWidth(2, 3, R::sqrtcm1, R::cm1)), 25 - 9, 1e-14);
  // The end points are the position and the position plus the width, not a span centred on the
  // position. Here 9 to 16 has the roots 3 and 4, which are 1 apart; in the check above, 3 to 5
  // becomes 9 to 25.
  EXPECT_NEAR(static_cast<double>(Units::ConvertWidth(7, 9, R::cm1, R::sqrtcm1)), 1, 1e-14);
}

TEST(Units, IntensityFactorsMatchTextbookConstants) {
  using TT = TTransitionType;
  // For this unit the factor is 2k+1 for a transition of rank k, 3 for dipole and 5 for
  // quadrupole, whatever the position.
  EXPECT_EQ(Units::IntensityFactor(1234, R::cm1, I::HonlLondon, TT::ttDipole), 3);
  EXPECT_EQ(Units::IntensityFactor(99, R::MHz, I::HonlLondon, TT::ttQuadrupole), 5);
  EXPECT_EQ(Units::IntensityFactor(99, R::MHz, I::Arbitrary, TT::ttQuadrupole), 1);
  // Per Debye^2, divided by the 3 of the summed strengths:
  // A = 3.1361891e-7 nu^3 (nu in cm-1), f = 4.702e-7 nu, S = 4.16237e-19 nu cm/molecule.
  auto f = [](double x, R u, I iu) { return Units::IntensityFactor(x, u, iu, TT::ttDipole) / 3; };
  // The rate grows as the cube of the position, so 1000 cm-1 gives 1e9 times the constant, which
  // the division takes out again.
  EXPECT_NEAR(f(1000, R::cm1, I::EinsteinA) / 1e9, 3.1361891e-7, 1e-13);
  // The magnitude of the position counts: a negative one gives the same positive factor.
  EXPECT_NEAR(f(-1000, R::cm1, I::EinsteinASum) / 1e9, 3.1361891e-7, 1e-13);
  EXPECT_NEAR(f(1000 * 29979.2458, R::MHz, I::HzperMolecule) / 1e9, 3.1361891e-7, 1e-13);
  EXPECT_NEAR(f(1, R::cm1, I::OscillatorStrength), 4.702e-7, 1e-10);
  EXPECT_NEAR(f(1, R::cm1, I::cm2WavenumberperMolecule), 4.16237e-19, 1e-23);
  // 10000 nm is 1000 cm-1, and this factor is linear in wavenumber, hence 1000 times the value at
  // 1 cm-1.
  EXPECT_NEAR(f(10000, R::nmVac, I::cm2WavenumberperMolecule), 1000 * 4.16237e-19, 1e-20);
  // nm^2 MHz = cm^2 cm-1 x 1e14 x 29979.2458; the factor goes with the MHz position.
  EXPECT_NEAR(f(29979.2458, R::MHz, I::nm2MHzperMolecule), 4.16237e-19 * 1e14 * 29979.2458,
              1e-23 * 1e14 * 29979.2458);
}

TEST(Units, IntensityConversions) {
  // Integrated cross sections: cm^2 cm-1 -> nm^2 MHz is 1e14 x 29979.2458.
  EXPECT_NEAR(Units::ConvertIntensity(2, 1000, R::cm1, R::cm1, I::cm2WavenumberperMolecule,
                                      I::nm2MHzperMolecule, true),
              2 * 1e14 * 29979.2458, 1e-3);
  EXPECT_NEAR(Units::ConvertIntensity(2 * 1e14 * 29979.2458, 1000, R::cm1, R::cm1,
                                      I::nm2MHzperMolecule, I::cm2WavenumberperMolecule, true),
              2, 1e-14);
  // Cross section (nu^1) to emitted power (nu^4) at 1000 cm-1: the ratio of the two factors.
  const double ratio =
      Units::IntensityFactor(1000, R::cm1, I::WperMolecule, TTransitionType::ttDipole) /
      Units::IntensityFactor(1000, R::cm1, I::cm2WavenumberperMolecule, TTransitionType::ttDipole);
  EXPECT_NEAR(Units::ConvertIntensity(1, 1000, R::cm1, R::cm1, I::cm2WavenumberperMolecule,
                                      I::WperMolecule, true),
              ratio, 1e-12 * ratio);
  // Going from the square to the amplitude takes the root of the magnitude, so -9 gives 3; the
  // next line squares 3 back to 9.
  EXPECT_EQ(Units::ConvertIntensity(-9, 5, R::cm1, R::cm1, I::Squared, I::Normalized, true), 3);
  EXPECT_EQ(Units::ConvertIntensity(3, 5, R::cm1, R::cm1, I::HonlLondon, I::Squared, true), 9);
  // A density per cm-1 becomes a density per MHz.
  EXPECT_NEAR(Units::ConvertIntensity(1, 1000, R::cm1, R::MHz, I::HonlLondon, I::HonlLondon, false),
              1 / 29979.2458, 1e-18);
  // Unlike the density above, a normalized intensity is left alone when the position unit changes.
  EXPECT_EQ(Units::ConvertIntensity(1, 1000, R::cm1, R::MHz, I::Normalized, I::Normalized, false),
            1);
  EXPECT_NEAR(Units::AreaScaleFactor(1000, R::MHz, I::HonlLondon), 29979.2458, 1e-9);
  EXPECT_EQ(Units::AreaScaleFactor(1000, R::cm1, I::HonlLondon), 1);
  // With x the square root of the energy, dE/dx is 2x. At x = 10 that is 20, and the factor is its
  // reciprocal, 0.05.
  EXPECT_NEAR(Units::AreaScaleFactor(10, R::sqrtcm1, I::HonlLondon), 0.05, 1e-15);
}
