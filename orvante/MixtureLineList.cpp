// Calculated lines, the receivers of lines and the stored line list; the
// simulation's entry that fills the list from every species.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "lutils/Units.h"
#include "orvante/Exporter.h"
#include "orvante/Mixture.h"
#include "orvante/OVWork.h"
#include "orvante/Progress.h"
#include "utils/Profile.h"
#include "utils/Worker.h"

namespace {
Profile::TSectionName g_addInTime("Add In Lines");
Profile::TSectionName g_sortTime("Line List Sorting");
Profile::TSectionName g_makeLineListTime("Make Line List");

using TTimed = Profile::TTimedSection;

// The range is checked before the narrowing cast: 32767 still fits, while 32768 would wrap to
// -32768 and point at another level.
int16_t LevelIndex16(int32_t i) {
  RangeCheck(i, INT16_MIN, INT16_MAX);
  return int16_t(i);
}
} // namespace

namespace LineForm {
// May be empty, so TLineList::FindLines tests it before calling; it gets the line, the list's own
// units and the line's index.
std::function<void(const TLine& line, TResonanceUnits units, int32_t index)> AddLineHook;
}

// ---------------------------------------------------------------------------
// TLine

void TLine::Clear() {
  *this = TLine();
  // Has to follow the reset above, which would overwrite it.
  ColourAndType = Mixture::LineDefaultColour;
}

void TLine::SetColourAndType(int32_t colour, TTransitionType type) {
  // Colour and type share one integer: the mask bits are cleared from the colour first, then set
  // for ttQuadrupole alone, so all other types are stored alike.
  ColourAndType = colour & ~TransitionTypeMask;
  if (type == TTransitionType::ttQuadrupole) ColourAndType |= TransitionTypeMask;
}

void TLine::SetUpperIndex(int32_t i) {
  UpperIndex = LevelIndex16(i);
}

void TLine::SetLowerIndex(int32_t i) {
  LowerIndex = LevelIndex16(i);
}

// Takes the text before the first colon: "rP: 5" gives "rP", and a name without a colon gives an
// empty string.
std::string TLine::Branch() const {
  const size_t colon = Name.find(':');
  if (colon == std::string::npos) return std::string();
  return Trim(Name.substr(0, colon));
}

// ---------------------------------------------------------------------------
// TFoundPeak

void TFoundPeak::Clear() {
  *this = TFoundPeak();
}

void TFoundPeak::ConvertUnits(TResonanceUnits newUnits) {
  if (newUnits == Units) return;
  // The width goes first because its conversion needs the position and units still in force; a
  // width of zero or less is left as it is.
  if (Width > 0) Width = double(Units::ConvertWidth(Width, Position, Units, newUnits));
  Position = double(Units::Convert(Position, Units, newUnits));
  Units = newUnits;
}

namespace Mixture {

void ConvertLine(TLine& line, TResonanceUnits from, TResonanceUnits to) {
  if (from == to) return;
  // The width belongs to the old position.
  line.Width = float(Units::ConvertWidth(line.Width, line.Position, from, to));
  line.Position = double(Units::Convert(line.Position, from, to));
}

bool LineListWanted(TPrintLevel level) {
  switch (level) {
  case TPrintLevel::plCSV:
  case TPrintLevel::plText:
  case TPrintLevel::plBinary:
    return true;
  default:
    // The levels named above qualify wherever they stand in the enum; the rest go by order, so
    // plDetail itself does not.
    return level > TPrintLevel::plDetail;
  }
}

} // namespace Mixture

// ---------------------------------------------------------------------------
// TSpectrum

TSpectrum::TSpectrum(TResonanceUnits units, bool popDist)
    : Units(units), Shower(std::make_unique<TShower>()), PopDist(popDist) {
  // A constructor cannot reach a derived Clear, so TLineList's constructor calls its own again for
  // the bounds and sort order.
  TSpectrum::Clear();
  SetShower(nullptr, TPrintLevel::plNone);
}

TSpectrum::~TSpectrum() = default;

void TSpectrum::Clear() {
  NLines = 0;
  TotalIntensity = 0;
  HasWidths = false;
  HasZeroWidths = false;
}

