// Asymmetric-top perturbations: a product of powers of the rotational and
// electron-spin operators times Value, between the signed symmetric-top
// components |N K> of two states (or of one). The operator is given on the
// principal axes and turned into frame powers through the molecule's
// representation, so the same node means the same physics in every
// representation.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/SymmetricTop.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/QuantumNumber.h"
#include "utils/Worker.h"

using namespace OAsymT;

// Evaluates one perturbation term between two signed |N K> functions and keeps its powers as
// settings on the a, b and c axes. MatrixElement rejects pairs the powers cannot connect, reads
// the powers on the frame axes through Powers, and adds the products of a rotational and a spin
// factor taken in both orders. The molecule's representation therefore enters when an element is
// evaluated. Quantum numbers are doubled integers, so a stored K of 4 means K = 2.
ORV_CLASS_INFO(TAsymmetricTopPerturbation, ",KSelect=all", Props::Setting("JPower", sJPower),
               Props::Setting("aPower", saPower), Props::Setting("bPower", sbPower),
               Props::Setting("cPower", scPower), Props::Setting("pPower", spPower),
               Props::Setting("KSelect", sKSelect), Props::Setting("SaPower", sSaPower),
               Props::Setting("SbPower", sSbPower), Props::Setting("ScPower", sScPower),
               Props::Setting("SpPower", sSpPower), Props::Setting("SPower", sSPower),
               Props::Setting("NSPower", sNSPower))
ORV_CLASS_INFO(TAsymmetricTopIntensityPerturbation, "", Props::Flag("AntiSym", sAntiSym))

namespace {

// Indexed by setting number minus sJPower, so the texts must keep the order of the enumerators;
// the assertion below checks their number but not their order.
constexpr const char* SettingHelp[] = {
    "Twice power of J(J+1)",         "Power of Ja", "Power of Jb", "Power of Jc", "Power of J+-",
    "K the perturbation applies to", "Power of Sa", "Power of Sb", "Power of Sc", "Power of S+-",
    "Twice power of S(S+1)",         "Power of N.S"};
static_assert(std::size(SettingHelp) ==
              TAsymmetricTopPerturbation::sNSPower - TAsymmetricTopPerturbation::sJPower + 1);

// The frame powers of one perturbation, read once per element.
struct TFramePowers {
  // Powers fills these by position, so a moved field silently takes another operator's power. P
  // and SP are twice the powers of N(N+1) and S(S+1); a negative p selects the difference of the
  // two ladder terms instead of their sum.
  int32_t Jx, Jy, Jz, Sx, Sy, Sz, p, Sp, P, SP, NS;
};

// Adds the axis number to saPower and sSaPower, so the three settings of each group must stay
// consecutive in the order a, b, c.
TFramePowers Powers(const TAsymmetricTopPerturbation* t, int32_t rep) {
  using P = TAsymmetricTopPerturbation;
  const int32_t x = int32_t(XAxisFor[rep]), y = int32_t(YAxisFor[rep]), z = int32_t(ZAxisFor[rep]);
  return {t->GetSetting(P::saPower + x),  t->GetSetting(P::saPower + y),
          t->GetSetting(P::saPower + z),  t->GetSetting(P::sSaPower + x),
          t->GetSetting(P::sSaPower + y), t->GetSetting(P::sSaPower + z),
          t->GetSetting(P::spPower),      t->GetSetting(P::sSpPower),
          t->GetSetting(P::sJPower),      t->GetSetting(P::sSPower),
          t->GetSetting(P::sNSPower)};
}

// Doubled K to the power n, as a real number.
double KPow(int32_t K, int32_t n) {
  return std::pow(double(K), n);
}

} // namespace

// Climbs the owner chain to any depth, since the node may hang below a state or a transition
// moment. Where a representation is needed, a null result leads the callers to use 0.
TAsymmetricMolecule* TAsymmetricTopPerturbation::Molecule() const {
  for (TMNode* p = Owner(); p; p = p->Owner())
    if (auto* m = dynamic_cast<TAsymmetricMolecule*>(p)) return m;
  return nullptr;
}

