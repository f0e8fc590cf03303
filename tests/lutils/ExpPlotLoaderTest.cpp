/*
 * Tests how plot files are read into traces, first with small fake loaders and then with the text
 * loader. TryPlotLoader goes through the registered loaders from the last to the first, giving
 * each a fresh connector and the stream at its starting position. A loader fills its connector and
 * returns whether it accepts the data; a committed connector passes its arrays to the test's TSink
 * when it is destroyed, so the sink is read after the call has returned. The registry and the
 * question and pick hooks are shared state, which the tests scope or reset.
 */
#include "lutils/ExpPlotLoader.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "lutils/TextPlotLoader.h"
#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"

namespace {

// What the test connectors hand over when they are destroyed committed.
struct THanded {
  // Index 0 is x, 1 the intensity and 2 the weight; 3 takes the fourth column of a plain
  // four-column text.
  TDoubleArray Data[4];
  std::string Name;
};
struct TSink {
  std::vector<THanded> Traces;
  // The number that each request for a further trace carried.
  std::vector<int> AnotherCalls;
  int Created = 0;
  int Discarded = 0;
};

class TTestConnector : public TInteractivePlotLoaderConnector {
public:
  TTestConnector(void* Owner, const std::string& FileName)
      : TInteractivePlotLoaderConnector(Owner, FileName) {
    ++Sink().Created;
  }
  // The arrays are moved out here, which works because the base class members are still alive
  // while the derived destructor runs. An uncommitted connector is only counted, so a refused load
  // leaves no trace in the sink.
  ~TTestConnector() override {
    if (!Committed()) {
      ++Sink().Discarded;
      return;
    }
    THanded h;
    for (int c = 0; c < 4; ++c)
      h.Data[c] = std::move(Data[c]);
    h.Name = Name;
    Sink().Traces.push_back(std::move(h));
  }
  // The new connector gets the same owner, so the further traces of a load report to the same
  // sink.
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int n) override {
    Sink().AnotherCalls.push_back(n);
    return std::make_unique<TTestConnector>(m_owner, m_fileName);
  }
  // The owner travels as an untyped pointer. It must be the address of a TSink that outlives the
  // connector, since the destructor uses it too.
  TSink& Sink() { return *static_cast<TSink*>(m_owner); }

  static std::unique_ptr<TExperimentalPlotLoaderConnector> Make(void* Owner,
                                                                const std::string& FileName) {
    return std::make_unique<TTestConnector>(Owner, FileName);
  }
  static const TPlotLoaderConnectorClass Class;
};
const TPlotLoaderConnectorClass TTestConnector::Class{"TTestConnector", &TTestConnector::Make};

// Records what each try saw.
struct TTrace {
  std::vector<std::string> Tried;
  std::vector<int64_t> StartPositions;
  // Kept as bare addresses to be counted. The connectors are destroyed after their try, so these
  // must not be dereferenced, and two may be equal if memory was reused.
  std::vector<const void*> Connectors;
};
// Loaders are built through a factory that has no room for a test's own pointer, so they record
// here. A test has to clear it before it starts.
TTrace g_trace;

template <class L>
std::unique_ptr<TExperimentalPlotLoader> Factory(TExperimentalPlotLoaderConnector& C, TStream& S,
                                                 const std::string& F, TResonanceUnits U,
                                                 TIntensityUnits I) {
  // Gives every loader class the one function signature that the registry stores.
  return std::make_unique<L>(C, S, F, U, I);
}

// Accepts anything: one trace of the bytes left in the stream.
class TLoaderA : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  bool Load() override {
    g_trace.Tried.push_back("A");
    g_trace.StartPositions.push_back(Stream.Position());
    g_trace.Connectors.push_back(&Connector);
    // Reads from the current position, so the length of the trace shows whether the stream was put
    // back after an earlier loader had read from it.
    const std::string rest = Stream.ReadRest();
    // The arrays must be sized before values are set: SetValue refuses an index beyond the length.
    Connector.SetLength(0, int(rest.size()), false, true, true, false);
    for (size_t i = 0; i < rest.size(); ++i) {
      Connector.SetValue(0, 0, int(i), double(i));
      Connector.SetValue(0, 1, int(i), double(uint8_t(rest[i])));
    }
    return true;
  }
};

