// The list of marked peaks that every plot and every Loomis-Wood diagram
// owns: edits that tell the peak windows what changed, sorting on any field,
// the marks drawn on a graph and the CDATA text stored in project files.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "lutils/Peak.h"
#include "utils/ShellSort.h"

class TMNode;
class TDOMNode;
class TGraphM;
enum class TResonanceUnits : uint8_t;

class TPeaks {
public:
  // A raw position and the graph's units to the position drawn.
  using TPositionConverter = std::function<double(double raw, TResonanceUnits units)>;

  explicit TPeaks(TMNode* owner) : Owner(owner) {}
  TPeaks(const TPeaks&) = delete;
  TPeaks& operator=(const TPeaks&) = delete;

  int32_t GetNPeaks() const { return int32_t(Peaks.size()); }
  // Negative counts as 0; new entries are EmptyPeak, each signalled, then
  // the whole list. The current count changes and signals nothing.
  void SetNPeaks(int32_t n);
  // Out-of-range indexes raise the run-time range error.
  TPeak GetPeak(int32_t i) const;
  void SetPeak(int32_t i, const TPeak& peak);
  double GetActual(int32_t i) const;
  void SetActual(int32_t i, double value);
  void AddPeak(const TPeak& peak);
  // Indexes outside the list do nothing.
  void DeletePeak(int32_t i);
  void Clear() { SetNPeaks(0); }
  // mnPeakChanged with i for the owner, then OnChange; -1 is the whole list.
  void Changed(int32_t i);
  // The plot the peaks belong to: the owner, or the owner's owner for a
  // diagram's list (EInvalidCast when that is no plot); nullptr without owner.
  TMNode* OwnerPlot() const;
  // Measured and Actual finite, StdDev finite and above 0.
  bool Valid(int32_t i) const;
  // Key 0..3 (clamped): Measured, Actual, Residual, StdDev; values that are
  // not finite go last either way.
  void SortPeaks(int32_t key, bool ascending);

  // Vertical marks from ylo to yhi at the converted position minus shift,
  // each labelled at its top (90°, right-justified); positions outside
  // lo..hi (already shifted) are skipped. Labels are rounded to the decade
  // of pixel when `round`, and with `actualPrefix` a finite Actual goes in
  // front. Returns the number of marks drawn.
  int32_t Plot(TGraphM& graph, TResonanceUnits units, double lo, double hi, double ylo, double yhi,
               double pixel, double shift, bool round, const TPositionConverter& converter,
               bool actualPrefix) const;

  // Takes every CDATA section from `node` on along its siblings, removing
  // each; "Bad line in peak list:" + line for a line that does not parse.
  void ReadPeaks(TDOMNode* node);
  // One CDATA section under `node`: an empty first line, then a line per
  // peak. Nothing for an empty list.
  void WritePeaks(TDOMNode* node) const;

  std::vector<TPeak> Peaks;
  TMNode* Owner;
  std::function<void(int32_t index)> OnChange;
};

class TPeakSorter : public TShellSorter {
public:
  TPeakSorter(TPeaks* peaks, int32_t key, bool ascending)
      : Peaks(peaks), Key(key), Ascending(ascending) {}
  bool InOrder(int32_t i, int32_t j) override;

  TPeaks* Peaks;
  int32_t Key;
  bool Ascending;
};

namespace Peaks {
// An empty list without owner that windows hand out when no plot is chosen.
TPeaks& DummyPeaks();
void Init();
void Done();
} // namespace Peaks
