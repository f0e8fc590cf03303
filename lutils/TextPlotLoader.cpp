/*
 * Loads plots from plain text in two passes. The first reads the text line by line into blocks of
 * equally wide rows: the first numeric row fixes the width, lines without numbers separate blocks,
 * and the last unreadable line before that row supplies the labels. The second maps columns to
 * channels, lets the connector settle how many plots a block yields, and then sets the lengths and
 * values of each block's plots. ChannelMap must be filled before CheckAvailableChannels and the
 * MapIndex loops.
 */
#include "lutils/TextPlotLoader.h"

#include <array>
#include <cmath>
#include <limits>

#include "lutils/TabbedLine.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"

std::unique_ptr<TExperimentalPlotLoader>
TTextPlotLoader::Create(TExperimentalPlotLoaderConnector& Connector, TStream& Stream,
                        const std::string& FileName, TResonanceUnits PositionUnits,
                        TIntensityUnits IntensityUnits) {
  return std::make_unique<TTextPlotLoader>(Connector, Stream, FileName, PositionUnits,
                                           IntensityUnits);
}

namespace {

constexpr int kMaxColumns = 1000;

// The header line's words, as labels of the columns.
std::vector<std::string> SplitLabels(const char* p) {
  // Labels split at tabs and commas only, so a label may contain blanks. Empty ones are dropped
  // and later ones move up: "a,,b" gives "a" and "b".
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    const std::string t = Trim(cur);
    if (!t.empty()) out.push_back(t);
    cur.clear();
  };
  for (; *p && *p != '\n' && *p != '\r'; ++p) {
    if (*p == '\t' || *p == ',')
      flush();
    else
      cur += *p;
  }
  flush();
  return out;
}

const char* LineEnd(const char* p) {
  while (*p && *p != '\n' && *p != '\r')
    ++p;
  return p;
}

} // namespace

