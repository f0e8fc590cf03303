// Every parameter of a linear state and nucleus as a perturbation operator
// times a scale: the three tables, their lookups (by name, and back from an
// operator description for the importers), the conversion of parameters
// into perturbation nodes and the configuration of a node from a record.
#include <cmath>
#include <limits>
#include <memory>
#include <span>

#include "orvante/molecules/linear/HundA.h"
#include "utils/MathSup.h"
#include "utils/nj.h"

namespace {

using HundA::TLinearOperator;
using HundA::TPertEquiv;
using L = TLinearOperator;

// Fills the last column, OmegaSelect, of every row in the three tables. SameOperator compares that
// field as well, so a description has to carry this same number to match a row.
constexpr int32_t All = -9999;

// After the operator come n, Npower, Srank, Scomp, ScaleNum, ScaleDen, SymSelect and OmegaSelect.
// The scale is kept as a signed square: 8, 3 for LambdaSS means sqrt(8/3), and -1, 4 for p means
// -1/2. A ScaleNum of 0, as in the A rows, marks a scale that depends on Lambda and S of the state
// and is worked out in PEScaleFactor.
constexpr TPertEquiv StateTable[] = {{"Origin", L::Luncouple, 0, 0, 0, 0, 1, 1, -1, All},
                                     {"B", L::Luncouple, 0, 2, 0, 0, 1, 1, -1, All},
                                     {"D", L::Luncouple, 0, 4, 0, 0, -1, 1, -1, All},
                                     {"H", L::Luncouple, 0, 6, 0, 0, 1, 1, -1, All},
                                     {"L", L::Luncouple, 0, 8, 0, 0, 1, 1, -1, All},
                                     {"M", L::Luncouple, 0, 10, 0, 0, 1, 1, -1, All},
                                     {"PP", L::Luncouple, 0, 12, 0, 0, 1, 1, -1, All},
                                     {"A", L::LS, 1, 0, 0, 0, 0, 1, -1, All},
                                     {"AD", L::LS, 1, 2, 0, 0, 0, 1, -1, All},
                                     {"AH", L::LS, 1, 4, 0, 0, 0, 1, -1, All},
                                     {"AL", L::LS, 1, 6, 0, 0, 0, 1, -1, All},
                                     {"AM", L::LS, 1, 8, 0, 0, 0, 1, -1, All},
                                     {"o", L::LNuncouple, 2, 0, -1, -4, 1, 4, -1, All},
                                     {"oD", L::LNuncouple, 2, 2, -1, -4, 1, 4, -1, All},
                                     {"oH", L::LNuncouple, 2, 4, -1, -4, 1, 4, -1, All},
                                     {"oL", L::LNuncouple, 2, 6, -1, -4, 1, 4, -1, All},
                                     {"p", L::LNuncouple, 2, 0, -1, -2, -1, 4, -1, All},
                                     {"pD", L::LNuncouple, 2, 2, -1, -2, -1, 4, -1, All},
                                     {"pH", L::LNuncouple, 2, 4, -1, -2, -1, 4, -1, All},
                                     {"pL", L::LNuncouple, 2, 6, -1, -2, -1, 4, -1, All},
                                     {"q", L::LNuncouple, 2, 0, 0, 0, 1, 4, -1, All},
                                     {"qD", L::LNuncouple, 2, 2, 0, 0, 1, 4, -1, All},
                                     {"qH", L::LNuncouple, 2, 4, 0, 0, 1, 4, -1, All},
                                     {"qL", L::LNuncouple, 2, 6, 0, 0, 1, 4, -1, All},
                                     {"gamma", L::NS, 1, 0, 0, 0, 1, 1, -1, All},
                                     {"gammaD", L::NS, 1, 2, 0, 0, 1, 1, -1, All},
                                     {"gammaH", L::NS, 1, 4, 0, 0, 1, 1, -1, All},
                                     {"gammaL", L::NS, 1, 6, 0, 0, 1, 1, -1, All},
                                     {"LambdaSS", L::Luncouple, 0, 0, 4, 0, 8, 3, -1, All},
                                     {"LambdaD", L::Luncouple, 0, 2, 4, 0, 8, 3, -1, All},
                                     {"LambdaH", L::Luncouple, 0, 4, 4, 0, 8, 3, -1, All},
                                     {"theta", L::Luncouple, 0, 0, 8, 0, 70, 36, -1, All}};

// The Lambda-doubling names of a Delta state, where the operator changes
// Lambda by four units.
constexpr TPertEquiv DeltaTable[] = {{"o", L::Luncouple, 4, 0, -1, -8, 1, 4, -1, All},
                                     {"oD", L::Luncouple, 4, 0, -1, -6, -1, 4, -1, All},
                                     {"oH", L::Luncouple, 4, 0, -1, -4, 1, 4, -1, All},
                                     {"p", L::Luncouple, 4, 0, -1, -2, -1, 4, -1, All},
                                     {"q", L::Luncouple, 4, 0, 0, 0, 1, 4, -1, All}};

// A name may have two consecutive rows (c is bF/9 plus cd).
constexpr TPertEquiv NucleusTable[] = {
    {"a", L::aL, 0, 0, 0, 0, 1, 1, -1, All},      {"b", L::bF, 0, 0, 0, 0, 1, 1, -1, All},
    {"c", L::bF, 0, 0, 0, 0, 1, 9, -1, All},      {"c", L::cd, 0, 0, 0, 0, 1, 1, -1, All},
    {"d", L::bF, 2, 0, 0, 0, 1, 1, -1, All},      {"eQq0", L::eQq, 0, 0, 0, 0, 1, 1, -1, All},
    {"eQq2", L::eQq, 2, 0, 0, 0, -1, 6, -1, All}, {"cI", L::IJ, 0, 0, 0, 0, 1, 1, -1, All},
    {"cIp", L::IJ, 2, 0, 0, 0, 1, 1, -1, All},    {"dJ", L::bF, 2, 2, 0, 0, 1, 1, -1, All}};

// The name and the scale are left out on purpose: two records of one operator with different
// scales still match, and FindParamEquiv turns the difference into a factor.
bool SameOperator(const TPertEquiv& a, const TPertEquiv& b) {
  return a.Op == b.Op && a.n == b.n && a.Npower == b.Npower && a.Srank == b.Srank &&
         a.Scomp == b.Scomp && a.SymSelect == b.SymSelect && a.OmegaSelect == b.OmegaSelect;
}

// Takes ownership of the tree and deletes it on return, so the caller must not use e afterwards.
double Value(TExprNode* e) {
  std::unique_ptr<TExprNode> owned(e);
  return e ? e->RealValue() : 0.0;
}

// The position of a nucleus among the nuclei of its state, 1-based.
int32_t NucleusNumber(const TNucleus* n) {
  // Only children that are nuclei are counted: with children perturbation, nucleus, nucleus, the
  // last one gets 2. A nucleus without an owner gets 1.
  const TMNode* st = n->Owner();
  int32_t k = 0;
  for (int32_t i = 0; st && i < st->Count(); ++i) {
    const TMNode* c = st->GetItem(i);
    if (c == n) return k + 1;
    if (dynamic_cast<const TNucleus*>(c)) ++k;
  }
  return k + 1;
}

// A new perturbation of the state with itself.
TLinearPerturbation* NewPerturbation(TState* st) {
  // Bra and ket both get the name of the state, which makes the operator diagonal in the state.
  // The operator and the value are left for the caller to set.
  auto* p = TMNode::New<TLinearPerturbation>(st->Manifold());
  (void)p->SetBraKetNameE(st->GetName(), st->GetName(), nullptr);
  return p;
}

} // namespace

