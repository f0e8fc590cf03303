// The catalogue check in-process: its default map of a symmetric-top
// manifold, and cut and mutated catalogues that must be reported, never
// crash or hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "orvante/app/CheckJPLCat.h"
#include "orvante/import/JPLCat.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

TEST(JPLCatCheckMap, SymmetricTopDefaultMap) {
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TSymmetricMolecule>(species);
  mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
  auto* m = TMNode::New<TSymmetricManifold>(mol);
  m->SetName("X");
  auto* plain = TMNode::New<TSymmetricManifold>(mol);
  plain->SetName("Y");
  int32_t n = 0;
  for (const char* sym : {"A1", "E", "A2"}) {
    auto* s = TMNode::New<TSymmetricTop>(m);
    s->SetName("S" + std::to_string(n++));
    s->SetSettingFromStr(TSymmetricTop::sSymmetry, sym);
  }
  TMNode::New<TSymmetricTop>(plain)->SetName("P");
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  EXPECT_EQ(JPLCat::MakeDefaultMap(m), (TIntegerArray{0, 0, 1, 1001, 2}));
  EXPECT_TRUE(JPLCat::MakeDefaultMap(plain).empty());
}

TEST(JPLCatCheckFuzz, CutAndMutatedCataloguesAreReported) {
  const std::string project = R"(<?xml version="1.0"?>
<Mixture Version="ORVANTE 11.0.0" Name="CO">
  <Species Name="CO">
    <LinearMolecule Name="12C16O" Jmax="40" Showef="False">
      <LinearManifold Name="X" Initial="True">
        <Linear Name="0">
          <Parameter Name="B" Value="1.922528"/>
          <Parameter Name="D" Value="6.121E-6"/>
        </Linear>
      </LinearManifold>
      <TransitionMoments Bra="X" Ket="X">
        <SphericalTransitionMoment Component="0" Bra="0" Ket="0">
          <Parameter Name="Strength" Value="0.1098"/>
        </SphericalTransitionMoment>
      </TransitionMoments>
    </LinearMolecule>
  </Species>
</Mixture>
)";
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  {
    TMemoryStream ms(project);
    TTextStream ts(&ms);
    mix->LoadFromStream(ts, "p.ovt", true);
  }
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  // Lines of both forms (N alone, N and state number), a pair, control lines.
  auto cat = [](double f, double logI, double el, int32_t tag, int32_t fmt, const char* quanta) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%13.4f%8.4f%8.4f%2d%10.4f%3d%7d%4d%s", f, 0.001, logI, 3, el, 3,
                  tag, fmt, quanta);
    return std::string(buf) + "\n";
  };
  const std::string a = cat(115271.2, -5, 0, 28503, 101, " 1           0          ");
  const std::string fixture =
      a + a + "MapUpper 0 0.0\nMapLower 0 0\nDoubleABlevels \n# comment\n" +
      cat(230538.0, -4.6, 3.845, 28503, 1202, " 2 0         1 0        ") +
      cat(345795.9, -4.4, 11.5349, -28503, 101, " 3           2          ") + "stop\n";
  {
    // The whole fixture is checked line by line (its values are not the model's).
    TMemoryStream ms(fixture);
    TTextStream ts(&ms);
    int32_t tried = 0, failures = 0;
    LogCapture log;
    JPLCat::CheckJPLCatFile(mix.get(), ts, tried, 1e-4, failures, 0, false, false, 0);
    EXPECT_EQ(tried, 3) << log.Text();
    EXPECT_GT(failures, 0) << log.Text();
  }
  std::mt19937 rng(4313);
  int64_t examined = 0;
  for (int32_t k = 0; k < 2000; ++k) {
    std::string t = fixture.substr(0, rng() % (fixture.size() + 1));
    const int32_t changes = int32_t(rng() % 8);
    for (int32_t c = 0; c < changes && !t.empty(); ++c)
      t[rng() % t.size()] = char(rng() % 256);
    // The included files of a mutated line are not what is tried here.
    if (t.find("include ") != std::string::npos) continue;
    TMemoryStream ms(t);
    TTextStream ts(&ms);
    int32_t tried = 0, failures = 0;
    LogCapture quiet;
    try {
      JPLCat::CheckJPLCatFile(mix.get(), ts, tried, 1e-4, failures, 0, false, false,
                              k % 5 == 0 ? 4 : 0);
    } catch (const std::exception&) {
      // A bad map line ends the check with its message.
    }
    EXPECT_LE(failures, tried + 20) << k;
    examined += tried;
  }
  // Most variants keep some whole lines: the check itself was reached.
  EXPECT_GT(examined, 1000);
}
