// The constants an electronic state predicts from its normal coordinates:
// Coriolis zetas, inertial derivatives, the quartic centrifugal constants
// with their A- and S-reduced forms in the six representations, the
// vibrational dependence of the rotational constants, the zero-point
// constants and the inertial defect, as calculated parameters of the state
// and of each mode.
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "utils/MathSup.h"
#include "utils/Worker.h"

namespace {

constexpr char Ax[] = {'x', 'y', 'z'};
constexpr const char* RepNames[] = {"Ir", "Il", "IIr", "IIl", "IIIr", "IIIl"};
// Entry k names element 6 + k of MakeCD's result, and entry k of SNames element 11 + k. Only the
// case of the first letter tells DeltaJ from deltaJ.
constexpr const char* ANames[] = {"DeltaJ", "DeltaJK", "DeltaK", "deltaJ", "deltaK"};
constexpr const char* SNames[] = {"DJ", "DJK", "DK", "d1", "d2"};

// The fixed part of the table, in order, for the entries a preparation
// does not reach.
const std::array<std::string, TElectronicState::NFixedCalculatedParameters>& FixedNames() {
  // Values and names are matched by position alone, so this order must follow that of the ACP
  // calls. The steps give 6 + 36 + 3 + 60 + 7 = 112 names, and the array must have room for them
  // all.
  static const auto names = [] {
    std::array<std::string, TElectronicState::NFixedCalculatedParameters> n;
    size_t k = 0;
    for (int a = 0; a < 3; ++a) {
      n[k++] = std::string("I") + Ax[a] + Ax[a];
      n[k++] = std::string("B") + Ax[a];
    }
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b <= a; ++b)
        for (int c = 0; c < 3; ++c)
          for (int d = 0; d <= c; ++d)
            n[k++] = std::string("tau") + Ax[a] + Ax[b] + Ax[c] + Ax[d];
    for (const char* p : {"taupxy", "taupxz", "taupyz"})
      n[k++] = p;
    for (const char* r : RepNames) {
      for (const char* a : ANames)
        n[k++] = std::string(a) + "[" + r + "]";
      for (const char* s : SNames)
        n[k++] = std::string(s) + "[" + r + "]";
    }
    for (int a = 0; a < 3; ++a) {
      n[k++] = std::string("alpha") + Ax[a];
      n[k++] = std::string("B") + Ax[a] + "0";
    }
    n[k++] = "Delta0";
    return n;
  }();
  return names;
}

double NucleusXYZ(const TElectronicState* s, int32_t n, int c) {
  auto* m = dynamic_cast<TMolecularNucleus*>(s->Nuclei.at(size_t(n)));
  return m ? m->GetParameter(TMolecularNucleus::px + c) : 0;
}

ZMatrix::TXYZ PositionOf(const TElectronicState* s, int32_t n) {
  return {NucleusXYZ(s, n, 0), NucleusXYZ(s, n, 1), NucleusXYZ(s, n, 2)};
}

std::string Fixed(double x, int width, int decimals) {
  return MathSup::DToSMA(x, width, decimals);
}

} // namespace

// Appends to the fixed table at CalcCount. The order of the calls sets a parameter's number, so a
// new or moved call needs the same change in FixedNames.
void TElectronicState::ACP(double Value, const std::string& Name) {
  if (CalcCount >= NFixedCalculatedParameters)
    throw ERangeError("Too many calculated parameters: " + Name);
  CalcValues[size_t(CalcCount)] = Value;
  CalcNames[size_t(CalcCount)] = Name;
  ++CalcCount;
}

void TElectronicState::FillUncomputed() {
  // What this preparation did not compute is shown as missing, never as a
  // value left from an earlier geometry.
  const auto& names = FixedNames();
  // Relies on the computed entries forming an unbroken run from the start of the table. CalcCount
  // itself is not advanced.
  for (int32_t k = CalcCount; k < NFixedCalculatedParameters; ++k) {
    CalcValues[size_t(k)] = std::nan("");
    CalcNames[size_t(k)] = names[size_t(k)];
  }
}

