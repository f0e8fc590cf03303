// "Print Matrices": the whole preparation of a Franck-Condon moment, then
// the same model in the frequency-weighted formulation over the unscaled
// Dushinsky matrix and displacements, with its own origin-band overlap as a
// check of the first.
#include <cmath>
#include <string>

#include "lutils/Units.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/node/Global.h"
#include "utils/MatrixOps.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace {

constexpr int Width = 10;

void Show(const TMatrix& M, const std::string& Title) {
  M.Write(Worker::Log(), Title, {}, {}, Width, -1);
}

void Show(const TColumnVector& v, const std::string& Title) {
  v.Write(Worker::Log(), Title, Width, -1);
}

// D1 M D2 for diagonal D1, D2 given by their diagonals.
std::unique_ptr<TMatrix> Scaled(const std::vector<double>& D1, const TMatrix& M,
                                const std::vector<double>& D2) {
  auto r = std::make_unique<TMatrix>(M);
  for (int32_t i = 1; i <= M.RowCount(); ++i)
    for (int32_t j = 1; j <= M.ColCount(); ++j)
      r->SetValue(i, j, D1[size_t(i - 1)] * M(i, j) * D2[size_t(j - 1)]);
  return r;
}

} // namespace

void TMultidimensionalFCF::PrintInfo() {
  Global::ReshowLogForm();
  PrepareMatrices(true, false, true);
  const int32_t n = VibMolecule()->NModes();
  // Γ' from the bra: its frequencies scale the rows of the Dushinsky
  // matrix in the preparation, so the two I00 agree for every model.
  auto makeGamma = [&](TElectronicState* s, std::vector<double>& g, std::vector<double>& root) {
    g.assign(size_t(n), 0);
    root.assign(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) {
      g[size_t(i)] = s->Mode(i)->GetParameter(TVibrationalMode::pOmega) * Units::ReduceFrequency;
      root[size_t(i)] = std::sqrt(g[size_t(i)]);
    }
    TMatrix G(n, n);
    G.Zero();
    for (int32_t i = 1; i <= n; ++i)
      G.SetValue(i, i, g[size_t(i - 1)]);
    return G;
  };
  std::vector<double> gp, gpRoot, g, gRoot, ones(size_t(n), 1.0);
  Show(makeGamma(BraState, gp, gpRoot), "GammaP");
  Show(makeGamma(KetState, g, gRoot), "Gamma");
  TMatrix J(*Dushinsky);
  auto Jt = J.Transpose();
  Show(*Jt, "Jt");
  auto JtGp = Scaled(ones, *Jt, gp);
  Show(*JtGp, "S = Jt GammaP");
  auto S = Vib::Times(*JtGp, J);
  for (int32_t i = 1; i <= n; ++i)
    S->SetValue(i, i, (*S)(i, i) + g[size_t(i - 1)]);
  Show(*S, "S = Jt GammaP J + Gamma");
  double p = 1;
  for (int32_t i = 0; i < n; ++i)
    p *= g[size_t(i)] * gp[size_t(i)];
  const double detJS = n > 0 ? MatrixOps::Determinant(*Vib::Times(J, *S)) : 1.0;
  const double preExp = std::sqrt(std::pow(2.0, n) * std::fabs(std::sqrt(p) / detJS));
  if (n > 0) MatrixOps::Invert(*S);
  Show(*S, "S^-1 = (Jt GammaP J + Gamma)^-1");
  auto X = Vib::Times(*Vib::Times(J, *S), *Jt);
  Show(*X, "J S^-1 Jt");
  auto Y = Scaled(gp, *X, ones);
  Y->AddDiagonal(-1);
  Show(*Y, "GammaP J S^-1 Jt - 1");
  auto Z = Scaled(ones, *Y, gp);
  Show(*Z, "(GammaP J S^-1 Jt - 1)GammaP");
  const TColumnVector& K = *Displacements;
  const double expArg = n > 0 ? 0.5 * K.DotProduct(*Vib::Times(*Z, K)) : 0.0;
  Worker::Log().WriteLn("PreExp=" + FloatToStr(preExp) + ", ExpArg=" + FloatToStr(expArg) +
                        ", I00=" + FloatToStr(Extended(std::exp(expArg)) * preExp));
  auto A = Scaled(gpRoot, *X, gpRoot);
  A->Scale(2);
  A->AddDiagonal(-1);
  Show(*A, "A");
  // B = 1 - J S^-1 Jᵀ Γ'.
  auto B = Scaled(ones, *X, gp);
  B->Scale(-1);
  B->AddDiagonal(1);
  auto b = Vib::Times(*Scaled(gRoot, *B, ones), K);
  b->Scale(2);
  Show(*b, "b=");
  auto C = Scaled(gRoot, *S, gRoot);
  C->Scale(2);
  C->AddDiagonal(-1);
  Show(*C, "C");
  auto SJt = Vib::Times(*S, *Jt);
  auto d = Vib::Times(*Scaled(gRoot, *SJt, gp), K);
  d->Scale(-2);
  Show(*d, "d=");
  Show(*Scaled(gRoot, *SJt, gpRoot), "E");
}
