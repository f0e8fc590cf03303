// Gaussian logs written here in the program's two layouts of the normal
// modes: the atoms and frequencies the reader takes, the high-precision
// tables preferred to their standard copy, one state per frequency run,
// the table errors, and the l-matrix check against water's modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "tests/orvante/LmatrixImportFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

struct TAtom {
  int z;
  double x, y, z3;
};
struct TMode {
  double freq;
  std::vector<double> v; // x, y, z per atom
};

// Water's modes in its valence force field (f_r 8.454 mdyn/Å, f_rr -0.101,
// f_α 0.697 aJ/rad², f_rα 0.219; r 0.9572 Å, θ 104.52°; exact isotope
// masses) from a Cartesian GF diagonalisation done apart from the system;
// its b2 frequency agrees with the closed form
// λ₃ = (f_r − f_rr)(μ_H + μ_O(1 − cos θ)), 3942.4311 cm-1. The vectors are
// the Cartesian displacements of unit length, as the program prints them.
const std::vector<TAtom> Water = {{8, 0, 0, -0.06556894074},
                                  {1, 0, 0.75695032726, 0.52031333588},
                                  {1, 0, -0.75695032726, 0.52031333588}};
const std::vector<TMode> WaterModes = {
    {1648.824779, {0, 0, -0.07017122, 0, -0.43298249, 0.55683405, 0, 0.43298249, 0.55683405}},
    {3831.821832, {0, 0, -0.05056971, 0, 0.58110970, 0.40128901, 0, -0.58110970, 0.40128901}},
    {3942.431116, {0, 0.07029223, 0, 0, -0.55779435, -0.43173483, 0, -0.55779435, 0.43173483}}};

std::string Fmt(const char* f, double x) {
  char b[64];
  std::snprintf(b, sizeof b, f, x);
  return b;
}

std::string Orientation(const std::vector<TAtom>& atoms, const char* kind = "Standard") {
  std::string t = std::string("                         ") + kind + " orientation:\n";
  t += " ---------------------------------------------------------------------\n"
       " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
       " Number     Number       Type             X           Y           Z\n"
       " ---------------------------------------------------------------------\n";
  for (size_t i = 0; i < atoms.size(); ++i)
    t += "      " + std::to_string(i + 1) + "          " + std::to_string(atoms[i].z) +
         "           0    " + Fmt("%14.8f", atoms[i].x) + Fmt("%14.8f", atoms[i].y) +
         Fmt("%14.8f", atoms[i].z3) + "\n";
  t += " ---------------------------------------------------------------------\n";
  return t;
}

// The frequency groups of the modes, three to a group (the high-precision
// layout takes five).
std::string Frequencies(const std::vector<TAtom>& atoms, const std::vector<TMode>& modes,
                        bool precise, const char* vf = "%11.5f") {
  std::string t = "\n Harmonic frequencies (cm**-1), IR intensities (KM/Mole), Raman scattering\n"
                  " activities (A**4/AMU), depolarization ratios for plane and unpolarized\n"
                  " incident light, reduced masses (AMU), force constants (mDyne/A),\n"
                  " and normal coordinates:\n";
  const size_t per = precise ? 5 : 3;
  for (size_t g = 0; g < modes.size(); g += per) {
    const size_t m = std::min(per, modes.size() - g);
    std::string numbers = "                 ", species = "                 ";
    std::string freq = precise ? " Frequencies ---" : " Frequencies --";
    for (size_t j = 0; j < m; ++j) {
      numbers += std::to_string(g + j + 1) + "                 ";
      species += "A                 ";
      freq += Fmt(precise ? "%18.4f" : "%12.4f", modes[g + j].freq);
    }
    t += numbers + "\n" + species + "\n" + freq + "\n";
    t += precise ? " Reduced masses ---  1.0\n Force constants ---  1.0\n Coord Atom Element:\n"
                 : " Red. masses --  1.0\n Frc consts  --  1.0\n IR Inten    --  1.0\n"
                   "  Atom  AN      X      Y      Z\n";
    for (size_t a = 0; a < atoms.size(); ++a) {
      if (precise) {
        for (int c = 0; c < 3; ++c) {
          t += "   " + std::to_string(c + 1) + "     " + std::to_string(a + 1) + "     " +
               std::to_string(atoms[a].z);
          for (size_t j = 0; j < m; ++j)
            t += Fmt(vf, modes[g + j].v[3 * a + size_t(c)]);
          t += "\n";
        }
      } else {
        t += "     " + std::to_string(a + 1) + "   " + std::to_string(atoms[a].z);
        for (size_t j = 0; j < m; ++j)
          for (int c = 0; c < 3; ++c)
            t += Fmt("%7.2f", modes[g + j].v[3 * a + size_t(c)]);
        t += "\n";
      }
    }
  }
  return t;
}

const std::string Head = " Entering Gaussian System, Link 0=g16\n Input=water.gjf\n";

struct TImport : TLmatrixImport {
  using TLmatrixImport::TLmatrixImport;
  int Warnings() const {
    return int(std::count_if(prompts.Asked.begin(), prompts.Asked.end(), [](const std::string& a) {
      return a.rfind("Inform: Warning - ", 0) == 0 &&
             a.find(" - frequencies inconsistent with l matrix; maximum error ") !=
                 std::string::npos;
    }));
  }
};

} // namespace