void TAsymmetricTopPerturbation::SetFromPertEquiv(const TPertEquiv& PE) {
  const TAsymmetricMolecule* m = Molecule();
  const int32_t z = int32_t(ZAxisFor[m ? m->Rep() : 0]);
  SetSetting(sJPower, PE.JPower);
  SetSetting(saPower, PE.aPower);
  SetSetting(sbPower, PE.bPower);
  SetSetting(scPower, PE.cPower);
  SetSetting(spPower, PE.pPower);
  // The axis powers must be stored before this line, because it adds to them: with z along a,
  // aPower 1 and KPower 2 give a stored power of 3.
  if (PE.KPower > 0) SetSetting(saPower + z, GetSetting(saPower + z) + PE.KPower);
  SetSetting(sSaPower, PE.SaPower);
  SetSetting(sSbPower, PE.SbPower);
  SetSetting(sScPower, PE.ScPower);
  SetSetting(sSpPower, PE.SpPower);
  if (PE.SzPower > 0) SetSetting(sSaPower + z, GetSetting(sSaPower + z) + PE.SzPower);
  SetSetting(sSPower, PE.SPower);
  SetSetting(sNSPower, PE.NSPower);
}

// KPower and SzPower are not filled: the settings hold them merged into the axis powers, so a
// round trip keeps the operator but not the split.
TPertEquiv TAsymmetricTopPerturbation::PertEquiv() const {
  TPertEquiv e;
  e.JPower = GetSetting(sJPower);
  e.aPower = GetSetting(saPower);
  e.bPower = GetSetting(sbPower);
  e.cPower = GetSetting(scPower);
  e.pPower = GetSetting(spPower);
  e.SaPower = GetSetting(sSaPower);
  e.SbPower = GetSetting(sSbPower);
  e.ScPower = GetSetting(sScPower);
  e.SpPower = GetSetting(sSpPower);
  e.SPower = GetSetting(sSPower);
  e.NSPower = GetSetting(sNSPower);
  return e;
}

