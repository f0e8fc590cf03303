// SPCAT intensity files (".int") beside SPFIT/SPCAT parameter files, both
// written here in their documented layouts: the catalogue settings of the
// second line, the dipole components as transition moments whose line
// strengths are checked against closed forms (the direction-cosine sum rule,
// the rigid-rotor J = 1 <- 0 line, the parallel Hönl-London factors), the
// problems counted, a missing file, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "orvante/app/CheckOrvante.h"
#include "orvante/app/CommandLine.h"
#include "orvante/app/FileTyping.h"
#include "orvante/app/Main.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "tests/orvante/BatchGuard.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/CODATA.h"
#include "utils/ComplexMatrix.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "wutils/Prompts.h"

namespace {

const TMatElemTypes Hrot{TMatElemType::meHrot};

// A rigid asymmetric rotor (MHz): A, B, C from identifiers 10000, 20000, 30000.
const char* const kRotorPar = "Rotor\n3\n1 1 0 9 0 1 1 1 0\n10000 9000 0\n20000 4000 0\n"
                              "30000 3000 0\n";

// The parameter file and its intensity file written in a folder of their
// own, imported from a stream named by the full path while the current
// folder is elsewhere.
struct TIntImport {
  // electron: the answer to the electron-spin question; empty: closed shell.
  TIntImport(const std::string& par, const std::string& intText, bool withInt = true,
             const std::string& electron = {}) {
    parFile = dir.Write("sub/t.par", par);
    if (withInt) dir.Write("sub/t.int", intText);
    if (!electron.empty()) prompts.Texts = {electron};
    TTextStream ts(parFile, false);
    ts.FileName = parFile;
    Prompts::TScopedPrompts scope(prompts);
    mix = ImportCALPGM::ImportCALPGMFile(ts, !electron.empty(), false);
  }
  TMolecule* Molecule(int32_t i) const {
    return dynamic_cast<TMolecule*>(mix->GetSpecies(0)->GetIsotopomer(i));
  }
  TSimulation* Sim() const { return mix->GetSimulation(0); }
  std::vector<TTransitionMoments*> Groups(TMolecule* m) const {
    std::vector<TTransitionMoments*> r;
    for (int32_t i = 0; i < m->Count(); ++i)
      if (auto* g = dynamic_cast<TTransitionMoments*>(m->GetItem(i))) r.push_back(g);
    return r;
  }
  std::vector<TTransitionMoment*> Moments() const {
    std::vector<TTransitionMoment*> r;
    for (TMNode* n : mix->AllNodesWithClass(&TTransitionMoment::StaticClassInfo()))
      r.push_back(static_cast<TTransitionMoment*>(n));
    return r;
  }
  // One closing message, which may go on to say what was lost.
  bool InformedProblems() const {
    return std::count_if(prompts.Asked.begin(), prompts.Asked.end(), [](const std::string& a) {
             return a.starts_with("Inform: Problems with import - see log window");
           }) == 1;
  }

