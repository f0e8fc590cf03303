// Experimental spectra from files: the registry of spectrum loaders (tried
// last registered first), the base of the loaders, and the connectors
// through which a loader hands over its traces. A connector collects per
// trace four arrays (channel 0 positions, 1 intensities, 2 weights, 3 y
// weights) with a name, comment, units, colour and line-list flag; the
// owner's connector class moves them into its own objects when the
// connector is destroyed, and only when the try that filled it succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "utils/MathSup.h"

class TStream;
class TextChannel;
class TPlotLoaderConnector;
class TExperimentalPlotLoaderConnector;
class TExperimentalPlotLoader;
class TItemStream;

// The class record of a connector: its virtual constructor. Owner is what
// the connector fills (an overlay, a data-table window); the connector
// class knows its real type.
struct TPlotLoaderConnectorClass {
  const char* Name;
  std::unique_ptr<TExperimentalPlotLoaderConnector> (*Create)(void* Owner,
                                                              const std::string& FileName);
};

enum class TBinaryType : uint8_t {
  btInt8,
  btUInt8,
  btInt16,
  btUInt16,
  btInt32,
  btUInt32,
  btInt64,
  btSingle,
  btDouble,
  btExtended
};

// The receiver of a loader's data.
class TPlotLoaderConnector {
public:
  TPlotLoaderConnector(void* Owner, const std::string& FileName);
  virtual ~TPlotLoaderConnector();
  TPlotLoaderConnector(const TPlotLoaderConnector&) = delete;
  TPlotLoaderConnector& operator=(const TPlotLoaderConnector&) = delete;

  virtual std::string GetComment() { return m_comment; }
  virtual void SetComment(const std::string& S) { m_comment = S; }
  // Fatal: EReportException with the message. Otherwise written to the log.
  virtual void ReportError(const std::string& Msg, bool Fatal);
  // Plot < 0: every trace.
  virtual void SetLineList(int Plot, bool V) = 0;
  virtual void SetIntensityUnits(TIntensityUnits Units) = 0;
  // Index < 0: every trace.
  virtual void SetUnits(int Index, TResonanceUnits Units) = 0;
  void SetUnits(TResonanceUnits Units) { SetUnits(-1, Units); }
  virtual void SetScale(double Factor) = 0;
  // i < 0: every trace.
  virtual void SetColour(int i, int32_t Colour) = 0;
  virtual void SetName(const std::string& S) = 0;
  virtual void SetBaseName(const std::string&) {}
  // A new object of the owner's kind for trace i (the connector class knows
  // its type); with Replace this connector fills it from now on.
  virtual void* NewObject(int i, bool Replace);
  // The connector of further trace n of the same load.
  virtual std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int n) = 0;
  // The try that filled this connector succeeded: its data may be handed
  // over. Connectors that are never committed discard what they hold.
  virtual void Commit() { m_committed = true; }
  bool Committed() const { return m_committed; }

  void* Owner() const { return m_owner; }
  const std::string& FileName() const { return m_fileName; }
  // The log of the load (set by the loader), else the calling thread's.
  TextChannel& Log() const;
  void SetLog(TextChannel* Log) { m_log = Log; }

  // Options of the try, set by TryPlotLoader.
  bool Prompt = false;
  bool DetectUnits = false;
  bool Weighted = true;

protected:
  void* m_owner;
  std::string m_fileName;
  std::string m_comment;
  TextChannel* m_log = nullptr;
  bool m_committed = false;
};

// A connector that keeps the loaded traces: entry 0 of Traces is itself,
// the others come from Another.
class TExperimentalPlotLoaderConnector : public TPlotLoaderConnector {
public:
  static constexpr int NColumns = 4;

  TExperimentalPlotLoaderConnector(void* Owner, const std::string& FileName);
  ~TExperimentalPlotLoaderConnector() override;

  void SetLineList(int Plot, bool V) override;
  void SetIntensityUnits(TIntensityUnits Units) override;
  void SetUnits(int Index, TResonanceUnits Units) override;
  using TPlotLoaderConnector::SetUnits;
  void SetScale(double Factor) override { Scale = Factor; }
  void SetColour(int i, int32_t Colour) override;
  void SetName(const std::string& S) override { Name = S; }
  void Commit() override;