// Packs the values into a TLine for the full overload, with index -1 as the line has no place in a
// list. This signature returns no error, so one left in e goes to RaiseProblem.
void TSpectrum::AddLine(int32_t colour, TTransitionType type, double position, double strength,
                        double width, TResonanceUnits units, const void* extra) {
  if (extra) throw Mixture::NotYet();
  TLine line;
  line.Position = position;
  line.Strength = strength;
  line.Width = float(width);
  line.SetColourAndType(colour, type);
  std::unique_ptr<Exception> e;
  AddLine(line, nullptr, units, e, false, -1);
  if (e) OVWork::RaiseProblem(std::move(e));
}

// Passes on colour, type, position, strength and width only, so names and level indices do not
// reach the receiver.
void TSpectrum::AddIn(TLineList* list) {
  if (list->HasLineshapeFunctions) throw Mixture::NotYet();
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    AddLine(l.Colour(), l.TransitionType(), l.Position, l.Strength, l.Width, list->Units, nullptr);
  }
}

void TSpectrum::AddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e,
                      int32_t first, int32_t step) {
  step = std::max(step, 1);
  std::optional<Progress::TStage> stage;
  if (first == 0) stage.emplace("Accumulating Spectrum", list->NLines / 100);
  // With several workers the caller fills the cache before it starts them.
  if (step == 1 && sim && Units::IsNormalized(sim->GetIntensityUnits(TSimulation::sIntensityUnits)))
    sim->CalculatePartitionFunctions(e);
  TTimed timed(g_addInTime);
  const int32_t n = list->NLines;
  const TResonanceUnits units = list->Units;
  const bool lineshape = list->HasLineshapeFunctions;
  int32_t countdown = 0;
  for (int32_t i = first; i < n; i += step) {
    AddLine(*list->GetPLine(i), sim, units, e, lineshape, i);
    // The countdown starts at 0, so the first line reports at once and then one line in 1001.
    // Dividing i by 100 matches the stage's total of NLines / 100.
    if (first == 0 && --countdown < 0) {
      Progress::SetProgress(i / 100, 0, true);
      countdown = 1000;
    } else if (Worker::Aborted.load(std::memory_order_relaxed)) {
      break;
    }
    if (n - i <= step) break; // i + step would overflow past the end
  }
}

// Only a real channel restarts the line count and the intensity total. The log path keeps both, so
// the closing call in TMixture::AddToSpectrum does not lose the total.
void TSpectrum::SetShower(TextChannel* t, TPrintLevel level) {
  HeaderPrinted = false;
  if (!t) {
    Shower->Setup(Worker::Log(), level);
    return;
  }
  Shower->Setup(*t, level);
  LinesPrinted = 0;
  TotalIntensity = 0;
}

// ---------------------------------------------------------------------------
// TLineList

TLineList::TLineList(TResonanceUnits units, bool popDist) : TSpectrum(units, popDist) {
  TLineList::Clear();
}

void TLineList::Clear() {
  TSpectrum::Clear();
  // The bounds start crossed, so the first ordinary position stored becomes both minimum and
  // maximum.
  MinPosition = 1e99;
  MaxPosition = -1e99;
  m_sortOrder = TLineListSortOrder::lsoNone;
}

// n is checked against NLines so that no counted line is dropped; entries beyond the count may go.
// m_capacity keeps the n asked for, whatever the vector really reserves, and Grow works from it.
void TLineList::SetCapacity(int32_t n) {
  RangeCheck(n, NLines, INT32_MAX);
  if (size_t(n) < m_lines.size()) m_lines.resize(size_t(n));
  if (size_t(n) < m_lines.capacity()) {
    // Exactly n entries: a vector cannot shrink to a given capacity itself.
    std::vector<TLine> kept;
    kept.reserve(size_t(n));
    std::move(m_lines.begin(), m_lines.end(), std::back_inserter(kept));
    m_lines.swap(kept);
  } else {
    m_lines.reserve(size_t(n));
  }
  m_capacity = n;
}

// Filling an empty list line by line takes the capacity through 99, 198, 297 and 10296, then
// 20590, twice the 10295 lines held by then.
void TLineList::Grow() {
  const int64_t high = int64_t(m_capacity) - 1;
  int64_t n;
  if (high < 200) {
    n = high + 100;
  } else if (high < 10000) {
    n = high + 10000;
  } else {
    // The user may stop the calculation here.
    Progress::CheckMemoryLimit(int64_t(NLines) * 40);
    n = 2 * int64_t(NLines);
  }
  // Reserved, not filled: memory of entries not yet used is not touched.
  const int32_t size = ToInt32(n);
  m_lines.reserve(size_t(size));
  m_capacity = size;
}

