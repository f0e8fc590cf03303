// The general symmetric-top operator term: its settings and name, and its
// element between signed (K, l) components of the N-coupled basis. The
// rotational part is J(J+1)^(JPower/2) {Jz^zPower, J+-^pPower}+ (summed, not
// averaged); spin parts are anticommuted with it the same way.
#include <cmath>
#include <cstdlib>

#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/SymmetricTop.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/MathSup.h"

// Evaluates one operator term whose powers are all settings, both as a number and as a symbolic
// expression. A TOp snapshot of the settings serves the name, the equivalent handed to the shared
// symbolic builder, and the numeric element. MatrixElement first applies the selection rules on K,
// l and N, then takes one of three forms: diagonal in N, with Sz, or with S+-. Where a rotational
// factor enters, R supplies it, and the spin factors come from the engine's helpers. Angular
// momenta are passed doubled, so 5/2 arrives as 5.
ORV_CLASS_INFO(TSymmetricTopPerturbation, ",KSelect=all", Props::Setting("JPower", sJPower),
               Props::Setting("zPower", szPower), Props::Setting("pPower", spPower),
               Props::Setting("lPower", slPower), Props::Setting("lChange", slChange),
               Props::Setting("KSelect", sKSelect), Props::Setting("SPower", sSPower),
               Props::Setting("SzPower", sSzPower), Props::Setting("SpPower", sSpPower),
               Props::Setting("NSPower", sNSPower))

namespace {

// Indexed by setting number minus sJPower, so the order must follow the enumeration from sJPower
// to sNSPower. A setting added in between needs its text at the same place.
const char* const SettingHelp[] = {
    "Twice power of J(J+1)",
    "Power of Jz; negative implies [[Jz,J+-^pPower]+,Jz^(zPower-1)]+ ",
    "Power of J+-",
    "Power of l",
    "Power of l+-; < 0 implies opposite sign to change in K",
    "K the perturbation applies to",
    "Twice power of S(S+1)",
    "Power of Sz",
    "Power of S+-",
    "Power of N.S"};

// "" for power 0, the name for 1, name^p otherwise.
std::string Show(const char* name, int32_t p) {
  if (p == 0) return "";
  if (p == 1) return name;
  return std::string(name) + "^" + IntToStr(p);
}

int32_t Sgn(int32_t v) {
  return (v > 0) - (v < 0);
}

// The operator powers of one element call, read once.
struct TOp {
  explicit TOp(const TSymmetricTopPerturbation& p)
      : J(p.GetSetting(TSymmetricTopPerturbation::sJPower)),
        z(p.GetSetting(TSymmetricTopPerturbation::szPower)),
        p(p.GetSetting(TSymmetricTopPerturbation::spPower)),
        l(p.GetSetting(TSymmetricTopPerturbation::slPower)),
        lChange(p.GetSetting(TSymmetricTopPerturbation::slChange)),
        KSelect(p.GetSetting(TSymmetricTopPerturbation::sKSelect)),
        S(p.GetSetting(TSymmetricTopPerturbation::sSPower)),
        Sz(p.GetSetting(TSymmetricTopPerturbation::sSzPower)),
        Sp(p.GetSetting(TSymmetricTopPerturbation::sSpPower)),
        NS(p.GetSetting(TSymmetricTopPerturbation::sNSPower)) {}
  // J and S hold twice the power, the other powers are plain. KSelect is a doubled K, so it
  // compares directly with K2b and K2k.
  int32_t J, z, p, l, lChange, KSelect, S, Sz, Sp, NS;

  // The rotational factor within one N between projections Kc (ket side)
  // and Ka (bra side), all doubled.
  double R(int32_t N2, int32_t Ka, int32_t Kc) const {
    double r = QuantumMath::RL(N2, Ka, Kc);
    if (r == 0) return 0;
    const int32_t az = std::abs(z);
    if (z != 0) {
      // A K-changing term adds the Jz powers of both ends. For doubled Ka 4 and Kc 2, z = 3 gives
      // (8 + 64) / 8 = 9, while z = -3 gives 6 * (4 + 16) / 8 = 15, because one Jz is anticommuted
      // first and the other two afterwards. The values -1, -2 and even negative ones use the plain
      // sum of the next branch.
      if (p != 0 && z < -2 && z % 2 != 0)
        r *= double(Ka + Kc) * (MathSup::IntPower(Kc, az - 1) + MathSup::IntPower(Ka, az - 1));
      else if (p != 0)
        r *= MathSup::IntPower(Kc, az) + MathSup::IntPower(Ka, az);
      else
        r *= MathSup::IntPower(Kc, az);
    }
    if (J > 0) r *= MathSup::IntPower(double(N2) * (N2 + 2), J / 2);
    // The powers were taken of doubled numbers, so the twos are divided out here: JPower 2 with N2
    // = 4 gives 4 * 6 / 4 = 6, which is N(N+1). A negative JPower adds no factor above, hence the
    // max.
    return r / MathSup::IntPower(2.0, std::max(J, 0) + az);
  }
};

} // namespace

