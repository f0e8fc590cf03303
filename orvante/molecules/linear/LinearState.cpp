// The linear state node: its parameters and settings as the user and the
// project file see them, the fix-up that decides the order of the spin
// components and the estimated term value, and the automatic choice of a
// spherical moment's component between two linear states.
#include <climits>
#include <cmath>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/QuantumNumber.h"
#include "utils/xml/ovDOM.h"

// Holds the parameters and settings of a linear state, turns them into text and back, and derives
// from them what the calculation needs. Reading and editing fill the settings; FixupProperties
// then checks them, compares two diagonal matrix elements to see whether the spin components are
// inverted, and estimates the lowest term value. The display functions show that derived order, so
// their text is as recent as the last fix-up. AllowedSphericalComponent uses the Lambda and S of
// two states to pick the component of a moment. Lambda, S and Omega are doubled throughout.
ORV_CLASS_INFO(
    TLinear, ",gerade=True,OmegaSelect=all", Props::Parameter("B", pB), Props::Parameter("A", pA),
    Props::Parameter("LambdaSS", pLambdaSS), Props::Parameter("o", po),
    Props::Parameter("theta", ptheta), Props::Parameter("gamma", pgamma), Props::Parameter("p", pp),
    Props::Parameter("q", pq), Props::Parameter("D", pD), Props::Parameter("H", pH),
    Props::Parameter("L", pL), Props::Parameter("M", pM), Props::Parameter("PP", pPP),
    Props::Parameter("LambdaD", pLambdaD), Props::Parameter("LambdaH", pLambdaH),
    Props::Parameter("oD", poD), Props::Parameter("oH", poH), Props::Parameter("oL", poL),
    Props::Parameter("pD", ppD), Props::Parameter("pH", ppH), Props::Parameter("pL", ppL),
    Props::Parameter("qD", pqD), Props::Parameter("qH", pqH), Props::Parameter("qL", pqL),
    Props::Parameter("gammaD", pgammaD), Props::Parameter("gammaH", pgammaH),
    Props::Parameter("gammaL", pgammaL), Props::Parameter("AD", pAD), Props::Parameter("AH", pAH),
    Props::Parameter("AL", pAL), Props::Parameter("AM", pAM), Props::Parameter("eta", peta),
    Props::Parameter("gammaS", pgammaS), Props::Setting("Lambda", sLambda),
    Props::Flag("gerade", sgerade), Props::Setting("OmegaSelect", sOmegaSelect),
    Props::EnumSetting("OmegaOrder", sOmegaOrder, HundA::OmegaOrderInfo))

