// Rows of catalogue quanta to the model's assignment of an observation.
#include "orvante/import/SimpleQnos.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "orvante/engine/Nuclei.h"
#include "orvante/engine/RowQuanta.h"
#include "orvante/fit/ObsReader.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace SimpleQnos {

namespace {

// The nuclei are the molecule's, but their spins and equivalence live on the
// states; every state of a molecule carries the same list.
TNucleusWithSpin* MoleculeNucleus(TMolecule* molecule, int32_t i) {
  // Takes the first state whose list reaches index i, skipping null states. The result is null for
  // no molecule, a negative index or an index beyond the lists, so callers must test it.
  if (!molecule) return nullptr;
  for (TManifold* m : molecule->Manifolds)
    for (TState* s : m->States)
      if (s && i >= 0 && i < int32_t(s->Nuclei.size())) return s->NucleusWithSpin(i);
  return nullptr;
}

bool NucleusAsNext(TMolecule* molecule, int32_t i) {
  TNucleusWithSpin* n = MoleculeNucleus(molecule, i);
  return n && n->AsNext();
}

// Dereferences the molecule without a test, so it must not be null.
bool AnyElectronSpin(TMolecule* molecule) {
  for (TManifold* m : molecule->Manifolds)
    for (TState* s : m->States)
      if (s && s->S() > 0) return true;
  return false;
}

// The switches of one format code; false for a code the conversion refuses.
struct TSwitches {
  // In a level's quanta the state number, if there is one, comes right after the NV leading
  // quanta, and the nn number, if used, after that. HalfShift asks for 1/2 to be taken off the
  // first two quanta of both levels.
  bool HasStateNo = false, UseNN = false, AltJ = false, HalfShift = false;
  int32_t NV = 0;
};

bool SwitchesFor(int32_t Q, TSwitches& s) {
  // Starts from defaults, so switches from an earlier code cannot carry over.
  s = TSwitches();
  // The extra-quantum forms (Q + 10000) share the layout of their base code
  // and take the native reader's J conventions, so every code ComputeQ
  // produces is one the conversion accepts.
  int32_t base = Q;
  // 10012 becomes base 12 with AltJ set: one leading quantum followed by a state number.
  if (Q >= 10000) {
    base = Q - 10000;
    s.AltJ = true;
  }
  switch (base) {
  case 1:
  case 21:
  case 72:
    s.NV = 1;
    break;
  case 2:
  case 22:
    s.NV = 2;
    break;
  case 3:
  case 23:
    s.NV = 3;
    break;
  case 8:
    s.NV = 3;
    s.HalfShift = true;
    break;
  case 12:
  case 32:
    s.NV = 1;
    s.HasStateNo = true;
    break;
  case 13:
  case 33:
    s.NV = 2;
    s.HasStateNo = true;
    break;
  case 14:
    s.NV = 3;
    s.HasStateNo = true;
    break;
  case 19:
    s.NV = 3;
    s.HasStateNo = true;
    s.HalfShift = true;
    break;
  case 41:
    s.NV = 1;
    s.UseNN = true;
    break;
  case 42:
    s.NV = 2;
    s.UseNN = true;
    break;
  case 43:
    s.NV = 3;
    s.UseNN = true;
    break;
  case 52:
    s.NV = 1;
    s.HasStateNo = true;
    s.UseNN = true;
    break;
  case 53:
    s.NV = 2;
    s.HasStateNo = true;
    s.UseNN = true;
    break;
  case 54:
    s.NV = 3;
    s.HasStateNo = true;
    s.UseNN = true;
    break;
  default:
    return false;
  }
  // Only the linear single-quantum forms had extra-quantum codes before.
  if (s.AltJ && !(base == 1 || base == 2 || base == 3 || base == 41 || base == 12 || base == 13 ||
                  base == 14 || base == 42 || base == 43 || base == 52 || base == 53 || base == 54))
    return false;
  return true;
}

// The references are the caller's own variables, so GetSym delivers its results by writing through
// them. Qnos points at this level's half of the local copy of the quanta.
struct TSide {
  TManifold*& Manifold;
  TState*& State;
  int32_t& J;
  int8_t& Sym;
  int16_t& Index;
  const int32_t* Qnos;
  const TIntegerArray& Map;
  std::string Text;
};

// What the two levels of one row share. Row is changed by GetSym and carries labels and the
// Deferrable flag from one call to the next, so the order of the calls matters. Context is held by
// reference, which lets its nn table serve later rows.
struct TPair {
  TConversionContext& Context;
  TSwitches Sw;
  int32_t NQN;
  TMolecule* Molecule;
  const TStaticFields& Fields;
  const std::vector<TState*>& StateTable;
  TQuantumNumberFormat Format;
  uint8_t RemoveSpins;
  TRowPair Row;

