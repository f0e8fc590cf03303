// The least-squares step every fit shares: forward-difference derivatives,
// the solve, the report users copy into papers, and the update of the model.
#include <algorithm>
#include <cmath>
#include <limits>

#include "lutils/NLFit.h"
#include "lutils/SVD.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/Fitter.h"
#include "utils/ComplexMatrix.h"
#include "utils/LapackLSQ.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace {

// The second fitter of an alternate-step comparison: it only solves, with
// the derivatives its owner gives it.
class TAlternateFitter : public TFitter {
public:
  // Uses the tagged constructor, as the owner has already passed the checks with the same sizes.
  TAlternateFitter(int32_t NPar, int32_t NObs, TMixture* Mixture)
      : TFitter(TAlternateTag{}, NPar, NObs, Mixture) {}
  // Never supplies values: the owner fills this fitter's derivatives, and its step is run without
  // applying anything.
  bool CalculateAllObs(TColumnVector&) override { return false; }
};

// A text right-aligned in Width characters (never cut).
std::string RightAligned(const std::string& s, int32_t Width) {
  // "12" in a width of 6 gets four blanks in front; text of that width or more is returned whole.
  return int32_t(s.size()) >= Width ? s : std::string(size_t(Width) - s.size(), ' ') + s;
}

// Scientific notation with a leading blank or sign, 17 significant digits
// and a signed three-digit exponent.
std::string ScientificText(double x) {
  std::string s = FloatToStrExp(x, 17);
  // The blank takes the place of a minus sign, so positive and negative numbers line up.
  if (s.empty() || (s[0] != '-' && s[0] != '+')) s = " " + s;
  return s;
}

// The rounding left by the difference of two calculated values, per unit
// of their size: generous, since a value carries the rounding of the levels
// it was made from, which can be larger than itself.
constexpr double kDifferenceRounding = 256 * std::numeric_limits<double>::epsilon();

// The largest singular value of the unit-column design matrix that can
// count as a combination the observations do not determine.
constexpr double kMostUndetermined = 1e-9;

double SVDThreshold(TMixture* m) {
  // A threshold of zero or more selects SVD and a negative one selects QR; see SetupMatrices.
  return m->GetParameter(TMixture::pSVDThresh);
}

} // namespace

TFitter::TFitter(int32_t NPar, int32_t NObs, TMixture* Mixture, double AlternateStep)
    : NObs(NObs), NPar(NPar), AlternateStep(AlternateStep), Mixture(Mixture) {
  if (Mixture) Mixture->CheckProperties();
  // Tested before the general comparison, which would also catch this case but with a less direct
  // message. No parameters and no observations together are accepted.
  if (NObs <= 0 && NPar > 0) throw EReportException("No observations");
  if (NObs < NPar)
    throw EReportException(Format("More parameters (%d) than observations (%d)", NPar, NObs));
  Derivatives.Resize(NObs, NPar, true);
  DerivativeNoise.Resize(NObs, NPar, true);
  Residuals.SetSizeAndClear(NObs, true);
  ObsStdDev.SetSizeAndClear(NObs, true);
}

TFitter::TFitter(TAlternateTag, int32_t NPar, int32_t NObs, TMixture* Mixture)
    : NObs(NObs), NPar(NPar), Mixture(Mixture) {
  // Same storage as the public constructor, but without checking the mixture or the counts.
  Derivatives.Resize(NObs, NPar, true);
  DerivativeNoise.Resize(NObs, NPar, true);
  Residuals.SetSizeAndClear(NObs, true);
  ObsStdDev.SetSizeAndClear(NObs, true);
}

TFitter::~TFitter() = default;

// Decides the kind of solve by which objects exist: DoLeastSq passes these pointers to the solver,
// null for QR, and names the method in the report from them. It runs in every step, so a changed
// setting takes effect in the next one.
void TFitter::SetupMatrices() {
  const double t = SVDThreshold(Mixture);
  if (t >= 0) {
    if (!SingularVectors) SingularVectors = std::make_unique<TMatrix>();
    if (!SingularValues) SingularValues = std::make_unique<TColumnVector>();
    SingularVectors->Resize(NPar, NPar, true);
    SingularValues->SetSizeAndClear(NPar, true);
  } else {
    SingularVectors.reset();
    SingularValues.reset();
  }
  if (Mixture->GetFlag(TMixture::sScaledParameters)) {
    // Left unsized here; the step hands it to the solver and reads the scales from it afterwards.
    if (!ParameterScale) ParameterScale = std::make_unique<TColumnVector>();
  } else {
    ParameterScale.reset();
  }
}

