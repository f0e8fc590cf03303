/*
 * Holds one shared observation list, splits labels into upper and lower names, and looks states up
 * through the manifold the caller supplies.
 */
#include "orvante/ObsPending.h"

#include "orvante/ObsReader.h"

namespace Obs {
std::vector<TObservation>& ObservationList() {
  // Built on the first call, so it does not depend on the order of static initialization.
  static std::vector<TObservation> list;
  return list;
}
void SplitObsName(const std::string& label, std::string& prefix, std::string& upper,
                  std::string& lower, std::string& rest) {
  prefix.clear();
  rest.clear();
  std::string s = label;
  size_t sep = s.find(" - ");
  if (sep == std::string::npos) {
    // Without " - " both levels get the whole name.
    upper = lower = Trim(s);
    return;
  }
  upper = Trim(s.substr(0, sep));
  lower = Trim(s.substr(sep + 3));
}
TState* FindState(const std::string& name, TManifold*& manifold, TMolecule*, TMixture*) {
  if (name.empty() || !manifold) return nullptr;
  return manifold->StateWithName(name);
}
TState* FindStateEx(TMixture*, std::string& label, bool, TMolecule*, TManifold*&,
                    const std::string&) {
  label = "State not found in " + label;
  return nullptr;
}
} // namespace Obs
