// The path of a parsed observation into the global list: the reset before
// each line, offsets and scales, units, weight rules and take modes, index
// offsets and indexes within a state, blends, selection and storage; and
// the grouping of stored observations into combination differences.
#include <algorithm>
#include <cmath>
#include <limits>

#include "lutils/Units.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

// How a line takes part in the fit, read from the Weight field, which holds a standard deviation
// and uses its special values as marks.
enum class TLineKind { Included, Excluded, AutoFit, Check };

// Plus infinity marks an auto-fit line and minus infinity a check line. A finite deviation above
// zero is an included line. What is left, meaning zero, negative numbers and NaN, is excluded, so
// 0.01 is included while 0 and -1 are not.
TLineKind LineKindOf(double sigma) {
  if (sigma == std::numeric_limits<double>::infinity()) return TLineKind::AutoFit;
  if (sigma == -std::numeric_limits<double>::infinity()) return TLineKind::Check;
  if (std::isfinite(sigma) && sigma > 0) return TLineKind::Included;
  return TLineKind::Excluded;
}

bool IsCD(TObsType k) {
  return k == TObsType::obCDLower || k == TObsType::obCDUpper;
}

// Parameter and expression observations have no levels or transition frequency. AddObservation
// uses this test to keep offsets, scales and index fixing away from them.
bool OfTheModel(TObsType k) {
  return k != TObsType::obParameter && k != TObsType::obExpression;
}

// False for NaN and for both infinities, so auto-fit and check lines count as not positive when
// AddObservation applies the take mode.
bool IsFinitePositive(double x) {
  return std::isfinite(x) && x > 0;
}

struct TLabelParts {
  std::string Prefix, Upper, Lower, Rest;
  explicit TLabelParts(const std::string& label) {
    Obs::SplitObsName(label, Prefix, Upper, Lower, Rest);
  }
};

// Writes to the log without touching a reader's error count. AutoCommonDifferenceRange, which
// calls it, adds to its own count after each call.
void LogObsError(const TObservation& o, const std::string& msg) {
  Worker::Log().WriteLn("Error on line " + std::to_string(o.LineNumber) + " of " + o.Source + ": " +
                        msg);
}

} // namespace

// Gives the line being read a fresh observation. The numeric fields start as NaN rather than 0 so
// that a line on which no value was read is dropped by the finite test in AddObservation, and a
// real 0 stays distinguishable from nothing.
void TObservationsReader::ResetObs() {
  // A plain Obs is the reader's own member, while Obs:: in these methods is the namespace, because
  // name lookup before :: passes over data members.
  Obs = TObservation();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  Obs.Value = nan;
  Obs.Weight = nan;
  Obs.Intensity = nan;
  Obs.IntensityWeight = nan;
  Obs.ICalc = nan;
  Obs.UpperSym = 0;
  Obs.LowerSym = 0;
  Obs.OmitNuclei = uint8_t(std::clamp(RemoveSpins, 0, 255));
  Obs.Colour = S.Colour;
  Obs.ObsType = S.ObsType;
  Obs.Flags = S.DefaultFlags;
  Obs.QuantumNumberFormat = S.QuantumNumberFormat;
  Obs.Fields = S.Fields;
  Obs.IntensityUnits = S.IntensityUnits;
  if (TState* u = GetDefaultStateU()) Obs.UpperManifold = u->Manifold();
  if (TState* l = GetDefaultStateL()) Obs.LowerManifold = l->Manifold();
  Obs.LineNumber = m_stream ? m_stream->Line : 0;
  Obs.Source = S.NameOverride.empty() ? FileName : S.NameOverride;
  // ReadValuePart takes a non-empty text here as the sign that a level must be found by name, so
  // texts left from the line before would send this one through that search.
  m_ignoredUpper.clear();
  m_ignoredLower.clear();
}

