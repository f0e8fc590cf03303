// Asymmetric-top identifiers of SPFIT/SPCAT parameter files: the fixed table
// of state parameters, the operator description that names what the table
// does not know (or carries it into a perturbation term), and the electron
// and nuclear spin terms.
#include <array>
#include <cmath>
#include <string_view>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

// The cast is unchecked: the state must belong to an asymmetric-top molecule, which holds for the
// states AddState makes.
TAsymmetricMolecule* AsymMolecule(const TMNode* state) {
  return static_cast<TAsymmetricMolecule*>(TMoleculeReader::MoleculeOf(state));
}

// What a table row does besides naming the parameter.
enum class TAsymAction : uint8_t { None, BBar, DeltaJ, AReduction, SReduction };

// Code is compared with the IDI field of an identifier, and Scale is the factor from the file's
// value to the named parameter. A row with an action can change that factor, or the molecule's
// reduction, in ConvertParameter.
struct TAsymRow {
  int32_t Code;
  std::string_view Name; // "z": the rotational constant along the z axis
  double Scale;
  TAsymAction Action;
};

// The array size is part of the type, so a new row needs a new count. A row of -1 turns the sign
// of the file's coefficient: 0.002 under code 2 becomes DJ = -0.002. Codes 410 to 430 and 500 to
// 700 share their names but not their reduction, and deltaK changes sign between them as well.
constexpr std::array<TAsymRow, 34> AsymRows{{
    {0, "Origin", 1, TAsymAction::None},
    {1, "BBar", 1, TAsymAction::BBar},
    {2, "DJ", -1, TAsymAction::None},
    {3, "HJ", 1, TAsymAction::None},
    {4, "LJ", 1, TAsymAction::None},
    {10, "z", 1, TAsymAction::None},
    {11, "DJK", -1, TAsymAction::None},
    {12, "HJK", 1, TAsymAction::None},
    {13, "LJJK", 1, TAsymAction::None},
    {20, "DK", -1, TAsymAction::None},
    {21, "HKJ", 1, TAsymAction::None},
    {22, "LJK", 1, TAsymAction::None},
    {30, "HK", 1, TAsymAction::None},
    {31, "LKKJ", 1, TAsymAction::None},
    {40, "LK", 1, TAsymAction::None},
    {100, "A", 1, TAsymAction::None},
    {200, "B", 1, TAsymAction::None},
    {300, "C", 1, TAsymAction::None},
    {400, "BDelta", 4, TAsymAction::None},
    {401, "deltaJ", -1, TAsymAction::DeltaJ},
    {402, "phiJ", 1, TAsymAction::None},
    {403, "llJ", 1, TAsymAction::None},
    {410, "deltaK", -1, TAsymAction::AReduction},
    {411, "phiJK", 1, TAsymAction::AReduction},
    {412, "llJK", 1, TAsymAction::AReduction},
    {420, "phiK", 1, TAsymAction::AReduction},
    {421, "llKJ", 1, TAsymAction::AReduction},
    {430, "llK", 1, TAsymAction::AReduction},
    {500, "deltaK", 1, TAsymAction::SReduction},
    {501, "phiJK", 1, TAsymAction::SReduction},
    {502, "llJK", 1, TAsymAction::SReduction},
    {600, "phiK", 1, TAsymAction::SReduction},
    {601, "llKJ", 1, TAsymAction::SReduction},
    {700, "llK", 1, TAsymAction::SReduction},
}};

// There is no scale column: a parameter found here takes the file's value as it is. Several codes
// may name one parameter, as 1 and 10001 both give DsN.
struct TAsymSpinRow {
  int64_t Code;
  std::string_view Name;
};
constexpr std::array<TAsymSpinRow, 17> AsymSpinRows{{
    {1, "DsN"},
    {10, "DsKN"},
    {100, "eaa"},
    {101, "DsNK"},
    {110, "DsK"},
    {200, "ebb"},
    {300, "ecc"},
    {500, "ds2"},
    {2100, "ebcbar"},
    {4100, "eacbar"},
    {6100, "eabbar"},
    {10001, "DsN"},
    {10010, "DsKN"},
    {10400, "ds1"},
    {50001, "DsNK"},
    {50010, "DsK"},
    {50400, "ds2"},
}};