  bool GetSym(TSide& side, int32_t OtherSym);
};

// Finds one level from its quanta: first the manifold and state, then the angular momenta and
// hyperfine differences, then the rotational labels, and last the lookup itself. OtherSym is the
// symmetry of the row's other level, or -1 while it is unknown. Failure returns false, with the
// reason logged unless the level may still be tried again.
bool TPair::GetSym(TSide& side, int32_t OtherSym) {
  TextChannel& log = Worker::Log();
  side.Text.clear();
  const int32_t* q = side.Qnos;
  bool allUnset = true;
  for (int32_t i = 0; i < NQN; ++i)
    if (q[i] != -1) allUnset = false;
  // A level with no quanta at all counts as success and leaves the caller's variables as they
  // were.
  if (allUnset) return true;

  TMolecule* molecule = Molecule;
  if (!molecule) {
    if (side.Manifold)
      molecule = side.Manifold->Molecule();
    else if (side.State)
      molecule = side.State->MoleculeNode;
  }
  TManifold* manifold = side.Manifold;
  int32_t stateNo = 0;
  if (side.State && manifold) {
    auto it = std::find(manifold->States.begin(), manifold->States.end(), side.State);
    if (it != manifold->States.end()) stateNo = int32_t(it - manifold->States.begin());
  }
  bool upperComponent = false;
  const int32_t hasStateNo = Sw.HasStateNo ? 1 : 0;
  const int32_t nV = Sw.NV;
  if (Sw.HasStateNo) {
    // Quanta are held doubled, a state number too, so 6 means state 3.
    int32_t s = q[nV] / 2;
    if (s < 0) {
      log.WriteLn("State Index must be positive");
      return false;
    }
    // A state number is resolved in a fixed order: an entry of the state table wins, then the map
    // if it reaches that far, and otherwise the states are counted through the molecule's
    // manifolds. In that count, with manifolds of 2 and 3 states, number 3 is state 1 of the
    // second.
    if (s < int32_t(StateTable.size()) && StateTable[size_t(s)]) {
      side.State = StateTable[size_t(s)];
      manifold = side.State->Manifold();
      stateNo = 0;
      if (manifold) {
        auto it = std::find(manifold->States.begin(), manifold->States.end(), side.State);
        stateNo = it == manifold->States.end() ? 0 : int32_t(it - manifold->States.begin());
      }
    } else if (s >= int32_t(side.Map.size())) {
      if (!molecule) {
        log.WriteLn("Must specify Molecule");
        return false;
      }
      for (TManifold* m : molecule->Manifolds) {
        manifold = m;
        if (s < m->NStates()) break;
        s -= m->NStates();
      }
      stateNo = s;
    } else {
      // Below 1000 a map entry is a state number in the present manifold. Otherwise its thousands
      // k hold more: an odd k selects the upper component, and k of 2 or more names manifold k/2 -
      // 1. So 4003 is state 3 of manifold 1, 5003 is the same with the upper component, and 1004
      // is state 4 of the present manifold with the upper component.
      const int32_t v = side.Map[size_t(s)];
      if (v < 1000) {
        stateNo = v;
      } else {
        const int32_t k = v / 1000;
        stateNo = v % 1000;
        upperComponent = (k & 1) != 0;
        if (k >= 2) {
          // Naming a manifold by number needs the molecule to count in.
          if (!molecule) {
            log.WriteLn("Must specify Molecule");
            return false;
          }
          const int32_t mi = k / 2 - 1;
          // A manifold number beyond the molecule's becomes null here and is refused by the test
          // that follows.
          manifold = mi < molecule->NManifolds() ? molecule->GetManifold(mi) : nullptr;
        }
      }
    }
  }
  if (!manifold) {
    log.WriteLn("Must specify Manifold or State");
    return false;
  }
  // Also catches a negative map entry, before the number is used as an index.
  if (stateNo < 0 || stateNo >= manifold->NStates()) {
    log.WriteLn("Requested State " + IntToStr(stateNo) + " but only " +
                IntToStr(manifold->NStates()) + " available");
    return false;
  }
  TState* state = manifold->States[size_t(stateNo)];
  // Written before the level is found, so the caller's manifold and state may have changed even
  // when this returns false.
  side.Manifold = manifold;
  side.State = state;
  if (!molecule) molecule = manifold->Molecule();

  int32_t N = q[0];
  int32_t J = q[NQN - 1];
  const int32_t nNuclei = molecule ? molecule->NNuclei() : 0;
  const int32_t nucleiKnown = state ? int32_t(state->Nuclei.size()) : 0;
  // Nuclei the state does not carry cannot be coupled, so at least that many are left out. The nF
  // that remain take the last nF quanta, unless the nn form is used.
  const int32_t R = std::max<int32_t>(RemoveSpins, nNuclei - nucleiKnown);
  const int32_t nF = std::max(0, nNuclei - R);
  // Counts the quanta apart from the state number and the nuclear ones. If this equals NV, the row
  // has no separate inner J.
  const int32_t jPos = NQN - hasStateNo - nF;
  THyperfineBasis hyperfine(static_cast<size_t>(nF), 0);
  int32_t JJ = 0;
  const int32_t S = state ? state->S() : 0;
  // The table is rebuilt when the molecule, the electron spin or the number of omitted nuclei
  // changes. Nuclear spins and equivalence are not part of that key, so a context must not be kept
  // across a change to them.
  if (Sw.UseNN) {
    if (Context.LastMolecule != molecule || Context.LastElectronSpin != S ||
        Context.LastRemoveSpins != R) {
      Context.NNTable = MakennTable(S, molecule, R);
      Context.LastMolecule = molecule;
      Context.LastElectronSpin = S;
      Context.LastRemoveSpins = R;
    }
    const int32_t nnPos = hasStateNo + nV;
    const int32_t nn = nnPos < NQN ? q[nnPos] / 2 : -1;
    const int32_t k = S > 0 ? 1 : 0;
    // The table row must exist, be long enough for the offsets used below, and agree with the
    // quanta: its first offset added to the last quantum has to give the first quantum. This
    // guards the indexing as well as the input.
    if (nn < 0 || nn >= int32_t(Context.NNTable.size()) ||
        int32_t(Context.NNTable[size_t(nn)].size()) <= k + std::max(0, nF - 1) ||
        Context.NNTable[size_t(nn)][0] + J != q[0]) {
      log.WriteLn("Inconsistent nn quantum number: " + IntToStr(nn) + " " +
                  QuantumNumber::QuantumNumberToStr(q[0], TQuantumNumberFormat::qftJ) + " " +
                  QuantumNumber::QuantumNumberToStr(J, TQuantumNumberFormat::qftJ));
      return false;
    }
    const TQuantumNumberArray& E = Context.NNTable[size_t(nn)];
    JJ = J + E[size_t(k)];
    // The offsets are relative to the total, so adding J gives the intermediate value. For a
    // nucleus equivalent to the next the table holds the group's own total, which is used as it
    // stands.
    for (int32_t i = 0; i <= nF - 2; ++i)
      hyperfine[size_t(i)] =
          NucleusAsNext(molecule, i) ? E[size_t(k + 1 + i)] : J + E[size_t(k + 1 + i)];
  } else {
    // Take one leading quantum, a state number and one coupled nucleus. Three quanta give jPos 1,
    // so the inner J is the first quantum; four give jPos 2, and it is read at index 2, after the
    // state number.
    if (jPos == nV || (Sw.AltJ && jPos == nV + 1)) {
      JJ = q[0];
    } else {
      const int32_t p = std::clamp(hasStateNo + nV, 0, NQN - 1);
      JJ = q[p];
      // An unset inner J in the alternative form falls back to the quantum before it.
      if (Sw.AltJ && JJ < 0 && p > 0) JJ = q[p - 1];
    }
    // Without coupled nuclei the inner J is the total, whatever stood last in the row.
    if (nF == 0) J = JJ;
    for (int32_t i = 0; i <= nF - 2; ++i)
      hyperfine[size_t(i)] = q[NQN - nF + i];
  }
  // Wrong half-integer flags give a J the manifold cannot have: the line
  // fails here, once J is known, rather than the level search raising for the whole file.
  const uint8_t omitted = uint8_t(std::clamp(R, 0, 255));
  // J is doubled, so its lowest bit tells half-integral from integral. J = 3 where the state
  // expects an even value gives (3 ^ 0) & 1 = 1 and the row is refused.
  if (const int32_t half = state ? state->HalfSpin(omitted) : manifold->HalfSpin(omitted);
      ((J ^ half) & 1) != 0) {
    log.WriteLn(::Format("Mix of integral and half integral quantum numbers: %d %d", J, half));
    return false;
  }
  // Turns the absolute values into steps along the coupling chain: an inner J of 4 followed by 5
  // and 6 gives 1 and 1. A nucleus equivalent to the next keeps its group total and does not move
  // the running value.
  if (nF > 0) {
    hyperfine[size_t(nF - 1)] = J;
    int32_t running = JJ;
    for (int32_t i = 0; i < nF; ++i) {
      TNucleusWithSpin* n = state ? state->NucleusWithSpin(i) : nullptr;
      if (n && n->AsNext()) continue;
      hyperfine[size_t(i)] -= running;
      running += hyperfine[size_t(i)];
    }
  }

  // The rotational labels are the kind's to read: the kind of the manifold
  // the level is looked for in, while the rules joining the row's two
  // levels are the row's molecule's.
  TRowLevel level(Row);
  level.Qnos = q;
  level.NQN = NQN;
  level.NV = nV;
  level.JPos = jPos;
  level.AltJ = Sw.AltJ;
  level.UpperComponent = upperComponent;
  level.OtherSym = OtherSym;
  level.Molecule = molecule;
  level.Manifold = manifold;
  level.State = state;
  level.J = J;
  level.InnerJ = JJ;
  level.N = N;
  // Read only when the format has that many leading quanta; otherwise the index would land on a
  // state number or a J.
  if (nV >= 2) level.L1 = q[1];
  if (nV >= 3) level.L2 = q[2];
  // The local vector is moved from here, so later steps must use level.Hyperfine.
  level.Hyperfine = std::move(hyperfine);
  level.Fields = &Fields;
  level.OmitNuclei = uint8_t(R);
  level.Format = Format;
  const TRowQuanta& kind = manifold->RowQuanta();
  if (!kind.ReadLabels(level)) return false;
  level.Labels = level.MakeLabels();
  const TRowQuanta& rules = TRowQuanta::Of(molecule);
  const int32_t hint = level.Sym;
  bool found = level.Lookup(hint);
  // If the first lookup fails without a symmetry hint, the other level may supply one. That takes
  // a known symmetry there, a known branch rank and a row that can no longer be deferred.
  if (int32_t h = -1; !found && hint < 0 && level.Match.Sym2 < 0 && !Row.Deferrable &&
                      OtherSym >= 0 && Row.BranchRank >= 0 &&
                      rules.SymmetryFromOtherLevel(molecule, OtherSym, Row.BranchRank, h) && h >= 0)
    found = level.Lookup(h);
  if (!found) {
    // Only a kind with a rule joining the two levels' symmetries gains by
    // waiting for the other level.
    if (int32_t unused; !level.Ambiguous())
      Row.Deferrable =
          Row.Deferrable && rules.SymmetryFromOtherLevel(molecule, -1, Row.BranchRank, unused);
    const int32_t retry = kind.RetrySymmetry(level);
    // Read after RetrySymmetry, which works on the level and may change the outcome itself; a
    // symmetry of 0 or more from it asks for one more lookup.
    found = level.Found;
    if (retry >= 0) found = level.Lookup(retry);
  }
  side.Text = level.Match.Text;
  // While the row can still be deferred nothing is logged, since a second try with the other
  // level's symmetry may succeed.
  if (!found && !Row.Deferrable) {
    log.WriteLn(level.Match.Text);
    TManifold::TLevelMatch listing;
    manifold->FindIndex(J, hint, level.InnerJ, level.N, state, level.Labels, level.Hyperfine,
                        Fields, uint8_t(R), true, true, Format, listing);
  }
  // Left in the shared row for the level handled next. The first label is passed on even after a
  // failure, the second only when the level was found.
  Row.CarriedK = level.L1;
  Row.CarriedG = found ? kind.CarriedLabel(level) : Unset;
  if (!found) return false;
  side.J = J;
  side.Sym = int8_t(level.Match.Sym1);
  // The index is stored as the negative of the matched level number.
  side.Index = int16_t(-level.Match.Level);
  return true;
}

} // namespace