// Reads 10 bytes, fills half a trace and then refuses.
class TLoaderB : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  bool Load() override {
    g_trace.Tried.push_back("B");
    g_trace.StartPositions.push_back(Stream.Position());
    g_trace.Connectors.push_back(&Connector);
    char buf[10];
    Stream.ReadBuffer(buf, 10);
    // Asks for a second connector, so a refusal has to discard two of them and not one.
    Connector.SetNPlots(2);
    // A trace number of -1 addresses all traces.
    Connector.SetLength(-1, 4, false, true, true, false);
    Connector.SetValue(0, 0, 0, 99);
    Connector.SetValue(0, 1, 0, 99);
    return false;
  }
};

// One row of four columns through a channel map.
class TMapLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  bool Load() override {
    // An entry says where the column goes: -1 drops it, 0 is x, 2 the intensity of the second
    // trace, and 1001 the weight of the second trace.
    ChannelMap = {-1, 0, 2, 1001};
    const int n = CheckAvailableChannels(4, 1, false);
    // The result is the number of traces and not of columns: the highest trace named in the map is
    // the second.
    EXPECT_EQ(n, 2);
    // The columns carry 10, 20, 30 and 40, so each value tells which column it came from.
    for (int c = 0; c < 4; ++c)
      SetValue(-1, c, 0, 10.0 * (c + 1));
    return true;
  }
};

// A log that keeps nothing.
TextChannel& NullLog() {
  // Static, so a connector may keep its address; it is opened on first use.
  static TextChannel t;
  if (!t.IsOpen()) t.Rewrite();
  return t;
}

// The last of the three flags lets weights through. The final test needs it off and therefore
// calls TryPlotLoader directly.
bool Try(TSink& sink, const std::string& fileName, TStream& s, bool prompt = false) {
  return ExpPlotLoader::TryPlotLoader(NullLog(), TTestConnector::Class, &sink, TResonanceUnits::cm1,
                                      TIntensityUnits::Arbitrary, prompt, true, true, fileName, s);
}

} // namespace