// Where rotational and spin factors occur together, their two orders are added without a factor of
// one half. Combinations with no formula here raise NotYet, and a ladder power mixed with Jx or Jy
// raises a report exception.
Complex TAsymmetricTopPerturbation::MatrixElement(int32_t J, int32_t S, int32_t N1, int32_t K1,
                                                  int32_t N2, int32_t K2) const {
  Complex result;
  const int32_t ks = KSelect();
  if (ks > AllK && (std::abs(K1) != ks || std::abs(K2) != ks)) return result;
  const TAsymmetricMolecule* m = Molecule();
  const TFramePowers w = Powers(this, m ? m->Rep() : 0);
  const int32_t d = std::abs(K2 - K1) / 2;
  const int32_t T = w.Jx + w.Jy + std::abs(w.p) + w.Sx + w.Sy + std::abs(w.Sp);
  const int32_t U = w.Sx + w.Sy + w.Sz + std::abs(w.Sp);
  // Each x or y factor moves K by one unit up or down, so T of them reach d only if T is at least
  // d and has the same parity. Each spin factor moves N by at most one, which is 2 when doubled.
  // Jx^2 has T = 2, so d = 0 and d = 2 pass and d = 1 gives zero.
  if (T < d || (T + d) % 2 != 0 || 2 * U < std::abs(N2 - N1)) return result;
  // A power of N(N+1) counts as rotational here because its value differs between N1 and N2, so
  // its order relative to a spin factor matters.
  const bool R = w.P != 0 || w.Jx != 0 || w.Jy != 0 || w.Jz != 0 || w.p != 0;
  const bool xyp = w.Jx != 0 || w.Jy != 0 || w.p != 0;
  // S is doubled, so S = 1 gives 3/4, which is S(S+1) for spin one half.
  const double spinScalar = w.SP != 0 ? std::pow(S * (S + 2.0) / 4, w.SP / 2) : 1.0;

  // (N.S)^NS (S(S+1))^(SPower div 2) at one N.
  auto ns = [&](int32_t N) { return SymmetricTop::NSOperator(J, S, N, w.NS, 0) * spinScalar; };

  // The rotational factor within one N, bra Ka, ket Kb (doubled, signed).
  auto rot = [&](int32_t N, int32_t Ka, int32_t Kb, int32_t mode) -> double {
    if (std::abs(Ka) > N || std::abs(Kb) > N) return 0;
    const int32_t dk = std::abs(Kb - Ka) / 2;
    if (w.Jx + w.Jy + std::abs(w.p) < dk || (dk + w.Jx + w.Jy + w.p) % 2 != 0) return 0;
    double v;
    if (w.p != 0) {
      if (w.Jx != 0 || w.Jy != 0)
        throw ReportException(
            "AsymmetricTopPerturbation: pPower can't be used with xPower or yPower in ");
      // A ladder power moves K by its full size, so only dk equal to |p| contributes; a negative p
      // gives the elements on the two sides of the diagonal opposite signs.
      v = std::abs(w.p) == dk ? QuantumMath::RL(N, Ka, Kb) : 0;
      if (w.p < 0 && Kb > Ka) v = -v;
    } else if (w.Jx > 0 && w.Jy > 0) {
      // Jx and Jy do not commute, so both orders are summed over an intermediate Kc within reach
      // of the larger power. For Jx^1 Jy^2 with Ka = 0 and Kb = 2, h is 4 and Kc runs over -2, 0,
      // 2 and 4.
      const int32_t h = 2 * std::max(w.Jx, w.Jy);
      v = 0;
      for (int32_t Kc = std::max(Kb - h, Ka - h); Kc <= std::min(Kb + h, Ka + h); Kc += 2) {
        if (std::abs(Kc) > N) continue;
        v += QuantumMath::RLYRE(w.Jy, N, Ka, Kc) * QuantumMath::RLX(w.Jx, N, Kc, Kb) +
             QuantumMath::RLX(w.Jx, N, Ka, Kc) * QuantumMath::RLYRE(w.Jy, N, Kc, Kb);
      }
    } else if (w.Jx > 0) {
      v = QuantumMath::RLX(w.Jx, N, Ka, Kb);
    } else if (w.Jy > 0) {
      v = QuantumMath::RLYRE(w.Jy, N, Ka, Kb);
    } else {
      v = 1;
    }
    if (v == 0) return 0;
    if (w.Jz > 0) {
      // Jz does not commute with operators that change K. Mode 0 adds Jz on both sides; modes 1
      // and 2 put it on the side facing the spin factor, because the caller adds the other order
      // itself.
      if (xyp && mode == 0)
        v *= KPow(Kb, w.Jz) + KPow(Ka, w.Jz);
      else if (xyp && mode == 2)
        v *= KPow(Ka, w.Jz);
      else
        v *= KPow(Kb, w.Jz);
    }
    if (w.P > 0) v *= std::pow(N * (N + 2.0), w.P / 2.0);
    // Removes the factors of two brought in by the doubled K and N: N = 2 with P = 2 gives 8 / 4 =
    // 2, which is N(N+1) for N = 1.
    return v / std::pow(2.0, w.P + w.Jz);
  };

  // A power of one spherical spin component q (doubled) between (Na, Ka)
  // and (Nb, Kb); the N.S factor joins only with an N.S power.
  auto sop = [&](int32_t n, int32_t q, int32_t Na, int32_t Ka, int32_t Nb, int32_t Kb,
                 int32_t mode) -> double {
    if (std::abs(Ka) > Na || std::abs(Kb) > Nb) return 0;
    double v = SymmetricTop::T1SN(std::abs(n), q, J, S, Na, Ka, Nb, Kb);
    // The N.S value depends on N. Modes 1 and 2 take it on the side away from the rotational
    // factor, and mode 0 adds both sides.
    if (v != 0 && w.NS > 0) v *= mode == 1 ? ns(Nb) : mode == 2 ? ns(Na) : ns(Na) + ns(Nb);
    return v;
  };

  double v = 0;
  if (U == 0) {
    // With U = 0 the test above lets only N1 = N2 through, so one N serves both factors.
    v = rot(N2, K1, K2, 0) * ns(N2);
  } else if (w.Sz > 0) {
    if (w.Sx != 0 || w.Sy != 0 || w.Sp != 0) throw Mixture::NotYet();
    // Sz leaves K unchanged, so the intermediate function has K2 when the rotation stands on the
    // bra side and K1 when it stands on the ket side.
    if (R)
      v = rot(N1, K1, K2, 1) * sop(w.Sz, 0, N1, K2, N2, K2, 1) +
          sop(w.Sz, 0, N1, K1, N2, K1, 2) * rot(N2, K1, K2, 2);
    else
      v = sop(w.Sz, 0, N1, K1, N2, K2, 0);
  } else if (w.Sx > 0 || w.Sy > 0) {
    if (w.Sp != 0) throw Mixture::NotYet();
    if (!R) {
      v = SymmetricTop::SxyN(w.Sx, w.Sy, J, S, N1, K1, N2, K2);
      if (v != 0 && (w.NS != 0 || w.SP != 0)) v *= ns(N1) + ns(N2);
    } else {
      const int32_t mm = 2 * (w.Sx + w.Sy);
      // Here o is the K shift made by the spin part, and rot has to supply the rest. The step is 4
      // because each factor moves K up or down by 2: Sx alone gives o = -2 and 2.
      for (int32_t o = -mm; o <= mm; o += 4) {
        if (std::abs(K2 + o) <= N1) {
          const double r1 = rot(N1, K1, K2 + o, 1);
          if (r1 != 0) v += r1 * SymmetricTop::SxyN(w.Sx, w.Sy, J, S, N1, K2 + o, N2, K2) * ns(N2);
        }
        if (std::abs(K1 - o) <= N2) {
          const double r2 = rot(N2, K1 - o, K2, 2);
          if (r2 != 0) v += ns(N1) * SymmetricTop::SxyN(w.Sx, w.Sy, J, S, N1, K1, N2, K1 - o) * r2;
        }
      }
    }
  } else if (w.Sp != 0) {
    if (w.Jx != 0 || w.Jy != 0) throw Mixture::NotYet();
    if (std::abs(w.p) + std::abs(w.Sp) != d) return result;
    const int32_t g = K2 < K1 ? -1 : 1;
    // With p = 1, Sp = 1, K1 = 0 and K2 = 4, g is 1 and both orders pass through K = 2.
    if (R)
      v = rot(N1, K1, K2 - 2 * g, 1) * sop(w.Sp, 2 * g, N1, K2 - 2 * g, N2, K2, 1) +
          sop(w.Sp, 2 * g, N1, K1, N2, K1 + 2 * g, 2) * rot(N2, K1 + 2 * g, K2, 2);
    else
      v = sop(w.Sp, 2 * g, N1, K1, N2, K2, 0);
    // Goes from spherical components back to ladder operators, since S+ is -sqrt(2) T(+1) and S-
    // is sqrt(2) T(-1).
    v *= std::pow(-g * M_SQRT2, std::abs(w.Sp));
  } else {
    throw Mixture::NotYet();
  }
  result.Re = v * GetParameter(pValue);
  // The factors above are real, so the i belonging to each Jy and Sy is put back here: one makes
  // the element imaginary, two change its sign.
  MathSup::CMulIPower(result, std::abs(w.Jy) + std::abs(w.Sy));
  return result;
}

