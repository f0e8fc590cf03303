// HITRAN records read as observations: the record checks, the molecule
// field, the values and uncertainties, the global-quanta classes and the
// linear-molecule, symmetric-top and asymmetric-top local quanta.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orvante/app/CheckOrvante.h"
#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/ExternalList.h"
#include "orvante/import/Hitran.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "tests/orvante/BatchGuard.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "wutils/Prompts.h"

namespace {

struct TRecord {
  int Mol = 5, Iso = 1;
  double Nu = 2000.5, S = 1.5e-20, A = 12.5, E = 3.75;
  std::string GlobalU = "1", GlobalL = "0", LocalU = "", LocalL = "";
  char Ierr = '3';
};

std::string Pad(const std::string& s, size_t w, bool right) {
  if (s.size() >= w) return s.substr(0, w);
  return right ? std::string(w - s.size(), ' ') + s : s + std::string(w - s.size(), ' ');
}

// The published 160-character layout.
std::string Record160(const TRecord& r) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%2d%1d%12.6f%10.3E%10.3E%5.3f%5.3f%10.4f%4.2f%8.5f", r.Mol, r.Iso,
                r.Nu, r.S, r.A, 0.05, 0.06, r.E, 0.75, -0.001);
  std::string s = buf;
  s += Pad(r.GlobalU, 15, true) + Pad(r.GlobalL, 15, true) + Pad(r.LocalU, 15, false) +
       Pad(r.LocalL, 15, false);
  s += std::string(1, r.Ierr) + "44444" + std::string(12, ' ') + " " + "    3.0    1.0";
  EXPECT_EQ(s.size(), 160u) << s;
  return s;
}

// A lower local field of the linear layout: branch letter in column 6, J
// in 7 to 9, then the symmetry character.
std::string LinearLower(char branch, int J, const std::string& sym = "") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "     %c%3d%s", branch, J, sym.c_str());
  return buf;
}

// Manifold "0" holds the 1Sigma+ ground state "X", manifold "1" the excited
// 1Sigma+ state "V"; a second model has 1Pi states, whose every J has both
// parities.
struct TModel {
  explicit TModel(int32_t lambda = 0) {
    m.Mol->SetName("51");
    m.Man->SetName("0");
    m.AddState(m.Man, "X", 0, lambda)->SetParameter(TLinear::pB, 1.9);
    TLinearManifold* up = m.AddManifold("1");
    V = m.AddState(up, "V", 0, lambda);
    V->SetParameter(TLinear::pB, 1.7);
    V->SetParameter(TState::pOrigin, 2143);
    EXPECT_EQ(m.Fixup(), nullptr);
  }
  TLinearModel m;
  TLinear* V;
};

struct TRead {
  TRead(TMixture* mix, const std::string& text) {
    Obs::ClearObservations();
    Reader = std::make_unique<THITRANReader>(mix);
    TMemoryStream s(text);
    Errors = Reader->ReadStream(&s, "t.par");
    Log = log.Text();
  }
  LogCapture log;
  std::unique_ptr<THITRANReader> Reader;
  int32_t Errors = 0;
  std::string Log;
  std::vector<TObservation>& Stored() { return Obs::ObservationList(); }
};

TRecord Line(char branch, int J, const std::string& lowerSym = "") {
  TRecord r;
  r.LocalL = LinearLower(branch, J, lowerSym);
  return r;
}

} // namespace

TEST(HitranReaderTest, ReadsLinearMoleculeRecordsAsAssignedLines) {
  TModel x;
  TRecord r0 = Line('R', 0), r1 = Line('P', 2);
  r1.Ierr = ' ';
  r1.Nu = 2135.25;
  const TRead t(x.m.Mix.get(), Record160(r0) + "\r\n" + Record160(r1) + "\r\n");
  EXPECT_EQ(t.Errors, 0) << t.Log;
  auto& list = Obs::ObservationList();
  ASSERT_EQ(list.size(), 2u) << t.Log;
  const TObservation& a = list[0];
  EXPECT_EQ(a.Value, 2000.5);
  EXPECT_EQ(a.Weight, 0.01);
  EXPECT_EQ(a.LowerJ, 0);
  EXPECT_EQ(a.UpperJ, 2);
  EXPECT_EQ(a.LowerManifold, x.m.Man);
  EXPECT_EQ(a.UpperManifold, x.V->Manifold());
  // J = 0 is + (symmetry 0), J' = 1 is - (symmetry 1): one level each.
  EXPECT_EQ(a.LowerSym, 0);
  EXPECT_EQ(a.UpperSym, 1);
  EXPECT_EQ(a.LowerNumber, -1);
  EXPECT_EQ(a.UpperNumber, -1);
  EXPECT_NE(a.Name.find(Record160(r0)), std::string::npos);
  const TObservation& b = list[1];
  EXPECT_EQ(b.Value, 2135.25);
  EXPECT_EQ(b.Weight, 10.0); // a blank uncertainty code
  EXPECT_EQ(b.LowerJ, 4);
  EXPECT_EQ(b.UpperJ, 2);
  EXPECT_EQ(b.LowerSym, 0);
  EXPECT_EQ(b.UpperSym, 1);
}

TEST(HitranReaderTest, RecordErrorsGiveNoObservation) {
  TModel x;
  const std::string good = Record160(Line('R', 1));
  std::string badNumber = good;
  badNumber.replace(45, 10, "   1.2x3  "); // the lower-state energy, columns 46 to 55
  std::string letter = good;
  letter[0] = 'H';
  struct TCase {
    std::string text, message;
    int32_t errors;
  } cases[] = {
      {good.substr(0, 159), "Bad line length", 1},
      {good + "x", "Bad line length", 1},
      {letter, "", 0},
      {badNumber, " Bad number: 1.2x3 (column 46)", 1},
      {Record160([] {
         TRecord r = Line('R', 1);
         r.LocalL = LinearLower('R', 1, "x");
         return r;
       }()),
       "Bad symmetry:x", 1},
      {Record160([] {
         TRecord r = Line('R', 1);
         r.LocalL = "     #  1";
         return r;
       }()),
       "Bad branch:#", 1},
      // A 100-character record is read only as far as its lower-state energy.
      {good.substr(0, 100), "Not Yet Implemented", 1},
  };
  for (const TCase& c : cases) {
    const TRead t(x.m.Mix.get(), c.text + "\n");
    EXPECT_EQ(t.Errors, c.errors) << c.message << "\n" << t.Log;
    EXPECT_TRUE(Obs::ObservationList().empty()) << c.message;
    if (!c.message.empty()) {
      EXPECT_NE(t.Log.find(c.message), std::string::npos) << t.Log;
    }
    if (c.message == " Bad number: 1.2x3 (column 46)") {
      EXPECT_NE(t.Log.find("line 1 of t.par"), std::string::npos) << t.Log;
    }
  }
}

