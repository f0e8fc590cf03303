// The SpecView and JB95 listing checks against listings written here: the
// models come from SpecView parameter files written block by block, the
// listed positions from closed forms (a Sigma rotor without spin coupling
// E = B N(N+1) - D [N(N+1)]^2; the rigid asymmetric rotor's J = 1 levels
// B + C, A + C and A + B above 0_00), the listed intensities from the
// engine's own lines, moved on purpose where a failure is wanted: what is
// under test is how the checks read and compare, not the intensity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/CheckJB95.h"
#include "orvante/app/CheckSpecView.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/ImportSpecView.h"
#include "orvante/molecules/asymtop/OAsymTMoments.h"
#include "orvante/molecules/linear/HundA.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"
#include "tests/orvante/SpecViewWriter.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

constexpr double A = 3000, B = 2000, C = 1000; // the asymmetric rotor, cm-1 as written
constexpr double BL = 2.0;                     // the Sigma rotors

// The rigid rotor ("int.rotation" without internal rotation), the
// spin-rotation rotor with its spin couplings 0, and the three Sigma
// molecules without spin couplings; upper state as the lower, origin 0.
// Moments along a, b, c as `axes` ("b" by default).
TSpecViewWriter Writer(const std::string& kind, const std::string& axes = "b") {
  TSpecViewWriter w;
  w.Units = 0;
  w.BandOrigin = 0;
  if (kind == "rigid" || kind == "spinrot") {
    const bool spinRot = kind == "spinrot";
    w.Type = spinRot ? "Asym.Rotor(&spin-rot.) case B Watson" : "Asym.Rotor(&int.rotation)";
    const size_t n = spinRot ? 15 : 11;
    w.Values.assign(2 * n, 0.0);
    for (size_t s = 0; s < 2; ++s) {
      if (spinRot) {
        w.Values[s * n] = (B + C) / 2;
        w.Values[s * n + 1] = A - (B + C) / 2;
        w.Values[s * n + 2] = (B - C) / 2;
      } else {
        w.Values[s * n] = A;
        w.Values[s * n + 1] = B;
        w.Values[s * n + 2] = C;
      }
    }
    w.Extras.assign(spinRot ? 8 : 4, 0.0);
    for (char a : axes)
      w.Extras[size_t(1 + (a - 'a'))] = 1;
    return w;
  }
  if (kind == "singlet") {
    w.Type = "Linear singlets bos NoLambda";
    w.Values = {BL, 0, BL, 0};
  } else if (kind == "doublet") {
    w.Type = "Linear Doublet";
    w.Values = {BL, 0, 0, 0, BL, 0, 0, 0};
  } else {
    w.Type = "Diatomic Triplet Sigma (heteronuclear)";
    w.Values = {BL, 0, 0, 0, 0, BL, 0, 0, 0, 0};
  }
  return w;
}

std::unique_ptr<TMixture> Model(const TSpecViewWriter& w) {
  Startup::InitOrvante();
  TMemoryStream ms(w.Bytes());
  TTextStream ts(&ms);
  std::unique_ptr<TMixture> m = ImportSpecView::ImportSpecViewFile(ts);
  // Every J of the Sigma rotors, whatever weights the file's molecule has.
  if (auto* lin = dynamic_cast<TLinearMolecule*>(m->GetSpecies(0)->GetItem(0)))
    lin->SetFlag(TLinearMolecule::sSymmetric, false);
  if (auto e = m->FixupProperties()) throw Exception(e->what());
  return m;
}

TMolecule* Molecule(TMixture* m) {
  return static_cast<TMolecule*>(m->GetSpecies(0)->GetItem(0));
}

// The engine's intensity of its calculated line at the position between
// levels of doubled J Ju and Jl.
double EngineIntensity(TMixture* m, double position, int32_t Ju, int32_t Jl) {
  TSimulation* sim = m->GetSimulation(0);
  std::unique_ptr<Exception> e;
  TLineList* list = sim->MakeLineList(e);
  EXPECT_FALSE(e);
  for (int32_t i = 0; list && i < list->NLines; ++i) {
    const TLine* l = list->GetPLine(i);
    if (std::fabs(std::fabs(l->Position) - position) < 1e-6 && l->Upper && l->Lower &&
        ((l->Upper->J == Ju && l->Lower->J == Jl) || (l->Upper->J == Jl && l->Lower->J == Ju)))
      return sim->LineIntensity(*l, list->Units, e, 0);
  }
  ADD_FAILURE() << "no calculated line at " << position;
  return 0;
}

