/*
 * Lets a user-written real formula replace the rotational matrix element between an upper and a
 * lower basis state. MatrixElement creates the formula's variables at first use, fills them from
 * the two states, passes the original element in through VValue and writes the result back as a
 * real or an imaginary number. The molecule can contribute further variables, which are set after
 * the built-in ones. ConvertObsoleteCD builds such a function from the C and D values of an older
 * moment element.
 */
#include "orvante/engine/TranFunc.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/TransitionMoments.h"

#include <cmath>

#include "orvante/engine/MNodeExprTables.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

ORV_CLASS_INFO(TCustomTransitionFunction, "")

void TCustomTransitionFunction::SetupVariables() {
  TTransitionFunction::SetupVariables();
  UpperQno.clear();
  LowerQno.clear();
  // Value doubles as the function's Result for the use log.
  V("Value", VValue);
  V("J'", VJu);
  V("J\"", VJl);
  V("N'", VNu);
  V("N\"", VNl);
  V("F'", VFu);
  V("F\"", VFl);
  V("Phase'", VPhaseU);
  V("Phase\"", VPhaseL);
  V("m", Vm);
  UpdateVariables();
  ExtraVariables.clear();
  if (TMolecule* mol = Molecule()) mol->SetupTransitionFunctionVariables(this, ExtraVariables);
}

void TCustomTransitionFunction::UpdateVariables() {
  UpdateQnoVariables("'", UpperQno);
  UpdateQnoVariables("\"", LowerQno);
}

void TCustomTransitionFunction::MatrixElement(Complex& Value, TBasisState* A, TBasisState* B,
                                              int32_t SignA, int32_t SignB, bool) {
  // VValue stays null until SetupVariables has run, so it marks whether the variables exist.
  // Making them must not happen in parallel, hence the check before it.
  if (!VValue) {
    MNode::MustBeSerial();
    SetupVariables();
  }
  // The states hold doubled quantum numbers: a stored J of 3 reaches the formula as 1.5.
  VJu->SetValue(A->J / 2.0);
  VJl->SetValue(B->J / 2.0);
  // The line's running number: N" + 1 in R, -N" in P, 0 in Q.
  const int32_t dN = A->N - B->N;
  // dN is doubled too, so 2 means a change of one. With B->N = 4, N" is 2: R gives 3 and P gives
  // -2. Larger changes give 0, as Q does.
  Vm->SetValue(dN == 2 ? B->N / 2.0 + 1 : dN == -2 ? -(B->N / 2.0) : 0);
  VNu->SetValue(A->N / 2.0);
  VNl->SetValue(B->N / 2.0);
  VFu->SetValue(A->F / 2.0);
  VFl->SetValue(B->F / 2.0);
  VPhaseU->SetValue(A->SymmetrySign);
  VPhaseL->SetValue(B->SymmetrySign);
  SetQnoVariables(UpperQno, A);
  SetQnoVariables(LowerQno, B);
  if (!ExtraVariables.empty())
    if (TMolecule* mol = Molecule())
      mol->SetTransitionFunctionVariables(this, ExtraVariables, A, B, SignA, SignB);
  // The formula is real: the element must be real or imaginary.
  const double re = Value.Re, im = Value.Im;
  const bool imaginary = std::abs(re) < std::abs(im);
  // The smaller part is divided by the larger, which makes the tolerance relative to the element's
  // size. An element of exactly 0 yields ratio 0 and counts as real.
  const double ratio = imaginary ? re / im : (re == 0 ? 0 : im / re);
  if (std::abs(ratio) > 1e-14) throw EReportException("Complex custom transition matrix element");
  VValue->SetValue(imaginary ? im : re);
  const int32_t d = NDebug();
  if (d < 0 || (d > 0 && UseCount() <= d))
    SetDebugContext(" " + A->StateLabel(TQuantumNumberFormat::qftJ) + " - " +
                    B->StateLabel(TQuantumNumberFormat::qftJ));
  const double r = Evaluate();
  // The formula saw just one number, so its result goes back into the part that number came from.
  Value = imaginary ? Complex(0, r) : Complex(r, Value.Im);
}

std::string TCustomTransitionFunction::HelpOnSetting(int32_t i) const {
  if (i == sSigned) return "Apply to unsymmetrized wavefunctions";
  return TTransitionFunction::HelpOnSetting(i);
}

bool TCustomTransitionFunction::ClassCanBeChildOf(const TClassInfo*,
                                                  const TPersistentObject* parent) {
  return dynamic_cast<const TTransitionMoment*>(parent) != nullptr;
}

namespace TranFunc {

TCustomTransitionFunction* ConvertObsoleteCD(TMNode* moment, TDOMElement* element, int32_t& count) {
  if (!moment->FindFloatableValue(element, "C") && !moment->FindFloatableValue(element, "D"))
    return nullptr;
  Prompts::Current().Inform(
      "Note that C and D parameters in TransitionMoment have been converted to Custom Transition "
      "Functions");
  auto* f = TMNode::New<TCustomTransitionFunction>(moment);
  f->SetName("Custom Transition Function");
  f->SetText(OldCDExpression);
  // Makes the parameters CC and D.
  (void)f->CheckVariables();
  const int32_t cc = f->IndexOfParameter("CC"), d = f->IndexOfParameter("D");
  if (cc > 0) count += f->ReadFloatableValue(element, cc, "C", "0");
  if (d > 0) count += f->ReadFloatableValue(element, d, "D", "0");
  return f;
}

void Init() {
  MNode::RegisterClass<TCustomTransitionFunction>();
  MNode::RegisterClass<TTable, TCustomTransitionFunction>();
}

} // namespace TranFunc
