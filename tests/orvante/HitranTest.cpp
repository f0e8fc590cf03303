#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/FileTyping.h"
#include "orvante/app/Main.h"
#include "orvante/engine/Progress.h"
#include "orvante/import/ExternalList.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/Hitran.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

// k/(hc) in cm-1 per K from the CODATA 2014 k and h the program uses.
const double kB = 1.38064852e-23 / (6.626070040e-34 * 2.99792458e10);

struct TRecord {
  int Mol = 5, Iso = 1;
  double Nu = 2000, S = 1e-20, A = 10, Gair = 0.05, Gself = 0.06, E = 0;
  std::string GlobalU = "1", GlobalL = "0", LocalU = "", LocalL = "";
  char Ierr = '3';
  double gU = 3, gL = 1;
};

std::string C(const char* fmt, double a, double b, double c, double d, double e, double f, double g,
              double h, double i, double j) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, int(a), int(b), c, d, e, f, g, h, i, j);
  return buf;
}

std::string Pad(const std::string& s, size_t w, bool right = true) {
  if (s.size() >= w) return s.substr(0, w);
  return right ? std::string(w - s.size(), ' ') + s : s + std::string(w - s.size(), ' ');
}

// The published 160-character layout.
std::string Record160(const TRecord& r) {
  std::string s = C("%2d%1d%12.6f%10.3E%10.3E%5.3f%5.3f%10.4f%4.2f%8.5f", r.Mol, r.Iso, r.Nu, r.S,
                    r.A, r.Gair, r.Gself, r.E, 0.75, -0.001);
  s +=
      Pad(r.GlobalU, 15) + Pad(r.GlobalL, 15) + Pad(r.LocalU, 15, false) + Pad(r.LocalL, 15, false);
  s += std::string(1, r.Ierr) + "44444" + std::string(12, ' ') + " ";
  char g[32];
  std::snprintf(g, sizeof g, "%7.1f%7.1f", r.gU, r.gL);
  s += g;
  EXPECT_EQ(s.size(), 160u) << s;
  return s;
}

// The older 100-character layout.
std::string Record100(const TRecord& r) {
  std::string s = C("%2d%1d%12.6f%10.3E%10.3E%5.3f%5.3f%10.4f%4.2f%8.5f", r.Mol, r.Iso, r.Nu, r.S,
                    0.0, r.Gair, r.Gself, r.E, 0.75, -0.001);
  s += Pad(r.GlobalU, 3) + Pad(r.GlobalL, 3) + Pad(r.LocalU, 9, false) + Pad(r.LocalL, 9, false);
  s += std::string(9, ' ');
  EXPECT_EQ(s.size(), 100u) << s;
  return s;
}

// A CO-like fundamental: v = 1 <- 0, R and P lines to J" = 4, the lower
// local field "     R  3" (branch letter in column 6, J in 7 to 9).
std::vector<TRecord> Band(int iso = 1) {
  std::vector<TRecord> v;
  const double B0 = 1.93, B1 = 1.75, nu0 = 2143;
  for (int J = 0; J <= 4; ++J)
    for (int d : {1, -1}) {
      const int Ju = J + d;
      if (Ju < 0) continue;
      TRecord r;
      r.Iso = iso;
      r.E = B0 * J * (J + 1);
      r.Nu = nu0 + B1 * Ju * (Ju + 1) - r.E;
      r.S = 1e-19 * (1 + J);
      r.A = 30 + J;
      r.GlobalU = "       1";
      r.GlobalL = "       0";
      r.LocalL = Format("     %c%3d      ", d > 0 ? 'R' : 'P', J);
      r.gU = 2 * Ju + 1;
      r.gL = 2 * J + 1;
      v.push_back(r);
    }
  return v;
}

std::string Join(const std::vector<std::string>& lines, const std::string& eol) {
  std::string s;
  for (const auto& l : lines)
    s += l + eol;
  return s;
}

std::unique_ptr<TMixture> Import(const std::string& text) {
  TMemoryStream ms(text);
  TTextStream ts(&ms);
  return Hitran::ImportHITRANFile(ts);
}

} // namespace

