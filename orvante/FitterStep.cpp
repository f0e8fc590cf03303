/*
 * Apart from the destructor, only the constructor taking TAlternateTag completes: it records the
 * two sizes and the mixture. The other constructor and the setup, derivative, least-squares,
 * parameter and SVD calls raise Mixture::NotYet whatever their arguments.
 */
#include "orvante/Fitter.h"

TFitter::TFitter(int32_t NPar, int32_t NObs, TMixture* Mixture, double AlternateStep)
    : NObs(NObs), NPar(NPar), AlternateStep(AlternateStep), Mixture(Mixture) {
  throw ::Mixture::NotYet();
}
TFitter::TFitter(TAlternateTag, int32_t NPar, int32_t NObs, TMixture* Mixture)
    : NObs(NObs), NPar(NPar), Mixture(Mixture) {}
TFitter::~TFitter() = default;
void TFitter::SetupMatrices() { throw ::Mixture::NotYet(); }
void TFitter::AddAlternateFitter() { throw ::Mixture::NotYet(); }
void TFitter::CalculateDerivatives(TParameters&, TColumnVector*) { throw ::Mixture::NotYet(); }
std::string TFitter::DoLeastSq(TParameters&, int32_t, bool, bool) { throw ::Mixture::NotYet(); }
void TFitter::ApplyParameters(TParameters&, bool) { throw ::Mixture::NotYet(); }
void TFitter::ShowSVD(const TParameters&) { throw ::Mixture::NotYet(); }