struct TResult {
  int32_t Tried = 0, Failed = 0;
  double Largest = 0;
  std::string Log, Error;
};

TResult Check(TMixture* m, const std::string& listing, double tol, bool jb95 = false,
              bool ghz = false, int32_t failed = 0) {
  TResult r;
  r.Failed = failed;
  LogCapture log;
  TMemoryStream ms(listing);
  TTextStream ts(&ms);
  try {
    r.Largest = jb95 ? CheckJB95::CheckJB95ViewFile(m, ts, r.Tried, tol, r.Failed)
                     : CheckSpecView::CheckSpecViewFile(m, ts, r.Tried, tol, r.Failed, ghz);
  } catch (const Exception& e) {
    r.Error = e.Message;
  }
  r.Log = log.Text();
  return r;
}

std::string Num(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.10g", x);
  return b;
}

// One SpecView transition line.
std::string SpecViewLine(const std::string& ju, const std::string& upper, const std::string& jl,
                         const std::string& lower, double frequency, double intensity) {
  return "| " + ju + ", " + upper + " --> | " + jl + ", " + lower + " " + Num(frequency) + " " +
         Num(intensity) + "\n";
}

const std::string kHeading =
    "SpecView line listing\n\n  J'  labels       J\"  labels   freq   int\n";

// The R(0) line (N 0 -> 1) of a Sigma rotor, and the 1_11 <- 0_00 line of
// the asymmetric rotors, as each grammar labels them.
struct TGrammarCase {
  const char* kind;
  std::string Ju, upper, Jl, lower;
  double position;
  int32_t Ju2, Jl2;
};

std::vector<TGrammarCase> GrammarCases() {
  const double r0 = 2 * BL; // 2B(N+1) - 4D(N+1)^3 at N = 0, D = 0
  return {
      // p, X: parity (-1)^N of a Sigma+ level, X = N when integral.
      {"singlet", "1", "-1, 1", "0", "1, 0>", r0, 2, 0},
      {"doublet", "1.5", "-1, 1", "0.5", "1, 0", r0, 3, 1},
      // N alone.
      {"triplet", "2", "1", "1", "0", r0, 4, 2},
      // N, K, s: the b-type 1_11 <- 0_00 of spin 1/2, N = 1 with J = 3/2.
      {"spinrot", "1.5", "1, 1, 1", "0.5", "0, 0, 0", A + C, 3, 1},
      // Ka, Kc.
      {"rigid", "1", "1, 1", "0", "0, 0", A + C, 2, 0},
  };
}

} // namespace

TEST(SpecViewCheck, EachGrammarFindsBothLevels) {
  for (const TGrammarCase& c : GrammarCases()) {
    SCOPED_TRACE(c.kind);
    auto m = Model(Writer(c.kind));
    const double I = EngineIntensity(m.get(), c.position, c.Ju2, c.Jl2);
    EXPECT_GT(I, 0);
    const double tol = 1e-4;
    TResult r =
        Check(m.get(), kHeading + SpecViewLine(c.Ju, c.upper, c.Jl, c.lower, c.position, I), tol);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Tried, 1);
    EXPECT_EQ(r.Failed, 0) << r.Log;
    EXPECT_LT(r.Largest, 1e-6);

    // The position moved by twice the tolerance: one failure, filled with
    // listed, calculated, their difference and their ratio.
    // As the check reads it back from the listing.
    const double moved = std::stod(Num(c.position + 2 * tol));
    r = Check(m.get(), kHeading + SpecViewLine(c.Ju, c.upper, c.Jl, c.lower, moved, I), tol);
    EXPECT_EQ(r.Failed, 1) << r.Log;
    EXPECT_NE(r.Log.find(Format("Frequency out of tolerance: %g %g ", moved, c.position)),
              std::string::npos)
        << r.Log;
    EXPECT_NE(r.Log.find(Format(" (%g)\n", moved / c.position)), std::string::npos) << r.Log;
    EXPECT_NEAR(r.Largest, 2 * tol, 1e-9);
  }
}

