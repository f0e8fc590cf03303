// Symbolic matrix elements of linear states: every parameter and every
// perturbation operator as expression trees in J between signed Hund's case
// (a) components, built from the equivalence records through the operator
// table the numeric elements use; and the program-wide memo of the N-power
// elements that the trees share.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "orvante/HundA.h"
#include "orvante/HundAOperators.h"
#include "orvante/QuantumMath.h"

namespace HundA {

// <O1|N^n|O2> trees keyed by (n, Lambda, S, O1, O2, R^2 form, J offset):
// made on the main thread by the first fix-up, read and filled by the
// workers deriving elements, freed at module shut-down.
class TSymbolicNrnEvaluator {
public:
  TSymbolicNrnEvaluator() = default;
  TSymbolicNrnEvaluator(const TSymbolicNrnEvaluator&) = delete;
  TSymbolicNrnEvaluator& operator=(const TSymbolicNrnEvaluator&) = delete;
  // The memo owns its trees. Nrn hands out duplicates, so this cannot free a tree that a caller
  // holds.
  ~TSymbolicNrnEvaluator() {
    for (auto& [key, tree] : m_memo)
      delete tree;
  }
  // A new tree owned by the caller.
  TExprNode* Nrn(int32_t n, int32_t L, int32_t S, int32_t O1, int32_t O2, int32_t Joffset, bool R);
  size_t Size() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_memo.size();
  }
  // Counts finished builds, including a tree dropped because another thread stored the same key
  // first; it can therefore exceed the memo size.
  std::atomic<int64_t> Builds{0};

private:
  using TKey = std::array<int32_t, 7>;
  TExprNode* Build(int32_t n, int32_t L, int32_t S, int32_t O1, int32_t O2, int32_t Joffset,
                   bool R);
  std::mutex m_lock;
  std::map<TKey, TExprNode*> m_memo;
};

} // namespace HundA

namespace {

using HundA::TLinearOperator;
using HundA::TPertCall;
using HundA::TTerm;

std::unique_ptr<HundA::TSymbolicNrnEvaluator> nrnEvaluator;

// J + offset, a new tree.
TExprNode* JPlus(int32_t offset) {
  if (offset == 0) return Expr::EB({HundA::EJ()});
  return Expr::EB({HundA::EJ(), "+", offset});
}

// (J + 1) J, a new tree.
TExprNode* JJ(TExprNode* J) {
  return Expr::EB({J, "+", 1, "*", J});
}

TExprNode* Constant(double c) {
  // The bound lies below the int32_t limit of 2147483647, so the cast cannot overflow; 3e9 and 2.5
  // both become real nodes.
  if (Expr::IsIntegerValue(c) && std::fabs(c) < 2e9) return new TIntegerNode(int32_t(c));
  return new TRealNode(c);
}

// The tree of a term at the symbolic J; null for zero.
TExprNode* TermTree(const TTerm& t) {
  // Null lets the callers skip a vanishing product before they build its other factor.
  if (t.C == 0) return nullptr;
  switch (t.Kind) {
  case TTerm::TKind::Ladder: {
    std::unique_ptr<TExprNode> J(JPlus(0));
    return Expr::EN({Constant(t.C), "*", MatrixElements::RLE(J.get(), t.A, t.B)});
  }
  case TTerm::TKind::JJ: {
    std::unique_ptr<TExprNode> J(JPlus(0));
    return Expr::EN({Constant(t.C), "*", Expr::EN({JJ(J.get()), "^", t.Power})});
  }
  default:
    return Constant(t.C);
  }
}

// The sign of a component: that of Lambda, else of Sigma, else +1.
int32_t SignBK(int32_t L, int32_t Sg) {
  if (L != 0) return L > 0 ? 1 : -1;
  if (Sg != 0) return Sg > 0 ? 1 : -1;
  return 1;
}

// Omega referred to the +Lambda partner of the component.
bool CheckOmega(int32_t L, int32_t Sg, int32_t select) {
  // A component and its mirror image give the same value: L = 2, Sg = -1 and L = -2, Sg = 1 both
  // give 1. For L = 0 the sign of Sg decides.
  const int32_t o = (L > 0 || (L == 0 && Sg >= 0)) ? L + Sg : -(L + Sg);
  return o == select;
}

} // namespace

