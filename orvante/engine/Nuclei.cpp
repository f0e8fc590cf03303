// Nuclei across the states of a molecule: settings kept equal at each
// position through the molecule's table, parameters shared along a run of
// equivalent nuclei, and the shifting of a nucleus up or down everywhere.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "utils/UCompat.h"
#include "utils/nj.h"

// Keeps the nuclei of a molecule alike in all its states. Names and shared settings live in the
// molecule's NuclearInfo table by position: SetName and SetSetting write there, SetSetting also
// informs the other states, and SetNodeIndex reads the name back. Parameter changes travel along a
// run of equivalent nuclei through MatchingNucleus until they meet one that already has the value.
// A spin-spin pair computes its table in FixupProperties, from the spins as they are at that call.
ORV_CLASS_INFO(TNucleus, "")
ORV_CLASS_INFO(TNucleusWithSpin, ",Spin=0,AsNext=false,MaxDJ=-1", Props::Setting("Spin", sSpin),
               Props::Flag("AsNext", sAsNext), Props::Setting("MaxDJ", sMaxDJ))
ORV_CLASS_INFO(TSpinSpin, "")

namespace {

// Every nucleus at position k of every state of the molecule.
template <class F> void EveryNucleusAt(TMolecule* m, int32_t k, F f) {
  if (!m) return;
  for (TManifold* man : m->Manifolds)
    for (TState* s : man->States)
      if (k >= 0 && k < int32_t(s->Nuclei.size())) f(s, s->Nuclei[size_t(k)]);
}

} // namespace

void TNucleus::AddHandlers() {
  TMNodeWithVariables::AddHandlers();
  AddHandler("Global Shift Up", "Shift values and names in all states",
             [this] { GlobalShift(-1); });
  AddHandler("Global Shift Down", "Shift values and names in all states",
             [this] { GlobalShift(+1); });
}

void TNucleus::SetComponentIndex(int32_t i) {
  TMNodeWithVariables::SetComponentIndex(i);
  if (TState* s = State()) s->AdjustNuclei(false);
}

void TNucleus::GlobalShift(int32_t Delta) {
  TMolecule* m = Molecule();
  TState* st = State();
  // A shift past either end does nothing: up from position 0 gives k2 = -1.
  const int32_t k = NodeIndex(), k2 = k + Delta;
  if (!m || !st || k2 < 0 || k2 >= m->NNuclei() || k2 >= int32_t(st->Nuclei.size())) return;
  TNucleus* other = st->Nuclei[size_t(k2)];
  const std::string a = GetName(), b = other->GetName();
  // SetName also writes the table entry at the node's position, so entries k and k2 trade names
  // before the nuclei move. SetNodeIndex then finds the moved nucleus's own name at its new
  // position.
  SetName(b);
  other->SetName(a);
  EveryNucleusAt(m, k, [&](TState* s, TNucleus* x) {
    if (k2 >= int32_t(s->Nuclei.size())) return;
    TNucleus* y = s->Nuclei[size_t(k2)];
    // Both indices are read first, because SetComponentIndex calls AdjustNuclei at once, while
    // both nuclei hold py. That call may already change y, hence the test before setting it.
    const int32_t px = x->GetComponentIndex(), py = y->GetComponentIndex();
    x->SetComponentIndex(py);
    if (y->GetComponentIndex() != px) y->SetComponentIndex(px);
    s->AdjustNuclei(false);
  });
}

void TNucleusWithSpin::GlobalShift(int32_t Delta) {
  TMolecule* m = Molecule();
  TState* st = State();
  const int32_t k = NodeIndex(), k2 = k + Delta;
  if (!m || !st || k2 < 0 || k2 >= m->NNuclei() || k2 >= int32_t(st->Nuclei.size())) return;
  auto* other = dynamic_cast<TNucleusWithSpin*>(st->Nuclei[size_t(k2)]);
  if (!other) return;
  // Equivalence ties a nucleus to its neighbour by position, so it is dropped at both places
  // before the neighbours change.
  SetSetting(sAsNext, 0);
  other->SetSetting(sAsNext, 0);
  // Read before the move, since the table goes by position. With spin 1 at k = 0 and spin 3 at k2
  // = 1, the writes after the move leave 3 in entry 0 and 1 in entry 1.
  const int32_t mine = Spin(), theirs = other->Spin();
  TNucleus::GlobalShift(Delta);
  // This node now stands at k2, the other at k: the table follows them.
  SetSetting(sSpin, mine);
  other->SetSetting(sSpin, theirs);
}

