// Symmetric-top identifiers of SPFIT/SPCAT parameter files: the point group
// and weights from the option lines, the pairing of the two components of a
// degenerate vibrational state into one state, the fixed table of state
// parameters and the perturbation terms for what the table does not know.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

enum class TSymAction : uint8_t { None, AlsoC, Zeta, Eta };

struct TSymRow {
  int32_t Code;
  std::string_view Name;
  double Scale;
  TSymAction Action;
};

constexpr std::array<TSymRow, 18> SymRows{{
    {0, "Origin", 1, TSymAction::None},
    {1, "B", 1, TSymAction::AlsoC},
    {2, "DJ", -1, TSymAction::None},
    {3, "HJ", 1, TSymAction::None},
    {4, "LJ", 1, TSymAction::None},
    {10, "C", 1, TSymAction::None},
    {11, "DJK", -1, TSymAction::None},
    {12, "HJK", 1, TSymAction::None},
    {13, "LJJK", 1, TSymAction::None},
    {20, "DK", -1, TSymAction::None},
    {21, "HKJ", 1, TSymAction::None},
    {22, "LJK", 1, TSymAction::None},
    {30, "HK", 1, TSymAction::None},
    {31, "LKKJ", 1, TSymAction::None},
    {40, "LK", 1, TSymAction::None},
    {2000, "zeta", -0.5, TSymAction::Zeta},
    {2001, "etaJ", 1, TSymAction::Eta},
    {2010, "etaK", 1, TSymAction::Eta},
}};

const TSymRow* FindSymRow(int64_t idi) {
  for (const TSymRow& r : SymRows)
    if (r.Code == idi) return &r;
  return nullptr;
}

} // namespace

void TSymmetricMoleculeReader::Read() {
  PendingPartner = -999;
  ++Problems;
  if (!Reader.Quiet)
    Log("Point group, state symmetries and statistical weights may well need attention");
  TMoleculeReader::Read();
}

TManifold* TSymmetricMoleculeReader::SwitchIsotopomer(TMolecule*& slot,
                                                      const TCalOptionInfo& option, bool) {
  if (!slot) {
    auto* m = TMNode::New<TSymmetricMolecule>(Species);
    slot = m;
    const int32_t w1 = option.FirstWeight, w2 = option.SecondWeight, e = option.ExtraWeight % 100;
    switch (std::abs(option.IAX)) {
    case 6:
      if (w1 == w2) {
        m->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
        m->SetSetting(TSymmetricMolecule::sWt0, w1 / 2);
        m->SetSetting(TSymmetricMolecule::sWt0 + 1, e);
      } else {
        m->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::D3h);
        m->SetSetting(TSymmetricMolecule::sWt0, w1);
        m->SetSetting(TSymmetricMolecule::sWt0 + 1, w2);
        m->SetSetting(TSymmetricMolecule::sWt0 + 2, e);
      }
      break;
    case 7:
    case 8:
      m->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C4v);
      break;
    case 9:
      m->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C5v);
      break;
    case 10:
    case 11:
      m->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C6v);
      break;
    default: {
      // No spin statistics: each K of a degenerate pair is a level of its
      // own, as in a spin-free sum, so the set of the degenerate species
      // weighs 2.
      const SymT::TCharacterTable& t = m->Table();
      for (int32_t g = 1; g <= t.NStatWtSets; ++g) {
        bool degenerate = false;
        for (int32_t i = 0; i < t.NIrreps; ++i)
          degenerate = degenerate || (t.StatWtGroup[size_t(i)] == g && m->IsDegenerate(i));
        m->SetSetting(TSymmetricMolecule::sWt0 + g - 1, degenerate ? 2 : 1);
      }
      break;
    }
    }
  }
  Molecule = static_cast<TSymmetricMolecule*>(slot);
  AddSpins(option, Molecule);
  TManifold* manifold = nullptr;
  for (int32_t i = 0; i < Molecule->Count() && !manifold; ++i)
    manifold = dynamic_cast<TManifold*>(Molecule->GetItem(i));
  if (!manifold) {
    manifold = TMNode::New<TSymmetricManifold>(Molecule);
    manifold->SetName("X");
    manifold->SetFlag(TManifold::sInitial, true);
  }
  return manifold;
}

