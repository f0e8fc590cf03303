// The symmetric-top state: its parameters and settings, their help texts and
// old-file conversion, the basis of one block (the K and l values whose
// cyclic label and parities match the block's species), and the labels and
// quantum numbers of its basis functions.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/node/Global.h"
#include "utils/QuantumNumber.h"

// Defines the symmetric-top state and its basis functions. FixupProperties caches the molecule,
// the Oblate flag and the spin-rotation tensor; building a block then goes from AddOneJ through
// AddOneN for each N to Consider for each K and l, which hands accepted functions to the
// eigenvalue object. The basis functions turn their signed, doubled K2 and L2 into labels, quantum
// numbers and signatures. For symbolic checks MakeSignature must run before SetSymbolicVariables
// on the same thread, because it leaves the signs for it in thread-local storage.
#define SYMT_PROP(name, help) Props::Parameter(#name, p##name),
ORV_CLASS_INFO(TSymmetricTop, ",Kmin=all,Kmax=all",
               SYMT_STATE_PARAMETERS(SYMT_PROP) Props::Setting("Symmetry", sSymmetry),
               Props::Setting("Kmin", sKmin), Props::Setting("Kmax", sKmax))
#undef SYMT_PROP

namespace {

#define SYMT_HELP(name, help) help,
// Expanded from the same list as the property table, so a parameter added to the list brings its
// help text along in the right place.
constexpr const char* ParameterHelp[] = {SYMT_STATE_PARAMETERS(SYMT_HELP)};
#undef SYMT_HELP

// Throws on a value outside the 16-bit range, such as 32768, where a plain cast would silently
// store a different weight.
int16_t Checked16(int32_t v) {
  if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
    throw ERangeError("Range check error");
  return int16_t(v);
}

std::string KText(int32_t K2) {
  return IntToStr(K2 / 2);
}

} // namespace

// The molecule is two levels up, the owner of the state's owner. The pointer stays null without
// such a parent, and FixupProperties looks it up again.
TSymmetricTop::TSymmetricTop(TMNode* owner) : TState(owner) {
  UnscaledParameters += ",zeta";
  m_molecule = dynamic_cast<TSymmetricMolecule*>(owner ? owner->Owner() : nullptr);
}

void TSymmetricTop::Constructed() {
  TInherited::Constructed();
  AdjustDefaults();
}

// Zero means not set. B has to be filled before C, since an unset C copies B and would otherwise
// stay zero.
void TSymmetricTop::AdjustDefaults() {
  TState::AdjustDefaults();
  if (GetParameter(pB) == 0) SetParameter(pB, DefaultRotationalConstant());
  if (GetParameter(pC) == 0) SetParameter(pC, GetParameter(pB));
}

TMNodeClass TSymmetricTop::NucleusType() {
  return &TsymmetricTopNucleus::StaticClassInfo();
}

// ---------------------------------------------------------------------------
// Settings and help

std::string TSymmetricTop::HelpOnParameter(int32_t i) const {
  // pFirstOwn is a marker and not a parameter itself: the first own parameter is pFirstOwn + 1 and
  // maps to entry 0.
  if (i > pFirstOwn && i < pLast) return ParameterHelp[i - pFirstOwn - 1];
  return TState::HelpOnParameter(i);
}

std::string TSymmetricTop::HelpOnSetting(int32_t i) const {
  switch (i) {
  case sSymmetry:
    return "Symmetry";
  case sKmin:
    return "Minimum |K| to use; \"all\" (default) for no lower limit.";
  case sKmax:
    return "Maximum |K| to use; \"all\" (default) for no upper limit.";
  default:
    return TState::HelpOnSetting(i);
  }
}

MNodeColour::TValueNameList TSymmetricTop::GetSettingsNames(int32_t i, int32_t& first) const {
  if (i != sSymmetry) return TState::GetSettingsNames(i, first);
  // The setting is an index into the irrep table, so the names start at 0. The returned pointer
  // refers to the table's own array, which is why t is a reference and not a local copy.
  first = 0;
  auto* m = dynamic_cast<TSymmetricMolecule*>(MoleculeNode);
  const SymT::TCharacterTable& t = m ? m->Table() : SymT::CharacterTable(SymT::TPointGroup::D3h);
  return t.IrrepNames.data();
}