  TTempFolder dir;
  std::string parFile;
  TScriptedPrompts prompts;
  std::unique_ptr<TMixture> mix;
};

TEigenvalues* Block(TManifold* m, int32_t J2, int32_t sym) {
  return m->Eigenvalues(J2, sym, Hrot, StaticField::ZeroField, true, TPrintLevel::plNone, nullptr,
                        true, 0, true);
}

// The squared elements of a group between two blocks, rows the levels of ei;
// empty when nothing joins them.
std::vector<std::vector<double>> Squares(TTransitionMoments* g, TEigenvalues* ei, TEigenvalues* ef,
                                         TSimulation* sim) {
  std::vector<std::vector<double>> r;
  const TTransitionMatrices m =
      g->TransitionMatrix(ei, ef, true, false, nullptr, sim, TPrintLevel::plNone);
  const auto& M = m.Matrices[0];
  if (!M) return r;
  r.assign(size_t(ei->NBasis) + 1, std::vector<double>(size_t(ef->NBasis) + 1, 0.0));
  const bool rowsI = M->RowCount() == ei->NBasis && M->ColCount() == ef->NBasis;
  for (int32_t i = 1; i <= ei->NBasis; ++i)
    for (int32_t j = 1; j <= ef->NBasis; ++j)
      r[size_t(i)][size_t(j)] = rowsI ? M->GetRe(i, j) : M->GetRe(j, i);
  return r;
}

// Sum over every final level (J' = J-1..J+1, every symmetry) of the squares
// from each level of (J, sym) of one manifold.
std::vector<double> LevelSums(TTransitionMoments* g, TManifold* man, int32_t J, int32_t sym,
                              TSimulation* sim) {
  TEigenvalues* ei = Block(man, 2 * J, sym);
  std::vector<double> sum(size_t(ei->NBasis) + 1, 0.0);
  TMolecule* mol = man->Molecule();
  for (int32_t Jf = std::max(0, J - 1); Jf <= J + 1; ++Jf)
    for (int32_t s = 0; s <= mol->LastSym(); ++s) {
      auto sq = Squares(g, ei, Block(man, 2 * Jf, s), sim);
      for (size_t i = 1; i < sq.size(); ++i)
        for (size_t j = 1; j < sq[i].size(); ++j)
          sum[i] += sq[i][j];
    }
  return sum;
}

void Prepare(TMixture* mix) {
  (void)mix->FixupProperties();
  for (TMNode* n : mix->AllNodesWithClass(&TManifold::StaticClassInfo()))
    static_cast<TManifold*>(n)->ClearCache(true);
}

// ---------------------------------------------------------------------------
// The settings line

TEST(CALPGMIntImport, SettingsLine) {
  LogCapture log;
  TIntImport im(kRotorPar, "CO test\n1000, 28001, 1., 0, 40, -8., -8., 500., 300., 9\n");
  ASSERT_TRUE(im.mix);
  EXPECT_EQ(im.mix->GetEUnits(), TEnergyUnits::cm1);
  TMolecule* mol = im.Molecule(0);
  EXPECT_EQ(mol->GetName(), "C28001");
  EXPECT_EQ(mol->GetSetting(TMolecule::sJmax), 80);
  EXPECT_EQ(mol->GetSetting(TMolecule::sJmin), -1); // JFirst 0 leaves it
  TSimulation* sim = im.Sim();
  ASSERT_EQ(sim->GetUnits(TSimulation::sPlotUnits), TResonanceUnits::MHz);
  EXPECT_DOUBLE_EQ(sim->GetParameter(TSimulation::pOThreshold), 1e-8);
  EXPECT_DOUBLE_EQ(sim->GetParameter(TSimulation::pFmax), 500000);
  EXPECT_DOUBLE_EQ(sim->GetParameter(TSimulation::pTemperature), 300);
  EXPECT_TRUE(im.Moments().empty());
  EXPECT_FALSE(im.InformedProblems());
}

TEST(CALPGMIntImport, SettingsDefaultsAndFirstJ) {
  LogCapture log;
  {
    // an empty second line keeps the defaults
    TIntImport probe(kRotorPar, "t\n", false);
    const double threshold = probe.Sim()->GetParameter(TSimulation::pOThreshold);
    TIntImport im(kRotorPar, "t\n\n");
    ASSERT_TRUE(im.mix);
    EXPECT_EQ(im.mix->GetEUnits(), TEnergyUnits::MHz);
    EXPECT_EQ(im.Molecule(0)->GetName(), "C0");
    EXPECT_EQ(im.Molecule(0)->GetSetting(TMolecule::sJmax), 1998);
    EXPECT_EQ(im.Molecule(0)->GetSetting(TMolecule::sJmin), -1);
    EXPECT_DOUBLE_EQ(im.Sim()->GetParameter(TSimulation::pFmax), 1000000);
    EXPECT_DOUBLE_EQ(im.Sim()->GetParameter(TSimulation::pOThreshold), threshold);
    EXPECT_DOUBLE_EQ(im.Sim()->GetParameter(TSimulation::pTemperature), 300);
  }
  {
    // the thousands digit alone sets the units; JFirst above 0 sets Jmin
    TIntImport im(kRotorPar, "t\n0111 7 1 3 12 0 0 25.5 20\n");
    EXPECT_EQ(im.mix->GetEUnits(), TEnergyUnits::MHz);
    EXPECT_EQ(im.Molecule(0)->GetName(), "C7");
    EXPECT_EQ(im.Molecule(0)->GetSetting(TMolecule::sJmin), 6);
    EXPECT_EQ(im.Molecule(0)->GetSetting(TMolecule::sJmax), 24);
    EXPECT_DOUBLE_EQ(im.Sim()->GetParameter(TSimulation::pFmax), 25500);
    EXPECT_DOUBLE_EQ(im.Sim()->GetParameter(TSimulation::pTemperature), 20);
  }
}

// ---------------------------------------------------------------------------
// Moments and their line strengths

// A dipole of mu along a: from every level the squares sum to mu^2 (2J+1)/3,
// and the J = 1 <- 0 line (1_01 <- 0_00) carries all of level 0_00's,
// mu^2/3. Identifier 2 is the component along b; the same rule holds.
TEST(CALPGMIntImport, AsymmetricRotorSumRule) {
  LogCapture log;
  const double mu[3] = {2.5, -1.25, 0.75};
  for (int32_t axis = 1; axis <= 3; ++axis) {
    TIntImport im(kRotorPar,
                  Format("t\n0 1 1 0 8 -10 -10 1000 300\n%d %g / mu\n", axis, mu[axis - 1]));
    ASSERT_TRUE(im.mix);
    EXPECT_FALSE(im.InformedProblems()) << log.Text();
    auto moments = im.Moments();
    ASSERT_EQ(moments.size(), 1u);
    auto* t = dynamic_cast<TCartesianTransitionMoment*>(moments[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetAxis(), TabcAxis(axis - 1));
    EXPECT_DOUBLE_EQ(t->GetParameter(TSingleTransitionMoment::pStrength), mu[axis - 1]);
    EXPECT_EQ(t->GetComment(), "mu " + std::to_string(axis));
    TMolecule* mol = im.Molecule(0);
    TManifold* man = mol->GetManifold(0);
    ASSERT_EQ(im.Groups(mol).size(), 1u);
    TTransitionMoments* g = im.Groups(mol)[0];
    EXPECT_EQ(g->Bra(), man);
    EXPECT_EQ(g->Ket(), man);
    EXPECT_EQ(t->BraState(), man->GetState(0));
    Prepare(im.mix.get());
    const double mu2 = mu[axis - 1] * mu[axis - 1];
    // The import factors the rotor into its Wang blocks: the sum rule holds
    // for every level of every block, and the blocks of J hold 2J + 1 levels.
    for (int32_t J = 0; J <= 6; ++J) {
      size_t levels = 0;
      for (int32_t s = 0; s <= mol->LastSym(); ++s) {
        const std::vector<double> sum = LevelSums(g, man, J, s, im.Sim());
        levels += sum.size() - 1;
        for (size_t i = 1; i < sum.size(); ++i)
          EXPECT_NEAR(sum[i], mu2 * (2 * J + 1) / 3, 1e-9 * mu2 * (2 * J + 1))
              << "axis " << axis << " J " << J << " sym " << s << " level " << i;
      }
      EXPECT_EQ(levels, size_t(2 * J + 1)) << "axis " << axis << " J " << J;
    }
    if (axis == 1) {
      // 1_01, the lowest level of J = 1 (B + C), is the only partner of 0_00
      TEigenvalues* e0 = nullptr;
      for (int32_t s = 0; s <= mol->LastSym() && !e0; ++s)
        if (Block(man, 0, s)->NBasis > 0) e0 = Block(man, 0, s);
      ASSERT_NE(e0, nullptr);
      int32_t partners = 0;
      for (int32_t s = 0; s <= mol->LastSym(); ++s) {
        TEigenvalues* e1 = Block(man, 2, s);
        auto sq = Squares(g, e0, e1, im.Sim());
        for (size_t j = 1; j < (sq.empty() ? 0 : sq[1].size()); ++j) {
          if (std::fabs(sq[1][j]) < 1e-12) continue;
          ++partners;
          EXPECT_NEAR(e1->GetEnergy(int32_t(j)), 4000 + 3000, 1e-6);
          EXPECT_NEAR(sq[1][j], mu2 / 3, 1e-12);
        }
      }
      EXPECT_EQ(partners, 1);
    }
  }
}

// A prolate symmetric top (NVIB > 0) with the dipole along a: a parallel
// band, component 0, the value unscaled. Each (J, K) level gives to J+1, J
// and J-1 of the same K mu^2/3 times the Hönl-London factors
// ((J+1)^2 - K^2)/(J+1), K^2 (2J+1)/(J(J+1)) and (J^2 - K^2)/J.
TEST(CALPGMIntImport, SymmetricTopParallelBand) {
  LogCapture log;
  const double mu = 1.5;
  TIntImport im("Top\n2\n-1 1 0 9 0 1 1 1 0\n100 2500 0\n1000 1200 0\n",
                "t\n0 1 1 0 12 -10 -10 1000 300\n1 1.5\n");
  ASSERT_TRUE(im.mix);
  auto moments = im.Moments();
  ASSERT_EQ(moments.size(), 1u);
  auto* t = dynamic_cast<TSphericalTransitionMoment*>(moments[0]);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetSetting(TSphericalTransitionMoment::sComponent), 0);
  EXPECT_DOUBLE_EQ(t->GetParameter(TSingleTransitionMoment::pStrength), mu);
  EXPECT_EQ(t->GetComment(), "1");
  TMolecule* mol = im.Molecule(0);
  TManifold* man = mol->GetManifold(0);
  TTransitionMoments* g = im.Groups(mol).at(0);
  Prepare(im.mix.get());
  const SymT::TCharacterTable& table = static_cast<TSymmetricMolecule*>(mol)->Table();
  const double mu2 = mu * mu;
  int32_t checked = 0;
  for (int32_t J = 1; J <= 6; ++J)
    for (int32_t s = 0; s <= mol->LastSym(); ++s) {
      TEigenvalues* ei = Block(man, 2 * J, s);
      for (int32_t i = 1; i <= ei->NBasis; ++i) {
        const int32_t K2 = ei->Qno(i, TQnoType::qtA);
        const double k = std::abs(K2) / 2.0, j = J;
        const double h[3] = {(j * j - k * k) / j, k * k * (2 * j + 1) / (j * (j + 1)),
                             ((j + 1) * (j + 1) - k * k) / (j + 1)};
        for (int32_t dJ = -1; dJ <= 1; ++dJ) {
          double sum = 0;
          for (int32_t sf = 0; sf <= mol->LastSym(); ++sf) {
            // levels of different spin weights are never joined
            if (table.StatWtGroup[size_t(s)] != table.StatWtGroup[size_t(sf)]) continue;
            TEigenvalues* ef = Block(man, 2 * (J + dJ), sf);
            auto sq = Squares(g, ei, ef, im.Sim());
            for (int32_t f = 1; f < int32_t(sq.empty() ? 0 : sq[0].size()); ++f)
              if (std::abs(ef->Qno(f, TQnoType::qtA)) == std::abs(K2))
                sum += sq[size_t(i)][size_t(f)];
          }
          // a level joined to its own K only: a degenerate pair counts twice
          const double degeneracy = 1;
          EXPECT_NEAR(sum / degeneracy, mu2 * h[dJ + 1] / 3, 1e-9)
              << "J " << J << " K " << k << " dJ " << dJ;
          ++checked;
        }
      }
    }
  EXPECT_GT(checked, 60);
}

// Across the symmetry axis: component 1 (held doubled as 2) with the value
// divided by sqrt(2), and the comment shows the exact factor.
TEST(CALPGMIntImport, PerpendicularComponentIsScaled) {
  LogCapture log;
  TIntImport im("Top\n2\n-1 1 0 9 0 1 1 1 0\n100 2500 0\n1000 1200 0\n", "t\n\n2 1.5 / mu_b\n");
  ASSERT_TRUE(im.mix);
  auto moments = im.Moments();
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(moments[0]->GetSetting(TSphericalTransitionMoment::sComponent), 2);
  EXPECT_NEAR(moments[0]->GetParameter(TSingleTransitionMoment::pStrength), 1.5 / std::sqrt(2.0),
              1e-15);
  const std::string factor = ImportCALPGM::ShowScale(1, 2);
  EXPECT_EQ(moments[0]->GetComment(), "mu_b 2 * " + factor);
  EXPECT_EQ(factor, "1/sqrt(2)");
  EXPECT_NE(factor.find('2'), std::string::npos) << factor;
}

// An A1 ground state and a degenerate E state (the two components 201 and
// 401 of C3v paired into one state): the dipole across the axis (b, SYM 2)
// joins them, and from every level of the ground state the squares sum to
// mu^2 (2J+1)/3, as for the one Cartesian component the file gives.
TEST(CALPGMIntImport, PerpendicularBandSumRule) {
  LogCapture log;
  TIntImport im("Top\n9\n-1 3 0 9 0 6 2 2 -1 2 / X\n-1 1 0 9 0 6 2 2 -1 201 / a\n"
                "-1 2 0 9 0 6 2 2 0 401 / b\n199 2500 0\n1099 1200 0\n11 1000000 0\n",
                "t\n\n12 1.5\n");
  ASSERT_TRUE(im.mix);
  TMolecule* mol = im.Molecule(0);
  TManifold* lo = mol->GetManifold(0);
  TManifold* up = mol->GetManifold(1);
  ASSERT_TRUE(lo && up);
  ASSERT_EQ(im.Moments().size(), 1u);
  EXPECT_EQ(im.Moments()[0]->GetSetting(TSphericalTransitionMoment::sComponent), 2);
  int32_t checked = 0;
  TTransitionMoments* g = im.Groups(mol).at(0);
  Prepare(im.mix.get());
  const SymT::TCharacterTable& table = static_cast<TSymmetricMolecule*>(mol)->Table();
  for (int32_t J = 0; J <= 4; ++J)
    for (int32_t s = 0; s <= mol->LastSym(); ++s) {
      TEigenvalues* ei = Block(lo, 2 * J, s);
      std::vector<double> sum(size_t(ei->NBasis) + 1, 0.0);
      for (int32_t Jf = std::max(0, J - 1); Jf <= J + 1; ++Jf)
        for (int32_t sf = 0; sf <= mol->LastSym(); ++sf) {
          if (table.StatWtGroup[size_t(s)] != table.StatWtGroup[size_t(sf)]) continue;
          auto sq = Squares(g, ei, Block(up, 2 * Jf, sf), im.Sim());
          for (size_t i = 1; i < sq.size(); ++i)
            for (size_t j = 1; j < sq[i].size(); ++j)
              sum[i] += sq[i][j];
        }
      for (int32_t i = 1; i <= ei->NBasis; ++i) {
        EXPECT_NEAR(sum[size_t(i)], 1.5 * 1.5 * (2 * J + 1) / 3, 1e-9)
            << "J " << J << " sym " << s << " level " << i;
        ++checked;
      }
    }
  EXPECT_GT(checked, 15);
}

// A 1Sigma molecule with a dipole along its axis: one spherical moment of
// component 0; a second line for the same moment replaces the value. The
// rigid-rotor lines R(J) and P(J) carry mu^2 (J+1)/3 and mu^2 J/3.
TEST(CALPGMIntImport, LinearMoleculeDipole) {
  LogCapture log;
  const double mu = 0.1098;
  TIntImport im("CO\n2\n1 1 0 0 0 1 1 1 0 / X1Sigma\n100 57635.968 0\n200 -0.18 0\n",
                "CO\n0 28 1 0 10 -10 -10 500 300\n1 0.5 / first\n1 0.1098 / mu\n");
  ASSERT_TRUE(im.mix);
  EXPECT_FALSE(im.InformedProblems()) << log.Text();
  auto moments = im.Moments();
  ASSERT_EQ(moments.size(), 1u);
  auto* t = dynamic_cast<TSphericalTransitionMoment*>(moments[0]);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ClassInfo(), &TSphericalTransitionMoment::StaticClassInfo());
  EXPECT_EQ(t->GetSetting(TSphericalTransitionMoment::sComponent), 0);
  EXPECT_DOUBLE_EQ(t->GetParameter(TSingleTransitionMoment::pStrength), mu);
  EXPECT_EQ(t->GetComment(), "mu 1");
  TMolecule* mol = im.Molecule(0);
  TManifold* man = mol->GetManifold(0);
  TTransitionMoments* g = im.Groups(mol).at(0);
  Prepare(im.mix.get());
  const double mu2 = mu * mu;
  int32_t levels = 0;
  for (int32_t J = 0; J <= 8; ++J)
    for (int32_t s = 0; s <= mol->LastSym(); ++s) {
      TEigenvalues* ei = Block(man, 2 * J, s);
      for (int32_t i = 1; i <= ei->NBasis; ++i) {
        ++levels;
        for (int32_t dJ : {-1, 1}) {
          if (J + dJ < 0) continue;
          double sum = 0;
          for (int32_t sf = 0; sf <= mol->LastSym(); ++sf) {
            auto sq = Squares(g, ei, Block(man, 2 * (J + dJ), sf), im.Sim());
            for (size_t f = 1; f < (sq.empty() ? 0 : sq[0].size()); ++f)
              sum += sq[size_t(i)][f];
          }
          EXPECT_NEAR(sum, mu2 * (dJ > 0 ? J + 1 : J) / 3, 1e-12 * mu2)
              << "J " << J << " dJ " << dJ;
        }
      }
    }
  EXPECT_EQ(levels, 9); // one level per J
}

