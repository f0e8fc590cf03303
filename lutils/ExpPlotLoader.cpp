/*
 * Loads plot data by offering a stream to the registered loaders, newest first, until one accepts
 * it. Each attempt gets a new connector that collects the data, and a loader that declines puts
 * the stream back where it started. A channel map with one number for each file column decides
 * where the column goes: it is checked first, then the traces are created and sized, and only then
 * can values be stored by index. Hooks under a mutex let the application answer questions; without
 * them defaults apply.
 */
#include "lutils/ExpPlotLoader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "lutils/ItemStrm.h"
#include "lutils/SheetStreams.h"
#include "lutils/TextPlotLoader.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

// ---------------------------------------------------------------------------
// TPlotLoaderConnector

TPlotLoaderConnector::TPlotLoaderConnector(void* Owner, const std::string& FileName)
    : m_owner(Owner), m_fileName(FileName) {}

TPlotLoaderConnector::~TPlotLoaderConnector() = default;

TextChannel& TPlotLoaderConnector::Log() const {
  // Without a log of its own the connector writes to the worker's.
  return m_log ? *m_log : Worker::Log();
}

void TPlotLoaderConnector::ReportError(const std::string& Msg, bool Fatal) {
  if (Fatal) throw EReportException(Msg);
  Log().WriteLn(Msg);
}

void* TPlotLoaderConnector::NewObject(int, bool) {
  return nullptr;
}

// ---------------------------------------------------------------------------
// TExperimentalPlotLoaderConnector

TExperimentalPlotLoaderConnector::TExperimentalPlotLoaderConnector(void* Owner,
                                                                   const std::string& FileName)
    : TPlotLoaderConnector(Owner, FileName) {
  // The connector is its own trace 0, so index 0 works before SetNPlots runs, and loops over
  // m_traces reach this object too.
  m_traces.push_back(this);
}

TExperimentalPlotLoaderConnector::~TExperimentalPlotLoaderConnector() = default;

TExperimentalPlotLoaderConnector& TExperimentalPlotLoaderConnector::Trace(int i) {
  RangeCheck(i, 0, int64_t(m_traces.size()) - 1);
  return *m_traces[size_t(i)];
}

void TExperimentalPlotLoaderConnector::SetLineList(int Plot, bool V) {
  // A negative index addresses all traces, here and in the units, colour and length setters.
  if (Plot < 0) {
    for (auto* t : m_traces)
      t->LineList = V;
  } else {
    Trace(Plot).LineList = V;
  }
}

void TExperimentalPlotLoaderConnector::SetIntensityUnits(TIntensityUnits U) {
  IntensityUnits = U;
  HasIntensityUnits = true;
}

void TExperimentalPlotLoaderConnector::SetUnits(int Index, TResonanceUnits U) {
  auto set = [U](TExperimentalPlotLoaderConnector& t) {
    t.Units = U;
    t.HasUnits = true;
  };
  if (Index < 0) {
    for (auto* t : m_traces)
      set(*t);
  } else {
    set(Trace(Index));
  }
}

void TExperimentalPlotLoaderConnector::SetColour(int i, int32_t C) {
  if (i < 0) {
    for (auto* t : m_traces)
      t->Colour = C;
  } else {
    Trace(i).Colour = C;
  }
}

void TExperimentalPlotLoaderConnector::Commit() {
  m_committed = true;
  // This object is in m_traces itself; without the test Commit would call itself without end.
  for (auto* t : m_traces)
    if (t != this) t->Commit();
}

void TExperimentalPlotLoaderConnector::SetNPlots(int n) {
  // Only adds traces: asking for fewer than there are changes nothing.
  for (int i = NPlots(); i < n; ++i) {
    auto c = Another(i);
    if (!c) throw EReportException("No connector for trace " + IntToStr(i + 1));
    c->SetLog(m_log);
    c->Prompt = Prompt;
    c->DetectUnits = DetectUnits;
    c->Weighted = Weighted;
    m_traces.push_back(c.get());
    // m_owned keeps the new trace alive, while m_traces holds plain pointers, because its first
    // entry is this object and must not be freed through the list.
    m_owned.push_back(std::move(c));
  }
}

int TExperimentalPlotLoaderConnector::QueryPickDest(TIntegerArray& Dest, const TDoubleArray&) {
  // Counts the intensity entries and leaves the map as it is; 0, 1, 2, 1000 gives 2.
  int n = 0;
  for (int32_t e : Dest)
    n += e >= 1 && e <= 999;
  return n;
}

