/*
 * Keeps, ranks, reports and stores the results of trying many assignments of observed peaks to
 * calculated transitions. SetLineList supplies the peaks in the mixture's energy units, and
 * SetObservations splits the observations into trial, already assigned and check runs, an order
 * the index arrays depend on. SaveCurrentTrial files candidate fits in a bounded store, MergeBest
 * joins the stores of two fitters, and SelectedTrials reduces the store to one cached best-first
 * list, which has to be marked stale when the store changes. WriteProperties and ReadProperties
 * carry the store through XML, with peak indices renumbered to the peaks in use.
 */
#include "orvante/app/AutoFit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "lutils/TabbedLine.h"
#include "lutils/Units.h"
#include "orvante/app/Main.h"
#include "orvante/fit/LineFitter.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PeakFinders.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/xml/ovDOM.h"

// HelpOnSetting relies on the order of the settings from Keep to MinCheck, so one inserted among
// them shifts the help texts. The default MinCheck of -1 asks for one match fewer than there are
// check transitions.
ORV_CLASS_INFO(TAutoFitter,
               ",SearchWindow=100,Keep=10,LimitRange=True,MaxCycles=20,MinCheck=-1,SplitByNOK=True",
               Props::Parameter("SearchWindow", pSearchWindow), Props::Parameter("Irange", pIrange),
               Props::Setting("Keep", sKeep), Props::Setting("MaxBlends", sMaxBlends),
               Props::Flag("LimitRange", sLimitRange), Props::Flag("KeepOrder", sKeepOrder),
               Props::Setting("MaxCycles", sMaxCycles), Props::Flag("Verbose", sVerbose),
               Props::Flag("FitDetails", sFitDetails), Props::Setting("MinCheck", sMinCheck),
               Props::Flag("SplitByNOK", sSplitByNOK), Props::Flag("Alternate", sAlternate),
               Props::Setting("DebugTrial", sDebugTrial))

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// Days since 30 Dec 1899, the date-time epoch the reports work in.
double NowDays() {
  using namespace std::chrono;
  const double s = duration<double>(system_clock::now().time_since_epoch()).count();
  // 25569 days separate 30 Dec 1899 from 1 Jan 1970, where the clock's count starts, so a count of
  // 86400 s gives 25570.0. The result is in UTC, not local time.
  return s / 86400.0 + 25569.0;
}

bool ValidPositive(double w) {
  return MathSup::IsValidPositive(w);
}

std::string FileNamePart(const std::string& name) {
  // Either separator counts on each platform, so a path saved on another system is still cut to
  // its last part. A name that ends in a separator gives an empty string.
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Keeps empty pieces: n separators give n+1 strings, so text ending in a separator has an empty
// last piece and empty text gives one empty string. Callers have to skip blanks themselves.
std::vector<std::string> SplitText(const std::string& s, char sep) {
  std::vector<std::string> r;
  size_t start = 0;
  for (;;) {
    const size_t k = s.find(sep, start);
    r.push_back(s.substr(start, k == std::string::npos ? std::string::npos : k - start));
    if (k == std::string::npos) return r;
    start = k + 1;
  }
}

// Takes an attribute off the element; false when it is not there.
bool Take(TDOMElement* e, const char* name, std::string& value) {
  TDOMAttr* a = e->GetAttributeNode(name);
  if (!a) return false;
  // The value must be read while the attribute is still on the element.
  value = a->GetNodeValue();
  MNode::RemoveAttributeNode(e, a);
  return true;
}

} // namespace

namespace AutoFit {

// Irange and its reciprocal describe the same band: 0.1 and 10 both accept ratios from 0.1 to 10,
// ends included. An Irange of 0 gives 0 to infinity, and a NaN ratio is refused.
bool InIntensityBand(double ratio, double Irange) {
  const double lo = std::min(Irange, 1 / Irange), hi = std::max(Irange, 1 / Irange);
  return ratio >= lo && ratio <= hi;
}

void Init() {
  MNode::RegisterClass<TAutoFitter, TMixture>();
  InstallWorkerJob();
  RegisterCommands();
  // The hook answers only for the mixture of the open main document; with another mixture or no
  // document it returns null, so settings are not handed to a mixture they do not belong to.
  LineNoForm::StoredSettingsHook = [](TMixture* m) -> TXMLDocument* {
    TMainDocument* d = Main::Document();
    return d && d->Mixture() == m ? d->UnclaimedSettings() : nullptr;
  };
}

} // namespace AutoFit

// ---------------------------------------------------------------------------
// Trials and their order

bool TTrial::WorseThan(int32_t NOK, int32_t Cap, double Res) const {
  // Matches above Cap earn nothing: with Cap 9, trials with 9 and 10 matches tie and the residual
  // decides. An equal residual counts as worse, so in a full store a newcomer that ties replaces
  // the old trial.
  const int32_t mine = std::min(nOK, Cap), theirs = std::min(NOK, Cap);
  if (mine != theirs) return mine < theirs;
  return Residual >= Res;
}

// Counts the peaks used here that Other uses nowhere, whatever line they are assigned to: {3,5,-1}
// against {5,3,7} gives 0, but the reverse gives 1 because of peak 7. The measure is therefore not
// symmetric.
int32_t TTrial::CountDifferences(const TTrial& Other) const {
  int32_t n = 0;
  for (int32_t a : Assignment)
    if (a >= 0 &&
        std::find(Other.Assignment.begin(), Other.Assignment.end(), a) == Other.Assignment.end())
      ++n;
  return n;
}

// Compares and, when the pair is the wrong way round, swaps it at once; the return value tells the
// sort whether the pair was already right. Ties count as in order, so equal trials are not
// exchanged.
bool TTrialSorter::InOrder(int32_t i, int32_t j) {
  TTrial& a = m_trials.Trials[size_t(i)];
  TTrial& b = m_trials.Trials[size_t(j)];
  if (b.WorseThan(a.nOK, m_cap, a.Residual)) return true;
  std::swap(a, b);
  return false;
}

void TTrialSorter::SortBest(TTrials& Trials, int32_t Cap) {
  TTrialSorter s(Trials, Cap);
  s.Sort(Trials.NTrials());
}

