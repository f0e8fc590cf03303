// Observed-line labels of linear molecules: "R1e(10.5)", "PQ12(3.5)",
// "Re(1.5)". The letters give Delta J (the second letter, when there are
// two; the first is then Delta N), the digits the upper and lower spin
// components, e and f the parities. Nothing is raised here: an unreadable
// label returns false with what was found so far in its text.
#include <climits>

#include "orvante/engine/Observation.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/StaticField.h"
#include "orvante/molecules/linear/HundA.h"

namespace {

int32_t EFIndex(char c) {
  return c == 'e' ? 0 : c == 'f' ? 1 : -1;
}

bool ComponentDigit(char c) {
  return c >= '1' && c <= '9';
}

// The parity of an e/f index at a doubled J: e is + when J - s is even.
int32_t ParityOfEF(int32_t J, int32_t ef) {
  return ((J / 2) & 1) != 0 ? 1 - ef : ef;
}

} // namespace

bool TLinear::ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* UpperState,
                               TObservationsReaderBase* Reader) {
  Obs.Name = " " + Text;
  std::string text = Trim(Text);
  Obs.UpperSym = -1;
  Obs.LowerSym = -1;
  int32_t dJ = 0;
  if (text.empty() || !QuantumMath::IsDeltaJName(text[0], dJ)) return false;
  size_t i = 1;
  const size_t n = text.size();
  if (int32_t d = 0; i < n && QuantumMath::IsDeltaJName(text[i], d)) {
    dJ = d;
    ++i;
  }
  int32_t upperComponent = INT_MIN, lowerComponent = INT_MIN, upperEF = -1, lowerEF = -1;
  if (i < n && ComponentDigit(text[i])) {
    upperComponent = text[i++] - '0';
    if (i < n && EFIndex(text[i]) >= 0) upperEF = EFIndex(text[i++]);
    if (i < n && ComponentDigit(text[i])) {
      lowerComponent = text[i++] - '0';
    } else {
      // "R1e(0.5)": one component for both levels, the letter is the lower one's.
      lowerComponent = upperComponent;
      lowerEF = upperEF;
      upperEF = -1;
    }
  }
  if (i < n && EFIndex(text[i]) >= 0) lowerEF = EFIndex(text[i++]);
  text.erase(0, i);

  const size_t close = text.find(')');
  if (close == std::string::npos || close < 2 || text[0] != '(') return false;
  int32_t J = 0;
  if (Reader->ReadQuantumNumber(J, text.substr(1, close - 1))) return false;
  text.erase(0, close + 1);

  Obs.LowerJ = J;
  Obs.UpperJ = J + dJ;
  if (lowerEF >= 0) Obs.LowerSym = int8_t(ParityOfEF(Obs.LowerJ, lowerEF));
  if (upperEF >= 0) Obs.UpperSym = int8_t(ParityOfEF(Obs.UpperJ, upperEF));
  const int8_t upperSymRead = Obs.UpperSym;

  THyperfineBasis upperSteps, lowerSteps;
  TLinearMolecule* mol = Molecule();
  const bool fields = StaticField::IsNonZero(Obs.Fields);
  if (fields || (mol && mol->NNuclei() > Reader->RemoveSpins)) {
    if (ReadHyperfineBranch(text, Obs, upperSteps, lowerSteps, Reader, fields)) return false;
  } else if (!Trim(text).empty()) {
    return false;
  }

  TManifold* lowerManifold = Manifold();
  TManifold* upperManifold = UpperState ? UpperState->Manifold() : nullptr;
  if (!lowerManifold || !upperManifold) return false;
  const std::string label = Obs.Name;
  auto trySym = [&](TObservation& o, int32_t sym) {
    o.Name = label;
    o.UpperSym = upperSymRead;
    const std::string lowerText =
        lowerManifold->FindStateLabel(o.LowerJ, sym, INT_MIN, lowerComponent, lowerSteps, o.Fields,
                                      o.OmitNuclei, o.LowerSym, o.LowerNumber);
    if (o.LowerSym < 0) {
      o.Name += lowerText;
      return false;
    }
    // An operator of odd rank changes the parity.
    if (o.UpperSym < 0)
      o.UpperSym = int8_t(((Reader->BranchRank / 2) & 1) != 0 ? 1 - o.LowerSym : o.LowerSym);
    const std::string upperText =
        upperManifold->FindStateLabel(o.UpperJ, o.UpperSym, INT_MIN, upperComponent, upperSteps,
                                      o.Fields, o.OmitNuclei, o.UpperSym, o.UpperNumber);
    o.Name += " : " + upperText + " - " + lowerText;
    return o.UpperSym >= 0 && o.LowerSym >= 0;
  };

  const int32_t lowerSymRead = Obs.LowerSym;
  bool ok = trySym(Obs, lowerSymRead);
  if (!ok && lowerSymRead < 0 && Obs.LowerNumber <= -3) {
    // Several levels and no e/f: one of each parity may be meant.
    TObservation other = Obs;
    if (!trySym(Obs, 0)) {
      ok = trySym(Obs, 1);
    } else if (!trySym(other, 1)) {
      ok = true;
    } else {
      const int32_t d = Reader->DefaultSymmetry >= 0 && mol
                            ? mol->ConvertDefaultSymmetry(Obs.LowerJ, Reader->DefaultSymmetry)
                            : -1;
      // The default names the parity of the lower level wanted.
      if (d >= 0 && d == Obs.LowerSym) {
        ok = true;
      } else if (d >= 0 && d == other.LowerSym) {
        Obs = other;
        ok = true;
      } else {
        Obs.Name += " - Try specifying e/f";
        return false;
      }
    }
  }
  if (!ok) return false;
  Obs.UpperNumber = 0;
  Obs.LowerNumber = 0;
  return true;
}