// After the fixed table come three zeta matrices, an N × N table of distances and the ordered
// angle triples. Three nuclei with three modes add 27 + 9 + 6 = 42. Self-distances and mirrored
// pairs are counted too.
int32_t TElectronicState::NCalculatedParameters() const {
  const TVibratingMolecule* m = Molecule();
  const int32_t nModes = m ? m->NModes() : 0;
  const int32_t N = m ? m->NNuclei() : 0;
  return NFixedCalculatedParameters + 3 * nModes * nModes + N * N + N * (N - 1) * (N - 2);
}

double TElectronicState::CalculatedParameter(int32_t i) const {
  RangeCheck(i, 1, NCalculatedParameters());
  if (i <= NFixedCalculatedParameters) return CalcValues[size_t(i - 1)];
  // Not null here: without a molecule the count is just the fixed table, and the range check has
  // rejected any index beyond it.
  const TVibratingMolecule* m = Molecule();
  const int32_t nModes = m->NModes(), N = m->NNuclei();
  int32_t j = i - NFixedCalculatedParameters;
  if (j <= 3 * nModes * nModes) {
    // The axis varies slowest, then the column, then the row. With three modes j = 13 gives q = 1,
    // s = 3, p = 1 and r = 0, element (1, 2) of the y matrix. CalculatedParameterName must split
    // the index in the same way.
    const int32_t q = (j - 1) / (nModes * nModes), s = (j - 1) % (nModes * nModes);
    const int32_t p = s / nModes, r = s % nModes;
    const TMatrix* z = Zeta[size_t(q)].get();
    // The count follows the molecule's modes, so a matrix that is absent or smaller than that
    // reads as zero instead of being indexed past its end.
    if (!z || z->RowCount() < nModes || z->ColCount() < nModes) return 0;
    return (*z)(r + 1, p + 1);
  }
  j -= 3 * nModes * nModes;
  if (j <= N * N) {
    const int32_t q = (j - 1) / N, r = (j - 1) % N;
    return ZMatrix::Diff(PositionOf(this, r), PositionOf(this, q));
  }
  j -= N * N;
  int32_t a, b, c;
  ZMatrix::AngleIndex(j, N, a, b, c);
  return ZMatrix::Angle(PositionOf(this, a), PositionOf(this, b), PositionOf(this, c)) * 180 /
         std::numbers::pi;
}

std::string TElectronicState::CalculatedParameterName(int32_t i) const {
  RangeCheck(i, 1, NCalculatedParameters());
  if (i <= NFixedCalculatedParameters) {
    const std::string& n = CalcNames[size_t(i - 1)];
    return n.empty() ? FixedNames()[size_t(i - 1)] : n;
  }
  const TVibratingMolecule* m = Molecule();
  const int32_t nModes = m->NModes(), N = m->NNuclei();
  // The counts come from the molecule but the names from this state's own lists; a numbered name
  // stands in where a list is shorter.
  auto modeName = [this](int32_t k) {
    return size_t(k) < Modes.size() ? Modes[size_t(k)]->GetName() : "v" + std::to_string(k + 1);
  };
  auto nucName = [this](int32_t k) {
    return size_t(k) < Nuclei.size() ? Nuclei[size_t(k)]->GetName()
                                     : "Nucleus" + std::to_string(k + 1);
  };
  int32_t j = i - NFixedCalculatedParameters;
  if (j <= 3 * nModes * nModes) {
    const int32_t q = (j - 1) / (nModes * nModes), s = (j - 1) % (nModes * nModes);
    const int32_t p = s / nModes, r = s % nModes;
    return std::string("zeta") + Ax[q] + "[" + modeName(r) + "," + modeName(p) + "]";
  }
  j -= 3 * nModes * nModes;
  if (j <= N * N) {
    const int32_t q = (j - 1) / N, r = (j - 1) % N;
    return "r[" + nucName(r) + "," + nucName(q) + "]";
  }
  j -= N * N;
  int32_t a, b, c;
  ZMatrix::AngleIndex(j, N, a, b, c);
  return "angle[" + nucName(a) + "," + nucName(b) + "," + nucName(c) + "]";
}

