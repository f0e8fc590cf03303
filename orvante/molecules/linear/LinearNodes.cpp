// The perturbation and intensity-perturbation nodes of linear molecules:
// their settings and texts, the operator shown in the tree, the fix-up
// checks and the conversions of older files.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/xml/ovDOM.h"

// Describes the perturbation, intensity-perturbation and nucleus nodes of linear molecules: how
// they are named, checked, read from a project and shown as matrix elements. Settings arrive
// through SetSetting or ReadProperties, which also turns older forms into present operators, and
// FixupProperties then refuses combinations that make no sense. A nucleus read from an older file
// can add perturbation nodes to the manifold two levels above it. Powers and ranks are partly held
// doubled, so the PairName functions halve some of them before printing.
ORV_CLASS_INFO(TLinearPerturbation, ",OmegaSelect=all,n=1",
               Props::EnumSetting("Op", sOp, HundA::LinearOperatorInfo), Props::Setting("n", sn),
               Props::Setting("Npower", sNpower), Props::Setting("OmegaSelect", sOmegaSelect),
               Props::Setting("Srank", sSrank), Props::Setting("Scomp", sScomp))
ORV_CLASS_INFO(TLinearIntensityPerturbation, "", Props::Setting("JPower", sJPower),
               Props::Setting("zPower", szPower), Props::Setting("pPower", spPower),
               Props::Flag("AntiSym", sAntiSym))

namespace {

// Covers the four settings from sOp to sOmegaSelect in that order; HelpOnSetting leaves Srank and
// Scomp to the base class.
const char* const PerturbationHelp[] = {"Perturbation type.", "Power of operator in perturbation.",
                                        // The text is the system's own, spelling included.
                                        "Power of N (for centrifugal distrtion of perturbation).",
                                        "Omega Selection."};

const char* const IntensityHelp[] = {"Twice power of J(J+1)", "Power of Jz", "Power of J+-",
                                     "Use Dipole Op - Op Dipole if true"};

// "" for power 0, x for 1, x followed by the power otherwise.
std::string Show(const std::string& x, int32_t p) {
  if (p == 0) return "";
  if (p == 1) return x;
  // A negative power keeps its sign, so Show("S+", -1) gives "S+-1".
  return x + IntToStr(p);
}

// The same with a caret before the power.
std::string ShowPower(const std::string& x, int32_t p) {
  if (p == 0) return "";
  if (p == 1) return x;
  return x + "^" + IntToStr(p);
}

} // namespace

void TLinearPerturbation::SetOperator(HundA::TLinearOperator Op) {
  SetSetting(sOp, int32_t(Op));
}

void TLinearPerturbation::SetSetting(int32_t i, int32_t value) {
  TPerturbation::SetSetting(i, value);
  // NuclearRank is a doubled copy of a fact about the operator and must follow it. FixupProperties
  // works it out again, so it is right even if the operator was stored by another route.
  if (i == sOp) NuclearRank = 2 * HundA::NuclearOperatorRank(GetOperator());
}

std::string TLinearPerturbation::HelpOnSetting(int32_t i) const {
  if (i >= sOp && i <= sOmegaSelect) return PerturbationHelp[i - sOp];
  return TPerturbation::HelpOnSetting(i);
}

std::string TLinearPerturbation::SettingToStr(int32_t i) const {
  // Any value at or below AllOmegas means no selection. The word "all" is the one that
  // SetSettingFromStr turns back into AllOmegas.
  if (i == sOmegaSelect && GetSetting(i) <= AllOmegas) return "all";
  return TPerturbation::SettingToStr(i);
}

void TLinearPerturbation::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i == sOmegaSelect && text == "all")
    SetSetting(i, AllOmegas);
  else
    TPerturbation::SetSettingFromStr(i, text);
}

