// Quantum-number kinds and their descriptions, the plotting forms of a
// quantum number, branch letters of Delta J and the stepping of numbers in
// branch labels, ladder-operator matrix elements and the reduced matrix
// element of the angular-momentum tensor. Arguments are doubled quantum
// numbers (see utils/QuantumNumber.h); no state, callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum class TQnoType : uint8_t {
  qtJ,
  qtN,
  qtF,
  qtM,
  qtA,
  qtB,
  qtF1,
  qtF2,
  qtF3,
  qtF4,
  qtF5,
  qtF6,
  qtF7,
  qtF8,
  qtF9
};

// Which values of one quantum-number kind a node shows. Min > Max marks an
// empty range; an empty Name means the node gives no description.
struct TQnoInfo {
  int32_t Min = 0;  // doubled
  int32_t Max = 0;  // doubled
  int32_t Step = 2; // doubled: 2 whole steps, 1 integral and half-integral mixed
  std::string Name;
};

// One nucleus of a molecule's nucleus table.
struct TNuclearInfo {
  std::string Name;
  int32_t Spin = 0;    // doubled nuclear spin
  bool AsNext = false; // equivalent to the next nucleus
  int32_t Extra = -1;  // set by the molecule; starts at -1
};

namespace QuantumMath {

inline constexpr int kQnoTypeCount = 15;
inline constexpr std::array<const char*, kQnoTypeCount> QNoTypeNames = {
    "J", "N", "F", "M", "A", "B", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
// Code = 2 * ordinal + form (0 the value, 1 the quadratic form).
inline constexpr std::array<const char*, 2 * kQnoTypeCount> QNoExprNames = {
    "J",  "J(J+1)",   "N",  "N(N+1)",   "F",  "F(F+1)",   "M",  "M^2",      "A",  "A^2",
    "B",  "B^2",      "F1", "F1(F1+1)", "F2", "F2(F2+1)", "F3", "F3(F3+1)", "F4", "F4(F4+1)",
    "F5", "F5(F5+1)", "F6", "F6(F6+1)", "F7", "F7(F7+1)", "F8", "F8(F8+1)", "F9", "F9(F9+1)"};

inline const TQnoInfo NullQNoInfo{0, 0, 2, {}};

// The generic name of a quantum-number type: the table's name for the
// named types, "Qno<ordinal>" beyond them (molecules with long
// quantum-number lists describe their own ordinals and use this only as
// the fallback). Never reads past the table.
std::string QnoTypeName(TQnoType q);

// |<J K2| J(+/-)^n |J K1>|: repeated ladder operators from K1 to K2.
double RL(int32_t J, int32_t K1, int32_t K2);
// <A| ((J+ + s J-)/2)^n |B>, s = +1 (Jx) or -1 (i Jy).
double RLXY(int32_t n, int32_t J, int32_t A, int32_t B, int32_t s);
inline double RLX(int32_t n, int32_t J, int32_t A, int32_t B) {
  return RLXY(n, J, A, B, 1);
}
inline double RLYRE(int32_t n, int32_t J, int32_t A, int32_t B) {
  return RLXY(n, J, A, B, -1);
}
// Reduced matrix element of the rank-k tensor built from J; K = 2k.
double ReducedMatrixElement(int32_t K, int32_t J);

// 'Q' + D/2 for |D| <= 18 ('H'..'Z'), '?' otherwise.
char DeltaJName(int32_t D);
// Either case; D unchanged and False for a letter outside h..z.
bool IsDeltaJName(char C, int32_t& D);

// Folds the description Src of another node into Dst.
void MergeQNo(TQnoInfo& Dst, const TQnoInfo& Src, TQnoType QnoType);
// X is a doubled value; odd codes give the quadratic form.
double MapQNoExpr(int Code, double X);
std::string MapQNoExprName(int Code, const std::string& Name);

// Steps the number in brackets of a branch label ("R(3)"); empty text when
// the label has no bracketed number or the result would be negative.
std::string BumpBracketedBranch(const std::string& Text, int32_t Delta);
// Steps number Index (0 = the one just before the bracket) of the run of
// numbers before the bracket ("rQ1,0(5)").
std::string BumpBeforeBracketedBranch(const std::string& Text, int32_t Delta, int Index);

} // namespace QuantumMath
