// Symbolic elements of vibrational operators: one element per change of
// the quantum numbers, in the mode variables v1, v2, ... and l1, l2, ...
// (set from the ket). Each list reproduces the numeric element of the
// perturbation exactly, phases included, so that the fitter's derivatives
// belong to the Hamiltonian whose levels are listed.
#include <cstdlib>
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

  // Multiplies the list by the changes of mode i. RTDirection +1 builds
  // the Renner-Teller change with l up by |p| and Λ down, −1 its mirror.
  void AddVibChanges(int32_t i, int32_t p, int32_t RTDirection) {
    const int32_t a = std::abs(p), c = a + 1;
    if (List.empty()) {
      TMatrixElement e;
      e.Signature.assign(size_t(N), 0);
      e.Expr = Expr::EB({1});
      List.push_back(std::move(e));
    }
    TMatrixElements out;
    out.reserve(List.size() * size_t(c));
    const Vib::TModeInfo& info = M.ModeInfo[size_t(i)];
    TSortedVariableNode* v = Vib::VVariable(i);
    for (TMatrixElement& old : List) {
      for (int32_t j = 0; j < c; ++j) {
        TMatrixElement e;
        e.Signature = old.Signature;
        const int32_t dv = 2 * j - a;
        e.Signature[size_t(i)] = dv;
        if (!old.Expr || (Op == TVibrationalOperator::qSigned && std::abs(dv) != a)) {
          out.push_back(std::move(e));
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
          if (factor && Op == TVibrationalOperator::qp && p > 0) {
            // The same power of i as the numeric element, whether or not
            // the mixture allows complex elements.
            const int32_t k = dv <= 0 ? -dv : 3 * dv;
            if (k & 1) factor = Expr::EN({Expr::EB({-1, "sqrt"}), "*", factor});
            if (k & 2) factor = Expr::EN({-1, "*", factor});
          }
        }
        if (factor) e.Expr = Expr::EN({Expr::EB({old.Expr}), "*", factor});
        out.push_back(std::move(e));
      }
    }
    List = std::move(out);
  }

  void CheckSigns() {
    TMatrixElements kept;
    for (TMatrixElement& e : List) {
      if (!e.Expr) continue;
      int32_t s = 0;
      bool ok = true;
      for (size_t i = 0; i < Powers.size() && ok; ++i) {
        const int32_t p = Powers[i];
        if (p == 0) continue;
        if (s == 0) s = p * e.Signature[i] > 0 ? 1 : -1;
        ok = e.Signature[i] == s * p;
      }
      if (ok) kept.push_back(std::move(e));
    }
    List = std::move(kept);
  }
};

} // namespace

TMatrixElements Vib::SymbolicMatrixElements(const TVibPertEquiv& PE, TVibratingMolecule* Molecule) {
  const TVibratingMolecule& m = *Molecule;
  const int32_t nModes = std::min<int32_t>(m.NModes(), int32_t(PE.Powers.size()));
  TBuilder b{PE.Op, PE.Powers, m, m.NQnos, {}};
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
    b.List.clear();
    for (int32_t i = 0; i < nModes; ++i)
      b.AddVibChanges(i, PE.Powers[size_t(i)], -1);
    for (TMatrixElement& e : b.List)
      first.push_back(std::move(e));
    b.List = std::move(first);
  }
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
  if (pe.Powers.empty()) throw Mixture::NotYet();
  // A Renner-Teller term of a non-degenerate mode has no element.
  if (k == TVibrationalMode::pepsOmega &&
      (m->ModeInfo[size_t(mode)].LIndex < 0 || pe.Powers[size_t(mode)] == 0))
    return list;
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