// The other moments of a linear molecule, by the digits of the identifier
// (SYM, states, spin digit, TYP): J-dependent intensity terms inside the
// spherical moment, the rotational moment for SYM 0, the electron-spin
// moments of a doublet; an electric component never lands in a magnetic
// moment of the same component.
TEST(CALPGMIntImport, LinearMoleculeMomentKinds) {
  LogCapture log;
  TIntImport im("CN\n2\n2 1 0 0\n100 10000 0\n10000000 37.5 0\n",
                "t\n\n1 0.3\n30001 0.2\n100002 0.8\n0 1.5\n1000 0.5\n70001 1\n1 0.4\n", true, "1");
  ASSERT_TRUE(im.mix);
  TTransitionMoments* g = im.Groups(im.Molecule(0)).at(0);
  auto kind = [&](const TClassInfo* cls, int32_t component) -> TTransitionMoment* {
    TTransitionMoment* found = nullptr;
    for (int32_t i = 0; i < g->Count(); ++i)
      if (auto* t = dynamic_cast<TTransitionMoment*>(g->GetItem(i));
          t && t->ClassInfo() == cls &&
          (component < 0 || t->GetSetting(TSphericalTransitionMoment::sComponent) == component)) {
        EXPECT_EQ(found, nullptr) << "two moments of one kind";
        found = t;
      }
    return found;
  };
  TTransitionMoment* e0 = kind(&TSphericalTransitionMoment::StaticClassInfo(), 0);
  ASSERT_NE(e0, nullptr);
  EXPECT_DOUBLE_EQ(e0->GetParameter(TSingleTransitionMoment::pStrength), 0.4);
  ASSERT_EQ(e0->Count(), 1);
  auto* p = dynamic_cast<TLinearIntensityPerturbation*>(e0->GetItem(0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetSetting(TLinearIntensityPerturbation::sJPower), 2);
  EXPECT_FALSE(p->GetFlag(TLinearIntensityPerturbation::sAntiSym));
  EXPECT_DOUBLE_EQ(p->GetParameter(TPerturbation::pValue), 0.2);
  TTransitionMoment* e2 = kind(&TSphericalTransitionMoment::StaticClassInfo(), 2);
  ASSERT_NE(e2, nullptr);
  ASSERT_EQ(e2->Count(), 1);
  auto* p4 = dynamic_cast<TLinearIntensityPerturbation*>(e2->GetItem(0));
  ASSERT_NE(p4, nullptr);
  EXPECT_EQ(p4->GetSetting(TLinearIntensityPerturbation::sJPower), 4);
  EXPECT_TRUE(p4->GetFlag(TLinearIntensityPerturbation::sAntiSym));
  EXPECT_NEAR(p4->GetParameter(TPerturbation::pValue), 0.8 / std::sqrt(8.0), 1e-15);
  EXPECT_EQ(p4->GetComment(), "100002 * " + ImportCALPGM::ShowScale(1, 8));
  TTransitionMoment* rot = kind(&TRotationalTransitionMoment::StaticClassInfo(), -1);
  ASSERT_NE(rot, nullptr);
  EXPECT_NEAR(rot->GetParameter(TSingleTransitionMoment::pStrength), 1.5 / CODATA::MeOverMp,
              1e-9 / CODATA::MeOverMp);
  EXPECT_EQ(log.Count(" will also contribute 0.75 to gS"), 1) << log.Text();
  for (int32_t c : {0, 2}) {
    TTransitionMoment* s = kind(&TSpinTransitionMoment::StaticClassInfo(), c);
    ASSERT_NE(s, nullptr) << c;
    EXPECT_DOUBLE_EQ(s->GetParameter(TSingleTransitionMoment::pStrength), 0.5) << c;
  }
  EXPECT_EQ(log.Count("TYP =7, SYM =1 - Problem with intensity parameter on line 8"), 1)
      << log.Text();
  EXPECT_TRUE(im.InformedProblems());
}

TEST(CALPGMIntImport, ScaleFactor) {
  EXPECT_DOUBLE_EQ(ImportCALPGM::MakeScale(1, 2), 1 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(ImportCALPGM::MakeScale(-3, 4), -std::sqrt(3.0) / 2);
  EXPECT_DOUBLE_EQ(ImportCALPGM::MakeScale(0, 5), 0);
  EXPECT_DOUBLE_EQ(ImportCALPGM::MakeScale(4, 1), 2);
  EXPECT_TRUE(std::isnan(ImportCALPGM::MakeScale(1, 0)));
  EXPECT_FALSE(ImportCALPGM::ShowScale(1, 2).empty());
  EXPECT_NE(ImportCALPGM::ShowScale(-3, 4), ImportCALPGM::ShowScale(3, 4));
}

// Two states of two molecules (the weights differ): a component within the
// second state's molecule goes to a group of that molecule; one between the
// states of different molecules is a problem. Between two states of one
// molecule the group has the upper manifold as bra; every line is a node.
TEST(CALPGMIntImport, GroupsOfTheStatesOwnMolecule) {
  LogCapture log;
  {
    TIntImport im("t\n9\n1 2 0 9 0 1 1 1 -1 / ground\n1 1 0 9 0 1 1 3 0 / other\n"
                  "20099 4000 0\n",
                  "t\n\n111 0.5\n11 0.7\n");
    ASSERT_TRUE(im.mix);
    TMolecule* m0 = im.Molecule(0);
    TMolecule* m1 = im.Molecule(1);
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(im.Groups(m0).empty());
    ASSERT_EQ(im.Groups(m1).size(), 1u);
    TTransitionMoments* g = im.Groups(m1)[0];
    EXPECT_EQ(g->Bra(), m1->GetManifold(0));
    ASSERT_EQ(g->Count(), 1);
    EXPECT_DOUBLE_EQ(g->GetItem(0)->GetParameter(TSingleTransitionMoment::pStrength), 0.5);
    EXPECT_EQ(log.Count("States 1 and 0 are in different molecules - Problem with intensity "
                        "parameter on line 4 of " +
                        im.dir.File("sub/t.int") + ": 11 0.7"),
              1)
        << log.Text();
    EXPECT_TRUE(im.InformedProblems());
  }
  {
    // state 1 above state 0 (origin 11 of state 1): bra X1, ket X0
    TIntImport im("t\n2\n1 2 0 9 0 1 1 1 0\n20099 4000 0\n11 100000 0\n",
                  "t\n\n11 0.5\n101 0.25\n11 0.125\n");
    ASSERT_TRUE(im.mix);
    TMolecule* mol = im.Molecule(0);
    ASSERT_EQ(im.Groups(mol).size(), 1u);
    TTransitionMoments* g = im.Groups(mol)[0];
    EXPECT_EQ(g->Bra()->GetName(), "X1");
    EXPECT_EQ(g->Ket()->GetName(), "X0");
    ASSERT_EQ(g->Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      auto* t = static_cast<TTransitionMoment*>(g->GetItem(i));
      EXPECT_EQ(t->BraState()->GetName(), "1");
      EXPECT_EQ(t->KetState()->GetName(), "0");
    }
    EXPECT_DOUBLE_EQ(g->GetItem(2)->GetParameter(TSingleTransitionMoment::pStrength), 0.125);
    EXPECT_FALSE(im.InformedProblems()) << log.Text();
  }
}

// ---------------------------------------------------------------------------
// Problems, a missing file and where the file is looked for

TEST(CALPGMIntImport, ProblemLinesAreCounted) {
  LogCapture log;
  TIntImport im(kRotorPar, "t\n\nabc 1.0\n4 1.0\n51 2.0\n10001 3.0\n1001 4.0\n0 5\n"
                           "1 x\n2. 0.5\n3\n\n3 9\n");
  ASSERT_TRUE(im.mix);
  const std::string at = " of " + im.dir.File("sub/t.int") + ": ";
  EXPECT_EQ(log.Count("Format problem on line 3:"), 1) << log.Text();
  EXPECT_EQ(log.Count("SYM =4 - Problem with intensity parameter on line 4" + at + "4 1"), 1)
      << log.Text();
  EXPECT_EQ(log.Count("State 5 not found - Problem with intensity parameter on line 5"), 1);
  EXPECT_EQ(log.Count("TYP =1, SYM =1 - Problem with intensity parameter on line 6"), 1);
  // a spin digit asks for a magnetic moment, which an asymmetric top is not given
  EXPECT_EQ(log.Count("TYP =0, SYM =1 - Problem with intensity parameter on line 7"), 1);
  EXPECT_EQ(log.Count("TYP =0, SYM =0 - Problem with intensity parameter on line 8"), 1);
  EXPECT_EQ(log.Count("Format problem on line 9:"), 1) << log.Text();
  // the trailing point is dropped; a line without a value is a component of
  // 0, not the last line's value; the empty line ends the list
  auto moments = im.Moments();
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(static_cast<TCartesianTransitionMoment*>(moments[0])->GetAxis(), TabcAxis::b);
  EXPECT_DOUBLE_EQ(moments[0]->GetParameter(TSingleTransitionMoment::pStrength), 0.5);
  EXPECT_EQ(static_cast<TCartesianTransitionMoment*>(moments[1])->GetAxis(), TabcAxis::c);
  EXPECT_DOUBLE_EQ(moments[1]->GetParameter(TSingleTransitionMoment::pStrength), 0);
  // the refused lines left no empty group behind
  EXPECT_EQ(im.Groups(im.Molecule(0)).size(), 1u);
  EXPECT_TRUE(im.InformedProblems());
}

TEST(CALPGMIntImport, MissingFileImportsAsBefore) {
  LogCapture log;
  TIntImport im(kRotorPar, "", false);
  ASSERT_TRUE(im.mix);
  EXPECT_TRUE(im.Moments().empty());
  EXPECT_EQ(im.Molecule(0)->GetName(), "1");
  EXPECT_EQ(im.Molecule(0)->GetSetting(TMolecule::sJmax), -1);
  EXPECT_FALSE(im.InformedProblems());
  EXPECT_EQ(log.Count("MapState    0 "), 1);
}

TEST(CALPGMIntImport, FoundBesideTheParameterFile) {
  LogCapture log;
  TTempFolder dir;
  const std::string par = dir.Write("sub/t.par", kRotorPar);
  dir.Write("sub/t.int", "t\n0 5\n1 1\n");
  // a file of that name in the current folder is not the one
  dir.Write("t.int", "t\n0 6\n");
  std::filesystem::current_path(dir.Path);
  {
    // a name relative to the current folder
    TTextStream ts("sub/t.par", false);
    ts.FileName = "sub/t.par";
    auto mix = ImportCALPGM::ImportCALPGMFile(ts, false, false);
    EXPECT_EQ(mix->GetSpecies(0)->GetIsotopomer(0)->GetName(), "C5");
  }
  {
    // through the project's import, which makes the file's folder current
    auto mix = Global::ImportMixture(&FileTypes::Format("SPCAT/SPFIT"), "sub/t.par");
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->GetSpecies(0)->GetIsotopomer(0)->GetName(), "C5");
    EXPECT_EQ(mix->AllNodesWithClass(&TCartesianTransitionMoment::StaticClassInfo()).size(), 1u);
  }
  {
    // a stream without a file name reads no intensity file
    std::filesystem::current_path(dir.Path + "/sub");
    TMemoryStream ms{std::string(kRotorPar)};
    TTextStream ts(&ms);
    auto mix = ImportCALPGM::ImportCALPGMFile(ts, false, false);
    EXPECT_EQ(mix->GetSpecies(0)->GetIsotopomer(0)->GetName(), "1");
  }
}

// A damaged settings line is an error of the import as a whole, naming the
// file; nothing is returned.
TEST(CALPGMIntImport, BadSettingsLineRaises) {
  LogCapture log;
  TTempFolder dir;
  const std::string par = dir.Write("t.par", kRotorPar);
  const std::string in = dir.Write("t.int", "t\n0 x12\n1 1\n");
  TTextStream ts(par, false);
  ts.FileName = par;
  try {
    ImportCALPGM::ImportCALPGMFile(ts, false, false);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
}

// ---------------------------------------------------------------------------
// The regression check of the command line on a parameter file with its
// intensity file: the project saved from the import passes.

TEST(CALPGMIntImport, CommandLineCheckReadsTheIntensityFile) {
  // A command-line run sets the program's version and exit code; later
  // tests must see them as they were.
  TBatchGuard restore;
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
  CheckOrvante::RegisterCommands();
  const std::string par = dir.Write("t.par", kRotorPar);
  dir.Write("t.int", "t\n0 28 1 0 12 -9 -9 300 77\n1 2.5\n3 0.5\n");
  std::unique_ptr<TMixture> mix;
  {
    LogCapture log;
    mix = Global::ImportMixture(&FileTypes::Format("SPCAT/SPFIT"), par);
  }
  ASSERT_EQ(mix->AllNodesWithClass(&TCartesianTransitionMoment::StaticClassInfo()).size(), 2u);
  const std::string project = dir.File("t.ovt");
  mix->SaveToFile(project);
  auto run = [&](const std::string& ref) {
    std::vector<std::string> words{"orvante-cli", "--testparimport",  project, ref, "--np", "0",
                                   "-o",          dir.File("out.log")};
    CommandLine::HandleCommandLine(words);
    CommandLine::DisconnectLogs();
    return TTempFolder::Read(dir.File("out.log"));
  };
  std::string log = run(par);
  EXPECT_NE(log.find("OK ("), std::string::npos) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 0);
  // another moment in the intensity file is a difference
  dir.Write("t.int", "t\n0 28 1 0 12 -9 -9 300 77\n1 2.5\n3 0.75\n");
  log = run(par);
  EXPECT_EQ(log.find("OK ("), std::string::npos) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 1);
}

