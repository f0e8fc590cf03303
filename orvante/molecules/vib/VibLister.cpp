// The manifold's "Show Rotational Constants": every vibrational level with
// the six components of its effective rotational-constant tensor, built
// from the operators q_i and q_i q_j weighted by the inertial derivatives
// and the Coriolis operators q_i p_j taken to second order.
#include "orvante/molecules/vib/VibLister.h"

#include <cmath>

#include "lutils/Units.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Progress.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "orvante/node/Global.h"
#include "utils/ComplexMatrix.h"
#include "utils/MathSup.h"

namespace {

// Tabulates six rotational-constant components for each vibrational level. For each block
// PrepareExtraInfo starts from the constants of the electronic states, adds the q_i and q_i q_j
// terms and transforms the sums to the eigenvectors; SecondOrder then adds the Coriolis terms,
// first within the block and then, through CrossBlocks, from the others. One operator per
// electronic state is reused for all of these terms by changing its powers, kind and value, so
// each change of power or kind must be undone before the next term. ShowExtraInfo prints what
// PrepareExtraInfo left in Constants, Valid and Notes.
constexpr char Ax[] = {'x', 'y', 'z'};

void SetPowerQuietly(TVibrationalPerturbation* p, int32_t mode, int32_t power) {
  p->ModifySetting(p->PowerSetting(mode), power, false, false);
}
void AddPowerQuietly(TVibrationalPerturbation* p, int32_t mode, int32_t delta) {
  // The change is relative, so adding the opposite delta later restores the power.
  SetPowerQuietly(p, mode, p->Power(mode) + delta);
}
void SetValueQuietly(TVibrationalPerturbation* p, double v) {
  p->ModifyParameter(TPerturbation::pValue, v, false, false);
}
void SetOpQuietly(TVibrationalPerturbation* p, Vib::TVibrationalOperator op) {
  p->ModifySetting(TVibrationalPerturbation::sOp, int32_t(op), false, false);
}

} // namespace

// ---------------------------------------------------------------------------
// TVibrationalManifold

void TVibrationalManifold::AddHandlers() {
  TManifold::AddHandlers();
  AddHandler("Show Rotational Constants", "Tabuate Rotational Constants for each level",
             [this] { ShowRotationalConstants(); });
}

void TVibrationalManifold::ShowRotationalConstants() {
  Global::ReshowLogForm();
  TRotationalConstantsLister L(this);
  L.ShowManifold(this, nullptr, true, -1, -1, -1, 1);
}

// ---------------------------------------------------------------------------
// TRotationalConstantsLister

TRotationalConstantsLister::TRotationalConstantsLister(TVibrationalManifold* Manifold)
    : TLevelLister('?', 1.7e308, false, false, false, Manifold) {
  Molecule = dynamic_cast<TVibratingMolecule*>(Manifold->Owner());
  if (!Molecule) throw EInvalidCast("Invalid class typecast");
  Molecule->CheckProperties();
  for (int32_t i = 0; i < Manifold->Count(); ++i)
    if (auto* s = dynamic_cast<TElectronicState*>(Manifold->GetItem(i)); s && !s->Destroying()) {
      // Each operator acts within one state, with the same bra and ket. Its place in Operators is
      // also the index into m_w and m_omega.
      Operators.push_back(TVibrationalPerturbation::CreateUnowned(s, s));
      SetOpQuietly(Operators.back().get(), Vib::TVibrationalOperator::q);
    }
  MatrixWidth = 10;
}

TRotationalConstantsLister::~TRotationalConstantsLister() = default;

int32_t TRotationalConstantsLister::Precision() const {
  return Mixture ? Mixture->Precision() : 6;
}

void TRotationalConstantsLister::ShowExtraHeader() {
  // The order is xx, yx, yy, zx, zy, zz, and ShowExtraInfo and SecondOrder rely on it. Two letters
  // and Precision() + 6 blanks make the same width, Precision() + 8, as the columns of numbers.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b <= a; ++b)
      Out->Write(std::string{Ax[a], Ax[b]} + std::string(size_t(Precision() + 6), ' '));
  TLevelLister::ShowExtraHeader();
}

