// Fits of the model to observations: the model value of one observation,
// the pruning of a model to the states a set of observations uses, and the
// shared least-squares step with its report. Subclasses of TFitter supply
// only the calculation of every observation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h" // the seam Fitter::CalculateObs
#include "orvante/engine/Observation.h"
#include "utils/MathSup.h"
#include "utils/MatrixVec.h"

namespace Fitter {

// The model value of Obs taken as Kind; true when one was obtained. Writes
// the found level indexes (and a symmetry found by search) into Obs. With
// MakeLabel, ObsLabel receives the text of the assignment. AsReturned uses
// the eigenvalue blocks as the manifolds return them. Upper and Lower
// receive the blocks, Line the calculated line of a line strength. Callable
// from worker threads: it writes only Obs, its outputs and locals.
bool CalculateObsEx(TObservation& Obs, double& Value, std::string& ObsLabel, bool MakeLabel,
                    TObsType Kind, TEigenvalues*& Upper, TEigenvalues*& Lower, TLine& Line,
                    bool AsReturned);
// CalculateObs(Obs, Value, ObsLabel, MakeLabel, Kind, AsReturned), the same
// without blocks and line, is the seam declared with the worker jobs
// (orvante/engine/OVWork.h); Init installs the routine below in it.
bool DoCalculateObs(TObservation& Obs, double& Value, std::string& ObsLabel, bool MakeLabel,
                    TObsType Kind, bool AsReturned);
// The colour an observation is drawn in: its own, else its lower level's
// state's, else (with UpperToo or a kind that has one) its upper level's,
// else 0 (black).
int32_t FindObservationColour(const TObservation& Obs, bool UpperToo);
// Frees every state (and what is linked to it) that no observation uses,
// then empty molecules and species. "Observation not found" when one cannot
// be calculated; nothing is then deleted.
void DeleteUnusedStates(TMixture* Mixture, const std::vector<TObservation>& Observations);

// Start-up: installs CalculateObs.
void Init();

inline constexpr const char* DerivativesTime = "Derivatives of Observations";
inline constexpr const char* LeastSquaresTime = "Least Squares";
inline constexpr const char* ApplyParametersTime = "Apply Parameters";

} // namespace Fitter

// One linear step of a non-linear least-squares fit of the floated
// parameters of a mixture: the derivatives (exact where a subclass can give
// them, forward differences otherwise), the solve by SVD or QR, the report
// on the calling thread's log, and the update of the parameter list and the
// model (reverted when the model rejects it). A parameter the observations
// do not determine is named and left as it is.
//
// Sign convention: Derivatives holds minus d(calc)/d(p) and Residuals
// calc - obs; the solver is handed both with their signs flipped, which is
// the same step.
class TFitter {
public:
  // "No observations" when NObs <= 0 < NPar; "More parameters (%d) than
  // observations (%d)" when NObs < NPar.
  TFitter(int32_t NPar, int32_t NObs, TMixture* Mixture, double AlternateStep);
  virtual ~TFitter();
  TFitter(const TFitter&) = delete;
  TFitter& operator=(const TFitter&) = delete;

  // The SVD matrices and the parameter scale follow the mixture's settings.
  void SetupMatrices();
  void AddAlternateFitter();
  // Derivatives of every observation: the columns ExactColumns gives, forward
  // differences for the rest (and for every column of an alternate fitter).
  // Base (default Residuals) holds the calculated values at the unstepped
  // parameters.
  void CalculateDerivatives(TParameters& Parameters, TColumnVector* Base = nullptr);
  // The value a parameter is stepped to for its forward difference; the
  // increment error when its increment is too small for its value.
  static double SteppedValue(const TParameter& Parameter);
  // One step with its report; returns the summary. Apply writes the results
  // into the list and the model; Quiet writes no report.
  virtual std::string DoLeastSq(TParameters& Parameters, int32_t Digits, bool Apply, bool Quiet);
  // Every observation's calculated value for the current parameters into
  // Values (1-based); false when any cannot be calculated.
  virtual bool CalculateAllObs(TColumnVector& Values) = 0;
  void ApplyParameters(TParameters& Parameters, bool StoreCorrelations);
  void ShowSVD(const TParameters& Parameters);
  // The parameters (1-based) the observations do not determine: a column no
  // larger than its own rounding (judged unscaled, where the scaling to unit
  // length would make rounding look like information), then, among the
  // rest scaled to unit length, the last parameter that takes part in each
  // combination whose singular value is within the rounding.
  std::vector<int32_t> FindUndetermined() const;

  int32_t NObs = 0;
  int32_t NPar = 0;
  TMatrix Derivatives;     // NObs x NPar
  TMatrix DerivativeNoise; // NObs x NPar: a bound of each derivative's rounding
  TColumnVector Residuals; // calculated values, then calc - obs
  TColumnVector ObsStdDev; // weights; also the work vector at a stepped parameter
  double InitialError = 0;
  double PredictedError = 0;
  double InitialUnweightedError = 0;
  double PredictedUnweightedError = 0;
  TColumnVector NewValues;                       // sized by the first step
  TColumnVector ParameterStdDev;                 // sized by the first step
  TMatrix Correlation;                           // sized by the first step
  std::unique_ptr<TMatrix> SingularVectors;      // SVD fits only; row i the i-th vector
  std::unique_ptr<TColumnVector> SingularValues; // SVD fits only
  TDoubleArrayArray ObsCorrelations;             // row i: with earlier observations
  std::unique_ptr<TColumnVector> ParameterScale; // only with ScaledParameters
  double AlternateStep = 0;
  std::unique_ptr<TFitter> Alternate;
  TMixture* Mixture = nullptr; // not owned
  int32_t NotFloated = 0;      // singular values the last step discarded
  bool SubtractBase = true;
  bool Weighted = true;
  // Off: forward differences for every column (a comparison, a benchmark).
  bool UseExactDerivatives = true;
  // Off: a quiet step returns no summary (a search of many trial fits that
  // never reads it).
  bool QuietSummary = true;
  // Columns (1-based) the last step found undetermined and left unchanged.
  std::vector<int32_t> Undetermined;

protected:
  // Fills the columns of Derivatives and DerivativeNoise it can give
  // exactly, marking them in Done (one flag per parameter); the rest are
  // taken by forward differences. Base holds the calculated values at the
  // parameters' values, where the parameters are again when it returns,
  // also when it raises.
  virtual void ExactColumns(TParameters& Parameters, const TColumnVector& Base,
                            std::vector<char>& Done) {
    (void)Parameters;
    (void)Base;
    (void)Done;
  }
  // The alternate fitter's own construction: no checks of the mixture.
  struct TAlternateTag {};
  TFitter(TAlternateTag, int32_t NPar, int32_t NObs, TMixture* Mixture);
};
