// Basis functions of eigenvalue blocks: their labels and label keys, the
// quantum numbers observations are matched against, and the hyperfine
// values, variables and signatures of symbolic matrix elements.
#include <mutex>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"

namespace {

// Turns the quantum numbers a basis state holds into labels, numbers for matching and values for
// symbolic evaluation. The hyperfine methods share one walk: they start from the total F, go from
// the last nucleus to the first and subtract each nucleus's entry to reach the next inner F. A
// nucleus flagged AsNext stands outside that chain, and its entry is taken as a value of its own
// or skipped. Labels and their keys come from parallel loops, so a change of order in one has to
// be made in the other.
TMolecule* MoleculeOf(const TBasisState* b) {
  return b->State ? b->State->MoleculeNode : nullptr;
}

// Nucleus k is the first of an equivalent pair; the molecule's table is the
// shared truth for every state.
bool AsNextAt(const TBasisState* b, int32_t k) {
  // A state without a molecule, or an index outside the table, reads as not paired.
  const TMolecule* m = MoleculeOf(b);
  return m && k >= 0 && k < int32_t(m->NuclearInfo.size()) && m->NuclearInfo[size_t(k)].AsNext;
}

std::string QnoText(const TBasisState* b, int32_t q) {
  return TMixtureMNode::QuantumNumberToStr(b->State ? b->State->MixtureNode : nullptr, q);
}

bool ShowSubBasis(const TBasisState* b) {
  const TMixture* x = b->State ? b->State->MixtureNode : nullptr;
  return x && x->GetFlag(TMixture::sShowSubBasis);
}

} // namespace

TBasisState::TBasisState(TEigenvalues* Owner, int32_t F, int32_t M, int32_t SymmetryNumber)
    : Owner(Owner), F(F), M(M), SymmetryNumber(SymmetryNumber) {}

// Owner and the cached label are not copied, and the second argument is ignored.
void TBasisState::CopyFrom(const TBasisState* Source, int32_t) {
  State = Source->State;
  SubBasis = Source->SubBasis;
  Hyperfine = Source->Hyperfine;
  F = Source->F;
  J = Source->J;
  N = Source->N;
  Reserved = Source->Reserved;
  M = Source->M;
  SymmetryNumber = Source->SymmetryNumber;
  SymmetrySign = Source->SymmetrySign;
  PhaseExponent = Source->PhaseExponent;
  StatisticalWeight = Source->StatisticalWeight;
  SpinSpecies = Source->SpinSpecies;
}

bool TBasisState::NextBasis(TBasisState*&, TTransitionMoment*, int32_t) {
  throw Mixture::NotYet();
}

std::string TBasisState::LabelPrefix() const {
  std::string s;
  if (ShowSubBasis(this)) s = "{" + IntToStr(SubBasis) + "} ";
  if (State) {
    const TMolecule* m = State->MoleculeNode;
    // The manifold name appears only when the molecule has several; sub-basis 2 in manifold A then
    // gives "{2} A ".
    if (m && m->NManifolds() > 1 && State->Manifold()) s += State->Manifold()->GetName() + " ";
  }
  return s;
}

std::string TBasisState::BasisLabelKey() {
  return ShowSubBasis(this) ? "{Sub} Name  J +-" : "Name  J +-";
}

std::string TBasisState::BasisLabel() {
  std::string s = LabelPrefix() + (State ? State->GetName() : std::string());
  s += Format(" %2s", QnoText(this, J));
  // A zero sign still takes two characters, so the label keeps its width.
  s += SymmetrySign > 0 ? " +" : SymmetrySign < 0 ? " -" : "  ";
  return s;
}

std::string TBasisState::StateLabel(TQuantumNumberFormat) {
  return LabelPrefix() + (State ? State->GetName() : std::string());
}

std::string TBasisState::StateLabelKey() {
  return ShowSubBasis(this) ? "{Sub} Name" : "Name";
}

