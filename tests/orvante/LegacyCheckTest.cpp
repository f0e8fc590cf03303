// The listing checks of the two legacy formats against listings written
// here: energies from closed forms (a 1Sigma rotor E = B J(J+1) - D
// [J(J+1)]^2; a symmetric top E = B J(J+1) + (C - B) K^2), intensities from
// the engine's own lines (what is tested is the checks' comparison rules),
// and the command rows through the real program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/CheckLegacy.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/StaticField.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/OrvanteImport.h"
#include "orvante/import/VexaImport.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/Vector.h"

namespace {

constexpr double B = 1.9, D = 6e-6;

double Rotor(int J) {
  const double x = J * (J + 1.0);
  return B * x - D * x * x;
}

// A 1Sigma+ rotor in one manifold, in the old data format (titled).
std::string OldModel(int units) {
  std::string params = "1.9 6e-6";
  for (int k = 2; k < 29; ++k)
    params += " 0";
  std::string s = " orvante model\n1 10 2 300 0 0 0 0 2000 -3 0 0 0 0 -1 0 2 1 -1 -1 0 0 " +
                  std::to_string(units) + " /\n0 0 0 0 0 1 1 /\n" + params + " /\n0 0 0 200 /\n";
  return s + "-99 /\n/\n/\n";
}

std::unique_ptr<TMixture> Import(const std::string& text,
                                 std::unique_ptr<TMixture> (*reader)(TTextStream&)) {
  Startup::InitOrvante();
  LogCapture log;
  TMemoryStream ms(text);
  TFreeFormatStream ts(&ms);
  std::unique_ptr<TMixture> mix = reader(ts);
  // As the command line prepares a loaded model.
  if (auto e = mix->FixupProperties()) throw Exception(e->what());
  return mix;
}

// The engine's intensity of the line between level il of lower block lo and
// level iu of upper block up.
double EngineIntensity(TMixture* mix, TManifold* lower, TManifold* upper, int32_t Jl, int32_t sl,
                       int32_t Ju, int32_t su, int32_t il = 1, int32_t iu = 1) {
  auto block = [&](TManifold* m, int32_t J, int32_t s) {
    return m->Eigenvalues(J, s, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField, true,
                          TPrintLevel::plNone, nullptr, true, 0, true);
  };
  TEigenvalues* lo = block(lower, Jl, sl);
  TEigenvalues* up = block(upper, Ju, su);
  TTransitionMoments* tm = lower->Molecule()->FirstTransitionMoments(upper, lower);
  TLine line;
  line.Clear();
  tm->MakeLine(line, lo, up, il, iu, mix->GetSimulation(0), true);
  std::unique_ptr<Exception> e;
  return mix->GetSimulation(0)->LineIntensity(line, mix->GetEUnits(), e, 0);
}

// One data line of the old listing, with the header's "ransition Str" at
// column 62 (P): quanta doubled, as listed.
struct TOldLine {
  int Ju = 0, Omu = 0, pu = 1, evu = 1, Jl = 0, Oml = 0, pl = 1, evl = 1;
  char NBranch = 'r', JBranch = ' ', fu = ' ', fl = ' ';
  int Nl = 0;
  int F1u = -1, F1l = -1; // written only for a molecule with two nuclei (>= 0)
  std::string Intensity;
  double Position = 0, Eu = 0, El = 0, Width = 0;
};

const std::string kOldHeader = std::string(61, ' ') + "ransition Str\n";

std::string OldLine(const TOldLine& l) {
  char q[64];
  std::snprintf(q, sizeof q, "%4d  %6d  %2d%3d  %4d  %6d  %2d%3d   %c%c%c %c %3d", l.Ju, l.Omu,
                l.pu, l.evu, l.Jl, l.Oml, l.pl, l.evl, l.NBranch, l.JBranch, l.fu, l.fl, l.Nl);
  std::string s = q;
  if (l.F1u >= 0) {
    std::snprintf(q, sizeof q, "%3d%3d", l.F1u, l.F1l);
    s += q;
  }
  s.resize(58, ' ');
  char n[160];
  std::snprintf(n, sizeof n, "%12.6f%10s%12.6f%12.6f%10s%10.6f", l.Position, l.Intensity.c_str(),
                l.Eu, l.El, "", l.Width);
  return s + n + "\n";
}

struct TOldRun {
  int32_t Tried = 0, Failed = 0;
  double Largest = 0;
  std::string Log, Error;
};

TOldRun CheckOld(TMixture* mix, const std::string& listing, double tol, bool noOm = false,
                 bool noF1 = false, bool noOmega = false, int32_t tried = 0) {
  TOldRun r;
  r.Tried = tried;
  LogCapture log;
  TMemoryStream ms(listing);
  TTextStream ts(&ms);
  try {
    r.Largest =
        OrvanteImport::CheckOldOrvanteFile(mix, ts, r.Tried, tol, r.Failed, noOm, noF1, noOmega);
  } catch (const Exception& e) {
    r.Error = e.Message;
  }
  r.Log = log.Text();
  return r;
}

// The R(J) line of the rotor, intensity as the engine has it, in the units
// of the mixture (energies scaled for MHz).
TOldLine RLine(TMixture* mix, int J, double scale = 1) {
  auto* mol = dynamic_cast<TLinearMolecule*>(mix->GetSpecies(0)->GetItem(0));
  TManifold* man = mol->GetManifold(0);
  TOldLine l;
  l.Jl = 2 * J;
  l.Ju = 2 * J + 2;
  l.pl = J % 2 ? -1 : 1;
  l.pu = -l.pl;
  l.Nl = 2 * J;
  l.fu = l.fl = '1'; // a singlet's one spin component
  l.El = Rotor(J) * scale;
  l.Eu = Rotor(J + 1) * scale;
  l.Position = l.Eu - l.El;
  char buf[32];
  // A strength of 200 makes the intensities a few units: seven decimals
  // fit the column.
  std::snprintf(buf, sizeof buf, "%.7f",
                EngineIntensity(mix, man, man, 2 * J, (1 - l.pl) / 2, 2 * J + 2, (1 - l.pu) / 2));
  l.Intensity = buf;
  return l;
}

} // namespace

