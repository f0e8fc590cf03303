// The numeric-against-symbolic check ("--exprcheck"): every element the
// Hamiltonian assembly computes is compared with the symbolic element of the
// same signature, evaluated at the functions' quantum numbers. A mismatch is
// logged on the calling thread and counted; the calculation goes on, so one
// run lists every disagreement.
#include <cmath>
#include <mutex>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

// The imaginary evaluator: square roots of negative arguments give the
// imaginary part.
const TEvaluatorOptions kImaginaryOptions = TEvaluatorOptions::FromBits(3);

} // namespace

void TState::CheckedMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                  TMatrixElements& Elements, const Complex& Value, TMNode* MNode,
                                  bool Symmetrized) {
  if (!MatrixElements::ExprChecking.load(std::memory_order_relaxed)) return;
  const auto* pair = dynamic_cast<const TMNodePair*>(MNode);
  const std::string name = pair ? pair->PairName() : std::string("Hrot");
  const double smallE = MixtureNode ? MixtureNode->GetParameter(TMixture::pSmallE) : 0.0;
  double V = Value.Re;
  bool imaginary = false;
  if (std::fabs(Value.Im) > smallE) {
    if (!ComplexAllowed && std::fabs(Value.Re) > smallE)
      throw EReportException("Comparing complex matrix element in " +
                             (MNode ? MNode->UniqueName(false) : UniqueName(false)));
    imaginary = true;
    V = Value.Im;
  }
  TMatrixElement& sig = Mixture::PSignature();
  if (Symmetrized) {
    SignA = SignB = 1;
    sig.SymA = int8_t(A->SymmetrySign);
    sig.SymB = int8_t(B->SymmetrySign);
  }
  if (Elements.empty()) return;

  std::string kept;
  double symbolic = 0;
  TMatrixElement* found = nullptr;
  int32_t foundIndex = -1;
  try {
    sig.Signature = A->MakeSignedSignature(SignA, B, SignB);
    for (size_t i = 0; i < Elements.size(); ++i) {
      TMatrixElement& e = Elements[i];
      if (!MatrixElements::SignaturesMatch(e.Signature, sig.Signature)) continue;
      if (Symmetrized && (e.SymA != sig.SymA || e.SymB != sig.SymB)) continue;
      found = &e;
      foundIndex = int32_t(i);
      break;
    }
    if (found) {
      A->SetSignedSymbolicVariables(B, SignB);
      TEvaluator* ev = found->Evaluator;
      if (imaginary) {
        // Compiled once, by whichever thread needs it first.
        TEvaluator* im = nullptr;
        {
          std::lock_guard<std::mutex> guard(Mixture::EvaluatorLock());
          if (!found->ImaginaryEvaluator && found->Expr) {
            std::unique_ptr<TEvaluator> made(found->Expr->Compile(kImaginaryOptions));
            if (made && made->ImagCount == 0)
              throw EReportException("No sqrt calls in imaginary function for " +
                                     MatrixElementType(*found, name, Symmetrized));
            found->ImaginaryEvaluator = made.release();
          }
          im = found->ImaginaryEvaluator;
        }
        ev = im;
      }
      if (!ev && found->Expr) {
        symbolic = imaginary ? 0 : found->Expr->RealValue();
      } else if (ev) {
        symbolic = ev->Value();
      }
    }
  } catch (const EReportException&) {
    throw;
  } catch (const std::exception& e) {
    kept = e.what();
  }
  // A symbolic expansion that divides by zero at an edge value of its
  // bounds gives no number: that is reported, never taken for agreement.
  if (kept.empty() && !std::isfinite(symbolic)) kept = "Symbolic value not finite";
  if (kept.empty() && MathSup::SameValue(symbolic, V)) return;

  ++Global::NExprFailures;
  TState* ket = B->State;
  std::string line = "<" + UniqueName(false) + ":" + A->BasisLabel() + " F=" + IntToStr(A->F) +
                     "(" + IntToStr(SignA) + ")|" + name + "|" +
                     (ket ? ket->UniqueName(false) : UniqueName(false)) + ":" + B->BasisLabel() +
                     " F=" + IntToStr(B->F) + "(" + IntToStr(SignB) + ")>";
  if (imaginary) line += " Imaginary";
  if (Symmetrized) line += " Symmetrized";
  line += " SymbolicMatrixElement: Signature:" + MatrixElementType(sig, name, Symmetrized) +
          " Numeric=" + FloatToStr(V) + " Symbolic=" + FloatToStr(symbolic) +
          ", Diff = " + FloatToStr(V - symbolic) + " " + kept;
  TextChannel& log = Worker::Log();
  log.WriteLn(line);
  if (found)
    log.WriteLn((found->Expr ? found->Expr->Text(true) : std::string()) + " " +
                A->SymbolicVariableValues() + " " + IntToStr(foundIndex));
}