std::string TSymmetricTopPerturbation::HelpOnSetting(int32_t i) const {
  if (i >= sJPower && i <= sNSPower) return SettingHelp[i - sJPower];
  return TPerturbation::HelpOnSetting(i);
}

std::string TSymmetricTopPerturbation::SettingToStr(int32_t i) const {
  if (i == sKSelect && GetSetting(i) <= AllK) return "all";
  return TPerturbation::SettingToStr(i);
}

void TSymmetricTopPerturbation::SetSettingFromStr(int32_t i, std::string_view text) {
  // Only the exact keyword: other spellings are quantum numbers.
  if (i == sKSelect && text == "all")
    SetSetting(i, AllK);
  else
    TPerturbation::SetSettingFromStr(i, text);
}

std::string TSymmetricTopPerturbation::PairName() const {
  const TOp o(*this);
  std::string r = Show("J", o.J);
  // The two operator orderings need different names: z = -3 gives Jz^2Jz, z = 3 gives Jz^3.
  if (o.z < -2 && o.z % 2 != 0)
    r += Show("Jz", -o.z - 1) + "Jz";
  else
    r += Show("Jz", std::abs(o.z));
  r += Show("J+-", o.p) + Show("l", o.l);
  r += Show("Sz", o.Sz) + Show("NS", o.NS) + Show("S", o.S);
  r += o.Sp < 0 ? Show("S-+", -o.Sp) : Show("S+-", o.Sp);
  r += o.lChange < 0 ? Show("l-+", -o.lChange) : Show("l+-", o.lChange);
  if (o.KSelect > AllK) {
    const TMixtureMNode* mix = nullptr;
    // The nearest mixture above this node decides how K is written; mix stays null if the chain
    // holds none.
    for (const TMNode* n = Owner(); n && !mix; n = n->Owner())
      mix = dynamic_cast<const TMixtureMNode*>(n);
    r += "(K=" + TMixtureMNode::QuantumNumberToStr(mix, o.KSelect) + ")";
  }
  return r;
}

// KSelect has no counterpart in the equivalent, so it keeps its present value.
void TSymmetricTopPerturbation::SetFromPertEquiv(const SymT::TPertEquiv& e) {
  SetSetting(sJPower, e.JPower);
  SetSetting(szPower, e.zPower);
  SetSetting(spPower, e.pPower);
  SetSetting(slPower, e.lPower);
  SetSetting(slChange, e.lChange);
  SetSetting(sSPower, e.SPower);
  SetSetting(sSzPower, e.SzPower);
  SetSetting(sSpPower, e.SpPower);
  SetSetting(sNSPower, e.NSPower);
}

SymT::TPertEquiv TSymmetricTopPerturbation::PertEquiv(std::string_view Name) const {
  const TOp o(*this);
  return SymT::TPertEquiv{Name, o.J, o.z, o.p, o.l, o.lChange, o.S, o.Sz, o.Sp, o.NS, 4};
}

TMatrixElements TSymmetricTopPerturbation::SymbolicMatrixElements(bool) {
  // The symbolic form covers neither a selected symmetry nor a single K, so these throw instead of
  // giving an expression that ignores the restriction.
  if (SymSelect() >= 0 || GetSetting(sKSelect) > AllK) throw Mixture::NotYet();
  const std::string name = PairName();
  TMatrixElements r = SymT::SymbolicRotationalMatrixElement(PertEquiv(name));
  // The trees hold the operator alone; the engine's sets carry the value.
  const bool spin = BraState && BraState->S() > 0;
  for (TMatrixElement& e : r) {
    e.Expr = Expr::EN({Expr::EB({ValueVariable()}), "*", e.Expr});
    if (spin) e.Signature.push_back(0); // the change of J
  }
  return r;
}