// The result points into the constant table and is null for an identifier the table lacks;
// ConvertParameter then depends on the operator description alone.
const TAsymRow* FindAsymRow(int64_t idi) {
  for (const TAsymRow& r : AsymRows)
    if (r.Code == idi) return &r;
  return nullptr;
}

// The operator description of an identifier; Name "?" when it has none.
OAsymT::TPertEquiv MakePE(const TCalIdentifier& id, int32_t electronSpin, int32_t nVib,
                          TMoleculeReader& mr) {
  // The description starts empty and collects operator powers. Digit0 and Digit1 count squares, so
  // a 1 in both gives J power 2 and K power 2. Scale4 holds the factor in quarters: 4 stands for 1
  // and 2 for one half.
  OAsymT::TPertEquiv pe = OAsymT::EmptyPertEquiv;
  pe.Name = "";
  pe.JPower = 2 * id.Digit0;
  pe.KPower = 2 * id.Digit1;
  // Only the name marks a failure; powers already filled in stay behind. Callers therefore have to
  // test for "?" before they use the description.
  auto unknown = [&] { pe.Name = "?"; };
  // Electron-spin terms come here: the identifier names the electron spin itself, or names no spin
  // but has a nonzero Digit4 with Digit7 at zero. A second spin always rules this branch out.
  if (id.Spin2 == 0 &&
      (id.Spin1 == electronSpin || (id.Spin1 == 0 && id.Digit4 > 0 && id.Digit7 == 0))) {
    // Digit4 above 4 means one factor K Sz on top of Digit4 - 5 powers of N.S. With Digit4 = 6 the
    // K power grows by 1, the Sz power is 1, the N.S power is 1 and the factor is one half.
    if (id.Digit4 > 4) {
      pe.KPower += 1, pe.SzPower = 1, pe.Scale4 = 2, pe.NSPower = id.Digit4 - 5;
    } else {
      pe.NSPower = id.Digit4;
    }
    const int32_t t = id.TYP;
    if (t == 0) {
    } else if (t == 1)
      pe.aPower = 1, pe.SaPower = 1, pe.Scale4 = 2;
    else if (t == 2)
      pe.bPower = 1, pe.SbPower = 1, pe.Scale4 = 2;
    else if (t == 3)
      pe.cPower = 1, pe.ScPower = 1, pe.Scale4 = 2;
    else if (t >= 4 && t <= 11) {
      pe.pPower = 2 * (t - 3);
      // With neither Digit4 nor Digit7 set, the spin has to enter through the ladder part, so one
      // of its powers moves from p to Sp. TYP 4 gives p power 2 at first, then p and Sp with power
      // 1 each.
      if (id.Digit7 + id.Digit4 == 0) pe.pPower -= 1, pe.SpPower += 1, pe.Scale4 = 2;
    } else if (t == 21)
      pe.bPower = 1, pe.ScPower = 1, pe.Scale4 = 2;
    else if (t == 41)
      pe.aPower = 1, pe.ScPower = 1, pe.Scale4 = 2;
    else if (t == 61)
      pe.aPower = 1, pe.SbPower = 1, pe.Scale4 = 2;
    else
      unknown();
    // An identifier with only the spin and powers of J and K would otherwise hold no spin operator
    // at all; it is N.S times those powers.
    if (id.Digit7 + id.Digit4 + id.TYP == 0) pe.NSPower += 1;
  } else if (id.Spin1 + id.Spin2 > 0) {
    // Terms of other spins have no description here. IsParameter and IParameter handle nuclear
    // terms by their codes instead.
    unknown();
  } else {
    // Pure rotation terms: TYP 1 to 3 are squares of one axis component, 4 to 11 give p powers 2
    // to 16, and 20 to 61 are the odd and mixed products.
    const int32_t t = id.TYP;
    if (t == 0) {
    } else if (t == 1)
      pe.aPower = 2;
    else if (t == 2)
      pe.bPower = 2;
    else if (t == 3)
      pe.cPower = 2;
    else if (t >= 4 && t <= 11)
      pe.pPower = 2 * (t - 3);
    else if (t == 20)
      pe.aPower = 1;
    else if (t == 21)
      pe.bPower = 1, pe.cPower = 1;
    else if (t == 40)
      pe.bPower = 1;
    else if (t == 41)
      pe.aPower = 1, pe.cPower = 1;
    else if (t == 60)
      pe.cPower = 1;
    else if (t == 61) {
      pe.aPower = 1, pe.bPower = 1;
      if (pe.KPower > 0) {
        if (!mr.Reader.Quiet) Worker::Log().Write("Approximate conversion - ");
        mr.ShowProblem();
        // The 8 allows for the halving that follows: b always counts there, so with K present TYP
        // 61 ends at 4, a factor of 1.
        pe.Scale4 = 8;
      }
    } else
      unknown();
    if (pe.Name != "?") {
      // This counts the powers of components other than z: b and p always, and c or a depending on
      // which of them is not the z axis, told by the sign of nVib. Such components do not commute
      // with K, so a product with K takes half the factor, for example Scale4 4 to 2.
      const int32_t n = pe.bPower + pe.pPower + (nVib >= 0 ? pe.cPower : pe.aPower);
      if (pe.KPower > 0 && n > 0) pe.Scale4 /= 2;
    }
  }
  // This comes after both branches so that a nonzero Digit7 overrides whatever name they left.
  if (id.Digit7 != 0) unknown();
  if (pe.Name == "?") mr.Log(Format("Unknown TYP=%d, IDI=%d", id.TYP, id.IDI));
  return pe;
}

} // namespace

