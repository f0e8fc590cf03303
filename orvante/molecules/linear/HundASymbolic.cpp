// Symbolic matrix elements of linear states: every parameter, nucleus
// parameter and perturbation operator as expression trees in J (and the
// hyperfine F) between signed Hund's case (a) components, built from the
// equivalence records through the operator table the numeric elements use
// (the nuclear operators with the same factors and phase rule); and the
// program-wide memo of the N-power elements that the trees share.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "orvante/engine/QuantumMath.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/linear/HundAOperators.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"
#include "utils/njExpr.h"

namespace HundA {

// <O1|N^n|O2> trees keyed by (n, Lambda, S, O1, O2, R^2 form, J offset):
// made on the main thread by the first fix-up, read and filled by the
// workers deriving elements, freed at module shut-down.
class TSymbolicNrnEvaluator {
public:
  TSymbolicNrnEvaluator() = default;
  TSymbolicNrnEvaluator(const TSymbolicNrnEvaluator&) = delete;
  TSymbolicNrnEvaluator& operator=(const TSymbolicNrnEvaluator&) = delete;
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
  if (Expr::IsIntegerValue(c) && std::fabs(c) < 2e9) return new TIntegerNode(int32_t(c));
  return new TRealNode(c);
}

// The tree of a term at the symbolic J; null for zero.
TExprNode* TermTree(const TTerm& t) {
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

// ---- The nuclear operators. Their elements carry 3j symbols in the bra's
// and the ket's J; the constant factors (spin 3j symbols, reduced elements,
// phases fixed by the components) are worked out here as numbers, exactly
// as the numeric elements form them.

using QuantumNumber::Minus;

// sqrt(j(j+1)(2j+1)) of a doubled j.
double ReducedOf(int32_t j2) {
  const double j = j2 / 2.0;
  return std::sqrt(j * (j + 1) * (2 * j + 1));
}

// threej(j1, m1, j2, m2, j3, m3) of nodes taken over.
TExprNode* ThreeJ(TExprNode* j1, TExprNode* m1, TExprNode* j2, TExprNode* m2, TExprNode* j3,
                  TExprNode* m3) {
  TExprNode* n = njExpr::ThreejFunction->CreateExprNode();
  for (TExprNode* a : {j1, m1, j2, m2, j3, m3})
    n->AddNode(a);
  return n;
}

// J + doubled/2, a new tree.
TExprNode* JHalf(int32_t doubled) {
  if (doubled % 2 == 0) return JPlus(doubled / 2);
  return Expr::EN({Expr::EB({HundA::EJ()}), "+", MatrixElements::Halve(doubled)});
}

// sqrt((2a + 1)(2b + 1)) of J + a/2 and J + b/2 (doubled offsets).
TExprNode* RootDims(int32_t a, int32_t b) {
  return Expr::EN(
      {Expr::EN({Expr::EN({2, "*", JHalf(a), "+", 1}), "*", Expr::EN({2, "*", JHalf(b), "+", 1})}),
       "sqrt"});
}

// sqrt(j(j+1)(2j+1)) of j = J + a/2.
TExprNode* ReducedJ(int32_t a) {
  return Expr::EN({Expr::EN({JHalf(a), "*", Expr::EN({JHalf(a), "+", 1}), "*",
                             Expr::EN({2, "*", JHalf(a), "+", 1})}),
                   "sqrt"});
}

// (-1)^(J - O/2): the one phase that varies with J (J - O/2 is whole at
// every function the element is evaluated for).
TExprNode* PhaseJ(int32_t O) {
  return Expr::EN({-1, "^", JHalf(-O)});
}

// C times the rank-1 rotational factor (-1)^(J' - O1) (J' 1 J"; -O1 k O2)
// sqrt((2J'+1)(2J"+1)), J' = J + d, J" = J (O1, k, O2 doubled, d whole);
// null when the projections cannot add up.
TExprNode* RankOneFactor(double C, int32_t d, int32_t O1, int32_t k, int32_t O2) {
  if (C == 0 || -O1 + k + O2 != 0 || std::abs(k) > 2) return nullptr;
  // J' - O1 = (J - O2) + d - (O1 - O2): the last two are whole.
  C *= Minus(2 * d - (O1 - O2));
  return Expr::EN({Constant(C), "*", PhaseJ(O2), "*",
                   ThreeJ(JHalf(2 * d), MatrixElements::Halve(-O1), new TIntegerNode(1),
                          MatrixElements::Halve(k), JHalf(0), MatrixElements::Halve(O2)),
                   "*", RootDims(2 * d, 0)});
}

// The bare nuclear operator of c between the bra component of Omega O1 and
// the ket component of Omega O2 (doubled; the Lambdas are c's), the bra at
// J + d; null for zero. The same selection and factors as the numeric
// element.
TExprNode* NuclearBase(const TPertCall& c, int32_t O1, int32_t O2, int32_t d) {
  const int32_t L1 = c.L1, L2 = c.L2, Sg1 = O1 - L1, Sg2 = O2 - L2;
  const int32_t dL = L1 - L2, dS = Sg1 - Sg2, q = O1 - O2, S = c.S2, n = c.n, I = c.I;
  bool flip = false, which = false;
  const double phi = HundA::DeterminePhase(flip, which, O1, L1, O2, L2, c.St2, c.St1);
  switch (c.Op) {
  case TLinearOperator::aL: {
    if (dS != 0 || std::abs(dL) != 2 * n) return nullptr;
    const double F = n == 0 ? L2 / 2.0 : -(q / 2.0) * M_SQRT1_2;
    return RankOneFactor(c.V * phi * ReducedOf(I) * F, d, O1, q, O2);
  }
  case TLinearOperator::bF:
  case TLinearOperator::cd: {
    if (std::abs(dL) != 2 * n) return nullptr;
    double r = c.V * phi * NJ::ThreeJ(S, -Sg1, 2, dS, S, Sg2);
    if (r == 0) return nullptr;
    r *= ReducedOf(I);
    const int32_t k = n == 0 ? q : -dS;
    if (-O1 + k + O2 != 0 || std::abs(k) > 2) return nullptr;
    if (c.Op == TLinearOperator::bF)
      r *= Minus(S - Sg1) * ReducedOf(S);
    else
      r *= Minus(q + S - Sg1) * NJ::ThreeJ(2, -q, 4, 0, 2, q) * std::sqrt(30.0) * ReducedOf(S) / 3;
    return RankOneFactor(r, d, O1, k, O2);
  }
  case TLinearOperator::eQq: {
    if (dS != 0 || std::abs(dL) != 2 * n) return nullptr;
    // A spin below 1 has no quadrupole moment.
    if (I < 2 || std::abs(q) > 4) return nullptr;
    double v = c.V * phi / (4 * NJ::ThreeJ(I, -I, 4, 0, I, I));
    if ((L1 > L2 && L2 < 0) || (L2 > L1 && L2 > 0)) v = -v;
    // (-1)^(J" + O1) = (-1)^(J - O2) (-1)^(O1 + O2), the last whole.
    v *= Minus(O1 + O2);
    return Expr::EN({Constant(v), "*", PhaseJ(O2), "*", RootDims(2 * d, 0), "*",
                     ThreeJ(new TIntegerNode(2), MatrixElements::Halve(-q), JHalf(0),
                            MatrixElements::Halve(-O2), JHalf(2 * d), MatrixElements::Halve(O1))});
  }
  case TLinearOperator::IJ: {
    if (dS != 0 || std::abs(dL) != 2 * n) return nullptr;
    const double C = c.V * phi * ReducedOf(I);
    if (n == 0) return d == 0 ? Expr::EN({Constant(C), "*", ReducedJ(0)}) : nullptr;
    if (n != 2) throw Mixture::NotYet();
    // -1/2 (-1)^(J1 - O1) P_I (X1 + X2) through the mean Omega; the phases
    // of each product pair up into constants.
    const int32_t Ob = (O1 + O2) / 2, m = O1 - Ob, D = 2 * d;
    auto three = [](int32_t a, int32_t mA, int32_t mq, int32_t b, int32_t mB) {
      return ThreeJ(JHalf(a), MatrixElements::Halve(-mA), new TIntegerNode(1),
                    MatrixElements::Halve(mq), JHalf(b), MatrixElements::Halve(mB));
    };
    // (-1)^(J1 - O1) (-1)^(J2 - Ob) and (-1)^(J1 - O1) (-1)^(J1 - Ob).
    const int32_t s1 = Minus((D - O1) + (0 - Ob) + 2 * O2);
    const int32_t s2 = Minus((D - O1) + (D - Ob) + 2 * O2);
    TExprNode* X1 = Expr::EN(
        {Constant(s1), "*", three(D, O1, m, 0, Ob), "*", three(0, Ob, m, 0, O2), "*", ReducedJ(0)});
    TExprNode* X2 = Expr::EN(
        {Constant(s2), "*", three(D, O1, m, D, Ob), "*", three(D, Ob, m, 0, O2), "*", ReducedJ(D)});
    return Expr::EN({Constant(-0.5 * C), "*", RootDims(D, 0), "*", Expr::EN({X1, "+", X2})});
  }
  default:
    throw Mixture::NotYet();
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
    if (auto it = m_memo.find(key); it != m_memo.end()) return it->second->Duplicate();
  }
  if (n % 2 != 0) throw EReportException("Nrn:NPower must be even:" + IntToStr(n));
  // Built outside the lock; a tree another thread stored meanwhile wins.
  std::unique_ptr<TExprNode> made(Build(n, L, S, O1, O2, Joffset, R));
  ++Builds;
  std::lock_guard<std::mutex> guard(m_lock);
  auto [it, inserted] = m_memo.emplace(key, nullptr);
  if (inserted) it->second = made.release();
  return it->second->Duplicate();
}

TExprNode* TSymbolicNrnEvaluator::Build(int32_t n, int32_t L, int32_t S, int32_t O1, int32_t O2,
                                        int32_t Joffset, bool R) {
  const int32_t d = std::abs(O2 - O1);
  TExprNode* r;
  if (d == n) {
    std::unique_ptr<TExprNode> J(JPlus(Joffset)), s(MatrixElements::Halve(S));
    r = Expr::EN({QuantumNumber::Minus(n), "*", MatrixElements::RLE(J.get(), O1, O2), "*",
                  MatrixElements::RLE(s.get(), L - O2, L - O1)});
  } else if (O1 == O2 && n == 2) {
    std::unique_ptr<TExprNode> J(JPlus(Joffset));
    const int32_t Sg = O1 - L;
    int32_t c = S * (S + 2) - O1 * O1 - Sg * Sg;
    if (!R) c += L * L;
    r = Expr::EN({JJ(J.get()), "+", Expr::EB({c, "/", 4})});
  } else if (d > n) {
    return new TIntegerNode(0);
  } else {
    r = nullptr;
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
  if (!nrnEvaluator) nrnEvaluator = std::make_unique<TSymbolicNrnEvaluator>();
}

void FreeNrnEvaluator() {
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
  if (Rank > 0 && nuclear != Rank) return list;
  if (pe.Op == TLinearOperator::e || pe.Op == TLinearOperator::eQq1) throw Mixture::NotYet();
  if ((pe.Srank != 0 || pe.Scomp != 0) &&
      (pe.Op == TLinearOperator::LS || pe.Op == TLinearOperator::Homog ||
       pe.Op == TLinearOperator::NS || pe.Op == TLinearOperator::RS))
    throw Mixture::NotYet();
  // A nuclear operator without its nucleus acts on no spin.
  if (nuclear > 0 && (!Nucleus || !Molecule)) return list;
  std::unique_ptr<TExprNode> scale(PEScaleFactor(pe, Ket));
  if (EqualTo(scale.get(), 0)) return list;
  const bool R = Molecule && Molecule->RSquaredH();
  const int32_t p = pe.Npower;
  if (p > 0 && p % 2 != 0) throw EReportException("Nrn:NPower must be even:" + IntToStr(p));
  if (p > 0) MakeNrnEvaluator();

  TPertCall c;
  c.Op = pe.Op;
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
  const int32_t nucleusIndex = Nucleus ? Nucleus->NodeIndex() : -1;
  if (Nucleus && Molecule && nucleusIndex >= 0 && nucleusIndex < Molecule->NNuclei())
    c.I = Molecule->NuclearInfo[size_t(nucleusIndex)].Spin;
  // The whole element (Rank < 0) takes the recoupling of the nuclear spins;
  // so does a nuclear operator asked for with Rank 0. An electronic
  // operator asked for by its own rank 0 is the bare element.
  const bool coupled = Nucleus && Molecule && (Rank < 0 || (Rank == 0 && nuclear > 0));

  std::vector<int32_t> hf;
  if (Molecule)
    Molecule->StartHyperfineCycle(Nucleus, 5, nuclear, hf);
  else
    hf.assign(5, 0);
  // The bare operator between two components, the bra at J + hf[4].
  auto base = [&](int32_t O1, int32_t O2) -> TExprNode* {
    if (nuclear > 0) return NuclearBase(c, O1, O2, hf[4]);
    return TermTree(c.Base(O1, O2));
  };
  do {
    int32_t O1, L1, Sg1;
    StartQnoCycle(Bra, O1, L1, Sg1);
    do {
      int32_t O2, L2, Sg2;
      StartQnoCycle(Ket, O2, L2, Sg2);
      do {
        if (pe.OmegaSelect > TLinear::AllOmegas &&
            (!CheckOmega(L1, Sg1, pe.OmegaSelect) || !CheckOmega(L2, Sg2, pe.OmegaSelect)))
          continue;
        c.L1 = L1;
        c.L2 = L2;
        c.Sign1 = SignBK(L1, Sg1);
        c.Sign2 = SignBK(L2, Sg2);
        TExprNode* e = nullptr;
        if (p <= 0) {
          e = base(O1, O2);
          if (e && p < 0) {
            std::unique_ptr<TExprNode> J(JPlus(0));
            e = Expr::EN({e, "*", Expr::EN({JJ(J.get()), "^", (-p) / 2})});
          }
        } else {
          for (int32_t k = std::max(L2 - S2, O2 - p); k <= std::min(L2 + S2, O2 + p); k += 2) {
            TExprNode* b = base(O1, k);
            if (!b) continue;
            TExprNode* t = Expr::EN({b, "*", nrnEvaluator->Nrn(p, L2, S2, k, O2, 0, R)});
            e = e ? Expr::EN({t, "+", e}) : t;
          }
          for (int32_t k = std::max(L1 - S1, O1 - p); k <= std::min(L1 + S1, O1 + p); k += 2) {
            TExprNode* b = base(k, O2);
            if (!b) continue;
            TExprNode* t = Expr::EN({nrnEvaluator->Nrn(p, L1, S1, O1, k, hf[4], R), "*", b});
            e = e ? Expr::EN({t, "+", e}) : t;
          }
          if (e) e = Expr::EN({e, "/", 2}, {TSimplifyAction::siExpand});
        }
        if (EqualTo(e, 0)) {
          delete e;
          continue;
        }
        if (coupled) {
          TExprNode* f =
              Molecule->HyperfineCouplingMatrixElement(nucleusIndex, c.I, 5, EJ(), hf, nuclear);
          if (!f) {
            delete e;
            continue;
          }
          e = Expr::EN({e, "*", f});
        }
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
  } while (Molecule && !Molecule->NextHyperfineCycle(Nucleus, 5, nuclear, hf));
  return list;
}

} // namespace HundA

TMatrixElements TLinear::SymbolicRotationalMatrixElement(int32_t i, int32_t k) {
  HundA::TPertEquiv second;
  HundA::TPertEquiv pe = HundA::FindPertEquiv(GetParameterNames(i), this, &second);
  if (pe.Name.empty()) return TState::SymbolicRotationalMatrixElement(i, k);
  pe.OmegaSelect = OmegaSelect();
  TMatrixElements list =
      HundA::SymbolicRotationalMatrixElement(pe, Molecule(), this, k, nullptr, this);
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
  if (pe.OmegaSelect <= AllOmegas && bra->OmegaSelect() == ket->OmegaSelect())
    pe.OmegaSelect = bra->OmegaSelect();
  TNucleus* nucleus = nullptr;
  if (const int32_t n = NucleusSetting(); n > 0) {
    TLinearMolecule* mol = bra->Molecule();
    if (!mol || n > mol->NNuclei()) return {};
    nucleus = bra->Nucleus(n - 1);
  }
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