namespace {

// Indexed by parameter number minus pB, so a new parameter between pB and pgammaS needs its text
// at the same place here.
const char* const ParameterHelp[] = {
    "Rotational constant.",
    "Spin-orbit coupling constant.",
    "Spin - spin coupling constant (=1.5*epsilon).",
    "Spin-spin coupling constant giving lambda doubling for Omega = 0 states.",
    "Higher Order Spin-Spin interaction (S>=2 only).",
    "Spin rotation coupling constant.",
    "Lambda doubling constant.",
    "Lambda doubling constant.",
    "Quartic centrifugal distortion.",
    "Sextic centrifugal distortion.",
    "J^8  centrifugal distortion.",
    "J^10  centrifugal distortion.",
    "J^12 centrifugal distortion. (Not P to avoid confusion with p.)",
    "Centrifugal Distortion of Lambda.",
    "J^4 Centrifugal Distortion of Lambda.",
    "Centrifugal distortion of o.",
    "J^4 Centrifugal distortion of o.",
    "J^6 Centrifugal distortion of o.",
    "Centrifugal distortion of p.",
    "J^6 Centrifugal distortion of p.",
    "J^8 Centrifugal distortion of p.",
    "Centrifugal distortion of q.",
    "J^6 Centrifugal distortion of q.",
    "J^8 Centrifugal distortion of q.",
    "Centrifugal distortion of gamma.",
    "J^6 Centrifugal distortion of gamma.",
    "J^8 Centrifugal distortion of gamma.",
    "Centrifugal distortion of A.",
    "J^4 Centrifugal distortion of A.",
    "J^6 Centrifugal distortion of A.",
    "J^8 Centrifugal distortion of A.",
    "Additional spin orbit term for quartet and higher states",
    "Additional spin rotation term for quartet and higher states"};

// Indexed by setting number minus sLambda, in the order Lambda, gerade, OmegaSelect, OmegaOrder.
const char* const SettingHelp[] = {
    "Electronic angular momentum - use Sigma-, Sigma+, Pi, Delta, Phi, Gamma, H, I or a "
    "numerical value",
    "True for gerade (g) states, false for ungerade (u) states; ignored if molecule is not "
    "symmetric.",
    "Omega Selection in basis.",
    "Override order of components in assigning Omega and N quantum numbers."};

// Names of the Lambda values from -1 (Sigma-) on; an empty name is a number.
const char* const LambdaNames[] = {"Sigma-", "Sigma+", "", "Pi", "", "Delta", "",     "Phi",
                                   "",       "Gamma",  "", "H",  "", "I",     nullptr};
// Counts the names without the closing null, so loops up to this limit can look at the first
// character of each entry.
constexpr int32_t NLambdaNames = 14;

// Turns the numeric-against-symbolic check off for a scope, whatever way
// the scope is left.
class TExprCheckingOff {
public:
  // Taking the old value and clearing the flag in one exchange lets scopes nest: an inner one
  // saves false and puts false back. Copying is forbidden so that the value is restored once.
  TExprCheckingOff() : m_saved(MatrixElements::ExprChecking.exchange(false)) {}
  ~TExprCheckingOff() { MatrixElements::ExprChecking.store(m_saved); }
  TExprCheckingOff(const TExprCheckingOff&) = delete;
  TExprCheckingOff& operator=(const TExprCheckingOff&) = delete;

private:
  bool m_saved;
};

} // namespace

TLinear::TLinear(TMNode* owner) : TState(owner) {
  m_molecule = ClassCast<TLinearMolecule>(MoleculeNode);
}

TLinearMolecule* TLinear::Molecule() const {
  // The pointer kept from the last cast is used while MoleculeNode is still the same node;
  // otherwise the cast is done afresh. The kept pointer itself is renewed in FixupProperties.
  if (m_molecule && m_molecule == MoleculeNode) return m_molecule;
  return ClassCast<TLinearMolecule>(MoleculeNode);
}

void TLinear::AdjustDefaults() {
  TState::AdjustDefaults();
  // A B of exactly 0 counts as not yet given; a value already present is kept.
  if (GetParameter(pB) == 0) SetParameter(pB, DefaultRotationalConstant());
  if (TMNode* m = Owner()) {
    int32_t states = 0;
    TLinear* first = nullptr;
    for (int32_t i = 0; i < m->Count(); ++i)
      if (auto* s = ClassCast<TLinear>(m->GetItem(i))) {
        ++states;
        if (s != this && !first) first = s;
      }
    // A new state takes g or u from the first other linear state of the manifold. When it is the
    // only one, the class default stays.
    if (states > 1 && first) SetFlag(sgerade, first->Gerade());
  }
}

int32_t TLinear::ReadProperties(TDOMElement* element, bool reportUnread) {
  // Older files chose the parity with their own attribute; it is taken off
  // first so that the reader does not report it as unknown.
  std::string paritySelect;
  const bool old = element->GetAttributeNode("ParitySelect") != nullptr;
  if (old) {
    paritySelect = element->GetAttribute("ParitySelect");
    element->RemoveAttribute("ParitySelect");
  }
  TState::ReadProperties(element, false);
  if (old) {
    // e and f are stored as 0 and 1. This comes after the general read, so the older attribute has
    // the last word, and any other word than these or "all" ends in an exception.
    if (paritySelect == "e_only")
      SetSetting(sRveSelect, 0);
    else if (paritySelect == "f_only")
      SetSetting(sRveSelect, 1);
    else if (paritySelect != "all")
      throw EReportException("Bad ParitySelect in " + GetName() + ": " + paritySelect);
  }
  return reportUnread ? NUnreadProperties(element) : 0;
}

