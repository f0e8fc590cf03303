// ExoMol files read as observations: states as lower-level energies and
// transitions as Einstein-A intensities, matched to the levels of a linear
// rigid rotor whose energies are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/ExoMol.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

constexpr double B = 1.9225;
constexpr int NJ = 8;

// A states line in the published column order: ID, energy, total
// degeneracy, J; then (the text the quanta columns count in) uncertainty,
// lifetime, g-factor, the state's name and v, and an optional parity
// label. Positions from the first character after J:
//   2-11 uncertainty, 13-23 lifetime, 25-33 g-factor, 35-37 state,
//   39-41 v, 43 label.
std::string StateLine(int64_t id, double E, int g, const std::string& J,
                      const std::string& state = "X", const std::string& label = "") {
  char buf[192];
  std::snprintf(buf, sizeof buf, "%12lld %12.6f %6d %7s %10.6f %11.4e %9.6f %3s %3d", (long long)id,
                E, g, J.c_str(), 0.00001, 1e10, 0.0, state.c_str(), 0);
  std::string s = buf;
  if (!label.empty()) s += " " + label;
  return s + "\n";
}

std::string TransLine(int64_t upper, int64_t lower, double A) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%12lld %12lld %10.4e\n", (long long)upper, (long long)lower, A);
  return buf;
}

double RotorA(int J) {
  return 1e-6 * (J + 1) * (J + 1) * (J + 1) + 1e-7;
}

// States of J = 0 ... NJ - 1 with ID J + 1, E = B J(J+1) and g = 2J + 1.
std::string RotorStates() {
  std::string s;
  for (int J = 0; J < NJ; ++J)
    s += StateLine(J + 1, B * J * (J + 1), 2 * J + 1, std::to_string(J));
  return s;
}

// Lines J + 1 -> J; the even ones listed from the lower ID to the upper.
std::string RotorTrans() {
  std::string s;
  for (int J = 0; J + 1 < NJ; ++J)
    s += TransLine(J + 2, J + 1, RotorA(J));
  return s;
}

struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    Path = std::filesystem::temp_directory_path() /
           ("exomolobs-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(Path);
  }
  ~TTempDir() { std::filesystem::remove_all(Path); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string p = (Path / name).string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

// A 1-Sigma+ rigid rotor "X" in the manifold "Ground" (and optionally more
// states of other origins).
struct TRotor : TLinearModel {
  TRotor() {
    X = AddState("X", 0, 0);
    X->SetParameter(TLinear::pB, B);
    SetJmax(2 * NJ);
    Mix->GetSimulation(0)->SetIntensityUnits(TSimulation::sIntensityUnits,
                                             TIntensityUnits::EinsteinA);
  }
  TLinear* Add(const std::string& name, double origin) {
    TLinear* s = AddState(name, 0, 0);
    s->SetParameter(TLinear::pB, B);
    s->SetParameter(TState::pOrigin, origin);
    return s;
  }
  // Reads a file (or text under a file's name) through the extension's
  // reader; the error count.
  int32_t Read(const std::string& name, const std::string* text = nullptr) {
    EXPECT_EQ(Fixup(), nullptr);
    Obs::ClearObservations();
    LogCapture capture;
    int32_t warnings = 0;
    std::unique_ptr<TMemoryStream> ms;
    if (text) ms = std::make_unique<TMemoryStream>(*text);
    const int32_t errors = Obs::AddToObservations(Mix.get(), name, warnings, ms.get(), 0,
                                                  TObsType::obLine, TTakeWeight::tkAll,
                                                  {TValueTypes::vPosition}, nullptr, nullptr, name);
    Log = capture.Text();
    return errors;
  }
  int32_t ReadText(const std::string& name, const std::string& text) { return Read(name, &text); }
  std::vector<TObservation>& Stored() { return Obs::ObservationList(); }
  std::string Log;
  TLinear* X;
};

double Calculated(TObservation o, TObsType kind) {
  double v = NAN;
  std::string label;
  EXPECT_TRUE(Fitter::CalculateObs(o, v, label, false, kind, false));
  return v;
}

struct ExoMolReaderTest : ::testing::Test {
  ~ExoMolReaderTest() override { Obs::ClearObservations(); }
};

} // namespace