TEST(HitranTest, RecognisesHitranRecords) {
  TRecord r;
  const std::string rec = Record160(r), rec100 = Record100(r);
  struct Case {
    std::string text;
    bool hitran;
  } cases[] = {
      {Join(std::vector<std::string>(6, rec), "\r\n"), true},
      {Join(std::vector<std::string>(5, rec), "\r\n"), false},
      {Join(std::vector<std::string>(6, rec), "\n\n"), true}, // blank lines between
      // A first 100-character record: later 160-character ones count for nothing.
      {rec100 + "\n" + Join(std::vector<std::string>(6, rec), "\n"), false},
      {Join(std::vector<std::string>(6, rec100), "\n"), true},
      {Join(std::vector<std::string>(8, std::string(250, '1')), "\n"), false},
      {"5 1 0 0 0 0 0 0 0 0\n0.0 1 0\n" + std::string(200, 'x'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hitran::IsHitranBuffer(c.text), c.hitran) << c.text.substr(0, 40);
    TMemoryStream ms(c.text);
    ms.SetPosition(0);
    EXPECT_EQ(Hitran::IsHitranStream(ms), c.hitran);
    EXPECT_EQ(ms.Position(), 0);
  }
  EXPECT_FALSE(Hitran::IsHitranFile("/no/such/file.par"));
}

TEST(HitranTest, ImportsOneSpeciesPerMoleculeAndOneMoleculePerIsotopologue) {
  std::vector<std::string> lines;
  for (const TRecord& r : Band(1))
    lines.push_back(Record160(r));
  for (const TRecord& r : Band(2))
    lines.push_back(Record160(r));
  std::unique_ptr<TMixture> mix = Import(Join(lines, "\r\n"));
  ASSERT_NE(mix, nullptr);
  TSpecies* sp = mix->GetSpecies(0);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->GetName(), "5");
  EXPECT_EQ(mix->GetSpecies(1), nullptr);
  std::vector<std::string> names;
  for (int32_t i = 0; i < sp->Count(); ++i)
    if (auto* m = dynamic_cast<THITRANMolecule*>(sp->GetItem(i))) names.push_back(m->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"51", "52"}));
  auto* mol = dynamic_cast<THITRANMolecule*>(sp->GetItem(0));
  ASSERT_NE(mol, nullptr);
  const std::vector<TRecord> band = Band(1);
  ASSERT_EQ(mol->EntryCount(), int32_t(band.size()));
  EXPECT_EQ(mix->GetSimulation(0)->GetIntensityUnits(TSimulation::sIntensityUnits),
            TIntensityUnits::cm2WavenumberperMolecule);
  EXPECT_EQ(mix->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 296);
  for (size_t k = 0; k < band.size(); ++k) {
    const TExternalEntry& e = mol->Entries()[k];
    const TRecord& r = band[k];
    EXPECT_EQ(e.LineNumber, int32_t(k) + 1);
    EXPECT_NEAR(e.Position, r.Nu, 1e-6);
    // The manifolds are named by the global quanta; both are initial.
    EXPECT_EQ(e.UpperManifold->GetName(), "1");
    EXPECT_EQ(e.LowerManifold->GetName(), "0");
    EXPECT_TRUE(e.UpperManifold->GetFlag(TManifold::sInitial));
    EXPECT_TRUE(e.LowerManifold->GetFlag(TManifold::sInitial));
    // J from the branch letter in column 6 and J in 7 to 9.
    const int J = int(std::lround(r.gL - 1) / 2);
    EXPECT_EQ(e.LowerJ, 2 * J);
    EXPECT_EQ(e.UpperJ, int32_t(r.gU - 1));
    EXPECT_EQ(e.LowerDegeneracy, int32_t(r.gL));
    EXPECT_EQ(e.UpperDegeneracy, int32_t(r.gU));
    // The strength formulas, evaluated here from the record's numbers.
    const double nu = e.Position, E = e.LowerEnergy;
    const double S = std::stod(Record160(r).substr(15, 10));
    const double A = std::stod(Record160(r).substr(25, 10));
    const double popDiff = std::exp(-E / (296 * kB)) - std::exp(-(E + nu) / (296 * kB));
    const double f =
        Units::IntensityFactor(nu, TResonanceUnits::cm1, TIntensityUnits::cm2WavenumberperMolecule,
                               TTransitionType::ttDipole);
    EXPECT_NEAR(e.Strength, S / f / popDiff, 1e-12 * std::fabs(e.Strength));
    const double fA = Units::IntensityFactor(
        nu, TResonanceUnits::cm1, TIntensityUnits::HzperMolecule, TTransitionType::ttDipole);
    EXPECT_NEAR(e.StrengthFromA, r.gU * A / fA, 1e-12 * e.StrengthFromA);
  }
  // The levels: one per J of each manifold, shared by the R and P lines.
  auto* lower = mol->Entries()[0].LowerManifold;
  for (int J = 0; J <= 4; ++J)
    EXPECT_EQ(lower->Eigenvalues(2 * J)->NLevels(), 1) << J;
}

