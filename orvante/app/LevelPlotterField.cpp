// The level plot against a swept static field, and how fast each level
// tunes: linear and quadratic fits and a two-level (avoided-crossing) model.
#include <algorithm>
#include <cmath>
#include <limits>

#include "orvante/app/LevelPlotter.h"
#include "orvante/app/LevelPlotterImpl.h"
#include "orvante/engine/LevelLister.h"
#include "orvante/engine/Progress.h"
#include "utils/FuncFit.h"
#include "utils/LapackLSQ.h"
#include "utils/RunTime.h"
#include "utils/Vector.h"

namespace LevelPlotter {

double TwoLevelFunc(int32_t Index, const TDoubleArray& p, double x) {
  const double half = p[1] / 2, slope = p[2] * x;
  double r = std::sqrt(half * half + slope * slope);
  if (p[2] < 0) r = -r;
  switch (Index) {
  case 0:
    return p[0] + r;
  case 1:
    return 1;
  case 2:
    return p[1] / (4 * r);
  case 3:
    return x * x * p[2] / r;
  default:
    return r;
  }
}

namespace {

double Poly1(const double c[2], double x) {
  return c[0] + c[1] * x;
}

std::string Percent(double err, double range) {
  return MathSup::DToSM(100 * err / range, 4);
}

} // namespace

// Field and Energy are paired by index. The linear and quadratic fits come first because the
// better of them supplies the starting point of the iterative two-level fit.
TTuningRates TuningRates(const std::vector<double>& Field, const std::vector<double>& Energy,
                         bool Electric, TEnergyUnits Units, bool List) {
  TTuningRates r;
  const std::string unit = Units::NameOfUnit(Units);
  const double mhz = double(Units::ConversionFactor(TResonanceUnits::MHz, Units));
  if (Electric) {
    r.FieldUnit = "(Vm-1)";
    r.MomentUnit = "Debye";
    r.Factor = mhz * 1e-27 / Units::SpeedOfLightTimesPlanck;
  } else {
    r.FieldUnit = "T";
    r.MomentUnit = "muB";
    r.Factor = mhz * Units::BohrMagnetonOverPlanck * 1e-6;
  }
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const double e : Energy)
    if (std::isfinite(e)) {
      lo = std::min(lo, e);
      hi = std::max(hi, e);
    }
  // With no finite energy hi stays below lo and the spread is 0; otherwise it is the scale for the
  // percentages, the first gap and the gap limit below.
  r.Range = hi >= lo ? hi - lo : 0;

  double c[2] = {0, 0};
  LapackLSQ::PolyFit(Field, Energy, c);
  r.C0 = c[0];
  r.C1 = c[1];
  r.ErrLin = LapackLSQ::MaxPolyErr(Field, Energy, c);
  if (List)
    r.Lines.push_back("Linear: " + FloatToStr(r.C1) + " " + unit + "/" + r.FieldUnit +
                      MathSup::DToSMA(r.C1 / r.Factor, 10) + " " + r.MomentUnit + " (" +
                      Percent(r.ErrLin, r.Range) + "%)");

  // A quadratic without a linear term is a straight line in F squared, so the same fit serves with
  // the squared fields as abscissa.
  std::vector<double> squared(Field.size());
  for (size_t i = 0; i < Field.size(); ++i)
    squared[i] = Field[i] * Field[i];
  double q[2] = {0, 0};
  LapackLSQ::PolyFit(squared, Energy, q);
  r.Q0 = q[0];
  r.Q1 = q[1];
  r.ErrQuad = LapackLSQ::MaxPolyErr(squared, Energy, q);
  if (List)
    r.Lines.push_back("Quadratic: " + FloatToStr(r.Q1) + " " + unit + "/" + r.FieldUnit + "^2 (" +
                      Percent(r.ErrQuad, r.Range) + "%)");