// Text is a state number, or manifold and state joined by a dot. "3" is stored as 3, and "1.3" as
// (1 + 1) * 2000 + 3 = 4003, the form GetSym decodes. A repeated index replaces the earlier entry.
void AddToMap(TIntegerArray& Map, int32_t Index, const std::string& Text) {
  if (Index < 0) throw EConvertError("'" + IntToStr(Index) + "' is not a valid map index");
  const size_t dot = Text.find('.');
  int32_t v;
  if (dot == std::string::npos)
    v = StrToInt(Text);
  else {
    // Counted wide: a manifold number from a file must not wrap around.
    const int64_t w =
        (int64_t(StrToInt(Text.substr(0, dot))) + 1) * 2000 + StrToInt(Text.substr(dot + 1));
    if (w < INT32_MIN || w > INT32_MAX)
      throw EConvertError("'" + Text + "' is not a valid map entry");
    v = int32_t(w);
  }
  // New slots below the index stand for themselves: adding index 5 to an empty map fills 0 to 4
  // with 0 to 4, so state numbers without an entry keep their plain meaning.
  if (size_t(Index) >= Map.size()) {
    const size_t old = Map.size();
    Map.resize(size_t(Index) + 1);
    for (size_t i = old; i < Map.size(); ++i)
      Map[i] = int32_t(i);
  }
  Map[size_t(Index)] = v;
}