void TRotationalConstantsLister::ShowExtraInfo(TEigenvalues* E, int32_t n) {
  const int32_t w = Precision() + 8;
  for (size_t k = 0; k < 6; ++k) {
    // An empty list means that no second-order term touched this component, so its constant is
    // printed. A 0 marks a level whose sum would be incomplete, and a dash padded to the full
    // column width takes its place.
    if (!Valid[k].empty() && Valid[k][size_t(n)] == 0) {
      Out->Write(std::string(size_t(std::max(0, w - 4)), ' ') + "   -");
    } else if (Constants[k]) {
      Out->Write(MathSup::DToSMA(Constants[k]->GetValue(n), w, -1));
    }
  }
  TLevelLister::ShowExtraInfo(E, n);
  if (size_t(n) < Notes.size() && !Notes[size_t(n)].empty()) Out->WriteLn(Notes[size_t(n)]);
}

bool TRotationalConstantsLister::HandlePerturbation(TEigenvalues* E, TVibrationalPerturbation* s,
                                                    TComplexMatrix& W, const std::string& Title) {
  const double small = Molecule->SmallCoefficient();
  const int32_t added = E->AddPerturbation(W, s, TMatElemType::meHrot, nullptr, small);
  if (added > 0 && Mixture && int32_t(Mixture->GetPrintLevel()) >= 11) {
    // The elements are computed again into a matrix of their own, so that the printout shows this
    // operator alone whatever W already holds.
    TComplexMatrix one(E->NBasis, E->NBasis, cmReal);
    E->AddPerturbation(one, s, TMatElemType::meHrot, nullptr, small);
    E->ShowBasisMatrix(&one, Title + " " + s->GetName(), 0, MatrixWidth);
  }
  return added > 0;
}

