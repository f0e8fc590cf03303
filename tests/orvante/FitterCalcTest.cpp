// The model value of observations on the linear molecule: 1Sigma+ states
// with only B (and the upper origin) non-zero, so that every level is at
// T0 + B J(J+1); also the pruning of a model to the states observations use.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/Obs.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

constexpr double Bl = 1.9, Bu = 1.6, T0 = 20000;

// Lower manifold "Ground" with X (initial), upper manifold "Upper" with A,
// one dipole group from A to X.
struct TBand : TLinearModel {
  TBand() {
    Man->SetFlag(TManifold::sInitial, true);
    X = AddState("X", 0, 0);
    X->SetParameter(TLinear::pB, Bl);
    Upper = AddManifold("Upper");
    A = AddState(Upper, "A", 0, 0);
    A->SetParameter(TState::pOrigin, T0);
    A->SetParameter(TLinear::pB, Bu);
    Group = TMNodePair::New<TTransitionMoments>(Mol, Upper, Man);
    auto* mu = TMNode::New<TSphericalTransitionMoment>(Group);
    mu->SetBraKetName("A", "X");
    mu->SetSetting(TSphericalTransitionMoment::sComponent, 0);
    mu->SetParameter(TSingleTransitionMoment::pStrength, 1.4);
    EXPECT_EQ(Fixup(), nullptr);
  }
  static double E(double T, double B, int32_t J) { return T + B * J * (J + 1); }
  // A level: doubled J, parity block (J even 0, odd 1 for Sigma+), index 1.
  static void Level(TObservation& o, bool upper, TManifold* m, int32_t J) {
    (upper ? o.UpperManifold : o.LowerManifold) = m;
    (upper ? o.UpperJ : o.LowerJ) = 2 * J;
    (upper ? o.UpperSym : o.LowerSym) = int8_t(J % 2);
    (upper ? o.UpperNumber : o.LowerNumber) = 1;
  }
  TObservation Line(TManifold* mu, int32_t Ju, TManifold* ml, int32_t Jl) const {
    TObservation o;
    Level(o, true, mu, Ju);
    Level(o, false, ml, Jl);
    o.ObsType = TObsType::obLine;
    o.Source = "f.obs";
    o.LineNumber = 3;
    return o;
  }
  TLinear* X;
  TLinearManifold* Upper;
  TLinear* A;
  TTransitionMoments* Group;
};

class FitterCalcTest : public testing::Test {
protected:
  void SetUp() override { Startup::InitOrvante(); }
  void TearDown() override { Constrain::ClearConstraintsAndExpressions(); }
};

// What offset and scale lines need of an observation-file reader.
class TOffsetReader : public TConstrainReader {
public:
  explicit TOffsetReader(TMixture* m) : Mixture(m) {}
  void Read(const std::string& kind, int32_t& index, double& value) {
    m_stream.reset();
    m_memory = std::make_unique<TMemoryStream>(std::string("variable"));
    m_stream = std::make_unique<TTextStream>(m_memory.get());
    Constrain::FindOffsetScaleVariable(this, kind, index, value);
  }
  TMixture* ReaderMixture() override { return Mixture; }
  TMNode* CurrentMolecule() override { return nullptr; }
  TMNode* CurrentUpperManifold() override { return nullptr; }
  TMNode* CurrentLowerManifold() override { return nullptr; }
  TMNode* DefaultStateU() override { return nullptr; }
  TMNode* DefaultStateL() override { return nullptr; }
  TTextStream& Stream() override { return *m_stream; }
  void ReportError(const std::string& msg) override { ADD_FAILURE() << msg; }
  TMixture* Mixture;

private:
  std::unique_ptr<TMemoryStream> m_memory;
  std::unique_ptr<TTextStream> m_stream;
};

} // namespace

