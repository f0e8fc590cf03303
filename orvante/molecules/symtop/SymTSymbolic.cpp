// Symbolic matrix elements of symmetric-top operators: the general operator
// of a parameter or perturbation and the transition moments, as expression
// trees over the module's quantum-number variables. The variables hold the
// ket's J, N, S, signed K and l; the bra's K and N are the ket's plus the
// changes in the signature (l or the transition code, K, N, and J with spin).
// Each tree is built term by term as the numeric element of the same
// operator computes it, so that expression checking compares like with like.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/SymmetricTop.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/QuantumNumber.h"

namespace {

using SymT::TPertEquiv;
using Node = std::unique_ptr<TExprNode>;

bool IsZeroExpr(TExprNode* x) {
  double v;
  return x->IsConstant(v) && v == 0;
}

// EK + c and EN + c as fresh trees.
Node KE(int32_t c) {
  return Node(c == 0 ? Expr::EB({SymT::EK}) : Expr::EB({SymT::EK, "+", c}));
}
Node NE(int32_t c) {
  return Node(c == 0 ? Expr::EB({SymT::EN}) : Expr::EB({SymT::EN, "+", c}));
}

// a * b, taking both over; null stands for 1. A constant zero factor makes
// the product zero without building it.
TExprNode* Mul(TExprNode* a, TExprNode* b) {
  if (!a) return b;
  if (!b) return a;
  if (IsZeroExpr(a) || IsZeroExpr(b)) {
    delete a;
    delete b;
    return new TIntegerNode(0);
  }
  return Expr::EN({a, "*", b});
}
// a + b, taking both over; null and constant zero terms are left out.
TExprNode* Add(TExprNode* a, TExprNode* b) {
  if (a && IsZeroExpr(a)) {
    delete a;
    a = nullptr;
  }
  if (b && IsZeroExpr(b)) {
    delete b;
    b = nullptr;
  }
  if (!a) return b ? b : new TIntegerNode(0);
  if (!b) return a;
  return Expr::EN({a, "+", b});
}

// The operator of one record: its element for one set of changes.
struct TBuilder {
  const TPertEquiv& e;

  // The rotational factor within N between the projections EK + a (bra side)
  // and EK + c (ket side).
  TExprNode* R(TExprNode* N, int32_t a, int32_t c) const {
    Node Ka = KE(a), Kc = KE(c);
    TExprNode* r = MatrixElements::RLE(N, Ka.get(), c - a);
    const int32_t z = std::abs(e.zPower);
    if (e.zPower != 0) {
      TExprNode* f;
      if (e.pPower != 0 && e.zPower < -2 && e.zPower % 2 != 0)
        f = Expr::EN(
            {Expr::EB({Ka.get(), "+", Kc.get()}), "*",
             Expr::EN({Expr::EB({Kc.get(), "^", z - 1}), "+", Expr::EB({Ka.get(), "^", z - 1})})});
      else if (e.pPower != 0)
        f = Expr::EN({Expr::EB({Kc.get(), "^", z}), "+", Expr::EB({Ka.get(), "^", z})});
      else
        f = Expr::EB({Kc.get(), "^", z});
      r = Mul(r, f);
    }
    if (e.JPower > 0) {
      if (e.JPower / 2 > 0)
        r = Mul(r, Expr::EN({Expr::EB({N, "+", 1, "*", N}), "^", e.JPower / 2}));
      if (e.JPower % 2 != 0) r = Expr::EN({r, "/", 2});
    }
    return r;
  }
  TExprNode* T(TExprNode* Na, int32_t Ka, TExprNode* Nc, int32_t Kc) const {
    Node a = KE(Ka), c = KE(Kc);
    return SymmetricTop::T1SNE(e.SzPower, 0, SymT::EJ, SymT::ES, Na, a.get(), Nc, c.get());
  }
  TExprNode* U(int32_t q2, TExprNode* Na, int32_t Ka, TExprNode* Nc, int32_t Kc) const {
    Node a = KE(Ka), c = KE(Kc);
    return SymmetricTop::RLSNE(e.SpPower, q2, SymT::EJ, SymT::ES, Na, a.get(), Nc, c.get());
  }

