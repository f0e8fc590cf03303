// The symmetric-top molecule and manifold nodes: the point group and the
// molecule's copy of its table, the weights of the statistical-weight sets,
// the symmetry rules of levels and transitions, and the text forms of
// species and catalogue quantum numbers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/xml/ovDOM.h"

using SymT::TPointGroup;

// Keeps a molecule's copy of its character table in step with the PointGroup setting and answers
// symmetry questions from that copy. SetPointGroup is where table, species count and setting
// change together, and construction, edits and FixupProperties all pass through it. Weight names,
// selection rules, species labels and quantum-number parsing then read the current table, so they
// change with the group. Transition verdicts are cached on the moments, and FixupProperties must
// clear them before they are asked for again.
ORV_CLASS_INFO(TSymmetricMolecule,
               ",PointGroup=C3v,SymmetryLabels=Required,wt0=1,wt1=1,wt2=1,wt3=1,wt4=1,wt5=1,"
               "wt6=1,wt7=1,wt8=1,wt9=1,wt10=1,wt11=1,wt12=1,wt13=1",
               Props::EnumSetting("PointGroup", sPointGroup, SymT::PointGroupInfo),
               Props::Flag("AlternateBasis", sAlternateBasis),
               Props::EnumSetting("SymmetryLabels", sSymmetryLabels, SymT::SymmetryLabelsInfo),
               Props::Flag("CompactKLabels", sCompactKLabels), Props::Setting("Wt0", sWt0),
               Props::Setting("Wt1", sWt0 + 1), Props::Setting("Wt2", sWt0 + 2),
               Props::Setting("Wt3", sWt0 + 3), Props::Setting("Wt4", sWt0 + 4),
               Props::Setting("Wt5", sWt0 + 5), Props::Setting("Wt6", sWt0 + 6),
               Props::Setting("Wt7", sWt0 + 7), Props::Setting("Wt8", sWt0 + 8),
               Props::Setting("Wt9", sWt0 + 9), Props::Setting("Wt10", sWt0 + 10),
               Props::Setting("Wt11", sWt0 + 11), Props::Setting("Wt12", sWt0 + 12),
               Props::Setting("Wt13", sWt13))
ORV_CLASS_INFO(TSymmetricManifold, "")

TSymmetricMolecule::TSymmetricMolecule(TMNode* owner) : TMolecule(owner) {
  // Matches the C3v default registered above, so the table is usable before any setting has been
  // read.
  m_table = SymT::CharacterTable(TPointGroup::C3v);
  NSpinSpecies = m_table.NStatWtSets;
}

// Loads the table for whatever group the setting holds once the base class has finished.
void TSymmetricMolecule::Constructed() {
  TInherited::Constructed();
  SetPointGroup(sPointGroup, GetPointGroup());
}

// The table is replaced even when the setting already has this value, which Constructed and
// FixupProperties depend on. It is replaced before the notification, so a listener that asks for
// setting names gets those of the new group. The base SetSetting is called explicitly, because the
// override below would come straight back here.
void TSymmetricMolecule::SetPointGroup(int32_t Index, TPointGroup Group) {
  m_table = SymT::CharacterTable(Group);
  NSpinSpecies = m_table.NStatWtSets;
  if (GetSetting(Index) != int32_t(Group)) {
    TMolecule::SetSetting(Index, int32_t(Group));
    MNode::PerformMNodeNotification(this, TMNodeChange::mnPropNameChange, Index);
  }
}

void TSymmetricMolecule::SetSetting(int32_t i, int32_t value) {
  if (i == sPointGroup) {
    // Checked before the cast, since the value goes on to select a character table.
    RangeCheck(value, 0, SymT::NPointGroups - 1);
    SetPointGroup(i, TPointGroup(value));
  } else {
    TMolecule::SetSetting(i, value);
  }
}

// Sets are counted from 1 here but from 0 in the settings: g = 1 reads sWt0 and g = 14 reads
// sWt13. A number outside that range weighs nothing.
int32_t TSymmetricMolecule::Weight(int32_t g) const {
  if (g < 1 || g > 14) return 0;
  return GetSetting(sWt0 + g - 1);
}

// The names of the weight settings follow the point group; those beyond its number of sets keep
// their generic name in parentheses, marking them as unused.
std::string TSymmetricMolecule::GetSettingNames(int32_t i) const {
  if (i >= sWt0 && i <= sWt13) {
    const int32_t k = i - sWt0;
    if (k < m_table.NStatWtSets) return m_table.StatWtSetNames[size_t(k)];
    return "(" + TMolecule::GetSettingNames(i) + ")";
  }
  return TMolecule::GetSettingNames(i);
}