// Adjusts one side's index in two steps: first by the offset table, then, when a default state is
// set, from an index within that state to a label. A returned label goes with index 0, which
// leaves the level to be found by its text. J, sym and index must all be known for the second
// step; failures show in the reader's error count, not in the result.
std::string TObservationsReader::FixOffset(int32_t J, int8_t& sym, int16_t& index,
                                           TManifold* manifold, TState* state,
                                           const std::vector<int32_t>& offsets) {
  std::string label;
  if (sym >= 0 && index > 0 && !offsets.empty()) {
    // With the first marker the symmetry stays and the index is searched by label; with the
    // second, symmetry -1 extends that search to every symmetry.
    if (offsets.size() == 1 && offsets[0] == Obs::SearchMarker) {
      index = 0;
      return label;
    }
    if (offsets.size() == 1 && offsets[0] == Obs::SearchAllMarker) {
      index = 0;
      sym = -1;
      return label;
    }
    TMolecule* mol = manifold ? manifold->Molecule() : nullptr;
    const int64_t nsym = manifold ? std::max<int32_t>(1, manifold->NSym()) : 1;
    const int64_t n = int64_t(offsets.size());
    // The table has one row per whole step of J, which is stored doubled, and one column per
    // symmetry. With two symmetries, J stored as 6 and adjusted symmetry 1, k is 2 * 3 + 1 = 7. In
    // a table of 6 entries the next statement takes this back to 5, the same column of the last
    // row.
    int64_t k = nsym * (int64_t(J) / 2) + (mol ? mol->JAdjustedSym(J, sym) : sym);
    // The last J row repeats for every higher J.
    if (k >= n) k -= ((k - n) / nsym + 1) * nsym;
    // A table shorter than one row can go below zero in the step above: one entry, two symmetries
    // and k = 1 give -1. The first entry then serves, so a single offset applies to all
    // symmetries.
    if (k < 0) k = 0;
    // Added in 64 bits so that the range test sees the true sum. Zero and below must be refused
    // because an index of 0 means search by label: index 3 with offset -3 is an error, not a
    // search.
    const int64_t moved = int64_t(index) + offsets[size_t(k)];
    if (moved <= 0 || moved > INT16_MAX) {
      ReportError("Offset index = " + std::to_string(moved));
      return label;
    }
    index = int16_t(moved);
  }
  if (state && index > 0 && sym >= 0 && J >= 0 && manifold) {
    // A block restricted to the default state is built just for its basis, which turns the index
    // into a state label. Basis is addressed from 1 here, so index equal to NBasis is still valid.
    TEigenvalues block(manifold, J, sym, S.Fields, true, state, uint8_t(Obs.OmitNuclei));
    block.MakeBasis(S.Mixture ? S.Mixture->GetBasisOrder() : TBasisOrder::boDefault);
    const int32_t nb = block.NBasis;
    if (index <= nb) {
      label = block.Basis[size_t(index)]->StateLabel(Obs.QuantumNumberFormat);
      index = 0;
    } else {
      ReportError(Format("Index too large (%d > %d) for %s in %s (When Upper/Lower State is set, "
                         "index is within state)",
                         int32_t(index), nb, state->GetName(), manifold->GetName()));
    }
  }
  return label;
}

