// Reading symmetric-top branch labels such as rR3(5) or pQ12,-4(6).
#include "orvante/QuantumMath.h"
#include "orvante/SymT.h"

bool TSymmetricTop::ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* State,
                                     TObservationsReaderBase* Reader) {
  return TState::ReadBranchFormat(Text, Obs, State, Reader);
}

std::string TSymmetricTop::BumpBranchQno(const std::string& Text, int32_t Delta, TQnoType Kind) {
  // Only qtA takes the bracket-aware route; each other kind falls through to TState with its
  // arguments unchanged, so a new kind needs a branch here only if TState cannot place it.
  if (Kind == TQnoType::qtA) return QuantumMath::BumpBeforeBracketedBranch(Text, Delta, 1);
  return TState::BumpBranchQno(Text, Delta, Kind);
}