// ---------------------------------------------------------------------------
// Damaged intensity files: cut at every line end and at random bytes, and
// changed by a seeded random byte changer; and damaged parameter files with
// a sound intensity file. Each gives a mixture or one of the system's
// exceptions.

TEST(CALPGMIntImport, DamagedFiles) {
  LogCapture log;
  TTempFolder dir;
  struct TFixture {
    const char* par;
    const char* in;
  };
  const TFixture fixtures[] = {
      {kRotorPar, "Rotor\n1000, 28001, 1., 0, 40, -8., -8., 500., 300., 9\n1 2.5 / a\n"
                  "2. -1.25\n3 0.75\n"},
      {"Top\n2\n-1 2 0 9 0 1 1 1 0\n100 2500 0\n1000 1200 0\n11 1000 0\n",
       "Top\n0 1 1 0 12 -10 -10 1000 300\n1 1.5\n2 0.5\n11 0.3\n103 0.2\n"},
      {"CN\n3\n2 2 0 0 0 1 1 1 0\n199 10000 0\n10000099 37.5 0\n11 50000 0\n",
       "CN\n0 26 1 0 10 -10 -10 500 300\n1 0.3\n30011 0.2\n100002 0.8\n0 1.5\n1000 0.5\n"
       "90012 0.1\n"},
  };
  const std::string par = dir.File("d.par");
  auto survives = [&](const std::string& in) {
    dir.Write("d.int", in);
    try {
      TTextStream ts(par, false);
      ts.FileName = par;
      TScriptedPrompts prompts;
      Prompts::TScopedPrompts scope(prompts);
      auto mix = ImportCALPGM::ImportCALPGMFile(ts, false, true);
      if (mix) (void)mix->FixupProperties();
    } catch (const Exception&) {
    }
  };
  std::mt19937 rng(4711);
  const char alphabet[] = "0123456789-. /,\n9e!#";
  for (const TFixture& f : fixtures) {
    dir.Write("d.par", f.par);
    const std::string in = f.in;
    for (size_t i = 0; i < in.size(); ++i)
      if (in[i] == '\n') survives(in.substr(0, i + 1));
    for (int k = 0; k < 150; ++k)
      survives(in.substr(0, rng() % in.size()));
    auto mutate = [&](std::string g) {
      const int changes = 1 + int(rng() % 3);
      for (int c = 0; c < changes; ++c)
        g[rng() % g.size()] = alphabet[rng() % (sizeof alphabet - 1)];
      return g;
    };
    for (int k = 0; k < 1000; ++k)
      survives(mutate(in));
    // a damaged parameter file changes the states the components refer to
    for (int k = 0; k < 300; ++k) {
      dir.Write("d.par", mutate(f.par));
      survives(in);
    }
  }
}

} // namespace
