#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lutils/ExpPlotLoader.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/JPLCat.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "utils/Worker.h"

namespace {

// One catalogue line in the fixed 80-column form: F13.4 F8.4 F8.4 I2 F10.4
// I3 I7 I4 (Q, H, NQN) then six upper and six lower I2 quanta (blank unused).
std::string Cat(double f, double err, double logI, double elow, int32_t tag, int32_t q, int32_t h,
                const std::vector<int32_t>& up, const std::vector<int32_t>& lo, int32_t gup = 3) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%13.4f%8.4f%8.4f%2d%10.4f%3d%7d%4d", f, err, logI, 3, elow, gup,
                tag, q * 100 + h * 10 + int32_t(up.size()));
  std::string s = buf;
  for (const auto* v : {&up, &lo})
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

struct TCatModel : TLinearModel {
  TCatModel() {
    X = AddState("X", 0, 0);
    X->SetParameter(TLinear::pB, B);
    X->SetParameter(TLinear::pD, D);
    SetJmax(40);
    EXPECT_EQ(Fixup(), nullptr);
  }
  int32_t Read(const std::string& name, const std::string& text, TObsType type, std::string& log) {
    TMemoryStream ms(text);
    LogCapture capture;
    int32_t warnings = 0;
    const int32_t errors = Obs::AddToObservations(
        Mix.get(), name, warnings, &ms, 0, type, TTakeWeight::tkAll, {TValueTypes::vPosition},
        name.ends_with(".lin") ? Obs::FindReaderClass("spfit") : nullptr, nullptr, name);
    log = capture.Text();
    return errors;
  }
  static constexpr double B = 1.9225, D = 6.1e-6;
  TLinear* X;
};

} // namespace

TEST(JPLCatRegistrations, ExtensionsDirectiveAndLoader) {
  Startup::InitOrvante();
  for (const char* name : {"x.cat", "x.mrg"}) {
    PObsReaderClass c = Obs::ReaderClassForFile(name);
    ASSERT_TRUE(c) << name;
    EXPECT_EQ(c->Name, "jpl") << name;
    TCatModel m;
    EXPECT_TRUE(dynamic_cast<TJPLCatReader*>(c->ForMixture(m.Mix.get()).get())) << name;
  }
  PObsReaderClass spfit = Obs::FindReaderClass("spfit");
  ASSERT_TRUE(spfit);
  TCatModel m;
  std::unique_ptr<TObservationsReader> r = spfit->ForMixture(m.Mix.get());
  EXPECT_TRUE(dynamic_cast<TSPFITReader*>(r.get()) && !dynamic_cast<TJPLCatReader*>(r.get()));
  EXPECT_NE(ExpPlotLoader::PlotLoaderFilter().find("|JPL Line lists|*.cat;*.mrg|"),
            std::string::npos)
      << ExpPlotLoader::PlotLoaderFilter();
}

