// What other programs' rows of quanta mean for symmetric tops: N and K, the
// K quantum coded with the signs of K and l and the species (SymT::EncodedK),
// and the rules by which the species of one level of a line follows from
// the other's.
#include <cstdlib>

#include "orvante/engine/RowQuanta.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"

namespace {

int32_t StateSymmetry(const TSymmetricTop* Top) {
  return Top ? Top->GetSetting(TSymmetricTop::sSymmetry) : -1;
}

class TSymTopRowQuanta final : public TRowQuanta {
public:
  int32_t LeadingQuanta(TMolecule*, bool) const override { return 2; }

  bool TryStrToQuantum(TMolecule* Molecule, std::string_view Word, int32_t& Value,
                       TQuantumNumberFormat Format, int32_t& MaxIndex,
                       int32_t Index) const override {
    if (auto* s = dynamic_cast<TSymmetricMolecule*>(Molecule))
      return s->TryStrToSimpleQuantumNumber(Word, Value, Format, MaxIndex, Index);
    return TRowQuanta::TryStrToQuantum(Molecule, Word, Value, Format, MaxIndex, Index);
  }

  // The labels of the lookup are |K| and l's sign relative to K (2, -2; 0
  // for a non-degenerate state); a coded K carries them with the species.
  bool ReadLabels(TRowLevel& L) const override {
    auto* top = dynamic_cast<TSymmetricTop*>(L.State);
    auto* molecule = dynamic_cast<TSymmetricMolecule*>(L.Molecule);
    if (!top || !molecule || L.NV < 2) return true;
    int32_t K = L.Qnos[1];
    const int32_t stateSym = StateSymmetry(top);
    bool degenerate = molecule->IsDegenerate(stateSym);
    if (K < 0 && L.Pair.NegativeKEncoded) K = SymT::EncodedK(std::abs(K), 0, 2, -1);
    if (K > 100000) {
      L.Sym = K % 100 - 1;
      if (L.Sym > molecule->LastSym()) throw Exception("Bad encoded symmetry");
      int32_t a = (K / 400) % 4;
      int32_t b = (K / 100) % 4;
      if (a == 3 || b == 3) throw Exception("Bad Sym Special");
      K = K / 1600 - 100000;
      int32_t& L2 = L.L2;
      if (molecule->CompactKLabels()) {
        if (a == 0 && b != 0 && (!degenerate || K == 0)) {
          a = b;
          b = 0;
        }
        if (b == 0 && a != 0) {
          L2 = K == 0 && degenerate ? 2 : 0;
        } else if (b == 1) {
          L2 = 2;
          degenerate = false;
        } else if (b == 2) {
          L2 = -2;
          degenerate = false;
        }
        if (a != 0) L2 = a * 4 + ((L2 == TRowLevel::Unset ? 0 : L2) & ~0xC);
      } else if (b == 0) {
        if (degenerate)
          degenerate = false;
        else
          L2 = 0;
      } else if (b == 1) {
        L2 = 2;
        degenerate = false;
      } else {
        L2 = -2;
        degenerate = false;
      }
    }
    L.K = K;
    L.L1 = std::abs(K);
    if (L.L1 > 0 && degenerate && !L.Pair.NegativeKEncoded) L.L2 = L.UpperComponent ? 2 : -2;
    return true;
  }

  int32_t RetrySymmetry(TRowLevel& L) const override {
    auto* top = dynamic_cast<TSymmetricTop*>(L.State);
    auto* molecule = dynamic_cast<TSymmetricMolecule*>(L.Molecule);
    TRowPair& pair = L.Pair;
    const int32_t stateSym = StateSymmetry(top);
    if (L.Ambiguous()) {
      if (!top || !molecule) {
        pair.Deferrable = false;
        return -1;
      }
      const int32_t first = -1 - L.Match.Sym1;
      const int32_t alt = L.Match.Sym2;
      if (pair.BranchRank >= 0 && L.OtherSym >= 0) {
        pair.Deferrable = false;
        return (pair.BranchRank / 2) % 2 == 0               ? L.OtherSym
               : molecule->DipoleAllowed(L.OtherSym, first) ? first
                                                            : alt;
      }
      // Which of the two species the sign of K names depends on the
      // vibronic species: its vertical parity swaps +K and -K.
      const SymT::TCharacterTable& table = molecule->Table();
      const bool kSign = stateSym >= 0 && stateSym < table.NIrreps &&
                         table.Entries[size_t(stateSym)].VerticalParity > 0;
      if (!pair.Deferrable)
        return pair.NegativeKEncoded
                   ? L.Molecule->ConvertDefaultSymmetry(L.InnerJ, pair.DefaultSymmetry)
               : (L.K >= 0) != kSign ? first
                                     : alt;
      if (!molecule->IsDegenerate(stateSym) && L.K < 0 && !kSign) return alt;
      return -1;
    }
    if (L.Match.Level == -3 && molecule && top && pair.BranchRank >= 0 &&
        molecule->IsDegenerate(stateSym))
      PickLSign(L, *molecule, stateSym);
    return -1;
  }