std::string TLinearPerturbation::PairName() const {
  using Op = HundA::TLinearOperator;
  const int32_t n = GetSetting(sn), scomp = GetSetting(sScomp), srank = GetSetting(sSrank);
  const int32_t npower = GetSetting(sNpower);
  std::string r;
  switch (GetOperator()) {
  case Op::LS:
    r = "LS";
    break;
  case Op::Luncouple:
    // Scomp moves powers from J+ to S+. With n = 2 and Scomp = -2, J+ has power 2 - 1 = 1 and L-
    // has 2, and the Scomp step below adds S+, which gives "J+L-2S+".
    r = Show("J+", n + scomp / 2) + Show("L-", n);
    break;
  case Op::Suncouple:
    r = Show("J+", n) + Show("S-", n);
    break;
  case Op::Homog:
    // Here n counts twice the power of J(J+1): n = 2 prints "J(J+1)" and n = 4 prints "J(J+1)2".
    r = Show("J(J+1)", n / 2);
    break;
  case Op::NS:
    r = "N.S";
    break;
  case Op::RS:
    r = "R.S";
    break;
  case Op::LNuncouple:
    r = Show("N+", n + scomp / 2) + Show("L-", n);
    break;
  case Op::aL:
    r = n == 0 ? "IzLz" : "I-L+";
    break;
  case Op::bF:
    r = n == 0 ? "bF" : "bF" + IntToStr(n);
    break;
  case Op::cd:
    r = "C" + IntToStr(n);
    break;
  case Op::e:
    r = "e";
    break;
  case Op::eQq1:
    r = "eQq1";
    break;
  case Op::eQq:
    r = "eQq" + IntToStr(n);
    break;
  case Op::IJ:
    r = Show("L+", n) + "IJ";
    break;
  }
  const TMolecule* mol = nullptr;
  // The molecule is the owner of the manifold. For a node outside such a tree mol stays null, and
  // a nucleus is then shown by number instead of by name.
  if (const TMNode* man = Owner()) mol = dynamic_cast<const TMolecule*>(man->Owner());
  const TMixtureMNode* mix = mol;
  // With no rank given, a component is shown as a power of S+ with the sign turned: Scomp = -4
  // gives "S+2". With a rank it is shown as a tensor component instead.
  if (srank <= 0 && scomp != 0) r += Show("S+", -scomp / 2);
  if (srank > 0)
    r += "T^" + TMixtureMNode::QuantumNumberToStr(mix, srank) + "_" +
         TMixtureMNode::QuantumNumberToStr(mix, scomp) + "(S)";
  // The sign of Npower chooses the operator: 2 prints "N^2" and -2 prints "J^2".
  if (npower > 0) r += "N^" + IntToStr(npower);
  if (npower < 0) r += "J^" + IntToStr(-npower);
  const int32_t sym = SymSelect();
  if (sym >= 0) r += sym == 0 ? "e" : "f";
  const int32_t om = GetSetting(sOmegaSelect);
  if (om > AllOmegas) r += " Om=" + TMixtureMNode::QuantumNumberToStr(mix, om);
  const int32_t nucleus = NucleusSetting();
  // Nuclei are numbered from 1, and 0 or less means none. Both the count and the list size are
  // tested, as the list may not match the count; a number out of range prints as "_Nucleus3", for
  // example.
  if (nucleus > 0) {
    if (mol && nucleus <= mol->NNuclei() && size_t(nucleus) <= mol->NuclearInfo.size())
      r += "_" + mol->NuclearInfo[size_t(nucleus - 1)].Name;
    else
      r += "_Nucleus" + IntToStr(nucleus);
  }
  return r;
}

std::unique_ptr<Exception> TLinearPerturbation::FixupProperties() {
  NuclearRank = 2 * HundA::NuclearOperatorRank(GetOperator());
  if (auto e = TPerturbation::FixupProperties()) return e;
  using Op = HundA::TLinearOperator;
  const Op op = GetOperator();
  // A spin rank or component has a meaning just for the three uncoupling operators.
  if ((GetSetting(sSrank) != 0 || GetSetting(sScomp) != 0) && op != Op::Luncouple &&
      op != Op::Suncouple && op != Op::LNuncouple)
    return std::make_unique<Exception>("Srank/Scomp can't be used with " +
                                       std::string(HundA::LinearOperatorNames[size_t(op)]));
  // Relies on the order of the operator enum, in which aL starts the ones that need a nucleus. A
  // new operator must be placed on the proper side of aL.
  if (op >= Op::aL && NucleusSetting() < 1)
    return std::make_unique<EReportException>(ReportException("Nuclear spin not specified in "));
  return nullptr;
}

