#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/import/ExternalList.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"

namespace {

// k/(hc) in cm-1 per K from the CODATA 2014 k and h the program uses.
const double kB = 1.38064852e-23 / (6.626070040e-34 * 2.99792458e10);

struct THitranModel {
  THitranModel() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    Species = TMNode::New<TSpecies>(Mix.get());
    Species->SetName("1");
    Mol = TMNode::New<THITRANMolecule>(Species);
    Mol->SetName("11");
  }
  THITRANManifold* Manifold(const std::string& name, bool initial) {
    auto* m = TMNode::New<THITRANManifold>(Mol);
    m->SetName(name);
    m->SetFlag(TManifold::sInitial, initial);
    return m;
  }
  TSimulation* Sim() { return Mix->GetSimulation(0); }
  std::unique_ptr<Exception> Fixup() { return Mix->FixupProperties(); }
  std::unique_ptr<TLineList> Lines() {
    auto list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    Mol->AddToSpectrum(list.get(), e, Sim());
    if (e) ADD_FAILURE() << e->what();
    return list;
  }
  std::unique_ptr<TMixture> Mix;
  TSpecies* Species;
  THITRANMolecule* Mol;
};

TExternalEntry Entry(double position, double lowerE, int32_t gl, int32_t gu, int32_t Jl2,
                     int32_t Ju2, const std::string& ql, const std::string& qu,
                     THITRANManifold* lower = nullptr, THITRANManifold* upper = nullptr) {
  TExternalEntry e;
  e.Position = position;
  e.LowerEnergy = lowerE;
  e.LowerDegeneracy = gl;
  e.UpperDegeneracy = gu;
  e.LowerJ = Jl2;
  e.UpperJ = Ju2;
  e.LowerQuanta = ql;
  e.UpperQuanta = qu;
  e.LowerManifold = lower;
  e.UpperManifold = upper;
  e.Strength = 1;
  return e;
}

// A diatomic band: X (B = 2) to A (origin 1000, B = 1.9), R and P lines to
// J" = 5, degeneracies 2J+1, labels "J".
struct TBand {
  static constexpr double B0 = 2, B1 = 1.9, T = 1000;
  static double E0(int J) { return B0 * J * (J + 1); }
  static double E1(int J) { return T + B1 * J * (J + 1); }
  explicit TBand(THitranModel& m) {
    X = m.Manifold("X", true);
    A = m.Manifold("A", false);
    for (int J = 0; J <= 5; ++J)
      for (int d : {1, -1}) {
        const int Ju = J + d;
        if (Ju < 0) continue;
        TExternalEntry e = Entry(E1(Ju) - E0(J), E0(J), 2 * J + 1, 2 * Ju + 1, 2 * J, 2 * Ju,
                                 "J=" + std::to_string(J), "J=" + std::to_string(Ju), X, A);
        e.StrengthFromA = 0.01 * (J + 1) + (d > 0 ? 0.5 : 0.25);
        e.Strength = 7; // not used while StrengthFromA is set
        m.Mol->AddEntry(e);
      }
  }
  THITRANManifold* X;
  THITRANManifold* A;
};

} // namespace

