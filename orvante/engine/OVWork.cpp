/*
 * Hands calculation jobs to worker threads and brings their results and failures back. A queueing
 * method fills the worker's job fields, sets WorkType and calls StartWork; DoWork then picks the
 * job by WorkType and runs it on the worker. Results are written straight through the caller's
 * pointers, so their targets must live until the job has ended. An observation that throws, is
 * refused or gives a non-finite value clears the shared OK flag, while the other calculation jobs
 * put an exception into the caller's variable.
 */
#include "orvante/engine/OVWork.h"

#include <cmath>
#include <limits>

#include "utils/Vector.h"

namespace Fitter {
std::function<bool(TObservation& obs, double& value, std::string& label, bool makeLabel,
                   TObsType kind, bool asReturned)>
    CalculateObs;
}

namespace OVWork {

std::function<void(TAutoFitter*, int32_t, int32_t, std::unique_ptr<Exception>&, bool)> AutoFitShare;

std::mutex& AddInCriticalSection() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<Exception> TakeException(const Exception& e) {
  return std::make_unique<ECarriedException>(std::current_exception(), e);
}

void RaiseProblem(std::unique_ptr<Exception> e) {
  if (auto* c = dynamic_cast<ECarriedException*>(e.get()); c && c->Original) {
    // The pointer is copied out first because c points into e. The copy keeps the original
    // exception alive once the carrier is freed.
    std::exception_ptr original = c->Original;
    e.reset();
    std::rethrow_exception(original);
  }
  MNode::RaiseFixupError(std::move(e));
}

void StartWorkers(int32_t n) {
  Worker::StartWorkers(n, &TOrvanteWorker::Create);
}

bool PoolTakesJobs() {
  // Worker 0 stands for the whole pool; the count is tested first so that an empty pool is not
  // asked for it.
  return Worker::NWorkers() > 0 && dynamic_cast<TOrvanteWorker*>(Worker::WorkerAt(0));
}

TOrvanteWorker* FindJobWorker() {
  TWorkerThread* taken = Worker::FindWorkerWait();
  auto* w = dynamic_cast<TOrvanteWorker*>(taken);
  if (taken && !w) taken->SetBusy(false);
  return w;
}

} // namespace OVWork

// Lets a worker that was taken but has nothing to do still pass through the normal end of a job in
// DoWork.
void TOrvanteWorker::Skip() {
  WorkType = TWorkType::wtSkip;
  StartWork();
}

// Problem is not set here and is null since the previous job ended, so an exception does not reach
// the caller as an object. The value starts as NaN, so an unfinished job does not look like a
// result.
void TOrvanteWorker::CalculateObs(PObservation obs, double* value, std::atomic<bool>* ok) {
  Observation = obs;
  ResultValue = value;
  *value = std::numeric_limits<double>::quiet_NaN();
  OK = ok;
  WorkType = TWorkType::wtCalculateObs;
  StartWork();
}

void TOrvanteWorker::AddIn(TSpectrum* plot, TLineList* lineList, TSimulation* simulation,
                           std::unique_ptr<Exception>& exc, int32_t first, int32_t last) {
  Plot = plot;
  LineList = lineList;
  Simulation = simulation;
  Problem = &exc;
  First = first;
  Last = last;
  WorkType = TWorkType::wtAddLine;
  StartWork();
}

void TOrvanteWorker::SymbolicMatrixElement(TMatrixElements* dest, TMNodeWithVariables* node,
                                           int32_t itemIndex, int32_t itemMode,
                                           std::unique_ptr<Exception>& exc) {
  Elements = dest;
  Node = node;
  ItemIndex = itemIndex;
  ItemMode = itemMode;
  Problem = &exc;
  WorkType = TWorkType::wtSymbolicMatrixElement;
  StartWork();
}

void TOrvanteWorker::CalculateObsBlock(int32_t startIndex, int32_t step, TColumnVector* results,
                                       TObservationArray observations, std::atomic<bool>* ok) {
  StartIndex = startIndex;
  Step = step;
  Results = results;
  // The worker holds its own counted reference to the list until DoWork releases it.
  Observations = std::move(observations);
  OK = ok;
  WorkType = TWorkType::wtCalculateObsBlock;
  StartWork();
}