TEST(ExpPlotLoader, RegistryOrderFilterAndFreshConnectors) {
  ExpPlotLoader::TScopedRegistry scope;
  ExpPlotLoader::RegisterPlotLoader(&Factory<TLoaderA>, "A desc", "*.a");
  ExpPlotLoader::RegisterPlotLoader(&Factory<TLoaderB>, "B desc", "*.b");
  // The filter lists the loaders in the order of registration, the reverse of the order in which
  // they are tried.
  EXPECT_EQ(ExpPlotLoader::PlotLoaderFilter(), "A desc|*.a|B desc|*.b|");

  g_trace = {};
  TSink sink;
  TMemoryStream s("xyz0123456789abcdef");
  // Starting at 3 and not 0 shows that the stream goes back to where the caller had it and not to
  // its beginning.
  s.SetPosition(3);
  ASSERT_TRUE(Try(sink, "f.b", s));
  EXPECT_EQ(g_trace.Tried, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(g_trace.StartPositions, (std::vector<int64_t>{3, 3}));
  ASSERT_EQ(g_trace.Connectors.size(), 2u);
  EXPECT_EQ(sink.Created, 2 + 1); // two tries and B's second trace
  // B's partial trace and its second trace are discarded; only A's data is
  // handed over.
  EXPECT_EQ(sink.Discarded, 2);
  ASSERT_EQ(sink.Traces.size(), 1u);
  // The text has 19 bytes, of which 3 lie before the starting position.
  EXPECT_EQ(sink.Traces[0].Data[1].size(), 16u);
  EXPECT_EQ(sink.Traces[0].Data[1][0], double('0'));
}

TEST(ExpPlotLoader, NoLoaderAcceptsAndTheStreamIsBack) {
  ExpPlotLoader::TScopedRegistry scope;
  ExpPlotLoader::RegisterPlotLoader(&Factory<TLoaderB>, "B desc", "*.b");
  TSink sink;
  TMemoryStream s("0123456789abcdef");
  EXPECT_FALSE(Try(sink, "f.b", s));
  // The loader read 10 bytes before it refused; they are given back even when no other loader
  // follows.
  EXPECT_EQ(s.Position(), 0);
  EXPECT_TRUE(sink.Traces.empty());
}

TEST(ExpPlotLoader, ChannelMapRoutesColumns) {
  ExpPlotLoader::TScopedRegistry scope;
  ExpPlotLoader::RegisterPlotLoader(&Factory<TMapLoader>, "Map", "*.m");
  TSink sink;
  TMemoryStream s("");
  ASSERT_TRUE(Try(sink, "f.m", s));
  ASSERT_EQ(sink.Traces.size(), 2u);
  // Column 0 dropped, column 1 the x of both, 2 the y of trace 1, 3 its weight.
  EXPECT_EQ(sink.Traces[0].Data[0], TDoubleArray{20});
  // A trace without an intensity column is filled with 1, while a missing weight column stays
  // empty.
  EXPECT_EQ(sink.Traces[0].Data[1], TDoubleArray{1.0}); // not given
  EXPECT_TRUE(sink.Traces[0].Data[2].empty());
  EXPECT_EQ(sink.Traces[1].Data[0], TDoubleArray{20});
  EXPECT_EQ(sink.Traces[1].Data[1], TDoubleArray{30});
  EXPECT_EQ(sink.Traces[1].Data[2], TDoubleArray{40});
  EXPECT_TRUE(sink.Traces[1].Data[3].empty());
}

TEST(ExpPlotLoader, SetNPlotsNamesAndLengths) {
  TSink sink;
  {
    TTestConnector c(&sink, "f");
    c.SetNPlots(3);
    EXPECT_EQ(sink.AnotherCalls, (std::vector<int>{1, 2}));
    c.SetNPlots(2); // never shrinks
    EXPECT_EQ(c.NPlots(), 3);
    // SetNameN and SetCommentN count traces from 1, Trace() from 0, so name 2 belongs to Trace(1).
    // With three traces, 4 is out of range.
    c.SetNameN(2, "b");
    c.SetCommentN(3, "third");
    EXPECT_EQ(c.Trace(1).Name, "b");
    EXPECT_EQ(c.Trace(2).GetComment(), "third");
    EXPECT_THROW(c.SetNameN(4, "x"), ERangeError);
    // With neither x nor intensity announced, x is numbered from 1 and the intensities are set to
    // 1. The last flag gives the fourth array its length.
    c.SetLength(-1, 3, false, false, false, true);
    EXPECT_EQ(c.Trace(2).Data[0], (TDoubleArray{1, 2, 3}));
    EXPECT_EQ(c.Trace(2).Data[1], (TDoubleArray{1, 1, 1}));
    EXPECT_TRUE(c.Trace(2).Data[2].empty());
    EXPECT_EQ(c.Trace(2).Data[3].size(), 3u);
    // Length 3 allows the indices 0 to 2, and the arrays are numbered 0 to 3.
    EXPECT_THROW(c.SetValue(0, 0, 3, 1.0), ERangeError);
    EXPECT_THROW(c.SetValue(0, 4, 0, 1.0), ERangeError);
    // Units apply to all the traces, whereas the line list flag below is set for one trace only.
    c.SetUnits(TResonanceUnits::MHz);
    EXPECT_EQ(c.Trace(2).Units, TResonanceUnits::MHz);
    c.SetLineList(1, true);
    EXPECT_TRUE(c.Trace(1).LineList);
    EXPECT_FALSE(c.Trace(2).LineList);
    // Committing the first connector covers its further traces too: all three reach the sink when
    // the block ends.
    c.Commit();
  }
  ASSERT_EQ(sink.Traces.size(), 3u);
  EXPECT_EQ(sink.Traces[1].Name, "b");
}

TEST(ExpPlotLoader, ReportErrorAsksStopsAndAborts) {
  std::vector<std::string> asked;
  ExpPlotLoader::TQuestionAnswer answer = ExpPlotLoader::TQuestionAnswer::No;
  // The answer is captured by reference, so changing the variable later changes what the installed
  // hook replies.
  ExpPlotLoader::SetQuestionHook([&](const std::string& q) {
    asked.push_back(q);
    return answer;
  });
  TSink sink;
  TTestConnector c(&sink, "f");
  c.SetLog(&NullLog());
  c.ReportError("Bad value", false);
  c.ReportError("Another", false);
  // The answer No silences the second error: it is neither asked about nor thrown.
  EXPECT_EQ(asked, (std::vector<std::string>{"Bad value. Report further errors?"}));

  // A new connector is needed, because c has already been told to report no more.
  TTestConnector d(&sink, "f");
  d.SetLog(&NullLog());
  answer = ExpPlotLoader::TQuestionAnswer::Cancel;
  EXPECT_THROW(d.ReportError("Bad value", false), EAbort);
  try {
    // The flag true marks a fatal error, which is thrown with its message as it stands.
    d.ReportError("Only 2 channels of data", true);
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.ClassName(), "EReportException");
    EXPECT_EQ(e.Message, "Only 2 channels of data");
  }
  ExpPlotLoader::SetQuestionHook({});

  // Headless: the message goes to the log and reporting goes on.
  LogCapture log;
  // No log is set on this connector, so its messages go to the captured one.
  TTestConnector h(&sink, "f");
  h.ReportError("First problem", false);
  h.ReportError("Second problem", false);
  EXPECT_NE(log.Text().find("First problem"), std::string::npos);
  EXPECT_NE(log.Text().find("Second problem"), std::string::npos);
}

