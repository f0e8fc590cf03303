// The catalogue check run as the command-line program: catalogues written
// here in the fixed 80-column format from the closed forms of a 1-Sigma
// rotor, compared with the program's own levels, lines and intensities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"

namespace {

// Carbon monoxide as in the samples: B, D (cm-1) and the dipole (Debye).
constexpr double B = 1.922528, D = 6.121e-6, MU = 0.1098, T = 300.0;
// The project's Jmax setting is doubled: 120 is J = 60, where the partition
// sum has long converged.
constexpr int32_t JMAX = 60;
constexpr double MHzPerWavenumber = 29979.2458;
// k/hc in cm-1 per K.
const double KCM = 1.380649e-23 / (6.62607015e-34 * 2.99792458e10);

const char* kProject = R"(<?xml version="1.0"?>
<Mixture Version="ORVANTE 11.0.0" Name="CO">
  <Species Name="CO">
    <LinearMolecule Name="12C16O" Jmax="120">
      <LinearManifold Name="X" Initial="True">
        <Linear Name="X1Sigma+">
          <Parameter Name="B" Value="1.922528"/>
          <Parameter Name="D" Value="6.121E-6"/>
        </Linear>
      </LinearManifold>
      <TransitionMoments Bra="X" Ket="X">
        <SphericalTransitionMoment Component="0" Bra="X1Sigma+" Ket="X1Sigma+">
          <Parameter Name="Strength" Value="0.1098"/>
        </SphericalTransitionMoment>
      </TransitionMoments>
    </LinearMolecule>
  </Species>
</Mixture>
)";

double Energy(int32_t J) {
  return B * J * (J + 1) - D * std::pow(J * (J + 1.0), 2);
}

double PartitionSum() {
  double q = 0;
  for (int32_t J = 0; J <= JMAX; ++J)
    q += (2 * J + 1) * std::exp(-Energy(J) / (KCM * T));
  return q;
}

// R(J): the Hoenl-London factor J + 1 with the dipole squared over 3, times
// the population difference of the two levels over the partition sum.
double LogIntensity(int32_t J) {
  const double s = MU * MU * (J + 1) / 3;
  const double i = s * (std::exp(-Energy(J) / (KCM * T)) - std::exp(-Energy(J + 1) / (KCM * T))) /
                   PartitionSum();
  return std::log10(i);
}

struct TCatLine {
  double Frequency = 0, Uncertainty = 0.001, LogI = 0, ELower = 0;
  int32_t Tag = 28503, Q = 1, H = 0;
  std::vector<int32_t> Upper, Lower;
  std::string Text() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%13.4f%8.4f%8.4f%2d%10.4f%3d%7d%4d", Frequency, Uncertainty,
                  LogI, 3, ELower, 2 * (Upper.empty() ? 0 : Upper[0]) + 1, Tag,
                  Q * 100 + H * 10 + int32_t(Upper.size()));
    std::string s = buf;
    for (const auto* v : {&Upper, &Lower})
      for (size_t i = 0; i < 6; ++i) {
        if (i < v->size()) {
          std::snprintf(buf, sizeof buf, "%2d", (*v)[i]);
          s += buf;
        } else {
          s += "  ";
        }
      }
    return s;
  }
};

// The line J + 1 <- J from the closed forms: 2B(J+1) - 4D(J+1)^3 in MHz.
TCatLine R(int32_t J) {
  TCatLine l;
  l.Frequency = (2 * B * (J + 1) - 4 * D * std::pow(J + 1, 3)) * MHzPerWavenumber;
  l.LogI = LogIntensity(J);
  l.ELower = Energy(J);
  l.Upper = {J + 1};
  l.Lower = {J};
  return l;
}

std::string Catalogue(const std::vector<TCatLine>& lines) {
  std::string s;
  for (const TCatLine& l : lines)
    s += l.Text() + "\n";
  return s;
}

std::vector<TCatLine> Lines(int32_t n) {
  std::vector<TCatLine> v;
  for (int32_t J = 0; J < n; ++J)
    v.push_back(R(J));
  return v;
}