// Forms zeta for axis a by summing over the nuclei the a component of the cross product of two
// modes' displacements. Without an l matrix the sums are empty and the elements are zero.
// PrepareAlphas reads the result, so this must run before it.
void TElectronicState::PrepareCoriolis(bool Print) {
  const int32_t nModes = int32_t(Modes.size());
  const int32_t N3 = lMatrix ? lMatrix->RowCount() : 0;
  if (Print) Worker::Log().WriteLn("Coriolis Coupling Constants");
  auto name = [this](int32_t i) { return NameMode(i); };
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (b + 1) % 3;
    if (!Zeta[size_t(a)]) Zeta[size_t(a)] = std::make_unique<TMatrix>(nModes, nModes);
    TMatrix& z = *Zeta[size_t(a)];
    // zeta is antisymmetric: each pair is summed once (the columns of the l
    // matrix read directly) and its mirror is the negated sum, which is
    // what summing the mirrored terms gives exactly.
    for (int32_t r = 1; r <= nModes; ++r) {
      const double* lr = N3 > 0 ? lMatrix->GetPointer(1, r) : nullptr;
      for (int32_t s = r; s <= nModes; ++s) {
        const double* ls = N3 > 0 ? lMatrix->GetPointer(1, s) : nullptr;
        double sum = 0;
        for (int32_t n = 0; 3 * n + 3 <= N3; ++n)
          sum += lr[3 * n + b] * ls[3 * n + c] - ls[3 * n + b] * lr[3 * n + c];
        z.SetValue(r, s, sum);
        // Subtracting from 0.0 keeps a zero sum from turning into −0.
        if (s != r) z.SetValue(s, r, 0.0 - sum);
      }
    }
    if (Print) z.Write(Worker::Log(), std::string("zeta") + Ax[a], name, name, Precision + 6, -1);
  }
}

