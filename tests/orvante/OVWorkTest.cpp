// Calculation jobs on the worker pool: the first exception of a batch wins,
// observation blocks and their strides, the shared OK flag, skip jobs,
// unknown kinds, and the symbolic derivation on workers against the serial
// run. Also the observation record and the module's objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/OVWork.h"
#include "utils/ExprTree.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

namespace {

// A latch the tests open to force the order in which workers report.
class TLatch {
public:
  // The flag is set under the mutex, so a thread between its check and its sleep in Wait cannot
  // miss the notification. The latch is never closed again, so a Wait after Open returns at once.
  void Open() {
    std::lock_guard<std::mutex> g(m);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> g(m);
    // The predicate covers both spurious wake-ups and an Open that came before the Wait.
    cv.wait(g, [&] { return open; });
  }

private:
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
};

// Counts each destruction of an ETestException, copies included. It is global to the process, so a
// test sets it to 0 before it counts.
std::atomic<int> g_testExceptionsFreed{0};
class ETestException : public Exception {
public:
  explicit ETestException(int id) : Exception("test " + std::to_string(id)), Id(id) {}
  ETestException(const ETestException& o) : Exception(o), Id(o.Id) {}
  ~ETestException() override { g_testExceptionsFreed.fetch_add(1); }
  const char* ClassName() const override { return "ETestException"; }
  int Id;
};

// A search share that raises after its latch opens, put in the job's seam
// while it lives (the job's fitter pointer is then not looked at).
class TRaisingFitter {
public:
  // The seam is global and the lambda captures this, so the object must outlive the jobs that use
  // it. The destructor puts the saved function back.
  TRaisingFitter() : m_saved(OVWork::AutoFitShare) {
    OVWork::AutoFitShare = [this](TAutoFitter*, int32_t start, int32_t step,
                                  std::unique_ptr<Exception>& e, bool alternate) {
      if (alternate)
        AlternateSearch(start, step, e);
      else
        Search(start, step, e);
    };
  }
  ~TRaisingFitter() { OVWork::AutoFitShare = m_saved; }
  // Both arrays are indexed by the search start, which must therefore be 0, 1 or 2 for a raising
  // search.
  TLatch Latch[3];
  TLatch Done[3];
  // Blocks until the test opens this start's latch, then raises. The local's destructor opens Done
  // while the stack unwinds, that is, before any handler further up has the exception; a thread
  // waiting on Done knows only that the throw is under way.
  void Search(int32_t start, int32_t, std::unique_ptr<Exception>&) {
    Latch[start].Wait();
    struct TSignal {
      TLatch& l;
      ~TSignal() { l.Open(); }
    } signal{Done[start]};
    throw ETestException(start);
  }
  // Reports through the exception variable instead of throwing. The text holds the sum of both
  // arguments, so start 2 and count 3 give "alternate 5", which shows that both reached the share.
  void AlternateSearch(int32_t start, int32_t count, std::unique_ptr<Exception>& e) {
    e = std::make_unique<EReportException>("alternate " + std::to_string(start + count));
  }

private:
  decltype(OVWork::AutoFitShare) m_saved;
};

// Waits for a free worker and checks its type. The cast gives null for a worker of another class,
// so the pool must have been started with OVWork::StartWorkers.
TOrvanteWorker* TakeWorker() {
  auto* w = dynamic_cast<TOrvanteWorker*>(Worker::FindWorkerWait());
  EXPECT_NE(w, nullptr);
  return w;
}

class OVWorkTest : public testing::Test {
protected:
  void SetUp() override {
    // Startup comes before the save, so that the routine put back later is the one in place once
    // the module is set up.
    Startup::InitOrvante();
    m_installed = Fitter::CalculateObs;
  }
  void TearDown() override {
    // The pool is stopped before the hook is written, so no worker can be reading it at that
    // moment.
    OVWork::StartWorkers(0);
    Fitter::CalculateObs = m_installed; // the fit subsystem's routine, for later tests
  }
  decltype(Fitter::CalculateObs) m_installed;
};

} // namespace