void TAsymmetricMoleculeReader::Read() {
  // The option letter has to be evaluated before the base class reads on, since SwitchIsotopomer
  // and SetReduction consult ReductionFixed. Without a letter A or S the reduction stays open, and
  // the first parameter that implies one decides it through SetReduction.
  ReductionFixed = true;
  switch (Reader.Options.OptionLetter) {
  case 'A':
  case 'a':
    SReduction = false;
    break;
  case 'S':
  case 's':
    SReduction = true;
    break;
  default:
    ReductionFixed = false;
  }
  TMoleculeReader::Read();
}

TManifold* TAsymmetricMoleculeReader::SwitchIsotopomer(TMolecule*& slot,
                                                       const TCalOptionInfo& option, bool) {
  // The molecule is built only when the slot is still empty. Later option lines for the same slot
  // add their spins but leave representation, point group, axes and weights as the first line set
  // them.
  if (!slot) {
    auto* m = TMNode::New<TAsymmetricMolecule>(Species);
    slot = m;
    m->SetRepresentation(TAsymmetricMolecule::sRepresentation, Reader.Options.NVIB > 0
                                                                   ? OAsymT::TRepresentation::Ir
                                                                   : OAsymT::TRepresentation::IIIl);
    m->SetPointGroup(TAsymmetricMolecule::sPointGroup, option.FirstWeight == option.SecondWeight
                                                           ? TAbelianPointGroup::C1
                                                           : TAbelianPointGroup::C2v);
    const int32_t w1 = option.FirstWeight, w2 = option.SecondWeight;
    auto weights = [&](int32_t ee, int32_t eo, int32_t oe, int32_t oo) {
      m->SetSetting(TAsymmetricMolecule::seeWt, ee);
      m->SetSetting(TAsymmetricMolecule::seoWt, eo);
      m->SetSetting(TAsymmetricMolecule::soeWt, oe);
      m->SetSetting(TAsymmetricMolecule::sooWt, oo);
    };
    // The sign of IAX plays no part here, and 0 leaves axis and weights alone. With weights 1 and
    // 3 the order ee, eo, oe, oo becomes 1, 1, 3, 3 for axis a, 1, 3, 3, 1 for b and 1, 3, 1, 3
    // for c.
    switch (std::abs(option.IAX)) {
    case 0:
      break;
    case 1:
      m->SetAxis(TAsymmetricMolecule::sC2zAxis, TabcAxis::a);
      weights(w1, w1, w2, w2);
      break;
    case 2:
      m->SetAxis(TAsymmetricMolecule::sC2zAxis, TabcAxis::b);
      weights(w1, w2, w2, w1);
      break;
    case 3:
      m->SetAxis(TAsymmetricMolecule::sC2zAxis, TabcAxis::c);
      m->SetAxis(TAsymmetricMolecule::sC2xAxis, TabcAxis::a);
      weights(w1, w2, w1, w2);
      break;
    default:
      ++Problems;
      Log(Format("Unexpected value for IAX:%d", option.IAX));
    }
    if (ReductionFixed) m->SetFlag(TAsymmetricMolecule::sSReduction, SReduction);
  }
  Molecule = static_cast<TAsymmetricMolecule*>(slot);
  AddSpins(option, Molecule);
  TManifold* manifold = nullptr;
  // The first manifold found is reused, so all option lines of one molecule put their states into
  // the same manifold; a new one named "X" is made only for a molecule that has none.
  for (int32_t i = 0; i < Molecule->Count() && !manifold; ++i)
    manifold = dynamic_cast<TManifold*>(Molecule->GetItem(i));
  if (!manifold) {
    manifold = TMNode::New<TAsymmetricManifold>(Molecule);
    manifold->SetName("X");
    manifold->SetFlag(TManifold::sInitial, true);
  }
  return manifold;
}

