/*
 * Turns species names into indices and back for ten point groups, and decides whether a product of
 * three species contains the totally symmetric one. The abelian groups work from fixed name tables
 * and the exclusive or of indices; the linear groups calculate names and rules from the index,
 * DInfinityh adding a parity bit to the species of CInfinityv. PointGroupInfo builds one object
 * for each group on first use, and callers reach the overrides through its base reference. Each
 * object's name pointer stands one past the start of its list, so that index −1 reads "Auto".
 */
#include "orvante/molecules/vib/VibPointGroup.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "orvante/engine/ModelTypes.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"

namespace Vib {

namespace {

// Each list: "Auto", the species in product order (the product of two is
// the exclusive or of their indices), a null end.
constexpr const char* kC1[] = {"Auto", "A", nullptr};
constexpr const char* kCi[] = {"Auto", "Ag", "Au", nullptr};
constexpr const char* kC2[] = {"Auto", "A", "B", nullptr};
constexpr const char* kCs[] = {"Auto", "A'", "A\"", nullptr};
constexpr const char* kD2[] = {"Auto", "A", "B1", "B2", "B3", nullptr};
constexpr const char* kC2v[] = {"Auto", "A1", "A2", "B1", "B2", nullptr};
constexpr const char* kC2h[] = {"Auto", "Ag", "Bg", "Au", "Bu", nullptr};
// The bit of value 4 is the parity: B1g × B1u = 1 ^ 5 = 4, which is Au. Moving a name would change
// the selection rule as well as the list.
constexpr const char* kD2h[] = {"Auto", "Ag",  "B1g", "B2g", "B3g",
                                "Au",   "B1u", "B2u", "B3u", nullptr};
// Indexed by the numeric value of TPointGroup, so the order must stay that of its first eight
// enumerators.
constexpr const char* const* kAbelianLists[] = {kC1, kCi, kC2, kCs, kD2, kC2v, kC2h, kD2h};

} // namespace

TPointGroupInfo::TPointGroupInfo(TPointGroup Group)
    : Name(PointGroupNames[int(Group)]), PointGroup(Group) {}

bool TPointGroupInfo::TryStrToSymmetry(std::string_view S, int32_t& Sym, int32_t HalfSpin) const {
  if (HalfSpin != 0) throw Mixture::NotYet();
  for (int32_t i = 0; m_symNames[i]; ++i)
    if (SameText(S, m_symNames[i])) {
      Sym = i;
      return true;
    }
  Sym = -1;
  return false;
}

std::string TPointGroupInfo::SymmetryToStr(int32_t Sym, int32_t HalfSpin) const {
  if (HalfSpin != 0) throw EReportException("1/2 integral spin not implemented");
  if (Sym < 0 || Sym > LastSym)
    throw Exception("Bad Symmetry for " + Name + ": " + std::to_string(Sym));
  return m_symNames[Sym];
}

int32_t TPointGroupInfo::StrToSymmetry(std::string_view S, int32_t HalfSpin) const {
  int32_t sym = -1;
  if (!TryStrToSymmetry(S, sym, HalfSpin))
    throw Exception("Symmetry " + std::string(S) + " not valid for " + Name + " (" +
                    QuantumNumber::QuantumNumberToStr(HalfSpin, TQuantumNumberFormat::qftJ) + ")");
  return sym;
}

std::vector<std::string> TPointGroupInfo::ChoiceNames() const {
  std::vector<std::string> r{m_symNames[-1]};
  for (int32_t i = 0; m_symNames[i]; ++i)
    r.emplace_back(m_symNames[i]);
  return r;
}

TAbelianPointGroupInfo::TAbelianPointGroupInfo(TPointGroup Group) : TPointGroupInfo(Group) {
  m_symNames = kAbelianLists[int(Group)] + 1;
  int32_t n = 0;
  while (m_symNames[n])
    ++n;
  LastSym = n - 1;
}

bool TAbelianPointGroupInfo::Allowed(int32_t Sym1, int32_t Sym2, int32_t Sym3,
                                     int32_t HalfSpin) const {
  if (HalfSpin != 0) throw Mixture::NotYet();
  return (Sym1 ^ Sym2 ^ Sym3) == 0;
}

TCinfinityv::TCinfinityv(TPointGroup Group) : TPointGroupInfo(Group) {
  LastSym = 2147483647;
  IsLinear = true;
  // MakeNames calls the virtual SymmetryToStr, which during this constructor still resolves to
  // this class. TDInfinityh therefore makes its list in its own constructor, where its override
  // adds g or u.
  if (Group == TPointGroup::CInfinityv) MakeNames();
}

void TCinfinityv::MakeNames() {
  // Gives 12 for CInfinityv and 20 for DInfinityh: "Auto", then 10 or 18 species, and a last
  // string left empty. Higher species have no place in the list but remain valid indices.
  const int32_t count = (int32_t(PointGroup) - 8 + 1) * 8 + 4;
  Names.assign(size_t(count), std::string());
  Names[0] = "Auto";
  for (int32_t i = 1; i <= count - 2; ++i)
    Names[size_t(i)] = SymmetryToStr(i - 1, 0);
  m_namePointers.clear();
  // The pointers are taken once the strings are final; a later resize or reassignment of Names
  // would leave them dangling.
  for (int32_t i = 0; i < count - 1; ++i)
    m_namePointers.push_back(Names[size_t(i)].c_str());
  m_namePointers.push_back(nullptr);
  m_symNames = m_namePointers.data() + 1;
}

bool TCinfinityv::Allowed(int32_t Sym1, int32_t Sym2, int32_t Sym3, int32_t HalfSpin) const {
  if (HalfSpin != 0) {
    // Works in doubled numbers: Ω = ½ with Λ = 1 gives W1 = 1 and L2 = 1, so W3 = 3 passes the
    // first test and W3 = 1 the last, where the difference comes out as −1.
    const int32_t L2 = std::max(Sym2 - 1, 0);
    const int32_t W1 = 2 * Sym1 + 1, W3 = 2 * Sym3 + 1;
    return W3 == W1 + 2 * L2 || W3 == W1 - 2 * L2 || -W3 == W1 - 2 * L2;
  }
  if (Sym1 <= 1 && Sym3 <= 1) return Sym2 <= 1 && (Sym1 ^ Sym2 ^ Sym3) == 0;
  if (Sym1 <= 1) return Sym2 == Sym3;
  if (Sym3 <= 1) return Sym2 == Sym1;
  if (Sym2 <= 1) return Sym3 == Sym1;
  // All three Λ are above zero here and the index is Λ + 1: Pi (2) with Delta (3) gives 2 or 4, Pi
  // or Phi.
  return Sym3 == std::abs(Sym1 - Sym2) + 1 || Sym3 == Sym1 + Sym2 - 1;
}

bool TCinfinityv::TryStrToSymmetry(std::string_view S, int32_t& Sym, int32_t HalfSpin) const {
  if (HalfSpin == 0)
    for (int32_t i = 0; i < 8; ++i)
      if (SameText(S, LAMBDANAMES[i])) {
        Sym = i;
        return true;
      }
  int32_t doubled = 0;
  if (!QuantumNumber::TryStrToQuantumNumber(S, doubled, TQuantumNumberFormat::qftJ)) return false;
  // A negative number names no species: refusing it keeps a negative index
  // (the marker of "Auto") out of the settings.
  if (doubled < 0) return false;
  Sym = doubled / 2;
  // An integral number needs an even HalfSpin and a half-integral one an odd HalfSpin: 3/2 is
  // doubled to 3 and halved to index 1.
  return ((HalfSpin + doubled) & 1) == 0;
}

std::string TCinfinityv::SymmetryToStr(int32_t Sym, int32_t HalfSpin) const {
  if (HalfSpin != 0)
    return QuantumNumber::QuantumNumberToStr(2 * Sym + 1, TQuantumNumberFormat::qftJ);
  if (Sym >= 0 && Sym <= 7) return LAMBDANAMES[Sym];
  return std::to_string(Sym);
}

TDInfinityh::TDInfinityh() : TCinfinityv(TPointGroup::DInfinityh) {
  MakeNames();
}

bool TDInfinityh::Allowed(int32_t Sym1, int32_t Sym2, int32_t Sym3, int32_t HalfSpin) const {
  return ((Sym1 ^ Sym2 ^ Sym3) & 1) == 0 &&
         TCinfinityv::Allowed(Sym1 / 2, Sym2 / 2, Sym3 / 2, HalfSpin);
}

bool TDInfinityh::TryStrToSymmetry(std::string_view S, int32_t& Sym, int32_t HalfSpin) const {
  Sym = -1;
  if (S.size() < 2) return false;
  int32_t parity;
  switch (S.back()) {
  case 'g':
  case 'G':
    parity = 0;
    break;
  case 'u':
  case 'U':
    parity = 1;
    break;
  default:
    return false;
  }
  if (!TCinfinityv::TryStrToSymmetry(S.substr(0, S.size() - 1), Sym, HalfSpin)) return false;
  Sym = 2 * Sym + parity;
  return true;
}

std::string TDInfinityh::SymmetryToStr(int32_t Sym, int32_t HalfSpin) const {
  return TCinfinityv::SymmetryToStr(Sym / 2, HalfSpin) + ((Sym & 1) ? "u" : "g");
}

const TPointGroupInfo& PointGroupInfo(TPointGroup Group) {
  // Made once, on whichever thread asks first; read-only afterwards.
  static const auto infos = [] {
    std::array<std::unique_ptr<TPointGroupInfo>, 10> a;
    for (int g = 0; g < 8; ++g)
      a[size_t(g)] = std::make_unique<TAbelianPointGroupInfo>(TPointGroup(g));
    a[8] = std::make_unique<TCinfinityv>();
    a[9] = std::make_unique<TDInfinityh>();
    return a;
  }();
  return *infos.at(size_t(Group));
}

} // namespace Vib