// Succeeds when the state names are exactly the numbers 0 to total - 1, each used once, and then
// makes maps from those names to manifold and state. On failure both maps are left untouched. A
// molecule without states succeeds with empty maps.
bool NameIsStateNumber(TMolecule* Molecule, TIntegerArray& MapA, TIntegerArray& MapB) {
  if (!Molecule) return false;
  int32_t total = 0;
  for (TManifold* m : Molecule->Manifolds)
    total += m->NStates();
  TIntegerArray work(static_cast<size_t>(total), -1);
  bool result = true;
  for (int32_t mi = 0; mi < Molecule->NManifolds(); ++mi) {
    TManifold* m = Molecule->GetManifold(mi);
    for (int32_t s = 0; s < m->NStates(); ++s) {
      int32_t k;
      TState* st = m->States[size_t(s)];
      // A name that is no number, out of range or already taken spoils the result. State 0 of the
      // second manifold named "2" puts 4000 in slot 2; the code has room for state numbers below
      // 1000.
      if (st && TryStrToInt(st->GetName(), k) && k >= 0 && k < total && work[size_t(k)] == -1)
        work[size_t(k)] = (mi + 1) * 2000 + s;
      else
        result = false;
    }
  }
  if (result) {
    MapA = work;
    MapB = work;
  }
  return result;
}