void TTrials::Sort(int32_t Cap) {
  // A negative Count means the part is still filling and encodes how many slots are used: -3 means
  // 2. The unused slots are cut off first, or blank trials with no matches would be ranked along
  // with real ones.
  if (Count < 0) {
    Trials.resize(size_t(-Count - 1));
    Count = 0;
  }
  TTrialSorter::SortBest(*this, Cap);
}

// Both lists must already be rid of unused slots, which the callers see to, since each element is
// taken as a real trial. An empty Other changes nothing, not even NOffered.
void TTrials::MergeBest(const TTrials& Other, int32_t Keep, int32_t Cap) {
  if (Other.Trials.empty()) return;
  if (Trials.empty()) {
    *this = Other;
    return;
  }
  Trials.insert(Trials.end(), Other.Trials.begin(), Other.Trials.end());
  TTrialSorter::SortBest(*this, Cap);
  // Trimming is only right after the sort, which has put the best trials in front.
  if (int32_t(Trials.size()) > Keep) Trials.resize(size_t(std::max(Keep, 0)));
  // NOffered counts trials presented, not trials kept, so it is summed even though the list was
  // cut to Keep.
  NOffered += Other.NOffered;
}

// Gives the sort key for the runs: 0 or 1 for trial lines when they go first, 2 for other weighted
// lines, 3 for unweighted ones. Without m_trialFirst a trial line is placed by its weight alone.
int32_t TObsSorter::Group(const TObservation& o) const {
  const int32_t trial = m_trialFirst && o.Flags.Contains(TObsFlag::ofTrial) ? 0 : 2;
  return trial + (ValidPositive(o.Weight) ? 0 : 1);
}

bool TObsSorter::InOrder(int32_t i, int32_t j) {
  // Positions are relative to m_first, which lets one run inside the array be sorted without
  // touching its neighbours.
  TObservation& a = m_obs[size_t(m_first + i)];
  TObservation& b = m_obs[size_t(m_first + j)];
  // Written as a negated comparison so that a NaN value counts as in order instead of causing a
  // swap.
  const bool ok = m_byValue ? !(a.Value > b.Value) : Group(a) <= Group(b);
  if (ok) return true;
  std::swap(a, b);
  return false;
}

// ---------------------------------------------------------------------------
// The node

TAutoFitter::TAutoFitter(TMNode* owner) : TStreamableMNode(owner) {
  // A fitter may stand alone without an owner, and the methods that can run that way test
  // m_mixture; an owner of another class is refused here.
  if (owner) {
    m_mixture = dynamic_cast<TMixture*>(owner);
    if (!m_mixture) throw EInvalidCast("Invalid class typecast");
  }
  // The arrays start as shared empty ones, never null, so they can be dereferenced before peaks
  // are loaded. They are const: new peaks replace the pointer and do not alter an array another
  // fitter may share.
  m_peakX = m_peakW = m_peakI = m_peakWI = std::make_shared<const TDoubleArray>();
  m_start = m_knownCodes = std::make_shared<const TIntegerArray>();
}

TAutoFitter::~TAutoFitter() = default;

void TAutoFitter::Constructed() {
  TStreamableMNode::Constructed();
  UnscaledParameters = "Irange,SearchWindow," + UnscaledParameters;
  m_lineList.reset(TMNode::New<TExperimentalPlot>(nullptr));
  MarkStale();
}

std::string TAutoFitter::HelpOnSetting(int32_t i) const {
  static const char* const help[] = {
      "Number of possible fits to keep",
      "Maximum number of blends to allow",
      "Limit range of fitted parameters to Std Dev",
      "Force trial fits to be in same frequency order as initial calculated position",
      "Maximum cycles on each trial fit",
      "Display status of each possible assignment",
      "Display details of each fit",
      "Mininmum number of matched check transitions"};
  // Indices are 1-based and cover Keep to MinCheck; others, including the settings declared after
  // MinCheck, go to the base class.
  if (i >= 1 && i <= 8) return help[i - 1];
  return TStreamableMNode::HelpOnSetting(i);
}

void TAutoFitter::SetMinCheck(int32_t v) {
  // The ranking cap comes from MinCheck, so a selection ranked under the old value no longer
  // holds.
  MarkStale();
  SetSetting(IndexOfSetting("MinCheck"), v);
}

// Makes new arrays each time, so a fitter that took the previous ones through LoadStartingValues
// keeps a consistent set. The four arrays are parallel by peak index; the last three may be empty.
void TAutoFitter::SetPeaks(TDoubleArray X, TDoubleArray W, TDoubleArray I, TDoubleArray WI) {
  m_peakX = std::make_shared<const TDoubleArray>(std::move(X));
  m_peakW = std::make_shared<const TDoubleArray>(std::move(W));
  m_peakI = std::make_shared<const TDoubleArray>(std::move(I));
  m_peakWI = std::make_shared<const TDoubleArray>(std::move(WI));
}

std::string TAutoFitter::SourceName() const {
  return m_sourceName;
}