TEST(JPLCatLine, FieldsAndQuanta) {
  TJPLCatLine c;
  std::string err;
  // Q 14, H 0, NQN 3; three blank pairs between upper and lower quanta.
  const std::string line =
      Cat(115271.2018, 0.0005, -5.0105, 0, -28503, 14, 0, {5, 2, 3}, {6, 1, 4});
  ASSERT_TRUE(JPLCat::LoadLine(line, c, err)) << err;
  EXPECT_DOUBLE_EQ(c.Frequency, 115271.2018);
  EXPECT_DOUBLE_EQ(c.LogIntensity, -5.0105);
  EXPECT_EQ(c.Tag, -28503);
  EXPECT_EQ(c.Q, 14);
  EXPECT_EQ(c.NQN, 3);
  JPLCat::AdjustQuantumNumbers(c);
  EXPECT_EQ(std::vector<int32_t>(c.UpperQuanta, c.UpperQuanta + 3),
            (std::vector<int32_t>{10, 4, 6}));
  EXPECT_EQ(std::vector<int32_t>(c.LowerQuanta, c.LowerQuanta + 3),
            (std::vector<int32_t>{12, 2, 8}));
  // H 5: first and last quanta are half-integers.
  ASSERT_TRUE(JPLCat::LoadLine(Cat(1, 0, 0, 0, 1, 14, 5, {3, 0, 2}, {3, 0, 2}), c, err));
  JPLCat::AdjustQuantumNumbers(c);
  EXPECT_EQ(std::vector<int32_t>(c.UpperQuanta, c.UpperQuanta + 3),
            (std::vector<int32_t>{5, 0, 3}));

  // Lettered and sign fields.
  std::string coded = Cat(1, 0, 0, 0, 1, 1, 0, {0, 0, 0}, {0, 0, 0});
  coded.replace(55, 6, "A3b3 +");
  ASSERT_TRUE(JPLCat::LoadLine(coded, c, err)) << err;
  EXPECT_EQ(c.UpperQuanta[0], 103);
  EXPECT_EQ(c.UpperQuanta[1], -23);
  EXPECT_EQ(c.UpperQuanta[2], 1);
  std::string minus = coded;
  minus.replace(67, 2, "-1");
  ASSERT_TRUE(JPLCat::LoadLine(minus, c, err)) << err;
  EXPECT_EQ(c.LowerQuanta[0], -1);
  // Plain digits and the general integer reader give the same values; a
  // hexadecimal field is no quantum number.
  for (const auto& [field, q] : std::vector<std::pair<std::string, int32_t>>{
           {"+3", 3}, {"-0", 0}, {"07", 7}, {" 9", 9}, {"-9", -9}}) {
    std::string plain = coded;
    plain.replace(55, 2, field);
    ASSERT_TRUE(JPLCat::LoadLine(plain, c, err)) << field << err;
    EXPECT_EQ(c.UpperQuanta[0], q) << field;
  }
  std::string hex = coded;
  hex.replace(55, 2, "$1");
  EXPECT_FALSE(JPLCat::LoadLine(hex, c, err));
  std::string bad = coded;
  bad.replace(55, 2, "x1");
  EXPECT_FALSE(JPLCat::LoadLine(bad, c, err));
  EXPECT_EQ(err, "Number not recognized:x1");
  // No catalogue line, and no message: NQN 0, blank frequency, text.
  for (std::string s :
       {Cat(1, 0, 0, 0, 1, 1, 0, {}, {}), std::string(80, ' '), std::string("comment line")}) {
    EXPECT_FALSE(JPLCat::LoadLine(s, c, err)) << s;
    EXPECT_EQ(err, "") << s;
  }
  // A blank frequency field: no catalogue line, whatever follows.
  std::string noFrequency = line;
  noFrequency.replace(0, 13, std::string(13, ' '));
  EXPECT_FALSE(JPLCat::LoadLine(noFrequency, c, err));
  EXPECT_EQ(err, "");
  // Blank quanta would read as 0: the line is refused, saying why.
  EXPECT_FALSE(JPLCat::LoadLine(line.substr(0, 62), c, err));
  EXPECT_EQ(err, "Lower quantum numbers blank (0 of 3 given)");
  EXPECT_FALSE(JPLCat::LoadLine(line.substr(0, 70), c, err));
  EXPECT_EQ(err, "Lower quantum numbers blank (1 of 3 given)");
  std::string noUpper = line;
  noUpper.replace(57, 2, "  ");
  EXPECT_FALSE(JPLCat::LoadLine(noUpper, c, err));
  EXPECT_EQ(err, "Upper quantum numbers blank (2 of 3 given)");
  // Degeneracies above 999 carry a letter for the hundreds from 10 on.
  for (const auto& [field, g] : std::vector<std::pair<std::string, int32_t>>{
           {"999", 999}, {"A00", 1000}, {"A95", 1095}, {"B01", 1101}, {"Z99", 3599}}) {
    std::string coded = line;
    coded.replace(41, 3, field);
    ASSERT_TRUE(JPLCat::LoadLine(coded, c, err)) << field << err;
    EXPECT_EQ(c.UpperDegeneracy, g) << field;
    EXPECT_EQ(c.Tag, -28503) << field;
  }
  std::string badG = line;
  badG.replace(41, 3, "A9x");
  EXPECT_FALSE(JPLCat::LoadLine(badG, c, err));
  EXPECT_NE(err, "");
  // Same transition: columns 45-79 alone decide.
  const std::string other = Cat(999, 1, -3, 7, -28503, 14, 0, {5, 2, 3}, {6, 1, 4});
  EXPECT_TRUE(JPLCat::SameQuantumNumbers(line, other + "   "));
  EXPECT_FALSE(
      JPLCat::SameQuantumNumbers(line, Cat(999, 1, -3, 7, 28503, 14, 0, {5, 2, 3}, {6, 1, 4})));
}

