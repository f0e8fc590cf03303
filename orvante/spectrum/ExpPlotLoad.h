// The overlay side of the spectrum loaders: a connector that turns the
// traces a loader reports into experimental spectra of an overlay
// collection. What a try reports reaches the overlays only when the try
// succeeds; the overlays it made for further traces go with a failed try.
#pragma once

#include <string>
#include <vector>

#include "lutils/ExpPlotLoader.h"

class TExperimentalPlot;

class TORVANTEPlotLoaderConnector : public TInteractivePlotLoaderConnector {
public:
  // Owner: the TExperimentalPlot the first trace fills.
  TORVANTEPlotLoaderConnector(void* owner, const std::string& fileName);
  ~TORVANTEPlotLoaderConnector() override;

  void SetUnits(int index, TResonanceUnits units) override;
  using TPlotLoaderConnector::SetUnits;
  void SetScale(double factor) override;
  void SetName(const std::string& name) override;
  void SetBaseName(const std::string& name) override { BaseName = name; }
  std::string GetBaseName();
  void* NewObject(int i, bool replace) override;
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int n) override;

  static const TPlotLoaderConnectorClass Class;

  TExperimentalPlot* Plot;
  std::string BaseName;

private:
  // Moves what the try reported into the overlay.
  void HandOver();
  // Overlays made for this try; freed unless it is committed.
  std::vector<TExperimentalPlot*> m_made;
  bool m_scaleSet = false;
  bool m_switchCollection = false;
  TResonanceUnits m_collectionUnits = TResonanceUnits::cm1;
};