TEST(ExternalListTest, LevelsMergeByLabelEnergyAndDegeneracy) {
  THitranModel m;
  m.Mol->SetParameter(THITRANMolecule::pEDiff, 0.01);
  THITRANManifold* x = m.Manifold("X", true);
  // Two lines from one lower level (same label, energies within EDiff).
  m.Mol->AddEntry(Entry(10, 5.000, 3, 5, 2, 4, "a", "b", x, x));
  m.Mol->AddEntry(Entry(20, 5.004, 3, 1, 2, 0, "a", "c", x, x));
  // The same label 1 cm-1 away: a new level and a warning.
  m.Mol->AddEntry(Entry(30, 6.0, 3, 5, 2, 4, "a", "d", x, x));
  // No labels: merges with any level of the same degeneracy and energy.
  m.Mol->AddEntry(Entry(40, 5.002, 3, 5, 2, 4, "", "", x, x));
  LogCapture log;
  ASSERT_EQ(m.Fixup(), nullptr);
  const auto& e = m.Mol->Entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].LowerLevel, e[1].LowerLevel);
  EXPECT_NE(e[2].LowerLevel, e[0].LowerLevel);
  EXPECT_EQ(e[3].LowerLevel, e[0].LowerLevel);
  // 15 + 0 = upper of entry 0 (E 15) and of entry 3 (E 45.002): different.
  EXPECT_NE(e[3].UpperLevel, e[0].UpperLevel);
  EXPECT_NE(log.Text().find("Warning: Quanta equal, but energy or degeneracy mismatch in state "),
            std::string::npos)
      << log.Text();
  // The whole line: the stored level counted from 0, both energies, both
  // degeneracies and the difference.
  EXPECT_NE(log.Text().find("Warning: Quanta equal, but energy or degeneracy mismatch in state " +
                            x->UniqueName(false) +
                            " #  0 Quanta:a        5.000000        6.000000   3   3 "
                            "Difference:       1.000000\n"),
            std::string::npos)
      << log.Text();
  auto* block = x->Eigenvalues(2);
  const int32_t n = block->NLevels();
  EXPECT_EQ(n, 2);
  // A second fix-up finds the same levels, also with EDiff 0 (no search).
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(x->Eigenvalues(2)->NLevels(), n);
  m.Mol->SetParameter(THITRANMolecule::pEDiff, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(x->Eigenvalues(2)->NLevels(), 4); // every entry's lower level apart
  // The block's listing interface.
  TExternalEigenvalues* b = x->Eigenvalues(2);
  EXPECT_EQ(b->Qno(2, TQnoType::qtA), 2);
  EXPECT_EQ(b->Qno(2, TQnoType::qtB), 0);
  EXPECT_EQ(b->Qno(2, TQnoType::qtJ), 2);
  EXPECT_EQ(b->DominantLabel(1, TQuantumNumberFormat::qftJ), x->UniqueName(false) + " a 1");
  EXPECT_EQ(m.Mol->QnoInfo(TQnoType::qtA).Name, "#");
}

TEST(ExternalListTest, ASearchFindsTheLevelsAddedBeforeWithoutOne) {
  THitranModel m;
  THITRANManifold* x = m.Manifold("X", true);
  TExternalEigenvalues* b = x->Eigenvalues(2);
  // Added without a search (Tol 0): every call is a new level.
  EXPECT_EQ(b->AddLevel(5.0, 3, "a", 0), 1);
  EXPECT_EQ(b->AddLevel(5.0, 3, "a", 0), 2);
  EXPECT_EQ(b->AddLevel(7.0, 5, "", 0), 3);
  // A later search sees them all, and the levels it adds after them.
  struct TCase {
    double E;
    int32_t g;
    std::string Q;
    int32_t Want;
  } cases[] = {
      {5.004, 3, "a", 1}, // the first of its label within Tol
      {7.003, 5, "", 3},  // no label: by degeneracy and energy
      {7.003, 3, "", 4},  // another degeneracy: new
      {7.001, 3, "", 4},  // found the level just added
      {9.0, 3, "b", 5},   {9.002, 3, "b", 5},
  };
  LogCapture quiet;
  for (const TCase& c : cases)
    EXPECT_EQ(b->AddLevel(c.E, c.g, c.Q, 0.01), c.Want) << c.E << " " << c.g << " " << c.Q;
  EXPECT_EQ(b->NLevels(), 5);
}

TEST(ExternalListTest, JFromTheDegeneracy) {
  THitranModel m;
  m.Mol->SetSetting(THITRANMolecule::sgDiv, 2);
  THITRANManifold* x = m.Manifold("X", true);
  THITRANManifold* y = m.Manifold("Y", true);
  m.Mol->AddEntry(Entry(10, 0, 6, 6, -1, -1, "", "", x, x)); // g 6 = 2(2J+1): J = 1
  m.Mol->AddEntry(Entry(10, 0, 4, 4, -1, -1, "", "", y, y)); // g 4: J = 1/2
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(x->HalfSpin(0), 0);
  EXPECT_EQ(y->HalfSpin(0), 1);
  EXPECT_EQ(x->Eigenvalues(2)->NLevels(), 2);
  EXPECT_EQ(y->Eigenvalues(1)->NLevels(), 2);
  EXPECT_EQ(x->Eigenvalues(2)->StatisticalWeight(1), 2);
  // Without gDiv an unknown J stays unknown (slot 0).
  THitranModel n;
  THITRANManifold* z = n.Manifold("Z", true);
  n.Mol->AddEntry(Entry(10, 0, 6, 6, -1, -1, "", "", z, z));
  ASSERT_EQ(n.Fixup(), nullptr);
  EXPECT_EQ(z->FindJMin(0, 0), -1);
  EXPECT_EQ(z->Eigenvalues(-1)->NLevels(), 2);
}