// The first molecule's entries are given room for every record of the
// file; a molecule with few of them keeps only what it holds, and the one
// with the most still has every entry, in file order.
TEST(HitranTest, TheRoomForAFilesRecordsStaysWithTheMoleculeThatHoldsThem) {
  const std::vector<TRecord> band = Band(1);
  std::vector<std::string> lines{Record160(band[0])};
  for (int k = 0; k < 1000; ++k)
    for (TRecord r : band) {
      r.Mol = 6;
      lines.push_back(Record160(r));
    }
  std::unique_ptr<TMixture> mix = Import(Join(lines, "\n"));
  auto molecule = [&](int32_t s) {
    TSpecies* sp = mix->GetSpecies(s);
    EXPECT_NE(sp, nullptr);
    return sp ? dynamic_cast<THITRANMolecule*>(sp->GetItem(0)) : nullptr;
  };
  THITRANMolecule* first = molecule(0);
  THITRANMolecule* most = molecule(1);
  ASSERT_TRUE(first && most);
  EXPECT_EQ(first->GetName(), "51");
  EXPECT_EQ(first->EntryCount(), 1);
  EXPECT_EQ(first->Entries().capacity(), 1u);
  ASSERT_EQ(most->EntryCount(), int32_t(lines.size()) - 1);
  EXPECT_LE(most->Entries().capacity(), 2 * lines.size());
  for (int32_t k = 0; k < most->EntryCount(); ++k)
    ASSERT_EQ(most->Entries()[size_t(k)].LineNumber, k + 2);
}

TEST(HitranTest, AHundredCharacterRecordHasNoEinsteinADegeneraciesOrJ) {
  std::vector<std::string> lines;
  TRecord r;
  r.GlobalU = "1";
  r.GlobalL = "0";
  r.LocalU = "";
  r.LocalL = "R  3";
  r.E = 0;
  for (int k = 0; k < 3; ++k) {
    r.Nu = 2000 + k;
    lines.push_back(Record100(r));
  }
  LogCapture log;
  std::unique_ptr<TMixture> mix = Import(Join(lines, "\n"));
  auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  ASSERT_EQ(mol->EntryCount(), 3);
  const TExternalEntry& e = mol->Entries()[0];
  EXPECT_EQ(e.StrengthFromA, 0);
  EXPECT_EQ(e.UpperDegeneracy, 0);
  EXPECT_EQ(e.LowerDegeneracy, 0);
  EXPECT_EQ(e.LowerJ, -1);
  EXPECT_EQ(e.UpperJ, -1);
  EXPECT_EQ(e.UpperManifold->GetName(), "1");
  EXPECT_EQ(e.LowerQuanta, "R  3");
  // Lower energy 0: S / f / (1 - exp(-nu/(296 k))).
  const double f =
      Units::IntensityFactor(2000, TResonanceUnits::cm1, TIntensityUnits::cm2WavenumberperMolecule,
                             TTransitionType::ttDipole);
  EXPECT_NEAR(e.Strength, 1e-20 / f / (1 - std::exp(-2000 / (296 * kB))), 1e-12 * e.Strength);
  // Such strengths hold the abundance and 1/Q(296): said once per import.
  EXPECT_NE(log.Text().find("include the isotopic abundance and 1/Q(296 K)"), std::string::npos)
      << log.Text();
  EXPECT_EQ(log.Text().find("include the isotopic abundance", log.Text().find("include the") + 1),
            std::string::npos)
      << "one warning line per import, not per record:\n"
      << log.Text();
}

TEST(HitranTest, SimulatingAtTheReferenceTemperatureGivesBackTheListedIntensities) {
  // Records without A: the simulated intensity at 296 K, with the listed
  // levels' own partition function Q, is S / Q (the list's S holds the
  // abundance and 1/Q(296), the model's Q here is the sum over listed levels).
  // At another T the population difference scales it:
  // I(T) Q(T) = S (exp(-E"/kT) - exp(-E'/kT)) / (exp(-E"/296k) - exp(-E'/296k)).
  std::vector<std::string> lines;
  for (TRecord r : Band(1)) {
    r.A = 0;
    lines.push_back(Record160(r));
  }
  for (double T : {296.0, 150.0, 1200.0}) {
    SCOPED_TRACE(T);
    std::unique_ptr<TMixture> mix = Import(Join(lines, "\n"));
    auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
    ASSERT_NE(mol, nullptr);
    TSimulation* sim = mix->GetSimulation(0);
    sim->SetParameter(TSimulation::pTemperature, T);
    ASSERT_EQ(mix->FixupProperties(), nullptr);
    // Both manifolds are initial: Q sums every listed level, from the records.
    std::map<std::pair<double, int>, int> levels;
    for (const std::string& rec : lines) {
      const double nu = std::stod(rec.substr(3, 12)), E = std::stod(rec.substr(45, 10));
      const int gU = std::stoi(rec.substr(146, 7)), gL = std::stoi(rec.substr(153, 7));
      levels[{std::round(E * 1e6), gL}] = 1;
      levels[{std::round((E + nu) * 1e6), gU}] = 1;
    }
    double Q = 0;
    for (const auto& [key, one] : levels)
      Q += key.second * std::exp(-key.first * 1e-6 / (T * kB));
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> problem;
    mol->AddToSpectrum(&list, problem, sim);
    ASSERT_EQ(problem, nullptr);
    ASSERT_EQ(list.NLines, mol->EntryCount());
    for (int32_t i = 0; i < list.NLines; ++i) {
      const TLine line = list.GetLine(i);
      const double I = sim->LineIntensity(line, TResonanceUnits::cm1, problem, 0);
      const std::string& rec = lines[size_t(i)];
      const double S = std::stod(rec.substr(15, 10)), nu = std::stod(rec.substr(3, 12)),
                   E = std::stod(rec.substr(45, 10));
      const double scale = (std::exp(-E / (kB * T)) - std::exp(-(E + nu) / (kB * T))) /
                           (std::exp(-E / (kB * 296)) - std::exp(-(E + nu) / (kB * 296)));
      EXPECT_NEAR(I * Q, S * scale, 1e-9 * S * scale) << i;
    }
  }
}