// Takes the visible range of an overlay as the peak list. Null replaces just the plot with an
// empty one; the peaks and the source name stay as they were.
void TAutoFitter::SetLineList(TExperimentalPlot* Overlay) {
  if (!Overlay) {
    m_lineList.reset(TMNode::New<TExperimentalPlot>(nullptr));
    return;
  }
  std::unique_ptr<TExperimentalPlot> copy(TMNode::New<TExperimentalPlot>(nullptr));
  m_sourceName = FileNamePart(Overlay->GetName());
  copy->SetName(m_sourceName);
  const TResonanceUnits from = Overlay->GetUnits(TPlot::sUnits);
  const TResonanceUnits to = m_mixture ? m_mixture->GetEUnits() : TResonanceUnits::cm1;
  copy->SetUnits(TPlot::sUnits, to);
  // The range includes its last point, and the extra test against NPoints keeps the index inside
  // the data.
  const int32_t first = Overlay->StartPoint(), last = Overlay->EndPoint();
  const bool hasW = !Overlay->W.empty(), hasWY = !Overlay->WY.empty();
  for (int32_t i = first; i <= last && i < Overlay->NPoints(); ++i) {
    const double f = Overlay->LocalFrequency(i);
    const double y = Overlay->Y[size_t(i)];
    // Positions go to the mixture's energy units. A width is converted at its own position f,
    // because between reciprocal units such as wavelength and wavenumber its size depends on where
    // it lies. An intensity error becomes the change AdjustIntensity shows between y and y plus
    // the error, so it follows the same scaling as the intensity.
    copy->X.push_back(double(Units::Convert(f, from, to)));
    copy->Y.push_back(Overlay->AdjustIntensity(y));
    if (hasW && size_t(i) < Overlay->W.size())
      copy->W.push_back(double(Units::ConvertWidth(Overlay->W[size_t(i)], f, from, to)));
    if (hasWY && size_t(i) < Overlay->WY.size())
      copy->WY.push_back(std::fabs(Overlay->AdjustIntensity(y + Overlay->WY[size_t(i)]) -
                                   Overlay->AdjustIntensity(y)));
  }
  // The sort has to precede SetPeaks: assignments hold indices into these arrays, so the order is
  // fixed from here on.
  copy->Sort(true);
  SetPeaks(copy->X, copy->W, copy->Y, copy->WY);
  m_lineList = std::move(copy);
  // Comes last because the window conversion needs the new peaks to find its centre.
  SetAcceptanceWindow(AcceptWindowUser);
}

// Converts a width from plot units to energy units at the midpoint of the first and last peak. The
// absolute value is needed because reciprocal units reverse direction and can turn a width
// negative. Without a simulation or peaks W comes back unconverted.
double TAutoFitter::AcceptWindowOf(double W) const {
  const TDoubleArray& x = PeakX();
  TSimulation* sim = m_mixture ? m_mixture->GetSimulation(0) : nullptr;
  if (!sim || x.empty()) return W;
  const TResonanceUnits e = m_mixture->GetEUnits();
  const TResonanceUnits s = sim->GetUnits(TSimulation::sPlotUnits);
  const double centre = double(Units::Convert((x.front() + x.back()) / 2, e, s));
  return std::fabs(double(Units::ConvertWidth(W, centre, s, e)));
}

void TAutoFitter::SetAcceptanceWindow(double W) {
  AcceptWindowUser = W;
  // With no peaks there is no centre to convert at, so just the user's value is kept; SetLineList
  // passes it in again once peaks exist.
  if (PeakX().empty()) return;
  AcceptWindow = AcceptWindowOf(W);
  SearchHalfWindow = AcceptWindowOf(GetParameter(pSearchWindow));
}

// Works in place on the caller's shared array, which is reordered and has weights and flags
// changed. It leaves three runs: trial lines in [0, nFit), assigned lines in [nFit, nLines), check
// lines from nLines on. Two trial, one weighted and two unweighted lines give nFit 2, nLines 3 and
// nCheck 2. Without TrialFirst nFit is 0 and trial lines join the check run.
void TAutoFitter::SetObservations(TObservationArray Obs, bool TrialFirst) {
  Observations = Obs ? Obs : std::make_shared<std::vector<TObservation>>();
  std::vector<TObservation>& o = *Observations;
  for (TObservation& x : o)
    if (x.Flags.Contains(TObsFlag::ofTrial)) {
      // A positive weight means the line is already assigned, so it stops being a trial; a line
      // that stays a trial gets -1 so that its weight cannot pass as valid.
      if (ValidPositive(x.Weight))
        x.Flags.Exclude(TObsFlag::ofTrial);
      else
        x.Weight = -1;
    }
  KnownPeaks.erase(std::remove_if(KnownPeaks.begin(), KnownPeaks.end(),
                                  [](double v) { return !std::isfinite(v); }),
                   KnownPeaks.end());
  TObsSorter(o, 0, false, TrialFirst).Sort(int32_t(o.size()));
  nFit = 0;
  if (TrialFirst)
    while (nFit < int32_t(o.size()) && o[size_t(nFit)].Flags.Contains(TObsFlag::ofTrial))
      ++nFit;
  nLines = nFit;
  while (nLines < int32_t(o.size()) && ValidPositive(o[size_t(nLines)].Weight))
    ++nLines;
  nCheck = int32_t(o.size()) - nLines;
  // The trial and check runs are sorted by value separately, so the boundaries just counted stay
  // valid; the assigned run between them keeps its order.
  if (GetFlag(sKeepOrder) || !KnownPeaks.empty()) {
    TObsSorter(o, 0, true, TrialFirst).Sort(nFit);
    TObsSorter(o, nLines, true, TrialFirst).Sort(nCheck);
  }
  // This is a copy of the first nLines observations, so later changes to Observations do not reach
  // it, but index i means the same line in both.
  FitObservations =
      std::make_shared<std::vector<TObservation>>(o.begin(), o.begin() + ptrdiff_t(nLines));
  // Stored trials index the observations by position, so the reordering above makes them
  // meaningless and they have to go.
  ClearCounts();
}

void TAutoFitter::Clear() {
  SetLineList(nullptr);
  SetObservations(nullptr, false);
}

void TAutoFitter::ClearCounts() {
  // Equal times make WriteInfo leave out the timing line until a search has set a later end.
  StartTime = EndTime = NowDays();
  nFail = 0;
  NKnown = int32_t(KnownPeaks.size());
  for (auto& c : StatusCounts)
    c = 0;
  NTrialFits = 0;
  TotalCycles = 0;
  SavedParameters.clear();
  MarkStale();
  Store.clear();
}

int32_t TAutoFitter::ActualMinCheck() const {
  const int32_t m = GetSetting(sMinCheck);
  // A positive setting is capped at nCheck; zero or a negative one counts back from nCheck and
  // stops at 0. With nCheck 10, 4 gives 4, 15 gives 10, 0 gives 10, -1 gives 9 and -12 gives 0.
  return m > 0 ? std::min(m, nCheck) : std::max(0, nCheck + m);
}

int32_t TAutoFitter::NSavedTrials() const {
  int32_t n = 0;
  for (const TTrials& t : Store)
    n += t.NTrials();
  return n;
}

// ---------------------------------------------------------------------------
// The store