// Carries a parsed observation through offsets, units, weights, take mode, index fixing, blends
// and selection into the list. The order matters: the weight rules need the value already scaled
// and converted, and the blend test compares final values. Works on a copy, so the caller's
// observation is unchanged.
void TObservationsReader::AddObservation(const TObservation& source) {
  TObservation o = source;
  const int32_t last = LastStored;
  // Cleared before the first possible return, so a line that is dropped on the way breaks a blend:
  // the next line is not compared with an entry stored before the dropped one.
  LastStored = -1;
  if (!std::isfinite(o.Value)) return;
  const int32_t errorsBefore = Errors;
  const TObsType kind = o.ObsType;
  const bool modelKind = OfTheModel(kind);

  // Without nuclei, omitting one or several comes to the same thing. Reducing the count to 1 keeps
  // CompareControl from treating such observations as taken under different conditions.
  if (modelKind && o.OmitNuclei > 0) {
    const bool upper = kind == TObsType::obEUpper || kind == TObsType::obCDUpper;
    TManifold* m = upper ? o.UpperManifold : o.LowerManifold;
    if (m && m->Molecule() && m->Molecule()->NNuclei() == 0) o.OmitNuclei = 1;
  }

  if (modelKind) {
    // A variable index below 0 means no variable, and the neutral values 0 and 1 then leave the
    // formula unchanged.
    const double offset =
        S.OffsetVariable >= 0 ? Constrain::OffsetAndScaleVariable(S.OffsetVariable) : 0;
    const double scale =
        S.ScaleVariable >= 0 ? Constrain::OffsetAndScaleVariable(S.ScaleVariable) : 1;
    // Offsets are added before scaling. With a frequency scale of 2, an offset of 1 and no
    // variables, a value of 10 becomes 2 * (10 + 1) = 22.
    o.Value = S.FrequencyScale * (o.Value + S.FrequencyOffset + offset) * scale;
    if (S.OffsetVariable >= 0 || S.ScaleVariable >= 0)
      o.Adjustment = int16_t(Constrain::FindAdjustment(S.OffsetVariable, S.ScaleVariable, offset,
                                                       scale, S.FrequencyScale));
  }

  switch (LineKindOf(o.Weight)) {
  case TLineKind::Included:
    if (S.RelativeStdDev > 0) o.Weight = std::fabs(o.Value) * S.RelativeStdDev;
    break;
  case TLineKind::Excluded:
    if (S.TakeWeight == TTakeWeight::tkFlagged) return;
    // Brings zero, negative and NaN deviations to one value, which later tests see as not
    // positive. In the flagged mode the line has already been left out above.
    o.Weight = -1;
    break;
  case TLineKind::AutoFit:
    o.Flags.Include(TObsFlag::ofTrial);
    break;
  case TLineKind::Check:
    break;
  }

  if (kind != TObsType::obIntensity) {
    // The standard deviation follows the value through the fixed scale in
    // both branches: a scaled value with an unscaled deviation would weigh
    // the line wrongly.
    const double factor = modelKind ? std::fabs(S.FrequencyScale) : 1;
    const bool included = LineKindOf(o.Weight) == TLineKind::Included;
    const TResonanceUnits to = S.Mixture ? S.Mixture->GetEUnits() : S.Units;
    if (S.Units != to) {
      // The width is converted at the value in the old units, because the size of a width can
      // depend on where it lies. It therefore has to come before the value itself is converted.
      if (included) o.Weight = double(Units::ConvertWidth(o.Weight * factor, o.Value, S.Units, to));
      o.Value = double(Units::Convert(o.Value, S.Units, to));
    } else if (included) {
      o.Weight *= factor;
    }
  }
  if (!std::isfinite(o.Value)) {
    ReportError("Bad observed value:" + FloatToStr(source.Value));
    return;
  }

  // The infinities of auto-fit and check lines are marks, not deviations, so neither the override
  // nor the scale may touch them.
  if (const TLineKind k = LineKindOf(o.Weight);
      k == TLineKind::Included || k == TLineKind::Excluded) {
    if (S.OverrideWeight >= 0) o.Weight = S.OverrideWeight;
    o.Weight *= S.WeightScale;
  }

  const bool positive = IsFinitePositive(o.Weight);
  switch (S.TakeWeight) {
  case TTakeWeight::tkObs:
    if (!positive) return;
    break;
  case TTakeWeight::tkCalc: {
    const bool omc = o.Flags.Contains(TObsFlag::ofOMC);
    // Keeps a line when a positive deviation and the obs-calc flag occur together, or when both
    // are absent. An ordinary measured line, positive without the flag, is dropped in this mode.
    if (!((!positive && !omc) || (positive && omc))) return;
    break;
  }
  case TTakeWeight::tkAll:
  case TTakeWeight::tkFlagged:
    break;
  }

  if (modelKind) {
    // FixOffset changes the symmetry and number of the copy in place. The upper side is tried only
    // after the lower succeeded, and an error on either side drops the observation.
    const std::string lower = FixOffset(o.LowerJ, o.LowerSym, o.LowerNumber, o.LowerManifold,
                                        GetDefaultStateL(), S.LowerIndexOffsets);
    std::string upper;
    if (Errors == errorsBefore)
      upper = FixOffset(o.UpperJ, o.UpperSym, o.UpperNumber, o.UpperManifold, GetDefaultStateU(),
                        S.UpperIndexOffsets);
    if (Errors != errorsBefore) return;
    // The level texts go in front of the label with their separator, where the later search by
    // label finds them. An upper text U, no lower text and a name N give ":U - :N".
    if (!upper.empty() || !lower.empty()) o.Name = ":" + upper + " - " + lower + ":" + o.Name;
  }

  std::vector<TObservation>& list = Obs::ObservationList();
  if ((S.MergeBlends || S.DiscardBlends) && last >= 0 && last < NValid &&
      list[size_t(last)].Value == o.Value) {
    // The sign of the blend weight shows where a blend ends: an entry followed by another is made
    // positive and the newest one negative. Weights 0.6, 0.3 and 0.1 at one value end up as 0.6,
    // 0.3 and -0.1, the middle one turning positive when the third arrives.
    TObservation& prev = list[size_t(last)];
    prev.Flags.Include(TObsFlag::ofBlend);
    prev.BlendWeight = std::fabs(prev.BlendWeight);
    if (!S.DiscardBlends && (prev.BlendWeight == 0 || o.BlendWeight == 0))
      ReportError("Blend weight zero or missing");
    o.Flags.Include(TObsFlag::ofBlend);
    o.BlendWeight = -std::fabs(o.BlendWeight);
    if (!S.DiscardBlends && prev.Weight != o.Weight)
      ReportError("Blended lines must all have the same weight");
  }

  try {
    if (!CheckSelected(o)) return;
  } catch (const EAbort&) {
    // A quantity that cannot be evaluated abandons a selection with the
    // silent abort too; only the user's abort ends the read.
    if (Worker::Aborted) throw;
    ReportError("Selection failure");
    return;
  } catch (const std::exception&) {
    ReportError("Selection failure");
    return;
  }

  // The list may be longer than NValid; entries from NValid on are spare room. It grows by a
  // quarter but at least 1000, so 100 becomes 1100 and 8000 becomes 10000. The resize can move the
  // entries, so references into the list must not be kept across it.
  if (NValid >= int32_t(list.size())) {
    const size_t n = list.size();
    list.resize(n + std::max<size_t>(n / 4, 1000));
  }
  // Records the kind before the next statement turns a common-difference kind into a plain line.
  // The stored lines become differences later, in AutoCommonDifferenceRange.
  BaseReader()->LastStoredType = kind;
  if (IsCD(kind)) o.ObsType = TObsType::obLine;
  Obs::LongestObsLabel = std::max(Obs::LongestObsLabel, int32_t(o.Name.size()));
  list[size_t(NValid)] = std::move(o);
  LastStored = NValid;
  ++NValid;
}

