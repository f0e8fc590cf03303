// Selection expressions over observations of the linear molecule (1Sigma+,
// E = B J(J+1)), and their evaluation on two pool workers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/ObsSelect.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "utils/Worker.h"

namespace {

constexpr double B = 1.5;

struct TSigma : TLinearModel {
  TSigma() {
    X = AddState("X", 0, 0);
    X->SetParameter(TLinear::pB, B);
    EXPECT_EQ(Fixup(), nullptr);
  }
  // R(J) in the manifold: J+1 <- J, each level index 1 of its parity block.
  TObservation R(int32_t J) const {
    TObservation o;
    o.UpperManifold = o.LowerManifold = Man;
    o.UpperJ = 2 * (J + 1);
    o.LowerJ = 2 * J;
    o.UpperSym = int8_t((J + 1) % 2);
    o.LowerSym = int8_t(J % 2);
    o.UpperNumber = o.LowerNumber = 1;
    o.Value = 2 * B * (J + 1);
    o.Weight = 0.001;
    return o;
  }
  TLinear* X;
};

bool Selected(const TObservation& o, const std::vector<std::string>& texts) {
  ObsSelect::TSelectionList list;
  for (const std::string& t : texts)
    EXPECT_EQ(ObsSelect::AddSelection(list, t), "") << t;
  return ObsSelect::CheckSelections(o, &list);
}

class TJobWorker : public TWorkerThread {
public:
  using TWorkerThread::TWorkerThread;
  static TWorkerThread* Create(int32_t index, TextChannel& log) {
    return new TJobWorker(index, log);
  }
  std::function<void()> Job;

protected:
  void DoWork() override {
    if (Job) Job();
  }
};

class ObsSelectTest : public testing::Test {
protected:
  void SetUp() override { Startup::InitOrvante(); }
};

} // namespace

TEST_F(ObsSelectTest, PlainQuantitiesOfTheObservation) {
  TSigma m;
  int32_t kept = 0;
  for (int32_t J = 0; J < 5; ++J)
    if (Selected(m.R(J), {"J'>2"})) {
      ++kept;
      EXPECT_GT(J + 1, 2);
    }
  EXPECT_EQ(kept, 3);
  TObservation o = m.R(1);
  o.UpperJ = 5; // doubled: 2.5
  EXPECT_TRUE(Selected(o, {"J'=2.5"}));
  o.UpperNumber = -3; // found by label: shown positive
  EXPECT_TRUE(Selected(o, {"Index'=3"}));
  EXPECT_TRUE(Selected(o, {"Index\"=1", "J\"=1", "Sym'=0", "Sym\"=1"}));
  EXPECT_TRUE(Selected(o, {"Weight=StdDev", "StdDev=0.001", "Frequency=" + FloatToStr(o.Value)}));
  EXPECT_FALSE(Selected(o, {"Weight<>StdDev"}));
  // NaN counts as true; no selection passes everything.
  EXPECT_TRUE(Selected(o, {"sqrt(-1-J')"}));
  ObsSelect::TSelectionList none;
  EXPECT_TRUE(ObsSelect::CheckSelections(o, &none));
  EXPECT_TRUE(ObsSelect::CheckSelections(o, nullptr));
  // A text that does not compile leaves the list as it was.
  ObsSelect::TSelectionList list;
  EXPECT_NE(ObsSelect::AddSelection(list, "J' >"), "");
  EXPECT_TRUE(list.empty());
}

TEST_F(ObsSelectTest, ComputedEnergiesAndQuantumNumbers) {
  TSigma m;
  TObservation o = m.R(2);
  EXPECT_TRUE(Selected(o, {"abs(E' - " + FloatToStr(B * 12) + ") < 1e-9"}));
  EXPECT_TRUE(Selected(o, {"abs(E\" - " + FloatToStr(B * 6) + ") < 1e-9"}));
  // Omega of a Sigma state is 0; K and Omega are one quantum number.
  EXPECT_TRUE(Selected(o, {"Omega'=0", "K\"=0", "Ka'=K'"}));
  // Any symmetry: the level is found by label, and the stored observation
  // keeps its own symmetry.
  TObservation any = o;
  any.UpperSym = -1;
  any.UpperNumber = 0;
  any.Name = "R(2) : " +
             LinearBlock(m.Man, 6, 1)
                 ->GetDominantBasisState(1)
                 ->CachedStateLabel(TQuantumNumberFormat::qftJ) +
             " - x";
  EXPECT_TRUE(Selected(any, {"abs(E' - " + FloatToStr(B * 12) + ") < 1e-9"}));
  EXPECT_EQ(any.UpperSym, -1);

  // A parameter observation has no levels.
  TObservation p;
  p.ObsType = TObsType::obParameter;
  p.Target = m.X;
  EXPECT_EQ(Message([&] { Selected(p, {"K'>0"}); }), "K' could not be evaluated");
  // A level that is not there abandons the evaluation silently.
  TObservation missing = o;
  missing.UpperNumber = 4;
  LogCapture log;
  EXPECT_THROW(Selected(missing, {"E'>0"}), EAbort);
}

TEST_F(ObsSelectTest, TheLastSelectionIsTestedFirst) {
  TSigma m;
  TObservation p;
  p.ObsType = TObsType::obParameter;
  p.Target = m.X;
  p.UpperJ = 2;
  // The earlier selection cannot be evaluated, but the later one rejects.
  EXPECT_FALSE(Selected(p, {"K'>0", "J'>3"}));
  EXPECT_THROW(Selected(p, {"J'>3", "K'>0"}), EReportException);
}

TEST_F(ObsSelectTest, TwoWorkersEvaluateSelectionsAtOnce) {
  TSigma m;
  Worker::StartWorkers(2, &TJobWorker::Create);
  struct TStop {
    ~TStop() { Worker::StartWorkers(0); }
  } stop;
  ASSERT_EQ(m.Fixup(), nullptr); // arms the caches' locks for the pool
  // Compiled for the pool, on the main thread.
  // The computed energy reads the thread's current observation.
  ObsSelect::TSelectionList list;
  ASSERT_EQ(ObsSelect::AddSelection(list, "J'>2"), "");
  ASSERT_EQ(ObsSelect::AddSelection(list, "E'>20"), "");
  const TObservation low = m.R(0), high = m.R(4);
  ASSERT_FALSE(ObsSelect::CheckSelections(low, &list)); // the blocks, made here
  ASSERT_TRUE(ObsSelect::CheckSelections(high, &list));
  std::atomic<int32_t> wrong{0}, failed{0};
  for (const TObservation* o : {&low, &high}) {
    auto* w = dynamic_cast<TJobWorker*>(Worker::FindWorkerWait());
    ASSERT_NE(w, nullptr);
    const bool expected = o == &high;
    w->Job = [&, o, expected] {
      try {
        for (int32_t k = 0; k < 10000; ++k)
          if (ObsSelect::CheckSelections(*o, &list) != expected) wrong.fetch_add(1);
      } catch (...) {
        failed.fetch_add(1);
      }
    };
    w->StartWork();
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}