void TExperimentalPlotLoaderConnector::SetLength(int Plot, int Length, bool Column3, bool XGiven,
                                                 bool YGiven, bool Column4) {
  if (Length < 0) Length = 0;
  if (Plot < 0) {
    for (int i = 0; i < NPlots(); ++i)
      SetLength(i, Length, Column3, XGiven, YGiven, Column4);
    return;
  }
  auto& t = Trace(Plot);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const size_t n = size_t(Length);
  // NaN marks points that have not been stored yet. When the file has no X column, X becomes the
  // point number: 1, 2, 3 for a length of 3.
  t.Data[0].assign(n, nan);
  if (!XGiven)
    for (size_t i = 0; i < n; ++i)
      t.Data[0][i] = double(i + 1);
  // Without an intensity column each point gets height 1, so a bare list of positions can still be
  // drawn.
  t.Data[1].assign(n, YGiven ? nan : 1.0);
  // An absent column stays empty, and a later SetValue into it fails the range check.
  t.Data[2].assign(Column3 ? n : 0, nan);
  t.Data[3].assign(Column4 ? n : 0, nan);
}

void TExperimentalPlotLoaderConnector::SetValue(int Plot, int Column, int Index, double Value) {
  RangeCheck(Column, 0, NColumns - 1);
  auto& a = Trace(Plot).Data[Column];
  RangeCheck(Index, 0, int64_t(a.size()) - 1);
  a[size_t(Index)] = Value;
}

void TExperimentalPlotLoaderConnector::SetCommentN(int i, const std::string& S) {
  // Callers number the traces from 1 here, unlike Trace, which counts from 0.
  Trace(i - 1).SetComment(S);
}

void TExperimentalPlotLoaderConnector::SetNameN(int i, const std::string& S) {
  Trace(i - 1).SetName(S);
}

namespace {

int BinarySize(TBinaryType t) {
  // Indexed by the enum's value, so the table must follow the order of TBinaryType.
  static constexpr int kSizes[] = {1, 1, 2, 2, 4, 4, 8, 4, 8, 10};
  return kSizes[size_t(t)];
}

template <class T> double Get(const uint8_t* p) {
  T v;
  // Copying the bytes avoids the alignment and aliasing rules that reading through a cast pointer
  // would break.
  std::memcpy(&v, p, sizeof(T));
  return double(v);
}

double Convert(TBinaryType t, uint8_t* p, bool swap) {
  const int n = BinarySize(t);
  // Every platform this builds on is little-endian; a big-endian file is
  // turned around before the value is read.
  static_assert(std::endian::native == std::endian::little);
  // Reverses the bytes in the caller's buffer, so a value must be converted only once.
  if (swap) std::reverse(p, p + n);
  switch (t) {
  case TBinaryType::btInt8:
    return Get<int8_t>(p);
  case TBinaryType::btUInt8:
    return Get<uint8_t>(p);
  case TBinaryType::btInt16:
    return Get<int16_t>(p);
  case TBinaryType::btUInt16:
    return Get<uint16_t>(p);
  case TBinaryType::btInt32:
    return Get<int32_t>(p);
  case TBinaryType::btUInt32:
    return Get<uint32_t>(p);
  case TBinaryType::btInt64:
    return Get<int64_t>(p);
  case TBinaryType::btSingle:
    return Get<float>(p);
  case TBinaryType::btDouble:
    return Get<double>(p);
  case TBinaryType::btExtended: {
    long double v = 0;
    // Relies on long double keeping the 80-bit x87 format in its first 10 bytes; the remaining
    // bytes stay zero.
    std::memcpy(&v, p, 10);
    return double(v);
  }
  }
  return 0;
}

} // namespace

void TExperimentalPlotLoaderConnector::ReadAndCopyArray(int Plot, int Column, TBinaryType Type,
                                                        int64_t Count, double S1, double S2,
                                                        TStream& Stream, bool BigEndian) {
  RangeCheck(Column, 0, NColumns - 1);
  auto& a = Trace(Plot).Data[Column];
  const int size = BinarySize(Type);
  const int64_t left = Stream.Size() - Stream.Position();
  // A negative Count means all that is left. Ten bytes of 4-byte values give 2, and the odd bytes
  // stay unread.
  if (Count < 0) Count = left / size;
  // A count the stream cannot hold is a damaged file, not an allocation.
  if (Count > left / size) throw EReadError("Stream read error");
  // The column only grows; points beyond Count keep what SetLength put there.
  if (int64_t(a.size()) < Count) a.resize(size_t(Count));
  constexpr int64_t kChunk = 8192;
  std::vector<uint8_t> buf(size_t(std::min(Count, kChunk) * size));
  for (int64_t done = 0; done < Count;) {
    const int64_t n = std::min(kChunk, Count - done);
    Stream.ReadBuffer(buf.data(), n * size);
    // Each raw value is scaled, then shifted: 100 with S1 = 0.1 and S2 = 5 is stored as 15.
    for (int64_t k = 0; k < n; ++k)
      a[size_t(done + k)] = Convert(Type, buf.data() + k * size, BigEndian) * S1 + S2;
    done += n;
  }
}

