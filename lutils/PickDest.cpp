/*
 * Keeps a table of marks, one row per channel and one column per destination, and converts it to
 * and from channel codes. Reset or Preset sizes the table from DestNames, so one of them must come
 * first, and again after the names change. SetMark and All then edit the table under the rules,
 * and Encode turns it into codes or raises. The static text methods do not use the table.
 */
#include "lutils/PickDest.h"

#include "utils/UCompat.h"

TPickDestModel::TPickDestModel() : DestNames{"x", "y", "Std Dev"} {}

bool TPickDestModel::InRange(int32_t channel, int32_t column) const {
  return channel >= 0 && channel < NChannels() && column >= 1 && column <= NDest();
}

void TPickDestModel::Reset(int32_t nChannels) {
  m_marks.assign(size_t(std::max(nChannels, 0)), std::vector<bool>(size_t(NDest()), false));
}

void TPickDestModel::Preset(const TIntegerArray& codes) {
  Reset(int32_t(codes.size()));
  const int32_t n = NDest();
  for (int32_t i = 0; i < NChannels(); ++i) {
    const int32_t c = codes[size_t(i)];
    int32_t column = 0;
    // With too few destinations a high code falls to a lower column: 2000 goes to column 4, but to
    // 3 with three names and to 2 with two.
    if (c >= 2000 && n >= 4)
      column = 4;
    else if (c >= 1000 && n >= 3)
      column = 3;
    else if (c > 0 && n >= 2)
      column = 2;
    else if (c == 0 && n >= 1)
      column = 1;
    // Going through SetMark keeps a single axis: with the default names and the codes 0, 0 the
    // second channel takes it and the first becomes an intensity channel.
    if (column > 0) SetMark(i, column, true);
  }
}

bool TPickDestModel::Mark(int32_t channel, int32_t column) const {
  return InRange(channel, column) && m_marks[size_t(channel)][size_t(column - 1)];
}

bool TPickDestModel::HasAnyMark(int32_t channel) const {
  for (int32_t c = 1; c <= NDest(); ++c)
    if (Mark(channel, c)) return true;
  return false;
}

void TPickDestModel::SetRawMark(int32_t channel, int32_t column, bool on) {
  if (InRange(channel, column)) m_marks[size_t(channel)][size_t(column - 1)] = on;
}

void TPickDestModel::SetMark(int32_t channel, int32_t column, bool on) {
  if (!InRange(channel, column)) return;
  SetRawMark(channel, column, on);
  if (!on) return;
  for (int32_t c = 1; c <= std::min(3, NDest()); ++c)
    if (c != column) SetRawMark(channel, c, false);
  // The nested call marks column 2, so it does not recurse again.
  if (column == 1)
    for (int32_t other = 0; other < NChannels(); ++other)
      if (other != channel && Mark(other, 1)) SetMark(other, 2, true);
}

void TPickDestModel::All() {
  for (int32_t i = 0; i < NChannels(); ++i)
    if (!HasAnyMark(i)) SetMark(i, 2, true);
}

void TPickDestModel::None() {
  for (auto& row : m_marks)
    row.assign(row.size(), false);
}

int32_t TPickDestModel::Encode(TIntegerArray& codes) const {
  bool any = false;
  for (int32_t i = 0; i < NChannels() && !any; ++i)
    any = HasAnyMark(i);
  // Without this the answer would read as a cancel and the confirmed load
  // would silently not happen.
  if (!any) throw EReportException("Select the channels to load");
  // The codes are built aside, since the checks below can still raise. Channels marked x, y, y,
  // Std Dev, Std Dev give 0, 1, 2, 1000, 1001 and the result 2.
  TIntegerArray result(size_t(NChannels()), -1);
  // Indexed by the column number itself, hence the extra element.
  std::vector<int32_t> counters(size_t(std::max(NDest() + 1, 3)), 0);
  int32_t nIntensity = 0;
  bool foundX = false;
  for (int32_t i = 0; i < NChannels(); ++i) {
    int32_t& code = result[size_t(i)];
    if (Mark(i, 1)) {
      if (foundX) throw EReportException("More than one frequency channel");
      code = 0;
      foundX = true;
    } else if (Mark(i, 2)) {
      code = ++nIntensity;
    } else {
      for (int32_t d = 3; d <= NDest(); ++d)
        if (Mark(i, d)) code = (d - 2) * 1000 + counters[size_t(d)]++;
    }
  }
  // An axis alone counts as one intensity channel, so one standard deviation channel may go with
  // it.
  if (foundX && nIntensity == 0) nIntensity = 1;
  for (int32_t d = 3; d <= NDest(); ++d)
    if (counters[size_t(d)] > 0 && counters[size_t(d)] != nIntensity)
      throw EReportException("Specify same number of weight and intensity channels");
  codes = std::move(result);
  return nIntensity;
}

std::string TPickDestModel::ShownName(const std::string& fileName) {
  if (fileName.empty() || fileName[0] == '.' || fileName[0] == '<') return {};
  return fileName;
}

std::string TPickDestModel::Caption(const std::string& fileName) {
  std::string name = ShownName(fileName);
  if (name.empty()) return "Pick Channels";
  // A name of up to 20 characters keeps its directory: data/run1.csv stays whole.
  if (name.size() > 20) {
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
  }
  return "Pick Channels for " + name;
}

std::string TPickDestModel::Explanation(const std::string& fileName, int32_t nChannels) {
  const std::string name = ShownName(fileName);
  if (nChannels > 2)
    return (name.empty() ? std::string("The file") : name) +
           " has more than two data channels; please select the required channels";
  return "Please select the required channels" + (name.empty() ? std::string() : " in " + name);
}

std::string TPickDestModel::ColumnTitle(const std::string& name) {
  return name.size() == 1 ? " " + name + " " : name;
}

std::string TPickDestModel::AllHint() const {
  return "Flag all unused channels as " + (NDest() >= 2 ? DestNames[1] : std::string());
}
