// The vibrational perturbation node: its power settings kept in step with
// the modes, the checks of the operator at fix-up, its numeric element
// between two vibronic functions, its polyad number and its name.
#include "orvante/molecules/vib/VibPerturbation.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "utils/ExprTree.h"
#include "utils/MathSup.h"

ORV_CLASS_INFO(TVibrationalPerturbation, "", Props::Parameter("Exponent", pExponent),
               Props::EnumSetting("Op", sOp, Vib::VibrationalOperatorInfo),
               Props::Flag("EffectiveQno", sEffectiveQno),
               Props::Flag("FromForceField", sFromForceField))

namespace {

// Indexed by setting number minus sOp in HelpOnSetting, so the order must follow TIndex.
const char* const PertSettingHelp[] = {
    "Type of perturbation.",
    "Set to group together states connected by this perturbation when assigning quantum "
    "numbers.",
    "If set from force field specified in an Internal or Symmetry coordinates object"};

} // namespace

// A node without an owner can't find its molecule yet; CreateUnowned adjusts the settings itself
// once the molecule is known.
void TVibrationalPerturbation::Constructed() {
  TPerturbation::Constructed();
  if (Owner()) AdjustSettingNames();
}

// The molecule must be stored before AdjustSettingNames, since there is no owner chain to find it
// through. A null Bra leaves the node with no molecule, and AdjustSettingNames then does nothing.
std::unique_ptr<TVibrationalPerturbation>
TVibrationalPerturbation::CreateUnowned(TElectronicState* Bra, TElectronicState* Ket) {
  std::unique_ptr<TVibrationalPerturbation> p(TMNode::New<TVibrationalPerturbation>(nullptr));
  p->BraState = Bra;
  p->KetState = Ket;
  p->m_molecule = Bra ? Bra->Molecule() : nullptr;
  p->AdjustSettingNames();
  return p;
}

// Uses the molecule kept by fix-up or CreateUnowned, otherwise the owner's owner. A chain that is
// too short gives null, while a grandparent of another class throws.
TVibratingMolecule* TVibrationalPerturbation::Molecule() const {
  if (m_molecule) return const_cast<TVibratingMolecule*>(m_molecule);
  TMNode* m = Owner() ? Owner()->Owner() : nullptr;
  if (!m) return nullptr;
  auto* v = dynamic_cast<TVibratingMolecule*>(m);
  if (!v) throw EInvalidCast("Invalid class typecast");
  return v;
}

int32_t TVibrationalPerturbation::Power(int32_t i) const {
  return i >= 0 && i < NPowers() ? GetSetting(PowerSetting(i)) : 0;
}

// Powers belong to positions, not names. If the first of three modes goes away, the last setting
// is dropped and the first two powers pass to the modes now in those places.
void TVibrationalPerturbation::AdjustSettingNames() {
  const TVibratingMolecule* m = Molecule();
  if (!m) return;
  const int32_t n = m->NModes();
  for (int32_t i = NPowers(); i < n; ++i) {
    // A power setting may still carry the name a mode is about to take:
    // add under a name no mode has and rename below.
    const std::string name = m->ModeInfo[size_t(i)].Name;
    AddSetting(IndexOfSetting(name) >= 0 ? "#" + std::to_string(i) : name, "0");
  }
  while (NPowers() > n)
    DeleteSetting(NSettings());
  for (int32_t i = 0; i < n; ++i)
    SetSettingName(PowerSetting(i), m->ModeInfo[size_t(i)].Name);
}

// Needs TotalPower from FixupProperties. With powers 1 and 2, TotalPower is 3 and the weights are
// 2 and 1, so (1, 0) and (0, 2) both give 2 and fall in one polyad.
int32_t TVibrationalPerturbation::EffectiveQuantumNumber(const std::vector<int32_t>& Q) const {
  int32_t r = 0;
  const int32_t n = std::min<int32_t>(NPowers(), int32_t(Q.size()));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = GetSetting(PowerSetting(i));
    if (p != 0) r += (TotalPower - std::abs(p)) * Q[size_t(i)];
  }
  return r;
}

