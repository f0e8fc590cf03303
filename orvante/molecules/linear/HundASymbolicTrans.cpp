// Symbolic transition-moment elements of linear states between signed
// Hund's case (a) components, the twins of the numeric elements (same
// selection rules, electronic factors and phases), and the conversion of
// any list of signed elements into elements between the parity-adapted
// functions (|L O> + e|-L -O>)/sqrt 2 the blocks are built from.
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/linear/HundAMoments.h"
#include "utils/QuantumNumber.h"

namespace {

using Node = std::unique_ptr<TExprNode>;

// J' = J + dJ, a new tree.
TExprNode* JPrime(int32_t dJ) {
  if (dJ == 0) return Expr::EB({HundA::EJ()});
  return Expr::EB({HundA::EJ(), "+", dJ});
}

// (-1)^(J' - O') sqrt((2J'+1)(2J+1)) (J' k J; -O' O'-O" O"), O doubled, k
// physical: the rotational factor of every spherical moment.
TExprNode* RotationalFactorE(int32_t dJ, int32_t O1, int32_t O2, int32_t k) {
  TExprNode* phase = Expr::EN({-1, "^", Expr::EN({JPrime(dJ), "-", MatrixElements::Halve(O1)})});
  TExprNode* root = Expr::EN({Expr::EN({Expr::EN({2, "*", JPrime(dJ), "+", 1}), "*",
                                        Expr::EB({2, "*", HundA::EJ(), "+", 1})}),
                              "sqrt"});
  TExprNode* three =
      Expr::EN({JPrime(dJ), "threej", MatrixElements::Halve(-O1), k, MatrixElements::Halve(O1 - O2),
                Expr::EB({HundA::EJ()}), MatrixElements::Halve(O2)});
  return Expr::EN({phase, "*", root, "*", three});
}

bool IsZero(const TExprNode* e) {
  double v;
  return !e || EqualTo(e, 0) || (e->IsConstant(v) && v == 0);
}

// One side of a signature: Lambda and Omega, signed and doubled.
struct TSide {
  int32_t L, O;
};

// An unsymmetrised Lambda = 0, Omega = 0 function: its own partner.
bool BothZero(const TSide& s) {
  return s.L == 0 && s.O == 0;
}

// The -Lambda (or, for Lambda = 0, the -Omega) member of a pair.
bool IsNegative(const TSide& s) {
  return s.L == 0 ? s.O < 0 : s.L < 0;
}

// The side of the stored basis function: +|Lambda|, or |Omega| for Lambda 0.
TSide MakePos(const TSide& s) {
  return IsNegative(s) ? TSide{-s.L, -s.O} : s;
}

// Signatures compare as the engine's SignaturesMatch does: trailing zeros
// beyond the four side entries do not count.
using TKey = std::vector<int32_t>;

// Above this size a converted sum is left as built.
constexpr int32_t kSimplifiedNodes = 600;
TKey KeyOf(const TIntegerArray& s) {
  TKey k(s.begin(), s.end());
  if (k.size() < 4) k.resize(4, 0);
  while (k.size() > 4 && k.back() == 0)
    k.pop_back();
  return k;
}

} // namespace