TEST(GaussianImport, WaterAtomsModesAndACleanCheck) {
  // An input orientation first: the last block read is the one that counts.
  std::vector<TAtom> moved = Water;
  moved[0].x = 1;
  TImport t(Head + Orientation(moved, "Input") + Orientation(Water) +
            Frequencies(Water, WaterModes, true));
  ASSERT_EQ(t.error, "");
  ASSERT_EQ(t.Mol()->ElectronicStates().size(), 1u);
  EXPECT_EQ(t.State(0)->GetName(), "S0");
  ASSERT_EQ(t.Mol()->NNuclei(), 3);
  ASSERT_EQ(t.Mol()->NModes(), 3);
  EXPECT_EQ(t.Nucleus(0, 0)->GetName(), "O");
  EXPECT_EQ(t.Nucleus(0, 2)->GetName(), "H2");
  EXPECT_NEAR(t.Nucleus(0, 1)->Mass(), 1.00782503, 1e-7); // exact isotope mass
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(t.Nucleus(0, i)->GetParameter(TMolecularNucleus::px), Water[size_t(i)].x, 1e-8);
    EXPECT_NEAR(t.Nucleus(0, i)->GetParameter(TMolecularNucleus::pz), Water[size_t(i)].z3, 1e-8);
    EXPECT_NEAR(t.Omega(0, i), WaterModes[size_t(i)].freq, 1e-4) << i;
  }
  EXPECT_TRUE(t.prompts.Asked.empty()) << t.prompts.Asked.front();
}

// Vectors that no force field can have (the bend mixed into the
// symmetric stretch, so the two are no longer orthogonal).
TEST(GaussianImport, InconsistentVectorsAreReportedOnceAndTheImportGoesOn) {
  std::vector<TMode> swapped = WaterModes;
  for (size_t k = 0; k < 9; ++k)
    swapped[1].v[k] += 0.3 * WaterModes[0].v[k];
  TImport t(Head + Orientation(Water) + Frequencies(Water, swapped, true));
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.Mol()->NModes(), 3);
  EXPECT_EQ(t.Warnings(), 1);
  EXPECT_NE(t.log.Text().find("Maximum Error "), std::string::npos) << t.log.Text();
}

TEST(GaussianImport, HighPrecisionTablesWinOverTheirStandardCopy) {
  std::string copy = Frequencies(Water, WaterModes, false);
  for (bool header : {true, false}) {
    // Without its heading the copy's first group comes within the five
    // lines after the last high-precision table.
    if (!header) copy = copy.substr(copy.find("coordinates:\n") + 13);
    TImport t(Head + Orientation(Water) + Frequencies(Water, WaterModes, true) + copy);
    ASSERT_EQ(t.error, "") << header;
    ASSERT_EQ(t.Mol()->ElectronicStates().size(), 1u);
    ASSERT_EQ(t.Mol()->NModes(), 3);
    // The standard layout prints one decimal less.
    EXPECT_NEAR(t.Omega(0, 0), 1648.8248, 1e-9);
  }
}

TEST(GaussianImport, TwoRunsGiveTwoLinkedStates) {
  std::vector<TAtom> other = Water;
  for (auto& a : other)
    a.z3 += 0.01;
  TImport t(Head + Orientation(Water) + Frequencies(Water, WaterModes, false) + Orientation(other) +
            Frequencies(other, WaterModes, false));
  ASSERT_EQ(t.error, "");
  const auto states = t.Mol()->ElectronicStates();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1]->GetName(), "S1");
  EXPECT_NEAR(t.Nucleus(1, 0)->GetParameter(TMolecularNucleus::pz), other[0].z3, 1e-8);
  const auto fcfs = t.Mol()->FranckCondonMoments();
  ASSERT_EQ(fcfs.size(), 1u);
  EXPECT_EQ(fcfs[0]->TTransitionMoment::BraState(), states[1]);
  EXPECT_EQ(fcfs[0]->TTransitionMoment::KetState(), states[0]);
}

TEST(GaussianImport, Errors) {
  // The offending line as the file has it, blanks trimmed.
  auto lineOf = [](const std::string& text, const std::string& start) {
    const size_t at = text.find(start);
    const size_t end = text.find('\n', at);
    std::string l = text.substr(at, end - at);
    return l.substr(l.find_first_not_of(' '));
  };
  std::string skipped = Orientation(Water);
  skipped.replace(skipped.find("      2          1"), 7, "      3");
  const std::string skippedLine = lineOf(skipped, "      3          1");
  std::vector<TAtom> ghost = Water;
  ghost[2].z = 0;
  const std::string ghostLine = lineOf(Orientation(ghost), "      3          0");
  const struct {
    std::string text, error;
  } cases[] = {
      {Head + skipped + Frequencies(Water, WaterModes, false), "Atom out of order:" + skippedLine},
      {Head + Orientation(ghost) + Frequencies(Water, WaterModes, false), "Bad Atom:" + ghostLine},
      {Head + Orientation(Water) + " Normal termination of Gaussian 16\n", "No Vibrations found"},
  };
  for (const auto& c : cases) {
    TImport t(c.text);
    EXPECT_EQ(t.error, c.error);
    EXPECT_EQ(t.mix, nullptr);
  }
}