// Works in three steps: the derivatives of the inertia tensor along each mode, the tau constants
// from their products, then the reduced constants. PrepareAlphas needs the derivatives left here,
// and its entries follow these in the fixed table, so it has to come later.
void TElectronicState::PrepareCentrifugal(bool Print) {
  const int32_t nModes = int32_t(Modes.size());
  InertialDerivatives.assign(size_t(nModes), {});
  if (nModes == 0) {
    // Without modes the tau are zero. They are still recorded the first time, unprinted; once
    // ConstantsPredicted is set nothing is added.
    if (ConstantsPredicted) return;
    Print = false;
  }
  const double F0 = std::pow(Units::HCross * Units::HCross * Units::GammaMHalf / Units::Cm1ToJ, 2) /
                    std::pow(Units::AmuAngstoms2ToSI, 3);
  // The factor 1000 takes the converted value from MHz to kHz, the unit of the tau and of the
  // distortion constants made from them.
  const double F = double(Units::Convert(F0, TResonanceUnits::cm1, TResonanceUnits::MHz)) * 1000;
  TzMatrix* g = GeometryNode();
  const TMatrix& l = *lMatrix;
  std::vector<double> w(static_cast<size_t>(nModes));
  for (int32_t k = 0; k < nModes; ++k)
    w[size_t(k)] = OmegaCm1(k);
  for (int32_t k = 0; k < nModes; ++k) {
    auto& d = InertialDerivatives[size_t(k)];
    for (int32_t at = g->NextRealAtom(-1); at >= 0; at = g->NextRealAtom(at)) {
      const TzMatrix::TAtom& atom = g->Atoms[size_t(at)];
      const int32_t n = atom.Nucleus;
      if (3 * n + 3 > l.RowCount()) break;
      // The l columns are mass-weighted, so the mass in m r² appears here as its root. The
      // diagonal element xx is then 2 √m (y l_y + z l_z), which corresponds to the derivative of m
      // (y² + z²).
      const double sm = std::sqrt(atom.Mass);
      const auto& r = atom.Principal;
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b)
          if (b != a) d[size_t(a)][size_t(a)] += 2 * sm * r[size_t(b)] * l(3 * n + b + 1, k + 1);
        for (int b = 0; b < a; ++b) {
          // Products of inertia carry a minus sign. Both triangles are filled because
          // PrepareAlphas runs over full rows of the matrix.
          const double x = -sm * (l(3 * n + a + 1, k + 1) * r[size_t(b)] +
                                  l(3 * n + b + 1, k + 1) * r[size_t(a)]);
          d[size_t(a)][size_t(b)] += x;
          d[size_t(b)][size_t(a)] += x;
        }
      }
    }
  }
  TextChannel& log = Worker::Log();
  if (Print) {
    log.WriteLn("Inertial Derivatives / (amu^1/2 Angstrom)");
    log.WriteLn("Mode    xx          yy          zz          xy          xz          yz");
    for (int32_t k = 0; k < nModes; ++k) {
      const auto& d = InertialDerivatives[size_t(k)];
      std::string line = NameMode(k + 1);
      for (auto [a, b] : {std::pair{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}})
        line += Fixed(d[size_t(a)][size_t(b)], 12, 7);
      log.WriteLn(line);
    }
  }
  // An axis without a moment (the axis of a linear molecule) has no
  // rotation, so its terms are zero rather than divided by zero; a mode of
  // zero frequency has no harmonic distortion term.
  auto hasMoment = [this](int a) { return I[size_t(a)] > ZMatrix::LINEARTEST; };
  std::memset(Tau, 0, sizeof(Tau));
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c < 3; ++c)
        for (int d = 0; d <= c; ++d) {
          double S = 0;
          if (hasMoment(a) && hasMoment(b) && hasMoment(c) && hasMoment(d))
            for (int32_t k = 0; k < nModes; ++k) {
              const double wk = w[size_t(k)];
              if (wk == 0) continue;
              const auto& ak = InertialDerivatives[size_t(k)];
              S += ak[size_t(a)][size_t(b)] * ak[size_t(c)][size_t(d)] /
                   (2 * I[size_t(a)] * I[size_t(b)] * I[size_t(c)] * I[size_t(d)] * wk * wk);
            }
          const double t = -S * F;
          // tau is unchanged when the letters within a pair are swapped. Exchanging the two pairs
          // needs no copy, as the loops reach both orders.
          Tau[a][b][c][d] = Tau[b][a][c][d] = Tau[a][b][d][c] = Tau[b][a][d][c] = t;
          ACP(t, std::string("tau") + Ax[a] + Ax[b] + Ax[c] + Ax[d]);
        }
  const double tpxy = Tau[0][0][1][1] + 2 * Tau[0][1][0][1];
  const double tpxz = Tau[0][0][2][2] + 2 * Tau[0][2][0][2];
  const double tpyz = Tau[1][1][2][2] + 2 * Tau[1][2][1][2];
  ACP(tpxy, "taupxy");
  ACP(tpxz, "taupxz");
  ACP(tpyz, "taupyz");
  std::array<std::array<double, 16>, 6> reps{};
  for (int k = 1; k <= 3; ++k) {
    // The axis taking the role of z selects the representation and the other two follow
    // cyclically: k = 1 gives z = 1, x = 2 and y = 3, so the molecule's x, y, z play z, x, y.
    // Exchanging x and y in the second call gives the left-handed form.
    const int x = k % 3 + 1, y = x % 3 + 1, z = k;
    const std::string ii(size_t(k), 'I');
    MakeCD(x - 1, y - 1, z - 1, ii + "r", reps[size_t(k - 1)]);
    MakeCD(y - 1, x - 1, z - 1, ii + "l", reps[size_t(k + 2)]);
  }
  if (!Print) return;
  auto WR = [this](int a, int b, int c, int d) {
    return std::string{Ax[a], Ax[b], Ax[c], Ax[d]} + Fixed(Tau[a][b][c][d], 17, 8) + "  ";
  };
  log.WriteLn("Centrifugal Distortion, tau/kHz");
  const int rows[6][6][4] = {
      {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}},
      {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 0, 0}},
      {{0, 1, 1, 0}, {1, 2, 2, 1}, {2, 0, 0, 2}},
      {{0, 0, 2, 1}, {1, 1, 2, 0}, {2, 2, 1, 0}},
      {{0, 1, 2, 0}, {1, 0, 2, 1}, {2, 0, 1, 2}},
      {{0, 0, 1, 0}, {0, 0, 2, 0}, {1, 1, 0, 1}, {1, 1, 2, 1}, {2, 2, 0, 2}, {2, 2, 1, 2}}};
  for (int r = 0; r < 6; ++r) {
    std::string line;
    for (int e = 0; e < (r == 5 ? 6 : 3); ++e)
      line += WR(rows[r][e][0], rows[r][e][1], rows[r][e][2], rows[r][e][3]);
    log.WriteLn(line);
  }
  log.WriteLn();
  log.WriteLn("tau'/kHz: xxyy " + Fixed(tpxy, 16, 8) + " xxzz " + Fixed(tpxz, 16, 8) + " yyzz " +
              Fixed(tpyz, 16, 8));
  log.WriteLn("Rep         DJ               DJK                DK                deltaJ       "
              "     R5                R6                A.DeltaJ          A.DeltaJK         "
              "A.DeltaK          A.deltaJ          A.deltaK          S.DeltaJ          "
              "S.DeltaJK         S.DeltaK          S.d1              S.d2");
  for (int r : {0, 2, 4, 1, 3, 5}) {
    std::string line = Format("%-4s", RepNames[r]) + " ";
    for (double v : reps[size_t(r)])
      line += Fixed(v, 17, 7);
    log.WriteLn(line);
  }
}