// Replaces any earlier alternate with a copy of the present state. The copy's own AlternateStep
// stays 0, so it does not create a further alternate. Residuals and weights are copied again in
// DoLeastSq, since they may change in between.
void TFitter::AddAlternateFitter() {
  auto a = std::make_unique<TAlternateFitter>(NPar, NObs, Mixture);
  a->Derivatives.Assign(Derivatives);
  a->DerivativeNoise.Assign(DerivativeNoise);
  a->Residuals.Assign(Residuals);
  a->ObsStdDev.Assign(ObsStdDev);
  a->ObsCorrelations = ObsCorrelations;
  a->SubtractBase = SubtractBase;
  a->Weighted = Weighted;
  Alternate = std::move(a);
}

// An explicit increment is used as given, but one below 1e-12 of the value is refused because
// rounding would swamp it: at 1e6, an increment of 1e-7 is under the limit of 1e-6. Without an
// increment the step is relative, so 2 becomes 2.0002, and a value of 0, which cannot be scaled,
// becomes 0.001.
double TFitter::SteppedValue(const TParameter& Parameter) {
  const double v = Parameter.Value;
  if (Parameter.Increment > 0) {
    if (std::fabs(Parameter.Increment) < std::fabs(v * 1e-12))
      throw EReportException("Increment for parameter " + Parameter.Name + " too small");
    return v + Parameter.Increment;
  }
  const double s = v * 1.0001;
  return s == 0 ? 0.001 : s;
}

// Steps one parameter at a time, recalculates every observation and puts the parameter back before
// the next. ObsStdDev is the work vector here, so on return it may hold calculated values; the
// weights must be filled in after this call and before DoLeastSq.
void TFitter::CalculateDerivatives(TParameters& Parameters, TColumnVector* Base) {
  static Profile::TSectionName section(Fitter::DerivativesTime);
  Profile::TTimedSection timed(section);
  Progress::TStage stage("Derivatives", NPar - 1);
  const bool twoSteps = AlternateStep != 0;
  if (twoSteps) AddAlternateFitter();
  // The base values are copied: the subclass fills the work vector.
  const TColumnVector base(Base ? *Base : Residuals);
  RangeCheck(int64_t(Parameters.size()), NPar, INT32_MAX);
  // A too small increment is refused before anything is stepped, however
  // its column is then taken.
  for (int32_t p = 0; p < NPar; ++p)
    (void)SteppedValue(Parameters[size_t(p)]);
  std::vector<char> done(size_t(std::max(NPar, 0)), 0);
  // Exact columns are asked for only when a base is subtracted; otherwise a column is made from
  // the stepped values alone, which is not a derivative at the base.
  if (UseExactDerivatives && SubtractBase && NPar > 0) ExactColumns(Parameters, base, done);
  for (int32_t p = 0; p < NPar; ++p) {
    Progress::SetProgress(p, 0, true);
    TParameter& par = Parameters[size_t(p)];
    const double v = par.Value;
    const double s = SteppedValue(par);
    for (int32_t k = 0; k < (twoSteps ? 2 : 1); ++k) {
      // A column already given exactly is skipped for this fitter only. The alternate's column is
      // still stepped, so the comparison then sets exact against numerical.
      if (k == 0 && done[size_t(p)]) continue;
      // The alternate step is a multiple of the normal one: from 2 to 2.0002 with a factor of 0.5,
      // the second step goes to 2.0001.
      const double stepped = k == 0 ? s : v + (s - v) * AlternateStep;
      TFitter& target = k == 0 ? *this : *Alternate;
      // The constraints are applied again after the value goes back, so that parameters tied to
      // this one return as well.
      auto restore = [&] {
        par.Node->SetParameter(par.Index, v);
        Constrain::ApplyConstraints();
      };
      try {
        // The order matters: the value is set, the constraints carry it to dependent parameters,
        // and the mixture is checked before the observations are calculated.
        par.Node->SetParameter(par.Index, stepped);
        Constrain::ApplyConstraints();
        Mixture->CheckProperties();
        // A failed calculation is reported as missing transitions only when no abort has been
        // requested.
        if (!CalculateAllObs(ObsStdDev) && !Progress::CheckForAbort())
          throw EReportException("Transitions not found - see log for details");
        // The step is taken from the values really used, since the sum of value and increment was
        // rounded.
        const double h = stepped - v;
        for (int32_t i = 1; i <= NObs; ++i) {
          const double b = SubtractBase ? base.GetValue(i) : 0.0, c = ObsStdDev.GetValue(i);
          // Base minus stepped value gives the negative sign the class keeps: 10 and 10.5 with a
          // step of 0.01 give -50 for a true slope of +50.
          target.Derivatives.SetValue(i, p + 1, (b - c) / h);
          // What the subtraction of two rounded values can leave.
          target.DerivativeNoise.SetValue(
              i, p + 1, kDifferenceRounding * (std::fabs(b) + std::fabs(c)) / std::fabs(h));
        }
      } catch (const EAbort&) {
        // An abort restores the model too, but is passed on without the error line of the next
        // handler.
        restore();
        throw;
      } catch (const Exception& e) {
        Worker::Log().WriteLn("**** Error while stepping " +
                              par.Node->FullParameterName(par.Index, false) + " to " +
                              FloatToStr(stepped) + ": " + e.Message);
        restore();
        throw;
      }
      restore();
    }
  }
}