void TLineList::AddLine(const TLine& line, TSimulation*, TResonanceUnits units,
                        std::unique_ptr<Exception>&, bool hasLineshape, int32_t) {
  m_sortOrder = TLineListSortOrder::lsoNone;
  // Grows one entry early: a capacity of 99 is extended when 98 lines are stored.
  const bool grow = int64_t(m_capacity) - 1 <= NLines;
  // `line` may lie in this array, which growing moves.
  TLine copy;
  const TLine* source = &line;
  if (grow) {
    copy = line;
    source = &copy;
    Grow();
  }
  // SetNLines and Delete can leave entries beyond the count; these are overwritten before the
  // vector is extended.
  if (size_t(NLines) < m_lines.size())
    m_lines[size_t(NLines)] = *source;
  else
    m_lines.push_back(*source);
  HasLineshapeFunctions = HasLineshapeFunctions || hasLineshape;
  if (source->Width > 0)
    HasWidths = true;
  else
    HasZeroWidths = true;
  TLine& stored = m_lines[size_t(NLines)];
  // Converts the stored entry, not the caller's line, and does so before the bounds are updated,
  // which are therefore in the list's units. A NaN position changes neither bound.
  if (units != Units) Mixture::ConvertLine(stored, units, Units);
  ++NLines;
  if (stored.Position < MinPosition) MinPosition = stored.Position;
  if (stored.Position > MaxPosition) MaxPosition = stored.Position;
}

TLine TLineList::GetLine(int32_t i) const {
  return *GetPLine(i);
}

// The index is checked against the entries held, not NLines, so entries beyond the count can be
// reached too. The pointer lasts only until the array moves, as in Grow or SetCapacity.
TLine* TLineList::GetPLine(int32_t i) {
  RangeCheck(i, 0, int64_t(m_lines.size()) - 1);
  return &m_lines[size_t(i)];
}

const TLine* TLineList::GetPLine(int32_t i) const {
  RangeCheck(i, 0, int64_t(m_lines.size()) - 1);
  return &m_lines[size_t(i)];
}

void TLineList::Swap(int32_t i, int32_t j) {
  std::swap(*GetPLine(i), *GetPLine(j));
}

// Changes the count without freeing entries, so it can also be raised again up to the entries
// held. The bounds are rebuilt from the counted lines; with n = 0 they stay as they were.
void TLineList::SetNLines(int32_t n) {
  RangeCheck(n, 0, int64_t(m_lines.size()));
  NLines = n;
  if (n == 0) return;
  MinPosition = 1e99;
  MaxPosition = -1e99;
  for (int32_t i = 0; i < n; ++i) {
    const double p = m_lines[size_t(i)].Position;
    if (p < MinPosition) MinPosition = p;
    if (p > MaxPosition) MaxPosition = p;
  }
}

// Lines move only on a change to lsoPosition. AddLine sets the order back to lsoNone, so asking
// again after an addition sorts again.
void TLineList::SetSortOrder(TLineListSortOrder order) {
  if (order == m_sortOrder) return;
  m_sortOrder = order;
  if (order != TLineListSortOrder::lsoPosition) return;
  TTimed timed(g_sortTime);
  QuickSort(0, NLines - 1);
}

// Both ends are included. An empty list arrives as 0 and -1 and returns before the range checks.
void TLineList::QuickSort(int32_t l, int32_t r) {
  if (l >= r) return;
  RangeCheck(l, 0, NLines - 1);
  RangeCheck(r, 0, NLines - 1);
  // A NaN position would break the ordering the sort relies on: such lines
  // go to the end instead of corrupting the array.
  std::sort(m_lines.begin() + l, m_lines.begin() + r + 1, [](const TLine& a, const TLine& b) {
    return a.Position < b.Position || (!std::isnan(a.Position) && std::isnan(b.Position));
  });
}