void TRotationalConstantsLister::PrepareExtraInfo(TEigenvalues* E) {
  const int32_t N = E->NBasis;
  // Levels are numbered from 1, so entry 0 is unused. The results of the previous block are
  // cleared before the early return, and an empty block therefore shows nothing left over.
  Notes.assign(size_t(std::max(N, 0)) + 1, std::string());
  for (auto& v : Valid)
    v.clear();
  for (auto& c : Constants)
    c.reset();
  if (N <= 0) return;
  const int32_t nModes = Molecule->NModes();
  const bool print10 = Mixture && int32_t(Mixture->GetPrintLevel()) >= 10;
  const TEnergyUnits units = Mixture ? Mixture->GetEUnits() : TResonanceUnits::cm1;
  auto toCm1 = [units](double x) { return double(Units::Convert(x, units, TResonanceUnits::cm1)); };
  const double K1 = (Units::HCross * Units::HCross / Units::Cm1ToJ * Units::GammaMHalf) /
                    std::pow(std::sqrt(Units::AmuAngstoms2ToSI), 3);
  const double K2 =
      std::pow(Units::GammaMHalf * Units::HCross / Units::AmuAngstoms2ToSI, 2) / Units::Cm1ToJ;
  // Degenerate modes are refused before any matrix is built, so the code below can treat each mode
  // as having a single coordinate without l.
  for (int32_t i = 0; i < nModes; ++i)
    if (Molecule->ModeInfo.at(size_t(i)).LIndex >= 0) throw Mixture::NotYet();
  // A mode without a frequency has no dimensionless coordinate: its terms
  // are left out, and the listing says so once.
  m_w.assign(Operators.size(), {});
  m_omega.assign(Operators.size(), {});
  auto& w = m_w;
  auto& omega = m_omega;
  bool zero = false;
  for (size_t s = 0; s < Operators.size(); ++s) {
    auto* st = static_cast<TElectronicState*>(Operators[s]->BraState);
    for (int32_t i = 0; i < nModes; ++i) {
      omega[s].push_back(st->Mode(i)->GetParameter(TVibrationalMode::pOmega));
      w[s].push_back(toCm1(omega[s].back()));
      zero = zero || w[s].back() == 0;
    }
  }
  // PrepareExtraInfo runs once per block; the flag keeps the message from being repeated for each
  // of them.
  if (zero && !m_zeroFrequencyReported) {
    m_zeroFrequencyReported = true;
    Out->WriteLn("Modes with zero frequency are left out of the rotational constants");
  }
  std::array<std::unique_ptr<TComplexMatrix>, 3> M;
  Progress::TStage stage("Rotational Constants",
                         9 + 6 * nModes * nModes * int32_t(Operators.size()));
  int32_t step = 0;
  // The operator matrices do not depend on the axes: each is made once with
  // a unit value and added to every component with its coefficient.
  std::array<std::unique_ptr<TComplexMatrix>, 6> W;
  std::array<std::pair<int, int>, 6> axes;
  {
    int c = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b <= a; ++b, ++c) {
        axes[size_t(c)] = {a, b};
        W[size_t(c)] = std::make_unique<TComplexMatrix>(N, N, cmReal);
        // Only the diagonal components start with a value: each basis function receives the
        // constant of its own electronic state for that axis.
        if (a == b)
          for (int32_t k = 1; k <= N; ++k)
            W[size_t(c)]->SetRe(
                k, k, static_cast<TElectronicState*>(E->Basis[size_t(k)]->State)->B[size_t(a)]);
      }
  }
  std::unique_ptr<TComplexMatrix> T;
  auto fill = [&](TVibrationalPerturbation* s) {
    T = std::make_unique<TComplexMatrix>(N, N, cmReal);
    // CrossBlocks leaves its own value in the operator, so the unit value is set again each time.
    // The result is false if no element was added, and the caller then skips the scaling.
    SetValueQuietly(s, 1);
    return HandlePerturbation(E, s, *T, "");
  };
  auto addScaled = [N](TComplexMatrix& To, const TComplexMatrix& From, double v) {
    // Two real matrices are added as flat arrays, which requires both to be N by N. Otherwise the
    // elements are added one by one, leaving out zeros.
    if (To.Mode() == cmReal && From.Mode() == cmReal) {
      double* t = To.Data();
      const double* f = From.Data();
      for (size_t k = 0, n = size_t(N) * size_t(N); k < n; ++k)
        t[k] += v * f[k];
      return;
    }
    for (int32_t j = 1; j <= N; ++j)
      for (int32_t i = 1; i <= N; ++i) {
        const Complex z = From.GetValue(i, j);
        if (z.Re == 0 && z.Im == 0) continue;
        const Complex o = To.GetValue(i, j);
        To.AutoSetValue(i, j, Complex(o.Re + v * z.Re, o.Im + v * z.Im));
      }
  };
  for (size_t so = 0; so < Operators.size(); ++so) {
    TVibrationalPerturbation* s = Operators[so].get();
    auto* S = static_cast<TElectronicState*>(s->BraState);
    const auto& I = S->I;
    const bool haveDerivatives = size_t(nModes) <= S->InertialDerivatives.size();
    auto axesOK = [&](int a, int b) {
      // The coefficients divide by these moments, so an axis whose moment is practically zero, as
      // along a linear molecule, is left out.
      return I[size_t(a)] > ZMatrix::LINEARTEST && I[size_t(b)] > ZMatrix::LINEARTEST;
    };
    // The coefficient of q_i q_j in component (a, b).
    auto second = [&](int32_t i, int32_t j, int a, int b) {
      const auto& di = S->InertialDerivatives[size_t(i)];
      const auto& dj = S->InertialDerivatives[size_t(j)];
      double sum = 0;
      for (int cc = 0; cc < 3; ++cc)
        if (I[size_t(cc)] > ZMatrix::LINEARTEST)
          sum += 3 * di[size_t(a)][size_t(cc)] * dj[size_t(b)][size_t(cc)] / I[size_t(cc)];
      return K2 * sum /
             (8 * I[size_t(a)] * I[size_t(b)] * std::sqrt(w[so][size_t(i)] * w[so][size_t(j)]));
    };
    for (int32_t i = 0; i < nModes; ++i) {
      // The power stays raised during the inner loop over j, where a second step gives q_i q_j, or
      // q_i squared if j equals i. It is taken back at the end of the outer loop.
      AddPowerQuietly(s, i, 1);
      const double wi = w[so][size_t(i)];
      if (haveDerivatives && wi != 0 && fill(s))
        for (size_t c = 0; c < 6; ++c) {
          const auto [a, b] = axes[c];
          if (!axesOK(a, b)) continue;
          // The sign is negative because a larger moment of inertia means a smaller rotational
          // constant.
          const double coef = -K1 * S->InertialDerivatives[size_t(i)][size_t(a)][size_t(b)] /
                              std::sqrt(wi) / I[size_t(a)] / I[size_t(b)] / 2;
          if (coef != 0) addScaled(*W[c], *T, coef);
        }
      for (int32_t j = 0; j < nModes; ++j) {
        Progress::SetProgress(step += 6, 0, true);
        AddPowerQuietly(s, j, 1);
        const double wj = w[so][size_t(j)];
        // q_i q_j = q_j q_i: one matrix for both orders.
        if (j >= i && haveDerivatives && wi != 0 && wj != 0 && fill(s))
          for (size_t c = 0; c < 6; ++c) {
            const auto [a, b] = axes[c];
            if (!axesOK(a, b)) continue;
            // Since one matrix serves both orders, their two coefficients are added. For i = j
            // there is only one order, and counting it twice would double the term.
            const double coef = second(i, j, a, b) + (i != j ? second(j, i, a, b) : 0);
            if (coef != 0) addScaled(*W[c], *T, coef);
          }
        if (j != i) {
          std::array<double, 3> value{};
          // The operator matrix is the same for the three axes, so their coefficients are
          // collected first and the matrix is built only if one of them is not 0.
          for (int a = 0; a < 3; ++a)
            value[size_t(a)] = CoriolisValue(so, a, i, j);
          if (value[0] != 0 || value[1] != 0 || value[2] != 0) {
            SetOpQuietly(s, Vib::TVibrationalOperator::qp);
            // Both powers are 1 at this point, so -2 leaves -1 for i and 1 for j, the same setting
            // that CrossBlocks makes from zero. Adding 2 afterwards restores q_i q_j for the steps
            // that follow.
            AddPowerQuietly(s, i, -2); // q_i p_j
            if (fill(s))
              for (int a = 0; a < 3; ++a) {
                if (value[size_t(a)] == 0) continue;
                // Created at the first contribution; an axis without Coriolis terms keeps a null
                // pointer and is passed over below.
                if (!M[size_t(a)]) M[size_t(a)] = std::make_unique<TComplexMatrix>(N, N, cmReal);
                addScaled(*M[size_t(a)], *T, value[size_t(a)]);
              }
            AddPowerQuietly(s, i, 2);
            SetOpQuietly(s, Vib::TVibrationalOperator::q);
          }
        }
        AddPowerQuietly(s, j, -1);
      }
      AddPowerQuietly(s, i, -1);
    }
  }
  T.reset();
  for (size_t c = 0; c < 6; ++c) {
    const auto [a, b] = axes[c];
    if (print10) E->ShowBasisMatrix(W[c].get(), std::string{Ax[a], Ax[b]}, 0, MatrixWidth);
    // This gives the first-order values. It must come before SecondOrder, which adds its sums to
    // Constants.
    Constants[c] = E->Transform(*W[c]);
    W[c].reset();
  }
  for (int a = 0; a < 3; ++a) {
    if (!M[size_t(a)]) continue;
    const std::string title = std::string("mu_") + Ax[a] + Ax[a] + " pi_" + Ax[a];
    if (print10) E->ShowBasisMatrix(M[size_t(a)].get(), title, 0, MatrixWidth);
    // Into the eigenvector basis: V^H M V.
    E->Multiply(*M[size_t(a)]);
    M[size_t(a)]->PostMultiply(*E->Vectors);
    if (print10) E->ShowBasisMatrix(M[size_t(a)].get(), title + " Transformed", 0, MatrixWidth);
    SecondOrder(E, a, a, M[size_t(a)].get(), M[size_t(a)].get(), nullptr);
  }
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < a; ++b)
      if (M[size_t(a)] && M[size_t(b)])
        SecondOrder(E, a, b, M[size_t(a)].get(), M[size_t(b)].get(), nullptr);
  CrossBlocks(E);
}