TState* TSymmetricMoleculeReader::AddState(TManifold* manifold, int32_t i, bool,
                                           const TCalOptionInfo& option) {
  auto* s = TMNode::New<TSymmetricTop>(manifold);
  s->SetParameter(TSymmetricTop::pB, 0);
  s->SetParameter(TSymmetricTop::pC, 0);
  s->SetSetting(TState::sS, ElectronTwoS);
  auto* m = static_cast<TSymmetricMolecule*>(manifold->Owner());
  const int32_t v = Reader.OptionList[size_t(i)].ExtraWeight;
  if (v > 0 && v % 100 != 99) {
    // The cyclic labels are doubled like K, so the modulus is twice the
    // order of the molecule's character table.
    const int32_t n = 2 * m->Table().Order;
    const int32_t l = 2 * (v / 100);
    if (l == 0) {
      if (option.FirstWeight != Reader.Options.FirstWeight &&
          m->GetPointGroup() == SymT::TPointGroup::D3h)
        s->SetSetting(TSymmetricTop::sSymmetry, 4);
    } else if (l == n) {
    } else if (n > l) {
      if (PendingPartner >= 0)
        Log(Format("State order problem for %d", i));
      else if (PendingPartner == -999)
        PendingPartner = i;
      else {
        VibMap[size_t(-(PendingPartner + 1))] = i;
        PendingPartner = -999;
      }
      s->SetSetting(TSymmetricTop::sSymmetry, 2);
    } else {
      if (PendingPartner >= 0) {
        VibMap[size_t(i)] = PendingPartner;
        PendingPartner = -999;
      } else if (PendingPartner == -999)
        PendingPartner = -(i + 1);
      else
        Log(Format("State ordering problem for %d", i));
      s->SetSetting(TSymmetricTop::sSymmetry, 2);
    }
  }
  return s;
}

int32_t TSymmetricMoleculeReader::ConvertPE(TCalIdentifier id, const SymT::TPertEquiv& pe,
                                            TState* bra, TState* ket, double& scale,
                                            TMNode*& node) {
  auto* p = TMNodePair::New<TSymmetricTopPerturbation>(bra->Owner(), bra, ket);
  p->SetFromPertEquiv(pe);
  p->SetComment(std::to_string(id.ID));
  node = p;
  scale = pe.Scale4 / 4.0;
  return p->IndexOfParameter("Value");
}

int32_t TSymmetricMoleculeReader::ZAxisCode() const {
  return Reader.Options.NVIB > 0 ? 100 : 300;
}

// B Pb^2 + C Pc^2 of a prolate top is (B + C)/2 (P^2 - Pz^2) + (B - C)/4
// (P+^2 + P-^2), and A Pa^2 + B Pb^2 of an oblate one is the same with (B -
// A)/4 (b is x in both): a constant across the axis gives half of itself to
// the perpendicular B and a quarter, with the sign of its axis, to a term
// that couples K and K +- 2. That term breaks the threefold (or higher) axis
// the symmetric-top model is built on, so it has no place there: when the
// two perpendicular constants differ, the import keeps their mean and says
// so.
void TSymmetricMoleculeReader::AddAsymmetry(TState* state, double share) {
  auto it = std::find_if(Asymmetries.begin(), Asymmetries.end(),
                         [&](const TAsymmetry& a) { return a.State == state; });
  if (it == Asymmetries.end()) it = Asymmetries.insert(Asymmetries.end(), {state, 0, {}});
  it->Value += share * Reader.Value;
  it->Lines += (it->Lines.empty() ? "" : ", ") + std::to_string(LineNo());
}