// Links a run into a ring: a nucleus with AsNext set gives the next one, the last gives the first.
// With AsNext set on 0 and 1 but not on 2, the order is 0, 1, 2, 0. Returning this means there is
// nothing to pass on.
TNucleusWithSpin* TNucleusWithSpin::MatchingNucleus() {
  if (!HasIdentical()) return this;
  TState* s = State();
  if (!s) return this;
  const int32_t k = NodeIndex();
  if (AsNext()) {
    if (k + 1 < int32_t(s->Nuclei.size()))
      if (auto* n = dynamic_cast<TNucleusWithSpin*>(s->Nuclei[size_t(k) + 1])) return n;
    return this;
  }
  TNucleusWithSpin* first = this;
  for (int32_t j = k - 1; j >= 0; --j) {
    auto* p = dynamic_cast<TNucleusWithSpin*>(s->Nuclei[size_t(j)]);
    if (!p || !p->AsNext()) break;
    first = p;
  }
  return first;
}

void TNucleusWithSpin::SetSetting(int32_t i, int32_t value) {
  TNucleus::SetSetting(i, value);
  TMolecule* m = Molecule();
  const int32_t k = NodeIndex();
  if (!m || i < sSpin || i > sMaxDJ || k < 0 || k >= int32_t(m->NuclearInfo.size())) return;
  TNuclearInfo& info = m->NuclearInfo[size_t(k)];
  if (i == sAsNext) {
    const bool v = value != 0;
    if (info.AsNext == v) return;
    info.AsNext = v;
  } else {
    int32_t& stored = i == sSpin ? info.Spin : info.Extra;
    if (stored == value) return;
    stored = value;
  }
  // The table already holds the value here, so a further SetSetting with it at this position ends
  // at the equality test and does not go round the states again.
  EveryNucleusAt(m, k, [&](TState*, TNucleus* n) {
    if (n != this) n->ModifySetting(i, value, true, true);
  });
}

void TNucleusWithSpin::SetParameter(int32_t i, double value) {
  // Ends the trip round the ring: 5.0 set on nucleus 1 of a run 0 to 2 goes to 2, then 0, then
  // back to 1, which already holds it.
  if (std::isfinite(value) && value == GetParameter(i)) return;
  TNucleus::SetParameter(i, value);
  TNucleusWithSpin* m = MatchingNucleus();
  if (m != this) m->SetParameter(i, GetParameter(i));
}

void TNucleusWithSpin::SetFloating(int32_t i, bool flag) {
  if (GetFloating(i) == flag) return;
  TNucleus::SetFloating(i, flag);
  TNucleusWithSpin* m = MatchingNucleus();
  if (m != this) m->SetFloating(i, flag);
}

void TNucleusWithSpin::SetIncrement(int32_t i, double value) {
  if (GetIncrement(i) == value) return;
  TNucleus::SetIncrement(i, value);
  TNucleusWithSpin* m = MatchingNucleus();
  if (m != this) m->SetIncrement(i, value);
}

void TNucleusWithSpin::AddNodeParameters(TParameters& list) {
  // Its values follow the matching nucleus, which reports them.
  if (HasIdentical() && AsNext()) return;
  TNucleus::AddNodeParameters(list);
}

void TNucleusWithSpin::ScaleParameters(TResonanceUnits from, TResonanceUnits to) {
  // The last nucleus of a run does the scaling; one with AsNext set leaves it to that.
  if (HasIdentical() && AsNext()) return;
  TNucleus::ScaleParameters(from, to);
}

// ---------------------------------------------------------------------------
// Spin-spin terms

TSpinSpin* TNucleusWithSpin::FindSpinSpin(const TNucleusWithSpin* Other) const {
  // A pair is linked through NextBra at its bra and through NextKet at its ket, so searching both
  // lists finds it whichever way round it was made.
  for (TSpinSpin* ss = BraSpinSpin; ss; ss = ss->NextBra)
    if (ss->Ket() == Other) return ss;
  for (TSpinSpin* ss = KetSpinSpin; ss; ss = ss->NextKet)
    if (ss->Bra() == Other) return ss;
  return nullptr;
}

TMNodeClass TSpinSpin::BraKetClass() const {
  // This admits nuclei without spin too; for those FixupProperties leaves the table empty and
  // PairElement returns 0.
  return &TNucleus::StaticClassInfo();
}

std::unique_ptr<Exception> TSpinSpin::FixupProperties() {
  std::unique_ptr<Exception> r = TRootedMNodePair::FixupProperties();
  MinPairSpin = 0;
  PairTable.clear();
  auto* a = dynamic_cast<TNucleusWithSpin*>(Bra());
  auto* b = dynamic_cast<TNucleusWithSpin*>(Ket());
  if (!a || !b) return r;
  // The lower-indexed nucleus comes first, so swapping bra and ket gives the
  // same table (the 9j symbol changes sign with the order of its rows).
  if (a->GetComponentIndex() > b->GetComponentIndex()) std::swap(a, b);
  const int32_t s1 = a->Spin(), s2 = b->Spin();
  MinPairSpin = std::abs(s1 - s2);
  const int32_t smax = s1 + s2;
  // Spins are held doubled, so the pair spin runs in steps of 2. For s1 = s2 = 1, smax is 2 and n
  // is 3: rows 0 and 2 are computed, row 1 stays zero.
  const size_t n = size_t(smax - MinPairSpin + 1);
  PairTable.assign(n, std::vector<double>(n, 0.0));
  // Product of s(s + 1)(2s + 1) for both spins, each four times too large in doubled spins; the
  // 0.25 outside the root makes up for that. For s1 = s2 = 1 it is 6 * 6 = 36.
  const double reduced = double(s1) * (s1 + 1) * (s1 + 2) * double(s2) * (s2 + 1) * (s2 + 2);
  for (int32_t I = MinPairSpin; I <= smax; I += 2)
    for (int32_t Ip = MinPairSpin; Ip <= smax; Ip += 2)
      PairTable[size_t(I - MinPairSpin)][size_t(Ip - MinPairSpin)] =
          0.25 * std::sqrt(5.0) * std::sqrt(double(Ip + 1) * double(I + 1) * reduced) *
          NJ::NineJ(s1, s1, 2, s2, s2, 2, I, Ip, 4);
  return r;
}