std::string TSymmetricMolecule::HelpOnSetting(int32_t i) const {
  switch (i) {
  case sPointGroup:
    return "Point group of molecule.";
  case sAlternateBasis:
    return "Alternate Basis - Separably degenerate groups only.";
  case sSymmetryLabels:
    return "When to show rovibronic symmetry labels";
  case sCompactKLabels:
    return "Include sign of l and symmetry in K label";
  default:
    break;
  }
  if (i >= sWt0 && i <= sWt13) {
    const int32_t k = i - sWt0;
    if (k >= m_table.NStatWtSets) return "Unused";
    // Cuts three characters from the front and one from the back of the set's name, so an
    // eight-character name keeps its middle four. Names in the table must therefore have at least
    // three characters, or substr throws.
    const std::string set = m_table.StatWtSetNames[size_t(k)];
    return "Statistical weight for " + set.substr(3, set.size() - 4) + " rotational levels.";
  }
  return TMolecule::HelpOnSetting(i);
}

// ---------------------------------------------------------------------------
// Symmetry rules

int32_t TSymmetricMolecule::G(int32_t K2, int32_t Sign, int32_t Irrep) const {
  // K2 is halved after scaling. With a multiplier of 1, K2 = 4 and a label of 1, a non-negative
  // Sign passes 3 to AddG and a negative one passes 1. Irrep is not checked and must be a valid
  // index.
  const int32_t m = m_table.Entries[size_t(Irrep)].CyclicLabel;
  const int32_t k = (K2 * m_table.KMultiplier) / 2;
  return Sign >= 0 ? SymT::AddG(m + k, m_table.Order) : SymT::AddG(k - m, m_table.Order);
}

// Any index outside the table, including the -1 used for no species, counts as not degenerate.
bool TSymmetricMolecule::IsDegenerate(int32_t S) const {
  return S >= 0 && S < m_table.NIrreps && m_table.DegeneracyIndex[size_t(S)] != 0;
}

bool TSymmetricMolecule::DipoleAllowed(int32_t S1, int32_t S2) const {
  const SymT::TCharacterTableEntry& d = m_table.Entries[size_t(m_table.DipoleIrrep)];
  const SymT::TCharacterTableEntry& e1 = m_table.Entries[size_t(S1)];
  const SymT::TCharacterTableEntry& e2 = m_table.Entries[size_t(S2)];
  // The cyclic labels must combine and the horizontal parities must add to an even number.
  // Vertical parity is tested only for a non-degenerate S2: with a dipole of label 0 and vertical
  // parity 1, species of parity 0 and 1 combine (1 + 0 + 1 is even), but neither combines with
  // itself. Both arguments must be valid indices.
  if (std::abs(SymT::AddG(d.CyclicLabel + e1.CyclicLabel, m_table.Order)) != e2.CyclicLabel)
    return false;
  if ((d.HorizontalParity + e1.HorizontalParity + e2.HorizontalParity) % 2 != 0) return false;
  return IsDegenerate(S2) || (d.VerticalParity + e1.VerticalParity + e2.VerticalParity) % 2 == 0;
}

int32_t TSymmetricMolecule::VibronicallyAllowed(TTransitionMoment* Moment) const {
  // The result is 1 for allowed, 2 for forbidden by symmetry and 0 when the S() values differ;
  // Allowed acts on 2 alone. Where either end is not a symmetric top there is no rule to apply, so
  // the answer is 1.
  auto* bra = dynamic_cast<TSymmetricTop*>(Moment->Bra());
  auto* ket = dynamic_cast<TSymmetricTop*>(Moment->Ket());
  if (!bra || !ket) return 1;
  if (bra->S() != ket->S()) return 0;
  int32_t q2 = Moment->GetSetting(TSphericalTransitionMoment::sComponent);
  // A setting at or below AutoComponent names no fixed component, and the one stored on the moment
  // is used.
  if (q2 <= TSphericalTransitionMoment::AutoComponent) q2 = Moment->Component;
  return VibronicallyAllowed(Moment, q2, Moment->GetSetting(TSphericalTransitionMoment::sRank),
                             bra->Symmetry(), ket->Symmetry());
}