TEST_F(OVWorkTest, FirstExceptionOfABatchWins) {
  OVWork::StartWorkers(3);
  TRaisingFitter fitter;
  std::unique_ptr<Exception> problem;
  g_testExceptionsFreed = 0;
  // All three jobs share one exception variable. The index k is both the search start and the
  // latch number, so each job stays blocked until its own latch opens.
  for (int k = 0; k < 3; ++k)
    TakeWorker()->AutoFit(nullptr, k, 1, problem, false);
  // Worker 1 reports first, then 2, then 0.
  for (int k : {1, 2, 0}) {
    fitter.Latch[k].Open();
    fitter.Done[k].Wait();
    // Done opens before the exception has reached the shared variable. The pause gives the worker
    // time to store it before the next one is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->Message, "test 1");
  EXPECT_STREQ(problem->ClassName(), "ETestException");
  // Three objects were thrown and one is held in the variable, so exactly the two later ones have
  // been destroyed.
  EXPECT_EQ(g_testExceptionsFreed.load(), 2);
  // Raised again, it is the original object with its class.
  try {
    // Ownership passes to RaiseProblem. Catching by the derived type shows that the exception was
    // not sliced to its base on the way.
    OVWork::RaiseProblem(std::move(problem));
    FAIL();
  } catch (const ETestException& e) {
    EXPECT_EQ(e.Id, 1);
  }
  // The winner is destroyed when the handler ends, which brings the count from 2 to 3.
  EXPECT_EQ(g_testExceptionsFreed.load(), 3);
  // A reported (not raised) failure travels the same way.
  std::unique_ptr<Exception> alt;
  TakeWorker()->AutoFit(nullptr, 2, 3, alt, true);
  Worker::WaitNoBusyWorkers({}, 1000);
  ASSERT_TRUE(alt);
  EXPECT_EQ(alt->Message, "alternate 5");
}

TEST_F(OVWorkTest, ObservationBlocks) {
  // Each observation's Value equals its index, so the list of computed values reads as a list of
  // indices.
  auto obs = std::make_shared<std::vector<TObservation>>(10);
  for (int i = 0; i < 10; ++i)
    (*obs)[size_t(i)].Value = i;
  std::mutex lock;
  std::vector<int> computed;
  std::atomic<int> failAt{-1};
  // Stands in for the fit routine: it logs the observation, then either fails without touching v
  // or returns ten times the Value. The log is locked because this runs on worker threads.
  Fitter::CalculateObs = [&](TObservation& o, double& v, std::string&, bool, TObsType, bool) {
    {
      std::lock_guard<std::mutex> g(lock);
      computed.push_back(int(o.Value));
    }
    if (int(o.Value) == failAt.load()) return false;
    v = 10 * o.Value;
    return true;
  };
  struct Case {
    int start, step;
    std::vector<int> expected;
  };
  // A positive step is a count of consecutive observations, and a negative one is a stride up to
  // the end of the list. So {5, 3} gives 5, 6, 7 and {1, -4} gives 1, 5, 9. {8, 5} is cut off at
  // the tenth observation, and a step of 0 or a start of 10 computes nothing.
  const Case cases[] = {{5, 0, {}},     {5, 3, {5, 6, 7}},     {1, -4, {1, 5, 9}},
                        {8, 5, {8, 9}}, {0, -3, {0, 3, 6, 9}}, {10, 1, {}}};
  OVWork::StartWorkers(2);
  for (const Case& c : cases) {
    computed.clear();
    TColumnVector results(10);
    // No expected result is negative, so an element the job did not write cannot pass the check
    // below.
    for (int i = 1; i <= 10; ++i)
      results.SetValue(i, -1);
    std::atomic<bool> ok{true};
    TakeWorker()->CalculateObsBlock(c.start, c.step, &results, obs, &ok);
    Worker::WaitNoBusyWorkers({}, 1000);
    // The comparison includes the order, so a block must run through its observations in ascending
    // order.
    EXPECT_EQ(computed, c.expected) << c.start << " " << c.step;
    EXPECT_TRUE(ok.load());
    // Observations count from 0 and the vector from 1: observation 5 puts 50 into element 6.
    for (int i : c.expected)
      EXPECT_EQ(results.GetValue(i + 1), 10 * i);
  }
  // The job let go of its counted reference.
  EXPECT_EQ(obs.use_count(), 1);

  // A failed observation clears the flag, leaves NaN, and every worker stops
  // after its current observation.
  computed.clear();
  failAt = 2;
  TColumnVector results(10);
  std::atomic<bool> ok{true};
  TakeWorker()->CalculateObsBlock(0, 10, &results, obs, &ok);
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_FALSE(ok.load());
  // Observation 2 was reached and failed; 3 to 9 were never started.
  EXPECT_EQ(computed, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(std::isnan(results.GetValue(3)));
  // Observation 3 never ran, so its element may be NaN or zero but not the computed 30.
  EXPECT_TRUE(std::isnan(results.GetValue(4)) || results.GetValue(4) == 0);

  // A non-finite value and a raised exception count as failures too.
  Fitter::CalculateObs = [](TObservation& o, double& v, std::string&, bool, TObsType, bool) {
    if (o.Value == 4) throw EReportException("no level");
    v = std::numeric_limits<double>::infinity();
    return o.Value != 3;
  };
  for (int which : {3, 4}) {
    std::atomic<bool> ok2{true};
    // Starts as an ordinary number, so a NaN found afterwards was written by the job.
    double value = 0;
    TakeWorker()->CalculateObs(&(*obs)[size_t(which)], &value, &ok2);
    Worker::WaitNoBusyWorkers({}, 1000);
    EXPECT_FALSE(ok2.load()) << which;
    if (which == 4) {
      EXPECT_TRUE(std::isnan(value));
    }
  }
}

// The strides split the list into even and odd indices. Observation 0 is held until observation 1
// has failed and the flag is down, so neither worker may go on to 2 or 3.
TEST_F(OVWorkTest, AFailureStopsTheOtherWorkersAfterTheirCurrentObservation) {
  auto obs = std::make_shared<std::vector<TObservation>>(10);
  for (int i = 0; i < 10; ++i)
    (*obs)[size_t(i)].Value = i;
  TLatch failed;
  std::mutex lock;
  std::vector<int> computed;
  std::atomic<bool> ok{true};
  Fitter::CalculateObs = [&](TObservation& o, double& v, std::string&, bool, TObsType, bool) {
    {
      std::lock_guard<std::mutex> g(lock);
      computed.push_back(int(o.Value));
    }
    v = o.Value;
    if (o.Value == 1) {
      failed.Open();
      return false;
    }
    if (o.Value == 0) {
      // Still busy when the other worker fails; it finishes only once the
      // failing worker has cleared the shared flag (just after its return).
      failed.Wait();
      while (ok.load())
        std::this_thread::yield();
    }
    return true;
  };
  // Two workers are needed: observation 0 does not return until observation 1 has failed on the
  // other one.
  OVWork::StartWorkers(2);
  TColumnVector results(10);
  TakeWorker()->CalculateObsBlock(0, -2, &results, obs, &ok);
  TakeWorker()->CalculateObsBlock(1, -2, &results, obs, &ok);
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_FALSE(ok.load());
  // The two workers append in either order, so the list is sorted before it is compared.
  std::sort(computed.begin(), computed.end());
  EXPECT_EQ(computed, (std::vector<int>{0, 1}));
  EXPECT_EQ(results.GetValue(1), 0);
}

TEST_F(OVWorkTest, SkipAndUnknownKinds) {
  OVWork::StartWorkers(2);
  TOrvanteWorker* w = TakeWorker();
  w->Skip();
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(w->WorkType, TWorkType::wtSkip);
  // A skip job ends like any other and gives its worker back to the pool.
  EXPECT_EQ(Worker::NFreeWorkers(), 2);
  std::unique_ptr<Exception> problem;
  w = TakeWorker();
  // The job is filled in by hand to reach a kind that has no method of its own. The fields must be
  // set before StartWork hands them to the thread.
  w->Problem = &problem;
  w->WorkType = TWorkType(42);
  w->StartWork();
  Worker::WaitNoBusyWorkers({}, 1000);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->Message, "Not Yet Implemented");
  // The worker drops its kind and its Problem pointer when a job ends, so a later job cannot write
  // into the exception variable of an earlier batch.
  EXPECT_EQ(w->WorkType, TWorkType::wtSkip);
  EXPECT_EQ(w->Problem, nullptr);
  // Without an exception variable a failure is freed, not delivered.
  g_testExceptionsFreed = 0;
  TRaisingFitter fitter;
  // Opened in advance, so the search raises as soon as it starts.
  fitter.Latch[0].Open();
  w = TakeWorker();
  w->AutoFitter = nullptr;
  w->SearchStart = 0;
  w->WorkType = TWorkType::wtAutoFit;
  w->StartWork();
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(g_testExceptionsFreed.load(), 1);
}

// ---------------------------------------------------------------------------
// Symbolic derivation on workers

namespace {

class TSymbolicNode : public TMNodeWithVariables {
  ORV_CLASS(TSymbolicNode, TMNodeWithVariables)
public:
  using TMNodeWithVariables::TMNodeWithVariables;
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t) override {
    // The delay makes the jobs overlap, so items may finish in another order than they were handed
    // out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Raised before the count, so Ran holds only the items that succeeded.
    if (i == FailAt) throw EReportException("item " + std::to_string(i));
    Ran.fetch_add(1);
    TMatrixElements r(1);
    // Several items share a signature, for example 1, 4, 7 and 10 all give {1, 1}, while each
    // expression carries its own item number.
    r[0].Signature = {i % 3, 1};
    r[0].Expr = Expr::EB({int64_t(i)});
    return r;
  }
  int FailAt = -1;
  std::atomic<int> Ran{0};
};

// Writes signatures and expressions in the order they are stored, so equal texts mean equal
// content in equal order.
std::string Describe(const TMatrixElements& m) {
  std::string s;
  for (const TMatrixElement& e : m) {
    for (int32_t x : e.Signature)
      s += std::to_string(x) + ",";
    s += e.Expr ? e.Expr->Text(true) : "nil";
    s += ";";
  }
  return s;
}

} // namespace
ORV_CLASS_INFO(TSymbolicNode, "")