namespace HundA {

TExprNode* TSymbolicNrnEvaluator::Nrn(int32_t n, int32_t L, int32_t S, int32_t O1, int32_t O2,
                                      int32_t Joffset, bool R) {
  const TKey key{n, L, S, O1, O2, R ? 1 : 0, Joffset};
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The duplicate is made under the lock and belongs to the caller, who may rewrite or delete it
    // without touching the memo.
    if (auto it = m_memo.find(key); it != m_memo.end()) return it->second->Duplicate();
  }
  // Checked only on a miss, since an odd power never gets as far as being stored.
  if (n % 2 != 0) throw EReportException("Nrn:NPower must be even:" + IntToStr(n));
  // Built outside the lock; a tree another thread stored meanwhile wins.
  std::unique_ptr<TExprNode> made(Build(n, L, S, O1, O2, Joffset, R));
  ++Builds;
  std::lock_guard<std::mutex> guard(m_lock);
  auto [it, inserted] = m_memo.emplace(key, nullptr);
  // made gives up its tree only if the key was new; otherwise it frees the losing tree on return.
  if (inserted) it->second = made.release();
  return it->second->Duplicate();
}

// The quantum numbers are carried doubled, so a step of 2 is one unit. For higher powers this
// calls Nrn again, which takes m_lock; that mutex is not recursive, so holding it around Build
// would deadlock.
TExprNode* TSymbolicNrnEvaluator::Build(int32_t n, int32_t L, int32_t S, int32_t O1, int32_t O2,
                                        int32_t Joffset, bool R) {
  const int32_t d = std::abs(O2 - O1);
  TExprNode* r;
  // Each factor N^2 shifts Omega by at most one unit, 2 in doubled form. At the distance n every
  // factor must therefore shift the same way, and a single product replaces the sum over paths.
  if (d == n) {
    std::unique_ptr<TExprNode> J(JPlus(Joffset)), s(MatrixElements::Halve(S));
    r = Expr::EN({QuantumNumber::Minus(n), "*", MatrixElements::RLE(J.get(), O1, O2), "*",
                  MatrixElements::RLE(s.get(), L - O2, L - O1)});
  } else if (O1 == O2 && n == 2) {
    std::unique_ptr<TExprNode> J(JPlus(Joffset));
    const int32_t Sg = O1 - L;
    // With L = 2, S = 1 and O1 = 3, Sg is 1 and c = 3 - 9 - 1 = -7; adding L * L = 4 gives -3, so
    // the element is J(J + 1) - 3/4. The R form leaves out the L * L and gives J(J + 1) - 7/4.
    int32_t c = S * (S + 2) - O1 * O1 - Sg * Sg;
    if (!R) c += L * L;
    r = Expr::EN({JJ(J.get()), "+", Expr::EB({c, "/", 4})});
  } else if (d > n) {
    return new TIntegerNode(0);
  } else {
    r = nullptr;
    // Splits N^n into N^2 times N^(n-2) and sums over the components k between them. k must belong
    // to the state (L - S to L + S) and lie within one unit of O1: L = 2, S = 2, O1 = 2 gives k =
    // 0, 2, 4. For components an even distance apart, n = 2 ends in the branches above, so the
    // recursion stops there.
    const int32_t lo = std::max(L - S, O1 - 2), hi = std::min(L + S, O1 + 2);
    for (int32_t k = lo; k <= hi; k += 2) {
      TExprNode* t =
          Expr::EN({Nrn(2, L, S, O1, k, Joffset, R), "*", Nrn(n - 2, L, S, k, O2, Joffset, R)});
      r = r ? Expr::EN({t, "+", r}) : t;
    }
    if (!r) return new TIntegerNode(0);
  }
  r = Expr::CheckSimplify(r, {TSimplifyAction::siExpand});
  return Expr::CheckSimplify(r, {});
}

TSymbolicNrnEvaluator* NrnEvaluator() {
  return nrnEvaluator.get();
}

void MakeNrnEvaluator() {
  // An existing evaluator is kept, and its memo with it; replacing it would free trees that other
  // threads may be reading.
  if (!nrnEvaluator) nrnEvaluator = std::make_unique<TSymbolicNrnEvaluator>();
}

void FreeNrnEvaluator() {
  // No thread may still be deriving elements here. Afterwards the two counters below answer 0
  // until an evaluator is made again.
  nrnEvaluator.reset();
}

size_t NrnMemoSize() {
  return nrnEvaluator ? nrnEvaluator->Size() : 0;
}

int64_t NrnTreesBuilt() {
  return nrnEvaluator ? nrnEvaluator->Builds.load() : 0;
}

TExprNode* SymbolicNrn(int32_t n, int32_t L, int32_t S, int32_t O1, int32_t O2, int32_t Joffset,
                       bool R) {
  MakeNrnEvaluator(); // first use outside a fix-up: the main thread's
  return nrnEvaluator->Nrn(n, L, S, O1, O2, Joffset, R);
}