int TExperimentalPlotLoaderConnector::CheckAvailableChannels(TIntegerArray& Map, int NChannels,
                                                             bool Pick,
                                                             const TDoubleArray& MinMax) {
  if (NChannels > 1000) ReportError(Format("Too many channels:%d", NChannels), true);
  // A map prepared in advance may be longer than the file has columns, but only if the surplus
  // entries are negative, that is, unused.
  for (size_t c = size_t(std::max(NChannels, 0)); c < Map.size(); ++c)
    if (Map[c] >= 0) ReportError(Format("Only %d channels of data", NChannels), true);
  // Columns that the map did not cover become unused.
  Map.resize(size_t(std::max(NChannels, 0)), -1);
  // The qualified call skips any override, so this first count never asks the user. Only a request
  // to pick, or more than 4 channels, leads to the virtual call, which may change the map.
  int nIntensity = TExperimentalPlotLoaderConnector::QueryPickDest(Map, MinMax);
  if (Pick || NChannels > 4) {
    nIntensity = QueryPickDest(Map, MinMax);
    if (nIntensity <= 0) Abort();
  }
  if (nIntensity > 999) ReportError(Format("Too many (%d) channels of data", nIntensity), true);
  int n = 1;
  // Finds how many traces the map needs. Intensity entries count from 1 and the others hold a
  // trace index from 0 in their last three digits, so 3 and 1002 both need 3 traces.
  for (int32_t e : Map) {
    if (e >= 1 && e <= 999) n = std::max(n, e);
    if (e >= 1000) n = std::max(n, e % 1000 + 1);
  }
  return n;
}

// ---------------------------------------------------------------------------
// TInteractivePlotLoaderConnector

namespace {
std::mutex g_hookLock;
ExpPlotLoader::TQuestionHook g_question;
ExpPlotLoader::TPickHook g_pick;
} // namespace

TInteractivePlotLoaderConnector::TInteractivePlotLoaderConnector(void* Target,
                                                                 const std::string& FileName)
    : TExperimentalPlotLoaderConnector(Target, FileName) {}

void TInteractivePlotLoaderConnector::ReportError(const std::string& Msg, bool Fatal) {
  if (Fatal) throw EReportException(Msg);
  // After a "No" the remaining non-fatal messages go to the log without a question; fatal ones
  // still raise above.
  if (!m_reportErrors) {
    Log().WriteLn(Msg);
    return;
  }
  ExpPlotLoader::TQuestionHook hook;
  {
    // The lock covers only the copy. The hook runs outside it, so a question that stays open
    // blocks no other thread, and the hook may itself replace the hooks.
    std::lock_guard<std::mutex> l(g_hookLock);
    hook = g_question;
  }
  if (!hook) {
    // Headless: nobody to ask, so the message is kept and reporting goes on.
    Log().WriteLn(Msg);
    return;
  }
  switch (hook(Msg + ". Report further errors?")) {
  case ExpPlotLoader::TQuestionAnswer::Yes:
    break;
  case ExpPlotLoader::TQuestionAnswer::No:
    m_reportErrors = false;
    break;
  case ExpPlotLoader::TQuestionAnswer::Cancel:
    Abort();
  }
}

int TInteractivePlotLoaderConnector::QueryPickDest(TIntegerArray& Dest,
                                                   const TDoubleArray& MinMax) {
  ExpPlotLoader::TPickHook hook;
  {
    std::lock_guard<std::mutex> l(g_hookLock);
    hook = g_pick;
  }
  // With no hook set, the map is used as it stands.
  if (!hook) return TExperimentalPlotLoaderConnector::QueryPickDest(Dest, MinMax);
  return hook(Dest, MinMax, m_fileName, ChannelLabels, Destinations);
}

std::unique_ptr<TExperimentalPlotLoaderConnector> TInteractivePlotLoaderConnector::Another(int) {
  // Further traces are of the same class, so they report and ask in the same way.
  return std::make_unique<TInteractivePlotLoaderConnector>(m_owner, m_fileName);
}

