// The asymmetric-top molecule and manifold: point group and representation,
// the parity classes of each symmetry species with their statistical weights
// and spin species, symmetry names and the symmetry selection rule; the
// module's start-up.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/asymtop/OAsymTMoments.h"
#include "utils/QuantumNumber.h"
#include "utils/Worker.h"

using namespace OAsymT;
using PG = TAbelianPointGroup;

ORV_CLASS_INFO(TAsymmetricMolecule,
               ",PointGroup=C1,Representation=Ir,eeWt=1,eoWt=1,oeWt=1,ooWt=1,C2xAxis=c",
               Props::EnumSetting("PointGroup", sPointGroup, PointGroupInfo),
               Props::EnumSetting("Representation", sRepresentation, RepresentationInfo),
               Props::Flag("SReduction", sSReduction), Props::Setting("eeWt", seeWt),
               Props::Setting("eoWt", seoWt), Props::Setting("oeWt", soeWt),
               Props::Setting("ooWt", sooWt), Props::EnumSetting("C2zAxis", sC2zAxis, AxisInfo),
               Props::EnumSetting("C2xAxis", sC2xAxis, AxisInfo),
               Props::Flag("PseudoC2v", sPseudoC2v), Props::Flag("FakeSym", sFakeSym),
               Props::Flag("PhaseAdjust", sPhaseAdjust),
               Props::Flag("SingleSubBasis", sSingleSubBasis))
ORV_CLASS_INFO(TAsymmetricManifold, ",LimitSearch=True")

namespace {

bool OneC2Group(PG g) {
  return g == PG::C2 || g == PG::Cs || g == PG::C2h;
}
bool FourSpeciesC2vLike(PG g) {
  return g == PG::D2 || g == PG::C2v || g == PG::D2h;
}

// Plain pointers into the list that the variables pointer below owns. Init fills them and Done
// clears them, so outside that span the accessors return null.
TSortedVariableNode* vN = nullptr;
TSortedVariableNode* vK = nullptr;
TSortedVariableNode* vJ = nullptr;
TSortedVariableNode* vS = nullptr;
std::unique_ptr<TVariableList> variables;

} // namespace

TSortedVariableNode* OAsymT::NVariable() {
  return vN;
}
TSortedVariableNode* OAsymT::KVariable() {
  return vK;
}
TSortedVariableNode* OAsymT::JVariable() {
  return vJ;
}
TSortedVariableNode* OAsymT::SVariable() {
  return vS;
}
TVariableList* OAsymT::Variables() {
  return variables.get();
}

// Only the first call has any effect. The base classes are registered before the classes of this
// module, which name them as parents.
void OAsymT::Init() {
  static bool done = false;
  if (done) return;
  done = true;
  Mixture::RegisterBaseClasses();
  MNode::RegisterClass<TAsymmetricMolecule, TSpecies>();
  MNode::RegisterClass<TAsymmetricManifold, TAsymmetricMolecule>();
  MNode::RegisterClass<TAsymmetricTop, TAsymmetricManifold>();
  MNode::RegisterClass<TAsymmetricTopPerturbation, TAsymmetricManifold>();
  // Streams with its moment; its lines are not made yet.
  MNode::RegisterClass<TAsymmetricTopIntensityPerturbation, TCartesianTransitionMoment>();
  MNode::RegisterClass<TAsymmetricTopIntensityPerturbation, TSphericalTransitionMoment>();
  MNode::RegisterClass<TAsymmetricTopNucleus, TAsymmetricTop>();
  MNode::RegisterClass<TAsymmetricTopSpinSpin, TAsymmetricTop>();
  MNode::RegisterClass<TAsymmetricTopOrbitalTransitionMoment, TTransitionMoments>();
  MNode::RegisterClass<TAsymmetricTopRotationalTransitionMoment, TTransitionMoments>();
  variables.reset(MatrixElements::MakeSortedVariables({"N", "K", "J", "S"}, {&vN, &vK, &vJ, &vS}));
  vN->SetValue(0);
  vK->SetValue(0);
  vJ->SetValue(1);
  vS->SetValue(1);
}