TState* TAsymmetricMoleculeReader::AddState(TManifold* manifold, int32_t, bool swapped,
                                            const TCalOptionInfo& option) {
  auto* s = TMNode::New<TAsymmetricTop>(manifold);
  // The three constants are set to zero explicitly, so that one without a line in the file does
  // not keep whatever a new state starts with.
  s->SetParameter(TAsymmetricTop::pA, 0);
  s->SetParameter(TAsymmetricTop::pB, 0);
  s->SetParameter(TAsymmetricTop::pC, 0);
  s->SetSetting(TState::sS, ElectronTwoS);
  auto* m = static_cast<TAsymmetricMolecule*>(manifold->Owner());
  // Swapped weights are expressed as a different symmetry of the state, numbered according to the
  // molecule's C2 axis. Under C1 there is no such axis and the swap has no effect.
  if (swapped && m->GetPointGroup() != TAbelianPointGroup::C1) {
    switch (m->GetAxis(TAsymmetricMolecule::sC2zAxis)) {
    case TabcAxis::a:
      s->SetSetting(TAsymmetricTop::sSymmetry, 2);
      break;
    case TabcAxis::b:
      s->SetSetting(TAsymmetricTop::sSymmetry, 3);
      break;
    case TabcAxis::c:
      s->SetSetting(TAsymmetricTop::sSymmetry, 1);
      break;
    }
  }
  // K limits are stored doubled: KMin 3 becomes 6. A negative KMax, the default of an option line,
  // means no upper limit was given and leaves the setting untouched.
  s->SetSetting(TAsymmetricTop::sKmin, 2 * option.KMin);
  if (option.KMax >= 0) s->SetSetting(TAsymmetricTop::sKmax, 2 * option.KMax);
  return s;
}

// Returns true when the reduction asked for contradicts one already settled, by the option letter
// or by an earlier call. The molecules then stay unchanged, and ConvertParameter turns the line
// into a perturbation term.
bool TAsymmetricMoleculeReader::SetReduction(bool s) {
  bool mixed = false;
  if (ReductionFixed) {
    mixed = s != SReduction;
    if (mixed) {
      if (!Reader.Quiet) Worker::Log().Write("Mixed reductions - ");
      ShowProblem();
    }
  } else {
    SReduction = s;
    // deltaJ has opposite signs in the two reductions, so values read before the choice was known
    // must be turned: -0.002 stored under A becomes 0.002 under S. Molecules already in the wanted
    // reduction are skipped, which keeps a sign from being turned twice.
    for (TMolecule* mol : Molecules) {
      auto* m = dynamic_cast<TAsymmetricMolecule*>(mol);
      if (!m || m->SReduction() == s) continue;
      for (int32_t i = 0; i < m->Count(); ++i) {
        auto* man = dynamic_cast<TManifold*>(m->GetItem(i));
        if (!man) continue;
        for (int32_t j = 0; j < man->Count(); ++j)
          if (auto* st = dynamic_cast<TAsymmetricTop*>(man->GetItem(j)))
            st->SetParameter(TAsymmetricTop::pdeltaJ, -st->GetParameter(TAsymmetricTop::pdeltaJ));
        break;
      }
      // Only what went into this molecule's states changes sign.
      for (TCalContribution& c : Contributions) {
        auto* st = dynamic_cast<TAsymmetricTop*>(c.Node);
        if (st && AsymMolecule(st) == m && c.Index == TAsymmetricTop::pdeltaJ)
          c.Coefficient = -c.Coefficient;
      }
      m->SetFlag(TAsymmetricMolecule::sSReduction, s);
    }
  }
  // The first call settles the reduction for the rest of the file, whichever way it was found.
  ReductionFixed = true;
  return mixed;
}

