// Symbolic elements of vibrational operators: one element per change of
// the quantum numbers, in the mode variables v1, v2, ... and l1, l2, ...
// (set from the ket). Each list reproduces the numeric element of the
// perturbation exactly, phases included, so that the fitter's derivatives
// belong to the Hamiltonian whose levels are listed.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "utils/Expr.h"
#include "utils/ExprTree.h"

namespace {

using Vib::TVibrationalOperator;

struct TBuilder {
  TVibrationalOperator Op;
  const std::vector<int32_t>& Powers;
  const TVibratingMolecule& M;
  int32_t N;
  TMatrixElements List;
  // The power of i each element carries (qp), applied once at the end: a
  // simplified product would merge i into the oscillator square roots and
  // lose its sign.
  std::vector<int32_t> IPower;

  // Multiplies the list by the changes of mode i. RTDirection +1 builds
  // the Renner-Teller change with l up by |p| and Λ down, −1 its mirror.
  void AddVibChanges(int32_t i, int32_t p, int32_t RTDirection) {
    const int32_t a = std::abs(p), c = a + 1;
    if (List.empty()) {
      TMatrixElement e;
      e.Signature.assign(size_t(N), 0);
      e.Expr = Expr::EB({1});
      List.push_back(std::move(e));
      IPower.assign(1, 0);
    }
    TMatrixElements out;
    std::vector<int32_t> outPower;
    out.reserve(List.size() * size_t(c));
    outPower.reserve(List.size() * size_t(c));
    const Vib::TModeInfo& info = M.ModeInfo[size_t(i)];
    TSortedVariableNode* v = Vib::VVariable(i);
    for (size_t o = 0; o < List.size(); ++o) {
      TMatrixElement& old = List[o];
      for (int32_t j = 0; j < c; ++j) {
        TMatrixElement e;
        e.Signature = old.Signature;
        const int32_t dv = 2 * j - a;
        e.Signature[size_t(i)] = dv;
        int32_t power = IPower[o];
        if (!old.Expr || (Op == TVibrationalOperator::qSigned && std::abs(dv) != a)) {
          out.push_back(std::move(e));
          outPower.push_back(power);
          continue;
        }
        TExprNode* factor = nullptr;
        if (info.LIndex >= 0) {
          TSortedVariableNode* l = Vib::LVariable(i);
          if (p < 0 && Op == TVibrationalOperator::q) {
            const int32_t dl = RTDirection > 0 ? -p : p;
            e.Signature[size_t(info.LIndex)] = dl;
            e.Signature[size_t(N - 2)] = -dl;
            e.Signature[size_t(N - 1)] = -dl;
            // The element is between bra (v + dv, l + dl) and ket (v, l).
            factor = Vib::VNVPLLE(a, v, l, dv, dl);
          } else {
            e.Signature[size_t(info.LIndex)] = 0;
            factor = Vib::VNVPLE(a, v, l, dv);
          }
        } else {
          factor = Vib::VNVPE(a, v, dv);
          // The same power of i as the numeric element, whether or not
          // the mixture allows complex elements.
          if (factor && Op == TVibrationalOperator::qp && p > 0) power += dv <= 0 ? -dv : 3 * dv;
        }
        if (factor) e.Expr = Expr::EN({Expr::EB({old.Expr}), "*", factor});
        out.push_back(std::move(e));
        outPower.push_back(power);
      }
    }
    List = std::move(out);
    IPower = std::move(outPower);
  }

  // Multiplies every element by Factor (copied) and by its power of i.
  // The imaginary unit goes in last, into the element's one square root
  // (where the imaginary evaluator looks for it); RealForm writes i as 1,
  // the part the engine keeps of a purely imaginary element when complex
  // elements are not allowed.
  void Finish(const TExprNode* Factor, bool RealForm) {
    for (size_t k = 0; k < List.size(); ++k) {
      TExprNode*& e = List[k].Expr;
      if (!e) continue;
      if (Factor) e = Expr::EN({e, "*", Expr::EB({const_cast<TExprNode*>(Factor)})});
      const int32_t power = k < IPower.size() ? IPower[k] & 3 : 0;
      if (power & 2) e = Expr::EN({-1, "*", e});
      if ((power & 1) && !RealForm) e = Expr::EN({Expr::EB({-1, "sqrt"}), "*", e});
    }
  }