void OAsymT::Done() {
  variables.reset();
  // Cleared together with the list, so that the accessors cannot hand out dangling pointers.
  vN = vK = vJ = vS = nullptr;
}

// ---------------------------------------------------------------------------
// Axes

TxyzAxis TAsymmetricMolecule::XYZAxis(TabcAxis abc) const {
  // The x axis is found by elimination, so the axis tables must give each representation three
  // different axes. ABCAxis goes the other way and gets c in the same manner.
  const int32_t r = Rep();
  if (abc == ZAxisFor[r]) return TxyzAxis::zAxis;
  if (abc == YAxisFor[r]) return TxyzAxis::yAxis;
  return TxyzAxis::xAxis;
}

TabcAxis TAsymmetricMolecule::ABCAxis(TxyzAxis xyz) const {
  const int32_t r = Rep();
  if (xyz == AAxisFor[r]) return TabcAxis::a;
  if (xyz == BAxisFor[r]) return TabcAxis::b;
  return TabcAxis::c;
}

// ---------------------------------------------------------------------------
// Symmetries

int32_t TAsymmetricMolecule::LastSym() {
  // Returns the highest symmetry number, so the count is one more. PseudoC2v gives four
  // symmetries, one per parity class, and doubles them to eight for the groups with inversion.
  const PG g = GetPointGroup();
  if (PseudoC2v()) return (g == PG::Ci || g == PG::C2h || g == PG::D2h) ? 7 : 3;
  switch (g) {
  case PG::C1:
    return 0;
  case PG::Ci:
  case PG::C2:
  case PG::Cs:
    return 1;
  case PG::D2h:
    return 7;
  default:
    return 3;
  }
}

bool TAsymmetricMolecule::Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) {
  // A magnetic moment is passed as rank 0, which sends it to the test for equal symmetries
  // whatever its real rank.
  return AllowedByRank(Moment->Magnetic ? 0 : Moment->Rank, Sym1, Sym2);
}

bool TAsymmetricMolecule::AllowedByRank(int32_t TwoRank, int32_t Sym1, int32_t Sym2) {
  // Here symmetries connect when their statistical weights agree, whatever the rank. The weights
  // come from FixupProperties; a number outside the table counts as -1.
  if (GetFlag(sFakeSym)) {
    auto weight = [this](int32_t s) {
      return s >= 0 && s < int32_t(SymWeight.size()) ? SymWeight[size_t(s)] : -1;
    };
    return weight(Sym1) == weight(Sym2);
  }
  // The classes added by PseudoC2v are folded back onto the symmetries of the real group, so that
  // they forbid no transition by themselves. In Ci, 0 to 3 become 0 and 4 to 7 become 1; in C2, 2
  // and 3 both become 1. The divisors must match the layout MakeEOSyms produces.
  if (PseudoC2v()) {
    switch (GetPointGroup()) {
    case PG::C1:
      Sym1 = Sym2 = 0;
      break;
    case PG::Ci:
      Sym1 /= 4;
      Sym2 /= 4;
      break;
    case PG::C2:
    case PG::Cs:
    case PG::C2h:
      Sym1 /= 2;
      Sym2 /= 2;
      break;
    default:
      break;
    }
  }
  // An odd rank must flip exactly the bits of ParityMask. With mask 4, symmetry 1 goes to 5 only;
  // with mask 0 the rule is again equal symmetries.
  if (QuantumNumber::Minus(TwoRank) < 0) return (Sym1 ^ Sym2) == ParityMask;
  return Sym1 == Sym2;
}

std::string TAsymmetricMolecule::SymName(int32_t Sym) {
  if (Sym < 0) return "-";
  if (size_t(Sym) < SymNames.size()) return SymNames[size_t(Sym)];
  return IntToStr(Sym);
}

std::string TAsymmetricMolecule::WangName(int32_t N, int32_t e) const {
  // The letter gives the K parity, from the behaviour about the z axis. The sign combines the
  // behaviour about x with the parity of N, so class 0 is E+ for even N and E- for odd N.
  const int32_t r = Rep();
  std::string s = AntisymmetricWrtAxis(e, ZAxisFor[r]) ? "O" : "E";
  const bool oddN = QuantumNumber::Minus(N) < 0;
  s += oddN == AntisymmetricWrtAxis(e, XAxisFor[r]) ? "+" : "-";
  return s;
}

