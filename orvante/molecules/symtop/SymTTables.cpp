// The symmetric-top point groups: species rows, group parameters, the
// dipole species and statistical-weight sets derived from them once at
// start-up, the checks of that derivation, and the module's start-up.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/symtop/SymT.h"

namespace SymT {
namespace {

using E = TCharacterTableEntry;
using G = TPointGroup;

// One constant row per point group. AddTables copies it into the working table and derives the
// rest, so a new group needs a row here, at the index of its TPointGroup value, and a place in the
// range tests below.
struct TGroupRow {
  // Order is the modulus for cyclic labels in AddG, so S6 has 3 and S10 has 5, with the horizontal
  // parity telling their remaining species apart. KMultiplier is -1 except for D2d, D4d, D6d and
  // D8d, where it is -(Order/2 + 1), such as -5 for Order 8. The vertical factors enter the phase
  // in HDipMatrixElements.
  int32_t Order, KMultiplier, VerticalNFactor, VerticalKFactor, HorizontalKFactor;
  bool SeparablyDegenerate;
  // Must equal the number of species listed in the row: the loops trust it, and a larger count
  // would pass an unfilled name to strlen.
  int32_t NIrreps;
  E Entries[MaxIrreps];
};

// The numbers after the name are cyclic label, vertical parity and horizontal parity. These shared
// species have horizontal parity 0, so groups with primed or g/u species spell out their own.
constexpr E A1{"A1", 0, 0, 0}, A2{"A2", 0, 1, 0};
constexpr E E1{"E1", 1, 0, 0}, E2{"E2", 2, 0, 0}, E3{"E3", 3, 0, 0}, E4{"E4", 4, 0, 0},
    E5{"E5", 5, 0, 0}, E6{"E6", 6, 0, 0}, E7{"E7", 7, 0, 0};

// The rows in TPointGroup order; the order of the species is their index.
constexpr TGroupRow Rows[NPointGroups] = {
    {3, -1, 1, 1, 0, false, 3, {A1, A2, {"E", 1, 0, 0}}},                                   // C3v
    {4, -1, 1, 1, 0, false, 5, {A1, A2, {"B1", 2, 0, 0}, {"B2", 2, 1, 0}, {"E", 1, 0, 0}}}, // C4v
    {5, -1, 1, 1, 0, false, 4, {A1, A2, E1, E2}},                                           // C5v
    {6, -1, 1, 1, 0, false, 6, {A1, A2, {"B1", 3, 0, 0}, {"B2", 3, 1, 0}, E1, E2}},         // C6v
    {7, -1, 1, 1, 0, false, 5, {A1, A2, E1, E2, E3}},                                       // C7v
    {8, -1, 1, 1, 0, false, 7, {A1, A2, {"B1", 4, 0, 0}, {"B2", 4, 1, 0}, E1, E2, E3}},     // C8v
    {3,
     -1,
     1,
     0,
     1,
     false,
     6,
     {{"A1'", 0, 0, 0},
      {"A2'", 0, 1, 0},
      {"E'", 1, 0, 0},
      {"A1\"", 0, 0, 1},
      {"A2\"", 0, 1, 1},
      {"E\"", 1, 0, 1}}}, // D3h
    {4,
     -1,
     1,
     0,
     0,
     false,
     10,
     {{"A1g", 0, 0, 0},
      {"A2g", 0, 1, 0},
      {"B1g", 2, 0, 0},
      {"B2g", 2, 1, 0},
      {"Eg", 1, 0, 0},
      {"A1u", 0, 0, 1},
      {"A2u", 0, 1, 1},
      {"B1u", 2, 0, 1},
      {"B2u", 2, 1, 1},
      {"Eu", 1, 0, 1}}}, // D4h
    {5,
     -1,
     1,
     0,
     1,
     false,
     8,
     {{"A1'", 0, 0, 0},
      {"A2'", 0, 1, 0},
      {"E1'", 1, 0, 0},
      {"E2'", 2, 0, 0},
      {"A1\"", 0, 0, 1},
      {"A2\"", 0, 1, 1},
      {"E1\"", 1, 0, 1},
      {"E2\"", 2, 0, 1}}}, // D5h
    {6,
     -1,
     1,
     0,
     0,
     false,
     12,
     {{"A1g", 0, 0, 0},
      {"A2g", 0, 1, 0},
      {"B1g", 3, 0, 0},
      {"B2g", 3, 1, 0},
      {"E1g", 1, 0, 0},
      {"E2g", 2, 0, 0},
      {"A1u", 0, 0, 1},
      {"A2u", 0, 1, 1},
      {"B1u", 3, 0, 1},
      {"B2u", 3, 1, 1},
      {"E1u", 1, 0, 1},
      {"E2u", 2, 0, 1}}}, // D6h
    {7,
     -1,
     1,
     0,
     1,
     false,
     10,
     {{"A1'", 0, 0, 0},
      {"A2'", 0, 1, 0},
      {"E1'", 1, 0, 0},
      {"E2'", 2, 0, 0},
      {"E3'", 3, 0, 0},
      {"A1\"", 0, 0, 1},
      {"A2\"", 0, 1, 1},
      {"E1\"", 1, 0, 1},
      {"E2\"", 2, 0, 1},
      {"E3\"", 3, 0, 1}}}, // D7h
    {8,
     -1,
     1,
     0,
     0,
     false,
     14,
     {{"A1g", 0, 0, 0},
      {"A2g", 0, 1, 0},
      {"B1g", 4, 0, 0},
      {"B2g", 4, 1, 0},
      {"E1g", 1, 0, 0},
      {"E2g", 2, 0, 0},
      {"E3g", 3, 0, 0},
      {"A1u", 0, 0, 1},
      {"A2u", 0, 1, 1},
      {"B1u", 4, 0, 1},
      {"B2u", 4, 1, 1},
      {"E1u", 1, 0, 1},
      {"E2u", 2, 0, 1},
      {"E3u", 3, 0, 1}}},                                                                   // D8h
    {4, -3, 1, 0, 0, false, 5, {A1, A2, {"B1", 2, 0, 0}, {"B2", 2, 1, 0}, {"E", 1, 0, 0}}}, // D2d
    {3,
     -1,
     1,
     0,
     0,
     false,
     6,
     {{"A1g", 0, 0, 0},
      {"A2g", 0, 1, 0},
      {"Eg", 1, 0, 0},
      {"A1u", 0, 0, 1},
      {"A2u", 0, 1, 1},
      {"Eu", 1, 0, 1}}},                                                                // D3d
    {8, -5, 1, 0, 0, false, 7, {A1, A2, {"B1", 4, 0, 0}, {"B2", 4, 1, 0}, E1, E2, E3}}, // D4d
    {5,
     -1,
     1,
     0,
     0,
     false,
     8,
     {{"A1g", 0, 0, 0},
      {"A2g", 0, 1, 0},
      {"E1g", 1, 0, 0},
      {"E2g", 2, 0, 0},
      {"A1u", 0, 0, 1},
      {"A2u", 0, 1, 1},
      {"E1u", 1, 0, 1},
      {"E2u", 2, 0, 1}}}, // D5d
    {12,
     -7,
     1,
     0,
     0,
     false,
     9,
     {A1, A2, {"B1", 6, 0, 0}, {"B2", 6, 1, 0}, E1, E2, E3, E4, E5}}, // D6d
    {7,
     -1,
     1,
     0,
     0,
     false,
     10,
     {{"A1g", 0, 0, 0},
      {"A2g", 0, 1, 0},
      {"E1g", 1, 0, 0},
      {"E2g", 2, 0, 0},
      {"E3g", 3, 0, 0},
      {"A1u", 0, 0, 1},
      {"A2u", 0, 1, 1},
      {"E1u", 1, 0, 1},
      {"E2u", 2, 0, 1},
      {"E3u", 3, 0, 1}}}, // D7d
    {16,
     -9,
     1,
     0,
     0,
     false,
     11,
     {A1, A2, {"B1", 8, 0, 0}, {"B2", 8, 1, 0}, E1, E2, E3, E4, E5, E6, E7}}, // D8d
    {3,
     -1,
     0,
     0,
     1,
     true,
     4,
     {{"A'", 0, 0, 0}, {"E'", 1, 0, 0}, {"A\"", 0, 0, 1}, {"E\"", 1, 0, 1}}}, // C3h
    {4,
     -1,
     0,
     0,
     0,
     true,
     6,
     {{"Ag", 0, 0, 0},
      {"Bg", 2, 0, 0},
      {"Eg", 1, 0, 0},
      {"Au", 0, 0, 1},
      {"Bu", 2, 0, 1},
      {"Eu", 1, 0, 1}}}, // C4h
    {5,
     -1,
     0,
     0,
     1,
     true,
     6,
     {{"A'", 0, 0, 0},
      {"E1'", 1, 0, 0},
      {"E2'", 2, 0, 0},
      {"A\"", 0, 0, 1},
      {"E1\"", 1, 0, 1},
      {"E2\"", 2, 0, 1}}}, // C5h
    {6,
     -1,
     0,
     0,
     0,
     true,
     8,
     {{"Ag", 0, 0, 0},
      {"Bg", 3, 0, 0},
      {"E1g", 1, 0, 0},
      {"E2g", 2, 0, 0},
      {"Au", 0, 0, 1},
      {"Bu", 3, 0, 1},
      {"E1u", 1, 0, 1},
      {"E2u", 2, 0, 1}}},                                                        // C6h
    {4, -1, 0, 0, 0, true, 3, {{"A", 0, 0, 0}, {"B", 2, 0, 0}, {"E", 1, 0, 0}}}, // S4
    {3,
     -1,
     0,
     0,
     0,
     true,
     4,
     {{"Ag", 0, 0, 0}, {"Eg", 1, 0, 0}, {"Au", 0, 0, 1}, {"Eu", 1, 0, 1}}},  // S6
    {8, -1, 0, 0, 0, true, 5, {{"A", 0, 0, 0}, {"B", 4, 0, 0}, E1, E2, E3}}, // S8
    {5,
     -1,
     0,
     0,
     0,
     true,
     6,
     {{"Ag", 0, 0, 0},
      {"E1g", 1, 0, 0},
      {"E2g", 2, 0, 0},
      {"Au", 0, 0, 1},
      {"E1u", 1, 0, 1},
      {"E2u", 2, 0, 1}}},                                                                   // S10
    {12, -1, 0, 0, 0, true, 7, {{"A", 0, 0, 0}, {"B", 6, 0, 0}, E1, E2, E3, E4, E5}},       // S12
    {3, -1, 1, 0, 0, false, 3, {A1, A2, {"E", 1, 0, 0}}},                                   // D3
    {4, -1, 1, 0, 0, false, 5, {A1, A2, {"B1", 2, 0, 0}, {"B2", 2, 1, 0}, {"E", 1, 0, 0}}}, // D4
    {5, -1, 1, 0, 0, false, 4, {A1, A2, E1, E2}},                                           // D5
    {6, -1, 1, 0, 0, false, 6, {A1, A2, {"B1", 3, 0, 0}, {"B2", 3, 1, 0}, E1, E2}},         // D6
    {7, -1, 1, 0, 0, false, 5, {A1, A2, E1, E2, E3}},                                       // D7
    {8, -1, 1, 0, 0, false, 7, {A1, A2, {"B1", 4, 0, 0}, {"B2", 4, 1, 0}, E1, E2, E3}},     // D8
};

// Static storage, written by AddTables and read afterwards, so references handed out by
// CharacterTable and the name pointers into SetNames stay usable while the program runs.
TCharacterTable Tables[NPointGroups];
std::string SetNames[NPointGroups][MaxIrreps]; // the texts StatWtSetNames point at
bool Built = false;

// The range tests on groups rely on the enumerators being contiguous in the order of Rows.
bool IsCnv(G g) {
  return g >= G::C3v && g <= G::C8v;
}
// Listed singly because D3d, D5d and D7d lie between these groups in the enumeration and follow
// other rules. Being in this list selects both the dipole species and the doubled-label comparison
// of the weight sets.
bool IsDnd4(G g) { // D2d and the even Dnd groups, with S4, S8 and S12
  return g == G::D2d || g == G::D4d || g == G::D6d || g == G::D8d || g == G::S4 || g == G::S8 ||
         g == G::S12;
}
bool IsDn(G g) {
  return g >= G::D3 && g <= G::D8;
}
// The groups whose sets join the species of the two horizontal parities.
bool JoinsHorizontal(G g) {
  // D3d, D5d and D7d are named one by one to leave out the even Dnd groups between them. The range
  // C3h to S12 also takes in S4, S8 and S12, which is harmless to the result because all their
  // species have horizontal parity 0.
  return (g >= G::D3h && g <= G::D8h) || g == G::D3d || g == G::D5d || g == G::D7d ||
         (g >= G::C3h && g <= G::S12);
}

// Needs Order, NIrreps and Entries filled in, and throws through FindIrep if the row lacks the
// species. Examples: C3v gives A2, D2d gives label 4/2 = 2 and so B1, D3 gives A1, and D3h gives
// A1". Only the Cnv result has vertical parity 1, which HDipMatrixElements adds to its phase for
// the moments that take the dipole parity.
void DetermineDipoleSymmetry(G g, TCharacterTable& t) {
  if (IsCnv(g))
    t.DipoleIrrep = FindIrep(t, 0, 1, 0);
  else if (IsDnd4(g))
    t.DipoleIrrep = FindIrep(t, t.Order / 2, 0, 0);
  else if (IsDn(g))
    t.DipoleIrrep = FindIrep(t, 0, 0, 0);
  else
    t.DipoleIrrep = FindIrep(t, 0, 0, 1);
}

// An equivalence test: each condition compares a property of the two species for equality. That is
// why the caller may compare candidates with the first member of a set alone.
bool SameStatisticalWeightGroup(G g, const TCharacterTable& t, int32_t i, int32_t j) {
  const E& a = t.Entries[size_t(i)];
  const E& b = t.Entries[size_t(j)];
  if (IsDnd4(g)) {
    // Doubling the label joins m with Order/2 - m. In D4d (Order 8) E1 gives 2 and E3 gives 6,
    // which AddG folds to -2, so both have size 2 and share a set; B1 gives 8, which folds to 0
    // like A1. E2 gives 4 and stays alone.
    if (std::abs(AddG(2 * a.CyclicLabel, t.Order)) != std::abs(AddG(2 * b.CyclicLabel, t.Order)))
      return false;
  } else if (a.CyclicLabel != b.CyclicLabel) {
    return false;
  }
  if (!JoinsHorizontal(g) && a.HorizontalParity != b.HorizontalParity) return false;
  // Cnv groups ignore the vertical parity, so A1 and A2 share a set there; elsewhere they stay
  // apart.
  if (!IsCnv(g) && a.VerticalParity != b.VerticalParity) return false;
  return true;
}

// Gathers species into sets numbered from 1 in the order of their first member; 0 marks a species
// not yet placed. The set name lists members in index order, so D2d yields wt(A1,B1), wt(A2,B2)
// and wt(E).
void DetermineStatisticalWeightGroups(G g, TCharacterTable& t) {
  const size_t gi = size_t(g);
  t.StatWtGroup.fill(0);
  t.NStatWtSets = 0;
  for (int32_t i = 0; i < t.NIrreps; ++i) {
    if (t.StatWtGroup[size_t(i)] != 0) continue;
    const int32_t k = ++t.NStatWtSets;
    std::string& name = SetNames[gi][size_t(k - 1)];
    name = std::string("wt(") + t.Entries[size_t(i)].Name;
    t.StatWtGroup[size_t(i)] = k;
    for (int32_t j = i + 1; j < t.NIrreps; ++j)
      if (t.StatWtGroup[size_t(j)] == 0 && SameStatisticalWeightGroup(g, t, i, j)) {
        t.StatWtGroup[size_t(j)] = k;
        name += std::string(",") + t.Entries[size_t(j)].Name;
      }
    name += ")";
  }
  // The pointers are taken only once the names are complete, because appending to a string can
  // move its buffer and leave an earlier c_str() dangling.
  for (int32_t k = 0; k < t.NStatWtSets; ++k)
    t.StatWtSetNames[size_t(k)] = SetNames[gi][size_t(k)].c_str();
}

// One hand-written expectation: the sets (species joined by ",") and the
// dipole species.
void CheckGroup(G g, std::initializer_list<const char*> sets, const char* dipole) {
  const TCharacterTable& t = Tables[size_t(g)];
  // A misspelt species in an expectation ends in an Exception, while a derived result that differs
  // from the expectation throws NotYet.
  auto index = [&](std::string_view name) {
    for (int32_t i = 0; i < t.NIrreps; ++i)
      if (name == t.Entries[size_t(i)].Name) return i;
    throw Exception("SymT:3");
  };
  if (t.NIrreps <= 0 || t.NIrreps > MaxIrreps) throw Mixture::NotYet();
  // Comparing the counts first keeps k within the filled set names in the loop below.
  if (t.NStatWtSets != int32_t(sets.size())) throw Mixture::NotYet();
  int32_t k = 0;
  for (const char* s : sets) {
    // The whole text is compared, so the expectations must give both the sets and the species
    // inside them in table order.
    if (std::string("wt(") + s + ")" != t.StatWtSetNames[size_t(k)]) throw Mixture::NotYet();
    std::string_view rest(s);
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view name = rest.substr(0, comma);
      // Sets are numbered from 1 while k counts from 0.
      if (t.StatWtGroup[size_t(index(name))] != k + 1) throw Mixture::NotYet();
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    ++k;
  }
  for (int32_t i = 0; i < t.NIrreps; ++i)
    if (t.StatWtGroup[size_t(i)] == 0) throw Exception("SymT:2");
  if (t.DipoleIrrep != index(dipole)) throw Mixture::NotYet();
}

} // namespace

// Reduces v modulo n to the range from -(n-1)/2 to n/2, for positive n. A negative v is first
// raised by a multiple of n, since % would keep its sign: v = -1, n = 3 becomes 2, which exceeds
// 3/2 = 1 and returns -1. For even n the half value stays positive: v = -2, n = 4 becomes 6, then
// 2.
int32_t AddG(int32_t v, int32_t n) {
  if (v < 0) v -= n * v;
  int32_t r = v % n;
  if (r > n / 2) r -= n;
  return r;
}

// Takes cyclic label, vertical parity and horizontal parity, and matches them exactly. The rows
// hold labels from 0 to Order/2, so a negative label from AddG must be made positive before it is
// looked up. No match throws rather than returning an index.
int32_t FindIrep(const TCharacterTable& t, int32_t m, int32_t a, int32_t p) {
  for (int32_t i = 0; i < t.NIrreps; ++i) {
    const E& e = t.Entries[size_t(i)];
    if (e.CyclicLabel == m && e.VerticalParity == a && e.HorizontalParity == p) return i;
  }
  throw Exception("FindIrep");
}

// The group is checked before it is used as an index. The table has its contents only after
// AddTables has run.
const TCharacterTable& CharacterTable(TPointGroup group) {
  RangeCheck(int32_t(group), 0, NPointGroups - 1);
  return Tables[size_t(group)];
}

void AddTables() {
  if (Built) return;
  for (int32_t gi = 0; gi < NPointGroups; ++gi) {
    const TGroupRow& row = Rows[size_t(gi)];
    TCharacterTable& t = Tables[size_t(gi)];
    t = TCharacterTable();
    t.Name = CharacterTableNames[size_t(gi)].data();
    t.NIrreps = row.NIrreps;
    t.Order = row.Order;
    t.KMultiplier = row.KMultiplier;
    t.VerticalNFactor = row.VerticalNFactor;
    t.VerticalKFactor = row.VerticalKFactor;
    t.HorizontalKFactor = row.HorizontalKFactor;
    t.SeparablyDegenerate = row.SeparablyDegenerate;
    t.LabelWidth = 1;
    for (int32_t i = 0; i < row.NIrreps; ++i) {
      const E& e = row.Entries[size_t(i)];
      t.Entries[size_t(i)] = e;
      t.IrrepNames[size_t(i)] = e.Name;
      t.LabelWidth = std::max(t.LabelWidth, int32_t(std::strlen(e.Name)));
      const char c = e.Name[0], d = e.Name[1];
      // The index is read from the name: E2g gives 2, while E, E' and Eg give 1 and names not
      // starting with E give 0. For a one-letter name, d is the terminating null, so the read
      // stays inside the string.
      t.DegeneracyIndex[size_t(i)] = c != 'E' ? 0 : (d >= '1' && d <= '9') ? d - '0' : 1;
    }
    // The null ends the name list, so IrrepNames needs one slot more than the largest row, which
    // is D8h with 14 species.
    t.IrrepNames[size_t(row.NIrreps)] = nullptr;
    // Both derivations read Entries, NIrreps and Order from the table, so they must follow the
    // copying above.
    DetermineDipoleSymmetry(G(gi), t);
    DetermineStatisticalWeightGroups(G(gi), t);
  }
  Built = true;
  CheckTables();
}

// Expectations written by hand, independent of the derivation: C3v tests joining across the
// vertical parity, D3h and D6h joining across the horizontal one while A1 and A2 species stay
// apart.
void CheckTables() {
  CheckGroup(G::C3v, {"A1,A2", "E"}, "A2");
  CheckGroup(G::D3h, {"A1',A1\"", "A2',A2\"", "E',E\""}, "A1\"");
  CheckGroup(G::D6h, {"A1g,A1u", "A2g,A2u", "B1g,B1u", "B2g,B2u", "E1g,E1u", "E2g,E2u"}, "A1u");
}

} // namespace SymT