namespace HundA {

TPertEquiv FindParameter(std::span<const TPertEquiv> Table, std::string_view Name,
                         TPertEquiv* Second) {
  // Cleared before the search, so an empty Name in Second reliably means that there is no second
  // row, also when Name itself is not found.
  if (Second) *Second = TPertEquiv{};
  for (size_t i = 0; i < Table.size(); ++i)
    if (SameText(Table[i].Name, Name)) {
      // Only the directly following row is looked at, so the two rows of one name must stay
      // adjacent in the table and in this order.
      if (Second && i + 1 < Table.size() && Table[i + 1].Name == Table[i].Name)
        *Second = Table[i + 1];
      return Table[i];
    }
  // A record with an empty Name is the "not found" answer that the ConvertParameter methods test
  // for.
  return TPertEquiv{};
}

// The meaning of the Lambda-doubling names depends on the state. Lambda is doubled here: 2 (Pi)
// keeps the row of StateTable, 4 (Delta) looks the name up again in DeltaTable, and anything
// larger has no such parameter. State is read only for these rows.
TPertEquiv FindPertEquiv(std::string_view Name, const TLinear* State, TPertEquiv* Second) {
  TPertEquiv r = FindParameter(StateTable, Name, Second);
  if (r.Op == L::LNuncouple && r.n != 0) {
    const int32_t lambda = State->GetSetting(TLinear::sLambda);
    // The second search overwrites Second as well. A name that DeltaTable lacks, such as pD, comes
    // back empty rather than with its Pi meaning.
    if (lambda == 4) return FindParameter(DeltaTable, Name, Second);
    if (lambda > 2) {
      if (Second) *Second = TPertEquiv{};
      return TPertEquiv{};
    }
  }
  return r;
}

TPertEquiv FindNucleusEquiv(std::string_view Name, TPertEquiv* Second) {
  return FindParameter(NucleusTable, Name, Second);
}

// Returns a new expression tree that the caller owns. The scale stays symbolic so that
// SetFromPertEquiv can print it and test it exactly for 1 and -1.
TExprNode* PEScaleFactor(const TPertEquiv& pe, const TLinear* State) {
  if (pe.ScaleNum == 0) {
    const int32_t L = State->GetSetting(TLinear::sLambda), S = State->S();
    // Without Lambda or spin the spin-orbit term vanishes. Returning 0 here also avoids a 3j
    // symbol with S = 0, which is zero and would be divided by.
    if (L <= 0 || S <= 0) return new TIntegerNode(0);
    TExprNode* s = MatrixElements::Halve(S);
    // Lambda S / (S 1 S; -S 0 S) = Lambda sqrt(S(S+1)(2S+1)).
    TExprNode* three = Expr::EN({MatrixElements::Halve(S), "threej", MatrixElements::Halve(-S), 1,
                                 0, MatrixElements::Halve(S), MatrixElements::Halve(S)});
    TExprNode* r = Expr::EN({MatrixElements::Halve(L), "*", s, "/", three});
    return r;
  }
  if (pe.ScaleDen != 0) {
    // The sign stays outside the root: -1, 6 gives -sqrt(1/6), about -0.408.
    TExprNode* r = Expr::EN({Expr::EB({std::abs(pe.ScaleNum), "/", pe.ScaleDen}), "sqrt"});
    if (pe.ScaleNum < 0) r = Expr::EN({-1, "*", r});
    return r;
  }
  // A record with a zero denominator has no defined scale, and NaN carries that into whatever is
  // computed from it.
  return new TRealNode(std::numeric_limits<double>::quiet_NaN());
}

// Replaces the marker ScaleNum = 0 by an explicit signed square, which FindParamEquiv needs to
// form a ratio. A state without spin or Lambda still ends with 0.
void SetPEScaleFactor(TPertEquiv& pe, const TLinear* State) {
  if (pe.ScaleNum != 0) return;
  const double old = Value(PEScaleFactor(pe, State));
  const int32_t L = State->Lambda() / 2, S = State->S();
  // Lambda^2 S(S+1)(2S+1) written with doubled S, hence the denominator 4. For a doublet Pi state
  // L = 1 and S = 1 give 6/4, and sqrt(1.5) = 1.2247 equals 1 * 0.5 / (1/sqrt(6)) from the 3j
  // form.
  pe.ScaleNum = L * L * S * (S + 2) * (S + 1);
  pe.ScaleDen = 4;
  const double now = (pe.ScaleNum < 0 ? -1 : 1) * std::sqrt(std::fabs(pe.ScaleNum) / pe.ScaleDen);
  // The two forms agree in exact arithmetic; the 3j symbol is rounded.
  if (std::fabs(now - old) > 1e-12 * std::max(std::fabs(now), std::fabs(old)))
    throw Exception(Format("FindPertEquiv: %g %g", old, now));
}

// The way back from an operator to a parameter of StateTable. The scale in pe must be explicit,
// since 0 would mean "depends on the state". Factor is written only when a name is returned.
std::string FindParamEquiv(const TPertEquiv& pe, double& Factor, const TLinear* State) {
  if (pe.ScaleNum == 0) return std::string();
  for (const TPertEquiv& row : StateTable) {
    if (!SameOperator(row, pe)) continue;
    TPertEquiv r = row;
    SetPEScaleFactor(r, State);
    // A spin-orbit row on a state without spin or Lambda has no scale: no
    // parameter stands for the operator there.
    if (r.ScaleNum == 0 || r.ScaleDen == 0 || pe.ScaleDen == 0) return std::string();
    // Both scales are squares, so their ratio is one too, and the root is taken afterwards with
    // the sign kept. A record with scale 1, 1 that matches D (-1, 1) gives ratio -1 and Factor -1.
    const double ratio = (double(pe.ScaleNum) / pe.ScaleDen) / (double(r.ScaleNum) / r.ScaleDen);
    Factor = ratio < 0 ? -std::sqrt(-ratio) : std::sqrt(ratio);
    return std::string(row.Name);
  }
  return std::string();
}

} // namespace HundA