TEST(HitranReaderTest, TheMoleculeFieldCountsOnlyInAMixtureOfSeveral) {
  TModel x;
  TRecord r = Line('R', 1);
  r.Mol = 9; // names no molecule: unused while the mixture holds one
  {
    const TRead t(x.m.Mix.get(), Record160(r) + "\n");
    EXPECT_EQ(t.Errors, 0) << t.Log;
    EXPECT_EQ(Obs::ObservationList().size(), 1u);
  }
  auto* other = TMNode::New<TLinearMolecule>(x.m.Species);
  other->SetName("Other");
  TMNode::New<TLinearManifold>(other)->SetName("0");
  x.m.Fixup();
  {
    const TRead t(x.m.Mix.get(), Record160(r) + "\n");
    EXPECT_EQ(t.Errors, 1);
    EXPECT_NE(t.Log.find("Molecule not found:91"), std::string::npos) << t.Log;
    EXPECT_TRUE(Obs::ObservationList().empty());
  }
  r.Mol = 5;
  const TRead t(x.m.Mix.get(), Record160(r) + "\n");
  EXPECT_EQ(t.Errors, 0) << t.Log;
  ASSERT_EQ(Obs::ObservationList().size(), 1u);
  EXPECT_EQ(Obs::ObservationList()[0].LowerManifold, x.m.Man);
}

TEST(HitranReaderTest, TheObservationTypeChoosesTheValueAndTheUncertainty) {
  TModel x;
  const TRecord r = Line('R', 1);
  const std::string rec = Record160(r);
  struct TCase {
    std::string directive;
    bool einsteinA;
    double value, sigma;
  } cases[] = {
      {"line", false, r.Nu, 0.01},    {"eupper", false, r.E + r.Nu, 1.0},
      {"elower", false, r.E, 1.0},    {"intensity", false, 1.5e-20, 1.0},
      {"intensity", true, 12.5, 1.0},
  };
  for (const TCase& c : cases) {
    TSimulation* sim = x.m.Mix->GetSimulation(0);
    ASSERT_NE(sim, nullptr);
    sim->SetIntensityUnits(TSimulation::sIntensityUnits,
                           c.einsteinA ? TIntensityUnits::EinsteinA : TIntensityUnits::Arbitrary);
    const TRead t(x.m.Mix.get(), c.directive + "\n" + rec + "\n");
    EXPECT_EQ(t.Errors, 0) << c.directive << t.Log;
    ASSERT_EQ(Obs::ObservationList().size(), 1u) << c.directive << t.Log;
    const TObservation& o = Obs::ObservationList()[0];
    EXPECT_DOUBLE_EQ(o.Value, c.value) << c.directive;
    EXPECT_EQ(o.Weight, c.sigma) << c.directive;
  }
}

TEST(HitranReaderTest, GlobalClassDirectiveOverridesTheRecordsOwnClass) {
  TModel x;
  TRecord r = Line('R', 1);
  // Three characters give class 2 by themselves ("X_1", no such manifold);
  // class 1 takes the last two characters, "1".
  r.GlobalU = "X 1";
  r.GlobalL = "X 0";
  const std::string rec = Record160(r) + "\n";
  {
    // "X_1" names nothing: the default manifold stands in and the class's
    // own local layout does not fit the record.
    const TRead t(x.m.Mix.get(), rec);
    EXPECT_GE(t.Errors, 1) << t.Log;
    EXPECT_TRUE(Obs::ObservationList().empty());
  }
  {
    const TRead t(x.m.Mix.get(), "globalclass\n" + rec);
    EXPECT_EQ(t.Errors, 0) << t.Log;
    EXPECT_EQ(t.Reader->GlobalClass, 1);
    EXPECT_EQ(Obs::ObservationList().size(), 1u);
  }
  const TRead t(x.m.Mix.get(), "globalclass\nglobalclass 0\n" + rec);
  EXPECT_EQ(t.Reader->GlobalClass, 0);
  EXPECT_EQ(t.Errors, 1) << t.Log;
  EXPECT_TRUE(Obs::ObservationList().empty());
}

TEST(HitranReaderTest, TheUpperLabelMKeepsTheLowerParity) {
  TModel x;
  // A Q line of 1Sigma+ joins levels of one parity: only the label "m"
  // (no parity change) finds the upper level.
  TRecord r = Line('Q', 2);
  r.LocalU = "m";
  {
    const TRead t(x.m.Mix.get(), Record160(r) + "\n");
    EXPECT_EQ(t.Errors, 0) << t.Log;
    ASSERT_EQ(Obs::ObservationList().size(), 1u);
    const TObservation& o = Obs::ObservationList()[0];
    EXPECT_EQ(o.UpperSym, o.LowerSym);
    EXPECT_EQ(o.LowerSym, 0); // J = 2 is +
  }
  r.LocalU = "";
  const TRead t(x.m.Mix.get(), Record160(r) + "\n");
  EXPECT_EQ(t.Errors, 1);
  EXPECT_NE(t.Log.find("Upper:"), std::string::npos) << t.Log;
  EXPECT_TRUE(Obs::ObservationList().empty());
}

TEST(HitranReaderTest, AnUndeterminedLowerParityGivesBothComponents) {
  TModel x(2); // 1Pi: e and f levels at every J
  const TRecord r = Line('R', 2, "d");
  const TRead t(x.m.Mix.get(), Record160(r) + "\n");
  EXPECT_EQ(t.Errors, 0) << t.Log;
  ASSERT_EQ(Obs::ObservationList().size(), 2u) << t.Log;
  const TObservation& other = Obs::ObservationList()[0];
  const TObservation& main = Obs::ObservationList()[1];
  EXPECT_EQ(main.LowerSym, 0);
  EXPECT_EQ(other.LowerSym, 1);
  EXPECT_EQ(main.LowerJ, 4);
  EXPECT_EQ(other.LowerJ, 4);
  EXPECT_EQ(main.UpperJ, 6);
  EXPECT_EQ(other.UpperJ, 6);
  EXPECT_LT(main.LowerNumber, 0);
  EXPECT_LT(other.LowerNumber, 0);
  EXPECT_EQ(other.Weight, main.Weight);
  EXPECT_EQ(main.Weight, 0.01);
}

