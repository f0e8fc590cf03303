// The structure of an electronic state: its molecular nuclei (masses shared
// by every state, positions its own), the normal-coordinate matrices built
// from the geometry and the modes' l-matrix parameters, their orthonormality
// check and repair, the l matrix taken from a force-field calculation, and
// the node commands that work on them.
#include <cmath>
#include <string>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

ORV_CLASS_INFO(TMolecularNucleus, "", Props::Parameter("Mass", pMass), Props::Parameter("x", px),
               Props::Parameter("y", py), Props::Parameter("z", pz))

// The isotope table's lookup. Its header cannot be included beside the
// engine's: both name a record TNuclearInfo, and this call needs neither.
namespace NuclearInfo {
double FindExactMass(double A, const std::string& Name, bool AllowDummy);
}

namespace {

const char* const MOLECULARNUCLEUSPARAMETERNAMES[] = {
    "Mass of nucleus/amu.", "Equilibrium x co-ordinate / Angstrom.",
    "Equilibrium y co-ordinate / Angstrom.", "Equilibrium z co-ordinate / Angstrom."};

double NucleusMass(const TElectronicState* s, int32_t n) {
  auto* m = dynamic_cast<TMolecularNucleus*>(s->Nuclei.at(size_t(n)));
  return m ? m->Mass() : 0;
}

// P := transpose(A) × B.
std::unique_ptr<TMatrix> TransposeTimes(const TMatrix& A, const TMatrix& B) {
  auto p = A.Transpose();
  p->PostMultiply(B);
  return p;
}

} // namespace

// ---------------------------------------------------------------------------
// TMolecularNucleus

TVibratingMolecule* TMolecularNucleus::VibMolecule() const {
  TMNode* s = Owner();
  TMNode* m = s && s->Owner() ? s->Owner()->Owner() : nullptr;
  return dynamic_cast<TVibratingMolecule*>(m);
}

void TMolecularNucleus::Constructed() {
  TNucleus::Constructed();
  // Masses and positions are no energies: a change of the energy unit
  // leaves the geometry alone.
  UnscaledParameters += UnscaledParameters.empty() ? "Mass,x,y,z" : ",Mass,x,y,z";
  // The index is known once the state has counted its nuclei: the shared
  // mass is taken then (SetComponentIndex and the state's adjustment).
  TElectronicState* s = dynamic_cast<TElectronicState*>(Owner());
  TVibratingMolecule* m = VibMolecule();
  if (!s || !m) return;
  int32_t k = 0;
  for (int32_t i = 0; i < s->Count(); ++i) {
    TMNode* c = s->GetItem(i);
    if (c == this) break;
    if (dynamic_cast<TNucleus*>(c) && !c->Destroying()) ++k;
  }
  if (size_t(k) < m->Masses.size()) ModifyParameter(pMass, m->Masses[size_t(k)], false, true);
}

int32_t TMolecularNucleus::ReadProperties(TDOMElement* element, bool reportUnread) {
  // Older files gave every nucleus a spin; these nuclei have none.
  if (element) {
    element->RemoveAttribute("Spin");
    element->RemoveAttribute("AsNext");
  }
  return TNucleus::ReadProperties(element, reportUnread);
}

void TMolecularNucleus::SetParameter(int32_t i, double value) {
  TNucleus::SetParameter(i, value);
  const int32_t k = NodeIndex();
  if (k < 0 || i != pMass) return;
  TVibratingMolecule* m = VibMolecule();
  if (!m) return;
  const double stored = GetParameter(i);
  if (size_t(k) >= m->Masses.size() || m->Masses[size_t(k)] == stored) return;
  m->Masses[size_t(k)] = stored;
  m->FixMass();
  for (TElectronicState* s : m->ElectronicStates()) {
    if (size_t(k) >= s->Nuclei.size()) continue;
    auto* n = dynamic_cast<TMolecularNucleus*>(s->Nuclei[size_t(k)]);
    if (n && n != this && n->GetParameter(pMass) != stored)
      n->ModifyParameter(pMass, stored, true, true);
  }
}