void TAutoFitter::SaveCurrentTrial(int32_t NOK, double Residual, double SumI, bool KeepAssignment) {
  // With SplitByNOK the store has one part for each count from 0 to nCheck, so good fits with few
  // matches are not crowded out by others. Otherwise everything competes in part 0.
  const bool split = GetFlag(sSplitByNOK);
  if (Store.empty()) Store.resize(split ? size_t(std::max(nCheck, 0) + 1) : 1);
  const size_t index = split ? size_t(std::clamp(NOK, 0, int32_t(Store.size()) - 1)) : 0;
  TTrials& part = Store[index];
  const int32_t keep = KeepCount();
  const int32_t cap = ActualMinCheck();
  ++part.NOffered;
  if (part.Trials.empty()) {
    // The part gets its full size at once, and Count -1 means that none of its slots is filled.
    part.Trials.resize(size_t(keep));
    part.Count = -1;
  }
  int32_t slot;
  if (part.Count < 0) {
    // With Keep 3 the slots go 0, 1, 2 while Count goes -1, -2, -3, and after the third it becomes
    // 0. From then on Count is the index of the worst trial.
    slot = -part.Count - 1;
    --part.Count;
    if (slot >= keep - 1) part.Count = 0;
  } else {
    // Once the part is full a single comparison with its worst trial rejects most-likely useless
    // candidates cheaply; leaving here keeps the cached selection valid, as no stored trial has
    // changed.
    if (!part.Trials[size_t(part.Count)].WorseThan(NOK, cap, Residual)) return;
    slot = part.Count;
  }
  MarkStale();
  TTrial& t = part.Trials[size_t(slot)];
  t.nOK = NOK;
  t.TrialNo = TrialNumber;
  t.Residual = Residual;
  t.SumI = SumI;
  // Matched supplies the peak of each line; unless KeepAssignment is set, the first nLines entries
  // are then overwritten with the assignment being tried, so just the check lines come from
  // Matched.
  t.Assignment.assign(Matched.begin(), Matched.end());
  if (!KeepAssignment)
    for (int32_t i = 0;
         i < nLines && i < int32_t(Assignment.size()) && i < int32_t(t.Assignment.size()); ++i)
      t.Assignment[size_t(i)] = Assignment[size_t(i)];
  const TParameters& p = m_mixture ? m_mixture->Parameters : SavedParameters;
  // Values are read from the live nodes where there are any, so the trial must be saved while the
  // mixture still holds its fitted parameters.
  t.Values.resize(p.size());
  for (size_t j = 0; j < p.size(); ++j)
    t.Values[j] = p[j].Node ? p[j].Node->GetParameter(p[j].Index) : p[j].Value;
  // The new trial has replaced the worst one, so the worst is looked up again. On a tie the later
  // slot is chosen. A part still filling is skipped, as its Count has the other meaning.
  if (part.Count >= 0) {
    int32_t worst = 0;
    for (int32_t j = 1; j < part.NTrials(); ++j) {
      const TTrial& w = part.Trials[size_t(worst)];
      if (part.Trials[size_t(j)].WorseThan(w.nOK, cap, w.Residual)) worst = j;
    }
    part.Count = worst;
  }
}

void TAutoFitter::MergeBest(TAutoFitter& Other) {
  MarkStale();
  // A fitter with nothing stored takes over the other store whole, unfilled parts included;
  // SelectedTrials copes with those later.
  if (NSavedTrials() == 0 && Store.empty()) {
    Store = Other.Store;
  } else {
    // Parts are paired by index, so both fitters need the same nCheck and SplitByNOK setting.
    // Other's part is copied first, so closing it here does not disturb Other's store.
    for (size_t i = 0; i < Store.size() && i < Other.Store.size(); ++i) {
      TTrials o = Other.Store[i];
      if (o.Count < 0) {
        o.Trials.resize(size_t(-o.Count - 1));
        o.Count = 0;
      }
      if (Store[i].Count < 0) {
        Store[i].Trials.resize(size_t(-Store[i].Count - 1));
        Store[i].Count = 0;
      }
      Store[i].MergeBest(o, KeepCount(), ActualMinCheck());
    }
  }
  // The counters are added whichever way the store was joined, since they cover all trials made
  // and not just the ones kept.
  nFail += Other.nFail.load();
  for (size_t k = 0; k < StatusCounts.size(); ++k)
    StatusCounts[k] += Other.StatusCounts[k].load();
  NTrialFits += Other.NTrialFits.load();
  TotalCycles += Other.TotalCycles.load();
}

TTrials TAutoFitter::SelectedTrials() {
  if (m_selectionStale) {
    m_selection = TTrials();
    if (!Store.empty()) {
      // Takes the part by value, so the unused slots are cut from a copy and the store can go on
      // filling.
      auto filled = [](TTrials t) {
        if (t.Count < 0) {
          t.Trials.resize(size_t(-t.Count - 1));
          t.Count = 0;
        }
        return t;
      };
      // Goes from the highest match count down. All parts have to be merged, because counts at or
      // above ActualMinCheck tie: with a cap of 9, a trial from part 9 can beat one from part 10
      // on its residual.
      m_selection = filled(Store.back());
      for (int32_t i = int32_t(Store.size()) - 2; i >= 0; --i)
        m_selection.MergeBest(filled(Store[size_t(i)]), KeepCount(), ActualMinCheck());
      // A store offered to outside a search is not sorted yet.
      TTrialSorter::SortBest(m_selection, ActualMinCheck());
      if (m_selection.NTrials() > KeepCount()) m_selection.Trials.resize(size_t(KeepCount()));
    }
    m_selection.Count = 0;
    m_selectionStale = false;
  }
  return m_selection;
}