double TRotationalConstantsLister::CoriolisValue(size_t so, int a, int32_t i, int32_t j) const {
  auto* S = static_cast<TElectronicState*>(Operators[so]->BraState);
  const TMatrix* z = S->Zeta[size_t(a)].get();
  const int32_t nModes = Molecule->NModes();
  // A frequency of zero is turned away before the division below, and modes not covered by the
  // matrix of this axis give 0 as well.
  if (!z || z->RowCount() < nModes || m_w[so][size_t(i)] == 0 || m_w[so][size_t(j)] == 0) return 0;
  // The matrix counts from 1, hence i + 1 and j + 1. With B = 2, an element of 0.5 and frequencies
  // of 400 for i and 1600 for j, the value is -2 * 2 * 0.5 * 2 = -4. With i and j exchanged the
  // root is ½, so both orders are needed.
  const double value = -2 * S->B[size_t(a)] * (*z)(i + 1, j + 1) *
                       std::sqrt(m_omega[so][size_t(j)] / m_omega[so][size_t(i)]);
  return std::fabs(value) > Molecule->SmallCoefficient() ? value : 0;
}

void TRotationalConstantsLister::CrossBlocks(TEigenvalues* E) {
  // A Coriolis operator has the species of a rotation: in a molecule with
  // symmetry it joins each level to levels of other blocks, whose terms
  // belong to the same second-order sums.
  TManifold* man = E->Manifold;
  const int32_t N = E->NBasis, nModes = Molecule->NModes();
  // With a single symmetry there is no other block to join.
  if (!man || man->NSym() < 2 || nModes == 0) return;
  for (int32_t k = 0; k < man->NSym(); ++k) {
    if (k == E->Symmetry) continue;
    TEigenvalues* E2 =
        man->Eigenvalues(E->J, k, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField, true,
                         TPrintLevel::plNone, nullptr, true, 0, true);
    // Without functions or eigenvectors the other block cannot be transformed, so it contributes
    // nothing.
    if (!E2 || E2->NBasis <= 0 || !E2->Vectors) continue;
    const int32_t N2 = E2->NBasis;
    std::array<std::unique_ptr<TComplexMatrix>, 3> C;
    for (int a = 0; a < 3; ++a)
      for (size_t so = 0; so < Operators.size(); ++so) {
        TVibrationalPerturbation* s = Operators[so].get();
        for (int32_t i = 0; i < nModes; ++i)
          for (int32_t j = 0; j < nModes; ++j) {
            const double value = CoriolisValue(so, a, i, j);
            if (value == 0 || i == j) continue;
            SetOpQuietly(s, Vib::TVibrationalOperator::qp);
            // Unlike in PrepareExtraInfo, the operator carries the full coefficient here and the
            // elements are added to C without further scaling.
            SetValueQuietly(s, value);
            AddPowerQuietly(s, i, -1);
            AddPowerQuietly(s, j, 1);
            for (int32_t n = 1; n <= N; ++n) {
              TBasisState* bn = E->Basis[size_t(n)];
              for (int32_t m = 1; m <= N2; ++m) {
                TBasisState* bm = E2->Basis[size_t(m)];
                if (!s->Connects(bn->State, bm->State)) continue;
                const Complex v = s->MatrixElement(bn, bm, TMatElemType::meHrot);
                if (MathSup::IsZero(v, Molecule->SmallCoefficient())) continue;
                // The rows are functions of this block and the columns those of the other, so the
                // matrix is in general not square.
                if (!C[size_t(a)]) C[size_t(a)] = std::make_unique<TComplexMatrix>(N, N2, cmReal);
                const Complex old = C[size_t(a)]->GetValue(n, m);
                C[size_t(a)]->AutoSetValue(n, m, Complex(old.Re + v.Re, old.Im + v.Im));
              }
            }
            AddPowerQuietly(s, j, -1);
            AddPowerQuietly(s, i, 1);
            SetOpQuietly(s, Vib::TVibrationalOperator::q);
          }
      }
    for (auto& c : C)
      if (c) {
        // The left side is transformed with the eigenvectors of this block and the right side with
        // those of the other, so that C(n, m) joins level n here to level m there.
        E->Multiply(*c);
        c->PostMultiply(*E2->Vectors);
      }
    for (int a = 0; a < 3; ++a) {
      if (C[size_t(a)]) SecondOrder(E, a, a, C[size_t(a)].get(), C[size_t(a)].get(), E2);
      for (int b = 0; b < a; ++b)
        if (C[size_t(a)] && C[size_t(b)])
          SecondOrder(E, a, b, C[size_t(a)].get(), C[size_t(b)].get(), E2);
    }
  }
}

