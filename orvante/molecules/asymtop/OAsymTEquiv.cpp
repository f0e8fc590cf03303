// The asymmetric-top parameters as perturbation operators: one table per
// reduction, read by the conversion of parameters into perturbation nodes,
// by the importers' lookups in both directions and by the symbolic
// elements, so that all of them agree on what a parameter means.
#include <array>
#include <cstdlib>

#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/RunTime.h"

using namespace OAsymT;

namespace {

using E = TPertEquiv;

// Scale4 counts quarters: ConvertParameter gives the node Scale4 * value / 4, so DJ enters as -1
// times its value and BDelta as 1/4 of it. Rows that share a name are summed to make one
// parameter. SpPower = -2 in the first alpha row is a marker that FindPertEquiv expands, not a
// ladder power. Row order matters as well, because searches take the first match.
constexpr std::array<TPertEquiv, 46> ATable{{
    {.Name = "Origin"},
    {.Name = "A", .aPower = 2},
    {.Name = "B", .bPower = 2},
    {.Name = "C", .cPower = 2},
    {.Name = "BBar", .bPower = 2},
    {.Name = "BBar", .cPower = 2},
    {.Name = "BDelta", .pPower = 2, .Scale4 = 1},
    {.Name = "DJ", .JPower = 4, .Scale4 = -4},
    {.Name = "DJK", .JPower = 2, .KPower = 2, .Scale4 = -4},
    {.Name = "DK", .KPower = 4, .Scale4 = -4},
    {.Name = "deltaJ", .JPower = 2, .pPower = 2, .Scale4 = -4},
    {.Name = "deltaK", .pPower = 2, .KPower = 2, .Scale4 = -2},
    {.Name = "HJ", .JPower = 6},
    {.Name = "HJK", .JPower = 4, .KPower = 2},
    {.Name = "HKJ", .JPower = 2, .KPower = 4},
    {.Name = "HK", .KPower = 6},
    {.Name = "phiJ", .JPower = 4, .pPower = 2},
    {.Name = "phiJK", .JPower = 2, .pPower = 2, .KPower = 2, .Scale4 = 2},
    {.Name = "phiK", .pPower = 2, .KPower = 4, .Scale4 = 2},
    {.Name = "LJ", .JPower = 8},
    {.Name = "LJJK", .JPower = 6, .KPower = 2},
    {.Name = "LJK", .JPower = 4, .KPower = 4},
    {.Name = "LKKJ", .JPower = 2, .KPower = 6},
    {.Name = "LK", .KPower = 8},
    {.Name = "llJ", .JPower = 6, .pPower = 2},
    {.Name = "llJK", .JPower = 4, .pPower = 2, .KPower = 2, .Scale4 = 2},
    {.Name = "llKJ", .JPower = 2, .pPower = 2, .KPower = 4, .Scale4 = 2},
    {.Name = "llK", .pPower = 2, .KPower = 6, .Scale4 = 2},
    {.Name = "eaa", .aPower = 1, .Scale4 = 2, .SaPower = 1},
    {.Name = "ebb", .bPower = 1, .Scale4 = 2, .SbPower = 1},
    {.Name = "ecc", .cPower = 1, .Scale4 = 2, .ScPower = 1},
    {.Name = "eabbar", .aPower = 1, .Scale4 = 2, .SbPower = 1},
    {.Name = "eabbar", .bPower = 1, .Scale4 = 2, .SaPower = 1},
    {.Name = "eacbar", .aPower = 1, .Scale4 = 2, .ScPower = 1},
    {.Name = "eacbar", .cPower = 1, .Scale4 = 2, .SaPower = 1},
    {.Name = "ebcbar", .bPower = 1, .Scale4 = 2, .ScPower = 1},
    {.Name = "ebcbar", .cPower = 1, .Scale4 = 2, .SbPower = 1},
    {.Name = "DsN", .JPower = 2, .NSPower = 1},
    {.Name = "DsNK", .JPower = 2, .KPower = 1, .Scale4 = 2, .SzPower = 1},
    {.Name = "DsKN", .KPower = 2, .NSPower = 1},
    {.Name = "DsK", .KPower = 3, .Scale4 = 2, .SzPower = 1},
    {.Name = "ds1", .pPower = 2, .NSPower = 1},
    {.Name = "ds2", .pPower = 2, .KPower = 1, .Scale4 = 2, .SzPower = 1},
    {.Name = "alpha", .Scale4 = -4, .SpPower = -2},
    {.Name = "alpha", .Scale4 = 8, .SzPower = 2},
    {.Name = "beta", .Scale4 = 2, .SpPower = 2},
}};

// Holds just the parameters whose operator differs under the S reduction. A name absent here is
// looked up in ATable, so DJ means the same in both reductions.
constexpr std::array<TPertEquiv, 8> STable{{
    {.Name = "deltaJ", .JPower = 2, .pPower = 2},
    {.Name = "deltaK", .pPower = 4},
    {.Name = "phiJK", .JPower = 2, .pPower = 4},
    {.Name = "phiK", .pPower = 6},
    {.Name = "llJK", .JPower = 4, .pPower = 4},
    {.Name = "llKJ", .JPower = 2, .pPower = 6},
    {.Name = "llK", .pPower = 8},
    {.Name = "ds2", .pPower = 3, .Scale4 = 2, .SpPower = 1},
}};

// Equal operators: every field but the name and the scale.
constexpr bool SameOperator(const E& a, const E& b) {
  // A new power field has to be compared here too, or FindParamEquiv would take two different
  // operators for the same one.
  return a.JPower == b.JPower && a.aPower == b.aPower && a.bPower == b.bPower &&
         a.cPower == b.cPower && a.pPower == b.pPower && a.KPower == b.KPower &&
         a.SaPower == b.SaPower && a.SbPower == b.SbPower && a.ScPower == b.ScPower &&
         a.SpPower == b.SpPower && a.SzPower == b.SzPower && a.SPower == b.SPower &&
         a.NSPower == b.NSPower;
}

// A two-row parameter needs its rows side by side.
constexpr bool RowsOfANameAdjacent(std::span<const E> t) {
  // Neighbours need no test, so j starts two rows on. Rows named x, y, x fail at i = 0, j = 2,
  // while x, x, x passes.
  for (size_t i = 0; i < t.size(); ++i)
    for (size_t j = i + 2; j < t.size(); ++j)
      if (t[i].Name == t[j].Name && t[j - 1].Name != t[i].Name) return false;
  return true;
}
// FindPertEquiv stops at the first row with another name and FindParamEquiv looks only at the rows
// next to a match, so a split name would lose operators without notice.
static_assert(RowsOfANameAdjacent(ATable) && RowsOfANameAdjacent(STable));

int32_t FindRow(std::span<const E> t, std::string_view name) {
  for (size_t i = 0; i < t.size(); ++i)
    if (SameText(std::string(t[i].Name), std::string(name))) return int32_t(i);
  return -1;
}

} // namespace