// Chooses a format code from the number of quanta needed. NV is both input and output: its
// incoming value is used if no molecule is examined, so it must be initialised. On return it is
// the count of leading quanta including the state number, or -1 when there is no room for a state
// number.
int32_t ComputeQ(TState* UpperState, TState* LowerState, TMolecule* Molecule, TMixture* Mixture,
                 int32_t MaxQuanta, int32_t RemoveSpins, int32_t Extra, bool LinearParity,
                 int32_t& NV) {
  int32_t previous = -1, nV = 0;
  int32_t X = -RemoveSpins;
  bool separateJ = false;
  auto examine = [&](TMolecule* m) {
    nV = m->RowQuanta().LeadingQuanta(m, LinearParity);
    if (nV < 0) throw Mixture::NotYet();
    // One code has to fit all the molecules of a mixture, so they must agree on the number of
    // leading quanta.
    if (previous >= 0 && previous != nV)
      throw EReportException(Format("Inconsistent nV values: %d <> %d", nV, previous));
    previous = nV;
    NV = nV;
    X = std::max(X, m->NNuclei() - RemoveSpins);
    separateJ = separateJ || AnyElectronSpin(m);
  };
  if (Molecule) {
    examine(Molecule);
  } else if (Mixture) {
    for (int32_t i = 0; i < Mixture->NSpecies; ++i) {
      TSpecies* sp = Mixture->GetSpecies(i);
      if (!sp) continue;
      for (int32_t k = 0; TMNode* n = sp->GetIsotopomer(k); ++k)
        if (auto* m = dynamic_cast<TMolecule*>(n)) examine(m);
    }
  }
  // With both states known, their own spins replace the answer for the whole molecule, where
  // another state might have spin.
  if (Molecule && UpperState && LowerState) separateJ = UpperState->S() > 0 || LowerState->S() > 0;
  int32_t n = NV + (separateJ ? 1 : 0);
  if (Extra >= 0) n = std::max(n, Extra + 1);
  int32_t Q;
  // For one leading quantum, a separate J and one nucleus, n + X is 3. With MaxQuanta 3 there is
  // no room for a state number, so Q is 1; with 4 there is, so Q is 12 and NV is 2.
  if (Molecule && n + X >= MaxQuanta) {
    NV = -1;
    Q = nV;
  } else {
    Q = nV + 11;
    NV = NV + 1;
  }
  // Beyond six quanta the intermediate ones are packed into an nn number: 12 becomes 52 and 1
  // becomes 41.
  if (n + X > 6) Q += 40;
  if (Extra >= 0) Q += 10000;
  return Q;
}

