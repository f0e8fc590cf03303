// Symbolic elements of asymmetric-top parameters and perturbations: the
// operator of an equivalence record as expression trees in N, K, J, S (the
// ket's values), one per change [dK, dN] of the bra against the ket. The
// cases and factors follow the numeric perturbation element step by step,
// so that the two agree wherever both are defined.
#include <algorithm>
#include <cstdlib>

#include "orvante/engine/SymmetricTop.h"
#include "orvante/molecules/asymtop/OAsymT.h"

using namespace OAsymT;

namespace {

using Node = std::unique_ptr<TExprNode>;

TExprNode* Int(int64_t n) {
  return new TIntegerNode(n);
}
TExprNode* Off(TExprNode* v, int32_t o) {
  return o == 0 ? v->Duplicate() : Expr::EB({v, "+", o});
}
TExprNode* Mul(TExprNode* a, TExprNode* b) {
  return Expr::EN({a, "*", b});
}
TExprNode* Add(TExprNode* a, TExprNode* b) {
  return Expr::EN({a, "+", b});
}
TExprNode* Pow(TExprNode* a, int32_t n) {
  return n == 1 ? a : Expr::EN({a, "^", n});
}

int32_t Power(const TPertEquiv& PE, TabcAxis a) {
  return a == TabcAxis::a ? PE.aPower : a == TabcAxis::b ? PE.bPower : PE.cPower;
}
int32_t SPowerOn(const TPertEquiv& PE, TabcAxis a) {
  return a == TabcAxis::a ? PE.SaPower : a == TabcAxis::b ? PE.SbPower : PE.ScPower;
}

// The builder of one record's list; offsets are integers added to the
// ket's N and K.
class TBuilder {
public:
  TBuilder(const TPertEquiv& PE, const TAsymmetricMolecule* M) : m_molecule(M) {
    const int32_t r = M ? M->Rep() : 0;
    Jx = Power(PE, XAxisFor[r]);
    Jy = Power(PE, YAxisFor[r]);
    Jz = Power(PE, ZAxisFor[r]) + PE.KPower;
    Sx = SPowerOn(PE, XAxisFor[r]);
    Sy = SPowerOn(PE, YAxisFor[r]);
    Sz = SPowerOn(PE, ZAxisFor[r]) + PE.SzPower;
    p = PE.pPower;
    Sp = PE.SpPower;
    P = PE.JPower;
    SP = PE.SPower;
    NS = PE.NSPower;
    R = P != 0 || Jx != 0 || Jy != 0 || Jz != 0 || p != 0;
    xyp = Jx != 0 || Jy != 0 || p != 0;
    Nv = NVariable();
    Kv = KVariable();
    Jv = JVariable();
    Sv = SVariable();
  }

  int32_t Jx, Jy, Jz, Sx, Sy, Sz, p, Sp, P, SP, NS;
  bool R, xyp;