int32_t TSymmetricMolecule::VibronicallyAllowed(TTransitionMoment* Moment, int32_t q2, int32_t k2,
                                                int32_t SymBra, int32_t SymKet) const {
  int32_t mD = 0, aD = 0, pD = 0;
  // k2 is the doubled rank. Only a non-magnetic moment of odd rank brings in the labels of the
  // dipole species; for the others they stay zero.
  if (QuantumNumber::Minus(k2) < 0 && !dynamic_cast<TMagneticTransitionMoment*>(Moment)) {
    const SymT::TCharacterTableEntry& d = m_table.Entries[size_t(m_table.DipoleIrrep)];
    mD = d.CyclicLabel;
    aD = d.VerticalParity;
    pD = d.HorizontalParity;
  }
  const int32_t order = m_table.Order;
  const SymT::TCharacterTableEntry& b = m_table.Entries[size_t(SymBra)];
  const SymT::TCharacterTableEntry& k = m_table.Entries[size_t(SymKet)];
  const int32_t x = SymT::AddG(mD + (q2 * m_table.KMultiplier) / 2, order);
  // The sum can be negative because q2 can, and % then yields -1, so parities are compared with 0
  // and not with 1.
  if ((pD + (q2 * m_table.HorizontalKFactor) / 2 + b.HorizontalParity + k.HorizontalParity) % 2 !=
      0)
    return 2;
  int32_t y = SymT::AddG(x + b.CyclicLabel, order);
  // A degenerate species stands for both signs of its label, so the bra is tried with each: x = 1
  // and a label of 1 pass first 2 and then 0 to AddG.
  if (std::abs(y) != k.CyclicLabel) y = SymT::AddG(x - b.CyclicLabel, order);
  if (std::abs(y) != k.CyclicLabel) return 2;
  // Vertical parity decides only when both labels are 0 or half the order. Any other label belongs
  // to a degenerate pair, whose two members can be combined to either parity.
  if ((y != 0 && 2 * y != order) || (x != 0 && 2 * x != order)) return 1;
  const int32_t v = aD + (k2 * m_table.VerticalNFactor + q2 * m_table.VerticalKFactor) / 2 +
                    b.VerticalParity + k.VerticalParity;
  return v % 2 == 0 ? 1 : 2;
}

bool TSymmetricMolecule::Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) {
  // Every thread that decides computes the same verdict; the atomic makes
  // the shared write well defined.
  uint8_t verdict = Moment->AllowedVerdict.load(std::memory_order_relaxed);
  // Zero means undecided. Moments that are not spherical are never rejected at this stage and get
  // 1.
  if (verdict == 0) {
    verdict = 1;
    if (dynamic_cast<TSphericalTransitionMoment*>(Moment) && VibronicallyAllowed(Moment) == 2)
      verdict = 2;
    Moment->AllowedVerdict.store(verdict, std::memory_order_relaxed);
  }
  if (verdict == 2) return false;
  // Non-magnetic moments of odd rank follow the dipole rule between the overall species; magnetic
  // ones and those of even rank keep the species.
  if (!Moment->Magnetic && QuantumNumber::Minus(Moment->Rank) < 0) return DipoleAllowed(Sym1, Sym2);
  return Sym1 == Sym2;
}

// ---------------------------------------------------------------------------
// Species names

bool TSymmetricMolecule::IsPartialSymmetry(std::string_view Text) const {
  // True for a single letter that begins a longer name: "A" where the group has A1 and A2, but not
  // "E" where E is itself the complete name.
  if (Text.size() != 1) return false;
  for (int32_t i = 0; i < m_table.NIrreps; ++i) {
    const char* n = m_table.Entries[size_t(i)].Name;
    if (std::strlen(n) > 1 && n[0] == Text[0]) return true;
  }
  return false;
}

std::string TSymmetricMolecule::SymName(int32_t Sym) {
  if (Sym < 0 || Sym >= m_table.NIrreps) return "-";
  return m_table.Entries[size_t(Sym)].Name;
}

// BaseJ is a doubled value, so an even one means integral J; the adjustment applies to
// non-degenerate species only.
bool TSymmetricMolecule::AdjustableSym(int32_t S) const {
  return S >= 0 && JAdjustSym() && BaseJ % 2 == 0 && !IsDegenerate(S);
}