TEST(SpecViewCheck, Reading) {
  auto m = Model(Writer("rigid"));
  const double I = EngineIntensity(m.get(), A + C, 2, 0);
  const std::string good = SpecViewLine("1", "1, 1", "0", "0, 0", A + C, I);

  // Headings and blank lines only: nothing tried, nothing failed.
  {
    LogCapture log;
    TMemoryStream ms(kHeading + "\n   \n| not a J\n");
    TTextStream ts(&ms);
    int32_t tried = 7, failed = -3;
    EXPECT_EQ(CheckSpecView::CheckSpecViewFile(m.get(), ts, tried, 1e-4, failed, false), 0);
    EXPECT_EQ(tried, 7);
    EXPECT_EQ(failed, -3);
    EXPECT_EQ(log.Text(), "");
  }

  struct TCase {
    std::string line, message;
  } cases[] = {
      {"| 1, 1, 1 -> | 0, 0, 0 4000 1\n", "Line 1:Bad line"},
      {"| 1, x, 1 --> | 0, 0, 0 4000 1\n", "Line 1:Bad quantum number:x"},
      {"| 1, 1, 1 --> 0, 0, 0 4000 1\n", "Line 1:Bad line"},
      // A J far beyond the model's: reported, and no block of that size built.
      {"| 100000, 1, 1 --> | 0, 0, 0 4000 1\n",
       "Line 1:J=100000 outside the model's J range (Jmax 10)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.line);
    const TResult r = Check(m.get(), c.line + good, 1e-4);
    EXPECT_EQ(r.Tried, 2);
    EXPECT_EQ(r.Failed, 1) << r.Log;
    EXPECT_EQ(r.Log.rfind(c.message + "\n", 0), 0u) << r.Log;
  }

  // A missing listed number ends the check with the stream's error.
  TResult r = Check(m.get(), "| 1, 1, 1 --> | 0, 0, 0 4000\n", 1e-4);
  EXPECT_NE(r.Error.find("Number expected"), std::string::npos) << r.Error;

  // Intensities count in the largest difference; their tolerance is 0.01
  // whatever the position tolerance is.
  r = Check(m.get(), SpecViewLine("1", "1, 1", "0", "0, 0", A + C, I + 0.005), 1e-8);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  EXPECT_NEAR(r.Largest, 0.005, 1e-9);
  r = Check(m.get(), SpecViewLine("1", "1, 1", "0", "0, 0", A + C, I + 0.02), 1);
  EXPECT_EQ(r.Failed, 1);
  EXPECT_NE(r.Log.find("Intensity out of tolerance:"), std::string::npos) << r.Log;
  EXPECT_NEAR(r.Largest, 0.02, 1e-9);
}

TEST(SpecViewCheck, GHzListingOfAModelInMHz) {
  TSpecViewWriter w = Writer("singlet");
  w.Units = 2; // GHz values, held in MHz: B = 125 MHz, R(0) at 250 MHz
  w.Values = {0.125, 0, 0.125, 0};
  auto m = Model(w);
  ASSERT_EQ(m->GetEUnits(), TEnergyUnits::MHz);
  const double I = EngineIntensity(m.get(), 250, 2, 0);
  const std::string line = SpecViewLine("1", "-1, 1", "0", "1, 0", 0.25, I);
  TResult r = Check(m.get(), line, 1e-6, false, true);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  r = Check(m.get(), line, 1e-6, false, false);
  EXPECT_EQ(r.Failed, 1) << r.Log;
}

TEST(SpecViewCheck, NoMomentAndNoIntensity) {
  const std::string line = SpecViewLine("1", "1, 1", "0", "0, 0", A + C, 1);
  {
    auto m = Model(Writer("rigid"));
    // The one group joins the lower manifold to itself.
    TMolecule* mol = Molecule(m.get());
    TTransitionMoments* group =
        mol->FirstTransitionMoments(mol->GetManifold(0), mol->GetManifold(1));
    ASSERT_TRUE(group);
    delete group->GetItem(0);
    group->SetBraKetName("Ground", "Ground");
    auto* mu = TMNode::New<TCartesianTransitionMoment>(group);
    mu->SetBraKetName("Lower", "Lower");
    mu->SetAxis(TabcAxis::b);
    ASSERT_FALSE(m->FixupProperties());
    TResult r = Check(m.get(), line, 1e-4);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Failed, 1) << r.Log;
    EXPECT_NE(r.Log.find("Line 1:Can't find transition moment"), std::string::npos) << r.Log;
  }
  {
    // A moment whose square overflows: no finite intensity.
    auto m = Model(Writer("rigid"));
    TMolecule* mol = Molecule(m.get());
    TTransitionMoments* group =
        mol->FirstTransitionMoments(mol->GetManifold(0), mol->GetManifold(1));
    ASSERT_TRUE(group);
    group->GetItem(0)->SetParameter(TSingleTransitionMoment::pStrength, 1e200);
    TResult r = Check(m.get(), line, 1e-4);
    EXPECT_EQ(r.Error, "");
    EXPECT_NE(r.Log.find("Intensity fails: 1 Nan"), std::string::npos) << r.Log;
  }
}

