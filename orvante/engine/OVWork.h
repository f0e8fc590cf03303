// The calculation jobs of the worker pool: one job record per worker, filled
// on the main thread by a queueing operation that wakes the worker. A job's
// exception travels back to the caller's exception variable, where the
// first one of a batch stays and later ones are freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Observation.h"

class TColumnVector;

enum class TWorkType : uint8_t {
  wtSkip,
  wtCalculateObs,
  wtAddLine,
  wtSymbolicMatrixElement,
  wtCalculateObsBlock,
  wtAutoFit
};

// An exception caught on one thread and carried to another with its own
// class: raising it again throws the original object.
class ECarriedException : public Exception {
public:
  ECarriedException(std::exception_ptr original, const Exception& e)
      : Exception(e.Message), Original(std::move(original)), m_class(e.ClassName()) {}
  const char* ClassName() const override { return m_class; }
  std::exception_ptr Original;

private:
  const char* m_class; // lives in the original object, which Original keeps
};

// The automatic assignment search's node (orvante/app/AutoFit.h).
class TAutoFitter;

namespace OVWork {
// Runs one share of a search (or of an alternate search) on the calling
// worker: trials start, start + step, ...; the search's module installs it.
extern std::function<void(TAutoFitter* fitter, int32_t start, int32_t step,
                          std::unique_ptr<Exception>& e, bool alternate)>
    AutoFitShare;
} // namespace OVWork

namespace Fitter {
// The model value of one observation taken as `kind` (false when it cannot
// be calculated); with makeLabel, `label` receives the assignment's text;
// asReturned uses the eigenvalue blocks as the manifolds return them. The
// fit subsystem installs it at start-up (orvante/fit/Fitter.h); empty: "Not Yet
// Implemented".
extern std::function<bool(TObservation& obs, double& value, std::string& label, bool makeLabel,
                          TObsType kind, bool asReturned)>
    CalculateObs;
} // namespace Fitter

class TOrvanteWorker : public TInterlockedWorker {
public:
  using TInterlockedWorker::TInterlockedWorker;
  static TWorkerThread* Create(int32_t index, TextChannel& logText) {
    return new TOrvanteWorker(index, logText);
  }

  // Queueing operations: main thread, on a worker just taken from the pool.
  void Skip();
  void CalculateObs(PObservation obs, double* value, std::atomic<bool>* ok);
  void AddIn(TSpectrum* plot, TLineList* lineList, TSimulation* simulation,
             std::unique_ptr<Exception>& exc, int32_t first, int32_t last);
  void SymbolicMatrixElement(TMatrixElements* dest, TMNodeWithVariables* node, int32_t itemIndex,
                             int32_t itemMode, std::unique_ptr<Exception>& exc);
  // A non-negative step is a run of `step` observations from startIndex; a
  // negative one every |step|-th observation from startIndex to the end.
  void CalculateObsBlock(int32_t startIndex, int32_t step, TColumnVector* results,
                         TObservationArray observations, std::atomic<bool>* ok);
  void AutoFit(TAutoFitter* autoFitter, int32_t searchStart, int32_t searchCount,
               std::unique_ptr<Exception>& exc, bool alternate);

  // Stores `e` in the caller's variable unless one is there already.
  void SetProblem(std::unique_ptr<Exception> e);

  // The job record (read by the worker only after it was woken).
  TWorkType WorkType = TWorkType::wtSkip;
  std::unique_ptr<Exception>* Problem = nullptr;
  PObservation Observation = nullptr;
  double* ResultValue = nullptr;
  std::atomic<bool>* OK = nullptr;
  TSpectrum* Plot = nullptr;
  TLineList* LineList = nullptr;
  TSimulation* Simulation = nullptr;
  int32_t First = 0, Last = 0;
  TMatrixElements* Elements = nullptr;
  TMNodeWithVariables* Node = nullptr;
  int32_t ItemIndex = 0, ItemMode = 0;
  int32_t StartIndex = 0, Step = 0;
  TColumnVector* Results = nullptr;
  TObservationArray Observations;
  TAutoFitter* AutoFitter = nullptr;
  int32_t SearchStart = 0, SearchCount = 0;
  bool Alternate = false;

protected:
  void DoWork() override;

private:
  void CalculateOne(TObservation& obs, double& value);
  void RunObsBlock();
};

namespace OVWork {
// Guards every write into a caller's exception variable.
std::mutex& AddInCriticalSection();
// Inside a handler of Exception: the exception being handled, with its class.
std::unique_ptr<Exception> TakeException(const Exception& e);
// Raises a carried exception as its original object, any other as its class.
[[noreturn]] void RaiseProblem(std::unique_ptr<Exception> e);
// Starts (or resizes) the pool with this system's workers.
void StartWorkers(int32_t n);
// True when the pool's workers take this system's jobs: a program may run the
// pool with workers of its own, and callers then do the work serially.
bool PoolTakesJobs();
// The next free worker as one of this system's, or null (the wait ended by an
// abort, or a worker of another kind, which is released again: a worker taken
// and given no job would keep every later wait for free workers waiting).
TOrvanteWorker* FindJobWorker();
} // namespace OVWork