std::unique_ptr<Exception> TVibrationalPerturbation::FixupProperties() {
  std::unique_ptr<Exception> e = TPerturbation::FixupProperties();
  // Cleared first so that Molecule() walks the owner chain again instead of returning the molecule
  // kept from the last fix-up.
  m_molecule = nullptr;
  TVibratingMolecule* m = Molecule();
  m_molecule = m;
  AdjustSettingNames();
  TotalPower = 0;
  RTMode = -1;
  if (!m) return e;
  const Vib::TVibrationalOperator op = GetOperator();
  using enum Vib::TVibrationalOperator;
  auto report = [&](const char* text) {
    e = std::make_unique<EReportException>(std::string(text) + GetName());
  };
  // Stops at the first error, including one from the base class, so TotalPower is complete only
  // when no error is returned.
  for (int32_t i = 0; i < m->NModes() && !e; ++i) {
    const int32_t p = Power(i);
    const bool degenerate = m->ModeInfo[size_t(i)].LIndex >= 0;
    TotalPower += std::abs(p);
    // For a Gaussian, RTMode merely marks the one mode that carries the barrier; MatrixElement
    // returns from its Gaussian branch before reading it.
    if (op == Gaussian && p != 0) {
      if (RTMode >= 0 || degenerate) report("Only 1D Gaussian barrier implemented in ");
      RTMode = i;
    } else if (p < 0 && op == q) {
      if (RTMode >= 0)
        report("Only one Renner-Teller mode implemented in ");
      else if (!degenerate)
        report("Renner-Teller operator must involve degenerate mode in ");
      else if (!m->HasLambdaOmega)
        // Its Λ and Ω changes would land on mode entries of the list.
        report("Renner-Teller operator needs an electronic state with angular momentum in ");
      else
        RTMode = i;
    } else if (op == qp && degenerate) {
      report("qp perturbation type not implemented for degenerate modes in ");
    }
  }
  // A single power of 1 would get weight 1 - 1 = 0 in EffectiveQuantumNumber and every state would
  // share one number; 2 gives it weight 1.
  if (EffectiveQno() && TotalPower == 1) TotalPower = 2;
  return e;
}

void TVibrationalPerturbation::SetParameter(int32_t i, double value) {
  // A force-field value is zeroed quietly around the molecule's fix-up; the
  // value passed in then counts as a change against the last one seen.
  if (i == pValue && FromForceField()) ModifyParameter(pValue, LastValue, false, false);
  TPerturbation::SetParameter(i, value);
  if (i == pValue) {
    // Read back from the node, so that LastValue is what the base class stored. The flag below is
    // set even when the value has not changed.
    LastValue = GetParameter(pValue);
    ForceFieldWritten = true;
  }
}

std::string TVibrationalPerturbation::HelpOnParameter(int32_t i) const {
  if (i == pExponent) return "Exponent for Gaussian type perturbation.";
  return TPerturbation::HelpOnParameter(i);
}

std::string TVibrationalPerturbation::HelpOnSetting(int32_t i) const {
  if (i >= sOp && i <= sFromForceField) return PertSettingHelp[i - sOp];
  if (i >= FirstDynamicSetting() && i <= NSettings()) {
    std::string name = GetSettingNames(i);
    // Prefers the name of the electronic state's own mode node, and keeps the setting's name when
    // there is no such state or it has fewer modes.
    if (auto* s = dynamic_cast<TElectronicState*>(BraState ? BraState : Bra())) {
      const int32_t k = i - FirstDynamicSetting();
      if (k < int32_t(s->Modes.size())) name = s->Modes[size_t(k)]->GetName();
    }
    return "Power of " + name + " in perturbation.";
  }
  return TPerturbation::HelpOnSetting(i);
}

