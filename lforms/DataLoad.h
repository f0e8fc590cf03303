// Any experimental-data file the loader registry knows, read into data-table
// windows: the connector takes the first trace into its window and makes a
// further window of the same kind for each further trace. The points move
// into the tables only when the load succeeded; a failed or refused try
// leaves the table as it was and removes the windows it made.
#pragma once

#include <string>
#include <vector>

#include "lutils/ExpPlotLoader.h"

class TBaseDataChild;

class TDataChildPlotLoaderConnector : public TInteractivePlotLoaderConnector {
public:
  TDataChildPlotLoaderConnector(TBaseDataChild* target, const std::string& fileName);
  ~TDataChildPlotLoaderConnector() override;

  std::string GetComment() override;
  void SetComment(const std::string& s) override;
  void ReportError(const std::string& msg, bool fatal) override;
  void SetIntensityUnits(TIntensityUnits) override {}
  void SetUnits(int index, TResonanceUnits units) override;
  using TPlotLoaderConnector::SetUnits;
  // A new window of the target's own kind, named after the file with "_"
  // and the trace's number from 1.
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int n) override;
  // The try succeeded: every trace's points go into its window.
  void Commit() override;

  static const TPlotLoaderConnectorClass Class;

  TBaseDataChild* Target;
  bool LoadError = false;

private:
  void Transfer();
  // Windows made for further traces; closed again unless committed.
  std::vector<TBaseDataChild*> m_made;
};

namespace DataLoad {
// Reads the file into the table (further traces into new tables) through
// the loader registry; false when no loader accepts it. A file that cannot
// be opened, or a loader's fatal error, raises and leaves the table as it
// was.
bool ImportDataFile(TBaseDataChild& target, const std::string& fileName);
} // namespace DataLoad