TEST(HitranTest, TheStickLoaderReadsPositionsAndIntensities) {
  for (const std::string eol : {"\r\n", "\n"}) {
    std::vector<std::string> lines;
    for (const TRecord& r : Band(1))
      lines.push_back(Record160(r));
    // Text that is no record is skipped however long; "end" stops the reading.
    std::string text = Join({lines[0], std::string(300, 'x'), lines[1], lines[2]}, eol) + "  END " +
                       eol + lines[3] + eol;
    TMemoryStream ms(text);
    TInteractivePlotLoaderConnector c(nullptr, "a.par");
    THITRANLoader loader(c, ms, "a.par", TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
    LogCapture log;
    ASSERT_TRUE(loader.DoLoad(Worker::Log(), false)) << log.Text();
    ASSERT_EQ(c.NPlots(), 1);
    EXPECT_TRUE(c.LineList);
    EXPECT_EQ(c.IntensityUnits, TIntensityUnits::cm2WavenumberperMolecule);
    EXPECT_EQ(c.Scale, 1.0);
    ASSERT_EQ(c.Data[0].size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(c.Data[0][k], std::stod(lines[k].substr(3, 12)));
      EXPECT_DOUBLE_EQ(c.Data[1][k], std::stod(lines[k].substr(15, 10)));
    }
  }
  // Too short, no line end, another extension.
  struct Case {
    std::string text, name, message;
  } bad[] = {
      {std::string(99, '1'), "a.par", "File too short"},
      {std::string(170, '1'), "a.par", "Line too long"},
      {Join(std::vector<std::string>(6, Record160(TRecord())), "\n"), "a.txt", ""},
  };
  for (const Case& b : bad) {
    TMemoryStream ms(b.text);
    TInteractivePlotLoaderConnector c(nullptr, b.name);
    THITRANLoader loader(c, ms, b.name, TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
    LogCapture log;
    EXPECT_FALSE(loader.DoLoad(Worker::Log(), false)) << b.message;
    if (!b.message.empty()) {
      EXPECT_NE(log.Text().find(b.message), std::string::npos) << log.Text();
    }
  }
}

TEST(HitranTest, ABadFieldOrAZeroPositionGivesNoEntry) {
  std::vector<std::string> lines;
  for (const TRecord& r : Band(1))
    lines.push_back(Record160(r));
  lines[1].replace(3, 12, "   2x00.1234"); // the position is no number
  TRecord zero;
  zero.Nu = 0;
  lines.push_back(Record160(zero));
  LogCapture log;
  std::unique_ptr<TMixture> mix = Import(Join(lines, "\n"));
  auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(mol->EntryCount(), int32_t(lines.size()) - 2);
  EXPECT_NE(log.Text().find("Bad Floating point value:   2x00.1234 (column 4) on line 2"),
            std::string::npos)
      << log.Text();
  EXPECT_NE(
      log.Text().find("Line position 0: record skipped on line " + std::to_string(lines.size())),
      std::string::npos)
      << log.Text();
  for (const TExternalEntry& e : mol->Entries())
    EXPECT_NE(e.LineNumber, 2);
}

// Records cut and mutated at random: the detector, the loader and the import
// never crash or hang, and every entry they make is finite.
TEST(HitranTest, MutatedRecordsNeverBreakTheReaders) {
  std::vector<std::string> lines;
  for (const TRecord& r : Band(1))
    lines.push_back(Record160(r));
  const std::string base = Join(lines, "\r\n");
  // The open project: no import, failed or not, may touch it.
  TMainDocument doc;
  doc.SetMixture(Import(base));
  const std::string before = ProjectText(doc.Mixture());
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int iter = 0; iter < 1500; ++iter) {
    std::string t = base.substr(0, next() % (base.size() + 1));
    for (int k = int(next() % 4); k > 0 && !t.empty(); --k)
      t[next() % t.size()] = char(next() & 0xFF);
    (void)Hitran::IsHitranBuffer(t);
    LogCapture log;
    {
      TMemoryStream ms(t);
      TInteractivePlotLoaderConnector c(nullptr, "a.par");
      THITRANLoader loader(c, ms, "a.par", TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
      (void)loader.DoLoad(Worker::Log(), false);
    }
    // An import that makes nothing fails with a message of its own.
    std::unique_ptr<TMixture> mix;
    try {
      mix = Import(t);
    } catch (const EReportException&) {
      continue;
    }
    for (int32_t s = 0; TSpecies* sp = mix->GetSpecies(s); ++s)
      for (int32_t i = 0; i < sp->Count(); ++i)
        if (auto* m = dynamic_cast<THITRANMolecule*>(sp->GetItem(i)))
          for (const TExternalEntry& e : m->Entries()) {
            EXPECT_TRUE(std::isfinite(e.Position) && std::isfinite(e.Strength));
          }
  }
  EXPECT_EQ(ProjectText(doc.Mixture()), before);
  EXPECT_EQ(Global::GlobalMixture(), doc.Mixture());
}

TEST(HitranTest, TheFileTypeTellsAHitranListFromAnSpfitParameterFile) {
  const std::string dir = std::filesystem::temp_directory_path() / "orvante_hitran_ft";
  std::filesystem::create_directories(dir);
  const std::string hitran = dir + "/h.par", spfit = dir + "/s.par";
  std::vector<std::string> lines;
  for (const TRecord& r : Band(1))
    lines.push_back(Record160(r));
  std::ofstream(hitran, std::ios::binary) << Join(lines, "\r\n");
  std::ofstream(spfit, std::ios::binary) << "CO test\n   1  100   1  0  0.0E+00  1.0E+05  1.0E+00 "
                                            "1.0000000000\n a   1  0  99  0  1\n";
  TMixtureReader reader = nullptr;
  EXPECT_EQ(Global::FileType(hitran, false, reader), Global::TFileType::fiOverlay);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(Global::FileType(spfit, false, reader), Global::TFileType::fiParameters);
  EXPECT_EQ(reader, &FileTypes::Format("SPCAT/SPFIT"));
  std::filesystem::remove_all(dir);
}

// Molecule 1 with isotopologues 1 and 2; global quanta with runs of blanks;
// J read from the lower local field's first quantum at each of its widths.
TEST(HitranTest, FieldsOfTheRecordNameSpeciesManifoldsAndJ) {
  std::vector<std::string> lines;
  for (int iso : {1, 2}) {
    TRecord r;
    r.Mol = 1;
    r.Iso = iso;
    lines.push_back(Record160(r));
  }
  {
    std::unique_ptr<TMixture> mix = Import(Join(lines, "\n"));
    TSpecies* sp = mix->GetSpecies(0);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->GetName(), "1");
    EXPECT_EQ(mix->GetSpecies(1), nullptr);
    std::vector<std::string> names;
    for (int32_t i = 0; i < sp->Count(); ++i)
      if (auto* m = dynamic_cast<THITRANMolecule*>(sp->GetItem(i))) names.push_back(m->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"11", "12"}));
  }
  // Each pair of blanks becomes one (one pass from the left), and the node
  // name takes no run of blanks at all.
  struct GlobalCase {
    std::string field, name;
  } globals[] = {{"1 0  0    2", "1 0 0 2"}, {"   v1   ", "v1"}, {"a   b", "a b"}};
  for (const GlobalCase& g : globals) {
    TRecord r;
    r.GlobalU = g.field;
    r.GlobalL = g.field;
    std::unique_ptr<TMixture> mix = Import(Record160(r) + "\n");
    auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
    ASSERT_NE(mol, nullptr);
    ASSERT_EQ(mol->EntryCount(), 1);
    EXPECT_EQ(mol->Entries()[0].UpperManifold->GetName(), g.name) << "[" << g.field << "]";
    EXPECT_EQ(mol->Entries()[0].LowerManifold, mol->Entries()[0].UpperManifold);
  }
  // Without a branch letter: the first non-blank position i (at most 5)
  // sets the width 3, 2, 1 or 3 (fourth character blank or not), 2, 1.
  struct JCase {
    std::string field;
    int32_t J2;
  } js[] = {
      {"12345", 246}, {"7", 14},      {" 123", 24},   {" 9", 18},     {"  5 1", 10}, {"  123", 246},
      {"  5.5", 11},  {"   456", 90}, {"    67", 12}, {"     8", -1}, {"#1", -1},    {"", -1},
  };
  for (const JCase& c : js) {
    TRecord r;
    r.LocalL = c.field;
    r.LocalU = c.field;
    std::unique_ptr<TMixture> mix = Import(Record160(r) + "\n");
    auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
    ASSERT_NE(mol, nullptr);
    ASSERT_EQ(mol->EntryCount(), 1);
    EXPECT_EQ(mol->Entries()[0].LowerJ, c.J2) << "[" << c.field << "]";
    EXPECT_EQ(mol->Entries()[0].UpperJ, c.J2) << "[" << c.field << "]";
  }
  // A branch letter: in column 6 J stands in 7 to 9; elsewhere in the 5
  // columns after it (after the second letter when there are two).
  struct BranchCase {
    std::string field;
    int32_t lowerJ2, upperJ2;
  } branches[] = {
      {"     P 12", 24, 22}, {"     Q  3", 6, 6}, {"     R  0", 0, 2},  {" P     7", 14, 12},
      {"R 4", 8, 10},        {"PR 5", 10, 12},    {"     Rxx", -1, -1},
  };
  for (const BranchCase& c : branches) {
    TRecord r;
    r.LocalL = c.field;
    std::unique_ptr<TMixture> mix = Import(Record160(r) + "\n");
    auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
    ASSERT_NE(mol, nullptr);
    ASSERT_EQ(mol->EntryCount(), 1);
    EXPECT_EQ(mol->Entries()[0].LowerJ, c.lowerJ2) << "[" << c.field << "]";
    EXPECT_EQ(mol->Entries()[0].UpperJ, c.upperJ2) << "[" << c.field << "]";
  }
  // A 100-character record: 3-column global and 9-column local quanta,
  // every column used.
  TRecord r;
  r.GlobalU = "abc";
  r.GlobalL = "def";
  r.LocalU = "123456789";
  r.LocalL = "ABCDEFGHI";
  std::vector<std::string> six(6, Record100(r));
  std::unique_ptr<TMixture> mix = Import(Join(six, "\n"));
  auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  ASSERT_EQ(mol->EntryCount(), 6);
  const TExternalEntry& e = mol->Entries()[0];
  EXPECT_EQ(e.UpperManifold->GetName(), "abc");
  EXPECT_EQ(e.LowerManifold->GetName(), "def");
  EXPECT_EQ(e.UpperQuanta, "123456789");
  EXPECT_EQ(e.LowerQuanta, "ABCDEFGHI");
  EXPECT_EQ(e.UpperJ, -1);
  EXPECT_EQ(e.LowerJ, -1);
}