std::string TSymmetricTop::SettingToStr(int32_t i) const {
  // Any negative limit reads as no limit, in step with the tests in Consider.
  if ((i == sKmin || i == sKmax) && GetSetting(i) < 0) return "all";
  return TState::SettingToStr(i);
}

void TSymmetricTop::SetSettingFromStr(int32_t i, std::string_view text) {
  if ((i == sKmin || i == sKmax) && SameText(text, "all")) {
    SetSetting(i, AllK);
    return;
  }
  TState::SetSettingFromStr(i, text);
}

bool TSymmetricTop::HasWidth() {
  const double wk = GetParameter(pwK), wj = GetParameter(pwJ);
  return TState::HasWidth() || wk != 0 || wj != 0;
}

bool TSymmetricTop::MayHaveNegativeWidths() {
  // Errs on the cautious side: one negative coefficient is enough, even if the total width stays
  // positive for the levels in use.
  return TState::MayHaveNegativeWidths() || GetParameter(pwK) < 0 || GetParameter(pwJ) < 0;
}

// ---------------------------------------------------------------------------
// Reading and checking

int32_t TSymmetricTop::ReadProperties(TDOMElement* element, bool reportUnread) {
  // The inherited read comes first because the conversion below works on the values it has loaded.
  const int32_t count = TState::ReadProperties(element, reportUnread);
  // Older files held alpha and beta without these factors.
  if (ReadVersion() <= 7001323 && (GetParameter(palpha) != 0 || GetParameter(pbeta) != 0)) {
    // The stored values absorb the factors: an alpha of 1 becomes about 2.236 and a beta of 1
    // about 2.449. If both are zero there is nothing to convert and no message is shown.
    SetParameter(palpha, GetParameter(palpha) * std::sqrt(5.0));
    SetParameter(pbeta, GetParameter(pbeta) * std::sqrt(6.0));
    Global::ShowInfo(
        "Warning: definition of alpha and beta has changed; values have been changed to "
        "reflect this in " +
        UniqueName(false));
  }
  return count;
}

std::unique_ptr<Exception> TSymmetricTop::FixupProperties() {
  m_molecule = dynamic_cast<TSymmetricMolecule*>(Owner() ? Owner()->Owner() : nullptr);
  // A species index beyond the present table, as after a change to a group with fewer irreps, is
  // pulled back to the last one so that table lookups stay in range.
  if (m_molecule && Symmetry() > m_molecule->LastSym())
    ModifySetting(sSymmetry, m_molecule->LastSym(), true, false);
  Oblate = GetParameter(pC) > GetParameter(pB);
  StrictSymmetryCheck = !(m_molecule && m_molecule->Table().SeparablyDegenerate);
  HasSpinRotationDistortion = GetParameter(pDsN) != 0 || GetParameter(pDsNK) != 0 ||
                              GetParameter(pDsKN) != 0 || GetParameter(pDsK) != 0;
  const double ebb = GetParameter(pebb), ecc = GetParameter(pecc);
  // Spherical components of the spin-rotation tensor from its Cartesian ones. With ebb = ecc = 1
  // the tensor is isotropic: EpsT0 is -3 / sqrt(3), about -1.732, and EpsT2 is 0.
  EpsT0 = -(2 * ebb + ecc) / std::sqrt(3.0);
  EpsT1 = 0;
  EpsT2 = (2 * ecc - 2 * ebb) / std::sqrt(6.0);
  if (TVariableList* v = SymT::VList()) v->CheckThreadVars();
  return TState::FixupProperties();
}

// ---------------------------------------------------------------------------
// Basis

int32_t TSymmetricTop::AddOneJ(TEigenvalues* E, int32_t J, int32_t, int32_t, int32_t Sym,
                               const THyperfineSteps& Steps, int32_t S) {
  if (!m_molecule) throw Exception("TSymmetricTop.AddOneJ: no symmetric-top molecule");
  if ((J + S) % 2 != 0) return 0; // no integral N: a J of the other parity
  int32_t result = 0;
  int16_t set0 = 0;
  bool first = true;
  // All values are doubled, so a step of 2 is one unit of N. J = 5 with S = 1 (5/2 and 1/2) gives
  // N = 4 and 6, that is 2 and 3.
  for (int32_t N = std::abs(J - S); N <= J + S; N += 2) {
    int16_t set = 0;
    const int32_t w = AddOneN(E, J, N, Sym, Steps, S, set);
    // One weight is returned for the whole J block, so the group of the first N is kept and each
    // later N must agree with it.
    if (first) {
      result = w;
      set0 = set;
      first = false;
    } else if (set != set0) {
      throw Exception("AddBasis: Inconsistent Statistical Weights in " + GetName());
    }
  }
  return result;
}