struct TCheckRun {
  TRun Run;
  std::vector<std::string> Log; // the output lines
  int32_t Code() const { return Run.Code; }
  // The number of failure entries ("Line n:").
  int32_t Entries() const {
    int32_t n = 0;
    for (const std::string& l : Log)
      if (l.rfind("Line ", 0) == 0) ++n;
    return n;
  }
  std::string Summary() const { return Log.empty() ? std::string() : Log.back(); }
  // The line that follows the first one starting with `start`.
  bool Has(const std::string& start, std::string* next = nullptr) const {
    for (size_t i = 0; i < Log.size(); ++i)
      if (Log[i].rfind(start, 0) == 0) {
        if (next) *next = i + 1 < Log.size() ? Log[i + 1] : std::string();
        return true;
      }
    return false;
  }
  double Largest() const {
    const std::string s = Summary();
    const size_t p = s.find("Largest Error = ");
    return p == std::string::npos ? -1 : std::stod(s.substr(p + 16));
  }
};

TCheckRun Check(const std::string& catalogue, std::vector<std::string> extra = {},
                const std::vector<std::pair<std::string, std::string>>& more = {}) {
  TTempFolder dir;
  dir.Write("p.ovt", kProject);
  dir.Write("ref.cat", catalogue);
  for (const auto& [name, text] : more)
    dir.Write(name, text);
  std::vector<std::string> words = {"--testjplcat", "p.ovt", "ref.cat", "--np", "0"};
  words.insert(words.end(), extra.begin(), extra.end());
  TCheckRun r;
  r.Run = RunCli(dir, words, true);
  size_t p = 0;
  const std::string& out = r.Run.Out;
  while (p < out.size()) {
    size_t e = out.find('\n', p);
    if (e == std::string::npos) e = out.size();
    r.Log.push_back(out.substr(p, e - p));
    p = e + 1;
  }
  return r;
}

} // namespace

TEST(JPLCatCheck, TheClosedFormCataloguePasses) {
  const TCheckRun r = Check(Catalogue(Lines(20)));
  EXPECT_EQ(r.Code(), 0) << r.Run.Out;
  EXPECT_EQ(r.Summary().rfind("OK (   20)", 0), 0u) << r.Run.Out;
  EXPECT_EQ(r.Entries(), 0) << r.Run.Out;
  // Only the rounding of the fixed columns is left.
  EXPECT_LT(r.Largest(), 1e-4) << r.Run.Out;
}

TEST(JPLCatCheck, EachDisagreementIsOneEntryFollowedByTheLine) {
  std::vector<TCatLine> lines = Lines(20);
  lines[2].Frequency += 0.01; // line 3
  lines[4].ELower += 0.01;    // line 5
  lines[7].LogI += 0.01;      // line 8
  const std::string text = Catalogue(lines);
  const TCheckRun r = Check(text);
  EXPECT_EQ(r.Code(), 1) << r.Run.Out;
  std::string next;
  ASSERT_TRUE(r.Has("Line 3:Frequency out of tolerance: ", &next)) << r.Run.Out;
  EXPECT_EQ(next, lines[2].Text());
  ASSERT_TRUE(r.Has("Line 5:E\" out of tolerance: ", &next)) << r.Run.Out;
  EXPECT_EQ(next, lines[4].Text());
  // After a failed E" the line's frequency and intensity are not compared.
  EXPECT_EQ(r.Entries(), 3) << r.Run.Out;
  EXPECT_TRUE(r.Has("Line 8:(Ratio = ")) << r.Run.Out;
  EXPECT_EQ(r.Summary().rfind("3 failure(s) out of 20", 0), 0u) << r.Run.Out;
  EXPECT_NEAR(r.Largest(), 0.01, 2e-4) << r.Run.Out;
}

