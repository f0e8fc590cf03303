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
