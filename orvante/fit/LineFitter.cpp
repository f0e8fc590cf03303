/*
 * Fits model parameters to observed lines by least squares and lists the results. A fit calculates
 * the observations, takes derivatives, forms residuals, merges blended lines and then leaves the
 * solving to the base class; FitLines shows this order. The steps share the vector Residuals,
 * which first holds calculated values and later calculated minus observed, so they cannot be
 * swapped. Widths gathered by the constructor and strings set by ShowResidualHeader control the
 * layout of the listing. TAutoFitFitter keeps copies of the calculated values and derivatives, so
 * that it can return to its starting point without calculating them again.
 */
#include "orvante/fit/LineFitter.h"

#include <atomic>
#include <cmath>
#include <memory>

#include "lutils/NLFit.h"
#include "lutils/Units.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

// Upper limit for the observations in one worker job; a job can be shorter if the levels change.
constexpr int32_t kBlockSize = 20;

// The constraints go first: the parameters they set are no longer fitted.
int32_t PrepareParameters(TParameters& Parameters) {
  Constrain::ApplyConstraints();
  Constrain::CheckConstraints(Parameters);
  return int32_t(Parameters.size());
}

int32_t CountOf(const TObservationArray& Obs) {
  return Obs ? int32_t(Obs->size()) : 0;
}

// Keeps the longest name seen, which later gives the column width, and notes whether names differ.
// An empty column means that no name was seen yet. After "X", the name "A2" sets several and
// replaces the column; a different name of equal length sets several but leaves the column as it
// is.
void KeepLonger(std::string& column, const std::string& name, bool& several) {
  if (name.empty()) return;
  if (!column.empty() && column != name) several = true;
  if (name.size() > column.size()) column = name;
}

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

bool IsBlend(const TObservation& o) {
  return o.Flags.Contains(TObsFlag::ofBlend);
}