int32_t TLinearPerturbation::ReadProperties(TDOMElement* element, bool reportUnread) {
  // Op is fetched as text before the general read, because the older name "eQq1" has to be
  // recognised and replaced below.
  const std::string op = MNode::ReadValue(element, "Op", "", std::string_view(), true);
  std::string paritySelect;
  const bool oldParity = element->GetAttributeNode("ParitySelect") != nullptr;
  if (oldParity) {
    paritySelect = element->GetAttribute("ParitySelect");
    // Removed so that it does not count as unread at the end of the function.
    element->RemoveAttribute("ParitySelect");
  }
  TMNodePair::ReadProperties(element, false);
  if (op == "eQq1") {
    // Older files had a rank-1 form of the quadrupole operator.
    SetOperator(HundA::TLinearOperator::eQq);
    SetSetting(sn, 1);
    // Must follow the general read, which supplies the value. The change of form costs a factor of
    // -sqrt(2/3): a stored 3 becomes about -2.449.
    SetParameter(pValue, -GetParameter(pValue) * std::sqrt(2.0 / 3.0));
  } else if (!op.empty()) {
    SetSettingFromStr(sOp, op);
  }
  // Applied after the general read, so the older attribute wins over a SymSelect found there.
  // "all" leaves the setting as it is, and an unknown word stops the read.
  if (oldParity) {
    if (paritySelect == "e_only")
      SetSetting(sSymSelect, 0);
    else if (paritySelect == "f_only")
      SetSetting(sSymSelect, 1);
    else if (paritySelect != "all")
      throw EReportException("Bad ParitySelect in " + GetName() + ": " + paritySelect);
  }
  // In older files aL carried no n of its own. With n = 1 PairName shows it as "I-L+" instead of
  // "IzLz".
  if (ReadVersion() < 8000217 && GetOperator() == HundA::TLinearOperator::aL) SetSetting(sn, 1);
  return reportUnread ? NUnreadProperties(element) : 0;
}

void TLinearIntensityPerturbation::Constructed() {
  // The node takes its bra and ket names from the moment that owns it, before the base class
  // completes the construction. An error in setting them is dropped on purpose.
  if (auto* m = dynamic_cast<TTransitionMoment*>(Owner()))
    (void)SetBraKetNameE(m->BraName(), m->KetName(), nullptr);
  TPerturbation::Constructed();
}

// Names are looked up where the owning moment looks up its own, so both refer to the same pair of
// states. KetOwner does the same for the other side.
TMNode* TLinearIntensityPerturbation::BraOwner() const {
  auto* m = dynamic_cast<TTransitionMoment*>(Owner());
  return m ? m->BraOwner() : TPerturbation::BraOwner();
}

TMNode* TLinearIntensityPerturbation::KetOwner() const {
  auto* m = dynamic_cast<TTransitionMoment*>(Owner());
  return m ? m->KetOwner() : TPerturbation::KetOwner();
}

std::string TLinearIntensityPerturbation::HelpOnSetting(int32_t i) const {
  if (i >= sJPower && i <= sAntiSym) return IntensityHelp[i - sJPower];
  return TPerturbation::HelpOnSetting(i);
}

std::string TLinearIntensityPerturbation::PairName() const {
  // Powers of 0 leave nothing, but the sign is printed in each case: JPower 2 and zPower 1 give
  // "J^2Jz+", and no powers at all give "+".
  return ShowPower("J", GetSetting(sJPower)) + ShowPower("Jz", GetSetting(szPower)) +
         ShowPower("J+-", GetSetting(spPower)) + (GetFlag(sAntiSym) ? "-" : "+");
}