TEST(JPLCatCheck, LowerEnergiesOffsetAndSkipped) {
  std::vector<TCatLine> lines = Lines(10);
  lines[4].ELower += 0.01;
  {
    const TCheckRun r = Check(Catalogue(lines), {"--skipelowercheck"});
    EXPECT_EQ(r.Code(), 0) << r.Run.Out;
    EXPECT_EQ(r.Summary().rfind("OK (   10)", 0), 0u) << r.Run.Out;
  }
  // Only E" is dropped: the frequency and intensity are still compared.
  {
    std::vector<TCatLine> more = lines;
    more[6].Frequency += 0.01;
    more[8].LogI += 0.01;
    const TCheckRun r = Check(Catalogue(more), {"--skipelowercheck"});
    EXPECT_EQ(r.Code(), 1);
    EXPECT_TRUE(r.Has("Line 7:Frequency out of tolerance: ")) << r.Run.Out;
    EXPECT_TRUE(r.Has("Line 9:(Ratio = ")) << r.Run.Out;
    EXPECT_EQ(r.Entries(), 2) << r.Run.Out;
  }
  // A catalogue whose energies count from 12.5 cm-1 below the model's.
  for (TCatLine& l : lines)
    l.ELower = Energy(l.Lower[0]) + 12.5;
  {
    const TCheckRun r = Check(Catalogue(lines), {"--offset", "12.5"});
    EXPECT_EQ(r.Code(), 0) << r.Run.Out;
  }
  {
    const TCheckRun r = Check(Catalogue(lines));
    EXPECT_EQ(r.Code(), 1);
    EXPECT_EQ(r.Entries(), 10) << r.Run.Out;
    EXPECT_TRUE(r.Has("Line 1:E\" out of tolerance: 12.5 0 12.5 ")) << r.Run.Out;
  }
  // The other sign is no match.
  {
    const TCheckRun r = Check(Catalogue(lines), {"--offset", "-12.5"});
    EXPECT_EQ(r.Code(), 1);
    EXPECT_EQ(r.Entries(), 10) << r.Run.Out;
  }
}

TEST(JPLCatCheck, EqualConsecutiveLinesAreOneTransition) {
  // Each transition written twice with half its intensity: one tried line.
  std::vector<TCatLine> lines;
  for (TCatLine l : Lines(6)) {
    l.LogI -= std::log10(2.0);
    lines.push_back(l);
    lines.push_back(l);
  }
  {
    const TCheckRun r = Check(Catalogue(lines));
    EXPECT_EQ(r.Code(), 0) << r.Run.Out;
    EXPECT_EQ(r.Summary().rfind("OK (    6)", 0), 0u) << r.Run.Out;
  }
  // A third equal line stands alone, with half the intensity.
  lines.insert(lines.begin() + 2, lines[1]);
  const TCheckRun r = Check(Catalogue(lines));
  EXPECT_EQ(r.Code(), 1);
  EXPECT_EQ(r.Entries(), 1) << r.Run.Out;
  EXPECT_TRUE(r.Has("Line 3:(Ratio = 0.5") || r.Has("Line 3:(Ratio = 0.4999") ||
              r.Has("Line 3:(Ratio = 0.5000"))
      << r.Run.Out;
  EXPECT_EQ(r.Summary().rfind("1 failure(s) out of 7", 0), 0u) << r.Run.Out;
}

TEST(JPLCatCheck, HalfIntegerFlagsHalveTheQuanta) {
  // The flag makes the written 3 <- 2 stand for 5/2 <- 3/2, which a
  // singlet rotor has not: the line is refused, not matched to 3 <- 2.
  std::vector<TCatLine> lines = Lines(4);
  lines[2].H = 1;
  const TCheckRun r = Check(Catalogue(lines));
  EXPECT_EQ(r.Code(), 1);
  EXPECT_TRUE(r.Has("Line 3:Quantum number assignment")) << r.Run.Out;
  EXPECT_EQ(r.Entries(), 1) << r.Run.Out;
  // The flag of a quantum beyond the ones used does nothing.
  lines[2].H = 2;
  const TCheckRun ok = Check(Catalogue(lines));
  EXPECT_EQ(ok.Code(), 0) << ok.Run.Out;
}

