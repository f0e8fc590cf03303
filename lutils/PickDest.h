// Which channel of a data file goes where, for the loaders' pick question:
// the marks of each channel against the destinations (axis, intensity,
// standard deviations), the rules that keep them consistent, and the
// channel codes the loaders read. The window is a view of this model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/MathSup.h"

class TPickDestModel {
public:
  // The default destinations: "x", "y", "Std Dev".
  TPickDestModel();

  // The destination names, one mark column each (1 .. NDest).
  std::vector<std::string> DestNames;
  int32_t NDest() const { return int32_t(DestNames.size()); }

  // Channels are counted from 0, mark columns from 1.
  int32_t NChannels() const { return int32_t(m_marks.size()); }
  // Forgets every mark and takes the destinations as they are now.
  void Reset(int32_t nChannels);
  // Marks each channel from its code: 2000 + k column 4, 1000 + k column 3,
  // above 0 column 2, 0 column 1 (each as far as there are destinations),
  // anything else no mark. Also resets to the codes' number of channels.
  void Preset(const TIntegerArray& codes);
  bool Mark(int32_t channel, int32_t column) const;
  bool HasAnyMark(int32_t channel) const;
  // A mark set as the user sets it: it clears the row's other marks in
  // columns 1 to 3 (column 4 stays), and a new axis mark turns the previous
  // axis channel into an intensity channel. Clearing only clears.
  void SetMark(int32_t channel, int32_t column, bool on);
  // A mark stored as it is, without the rules.
  void SetRawMark(int32_t channel, int32_t column, bool on);
  // Every channel without a mark becomes an intensity channel.
  void All();
  void None();
  // The codes of the marks (-1 unused, 0 axis, 1..n intensities, 1000 + k
  // and 2000 + k the k-th channel of destinations 3 and 4) and the number
  // of intensity channels (1 when only an axis is chosen). Raises
  // EReportException when the marks make no answer; `codes` is then left
  // as it was.
  int32_t Encode(TIntegerArray& codes) const;

  // The file name as the dialog names it: empty for none, for "<...>"
  // (the clipboard) and for names that begin with a dot.
  static std::string ShownName(const std::string& fileName);
  static std::string Caption(const std::string& fileName);
  static std::string Explanation(const std::string& fileName, int32_t nChannels);
  // A one-character name is padded so its column is wide enough to click.
  static std::string ColumnTitle(const std::string& name);
  std::string AllHint() const;

private:
  std::vector<std::vector<bool>> m_marks; // [channel][column - 1]
  bool InRange(int32_t channel, int32_t column) const;
};
