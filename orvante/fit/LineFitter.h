// The fit of model constants to a list of observations (line positions,
// intensities, level energies, combination differences, parameter and
// expression values): every observation calculated, on the workers when
// there are several, robust down-weighting, blends merged into one row, the
// residual and derivative listings, then the shared least-squares step.
#pragma once

#include <cstdint>
#include <string>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Observation.h"
#include "orvante/fit/Fitter.h"

class TextChannel;

class TLineFitter : public TFitter {
public:
  TLineFitter(TParameters& Parameters, TObservationArray& Observations, TMixture* Mixture,
              double AlternateStep);

  bool CalculateAllObs(TColumnVector& Values) override;
  // Observations First .. end of Obs into Values (1-based, from First + 1).
  bool CalculateAllObs(TColumnVector& Values, const TObservationArray& Obs, int32_t First);
  // The calculated values into Residuals; true when the fit must be weighted.
  bool PrepareCalculated();
  void PrepareResiduals(TextChannel& T, bool Show, bool WithProgress, double Robust);
  std::string DoLeastSq(TParameters& Parameters, int32_t Digits, bool Apply, bool Quiet) override;
  // The weighted mean of the calculated values of the blend ending at Last
  // (0-based).
  double ComputeBlend(int32_t Last);

  void ShowResidualHeader(TextChannel& T, const std::string& Title, bool ShowCalc);
  void ShowResidual(TextChannel& T, int32_t I, double Calc, double StdDev, bool ShowCalc);
  void ShowDerivativeHeader(TextChannel& T, const std::string& Title);
  void ShowDerivative(TextChannel& T, int32_t I);

  std::string MoleculeColumn;
  std::string CurrentMolecule;
  std::string LowerManifoldColumn;
  std::string UpperManifoldColumn;
  std::string LabelColumn;
  int32_t SymmetryWidth = 1;
  std::string QnoHeader;
  std::string HeaderPrefix;
  int32_t BlendCount = 0;
  int32_t BlendStart = -1;
  double BlendWeightSum = 0;
  TParameters& Parameters;
  TObservationArray Observations;
  int32_t CorrelationWidth = 0;
  int32_t Digits = 0;
  bool SeveralMolecules = false;
  bool SeveralLowerManifolds = false;
  bool SeveralUpperManifolds = false;
  bool ElectricFieldColumn = false;
  bool MagneticFieldColumn = false;
  bool RotationalLabels = false;
  bool HyperfineLabels = false;
  bool NormalizedIntensities = false;

protected:
  // Line positions, level energies and combination differences with
  // respect to a parameter of a manifold: the Hellmann-Feynman derivatives
  // of the levels, where the manifold's Hamiltonian is linear in it.
  void ExactColumns(TParameters& Parameters, const TColumnVector& Base,
                    std::vector<char>& Done) override;

private:
  void HandleBlend(int32_t Last, int32_t Out);
  void MoveRow(int32_t From, int32_t To);
  std::string ResidualLabel(const TObservation& O) const;
};

// The line fitter the automatic assignment reuses for many trial
// assignments: derivatives of the starting assignment, kept and restored.
class TAutoFitFitter : public TLineFitter {
public:
  TAutoFitFitter(TParameters& Parameters, TObservationArray& Observations, TMixture* Mixture,
                 double AlternateStep);
  void Reset();
  // The smallest singular value over the largest of the scaled design.
  double MakeSVD();

  TColumnVector SavedCalculated;
  TMatrix SavedDerivatives;
  TMatrix SavedNoise;
  TParameters SavedParameters;
};

namespace Fitter {

inline constexpr const char* LineFitTime = "Line Fit";

// One iteration of a line fit; returns the step's summary. OldError and
// NewError receive the weighted errors before and predicted after it.
std::string FitLines(TParameters& Parameters, TObservationArray Observations, int32_t Digits,
                     TMixture* Mixture, double AlternateStep, double& OldError, double& NewError,
                     bool Quiet);

} // namespace Fitter
