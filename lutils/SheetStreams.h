// Spreadsheet workbooks as item streams and as spectra: OpenDocument
// (.ods) and Office Open XML (.xlsx) workbooks read through the zip and XML
// readers, binary Excel (.xls) workbooks through libfreexl. Every sheet is
// read, rows in order; a row that holds nothing is a jump of the line
// number, never a run of empty lines built in memory.
#pragma once

#include <memory>
#include <string>

#include "lutils/ExpPlotLoader.h"
#include "lutils/ItemStrm.h"

namespace SheetStreams {

enum class TWorkbookKind { None, Ods, Xlsx, Xls };

// Tells a workbook by its content (the OLE2 signature; a zip holding
// content.xml or xl/workbook.xml); the stream is left where it stood.
TWorkbookKind DetectWorkbook(TStream& Stream);

// The item stream of a workbook; nil when the data are no workbook this
// reader can open. Errors in a workbook's content raise EReportException.
std::unique_ptr<TItemStream> CreateItemStream(TStream& Stream, const std::string& FileName);

} // namespace SheetStreams

// The spectrum loader of workbooks: the numeric rows of the first sheet, in
// columns x, y, weight, y weight as for text.
class TSpreadsheetPlotLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  bool Load() override;

  static std::unique_ptr<TExperimentalPlotLoader>
  Create(TExperimentalPlotLoaderConnector& Connector, TStream& Stream, const std::string& FileName,
         TResonanceUnits PositionUnits, TIntensityUnits IntensityUnits);
};