  // The two-level model from the better of the two fits.
  TDoubleArray& p = r.P;
  p = {0, 0.1 * std::fabs(r.Range), r.C1};
  // p[0] is still 0 here, so the call returns just the signed r at zero field, and the start curve
  // passes through the better fit's intercept. For a range of 2, a positive slope and an intercept
  // of 10, the gap is 0.2, r is 0.1 and the centre 9.9.
  p[0] = -TwoLevelFunc(0, p, 0) + (r.ErrLin < r.ErrQuad ? r.C0 : r.Q0);
  const TDoubleArray x(Field.begin(), Field.end()), y(Energy.begin(), Energy.end());
  double best = -1;
  int32_t tries = 0;
  try {
    do {
      const double kept = p[1];
      const double step = FuncFit::FitOnce(TwoLevelFunc, p, x, y);
      // The gap enters the model squared, so its sign means nothing. Early passes retry from half
      // the previous gap, later ones just drop the sign: a gap going from 0.4 to -0.1 becomes 0.2
      // while tries is below 8, and 0.1 after that.
      if (p[1] < 0) p[1] = tries < 8 ? kept / 2 : std::fabs(p[1]);
      const double maxErr = FuncFit::FitMaxErr(TwoLevelFunc, p, x, y);
      // A gap this far beyond the spread of the energies ends the iteration without accepting the
      // current pass.
      if (p[1] > 10 * r.Range) break;
      // Convergence is accepted from the fourth pass at the earliest. At most 21 passes run, and
      // without an accepted one best stays -1, which marks the model as unusable.
      if (tries > 2 && step < 1e-12) best = maxErr;
      ++tries;
      if (tries > 20) break;
    } while (best <= 0);
  } catch (const Exception&) {
    // A model the points do not determine has no two-level rates.
    best = -1;
  }
  r.Best = best;
  // An exact fit (a deviation of 0) has converged as much as any: the Part
  // would drop its line and its E0.
  if (r.Best >= 0 && List)
    r.Lines.push_back("Two Level: " + MathSup::DToSMA(p[0], 10) + " " + unit + " " +
                      MathSup::DToSMA(p[1], 10) + " " + unit + " " + FloatToStr(p[2]) + " " + unit +
                      "/" + r.FieldUnit + " " + MathSup::DToSMA(p[2] / r.Factor, 10) + " " +
                      r.MomentUnit + " (" + Percent(r.Best, r.Range) + "%)");
  return r;
}

double ZeroFieldEnergy(const TTuningRates& R, double FieldZero, double EnergyZero) {
  double at, zero;
  // The two-level model must have converged and beat both other fits strictly; when the linear and
  // quadratic errors are equal, the quadratic is used.
  if (R.Best >= 0 && R.Best < std::min(R.ErrLin, R.ErrQuad)) {
    at = TwoLevelFunc(0, R.P, FieldZero);
    zero = TwoLevelFunc(0, R.P, 0);
  } else if (R.ErrLin < R.ErrQuad) {
    const double c[2] = {R.C0, R.C1};
    at = Poly1(c, FieldZero);
    zero = Poly1(c, 0);
  } else {
    const double q[2] = {R.Q0, R.Q1};
    at = Poly1(q, FieldZero * FieldZero);
    zero = Poly1(q, 0);
  }
  // Only the fit's change between the two fields is removed, so the level keeps its own offset
  // from the fit. For E = 5 + 2F, a reference field of 0.001 and an energy of 5.003, the result is
  // 5.003 - 0.002 = 5.001.
  return EnergyZero - (at - zero);
}

std::string SummaryLine(const TTuningRates& R, double FieldZero, double EnergyZero,
                        int32_t Precision) {
  const double e0 = ZeroFieldEnergy(R, FieldZero, EnergyZero);
  std::string s = MathSup::DToSMA(e0, 14, Precision);
  s += MathSup::DToSMA(R.C1, 15) + MathSup::DToSMA(R.C1 / R.Factor, 10) +
       MathSup::DToSMA(100 * R.ErrLin / R.Range, 5) + "%" + MathSup::DToSMA(R.Q1, 15) +
       MathSup::DToSMA(100 * R.ErrQuad / R.Range, 5) + "%";
  // These columns are present only for a converged two-level fit, so summary lines differ in
  // length.
  if (R.Best >= 0)
    s += MathSup::DToSMA(R.P[0], 10) + MathSup::DToSMA(R.P[1], 10) + MathSup::DToSMA(R.P[2], 15) +
         MathSup::DToSMA(R.P[2] / R.Factor, 10) + MathSup::DToSMA(100 * R.Best / R.Range, 5) + "%";
  return s;
}

} // namespace LevelPlotter

// ---------------------------------------------------------------------------
// The sweep