namespace {
// The stick loader with its line-end fields in view.
struct TProbeLoader : THITRANLoader {
  using THITRANLoader::THITRANLoader;
  int32_t EolLen() const { return EOLLen; }
  char EolChar() const { return EOLChar; }
};
} // namespace

TEST(HitranTest, TheLineEndIsTakenFromTheFirstRecord) {
  struct Case {
    std::string eol;
    int32_t len;
    char ch;
  } cases[] = {{"\r\n", 2, '\r'}, {"\n", 1, '\n'}, {"\r", 1, '\r'}, {"\n\r", 2, '\n'}};
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    for (const TRecord& r : Band(1))
      lines.push_back(Record160(r));
    const std::string text = Join(lines, c.eol);
    TMemoryStream ms(text);
    TInteractivePlotLoaderConnector con(nullptr, "a.par");
    TProbeLoader loader(con, ms, "a.par", TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
    LogCapture log;
    ASSERT_TRUE(loader.DoLoad(Worker::Log(), false)) << log.Text();
    EXPECT_EQ(loader.EolLen(), c.len);
    EXPECT_EQ(loader.EolChar(), c.ch);
    ASSERT_EQ(con.Data[0].size(), lines.size());
    EXPECT_EQ(log.Text(), "");
  }
}

// A field that is not a number names the file, the line and the column
// where the field starts.
TEST(HitranTest, ABadFieldIsReportedWithFileLineAndColumn) {
  std::vector<std::string> lines;
  for (const TRecord& r : Band(1))
    lines.push_back(Record160(r));
  lines[2].replace(45, 10, "  12.3q456"); // the lower-state energy, columns 46 to 55
  const std::string text = Join(lines, "\n");
  {
    TMemoryStream ms(text);
    TTextStream ts(&ms);
    ts.FileName = "lines.par";
    LogCapture log;
    std::unique_ptr<TMixture> mix = Hitran::ImportHITRANFile(ts);
    auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
    ASSERT_NE(mol, nullptr);
    EXPECT_EQ(mol->EntryCount(), int32_t(lines.size()) - 1);
    EXPECT_NE(
        log.Text().find("Bad Floating point value:  12.3q456 (lines.par, column 46) on line 3"),
        std::string::npos)
        << log.Text();
  }
  // The stick spectrum: the same report from the file's own name.
  lines[2].replace(3, 12, "  21x3.00000");
  TMemoryStream ms(Join(lines, "\n"));
  TInteractivePlotLoaderConnector c(nullptr, "/d/b.par");
  THITRANLoader loader(c, ms, "/d/b.par", TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
  LogCapture log;
  EXPECT_TRUE(loader.DoLoad(Worker::Log(), false));
  EXPECT_NE(log.Text().find("Bad Floating point value:  21x3.00000 (/d/b.par, column 4) on line 3"),
            std::string::npos)
      << log.Text();
}

TEST(HitranTest, TheImportShowsItsProgressAndCanBeAborted) {
  // Several megabytes, so the reader takes more than one chunk.
  std::vector<std::string> lines;
  const std::vector<TRecord> band = Band(1);
  for (int i = 0; i < 30000; ++i)
    lines.push_back(Record160(band[size_t(i) % band.size()]));
  const std::string text = Join(lines, "\n");
  int64_t now = 0;
  std::vector<std::pair<std::string, int32_t>> shown;
  Progress::ResetProgress();
  Progress::SetClock([&] { return now += 500; }, 1000.0); // half a second a look
  Progress::SetView({[&](const std::string& name, const std::string&, int32_t total, int32_t at) {
                       shown.emplace_back(name, at);
                       EXPECT_EQ(total, int32_t(text.size() >> 10));
                     },
                     nullptr});
  std::unique_ptr<TMixture> mix = Import(text);
  EXPECT_NE(mix, nullptr);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().first, "Importing HITRAN lines");
  for (size_t i = 1; i < shown.size(); ++i)
    EXPECT_GE(shown[i].second, shown[i - 1].second); // the byte position only grows
  // An abort asked for while reading ends the import with nothing made.
  Worker::Aborted = true;
  std::unique_ptr<TMixture> aborted;
  EXPECT_THROW(aborted = Import(text), EAbort);
  EXPECT_EQ(aborted, nullptr);
  Progress::ResetProgress();
  Progress::SetClock(nullptr, 0);
  Progress::SetView({});
}