// Expects Derivatives, Residuals and, if Weighted, ObsStdDev to be filled. The solver leaves
// weighted derivatives behind, so the listing, the alternate comparison and the search for
// undetermined parameters must come before it and the sensitivities after it. Apply changes first
// the list and then, at the very end, the model.
std::string TFitter::DoLeastSq(TParameters& Parameters, int32_t Digits, bool Apply, bool Quiet) {
  static Profile::TSectionName section(Fitter::LeastSquaresTime);
  Profile::TTimedSection timed(section);
  TextChannel& log = Worker::Log();
  const bool details = Mixture->GetFlag(TMixture::sFitDetails);
  RangeCheck(int64_t(Parameters.size()), NPar, INT32_MAX);
  auto name = [&](int32_t j) -> const std::string& { return Parameters[size_t(j - 1)].Name; };
  auto columnWidth = [&](int32_t j) { return std::max<int32_t>(14, int32_t(name(j).size()) + 1); };

  // 1. The derivative listing.
  if (details && !Quiet && NPar > 0) {
    log.WriteLn();
    log.WriteLn(Alternate ? "    Derivative Matrix; alternate derivatives listed second"
                          : "    Derivative Matrix");
    std::string header;
    for (int32_t j = 1; j <= NPar; ++j)
      header += " " + RightAligned(name(j), Alternate ? 26 : 13);
    log.WriteLn(header);
    for (int32_t i = 1; i <= NObs; ++i) {
      std::string row = RightAligned(std::to_string(i), 6);
      for (int32_t j = 1; j <= NPar; ++j) {
        row += MathSup::DToSMA(Derivatives.GetValue(i, j), columnWidth(j), -1);
        if (Alternate)
          row += MathSup::DToSMA(Alternate->Derivatives.GetValue(i, j), columnWidth(j), -1);
      }
      log.WriteLn(row);
    }
  }

  // 2. How far the alternate derivatives differ, and the alternate's own step.
  std::vector<double> diff(size_t(std::max(NPar, 0)), 0.0);
  // A column of zeros keeps these starting values and is listed with difference 0 at observation
  // 1.
  std::vector<int32_t> worst(size_t(std::max(NPar, 0)), 1);
  if (Alternate) {
    for (int32_t j = 1; j <= NPar; ++j) {
      // Differences are taken relative to the largest derivative of the column in either matrix: 4
      // against 5 under a largest value of 5 counts as 0.2. This keeps observations with tiny
      // derivatives from dominating.
      double scale = 0;
      for (int32_t i = 1; i <= NObs; ++i)
        scale = std::max({scale, std::fabs(Derivatives.GetValue(i, j)),
                          std::fabs(Alternate->Derivatives.GetValue(i, j))});
      if (scale > 0) {
        // Starts below zero so that the first observation is chosen even when all differences are
        // 0.
        double d = -1;
        for (int32_t i = 1; i <= NObs; ++i) {
          const double x =
              std::fabs(Derivatives.GetValue(i, j) - Alternate->Derivatives.GetValue(i, j)) / scale;
          if (x > d) {
            d = x;
            worst[size_t(j - 1)] = i;
          }
        }
        diff[size_t(j - 1)] = d;
      }
    }
    log.WriteLn();
    log.WriteLn("Alternate fit with scaled step size for derivatives");
    // The alternate was created before the stepping, so it is given the residuals and weights of
    // this step now.
    Alternate->Residuals.Assign(Residuals);
    Alternate->ObsStdDev.Assign(ObsStdDev);
    Alternate->Weighted = Weighted;
    // With Apply off the alternate writes its report and leaves both list and model as they are,
    // so the main solve starts from the same values.
    Alternate->DoLeastSq(Parameters, Digits, false, false);
    log.WriteLn();
  }

  // 3. and 4. The solve, over the parameters the observations determine;
  // the others keep their values.
  Undetermined = FindUndetermined();
  // Flags counted from 0, while Undetermined counts from 1.
  std::vector<char> fixed(size_t(std::max(NPar, 0)), 0);
  for (int32_t j : Undetermined)
    fixed[size_t(j - 1)] = 1;
  NewValues.SetSizeAndClear(NPar, true);
  // The solver receives the present values and returns the new ones in the same vector;
  // undetermined parameters simply keep these.
  for (int32_t j = 1; j <= NPar; ++j)
    NewValues.SetValue(j, Parameters[size_t(j - 1)].Value);
  ParameterStdDev.SetSizeAndClear(NPar, true);
  Correlation.Resize(NPar, NPar, true);
  SetupMatrices();
  const double threshold = SVDThreshold(Mixture);
  const double scaleChanges = Mixture->GetParameter(TMixture::pScaleChanges);
  if (Undetermined.empty()) {
    NotFloated = NLFit::LeastSq(Derivatives, Residuals, NewValues, Weighted ? &ObsStdDev : nullptr,
                                InitialError, PredictedError, InitialUnweightedError,
                                PredictedUnweightedError, ParameterStdDev, Correlation,
                                SingularValues.get(), SingularVectors.get(), threshold, details,
                                scaleChanges, ObsCorrelations, ParameterScale.get());
  } else {
    // Maps the columns of the reduced problem to parameter numbers. With four parameters and the
    // third undetermined it holds 1, 2, 4, so reduced column 3 is parameter 4.
    std::vector<int32_t> kept;
    for (int32_t j = 1; j <= NPar; ++j)
      if (!fixed[size_t(j - 1)]) kept.push_back(j);
    const int32_t m = int32_t(kept.size());
    TMatrix d(NObs, m);
    TColumnVector values(m), sd(m);
    TMatrix correlation(m, m);
    for (int32_t k = 1; k <= m; ++k) {
      values.SetValue(k, NewValues.GetValue(kept[size_t(k - 1)]));
      for (int32_t i = 1; i <= NObs; ++i)
        d.SetValue(i, k, Derivatives.GetValue(i, kept[size_t(k - 1)]));
    }
    std::unique_ptr<TColumnVector> sv, scale;
    std::unique_ptr<TMatrix> vectors;
    // The reduced solve gets the same optional outputs as the full one, so both use the same
    // method.
    if (SingularVectors) {
      sv = std::make_unique<TColumnVector>(m);
      vectors = std::make_unique<TMatrix>(m, m);
    }
    if (ParameterScale) scale = std::make_unique<TColumnVector>();
    NotFloated = NLFit::LeastSq(d, Residuals, values, Weighted ? &ObsStdDev : nullptr, InitialError,
                                PredictedError, InitialUnweightedError, PredictedUnweightedError,
                                sd, correlation, sv.get(), vectors.get(), threshold, details,
                                scaleChanges, ObsCorrelations, scale.get());
    for (int32_t j = 1; j <= NPar; ++j) {
      // Every standard deviation starts as NaN and every diagonal correlation as 1; the fitted
      // parameters are overwritten below, so only the undetermined ones keep these marks.
      ParameterStdDev.SetValue(j, std::numeric_limits<double>::quiet_NaN());
      Correlation.SetValue(j, j, 1);
    }
    for (int32_t k = 1; k <= m; ++k) {
      const int32_t j = kept[size_t(k - 1)];
      NewValues.SetValue(j, values.GetValue(k));
      ParameterStdDev.SetValue(j, sd.GetValue(k));
      for (int32_t l = 1; l <= m; ++l)
        Correlation.SetValue(j, kept[size_t(l - 1)], correlation.GetValue(k, l));
      // The solver leaves the weighted derivatives behind; the sensitivity
      // column is worked out from them.
      for (int32_t i = 1; i <= NObs; ++i)
        Derivatives.SetValue(i, j, d.GetValue(i, k));
    }
    if (SingularVectors && SingularValues) {
      // There are only as many singular values as fitted parameters, so this vector can be shorter
      // than NPar; ShowSVD limits its rows accordingly.
      SingularValues->SetSizeAndClear(sv->Size(), true);
      for (int32_t k = 1; k <= sv->Size(); ++k)
        SingularValues->SetValue(k, sv->GetValue(k));
      // Resized to full width so that vectors are still indexed by parameter number; the columns
      // of undetermined parameters are not written below.
      SingularVectors->Resize(NPar, NPar, true);
      for (int32_t k = 1; k <= m; ++k)
        for (int32_t l = 1; l <= m; ++l)
          SingularVectors->SetValue(k, kept[size_t(l - 1)], vectors->GetValue(k, l));
    }
    if (ParameterScale) {
      ParameterScale->SetSizeAndClear(NPar, true);
      for (int32_t k = 1; k <= m; ++k)
        ParameterScale->SetValue(kept[size_t(k - 1)], scale->GetValue(k));
    }
  }
  // Undetermined parameters use up no degree of freedom: 10 observations and 4 parameters, one of
  // them undetermined, leave 10 - 3 = 7.
  const int32_t fitted = NPar - int32_t(Undetermined.size());

  // 5. to 9. The summary.
  if (!Quiet) {
    log.WriteLn();
    std::string line;
    if (NPar > 0) line = SingularVectors ? "SVD fit: " : "QR fit: ";
    line += std::to_string(NObs) + " Observations,  " + std::to_string(NPar) + " Parameters";
    if (ParameterScale) line += " (scaled)";
    log.WriteLn(line);
    // What the numbers below mean, for whoever copies them.
    if (NPar > 0)
      log.WriteLn(std::string(Weighted ? "Weighted rms" : "Rms") +
                  " over N - P = " + std::to_string(NObs > fitted ? NObs - fitted : 1) +
                  " degrees of freedom; standard deviations scaled by the predicted rms");
    for (int32_t j : Undetermined)
      log.WriteLn("**** " + Parameters[size_t(j - 1)].Name +
                  " is not determined by the observations");
  }
  // A quiet step whose caller reads no summary builds no text.
  std::string summary;
  // With Quiet set and QuietSummary off the returned text is empty, but the numerical results are
  // still complete.
  if (!Quiet || QuietSummary) {
    summary = NPar > 0 ? "Initial " : "";
    summary += "Average Error: " + FloatToStr(InitialError);
    if (InitialError != InitialUnweightedError)
      summary += "  (Unweighted: " + FloatToStr(InitialUnweightedError) + ")";
    if (!Quiet) log.WriteLn(summary);
    // Without parameters there is only an average error to report, and nothing to tabulate or
    // apply.
    if (NPar <= 0) return summary;
    std::string predicted = "Predicted New Error:   " + FloatToStr(PredictedError);
    if (PredictedError != PredictedUnweightedError)
      predicted += "  (Unweighted: " + FloatToStr(PredictedUnweightedError) + ")";
    if (!Quiet) log.WriteLn(predicted);
    summary += " - " + predicted;
    if (!Undetermined.empty()) {
      std::string names;
      for (int32_t j : Undetermined)
        names += (names.empty() ? "" : ", ") + Parameters[size_t(j - 1)].Name;
      // Warnings are put in front of the summary; one about combinations not floated, added next,
      // comes before this one.
      summary = "**** " + names + (Undetermined.size() == 1 ? " is" : " are") +
                " not determined by the observations - " + summary;
    }
    if (NotFloated > 0) {
      summary = "**** " + std::to_string(NotFloated) + " combinations of parameters not floated " +
                summary;
      if (!Quiet)
        log.WriteLn("**** " + std::to_string(NotFloated) +
                    " combinations of parameters not floated **** (SVD threshold = " +
                    FloatToStr(threshold) + ")");
    }
  }
  // Repeated for the case where the summary block was skipped; the table below divides by NPar.
  if (NPar <= 0) return summary;

  // 10. Parameters fitted through their reciprocal.
  for (int32_t j = 1; j <= NPar; ++j) {
    const TParameter& par = Parameters[size_t(j - 1)];
    if (!par.Flag || fixed[size_t(j - 1)]) continue;
    const double linear = NewValues.GetValue(j);
    if (!Quiet) log.WriteLn("Linear New Value for " + par.Name + ": " + ScientificText(linear));
    const double v = par.Value;
    // Turns the linear step into the same step taken in the reciprocal. For an old value of 2 and
    // a linear result of 2.2, r is 0.1 and q is 2 / 0.9 = 2.222; its reciprocal 0.45 is 0.5 less
    // the first-order change 0.2 / 4.
    const double r = (linear - v) / v;
    const double q = v / (1 - r);
    // A result that changes sign is dropped for the linear value: 2 going to 5 gives r = 1.5 and q
    // = -4, so 5 stays. An old value of 0 also keeps the linear result.
    if (q * v > 0) NewValues.SetValue(j, q);
  }

  // 11. and 12. The parameter table.
  const bool scaleColumn = (details || NotFloated > 0) && ParameterScale;
  if (!Quiet) {
    log.WriteLn("Parameters:");
    std::string header =
        "  # Old                 New                 Std Dev   Change/Std Sens    ";
    if (Alternate) header += "Deriv Diff  Obs# ";
    if (scaleColumn) header += "Scale   ";
    header += "Summary              Name";
    log.WriteLn(header);
  }
  for (int32_t j = 1; j <= NPar; ++j) {
    TParameter& par = Parameters[size_t(j - 1)];
    // The old value is saved before Apply overwrites it in the list.
    const double old = par.Value, now = NewValues.GetValue(j), sd = ParameterStdDev.GetValue(j);
    if (!Quiet) {
      Extended sum = 0;
      for (int32_t i = 1; i <= NObs; ++i)
        sum += Extended(Derivatives.GetValue(i, j)) * Derivatives.GetValue(i, j);
      // A tenth of the predicted error, shared among the parameters and divided by the rms of the
      // weighted derivative column. With an error of 0.02, 4 parameters and an rms of 5 this is
      // 0.0001.
      const double sens = 0.1 * PredictedError / NPar / std::sqrt(double(sum) / NObs);
      const double ratio = sd / sens;
      // Digits of the error to print: at least 2, and more when rounding to 2 would disturb the
      // fit. A ratio of 5000 has a logarithm of 3.7, giving 4 digits. A ratio that is NaN,
      // infinite or zero keeps 2.
      int32_t d = 2;
      if (std::isfinite(ratio) && ratio > 0)
        d = std::max(2, int32_t(std::trunc(std::log10(ratio))) + 1);
      std::string row =
          Format("%3d%s%s%s%s %s", j, MathSup::DToSMA(old, 20, -1), MathSup::DToSMA(now, 20, -1),
                 MathSup::DToSMA(sd, 10, -1), MathSup::DToSMA((now - old) / sd, 10, 4),
                 MathSup::DToSMA(sens, 8, -1));
      if (Alternate)
        row += MathSup::DToSMA(diff[size_t(j - 1)], 11, -1) + " " +
               RightAligned(std::to_string(worst[size_t(j - 1)]), 5);
      if (scaleColumn) row += MathSup::DToSMA(ParameterScale->GetValue(j), 8, -1);
      // An undetermined parameter has no error to round its value to.
      row += Format(" %-20s %s",
                    fixed[size_t(j - 1)] ? std::string("not determined")
                                         : MathSup::DToSErr(now, sd, d, -1),
                    par.Name);
      log.WriteLn(row);
    }
    // 13. A parameter left unchanged keeps its standard deviation too.
    if (Apply && !fixed[size_t(j - 1)]) {
      // Only the list changes here; the model follows in ApplyParameters, which also puts the list
      // back if the model refuses the values.
      par.Value = now;
      par.StdDev = sd;
    }
  }
  // 14.
  if (Apply && !Quiet) Constrain::WriteConstraints(log);

  // 15. Correlations.
  if (NPar > 1 && !Quiet) {
    const int32_t P = Mixture->Precision();
    log.WriteLn();
    log.WriteLn("Correlation Matrix");
    // With two parameters the matrix has a single off-diagonal element, so naming the largest
    // would add nothing.
    if (NPar > 2) {
      double largest = 0;
      int32_t li = 0, lj = 0;
      for (int32_t i = 2; i <= NPar; ++i)
        for (int32_t j = 1; j < i; ++j)
          if (std::fabs(Correlation.GetValue(i, j)) > largest) {
            largest = std::fabs(Correlation.GetValue(i, j));
            li = i;
            lj = j;
          }
      // If no element exceeds zero, li and lj are still 0 and name nothing, so the line is left
      // out.
      if (largest > 0)
        log.WriteLn("Largest off-diagonal element = " +
                    FloatToStrFixed(Correlation.GetValue(li, lj), P - 1) + " at " +
                    std::to_string(li) + "," + std::to_string(lj) + " = " + name(li) + ", " +
                    name(lj));
    }
    std::string header;
    for (int32_t j = 1; j <= NPar; ++j)
      header += RightAligned(std::to_string(j), P + 4);
    log.WriteLn(header);
    for (int32_t i = 1; i <= NPar; ++i) {
      std::string row = RightAligned(std::to_string(i), 3);
      for (int32_t j = 1; j <= i; ++j)
        row += RightAligned(FloatToStrFixed(Correlation.GetValue(i, j), P - 1), P + 4);
      log.WriteLn(row);
    }
    if ((details || NotFloated > 0) && SingularVectors) ShowSVD(Parameters);
  }

  // 16.
  if (Apply) ApplyParameters(Parameters, true);
  return summary;
}

