// Each symmetric-top state parameter as the coefficient of one or two general
// operators: the table, the lookups the importers use, and the conversion of
// a state's parameters into explicit perturbation nodes.
#include <cmath>

#include "orvante/molecules/symtop/SymT.h"

namespace {

using SymT::TPertEquiv;

// Name, JPower, zPower, pPower, lPower, lChange, SPower, SzPower, SpPower,
// NSPower, Scale4. A name on two rows stands for the sum of both operators.
// The state's effective spin-orbit term multiplies by the doubled l, so the
// aeff operator l Sz enters twice (Scale4 8): conversion, symbolic element
// and Hamiltonian then agree.
constexpr TPertEquiv EQUIVS[] = {
    {"Origin", 0, 0, 0, 0, 0, 0, 0, 0, 0, 4},  {"B", 2, 0, 0, 0, 0, 0, 0, 0, 0, 4},
    {"B", 0, 2, 0, 0, 0, 0, 0, 0, 0, -4},      {"C", 0, 2, 0, 0, 0, 0, 0, 0, 0, 4},
    {"DJ", 4, 0, 0, 0, 0, 0, 0, 0, 0, -4},     {"DJK", 2, 2, 0, 0, 0, 0, 0, 0, 0, -4},
    {"DK", 0, 4, 0, 0, 0, 0, 0, 0, 0, -4},     {"HJ", 6, 0, 0, 0, 0, 0, 0, 0, 0, 4},
    {"HJK", 4, 2, 0, 0, 0, 0, 0, 0, 0, 4},     {"HKJ", 2, 4, 0, 0, 0, 0, 0, 0, 0, 4},
    {"HK", 0, 6, 0, 0, 0, 0, 0, 0, 0, 4},      {"LJ", 8, 0, 0, 0, 0, 0, 0, 0, 0, 4},
    {"LJJK", 6, 2, 0, 0, 0, 0, 0, 0, 0, 4},    {"LJK", 4, 4, 0, 0, 0, 0, 0, 0, 0, 4},
    {"LKKJ", 2, 6, 0, 0, 0, 0, 0, 0, 0, 4},    {"LK", 0, 8, 0, 0, 0, 0, 0, 0, 0, 4},
    {"zeta", 0, 1, 0, 1, 0, 0, 0, 0, 0, -8},   {"etaJ", 2, 1, 0, 1, 0, 0, 0, 0, 0, 4},
    {"etaK", 0, 3, 0, 1, 0, 0, 0, 0, 0, 4},    {"qplus", 0, 0, 2, 0, 2, 0, 0, 0, 0, 2},
    {"DqJ", 2, 0, 2, 0, 2, 0, 0, 0, 0, 2},     {"DqK", 0, 2, 2, 0, 2, 0, 0, 0, 0, 2},
    {"qminus", 0, 0, 2, 0, -2, 0, 0, 0, 0, 2}, {"r", 0, 1, 1, 0, -2, 0, 0, 0, 0, 4},
    {"DrJ", 2, 1, 1, 0, -2, 0, 0, 0, 0, 4},    {"DrK", 0, -3, 1, 0, -2, 0, 0, 0, 0, 4},
    {"ebb", 0, 0, 1, 0, 0, 0, 0, -1, 0, 1},    {"ecc", 0, 1, 0, 0, 0, 0, 1, 0, 0, 2},
    {"DsN", 2, 0, 0, 0, 0, 0, 0, 0, 1, 4},     {"DsNK", 2, 1, 0, 0, 0, 0, 1, 0, 0, 2},
    {"DsKN", 0, 2, 0, 0, 0, 0, 0, 0, 1, 4},    {"DsK", 0, 3, 0, 0, 0, 0, 1, 0, 0, 2},
    {"alpha", 0, 0, 0, 0, 0, 2, 0, 0, 0, -4},  {"alpha", 0, 0, 0, 0, 0, 0, 2, 0, 0, 12},
    {"beta", 0, 0, 0, 0, 0, 0, 0, 2, 0, 2},    {"aeff", 0, 0, 0, 1, 0, 0, 1, 0, 0, 8}};
constexpr size_t NEquivs = std::size(EQUIVS);
static_assert(NEquivs == 36);

// The comment of a converted parameter: the factor, then the name.
std::string EquivComment(const TPertEquiv& e, std::string_view name) {
  if (e.Scale4 == -4) return "-" + std::string(name);
  if (e.Scale4 == 4) return std::string(name);
  return FloatToStr(e.Scale4 * 0.25) + std::string(name);
}

} // namespace

namespace SymT {

std::span<const TPertEquiv> PertEquivs() {
  return EQUIVS;
}

TPertEquiv FindPertEquiv(std::string_view Name, TPertEquiv& Second) {
  Second = TPertEquiv{};
  Second.Name = {};
  for (size_t i = 0; i < NEquivs; ++i) {
    if (!SameText(EQUIVS[i].Name, Name)) continue;
    if (i + 1 < NEquivs && SameText(EQUIVS[i + 1].Name, Name)) Second = EQUIVS[i + 1];
    return EQUIVS[i];
  }
  TPertEquiv none;
  none.Name = {};
  return none;
}

std::string FindParamEquiv(const TPertEquiv& Equiv, bool& TwoRows, double& Scale) {
  TwoRows = false;
  for (size_t i = 0; i < NEquivs; ++i) {
    const TPertEquiv& row = EQUIVS[i];
    if (!row.SameOperator(Equiv)) continue;
    Scale = double(Equiv.Scale4) / row.Scale4;
    TwoRows = (i + 1 < NEquivs && SameText(EQUIVS[i + 1].Name, row.Name)) ||
              (i > 0 && SameText(EQUIVS[i - 1].Name, row.Name));
    return std::string(row.Name);
  }
  return "";
}

} // namespace SymT

TPerturbation* TSymmetricTop::ConvertParameter(int32_t Index, bool Remove) {
  const std::string name = GetParameterNames(Index);
  SymT::TPertEquiv second;
  const SymT::TPertEquiv equiv = SymT::FindPertEquiv(name, second);
  if (equiv.Name.empty()) return nullptr;
  double value = GetParameter(Index);
  if (equiv.Name == "zeta") {
    // Its operator's coefficient is zeta C; without C there is nothing to move.
    if (GetParameter(pC) == 0) return nullptr;
    value *= GetParameter(pC);
  }
  if (!second.Name.empty()) {
    const float ratio = float(second.Scale4) / float(equiv.Scale4);
    if (ratio != std::round(ratio)) throw Mixture::NotYet();
  }
  auto make = [&](const SymT::TPertEquiv& e) {
    auto* p = TMNode::New<TSymmetricTopPerturbation>(Owner());
    p->SetComment(EquivComment(e, equiv.Name));
    p->SetFromPertEquiv(e);
    p->SetBraKetName(GetName(), GetName());
    p->SetParameter(TPerturbation::pValue, e.Scale4 * value * 0.25);
    return p;
  };
  TSymmetricTopPerturbation* r = make(equiv);
  if (!second.Name.empty()) {
    r = make(second);
    r->SetSetting(TPerturbation::sScalePrev,
                  int32_t(std::lround(double(second.Scale4) / equiv.Scale4)));
  }
  if (Remove) SetParameter(Index, 0);
  return r;
}

void TSymmetricTop::ConvertToPerturbations(bool WithNuclei) {
  // zeta first, while C still holds the value its operator needs.
  if (!(GetParameter(pzeta) == 0)) ConvertParameter(pzeta, true);
  TState::ConvertToPerturbations(WithNuclei);
}