std::string TMolecularNucleus::HelpOnParameter(int32_t i) const {
  if (i >= pMass && i <= pz) return MOLECULARNUCLEUSPARAMETERNAMES[i - pMass];
  return TNucleus::HelpOnParameter(i);
}

void TMolecularNucleus::GlobalShift(int32_t Delta) {
  TElectronicState* s = dynamic_cast<TElectronicState*>(Owner());
  TVibratingMolecule* m = VibMolecule();
  const int32_t k = NodeIndex(), k2 = k + Delta;
  if (!s || !m || k2 < 0 || k2 >= m->NNuclei() || size_t(k2) >= s->Nuclei.size()) return;
  TNucleus* other = s->Nuclei[size_t(k2)];
  TNucleus::GlobalShift(Delta);
  // The table follows the new order: each re-sets its own mass.
  SetParameter(pMass, GetParameter(pMass));
  other->SetParameter(pMass, other->GetParameter(pMass));
}

void TMolecularNucleus::SetComponentIndex(int32_t i) {
  auto* s = dynamic_cast<TElectronicState*>(Owner());
  if (!s) {
    TNucleus::SetComponentIndex(i);
    return;
  }
  s->AdjustNuclei(false);
  const std::vector<TNucleus*> before = s->Nuclei;
  const int32_t n3 = 3 * int32_t(before.size());
  std::vector<std::vector<double>> saved;
  for (TVibrationalMode* mode : s->Modes) {
    std::vector<double> v(size_t(n3), 0);
    for (int32_t k = 0; k < n3; ++k)
      if (TVibrationalMode::FirstLParameter + k <= mode->GetNParameters())
        v[size_t(k)] = mode->GetParameter(TVibrationalMode::FirstLParameter + k);
    saved.push_back(std::move(v));
  }
  TNucleus::SetComponentIndex(i);
  s->AdjustNuclei(false);
  for (size_t old = 0; old < before.size(); ++old) {
    const int32_t now = s->NucleusPosition(before[old]);
    if (now < 0 || now == int32_t(old)) continue;
    for (size_t m = 0; m < s->Modes.size() && m < saved.size(); ++m)
      for (int c = 0; c < 3; ++c) {
        const int32_t p = TVibrationalMode::FirstLParameter + 3 * now + c;
        if (p <= s->Modes[m]->GetNParameters())
          s->Modes[m]->SetParameter(p, saved[m][size_t(3 * old + size_t(c))]);
      }
  }
}

void TMolecularNucleus::DoFindExactMass() {
  const std::string name = GetName();
  const bool defaultName = name.rfind("Nucleus", 0) == 0;
  // The mass number is the nearest integer to the present mass.
  const double A = std::round(Mass());
  double exact = -1;
  try {
    exact = defaultName ? NuclearInfo::FindExactMass(A, "", false)
                        : NuclearInfo::FindExactMass(A, name, false);
  } catch (const Exception&) {
    exact = -1;
  }
  if (!(exact > 0)) throw EReportException("Mass not found");
  SetParameter(pMass, exact);
}

void TMolecularNucleus::AddHandlers() {
  TNucleus::AddHandlers();
  AddHandler("Set Exact Mass", "Try to set exact mass from mass and name",
             [this] { DoFindExactMass(); });
}

// ---------------------------------------------------------------------------
// TElectronicState: the structure

TMNodeClass TElectronicState::NucleusType() {
  return &TMolecularNucleus::StaticClassInfo();
}

void TElectronicState::AddHandlers() {
  TState::AddHandlers();
  const TVibratingMolecule* m = Molecule();
  if (!m || m->NNuclei() <= 0) return;
  AddHandler("l Matrix...", "Enter/Edit l matrix", [this] { SetLMatrix(); });
  AddHandler("Print Information", "Print molecular information", [this] { PrintMolecularInfo(); });
  AddHandler("Fix Centre of Mass", "Adjust atomic co-ordinates so centre of mass is at the origin",
             [this] { FixCentreOfMass(); });
  AddHandler("Normalize", "Normalize vibrational co-ordinates", [this] { Normalize(); });
  AddHandler("Orthogonalize",
             "Adjust vibrational co-ordinates to be orthogonal and correctly normalized",
             [this] { Orthogonalize(); });
}

