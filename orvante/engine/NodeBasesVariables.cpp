// Nodes with symbolic parameter variables: one sorted variable per
// parameter, and the node's symbolic matrix elements derived per parameter,
// merged with the parameters' variables and compiled.
#include "orvante/engine/Molecule.h"
#include "orvante/engine/OVWork.h"
#include "utils/Profile.h"

ORV_CLASS_INFO(TMNodeWithVariables, "")

namespace {
Profile::TSectionName g_individualTime("Work out individual symbolic matrix elements");
Profile::TSectionName g_overallTime("Work out overall symbolic matrix elements");

using TTimed = Profile::TTimedSection;

// Owns a set of result lists until they are merged or thrown away.
struct TResults {
  std::vector<TMatrixElements> Items;
  bool Owned = true;
  ~TResults() {
    if (Owned)
      for (TMatrixElements& r : Items)
        MatrixElements::DiscardMatrixElements(r);
  }
};
} // namespace

TMNodeWithVariables::~TMNodeWithVariables() {
  MatrixElements::DiscardMatrixElements(MergedElements);
}

TMatrixElements TMNodeWithVariables::DoSymbolicRotationalMatrixElement(int32_t i, int32_t k) {
  TTimed timed(g_individualTime);
  return SymbolicRotationalMatrixElement(i, k);
}

TMatrixElements TMNodeWithVariables::SymbolicRotationalMatrixElement(int32_t, int32_t) {
  throw Mixture::NotYet();
}

int32_t TMNodeWithVariables::NParameterVariables() {
  return GetNParameters();
}

TSortedVariableNode* TMNodeWithVariables::ParameterVariable(int32_t i, const std::string& prefix) {
  const int32_t n = GetNParameters();
  if (!m_variables || m_variablePrefix != prefix || int32_t(m_variableNodes.size()) != n + 1) {
    // Variables are shared by every thread's evaluators: they are made
    // before any work is handed out.
    MNode::MustBeSerial();
    auto list = std::make_unique<TVariableList>(true, true);
    std::vector<TSortedVariableNode*> nodes(size_t(n) + 1, nullptr);
    for (int32_t k = 1; k <= n; ++k) {
      auto* v = new TSortedVariable(prefix + GetParameterNames(k), k);
      list->Add(v);
      nodes[size_t(k)] = v->Node();
    }
    m_variables = std::move(list);
    m_variableNodes = std::move(nodes);
    m_variablePrefix = prefix;
  }
  RangeCheck(i, 1, n);
  TSortedVariableNode* node = m_variableNodes[size_t(i)];
  node->SetValue(GetParameter(i));
  return node;
}

namespace Mixture {
// The symmetrised form belongs to the state that owns the node.
TMatrixElements ConvertToSymmetrized(TMNode* node, const TMatrixElements& elements) {
  auto* s = static_cast<TState*>(node->AncestorWithClass(&TState::StaticClassInfo()));
  if (!s) throw EInvalidCast("Invalid class typecast");
  return s->ConvertToSymmetrized(const_cast<TMatrixElements&>(elements));
}
} // namespace Mixture

void TMNodeWithVariables::DoCheckMatrixElementsAvailable(TMatrixElements& plain,
                                                         TMatrixElements& symmetrized, int32_t k) {
  MNode::MustBeSerial();
  const int32_t n = NParameterVariables();
  TResults results;
  results.Items.resize(size_t(n) + 1);
  std::vector<TSortedVariableNode*> vars(size_t(n) + 1, nullptr);
  const bool parallel = OVWork::PoolTakesJobs();
  std::unique_ptr<Exception> problem; // written by the jobs under the job lock
  auto problemStored = [&] {
    std::lock_guard<std::mutex> guard(OVWork::AddInCriticalSection());
    return problem != nullptr;
  };
  bool stopped = false;
  try {
    for (int32_t i = 1; i <= n; ++i) {
      TSortedVariableNode* v = ParameterVariable(i, std::string());
      vars[size_t(i)] = v;
      if (v->Variable()->GetValue() == 0) continue;
      v->SetAllValues();
      if (!parallel) {
        results.Items[size_t(i)] = DoSymbolicRotationalMatrixElement(i, k);
        continue;
      }
      TOrvanteWorker* w = OVWork::FindJobWorker();
      if (!w) {
        stopped = true; // only an abort ends the wait without a worker
        break;
      }
      if (problemStored() || Worker::Aborted.load()) {
        w->Skip();
        stopped = true;
        break;
      }
      w->SymbolicMatrixElement(&results.Items[size_t(i)], this, i, k, problem);
    }
  } catch (...) {
    // The jobs write into the results: they end before those go.
    if (parallel) Worker::WaitNoBusyWorkers({}, 1000);
    throw;
  }
  if (parallel) {
    Worker::WaitNoBusyWorkers({}, 1000);
    if (problem) OVWork::RaiseProblem(std::move(problem));
    if (stopped) Worker::AbortCalculation();
  }
  const bool keep = k <= 0; // the symmetrised set needs the results again
  {
    TTimed timed(g_overallTime);
    for (int32_t i = 1; i <= n; ++i)
      if (!results.Items[size_t(i)].empty())
        MatrixElements::MergeInMatrixElements(plain, results.Items[size_t(i)], vars[size_t(i)],
                                              keep);
    if (!keep) {
      // The merged list took over every expression.
      for (TMatrixElements& r : results.Items)
        r.clear();
    }
    MatrixElements::CompileMatrixElements(plain, nullptr);
  }
  if (!keep) return;
  std::vector<TMatrixElements> converted(size_t(n) + 1);
  try {
    for (int32_t i = 1; i <= n; ++i) {
      if (results.Items[size_t(i)].empty()) continue;
      converted[size_t(i)] = Mixture::ConvertToSymmetrized(this, results.Items[size_t(i)]);
      MatrixElements::DiscardMatrixElements(results.Items[size_t(i)]);
    }
    TTimed timed(g_overallTime);
    for (int32_t i = 1; i <= n; ++i)
      if (!converted[size_t(i)].empty()) {
        MatrixElements::MergeInMatrixElements(symmetrized, converted[size_t(i)], vars[size_t(i)],
                                              false);
        converted[size_t(i)].clear();
      }
    MatrixElements::CompileMatrixElements(symmetrized, nullptr);
  } catch (...) {
    for (TMatrixElements& c : converted)
      MatrixElements::DiscardMatrixElements(c);
    throw;
  }
}

void TMNodeWithVariables::SetCachedInformationPresent() {
  if (auto* root = dynamic_cast<TRootMNode*>(Root())) root->CachedInformationPresent.store(true);
}