int32_t TSymmetricTop::AddOneN(TEigenvalues* E, int32_t J, int32_t N, int32_t Sym,
                               const THyperfineSteps& Steps, int32_t S, int16_t& Set) {
  const SymT::TCharacterTable& t = m_molecule->Table();
  const int32_t g = t.StatWtGroup[size_t(Sym)];
  // Set before the early return for zero weight, because AddOneJ compares the group even when no
  // functions are added.
  Set = Checked16(g);
  const int32_t w = m_molecule->Weight(g);
  if (w == 0) return 0;
  const int32_t sym = std::min(std::max(Symmetry(), 0), t.NIrreps - 1);
  const bool degenerate = t.Entries[size_t(sym)].Name[0] == 'E';
  // Only l = +1 is offered, with both signs of K. The pairs (K, l) and (-K, -l) belong together,
  // so this covers both relative signs, and K = 0 needs a single call.
  const int32_t l2 = degenerate ? 2 : 0;
  for (int32_t k = 0; k <= N; k += 2) {
    // The order depends on Oblate: for N = 4 the doubled K runs 0, 2, 4 if it is set and 4, 2, 0
    // if not.
    const int32_t K2 = Oblate ? k : N - k;
    Consider(E, J, N, K2, l2, true, Sym, Steps, S, g, w);
    if (degenerate && K2 > 0) Consider(E, J, N, -K2, l2, true, Sym, Steps, S, g, w);
  }
  // Raised only after the K loop, since Consider numbers its tracks from the current value. A
  // degenerate state that starts at 3 uses tracks 3 and 4, and the next N starts at 5.
  E->NSubBases += degenerate ? 2 : 1;
  return w;
}

// Tests one (K, l) pair against the block's species and adds the matching function or functions.
// First is true for calls from AddOneN and false for the one nested call that adds a partner,
// which keeps the recursion to a single level.
void TSymmetricTop::Consider(TEigenvalues* E, int32_t J, int32_t N, int32_t K2, int32_t l2,
                             bool First, int32_t Sym, const THyperfineSteps& Steps, int32_t S,
                             int32_t g, int32_t w) {
  const int32_t kmin = GetSetting(sKmin), kmax = GetSetting(sKmax);
  if (kmin >= 0 && std::abs(K2) < kmin) return;
  if (kmax >= 0 && std::abs(K2) > kmax) return;
  const SymT::TCharacterTable& t = m_molecule->Table();
  const int32_t vib = std::min(std::max(Symmetry(), 0), t.NIrreps - 1);
  const SymT::TCharacterTableEntry& v = t.Entries[size_t(vib)];
  const SymT::TCharacterTableEntry& b = t.Entries[size_t(Sym)];
  const int32_t cyc = m_molecule->G(K2, l2, vib);
  // The label is signed, and a pair with the negative label belongs to the same block as its
  // mirror image, so only the size is compared.
  if (std::abs(cyc) != b.CyclicLabel) return;
  // The parities must add up to an even number. With a K factor of 1, K2 = 2 contributes 1, so the
  // state's and the block's parities must then sum to an odd number. Comparing with 0 also works
  // for negative K2, where the remainder is -1.
  if (((K2 * t.HorizontalKFactor) / 2 + v.HorizontalParity + b.HorizontalParity) % 2 != 0) return;
  const bool sharp = cyc == 0 || 2 * cyc == t.Order; // the label is its own negative
  int32_t s = 0;
  if (t.SeparablyDegenerate) {
    if (K2 == 0 && l2 == 0) {
      // the one function of K = 0
    } else if (sharp) {
      if (m_molecule->AlternateBasis()) {
        // In the alternate basis the mirror function is added by its own right and both keep sign
        // 0. Passing First as false stops the nested call from adding this one again.
        if (First) Consider(E, J, N, -K2, -l2, false, Sym, Steps, S, g, w);
      } else if (First) {
        // Otherwise both combinations exist in the block: the nested call adds the one with sign
        // 1, then this call goes on to add the one with sign -1.
        s = -1;
        Consider(E, J, N, K2, l2, false, Sym, Steps, S, g, w);
      } else {
        s = 1;
      }
    } else if (cyc < 0) {
      // Flipping K and l together turns the label positive, so functions of one block are stored
      // with the same sign of label. The relative sign of K and l is unchanged.
      K2 = -K2;
      l2 = -l2;
    }
  } else if (!sharp) {
    if (cyc < 0) {
      K2 = -K2;
      l2 = -l2;
    }
  } else {
    // Even x selects the plus combination and odd x the minus one. K = l = 0 is its own mirror
    // image and has no minus combination, so it drops out when x is odd. With an N factor of 1 and
    // the other terms zero, N = 2 gives x = 1 and no such function, N = 4 gives x = 2 and keeps
    // it.
    const int32_t x =
        (t.VerticalNFactor * N + t.VerticalKFactor * K2) / 2 + v.VerticalParity + b.VerticalParity;
    if (x % 2 != 0) {
      if (K2 == 0 && l2 == 0) return;
      s = -1;
    } else {
      s = K2 == 0 && l2 == 0 ? 0 : 1;
    }
  }
  auto f = std::make_unique<TSymmetricTopBasisState>(E, 0, 0, Sym);
  f->State = this;
  f->J = J;
  f->N = N;
  f->K2 = K2;
  f->L2 = l2;
  f->S2 = S;
  f->SymmetrySign = s;
  f->Hyperfine = Steps;
  f->SpinSpecies = Checked16(g);
  f->StatisticalWeight = Checked16(w);
  int32_t track = E->NSubBases;
  // Splits a degenerate state into two tracks by the relative sign of K and l. With positive zeta
  // and Oblate false, like signs stay on the first track and unlike signs go to the second; a
  // negative zeta or a set Oblate swaps them. Functions with K or l zero stay on the first.
  if (K2 != 0 && l2 != 0 && (((K2 * l2 > 0) != (GetParameter(pzeta) >= 0)) != Oblate)) ++track;
  f->SubBasis = track;
  // Ownership passes to E, so f must not be used after this.
  E->AddBasisState(std::move(f));
}