double TSpinSpin::PairElement(int32_t I, int32_t IPrime) const {
  const int32_t i = I - MinPairSpin, j = IPrime - MinPairSpin;
  if (i < 0 || j < 0 || size_t(i) >= PairTable.size() || size_t(j) >= PairTable.size()) return 0;
  return PairTable[size_t(i)][size_t(j)];
}

// ---------------------------------------------------------------------------
// Nuclei

void TNucleus::Constructed() {
  TInherited::Constructed();
  if (TState* s = State()) s->AdjustNuclei(false);
}

TNucleus::~TNucleus() {
  MainElements.clear();
  WorkElements.clear();
  Elements1.clear();
  Elements2.clear();
}

TState* TNucleus::State() const {
  return dynamic_cast<TState*>(Owner());
}

TMolecule* TNucleus::Molecule() const {
  for (TMNode* n = Owner(); n; n = n->Owner())
    if (auto* m = dynamic_cast<TMolecule*>(n)) return m;
  return nullptr;
}

void TNucleus::ConvertToPerturbations() {
  for (int32_t i = 1; i <= GetNParameters(); ++i)
    if (GetParameter(i) != 0) ConvertParameter(i, true);
}

TPerturbation* TNucleus::ConvertParameter(int32_t, bool) {
  return nullptr;
}

void TNucleus::SetNodeIndex(int32_t i) {
  TMolecule* m = Molecule();
  std::string name;
  if (m && i >= 0 && i < int32_t(m->NuclearInfo.size())) name = m->NuclearInfo[size_t(i)].Name;
  // Position 0 without a table name becomes Nucleus1. The base SetName is used below, so this
  // default does not enter the table.
  if (name.empty()) name = Format("Nucleus%d", i + 1);
  TMNodeWithVariables::SetNodeIndex(i);
  if (GetName() != name) TMNodeWithVariables::SetName(name);
}

void TNucleus::SetName(const std::string& s) {
  TMolecule* m = Molecule();
  const int32_t i = NodeIndex();
  if (m && i >= 0 && i < int32_t(m->NuclearInfo.size()))
    m->NuclearInfo[size_t(i)].Name = s.substr(0, 255);
  TMNodeWithVariables::SetName(s);
}

TMatrixElements TNucleus::SymbolicRotationalMatrixElement(int32_t i, int32_t) {
  // DoCheckMatrixElementsAvailable skips zero parameters, so a class without its own version gets
  // here only once a parameter is non-zero.
  throw EReportException("Symbolic matrix elements not implemented for " + UniqueName(false) + "." +
                         GetParameterNames(i));
}

void TNucleus::CheckMatrixElementsAvailable() {
  // ElementsAbsent records a derivation that gave nothing, as when all parameters are zero;
  // without it each call would derive again.
  if (!MainElements.empty() || ElementsAbsent) return;
  // Without this flag the root's ClearCache would return early and leave these lists standing.
  SetCachedInformationPresent();
  // With k = -1 WorkElements receives the symmetrised set; the calls with 1 and 2 return before
  // touching it.
  DoCheckMatrixElementsAvailable(MainElements, WorkElements, -1);
  ElementsAbsent = MainElements.empty();
  DoCheckMatrixElementsAvailable(Elements1, WorkElements, 1);
  DoCheckMatrixElementsAvailable(Elements2, WorkElements, 2);
}

void TNucleus::ClearCache(bool recursive) {
  TMNodeWithVariables::ClearCache(recursive);
  MainElements.clear();
  WorkElements.clear();
  Elements1.clear();
  Elements2.clear();
  // Lets the next check derive again, since a parameter may have become non-zero.
  ElementsAbsent = false;
}

std::string TNucleusWithSpin::HelpOnSetting(int32_t i) const {
  switch (i) {
  case sSpin:
    return "Nuclear spin";
  case sAsNext:
    return "Nucleus is equivalent to following nucleus";
  case sMaxDJ:
    return "Maximum change in J to consider for matrix elements";
  default:
    return TNucleus::HelpOnSetting(i);
  }
}