// Works in two passes over the weighted derivatives: single columns lost in their own rounding
// first, then near-dependent combinations, removing one parameter per turn until the smallest
// singular value is large enough. It changes no member, but must see Derivatives before the solver
// overwrites them.
std::vector<int32_t> TFitter::FindUndetermined() const {
  std::vector<int32_t> found;
  const int32_t n = NObs;
  if (NPar <= 0 || n <= 0) return found;
  auto weight = [&](int32_t i) {
    if (!Weighted || i > ObsStdDev.Size()) return 1.0;
    const double s = std::fabs(ObsStdDev.GetValue(i));
    // A standard deviation of 0.5 weighs 2; a zero or non-finite one weighs 1 instead of producing
    // an infinite row.
    return s > 0 && std::isfinite(s) ? 1 / s : 1.0;
  };
  std::vector<double> norm(static_cast<size_t>(NPar)), noise(static_cast<size_t>(NPar));
  for (int32_t j = 1; j <= NPar; ++j) {
    Extended a = 0, b = 0;
    for (int32_t i = 1; i <= n; ++i) {
      const double w = weight(i);
      // The rounding bound gets the same weight as its derivative, so the two norms can be
      // compared.
      const double d = w * Derivatives.GetValue(i, j), e = w * DerivativeNoise.GetValue(i, j);
      a += Extended(d) * d;
      b += Extended(e) * e;
    }
    // The negated comparison below also catches a NaN norm and a column of zeros with zero
    // rounding.
    norm[size_t(j - 1)] = double(std::sqrt(a));
    noise[size_t(j - 1)] = double(std::sqrt(b));
    // Unscaled: a column no larger than its rounding carries nothing.
    if (!(norm[size_t(j - 1)] > noise[size_t(j - 1)])) found.push_back(j);
  }
  // Scaled to unit columns, a combination of the others within the
  // rounding of the columns (the Frobenius norm of the rounding bounds
  // bounds how far it moves a singular value) is no information either; of
  // the parameters it involves, the last in the list goes, which is
  // normally the constant of highest order.
  for (;;) {
    // Rebuilt on each turn without the parameters found so far. As each turn adds one to them or
    // leaves the loop, the loop ends.
    std::vector<int32_t> kept;
    for (int32_t j = 1; j <= NPar; ++j)
      if (std::find(found.begin(), found.end(), j) == found.end()) kept.push_back(j);
    const int32_t m = int32_t(kept.size());
    // A single column cannot depend on another and has already passed the unscaled test.
    if (m < 2 || n < m) break;
    TMatrix A(n, m);
    Extended relative = 0;
    for (int32_t k = 1; k <= m; ++k) {
      const int32_t j = kept[size_t(k - 1)];
      // Not zero: a kept column has a norm larger than its rounding, which is itself at least
      // zero.
      const double c = norm[size_t(j - 1)];
      // Sums the squared relative rounding of the unit columns; the square root taken below is
      // their Frobenius norm.
      relative += Extended(noise[size_t(j - 1)] / c) * (noise[size_t(j - 1)] / c);
      for (int32_t i = 1; i <= n; ++i)
        A.SetValue(i, k, weight(i) * Derivatives.GetValue(i, j) / c);
    }
    // The singular values of the triangular factor are those of the matrix.
    TColumnVector rhs(n);
    (void)LapackLSQ::DGELS(A, rhs, 'N');
    // Only the upper triangle is copied, because the factorisation keeps its reflectors below the
    // diagonal. The decomposition then handles m by m elements, however many observations there
    // are.
    TMatrix R(m, m);
    for (int32_t k = 1; k <= m; ++k)
      for (int32_t i = 1; i <= k; ++i)
        R.SetValue(i, k, A.GetValue(i, k));
    TColumnVector S;
    TMatrix V;
    SVD::SV_DecomposeAlt(R, S, &R, &V);
    // The bound is a worst case, far above the rounding forward differences
    // of a small constant really carry: left alone it would hold constants
    // the SVD keeps. Capped well below the SVD thresholds in use, it takes
    // only what the SVD would have dropped, and names it.
    const double t = std::min(4 * double(std::sqrt(relative)), kMostUndetermined) +
                     64.0 * m * std::numeric_limits<double>::epsilon();
    const int32_t last = S.Size();
    // The last singular value is taken as the smallest. The negated test also leaves the loop on
    // NaN, so that no parameter is removed on a meaningless number.
    if (last < 1 || !(S.GetValue(last) <= t)) break;
    double largest = 0;
    for (int32_t k = 1; k <= m; ++k)
      largest = std::max(largest, std::fabs(V.GetValue(last, k)));
    int32_t pick = m;
    // Searches from the end of the list for a parameter with at least a quarter of the largest
    // share. For shares 0.9, 0.42 and 0.1 the limit is 0.225, so the second is taken; the third
    // hardly takes part.
    for (int32_t k = m; k >= 1; --k)
      if (std::fabs(V.GetValue(last, k)) >= 0.25 * largest) {
        pick = k;
        break;
      }
    // Turns the column of the reduced matrix back into a parameter number.
    found.push_back(kept[size_t(pick - 1)]);
  }
  // Parameters are found in order of detection; sorting makes the messages follow the parameter
  // list.
  std::sort(found.begin(), found.end());
  return found;
}