// ---------------------------------------------------------------------------
// Basis functions

void TSymmetricTopBasisState::CopyFrom(const TBasisState* Source, int32_t Index) {
  TBasisState::CopyFrom(Source, Index);
  // A source of another type leaves K2, L2 and S2 as they were.
  if (auto* s = dynamic_cast<const TSymmetricTopBasisState*>(Source)) {
    K2 = s->K2;
    L2 = s->L2;
    S2 = s->S2;
  }
}

// LText is the sign of l relative to K, not l itself: empty for a non-degenerate state and two
// blanks at K = 0, where it has no meaning but the column must keep its width. SignText stays
// empty unless the point group has separably degenerate species.
void TSymmetricTopBasisState::KLLabel(std::string& LText, std::string& SignText) const {
  if (L2 == 0)
    LText.clear();
  else if (K2 == 0)
    LText = "  ";
  else
    LText = K2 * L2 > 0 ? "+1" : "-1";
  SignText.clear();
  const TSymmetricMolecule* m = Top() ? Top()->Molecule() : nullptr;
  if (!m || !m->Table().SeparablyDegenerate) return;
  const SymT::TCharacterTable& t = m->Table();
  if (m->AlternateBasis()) {
    // Only a block whose label is its own negative holds both K and -K as separate functions, so
    // only there does the sign of K tell them apart. An unset species gives -1, which matches
    // neither test.
    const int32_t cyc = SymmetryNumber >= 0 ? t.Entries[size_t(SymmetryNumber)].CyclicLabel : -1;
    if (K2 != 0 && (cyc == 0 || 2 * cyc == t.Order))
      SignText = K2 > 0 ? "+" : "-";
    else
      SignText = " ";
  } else {
    SignText = SymmetrySign > 0 ? "+" : SymmetrySign < 0 ? "-" : " ";
  }
}

std::string TSymmetricTopBasisState::BasisLabel() {
  std::string s = TBasisState::BasisLabel() + " ";
  // Without spin N equals J, which makes a column of its own needless. BasisLabelKey uses the same
  // condition, and the two must change together.
  if (S2 > 0) s += IntToStr(N / 2) + " ";
  s += KText(K2);
  if (L2 != 0) {
    std::string l, sign;
    KLLabel(l, sign);
    s += Format(" %s", l);
  }
  if (NHyperfine() > 0) s += " " + HyperfineStateLabel(false);
  return s;
}