int32_t TSymmetricMolecule::JAdjustedSym(int32_t J, int32_t Sym) {
  if (AdjustableSym(Sym) && QuantumNumber::Minus(J) < 0) {
    // Relies on the table's order, in which a species of vertical parity 1 directly follows its
    // partner of parity 0. At odd J the two swap, so a second call with the same J restores the
    // first; a species without such a partner is left alone.
    if (m_table.Entries[size_t(Sym)].VerticalParity == 1) return Sym - 1;
    if (Sym + 1 < m_table.NIrreps && m_table.Entries[size_t(Sym + 1)].VerticalParity == 1)
      return Sym + 1;
  }
  return Sym;
}

std::string TSymmetricMolecule::JAdjustedSymNameBase(int32_t J, int32_t Sym) {
  if (Sym < 0) return "-";
  // The molecule's own fix-up asks for the names at a half-integral J
  // whatever the spins are: that J has no adjusted name.
  if (BaseJ % 2 != 0 || J % 2 != 0) return TMolecule::JAdjustedSymNameBase(J, Sym);
  std::string s = SymName(Sym);
  if (AdjustableSym(Sym) && s.size() >= 2 && (s[1] == '1' || s[1] == '2')) {
    const bool odd = QuantumNumber::Minus(J) < 0;
    // At even J a 1 becomes + and a 2 becomes -, at odd J the reverse: A1 reads A+ at J = 2 and A-
    // at J = 3, and A2 the opposite.
    s[1] = odd != (s[1] == '1') ? '+' : '-';
  }
  return s;
}

// ---------------------------------------------------------------------------
// Catalogue quantum numbers

bool TSymmetricMolecule::TryStrToSimpleQuantumNumber(std::string_view Text, int32_t& Value,
                                                     TQuantumNumberFormat Format, int32_t& MaxIndex,
                                                     int32_t Index) {
  // Plain numbers are settled by the base class. What remains is a K label made of up to two
  // signs, a number and an optional species, accepted only for an Index above 0.
  if (TMolecule::TryStrToSimpleQuantumNumber(Text, Value, Format)) return true;
  if (Text.empty() || Index <= 0) return false;
  int32_t signs[2] = {0, 0};
  int32_t nSigns = 0;
  size_t p = 0;
  while (p < Text.size() && (Text[p] == '+' || Text[p] == '-')) {
    if (nSigns == 2) return false;
    signs[nSigns++] = Text[p] == '+' ? 1 : 2;
    ++p;
  }
  // A lone sign is the second of the pair, so "+3" gives (0, 1) and "+-3" gives (1, 2), where 1
  // stands for plus and 2 for minus.
  const int32_t first = nSigns == 2 ? signs[0] : 0;
  const int32_t second = nSigns == 2 ? signs[1] : nSigns == 1 ? signs[0] : 0;
  size_t e = p;
  // The character range from '.' to '9' also takes in '/', so both 1.5 and 3/2 are read as one
  // number.
  while (e < Text.size() && Text[e] >= '.' && Text[e] <= '9')
    ++e;
  int32_t q = 0;
  if (!QuantumNumber::TryStrToQuantumNumber(Text.substr(p, e - p), q, Format)) return false;
  int32_t species = -1;
  if (e < Text.size() && !TryStrToAnySymName(q, Text.substr(e), species)) return false;
  // Reached only when the whole text has been understood, so a rejected label leaves MaxIndex as
  // it was.
  MaxIndex = std::max(MaxIndex, Index);
  Value = SymT::EncodedK(q, first, second, species);
  return true;
}