TMatrixElements SymbolicRotationalMatrixElement(const TPertEquiv& pe, TLinearMolecule* Molecule,
                                                TLinear* Bra, int32_t Rank, TNucleus* Nucleus,
                                                TLinear* Ket) {
  TMatrixElements list;
  const int32_t nuclear = NuclearOperatorRank(pe.Op);
  // A positive Rank asks for nuclear operators of just that rank; zero or a negative one does not
  // filter.
  if (Rank > 0 && nuclear != Rank) return list;
  // The nuclear operators have no symbolic form here yet.
  if (nuclear > 0 || Nucleus) throw Mixture::NotYet();
  if ((pe.Srank != 0 || pe.Scomp != 0) &&
      (pe.Op == TLinearOperator::LS || pe.Op == TLinearOperator::Homog ||
       pe.Op == TLinearOperator::NS || pe.Op == TLinearOperator::RS))
    throw Mixture::NotYet();
  std::unique_ptr<TExprNode> scale(PEScaleFactor(pe, Ket));
  if (EqualTo(scale.get(), 0)) return list;
  const bool R = Molecule && Molecule->RSquaredH();
  const int32_t p = pe.Npower;
  if (p > 0 && p % 2 != 0) throw EReportException("Nrn:NPower must be even:" + IntToStr(p));
  // The loops below use nrnEvaluator directly, so it must exist before they start.
  if (p > 0) MakeNrnEvaluator();

  TPertCall c;
  c.Op = pe.Op;
  // The base terms are computed for a unit value; the scale factor is multiplied in for each
  // element further down.
  c.V = 1;
  c.n = pe.n;
  c.Srank = pe.Srank;
  c.Scomp = pe.Scomp;
  c.S1 = Bra->S();
  c.S2 = Ket->S();
  c.SThis = Ket->S();
  c.St1 = Bra;
  c.St2 = Ket;
  const int32_t S1 = c.S1, S2 = c.S2;
  // The five entries of a signature: the first four are overwritten with L1, O1, L2 and O2, and
  // the last stays 0 and also serves as the J offset in the bra-side product.
  const std::vector<int32_t> hf(5, 0);

  int32_t O1, L1, Sg1;
  StartQnoCycle(Bra, O1, L1, Sg1);
  do {
    int32_t O2, L2, Sg2;
    StartQnoCycle(Ket, O2, L2, Sg2);
    do {
      // In a do loop, continue jumps to the condition, so QnoCycle still moves on to the next
      // component. The same holds for the continue after a zero element.
      if (pe.OmegaSelect > TLinear::AllOmegas &&
          (!CheckOmega(L1, Sg1, pe.OmegaSelect) || !CheckOmega(L2, Sg2, pe.OmegaSelect)))
        continue;
      c.L1 = L1;
      c.L2 = L2;
      c.Sign1 = SignBK(L1, Sg1);
      c.Sign2 = SignBK(L2, Sg2);
      TExprNode* e = nullptr;
      if (p <= 0) {
        e = TermTree(c.Base(O1, O2));
        if (e && p < 0) {
          std::unique_ptr<TExprNode> J(JPlus(0));
          // A negative Npower stands for a power of J(J + 1) instead of N: -4 multiplies the
          // element by [J(J + 1)] squared.
          e = Expr::EN({e, "*", Expr::EN({JJ(J.get()), "^", (-p) / 2})});
        }
      } else {
        // N^p need not commute with the operator, so the element is the mean of both orders: this
        // loop adds operator times N^p through the ket's components, the next adds N^p times
        // operator through the bra's, and the sum is halved. k stays inside the state and within p
        // of O2: p = 2, L2 = 2, S2 = 1, O2 = 3 gives k = 1 and 3.
        for (int32_t k = std::max(L2 - S2, O2 - p); k <= std::min(L2 + S2, O2 + p); k += 2) {
          TExprNode* b = TermTree(c.Base(O1, k));
          if (!b) continue;
          TExprNode* t = Expr::EN({b, "*", nrnEvaluator->Nrn(p, L2, S2, k, O2, 0, R)});
          e = e ? Expr::EN({t, "+", e}) : t;
        }
        for (int32_t k = std::max(L1 - S1, O1 - p); k <= std::min(L1 + S1, O1 + p); k += 2) {
          TExprNode* b = TermTree(c.Base(k, O2));
          if (!b) continue;
          TExprNode* t = Expr::EN({nrnEvaluator->Nrn(p, L1, S1, O1, k, hf[4], R), "*", b});
          e = e ? Expr::EN({t, "+", e}) : t;
        }
        if (e) e = Expr::EN({e, "/", 2}, {TSimplifyAction::siExpand});
      }
      if (EqualTo(e, 0)) {
        // e may still be null when no base term contributed; delete then does nothing.
        delete e;
        continue;
      }
      // Each element gets its own copy of the scale, since the original is freed on return.
      e = Expr::EN({e, "*", scale->Duplicate()});
      TMatrixElement m;
      m.Expr = e;
      m.Signature.assign(hf.begin(), hf.end());
      m.Signature[0] = L1;
      m.Signature[1] = O1;
      m.Signature[2] = L2;
      m.Signature[3] = O2;
      list.push_back(std::move(m));
    } while (!QnoCycle(Ket, O2, L2, Sg2));
  } while (!QnoCycle(Bra, O1, L1, Sg1));
  return list;
}

} // namespace HundA