const std::span<const TPertEquiv> OAsymT::AReductionEquivs{ATable};
const std::span<const TPertEquiv> OAsymT::SReductionEquivs{STable};

bool OAsymT::FindPertEquiv(std::string_view Name, bool SReduction, TRepresentation Rep,
                           TPertEquiv& PE1, TPertEquiv& PE2, TPertEquiv& PE3) {
  // Cleared before the lookup, so a failed call leaves no old operators behind. Outputs left
  // unused keep this value, and ConvertParameter stops at the first one whose name is empty.
  PE1 = PE2 = PE3 = EmptyPertEquiv;
  std::span<const E> t = STable;
  // With the S reduction deltaK is found here as p^4; without it, the search goes straight to
  // ATable and gives p^2 K^2.
  int32_t i = SReduction ? FindRow(t, Name) : -1;
  if (i < 0) {
    t = ATable;
    i = FindRow(t, Name);
  }
  if (i < 0) return false;
  TPertEquiv* out[3] = {&PE1, &PE2, &PE3};
  int32_t n = 0;
  for (size_t k = size_t(i); k < t.size() && t[k].Name == t[size_t(i)].Name && n < 3; ++k) {
    TPertEquiv e = t[k];
    if (e.SpPower == -2) {
      // Sx^2 + Sy^2 on the axes the representation puts on x and y.
      e.SpPower = 0;
      // The principal axes behind x and y depend on the representation, so the table cannot name
      // them. The marker row becomes two operators that keep its name and scale; with the Sz^2
      // row, alpha fills all three outputs.
      const TabcAxis axes[2] = {XAxisFor[int32_t(Rep)], YAxisFor[int32_t(Rep)]};
      for (TabcAxis a : axes) {
        TPertEquiv h = e;
        (a == TabcAxis::a ? h.SaPower : a == TabcAxis::b ? h.SbPower : h.ScPower) = 2;
        if (n < 3) *out[n++] = h;
      }
    } else {
      *out[n++] = e;
    }
  }
  return true;
}