int32_t TAsymmetricMoleculeReader::ConvertPE(TCalIdentifier id, const OAsymT::TPertEquiv& pe,
                                             TState* bra, TState* ket, double& scale,
                                             TMNode*& node) {
  // Each call adds a new node to the manifold, so callers come here only once the description is
  // known to be usable. The value belongs to that node, not to the state.
  auto* p = TMNodePair::New<TAsymmetricTopPerturbation>(bra->Owner(), bra, ket);
  p->SetFromPertEquiv(pe);
  std::string comment = std::to_string(id.ID);
  // The comment keeps the identifier together with the divisor: Scale4 = 2 is written as "/2"
  // after the number, and scale returns 0.5.
  if (pe.Scale4 != 4) comment += "/" + Format("%g", 4.0 / pe.Scale4);
  p->SetComment(comment);
  node = p;
  scale = pe.Scale4 / 4.0;
  return p->IndexOfParameter("Value");
}

int32_t TAsymmetricMoleculeReader::ConvertParameter(TCalIdentifier id, TState* state, double& scale,
                                                    TMNode*& node) {
  scale = 1;
  node = state;
  auto* st = static_cast<TAsymmetricTop*>(state);
  bool mixed = false, neighbour = false;
  double peScale = 1;
  // The identifier is looked up in two independent ways, by its operator description and in the
  // fixed table. The table's name wins; the description serves as a cross-check, reveals the
  // reduction and takes over when the table has no entry.
  OAsymT::TPertEquiv pe = MakePE(id, ElectronSpin, Reader.Options.NVIB, *this);
  std::string peName(pe.Name);
  if (peName != "?") {
    bool r = AsymMolecule(st)->SReduction();
    peName = OAsymT::FindParamEquiv(pe, r, neighbour, peScale);
    if (r != AsymMolecule(st)->SReduction()) mixed = SetReduction(r);
  }
  std::string name = "?";
  if (const TAsymRow* row = FindAsymRow(id.IDI)) {
    name = std::string(row->Name);
    scale = row->Scale;
    switch (row->Action) {
    case TAsymAction::BBar:
      // Code 10 holds the z constant less BBar, so the value of code 1 has to go to the z constant
      // too, with factor 1.
      SetValues(state, st->ZIndex(), 1, "BBar");
      break;
    case TAsymAction::DeltaJ:
      // The table's -1 is the A-reduction sign; in S the file's value is taken unchanged. The test
      // must follow the possible SetReduction call above, which can change the flag.
      if (AsymMolecule(st)->SReduction()) scale = 1;
      break;
    case TAsymAction::AReduction:
      SetReduction(false);
      break;
    case TAsymAction::SReduction:
      SetReduction(true);
      break;
    case TAsymAction::None:
      break;
    }
    // Code 10 is resolved per state, because the axis along z depends on the representation: A in
    // Ir, C in IIIl.
    if (name == "z") name = state->GetParameterNames(st->ZIndex());
  }
  // A disagreement is only logged; the import goes on with the table's name and scale.
  if (name != peName && name != "?" && !peName.empty() && peName != "?")
    Log(Format("Inconsistent ID=%d %g %s <> %g %s %s %d", id.IDI, peScale, peName, scale, name,
               Reader.Comment, LineNo()));
  // A term of the wrong reduction is kept out of the state's parameters even though the table
  // knows its name, since that name would mean a different operator in this molecule. It falls
  // through to the perturbation paths below.
  if (name != "?" && !mixed && (!Reader.AllPerturbations || neighbour || name == "Origin"))
    return state->IndexOfParameter(name);
  if (peName != "?" && !neighbour) {
    // A sign or factor from the table belongs to the named parameter and must not carry over to
    // the bare operator.
    scale = 1;
    pe.Name = "";
    return ConvertPE(id, pe, state, state, scale, node);
  }
  return ConvertPerturbation(id, state, state, scale, node);
}