// The import check compares a list with a project saved from the same import,
// entry by entry.
TEST(HitranReaderTest, TheImportCheckComparesEveryListedStrength) {
  CheckOrvante::RegisterCommands();
  TBatchGuard guard;
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
  auto list = [](double firstStrength) {
    std::string text;
    for (int J = 0; J < 6; ++J) {
      TRecord r = Line('R', J);
      r.Nu = 2147.0 + 3.8 * J;
      r.E = 1.93 * J * (J + 1);
      r.S = J == 0 ? firstStrength : 1e-19;
      text += Record160(r) + "\n";
    }
    return text;
  };
  dir.Write("lines.par", list(1e-19));
  {
    TMemoryStream ms(list(1e-19));
    TTextStream ts(&ms);
    std::unique_ptr<TMixture> mix = Hitran::ImportHITRANFile(ts);
    ASSERT_TRUE(mix);
    mix->SaveToFile(dir.File("p.ovt"));
  }
  auto run = [&] {
    CommandLine::SetExitCode(0);
    CommandLine::HandleCommandLine({"orvante-cli", "--testhitranimport", dir.File("p.ovt"),
                                    dir.File("lines.par"), "--np", "0", "-o", dir.File("out.log")});
    CommandLine::DisconnectLogs();
    return TTempFolder::Read(dir.File("out.log"));
  };
  std::string log = run();
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  EXPECT_EQ(log.find("out of tolerance"), std::string::npos) << log;
  // The summary counts the six records compared.
  EXPECT_NE(log.find("OK (    6)"), std::string::npos) << log;
  dir.Write("lines.par", list(1.2e-19));
  log = run();
  EXPECT_EQ(CommandLine::ExitCode(), 1) << log;
  EXPECT_NE(log.find("Entry 1 Strength out of tolerance"), std::string::npos) << log;
  EXPECT_NE(log.find("1 failure(s) out of 6"), std::string::npos) << log;
  CommandLine::SetExitCode(0);
}

// Records cut and changed at random: every error is reported, nothing
// crashes and no observation has an undefined value.
TEST(HitranReaderTest, MutatedRecordsNeverBreakTheReader) {
  TModel x;
  std::string text;
  for (int J = 0; J < 4; ++J)
    text += Record160(Line(J % 2 ? 'P' : 'R', J + 1)) + "\r\n";
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int variant = 0; variant < 1500; ++variant) {
    std::string t = text;
    if (variant % 3 == 0) t.resize(next() % t.size());
    for (int k = 0; k < 3; ++k)
      if (!t.empty()) t[next() % t.size()] = char(next() % 256);
    const TRead r(x.m.Mix.get(), t);
    for (const TObservation& o : Obs::ObservationList()) {
      EXPECT_TRUE(std::isfinite(o.Value)) << variant;
      EXPECT_TRUE(std::isfinite(o.Weight)) << variant;
    }
  }
}

// The line-list check finds a listed line by its levels and label; a strength
// written wrong fails it.
TEST(HitranReaderTest, TheLineCheckFindsListedLinesByTheirLabels) {
  CheckOrvante::RegisterCommands();
  TBatchGuard guard;
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
  std::string text;
  for (int J = 0; J < 6; ++J) {
    TRecord r = Line('R', J);
    r.Nu = 2147.0 + 3.8 * J;
    r.E = 1.93 * J * (J + 1);
    text += Record160(r) + "\n";
  }
  {
    // Local quanta that give no J: the listing writes its J as "-".
    TRecord r;
    r.Nu = 2200.25;
    r.E = 10.5;
    r.LocalU = "#1";
    r.LocalL = "#0";
    text += Record160(r) + "\n";
  }
  TMemoryStream ms(text);
  TTextStream ts(&ms);
  std::unique_ptr<TMixture> mix = Hitran::ImportHITRANFile(ts);
  ASSERT_TRUE(mix);
  mix->SaveToFile(dir.File("p.ovt"));
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  {
    auto* m = dynamic_cast<THITRANMolecule*>(mix->FindMolecule("51"));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->EntryCount(), 7);
    ASSERT_EQ(m->Entries()[6].LowerJ, -1);
  }
  auto* mol = dynamic_cast<THITRANMolecule*>(mix->FindMolecule("51"));
  ASSERT_NE(mol, nullptr);
  TSimulation* sim = mix->GetSimulation(0);
  ASSERT_NE(sim, nullptr);
  auto listing = [&](double strengthScale) {
    std::string s = "Molecule M' J' S' #' M\" J\" S\" #\" Position I Eupper Elower Spol Width\n";
    for (const TExternalEntry& e : mol->Entries()) {
      TLine line;
      line.Upper = e.UpperManifold->Eigenvalues(e.UpperDegeneracy, e.UpperJ);
      line.Lower = e.LowerManifold->Eigenvalues(e.LowerDegeneracy, e.LowerJ);
      line.SetUpperIndex(e.UpperLevel);
      line.SetLowerIndex(e.LowerLevel);
      EXPECT_GE(mol->FindLine(line, ""), 0);
      std::unique_ptr<Exception> problem;
      const double i = sim->LineIntensity(line, mix->GetEUnits(), problem, 0);
      auto q = [](int32_t J2) { return J2 < 0 ? std::string("-") : std::to_string(J2 / 2); };
      s += Format("51 %s %s 0 %d %s %s 0 %d %.6f %.9e %.6f %.6f %.9e %.6f : %s\n",
                  e.UpperManifold->GetName(), q(e.UpperJ), e.UpperLevel, e.LowerManifold->GetName(),
                  q(e.LowerJ), e.LowerLevel, line.Position, i, e.LowerEnergy + e.Position,
                  e.LowerEnergy,
                  (&e == &mol->Entries().back() ? strengthScale : 1.0) * line.Strength,
                  double(line.Width), line.Name);
    }
    return s + "stop\n";
  };
  auto run = [&](const std::string& listingText) {
    dir.Write("ref.txt", listingText);
    CommandLine::SetExitCode(0);
    CommandLine::HandleCommandLine({"orvante-cli", "--testovt", dir.File("p.ovt"),
                                    dir.File("ref.txt"), "--np", "0", "-o", dir.File("out.log")});
    CommandLine::DisconnectLogs();
    return TTempFolder::Read(dir.File("out.log"));
  };
  std::string log = run(listing(1.0));
  EXPECT_EQ(log.find("fail"), std::string::npos) << log;
  EXPECT_EQ(log.find("Line not found"), std::string::npos) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  // Only the line written with J "-" is off: it was found and checked.
  log = run(listing(1.5));
  EXPECT_NE(log.find("Line Strength out of tolerance"), std::string::npos) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 1) << log;
  CommandLine::SetExitCode(0);
}

// "--import hitran" makes the imported model the open project.
TEST(HitranReaderTest, TheImportCommandMakesTheListTheProject) {
  CheckOrvante::RegisterCommands();
  TBatchGuard guard;
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
  std::string text;
  for (int J = 0; J < 6; ++J) {
    TRecord r = Line('R', J);
    r.Nu = 2147.0 + 3.8 * J;
    text += Record160(r) + "\n";
  }
  dir.Write("lines.par", text);
  CommandLine::SetExitCode(0);
  CommandLine::HandleCommandLine({"orvante-cli", "--import", "hitran", dir.File("lines.par"),
                                  "--np", "0", "-o", dir.File("out.log")});
  CommandLine::DisconnectLogs();
  EXPECT_EQ(CommandLine::ExitCode(), 0) << TTempFolder::Read(dir.File("out.log"));
  ASSERT_NE(doc.Mixture(), nullptr);
  auto* mol = dynamic_cast<THITRANMolecule*>(doc.Mixture()->FindMolecule("51"));
  ASSERT_NE(mol, nullptr);
  ASSERT_EQ(mol->EntryCount(), 6);
  for (int J = 0; J < 6; ++J) {
    EXPECT_NEAR(mol->Entries()[size_t(J)].Position, 2147.0 + 3.8 * J, 1e-6);
    EXPECT_EQ(mol->Entries()[size_t(J)].LowerJ, 2 * J);
  }
}