void TSymmetricMolecule::FixSimpleFormat(std::string& Text) {
  auto skipped = [](char c) { return c == ' ' || c == ',' || (c >= '0' && c <= '9'); };
  // Searches backwards past digits, blanks and commas for the end of the last label in the line.
  int64_t p = int64_t(Text.size()) - 1;
  while (p >= 0 && skipped(Text[size_t(p)]))
    --p;
  if (p < 1) return; // fewer than two characters up to the label
  // The label moves up against the field before it.
  int64_t b = p;
  while (b > 0 && Text[size_t(b - 1)] == ' ')
    --b;
  Text.erase(size_t(b), size_t(p - b));
  p = b;
  // An E label is blanked out rather than removed. At the end of the text it is padded to
  // LabelWidth: "3E" with a width of 2 becomes "3" and two blanks.
  if (Text[size_t(p)] == 'E') {
    for (int64_t k = 0;; ++k) {
      const size_t at = size_t(p + k);
      if (at < Text.size()) {
        if (Text[at] == ' ') break;
        Text[at] = ' ';
      } else if (k < m_table.LabelWidth) {
        Text.push_back(' ');
      } else {
        break;
      }
    }
  }
  // A K value followed by an l of +1 or -1: the l goes, its sign onto K.
  if (p >= 4 && Text[size_t(p - 1)] == '1' &&
      (Text[size_t(p - 2)] == '+' || Text[size_t(p - 2)] == '-') && Text[size_t(p - 3)] == ' ' &&
      Text[size_t(p - 4)] >= '0' && Text[size_t(p - 4)] <= '9') {
    // The sign is saved before it is erased along with the 1. Only a minus is carried over to K; a
    // plus simply disappears.
    const bool minus = Text[size_t(p - 2)] == '-';
    Text.erase(size_t(p - 2), 2);
    if (minus) {
      int64_t d = p - 4; // the last digit of K
      while (d > 0 && Text[size_t(d - 1)] >= '0' && Text[size_t(d - 1)] <= '9')
        --d;
      // With two blanks before K, the nearer one is overwritten, which keeps the column width and
      // still leaves a separator. Otherwise the minus is inserted and the text grows by one
      // character.
      if (d >= 2 && Text[size_t(d - 1)] == ' ' && Text[size_t(d - 2)] == ' ')
        Text[size_t(d - 1)] = '-';
      else
        Text.insert(size_t(d), "-");
    }
  }
}

TQnoInfo TSymmetricMolecule::QnoInfo(TQnoType q) {
  TQnoInfo r = TMolecule::QnoInfo(q);
  if (q == TQnoType::qtA) r.Name = "|K|";
  if (q == TQnoType::qtB) r.Name = "Kl";
  return r;
}

// Transition moments are matched by exact class, so a class derived from one of these four is
// refused unless it is listed too.
bool TSymmetricMolecule::IsValidChildClass(TMNodeClass cls) const {
  if (cls && cls->InheritsFrom(&TTransitionMoment::StaticClassInfo()))
    return cls == &TSphericalTransitionMoment::StaticClassInfo() ||
           cls == &TCartesianTransitionMoment::StaticClassInfo() ||
           cls == &TOrbitalTransitionMoment::StaticClassInfo() ||
           cls == &TQuadrupoleTransitionMoment::StaticClassInfo();
  return TMolecule::IsValidChildClass(cls);
}

// ---------------------------------------------------------------------------
// Reading and checking

int32_t TSymmetricMolecule::ReadProperties(TDOMElement* element, bool reportUnread) {
  // Older files mark the alternate basis in the group's name ("C3halt").
  const std::string group = MNode::ReadValue(element, "PointGroup", "C3v", "", false);
  if (LowerCase(group).find("alt") == std::string::npos)
    return TMolecule::ReadProperties(element, reportUnread);
  // The suffix is cut before the base class reads the attribute, so that it sees a plain group
  // name. The flag is set after that read, so the value read for it cannot overwrite it.
  element->SetAttribute("PointGroup", group.substr(0, group.size() >= 3 ? group.size() - 3 : 0));
  const int32_t count = TMolecule::ReadProperties(element, reportUnread);
  SetFlag(sAlternateBasis, true);
  return count;
}

std::unique_ptr<Exception> TSymmetricMolecule::FixupProperties() {
  // The table is refreshed and the cached verdicts are cleared before the base fix-up, so that any
  // symmetry question asked during it gets an answer for the current group and states.
  SetPointGroup(sPointGroup, GetPointGroup());
  // The verdicts of the symmetry rule follow the states' species and spins.
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* g = dynamic_cast<TTransitionMoments*>(GetItem(i)))
      for (int32_t j = 0; j < g->Count(); ++j)
        if (auto* t = dynamic_cast<TTransitionMoment*>(g->GetItem(j)))
          t->AllowedVerdict.store(0, std::memory_order_relaxed);
  std::unique_ptr<Exception> problem = TMolecule::FixupProperties();
  if (problem) return problem;
  // A problem is returned to the caller, not thrown; one nucleus with spin is enough to rule out
  // J-adjusted species.
  if (JAdjustSym())
    for (const TNuclearInfo& n : NuclearInfo)
      if (n.Spin > 0)
        return std::make_unique<EReportException>(
            ReportException("J adjusted symmetry not implemented for hyperfine structure for "));
  return nullptr;
}

// The count is that of the owning molecule's table, or the base class's if the molecule is not a
// symmetric top.
int32_t TSymmetricManifold::NSym() {
  auto* m = dynamic_cast<TSymmetricMolecule*>(Molecule());
  return m ? m->Table().NIrreps : TManifold::NSym();
}