TEST(OldOrvanteCheck, ClosedFormListingPasses) {
  auto mix = Import(OldModel(0), OrvanteImport::ImportOrvanteFile);
  ASSERT_TRUE(mix);
  std::string listing = "title\n" + kOldHeader;
  for (int J = 0; J < 6; ++J)
    listing += OldLine(RLine(mix.get(), J));
  const TOldRun r = CheckOld(mix.get(), listing, 1e-6);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Tried, 6);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  EXPECT_LT(r.Largest, 1e-6);

  // A header too far left, or none, checks nothing.
  for (const std::string& header : {std::string("   ransition Str\n"), std::string("none\n")}) {
    const TOldRun n =
        CheckOld(mix.get(), header + OldLine(RLine(mix.get(), 0)), 1e-6, false, false, false, 5);
    EXPECT_EQ(n.Tried, 5);
    EXPECT_EQ(n.Largest, 0);
    EXPECT_EQ(n.Failed, 0);
  }
}

TEST(OldOrvanteCheck, ComparisonRules) {
  auto mix = Import(OldModel(0), OrvanteImport::ImportOrvanteFile);
  ASSERT_TRUE(mix);
  TOldLine good = RLine(mix.get(), 2);
  const double I = std::stod(good.Intensity);

  // An intensity 4e-5 off in relative terms passes at Tol 1e-5 (limit
  // 5e-5) and is the largest difference.
  TOldLine near = good;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7f", I * 1.00004);
  near.Intensity = buf;
  TOldRun r = CheckOld(mix.get(), kOldHeader + OldLine(near), 1e-5);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  const double listed = std::stod(near.Intensity);
  auto* mol = dynamic_cast<TLinearMolecule*>(mix->GetSpecies(0)->GetItem(0));
  const double calc =
      EngineIntensity(mix.get(), mol->GetManifold(0), mol->GetManifold(0), 4, 0, 6, 1);
  EXPECT_NEAR(r.Largest, 2 * (listed - calc) / (listed + calc), 1e-12);

  // The odd exponent form, and a field that is no number.
  TOldLine odd = good;
  odd.Intensity = "1.5-3";
  r = CheckOld(mix.get(), kOldHeader + OldLine(odd), 1e-5);
  EXPECT_EQ(r.Failed, 1);
  EXPECT_NE(r.Log.find("Intensity out of tolerance: 0.0015 "), std::string::npos) << r.Log;
  TOldLine bad = good;
  bad.Intensity = "abc";
  r = CheckOld(mix.get(), kOldHeader + OldLine(bad), 1e-5);
  EXPECT_NE(r.Error.find("Bad double:"), std::string::npos) << r.Error;
  EXPECT_NE(r.Error.find("abc"), std::string::npos) << r.Error;

  // Level numbers the model has not: the line goes no further.
  for (int ev : {0, 2}) {
    TOldLine missing = good;
    missing.evl = ev;
    r = CheckOld(mix.get(), kOldHeader + OldLine(missing), 1e-5);
    EXPECT_EQ(r.Failed, 1);
    EXPECT_NE(r.Log.find("Not found " + std::to_string(ev)), std::string::npos) << r.Log;
  }

  // An energy off: its failure line and the parsed line in fixed widths.
  TOldLine off = good;
  off.El += 0.5;
  r = CheckOld(mix.get(), kOldHeader + OldLine(off), 1e-5);
  EXPECT_EQ(r.Failed, 1);
  EXPECT_NE(r.Log.find("Line 2:E\" out of tolerance: "), std::string::npos) << r.Log;
  char parsed[160];
  std::snprintf(parsed, sizeof parsed, "%3d%3d%2d%2d%5d%3d%2d%2d%12.4f%8.4f%8.3f%12.4f%12.4f", 6, 6,
                1, 1, 4, 4, 0, 1, off.Position, I, 0.0, off.Eu, off.El);
  EXPECT_NE(r.Log.find(parsed), std::string::npos) << r.Log << "\n" << parsed;

  // A listed N or Omega that disagrees fails, unless the Omega comparisons
  // are off; "--fail"-style counters start below zero and print nothing.
  TOldLine wrongN = good;
  wrongN.Nl = 6;
  r = CheckOld(mix.get(), kOldHeader + OldLine(wrongN), 1e-5);
  EXPECT_NE(r.Log.find("Quantum number N\" mismatch: Expected 6, Calculated 4"), std::string::npos)
      << r.Log;
  r = CheckOld(mix.get(), kOldHeader + OldLine(wrongN), 1e-5, false, false, true);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  // Omega 1000: state 1 of its manifold, Omega 0.
  TOldLine tagged = good;
  tagged.Oml = 1000;
  r = CheckOld(mix.get(), kOldHeader + OldLine(tagged), 1e-5);
  EXPECT_EQ(r.Failed, 0) << r.Log;

  // Too short for the branch letters: counted, and the next line is read.
  r = CheckOld(mix.get(), kOldHeader + "   4   0\n" + OldLine(good), 1e-5);
  EXPECT_EQ(r.Failed, 1);
  EXPECT_NE(r.Log.find("Line too short"), std::string::npos);
  EXPECT_EQ(r.Tried, 1);
}