namespace {
std::unique_ptr<TExperimentalPlotLoaderConnector> MakeInteractive(void* Owner,
                                                                  const std::string& FileName) {
  return std::make_unique<TInteractivePlotLoaderConnector>(Owner, FileName);
}
} // namespace

const TPlotLoaderConnectorClass TInteractivePlotLoaderConnector::Class{
    "TInteractivePlotLoaderConnector", &MakeInteractive};

// ---------------------------------------------------------------------------
// TExperimentalPlotLoader

TExperimentalPlotLoader::TExperimentalPlotLoader(TExperimentalPlotLoaderConnector& C, TStream& S,
                                                 const std::string& Name, TResonanceUnits PU,
                                                 TIntensityUnits IU)
    : Connector(C), Stream(S), StartPosition(S.Position()), FileName(Name), PositionUnits(PU),
      IntensityUnitsIn(IU) {
  // A dot counts only after the last slash: "a.b/run" has no extension, while "a.b/Run.TXT" gives
  // ".txt".
  const size_t slash = Name.find_last_of("/\\");
  const size_t dot = Name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    Extension = LowerCase(Name.substr(dot));
}

TExperimentalPlotLoader::~TExperimentalPlotLoader() = default;

bool TExperimentalPlotLoader::DoLoad(TextChannel& Log, bool PickColumns) {
  LogText = &Log;
  Pick = PickColumns;
  Connector.SetLog(&Log);
  bool ok = Setup();
  if (ok) ok = Load();
  // The next loader reads the same stream, so a refusal must leave it where this loader found it.
  if (!ok) Stream.SetPosition(StartPosition);
  return ok;
}

void TExperimentalPlotLoader::FileErr(const std::string& Message, bool Fatal) {
  // LineNo is above 0 only for loaders that keep count; others report the bare message.
  Connector.ReportError(LineNo > 0 ? Message + " on line " + IntToStr(LineNo) : Message, Fatal);
}

int TExperimentalPlotLoader::CheckAvailableChannels(int NChannels, int NPoints, bool PickColumns,
                                                    const TDoubleArray& MinMax) {
  const int n = Connector.CheckAvailableChannels(ChannelMap, NChannels, PickColumns, MinMax);
  SetupChannels(n, NPoints);
  return n;
}

void TExperimentalPlotLoader::SetupChannels(int N, int NPoints) {
  // The traces must exist before SetLength addresses them by index.
  Connector.SetNPlots(N);
  bool xGiven = false;
  std::vector<std::array<bool, 4>> given(size_t(std::max(N, 1)), {false, false, false, false});
  for (size_t c = 0; c < ChannelMap.size(); ++c) {
    int plot, channel;
    if (!MapIndex(int(c), plot, channel)) continue;
    // X is shared, so one X column stops the point numbers from being filled in for every trace.
    if (plot < 0)
      xGiven = true;
    else if (plot < N)
      given[size_t(plot)][size_t(channel)] = true;
  }
  for (int p = 0; p < N; ++p) {
    const auto& g = given[size_t(p)];
    Connector.SetLength(p, NPoints, g[2], xGiven, g[1], g[3]);
  }
}

bool TExperimentalPlotLoader::MapIndex(int Column, int& Plot, int& Channel) const {
  if (Column < 0 || size_t(Column) >= ChannelMap.size()) return false;
  // Negative is unused, 0 is the X of all traces, 1 to 999 is the intensity of trace e - 1. From
  // 1000 on, the thousands choose the channel and the rest is the trace from 0: entry 2 is trace
  // 1, channel 1, and 2003 is trace 3, channel 3.
  const int32_t e = ChannelMap[size_t(Column)];
  if (e < 0) return false;
  if (e == 0) {
    Plot = -1;
    Channel = 0;
  } else if (e <= 999) {
    Plot = e - 1;
    Channel = 1;
  } else {
    Plot = e % 1000;
    Channel = e / 1000 + 1;
    if (Channel >= TExperimentalPlotLoaderConnector::NColumns) return false;
  }
  return true;
}

void TExperimentalPlotLoader::SetValue(int Plot, int Column, int Index, double Value) {
  // With Plot at 0 or above, Column is a channel of that trace. With a negative Plot it is a
  // column of the file, looked up in the map; unmapped columns are ignored.
  if (Plot >= 0) {
    Connector.SetValue(Plot, Column, Index, Value);
    return;
  }
  int plot, channel;
  if (!MapIndex(Column, plot, channel)) return;
  if (plot >= 0) {
    Connector.SetValue(plot, channel, Index, Value);
    return;
  }
  // An X value is copied to each trace, since every trace keeps its own X array.
  for (int p = 0; p < Connector.NPlots(); ++p)
    Connector.SetValue(p, 0, Index, Value);
}