TEST(ExpPlotLoader, ChannelCountErrors) {
  TSink sink;
  TTestConnector c(&sink, "f");
  // The map is taken by value, so every call works on a copy of its own.
  auto message = [&](TIntegerArray map, int n) -> std::string {
    try {
      c.CheckAvailableChannels(map, n, false, {});
    } catch (const EReportException& e) {
      return e.Message;
    }
    return "";
  };
  // Three columns are assigned but two exist. In the next case the third entry is -1, which needs
  // no column and raises no error.
  EXPECT_EQ(message({0, 1, 1000}, 2), "Only 2 channels of data");
  EXPECT_EQ(message({0, 1, -1}, 2), "");
  EXPECT_EQ(message({0, 1}, 1001), "Too many channels:1001");
  TIntegerArray many(1000);
  // The entries stay within 1 to 999, the range of intensity channels, since weights begin at
  // 1000. The last entry, i = 999, wraps round to 1.
  for (int i = 0; i < 1000; ++i)
    many[size_t(i)] = 1 + i % 999;
  ExpPlotLoader::SetPickHook([](TIntegerArray& d, const TDoubleArray&, const std::string&,
                                const std::vector<std::string>&,
                                const std::vector<std::string>&) { return int(d.size()); });
  // A count of 1000 passes the limit that refused 1001 above and is turned down with a different
  // message.
  EXPECT_EQ(message(many, 1000), "Too many (1000) channels of data");
  ExpPlotLoader::SetPickHook({});
  // A cancelled pick aborts silently.
  ExpPlotLoader::SetPickHook([](TIntegerArray&, const TDoubleArray&, const std::string&,
                                const std::vector<std::string>&,
                                const std::vector<std::string>&) { return 0; });
  TIntegerArray m = {0, 1};
  EXPECT_THROW(c.CheckAvailableChannels(m, 2, true, {}), EAbort);
  ExpPlotLoader::SetPickHook({});
}

TEST(ExpPlotLoader, ReadAndCopyArrayInBothByteOrders) {
  const float values[] = {1.5f, -2.25f, 3e-5f, 65504.0f};
  TMemoryStream le, be;
  for (float v : values) {
    uint32_t bits = std::bit_cast<uint32_t>(v);
    uint8_t b[4];
    for (int k = 0; k < 4; ++k)
      b[k] = uint8_t(bits >> (8 * k));
    le.WriteBuffer(b, 4);
    std::reverse(b, b + 4);
    be.WriteBuffer(b, 4);
  }
  le.SetPosition(0);
  be.SetPosition(0);
  TSink sink;
  TTestConnector c(&sink, "f");
  c.SetNPlots(2);
  // A count of -1 reads as many values as the stream still holds.
  c.ReadAndCopyArray(0, 1, TBinaryType::btSingle, -1, 1, 0, le, false);
  // The two numbers after the count are a factor and an offset: 1.5 becomes 1.5 * 2 + 1 = 4.
  c.ReadAndCopyArray(1, 1, TBinaryType::btSingle, 4, 2, 1, be, true);
  ASSERT_EQ(c.Trace(0).Data[1].size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.Trace(0).Data[1][size_t(i)], double(values[i]));
    EXPECT_EQ(c.Trace(1).Data[1][size_t(i)], double(values[i]) * 2 + 1);
  }
  // Big-endian 16-bit integers, and a count the stream cannot hold.
  TMemoryStream s(std::string("\xFF\xFE\x01\x00", 4));
  c.ReadAndCopyArray(0, 2, TBinaryType::btInt16, 2, 1, 0, s, true);
  EXPECT_EQ(c.Trace(0).Data[2], (TDoubleArray{-2, 256}));
  s.SetPosition(0);
  // Two 32-bit integers need 8 bytes, and the stream has 4.
  EXPECT_THROW(c.ReadAndCopyArray(0, 2, TBinaryType::btInt32, 2, 1, 0, s, false), EReadError);
}

// ---------------------------------------------------------------------------
// The text loader