TEST(ExternalListTest, SimulatesWithBoltzmannPopulationsAndTheListedPartitionFunction) {
  for (double T : {50.0, 300.0}) {
    THitranModel m;
    TBand band(m);
    m.Mol->SetParameter(TMolecule::pAbundance, 0.7);
    m.Mol->SetParameter(THITRANMolecule::pIScale, 3);
    m.Species->SetParameter(TSpecies::pConcentration, 2);
    m.Sim()->SetParameter(TSimulation::pTemperature, T);
    m.Sim()->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Normalized);
    ASSERT_EQ(m.Fixup(), nullptr);
    // The levels: one per J and manifold, shared by the R and P lines.
    for (int J = 0; J <= 5; ++J)
      EXPECT_EQ(band.X->Eigenvalues(2 * J)->NLevels(), 1) << J;
    double Q = 0;
    for (int J = 0; J <= 5; ++J)
      Q += (2 * J + 1) * std::exp(-TBand::E0(J) / (kB * T));
    auto list = m.Lines();
    ASSERT_EQ(list->NLines, 11);
    const auto& entries = m.Mol->Entries();
    for (int32_t i = 0; i < list->NLines; ++i) {
      const TLine line = list->GetLine(i);
      const TExternalEntry& e = entries[size_t(i)];
      EXPECT_DOUBLE_EQ(line.Position, e.Position);
      EXPECT_EQ(line.Name, e.UpperQuanta + " - " + e.LowerQuanta);
      std::unique_ptr<Exception> problem;
      const double got = m.Sim()->LineIntensity(line, TResonanceUnits::cm1, problem, 0);
      ASSERT_EQ(problem, nullptr);
      const double want = 0.7 * 2 * 3 * e.StrengthFromA * std::exp(-e.LowerEnergy / (kB * T)) / Q;
      EXPECT_NEAR(got, want, 1e-12 * want) << line.Name << " T=" << T;
    }
  }
  // Stored populations: every level keeps its own (levels of different J
  // share level numbers), and they read back as the Boltzmann factors.
  {
    THitranModel m;
    TBand band(m);
    m.Sim()->SetParameter(TSimulation::pTemperature, 300);
    ASSERT_EQ(m.Fixup(), nullptr);
    band.X->AddAllLevels(nullptr);
    band.X->SetFlag(TManifold::sUsePopParams, true);
    ASSERT_EQ(m.Fixup(), nullptr);
    std::unique_ptr<Exception> problem;
    for (int J = 0; J <= 5; ++J) {
      TEigenvalues* b = band.X->Eigenvalues(2 * J);
      EXPECT_NEAR(band.X->Population(b, 1, m.Sim(), problem, 0),
                  std::exp(-TBand::E0(J) / (kB * 300)), 1e-12)
          << J;
    }
  }
  // StrengthFromA 0 falls back to Strength.
  THitranModel m;
  THITRANManifold* x = m.Manifold("X", true);
  TExternalEntry e = Entry(10, 0, 1, 3, 0, 2, "0", "1", x, x);
  e.Strength = 0.125;
  m.Mol->AddEntry(e);
  ASSERT_EQ(m.Fixup(), nullptr);
  auto list = m.Lines();
  ASSERT_EQ(list->NLines, 1);
  EXPECT_DOUBLE_EQ(list->GetLine(0).Strength, 0.125);
}

