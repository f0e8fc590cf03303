// The observation record and the objects the simulation-model module keeps
// for its whole run: the evaluator lock, the per-thread signature record and
// symmetry-name list, and the remembered answers of node commands.
#include <cmath>
#include <limits>

#include "orvante/engine/Observation.h"
#include "orvante/engine/TransitionMoments.h"
#include "utils/Worker.h"

namespace {
thread_local TMatrixElement t_signature;
thread_local std::vector<std::string> t_symSelNames;
std::mutex g_evaluatorLock;
bool g_moduleStarted = false;
} // namespace

void TObservation::Clear() {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  Calculated = 0;
  Intensity = nan;
  ICalc = nan;
  Fields = StaticField::ZeroField;
  Values.clear();
  BlendWeight = 0;
  UpperManifold = nullptr;
  LowerManifold = nullptr;
  Target = nullptr;
  UpperNumber = 0;
  LowerNumber = 0;
  Name.clear();
  Colour = Mixture::ColourNone;
  OmitNuclei = 0;
  Flags = TObsFlags();
  QuantumNumberFormat = TQuantumNumberFormat::qftJ;
  Adjustment = -1;
}

namespace Mixture {

std::string EnergyOffset = "1";
std::string JSelectShow;

std::mutex& EvaluatorLock() {
  return g_evaluatorLock;
}

TMatrixElement& PSignature() {
  return t_signature;
}

void CleanSig() {
  t_signature = TMatrixElement();
}

std::vector<std::string>& SymSelNames() {
  return t_symSelNames;
}

void InitModule() {
  if (g_moduleStarted) return;
  g_moduleStarted = true;
  CleanSig();
  BoltzMax = 707.7268368932282;
  if (!PopulationConnection) PopulationConnection = NewPopulationConnection();
  // Each worker's scratch record goes with its thread.
  Worker::AtThreadEnd(&CleanSig);
}

void DoneModule() {
  delete PopulationConnection;
  PopulationConnection = nullptr;
  std::vector<std::string>().swap(t_symSelNames);
  CleanSig();
}

} // namespace Mixture
