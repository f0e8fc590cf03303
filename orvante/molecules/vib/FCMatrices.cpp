// The dimensionless form of the overlap problem: the Dushinsky matrix and
// displacements scaled by the two states' frequencies into the matrices of
// the recursion, and the overlap of the two vibrational ground states.
#include <algorithm>
#include <cmath>
#include <string>

#include "lutils/Units.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "utils/MatrixOps.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace {

// Holds the flag true for one scope and puts the earlier value back on exit, exceptions included.
// Restoring m_outer instead of false lets a nested use end without clearing the flag for the outer
// one.
struct TPreparing {
  explicit TPreparing(bool& flag) : m_flag(flag), m_outer(flag) { flag = true; }
  ~TPreparing() { m_flag = m_outer; }
  bool& m_flag;
  bool m_outer;
};

std::string Sci(Extended x, int digits) {
  return FloatToStrExp(x, digits);
}

} // namespace

// Overlap tests these five pointers and throws "FCFOverlap" while any is null, so direct overlaps
// stop here until PrepareMatrices has run again. Facts, I00 and the flat copies keep their old
// contents.
void TMultidimensionalFCF::ClearMatrices() {
  TwoQMinusOne.reset();
  TwoPMinusOne.reset();
  R.reset();
  RDelta.reset();
  OneMinusPDelta.reset();
}

// Dereferences the five matrices and vectors that PrepareMatrices stores, so it can run only after
// the new ones have been moved into place.
void TMultidimensionalFCF::PrepareFacts() {
  TVibratingMolecule* mol = VibMolecule();
  const int32_t n = mol ? mol->NModes() : 0;
  Facts.assign(size_t(n), {});
  for (int32_t k = 0; k < n; ++k) {
    TModeFacts& f = Facts[size_t(k)];
    const Vib::TModeInfo& info = mol->ModeInfo[size_t(k)];
    f.Species = info.Symmetry;
    f.LIndex = info.LIndex;
    f.Degenerate = mol->IsDegenerate(info.Symmetry, 0);
    f.TotallySymmetric = info.Symmetry == 0;
    f.OmegaBra = BraState->Mode(k)->GetParameter(TVibrationalMode::pOmega);
    f.OmegaKet = KetState->Mode(k)->GetParameter(TVibrationalMode::pOmega);
    f.CommonVMax = std::max(0, std::min(BraState->Mode(k)->vMax(), KetState->Mode(k)->vMax()));
  }
  // A mode mixes with itself, with the modes of its own species and with
  // the totally symmetric modes; degenerate modes keep their l and mix
  // with nothing.
  for (int32_t k = 0; k < n; ++k) {
    // The relation is one-sided: with nondegenerate modes of species 0, 0 and 1, mode 2 gets
    // partners 0, 1 and 2, while modes 0 and 1 get only themselves and each other.
    TModeFacts& f = Facts[size_t(k)];
    if (f.Degenerate) continue;
    for (int32_t j = 0; j < n; ++j) {
      const TModeFacts& g = Facts[size_t(j)];
      if (j == k || (!g.Degenerate && (g.Species == f.Species || g.TotallySymmetric)))
        f.Partners.push_back(j);
    }
  }
  // Place values of a mixed-radix number whose last mode runs fastest: vMax of 2, 1 and 3 gives
  // bases 3, 2 and 4 and r = {24, 8, 4, 1}. r[0] is the number of level combinations; the overflow
  // test and the limit of 2^62 keep it within int64_t.
  auto radix = [&](TElectronicState* s, std::vector<int64_t>& r) {
    r.assign(size_t(n) + 1, 1);
    for (int32_t k = n; k >= 1; --k) {
      const int64_t base = int64_t(std::max(0, s->Mode(k - 1)->vMax())) + 1;
      int64_t prod;
      if (__builtin_mul_overflow(r[size_t(k)], base, &prod) || prod > (int64_t(1) << 62))
        throw EReportException(
            ReportException("Too many vibrational levels for Franck-Condon factors in "));
      r[size_t(k - 1)] = prod;
    }
  };
  radix(BraState, m_braRadix);
  radix(KetState, m_ketRadix);
  // Copies the storage in its own order. RecursionStep expects entry (k, j) at k + j n, which
  // matters for R because it is not symmetric in general.
  auto flat = [n](const TMatrix& M, std::vector<double>& out) {
    out.assign(M.Data(), M.Data() + size_t(n) * size_t(n));
  };
  flat(*R, m_flatR);
  flat(*TwoQMinusOne, m_flatQ2);
  flat(*TwoPMinusOne, m_flatP2);
  m_flatRDelta.assign(RDelta->Data(), RDelta->Data() + n);
  m_flatOneMinusPDelta.assign(OneMinusPDelta->Data(), OneMinusPDelta->Data() + n);
}