int32_t TSymmetricMoleculeReader::ConvertParameter(TCalIdentifier id, TState* state, double& scale,
                                                   TMNode*& node) {
  scale = 1;
  node = state;
  // A, B and C, each along its axis.
  if (id.IDI == 100 || id.IDI == 200 || id.IDI == 300) {
    if (id.IDI == ZAxisCode()) return TSymmetricTop::pC;
    AddAsymmetry(state, id.IDI == 200 ? 0.25 : -0.25);
    scale = 0.5;
    return TSymmetricTop::pB;
  }
  SymT::TPertEquiv pe = SymT::EmptyPertEquiv;
  pe.JPower = 2 * id.Digit0;
  pe.zPower = 2 * id.Digit1;
  std::string peName;
  const int32_t nVib = Reader.Options.NVIB;
  const int32_t t = id.TYP;
  if (t == 0) {
  } else if (t >= 4 && t <= 11) {
    pe.pPower = 2 * (t - 3);
    if (pe.zPower > 0) pe.Scale4 = 2;
  } else if (t == 20 && nVib > 0)
    pe.zPower += 1, pe.lPower = 1;
  else if (t == 60 && nVib < 0)
    pe.zPower += 1, pe.lPower = 1;
  else
    peName = "?";
  bool neighbour = false;
  double peScale = 1;
  if (peName == "?")
    Log(Format("Unknown TYP=%d, IDI=%d %s", t, id.IDI, Reader.Comment));
  else
    peName = SymT::FindParamEquiv(pe, neighbour, peScale);
  node = state;
  std::string name;
  if (const TSymRow* row = FindSymRow(id.IDI)) {
    name = std::string(row->Name);
    scale = row->Scale;
    if (row->Action == TSymAction::AlsoC) SetValues(state, TSymmetricTop::pC, 1, "B");
    if (row->Action == TSymAction::Zeta || row->Action == TSymAction::Eta) {
      if (!ZetaWarned && !Reader.Quiet) Log("Zeta and eta values may need checking");
      ZetaWarned = true;
    }
    if (row->Action == TSymAction::Zeta) {
      // zeta is stored relative to C, which may come later in the file: it
      // is converted after the last line.
      TCalParameterLine line{id, Reader.Value, Reader.Error, Reader.Comment, LineNo(), true};
      PendingZeta.push_back({state, line, CurrentVariable, CurrentRatio});
      return -2;
    }
  }
  if (name != peName && !neighbour && !name.empty() && !peName.empty() && peName != "?")
    Log(Format("Inconsistent ID=%d %g %s <> %g %s %s %d", id.IDI, peScale, peName, scale, name,
               Reader.Comment, LineNo()));
  if (!name.empty()) return state->IndexOfParameter(name);
  if (peName != "?" && !peName.empty() && !neighbour)
    return ConvertPE(id, pe, state, state, scale, node);
  return ConvertPerturbation(id, state, state, scale, node);
}

