/*
 * Checks calculated results against reference text and reports differences through the worker log,
 * with counts of failures. Line lists are sorted by quantum numbers and then frequency, so that
 * CompareLists can walk both in one merge, summing lines that FreqDiffThreshold treats as one.
 * Plot columns are compared block by block, with a tolerance scaled to the largest reference value
 * in the column. The expression and algebra checks read pairs of lines, a '>' line and the result
 * expected for it. RegisterCommands ties these checks and the level listings to their command-line
 * options.
 */
#include "orvante/app/CheckOrvante.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "orvante/app/CheckImport.h"
#include "orvante/app/CheckJB95.h"
#include "orvante/app/CheckJPLCat.h"
#include "orvante/app/CheckLegacy.h"
#include "orvante/app/CheckOverlay.h"
#include "orvante/app/CheckSpecView.h"
#include "orvante/app/CommandLine.h"
#include "orvante/engine/LevelLister.h"
#include "orvante/engine/Lines.h"
#include "orvante/node/Global.h"
#include "utils/Expr.h"
#include "utils/ExprTree.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/ShellSort.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace CheckOrvante {

// Shared by Compare, SumLines and CompareLists, so it must not change while a comparison runs. At
// 0 only lines with exactly equal frequencies match. It also serves as the frequency at or below
// which differences go unreported.
double FreqDiffThreshold = 0;

namespace {

// Case, surrounding blanks and a single leading sign are ignored, so " -INF " is accepted, but a
// longer spelling such as "infinity" is not.
bool IsNanOrInfText(const std::string& text) {
  std::string s = LowerCase(Trim(text));
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.erase(0, 1);
  return s == "nan" || s == "inf";
}

bool NotFinite(double x) {
  return !std::isfinite(x);
}

} // namespace

// The tolerance comes from the text of the number and not just its value, so the text must be
// passed as it was read. maxAbs is a running maximum that the caller keeps across a series of
// calls.
void VarAndTol(const std::string& text, double& value, double& tol, double& maxAbs) {
  double v;
  if (TryStrToFloat(text, v)) {
    value = v;
    maxAbs = std::max(maxAbs, std::fabs(v));
    tol = 1.6 * MathSup::Precision(Trim(text));
    // Gives the tolerance a floor relative to the largest magnitude so far, this value included:
    // with maxAbs at 1e6, tol is at least 1e-8. This allows for rounding in double arithmetic when
    // numbers are written with very many digits.
    tol = std::max(tol, 1e-14 * maxAbs);
    return;
  }
  tol = 0;
  if (!IsNanOrInfText(text)) throw Exception("Bad number:" + text);
  // An infinity that arrives here is stored as NaN too, and maxAbs stays as it was, so one such
  // entry cannot spoil the floor for later numbers.
  value = std::numeric_limits<double>::quiet_NaN();
}

// Takes the next item from the reader; running out of items is an error here, not a zero.
void NextVarAndTol(TTextStream& reader, double& value, double& tol, double& maxAbs) {
  if (!reader.GetFreeItem()) throw Exception("No Number");
  VarAndTol(reader.Token, value, tol, maxAbs);
}

// ---------------------------------------------------------------------------
// Ordering and matching of lines

int32_t CompareQnos(const TSLine& a, const TSLine& b) {
  // Symmetries are compared before J values, upper before lower. Sorting by this key puts all
  // lines with the same four quantum numbers next to each other, which grouping in SumLines relies
  // on.
  if (a.SymU != b.SymU) return a.SymU < b.SymU ? -1 : 1;
  if (a.SymL != b.SymL) return a.SymL < b.SymL ? -1 : 1;
  if (a.Ju != b.Ju) return a.Ju < b.Ju ? -1 : 1;
  if (a.Jl != b.Jl) return a.Jl < b.Jl ? -1 : 1;
  return 0;
}