TEST(JPLCatLoader, SticksPairsAndRejectedLines) {
  const std::string a = Cat(1000.5, 0.01, -3, 0, 28503, 1, 0, {1}, {0});
  const std::string b = Cat(2000.25, 0.01, -2.5, 3.8, 28503, 1, 0, {2}, {1});
  std::string bad = b;
  bad.replace(55, 2, "x1");
  // a, its pair (doubled), a third equal (new point), a bad line, b.
  const std::string text = a + "\r\n" + a + "\r\n" + a + "\r\n" + bad + "\r\n" + b + "\r\n";
  for (const char* name : {"x.cat", "x.mrg"}) {
    TMemoryStream ms(text);
    TInteractivePlotLoaderConnector c(nullptr, name);
    TJPLCatLoader loader(c, ms, name, TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
    LogCapture log;
    ASSERT_TRUE(loader.DoLoad(Worker::Log(), false)) << name << log.Text();
    EXPECT_TRUE(c.LineList);
    EXPECT_EQ(c.Units, TResonanceUnits::MHz);
    EXPECT_EQ(c.IntensityUnits, TIntensityUnits::nm2MHzperMolecule);
    EXPECT_EQ(c.Scale, 1.0);
    ASSERT_EQ(c.Data[0].size(), 3u);
    EXPECT_DOUBLE_EQ(c.Data[0][0], 1000.5);
    EXPECT_NEAR(c.Data[1][0], 2e-3, 1e-15);
    EXPECT_NEAR(c.Data[1][1], 1e-3, 1e-15);
    EXPECT_DOUBLE_EQ(c.Data[0][2], 2000.25);
    EXPECT_NEAR(c.Data[1][2], std::pow(10.0, -2.5), 1e-15);
    EXPECT_NE(log.Text().find("Number not recognized:x1 on line 4"), std::string::npos)
        << log.Text();
  }
  TMemoryStream ms(text);
  TInteractivePlotLoaderConnector c(nullptr, "x.txt");
  TJPLCatLoader loader(c, ms, "x.txt", TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
  EXPECT_FALSE(loader.DoLoad(Worker::Log(), false));
}

TEST(JPLCatReader, ObservationsFromACatalogue) {
  TCatModel m;
  // J+1 <- J rotational lines of a 1-Sigma rotor (Q 1: N alone).
  auto line = [&](int32_t J, int32_t tag, double logI) {
    const double f = 2 * TCatModel::B * (J + 1) - 4 * TCatModel::D * std::pow(J + 1, 3);
    const double el = TCatModel::B * J * (J + 1) - TCatModel::D * std::pow(J * (J + 1), 2);
    return Cat(f * 29979.2458, 0.002, logI, el, tag, 1, 0, {J + 1}, {J});
  };
  std::string log;
  Obs::ClearObservations();
  // Every weight taken: predicted lines carry negative ones.
  ASSERT_EQ(m.Read("a.cat", line(0, 28503, -4) + "\n" + line(3, -28503, -3) + "\n",
                   TObsType::obLine, log),
            0)
      << log;
  ASSERT_EQ(Obs::ObservationList().size(), 2u) << log;
  EXPECT_EQ(Obs::ObservationList()[0].UpperJ, 2);
  EXPECT_EQ(Obs::ObservationList()[0].LowerJ, 0);
  EXPECT_EQ(Obs::ObservationList()[1].UpperJ, 8);
  EXPECT_EQ(Obs::ObservationList()[1].LowerJ, 6);
  // A predicted line (positive tag) is marked by a negative uncertainty.
  EXPECT_LT(Obs::ObservationList()[0].Weight, 0);
  EXPECT_GT(Obs::ObservationList()[1].Weight, 0);
  // Stored in the project's cm-1: the closed form to the catalogue's 1e-4 MHz.
  EXPECT_NEAR(Obs::ObservationList()[1].Value, 2 * TCatModel::B * 4 - 4 * TCatModel::D * 64, 1e-8);

  // Intensities: an equal pair is one transition of twice the intensity; a
  // third equal line starts a new one.
  Obs::ClearObservations();
  const std::string l2 = line(2, 28503, -3);
  ASSERT_EQ(m.Read("b.cat", l2 + "\n" + l2 + "\n" + l2 + "\n", TObsType::obIntensity, log), 0)
      << log;
  ASSERT_EQ(Obs::ObservationList().size(), 2u) << log;
  EXPECT_NEAR(Obs::ObservationList()[0].Value, 2e-3, 1e-15);
  EXPECT_NEAR(Obs::ObservationList()[1].Value, 1e-3, 1e-15);

  // Lower energies are read as MHz (E" x 29979.2458) and stored in cm-1.
  Obs::ClearObservations();
  ASSERT_EQ(m.Read("c.cat", line(4, 28503, -3) + "\n", TObsType::obELower, log), 0) << log;
  ASSERT_EQ(Obs::ObservationList().size(), 1u);
  EXPECT_NEAR(Obs::ObservationList()[0].Value,
              std::round((TCatModel::B * 20 - TCatModel::D * 400) * 1e4) / 1e4, 1e-9);

  // A ".mrg" (measured and predicted lines merged) reads the same way.
  Obs::ClearObservations();
  ASSERT_EQ(m.Read("e.mrg", line(1, -28503, -3) + "\n", TObsType::obLine, log), 0) << log;
  ASSERT_EQ(Obs::ObservationList().size(), 1u) << log;
  EXPECT_EQ(Obs::ObservationList()[0].UpperJ, 4);

  // Quanta the model lacks, and an unknown format code, are reported.
  Obs::ClearObservations();
  EXPECT_EQ(m.Read("d.cat", Cat(1, 0, 0, 0, 1, 99, 0, {1}, {0}) + "\n", TObsType::obLine, log), 1);
  EXPECT_NE(log.find("Quantum number format 99 not implemented"), std::string::npos) << log;
  EXPECT_NE(log.find("Bad Quantum numbers"), std::string::npos) << log;
  Obs::ClearObservations();
}

TEST(SPFITReader, FixedAndFreeLines) {
  TCatModel m;
  std::string log;
  auto fixed = [](int32_t up, int32_t lo, const std::string& rest) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%3d%3d", up, lo);
    return std::string(buf) + std::string(30, ' ') + rest;
  };
  const std::string head = "upperstate X\nlowerstate X\n";
  Obs::ClearObservations();
  // Too short, a frequency word starting "/", both silent.
  ASSERT_EQ(m.Read("a.lin",
                   head + fixed(1, 0, "   115271.202  0.005") + "\n" + "  1  0\n" +
                       fixed(2, 1, "  /no frequency") + "\n" + fixed(3, 2, "  3.33564 -0.0001") +
                       "\n",
                   TObsType::obLine, log),
            0)
      << log;
  ASSERT_EQ(Obs::ObservationList().size(), 2u) << log;
  EXPECT_EQ(Obs::ObservationList()[0].UpperJ, 2);
  // The reader's MHz, stored in the project's cm-1.
  EXPECT_NEAR(Obs::ObservationList()[0].Value, 115271.202 / 29979.2458, 1e-12);
  EXPECT_NEAR(Obs::ObservationList()[0].Weight, 0.005 / 29979.2458, 1e-15);
  // Negative uncertainty: the pair is in cm-1 (3.33564 x 29979.2458 MHz).
  EXPECT_EQ(Obs::ObservationList()[1].UpperJ, 6);
  EXPECT_NEAR(Obs::ObservationList()[1].Value, 3.33564, 1e-12);
  EXPECT_NEAR(Obs::ObservationList()[1].Weight, 0.0001, 1e-15);

  Obs::ClearObservations();
  EXPECT_EQ(m.Read("b.lin",
                   head + fixed(1, 0, "  12x.5") + "\n" + "  1 x0" + std::string(30, ' ') + "  5\n",
                   TObsType::obLine, log),
            2);
  EXPECT_NE(log.find("Bad frequency:12x.5"), std::string::npos) << log;
  EXPECT_NE(log.find("Bad integer:x0"), std::string::npos) << log;
  // Two bad fields, or a bad field and a bad frequency, are one report.
  Obs::ClearObservations();
  EXPECT_EQ(
      m.Read("b2.lin", head + " y1 x0" + std::string(30, ' ') + "  7z\n", TObsType::obLine, log), 1)
      << log;
  EXPECT_NE(log.find("Bad integer:y1"), std::string::npos) << log;
  EXPECT_EQ(log.find("Bad integer:x0"), std::string::npos) << log;
  EXPECT_EQ(log.find("Bad frequency"), std::string::npos) << log;

  // Free format with "nqn 1".
  Obs::ClearObservations();
  ASSERT_EQ(m.Read("c.lin", head + "nqn 1\n3 2 345795.99 0.01\n", TObsType::obLine, log), 0) << log;
  ASSERT_EQ(Obs::ObservationList().size(), 1u);
  EXPECT_EQ(Obs::ObservationList()[0].UpperJ, 6);
  EXPECT_NEAR(Obs::ObservationList()[0].Value, 345795.99 / 29979.2458, 1e-12);
  // "nqn 3": N, the state number and J per state, then the frequency; a
  // missing uncertainty is 1 MHz.
  Obs::ClearObservations();
  ASSERT_EQ(m.Read("d.lin", head + "nqn 3\n4 0 4 3 0 3 461040.77\n", TObsType::obLine, log), 0)
      << log;
  ASSERT_EQ(Obs::ObservationList().size(), 1u) << log;
  EXPECT_EQ(Obs::ObservationList()[0].UpperJ, 8);
  EXPECT_EQ(Obs::ObservationList()[0].LowerJ, 6);
  EXPECT_NEAR(Obs::ObservationList()[0].Value, 461040.77 / 29979.2458, 1e-12);
  EXPECT_NEAR(Obs::ObservationList()[0].Weight, 1 / 29979.2458, 1e-15);
  Obs::ClearObservations();
}

TEST(SPFITReader, DoubleAbleVelsHalvesPairedLevelsAlsoInIncludes) {
  // A C3v top: a K = 3 line joins A levels (cyclic label 0) and stands for
  // the pair A1, A2; "doubleablevels" halves its intensity, a K = 1 line
  // (E levels) is left alone. Intensities differ, as equal values read as
  // one blend.
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* mol = TMNode::New<TSymmetricMolecule>(TMNode::New<TSpecies>(mix.get()));
  mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
  mol->SetSetting(TMolecule::sJmax, 20);
  auto* man = TMNode::New<TSymmetricManifold>(mol);
  man->SetName("X");
  man->SetFlag(TManifold::sInitial, true);
  auto* s = TMNode::New<TSymmetricTop>(man);
  s->SetName("V");
  s->SetParameter(TSymmetricTop::pB, 1.0);
  s->SetParameter(TSymmetricTop::pC, 1.5);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  const std::string lines = Cat(100, 0.01, -3, 0, 34001, 2, 0, {5, 3}, {4, 3}) + "\n" +
                            Cat(200, 0.01, -3.5, 0, 34001, 2, 0, {5, 1}, {4, 1}) + "\n";
  TTempFolder dir;
  dir.Write("a.cat", lines);
  dir.Write("b.cat", "doubleablevels\n" + lines);
  dir.Write("c.lin", "doubleablevels\ninclude a.cat\n");
  dir.Write("d.lin", "doubleablevels off\ninclude a.cat\n");
  struct Case {
    const char* file;
    double k3;
  } cases[] = {{"a.cat", 1e-3}, {"b.cat", 5e-4}, {"c.lin", 5e-4}, {"d.lin", 1e-3}};
  for (const Case& c : cases) {
    Obs::ClearObservations();
    LogCapture log;
    int32_t warnings = 0;
    const std::string file = dir.File(c.file);
    ASSERT_EQ(Obs::AddToObservations(
                  mix.get(), file, warnings, nullptr, 0, TObsType::obIntensity, TTakeWeight::tkAll,
                  {TValueTypes::vPosition},
                  file.ends_with(".lin") ? Obs::FindReaderClass("spfit") : nullptr, nullptr, file),
              0)
        << c.file << log.Text();
    ASSERT_EQ(Obs::ObservationList().size(), 2u) << c.file << log.Text();
    EXPECT_NEAR(Obs::ObservationList()[0].Value, c.k3, 1e-15) << c.file;
    EXPECT_NEAR(Obs::ObservationList()[1].Value, std::pow(10.0, -3.5), 1e-15) << c.file;
  }
  Obs::ClearObservations();
}

TEST(SPFITReader, DoubleAbleVelsDirective) {
  TCatModel m;
  TSPFITReader r(m.Mix.get());
  EXPECT_FALSE(r.DoubleAbleVels);
  r.DoubleAbleVels = true;
  TSPFITReader child(&r);
  EXPECT_TRUE(child.DoubleAbleVels);
  TJPLCatReader cat(&r);
  EXPECT_TRUE(cat.DoubleAbleVels);
}

TEST(JPLCatFuzz, CutAndMutatedFilesNeverCrash) {
  TCatModel m;
  // A catalogue, and an SPFIT line file (12 x I3 quanta, frequency,
  // uncertainty, weight) of the same lines.
  std::string cat, lin = "upperstate X\nlowerstate X\n";
  char buf[128];
  for (int32_t J = 0; J < 6; ++J) {
    cat += Cat(1000.0 * (J + 1), 0.01, -3, J, 28503, 1, 0, {J + 1}, {J}) + "\n";
    std::snprintf(buf, sizeof buf, "%3d%3d%30s %14.4f %9.4f %6.2f\n", J + 1, J, "",
                  1000.0 * (J + 1), 0.01, 1.0);
    lin += buf;
  }
  std::mt19937 rng(43);
  std::string log;
  for (const bool spfit : {false, true}) {
    const std::string& fixture = spfit ? lin : cat;
    for (int32_t k = 0; k < 3000; ++k) {
      std::string t = fixture.substr(0, rng() % (fixture.size() + 1));
      const int32_t changes = int32_t(rng() % 6);
      for (int32_t c = 0; c < changes && !t.empty(); ++c)
        t[rng() % t.size()] = char(rng() % 256);
      Obs::ClearObservations();
      m.Read(spfit ? "f.lin" : "f.cat", t, TObsType::obLine, log);
      TMemoryStream ms(t);
      TInteractivePlotLoaderConnector conn(nullptr, "f.cat");
      TJPLCatLoader loader(conn, ms, "f.cat", TResonanceUnits::cm1, TIntensityUnits::Arbitrary);
      LogCapture quiet;
      loader.DoLoad(Worker::Log(), false);
    }
  }
  // The whole fixtures read cleanly.
  Obs::ClearObservations();
  EXPECT_EQ(m.Read("f.lin", lin, TObsType::obLine, log), 0) << log;
  EXPECT_EQ(Obs::ObservationList().size(), 6u) << log;
  Obs::ClearObservations();
  EXPECT_EQ(m.Read("f.cat", cat, TObsType::obLine, log), 0) << log;
  EXPECT_EQ(Obs::ObservationList().size(), 6u) << log;
  Obs::ClearObservations();
}