std::string TBasisState::CachedStateLabel(TQuantumNumberFormat Format) {
  if (Format != TQuantumNumberFormat::qftJ) return StateLabel(Format);
  // The acquire load pairs with the release store below: a thread that sees true also sees the
  // finished text. If StateLabel throws, the flag stays unset and a later caller tries again. Once
  // stored, the text is not rebuilt when the state changes.
  if (!m_labelReady.load(std::memory_order_acquire)) {
    // One thread writes the text; the others wait for it instead of reading
    // a string that is being assigned.
    std::call_once(m_labelOnce, [this] {
      LabelClaims.fetch_add(1);
      m_cachedLabel = StateLabel(TQuantumNumberFormat::qftJ);
      m_labelReady.store(true, std::memory_order_release);
    });
  }
  return m_cachedLabel;
}

int32_t TBasisState::Qno(TQnoType QnoType) {
  switch (QnoType) {
  case TQnoType::qtJ:
    return J;
  case TQnoType::qtN:
    return N;
  case TQnoType::qtF:
    return F;
  case TQnoType::qtM:
    return M;
  case TQnoType::qtA:
  case TQnoType::qtB:
    throw Exception("Unimplemeted quantum number");
  default:
    break;
  }
  const int32_t k = int32_t(QnoType) - int32_t(TQnoType::qtF1);
  const int32_t n = NHyperfine();
  if (k < n && AsNextAt(this, k)) return HyperfineAt(k);
  // The F reached at nucleus k is the total minus the entries of all later unpaired nuclei: F = 7
  // with entries {1, 3} gives 7 - 3 = 4 for qtF1. For the last nucleus or beyond, the loop does
  // not run and the total F comes back.
  int32_t v = F;
  for (int32_t j = k + 1; j < n; ++j)
    if (!AsNextAt(this, j)) v -= HyperfineAt(j);
  return v;
}

std::string TBasisState::HyperfineStateLabel(bool Fixed) {
  std::string s;
  auto add = [&](const std::string& item) {
    if (Fixed)
      s = Format(" %2s", item) + s;
    else
      s = s.empty() ? item : item + "," + s;
  };
  if (Owner && Owner->HasFields) add(QnoText(this, M));
  int32_t v = F;
  for (int32_t k = NHyperfine() - 1; k >= 0; --k) {
    if (AsNextAt(this, k)) {
      add(QnoText(this, HyperfineAt(k)));
    } else {
      add(QnoText(this, v));
      v -= HyperfineAt(k);
    }
  }
  return s;
}

std::string TBasisState::HyperfineStateLabelKey(bool Fixed, char Mark) {
  std::string s;
  auto add = [&](std::string item) {
    if (Mark != ' ') item += Mark;
    if (Fixed)
      s = " " + item + s;
    else
      s = s.empty() ? item : item + "," + s;
  };
  if (Owner && Owner->HasFields) add("M");
  const int32_t n = NHyperfine();
  if (n > 0) add("F");
  // The last nucleus already has its column as F, so the loop starts at n - 2. Three unpaired
  // nuclei give "F1,F2,F"; if the first two form a pair, the key is "I12,F2,F".
  for (int32_t k = n - 2; k >= 0; --k)
    add(AsNextAt(this, k) ? Format("I%d%d", k + 1, k + 2) : Format("F%d", k + 1));
  return s;
}

std::string TBasisState::HyperfineTxNameKey(bool Fixed) {
  if (NHyperfine() == 0 && !(Owner && Owner->HasFields)) return {};
  return HyperfineStateLabelKey(Fixed, '\'') + (Fixed ? " " : ",") +
         HyperfineStateLabelKey(Fixed, '"');
}

void TBasisState::SetHyperfineVariables() {
  const TMolecule* m = MoleculeOf(this);
  const int32_t n = m ? m->NNuclei() : 0;
  int32_t v = F;
  for (int32_t k = n - 1; k >= 0; --k) {
    if (AsNextAt(this, k)) continue;
    // Slot 0 takes the total F and slot k + 1 an intermediate one: with three nuclei, k = 2, 1, 0
    // write slots 0, 2 and 1. Halving turns the stored doubled number into its real value, 7 into
    // 3.5.
    MatrixElements::EFn(k == n - 1 ? 0 : k + 1)->SetValue(v / 2.0);
    if (k < NHyperfine()) v -= HyperfineAt(k);
  }
}