// The result gives the strict order and same tells whether the lines count as one. They are
// independent: two lines can be same while the result is still -1 or 1, so callers that look for
// matches must test same first.
int32_t Compare(const TSLine& a, const TSLine& b, bool& same, bool half) {
  same = false;
  const int32_t r = CompareQnos(a, b);
  if (r != 0) return r;
  const double d = a.Freq - b.Freq;
  const int32_t result = d < 0 ? -1 : d > 0 ? 1 : 0;
  if (d == 0) {
    same = true;
  } else {
    // With a threshold of 0 and different frequencies this is already false, so rounding to an
    // increment of 0 is never attempted.
    same = std::fabs(d) <= FreqDiffThreshold;
    if (same) {
      // Being within the threshold is not enough in the normal mode: both must also round to the
      // same multiple. With a threshold of 1, 10.1 and 10.4 are the same, but 10.4 and 10.6 round
      // to 10 and 11 and are not. With half set, the last pair matches, since 0.2 is no more than
      // 0.5.
      if (half)
        same = std::fabs(d) <= 0.5 * FreqDiffThreshold;
      else
        same = MathSup::RoundToIncrement(a.Freq, FreqDiffThreshold) ==
               MathSup::RoundToIncrement(b.Freq, FreqDiffThreshold);
    }
  }
  return result;
}

namespace {

// Holds a reference, so the sort works in place and the list must outlive the sorter.
class TSLineListSorter : public TShellSorter {
public:
  explicit TSLineListSorter(TSLineList& list) : List(list) {}
  // Does the exchange as well as the test: false means that the two entries were out of order and
  // have been swapped. Equal entries are left alone and reported as in order.
  bool InOrder(int32_t i, int32_t j) override {
    bool same;
    if (Compare(List[size_t(j)], List[size_t(i)], same, false) >= 0) return true;
    std::swap(List[size_t(i)], List[size_t(j)]);
    return false;
  }
  TSLineList& List;
};

} // namespace

void SortLines(TSLineList& list) {
  TSLineListSorter sorter(list);
  sorter.Sort(int32_t(list.size()));
}

// Builds the calculated side of a comparison. STol and ITol are not assigned here, because
// CompareLists judges a match by the tolerances of the read lines.
TSLineList MakeTSLineList(TSimulation* simulation) {
  TMixture* mixture = simulation ? simulation->Mixture() : nullptr;
  TLineList* lines = mixture ? mixture->LineList() : nullptr;
  if (!lines) throw EReportException("No lines");
  const TResonanceUnits eUnits = mixture->GetEUnits();
  const TResonanceUnits plotUnits = simulation->GetUnits(TSimulation::sPlotUnits);
  const double threshold = simulation->GetParameter(TSimulation::pOThreshold);
  TSLineList result;
  result.reserve(size_t(lines->NLines));
  for (int32_t i = 0; i < lines->NLines; ++i) {
    const TLine* line = lines->GetPLine(i);
    TSLine s;
    // A line without an upper or lower state gets fixed fill-in values, so that it can still be
    // sorted and such lines compare alike in that part of the key.
    s.Ju = line->Upper ? line->Upper->J : -987;
    s.SymU = line->Upper ? line->Upper->Symmetry : -89;
    s.Jl = line->Lower ? line->Lower->J : -978;
    s.SymL = line->Lower ? line->Lower->Symmetry : -87;
    // Frequencies are held in plot units, so FreqDiffThreshold acts in those units on this list.
    s.Freq = double(Units::Convert(line->Position, eUnits, plotUnits));
    std::unique_ptr<Exception> e;
    // A failed intensity calculation is handed back in e. It ends the whole list, as leaving out
    // just that line would look like a real difference.
    s.Intensity = simulation->LineIntensity(*line, lines->Units, e, 0);
    if (e) throw EReportException(e->what());
    s.Strength = line->Strength;
    if (s.Intensity >= threshold) result.push_back(s);
  }
  return result;
}

void ShowSLine(const TSLine& line, bool full) {
  std::string s =
      "Ju=" + PadLeft(QuantumNumber::QuantumNumberToStr(line.Ju, TQuantumNumberFormat::qftJ), 5) +
      " SymU=" + Format("%3d", line.SymU) +
      " Jl=" + PadLeft(QuantumNumber::QuantumNumberToStr(line.Jl, TQuantumNumberFormat::qftJ), 5) +
      " SymL=" + Format("%3d", line.SymL) + " Freq=" + FloatToStr(line.Freq);
  if (full)
    s += " " + FloatToStr(line.Strength) + " " + PadLeft(FloatToStr(line.STol), 6) + " " +
         FloatToStr(line.Intensity) + " " + PadLeft(FloatToStr(line.ITol), 6);
  Worker::Log().WriteLn(s);
}