// A list whose lowest level lies at J = 20: the partition function is the
// sum over its levels, not NaN because no level was met below J = 15.
TEST(HitranTest, AListThatStartsAtHighJHasItsOwnPartitionFunction) {
  const double B = 1.93, T = 296;
  std::vector<std::string> lines;
  std::map<int, double> levels; // J -> energy
  for (int J = 20; J <= 24; ++J) {
    TRecord r;
    r.E = B * J * (J + 1);
    r.Nu = 2 * B * (J + 1);
    r.GlobalU = "       0";
    r.GlobalL = "       0";
    r.LocalL = Format("     R%3d      ", J);
    r.gU = 2 * J + 3;
    r.gL = 2 * J + 1;
    lines.push_back(Record160(r));
    levels[J] = r.E;
    levels[J + 1] = B * (J + 1) * (J + 2);
  }
  std::unique_ptr<TMixture> mix = Import(Join(lines, "\n"));
  auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  mix->GetSimulation(0)->SetParameter(TSimulation::pTemperature, T);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  double direct = 0;
  for (const auto& [J, E] : levels)
    direct += (2 * J + 1) * std::exp(-E / (kB * T));
  std::unique_ptr<Exception> problem;
  double emin = 0;
  const double Q = mol->PartitionFunction(mix->GetSimulation(0), problem, emin, 0);
  ASSERT_EQ(problem, nullptr) << problem->what();
  EXPECT_NEAR(Q, direct, 1e-9 * direct);
}