  // The element for bra - ket changes dl, dK, dN (undoubled).
  TExprNode* Element(int32_t dl, int32_t dK, int32_t dN) const {
    Node Nb = NE(dN), Nk = NE(0);
    const bool rot = e.JPower != 0 || e.zPower != 0 || e.pPower != 0;
    const int32_t t = e.SzPower + std::abs(e.SpPower);
    TExprNode* v = nullptr;
    if (t == 0) {
      v = R(Nk.get(), dK, 0);
      if (e.NSPower != 0 || e.SPower != 0) {
        v = Mul(v, SymmetricTop::NSOperatorE(SymT::EN, SymT::EJ, SymT::ES, e.NSPower, 0));
        if (e.SPower / 2 > 0)
          v = Mul(v, Expr::EN({Expr::EB({SymT::ES, "+", 1, "*", SymT::ES}), "^", e.SPower / 2}));
      }
    } else if (e.SzPower > 0) {
      if (e.SpPower != 0 || e.NSPower != 0 || e.SPower != 0) throw Mixture::NotYet();
      if (rot)
        v = Add(Mul(R(Nb.get(), dK, 0), T(Nb.get(), 0, Nk.get(), 0)),
                Mul(R(Nk.get(), dK, 0), T(Nb.get(), dK, Nk.get(), dK)));
      else
        v = T(Nb.get(), dK, Nk.get(), 0);
    } else {
      if (e.NSPower != 0 || e.SPower != 0) throw Mixture::NotYet();
      if (e.SpPower == 0) return nullptr;
      const int32_t q2 = e.SpPower > 0 ? 2 : -2, P = e.SpPower, s = e.pPower + e.SpPower;
      if (dK == -s)
        v = Add(Mul(R(Nb.get(), dK, -P), U(q2, Nb.get(), -P, Nk.get(), 0)),
                Mul(R(Nk.get(), dK + P, 0), U(q2, Nb.get(), dK, Nk.get(), dK + P)));
      if (dK == s)
        v = Add(v, Add(Mul(R(Nb.get(), dK, P), U(-q2, Nb.get(), P, Nk.get(), 0)),
                       Mul(R(Nk.get(), dK - P, 0), U(-q2, Nb.get(), dK, Nk.get(), dK - P))));
      if (!v) return nullptr;
    }
    if (e.lPower != 0) {
      if (e.lChange != 0)
        v = Mul(v, new TIntegerNode(e.lPower * ((dl > 0) - (dl < 0))));
      else
        v = Mul(v, Expr::EB({e.lPower, "*", SymT::EL}));
    }
    if (e.Scale4 != 4) v = Mul(v, Expr::EN({e.Scale4, "/", 4}));
    return v;
  }
};

// Appends Src's elements to Dest, adding the trees of equal signatures.
void MergeInto(TMatrixElements& Dest, TMatrixElements& Src) {
  for (TMatrixElement& s : Src) {
    bool merged = false;
    for (TMatrixElement& d : Dest)
      if (d.Signature == s.Signature) {
        d.Expr = Expr::EN({d.Expr, "+", s.Expr});
        s.Expr = nullptr;
        merged = true;
        break;
      }
    if (!merged) Dest.push_back(std::move(s));
  }
  Src.clear();
}

} // namespace

TMatrixElements SymT::SymbolicRotationalMatrixElement(const TPertEquiv& Equiv) {
  const TBuilder b{Equiv};
  const int32_t t = std::abs(Equiv.SpPower) + Equiv.SzPower;
  const int32_t s = Equiv.pPower + Equiv.SpPower;
  TMatrixElements r;
  // The changes the numeric element lets through: l by +-lChange, K by
  // +-(pPower + SpPower), in the same or opposite direction as lChange says.
  const int32_t dls[2] = {-Equiv.lChange, Equiv.lChange};
  const int32_t dKs[2] = {-s, s};
  for (int32_t i = 0; i < (Equiv.lChange != 0 ? 2 : 1); ++i)
    for (int32_t j = 0; j < (s != 0 ? 2 : 1); ++j) {
      const int32_t dl = dls[i], dK = dKs[j];
      if (int64_t(Equiv.lChange) * Equiv.pPower * dl * dK < 0) continue;
      for (int32_t dN = -std::max(t, 0); dN <= std::max(t, 0); ++dN) {
        // Not simplified further: the closed forms of the 3j and 6j symbols
        // divide by N and fail at N = 0, where the symbols themselves do not.
        Node ex(b.Element(dl, dK, dN));
        if (!ex || IsZeroExpr(ex.get())) continue;
        TMatrixElement m;
        m.Expr = ex.release();
        m.Signature = {dl, dK, dN};
        r.push_back(std::move(m));
      }
    }
  return r;
}

TMatrixElements TSymmetricTop::SymbolicRotationalMatrixElement(int32_t i, int32_t k) {
  // The widths are no Hamiltonian terms.
  if (i == pWidth || i == pwK || i == pwJ) return {};
  const std::string name = GetParameterNames(i);
  SymT::TPertEquiv second;
  const SymT::TPertEquiv equiv = SymT::FindPertEquiv(name, second);
  if (equiv.Name.empty()) return TState::SymbolicRotationalMatrixElement(i, k);
  TMatrixElements r = SymT::SymbolicRotationalMatrixElement(equiv);
  if (!second.Name.empty()) {
    TMatrixElements more = SymT::SymbolicRotationalMatrixElement(second);
    MergeInto(r, more);
  }
  if (i == pzeta) {
    TSortedVariableNode* c = ParameterVariable(pC, std::string());
    for (TMatrixElement& e : r)
      e.Expr = Expr::EN({Expr::EB({c}), "*", e.Expr});
  }
  // A state with spin has the change of J in its signatures too.
  if (S() > 0)
    for (TMatrixElement& e : r)
      e.Signature.push_back(0);
  return r;
}