// MNode must be a TAsymmetricTopPerturbation, as the cast is unchecked. N may differ between the
// states but J may not; SignA and SignB pick the +K or -K component of each function.
Complex TAsymmetricTop::RotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B,
                                                            int32_t SignA, int32_t SignB,
                                                            TMNode* MNode, int32_t Flag) {
  if (TMatElemType(Flag) != TMatElemType::meHrot) throw Mixture::NotYet();
  auto* a = static_cast<TAsymmetricTopBasisState*>(A);
  auto* b = static_cast<TAsymmetricTopBasisState*>(B);
  if (a->J != b->J) throw Exception("TAsymmetricTop.PerturbationMatrixElement");
  return static_cast<TAsymmetricTopPerturbation*>(MNode)->MatrixElement(
      a->J, a->S, a->N, SignA * a->K, b->N, SignB * b->K);
}

// Zero powers are left out and a power of one has no exponent, so JPower 2 with aPower 1 gives
// "J^2a".
std::string TAsymmetricTopPerturbation::PairName() const {
  auto show = [](const char* name, int32_t power) -> std::string {
    if (power == 0) return {};
    if (power == 1) return name;
    return std::string(name) + "^" + IntToStr(power);
  };
  std::string s = show("J", GetSetting(sJPower)) + show("a", GetSetting(saPower)) +
                  show("b", GetSetting(sbPower)) + show("c", GetSetting(scPower)) +
                  show("+", GetSetting(spPower)) + show("Sa", GetSetting(sSaPower)) +
                  show("Sb", GetSetting(sSbPower)) + show("Sc", GetSetting(sScPower)) +
                  show("S+", GetSetting(sSpPower)) + show("S", GetSetting(sSPower)) +
                  show("NS", GetSetting(sNSPower));
  if (SymSelect() >= 0)
    if (TAsymmetricMolecule* m = Molecule()) s += m->JAdjustedSymName(0, SymSelect());
  if (KSelect() > AllK) s += "(K=" + TMixtureMNode::QuantumNumberToStr(Molecule(), KSelect()) + ")";
  return s;
}

