// The hyperfine part of the branch labels of observed lines: stepping one
// quantum number of a label, and reading the two lists into a level's steps.
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/Observation.h"

#include "utils/QuantumNumber.h"

namespace {

// Steps every value of the upper and the lower list from coupling level
// `from` on; AsNext pair spins stay as they are.
std::string StepHyperfine(const std::string& text, int32_t delta, int32_t from, TState* state,
                          int32_t nNuclei) {
  // The range test also covers a molecule without nuclei: with nNuclei at 0 no `from` passes, so
  // the modulo below cannot divide by zero.
  if (from < 0 || from >= nNuclei) return text;
  const size_t bracket = text.find(')');
  if (bracket == std::string::npos) return text;
  std::string out = text.substr(0, bracket + 1);
  size_t p = bracket + 1;
  for (int32_t piece = 0; p <= text.size(); ++piece) {
    size_t e = text.find(',', p);
    if (e == std::string::npos) e = text.size();
    std::string item = text.substr(p, e - p);
    // The upper values come first, then the lower ones, one per nucleus. With 2 nuclei and `from`
    // 1, pieces 1 and 3 are stepped, while pieces 0, 2 and everything from 4 on are copied as they
    // stand.
    const int32_t level = piece % nNuclei;
    TNucleusWithSpin* n = state ? state->NucleusWithSpin(level) : nullptr;
    int32_t q;
    if (piece < 2 * nNuclei && level >= from && !(n && n->AsNext()) &&
        QuantumNumber::TryStrToQuantumNumber(Trim(item), q, TQuantumNumberFormat::qftJ)) {
      // Keep the blanks around the value.
      const size_t lead = item.find_first_not_of(' ');
      const size_t trail = item.find_last_not_of(' ');
      item = item.substr(0, lead) +
             QuantumNumber::QuantumNumberToStr(q + delta, TQuantumNumberFormat::qftJ) +
             item.substr(trail + 1);
    }
    out += item;
    if (e >= text.size()) break;
    out += ',';
    p = e + 1;
  }
  return out;
}

} // namespace

std::string TState::BumpBranchQno(const std::string& Text, int32_t Delta, TQnoType Kind) {
  TMolecule* mol = MoleculeNode;
  const int32_t nNuclei = mol ? mol->NNuclei() : 0;
  switch (Kind) {
  case TQnoType::qtJ:
    // Each hyperfine total is built on J, so a step of J has to carry all of them along by the
    // same amount.
    return StepHyperfine(QuantumMath::BumpBracketedBranch(Text, Delta), Delta, 0, this, nNuclei);
  case TQnoType::qtF:
    // Only the outermost total of each list moves. Without nuclei the level is -1 and the text
    // comes back unchanged.
    return StepHyperfine(Text, Delta, nNuclei - 1, this, nNuclei);
  case TQnoType::qtN:
  case TQnoType::qtM:
  case TQnoType::qtA:
  case TQnoType::qtB:
    throw EReportException(
        Format("BumpBranchQno not implemented for %s in %s", QnoInfo(Kind).Name, GetName()));
  default:
    return StepHyperfine(Text, Delta, int32_t(Kind) - int32_t(TQnoType::qtF1), this, nNuclei);
  }
}

// Returns true on failure: a value that cannot be read in either list, or text left over after
// both. Text is a private copy that readList consumes from the front, so the upper list has to be
// read first.
bool TState::ReadHyperfineBranch(std::string Text, TObservation& Obs, THyperfineBasis& UpperSteps,
                                 THyperfineBasis& LowerSteps, TObservationsReaderBase* Reader,
                                 bool ExtraLevel) {
  TMolecule* mol = MoleculeNode;
  const int32_t m = (mol ? mol->NNuclei() : 0) - Reader->RemoveSpins;
  auto readList = [&](THyperfineBasis& steps, int32_t& field) {
    const int32_t n = std::max(0, m) + (ExtraLevel ? 1 : 0);
    steps.assign(size_t(n), 0);
    int32_t f = field;
    for (int32_t i = 0; i < n; ++i) {
      const size_t comma = Text.find(',');
      const std::string item = Trim(Text.substr(0, comma));
      Text = comma == std::string::npos ? std::string() : Text.substr(comma + 1);
      int32_t value = 0;
      if (Reader->ReadQuantumNumber(value, item)) return false;
      if (i < m) {
        TNucleusWithSpin* nucleus = NucleusWithSpin(i);
        if (nucleus && nucleus->AsNext()) {
          steps[size_t(i)] = value; // the pair spin
        } else {
          // Labels hold totals while the basis holds steps: from a field of 4, the values 5 and 7
          // give steps 1 and 2 and leave the field at 7. A pair spin is no total, so it does not
          // move f.
          steps[size_t(i)] = value - f;
          f = value;
        }
      } else {
        f = value;
      }
    }
    // The extra value has already set the final total in f; it has no step of its own in the
    // basis.
    if (ExtraLevel) steps.pop_back();
    // Reached only when the whole list was read, so a failed list leaves the observation's field
    // as it was.
    field = f;
    return true;
  };
  if (!readList(UpperSteps, Obs.UpperJ)) return true;
  if (!readList(LowerSteps, Obs.LowerJ)) return true;
  return !Trim(Text).empty();
}