TEST(SpecViewCheck, FailureCountingAndTheReport) {
  auto m = Model(Writer("rigid"));
  const double I = EngineIntensity(m.get(), A + C, 2, 0);
  // Two lines off in position; with one failure expected the first is
  // counted silently and the second is written as its three lines.
  const std::string listing = SpecViewLine("1", "1, 1", "0", "0, 0", A + C + 1, I) +
                              SpecViewLine("1", "1, 1", "0", "0, 0", A + C + 2, I);
  TResult r = Check(m.get(), listing, 1e-4, false, false, -1);
  EXPECT_EQ(r.Failed, 1);
  EXPECT_EQ(r.Tried, 2);
  EXPECT_EQ(r.Log.find("Line 1:"), std::string::npos) << r.Log;
  ASSERT_EQ(r.Log.rfind("Line 2:Frequency out of tolerance:", 0), 0u) << r.Log;
  std::vector<std::string> lines;
  for (size_t p = 0, e; (e = r.Log.find('\n', p)) != std::string::npos; p = e + 1)
    lines.push_back(r.Log.substr(p, e - p));
  ASSERT_GE(lines.size(), 3u) << r.Log;
  // J' and J'' doubled in widths 3 and 5, the listed values in 12.4 and
  // 8.4, then the two level descriptions.
  char head[64];
  std::snprintf(head, sizeof head, "%3d%5d%12.4f%8.4f ", 2, 0, A + C + 2, I);
  EXPECT_EQ(lines[1].rfind(head, 0), 0u) << lines[1];
  // The calculated line of this line: a row of the line list at A + C.
  EXPECT_NE(r.Log.substr(r.Log.find(lines[1]) + lines[1].size()).find("4000.0"), std::string::npos)
      << r.Log;

  // A line that failed before anything was calculated shows no calculated
  // line, not the one of the line before it.
  r = Check(m.get(),
            SpecViewLine("1", "1, 1", "0", "0, 0", A + C + 1, I) + "| 1, 1, 1 -> | 0, 0, 0 1 1\n",
            1e-4);
  EXPECT_EQ(r.Failed, 2);
  const std::string second = r.Log.substr(r.Log.find("Line 2:Bad line"));
  EXPECT_EQ(second.find("4000.0"), std::string::npos) << r.Log;
}

namespace {

std::string JB95Line(const std::string& type, const std::string& upper, const std::string& lower,
                     double intensity, double frequency) {
  return type + " " + upper + " " + lower + " " + Num(intensity) + " 0 " + Num(frequency) + "\n";
}

} // namespace