// A global-quanta field of no known format, or a class that does not
// exist, leaves the record without an observation.
TEST(HitranReaderTest, ABadGlobalFormatOrClassGivesNoObservation) {
  TModel x;
  struct TCase {
    std::string directive, upperGlobal, message;
  } cases[] = {
      {"", "", "Bad global quantum numbers format:"},
      {"", "ab 1", "Bad global quantum numbers format:ab 1"},
      {"globalclass 12\n", "1", "Bad global class:12"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    TRecord r = Line('R', 1);
    r.GlobalU = c.upperGlobal;
    const TRead t(x.m.Mix.get(), c.directive + Record160(r) + "\n");
    EXPECT_GE(t.Errors, 1) << t.Log;
    EXPECT_NE(t.Log.find(c.message), std::string::npos) << t.Log;
    EXPECT_TRUE(Obs::ObservationList().empty()) << t.Log;
  }
}

namespace {

// Symmetric-top local quanta with an F column: J (3), K (3), l (2),
// symmetry (3), F (4).
std::string TopLocal(int J, int K, const std::string& l = "", const std::string& sym = "",
                     const std::string& F = "") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%3d%3d%2s%3s%4s", J, K, l.c_str(), sym.c_str(), F.c_str());
  return buf;
}

// The layout without an F column: J three columns later, one column left over.
std::string TopLocalNoF(int J, int K, const std::string& sym = "") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "   %3d%3d  %3s ", J, K, sym.c_str());
  return buf;
}

// A C3v prolate top, CH3F-like: the ground state "GS" (A1) and the
// degenerate fundamental "V6" (E) with first-order Coriolis coupling.
struct TTopModel {
  static constexpr double B0 = 0.85, C0 = 5.18;
  static constexpr double Nu6 = 1000, B6 = 0.84, C6 = 5.1, Zeta = 0.3;
  static constexpr int32_t A1 = 0, A2 = 1, E = 2;
  // With eQq set, one nucleus of spin 3/2 whose quadrupole coupling acts in
  // first order only.
  explicit TTopModel(double eQq = 0) {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("CH3F");
    Mol = TMNode::New<TSymmetricMolecule>(species);
    Mol->SetName("51");
    Mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
    Mol->SetSetting(TMolecule::sJmax, 12);
    Ground = TMNode::New<TSymmetricManifold>(Mol);
    Ground->SetName("GS");
    Ground->SetFlag(TManifold::sInitial, true);
    X = State(Ground, "X", A1, 0, B0, C0);
    V6 = TMNode::New<TSymmetricManifold>(Mol);
    V6->SetName("V6");
    V = State(V6, "V", E, Nu6, B6, C6);
    V->SetParameter(TSymmetricTop::pzeta, Zeta);
    if (eQq != 0) {
      Mol->SetFlag(TMolecule::sJAdjustSym, false);
      Mol->SetSetting(TMolecule::snNuclei, 1);
      for (TSymmetricTop* st : {X, V}) {
        auto* n = dynamic_cast<TsymmetricTopNucleus*>(st->Nucleus(0));
        n->SetSetting(TNucleusWithSpin::sSpin, 3);
        n->SetSetting(TNucleusWithSpin::sMaxDJ, 0);
        n->SetParameter(TsymmetricTopNucleus::peQq, st == X ? eQq : 0.0);
      }
    }
    const std::unique_ptr<Exception> problem = Mix->FixupProperties();
    EXPECT_EQ(problem, nullptr) << problem->what();
  }
  TSymmetricTop* State(TSymmetricManifold* m, const std::string& name, int32_t sym, double origin,
                       double B, double C) {
    auto* s = TMNode::New<TSymmetricTop>(m);
    s->SetName(name);
    s->SetSetting(TSymmetricTop::sSymmetry, sym);
    s->SetParameter(TState::pOrigin, origin);
    s->SetParameter(TSymmetricTop::pB, B);
    s->SetParameter(TSymmetricTop::pC, C);
    return s;
  }
  // Rigid prolate top; in V6 the Coriolis term -2 C zeta (K l), Kl signed.
  static double EGround(int J, int K) { return B0 * J * (J + 1) + (C0 - B0) * K * K; }
  static double EV6(int J, int K, int Kl) {
    return Nu6 + B6 * J * (J + 1) + (C6 - B6) * K * K - 2 * C6 * Zeta * Kl;
  }
  std::unique_ptr<TMixture> Mix;
  TSymmetricMolecule* Mol;
  TSymmetricManifold *Ground, *V6;
  TSymmetricTop *X, *V;
};

// The level an observation names: its block and level number.
struct TAssigned {
  TEigenvalues* Block = nullptr;
  int32_t Level = 0;
  double Energy() const { return Block->GetEnergy(Level); }
  TBasisState* Basis() const { return Block->GetDominantBasisState(Level); }
};

TAssigned Assigned(TManifold* m, int32_t J2, int32_t sym, int16_t number) {
  TAssigned a;
  if (!m || sym < 0 || number >= 0) return a;
  a.Block = m->Eigenvalues(J2, sym, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                           true, TPrintLevel::plNone, nullptr, true, 0, true);
  a.Level = -number;
  if (a.Level > a.Block->NBasis) a.Block = nullptr;
  return a;
}

TRecord TopLine(const std::string& upperManifold, const std::string& lowerManifold,
                const std::string& upper, const std::string& lower) {
  TRecord r;
  r.GlobalU = upperManifold;
  r.GlobalL = lowerManifold;
  r.LocalU = upper;
  r.LocalL = lower;
  return r;
}

} // namespace