int32_t TSymmetricMoleculeReader::SParameter(TCalIdentifier id, int64_t code, TState* state,
                                             double& scale, TMNode*& node) {
  scale = 1;
  node = state;
  SymT::TPertEquiv pe = SymT::EmptyPertEquiv;
  pe.JPower = 2 * id.Digit0;
  pe.zPower = 2 * id.Digit1;
  if (id.Digit4 > 4)
    pe.zPower += 1, pe.SzPower = 1, pe.Scale4 = 2, pe.NSPower = id.Digit4 - 5;
  else
    pe.NSPower = id.Digit4;
  std::string peName;
  const int32_t t = id.TYP;
  if (t == 0) {
  } else if (t == 1) {
    if (Reader.Options.NVIB > 0)
      pe.zPower += 1, pe.SzPower += 1;
    else
      pe.pPower = 1, pe.SpPower = -1, pe.Scale4 = 1;
  } else if (t == 3 && Reader.Options.NVIB < 0) {
    // c, the axis of an oblate top
    pe.zPower += 1, pe.SzPower += 1;
  } else if (t >= 4 && t <= 11) {
    pe.pPower = 2 * (t - 3);
    if (code < 1000) pe.pPower -= 1, pe.SpPower += 1, pe.Scale4 = 2;
  } else {
    Log(Format("Unknown TYP=%d, IDI=%d", t, code));
    peName = "?";
  }
  if (code < 100) pe.NSPower += 1;
  if (code >= 100000) peName = "?";
  bool neighbour = false;
  double peScale = 1;
  if (peName != "?") peName = SymT::FindParamEquiv(pe, neighbour, peScale);
  std::string name;
  switch (code) {
  case 0:
    SetValues(state, state->IndexOfParameter("ecc"), 1, "ebb");
    name = "ebb";
    neighbour = true;
    break;
  case 100:
  case 300:
    // the component along the symmetry axis
    if (code == ZAxisCode()) name = "ecc";
    break;
  case 10001:
    name = "DsN";
    break;
  case 10010:
    name = "DsKN";
    break;
  case 50001:
    name = "DsNK";
    break;
  case 50010:
    name = "DsK";
    break;
  default:
    break;
  }
  if (name != peName && !neighbour && !name.empty() && !peName.empty() && peName != "?")
    Log(Format("Inconsistent ID=%d %g %s <> %g %s %s %d", id.IDI, peScale, peName, scale, name,
               Reader.Comment, LineNo()));
  if (!name.empty()) return node->IndexOfParameter(name);
  if (peName != "?" && !peName.empty() && !neighbour)
    return ConvertPE(id, pe, state, state, scale, node);
  return -1;
}

int32_t TSymmetricMoleculeReader::IsParameter(TCalIdentifier, int32_t, int64_t, TState*, double&,
                                              TMNode*&) {
  return -1;
}

int32_t TSymmetricMoleculeReader::IParameter(TCalIdentifier, int32_t spin, int64_t code,
                                             TState* state, double& scale, TMNode*& node) {
  scale = 1;
  node = NucleusOf(state, spin);
  if (!node) return -1;
  // The components along the symmetry axis, a of a prolate and c of an
  // oblate top; one across it has no place in the symmetric-top nucleus.
  const int64_t z = ZAxisCode();
  if (code == 0) {
    SetValues(node, TsymmetricTopNucleus::pCzz, 1, "Cperp");
    return TsymmetricTopNucleus::pCperp;
  }
  if (code == z) return TsymmetricTopNucleus::pCzz;
  if (code == 1100000 + z) {
    scale = 2.0 / 3.0;
    return TsymmetricTopNucleus::peQq;
  }
  return -1;
}

int32_t TSymmetricMoleculeReader::IIParameter(TCalIdentifier, int32_t, int32_t, int64_t, TState*,
                                              double&, TMNode*&) {
  return -1;
}