// Each line ends at its own CR, LF or CR LF: a CR LF file whose first
// record has a trailing blank, and a file of mixed line ends, give every
// record with its quanta whole.
TEST(HitranTest, EachLineEndsAtItsOwnLineEnd) {
  std::vector<std::string> lines;
  for (const TRecord& r : Band(1))
    lines.push_back(Record160(r));
  std::string trailing = lines[0] + " \r\n";
  for (size_t i = 1; i < lines.size(); ++i)
    trailing += lines[i] + "\r\n";
  const char* ends[] = {"\n", "\r\n", "\r", "\n", "\r\n"};
  std::string mixed;
  for (size_t i = 0; i < lines.size(); ++i)
    mixed += lines[i] + ends[i % 5];
  for (const std::string& text : {trailing, mixed}) {
    LogCapture log;
    std::unique_ptr<TMixture> mix = Import(text);
    auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
    ASSERT_NE(mol, nullptr);
    ASSERT_EQ(mol->EntryCount(), int32_t(lines.size())) << log.Text();
    const std::vector<TRecord> band = Band(1);
    for (int32_t i = 0; i < mol->EntryCount(); ++i) {
      const TExternalEntry& e = mol->Entries()[size_t(i)];
      EXPECT_EQ(e.LowerQuanta, Trim(band[size_t(i)].LocalL)) << i;
      EXPECT_EQ(e.UpperManifold->GetName(), "1");
      EXPECT_EQ(e.LineNumber, i + 1);
    }
    EXPECT_EQ(log.Text().find("Bad"), std::string::npos) << log.Text();
  }
}