TEST(JPLCatCheck, MeasuredLinesWithinThreeUncertaintiesPass) {
  std::vector<TCatLine> lines = Lines(8);
  // Measured (negative tag): 2.5 uncertainties off passes and leaves the
  // largest difference alone.
  lines[3].Tag = -28503;
  lines[3].Uncertainty = 0.004;
  lines[3].Frequency += 0.01;
  {
    const TCheckRun r = Check(Catalogue(lines));
    EXPECT_EQ(r.Code(), 0) << r.Run.Out;
    EXPECT_LT(r.Largest(), 1e-4) << r.Run.Out;
  }
  lines[3].Frequency += 0.003; // 3.25 uncertainties
  const TCheckRun r = Check(Catalogue(lines));
  EXPECT_EQ(r.Code(), 1);
  EXPECT_TRUE(r.Has("Line 4:Frequency out of tolerance: ")) << r.Run.Out;
  EXPECT_LT(r.Largest(), 1e-4) << r.Run.Out;
}

TEST(JPLCatCheck, ACalculatedIntensityOfZeroFails) {
  // 3 <- 3 is no line of a singlet rotor: position 0, intensity 0.
  std::vector<TCatLine> lines = Lines(3);
  TCatLine q;
  q.Frequency = 0;
  q.LogI = -5;
  q.ELower = Energy(3);
  q.Upper = {3};
  q.Lower = {3};
  lines.push_back(q);
  const TCheckRun r = Check(Catalogue(lines));
  EXPECT_EQ(r.Code(), 1);
  EXPECT_TRUE(r.Has("Line 4:(Calculated = 0) Intensity out of tolerance: -5 -1000 995 "))
      << r.Run.Out;
  EXPECT_NEAR(r.Largest(), 995, 1e-9) << r.Run.Out;
}

TEST(JPLCatCheck, ControlLinesStopMapsAndInclude) {
  const std::vector<TCatLine> lines = Lines(6);
  // "stop" ends the check; what follows is not read.
  {
    const std::string text = lines[0].Text() + "\n# a comment\n" + lines[1].Text() +
                             "\nstop\nnonsense\n" + lines[2].Text() + "\n";
    const TCheckRun r = Check(text);
    EXPECT_EQ(r.Code(), 0) << r.Run.Out;
    EXPECT_EQ(r.Summary().rfind("OK (    2)", 0), 0u) << r.Run.Out;
  }
  // Any other line that is no catalogue line fails.
  {
    const TCheckRun r = Check(lines[0].Text() + "\nnonsense\n");
    EXPECT_EQ(r.Code(), 1);
    EXPECT_TRUE(r.Has("Line 2:Bad line:")) << r.Run.Out;
  }
  // An include goes on with the named file and says what it leaves out.
  {
    const std::string text = lines[0].Text() + "\ninclude more.cat\n" + lines[1].Text() + "\n\n" +
                             lines[2].Text() + "\n";
    const TCheckRun r =
        Check(text, {}, {{"more.cat", lines[3].Text() + "\n" + lines[4].Text() + "\n"}});
    EXPECT_EQ(r.Code(), 0) << r.Run.Out;
    EXPECT_TRUE(r.Has("2 lines after include not checked")) << r.Run.Out;
    EXPECT_EQ(r.Summary().rfind("OK (    3)", 0), 0u) << r.Run.Out;
  }
  // A state number (format 12: N, state) read through the maps; a map line
  // that names a state the manifold lacks makes the lines fail.
  {
    std::vector<TCatLine> numbered = Lines(3);
    for (TCatLine& l : numbered) {
      l.Q = 12;
      l.Upper.push_back(0);
      l.Lower.push_back(0);
    }
    const TCheckRun ok = Check(Catalogue(numbered));
    EXPECT_EQ(ok.Code(), 0) << ok.Run.Out;
    const TCheckRun r = Check(numbered[0].Text() + "\nMapUpper 0 5\n" + numbered[1].Text() +
                              "\nMapLower 0 0\n" + numbered[2].Text() + "\n");
    EXPECT_EQ(r.Code(), 1);
    EXPECT_TRUE(r.Has("Requested State 5 but only 1 available")) << r.Run.Out;
    EXPECT_TRUE(r.Has("Line 3:Quantum number assignment")) << r.Run.Out;
    EXPECT_TRUE(r.Has("Line 5:Quantum number assignment")) << r.Run.Out;
    EXPECT_EQ(r.Entries(), 2) << r.Run.Out;
  }
}

