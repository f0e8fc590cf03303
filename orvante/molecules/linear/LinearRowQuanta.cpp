// What other programs' rows of quanta mean for linear molecules: N with an
// e/f parity or Omega coded into negative quanta, and the HITRAN layouts of
// linear molecules.
#include <algorithm>

#include "orvante/engine/RowQuanta.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/Worker.h"

namespace {

bool AnyLambda(TMolecule* molecule) {
  if (!molecule) return false;
  for (TManifold* m : molecule->Manifolds)
    for (TState* s : m->States)
      if (auto* l = dynamic_cast<TLinear*>(s); l && l->Lambda() > 0) return true;
  return false;
}

class TLinearRowQuanta final : public TRowQuanta {
public:
  int32_t LeadingQuanta(TMolecule* Molecule, bool LinearParity) const override {
    // A parity of Lambda-doubled levels is a second quantum only where some
    // state has the doubling.
    return LinearParity && AnyLambda(Molecule) ? 2 : 1;
  }

  bool TryStrToQuantum(TMolecule* Molecule, std::string_view Word, int32_t& Value,
                       TQuantumNumberFormat Format, int32_t& MaxIndex,
                       int32_t Index) const override {
    if (auto* l = dynamic_cast<TLinearMolecule*>(Molecule))
      return l->TryStrToSimpleQuantumNumber(Word, Value, Format, MaxIndex, Index);
    return TRowQuanta::TryStrToQuantum(Molecule, Word, Value, Format, MaxIndex, Index);
  }

  // The e/f label becomes v = 2 (e) or 1 (f): alone it is -v, after one
  // quantum q it is -((q + 1000) 1000 + v), the forms the catalogue words
  // "e" and "<q>e" have.
  TSymmetryLabel CodeSymmetryLabel(TMolecule* Molecule, std::string_view Text, int32_t* Q,
                                   int32_t& N, int32_t MaxQuantum,
                                   int32_t& ExtraCode) const override {
    if (!Molecule) return TSymmetryLabel::NotCoded;
    const int32_t J = Q[0];
    int32_t s = -1;
    if (!Molecule->TryStrToAnySymName(J, Text, s) || s < 0 || s > 1)
      return TSymmetryLabel::BadSymmetry;
    if ((J / 2) % 2 != 0) s = 1 - s;
    const int32_t v = 2 - s;
    if (N == 1) {
      Q[1] = -v;
      ExtraCode = 1;
      N = 2;
    } else if (N == 2) {
      if (Q[1] < 0 || Q[1] > MaxQuantum) return TSymmetryLabel::BadQuanta;
      Q[1] = -((Q[1] + 1000) * 1000 + v);
      ExtraCode = 1;
    } else {
      return TSymmetryLabel::WrongCount;
    }
    return TSymmetryLabel::Coded;
  }

  bool ReadLabels(TRowLevel& L) const override {
    if (!dynamic_cast<TLinear*>(L.State)) return true;
    const int32_t* q = L.Qnos;
    const int32_t nV = L.NV;
    int32_t& sym = L.Sym;
    sym = -1;
    if (nV == 3) {
      if (q[2] < 0) sym = 1;
      L.L2 = TRowLevel::Unset;
      L.N = -1;
    } else if (nV == 2) {
      // The second quantum is the parity's sign.
      if (q[1] < 0)
        sym = 1;
      else if (q[1] > 0)
        sym = 0;
      L.L1 = TRowLevel::Unset;
    } else if (L.AltJ && L.JPos >= 1 && L.JPos <= L.NQN) {
      // The quantum before J is a coded word: Omega (v > 1000), an F
      // number (v / 10) and the e/f parity (v mod 10).
      const int32_t jPos = L.JPos;
      const int32_t v = -q[jPos - 1];
      if (jPos == 4 || (jPos == 3 && q[1] < 0)) {
        int32_t w;
        if (jPos == 4) {
          w = -q[2];
        } else {
          L.InnerJ = L.N;
          L.N = -1;
          w = -q[1];
        }
        if (w > 1000) {
          L.L1 = w / 1000 - 1000;
          if (w % 10 > 0) sym = w & 1;
        } else {
          L.L1 = -w;
        }
        if (v > 1000) {
          Worker::Log().WriteLn("Omega specified twice");
          return false;
        }
      }
      if (jPos == 2) L.N = -1;
      if (v > 1000)
        L.L1 = v / 1000 - 1000;
      else if (v > 9)
        L.L2 = v / 10;
      if (v % 10 > 0) {
        if (sym >= 0 && (v & 1) != sym) {
          Worker::Log().WriteLn("Inconsistent Parity");
          return false;
        }
        sym = v & 1;
      }
      // e and f are J-adjusted parities.
      if (sym >= 0 && (L.InnerJ & 2) != 0) sym = 1 - sym;
    }
    // N followed by a J of its own (a state with an electron spin): N is
    // the level's case (b) label, as the catalogues give it, and tells the
    // spin components of one J and parity apart.
    const bool caseBN = nV == 1 && !L.AltJ && L.JPos > nV && L.State->S() > 0;
    if (nV <= 2 && !caseBN) L.N = nV == 2 ? L.N : -1;
    return true;
  }

  int32_t RetrySymmetry(TRowLevel& L) const override {
    if (!L.Ambiguous()) return -1;
    TRowPair& pair = L.Pair;
    pair.Deferrable = false;
    if (!dynamic_cast<TLinear*>(L.State) || pair.BranchRank < 0) return -1;
    // Both parities fit: the branch's rank says whether the parity changes
    // from the other level's, which may not be known yet.
    if (L.OtherSym >= 0) return (pair.BranchRank / 2) % 2 != 0 ? 1 - L.OtherSym : L.OtherSym;
    pair.Deferrable = true;
    return -1;
  }

  THitranQuanta HitranQuanta(TManifold* Manifold) const override {
    THitranQuanta h;
    h.Linear = dynamic_cast<TLinearManifold*>(Manifold) != nullptr;
    auto* state = Manifold && Manifold->NStates() > 0
                      ? dynamic_cast<TLinear*>(Manifold->GetState(0))
                      : nullptr;
    if (state) {
      h.LinearState = true;
      h.StateS = state->GetSetting(TState::sS);
      h.StateLambda = state->GetSetting(TLinear::sLambda);
      // F1 lies below F2 for a regular state: N = J - 1/2.
      const double A = state->GetParameter(TLinear::pA);
      h.F1Offset = !(A >= 0) ? 1 : -1;
    }
    return h;
  }
};

constinit const TLinearRowQuanta rowQuanta;

} // namespace

const TRowQuanta& TLinearMolecule::RowQuanta() const {
  return rowQuanta;
}

const TRowQuanta& TLinearManifold::RowQuanta() const {
  return rowQuanta;
}