// Powers 2 and 1 give "x112" for x, and mode 12 squared adds "(12^2)". For q, a power of -2 on
// mode 1 gives "q1^2L^2". For qp the sign picks the factor: -1 is "q1" and 2 is "p1^2".
std::string TVibrationalPerturbation::PairName() const {
  using enum Vib::TVibrationalOperator;
  const Vib::TVibrationalOperator op = GetOperator();
  std::string s = op == x ? "x" : "";
  bool gaussianSeen = false;
  for (int32_t k = 0; k < NPowers(); ++k) {
    const int32_t p = Power(k), a = std::abs(p), i = k + 1;
    if (p == 0) continue;
    const std::string n = std::to_string(i);
    switch (op) {
    case x:
      if (p < 0) break;
      if (i < 10)
        s.append(size_t(p), char('0' + i));
      else
        s += "(" + n + (p > 1 ? "^" + std::to_string(p) : "") + ")";
      break;
    case q:
      s += "q" + n + (a > 1 ? "^" + std::to_string(a) : "");
      if (p < 0) s += "L^" + std::to_string(a);
      break;
    case qp:
      s += (p < 0 ? "q" : "p") + n + (a > 1 ? "^" + std::to_string(a) : "");
      break;
    case qSigned:
      s += "v" + n + "(" + std::to_string(p) + ")";
      break;
    case Gaussian:
      if (gaussianSeen) return "??";
      gaussianSeen = true;
      s = "exp(-q" + n + "^2)";
      break;
    }
  }
  return s;
}

// Reads the molecule's layout through m_molecule, so fix-up or CreateUnowned must come first;
// without it the call throws. Each operator type applies its own selection rules and leaves with 0
// as soon as one fails.
Complex TVibrationalPerturbation::MatrixElement(const std::vector<int32_t>& BraQ,
                                                const std::vector<int32_t>& KetQ, int32_t BraSign,
                                                int32_t KetSign) const {
  using enum Vib::TVibrationalOperator;
  const TVibratingMolecule* m = m_molecule;
  if (!m) throw Exception("TVibrationalPerturbation.MatrixElement");
  const int32_t nModes = std::min<int32_t>(m->NModes(), NPowers());
  const Vib::TVibrationalOperator op = GetOperator();
  double r = GetParameter(pValue);
  const int32_t* b = BraQ.data();
  const int32_t* k = KetQ.data();
  const Vib::TModeInfo* info = m->ModeInfo.data();
  if (op == x) {
    // The operator is diagonal, and the test compares addresses: the caller must pass the same
    // list object for bra and ket, as two equal copies give 0.
    if (&BraQ != &KetQ || BraSign != KetSign) return 0;
    for (int32_t i = 0; i < nModes && r != 0; ++i) {
      const int32_t p = GetSetting(PowerSetting(i));
      // Each factor is (v + degeneracy/2)^p, so v = 1 in a nondegenerate mode with p = 2 gives
      // 1.5² = 2.25.
      if (p > 0) r *= MathSup::IntPower(k[i] + 0.5 * info[i].Degeneracy, p);
    }
    return r;
  }
  // The last two quantum numbers are 2Λ and 2Ω when the molecule has them; -1 turns off the checks
  // on them.
  const int32_t h = m->HasLambdaOmega ? m->NQnos - 2 : -1;
  if (op == Gaussian) {
    if (h >= 0 && (BraSign * b[h] != KetSign * k[h] || BraSign * b[h + 1] != KetSign * k[h + 1]))
      return 0;
    const double a = GetParameter(pExponent);
    for (int32_t i = 0; i < nModes && r != 0; ++i) {
      const int32_t p = GetSetting(PowerSetting(i));
      if (p != 0)
        r *= Vib::VGaussian(b[i], k[i], a);
      else if (b[i] != k[i] ||
               (info[i].LIndex >= 0 && BraSign * b[info[i].LIndex] != KetSign * k[info[i].LIndex]))
        return 0;
    }
    return r;
  }
  if (h >= 0) {
    // The difference of 2Ω and 2Λ must be kept, so both change by the same amount. d is the change
    // in Λ, which the Renner-Teller mode must balance with an opposite change in l of the size of
    // its power; without such a mode d must be 0.
    if (BraSign * (b[h + 1] - b[h]) != KetSign * (k[h + 1] - k[h])) return 0;
    const int32_t d = (BraSign * b[h] - KetSign * k[h]) / 2;
    if (RTMode >= 0) {
      const int32_t li = info[RTMode].LIndex;
      if (std::abs(GetSetting(PowerSetting(RTMode))) != std::abs(d) ||
          -d != BraSign * b[li] - KetSign * k[li])
        return 0;
    } else if (d != 0) {
      return 0;
    }
  }
  int32_t phase = 0, s = 0;
  for (int32_t i = 0; i < nModes; ++i) {
    int32_t p = GetSetting(PowerSetting(i));
    const int32_t vB = b[i], vK = k[i];
    if (op == qSigned && p != 0) {
      // The first mode with a power fixes the common direction s, and the others must follow it.
      // Powers (1, -2) accept changes of v of (1, -2) or (-1, 2), but not (1, 2). A first change
      // of the wrong size leaves s at 0 and fails the next test.
      if (s == 0 && std::abs(vB - vK) == std::abs(p)) s = (vB - vK) * p > 0 ? 1 : -1;
      if ((vB - vK) * s != p) return 0;
      p = std::abs(p);
    }
    double f;
    const int32_t li = info[i].LIndex;
    if (li >= 0) {
      const int32_t lB = BraSign * b[li], lK = KetSign * k[li];
      // A negative power here is the Renner-Teller one, which changes l; any other power must
      // leave l as it is.
      if (p < 0) {
        f = Vib::VNVPLL(vB, lB, -p, vK, lK);
      } else {
        if (lB != lK) return 0;
        f = Vib::VNVPL(vB, p, vK, lK);
      }
    } else {
      // A power of 0 still matters: the element is then 1 for equal v and 0 otherwise, so modes
      // outside the operator must match.
      f = Vib::VNVP(vB, std::abs(p), vK);
    }
    r *= f;
    if (r == 0) return 0;
    if (op == qp && p > 0) {
      const int32_t dv = vB - vK;
      // A momentum element is the coordinate element times a power of i set by the change in v.
      // Since i³ = 1/i, 3 · dv stands for -dv without a negative exponent: bra 0 with ket 1 adds
      // 1, and the reverse adds 3.
      phase += dv <= 0 ? -dv : 3 * dv;
    }
  }
  Complex z(r, 0);
  if (phase != 0) MathSup::CMulIPower(z, phase);
  return z;
}