// The inverse lookup. SReduction goes in as the preferred reduction, whose table is searched
// first, and comes out as the one the match belongs to. Without a match the result is empty and
// the three reference arguments are left as they were.
std::string OAsymT::FindParamEquiv(const TPertEquiv& PE, bool& SReduction, bool& Ambiguous,
                                   double& Scale) {
  const bool sFirst = SReduction;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const bool sTable = (pass == 0) == sFirst;
    std::span<const E> t = sTable ? std::span<const E>(STable) : std::span<const E>(ATable);
    for (size_t i = 0; i < t.size(); ++i) {
      if (!SameOperator(t[i], PE)) continue;
      if (sTable)
        SReduction = true;
      else if (SReduction && FindRow(STable, t[i].Name) >= 0)
        SReduction = false;
      // The factor from the named parameter to this operator: J^4 with Scale4 = 4 matches DJ at -4
      // and gives -1. The cast keeps the fraction.
      Scale = double(PE.Scale4) / t[i].Scale4;
      // A neighbour with the same name means the operator is just part of that parameter, as with
      // either half of eabbar. A plain b^2 finds B before the BBar rows and is not ambiguous.
      Ambiguous =
          (i > 0 && t[i - 1].Name == t[i].Name) || (i + 1 < t.size() && t[i + 1].Name == t[i].Name);
      return std::string(t[i].Name);
    }
  }
  return {};
}

TPerturbation* TAsymmetricTop::ConvertParameter(int32_t Index, bool Clear) {
  if (!m_molecule || !Owner()) return nullptr;
  TPertEquiv pe[3];
  const std::string name = GetParameterNames(Index);
  if (!FindPertEquiv(name, m_molecule->SReduction(), m_molecule->GetRepresentation(), pe[0], pe[1],
                     pe[2]))
    return nullptr;
  const double value = GetParameter(Index);
  TAsymmetricTopPerturbation* first = nullptr;
  int32_t previousScale = 0;
  for (const TPertEquiv& e : pe) {
    if (e.Name.empty()) break;
    auto* p = TMNodePair::New<TAsymmetricTopPerturbation>(Owner(), this, this);
    p->SetBraKetName(GetName(), GetName());
    p->SetFromPertEquiv(e);
    // Ties each further node to the one before it by an integer ratio. The rows of alpha have
    // scales -4, -4 and 8, which gives 1 and then -2.
    if (first) p->SetSetting(TPerturbation::sScalePrev, e.Scale4 / previousScale);
    p->SetParameter(TPerturbation::pValue, e.Scale4 * value / 4);
    p->SetComment(e.Scale4 == 4    ? name
                  : e.Scale4 == -4 ? "-" + name
                                   : FloatToStr(e.Scale4 / 4.0) + "*" + name);
    previousScale = e.Scale4;
    if (!first) first = p;
  }
  // Reached only once the nodes exist, so a failed conversion never loses the value.
  if (Clear) SetParameter(Index, 0);
  return first;
}