TEST(ExternalListTest, PrintsItsLinesOnlyFromTheLineListLevel) {
  for (TPrintLevel level : {TPrintLevel::plCSV, TPrintLevel::plLineList}) {
    THitranModel m;
    TBand band(m);
    m.Sim()->SetParameter(TSimulation::pTemperature, 300);
    ASSERT_EQ(m.Fixup(), nullptr);
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    LogCapture log;
    m.Mol->AddToSpectrum(&list, level, DRintensity::RandomExcitation, e, m.Sim(), INT_MIN, -1,
                         INT_MIN, -1, nullptr, nullptr, -10000, nullptr, nullptr, nullptr, nullptr,
                         true, false, 0, nullptr);
    EXPECT_EQ(list.NLines, 11);
    const bool printed = log.Text().find("J=1 - J=0") != std::string::npos;
    EXPECT_EQ(printed, level == TPrintLevel::plLineList) << log.Text();
    // Restricted to one group: the band's only group gives every line; a
    // double-resonance excitation is not supported.
    TLineList few(TResonanceUnits::cm1, false);
    m.Mol->AddToSpectrum(&few, TPrintLevel::plNone, DRintensity::RandomExcitation, e, m.Sim(),
                         INT_MIN, -1, INT_MIN, -1, band.A, nullptr, -10000, nullptr, nullptr,
                         nullptr, nullptr, true, false, 0, nullptr);
    EXPECT_EQ(few.NLines, 0); // A is never a lower level
    TExcitation dr = DRintensity::RandomExcitation;
    dr.Random = false;
    EXPECT_EQ(Message([&] {
                m.Mol->AddToSpectrum(&few, TPrintLevel::plNone, dr, e, m.Sim(), INT_MIN, -1,
                                     INT_MIN, -1, nullptr, nullptr, -10000, nullptr, nullptr,
                                     nullptr, nullptr, true, false, 0, nullptr);
              }),
              "Not Yet Implemented");
  }
}