std::string TLinear::HelpOnParameter(int32_t i) const {
  if (i >= pB && i <= pgammaS) return ParameterHelp[i - pB];
  return TState::HelpOnParameter(i);
}

std::string TLinear::HelpOnSetting(int32_t i) const {
  if (i >= sLambda && i <= sOmegaOrder) {
    std::string s = SettingHelp[i - sLambda];
    // For the automatic choice the help starts with the order that was actually found, as
    // SettingToPrettyStr words it.
    if (i == sOmegaOrder && GetOmegaOrder() == HundA::TOmegaOrder::Auto)
      s = SettingToPrettyStr(i) + " with current parameters. " + s;
    return s;
  }
  return TState::HelpOnSetting(i);
}

MNodeColour::TValueNameList TLinear::GetSettingsNames(int32_t i, int32_t& first) const {
  if (i == sLambda) {
    // The first name stands for the value -1, so entry k of the list means k - 1.
    first = -1;
    return LambdaNames;
  }
  return TState::GetSettingsNames(i, first);
}

std::string TLinear::SettingToStr(int32_t i) const {
  const int32_t v = GetSetting(i);
  if (i == sLambda) {
    // The index is v + 1: the value 2 finds entry 3, "Pi". An odd value such as 1 meets an empty
    // name and is printed as a number, as is a value above 12, the last one with a name.
    if (v >= -1 && v + 1 < NLambdaNames && LambdaNames[v + 1][0] != 0) return LambdaNames[v + 1];
    return IntToStr(v);
  }
  if (i == sOmegaSelect && v <= AllOmegas) return "all";
  return TState::SettingToStr(i);
}

void TLinear::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i == sLambda) {
    // Empty names are skipped so that empty text cannot match one of them. "Delta" is entry 5 and
    // stores 4; text that matches no name must be a number, taken as the doubled value.
    for (int32_t k = 0; k < NLambdaNames; ++k)
      if (LambdaNames[k][0] != 0 && SameText(LambdaNames[k], text)) {
        SetSetting(i, k - 1);
        return;
      }
    SetSetting(i, StrToInt(text));
    return;
  }
  if (i == sOmegaSelect && text == "all") {
    SetSetting(i, AllOmegas);
    return;
  }
  TState::SetSettingFromStr(i, text);
}

// An empty result marks a setting with nothing to tell: g or u in a molecule without a centre of
// symmetry, or an Omega selection of all.
std::string TLinear::SettingToPrettyStr(int32_t i) const {
  if (i == sLambda) return SettingToStr(i);
  if (i == sgerade) {
    const TLinearMolecule* m = Molecule();
    if (!m || !m->Symmetric()) return std::string();
  }
  if (i == sOmegaSelect && OmegaSelect() <= AllOmegas) return std::string();
  std::string s = TState::SettingToPrettyStr(i);
  if (i == sOmegaOrder && GetOmegaOrder() == HundA::TOmegaOrder::Auto)
    s += std::string(" => ") + (Inverted ? "Inverted" : "Regular");
  return s;
}