void TFitter::ShowSVD(const TParameters& Parameters) {
  // After a QR fit neither object exists and nothing is printed.
  if (!SingularVectors || !SingularValues) return;
  TextChannel& log = Worker::Log();
  log.WriteLn();
  log.WriteLn("Singular Value Decomposition");
  auto name = [&](int32_t j) -> const std::string& { return Parameters[size_t(j - 1)].Name; };
  const int32_t limit = Mixture->GetSetting(TMixture::sSVDlimit);
  // A step with undetermined parameters has fewer singular values than NPar.
  const int32_t n = std::min<int32_t>(NPar, SingularValues->Size());
  // A limit that is not positive, or exceeds the number of parameters, prints every component in
  // columns; otherwise each row names only a limited number of terms.
  if (limit <= 0 || limit > NPar) {
    std::string header(17, ' ');
    for (int32_t j = 1; j <= NPar; ++j)
      header += " " + RightAligned(name(j), 13);
    log.WriteLn(header);
    for (int32_t i = 1; i <= n; ++i) {
      std::string row =
          RightAligned(std::to_string(i), 3) + MathSup::DToSMA(SingularValues->GetValue(i), 14, -1);
      for (int32_t j = 1; j <= NPar; ++j)
        row += MathSup::DToSMA(SingularVectors->GetValue(i, j),
                               std::max<int32_t>(14, int32_t(name(j).size()) + 1), -1);
      log.WriteLn(row);
    }
    return;
  }
  size_t longest = 0;
  for (int32_t j = 1; j <= NPar; ++j)
    longest = std::max(longest, name(j).size());
  const int32_t P = Mixture->Precision();
  TEigenvectorSorter sorter(SingularVectors.get(), false);
  for (int32_t i = 1; i <= n; ++i) {
    std::string row =
        RightAligned(std::to_string(i), 3) + MathSup::DToSMA(SingularValues->GetValue(i), 14, -1);
    sorter.Process(i, limit);
    for (size_t k = 0; k < size_t(limit) && k < sorter.Indices.size(); ++k) {
      const int32_t j = sorter.Indices[k];
      // An index below 1 is no parameter and ends the row early.
      if (j < 1) break;
      if (k > 0) row += "+";
      std::string term =
          MathSup::DToSMA(SingularVectors->GetValue(i, j), P + 6, -1) + " " + name(j);
      // Names are padded to the longest plus one blank so that terms align: with a longest name of
      // 3, a one-letter name gets 3 blanks.
      term += std::string(longest + 1 - name(j).size(), ' ');
      row += term;
    }
    log.WriteLn(row);
  }
}

