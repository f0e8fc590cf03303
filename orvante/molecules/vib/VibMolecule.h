// The vibrating molecule's shared tables: the per-mode facts every mode
// node, basis label and quantum-number description reads, and the layout
// of a basis function's vibrational quantum-number list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvante/molecules/vib/VibPointGroup.h"
#include "utils/EnumInfo.h"

namespace Vib {

// The operator kinds of vibrational perturbations.
enum class TVibrationalOperator : uint8_t { x, q, qSigned, Gaussian, qp };
inline constexpr std::string_view VibrationalOperatorNames[] = {"x", "q", "qSigned", "Gaussian",
                                                                "qp"};
inline constexpr EnumInfo VibrationalOperatorInfo{"TVibrationalOperator", 0, 4,
                                                  VibrationalOperatorNames};

// The operator a mode parameter stands for: its kind and one power per
// mode. Empty Powers: the parameter has no equivalent operator.
struct TVibPertEquiv {
  TVibrationalOperator Op = TVibrationalOperator::x;
  std::vector<int32_t> Powers;
};

// Raises "Invalid character in vibrational mode name:<c>" for the first
// character that is not a letter, digit, space, '_', '"', '\'' or a round
// bracket: names become quantum-number and variable names.
void CheckModeName(std::string_view Name);

// One mode's facts, owned by the molecule; the mode nodes of every state
// are views kept in step with it.
struct TModeInfo {
  int32_t Symmetry = 0;
  std::string Name;
  // Position of the mode's l in the quantum-number list; −1 when the mode
  // is not degenerate.
  int32_t LIndex = -1;
  int32_t Degeneracy = 1;
  bool Show = true;
};

// The quantum-number list of a basis function: v of each mode in mode
// order, l of each degenerate mode, then (with electronic angular
// momentum) 2Λ and 2Ω, both signed.
class TQnoLayout {
public:
  TQnoLayout() = default;
  TQnoLayout(const std::vector<TModeInfo>& Modes, bool HasLambdaOmega);
  int32_t NModes() const { return m_nModes; }
  int32_t Length() const { return m_length; }
  bool HasLambdaOmega() const { return m_hasLambdaOmega; }
  int32_t V(int32_t Mode) const { return Mode; }
  // −1 for a mode that is not degenerate.
  int32_t L(int32_t Mode) const { return m_lIndex.at(size_t(Mode)); }
  // −1 without electronic angular momentum.
  int32_t Lambda2() const { return m_hasLambdaOmega ? m_length - 2 : -1; }
  int32_t Omega2() const { return m_hasLambdaOmega ? m_length - 1 : -1; }

private:
  int32_t m_nModes = 0;
  int32_t m_length = 0;
  bool m_hasLambdaOmega = false;
  std::vector<int32_t> m_lIndex;
};

// The quantum-number types of a level are one byte wide: after J, N, F, M
// the list and then the symmetrisation sign must reach at most ordinal 255.
inline constexpr int32_t MaxQnos = 251;

// Twice the projection quantum number a species carries: 2 max(Sym − 1, 0)
// in C∞v, 2 Sym + 1 with half spin (Ω = Sym + ½); D∞h the same of Sym div
// 2; 0 in the abelian groups.
int32_t AngularMomentum(TPointGroup Group, int32_t Sym, int32_t HalfSpin);
inline bool IsDegenerate(TPointGroup Group, int32_t Sym, int32_t HalfSpin) {
  return AngularMomentum(Group, Sym, HalfSpin) > 0;
}

// Resizes the table to n modes (new ones named v<i+1>, old ones keeping
// name and species) and places the l of each degenerate mode after the v
// entries; Show is reset to ShowAll (the states then show the modes they
// use). Returns the list length before 2Λ, 2Ω; raises EReportException
// when the list would pass MaxQnos, with the table unchanged.
int32_t LayoutModes(std::vector<TModeInfo>& Modes, int32_t n, TPointGroup Group, bool ShowAll);

} // namespace Vib