TMatrixElements TLinear::SymbolicRotationalMatrixElement(int32_t i, int32_t k) {
  HundA::TPertEquiv second;
  HundA::TPertEquiv pe = HundA::FindPertEquiv(GetParameterNames(i), this, &second);
  // An empty name means that no equivalence record was found, and the base class answers instead.
  if (pe.Name.empty()) return TState::SymbolicRotationalMatrixElement(i, k);
  pe.OmegaSelect = OmegaSelect();
  TMatrixElements list =
      HundA::SymbolicRotationalMatrixElement(pe, Molecule(), this, k, nullptr, this);
  // A parameter can stand for two operators; the elements of the second are merged into the list
  // of the first.
  if (!second.Name.empty()) {
    second.OmegaSelect = OmegaSelect();
    TMatrixElements more =
        HundA::SymbolicRotationalMatrixElement(second, Molecule(), this, k, nullptr, this);
    MatrixElements::MergeElements(list, more, 1, false, false);
    MatrixElements::DiscardMatrixElements(more);
  }
  return list;
}

TMatrixElements TLinearPerturbation::SymbolicMatrixElements(bool AllRanks) {
  auto* bra = dynamic_cast<TLinear*>(BraState);
  auto* ket = dynamic_cast<TLinear*>(KetState);
  if (!bra || !ket) throw Mixture::NotYet();
  const std::string name = PairName();
  HundA::TPertEquiv pe;
  pe.Name = name;
  pe.Op = GetOperator();
  pe.n = GetSetting(sn);
  pe.Npower = GetSetting(sNpower);
  pe.Srank = GetSetting(sSrank);
  pe.Scomp = GetSetting(sScomp);
  pe.SymSelect = SymSelect();
  pe.OmegaSelect = GetSetting(sOmegaSelect);
  pe.ScaleNum = pe.ScaleDen = 1;
  // Without a choice of its own the perturbation takes over the Omega selection of its states, but
  // only if both have the same one.
  if (pe.OmegaSelect <= AllOmegas && bra->OmegaSelect() == ket->OmegaSelect())
    pe.OmegaSelect = bra->OmegaSelect();
  TNucleus* nucleus = nullptr;
  // Nuclei are numbered from 1 in the setting and from 0 in Nucleus; 0 or less means none. A
  // number beyond the molecule's nuclei gives an empty list, not an error.
  if (const int32_t n = NucleusSetting(); n > 0) {
    TLinearMolecule* mol = bra->Molecule();
    if (!mol || n > mol->NNuclei()) return {};
    nucleus = bra->Nucleus(n - 1);
  }
  // -1 switches off the rank filter of the element builder.
  const int32_t rank = AllRanks ? -1 : HundA::NuclearOperatorRank(pe.Op);
  TMatrixElements list =
      HundA::SymbolicRotationalMatrixElement(pe, bra->Molecule(), bra, rank, nucleus, ket);
  if (bra != ket) {
    // The engine asks for the element with either state's function as the
    // bra; the signatures of the other order are added where they differ.
    TMatrixElements back =
        HundA::SymbolicRotationalMatrixElement(pe, bra->Molecule(), ket, rank, nucleus, bra);
    for (TMatrixElement& e : back) {
      bool present = false;
      // list grows during the outer loop, so an element is also compared with those just added
      // from back, and each signature is added once at most.
      for (const TMatrixElement& f : list)
        if (MatrixElements::SignaturesMatch(e.Signature, f.Signature)) present = true;
      if (!present) list.push_back(std::move(e));
    }
  }
  // The value is part of the perturbation's trees.
  for (TMatrixElement& e : list)
    e.Expr = Expr::EN({e.Expr, "*", Expr::EB({ValueVariable()})});
  return list;
}
