// Project (".jbw") and species (".in") files of an asymmetric-rotor spectrum
// program: each species file named in the project's channel table becomes
// one asymmetric-top molecule with a ground and an excited manifold, Watson
// constants, spin weights and Cartesian transition moments.
#pragma once

#include <memory>

#include "lutils/ExpPlotLoader.h"
#include "orvante/fit/ObsReader.h"

class TMixture;
class TTextStream;

// Assigned-line lists: an optional type letter, J' Ka' Kc' J" Ka" Kc",
// intensity, observed and calculated position; the value taken follows the
// reader's take mode and observation kind. Read by "includejb95".
class TJJB95Reader : public TObservationsReader {
public:
  using TObservationsReader::TObservationsReader;
  bool DoReadOneLine() override;
};

// The recorded traces a project names, as the plots of one overlay: raw
// little-endian singles per trace file, a colour and a frequency axis each.
class TJB95PlotLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  static std::unique_ptr<TExperimentalPlotLoader> Create(TExperimentalPlotLoaderConnector& C,
                                                         TStream& S, const std::string& FileName,
                                                         TResonanceUnits U, TIntensityUnits I);
  bool Load() override;
};

namespace ImportJB95 {
// The new mixture of a project or species file; the caller owns it. Species
// files named in a project are looked for beside the project first.
std::unique_ptr<TMixture> ImportJB95File(TTextStream& Stream);
void Init();
} // namespace ImportJB95