// Replaces the store with at most two trials made without fitting: the first assigns each trial
// line its nearest peak if that lies within the search window, the second takes the nearest peak
// at any distance.
void TAutoFitter::Closest() {
  MarkStale();
  Store.assign(1, TTrials());
  TTrials& part = Store[0];
  part.Trials.resize(2);
  for (TTrial& t : part.Trials) {
    t.TrialNo = -1;
    // Entries from nFit to nLines stay at -1, because only trial lines are matched here.
    t.Assignment.assign(size_t(nLines), -1);
    t.Values.clear();
    for (const TParameter& p : SavedParameters)
      t.Values.push_back(p.Value);
  }
  const TDoubleArray& x = PeakX();
  for (int32_t i = 0; i < nFit && i < int32_t(Observations->size()); ++i) {
    const double v = (*Observations)[size_t(i)].Value;
    const int32_t p = PeakFinders::ClosestPoint(v, x, true);
    if (p < 0) continue;
    const double d = x[size_t(p)] - v;
    const double inten = size_t(p) < PeakI().size() ? PeakI()[size_t(p)] : 0;
    for (int32_t k = 0; k < 2; ++k) {
      if (k == 0 && !(std::fabs(d) < SearchHalfWindow)) continue;
      TTrial& t = part.Trials[size_t(k)];
      t.Assignment[size_t(i)] = p;
      ++t.nOK;
      // The residual gathers squares here and becomes a root mean square below: offsets of 0.3 and
      // -0.4 give sqrt(0.25 / 2), about 0.354.
      t.Residual += d * d;
      t.SumI += inten;
    }
  }
  for (TTrial& t : part.Trials)
    if (t.nOK > 0) t.Residual = std::sqrt(t.Residual / t.nOK);
  // Equal counts mean the window excluded nothing, so both trials are identical and one is enough.
  if (part.Trials[0].nOK == part.Trials[1].nOK) part.Trials.resize(1);
  part.Count = 0;
  part.NOffered = part.NTrials();
}

// ---------------------------------------------------------------------------
// Auxiliary operations

void TAutoFitter::ApplyFitToLines(TLines& Lines, const TIntegerArray& Assign, bool Intensities,
                                  bool KeepMarks) {
  TSimulation* sim = m_mixture ? m_mixture->GetSimulation(0) : nullptr;
  const TResonanceUnits e = m_mixture ? m_mixture->GetEUnits() : TResonanceUnits::cm1;
  const TResonanceUnits s = sim ? sim->GetUnits(TSimulation::sPlotUnits) : e;
  const std::vector<TObservation>& obs = *Observations;
  // Assign is indexed in the order of Observations, and LineNumber counts from 1. Positions are
  // held in energy units and go back to the line list in plot units.
  for (size_t i = 0; i < obs.size(); ++i) {
    const TObservation& o = obs[i];
    if (o.Source != "<Linelist>" || o.LineNumber < 0) continue;
    // Just the quantities without a valid weight of their own are marked for update, so a position
    // or intensity that already carries weight is not offered for replacement.
    TValuesPresent values;
    if (!ValidPositive(o.Weight)) values.Include(TValueTypes::vPosition);
    if (Intensities && !ValidPositive(o.IntensityWeight)) values.Include(TValueTypes::vIntensity);
    if (values.Empty()) continue;
    TFoundPeak peak;
    // Second starts as a marker that tells trial from check lines, or NaN without KeepMarks. It is
    // replaced below by the peak's width, or 1.0 if the peaks have none, when a peak is assigned.
    peak.Second = KeepMarks ? (o.Flags.Contains(TObsFlag::ofTrial) ? LineList::AutoFitWeight
                                                                   : LineList::CheckWeight)
                            : std::numeric_limits<double>::quiet_NaN();
    peak.Position = double(Units::Convert(o.Value, e, s));
    peak.Intensity = o.Intensity;
    const int32_t p = i < Assign.size() ? Assign[i] : -1;
    if (!Assign.empty() && p >= 0 && size_t(p) < PeakX().size()) {
      const double x = PeakX()[size_t(p)];
      peak.Position = double(Units::Convert(x, e, s));
      peak.Second = size_t(p) < PeakW().size()
                        ? std::fabs(double(Units::ConvertWidth(PeakW()[size_t(p)], x, e, s)))
                        : 1.0;
      if (!PeakI().empty()) {
        peak.Intensity = PeakI()[size_t(p)];
        peak.Fifth = size_t(p) < PeakWI().size() ? PeakWI()[size_t(p)] : 1.0;
      }
      peak.Source = SourceName();
    }
    Lines.UpdateAssignment(o.LineNumber - 1, peak, values);
  }
}

TDoubleArrayArray TAutoFitter::AssignedLines() const {
  std::vector<int32_t> used;
  for (const TTrials& part : Store)
    for (const TTrial& t : part.Trials)
      for (int32_t a : t.Assignment)
        if (a >= 0 && size_t(a) < PeakX().size()) used.push_back(a);
  // Sorting by index brings duplicates together for unique; the second sort then orders the peaks
  // by position, with equal positions left in index order.
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  std::stable_sort(used.begin(), used.end(),
                   [&](int32_t a, int32_t b) { return PeakX()[size_t(a)] < PeakX()[size_t(b)]; });
  TDoubleArrayArray r(4);
  const TDoubleArray* src[4] = {&PeakX(), &PeakW(), &PeakI(), &PeakWI()};
  // An empty source array gives an empty column, not zeros. A short one is filled with 0 so that
  // the columns stay in step row by row.
  for (size_t k = 0; k < 4; ++k)
    if (!src[k]->empty())
      for (int32_t a : used)
        r[k].push_back(size_t(a) < src[k]->size() ? (*src[k])[size_t(a)] : 0);
  return r;
}

// Renumbers peak indices for the saved list by looking up the position: with peaks {10, 20, 30,
// 40} and Values {20, 40}, index 3 is written as 1. Negative entries, meaning no peak, are written
// unchanged.
std::string TAutoFitter::ConvertIndices(const TDoubleArray& Values,
                                        const TIntegerArray& Indices) const {
  std::string s;
  for (size_t i = 0; i < Indices.size(); ++i) {
    if (i > 0) s += ' ';
    int32_t v = Indices[i];
    if (v >= 0 && size_t(v) < PeakX().size())
      v = PeakFinders::ClosestPoint(PeakX()[size_t(v)], Values, true);
    s += IntToStr(v);
  }
  return s;
}