void TRotationalConstantsLister::SecondOrder(TEigenvalues* E, int a, int b,
                                             const TComplexMatrix* Ma, const TComplexMatrix* Mb,
                                             TEigenvalues* E2) {
  const int32_t N = E->NBasis;
  // The place of (a, b) in the order of the header: a = 2 and b = 1 give 2 * 3 / 2 + 1 = 4, the zy
  // column. It holds for b <= a, as in the calls above.
  const size_t c = size_t(a * (a + 1) / 2 + b);
  const TEnergyUnits units = Mixture ? Mixture->GetEUnits() : TResonanceUnits::cm1;
  // The elements are in cm-1: so are the energy differences they are
  // divided by and compared with, whatever the project's unit.
  TEigenvalues* F = E2 ? E2 : E;
  const int32_t NF = F->NBasis;
  std::vector<double> e(size_t(N) + 1), e2(size_t(NF) + 1);
  for (int32_t n = 1; n <= N; ++n)
    e[size_t(n)] = double(Units::Convert(E->GetEnergy(n), units, TResonanceUnits::cm1));
  for (int32_t m = 1; m <= NF; ++m)
    e2[size_t(m)] = double(Units::Convert(F->GetEnergy(m), units, TResonanceUnits::cm1));
  // Filled at the first call for a component only, so that later calls for other blocks keep the
  // levels already marked.
  if (Valid[c].empty()) Valid[c].assign(size_t(N) + 1, 1);
  for (int32_t n = 1; n <= N; ++n) {
    auto* f = static_cast<TVibrationalBasisState*>(E->GetDominantBasisState(n));
    auto* st = static_cast<TElectronicState*>(f->State);
    bool top = false;
    // A level whose dominant function has a mode at its highest v lacks the partners with one
    // quantum more. Its sum would be cut short, so the level is marked and passed over.
    for (int32_t i = 0; i < Molecule->NModes() && !top; ++i)
      top = f->Qnos[size_t(i)] >= st->Mode(i)->vMax();
    if (top) {
      Valid[c][size_t(n)] = 0;
      continue;
    }
    // The diagonal element is the first-order part of the operator. It is taken just for a == b
    // within the level's own block, so the calls for other blocks do not add it again.
    double sum = a == b && !E2 ? Ma->GetValue(n, n).Re : 0;
    for (int32_t m = 1; m <= NF; ++m) {
      // A level is not its own partner. Across blocks the same number means a different level, so
      // nothing is left out there.
      if (m == n && !E2) continue;
      // Across blocks the element back is the conjugate of the one there.
      const Complex back = E2 ? Mb->GetValue(n, m).Conjg() : Mb->GetValue(m, n);
      const double x = a == b ? Ma->GetSqrMod(n, m) : Ma->GetValue(n, m).Times(back).Modulus();
      if (x == 0) continue;
      const double dE = e[size_t(n)] - e2[size_t(m)];
      // Levels within 1 cm-1 of each other are too close for second-order theory: x = 0.5 over a
      // difference of 0.1 would add 5. Such terms are left out of the sum and listed in the
      // level's note.
      if (std::fabs(dE) > 1) {
        sum += x / dE;
      } else {
        std::string& note = Notes[size_t(n)];
        if (note.empty()) note = "Excluded Terms:";
        note += std::string(" ") + Ax[a] + Ax[b] + " Matrix Element=" + FloatToStr(x) +
                ",Delta E=" + FloatToStr(dE);
      }
    }
    // Added to what is already there, so the first-order value and the sums from the different
    // blocks build up in the same entry.
    Constants[c]->SetValue(n, Constants[c]->GetValue(n) + sum);
  }
}