int32_t TSymmetricMoleculeReader::ConvertPerturbation(TCalIdentifier id, TState* bra, TState* ket,
                                                      double& scale, TMNode*& node) {
  scale = 1;
  if (bra == ket) {
    int32_t index = -1;
    if (id.IDI == 400)
      index = bra->IndexOfParameter("qplus"), scale = -2;
    else if (id.IDI == 401)
      index = bra->IndexOfParameter("DqJ"), scale = -2;
    else if (id.IDI == 410)
      index = bra->IndexOfParameter("DqK"), scale = -1;
    if (index >= 0) {
      node = bra;
      return index;
    }
    scale = 1;
  }
  if (id.Digit7 != 0 || id.Spin2 != 0 || id.Spin1 != 0 || id.Digit4 != 0) return -1;
  const int32_t t = id.TYP;
  const bool posVib = Reader.Options.NVIB > 0;
  int32_t pPower = 0, zPower = 2 * id.Digit1, lChange = 0, lPower = 0;
  bool considerL = false;
  int32_t c = 0, pl = 0;
  if (t == 0) {
  } else if (t >= 4 && t <= 10) {
    pPower = 2 * (t - 3), considerL = true, c = 2, pl = 0;
    scale = -scale;
  } else if (t >= 20 && t <= 39) {
    if (posVib) {
      pPower = 2 * ((t - 19) / 2);
      if (t % 2 == 0) ++zPower;
      considerL = true, c = 0, pl = 1;
    } else {
      pPower = 2 * ((t - 20) / 2) + 1;
      if (t % 2 == 1) ++zPower;
      considerL = true, c = -2, pl = 0;
    }
  } else if (t >= 60 && t <= 79) {
    if (posVib) {
      pPower = 2 * ((t - 59) / 2) + 1;
      if (t % 2 == 1) ++zPower;
    } else {
      pPower = 2 * ((t - 60) / 2);
      if (t % 2 == 0) ++zPower;
    }
    considerL = true, c = 0, pl = 1;
  } else {
    node = nullptr;
    return -1;
  }
  if (considerL) {
    auto* m = static_cast<TSymmetricMolecule*>(MoleculeOf(bra));
    if (m && (m->IsDegenerate(bra->GetSetting(TSymmetricTop::sSymmetry)) ||
              m->IsDegenerate(ket->GetSetting(TSymmetricTop::sSymmetry))))
      lChange = c, lPower = pl;
  }
  auto* p = TMNodePair::New<TSymmetricTopPerturbation>(bra->Owner(), bra, ket);
  p->SetComment(std::to_string(id.ID));
  p->SetSetting(TSymmetricTopPerturbation::sJPower, 2 * id.Digit0);
  p->SetSetting(TSymmetricTopPerturbation::spPower, pPower);
  p->SetSetting(TSymmetricTopPerturbation::slChange, lChange);
  p->SetSetting(TSymmetricTopPerturbation::slPower, lPower);
  if (zPower != 0 && pPower != 0) {
    scale /= std::sqrt(2.0);
    if (zPower >= 2) {
      if (zPower % 2)
        zPower = -zPower, scale *= 0.5;
      else
        scale /= std::sqrt(2.0);
    }
  }
  p->SetSetting(TSymmetricTopPerturbation::szPower, zPower);
  node = p;
  return p->IndexOfParameter("Value");
}

void TSymmetricMoleculeReader::AfterParameters() {
  for (const TAsymmetry& a : Asymmetries) {
    // equal within the rounding of the file's digits
    const double b = a.State->GetParameter(TSymmetricTop::pB);
    if (std::fabs(a.Value) <= 1e-12 * std::fabs(b)) continue;
    ++Problems;
    ++Dropped;
    Log(Format("Problem with parameters on lines %s: the constants across the axis of symmetric "
               "top %s differ by %g; it keeps their mean %g, not the difference",
               a.Lines, a.State->GetName(), 4 * a.Value, b));
  }
  for (const TPendingZeta& z : PendingZeta) {
    Reader.Select(z.Line);
    CurrentVariable = z.Variable;
    CurrentRatio = z.Ratio;
    const double c = z.State->GetParameter(TSymmetricTop::pC);
    if (c == 0) {
      // zeta is stored relative to C; without C it has no value.
      ++Problems;
      ++Dropped;
      Ignored = true;
      Log(Format("Problem with parameter on line %d: zeta needs C (%s)", z.Line.LineNumber,
                 Format("%g", z.Line.Value)));
      continue;
    }
    SetValues(z.State, TSymmetricTop::pzeta, -0.5 / c, {});
  }
}

// The dipole along the symmetry axis (a for a prolate, c for an oblate top)
// gives a parallel band; one across it a perpendicular band, the component
// T(1,1) of which carries 1/sqrt(2) of the Cartesian value.
void TSymmetricMoleculeReader::MakeTransitionMoment(bool simple) {
  TIntReader& r = *IntReader;
  if (simple || r.TYP != 0) return;
  const int32_t nVib = Reader.Options.NVIB;
  const bool parallel = (nVib > 0 && r.SYM == 1) || (nVib < 0 && r.SYM == 3);
  TTransitionMoment* t = r.MakeTM(&TSphericalTransitionMoment::StaticClassInfo());
  t->SetSetting(TSphericalTransitionMoment::sComponent, parallel ? 0 : 2);
  if (!parallel) r.ScaleDen = 2;
}