namespace {

std::string Num17(double v) {
  char buf[64];
  // Sixteen digits after the point make 17 significant ones, enough to read the same double back.
  // No terminator is written, so the end comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 16);
  return std::string(buf, r.ptr);
}

struct TextScope {
  ExpPlotLoader::TScopedRegistry scope;
  // The scope member is constructed before this body runs, so the registrations fall inside it and
  // end with it.
  TextScope() { ExpPlotLoader::RegisterStandardLoaders(); }
};

} // namespace

TEST(TextPlotLoader, CsvWithHeaderLoadsExactly) {
  TextScope scope;
  EXPECT_EQ(ExpPlotLoader::PlotLoaderFilter(),
            "Text files|*.txt;*.csv;*.asc;*.prn;*.xy|Spreadsheets|*.xls;*.xlsx;*.ods|");
  TDoubleArray x, y;
  std::string text = "Frequency,Intensity\r\n";
  for (int i = 0; i < 1000; ++i) {
    x.push_back(1000 + i / 7.0);
    y.push_back(std::sin(i * 0.37) * 1e-5 / 3);
    text += Num17(x.back()) + "," + Num17(y.back()) + "\r\n";
  }
  TSink sink;
  TMemoryStream s(text);
  ASSERT_TRUE(Try(sink, "spectrum.CSV", s));
  ASSERT_EQ(sink.Traces.size(), 1u);
  // Compared exactly: parsing must not lose a single bit of what Num17 wrote.
  EXPECT_EQ(sink.Traces[0].Data[0], x);
  EXPECT_EQ(sink.Traces[0].Data[1], y);
  EXPECT_TRUE(sink.Traces[0].Data[2].empty());
}

TEST(TextPlotLoader, ColumnsBlocksAndRefusal) {
  TextScope scope;
  {
    TSink sink;
    TMemoryStream s("1 2 0.5 0.25\n2 3 0.5 0.125\n");
    ASSERT_TRUE(Try(sink, "lines.xy", s));
    ASSERT_EQ(sink.Traces.size(), 1u);
    EXPECT_EQ(sink.Traces[0].Data[2], (TDoubleArray{0.5, 0.5}));
    EXPECT_EQ(sink.Traces[0].Data[3], (TDoubleArray{0.25, 0.125}));
  }
  {
    // The overlays' own layout: blocks separated by an empty line.
    TSink sink;
    // The two empty lines in a row make one separator, not an empty trace between two blocks.
    TMemoryStream s("1\t10\n2\t20\n\n\n3\t30\n4\t40\n5\t50\n");
    ASSERT_TRUE(Try(sink, "overlay.dat", s));
    ASSERT_EQ(sink.Traces.size(), 2u);
    EXPECT_EQ(sink.Traces[0].Data[0], (TDoubleArray{1, 2}));
    EXPECT_EQ(sink.Traces[1].Data[0], (TDoubleArray{3, 4, 5}));
    EXPECT_EQ(sink.Traces[1].Data[1], (TDoubleArray{30, 40, 50}));
  }
  {
    // A single column is the intensities, numbered from 1.
    TSink sink;
    TMemoryStream s("5\n6\n");
    ASSERT_TRUE(Try(sink, "", s));
    EXPECT_EQ(sink.Traces[0].Data[0], (TDoubleArray{1, 2}));
    EXPECT_EQ(sink.Traces[0].Data[1], (TDoubleArray{5, 6}));
  }
  {
    // No numeric row: refused, and the loader registered before it gets the
    // stream from its start.
    ExpPlotLoader::TScopedRegistry inner;
    // Registered before the standard loaders and therefore tried after them.
    ExpPlotLoader::RegisterPlotLoader(&Factory<TLoaderA>, "A desc", "*.a");
    ExpPlotLoader::RegisterStandardLoaders();
    g_trace = {};
    TSink sink;
    TMemoryStream s("no numbers here\nnor here\n");
    ASSERT_TRUE(Try(sink, "words.txt", s));
    EXPECT_EQ(g_trace.Tried, (std::vector<std::string>{"A"}));
    EXPECT_EQ(g_trace.StartPositions, (std::vector<int64_t>{0}));
    TSink binary;
    // The explicit length keeps the three zero bytes: 4 characters of text and 3 zeros.
    TMemoryStream b(std::string("1 2\n\0\0\0", 7));
    ASSERT_TRUE(Try(binary, "x.bin", b));
    EXPECT_EQ(g_trace.Tried.size(), 2u); // the text loader refused it too
  }
}