bool TTextPlotLoader::Load() {
  std::string text = Stream.ReadRest();
  // Text has no NUL bytes; a file with them belongs to some other loader.
  if (text.find('\0') != std::string::npos) return false;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  int nColumns = 0;
  std::vector<std::vector<double>> blocks; // rows of nColumns values, flat
  std::vector<double> row;
  std::vector<std::string> labels;
  bool inBlock = false;
  // Points into text, which therefore must not change while the lines are read.
  const char* lastHeader = nullptr;
  const char* p = text.c_str();
  LineNo = 0;
  while (p) {
    ++LineNo;
    const char* lineStart = p;
    const char* cur = p;
    bool ok;
    int32_t count;
    if (nColumns == 0) {
      // The first data row fixes the column count. A row of more than 1000
      // columns is refused, counted in pieces so that no line, however
      // long, sizes a buffer.
      row.assign(kMaxColumns + 1, nan);
      count = int32_t(row.size());
      ok = TabbedLine::TryReadTabbedLine(TTabSeparator::tlAny, cur, count, row.data());
      if (ok && count > kMaxColumns) {
        int64_t total = count;
        // A row of 2500 numbers is counted as 1001 + 1001 + 498. A piece without any number ends
        // the count.
        while (cur && *cur != '\n' && *cur != '\r') {
          int32_t more = int32_t(row.size());
          if (!TabbedLine::TryReadTabbedLine(TTabSeparator::tlAny, cur, more, row.data()) ||
              more == 0)
            break;
          total += more;
        }
        Connector.ReportError(Format("Too many channels:%d", total), true);
      }
      if (ok && count > 0) {
        nColumns = count;
        if (lastHeader) labels = SplitLabels(lastHeader);
      }
    } else {
      // A short row keeps NaN in its missing columns, so rows in a block always have nColumns
      // values.
      row.assign(size_t(nColumns), nan);
      count = nColumns;
      ok = TabbedLine::TryReadTabbedLine(TTabSeparator::tlAny, cur, count, row.data());
    }
    if (!ok) {
      if (nColumns == 0)
        lastHeader = lineStart;
      else if (inBlock)
        FileErr("Not a number: " + std::string(cur, LineEnd(cur)));
      // A word between blocks heads the next block.
    } else if (count == 0) {
      // Blank lines and lines of separators alone both read as zero fields and close the block.
      inBlock = false;
    } else {
      if (!inBlock) blocks.emplace_back();
      inBlock = true;
      blocks.back().insert(blocks.back().end(), row.begin(), row.begin() + nColumns);
    }
    // On to the next line; more fields than columns are ignored.
    p = LineEnd(lineStart);
    // The line end was searched from lineStart because cur may be nullptr or may have stopped
    // before surplus fields.
    if (!*p) break;
    TabbedLine::SkipLineEnding(p);
  }
  if (nColumns == 0 || blocks.empty()) return false;
  LineNo = 0; // the errors that follow concern the whole file

  // The default map: x, y, weight, y weight; weights only for a weighted load.
  ChannelMap.assign(size_t(nColumns), -1);
  static constexpr int32_t kDefault[4] = {0, 1, 1000, 2000};
  for (int c = 0; c < nColumns && c < 4; ++c)
    if (c < 2 || Connector.Weighted) ChannelMap[size_t(c)] = kDefault[c];
  // Replaces the x code that the loop has just given to column 0.
  if (nColumns == 1) ChannelMap[0] = 1; // a single column is the intensities

  TDoubleArray minMax(size_t(2 * nColumns));
  for (int c = 0; c < nColumns; ++c) {
    // A column without finite values keeps lo at +infinity and hi at -infinity. Column c fills
    // slots 2c and 2c + 1.
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& b : blocks)
      for (size_t k = size_t(c); k < b.size(); k += size_t(nColumns))
        if (std::isfinite(b[k])) {
          lo = std::min(lo, b[k]);
          hi = std::max(hi, b[k]);
        }
    minMax[size_t(2 * c)] = lo;
    minMax[size_t(2 * c + 1)] = hi;
  }
  Connector.ChannelLabels = labels;
  const int perBlock = Connector.CheckAvailableChannels(ChannelMap, nColumns, Pick, minMax);
  Connector.SetNPlots(perBlock * int(blocks.size()));
  Connector.SetUnits(-1, PositionUnits);
  Connector.SetIntensityUnits(IntensityUnitsIn);

  bool xGiven = false;
  // Indexed by plot within a block, then by channel; the same flags serve all blocks.
  std::vector<std::array<bool, 4>> given(size_t(perBlock), {false, false, false, false});
  for (int c = 0; c < nColumns; ++c) {
    int plot, channel;
    if (!MapIndex(c, plot, channel)) continue;
    // A negative plot marks an x column shared by all plots of the block; its values are copied to
    // each of them below.
    if (plot < 0)
      xGiven = true;
    else if (plot < perBlock)
      given[size_t(plot)][size_t(channel)] = true;
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    const int nRows = int(blocks[b].size() / size_t(nColumns));
    // With 2 plots per block, block 1 starts at plot 2 and block 2 at plot 4.
    const int base = int(b) * perBlock;
    for (int k = 0; k < perBlock; ++k) {
      const auto& g = given[size_t(k)];
      // The flags are not passed in channel order: channel 2 comes first, then x, then channels 1
      // and 3.
      Connector.SetLength(base + k, nRows, g[2], xGiven, g[1], g[3]);
    }
    const double* v = blocks[b].data();
    for (int r = 0; r < nRows; ++r)
      for (int c = 0; c < nColumns; ++c) {
        int plot, channel;
        if (!MapIndex(c, plot, channel)) continue;
        const double x = v[size_t(r) * size_t(nColumns) + size_t(c)];
        if (plot < 0) {
          for (int k = 0; k < perBlock; ++k)
            Connector.SetValue(base + k, 0, r, x);
        } else {
          Connector.SetValue(base + plot, channel, r, x);
        }
      }
    // Plots take the label of their channel 1 column, and only when a block yields several.
    // SetNameN gets a number one higher than the index used for SetValue.
    if (perBlock > 1 && !labels.empty())
      for (int c = 0; c < nColumns && size_t(c) < labels.size(); ++c) {
        int plot, channel;
        if (MapIndex(c, plot, channel) && plot >= 0 && channel == 1)
          Connector.SetNameN(base + plot + 1, labels[size_t(c)]);
      }
  }
  return true;
}