TEST_F(OVWorkTest, SymbolicDerivationOnWorkersMatchesTheSerialRun) {
  std::unique_ptr<TSymbolicNode> node(TMNode::New<TSymbolicNode>(nullptr));
  for (int i = 1; i <= 12; ++i)
    node->AddParameter("p" + std::to_string(i), i == 5 ? 0 : 0.5 * i, -1);
  auto derive = [&](int workers) {
    // With 0 workers the derivation runs on the calling thread, which gives the reference text.
    OVWork::StartWorkers(workers);
    TMatrixElements plain, sym;
    node->DoCheckMatrixElementsAvailable(plain, sym, 1);
    std::string d = Describe(plain);
    EXPECT_TRUE(sym.empty());
    MatrixElements::DiscardMatrixElements(plain);
    return d;
  };
  const std::string serial = derive(0);
  EXPECT_EQ(node->Ran.load(), 11); // the zero parameter is skipped
  EXPECT_FALSE(serial.empty());
  const std::string parallel = derive(4);
  EXPECT_EQ(parallel, serial);
  // The counter is not reset between the runs: 11 items each time.
  EXPECT_EQ(node->Ran.load(), 22);

  // One failing item: raised once, after every job has ended.
  node->FailAt = 3;
  OVWork::StartWorkers(4);
  TMatrixElements plain, sym;
  try {
    node->DoCheckMatrixElementsAvailable(plain, sym, 1);
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message, "item 3");
  }
  // When the exception arrives no job is still running, so nothing can write to the lists or the
  // node any more.
  EXPECT_EQ(Worker::NFreeWorkers(), Worker::NWorkers());
  EXPECT_TRUE(plain.empty());
}