// ---------------------------------------------------------------------------
// Nodes from records

double TLinearPerturbation::SetFromPertEquiv(const HundA::TPertEquiv& pe) {
  // Copies the operator description but not the value: the returned scale must be multiplied by
  // the parameter and stored in pValue by the caller, as both ConvertParameter methods do.
  SetOperator(pe.Op);
  SetSetting(sn, pe.n);
  SetSetting(sNpower, pe.Npower);
  SetSetting(sSrank, pe.Srank);
  SetSetting(sScomp, pe.Scomp);
  SetSetting(sSymSelect, pe.SymSelect);
  SetSetting(sOmegaSelect, pe.OmegaSelect);
  // The scale of a spin-orbit row needs Lambda and S, so a linear ket state must be known before
  // this point. NewPerturbation has set its name by then.
  auto* ket = dynamic_cast<TLinear*>(Ket());
  if (!ket) ket = dynamic_cast<TLinear*>(KetState);
  if (!ket) throw Exception("TLinearPerturbation.SetFromPertEquiv: no linear ket state");
  std::unique_ptr<TExprNode> scale(HundA::PEScaleFactor(pe, ket));
  const std::string name(pe.Name);
  double v = scale->RealValue();
  int32_t i = 0;
  // The comment shows how the node follows from the parameter: "-D" for D with scale -1, "B" for B
  // with scale 1, otherwise the scale's text, a star and the name.
  if (Expr::SimplifiesToInt(i, {scale.get()}) && i == -1)
    SetComment("-" + name);
  else if (Expr::SimplifiesToInt(i, {scale.get()}) && i == 1)
    SetComment(name);
  else
    SetComment(scale->Text(true) + "*" + name);
  return v;
}