  // The element of bra (N + dN, K + dK) against ket (N, K), without the
  // record's factor; null when it vanishes by the selection rules.
  TExprNode* Element(int32_t dK, int32_t dN) {
    const int32_t d = std::abs(dK);
    const int32_t T = Jx + Jy + std::abs(p) + Sx + Sy + std::abs(Sp);
    const int32_t U = Sx + Sy + Sz + std::abs(Sp);
    if (T < d || (T + d) % 2 != 0) return nullptr;
    if (U == 0) return Mul(Rot(0, dK, 0, 0), NSFactor(0));
    if (Sz > 0) {
      if (Sx != 0 || Sy != 0 || Sp != 0) throw Mixture::NotYet();
      if (!R) return SOp(Sz, 0, dN, dK, 0, 0, 0);
      return Add(Mul(Rot(dN, dK, 0, 1), SOp(Sz, 0, dN, 0, 0, 0, 1)),
                 Mul(SOp(Sz, 0, dN, dK, 0, dK, 2), Rot(0, dK, 0, 2)));
    }
    if (Sx > 0 || Sy > 0) {
      if (Sp != 0) throw Mixture::NotYet();
      if (!R) {
        TExprNode* v = Sxy(dN, dK, 0, 0);
        if (NS != 0 || SP != 0) v = Mul(v, Add(NSFactor(dN), NSFactor(0)));
        return v;
      }
      const int32_t m = Sx + Sy;
      TExprNode* sum = Int(0);
      for (int32_t o = -m; o <= m; o += 2) {
        sum = Add(sum, Mul(Mul(Rot(dN, dK, o, 1), Sxy(dN, o, 0, 0)), NSFactor(0)));
        sum = Add(sum, Mul(Mul(NSFactor(dN), Sxy(dN, dK, 0, dK - o)), Rot(0, dK - o, 0, 2)));
      }
      return sum;
    }
    if (Sp != 0) {
      if (Jx != 0 || Jy != 0) throw Mixture::NotYet();
      if (std::abs(p) + std::abs(Sp) != d) return nullptr;
      const int32_t g = dK > 0 ? -1 : 1;
      TExprNode* v;
      if (R)
        v = Add(Mul(Rot(dN, dK, -g, 1), SOp(Sp, 2 * g, dN, -g, 0, 0, 1)),
                Mul(SOp(Sp, 2 * g, dN, dK, 0, dK + g, 2), Rot(0, dK + g, 0, 2)));
      else
        v = SOp(Sp, 2 * g, dN, dK, 0, 0, 0);
      // (-g sqrt 2)^|Sp|
      const int32_t n = std::abs(Sp);
      TExprNode* f = Int(((n & 1) && g > 0 ? -1 : 1) * (int64_t(1) << (n / 2)));
      if (n & 1) f = Mul(f, Expr::EB({2, "sqrt"}));
      return Mul(v, f);
    }
    throw Mixture::NotYet();
  }

private:
  // The rotational factor within N + nOff, bra K + ka, ket K + kb.
  TExprNode* Rot(int32_t nOff, int32_t ka, int32_t kb, int32_t mode) {
    const int32_t dk = ka - kb, ad = std::abs(dk);
    if (Jx + Jy + std::abs(p) < ad || (ad + Jx + Jy + p) % 2 != 0) return Int(0);
    Node N(Off(Nv, nOff)), Ka(Off(Kv, ka)), Kb(Off(Kv, kb));
    TExprNode* v;
    if (p != 0) {
      if (Jx != 0 || Jy != 0)
        throw m_molecule->ReportException(
            "AsymmetricTopPerturbation: pPower can't be used with xPower or yPower in ");
      if (std::abs(p) != ad) return Int(0);
      v = MatrixElements::RLE(N.get(), Kb.get(), dk);
      if (p < 0 && kb > ka) v = Mul(Int(-1), v);
    } else if (Jx > 0 && Jy > 0) {
      const int32_t h = std::max(Jx, Jy);
      v = Int(0);
      for (int32_t c = std::max(kb - h, ka - h); c <= std::min(kb + h, ka + h); ++c) {
        Node Kc(Off(Kv, c));
        v = Add(v, Mul(MatrixElements::RLXY(Jy, N.get(), Kc.get(), ka - c, -1),
                       MatrixElements::RLXY(Jx, N.get(), Kb.get(), c - kb, 1)));
        v = Add(v, Mul(MatrixElements::RLXY(Jx, N.get(), Kc.get(), ka - c, 1),
                       MatrixElements::RLXY(Jy, N.get(), Kb.get(), c - kb, -1)));
      }
    } else if (Jx > 0) {
      v = MatrixElements::RLXY(Jx, N.get(), Kb.get(), dk, 1);
    } else if (Jy > 0) {
      v = MatrixElements::RLXY(Jy, N.get(), Kb.get(), dk, -1);
    } else {
      v = Int(1);
    }
    if (Jz > 0) {
      if (xyp && mode == 0)
        v = Mul(v, Add(Pow(Kb->Duplicate(), Jz), Pow(Ka->Duplicate(), Jz)));
      else if (xyp && mode == 2)
        v = Mul(v, Pow(Ka->Duplicate(), Jz));
      else
        v = Mul(v, Pow(Kb->Duplicate(), Jz));
    }
    if (P > 0) {
      TExprNode* nn = Expr::EB({N.get(), "+", 1, "*", N.get()});
      if (P % 2 != 0) v = Mul(v, Expr::EN({nn->Duplicate(), "sqrt"}));
      if (P / 2 > 0)
        v = Mul(v, Pow(nn, P / 2));
      else
        delete nn;
    }
    return v;
  }

  // (N.S)^NS (S(S+1))^(SPower div 2) at N + nOff.
  TExprNode* NSFactor(int32_t nOff) {
    if (NS == 0 && SP / 2 == 0) return Int(1);
    Node N(Off(Nv, nOff));
    TExprNode* v = SymmetricTop::NSOperatorE(N.get(), Jv, Sv, NS, 0);
    if (SP / 2 > 0) v = Mul(v, Pow(Expr::EB({Sv, "+", 1, "*", Sv}), SP / 2));
    return v;
  }