// ---------------------------------------------------------------------------
// The observation record and the module's objects

TEST(ObservationTest, ClearResetsOnlyWhatTheReaderDoesNotSet) {
  // The fields are first given values that differ from the cleared ones, so a reset field can be
  // told from a kept one.
  TObservation o;
  o.Value = 1.5;
  o.Weight = 0.25;
  o.Calculated = 3;
  o.ObsType = TObsType::obEUpper;
  o.UpperJ = 7;
  o.LowerJ = 5;
  o.UpperSym = 2;
  o.LowerSym = 1;
  o.UpperIndex = 4;
  o.LowerIndex = 3;
  o.Source = "lines.txt";
  o.LineNumber = 17;
  o.IntensityWeight = 9;
  o.IntensityUnits = TIntensityUnits::EinsteinA;
  o.Adjustment = 3;
  o.Colour = 5;
  o.Flags.Include(TObsFlag::ofBlend);
  o.Intensity = 2;
  o.ICalc = 2;
  o.UpperNumber = 2;
  o.LowerNumber = 1;
  o.Fields = {1, 2, 3};
  o.Values = {1, 2};
  o.BlendWeight = 0.5;
  // These pointers only need to be non-null. They do not point to real nodes, so Clear may set
  // them to null but must not follow them.
  o.Target = reinterpret_cast<TMNode*>(&o);
  o.UpperManifold = reinterpret_cast<TManifold*>(&o);
  o.LowerManifold = reinterpret_cast<TManifold*>(&o);
  o.QuantumNumberFormat = TQuantumNumberFormat::qft2J;
  o.Name = "x";
  o.OmitNuclei = 1;
  o.Clear();
  EXPECT_EQ(o.Adjustment, -1);
  EXPECT_EQ(o.Colour, 0x1FFFFFFF);
  EXPECT_TRUE(o.Flags.Empty());
  EXPECT_TRUE(std::isnan(o.Intensity));
  EXPECT_TRUE(std::isnan(o.ICalc));
  EXPECT_EQ(o.UpperManifold, nullptr);
  EXPECT_EQ(o.LowerManifold, nullptr);
  EXPECT_EQ(o.Target, nullptr);
  EXPECT_EQ(o.UpperNumber, 0);
  EXPECT_EQ(o.LowerNumber, 0);
  EXPECT_EQ(o.Fields.E, 0);
  EXPECT_EQ(o.Fields.B, 0);
  EXPECT_EQ(o.Fields.Angle, 0);
  EXPECT_TRUE(o.Values.empty());
  EXPECT_EQ(o.QuantumNumberFormat, TQuantumNumberFormat::qftJ);
  EXPECT_EQ(o.BlendWeight, 0);
  EXPECT_EQ(o.Calculated, 0);
  EXPECT_EQ(o.OmitNuclei, 0);
  EXPECT_TRUE(o.Name.empty());
  // Kept:
  EXPECT_EQ(o.Value, 1.5);
  EXPECT_EQ(o.Weight, 0.25);
  EXPECT_EQ(o.ObsType, TObsType::obEUpper);
  EXPECT_EQ(o.UpperJ, 7);
  EXPECT_EQ(o.LowerJ, 5);
  EXPECT_EQ(o.UpperSym, 2);
  EXPECT_EQ(o.LowerSym, 1);
  EXPECT_EQ(o.UpperIndex, 4);
  EXPECT_EQ(o.LowerIndex, 3);
  EXPECT_EQ(o.Source, "lines.txt");
  EXPECT_EQ(o.LineNumber, 17);
  EXPECT_EQ(o.IntensityWeight, 9);
  EXPECT_EQ(o.IntensityUnits, TIntensityUnits::EinsteinA);
}