int32_t TAsymmetricMoleculeReader::SParameter(TCalIdentifier id, int64_t code, TState* state,
                                              double& scale, TMNode*& node) {
  scale = 1;
  node = state;
  auto* st = static_cast<TAsymmetricTop*>(state);
  OAsymT::TPertEquiv pe = MakePE(id, ElectronSpin, Reader.Options.NVIB, *this);
  // Codes from 100000 up are not looked up by operator; the explicit cases further down deal with
  // those that are supported.
  if (code >= 100000) pe.Name = "?";
  bool neighbour = false;
  double peScale = 1;
  std::string peName(pe.Name);
  if (peName != "?") {
    bool r = AsymMolecule(st)->SReduction();
    peName = OAsymT::FindParamEquiv(pe, r, neighbour, peScale);
    const bool ir = AsymMolecule(st)->GetRepresentation() == OAsymT::TRepresentation::Ir;
    const bool iiil = AsymMolecule(st)->GetRepresentation() == OAsymT::TRepresentation::IIIl;
    if (peName.empty() && (ir || iiil)) {
      // If the first search finds nothing, the component along z (a in Ir, c in IIIl) is rewritten
      // as K and Sz: a Sa in Ir becomes K Sz. Only the copy changes, so a later ConvertPE still
      // writes the term in its original axes.
      OAsymT::TPertEquiv q = pe;
      if (ir) {
        q.KPower += q.aPower, q.aPower = 0, q.SzPower += q.SaPower, q.SaPower = 0;
      } else {
        q.KPower += q.cPower, q.cPower = 0, q.SzPower += q.ScPower, q.ScPower = 0;
      }
      peName = OAsymT::FindParamEquiv(q, r, neighbour, peScale);
    }
    if (r != AsymMolecule(st)->SReduction()) SetReduction(r);
  }
  std::string name = "?";
  for (const TAsymSpinRow& row : AsymSpinRows)
    if (row.Code == code) name = std::string(row.Name);
  // Builds an antisymmetric product from two perturbation nodes. Code 102100 gives b Sc and c Sb,
  // the second tied to the first by a scale of -1. Only the first is returned as node, so it alone
  // takes the line's value, with factor 0.5.
  auto pair = [&](int32_t a1, int32_t b1, int32_t c1, int32_t sa1, int32_t sb1, int32_t sc1,
                  int32_t a2, int32_t b2, int32_t c2, int32_t sa2, int32_t sb2, int32_t sc2) {
    TMNode* manifold = state->Owner();
    auto* p1 = TMNodePair::New<TAsymmetricTopPerturbation>(manifold, state, state);
    auto* p2 = TMNodePair::New<TAsymmetricTopPerturbation>(manifold, state, state);
    auto set = [](TAsymmetricTopPerturbation* p, int32_t a, int32_t b, int32_t c, int32_t sa,
                  int32_t sb, int32_t sc) {
      p->SetSetting(TAsymmetricTopPerturbation::saPower, a);
      p->SetSetting(TAsymmetricTopPerturbation::sbPower, b);
      p->SetSetting(TAsymmetricTopPerturbation::scPower, c);
      p->SetSetting(TAsymmetricTopPerturbation::sSaPower, sa);
      p->SetSetting(TAsymmetricTopPerturbation::sSbPower, sb);
      p->SetSetting(TAsymmetricTopPerturbation::sScPower, sc);
    };
    set(p1, a1, b1, c1, sa1, sb1, sc1);
    set(p2, a2, b2, c2, sa2, sb2, sc2);
    p2->SetSetting(TPerturbation::sScalePrev, -1);
    p1->SetComment(std::to_string(id.ID));
    p2->SetComment(std::to_string(id.ID));
    node = p1;
    name = "Value";
    scale = 0.5;
    neighbour = true;
  };
  if (code == 102100)
    pair(0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0);
  else if (code == 104100)
    pair(1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0);
  else if (code == 106100)
    pair(1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0);
  else if (code == 1100100) {
    // The setting holds twice the spin, as AddState stores it. A setting of 2 gives a scale of 2 /
    // (3 * 2 * 2) = 1/6, and 3 gives 2 / (3 * 3 * 4) = 1/18.
    const int32_t s = state->GetSetting(TState::sS);
    if (s * (2 * s - 2) == 0) {
      // The scale of alpha has no value for S of 0 or 1: no parameter takes it.
      return -1;
    }
    name = "alpha";
    scale = 2.0 / (3.0 * s * (2 * s - 2));
  }
  if (name != peName && name != "?" && !peName.empty() && peName != "?" && !neighbour)
    Log(Format("Inconsistent IDI=%d%g %s <> %g %s %s %d", code, peScale, peName, scale, name,
               Reader.Comment, LineNo()));
  // The index is asked of node, not of state, because the paired terms have replaced node with
  // their first perturbation.
  if (name != "?") return node->IndexOfParameter(name);
  if (peName != "?" && !neighbour) {
    pe.Name = "";
    return ConvertPE(id, pe, state, state, scale, node);
  }
  return -1;
}