int32_t TAsymmetricMolecule::JAdjustedSym(int32_t J, int32_t Sym) {
  // J is held doubled: J % 4 == 0 is an even integral J, which needs no change, and an odd value
  // is half-integral. Only an odd integral J, such as 2 for J = 1, goes on to the adjustment.
  if (Sym < 0 || !JAdjustSym() || FullSpinParity != 0 || J % 4 == 0) return Sym;
  if (J % 2 != 0) return Sym; // half-integral J: total spin half-integral
  auto adjust = [this](int32_t s) {
    return s < int32_t(C2vAdjust.size()) ? C2vAdjust[size_t(s)] : s;
  };
  if (PseudoC2v()) return adjust(Sym);
  const PG g = GetPointGroup();
  if (g == PG::C1 || g == PG::Ci) return Sym;
  // ZIsC2Axis is set when the C2 axis lies on x or y. There an odd J exchanges the two species,
  // while with C2 on z they are the K parities, which J leaves alone.
  if (OneC2Group(g)) return ZIsC2Axis ? Sym ^ 1 : Sym;
  return adjust(Sym);
}

std::string TAsymmetricMolecule::JAdjustedSymNameBase(int32_t J, int32_t Sym) {
  if (Sym < 0) return "-";
  // With a non-zero FullSpinParity the base class does the naming, and JAdjustedSym likewise
  // returns such symmetries unchanged.
  if (FullSpinParity != 0) return TMolecule::JAdjustedSymNameBase(J, Sym);
  const int32_t s = JAdjustedSym(J, Sym);
  if (s >= 0 && size_t(s) < JAdjustedNames.size()) return JAdjustedNames[size_t(s)];
  return IntToStr(s);
}

int32_t TAsymmetricMolecule::FixSym(int32_t, int32_t Sym, int32_t Version) {
  // Renumbers symmetries stored under an older ordering. Symmetry 0 never moves and bit 2, the
  // inversion half, is always kept.
  if (Version >= 5002000) return Sym;
  if (!FourSpeciesC2vLike(GetPointGroup()) && !PseudoC2v()) return Sym;
  const TabcAxis z = GetAxis(sC2zAxis), x = GetAxis(sC2xAxis);
  using enum TabcAxis;
  const int32_t low = Sym & 3;
  // Swaps 2 with 3, and 6 with 7. The next case swaps 1 with 3, and 5 with 7.
  if (z == a && x == c) return (Sym & 2) ? Sym ^ 1 : Sym;
  if (z == b && x == a) return (Sym & 1) ? Sym ^ 2 : Sym;
  // A cycle of the three non-zero species: 1 to 2, 2 to 3, 3 to 1, and so 5 to 6. The case after
  // it runs the cycle backwards, 1 to 3, 3 to 2, 2 to 1.
  if (z == b && x == c) return low != 0 ? ((low % 3) + 1) | (Sym & 4) : Sym;
  if (z == c && x == a) return low != 0 ? (((low + 4) % 3) + 1) | (Sym & 4) : Sym;
  if (z == c && x == b) return (Sym == 1 || Sym == 2 || Sym == 5 || Sym == 6) ? Sym ^ 3 : Sym;
  return Sym;
}

int32_t TAsymmetricMolecule::EOSym(int32_t Sym) const {
  const int32_t mz = AntiSymWrt[GetSetting(sC2zAxis)];
  const int32_t mx = AntiSymWrt[GetSetting(sC2xAxis)];
  // Sym & 3 drops the inversion half, which has no effect on the parity class. Columns 1 to 3 are
  // the characters for the z axis, the remaining axis and the x axis.
  const int32_t* row = C2vCharacterTable[Sym & 3];
  int32_t e = 0;
  // A mask of 3 covers both parity bits and is passed over, because the two single-bit masks
  // already decide each bit. This needs different z and x axes, which FixupProperties checks.
  if (mz != 3 && row[1] < 0) e |= mz;
  if ((mz ^ mx) != 3 && row[2] < 0) e |= mz ^ mx;
  if (mx != 3 && row[3] < 0) e |= mx;
  return e;
}

