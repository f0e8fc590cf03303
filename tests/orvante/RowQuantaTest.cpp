// A molecule kind reaches the readers of other programs' rows through its
// own answers alone: the test-only rotor, which no reader names, read from
// ExoMol files and from the native reader's simple quanta, must land on the
// levels of E = T + B J(J+1) - D [J(J+1)]^2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "orvante/fit/Fitter.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/ExternalList.h"
#include "orvante/import/SimpleQnos.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/Streams.h"

namespace {

// The ground state X and an excited state A in a manifold of its own.
struct TTwoStateRotor : TRotorModel {
  static constexpr double BX = 2.0, DX = 1e-3;
  static constexpr double TA = 1000, BA = 1.8, DA = 2e-3;
  TTwoStateRotor() {
    Mol->SetSetting(TMolecule::sJmax, 20);
    Man->SetFlag(TManifold::sInitial, true);
    State->SetParameter(TRotorState::pB, BX);
    State->SetParameter(TRotorState::pD, DX);
    Excited = AddManifold("Excited");
    A = AddState(Excited, "A");
    A->SetParameter(TState::pOrigin, TA);
    A->SetParameter(TRotorState::pB, BA);
    A->SetParameter(TRotorState::pD, DA);
    Sim()->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::EinsteinA);
    EXPECT_EQ(Fixup(), nullptr);
  }
  static double EX(int J) {
    const double x = J * (J + 1.0);
    return BX * x - DX * x * x;
  }
  static double EA(int J) {
    const double x = J * (J + 1.0);
    return TA + BA * x - DA * x * x;
  }
  // Reads text under a file name through the reader its extension picks;
  // the error count.
  int32_t Read(const std::string& path, const std::string* text = nullptr) {
    Obs::ClearObservations();
    LogCapture capture;
    int32_t warnings = 0;
    std::unique_ptr<TMemoryStream> ms;
    if (text) ms = std::make_unique<TMemoryStream>(*text);
    const int32_t errors = Obs::AddToObservations(Mix.get(), path, warnings, ms.get(), 0,
                                                  TObsType::obLine, TTakeWeight::tkAll,
                                                  {TValueTypes::vPosition}, nullptr, nullptr, path);
    Log = capture.Text();
    return errors;
  }
  TManifold* Excited;
  TRotorState* A;
  std::string Log;
};

double Calculated(TObservation o, TObsType kind) {
  double v = NAN;
  std::string label;
  EXPECT_TRUE(Fitter::CalculateObs(o, v, label, false, kind, false));
  return v;
}

// An ExoMol states line: ID, energy, degeneracy, J, then the state's name
// in columns 35 to 37 after J.
std::string StateLine(int id, double E, int J, const char* state) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%12d %12.6f %6d %7d %10.6f %11.4e %9.6f %3s\n", id, E, 2 * J + 1,
                J, 1e-5, 1e10, 0.0, state);
  return buf;
}

struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    Path = std::filesystem::temp_directory_path() /
           ("rowquanta-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(Path);
  }
  ~TTempDir() { std::filesystem::remove_all(Path); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string p = (Path / name).string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

struct RowQuantaTest : ::testing::Test {
  ~RowQuantaTest() override { Obs::ClearObservations(); }
};

} // namespace