namespace {

// Sum over a run of neighbouring lines that count as one, with Next as the index just after the
// run. Lines points into the list that was summed, so that list must not be changed or destroyed
// while the group is in use.
struct TGroup {
  int32_t Next = 0;
  int32_t Size = 0;
  double S = 0, I = 0, STol = 0, ITol = 0;
  // Largest single values within the group, kept for the closing summary. The two may come from
  // different lines.
  double MaxS = 0, MaxI = 0;
  std::vector<const TSLine*> Lines;
};

// Needs a sorted list and a valid start, because it stops at the first line that does not match
// cur. Every line is tested against cur, not against its predecessor, so a chain of close lines
// cannot drift away from it.
TGroup SumLines(const TSLineList& list, int32_t start, const TSLine& cur, bool half) {
  TGroup g;
  int32_t i = start;
  auto take = [&](const TSLine& l) {
    g.S += l.Strength;
    g.I += l.Intensity;
    // Tolerances add up like the values: read strengths 2 and 3 with a tolerance of 0.1 each give
    // 5 with 0.2, so a calculated 5.15 passes.
    g.STol += l.STol;
    g.ITol += l.ITol;
    if (l.Freq > FreqDiffThreshold) {
      g.MaxS = std::max(g.MaxS, l.Strength);
      g.MaxI = std::max(g.MaxI, l.Intensity);
    }
    g.Lines.push_back(&l);
  };
  // The first line is taken without a test, so Next is always beyond start and the loops in
  // CompareLists always advance.
  take(list[size_t(i++)]);
  bool same;
  while (i < int32_t(list.size())) {
    Compare(list[size_t(i)], cur, same, half);
    if (!same) break;
    take(list[size_t(i++)]);
  }
  g.Next = i;
  g.Size = i - start;
  return g;
}

std::string Fixed51(double x) {
  return Format("%5.1f", x);
}

} // namespace