  int32_t CarriedLabel(const TRowLevel& L) const override {
    auto* top = dynamic_cast<TSymmetricTop*>(L.State);
    auto* molecule = dynamic_cast<TSymmetricMolecule*>(L.Molecule);
    if (!top || !molecule) return TRowLevel::Unset;
    const int32_t stateSym = StateSymmetry(top);
    int32_t L2 = L.L2;
    if (L2 == TRowLevel::Unset && !molecule->IsDegenerate(stateSym)) L2 = 0;
    if (L2 == TRowLevel::Unset || L.L1 == TRowLevel::Unset) return TRowLevel::Unset;
    return molecule->G(L.L1, L2, stateSym);
  }

  bool SymmetryFromOtherLevel(TMolecule* Molecule, int32_t OtherSym, int32_t BranchRank,
                              int32_t& Sym) const override {
    auto* molecule = dynamic_cast<TSymmetricMolecule*>(Molecule);
    Sym = -1;
    if (!molecule) return false;
    if (OtherSym < 0) return true;
    // A parallel branch keeps the species, a perpendicular one goes to the
    // species the dipole joins.
    if ((BranchRank / 2) % 2 == 0) {
      Sym = OtherSym;
      return true;
    }
    for (int32_t s = 0; s <= molecule->LastSym(); ++s)
      if (molecule->DipoleAllowed(OtherSym, s)) Sym = s;
    return true;
  }

  THitranQuanta HitranQuanta(TManifold*) const override {
    THitranQuanta h;
    h.Local = THitranQuanta::TLocal::SymmetricTop;
    return h;
  }

  bool CodeKLabel(TMolecule* Molecule, int32_t J, int32_t K, int32_t LCode,
                  const std::string& Symmetry, int32_t& Value) const override {
    auto* molecule = dynamic_cast<TSymmetricMolecule*>(Molecule);
    if (!molecule) return TRowQuanta::CodeKLabel(Molecule, J, K, LCode, Symmetry, Value);
    int32_t s = -1;
    bool known = true;
    // A one-letter label ("A") may name a pair of species; it codes none.
    if (!molecule->TryStrToAnySymName(J, Symmetry, s) && !Symmetry.empty() &&
        !molecule->IsPartialSymmetry(Symmetry)) {
      known = false;
      s = -1;
    }
    if (s >= 0 || LCode != 0) Value = SymT::EncodedK(K, 0, LCode, s);
    return known;
  }

  // A non-degenerate species (cyclic label 0) of a K > 0 level: the
  // catalogue lists the A1/A2 pair as one level.
  bool MergedLevelPair(TState* LowerState, int32_t LowerSym) const override {
    auto* st = dynamic_cast<TSymmetricTop*>(LowerState);
    if (!st || !st->Molecule()) return false;
    const SymT::TCharacterTable& table = st->Molecule()->Table();
    return LowerSym >= 0 && LowerSym < table.NIrreps &&
           table.Entries[size_t(LowerSym)].CyclicLabel == 0;
  }

private:
  // Both l components of a degenerate state fit: the cyclic label G of the
  // other level, moved by the dipole's for a perpendicular branch, says
  // which sign of l this level has.
  static void PickLSign(TRowLevel& L, TSymmetricMolecule& molecule, int32_t stateSym) {
    const TRowPair& pair = L.Pair;
    if (pair.Deferrable || pair.CarriedG == TRowPair::Unset || pair.CarriedK == TRowPair::Unset ||
        L.L1 == TRowLevel::Unset || L.L1 + pair.CarriedK <= pair.BranchRank)
      return;
    const int32_t gp = molecule.G(L.L1, 2, stateSym);
    const int32_t gm = molecule.G(L.L1, -2, stateSym);
    if (gp == gm) return;
    const SymT::TCharacterTable& table = molecule.Table();
    const int32_t dipoleG =
        (pair.BranchRank / 2) % 2 != 0 ? table.Entries[size_t(table.DipoleIrrep)].CyclicLabel : 0;
    const int32_t t = SymT::AddG(pair.CarriedG + dipoleG, table.Order);
    if (t == gp)
      L.L2 = 2;
    else if (t == gm)
      L.L2 = -2;
    else
      throw EReportException(::Format("Fail in SymT SimpleQnos:%d %d %d %d", t, gp, gm, dipoleG));
    const std::string text = L.Match.Text;
    L.Labels = L.MakeLabels();
    if (!L.Lookup(L.Sym)) {
      L.L2 = TRowLevel::Unset;
      L.Labels = L.MakeLabels();
      L.Match.Text = text;
    }
  }
};

constinit const TSymTopRowQuanta rowQuanta;

} // namespace

const TRowQuanta& TSymmetricMolecule::RowQuanta() const {
  return rowQuanta;
}

const TRowQuanta& TSymmetricManifold::RowQuanta() const {
  return rowQuanta;
}