void TObservationsReader::SwitchObsType(TObsType kind, bool finish) {
  // Repeating the current line or common-difference kind continues the block. With finish set the
  // block is closed whatever the kind.
  if (!finish && (kind == TObsType::obLine || IsCD(kind)) && kind == S.ObsType) return;
  TObservationsReader* b = BaseReader();
  if (b->CDPending) {
    int32_t end = NValid;
    int32_t errors;
    // When the current kind is itself a common difference, the file's own order gives the pairs
    // and an unpaired line is an error. When the kind was merely requested, the block is sorted
    // first and unpaired lines are dropped without counting as errors.
    if (IsCD(S.ObsType)) {
      errors = Obs::AutoCommonDifferenceRange(S.ObsType == TObsType::obCDUpper, false, b->CDStart,
                                              end, 0);
    } else if (IsCD(b->RequestedType)) {
      S.ObsType = b->RequestedType;
      errors = Obs::AutoCommonDifferenceRange(b->RequestedType == TObsType::obCDUpper, true,
                                              b->CDStart, end, -1);
    } else {
      ReportError("CDstart without matching AutoCD");
      errors = Obs::AutoCommonDifferenceRange(false, true, b->CDStart, end, -1);
    }
    Errors += errors;
    NValid = end;
    // The block was rewritten: what follows counts from its last entry.
    LastStored = NValid > b->CDStart ? NValid - 1 : -1;
  }
  b->CDStart = NValid;
  b->CDPending = IsCD(kind);
  S.ObsType = kind;
}

void TObservationsReader::AutoCommonDifference(bool upper) {
  // Decides what becomes of lines without a partner: -1 drops them, 0 drops them and counts an
  // error for each, 1 keeps them as they are. With no word, or one not recognized, 0 applies.
  int32_t action = 0;
  if (TakeItem()) {
    const std::string w = m_stream->Token;
    if (SameText(w, "ignore"))
      action = -1;
    else if (SameText(w, "force"))
      action = 0;
    else if (SameText(w, "include"))
      action = 1;
    else
      ReportError("Common difference action not recognized:" + w);
  }
  TObservationsReader* b = BaseReader();
  int32_t end = NValid;
  Errors += Obs::AutoCommonDifferenceRange(upper, true, b->CDStart, end, action);
  NValid = end;
  LastStored = NValid > b->CDStart ? NValid - 1 : -1;
  b->CDStart = NValid;
  b->CDPending = false;
}