// Reads the shared variables, not this state, so SetHyperfineVariables has to run first for the
// text to describe this state.
std::string TBasisState::HyperfineVariableValues() {
  const TMolecule* m = MoleculeOf(this);
  const int32_t n = m ? m->NNuclei() : 0;
  std::string s;
  for (int32_t k = 0; k < n; ++k) {
    TSortedVariableNode* v = MatrixElements::EFn(k);
    s += ", " + v->Variable()->Name + "=" + FloatToStr(v->Variable()->GetValue());
  }
  return s;
}

TIntegerArray TBasisState::MakeHyperfineSignature(TBasisState* Ket, int32_t Start) {
  const TMolecule* m = MoleculeOf(this);
  const int32_t n = m ? m->NNuclei() : 0;
  TIntegerArray r(size_t(n + Start), 0);
  if (Owner && Owner->HasFields) throw Mixture::NotYet();
  int32_t vb = F, vk = Ket->F;
  for (int32_t k = n - 1; k >= 0; --k) {
    // Nuclei beyond this state's entries leave both F values unchanged and so hold the difference
    // of the totals. Ket must have at least as many entries as this state.
    const bool has = k < NHyperfine();
    int32_t& out = r[size_t(Start + k)];
    if (AsNextAt(this, k)) {
      // Both values are packed into one integer, 3 and 1 as 3001, which keeps pairs distinct while
      // the ket value stays between 0 and 999.
      out = has ? HyperfineAt(k) * 1000 + Ket->HyperfineAt(k) : 0;
    } else {
      out = (vb - vk) / 2;
      if (has) {
        vb -= HyperfineAt(k);
        vk -= Ket->HyperfineAt(k);
      }
    }
  }
  return r;
}

// Swaps the value and the basis pointer together when two entries are out of order, so both arrays
// stay in step; false reports a swap. Values counts from 0 at the shell's start, while Basis
// counts from 1 and is shifted by From. Equal values count as ordered.
bool TBasisShellSorter::InOrder(int32_t i, int32_t j) {
  TBasisState*& a = E->Basis[size_t(From + i + 1)];
  TBasisState*& b = E->Basis[size_t(From + j + 1)];
  if (ByState && a->SubBasis != b->SubBasis) {
    if (a->SubBasis < b->SubBasis) return true;
  } else if (Values[size_t(i)] <= Values[size_t(j)]) {
    return true;
  }
  std::swap(Values[size_t(i)], Values[size_t(j)]);
  std::swap(a, b);
  return false;
}

std::string Mixture::MakeTxName(const TLine& Line) {
  static Profile::TSectionName timing("Transition Name");
  // An existing name wins, and without a lower level there is nothing to build from.
  if (!Line.Name.empty() || !Line.Lower) return Line.Name;
  Profile::TStart(timing);
  std::string s;
  try {
    const TMolecule* m = Line.Lower->Molecule();
    const TMixture* x = Line.Lower->Manifold ? Line.Lower->Manifold->Mixture() : nullptr;
    const TQuantumNumberFormat f = x ? x->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
    if (Line.Upper) {
      s = Line.Upper->TxName(Line.UpperIndex, Line.Lower, Line.LowerIndex);
      if (!s.empty()) s += " : ";
    }
    if (x && x->NMolecules > 1 && m) s += m->GetName() + " ";
    if (Line.Upper) s += Line.Upper->DominantLabel(Line.UpperIndex, f) + " - ";
    s += Line.Lower->DominantLabel(Line.LowerIndex, f);
  } catch (...) {
    Profile::TEnd(timing);
    throw;
  }
  Profile::TEnd(timing);
  return s;
}