TzMatrix* TElectronicState::GeometryNode() {
  // The chain follows the children as they are now: a geometry added since
  // it was built takes the place of the default one.
  if (UpdateObjectChain().empty())
    if (auto* z = dynamic_cast<TzMatrix*>(ForceFieldNode(&TzMatrix::StaticClassInfo()))) return z;
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* z = dynamic_cast<TzMatrix*>(GetItem(i)); z && !z->Destroying() && z->ReallyActive())
      return z;
  if (!m_defaultGeometry)
    m_defaultGeometry.reset(TActiveMNodeWithArray::MakeDummy(TzMatrix::StaticClassInfo(), this));
  return static_cast<TzMatrix*>(m_defaultGeometry.get());
}

void TElectronicState::ClearArrays() {
  adm.reset();
  Madm.reset();
  lMatrix.reset();
  for (auto& z : Zeta)
    z.reset();
}

double TElectronicState::OmegaCm1(int32_t i) {
  const double w = Mode(i)->GetParameter(TVibrationalMode::pOmega);
  auto* mix = dynamic_cast<TMixture*>(Root());
  if (!mix) return w;
  return double(Units::Convert(w, mix->GetEUnits(), TResonanceUnits::cm1));
}

void TElectronicState::PrepareMomentsOfInteria() {
  TzMatrix* g = GeometryNode();
  // The default geometry follows the nuclei, so it is evaluated every time.
  if (!g->Owner() || !g->HasPrincipalAxes) g->Apply(false);
  CalcCount = 0;
  ClearArrays();
  const TVibratingMolecule* m = Molecule();
  const bool any = m && m->NNuclei() > 0 && g->HasPrincipalAxes;
  static constexpr char axes[] = {'x', 'y', 'z'};
  for (int k = 0; k < 3; ++k) {
    I[size_t(k)] = any ? g->Moments[size_t(k)] : 0;
    B[size_t(k)] = any ? g->RotationalConstants[size_t(k)] : 0;
    ACP(I[size_t(k)], std::string("I") + axes[k] + axes[k]);
    ACP(B[size_t(k)], std::string("B") + axes[k]);
  }
}

