/*
 * The editing methods change the vector first and then report through Changed, with an index for
 * one peak and -1 when the whole list is affected. Text read from CDATA sections comes in through
 * AddPeak and so is reported peak by peak, while writing turns the list back into one section.
 * Sorting is done by a TPeakSorter that works directly on the list's vector.
 */
#include "orvante/spectrum/Peaks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "orvante/node/MNode.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/xml/ovDOM.h"
#include "wutils/GStyles.h"
#include "wutils/GraphM.h"

void TPeaks::SetNPeaks(int32_t n) {
  n = std::max(n, 0);
  const int32_t old = GetNPeaks();
  if (n == old) return;
  Peaks.resize(size_t(n), Peak::EmptyPeak);
  for (int32_t i = old; i < n; ++i)
    SetPeak(i, Peak::EmptyPeak);
  Changed(-1);
}

TPeak TPeaks::GetPeak(int32_t i) const {
  RangeCheck(i, 0, int64_t(Peaks.size()) - 1);
  return Peaks[size_t(i)];
}

void TPeaks::SetPeak(int32_t i, const TPeak& peak) {
  RangeCheck(i, 0, int64_t(Peaks.size()) - 1);
  Peaks[size_t(i)] = peak;
  Changed(i);
}

double TPeaks::GetActual(int32_t i) const {
  return GetPeak(i).Actual;
}

void TPeaks::SetActual(int32_t i, double value) {
  RangeCheck(i, 0, int64_t(Peaks.size()) - 1);
  Peaks[size_t(i)].Actual = value;
  Changed(i);
}

void TPeaks::AddPeak(const TPeak& peak) {
  Peaks.push_back(peak);
  Changed(GetNPeaks() - 1);
}

void TPeaks::DeletePeak(int32_t i) {
  if (i < 0 || i >= GetNPeaks()) return;
  Peaks.erase(Peaks.begin() + i);
  Changed(-1);
}

// The owner node is told before OnChange runs. The vector must already hold its new contents,
// since a listener may read it at once.
void TPeaks::Changed(int32_t i) {
  MNode::PerformMNodeNotification(Owner, TMNodeChange::mnPeakChanged, i);
  if (OnChange) OnChange(i);
}

TMNode* TPeaks::OwnerPlot() const {
  if (!Owner) return nullptr;
  if (dynamic_cast<TPlot*>(Owner)) return Owner;
  TMNode* up = Owner->Owner();
  if (!dynamic_cast<TPlot*>(up)) throw EInvalidCast("Invalid class typecast");
  return up;
}

bool TPeaks::Valid(int32_t i) const {
  const TPeak p = GetPeak(i);
  return std::isfinite(p.Measured) && std::isfinite(p.Actual) && std::isfinite(p.StdDev) &&
         p.StdDev > 0;
}

void TPeaks::SortPeaks(int32_t key, bool ascending) {
  TPeakSorter sorter(this, std::clamp(key, 0, 3), ascending);
  sorter.Sort(GetNPeaks());
  Changed(-1);
}

namespace {

double KeyOf(const TPeak& p, int32_t key) {
  switch (key) {
  case 0:
    return p.Measured;
  case 1:
    return p.Actual;
  case 2:
    return p.Residual;
  default:
    return p.StdDev;
  }
}

} // namespace

// Compares two entries and swaps them on the spot when they are out of order. Equal values count
// as in order in both directions, so they are not swapped. A value that is not finite belongs
// after any finite one: 3, NaN, 5 sorted descending gives 5, 3, NaN.
bool TPeakSorter::InOrder(int32_t i, int32_t j) {
  TPeak& pi = Peaks->Peaks[size_t(i)];
  TPeak& pj = Peaks->Peaks[size_t(j)];
  const double a = KeyOf(pi, Key), b = KeyOf(pj, Key);
  bool ok;
  if (!std::isfinite(a))
    ok = !std::isfinite(b);
  else if (!std::isfinite(b))
    ok = true;
  else
    ok = Ascending ? a <= b : a >= b;
  if (!ok) std::swap(pi, pj);
  return ok;
}

int32_t TPeaks::Plot(TGraphM& graph, TResonanceUnits units, double lo, double hi, double ylo,
                     double yhi, double pixel, double shift, bool round,
                     const TPositionConverter& converter, bool actualPrefix) const {
  int32_t count = 0;
  for (const TPeak& p : Peaks) {
    if (!std::isfinite(p.Measured)) continue;
    const double x = converter ? converter(p.Measured, units) : p.Measured;
    // Written so that a NaN from the converter fails the test too. The limits are compared before
    // shift is taken off: with shift 100 and limits 100 to 110, a peak at 105 is drawn at 5.
    if (!(x >= lo && x <= hi)) continue;
    std::string label = round ? MathSup::RoundedStr(x, pixel) : FloatToStr(x);
    if (actualPrefix && std::isfinite(p.Actual)) label = FloatToStr(p.Actual) + " " + label;
    graph.ClipPoint(x - shift, ylo);
    graph.ClipJoin(x - shift, yhi);
    graph.TextAngle(90);
    graph.TextJ(x - shift, yhi, GStyles::jRight, label);
    ++count;
  }
  graph.TextAngle(0);
  return count;
}

void TPeaks::ReadPeaks(TDOMNode* node) {
  TDOMNode* next;
  for (TDOMNode* c = node; c; c = next) {
    // The sibling is fetched first because this section may be deleted below.
    next = c->NextSibling();
    if (c->NodeType() != CDATA_SECTION_NODE) continue;
    const std::string text = c->GetNodeValue();
    delete c; // leaves its parent as it goes
    size_t start = 0;
    // The bound includes the end of the text, so a line break followed by A, another break and B
    // yields an empty line, A and B; the step past the last end stops the loop.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      TPeak p;
      if (!Peak::TryStrToPeak(line, p))
        throw EReportException("Bad line in peak list:" + std::string(line));
      // A line that parses without giving a Measured value adds nothing.
      if (!std::isnan(p.Measured)) AddPeak(p);
      start = end + 1;
    }
  }
}

void TPeaks::WritePeaks(TDOMNode* node) const {
  if (Peaks.empty()) return;
  std::string text;
  for (const TPeak& p : Peaks) {
    text += '\n';
    text += Peak::PeakToString(p);
  }
  TDOMDocument* doc =
      node->NodeType() == DOCUMENT_NODE ? static_cast<TDOMDocument*>(node) : node->OwnerDocument();
  node->AppendChild(doc->CreateCDATASection(text));
}

namespace Peaks {

namespace {
std::unique_ptr<TPeaks> g_dummy;
}

// Made on demand, so a call before Init or after Done still gets a list. References handed out
// earlier die with Done.
TPeaks& DummyPeaks() {
  if (!g_dummy) g_dummy = std::make_unique<TPeaks>(nullptr);
  return *g_dummy;
}

void Init() {
  if (!g_dummy) g_dummy = std::make_unique<TPeaks>(nullptr);
}

void Done() {
  g_dummy.reset();
}

} // namespace Peaks