TEST(ExternalListTest, ProjectRoundTripKeepsEntriesLevelsAndTheDefaultManifold) {
  THitranModel m;
  TBand band(m);
  // Two entries on the default manifold, one without labels or J.
  TExternalEntry d = Entry(55.5, 1.25, 3, 5, 2, 4, "u", "l");
  d.Width = 0.07;
  d.LineNumber = 17;
  m.Mol->AddEntry(d);
  TExternalEntry bare = Entry(66, std::numeric_limits<double>::quiet_NaN(), 0, 0, -1, -1, "", "");
  m.Mol->AddEntry(bare);
  ASSERT_EQ(m.Fixup(), nullptr);
  const std::string text = ProjectText(m.Mix.get());
  EXPECT_NE(text.find("<HITRANMolecule"), std::string::npos);
  std::unique_ptr<TMixture> back = ProjectFromText(text);
  ASSERT_EQ(back->FixupProperties(), nullptr);
  auto* mol = dynamic_cast<THITRANMolecule*>(back->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  ASSERT_EQ(mol->EntryCount(), m.Mol->EntryCount());
  for (int32_t i = 0; i < mol->EntryCount(); ++i) {
    const TExternalEntry& a = m.Mol->Entries()[size_t(i)];
    const TExternalEntry& b = mol->Entries()[size_t(i)];
    EXPECT_EQ(a.LineNumber, b.LineNumber);
    EXPECT_DOUBLE_EQ(a.Position, b.Position);
    EXPECT_DOUBLE_EQ(a.Strength, b.Strength);
    EXPECT_DOUBLE_EQ(a.StrengthFromA, b.StrengthFromA);
    EXPECT_DOUBLE_EQ(a.Width, b.Width);
    EXPECT_EQ(std::isnan(a.LowerEnergy), std::isnan(b.LowerEnergy));
    if (!std::isnan(a.LowerEnergy)) {
      EXPECT_DOUBLE_EQ(a.LowerEnergy, b.LowerEnergy);
    }
    EXPECT_EQ(a.UpperDegeneracy, b.UpperDegeneracy);
    EXPECT_EQ(a.LowerDegeneracy, b.LowerDegeneracy);
    EXPECT_EQ(a.UpperJ, b.UpperJ);
    EXPECT_EQ(a.LowerJ, b.LowerJ);
    EXPECT_EQ(a.UpperManifold->GetName(), b.UpperManifold->GetName());
    EXPECT_EQ(a.LowerManifold->GetName(), b.LowerManifold->GetName());
    EXPECT_EQ(a.UpperQuanta, b.UpperQuanta);
    EXPECT_EQ(a.LowerQuanta, b.LowerQuanta);
    EXPECT_EQ(a.UpperLevel, b.UpperLevel);
    EXPECT_EQ(a.LowerLevel, b.LowerLevel);
  }
  // The default manifold comes back as itself, still an initial manifold.
  const TExternalEntry& dd = mol->Entries()[size_t(mol->EntryCount() - 2)];
  EXPECT_EQ(dd.LowerManifold, mol->DummyManifold());
  EXPECT_TRUE(dd.LowerManifold->GetFlag(TManifold::sInitial));
  int32_t dummies = 0;
  for (int32_t i = 0; i < mol->Count(); ++i)
    if (auto* x = dynamic_cast<THITRANManifold*>(mol->GetItem(i)); x && x->GetName() == "Dummy")
      ++dummies;
  EXPECT_EQ(dummies, 1);
}

TEST(ExternalListTest, ReadsTheOlderEntryLayouts) {
  THitranModel m;
  // Before 7.1.485: no StrengthFromA column. Before 8.0.193: names after a
  // comma, the two manifolds apart by a comma.
  const std::string old = "\n"
                          "3\t100.5\t0.25\t0.01\t12.5\t5\t3\t2\t1,A,X\tuq\tlq\n"
                          "4\t200\t0.5\t\t\t\t\t\t\n";
  ExternalList::ReadEntriesText(m.Mol, old, 7001000);
  ASSERT_EQ(m.Mol->EntryCount(), 2);
  const TExternalEntry& a = m.Mol->Entries()[0];
  EXPECT_EQ(a.LineNumber, 3);
  EXPECT_DOUBLE_EQ(a.Position, 100.5);
  EXPECT_DOUBLE_EQ(a.Strength, 0.25);
  EXPECT_DOUBLE_EQ(a.StrengthFromA, 0);
  EXPECT_DOUBLE_EQ(a.Width, 0.01);
  EXPECT_DOUBLE_EQ(a.LowerEnergy, 12.5);
  EXPECT_EQ(a.UpperDegeneracy, 5);
  EXPECT_EQ(a.LowerDegeneracy, 3);
  EXPECT_EQ(a.UpperJ, 4);
  EXPECT_EQ(a.LowerJ, 2);
  EXPECT_EQ(a.UpperManifold->GetName(), "A");
  EXPECT_EQ(a.LowerManifold->GetName(), "X");
  EXPECT_EQ(a.UpperQuanta, "uq");
  EXPECT_EQ(a.LowerQuanta, "lq");
  const TExternalEntry& b = m.Mol->Entries()[1];
  EXPECT_TRUE(std::isnan(b.LowerEnergy));
  EXPECT_EQ(b.UpperJ, -1);
  EXPECT_EQ(b.LowerJ, -1);
  EXPECT_EQ(b.UpperManifold, m.Mol->DummyManifold());
  // A line that gives no number is skipped.
  ExternalList::ReadEntriesText(m.Mol, "\nnot a number\n", 9000000);
  EXPECT_EQ(m.Mol->EntryCount(), 2);
}

TEST(ExternalListTest, ABlockTooLargeForLineLevelNumbersIsNamed) {
  THitranModel m;
  m.Mol->SetParameter(THITRANMolecule::pEDiff, 0);
  THITRANManifold* x = m.Manifold("X", true);
  for (int i = 0; i <= 32767; ++i)
    m.Mol->AddEntry(Entry(1000 + i * 0.01, i * 0.01, 1, 1, 0, 0, "", "", x, x));
  ASSERT_EQ(m.Fixup(), nullptr);
  auto list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  const std::string msg = Message([&] { m.Mol->AddToSpectrum(list.get(), e, m.Sim()); });
  EXPECT_NE(msg.find("a line can number at most 32767 levels"), std::string::npos) << msg;
  EXPECT_NE(msg.find("X"), std::string::npos) << msg;
}

// The version of the writer chooses the layout: StrengthFromA from
// 7.1.485 on, the manifold names after a comma and tabs from 8.0.193 on
// (before, the last "/" parted the two labels).
TEST(ExternalListTest, TheWritersVersionChoosesTheEntryLayout) {
  const std::string nine = "3\t100.5\t0.25\t0.01\t12.5\t5\t3\t2\t1,A,X\tuq/lq\n";
  const std::string tenOld = "3\t100.5\t0.25\t0.75\t0.01\t12.5\t5\t3\t2\t1,A,X\tuq/lq\n";
  const std::string tenNew = "3\t100.5\t0.25\t0.75\t0.01\t12.5\t5\t3\t2\t1,A\tX\tu/q\tlq\n";
  struct TCase {
    int32_t version;
    std::string text;
    double strengthFromA;
    std::string upperQuanta;
  } cases[] = {
      {7001484, nine, 0, "uq"},
      {7001485, tenOld, 0.75, "uq"},
      {8000192, tenOld, 0.75, "uq"},
      {8000193, tenNew, 0.75, "u/q"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.version);
    THitranModel m;
    ExternalList::ReadEntriesText(m.Mol, "\n" + c.text, c.version);
    ASSERT_EQ(m.Mol->EntryCount(), 1);
    const TExternalEntry& e = m.Mol->Entries()[0];
    EXPECT_EQ(e.LineNumber, 3);
    EXPECT_DOUBLE_EQ(e.Position, 100.5);
    EXPECT_DOUBLE_EQ(e.Strength, 0.25);
    EXPECT_DOUBLE_EQ(e.StrengthFromA, c.strengthFromA);
    EXPECT_DOUBLE_EQ(e.Width, 0.01);
    EXPECT_DOUBLE_EQ(e.LowerEnergy, 12.5);
    EXPECT_EQ(e.UpperDegeneracy, 5);
    EXPECT_EQ(e.LowerDegeneracy, 3);
    EXPECT_EQ(e.UpperJ, 4);
    EXPECT_EQ(e.LowerJ, 2);
    EXPECT_EQ(e.UpperManifold->GetName(), "A");
    EXPECT_EQ(e.LowerManifold->GetName(), "X");
    EXPECT_EQ(e.UpperQuanta, c.upperQuanta);
    EXPECT_EQ(e.LowerQuanta, "lq");
  }
}

// EDiff: every new molecule works with 1, and a user's other value survives
// a save and load whatever the writer leaves out.
TEST(ExternalListTest, EDiffKeepsItsValueThroughTheProject) {
  for (double ediff : {1.0, 1e-3, 0.0}) {
    SCOPED_TRACE(ediff);
    THitranModel m;
    EXPECT_EQ(m.Mol->GetParameter(THITRANMolecule::pEDiff), 1);
    EXPECT_EQ(m.Mol->GetParameter(THITRANMolecule::pIScale), 1);
    m.Mol->SetParameter(THITRANMolecule::pEDiff, ediff);
    THITRANManifold* x = m.Manifold("X", true);
    m.Mol->AddEntry(Entry(10, 0, 1, 3, 0, 2, "0", "1", x, x));
    std::unique_ptr<TMixture> back = ProjectFromText(ProjectText(m.Mix.get()));
    auto* mol = dynamic_cast<THITRANMolecule*>(back->GetSpecies(0)->GetItem(0));
    ASSERT_NE(mol, nullptr);
    EXPECT_EQ(mol->GetParameter(THITRANMolecule::pEDiff), ediff);
  }
}

// Projects of older versions name the classes "ExternalMolecule" and
// "ExternalManifold".
TEST(ExternalListTest, TheOldElementNamesLoadAsTheseClasses) {
  THitranModel m;
  TBand band(m);
  ASSERT_EQ(m.Fixup(), nullptr);
  std::string text = ProjectText(m.Mix.get());
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    int32_t n = 0;
    for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size())) {
      text.replace(p, from.size(), to);
      ++n;
    }
    return n;
  };
  ASSERT_GT(replaceAll("HITRANMolecule", "ExternalMolecule"), 0) << text;
  ASSERT_GT(replaceAll("HITRANManifold", "ExternalManifold"), 0) << text;
  std::unique_ptr<TMixture> back = ProjectFromText(text);
  ASSERT_EQ(back->FixupProperties(), nullptr);
  auto* mol = dynamic_cast<THITRANMolecule*>(back->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  ASSERT_EQ(mol->EntryCount(), m.Mol->EntryCount());
  for (int32_t i = 0; i < mol->EntryCount(); ++i) {
    const TExternalEntry& a = m.Mol->Entries()[size_t(i)];
    const TExternalEntry& b = mol->Entries()[size_t(i)];
    EXPECT_EQ(b.UpperManifold->ClassInfo(), &THITRANManifold::StaticClassInfo());
    EXPECT_EQ(a.UpperManifold->GetName(), b.UpperManifold->GetName());
    EXPECT_EQ(a.LowerManifold->GetName(), b.LowerManifold->GetName());
    EXPECT_EQ(a.LowerLevel, b.LowerLevel);
    EXPECT_EQ(a.UpperLevel, b.UpperLevel);
  }
}