void TLineList::Delete(int32_t i) {
  RangeCheck(i, 0, NLines - 1);
  if (i == NLines - 1) {
    // The count must drop first, because SetCapacity checks the new size against NLines.
    NLines = i;
    SetCapacity(i);
    return;
  }
  // Moving the later lines down keeps their order and lowers their indices by one; the freed last
  // entry is reset and stays for AddLine to reuse.
  std::move(m_lines.begin() + i + 1, m_lines.begin() + NLines, m_lines.begin() + i);
  --NLines;
  m_lines[size_t(NLines)] = TLine();
}

void TLineList::FindLines(
    double centre, double halfWidth, TResonanceUnits units, int32_t colour,
    const std::function<bool(const TLine& line, int32_t index)>& onCheckLine) {
  // Both ends are converted, as a conversion may stretch or reverse the range: ends of 30 and 10
  // give centre 20 and half width 10, positive through fabs.
  const double lo = double(Units::Convert(centre - halfWidth, units, Units));
  const double hi = double(Units::Convert(centre + halfWidth, units, Units));
  const double c = (lo + hi) / 2;
  const double h = std::fabs(hi - c);
  Progress::TStage stage("Finding Lines", NLines);
  for (int32_t i = 0; i < NLines; ++i) {
    const TLine& line = m_lines[size_t(i)];
    const int32_t lc = line.Colour();
    // Lines that carry the marker themselves are passed over even when any colour is asked for.
    if (lc == Mixture::AnyColourMarker) continue;
    if (colour != Mixture::AnyColourMarker && lc != colour) continue;
    // Written as a negated test so that a NaN position is rejected as well.
    if (!(std::fabs(line.Position - c) <= h)) continue;
    if (onCheckLine && !onCheckLine(line, i)) continue;
    if (LineForm::AddLineHook) LineForm::AddLineHook(line, Units, i);
    Progress::SetProgress(i, 0, true);
  }
}

// Swaps as it compares: false means the two lines have just changed places. Equal or NaN positions
// count as in order.
bool TLineListSorter::InOrder(int32_t i, int32_t j) {
  if (List->SortOrder() != TLineListSortOrder::lsoPosition) return true;
  if (!(List->GetPLine(i)->Position > List->GetPLine(j)->Position)) return true;
  List->Swap(i, j);
  return false;
}

// ---------------------------------------------------------------------------
// The simulation's entry

void TMixture::SetLineList(TLineList* list) {
  // Takes ownership and deletes the former list, which ends the pointers MakeLineList returned for
  // it.
  m_lineList.reset(list);
  if (list) SetCachedInformationPresent();
}

bool TMixture::AddToSpectrum(TSpectrum* spectrum, std::unique_ptr<Exception>& e, TSimulation* sim) {
  bool result = false;
  e = FixupProperties();
  if (e) return false;
  CheckMatrixElementsAvailable();
  spectrum->SetShower(nullptr, GetPrintLevel());
  int32_t nSpecies = 0;
  for (int32_t i = 0; TSpecies* s = GetSpecies(i); ++i) {
    ++nSpecies;
    // Such a species is still counted in nSpecies, which decides below whether an empty result is
    // reported.
    if (s->GetParameter(TSpecies::pConcentration) == 0) continue;
    if (s->AddToSpectrum(spectrum, e, sim)) result = true;
  }
  // The printed list's footer comes with the listings; the printer is let go.
  if (Mixture::LineListWanted(GetPrintLevel())) spectrum->SetShower(nullptr, TPrintLevel::plNone);
  // An error already held is not replaced, and a mixture without species returns false with no
  // error.
  if (!result && !e && nSpecies > 0)
    e = std::make_unique<EReportException>("No transition moments set");
  return result;
}

// The mixture owns the list returned, so the caller must not delete it. On failure the result is
// null, the reason, if any, is in e, and the partly filled list is freed.
TLineList* TSimulation::MakeLineList(std::unique_ptr<Exception>& e) {
  TTimed timed(g_makeLineListTime);
  TMixture* mixture = Mixture();
  if (!mixture) throw EReportException("Simulation without mixture");
  mixture->SetLineList(nullptr); // no stale list survives a failed calculation
  auto list = std::make_unique<TLineList>(mixture->GetEUnits(),
                                          Units::IsPopDist(GetIntensityUnits(sIntensityUnits)));
  list->Temperature = GetParameter(pTemperature);
  if (!mixture->AddToSpectrum(list.get(), e, this)) return nullptr;
  TLineList* result = list.get();
  mixture->SetLineList(list.release());
  return result;
}