TEST(JB95Check, ListingRules) {
  auto m = Model(Writer("rigid", "a"));
  const double Ia = EngineIntensity(m.get(), B + C, 2, 0);
  const std::string good = JB95Line("a", "1 0 1", "0 0 0", Ia, B + C);
  TResult r = Check(m.get(), good + JB95Line("A", "1 0 1", "0 0 0", Ia, B + C), 1e-4, true);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Tried, 2);
  EXPECT_EQ(r.Failed, 0) << r.Log;

  // Lines of another type letter are failures and compare nothing.
  r = Check(m.get(), "d 1 0 1 0 0 0 1 0 3000\nd 1 1 1 0 0 0 1 0 4000\n\n", 1e-4, true);
  EXPECT_EQ(r.Failed, 2);
  EXPECT_EQ(r.Tried, 0);
  EXPECT_EQ(r.Largest, 0);
  EXPECT_EQ(r.Log.rfind("Line 1:Invalid Dipole: d\n", 0), 0u) << r.Log;
  EXPECT_NE(r.Log.find("Line 2:Invalid Dipole: d"), std::string::npos) << r.Log;

  // A c line of a model with only an a moment: said so, and still compared
  // (its position listed 0.5 off). A moment of another kind in the group (a
  // rotational g tensor of zeros) is passed over.
  TMolecule* mol = Molecule(m.get());
  TTransitionMoments* group = mol->FirstTransitionMoments(mol->GetManifold(0), mol->GetManifold(1));
  ASSERT_TRUE(group);
  TMNode::New<TAsymmetricTopRotationalTransitionMoment>(group)->SetBraKetName("Upper", "Lower");
  ASSERT_FALSE(m->FixupProperties());
  r = Check(m.get(), JB95Line("c", "1 1 0", "0 0 0", 0, A + B + 0.5), 1e-4, true);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Failed, 2) << r.Log;
  EXPECT_NE(r.Log.find("Line 1:Dipole not found:c"), std::string::npos) << r.Log;
  EXPECT_NE(r.Log.find("Frequency out of tolerance:"), std::string::npos) << r.Log;
  EXPECT_NEAR(r.Largest, 0.5, 1e-6);

  // An upper level the model has not: its search's description, and the
  // lower level is not searched.
  r = Check(m.get(), JB95Line("a", "1 3 1", "0 0 0", Ia, B + C), 1e-4, true);
  EXPECT_EQ(r.Failed, 1) << r.Log;
  EXPECT_NE(r.Log.find("Line 1: 0 matches for"), std::string::npos) << r.Log;
  // The report's level descriptions: the upper search's, and an empty lower one.
  const size_t second = r.Log.find('\n') + 1;
  const std::string jLine = r.Log.substr(second, r.Log.find('\n', second) - second);
  EXPECT_NE(jLine.find(" 0 matches for"), std::string::npos) << r.Log;
  EXPECT_EQ(jLine.back(), ' ') << r.Log;

  // The intensity tolerance is 0.001, whatever the tolerance given.
  r = Check(m.get(), JB95Line("a", "1 0 1", "0 0 0", Ia + 0.002, B + C), 1, true);
  EXPECT_EQ(r.Failed, 1) << r.Log;
  EXPECT_NE(r.Log.find("Intensity out of tolerance:"), std::string::npos) << r.Log;
  r = Check(m.get(), JB95Line("a", "1 0 1", "0 0 0", Ia + 0.0005, B + C), 1e-12, true);
  EXPECT_EQ(r.Failed, 0) << r.Log;

  r = Check(m.get(), "a 1 0 1 0 0 0 1 0\n", 1e-4, true);
  EXPECT_NE(r.Error.find("Number expected"), std::string::npos) << r.Error;
}

TEST(ListingCheckRows, TheRealProgramRunsTheChecks) {
  Startup::InitOrvante();
  TTempFolder dir;
  auto m = Model(Writer("rigid", "b"));
  const double I = EngineIntensity(m.get(), A + C, 2, 0);
  dir.Write("rotor.svw", Writer("rigid", "b").Bytes());
  dir.Write("good.txt", SpecViewLine("1", "1, 1", "0", "0, 0", A + C, I));
  dir.Write("bad.txt", SpecViewLine("1", "1, 1", "0", "0, 0", A + C + 1, I));
  dir.Write("good.jb", JB95Line("b", "1 1 1", "0 0 0", I, A + C));
  dir.Write("bad.jb", JB95Line("b", "1 1 1", "0 0 0", I, A + C + 1));
  for (const char* row : {"--testspecview", "--testjb95"}) {
    SCOPED_TRACE(row);
    const std::string ext = std::string(row) == "--testjb95" ? ".jb" : ".txt";
    TRun r = RunCli(dir, {row, "rotor.svw", "good" + ext});
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("OK (    1)"), std::string::npos) << r.Out;
    r = RunCli(dir, {row, "rotor.svw", "bad" + ext});
    EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("1 failure(s) out of 1"), std::string::npos) << r.Out;
    r = RunCli(dir, {row, "rotor.svw", "bad" + ext, "--fail", "1"});
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  }
}
