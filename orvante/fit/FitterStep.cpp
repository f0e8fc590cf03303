// The least-squares step every fit shares: forward-difference derivatives,
// the solve, the report users copy into papers, and the update of the model.
#include <algorithm>
#include <cmath>

#include "lutils/NLFit.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/Fitter.h"
#include "utils/ComplexMatrix.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace {

// The second fitter of an alternate-step comparison: it only solves, with
// the derivatives its owner gives it.
class TAlternateFitter : public TFitter {
public:
  TAlternateFitter(int32_t NPar, int32_t NObs, TMixture* Mixture)
      : TFitter(TAlternateTag{}, NPar, NObs, Mixture) {}
  bool CalculateAllObs(TColumnVector&) override { return false; }
};

// A text right-aligned in Width characters (never cut).
std::string RightAligned(const std::string& s, int32_t Width) {
  return int32_t(s.size()) >= Width ? s : std::string(size_t(Width) - s.size(), ' ') + s;
}

// Scientific notation with a leading blank or sign, 17 significant digits
// and a signed three-digit exponent.
std::string ScientificText(double x) {
  std::string s = FloatToStrExp(x, 17);
  if (s.empty() || (s[0] != '-' && s[0] != '+')) s = " " + s;
  return s;
}

double SVDThreshold(TMixture* m) {
  return m->GetParameter(TMixture::pSVDThresh);
}

} // namespace

TFitter::TFitter(int32_t NPar, int32_t NObs, TMixture* Mixture, double AlternateStep)
    : NObs(NObs), NPar(NPar), AlternateStep(AlternateStep), Mixture(Mixture) {
  if (Mixture) Mixture->CheckProperties();
  if (NObs <= 0 && NPar > 0) throw EReportException("No observations");
  if (NObs < NPar)
    throw EReportException(Format("More parameters (%d) than observations (%d)", NPar, NObs));
  Derivatives.Resize(NObs, NPar, true);
  Residuals.SetSizeAndClear(NObs, true);
  ObsStdDev.SetSizeAndClear(NObs, true);
}

TFitter::TFitter(TAlternateTag, int32_t NPar, int32_t NObs, TMixture* Mixture)
    : NObs(NObs), NPar(NPar), Mixture(Mixture) {
  Derivatives.Resize(NObs, NPar, true);
  Residuals.SetSizeAndClear(NObs, true);
  ObsStdDev.SetSizeAndClear(NObs, true);
}

TFitter::~TFitter() = default;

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
    if (!ParameterScale) ParameterScale = std::make_unique<TColumnVector>();
  } else {
    ParameterScale.reset();
  }
}

void TFitter::AddAlternateFitter() {
  auto a = std::make_unique<TAlternateFitter>(NPar, NObs, Mixture);
  a->Derivatives.Assign(Derivatives);
  a->Residuals.Assign(Residuals);
  a->ObsStdDev.Assign(ObsStdDev);
  a->ObsCorrelations = ObsCorrelations;
  a->SubtractBase = SubtractBase;
  a->Weighted = Weighted;
  Alternate = std::move(a);
}