bool TElectronicState::PrepareMatrices(bool Print, bool FullSize) {
  bool result = true;
  TVibratingMolecule* m = Molecule();
  PrepareMomentsOfInteria();
  TzMatrix* g = GeometryNode();
  // A force-field node's l matrix is used as it stands: one found in the
  // principal axes is not turned again.
  const TlMatrixMNode* source = nullptr;
  for (int32_t k = NForceFieldSlots - 1; k >= 0 && !source; --k)
    if (auto* c = dynamic_cast<const TlMatrixMNode*>(Chain[size_t(k)]); c && c->LMatrix) source = c;
  const bool rotate = !source || !source->LInPrincipalAxis;
  result = rotate;
  const int32_t N = m ? m->NNuclei() : 0;
  if (!g->HasPrincipalAxes || N == 0 || int32_t(Nuclei.size()) < N) {
    FillUncomputed();
    return result;
  }
  const int32_t nModes = m->NModes();
  if (int32_t(Modes.size()) != nModes) AdjustModes(true);
  const int32_t n3 = 3 * N;
  const int32_t ncols = FullSize ? n3 : nModes;
  adm = std::make_unique<TMatrix>(n3, ncols);
  Madm = std::make_unique<TMatrix>(n3, ncols);
  lMatrix = std::make_unique<TMatrix>(n3, ncols);
  if (source && source->LMatrix->RowCount() == n3) {
    lMatrix = std::make_unique<TMatrix>(*source->LMatrix);
    const int32_t had = lMatrix->ColCount();
    lMatrix->SetColCount(ncols);
    for (int32_t j = had + 1; j <= ncols; ++j)
      for (int32_t i = 1; i <= n3; ++i)
        lMatrix->SetValue(i, j, 0);
  } else {
    source = nullptr;
  }
  const auto& R = g->Axes; // R[k] = principal axis k in input axes
  const double M = m->TotalMass;
  for (int32_t k = g->NextRealAtom(-1); k >= 0; k = g->NextRealAtom(k)) {
    const TzMatrix::TAtom& atom = g->Atoms[size_t(k)];
    const int32_t n = atom.Nucleus;
    if (n >= N) break;
    const double mass = NucleusMass(this, n);
    const double sm = std::sqrt(mass);
    for (int c = 1; c <= 3; ++c)
      for (int32_t j = 1; j <= nModes; ++j) {
        const int32_t p = TVibrationalMode::FirstLParameter + 3 * n + c - 1;
        TVibrationalMode* mode = Modes[size_t(j - 1)];
        if (p <= mode->GetNParameters()) adm->SetValue(3 * n + c, j, mode->GetParameter(p));
      }
    if (FullSize) {
      int32_t col = std::max(n3 - 5, nModes + 1);
      for (int c = 0; c < 3; ++c) {
        if (!(std::fabs(I[size_t(c)]) > ZMatrix::LINEARTEST)) continue;
        const int c1 = (c + 1) % 3, c2 = (c1 + 1) % 3;
        double v[3] = {0, 0, 0};
        const double s = std::sqrt(I[size_t(c)]);
        v[c2] = atom.Principal[size_t(c1)] / s;
        v[c1] = -atom.Principal[size_t(c2)] / s;
        if (col <= ncols) {
          for (int a = 0; a < 3; ++a)
            lMatrix->SetValue(3 * n + a + 1, col, v[a] * sm);
          for (int a = 0; a < 3; ++a)
            adm->SetValue(3 * n + a + 1, col,
                          rotate ? R[0][size_t(a)] * v[0] + R[1][size_t(a)] * v[1] +
                                       R[2][size_t(a)] * v[2]
                                 : v[a]);
        }
        ++col;
      }
      if (M != 0)
        for (int c = 1; c <= 3; ++c) {
          adm->SetValue(3 * n + c, n3 - 3 + c, 1 / std::sqrt(M));
          for (int c2 = 1; c2 <= 3; ++c2)
            lMatrix->SetValue(3 * n + c2, n3 - 3 + c, c2 == c ? std::sqrt(mass / M) : 0);
        }
    }
    for (int c = 1; c <= 3; ++c)
      for (int32_t j = 1; j <= ncols; ++j)
        Madm->SetValue(3 * n + c, j, mass * (*adm)(3 * n + c, j));
    for (int32_t j = 1; j <= ncols && rotate; ++j) {
      if (!(j <= nModes || j > ncols - 3)) continue;
      double w[3];
      for (int a = 0; a < 3; ++a)
        w[a] = source ? (*lMatrix)(3 * n + a + 1, j) : (*adm)(3 * n + a + 1, j) * sm;
      for (int a = 0; a < 3; ++a)
        lMatrix->SetValue(3 * n + a + 1, j,
                          R[size_t(a)][0] * w[0] + R[size_t(a)][1] * w[1] + R[size_t(a)][2] * w[2]);
    }
  }
  if (Print) {
    TextChannel& log = Worker::Log();
    const int width = Precision + 6;
    auto rowName = [this](int32_t i) { return NameNucleusXYZ(i); };
    auto colName = [this](int32_t i) { return NameMode(i); };
    log.WriteLn("Matrices for " + UniqueName(false));
    adm->Write(log, "adm ", rowName, colName, width, -1);
    Madm->Write(log, "Madm", rowName, colName, width, -1);
    CheckOrthogonal(m->SmallCoefficient(), true);
    log.WriteLn(" lMatrix in Principal Axis System");
    lMatrix->Write(log, "l", rowName, colName, Precision + 8, -1);
    lMatrix->CheckOrthogonal(log, "l^Tl", true, m->SmallCoefficient(), true, colName, colName);
  }
  PrepareCoriolis(Print);
  PrepareCentrifugal(Print);
  PrepareAlphas(Print, false);
  if (CalcCount < NFixedCalculatedParameters) FillUncomputed();
  if (nModes > 0 && CalcCount != NFixedCalculatedParameters)
    throw Exception("nFixedCalculatedParameters");
  return result;
}