TEST_F(ExoMolReaderTest, TheExtensionsChooseTheReaders) {
  ASSERT_NE(Obs::ReaderClassForFile("a/b.states"), nullptr);
  TRotor m;
  auto states = Obs::ReaderClassForFile("a/b.STATES")->ForMixture(m.Mix.get());
  auto trans = Obs::ReaderClassForFile("b.trans")->ForMixture(m.Mix.get());
  EXPECT_NE(dynamic_cast<TExoMolReader*>(states.get()), nullptr);
  EXPECT_NE(dynamic_cast<TExoMolTransReader*>(trans.get()), nullptr);
}

TEST_F(ExoMolReaderTest, StatesBecomeLowerLevelEnergiesOfTheNamedState) {
  TRotor m;
  // The energies as the file gives them, a little off the model's.
  std::string text = "statecols 35 37\n";
  for (int J = 0; J < NJ; ++J)
    text += StateLine(J + 1, B * J * (J + 1) + 0.001 * J, 2 * J + 1, std::to_string(J));
  ASSERT_EQ(m.ReadText("r.states", text), 0) << m.Log;
  ASSERT_EQ(m.Stored().size(), size_t(NJ)) << m.Log;
  for (int J = 0; J < NJ; ++J) {
    const TObservation& o = m.Stored()[size_t(J)];
    SCOPED_TRACE(J);
    EXPECT_EQ(o.ObsType, TObsType::obELower);
    EXPECT_EQ(o.LowerManifold, m.Man);
    EXPECT_EQ(o.LowerJ, 2 * J);
    // 1-Sigma+: parity (-1)^J, the symmetry index 0 for "+".
    EXPECT_EQ(o.LowerSym, J % 2);
    EXPECT_NEAR(o.Value, B * J * (J + 1) + 0.001 * J, 1e-9);
    EXPECT_EQ(o.Weight, 1.0);
    EXPECT_EQ(o.LineNumber, J + 2);
    EXPECT_NEAR(Calculated(o, TObsType::obELower), B * J * (J + 1), 1e-9);
  }

  // Without the directives a one-state model takes every line as it is.
  ASSERT_EQ(m.ReadText("r.states", RotorStates()), 0) << m.Log;
  EXPECT_EQ(m.Stored().size(), size_t(NJ));
}

TEST_F(ExoMolReaderTest, TransitionsBecomeEinsteinAIntensitiesOfTheRightLines) {
  TRotor m;
  TTempDir dir;
  dir.Write("r.states", RotorStates());
  const std::string trans = "statecols 35 37\n" + RotorTrans();
  const std::string path = dir.Write("r.trans", trans);
  // No "addstates": the states file of the same name is read first.
  ASSERT_EQ(m.Read(path), 0) << m.Log;
  ASSERT_EQ(m.Stored().size(), size_t(NJ - 1)) << m.Log;
  for (int J = 0; J + 1 < NJ; ++J) {
    const TObservation& o = m.Stored()[size_t(J)];
    SCOPED_TRACE(J);
    EXPECT_EQ(o.ObsType, TObsType::obIntensity);
    EXPECT_EQ(o.IntensityUnits, TIntensityUnits::EinsteinA);
    EXPECT_EQ(o.Value, std::stod(Trim(TransLine(0, 0, RotorA(J)).substr(26))));
    EXPECT_EQ(o.Weight, 1.0);
    EXPECT_EQ(o.UpperManifold, m.Man);
    EXPECT_EQ(o.LowerManifold, m.Man);
    EXPECT_EQ(o.UpperJ, 2 * (J + 1));
    EXPECT_EQ(o.LowerJ, 2 * J);
    EXPECT_NE(o.UpperSym, o.LowerSym);
    EXPECT_NEAR(Calculated(o, TObsType::obLine), 2 * B * (J + 1), 1e-9);
  }
}