// Finds each saved parameter by name again and then sets it from Values, or from its saved value
// if Values is empty and Restore is set. With neither, only the node links are renewed. Restore
// also puts back the standard deviations.
void TAutoFitter::SetParametersFrom(const TDoubleArray& Values, bool Restore) {
  for (size_t i = 0; i < SavedParameters.size(); ++i) {
    TParameter& p = SavedParameters[i];
    std::string message;
    TValueInfo info = m_mixture ? m_mixture->SubPropInfo(p.Name, message, true) : TValueInfo();
    if (!info.Node) {
      // When just links are being renewed, a name that has disappeared discards the results
      // instead of throwing. The return must follow directly: Clear empties SavedParameters, which
      // this loop is walking.
      if (!Restore && Values.empty()) {
        Clear();
        return;
      }
      throw Exception(p.Name + " not found");
    }
    p.Node = info.Node;
    p.Index = info.Index;
    if (!Values.empty()) {
      if (i < Values.size()) p.Node->SetParameter(p.Index, Values[i]);
    } else if (Restore) {
      p.Node->SetParameter(p.Index, p.Value);
    }
    if (Restore) p.Node->SetStdDev(p.Index, p.StdDev);
  }
  // Called once after the loop, so that the mixture is checked with the complete set of values and
  // not with a mixture of old and new ones.
  if (m_mixture) m_mixture->CheckProperties();
}

void TAutoFitter::FixManifold(TManifold*& M, TAutoFitter& Source) {
  (void)Source;
  if (!M) return;
  // The lookup works on property paths, so a property of the manifold is named and the node that
  // owns it is taken from the result. M then points into this fitter's own mixture; null is left
  // alone.
  const std::string path = M->FullHeirarchicName(true, true) + ".Colour";
  std::string message;
  TValueInfo info = m_mixture->SubPropInfo(path, message, true);
  auto* found = dynamic_cast<TManifold*>(info.Node);
  if (!found) throw Exception("Can't find " + M->FullHeirarchicName(false, false) + ":" + path);
  M = found;
}

void TAutoFitter::LoadStartingValues(TAutoFitter& Source) {
  nFit = Source.nFit;
  nCheck = Source.nCheck;
  nLines = Source.nLines;
  SearchHalfWindow = Source.SearchHalfWindow;
  AcceptWindow = Source.AcceptWindow;
  AcceptWindowUser = Source.AcceptWindowUser;
  // Peaks, start values and codes are shared by pointer, which is possible because the arrays are
  // const.
  m_peakX = Source.m_peakX;
  m_peakW = Source.m_peakW;
  m_peakI = Source.m_peakI;
  m_peakWI = Source.m_peakWI;
  m_start = Source.m_start;
  m_knownCodes = Source.m_knownCodes;
  m_sourceName = Source.m_sourceName;
  NPossibleTrials = Source.NPossibleTrials;
  LogTrials = Source.LogTrials;
  NKnown = Source.NKnown;
  Assignment = Source.Assignment;
  Matched = Source.Matched;
  // Observations are copied in full, since their manifold pointers must be turned to this fitter's
  // mixture without altering the source.
  Observations = std::make_shared<std::vector<TObservation>>(*Source.Observations);
  FitObservations = std::make_shared<std::vector<TObservation>>(*Source.FitObservations);
  for (TObservation& o : *Observations) {
    FixManifold(o.UpperManifold, Source);
    FixManifold(o.LowerManifold, Source);
  }
  // FitObservations holds the leading observations in the same order, so the pointers just
  // resolved can be copied by index without a second lookup.
  for (size_t i = 0; i < FitObservations->size() && i < Observations->size(); ++i) {
    (*FitObservations)[i].UpperManifold = (*Observations)[i].UpperManifold;
    (*FitObservations)[i].LowerManifold = (*Observations)[i].LowerManifold;
  }
}

void TAutoFitter::ShowSVD(bool AllLines) {
  m_mixture->FillParameters();
  TParameters params = m_mixture->Parameters;
  if (params.empty()) return;
  TextChannel& log = Worker::Log();
  {
    // The block ends this fitter before a second one is built on the same parameters and mixture.
    TAutoFitFitter f(params, FitObservations, m_mixture, 0);
    f.MakeSVD();
    f.ShowSVD(params);
  }
  if (!AllLines) return;
  // The weights are raised to 1.0 in a copy, so unassigned lines take part in this analysis but
  // stay unassigned in the real list.
  auto all = std::make_shared<std::vector<TObservation>>(*Observations);
  for (TObservation& o : *all)
    if (o.Weight < 0) o.Weight = 1.0;
  TAutoFitFitter f(params, all, m_mixture, 0);
  f.ShowDerivativeHeader(log, "Parameters:");
  f.ShowResidualHeader(log, "Derivatives of all observations", true);
  // The text of PrepareResiduals goes to a throwaway channel; the loop below prints its own rows
  // from SavedCalculated, whose index starts at 1.
  TextChannel sink;
  f.PrepareResiduals(sink, false, false, 0);
  for (int32_t i = 0; i < f.NObs; ++i) {
    f.ShowResidual(log, i, f.SavedCalculated.GetValue(i + 1), (*all)[size_t(i)].Weight, true);
    f.ShowDerivative(log, i);
  }
  log.WriteLn("If all lines assigned:");
  f.MakeSVD();
  f.ShowSVD(params);
}

// ---------------------------------------------------------------------------
// The report