// Each record names its levels by J, K, l and symmetry; the observation must
// land on the level whose energy the rigid-top closed form gives, so the
// assigned calculated line is the listed one.
TEST(HitranReaderTest, SymmetricTopRecordsFindTheirLevels) {
  using M = TTopModel;
  M x;
  struct TCase {
    const char* what;
    TRecord record;
    int Ju, Jl;
    int32_t symU, symL;
    double Eu, El;
    int32_t kLabelU = 0; // the level's l sign relative to K (qtB), 0 without l
  } cases[] = {
      {"K = 3 A2 <- A1", TopLine("GS", "GS", TopLocal(4, 3, "", "A2"), TopLocal(3, 3, "", "A1")), 4,
       3, M::A2, M::A1, M::EGround(4, 3), M::EGround(3, 3)},
      {"K = 0 without symmetry", TopLine("GS", "GS", TopLocal(3, 0), TopLocal(2, 0)), 3, 2, M::A2,
       M::A1, M::EGround(3, 0), M::EGround(2, 0)},
      {"K = 0, no F column", TopLine("GS", "GS", TopLocalNoF(2, 0), TopLocalNoF(1, 0)), 2, 1, M::A1,
       M::A2, M::EGround(2, 0), M::EGround(1, 0)},
      {"K = 1 E", TopLine("GS", "GS", TopLocal(3, 1, "", "E"), TopLocal(2, 1, "", "E")), 3, 2, M::E,
       M::E, M::EGround(3, 1), M::EGround(2, 1)},
      // The upper symmetry of the A pair follows from the lower one by the
      // dipole rule (A1 <-> A2); "A" alone names the pair.
      {"K = 3 upper open", TopLine("GS", "GS", TopLocal(4, 3), TopLocal(3, 3, "", "A2")), 4, 3,
       M::A1, M::A2, M::EGround(4, 3), M::EGround(3, 3)},
      {"K = 3 upper partial",
       TopLine("GS", "GS", TopLocal(4, 3, "", "A"), TopLocal(3, 3, "", "A1")), 4, 3, M::A2, M::A1,
       M::EGround(4, 3), M::EGround(3, 3)},
      // Perpendicular band: l = +1 with K = 1 is the A pair, l = -1 the E level.
      {"l = +1", TopLine("V6", "GS", TopLocal(2, 1, " 1", "A1"), TopLocal(1, 0, "", "A2")), 2, 1,
       M::A1, M::A2, M::EV6(2, 1, 1), M::EGround(1, 0), 2},
      {"l = -1", TopLine("V6", "GS", TopLocal(2, 1, "-1", "E"), TopLocal(3, 2, "", "E")), 2, 3,
       M::E, M::E, M::EV6(2, 1, -1), M::EGround(3, 2), -2},
      {"l = -1, K = 2 A pair",
       TopLine("V6", "GS", TopLocal(3, 2, "-1", "A2"), TopLocal(3, 3, "", "A1")), 3, 3, M::A2,
       M::A1, M::EV6(3, 2, -2), M::EGround(3, 3), -2},
      {"l = +1, K = 2 E", TopLine("V6", "GS", TopLocal(3, 2, " 1", "E"), TopLocal(2, 1, "", "E")),
       3, 2, M::E, M::E, M::EV6(3, 2, 2), M::EGround(2, 1), 2},
      // K = 0 drops the l code: the one K = 0 level of V6, without symmetry.
      {"K = 0, l = 1", TopLine("V6", "GS", TopLocal(1, 0, " 1"), TopLocal(1, 1, "", "E")), 1, 1,
       M::E, M::E, M::EV6(1, 0, 0), M::EGround(1, 1)},
      {"K = 0, l = 1, E", TopLine("V6", "GS", TopLocal(1, 0, " 1", "E"), TopLocal(1, 1, "", "E")),
       1, 1, M::E, M::E, M::EV6(1, 0, 0), M::EGround(1, 1)},
      // An l field that is no number: the symmetry stands in the last four
      // columns (the three before them unused) and there is no F.
      {"l not a number", TopLine("GS", "GS", "  4  3 a   A2  ", "  3  3 a   A1  "), 4, 3, M::A2,
       M::A1, M::EGround(4, 3), M::EGround(3, 3)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TRead t(x.Mix.get(), "\n" + Record160(c.record) + "\n");
    EXPECT_EQ(t.Errors, 0) << t.Log;
    ASSERT_EQ(Obs::ObservationList().size(), 1u) << t.Log;
    const TObservation& o = Obs::ObservationList()[0];
    EXPECT_EQ(o.UpperManifold->GetName(), c.record.GlobalU);
    EXPECT_EQ(o.LowerManifold->GetName(), c.record.GlobalL);
    EXPECT_EQ(o.UpperJ, 2 * c.Ju);
    EXPECT_EQ(o.LowerJ, 2 * c.Jl);
    EXPECT_EQ(o.UpperSym, c.symU) << x.Mol->SymName(o.UpperSym);
    EXPECT_EQ(o.LowerSym, c.symL) << x.Mol->SymName(o.LowerSym);
    EXPECT_EQ(o.Weight, 0.01);
    const TAssigned up = Assigned(o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber);
    const TAssigned low = Assigned(o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerNumber);
    ASSERT_NE(up.Block, nullptr) << o.UpperNumber;
    ASSERT_NE(low.Block, nullptr) << o.LowerNumber;
    EXPECT_NEAR(up.Energy(), c.Eu, 1e-9);
    EXPECT_NEAR(low.Energy(), c.El, 1e-9);
    EXPECT_NEAR(up.Energy() - low.Energy(), c.Eu - c.El, 1e-9);
    EXPECT_EQ(up.Basis()->State, o.UpperManifold == x.V6 ? (TState*)x.V : (TState*)x.X);
    EXPECT_EQ(low.Basis()->State, x.X);
    if (c.kLabelU != 0) {
      EXPECT_EQ(up.Basis()->Qno(TQnoType::qtB), c.kLabelU);
    }
    // The name leads with both level descriptions, then the record.
    EXPECT_NE(o.Name.find(" - "), std::string::npos) << o.Name;
    EXPECT_NE(o.Name.find(Record160(c.record)), std::string::npos) << o.Name;
  }
  // A pure rotational line of a rigid top lies at 2B(J" + 1) for any K.
  const TRead t(x.Mix.get(), Record160(cases[0].record) + "\n");
  ASSERT_EQ(Obs::ObservationList().size(), 1u);
  const TObservation& o = Obs::ObservationList()[0];
  const double nu = Assigned(o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber).Energy() -
                    Assigned(o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerNumber).Energy();
  EXPECT_NEAR(nu, 2 * M::B0 * 4, 1e-9);
}

TEST(HitranReaderTest, DiscardLIgnoresTheSymmetricTopLField) {
  TTopModel x;
  // l = -1 with K = 1 is an E level: no A1 level has it.
  const std::string rec =
      Record160(TopLine("V6", "GS", TopLocal(2, 1, "-1", "A1"), TopLocal(1, 0, "", "A2"))) + "\n";
  {
    const TRead t(x.Mix.get(), rec);
    EXPECT_EQ(t.Errors, 1) << t.Log;
    EXPECT_TRUE(Obs::ObservationList().empty());
  }
  const TRead t(x.Mix.get(), "discardl\n" + rec);
  EXPECT_TRUE(t.Reader->DiscardL);
  EXPECT_EQ(t.Errors, 0) << t.Log;
  ASSERT_EQ(Obs::ObservationList().size(), 1u) << t.Log;
  const TObservation& o = Obs::ObservationList()[0];
  EXPECT_EQ(o.UpperSym, TTopModel::A1);
  EXPECT_NEAR(Assigned(o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber).Energy(),
              TTopModel::EV6(2, 1, 1), 1e-9);
}

TEST(HitranReaderTest, SymmetricTopRecordErrorsArePositioned) {
  TTopModel x;
  auto rec = [](const std::string& upper, const std::string& lower) {
    return Record160(TopLine("GS", "GS", upper, lower));
  };
  const std::string good = rec(TopLocal(4, 3, "", "A2"), TopLocal(3, 3, "", "A1"));
  struct TCase {
    std::string record, message;
  } cases[] = {
      // The lower symmetry field starts in column 121, the upper in 106.
      {rec(TopLocal(4, 3, "", "A2"), TopLocal(3, 3, "", "B1")),
       "Lower:Unknown Symmetry:B1 (column 121)"},
      {rec(TopLocal(4, 3, "", "Q"), TopLocal(3, 3, "", "A1")),
       "Upper:Unknown Symmetry:Q (column 106)"},
      // No level has K above J: the conversion's descriptions are the error.
      {rec(TopLocal(3, 4), TopLocal(2, 3)), "matches for"},
      {rec(TopLocal(2, 1, "", "A1"), TopLocal(1, 0, "", "A2")), "matches for"},
      {rec(TopLocal(4, 3, "", "A2"), "  3  x   A1    "), " Bad number: x (column 116)"},
      // Beyond what the K encoding can carry: refused, not wrapped round.
      {rec(TopLocal(4, 3, "", "A2"), "  31e5   A1    "), " Bad number: 1e5 (column 116)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    const TRead t(x.Mix.get(), good + "\n" + c.record + "\n");
    EXPECT_EQ(t.Errors, 1) << t.Log;
    EXPECT_EQ(Obs::ObservationList().size(), 1u) << t.Log;
    EXPECT_NE(t.Log.find("Error on line 2 of t.par: "), std::string::npos) << t.Log;
    EXPECT_NE(t.Log.find(c.message), std::string::npos) << t.Log;
  }
  // The conversion's failure points at the local quanta, column 98.
  const TRead t(x.Mix.get(), rec(TopLocal(3, 4), TopLocal(2, 3)) + "\n");
  EXPECT_NE(t.Log.find("(column 98)"), std::string::npos) << t.Log;
}

// With a nucleus the F columns name the hyperfine level: the observation's
// J is F, and the level is the one of the first-order quadrupole formula.
TEST(HitranReaderTest, SymmetricTopFColumnsNameHyperfineLevels) {
  const double eQq = 0.12, I = 1.5;
  TTopModel x(eQq);
  auto casimir = [&](double J, double K, double F) {
    const double c = F * (F + 1) - I * (I + 1) - J * (J + 1);
    return eQq * (3 * K * K / (J * (J + 1)) - 1) *
           (0.75 * c * (c + 1) - I * (I + 1) * J * (J + 1)) /
           (2 * I * (2 * I - 1) * (2 * J - 1) * (2 * J + 3));
  };
  struct TCase {
    int Ju, Ku;
    double Fu;
    int Jl, Kl;
    double Fl;
    const char* sym;
  } cases[] = {
      {2, 1, 3.5, 1, 1, 2.5, "E"}, {2, 1, 0.5, 1, 1, 1.5, "E"}, {3, 0, 2.5, 2, 0, 1.5, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Ju << " " << c.Fu << " <- " << c.Jl << " " << c.Fl);
    auto f = [](double F) { return Format("%.1f", F); };
    const TRecord r = TopLine("GS", "GS", TopLocal(c.Ju, c.Ku, "", c.sym, f(c.Fu)),
                              TopLocal(c.Jl, c.Kl, "", c.sym, f(c.Fl)));
    const TRead t(x.Mix.get(), Record160(r) + "\n");
    EXPECT_EQ(t.Errors, 0) << t.Log;
    ASSERT_EQ(Obs::ObservationList().size(), 1u) << t.Log;
    const TObservation& o = Obs::ObservationList()[0];
    EXPECT_EQ(o.UpperJ, int32_t(2 * c.Fu));
    EXPECT_EQ(o.LowerJ, int32_t(2 * c.Fl));
    EXPECT_EQ(o.OmitNuclei, 0);
    const TAssigned up = Assigned(o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber);
    const TAssigned low = Assigned(o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerNumber);
    ASSERT_NE(up.Block, nullptr);
    ASSERT_NE(low.Block, nullptr);
    EXPECT_EQ(up.Basis()->J, 2 * c.Ju);
    EXPECT_EQ(low.Basis()->J, 2 * c.Jl);
    EXPECT_NEAR(up.Energy(), TTopModel::EGround(c.Ju, c.Ku) + casimir(c.Ju, c.Ku, c.Fu), 1e-9);
    EXPECT_NEAR(low.Energy(), TTopModel::EGround(c.Jl, c.Kl) + casimir(c.Jl, c.Kl, c.Fl), 1e-9);
  }
  // An F for the upper state only would make the lower row's missing F its J.
  const TRecord r = TopLine("GS", "GS", TopLocal(2, 1, "", "E", "3.5"), TopLocal(1, 1, "", "E"));
  const TRead t(x.Mix.get(), Record160(r) + "\n");
  EXPECT_EQ(t.Errors, 1) << t.Log;
  EXPECT_TRUE(Obs::ObservationList().empty());
  EXPECT_NE(t.Log.find("F only specified for one state (column 98)"), std::string::npos) << t.Log;
}

namespace {

// Asymmetric-top local quanta: J, Ka, Kc (3 each), F (5), symmetry (1).
std::string AsymLocal(int J, int Ka, int Kc, const std::string& sym = "") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%3d%3d%3d%5s%1s", J, Ka, Kc, "", sym.c_str());
  return buf;
}

// A rigid asymmetric rotor of D2 symmetry, whose four classes are the
// parities of Ka and Kc.
struct TAsymModel {
  static constexpr double A = 3, B = 1.5, C = 1;
  explicit TAsymModel(int32_t S2 = 0) {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("H2X");
    Mol = TMNode::New<TAsymmetricMolecule>(species);
    Mol->SetName("11");
    Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::D2);
    Mol->SetSetting(TMolecule::sJmax, 10);
    Man = TMNode::New<TAsymmetricManifold>(Mol);
    Man->SetName("000");
    Man->SetFlag(TManifold::sInitial, true);
    auto* s = TMNode::New<TAsymmetricTop>(Man);
    s->SetName("X");
    s->SetParameter(TAsymmetricTop::pA, A);
    s->SetParameter(TAsymmetricTop::pB, B);
    s->SetParameter(TAsymmetricTop::pC, C);
    s->SetSetting(TState::sS, S2);
    EXPECT_EQ(Mix->FixupProperties(), nullptr);
  }
  // The rigid-rotor closed forms of J <= 2.
  static double E(int J, int Ka, int Kc) {
    const double root = std::sqrt((B - C) * (B - C) + (A - C) * (A - B));
    const int key = J * 100 + Ka * 10 + Kc;
    switch (key) {
    case 0:
      return 0;
    case 101:
      return B + C;
    case 111:
      return A + C;
    case 110:
      return A + B;
    case 202:
      return 2 * (A + B + C) - 2 * root;
    case 212:
      return A + B + 4 * C;
    case 211:
      return A + 4 * B + C;
    case 221:
      return 4 * A + B + C;
    case 220:
      return 2 * (A + B + C) + 2 * root;
    }
    ADD_FAILURE() << key;
    return 0;
  }
  std::unique_ptr<TMixture> Mix;
  TAsymmetricMolecule* Mol;
  TAsymmetricManifold* Man;
};

} // namespace