double TElectronicState::CheckOrthogonal(double Threshold, bool Print) {
  if (!adm || !Madm) return 0;
  auto P = TransposeTimes(*Madm, *adm);
  auto name = [this](int32_t i) { return NameMode(i); };
  return P->CheckUnit(Worker::Log(), "Orthogonality check: Madm^T adm", Threshold, Print, name,
                      name);
}

void TElectronicState::DoCheckOrthogonal(double Tolerance) {
  PrepareMatrices(false, true);
  const double d = CheckOrthogonal(100, false);
  if (d < Tolerance) return;
  Global::ReshowLogForm();
  Global::ShowInfo("Warning l Matrix for " + UniqueName(false) +
                   " fails orthogonality check:" + FloatToStr(d));
  PrepareMatrices(true, true);
}

void TElectronicState::SetLMatrix() {
  Global::Shell().ConnectLMatrixFrm(this);
}

void TElectronicState::Normalize() {
  PrepareMatrices(false, false);
  if (!adm) return;
  auto P = TransposeTimes(*Madm, *adm);
  const int32_t N3 = adm->RowCount();
  for (int32_t j = 1; j <= P->ColCount() && size_t(j) <= Modes.size(); ++j) {
    const double s = std::sqrt((*P)(j, j));
    if (!(s > 0)) continue;
    TVibrationalMode* mode = Modes[size_t(j - 1)];
    for (int32_t k = 0; k < N3; ++k) {
      const int32_t p = TVibrationalMode::FirstLParameter + k;
      if (p <= mode->GetNParameters()) mode->SetParameter(p, mode->GetParameter(p) / s);
    }
  }
}

void TElectronicState::Orthogonalize() {
  PrepareMatrices(false, true);
  if (!adm) return;
  const int32_t nModes = int32_t(Modes.size());
  const int32_t N3 = adm->RowCount(), ncols = adm->ColCount();
  auto lParam = [](int32_t k) { return TVibrationalMode::FirstLParameter + k - 1; };
  {
    // Rigid motion out first, against the one projection matrix.
    auto T = TransposeTimes(*Madm, *adm);
    const TMatrix A(*adm);
    for (int32_t mIdx = 1; mIdx <= nModes; ++mIdx) {
      TVibrationalMode* mode = Modes[size_t(mIdx - 1)];
      for (int32_t j = nModes + 1; j <= ncols; ++j) {
        const double t = (*T)(mIdx, j);
        if (t == 0) continue;
        for (int32_t k = 1; k <= N3; ++k)
          mode->SetParameter(lParam(k), mode->GetParameter(lParam(k)) - A(k, j) * t);
      }
    }
  }
  for (int32_t mIdx = 1; mIdx <= nModes; ++mIdx) {
    TVibrationalMode* mode = Modes[size_t(mIdx - 1)];
    for (int32_t j = 1; j < mIdx; ++j) {
      PrepareMatrices(false, false);
      auto T = TransposeTimes(*Madm, *adm);
      const double t = (*T)(mIdx, j);
      for (int32_t k = 1; k <= N3; ++k)
        mode->SetParameter(lParam(k), mode->GetParameter(lParam(k)) - (*adm)(k, j) * t);
    }
    PrepareMatrices(false, false);
    auto T = TransposeTimes(*Madm, *adm);
    const double s = std::sqrt((*T)(mIdx, mIdx));
    if (s > 0)
      for (int32_t k = 1; k <= N3; ++k)
        mode->SetParameter(lParam(k), mode->GetParameter(lParam(k)) / s);
  }
  PrepareMatrices(true, true);
}