  void CheckSigns() {
    TMatrixElements kept;
    std::vector<int32_t> keptPower;
    for (size_t k = 0; k < List.size(); ++k) {
      TMatrixElement& e = List[k];
      if (!e.Expr) continue;
      int32_t s = 0;
      bool ok = true;
      for (size_t i = 0; i < Powers.size() && ok; ++i) {
        const int32_t p = Powers[i];
        if (p == 0) continue;
        if (s == 0) s = p * e.Signature[i] > 0 ? 1 : -1;
        ok = e.Signature[i] == s * p;
      }
      if (ok) {
        kept.push_back(std::move(e));
        keptPower.push_back(IPower[k]);
      }
    }
    List = std::move(kept);
    IPower = std::move(keptPower);
  }
};

} // namespace

TMatrixElements Vib::SymbolicMatrixElements(const TVibPertEquiv& PE, TVibratingMolecule* Molecule,
                                            const TExprNode* Factor, bool RealForm) {
  const TVibratingMolecule& m = *Molecule;
  const int32_t nModes = std::min<int32_t>(m.NModes(), int32_t(PE.Powers.size()));
  TBuilder b{PE.Op, PE.Powers, m, m.NQnos, {}, {}};
  switch (PE.Op) {
  case TVibrationalOperator::Gaussian:
    return {};
  case TVibrationalOperator::x: {
    TMatrixElement e;
    e.Signature.assign(size_t(b.N), 0);
    e.Expr = Expr::EB({1});
    for (int32_t i = 0; i < nModes; ++i) {
      const int32_t p = PE.Powers[size_t(i)];
      if (p <= 0) continue;
      e.Expr = Expr::EN({e.Expr, "*",
                         Expr::EB({m.ModeInfo[size_t(i)].Degeneracy, "/", 2, "+",
                                   static_cast<TExprNode*>(VVariable(i)), "^", p})});
    }
    b.List.push_back(std::move(e));
    b.Finish(Factor, RealForm);
    return std::move(b.List);
  }
  default:
    break;
  }
  int32_t rt = -1;
  for (int32_t i = 0; i < nModes; ++i)
    if (PE.Op == TVibrationalOperator::q && PE.Powers[size_t(i)] < 0 &&
        m.ModeInfo[size_t(i)].LIndex >= 0) {
      if (rt >= 0)
        throw EReportException("Mode than one RT active mode in operator for " +
                               Molecule->GetName());
      rt = i;
    }
  if (rt >= 0 && !m.HasLambdaOmega)
    throw EReportException("Renner-Teller operator needs an electronic state with angular "
                           "momentum in " +
                           Molecule->GetName());
  for (int32_t i = 0; i < nModes; ++i)
    b.AddVibChanges(i, PE.Powers[size_t(i)], 1);
  if (PE.Op == TVibrationalOperator::qSigned) {
    b.CheckSigns();
  } else if (rt >= 0) {
    // The mirror images carry the whole product, as the numeric element.
    TMatrixElements first = std::move(b.List);
    std::vector<int32_t> firstPower = std::move(b.IPower);
    b.List.clear();
    b.IPower.clear();
    for (int32_t i = 0; i < nModes; ++i)
      b.AddVibChanges(i, PE.Powers[size_t(i)], -1);
    for (size_t k = 0; k < b.List.size(); ++k) {
      first.push_back(std::move(b.List[k]));
      firstPower.push_back(b.IPower[k]);
    }
    b.List = std::move(first);
    b.IPower = std::move(firstPower);
  }
  b.Finish(Factor, RealForm);
  return std::move(b.List);
}

// ---------------------------------------------------------------------------
// The electronic state's parameters as symbolic elements.

namespace {

int32_t ModeParameterCount(TElectronicState* s) {
  return s->Modes.empty() ? 0 : s->Modes[0]->GetNParameters();
}

} // namespace

bool TElectronicState::ModeParameterOf(int32_t i, int32_t& Mode, int32_t& Parameter) const {
  const int32_t own = GetNParameters();
  const int32_t per = Modes.empty() ? 0 : Modes[0]->GetNParameters();
  if (i <= own || per == 0) return false;
  const int32_t j = i - (own + 1);
  Mode = j / per;
  Parameter = j % per + 1;
  return Mode < int32_t(Modes.size());
}