std::string TSymmetricTopBasisState::BasisLabelKey() {
  std::string s = TBasisState::BasisLabelKey();
  if (S2 > 0) s += " N";
  s += "  K l";
  if (NHyperfine() > 0) s += " " + HyperfineStateLabelKey(false, ' ');
  return s;
}

std::string TSymmetricTopBasisState::StateLabel(TQuantumNumberFormat Format_) {
  TSymmetricTop* top = Top();
  TSymmetricMolecule* m = top ? top->Molecule() : nullptr;
  std::string l, sign;
  KLLabel(l, sign);
  const int32_t labelWidth = m ? m->Table().LabelWidth : 1;
  const bool compact = m && m->CompactKLabels();
  const std::string species = m ? m->JAdjustedSymName(J, SymmetryNumber) : std::string();
  const int32_t absK = std::abs(K2);
  std::string ktext = KText(absK);
  int32_t width;
  if (compact) {
    if (K2 * L2 != 0) ktext += l.substr(0, 1);
    // Room for a two-digit K, one sign character and the species: with a label width of 2, K = 3
    // with like signs and species A1 gives 3+A1, padded to 5.
    width = labelWidth + 3;
    if (m->Table().SeparablyDegenerate) {
      ktext += sign;
      ++width;
    }
    switch (m->GetSymmetryLabels()) {
    case SymT::TSymmetryLabels::Always:
      ktext += Format("%-*s", labelWidth, species);
      break;
    case SymT::TSymmetryLabels::Required:
      // Blanks in place of the species keep the columns aligned with rows that do show it.
      ktext += m->IsDegenerate(SymmetryNumber) || K2 == 0 ? std::string(size_t(labelWidth), ' ')
                                                          : Format("%-*s", labelWidth, species);
      break;
    case SymT::TSymmetryLabels::Never:
      // No species is appended, so its share of the width is taken off again.
      width -= labelWidth;
      break;
    }
  } else {
    width = 2;
    ktext = Format("%2s", ktext) + l;
    if (L2 != 0 && !sign.empty()) ktext += " " + sign;
  }
  std::string s =
      Format("%s %2s %*s", TBasisState::StateLabel(Format_), IntToStr(N / 2), width, ktext);
  if (S2 > 0)
    s += Format(" %*s", J % 2 != 0 ? 4 : 2, QuantumNumber::QuantumNumberToStr(J, Format_));
  if (!compact) s += Format(" %-*s", labelWidth, species);
  if (NHyperfine() > 0) s += " " + HyperfineStateLabel(false);
  return s;
}

// The headings follow the same choices as StateLabel: without spin the N column is headed J, and
// in the compact form K and the species share one heading.
std::string TSymmetricTopBasisState::StateLabelKey() {
  TSymmetricTop* top = Top();
  TSymmetricMolecule* m = top ? top->Molecule() : nullptr;
  const bool compact = m && m->CompactKLabels();
  std::string s = TBasisState::StateLabelKey();
  if (compact)
    s += S2 > 0 ? " N Ksym J" : " J Ksym";
  else
    s += S2 > 0 ? " N K (kl) J Sym" : " J K (kl) Sym";
  if (NHyperfine() > 0) s += " " + HyperfineStateLabelKey(false, ' ');
  return s;
}

int32_t TSymmetricTopBasisState::Qno(TQnoType QnoType) {
  if (QnoType == TQnoType::qtA) return std::abs(K2);
  if (QnoType != TQnoType::qtB) return TBasisState::Qno(QnoType);
  // The sign is that of l relative to K, and K = 0 in a degenerate state counts as positive.
  int32_t r = L2 == 0 ? 0 : K2 * L2 >= 0 ? 2 : -2;
  TSymmetricTop* top = Top();
  if (top && top->Molecule() && top->Molecule()->Table().SeparablyDegenerate) {
    std::string l, sign;
    KLLabel(l, sign);
    // Bits 4 and 8 carry the symmetry sign, the same coding that ReadLabels builds. 2 with a plus
    // becomes 6. For -2 clearing the bits gives -14, and a plus then makes it -10, a minus -6, so
    // the value stays negative.
    r &= ~(4 | 8);
    if (sign == "+") r |= 4;
    if (sign == "-") r |= 8;
  }
  return r;
}