void TFitter::CalculateDerivatives(TParameters& Parameters, TColumnVector* Base) {
  static Profile::TSectionName section(Fitter::DerivativesTime);
  Profile::TTimedSection timed(section);
  Progress::TStage stage("Derivatives", NPar - 1);
  const bool twoSteps = AlternateStep != 0;
  if (twoSteps) AddAlternateFitter();
  // The base values are copied: the subclass fills the work vector.
  const TColumnVector base(Base ? *Base : Residuals);
  RangeCheck(int64_t(Parameters.size()), NPar, INT32_MAX);
  for (int32_t p = 0; p < NPar; ++p) {
    Progress::SetProgress(p, 0, true);
    TParameter& par = Parameters[size_t(p)];
    const double v = par.Value;
    double s;
    if (par.Increment > 0) {
      if (std::fabs(par.Increment) < std::fabs(v * 1e-12))
        throw EReportException("Increment for parameter " + par.Name + " too small");
      s = v + par.Increment;
    } else {
      s = v * 1.0001;
      if (s == 0) s = 0.001;
    }
    for (int32_t k = 0; k < (twoSteps ? 2 : 1); ++k) {
      const double stepped = k == 0 ? s : v + (s - v) * AlternateStep;
      TMatrix& target = k == 0 ? Derivatives : Alternate->Derivatives;
      auto restore = [&] {
        par.Node->SetParameter(par.Index, v);
        Constrain::ApplyConstraints();
      };
      try {
        par.Node->SetParameter(par.Index, stepped);
        Constrain::ApplyConstraints();
        Mixture->CheckProperties();
        if (!CalculateAllObs(ObsStdDev) && !Progress::CheckForAbort())
          throw EReportException("Transitions not found - see log for details");
        const double h = stepped - v;
        for (int32_t i = 1; i <= NObs; ++i)
          target.SetValue(i, p + 1,
                          ((SubtractBase ? base.GetValue(i) : 0.0) - ObsStdDev.GetValue(i)) / h);
      } catch (const EAbort&) {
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
  std::vector<int32_t> worst(size_t(std::max(NPar, 0)), 1);
  if (Alternate) {
    for (int32_t j = 1; j <= NPar; ++j) {
      double scale = 0;
      for (int32_t i = 1; i <= NObs; ++i)
        scale = std::max({scale, std::fabs(Derivatives.GetValue(i, j)),
                          std::fabs(Alternate->Derivatives.GetValue(i, j))});
      if (scale > 0) {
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
    Alternate->Residuals.Assign(Residuals);
    Alternate->ObsStdDev.Assign(ObsStdDev);
    Alternate->Weighted = Weighted;
    Alternate->DoLeastSq(Parameters, Digits, false, false);
    log.WriteLn();
  }

  // 3. and 4. The solve.
  NewValues.SetSizeAndClear(NPar, true);
  for (int32_t j = 1; j <= NPar; ++j)
    NewValues.SetValue(j, Parameters[size_t(j - 1)].Value);
  ParameterStdDev.SetSizeAndClear(NPar, true);
  Correlation.Resize(NPar, NPar, true);
  SetupMatrices();
  const double threshold = SVDThreshold(Mixture);
  NotFloated = NLFit::LeastSq(
      Derivatives, Residuals, NewValues, Weighted ? &ObsStdDev : nullptr, InitialError,
      PredictedError, InitialUnweightedError, PredictedUnweightedError, ParameterStdDev,
      Correlation, SingularValues.get(), SingularVectors.get(), threshold, details,
      Mixture->GetParameter(TMixture::pScaleChanges), ObsCorrelations, ParameterScale.get());

  // 5. to 9. The summary.
  if (!Quiet) {
    log.WriteLn();
    std::string line;
    if (NPar > 0) line = SingularVectors ? "SVD fit: " : "QR fit: ";
    line += std::to_string(NObs) + " Observations,  " + std::to_string(NPar) + " Parameters";
    if (ParameterScale) line += " (scaled)";
    log.WriteLn(line);
  }
  std::string summary = NPar > 0 ? "Initial " : "";
  summary += "Average Error: " + FloatToStr(InitialError);
  if (InitialError != InitialUnweightedError)
    summary += "  (Unweighted: " + FloatToStr(InitialUnweightedError) + ")";
  if (!Quiet) log.WriteLn(summary);
  if (NPar <= 0) return summary;
  std::string predicted = "Predicted New Error:   " + FloatToStr(PredictedError);
  if (PredictedError != PredictedUnweightedError)
    predicted += "  (Unweighted: " + FloatToStr(PredictedUnweightedError) + ")";
  if (!Quiet) log.WriteLn(predicted);
  summary += " - " + predicted;
  if (NotFloated > 0) {
    summary =
        "**** " + std::to_string(NotFloated) + " combinations of parameters not floated " + summary;
    if (!Quiet)
      log.WriteLn("**** " + std::to_string(NotFloated) +
                  " combinations of parameters not floated **** (SVD threshold = " +
                  FloatToStr(threshold) + ")");
  }

  // 10. Parameters fitted through their reciprocal.
  for (int32_t j = 1; j <= NPar; ++j) {
    const TParameter& par = Parameters[size_t(j - 1)];
    if (!par.Flag) continue;
    const double linear = NewValues.GetValue(j);
    if (!Quiet) log.WriteLn("Linear New Value for " + par.Name + ": " + ScientificText(linear));
    const double v = par.Value;
    const double r = (linear - v) / v;
    const double q = v / (1 - r);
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
    const double old = par.Value, now = NewValues.GetValue(j), sd = ParameterStdDev.GetValue(j);
    if (!Quiet) {
      Extended sum = 0;
      for (int32_t i = 1; i <= NObs; ++i)
        sum += Extended(Derivatives.GetValue(i, j)) * Derivatives.GetValue(i, j);
      const double sens = 0.1 * PredictedError / NPar / std::sqrt(double(sum) / NObs);
      const double ratio = sd / sens;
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
      row += Format(" %-20s %s", MathSup::DToSErr(now, sd, d, -1), par.Name);
      log.WriteLn(row);
    }
    // 13.
    if (Apply) {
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

void TFitter::ShowSVD(const TParameters& Parameters) {
  if (!SingularVectors || !SingularValues) return;
  TextChannel& log = Worker::Log();
  log.WriteLn();
  log.WriteLn("Singular Value Decomposition");
  auto name = [&](int32_t j) -> const std::string& { return Parameters[size_t(j - 1)].Name; };
  const int32_t limit = Mixture->GetSetting(TMixture::sSVDlimit);
  const int32_t n = std::min<int32_t>(NPar, SingularValues->Size());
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
      if (j < 1) break;
      if (k > 0) row += "+";
      std::string term =
          MathSup::DToSMA(SingularVectors->GetValue(i, j), P + 6, -1) + " " + name(j);
      term += std::string(longest + 1 - name(j).size(), ' ');
      row += term;
    }
    log.WriteLn(row);
  }
}

void TFitter::ApplyParameters(TParameters& Parameters, bool StoreCorrelations) {
  static Profile::TSectionName section(Fitter::ApplyParametersTime);
  Profile::TTimedSection timed(section);
  if (TCorrelations* c = Mixture->Correlations()) {
    if (StoreCorrelations) {
      c->Parameters = Parameters;
      c->Matrix.assign(size_t(NPar), {});
      for (int32_t i = 0; i < NPar; ++i)
        for (int32_t j = 0; j < i; ++j)
          c->Matrix[size_t(i)].push_back(Correlation.GetValue(i + 1, j + 1));
    } else {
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
      old.push_back({par.Node->GetParameter(par.Index), par.Node->GetStdDev(par.Index)});
      par.Value = NewValues.GetValue(j + 1);
      par.StdDev = ParameterStdDev.GetValue(j + 1);
      par.Node->SetParameter(par.Index, par.Value);
      par.Node->SetStdDev(par.Index, par.StdDev);
    }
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
    Constrain::ApplyConstraints();
  }
}
