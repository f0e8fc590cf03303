// Observed-line labels of asymmetric tops, written as the transition names
// are: "rQ1,1(2)" is Delta Ka r, Delta J Q, lower Ka 1, Kc 1, J 2, then any
// hyperfine lists. Nothing is reported here: an unreadable label returns
// false and the caller reports it.
#include <climits>

#include "orvante/engine/Observation.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/StaticField.h"
#include "orvante/molecules/asymtop/OAsymT.h"

bool TAsymmetricTop::ReadBranchFormat(const std::string& Text, TObservation& Obs,
                                      TState* UpperState, TObservationsReaderBase* Reader) {
  Obs.Name = " " + Text;
  std::string text = Trim(Text);
  int32_t dJ = 0, dK = 0;
  if (text.empty() || !QuantumMath::IsDeltaJName(text[0], dJ)) return false;
  text.erase(0, 1);
  if (int32_t d = 0; !text.empty() && QuantumMath::IsDeltaJName(text[0], d)) {
    dK = dJ;
    dJ = d;
    text.erase(0, 1);
  }
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  int32_t Ka = 0, Kc = 0, J = 0;
  if (Reader->ReadQuantumNumber(Ka, Trim(text.substr(0, comma)))) return false;
  text.erase(0, comma + 1);
  const size_t open = text.find('(');
  const size_t close = open == std::string::npos ? std::string::npos : text.find(')', open);
  // Something before the bracket and something inside it.
  if (open == std::string::npos || open == 0 || close == std::string::npos || close <= open + 1)
    return false;
  if (Reader->ReadQuantumNumber(Kc, Trim(text.substr(0, open)))) return false;
  if (Reader->ReadQuantumNumber(J, Trim(text.substr(open + 1, close - open - 1)))) return false;
  text.erase(0, close + 1);
  Obs.LowerJ = J;
  Obs.UpperJ = J + dJ;

  THyperfineBasis upperSteps, lowerSteps;
  TMolecule* mol = MoleculeNode;
  const bool fields = StaticField::IsNonZero(Obs.Fields);
  if (fields || (mol && mol->NNuclei() > Reader->RemoveSpins)) {
    if (ReadHyperfineBranch(text, Obs, upperSteps, lowerSteps, Reader, fields)) return false;
  } else if (!Trim(text).empty()) {
    return false;
  }

  TManifold* lowerManifold = Manifold();
  TManifold* upperManifold = UpperState ? UpperState->Manifold() : nullptr;
  if (!lowerManifold || !upperManifold || !m_molecule) return false;
  const std::string lowerText =
      lowerManifold->FindStateLabel(Obs.LowerJ, -1, Ka, Kc, lowerSteps, Obs.Fields, Obs.OmitNuclei,
                                    Obs.LowerSym, Obs.LowerNumber);
  if (Obs.LowerSym < 0) {
    Obs.Name += lowerText;
    return false;
  }
  int32_t upperSym = -1;
  for (int32_t s = 0; s <= m_molecule->LastSym(); ++s)
    if (m_molecule->AllowedByRank(Reader->BranchRank, s, Obs.LowerSym)) {
      upperSym = s;
      break;
    }
  const std::string upperText =
      upperManifold->FindStateLabel(Obs.UpperJ, upperSym, Ka + dK, INT_MIN, upperSteps, Obs.Fields,
                                    Obs.OmitNuclei, Obs.UpperSym, Obs.UpperNumber);
  Obs.Name += " : " + upperText + " - " + lowerText;
  // The level numbers found stay in the record: it has no separate status.
  return Obs.UpperSym >= 0;
}

std::string TAsymmetricTop::BumpBranchQno(const std::string& Text, int32_t Delta, TQnoType Kind) {
  if (Kind == TQnoType::qtA) return QuantumMath::BumpBeforeBracketedBranch(Text, Delta, 1);
  if (Kind == TQnoType::qtB) return QuantumMath::BumpBeforeBracketedBranch(Text, Delta, 0);
  return TState::BumpBranchQno(Text, Delta, Kind);
}