void TExperimentalPlotLoader::ReadAndCopyArray(int Plot, int Column, TBinaryType Type,
                                               int64_t Count, double S1, double S2, TStream& S) {
  Connector.ReadAndCopyArray(Plot, Column, Type, Count, S1, S2, S, BigEndian);
}

// ---------------------------------------------------------------------------
// Registry

namespace ExpPlotLoader {

namespace {
struct TEntry {
  TPlotLoaderFactory Factory;
  std::string Description, Mask;
  TItemStreamFactory ItemFactory;
};
std::vector<TEntry>& Registry() {
  static std::vector<TEntry> r;
  return r;
}
} // namespace

void SetQuestionHook(TQuestionHook Hook) {
  std::lock_guard<std::mutex> l(g_hookLock);
  g_question = std::move(Hook);
}

void SetPickHook(TPickHook Hook) {
  std::lock_guard<std::mutex> l(g_hookLock);
  g_pick = std::move(Hook);
}

void RegisterPlotLoader(TPlotLoaderFactory Factory, const std::string& Description,
                        const std::string& Mask, TItemStreamFactory ItemFactory) {
  Registry().push_back({Factory, Description, Mask, ItemFactory});
}

std::vector<TItemStreamFactory> ItemStreamFactories() {
  std::vector<TItemStreamFactory> r;
  const std::vector<TEntry>& loaders = Registry();
  // The same newest-first order as in TryPlotLoader; entries without an item factory are left out.
  for (auto it = loaders.rbegin(); it != loaders.rend(); ++it)
    if (it->ItemFactory) r.push_back(it->ItemFactory);
  return r;
}

std::string PlotLoaderFilter() {
  std::string s;
  for (const auto& e : Registry())
    s += e.Description + "|" + e.Mask + "|";
  return s;
}

void RegisterStandardLoaders() {
  RegisterPlotLoader(&TTextPlotLoader::Create, "Text files", "*.txt;*.csv;*.asc;*.prn;*.xy",
                     &ItemStrm::CreateTextItemStream);
  RegisterPlotLoader(&TSpreadsheetPlotLoader::Create, "Spreadsheets", "*.xls;*.xlsx;*.ods",
                     &SheetStreams::CreateItemStream);
}

bool TryPlotLoader(TextChannel& Log, const TPlotLoaderConnectorClass& ConnectorClass, void* Owner,
                   TResonanceUnits Units, TIntensityUnits IntensityUnits, bool Prompt,
                   bool DetectUnits, bool Weighted, const std::string& FileName, TStream& Stream) {
  // A copy, so the iterators stay valid if a loader changes the registry while it runs.
  const std::vector<TEntry> loaders = Registry();
  for (auto it = loaders.rbegin(); it != loaders.rend(); ++it) {
    // A new connector for each attempt: whatever a refusing loader stored is thrown away with it.
    std::unique_ptr<TExperimentalPlotLoaderConnector> c = ConnectorClass.Create(Owner, FileName);
    if (!c) throw EReportException(std::string("No connector of class ") + ConnectorClass.Name);
    c->SetLog(&Log);
    c->Prompt = Prompt;
    c->DetectUnits = DetectUnits;
    c->Weighted = Weighted;
    std::unique_ptr<TExperimentalPlotLoader> loader =
        it->Factory(*c, Stream, FileName, Units, IntensityUnits);
    // Only a refusal moves on to the next loader; an exception ends the search and reaches the
    // caller.
    if (loader->DoLoad(Log, Prompt)) {
      c->Commit();
      loader.reset(); // the loader goes first: the connector outlives it
      c.reset();
      return true;
    }
  }
  return false;
}

struct TScopedRegistry::TSaved {
  std::vector<TEntry> Entries;
};

TScopedRegistry::TScopedRegistry() : m_saved(std::make_unique<TSaved>()) {
  // The saved list is empty, so the swap leaves an empty registry for as long as this object
  // lives.
  m_saved->Entries.swap(Registry());
}

TScopedRegistry::~TScopedRegistry() {
  // Brings the saved entries back; those registered in the meantime are dropped. Nested scopes
  // must end in reverse order.
  Registry().swap(m_saved->Entries);
}

} // namespace ExpPlotLoader