TEST(ObservationTest, OrdersConstantsAndTimingTexts) {
  EXPECT_EQ(int(TObsType::obLine), 0);
  EXPECT_EQ(int(TObsType::obContour), 1);
  EXPECT_EQ(int(TObsType::obIntensity), 2);
  EXPECT_EQ(int(TObsType::obELower), 3);
  EXPECT_EQ(int(TObsType::obEUpper), 4);
  EXPECT_EQ(int(TObsType::obParameter), 5);
  EXPECT_EQ(int(TObsType::obExpression), 6);
  EXPECT_EQ(int(TObsType::obCDLower), 7);
  EXPECT_EQ(int(TObsType::obCDUpper), 8);
  const TObsFlag flags[] = {
      TObsFlag::ofICalcSet, TObsFlag::ofCalculatedSet, TObsFlag::ofRegenerateLabel,
      TObsFlag::ofCD,       TObsFlag::ofOMC,           TObsFlag::ofTrial,
      TObsFlag::ofOffset,   TObsFlag::ofBlend};
  // The array lists the flags in their expected order, so the index is the bit number: ofBlend is
  // bit 7, which gives 0x80 in the next check.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(int(flags[i]), i);
  EXPECT_EQ(TObsFlags{TObsFlag::ofBlend}.ToBits(), 0x80u);
  EXPECT_EQ(Mixture::BoltzMax, 707.7268368932282);
  // The logarithm is about 709.727, and taking off 2 leaves 707.727. An exponential of that size
  // still fits in a double.
  EXPECT_NEAR(Mixture::BoltzMax, std::log(1.7e308) - 2, 1e-12);
  EXPECT_EQ(Mixture::LineListFileName, "<Linelist>");
  TObservationsReaderBase* none = nullptr;
  (void)none;
  using namespace Mixture;
  const std::pair<const char*, const char*> texts[] = {
      {IndividualSymbolicMatrixElementTime, "Work out individual symbolic matrix elements"},
      {SymbolicMatrixElementTime, "Work out overall symbolic matrix elements"},
      {AddMatrixToSpectrumTime, "AddMatrixToSpectrum"},
      {EigenvaluesTime, "Make and Diagonalize Hamiltonian"},
      {MakeHamiltonianTime, "Make Hamiltonian Matrix"},
      {PerturbationMatrixElementTime, "Perturbation Matrix Elements"},
      {CountBlocksTime, "Counting Blocks"},
      {BlockMatrixTime, "Blocking Matrix"},
      {BlockMoveTime, "Blocking Matrix - Values"},
      {EigenSearchTime, "Identifying eigenvalues"},
      {EigenvaluesSearchTime, "Eigenvalues Search"},
      {MakeLineListTime, "Make Line List"},
      {AddInLinesTime, "Add In Lines"},
      {TransitionMatrixTime, "Make and Transform Transition Matrix"},
      {MakeTransitionMatrixTime, "Make Transition Matrix"},
      {MatrixMultiplyTime, "Matrix Multiply"},
      {PostMultiplyTime, "Post Multiply"},
      {TxNameTime, "Transition Name"},
      {FixupPropertiesTime, "Fixup Properties"},
      {MakeBasisTime, "Make Basis"},
      {LineListSortTime, "Line List Sorting"},
      {EnergyDerivativesTime, "Derivatives of energies"},
      {ReadingMNodeTime, "Reading object from file"},
  };
  EXPECT_EQ(std::size(texts), 23u);
  for (const auto& [have, want] : texts)
    EXPECT_STREQ(have, want);
}