void TAsymmetricMolecule::MakeEOSyms(std::array<int32_t, 8>& Classes, int32_t Sym,
                                     int32_t& Step) const {
  // The classes of symmetry i stand at i, i + Step, i + 2 * Step and so on, and a -1 ends the
  // list. For plain C1 the Step of 2 makes symmetry 0 read entries 0, 2, 4 and 6, which hold
  // classes 0, 1, 2 and 3.
  for (int32_t k = 0; k < 8; ++k)
    Classes[size_t(k)] = k / 2;
  Step = 8;
  const PG g = GetPointGroup();
  const bool pseudo = PseudoC2v();
  const int32_t last = const_cast<TAsymmetricMolecule*>(this)->LastSym();
  if (g == PG::C1) {
    if (pseudo)
      for (int32_t k = 0; k < 4; ++k)
        Classes[size_t(k)] = k;
    else
      Step = 2;
    return;
  }
  if (g == PG::Ci) {
    if (pseudo) {
      for (int32_t k = 0; k < 8; ++k)
        Classes[size_t(k)] = (Sym > 0) == (k > 3) ? (k & 3) : -1;
    } else {
      Step = 2;
      // Blanks the column of the other symmetry: Sym = 0 clears entries 1, 3, 5 and 7. Sym must be
      // 0 or 1 here, or the index leaves the array.
      for (int32_t k = 0; k < 4; ++k)
        Classes[size_t(2 * k + 1 - Sym)] = -1;
    }
    return;
  }
  if (OneC2Group(g)) {
    const int32_t z = GetSetting(sC2zAxis);
    const int32_t w = SymWrt[z], c = CsSwitch[z];
    if (!pseudo) {
      // Symmetry 0 gets classes 0 and w, symmetry 1 gets c and c ^ w.
      Step = 4;
      Classes[0] = 0;
      Classes[4] = w;
      Classes[1] = c;
      Classes[5] = c ^ w;
      // Runs only for C2h, since last is 1 for C2 and Cs. A Sym below 2 leaves columns 2 and 3
      // empty; otherwise the lists of columns 0 and 1 move there and their old places are blanked.
      for (int32_t i = 1; i <= last - 1; ++i) {
        if (Sym < 2) {
          Classes[size_t(i + 1)] = Classes[size_t(i + 5)] = -1;
        } else {
          Classes[size_t(i + 1)] = Classes[size_t(i - 1)];
          Classes[size_t(i + 5)] = Classes[size_t(i + 3)];
          Classes[size_t(i - 1)] = Classes[size_t(i + 3)] = -1;
        }
      }
    } else {
      // One class per symmetry, ordered so that Sym / 2 is the real species: 0 and 1 hold the
      // classes of the first, 2 and 3 those of the second. AllowedByRank relies on this order.
      Classes[0] = 0;
      Classes[1] = w;
      Classes[2] = c;
      Classes[3] = c ^ w;
      for (int32_t i = 3; i <= last - 1; ++i) {
        if (Sym < 2) {
          Classes[size_t(i + 1)] = -1;
        } else {
          Classes[size_t(i + 1)] = Classes[size_t(i - 3)];
          Classes[size_t(i - 3)] = -1;
        }
      }
    }
    // An odd Sym exchanges the two species, so that 0 and w become c and c ^ w. Blank entries must
    // stay -1, as they end the lists.
    if (Sym & 1)
      for (int32_t& e : Classes)
        if (e >= 0) e ^= c;
    return;
  }
  for (int32_t k = 0; k <= last && k < 8; ++k)
    Classes[size_t(k)] = (Sym > 3) == (k > 3) ? EOSym(k) : -1;
}