// Calculates one observation the way the worker jobs do, so that the serial
// and the parallel path give the same numbers.
bool CalculateOne(TObservation& obs, double& value) {
  // The calculation is reached through a hook that can be unset, so this is tested before the
  // call.
  if (!Fitter::CalculateObs) throw Mixture::NotYet();
  std::string label;
  return Fitter::CalculateObs(obs, value, label, false, obs.ObsType, true);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

TLineFitter::TLineFitter(TParameters& Parameters, TObservationArray& Observations,
                         TMixture* Mixture, double AlternateStep)
    : TFitter(PrepareParameters(Parameters), CountOf(Observations), Mixture, AlternateStep),
      Parameters(Parameters), Observations(Observations) {
  Digits = Mixture ? Mixture->Precision() : 0;
  TSimulation* sim = Mixture ? Mixture->GetSimulation(0) : nullptr;
  const bool normalized =
      sim && Units::IsNormalized(sim->GetIntensityUnits(TSimulation::sIntensityUnits));
  // Without a list CountOf has already given the base class a count of 0, and the widths and flags
  // below keep their initial values.
  if (!Observations) return;
  for (const TObservation& o : *Observations) {
    if (o.ObsType == TObsType::obParameter || o.ObsType == TObsType::obExpression) {
      const std::string label = ResidualLabel(o);
      if (label.size() > LabelColumn.size()) LabelColumn = label;
    }
    // An upper state energy has its level in the upper manifold; the other types are described by
    // the lower one. ShowResidual makes the same choice, so the widths collected here fit the
    // names printed there.
    TManifold* levelManifold = o.ObsType == TObsType::obEUpper ? o.UpperManifold : o.LowerManifold;
    if (levelManifold && levelManifold->Molecule()) {
      TMolecule* m = levelManifold->Molecule();
      CurrentMolecule = m->GetName();
      KeepLonger(MoleculeColumn, CurrentMolecule, SeveralMolecules);
      SymmetryWidth = std::max(SymmetryWidth, m->LongestSymName);
      if (std::string(levelManifold->ClassName()) != "TVibrationalManifold") {
        RotationalLabels = true;
        // Omitted nuclei do not count: with two nuclei and one omitted the difference is 1, and no
        // F label is needed for this observation.
        if (m->NNuclei() - int32_t(o.OmitNuclei) > 1) HyperfineLabels = true;
      }
    }
    if (o.ObsType != TObsType::obEUpper && o.LowerManifold)
      KeepLonger(LowerManifoldColumn, o.LowerManifold->GetName(), SeveralLowerManifolds);
    if (o.ObsType != TObsType::obELower && o.UpperManifold)
      KeepLonger(UpperManifoldColumn, o.UpperManifold->GetName(), SeveralUpperManifolds);
    // A NaN field also gets its column, so that it shows up in the listing.
    if (o.Fields.E != 0 || std::isnan(o.Fields.E)) ElectricFieldColumn = true;
    if (o.Fields.B != 0 || std::isnan(o.Fields.B)) MagneticFieldColumn = true;
    if (o.ObsType == TObsType::obIntensity && normalized) NormalizedIntensities = true;
    CorrelationWidth = std::max(CorrelationWidth, int32_t(o.Values.size()));
    if (IsBlend(o)) ++BlendCount;
  }
  // A non-empty ObsCorrelations is the sign used everywhere below that at least one observation
  // has correlation values. It then has one entry for each row, which is itself empty for an
  // uncorrelated observation.
  if (CorrelationWidth > 0) ObsCorrelations.resize(size_t(NObs));
}

// ---------------------------------------------------------------------------
// Calculating the observations

bool TLineFitter::CalculateAllObs(TColumnVector& Values) {
  return CalculateAllObs(Values, Observations, 0);
}

// Calculates the observations from index First on and puts each into Values at its index in the
// whole list plus 1, so skipping the start does not shift the rows. Blocks go to the worker pool
// if it takes jobs, there is more than one observation and this is the main thread; otherwise they
// are calculated one by one here. Returns false if a calculation failed.
bool TLineFitter::CalculateAllObs(TColumnVector& Values, const TObservationArray& Obs,
                                  int32_t First) {
  std::vector<TObservation>& list = *Obs;
  const int32_t total = int32_t(list.size());
  const int32_t n = total - First;
  // Written by the workers only to false, read here after they finished.
  std::atomic<bool> ok{true};
  if (NormalizedIntensities) {
    std::unique_ptr<Exception> e;
    // The partition functions are calculated once, before any observation is started. If this
    // fails, ok is already false and neither of the loops below starts an observation.
    if (TSimulation* sim = Mixture ? Mixture->GetSimulation(0) : nullptr)
      sim->CalculatePartitionFunctions(e);
    if (e) {
      ok = false;
      Worker::Log().WriteLn(e->Message);
    }
  }
  Progress::TStage stage("Calculating Observations", n);
  // Only this system's workers take observation jobs.
  const bool pool = OVWork::PoolTakesJobs();
  if (pool && n > 1 && MNode::IsMainThread()) {
    int32_t start = First;
    while (start < total && ok) {
      const TObservation& head = list[size_t(start)];
      int32_t count = 1;
      // A block grows as long as the next observation shares its upper or its lower J and symmetry
      // with the first one of the block, not merely with its neighbour. With 45 observations from
      // one upper level the blocks have 20, 20 and 5 entries.
      while (count < kBlockSize && start + count < total) {
        const TObservation& o = list[size_t(start + count)];
        const bool sameUpper = o.UpperJ == head.UpperJ && o.UpperSym == head.UpperSym;
        const bool sameLower = o.LowerJ == head.LowerJ && o.LowerSym == head.LowerSym;
        if (!sameUpper && !sameLower) break;
        ++count;
      }
      TOrvanteWorker* w = OVWork::FindJobWorker();
      // A job started earlier can fail while this waits for a worker, so ok is tested again. The
      // worker obtained is then released with Skip instead of getting a block.
      if (!w || !ok) {
        if (w) w->Skip();
        ok = false;
        break;
      }
      w->CalculateObsBlock(start, count, &Values, Obs, &ok);
      start += count;
    }
    // The jobs hold pointers to Values and to the local ok, so this must not return while one of
    // them is still running.
    Worker::WaitNoBusyWorkers(nullptr, 1000);
    if (ok) return true;
    // A value the model gave but that is no number is a fault of the model,
    // reported as such; a level that was not found leaves no value.
    for (int32_t i = First; i < total; ++i) {
      const double v = Values.GetValue(i + 1);
      if (std::isinf(v))
        throw EReportException(Format("Calculated value of observation %d is %g", i + 1, v));
    }
    return false;
  }
  for (int32_t i = First; i < total && ok; ++i) {
    Progress::SetProgress(i - First, n, true);
    double v = 0;
    ok = CalculateOne(list[size_t(i)], v);
    if (!ok) break;
    if (!std::isfinite(v))
      throw EReportException(Format("Calculated value of observation %d is %g", i + 1, v));
    Values.SetValue(i + 1, v);
  }
  return ok;
}

// Fills Residuals with the calculated values, not yet with differences, and copies them to the
// observations, where ComputeBlend reads them. The result tells whether the fit needs weights: it
// does if there are correlations or if a weight differs from 1.
bool TLineFitter::PrepareCalculated() {
  static Profile::TSectionName timing("Prepare Calculated");
  Profile::TTimedSection section(timing);
  bool weighted = !ObsCorrelations.empty();
  // A failure is reported as missing transitions only if CheckForAbort does not account for it.
  if (!CalculateAllObs(Residuals) && !Progress::CheckForAbort())
    throw EReportException("Transitions not found - see log for details");
  std::vector<TObservation>& list = *Observations;
  for (int32_t i = 0; i < NObs; ++i) {
    TObservation& o = list[size_t(i)];
    o.Calculated = Residuals.GetValue(i + 1);
    o.Flags.Include(TObsFlag::ofCalculatedSet);
    if (o.Weight != 1) weighted = true;
    if (!ObsCorrelations.empty()) ObsCorrelations[size_t(i)] = o.Values;
  }
  return weighted;
}

// Replaces the calculated values in Residuals by calculated minus observed, sets the standard
// deviations and works out the errors before the fit. It must run once after PrepareCalculated: a
// second run would subtract the observed values again.
void TLineFitter::PrepareResiduals(TextChannel& T, bool Show, bool WithProgress, double Robust) {
  static Profile::TSectionName timing("Residual Output");
  std::unique_ptr<Progress::TStage> stage;
  if (WithProgress) stage = std::make_unique<Progress::TStage>("Residual Output", 0);
  std::unique_ptr<Profile::TTimedSection> section;
  if (Show) {
    section = std::make_unique<Profile::TTimedSection>(timing);
    ShowResidualHeader(T, "Residuals before fit", true);
  }
  const std::vector<TObservation>& list = *Observations;
  double rms = 0, weightedSum = 0, unweightedSum = 0;
  // Robust weighting needs the rms error of the plain weights, so pass 1 only gathers sums and
  // pass 2 stores the results. Without it the loop starts at 2 and runs once.
  for (int32_t pass = Robust > 0 ? 1 : 2; pass <= 2; ++pass) {
    weightedSum = 0;
    unweightedSum = 0;
    for (int32_t i = 0; i < NObs; ++i) {
      if (WithProgress && i % 128 == 0) Progress::SetProgress(i, NObs, true);
      const TObservation& o = list[size_t(i)];
      const double c = Residuals.GetValue(i + 1);
      const double r = c - o.Value;
      // Stored only in the last pass, as pass 2 still has to read the calculated value from the
      // same place.
      if (pass == 2) Residuals.SetValue(i + 1, r);
      unweightedSum += r * r;
      double s = 1;
      if (Weighted) {
        s = o.Weight;
        // Lines far off the rest get a larger standard deviation and so less influence. With s =
        // 2, Robust = 1, r = 6 and rms = 3 the new value is sqrt(4 + 4), about 2.83.
        if (pass == 2 && Robust > 0) s = std::sqrt(s * s + Robust * (r / rms) * (r / rms));
        ObsStdDev.SetValue(i + 1, s);
        weightedSum += (r / s) * (r / s);
      }
      if (Show && pass == 2) ShowResidual(T, i, c, s, true);
    }
    // The divisor is at least 1, so a fit with as many parameters as observations, or more, does
    // not divide by zero or take the root of a negative number.
    rms = std::sqrt(weightedSum / std::max(1, NObs - NPar));
  }
  const double dof = NObs > NPar ? double(NObs - NPar) : 1.0;
  InitialUnweightedError = std::sqrt(unweightedSum / dof);
  if (Weighted) {
    // The sum above treats the observations as independent, which does not hold with correlations.
    // A huge number takes its place, so that InitialError is larger than any realistic error.
    if (!ObsCorrelations.empty()) weightedSum = 1.7e308;
    InitialError = std::sqrt(weightedSum / dof);
  } else {
    InitialError = InitialUnweightedError;
  }
}

// ---------------------------------------------------------------------------
// Blends

double TLineFitter::ComputeBlend(int32_t Last) {
  const std::vector<TObservation>& list = *Observations;
  double w = 0, sum = 0;
  int32_t k = Last;
  BlendStart = Last;
  // Walking back, a negative weight on any line but Last belongs to the end of the blend before.
  // With weights 1, -1, 3, -1 and Last = 3 the loop stops at index 1, so BlendStart is 2 and the
  // sum 4. Calculated values 10 and 14 then give (3 * 10 + 14) / 4 = 11.
  while (k >= 0 && IsBlend(list[size_t(k)]) && (k == Last || list[size_t(k)].BlendWeight >= 0)) {
    const double a = std::fabs(list[size_t(k)].BlendWeight);
    w += a;
    sum += a * list[size_t(k)].Calculated;
    BlendStart = k;
    --k;
  }
  BlendWeightSum = w;
  return w != 0 ? sum / w : 0;
}

// Moves a row up to close the gap left by merged blends. Both numbers count from 1, and everything
// kept per row has to move together, or a residual would be paired with the derivatives of another
// line.
void TLineFitter::MoveRow(int32_t From, int32_t To) {
  if (From == To) return;
  Residuals.SetValue(To, Residuals.GetValue(From));
  for (int32_t j = 1; j <= NPar; ++j) {
    Derivatives.SetValue(To, j, Derivatives.GetValue(From, j));
    DerivativeNoise.SetValue(To, j, DerivativeNoise.GetValue(From, j));
  }
  if (Weighted) ObsStdDev.SetValue(To, ObsStdDev.GetValue(From));
  if (!ObsCorrelations.empty()) ObsCorrelations[size_t(To - 1)] = ObsCorrelations[size_t(From - 1)];
}

// Last and Out count from 1.
void TLineFitter::HandleBlend(int32_t Last, int32_t Out) {
  const std::vector<TObservation>& list = *Observations;
  // Called for BlendStart and BlendWeightSum; the mean itself is not needed, as the residuals are
  // averaged below.
  ComputeBlend(Last - 1);
  const int32_t first = BlendStart + 1;
  const double w = BlendWeightSum;
  // The merged row has room for just one standard deviation, so the lines have to agree in it
  // exactly.
  if (Weighted)
    for (int32_t k = first + 1; k <= Last; ++k)
      if (ObsStdDev.GetValue(k) != ObsStdDev.GetValue(first))
        throw EReportException(Format("Blended lines must all have the same weight %d=%g %d=%g",
                                      first, ObsStdDev.GetValue(first), k, ObsStdDev.GetValue(k)));
  if (!ObsCorrelations.empty())
    for (int32_t k = first; k <= Last; ++k)
      if (!ObsCorrelations[size_t(k - 1)].empty())
        throw EReportException("Blended lines must not be correlated");
  double r = 0;
  // The sums are collected apart and written after the loop, because Out can be the first row of
  // this same blend.
  std::vector<double> d(size_t(NPar), 0.0), e(size_t(NPar), 0.0);
  for (int32_t k = first; k <= Last; ++k) {
    // Weights 3 and -1 give the shares 0.75 and 0.25.
    const double a = std::fabs(list[size_t(k - 1)].BlendWeight) / w;
    r += a * Residuals.GetValue(k);
    for (int32_t j = 1; j <= NPar; ++j) {
      d[size_t(j - 1)] += a * Derivatives.GetValue(k, j);
      e[size_t(j - 1)] += a * DerivativeNoise.GetValue(k, j);
    }
  }
  Residuals.SetValue(Out, r);
  for (int32_t j = 1; j <= NPar; ++j) {
    Derivatives.SetValue(Out, j, d[size_t(j - 1)]);
    DerivativeNoise.SetValue(Out, j, e[size_t(j - 1)]);
  }
  if (Weighted) ObsStdDev.SetValue(Out, ObsStdDev.GetValue(Last));
  if (!ObsCorrelations.empty()) ObsCorrelations[size_t(Out - 1)].clear();
}

std::string TLineFitter::DoLeastSq(TParameters& Parameters, int32_t Digits, bool Apply,
                                   bool Quiet) {
  // Merges each blend into one row before solving. Rows are compacted in place, which works
  // because out never passes i: with a blend in rows 1 and 2 and a single line in row 3, the blend
  // goes to row 1 and the line to row 2.
  if (BlendCount > 0) {
    const std::vector<TObservation>& list = *Observations;
    int32_t out = 1;
    bool open = false;
    for (int32_t i = 1; i <= NObs; ++i) {
      const TObservation& o = list[size_t(i - 1)];
      const bool blend = IsBlend(o);
      if (open) {
        if (!blend) throw EReportException("Unterminated blend");
        if (o.BlendWeight < 0) {
          HandleBlend(i, out++);
          open = false;
        }
      } else if (blend) {
        if (o.BlendWeight < 0) throw EReportException("Blend with only one line");
        open = true;
      } else {
        MoveRow(i, out++);
      }
    }
    Worker::Log().WriteLn(IntToStr(NObs) +
                          " observations in total reduced after combining blends to " +
                          IntToStr(out - 1));
    // From here on NObs counts merged rows, while the observation list keeps all lines. A row
    // number therefore no longer leads to its observation.
    NObs = out - 1;
    Residuals.SetSize(NObs);
    Derivatives.SetRowCount(NObs);
    DerivativeNoise.SetRowCount(NObs);
    if (ObsStdDev.Size() > NObs) ObsStdDev.SetSize(NObs);
    if (!ObsCorrelations.empty()) ObsCorrelations.resize(size_t(NObs));
  }
  return TFitter::DoLeastSq(Parameters, Digits, Apply, Quiet);
}

// ---------------------------------------------------------------------------
// Listings

std::string TLineFitter::ResidualLabel(const TObservation& O) const {
  if (O.ObsType == TObsType::obParameter) {
    const TValueInfo v = Obs::ParameterValueInfo(O);
    return (v.Node ? v.Node->UniqueName(false) : std::string()) + "." + v.ValueName();
  }
  if (O.ObsType == TObsType::obExpression) return O.Target ? O.Target->GetName() : std::string();
  return std::string();
}

// Has to run before ShowResidual, which takes its widths from QnoHeader and HeaderPrefix set here.
void TLineFitter::ShowResidualHeader(TextChannel& T, const std::string& Title, bool ShowCalc) {
  T.WriteLn();
  std::string title = Title;
  if (SeveralMolecules && MoleculeColumn.size() < 3) MoleculeColumn = "Mol";
  if (!SeveralMolecules && !MoleculeColumn.empty()) {
    title += " for " + MoleculeColumn;
    // A single molecule is named in the title instead; the emptied name also removes the column
    // from the rows.
    MoleculeColumn.clear();
  }
  if (!SeveralLowerManifolds && !SeveralUpperManifolds) {
    const std::string& u = UpperManifoldColumn;
    const std::string& l = LowerManifoldColumn;
    if (!u.empty() && (l.empty() || u == l))
      title += " for the " + u + " manifold";
    else if (u.empty() && !l.empty())
      title += " for the " + l + " manifold";
    else if (!u.empty())
      title += " for the " + u + " - " + l + " Transition";
  }
  T.WriteLn(title);
  std::string p;
  if (!MoleculeColumn.empty())
    p += std::string("Molecule").substr(0, std::min<size_t>(MoleculeColumn.size(), 8)) + " ";
  if (SeveralUpperManifolds) p += Blanks(UpperManifoldColumn.size() + 1);
  QnoHeader.clear();
  if (RotationalLabels) QnoHeader += "J";
  if (RotationalLabels && HyperfineLabels) QnoHeader += "/";
  if (HyperfineLabels) QnoHeader += "F";
  if (ElectricFieldColumn || MagneticFieldColumn) QnoHeader += "M";
  if (QnoHeader.empty()) QnoHeader = "-";
  // The two blanks become part of QnoHeader's length and so widen each J column of the rows too.
  if (!Mixture || Mixture->GetQuantumNumberFormat() == TQuantumNumberFormat::qftJ)
    QnoHeader = "  " + QnoHeader;
  p += "  " + QnoHeader + "'" + "S'" + Blanks(size_t(SymmetryWidth) + 1) + "#'";
  if (SeveralLowerManifolds) p += Blanks(LowerManifoldColumn.size() + 1);
  p += "  " + QnoHeader + "\"" + "S\"" + Blanks(size_t(SymmetryWidth) + 1) + "#\"";
  if (ElectricFieldColumn) p += " E        ";
  if (MagneticFieldColumn) p += "  B       ";
  // The labels of parameters and expressions run across the quantum number columns, so the prefix
  // is made wide enough for the longest one.
  if (p.size() < LabelColumn.size() + 2) p += Blanks(LabelColumn.size() + 2 - p.size());
  HeaderPrefix = p;
  std::string line = p + "     Observed";
  if (ShowCalc) line += "    Calculated      Obs-Calc";
  line += " StdDev ";
  if (BlendCount > 0) line += "  BlendWt ";
  for (int32_t k = 0; k < CorrelationWidth; ++k)
    line += " Correl";
  T.WriteLn(line);
}

// Writes the row for index I, which counts from 0. The difference is printed as observed minus
// calculated, the opposite sign of what Residuals holds.
void TLineFitter::ShowResidual(TextChannel& T, int32_t I, double Calc, double StdDev,
                               bool ShowCalc) {
  const TObservation& O = (*Observations)[size_t(I)];
  const size_t qn = QnoHeader.size();
  std::string s;
  auto symName = [&](TManifold* m, int32_t J, int32_t sym) {
    TMolecule* mol = m ? m->Molecule() : nullptr;
    std::string t = mol && sym >= 0 ? mol->JAdjustedSymName(J, sym) : IntToStr(sym);
    return PadRight(t, SymmetryWidth) + " ";
  };
  auto jText = [&](int32_t J) {
    return PadLeft(TMixtureMNode::QuantumNumberToStr(Mixture, J), int32_t(qn) + 2) + " ";
  };
  if (O.ObsType == TObsType::obParameter || O.ObsType == TObsType::obExpression) {
    if (!MoleculeColumn.empty()) s += Blanks(MoleculeColumn.size() + 1);
    s += ResidualLabel(O);
    if (s.size() < HeaderPrefix.size()) s += Blanks(HeaderPrefix.size() - s.size());
  } else {
    TManifold* levelManifold = O.ObsType == TObsType::obEUpper ? O.UpperManifold : O.LowerManifold;
    const std::string mol =
        levelManifold && levelManifold->Molecule() ? levelManifold->Molecule()->GetName() : "";
    if (!MoleculeColumn.empty()) s += PadLeft(mol, int32_t(MoleculeColumn.size())) + " ";
    if (O.ObsType != TObsType::obELower) {
      if (SeveralUpperManifolds)
        s += PadLeft(O.UpperManifold ? O.UpperManifold->GetName() : "",
                     int32_t(UpperManifoldColumn.size())) +
             " ";
      s += jText(O.UpperJ) + symName(O.UpperManifold, O.UpperJ, O.UpperSym) +
           PadLeft(IntToStr(O.UpperIndex), 3) + " ";
    } else {
      // The width of the upper level columns: qn + 3 for J, SymmetryWidth + 1 for the symmetry and
      // 4 for the index. With qn = 3 and SymmetryWidth = 4 this is 6 + 5 + 4 = 15. A change to
      // those columns has to be repeated here and in the Blend line below.
      size_t b = size_t(SymmetryWidth) + 8 + qn;
      if (SeveralUpperManifolds) b += UpperManifoldColumn.size() + 1;
      s += Blanks(b);
    }
    if (O.ObsType != TObsType::obEUpper) {
      if (SeveralLowerManifolds)
        s += PadLeft(O.LowerManifold ? O.LowerManifold->GetName() : "",
                     int32_t(LowerManifoldColumn.size())) +
             " ";
      s += jText(O.LowerJ) + symName(O.LowerManifold, O.LowerJ, O.LowerSym) +
           PadLeft(IntToStr(O.LowerIndex), 3);
    } else {
      // One less than for the upper level, because no blank follows the lower index.
      size_t b = size_t(SymmetryWidth) + 7 + qn;
      if (SeveralLowerManifolds) b += LowerManifoldColumn.size() + 1;
      s += Blanks(b);
    }
    if (ElectricFieldColumn) s += MathSup::DToSMA(O.Fields.E, 10, -1);
    if (MagneticFieldColumn) s += MathSup::DToSMA(O.Fields.B, 10, 5);
  }
  auto value = [&](double v) {
    if (O.ObsType == TObsType::obIntensity) return PadLeft(FloatToStrExp(v, 6), 14);
    return MathSup::AtLeast(v, 14, Digits);
  };
  s += value(O.Value);
  if (ShowCalc) s += value(Calc) + value(O.Value - Calc);
  s += MathSup::DToSMA(StdDev, 8, -1);
  if (BlendCount > 0) s += IsBlend(O) ? MathSup::DToSMA(std::fabs(O.BlendWeight), 9, 5) : Blanks(9);
  for (int32_t k = 0; k < CorrelationWidth; ++k) {
    const bool present = size_t(k) < O.Values.size() && O.Values[size_t(k)] != 0;
    s += present ? MathSup::DToSMA(O.Values[size_t(k)], 7, 4) : Blanks(7);
  }
  std::string label = O.Name;
  if (O.Flags.Contains(TObsFlag::ofRegenerateLabel) && Fitter::CalculateObs) {
    // The calculation takes the observation by reference and may change it, so it works on a copy.
    // If it fails, the stored name is printed.
    TObservation copy = O;
    double v = 0;
    std::string made;
    if (Fitter::CalculateObs(copy, v, made, true, O.ObsType, true)) label = made;
  }
  s += " " + label;
  // Lines up the colons: with a longest label of 10, a label of 4 characters is followed by 8, the
  // last being the colon. The minimum of 2 keeps the separator after longer labels.
  s += PadLeft(" :", std::max<int32_t>(2, Obs::LongestObsLabel + 2 - int32_t(label.size())));
  s += PadLeft(IntToStr(O.LineNumber), 4) + ":" + O.Source;
  T.WriteLn(s);
  if (ShowCalc && IsBlend(O) && O.BlendWeight < 0) {
    // The 29 is made up of 8 and 7 for the two levels and 14 for the observed value. "Blend" thus
    // ends under the Observed column and the mean falls under Calculated.
    size_t width = 2 * size_t(SymmetryWidth) + 2 * qn + 29;
    if (!MoleculeColumn.empty()) width += MoleculeColumn.size() + 1;
    if (SeveralUpperManifolds) width += UpperManifoldColumn.size() + 1;
    if (SeveralLowerManifolds) width += LowerManifoldColumn.size() + 1;
    if (ElectricFieldColumn) width += 10;
    if (MagneticFieldColumn) width += 10;
    const double blend = ComputeBlend(I);
    T.WriteLn(PadLeft("Blend", int32_t(width)) + MathSup::AtLeast(blend, 14, Digits) +
              MathSup::AtLeast(O.Value - blend, 14, Digits));
  }
}

void TLineFitter::ShowDerivativeHeader(TextChannel& T, const std::string& Title) {
  T.Write(Title);
  if (Alternate) T.Write("; alternate derivatives listed second");
  T.WriteLn();
  std::string h;
  for (const TParameter& p : Parameters)
    h += " " + PadLeft(p.Name, 13);
  T.WriteLn(h);
}

void TLineFitter::ShowDerivative(TextChannel& T, int32_t I) {
  auto row = [&](const TMatrix& d) {
    std::string s;
    for (int32_t j = 1; j <= NPar; ++j) {
      // Matches the header, where a name takes at least 13 characters and a blank: a name of 20
      // characters gives a column of 21 in both.
      const int32_t w = std::max<int32_t>(14, int32_t(Parameters[size_t(j - 1)].Name.size()) + 1);
      s += PadLeft(MathSup::DToSMA(d.GetValue(I + 1, j), w, -1), w);
    }
    T.WriteLn(s);
  };
  row(Derivatives);
  if (Alternate) row(Alternate->Derivatives);
}

// ---------------------------------------------------------------------------
// The fitter of the automatic assignment

TAutoFitFitter::TAutoFitFitter(TParameters& Parameters, TObservationArray& Observations,
                               TMixture* Mixture, double AlternateStep)
    : TLineFitter(Parameters, Observations, Mixture, 0) {
  (void)AlternateStep;
  Weighted = PrepareCalculated();
  // Residuals still holds calculated values here, and the copy serves as the reference for the
  // derivatives.
  SavedCalculated.Assign(Residuals);
  CalculateDerivatives(this->Parameters, &SavedCalculated);
  SavedDerivatives.Assign(Derivatives);
  SavedNoise.Assign(DerivativeNoise);
  SavedParameters = this->Parameters;
  SetupMatrices();
}

// Brings back the state at the end of the constructor for these vectors and for the value and
// increment of each parameter. Residuals holds calculated values again afterwards, so the
// differences have to be formed anew before a fit.
void TAutoFitFitter::Reset() {
  Residuals.Assign(SavedCalculated);
  Derivatives.Assign(SavedDerivatives);
  DerivativeNoise.Assign(SavedNoise);
  for (size_t j = 0; j < Parameters.size() && j < SavedParameters.size(); ++j) {
    Parameters[j].Value = SavedParameters[j].Value;
    Parameters[j].Increment = SavedParameters[j].Increment;
  }
}

// Returns the last singular value divided by the first, a measure of how well the data determine
// the parameters. Values of 10, 2 and 0.01 give 0.001; a ratio near 0 means that some parameters
// are almost dependent on each other.
double TAutoFitFitter::MakeSVD() {
  if (!ObsCorrelations.empty()) throw Mixture::NotYet();
  TMatrix a;
  // Scaling is done on a copy, so that Derivatives stays usable for the fit.
  a.Assign(Derivatives);
  if (ParameterScale && ParameterScale->Size() == NPar)
    for (int32_t j = 1; j <= NPar; ++j)
      for (int32_t i = 1; i <= NObs; ++i)
        a.SetValue(i, j, a.GetValue(i, j) * ParameterScale->GetValue(j));
  if (!SingularValues || !SingularVectors) SetupMatrices();
  if (!SingularValues || !SingularVectors) throw Mixture::NotYet();
  NLFit::MakeSVD(a, *SingularValues, *SingularVectors, false);
  // No singular values, or a first one of 0, count as fully undetermined; this also avoids the
  // division by zero.
  if (SingularValues->Size() == 0 || SingularValues->GetValue(1) == 0) return 0;
  return SingularValues->GetValue(SingularValues->LastIndex()) / SingularValues->GetValue(1);
}

// ---------------------------------------------------------------------------

namespace Fitter {

// Runs one complete fit and returns its summary. Mixture must not be null here, although the
// constructor accepts that. OldError and NewError are set only at the end, so they stay unchanged
// if a step throws.
std::string FitLines(TParameters& Parameters, TObservationArray Observations, int32_t Digits,
                     TMixture* Mixture, double AlternateStep, double& OldError, double& NewError,
                     bool Quiet) {
  static Profile::TSectionName timing(LineFitTime);
  Profile::TTimedSection section(timing);
  TLineFitter f(Parameters, Observations, Mixture, AlternateStep);
  f.Digits = Digits;
  const double robust = Mixture->GetParameter(TMixture::pRobust);
  // Robust weighting changes the standard deviations, which PrepareResiduals stores only for a
  // weighted fit, so it forces weights even if all of them are 1.
  f.Weighted = f.PrepareCalculated() || robust > 0;
  // Done while Residuals still holds the calculated values; the next call overwrites them.
  f.CalculateDerivatives(Parameters);
  f.PrepareResiduals(Worker::Log(), !Quiet, true, robust);
  const std::string summary = f.DoLeastSq(Parameters, Digits, true, Quiet);
  OldError = f.InitialError;
  NewError = f.PredictedError;
  return summary;
}

} // namespace Fitter
