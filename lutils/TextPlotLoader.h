// The standard loader of text columns: tab-, comma- or blank-separated
// numbers after any header lines, one or several traces per block, blocks
// separated by empty lines. It accepts any file name, and is registered
// first so that every other loader is tried before it.
#pragma once

#include "lutils/ExpPlotLoader.h"

class TTextPlotLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  bool Load() override;

  static std::unique_ptr<TExperimentalPlotLoader>
  Create(TExperimentalPlotLoaderConnector& Connector, TStream& Stream, const std::string& FileName,
         TResonanceUnits PositionUnits, TIntensityUnits IntensityUnits);
};