int32_t TAsymmetricTopPerturbation::ReadProperties(TDOMElement* element, bool reportUnread) {
  const int32_t count = TPerturbation::ReadProperties(element, reportUnread);
  if (ReadVersion() < 7001138) {
    // Older files gave odd powers of Sy and Jy the opposite sign convention.
    const TAsymmetricMolecule* m = Molecule();
    const int32_t y = int32_t(YAxisFor[m ? m->Rep() : 0]);
    const int32_t sy = GetSetting(sSaPower + y), jy = GetSetting(saPower + y);
    int32_t f = sy > 0 ? -1 : 1;
    if (sy % 4 == 3) f = -f;
    if (jy % 4 == 3) f = -f;
    // With sy = 0, jy = 1 and 2 turn negative through this factor, jy = 3 through the test above
    // it, and jy = 0 and 4 leave Value unchanged.
    f *= QuantumNumber::Minus(jy % 2 != 0 ? jy + 1 : jy); // (-1)^((jy+1)/2) or (-1)^(jy/2)
    if (f < 0) {
      SetParameter(pValue, -GetParameter(pValue));
      Worker::Log().WriteLn("Sign of " + UniqueName(false) +
                            " perturbation changed to account for change in handling of "
                            "imaginary operators");
    }
  }
  return count;
}

bool TAsymmetricTopPerturbation::IsSettingQuantum(int32_t i) const {
  return i == sKSelect || TPerturbation::IsSettingQuantum(i);
}

std::string TAsymmetricTopPerturbation::SettingToStr(int32_t i) const {
  if (i == sKSelect && GetSetting(i) <= AllK) return "all";
  return TPerturbation::SettingToStr(i);
}

void TAsymmetricTopPerturbation::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i == sKSelect && SameText(Trim(std::string(text)), "all")) {
    SetSetting(i, AllK);
    return;
  }
  TPerturbation::SetSettingFromStr(i, text);
}

std::string TAsymmetricTopPerturbation::HelpOnSetting(int32_t i) const {
  if (i >= sJPower && i <= sNSPower) return SettingHelp[i - sJPower];
  return TPerturbation::HelpOnSetting(i);
}

// Below a transition moment the two sides can belong to different states, so the bra and, in
// KetOwner, the ket come from the moment; elsewhere the ordinary perturbation rule applies.
TMNode* TAsymmetricTopIntensityPerturbation::BraOwner() const {
  auto* t = dynamic_cast<TTransitionMoment*>(Owner());
  return t ? t->BraOwner() : TAsymmetricTopPerturbation::BraOwner();
}

TMNode* TAsymmetricTopIntensityPerturbation::KetOwner() const {
  auto* t = dynamic_cast<TTransitionMoment*>(Owner());
  return t ? t->KetOwner() : TAsymmetricTopPerturbation::KetOwner();
}

std::string TAsymmetricTopIntensityPerturbation::HelpOnSetting(int32_t i) const {
  if (i == sAntiSym) return "Use Dipole Op - Op Dipole if true";
  return TAsymmetricTopPerturbation::HelpOnSetting(i);
}