// Returns null, with the parameter untouched, when the name has no operator for this state.
TPerturbation* TLinear::ConvertParameter(int32_t Index, bool Zero) {
  HundA::TPertEquiv second;
  const HundA::TPertEquiv pe = HundA::FindPertEquiv(GetParameterNames(Index), this, &second);
  if (pe.Name.empty()) return nullptr;
  TLinearPerturbation* p = NewPerturbation(this);
  const double f = p->SetFromPertEquiv(pe);
  // The value is read before it may be zeroed below. D = 2e-6 becomes an operator value of -2e-6,
  // because its row has scale -1.
  p->SetParameter(TPerturbation::pValue, GetParameter(Index) * f);
  if (Zero) SetParameter(Index, 0);
  // No name in StateTable or DeltaTable has two rows, so the present tables do not reach this.
  if (!second.Name.empty()) throw Mixture::NotYet();
  return p;
}

// One parameter may become two nodes here. Both take the same value v, each times the scale of its
// own row, and the node made last is returned.
TPerturbation* TLinearNucleus::ConvertParameter(int32_t Index, bool Zero) {
  HundA::TPertEquiv second;
  const HundA::TPertEquiv pe = HundA::FindNucleusEquiv(GetParameterNames(Index), &second);
  if (pe.Name.empty()) return nullptr;
  TState* st = State();
  if (!st) return nullptr;
  const double v = GetParameter(Index);
  auto make = [&](const HundA::TPertEquiv& r, double& f) {
    TLinearPerturbation* p = NewPerturbation(st);
    // The operator belongs to the state, so the node has to say which of the state's nuclei it
    // acts on.
    p->SetSetting(TPerturbation::sNucleus, NucleusNumber(this));
    f = p->SetFromPertEquiv(r);
    p->SetParameter(TPerturbation::pValue, v * f);
    return p;
  };
  double f1 = 0, f2 = 0;
  TLinearPerturbation* p = make(pe, f1);
  if (!second.Name.empty()) {
    p = make(second, f2);
    // For c the scales are sqrt(1/9) = 1/3 and 1, so the ratio is 3 and the second node stores 3
    // relative to the node made just before it. The order of the two calls of make therefore
    // matters.
    const double ratio = f2 / f1;
    const int32_t k = int32_t(std::lround(ratio));
    p->SetSetting(TPerturbation::sScalePrev, k);
    // The ratio comes from rounded roots. Narrowing it to float drops the last digits, so that 3
    // is recognised as whole; a ratio that is not whole cannot be held by the integer setting.
    if (!MathSup::SameValue(double(float(ratio)), double(k))) throw Mixture::NotYet();
  }
  if (Zero) SetParameter(Index, 0);
  return p;
}
