#include "orvante/molecules/vib/VibMolecule.h"

#include <algorithm>
#include <cctype>

#include "utils/UCompat.h"

namespace Vib {

TQnoLayout::TQnoLayout(const std::vector<TModeInfo>& Modes, bool HasLambdaOmega)
    : m_nModes(int32_t(Modes.size())), m_length(int32_t(Modes.size())),
      m_hasLambdaOmega(HasLambdaOmega) {
  m_lIndex.reserve(Modes.size());
  for (const auto& m : Modes) {
    m_lIndex.push_back(m.LIndex);
    if (m.LIndex >= 0) ++m_length;
  }
  if (HasLambdaOmega) m_length += 2;
}

void CheckModeName(std::string_view Name) {
  for (char c : Name) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' ||
                    c == '"' || c == '\'' || c == '(' || c == ')';
    if (!ok) throw EReportException(std::string("Invalid character in vibrational mode name:") + c);
  }
}

int32_t AngularMomentum(TPointGroup Group, int32_t Sym, int32_t HalfSpin) {
  if (Group == TPointGroup::DInfinityh)
    Sym /= 2;
  else if (Group != TPointGroup::CInfinityv)
    return 0;
  if (HalfSpin != 0) return 2 * Sym + 1;
  return 2 * std::max(Sym - 1, 0);
}

int32_t LayoutModes(std::vector<TModeInfo>& Modes, int32_t n, TPointGroup Group, bool ShowAll) {
  std::vector<TModeInfo> modes(Modes);
  const size_t old = modes.size();
  modes.resize(size_t(std::max(n, 0)));
  for (size_t i = old; i < modes.size(); ++i)
    modes[i].Name = "v" + std::to_string(i + 1);
  int32_t next = int32_t(modes.size());
  for (auto& m : modes) {
    m.LIndex = -1;
    m.Degeneracy = 1;
    m.Show = ShowAll;
    if (IsDegenerate(Group, m.Symmetry, 0)) {
      m.LIndex = next++;
      m.Degeneracy = 2;
    }
  }
  // 2Λ and 2Ω are always described, so they count against the limit.
  if (next + 2 > MaxQnos)
    throw EReportException("Too many vibrational quantum numbers: " + std::to_string(next + 2) +
                           " (at most " + std::to_string(MaxQnos) + ")");
  Modes = std::move(modes);
  return next;
}

} // namespace Vib