namespace {
// The start value lies below any possible size, so a 0 at the end proves that a worker did run the
// hook and found its record empty.
std::atomic<int> g_signatureAtEnd{-2};
void RecordSignature() {
  // The largest record any ending worker still holds.
  const int n = int(Mixture::PSignature().Signature.size());
  int seen = g_signatureAtEnd.load();
  // Raises the shared maximum without a lock. A failed exchange reloads seen, and the loop ends
  // once another thread has stored a value at least as large. Threads whose index is not above 0
  // record nothing.
  while (Worker::ThreadIndex() > 0 && n > seen &&
         !g_signatureAtEnd.compare_exchange_weak(seen, n)) {
  }
}
} // namespace

TEST(ObservationTest, AWorkersSignatureIsEmptiedWhenItEnds) {
  Startup::InitOrvante();
  // Hooks stay registered for the life of the process, so the flag prevents a second registration
  // if the test is repeated.
  static bool registered = false;
  if (!registered) {
    Worker::AtThreadEnd(&RecordSignature); // runs after the module's own
    registered = true;
  }
  // A worker fills its record through a compute-once job.
  struct TFill : TInterlockedComponent {
    void DoMake(uintptr_t) override { Mixture::PSignature().Signature = {1, 2, 3}; }
    // Stays false here, so the component never counts as already made and Make has to run DoMake.
    bool HasCorrectAttributes(uintptr_t) override { return done; }
    bool done = false;
  } fill;
  OVWork::StartWorkers(2);
  // Set only after the new pool has started, so that workers of an earlier pool cannot leave a
  // value behind.
  g_signatureAtEnd = -2;
  fill.Make(false, 0);
  fill.WaitFor();
  // Had the calling thread done the work, the record would be in the wrong thread and the check
  // below would prove nothing.
  EXPECT_NE(fill.LastWorker(), nullptr); // it ran on a worker
  // Ending the pool ends its threads and so runs their hooks. A worker that still held {1, 2, 3}
  // would raise the maximum to 3.
  OVWork::StartWorkers(0);
  EXPECT_EQ(g_signatureAtEnd.load(), 0);
  Mixture::PSignature().Signature = {4};
  Mixture::CleanSig();
  EXPECT_TRUE(Mixture::PSignature().Signature.empty());
}