TEST_F(FitterCalcTest, LevelEnergiesAndLinePositionsFollowTheClosedForm) {
  TBand m;
  // Pure rotation in the ground manifold, R(0): 2B.
  TObservation r0 = m.Line(m.Man, 1, m.Man, 0);
  double v = 0;
  std::string label;
  ASSERT_TRUE(Fitter::CalculateObs(r0, v, label, false, TObsType::obLine, false));
  EXPECT_NEAR(v, 2 * Bl, 1e-9);
  EXPECT_EQ(r0.UpperIndex, 1);
  EXPECT_EQ(r0.LowerIndex, 1);
  // The electronic band, P(3): T0 + Bu 2*3 - Bl 3*4.
  TObservation p3 = m.Line(m.Upper, 2, m.Man, 3);
  ASSERT_TRUE(Fitter::CalculateObs(p3, v, label, false, TObsType::obLine, true));
  EXPECT_NEAR(v, TBand::E(T0, Bu, 2) - TBand::E(0, Bl, 3), 1e-8);

  // Level energies: +E of the one level each kind names.
  TObservation eu = m.Line(m.Upper, 3, nullptr, 0);
  eu.ObsType = TObsType::obEUpper;
  ASSERT_TRUE(Fitter::CalculateObs(eu, v, label, true, TObsType::obEUpper, false));
  EXPECT_NEAR(v, TBand::E(T0, Bu, 3), 1e-8);
  TEigenvalues* ub = LinearBlock(m.Upper, 6, 1);
  EXPECT_EQ(label, "l" + ub->GetDominantBasisState(1)->StateLabel(TQuantumNumberFormat::qftJ));

  TObservation el = m.Line(nullptr, 0, m.Man, 4);
  el.ObsType = TObsType::obELower;
  ASSERT_TRUE(Fitter::CalculateObs(el, v, label, false, TObsType::obELower, false));
  EXPECT_NEAR(v, TBand::E(0, Bl, 4), 1e-9);

  // A level the model lacks.
  TObservation missing = m.Line(m.Man, 1, m.Man, 0);
  missing.UpperNumber = 2;
  LogCapture log;
  EXPECT_FALSE(Fitter::CalculateObs(missing, v, label, false, TObsType::obLine, false));
  EXPECT_EQ(log.Text(), "Upper eigenvalue not found (only 1 present) on line number 3 of f.obs\n");
}

TEST_F(FitterCalcTest, ALineLabelReadsBranchUpperAndLowerWithAStrengthOnlyWhereMomentsJoinThem) {
  TBand m;
  TEigenvalues* lb = LinearBlock(m.Man, 0, 0);
  TEigenvalues* ub = LinearBlock(m.Man, 2, 1);
  const std::string lower = lb->DominantLabel(1, TQuantumNumberFormat::qftJ);
  const std::string upper = ub->GetDominantBasisState(1)->StateLabel(TQuantumNumberFormat::qftJ);
  TObservation r0 = m.Line(m.Man, 1, m.Man, 0);
  double v = 0;
  std::string label;
  LogCapture log;
  ASSERT_TRUE(Fitter::CalculateObs(r0, v, label, true, TObsType::obLine, false));
  // No moments within the ground manifold: no strength, and nothing logged.
  // Upper level first, as the name splitter and the line list read it.
  const std::string tail = " : " + upper + " - " + lower;
  ASSERT_GT(label.size(), tail.size());
  EXPECT_EQ(label.substr(label.size() - tail.size()), tail);
  std::string prefix, up, low, rest;
  Obs::SplitObsName(label, prefix, up, low, rest);
  EXPECT_EQ(up, Trim(upper));
  EXPECT_EQ(low, Trim(lower));
  EXPECT_EQ(Obs::ExtractBranch(label), "R(0)");
  EXPECT_EQ(log.Text(), "");

  // The band: its label carries the line strength in exponent form.
  TObservation band = m.Line(m.Upper, 1, m.Man, 0);
  ASSERT_TRUE(Fitter::CalculateObs(band, v, label, true, TObsType::obLine, false));
  EXPECT_EQ(Obs::ExtractBranch(label), "R(0)");
  const size_t e = label.rfind('E');
  ASSERT_NE(e, std::string::npos) << label;
  EXPECT_TRUE(label[e + 1] == '+' || label[e + 1] == '-') << label;
}