// V receives the unreduced constants in 0 to 5, the A-reduced ones in 6 to 10 and the S-reduced
// ones in 11 to 15. The arguments x, y and z are 0-based axis numbers in their roles for this
// representation. Just the reduced constants enter the parameter table.
void TElectronicState::MakeCD(int x, int y, int z, const std::string& Name,
                              std::array<double, 16>& V) {
  auto tau = [this](int a, int b, int c, int d) { return Tau[a][b][c][d]; };
  const double Txx = tau(x, x, x, x) / 4, Tyy = tau(y, y, y, y) / 4, Tzz = tau(z, z, z, z) / 4;
  const double Txy = (tau(x, x, y, y) + 2 * tau(x, y, x, y)) / 4;
  const double Txz = (tau(x, x, z, z) + 2 * tau(x, z, x, z)) / 4;
  const double Tyz = (tau(y, y, z, z) + 2 * tau(y, z, y, z)) / 4;
  const double Bx = B[size_t(x)], By = B[size_t(y)], Bz = B[size_t(z)];
  // With Bx = 3, By = 1 and Bz = 10 sigma is 16 / 2 = 8. When the x and y moments agree it stays
  // NaN and makes the A-reduced deltaK in V[10] NaN as well; sp, its inverse, is then set to the
  // limit 0, which keeps NaN out of the S-reduced constants.
  double sigma = std::nan("");
  if (std::fabs(I[size_t(x)] - I[size_t(y)]) > ZMatrix::LINEARTEST)
    sigma = (2 * Bz - Bx - By) / (Bx - By);
  const double sp = std::isfinite(sigma) ? 1 / sigma : 0;
  V[0] = -(3 * Txx + 3 * Tyy + 2 * Txy) / 8;
  V[1] = (3 * Txx + 3 * Tyy + 2 * Txy - 4 * Txz - 4 * Tyz) / 4;
  V[2] = -(3 * Txx + 3 * Tyy + 2 * Txy + 8 * Tzz - 8 * Txz - 8 * Tyz) / 8;
  V[3] = -(Txx - Tyy) / 4;
  V[4] = -(Txx - Tyy - 2 * Txz + 2 * Tyz) / 8;
  V[5] = (Txx + Tyy - 2 * Txy) / 16;
  V[6] = -(Txx + Tyy) / 2;
  V[7] = 3 * (Txx + Tyy) / 2 - (Txy + Txz + Tyz);
  V[8] = (Txy + Txz + Tyz) - (Txx + Tyy + Tzz);
  V[9] = V[3];
  V[10] = -((sigma - 1) * Txx + (sigma + 1) * Tyy - 2 * sigma * Txy + 2 * (Txz - Tyz)) / 4;
  // The first three S-reduced constants are V[0], V[1] and V[2] plus 1, −6 and 5 times sp V[4],
  // with the terms collected. At sp = 0 they fall back to the unreduced values.
  V[11] = -((sp + 3) * Txx + (3 - sp) * Tyy + 2 * Txy - 2 * sp * (Txz - Tyz)) / 8;
  V[12] = ((3 * sp + 3) * Txx + (3 - 3 * sp) * Tyy + 2 * Txy - (6 * sp + 4) * Txz -
           (4 - 6 * sp) * Tyz) /
          4;
  V[13] = -((5 * sp + 3) * Txx + (3 - 5 * sp) * Tyy + 2 * Txy + 8 * Tzz - (10 * sp + 8) * Txz -
            (8 - 10 * sp) * Tyz) /
          8;
  V[14] = (Txx - Tyy) / 4;
  V[15] = ((1 - sp) * Txx + (1 + sp) * Tyy - 2 * Txy + 2 * sp * (Txz - Tyz)) / 16;
  for (int k = 0; k < 5; ++k)
    ACP(V[size_t(6 + k)], std::string(ANames[k]) + "[" + Name + "]");
  for (int k = 0; k < 5; ++k)
    ACP(V[size_t(11 + k)], std::string(SNames[k]) + "[" + Name + "]");
}