TEST(OldOrvanteCheck, OmegaTaggedWithItsStateIsRecomputedFromThatState) {
  // The rotor as State1 and a regular 3Pi (A > 0) far above it as State2 of
  // the one manifold; the listed Omega 1003 names State2.
  std::string sigma = "1.9 6e-6", pi = "1.5 0 0 50 0 0 0 0 100000";
  for (int k = 2; k < 29; ++k)
    sigma += " 0";
  for (int k = 9; k < 29; ++k)
    pi += " 0";
  auto mix = Import(" orvante\n1 10 2 300 0 0 0 0 2000 -3 /\n-2 0 0 0 0 1 1 /\n0 0 0 0 0 /\n"
                    "2 0 2 0 0 /\n" +
                        sigma + " /\n" + pi + " /\n0 /\n0 0 0 200 /\n-99 /\n/\n/\n",
                    OrvanteImport::ImportOrvanteFile);
  ASSERT_TRUE(mix);
  TOldLine l = RLine(mix.get(), 1);
  l.Oml = 1003;
  // As listed: 3, which the Sigma level's 0 is not.
  TOldRun r = CheckOld(mix.get(), kOldHeader + OldLine(l), 1e-5);
  EXPECT_NE(r.Log.find("Quantum number Omega\" mismatch: Expected 3, Calculated 0"),
            std::string::npos)
      << r.Log;
  // Recomputed from State2 and the spin component: Lambda - S + 2 (f - 1),
  // 0 for f = 1 and 2 for f = 2 (doubled).
  r = CheckOld(mix.get(), kOldHeader + OldLine(l), 1e-5, true);
  EXPECT_EQ(r.Log.find("Omega\" mismatch"), std::string::npos) << r.Log;
  l.fl = '2';
  r = CheckOld(mix.get(), kOldHeader + OldLine(l), 1e-5, true);
  EXPECT_NE(r.Log.find("Quantum number Omega\" mismatch: Expected 2, Calculated 0"),
            std::string::npos)
      << r.Log;
}