void TAsymmetricMolecule::ComputeC2vAdjust() {
  const int32_t n = LastSym() + 1;
  const int32_t flip = SymWrt[int32_t(ZAxisFor[Rep()])];
  const bool inversion = n > 4;
  C2vAdjust.assign(size_t(n), 0);
  JAdjustedNames.assign(size_t(n), std::string());
  // An odd J swaps the Wang sign of every parity class: the level is named
  // after the class that has the other x-axis behaviour and the same K parity.
  for (int32_t s = 0; s < n; ++s) {
    // Applying flip twice gives the first class back, so the adjustment pairs the symmetries up.
    // The search below stays within the same block of four, so g never turns into u, and a class
    // without a partner keeps its own number.
    const int32_t e = EOSym(s) ^ flip;
    int32_t target = s;
    for (int32_t t = s & 4; t < (s & 4) + 4 && t < n; ++t)
      if (EOSym(t) == e) target = t;
    C2vAdjust[size_t(s)] = target;
    // The names are those for even N. Odd J is handled by going through C2vAdjust first, not by a
    // second set of names.
    std::string name = WangName(0, EOSym(s));
    if (inversion) name += s > 3 ? "u" : "g";
    JAdjustedNames[size_t(s)] = name;
  }
}

void TAsymmetricMolecule::PrecomputeSymNames() {
  const PG g = GetPointGroup();
  const int32_t n = LastSym() + 1;
  PG names = g;
  // PseudoC2v borrows the species names of the group with the same number of symmetries, whatever
  // the real group is.
  if (PseudoC2v()) names = n == 8 ? PG::D2h : PG::C2v;
  SymNames.clear();
  const char* const* list = Abelian::IRepNames(names);
  for (int32_t s = 0; s < n; ++s)
    SymNames.push_back(list && list[s] ? std::string(list[s]) : IntToStr(s));
  // Emptied so that no table of an earlier point group survives; JAdjustedSym returns a symmetry
  // unchanged when it has no entry.
  C2vAdjust.clear();
  ZIsC2Axis = false;
  if (!PseudoC2v() && (g == PG::C1 || g == PG::Ci)) {
    JAdjustedNames = SymNames;
  } else if (!PseudoC2v() && OneC2Group(g)) {
    std::string n0, n1;
    // The names depend on where the C2 axis falls in the current representation. On z the species
    // are the K parities, on y the Wang signs, and on x a mixture of both.
    switch (XYZAxis(GetAxis(sC2zAxis))) {
    case TxyzAxis::zAxis:
      n0 = "E", n1 = "O";
      break;
    case TxyzAxis::yAxis:
      ZIsC2Axis = true;
      n0 = "+", n1 = "-";
      break;
    default:
      ZIsC2Axis = true;
      n0 = "E+O-", n1 = "E-O+";
      break;
    }
    if (g == PG::C2h)
      JAdjustedNames = {n0 + "g", n1 + "g", n0 + "u", n1 + "u"};
    else
      JAdjustedNames = {n0, n1};
  } else {
    ComputeC2vAdjust();
  }
}

TQnoInfo TAsymmetricMolecule::QnoInfo(TQnoType q) {
  TQnoInfo r = TMolecule::QnoInfo(q);
  if (q == TQnoType::qtA) r.Name = "Ka";
  if (q == TQnoType::qtB) r.Name = "Kc";
  return r;
}

bool TAsymmetricMolecule::IsValidChildClass(TMNodeClass cls) const {
  // Moments are matched by exact class, so a type derived from a listed one is refused until it is
  // added here. All other kinds of child are left to the base class.
  if (cls && cls->InheritsFrom(&TTransitionMoment::StaticClassInfo()))
    return cls == &TSphericalTransitionMoment::StaticClassInfo() ||
           cls == &TCartesianTransitionMoment::StaticClassInfo() ||
           cls == &TNuclearMagneticMoment::StaticClassInfo() ||
           cls == &TQuadrupoleTransitionMoment::StaticClassInfo() ||
           cls == &TAsymmetricTopOrbitalTransitionMoment::StaticClassInfo() ||
           cls == &TAsymmetricTopRotationalTransitionMoment::StaticClassInfo();
  return TMolecule::IsValidChildClass(cls);
}

bool TAsymmetricMolecule::HasIdenticalNuclei() const {
  for (const TNuclearInfo& n : NuclearInfo)
    if (n.AsNext) return true;
  return false;
}

