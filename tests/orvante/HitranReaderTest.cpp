// HITRAN records read as observations: the record checks, the molecule
// field, the values and uncertainties, the global-quanta classes and the
// linear-molecule and asymmetric-top local quanta.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "orvante/CheckOrvante.h"
#include "orvante/CommandLine.h"
#include "orvante/ExternalList.h"
#include "orvante/Global.h"
#include "orvante/Hitran.h"
#include "orvante/Main.h"
#include "orvante/Obs.h"
#include "orvante/ObsReader.h"
#include "tests/LogCapture.h"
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

// A batch run changes the version text and the logs: both are put back.
struct TBatchGuard {
  ~TBatchGuard() {
    Global::SetVersionInfo("");
    UCompat::VersionInfo = Version;
    CommandLine::DisconnectLogs();
    CommandLine::SetExitCode(0);
  }
  std::string Version = UCompat::VersionInfo;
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
      {"line", false, r.Nu, 0.01},
      {"eupper", false, r.E + r.Nu, 1.0},
      {"elower", false, r.E, 1.0},
      {"intensity", false, 1.5e-20, 1.0},
      {"intensity", true, 12.5, 1.0},
  };
  for (const TCase& c : cases) {
    TSimulation* sim = x.m.Mix->GetSimulation(0);
    ASSERT_NE(sim, nullptr);
    sim->SetIntensityUnits(
        TSimulation::sIntensityUnits,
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
                                    dir.File("lines.par"), "--np", "0", "-o",
                                    dir.File("out.log")});
    CommandLine::DisconnectLogs();
    return TTempFolder::Read(dir.File("out.log"));
  };
  std::string log = run();
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  EXPECT_EQ(log.find("out of tolerance"), std::string::npos) << log;
  dir.Write("lines.par", list(1.2e-19));
  log = run();
  EXPECT_EQ(CommandLine::ExitCode(), 1) << log;
  EXPECT_NE(log.find("Entry 1 Strength out of tolerance"), std::string::npos) << log;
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
  TMemoryStream ms(text);
  TTextStream ts(&ms);
  std::unique_ptr<TMixture> mix = Hitran::ImportHITRANFile(ts);
  ASSERT_TRUE(mix);
  mix->SaveToFile(dir.File("p.ovt"));
  ASSERT_EQ(mix->FixupProperties(), nullptr);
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
                  e.UpperManifold->GetName(), q(e.UpperJ), e.UpperLevel,
                  e.LowerManifold->GetName(), q(e.LowerJ), e.LowerLevel, line.Position, i,
                  e.LowerEnergy + e.Position, e.LowerEnergy, strengthScale * line.Strength,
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
  log = run(listing(1.5));
  EXPECT_NE(log.find("Line Strength out of tolerance"), std::string::npos) << log;
  CommandLine::SetExitCode(0);
}