// Sums for each axis and mode an inertial part and, unless Approximate is set, a Coriolis part.
// Row k of Alphas belongs to mode k, and the extra last row holds the total over the modes. An
// approximate pass adds nothing to the parameter table, which would otherwise get its entries
// twice.
void TElectronicState::PrepareAlphas(bool Print, bool Approximate) {
  const int32_t nModes = int32_t(Modes.size());
  Alphas.assign(size_t(nModes) + 1, {});
  if (nModes == 0) {
    if (ConstantsPredicted) return;
    Print = false;
  }
  auto* mix = dynamic_cast<TMixture*>(Root());
  if (!Approximate && mix && mix->GetPrintLevel() == TPrintLevel::plAll) {
    // At the fullest print level the approximate table is written first. The inner call leaves its
    // values in Alphas, hence the second clearing, since the last row is accumulated in place.
    PrepareAlphas(Print, true);
    Alphas.assign(size_t(nModes) + 1, {});
  }
  const TVibratingMolecule* m = Molecule();
  const double small = m ? m->SmallCoefficient() : 0;
  std::vector<double> w(static_cast<size_t>(nModes));
  for (int32_t k = 0; k < nModes; ++k)
    w[size_t(k)] = OmegaCm1(k);
  std::array<double, 3> sum{};
  Delta0 = 0;
  for (int a = 0; a < 3; ++a) {
    for (int32_t k = 0; k < nModes; ++k) {
      const double wk = w[size_t(k)];
      // Without a frequency the mode has no harmonic correction.
      if (wk == 0) continue;
      const auto& ak = InertialDerivatives[size_t(k)];
      double H = 0;
      for (int b = 0; b < 3; ++b)
        if (I[size_t(b)] > small)
          H += 0.75 * ak[size_t(a)][size_t(b)] * ak[size_t(a)][size_t(b)] / I[size_t(b)];
      double C = H, N = H;
      if (!Approximate)
        for (int32_t j = 0; j < nModes; ++j) {
          const double wj = w[size_t(j)];
          // Pairs within 1 cm-1 are left out because wk − wj stands in a denominator. The negated
          // comparison also rejects a NaN frequency.
          if (j == k || wj == 0 || !(std::fabs(wk - wj) > 1)) continue;
          const double z = (*Zeta[size_t(a)])(k + 1, j + 1);
          // Equals z² (3 wk² + wj²) / (wk² − wj²), about 20.05 z² for wk = 1000 and wj = 900. Of
          // the two fractions the first is the resonant one, large when the frequencies are close.
          C +=
              z * z / 2 *
              ((wk + wj) * (wk + wj) / (wj * (wk - wj)) - (wk - wj) * (wk - wj) / (wj * (wk + wj)));
          // N leaves out the resonant fraction. Divided by wk, that fraction only changes sign
          // when k and j are swapped, so it cancels between the two modes of a pair and the total
          // avoids subtracting large numbers.
          N -= z * z * (wk - wj) * (wk - wj) / (2 * wj * (wk + wj));
        }
      const double b2 = B[size_t(a)] * B[size_t(a)];
      Alphas[size_t(k)][size_t(a)] = -2 * b2 * C / wk;
      sum[size_t(a)] += Alphas[size_t(k)][size_t(a)];
      Alphas[size_t(nModes)][size_t(a)] -= 2 * b2 * N / wk;
    }
    const double total = Alphas[size_t(nModes)][size_t(a)];
    if (!Approximate) {
      ACP(total, std::string("alpha") + Ax[a]);
      ACP(B[size_t(a)] - total / 2, std::string("B") + Ax[a] + "0");
    }
    // Builds the first-order change of Izz − Ixx − Iyy. With I = 10, B = 2 and total = 0.02 an
    // axis contributes 10 × 0.02 / 2 / 2 = 0.05 in size. A defect of the starting geometry itself
    // is not included.
    double X = total;
    if (B[size_t(a)] > small) X *= I[size_t(a)] / B[size_t(a)];
    if (a < 2) X = -X;
    Delta0 += X / 2;
  }
  if (!Approximate) ACP(Delta0, "Delta0");
  ConstantsPredicted = true;
  if (!Print) return;
  TextChannel& log = Worker::Log();
  log.WriteLn(
      std::string("Vibrational dependence of rotational constants/cm-1") +
      (Approximate ? " from second derivative of inverse of moment of interia matrix only" : ""));
  log.WriteLn(" Mode    alphaA         alphaB         alphaC");
  for (int32_t k = 0; k < nModes; ++k)
    log.WriteLn(Format("%5s", NameMode(k + 1)) + MathSup::DToSMA(Alphas[size_t(k)][0], 15, 10) +
                MathSup::DToSMA(Alphas[size_t(k)][1], 15, 10) +
                MathSup::DToSMA(Alphas[size_t(k)][2], 15, 10));
  log.WriteLn(Format("%5s", "(Sum") + Fixed(sum[0], 15, 10) + Fixed(sum[1], 15, 10) +
              Fixed(sum[2], 15, 10) + " excluding resonant contribution)");
  log.WriteLn(Format("%5s", "Sum") + Fixed(Alphas[size_t(nModes)][0], 15, 10) +
              Fixed(Alphas[size_t(nModes)][1], 15, 10) + Fixed(Alphas[size_t(nModes)][2], 15, 10));
  log.WriteLn("Rotational constants of zero point level");
  std::string line;
  for (int a = 0; a < 3; ++a)
    line += Fixed(B[size_t(a)] - Alphas[size_t(nModes)][size_t(a)] / 2, 15, 10);
  log.WriteLn(line);
  log.WriteLn("Delta0/(amu A^2): " + FloatToStr(Delta0));
}