// AutoFitShare receives searchCount as its step: a start of 2 with a count of 4 means trials 2, 6,
// 10 and so on.
void TOrvanteWorker::AutoFit(TAutoFitter* autoFitter, int32_t searchStart, int32_t searchCount,
                             std::unique_ptr<Exception>& exc, bool alternate) {
  AutoFitter = autoFitter;
  SearchStart = searchStart;
  SearchCount = searchCount;
  Problem = &exc;
  Alternate = alternate;
  WorkType = TWorkType::wtAutoFit;
  StartWork();
}

void TOrvanteWorker::SetProblem(std::unique_ptr<Exception> e) {
  if (!e || !Problem) return; // a job without a variable reports through its results
  // Test and store happen under one lock; otherwise two workers could both find the variable empty
  // and the later one would replace the first exception.
  std::lock_guard<std::mutex> guard(OVWork::AddInCriticalSection());
  if (!*Problem) *Problem = std::move(e);
}

void TOrvanteWorker::CalculateOne(TObservation& obs, double& value) {
  if (!Fitter::CalculateObs) throw Mixture::NotYet();
  std::string message;
  bool good = false;
  try {
    good = Fitter::CalculateObs(obs, value, message, false, obs.ObsType, true);
  } catch (...) {
    // A failed observation must not pass for a calculated one: the other
    // workers stop, and the caller sees the flag.
    OK->store(false, std::memory_order_relaxed);
    throw;
  }
  if (!good || !std::isfinite(value)) OK->store(false, std::memory_order_relaxed);
}

// Step 5 from index 10 covers 10 to 14, cut at the end of the list. Step -3 from index 1 in a list
// of 8 covers 1, 4 and 7; the next index, 10, is past the end, so i returns to StartIndex, which
// ends the loop.
void TOrvanteWorker::RunObsBlock() {
  const std::vector<TObservation>& list = *Observations;
  int32_t last = int32_t(list.size()) - 1;
  int32_t stride = 1;
  if (Step < 0)
    stride = -Step;
  else
    last = int32_t(std::min<int64_t>(last, int64_t(StartIndex) + Step - 1));
  // An empty list has last = -1, and a step of 0 gives last = StartIndex - 1, so both end here
  // before the loop body, which runs at least once.
  if (StartIndex > last || StartIndex < 0) return;
  int32_t i = StartIndex;
  do {
    // The result vector counts from 1, the observation list from 0.
    ResultValue = Results->GetPointer(i + 1);
    *ResultValue = std::numeric_limits<double>::quiet_NaN();
    CalculateOne((*Observations)[size_t(i)], *ResultValue);
    const int64_t next = int64_t(i) + stride;
    if (next < StartIndex)
      i = last;
    else if (next > last)
      i = StartIndex;
    else
      i = int32_t(next);
  } while (OK->load(std::memory_order_relaxed) && i != StartIndex);
}

void TOrvanteWorker::DoWork() {
  try {
    switch (WorkType) {
    case TWorkType::wtSkip:
      break;
    case TWorkType::wtCalculateObs:
      CalculateOne(*Observation, *ResultValue);
      break;
    case TWorkType::wtAddLine: {
      // The job writes to a local variable without locking; only SetProblem touches the one shared
      // with other workers.
      std::unique_ptr<Exception> local;
      Plot->AddIn(LineList, Simulation, local, First, Last);
      SetProblem(std::move(local));
      break;
    }
    case TWorkType::wtSymbolicMatrixElement:
      *Elements = Node->DoSymbolicRotationalMatrixElement(ItemIndex, ItemMode);
      break;
    case TWorkType::wtCalculateObsBlock:
      RunObsBlock();
      break;
    case TWorkType::wtAutoFit: {
      std::unique_ptr<Exception> local;
      if (!OVWork::AutoFitShare) throw Mixture::NotYet();
      OVWork::AutoFitShare(AutoFitter, SearchStart, SearchCount, local, Alternate);
      SetProblem(std::move(local));
      break;
    }
    default:
      WorkType = TWorkType::wtSkip;
      throw Mixture::NotYet();
    }
  } catch (const Exception& e) {
    SetProblem(OVWork::TakeException(e));
  }
  WorkType = TWorkType::wtSkip;
  // Problem must be null again, because the observation jobs do not set it and a stale pointer
  // would send their exceptions to an earlier caller. The clearing comes before the base DoWork,
  // so nothing here touches the record after that call.
  Problem = nullptr;
  Observations.reset(); // the job's counted reference
  TInterlockedWorker::DoWork();
}