TMatrixElements TLinear::SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                                    bool IncludeHyperfine,
                                                                    bool AllowTransitionFunction) {
  auto* ket = dynamic_cast<TLinear*>(Moment->KetState());
  TMolecule* mol = MoleculeNode;
  if (!ket || !mol) throw Mixture::NotYet();
  // Parts of the numeric element the list cannot describe: a comparison
  // with it would report them as mismatches.
  if (!AllowTransitionFunction && (Moment->TransitionFunction || Moment->NPerturbations > 0))
    throw Mixture::NotYet();

  enum class TKind { Rotational, Spin, Spherical, Nuclear } kind;
  auto* spinParity = dynamic_cast<TSpinParityTransitionMoment*>(Moment);
  if (dynamic_cast<TRotationalTransitionMoment*>(Moment))
    kind = TKind::Rotational;
  else if (dynamic_cast<TSpinTransitionMoment*>(Moment))
    kind = TKind::Spin;
  else if (dynamic_cast<TSphericalTransitionMoment*>(Moment))
    kind = TKind::Spherical;
  else if (dynamic_cast<TNuclearMagneticMoment*>(Moment))
    kind = TKind::Nuclear;
  else
    throw Mixture::NotYet();
  const bool forbidden = dynamic_cast<TForbiddenTransitionMoment*>(Moment) != nullptr;

  const int32_t S1 = S(), S2 = ket->S();
  const bool oneSigmaMinus = SigmaMinus() != ket->SigmaMinus();
  const int32_t c = Moment->Component, k2 = Moment->Rank, k = k2 / 2;
  const bool hyperfine = IncludeHyperfine && mol->NNuclei() > 0;

  // The electronic factor and Flip of a spherical pair (numeric step 3);
  // null when the pair is not connected.
  auto electronic = [&](int32_t L1, int32_t Sg1, int32_t O1, int32_t L2, int32_t Sg2,
                        int32_t O2) -> TExprNode* {
    const int32_t dO = O1 - O2;
    bool flip;
    TExprNode* f;
    if (kind == TKind::Spin) {
      if (std::abs(Sg1 - Sg2) != std::abs(c)) return nullptr;
      if (spinParity) {
        const int32_t dL = spinParity->LambdaChange(), l = L1 - L2;
        if (std::abs(l) != std::abs(dL) || (Sg1 - Sg2) * l * dL < 0) return nullptr;
      } else if (L1 != L2) {
        return nullptr;
      }
      // As in the numeric element: the spin step when Omega changes by other than +-c.
      const int32_t step = std::abs(dO) == std::abs(c) ? dO : Sg1 - Sg2;
      flip = step != c || (c == 0 && Sg2 < 0);
      if (c == 0) {
        if (Sg2 == 0) return nullptr;
        f = MatrixElements::Halve(std::abs(Sg2));
      } else if (std::abs(c) == 2) {
        if (S1 != S2 && S1 > 2) throw Mixture::NotYet();
        Node s(MatrixElements::Halve(S1));
        f = Expr::EN({-1, "*", MatrixElements::RLE(s.get(), Sg1, Sg2), "/", Expr::EN({2, "sqrt"})});
      } else {
        throw Mixture::NotYet();
      }
    } else {
      if (std::abs(O2 - O1) != c) return nullptr;
      if (!forbidden && S1 == S2 && Sg1 != Sg2 && !Moment->TransitionFunction) return nullptr;
      flip = dO != c;
      if (c == 0) {
        flip = L2 < 0;
        if (L2 == 0) flip = L1 < 0;
        if (L2 == 0 && L1 == 0) flip = Sg2 < 0;
      }
      f = new TIntegerNode(1);
    }
    if (flip) {
      int32_t sign = QuantumNumber::Minus(S1 - S2);
      if (oneSigmaMinus) sign = -sign;
      if (Moment->Magnetic) sign *= QuantumNumber::Minus(k2);
      if (sign < 0) f = Expr::EN({-1, "*", f});
    }
    return f;
  };

  TMatrixElements list;
  std::vector<int32_t> cycle;
  mol->StartHyperfineTransitionCycle(k, 5, cycle);
  do {
    const int32_t dJ = cycle[4];
    int32_t O1, L1, Sg1;
    HundA::StartQnoCycle(this, O1, L1, Sg1);
    do {
      int32_t O2, L2, Sg2;
      HundA::StartQnoCycle(ket, O2, L2, Sg2);
      do {
        TExprNode* e = nullptr;
        switch (kind) {
        case TKind::Nuclear:
          if (dJ == 0 && O1 == O2 && Sg1 == Sg2) e = new TIntegerNode(1);
          break;
        case TKind::Rotational:
          if (dJ == 0 && O1 == O2 && Sg1 == Sg2)
            e = MatrixElements::ReducedMatrixElementE(2, HundA::EJ());
          break;
        default:
          if (TExprNode* f = electronic(L1, Sg1, O1, L2, Sg2, O2))
            e = Expr::EN({f, "*", RotationalFactorE(dJ, O1, O2, k)});
          break;
        }
        if (e && hyperfine) {
          TExprNode* h = mol->HyperfineTransitionMatrixElement(Moment->MagneticNucleus, k, 5,
                                                               HundA::EJ(), cycle);
          e = h ? Expr::EN({e, "*", h}) : (delete e, nullptr);
        }
        if (e) e = Expr::CheckSimplify(e, {});
        if (IsZero(e)) {
          delete e;
          continue;
        }
        TMatrixElement m;
        m.Signature.assign(cycle.begin(), cycle.end());
        m.Signature[0] = L1;
        m.Signature[1] = O1;
        m.Signature[2] = L2;
        m.Signature[3] = O2;
        m.Expr = e;
        list.push_back(std::move(m));
      } while (!HundA::QnoCycle(ket, O2, L2, Sg2));
    } while (!HundA::QnoCycle(this, O1, L1, Sg1));
  } while (!mol->NextHyperfineTransitionCycle(k, 5, cycle));
  return list;
}