void TLevelPlotter::FieldSweep(TManifoldPlot& P, TLevelLister* Lister, bool List, bool Summary) {
  // For each M the sweep gets one block per field sample, then follows each selected level across
  // the samples, draws its curve and, if asked, fits its tuning.
  TManifold* man = P.Manifold;
  FirstRangePoint = true;
  NoVisiblePoint = true;
  const bool electric = GetFlag("ESweep");
  const double minField = GetParameter("MinField"), maxField = GetParameter("MaxField");
  double shiftMult = GetParameter("ShiftMult");
  const int32_t n = GetSetting("FieldSamples");
  // The count comes from stored settings too: a bound keeps a project file
  // from asking for memory and blocks without end.
  if (n < 2 || n > LevelPlotter::MaxFieldSamples)
    throw EReportException("Bad value for FieldSamples:" + IntToStr(n));
  TMixture* mixture = man->Mixture();
  const TEnergyUnits units = mixture ? mixture->GetEUnits() : TResonanceUnits::cm1;
  const int32_t precision = mixture ? mixture->GetSetting(TMixture::sPrecision) : 4;
  const TStaticFields base = P.Fields;

  int32_t M = P.XMin;
  // M is doubled, so its parity must match the spin: a start of 2 with HalfSpin 1 becomes 3, and
  // steps of 2 keep it odd. The abs is needed because -3 % 2 is -1 in C++.
  if ((std::abs(M) % 2) != man->HalfSpin(P.Spins)) M += 1;
  const size_t samples = size_t(n);
  std::vector<double> field(samples), energy(samples);
  std::vector<TEigenvalues*> blocks(samples);
  Progress::TStage mStage("M", P.XMax / 2);
  for (; M <= P.XMax; M += 2) {
    Progress::SetProgress(M / 2, P.XMax / 2, true);
    int32_t zero = 0;
    for (int32_t i = 0; i < n; ++i) {
      // Both end fields are sampled, and zero ends up as the index of the sample nearest zero
      // field, the first one on a tie.
      field[size_t(i)] = minField + (maxField - minField) * i / (n - 1);
      if (std::fabs(field[size_t(i)]) < std::fabs(field[size_t(zero)])) zero = i;
    }
    if (minField * maxField <= 0) {
      // A small field in place of zero keeps the field's own blocks (and
      // their M labels) at the reference sample.
      field[size_t(zero)] = (maxField - minField) / (n - 1) * 0.0001;
      // The spacing vanishes when both limits are 0, and then there is nothing to sweep.
      if (field[size_t(zero)] == 0) return;
    } else {
      // A range that excludes zero uses its first sample as the reference and plots the shifts
      // unscaled.
      zero = 0;
      shiftMult = 1;
    }
    for (int32_t i = 0; i < n; ++i) {
      // Starting from the base fields keeps the component that is not swept at its set value.
      TStaticFields f = base;
      if (electric)
        f.E = field[size_t(i)];
      else
        f.B = field[size_t(i)];
      blocks[size_t(i)] = man->Eigenvalues(M, -1, TMatElemTypes{}, f, false, TPrintLevel::plNone,
                                           P.State, P.IncludePerturbations, P.Spins, true);
    }
    {
      Progress::TStage fieldStage("Field", n - 1);
      for (int32_t i = 0; i < n; ++i) {
        Progress::SetProgress(i, n - 1, true);
        blocks[size_t(i)]->Make(true, TMatElemTypes{TMatElemType::meHrot});
      }
    }
    TEigenvalues* ref = blocks[size_t(zero)];
    const int32_t levels = blocks[0]->Energies ? blocks[0]->Energies->Size() : 0;
    for (int32_t k = 1; k <= levels; ++k) {
      // Levels are counted in the first block but selected in the reference block, which may hold
      // fewer.
      if (!ref->Energies || k > ref->Energies->Size() || !Selected(P, ref, k)) continue;
      P.CurveLabel.clear();
      P.Curve.clear();
      const std::string refLabel = ref->DominantLabel(k, P.Format);
      const double e0 = ref->GetEnergy(k);
      for (int32_t s = 0; s < n; ++s) {
        TEigenvalues* b = blocks[size_t(s)];
        int32_t idx = k;
        // Where levels swap order, the number k can carry another label, so the first other level
        // with the reference label is followed instead; if none has it, k is kept.
        if (P.TrackQuanta && b->DominantLabel(k, P.Format) != refLabel)
          for (int32_t m = 1; m <= levels; ++m)
            if (m != k && m <= b->Energies->Size() && b->DominantLabel(m, P.Format) == refLabel) {
              idx = m;
              break;
            }
        energy[size_t(s)] = b->GetEnergy(idx);
        // The multiplier exaggerates only the plotted shift: with e0 = 100, an energy of 100.2 and
        // a multiplier of 10, the point lies at 102. The fits below use the unscaled energies.
        RecordLevel(P, b, idx, field[size_t(s)], e0 + shiftMult * (energy[size_t(s)] - e0));
        if (Lister && (List || (Summary && s == zero))) Lister->ShowLevel(b, idx);
      }
      DrawCurve(P);
      if (List || Summary) {
        const LevelPlotter::TTuningRates r =
            LevelPlotter::TuningRates(field, energy, electric, units, List);
        for (const std::string& line : r.Lines)
          WriteLog(line);
        if (Summary)
          WriteLog(
              LevelPlotter::SummaryLine(r, field[size_t(zero)], energy[size_t(zero)], precision));
      }
      if (List) WriteLog("");
    }
  }
}
