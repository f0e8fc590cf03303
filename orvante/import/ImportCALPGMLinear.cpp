// Linear-molecule identifiers of SPFIT/SPCAT parameter files: K is Lambda,
// the two weights choose g and u manifolds, and every identifier becomes a
// parameter of a state, of a nucleus or of a spin-spin pair, or else a
// perturbation operator described through the linear equivalence tables.
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <string_view>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/ExprTree.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

// An operator description with a name of its own: "?" when the identifier
// cannot be described, empty when no parameter is known for it. The record's
// ScaleNum and ScaleDen hold the operator's factor num/den; the value is
// multiplied by sign(num) sqrt(|num|/den).
struct TLinearCalPE {
  std::string Name;
  HundA::TPertEquiv Op;
};

namespace {

// What a row does to the scale the reader has so far.
enum class TLinScale : uint8_t { Keep, Negate, Twice, MinusTwice, SpinSpin };

struct TLinRow {
  int64_t Code;
  std::string_view Name;
  TLinScale Scale;
};

// The state parameters by IDI, the K^2 digit already folded into the scale.
constexpr std::array<TLinRow, 12> StateRows{{
    {0, "Origin", TLinScale::Keep},
    {1, "B", TLinScale::Keep},
    {2, "D", TLinScale::Negate},
    {3, "H", TLinScale::Keep},
    {4, "L", TLinScale::Keep},
    {5, "M", TLinScale::Keep},
    {6, "PP", TLinScale::Keep},
    {400, "q", TLinScale::Twice},
    {401, "qD", TLinScale::Twice},
    {402, "qH", TLinScale::Twice},
    {403, "qL", TLinScale::Twice},
    {500, "q", TLinScale::Twice},
}};

// The electron-spin terms by code (IDI without its spin digits, 1100000
// added when both spins are the electron).
constexpr std::array<TLinRow, 15> SpinRows{{
    {0, "gamma", TLinScale::Keep},
    {1, "gammaD", TLinScale::Keep},
    {2, "gammaH", TLinScale::Keep},
    {3, "gammaL", TLinScale::Keep},
    {100, "A", TLinScale::Keep},
    {101, "AD", TLinScale::Keep},
    {400, "p", TLinScale::MinusTwice},
    {401, "pD", TLinScale::MinusTwice},
    {402, "pH", TLinScale::MinusTwice},
    {403, "pL", TLinScale::MinusTwice},
    {1100100, "LambdaSS", TLinScale::SpinSpin},
    {1100101, "LambdaD", TLinScale::SpinSpin},
    {1100102, "LambdaH", TLinScale::SpinSpin},
    {1100400, "o", TLinScale::Keep},
    {1100401, "oD", TLinScale::Keep},
}};

template <size_t N> const TLinRow* FindRow(const std::array<TLinRow, N>& rows, int64_t code) {
  for (const TLinRow& r : rows)
    if (r.Code == code) return &r;
  return nullptr;
}

std::string G(double v) {
  return Format("%g", v);
}

bool SameScale(double a, double b) {
  return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

// sign(num) sqrt(|num| / den).
double MakeScale(int64_t num, int64_t den) {
  const double s = num > 0 ? 1 : num < 0 ? -1 : 0;
  return s * std::sqrt(std::fabs(double(num)) / double(den));
}

// A product of factors that stays a 32-bit value, or false when it cannot.
bool Multiply(int32_t& target, double factor) {
  const double v = double(target) * factor;
  if (!(std::fabs(v) <= double(INT32_MAX))) return false;
  target = int32_t(v);
  return true;
}

int32_t LambdaOf(const TState* s) {
  return s->GetSetting(TLinear::sLambda);
}

} // namespace

TManifold* TLinearMoleculeReader::SwitchIsotopomer(TMolecule*& slot, const TCalOptionInfo& option,
                                                   bool swapped) {
  const int32_t w1 = option.FirstWeight, w2 = option.SecondWeight;
  if (!slot) {
    auto* m = TMNode::New<TLinearMolecule>(Species);
    slot = m;
    m->SetFlag(TLinearMolecule::sSymmetric, w1 != w2);
    m->SetSetting(TLinearMolecule::sSymWt, swapped ? w2 : w1);
    m->SetSetting(TLinearMolecule::sAsymWt, swapped ? w1 : w2);
  }
  Molecule = static_cast<TLinearMolecule*>(slot);
  AddSpins(option, Molecule);
  std::vector<TManifold*> manifolds;
  for (int32_t i = 0; i < Molecule->Count(); ++i)
    if (auto* man = dynamic_cast<TManifold*>(Molecule->GetItem(i))) manifolds.push_back(man);
  auto make = [this](const char* name) {
    auto* man = TMNode::New<TLinearManifold>(Molecule);
    man->SetName(name);
    man->SetFlag(TManifold::sInitial, true);
    return man;
  };
  if (manifolds.empty()) manifolds.push_back(make(Molecule->Symmetric() ? "g" : "X"));
  if (!swapped) return manifolds[0];
  if (manifolds.size() == 1) return make("u");
  return manifolds[1];
}

TState* TLinearMoleculeReader::AddState(TManifold* manifold, int32_t, bool swapped,
                                        const TCalOptionInfo& option) {
  auto* s = TMNode::New<TLinear>(manifold);
  s->SetParameter(TLinear::pB, 0);
  s->SetSetting(TState::sS, ElectronTwoS);
  // Twice K, kept within the setting's range for a damaged option line.
  const int64_t lambda = 2 * int64_t(option.KMin);
  s->SetSetting(TLinear::sLambda,
                int32_t(std::clamp<int64_t>(lambda, -(INT32_MAX - 1), INT32_MAX - 1)));
  if (swapped) s->SetFlag(TLinear::sgerade, false);
  return s;
}

TLinearCalPE TLinearMoleculeReader::MakePE(const TCalIdentifier& id, TState* bra, TState* ket) {
  TLinearCalPE pe;
  HundA::TPertEquiv& op = pe.Op;
  const int32_t s = ket->S();
  auto unknown = [&pe] { pe.Name = "?"; };
  op.Npower = 2 * id.Digit0;
  if (id.Digit1 > 0) {
    // The K^2 power is Lambda^2 on each side: the mean of the two.
    const double a = std::max(LambdaOf(bra), 0) / 2, b = std::max(LambdaOf(ket), 0) / 2;
    if (!Multiply(op.ScaleNum, std::pow(a, 2 * id.Digit1) + std::pow(b, 2 * id.Digit1))) unknown();
    op.ScaleDen *= 4;
  }
  if (id.Digit4 > 4)
    unknown();
  else if (id.Digit4 >= 1)
    op.Op = HundA::TLinearOperator::NS, op.n = id.Digit4;
  else
    op.Op = HundA::TLinearOperator::LNuncouple, op.n = 0;
  const int32_t es = ElectronSpin;
  if (id.Spin1 == es && id.Spin2 == es) {
    if (id.TYP == 1) {
      op.Srank = 4;
      if (!Multiply(op.ScaleDen, double(s) * (2.0 * s - 2))) unknown();
    } else if (id.TYP == 4) {
      op.Srank = -1, op.Scomp = -4;
    } else {
      unknown();
    }
  } else if (id.Spin2 == 0 &&
             (id.Spin1 == es || (id.Spin1 == 0 && id.Digit4 > 0 && id.Digit7 == 0))) {
    if (id.Digit4 > 0) unknown();
    const int32_t t = id.TYP;
    if (t == 0) {
      if (id.Digit4 < 5) pe.Name.clear();
    } else if (t == 1) {
      op.ScaleNum = s * (s + 2) * (s + 1);
      op.ScaleDen = 4;
      op.Op = HundA::TLinearOperator::LS, op.n = 1;
    } else if (t >= 4 && t <= 11) {
      op.Op = HundA::TLinearOperator::LNuncouple, op.n = 2 * (t - 3);
      op.Srank = -1, op.Scomp = -2;
    } else {
      unknown();
    }
    if (id.Digit7 + id.Digit4 + id.TYP == 0) op.Op = HundA::TLinearOperator::LNuncouple, op.n = 1;
  } else if (id.Spin1 + id.Spin2 > 0) {
    unknown();
  } else {
    const int32_t t = id.TYP;
    if (t == 0) {
    } else if (t >= 4 && t <= 11) {
      op.Op = HundA::TLinearOperator::LNuncouple, op.n = 2 * (t - 3);
    } else {
      unknown();
    }
  }
  if (id.Digit7 != 0) unknown();
  if (pe.Name == "?") Log(Format("Unknown Linear TYP=%d, IDI=%d", id.TYP, id.IDI));
  return pe;
}

void TLinearMoleculeReader::NamePE(TLinearCalPE& pe, double& peScale, TState* state) {
  peScale = 1;
  if (pe.Name == "?") return;
  pe.Name = HundA::FindParamEquiv(pe.Op, peScale, static_cast<TLinear*>(state));
}

int32_t TLinearMoleculeReader::Finish(const TCalIdentifier& id, TLinearCalPE& pe, double peScale,
                                      const std::string& name, const std::string& head,
                                      TState* state, double folded, double& scale, TMNode*& node) {
  if (name != "?" && !pe.Name.empty() && pe.Name != "?" &&
      (name != pe.Name || !SameScale(peScale, scale)))
    Log(head + G(peScale) + " " + pe.Name + " <> " + G(scale) + " " + name + " " + Reader.Comment +
        " " + std::to_string(LineNo()));
  node = state;
  if (name != "?") return state->IndexOfParameter(name);
  int32_t index;
  if (pe.Name == "?") {
    index = ConvertPerturbation(id, state, state, scale, node);
  } else if (!pe.Name.empty()) {
    scale = peScale;
    index = state->IndexOfParameter(pe.Name);
  } else {
    scale = 1;
    index = ConvertPE(id, pe, state, state, scale, node);
  }
  // The Lambda power folded out of the identifier is a factor of the
  // operator the value multiplies, whatever takes the value.
  scale *= folded;
  return index;
}

int32_t TLinearMoleculeReader::ConvertParameter(TCalIdentifier id, TState* state, double& scale,
                                                TMNode*& node) {
  // id is this state's own copy: a line applied to several states folds
  // the Lambda power of each state.
  scale = 1;
  double folded = 1;
  if (id.Digit1 > 0) {
    folded = std::pow(std::abs(double(LambdaOf(state))) / 2, 2 * id.Digit1);
    id.IDI -= 10 * id.Digit1;
    id.Digit1 = 0;
  }
  scale = folded;
  TLinearCalPE pe = MakePE(id, state, state);
  double peScale = 1;
  NamePE(pe, peScale, state);
  std::string name = "?";
  if (const TLinRow* row = FindRow(StateRows, id.IDI)) {
    name = std::string(row->Name);
    if (row->Scale == TLinScale::Negate) scale = -scale;
    if (row->Scale == TLinScale::Twice) scale *= 2;
  }
  return Finish(id, pe, peScale, name, Format("Inconsistent Linear ID=%d ", id.IDI), state,
                name == "?" ? folded : 1, scale, node);
}

int32_t TLinearMoleculeReader::SParameter(TCalIdentifier id, int64_t code, TState* state,
                                          double& scale, TMNode*& node) {
  scale = 1;
  node = state;
  const double s = state->S();
  const double ss = s * (2 * s - 2);
  TLinearCalPE pe = MakePE(id, state, state);
  double peScale = 1;
  NamePE(pe, peScale, state);
  std::string name = "?";
  if (const TLinRow* row = FindRow(SpinRows, code)) {
    name = std::string(row->Name);
    switch (row->Scale) {
    case TLinScale::MinusTwice:
      scale = -2;
      break;
    case TLinScale::SpinSpin:
      // A spin-spin term needs an electron spin of 1 or more.
      if (ss == 0) return -1;
      scale = 1 / ss;
      break;
    default:
      break;
    }
  } else if (code >= 1100103 && code <= 1100109) {
    if (ss == 0 || 3 * ss * ss > double(INT32_MAX)) return -1;
    pe.Op.ScaleNum = 8;
    pe.Op.ScaleDen = int32_t(3 * ss * ss);
  }
  return Finish(id, pe, peScale, name, Format("Inconsistent Linear IDI=%d", code), state, 1, scale,
                node);
}

int32_t TLinearMoleculeReader::NucleusResult(const TCalIdentifier& id, int32_t spin,
                                             TLinearCalPE* pe, const std::string& name,
                                             TState* state, TMNode* nucleus, bool halved,
                                             double& scale, TMNode*& node) {
  node = nucleus;
  if (!name.empty()) return nucleus->IndexOfParameter(name);
  if (!pe) return -1;
  if (halved) pe->Op.ScaleDen *= 4;
  const int32_t index = ConvertPE(id, *pe, state, state, scale, node);
  if (auto* p = dynamic_cast<TPerturbation*>(node))
    p->SetSetting(TPerturbation::sNucleus, SpinMap[size_t(spin)] + 1);
  return index;
}

namespace {

// A nucleus operator with its own J dependence: bF, cd or aL.
TLinearCalPE NucleusOperator(const TCalIdentifier& id, HundA::TLinearOperator op,
                             const char* name) {
  TLinearCalPE pe;
  pe.Name = name;
  pe.Op.Op = op;
  pe.Op.Npower = 2 * id.Digit0;
  pe.Op.n = 0;
  return pe;
}

} // namespace

// The nucleus a spin digit names. One of a pair of equivalent nuclei in a
// symmetric molecule carries half of the file's constant.
TMNode* TLinearMoleculeReader::HalvedNucleus(TState* state, int32_t spin, double& scale,
                                             bool& halved) {
  TMNode* nucleus = NucleusOf(state, spin);
  if (!nucleus) return nullptr;
  halved = nucleus->GetFlag(TNucleusWithSpin::sAsNext) &&
           static_cast<TLinearMolecule*>(MoleculeOf(state))->Symmetric();
  if (halved) scale *= 0.5;
  return nucleus;
}

int32_t TLinearMoleculeReader::IsParameter(TCalIdentifier id, int32_t spin, int64_t code,
                                           TState* state, double& scale, TMNode*& node) {
  bool halved = false;
  TMNode* nucleus = HalvedNucleus(state, spin, scale, halved);
  if (!nucleus) return -1;
  node = nucleus;
  std::string name;
  TLinearCalPE pe;
  TLinearCalPE* op = nullptr;
  switch (code) {
  case 0:
    name = "b";
    break;
  case 1:
    pe = NucleusOperator(id, HundA::TLinearOperator::bF, "bJ");
    op = &pe;
    break;
  case 100:
    // The c of the file carries the part of the contact term that b takes.
    SetValues(nucleus, TLinearNucleus::pb, -scale / 3, "c");
    name = "c";
    break;
  case 101:
    pe = NucleusOperator(id, HundA::TLinearOperator::cd, "cJ");
    op = &pe;
    break;
  case 400:
    scale *= -2;
    name = "d";
    break;
  case 401:
    scale *= -2;
    name = "dJ";
    break;
  default:
    return -1;
  }
  return NucleusResult(id, spin, op, name, state, nucleus, halved, scale, node);
}

int32_t TLinearMoleculeReader::IParameter(TCalIdentifier id, int32_t spin, int64_t code,
                                          TState* state, double& scale, TMNode*& node) {
  bool halved = false;
  TMNode* nucleus = HalvedNucleus(state, spin, scale, halved);
  if (!nucleus) return -1;
  node = nucleus;
  const bool open = state->S() > 0;
  std::string name;
  TLinearCalPE pe;
  TLinearCalPE* op = nullptr;
  switch (code) {
  case 0:
    // I.N is I.J - I.S: with an electron spin b takes the second part.
    if (open) SetValues(nucleus, TLinearNucleus::pb, -scale, "cI");
    name = "cI";
    break;
  case 100:
    name = "a";
    break;
  case 101:
    pe = NucleusOperator(id, HundA::TLinearOperator::aL, "aJ");
    op = &pe;
    break;
  case 400:
    scale *= -2;
    if (open) SetValues(nucleus, TLinearNucleus::pd, -scale, "cIp");
    name = "cIp";
    break;
  case 1100100:
    scale *= 2.0 / 3.0;
    name = "eQq0";
    break;
  case 1100400:
    scale *= 4;
    name = "eQq2";
    break;
  default:
    return -1;
  }
  return NucleusResult(id, spin, op, name, state, nucleus, halved, scale, node);
}

int32_t TLinearMoleculeReader::IIParameter(TCalIdentifier, int32_t spin1, int32_t spin2,
                                           int64_t code, TState* state, double& scale,
                                           TMNode*& node) {
  std::string name;
  if (code == 0)
    name = "J";
  else if (code == 100)
    name = "S", scale = 1.0 / 3.0;
  else
    return -1;
  auto nucleus = [this](int32_t k) {
    return k >= 1 && size_t(k) < SpinMap.size() ? SpinMap[size_t(k)] : -1;
  };
  const int32_t n1 = nucleus(spin1), n2 = nucleus(spin2);
  // Without a spin-spin node for the pair (an electron digit, or a nucleus
  // the state lacks) nothing takes the value: the caller counts a problem.
  TSpinSpin* ss = n1 >= 0 && n2 >= 0 ? state->FindSpinSpin(n1, n2) : nullptr;
  if (!ss) return -1;
  node = ss;
  return ss->IndexOfParameter(name);
}

int32_t TLinearMoleculeReader::ConvertPerturbation(TCalIdentifier id, TState* bra, TState* ket,
                                                   double& scale, TMNode*& node) {
  scale = 1;
  TLinearCalPE pe = MakePE(id, bra, ket);
  if (pe.Name == "?") return -1;
  return ConvertPE(id, pe, bra, ket, scale, node);
}

int32_t TLinearMoleculeReader::ConvertPE(const TCalIdentifier& id, const TLinearCalPE& pe,
                                         TState* bra, TState* ket, double& scale, TMNode*& node) {
  if (bra->Owner() != ket->Owner()) {
    if (!Reader.Quiet)
      Worker::Log().Write("Perturbation between manifolds:" + bra->GetName() + "-" +
                          ket->GetName() + " - ");
    return -1;
  }
  const int32_t num = pe.Op.ScaleNum, den = pe.Op.ScaleDen;
  if (num == 0 && den != 0) {
    // The operator has no size: no term is made for it.
    return -1;
  }
  auto* p = TMNodePair::New<TLinearPerturbation>(bra->Owner(), bra, ket);
  node = p;
  const std::string ident = std::to_string(id.ID);
  if (den == 0) {
    Log(Format("Scale factor = %d/%d", num, den));
    ShowProblem();
    p->SetComment(ident + "* ???");
  } else {
    HundA::TPertEquiv op = pe.Op;
    op.Name = pe.Name;
    p->SetFromPertEquiv(op);
    scale = MakeScale(num, den);
    if (num == den) {
      p->SetComment(ident);
    } else {
      std::unique_ptr<TExprNode> text(HundA::PEScaleFactor(op, static_cast<TLinear*>(ket)));
      p->SetComment(ident + "*" + text->Text(true) + " ");
    }
  }
  return p->IndexOfParameter("Value");
}