std::string TLinear::MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                       bool Symmetrized) {
  // Signature: Lambda, Omega of the bra, Lambda, Omega of the ket, Delta J,
  // then the hyperfine changes.
  const TIntegerArray& g = Element.Signature;
  auto q = [this](int32_t v) { return TMixtureMNode::QuantumNumberToStr(MixtureNode, v); };
  // Without the five leading entries there are no quantum numbers to print, so just the operator
  // name appears between the bars.
  if (g.size() < 5)
    return MatrixElements::ShowElementPhases(Element, "<|" + Name + "|>", Symmetrized);
  // The elements are functions of the ket's J: the offset and the changes
  // of the intermediate F_k (with two nuclei or more; the total F never
  // changes) belong to the bra.
  std::string bra = "J";
  const int32_t dJ = g[4];
  if (dJ > 0) bra += "+" + IntToStr(dJ);
  if (dJ < 0) bra += IntToStr(dJ);
  // The loop stops one short of the end to leave out the total F. In a signature of seven entries
  // k = 5 is F1, and a change of -1 prints as ",F1-1"; a change of 0 is not shown.
  for (size_t k = 5; k + 1 < g.size(); ++k)
    if (const int32_t v = g[k]; v != 0)
      bra += ",F" + IntToStr(int32_t(k) - 4) + (v > 0 ? "+" : "") + IntToStr(v);
  return MatrixElements::ShowElementPhases(Element,
                                           "<" + q(g[0]) + "," + q(g[1]) + "," + bra + "|" + Name +
                                               "|" + q(g[2]) + "," + q(g[3]) + ",J>",
                                           Symmetrized);
}

std::unique_ptr<Exception> TLinear::FixupProperties() {
  // The evaluator and this thread's variables are prepared first, because matrix elements are
  // evaluated further down.
  HundA::MakeNrnEvaluator();
  if (TVariableList* l = HundA::VList()) l->CheckThreadVars();
  if (auto e = TState::FixupProperties()) return e;
  m_molecule = ClassCast<TLinearMolecule>(MoleculeNode);
  const int32_t S = this->S(), L = Lambda(), select = OmegaSelect();
  // The spin's tables are sized from S: a negative one would be read before
  // their start.
  if (S < 0) return std::make_unique<EReportException>(ReportException("S is negative in "));
  // Lambda is even in doubled units, so Omega must be odd or even together with S. For S = 1 a
  // selection of 3 is accepted (3 + 1 is even) and 2 is refused.
  if (select > AllOmegas && ((select + S) & 1) != 0)
    return std::make_unique<EReportException>(ReportException("OmegaSelect invalid for "));
  try {
    // The diagonal element of one Omega at a J where every component
    // exists, perturbations of the state with itself included. The
    // function belongs to this call.
    std::unique_ptr<TLinearBasisState> basis;
    // The basis state is built on the first call and kept, and later calls change just Omega. Both
    // calls of a branch must therefore pass the same J, as they do below.
    auto BS = [&](int32_t J, int32_t Omega) {
      TExprCheckingOff off;
      if (!basis) {
        basis = std::make_unique<TLinearBasisState>(nullptr, J, 0, 0);
        basis->State = this;
        basis->J = J;
        basis->N = J;
        basis->S = S;
      }
      basis->Omega = Omega;
      double e = MatrixElement(basis.get(), basis.get(), TMatElemType::meHrot).Re;
      if (TManifold* m = Manifold())
        for (TPerturbation* p : m->Perturbations)
          if (p->Connects(this, this))
            e += p->MatrixElement(basis.get(), basis.get(), TMatElemType::meHrot).Re;
      return e;
    };
    double E1, E2;
    if (S == 0) {
      E1 = BS(L, L);
      // A singlet has one component. The second energy is made up, and higher, so that the
      // automatic order comes out as regular.
      E2 = E1 + 10000.0;
    } else if (GetSetting(sLambda) > 0) {
      // J = Lambda + S is the lowest J at which the highest Omega exists. For a doublet Pi state J
      // is 3 and the energies of Omega 1 and 3 are compared.
      E1 = BS(L + S, L - S);
      E2 = BS(L + S, L + S);
    } else {
      // A Sigma state has no spin-orbit ladder from L - S to L + S, so the smallest projection of
      // S is compared with the largest.
      E1 = BS(S, QuantumNumber::SmallestProjection(S));
      E2 = BS(S, S);
    }
    const HundA::TOmegaOrder order = GetOmegaOrder();
    // The test is strict, so equal energies count as regular. An order set by the user overrides
    // the energies.
    Inverted = order == HundA::TOmegaOrder::Auto ? E2 < E1 : order == HundA::TOmegaOrder::Inverted;

    double lowest = 1e300;
    const double origin = GetParameter(pOrigin), A = GetParameter(pA),
                 lambda = GetParameter(pLambdaSS);
    for (int32_t sg = -S; sg <= S; sg += 2) {
      if (select > AllOmegas && L + sg != select) continue;
      // Spin-orbit and spin-spin terms for Sigma = sg / 2; the divisions by 4 undo the doubling of
      // two factors. For a doublet Pi state with A = 100 and no LambdaSS, sg = -1 gives origin -
      // 50 and sg = 1 gives origin + 50, so the estimate is origin - 50.
      const double v =
          origin + A * L * sg / 4.0 + lambda * (2.0 / 3.0) * (3.0 * sg * sg - S * (S + 2.0)) / 4.0;
      lowest = std::min(lowest, v);
    }
    // If the Omega selection fits no component, lowest was never changed and the plain origin is
    // used.
    EstimatedOrigin = lowest < 1e300 ? lowest : origin;
  } catch (const Exception& e) {
    return std::make_unique<Exception>(e.Message);
  } catch (const std::exception& e) {
    return std::make_unique<Exception>(e.what());
  }
  // Set afresh at each fix-up, since the nuclei or the symmetry may have changed. It is taken back
  // for a symmetric molecule when the state has Lambda or spin and a nucleus is marked AsNext.
  StrictSymmetryCheck = true;
  const TLinearMolecule* m = Molecule();
  if (m && m->Symmetric() && (GetSetting(sLambda) > 0 || S > 0))
    for (const TNuclearInfo& n : m->NuclearInfo)
      if (n.AsNext) StrictSymmetryCheck = false;
  return nullptr;
}