double TSymmetricTopPerturbation::MatrixElement(int32_t J2, int32_t S2, int32_t N2b, int32_t K2b,
                                                int32_t L2b, int32_t N2k, int32_t K2k,
                                                int32_t L2k) const {
  const TOp o(*this);
  if (o.KSelect > AllK && (std::abs(K2k) != o.KSelect || std::abs(K2b) != o.KSelect)) return 0;
  // The l arguments are doubled: lChange 2 joins L2 = 2 with L2 = -2, a difference of 4. The sign
  // of lChange plays no part until the test against the change in K.
  if (2 * std::abs(o.lChange) != std::abs(L2k - L2b)) return 0;
  const int32_t dK = 2 * (o.p + o.Sp);
  if (dK != std::abs(K2k - K2b)) return 0;
  // With both lChange and p non-zero, a positive lChange needs l and K to change in the same
  // direction and a negative one in opposite directions. Widening to 64 bits keeps the product of
  // four factors from overflowing.
  if (int64_t(o.lChange) * o.p * (L2k - L2b) * (K2k - K2b) < 0) return 0;
  const int32_t t = o.Sz + std::abs(o.Sp);
  // Each spin operator can change N by at most one, so t of them reach 2t in doubled units.
  if (2 * t < std::abs(N2b - N2k)) return 0;
  const bool rot = o.J != 0 || o.z != 0 || o.p != 0;
  double v = 0;
  if (t == 0) {
    v = o.R(N2k, K2b, K2k);
    if (v != 0 && (o.NS != 0 || o.S != 0)) {
      // The N.S power alone from the engine's helper; the S(S+1) power here.
      v *= SymmetricTop::NSOperator(J2, S2, N2k, o.NS, 0);
      if (o.S / 2 > 0) v *= MathSup::IntPower(S2 * (S2 + 2) / 4.0, o.S / 2);
    }
  } else if (o.Sz > 0) {
    if (o.Sp != 0 || o.NS != 0 || o.S != 0) throw Mixture::NotYet();
    auto T = [&](int32_t Na, int32_t Ka, int32_t Nc, int32_t Kc) {
      return SymmetricTop::T1SN(o.Sz, 0, J2, S2, Na, Ka, Nc, Kc);
    };
    // Sz leaves K alone, so the two orders differ in where the spin step happens: at the ket's K
    // before R acts within N2b, or at the bra's K after R has acted within N2k. Without a
    // rotational part there is nothing to anticommute and the spin factor is taken once.
    if (rot)
      v = o.R(N2b, K2b, K2k) * T(N2b, K2k, N2k, K2k) + o.R(N2k, K2b, K2k) * T(N2b, K2b, N2k, K2b);
    else
      v = T(N2b, K2b, N2k, K2k);
  } else {
    if (o.NS != 0 || o.S != 0) throw Mixture::NotYet();
    if (o.Sp == 0) return 0;
    const int32_t q2 = o.Sp > 0 ? 2 : -2, P = 2 * o.Sp;
    auto U = [&](int32_t q, int32_t Na, int32_t Ka, int32_t Nc, int32_t Kc) {
      return SymmetricTop::RLSN(o.Sp, q, J2, S2, Na, Ka, Nc, Kc);
    };
    // The spin step moves K by P and R covers the rest. With p = 1, Sp = 1, K2k = 4 and K2b = 0,
    // both orders pass through K2 = 2, once in N2b and once in N2k.
    if (K2k - K2b == dK)
      v = o.R(N2b, K2b, K2k - P) * U(q2, N2b, K2k - P, N2k, K2k) +
          o.R(N2k, K2b + P, K2k) * U(q2, N2b, K2b, N2k, K2b + P);
    // The mirrored direction. With p = 1 and Sp = -1 dK is 0 and both blocks run, so this one must
    // add to v and not replace it.
    if (K2b - K2k == dK)
      v += o.R(N2b, K2b, K2k + P) * U(-q2, N2b, K2k + P, N2k, K2k) +
           o.R(N2k, K2b - P, K2k) * U(-q2, N2b, K2b, N2k, K2b - P);
  }
  if (v == 0) return 0;
  if (o.l != 0) v *= o.l * (o.lChange != 0 ? Sgn(L2b - L2k) : Sgn(L2b));
  return v * GetParameter(pValue);
}