// ---------------------------------------------------------------------------
// Orders and combinations

int TObsShellSorter::Compare(const TObservation& a, const TObservation& b) const {
  return Obs::CompareObservations(a, b, UpperFirst);
}

// Swaps the two entries when they are out of order and reports whether they were in order. Equal
// entries count as in order and are left alone, so a sort that repeats until nothing moves can
// end.
bool TObsShellSorter::InOrder(int32_t i, int32_t j) {
  TObservation& a = Observations[size_t(First + i)];
  TObservation& b = Observations[size_t(First + j)];
  if (Compare(a, b) > 0) {
    std::swap(a, b);
    return false;
  }
  return true;
}

namespace Obs {

int CompareManifolds(const TManifold* a, const TManifold* b) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  if (a->NodeIndex() != b->NodeIndex()) return a->NodeIndex() < b->NodeIndex() ? -1 : 1;
  if (const int c = CompareText(a->GetName(), b->GetName()); c != 0) return c < 0 ? -1 : 1;
  // Two different manifolds with the same index and name cannot be ordered. Answering 0 would let
  // observations of different manifolds be merged or paired.
  throw Mixture::NotYet();
}

int CompareTextQnos(const TObservation& a, const TObservation& b, bool upper) {
  const TLabelParts pa(a.Name), pb(b.Name);
  const int c = upper ? CompareText(pa.Upper, pb.Upper) : CompareText(pa.Lower, pb.Lower);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

namespace {
template <class T> int Cmp(T x, T y) {
  return x < y ? -1 : x > y ? 1 : 0;
}

// Orders one side by manifold, J, symmetry and index. When symmetry or index is left open for a
// search, the numbers do not identify the level and the label text decides instead. Testing one
// side's symmetry or index is enough, since both are equal by then.
int CompareLevel(const TObservation& a, const TObservation& b, bool upper) {
  if (int c = CompareManifolds(upper ? a.UpperManifold : a.LowerManifold,
                               upper ? b.UpperManifold : b.LowerManifold))
    return c;
  if (int c = Cmp(upper ? a.UpperJ : a.LowerJ, upper ? b.UpperJ : b.LowerJ)) return c;
  const int8_t sa = upper ? a.UpperSym : a.LowerSym, sb = upper ? b.UpperSym : b.LowerSym;
  if (int c = Cmp(sa, sb)) return c;
  if (sa < 0) return CompareTextQnos(a, b, upper);
  const int16_t ia = upper ? a.UpperNumber : a.LowerNumber;
  const int16_t ib = upper ? b.UpperNumber : b.LowerNumber;
  if (int c = Cmp(ia, ib)) return c;
  if (ia <= 0) return CompareTextQnos(a, b, upper);
  return 0;
}
} // namespace

int CompareUpper(const TObservation& a, const TObservation& b) {
  return CompareLevel(a, b, true);
}
int CompareLower(const TObservation& a, const TObservation& b) {
  return CompareLevel(a, b, false);
}

// The conditions of an observation: fields, omitted nuclei, label format and kind.
// AutoCommonDifferenceRange merges or pairs observations only when this gives 0.
int CompareControl(const TObservation& a, const TObservation& b) {
  if (int c = StaticField::FieldsDiff(a.Fields, b.Fields)) return c;
  if (int c = Cmp(a.OmitNuclei, b.OmitNuclei)) return c;
  if (int c = Cmp(int(a.QuantumNumberFormat), int(b.QuantumNumberFormat))) return c;
  return Cmp(int(a.ObsType), int(b.ObsType));
}

int CompareObservations(const TObservation& a, const TObservation& b, bool upperFirst) {
  if (int c = CompareControl(a, b)) return c;
  if (upperFirst) {
    if (int c = CompareUpper(a, b)) return c;
    return CompareLower(a, b);
  }
  if (int c = CompareLower(a, b)) return c;
  return CompareUpper(a, b);
}

// Turns two lines that share a level into one line between their other two levels: the upper ones
// when upper is set, otherwise the lower ones. The result runs from the higher to the lower of the
// two and has a value of zero or more.
TObservation MakeCombinationDifference(const TObservation& a, const TObservation& b, bool& swapped,
                                       bool upper) {
  // Lines of different files may share a line number.
  if (a.LineNumber == b.LineNumber && a.Source == b.Source)
    throw EReportException("Identical Observations");
  // Chooses x as the line whose unshared level lies higher. That is the larger value when the
  // lower level is shared, but the smaller when the upper is shared: of 100 and 97 from one upper
  // level, 97 ends on the lower level that lies 3 higher, which becomes the upper level of the
  // result.
  swapped = upper != (a.Value < b.Value);
  const TObservation& x = swapped ? a : b;
  const TObservation& y = swapped ? b : a;
  TObservation r = upper ? x : y;
  if (upper) {
    r.LowerManifold = y.UpperManifold;
    r.LowerJ = y.UpperJ;
    r.LowerSym = y.UpperSym;
    r.LowerNumber = y.UpperNumber;
    r.LowerIndex = y.UpperIndex;
  } else {
    r.UpperManifold = x.LowerManifold;
    r.UpperJ = x.LowerJ;
    r.UpperSym = x.LowerSym;
    r.UpperNumber = x.LowerNumber;
    r.UpperIndex = x.LowerIndex;
  }
  const TLabelParts px(x.Name), py(y.Name);
  std::string label;
  if (!px.Prefix.empty() || !py.Prefix.empty()) label = px.Prefix + "/" + py.Prefix + " : ";
  const std::string& xs = upper ? px.Upper : px.Lower;
  const std::string& ys = upper ? py.Upper : py.Lower;
  if (!xs.empty() || !ys.empty()) label += xs + " - " + ys + " : ";
  label += px.Rest;
  if (px.Rest != py.Rest) label += "/" + py.Rest;
  // The result keeps the line number and source of the line it was copied from, so the label names
  // the other one.
  const TObservation& src = upper ? y : x;
  label += " " + std::to_string(src.LineNumber) + ":" + src.Source;
  r.Name = label;
  // Independent deviations add in squares: 0.3 and 0.4 give 0.5.
  r.Weight = std::sqrt(x.Weight * x.Weight + y.Weight * y.Weight);
  r.Value = std::fabs(x.Value - y.Value);
  r.ObsType = TObsType::obLine;
  r.Flags.Include(TObsFlag::ofCD);
  r.Values.clear();
  return r;
}

TObservation MergeObservations(const TObservation& a, const TObservation& b) {
  if (a.LineNumber == b.LineNumber && a.Source == b.Source)
    throw EReportException("Duplicated Merge");
  TObservation r = a;
  const double wa = 1 / (a.Weight * a.Weight), wb = 1 / (b.Weight * b.Weight);
  const double sigma = std::sqrt(1 / (wa + wb));
  const double value = (a.Value * wa + b.Value * wb) * sigma * sigma;
  // Two infinite deviations give weights of 0 and an infinite sigma, and 0 times infinity is NaN,
  // which leads to the other branch. There the first line's infinite mark is kept as the weight.
  if (std::isfinite(value)) {
    r.Weight = sigma;
    r.Value = value;
  } else {
    // Weights with no finite inverse (auto-fit or check lines) have no
    // weighted mean: the plain mean keeps the value defined.
    r.Value = 0.5 * (a.Value + b.Value);
  }
  const TLabelParts pa(a.Name), pb(b.Name);
  std::string label;
  if (!pa.Prefix.empty()) label = pa.Prefix + " : ";
  if (!pa.Upper.empty() || !pa.Lower.empty()) label += pa.Upper + " - " + pa.Lower + " : ";
  label += pa.Rest;
  if (pa.Rest != pb.Rest) label += "/" + pb.Rest;
  label += " " + std::to_string(b.LineNumber) + ":" + b.Source;
  r.Name = label;
  return r;
}

// Replaces the entries from first up to, but not including, last by their common differences, and
// returns the number of errors. On return last is the new end, which callers must take over as
// their count. Equal observations are merged first, then neighbours sharing a level are paired.
int32_t AutoCommonDifferenceRange(bool upper, bool sort, int32_t first, int32_t& last,
                                  int32_t action) {
  std::vector<TObservation>& list = ObservationList();
  first = std::clamp<int32_t>(first, 0, int32_t(list.size()));
  last = std::clamp<int32_t>(last, first, int32_t(list.size()));
  if (last == first) return 0;
  // Worked on a copy: an exception part way leaves the list as it was.
  std::vector<TObservation> slice(list.begin() + first, list.begin() + last);
  if (sort) {
    // Lines sharing a level must be neighbours to be paired. Upper differences share the lower
    // level, so the lower level is the leading sort key for them, and the reverse for lower
    // differences.
    TObsShellSorter sorter(slice, 0, !upper);
    sorter.Sort(int32_t(slice.size()));
  }
  std::vector<TObservation> merged;
  merged.reserve(slice.size());
  for (TObservation& o : slice) {
    if (!merged.empty() && CompareObservations(merged.back(), o, true) == 0)
      merged.back() = MergeObservations(merged.back(), o);
    else
      merged.push_back(std::move(o));
  }
  int32_t errors = 0;
  if (merged.size() == 1) {
    LogObsError(merged[0], "Common difference expected");
    ++errors;
  }

  std::vector<TObservation> out;
  int32_t unconverted = 0;
  int32_t lastLine = 0;
  std::string lastFile;
  auto notConverted = [&](TObservation& r) {
    if (action == 0) {
      Worker::Log().WriteLn("Error: Not common difference: " + std::to_string(r.LineNumber) +
                            " of " + r.Source);
      ++errors;
    } else if (action == 1) {
      out.push_back(r);
    }
    ++unconverted;
    lastLine = r.LineNumber;
    lastFile = r.Source;
  };
  // Each entry is compared with the one before it, and the second of a pair becomes the reference
  // for the next. Three lines a, b, c sharing a level thus give two differences, a with b and b
  // with c; refUsed keeps b from being reported as unpaired if no c follows.
  bool haveRef = false, refUsed = false, refWasSecond = false, prevSwapped = false;
  size_t ref = 0;
  for (size_t i = 0; i < merged.size(); ++i) {
    TObservation& cur = merged[i];
    bool paired = false;
    if (haveRef) {
      TObservation& r = merged[ref];
      paired = CompareControl(r, cur) == 0 &&
               (upper ? CompareLower(r, cur) == 0 : CompareUpper(r, cur) == 0);
      if (paired) {
        if (!r.Values.empty() || !cur.Values.empty()) {
          LogObsError(cur, "Common differences must not be correlated");
          ++errors;
        }
        bool swapped = false;
        TObservation cd = MakeCombinationDifference(r, cur, swapped, upper);
        if (refWasSecond && !out.empty()) {
          TObservation& prev = out.back();
          if (prev.Values.empty()) prev.Values.resize(1, 0.0);
          // Consecutive differences share the line r and are therefore correlated; its variance
          // over the product of both deviations is stored with the earlier one. With three equal
          // deviations of 1 this is 1 / (1.414 * 1.414) = 0.5. The sign is negative when r is the
          // higher in one difference and the lower in the other, as for values 1, 2, 4, and
          // positive for 1, 4, 2.
          double c = r.Weight * r.Weight / (prev.Weight * cd.Weight);
          if (swapped == prevSwapped) c = -c;
          prev.Values[0] = c;
        }
        out.push_back(std::move(cd));
        prevSwapped = swapped;
      } else if (!refUsed) {
        notConverted(r);
      }
    }
    haveRef = true;
    ref = i;
    refUsed = paired;
    refWasSecond = paired;
  }
  // The last entry has no successor to settle whether it was used, so it is checked after the
  // loop.
  if (haveRef && !refUsed) notConverted(merged[ref]);
  if (action != 0 && unconverted > 0) {
    Worker::Log().WriteLn(std::to_string(unconverted) +
                          " observation(s) not converted to common differences");
    Worker::Log().WriteLn("Last unconverted observation at line " + std::to_string(lastLine) +
                          " of " + lastFile);
  }
  // The output fits into the old range: a group of k lines gives k - 1 differences, and a single
  // line at most itself. The erase then closes the gap, moving later entries down.
  const int32_t n = int32_t(out.size());
  for (int32_t k = 0; k < n; ++k)
    list[size_t(first + k)] = std::move(out[size_t(k)]);
  list.erase(list.begin() + first + n, list.begin() + last);
  for (int32_t k = first; k < first + n; ++k)
    LongestObsLabel = std::max(LongestObsLabel, int32_t(list[size_t(k)].Name.size()));
  last = first + n;
  return errors;
}

} // namespace Obs