  // n traces: asks Another(i) for traces NPlots() .. n - 1.
  void SetNPlots(int n);
  int NPlots() const { return int(m_traces.size()); }
  TExperimentalPlotLoaderConnector& Trace(int i);
  // Where picked columns go: Dest holds one map entry per column (presets
  // on entry), MinMax the least and greatest value of each column. Returns
  // the number of intensity channels, 0 when cancelled. The base keeps the
  // presets.
  virtual int QueryPickDest(TIntegerArray& Dest, const TDoubleArray& MinMax);
  // Sizes trace Plot (every trace for Plot < 0): x and y get Length points,
  // the weights and y weights Length when their flag is set, else none. x
  // is 1, 2, ... Length unless given, y 1.0 unless given; given values
  // start as NaN until the loader stores them.
  void SetLength(int Plot, int Length, bool Column3, bool XGiven, bool YGiven, bool Column4);
  // Point Index of column 0..3 of trace Plot; ERangeError outside the sizes.
  void SetValue(int Plot, int Column, int Index, double Value);
  // Name and comment of trace i, counted from 1.
  void SetCommentN(int i, const std::string& S);
  void SetNameN(int i, const std::string& S);
  // Count values (-1: all the stream holds) of a binary type into column
  // Column of trace Plot as raw * S1 + S2, growing the column as needed.
  void ReadAndCopyArray(int Plot, int Column, TBinaryType Type, int64_t Count, double S1, double S2,
                        TStream& Stream, bool BigEndian);
  // Checks the channel map against NChannels columns and, with Pick, asks
  // where the columns go. Raises through the fatal error report "Too many
  // channels:%d" (over 1000 columns), "Only %d channels of data" (the map
  // uses a column the data lacks) and "Too many (%d) channels of data" (over
  // 999 intensity channels); a cancelled pick aborts silently. Returns the
  // number of traces the map fills.
  int CheckAvailableChannels(TIntegerArray& Map, int NChannels, bool Pick,
                             const TDoubleArray& MinMax);

  // The loaded data of this trace.
  TDoubleArray Data[NColumns]; // X, Y, W, WY
  std::string Name;
  bool LineList = false;
  bool HasUnits = false;
  TResonanceUnits Units = TResonanceUnits::cm1;
  bool HasIntensityUnits = false;
  TIntensityUnits IntensityUnits = TIntensityUnits::Arbitrary;
  int32_t Colour = 0x1FFFFFFF; // none chosen
  double Scale = 1;
  // Column labels the loader found (offered by the pick question).
  std::vector<std::string> ChannelLabels;
  // The names of the places picked columns may go (x, y, weights, y
  // weights), as the owner calls them; offered by the pick question.
  std::vector<std::string> Destinations;

protected:
  // Entry 0 is this connector (not owned); the others are owned.
  std::vector<TExperimentalPlotLoaderConnector*> m_traces;
  std::vector<std::unique_ptr<TExperimentalPlotLoaderConnector>> m_owned;
};

// The connector that asks: non-fatal errors are put as a question (Yes:
// report further errors, No: stop asking, Cancel: abort the load), picks
// go to the pick hook. Without hooks a question is logged and answered
// Yes, and a pick keeps the presets.
class TInteractivePlotLoaderConnector : public TExperimentalPlotLoaderConnector {
public:
  TInteractivePlotLoaderConnector(void* Target, const std::string& FileName);
  void ReportError(const std::string& Msg, bool Fatal) override;
  int QueryPickDest(TIntegerArray& Dest, const TDoubleArray& MinMax) override;
  // Another trace of the same target and file (the base keeps its data).
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int n) override;

  static const TPlotLoaderConnectorClass Class;

private:
  bool m_reportErrors = true;
};

// The base of the spectrum loaders.
class TExperimentalPlotLoader {
public:
  TExperimentalPlotLoader(TExperimentalPlotLoaderConnector& Connector, TStream& Stream,
                          const std::string& FileName, TResonanceUnits PositionUnits,
                          TIntensityUnits IntensityUnits);
  virtual ~TExperimentalPlotLoader();