int32_t TAsymmetricMolecule::ReadProperties(TDOMElement* element, bool reportUnread) {
  const int32_t count = TMolecule::ReadProperties(element, reportUnread);
  // Needs the point group, axis and nuclei, so it runs after the base class has read them. For
  // older files with identical nuclei it sets to 0 the weights of the two classes that MakeEOSyms
  // gives to symmetry 1.
  if (ReadVersion() < 7001143 && NNuclei() > 0 && HasIdenticalNuclei()) {
    const PG g = GetPointGroup();
    if (g == PG::C2 || g == PG::C2v || g == PG::C2h) {
      const int32_t z = GetSetting(sC2zAxis);
      const int32_t c1 = CsSwitch[z], c2 = CsSwitch[z] ^ SymWrt[z];
      ModifySetting(seeWt + c1, 0, false, false);
      ModifySetting(seeWt + c2, 0, false, false);
    } else if (g == PG::D2 || g == PG::D2h) {
      // Raising here would lose the whole project: the weights stay as
      // they were written and the user is told.
      Worker::Log().WriteLn(std::string(Mixture::NotYet().what()) + ": " + GetName());
    }
  }
  return count;
}

// ---------------------------------------------------------------------------
// Terms that couple the Wang classes

namespace {

// The off-diagonal components of second-rank tensors change Ka or Kc
// parity; their diagonal parts, the spin-spin D and E and the widths keep
// both.
std::span<const int32_t> ClassBreakingIndices(const TMNode* n) {
  using N = TAsymmetricTopNucleus;
  using SS = TAsymmetricTopSpinSpin;
  using T = TAsymmetricTop;
  // Each list uses the parameter numbering of its own class, so an index means nothing without its
  // node. The arrays are static, which lets the returned spans outlive the call.
  static constexpr int32_t nucleus[] = {N::pTab, N::pTac, N::pTbc, N::pCHIab, N::pCHIac, N::pCHIbc};
  static constexpr int32_t spinSpin[] = {SS::pDab, SS::pDac, SS::pDbc};
  static constexpr int32_t state[] = {T::peabbar, T::peacbar, T::pebcbar};
  if (dynamic_cast<const N*>(n)) return nucleus;
  if (dynamic_cast<const SS*>(n)) return spinSpin;
  if (dynamic_cast<const T*>(n)) return state;
  return {};
}

} // namespace

bool TAsymmetricMolecule::BreaksWangClasses(const TMNode* n, int32_t i) {
  // Both calls return a view of the same static array, so their iterators can be compared. For
  // other node types the span is empty and the answer is false.
  return std::ranges::find(ClassBreakingIndices(n), i) != ClassBreakingIndices(n).end();
}

bool TAsymmetricMolecule::KeepsWangClasses(const TPerturbation* p) {
  // Other kinds of perturbation have no symmetry known here.
  if (p->ClassInfo() != &TAsymmetricTopPerturbation::StaticClassInfo()) return false;
  using P = TAsymmetricTopPerturbation;
  const auto& q = *static_cast<const P*>(p);
  // A term limited to certain K values is counted as breaking the classes, whatever its powers
  // are.
  if (q.KSelect() != P::AllK) return false;
  // A product of rotational and spin components along a, b and c is
  // invariant under the three C2 rotations about the principal axes when
  // every axis power has the same parity; an odd ladder power changes K by
  // an odd step.
  const int32_t a = q.GetSetting(P::saPower) + q.GetSetting(P::sSaPower);
  const int32_t b = q.GetSetting(P::sbPower) + q.GetSetting(P::sSbPower);
  const int32_t c = q.GetSetting(P::scPower) + q.GetSetting(P::sScPower);
  const int32_t ladder = q.GetSetting(P::spPower) + q.GetSetting(P::sSpPower);
  // Powers a = 1, b = 1, c = 0 fail because b - c is odd; 1, 1, 1 and 2, 0, 0 both pass. Comparing
  // with 0 also holds for negative differences.
  return (a - b) % 2 == 0 && (b - c) % 2 == 0 && ladder % 2 == 0;
}