namespace {

// The T and chi rules: which tensor component an axis a, b or c is.
int32_t AxisRule(TAsymmetricTop* st, TabcAxis axis, bool chi, double& scale, TMNode* nucleus,
                 TMoleculeReader& mr) {
  // The file's value v is 3/2 of the component along the named axis of a traceless tensor. For chi
  // and v = 3, that component is 2 and the other two are -1 each. Along z this gives zz = 2; along
  // x, xx-yy = 3 and zz = -1; along y, xx-yy = -3 and zz = -1.
  const OAsymT::TxyzAxis x = AsymMolecule(st)->XYZAxis(axis);
  const int32_t zz = chi ? TAsymmetricTopNucleus::pCHIzz : TAsymmetricTopNucleus::pTzz;
  const int32_t xxmyy = chi ? TAsymmetricTopNucleus::pCHIxxmyy : TAsymmetricTopNucleus::pTxxmyy;
  switch (x) {
  case OAsymT::TxyzAxis::zAxis:
    scale = 2.0 / 3.0;
    return zz;
  case OAsymT::TxyzAxis::yAxis:
    if (chi) mr.SetValues(nucleus, zz, -1.0 / 3.0, "CHIxxmyy");
    scale = -1;
    return xxmyy;
  case OAsymT::TxyzAxis::xAxis:
    if (chi) mr.SetValues(nucleus, zz, -1.0 / 3.0, "CHIxxmyy");
    scale = 1;
    return xxmyy;
  }
  return -1;
}

} // namespace

int32_t TAsymmetricMoleculeReader::IsParameter(TCalIdentifier, int32_t spin, int64_t code,
                                               TState* state, double& scale, TMNode*& node) {
  scale = 1;
  // From here on the returned index refers to the nucleus, not the state. A spin without a nucleus
  // in this state yields -1, and the caller must not use node then.
  node = NucleusOf(state, spin);
  if (!node) return -1;
  auto* st = static_cast<TAsymmetricTop*>(state);
  switch (code) {
  case 0:
    return TAsymmetricTopNucleus::paF;
  case 100:
    return AxisRule(st, TabcAxis::a, false, scale, node, *this);
  case 200:
    return AxisRule(st, TabcAxis::b, false, scale, node, *this);
  case 300:
    return AxisRule(st, TabcAxis::c, false, scale, node, *this);
  case 400:
    // The file carries a quarter of the xx-yy difference, so 0.25 is stored as 1.
    scale = 4;
    return TAsymmetricTopNucleus::pTxxmyy;
  case 2100:
    return TAsymmetricTopNucleus::pTbc;
  case 4100:
    return TAsymmetricTopNucleus::pTac;
  case 6100:
    return TAsymmetricTopNucleus::pTab;
  default:
    return -1;
  }
}