int32_t TLinearNucleus::ReadProperties(TDOMElement* element, bool reportUnread) {
  TMNode* state = Owner();
  TMNode* manifold = state ? state->Owner() : nullptr;
  // Turns one older nucleus parameter into a perturbation of the state with itself, with an N^2
  // dependence. Nothing happens if the value is absent or the nucleus is not inside a manifold.
  auto convert = [&](const char* name, int32_t n, double factor) {
    if (!element || !manifold || !FindFloatableValue(element, name)) return;
    // Counts the nuclei with spin that stand before this one in the state. The setting starts at
    // 1, so the second such nucleus has position 1 and is stored as 2.
    int32_t position = 0;
    for (int32_t i = 0; i < state->Count() && state->GetItem(i) != this; ++i)
      if (dynamic_cast<TNucleusWithSpin*>(state->GetItem(i))) ++position;
    auto* p = TMNode::New<TLinearPerturbation>(manifold);
    (void)p->SetBraKetNameE(state->GetName(), state->GetName(), nullptr);
    p->SetSetting(TPerturbation::sNucleus, position + 1);
    p->SetOperator(HundA::TLinearOperator::eQq);
    p->SetSetting(TLinearPerturbation::sn, n);
    p->SetSetting(TLinearPerturbation::sNpower, 2);
    p->ReadFloatableValue(element, TPerturbation::pValue, name, "0");
    p->SetParameter(TPerturbation::pValue, p->GetParameter(TPerturbation::pValue) * factor);
    // The uncertainty and the step scale with the size of the factor: a
    // negative one would give them a meaningless sign.
    const double sd = p->GetStdDev(TPerturbation::pValue);
    if (sd > 0) p->SetStdDev(TPerturbation::pValue, sd * std::fabs(factor));
    const double inc = p->GetIncrement(TPerturbation::pValue);
    if (inc > 0) p->SetIncrement(TPerturbation::pValue, inc * std::fabs(factor));
  };
  // Runs before the base reader, which does the counting of unread properties. An eQq2J of 0.5
  // becomes an eQq term with n = 2 and value -1.
  convert("eQq0J", 0, 2);
  convert("eQq2J", 2, -2);
  return TNucleusWithSpin::ReadProperties(element, reportUnread);
}

TMatrixElements TLinearNucleus::SymbolicRotationalMatrixElement(int32_t i, int32_t Rank) {
  HundA::TPertEquiv second;
  HundA::TPertEquiv pe = HundA::FindNucleusEquiv(GetParameterNames(i), &second);
  // A parameter without an equivalent operator is left to the base class. Some parameters need two
  // operators, and the second then comes back with a name of its own.
  if (pe.Name.empty()) return TNucleusWithSpin::SymbolicRotationalMatrixElement(i, Rank);
  auto* st = dynamic_cast<TLinear*>(State());
  if (!st) throw EInvalidCast("Invalid class typecast");
  pe.OmegaSelect = st->OmegaSelect();
  TMatrixElements list =
      HundA::SymbolicRotationalMatrixElement(pe, st->Molecule(), st, Rank, this, st);
  if (!second.Name.empty()) {
    second.OmegaSelect = st->OmegaSelect();
    TMatrixElements more =
        HundA::SymbolicRotationalMatrixElement(second, st->Molecule(), st, Rank, this, st);
    MatrixElements::MergeElements(list, more, 1, false, false);
    // The elements of the second operator have been merged into list by now, so their separate
    // list is given up.
    MatrixElements::DiscardMatrixElements(more);
  }
  // The Hamiltonian leaves out the changes of J beyond MaxDJ; so must the
  // elements that stand for it.
  if (const int32_t maxDJ = MaxDJ(); maxDJ >= 0) {
    std::erase_if(list, [maxDJ](const TMatrixElement& e) {
      // Entry 4 of the signature is the change of J in whole units while MaxDJ is doubled, so with
      // maxDJ = 2 a change of 2 (4 > 2) is removed and a change of 1 stays. A negative MaxDJ sets
      // no limit, and shorter signatures are kept.
      return e.Signature.size() > 4 && 2 * std::abs(e.Signature[4]) > maxDJ;
    });
  }
  return list;
}
