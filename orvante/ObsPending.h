// Stand-ins for the label and state routines until the matching module lands.
#pragma once
#include <string>
#include <vector>

#include "orvante/Mixture.h"

namespace Obs {
void SplitObsName(const std::string& label, std::string& prefix, std::string& upper,
                  std::string& lower, std::string& rest);
TState* FindState(const std::string& name, TManifold*& manifold, TMolecule* molecule,
                  TMixture* mixture);
TState* FindStateEx(TMixture* mixture, std::string& label, bool lower, TMolecule* molecule,
                    TManifold*& manifold, const std::string& passOver);
} // namespace Obs