TEST(OldOrvanteCheck, HyperfineListingsFindTheirLevelsByLabel) {
  // A homonuclear 1Sigma_g+ - 1Sigma_u+ band of two spin-1/2 nuclei, the
  // first equivalent to the next: the listing's J is the total F, its F1
  // the total nuclear spin I12 (doubled). With no hyperfine constants the
  // levels are the closed form's.
  std::string g = "1.9", u = "1.7 0 0 0 0 0 0 0 20000";
  for (int k = 1; k < 29 + 13; ++k)
    g += " 0";
  for (int k = 9; k < 29 + 13; ++k)
    u += " 0";
  auto mix = Import(" orvante\n2 10 2 300 0 0 0 0 2000 -3 0 0 0 0 -1 0 2 1 -1 -1 1 1 0 /\n"
                    "0 0 0 0 1 1 3 /\n" +
                        g + " /\n0 0 0 0 -1 /\n" + u + " /\n0 0 0 200 /\n-99 /\n/\n/\n",
                    OrvanteImport::ImportOrvanteFile);
  ASSERT_TRUE(mix);
  auto* mol = dynamic_cast<TLinearMolecule*>(mix->GetSpecies(0)->GetItem(0));
  ASSERT_TRUE(mol->Symmetric() && mol->NNuclei() == 2 && mol->NuclearInfo[0].AsNext);
  // R(J) of the para levels: even J of the g state, odd J of the u state,
  // I12 = 0, so F = J.
  std::string listing = kOldHeader;
  int lines = 0;
  for (int J = 0; J <= 4; J += 2) {
    TOldLine l;
    l.Jl = 2 * J;
    l.Ju = 2 * J + 2;
    l.pl = 1;
    l.pu = -1;
    l.Nl = 2 * J;
    l.fu = l.fl = '1';
    l.JBranch = 'R';
    l.F1u = l.F1l = 0;
    l.El = 1.9 * J * (J + 1);
    l.Eu = 20000 + 1.7 * (J + 1) * (J + 2);
    l.Position = l.Eu - l.El;
    l.Intensity = "1.0";
    listing += OldLine(l);
    ++lines;
  }
  const TOldRun r = CheckOld(mix.get(), listing, 1e-6);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Tried, lines);
  // Every level is found with its energy and labels; only the intensities,
  // listed as 1, differ.
  EXPECT_EQ(r.Failed, lines) << r.Log;
  int intensity = 0;
  for (size_t p = r.Log.find("Intensity out of tolerance"); p != std::string::npos;
       p = r.Log.find("Intensity out of tolerance", p + 1))
    ++intensity;
  EXPECT_EQ(intensity, lines) << r.Log;

  // A level the labels do not name (no N = 4 at F = 2), and an energy
  // off: each a failure of its own kind.
  TOldLine l;
  l.Jl = 4, l.Ju = 6, l.pl = 1, l.pu = -1, l.Nl = 4, l.fu = l.fl = '1', l.JBranch = 'R';
  l.F1u = 0, l.F1l = 0, l.Nl = 8;
  l.El = 1.9 * 6, l.Eu = 20000 + 1.7 * 12, l.Intensity = "1.0";
  TOldRun bad = CheckOld(mix.get(), kOldHeader + OldLine(l), 1e-6);
  EXPECT_EQ(bad.Failed, 1) << bad.Log;
  EXPECT_EQ(bad.Log.find("Intensity"), std::string::npos) << bad.Log;
  l.Nl = 4;
  l.El += 0.1;
  bad = CheckOld(mix.get(), kOldHeader + OldLine(l), 1e-6);
  EXPECT_NE(bad.Log.find("E\" out of tolerance"), std::string::npos) << bad.Log;
}

TEST(OldOrvanteCheck, ASecondMomentGroupIsOneFailureAndTheCheckGoesOn) {
  auto mix = Import(OldModel(0), OrvanteImport::ImportOrvanteFile);
  ASSERT_TRUE(mix);
  auto* mol = dynamic_cast<TLinearMolecule*>(mix->GetSpecies(0)->GetItem(0));
  const std::string listing =
      kOldHeader + OldLine(RLine(mix.get(), 0)) + OldLine(RLine(mix.get(), 1));
  auto* second = TMNodePair::New<TTransitionMoments>(mol, mol->GetManifold(0), mol->GetManifold(0));
  (void)second;
  const TOldRun r = CheckOld(mix.get(), listing, 1e-5);
  EXPECT_EQ(r.Error, "");
  EXPECT_NE(r.Log.find("2 transition moments"), std::string::npos) << r.Log;
  EXPECT_EQ(r.Tried, 2);
}

