// The mode table and the quantum-number layout it fixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvante/molecules/vib/VibMolecule.h"
#include "tests/ExceptionText.h"

namespace {

using Vib::TPointGroup;

// Checks the mode-table functions on plain vectors, with no molecule nodes built. LayoutModes
// resizes the table and assigns the l positions, and TQnoLayout then reads that table to place
// every quantum number. The remaining tests cover species angular momentum, the characters allowed
// in names and the limit on the list's length.
TEST(VibModes, CountChangesKeepNamesAndPlaceDegenerateModes) {
  std::vector<Vib::TModeInfo> modes;
  EXPECT_EQ(Vib::LayoutModes(modes, 0, TPointGroup::C2v, true), 0);
  EXPECT_EQ(Vib::LayoutModes(modes, 3, TPointGroup::C2v, true), 3);
  modes[1].Name = "bend";
  // Dropping to two modes discards the third, so growing again gives it the default name v3, while
  // "bend" at index 1 survives.
  Vib::LayoutModes(modes, 2, TPointGroup::C2v, true);
  Vib::LayoutModes(modes, 3, TPointGroup::C2v, true);
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[0].Name, "v1");
  EXPECT_EQ(modes[1].Name, "bend");
  EXPECT_EQ(modes[2].Name, "v3");

  // C∞v: Σ⁺, Π, Σ⁺, Δ: the l of the Π and Δ modes follow the four v.
  std::vector<Vib::TModeInfo> linear(4);
  linear[1].Symmetry = 2;
  linear[3].Symmetry = 3;
  // Four v entries take 0 to 3, and the two degenerate modes add l entries at 4 and 5, making 6.
  EXPECT_EQ(Vib::LayoutModes(linear, 4, TPointGroup::CInfinityv, false), 6);
  EXPECT_EQ(linear[1].LIndex, 4);
  EXPECT_EQ(linear[1].Degeneracy, 2);
  EXPECT_EQ(linear[3].LIndex, 5);
  EXPECT_EQ(linear[0].LIndex, -1);
  EXPECT_FALSE(linear[0].Show);
  // With true, 2Λ and 2Ω follow the six entries at 6 and 7; with false they are absent and their
  // index is -1.
  const Vib::TQnoLayout layout(linear, true);
  EXPECT_EQ(layout.Length(), 8);
  EXPECT_EQ(layout.L(1), 4);
  EXPECT_EQ(layout.L(2), -1);
  EXPECT_EQ(layout.Lambda2(), 6);
  EXPECT_EQ(layout.Omega2(), 7);
  EXPECT_EQ(Vib::TQnoLayout(linear, false).Omega2(), -1);
  // The same species in an abelian group are not degenerate.
  EXPECT_EQ(Vib::LayoutModes(linear, 4, TPointGroup::D2h, true), 4);
}

TEST(VibModes, AngularMomentumOfSpecies) {
  struct {
    TPointGroup g;
    // Results are doubled: Δ, index 3 in C∞v, gives 4. With halfSpin set the index counts
    // half-integer species instead, so index 5 in D∞h gives 5, meaning 5/2, and not Πu's 2 plus 1.
    int sym, halfSpin, twice;
  } const cases[] = {{TPointGroup::DInfinityh, 5, 0, 2}, {TPointGroup::DInfinityh, 5, 1, 5},
                     {TPointGroup::DInfinityh, 1, 0, 0}, {TPointGroup::CInfinityv, 1, 0, 0},
                     {TPointGroup::CInfinityv, 3, 0, 4}, {TPointGroup::CInfinityv, 0, 1, 1},
                     {TPointGroup::C2v, 3, 0, 0}};
  for (auto& c : cases)
    EXPECT_EQ(Vib::AngularMomentum(c.g, c.sym, c.halfSpin), c.twice) << int(c.g) << " " << c.sym;
}

TEST(VibModes, ModeNameCharacters) {
  for (const char* good : {"v1", "bend", "CH str", "a_1", "nu'", "nu\"", "(s)"})
    EXPECT_EQ(Message([&] { Vib::CheckModeName(good); }), "(no exception)") << good;
  struct {
    const char *name, *message;
  } const bad[] = {{"v-1", "Invalid character in vibrational mode name:-"},
                   {"a.b", "Invalid character in vibrational mode name:."},
                   {"x/y", "Invalid character in vibrational mode name:/"},
                   {"l[2]", "Invalid character in vibrational mode name:["}};
  // Only the first bad character is reported: "l[2]" names the opening bracket and not the closing
  // one.
  for (auto& b : bad)
    EXPECT_EQ(Message([&] { Vib::CheckModeName(b.name); }), b.message);
}

TEST(VibModes, ListPastTheQuantumNumberTypesIsRefused) {
  // 200 Π modes need 400 entries and 2Λ, 2Ω.
  std::vector<Vib::TModeInfo> modes(3);
  std::vector<Vib::TModeInfo> many(200, Vib::TModeInfo{2, "v", -1, 1, true});
  // The count is 200 v, 200 l and the two for 2Λ and 2Ω, 402 in all.
  EXPECT_EQ(Message([&] { Vib::LayoutModes(many, 200, TPointGroup::CInfinityv, true); }),
            "Too many vibrational quantum numbers: 402 (at most 251)");
  EXPECT_EQ(many[0].LIndex, -1); // unchanged
  // 2Λ and 2Ω are counted even for C2v, so 249 modes reach the limit of 251 exactly and 250 would
  // need 252.
  EXPECT_EQ(Vib::LayoutModes(modes, 249, TPointGroup::C2v, true), 249);
  EXPECT_ANY_THROW(Vib::LayoutModes(modes, 250, TPointGroup::C2v, true));
  // The refused call must leave the table at its earlier size.
  EXPECT_EQ(modes.size(), 249u);
}

} // namespace