namespace {

bool IsClass(const TMNode* n, const TClassInfo& c) {
  return n->ClassInfo()->InheritsFrom(&c);
}

} // namespace

// The moment's elements in the N basis, one per bra and ket l, change of K
// and change of N; the strength is the compiled list's factor.
TMatrixElements TSymmetricTop::HDipMatrixElements(TTransitionMoment* Moment, bool Symmetrised) {
  if (!m_molecule) throw Mixture::NotYet();
  auto* ket = dynamic_cast<TSymmetricTop*>(Moment->KetState());
  if (!ket) throw Mixture::NotYet();
  int32_t q2;
  bool perpendicularCartesian = false;
  if (IsClass(Moment, TSphericalTransitionMoment::StaticClassInfo())) {
    q2 = Moment->Component;
  } else if (IsClass(Moment, TCartesianTransitionMoment::StaticClassInfo())) {
    const TabcAxis axis = static_cast<TCartesianTransitionMoment*>(Moment)->GetAxis();
    q2 = axis == (Oblate ? TabcAxis::a : TabcAxis::c) ? 0 : 2;
    perpendicularCartesian = q2 != 0;
  } else {
    throw Mixture::NotYet();
  }
  if (!Symmetrised && Moment->TransitionFunction) throw Mixture::NotYet();
  const SymT::TCharacterTable& t = m_molecule->Table();
  int32_t p = 0;
  if (!Moment->Magnetic && QuantumNumber::Minus(Moment->Rank) < 0)
    p = t.Entries[size_t(t.DipoleIrrep)].VerticalParity;
  p += t.Entries[size_t(Symmetry())].VerticalParity -
       t.Entries[size_t(ket->Symmetry())].VerticalParity;
  const int32_t k2 = Moment->Rank, k = k2 / 2, q = q2 / 2, aq = std::abs(q);
  const bool braDegenerate = m_molecule->IsDegenerate(Symmetry());
  const bool ketDegenerate = m_molecule->IsDegenerate(ket->Symmetry());
  TMatrixElements r;
  for (int32_t lb = -1; lb <= 1; ++lb) {
    if ((lb != 0) != braDegenerate) continue;
    for (int32_t lk = -1; lk <= 1; ++lk) {
      if ((lk != 0) != ketDegenerate) continue;
      for (int32_t dK = -aq; dK <= aq; dK += (aq == 0 ? 1 : 2 * aq))
        for (int32_t j = -k; j <= k; ++j) {
          // The phase of the element that runs against the component.
          int32_t P = 0;
          if (-dK != q || (q == 0 && (lk > lb || lb < 0)))
            P = 2 * p + t.VerticalNFactor * k2 + t.VerticalKFactor * q2;
          Node Nj = NE(j), KB = KE(dK);
          TExprNode* three = Expr::EN({Nj->Duplicate(), "threej", Expr::EB({-1, "*", KB.get()}), k,
                                       dK, Expr::EB({SymT::EN}), Expr::EB({SymT::EK})});
          TExprNode* phase = Expr::EN({-1, "^", Expr::EB({Nj.get(), "-", KB.get()})});
          TExprNode* root = Expr::EN({Expr::EN({Expr::EB({2, "*", Nj.get(), "+", 1}), "*",
                                                Expr::EB({2, "*", SymT::EN, "+", 1})}),
                                      "sqrt"});
          TExprNode* e = Expr::EN({three, "*", phase, "*", root});
          if (QuantumNumber::Minus(P) < 0) e = Expr::EN({-1, "*", e});
          if (perpendicularCartesian) e = Expr::EN({e, "/", Expr::EB({2, "sqrt"})});
          Node ex(Expr::CheckSimplify(e, {}));
          if (IsZeroExpr(ex.get())) continue;
          TMatrixElement m;
          m.Expr = ex.release();
          m.Signature = {1000 + 10 * (lb + 1) + (lk + 1), dK, j};
          r.push_back(std::move(m));
        }
    }
  }
  return r;
}

TMatrixElements TSymmetricTop::SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                                          bool, bool Listing) {
  // The numeric element has parts the list does not describe.
  if ((MoleculeNode && MoleculeNode->NNuclei() > 0) || Moment->NPerturbations > 0 ||
      Moment->TransitionFunction)
    throw Mixture::NotYet();
  TMatrixElements elements = HDipMatrixElements(Moment, true);
  if (S() > 0)
    SymmetricTop::AddOpenShellIntensity(SymT::EN, SymT::EJ, SymT::ES, Moment, 2, elements);
  if (Listing)
    for (TMatrixElement& e : elements)
      e.Expr = Expr::EN({Expr::EB({Moment->StrengthNode()}), "*", e.Expr});
  return elements;
}