TEST(OldOrvanteCheck, EnergiesInMHzAreComparedAtAHundredTimesTheTolerance) {
  auto mix = Import(OldModel(1), OrvanteImport::ImportOrvanteFile);
  ASSERT_TRUE(mix);
  ASSERT_EQ(mix->GetEUnits(), TEnergyUnits::MHz);
  for (double shift : {0.009, 0.011}) {
    TOldLine l = RLine(mix.get(), 1);
    l.El += shift;
    const TOldRun r = CheckOld(mix.get(), kOldHeader + OldLine(l), 1e-4);
    EXPECT_EQ(r.Failed, shift < 0.01 ? 0 : 1) << r.Log;
  }
}

// ---------------------------------------------------------------------------

namespace {

constexpr double SB = 5.0, SC = 2.5;

double Top(int J, int K) {
  return SB * J * (J + 1.0) + (SC - SB) * K * K;
}

// A rigid C3v top in one state per manifold, joined by a parallel moment.
std::string VexaModel() {
  const std::string params = " 5 2.5 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n";
  return "2 10 0 300 0 0 0 0 2000 0 0 0 0 0 3 0 0 0 1 0 0 0 0 0 0 0 0 0 0 /\n"
         "1 0 0 0 1 1 1 /\n0" +
         params + "1 0 0 0 1 1 1 /\n0" + params + "1 0 0 0 1 /\n-99 -99 /\n0 0 0 /\n";
}

struct TVexaLine {
  int Ju, Ku, Symu, Jl, Kl, Syml;
  double Intensity, Width = 0;
};

std::string VexaLine(const TVexaLine& l, double dEl = 0) {
  char buf[256];
  const double eu = Top(l.Ju, l.Ku), el = Top(l.Jl, l.Kl) + dEl;
  std::snprintf(buf, sizeof buf, "%d %d 0 %d 0 %d %d 0 %d 0 %.6f %.10g %.4f %.6f %.6f\n", l.Ju,
                l.Ku, l.Symu, l.Jl, l.Kl, l.Syml, eu - el, l.Intensity, l.Width, eu, el);
  return buf;
}

struct TVexaRun {
  int32_t Tried = 0, Failed = 0;
  std::string Log, Error;
};

TVexaRun CheckVexa(TMixture* mix, const std::string& listing, double tol, int32_t tried = 0) {
  TVexaRun r;
  r.Tried = tried;
  LogCapture log;
  TMemoryStream ms(listing);
  TTextStream ts(&ms);
  try {
    VexaImport::CheckVexaFile(mix, ts, r.Tried, tol, r.Failed);
  } catch (const Exception& e) {
    r.Error = e.Message;
  }
  r.Log = log.Text();
  return r;
}

} // namespace