  // Setup, then Load; false (the stream back where it stood at creation)
  // when the file is not this loader's format.
  bool DoLoad(TextChannel& Log, bool Pick);
  virtual bool Setup() { return true; }
  virtual bool Load() = 0;

  // Message + " on line " + the line counter (when known), reported through
  // the connector.
  void FileErr(const std::string& Message, bool Fatal = false);
  // The connector's check of the channel map, then SetupChannels with the
  // number of traces; MinMax holds the least and greatest value of each
  // column when the loader knows them.
  int CheckAvailableChannels(int NChannels, int NPoints, bool Pick,
                             const TDoubleArray& MinMax = {});
  // N traces of NPoints points, with the columns the channel map fills.
  void SetupChannels(int N, int NPoints);
  // Plot -1: Column is an input column mapped through the channel map.
  void SetValue(int Plot, int Column, int Index, double Value);
  // The trace (-1: the shared x of all traces) and channel of an input
  // column; false when the column is dropped.
  bool MapIndex(int Column, int& Plot, int& Channel) const;
  void ReadAndCopyArray(int Plot, int Column, TBinaryType Type, int64_t Count, double S1, double S2,
                        TStream& S);

protected:
  TExperimentalPlotLoaderConnector& Connector;
  TStream& Stream;
  int64_t StartPosition;
  std::string Extension; // lower case, with its dot
  std::string FileName;
  int32_t LineNo = 0;
  TIntegerArray ChannelMap;
  TextChannel* LogText = nullptr;
  bool Pick = false;
  bool BigEndian = false;
  TResonanceUnits PositionUnits;
  TIntensityUnits IntensityUnitsIn;
};

using TPlotLoaderFactory = std::unique_ptr<TExperimentalPlotLoader> (*)(
    TExperimentalPlotLoaderConnector& Connector, TStream& Stream, const std::string& FileName,
    TResonanceUnits PositionUnits, TIntensityUnits IntensityUnits);

// Reads a loader's files as tables of items (the table import); a loader
// that has one is spreadsheet-capable. Nil when the data are not its kind.
using TItemStreamFactory = std::unique_ptr<TItemStream> (*)(TStream& Stream,
                                                            const std::string& FileName);

namespace ExpPlotLoader {

// The hooks of the interactive connector; the GUI installs them.
enum class TQuestionAnswer { Yes, No, Cancel };
using TQuestionHook = std::function<TQuestionAnswer(const std::string& Question)>;
using TPickHook = std::function<int(
    TIntegerArray& Dest, const TDoubleArray& MinMax, const std::string& FileName,
    const std::vector<std::string>& Labels, const std::vector<std::string>& Destinations)>;
void SetQuestionHook(TQuestionHook Hook); // empty: the headless default
void SetPickHook(TPickHook Hook);

// Called at start-up, in the fixed order of the modules.
void RegisterPlotLoader(TPlotLoaderFactory Factory, const std::string& Description,
                        const std::string& Mask, TItemStreamFactory ItemFactory = nullptr);
// The item-stream factories of the spreadsheet-capable loaders, last
// registered first.
std::vector<TItemStreamFactory> ItemStreamFactories();
// Description|Mask| of every loader, in registration order.
std::string PlotLoaderFilter();
// The standard text loader, the first registered so that it is tried
// last, then the spreadsheet loader.
void RegisterStandardLoaders();
// Tries the loaders, last registered first, each with a fresh connector of
// ConnectorClass for Owner; the first that accepts the stream wins and its
// connector is committed. Diagnostics go to Log.
bool TryPlotLoader(TextChannel& Log, const TPlotLoaderConnectorClass& ConnectorClass, void* Owner,
                   TResonanceUnits Units, TIntensityUnits IntensityUnits, bool Prompt,
                   bool DetectUnits, bool Weighted, const std::string& FileName, TStream& Stream);

// Replaces the registry for the life of a scope (tests).
class TScopedRegistry {
public:
  TScopedRegistry();
  ~TScopedRegistry();
  TScopedRegistry(const TScopedRegistry&) = delete;
  TScopedRegistry& operator=(const TScopedRegistry&) = delete;

private:
  struct TSaved;
  std::unique_ptr<TSaved> m_saved;
};

} // namespace ExpPlotLoader