TEST_F(FitterCalcTest, AnIntensityInOtherUnitsUsesAPrivateSimulation) {
  TBand m;
  TSimulation* first = m.Mix->GetSimulation(0);
  first->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Arbitrary);
  const double temperature = first->GetParameter(TSimulation::pTemperature);
  TObservation o = m.Line(m.Upper, 1, m.Man, 0);
  o.ObsType = TObsType::obIntensity;
  o.IntensityUnits = TIntensityUnits::Squared;
  double squared = 0, direct = 0;
  std::string label;
  ASSERT_TRUE(Fitter::CalculateObs(o, squared, label, false, TObsType::obIntensity, false));
  EXPECT_EQ(first->GetIntensityUnits(TSimulation::sIntensityUnits), TIntensityUnits::Arbitrary);
  EXPECT_EQ(first->GetParameter(TSimulation::pTemperature), temperature);
  EXPECT_EQ(m.Mix->GetSimulation(1), nullptr);
  // The same number when the first simulation itself is in those units.
  first->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Squared);
  ASSERT_TRUE(Fitter::CalculateObs(o, direct, label, false, TObsType::obIntensity, false));
  EXPECT_GT(squared, 0);
  EXPECT_DOUBLE_EQ(squared, direct);
  // In arbitrary units the intensity is the strength times a population:
  // another number.
  o.IntensityUnits = TIntensityUnits::Arbitrary;
  first->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Arbitrary);
  double arbitrary = 0;
  ASSERT_TRUE(Fitter::CalculateObs(o, arbitrary, label, false, TObsType::obIntensity, false));
  EXPECT_NE(arbitrary, squared);

  // Without transition moments there is no intensity.
  TObservation pure = m.Line(m.Man, 1, m.Man, 0);
  pure.ObsType = TObsType::obIntensity;
  pure.IntensityUnits = TIntensityUnits::Arbitrary;
  LogCapture log;
  EXPECT_FALSE(Fitter::CalculateObs(pure, arbitrary, label, false, TObsType::obIntensity, false));
  EXPECT_EQ(log.Text(), "No transition moments found\n");
}

TEST_F(FitterCalcTest, AnAdjustmentShiftsTheValueByWhatTheVariablesDoToTheObservation) {
  TBand m;
  TOffsetReader reader(m.Mix.get());
  int32_t oi = -1, si = -1;
  double offset = 0, scale = 1;
  reader.Read("Offset", oi, offset);
  reader.Read("Scale", si, scale);
  ASSERT_GE(oi, 0);
  ASSERT_GE(si, 0);
  TMNodeVariable* ov = Constrain::OffsetAndScaleVariableObject(oi);
  TMNodeVariable* sv = Constrain::OffsetAndScaleVariableObject(si);
  // Read with offset a = 0.02 and scale b = 1.001 in force, fixed scale c = 2.
  const double a = 0.02, b = 1.001, c = 2;
  ov->SetValue(a);
  sv->SetValue(b);
  TObservation o = m.Line(m.Man, 1, m.Man, 0);
  o.Value = 3.7;
  o.Adjustment = int16_t(Constrain::FindAdjustment(oi, si, a, b, c));
  const double plain = 2 * Bl;
  for (double now : {0.0, 0.1}) {
    ov->SetValue(now);
    sv->SetValue(1.0 + now / 10);
    double t = o.Value / b / c - a;
    t += now;
    t *= 1.0 + now / 10;
    t = t * c - o.Value;
    double v = 0;
    std::string label;
    ASSERT_TRUE(Fitter::CalculateObs(o, v, label, false, TObsType::obLine, false));
    EXPECT_NEAR(v, plain - t, 1e-12) << now;
  }
}

TEST_F(FitterCalcTest, ParameterObservationsAndColours) {
  TBand m;
  TObservation p;
  p.ObsType = TObsType::obParameter;
  TValueInfo info;
  info.Node = m.A;
  info.Index = TLinear::pB;
  Obs::SetParameterValueInfo(p, info);
  double v = 0;
  std::string label;
  ASSERT_TRUE(Fitter::CalculateObs(p, v, label, true, TObsType::obParameter, false));
  EXPECT_DOUBLE_EQ(v, Bu);
  EXPECT_EQ(label, "l");
  EXPECT_EQ(Fitter::FindObservationColour(p, true), 0);

  TObservation line = m.Line(m.Upper, 1, m.Man, 0);
  line.Colour = 0x123456;
  EXPECT_EQ(Fitter::FindObservationColour(line, false), 0x123456);
  line.Colour = Mixture::ColourNone;
  m.A->SetSetting(TState::sColour, 0x00FF00);
  EXPECT_EQ(Fitter::FindObservationColour(line, false), 0x00FF00); // the upper level's
  m.X->SetSetting(TState::sColour, 0x0000FF);
  EXPECT_EQ(Fitter::FindObservationColour(line, false), 0x0000FF); // the lower level first
}