// The state number is counted in, so 12 gives 2, in line with the NV that ComputeQ returns. Codes
// without a state number, and those from 10000, give -1.
int32_t NVFromQ(int32_t Q) {
  switch (Q) {
  case 12:
  case 32:
  case 52:
    return 2;
  case 13:
  case 33:
  case 53:
    return 3;
  case 14:
  case 19:
  case 54:
    return 4;
  // 73 was once listed here but no conversion accepts it.
  default:
    return -1;
  }
}

// Returns true on failure, the reverse of GetSym. Qnos must hold 2 * MaxQnosPerState values, the
// upper level's in the first half and the lower's in the second, since the whole block is copied.
bool ConvertQuantumNumbers(TConversionContext& Context, TManifold*& UpperManifold,
                           TState*& UpperState, int32_t& UpperJ, int8_t& UpperSym,
                           int16_t& UpperIndex, TManifold*& LowerManifold, TState*& LowerState,
                           int32_t& LowerJ, int8_t& LowerSym, int16_t& LowerIndex,
                           std::string& Name, TMolecule* Molecule, int32_t Q, int32_t NQN,
                           const int32_t* Qnos, const TStaticFields& Fields,
                           const std::vector<TState*>& StateTable, const TIntegerArray& UpperMap,
                           const TIntegerArray& LowerMap, TQuantumNumberFormat Format,
                           uint8_t RemoveSpins, int32_t BranchRank, int32_t DefaultSymmetry,
                           bool NegativeKEncoded) {
  TextChannel& log = Worker::Log();
  if (UpperState && !UpperManifold) UpperManifold = UpperState->Manifold();
  if (LowerState && !LowerManifold) LowerManifold = LowerState->Manifold();
  TSwitches sw;
  if (!SwitchesFor(Q, sw)) {
    log.WriteLn("Quantum number format " + IntToStr(Q) + " not implemented");
    return true;
  }
  // The bare three-quanta form needs a kind whose rows lead with three.
  if (Q == 3 && !(UpperManifold && UpperManifold->RowQuanta().LeadingQuanta(
                                       UpperManifold->Molecule(), false) == 3)) {
    if (!UpperManifold || !LowerManifold) {
      log.WriteLn("Must specify manifold or state");
      return true;
    }
    throw Mixture::NotYet();
  }
  NQN = std::clamp(NQN, 1, MaxQnosPerState);
  // Ensures that the leading quanta and the state number lie within the NQN given, because GetSym
  // indexes them directly.
  if (sw.NV + (sw.HasStateNo ? 1 : 0) > NQN) {
    log.WriteLn("Quantum number format " + IntToStr(Q) + " not implemented");
    return true;
  }
  int32_t q[2 * MaxQnosPerState];
  std::copy(Qnos, Qnos + 2 * MaxQnosPerState, q);
  // The quanta are doubled, so taking off 1 turns 3 (3/2) into 2 (1). This is done on the copy,
  // leaving the caller's array alone.
  if (sw.HalfShift)
    for (int32_t side = 0; side < 2; ++side)
      for (int32_t i = 0; i < 2; ++i)
        q[side * MaxQnosPerState + i] -= 1;
  TRowPair row;
  row.BranchRank = BranchRank;
  row.DefaultSymmetry = DefaultSymmetry;
  row.NegativeKEncoded = NegativeKEncoded;
  TPair pair{Context, sw, NQN, Molecule, Fields, StateTable, Format, RemoveSpins, row};
  TSide upper{UpperManifold, UpperState, UpperJ, UpperSym, UpperIndex, q, UpperMap, {}};
  TSide lower{LowerManifold, LowerState,          LowerJ,   LowerSym,
              LowerIndex,    q + MaxQnosPerState, LowerMap, {}};
  // The upper level goes first, without knowledge of the lower. If it fails but can be deferred,
  // the lower is settled on its own and the upper tried again with the lower's symmetry.
  // Deferrable is cleared before the remaining calls, so their failures are final and logged.
  bool ok = pair.GetSym(upper, -1);
  if (!ok && pair.Row.Deferrable) {
    pair.Row.Deferrable = false;
    ok = pair.GetSym(lower, -1);
    if (ok) ok = pair.GetSym(upper, LowerSym);
  } else if (ok) {
    pair.Row.Deferrable = false;
    ok = pair.GetSym(lower, UpperSym);
  }
  // Done on failure too, so the name shows what was made of the row.
  Name = ":" + upper.Text + " - " + lower.Text + ":" + Name;
  return !ok;
}