TMatrixElements TVibrationalPerturbation::SymbolicMatrixElements(bool) {
  if (SymSelect() >= 0) throw Mixture::NotYet();
  Vib::TVibPertEquiv pe;
  pe.Op = GetOperator();
  TVibratingMolecule* m = Molecule();
  if (!m) return {};
  // Power(i) gives 0 for a mode without a setting, so the list has one entry per mode.
  for (int32_t i = 0; i < m->NModes(); ++i)
    pe.Powers.push_back(Power(i));
  return Vib::SymbolicMatrixElements(pe, m, ValueVariable());
}

bool TVibrationalPerturbation::CheckMatrixElementsAvailable() {
  if (GetOperator() == Vib::TVibrationalOperator::Gaussian) return false;
  // Must be read before the base call, which can build the elements; afterwards a new set would
  // look like one already there.
  const bool fresh = PrimaryElements.empty() && !ElementsAbsent;
  const bool r = TPerturbation::CheckMatrixElementsAvailable();
  // Without complex elements the engine keeps the imaginary part of a
  // purely imaginary element: the symmetrised set is made from that part.
  if (fresh && !ElementsAbsent && GetOperator() == Vib::TVibrationalOperator::qp && BraState &&
      !BraState->ComplexAllowed) {
    TVibratingMolecule* m = Molecule();
    Vib::TVibPertEquiv pe;
    pe.Op = GetOperator();
    for (int32_t i = 0; m && i < m->NModes(); ++i)
      pe.Powers.push_back(Power(i));
    TMatrixElements real = Vib::SymbolicMatrixElements(pe, m, ValueVariable(), true);
    SymmetrizedPertElements = BraState->ConvertToSymmetrized(real);
    MatrixElements::CompileMatrixElements(SymmetrizedPertElements, nullptr);
  }
  return r;
}

// Molecule() relies on this parent class: the perturbation's owner is the manifold, and the
// manifold's owner is taken to be the molecule.
void Vib::RegisterPerturbation() {
  MNode::RegisterClass<TVibrationalPerturbation, TVibrationalManifold>();
}