void TAutoFitter::WriteInfo(TextChannel& T) {
  if (NKnown > 0 || !KnownPeaks.empty())
    T.WriteLn("Search on " + IntToStr(nCheck) + " transitions, " + IntToStr(nLines - nFit) +
              " already assigned, minimum " + IntToStr(ActualMinCheck()));
  else
    T.WriteLn("Search on " + IntToStr(nFit) + " transitions, " + IntToStr(nLines - nFit) +
              " already assigned, " + IntToStr(nCheck) + " check transitions, minimum " +
              IntToStr(ActualMinCheck()));
  T.WriteLn("Search window " + MathSup::DToSM(SearchHalfWindow, 10, -1, true) +
            ", acceptance window " + MathSup::DToSM(AcceptWindow, 10, -1, true));
  // The heading is 37 characters wide, 3+5+9+9+11, matching the widths used for the rows; each
  // parameter column after it is as wide as the parameter's name.
  std::string head = "  #  nOK Residual     SumI      Trial";
  bool anyRange = false;
  for (const TParameter& p : SavedParameters) {
    head += " " + p.Name;
    if (p.StdDev > 0) anyRange = true;
  }
  T.WriteLn(head);
  if (anyRange) {
    std::string r = "     Range:                          ";
    for (const TParameter& p : SavedParameters)
      r += " " + (p.StdDev > 0 ? MathSup::DToSM(p.StdDev, int32_t(p.Name.size()), -1, true)
                               : std::string(p.Name.size(), ' '));
    T.WriteLn(r);
  }
  const TTrials sel = SelectedTrials();
  for (int32_t i = 0; i < sel.NTrials(); ++i) {
    const TTrial& t = sel.Trials[size_t(i)];
    std::string row = PadLeft(IntToStr(i + 1), 3) + PadLeft(IntToStr(t.nOK), 5) + " " +
                      MathSup::DToSM(t.Residual, 8, -1, true) + " " +
                      MathSup::DToSM(t.SumI, 8, -1, true) + PadLeft(IntToStr(t.TrialNo), 11);
    for (size_t j = 0; j < t.Values.size(); ++j) {
      const int32_t w = j < SavedParameters.size() ? int32_t(SavedParameters[j].Name.size()) : 10;
      row += " " + MathSup::DToSM(t.Values[j], w, -1, true);
    }
    T.WriteLn(row);
  }
  if (Store.size() > 1) {
    T.WriteLn("Best residuals for each nOK");
    T.WriteLn("nOK     Count Residuals");
    // Empty parts at the low end are skipped, but empty ones further up are printed. The row
    // number k is the match count, as a store with several parts is split by it.
    size_t first = 0;
    while (first < Store.size() && Store[first].Trials.empty())
      ++first;
    for (size_t k = first; k < Store.size(); ++k) {
      const TTrials& part = Store[k];
      std::string row = PadLeft(IntToStr(int64_t(k)), 3) + PadLeft(IntToStr(part.NOffered), 10);
      // A part still filling has blank slots at its end, so its used count is taken from Count.
      const int32_t filled = part.Count < 0 ? -part.Count - 1 : part.NTrials();
      for (int32_t j = 0; j < filled && j < 11; ++j)
        row += MathSup::DToSMA(part.Trials[size_t(j)].Residual, 10);
      T.WriteLn(row);
    }
  }
  T.WriteLn("Breakdown of " + IntToStr(NPossibleTrials) + " trials:");
  for (int32_t k = 0; k < NAutoFitStatus; ++k)
    T.WriteLn(PadLeft(IntToStr(StatusCounts[size_t(k)].load()), 10) + " " +
              AutoFit::AutoFitStatusNames[k]);
  // Besides hiding the line before a search has run, the test keeps the rate below from dividing
  // by zero.
  if (EndTime > StartTime) {
    const double seconds = (EndTime - StartTime) * 86400;
    T.WriteLn(PadLeft(FloatToStrFixed(seconds, 2), 10) + " seconds overall, " +
              PadLeft(FloatToStrFixed(double(NPossibleTrials) / seconds, 1), 10) +
              " trials/second");
  }
  if (NTrialFits > 0)
    T.WriteLn(IntToStr(NTrialFits.load()) + " fits, average cycles = " +
              PadLeft(FloatToStrFixed(double(TotalCycles) / double(NTrialFits), 3), 10));
  T.WriteLn("");
}

// ---------------------------------------------------------------------------
// The stored form

TDOMElement* TAutoFitter::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  TDOMElement* e = TStreamableMNode::WriteProperties(parent, allDynamic, withChildren);
  if (!e) return e;
  KnownPeaks.erase(std::remove_if(KnownPeaks.begin(), KnownPeaks.end(),
                                  [](double v) { return !std::isfinite(v); }),
                   KnownPeaks.end());
  if (!KnownPeaks.empty()) e->SetAttribute("KnownPeaks", TabbedLine::WriteArray(KnownPeaks));
  if (NSavedTrials() == 0) {
    // A node with nothing but its default name is removed again, so an unused fitter leaves no
    // trace in the document. The detached element is deleted here, and null tells the caller that
    // nothing was written.
    if (!e->HasChildNodes() && e->NAttributes() == 1 && e->GetAttribute("Name") == "AutoFitter") {
      delete parent->RemoveChild(e);
      return nullptr;
    }
    return e;
  }
  auto put = [&](const char* name, const std::string& v) {
    // Zeros are left out because ReadProperties takes a missing number as 0.
    if (!v.empty() && v != "0") e->SetAttribute(name, v);
  };
  put("nFit", IntToStr(nFit));
  put("nObs", IntToStr(nLines));
  put("nFail", IntToStr(nFail.load()));
  put("nTrials", IntToStr(NPossibleTrials));
  const TDoubleArrayArray lines = AssignedLines();
  std::string best, assignments, trialNo;
  // The three texts are built in one pass, highest match count first, because reading pairs their
  // rows by number alone. Each row of best is the residual, SumI and then the parameter values.
  for (int32_t k = int32_t(Store.size()) - 1; k >= 0; --k) {
    const TTrials& part = Store[size_t(k)];
    const int32_t filled = part.Count < 0 ? -part.Count - 1 : part.NTrials();
    for (int32_t j = 0; j < filled; ++j) {
      const TTrial& t = part.Trials[size_t(j)];
      best += "\n" + FloatToStr(t.Residual) + " " + FloatToStr(t.SumI);
      for (double v : t.Values)
        best += " " + FloatToStr(v);
      assignments += "\n" + ConvertIndices(lines[0], t.Assignment);
      trialNo += "\n" + IntToStr(t.TrialNo);
    }
  }
  std::string original;
  for (const TParameter& p : SavedParameters) {
    original += p.Name + "\t" + FloatToStr(p.Value);
    if (p.StdDev > 0) original += "\t" + FloatToStr(p.StdDev);
    original += "\n";
  }
  std::string observations;
  // One entry is written for each observation, -1 included, so that position in the list still
  // matches the position in an assignment.
  for (const TObservation& o : *Observations)
    observations += (o.Source == "<Linelist>" && !ValidPositive(o.Weight) && o.LineNumber >= 0
                         ? IntToStr(o.LineNumber)
                         : std::string("-1")) +
                    "\n";
  auto putText = [&](const char* name, const std::string& v) {
    // Unlike put, this keeps a text of "0", which here can be a real list with one entry.
    if (!v.empty()) e->SetAttribute(name, v);
  };
  putText("Best", best);
  putText("Source", SourceName());
  putText("Lines", lines[0].empty() ? std::string() : TabbedLine::WriteArray(lines[0]));
  putText("Weights", lines[1].empty() ? std::string() : TabbedLine::WriteArray(lines[1]));
  putText("Assignments", assignments);
  putText("TrialNo", trialNo);
  putText("OriginalParameters", original);
  putText("Observations", observations);
  putText("Intensity", lines[2].empty() ? std::string() : TabbedLine::WriteArray(lines[2]));
  putText("IWeights", lines[3].empty() ? std::string() : TabbedLine::WriteArray(lines[3]));
  return e;
}