// ---------------------------------------------------------------------------
// The mode's share

int32_t TVibrationalMode::NCalculatedParameters() const {
  const TElectronicState* s = State();
  const int32_t k = NodeIndex();
  // The twelve are three alphas and nine derivatives, read from the state at this mode's index.
  // Alphas has an extra row for the total, so the size of InertialDerivatives is the tighter test;
  // until both are filled the base class answers.
  if (s && k >= 0 && s->Alphas.size() > size_t(k) && s->InertialDerivatives.size() > size_t(k))
    return 12;
  return TBaseVibrationalMode::NCalculatedParameters();
}

double TVibrationalMode::CalculatedParameter(int32_t i) const {
  if (NCalculatedParameters() != 12) return TBaseVibrationalMode::CalculatedParameter(i);
  RangeCheck(i, 1, 12);
  const TElectronicState* s = State();
  const size_t k = size_t(NodeIndex());
  if (i <= 3) return s->Alphas[k][size_t(i - 1)];
  // Goes through the 3 × 3 matrix row by row: i = 9 gives row 1, column 2, the element that
  // CalculatedParameterName calls ayz.
  return s->InertialDerivatives[k][size_t((i - 4) / 3)][size_t((i - 4) % 3)];
}

std::string TVibrationalMode::CalculatedParameterName(int32_t i) const {
  if (NCalculatedParameters() != 12) return TBaseVibrationalMode::CalculatedParameterName(i);
  RangeCheck(i, 1, 12);
  if (i <= 3) return std::string("alpha") + Ax[i - 1];
  return std::string("a") + Ax[(i - 4) / 3] + Ax[(i - 4) % 3];
}