TEST_F(FitterCalcTest, DeleteUnusedStatesKeepsWhatObservationsUse) {
  TBand m;
  // A third manifold with a state used as upper level by one line and as
  // lower level by another, and a fourth whose state only a parameter names.
  TLinearManifold* mid = m.AddManifold("Mid");
  TLinear* M = m.AddState(mid, "M", 0, 0);
  M->SetParameter(TState::pOrigin, 5000);
  TLinearManifold* side = m.AddManifold("Side");
  TLinear* S = m.AddState(side, "S", 0, 0);
  TLinearManifold* unused = m.AddManifold("Unused");
  m.AddState(unused, "U", 0, 0);
  // A species of its own that no observation touches.
  auto* sp2 = TMNode::New<TSpecies>(m.Mix.get());
  sp2->SetName("Sp2");
  auto* mol2 = TMNode::New<TLinearMolecule>(sp2);
  mol2->SetName("Other");
  auto* man2 = TMNode::New<TLinearManifold>(mol2);
  man2->SetName("G");
  m.AddState(man2, "W", 0, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  ASSERT_EQ(m.Mix->NSpecies, 2);

  std::vector<TObservation> list;
  list.push_back(m.Line(mid, 1, m.Man, 0));   // M as upper level
  list.push_back(m.Line(m.Upper, 2, mid, 1)); // M as lower level
  TObservation p;
  p.ObsType = TObsType::obParameter;
  TValueInfo info;
  info.Node = S;
  info.Index = TState::pOrigin;
  Obs::SetParameterValueInfo(p, info);
  list.push_back(p);
  TObservation missing = m.Line(m.Upper, 1, m.Man, 0);
  missing.UpperNumber = 5;
  {
    // One observation without its level: nothing is deleted.
    std::vector<TObservation> bad = list;
    bad.push_back(missing);
    LogCapture log;
    EXPECT_EQ(Message([&] { Fitter::DeleteUnusedStates(m.Mix.get(), bad); }),
              "Observation not found");
    EXPECT_EQ(m.Mix->AllNodesWithClass(&TState::StaticClassInfo()).size(), 6u);
  }
  Fitter::DeleteUnusedStates(m.Mix.get(), list);
  const TMNodeArray states = m.Mix->AllNodesWithClass(&TState::StaticClassInfo());
  auto has = [&](const std::string& name) {
    for (TMNode* s : states)
      if (s->GetName() == name) return true;
    return false;
  };
  EXPECT_TRUE(has("X"));
  EXPECT_TRUE(has("A"));
  EXPECT_TRUE(has("M"));
  EXPECT_TRUE(has("S"));
  EXPECT_FALSE(has("U"));
  EXPECT_FALSE(has("W"));
  EXPECT_EQ(states.size(), 4u);
  // The molecule left without states and its species went too.
  EXPECT_EQ(m.Mix->NSpecies, 1);
  EXPECT_EQ(m.Mix->GetSpecies(0), m.Species);
  EXPECT_EQ(m.Mix->NMolecules, 1);
}
TEST_F(FitterCalcTest, HoenlLondonIntensitiesOfASigmaSigmaBand) {
  // In Hoenl-London units a 1Sigma-1Sigma line has mu^2 (J"+1) in R and
  // mu^2 J" in P, whatever the first simulation's units.
  TBand m;
  const double mu2 = 1.4 * 1.4;
  for (int32_t J = 1; J <= 4; ++J)
    for (bool r : {true, false}) {
      TObservation o = m.Line(m.Upper, r ? J + 1 : J - 1, m.Man, J);
      o.ObsType = TObsType::obIntensity;
      o.IntensityUnits = TIntensityUnits::HonlLondon;
      double v = 0;
      std::string label;
      ASSERT_TRUE(Fitter::CalculateObs(o, v, label, false, TObsType::obIntensity, false));
      EXPECT_NEAR(v, mu2 * (r ? J + 1 : J), 1e-12) << (r ? "R(" : "P(") << J << ")";
    }
}

TEST_F(FitterCalcTest, TheWorkerJobCalculatesThroughTheInstalledRoutine) {
  TBand m;
  auto list = std::make_shared<std::vector<TObservation>>();
  for (int32_t J = 0; J < 12; ++J)
    list->push_back(m.Line(m.Upper, J + 1, m.Man, J));
  OVWork::StartWorkers(2);
  struct TStop {
    ~TStop() { OVWork::StartWorkers(0); }
  } stop;
  ASSERT_EQ(m.Fixup(), nullptr); // arms the caches' locks for the pool
  TColumnVector results(int32_t(list->size()));
  std::atomic<bool> ok{true};
  for (int32_t k = 0; k < 2; ++k) {
    auto* w = dynamic_cast<TOrvanteWorker*>(Worker::FindWorkerWait());
    ASSERT_NE(w, nullptr);
    w->CalculateObsBlock(k, -2, &results, list, &ok);
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_TRUE(ok.load());
  for (int32_t J = 0; J < 12; ++J)
    EXPECT_NEAR(results.GetValue(J + 1), TBand::E(T0, Bu, J + 1) - TBand::E(0, Bl, J), 1e-8) << J;
}