TEST(VexaCheck, ClosedFormListingAndItsRules) {
  auto mix = Import(VexaModel(), VexaImport::ImportVexaFile);
  ASSERT_TRUE(mix);
  auto* mol = dynamic_cast<TSymmetricMolecule*>(mix->GetSpecies(0)->GetItem(0));
  ASSERT_TRUE(mol);
  TManifold* lower = mol->GetManifold(0);
  TManifold* upper = mol->GetManifold(1);
  // The K = 0 and K = 1 ladders: the first level of the block with |K| as
  // listed (rigid rotor: the block's levels in K order are found by K).
  auto intensity = [&](int Jl, int Ju, int K, int sl, int su) {
    auto block = [&](TManifold* m, int J, int sym) {
      return m->Eigenvalues(2 * J, sym, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                            true, TPrintLevel::plNone, nullptr, true, 0, true);
    };
    auto find = [&](TEigenvalues* b) {
      for (int32_t i = 1; i <= b->Energies->Size(); ++i)
        if (auto* f = dynamic_cast<TSymmetricTopBasisState*>(b->GetDominantBasisState(i));
            f && std::abs(f->K2) == 2 * K)
          return i;
      return 0;
    };
    TEigenvalues *lo = block(lower, Jl, sl), *up = block(upper, Ju, su);
    TLine line;
    line.Clear();
    mol->FirstTransitionMoments(upper, lower)
        ->MakeLine(line, lo, up, find(lo), find(up), mix->GetSimulation(0), true);
    std::unique_ptr<Exception> e;
    return mix->GetSimulation(0)->LineIntensity(line, mix->GetEUnits(), e, 0);
  };
  // Symmetry numbers as listed (1 = first symmetry): find the block of
  // each ladder through the model itself.
  auto symOf = [&](int J, int K) {
    for (int s = 0; s <= mol->LastSym(); ++s) {
      TEigenvalues* b =
          lower->Eigenvalues(2 * J, s, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                             true, TPrintLevel::plNone, nullptr, true, 0, true);
      if (!b || !b->Energies) continue;
      for (int32_t i = 1; i <= b->Energies->Size(); ++i)
        if (auto* f = dynamic_cast<TSymmetricTopBasisState*>(b->GetDominantBasisState(i));
            f && std::abs(f->K2) == 2 * K)
          return s;
    }
    return -1;
  };
  std::string listing = "J K .. frequency intensity\n";
  std::vector<TVexaLine> lines;
  for (int J = 1; J < 4; ++J)
    for (int K : {0, 1}) {
      const int s = symOf(J, K);
      ASSERT_GE(s, 0);
      const int su = symOf(J + 1, K);
      ASSERT_GE(su, 0);
      lines.push_back({J + 1, K, su + 1, J, K, s + 1, intensity(J, J + 1, K, s, su)});
      listing += VexaLine(lines.back());
    }
  TVexaRun r = CheckVexa(mix.get(), listing + "-1\n", 1e-6, 5);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Tried, 5 + 6); // added to, not reset
  EXPECT_EQ(r.Failed, 0) << r.Log;

  // Intensities are compared at 3.1 Tol; energies at Tol.
  const double tol = 1e-3;
  for (double f : {3.0, 3.2}) {
    TVexaLine l = lines[0];
    l.Intensity += f * tol;
    r = CheckVexa(mix.get(), "frequency\n" + VexaLine(l), tol);
    EXPECT_EQ(r.Failed, f < 3.1 ? 0 : 1) << r.Log;
  }
  r = CheckVexa(mix.get(), "frequency\n" + VexaLine(lines[0], 2 * tol), tol);
  EXPECT_NE(r.Log.find("Line 2:E\" out of tolerance:"), std::string::npos) << r.Log;
  // A missing item ends the check.
  r = CheckVexa(mix.get(), "frequency\n3 1 0 1 0 2 1 0\n", tol);
  EXPECT_EQ(r.Error, "No integer");
  r = CheckVexa(mix.get(), "frequency\n3 1 0 1 0 2 1 0 1 0 100.0\n", tol);
  EXPECT_EQ(r.Error, "No double");
}

TEST(LegacyCheckRows, TheRealProgramRunsTheChecks) {
  Startup::InitOrvante();
  TTempFolder dir;
  auto mix = Import(OldModel(0), OrvanteImport::ImportOrvanteFile);
  std::string listing = kOldHeader;
  for (int J = 0; J < 3; ++J)
    listing += OldLine(RLine(mix.get(), J));
  TOldLine moved = RLine(mix.get(), 3);
  dir.Write("model.par", OldModel(0));
  dir.Write("good.txt", listing);
  moved.Eu += 2e-4;
  dir.Write("bad.txt", listing + OldLine(moved));
  for (const char* row : {"--testold", "--testoldnoom", "--testoldnof1", "--testoldnoomega"}) {
    SCOPED_TRACE(row);
    TRun r = RunCli(dir, {row, "model.par", "good.txt", "--tolerance", "1e-4"});
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("OK ("), std::string::npos) << r.Out;
    r = RunCli(dir, {row, "model.par", "bad.txt", "--tolerance", "1e-4"});
    EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
    r = RunCli(dir, {row, "model.par", "bad.txt", "--tolerance", "1e-4", "--fail", "1"});
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  }

  dir.Write("top.par", "this is a vexa model\n" + VexaModel());
  dir.Write("none.txt", "frequency\n-1\n");
  TRun v = RunCli(dir, {"--testvexa", "top.par", "none.txt"});
  EXPECT_EQ(v.Code, 0) << v.Out << v.Err;
  EXPECT_NE(v.Out.find("OK ("), std::string::npos) << v.Out;
  // A linear model fails the whole command.
  v = RunCli(dir, {"--testvexa", "model.par", "none.txt"});
  EXPECT_EQ(v.Code, 1) << v.Out << v.Err;
}