TEST(TextPlotLoader, BadRowInsideABlockIsReportedAndSkipped) {
  TextScope scope;
  std::vector<std::string> asked;
  ExpPlotLoader::SetQuestionHook([&](const std::string& q) {
    asked.push_back(q);
    return ExpPlotLoader::TQuestionAnswer::Yes;
  });
  TSink sink;
  TMemoryStream s("x y\n1 2\n2 oops\n3 4\n");
  ASSERT_TRUE(Try(sink, "a.txt", s));
  ExpPlotLoader::SetQuestionHook({});
  EXPECT_EQ(asked,
            (std::vector<std::string>{"Not a number: oops on line 3. Report further errors?"}));
  EXPECT_EQ(sink.Traces[0].Data[0], (TDoubleArray{1, 3}));
}

TEST(TextPlotLoader, PickChoosesWhereColumnsGo) {
  TextScope scope;
  TIntegerArray presets;
  TDoubleArray minMax;
  std::vector<std::string> labels;
  ExpPlotLoader::SetPickHook([&](TIntegerArray& d, const TDoubleArray& mm, const std::string&,
                                 const std::vector<std::string>& l,
                                 const std::vector<std::string>&) {
    presets = d;
    minMax = mm;
    labels = l;
    // Replaces the presets: x, the intensities of traces 1 and 2, their weights, and the last
    // column dropped. The value returned below is the number of traces.
    d = {0, 1, 2, 1000, 1001, -1};
    return 2;
  });
  TSink sink;
  TMemoryStream s("f\ta\tb\twa\twb\tz\n1\t2\t3\t4\t5\t6\n7\t8\t9\t10\t11\t12\n");
  const bool ok = Try(sink, "six.txt", s, true);
  ExpPlotLoader::SetPickHook({});
  ASSERT_TRUE(ok);
  EXPECT_EQ(presets, (TIntegerArray{0, 1, 1000, 2000, -1, -1}));
  // Pairs of minimum and maximum, column after column: the first column holds 1 and 7.
  EXPECT_EQ(minMax, (TDoubleArray{1, 7, 2, 8, 3, 9, 4, 10, 5, 11, 6, 12}));
  EXPECT_EQ(labels, (std::vector<std::string>{"f", "a", "b", "wa", "wb", "z"}));
  ASSERT_EQ(sink.Traces.size(), 2u);
  EXPECT_EQ(sink.Traces[0].Data[1], (TDoubleArray{2, 8}));
  EXPECT_EQ(sink.Traces[0].Data[2], (TDoubleArray{4, 10}));
  // One x column serves both traces.
  EXPECT_EQ(sink.Traces[1].Data[0], (TDoubleArray{1, 7}));
  EXPECT_EQ(sink.Traces[1].Data[1], (TDoubleArray{3, 9}));
  EXPECT_EQ(sink.Traces[1].Data[2], (TDoubleArray{5, 11}));
  EXPECT_EQ(sink.Traces[0].Name, "a");
  EXPECT_EQ(sink.Traces[1].Name, "b");
}

TEST(TextPlotLoader, TooManyColumnsIsAFatalError) {
  TextScope scope;
  std::string row;
  // More columns than the limit of 1000 channels. This is thrown out of the call and not treated
  // as a refusal that passes the file to the next loader.
  for (int i = 0; i < 2500; ++i)
    row += (i ? "\t" : "") + IntToStr(i);
  TSink sink;
  TMemoryStream s("head\n" + row + "\n");
  try {
    Try(sink, "wide.txt", s);
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message, "Too many channels:2500");
  }
  EXPECT_TRUE(sink.Traces.empty());
}

TEST(TextPlotLoader, AnUnweightedLoadLeavesTheWeightColumnsOut) {
  TextScope scope;
  TSink sink;
  // The same rows as in the four-column case above, so the flag alone accounts for the two empty
  // arrays.
  TMemoryStream s("1 2 0.5 0.25\n2 3 0.5 0.125\n");
  ASSERT_TRUE(ExpPlotLoader::TryPlotLoader(NullLog(), TTestConnector::Class, &sink,
                                           TResonanceUnits::cm1, TIntensityUnits::Arbitrary, false,
                                           true, false, "lines.xy", s));
  ASSERT_EQ(sink.Traces.size(), 1u);
  EXPECT_EQ(sink.Traces[0].Data[1], (TDoubleArray{2, 3}));
  EXPECT_TRUE(sink.Traces[0].Data[2].empty());
  EXPECT_TRUE(sink.Traces[0].Data[3].empty());
}