TEST(HitranReaderTest, AsymmetricTopRecordsFindTheirLevels) {
  TAsymModel x;
  const int levels[][6] = {{1, 0, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {1, 1, 0, 0, 0, 0},
                           {2, 1, 2, 1, 0, 1}, {2, 2, 0, 1, 1, 1}, {2, 0, 2, 1, 1, 1},
                           {2, 2, 1, 1, 1, 0}, {2, 1, 1, 1, 1, 0}, {2, 2, 1, 2, 0, 2}};
  std::map<std::pair<int, int>, int32_t> classes; // (Ka, Kc) parities -> symmetry
  auto sameClass = [&](int Ka, int Kc, int32_t sym) {
    const auto key = std::make_pair(Ka % 2, Kc % 2);
    const auto it = classes.find(key);
    if (it == classes.end()) {
      classes[key] = sym;
    } else {
      EXPECT_EQ(it->second, sym) << Ka << " " << Kc;
    }
  };
  for (const auto& l : levels) {
    const int Ju = l[0], Kau = l[1], Kcu = l[2], Jl = l[3], Kal = l[4], Kcl = l[5];
    SCOPED_TRACE(::testing::Message() << Ju << Kau << Kcu << " <- " << Jl << Kal << Kcl);
    TRecord r;
    r.GlobalU = r.GlobalL = "000";
    r.LocalU = AsymLocal(Ju, Kau, Kcu);
    r.LocalL = AsymLocal(Jl, Kal, Kcl);
    const TRead t(x.Mix.get(), Record160(r) + "\n");
    EXPECT_EQ(t.Errors, 0) << t.Log;
    ASSERT_EQ(Obs::ObservationList().size(), 1u) << t.Log;
    const TObservation& o = Obs::ObservationList()[0];
    EXPECT_EQ(o.UpperManifold, x.Man);
    EXPECT_EQ(o.LowerManifold, x.Man);
    EXPECT_EQ(o.UpperJ, 2 * Ju);
    EXPECT_EQ(o.LowerJ, 2 * Jl);
    const TAssigned up = Assigned(o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber);
    const TAssigned low = Assigned(o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerNumber);
    ASSERT_NE(up.Block, nullptr);
    ASSERT_NE(low.Block, nullptr);
    EXPECT_NEAR(up.Energy() - low.Energy(),
                TAsymModel::E(Ju, Kau, Kcu) - TAsymModel::E(Jl, Kal, Kcl), 1e-9);
    EXPECT_NEAR(low.Energy(), TAsymModel::E(Jl, Kal, Kcl), 1e-9);
    sameClass(Kau, Kcu, o.UpperSym);
    sameClass(Kal, Kcl, o.LowerSym);
    // Upper description, " - ", lower description, ":", the record.
    const size_t dash = o.Name.find(" - "), colon = o.Name.find(":" + Record160(r));
    EXPECT_NE(dash, std::string::npos) << o.Name;
    EXPECT_NE(colon, std::string::npos) << o.Name;
    EXPECT_LT(dash, colon) << o.Name;
  }
  // The four parity classes are four symmetries.
  ASSERT_EQ(classes.size(), 4u);
  std::set<int32_t> distinct;
  for (const auto& [k, s] : classes)
    distinct.insert(s);
  EXPECT_EQ(distinct.size(), 4u);
}

// A doublet: "+" and "-" after the quanta give J = N + 1/2 and N - 1/2.
TEST(HitranReaderTest, AsymmetricTopSpinSignsChooseJ) {
  TAsymModel x(1);
  struct TCase {
    int Nu, Kau, Kcu;
    std::string signU;
    int Nl, Kal, Kcl;
    std::string signL;
    int32_t Ju2, Jl2; // doubled
  } cases[] = {{1, 0, 1, "+", 0, 0, 0, "+", 3, 1},
               {1, 0, 1, "-", 0, 0, 0, "+", 1, 1},
               {2, 1, 2, "+", 1, 0, 1, "-", 5, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ju2);
    TRecord r;
    r.GlobalU = r.GlobalL = "000";
    r.LocalU = AsymLocal(c.Nu, c.Kau, c.Kcu, c.signU);
    r.LocalL = AsymLocal(c.Nl, c.Kal, c.Kcl, c.signL);
    const TRead t(x.Mix.get(), Record160(r) + "\n");
    EXPECT_EQ(t.Errors, 0) << t.Log;
    ASSERT_EQ(Obs::ObservationList().size(), 1u) << t.Log;
    const TObservation& o = Obs::ObservationList()[0];
    EXPECT_EQ(o.UpperJ, c.Ju2);
    EXPECT_EQ(o.LowerJ, c.Jl2);
    const TAssigned up = Assigned(o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber);
    const TAssigned low = Assigned(o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerNumber);
    ASSERT_NE(up.Block, nullptr);
    ASSERT_NE(low.Block, nullptr);
    EXPECT_EQ(up.Basis()->N, 2 * c.Nu);
    EXPECT_EQ(low.Basis()->N, 2 * c.Nl);
    EXPECT_EQ(up.Basis()->J, c.Ju2);
    EXPECT_EQ(low.Basis()->J, c.Jl2);
    // No spin-rotation: both J of one N lie at the rotor's energy.
    EXPECT_NEAR(up.Energy(), TAsymModel::E(c.Nu, c.Kau, c.Kcu), 1e-9);
    EXPECT_NEAR(low.Energy(), TAsymModel::E(c.Nl, c.Kal, c.Kcl), 1e-9);
  }
}

TEST(HitranReaderTest, AsymmetricTopRecordErrorsArePositioned) {
  TAsymModel x;
  auto rec = [](const std::string& upper, const std::string& lower) {
    TRecord r;
    r.GlobalU = r.GlobalL = "000";
    r.LocalU = upper;
    r.LocalL = lower;
    return Record160(r);
  };
  const std::string good = rec(AsymLocal(2, 1, 2), AsymLocal(1, 0, 1));
  struct TCase {
    std::string record, message;
    int32_t errors;
  } cases[] = {
      // Ka + Kc must be J or J + 1.
      {rec(AsymLocal(2, 1, 2), AsymLocal(1, 0, 0)), "Lower: 0 matches", 1},
      {rec(AsymLocal(2, 0, 0), AsymLocal(1, 0, 1)), "Upper: 0 matches", 1},
      {rec(AsymLocal(2, 1, 2, "+"), AsymLocal(1, 0, 1)), "N only specified for one state", 1},
      {rec(AsymLocal(2, 1, 2), "  1  #  1      "), " Bad number: # (column 116)", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    const TRead t(x.Mix.get(), good + "\n" + c.record + "\n");
    EXPECT_EQ(t.Errors, c.errors) << t.Log;
    EXPECT_EQ(Obs::ObservationList().size(), 1u) << t.Log;
    EXPECT_NE(t.Log.find("Error on line 2 of t.par: " + c.message), std::string::npos) << t.Log;
  }
}

// Top records cut and changed at random: every error is reported, nothing
// crashes, and every observation made names levels that exist.
TEST(HitranReaderTest, MutatedTopRecordsNeverBreakTheReader) {
  TTopModel top;
  TAsymModel asym;
  std::string topText, asymText;
  for (int J = 1; J < 5; ++J) {
    topText += Record160(TopLine("GS", "GS", TopLocal(J + 1, J % 2 ? 1 : 0, "", J % 2 ? "E" : ""),
                                 TopLocal(J, J % 2 ? 1 : 0, "", J % 2 ? "E" : ""))) +
               "\r\n";
    topText += Record160(TopLine("V6", "GS", TopLocal(J, 1, J % 2 ? " 1" : "-1", ""),
                                 TopLocal(J, J % 2 ? 0 : 2, "", J % 2 ? "A2" : "E"))) +
               "\r\n";
  }
  for (int J = 0; J < 2; ++J) {
    TRecord r;
    r.GlobalU = r.GlobalL = "000";
    r.LocalU = AsymLocal(J + 1, 1, J + 1);
    r.LocalL = AsymLocal(J, 0, J);
    asymText += Record160(r) + "\n";
  }
  {
    const TRead t(top.Mix.get(), topText);
    EXPECT_EQ(t.Errors, 0) << t.Log;
    EXPECT_EQ(Obs::ObservationList().size(), 8u) << t.Log;
    const TRead a(asym.Mix.get(), asymText);
    EXPECT_EQ(a.Errors, 0) << a.Log;
    EXPECT_EQ(Obs::ObservationList().size(), 2u) << a.Log;
  }
  uint32_t seed = 4465;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int variant = 0; variant < 1500; ++variant) {
    const bool isTop = variant % 2 == 0;
    std::string t = isTop ? topText : asymText;
    if (variant % 3 == 0) t.resize(next() % t.size());
    for (int k = 0; k < 3; ++k)
      if (!t.empty()) t[next() % t.size()] = char(next() % 256);
    const TRead r(isTop ? top.Mix.get() : asym.Mix.get(), t);
    for (const TObservation& o : Obs::ObservationList()) {
      EXPECT_TRUE(std::isfinite(o.Value)) << variant;
      EXPECT_NE(Assigned(o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber).Block, nullptr)
          << variant;
      EXPECT_NE(Assigned(o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerNumber).Block, nullptr)
          << variant;
    }
  }
}

// Every ".par" given as observations goes to this reader (an SPFIT
// parameter file there gives "Bad line length" for each of its lines), and
// the plot loaders offer HITRAN lists under their own filter.
TEST(HitranReaderTest, ParFilesAreReadAsHitranObservationsAndOfferedAsLineLists) {
  TModel x;
  PObsReaderClass cls = Obs::ReaderClassForFile("/d/LINES.PAR");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->Name, "hitran");
  std::unique_ptr<TObservationsReader> reader = cls->ForMixture(x.m.Mix.get());
  ASSERT_NE(dynamic_cast<THITRANReader*>(reader.get()), nullptr);
  Obs::ClearObservations();
  LogCapture log;
  TMemoryStream s("CO test\n   1  100   1  0  0.0E+00  1.0E+05  1.0E+00 1.0000000000\n"
                  " a   1  0  99  0  1\n");
  EXPECT_EQ(reader->ReadStream(&s, "s.par"), 3) << log.Text();
  EXPECT_TRUE(Obs::ObservationList().empty());
  size_t n = 0;
  for (size_t p = log.Text().find("Bad line length"); p != std::string::npos;
       p = log.Text().find("Bad line length", p + 1))
    ++n;
  EXPECT_EQ(n, 3u) << log.Text();
  EXPECT_NE(ExpPlotLoader::PlotLoaderFilter().find("HITRAN Line lists|*.par|"), std::string::npos)
      << ExpPlotLoader::PlotLoaderFilter();
}