// Component is written on success alone; on an error the caller's value stays. The checks run from
// the general to the particular, so the message names the first reason met. Another kind of state
// is left to the base class.
std::unique_ptr<Exception> TLinear::AllowedSphericalComponent(TTransitionMoment* Moment,
                                                              TState* Other, int32_t& Component) {
  auto* ket = ClassCast<TLinear>(Other);
  if (!ket) return TState::AllowedSphericalComponent(Moment, Other, Component);
  auto fail = [Moment](const std::string& text) {
    return std::make_unique<EReportException>(Moment->ReportException(text));
  };
  if (S() != ket->S()) return fail("Spin forbidden transition - component must be specified for ");
  if (ClassCast<TMagneticTransitionMoment>(Moment))
    return fail("Auto not implemented for magnetic dipole transitions for ");
  auto* sph = ClassCast<TSphericalTransitionMoment>(Moment);
  const int32_t setComponent =
      sph ? sph->GetSetting(TSphericalTransitionMoment::sComponent) : Moment->Component;
  const int32_t rank = sph ? sph->GetSetting(TSphericalTransitionMoment::sRank) : Moment->Rank;
  const int32_t lb = GetSetting(sLambda), lk = ket->GetSetting(sLambda);
  // The two values are -1 and 0 exactly when one state is Sigma- and the other Sigma+. A component
  // set above 2 skips this test.
  if (setComponent <= 2 && std::min(lb, lk) < 0 && std::max(lb, lk) == 0)
    return fail("Sigma+ to Sigma- transitions are forbidden for ");
  // Sigma- is raised from -1 to 0 first, as its Lambda is 0. Sigma to Pi gives c = 2, which a
  // moment of rank 1, held as 2, can just reach.
  const int32_t c = std::abs(std::max(lb, 0) - std::max(lk, 0));
  if (rank < c) return fail("Transition is forbidden - too large a change in lambda for ");
  // Lambda can also change between opposite signs, by the sum of the two sizes. Pi to Pi has c = 0
  // and sum = 4: a rank held as 2 cannot reach 4, so 0 is chosen, but a rank held as 4 reaches
  // both and the user must decide. With a Sigma state sum equals c and there is no second choice.
  const int32_t sum = std::max(lb, 0) + std::max(lk, 0);
  if (sum != c && rank >= sum)
    return fail("More than one possible component for an allowed transition - please set "
                "component for ");
  Component = c;
  return nullptr;
}