// Lists the ways of coupling electron and nuclear spins to a given total. A table row holds the
// doubled offsets of the intermediate quanta from that total, or the group total for equivalent
// nuclei. The nn number is a row's position, so changing the loop order would change the meaning
// of existing assignments. For electron spin 1 and one nucleus of spin 1, both doubled, the rows
// are (-2,-1), (0,1), (0,-1) and (2,1).
TNNTable MakennTable(int32_t ElectronSpin, TMolecule* Molecule, int32_t RemoveSpins) {
  const int32_t nNuclei = Molecule ? Molecule->NNuclei() : 0;
  const int32_t nucCount = std::max(0, nNuclei - RemoveSpins);
  int32_t n = nNuclei - RemoveSpins;
  if (n < 0)
    n = 0;
  else if (ElectronSpin > 0)
    ++n;
  std::vector<int32_t> spin, group(static_cast<size_t>(n), -1);
  std::vector<int32_t> groupTotal;
  if (ElectronSpin > 0) spin.push_back(ElectronSpin);
  // Builds the product of the multiplicities, which is the number of rows the finished table must
  // have.
  int64_t count = ElectronSpin + 1;
  int32_t sumSpin = ElectronSpin;
  const int32_t offset = ElectronSpin > 0 ? 1 : 0;
  for (int32_t i = 0; i < nucCount; ++i) {
    TNucleusWithSpin* nuc = MoleculeNucleus(Molecule, i);
    const int32_t s = nuc ? nuc->Spin() : 0;
    spin.push_back(s);
    count *= s + 1;
    sumSpin += s;
  }
  spin.resize(size_t(n), 0);
  for (int32_t i = 0; i < nucCount; ++i) {
    if (!NucleusAsNext(Molecule, i)) continue;
    const int32_t d = i + offset;
    // An equivalent nucleus needs a partner after it; the last one
    // considered has none.
    if (d + 1 >= n)
      throw EReportException("Last nucleus considered is marked equivalent to the next in " +
                             (Molecule ? Molecule->GetName() : std::string("?")));
    // The first of a run of equivalent nuclei opens a group counting itself and its partner, and
    // each further one adds its spin. Three of doubled spin 1 give 2 and then 3.
    if (i == 0 || !NucleusAsNext(Molecule, i - 1)) {
      groupTotal.push_back(2 * spin[size_t(d)]);
    } else {
      groupTotal.back() += spin[size_t(d)];
    }
    group[size_t(d)] = int32_t(groupTotal.size()) - 1;
    group[size_t(d + 1)] = int32_t(groupTotal.size()) - 1;
  }
  TNNTable table;
  if (n == 0) {
    if (count != 1) throw Exception(Format("MakennTable: %d %d", 0, int32_t(count)));
    return table;
  }
  std::vector<int32_t> cur(static_cast<size_t>(n)), low(static_cast<size_t>(n)),
      top(static_cast<size_t>(n));
  std::vector<int32_t> gcur(groupTotal.size());
  for (int32_t c0 = -sumSpin; c0 <= sumSpin + 2; c0 += 2) {
    for (size_t g = 0; g < gcur.size(); ++g)
      gcur[g] = QuantumNumber::SmallestProjection(groupTotal[g]);
    for (;;) {
      // The first offset is fixed for this pass. The later ones start at their highest value, with
      // low and top marking the range to step through; behind a grouped nucleus the value is the
      // group's current total.
      cur[0] = low[0] = top[0] = c0;
      for (int32_t d = 0; d <= n - 2; ++d) {
        if (group[size_t(d)] == -1) {
          cur[size_t(d + 1)] = cur[size_t(d)] + spin[size_t(d)];
          low[size_t(d + 1)] = low[size_t(d)] - spin[size_t(d)];
        } else {
          cur[size_t(d + 1)] = low[size_t(d + 1)] = gcur[size_t(group[size_t(d)])];
        }
        top[size_t(d)] = cur[size_t(d)];
      }
      top[size_t(n - 1)] = cur[size_t(n - 1)];
      for (;;) {
        bool ok = true;
        // Neighbouring offsets may differ by no more than the spin coupled between them, which is
        // the triangle rule in doubled units. The last offset is then tested against the total
        // itself, whose offset is 0.
        for (int32_t d = 1; d <= n - 1 && ok; ++d) {
          if (group[size_t(d - 1)] == -1) {
            ok = std::abs(cur[size_t(d)] - cur[size_t(d - 1)]) <= spin[size_t(d - 1)];
            if (ok && d < n - 1 && group[size_t(d)] == -1)
              ok = std::abs(cur[size_t(d + 1)] - cur[size_t(d)]) <= spin[size_t(d)];
          }
        }
        if (ok) {
          if (group[size_t(n - 1)] == -1)
            ok = std::abs(cur[size_t(n - 1)]) <= spin[size_t(n - 1)];
          else
            ok = n >= 2 && std::abs(cur[size_t(n - 2)]) <= gcur[size_t(group[size_t(n - 1)])];
        }
        if (ok) table.push_back(cur);
        bool stepped = false;
        // Steps like an odometer, with position 1 moving fastest: an offset falling below low
        // returns to top and the next position moves. Positions set by a group are skipped.
        for (int32_t d = 1; d <= n - 1; ++d) {
          if (group[size_t(d - 1)] >= 0) continue;
          cur[size_t(d)] -= 2;
          if (cur[size_t(d)] >= low[size_t(d)]) {
            stepped = true;
            break;
          }
          cur[size_t(d)] = top[size_t(d)];
        }
        if (!stepped) break;
      }
      bool more = false;
      // A second odometer runs the group totals from their smallest value up in steps of 2, and
      // the inner walk is repeated for each combination.
      for (size_t g = 0; g < gcur.size(); ++g) {
        gcur[g] += 2;
        if (gcur[g] <= groupTotal[g]) {
          more = true;
          break;
        }
        gcur[g] = QuantumNumber::SmallestProjection(groupTotal[g]);
      }
      if (!more) break;
    }
  }
  // A difference from the product of multiplicities means patterns were lost or repeated, and then
  // nn numbers could not be relied on.
  if (int64_t(table.size()) != count)
    throw Exception(Format("MakennTable: %d %d", int32_t(table.size()), int32_t(count)));
  return table;
}