TEST(JPLCatCheck, LevelsTheLabelSearchDoesNotFindAreNotCalledTooLarge) {
  // A colon in the state's name confuses the label search of the levels.
  std::string project = kProject;
  for (size_t p; (p = project.find("X1Sigma+")) != std::string::npos;)
    project.replace(p, 8, "a:b");
  TTempFolder dir;
  dir.Write("p.ovt", project);
  dir.Write("ref.cat", Catalogue(Lines(1)));
  const TRun r = RunCli(dir, {"--testjplcat", "p.ovt", "ref.cat", "--np", "0"}, true);
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Out.find("Line 1:Upper eigenvalue (0) not found\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Line 1:Lower eigenvalue (0) not found\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("eigenvalue (0) >"), std::string::npos) << r.Out;
}

TEST(JPLCatCheck, MaskedSearchIgnoresTheMaskedQuanta) {
  // The masked search reads the calculated labels as plain numbers: the
  // parity letters are not shown. Format 12 (N, state number), a third
  // quantum that the model has no place for.
  std::string project = kProject;
  project.replace(project.find("Jmax=\"120\""), 10, "Jmax=\"120\" Showef=\"False\"");
  std::vector<TCatLine> lines = Lines(6);
  for (TCatLine& l : lines) {
    l.Q = 12;
    l.Upper.insert(l.Upper.end(), {0, 7});
    l.Lower.insert(l.Lower.end(), {0, 7});
  }
  auto run = [&](const std::string& text, std::vector<std::string> extra) {
    TTempFolder dir;
    dir.Write("p.ovt", project);
    dir.Write("ref.cat", text);
    std::vector<std::string> words = {"--testjplcat", "p.ovt", "ref.cat", "--np", "0"};
    words.insert(words.end(), extra.begin(), extra.end());
    return RunCli(dir, words, true);
  };
  {
    const TRun r = run(Catalogue(lines), {"--QNOmask", "4"});
    EXPECT_EQ(r.Code, 0) << r.Out;
    EXPECT_NE(r.Out.find("OK (    6)"), std::string::npos) << r.Out;
  }
  {
    const TRun r = run(Catalogue(lines), {"--QNOmask", "8"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("Line 1:Can't find line"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("6 failure(s) out of 6"), std::string::npos) << r.Out;
  }
  // The offset means in the search what it means in the direct check:
  // catalogue energy = model energy + offset.
  for (TCatLine& l : lines)
    l.ELower += 12.5;
  {
    const TRun r = run(Catalogue(lines), {"--QNOmask", "4", "--offset", "12.5"});
    EXPECT_EQ(r.Code, 0) << r.Out;
    const TRun d = run(Catalogue(lines), {"--QNOmask", "4", "--offset", "-12.5"});
    EXPECT_EQ(d.Code, 1) << d.Out;
  }
  // Map entries below 2000 name states of the line's own manifold: state
  // number 1 of the catalogue is the model's only state.
  for (TCatLine& l : lines) {
    l.ELower -= 12.5;
    l.Upper[1] = l.Lower[1] = 1;
  }
  const std::string maps = "MapUpper 0 7\nMapUpper 1 0\nMapLower 0 7\nMapLower 1 0\n";
  {
    const TRun r = run(maps + Catalogue(lines), {"--QNOmask", "4"});
    EXPECT_EQ(r.Code, 0) << r.Out;
    EXPECT_NE(r.Out.find("OK (    6)"), std::string::npos) << r.Out;
  }
}

namespace {

// Methyl fluoride as in the samples: a prolate C3v top, J <= 60 (doubled
// setting 120), so that the partition sum has converged.
const char* kTopProject = R"(<?xml version="1.0"?>
<Mixture Version="ORVANTE 11.0.0" Name="CH3F">
  <Species Name="CH3F">
    <SymmetricMolecule Name="12CH3F" Jmax="120" PointGroup="C3v">
      <SymmetricManifold Name="X" Initial="True">
        <SymmetricTop Name="X1A1">
          <Parameter Name="B" Value="0.851794"/>
          <Parameter Name="C" Value="5.182"/>
          <Parameter Name="DJ" Value="2.008E-6"/>
          <Parameter Name="DJK" Value="1.4667E-5"/>
        </SymmetricTop>
      </SymmetricManifold>
      <TransitionMoments Bra="X" Ket="X">
        <SphericalTransitionMoment Component="0" Bra="X1A1" Ket="X1A1">
          <Parameter Name="Strength" Value="1.8585"/>
        </SphericalTransitionMoment>
      </TransitionMoments>
    </SymmetricMolecule>
  </Species>
</Mixture>
)";

constexpr double TB = 0.851794, TA = 5.182, TDJ = 2.008e-6, TDJK = 1.4667e-5, TMU = 1.8585;

double TopEnergy(int32_t J, int32_t K) {
  const double j = J * (J + 1.0);
  return TB * j + (TA - TB) * K * K - TDJ * j * j - TDJK * j * K * K;
}

// The weight of the levels of one J and |K| from the spins of the three
// protons: 4 for K = 0, 8 for K = 3n (A1 and A2), 4 for the E pair; in
// units of 4.
double SpinWeight(int32_t K) {
  return K == 0 || K % 3 != 0 ? 1 : 2;
}

double TopPartitionSum() {
  double q = 0;
  for (int32_t J = 0; J <= 60; ++J)
    for (int32_t K = 0; K <= J; ++K)
      q += SpinWeight(K) * (2 * J + 1) * std::exp(-TopEnergy(J, K) / (KCM * T));
  return q;
}

// J + 1 <- J at K: nu = 2B(J+1) - 4DJ(J+1)^3 - 2DJK(J+1)K^2, the Hoenl-
// London factor ((J+1)^2 - K^2)/(J+1).
TCatLine TopR(int32_t J, int32_t K, double q) {
  TCatLine l;
  l.Frequency = (2 * TB * (J + 1) - 4 * TDJ * std::pow(J + 1, 3) - 2 * TDJK * (J + 1) * K * K) *
                MHzPerWavenumber;
  const double s = TMU * TMU * ((J + 1.0) * (J + 1) - K * K) / (3 * (J + 1)) * SpinWeight(K);
  l.LogI = std::log10(
      s * (std::exp(-TopEnergy(J, K) / (KCM * T)) - std::exp(-TopEnergy(J + 1, K) / (KCM * T))) /
      q);
  l.ELower = TopEnergy(J, K);
  l.Q = 2;
  l.Tag = 34001;
  l.Upper = {J + 1, K};
  l.Lower = {J, K};
  return l;
}

} // namespace

TEST(JPLCatCheck, SymmetricTopFromItsClosedForms) {
  const double q = TopPartitionSum();
  // K = 3n > 0: the A1 and A2 levels, written as two equal lines of half
  // the intensity each.
  std::string text;
  int32_t n = 0, pairs = 0;
  for (int32_t J = 0; J < 8; ++J)
    for (int32_t K = 0; K <= J; ++K, ++n) {
      TCatLine l = TopR(J, K, q);
      if (K > 0 && K % 3 == 0) {
        l.LogI -= std::log10(2.0);
        text += l.Text() + "\n";
        ++pairs;
      }
      text += l.Text() + "\n";
    }
  TTempFolder dir;
  dir.Write("p.ovt", kTopProject);
  dir.Write("ref.cat", text);
  dir.Write("b.cat", "DoubleABlevels \n" + text);
  // A pair is one line of both levels: the model's level is one of them,
  // and is doubled for the comparison only when asked.
  const TRun ok =
      RunCli(dir, {"--testjplcat", "p.ovt", "ref.cat", "--np", "0", "--doubleablevels"}, true);
  EXPECT_EQ(ok.Code, 0) << ok.Out;
  EXPECT_NE(ok.Out.find("OK (   " + std::to_string(n) + ")"), std::string::npos) << ok.Out;
  const TRun ctl = RunCli(dir, {"--testjplcat", "p.ovt", "b.cat", "--np", "0"}, true);
  EXPECT_EQ(ctl.Code, 0) << ctl.Out;
  const TRun single = RunCli(dir, {"--testjplcat", "p.ovt", "ref.cat", "--np", "0"}, true);
  EXPECT_EQ(single.Code, 1);
  EXPECT_NE(single.Out.find(std::to_string(pairs) + " failure(s) out of " + std::to_string(n)),
            std::string::npos)
      << single.Out;
  EXPECT_NE(single.Out.find("(Ratio = 2"), std::string::npos) << single.Out;
}

TEST(JPLCatCheck, AMapIndexBeyondAnyStateNumberEndsTheCheck) {
  const TCheckRun r = Check("MapUpper 100000000 0\n" + Catalogue(Lines(2)));
  EXPECT_EQ(r.Code(), 1);
  EXPECT_NE(r.Run.Out.find("Bad map index:100000000"), std::string::npos) << r.Run.Out;
}

TEST(JPLCatCheck, WithoutTransitionMomentsEachLineSaysSo) {
  std::string project = kProject;
  project.erase(project.find("      <TransitionMoments"),
                project.find("    </LinearMolecule>") - project.find("      <TransitionMoments"));
  TTempFolder dir;
  dir.Write("p.ovt", project);
  dir.Write("ref.cat", Catalogue(Lines(2)));
  const TRun r = RunCli(dir, {"--testjplcat", "p.ovt", "ref.cat", "--np", "0"}, true);
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Out.find("Line 2:Transition moment not found for "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("2 failure(s) out of 2"), std::string::npos) << r.Out;
}

// Estimated errors are compared only where the project shows them: without
// "ShowEstUnc" no derivatives are made and every error would be taken as 0.
// With it, the error of R(J) is the closed form of the fitted B and D with
// their correlation: dnu/dB = 2(J+1), dnu/dD = -4(J+1)^3.
TEST(JPLCatCheck, EstimatedErrorsOnlyWhereTheProjectShowsThem) {
  constexpr double sB = 1e-3, sD = 1e-7, rho = 0.5;
  auto project = [&](bool show) {
    std::string p = kProject;
    auto put = [&](const std::string& what, const std::string& with) {
      const size_t at = p.find(what);
      ASSERT_NE(at, std::string::npos) << what;
      p.replace(at, what.size(), with);
    };
    put("Value=\"1.922528\"", "Value=\"1.922528\" Float=\"true\" StdDev=\"1E-3\"");
    put("Value=\"6.121E-6\"", "Value=\"6.121E-6\" Float=\"true\" StdDev=\"1E-7\"");
    put("  </Species>\n",
        "  </Species>\n  <Correlations>\n    <Correlation Row=\"CO.12C16O.X.X1Sigma+.D\" "
        "Col=\"CO.12C16O.X.X1Sigma+.B\" Value=\"0.5\"/>\n  </Correlations>\n");
    if (show) put("Name=\"CO\">\n  <Species", "Name=\"CO\" ShowEstUnc=\"True\">\n  <Species");
    return p;
  };
  std::vector<TCatLine> lines = Lines(8);
  for (TCatLine& l : lines) {
    const double a = 2.0 * (l.Upper[0]), b = -4.0 * std::pow(l.Upper[0], 3);
    l.Uncertainty = std::sqrt(a * a * sB * sB + b * b * sD * sD + 2 * a * b * sB * sD * rho);
  }
  // Without the flag even a wrong error passes.
  std::vector<TCatLine> wrong = lines;
  wrong[5].Uncertainty += 0.01;
  {
    const TCheckRun r = Check(Catalogue(wrong), {}, {{"p.ovt", project(false)}});
    EXPECT_EQ(r.Code(), 0) << r.Run.Out;
    EXPECT_EQ(r.Entries(), 0) << r.Run.Out;
  }
  {
    const TCheckRun r = Check(Catalogue(lines), {}, {{"p.ovt", project(true)}});
    EXPECT_EQ(r.Code(), 0) << r.Run.Out;
    EXPECT_EQ(r.Entries(), 0) << r.Run.Out;
  }
  const TCheckRun r = Check(Catalogue(wrong), {}, {{"p.ovt", project(true)}});
  EXPECT_EQ(r.Code(), 1) << r.Run.Out;
  EXPECT_TRUE(r.Has("Line 6:Est Err out of tolerance: ")) << r.Run.Out;
  EXPECT_EQ(r.Entries(), 1) << r.Run.Out;
}