int32_t TElectronicState::NParameterVariables() {
  return GetNParameters() + int32_t(Modes.size()) * ModeParameterCount(this);
}

TSortedVariableNode* TElectronicState::ParameterVariable(int32_t i, const std::string& prefix) {
  const int32_t own = GetNParameters();
  if (i <= own) return TState::ParameterVariable(i, prefix);
  int32_t mode, k;
  if (!ModeParameterOf(i, mode, k)) throw ERangeError("Range check error");
  const int32_t per = ModeParameterCount(this);
  const size_t wanted = Modes.size() * size_t(per);
  if (!m_modeVariables || m_modeVariableNodes.size() != wanted) {
    // Shared by every thread's evaluators: made before work is handed out.
    MNode::MustBeSerial();
    (void)TState::ParameterVariable(1, prefix);
    auto list = std::make_unique<TVariableList>(true, true);
    std::vector<TSortedVariableNode*> nodes;
    nodes.reserve(wanted);
    for (size_t m = 0; m < Modes.size(); ++m)
      for (int32_t p = 1; p <= per; ++p) {
        auto* v =
            new TSortedVariable(prefix + Modes[m]->GetParameterNames(p) + std::to_string(m + 1),
                                own + int32_t(nodes.size()) + 1);
        list->Add(v);
        nodes.push_back(v->Node());
      }
    m_modeVariables = std::move(list);
    m_modeVariableNodes = std::move(nodes);
  }
  TSortedVariableNode* node = m_modeVariableNodes[size_t(mode) * size_t(per) + size_t(k - 1)];
  node->SetValue(Modes[size_t(mode)]->GetParameter(k));
  return node;
}

TMatrixElements TElectronicState::SymbolicRotationalMatrixElement(int32_t i, int32_t) {
  TVibratingMolecule* m = Molecule();
  if (!m) throw Mixture::NotYet();
  const int32_t n = m->NQnos;
  TMatrixElements list;
  auto add = [&](TExprNode* e) {
    TMatrixElement el;
    el.Signature.assign(size_t(n), 0);
    el.Expr = e;
    list.push_back(std::move(el));
    return &list.back();
  };
  if (i <= GetNParameters()) {
    const int32_t lambdaE = m->AngularMomentum(Symmetry(), 0);
    const int32_t spin = S();
    if (!(lambdaE > 0 || spin > 0 || i == pOrigin)) return list;
    TExprNode* L = Vib::ELambda();
    TExprNode* W = Vib::EOmega();
    switch (i) {
    case pOrigin:
      add(Expr::EB({1}));
      break;
    case pA:
      add(spin < 1 ? Expr::EB({0}) : Expr::EB({L, "*", Expr::EN({Expr::EB({W, "-", L})})}));
      break;
    case pLambdaSS:
      if (spin < 2) {
        add(Expr::EB({0}));
      } else {
        // (2/3)(3Σ² − s(s+1)), s = S/2.
        TExprNode* sigma = Expr::EB({W, "-", L});
        add(Expr::EN({Expr::EN({Expr::EN({3, "*", Expr::EN({sigma, "^", 2})}), "-",
                                Expr::EB({spin * (spin + 2), "/", 4})}),
                      "*", Expr::EB({2, "/", 3})}));
      }
      break;
    case po:
      if (lambdaE < spin || spin == 0) {
        add(Expr::EB({0}));
      } else {
        TExprNode* half = MatrixElements::Halve(spin);
        for (int32_t sign : {1, -1}) {
          TMatrixElement* e = add(Expr::EN({MatrixElements::RLE(half, lambdaE, -lambdaE), "/", 2}));
          e->Signature[size_t(n - 2)] = sign * lambdaE;
        }
        delete half;
      }
      break;
    default:
      break;
    }
    return list;
  }
  int32_t mode, k;
  if (!ModeParameterOf(i, mode, k)) throw ERangeError("Range check error");
  if (k >= TVibrationalMode::FirstLParameter) return list;
  if (k == TVibrationalMode::pgll) {
    if (m->ModeInfo[size_t(mode)].LIndex >= 0)
      add(Expr::EB({static_cast<TExprNode*>(Vib::LVariable(mode)), "^", 2}));
    return list;
  }
  const Vib::TVibPertEquiv pe = Modes[size_t(mode)]->PertEquiv(k);
  // A Renner-Teller term without an equivalent (a non-degenerate mode, or
  // a state without electronic angular momentum) has no element, as the
  // numeric one.
  if (k == TVibrationalMode::pepsOmega && (pe.Powers.empty() || !m->HasLambdaOmega)) return list;
  if (pe.Powers.empty()) throw Mixture::NotYet();
  return Vib::SymbolicMatrixElements(pe, m);
}