// ---------------------------------------------------------------------------
// Module start-up

namespace SymT {

TSortedVariableNode *EJ = nullptr, *EN = nullptr, *ES = nullptr, *EK = nullptr, *EL = nullptr;

namespace {
std::unique_ptr<TVariableList> g_variables;
} // namespace

// Null before Init and after Done; the caller does not own the list.
TVariableList* VList() {
  return g_variables.get();
}

// The flag is never cleared, so the work is done once per process.
void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  AddTables();
  // Each class after the first names as its second argument one registered on an earlier line;
  // keep that order when adding classes.
  MNode::RegisterClass<TSymmetricMolecule, TSpecies>();
  MNode::RegisterClass<TSymmetricManifold, TSymmetricMolecule>();
  MNode::RegisterClass<TSymmetricTop, TSymmetricManifold>();
  MNode::RegisterClass<TSymmetricTopPerturbation, TSymmetricManifold>();
  MNode::RegisterClass<TsymmetricTopNucleus, TSymmetricTop>();
  // Names and target pointers are paired by position, so both lists must change together. The
  // symbolic matrix elements use these pointers as their J, N, S, K and l variables and need Init
  // to have run.
  g_variables.reset(
      MatrixElements::MakeSortedVariables({"J", "N", "S", "K", "l"}, {&EJ, &EN, &ES, &EK, &EL}));
}

// The globals are cleared together with the list, so none keeps pointing at a variable of the
// released list.
void Done() {
  g_variables.reset();
  EJ = EN = ES = EK = EL = nullptr;
}

} // namespace SymT