// Takes both lists by value because it sorts them; the caller's order is untouched. Returns the
// number of reported differences, where a whole group counts as one.
int32_t CompareLists(TSLineList calc, TSLineList read, double maxStrength, bool quiet) {
  SortLines(calc);
  SortLines(read);
  TextChannel& log = Worker::Log();
  int32_t ia = 0, ib = 0, count = 0;
  double discCalcS = 0, discCalcI = 0, discReadS = 0, discReadI = 0;
  const int32_t na = int32_t(calc.size()), nb = int32_t(read.size());

  // Reads ia and ib by reference for its message, so it must be called before ia moves past the
  // group.
  auto discardCalc = [&](const TGroup& g) {
    // In quiet mode, groups whose intensity is negligible beside maxStrength are dropped without
    // being counted.
    if (quiet && g.I <= 1e-15 * maxStrength) return;
    if (calc[size_t(ia)].Freq <= FreqDiffThreshold) return;
    ++count;
    log.Write("Discarding " + IntToStr(g.Size) + " calculated lines (" + IntToStr(ia) + " " +
              IntToStr(ib) + ") :" + PadLeft(FloatToStr(g.S), 10) + " " +
              PadLeft(FloatToStr(g.I), 10) + " ");
    ShowSLine(calc[size_t(ia)], true);
    log.WriteLn(FloatToStr(calc[size_t(ia)].Freq) + " " +
                (ia > 0 ? FloatToStr(calc[size_t(ia - 1)].Freq) : std::string("-")));
    // Strongest means the largest sum of strength and intensity, not the largest of either alone.
    if (g.MaxS + g.MaxI > discCalcS + discCalcI) {
      discCalcS = g.MaxS;
      discCalcI = g.MaxI;
    }
  };
  auto discardRead = [&](const TGroup& g) {
    // In quiet mode a read group that is zero within its own tolerances, in both strength and
    // intensity, may lack a calculated partner.
    if (quiet && !(g.S > g.STol) && !(g.I > g.ITol)) return;
    if (read[size_t(ib)].Freq <= FreqDiffThreshold) return;
    ++count;
    log.Write("Discarding " + IntToStr(g.Size) + " read lines (" + IntToStr(ia) + " " +
              IntToStr(ib) + ") :" + PadLeft(FloatToStr(g.S), 10) + " " +
              PadLeft(FloatToStr(g.I), 10) + " ");
    ShowSLine(read[size_t(ib)], true);
    log.WriteLn((ia < na ? FloatToStr(calc[size_t(ia)].Freq) : std::string("-")) + " " +
                FloatToStr(read[size_t(ib)].Freq));
    if (g.MaxS + g.MaxI > discReadS + discReadI) {
      discReadS = g.MaxS;
      discReadI = g.MaxI;
    }
  };

  while (ia < na && ib < nb) {
    bool same;
    int32_t r = Compare(calc[size_t(ia)], read[size_t(ib)], same, false);
    // Compare orders even matching lines by frequency, so the sign has to be overridden: with a
    // threshold of 1, calculated 10.1 and read 10.2 give -1 but are the same line.
    if (same) r = 0;
    bool blend = false;
    // Catches close lines that fall on either side of a rounding boundary, such as 10.4 and 10.6
    // with a threshold of 1. Without this they would be reported as two discarded lines.
    if (r != 0 && CompareQnos(calc[size_t(ia)], read[size_t(ib)]) == 0 &&
        std::fabs(calc[size_t(ia)].Freq - read[size_t(ib)].Freq) < 0.5 * FreqDiffThreshold) {
      blend = true;
      r = 0;
    }
    if (r == 0) {
      // Both groups are gathered around the same read line, so that they cover the same frequency
      // range. The calculated side uses the half-threshold rule for a blend, since rounding has
      // just kept the two apart.
      const TSLine cur = read[size_t(ib)];
      const TGroup gr = SumLines(read, ib, cur, false);
      const TGroup gc = SumLines(calc, ia, cur, blend);
      // Sums are compared, not single lines, so the lists may split a blended line differently and
      // still agree.
      const bool mismatch = std::fabs(gc.S - gr.S) > gr.STol || std::fabs(gc.I - gr.I) > gr.ITol;
      if (mismatch && calc[size_t(ia)].Freq > FreqDiffThreshold) {
        ++count;
        log.Write("Line intensity mismatch " + FloatToStr(gc.S) + " " + FloatToStr(gr.S) +
                  " diff/STol=" + Fixed51(std::fabs(gc.S - gr.S) / gr.STol) + " " +
                  FloatToStr(gc.I) + " " + FloatToStr(gr.I) +
                  " diff/ITol=" + Fixed51(std::fabs(gc.I - gr.I) / gr.ITol) + " ");
        ShowSLine(cur, false);
        std::string cs = "Calc Strength: ", rs = "Read Strength: ", ci = "Calc Intensity: ",
                    ri = "Read Intensity: ";
        for (const TSLine* l : gc.Lines) {
          cs += " " + FloatToStr(l->Strength);
          ci += " " + FloatToStr(l->Intensity);
        }
        for (const TSLine* l : gr.Lines) {
          rs += " " + FloatToStr(l->Strength) + " " + PadLeft(FloatToStr(l->STol), 6);
          ri += " " + FloatToStr(l->Intensity) + " " + PadLeft(FloatToStr(l->ITol), 6);
        }
        log.WriteLn(cs);
        log.WriteLn(rs);
        log.WriteLn(ci);
        log.WriteLn(ri);
      }
      ia = gc.Next;
      ib = gr.Next;
    } else if (r < 0) {
      // The calculated line sorts before anything left in the read list, so it has no partner and
      // only ia advances.
      const TGroup gc = SumLines(calc, ia, calc[size_t(ia)], false);
      discardCalc(gc);
      ia = gc.Next;
    } else {
      const TGroup gr = SumLines(read, ib, read[size_t(ib)], false);
      discardRead(gr);
      ib = gr.Next;
    }
  }
  // Lines beyond the end of the other list have no partner either: left
  // unreported they would let a listing that lost or gained its last lines
  // pass.
  while (ia < na) {
    const TGroup gc = SumLines(calc, ia, calc[size_t(ia)], false);
    discardCalc(gc);
    ia = gc.Next;
  }
  while (ib < nb) {
    const TGroup gr = SumLines(read, ib, read[size_t(ib)], false);
    discardRead(gr);
    ib = gr.Next;
  }
  if (count > 0) {
    if (discCalcS + discCalcI > 0)
      log.WriteLn("Strongest discarded calculated line: S=" + FloatToStr(discCalcS) +
                  ", I=" + FloatToStr(discCalcI));
    if (discReadS + discReadI > 0)
      log.WriteLn("Strongest discarded read line: S=" + FloatToStr(discReadS) +
                  ", I=" + FloatToStr(discReadI));
  }
  return count;
}