std::string TElectronicState::MatrixElementType(const TMatrixElement& Element,
                                                const std::string& Name, bool Symmetrized) {
  const TVibratingMolecule* m = Molecule();
  auto vars = [&](bool bra) {
    std::string s;
    auto offset = [&](int32_t at) {
      if (!bra) return std::string();
      const int32_t d = at < int32_t(Element.Signature.size()) ? Element.Signature[size_t(at)] : 0;
      if (d == 0) return std::string();
      return (d > 0 ? "+" : "") + std::to_string(d);
    };
    const int32_t nModes = m ? m->NModes() : 0;
    for (int32_t i = 0; i < nModes; ++i) {
      if (i > 0) s += ",";
      s += "v" + std::to_string(i + 1) + offset(i);
      const int32_t li = m->ModeInfo[size_t(i)].LIndex;
      if (li >= 0) s += "(l" + std::to_string(i + 1) + offset(li) + ")";
    }
    if (m && m->HasLambdaOmega) {
      if (nModes > 0) s += ",";
      s += "Lambda" + offset(m->NQnos - 2) + ",Omega" + offset(m->NQnos - 1);
    }
    return s;
  };
  return "<" + vars(true) + MatrixElements::ShowElementPhases(Element, Name, Symmetrized) +
         vars(false) + ">";
}

// ---------------------------------------------------------------------------
// Elements between symmetrised functions.

namespace {

// One term of a symmetrised element: a signed copy of a tree.
struct TTerm {
  int32_t Sign;
  TExprNode* Expr;
};

// Negates, in place, every variable of Vars in the tree below N.
void NegateVariables(TExprNode* N, const std::vector<const TVariable*>& Vars) {
  for (TExprNode*& c : N->Children) {
    if (!c) continue;
    auto* v = dynamic_cast<TVariableNode*>(c);
    if (v && std::find(Vars.begin(), Vars.end(), v->Variable()) != Vars.end())
      c = Expr::OperatorTimes->CreateExprNode(new TIntegerNode(-1), c);
    else
      NegateVariables(c, Vars);
  }
  N->Changed();
}

// A copy of E in the variables of the ket's mirror image: l, Λ and Ω
// negated.
TExprNode* Mirrored(const TExprNode* E, const std::vector<const TVariable*>& Vars) {
  TExprNode* d = E->Duplicate();
  auto* v = dynamic_cast<TVariableNode*>(d);
  if (v && std::find(Vars.begin(), Vars.end(), v->Variable()) != Vars.end())
    return Expr::OperatorTimes->CreateExprNode(new TIntegerNode(-1), d);
  NegateVariables(d, Vars);
  return d;
}

} // namespace