void TMultidimensionalFCF::PrepareMatrices(bool Verbose, bool SetModes, bool StateFlag) {
  TPreparing preparing(m_preparing);
  TVibratingMolecule* mol = VibMolecule();
  if (!mol || !BraState || !KetState)
    throw EReportException(ReportException("Franck-Condon states not found in "));
  BraState->PrepareMatrices(Verbose, StateFlag);
  KetState->PrepareMatrices(Verbose, StateFlag);
  const int32_t n = mol->NModes();
  PrepareDushinsky(n, Verbose, SetModes);
  TextChannel& log = Worker::Log();
  const int width = BraState->Precision + 6;
  if (Verbose) {
    Displacements->Write(log, "Mode Displacements", width, -1);
    Dushinsky->Write(log, "Dushinsky Matrix", {}, {}, width, -1);
    Dushinsky->CheckOrthogonal(log, "Dushinsky Orthogonality Check", false, mol->SmallCoefficient(),
                               true);
  }
  std::vector<double> wb(static_cast<size_t>(n)), wk(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    wb[size_t(i)] = BraState->Mode(i)->GetParameter(TVibrationalMode::pOmega);
    wk[size_t(i)] = KetState->Mode(i)->GetParameter(TVibrationalMode::pOmega);
  }
  // J scales bra rows and ket columns: q_bra = J q_ket + δ in the
  // dimensionless coordinates of each state.
  TMatrix J(n, n);
  // A bra frequency of 400 over a ket frequency of 100 doubles the Dushinsky element; the inverse
  // case halves it.
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j)
      J.SetValue(i, j,
                 wk[size_t(j - 1)] == 0
                     ? 0.0
                     : (*Dushinsky)(i, j) *
                           std::sqrt(std::fabs(wb[size_t(i - 1)] / wk[size_t(j - 1)])));
  // Q becomes the inverse of 1 + JᵀJ, whose eigenvalues are at least 1, so the inverse exists. For
  // one mode with J = 2, Q = 0.2, R = QJᵀ = 0.4 and P = JQJᵀ = 0.8.
  auto Q = Vib::TransposeTimes(J, J);
  Q->AddDiagonal(1);
  if (Verbose) Q->Write(log, "1+J Jt", {}, {}, width, -1);
  if (n > 0) MatrixOps::Invert(*Q);
  if (Verbose) Q->Write(log, "Q", {}, {}, width, -1);
  auto Jt = J.Transpose();
  auto Rm = Vib::Times(*Q, *Jt);
  if (Verbose) Rm->Write(log, "R", {}, {}, width, -1);
  auto P = Vib::Times(J, *Rm);
  if (Verbose) P->Write(log, "P", {}, {}, width, -1);
  TColumnVector delta(n);
  for (int32_t i = 1; i <= n; ++i)
    delta.SetValue(i, (*Displacements)[i] *
                          std::sqrt(std::fabs(wb[size_t(i - 1)] * Units::ReduceFrequency)));
  if (Verbose) delta.Write(log, "delta", width, -1);
  // (1-P)δ needs P itself, so it is formed before P is turned into 2P-1 in place below.
  auto Pd = Vib::Times(*P, delta);
  auto w = std::make_unique<TColumnVector>(n);
  for (int32_t i = 1; i <= n; ++i)
    w->SetValue(i, delta[i] - (*Pd)[i]);
  if (Verbose) w->Write(log, "(1-P)delta", width, -1);
  const double expArg = n > 0 ? -0.5 * delta.DotProduct(*w) : 0.0;
  double f = 1;
  for (int32_t i = 0; i < n; ++i)
    f *= wb[size_t(i)] / wk[size_t(i)];
  const double detQ = n > 0 ? MatrixOps::Determinant(*Q) : 1.0;
  // The root of f stands for |det J|, which holds when the Dushinsky matrix is orthogonal. With J
  // = 2 and f = 4 this is sqrt(2 * 2 * 0.2) = 0.894. Without modes the factor is 1 and the
  // exponent 0, so I00 = 1.
  const double preExp = std::sqrt(std::pow(2.0, n) * std::sqrt(f) * detQ);
  const Extended value = Extended(std::exp(expArg)) * preExp;
  if (Verbose)
    log.WriteLn("PreExp=" + Sci(preExp, 15) + ", ExpArg = " + Sci(expArg, 15) +
                ", I00=" + Sci(value, 18));
  I00 = double(value);
  RDelta = Vib::Times(*Rm, delta);
  if (Verbose) RDelta->Write(log, "R delta", width, -1);
  // Q is overwritten from here on; its determinant, R and P have to be taken from it first.
  Q->Scale(2);
  Q->AddDiagonal(-1);
  if (Verbose) Q->Write(log, "2Q-1", {}, {}, width, -1);
  P->Scale(2);
  P->AddDiagonal(-1);
  if (Verbose) P->Write(log, "2P-1", {}, {}, width, -1);
  TwoQMinusOne = std::move(Q);
  TwoPMinusOne = std::move(P);
  R = std::move(Rm);
  OneMinusPDelta = std::move(w);
  PrepareFacts();
}