// ---------------------------------------------------------------------------
// Plot columns

TMatElemTypes LevelTypes() {
  return TMatElemTypes{TMatElemType::meHrot, TMatElemType::meWidth,
                       TMatElemType::meFloatedDerivatives, TMatElemType::meAllDerivatives};
}

// Runs of blanks and tabs separate items and never produce empty ones. A blank line gives an empty
// vector, which is how TLineSource users recognise the end of a block.
std::vector<std::string> SplitItems(const std::string& line) {
  std::vector<std::string> items;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    const size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
      ++i;
    if (i > b) items.push_back(line.substr(b, i - b));
  }
  return items;
}

namespace {

// Columns can differ in length when rows have different numbers of items; Get answers NaN for a
// place beyond the end of a column.
struct TPlotBlock {
  int32_t Columns = 0;
  int32_t Rows = 0;
  std::vector<std::vector<double>> Values; // per column, grown as rows come
  // Largest absolute value per column, the scale for the tolerance in checkBlock.
  std::vector<double> Max;
  double Get(int32_t c, int32_t r) const {
    if (c >= Columns || r >= int32_t(Values[size_t(c)].size()))
      return std::numeric_limits<double>::quiet_NaN();
    return Values[size_t(c)][size_t(r)];
  }
};

// One text read line by line; a line's items are split here, so that a
// block ends exactly at its first empty line.
struct TLineSource {
  explicit TLineSource(TTextStream& r) : Reader(r) {}
  // False at the end of the text.
  bool Next() {
    // The reader already stands on its first line, so the first call must not advance or that line
    // would be lost. At the end of the text, Text and Items keep the last line.
    if (Started && Reader.NextLine()) return false;
    Started = true;
    Text = Reader.RestOfLine();
    Items = SplitItems(Text);
    return true;
  }
  // Skips empty lines; false at the end of the text.
  bool NextNonEmpty() {
    while (Next())
      if (!Items.empty()) return true;
    return false;
  }
  TTextStream& Reader;
  std::string Text;
  std::vector<std::string> Items;
  bool Started = false;
};

} // namespace