TEST_F(RowQuantaTest, ExoMolStatesAndLinesOfARotorFindTheirLevels) {
  TTwoStateRotor m;
  constexpr int NJ = 7;
  // IDs: X J -> J + 1, A J -> 101 + J.
  std::string states = "statecols 35 37\n";
  for (int J = 0; J < NJ; ++J) {
    states += StateLine(J + 1, TTwoStateRotor::EX(J), J, "X");
    states += StateLine(101 + J, TTwoStateRotor::EA(J), J, "A");
  }
  TTempDir dir;
  const std::string statesPath = dir.Write("r.states", states);
  ASSERT_EQ(m.Read(statesPath), 0) << m.Log;
  ASSERT_EQ(Obs::ObservationList().size(), size_t(2 * NJ)) << m.Log;
  for (size_t i = 0; i < Obs::ObservationList().size(); ++i) {
    const TObservation& o = Obs::ObservationList()[i];
    const int J = int(i / 2);
    const bool excited = i % 2 == 1;
    SCOPED_TRACE(::testing::Message() << (excited ? "A " : "X ") << J);
    EXPECT_EQ(o.ObsType, TObsType::obELower);
    EXPECT_EQ(o.LowerManifold, excited ? m.Excited : m.Man);
    EXPECT_EQ(o.LowerJ, 2 * J);
    // Parity (-1)^J: one level of each J.
    EXPECT_EQ(o.LowerSym, J % 2);
    EXPECT_EQ(o.LowerNumber, -1);
    EXPECT_NEAR(Calculated(o, TObsType::obELower),
                excited ? TTwoStateRotor::EA(J) : TTwoStateRotor::EX(J), 1e-9);
  }

  // R and P lines of the A - X band; the states file of the same name is
  // read first.
  std::string trans;
  for (int J = 0; J + 1 < NJ; ++J) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%12d %12d %10.4e\n", 101 + J + 1, J + 1, 1e-3);
    trans += buf;
    if (J > 0) {
      std::snprintf(buf, sizeof buf, "%12d %12d %10.4e\n", 101 + J - 1, J + 1, 2e-3);
      trans += buf;
    }
  }
  const std::string transPath = dir.Write("r.trans", "statecols 35 37\n" + trans);
  ASSERT_EQ(m.Read(transPath), 0) << m.Log;
  ASSERT_EQ(Obs::ObservationList().size(), size_t(2 * (NJ - 1) - 1)) << m.Log;
  for (const TObservation& o : Obs::ObservationList()) {
    SCOPED_TRACE(::testing::Message() << o.UpperJ << " " << o.LowerJ);
    EXPECT_EQ(o.ObsType, TObsType::obIntensity);
    EXPECT_EQ(o.UpperManifold, m.Excited);
    EXPECT_EQ(o.LowerManifold, m.Man);
    EXPECT_EQ(std::abs(o.UpperJ - o.LowerJ), 2);
    EXPECT_NE(o.UpperSym, o.LowerSym);
    EXPECT_NEAR(Calculated(o, TObsType::obLine),
                TTwoStateRotor::EA(o.UpperJ / 2) - TTwoStateRotor::EX(o.LowerJ / 2), 1e-9);
  }
}

TEST_F(RowQuantaTest, TheNativeReadersSimpleQuantaNameRotorLevelsByStateNumber) {
  TTwoStateRotor m;
  // J and a state number per level: state 1 is A, in the second manifold.
  // The rotor's one leading quantum leaves the second for the state number.
  const std::string text = "nqn 2\n"
                           "3 1 2 0 1030.0 0.1\n"
                           "1 1 2 0 1000.0 0.1\n"
                           "5 0 4 0 20.0 0.1\n";
  ASSERT_EQ(m.Read("r.obs", &text), 0) << m.Log;
  ASSERT_EQ(Obs::ObservationList().size(), 3u) << m.Log;
  struct TCase {
    int Ju, Jl;
    bool excited;
  } cases[] = {{3, 2, true}, {1, 2, true}, {5, 4, false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const TObservation& o = Obs::ObservationList()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(o.UpperManifold, c.excited ? m.Excited : m.Man);
    EXPECT_EQ(o.LowerManifold, m.Man);
    EXPECT_EQ(o.UpperJ, 2 * c.Ju);
    EXPECT_EQ(o.LowerJ, 2 * c.Jl);
    const double upper = c.excited ? TTwoStateRotor::EA(c.Ju) : TTwoStateRotor::EX(c.Ju);
    EXPECT_NEAR(Calculated(o, TObsType::obLine), upper - TTwoStateRotor::EX(c.Jl), 1e-9);
  }
}

TEST_F(RowQuantaTest, TheCatalogueFormFollowsTheKindsLeadingQuanta) {
  // An external-list molecule answers as the base does: it has no
  // catalogue form.
  TRotorModel m;
  auto* list = TMNode::New<THITRANMolecule>(m.Species);
  list->SetName("List");
  int32_t NV = 0;
  try {
    SimpleQnos::ComputeQ(nullptr, nullptr, list, m.Mix.get(), 2, 0, -1, false, NV);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not Yet Implemented");
  }
  // The rotor's single leading quantum: J alone, or J and a state number.
  EXPECT_EQ(SimpleQnos::ComputeQ(nullptr, nullptr, m.Mol, m.Mix.get(), 1, 0, -1, false, NV), 1);
  EXPECT_EQ(NV, -1);
  EXPECT_EQ(SimpleQnos::ComputeQ(nullptr, nullptr, m.Mol, m.Mix.get(), 2, 0, -1, false, NV), 12);
  EXPECT_EQ(NV, 2);
}
