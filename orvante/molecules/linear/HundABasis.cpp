// The case (a) basis of a linear state: the functions of one J and parity
// block (order, e/f phase, weights, component numbers, estimated N), their
// labels, and the signed Lambda/Sigma cycle of the symbolic builders.
#include <cctype>
#include <cstdlib>
#include <memory>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/QuantumNumber.h"

namespace {

// NextBasis's scratch function; freed by CleanRN.
thread_local std::unique_ptr<TLinearBasisState> dummyState;

std::string QnoText(const TBasisState* b, int32_t q) {
  return TMixtureMNode::QuantumNumberToStr(b->State ? b->State->MixtureNode : nullptr, q);
}

TLinearMolecule* MoleculeOf(const TBasisState* b) {
  // Null when the function has no state and also when its molecule is of another class. HasSpin
  // turns that null into false, and the label methods below test for it before they read a flag.
  return b->State ? dynamic_cast<TLinearMolecule*>(b->State->MoleculeNode) : nullptr;
}

bool HasSpin(const TLinearMolecule* m) {
  return m && !m->NoElectronSpin;
}

// Odd physical value of a doubled integral quantum number.
inline bool OddHalf(int32_t x) {
  // The halving comes first, so -2 becomes -1, whose low bit is set, and counts as odd. AddOneJ
  // relies on this when J - S is negative.
  return ((x / 2) & 1) != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Module routines

int32_t HundA::NuclearOperatorRank(TLinearOperator Op) {
  switch (Op) {
  case TLinearOperator::aL:
  case TLinearOperator::bF:
  case TLinearOperator::cd:
  case TLinearOperator::e:
  case TLinearOperator::IJ:
    return 1;
  case TLinearOperator::eQq1:
  case TLinearOperator::eQq:
    return 2;
  default:
    return 0;
  }
}

void HundA::StartQnoCycle(const TLinear* State, int32_t& Omega, int32_t& Lambda, int32_t& Sigma) {
  Lambda = -State->Lambda();
  Sigma = -State->S();
  Omega = Lambda + Sigma;
}

// Lambda 2 with S 1 gives the pairs (-2,-1), (-2,1), (2,-1), (2,1) after StartQnoCycle, and the
// fourth call returns true.
bool HundA::QnoCycle(const TLinear* State, int32_t& Omega, int32_t& Lambda, int32_t& Sigma) {
  const int32_t S = State->S();
  Sigma += 2;
  bool finished = false;
  if (Sigma > S) {
    // Only a negative Lambda opens a second pass, so a state with Lambda 0 does not meet its pairs
    // twice.
    if (Lambda < 0) {
      Lambda = -Lambda;
      Sigma = -S;
    } else {
      finished = true;
    }
  }
  Omega = Lambda + Sigma;
  // When the result is true, Sigma stands at S + 2 and Omega belongs to no component, so the
  // result must be tested before the values are used.
  return finished;
}

TLinearBasisState* TLinearBasisState::Scratch() {
  return dummyState.get();
}

void HundA::CleanRN() {
  dummyState.reset();
  TRMatCache& c = const_cast<TRMatCache&>(RMat());
  for (auto& m : c.Rn)
    std::vector<double>().swap(m);
  c.Capacity = 0;
  c.NOmegas = 0;
  // The key fields keep their old values, so this flag is what shows that the emptied storage no
  // longer matches them.
  c.Initialised = false;
}

// ---------------------------------------------------------------------------
// AddOneJ

int32_t TLinear::AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                         const THyperfineSteps& Steps, int32_t S) {
  // One call builds one sub-basis: it finds the nuclear spin weight, adds the functions that exist
  // for this J and parity, orders them, and only then numbers them and estimates N. The Omega
  // selection comes last. The result is the weight, which can be nonzero even when no function was
  // added.
  TLinearMolecule* mol = Molecule();
  int32_t set = 1, weight = 1;
  if (mol) {
    if (mol->Symmetric()) {
      // Set 1 takes sSymWt and set 2 sAsymWt. A gerade state is in set 1 for Sym 0 and in set 2
      // for Sym 1; an ungerade state is the other way round. Below, each odd whole value in the
      // step of a nucleus flagged AsNext swaps the sets, so two such steps cancel.
      set = Gerade() != (Sym > 0) ? 1 : 2;
      const int32_t nSteps = Steps ? int32_t(Steps->size()) : 0;
      for (int32_t i = 0; i < nSteps && i < int32_t(mol->NuclearInfo.size()); ++i)
        if (mol->NuclearInfo[size_t(i)].AsNext && OddHalf((*Steps)[size_t(i)])) set = 3 - set;
      weight = mol->GetSetting(set == 1 ? TLinearMolecule::sSymWt : TLinearMolecule::sAsymWt);
      // A zero weight drops the block only when no flagged nucleus is left among those not yet
      // coupled. Otherwise the block is kept with weight 1.
      if (weight == 0 && nSteps < mol->NNuclei())
        for (int32_t i = nSteps; i < int32_t(mol->NuclearInfo.size()); ++i)
          if (mol->NuclearInfo[size_t(i)].AsNext) weight = 1;
    } else {
      weight = mol->GetSetting(TLinearMolecule::sSymWt);
    }
  }
  // The weight is stored as int16_t in each function, so a larger setting must not reach the cast.
  RangeCheck(weight, -32768, 32767);
  if (weight == 0) return 0;
  // Both are doubled, and the halvings of J - S further down are exact only if J and S are both
  // odd or both even.
  QuantumNumber::MatchOdd(J, S);

  const int32_t start = E->NComponents();
  const int32_t L = Lambda();
  const bool sigmaMinus = SigmaMinus();
  auto add = [&](int32_t Omega) {
    if (std::abs(Omega) > J) return false;
    auto b = std::make_unique<TLinearBasisState>(E, F, M, Sym);
    b->State = this;
    b->J = J;
    b->S = S;
    b->Omega = Omega;
    b->Hyperfine = Steps;
    b->SubBasis = E->NSubBases;
    // With Lambda and Omega both 0, reversing the signs leads back to the same function, so there
    // is no partner to combine with and the sign is 0.
    if (L == 0 && Omega == 0) {
      b->SymmetrySign = 0;
    } else {
      // Sym adds one whole unit to the exponent, so the two parity blocks of one J get opposite
      // signs.
      int32_t eps = QuantumNumber::Minus(J - S + 2 * Sym);
      if (sigmaMinus) eps = -eps;
      b->SymmetrySign = eps;
    }
    b->SpinSpecies = int16_t(set);
    b->StatisticalWeight = int16_t(weight);
    E->AddBasisState(std::move(b));
    return true;
  };

  int32_t k0 = 1, step = 1, tried = 0, added = 0;
  // Zero and negative settings are both Sigma states, where functions with Omega and -Omega are
  // one parity combination. Hence Sigma runs over non-negative values only.
  if (GetSetting(sLambda) <= 0) {
    int32_t N0 = std::abs(J - S);
    // N0 becomes the lowest N of this parity. For J 3 and S 1 in a Sigma+ state, Sym 1 keeps N0 at
    // 2 (N = 1), while Sym 0 moves it to 4 (N = 2).
    if (OddHalf(N0) ^ (Sym == 1) ^ sigmaMinus) N0 += 2;
    int32_t smallest = QuantumNumber::SmallestProjection(S);
    // For integral spin the Omega 0 function exists in one parity only, so the other block starts
    // at 2. With J 2 and S 2 in a Sigma+ state, Sym 0 gets Omega 0 and 2, Sym 1 only Omega 2.
    if ((S & 1) == 0 && ((OddHalf(J - S) ^ sigmaMinus) != (Sym == 1))) smallest = 2;
    if (Inverted) {
      for (int32_t sg = S; sg >= smallest; sg -= 2, ++tried)
        added += add(sg) ? 1 : 0;
    } else {
      for (int32_t sg = smallest; sg <= S; sg += 2, ++tried)
        added += add(sg) ? 1 : 0;
    }
    // Successive N of one parity differ by two units, so component numbers go up in twos. J 4, S 2
    // and N0 2 give k0 = 1, hence components 1 and 3.
    k0 = (S + N0 - J) / 2 + 1;
    step = 2;
    // When J is too small for all Omega values, a regular state counts from 1 or 2, keeping only
    // whether k0 was odd or even. J 0, S 2, Sym 1 turns 3 into 1, which EstimateN needs to reach N
    // = 1 from |J - S|.
    if (!Inverted && added < tried) k0 = 2 - (k0 % 2);
  } else {
    int32_t firstTried = -1;
    for (int32_t k = 0; k <= 2 * S; k += 2) {
      const int32_t sg = Inverted ? S - k : -S + k;
      if (add(L + sg) && firstTried < 0) firstTried = tried;
      ++tried;
    }
    // Components skipped at the start still use up their numbers. An inverted state with Lambda 2,
    // S 1 and J 1 has no Omega 3, so its Omega 1 function is number 2.
    k0 = 1 + std::max(firstTried, 0);
  }

  if (GetOmegaOrder() == HundA::TOmegaOrder::Auto)
    E->SortFrom(start, 1e100);
  else
    E->Fixup();
  for (int32_t k = start; k < E->NComponents(); ++k) {
    auto* b = static_cast<TLinearBasisState*>(E->Component(k));
    // Numbers follow the position after ordering, and EstimateN reads ComponentNumber, so neither
    // line can move up.
    b->ComponentNumber = k0 + (k - start) * step;
    b->N = b->EstimateN();
  }
  ++E->NSubBases;
  const int32_t select = OmegaSelect();
  // Selecting after the numbering lets the kept functions retain the component number and N they
  // have in the full basis.
  if (select > AllOmegas) {
    int32_t keep = start;
    for (int32_t k = start; k < E->NComponents(); ++k)
      if (static_cast<TLinearBasisState*>(E->Component(k))->Omega == select) {
        if (k != keep) E->SwapComponents(k, keep);
        ++keep;
      }
    E->TruncateComponents(keep);
    E->Fixup();
  }
  return weight;
}

// ---------------------------------------------------------------------------
// The basis function

TLinear* TLinearBasisState::St() const {
  auto* s = dynamic_cast<TLinear*>(State);
  if (!s) throw EInvalidCast("Invalid class typecast");
  return s;
}

void TLinearBasisState::CopyFrom(const TBasisState* Source, int32_t Sign) {
  TBasisState::CopyFrom(Source, Sign);
  const auto* s = static_cast<const TLinearBasisState*>(Source);
  Omega = Sign * s->Omega;
  S = s->S;
  ComponentNumber = s->ComponentNumber;
}

// The caller starts with Other null and repeats until false. For Omega 1, rank 2 and J 3 the
// scratch function takes -1, 1 and 3. A new start on the same thread overwrites it, so two such
// loops cannot be nested.
bool TLinearBasisState::NextBasis(TBasisState*& Other, TTransitionMoment* Moment, int32_t Sign) {
  const int32_t k = Moment ? Moment->Rank : 2;
  auto* b = static_cast<TLinearBasisState*>(Other);
  if (!b) {
    if (!dummyState)
      dummyState = std::make_unique<TLinearBasisState>(nullptr, F, M, SymmetryNumber);
    b = dummyState.get();
    Other = b;
    b->CopyFrom(this, Sign);
    b->Omega = Sign * Omega - k;
  } else {
    b->Omega += 2;
  }
  while (b->Omega <= Sign * Omega + k && std::abs(b->Omega) > b->J)
    b->Omega += 2;
  return b->Omega <= Sign * Omega + k;
}

int32_t TLinearBasisState::EstimateN() const {
  const TLinear* st = St();
  const int32_t S = this->S, k = ComponentNumber, L = st->Lambda();
  int32_t n;
  if (S == 0) {
    n = J;
  } else if (L > 0) {
    const int32_t X = st->Inverted ? S + L : S - L;
    // D is twice the number of components missing at the start, which cancels the offset AddOneJ
    // put into k0. For the inverted case Lambda 2, S 1, J 1, k 2: X is 3, D is 2, and n = 2 + 2 -
    // 2 = 2.
    const int32_t D = X - std::min(J, X);
    n = std::max(L, std::abs(J - S)) + 2 * (k - 1) - D;
  } else if (st->Inverted) {
    // J - S may be negative here, because k0 of an inverted state is not reduced: J 0, S 2, k 3
    // gives -2 + 4 = 2.
    n = J - S + 2 * (k - 1);
  } else {
    n = std::abs(J - S) + 2 * (k - 1);
  }
  if (n < 0 || !QuantumNumber::IsTriangle(J, S, n))
    throw Exception(Format("TLinearBasisState.N: %d %d %d", J, S, n));
  return n;
}

std::string TLinearBasisState::EFLabel() const {
  const int32_t s = QuantumNumber::SmallestProjection(J);
  // For J 2 the difference is odd, so Sym 1 gives e and Sym 0 gives f; for J 0 it is the reverse.
  return (OddHalf(J - s) != (SymmetryNumber == 1)) ? "f" : "e";
}

std::string TLinearBasisState::BasisLabel() {
  std::string s = Format("%s %2s", TBasisState::BasisLabel(), QnoText(this, Omega));
  if (NHyperfine() > 0 || (Owner && Owner->HasFields)) s += HyperfineStateLabel(true);
  return s;
}

std::string TLinearBasisState::BasisLabelKey() {
  std::string s = TBasisState::BasisLabelKey() + " Omega";
  if (NHyperfine() > 0 || (Owner && Owner->HasFields)) s += HyperfineStateLabelKey(true, ' ');
  return s;
}

std::string TLinearBasisState::StateLabel(TQuantumNumberFormat Format) {
  const TLinearMolecule* m = MoleculeOf(this);
  const bool spin = HasSpin(m);
  auto q = [Format](int32_t v) { return QuantumNumber::QuantumNumberToStr(v, Format); };
  std::string s = TBasisState::StateLabel(Format);
  // The parameter Format hides the global function of that name, hence the qualifier.
  if (!m || m->GetFlag(TLinearMolecule::sShowJ)) s += ::Format(" %2s", q(J));
  if (m && m->IsShowingN()) s += ::Format(" %2s", q(N));
  const bool showF = m && m->GetFlag(TLinearMolecule::sShowFNumber);
  if (spin) {
    if (m->GetFlag(TLinearMolecule::sShowOmega)) s += ::Format(" %2s", q(Omega));
    if (showF) s += ::Format(" F%d", ComponentNumber);
  }
  if (!m || m->GetFlag(TLinearMolecule::sShowef)) {
    if (!(showF && spin)) s += " ";
    s += EFLabel();
  }
  if (NHyperfine() > 0 || (Owner && Owner->HasFields)) s += HyperfineStateLabel(true);
  return s;
}

std::string TLinearBasisState::StateLabelKey() {
  const TLinearMolecule* m = MoleculeOf(this);
  const bool spin = HasSpin(m);
  std::string s = TBasisState::StateLabelKey();
  const bool showO = m && m->GetFlag(TLinearMolecule::sShowOmega);
  const bool showF = m && m->GetFlag(TLinearMolecule::sShowFNumber);
  if (!m || m->GetFlag(TLinearMolecule::sShowJ)) s += "  J";
  if (m && m->IsShowingN()) s += "  N";
  if (spin) {
    if (showO) s += " Om";
    if (showF) s += " Fn";
  }
  if (!m || m->GetFlag(TLinearMolecule::sShowef)) {
    if (!spin || (!showO && !showF)) s += " ";
    s += "p";
  }
  if (NHyperfine() > 0 || (Owner && Owner->HasFields)) s += HyperfineStateLabelKey(true, ' ');
  return s;
}

int32_t TLinearBasisState::Qno(TQnoType QnoType) {
  if (QnoType == TQnoType::qtA) return Omega;
  if (QnoType == TQnoType::qtB) return ComponentNumber;
  return TBasisState::Qno(QnoType);
}

TIntegerArray TLinearBasisState::MakeSignature(TBasisState* Ket) {
  return MakeSignedSignature(1, Ket, 1);
}

TIntegerArray TLinearBasisState::MakeSignedSignature(int32_t SignA, TBasisState* Ket,
                                                     int32_t SignB) {
  auto* k = static_cast<TLinearBasisState*>(Ket);
  TIntegerArray r = MakeHyperfineSignature(Ket, 5);
  r[0] = St()->Lambda() * SignA;
  r[1] = Omega * SignA;
  r[2] = k->St()->Lambda() * SignB;
  r[3] = k->Omega * SignB;
  // The bra's J is kept as a whole-unit offset from the ket's J, the one SetSymbolicVariables puts
  // into the symbolic J.
  r[4] = (J - Ket->J) / 2;
  return r;
}

void TLinearBasisState::SetSymbolicVariables(TBasisState* Ket) {
  HundA::EJ()->SetValue(Ket->J * 0.5);
  Ket->SetHyperfineVariables();
}

std::string TLinearBasisState::SymbolicVariableValues() {
  TVariableList* l = HundA::VList();
  return (l ? l->VariableValues() : std::string()) + HyperfineVariableValues();
}

std::string TLinearBasisState::TxName(TBasisState* UpperB, TBasisState* LowerB) {
  auto* u = static_cast<TLinearBasisState*>(UpperB);
  auto* l = static_cast<TLinearBasisState*>(LowerB);
  const TLinearMolecule* m = MoleculeOf(u);
  std::string s;
  if (m && m->IsShowingN()) s += char(std::tolower(QuantumMath::DeltaJName(u->N - l->N)));
  s += QuantumMath::DeltaJName(u->J - l->J);
  if (u->S > 0 || l->S > 0) {
    // Upper component 2 and lower 1 give "21"; equal numbers are written once.
    if (u->ComponentNumber != l->ComponentNumber) s += IntToStr(u->ComponentNumber);
    s += IntToStr(l->ComponentNumber);
  }
  if (u->St()->Lambda() > 0 && l->St()->Lambda() > 0) s += l->EFLabel();
  s += "(" + QnoText(l, l->J) + ")";
  if (l->NHyperfine() > 0 || (l->Owner && l->Owner->HasFields))
    s += u->HyperfineStateLabel(false) + "," + l->HyperfineStateLabel(false);
  if (s.size() < 8) s.append(8 - s.size(), ' ');
  return s;
}

std::string TLinearBasisState::TxNameKey(TBasisState* UpperB, TBasisState* LowerB) {
  auto* u = static_cast<TLinearBasisState*>(UpperB);
  auto* l = static_cast<TLinearBasisState*>(LowerB);
  const TLinearMolecule* m = MoleculeOf(u);
  std::string s = "deltaJ";
  if (m && m->IsShowingN()) s = "deltaN " + s;
  if (u->S > 0 || l->S > 0) s += " (F') F\"";
  if (u->St()->Lambda() > 0 && l->St()->Lambda() > 0) s += " e/f\"";
  s += "(J\")";
  s += l->HyperfineTxNameKey(false);
  return s;
}