// The reference comes from reader and the calculated values from stream. Returns the largest
// deviation found, relative to the column maximum where that is above zero.
double CheckPlotStream(TMixture*, TTextStream& reader, TStream& stream, int32_t& nTried,
                       double tolerance, int32_t& nFailures) {
  TCounters c{nTried, nFailures, tolerance};
  // Reading has to begin at the start, wherever writing left the position.
  stream.SetPosition(0);
  TTextStream calcReader(&stream);
  TLineSource ref(reader), calc(calcReader);
  TextChannel& log = Worker::Log();
  auto fail = [&](const std::string& message, TTextStream& on) {
    if (c.Fail()) log.WriteLn(message + " Line " + IntToStr(on.Line));
  };
  TPlotBlock block;
  bool refPending = false, calcPending = false; // a line read ahead and not used

  auto readBlock = [&]() {
    // Cleared first, so that Rows stays 0 if the reference has no more text; checkBlock takes that
    // as no block.
    block = TPlotBlock();
    if (!refPending && !ref.NextNonEmpty()) return;
    refPending = false;
    do {
      if (ref.Items.empty()) break;
      int32_t col = 0;
      for (const std::string& item : ref.Items) {
        double x;
        if (!TryStrToFloat(item, x)) {
          fail("Bad token:" + item, reader);
          continue;
        }
        if (col >= block.Columns) {
          block.Columns = col + 1;
          block.Values.resize(size_t(block.Columns));
          block.Max.resize(size_t(block.Columns), 0.0);
        }
        auto& v = block.Values[size_t(col)];
        if (v.capacity() <= size_t(block.Rows)) v.reserve(size_t(block.Rows) + 1000);
        // Fills rows that this column missed with NaN, keeping values at their row index. If rows
        // hold 2, 1 and 2 items, the second column becomes value, NaN, value.
        v.resize(size_t(block.Rows + 1), std::numeric_limits<double>::quiet_NaN());
        v[size_t(block.Rows)] = x;
        block.Max[size_t(col)] = std::max(block.Max[size_t(col)], std::fabs(x));
        ++c.NTried;
        ++col;
      }
      ++block.Rows;
    } while (ref.Next());
  };

  auto checkBlock = [&]() {
    if (!calcPending && !calc.NextNonEmpty()) {
      if (block.Rows > 0) fail("Extra Read Block", calcReader);
      return;
    }
    calcPending = false;
    if (block.Rows == 0) {
      fail("Extra calculated Block staring with " + calc.Items[0], calcReader);
      // Consumes the rest of the unexpected block, so that it is reported once and not line by
      // line.
      while (calc.Next() && !calc.Items.empty()) {
      }
      return;
    }
    int32_t r = 0;
    bool shortReported = false;
    do {
      if (calc.Items.empty()) break;
      int32_t col = 0;
      double col0 = std::numeric_limits<double>::quiet_NaN();
      for (const std::string& item : calc.Items) {
        double x;
        if (IsNanOrInfText(item)) {
          x = std::numeric_limits<double>::quiet_NaN();
        } else if (!TryStrToFloat(item, x)) {
          fail("Bad token:" + item, calcReader);
          continue;
        }
        if (col == 0) col0 = x;
        if (col >= block.Columns) {
          fail("Extra Calculated Columns:" + item, calcReader);
        } else if (r >= block.Rows) {
          fail("Extra Calculated Values:" + item, calcReader);
        } else {
          const double y = block.Get(col, r);
          const double max = block.Max[size_t(col)];
          // A calculated nan or inf agrees with a place where the reference row had no item; a
          // number on just one side is a failure.
          if (NotFinite(x) != NotFinite(y)) {
            fail(Format("Non Blank Value %d %d %g %g", col, r, x, max), calcReader);
          } else if (!NotFinite(x)) {
            const double d = std::fabs(y - x);
            // The tolerance is relative to the column's peak, not to the value itself: with a peak
            // of 200 and a tolerance of 0.001, a difference of 0.2 passes even next to zero. In a
            // column of zeros every nonzero difference fails.
            if (d > tolerance * max)
              fail(Format("%d %g %g %g %g (col#, column0 calc read diff Max=%g)", col, col0, x, y,
                          y - x, max),
                   calcReader);
            c.Largest = std::max(c.Largest, max > 0 ? d / max : d);
          }
        }
        ++col;
      }
      // Reported once per block, since a missing column would otherwise give a message for each
      // row.
      if (col < block.Columns && !shortReported) {
        shortReported = true;
        fail("Not Enough Calculated Columns", calcReader);
      }
      ++r;
    } while (calc.Next());
    if (r != block.Rows)
      fail(Format("Different number of values: %d %d", r, block.Rows), calcReader);
  };

  // The reference sets the number of rounds. Looking ahead for another block has already loaded
  // its first line, so refPending makes readBlock use that line instead of skipping it.
  for (;;) {
    readBlock();
    checkBlock();
    if (!ref.NextNonEmpty()) break;
    refPending = true;
  }
  // Calculated text left over after the last reference block is a failure too.
  if (calc.NextNonEmpty()) fail("Extra Items:" + calc.Items[0], calcReader);
  return c.Largest;
}

// ---------------------------------------------------------------------------
// Expressions and algebra

namespace {

// The next non-empty line, trimmed; false at the end of the file.
bool NextTextLine(TLineSource& source, std::string& line) {
  while (source.Next()) {
    line = Trim(source.Text);
    if (!line.empty()) return true;
  }
  return false;
}

std::string TolText(double tol) {
  return MathSup::DToSM(tol, 7);
}

} // namespace