int32_t TAutoFitter::ReadProperties(TDOMElement* element, bool countLeftOver) {
  std::string v;
  auto text = [&](const char* name, const char* def) {
    std::string s;
    // Each attribute is removed as it is read, and all of them before the base class runs, so it
    // does not meet them on the element.
    return Take(element, name, s) ? s : std::string(def);
  };
  nFit = int32_t(StrToInt64(text("nFit", "0")));
  nLines = std::max<int32_t>(nFit, int32_t(StrToInt64(text("nObs", "0"))));
  nFail = int32_t(StrToInt64(text("nFail", "0")));
  NPossibleTrials = StrToInt64(text("nTrials", "0"));
  const TDoubleArrayArray best = TabbedLine::ReadArrayArray(text("Best", ""));
  const TIntegerArrayArray assignments = TabbedLine::ReadIntegerArrayArray(text("Assignments", ""));
  const TInt64Array trialNo = TabbedLine::ReadInt64Array(text("TrialNo", ""));
  m_sourceName = text("Source", "");
  m_lineList->SetName(m_sourceName);
  // The saved assignments index this shortened peak list, so the two have to be loaded together.
  SetPeaks(TabbedLine::ReadArray(text("Lines", "")), TabbedLine::ReadArray(text("Weights", "")),
           TabbedLine::ReadArray(text("Intensity", "")),
           TabbedLine::ReadArray(text("IWeights", "")));
  const TIntegerArray obsLines = TabbedLine::ReadIntegerArray(text("Observations", ""));
  KnownPeaks = TabbedLine::ReadArray(text("KnownPeaks", ""));
  const std::string original = text("OriginalParameters", "");
  const int32_t n = TStreamableMNode::ReadProperties(element, countLeftOver);

  Store.clear();
  TTrials part;
  for (const TDoubleArray& row : best) {
    TTrial t;
    t.Residual = row.size() > 0 ? row[0] : 0;
    t.SumI = row.size() > 1 ? row[1] : 0;
    if (row.size() > 2) t.Values.assign(row.begin() + 2, row.end());
    part.Trials.push_back(std::move(t));
  }
  if (assignments.size() != part.Trials.size()) {
    Global::ShowInfo(Format("Warning: Inconsistent sizes of saved trial info: %d %d",
                            int32_t(assignments.size()), int32_t(part.Trials.size())));
    // Trials without an assignment row are dropped; surplus rows do no harm, as the loop below
    // runs over the trials.
    if (assignments.size() < part.Trials.size()) part.Trials.resize(assignments.size());
  }
  Observations = std::make_shared<std::vector<TObservation>>();
  nCheck = 0;
  for (size_t i = 0; i < obsLines.size(); ++i) {
    TObservation o;
    o.LineNumber = obsLines[i];
    if (obsLines[i] >= 0) {
      o.Source = "<Linelist>";
      // The weight is restored from the position: entries before nFit are trial lines and later
      // ones check lines. An entry of -1 keeps the defaults and counts as neither.
      if (int32_t(i) < nFit) {
        o.Weight = LineList::AutoFitWeight;
      } else {
        o.Weight = LineList::CheckWeight;
        ++nCheck;
      }
    }
    Observations->push_back(o);
  }
  FitObservations = std::make_shared<std::vector<TObservation>>(
      Observations->begin(),
      Observations->begin() + std::min<ptrdiff_t>(nLines, ptrdiff_t(Observations->size())));
  for (size_t i = 0; i < part.Trials.size(); ++i) {
    TTrial& t = part.Trials[i];
    t.Assignment = assignments[i];
    int32_t missing = 0;
    for (size_t k = size_t(std::max(nLines, 0)); k < t.Assignment.size(); ++k)
      if (t.Assignment[k] < 0) ++missing;
    // The match count is not saved but worked out from the gaps after nLines: with nCheck 6 and
    // two entries of -1 there, nOK is 4.
    t.nOK = nCheck - missing;
    if (i < trialNo.size()) t.TrialNo = trialNo[i];
  }
  part.Count = 0;
  part.NOffered = part.NTrials();
  if (!part.Trials.empty()) {
    // The flag is valid only now that the base class has read the settings. Each trial goes to the
    // part of its match count, limited to the range 0 to nCheck.
    if (GetFlag(sSplitByNOK) && nCheck > 0) {
      Store.resize(size_t(nCheck) + 1);
      for (TTrial& t : part.Trials) {
        TTrials& p = Store[size_t(std::clamp(t.nOK, 0, nCheck))];
        p.Trials.push_back(std::move(t));
        ++p.NOffered;
      }
    } else {
      Store.push_back(std::move(part));
    }
  }
  SavedParameters.clear();
  for (const std::string& line : SplitText(original, '\n')) {
    if (Trim(line).empty()) continue;
    const std::vector<std::string> f = SplitText(line, '\t');
    TParameter p;
    p.Name = f[0];
    p.Value = f.size() > 1 ? double(MathSup::StrToFloatEx(f[1])) : 0;
    // A missing third field gives -1, which the tests for StdDev > 0 treat as no range;
    // WriteProperties leaves the field out in just that case.
    p.StdDev = f.size() > 2 ? double(MathSup::StrToFloatEx(f[2])) : -1;
    SavedParameters.push_back(p);
  }
  MarkStale();
  return n;
}
