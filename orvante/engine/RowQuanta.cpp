// The answers of a molecule kind no reader of other programs' rows knows.
#include "orvante/engine/RowQuanta.h"

#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"

const TRowQuanta& TRowQuanta::Unknown() {
  // constinit rejects any initialisation at run time, so the first call, from whatever thread,
  // finds the object ready; a member needing a run-time constructor would not compile here.
  static constinit const TRowQuanta unknown;
  return unknown;
}

const TRowQuanta& TRowQuanta::Of(TMolecule* Molecule) {
  return Molecule ? Molecule->RowQuanta() : Unknown();
}

const TRowQuanta& TRowQuanta::Of(TManifold* Manifold) {
  return Manifold ? Manifold->RowQuanta() : Unknown();
}

const TRowQuanta& TMolecule::RowQuanta() const {
  return TRowQuanta::Unknown();
}

const TRowQuanta& TManifold::RowQuanta() const {
  return TRowQuanta::Unknown();
}

int32_t TRowQuanta::LeadingQuanta(TMolecule*, bool) const {
  return -1;
}

bool TRowQuanta::TryStrToQuantum(TMolecule* Molecule, std::string_view Word, int32_t& Value,
                                 TQuantumNumberFormat Format, int32_t&, int32_t) const {
  // The molecule's own parser goes first because its notation may differ from the general one.
  // MaxIndex stays as it was, since no word counts as a coded form here.
  if (Molecule) return Molecule->TryStrToSimpleQuantumNumber(Word, Value, Format);
  return QuantumNumber::TryStrToQuantumNumber(Word, Value, Format);
}

TSymmetryLabel TRowQuanta::CodeSymmetryLabel(TMolecule*, std::string_view, int32_t*, int32_t&,
                                             int32_t, int32_t&) const {
  return TSymmetryLabel::NotCoded;
}

bool TRowQuanta::ReadLabels(TRowLevel&) const {
  return true;
}

int32_t TRowQuanta::RetrySymmetry(TRowLevel& Level) const {
  // Without a rule of the kind, neither of two fitting symmetries is
  // preferred, and the other level cannot tell either.
  if (Level.Ambiguous()) Level.Pair.Deferrable = false;
  return -1;
}

int32_t TRowQuanta::CarriedLabel(const TRowLevel&) const {
  return TRowPair::Unset;
}

bool TRowQuanta::SymmetryFromOtherLevel(TMolecule*, int32_t, int32_t, int32_t& Sym) const {
  // Set even on failure, so the caller never reads a stale symmetry.
  Sym = -1;
  return false;
}

bool TRowQuanta::MergedLevelPair(TState*, int32_t) const {
  return false;
}

THitranQuanta TRowQuanta::HitranQuanta(TManifold*) const {
  return {};
}

bool TRowQuanta::CodeKLabel(TMolecule*, int32_t, int32_t, int32_t, const std::string&,
                            int32_t&) const {
  // Throws because false already means that the text names no symmetry of the kind.
  throw EInvalidCast("Invalid type conversion");
}

std::vector<int32_t> TRowLevel::MakeLabels() const {
  std::vector<int32_t> l = {L1, L2};
  // Only the tail is trimmed, as a label's place tells which one it is: L1 = 4 with L2 unset gives
  // {4}, L1 unset with L2 = 3 keeps both entries, and two unset labels give an empty list.
  while (!l.empty() && l.back() == Unset)
    l.pop_back();
  return l;
}

bool TRowLevel::Lookup(int32_t Sym) {
  // Searches with Labels, not L1 and L2, so a caller that changes those must refill Labels from
  // MakeLabels first. Manifold and Fields must be set. Match is what Ambiguous reads afterwards.
  Found = Manifold->FindIndex(J, Sym, InnerJ, N, State, Labels, Hyperfine, *Fields, OmitNuclei,
                              true, false, Format, Match);
  return Found;
}