// The members of a group differ in the orientation of the bra side, of the
// ket side or of both; with |L O e> = (|L O> + e|-L -O>)/sqrt 2 (L, O the
// stored, positive side) the element between parity-adapted functions is
//   <a|T|b> = [<+|T|+> + b<+|T|-> + a<-|T|+> + ab<-|T|->]/2,
// and (<+|T|+> + b<+|T|->)/sqrt 2 when the bra is a single Lambda = 0,
// Omega = 0 function (and likewise for the ket): the sums the engine forms
// numerically from the signed elements.
TMatrixElements TLinear::ConvertToSymmetrized(TMatrixElements& Elements) {
  std::map<TKey, std::vector<size_t>> bySignature;
  for (size_t i = 0; i < Elements.size(); ++i)
    bySignature[KeyOf(Elements[i].Signature)].push_back(i);
  std::vector<bool> done(Elements.size(), false);
  TMatrixElements out;

  for (size_t i = 0; i < Elements.size(); ++i) {
    if (done[i]) continue;
    const TKey key = KeyOf(Elements[i].Signature);
    const TSide bra{key[0], key[1]}, ket{key[2], key[3]};
    const TSide pa = MakePos(bra), pk = MakePos(ket);
    const bool zeroBra = BothZero(bra), zeroKet = BothZero(ket);

    // The members with the bra on its sa side and the ket on its sb side
    // (+1 the stored function, -1 its partner).
    auto FindNeg = [&](int32_t sa, int32_t sb) {
      TKey k = key;
      k[0] = sa * pa.L;
      k[1] = sa * pa.O;
      k[2] = sb * pk.L;
      k[3] = sb * pk.O;
      std::vector<size_t> found;
      if (auto it = bySignature.find(k); it != bySignature.end()) found = it->second;
      for (size_t j : found)
        done[j] = true;
      return found;
    };
    struct TTerm {
      int32_t Sign;
      std::vector<size_t> Members;
    };
    // The signed sum of the members over the divisor, appended unless it
    // is 0, with the canonical signature and the two parity signs. Equal
    // trees are collected first, so that members that cancel leave no
    // element; the sum is built from plain nodes, as simplifying the large
    // sums of the N-power elements again would cost far more than the rest
    // of the conversion (their members are simplified already).
    auto AddNodes = [&](const std::vector<TTerm>& terms, bool four, int32_t symA, int32_t symB) {
      std::vector<std::pair<std::string, int32_t>> collected;
      std::vector<const TExprNode*> trees;
      for (const TTerm& t : terms)
        for (size_t j : t.Members) {
          if (IsZero(Elements[j].Expr)) continue;
          std::string text = Elements[j].Expr->Text(true);
          size_t p = 0;
          while (p < collected.size() && collected[p].first != text)
            ++p;
          if (p == collected.size()) {
            collected.emplace_back(std::move(text), 0);
            trees.push_back(Elements[j].Expr);
          }
          collected[p].second += t.Sign;
        }
      TExprNode* sum = nullptr;
      int32_t nTerms = 0;
      for (size_t p = 0; p < collected.size(); ++p) {
        const int32_t c = collected[p].second;
        if (c == 0) continue;
        TExprNode* x = trees[p]->Duplicate();
        if (c != 1) x = Expr::OperatorTimes->CreateExprNode(new TIntegerNode(c), x);
        if (nTerms++ == 0) {
          sum = x;
        } else {
          if (nTerms == 2) sum = Expr::OperatorPlus->CreateExprNode(sum);
          sum->AddNode(x);
        }
      }
      if (!sum) return;
      if (terms.size() > 1)
        sum = Expr::OperatorDivide->CreateExprNode(sum, four ? new TIntegerNode(2)
                                                             : Expr::EN({2, "sqrt"}));
      // Small sums (transition elements) are simplified: members that
      // cancel only after simplification (the elements of a forbidden
      // parity pair) leave no element then.
      if (sum->NNodes() <= kSimplifiedNodes) {
        sum = Expr::CheckSimplify(sum, {});
        if (IsZero(sum)) {
          delete sum;
          return;
        }
      }
      TMatrixElement m;
      m.Signature = Elements[i].Signature;
      if (m.Signature.size() < 4) m.Signature.resize(4, 0);
      m.Signature[0] = pa.L;
      m.Signature[1] = pa.O;
      m.Signature[2] = pk.L;
      m.Signature[3] = pk.O;
      m.SymA = int8_t(symA);
      m.SymB = int8_t(symB);
      m.Expr = sum;
      out.push_back(std::move(m));
    };

    if (zeroBra && zeroKet) {
      AddNodes({{1, FindNeg(1, 1)}}, false, 0, 0);
    } else if (zeroBra) {
      const std::vector<TTerm> t{{1, FindNeg(1, 1)}, {1, FindNeg(1, -1)}};
      for (int32_t b : {1, -1})
        AddNodes({t[0], {b, t[1].Members}}, false, 0, b);
    } else if (zeroKet) {
      const std::vector<TTerm> t{{1, FindNeg(1, 1)}, {1, FindNeg(-1, 1)}};
      for (int32_t a : {1, -1})
        AddNodes({t[0], {a, t[1].Members}}, false, a, 0);
    } else {
      const std::vector<size_t> pp = FindNeg(1, 1), pm = FindNeg(1, -1), mp = FindNeg(-1, 1),
                                mm = FindNeg(-1, -1);
      for (int32_t a : {1, -1})
        for (int32_t b : {1, -1})
          AddNodes({{1, pp}, {b, pm}, {a, mp}, {a * b, mm}}, true, a, b);
    }
  }
  return out;
}