// J and the weights of an entry are bounded as a record's columns bound
// them: a project file asking for more is refused, naming the entry,
// before anything is sized by the value.
TEST(ExternalListTest, AnEntryBeyondWhatARecordHoldsIsAnErrorNamingTheEntry) {
  struct Case {
    std::string entry, message;
  } cases[] = {
      {"5\t2000\t1\t0\t\t0\t3\t1\t300000000\t0,\t\tu\tl",
       "11: entry 2 (record of line 5): J' = 300000000 is beyond the 999.5 a record can hold"},
      {"5\t2000\t1\t0\t\t0\t3\t1\t1\t1e300,\t\tu\tl", "J\" = "},
      {"5\t2000\t1\t0\t\t0\t3\t1\t1\tnan,\t\tu\tl", "J\" = "},
      {"5\t2000\t1\t0\t\t0\t1e12\t1\t1\t0,\t\tu\tl",
       "the upper degeneracy 2147483647 is beyond the 9999999 a record can hold"},
      {"5\t2000\tinf\t0\t\t0\t3\t1\t1\t0,\t\tu\tl", "a value is not a finite number"},
  };
  for (const Case& c : cases) {
    THitranModel m;
    const std::string text = "\n1\t100\t1\t0\t\t0\t3\t1\t1\t0,\t\tu\tl\n" + c.entry + "\n";
    const std::string message =
        Message([&] { ExternalList::ReadEntriesText(m.Mol, text, 9000000); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // The largest J a record holds is read.
  THitranModel m;
  ExternalList::ReadEntriesText(m.Mol, "\n1\t100\t1\t0\t\t0\t3\t1\t999.5\t998.5,\t\tu\tl\n",
                                9000000);
  ASSERT_EQ(m.Mol->EntryCount(), 1);
  EXPECT_EQ(m.Mol->Entries()[0].UpperJ, 1999);
}

// The nameless manifold is the default one and a manifold named "Dummy"
// beside it is another: a save and a load keep every line on its own.
TEST(ExternalListTest, TheNamelessManifoldAndOneNamedDummyAreWrittenApart) {
  THitranModel m;
  THITRANManifold* nameless = m.Manifold("", true);
  THITRANManifold* dummy = m.Manifold("Dummy", true);
  m.Mol->AddEntry(Entry(100, 0, 1, 3, 0, 2, "a", "b", nameless, dummy));
  m.Mol->AddEntry(Entry(200, 0, 1, 3, 0, 2, "c", "d", dummy, nameless));
  EXPECT_EQ(m.Mol->DummyManifold(), nameless);
  ASSERT_EQ(m.Fixup(), nullptr);
  const std::string saved = ProjectText(m.Mix.get());
  std::unique_ptr<TMixture> back = ProjectFromText(saved);
  ASSERT_EQ(back->FixupProperties(), nullptr);
  auto* mol = dynamic_cast<THITRANMolecule*>(back->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  ASSERT_EQ(mol->EntryCount(), 2);
  EXPECT_EQ(mol->Entries()[0].LowerManifold->GetName(), "");
  EXPECT_EQ(mol->Entries()[0].UpperManifold->GetName(), "Dummy");
  EXPECT_EQ(mol->Entries()[1].LowerManifold->GetName(), "Dummy");
  EXPECT_EQ(mol->Entries()[1].UpperManifold->GetName(), "");
  EXPECT_EQ(ProjectText(back.get()), saved);
}