namespace {

// The signs of the element the engine checks (see SymT::TElementCall), and
// whether its operator is a transition moment. The engine asks for the
// signature first and then for the variables, so the signature call keeps
// the signs for the variables and leaves plain signs for a later check of
// the symmetrised element.
struct TCheckSigns {
  int32_t SignA = 1, SignB = 1;
  bool Transition = false;
};
// One copy per thread, so checks running in parallel do not overwrite each other's signs between
// the two calls.
thread_local TCheckSigns g_checkSigns;

TCheckSigns TakeSigns(TSymmetricTopBasisState* Bra, TSymmetricTopBasisState* Ket) {
  SymT::TElementCall& c = SymT::LastElementCall();
  TCheckSigns r{c.SignA, c.SignB, c.Node && dynamic_cast<TTransitionMoment*>(c.Node)};
  // Reading resets the shared signs to 1, so this may be called only once per element; a second
  // call would see plain signs.
  c.SignA = c.SignB = 1;
  if (r.Transition) {
    auto* m = static_cast<TTransitionMoment*>(c.Node);
    auto* top = static_cast<TSymmetricTop*>(Bra->State);
    const TSymmetricMolecule* mol = top ? top->Molecule() : nullptr;
    // The ket's sign is turned only if all of these hold: a non-magnetic moment with negative
    // Minus(Rank), a dipole species with a non-zero cyclic label, and two degenerate species whose
    // functions both have symmetry sign 0.
    if (mol && !m->Magnetic && QuantumNumber::Minus(m->Rank) < 0 &&
        mol->Table().Entries[size_t(mol->Table().DipoleIrrep)].CyclicLabel != 0 &&
        Bra->SymmetrySign == 0 && Ket->SymmetrySign == 0 &&
        mol->IsDegenerate(Bra->SymmetryNumber) && mol->IsDegenerate(Ket->SymmetryNumber))
      r.SignB = -r.SignB;
  }
  return r;
}

} // namespace

// The signature of an element: the changes of l (or, for a transition, a
// code of both l), K and N, and of J for a state with spin (bra minus ket,
// undoubled).
TIntegerArray TSymmetricTopBasisState::MakeSignature(TBasisState* Ket) {
  auto* k = static_cast<TSymmetricTopBasisState*>(Ket);
  g_checkSigns = TakeSigns(this, k);
  const int32_t sa = g_checkSigns.SignA, sb = g_checkSigns.SignB;
  const int32_t n = S2 > 0 ? 4 : 3;
  // The entries before n are filled in below; the fourth is used only for a state with spin.
  TIntegerArray r = MakeHyperfineSignature(Ket, n);
  if (g_checkSigns.Transition)
    r[0] = 1000 + 10 * (sa * L2 / 2 + 1) + (sb * k->L2 / 2 + 1);
  else
    r[0] = (sa * L2 - sb * k->L2) / 2;
  r[1] = (sa * K2 - sb * k->K2) / 2;
  r[2] = (N - k->N) / 2;
  if (n == 4) r[3] = (J - k->J) / 2;
  return r;
}

void TSymmetricTopBasisState::SetSymbolicVariables(TBasisState* Ket) {
  auto* k = static_cast<TSymmetricTopBasisState*>(Ket ? Ket : this);
  if (!SymT::EJ) return;
  // The sign is the one saved by the preceding MakeSignature call for this pair. Without a ket the
  // function stands for itself and no sign applies.
  const int32_t sign = Ket ? g_checkSigns.SignB : 1;
  // The variables take the ket's numbers, halved in floating point so that J = 5 becomes 2.5. K
  // and l share one sign, which keeps their relative sign intact.
  SymT::EJ->SetValue(k->J / 2.0);
  SymT::EN->SetValue(k->N / 2.0);
  SymT::ES->SetValue(k->S2 / 2.0);
  SymT::EK->SetValue(sign * k->K2 / 2.0);
  SymT::EL->SetValue(sign * k->L2 / 2.0);
  SetHyperfineVariables();
}

std::string TSymmetricTopBasisState::SymbolicVariableValues() {
  TVariableList* v = SymT::VList();
  return v ? v->VariableValues() : std::string();
}