void Init() {
  Obs::SimpleQnoHooks.AddToMap = [](std::vector<int32_t>& map, int32_t n, const std::string& name) {
    AddToMap(map, n, name);
  };
  Obs::SimpleQnoHooks.NameIsStateNumber = [](TMolecule* molecule, std::vector<int32_t>& upper,
                                             std::vector<int32_t>& lower) {
    return NameIsStateNumber(molecule, upper, lower);
  };
  // The native reader's rows of simple quanta.
  Obs::SimpleQnoHooks.ConvertQuantumNumbers =
      [](TObservationsReader& r, const std::vector<int32_t>& upper,
         const std::vector<int32_t>& lower, TMolecule* molecule) {
        int32_t q[2 * MaxQnosPerState];
        // -1 marks an unset quantum, so a level with an empty list is passed over by GetSym and a
        // shorter list is padded.
        std::fill(std::begin(q), std::end(q), -1);
        const size_t n = std::min<size_t>(std::max(upper.size(), lower.size()), MaxQnosPerState);
        for (size_t i = 0; i < n; ++i) {
          if (i < upper.size()) q[i] = upper[i];
          if (i < lower.size()) q[MaxQnosPerState + i] = lower[i];
        }
        // Local copies: the conversion may replace the states, and the reader's defaults must stay
        // as they are for the next row.
        TState* us = r.GetDefaultStateU();
        TState* ls = r.GetDefaultStateL();
        int32_t NV = 0;
        // A format given in the settings wins; otherwise the code is worked out from the length of
        // this row.
        const int32_t Q = r.S.QFmt > 0 ? r.S.QFmt
                                       : ComputeQ(us, ls, molecule, r.S.Mixture, int32_t(n),
                                                  r.RemoveSpins, -1, true, NV);
        if (!r.Obs.UpperManifold) r.Obs.UpperManifold = r.S.DefaultUpperManifold;
        if (!r.Obs.LowerManifold) r.Obs.LowerManifold = r.S.DefaultLowerManifold;
        // A fresh context for each row means the nn table is never carried over from an earlier
        // one.
        TConversionContext context;
        // Negated because the hook reports success as true.
        return !ConvertQuantumNumbers(
            context, r.Obs.UpperManifold, us, r.Obs.UpperJ, r.Obs.UpperSym, r.Obs.UpperNumber,
            r.Obs.LowerManifold, ls, r.Obs.LowerJ, r.Obs.LowerSym, r.Obs.LowerNumber, r.Obs.Name,
            molecule, Q, int32_t(n), q, r.S.Fields, r.S.StateMap, r.S.UpperMap, r.S.LowerMap,
            r.S.QuantumNumberFormat, r.Obs.OmitNuclei, r.BranchRank, r.DefaultSymmetry, false);
      };
}

} // namespace SimpleQnos