int32_t TAsymmetricMoleculeReader::IParameter(TCalIdentifier, int32_t spin, int64_t code,
                                              TState* state, double& scale, TMNode*& node) {
  scale = 1;
  node = NucleusOf(state, spin);
  if (!node) return -1;
  auto* st = static_cast<TAsymmetricTop*>(state);
  // Codes 100 to 300 are the diagonal spin-rotation constants and need no factor; the 1100000
  // group is the quadrupole tensor, whose diagonal entries go through AxisRule and may fill two
  // parameters.
  switch (code) {
  case 100:
    return TAsymmetricTopNucleus::pCaa;
  case 200:
    return TAsymmetricTopNucleus::pCbb;
  case 300:
    return TAsymmetricTopNucleus::pCcc;
  case 1100100:
    return AxisRule(st, TabcAxis::a, true, scale, node, *this);
  case 1100200:
    return AxisRule(st, TabcAxis::b, true, scale, node, *this);
  case 1100300:
    return AxisRule(st, TabcAxis::c, true, scale, node, *this);
  case 1100400:
    scale = 4;
    return TAsymmetricTopNucleus::pCHIxxmyy;
  case 1102100:
    return TAsymmetricTopNucleus::pCHIbc;
  case 1104100:
    return TAsymmetricTopNucleus::pCHIac;
  case 1106100:
    return TAsymmetricTopNucleus::pCHIab;
  default:
    return -1;
  }
}

int32_t TAsymmetricMoleculeReader::IIParameter(TCalIdentifier, int32_t, int32_t, int64_t, TState*,
                                               double&, TMNode*&) {
  // No coupling between two nuclei is supported for this molecule type: every such identifier is
  // refused, with scale and node left as they were.
  return -1;
}

int32_t TAsymmetricMoleculeReader::ConvertPerturbation(TCalIdentifier id, TState* bra, TState* ket,
                                                       double& scale, TMNode*& node) {
  scale = 1;
  OAsymT::TPertEquiv pe = MakePE(id, ElectronSpin, Reader.Options.NVIB, *this);
  // An unknown operator is refused before any node is made. Bra and ket may differ here, and
  // neither the table nor the reduction is consulted.
  if (pe.Name == "?") return -1;
  pe.Name = "";
  return ConvertPE(id, pe, bra, ket, scale, node);
}

// Electric dipole components along a principal axis only; the intensity
// reader counts every other line as a problem.
void TAsymmetricMoleculeReader::MakeTransitionMoment(bool simple) {
  TIntReader& r = *IntReader;
  // The checks come before MakeTM, so a refused line leaves no transition moment behind. SYM 1 to
  // 3 map to axis values 0 to 2.
  if (simple || r.TYP != 0 || r.SYM < 1 || r.SYM > 3) return;
  auto* t = static_cast<TCartesianTransitionMoment*>(
      r.MakeTM(&TCartesianTransitionMoment::StaticClassInfo()));
  t->SetAxis(TabcAxis(r.SYM - 1));
}

void TAsymmetricMoleculeReader::AfterParameters() {
  for (TMolecule* mol : Molecules) {
    // This needs the complete list of contributions, so it has to run after the last parameter
    // line. It marks a C1 molecule as pseudo C2v when none of its terms mixes the symmetry
    // classes.
    auto* m = dynamic_cast<TAsymmetricMolecule*>(mol);
    // Unequal spin weights have already chosen a group of their own.
    if (!m || m->GetPointGroup() != TAbelianPointGroup::C1 || m->PseudoC2v()) continue;
    bool keeps = m->ClassBreakingTerm().empty();
    // A term the file names but leaves at zero still mixes the classes once
    // it is fitted.
    for (const TCalContribution& c : Contributions) {
      if (!keeps) break;
      // Contributions to other molecules of the file are passed over, so each isotopomer is judged
      // by its own terms.
      if (c.Node && TMoleculeReader::MoleculeOf(c.Node) == m &&
          TAsymmetricMolecule::BreaksWangClasses(c.Node, c.Index))
        keeps = false;
    }
    if (keeps) m->SetFlag(TAsymmetricMolecule::sPseudoC2v, true);
  }
}
