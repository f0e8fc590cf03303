// The ten point groups of vibrating molecules: species names and their
// parsing, the choice lists of the Symmetry settings, and the vibronic
// selection rule. One information object per group, made once and read by
// every thread without locks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/EnumInfo.h"

namespace Vib {

// Distinct from the symmetric top's point groups.
enum class TPointGroup : uint8_t { C1, Ci, C2, Cs, D2, C2v, C2h, D2h, CInfinityv, DInfinityh };
inline constexpr std::string_view PointGroupNames[] = {
    "C1", "Ci", "C2", "Cs", "D2", "C2v", "C2h", "D2h", "CInfinityv", "DInfinityh"};
inline constexpr EnumInfo PointGroupEnumInfo{"TPointGroup", 0, 9, PointGroupNames};

inline constexpr const char* LAMBDANAMES[8] = {"Sigma+", "Sigma-", "Pi", "Delta",
                                               "Phi",    "Gamma",  "H",  "I"};

// Species indices: abelian groups the position in the species list (the
// product of two species is the exclusive or of their indices); C∞v 0 = Σ⁺,
// 1 = Σ⁻, k ≥ 2 the species of Λ = k − 1; D∞h 2 × (C∞v index) + 0 for g,
// + 1 for u. With HalfSpin set a linear group's index k is Ω = k + ½.
class TPointGroupInfo {
public:
  explicit TPointGroupInfo(TPointGroup Group);
  virtual ~TPointGroupInfo() = default;
  TPointGroupInfo(const TPointGroupInfo&) = delete;
  TPointGroupInfo& operator=(const TPointGroupInfo&) = delete;

  // Whether bra × operator × ket contains the totally symmetric species.
  virtual bool Allowed(int32_t Sym1, int32_t Sym2, int32_t Sym3, int32_t HalfSpin) const = 0;
  // False (Sym −1 for the abelian groups, else unchanged) when S names no
  // species; "Auto" is never a species here.
  virtual bool TryStrToSymmetry(std::string_view S, int32_t& Sym, int32_t HalfSpin) const;
  virtual std::string SymmetryToStr(int32_t Sym, int32_t HalfSpin) const;
  // Raises "Symmetry <S> not valid for <Name> (<HalfSpin>)" on failure.
  int32_t StrToSymmetry(std::string_view S, int32_t HalfSpin) const;

  // The species names from index 0, ended by nullptr; index −1 is "Auto".
  const char* const* SymNames() const { return m_symNames; }
  // The choice list of a Symmetry setting: "Auto" (value −1), then the species.
  std::vector<std::string> ChoiceNames() const;

  int32_t LastSym = 0;
  std::string Name;
  TPointGroup PointGroup;
  bool IsLinear = false;

protected:
  const char* const* m_symNames = nullptr;
};

class TAbelianPointGroupInfo : public TPointGroupInfo {
public:
  explicit TAbelianPointGroupInfo(TPointGroup Group);
  bool Allowed(int32_t Sym1, int32_t Sym2, int32_t Sym3, int32_t HalfSpin) const override;
};

class TCinfinityv : public TPointGroupInfo {
public:
  explicit TCinfinityv(TPointGroup Group = TPointGroup::CInfinityv);
  bool Allowed(int32_t Sym1, int32_t Sym2, int32_t Sym3, int32_t HalfSpin) const override;
  bool TryStrToSymmetry(std::string_view S, int32_t& Sym, int32_t HalfSpin) const override;
  std::string SymmetryToStr(int32_t Sym, int32_t HalfSpin) const override;

protected:
  // Fills the choice list from this object's own SymmetryToStr; called by
  // the most derived constructor.
  void MakeNames();
  std::vector<std::string> Names;
  std::vector<const char*> m_namePointers;
};

class TDInfinityh : public TCinfinityv {
public:
  TDInfinityh();
  bool Allowed(int32_t Sym1, int32_t Sym2, int32_t Sym3, int32_t HalfSpin) const override;
  bool TryStrToSymmetry(std::string_view S, int32_t& Sym, int32_t HalfSpin) const override;
  std::string SymmetryToStr(int32_t Sym, int32_t HalfSpin) const override;
};

// The group's information object; the ten are made on first use (or by the
// module's start-up) and never change.
const TPointGroupInfo& PointGroupInfo(TPointGroup Group);

} // namespace Vib