void TElectronicState::FixCentreOfMass() {
  TzMatrix* g = GeometryNode();
  if (!g->FindCofM(true)) return;
  const ZMatrix::TXYZ c = g->CofM;
  AdjustNuclei(false);
  for (TNucleus* n : Nuclei)
    if (auto* mn = dynamic_cast<TMolecularNucleus*>(n))
      for (int k = 0; k < 3; ++k)
        mn->SetParameter(TMolecularNucleus::px + k,
                         mn->GetParameter(TMolecularNucleus::px + k) - c[size_t(k)]);
  if (g->ReallyActive()) {
    // A geometry table of its own keeps its positions: they are re-read.
    g->Apply(false);
  }
}

void TElectronicState::PrintMolecularInfo() {
  if (TVibratingMolecule* m = Molecule()) (void)m->FixupProperties();
  Global::ReshowLogForm();
  if (std::unique_ptr<Exception> e = FixupForceFieldCalc(true)) throw EReportException(e->Message);
  PrepareMatrices(true, true);
}

void TElectronicState::ApplyLMatrix(const std::vector<double>& Lambda, const TMatrix& L,
                                    bool InPrincipalAxis, bool Show, TzMatrix* Geometry) {
  TVibratingMolecule* m = Molecule();
  if (!m || Lambda.empty()) return;
  TextChannel& log = Worker::Log();
  const double l1 = Lambda[0];
  if (l1 < ZMatrix::LINEARTEST) {
    if (Show) log.WriteLn("All vibrations zero frequency");
    return;
  }
  const double small = m->SmallCoefficient() * l1;
  int32_t count = 0;
  for (double x : Lambda) {
    if (x < small) {
      ++count;
    } else if (count > 0) {
      if (Show) {
        TColumnVector v(int32_t(Lambda.size()));
        for (size_t i = 0; i < Lambda.size(); ++i)
          v.SetValue(int32_t(i) + 1, Lambda[i]);
        v.Write(log, "lambda - Modes out of order", 10, -1);
      }
      return;
    }
  }
  if (Show) {
    log.WriteLn("Discarding " + std::to_string(count) + " modes");
    // A saddle point's imaginary frequencies go with the near-zero ones:
    // name them so that the loss is seen.
    for (size_t i = 0; i < Lambda.size(); ++i)
      if (Lambda[i] < -small)
        log.WriteLn("Negative eigenvalue " + FloatToStr(Lambda[i]) + " (mode " +
                    std::to_string(i + 1) + ", imaginary frequency) discarded");
  }
  const int32_t nModes = int32_t(Lambda.size()) - count;
  // Taking in a calculation is no edit of the project: a project without
  // unsaved changes has none afterwards, the new mode count included.
  TMixture* mix = dynamic_cast<TMixture*>(Root());
  const bool wasModified = mix ? mix->Modified() : false;
  m->SetNModes(TVibratingMolecule::snModes, nModes);
  AdjustModes(true);
  AdjustNuclei(false);
  const int32_t n3 = std::min(L.RowCount(), 3 * int32_t(Nuclei.size()));
  for (int32_t i = 1; i <= nModes && i <= L.ColCount(); ++i) {
    TVibrationalMode* mode = Mode(i - 1);
    const double w = std::sqrt(Lambda[size_t(i - 1)] / Units::LambdaConversion);
    const double omega =
        mix ? double(Units::Convert(w, TResonanceUnits::cm1, mix->GetEUnits())) : w;
    mode->SetParameter(TVibrationalMode::pOmega, omega);
    for (int32_t k = 1; k <= n3; ++k) {
      const double mass = NucleusMass(this, (k - 1) / 3);
      const int32_t p = TVibrationalMode::FirstLParameter + k - 1;
      if (p <= mode->GetNParameters())
        mode->SetParameter(p, mass > 0 ? L(k, i) / std::sqrt(mass) : 0);
    }
  }
  if (mix && !wasModified) mix->SetModified(false, mix);
  if (InPrincipalAxis && Geometry) Geometry->ApplyToStateEx(true, Show, this);
}
