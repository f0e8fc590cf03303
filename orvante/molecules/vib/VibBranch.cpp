// Compact vibronic labels in observation files: (1,0(0))-(0,0(0)) for a
// band, (2,1(1)) for an upper level alone, -(1,0(0)) for a lower level
// alone; the levels are found among the J = 0 (or ½) vibronic blocks.
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "orvante/engine/Observation.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "utils/RunTime.h"

namespace {

// Reads one level from the front of Text into Q (the list, then the
// requested sign or INT_MIN); the characters read are removed. False on a
// malformed level.
bool ReadQnos(std::string& Text, TElectronicState* State, TObservationsReaderBase* Reader,
              std::vector<int32_t>& Q) {
  const TVibratingMolecule* m = State ? State->Molecule() : nullptr;
  if (!m) return false;
  size_t pos = 0;
  // Moves past c if it is next and otherwise leaves the position alone, so optional characters can
  // be tried one after another.
  auto absorb = [&](char c) {
    if (pos < Text.size() && Text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  auto nextNumber = [&](int32_t& doubled) {
    const size_t start = pos;
    if (pos < Text.size() && Text[pos] == '-') ++pos;
    const size_t digits = pos;
    while (pos < Text.size() && (std::isdigit(uint8_t(Text[pos])) || Text[pos] == '.'))
      ++pos;
    if (pos == digits) return false;
    // A true result from the reader means failure, hence the negation. The number comes back
    // doubled, so v and l are halved below while Ω is kept as it is.
    return !Reader->ReadQuantumNumber(doubled, Text.substr(start, pos - start));
  };
  Q.assign(size_t(m->NQnos) + 1, 0);
  if (!absorb('(')) return false;
  for (int32_t i = 0; i < m->NModes(); ++i) {
    int32_t v;
    if (!nextNumber(v)) return false;
    Q[size_t(i)] = v / 2;
    const int32_t li = m->ModeInfo[size_t(i)].LIndex;
    if (li >= 0) {
      if (absorb('(')) {
        int32_t l;
        if (!nextNumber(l) || !absorb(')')) return false;
        Q[size_t(li)] = l / 2;
      } else {
        // Without a bracketed l the least value that v permits is taken, with a positive sign: v =
        // 3 gives l = 1 and v = 2 gives l = 0.
        Q[size_t(li)] = Q[size_t(i)] % 2;
      }
    }
    (void)absorb(',');
  }
  if (m->HasLambdaOmega) {
    const int32_t n = m->NQnos;
    int32_t lambda = 0, omega = 0;
    // Without a bracket both values stay 0. Λ is given by its sign alone, since its size follows
    // from the state's species, and is asked for only when the species is degenerate.
    if (absorb('[')) {
      if (m->IsDegenerate(State->Symmetry(), 0)) {
        const int32_t a = m->AngularMomentum(State->Symmetry(), 0);
        if (absorb('+'))
          lambda = a;
        else if (absorb('-'))
          lambda = -a;
        else
          return false;
        (void)absorb(',');
      }
      if (State->S() > 0) {
        if (!nextNumber(omega)) return false;
      } else {
        // Without spin Ω equals Λ, so no number is expected in the text.
        omega = lambda;
      }
      (void)absorb(']');
    }
    Q[size_t(n - 2)] = lambda;
    Q[size_t(n - 1)] = omega;
  }
  int32_t sign = INT_MIN;
  if (absorb('+'))
    sign = 1;
  else if (absorb('-'))
    sign = -1;
  Q.back() = sign;
  if (!absorb(')')) return false;
  // The text is cut only after the closing bracket has been read, so a level that fails leaves it
  // unchanged.
  Text.erase(0, pos);
  return true;
}

// Finds the level of State with list Q; writes its symmetry and status and
// returns its label (or the failure text).
std::string FindState(TElectronicState* State, const std::vector<int32_t>& Q, TObservation& Obs,
                      int8_t& Sym, int16_t& Status) {
  int32_t alternative;
  const int32_t species = State->SymmetryOf(Q.data(), alternative);
  TManifold* man = State->Manifold();
  auto search = [&](int32_t sym) {
    TManifold::TLevelMatch match;
    man->FindIndex(0, sym, -1, -1, State, Q, THyperfineBasis{}, Obs.Fields, Obs.OmitNuclei, true,
                   false, man->QuantumNumberFormat(), match);
    Sym = int8_t(match.Sym1);
    Status = int16_t(match.Level);
    return match.Text;
  };
  std::string text = search(species);
  // A function of a mirror pair belongs to two species. The second is tried only if the first
  // search found nothing, and it then overwrites the symmetry, status and text of the first.
  if (Sym < 0 && alternative >= 0) text = search(alternative);
  return text;
}

} // namespace

bool TElectronicState::ReadBranchFormat(const std::string& Text, TObservation& Obs,
                                        TState* UpperState, TObservationsReaderBase* Reader) {
  Obs.UpperJ = 0;
  Obs.LowerJ = 0;
  std::string text = Trim(Text);
  auto* upper = dynamic_cast<TElectronicState*>(UpperState);
  if (!upper) throw EInvalidCast("Invalid class typecast");
  std::vector<int32_t> lowerQ, upperQ;
  if (text.size() > 2 && text.compare(0, 2, "-(") == 0) {
    // Only the minus goes, because ReadQnos expects the opening bracket first.
    text.erase(0, 1);
    if (!ReadQnos(text, this, Reader, lowerQ) || !text.empty()) return false;
    Obs.ObsType = TObsType::obELower;
    const std::string t = FindState(this, lowerQ, Obs, Obs.LowerSym, Obs.LowerNumber);
    Obs.Name += Obs.LowerSym >= 0 ? " : . - " + t : t;
    // No upper level was asked for; 0 lets the final test depend on the lower level alone. The
    // branch for a lone upper level does the same with LowerSym.
    Obs.UpperSym = 0;
  } else {
    if (!ReadQnos(text, upper, Reader, upperQ)) return false;
    if (text.empty() || text == "-") {
      Obs.ObsType = TObsType::obEUpper;
      const std::string t = FindState(upper, upperQ, Obs, Obs.UpperSym, Obs.UpperNumber);
      Obs.Name += Obs.UpperSym >= 0 ? " : " + t + " - ." : t;
      Obs.LowerSym = 0;
    } else {
      if (text[0] != '-') return false;
      text.erase(0, 1);
      if (!ReadQnos(text, this, Reader, lowerQ) || !text.empty()) return false;
      // The lower level is searched first, and the upper one only if that succeeds, so a failure
      // text is not mixed with a label.
      const std::string low = FindState(this, lowerQ, Obs, Obs.LowerSym, Obs.LowerNumber);
      if (Obs.LowerSym >= 0) {
        const std::string up = FindState(upper, upperQ, Obs, Obs.UpperSym, Obs.UpperNumber);
        Obs.Name += " : " + up + " - " + low;
      } else {
        Obs.Name += low;
      }
    }
  }
  const bool ok = Obs.UpperSym >= 0 && Obs.LowerSym >= 0;
  // FindState has left its match status in the two numbers. They are cleared once both sides are
  // found and keep the status otherwise.
  if (ok) {
    Obs.UpperNumber = 0;
    Obs.LowerNumber = 0;
  }
  return ok;
}