namespace {

std::string BreakerBelow(const TMNode* n) {
  // Moments and their intensity perturbations are evaluated between any two
  // blocks, whole: nothing of theirs is lost to the factoring.
  if (dynamic_cast<const TTransitionMoments*>(n)) return {};
  if (const auto* p = dynamic_cast<const TPerturbation*>(n);
      p && !TAsymmetricMolecule::KeepsWangClasses(p))
    return n->UniqueName(false);
  for (int32_t i : ClassBreakingIndices(n))
    if (n->GetParameter(i) != 0 || n->GetFloating(i)) return n->FullParameterName(i, false);
  // Depth first, so the name returned is that of the first breaking term in tree order.
  for (int32_t i = 0; i < n->Count(); ++i) {
    std::string s = BreakerBelow(n->GetItem(i));
    if (!s.empty()) return s;
  }
  return {};
}

// A perturbation that acts on one symmetry only, which means one Wang class
// when the blocks are factored and every level when they are not.
const TPerturbation* SymmetrySelecting(const TMNode* n) {
  if (const auto* p = dynamic_cast<const TPerturbation*>(n); p && p->SymSelect() >= 0) return p;
  for (int32_t i = 0; i < n->Count(); ++i)
    if (const TPerturbation* p = SymmetrySelecting(n->GetItem(i))) return p;
  return nullptr;
}

} // namespace

std::string TAsymmetricMolecule::ClassBreakingTerm() const {
  return BreakerBelow(this);
}