// Each '>' line holds an expression and the next non-empty line its expected value. The tolerance
// is absolute here, unlike in the plot check.
double CheckExprs(TTextStream& reader, int32_t& nTried, double tolerance, int32_t& nFailures) {
  TCounters c{nTried, nFailures, tolerance};
  TVariableList vars(true, true);
  // Holds the result of the preceding expression under the name "!", so that a test can build on
  // the one before it. The order of tests in the file therefore matters.
  TVariable* previous = new TVariable("!");
  vars.Add(previous);
  TLineSource source(reader);
  std::string line, expression;
  TextChannel& log = Worker::Log();
  auto fail = [&](const std::string& message) {
    if (c.Fail())
      log.WriteLn("Line " + IntToStr(reader.Line) + " of " + reader.FileName + ":" + expression +
                  ":" + message);
  };
  while (NextTextLine(source, line)) {
    if (line[0] != '>') {
      expression = line;
      fail("Bad line");
      continue;
    }
    expression = Trim(line.substr(1));
    std::string expected;
    if (!NextTextLine(source, expected)) expected.clear();
    const double read = double(MathSup::StrToFloatEx(expected));
    ++c.NTried;
    const double value =
        Expr::EvaluateExpression(expression, &vars, TLexOptions{TLexOption::xImplicitArrays});
    previous->SetValue(value);
    // NaN on both sides passes: the difference is then NaN, which is not greater than any
    // tolerance.
    if (NotFinite(read) != NotFinite(value)) {
      fail("Different");
    } else if (std::fabs(read - value) > tolerance) {
      fail(Format("Out of tolerance(%s): Read=%g Calc=%g %g", TolText(tolerance), read, value,
                  read - value));
    }
    if (!std::isnan(read - value)) c.Largest = std::max(c.Largest, std::fabs(read - value));
  }
  return c.Largest;
}

namespace {

// Gives each variable a repeatable value, so that an expression can be evaluated before and after
// simplification with the same numbers. Names are matched without regard to case; others depend on
// their index, for example sin(25), about -0.132, at index 2.
double AlgValue(const std::string& name, int32_t index) {
  static const std::pair<const char*, double> known[] = {
      {"j", 24},  {"f", 24.5}, {"m", -19}, {"j1", 28}, {"j2", 34},
      {"j3", 32}, {"n", 23},   {"s", 1},   {"k", -13}, {"h", 15.5}};
  const std::string lower = LowerCase(name);
  for (const auto& [n, v] : known)
    if (lower == n) return v;
  return std::sin(27.0 - index);
}

} // namespace

// Tests each simplification twice: its text must equal the expected line exactly, and its value
// must agree with that of the original expression within an absolute tolerance.
double CheckAlg(TTextStream& reader, int32_t& nTried, double tolerance, int32_t& nFailures) {
  TCounters c{nTried, nFailures, tolerance};
  // Number of live expression nodes before the first test. It is not updated in the loop, so a
  // leak shows up again for every later expression and the first report points to its source.
  const int64_t balance = Expr::ExprNodesCreated.load() - Expr::ExprNodesDestroyed.load();
  TSimplifyActions actions{TSimplifyAction::siMinusOneInteger};
  TLineSource source(reader);
  std::string line, expression;
  TextChannel& log = Worker::Log();
  auto fail = [&](const std::string& message) {
    if (c.Fail())
      log.WriteLn("Line " + IntToStr(reader.Line) + " of " + reader.FileName + ":" + expression +
                  ":" + message);
  };
  while (NextTextLine(source, line)) {
    // Switches to expansion for the rest of the file; no line switches it back. It must be tested
    // before the '>' check, which would report it as a bad line.
    if (line == "Expand") {
      actions = TSimplifyActions{TSimplifyAction::siExpand, TSimplifyAction::siMinusOneInteger};
      continue;
    }
    if (line[0] != '>') {
      expression = line;
      fail("Bad line");
      continue;
    }
    expression = Trim(line.substr(1));
    std::string expected;
    if (!NextTextLine(source, expected)) expected.clear();
    ++c.NTried;
    auto* lex = new TLex;
    lex->Options.Exclude(TLexOption::xFundamentalConstants);
    TExpr expr(lex, true);
    // The variables are collected and given values first, so that they are in place when SetText
    // and Value work on the expression.
    std::unique_ptr<TVariableList> vars = expr.MakeVariables(expression);
    for (int32_t i = 0; vars && i < vars->Count(); ++i) {
      TVariable* v = vars->GetObjects(i);
      v->SetValue(AlgValue(v->Name, i));
    }
    expr.SetText(expression);
    // Taken before CheckSimplify is given the expression's tree, so that it reflects the
    // expression as written.
    const double before = expr.Value();
    TExprNode* tree = Expr::CheckSimplify(expr.ExprTree(), actions);
    std::unique_ptr<TExprNode> simplified(tree);
    const std::string text = simplified->Text(true);
    if (text != expected) fail(text + " but expected " + expected);
    std::unique_ptr<TEvaluator> compiled(simplified->Compile(TEvaluatorOptions{}));
    const double after = compiled->Value();
    compiled.reset();
    if (std::isnan(before) != std::isnan(after)) {
      fail("Different");
    } else if (std::fabs(after - before) > tolerance) {
      fail(Format("Out of tolerance(%s): Before=%g After=%g %g", TolText(tolerance), before, after,
                  after - before));
    }
    if (!std::isnan(after - before)) c.Largest = std::max(c.Largest, std::fabs(after - before));
    // The tree has to be freed before counting, or its own nodes would be reported as leaked.
    simplified.reset();
    const int64_t now = Expr::ExprNodesCreated.load() - Expr::ExprNodesDestroyed.load();
    if (now != balance) fail(IntToStr(now - balance) + " nodes leaked");
  }
  return c.Largest;
}