TEST_F(ExoMolReaderTest, TheStateColumnsNameTheState) {
  TRotor m;
  auto r = std::make_unique<TExoMolReader>(m.Mix.get());
  // The reader reports on the stream it read last: they stay open.
  std::vector<std::unique_ptr<TMemoryStream>> memories;
  std::vector<std::unique_ptr<TTextStream>> streams;
  auto directives = [&](const std::string& text) {
    memories.push_back(std::make_unique<TMemoryStream>(text));
    streams.push_back(std::make_unique<TTextStream>(memories.back().get()));
    LogCapture quiet;
    // The count goes on over the reads of one reader.
    const int32_t before = r->Errors;
    const int32_t errors = r->ReadStream(streams.back().get(), "d.states") - before;
    return std::make_pair(errors, quiet.Text());
  };
  auto nameOf = [&](const std::string& line) {
    TManifold* man = m.Man;
    TState* st = nullptr;
    LogCapture quiet;
    r->ReadState(man, st, line);
    return quiet.Text();
  };
  // Words at 10-20 and at 25-30.
  std::string line(32, ' ');
  line.replace(9, 2, "ab");
  line.replace(14, 1, "c");
  line.replace(25, 2, "de");
  ASSERT_EQ(directives("statecols 10 20 / 25 30\n").first, 0);
  EXPECT_EQ(r->StateCols, (std::vector<int32_t>{10, 20, 25, 30}));
  EXPECT_EQ(r->StateNames, (std::vector<std::string>{"", "/"}));
  EXPECT_NE(nameOf(line).find("State not found:abc/de"), std::string::npos);
  ASSERT_EQ(directives("statecols 10 20 25 30\n").first, 0);
  EXPECT_NE(nameOf(line).find("State not found:abc_de"), std::string::npos);
  ASSERT_EQ(directives("statecols 10 20\n").first, 0);
  const std::string log = nameOf(line);
  EXPECT_NE(log.find("State not found:abc"), std::string::npos);
  // The ruler and the line follow the message.
  EXPECT_NE(log.find("12345678901234567890123456789012\n" + line + "\n"), std::string::npos) << log;

  // A found state, and a manifold of one state named by its name.
  TLinear* ab = m.Add("abc", 1000);
  TLinearManifold* other = m.AddManifold("abc/de");
  m.AddState(other, "Y", 0, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  TManifold* man = m.Man;
  TState* st = nullptr;
  EXPECT_TRUE(r->ReadState(man, st, line));
  EXPECT_EQ(st, ab);
  ASSERT_EQ(directives("statecols 10 20 / 25 30\n").first, 0);
  EXPECT_TRUE(r->ReadState(man, st, line));
  EXPECT_EQ(man, other);
  EXPECT_EQ(st, other->GetState(0));
  // Nothing in the columns: the defaults stand.
  man = m.Man;
  st = nullptr;
  EXPECT_TRUE(r->ReadState(man, st, std::string(8, ' ')));
  EXPECT_EQ(man, m.Man);
  EXPECT_EQ(st, nullptr);
  man = nullptr;
  EXPECT_FALSE(r->ReadState(man, st, line));

  // "symcols" takes 0 or 2 numbers.
  auto [errors, text] = directives("symcols 40\n");
  EXPECT_EQ(errors, 1);
  EXPECT_NE(text.find("SymCols must be followed by 0 or 2 numbers"), std::string::npos) << text;
  EXPECT_TRUE(r->SymCols.empty());
  ASSERT_EQ(directives("symcols 40 41\n").first, 0);
  EXPECT_EQ(r->SymCols, (std::vector<int32_t>{40, 41}));
  ASSERT_EQ(directives("symcols\n").first, 0);
  EXPECT_TRUE(r->SymCols.empty());
  // A column that is no number is the text stream's error.
  std::tie(errors, text) = directives("qnocols 10 x\n");
  EXPECT_EQ(errors, 1);
  EXPECT_NE(text.find("line 1 column"), std::string::npos) << text;
  EXPECT_NE(text.find("Bad Integer (x)"), std::string::npos) << text;
}

TEST_F(ExoMolReaderTest, TheSymmetryColumnsCodeTheParityForTheConversion) {
  TRotor m;
  ASSERT_EQ(m.Fixup(), nullptr);
  TExoMolReader r(m.Mix.get());
  r.LineMolecule = m.Mol;
  r.SymCols = {2, 3};
  int32_t Q[SimpleQnos::MaxQnosPerState];
  // Index 0 ("+"): v 2 at J = 1/2, 1 at J = 3/2 (J div 2 is 0 and 1).
  EXPECT_EQ(r.ReadQnos(1, Q, " + "), 2);
  EXPECT_EQ(Q[0], 1);
  EXPECT_EQ(Q[1], -2);
  EXPECT_EQ(r.ExtraCode, 1);
  EXPECT_EQ(r.ReadQnos(3, Q, " + "), 2);
  EXPECT_EQ(Q[1], -1);
  // The e/f labels are J-adjusted already: e is v 2 at every J.
  EXPECT_EQ(r.ReadQnos(3, Q, " e"), 2);
  EXPECT_EQ(Q[1], -2);
  EXPECT_EQ(r.ReadQnos(3, Q, " f"), 2);
  EXPECT_EQ(Q[1], -1);
  // With one quantum from the columns, the code carries it.
  r.QnoCols = {5, 7};
  EXPECT_EQ(r.ReadQnos(2, Q, " e   3"), 2);
  EXPECT_EQ(Q[1], -((6 + 1000) * 1000 + 2));
  {
    LogCapture log;
    EXPECT_EQ(r.ReadQnos(2, Q, " z   3"), 0);
    EXPECT_NE(log.Text().find("Bad Symmetry:z"), std::string::npos) << log.Text();
    r.QnoCols = {5, 9};
    EXPECT_EQ(r.ReadQnos(2, Q, " e   3 4"), 0);
    EXPECT_NE(log.Text().find("Wrong number of quantum numbers for SymCols"), std::string::npos);
  }
  // Words the parser refuses are -1; more than nine overflow the row.
  r.SymCols.clear();
  r.QnoCols = {1, -1};
  EXPECT_EQ(r.ReadQnos(2, Q, "3 q 5"), 4);
  EXPECT_EQ(std::vector<int32_t>(Q, Q + 4), (std::vector<int32_t>{2, 6, -1, 10}));
  EXPECT_THROW(r.ReadQnos(2, Q, "1 2 3 4 5 6 7 8 9 10"), EReportException);
  // A number too big to code is no quantum number.
  EXPECT_EQ(r.ReadQnos(2, Q, "99999999e"), 2);
  EXPECT_EQ(Q[1], -1);
}

TEST_F(ExoMolReaderTest, ParityLabelsPickTheLevelOfADoubledState) {
  // A 1-Pi state has an e and an f level at every J.
  TLinearModel m;
  TLinear* P = m.AddState("P", 0, 2);
  P->SetParameter(TLinear::pB, B);
  m.SetJmax(12);
  ASSERT_EQ(m.Fixup(), nullptr);
  std::string text = "symcols 43 43\n";
  for (int J = 1; J < 5; ++J)
    for (const char* ef : {"e", "f"})
      text += StateLine(2 * J + (*ef == 'f'), B * (J * (J + 1) - 1), 2 * J + 1, std::to_string(J),
                        "P", ef);
  Obs::ClearObservations();
  LogCapture log;
  int32_t warnings = 0;
  TMemoryStream ms(text);
  ASSERT_EQ(Obs::AddToObservations(m.Mix.get(), "p.states", warnings, &ms, 0, TObsType::obLine,
                                   TTakeWeight::tkAll, {TValueTypes::vPosition}, nullptr, nullptr,
                                   "p.states"),
            0)
      << log.Text();
  ASSERT_EQ(Obs::ObservationList().size(), 8u) << log.Text();
  for (size_t i = 0; i < 8; ++i) {
    const TObservation& o = Obs::ObservationList()[i];
    const int J = 1 + int(i / 2);
    const bool f = i % 2 == 1;
    SCOPED_TRACE(i);
    EXPECT_EQ(o.LowerJ, 2 * J);
    EXPECT_EQ(m.Mol->JAdjustedSymNameBase(o.LowerJ, o.LowerSym), f ? "f" : "e");
    // Above the J = 1 level of the same parity: B (J(J+1) - 2).
    const double base = Calculated(Obs::ObservationList()[i % 2], TObsType::obELower);
    EXPECT_NEAR(Calculated(o, TObsType::obELower) - base, B * (J * (J + 1) - 2), 1e-9);
  }
  Obs::ClearObservations();
}

TEST_F(ExoMolReaderTest, ErrorsArePositionedAndGiveNoObservation) {
  TRotor m;
  m.Add("Y", 500);
  const std::string good = StateLine(1, 0, 1, "0");
  struct TCase {
    std::string Line, Message;
  } cases[] = {
      {"x 0.0 1 0\n", "Bad integer: x (column 1)"},
      {"1 abc 1 0\n", "Bad floating point number:abc (column 3)"},
      {"1 0.0 1.5 0\n", "Bad integer: 1.5"},
      {"1 0.0 1 q\n", "Bad quantum number:q"},
      {"1 0.0 1\n", "Not enough items on line"},
      {"statecols 35 37\n" + StateLine(2, 0, 1, "0", "Z"), "State not found:Z"},
      // J 1/2 is no level of a singlet.
      {StateLine(2, 0, 1, "0.5"), "Bad Quantum numbers"},
      // v in the quanta columns is a state number: there is no state 7.
      {"qnocols 39 41\n" + StateLine(2, 0, 1, "0", "X").replace(80, 1, "7") + "qnocols\n",
       "Bad Quantum numbers"},
      {"symcols 43 43\n" + StateLine(2, 0, 1, "1", "X", "z") + "symcols\n", "Bad Symmetry:z"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const std::string text = good + c.Line + good;
    EXPECT_EQ(m.ReadText("e.states", text), 1) << m.Log;
    const int line = c.Line.find('\n') + 1 < c.Line.size() ? 3 : 2;
    EXPECT_NE(m.Log.find("Error on line " + std::to_string(line) + " of e.states: " + c.Message),
              std::string::npos)
        << m.Log;
    EXPECT_EQ(m.Stored().size(), 2u);
  }
}

TEST_F(ExoMolReaderTest, TheTransitionsReaderAndItsStatesTable) {
  TRotor m;
  TTempDir dir;
  // ID 7 twice: the second line stands. IDs up to 2^31 - 1 and in the
  // millions are kept without a table of their size.
  const std::string states = StateLine(1, 0, 1, "0") + StateLine(7, 0, 1, "5") +
                             StateLine(7, 2 * B, 3, "1") + StateLine(2147483647, 6 * B, 5, "2") +
                             StateLine(5000000, 12 * B, 7, "3");
  const std::string statesPath = dir.Write("s.states", states);
  const std::string trans = "addstates s.states\n" + TransLine(7, 1, 1e-3) +
                            TransLine(2147483647, 7, 2e-3) + TransLine(5000000, 2147483647, 3e-3) +
                            // IDs the states file lacks pass silently.
                            TransLine(8, 1, 1) + TransLine(1, 2147483646, 1) + TransLine(-5, 1, 1);
  const std::string transPath = dir.Write("t.trans", trans);
  m.Mix->GetSimulation(0)->SetIntensityUnits(TSimulation::sIntensityUnits,
                                             TIntensityUnits::cm2WavenumberperMolecule);
  ASSERT_EQ(m.Fixup(), nullptr);
  Obs::ClearObservations();
  LogCapture log;
  TExoMolTransReader r(m.Mix.get());
  r.SourcePath = transPath;
  TFileStream f(transPath, fmOpenRead);
  EXPECT_EQ(r.ReadStream(&f, "t.trans"), 2) << log.Text();
  const std::string text = log.Text();
  EXPECT_NE(text.find("Error on line 3 of " + statesPath + ": Duplicate StateID:7 (column"),
            std::string::npos)
      << text;
  // Once, on the first transition; the observations are made all the same.
  EXPECT_NE(text.find("Error on line 2 of t.trans: Simulation IntensityUnits must be EinsteinA"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("must be EinsteinA", text.find("must be EinsteinA") + 1), std::string::npos);
  EXPECT_LT(r.StateLines.DenseSize(), 10000u);
  EXPECT_EQ(r.StateLines.Get(7).J, 2);
  EXPECT_EQ(r.StateLines.Get(2147483647).J, 4);
  EXPECT_TRUE(r.StateLines.Get(2147483646).Rest.empty());
  ASSERT_EQ(Obs::ObservationList().size(), 3u);
  for (int J = 0; J < 3; ++J) {
    const TObservation& o = Obs::ObservationList()[size_t(J)];
    EXPECT_EQ(o.UpperJ, 2 * (J + 1));
    EXPECT_EQ(o.LowerJ, 2 * J);
    EXPECT_DOUBLE_EQ(o.Value, 1e-3 * (J + 1));
    EXPECT_NEAR(Calculated(o, TObsType::obLine), 2 * B * (J + 1), 1e-9);
  }

  // A states file that is not there is one error, not one per line.
  const std::string lone = dir.Write("lone.trans", RotorTrans());
  EXPECT_EQ(m.Read(lone), 2) << m.Log;
  EXPECT_NE(m.Log.find("lone.states"), std::string::npos) << m.Log;
  EXPECT_TRUE(m.Stored().empty());
}

TEST_F(ExoMolReaderTest, CutAndMutatedFilesNeverCrash) {
  TRotor m;
  m.Add("Y", 500);
  ASSERT_EQ(m.Fixup(), nullptr);
  std::string states = "statecols 35 37\nqnocols 39 41\n";
  for (int J = 0; J < NJ; ++J)
    states += StateLine(J + 1, B * J * (J + 1), 2 * J + 1, std::to_string(J), J % 2 ? "X" : "Y");
  const std::string trans = RotorTrans();
  std::mt19937 rng(20261227);
  for (int k = 0; k < 3000; ++k) {
    const bool onStates = k % 2 == 0;
    const std::string& source = onStates ? states : trans;
    std::string t = source.substr(0, rng() % (source.size() + 1));
    const int changes = int(rng() % 6);
    for (int c = 0; c < changes && !t.empty(); ++c)
      t[rng() % t.size()] = char(rng() % 256);
    Obs::ClearObservations();
    LogCapture quiet;
    TMemoryStream ms(t);
    if (onStates) {
      TExoMolReader r(m.Mix.get());
      r.ReadStream(&ms, "f.states");
      TMemoryStream again(t);
      TExoMolTransStateReader s(m.Mix.get());
      s.ReadStream(&again, "f.states");
    } else {
      TExoMolTransReader r(m.Mix.get());
      r.StateCols = {35, 37};
      // The part of a states line after J, as the states reader keeps it.
      std::string rest = StateLine(0, 0, 0, "0").substr(40);
      rest.pop_back();
      for (int J = 0; J < NJ; ++J)
        r.StateLines.Set(J + 1, {2 * J, rest});
      r.ReadStream(&ms, "f.trans");
    }
  }
}

TEST_F(ExoMolReaderTest, AsymmetricTopLevelsByKaAndKcColumns) {
  // A rigid asymmetric rotor and its levels up to J = 2 in closed form.
  constexpr double A = 3.0, Bb = 1.5, C = 1.0;
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  species->SetName("Sp");
  auto* mol = TMNode::New<TAsymmetricMolecule>(species);
  mol->SetName("Asym");
  mol->SetSetting(TMolecule::sJmax, 8);
  auto* man = TMNode::New<TAsymmetricManifold>(mol);
  man->SetName("Ground");
  auto* top = TMNode::New<TAsymmetricTop>(man);
  top->SetName("X");
  top->SetParameter(TAsymmetricTop::pA, A);
  top->SetParameter(TAsymmetricTop::pB, Bb);
  top->SetParameter(TAsymmetricTop::pC, C);
  mix->GetSimulation(0)->SetIntensityUnits(TSimulation::sIntensityUnits,
                                           TIntensityUnits::EinsteinA);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  const double root = 2 * std::sqrt((Bb - C) * (Bb - C) + (A - C) * (A - Bb));
  struct TLevel {
    int J, Ka, Kc;
    double E;
  } levels[] = {{0, 0, 0, 0},
                {1, 0, 1, Bb + C},
                {1, 1, 1, A + C},
                {1, 1, 0, A + Bb},
                {2, 0, 2, 2 * (A + Bb + C) - root},
                {2, 1, 2, A + Bb + 4 * C},
                {2, 1, 1, A + 4 * Bb + C},
                {2, 2, 1, 4 * A + Bb + C},
                {2, 2, 0, 2 * (A + Bb + C) + root}};
  std::string states;
  for (size_t i = 0; i < std::size(levels); ++i) {
    const TLevel& l = levels[i];
    char kak[16];
    std::snprintf(kak, sizeof kak, "%2d %2d", l.Ka, l.Kc);
    states += StateLine(int64_t(i + 1), l.E, 2 * l.J + 1, std::to_string(l.J), "X", kak);
  }
  TTempDir dir;
  dir.Write("a.states", states);
  const std::string statesPath = dir.Write("b.states", "qnocols 43 47\n" + states);
  Obs::ClearObservations();
  LogCapture log;
  int32_t warnings = 0;
  ASSERT_EQ(Obs::AddToObservations(mix.get(), statesPath, warnings, nullptr, 0, TObsType::obLine,
                                   TTakeWeight::tkAll, {TValueTypes::vPosition}, nullptr, nullptr,
                                   ""),
            0)
      << log.Text();
  ASSERT_EQ(Obs::ObservationList().size(), std::size(levels)) << log.Text();
  for (size_t i = 0; i < std::size(levels); ++i) {
    SCOPED_TRACE(i);
    const TObservation& o = Obs::ObservationList()[i];
    EXPECT_EQ(o.LowerJ, 2 * levels[i].J);
    EXPECT_NEAR(Calculated(o, TObsType::obELower), levels[i].E, 1e-9);
  }

  // Symmetry columns are read for linear molecules only.
  const std::string symPath = dir.Write("c.states", "qnocols 43 47\nsymcols 43 44\n" + states);
  Obs::ClearObservations();
  EXPECT_EQ(Obs::AddToObservations(mix.get(), symPath, warnings, nullptr, 0, TObsType::obLine,
                                   TTakeWeight::tkAll, {TValueTypes::vPosition}, nullptr, nullptr,
                                   ""),
            int32_t(std::size(levels)));
  EXPECT_NE(log.Text().find("Error on line 3 of " + symPath +
                            ": SymCols only implemented for Linear Molecules"),
            std::string::npos)
      << log.Text();
  EXPECT_TRUE(Obs::ObservationList().empty());

  // Transitions between them: 1_01 - 0_00, 2_12 - 1_01, 2_11 - 1_10, 2_02 - 1_11.
  const std::pair<int, int> lines[] = {{2, 1}, {6, 2}, {7, 4}, {5, 3}};
  std::string trans = "qnocols 43 47\n";
  for (auto [u, l] : lines)
    trans += TransLine(u, l, 1e-4 * u);
  const std::string transPath = dir.Write("a.trans", trans);
  Obs::ClearObservations();
  ASSERT_EQ(Obs::AddToObservations(mix.get(), transPath, warnings, nullptr, 0, TObsType::obLine,
                                   TTakeWeight::tkAll, {TValueTypes::vPosition}, nullptr, nullptr,
                                   ""),
            0)
      << log.Text();
  ASSERT_EQ(Obs::ObservationList().size(), std::size(lines)) << log.Text();
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(i);
    const TObservation& o = Obs::ObservationList()[i];
    const auto [u, l] = lines[i];
    EXPECT_EQ(o.UpperJ, 2 * levels[size_t(u - 1)].J);
    EXPECT_EQ(o.LowerJ, 2 * levels[size_t(l - 1)].J);
    EXPECT_NEAR(o.Value, 1e-4 * u, 1e-15);
    EXPECT_NEAR(Calculated(o, TObsType::obLine), levels[size_t(u - 1)].E - levels[size_t(l - 1)].E,
                1e-9);
  }
  Obs::ClearObservations();
}

// Lines whose states name no state of a molecule of several are read as
// levels of the default manifold: said once per file, with the count.
TEST_F(ExoMolReaderTest, LinesThatNameNoStateOfSeveralAreToldOnce) {
  TRotor m;
  TTempDir dir;
  dir.Write("r.states", RotorStates());
  const std::string bare = dir.Write("r.trans", RotorTrans());
  const std::string named =
      dir.Write("n.trans", "addstates r.states\nstatecols 35 37\n" + RotorTrans());
  // One state: nothing to tell.
  ASSERT_EQ(m.Read(bare), 0) << m.Log;
  EXPECT_EQ(m.Log.find("named no state"), std::string::npos) << m.Log;
  m.Add("A", 1000);
  const std::string told = Format("Warning: %d lines of %s named no state (no statecols words "
                                  "and no default state); they were read as levels of the "
                                  "default manifolds (%s)",
                                  NJ - 1, bare, m.Man->UniqueName(false));
  ASSERT_EQ(m.Read(bare), 0) << m.Log;
  EXPECT_EQ(m.Stored().size(), size_t(NJ - 1));
  EXPECT_NE(m.Log.find(told), std::string::npos) << m.Log;
  EXPECT_EQ(m.Log.find("named no state", m.Log.find(told) + told.size()), std::string::npos)
      << m.Log;
  ASSERT_EQ(m.Read(named), 0) << m.Log;
  EXPECT_EQ(m.Stored().size(), size_t(NJ - 1));
  EXPECT_EQ(m.Log.find("named no state"), std::string::npos) << m.Log;
  // The states file read as energies says so too.
  ASSERT_EQ(m.ReadText("r.states", RotorStates()), 0) << m.Log;
  EXPECT_NE(m.Log.find(Format("Warning: %d lines of r.states named no state", NJ)),
            std::string::npos)
      << m.Log;
}