std::unique_ptr<Exception> TAsymmetricMolecule::FixupProperties() {
  std::unique_ptr<Exception> problem;
  const PG g = GetPointGroup();
  // One Wang class per block would drop every element between the classes:
  // a term that has them (added by hand to a factored import, or read from a
  // project) sends a C1 molecule back to its unfactored blocks. Ci, C2, Cs
  // and C2h refuse instead: their fallback would rewrite the symmetries the
  // states were given, and so does C1 when a perturbation selects one
  // symmetry. The rest of the fixup still runs, so the molecule is left
  // consistent with its settings.
  std::unique_ptr<Exception> refusal;
  // Tests the flag itself, not PseudoC2v(), because this search decides whether the flag can be
  // honoured. It must come before PrecomputeSymNames and LastSym, whose symmetry count depends on
  // the outcome.
  const std::string breaker = GetFlag(sPseudoC2v) ? ClassBreakingTerm() : std::string();
  const TPerturbation* selecting = breaker.empty() ? nullptr : SymmetrySelecting(this);
  if (g == PG::C1 && selecting) {
    m_classBreaker.clear();
    refusal = std::make_unique<EReportException>(
        breaker + " couples the Wang classes that PseudoC2v separates in " + UniqueName(false) +
        ", and " + selecting->UniqueName(false) +
        " acts on one symmetry only, which the unfactored blocks do not have; clear PseudoC2v "
        "or the term");
  } else if (g == PG::C1) {
    // Logged only when the breaking term changes, so repeated fixups do not repeat the message.
    if (breaker != m_classBreaker && !breaker.empty())
      Worker::Log().WriteLn("PseudoC2v not applied to " + UniqueName(false) + ": " + breaker +
                            " couples the Wang classes");
    m_classBreaker = breaker;
  } else {
    m_classBreaker.clear();
    // In D2, C2v and D2h the four species belong to the group itself, so PseudoC2v adds no
    // separation there and nothing is refused.
    if (!breaker.empty() && g != PG::D2 && g != PG::C2v && g != PG::D2h)
      refusal = std::make_unique<EReportException>(
          breaker + " couples the Wang classes that PseudoC2v separates in " + UniqueName(false) +
          "; clear PseudoC2v or the term");
  }
  PrecomputeSymNames();
  // Indexed by the point group's number; the set bit is the one that an odd-rank moment must flip
  // in AllowedByRank. The check below keeps the index inside the table.
  static constexpr int32_t masks[8] = {0, 1, 0, 1, 0, 1, 2, 4};
  if (int32_t(g) > 7) return std::make_unique<Exception>(Mixture::NotYet());
  ParityMask = masks[int32_t(g)];
  const int32_t last = LastSym();
  SymWeight.assign(size_t(last) + 1, -1);
  const int32_t passes = (g == PG::Ci || g == PG::C2h || g == PG::D2h) ? 2 : 1;
  for (int32_t p = 0; p < passes && !problem; ++p) {
    std::array<int32_t, 8> classes{};
    int32_t step = 8;
    // Groups with inversion take two passes, because MakeEOSyms fills one half at a time. The
    // second starts at symmetry 1 for Ci, 2 for C2h and 4 for D2h, or at 4 for all three with
    // PseudoC2v.
    MakeEOSyms(classes, ((last + 1) / 2) * p, step);
    for (int32_t i = 0; i <= last && !problem; ++i)
      for (int32_t k = i; k < 8 && classes[size_t(k)] >= 0; k += step) {
        // Works because the four weight settings follow each other in the order ee, eo, oe, oo,
        // the same as class numbers 0 to 3.
        const int32_t w = GetSetting(seeWt + classes[size_t(k)]);
        int32_t& stored = SymWeight[size_t(i)];
        if (stored < 0) {
          stored = w;
        } else if (w != stored) {
          problem = std::make_unique<EReportException>(Format(
              "Inconsistent statistical weights in molecule %s: %d %d", GetName(), w, stored));
          break;
        }
      }
  }
  SpinSpeciesOf.assign(size_t(last) + 1, 1);
  int32_t species = 1;
  for (int32_t i = 1; i <= last; ++i) {
    int32_t found = 0;
    // Symmetries of equal weight share a spin species. Weights 1, 3, 3, 1 give species 1, 2, 2, 1
    // and a count of 2. Numbering starts at 1, so 0 can mean not found.
    for (int32_t j = 0; j < i && !found; ++j)
      if (SymWeight[size_t(j)] == SymWeight[size_t(i)]) found = SpinSpeciesOf[size_t(j)];
    SpinSpeciesOf[size_t(i)] = found ? found : ++species;
  }
  NSpinSpecies = species;
  // Runs even after a weight problem, and an error from the base class replaces it. The checks
  // below only look while no problem is known.
  std::unique_ptr<Exception> inherited = TMolecule::FixupProperties();
  if (inherited) problem = std::move(inherited);
  if (!problem && (FourSpeciesC2vLike(g) || PseudoC2v()) &&
      GetSetting(sC2zAxis) == GetSetting(sC2xAxis))
    problem =
        std::make_unique<EReportException>(ReportException("C2xAxis must not equal C2zAxis in "));
  if (!problem && JAdjustSym() && NNuclei() > 0)
    for (const TNuclearInfo& n : NuclearInfo)
      if (n.Spin > 0) {
        problem = std::make_unique<EReportException>(
            ReportException("J adjusted symmetry not implemented for hyperfine structure in "));
        break;
      }
  // A refusal takes precedence over any other problem, which is then dropped.
  return refusal ? std::move(refusal) : std::move(problem);
}

std::string TAsymmetricMolecule::HelpOnSetting(int32_t i) const {
  switch (i) {
  case sPointGroup:
    return "Point group - C1, Ci, C2, Cs, D2, C2v, C2h or D2h";
  case sRepresentation:
    return "Representation - Ir, IIr, IIIr, Il, IIl or IIIl";
  case sSReduction:
    return "Use Watson's S reduction (as opposed to A).";
  case seeWt:
    return "Statistical weight for ee levels";
  case seoWt:
    return "Statistical weight for eo levels";
  case soeWt:
    return "Statistical weight for oe levels";
  case sooWt:
    return "Statistical weight for oo levels";
  case sC2zAxis:
    return "a, b, or c; C2 axis in C2v, C2 and C2h; perpendicular to symmetry plane in Cs";
  case sC2xAxis:
    return "a, b, or c; typically the out of plane axis in C2v";
  case sPseudoC2v:
    return "Ignore any operators breaking C2v symmetry.";
  case sFakeSym:
    return "Turn off transition moment test.";
  case sPhaseAdjust:
    return "Add phase factor to minimize complex matrix elements";
  case sSingleSubBasis:
    return "Use alternate algorithm for assigning Ka and Kc.";
  default:
    return TMolecule::HelpOnSetting(i);
  }
}