// ---------------------------------------------------------------------------
// The command rows

namespace {

void ListLevels(const CommandLine::RunOptions& o, TLevelListType type, double step) {
  CommandLine::LastUsedParam(o, 1);
  TMixture* m = dynamic_cast<TMixture*>(Global::GlobalMixture());
  // Also covers the case of no global mixture, as a dynamic_cast of a null pointer gives null.
  if (!m) throw EReportException("No Mixcture");
  LevelLister::ShowLevelList(m, '?', type, 1.7e308, step);
}

// Common route for the three line-list options, which differ only in the generic and pseudo flags.
double LineCheck(CommandLine::TCheckContext& c, bool generic, bool pseudo) {
  return CheckOrvanteFile(generic, c.Mixture, c.Reference, c.Tried, c.Options.Tolerance, c.Failures,
                          c.Options.OrvanteVersion, pseudo, c.Options.LineListMode);
}

} // namespace

// Only stores handlers; no check runs here. The lambdas capture nothing, so all they work on comes
// from the context passed at the call.
void RegisterCommands() {
  using CommandLine::TCheckContext;
  CommandLine::SetCommand("--energies", [](CommandLine::TBatchContext& b) {
    ListLevels(b.Options, TLevelListType::lltByEnergy, 100);
  });
  CommandLine::SetCommand("--energiesbysymmetry", [](CommandLine::TBatchContext& b) {
    ListLevels(b.Options, TLevelListType::lltBySymmetry, 100);
  });
  CommandLine::SetCommand("--qtable", [](CommandLine::TBatchContext& b) {
    ListLevels(b.Options, TLevelListType::lltQTable, 10);
  });
  CommandLine::SetCheck("--testovt", [](TCheckContext& c) { return LineCheck(c, false, false); });
  CommandLine::SetCheck("--testpseudo", [](TCheckContext& c) { return LineCheck(c, false, true); });
  CommandLine::SetCheck("--testgen", [](TCheckContext& c) { return LineCheck(c, true, false); });
  CommandLine::SetCheck("--testeig", [](TCheckContext& c) {
    return CheckEigenvalueFile(c.Mixture, c.Reference, c.Tried, c.Options.Tolerance, c.Failures,
                               c.Options.OrvanteVersion, c.Options.LineListMode);
  });
  // This check and the algebra check use only the reference text and the counters, not the
  // mixture.
  CommandLine::SetCheck("--testexpr", [](TCheckContext& c) {
    return CheckExprs(c.Reference, c.Tried, c.Options.Tolerance, c.Failures);
  });
  CommandLine::SetCheck("--testalg", [](TCheckContext& c) {
    return CheckAlg(c.Reference, c.Tried, c.Options.Tolerance, c.Failures);
  });
  CheckImport::RegisterChecks();
  CheckLegacy::RegisterChecks();
  JPLCat::RegisterCheck();
  CheckSpecView::RegisterChecks();
  CheckJB95::RegisterChecks();
  CheckOverlay::RegisterChecks();
}

} // namespace CheckOrvante