// Writes the last step's NewValues and ParameterStdDev into list and model, so a step must have
// been made first. If the model rejects them everything written is put back, and the failure is
// logged but not raised again.
void TFitter::ApplyParameters(TParameters& Parameters, bool StoreCorrelations) {
  static Profile::TSectionName section(Fitter::ApplyParametersTime);
  Profile::TTimedSection timed(section);
  if (TCorrelations* c = Mixture->Correlations()) {
    if (StoreCorrelations) {
      c->Parameters = Parameters;
      // Stores the triangle below the diagonal: row i, counted from 0, has i entries, so the first
      // is empty and the third holds elements (3,1) and (3,2).
      c->Matrix.assign(size_t(NPar), {});
      for (int32_t i = 0; i < NPar; ++i)
        for (int32_t j = 0; j < i; ++j)
          c->Matrix[size_t(i)].push_back(Correlation.GetValue(i + 1, j + 1));
    } else {
      // Without new correlations the stored parameter list is emptied, so an older matrix is not
      // matched with the present parameters.
      c->Parameters.clear();
    }
  }
  struct TOld {
    double Value, StdDev;
  };
  std::vector<TOld> old;
  old.reserve(Parameters.size());
  const int32_t n = std::min<int32_t>(NPar, int32_t(Parameters.size()));
  try {
    for (int32_t j = 0; j < n; ++j) {
      TParameter& par = Parameters[size_t(j)];
      // Taken from the node and not from the list, which DoLeastSq may already have filled with
      // new values. Saving comes before the first change, so a parameter that fails half way is
      // restored as well.
      old.push_back({par.Node->GetParameter(par.Index), par.Node->GetStdDev(par.Index)});
      // Tested after saving, so that entry j of the saved values still belongs to parameter j.
      if (std::find(Undetermined.begin(), Undetermined.end(), j + 1) != Undetermined.end())
        continue; // left as it was
      par.Value = NewValues.GetValue(j + 1);
      par.StdDev = ParameterStdDev.GetValue(j + 1);
      par.Node->SetParameter(par.Index, par.Value);
      par.Node->SetStdDev(par.Index, par.StdDev);
    }
    // Constraints come before the check, so that the model is judged with its dependent parameters
    // in step.
    Constrain::ApplyConstraints();
    Mixture->CheckProperties();
  } catch (const Exception& e) {
    Worker::Log().WriteLn("**** Failure at end of fit:" + e.Message + " - reverting parameters");
    // The list, the model and the fit history must keep agreeing: the
    // values, the standard deviations and the list all go back.
    for (size_t j = 0; j < old.size(); ++j) {
      TParameter& par = Parameters[j];
      par.Node->SetParameter(par.Index, old[j].Value);
      par.Node->SetStdDev(par.Index, old[j].StdDev);
      par.Value = old[j].Value;
      par.StdDev = old[j].StdDev;
    }
    // Parameters tied to the restored ones must follow them back.
    Constrain::ApplyConstraints();
  }
}