// A member of a pair is (|s> + e|s̄>)/√2, s the stored function and s̄ its
// mirror image (l, Λ, Ω negated); a function that is its own image (every
// l, Λ and Ω zero) has sign 0 and stands alone. With f(a, b) the element
// between the bra side a and the ket side b the engine forms
//   f(1,1)                                  both alone,
//   (f(1,1) + b f(1,-1))/√2                 bra alone,
//   (f(1,1) + a f(-1,1))/√2                 ket alone,
//   (f(1,1) + b f(1,-1) + a f(-1,1) + ab f(-1,-1))/2   both members,
// and so does each element here, in the stored functions' variables. A
// cross term f(1,-1) or f(-1,1) between two members joins functions whose
// l (and Λ, Ω) differences depend on the ket's own values: it is written
// once for each stored ket the basis can hold, with a factor that is 1 only
// for that ket.
TMatrixElements TElectronicState::ConvertToSymmetrized(TMatrixElements& Elements) {
  const TVibratingMolecule* m = Molecule();
  if (!m) return {};
  const int32_t n = m->NQnos;
  const int32_t nModes = m->NModes();
  // The entries that change sign in the mirror image, their variables and
  // the largest doubled value each may take.
  std::vector<int32_t> entries;
  std::vector<const TVariable*> vars;
  std::vector<TSortedVariableNode*> nodes;
  for (int32_t i = 0; i < nModes; ++i)
    if (const int32_t li = m->ModeInfo[size_t(i)].LIndex; li >= 0) {
      entries.push_back(li);
      nodes.push_back(Vib::LVariable(i));
    }
  const int32_t lambdaE = m->AngularMomentum(Symmetry(), 0);
  const int32_t spin = S();
  if (m->HasLambdaOmega) {
    entries.push_back(n - 2);
    nodes.push_back(Vib::ELambda());
    entries.push_back(n - 1);
    nodes.push_back(Vib::EOmega());
  }
  for (TSortedVariableNode* v : nodes)
    vars.push_back(v->Variable());
  const size_t nSigned = entries.size();
  const size_t nL = m->HasLambdaOmega ? nSigned - 2 : nSigned;
  std::vector<int32_t> lMax(nL);
  for (size_t k = 0, j = 0; k < size_t(nModes); ++k)
    if (m->ModeInfo[k].LIndex >= 0)
      lMax[j++] = Modes.size() > k ? std::max(0, Modes[k]->vMax()) : 0;

  // Terms by signature, then the two signs.
  std::map<std::vector<int32_t>, std::vector<TTerm>> terms;
  auto key = [&](const TIntegerArray& sig, int32_t a, int32_t b) {
    std::vector<int32_t> k(size_t(n) + 2, 0);
    for (size_t j = 0; j < sig.size() && j < size_t(n); ++j)
      k[j] = sig[j];
    k[size_t(n)] = a;
    k[size_t(n) + 1] = b;
    return k;
  };
  auto negated = [&](const TIntegerArray& sig) {
    TIntegerArray r(size_t(n), 0);
    for (size_t j = 0; j < sig.size() && j < size_t(n); ++j)
      r[j] = sig[j];
    for (int32_t e : entries)
      r[size_t(e)] = -r[size_t(e)];
    return r;
  };
  auto add = [&](std::vector<int32_t> k, int32_t sign, TExprNode* e) {
    terms[std::move(k)].push_back({sign, e});
  };

  // The stored member of a pair from its doubled l, Λ, Ω (K = 0): Λ
  // positive, else Ω, else the last non-zero l (as SymmetryOf decides).
  auto stored = [&](const std::vector<int32_t>& D) {
    if (m->HasLambdaOmega) {
      if (D[nL] != 0) return D[nL] > 0;
      if (D[nL + 1] != 0) return D[nL + 1] > 0;
    }
    for (size_t j = nL; j-- > 0;)
      if (D[j] != 0) return D[j] > 0;
    return false;
  };
  auto projection = [&](const std::vector<int32_t>& D) {
    int32_t K = m->HasLambdaOmega ? D[nL + 1] : 0;
    for (size_t j = 0; j < nL; ++j)
      K += D[j];
    return K;
  };
  auto possible = [&](const std::vector<int32_t>& D) {
    for (size_t j = 0; j < nL; ++j)
      if (std::abs(D[j]) > 2 * lMax[j] || (D[j] & 1)) return false;
    if (m->HasLambdaOmega) {
      if (std::abs(D[nL]) != lambdaE) return false;
      const int32_t sigma = D[nL + 1] - D[nL];
      if (std::abs(sigma) > spin || ((sigma + spin) & 1)) return false;
    }
    return projection(D) == 0 && stored(D);
  };
  // Every stored member a block can hold, as doubled l, Λ, Ω.
  std::vector<std::vector<int32_t>> members;
  if (nSigned > 0) {
    std::vector<int32_t> D(nSigned, 0);
    // Many degenerate modes of high vMax make the product of their l
    // ranges too large to write out: refused rather than run without end.
    constexpr int64_t kMostCandidates = 1000000;
    int64_t candidates = 0;
    std::function<void(size_t)> walk = [&](size_t j) {
      if (j == nSigned) {
        if (++candidates > kMostCandidates)
          throw EReportException("Too many symmetrised functions for symbolic elements in " +
                                 UniqueName(false));
        if (possible(D)) members.push_back(D);
        return;
      }
      if (j < nL) {
        for (int32_t l = -lMax[j]; l <= lMax[j]; ++l) {
          D[j] = 2 * l;
          walk(j + 1);
        }
      } else if (j == nL) {
        for (int32_t L : {lambdaE, -lambdaE}) {
          D[j] = L;
          walk(j + 1);
          if (lambdaE == 0) break;
        }
      } else {
        for (int32_t s = -spin; s <= spin; s += 2) {
          D[j] = D[nL] + s;
          walk(j + 1);
        }
      }
    };
    walk(0);
  }

  for (const TMatrixElement& el : Elements) {
    if (!el.Expr || EqualTo(el.Expr, 0)) continue;
    const TIntegerArray& sig = el.Signature;
    add(key(sig, 0, 0), 1, el.Expr->Duplicate());
    if (nSigned == 0) continue;
    const TIntegerArray neg = negated(sig);
    for (int32_t s : {1, -1}) {
      // Bra alone: f(1,1) + b f(1,-1), the cross term with the ket mirrored.
      add(key(sig, 0, s), 1, el.Expr->Duplicate());
      add(key(neg, 0, s), s, Mirrored(el.Expr, vars));
      // Ket alone: f(1,1) + a f(-1,1).
      add(key(sig, s, 0), 1, el.Expr->Duplicate());
      add(key(neg, s, 0), s, el.Expr->Duplicate());
      for (int32_t b : {1, -1}) {
        add(key(sig, s, b), 1, el.Expr->Duplicate());
        add(key(neg, s, b), s * b, Mirrored(el.Expr, vars));
      }
    }
    // The cross terms between members, one per stored ket.
    std::vector<int32_t> DA(nSigned);
    for (const std::vector<int32_t>& DB : members)
      for (int32_t braSide : {1, -1}) {
        // braSide 1: f(1,-1), 2e = D_A + D_B; -1: f(-1,1), 2e = -D_A - D_B.
        for (size_t j = 0; j < nSigned; ++j)
          DA[j] = braSide * 2 * sig[size_t(entries[j])] - DB[j];
        if (!possible(DA)) continue;
        TIntegerArray sigma(size_t(n), 0);
        for (size_t j = 0; j < sig.size() && j < size_t(n); ++j)
          sigma[j] = sig[j];
        for (size_t j = 0; j < nSigned; ++j)
          sigma[size_t(entries[j])] = (DA[j] - DB[j]) / 2;
        for (int32_t a : {1, -1})
          for (int32_t b : {1, -1}) {
            TExprNode* e = braSide > 0 ? Mirrored(el.Expr, vars) : el.Expr->Duplicate();
            for (size_t j = 0; j < nSigned; ++j) {
              TExprNode* value = (DB[j] & 1) ? static_cast<TExprNode*>(new TRealNode(0.5 * DB[j]))
                                             : new TIntegerNode(DB[j] / 2);
              e = Expr::OperatorTimes->CreateExprNode(
                  Expr::OperatorEquals->CreateExprNode(nodes[j]->Duplicate(), value), e);
            }
            add(key(sigma, a, b), braSide > 0 ? b : a, e);
          }
      }
  }

  TMatrixElements out;
  out.reserve(terms.size());
  for (auto& [k, list] : terms) {
    const int32_t a = k[size_t(n)], b = k[size_t(n) + 1];
    TExprNode* sum = nullptr;
    size_t count = 0;
    for (TTerm& t : list) {
      TExprNode* x = t.Expr;
      if (t.Sign < 0) x = Expr::OperatorTimes->CreateExprNode(new TIntegerNode(-1), x);
      if (count++ == 0) {
        sum = x;
      } else {
        if (count == 2) sum = Expr::OperatorPlus->CreateExprNode(sum);
        sum->AddNode(x);
      }
    }
    if (!sum) continue;
    const int32_t members2 = (a != 0) + (b != 0);
    if (members2 == 2)
      sum = Expr::OperatorDivide->CreateExprNode(sum, new TIntegerNode(2));
    else if (members2 == 1)
      // A number, not sqrt(2): the imaginary evaluator negates the
      // argument of every square root.
      sum = Expr::OperatorTimes->CreateExprNode(new TRealNode(M_SQRT1_2), sum);
    TMatrixElement e;
    e.Signature.assign(k.begin(), k.begin() + n);
    e.SymA = int8_t(a);
    e.SymB = int8_t(b);
    e.Expr = sum;
    out.push_back(std::move(e));
  }
  return out;
}