// A record line of another length than its layout's, or holding a byte
// that is no printable character, is refused with an error naming its line;
// the other records are imported, and the project saves and loads again.
TEST(HitranTest, ARecordOfTheWrongLengthOrWithControlCharactersIsAnErrorNamingItsLine) {
  std::vector<std::string> lines;
  for (const TRecord& r : Band(1))
    lines.push_back(Record160(r));
  const size_t n = lines.size();
  lines[1].pop_back();              // 159 characters: the lower weight cut
  lines[3] = Record100(Band(1)[3]); // the other layout in a file of 160
  lines[5][100] = '\0';             // NUL in the upper local quanta
  lines[6][130] = '\x01';           // a control character past the quanta
  lines[7] += "   ";                // trailing blanks are no part of the record
  LogCapture log;
  std::unique_ptr<TMixture> mix = Import(Join(lines, "\n"));
  auto* mol = dynamic_cast<THITRANMolecule*>(mix->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(mol->EntryCount(), int32_t(n) - 4) << log.Text();
  const std::string t = log.Text();
  for (const char* m :
       {"Bad length to line: 159 characters, where a record has 100 or 160 on line 2",
        "Bad length to line: 100 characters, where the records before it have 160 "
        "on line 4",
        "Character code 0 in column 101: a record holds printable characters only "
        "on line 6",
        "Character code 1 in column 131: a record holds printable characters only "
        "on line 7",
        "Warning: 4 of the 9 records of the file were not imported"})
    EXPECT_NE(t.find(m), std::string::npos) << m << "\n" << t;
  ASSERT_EQ(n, 9u);
  for (const TExternalEntry& e : mol->Entries())
    for (int bad : {2, 4, 6, 7})
      EXPECT_NE(e.LineNumber, bad);
  const std::string saved = ProjectText(mix.get());
  std::unique_ptr<TMixture> back = ProjectFromText(saved);
  EXPECT_EQ(ProjectText(back.get()), saved);
}

// An import that makes nothing fails, saying why, rather than giving an
// empty project.
TEST(HitranTest, AnImportThatMakesNothingFails) {
  std::vector<std::string> bad;
  for (const TRecord& r : Band(1)) {
    std::string rec = Record160(r);
    rec.pop_back();
    bad.push_back(rec);
  }
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", "No HITRAN records in lines.par"},
      {"Just a note\nof two lines that is long enough to be read as a file of another kind, "
       "not a list of records of 100 or 160 characters\n",
       "No HITRAN records in lines.par"},
      {Join(bad, "\n"), "None of the 9 records of lines.par could be imported"},
  };
  for (const Case& c : cases) {
    TMemoryStream ms(c.text);
    TTextStream ts(&ms);
    ts.FileName = "lines.par";
    LogCapture log;
    try {
      Hitran::ImportHITRANFile(ts);
      ADD_FAILURE() << c.message;
    } catch (const EReportException& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

// Blank global quanta are the molecule's default manifold, which a save and
// a load keep as itself; a manifold named "Dummy" beside the nameless one
// keeps its own lines.
TEST(HitranTest, BlankGlobalQuantaStayOnTheDefaultManifoldThroughSaveAndLoad) {
  std::vector<std::string> lines;
  std::vector<TRecord> band = Band(1);
  band[0].GlobalU = "";
  band[1].GlobalL = "";
  for (const TRecord& r : band)
    lines.push_back(Record160(r));
  std::unique_ptr<TMixture> mix = Import(Join(lines, "\n"));
  auto names = [](TMixture* m) {
    auto* mol = dynamic_cast<THITRANMolecule*>(m->GetSpecies(0)->GetItem(0));
    std::vector<std::string> v;
    for (const TExternalEntry& e : mol->Entries())
      v.push_back(e.UpperManifold->GetName() + "/" + e.LowerManifold->GetName());
    return v;
  };
  const std::vector<std::string> before = names(mix.get());
  EXPECT_EQ(before[0], "Dummy/0");
  EXPECT_EQ(before[1], "1/Dummy");
  const std::string saved = ProjectText(mix.get());
  std::unique_ptr<TMixture> back = ProjectFromText(saved);
  ASSERT_EQ(back->FixupProperties(), nullptr);
  EXPECT_EQ(names(back.get()), before);
  EXPECT_EQ(ProjectText(back.get()), saved);
  auto* mol = dynamic_cast<THITRANMolecule*>(back->GetSpecies(0)->GetItem(0));
  int32_t dummies = 0;
  for (int32_t i = 0; i < mol->Count(); ++i)
    if (auto* m = dynamic_cast<THITRANManifold*>(mol->GetItem(i)); m && m->GetName() == "Dummy")
      ++dummies;
  EXPECT_EQ(dummies, 1);
}
