#include "orvante/spectrum/Atomic.h"

#include <charconv>

#include "orvante/engine/Lines.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"

// The table texts, carried into the library by the build.
extern const char* const AtomicNeTable;
extern const char* const AtomicOptogalvanicNeTable;
extern const char* const AtomicFeTable;

namespace Atomic {

namespace {

bool ReadNumber(std::string_view& s, double& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(size_t(end - s.data()));
  return true;
}

} // namespace

std::vector<TAtomicLineList>& AtomicLineLists() {
  static std::vector<TAtomicLineList> lists;
  return lists;
}

std::vector<TAtomicLine> ParseTable(std::string_view name, std::string_view text) {
  std::vector<TAtomicLine> rows;
  int32_t lineNo = 0;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++lineNo;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ')
      line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    double p = 0, i = 0, c = 0;
    bool ok = ReadNumber(line, p) && ReadNumber(line, i) && ReadNumber(line, c);
    while (!line.empty() && line.front() == ' ')
      line.remove_prefix(1);
    ok = ok && line.empty() && p > 0 && i == double(int32_t(i)) && c == double(int32_t(c));
    if (!ok) throw EReportException(Format("Bad atomic line table %s line %d", name, lineNo));
    rows.push_back({p, int32_t(i), int32_t(c)});
  }
  return rows;
}

TAtomicLineList& MakeLineList(const std::string& name, std::span<const TAtomicLine> lines,
                              TResonanceUnits units) {
  TAtomicLineList entry;
  entry.Name = name;
  entry.LineList = std::make_unique<TLineList>(TResonanceUnits::nmVac, false);
  for (const TAtomicLine& row : lines)
    entry.LineList->AddLine(Mixture::ColourNone, TTransitionType::ttDipole, row.Position,
                            double(row.Intensity), 0, units, nullptr);
  AtomicLineLists().push_back(std::move(entry));
  return AtomicLineLists().back();
}

void Init() {
  if (!AtomicLineLists().empty()) return;
  const auto ne = ParseTable("Ne", AtomicNeTable);
  MakeLineList("Ne", ne, TResonanceUnits::nmVac);
  TAtomicLineList& og =
      MakeLineList("Optogalvanic Ne", ParseTable("Optogalvanic Ne", AtomicOptogalvanicNeTable),
                   TResonanceUnits::nmAir);
  // The optogalvanic lamp shows the neon lines too.
  og.LineList->AddIn(AtomicLineLists()[0].LineList.get());
  og.IgnoreIntensity = true;
  MakeLineList("Fe", ParseTable("Fe", AtomicFeTable), TResonanceUnits::nmVac);
}

void Done() {
  AtomicLineLists().clear();
}

} // namespace Atomic