// The uncertainty code of the position gives the upper bound of its
// documented range as the standard deviation, down to 1e-8 cm-1 for code 9.
TEST(HitranReaderTest, EachUncertaintyCodeGivesItsRangesUpperBound) {
  TModel x;
  const std::pair<char, double> codes[] = {{'0', 10.0}, {' ', 10.0}, {'1', 1.0},  {'2', 0.1},
                                           {'3', 0.01}, {'4', 1e-3}, {'5', 1e-4}, {'6', 1e-5},
                                           {'7', 1e-6}, {'8', 1e-7}, {'9', 1e-8}};
  std::string text;
  for (const auto& [code, sigma] : codes) {
    TRecord r = Line('R', 1);
    r.Ierr = code;
    text += Record160(r) + "\n";
  }
  const TRead t(x.m.Mix.get(), text);
  EXPECT_EQ(t.Errors, 0) << t.Log;
  ASSERT_EQ(Obs::ObservationList().size(), std::size(codes)) << t.Log;
  for (size_t i = 0; i < std::size(codes); ++i)
    EXPECT_EQ(Obs::ObservationList()[i].Weight, codes[i].second) << codes[i].first;
}

// Records whose global quanta name no manifold of the model go to the
// default manifolds, as the layout allows, and the reader says so once.
TEST(HitranReaderTest, RecordsThatNameNoManifoldAreToldOnce) {
  TModel x;
  std::string named, unnamed;
  for (int J = 1; J <= 3; ++J) {
    TRecord r = Line('R', J);
    named += Record160(r) + "\n";
    r.GlobalU = "7";
    unnamed += Record160(r) + "\n";
  }
  {
    const TRead t(x.m.Mix.get(), named);
    EXPECT_EQ(t.Reader->Warnings, 0);
    EXPECT_EQ(t.Log.find("matched no manifold"), std::string::npos) << t.Log;
  }
  const TRead t(x.m.Mix.get(), named + unnamed);
  EXPECT_EQ(t.Errors, 0) << t.Log;
  EXPECT_EQ(t.Reader->Warnings, 1);
  const std::string warning = "Warning: 3 records of t.par matched no manifold by their global "
                              "quanta; they were read as lines of the default manifolds (";
  const size_t at = t.Log.find(warning);
  ASSERT_NE(at, std::string::npos) << t.Log;
  EXPECT_EQ(t.Log.find(warning, at + 1), std::string::npos) << t.Log;
}

TEST(HitranReaderTest, ARecordWithAControlCharacterGivesNoObservation) {
  TModel x;
  std::string bad = Record160(Line('R', 1));
  bad[110] = '\x02';
  const TRead t(x.m.Mix.get(), Record160(Line('R', 0)) + "\n" + bad + "\n");
  EXPECT_EQ(t.Errors, 1);
  EXPECT_EQ(Obs::ObservationList().size(), 1u);
  EXPECT_NE(t.Log.find("Error on line 2 of t.par: Character code 2: a record holds printable "
                       "characters only (column 111)"),
            std::string::npos)
      << t.Log;
}
