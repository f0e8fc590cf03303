// The contour fit: the floated parameters of the model and of the overlays
// adjusted so that the first simulation's spectrum matches the visible
// experimental spectra point by point. It needs both the fitters and the
// overlays, so it lives with the document's fit cycle rather than beside
// the line fitter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/fit/Fitter.h"
#include "utils/MatrixVec.h"

class TOverlays;
class TFitPlot;
class TExperimentalPlot;

// The display of a fit against overlays: the collection, one value per
// observation in observation order (the residuals of a contour fit, the
// sum of an overlay-sum fit) and the derivative matrix, or nullptr.
using TOnShowContour =
    std::function<void(TOverlays* Spectra, const TColumnVector& Values, const TMatrix* Deriv)>;

namespace Fitter {

// The spectra that take part, in observation order: the collection's
// ordinary display list without hidden plots and plots of other classes.
std::vector<TExperimentalPlot*> ContourSpectra(TOverlays* Overlays);

} // namespace Fitter

// Every used point of every taking-part spectrum is one observation (the
// convolution grid of one that needs convolution). CalculateAllObs returns
// observed minus calculated; both are recomputed at every stepped value,
// since the overlays' own parameters can float, and while KeepReference is
// off the values come back as changes from the stored references.
class TContourFitter : public TFitter {
public:
  TContourFitter(int32_t NPar, int32_t NObs, TMixture* Mixture, double AlternateStep);
  ~TContourFitter() override;

  bool CalculateAllObs(TColumnVector& Values) override;

  TDoubleArray CalculatedReference;
  TDoubleArray ObservedReference;
  TOverlays* Overlays = nullptr; // not owned
  std::unique_ptr<TFitPlot> FitPlot;
  bool KeepReference = false;
};

namespace Fitter {

// One iteration: survey, residuals, derivatives, weights, report and one
// applied step; returns the step's summary ("" with ResidualsOnly, where
// nothing changes). Show may be empty.
std::string FitContour(TMixture* Mixture, TOverlays* Overlays, const TOnShowContour& Show,
                       TParameters& Parameters, bool ResidualsOnly, double AlternateStep);

inline constexpr const char* ContourFitTime = "Contour Fit";

} // namespace Fitter