  // A power n of the spherical spin component Q (doubled) between bra
  // (N + na, K + ka) and ket (N + nb, K + kb).
  TExprNode* SOp(int32_t n, int32_t Q, int32_t na, int32_t ka, int32_t nb, int32_t kb,
                 int32_t mode) {
    Node Na(Off(Nv, na)), Ka(Off(Kv, ka)), Nb(Off(Nv, nb)), Kb(Off(Kv, kb));
    TExprNode* v =
        SymmetricTop::T1SNE(std::abs(n), Q, Jv, Sv, Na.get(), Ka.get(), Nb.get(), Kb.get());
    if (NS > 0)
      v = Mul(v, mode == 1   ? NSFactor(nb)
                 : mode == 2 ? NSFactor(na)
                             : Add(NSFactor(na), NSFactor(nb)));
    return v;
  }

  TExprNode* Sxy(int32_t na, int32_t ka, int32_t nb, int32_t kb) {
    Node Na(Off(Nv, na)), Ka(Off(Kv, ka)), Nb(Off(Nv, nb)), Kb(Off(Kv, kb));
    return SymmetricTop::SxyNE(Sx, Sy, Jv, Sv, Na.get(), Ka.get(), Nb.get(), Kb.get());
  }

  const TAsymmetricMolecule* m_molecule;
  TExprNode *Nv, *Kv, *Jv, *Sv;
};

// The engine evaluates an imaginary element with every square root taken
// of the negated argument: sqrt(x) becomes sqrt(-x) so that the evaluator
// gives back the element's imaginary part. Returns the number of roots.
int32_t NegateRoots(TExprNode* e) {
  int32_t n = 0;
  for (TExprNode* c : e->Children)
    n += NegateRoots(c);
  if (e->NodeToken == Expr::SqrtFunction && e->NChildren() == 1) {
    e->Children[0] = Expr::EN({-1, "*", e->Children[0]});
    e->Changed();
    ++n;
  }
  return n;
}

bool IsZeroExpr(TExprNode* x) {
  double v;
  return x->IsConstant(v) && v == 0;
}

} // namespace

TMatrixElements OAsymT::SymbolicRotationalMatrixElement(const TPertEquiv& PE,
                                                        const TAsymmetricMolecule* Molecule) {
  if (!Molecule) throw Mixture::NotYet();
  TBuilder b(PE, Molecule);
  const int32_t U = b.Sx + b.Sy + b.Sz + std::abs(b.Sp);
  const int32_t T = std::abs(b.p) + b.Jx + b.Jy + b.Sx + b.Sy + std::abs(b.Sp);
  // i^n of the y components: its real part is a sign, its i (odd n) is in
  // the form of the tree.
  const int32_t n = std::abs(b.Jy) + std::abs(b.Sy);
  TMatrixElements r;
  r.reserve(size_t(2 * T + 1) * size_t(2 * U + 1));
  for (int32_t dK = -T; dK <= T; ++dK)
    for (int32_t dN = -U; dN <= U; ++dN) {
      TExprNode* e = b.Element(dK, dN);
      if (!e) continue;
      TExprNode* f = Expr::EN({PE.Scale4 * (n % 4 >= 2 ? -1 : 1), "/", 4});
      Node x(Expr::CheckSimplify(Mul(f, e), {}));
      if (IsZeroExpr(x.get())) continue;
      if (n % 2 != 0 && NegateRoots(x.get()) == 0)
        x.reset(Mul(x.release(), Expr::EB({-1, "sqrt"})));
      TMatrixElement m;
      m.Expr = x.release();
      m.Signature = {dK, dN};
      r.push_back(std::move(m));
    }
  r.shrink_to_fit();
  return r;
}

TMatrixElements TAsymmetricTop::SymbolicRotationalMatrixElement(int32_t i, int32_t k) {
  TPertEquiv pe[3];
  if (!m_molecule || !FindPertEquiv(GetParameterNames(i), m_molecule->SReduction(),
                                    m_molecule->GetRepresentation(), pe[0], pe[1], pe[2]))
    return TState::SymbolicRotationalMatrixElement(i, k);
  TMatrixElements list = OAsymT::SymbolicRotationalMatrixElement(pe[0], m_molecule);
  for (int32_t j = 1; j < 3 && !pe[j].Name.empty(); ++j) {
    TMatrixElements other = OAsymT::SymbolicRotationalMatrixElement(pe[j], m_molecule);
    MatrixElements::MergeElements(list, other, 1, false, true);
  }
  return list;
}

TMatrixElements TAsymmetricTopPerturbation::SymbolicMatrixElements(bool) {
  if (SymSelect() >= 0 || KSelect() > AllK) throw Mixture::NotYet();
  TPertEquiv pe = PertEquiv();
  const std::string name = PairName();
  pe.Name = name;
  TMatrixElements r = OAsymT::SymbolicRotationalMatrixElement(pe, Molecule());
  // The engine compiles a perturbation's set without a factor: Value
  // stands in the trees.
  for (TMatrixElement& e : r)
    e.Expr = Mul(Expr::EB({ValueVariable()}), e.Expr);
  return r;
}
